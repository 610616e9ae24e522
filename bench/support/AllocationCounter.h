// Counting the C++ heap allocations a benchmark makes. Linking AllocationCounter.cpp into a benchmark
// replaces the global operator new with one that counts every call, so a frame's allocations are the
// difference of two readings.
#pragma once

// Allocations made through the global operator new since the program started.
long AllocationCount();
