/*
 * Builds the processor part of the start log. ReadProcessorSignature asks CPUID leaf 1 for the
 * signature and feature flags, and the extended leaves for the brand string;
 * DecodeProcessorSignature and CleanProcessorBrand turn the raw registers into fields.
 * ReportProcessor then logs a name from ProcessorName, the signature, a frequency timed by
 * MeasureProcessorFrequency and the CpuFlagsLine, or only a processor count when identification is
 * not available.
 */
#include "core/ProcessorReport.h"

#include "core/Log.h"

#include <chrono>
#include <cmath>
#include <thread>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <x86intrin.h>
// Only x86 builds can run CPUID and read the time-stamp counter; elsewhere the reader returns an
// unavailable signature and the frequency is 0.
#define ZEPHO_HAS_CPUID 1
#else
#define ZEPHO_HAS_CPUID 0
#endif

SProcessorSignature DecodeProcessorSignature(uint32_t signature, uint32_t features)
{
    SProcessorSignature out;
    out.available = true;
    // Example: signature 0x683 gives stepping 3, model 8, family 6, type 0, which ProcessorName
    // reports as Intel Pentium III.
    out.stepping = static_cast<int>(signature & 0xF);
    out.model = static_cast<int>((signature >> 4) & 0xF);
    out.family = static_cast<int>((signature >> 8) & 0xF);
    out.type = static_cast<int>((signature >> 12) & 0x3);
    out.features = features;
    return out;
}

std::string CleanProcessorBrand(std::string_view raw)
{
    // Everything from the first NUL on is dropped before trimming, so a string of only spaces or
    // NULs gives an empty name.
    raw = raw.substr(0, raw.find('\0'));
    const size_t first = raw.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const size_t last = raw.find_last_not_of(' ');
    return std::string(raw.substr(first, last - first + 1));
}

SProcessorSignature ReadProcessorSignature()
{
#if ZEPHO_HAS_CPUID
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // A processor without leaf 1 keeps the default signature, whose available is false.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return {};
    SProcessorSignature out = DecodeProcessorSignature(eax, edx);
    // The brand string needs extended leaves 0x80000002 to 0x80000004, each giving 16 bytes as
    // EAX, EBX, ECX, EDX in low-byte-first order.
    unsigned highest = __get_cpuid_max(0x80000000u, nullptr);
    if (highest >= 0x80000004u)
    {
        char brand[49] = {};
        for (unsigned leaf = 0; leaf < 3; ++leaf)
        {
            unsigned regs[4] = {};
            __get_cpuid(0x80000002u + leaf, &regs[0], &regs[1], &regs[2], &regs[3]);
            for (unsigned r = 0; r < 4; ++r)
                for (unsigned b = 0; b < 4; ++b)
                    brand[leaf * 16 + r * 4 + b] = static_cast<char>(regs[r] >> (8 * b));
        }
        // The 49th byte stays zero and is not passed on; only the 48 brand bytes are cleaned.
        out.brand = CleanProcessorBrand(std::string_view(brand, 48));
    }
    return out;
#else
    return {};
#endif
}

std::string ProcessorName(int family, int model)
{
    if (family == 5) return "Pentium";
    if (family != 6) return {};
    switch (model)
    {
    case 1:
        return "AMD Athlon";
    case 6:
        return "Intel Celeron(tm)";
    case 7:
    case 8:
        return "Intel Pentium III";
    default:
        return "Intel Pentium II";
    }
}

std::string CpuFlagsLine(uint32_t features)
{
    const char* mmx = (features & (1u << 23)) ? "MMX " : "";
    const char* simd = (features & (1u << 25)) ? "SIMD " : "";
    const char* cmov = (features & (1u << 15)) ? "CMOV " : "";
    return std::string("Cpu Flags : ") + mmx + " " + simd + " " + cmov + ".";
}

float MeasureProcessorFrequency()
{
#if ZEPHO_HAS_CPUID
    using Clock = std::chrono::steady_clock;
    // Ticks per second of the steady clock, from its period; a nanosecond clock gives 1e9.
    constexpr double CounterFrequency = static_cast<double>(Clock::period::den) / Clock::period::num;
    float sum = 0.0f;
    int samples = 0;
    for (int round = 0; round < 10; ++round)
    {
        const int64_t counterStart = Clock::now().time_since_epoch().count();
        const uint64_t stampStart = __rdtsc();
        // The volatile store keeps the busy loop from being removed, so each round spans a
        // measurable time.
        volatile int sink = 0;
        for (int turn = 0; turn < 100 * 60000; ++turn)
            sink = turn;
        (void)sink;
        const uint64_t stampEnd = __rdtsc();
        const int64_t counterEnd = Clock::now().time_since_epoch().count();
        // Full 64-bit differences: a 32-bit one wraps after about a second at today's rates.
        const double seconds = static_cast<double>(counterEnd - counterStart) / CounterFrequency;
        // Rounds the clock could not time are skipped and left out of the average; with none left
        // the result is 0.
        if (seconds <= 0.0) continue;
        // Counter ticks per second divided by 2^20, then times 1.05: 3,000,000 ticks in 0.001 s
        // give about 2861, then about 3004.
        sum += static_cast<float>(static_cast<double>(stampEnd - stampStart) / seconds *
                                  std::ldexp(1.0, -20) * 1.05);
        ++samples;
    }
    return samples ? sum / static_cast<float>(samples) : 0.0f;
#else
    return 0.0f;
#endif
}

void ReportProcessor()
{
    const SProcessorSignature signature = ReadProcessorSignature();
    if (signature.available)
    {
        Log("Processor : %s (Stepping %d, Model %d, Family %d, Type %d)",
            ProcessorName(signature.family, signature.model).c_str(), signature.stepping, signature.model,
            signature.family, signature.type);
        if (!signature.brand.empty()) Log("Processor brand : %s", signature.brand.c_str());
        Log("Frequency : %.2f Mhz", MeasureProcessorFrequency());
        Log("%s", CpuFlagsLine(signature.features).c_str());
    }
    else
    {
        // No processor identification on this machine: report what is known.
        Log("Processor : unidentified (%u processors)", std::thread::hardware_concurrency());
    }
    Log("%s", std::string(57, '-').c_str());
}
