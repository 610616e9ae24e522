/*
 * Converts vertex or index counts into primitive counts for each engine primitive type, and back
 * into how many elements those whole primitives consume.
 */
#include "render/RenderTypes.h"

#include <algorithm>

int PrimitiveCount(int type, int n)
{
    int count = 0;
    switch (type)
    {
    case Prim::PointList:
        count = n;
        break;
    case Prim::LineList:
        count = n / 2;
        break;
    case Prim::LineStrip:
        count = n - 1;
        break;
    case Prim::TriangleList:
        count = n / 3;
        break;
    case Prim::TriangleStrip:
    case Prim::TriangleFan:
        count = n - 2;
        break;
    default:
        count = 0;
        break;
    }
    // Too few vertices for one primitive draw nothing (never a negative count).
    return std::max(count, 0);
}

// A triangle strip of 5 vertices gives 3 primitives and uses all 5, and a line list of 7 uses 6.
// An unknown type gives 0.
int UsedElementCount(int type, int n)
{
    const int primitives = PrimitiveCount(type, n);
    if (primitives <= 0) return 0;
    switch (type)
    {
    case Prim::PointList:
        return primitives;
    case Prim::LineList:
        return primitives * 2;
    case Prim::LineStrip:
        return primitives + 1;
    case Prim::TriangleList:
        return primitives * 3;
    default:
        return primitives + 2;
    }
}
