/*
 * Numeric ids that the chunk reader maps to its handlers and track slots, plus the two factors it
 * applies to angle values read from the file.
 */
#pragma once
// Chunk ids of the ".zephomdl4" model format.
#include <cstdint>

namespace ChunkId
{
constexpr uint32_t SceneHeader = 0x000001;
constexpr uint32_t Mesh = 0x010001;
constexpr uint32_t Positions = 0x110001;
constexpr uint32_t Normals = 0x110002;
constexpr uint32_t TexCoords = 0x110003;
constexpr uint32_t Faces = 0x110004;
// No handler is registered for this id, so the reader visits these chunks without reading them.
constexpr uint32_t FaceNormals = 0x110005;
constexpr uint32_t Colours = 0x110006;
constexpr uint32_t UserProperties = 0x100000;
constexpr uint32_t AnimBlock = 0x110007;
constexpr uint32_t PositionTrack = 0x210001;
constexpr uint32_t RotationTrack = 0x210002;
constexpr uint32_t ScaleTrack = 0x210003;
constexpr uint32_t FieldOfViewTrack = 0x210004;
constexpr uint32_t RollTrack = 0x210005;
constexpr uint32_t ColourTrack = 0x210006;
constexpr uint32_t OuterConeTrack = 0x210007;
constexpr uint32_t InnerConeTrack = 0x210008;
constexpr uint32_t Camera = 0x010002;
constexpr uint32_t Light = 0x010003;
constexpr uint32_t Material = 0x010004;
constexpr uint32_t Bone = 0x120011;
// The two bone track ids are read exactly like the mesh position and rotation tracks, but into the
// current bone's block.
constexpr uint32_t BonePositionTrack = 0x120022;
constexpr uint32_t BoneRotationTrack = 0x120021;
constexpr uint32_t SkinWeights = 0x120002;

// The file's field of view is the device's angle times this.
constexpr float FieldOfViewScale = 1.56f;
// ReadTrack multiplies the degree values of the cone tracks by this; OnLight stores the static
// cone values as read.
constexpr float DegreesToRadians = 0.017453292f;
} // namespace ChunkId
