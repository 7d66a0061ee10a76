// Characters laid out (word-wrapped) and turned into HUD rectangles per second, against a minimal loop of
// the same glyph-quad arithmetic over the same glyph widths.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Engine/framework/Database/Text/Font.h"
#include "Engine/framework/Database/Text/Text.h"
#include "Engine/framework/Database/Text/TextFormater.h"
#include "Engine/framework/Database/Text/Text_testutil.h"

namespace
{
// The trailing space separates the last word of one copy from the first word of the next when the
// fixture repeats the paragraph.
const char* const kParagraph =
    "The drones patrol the field while the director's camera sweeps to and fro; every few seconds some are "
    "made, parented, messaged and killed. ";

std::vector<float> Widths()
{
    // The text is plain ASCII, so 128 entries cover it. The space keeps width 0 because its
    // advance is given to the font separately.
    std::vector<float> w(128, 0.0f);
    for (int c = 0x21; c < 0x7F; ++c)
    {
        w[c] = 6.0f + float(c % 5);
    }
    return w;
}

struct Fixture
{
    Fixture()
    {
        lub::LoadUnitBuilder lu("B", 1);
        // Line height 18, space width 5 and spacing 1 are repeated as literals in
        // BM_MinimalGlyphQuads. Change them together, or the two benchmarks no longer lay out the
        // same text.
        fontUid = texttest::AddFixedFont(lu, "f", Widths(), 18, 5, 1).GetUid();
        unit.reset(new texttest::MappedUnit(lu.BuildImage(lub::kGeneralImage)));
        for (int i = 0; i < 8; ++i)
        {
            text += kParagraph;
        }
        runtime.SetTextCommand(database::TextCommand::StringToCommand(text.c_str()));
    }
    uint32_t fontUid;
    std::unique_ptr<texttest::MappedUnit> unit;
    std::string text;
    database::Text runtime{0};
};

void BM_EngineLayOutAndDraw(benchmark::State& state)
{
    Fixture f;
    database::Font* font = static_cast<database::Font*>(f.unit->Item(f.fontUid));
    // Two vertices per character, with blanks included in the count.
    std::vector<HGHud_BC::sHGHudVertex> vertices(2 * f.text.size() + 2);
    for (auto _ : state)
    {
        database::TextCharUpdateCtx ctx;
        ctx.mpFont = ctx.mpDefaultFont = font;
        // With left and top alignment the formatter returns before shifting any characters, so the
        // timing covers wrapping but no alignment moves.
        database::WrapperTextFormater formatter(database::WrapperTextFormater::kLeft,
                                                database::WrapperTextFormater::kTop, 0, 0, 600, 400);
        f.runtime.Update(ctx, formatter);
        database::TextCharRenderCtx rctx;
        rctx.mpVertexBuffer = rctx.mpWrite = vertices.data();
        rctx.muCapacity = static_cast<uint32_t>(vertices.size());  // never flushed: only the arithmetic
        for (database::TextCharacter* c = ctx.mpFirstCharacter; c != nullptr; c = c->GetFollowing())
        {
            database::DynTextCharacter::Render(rctx, *c);
        }
        benchmark::DoNotOptimize(vertices.data());
        // Freed inside the timed loop, so each iteration pays for releasing its characters and
        // none pile up across iterations.
        ctx.FreeAllocatedCharacters();
    }
    // One byte is one character in this ASCII text. Blanks count as items in both benchmarks,
    // which keeps the rates comparable.
    state.SetItemsProcessed(state.iterations() * int64_t(f.text.size()));
}

// The same: per character its width, the pen, a wrap at the last space when the line overflows, and two
// vertices; no pools, no chain.
void BM_MinimalGlyphQuads(benchmark::State& state)
{
    Fixture f;
    const std::vector<float> w = Widths();
    std::vector<HGHud_BC::sHGHudVertex> vertices(2 * f.text.size() + 2);
    std::vector<float> xs(f.text.size());
    for (auto _ : state)
    {
        float pen = 0.0f, y = 0.0f;
        size_t lineStart = 0, lastSpace = 0;
        for (size_t i = 0; i < f.text.size(); ++i)
        {
            const unsigned char c = static_cast<unsigned char>(f.text[i]);
            if (c == ' ')
            {
                pen += 5.0f;
                lastSpace = i + 1;
                continue;
            }
            xs[i] = pen;
            pen += w[c] + 1.0f;
            if (pen > 600.0f)
            {
                // Breaks after the last space if it lies on this line, otherwise cuts the word
                // before character i. Since lineStart then becomes from, the same space cannot be
                // chosen for a second wrap.
                const size_t from = lastSpace > lineStart ? lastSpace : i;
                const float shift = xs[from];
                for (size_t k = from; k <= i; ++k)
                {
                    xs[k] -= shift;
                }
                y += 18.0f;
                lineStart = from;
                pen = xs[i] + w[c] + 1.0f;
            }
        }
        HGHud_BC::sHGHudVertex* v = vertices.data();
        for (size_t i = 0; i < f.text.size(); ++i)
        {
            const unsigned char c = static_cast<unsigned char>(f.text[i]);
            if (c == ' ')
            {
                continue;
            }
            // Two opposite corners describe the glyph's rectangle: the pen position and that point
            // plus the glyph width and the line height. The texture coordinates are constants, so
            // no glyph lookup is timed.
            v[0].x = xs[i];
            v[0].y = y;
            v[1].x = xs[i] + w[c];
            v[1].y = y + 18.0f;
            v[0].u = v[0].v = 0.0f;
            v[1].u = v[1].v = 0.1f;
            v[0].color = v[1].color = 0xFFFFFFFFu;
            v += 2;
        }
        // Keeps the compiler from dropping the vertex writes as unused.
        benchmark::DoNotOptimize(vertices.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(f.text.size()));
}
}  // namespace

BENCHMARK(BM_EngineLayOutAndDraw);
BENCHMARK(BM_MinimalGlyphQuads);
