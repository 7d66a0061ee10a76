/*
 * Builds small assembly records from descriptions, lays them between guard bytes, and checks how
 * they are verified, bound and relocated. A record goes through a fixed path: it is placed,
 * optionally altered, checked, constructed over its own bytes, then relocated in slices, after
 * which the tests read the patched code back. The expected words are worked out from the run's
 * real addresses, because the code base and the symbols lie elsewhere each time. The symbol
 * registry is shared by the whole process, so the fixture empties it around each test.
 */
#include "Engine/Libraries/H/Kernel/HKAssembly.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Engine/Libraries/H/Kernel/LogicModuleTestUtil.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Tools/LoadUnitBuilder/LogicCodeWriter.h"

namespace
{
const uint8_t kGuard = 0xC5;

// Copies the bytes rather than casting the pointer, so any address will do and no aliasing rule is
// broken. The value is in host byte order, as the record is.
uint32_t Word(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint16_t Half(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

std::vector<uint8_t> Words(const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

// An assembly record in memory with guard bytes on both sides, constructed in place on demand.
class Placed
{
public:
    // Building the record also fills mLayout, whose offsets are later used to find the code and
    // slots. They stay valid after construction has replaced the record's own offsets with
    // addresses.
    explicit Placed(const lub::AssemblyDesc& desc) : mRecordBytes(lub::BuildAssemblyRecord(desc, &mLayout))
    {
        mStorage.assign(mRecordBytes.size() + 2 * kPad, kGuard);
        std::memcpy(Record(), mRecordBytes.data(), mRecordBytes.size());
    }
    uint8_t* Record() { return mStorage.data() + kPad; }
    uint8_t* Code() { return Record() + mLayout.mCode; }
    // The class can lie over the ten-word record only where pointers are 4 bytes, so the cast
    // loses nothing.
    uint32_t CodeBase() { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Code())); }
    // A slot's stored value, before construction.
    void SetSlot(uint32_t slot, uint32_t value)
    {
        std::memcpy(Record() + mLayout.mSlots + slot * 4, &value, 4);
    }
    void SetRecordWord(uint32_t at, uint32_t value) { std::memcpy(Record() + at, &value, 4); }
    // Passes the record's own size, without the trailing guard, so a table reaching into the guard
    // counts as outside.
    const char* Check() { return HKAssembly_BC::Check(Record(), mRecordBytes.size()); }
    // Call it once, after Check and the Set functions: from here on the header holds addresses,
    // which Check would misread as offsets. The assembly lives in mStorage and must not be used
    // after this object is gone.
    HKAssembly& Construct()
    {
        lip::RelocationContext ctx;
        return *new (Record()) HKAssembly(ctx);
    }
    bool GuardsIntact() const
    {
        // One pass covers both guards: i counts up from the front while the mirrored index counts
        // down from the last byte.
        for (size_t i = 0; i < kPad; ++i)
        {
            if (mStorage[i] != kGuard || mStorage[mStorage.size() - 1 - i] != kGuard)
            {
                return false;
            }
        }
        return true;
    }
    size_t RecordSize() const { return mRecordBytes.size(); }
    const lub::AssemblyLayout& Layout() const { return mLayout; }

private:
    static const size_t kPad = 64;
    // Must stay declared before mRecordBytes. Members are initialised in declaration order, and
    // the initialiser of mRecordBytes writes into this one.
    lub::AssemblyLayout mLayout;
    std::vector<uint8_t> mRecordBytes;
    std::vector<uint8_t> mStorage;
};

// Every test starts and ends with an empty registry.
class HKAssemblyTest : public ::testing::Test
{
protected:
    void SetUp() override { HKAssembly_BC::Terminate(); }
    void TearDown() override { HKAssembly_BC::Terminate(); }
};

// Only the addresses of these two matter: they differ, so a lookup shows which registration it
// found.
int gSymbolA = 0;
int gSymbolB = 0;
}  // namespace

TEST_F(HKAssemblyTest, TheRegistryFindsNamesExactlyInOrderAndStripsLeadingUnderscores)
{
    HKAssembly_BC::AddUserSymbol("gApiCons", &gSymbolA);
    HKAssembly_BC::AddUserSymbol("gApiCons", &gSymbolB);
    HKAssembly_BC::AddUserSymbol("_gApiHud", &gSymbolB);
    EXPECT_EQ(HKAssembly_BC::GetUserSymbol("gApiCons"), &gSymbolA) << "the first registration wins";
    EXPECT_EQ(HKAssembly_BC::GetUserSymbol("_gApiCons"), &gSymbolA);
    EXPECT_EQ(HKAssembly_BC::GetUserSymbol("__gApiCons"), &gSymbolA);
    EXPECT_EQ(HKAssembly_BC::GetUserSymbol("gapicons"), nullptr) << "case matters";
    EXPECT_EQ(HKAssembly_BC::GetUserSymbol("gApiCon"), nullptr);
    // The full name fails, then one underscore is dropped and "_gApiHud" matches before a second
    // is tried.
    EXPECT_EQ(HKAssembly_BC::GetUserSymbol("__gApiHud"), &gSymbolB)
        << "an underscore that belongs to the name";
    // Underscores are dropped from the name asked for, not from the registered one, so this finds
    // nothing.
    EXPECT_EQ(HKAssembly_BC::GetUserSymbol("gApiHud"), nullptr);
    // The duplicate is stored as a record of its own; it is merely hidden behind the first in
    // lookups.
    EXPECT_EQ(HKAssembly_BC::GetUserSymbols().GetSize(), 3u);
    HKAssembly_BC::Terminate();
    EXPECT_EQ(HKAssembly_BC::GetUserSymbols().GetSize(), 0u);
    EXPECT_EQ(HKAssembly_BC::GetUserSymbols().GetCapacity(), 0u);
    EXPECT_EQ(HKAssembly_BC::GetUserSymbol("gApiCons"), nullptr);
}

TEST_F(HKAssemblyTest, EveryRelocationTypeWritesTheWordTheTableGives)
{
    HKAssembly_BC::AddUserSymbol("gApiTest", &gSymbolA);
    const uint32_t s = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&gSymbolA));
    lub::AssemblyDesc desc;
    // Words 0-5: a data word, two half-word pairs, a branch with its link bit, a word, an untouched word.
    desc.mCode = Words({0, 0, 0, 0x48000001u, 0, 0x11223344u, 0x48000001u});
    // Slot 0 is overwritten when the import is bound. Slots 1 and 2 have no import and keep their
    // distance from the code base: 0x10C and 0.
    desc.mSlots = {0, 0x10C, 0};
    desc.mImports = {{"__gApiTest", 0}};
    desc.mRelocations = {
        {1, 0, 0, 8},     // word = S + 8
        {2, 0, 4, 0x10},  // half at 4 = low half of S + 0x10
        {3, 0, 10, 0},    // half at 10 = high half of S, adjusted
        {4, 1, 12, 0},    // t = base + 0x10C = P + 0x100
        {5, 2, 16, 0},    // t = base, P = base + 16
        {9, 0, 20, 0},    // unknown: skipped
        {4, 2, 24, 0x8},  // t = base + 8 = P - 0x10
    };
    Placed placed(desc);
    ASSERT_EQ(placed.Check(), nullptr);
    HKAssembly& assembly = placed.Construct();
    logictest::ReportCapture reports;
    // Asks for 500 although the table has 7, so the slice has to end with the table.
    assembly.ApplyRelocations(0, 500);
    const uint8_t* code = placed.Code();
    EXPECT_EQ(Word(code + 0), s + 8);
    EXPECT_EQ(Half(code + 4), static_cast<uint16_t>((s + 0x10) & 0xFFFF));
    // Adding 0x8000 carries into the upper half exactly when bit 15 is set, which equals the (t >>
    // 16) + ((t >> 15) & 1) of the type's rule.
    EXPECT_EQ(Half(code + 10), static_cast<uint16_t>((s + 0x8000) >> 16));
    EXPECT_EQ(Word(code + 12), 0x48000101u) << "displacement 0x100, opcode and link bit kept";
    EXPECT_EQ(Word(code + 16), 0xFFFFFFF0u) << "minus 16";
    EXPECT_EQ(Word(code + 20), 0x11223344u);
    // -0x10 under the mask 0x03FFFFFC is 0x03FFFFF0; joined to the kept bits 0x48000001 it gives
    // 0x4BFFFFF1.
    EXPECT_EQ(Word(code + 24), 0x4BFFFFF1u) << "displacement -0x10";
    EXPECT_TRUE(reports.Says("1 relocation(s) of an unknown type")) << logictest::ReportCapture::Text();
    EXPECT_TRUE(placed.GuardsIntact());
}

TEST_F(HKAssemblyTest, TheHighHalfIsAdjustedForASignedLowHalf)
{
    const struct
    {
        uint32_t t;
        uint16_t high;
    } cases[] = {{0x80013456u, 0x8001},
                 {0x80018000u, 0x8002},
                 {0x0000FFFFu, 0x0001},
                 {0x12347FFFu, 0x1234},
                 {0xFFFF8000u, 0x0000}};
    // The user of the pair adds the low half as a signed number. For 0x80018000 that is -0x8000,
    // so the high half must be 0x8002: 0x80020000 - 0x8000 = 0x80018000. For 0xFFFF8000 the
    // increment wraps the high half to 0.
    for (const auto& c : cases)
    {
        lub::AssemblyDesc desc;
        desc.mCode = Words({0});
        desc.mSlots = {0};
        desc.mRelocations = {{3, 0, 2, 0}};
        Placed placed(desc);
        // The slot can be set only now, since the code base is known once the record is placed.
        // Unsigned wrap-around is harmless here: adding the base back gives t again.
        placed.SetSlot(0, c.t - placed.CodeBase());  // t = base + slot
        placed.Construct().ApplyRelocations(0, 1);
        EXPECT_EQ(Half(placed.Code() + 2), c.high) << std::hex << c.t;
        EXPECT_EQ(Half(placed.Code()), 0) << "only the half-word is written";
    }
}

TEST_F(HKAssemblyTest, MemcpyAndMemsetAreTheEnginesOwnAndUnknownNamesResolveToZero)
{
    // A decoy: if the registry were asked first, the memset slot would lead to gSymbolA and the
    // check below would fail.
    HKAssembly_BC::AddUserSymbol("memset", &gSymbolA);
    lub::AssemblyDesc desc;
    desc.mCode = Words({0, 0, 0});
    desc.mSlots = {0, 0, 0};
    desc.mImports = {{"memcpy", 0}, {"memset", 1}, {"NoSuchSymbol", 2}};
    desc.mRelocations = {{1, 0, 0, 0}, {1, 1, 4, 0}, {1, 2, 8, 0x40}};
    Placed placed(desc);
    // Starts before construction, because the imports are bound there and the unknown name turns
    // up then.
    logictest::ReportCapture reports;
    placed.Construct().ApplyRelocations(0, 500);
    EXPECT_EQ(Word(placed.Code() + 0), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&std::memcpy)));
    EXPECT_EQ(Word(placed.Code() + 4), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&std::memset)));
    // Slots are relative to the code base, so an absolute 0 is stored as minus the base: base +
    // 0x40 - base = 0x40.
    EXPECT_EQ(Word(placed.Code() + 8), 0x40u) << "as if the symbol were at address 0";
    // The unknown name is reported (it once went without a word); the known ones are not.
    EXPECT_TRUE(reports.Says("1 import(s) name no known symbol")) << logictest::ReportCapture::Text();
    EXPECT_TRUE(reports.Says("\"NoSuchSymbol\"")) << logictest::ReportCapture::Text();
    EXPECT_FALSE(reports.Says("memset")) << logictest::ReportCapture::Text();
}

TEST_F(HKAssemblyTest, RelocationsAreAppliedInTheSlicesAsked)
{
    // 120 fits in one slice with room to spare; 1200 takes two full slices and one of 200.
    for (const uint32_t total : {120u, 1200u})
    {
        lub::AssemblyDesc desc;
        desc.mCode.assign(total * 4, 0);
        desc.mSlots = {0x1000};
        for (uint32_t i = 0; i < total; ++i)
        {
            // The addend i gives each word a different expected value, so a relocation applied to
            // the wrong place is not counted.
            desc.mRelocations.push_back({1, 0, i * 4, i});
        }
        Placed placed(desc);
        HKAssembly& assembly = placed.Construct();
        auto patched = [&]
        {
            uint32_t n = 0;
            for (uint32_t i = 0; i < total; ++i)
            {
                n += Word(placed.Code() + i * 4) == placed.CodeBase() + 0x1000 + i ? 1 : 0;
            }
            return n;
        };
        uint32_t expected = 0;
        // Running to total + 500 adds one slice that begins past the table's end, at 500 for 120
        // relocations and at 1500 for 1200. It must change nothing.
        for (uint32_t first = 0; first < total + 500; first += 500)
        {
            assembly.ApplyRelocations(first, 500);
            expected = std::min(total, first + 500);
            EXPECT_EQ(patched(), expected) << total << " relocations, slice from " << first;
        }
        EXPECT_EQ(expected, total);
        EXPECT_TRUE(placed.GuardsIntact());
    }
}

TEST_F(HKAssemblyTest, DamagedRecordsAreRefusedWithTheReason)
{
    lub::AssemblyDesc desc;
    desc.mCode = Words({0, 0});
    desc.mSlots = {0, 0};
    desc.mImports = {{"gApiTest", 1}};
    desc.mRelocations = {{1, 0, 4, 0}};
    const lub::AssemblyLayout layout = Placed(desc).Layout();
    const uint32_t kCodeSize = 4, kImportCount = 20, kRelocationCount = 28, kRelocations = 32;
    // Each case overwrites one word. In a table the word covers two 16-bit fields, the first in
    // the low half: 0x00020001 over a relocation means type 1, slot 2, one past the slots 0 and 1.
    // Offset 6 is refused because a word there would end at byte 10 of 8 bytes of code.
    struct Case
    {
        const char* what;
        uint32_t at;  // record offset of the damaged word, or of the record's field
        uint32_t value;
        const char* says;
    } cases[] = {
        {"code beyond the record", kCodeSize, 0x100000, "code lies outside"},
        {"import table beyond the record", kImportCount, 0x10000, "import table lies outside"},
        {"relocation table beyond the record", kRelocationCount, 0x10000, "relocation table lies outside"},
        {"relocation table offset beyond", kRelocations, 0x7FFFFFF0, "relocation table lies outside"},
        {"import name past the names", layout.mImports, 0x00010040u, "name outside its name table"},
        {"import slot past the slot table", layout.mImports, 0x00070000u, "slot outside its slot table"},
        {"relocation slot past the slot table", layout.mRelocations, 0x00020001u,
         "slot outside its slot table"},
        {"relocation past the code", layout.mRelocations + 4, 6, "patches outside its code"},
        // Tables read as their records once lay off their word.
        {"relocation table off its word", kRelocations, layout.mRelocations + 2, "table is misaligned"},
        {"slot table off its word", 16, layout.mSlots + 1, "table is misaligned"},
    };
    for (const Case& c : cases)
    {
        Placed placed(desc);
        // The untouched record has to pass first, so that a refusal below can come only from the
        // one changed word.
        ASSERT_EQ(placed.Check(), nullptr);
        placed.SetRecordWord(c.at, c.value);
        const char* why = placed.Check();
        ASSERT_NE(why, nullptr) << c.what;
        EXPECT_NE(std::string(why).find(c.says), std::string::npos) << c.what << ": " << why;
    }
    // An unterminated last name, and a record cut short.
    Placed placed(desc);
    // Leaves four bytes of "gApiTest", so its terminating zero lies beyond the available bytes.
    EXPECT_NE(HKAssembly_BC::Check(placed.Record(), layout.mNames + 4), nullptr);
    // One byte short of the 40-byte header.
    EXPECT_NE(HKAssembly_BC::Check(placed.Record(), 39), nullptr);
}

TEST_F(HKAssemblyTest, ARecordThatPassesItsCheckNeverWritesOutsideItself)
{
    HKAssembly_BC::AddUserSymbol("gApiTest", &gSymbolA);
    lub::AssemblyDesc desc;
    desc.mCode = Words({1, 2, 3, 4, 5, 6, 7, 8});
    desc.mSlots = {0, 0, 0, 0};
    desc.mImports = {{"gApiTest", 0}, {"memcpy", 3}};
    // Types 1 to 5 are the known ones and 6 is unknown. The offsets run from 4 to 24, inside the
    // 32 bytes of code, so the undamaged record is valid.
    for (uint16_t type = 1; type <= 6; ++type)
    {
        desc.mRelocations.push_back({type, static_cast<uint16_t>(type % 4), uint32_t(type) * 4, type});
    }
    // The fixed seed gives the same damage on every run, so a failing round can be repeated.
    std::mt19937 random(20110418);
    logictest::ReportCapture quiet;  // damaged types are reported as they are skipped
    int passed = 0;
    for (int round = 0; round < 2000; ++round)
    {
        Placed placed(desc);
        // Damage one to three bytes of the record.
        for (int n = 1 + int(random() % 3); n > 0; --n)
        {
            // Flips a single bit. Picks may fall on the same byte, so a round can change fewer
            // bytes than n.
            placed.Record()[random() % placed.RecordSize()] ^= static_cast<uint8_t>(1u << (random() % 8));
        }
        // A refused record must not be constructed, as construction and relocation rely on what
        // Check has established.
        if (placed.Check() != nullptr)
        {
            continue;
        }
        ++passed;
        placed.Construct().ApplyRelocations(0, 500);
        ASSERT_TRUE(placed.GuardsIntact()) << "round " << round;
    }
    // Without this, a Check that refused everything would let the test pass without a single
    // record being relocated.
    EXPECT_GT(passed, 100) << "most single-bit damage in code or values still passes";
}
