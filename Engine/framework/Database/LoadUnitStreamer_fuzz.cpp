// Fuzz target of the three images of a load unit: the general, language and logic-code images of one
// input are placed in a memory slot as the streamer reads them, then go through the streamer's states
// from the check on: relocation, construction of every item through the registry (every type the
// database and the physics layer register), then every query of every id and hash they hold (and of
// words of the input taken as ids and hashes), then the unload with the destruction of the items.
//
// Input: {u16 length, general image}, {u16 length, language image}, the rest is the logic-code image.
// Every byte of the slots that no image holds is poisoned for AddressSanitizer, so a relocation, an item
// constructor or a query that leaves its image is a finding; so is an answer outside the images.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Libraries/H/Audio/HAMgr.h"
#include "Engine/framework/CutScene/StreamedCutscene.h"
#include "Engine/framework/Audio/AudioMgr.h"
#include "Engine/Libraries/Tesmora/Tesmora.h"
#include "Engine/framework/Animation/AnimationResources.h"
#include "Engine/framework/Collision/CollisionTypes.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/EnglishController_testutil.h"
#include "Engine/framework/Database/Text/Text.h"
#include "Engine/framework/Database/LoadUnitStreamer.h"
#include "Engine/framework/Database/LoadUnitStreamerStates.h"
#include "Engine/framework/Database/MemorySlot.h"
#include "Engine/framework/Resources/EFStaticRes_SP.h"
#include "Libraries/Base/LoadInPlace/LipObjectFactory.h"
#include "Libraries/Base/LoadInPlace/LoadUnit.h"
#include "Libraries/Base/Memory/MMAlign.h"
#include "Libraries/Base/Memory/MMMemory.h"
#include "Libraries/Base/Memory/MMPoison.h"
#include "Libraries/Base/System/DTSystem.h"
#include "Testing/FuzzTarget.h"
#include "Tools/LoadUnitBuilder/CutSceneWriters.h"
#include "Tools/LoadUnitBuilder/AnimationWriters.h"
#include "Tools/LoadUnitBuilder/CollisionWriters.h"
#include "Tools/LoadUnitBuilder/EnvironmentWriter.h"
#include "Tools/LoadUnitBuilder/GraphicsWriters.h"
#include "Tools/LoadUnitBuilder/GameObjectWriter.h"
#include "Tools/LoadUnitBuilder/LightWriter.h"
#include "Tools/LoadUnitBuilder/ParticleWriters.h"
#include "Tools/LoadUnitBuilder/TextWriters.h"
#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"
#include "Tools/LoadUnitBuilder/SoundWriters.h"
#include "Tools/LoadUnitBuilder/LogicCodeWriter.h"
#include "Tools/LoadUnitBuilder/PhysicsWriters.h"

namespace
{
using database::DatabaseManager;
using database::MemorySlot;

const unsigned long kLoadMemory = 1u << 20;
const unsigned long kLogicMemory = 256u << 10;

struct Engine
{
    Engine()
    {
        dtsystem::SetReportSink(testutil::RequirePrintableReport);
        mLoad.assign(kLoadMemory + 32, 0);
        mStatic.assign(64u << 10, 0);
        mLogic.assign(kLogicMemory + 32, 0);
        DatabaseManager::SetEngineController(&mController);
        DatabaseManager::SetLoadMemoryInfo(reinterpret_cast<signed char*>(memory::RoundUp32(mLoad.data())),
                                           kLoadMemory, reinterpret_cast<signed char*>(mStatic.data()),
                                           mStatic.size());
        DatabaseManager::SetLogicMemoryInfo(memory::RoundUp32(mLogic.data()), kLogicMemory);
        // As the engine sets it up: a free of load-unit memory is ignored.
        memory::SetExcludedMemory(DatabaseManager::mspi8LoadMemory, kLoadMemory);
        HALibrary::HAMgr_BC::SetAudioRamSize(64u << 10);
        // The registry as the engine fills it: the database's types, then the physics layer's and the
        // animation resources.
        DatabaseManager::GetInstance();
        Tesmora::Init(lip::LipObjectFactory::GetInstance());
        database::RegisterAnimationTypes();
        // The sound framework's items (sound events, DSP zones), as its manager registers them.
        audio_::RegisterAudioRuntimeTypes();
        database::RegisterCutSceneTypes();
    }
    dbtest::EnglishController mController;
    std::vector<uint8_t> mLoad;
    std::vector<uint8_t> mStatic;
    std::vector<uint8_t> mLogic;
};

Engine& TheEngine()
{
    static Engine engine;
    return engine;
}

void Require(bool condition, const char* what)
{
    if (!condition)
    {
        std::fprintf(stderr, "load-unit fuzz: %s\n", what);
        std::abort();
    }
}

struct Span
{
    const uint8_t* mBegin;
    size_t mSize;
    bool Holds(const void* p) const { return p >= mBegin && static_cast<const uint8_t*>(p) < mBegin + mSize; }
};

// An answer of a query: null, inside one of the images, or a word that relocation keeps as it is.
bool SoundAnswer(const void* item, const Span images[3])
{
    const uintptr_t word = reinterpret_cast<uintptr_t>(item);
    return item == nullptr || images[0].Holds(item) || images[1].Holds(item) || images[2].Holds(item) ||
           word == lip::kEntryKeepA || word == lip::kEntryKeepB;
}

// Runs the load states from the check on, as LoadUnitStreamer::Update does with the synchronous budget;
// true when the load unit is loaded.
bool Load(database::LoadUnitStreamingContext& ctx)
{
    database::LoadUnitStreamingStateBase* state = database::CreateLuStmState(DBSTATE_PREPARING_RELOCATION);
    while (state != nullptr)
    {
        bool done = false;
        database::LoadUnitStreamingStateBase* next = nullptr;
        const int32_t result = state->Update(ctx, &done, &next);
        if (result < 0)
        {
            delete next;
            delete state;
            ctx.AbandonLoad();
            return false;
        }
        Require(done, "a state of a synchronous load waits");
        delete state;
        state = next;
    }
    return true;
}

void QueryEverything(const DatabaseManager& db, const lip::LoadUnit* const views[3], const Span images[3],
                     const std::string& words)
{
    const uint16_t index = views[0]->GetIndex();
    for (int v = 0; v < 3; ++v)
    {
        if (views[v] == nullptr)
        {
            continue;
        }
        for (uint32_t t = 0; t < lip::kLoadUnitTableCount; ++t)
        {
            const lip::LoadUnitDataEntry* data = views[v]->GetDataEntries(t);
            const lip::LoadUnitHashEntry* hashes = views[v]->GetHashEntries(t);
            for (uint32_t i = 0; i < views[v]->GetItemCount(t); ++i)
            {
                Require(SoundAnswer(views[v]->InternalQueryByUid(data[i].mUid), images),
                        "uid answer outside");
                Require(SoundAnswer(views[v]->InternalQueryByHash(hashes[i].mHash), images),
                        "hash answer outside");
                (void)views[v]->ValidateUid(data[i].mUid);
                (void)views[v]->GetUidFromHash(hashes[i].mHash);
                Require(SoundAnswer(db.QueryItemByUid(data[i].mUid), images), "database uid answer outside");
                Require(SoundAnswer(db.QueryItemByHash(hashes[i].mHash), images),
                        "database hash answer outside");
                (void)db.GetUIDFromHashInLU(index, hashes[i].mHash, true);
                (void)db.ValidateUid(data[i].mUid);
            }
            (void)db.QueryDataItemTable(index, t);
        }
    }
    // Words of the input as ids and hashes, with the load unit's index put into the ids.
    for (size_t at = 0; at + 4 <= words.size() && at < 1024; at += 4)
    {
        uint32_t w;
        std::memcpy(&w, words.data() + at, 4);
        const uint32_t uid = (w & ~0x007FF000u) | (uint32_t(index & 0x7FF) << 12);
        Require(SoundAnswer(db.QueryItemByUid(uid), images), "database answer to an outside id");
        Require(SoundAnswer(db.QueryItemByHash(w), images), "database answer to an outside hash");
        Require(SoundAnswer(views[0]->InternalQueryByHash(w), images), "answer to an outside hash");
        (void)db.GetUIDFromHashInLU(index, w, true);
        (void)db.ValidateUid(uid);
    }
}

// Item types of which an item was constructed (its dispatch word written over the record's zero).
bool gConstructed[lip::kLoadUnitTableCount] = {};

// Only the general image's entries are built; those it copies reach the other images' items.
void NoteConstructed(const lip::LoadUnit& general)
{
    for (uint32_t t = 0; t < lip::kLoadUnitTableCount; ++t)
    {
        const lip::LoadUnitDataEntry* data = general.GetDataEntries(t);
        for (uint32_t i = 0; i < general.GetItemCount(t); ++i)
        {
            uint32_t dispatch = 0;
            if (lip::IsConstructibleEntry(data[i]))
            {
                std::memcpy(&dispatch, data[i].GetItem(), 4);
            }
            gConstructed[t] = gConstructed[t] || dispatch != 0;
        }
    }
}

void Unload(MemorySlot& slot)
{
    database::LoadUnitStreamer streamer;
    const DatabaseSchedulingParams_ sched = {1000.0f, kDatabaseSchedConstructAllAtOnce};
    streamer.StartUnloading(slot, sched);
    Require(streamer.Flush() >= 0, "the unload of a loaded unit failed");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Engine& engine = TheEngine();
    (void)engine;
    testutil::FuzzInput input(data, size);
    const std::string general = input.Piece();
    const std::string language = input.Piece();
    const std::string logic = input.Rest();
    DatabaseManager& db = *DatabaseManager::GetInstance();
    MemorySlot* root = db.GetRootSlot();
    const MemorySlotParams_ sizes = {
        memory::RoundUp32(static_cast<uint32_t>(general.size() + language.size())), 0,
        memory::RoundUp32(static_cast<uint32_t>(logic.size()))};
    MemorySlot* slot = nullptr;
    if (general.empty() || root->PushChildSlot(&sizes, &slot) < 0)
    {
        return 0;
    }
    const DatabaseSchedulingParams_ sched = {1000.0f, kDatabaseSchedConstructAllAtOnce};
    bool loaded = false;
    {
        database::LoadUnitStreamingContext ctx(*slot, sched, false);
        ctx.mbLoadRun = true;
        Require(slot->PrepareLoading() >= 0, "an empty slot refused a load");
        ctx.mbSlotPrepared = true;
        uint8_t* base = slot->GetBase();
        std::memcpy(base, general.data(), general.size());
        std::memcpy(base + general.size(), language.data(), language.size());
        std::memcpy(slot->GetLogicBase(), logic.data(), logic.size());
        ctx.mpGeneral = slot->GetLoadUnit();
        ctx.muiGeneralSize = static_cast<uint32_t>(general.size());
        ctx.muiLanguageSize = static_cast<uint32_t>(language.size());
        ctx.muiLogicCodeSize = static_cast<uint32_t>(logic.size());
        // No byte beyond the images may be touched.
        uint8_t* loadEnd = reinterpret_cast<uint8_t*>(DatabaseManager::mspi8LoadMemory) + kLoadMemory;
        uint8_t* logicEnd = static_cast<uint8_t*>(DatabaseManager::mspLogicMemory) + kLogicMemory;
        uint8_t* imagesEnd = base + general.size() + language.size();
        memory::PoisonUnowned(imagesEnd, static_cast<size_t>(loadEnd - imagesEnd));
        memory::PoisonUnowned(slot->GetLogicBase() + logic.size(),
                              static_cast<size_t>(logicEnd - (slot->GetLogicBase() + logic.size())));
        loaded = Load(ctx);
        if (loaded)
        {
            Require(slot->GetType() == MemorySlot::MEMSLOT_LOAD_UNIT,
                    "a loaded unit's slot is not a load unit");
            const Span images[3] = {{base, general.size()},
                                    {base + general.size(), language.size()},
                                    {slot->GetLogicBase(), logic.size()}};
            const lip::LoadUnit* const views[3] = {ctx.mpGeneral, ctx.mpLanguage, ctx.mpLogicCode};
            QueryEverything(db, views, images, general);
            NoteConstructed(*ctx.mpGeneral);
            Unload(*slot);
        }
        memory::UnpoisonOwned(imagesEnd, static_cast<size_t>(loadEnd - imagesEnd));
        memory::UnpoisonOwned(slot->GetLogicBase() + logic.size(),
                              static_cast<size_t>(logicEnd - (slot->GetLogicBase() + logic.size())));
    }
    Require(slot->GetType() == MemorySlot::MEMSLOT_EMPTY, "the slot was not given back empty");
    Require(root->PopChildSlot() >= 0, "the slot could not be popped");
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Seeds: load units written by the builder, with items of every type the registry constructs.

namespace
{
std::string Input(const std::vector<uint8_t>& general, const std::vector<uint8_t>& language,
                  const std::vector<uint8_t>& logic)
{
    return testutil::FuzzPiece(std::string(general.begin(), general.end())) +
           testutil::FuzzPiece(std::string(language.begin(), language.end())) +
           std::string(logic.begin(), logic.end());
}

std::string Input(const lub::LoadUnitBuilder& lu)
{
    return Input(lu.BuildImage(lub::kGeneralImage),
                 lu.HasLanguageImage() ? lu.BuildImage(lub::kLanguageImage) : std::vector<uint8_t>(),
                 lu.BuildImage(lub::kLogicCodeImage));
}

// A definition with a model slot and attributes, its proxy, and a game object placed through it with
// a primitive model of two primitives (one of them object collision).
void AddGameObjects(lub::LoadUnitBuilder& lu, const std::string& name)
{
    lub::GameObjectDefinitionDesc definition;
    definition.mModels = {name + "model"};
    definition.mDefaultAttributes = {{0x1234u, {1, 2, 3, 4}}, {0x99u, {5}}};
    definition.mAttributes = {{0x77u, {6, 7}}};
    // Sound managers: entries that may name a sound event and a music of the unit, or nothing.
    definition.mSounds.mSoundEvents = {{name, 2, 1, 1.0f}, {name + "none", 1, 0, 1.0f}};
    definition.mSounds.mMusics = {name};
    lub::AddGameObjectDefinition(lu, name + "def", definition);
    lub::AddGameObjectDefinitionProxy(lu, name + "proxy", name + "def");
    lub::GameObjectInstanceDesc placed;
    placed.mProxy = name + "proxy";
    placed.mSounds = definition.mSounds;
    lub::Item& object = lub::AddGameObjectInstance(lu, name, placed);
    const lub::PrimitiveDesc sphere = lub::SpherePrimitive(EFRTT_PRIMITIVE_SPHERE, 0, 1.0f);
    lub::PrimitiveDesc box;
    box.mRuntimeType = EFRTT_OBJ_COLLISION_BBOX;
    box.mShape = EFPRIM_BBOX;
    box.mMaxRadius = 2.0f;
    box.mHalfExtents[0] = box.mHalfExtents[1] = box.mHalfExtents[2] = 1.0f;
    const std::vector<uint32_t> containers = {lub::AppendStaticContainer(object, lub::AppendPrimitive(object, sphere)),
                                              lub::AppendStaticContainer(object, lub::AppendPrimitive(object, box))};
    const uint8_t model[16] = {};
    const uint32_t at = object.Append(model, sizeof(model), 4);
    lub::WritePrimitiveModel(object, at, containers, {{0x10u, 0}, {0x20u, 1}});
    object.SetOffset(416, at);
}

// One item of a type whose class the registry constructs: its record as the builder writes it where it
// has a writer, else a zero-filled record as large as the class.
void AddItemOfType(lub::LoadUnitBuilder& lu, uint32_t type, const std::string& name, lub::ImageKind image)
{
    switch (type)
    {
        case UIDTYPE_SOUND_REF_COUNTER:
            lu.AddItem(type, name, 56, image);
            return;
        case UIDTYPE_PALETTE:
            lub::AddPalette(lu, name, {{0xFF0000FFu, 0x00FF00FFu}, {0x0000FFFFu, 0xFFFFFFFFu}},
                            {0x8000, 0xFFFF}, image);
            return;
        case UIDTYPE_TEXTURE:
            lub::AddTexture(lu, name, 4, 4, 4, 6, std::vector<uint8_t>(64, 0x7F), image);
            return;
        case UIDTYPE_QUAD_PALETTE:
            lub::AddQuadPalette(lu, name, {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu, 0xFFFFFFFFu}, image);
            return;
        case UIDTYPE_LOGIC_CODE_ASSEMBLY:
            // Assemblies lie in the logic-code image.
            lub::AddLogicCodeAssembly(lu, name, lub::AssemblyDesc());
            return;
        case UIDTYPE_LOGIC_CODE_RESOURCE:
            lub::AddLogicCodeResource(lu, name, lub::kLogicEntryNone, lub::kLogicEntryNone,
                                      lub::kLogicEntryNone, image);
            return;
        case UIDTYPE_LOGIC_LIBRARY:
            // A library names its code resource, of the general image.
            lub::AddLogicCodeResource(lu, name + "code", lub::kLogicEntryNone, lub::kLogicEntryNone,
                                      lub::kLogicEntryNone);
            lub::AddLogicLibrary(lu, name, name + "code");
            return;
        case UIDTYPE_GAME_OBJECT_DEFINITION_PROXY:
        case UIDTYPE_GAME_OBJECT_DEFINITION:
        case UIDTYPE_GAME_OBJECT_INSTANCE:
            // Their writers place them in the general image; each type comes with the other two.
            AddGameObjects(lu, name);
            return;
        case UIDTYPE_LIGHT_INSTANCE:
            lub::AddLightInstance(lu, name, lub::LightInstanceDesc());
            return;
        case UIDTYPE_FONT:
        {
            // No glyphs, no index, no texture or palette: a font that draws nothing.
            lub::Item& font = lu.AddItem(type, name, 128, image);
            for (uint32_t at : {76u, 80u, 84u, 100u})
            {
                font.SetU32(at, lip::kStoredNull);
            }
            return;
        }
        case UIDTYPE_TEXT:
            lub::AddText(lu, name,
                         {lub::TextString("ab"), lub::TextScale(2.0f),
                          lub::TextArgument(database::TEXTCMD_STRING_ARG, 1, "%d"), lub::TextInclude(name)},
                         image);
            return;
        case UIDTYPE_PARTICLE_EMITTER_DEFINITION:
            lub::AddParticleEmitterDefinition(lu, name, lub::DefaultParticleEmitterDefinition());
            return;
        case UIDTYPE_PARTICLE_EMITTER:
            if (image == lub::kGeneralImage)
            {
                // A placed emitter of a definition beside it.
                lub::AddParticleEmitterDefinition(lu, name + "def", lub::DefaultParticleEmitterDefinition());
                lub::PlacedParticleEmitterDesc placed;
                placed.mDefinition = name + "def";
                lub::AddPlacedParticleEmitter(lu, name, placed);
                return;
            }
            break;
        case UIDTYPE_JOINT_ANIMATION_RESOURCE:
        case UIDTYPE_GLOBAL_JOINT_ANIMATION_RESOURCE:
        case UIDTYPE_CAMERA_ANIMATION_RESOURCE:
            if (image == lub::kGeneralImage)
            {
                lub::JointAnimationDesc d;
                d.mJointCount = 2;
                d.mTracks.push_back(lub::ScalarTrack(1, 3, {0.0f, 0.5f}, {0.0f, 1.0f}, 1.0f));
                d.mEvents = {{0.25f, 4, 1, 0}};
                lub::AddJointAnimation(lu, name, d, type);
                return;
            }
            break;
        case UIDTYPE_UV_MATRIX_ANIMATION_RESOURCE:
            if (image == lub::kGeneralImage)
            {
                lub::UVMatrixAnimationDesc d;
                d.mEntries = {{name, 1}, {"elsewhere", 2}};
                d.mTracks.push_back(lub::ScalarTrack(1, 3, {0.0f, 0.5f}, {0.0f, 1.0f}, 1.0f));
                d.mTracks.push_back(lub::ScalarTrack(2, 8, {0.0f}, {0.5f}, 1.0f));
                lub::AddUVMatrixAnimation(lu, name, d);
                return;
            }
            break;
        case UIDTYPE_ANIMATION_EXTENSION:
            if (image == lub::kGeneralImage)
            {
                lub::AnimationExtensionDesc d;
                d.mJoint = {{"walk", name, UIDTYPE_JOINT_ANIMATION_RESOURCE}, {"run", "", UIDTYPE_JOINT_ANIMATION_RESOURCE}};
                d.mUVMatrix = {{"shine", name, UIDTYPE_UV_MATRIX_ANIMATION_RESOURCE}};
                d.mTexture = {{"swap", name, UIDTYPE_TEXTURE_ANIMATION_RESOURCE}};
                d.mSecondJoint = {{"walk", name, UIDTYPE_CAMERA_ANIMATION_RESOURCE}};
                lub::AddAnimationExtension(lu, name, d);
                return;
            }
            break;
        case UIDTYPE_TEXTURE_ANIMATION_RESOURCE:
            if (image == lub::kGeneralImage)
            {
                lub::TextureAnimationDesc d;
                d.mFrames = {{name, 0.5f}, {"elsewhere", 1.0f}};
                d.mReplacedTexture = name;
                lub::AddTextureAnimation(lu, name, d);
                return;
            }
            break;
        case UIDTYPE_COLLISION_ENVIRONMENT:
            // A level's two-triangle floor, each triangle with its attribute record; the builder writes
            // it into the general image.
            if (image == lub::kGeneralImage)
            {
                lub::CollisionEnvironmentDesc level;
                level.mMesh.mVertices = {-4, 0, -4, 4, 0, -4, 4, 0, 4, -4, 0, 4};
                level.mMesh.mIndices = {0, 2, 1, 0, 3, 2};
                level.mAttributeFilters = {1, 2};
                level.mAttributeIndices = {0, 1};
                level.mEdgeGrabMasks = {0x9A, 0x9C, 0x12};
                lub::AddCollisionEnvironment(lu, name, level);
                // A model whose primitive table holds the physics layer's mesh and hull resources.
                lub::ModelDesc rock;
                rock.mPrimitives.push_back(lub::PolygonPrimitiveResource(level.mMesh));
                rock.mPrimitives.push_back(
                    lub::ConvexHullPrimitiveResource({-1, 0, -1, 1, 0, -1, 0, 0, 1, 0, 1, 0}, 0.04f));
                lub::AddModel(lu, name + "rock", rock);
                return;
            }
            break;
        case UIDTYPE_SND_BODY:
        {
            lub::SoundBodyDesc body;
            body.mSampleName = name;
            body.mData = {0, 64};
            lub::AddSoundBody(lu, name, body);
            return;
        }
        case UIDTYPE_SND:
        case UIDTYPE_STREAM:
            lub::AddSound(lu, name, name, name, lub::SoundDesc(), type == UIDTYPE_STREAM);
            return;
        case UIDTYPE_SOUND_EVENT_DATA:
        {
            lub::SoundEventDesc event;
            event.mEntries = {{UIDTYPE_SND, name, 50}, {UIDTYPE_SOUND_EVENT_DATA, name, 50}, {42, name, 0}};
            lub::AddSoundEvent(lu, name, event);
            return;
        }
        case UIDTYPE_DSP_FX_REVERB:
            lub::AddReverb(lu, name, lub::ReverbDesc());
            return;
        case UIDTYPE_DSP_PROXY:
            lub::AddDSPProxy(lu, name, name);
            return;
        case UIDTYPE_DSP_ZONE:
        {
            const float lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
            lub::AddDSPZone(lu, name, 3, lo, hi, name);
            return;
        }
        case UIDTYPE_STREAMED_CUTSCENE:
        case UIDTYPE_STREAMED_CUTSCENE_HASH:
        {
            lub::StreamedCutsceneDesc scene;
            scene.mPath = "CUTS\\" + name + ".CSD";
            scene.mObjects = {name, "nobody"};
            scene.mLastFrame = lub::CutSceneCameraRecord(lub::CutSceneCameraKey(), 0);
            lub::AddStreamedCutscene(lu, name, scene, type == UIDTYPE_STREAMED_CUTSCENE_HASH);
            return;
        }
        case UIDTYPE_IM_STATE_DATA:
            lub::AddThemeState(lu, name, {1.0f, 0.0f, -6.0f});
            return;
        case UIDTYPE_IM_THEME_DATA:
        {
            lub::ThemeDesc theme;
            theme.mFileName = "THEME";
            theme.mTracks = {{0.0f, 0}, {-6.0f, 500}};
            theme.mStates = {name, name + "none"};
            lub::AddTheme(lu, name, theme);
            return;
        }
        case UIDTYPE_INTERACTIVE_MUSIC_DATA:
            lub::AddInteractiveMusic(lu, name, 1, {name, name + "none"});
            return;
        case UIDTYPE_MODEL_RESOURCE:
            if (image == lub::kGeneralImage)
            {
                // One joint and one level of one part, a box.
                lub::ModelDesc d;
                d.mJoints.resize(1);
                d.mJoints[0].mName = "root";
                lub::ModelPartDesc part;
                part.mKind = 1;
                part.mJoints = {0};
                part.mSurface.mMaterials.resize(1);
                const float lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
                part.mSurface.mMeshes = {lub::ColouredBoxMesh(lo, hi, 0xFFFFFFFFu, 0)};
                d.mLevels = {{part}};
                lub::AddModel(lu, name, d);
                return;
            }
            break;
        case UIDTYPE_SCENE_VECTOR_ARRAY:
        case UIDTYPE_SCENE_MATRIX_ARRAY:
            lub::AddSceneArray(lu, type, name, 0,
                               std::vector<uint8_t>(type == UIDTYPE_SCENE_VECTOR_ARRAY ? 24 : 128, 0));
            return;
        default:
            break;
    }
    const lip::LipItemFactory<>* factory = lip::LipObjectFactory::GetInstance().GetItemFactory(type);
    const size_t bytes = factory != nullptr && factory->GetItemSize() > 48 ? factory->GetItemSize() : 48;
    lu.AddItem(type, name, memory::RoundUp32(static_cast<uint32_t>(bytes)), image);
}

std::vector<uint32_t> RegisteredTypes()
{
    TheEngine();
    std::vector<uint32_t> types;
    for (uint32_t t = lip::kFirstItemType; t <= lip::kLastItemType; ++t)
    {
        if (lip::LipObjectFactory::GetInstance().GetItemFactory(t) != nullptr)
        {
            types.push_back(t);
        }
    }
    return types;
}
}  // namespace

void WriteFuzzSeeds(testutil::FuzzSeeds& seeds)
{
    // The demo's starting load unit.
    lub::LoadUnitBuilder start("START", 1);
    start.AddSoundRefCounter("START");
    seeds.Add("start", Input(start));

    // One load unit per registered type, its items in all three images (the general image's copy words
    // join them), and one with every type at once.
    lub::LoadUnitBuilder all("ALL", 3);
    all.AddSoundRefCounter("ALL");
    for (uint32_t type : RegisteredTypes())
    {
        const std::string n = std::to_string(type);
        lub::LoadUnitBuilder one("T" + n, 2);
        if (type != UIDTYPE_SOUND_REF_COUNTER)
        {
            one.AddSoundRefCounter("T" + n);
            AddItemOfType(one, type, "gen" + n, lub::kGeneralImage);
            AddItemOfType(all, type, "gen" + n, lub::kGeneralImage);
        }
        AddItemOfType(one, type, "lang" + n, lub::kLanguageImage);
        lub::LoadUnitBuilder logic("L" + n, 4);
        logic.AddSoundRefCounter("L" + n);
        AddItemOfType(logic, type, "logic" + n, lub::kLogicCodeImage);
        seeds.Add("type" + n, Input(one));
        seeds.Add("logic" + n, Input(logic));
    }
    seeds.Add("all", Input(all));

    // Unknown types, null and kept words, a parent index and entries reached by hash only.
    lub::LoadUnitBuilder odd("ODD", 5, 1);
    odd.AddSoundRefCounter("ODD");
    odd.AddItem(20, "raw", 64).SetHashRef(48, 20, "raw");
    odd.AddEntry(UIDTYPE_TEXTURE, "kept", lip::kEntryKeepA);
    odd.AddEntry(UIDTYPE_JOINT_ANIMATION_RESOURCE, "keptb", lip::kEntryKeepB);
    odd.AddEntry(21, "null", 0x80000001u);
    odd.AddItem(21, "lang", 64, lub::kLanguageImage);
    seeds.Add("odd", Input(odd));

    // The engine's built-in load units, when the binary holds them.
    EFStaticRes_SP neutral;
    EFStaticRes_SP locale;
    if (neutral.Init(EFStaticRes_SP::kNeutralId) && locale.Init(EFStaticRes_SP::kLocaleId))
    {
        const uint8_t* n = static_cast<const uint8_t*>(neutral.GetAddress());
        const uint8_t* l = static_cast<const uint8_t*>(locale.GetAddress());
        seeds.Add("builtin", Input(std::vector<uint8_t>(n, n + neutral.GetSize()),
                                   std::vector<uint8_t>(l, l + locale.GetSize()), {}));
    }
}

// The seeds construct an item of every type the registry holds.
int FuzzSeedsReplayed()
{
    int missing = 0;
    for (uint32_t type : RegisteredTypes())
    {
        if (!gConstructed[type])
        {
            std::fprintf(stderr,
                         "load-unit fuzz: no seed constructs an item of type %u; give it a record the type "
                         "accepts in AddItemOfType\n",
                         type);
            ++missing;
        }
    }
    return missing;
}
