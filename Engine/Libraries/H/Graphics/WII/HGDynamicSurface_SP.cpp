/*
 * Makes a surface loaded in place ready to draw, and empties it when a table or index does not fit
 * the data. The constructor goes from materials to groups to meshes, and the first failure writes
 * a message that stops the later checks. For cut-scenes, ApplyStreamData gives meshes arrays of
 * vertex offsets and notes the surface in a static list, which EndStream walks to free them. The
 * destructor frees its own arrays and leaves that list, so EndStream does not meet a destroyed
 * surface.
 */
#include "Engine/Libraries/H/Graphics/WII/HGDynamicSurface_SP.h"

#include <cstdio>

#include "Engine/Libraries/H/Graphics/HGMaterial.h"
#include "Engine/Libraries/H/Graphics/HGMaterialMgr.h"
#include "Engine/Libraries/H/Graphics/HGMesh.h"
#include "Engine/Libraries/H/Graphics/HGPipeline.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/Memory/MMMemory.h"
#include "Libraries/Base/Stream/DTMemoryCursor.h"
#include "Platform/OS/OS.h"

// Holds one entry for each array made, not for each surface: a surface with three streamed meshes
// takes three of the places.
HGDynamicSurface_SP* HGDynamicSurface_SP::sm_apStreamedSurface[kMaxStreamRecords];
uint32_t HGDynamicSurface_SP::sm_uiNumStreams = 0;


HGDynamicSurface_SP::HGDynamicSurface_SP(const lip::RelocationContext& ctx) : HGDynamicSurface_BC(ctx)
{
    char why[160];
    // The buffer doubles as the state of the load: its first character stays 0 until a check
    // fails, and each later step tests it.
    why[0] = 0;
    // In addresses, not pointer steps: a damaged offset may lead anywhere, and is only compared.
    const uint8_t* materials = reinterpret_cast<const uint8_t*>(
        reinterpret_cast<uintptr_t>(ctx.GetBaseAddress()) + (uint32_t)reinterpret_cast<uintptr_t>(mpMaterials));
    if (!ctx.IsArrayInsideData(materials, muiMaterialCount, sizeof(sHGMaterial), 4))
    {
        std::snprintf(why, sizeof(why), "its %u materials lie outside the data", muiMaterialCount);
        // The pointer is still a bare offset here, so count and pointer are cleared together and
        // no later loop can follow it.
        muiMaterialCount = 0;
        mpMaterials = nullptr;
    }
    else
    {
        // Virtual, but called during construction: this class's version runs, even for an object
        // of a derived class.
        ImportMaterials(ctx);
    }
    if (why[0] == 0 && muiGroupCount != 0 && (mpGroups == nullptr || !ctx.IsArrayInsideData(mpGroups, muiGroupCount, sizeof(sGroup), 4)))
    {
        std::snprintf(why, sizeof(why), "its %u groups lie outside the data", muiGroupCount);
    }
    for (uint32_t g = 0; why[0] == 0 && g < muiGroupCount; ++g)
    {
        // Summed in 64 bits, since a first mesh of 0xFFFFFFFF and a count of 2 would wrap to 1 in
        // 32 bits and pass.
        if ((uint64_t)mpGroups[g].muiFirstMesh + mpGroups[g].muiMeshCount > muiMeshCount)
        {
            std::snprintf(why, sizeof(why), "group %u names meshes %u to %u of %u", g, mpGroups[g].muiFirstMesh,
                          mpGroups[g].muiFirstMesh + mpGroups[g].muiMeshCount, muiMeshCount);
        }
    }
    if (why[0] == 0 && (uint64_t)muiOpaqueGroupCount + muiTransparentGroupCount > muiGroupCount)
    {
        std::snprintf(why, sizeof(why), "%u opaque and %u transparent groups of %u", muiOpaqueGroupCount,
                      muiTransparentGroupCount, muiGroupCount);
    }
    if (why[0] == 0 && muiBoneMatrixCount > 256)
    {
        std::snprintf(why, sizeof(why), "%u bone matrices (at most 256)", muiBoneMatrixCount);
    }
    for (uint32_t m = 0; why[0] == 0 && m < muiMaterialCount; ++m)
    {
        const uint64_t code = HGMakePipelineCode(mpMaterials[m].muCodeHigh, mpMaterials[m].muCodeLow);
        // A skinned material reading another slot would draw with bones this surface did not put
        // there.
        if (HGIsSkinnedCode(code) && HGSkinSlotOf(code) != muiBonePairIndex)
        {
            std::snprintf(why, sizeof(why), "material %u skins from slot %u, the surface hands its bones to slot %u",
                          m, HGSkinSlotOf(code), muiBonePairIndex);
        }
    }
    if (why[0] == 0)
    {
        // Comes after the material table is in place, because each mesh's material is looked up in
        // it.
        FixUpMeshes(ctx, why, sizeof(why));
    }
    if (why[0] != 0)
    {
        Refuse("dynamic surface", why);
        Empty();
    }
}

HGDynamicSurface_SP::~HGDynamicSurface_SP()
{
    for (uint32_t i = 0; i < muiMeshCount; ++i)
    {
        MMFree(mpMeshes[i].mpStreamedOffsets);
        mpMeshes[i].mpStreamedOffsets = nullptr;
    }
    // Closes the gaps in place, keeping the other surfaces' entries in order; this surface may
    // have several to drop.
    uint32_t kept = 0;
    for (uint32_t r = 0; r < sm_uiNumStreams; ++r)
    {
        if (sm_apStreamedSurface[r] != this)
        {
            sm_apStreamedSurface[kept++] = sm_apStreamedSurface[r];
        }
    }
    sm_uiNumStreams = kept;
}

bool HGDynamicSurface_SP::FixUpMeshes(const lip::RelocationContext& ctx, char* why, uint32_t size)
{
    // Has to come first: the checks below compare and follow these words as addresses.
    RelocateMeshWords(ctx, true);
    for (uint32_t i = 0; i < muiMeshCount; ++i)
    {
        sHGMesh& mesh = mpMeshes[i];
        // Later code such as SetTransparency writes through this pointer without testing it, so a
        // stray or null one must stop the load here.
        if (!IsOneOf(mesh.mpMaterial, mpMaterials, muiMaterialCount))
        {
            std::snprintf(why, size, "mesh %u is drawn with a material that is not one of the surface's", i);
            return false;
        }
        char reason[128];
        if (CheckMesh(mesh, ctx, muiBoneMatrixCount, reason, sizeof(reason)) != nullptr)
        {
            std::snprintf(why, size, "mesh %u: %s", i, reason);
            return false;
        }
        if (CheckShadowData(mesh, ctx, reason, sizeof(reason)) != nullptr)
        {
            // The mesh still draws; it only casts no built volume.
            DTPrintf("HGSurface: mesh %u drops its shadow-volume data: %s\n", i, reason);
            mesh.mpShadowTriangles = nullptr;
            mesh.mpShadowEdges = nullptr;
            mesh.muiShadowTriangleCount = 0;
            mesh.muiShadowEdgeCount = 0;
        }
        // The graphics processor reads main memory, so data still waiting in the CPU cache has to
        // be written out before a draw uses it.
        DCFlushRange(mesh.mpVertexData, mesh.muiVertexCount * mesh.muiStride);
        if (mesh.mpDisplayList != nullptr)
        {
            DCFlushRange(mesh.mpDisplayList, mesh.muiDisplayListSize);
        }
    }
    return true;
}

uint32_t HGDynamicSurface_SP::ImportMaterials(const lip::RelocationContext& ctx)
{
    // Turns the offset into an address, so it may run once per load; a second call would add the
    // base again.
    mpMaterials = reinterpret_cast<sHGMaterial*>(ctx.GetBaseAddress() + (uint32_t)reinterpret_cast<uintptr_t>(mpMaterials));
    for (uint32_t m = 0; m < muiMaterialCount; ++m)
    {
        HGMaterialMgr_SP::LoadMaterial(mpMaterials[m], ctx);
    }
    return 0;
}

void HGDynamicSurface_SP::SetTransparency(eHGMaterialTransparency transparency)
{
    static const uint32_t kBlendTypes[4] = {1, 2, 3, 5};
    const uint32_t blend = transparency < 4 ? kBlendTypes[transparency] : 0;
    for (uint32_t i = 0; i < muiMeshCount; ++i)
    {
        // Written through the mesh to its material, so meshes that share a material change
        // together.
        mpMeshes[i].mpMaterial->muBlendType = blend;
    }
}

uint32_t HGDynamicSurface_SP::ApplyStreamData(DTMemoryCursor& cursor)
{
    cursor.Skip(4);
    for (uint32_t i = 0; i < muiMeshCount; ++i)
    {
        sHGMesh& mesh = mpMeshes[i];
        if (cursor.ReadU32() == 0)
        {
            continue;
        }
        const uint32_t n = mesh.muiVertexCount;
        // A mesh streamed again before EndStream reuses its array and takes no second place in the
        // list.
        if (mesh.mpStreamedOffsets == nullptr)
        {
            if (sm_uiNumStreams == kMaxStreamRecords)
            {
                DTPrintf("HGDynamicSurface: a frame streams into more than %u meshes; mesh %u keeps its vertices\n",
                         kMaxStreamRecords, i);
                // Steps over exactly what would have been read, so the next mesh's word follows: 5
                // vertices take 4 + 30 + 2 = 36 bytes.
                cursor.Skip(4 + n * 6 + (n & 1) * 2);
                continue;
            }
            mesh.mpStreamedOffsets = static_cast<DTVector3d*>(MMMalloc(n * sizeof(DTVector3d)));
            sm_apStreamedSurface[sm_uiNumStreams++] = this;
        }
        const float scale = cursor.ReadF32();
        for (uint32_t v = 0; v < n; ++v)
        {
            // Separate declarations keep the three reads in x, y, z order; as arguments of one
            // call their order would be open.
            const float x = (float)cursor.ReadS16(), y = (float)cursor.ReadS16(), z = (float)cursor.ReadS16();
            // A full value of 32767 gives the scale itself, so with scale 2 it moves the vertex by
            // 2 units.
            mesh.mpStreamedOffsets[v] = DTVector3d(scale * x / 32767.0f, scale * y / 32767.0f, scale * z / 32767.0f);
        }
        if ((n & 1) != 0)
        {
            cursor.Skip(2);
        }
    }
    return 0;
}

void HGDynamicSurface_SP::EndStream()
{
    for (uint32_t r = 0; r < sm_uiNumStreams; ++r)
    {
        HGDynamicSurface_SP* surface = sm_apStreamedSurface[r];
        for (uint32_t i = 0; i < surface->muiMeshCount; ++i)
        {
            MMFree(surface->mpMeshes[i].mpStreamedOffsets);
            // Cleared because a surface listed several times is visited again, and its arrays must
            // not be freed twice.
            surface->mpMeshes[i].mpStreamedOffsets = nullptr;
        }
    }
    sm_uiNumStreams = 0;
}
