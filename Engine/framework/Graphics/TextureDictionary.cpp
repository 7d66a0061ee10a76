/*
 * Turns a texture id into its HGTexture by one of two paths, chosen by a single bit of the id. Ids
 * without the run-time flag are looked up in the load unit that the database finds for them, and
 * ids with it in a chained hash table of registered textures. AddTexture and RemoveTexture work on
 * that table alone and take the key from the texture's own GetUid, so the uid has to stay the same
 * between the two calls.
 */
#include "Engine/framework/Graphics/TextureDictionary.h"

#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Libraries/Base/LoadInPlace/LoadUnit.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"

namespace graphics
{
TextureDictionary TextureDictionary::smTextureDictionnary;

TextureDictionary::TextureDictionary() : mapBuckets{}, muCount(0) {}

TextureDictionary::~TextureDictionary()
{
    for (Node*& head : mapBuckets)
    {
        while (head != nullptr)
        {
            // The link is read first because it is gone once the node is deleted.
            Node* next = head->mpNext;
            delete head;
            head = next;
        }
    }
    muCount = 0;
}

HGTexture* TextureDictionary::GetTexture(uint32_t id) const
{
    if ((id & lip::kUidRuntimeFlag) == 0)
    {
        if (id == 0)
        {
            return nullptr;
        }
        if (lip::UidType(id) != UIDTYPE_TEXTURE)
        {
            // The item would be of another class: a camera target or a pixel write must never reach it.
            DTPrintf("TextureDictionary: 0x%08x is not a texture's id (its type is %u)\n", id,
                     lip::UidType(id));
            return nullptr;
        }
        database::DatabaseManager* db = database::DatabaseManager::GetExistingInstance();
        lip::LoadUnit* lu = db != nullptr ? db->GetLoadUnit(id) : nullptr;
        if (lu == nullptr)
        {
            return nullptr;  // its load unit is not loaded (yet)
        }
        HGTexture* texture = static_cast<HGTexture*>(lu->InternalQueryByUid(id));
        if (texture == nullptr)
        {
            DTPrintf("TextureDictionary: the loaded load unit of id 0x%08x holds no such texture\n", id);
        }
        return texture;
    }
    // Ids 37 apart share a chain (0x800000 and 0x800025 both fall in bucket 5), so the full id is
    // compared on each node.
    for (const Node* n = mapBuckets[id % kBucketCount]; n != nullptr; n = n->mpNext)
    {
        if (n->muId == id)
        {
            return n->mpTexture;
        }
    }
    DTPrintf("TextureDictionary: no run-time texture has id 0x%08x\n", id);
    return nullptr;
}

uint32_t TextureDictionary::AddTexture(HGTexture* texture)
{
    const uint32_t id = texture->GetUid();
    Node*& head = mapBuckets[id % kBucketCount];
    for (const Node* n = head; n != nullptr; n = n->mpNext)
    {
        if (n->muId == id)
        {
            return 1;
        }
    }
    head = new Node{id, texture, head};
    ++muCount;
    return 1;
}

void TextureDictionary::RemoveTexture(HGTexture* texture)
{
    const uint32_t id = texture->GetUid();
    // link points at the pointer that leads to the current node, so the same assignment unlinks a
    // bucket's first node and a later one. The match is by id, not by texture pointer.
    for (Node** link = &mapBuckets[id % kBucketCount]; *link != nullptr; link = &(*link)->mpNext)
    {
        if ((*link)->muId == id)
        {
            Node* dead = *link;
            *link = dead->mpNext;
            delete dead;
            --muCount;
            return;
        }
    }
}
}  // namespace graphics
