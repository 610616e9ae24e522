// The drawing helpers the screen layers share: the camera looking at the origin (with and without the
// world matrix reset) and the inset quad.
#include "support/NullDevice.h"

#include "effects/LayerDrawing.h"

#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

namespace
{
// A null device that keeps the order of the camera operations.
class CCameraLog : public CNullDevice
{
public:
    void SetCameraPosition(float x, float y, float z, float w) override
    {
        calls.push_back("position");
        CNullDevice::SetCameraPosition(x, y, z, w);
    }
    void SetCameraTarget(float x, float y, float z, float w) override
    {
        calls.push_back("target");
        CNullDevice::SetCameraTarget(x, y, z, w);
    }
    void SetFieldOfView(float value) override
    {
        calls.push_back("fov");
        CNullDevice::SetFieldOfView(value);
    }
    void SetNearPlane(float value) override
    {
        calls.push_back("near");
        CNullDevice::SetNearPlane(value);
    }
    void SetFarPlane(float value) override
    {
        calls.push_back("far");
        CNullDevice::SetFarPlane(value);
    }
    void SetCameraRoll(float value) override
    {
        calls.push_back("roll");
        CNullDevice::SetCameraRoll(value);
    }
    void ApplyCamera() override
    {
        calls.push_back("apply");
        CNullDevice::ApplyCamera();
    }
    void SetWorldMatrix(const float* m) override
    {
        calls.push_back("world");
        CNullDevice::SetWorldMatrix(m);
    }
    // Names of the overridden calls in call order; each override also forwards to CNullDevice, so
    // the getters report what was set.
    std::vector<std::string> calls;
};
} // namespace

TEST(LayerDrawing, LookAtOriginSetsTheCameraInOrderAndLeavesTheWorld)
{
    const struct
    {
        float z, fieldOfView, nearPlane, farPlane;
    } cases[] = {{7, 0.9f, 0.01f, 30}, {-7, 1.2f, 0.01f, 70}, {6.5f, 0.7f, 1, 1500}};
    for (const auto& c : cases)
    {
        CCameraLog device;
        device.SetCameraRoll(0.3f);
        device.calls.clear();
        LayerDrawing::LookAtOrigin(device, c.z, c.fieldOfView, c.nearPlane, c.farPlane);
        // No world entry: LookAtOrigin leaves the world matrix alone.
        EXPECT_EQ(device.calls,
                  (std::vector<std::string>{"position", "target", "fov", "near", "far", "roll", "apply"}));
        EXPECT_EQ(device.GetCameraPosition()[2], c.z);
        EXPECT_EQ(device.GetCameraPosition()[0], 0.0f);
        EXPECT_EQ(device.GetCameraTarget()[2], 0.0f);
        EXPECT_EQ(device.GetFieldOfView(), c.fieldOfView);
        EXPECT_EQ(device.GetNearPlane(), c.nearPlane);
        EXPECT_EQ(device.GetFarPlane(), c.farPlane);
        EXPECT_EQ(device.GetCameraRoll(), 0.0f);
    }
}

TEST(LayerDrawing, SetCameraResetsTheWorldFirstAndLooksWithAQuarterPi)
{
    CCameraLog device;
    // SetCamera(-5, 1, 1500) resets the world matrix first, then makes the same seven camera calls
    // with a field of view of pi / 4, about 0.785.
    LayerDrawing::SetCamera(device, -5, 1, 1500);
    EXPECT_EQ(device.calls, (std::vector<std::string>{"world", "position", "target", "fov", "near", "far",
                                                      "roll", "apply"}));
    EXPECT_EQ(device.GetCameraPosition()[2], -5.0f);
    EXPECT_FLOAT_EQ(device.GetFieldOfView(), std::numbers::pi_v<float> / 4);
}

TEST(LayerDrawing, InsetStripCornersInStripOrder)
{
    // Arguments 2 and 0.5 give x = ±2 and y = ±0.5. Texture coordinates are pulled in by 0.002
    // from each edge, so they run from 0.002 to 0.998, and v is high where y is low.
    const auto quad = LayerDrawing::InsetStrip(2, 0.5f);
    // Strip order: the x = 2 side at y = -0.5 then 0.5, then the x = -2 side in the same order.
    const float expected[4][4] = {{2, -0.5f, 0.998f, 0.998f},
                                  {2, 0.5f, 0.998f, 0.002f},
                                  {-2, -0.5f, 0.002f, 0.998f},
                                  {-2, 0.5f, 0.002f, 0.002f}};
    for (size_t i = 0; i < quad.size(); ++i)
    {
        // Tags any failure with the corner index.
        SCOPED_TRACE(i);
        EXPECT_EQ(quad[i].x, expected[i][0]);
        EXPECT_EQ(quad[i].y, expected[i][1]);
        EXPECT_EQ(quad[i].z, 0.0f);
        EXPECT_EQ(quad[i].u0, expected[i][2]);
        EXPECT_EQ(quad[i].v0, expected[i][3]);
        EXPECT_EQ(quad[i].color, 0xFFFFFFFFu);
    }
}
