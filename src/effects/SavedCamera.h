#pragma once
// The device's camera values (position, target, field of view, planes, roll) taken before an effect sets
// its own camera and put back afterwards, so that layers above see the camera they would have seen
// without it. Matrices are not touched: PushMatrices/PopMatrices keep those.
#include "render/RenderDevice.h"

#include <array>

class CSavedCamera
{
public:
    explicit CSavedCamera(const CRenderDevice& device)
    {
        const float* p = device.GetCameraPosition();
        const float* t = device.GetCameraTarget();
        for (int i = 0; i < 4; ++i)
        {
            m_position[static_cast<size_t>(i)] = p[i];
            m_target[static_cast<size_t>(i)] = t[i];
        }
        m_fieldOfView = device.GetFieldOfView();
        m_near = device.GetNearPlane();
        m_far = device.GetFarPlane();
        m_roll = device.GetCameraRoll();
    }

    // Whether the device holds these values now.
    bool Matches(const CRenderDevice& device) const { return CSavedCamera(device) == *this; }
    bool operator==(const CSavedCamera&) const = default;

    void Restore(CRenderDevice& device) const
    {
        device.SetCameraPosition(m_position[0], m_position[1], m_position[2], m_position[3]);
        device.SetCameraTarget(m_target[0], m_target[1], m_target[2], m_target[3]);
        device.SetFieldOfView(m_fieldOfView);
        device.SetNearPlane(m_near);
        device.SetFarPlane(m_far);
        device.SetCameraRoll(m_roll);
    }

private:
    std::array<float, 4> m_position{};
    std::array<float, 4> m_target{};
    float m_fieldOfView = 0, m_near = 0, m_far = 0, m_roll = 0;
};
