// The per-model list of material UV matrices that UV-matrix animations and logic feed, and what it asks of
// the model it belongs to: its level-of-detail count, the switch of the UV-matrix effect on one level, and
// the materials of a level that show a texture. At most one entry per material; the list owns its entries
// (new ones go right after the head). Drawing reads the list from its head. Main thread only.
#pragma once

#include <cstdint>

class DTMatrix;
class HGUVMatrixAnimEntry;
struct sHGMaterial;

class EFUVMatrixAnimClient
{
public:
    // An animation that drives this model's materials (texture-swap and UV-matrix animations, which logic
    // may connect to another object's model): told when the model goes, so that it lets go of it.
    class Driver
    {
    public:
        virtual void ClientGone() = 0;
        Driver* mpNextDriver = nullptr;

    protected:
        ~Driver() = default;
    };

    // Materials one level's query returns at most.
    static constexpr uint32_t kMaxMaterialsPerQuery = 16;

    EFUVMatrixAnimClient();
    // Deletes every entry and tells every driver.
    virtual ~EFUVMatrixAnimClient();
    EFUVMatrixAnimClient(const EFUVMatrixAnimClient&) = delete;
    EFUVMatrixAnimClient& operator=(const EFUVMatrixAnimClient&) = delete;

    virtual uint32_t UVMatrixAnimGetLodCount() = 0;
    virtual void UVMatrixAnimActivate(bool on, uint32_t lod) = 0;
    // out[0 .. count) on entry is the capacity; count becomes the number found.
    virtual void UVMatrixAnimGetMaterials(sHGMaterial** out, uint32_t& count, uint32_t lod, uint32_t textureId) = 0;

    // Logic's forms, by texture unique id over levels 0 to lod (clamped to the last level): every material of
    // those levels that shows the texture gets the matrix (a new entry or its existing one), and each level
    // that has such materials is switched on.
    void AddUVMatrixAnim(uint32_t textureUid, const DTMatrix* matrix, uint32_t lod);
    // Copies the matrix into the existing entries of those materials.
    void UpdateUVMatrixAnim(uint32_t textureUid, const DTMatrix* matrix, uint32_t lod);
    // Deletes those materials' entries; a level after which the list is empty is switched off.
    void RemoveUVMatrixAnim(uint32_t textureUid, uint32_t lod);

    // The animations' forms. A new identity entry for the material (levels 0 to lod switched on) and its
    // matrix, which the caller drives while it plays; null when the material already has an entry.
    DTMatrix* AddUVMatrixAnim(const sHGMaterial* material, uint32_t lod);
    // Deletes the material's entry, if any; an empty list switches every level off.
    void RemoveUVMatrixAnim(const sHGMaterial* material);

    // An existing entry of the material gets the matrix, or a new one is made with it.
    void InsertUVMatrixAnimInList(const sHGMaterial* material, const DTMatrix* matrix);
    // A new identity entry and its matrix; null (nothing changed) when the material has one.
    DTMatrix* InsertUVMatrixAnimInList(const sHGMaterial* material);

    HGUVMatrixAnimEntry* GetUVMatrixAnimList() const { return mpUVMatrixAnimHead; }
    uint32_t GetUVMatrixAnimCount() const { return muiUVMatrixAnimCount; }
    HGUVMatrixAnimEntry* FindUVMatrixAnim(const sHGMaterial* material) const;

    // Once each; removing one that is not there does nothing.
    void AddDriver(Driver* driver);
    void RemoveDriver(Driver* driver);

private:
    // Levels 0 to min(lod, count - 1); none when the model has no level.
    uint32_t LevelsUpTo(uint32_t lod);
    // fn(level, materials, count) with each level's materials that show the texture.
    template <class Fn>
    void ForEachLevelQuery(uint32_t textureUid, uint32_t lod, Fn fn);
    void Unlink(HGUVMatrixAnimEntry* entry);
    HGUVMatrixAnimEntry* NewEntry(const sHGMaterial* material, const DTMatrix& matrix);

    uint32_t muiUVMatrixAnimCount;
    HGUVMatrixAnimEntry* mpUVMatrixAnimHead;
    Driver* mpDrivers;
};
