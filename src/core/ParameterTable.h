#pragma once
// Named, typed parameters of a configurable object (layers, modifiers, scene materials, procedural
// textures). Typed parameters are bound to a member and found by the 16-bit name key of their name;
// accessor parameters call a setter of the owner that parses the text itself. The script reaches an
// object's settings only through SetParameter.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The storage of a vector parameter: "%f,%f,%f" fills x, y and z as far as the text gives them (the
// others keep their value); w is always 0.
struct ParamVector
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;
};

class CParameterTable
{
public:
    enum class Type : int
    {
        Int = 0,
        Float = 1,
        String = 2,
        Bool = 3,
        Vector = 4
    };
    // Called on the owner after every set of a typed parameter, also when the value did not change.
    using ChangeCallback = std::function<void()>;
    // Receives the text of an accessor parameter; its result is SetParameter's result.
    using Setter = std::function<bool(const std::string& text)>;

    // Strict tables (layers, modifiers) treat an unknown name as a fatal error; others ignore it.
    explicit CParameterTable(bool strict);
    virtual ~CParameterTable();
    CParameterTable(const CParameterTable&) = delete;
    CParameterTable& operator=(const CParameterTable&) = delete;

    // The declaring constructor sets each member's default itself; the table never writes a default.
    // A typed name whose key is already declared, or that is already an accessor, stops the process.
    void DeclareInt(const std::string& name, int32_t* member, ChangeCallback onChange = {});
    void DeclareFloat(const std::string& name, float* member, ChangeCallback onChange = {});
    void DeclareString(const std::string& name, std::string* member, ChangeCallback onChange = {});
    void DeclareBool(const std::string& name, bool* member, ChangeCallback onChange = {});
    void DeclareVector(const std::string& name, ParamVector* member, ChangeCallback onChange = {});
    // An accessor whose name is already an accessor stops the process.
    void DeclareAccessor(const std::string& name, Setter setter);

    // Typed parameters first (by name key), then, in a strict table, accessors (by exact name).
    // Unknown in a strict table: fatal "Could not find Parameter [%s]" with the list of known names.
    bool SetParameter(const std::string& name, const std::string& text);

    bool IsStrict() const { return m_strict; }

    // A parameter naming a file that Start needs, in the order Start loads them. When Start fails on a
    // file without a name ("[]"), the first of them that the script left empty is the one to blame.
    void MarkFileParameter(const std::string& name);
    // The parameter an error is about, for the error's context, among those the script set: the one the
    // message's first line names (the earliest); else the one last set to the text between its first "["
    // and "]" (or to a comma list naming it); for "[]", the first marked file parameter left empty. Empty
    // when none fits. Strict tables only.
    std::string ParameterForError(const std::string& message) const;
    // The list of the fatal error: " - <name>" CR LF for every accessor (name order), then every typed
    // parameter (key order).
    std::string ListParameters() const;

private:
    struct TypedEntry
    {
        std::string name;
        Type type;
        void* storage;
        ChangeCallback onChange;
    };
    struct AccessorEntry
    {
        std::string name;
        Setter setter;
    };

    void DeclareTyped(const std::string& name, Type type, void* storage, ChangeCallback onChange);

    std::map<std::string, AccessorEntry> m_accessors;
    std::map<uint16_t, TypedEntry> m_typed;
    // The last text set to each parameter, by its declared name (strict tables).
    std::map<std::string, std::string> m_given;
    std::vector<std::string> m_files;
    bool m_strict;
};

// Setters for accessor parameters that read their text as sscanf does ("%i", "%f"): a text that does not
// parse leaves the value as it was. The text setter keeps the text as given.
CParameterTable::Setter ScanIntSetter(int32_t* value);
CParameterTable::Setter ScanFloatSetter(float* value);
CParameterTable::Setter TextSetter(std::string* value);
