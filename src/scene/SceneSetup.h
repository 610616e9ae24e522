#pragma once
// The steps that prepare a scene after its file is read, in the order PrepareScene runs them. Each step
// is public so that it can be checked on its own. With a render device, the scene also gets its state
// block (after the dynamic lights) and its device objects (after the level-of-detail groups).
class CScene;

// Every step below in order, then the bounds and the first camera.
void PrepareScene(CScene& scene);

// Skinned meshes and working copies (the step after the name table, MeshFlags.h).
void PrepareAllMeshVertices(CScene& scene);
// Material per mesh by exact name, vertex alpha = 255 - transparency, the EnvMap/BinMap texture check,
// unused materials removed with their warning, meshes grouped by material.
void AssignMaterials(CScene& scene);
// Animation blocks to cameras, camera targets (".target" / ".cible"), lights, light targets and then any
// object without a block, comparing lower-cased names.
void AttachAnimBlocks(CScene& scene);
// Flat-format child names linked to the objects they name; unknown names are ignored.
void LinkChildNames(CScene& scene);
// Lights whose name holds "dyna" go to DynamicLights, and the device (when there is one) switches slot i
// on for the i-th; a light the device has no slot for is left out with a warning.
void CollectDynamicLights(CScene& scene);
// The scene's own render states (SceneDevice.cpp): additive blend factors, stage 0 texture x diffuse
// without alpha, depth test on, clockwise culling, blending off.
void RecordSceneStateBlock(CScene& scene);
// Blended, alpha-mapped, floor and ray meshes moved to the end, keeping their order.
void SortDrawOrder(CScene& scene);
// "particlegensrc" / "particlegendest" light pairs sharing the source's prefix.
void PairParticleStreams(CScene& scene);
// Morph sources and their destinations by prefix, checked and ordered by chain index.
void BuildMorphChains(CScene& scene);
// Static and animated meshes; positions of linked meshes made relative to their ancestors.
void SplitHierarchy(CScene& scene);
// Level-of-detail roots and their levels by prefix.
void BuildLodGroups(CScene& scene);
// BoundsMax / BoundsMin over the static meshes' boxes.
void ComputeBounds(CScene& scene);
// The statistics lines of a loaded scene; seconds is the time since loading started.
void LogSceneStatistics(const CScene& scene, double seconds);
