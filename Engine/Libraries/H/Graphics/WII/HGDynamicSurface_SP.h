// Dynamic surface of this platform: loads its materials, fixes up and checks its meshes, switches the
// transparency of all its materials, and takes vertex offsets streamed by cut-scenes.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Graphics/HGDynamicSurface_BC.h"

class DTMemoryCursor;

enum eHGMaterialTransparency : uint32_t
{
    kHGTransparencyAdditive = 0,     // blend type 1
    kHGTransparencySubtractive = 1,  // blend type 2
    kHGTransparencyAlpha = 2,        // blend type 3
    kHGTransparencyAlpha5 = 3,       // blend type 5
};

class HGDynamicSurface_SP : public HGDynamicSurface_BC
{
public:
    static constexpr uint32_t kMaxStreamRecords = 100;

    // In place: group table, materials (ImportMaterials), then every mesh's words: material, vertices
    // (flushed), optional offsets (only 0xFFFFFFFF is null) and display list (flushed). A surface whose
    // tables or meshes fail their checks, whose meshes name a material not its own, or whose skinned
    // materials use a slot other than its pair index, is refused with a message and draws nothing.
    explicit HGDynamicSurface_SP(const lip::RelocationContext& ctx);
    // Also gives back the streamed arrays its meshes hold.
    ~HGDynamicSurface_SP() override;

    // The materials offset becomes an address and each material is loaded (pipeline, textures). Returns 0.
    virtual uint32_t ImportMaterials(const lip::RelocationContext& ctx);

    // Sets the blend type of every mesh's material: 0 gives 1, 1 gives 2, 2 gives 3, 3 gives 5, any other 0.
    void SetTransparency(eHGMaterialTransparency transparency);

    // A cut-scene frame's vertex offsets: BeginStream, ApplyStreamData per surface, EndStream, which gives
    // back every array the frame made.
    static void BeginStream() {}
    // Reads a skipped word, then per mesh a word (0: no data) and, for a mesh with data, a scale and three
    // s16 per vertex (2 bytes of padding after an odd count). Offsets = scale x value / 32767. Returns 0.
    uint32_t ApplyStreamData(DTMemoryCursor& cursor);
    static void EndStream();

    static HGDynamicSurface_SP* sm_apStreamedSurface[kMaxStreamRecords];
    static uint32_t sm_uiNumStreams;

private:
    bool FixUpMeshes(const lip::RelocationContext& ctx, char* why, uint32_t size);
};
