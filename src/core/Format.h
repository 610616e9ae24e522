#pragma once
// printf-style formatting into a growing std::string: no fixed-size buffer, no silent truncation.
#include <cstdarg>
#include <string>

std::string FormatV(const char* format, va_list args);
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
