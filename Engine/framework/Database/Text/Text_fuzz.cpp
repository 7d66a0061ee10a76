// Fuzz target of fonts and texts: any bytes as a general image that holds them; an image that passes the
// load checks is built, every text is encoded in each encoding with argument words from the input and
// laid out with every font (and with none), every font is asked for glyphs; then the image is destroyed.
#include <cstring>
#include <string>
#include <vector>

#include "Engine/framework/Database/Text/Font.h"
#include "Engine/framework/Database/Text/Text.h"
#include "Engine/framework/Database/Text/TextCommands.h"
#include "Engine/framework/Database/Text/TextEncoder.h"
#include "Engine/framework/Database/Text/TextFormater.h"
#include "Engine/framework/Database/Text/Text_testutil.h"
#include "Engine/framework/Database/TypeRegistry.h"
#include "Libraries/Base/LoadInPlace/LoadUnit.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Libraries/Base/Memory/MMAlign.h"
#include "Libraries/Base/Memory/ObjectPool.h"
#include "Libraries/Base/System/DTSystem.h"
#include "Testing/FuzzTarget.h"
#include "Tools/LoadUnitBuilder/TextWriters.h"

namespace
{
// The initializer runs before the entry point below is first used, so the sink is in place for
// every input; the comma expression only gives the constant its value.
const bool kQuiet = (dtsystem::SetReportSink(testutil::RequirePrintableReport), true);

// Aborts in every build, unlike assert, so that the fuzzing driver sees a broken rule as a crash.
void Require(bool condition)
{
    if (!condition)
    {
        std::abort();
    }
}

// Gathers the built objects of one table. The cast is unchecked, so T must be the class registered
// for the type; entries that hold no constructible item are skipped, and a missing table gives an
// empty list.
template <class T>
std::vector<T*> Items(const lip::LoadUnit& lu, uint32_t type)
{
    std::vector<T*> items;
    const lip::LoadUnitDataEntry* entries = lu.GetDataEntries(type);
    for (unsigned long i = 0; entries != nullptr && i < lu.GetItemCount(type); ++i)
    {
        if (lip::IsConstructibleEntry(entries[i]))
        {
            items.push_back(static_cast<T*>(entries[i].GetItem()));
        }
    }
    return items;
}
}  // namespace

// The input is taken in two parts, first a piece of argument words, then the rest as the image,
// which is the order WriteFuzzSeeds writes. Each refusal returns before any item is built, so
// those paths have nothing to destroy.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Needed before the checks: CheckItemExtents passes over the items of a type that has no
    // factory.
    database::RegisterRuntimeTypes();
    testutil::FuzzInput input(data, size);
    uint32_t arguments[database::kTextArgumentCount] = {};
    const std::string words = input.Piece();
    // A short piece leaves the remaining arguments zero, and a long one is cut at the array's
    // size.
    std::memcpy(arguments, words.data(), std::min(words.size(), sizeof(arguments)));
    // An argument that names readable memory names a copy of its word instead: what lies there (the stack,
    // a sanitizer's shadow) may change between the two encodings below, which must then count alike.
    static uint32_t sPointees[database::kTextArgumentCount];
    for (uint32_t i = 0; i < database::kTextArgumentCount; ++i)
    {
        if (dtsystem::CopyIfReadable(&sPointees[i], reinterpret_cast<const void*>(uintptr_t(arguments[i])), 4))
        {
            arguments[i] = uint32_t(reinterpret_cast<uintptr_t>(&sPointees[i]));
        }
    }
    const std::string image = input.Rest();
    // The spare 32 bytes let the start move up by as much as 31 and still leave room for the whole
    // image. The items are built in place here, so this buffer must outlive DestroyAllItems.
    std::vector<uint8_t> memory(image.size() + 32, 0);
    uint8_t* at = memory::RoundUp32(memory.data());
    std::memcpy(at, image.data(), image.size());
    // This has to pass first: CheckItemExtents takes the header, directory and tables as already
    // checked and follows them.
    if (lip::LoadUnit::Check(at, image.size()) != lip::kLoadUnitOk)
    {
        return 0;
    }
    lip::LoadUnit* lu = reinterpret_cast<lip::LoadUnit*>(at);
    if (database::CheckItemExtents(*lu, image.size()) != nullptr)
    {
        return 0;
    }
    lip::RelocationContext relocate;
    relocate.SetBaseAddress(at);
    if (!lu->Relocate(relocate, nullptr, nullptr))
    {
        return 0;
    }
    texttest::UnitContext ctx(lu);
    ctx.SetDataExtent(at, at + image.size());
    database::CreateAllItems(*lu, ctx);
    std::vector<database::Font*> fonts = Items<database::Font>(*lu, UIDTYPE_FONT);
    // The null entry makes the layout loop run once without a font.
    fonts.push_back(nullptr);
    for (database::Font* f : fonts)
    {
        // The values sit on both sides of the edges at 7 and 16 bits: 0x7F and 0x80, 0xFFFF and
        // 0x10000.
        for (uint32_t cp : {0u, 65u, 0x7Fu, 0x80u, 0x3042u, 0xFFFFu, 0x10000u})
        {
            (void)(f != nullptr ? f->GetFontChar(cp) : nullptr);
        }
    }
    for (database::Text* text : Items<database::Text>(*lu, UIDTYPE_TEXT))
    {
        for (uint32_t encoding : {1u, 2u, 4u | 16u | 32u, 4u | 64u})
        {
            uint8_t buffer[256];
            const uint32_t n = text->Encode(encoding, buffer, sizeof(buffer), static_cast<const uint32_t*>(arguments));
            // With no buffer the call only counts. A text longer than 256 bytes must give the same
            // count in both calls.
            const uint32_t again =
                text->Encode(encoding, nullptr, 0, static_cast<const uint32_t*>(arguments));
            Require(n == again);  // the count does not depend on the buffer
        }
        for (database::Font* f : fonts)
        {
            database::TextCharUpdateCtx layout;
            layout.mpFont = layout.mpDefaultFont = f;
            layout.mpArguments = arguments;
            database::WrapperTextFormater formatter(database::WrapperTextFormater::kHCentre,
                                                    database::WrapperTextFormater::kVCentre, 0, 0, 200, 100);
            text->Update(layout, formatter);
            // Nothing is drawn here, so the characters Update took are given back by hand;
            // otherwise the pool check at the end would abort.
            layout.FreeAllocatedCharacters();
        }
    }
    database::DestroyAllItems(*lu);
    // The pool is shared by all inputs, so a character left behind by this one would still be
    // counted in later runs.
    Require(database::DynTextCharacterPool().GetNbOfAllocatedElements() == 0);
    return 0;
}

// Writes a seed in the order the target reads it: a four-byte length of 80, the 80 bytes of
// argument words, then the image.
void WriteFuzzSeeds(testutil::FuzzSeeds& seeds)
{
    std::string words(80, '\0');
    // In "args" word 0 is used twice, as the value of %d and as the address for %x, so the seed
    // also reaches the case of an address that cannot be read.
    const uint32_t w[3] = {7, 0x40200000u, 0x3C001000u};
    std::memcpy(&words[0], w, sizeof(w));
    std::string prefix(4, '\0');
    const uint32_t length = 80;
    std::memcpy(&prefix[0], &length, 4);
    lub::LoadUnitBuilder lu("FZ", 1);
    lub::AddText(lu, "plain", {lub::TextString("hello world"), lub::TextUcs2(u"\u3042\u3044")}, lub::kGeneralImage);
    lub::AddText(lu, "args",
                 {lub::TextScale(2.0f), lub::TextArgument(database::TEXTCMD_STRING_ARG, 0, "%d"),
                  lub::TextArgument(database::TEXTCMD_STRING_ARG, 1, "%.2f"), lub::TextScale(-1.0f),
                  lub::TextArgument(database::TEXTCMD_TEXT_ID_ARG, 2), lub::TextColor(1),
                  lub::TextArgument(database::TEXTCMD_STRING_PTR_ARG, 0, "%x"), lub::TextInclude("plain")},
                 lub::kGeneralImage);
    const std::vector<uint8_t> image = lu.BuildImage(lub::kGeneralImage);
    seeds.Add("texts", prefix + words + std::string(image.begin(), image.end()));
}
