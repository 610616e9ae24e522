// The posing steps of CScene that hand their values to the render device.
#include "scene/Animation.h"
#include "scene/MeshPose.h"
#include "scene/Scene.h"

void CScene::PoseCamera(float frame)
{
    // A negative frame, no current camera or no device leaves the device's camera untouched.
    if (frame < 0.0f || !CurrentCamera || !Device) return;
    const CameraPose pose = ComputeCameraPose(*CurrentCamera, frame, CameraPositionOffset, CameraTargetOffset,
                                              FieldOfViewOffset, RollOffset);
    // CameraPosition is updated only when the position came from an animation, but the device gets
    // the pose's position every time.
    if (pose.animatedPosition) CameraPosition = pose.position;
    Device->SetCameraPosition(pose.position[0], pose.position[1], pose.position[2], pose.position[3]);
    Device->SetFieldOfView(pose.fieldOfView);
    Device->SetCameraRoll(pose.roll);
    CameraTargetInUse = pose.target;
    Device->SetCameraTarget(pose.target[0], pose.target[1], pose.target[2], pose.target[3]);
    // Called after every camera value has been set.
    Device->ApplyCamera();
}

void CScene::PoseLights(float frame)
{
    if (!Device) return;
    // The index i is the device light slot, because CollectDynamicLights filled DynamicLights in
    // the order it enabled the slots.
    for (size_t i = 0; i < DynamicLights.size(); ++i)
    {
        CLight& light = *DynamicLights[i];
        PoseLight(light, frame);
        Light values;
        // Type 0 is a point light; any other value is sent as a spot.
        values.spot = light.Type != 0 ? 1 : 0;
        for (int k = 0; k < 3; ++k)
        {
            values.position[k] = light.Position[static_cast<size_t>(k)];
            values.target[k] = light.Target[static_cast<size_t>(k)];
        }
        values.diffuse[0] = light.Colour.x;
        values.diffuse[1] = light.Colour.y;
        values.diffuse[2] = light.Colour.z;
        values.specular[0] = light.Specular.x;
        values.specular[1] = light.Specular.y;
        values.specular[2] = light.Specular.z;
        values.attenuation[0] = light.Attenuation0;
        values.attenuation[1] = light.Attenuation1;
        values.attenuation[2] = light.Attenuation2;
        values.range = light.Range;
        values.innerCone = light.InnerCone;
        values.outerCone = light.OuterCone;
        Device->SetLight(static_cast<int>(i), &values);
    }
    // Lighting stays on only while at least one dynamic light exists.
    Device->SetLighting(!DynamicLights.empty());
}
