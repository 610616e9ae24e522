// The OpenGL device's contracts besides pictures: opening, enumeration, modules, log lines, matrix
// uploads, state blocks, primitive counts, vertex buffers, surfaces and allocation-free drawing.
#include "render/GLFixture.h"

#include "core/Exceptions.h"
#include "core/Log.h"
#include "render/gl/GLTexture.h"
#include "render/gl/RenderInfo.h"
#include "render/gl/RenderModules.h"

#include "platform/Affinity.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <new>

namespace
{
std::atomic<long> g_allocations{0};

struct LogCapture
{
    std::vector<std::string> lines;
    LogCapture()
    {
        SetLogSink([](void* self, const std::string& text)
                   { static_cast<LogCapture*>(self)->lines.push_back(text); },
                   this);
    }
    ~LogCapture() { SetLogSink(nullptr, nullptr); }
    bool Has(const std::string& line) const
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

int CountColored(const RgbImage& frame, int channel)
{
    int count = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            count += frame.At(x, y)[channel] > 128;
    return count;
}
} // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Counts every allocation of this test program, to prove that drawing from caller memory allocates nothing.
void* operator new(std::size_t size)
{
    ++g_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
#pragma GCC diagnostic pop

TEST(GLDeviceSetup, HeadlessEnumerationOffersTheOffscreenDriver)
{
    CGLDevice device(true);
    ASSERT_EQ(device.GetDriverCount(), 1);
    CRenderDriver* driver = device.GetDriver(0);
    EXPECT_EQ(driver->name, "Offscreen");
    ASSERT_EQ(driver->types.size(), 1u);
    const CRenderDeviceType& type = driver->types[0];
    const GLDriverInfo& gl = ProbeGLDriver();
    EXPECT_EQ(type.name, gl.software ? "REF" : "HAL");
    EXPECT_EQ(type.index, gl.software ? 2 : 1);
    auto has = [&](int w, int h, int bits)
    {
        return std::count_if(type.modes.begin(), type.modes.end(),
                             [&](const CVideoMode& m)
                             { return m.width == w && m.height == h && m.bits == bits; }) == 1;
    };
    for (int bits : {16, 32})
    {
        EXPECT_TRUE(has(320, 240, bits));
        EXPECT_TRUE(has(640, 480, bits));
        EXPECT_TRUE(has(1024, 768, bits));
        EXPECT_TRUE(has(1600, 1200, bits));
        EXPECT_TRUE(has(1280, 720, bits));
        EXPECT_TRUE(has(1920, 1080, bits));
    }
    EXPECT_EQ(device.GetDescription(), "OpenGL Module for ZephoNG Library");
}

TEST(GLDeviceSetup, ModuleListGivesTheInternalDevice)
{
    LogCapture log;
    CRenderModule modules;
    EXPECT_EQ(modules.GetModuleCount(), 0);
    modules.AddInternalModule(".\\drv");
    ASSERT_EQ(modules.GetModuleCount(), 1);
    EXPECT_EQ(modules.GetModule(0).description, "OpenGL Module for ZephoNG Library");
    EXPECT_THROW(modules.GetModule(1), CUserException);
    std::unique_ptr<CRenderDevice> device = modules.CreateDevice(0, true);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->GetDescription(), modules.GetModule(0).description);
    EXPECT_TRUE(log.Has("Found Module [Internal module](OpenGL Module for ZephoNG Library)"));
    EXPECT_THROW(modules.CreateDevice(3, true), CUserException);
}

TEST(GLDeviceSetup, OpenNeedsTheSelections)
{
    struct Case
    {
        bool driver, type, mode;
        const char* message;
    } cases[] = {{false, true, true, "No driver selected."},
                 {true, false, true, "No device selected."},
                 {true, true, false, "No video mode selected."}};
    for (const Case& c : cases)
    {
        CGLDevice device(true);
        CRenderDriver* driver = device.GetDriver(0);
        if (c.driver) device.SelectDriver(driver);
        if (c.type) device.SelectDevice(&driver->types[0]);
        if (c.mode) device.SelectVideoMode(&driver->types[0].modes[0]);
        try
        {
            device.Open(nullptr, false, 0, 0, 0);
            ADD_FAILURE() << "Open succeeded without " << c.message;
        }
        catch (const CUserException& e)
        {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(device.IsReady(), 0);
    }
}

TEST(GLDeviceSetup, OpenSetsCapabilitiesAndLogs)
{
    LogCapture log;
    CGLDevice device(true);
    CRenderDriver* driver = device.GetDriver(0);
    device.SelectDriver(driver);
    device.SelectDevice(&driver->types[0]);
    device.SelectVideoMode(&driver->types[0].modes[0]); // 320 x 240 x 32
    device.TextureCompression = true;
    ASSERT_TRUE(device.Open(nullptr, false, 0, 0, 0));
    EXPECT_EQ(device.IsReady(), 1);
    EXPECT_FLOAT_EQ(device.GetAspect(), 0.75f);
    EXPECT_EQ(device.DisplayBits, 32);
    EXPECT_EQ(device.RedMask, 0xFF0000u);
    EXPECT_EQ(device.GreenMask, 0xFF00u);
    EXPECT_EQ(device.BlueMask, 0xFFu);
    EXPECT_GE(device.MaxTextureSize, 1024);
    EXPECT_TRUE(device.CubeMapSupport);
    EXPECT_FALSE(device.SquareTexturesOnly);
    EXPECT_EQ(device.Hardware, driver->types[0].index != 2);
    const std::vector<std::string> expected = {device.Hardware ? "Using Hardware acceleration."
                                                               : "Using Software acceleration.",
                                               "Using Fog Table.",
                                               "Can use non-square textures.",
                                               "Using Cubic Mapping.",
                                               "Using Texture compression.",
                                               "Vertex primitive size : 44 Bytes."};
    EXPECT_EQ(log.lines, expected);
}

TEST(GLDeviceSetup, OpenWithASizeMakesItsOwnMode)
{
    auto device = OpenHeadlessDevice(200, 100, 16);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->GetSelectedVideoMode()->width, 200);
    EXPECT_EQ(device->GetSelectedVideoMode()->bits, 16);
    EXPECT_FLOAT_EQ(device->GetAspect(), 0.5f);
    EXPECT_EQ(device->DisplayBits, 16);
}

TEST_F(GLFixture, FirstClearsAreRedAndDepthOnlyClearKeepsColour)
{
    device = OpenHeadlessDevice(8, 8);
    ASSERT_TRUE(device);
    device->SetClearColorBuffer(true);
    device->Clear(0);
    EXPECT_RGB_NEAR(Frame(), 3, 3, 255, 0, 0, 0);
    device->SetClearColor(0, 0, 1, 0);
    device->Clear(1); // depth only, even with the colour flag on
    EXPECT_RGB_NEAR(Frame(), 3, 3, 255, 0, 0, 0);
    device->Clear(2); // inside a scene
    EXPECT_RGB_NEAR(Frame(), 3, 3, 0, 0, 255, 0);
    device->SetClearColorBuffer(false);
    device->SetClearColor(0, 1, 0, 0);
    device->Clear(0);
    EXPECT_RGB_NEAR(Frame(), 3, 3, 0, 0, 255, 0);
}

TEST_F(GLFixture, SameMatrixTwiceMakesOneUpload)
{
    OpenDevice(8, 8);
    DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f, 0xFFFFFFFF);
    const int before = device->MatrixUploadCount();
    Matrix world = IdentityMatrix();
    world[12] = 0.25f;
    device->SetWorldMatrix(world.data());
    device->SetWorldMatrix(world.data());
    DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f, 0xFFFFFFFF);
    EXPECT_EQ(device->MatrixUploadCount(), before + 1);
    // Push, orthographic (unchanged) and pop: nothing reaches GL.
    device->PushMatrices();
    device->SetWorldMatrix(world.data());
    device->PopMatrices();
    DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f, 0xFFFFFFFF);
    EXPECT_EQ(device->MatrixUploadCount(), before + 1);
}

TEST_F(GLFixture, StateBlocksRecordWithoutApplyingAndReplay)
{
    OpenDevice(16, 8);
    DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f, 0xFF404040);
    device->BeginStateBlock();
    device->SetAlphaBlend(true);
    device->SetSrcBlend(Blend::One);
    device->SetDestBlend(Blend::One);
    int shared = 0, again = 0;
    device->EndStateBlock(&shared, 0x101);
    device->BeginStateBlock();
    device->SetCullMode(Cull::Clockwise);
    device->EndStateBlock(&again, 0x101); // same key: the first block is shared, this recording dropped
    EXPECT_EQ(again, shared);
    DrawQuad(-0.5f, 0.5f, 0.0f, -0.5f, 0xFF404040); // not blended: the recording changed nothing
    device->ApplyStateBlock(shared);
    DrawQuad(0.0f, 0.5f, 0.5f, -0.5f, 0xFF404040); // blended additively by the replayed block
    const RgbImage frame = Frame();
    EXPECT_RGB_NEAR(frame, 3, 3, 0x40, 0x40, 0x40, 0);
    EXPECT_RGB_NEAR(frame, 12, 3, 0x80, 0x80, 0x80, 0);
    device->DeleteStateBlock(shared);
    device->DeleteStateBlock(shared);
}

TEST_F(GLFixture, PrimitiveTypesAndIndexedFans)
{
    OpenDevice(32, 32);
    // A fan of 4 vertices makes 2 triangles: the full square.
    const Vertex fan[4] = {{-0.5f, 0.5f, 0, 0, 0, 0, 0xFFFF0000, 0, 0, 0, 0},
                           {0.5f, 0.5f, 0, 0, 0, 0, 0xFFFF0000, 0, 0, 0, 0},
                           {0.5f, -0.5f, 0, 0, 0, 0, 0xFFFF0000, 0, 0, 0, 0},
                           {-0.5f, -0.5f, 0, 0, 0, 0, 0xFFFF0000, 0, 0, 0, 0}};
    device->Draw(Prim::TriangleFan, fan, 4);
    EXPECT_EQ(CountColored(Frame(), 0), 32 * 32);
    // Indexed fans draw nothing.
    device->Clear(0);
    const uint16_t indices[4] = {0, 1, 2, 3};
    device->DrawIndexed(Prim::TriangleFan, fan, 4, indices, 4);
    EXPECT_EQ(CountColored(Frame(), 0), 0);
    // A line strip of 4 vertices draws 3 lines: top, right and bottom edges, not the left one.
    const float e = 0.5f - 0.5f / 32.0f; // pixel centres of the outer rows and columns
    const Vertex strip[4] = {{-e, e, 0, 0, 0, 0, 0xFF00FF00, 0, 0, 0, 0},
                             {e, e, 0, 0, 0, 0, 0xFF00FF00, 0, 0, 0, 0},
                             {e, -e, 0, 0, 0, 0, 0xFF00FF00, 0, 0, 0, 0},
                             {-e, -e, 0, 0, 0, 0, 0xFF00FF00, 0, 0, 0, 0}};
    device->Draw(Prim::LineStrip, strip, 4);
    const RgbImage lines = Frame();
    EXPECT_EQ(Rgb(lines, 16, 0)[1], 255);
    EXPECT_EQ(Rgb(lines, 31, 16)[1], 255);
    EXPECT_EQ(Rgb(lines, 16, 31)[1], 255);
    EXPECT_EQ(Rgb(lines, 0, 16)[1], 0);
    // An index past the vertex list is refused instead of read.
    device->Clear(0);
    const uint16_t bad[3] = {0, 1, 9};
    device->DrawIndexed(Prim::TriangleList, fan, 4, bad, 3);
    EXPECT_EQ(CountColored(Frame(), 0), 0);
}

TEST_F(GLFixture, DrawFromCallerMemoryDoesNotAllocate)
{
    OpenDevice(16, 16);
    Vertex quad[4];
    MakeQuad(quad, -0.5f, 0.5f, 0.5f, -0.5f, 0xFF808080);
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    Matrix world = IdentityMatrix();
    device->Draw(Prim::TriangleStrip, quad, 4); // first draw may set things up
    const long before = g_allocations.load();
    for (int i = 0; i < 100; ++i)
    {
        world[12] = float(i) * 0.001f;
        device->SetWorldMatrix(world.data());
        device->SetTextureFactor(uint32_t(i));
        const Material material = {{1, 1, 1}, {0.1f, 0.1f, 0.1f}, {float(i) / 100, 0, 0}, {0, 0, 0}};
        device->SetMaterial(&material);
        device->Draw(Prim::TriangleStrip, quad, 4);
        device->DrawIndexed(Prim::TriangleList, quad, 4, indices, 6);
    }
    EXPECT_EQ(g_allocations.load(), before);
}

TEST_F(GLFixture, VertexBufferKeepsContentsAndDraws)
{
    OpenDevice(16, 16);
    CVertexBuffer* buffer = device->CreateVertexBuffer();
    buffer->Create(true, 4, 6);
    EXPECT_EQ(buffer->GetIndexCount(), 6);
    Vertex* v = buffer->LockVertices();
    MakeQuad(v, -0.5f, 0.5f, 0.5f, -0.5f, 0xFF0000FF);
    buffer->UnlockVertices();
    uint16_t* idx = buffer->LockIndices();
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    std::copy(indices, indices + 6, idx);
    buffer->UnlockIndices();
    buffer->DrawTriangles();
    EXPECT_EQ(CountColored(Frame(), 2), 256);
    // A lock keeps the previous contents: change only the colours.
    v = buffer->LockVertices();
    EXPECT_FLOAT_EQ(v[1].x, 0.5f);
    for (int i = 0; i < 4; ++i)
        v[i].color = 0xFF00FF00;
    buffer->UnlockVertices();
    buffer->DrawIndexed(Prim::TriangleList, 4, 3); // first triangle only
    const RgbImage frame = Frame();
    // Half the square; the pixels on the diagonal go to one side or the other by GL's tie rule.
    EXPECT_GE(CountColored(frame, 1), 16 * 15 / 2);
    EXPECT_LE(CountColored(frame, 1), 16 * 17 / 2);
    EXPECT_EQ(CountColored(frame, 1) + CountColored(frame, 2), 256);
    device->DeleteVertexBuffer(buffer);
    device->DeleteVertexBuffer(nullptr);

    CVertexBuffer* empty = device->CreateVertexBuffer();
    empty->Create(false, 3, 0);
    EXPECT_EQ(empty->GetIndexCount(), 1);
    device->DeleteVertexBuffer(empty);
}

// Draws from caller memory are copied into streaming rings that start again when full; thousands of
// draws wrap them, and every draw must still show its own vertices, including those drawn before a wrap.
TEST_F(GLFixture, CallerDrawsStayIntactAcrossManyDraws)
{
    OpenDevice(16, 16);
    Vertex left[4], right[4], hidden[4];
    MakeQuad(left, -0.5f, 0.5f, 0.0f, -0.5f, 0xFFFF0000);
    MakeQuad(right, 0.0f, 0.5f, 0.5f, -0.5f, 0xFF0000FF);
    MakeQuad(hidden, 0.0f, 0.5f, 0.5f, -0.5f, 0xFF00FF00);
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    device->Draw(Prim::TriangleStrip, left, 4);
    for (int i = 0; i < 40000; ++i)
    {
        if (i % 2)
            device->Draw(Prim::TriangleStrip, hidden, 4);
        else
            device->DrawIndexed(Prim::TriangleList, hidden, 4, indices, 6);
    }
    device->DrawIndexed(Prim::TriangleList, right, 4, indices, 6);
    const RgbImage frame = Frame();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(Rgb(frame, x, y),
                      (x < 8 ? std::array<int, 3>{255, 0, 0} : std::array<int, 3>{0, 0, 255}))
                << x << "," << y;
}

// Indexed draws that use only part of a vertex list: at its start, in its middle, at the highest vertex
// 16-bit indices reach; only the vertices the indices reach are copied.
TEST_F(GLFixture, IndexedDrawsOfPartOfAVertexList)
{
    struct Case
    {
        int vertexCount;
        int quadAt; // first of the four vertices the indices reach
    };
    for (const Case c : {Case{4, 0}, Case{12, 4}, Case{12, 8}, Case{70000, 0}, Case{70000, 65532}})
    {
        SCOPED_TRACE(c.vertexCount);
        SCOPED_TRACE(c.quadAt);
        OpenDevice(16, 16);
        std::vector<Vertex> vertices(size_t(c.vertexCount));
        // Every other vertex makes a full-screen green quad: only the indexed ones may be drawn.
        for (int i = 0; i + 4 <= c.vertexCount; i += 4)
            MakeQuad(&vertices[size_t(i)], -0.5f, 0.5f, 0.5f, -0.5f, 0xFF00FF00);
        MakeQuad(&vertices[size_t(c.quadAt)], -0.5f, 0.5f, 0.0f, -0.5f, 0xFFFF0000);
        const uint16_t q = uint16_t(c.quadAt);
        const uint16_t indices[6] = {
            q, uint16_t(q + 1), uint16_t(q + 2), uint16_t(q + 2), uint16_t(q + 1), uint16_t(q + 3)};
        device->DrawIndexed(Prim::TriangleList, vertices.data(), c.vertexCount, indices, 6);
        const RgbImage frame = Frame();
        EXPECT_EQ(CountColored(frame, 0), 16 * 8);
        EXPECT_EQ(CountColored(frame, 1), 0);
    }
}

// A draw larger than the streaming ring is read from the caller's memory, and the draws after it go
// through the ring again.
TEST_F(GLFixture, DrawLargerThanTheRingAndBack)
{
    OpenDevice(16, 16);
    std::vector<Vertex> strip(70000);
    for (size_t i = 0; i + 4 <= strip.size(); i += 4)
        MakeQuad(&strip[i], -0.5f, 0.5f, 0.0f, -0.5f, 0xFFFF0000);
    device->Draw(Prim::TriangleList, strip.data(), int(strip.size())); // degenerate but for the quad corners
    Vertex right[4];
    MakeQuad(right, 0.0f, 0.5f, 0.5f, -0.5f, 0xFF0000FF);
    device->Draw(Prim::TriangleStrip, right, 4);
    device->Draw(Prim::TriangleStrip, strip.data(), 4);
    const RgbImage frame = Frame();
    EXPECT_EQ(CountColored(frame, 0), 16 * 8);
    EXPECT_EQ(CountColored(frame, 2), 16 * 8);
}

// Device-side vertex buffers, point-visibility queries and caller-memory draws take turns on the same
// vertex arrays: each must find them pointing at its own vertices.
TEST_F(GLFixture, CallerDrawsBetweenVertexBuffersAndPointQueries)
{
    OpenDevice(16, 16);
    CVertexBuffer* buffer = device->CreateVertexBuffer();
    buffer->Create(true, 4, 6);
    MakeQuad(buffer->LockVertices(), -0.5f, 0.5f, 0.5f, 0.0f, 0xFF0000FF); // top half blue
    buffer->UnlockVertices();
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    std::copy(indices, indices + 6, buffer->LockIndices());
    buffer->UnlockIndices();
    Vertex bottomLeft[4], bottomRight[4];
    MakeQuad(bottomLeft, -0.5f, 0.0f, 0.0f, -0.5f, 0xFFFF0000);
    MakeQuad(bottomRight, 0.0f, 0.0f, 0.5f, -0.5f, 0xFF00FF00);
    // Each caller draw follows another user of the arrays and lands on a cleared picture, so that it
    // shows only its own vertices.
    auto picture = [&]
    {
        RgbImage frame = Frame();
        device->Clear(0);
        device->BeginScene();
        return frame;
    };
    device->Draw(Prim::TriangleStrip, bottomRight, 4);
    buffer->DrawTriangles();
    device->Clear(0);
    device->Draw(Prim::TriangleStrip, bottomLeft, 4);
    RgbImage frame = picture();
    EXPECT_EQ(CountColored(frame, 0), 8 * 8);
    EXPECT_EQ(CountColored(frame, 1) + CountColored(frame, 2), 0);

    buffer->DrawIndexed(Prim::TriangleList, 4, 6);
    device->Clear(0);
    device->DrawIndexed(Prim::TriangleList, bottomRight, 4, indices, 6);
    frame = picture();
    EXPECT_EQ(CountColored(frame, 1), 8 * 8);
    EXPECT_EQ(CountColored(frame, 0) + CountColored(frame, 2), 0);

    EXPECT_TRUE(device->IsPointVisible(0.25f, -0.25f, 0.5f));
    device->Draw(Prim::TriangleStrip, bottomLeft, 4);
    frame = picture();
    EXPECT_EQ(CountColored(frame, 0), 8 * 8);
    EXPECT_EQ(CountColored(frame, 1) + CountColored(frame, 2), 0);

    buffer->DrawTriangles();
    frame = picture();
    EXPECT_EQ(CountColored(frame, 2), 16 * 8);
    device->DeleteVertexBuffer(buffer);
}

TEST_F(GLFixture, FragmentCountAddsThePixelsOfEveryDrawAcrossPointTests)
{
    OpenDevice(16, 16);
    EXPECT_EQ(device->EndFragmentCount(), 0u) << "no count running";
    Vertex whole[4], quarter[4];
    MakeQuad(whole, -0.5f, 0.5f, 0.5f, -0.5f, 0xFFFF0000);
    MakeQuad(quarter, -0.5f, 0.5f, 0.0f, 0.0f, 0xFF00FF00);
    const struct
    {
        const char* what;
        int wholes, quarters;
        bool pointTest;
        uint64_t fragments;
    } cases[] = {
        {"nothing drawn", 0, 0, false, 0},
        {"one screen", 1, 0, false, 16 * 16},
        {"overdraw counts every layer", 2, 1, false, 2 * 16 * 16 + 8 * 8},
        {"a point test in between neither adds nor loses", 1, 1, true, 16 * 16 + 8 * 8},
    };
    for (const auto& c : cases)
    {
        device->BeginFragmentCount();
        for (int i = 0; i < c.wholes; ++i)
            device->Draw(Prim::TriangleStrip, whole, 4);
        if (c.pointTest)
        {
            EXPECT_TRUE(device->IsPointVisible(0.25f, -0.25f, 0.5f)) << c.what;
        }
        for (int i = 0; i < c.quarters; ++i)
            device->Draw(Prim::TriangleStrip, quarter, 4);
        EXPECT_EQ(device->EndFragmentCount(), c.fragments) << c.what;
    }
    // The picture is drawn as without counting.
    const RgbImage frame = Frame();
    EXPECT_EQ(CountColored(frame, 1), 8 * 8);
    EXPECT_EQ(CountColored(frame, 0), 16 * 16 - 8 * 8);
}

TEST_F(GLFixture, SurfaceInTheDisplayFormat)
{
    for (int bits : {32, 16})
    {
        OpenDevice(8, 8, bits);
        CSurface* surface = device->CreateSurface();
        surface->Create(10, 6);
        int pitch = 0;
        void* pixels = surface->Lock(&pitch);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(pitch, 10 * bits / 8);
        surface->Unlock();
        EXPECT_THROW(surface->Create(0, 5), CUserException);
        device->DeleteSurface(surface);
        device->DeleteSurface(nullptr);
        TearDown();
    }
}

TEST(GLDeviceSetup, RenderInfoListsModesAndTheDriver)
{
    testing::internal::CaptureStdout();
    const int status = PrintRenderInfo(true);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("OpenGL Module for ZephoNG Library"), std::string::npos);
    EXPECT_NE(out.find("Offscreen"), std::string::npos);
    EXPECT_NE(out.find("640x480x32"), std::string::npos);
    EXPECT_NE(out.find("640x480x16"), std::string::npos);
    EXPECT_NE(out.find("GL renderer: " + ProbeGLDriver().renderer), std::string::npos);
    EXPECT_NE(out.find("GL version: "), std::string::npos);
}

TEST_F(GLFixture, SecondStageAddsItsTextureOnlyOnceChosen)
{
    OpenDevice(8, 8);
    const std::vector<uint32_t> red(16, 0x400000), green(16, 0x004000);
    CTexture* first = MakeTexture(4, 4, red);
    CTexture* second = MakeTexture(4, 4, green);
    device->SetTexture(0, first);
    device->SetTexture(1, second); // stage 1 has no operation yet: it stays off
    DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f, 0xFFFFFFFF);
    EXPECT_RGB_NEAR(Frame(), 4, 4, 0x40, 0, 0, 0);
    device->SetColorOp(1, ColorOp::Add);
    device->SetColorArg1(1, ColorArg::Current);
    device->SetColorArg2(1, ColorArg::Texture);
    DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f, 0xFFFFFFFF);
    EXPECT_RGB_NEAR(Frame(), 4, 4, 0x40, 0x40, 0, 0);
    device->SetTexture(1, nullptr); // unbinding turns the stage off
    DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f, 0xFFFFFFFF);
    EXPECT_RGB_NEAR(Frame(), 4, 4, 0x40, 0, 0, 0);
    device->SetTexture(0, nullptr); // and on stage 0 the diffuse colour remains
    DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f, 0xFF102030);
    EXPECT_RGB_NEAR(Frame(), 4, 4, 0x10, 0x20, 0x30, 0);
}

TEST_F(GLFixture, EnvironmentMappingMirrorsStageZeroAddressing)
{
    OpenDevice(8, 8);
    const std::vector<uint32_t> pixels(16, 0x808080);
    CTexture* texture = MakeTexture(4, 4, pixels);
    device->SetTexture(0, texture);
    device->SetEnvironmentMapping(0, true);
    DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f, 0xFFFFFFFF);
    const unsigned name = static_cast<CGLTexture*>(texture)->GLTexture();
    ASSERT_TRUE(device->SamplerStateOf(name));
    EXPECT_EQ(device->SamplerStateOf(name)->wrap, 0x8370); // GL_MIRRORED_REPEAT
    device->SetEnvironmentMapping(0, false);
    DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f, 0xFFFFFFFF);
    EXPECT_EQ(device->SamplerStateOf(name)->wrap, 0x2901); // GL_REPEAT
    device->SetTextureFiltering(0, false);
    DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f, 0xFFFFFFFF);
    EXPECT_EQ(device->SamplerStateOf(name)->filter, 0x2600); // GL_NEAREST
}

TEST_F(GLFixture, LightingStartsWithoutGlobalAmbientAndUsesTheMaterial)
{
    OpenDevice(8, 8);
    device->SetLighting(true);
    EXPECT_TRUE(device->IsLightingOn());
    const Material material = {{1, 1, 1}, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}};
    device->SetMaterial(&material);
    DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f, 0xFFFFFFFF);
    EXPECT_RGB_NEAR(Frame(), 4, 4, 0, 0, 0, 0); // no global ambient, no light enabled
    device->SetAmbient(0.5f, 0.25f, 0.0f);
    DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f, 0xFFFFFFFF);
    EXPECT_RGB_NEAR(Frame(), 4, 4, 128, 64, 0, 1);
    const Material glowing = {{1, 1, 1}, {0, 0, 0}, {0, 0.5f, 0}, {0, 0, 0}};
    device->SetMaterial(&glowing);
    DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f, 0xFFFFFFFF);
    EXPECT_RGB_NEAR(Frame(), 4, 4, 0, 128, 0, 1);
    // A point light straight in front: the vertex colour is the diffuse material.
    device->SetMaterial(&material);
    device->SetAmbient(0, 0, 0);
    Light light;
    light.position[2] = -10;
    light.diffuse[0] = light.diffuse[1] = light.diffuse[2] = 1;
    light.range = 100;
    device->SetLight(0, &light);
    device->EnableLight(0, true);
    DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f, 0xFF808040);
    const auto lit = Rgb(Frame(), 4, 4);
    EXPECT_NEAR(lit[0], 0x80, 2);
    EXPECT_NEAR(lit[2], 0x40, 2);
    Light stored;
    device->GetLight(0, &stored);
    EXPECT_EQ(stored.position[2], -10);
    device->EnableLight(0, false);
    DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f, 0xFF808040);
    EXPECT_RGB_NEAR(Frame(), 4, 4, 0, 0, 0, 0);
}

namespace
{
// Thread ids of this process with their allowed-processor lists. (Names are no use: a new thread names
// itself only once it has run.)
std::map<std::string, std::string> Threads()
{
    std::map<std::string, std::string> threads;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    {
        std::ifstream status(entry.path() / "status");
        std::string line, cpus;
        while (std::getline(status, line))
        {
            if (line.rfind("Cpus_allowed_list:", 0) == 0) cpus = line.substr(18);
        }
        cpus.erase(0, cpus.find_first_not_of(" \t"));
        threads[entry.path().filename().string()] = cpus;
    }
    return threads;
}
} // namespace

// The driver starts its rasteriser threads when the first context of the process is made, so the check
// runs in a fresh process of its own: confined caller, first device, then every other thread's mask.
void CheckRasteriserThreadsInFreshProcess()
{
    const std::vector<int> all = Platform::AllowedProcessors();
    Platform::ConfineMainThreadToProcessor0();
    auto device = OpenHeadlessDevice(16, 16);
    const std::vector<int> caller = Platform::AllowedProcessors();
    std::string expected = std::to_string(all.front());
    if (all.size() > 1) expected += "-" + std::to_string(all.back());
    const std::string self = std::to_string(gettid());
    int others = 0;
    bool ok = device != nullptr && (all.size() == 1 || caller == std::vector<int>{0});
    for (const auto& [id, cpus] : Threads())
        if (id != self)
        {
            ++others;
            if (cpus != expected)
            {
                std::fprintf(stderr, "thread %s may use %s, not %s\n", id.c_str(), cpus.c_str(),
                             expected.c_str());
                ok = false;
            }
        }
    if (ProbeGLDriver().renderer.find("llvmpipe") != std::string::npos && others == 0) ok = false;
    std::exit(ok ? 0 : 1);
}

TEST(GLDeviceSetup, RasteriserThreadsKeepEveryProcessorWhenTheCallerIsConfined)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CheckRasteriserThreadsInFreshProcess(), ::testing::ExitedWithCode(0), "");
}

// The point-visibility query after the vertices of the last draws are gone: a draw too large for the
// stream ring (read from caller memory, then freed) and a deleted vertex buffer, with a texture on
// stage 1. The query must read no array but its own point. Run in a fresh process: the fault it guards
// against kills the process.
void QueryPointsAfterTheDrawnVerticesAreGone()
{
    auto device = OpenHeadlessDevice(16, 16);
    if (!device) std::exit(3);
    device->SetClearColorBuffer(true);
    device->SetClearColor(0, 0, 0, 0);
    device->Clear(0);
    device->SetOrthographic(1, 1, 1, -1);
    const std::vector<uint32_t> pixels(16, 0x00FF00);
    CTexture* texture = device->CreateTexture();
    texture->Width = texture->Height = 4;
    texture->Upload(pixels.data(), nullptr);
    device->SetTexture(1, texture);
    device->SetColorOp(1, ColorOp::Add);
    device->SetColorArg1(1, ColorArg::Current);
    device->SetColorArg2(1, ColorArg::Texture);
    {
        auto vertices = std::make_unique<Vertex[]>(70000); // more than the ring holds, in its own mapping
        for (int i = 0; i + 4 <= 70000; i += 4)
            MakeQuad(&vertices[size_t(i)], -0.5f, 0.5f, 0.0f, -0.5f, 0xFFFF0000, 0.5f);
        device->Draw(Prim::TriangleList, vertices.get(), 70000);
    }
    const bool first =
        !device->IsPointVisible(-0.25f, 0.0f, 0.0f) && device->IsPointVisible(0.25f, 0.0f, 0.0f);
    if (!first) std::fprintf(stderr, "wrong answer after the caller-memory draw\n");
    CVertexBuffer* buffer = device->CreateVertexBuffer();
    buffer->Create(true, 4, 6);
    MakeQuad(buffer->LockVertices(), 0.0f, 0.5f, 0.5f, -0.5f, 0xFF0000FF, 0.5f);
    buffer->UnlockVertices();
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    std::copy(indices, indices + 6, buffer->LockIndices());
    buffer->UnlockIndices();
    buffer->DrawTriangles();
    device->DeleteVertexBuffer(buffer);
    const bool second = !device->IsPointVisible(0.25f, 0.0f, 0.0f);
    if (!second) std::fprintf(stderr, "wrong answer after the vertex-buffer draw\n");
    // And the next draw from caller memory still finds its arrays.
    device->Clear(0);
    Vertex quad[4];
    MakeQuad(quad, -0.5f, 0.5f, 0.5f, -0.5f, 0xFFFF0000);
    device->Draw(Prim::TriangleStrip, quad, 4);
    const int covered = CountColored(ReadBackBuffer(*device), 0);
    if (covered != 16 * 16) std::fprintf(stderr, "the next draw covers %d pixels\n", covered);
    device->DeleteTexture(texture);
    std::exit(first && second && covered == 16 * 16 ? 0 : 1);
}

TEST(GLDeviceSetup, PointQueryReadsNoArrayOfVerticesThatAreGone)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(QueryPointsAfterTheDrawnVerticesAreGone(), ::testing::ExitedWithCode(0), "");
}
