#include "Engine/framework/Database/TypeRegistry.h"

#include "Engine/Libraries/H/Audio/HARefCounter.h"
#include "Engine/Libraries/H/Graphics/HGPalette.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/framework/Database/QuadPalette.h"
#include "Libraries/Base/LoadInPlace/GraphicsItemTypes.h"

namespace database
{

void RegisterRuntimeTypes()
{
    // Every item class and sub-object class of the database's list registers here once its subsystem
    // builds it (slots and ids are independent, so the order has no effect). Built so far:
    RegisterLipItemType<HALibrary::HARefCounter>(19);
    RegisterLipItemType<HGPalette>(lip::kItemTypePalette);
    RegisterLipItemType<HGTexture>(lip::kItemTypeTexture);
    RegisterLipItemType<QuadPalette>(lip::kItemTypeQuadPalette);
}

unsigned long CreateItemRun(const lip::LoadUnit& lu, unsigned long type, unsigned long first,
                            unsigned long count, lip::RelocationContext& ctx)
{
    const unsigned long total = lu.GetItemCount(type);
    lip::LipItemFactory<>* factory = lip::LipObjectFactory::GetInstance().GetItemFactory(type);
    if (total == 0 || factory == nullptr || first >= total)
    {
        return 0;
    }
    if (count > total - first)
    {
        count = total - first;
    }
    const lip::LoadUnitDataEntry* entries = lu.GetDataEntries(type);
    factory->CreateLipItemBatch(entries + first, entries + first + count, ctx);
    return count;
}

bool DestroyItemTable(const lip::LoadUnit& lu, unsigned long type)
{
    const unsigned long total = lu.GetItemCount(type);
    lip::LipItemFactory<>* factory = lip::LipObjectFactory::GetInstance().GetItemFactory(type);
    if (total == 0 || factory == nullptr)
    {
        return false;
    }
    const lip::LoadUnitDataEntry* entries = lu.GetDataEntries(type);
    factory->DestroyLipItemBatch(entries, entries + total);
    return true;
}

void CreateAllItems(const lip::LoadUnit& lu, lip::RelocationContext& ctx)
{
    for (unsigned long type = 0; type < lip::kLoadUnitTableCount; ++type)
    {
        CreateItemRun(lu, type, 0, lu.GetItemCount(type), ctx);
    }
}

void DestroyAllItems(const lip::LoadUnit& lu)
{
    for (unsigned long type = 0; type < lip::kLoadUnitTableCount; ++type)
    {
        DestroyItemTable(lu, type);
    }
}

}  // namespace database
