/*
 * Keeps a doubly linked list of material matrices that two kinds of caller share. Texture calls
 * ask the model, level by level, which materials show a texture, then add, overwrite or delete
 * their entries; material calls go straight to one entry and hand out its matrix for the caller to
 * write. Both look an entry up before making one, which keeps materials unique. The effect is
 * switched on as entries are added and off once the count reaches zero.
 */
#include "Engine/framework/ModelInstance/EFUVMatrixAnimClient.h"

#include "Engine/Libraries/H/Graphics/HGUVMatrixAnimEntry.h"

EFUVMatrixAnimClient::EFUVMatrixAnimClient() : muiUVMatrixAnimCount(0), mpUVMatrixAnimHead(nullptr), mpDrivers(nullptr) {}

EFUVMatrixAnimClient::~EFUVMatrixAnimClient()
{
    while (mpUVMatrixAnimHead != nullptr)
    {
        HGUVMatrixAnimEntry* next = mpUVMatrixAnimHead->mpNext;
        delete mpUVMatrixAnimHead;
        mpUVMatrixAnimHead = next;
    }
    muiUVMatrixAnimCount = 0;
    // Each driver is detached before its call, so a RemoveDriver from inside ClientGone finds
    // nothing and returns. The derived model is already destroyed here, so ClientGone must not
    // reach the pure virtual level functions.
    while (Driver* d = mpDrivers)
    {
        mpDrivers = d->mpNextDriver;
        d->mpNextDriver = nullptr;
        d->ClientGone();
    }
}

void EFUVMatrixAnimClient::AddDriver(Driver* driver)
{
    // Adding a listed driver again moves it to the front; without this its next link could point
    // to itself.
    RemoveDriver(driver);
    driver->mpNextDriver = mpDrivers;
    mpDrivers = driver;
}

void EFUVMatrixAnimClient::RemoveDriver(Driver* driver)
{
    // Walking the links rather than the drivers lets one assignment unhook the first or a later
    // one.
    for (Driver** link = &mpDrivers; *link != nullptr; link = &(*link)->mpNextDriver)
    {
        if (*link == driver)
        {
            *link = driver->mpNextDriver;
            driver->mpNextDriver = nullptr;
            return;
        }
    }
}

uint32_t EFUVMatrixAnimClient::LevelsUpTo(uint32_t lod)
{
    const uint32_t count = UVMatrixAnimGetLodCount();
    if (count == 0)
        return 0;
    // With 3 levels, lod 7 gives 2 + 1 = 3 and lod 1 gives 2. Zero levels must return earlier,
    // since count - 1 would wrap.
    return (lod < count - 1 ? lod : count - 1) + 1;
}

HGUVMatrixAnimEntry* EFUVMatrixAnimClient::FindUVMatrixAnim(const sHGMaterial* material) const
{
    for (HGUVMatrixAnimEntry* e = mpUVMatrixAnimHead; e != nullptr; e = e->mpNext)
    {
        if (e->mpMaterial == material)
            return e;
    }
    return nullptr;
}

HGUVMatrixAnimEntry* EFUVMatrixAnimClient::NewEntry(const sHGMaterial* material, const DTMatrix& matrix)
{
    HGUVMatrixAnimEntry* e = new HGUVMatrixAnimEntry();
    e->mpMaterial = const_cast<sHGMaterial*>(material);
    e->mMatrix = matrix;
    if (mpUVMatrixAnimHead == nullptr)
    {
        mpUVMatrixAnimHead = e;
    }
    else
    {
        // The head stays put: adding A, B, C gives A, C, B.
        e->mpPrevious = mpUVMatrixAnimHead;
        e->mpNext = mpUVMatrixAnimHead->mpNext;
        if (e->mpNext != nullptr)
            e->mpNext->mpPrevious = e;
        mpUVMatrixAnimHead->mpNext = e;
    }
    ++muiUVMatrixAnimCount;
    return e;
}

void EFUVMatrixAnimClient::Unlink(HGUVMatrixAnimEntry* e)
{
    if (e->mpPrevious != nullptr)
        e->mpPrevious->mpNext = e->mpNext;
    else
        mpUVMatrixAnimHead = e->mpNext;
    if (e->mpNext != nullptr)
        e->mpNext->mpPrevious = e->mpPrevious;
    // Matrix pointers handed out for this entry dangle from here on.
    delete e;
    --muiUVMatrixAnimCount;
}

void EFUVMatrixAnimClient::InsertUVMatrixAnimInList(const sHGMaterial* material, const DTMatrix* matrix)
{
    const DTMatrix& m = matrix != nullptr ? *matrix : DTMatrix::mIdentity;
    if (HGUVMatrixAnimEntry* e = FindUVMatrixAnim(material))
        e->mMatrix = m;
    else
        NewEntry(material, m);
}

DTMatrix* EFUVMatrixAnimClient::InsertUVMatrixAnimInList(const sHGMaterial* material)
{
    // Null keeps a second caller from driving a matrix that is already in use.
    if (FindUVMatrixAnim(material) != nullptr)
        return nullptr;
    return &NewEntry(material, DTMatrix::mIdentity)->mMatrix;
}

template <class Fn>
void EFUVMatrixAnimClient::ForEachLevelQuery(uint32_t textureUid, uint32_t lod, Fn fn)
{
    const uint32_t levels = LevelsUpTo(lod);
    for (uint32_t l = 0; l < levels; ++l)
    {
        sHGMaterial* found[kMaxMaterialsPerQuery];
        uint32_t n = kMaxMaterialsPerQuery;  // each level may return as many, whatever the one before did
        UVMatrixAnimGetMaterials(found, n, l, textureUid);
        fn(l, found, n);
    }
}

void EFUVMatrixAnimClient::AddUVMatrixAnim(uint32_t textureUid, const DTMatrix* matrix, uint32_t lod)
{
    ForEachLevelQuery(textureUid, lod, [&](uint32_t l, sHGMaterial* const* found, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i)
            InsertUVMatrixAnimInList(found[i], matrix);
        // Counts materials found, not entries made, so adding again still switches the level on.
        if (n != 0)
            UVMatrixAnimActivate(true, l);
    });
}

void EFUVMatrixAnimClient::UpdateUVMatrixAnim(uint32_t textureUid, const DTMatrix* matrix, uint32_t lod)
{
    if (mpUVMatrixAnimHead == nullptr || matrix == nullptr)
        return;
    ForEachLevelQuery(textureUid, lod, [&](uint32_t, sHGMaterial* const* found, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i)
        {
            if (HGUVMatrixAnimEntry* e = FindUVMatrixAnim(found[i]))
                e->mMatrix = *matrix;
        }
    });
}

void EFUVMatrixAnimClient::RemoveUVMatrixAnim(uint32_t textureUid, uint32_t lod)
{
    if (mpUVMatrixAnimHead == nullptr)
        return;
    ForEachLevelQuery(textureUid, lod, [&](uint32_t l, sHGMaterial* const* found, uint32_t n) {
        for (uint32_t i = 0; i < n && mpUVMatrixAnimHead != nullptr; ++i)
        {
            if (HGUVMatrixAnimEntry* e = FindUVMatrixAnim(found[i]))
                Unlink(e);
        }
        // Tested even when the level had no match: once the list is empty, each later level up to
        // lod goes off too, while earlier levels keep their state.
        if (muiUVMatrixAnimCount == 0)
        {
            UVMatrixAnimActivate(false, l);
            mpUVMatrixAnimHead = nullptr;
        }
    });
}

DTMatrix* EFUVMatrixAnimClient::AddUVMatrixAnim(const sHGMaterial* material, uint32_t lod)
{
    DTMatrix* matrix = InsertUVMatrixAnimInList(material);
    const uint32_t levels = LevelsUpTo(lod);
    // Runs even when the material already had an entry and null is returned.
    for (uint32_t l = 0; l < levels; ++l)
        UVMatrixAnimActivate(true, l);
    return matrix;
}

void EFUVMatrixAnimClient::RemoveUVMatrixAnim(const sHGMaterial* material)
{
    if (HGUVMatrixAnimEntry* e = FindUVMatrixAnim(material))
        Unlink(e);
    // Also true when nothing was found in an already empty list.
    if (muiUVMatrixAnimCount == 0)
    {
        mpUVMatrixAnimHead = nullptr;
        const uint32_t levels = UVMatrixAnimGetLodCount();
        for (uint32_t l = 0; l < levels; ++l)
            UVMatrixAnimActivate(false, l);
    }
}
