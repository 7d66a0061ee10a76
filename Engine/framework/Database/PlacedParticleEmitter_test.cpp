// Emitters placed in a load unit (item type 70), written by the builder: built in place under their own
// transform and id with their stored flags and speed, a clone of an earlier one, gone with their items;
// damaged records refused before construction, and records that disagree with their definition not built.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Engine/framework/Database/DatabaseFixture_testutil.h"
#include "Engine/framework/Database/TypeRegistry.h"
#include "Engine/framework/ParticleEngine/ParticleEmitter.h"
#include "Engine/framework/ParticleEngine/ParticleEngine.h"
#include "Engine/framework/Database/PlacedParticleEmitter.h"
#include "Engine/framework/Timing/EFDeltaTime.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Libraries/Base/Memory/ObjectPool.h"
#include "Tools/LoadUnitBuilder/ParticleWriters.h"

using particle_engine::ParticleEmitter;
using particle_engine::ParticleEngine;
using database::PlacedParticleEmitter;

namespace
{
// Fixture that owns the unit being written, the mapped image and both particle pools. A test adds
// its records to mUnit first and calls Build once afterwards. The damaged-record test never calls
// Build and works on raw bytes.
class PlacedEmitterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lub::ParticleEmitterDefinitionDesc def = lub::DefaultParticleEmitterDefinition();
        // With a life of 100 s no particle dies within the one second simulated, so the live count
        // equals the number emitted.
        def.mFields.mfDuration = 100.0f;
        def.mFields.mfLife = 100.0f;
        lub::AddParticleEmitterDefinition(mUnit, "fountain", def);
        // The pools must be in place before Build, because constructing a placed item takes its
        // emitter from them.
        ParticleEngine::SetPools(&mNodes, &mEmitters);
        dbtest::CaptureReports(true);
    }
    void TearDown() override
    {
        // Still null when the test never called Build, so there are no items to destroy.
        if (mImage != nullptr)
        {
            if (!mEmittersGone)
            {
                // Emitters go before the definitions they were built from, and both go before the
                // engine ends and its pools are detached.
                database::DestroyItemTable(*mImage, UIDTYPE_PARTICLE_EMITTER);
            }
            database::DestroyItemTable(*mImage, UIDTYPE_PARTICLE_EMITTER_DEFINITION);
        }
        ParticleEngine::GetInstance()->Terminate();
        ParticleEngine::SetPools(nullptr, nullptr);
        dbtest::CaptureReports(false);
    }
    void Build()
    {
        mBuilt = mUnit.BuildImage(lub::kGeneralImage);
        ASSERT_EQ(dbtest::ExtentsRefusal(mBuilt), nullptr);
        mImage = dbtest::MapImage(mBuilt, mMemory);
        mCtx.reset(new dbtest::SingleUnitContext(mImage));
        database::RegisterRuntimeTypes();
        // Definitions come first, since a placed emitter looks its definition up while it is
        // constructed. Within a type, items are made in table order, which is what lets a clone
        // find a source placed earlier.
        for (uint32_t type : {UIDTYPE_PARTICLE_EMITTER_DEFINITION, UIDTYPE_PARTICLE_EMITTER})
        {
            database::CreateItemRun(*mImage, type, 0, mImage->GetItemCount(type), *mCtx);
        }
    }
    // The type is part of the hash, so the cast relies on the query returning only an item of this
    // type. The item exists even when its emitter was not built; GetEmitter is then null.
    PlacedParticleEmitter* Placed(const char* name)
    {
        return static_cast<PlacedParticleEmitter*>(
            mImage->InternalQueryByHash(lip::MakeNameHash(UIDTYPE_PARTICLE_EMITTER, name)));
    }
    static lub::PlacedParticleEmitterDesc At(float x, float z)
    {
        // Elements 12 and 14 are the x and z of the translation. The first test reads them back as
        // the emitter's world position.
        lub::PlacedParticleEmitterDesc d;
        d.mDefinition = "fountain";
        d.mMatrix[12] = x;
        d.mMatrix[14] = z;
        return d;
    }

    lub::LoadUnitBuilder mUnit{"placed", 0x15};
    std::vector<uint8_t> mBuilt, mMemory;
    // Set by Build; TearDown takes null to mean that no items were made.
    lip::LoadUnit* mImage = nullptr;
    bool mEmittersGone = false;  // the test destroyed the placed emitters' table itself
    std::unique_ptr<dbtest::SingleUnitContext> mCtx;
    memory::ObjectPool<particle_engine::ParticleStd_LL> mNodes{1024, 0.0f};
    // Room for 8 emitters. The tests read its allocated count to show that a refused or destroyed
    // emitter leaves nothing behind.
    memory::ObjectPoolGeneric mEmitters{sizeof(ParticleEmitter), 8, 0.0f};
};
}  // namespace

// Three valid records are followthrough their whole life: build, one second of stepping, removal
// by the engine, and destruction of the item table.
TEST_F(PlacedEmitterTest, PlacedEmittersRunUnderTheirItemsAndGoWithThem)
{
    lub::PlacedParticleEmitterDesc fast = At(3, 4);
    fast.mSpeedModifier = 2.0f;
    lub::AddPlacedParticleEmitter(mUnit, "fast", fast);
    lub::PlacedParticleEmitterDesc clone = At(10, 0);
    // The source is named by its item name and has to be added earlier; the record itself carries
    // no step processes.
    clone.mCloneSource = "fast";
    clone.mNbStepProcesses = 0;
    lub::AddPlacedParticleEmitter(mUnit, "clone", clone);
    lub::PlacedParticleEmitterDesc paused = At(0, 0);
    paused.mControlFlags = ParticleEmitter::kPaused;
    lub::AddPlacedParticleEmitter(mUnit, "paused", paused);
    Build();
    ParticleEngine& engine = *ParticleEngine::GetInstance();
    // The clone and the paused emitter count too. Captured reports are printed on failure because
    // they hold the reason an emitter was not built.
    EXPECT_EQ(engine.GetLookupCount(), 3u) << dbtest::TakeReports();
    // Finding the emitter by the item's own id, and then comparing it with the item's pointer,
    // shows that both routes lead to one object.
    ParticleEmitter* e = engine.GetEmitter(Placed("fast")->GetUid());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e, Placed("fast")->GetEmitter());
    EXPECT_EQ(e->GetTransfo()->GetWMatrix().GetPos().x, 3.0f);
    EXPECT_EQ(e->GetTransfo()->GetWMatrix().GetPos().z, 4.0f);
    EXPECT_EQ(e->GetEmitterState().mfSpeedModifier, 2.0f);
    ParticleEmitter* c = Placed("clone")->GetEmitter();
    ASSERT_NE(c, nullptr);
    // The stored source name has become a pointer to the live emitter of "fast", not to a copy.
    EXPECT_EQ(c->GetEmitterState().mpCloneSource, e);
    ParticleEmitter* p = Placed("paused")->GetEmitter();
    ASSERT_NE(p, nullptr);
    // Compares the whole flag word, so a flag added or lost during construction fails as well.
    EXPECT_EQ(p->muiControlFlags, uint32_t(ParticleEmitter::kPaused));
    // 10 a second: at twice the speed, a second owes 20; the paused one owes nothing.
    const EFDeltaTime t = {0.1f, 0.1f, 0.1f, 1.0f};
    // Ten steps of 0.1 s make one second: 10 a second x 2 x 1 s = 20 particles. The tolerance of
    // one allows for rounding in the summed steps.
    for (int i = 0; i < 10; ++i)
    {
        engine.Step(t, nullptr, 0, 0);
        engine.PostRender();
    }
    EXPECT_NEAR(double(e->GetParticleState()->GetNbParticles()), 20.0, 1.0);
    EXPECT_EQ(p->GetParticleState()->GetNbParticles(), 0u);
    // Logic may destroy a placed emitter (by the item's id) before its load unit goes: the item lets go.
    engine.RemoveEmitter(p);
    // The pointer p is stale from here on, so the check goes through the item again.
    EXPECT_EQ(Placed("paused")->GetEmitter(), nullptr);
    // Destroyed here and not in TearDown, so that the counts below can be read while the engine
    // and pools still exist.
    database::DestroyItemTable(*mImage, UIDTYPE_PARTICLE_EMITTER);
    // Keeps TearDown from destroying the same items a second time.
    mEmittersGone = true;
    EXPECT_EQ(engine.GetLookupCount(), 0u);
    EXPECT_EQ(mEmitters.GetNbOfAllocatedElements(), 0u);
    // The particles "fast" had emitted are back in the node pool as well.
    EXPECT_EQ(mNodes.GetNbOfAllocatedElements(), 0u);
}

// Four records that are well formed but do not fit the rest of the unit, plus one good one. Each
// bad item is still constructed and reports its reason, but holds no emitter.
TEST_F(PlacedEmitterTest, RecordsThatDisagreeWithTheirDefinitionAreNotBuilt)
{
    lub::PlacedParticleEmitterDesc complex = At(0, 0);
    complex.mParticleStateType = 2;  // the definition keeps stored particles
    lub::AddPlacedParticleEmitter(mUnit, "complex", complex);
    lub::PlacedParticleEmitterDesc counts = At(0, 0);
    // Differs from the number of step processes in the definition that SetUp added.
    counts.mNbStepProcesses = 3;
    lub::AddPlacedParticleEmitter(mUnit, "counts", counts);
    lub::PlacedParticleEmitterDesc orphan = At(0, 0);
    orphan.mDefinition = "nothing";
    lub::AddPlacedParticleEmitter(mUnit, "orphan", orphan);
    lub::PlacedParticleEmitterDesc early = At(0, 0);
    early.mCloneSource = "later";  // built after it: not a source yet
    early.mNbStepProcesses = 0;
    lub::AddPlacedParticleEmitter(mUnit, "early", early);
    // Valid in itself and last in the table, so it also shows that the refusals before it do not
    // stop the run.
    lub::AddPlacedParticleEmitter(mUnit, "later", At(0, 0));
    Build();
    // Taken once into a string, because the four searches below all need the same text.
    const std::string reports = dbtest::TakeReports();
    for (const char* name : {"complex", "counts", "orphan", "early"})
    {
        EXPECT_EQ(Placed(name)->GetEmitter(), nullptr) << name;
    }
    EXPECT_NE(Placed("later")->GetEmitter(), nullptr);
    EXPECT_NE(reports.find("not of its definition's kind"), std::string::npos) << reports;
    EXPECT_NE(reports.find("process counts"), std::string::npos) << reports;
    EXPECT_NE(reports.find("names no loaded emitter definition"), std::string::npos) << reports;
    EXPECT_NE(reports.find("clone of no emitter placed before it"), std::string::npos) << reports;
    EXPECT_EQ(ParticleEngine::GetInstance()->GetLookupCount(), 1u);
    // Only "later" occupies a pool element; a refused record must not keep one.
    EXPECT_EQ(mEmitters.GetNbOfAllocatedElements(), 1u);
}

// Damage is written into a finished image one word at a time, and the checks must refuse it while
// the record is still bytes.
TEST_F(PlacedEmitterTest, DamagedRecordsAreRefusedBeforeConstruction)
{
    lub::AddPlacedParticleEmitter(mUnit, "one", At(1, 1));
    const std::vector<uint8_t> built = mUnit.BuildImage(lub::kGeneralImage);
    const uint32_t item = dbtest::ItemOffset(built, UIDTYPE_PARTICLE_EMITTER, 0);
    // Offsets in a record count from the start of the item, so the item's position is added to get
    // a position in the image.
    const uint32_t state = item + dbtest::ImageWord(built, item + 0x74);
    const uint32_t particles = item + dbtest::ImageWord(built, item + 0x78);
    const uint32_t transfo = item + dbtest::ImageWord(built, item + 64);
    uint32_t nan;
    const float n = std::nanf("");
    // The patches are 32-bit words, so the NaN is passed as its bit pattern.
    std::memcpy(&nan, &n, 4);
    // Each row gives a label, the byte position to overwrite, the word to put there and a part of
    // the expected reason. 0x7FFFFFF0 is a multiple of 16, so it is refused for its range and not
    // for its alignment.
    dbtest::ExpectEachRefused(built, {
        {"a stored attachment link", item + 72, 0, "attachment links"},
        {"a transform at NaN", transfo + 48, nan, "not finite"},
        {"no emission state", item + 0x74, 0xFFFFFFFFu, "emission state"},
        {"an emission state past the image", item + 0x74, 0x7FFFFFF0u, "emission state"},
        {"a speed that is no number", state + 0x30, nan, "speed"},
        {"a particle state of the emission state's type", particles, 24, "no known type"},
        {"a stored particle list", particles + 64, 0x40, "not empty"},
        {"a stored particle count", particles + 68, 3, "not empty"},
        {"nine step processes", item + 0x7C, 9, "more than an emitter runs"},
        {"two outputs", item + 0x84, 2, "more than an emitter runs"},
        {"an output array past the image", item + 0x88, 0x7FFFFFF0u, "process arrays lie outside"},
    });
}
