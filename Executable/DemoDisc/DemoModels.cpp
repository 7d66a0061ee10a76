/*
 * Builds the demo's checker textures and its five small models and adds them to a load unit. A
 * model function fills flat vertex arrays and index strips, pairs the mesh with a material and,
 * for all but the snake, hands both to OnePart, which wraps them in a one-joint model. Materials
 * refer to textures by name, so a name given to Textured has to match one given to AddChecker. Two
 * thin wrappers at the end offer the crate and the checker to the rest of the demo.
 */
#include "Executable/DemoDisc/DemoModels.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Tools/LoadUnitBuilder/GraphicsWriters.h"

namespace
{
// A 16 x 16 RGBA8 texture of 4 x 4 squares of two colours (RGBA, red in the top byte).
void AddChecker(lub::LoadUnitBuilder& lu, const std::string& name, uint32_t a, uint32_t b)
{
    std::vector<uint8_t> rgba;
    for (uint32_t y = 0; y < 16; ++y)
    {
        for (uint32_t x = 0; x < 16; ++x)
        {
            // The parity of the square's column plus row picks the colour: pixel (0, 0) gives 0
            // and takes b, (4, 0) gives 1 and takes a, (4, 4) gives 2 and takes b again.
            const uint32_t c = ((x / 4 + y / 4) & 1) != 0 ? a : b;
            // Shifts rather than a memory copy fix the byte order as red, green, blue, alpha on
            // any host: 0xC08040FF becomes C0 80 40 FF.
            rgba.insert(rgba.end(), {(uint8_t)(c >> 24), (uint8_t)(c >> 16), (uint8_t)(c >> 8), (uint8_t)c});
        }
    }
    const uint32_t kRGBA8 = 0x6;
    lub::AddTexture(lu, name, 16, 16, 4, kRGBA8, lub::TileTexels(rgba, 16, 16, kRGBA8));
}

lub::JointDesc Joint(const std::string& name, uint16_t parent, float x)
{
    lub::JointDesc j;
    j.mName = name;
    j.mParent = parent;
    // Element 12 is the x translation of the local matrix, so x is an offset from the parent
    // joint, not a place in the model.
    j.mLocal[12] = x;
    return j;
}

lub::MaterialDesc Textured(const std::string& texture)
{
    lub::MaterialDesc m;
    m.mLayers.resize(1);
    m.mLayers[0].mTexture = texture;
    return m;
}

// A model of one mesh on one joint, in one part (transparent: drawn in the transparent pass).
lub::ModelDesc OnePart(const lub::MeshDesc& mesh, const lub::MaterialDesc& material, float radius,
                       bool transparent = false)
{
    lub::ModelDesc model;
    model.mJoints = {Joint("root", 0xFFFF, 0.0f)};
    lub::ModelPartDesc part;
    // Indexes into the model's joint list; the part uses its one joint.
    part.mJoints = {0};
    part.mSurface.mMaterials = {material};
    part.mSurface.mMeshes = {mesh};
    // The surface's transparent group and the model's transparency mode below come from the same
    // flag and have to change together.
    part.mSurface.mTransparentGroups = transparent ? 1 : 0;
    model.mLevels = {{part}};
    model.mSphere[3] = radius;
    model.mTransparencyMode = transparent ? 1 : 0;
    return model;
}

// A cube of side 1.6 on one joint: each face a strip of four vertices with its normal and coordinates.
lub::ModelDesc Crate()
{
    lub::MeshDesc mesh;
    mesh.mFormat = kHGVertexNormal | kHGVertexTexCoord0;
    const float h = 0.8f;
    // In each row u x v is the opposite of the normal, so the six strips wind the same way seen
    // from outside. A new or edited row has to keep this, or its face turns the other way round.
    const float faces[6][3][3] = {
        // normal, u axis, v axis
        {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
    };
    for (uint16_t f = 0; f < 6; ++f)
    {
        const float(&n)[3] = faces[f][0];
        const float(&u)[3] = faces[f][1];
        const float(&v)[3] = faces[f][2];
        const float corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
        std::vector<uint16_t> strip;
        for (int c = 0; c < 4; ++c)
        {
            for (int k = 0; k < 3; ++k)
            {
                // The face's centre lies h along the normal and the corners h along both axes:
                // corner (1, -1) of the first face is (0.8, -0.8, -0.8).
                mesh.mPositions.push_back(h * (n[k] + corners[c][0] * u[k] + corners[c][1] * v[k]));
            }
            mesh.mNormals.insert(mesh.mNormals.end(), {n[0], n[1], n[2]});
            // V is flipped, so the -1 end of the v axis gets 1 and the +1 end gets 0.
            mesh.mTexCoords0.insert(mesh.mTexCoords0.end(), {0.5f + 0.5f * corners[c][0], 0.5f - 0.5f * corners[c][1]});
            // Faces share no vertices, since normals and coordinates differ at the edges: 24 in
            // all, and face 2 owns 8 to 11.
            strip.push_back((uint16_t)(4 * f + c));
        }
        mesh.mStrips.push_back(strip);
    }
    // The corners lie 0.8 x sqrt(3), about 1.39, from the centre, just inside the radius.
    return OnePart(mesh, Textured("crate"), 1.4f);
}

// A four-sided pyramid of vertex-coloured faces, lit.
lub::ModelDesc Pyramid()
{
    lub::MeshDesc mesh;
    mesh.mFormat = kHGVertexNormal | kHGVertexColor0;
    const float apex[3] = {0, 1, 0};
    const float base[4][3] = {{-0.9f, -0.7f, -0.9f}, {0.9f, -0.7f, -0.9f}, {0.9f, -0.7f, 0.9f}, {-0.9f, -0.7f, 0.9f}};
    const uint32_t colours[4] = {0xE04030FFu, 0x40C040FFu, 0x3050E0FFu, 0xE0D040FFu};
    for (int s = 0; s < 4; ++s)
    {
        const float* a = base[s];
        // The modulo closes the ring: side 3 runs from corner 3 back to corner 0. The base itself
        // has no face.
        const float* b = base[(s + 1) % 4];
        const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float e2[3] = {apex[0] - a[0], apex[1] - a[1], apex[2] - a[2]};
        // With the corners in this order the cross product points into the pyramid, so it is
        // negated when stored. Side 0 gives (0, -1.62, 3.06), stored as about (0, 0.47, -0.88),
        // which faces out and up.
        float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        std::vector<uint16_t> strip;
        for (const float* p : {a, b, apex})
        {
            mesh.mPositions.insert(mesh.mPositions.end(), {p[0], p[1], p[2]});
            mesh.mNormals.insert(mesh.mNormals.end(), {-n[0] / l, -n[1] / l, -n[2] / l});
            mesh.mColors0.push_back(colours[s]);
            // The index of the vertex just appended, as a position takes three floats; it has to
            // come after the insert.
            strip.push_back((uint16_t)(mesh.mPositions.size() / 3 - 1));
        }
        mesh.mStrips.push_back(strip);
    }
    lub::MaterialDesc material;
    material.mCulling = 2;
    return OnePart(mesh, material, 1.3f);
}

// A ribbon skinned to a chain of three joints, textured with two multiplied layers, vertex-coloured.
lub::ModelDesc Snake()
{
    lub::MeshDesc mesh;
    mesh.mFormat = kHGVertexSkin | kHGVertexNormal | kHGVertexColor0 | kHGVertexTexCoord0;
    const uint32_t segments = 12;
    std::vector<uint16_t> strip;
    // Inclusive, since 12 segments need 13 columns: 26 vertices in a single strip.
    for (uint32_t i = 0; i <= segments; ++i)
    {
        const float x = -1.2f + 2.4f * (float)i / (float)segments;
        // Weights along the chain: joint 0 at -1.2, joint 1 at 0, joint 2 at 1.2.
        const float t = (x + 1.2f) / 1.2f;  // 0 to 2
        // From the middle joint on the pair is joints 1 and 2, so first + 1 never exceeds 2, even
        // at the far end where t is 2.
        const uint8_t first = (uint8_t)(t < 1.0f ? 0 : 1);
        // The share of the nearer-to-tail joint of the pair: at x = -0.6, t is 0.5 and joints 0
        // and 1 get half each; at x = 1.2 it is 0 and joint 2 takes everything.
        const float w = t < 1.0f ? 1.0f - t : 2.0f - t;
        for (float y : {-0.3f, 0.3f})
        {
            mesh.mPositions.insert(mesh.mPositions.end(), {x, y, 0.0f});
            mesh.mNormals.insert(mesh.mNormals.end(), {0.0f, 0.0f, -1.0f});
            mesh.mColors0.push_back(y < 0.0f ? 0xFFFFFFFFu : 0xA0FFA0FFu);
            mesh.mTexCoords0.insert(mesh.mTexCoords0.end(), {2.0f * (float)i / (float)segments, y < 0.0f ? 1.0f : 0.0f});
            // Four slots a vertex, of which two are used; the two weights add up to 1.
            mesh.mWeights.insert(mesh.mWeights.end(), {w, 1.0f - w, 0.0f, 0.0f});
            mesh.mBones.insert(mesh.mBones.end(), {first, (uint8_t)(first + 1), 0, 0});
            strip.push_back((uint16_t)(mesh.mPositions.size() / 3 - 1));
        }
    }
    mesh.mStrips.push_back(strip);
    lub::ModelDesc model;
    // Offsets add up along the chain: -1.2, then 0, then 1.2, the places the weights above assume.
    // Moving a joint means changing the weights too.
    model.mJoints = {Joint("tail", 0xFFFF, -1.2f), Joint("body", 0, 1.2f), Joint("head", 1, 1.2f)};
    lub::ModelPartDesc part;
    part.mKind = 2;
    // Listed in the model's own order, so the bone numbers in the vertices agree with the model's
    // joints.
    part.mJoints = {0, 1, 2};
    lub::MaterialDesc material = Textured("scales");
    material.mLayers.resize(2);
    material.mLayers[1].mTexture = "crate";
    material.mLayers[1].mBlendMode = 8;  // multiplied
    material.mCulling = 2;
    material.mCodeLow = 0x2;  // skinned from slot 1
    part.mSurface.mMaterials = {material};
    part.mSurface.mMeshes = {mesh};
    model.mLevels = {{part}};
    model.mSphere[3] = 1.5f;
    return model;
}

// A translucent pane, drawn in the transparent pass: a one-layer textured material takes its alpha from the
// texture (its colour's alpha does not reach the stages), so the pane's checker has alpha 0x90.
lub::ModelDesc Pane()
{
    lub::MeshDesc mesh;
    mesh.mFormat = kHGVertexTexCoord0;
    // Lower left, lower right, upper left, upper right: the order a four-vertex strip needs to
    // form a square.
    mesh.mPositions = {-0.9f, -0.9f, 0, 0.9f, -0.9f, 0, -0.9f, 0.9f, 0, 0.9f, 0.9f, 0};
    mesh.mTexCoords0 = {0, 1, 1, 1, 0, 0, 1, 0};
    mesh.mStrips = {{0, 1, 2, 3}};
    lub::MaterialDesc material = Textured("glass");
    material.mColor = 0xFFFFFF90u;
    material.mBlendType = 3;
    material.mCulling = 2;
    return OnePart(mesh, material, 1.3f, true);
}

// The screen the demo's video plays on: the pane's square, opaque, with a texture the video replaces.
lub::ModelDesc Screen()
{
    lub::MeshDesc mesh;
    mesh.mFormat = kHGVertexTexCoord0;
    mesh.mPositions = {-0.9f, -0.9f, 0, 0.9f, -0.9f, 0, -0.9f, 0.9f, 0, 0.9f, 0.9f, 0};
    mesh.mTexCoords0 = {0, 1, 1, 1, 0, 0, 1, 0};
    mesh.mStrips = {{0, 1, 2, 3}};
    lub::MaterialDesc material = Textured("scales");
    material.mCulling = 2;
    return OnePart(mesh, material, 1.3f, false);
}
}  // namespace

void AddDemoModels(lub::LoadUnitBuilder& lu)
{
    AddChecker(lu, "crate", 0xC08040FFu, 0x604020FFu);
    AddChecker(lu, "scales", 0x40A060FFu, 0xE0E0A0FFu);
    AddChecker(lu, "glass", 0x40A06090u, 0xE0E0A090u);
    lub::AddModel(lu, "crate", Crate());
    lub::AddModel(lu, "pyramid", Pyramid());
    lub::AddModel(lu, "snake", Snake());
    lub::AddModel(lu, "pane", Pane());
    lub::AddModel(lu, "screen", Screen());
}

// Returned by value and built anew, so a caller can add collision primitives, as the demo's
// physics does, without touching the "crate" model added above.
lub::ModelDesc DemoCrateModel()
{
    return Crate();
}

void AddDemoCheckerTexture(lub::LoadUnitBuilder& lu, const std::string& name, uint32_t a, uint32_t b)
{
    AddChecker(lu, name, a, b);
}
