// The module writer: the layout of the files it writes, the songs it refuses, and that the player's sound
// system (libopenmpt) plays what it writes at the pitch and length the song asks for.
#include "ModWriter.h"
#include "VaspeTune.h"
#include "sound/SoundSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace music;

namespace
{
constexpr uint32_t kRate = 44100;

// One square-wave sample (32 bytes, looped) and one pattern whose first row plays `note` in channel 1; the
// song ends after `rows` rows (pattern break to a second, empty-ending order would loop; B00 on the last
// row plus a single order stops it).
ModSong SquareSong(int note, int rows)
{
    ModSong song;
    song.title = "square";
    song.samples.push_back({"square", PulseCycle(32, 0.5, 100), 64, 0, 32});
    song.patterns.resize(1);
    song.patterns[0][0][0] = {note, 1, 0, 0};
    if (rows < kModRows)
        song.patterns[0][static_cast<size_t>(rows - 1)][1] = {0, 0, 0xD, 0}; // break: song ends
    song.order = {0};
    return song;
}

uint16_t Word(const std::vector<uint8_t>& file, size_t at)
{
    return static_cast<uint16_t>(file[at] << 8 | file[at + 1]);
}

struct SOffline
{
    SOffline()
    {
        EXPECT_TRUE(sound.InitOffline(kRate));
        EXPECT_TRUE(sound.Start());
    }
    std::vector<int16_t> Play(const std::vector<uint8_t>& mod, size_t frames)
    {
        const uint32_t music = sound.MusicLoad(mod, 0);
        EXPECT_NE(music, 0u);
        EXPECT_TRUE(sound.MusicPlay(music));
        std::vector<int16_t> pcm(frames * 2);
        sound.RenderOffline(pcm.data(), frames);
        return pcm;
    }
    CSoundSystem sound;
};

// Left channel plus right channel, frame by frame.
std::vector<int> Mono(const std::vector<int16_t>& stereo)
{
    std::vector<int> mono(stereo.size() / 2);
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = stereo[2 * i] + stereo[2 * i + 1];
    return mono;
}

int Peak(const std::vector<int>& pcm, size_t first, size_t last)
{
    int peak = 0;
    for (size_t i = first; i < std::min(last, pcm.size()); ++i)
        peak = std::max(peak, std::abs(pcm[i]));
    return peak;
}
} // namespace

TEST(ModWriter, LaysOutHeaderPatternsAndSamples)
{
    ModSong song = SquareSong(ModNote(2, 0), kModRows);
    song.samples.push_back({"one shot", std::vector<int8_t>(10, 5), 40, 0, 0});
    song.patterns.resize(3);
    song.order = {0, 2, 0};
    const std::vector<uint8_t> file = WriteMod(song);

    // Header, 31 sample records, order table and tag; patterns 0..2 (the highest ordered one); sample data.
    ASSERT_EQ(file.size(), 1084u + 3 * 1024 + 32 + 10);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "square");
    EXPECT_EQ(std::string(file.begin() + 1080, file.begin() + 1084), "M.K.");
    EXPECT_EQ(Word(file, 20 + 22), 16); // sample 1: 16 words
    EXPECT_EQ(file[20 + 25], 64);       // its volume
    EXPECT_EQ(Word(file, 20 + 26), 0);  // loop start
    EXPECT_EQ(Word(file, 20 + 28), 16); // loop length
    EXPECT_EQ(Word(file, 50 + 22), 5);  // sample 2: 5 words, no loop (one word)
    EXPECT_EQ(Word(file, 50 + 28), 1);
    EXPECT_EQ(file[950], 3); // song length
    EXPECT_EQ(file[952], 0);
    EXPECT_EQ(file[953], 2);
    EXPECT_EQ(file[954], 0);
    // First cell: sample 1, period 428 (C-2), no effect.
    EXPECT_EQ(file[1084], 0x01);
    EXPECT_EQ(file[1085], 0xAC);
    EXPECT_EQ(file[1086], 0x10);
    EXPECT_EQ(static_cast<int8_t>(file[1084 + 3 * 1024]), 100); // the square's first byte
    EXPECT_EQ(file.back(), 5);
}

TEST(ModWriter, RefusesSongsTheFormatCannotHold)
{
    const auto withSample = [](ModSample s)
    {
        ModSong song = SquareSong(1, kModRows);
        song.samples.push_back(std::move(s));
        return song;
    };
    struct Case
    {
        const char* what;
        std::function<ModSong()> make;
    } cases[] = {
        {"odd sample length",
         [&] {
             return withSample({"odd", std::vector<int8_t>(3), 64, 0, 0});
         }},
        {"oversized sample",
         [&] {
             return withSample({"big", std::vector<int8_t>(kModMaxSampleBytes + 2), 64, 0, 0});
         }},
        {"loop past the data",
         [&] {
             return withSample({"loop", std::vector<int8_t>(8), 64, 4, 8});
         }},
        {"volume above 64",
         [&] {
             return withSample({"loud", std::vector<int8_t>(8), 65, 0, 0});
         }},
        {"32 samples",
         []
         {
             ModSong s = SquareSong(1, kModRows);
             s.samples.resize(32);
             return s;
         }},
        {"note 37", [] { return SquareSong(37, kModRows); }},
        {"missing sample",
         []
         {
             ModSong s = SquareSong(1, kModRows);
             s.patterns[0][5][2].sample = 2;
             return s;
         }},
        {"effect 16",
         []
         {
             ModSong s = SquareSong(1, kModRows);
             s.patterns[0][5][2].effect = 16;
             return s;
         }},
        {"order of a missing pattern",
         []
         {
             ModSong s = SquareSong(1, kModRows);
             s.order = {0, 1};
             return s;
         }},
        {"empty order",
         []
         {
             ModSong s = SquareSong(1, kModRows);
             s.order.clear();
             return s;
         }},
        {"129 orders",
         []
         {
             ModSong s = SquareSong(1, kModRows);
             s.order.assign(129, 0);
             return s;
         }},
    };
    for (const Case& c : cases)
        EXPECT_THROW(WriteMod(c.make()), std::invalid_argument) << c.what;
}

TEST(ModWriter, PeriodsFollowTheAmigaTable)
{
    EXPECT_EQ(ModPeriod(ModNote(1, 0)), 856);
    EXPECT_EQ(ModPeriod(ModNote(2, 0)), 428);
    EXPECT_EQ(ModPeriod(ModNote(2, 9)), 254);
    EXPECT_EQ(ModPeriod(ModNote(3, 11)), 113);
    EXPECT_THROW(ModPeriod(0), std::invalid_argument);
}

// The written file plays through the sound system: a square of 32 bytes at C-2 (8287 Hz) sounds at
// 259 Hz, i.e. about 518 sign changes a second, and the song ends after its pattern break.
TEST(ModWriter, SoundSystemPlaysTheNoteAtItsPitchAndStopsAtTheEnd)
{
    struct Case
    {
        int note;
        double hz;
    } cases[] = {{ModNote(2, 0), 8287.0 / 32},
                 {ModNote(3, 0), 2 * 8287.0 / 32},
                 {ModNote(1, 9), 7093789.2 / (2 * 508) / 32}};
    for (const Case& c : cases)
    {
        SOffline offline;
        // 16 rows at speed 6 and 125 beats a minute: 16 × 0.12 s = 1.92 s; render 3 s.
        const std::vector<int> pcm = Mono(offline.Play(WriteMod(SquareSong(c.note, 16)), 3 * kRate));
        int crossings = 0;
        for (size_t i = kRate / 4 + 1; i < kRate * 5 / 4; ++i)
            crossings += (pcm[i - 1] < 0) != (pcm[i] < 0);
        EXPECT_NEAR(crossings / 2.0, c.hz, c.hz * 0.03) << "note " << c.note;
        EXPECT_GT(Peak(pcm, 0, kRate), 3000);
        EXPECT_EQ(Peak(pcm, kRate * 25 / 10, kRate * 3), 0) << "still sounding after the song's end";
    }
}

TEST(ModWriter, ShowTuneIsWrittenTheSameEveryTime)
{
    EXPECT_EQ(WriteMod(ComposeVaspeTune()), WriteMod(ComposeVaspeTune()));
}

// The show's tune plays its full length: every second has sound, nothing clips, and it is over shortly
// after its 30.72 s.
TEST(ModWriter, ShowTunePlaysItsWholeLengthWithoutClipping)
{
    SOffline offline;
    const std::vector<int16_t> stereo = offline.Play(WriteMod(ComposeVaspeTune()), 34 * kRate);
    const std::vector<int> pcm = Mono(stereo);
    for (size_t second = 0; second < 30; ++second)
        EXPECT_GT(Peak(pcm, second * kRate, (second + 1) * kRate), 2000) << "second " << second;
    int clipped = 0;
    long long sum = 0;
    for (int16_t v : stereo)
    {
        clipped += v == 32767 || v == -32768;
        sum += v;
    }
    EXPECT_EQ(clipped, 0);
    EXPECT_LT(std::abs(static_cast<double>(sum) / static_cast<double>(stereo.size())), 200.0) << "DC offset";
    EXPECT_EQ(Peak(pcm, static_cast<size_t>(33 * kRate), 34 * kRate), 0);
}
