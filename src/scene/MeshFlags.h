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

// The step after the name table: a mesh with bones is skinned (0x8000000), works on a copy of its
// vertices and has the mesh Position added to its vertex positions; a mesh that does not keep its
// vertices gets the working copy of Vertices. Run once per mesh, after loading.
void PrepareMeshVertices(CMesh& mesh);

// Prefix groups: a name belongs to the group of a prefix when it contains the prefix anywhere (so a
// prefix "Tree" also gathers "BigTree.Lod.d10"; models rely on the rule as it stands).
bool InPrefixGroup(const std::string& name, const std::string& prefix);

// The value after a two-character marker such as ".f" or ".m", up to the next "." outside double quotes;
// the quotes are dropped. None when the name does not hold the marker.
std::optional<std::string> NameToken(const std::string& name, const std::string& marker);
// The name up to its first "." outside double quotes.
std::string NamePrefix(const std::string& name);
// A decimal integer token; none when missing or not a number.
std::optional<int> NameNumber(const std::string& name, const std::string& marker);
