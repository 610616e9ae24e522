// The layers that draw scenes, on the memory device with models written by the scene's own writer:
// StarField's mesh renderers (meshes that must keep their vertices, Effect switched after Start, the
// sounds started once and given back once, heard on the side where the rocks pass), FocalMDL (what it
// gives back, the default camera of a scene without one) and TrouDuVers (the tube's bend and the grid's
// bump, models it refuses, what it gives back).
#include "FakeDevice.h"
#include "resources/FileSystemTestFolder.h"
#include "resources/ImageFixtures.h"

#include "core/Exceptions.h"
#include "core/FrameClock.h"
#include "layers/FocusLayers.h"
#include "layers/LayerFactory.h"
#include "layers/StarField.h"
#include "layers/TrouDuVers.h"
#include "scene/LayerScenes.h"
#include "scene/ModelWriter.h"
#include "scene/SampleScenes.h"
#include "sound/SoundSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace
{
using Parameters = std::vector<std::pair<std::string, std::string>>;
// Sample rate of the tone files and of the offline sound systems; the sound tests render kRate /
// 25 frames of audio per drawn frame, so each block matches one step of the 25-per-second clock.
constexpr uint32_t kRate = 44100;

// A mono 16-bit WAV of a 440 Hz tone.
std::vector<uint8_t> ToneWav(double seconds)
{
    // Truncated to whole frames: 0.5 s gives 22050 frames of 2 bytes each, so the data chunk holds
    // 44100 bytes.
    const auto frames = static_cast<uint32_t>(seconds * kRate);
    std::vector<uint8_t> bytes;
    // Appends a 32-bit value lowest byte first, the byte order the WAV header uses.
    auto put32 = [&](uint32_t v)
    {
        for (int k = 0; k < 4; ++k)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    // Appends the low 16 bits lowest byte first; the samples go through it too, their int16 bits
    // kept by the cast to uint16_t.
    auto put16 = [&](uint32_t v)
    {
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    };
    for (char c : std::string("RIFF"))
        bytes.push_back(static_cast<uint8_t>(c));
    // The RIFF size counts everything after this field: "WAVE", the 24-byte fmt chunk and the
    // 8-byte data header make 36, plus the data, so 36 + 44100 = 44136 for half a second.
    put32(36 + frames * 2);
    for (char c : std::string("WAVEfmt "))
        bytes.push_back(static_cast<uint8_t>(c));
    // The fmt chunk: 16 bytes of body, PCM format 1, one channel, the rate, a byte rate of kRate *
    // 2 and a block of 2 bytes, since each mono frame is one 16-bit sample.
    put32(16);
    put16(1);
    put16(1);
    put32(kRate);
    put32(kRate * 2);
    put16(2);
    put16(16);
    for (char c : std::string("data"))
        bytes.push_back(static_cast<uint8_t>(c));
    put32(frames * 2);
    // An amplitude of 20000 keeps every sample inside the int16 range.
    for (uint32_t i = 0; i < frames; ++i)
        put16(static_cast<uint16_t>(
            static_cast<int16_t>(20000 * std::sin(2 * std::numbers::pi * 440 * i / kRate))));
    return bytes;
}

// Serialises the scene with the scene writer, so the layers read files in the format they load.
std::vector<uint8_t> ModelBytes(CScene& scene)
{
    return CSceneChunkWriter().Write(scene);
}

// The scenes of the show's generator with PNG maps, and a few broken variants.
class SceneLayers : public FileSystemFolder
{
protected:
    // Saves the clock's step mode and rate for TearDown, then fixes 25 steps a second so frame n
    // is n / 25 s; srand(77) makes the layers' random placement the same on every run.
    void SetUp() override
    {
        FileSystemFolder::SetUp();
        FrameClock::Init();
        m_wasFixed = FrameClock::IsFixedStep();
        m_rate = FrameClock::GetStepsPerSecond();
        FrameClock::SetFixedStep(true, 25.0f);
        FrameClock::SetFrameNumber(0);
        std::srand(77);
        Put("rock.jpg", fixtures::SolidJpeg(16, 16, 0x806050));
        Put("glowtex.jpg", fixtures::SolidJpeg(16, 16, 0xF0F0F0));
        Put("tunnelwall.jpg", fixtures::SolidJpeg(16, 16, 0x2040A0));
        Put("layer.jpg", fixtures::SolidJpeg(16, 16, 0xA04020));
        Put("chromic.jpg", fixtures::SolidJpeg(16, 16, 0xFFFFFF));
        Put("whoosh.wav", ToneWav(0.5));
        // Each model is built in memory and written under the name the tests pass as MDLFile.
        Put("asteroids.zephomdl4", ModelBytes(*LayerScenes::MakeAsteroids(60)));
        Put("glow.zephomdl4", ModelBytes(*LayerScenes::MakeGlowScene()));
        // The glow scene built without its camera, for the test of FocalMDL's default view.
        Put("glownocam.zephomdl4", ModelBytes(*LayerScenes::MakeGlowScene(false)));
        Put("tunnel.zephomdl4", ModelBytes(*LayerScenes::MakeTunnel()));
        // The tunnel built with an empty string: the model whose tube the refusal test expects to
        // have no textured material.
        Put("tunnelbare.zephomdl4", ModelBytes(*LayerScenes::MakeTunnel("")));
        // A plain textured cube, a model without the meshes that StarField and TrouDuVers look
        // for.
        auto cube = std::make_unique<CScene>();
        SampleScenes::AddTexturedCube(*cube);
        Put("cube.png", fixtures::SolidPng(8, 8, 0x808080));
        Put("cube.zephomdl4", ModelBytes(*cube));
    }
    // Stops the layer before dropping it, so what Stop gives back returns to the device while the
    // device still exists, then restores the clock saved in SetUp.
    void TearDown() override
    {
        if (layer) layer->Stop();
        layer.reset();
        FrameClock::SetFixedStep(m_wasFixed, m_rate);
        FileSystemFolder::TearDown();
    }

    // Creates the layer of `type` through the factory, replacing the fixture's current one, and
    // applies the parameters in their order. With `start` it starts the layer with frame 0 as its
    // time base; start = false leaves it unstarted. T must be the class the factory makes for
    // `type`, since the cast is not checked.
    template <class T> T& Make(const std::string& type, const Parameters& parameters, bool start = true)
    {
        auto created = CLayerFactory::Instance().CreateLayer(&device, {}, type);
        layer = std::move(created);
        for (const auto& [name, text] : parameters)
            layer->SetParameter(name, text);
        if (start)
        {
            layer->Start();
            layer->SetTimeBase(0.0f);
        }
        return static_cast<T&>(*layer);
    }
    // Clears the recorded calls and draws first, so the checks that follow see only this frame.
    void DrawAt(int frame)
    {
        FrameClock::SetFrameNumber(static_cast<uint32_t>(frame));
        device.calls.clear();
        device.draws.clear();
        layer->RenderIfLive();
    }
    // Makes and starts a layer and returns the text fixtures::FatalText gathers from that, then
    // drops the layer so TearDown finds none to stop.
    std::string StartError(const std::string& type, const Parameters& parameters)
    {
        std::string text = fixtures::FatalText([&] { Make<CLayer>(type, parameters); });
        layer.reset();
        return text;
    }

    // Declared before `layer`, so the device is destroyed after it.
    CFakeDevice device;
    std::unique_ptr<CLayer> layer;

private:
    // The clock settings found in SetUp, put back in TearDown.
    bool m_wasFixed = false;
    float m_rate = 0;
};

// The StarField set-up of the mesh tests: renderer 2, six rocks over a depth of 20, the whoosh
// sound and three meshes of the asteroid model, each named with its .UserModif flag.
const Parameters kAsteroids = {{"Effect", "2"},
                               {"Count", "6"},
                               {"Length", "20"},
                               {"MDLFile", "asteroids.zephomdl4"},
                               {"File", "whoosh.wav"},
                               {"Object", "Rock01.UserModif"},
                               {"Object2", "Rock02.UserModif"},
                               {"Object3", "Rock03.UserModif"},
                               {"StableTime", "100"}};

// Returns a copy of p with `name` set to `text`: an existing entry changes in place and keeps its
// order, while a new name goes at the end. With(kAsteroids, "Effect", "3") changes the first
// entry; With(kAsteroids, "Loop", "Yes") adds a tenth.
Parameters With(Parameters p, const std::string& name, const std::string& text)
{
    for (auto& [n, t] : p)
        if (n == name)
        {
            t = text;
            return p;
        }
    p.emplace_back(name, text);
    return p;
}
} // namespace

// Each case breaks one thing and looks for the expected message as a substring of the fatal text;
// the last case sets Effect 3 together with an unknown Object3 mesh.
TEST_F(SceneLayers, StarFieldMeshRenderersRefuseWhatTheyCannotDraw)
{
    const struct
    {
        Parameters parameters;
        const char* message;
    } cases[] = {
        {With(kAsteroids, "Object2", "Rock09.UserModif"), "Cannot find meshe [Rock09.UserModif]"},
        {With(With(kAsteroids, "MDLFile", "cube.zephomdl4"), "Object", "Cube01"),
         "Cannot use mesh [Cube01], must have the flag .UserModif"},
        {With(kAsteroids, "File", "nothing.wav"), "Cannot open file [nothing.wav]"},
        {With(With(kAsteroids, "Effect", "3"), "Object3", "Rock00"), "Cannot find meshe [Rock00]"},
    };
    for (const auto& c : cases)
    {
        const std::string text = StartError("StarField", c.parameters);
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
    }
}

TEST_F(SceneLayers, StarFieldMeshesTumbleInFrontOfTheCamera)
{
    auto& s = Make<CStarField>("StarField", kAsteroids);
    ASSERT_NE(s.Scene(), nullptr);
    // Every mesh the layer keeps carries the UserModif flag.
    for (CMesh* mesh : s.Meshes())
    {
        ASSERT_NE(mesh, nullptr);
        EXPECT_TRUE(mesh->Flags & MeshFlag::UserModif);
    }
    // Renderer 2 starts every object on a ring at -Length.
    for (const StarObject& o : s.Objects())
    {
        EXPECT_FLOAT_EQ(o.z, -20.0f);
        EXPECT_NEAR(std::hypot(o.x, o.y), 1.0f, 1e-5);
    }
    // Frame 25 is one second at 25 steps a second.
    DrawAt(25);
    EXPECT_TRUE(device.Has("SetCameraPosition 0 0 0"));
    EXPECT_TRUE(device.Has("SetCameraTarget 0 0 -2"));
    EXPECT_TRUE(device.Has("SetDepthTest 1"));
    // One mesh drawn per object, each through its own world matrix; the vertices stay untouched.
    const auto drawn = std::count(device.calls.begin(), device.calls.end(), std::string("DrawTriangles"));
    // Six objects come from Count 6; the count compares whole call strings, so each object's mesh
    // draw is one "DrawTriangles" entry.
    EXPECT_EQ(drawn, 6);
    for (CMesh* mesh : s.Meshes())
        EXPECT_EQ(mesh->Vertices.size(), mesh->WorkingCopy.size());
}

// ObjectMatrix gets a scale of 0.3 and 0.8, with 2.0 as its other argument; the expected angles
// work out to a = 3.6, b = 2.72 and g = 2.88.
TEST_F(SceneLayers, StarFieldWorldMatrixMatchesTheProcessorTransform)
{
    StarObject o;
    o.x = 1.5f;
    o.y = -2;
    o.z = -7;
    const Matrix m = CStarField::ObjectMatrix(o, 0.3f, 2.0f, 0.8f);
    // The rotation R q of the column vector, scaled and moved, written out.
    const float a = 2 * 0.8f + 2, b = 0.9f * 0.8f + 2, g = 1.1f * 0.8f + 2;
    const float r[3][3] = {
        {std::cos(a) * std::cos(g) + std::sin(a) * std::sin(b) * std::sin(g), std::cos(b) * std::sin(g),
         std::sin(a) * std::cos(g) - std::cos(a) * std::sin(b) * std::sin(g)},
        {std::sin(a) * std::sin(b) * std::cos(g) - std::cos(a) * std::sin(g), std::cos(b) * std::cos(g),
         -std::cos(a) * std::sin(b) * std::cos(g) - std::sin(a) * std::sin(g)},
        {-std::sin(a) * std::cos(b), std::sin(b), std::cos(a) * std::cos(b)}};
    const float q[3] = {0.4f, -1.1f, 2.5f};
    for (int i = 0; i < 3; ++i)
    {
        // Scale times row i of R q, plus the object's position; (&o.x)[i] reads x, y and z in
        // turn.
        const float expected = 0.3f * (r[i][0] * q[0] + r[i][1] * q[1] + r[i][2] * q[2]) + (&o.x)[i];
        // The matrix applies to q as a row vector: entries i, 4 + i and 8 + i weigh its
        // components, and 12 + i is the translation.
        const float viaMatrix = q[0] * m[static_cast<size_t>(i)] + q[1] * m[static_cast<size_t>(4 + i)] +
                                q[2] * m[static_cast<size_t>(8 + i)] + m[static_cast<size_t>(12 + i)];
        EXPECT_NEAR(viaMatrix, expected, 1e-5) << i;
    }
}

TEST_F(SceneLayers, StarFieldEffectSwitchedAfterStartLoadsItsScene)
{
    // Effect 0 loads no scene at Start.
    auto& s = Make<CStarField>("StarField", With(kAsteroids, "Effect", "0"));
    EXPECT_EQ(s.Scene(), nullptr);
    DrawAt(5);
    // On a started layer SetParameter loads the scene at once, before any frame is drawn.
    s.SetParameter("Effect", "3");
    ASSERT_NE(s.Scene(), nullptr);
    EXPECT_EQ(s.Parameters().Renderer, 3);
    DrawAt(10);
    EXPECT_TRUE(device.Has("SetCameraTarget 0 0 -2"));
}

TEST_F(SceneLayers, StarFieldSoundsStartOnceAndAreGivenBackOnce)
{
    // An offline sound system at the tone's rate, handed to the device so the layer plays through
    // it; it lives only in this test.
    CSoundSystem sound;
    ASSERT_TRUE(sound.InitOffline(kRate));
    ASSERT_TRUE(sound.Start());
    device.SoundSystem = &sound;
    auto& s = Make<CStarField>("StarField", With(kAsteroids, "Loop", "Yes"));
    // The whoosh file, loaded as a sample at Start.
    ASSERT_NE(s.Sample(), 0u);
    EXPECT_TRUE(s.Channels().empty()); // the sounds start with the first drawn frame
    DrawAt(1);
    // One channel per object after the first frame.
    ASSERT_EQ(s.Channels().size(), 6u);
    DrawAt(2);
    // The second frame starts no new channels.
    EXPECT_EQ(s.Channels().size(), 6u);
    // Copied because the checks after Stop still need the handles.
    const std::vector<uint32_t> channels = s.Channels();
    const uint32_t sample = s.Sample();
    for (uint32_t channel : channels)
        EXPECT_EQ(sound.ChannelIsActive(channel), CSoundSystem::kActivePlaying);
    layer->Stop();
    for (uint32_t channel : channels)
        EXPECT_EQ(sound.ChannelIsActive(channel), CSoundSystem::kActiveStopped);
    // Freed once: a second free finds no sample.
    EXPECT_FALSE(sound.SampleFree(sample));
    // The layer is dropped before the local sound system goes out of scope, so TearDown has no
    // layer to stop.
    layer.reset();
    device.SoundSystem = nullptr;
}

TEST_F(SceneLayers, StarFieldIsHeardOnTheSideWhereTheRocksPass)
{
    // Each seed gives the single rock its own starting place.
    for (unsigned seed : {3u, 8u, 21u, 40u})
    {
        CSoundSystem sound;
        ASSERT_TRUE(sound.InitOffline(kRate));
        ASSERT_TRUE(sound.Start());
        device.SoundSystem = &sound;
        // Seeded before Make, so the placement drawn at Start follows the seed.
        std::srand(seed);
        // One rock with a looping sound, and PlaneScale 60,0,1 to spread its start along x.
        auto& s = Make<CStarField>(
            "StarField", With(With(With(kAsteroids, "Count", "1"), "Loop", "Yes"), "PlaneScale", "60,0,1"));
        const float x = s.Objects()[0].x;
        double left = 0, right = 0;
        // One frame of audio: kRate / 25 = 1764 stereo frames with left and right interleaved,
        // 3528 samples.
        std::vector<int16_t> pcm(2 * kRate / 25);
        // 40 frames, 1.6 s of time.
        for (int frame = 0; frame < 40; ++frame)
        {
            DrawAt(frame);
            // Renders exactly the audio of the frame just drawn.
            ASSERT_TRUE(sound.RenderOffline(pcm.data(), kRate / 25));
            // Even samples are left and odd ones right; the squares add up each side's energy.
            for (size_t i = 0; i < pcm.size(); i += 2)
            {
                left += double(pcm[i]) * pcm[i];
                right += double(pcm[i + 1]) * pcm[i + 1];
            }
        }
        ASSERT_GT(left + right, 0.0) << seed;
        // The camera looks along -z: a rock at +x passes on the listener's left, and on the left of the
        // screen.
        if (x > 5)
        {
            // Only rocks more than 5 units off centre are checked, and their side must carry at
            // least half as much energy again as the other.
            EXPECT_GT(left, 1.5 * right) << seed << " x " << x;
        }
        else if (x < -5)
        {
            EXPECT_GT(right, 1.5 * left) << seed << " x " << x;
        }
        // Cleared inside the loop, since each pass has its own sound system.
        layer->Stop();
        layer.reset();
        device.SoundSystem = nullptr;
    }
}

TEST_F(SceneLayers, FocalMDLGivesBackItsTargetTintAndScene)
{
    // Textures alive before the layer, to compare after Stop.
    const int before = device.texturesAlive;
    auto& f = Make<CFocalMDL>("FocalMDL", {{"MDLFile", "glow.zephomdl4"}, {"StableTime", "10"}});
    ASSERT_NE(f.Scene(), nullptr);
    ASSERT_NE(f.RenderTarget(), nullptr);
    ASSERT_NE(f.Tint(), nullptr);
    // Frame 10 is 0.4 s.
    DrawAt(10);
    // The glow model's own camera.
    EXPECT_TRUE(device.Has("SetCameraPosition 0 0 6.5"));
    EXPECT_TRUE(device.Has("Draw 4 4"));
    // The overlay's corners carry Fade in their alpha.
    ASSERT_FALSE(device.draws.empty());
    // The top byte of the first vertex colour of the last draw is its alpha, 255 here.
    EXPECT_EQ(device.draws.back().vertices[0].color >> 24, 255u);
    layer->Stop();
    // Stop gives back every texture the layer made.
    EXPECT_EQ(device.texturesAlive, before);
    layer.reset();
}

TEST_F(SceneLayers, FocalMDLLooksAtASceneWithoutCameraFromInFront)
{
    device.SetCameraPosition(40, 40, 40, 0); // what a layer below left
    Make<CFocalMDL>("FocalMDL", {{"MDLFile", "glownocam.zephomdl4"}, {"StableTime", "10"}});
    DrawAt(10);
    // Not the camera found on the device, but one in front of the ring (the ring spans +-7 units).
    const auto at = std::find_if(device.calls.begin(), device.calls.end(),
                                 [](const std::string& c) { return c.rfind("SetCameraPosition ", 0) == 0; });
    ASSERT_NE(at, device.calls.end());
    float x = 0, y = 0, z = 0;
    // All three coordinates must parse.
    ASSERT_EQ(std::sscanf(at->c_str(), "SetCameraPosition %f %f %f", &x, &y, &z), 3);
    EXPECT_NEAR(x, 0.0f, 0.5f);
    // Within half a unit of the axis, and more than 10 units down -z, beyond the ring's 7.
    EXPECT_LT(z, -10.0f);
    // And the layers above get the camera back.
    EXPECT_EQ(device.GetCameraPosition()[0], 40.0f);
}

TEST_F(SceneLayers, TrouDuVersBendsTheTubeAndBulgesTheGrid)
{
    // At Fade 0 the tube only widens with z and is squeezed vertically; the texture does not scroll.
    Vertex v{2, 1, 10, 0, 0, 0, 0, 0.5f, 0.25f, 0, 0};
    // At z 10 the widening factor is 1.2: x 2 becomes 2.4 and y 1 becomes 0.9 * 1.2 = 1.08,
    // whatever the time of 1.3.
    CTrouDuVers::Bend(v, 1.3f, 0.0f);
    EXPECT_FLOAT_EQ(v.x, 2 * 1.2f);
    EXPECT_FLOAT_EQ(v.y, 0.9f * 1.2f);
    EXPECT_FLOAT_EQ(v.v0, 0.25f);
    // With Fade the texture scrolls by frac(1.6 t F) and the tube snakes by k along (sin, cos)(g + t).
    const float t = 0.7f, f = 0.5f, g = 1.0f;
    Vertex w{2, 1, 10, 0, 0, 0, 0, 0.5f, 0.25f, 0, 0};
    CTrouDuVers::Bend(w, t, f);
    const float k = f * std::cos(g + 2 * t) * std::sin(g + 3 * t) * g * g * 0.6f;
    EXPECT_NEAR(w.v0, 0.25f - std::fmod(t * f * 1.6f, 1.0f), 1e-6);
    EXPECT_NEAR(w.x, 2 * 1.2f + std::sin(g + t) * k, 1e-5);
    EXPECT_NEAR(w.y, 0.9f * 1.2f + std::cos(g + t) * k, 1e-5);

    // Each row gives a grid position j out of l, the time, Fade and the expected bump: 25 sin 3 is
    // about 3.53, and the last row comes to 12.5 * 0.5 * sin 1.5, about 6.23.
    const struct
    {
        int j, l;
        float t, fade, bump;
    } grid[] = {
        {20, 20, 0.3f, 0.0f, 25 * std::sin(3.0f)}, // the largest bump at Fade 0
        {20, 20, 0.3f, 1.0f, 0.0f},                // stable: flat
        {0, 20, 0.3f, 0.0f, 0.0f},                 // the rim never moves
        {10, 20, 0.15f, 0.5f,
         std::sin(std::numbers::pi_v<float> / 4) * std::sin(0.75f * std::numbers::pi_v<float>) *
             std::sin(1.5f) * 0.5f * 25},
    };
    for (const auto& c : grid)
        EXPECT_NEAR(CTrouDuVers::GridBump(c.j, c.l, c.t, c.fade), c.bump, 1e-4) << c.j << " " << c.fade;
}

TEST_F(SceneLayers, TrouDuVersRefusesModelsWithoutItsTubeOrTexture)
{
    const struct
    {
        const char* model;
        const char* message;
    } cases[] = {
        {"cube.zephomdl4", "TrouDuVers : model [cube.zephomdl4] has no mesh [Cylinder01.UserModif]."},
        {"tunnelbare.zephomdl4", "TrouDuVers : mesh [Cylinder01.UserModif] of model [tunnelbare.zephomdl4] "
                                 "has no material with a texture."},
    };
    for (const auto& c : cases)
    {
        // A valid Texture is given, so only the model can be at fault.
        const std::string text = StartError("TrouDuVers", {{"MDLFile", c.model}, {"Texture", "layer.jpg"}});
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
    }
}

TEST_F(SceneLayers, TrouDuVersFrameAndRelease)
{
    // Counts taken before the layer exists, compared after Stop.
    const int textures = device.texturesAlive, buffers = device.buffersAlive;
    auto& tunnel = Make<CTrouDuVers>("TrouDuVers", {{"MDLFile", "tunnel.zephomdl4"},
                                                    {"Texture", "layer.jpg"},
                                                    {"RisingTime", "1"},
                                                    {"StableTime", "10"}});
    ASSERT_NE(tunnel.Tube(), nullptr);
    ASSERT_NE(tunnel.Grid(), nullptr);
    // A copy of the tube as loaded, taken before any frame.
    const std::vector<Vertex> untouched = tunnel.Tube()->Vertices;
    // A camera left by a layer below, expected back after the frame.
    device.SetCameraPosition(3, 4, 5, 0);
    // Frame 12 is 0.48 s, inside RisingTime 1.
    DrawAt(12);
    // The tube starts from its untouched vertices every frame.
    ASSERT_EQ(tunnel.Tube()->Vertices.size(), untouched.size());
    // Vertex 7 still has its loaded x after a bent frame.
    EXPECT_EQ(tunnel.Tube()->Vertices[7].x, untouched[7].x);
    // Fog is on during the frame and off after it, and the camera's y is back to 4.
    EXPECT_TRUE(device.Has("SetFog 1"));
    EXPECT_TRUE(device.Has("Draw 5 6"));
    EXPECT_EQ(device.GetCameraPosition()[1], 4.0f);
    EXPECT_FALSE(device.IsFogOn());
    layer->Stop();
    // Stop gives back every texture and buffer the layer made.
    EXPECT_EQ(device.texturesAlive, textures);
    EXPECT_EQ(device.buffersAlive, buffers);
    layer.reset();
}
