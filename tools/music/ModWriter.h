#pragma once
// A writer of four-channel ProTracker modules ("M.K."): the show's module tunes are composed in code and
// written with it, so that every byte of them comes from this repository.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace music
{
inline constexpr int kModChannels = 4;
inline constexpr int kModRows = 64;
inline constexpr int kModMaxSamples = 31;
inline constexpr int kModMaxOrders = 128;
inline constexpr size_t kModMaxSampleBytes = 131070; // the length field counts 16-bit words

// Notes are numbered from 1 (C-1) to 36 (B-3), the three octaves of the Amiga period table; 0 is no note.
inline constexpr int kModNoteCount = 36;
// The note number of `name` in octave 1..3, name 0 = C .. 11 = B.
constexpr int ModNote(int octave, int semitone)
{
    return (octave - 1) * 12 + semitone + 1;
}
// The Amiga period of note 1..36 (fine tune 0).
uint16_t ModPeriod(int note);

struct ModSample
{
    std::string name;         // at most 22 characters are stored
    std::vector<int8_t> data; // signed 8-bit PCM; even length, at most kModMaxSampleBytes
    int volume = 64;          // 0..64
    size_t loopStart = 0;     // bytes, even
    size_t loopLength = 0;    // bytes, even; 0 or 2 means no loop
};

struct ModCell
{
    int note = 0;   // 0 or 1..36
    int sample = 0; // 0 (keep the channel's sample) or 1..31
    int effect = 0; // 0x0..0xF
    int param = 0;  // 0x00..0xFF
};

using ModRow = std::array<ModCell, kModChannels>;
using ModPattern = std::array<ModRow, kModRows>;

struct ModSong
{
    std::string title; // at most 20 characters are stored
    std::vector<ModSample> samples;
    std::vector<ModPattern> patterns;
    std::vector<int> order; // pattern numbers in play order
};

// The module file of `song`. Throws std::invalid_argument naming the fault when the song does not fit the
// format (too many samples, patterns or orders, odd or oversized sample data, a loop past the data, a cell
// value out of range, an order naming a missing pattern).
std::vector<uint8_t> WriteMod(const ModSong& song);

// Samples synthesised for tunes: one period of a waveform, meant to be looped whole.
std::vector<int8_t> PulseCycle(size_t length, double duty, int amplitude);
std::vector<int8_t> TriangleCycle(size_t length, int amplitude);
} // namespace music
