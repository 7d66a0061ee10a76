#include "DemoHud.h"

namespace
{
unsigned long gCounter = 0;
unsigned long gSubtitle = 0;

const ApiHud_& Hud(const ApiCons_& cons)
{
    return *reinterpret_cast<const ApiHud_*>(cons.GetApiHUD());
}
const ApiDatabase_& Db(const ApiCons_& cons)
{
    return *reinterpret_cast<const ApiDatabase_*>(cons.GetApiDatabase());
}
}  // namespace

void DemoHudStart(const ApiCons_& cons)
{
    const ApiHud_& hud = Hud(cons);
    // The counter: top left, on a translucent band; the debug font.
    gCounter = hud.WindowAdd(1, 0xFFFFFFFFul, 0x800, 10);
    if (gCounter == 0)
    {
        return;
    }
    hud.WindowSetPos(gCounter, 0.02f, 0.02f);
    hud.WindowSetDims(gCounter, 0.5f, 0.06f);
    const CColor_ band = {0.0f, 0.0f, 0.0f, 0.5f};
    hud.WindowSetBackGroundVertexColor(gCounter, 0xF, &band);
    const CColor_ white = {1.0f, 1.0f, 1.0f, 1.0f};
    hud.TextWindowSetTextVerticesColor(gCounter, &white);
    hud.TextWindowSetMargins(gCounter, 0.01f, 0.005f, 0.01f, 0.0f);

    // The subtitle: the text item "subtitle" in the START font, centred and wrapped near the bottom.
    const unsigned long font = Db(cons).GetUIDFromHash(Db(cons).GenerateHash(UIDTYPE_FONT, "hudfont"));
    const unsigned long text = Db(cons).GetUIDFromHash(Db(cons).GenerateHash(UIDTYPE_TEXT, "subtitle"));
    gSubtitle = hud.WindowAdd(1, 0xFFFFFFFFul, 0x00010000 | 0x00020000, 20);
    hud.WindowSetPos(gSubtitle, 0.1f, 0.78f);
    hud.WindowSetDims(gSubtitle, 0.8f, 0.2f);
    if (font != 0)
    {
        hud.TextWindowSetFont(gSubtitle, font);
    }
    hud.TextWindowSetColor(gSubtitle, 1);
    if (text != 0)
    {
        // The call reads a text's 20 argument words whether it uses them or not.
        hud.TextWindowSetText(gSubtitle, text, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    }
}

void DemoHudUpdate(const ApiCons_& cons, unsigned tenths, unsigned live)
{
    if (gCounter != 0)
    {
        Hud(cons).TextWindowSetString(gCounter, "t %u.%u s   live %u drones", tenths / 10, tenths % 10, live);
    }
}
