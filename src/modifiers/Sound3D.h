#pragma once
// "3DSound": a module or sample played as a 3D source that follows a mesh of the scene, heard from the
// device camera. Playback starts at the first frame inside the modifier's life.
#include "effects/Modifier.h"

#include <cstdint>
#include <string>
#include <vector>

class CMesh;
class CSoundSystem;

class C3DSound : public CModifier
{
public:
    C3DSound(CRenderDevice* device, CScene* scene, const OperationList& nestedOperations);

    void Start() override;
    void Stop() override;
    std::string GetTypeName() const override { return "3DSound"; }
    void Apply() override;

    bool IsSampleMode() const { return m_sampleMode; }
    bool IsStarted() const { return m_started; }
    // The module music, or the 3D channel of the sample once it plays.
    uint32_t GetHandle() const { return m_handle; }

private:
    CSoundSystem* Sound() const;
    void PlaceListener(CSoundSystem& sound);

    bool m_loop = false;
    std::string m_file;
    std::string m_object;

    std::vector<uint8_t> m_bytes; // the file, kept while the music or sample lives
    uint32_t m_handle = 0;
    uint32_t m_sample = 0;
    bool m_sampleMode = false;
    bool m_started = false;
    CMesh* m_mesh = nullptr; // not owned
};
