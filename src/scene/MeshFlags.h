#pragma once
// The authoring language of mesh names: ".Alpha", ".NoCull", ".MorphSrc.f10" ... set flags and values of
// a mesh. The readers run ApplyNameFlags on every mesh they read.
#include <optional>
#include <string>

class CMesh;

// Flags = 0x80 and keeps-its-vertices, then every row of the name table in order (substring test of the
// text as written or in lower case). The morph rows read their name tokens; a missing start frame or
// chain index is fatal.
void ApplyNameFlags(CMesh& mesh);

// The value after a two-character marker such as ".f" or ".m", up to the next "." outside double quotes;
// the quotes are dropped. None when the name does not hold the marker.
std::optional<std::string> NameToken(const std::string& name, const std::string& marker);
// The name up to its first "." outside double quotes.
std::string NamePrefix(const std::string& name);
// A decimal integer token; none when missing or not a number.
std::optional<int> NameNumber(const std::string& name, const std::string& marker);
