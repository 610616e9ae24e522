#pragma once
// The per-frame vertex work of a posed scene that runs on the CPU: normals recomputed from the faces,
// morphing between the working copies of a chain, skinning by bones, and the values of a dynamic light.
// Uploading the results to the device is the drawing code's part.
#include "scene/SceneObjects.h"

class CScene;

// Every vertex normal becomes the normalised sum of the normals of the faces that use it. A face with
// an index past the vertices is skipped.
void RecomputeNormals(CMesh& mesh);

// For a morph source: the first chain segment i whose entry starts before t and ends after it blends
// the positions of entries i and i+1 (their working copies) into the source's vertices; outside every
// segment the vertices stay as they are. Frames are absolute for both the test and the weight.
void Morph(CMesh& source, float t);

// Positions rebuilt from the working copy through every bone: (bone matrix from the file) · (rotation
// of the bone's keys with their position as translation), weighted. A bone without rotation keys does
// not rotate; one without position keys keeps its file position. The world matrix becomes identity.
void Skin(CMesh& mesh, float t);

// The CPU vertex work of a frame for every mesh in draw order that is drawn (0x80) and not hidden:
// normals (0x20) first, so a morphed mesh gets the normals of the previous frame's shape, then morphing
// (0x40000) and skinning (0x8000000). The second texture coordinates and the uploads belong to drawing.
void PoseMeshVertices(CScene& scene, float t);

// A dynamic light at frame t: position, target, colour and cone angles from the tracks that have keys;
// every value without keys stays as the file gave it.
void PoseLight(CLight& light, float t);
