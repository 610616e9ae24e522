#pragma once
// Splitting one script statement into its keyword and its value, shared by the preprocessor's macro
// substitution and the block parsers.
#include <string>
#include <string_view>

// Splits a statement into keyword and value; false for comments, block ends and lines without a
// separator after the keyword.
bool SplitStatement(std::string_view line, std::string& keyword, std::string& value);
