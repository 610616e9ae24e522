#pragma once
// The memory device of the layer tests, also keeping the streamed indexed draws (vertices and indices),
// which the simulation layers send their sprites with.
#include "FakeDevice.h"

#include <cstdint>
#include <vector>

class CStreamRecordingDevice : public CFakeDevice
{
public:
    struct IndexedCall
    {
        int type;
        std::vector<Vertex> vertices;
        std::vector<uint16_t> indices;
    };
    std::vector<IndexedCall> indexed;

    void DrawIndexed(int type, const Vertex* v, int vertexCount, const uint16_t* i, int indexCount) override
    {
        indexed.push_back(
            {type, std::vector<Vertex>(v, v + vertexCount), std::vector<uint16_t>(i, i + indexCount)});
        calls.push_back("DrawIndexed " + std::to_string(type) + " " + std::to_string(vertexCount) + " " +
                        std::to_string(indexCount));
    }
    void SetDepthWrite(bool on) override { calls.push_back(on ? "SetDepthWrite 1" : "SetDepthWrite 0"); }
};
