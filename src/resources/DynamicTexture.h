#pragma once
// A procedural texture effect (Fire, Plasma) attached to a CTexture and redrawn into it.
class CTexture;

class CDynamicTexture
{
public:
    virtual ~CDynamicTexture() = default;
};
