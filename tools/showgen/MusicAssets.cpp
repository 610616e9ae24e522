// The show's music: one synthesised track of 96 bars at 125 beats a minute (3 min 4 s) in four sections
// that carry the show's four parts, encoded to one MP3 per section ("velko.mp3" the intro, then
// "velko_build.mp3", "velko_drop.mp3", "velko_outro.mp3"); the looping sample heard while a part loads
// ("loading.wav"); and the module tune of the closing part ("vaspe.mod", written by tools/music).
//
// Every voice is a function of the time and of the section's arrangement; the noise comes from one
// linear congruential generator, so the same bytes come out on every run.
#include "ShowgenCommon.h"
#include "VaspeTune.h"

#include <lame/lame.h>

#include <array>
#include <string>
#include <vector>

namespace showgen
{
namespace
{
constexpr int kRate = 44100;
constexpr double kBeat = 60.0 / 125.0;
constexpr double kSixteenth = kBeat / 4;
constexpr double kBar = kBeat * 4;

// Sections in bars: intro 0-23, build 24-47, drop 48-79, outro 80-95.
constexpr int kBuild = 24, kDrop = 48, kOutro = 80, kBars = 96;

double Midi(double note)
{
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

struct Chord
{
    int root;                 // MIDI note of the bass root (octave 1-2)
    std::array<int, 3> tones; // MIDI notes of the pad (octave 3-4)
};
// A minor, F, C, G: one chord a bar.
constexpr std::array<Chord, 4> kChords = {
    {{45, {57, 60, 64}}, {41, {57, 60, 65}}, {48, {55, 60, 64}}, {43, {55, 59, 62}}}};

struct LeadNote
{
    int step, note, length; // sixteenths within the bar
};
// The drop's theme, one line of notes per bar of the progression.
const std::vector<LeadNote> kTheme[4] = {
    {{0, 76, 3}, {3, 74, 1}, {4, 72, 2}, {6, 69, 2}, {8, 72, 2}, {10, 76, 2}, {12, 74, 4}},
    {{0, 72, 3}, {3, 69, 1}, {4, 65, 2}, {6, 69, 2}, {8, 72, 4}, {12, 77, 4}},
    {{0, 76, 3}, {3, 74, 1}, {4, 72, 2}, {6, 67, 2}, {8, 72, 2}, {10, 76, 2}, {12, 79, 4}},
    {{0, 79, 3}, {3, 77, 1}, {4, 74, 2}, {6, 71, 2}, {8, 74, 4}, {12, 71, 2}, {14, 74, 2}},
};

// Chamberlin state-variable filter; the cutoff is kept below a sixth of the rate, where it is stable.
struct Filter
{
    double low = 0, band = 0, high = 0;
    void Run(double in, double cutoff, double damping)
    {
        const double f = 2.0 * std::sin(kPi * std::min(cutoff, kRate / 6.5) / kRate);
        low += f * band;
        high = in - low - damping * band;
        band += f * high;
    }
};

double Saw(double phase)
{
    return 2.0 * (phase - std::floor(phase)) - 1.0;
}
double Square(double phase)
{
    return phase - std::floor(phase) < 0.5 ? 1.0 : -1.0;
}

struct Noise
{
    uint32_t state = 0x1234567u;
    double Next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    }
};

// What plays in a bar.
struct Arrangement
{
    bool kick = false, clap = false, hats = false, sixteenthHats = false, bass = false, rollingBass = false;
    bool lead = false, leadOctave = false, roll = false, riser = false, crash = false;
    double arp = 0;         // arpeggio level
    double arpCutoff = 900; // its filter
    double pad = 1;         // pad level
    double padCutoff = 1200;
};

Arrangement Arrange(int bar)
{
    Arrangement a;
    if (bar < kBuild)
    {
        a.arp = bar < 8 ? 0.5 : 0.7;
        a.arpCutoff = 500 + 60.0 * bar;
        a.kick = bar >= 8;
        a.hats = bar >= 12;
        a.bass = bar >= 16;
        a.padCutoff = 700 + 40.0 * bar;
        a.crash = bar == 8 || bar == 16;
    }
    else if (bar < kDrop)
    {
        const int b = bar - kBuild;
        a.kick = bar < kDrop - 1;
        a.clap = true;
        a.hats = true;
        a.bass = true;
        a.arp = 0.8;
        a.arpCutoff = 1200 + 150.0 * b;
        a.padCutoff = 1500 + 60.0 * b;
        a.roll = b >= 20;
        a.riser = b >= 16;
        a.crash = bar == kBuild;
    }
    else if (bar < kOutro)
    {
        a.kick = a.clap = a.hats = a.sixteenthHats = a.bass = a.rollingBass = a.lead = true;
        a.leadOctave = bar >= kDrop + 16;
        a.arp = 0.6;
        a.arpCutoff = 4200;
        a.pad = 0.8;
        a.padCutoff = 3000;
        a.crash = bar == kDrop || bar == kDrop + 16;
    }
    else
    {
        const int b = bar - kOutro;
        a.kick = b < 8;
        a.hats = b < 8;
        a.clap = b < 4;
        a.bass = b < 8;
        a.arp = 0.7;
        a.arpCutoff = 3000 - 160.0 * b;
        a.padCutoff = 2000 - 80.0 * b;
        a.crash = bar == kOutro;
    }
    return a;
}

struct Track
{
    std::vector<double> left, right;
};

Track Synthesise()
{
    const size_t frames = static_cast<size_t>(kBars * kBar * kRate);
    Track track{std::vector<double>(frames), std::vector<double>(frames)};
    Noise noise;
    Filter hatFilter, clapFilter, bassFilter, padFilterL, padFilterR, arpFilter, leadFilter, riserFilter,
        crashFilter;
    for (size_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / kRate;
        const int bar = std::min(kBars - 1, static_cast<int>(t / kBar));
        const Arrangement a = Arrange(bar);
        const Chord& chord = kChords[static_cast<size_t>(bar % 4)];
        const double inBar = t - bar * kBar;
        const int step = std::min(15, static_cast<int>(inBar / kSixteenth)); // sixteenth in the bar
        const double inStep = inBar - step * kSixteenth;
        const double inBeat = std::fmod(inBar, kBeat);
        const int beat = step / 4;
        const double white = noise.Next();

        // Kick and the pumping it gives the pad and bass.
        double kick = 0, duck = 1;
        if (a.kick)
        {
            kick = std::sin(2 * kPi * (48.0 * inBeat + 90.0 * (1 - std::exp(-inBeat * 30)) / 30)) *
                   std::exp(-inBeat * 8.0);
            duck = 1.0 - 0.55 * std::exp(-inBeat * 7.0);
        }
        // Clap on beats 2 and 4: band-passed noise with a double strike.
        double clap = 0;
        if (a.clap && (beat == 1 || beat == 3))
        {
            const double env = std::exp(-inBeat * 22.0) + 0.5 * std::exp(-std::fabs(inBeat - 0.012) * 300.0);
            clapFilter.Run(white * env, 1400, 0.6);
            clap = clapFilter.band;
        }
        else
            clapFilter.Run(0, 1400, 0.6);
        // Snare roll before the drop: sixteenths, then thirty-seconds in the last bar, growing louder.
        double roll = 0;
        if (a.roll)
        {
            const double grid = bar == kDrop - 1 ? kSixteenth / 2 : kSixteenth;
            const double since = std::fmod(inBar, grid);
            const double growth = (t - (kDrop - 4) * kBar) / (4 * kBar);
            roll = white * std::exp(-since * 40.0) * (0.15 + 0.45 * growth);
        }
        // Hats: off-beat eighths, or every sixteenth with accents in the drop.
        double hat = 0;
        {
            double env = 0;
            if (a.sixteenthHats)
                env = std::exp(-inStep * 90.0) * (step % 2 ? 0.7 : 0.35);
            else if (a.hats && step % 4 == 2)
                env = std::exp(-inStep * 45.0);
            hatFilter.Run(white * env, 6500, 0.4);
            hat = hatFilter.high * 0.5;
        }
        // Bass: a filtered saw on the off-beat eighths, or rolling sixteenths (all but the downbeat) in the
        // drop.
        double bass = 0;
        {
            double env = 0;
            if (a.rollingBass && step % 4 != 0)
                env = std::exp(-inStep * 14.0);
            else if (a.bass && !a.rollingBass && step % 4 == 2)
                env = std::exp(-inStep * 6.0);
            const double f = Midi(chord.root);
            const double raw = (Saw(t * f) + Saw(t * f * 1.005)) * 0.5 * env;
            bassFilter.Run(raw, 180 + 900 * env, 0.5);
            bass = bassFilter.low * duck;
        }
        // Pad: two detuned saws per chord tone, slow swell at each chord change, split left and right.
        double padL = 0, padR = 0;
        {
            const double swell = std::min(1.0, inBar / 0.6) * (0.75 + 0.25 * std::exp(-inBar * 1.5));
            for (size_t k = 0; k < 3; ++k)
            {
                const double f = Midi(chord.tones[k]);
                padL += Saw(t * f * 0.997 + 0.1 * static_cast<double>(k));
                padR += Saw(t * f * 1.003 + 0.3 * static_cast<double>(k));
            }
            padFilterL.Run(padL * swell, a.padCutoff, 0.9);
            padFilterR.Run(padR * swell, a.padCutoff, 0.9);
            padL = padFilterL.low * a.pad * duck;
            padR = padFilterR.low * a.pad * duck;
        }
        // Arpeggio: sixteenths up the chord over two octaves, square wave, ping-ponged.
        double arp = 0;
        {
            static constexpr int kPattern[8] = {0, 1, 2, 4, 3, 2, 1, 5};
            const int k = kPattern[step % 8];
            const int note = chord.tones[static_cast<size_t>(k % 3)] + 12 * (k / 3) + 12;
            const double raw = Square(t * Midi(note)) * std::exp(-inStep * 16.0) * a.arp;
            arpFilter.Run(raw, a.arpCutoff, 0.7);
            arp = arpFilter.low;
        }
        const double arpPan = step % 2 ? 0.3 : 0.7;
        // Lead: the theme, two detuned saws with a late vibrato; an octave above joins in the drop's second
        // half.
        double lead = 0;
        if (a.lead)
        {
            for (const LeadNote& n : kTheme[bar % 4])
            {
                const double start = n.step * kSixteenth, end = (n.step + n.length) * kSixteenth;
                if (inBar < start || inBar >= end) continue;
                const double since = inBar - start;
                const double env = std::min(1.0, since / 0.01) * std::min(1.0, (end - inBar) / 0.02) *
                                   (0.7 + 0.3 * std::exp(-since * 6.0));
                const double vibrato =
                    1.0 + 0.004 * std::sin(2 * kPi * 5.5 * t) * std::min(1.0, since / 0.25);
                const double f = Midi(n.note) * vibrato;
                double v = Saw(t * f) + Saw(t * f * 1.007);
                if (a.leadOctave) v += 0.5 * Square(t * f * 2);
                lead = v * env * 0.5;
            }
            leadFilter.Run(lead, 3200, 0.6);
            lead = leadFilter.low;
        }
        else
            leadFilter.Run(0, 3200, 0.6);
        // Riser: noise swept upward over the build's last eight bars.
        double riser = 0;
        if (a.riser)
        {
            const double p = (t - (kDrop - 8) * kBar) / (8 * kBar);
            riserFilter.Run(white, 300 + 5000 * p * p, 0.3);
            riser = riserFilter.band * 0.35 * p;
        }
        // Crash: a long noise tail on the first beat of a section.
        double crash = 0;
        {
            crashFilter.Run(white * (a.crash ? std::exp(-inBar * 1.6) : 0.0), 5000, 0.5);
            crash = crashFilter.high * 0.35;
        }

        const double centre = kick * 0.62 + clap * 0.9 + roll + bass * 0.6 + lead * 0.4 + riser;
        const double l = centre + padL * 0.1 + arp * 0.16 * (1 - arpPan) * 2 + hat * 0.8 + crash;
        const double r = centre + padR * 0.1 + arp * 0.16 * arpPan * 2 + hat * 0.6 + crash * 0.9;
        // Fade in over the first two seconds and out over the last four bars.
        const double end = kBars * kBar;
        const double fade = std::min(1.0, t / 2.0) * std::clamp((end - t) / (4 * kBar), 0.0, 1.0);
        track.left[i] = l * fade;
        track.right[i] = r * fade;
    }
    return track;
}

// Removes the constant offset (a one-pole high-pass at about 10 Hz) and brings the peak to -3 dBFS (the MP3
// encoding adds up to 1.5 dB to the sharpest peaks).
void Master(Track& track)
{
    for (std::vector<double>* channel : {&track.left, &track.right})
    {
        double prevIn = 0, prevOut = 0;
        for (double& v : *channel)
        {
            const double out = v - prevIn + 0.9986 * prevOut;
            prevIn = v;
            prevOut = out;
            v = out;
        }
    }
    // Scale the peak to 1, round the loudest tops off with a gentle tanh curve (the kick's peaks would
    // otherwise set the level of everything), then scale to the final peak.
    const auto scale = [&](double target)
    {
        double peak = 1e-9;
        for (const std::vector<double>* channel : {&track.left, &track.right})
            for (double v : *channel)
                peak = std::max(peak, std::fabs(v));
        for (std::vector<double>* channel : {&track.left, &track.right})
            for (double& v : *channel)
                v *= target / peak;
    };
    scale(1.0);
    for (std::vector<double>* channel : {&track.left, &track.right})
        for (double& v : *channel)
            v = std::tanh(1.8 * v);
    scale(0.71);
}

std::vector<short> Pcm16(const std::vector<double>& v, size_t first, size_t last)
{
    std::vector<short> out(last - first);
    for (size_t i = first; i < last; ++i)
        out[i - first] = static_cast<short>(std::lround(std::clamp(v[i], -1.0, 1.0) * 32767.0));
    return out;
}

bool EncodeMp3(const std::string& path, std::vector<short> left, std::vector<short> right)
{
    lame_global_flags* lame = lame_init();
    lame_set_in_samplerate(lame, kRate);
    lame_set_num_channels(lame, 2);
    lame_set_brate(lame, 128);
    lame_set_quality(lame, 5);
    if (lame_init_params(lame) < 0)
    {
        lame_close(lame);
        return false;
    }
    const size_t frames = left.size();
    std::vector<unsigned char> out(frames * 5 / 4 + 7200);
    int bytes = lame_encode_buffer(lame, left.data(), right.data(), static_cast<int>(frames), out.data(),
                                   static_cast<int>(out.size()));
    if (bytes >= 0)
        bytes += lame_encode_flush(lame, out.data() + bytes, static_cast<int>(out.size()) - bytes);
    lame_close(lame);
    if (bytes < 0) return false;
    out.resize(static_cast<size_t>(bytes));
    return WriteBytes(path, out);
}

// A section's samples, with 10 ms ramps at both cuts so that no part starts or stops on a click.
bool WriteSection(const std::string& path, const Track& track, int firstBar, int endBar)
{
    const auto first = static_cast<size_t>(firstBar * kBar * kRate);
    const auto last = std::min(track.left.size(), static_cast<size_t>(endBar * kBar * kRate));
    std::vector<short> l = Pcm16(track.left, first, last), r = Pcm16(track.right, first, last);
    const size_t ramp = kRate / 100;
    for (size_t i = 0; i < ramp; ++i)
    {
        const double g = static_cast<double>(i) / ramp;
        for (std::vector<short>* c : {&l, &r})
        {
            (*c)[i] = static_cast<short>((*c)[i] * g);
            (*c)[c->size() - 1 - i] = static_cast<short>((*c)[c->size() - 1 - i] * g);
        }
    }
    return EncodeMp3(path, std::move(l), std::move(r));
}

// The loading sample: two bars of the A minor pad with a soft plucked arpeggio, 22050 Hz mono. Every
// frequency is rounded to a whole number of cycles in the loop, so the loop point is seamless.
bool MakeLoadingSample(const std::string& path)
{
    const int rate = 22050;
    const double length = 2 * kBar;
    const auto frames = static_cast<size_t>(length * rate);
    const auto looped = [&](double hz) { return std::round(hz * length) / length; };
    static constexpr int kArp[8] = {57, 60, 64, 69, 72, 69, 64, 60};
    std::vector<int16_t> pcm;
    for (size_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        double pad = 0;
        for (int note : {45, 57, 60, 64})
            pad += std::sin(2 * kPi * looped(Midi(note)) * t) +
                   0.3 * std::sin(2 * kPi * looped(Midi(note) * 2) * t);
        pad *= 0.5 + 0.15 * std::sin(2 * kPi * t / length); // one slow swell a loop
        const int eighth = static_cast<int>(t / (kBeat / 2)) % 8;
        const double since = std::fmod(t, kBeat / 2);
        const double pluck = std::sin(2 * kPi * looped(Midi(kArp[eighth] + 12)) * t) *
                             std::exp(-since * 9.0) * std::min(1.0, since / 0.004);
        const double v = pad * 0.06 + pluck * 0.14; // quiet: it plays over the loudest bars of a part's end
        pcm.push_back(static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767)));
    }
    return WriteBytes(path, MonoWav16(pcm, rate));
}
} // namespace

bool MakeMusicAssets(const std::string& dir)
{
    Track track = Synthesise();
    Master(track);
    bool ok = WriteSection(dir + "/velko.mp3", track, 0, kBuild);
    ok = WriteSection(dir + "/velko_build.mp3", track, kBuild, kDrop) && ok;
    ok = WriteSection(dir + "/velko_drop.mp3", track, kDrop, kOutro) && ok;
    ok = WriteSection(dir + "/velko_outro.mp3", track, kOutro, kBars) && ok;
    ok = MakeLoadingSample(dir + "/loading.wav") && ok;
    const std::vector<uint8_t> mod = music::WriteMod(music::ComposeVaspeTune());
    ok = WriteBytes(dir + "/vaspe.mod", std::vector<unsigned char>(mod.begin(), mod.end())) && ok;
    return ok;
}
} // namespace showgen
