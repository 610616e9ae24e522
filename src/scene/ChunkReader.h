#pragma once
// The reader of ".zephomdl4" model files: visits the chunk tree (a parent before its children, siblings
// in file order, unknown ids passed over with their children still visited) and dispatches each chunk to
// its handler, which builds the scene objects.
#include "scene/ChunkFile.h"

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

class CScene;
class CMesh;
class CAnimBlock;
class CBone;

class CSceneChunkReader
{
public:
    CSceneChunkReader();
    // Reads through the file search; "Unable to open MDLV4 file [%s]" when it is not found.
    void Read(CScene& scene, const std::string& path);
    // Reads bytes the caller holds; path names the file in messages and the scene name.
    void Read(CScene& scene, std::span<const uint8_t> bytes, const std::string& path);
    // Chunk headers read by the last Read: the number of chunks in the file, since each is read once.
    uint64_t HeaderReads() const { return m_file.HeaderReads(); }

private:
    using Handler = void (CSceneChunkReader::*)(CByteCursor&);

    void IndexMeshNames();
    void Visit();
    void Finish();
    void FinishMesh();

    void OnSceneHeader(CByteCursor& data);
    void OnMesh(CByteCursor& data);
    void OnPositions(CByteCursor& data);
    void OnVertexData(CByteCursor& data);
    void OnFaces(CByteCursor& data);
    void OnUserProperties(CByteCursor& data);
    void OnAnimBlock(CByteCursor& data);
    void OnTrack(CByteCursor& data);
    void OnCamera(CByteCursor& data);
    void OnLight(CByteCursor& data);
    void OnMaterial(CByteCursor& data);
    void OnBone(CByteCursor& data);
    void OnBoneTrack(CByteCursor& data);
    void OnSkinWeights(CByteCursor& data);

    void ApplyVertexData(uint32_t id, CByteCursor& data);
    CMesh& NeedMesh(CByteCursor& data, const char* what);

    // Vertex data that came before the positions of its mesh; applied once they are read.
    struct Deferred
    {
        uint32_t id;
        ReadContext context;
        size_t begin, end;
    };
    // Checks that wait for the whole mesh: face and skin-weight indices below the vertex count.
    struct IndexCheck
    {
        ReadContext context;
        uint64_t at;
        uint32_t index;
        const char* what;
    };

    std::unordered_map<uint32_t, Handler> m_handlers;
    CChunkFile m_file;
    CScene* m_scene = nullptr;
    CMesh* m_mesh = nullptr;
    CAnimBlock* m_block = nullptr;
    CBone* m_bone = nullptr;
    uint32_t m_chunkId = 0;
    bool m_sawHeader = false;
    std::vector<Deferred> m_deferred;
    std::vector<IndexCheck> m_indexChecks; // the largest index of each faces / weights chunk
    std::unordered_map<std::string, CMesh*> m_meshByName; // the first mesh of each name read so far
};
