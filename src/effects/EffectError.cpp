/*
 * Attaches the script place to fatal effect errors. PlaceOf starts a place from a CREATE or
 * UPDATE, and RethrowWithPlace fills in the parameter and wraps the error in flight into a
 * CEffectError, whose what() ends with the line EffectPlaceLine builds.
 */
#include "effects/EffectError.h"

#include "core/Log.h"
#include "core/ParameterTable.h"
#include "script/ScriptRecords.h"

#include <new>

SEffectPlace PlaceOf(const Operation& operation)
{
    SEffectPlace place;
    place.file = operation.file;
    place.line = operation.line;
    place.operation = operation.kind == OperationKind::Create ? "CREATE" : "UPDATE";
    place.effect = operation.target;
    // An UPDATE keeps the name empty, so its place line reads "UPDATE <target>" instead of the
    // quoted name.
    if (operation.kind == OperationKind::Create) place.name = operation.name;
    return place;
}

std::string EffectPlaceLine(const SEffectPlace& place)
{
    std::string line;
    if (!place.file.empty()) line = "at " + place.file + ":" + std::to_string(place.line) + ", ";
    if (place.name.empty())
        line += place.operation + " " + place.effect;
    else
        line += place.effect + " \"" + place.name + "\"";
    if (!place.parameter.empty()) line += ", parameter " + place.parameter;
    return line;
}

namespace
{
// A message that ends with a line end (a list of names) gets no empty line before its place.
std::string WithoutLastLineEnd(const std::string& message)
{
    size_t end = message.size();
    // All trailing CR and LF are removed, so a name list ending in CR LF gets exactly one line end
    // before the place.
    while (end > 0 && (message[end - 1] == '\r' || message[end - 1] == '\n'))
        --end;
    return message.substr(0, end);
}
} // namespace

CEffectError::CEffectError(const std::string& message, SEffectPlace place)
    : CUserException(WithoutLastLineEnd(message) + "\r\n" + EffectPlaceLine(place)), m_message(message),
      m_place(std::move(place))
{
}

void RethrowWithPlace(SEffectPlace place, const CParameterTable* effect)
{
    std::string message;
    try
    {
        // Rethrowing inside try sorts the error in flight by type; types that no clause catches
        // leave this function unchanged.
        throw;
    }
    catch (const CEffectError&)
    {
        throw;
    }
    catch (const CUserException& error)
    {
        message = error.what();
    }
    catch (const std::bad_alloc&)
    {
        try
        {
            FatalError("Not enough memory.");
        }
        catch (const CUserException& error)
        {
            message = error.what();
        }
    }
    // Only strict tables record the texts the script set, so only they are asked which parameter
    // the message is about.
    if (place.parameter.empty() && effect && effect->IsStrict())
        place.parameter = effect->ParameterForError(message);
    CEffectError placed(message, std::move(place));
    Log("%s", EffectPlaceLine(placed.Place()).c_str());
    throw placed;
}
