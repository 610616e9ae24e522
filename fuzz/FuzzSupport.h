#pragma once
// What every fuzz target shares: fatal errors are the expected way to refuse bad input, so they are
// caught; the log goes nowhere; anything else escaping (or a sanitizer report) is a finding.
#include "core/Exceptions.h"
#include "core/Log.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace Fuzz
{
inline void Quiet()
{
    static const bool once = []
    {
        SetLogSink([](void*, const std::string&) {}, nullptr);
        return true;
    }();
    (void)once;
}

// Runs one input; a reported fatal error is a clean refusal.
template <class F> int Run(const uint8_t* data, size_t size, F&& body)
{
    Quiet();
    try
    {
        body(std::span<const uint8_t>(data, size));
    }
    catch (const CUserException&)
    {
    }
    catch (const CTextException&)
    {
    }
    ClearErrorPending();
    return 0;
}
} // namespace Fuzz
