// Surface of this platform: relocates the mesh array, checks and fixes up meshes for the surface kinds,
// and releases what the pipelines attached to each mesh when it goes.
//
// A surface whose records reach past their load unit's data, or whose meshes a pipeline could not draw
// safely (counts, strides, strip indices or display lists beyond their vertices), is refused: a message
// names it and it is left with no meshes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/Libraries/H/Graphics/HGSurface_BC.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"

class HGSurface_SP : public HGSurface_BC
{
public:
    // In place: the mesh offset becomes an address; a mesh array outside the data refuses the surface.
    explicit HGSurface_SP(const lip::RelocationContext& ctx);
    // Releases each mesh's run-time data (sHGMesh::~sHGMesh); the records belong to the load unit.
    ~HGSurface_SP() override;

    // Null when a mesh whose words are addresses can be drawn: vertices, strips, indices, display list and
    // effect block inside the data, the stride the format needs (at most 255), indices below the vertex
    // count, a display list of vertex-format-0 draws whose indices name existing vertices, and the bones of
    // skinned vertices below boneCount. Otherwise the reason, written into why.
    // The shadow-volume triangles and edges of a dynamic mesh: inside the data, naming its vertices and its
    // triangles. Null when sound (or absent); else the reason, and the caller drops them.
    static const char* CheckShadowData(const sHGMesh& mesh, const lip::RelocationContext& ctx, char* why,
                                       size_t size);
    static const char* CheckMesh(const sHGMesh& mesh, const lip::RelocationContext& ctx, uint32_t boneCount,
                                 char* why, size_t size);

protected:
    // True when p is the address of one of the count elements of array: a relocated word that lands inside
    // an element, or outside the array, is not one of them.
    template <class T>
    static bool IsOneOf(const T* p, const T* array, uint32_t count)
    {
        if (array == nullptr || p < array)
        {
            return false;
        }
        const uintptr_t at = reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(array);
        return at % sizeof(T) == 0 && at / sizeof(T) < count;
    }
    // Reports the surface (kind names it) and leaves it without meshes.
    void Refuse(const char* kind, const char* why);
    // Turns the offset words of every mesh into addresses. Dynamic surfaces: material and vertices always,
    // the other data words unless they hold 0xFFFFFFFF; static surfaces: material, vertices, strips, indices
    // and display list always, no shadow data and no effect block. The run-time words start empty.
    void RelocateMeshWords(const lip::RelocationContext& ctx, bool dynamic);
};
