#pragma once
// Fatal errors raised while an effect is created, set up, updated or started keep their message as the
// first line (other tools read it) and get one line more that says where: the file and line of the
// script's CREATE or UPDATE, the effect as the script names it, the layer's or modifier's own name (given
// by NAME or generated), and the parameter when the error comes from one.
#include "core/Exceptions.h"

#include <string>

class CParameterTable;
struct Operation;

struct SEffectPlace
{
    std::string file; // the script file of the CREATE or UPDATE; empty for effects made in code
    int line = 0;
    std::string operation; // "CREATE" or "UPDATE"
    std::string effect;    // the script's effect name, "WaterText"; the target of an UPDATE when unknown
    std::string name;      // the layer's or modifier's name; empty before the effect exists
    std::string parameter; // empty when the error comes from no parameter
};

// The place of a CREATE or UPDATE, before its effect is known.
SEffectPlace PlaceOf(const Operation& operation);

// The line of context: "at Script.txt:12, WaterText "Water Text [1A2B]", parameter EnvMapFile".
std::string EffectPlaceLine(const SEffectPlace& place);

// A fatal error with its place; what() is the message, CR LF and the place line.
class CEffectError : public CUserException
{
public:
    CEffectError(const std::string& message, SEffectPlace place);
    const std::string& Message() const { return m_message; }
    const SEffectPlace& Place() const { return m_place; }

private:
    std::string m_message;
    SEffectPlace m_place;
};

// Called in a catch block: throws the error in flight again with its place. An error that has its place
// already (a modifier's, inside its scene player) and errors that are not fatal errors (processor faults,
// bare-text errors) go on unchanged; a memory failure becomes the fatal error "Not enough memory.". When
// `place` names no parameter, `effect` (may be null) is asked which parameter the message is about.
[[noreturn]] void RethrowWithPlace(SEffectPlace place, const CParameterTable* effect);
