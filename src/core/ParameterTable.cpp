/*
 * Maps parameter names to typed storage or to setter callbacks and writes text into them. Typed
 * entries are keyed by the 16-bit NameKey of their name, so two names with one key clash at
 * declaration and abort; accessors are keyed by full name and are reached only in strict mode,
 * after the typed lookup misses. SetParameter converts the text by the entry's type, runs the
 * change callback and, in strict mode, remembers the text in m_given. ParameterForError later
 * searches those names and texts, and the names passed to MarkFileParameter, to tell which
 * parameter an error message is about.
 */
#include "core/ParameterTable.h"

#include "core/Log.h"
#include "core/NameKey.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace
{
// Declaration clashes are programming errors: no show can run with such a table.
[[noreturn]] void DeclarationClash(const char* what, const std::string& name)
{
    std::fprintf(stderr, "CParameterTable : %s [%s]\n", what, name.c_str());
    std::fflush(stderr);
    // Aborts instead of throwing, so no handler can go on with the table.
    std::abort();
}

// atoi, without its undefined overflow: out-of-range numbers saturate.
int32_t ReadInt(const std::string& text)
{
    errno = 0;
    // strtol saturates at the limits of long; the checks narrow that to int32, so "9999999999"
    // gives INT32_MAX. Text without a leading number gives 0.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}
} // namespace

CParameterTable::CParameterTable(bool strict) : m_strict(strict) {}

CParameterTable::~CParameterTable() = default;

void CParameterTable::DeclareInt(const std::string& name, int32_t* member, ChangeCallback onChange)
{
    DeclareTyped(name, Type::Int, member, std::move(onChange));
}

void CParameterTable::DeclareFloat(const std::string& name, float* member, ChangeCallback onChange)
{
    DeclareTyped(name, Type::Float, member, std::move(onChange));
}

void CParameterTable::DeclareString(const std::string& name, std::string* member, ChangeCallback onChange)
{
    DeclareTyped(name, Type::String, member, std::move(onChange));
}

void CParameterTable::DeclareBool(const std::string& name, bool* member, ChangeCallback onChange)
{
    DeclareTyped(name, Type::Bool, member, std::move(onChange));
}

void CParameterTable::DeclareVector(const std::string& name, ParamVector* member, ChangeCallback onChange)
{
    DeclareTyped(name, Type::Vector, member, std::move(onChange));
}

void CParameterTable::DeclareTyped(const std::string& name, Type type, void* storage, ChangeCallback onChange)
{
    if (storage == nullptr) DeclarationClash("Parameter without storage", name);
    // A different name with the same key is refused as a clash rather than sharing the entry.
    const uint16_t key = NameKey(name);
    if (m_typed.count(key))
        DeclarationClash(("Parameter key already taken by [" + m_typed.at(key).name + "] :").c_str(), name);
    if (m_accessors.count(name)) DeclarationClash("Parameter already declared as an accessor", name);
    m_typed.emplace(key, TypedEntry{name, type, storage, std::move(onChange)});
}

void CParameterTable::DeclareAccessor(const std::string& name, Setter setter)
{
    if (m_accessors.count(name)) DeclarationClash("Accessor already declared", name);
    m_accessors.emplace(name, AccessorEntry{name, std::move(setter)});
}

bool CParameterTable::SetParameter(const std::string& name, const std::string& text)
{
    // Looked up by key, so any name whose key equals a declared name's reaches that entry.
    const auto typed = m_typed.find(NameKey(name));
    if (typed != m_typed.end())
    {
        TypedEntry& entry = typed->second;
        switch (entry.type)
        {
        case Type::Int:
            *static_cast<int32_t*>(entry.storage) = ReadInt(text);
            break;
        case Type::Float:
            *static_cast<float*>(entry.storage) = static_cast<float>(std::atof(text.c_str()));
            break;
        case Type::String:
            *static_cast<std::string*>(entry.storage) = text;
            break;
        case Type::Bool:
            *static_cast<bool*>(entry.storage) = (text == "Yes");
            break;
        case Type::Vector:
        {
            // Components the text does not give keep their value ("PlaneScale 3,3" keeps the declared
            // z of 1); w is always 0.
            ParamVector v = *static_cast<ParamVector*>(entry.storage);
            // sscanf stops at the first component it cannot read, so "3,abc,5" changes only x.
            std::sscanf(text.c_str(), "%f,%f,%f", &v.x, &v.y, &v.z);
            v.w = 0.0f;
            *static_cast<ParamVector*>(entry.storage) = v;
            break;
        }
        }
        // Recorded under the declared name, the one ParameterForError looks for in a message.
        if (m_strict) m_given[entry.name] = text;
        // Runs after the value is stored and recorded, so the callback sees the new value.
        if (entry.onChange) entry.onChange();
        return true;
    }
    // A non-strict table ignores unknown names and never consults accessors.
    if (!m_strict) return false;

    const auto accessor = m_accessors.find(name);
    if (accessor != m_accessors.end() && accessor->second.setter)
    {
        // Recorded before the setter runs, so the text is kept even when the setter returns false.
        m_given[name] = text;
        return accessor->second.setter(text);
    }

    // FatalError throws, so control never leaves through the end of this function.
    FatalError("Could not find Parameter [%s]\r\n Available are : \r\n%s", name.c_str(),
               ListParameters().c_str());
}

std::string CParameterTable::ListParameters() const
{
    // Each line is " - name" ending in CRLF, matching the CRLF breaks of the FatalError message.
    std::string list;
    for (const auto& [name, entry] : m_accessors)
        list += " - " + entry.name + "\r\n";
    for (const auto& [key, entry] : m_typed)
        list += " - " + entry.name + "\r\n";
    return list;
}

CParameterTable::Setter ScanIntSetter(int32_t* value)
{
    return [value](const std::string& text)
    {
        // %i also reads "0x" hexadecimal and leading-zero octal ("010" is 8); unreadable text
        // keeps the old value, and the setter returns true in every case.
        std::sscanf(text.c_str(), "%i", value);
        return true;
    };
}

CParameterTable::Setter ScanFloatSetter(float* value)
{
    return [value](const std::string& text)
    {
        // Unreadable text keeps the old value here too.
        std::sscanf(text.c_str(), "%f", value);
        return true;
    };
}

CParameterTable::Setter TextSetter(std::string* value)
{
    return [value](const std::string& text)
    {
        *value = text;
        return true;
    };
}

void CParameterTable::MarkFileParameter(const std::string& name)
{
    // A name marked twice is kept once, in the order of its first mark.
    if (std::find(m_files.begin(), m_files.end(), name) == m_files.end()) m_files.push_back(name);
}

std::string CParameterTable::ParameterForError(const std::string& message) const
{
    // The first "[...]" of the first line names the file or object the error is about.
    const std::string first = message.substr(0, message.find_first_of("\r\n"));
    // A parameter the message names ("SquareSize must be between 6 and 256"), the earliest one.
    auto isNamePart = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    // Only whole-word matches count, and the one earliest in the line wins: with Size and
    // SquareSize both given, "SquareSize must be..." yields SquareSize, because the Size inside it
    // has a letter before it.
    size_t earliest = std::string::npos;
    std::string named;
    for (const auto& given : m_given)
    {
        const std::string& name = given.first;
        for (size_t at = first.find(name); at != std::string::npos; at = first.find(name, at + 1))
        {
            const bool before = at == 0 || !isNamePart(first[at - 1]);
            const bool after = at + name.size() >= first.size() || !isNamePart(first[at + name.size()]);
            if (before && after && at < earliest)
            {
                earliest = at;
                named = name;
            }
            // The first whole-word hit of a name is its earliest, so later ones need no look.
            if (before && after) break;
        }
    }
    if (!named.empty()) return named;
    const size_t open = first.find('[');
    const size_t close = open == std::string::npos ? std::string::npos : first.find(']', open + 1);
    // No "[...]" on the first line: no parameter can be named.
    if (close == std::string::npos) return {};
    const std::string subject = first.substr(open + 1, close - open - 1);
    auto given = [this](const std::string& name) -> std::string
    {
        const auto it = m_given.find(name);
        return it == m_given.end() ? std::string() : it->second;
    };
    // An empty "[]" points at a file parameter: the first marked one that was never given, or was
    // given empty text, is returned.
    if (subject.empty())
    {
        for (const std::string& name : m_files)
            if (given(name).empty()) return name;
        return {};
    }
    // A parameter set to the subject itself, else one whose comma list names it.
    for (const auto& [name, text] : m_given)
        if (text == subject) return name;
    for (const auto& [name, text] : m_given)
    {
        size_t start = 0;
        // Items are split on commas and compared untrimmed; "<=" lets the item after a final comma
        // be compared too, so "a,b" gives "a" then "b", and "a, b" gives " b".
        while (start <= text.size())
        {
            const size_t comma = std::min(text.find(',', start), text.size());
            if (text.substr(start, comma - start) == subject) return name;
            start = comma + 1;
        }
    }
    return {};
}
