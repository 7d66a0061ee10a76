/*
 * Writes an environment item: an octree over the regions, the region records, the static surfaces
 * and the clones with their models. AddEnvironment builds the tree in memory first, then reserves
 * zeroed arrays in the item and fills them by offset, so records can point at one another.
 * Surfaces and clone models go in before the region loop because region records point at both. The
 * clone and group arrays are shared by the regions: one pass counts them, and a later pass in the
 * same region order hands out the slots. Two helpers make a box as a region and as a mesh.
 */
#include "Tools/LoadUnitBuilder/EnvironmentWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>

#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"

namespace lub
{
namespace
{
// Children and regions are held as indexes here, since item offsets are known only after the
// arrays are reserved. At most one of the two is set; both stay -1 in an empty leaf.
struct Node
{
    float mSphere[4];
    uint16_t mFlags;
    int mFirstChild = -1;  // inner nodes
    int mRegion = -1;      // leaves
};

// Returns the offset of the new block. A size of 0 still takes one byte, so Append gets a real
// pointer; callers that store a pointer to an empty array write null instead of this offset.
uint32_t AppendZeroBytes(Item& item, size_t size, uint32_t alignment)
{
    const std::vector<uint8_t> zeros(std::max<size_t>(size, 1), 0);
    return item.Append(zeros.data(), zeros.size(), alignment);
}

// Reads back a word already stored in the item; at + 4 must not pass the item's end. memcpy avoids
// an unaligned or aliased read.
uint32_t WordAt(const Item& item, size_t at)
{
    uint32_t w;
    std::memcpy(&w, item.Bytes().data() + at, 4);
    return w;
}

// The sphere round the spheres of the regions.
void Enclose(const std::vector<EnvRegionDesc>& regions, const std::vector<int>& which, float out[4])
{
    // With no regions these limits cancel out: the centre becomes 0 and the radius 0.0001.
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (int r : which)
    {
        for (int k = 0; k < 3; ++k)
        {
            lo[k] = std::min(lo[k], regions[r].mSphere[k] - regions[r].mSphere[3]);
            hi[k] = std::max(hi[k], regions[r].mSphere[k] + regions[r].mSphere[3]);
        }
    }
    double radius = 0.0;
    for (int k = 0; k < 3; ++k)
    {
        out[k] = 0.5f * (lo[k] + hi[k]);
    }
    // The box centre is fixed first, then the radius is the farthest reach from it. Spheres of
    // radius 1 at x = 0 and x = 10 give limits -1 and 11, centre 5 and radius 5 + 1 = 6, stored as
    // about 6.0007.
    for (int r : which)
    {
        const double dx = regions[r].mSphere[0] - out[0], dy = regions[r].mSphere[1] - out[1],
                     dz = regions[r].mSphere[2] - out[2];
        radius = std::max(radius, std::sqrt(dx * dx + dy * dy + dz * dz) + regions[r].mSphere[3]);
    }
    // The small margin, relative and absolute, keeps float rounding from leaving a region's sphere
    // sticking out.
    out[3] = float(radius * 1.0001 + 1e-4);
}

// Splits the regions of an inner node into its eight children, breadth first.
std::vector<Node> BuildOctree(const std::vector<EnvRegionDesc>& regions, uint16_t rootFlags)
{
    // The two vectors run in parallel: members[n] lists the regions under nodes[n], so each push
    // to one needs a push to the other.
    std::vector<Node> nodes(1);
    std::vector<std::vector<int>> members(1);
    for (size_t i = 0; i < regions.size(); ++i)
    {
        members[0].push_back(int(i));
    }
    Enclose(regions, members[0], nodes[0].mSphere);
    nodes[0].mFlags = rootFlags;
    // The vector serves as the queue: it grows while the loop runs, and size() is read again on
    // each turn. This puts a node's eight children side by side and after their parent.
    for (size_t n = 0; n < nodes.size(); ++n)
    {
        // A copy, because the push_back on members below may move the storage.
        const std::vector<int> mine = members[n];
        const bool root = n == 0;
        // The root is split even with no region or one, so an empty environment gets nine nodes:
        // the root and eight empty leaves.
        if (!root && mine.size() <= 1)
        {
            nodes[n].mFlags = uint16_t(mine.empty() ? 0x3 : 0x1);
            nodes[n].mRegion = mine.empty() ? -1 : mine[0];
            continue;
        }
        std::vector<int> parts[8];
        for (int r : mine)
        {
            // One bit per axis, set when the region's centre is at or above the node's. Centre (3,
            // -1, 0) against (0, 0, 0) gives 1 + 0 + 4 = octant 5.
            const int octant = (regions[r].mSphere[0] >= nodes[n].mSphere[0] ? 1 : 0) |
                               (regions[r].mSphere[1] >= nodes[n].mSphere[1] ? 2 : 0) |
                               (regions[r].mSphere[2] >= nodes[n].mSphere[2] ? 4 : 0);
            parts[octant].push_back(r);
        }
        // Regions that all fall in one octant (one centre): shared out in turn so the split ends.
        for (int o = 0; o < 8; ++o)
        {
            // Without this, regions with one centre would be split for ever. Dealing them out
            // makes each part smaller than the whole: ten regions give parts 0 and 1 two each and
            // the others one. The size test leaves out a root with no region or one, whose
            // children are leaves anyway.
            if (parts[o].size() == mine.size() && mine.size() > 1)
            {
                for (int i = 0; i < 8; ++i)
                {
                    parts[i].clear();
                }
                for (size_t i = 0; i < mine.size(); ++i)
                {
                    parts[i % 8].push_back(mine[i]);
                }
                break;
            }
        }
        // Taken before the pushes, so it is the index of the first child.
        nodes[n].mFirstChild = int(nodes.size());
        for (int o = 0; o < 8; ++o)
        {
            Node child;
            if (parts[o].empty())
            {
                // An empty octant has no spheres to enclose, so it takes the parent's centre with
                // radius 0.
                std::memcpy(child.mSphere, nodes[n].mSphere, sizeof(child.mSphere));
                child.mSphere[3] = 0.0f;
            }
            else
            {
                Enclose(regions, parts[o], child.mSphere);
            }
            // Stays 0 for an inner node; a leaf gets its flags when the loop reaches it.
            child.mFlags = 0;
            nodes.push_back(child);
            members.push_back(parts[o]);
        }
    }
    return nodes;
}
}  // namespace

EnvRegionDesc BoxRegion(const float min[3], const float max[3])
{
    EnvRegionDesc r;
    double r2 = 0.0;
    for (int k = 0; k < 3; ++k)
    {
        r.mBoxMin[k] = min[k];
        r.mBoxMax[k] = max[k];
        r.mSphere[k] = 0.5f * (min[k] + max[k]);
        // Adds the square of half the edge, so the root of the sum is half the diagonal. A box
        // from -1 to 1 on each axis gives 1 + 1 + 1 = 3 and a radius of about 1.732 before the
        // margin.
        r2 += 0.25 * double(max[k] - min[k]) * double(max[k] - min[k]);
    }
    r.mSphere[3] = float(std::sqrt(r2) * 1.0001);
    return r;
}

// Each face has four vertices of its own, since normal and shade differ between faces that share a
// corner: 24 vertices in six strips.
MeshDesc ColouredBoxMesh(const float min[3], const float max[3], uint32_t colour, uint32_t material)
{
    MeshDesc mesh;
    mesh.mFormat = kHGVertexNormal | kHGVertexColor0;
    mesh.mMaterial = material;
    // Scales the three upper bytes and keeps the lowest, the alpha. Adding 0.5 rounds: 255 at 0.5
    // gives 128. A factor above 1 could carry into the next byte.
    const auto shade = [colour](float f)
    {
        uint32_t out = colour & 0xFFu;
        for (int shift = 8; shift < 32; shift += 8)
        {
            out |= uint32_t(float((colour >> shift) & 0xFFu) * f + 0.5f) << shift;
        }
        return out;
    };
    // Each face: a fixed axis at its low or high side, the two others running round it.
    for (int axis = 0; axis < 3; ++axis)
    {
        for (int side = 0; side < 2; ++side)
        {
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            const float f = axis == 1 ? (side == 1 ? 1.0f : 0.5f) : (axis == 0 ? 0.8f : 0.65f);
            std::vector<uint16_t> strip;
            for (int corner = 0; corner < 4; ++corner)
            {
                float p[3];
                p[axis] = side == 0 ? min[axis] : max[axis];
                // The corner's bits pick the ends of the two axes: low-low, high-low, low-high,
                // high-high. This zigzag makes four vertices a strip of two triangles.
                p[u] = (corner & 1) ? max[u] : min[u];
                p[v] = (corner & 2) ? max[v] : min[v];
                mesh.mPositions.insert(mesh.mPositions.end(), {p[0], p[1], p[2]});
                float n[3] = {0, 0, 0};
                n[axis] = side == 0 ? -1.0f : 1.0f;
                mesh.mNormals.insert(mesh.mNormals.end(), {n[0], n[1], n[2]});
                mesh.mColors0.push_back(shade(f));
                // The index of the vertex just added, at three floats per position.
                strip.push_back(uint16_t(mesh.mPositions.size() / 3 - 1));
            }
            mesh.mStrips.push_back(strip);
        }
    }
    return mesh;
}

// Throws std::logic_error for a surface or model index out of range; by then the item has already
// been added to the load unit.
Item& AddEnvironment(LoadUnitBuilder& lu, const std::string& name, const EnvironmentDesc& desc)
{
    Item& item = lu.AddItem(UIDTYPE_ENVIRONMENT, name, kEnvironmentSize);
    item.SetU32(48, 0xFFFFFFFFu);  // no owner
    const std::vector<Node> nodes = BuildOctree(desc.mRegions, desc.mRootFlags);
    const uint32_t nodesAt = AppendZeroBytes(item, nodes.size() * kEnvNodeSize, 16);
    const uint32_t regionsAt = AppendZeroBytes(item, desc.mRegions.size() * kEnvRegionSize, 16);
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        const uint32_t at = nodesAt + uint32_t(i * kEnvNodeSize);
        item.SetBytes(at, nodes[i].mSphere, 16);
        item.SetU16(at + 0x28, nodes[i].mFlags);
        // The word at 0x2C serves both kinds of node: the first of the eight children, or a leaf's
        // region. Flag 0x1 in mFlags tells a leaf.
        if (nodes[i].mFirstChild >= 0)
        {
            item.SetOffset(at + 0x2C, nodesAt + uint32_t(nodes[i].mFirstChild) * kEnvNodeSize);
        }
        else if (nodes[i].mRegion >= 0)
        {
            item.SetOffset(at + 0x2C, regionsAt + uint32_t(nodes[i].mRegion) * kEnvRegionSize);
        }
        else
        {
            item.SetNull(at + 0x2C);
        }
    }
    item.SetU32(0x40, uint32_t(nodes.size())).SetOffset(0x4C, nodesAt).SetNull(0x88);
    item.SetU32(0x8C, uint32_t(desc.mRegions.size()));
    if (desc.mRegions.empty())
    {
        item.SetNull(0x90);
    }
    else
    {
        item.SetOffset(0x90, regionsAt);
    }

    const uint32_t staticAt = AppendStaticSurfaceContainer(item, desc.mSurfaces);
    item.SetOffset(0x94, staticAt);
    // The container's word at 20 gives the offset of its surface table, one word per surface,
    // which surfaceAt reads back. The container must therefore be appended first.
    const uint32_t surfaceTable = WordAt(item, staticAt + 20);
    const auto surfaceAt = [&](int s) -> uint32_t
    {
        if (s < 0 || size_t(s) >= desc.mSurfaces.mSurfaces.size())
        {
            throw std::logic_error("lub: environment region names static surface " + std::to_string(s));
        }
        return WordAt(item, surfaceTable + 4u * uint32_t(s));
    };

    // Clones: every region's clones grouped by model; the groups of a region consecutive.
    size_t cloneCount = 0;
    for (const EnvRegionDesc& r : desc.mRegions)
    {
        cloneCount += r.mClones.size();
    }
    // These stay 0 without clone models. They are not used then, since a clone in any region fails
    // the model check below.
    uint32_t clonesAt = 0, groupsAt = 0, modelsTable = 0;
    std::vector<uint32_t> modelAt;
    if (!desc.mCloneModels.empty())
    {
        const uint32_t container = AppendZeroBytes(item, 28, 4);
        item.SetOffset(0x98, container);
        modelsTable = AppendZeroBytes(item, desc.mCloneModels.size() * 4, 4);
        for (size_t m = 0; m < desc.mCloneModels.size(); ++m)
        {
            const EnvCloneModelDesc& md = desc.mCloneModels[m];
            const uint32_t at = AppendZeroBytes(item, 48, 16);
            modelAt.push_back(at);
            item.SetOffset(modelsTable + 4 * uint32_t(m), at);
            const uint32_t surface = AppendDynamicSurface(item, md.mSurface);
            item.SetU32(at, md.mFlags).SetOffset(at + 4, surface).SetOffset(at + 8, surface).SetNull(at + 12);
            item.SetBytes(at + 16, md.mMotion, 16);
            const float f = md.mFadeDistance;
            // Both distances are stored plain and squared: 50 gives 50, 2500, 60 and 3600.
            item.SetF32(at + 32, f).SetF32(at + 36, f * f).SetF32(at + 40, f + 10.0f);
            item.SetF32(at + 44, (f + 10.0f) * (f + 10.0f));
        }
        clonesAt = AppendZeroBytes(item, cloneCount * kEnvCloneSize, 16);
        size_t groupCount = 0;
        for (const EnvRegionDesc& r : desc.mRegions)
        {
            // Counts the distinct models of this region: clones of models 2, 0, 2 need two groups.
            // A model used in two regions counts in both. The total must match what the region
            // loop below hands out.
            std::vector<uint32_t> seen;
            for (const EnvCloneDesc& c : r.mClones)
            {
                if (std::find(seen.begin(), seen.end(), c.mModel) == seen.end())
                {
                    seen.push_back(c.mModel);
                }
            }
            groupCount += seen.size();
        }
        groupsAt = AppendZeroBytes(item, groupCount * 12, 4);
        item.SetU32(container, uint32_t(desc.mCloneModels.size())).SetU32(container + 4, 0);
        item.SetOffset(container + 8, modelsTable).SetU32(container + 12, uint32_t(cloneCount));
        item.SetU32(container + 16, uint32_t(groupCount));
        if (cloneCount != 0)
        {
            item.SetOffset(container + 20, clonesAt);
        }
        else
        {
            item.SetNull(container + 20);
        }
        if (groupCount != 0)
        {
            item.SetOffset(container + 24, groupsAt);
        }
        else
        {
            item.SetNull(container + 24);
        }
    }
    else
    {
        item.SetNull(0x98);
    }

    // Both run on across the regions, so a region's groups and clones lie together in the shared
    // arrays.
    uint32_t nextClone = 0, nextGroup = 0;
    for (size_t i = 0; i < desc.mRegions.size(); ++i)
    {
        const EnvRegionDesc& r = desc.mRegions[i];
        const uint32_t at = regionsAt + uint32_t(i * kEnvRegionSize);
        item.SetBytes(at, r.mSphere, 16).SetBytes(at + 16, r.mBoxMin, 12).SetBytes(at + 28, r.mBoxMax, 12);
        if (r.mOpaque >= 0)
        {
            item.SetOffset(at + 0x30, surfaceAt(r.mOpaque));
        }
        else
        {
            item.SetNull(at + 0x30);
        }
        if (r.mTransparent >= 0)
        {
            item.SetOffset(at + 0x34, surfaceAt(r.mTransparent));
        }
        else
        {
            item.SetNull(at + 0x34);
        }
        std::vector<uint32_t> order;
        for (const EnvCloneDesc& c : r.mClones)
        {
            // Checked before the model is used as an index into modelAt below.
            if (c.mModel >= desc.mCloneModels.size())
            {
                throw std::logic_error("lub: environment clone names model " + std::to_string(c.mModel));
            }
            if (std::find(order.begin(), order.end(), c.mModel) == order.end())
            {
                order.push_back(c.mModel);
            }
        }
        item.SetU32(at + 0x28, uint32_t(order.size()));
        if (order.empty())
        {
            item.SetNull(at + 0x2C);
            continue;
        }
        item.SetOffset(at + 0x2C, groupsAt + nextGroup * 12);
        for (uint32_t model : order)
        {
            const uint32_t group = groupsAt + nextGroup++ * 12;
            const uint32_t first = nextClone;
            // One pass per model puts its clones side by side. Models 2, 0, 2 are written as
            // first, third, second clone: the group of model 2 starts at 0 with two, that of model
            // 0 at 2 with one.
            for (const EnvCloneDesc& c : r.mClones)
            {
                if (c.mModel != model)
                {
                    continue;
                }
                const uint32_t ca = clonesAt + nextClone++ * kEnvCloneSize;
                float m[16];
                std::memcpy(m, c.mMatrix, sizeof(m));
                // The fourth elements of the matrix rows carry other values in the record: alpha
                // in row 0, the radius in row 3.
                m[3] = 1.0f;  // alpha, rewritten when listed
                m[15] = c.mRadius;
                // The position is stored a second time, after the matrix.
                item.SetBytes(ca, m, 64).SetBytes(ca + 0x40, &c.mMatrix[12], 12);
                item.SetNull(ca + 0x54).SetOffset(ca + 0x58, modelAt[model]);
            }
            item.SetOffset(group, modelAt[model]).SetU32(group + 4, nextClone - first);
            item.SetOffset(group + 8, clonesAt + first * kEnvCloneSize);
        }
    }
    return item;
}
}  // namespace lub
