// The map from a texture's unique id to its HGTexture, for textures of load units (found through the
// database) and run-time textures (registered here by their creators).
#pragma once

#include <cstdint>

class HGTexture;

namespace graphics
{
class TextureDictionary
{
public:
    static constexpr uint32_t kBucketCount = 37;

    TextureDictionary();
    // Frees the nodes; the textures are never freed here.
    ~TextureDictionary();
    TextureDictionary(const TextureDictionary&) = delete;
    TextureDictionary& operator=(const TextureDictionary&) = delete;

    static TextureDictionary& GetInstance() { return smTextureDictionnary; }

    // A load-unit id (bit 23 clear): the item of a loaded load unit, null for id 0, for an id of another
    // item type (reported) or when no loaded unit holds it. A run-time id: the registered texture, or null.
    // An id that names nothing (a run-time id not registered, or an item a loaded unit does not have) is
    // reported.
    HGTexture* GetTexture(uint32_t id) const;
    // Registers a run-time texture under its unique id; an id already present keeps its texture. Returns 1.
    uint32_t AddTexture(HGTexture* texture);
    // Forgets the texture's id (the texture is not touched); nothing when absent.
    void RemoveTexture(HGTexture* texture);
    uint32_t GetCount() const { return muCount; }

private:
    struct Node
    {
        uint32_t muId;
        HGTexture* mpTexture;
        Node* mpNext;
    };
    Node* mapBuckets[kBucketCount];
    uint32_t muCount;

    static TextureDictionary smTextureDictionnary;
};
}  // namespace graphics
