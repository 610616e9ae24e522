#pragma once
// Sound fixtures made by the tests themselves: tones, WAV files, LAME-encoded MP3 files and a tiny
// ProTracker module, plus measurements of rendered PCM.
#include <cstddef>
#include <cstdint>
#include <vector>

class CSoundSystem;

namespace SoundFixtures
{
constexpr uint32_t kRate = 44100;

// `frames` interleaved frames of a sine at `hz`, with per-channel amplitudes (channel 1 uses the second).
std::vector<int16_t> Tone(size_t frames, uint32_t channels, double hz, int amplitudeLeft, int amplitudeRight,
                          uint32_t rate = kRate);
std::vector<int16_t> Concat(const std::vector<int16_t>& a, const std::vector<int16_t>& b);
std::vector<uint8_t> MakeWav(const std::vector<int16_t>& pcm, uint32_t channels, uint32_t rate = kRate);
// Encodes with LAME (gapless information included), 192 kbit/s.
std::vector<uint8_t> MakeMp3(const std::vector<int16_t>& pcm, uint32_t channels, uint32_t rate = kRate);
// A four-channel module: a square-wave note in channels 1 and 2 on row 0, song ends after row 3
// (about 0.48 s).
std::vector<uint8_t> MakeMod();

// Renders `frames` stereo frames offline.
std::vector<int16_t> Render(CSoundSystem& sound, size_t frames);
// Peak and RMS of one channel (0 left, 1 right) of stereo PCM over frames [first, last).
int Peak(const std::vector<int16_t>& stereo, int channel, size_t first = 0, size_t last = SIZE_MAX);
double Rms(const std::vector<int16_t>& stereo, int channel, size_t first = 0, size_t last = SIZE_MAX);
} // namespace SoundFixtures
