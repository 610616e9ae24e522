#pragma once
// The processor report written to the log at start: name, signature, measured frequency and the
// feature flags the engine cares about.
#include <cstdint>
#include <string>
#include <string_view>

struct SProcessorSignature
{
    bool available = false; // false when the processor cannot be identified (no CPUID)
    int stepping = 0;
    int model = 0;
    int family = 0;
    int type = 0;
    uint32_t features = 0; // feature flags of identification leaf 1 (EDX)
    std::string brand;     // the processor's own brand string, when it has one
};

// Splits the leaf-1 signature (EAX) and feature flags (EDX): stepping bits 0-3, model 4-7, family
// 8-11, type 12-13.
SProcessorSignature DecodeProcessorSignature(uint32_t signature, uint32_t features);
// The brand string as the processor gives it (48 bytes, NUL-padded, often space-padded on either side)
// without its leading and trailing spaces and anything after the first NUL.
std::string CleanProcessorBrand(std::string_view raw);
// Identifies the processor this code runs on.
SProcessorSignature ReadProcessorSignature();
// The classic names by family and model; empty for unknown families.
std::string ProcessorName(int family, int model);
// "Cpu Flags : MMX  SIMD  CMOV ." with each name only when its feature bit (23, 25, 15) is set.
std::string CpuFlagsLine(uint32_t features);
// Time-stamp counter rate against the steady clock, in MHz (0 when there is no time-stamp counter).
float MeasureProcessorFrequency();
// Logs the report: "Processor : ...", "Frequency : ...", "Cpu Flags : ..." and 57 dashes.
void ReportProcessor();
