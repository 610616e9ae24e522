/*
 * Opens a 64x48 headless device, clears it, checks two pixels of the read-back frame, then prints
 * the GL driver's vendor, renderer and version.
 */
#include "render/GLTestSupport.h"

#include <gtest/gtest.h>

TEST(GLDevice, OpensHeadlessAndClearsRed)
{
    auto device = OpenHeadlessDevice(64, 48);
    ASSERT_TRUE(device);
    device->SetClearColorBuffer(true);
    device->Clear(0);
    const RgbImage frame = ReadBackBuffer(*device);
    EXPECT_EQ(frame.At(0, 0)[0], 255);
    // (63, 47) is the last pixel of a 64x48 frame, so both ends of the read-back are checked.
    EXPECT_EQ(frame.At(63, 47)[1], 0);
    const GLDriverInfo& info = ProbeGLDriver();
    std::printf("%s | %s | %s\n", info.vendor.c_str(), info.renderer.c_str(), info.version.c_str());
}
