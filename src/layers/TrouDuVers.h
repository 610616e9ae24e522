#pragma once
// "TrouDuVers": a flight down a textured tube. The tube mesh "Cylinder01.UserModif" of a scene is bent and
// its texture scrolled on the processor every frame; it is drawn with fog once with the layer's texture
// into a 512 x 512 picture and once with its own texture, additively, into the frame. The picture is then
// added over the whole screen and on a large grid that bulges toward the camera while the layer rises and
// falls. The camera, the matrices, depth test and fog go back for the layers above.
#include "effects/Layer.h"
#include "render/RenderTypes.h"

#include <array>
#include <memory>
#include <string>

class CMesh;
class CScene;
class CTexture;
class CVertexBuffer;

class CTrouDuVers : public CEnvelopeLayer
{
public:
    static constexpr int kTargetSize = 512;
    static constexpr int kGrid = 40; // grid cells a side
    static constexpr const char* kTubeName = "Cylinder01.UserModif";

    CTrouDuVers(CRenderDevice* device, const OperationList& nestedOperations);
    ~CTrouDuVers() override;

    void Start() override;
    void Stop() override;
    void DrawRising() override;
    void DrawFalling() override;
    void DrawStable() override;

    // The bend and scroll of one tube vertex at local time t and Fade f (the first scroll, s1).
    static void Bend(Vertex& v, float t, float fade);
    // Height of grid vertex (column j, row l) at local time t and Fade f.
    static float GridBump(int j, int l, float t, float fade);

    CScene* Scene() const { return m_scene.get(); }
    CMesh* Tube() const { return m_tube; }
    CTexture* RenderTarget() const { return m_target; }
    CVertexBuffer* Grid() const { return m_grid; }
    const std::array<Vertex, 6>& Fan() const { return m_fan; }

private:
    void Frame();
    void BuildGrid();
    void DrawTube(CTexture* texture, bool blended);

    std::string m_mdlFile, m_alphaTexture, m_texture;
    std::unique_ptr<CScene> m_scene;
    CMesh* m_tube = nullptr;
    CTexture* m_modelTexture = nullptr; // the scene's, not owned
    CTexture* m_layerTexture = nullptr;
    CTexture* m_target = nullptr;
    CVertexBuffer* m_grid = nullptr;
    std::array<Vertex, 6> m_fan{};
};
