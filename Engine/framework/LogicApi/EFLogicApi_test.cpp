// The golden picture of every logic API table after registration, written from the tables' published
// layout: capacity, which slots hold entries, stubs or null, the registration order and names, and the
// entries still to come.
#include "Engine/framework/LogicApi/EFLogicApi.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Engine/Libraries/H/Kernel/HKAssembly_BC.h"

namespace
{
// A single slot is written with equal ends, so {0, 0} means slot 0 alone. A table without such
// slots has an empty list, not an empty range.
struct Range
{
    unsigned long first;
    unsigned long last;  // inclusive
};

// One expected table. A slot found in neither entries nor nulls is a spare or a hole and must hold
// the group's stub.
struct Golden
{
    const char* name;
    EFApiSlot* table;
    unsigned long declared;  // the table's capacity as the engine declares it
    unsigned long capacity;  // as published
    std::vector<Range> entries;
    std::vector<Range> nulls;  // slots that hold null instead of the stub
    // False covers two cases: groups with some entries still pending, whose finished slots
    // BuiltInAGroupToCome names, and the four tables without entries.
    bool built;                // its entries are stored by this build
};

// The array reference preserves the declared size. Golden keeps just a pointer, from which the
// size could no longer be recovered.
template <unsigned long N>
unsigned long Capacity(EFApiSlot (&)[N])
{
    return N;
}

// Supplies the first three fields of a Golden row: the variable's name as text, its address and
// its declared size. The text doubles as the expected registered name, so the variable and its
// registration must be spelled alike.
#define TABLE(t) #t, t, Capacity(t)

// Registration order first; the four never-filled tables last.
const std::vector<Golden>& Tables()
{
    // Capacities are written out as numbers so that a changed size constant is noticed. In the
    // first row, gApiCons has 60 slots with entries at 0 and 2 to 43; that is 43 entries, leaving
    // slot 1 and slots 44 to 59 as 17 stubs. gApiLoadSave is filled from 0 to 70 and has no stub
    // left to see.
    static const std::vector<Golden> sTables = {
        {TABLE(gApiCons), 60, {{0, 0}, {2, 43}}, {}, true},
        {TABLE(gApiAnim), 74, {{0, 29}, {31, 57}}, {}, true},
        {TABLE(gApiCamera), 67, {{0, 50}}, {}, true},
        {TABLE(gApiConsole), 18, {{0, 1}}, {}, true},
        {TABLE(gApiCutscene), 26, {{0, 9}}, {}, true},
        {TABLE(gApiDatabase), 55, {{0, 38}}, {}, true},
        {TABLE(gApiExtra), 108, {{0, 91}}, {}, false},
        {TABLE(gApiFBEffects), 34, {{0, 17}}, {}, true},
        {TABLE(gApiGame), 46, {{0, 29}}, {}, false},
        {TABLE(gApiGameObj), 117, {{0, 100}}, {}, true},
        {TABLE(gApiGraphics), 177, {{0, 160}}, {}, false},
        {TABLE(gApiHud), 90, {{0, 67}, {84, 89}}, {}, true},
        {TABLE(gApiInput), 54, {{0, 35}, {52, 53}}, {}, true},
        {TABLE(gApiLight), 32, {{0, 15}}, {}, true},
        {TABLE(gApiLoadSave), 71, {{0, 70}}, {}, true},
        {TABLE(gApiMath), 105, {{0, 35}, {37, 88}}, {}, true},
        {TABLE(gApiMetrics), 15, {{0, 6}, {8, 14}}, {}, true},
        {TABLE(gApiNetwork), 22, {{0, 5}}, {}, true},
        {TABLE(gApiReplication), 27, {{0, 4}, {6, 10}}, {}, true},
        {TABLE(gApiParticle), 54, {{0, 37}}, {}, true},
        {TABLE(gApiPhysic), 68, {{0, 51}}, {}, true},
        {TABLE(gApiPrimitive), 43, {{0, 26}}, {}, true},
        {TABLE(gApiProjector), 25, {{0, 8}}, {}, true},
        {TABLE(gApiLogicLib), 18, {{0, 1}}, {}, true},
        {TABLE(gApiSound), 78, {{0, 61}}, {}, true},
        {TABLE(gApiSpline), 32, {{1, 16}}, {}, true},
        {TABLE(gApiStdio), 34, {{10, 13}, {15, 16}}, {{0, 9}, {14, 14}, {17, 17}}, true},
        {TABLE(gApiStdlib), 37, {{0, 20}}, {}, true},
        {TABLE(gApiString), 36, {{0, 19}}, {}, true},
        {TABLE(gApiTransfo), 40, {{0, 23}}, {}, true},
        {TABLE(gApiDllExemple), 24, {{0, 3}}, {}, true},
        {TABLE(gApiDllScaleform), 55, {{0, 3}}, {}, true},
        {TABLE(gApiTesmora), 130, {{0, 87}, {124, 129}}, {}, true},
        {TABLE(gApiWiiDsComm), 23, {{0, 6}}, {}, true},
        {TABLE(gApiEyetoy), 16, {}, {{0, 15}}, false},
        {TABLE(gApiGamespy), 16, {}, {{0, 15}}, false},
        {TABLE(gApiHair2), 16, {}, {{0, 15}}, false},
        {TABLE(gApiMicrophone), 16, {}, {{0, 15}}, false},
    };
    return sTables;
}
// Also the index that splits Tables(): rows 0 to 33 are registered, rows 34 to 37 are not. A row
// inserted before the split must raise it.
const size_t kRegistered = 34;

// Both ends are included, and an empty list contains no slot.
bool In(const std::vector<Range>& ranges, unsigned long slot)
{
    for (const Range& r : ranges)
    {
        if (slot >= r.first && slot <= r.last)
        {
            return true;
        }
    }
    return false;
}

// Slots the pending list names for a table.
std::set<unsigned long> Pending(const std::string& table)
{
    unsigned long count = 0;
    const EFApiPendingEntries* rows = GetPendingApiEntries(&count);
    std::set<unsigned long> slots;
    for (unsigned long i = 0; i < count; ++i)
    {
        // The std::string on the left makes this a comparison of text; two const char pointers
        // would compare addresses.
        if (table == rows[i].mszTable)
        {
            // A table may have several rows, and their slots are merged. gApiGraphics yields 18,
            // 19, 150, 151, 152 and 155.
            for (unsigned long s = rows[i].muiFirst; s <= rows[i].muiLast; ++s)
            {
                slots.insert(s);
            }
        }
    }
    return slots;
}

// Slots built ahead of the rest of their group: gApiExtra's print slots (the standard input-output
// group's), logic timers and all but the services still to come; gApiGame but its HOME-menu and disc-error switches; gApiTesmora's world, game-object, collidable, rigid-body, kind and action
// entries.
bool BuiltInAGroupToCome(const std::string& table, unsigned long s)
{
    if (table == "gApiExtra")
    {
        return s != 51;  // the calendar clock waits for a kernel service
    }
    if (table == "gApiGraphics")
    {
        // Of the entry slots 0 to 160 this leaves out exactly 18, 19, 150 to 152 and 155, the same
        // six that the pending list names.
        return s <= 17 || (s >= 20 && s <= 70) || (s >= 75 && s <= 78) ||
               (s >= 86 && s <= 146) || s == 153 || s == 154 ||
               (s >= 156 && s <= 160) ||
               (s >= 71 && s <= 74) || (s >= 79 && s <= 85) || (s >= 147 && s <= 149);  // the environment
    }
    if (table == "gApiGame")
    {
        // The entries run from 0 to 29, so slot 29 is the one still waiting.
        return s < 29;
    }
    if (table == "gApiTesmora")
    {
        return s <= 14 || (s >= 18 && s <= 23) || (s >= 25 && s <= 42) || (s >= 57 && s <= 61) ||
               (s >= 70 && s <= 76) || s >= 124;
    }
    // A table marked as not built that has no branch above must have each of its entries pending.
    return false;
}

class EFLogicApiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The registry outlives a single test. Without clearing it first, symbols left by earlier
        // code could upset the count and the order that the tests check.
        HKAssembly_BC::Terminate();
        Init_cons();
    }
    void TearDown() override { HKAssembly_BC::Terminate(); }
};
}  // namespace

TEST_F(EFLogicApiTest, EveryTableIsRegisteredUnderItsNameInOrder)
{
    const DTVector<HKAssembly_BC::sHKUserSymbol*>& registry = HKAssembly_BC::GetUserSymbols();
    // A wrong count ends the test here, before the loop indexes the registry with up to 33.
    ASSERT_EQ(registry.GetSize(), kRegistered);
    for (size_t i = 0; i < kRegistered; ++i)
    {
        EXPECT_STREQ(registry[i]->mszName, Tables()[i].name) << i;
        EXPECT_EQ(registry[i]->mpAddress, Tables()[i].table) << Tables()[i].name;
        EXPECT_EQ(HKAssembly_BC::GetUserSymbol(Tables()[i].name), Tables()[i].table);
    }
    // Null is the lookup's answer for an unknown name. These tables can still be reached through
    // the getters of gApiCons.
    for (size_t i = kRegistered; i < Tables().size(); ++i)
    {
        EXPECT_EQ(HKAssembly_BC::GetUserSymbol(Tables()[i].name), nullptr)
            << Tables()[i].name << " is never registered";
    }
}

// Works in three passes over each table: find the stub by looking at slots that should hold it,
// check each slot against its expected kind, then check the pending list against the groups' build
// state.
TEST_F(EFLogicApiTest, EveryTableHasItsCapacityAndItsSlotsHoldEntriesStubsOrNull)
{
    for (const Golden& g : Tables())
    {
        EXPECT_EQ(g.declared, g.capacity) << g.name;
        const std::set<unsigned long> pending = Pending(g.name);
        // The stub is what the last spare or hole slot holds (a pending slot in a table without spares);
        // null for the never-filled tables.
        EFApiSlot stub = !pending.empty() ? g.table[*pending.begin()] : nullptr;
        // Each match overwrites the previous one, so the last spare slot decides, which is 59 for
        // gApiCons. The later pass then requires the other spares to hold the same address. With
        // no spare and nothing pending, as in gApiLoadSave, stub stays null.
        for (unsigned long s = 0; s < g.capacity; ++s)
        {
            if (!In(g.entries, s) && !In(g.nulls, s))
            {
                stub = g.table[s];
            }
        }
        if (g.entries.empty())
        {
            EXPECT_EQ(stub, nullptr);
        }
        else if (stub != nullptr || !g.built)  // a built group without a spare slot shows no stub
        {
            // Has to be fatal, because the next check calls through this pointer.
            ASSERT_NE(stub, nullptr) << g.name;
            // The cast gives the slot back the signature that the stubs are defined with.
            EXPECT_EQ(reinterpret_cast<long (*)()>(stub)(), 0)
                << g.name << ": a stub does nothing and gives 0";
        }
        for (unsigned long s = 0; s < g.capacity; ++s)
        {
            const EFApiSlot slot = g.table[s];
            if (In(g.nulls, s))
            {
                EXPECT_EQ(slot, nullptr) << g.name << " slot " << s;
            }
            else if (!In(g.entries, s))
            {
                EXPECT_EQ(slot, stub) << g.name << " slot " << s << " is spare";
                EXPECT_EQ(pending.count(s), 0u) << g.name << " slot " << s;
            }
            else if (pending.count(s) != 0)
            {
                EXPECT_EQ(slot, stub) << g.name << " slot " << s << " waits for its group";
            }
            else
            {
                EXPECT_NE(slot, nullptr) << g.name << " slot " << s;
                // Where no stub was found this compares with null and adds nothing to the check
                // before it.
                EXPECT_NE(slot, stub) << g.name << " slot " << s << " holds an entry";
            }
        }
        // Built groups have nothing pending; the others have every entry pending.
        for (const Range& r : g.entries)
        {
            for (unsigned long s = r.first; s <= r.last; ++s)
            {
                // Equality catches mistakes in both directions: a finished entry still listed, and
                // a waiting one not listed. For gApiGraphics slot 18 both sides are true, for slot
                // 17 both are false. For a built group the right side is false throughout, so any
                // pending row on its entries fails.
                EXPECT_EQ(pending.count(s) != 0, !g.built && !BuiltInAGroupToCome(g.name, s))
                    << g.name << " slot " << s;
            }
        }
    }
}

TEST_F(EFLogicApiTest, TheGroupsHaveStubsOfTheirOwn)
{
    std::set<EFApiSlot> stubs;
    for (const Golden& g : Tables())
    {
        if (!g.entries.empty())
        {
            // The set drops duplicates, so two groups with the same address in their last slot
            // would bring the count below 34. Tables without entries are skipped because their
            // null would add one more member.
            stubs.insert(g.table[g.capacity - 1]);
        }
    }
    EXPECT_EQ(stubs.size(), kRegistered) << "one stub per group";
    // The indexes are the last slots of tables with 24, 55 and 40 slots. The first two checks also
    // tell apart the stubs that share a name in different namespaces.
    EXPECT_EQ(gApiDllExemple[23], reinterpret_cast<EFApiSlot>(dllexemple::ApiNotInit));
    EXPECT_EQ(gApiDllScaleform[54], reinterpret_cast<EFApiSlot>(dllscaleform::ApiNotInit));
    EXPECT_EQ(gApiTransfo[39], reinterpret_cast<EFApiSlot>(APITransfoNotInit));
}

TEST_F(EFLogicApiTest, TheGettersOfGApiConsReturnEveryTable)
{
    // Views the slots as a record of typed function pointers, the way logic code calls them.
    const ApiCons_& cons = *reinterpret_cast<const ApiCons_*>(gApiCons);
    // Runs parallel to names below: position i in both arrays must mean the same table, so they
    // have to be edited together.
    EFApiSlot* (*const getters[])() = {
        cons.GetApiAnim,     cons.GetApiCamera,      cons.GetApiConsole,    cons.GetApiCutScene,
        cons.GetApiDatabase, cons.GetApiExtra,       cons.GetApiEyetoy,     cons.GetApiFBEffects,
        cons.GetApiGame,     cons.GetApiGameObj,     cons.GetApiGameSpy,    cons.GetApiGraphics,
        cons.GetApiHUD,      cons.GetApiInput,       cons.GetApiLight,      cons.GetApiLoadSave,
        cons.GetApiMath,     cons.GetApiMetrics,     cons.GetApiMicrophone, cons.GetApiNetwork,
        cons.GetApiParticle, cons.GetApiPhysic,      cons.GetApiPrimitive,  cons.GetApiProjector,
        cons.GetApiLogicLib, cons.GetApiSound,       cons.GetApiSpline,     cons.GetApiStdio,
        cons.GetApiStdlib,   cons.GetApiString,      cons.GetApiTransfo,    cons.GetApiHair,
        cons.GetApiTesmora,  cons.GetApiReplication, cons.GetApiDllExemple, cons.GetApiDllScaleform,
        cons.GetApiWiiDsComm};
    // These are table names, which do not all follow the getter's spelling: GetApiHair returns
    // gApiHair2 and GetApiCutScene returns gApiCutscene.
    const char* const names[] = {
        "gApiAnim",         "gApiCamera",   "gApiConsole",   "gApiCutscene",    "gApiDatabase",
        "gApiExtra",        "gApiEyetoy",   "gApiFBEffects", "gApiGame",        "gApiGameObj",
        "gApiGamespy",      "gApiGraphics", "gApiHud",       "gApiInput",       "gApiLight",
        "gApiLoadSave",     "gApiMath",     "gApiMetrics",   "gApiMicrophone",  "gApiNetwork",
        "gApiParticle",     "gApiPhysic",   "gApiPrimitive", "gApiProjector",   "gApiLogicLib",
        "gApiSound",        "gApiSpline",   "gApiStdio",     "gApiStdlib",      "gApiString",
        "gApiTransfo",      "gApiHair2",    "gApiTesmora",   "gApiReplication", "gApiDllExemple",
        "gApiDllScaleform", "gApiWiiDsComm"};
    // Guards the fixed loop bound. 37 is the 38 tables less gApiCons itself, which has no getter
    // in this list.
    ASSERT_EQ(sizeof(getters) / sizeof(getters[0]), 37u);
    for (size_t i = 0; i < 37; ++i)
    {
        // Stays null if a name matches no row, so a misspelled name fails against any getter that
        // returns a table.
        EFApiSlot* expected = nullptr;
        for (const Golden& g : Tables())
        {
            if (std::string(g.name) == names[i])
            {
                expected = g.table;
            }
        }
        EXPECT_EQ(getters[i](), expected) << names[i];
    }
    // A group without entries still gives a real table address; it is the 16 slots inside that are
    // null, so testing the returned pointer does not show whether a function exists.
    const EFApiSlot* eyetoy = cons.GetApiEyetoy();
    for (int s = 0; s < 16; ++s)
    {
        EXPECT_EQ(eyetoy[s], nullptr);
    }
}

TEST_F(EFLogicApiTest, ThePendingListNamesOnlyEntrySlotsOfRegisteredTables)
{
    unsigned long count = 0;
    const EFApiPendingEntries* rows = GetPendingApiEntries(&count);
    // Holds only while something is pending. Whoever removes the last row also has to drop this
    // assertion.
    ASSERT_GT(count, 0u) << "groups are still to come";
    for (unsigned long i = 0; i < count; ++i)
    {
        const Golden* table = nullptr;
        // The search stops at the registered tables, so a row naming gApiEyetoy, for example,
        // would be rejected.
        for (size_t t = 0; t < kRegistered; ++t)
        {
            if (std::string(Tables()[t].name) == rows[i].mszTable)
            {
                table = &Tables()[t];
            }
        }
        // Fatal because the slot loop below dereferences the pointer.
        ASSERT_NE(table, nullptr) << rows[i].mszTable;
        // With reversed ends the loop below would run zero times and check nothing, so the order
        // is tested separately.
        EXPECT_LE(rows[i].muiFirst, rows[i].muiLast);
        for (unsigned long s = rows[i].muiFirst; s <= rows[i].muiLast; ++s)
        {
            // Spare slots and holes may not be listed: they keep the stub for good, while a
            // pending slot is one that will receive an entry.
            EXPECT_TRUE(In(table->entries, s)) << rows[i].mszTable << " slot " << s;
        }
        EXPECT_NE(std::string(rows[i].mszGroup), "");
    }
}
