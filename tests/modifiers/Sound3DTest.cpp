// 3DSound on the offline (loopback) sound system: the source follows the engine mesh and is heard on its
// side, the show's music keeps its level handle, the start checks and the release at Stop.
#include "GlowRayScene.h"

#include "core/FrameClock.h"
#include "modifiers/Sound3D.h"
#include "resources/DataFile.h"
#include "resources/FileSystemTestFolder.h"
#include "resources/ImageFixtures.h"
#include "scene/ModelWriter.h"
#include "sound/SoundSystem.h"
#include "support/NullDevice.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Sample rate shared by the WAV headers, the offline mixer and the 0.1 s measuring window in
// Listen.
constexpr uint32_t kRate = 44100;

// Writes the low byte first, so 0x1234 becomes 0x34 then 0x12; Put32 writes its low 16 bits first
// and then the high 16 bits with the same routine.
void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
void PutTag(std::vector<uint8_t>& out, const char* tag)
{
    out.insert(out.end(), tag, tag + 4);
}
// Writes the high byte first; the module layout below is built with it, while the WAV header uses
// the little-endian helpers.
void PutBE16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    out.push_back(static_cast<uint8_t>(v & 0xFF));
}

// A mono 16-bit WAV file of a sine.
std::vector<uint8_t> ToneWav(double seconds, double hz, int amplitude)
{
    // Frames are truncated from seconds times rate, so 1.0 s gives 44100 frames and 88200 data
    // bytes; the RIFF size is 36 plus that, the header bytes that follow the size field.
    const uint32_t frames = static_cast<uint32_t>(seconds * kRate);
    std::vector<uint8_t> out;
    PutTag(out, "RIFF");
    Put32(out, 36 + frames * 2);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    // Standard 16-byte PCM fmt chunk: format 1, one channel, byte rate kRate * 2 and block align 2
    // because each mono 16-bit frame takes two bytes.
    Put32(out, 16);
    Put16(out, 1);
    Put16(out, 1);
    Put32(out, kRate);
    Put32(out, kRate * 2);
    Put16(out, 2);
    Put16(out, 16);
    PutTag(out, "data");
    Put32(out, frames * 2);
    // Each sample is made as int16_t and then reinterpreted as uint16_t so that Put16 writes its
    // two's-complement bytes; the amplitude must stay within 32767 to fit.
    for (uint32_t i = 0; i < frames; ++i)
        Put16(out, static_cast<uint16_t>(
                       static_cast<int16_t>(amplitude * std::sin(2.0 * 3.14159265 * hz * i / kRate))));
    return out;
}

// A four-channel ProTracker module: one looping square-wave note in channels 1 and 2.
std::vector<uint8_t> SquareModule()
{
    // The 20-byte array is zero-filled past the title, so the header field is padded with zeros.
    const char title[20] = "engine";
    std::vector<uint8_t> mod(title, title + 20);
    // 31 sample records of 22 name bytes plus fields; only record 0 is filled in, and its length
    // of 16 two-byte words matches the 32 sample bytes appended at the end.
    for (int i = 0; i < 31; ++i)
    {
        const char name[22] = {};
        mod.insert(mod.end(), name, name + 22);
        const bool used = i == 0;
        PutBE16(mod, used ? 16 : 0);
        mod.push_back(0);
        mod.push_back(used ? 64 : 0);
        PutBE16(mod, 0);
        PutBE16(mod, used ? 16 : 1);
    }
    mod.push_back(1);
    mod.push_back(127);
    for (int i = 0; i < 128; ++i)
        mod.push_back(0);
    PutTag(mod, "M.K.");
    // One pattern of 64 rows, 4 channels and 4 bytes per cell; only row 0 of channels 0 and 1 is
    // set, at byte offsets 0 and 4.
    std::vector<uint8_t> pattern(64 * 4 * 4, 0);
    for (int channel = 0; channel < 2; ++channel)
    {
        uint8_t* c = &pattern[static_cast<size_t>(channel * 4)];
        const int period = 428;
        // The period is split big-endian across the first two bytes of the cell.
        c[0] = static_cast<uint8_t>(period >> 8);
        c[1] = static_cast<uint8_t>(period & 0xFF);
        c[2] = 0x10;
    }
    mod.insert(mod.end(), pattern.begin(), pattern.end());
    // The 32 sample bytes: 16 of one value, then 16 of the other.
    for (int i = 0; i < 32; ++i)
        mod.push_back(i < 16 ? 0x7F : 0x80);
    return mod;
}

// Reads every second value, starting at the given channel, from interleaved stereo and divides by
// the number of frames; for 4410 frames that is 4410 squares over 4410.
double Rms(const std::vector<int16_t>& stereo, int channel)
{
    double sum = 0;
    for (size_t i = static_cast<size_t>(channel); i < stereo.size(); i += 2)
        sum += double(stereo[i]) * stereo[i];
    return std::sqrt(sum / double(stereo.size() / 2));
}

class Sound3DModifier : public FileSystemFolder
{
protected:
    void SetUp() override
    {
        // The clock is fixed at 30 steps a second and rewound to frame 0, so frame numbers set by
        // the tests map to known times.
        FileSystemFolder::SetUp();
        FrameClock::SetFixedStep(true, 30.0f);
        FrameClock::SetFrameNumber(0);
        // A failed ASSERT in SetUp ends SetUp early, and the test body is not run.
        ASSERT_TRUE(m_sound.InitOffline(kRate));
        ASSERT_TRUE(m_sound.Start());
        m_device.Open(nullptr, false, 640, 480, 32);
        // The device gets the sound system only after it has started, so the modifier finds a live
        // mixer.
        m_device.SoundSystem = &m_sound;
        // The listener at the origin looking into the screen (+z).
        m_device.SetCameraPosition(0, 0, 0, 0);
        m_device.SetCameraTarget(0, 0, 1, 0);
        m_device.ApplyCamera();
        m_scene.LoadFromMemory(CSceneChunkWriter().Write(*glowray::MakeScene()), "glowray.zephomdl4");
        Put("engine.wav", ToneWav(1.0, 220, 20000));
        Put("engine.mod", SquareModule());
        Put("music.wav", ToneWav(2.0, 440, 16000));
        // 600 bytes that no loader should take as sound; StartChecks uses this file for the
        // load-error path.
        Put("noise.bin", std::vector<uint8_t>(600, 0x5A));
    }
    void TearDown() override
    {
        // The mixer is stopped and the real clock restored, so later tests do not inherit the
        // fixed step.
        m_sound.Stop();
        FrameClock::SetFixedStep(false, 30.0f);
        FileSystemFolder::TearDown();
    }

    // Each parameter is passed as text, and Loop is spelled "Yes" or "No".
    std::unique_ptr<C3DSound> Make(const std::string& file, const std::string& object, bool loop = true)
    {
        auto sound = std::make_unique<C3DSound>(&m_device, &m_scene, OperationList{});
        sound->SetParameter("File", file);
        sound->SetParameter("Object", object);
        sound->SetParameter("Loop", loop ? "Yes" : "No");
        return sound;
    }

    // Left and right RMS of 0.1 s, after the mixer's short smoothing.
    std::pair<double, double> Listen()
    {
        // The first 4096 frames are rendered and discarded; then kRate / 10 = 4410 frames (8820
        // values) are rendered and measured.
        std::vector<int16_t> pcm(4096 * 2);
        m_sound.RenderOffline(pcm.data(), 4096);
        pcm.assign(kRate / 10 * 2, 0);
        m_sound.RenderOffline(pcm.data(), kRate / 10);
        return {Rms(pcm, 0), Rms(pcm, 1)};
    }

    CSoundSystem m_sound;
    CNullDevice m_device;
    CScene m_scene;
};
} // namespace

// Both the WAV and the module path must pan the same way; the louder side has to beat the other by
// 1.5 times.
TEST_F(Sound3DModifier, SourceFollowsTheMeshFromSideToSide)
{
    for (const char* file : {"engine.wav", "engine.mod"})
    {
        auto sound = Make(file, "Engine");
        sound->Start();
        sound->SetTimeBase(0.0f);
        EXPECT_FALSE(sound->IsStarted()) << file; // silent until its first frame
        // The engine goes from x = -20 at frame 0 to x = 20 at frame 150, 10 units ahead.
        FrameClock::SetFrameNumber(0);
        // At frame 0 the engine is at x = -20 while the listener faces +z, so the source is on the
        // left.
        sound->ApplyIfLive();
        EXPECT_TRUE(sound->IsStarted());
        const auto [leftL, leftR] = Listen();
        EXPECT_GT(leftL, 1.5 * leftR) << file;
        FrameClock::SetFrameNumber(150);
        sound->ApplyIfLive();
        const auto [rightL, rightR] = Listen();
        EXPECT_GT(rightR, 1.5 * rightL) << file;
        // Stopped before the next file, so only one source sounds at a time.
        sound->Stop();
    }
}

TEST_F(Sound3DModifier, WaveIsASampleAndTheModuleIsMusic)
{
    auto sample = Make("engine.wav", "Engine");
    sample->Start();
    EXPECT_TRUE(sample->IsSampleMode());
    sample->Stop();
    auto module = Make("engine.mod", "Engine");
    module->Start();
    EXPECT_FALSE(module->IsSampleMode());
    module->Stop();
}

// A looping stream is registered as the show's music before any 3D sound starts, and each 3D
// source must leave that handle and its level untouched.
TEST_F(Sound3DModifier, MusicLevelStillFollowsTheShowsMusic)
{
    CDataFile music;
    ASSERT_TRUE(music.Open("music.wav"));
    const uint32_t stream = m_sound.StreamCreate(music.Bytes(), 0);
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(m_sound.StreamPlay(stream, true, 0));
    m_sound.MusicHandle = stream;
    for (const char* file : {"engine.wav", "engine.mod"})
    {
        auto sound = Make(file, "Engine");
        sound->Start();
        sound->SetTimeBase(0.0f);
        sound->ApplyIfLive();
        // Rendering drives the mixer, so the music level is measured after real playback.
        Listen();
        EXPECT_EQ(m_sound.MusicHandle.load(), stream) << file;
        EXPECT_GT(m_sound.GetMusicLevel(), 40.0f) << file;
        sound->Stop();
    }
    m_sound.StreamFree(stream);
}

// The handle is read while playing; after Stop the same handle must report stopped, and the output
// must be exactly zero, since the fixture plays nothing else.
TEST_F(Sound3DModifier, StopSilencesAndFrees)
{
    for (const char* file : {"engine.wav", "engine.mod"})
    {
        auto sound = Make(file, "Engine");
        sound->Start();
        sound->SetTimeBase(0.0f);
        sound->ApplyIfLive();
        const uint32_t handle = sound->GetHandle();
        EXPECT_EQ(m_sound.ChannelIsActive(handle), CSoundSystem::kActivePlaying) << file;
        sound->Stop();
        EXPECT_EQ(m_sound.ChannelIsActive(handle), CSoundSystem::kActiveStopped) << file;
        const auto [l, r] = Listen();
        EXPECT_EQ(l + r, 0.0) << file;
    }
}

TEST_F(Sound3DModifier, StartChecks)
{
    // One case each for an unopenable file, data that the sound system rejects, and an object that
    // is not in the scene.
    const struct
    {
        const char* file;
        const char* object;
        const char* message;
    } cases[] = {
        {"missing.wav", "Engine", "Cannot open file [missing.wav]"},
        {"noise.bin", "Engine", "Unknown SoundSystem error."},
        {"engine.wav", "Nope", "Cannot find meshe [Nope]"},
    };
    for (const auto& c : cases)
    {
        auto sound = Make(c.file, c.object);
        EXPECT_EQ(fixtures::FatalText([&] { sound->Start(); }), c.message) << c.file << " " << c.object;
        // Stop follows a failed Start, so it must also handle a source that never started.
        sound->Stop();
    }
}
