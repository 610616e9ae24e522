/*
 * Checks a ModSong against the four-channel "M.K." module layout and turns it into the bytes of a
 * module file; it also builds single-cycle waveforms for looped samples. WriteMod first runs every
 * check (sample records, order entries, each pattern cell), and any failure throws
 * std::invalid_argument through Fail before a byte is produced. It then appends, in order, the
 * title, 31 sample records, the order table, the tag, the patterns and the raw sample data.
 * PutText, PutWord and PutCell all append to that one vector, and PutCell gets its periods from
 * ModPeriod.
 */
#include "ModWriter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace music
{
namespace
{
// Indexed by note − 1: note 13 (C-2) reads index 12, which holds 428.
constexpr std::array<uint16_t, kModNoteCount> kPeriods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, // octave 1
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226, // octave 2
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113, // octave 3
};

// Every validation failure passes through here, so all messages share one prefix and one exception
// type.
void Fail(const std::string& what)
{
    throw std::invalid_argument("module writer: " + what);
}

// Pads with zero bytes or cuts to exactly `width` bytes; "vaspe chip" at width 20 gives 10
// characters and 10 zeros.
void PutText(std::vector<uint8_t>& out, const std::string& text, size_t width)
{
    for (size_t i = 0; i < width; ++i)
        out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

// Keeps only the low 16 bits; the sample checks hold every value passed here to at most 65535
// words.
void PutWord(std::vector<uint8_t>& out, size_t value) // big-endian 16 bits
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value & 0xFF));
}

// `index` is zero-based, and the message numbers samples from 1, as cells do.
void CheckSample(const ModSample& s, size_t index)
{
    const std::string which = "sample " + std::to_string(index + 1);
    if (s.data.size() % 2 != 0) Fail(which + " has an odd length");
    if (s.data.size() > kModMaxSampleBytes) Fail(which + " is longer than 131070 bytes");
    if (s.volume < 0 || s.volume > 64) Fail(which + " has a volume outside 0..64");
    if (s.loopStart % 2 != 0 || s.loopLength % 2 != 0) Fail(which + " has an odd loop");
    // A loop of 0 or 2 bytes means no loop, so its start is not checked against the data; WriteMod
    // writes start 0, length 1 for it.
    if (s.loopLength > 2 && s.loopStart + s.loopLength > s.data.size())
        Fail(which + "'s loop ends past its data");
}

// Pattern and row are reported zero-based, the channel one-based; note 0 and sample 0 pass as "no
// note" and "keep sample".
void CheckCell(const ModCell& c, size_t pattern, int row, int channel)
{
    const auto where = [&]
    {
        return "pattern " + std::to_string(pattern) + " row " + std::to_string(row) + " channel " +
               std::to_string(channel + 1);
    };
    if (c.note < 0 || c.note > kModNoteCount) Fail(where() + ": note out of range");
    // Only the format limit is checked here; WriteMod also checks the number against the samples
    // actually given.
    if (c.sample < 0 || c.sample > kModMaxSamples) Fail(where() + ": sample number out of range");
    if (c.effect < 0 || c.effect > 0xF) Fail(where() + ": effect out of range");
    if (c.param < 0 || c.param > 0xFF) Fail(where() + ": effect parameter out of range");
}

// Packs one cell into 4 bytes; note 13 (period 428 = 0x1AC), sample 3, effect 0xC, param 0x30 give
// 0x01 0xAC 0x3C 0x30.
void PutCell(std::vector<uint8_t>& out, const ModCell& c)
{
    // Note 0 writes period 0 directly, because ModPeriod throws for 0.
    const uint16_t period = c.note ? ModPeriod(c.note) : 0;
    out.push_back(static_cast<uint8_t>((c.sample & 0xF0) | (period >> 8)));
    out.push_back(static_cast<uint8_t>(period & 0xFF));
    out.push_back(static_cast<uint8_t>(((c.sample & 0x0F) << 4) | c.effect));
    out.push_back(static_cast<uint8_t>(c.param));
}
} // namespace

uint16_t ModPeriod(int note)
{
    if (note < 1 || note > kModNoteCount) Fail("note " + std::to_string(note) + " has no period");
    return kPeriods[static_cast<size_t>(note - 1)];
}

std::vector<uint8_t> WriteMod(const ModSong& song)
{
    if (song.samples.size() > kModMaxSamples) Fail("more than 31 samples");
    if (song.patterns.empty() || song.patterns.size() > 64) Fail("the pattern count must be 1..64");
    if (song.order.empty() || song.order.size() > kModMaxOrders)
        Fail("the order list must hold 1..128 entries");
    for (size_t i = 0; i < song.samples.size(); ++i)
        CheckSample(song.samples[i], i);
    // This also guarantees that the highest order entry, used below to count stored patterns,
    // names an existing pattern.
    for (int p : song.order)
        if (p < 0 || static_cast<size_t>(p) >= song.patterns.size())
            Fail("the order list names pattern " + std::to_string(p) + ", which does not exist");
    for (size_t p = 0; p < song.patterns.size(); ++p)
        for (int r = 0; r < kModRows; ++r)
            for (int c = 0; c < kModChannels; ++c)
            {
                const ModCell& cell = song.patterns[p][static_cast<size_t>(r)][static_cast<size_t>(c)];
                CheckCell(cell, p, r, c);
                // A cell may name only a sample that exists, so empty padding slots are never
                // played.
                if (cell.sample > static_cast<int>(song.samples.size()))
                    Fail("pattern " + std::to_string(p) + " row " + std::to_string(r) +
                         " uses a missing sample");
            }

    std::vector<uint8_t> out;
    PutText(out, song.title, 20);
    // All 31 records are always written; slots beyond the song's samples use a default record:
    // empty name, length 0, volume 64, no loop.
    for (size_t i = 0; i < kModMaxSamples; ++i)
    {
        static const ModSample kEmpty{};
        const ModSample& s = i < song.samples.size() ? song.samples[i] : kEmpty;
        PutText(out, s.name, 22);
        // Lengths count 16-bit words: a 32-byte cycle is stored as 16.
        PutWord(out, s.data.size() / 2);
        out.push_back(0); // fine tune
        out.push_back(static_cast<uint8_t>(s.volume));
        const bool loops = s.loopLength > 2;
        PutWord(out, loops ? s.loopStart / 2 : 0);
        PutWord(out, loops ? s.loopLength / 2 : 1); // one word: the player's "no loop"
    }
    // The order count is at most 128, so it fits one byte; the table after it is always 128 bytes,
    // zero-padded.
    out.push_back(static_cast<uint8_t>(song.order.size()));
    out.push_back(127); // restart byte as ProTracker writes it
    for (size_t i = 0; i < kModMaxOrders; ++i)
        out.push_back(i < song.order.size() ? static_cast<uint8_t>(song.order[i]) : 0);
    PutText(out, "M.K.", 4);
    // The file holds patterns 0 .. highest in the order list.
    const int stored = *std::max_element(song.order.begin(), song.order.end()) + 1;
    // With order {0, 1, 2, 3}, 4 patterns of 64 × 4 × 4 = 1024 bytes each are written; patterns
    // above the highest entry are dropped.
    for (int p = 0; p < stored; ++p)
        for (const ModRow& row : song.patterns[static_cast<size_t>(p)])
            for (const ModCell& cell : row)
                PutCell(out, cell);
    // Sample bodies follow back to back with no separators; their positions follow only from the
    // word lengths in the header records.
    for (const ModSample& s : song.samples)
        for (int8_t v : s.data)
            out.push_back(static_cast<uint8_t>(v));
    return out;
}

std::vector<int8_t> PulseCycle(size_t length, double duty, int amplitude)
{
    // The two levels are set so that the cycle averages to zero: a narrow pulse would otherwise carry a
    // constant offset into the mix. The wider side gets the smaller level.
    std::vector<int8_t> data(length);
    // The duty is rounded to whole bytes, and the levels use that rounded duty. Example: length
    // 32, duty 0.25, amplitude 96 gives 8 bytes of 96 and 24 of −32, summing to 0.
    const auto highCount = static_cast<size_t>(std::lround(static_cast<double>(length) * duty));
    const double d = static_cast<double>(highCount) / static_cast<double>(length);
    const double high = d <= 0.5 ? amplitude : amplitude * (1 - d) / d;
    const double low = d <= 0.5 ? -amplitude * d / (1 - d) : -amplitude;
    for (size_t i = 0; i < length; ++i)
        data[i] = static_cast<int8_t>(std::lround(i < highCount ? high : low));
    return data;
}

// Rises from −amplitude at phase 0 to +amplitude at 0.5 and falls again. With length 64 and
// amplitude 120: −120 at 0, 0 at 16, 120 at 32, 0 at 48. The last byte stops short of phase 1, so
// the loop seam repeats no value.
std::vector<int8_t> TriangleCycle(size_t length, int amplitude)
{
    std::vector<int8_t> data(length);
    for (size_t i = 0; i < length; ++i)
    {
        const double phase = static_cast<double>(i) / static_cast<double>(length); // 0..1
        const double tri = phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase;
        data[i] = static_cast<int8_t>(std::lround(tri * amplitude));
    }
    return data;
}
} // namespace music
