// The mesh pipeline's state and TEV set-up shared with the rest of the graphics layer. The pipeline
// object itself (mesh drawing, its registry and codes) is built on this by the mesh pipeline.
#pragma once

#include <cstdint>

struct sHGMaterial;
class HGCamera_BC;

class HGPipelineWII
{
public:
    enum PipeEffects : uint32_t
    {
        kPipeEffectNone = 0,
        kPipeEffectSphereMap = 3,
    };

    // The TEV set-up kind a pipeline sent last; 0 makes the next mesh draw send its set-up again.
    static uint32_t eTevSetup;
    // TEV stages in use.
    static uint32_t msuiTevStatesCount;

    // Lighting channels, texture coordinates, texture maps and TEV stages for drawing with the material:
    // its colour and intensity, culling, blend type and up to three texture layers, lit by the active
    // lights that lightMask selects. Two vertex colours with several layers and the sphere-map effect are
    // the mesh pipeline's; asked for here, they stop the program.
    static void TevSetup_Default(const sHGMaterial& material, uint32_t lightMask, bool vertexColour,
                                 bool twoVertexColours, bool compressedTexCoords, PipeEffects effects);
    // Blending and fog for the material's blend type through the camera (null: no fog).
    static void SetBlendMode(const sHGMaterial& material, const HGCamera_BC* camera);
};
