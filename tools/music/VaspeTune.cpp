#include "VaspeTune.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace music
{
namespace
{
// Sample numbers.
constexpr int kLead = 1, kBass = 2, kKick = 3, kSnare = 4, kHat = 5, kChord = 6;
// Effects.
constexpr int kArpeggio = 0x0, kVolumeSlide = 0xA, kSetVolume = 0xC, kSetSpeed = 0xF;
// A note played at C-2 plays its sample at this rate (PAL clock / (2 × 428)).
constexpr double kC2Rate = 8287.0;
constexpr int kC2 = ModNote(2, 0);

enum Name
{
    C = 0,
    Cs,
    D,
    Ds,
    E,
    F,
    Fs,
    G,
    Gs,
    A,
    As,
    B
};

// The generator state of the noise voices, reset before the samples are made so that every run writes
// the same bytes.
uint32_t g_noise = 0;
double g_lastNoise = 0;
double Noise()
{
    g_noise = g_noise * 1664525u + 1013904223u;
    return static_cast<double>(g_noise >> 8) / 8388608.0 - 1.0;
}

std::vector<int8_t> OneShot(double seconds, double (*voice)(double t))
{
    size_t length = static_cast<size_t>(seconds * kC2Rate) & ~size_t{1};
    std::vector<int8_t> data(length);
    for (size_t i = 0; i < length; ++i)
        data[i] = static_cast<int8_t>(
            std::lround(std::clamp(voice(static_cast<double>(i) / kC2Rate), -1.0, 1.0) * 127));
    return data;
}

double KickVoice(double t)
{
    const double phase = 2 * 3.14159265358979 * (45.0 * t + 110.0 * (1 - std::exp(-t * 28)) / 28);
    return std::sin(phase) * std::exp(-t * 11.0) * 1.1;
}

double SnareVoice(double t)
{
    return (Noise() * 0.8 + 0.5 * std::sin(2 * 3.14159265358979 * 185.0 * t)) * std::exp(-t * 18.0);
}

double HatVoice(double t)
{
    const double n = Noise();
    const double high = n - g_lastNoise; // a first difference keeps the hiss and drops the body
    g_lastNoise = n;
    return high * 0.6 * std::exp(-t * 70.0);
}

std::vector<ModSample> Samples()
{
    g_noise = 0x2545F491u;
    g_lastNoise = 0;
    std::vector<ModSample> s(6);
    s[0] = {"vaspe lead", PulseCycle(32, 0.25, 96), 48, 0, 32};
    s[1] = {"vaspe bass", TriangleCycle(64, 120), 64, 0, 64};
    s[2] = {"vaspe kick", OneShot(0.26, KickVoice), 64, 0, 0};
    s[3] = {"vaspe snare", OneShot(0.22, SnareVoice), 52, 0, 0};
    s[4] = {"vaspe hat", OneShot(0.06, HatVoice), 36, 0, 0};
    s[5] = {"vaspe chord", PulseCycle(32, 0.5, 60), 26, 0, 32};
    return s;
}

struct Chord
{
    int root;  // semitone of the root
    int third; // arpeggio step to the third (3 minor, 4 major)
};
constexpr Chord kProgression[4] = {{A, 3}, {F, 4}, {C, 4}, {G, 4}};

ModCell Note(int octave, int semitone, int sample, int effect = 0, int param = 0)
{
    return {ModNote(octave, semitone), sample, effect, param};
}

// Drums, bass and arpeggio of one four-bar pattern; `full` adds the off-beat hats and the ghost kick.
void Groove(ModPattern& p, bool full)
{
    for (int bar = 0; bar < 4; ++bar)
    {
        const Chord chord = kProgression[bar];
        for (int step = 0; step < 16; ++step)
        {
            ModRow& row = p[static_cast<size_t>(bar * 16 + step)];
            // Drums: kick on beats 1 and 3, snare on 2 and 4, hats between.
            if (step == 0 || step == 8 || (full && step == 14))
                row[0] = {kC2, kKick};
            else if (step == 4 || step == 12)
                row[0] = {kC2, kSnare};
            else if (step % 2 == 0 || (full && step % 2 == 1 && step > 8))
                row[0] = {ModNote(3, 0), kHat};
            // Bass: root and octave in eighths, each decaying.
            if (step % 2 == 0)
            {
                const int octave = (step % 4 == 2) ? 2 : 1;
                row[1] = Note(octave, chord.root, kBass, kSetVolume, 0x30);
            }
            else
                row[1] = {0, 0, kVolumeSlide, 0x04};
            // Arpeggio: the chord's third and fifth every tick, a new note on every beat.
            const int arpOctave = chord.root <= D ? 3 : 2;
            row[3] = step % 4 == 0 ? Note(arpOctave, chord.root, kChord, kArpeggio, chord.third << 4 | 7)
                                   : ModCell{0, 0, kArpeggio, chord.third << 4 | 7};
        }
    }
}

struct LeadNote
{
    int row, octave, semitone;
};

// The lead: each note starts at 48 and falls 4 a row until the next one.
void Lead(ModPattern& p, std::initializer_list<LeadNote> notes)
{
    for (int r = 0; r < kModRows; ++r)
        p[static_cast<size_t>(r)][2] = {0, 0, kVolumeSlide, 0x01};
    for (const LeadNote& n : notes)
        p[static_cast<size_t>(n.row)][2] = Note(n.octave, n.semitone, kLead, kSetVolume, 0x30);
}
} // namespace

ModSong ComposeVaspeTune()
{
    ModSong song;
    song.title = "vaspe chip";
    song.samples = Samples();
    song.patterns.resize(4);

    // Pattern 0: the groove alone, speed and tempo set in its first rows.
    ModPattern& intro = song.patterns[0];
    Groove(intro, false);
    intro[1][0] = {0, 0, kSetSpeed, 6};
    intro[3][0] = {0, 0, kSetSpeed, 125};

    // Pattern 1: the theme.
    ModPattern& theme = song.patterns[1];
    Groove(theme, true);
    Lead(theme,
         {{0, 2, A},  {3, 3, C},  {6, 3, E},  {8, 3, D},  {10, 3, C}, {12, 3, D}, {14, 3, E}, {16, 3, F},
          {20, 3, E}, {22, 3, C}, {24, 2, A}, {28, 3, C}, {32, 3, G}, {35, 3, E}, {38, 3, C}, {40, 3, E},
          {42, 3, G}, {44, 3, E}, {48, 3, D}, {52, 2, B}, {56, 2, G}, {60, 2, B}, {62, 3, D}});

    // Pattern 2: the answer, higher and busier.
    ModPattern& answer = song.patterns[2];
    Groove(answer, true);
    Lead(answer, {{0, 3, A},  {2, 3, G},  {4, 3, E},  {6, 3, A},  {8, 3, G},  {10, 3, E}, {12, 3, D},
                  {14, 3, E}, {16, 3, C}, {18, 3, D}, {20, 3, F}, {24, 3, E}, {26, 3, D}, {28, 3, C},
                  {32, 3, G}, {34, 3, E}, {36, 3, G}, {38, 3, A}, {40, 3, G}, {44, 3, E}, {48, 3, B},
                  {52, 3, A}, {54, 3, G}, {56, 3, D}, {60, 2, B}});

    // Pattern 3: the theme once more, ending on a long A minor that fades out.
    ModPattern& coda = song.patterns[3];
    Groove(coda, false);
    Lead(coda, {{0, 2, A},
                {3, 3, C},
                {6, 3, E},
                {8, 3, D},
                {10, 3, C},
                {12, 3, D},
                {14, 3, E},
                {16, 3, F},
                {20, 3, E},
                {22, 3, C},
                {24, 2, A},
                {28, 3, C},
                {32, 3, G},
                {35, 3, E},
                {38, 3, C},
                {40, 3, E},
                {42, 3, G},
                {44, 3, E},
                {48, 2, A}});
    for (int r = 48; r < kModRows; ++r)
    {
        ModRow& row = coda[static_cast<size_t>(r)];
        row[0] = r == 48 ? ModCell{kC2, kKick} : ModCell{};
        row[1] = r == 48 ? Note(1, A, kBass, kSetVolume, 0x30) : ModCell{0, 0, kVolumeSlide, 0x01};
        row[2] = r == 48 ? row[2] : ModCell{0, 0, kVolumeSlide, 0x01};
        row[3] = r == 48 ? Note(2, A, kChord, kArpeggio, 0x37) : ModCell{0, 0, kArpeggio, 0x37};
    }
    song.order = {0, 1, 2, 3};
    return song;
}
} // namespace music
