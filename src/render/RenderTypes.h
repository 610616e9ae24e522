#pragma once
// Plain types shared by every caller of the render device: the one vertex layout, materials, lights,
// the enumeration records and the engine's enumerations.
#include <cstdint>
#include <string>
#include <vector>

// The only vertex layout (44 bytes).
struct Vertex
{
    float x, y, z;
    float nx, ny, nz;
    uint32_t color; // ARGB
    float u0, v0;
    float u1, v1;
};
static_assert(sizeof(Vertex) == 44, "Vertex must be 44 bytes");

// Material colours, in this order; alpha 0 and specular power 1.0 are implied.
struct Material
{
    float diffuse[3];
    float ambient[3];
    float emissive[3];
    float specular[3];
};

struct Light
{
    int spot = 0; // 0 point light, non-zero spot light
    float position[3] = {0, 0, 0};
    float target[3] = {0, 0, 0};
    float diffuse[3] = {0, 0, 0};
    float specular[3] = {0, 0, 0};
    float attenuation[3] = {1, 0, 0};
    float range = 1.8446743e19f; // the largest range the original accepted: unlimited
    float innerCone = 0;
    float outerCone = 0;
};

struct CVideoMode
{
    int width = 0;
    int height = 0;
    int bits = 0;  // 15, 16 or 32
    int index = 0; // index in the adapter's own mode list
};

struct CRenderDeviceType
{
    std::string name;
    std::string description;
    int index = 0; // 1 hardware-accelerated, 2 reference/software
    std::vector<CVideoMode> modes;
};

struct CRenderDriver
{
    int adapter = 0;
    std::string name;
    std::string description;
    std::vector<CRenderDeviceType> types;
};

// A screen rectangle (client area of the main window in screen coordinates).
struct ScreenRect
{
    int left = 0, top = 0, right = 0, bottom = 0;
};

// Engine enumerations: the integer values callers pass; each device maps them onto its API.
namespace Prim
{
enum : int
{
    PointList = 0,
    LineList = 1,
    LineStrip = 2,
    TriangleList = 3,
    TriangleStrip = 4,
    TriangleFan = 5
};
}
namespace ColorOp
{
enum : int
{
    SelectArg1 = 0,
    Modulate = 1,
    Add = 2,
    AddSigned = 3,
    BlendFactorAlpha = 4
};
}
namespace ColorArg
{
enum : int
{
    Diffuse = 0,
    Current = 1,
    Texture = 2,
    Diffuse2 = 3
};
}
namespace AlphaOp
{
enum : int
{
    Disable = 0,
    SelectArg1 = 1,
    Modulate = 2,
    Add = 3,
    AddSigned = 4,
    Subtract = 5,
    BlendFactorAlpha = 6
};
}
namespace AlphaArg
{
enum : int
{
    Current = 0,
    Texture = 1,
    Diffuse = 2,
    TFactor = 3
};
}
namespace Blend
{
enum : int
{
    Zero = 0,
    One = 1,
    SrcColor = 2,
    InvSrcColor = 3,
    SrcAlpha = 4,
    InvSrcAlpha = 5,
    DestAlpha = 6,
    InvDestAlpha = 7,
    DestColor = 8,
    InvDestColor = 9,
    SrcAlphaSat = 10
};
}
namespace Cmp
{
enum : int
{
    Never = 0,
    Less = 1,
    Equal = 2,
    LessEqual = 3,
    Greater = 4,
    NotEqual = 5,
    GreaterEqual = 6,
    Always = 7
};
}
namespace Cull
{
enum : int
{
    None = 0,
    Clockwise = 1,
    CounterClockwise = 2
};
}
namespace FogMode
{
enum : int
{
    Linear = 0,
    Exp = 1,
    Exp2 = 2
};
}

// Primitive count for n vertices (Draw) or n indices (indexed draws).
int PrimitiveCount(int type, int n);
// Vertices (or indices) out of n that the whole primitives of a type use: a triangle list of 8 vertices
// draws 6 of them.
int UsedElementCount(int type, int n);
