// gApiHud: adaptors from window handles to the HUD manager's windows, from item ids to texts and
// palettes, and the text encodings.
#include <cstdarg>
#include <cstring>

#include "Engine/Libraries/H/HomeMenu/HomeMenu.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/QuadPalette.h"
#include "Engine/framework/Database/Text/Text.h"
#include "Engine/framework/Database/Text/TextEncoder.h"
#include "Engine/framework/Graphics/EF2DHudWindow.h"
#include "Engine/framework/Graphics/EFHudMgr.h"
#include "Engine/framework/Graphics/EFTextHudWindow.h"
#include "Engine/framework/LogicApi/EFApiEngineServices.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/ModelInstance/EF3DHudWindow.h"
#include "Engine/framework/World/WorldManager.h"
#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"

namespace
{
// Null without a HUD manager or for an unknown handle. A non-null result therefore proves that the
// manager exists, which WindowSetParent and HandleOf rely on.
EFHudWindowBase* Window(unsigned long handle)
{
    return gpoHudMgr != nullptr ? gpoHudMgr->FindWindow(handle) : nullptr;
}

// The kind is compared before the cast, as static_cast checks nothing. A window of another kind
// gives the same null as an unknown handle, so text calls on it have no effect.
EFTextHudWindow* TextWindow(unsigned long handle)
{
    EFHudWindowBase* w = Window(handle);
    return w != nullptr && w->GetKind() == HUD_WINDOW_TEXT ? static_cast<EFTextHudWindow*>(w) : nullptr;
}

EF2DHudWindow* Window2D(unsigned long handle)
{
    EFHudWindowBase* w = Window(handle);
    return w != nullptr && w->GetKind() == HUD_WINDOW_2D ? static_cast<EF2DHudWindow*>(w) : nullptr;
}

// Narrows in two steps: first to a 2D window, then through AsRotatable, which may still give null.
EF2DHudWindowRotatable* Rotatable(unsigned long handle)
{
    EF2DHudWindow* w = Window2D(handle);
    return w != nullptr ? w->AsRotatable() : nullptr;
}

EF3DHudWindow* Window3D(unsigned long handle)
{
    EFHudWindowBase* w = Window(handle);
    return w != nullptr && w->GetKind() == HUD_WINDOW_3D ? static_cast<EF3DHudWindow*>(w) : nullptr;
}

database::GameObjectInstance* GameObject(unsigned long object)
{
    world::WorldManager* world = gpoWorldMgr.Get();
    return world != nullptr ? world->GetGameObject(object) : nullptr;
}

// The type held in the id is checked first, because the item found is cast without another test.
// An id of any other type never reaches the database.
database::Text* TextItem(unsigned long id)
{
    return lip::UidType(static_cast<uint32_t>(id)) == UIDTYPE_TEXT
               ? static_cast<database::Text*>(database::DatabaseManager::GetInstance()->QueryItemByUid(id))
               : nullptr;
}

// The same rule for quad palettes: the type check is what makes the cast valid.
database::QuadPalette* Palette(unsigned long id)
{
    return lip::UidType(static_cast<uint32_t>(id)) == UIDTYPE_QUAD_PALETTE
               ? static_cast<database::QuadPalette*>(database::DatabaseManager::GetInstance()->QueryItemByUid(id))
               : nullptr;
}

// Four floats of a CColor_ in 0-1 (NaN fails).
bool ColorInRange(const CColor_* c)
{
    // HudColorBytes both tests and converts; only its verdict is used here and the bytes are
    // thrown away.
    const float f[4] = {c->mfRed, c->mfGreen, c->mfBlue, c->mfAlpha};
    uint8_t bytes[4];
    return HudColorBytes(f, bytes);
}

// Takes exactly count arguments, each read as a 32-bit word. The list must not be read again by
// the caller afterwards, as its position is then unspecified; va_end is still the caller's to
// call.
void ReadWords(va_list args, uint32_t* words, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        words[i] = va_arg(args, uint32_t);
    }
}

// A kind beyond the last one is refused before the cast to the enum. The result is the new
// window's handle, or 0 on failure.
unsigned long WindowAdd(unsigned long kind, unsigned long parent, unsigned long flags, unsigned long priority)
{
    if (gpoHudMgr == nullptr || kind > HUD_WINDOW_3D)
    {
        return 0;
    }
    EFHudWindowBase* w = gpoHudMgr->CreateHudWindow(static_cast<HudWinType_e>(kind), parent, flags, priority);
    return w != nullptr ? w->GetHandle() : 0;
}
unsigned long WindowDelete(unsigned long window)
{
    return gpoHudMgr != nullptr ? gpoHudMgr->DeleteHudWindow(window) : 0;
}
void WindowSetFlags(unsigned long window, unsigned long bits)
{
    if (EFHudWindowBase* w = Window(window))
    {
        w->SetFlags(static_cast<uint32_t>(bits));
    }
}
void WindowResetFlags(unsigned long window, unsigned long bits)
{
    if (EFHudWindowBase* w = Window(window))
    {
        w->ResetFlags(static_cast<uint32_t>(bits));
    }
}
// 0 can mean an unknown window as well as a window with no flags set.
unsigned long WindowGetFlags(unsigned long window)
{
    EFHudWindowBase* w = Window(window);
    return w != nullptr ? w->muFlags : 0;
}
void WindowSetTimer(unsigned long window, float seconds)
{
    if (EFHudWindowBase* w = Window(window))
    {
        w->SetTimer(seconds);
    }
}
void WindowSetPos(unsigned long window, float x, float y)
{
    if (EFHudWindowBase* w = Window(window))
    {
        w->SetPosition(x, y);
    }
}
void WindowSetDims(unsigned long window, float width, float height)
{
    if (EFHudWindowBase* w = Window(window))
    {
        w->SetDimensions(width, height);
    }
}
// Empty: the slot is there for logic to call, but a grid has no effect.
void WindowSetGrid(unsigned long, unsigned long, unsigned long, unsigned long, unsigned long, unsigned long,
                   unsigned long)
{
}
void WindowSetBackGround(unsigned long window, unsigned long paletteIndex, float fadeWidth, float fadeHeight)
{
    if (EFHudWindowBase* w = Window(window))
    {
        w->SetBackground(static_cast<uint32_t>(paletteIndex), fadeWidth, fadeHeight);
    }
}
long WindowSetPriority(unsigned long window, long priority)
{
    EFHudWindowBase* w = Window(window);
    if (w == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    // The priority is narrowed to 16 bits without a range check, so 70000 would arrive as 4464.
    w->SetPriority(static_cast<short>(priority));
    return EFR_OK;
}
// Detaches the window first and only then looks at the new parent, so the result and the tree have
// to be read together: EFR_FAILURE may mean an untouched window (unknown or the root), a detached
// one (unknown parent) or one moved to the root (parent inside its own subtree).
long WindowSetParent(unsigned long window, unsigned long parent)
{
    EFHudWindowBase* w = Window(window);
    // The manager can be used without a test here, since a window was found through it. The root
    // must never get a parent.
    if (w == nullptr || w == gpoHudMgr->GetRoot())
    {
        return EFR_FAILURE;
    }
    // Taken out of the old parent's children before it is added elsewhere, so that it never sits
    // in two lists.
    if (w->GetParent() != nullptr)
    {
        w->GetParent()->RemoveChild(w);
    }
    EFHudWindowBase* p = Window(parent);
    if (p == nullptr)
    {
        return EFR_FAILURE;  // the window stays detached, as logic asked for
    }
    // A window cannot be put under its own subtree: it goes back to the root instead of being lost.
    (w->Holds(p) ? gpoHudMgr->GetRoot() : p)->AddChild(w);
    // Moving the window does not change what lies below it, so Holds gives the same answer as in
    // the line above and reports the fallback to the root as a failure.
    return w->Holds(p) ? EFR_FAILURE : EFR_OK;
}
void WindowSetName(unsigned long, const char*) {}
// Searches by id, not by handle, and returns a handle that the other entries accept. 0 means
// nothing was found.
unsigned long WindowFind(unsigned long id)
{
    EFHudWindowBase* w = gpoHudMgr != nullptr ? gpoHudMgr->FindHudWindow(id) : nullptr;
    return w != nullptr ? (w == gpoHudMgr->GetRoot() ? EFHudWindowBase::kRootHandle : w->GetHandle()) : 0;
}
// The id is stored as given, with no check whether another window already uses it.
unsigned long WindowSetID(unsigned long window, unsigned long id)
{
    EFHudWindowBase* w = Window(window);
    if (w == nullptr)
    {
        return 0;
    }
    w->muId = static_cast<uint32_t>(id);
    return 1;
}
// The handle logic knows a window by: the root is 0xFFFFFFFF.
unsigned long HandleOf(const EFHudWindowBase* w)
{
    // The window must not be null, and the manager must exist; the callers have both from Window.
    return w == gpoHudMgr->GetRoot() ? EFHudWindowBase::kRootHandle : w->GetHandle();
}
// The last sibling returns its own handle, not 0. For A followed by B, A gives B and B gives B, so
// a loop has to stop when the handle no longer changes. 0 means only that the window is unknown.
unsigned long WindowGetNextSibling(unsigned long window)
{
    EFHudWindowBase* w = Window(window);
    return w == nullptr ? 0 : HandleOf(w->GetNextSibling() != nullptr ? w->GetNextSibling() : w);
}
// As with siblings, a window without children returns itself.
unsigned long WindowGetFirstChild(unsigned long window)
{
    EFHudWindowBase* w = Window(window);
    return w == nullptr ? 0 : HandleOf(w->GetFirstChild() != nullptr ? w->GetFirstChild() : w);
}
// A window without a parent returns itself. For the root that is 0xFFFFFFFF, so climbing ends when
// the handle repeats.
unsigned long WindowGetParent(unsigned long window)
{
    EFHudWindowBase* w = Window(window);
    return w == nullptr ? 0 : HandleOf(w->GetParent() != nullptr ? w->GetParent() : w);
}
void WindowGetPos(unsigned long window, float* x, float* y)
{
    EFHudWindowBase* w = Window(window);
    if (w != nullptr && x != nullptr && y != nullptr)
    {
        // Brings the window up to date before the read; without it the position could still lack
        // changes made just before.
        w->UpdateDirty();
        *x = w->mfX;
        *y = w->mfY;
    }
}
// Both outputs are required: if either is null, neither is written. As in WindowGetPos, the update
// comes before the read.
void WindowGetDims(unsigned long window, float* width, float* height)
{
    EFHudWindowBase* w = Window(window);
    if (w != nullptr && width != nullptr && height != nullptr)
    {
        w->UpdateDirty();
        *width = w->mfWidth;
        *height = w->mfHeight;
    }
}
unsigned long WindowSaveAll(const char*)
{
    return 0;
}
void Window2DSetTexture(unsigned long window, unsigned long texture)
{
    EF2DHudWindow* w = Window2D(window);
    // An id that is not a texture's is ignored and the window keeps the texture it had.
    if (w != nullptr && lip::UidType(static_cast<uint32_t>(texture)) == UIDTYPE_TEXTURE)
    {
        w->SetTexture(texture);
    }
}
void Window2DSetTiling(unsigned long window, float u, float v)
{
    if (EF2DHudWindow* w = Window2D(window))
    {
        w->SetTiling(u, v);
    }
}
// Only rotatable 2D windows react; a plain 2D window ignores the call silently.
void Window2DSetRotation(unsigned long window, float angle)
{
    if (EF2DHudWindowRotatable* w = Rotatable(window))
    {
        w->SetRotation(angle);
    }
}
void Window2DSetColor(unsigned long window, unsigned long paletteIndex)
{
    if (EF2DHudWindow* w = Window2D(window))
    {
        w->SetColorIndex(static_cast<uint32_t>(paletteIndex));
    }
}
void Window2DSetUVs(unsigned long window, const DTVector2d* a, const DTVector2d* b)
{
    EF2DHudWindow* w = Window2D(window);
    if (w != nullptr && a != nullptr && b != nullptr)
    {
        w->SetUVs(a, b);
    }
}
// All four points are required; with one missing, nothing is changed.
void Window2DSet4UVs(unsigned long window, const DTVector2d* a, const DTVector2d* b, const DTVector2d* c,
                     const DTVector2d* d)
{
    EF2DHudWindow* w = Window2D(window);
    if (w != nullptr && a != nullptr && b != nullptr && c != nullptr && d != nullptr)
    {
        w->SetUVs(a, b, c, d);
    }
}
// The arguments are judged before the window is looked up, so a bad mask or colour is reported
// even for an unknown window, while good arguments for an unknown window return EFR_OK.
long Window2DSetVertexColor(unsigned long window, unsigned long mask, const CColor_* colour)
{
    if (colour == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    // The mask has four bits: 15 selects all of them, 5 selects bits 0 and 2, and 0 would select
    // nothing and is refused.
    if (mask < 1 || mask > 15)
    {
        return EFR_FAILURE;
    }
    if (!ColorInRange(colour))
    {
        return EFR_OUT_OF_RANGE;
    }
    if (EF2DHudWindow* w = Window2D(window))
    {
        const float f[4] = {colour->mfRed, colour->mfGreen, colour->mfBlue, colour->mfAlpha};
        w->SetVertexColors(static_cast<uint32_t>(mask), f);
    }
    return EFR_OK;
}
// Needs a live object but not a model: a null model is passed on to SetObj, whereas
// Window3DSetMultiObj does nothing in that case.
void Window3DSetObj(unsigned long window, unsigned long object, unsigned long)
{
    EF3DHudWindow* w = Window3D(window);
    database::GameObjectInstance* o = GameObject(object);
    if (w != nullptr && o != nullptr)
    {
        w->SetObj(o->mpModel);
    }
}
void Window3DSetView(unsigned long window, long view)
{
    if (EF3DHudWindow* w = Window3D(window))
    {
        w->SetView(view);
    }
}
// Passes the object along with its model, and so insists on both.
void Window3DSetMultiObj(unsigned long window, unsigned long object)
{
    EF3DHudWindow* w = Window3D(window);
    database::GameObjectInstance* o = GameObject(object);
    if (w != nullptr && o != nullptr && o->mpModel != nullptr)
    {
        w->SetMultiObj(o->mpModel, o, true);
    }
}
void TextSetCurrentLanguage(unsigned long language)
{
    if (gpoHudMgr != nullptr)
    {
        gpoHudMgr->muTextLanguage = static_cast<uint32_t>(language);
    }
}
unsigned long TextGetCurrentLanguage()
{
    return gpoHudMgr != nullptr ? gpoHudMgr->muTextLanguage : 0;
}
// Returns 1 when the text was handed to the window, 0 when the window is not a text window or the
// id is not a text's.
unsigned long TextWindowSetTextVaList(unsigned long window, unsigned long text, va_list args)
{
    EFTextHudWindow* w = TextWindow(window);
    if (w == nullptr || lip::UidType(static_cast<uint32_t>(text)) != UIDTYPE_TEXT)
    {
        return 0;
    }
    w->SetTextToDisplay(text, args);
    return 1;
}
// Wraps the va_list version, which leaves va_end to its caller, and drops its result. The other
// variadic setters below follow the same pattern.
void TextWindowSetText(unsigned long window, unsigned long text, ...)
{
    va_list args;
    va_start(args, text);
    TextWindowSetTextVaList(window, text, args);
    va_end(args);
}
void TextWindowSetMargins(unsigned long window, float left, float top, float right, float bottom)
{
    if (EFTextHudWindow* w = TextWindow(window))
    {
        w->SetMargins(left, top, right, bottom);
    }
}
// All the string setters end here. The format is first brought to UTF-8, then the words it asks
// for are counted, and only that many arguments are read from the list.
void TextWindowSetEncodedStringVaList(unsigned long window, unsigned long encoding, void* format, va_list args)
{
    EFTextHudWindow* w = TextWindow(window);
    if (w == nullptr || format == nullptr)
    {
        return;
    }
    // A fixed buffer on the stack; its size goes into the conversion along with it.
    char utf8[EFTextHudWindow::kFormatRoom];
    EFTextHudWindow::FormatToUTF8(encoding, format, utf8, sizeof(utf8));
    uint32_t words[database::kTextArgumentCount];
    // Counted in the converted text, so the count matches what is displayed, and limited to the
    // size of words. A format that asks for nothing gives 0 and no argument is read.
    const uint32_t count = CountFormatWords(utf8, database::kTextArgumentCount);
    ReadWords(args, words, count);
    w->SetEncodedStringToDisplay(2, utf8, words, count);
}
void TextWindowSetEncodedString(unsigned long window, unsigned long encoding, void* format, ...)
{
    va_list args;
    va_start(args, format);
    TextWindowSetEncodedStringVaList(window, encoding, format, args);
    va_end(args);
}
// The cast only fits the void* parameter that all encodings share; the encoding is fixed at 1.
void TextWindowSetStringVaList(unsigned long window, const char* format, va_list args)
{
    TextWindowSetEncodedStringVaList(window, 1, const_cast<char*>(format), args);
}
void TextWindowSetString(unsigned long window, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    TextWindowSetStringVaList(window, format, args);
    va_end(args);
}
void TextWindowSetColor(unsigned long window, unsigned long paletteIndex)
{
    if (EFTextHudWindow* w = TextWindow(window))
    {
        w->SetColorIndex(static_cast<uint32_t>(paletteIndex));
    }
}
void TextWindowSetFont(unsigned long window, unsigned long font)
{
    EFTextHudWindow* w = TextWindow(window);
    // Only ids of the font type are accepted; any other leaves the current font in place.
    if (w != nullptr && lip::UidType(static_cast<uint32_t>(font)) == UIDTYPE_FONT)
    {
        w->SetFont(font);
    }
}
// Common body of the four text measurements; get picks one value from the window's context. Here 0
// means success and 1 means no such text window, the reverse of entries such as
// TextWindowSetTextVaList.
template <class T, class Get>
long Measure(unsigned long window, T* out, Get get)
{
    EFTextHudWindow* w = TextWindow(window);
    if (w == nullptr)
    {
        return 1;
    }
    // Must come before the context is read, so that the figures belong to the current text. It
    // runs even when out is null.
    w->UpdateTextProperties();
    if (out != nullptr)
    {
        *out = get(w->GetContext());
    }
    return 0;
}
long TextWindowGetNbCharacters(unsigned long window, unsigned long* count)
{
    return Measure(window, count, [](const database::TextCharUpdateCtx& c) { return c.muCharacterCount; });
}
long TextWindowGetNbLines(unsigned long window, unsigned long* count)
{
    return Measure(window, count, [](const database::TextCharUpdateCtx& c) { return c.muLineCount; });
}
long TextWindowGetTextHeight(unsigned long window, float* height)
{
    return Measure(window, height, [](const database::TextCharUpdateCtx& c) { return c.mfTextHeight; });
}
long TextWindowGetTextWidth(unsigned long window, float* width)
{
    return Measure(window, width, [](const database::TextCharUpdateCtx& c) { return c.mfTextWidth; });
}
// Uses the return convention of Measure: 0 for success, 1 when there is no text window.
long TextWindowDisplayNCharacters(unsigned long window, unsigned long count)
{
    EFTextHudWindow* w = TextWindow(window);
    if (w == nullptr)
    {
        return 1;
    }
    w->SetCharactersToDisplay(static_cast<uint32_t>(count));
    return 0;
}
// Like Window2DSetVertexColor, it checks the colour first and returns EFR_OK for a window that
// does not exist.
long TextWindowSetTextVerticesColor(unsigned long window, const CColor_* colour)
{
    if (colour == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    if (!ColorInRange(colour))
    {
        return EFR_OUT_OF_RANGE;
    }
    if (EFTextHudWindow* w = TextWindow(window))
    {
        const float f[4] = {colour->mfRed, colour->mfGreen, colour->mfBlue, colour->mfAlpha};
        w->SetTextColor(f);
    }
    return EFR_OK;
}
long TextWindowSetTextScale(unsigned long window, float x, float y)
{
    // Written as a negated test so that NaN is refused too: every comparison with NaN is false.
    // The plainer x <= 0 || y <= 0 would let it pass.
    if (!(x > 0.0f && y > 0.0f))
    {
        return EFR_OUT_OF_RANGE;
    }
    if (EFTextHudWindow* w = TextWindow(window))
    {
        // The window may refuse a positive scale as well, and that gives the same code.
        return w->SetTextScale(x, y) ? EFR_OK : EFR_OUT_OF_RANGE;
    }
    return EFR_OK;
}
// 1 means the offset was accepted; 0 means it was refused or there is no text window.
long TextWindowSetOffset(unsigned long window, float x, float y, unsigned long minLines)
{
    EFTextHudWindow* w = TextWindow(window);
    return w != nullptr ? (w->SetTextOffset(x, y, minLines) ? 1 : 0) : 0;
}
long SetTextAutoScale(unsigned long window, long on, unsigned long)
{
    if (EFTextHudWindow* w = TextWindow(window))
    {
        // Only exactly 1 switches scaling on; 2 or -1 switches it off, unlike most flags here,
        // where any nonzero value counts.
        w->SetTextAutoScale(on == 1);
    }
    return 0;
}
unsigned long GetStringFromTextIDVaList(unsigned long text, unsigned long encoding, void* buffer, unsigned long size,
                                        va_list args)
{
    database::Text* t = TextItem(text);
    // A null buffer is allowed only with size 0.
    if (t == nullptr || (buffer == nullptr && size != 0))
    {
        return 0;
    }
    uint32_t words[database::kTextArgumentCount];
    ReadWords(args, words, database::kTextArgumentCount);
    return t->Encode(encoding, buffer, size, static_cast<const uint32_t*>(words));
}
unsigned long GetStringFromTextID(unsigned long text, unsigned long encoding, void* buffer, unsigned long size, ...)
{
    va_list args;
    va_start(args, size);
    // The result is held in a variable so that va_end can run before the return.
    const unsigned long n = GetStringFromTextIDVaList(text, encoding, buffer, size, args);
    va_end(args);
    return n;
}
// Follows the same buffer rule as the text entries: a null target passes only with size 0, a null
// source never does.
unsigned long Transcode(unsigned long from, const void* source, unsigned long to, void* target, unsigned long size)
{
    if (source == nullptr || (target == nullptr && size != 0))
    {
        return 0;
    }
    return database::TextEncoder::Transcode(from, source, to, target, size);
}
// Counts 16-bit units up to the terminating 0, which is not included. The null test sits in the
// loop condition, so a null text gives 0.
unsigned long StrLenW(const uint16_t* text)
{
    unsigned long n = 0;
    for (; text != nullptr && text[n] != 0; ++n)
    {
    }
    return n;
}
// The encoding goes through FirstEncoding before the cases are compared. ASCII and UTF-8 are
// measured in bytes, so an accented letter in UTF-8 counts as 2, while UCS-2 is measured in 16-bit
// units. Any other encoding gives 0.
unsigned long StrLen(unsigned long encoding, const void* text)
{
    if (text == nullptr)
    {
        return 0;
    }
    switch (database::TextEncoder::FirstEncoding(encoding))
    {
    case database::TextEncoder::kASCII:
    case database::TextEncoder::kUTF8:
        return std::strlen(static_cast<const char*>(text));
    case database::TextEncoder::kUCS2:
        return StrLenW(static_cast<const uint16_t*>(text));
    default:
        return 0;
    }
}
// Gives 0 for every text; the UTF-8 entry below does the real work for that encoding.
unsigned long TextGetUCS2StringFromTextID(unsigned long)
{
    return 0;
}
unsigned long TextGetUTF8StringFromTextID(unsigned long text, void* buffer, unsigned long size)
{
    database::Text* t = TextItem(text);
    return t != nullptr && (buffer != nullptr || size == 0) ? t->ToUTF8String(buffer, size) : 0;
}
// With a text id the window is first given that text, which it keeps afterwards, and then the
// result is read back. With any other id the window's present text is returned and the extra
// arguments are not touched.
void TextWindowGetString(unsigned long window, void* buffer, unsigned long size, unsigned long text, ...)
{
    EFTextHudWindow* w = TextWindow(window);
    if (w == nullptr)
    {
        return;
    }
    if (lip::UidType(static_cast<uint32_t>(text)) == UIDTYPE_TEXT)
    {
        va_list args;
        va_start(args, text);
        // Calls the window directly, since the window and the type have already been checked here.
        w->SetTextToDisplay(text, args);
        va_end(args);
    }
    w->UpdateAndGetText(buffer, size);
}
// Like the other palette entries, it ignores an id that is not a quad palette's without reporting
// it.
void ColorCopy(unsigned long palette, unsigned long destination, unsigned long source, unsigned long flags)
{
    if (database::QuadPalette* p = Palette(palette))
    {
        p->ColorCopy(destination, source, flags);
    }
}
void ColorBlend(unsigned long palette, unsigned long destination, unsigned long source, unsigned long target, float t,
                unsigned long flags)
{
    if (database::QuadPalette* p = Palette(palette))
    {
        p->ColorBlend(destination, source, target, t, flags);
    }
}
void ColorFadeStart(unsigned long palette, unsigned long entry, unsigned long source, unsigned long target,
                    float duration, unsigned long flags)
{
    if (database::QuadPalette* p = Palette(palette))
    {
        p->ColorFadeStart(entry, source, target, duration, flags);
    }
}
void ColorFadeStop(unsigned long palette, unsigned long entry)
{
    if (database::QuadPalette* p = Palette(palette))
    {
        p->ColorFadeStop(entry);
    }
}
// Reads the entry's running flag. 0 covers a finished fade, a missing entry and an unknown palette
// alike.
unsigned long ColorIsFading(unsigned long palette, unsigned long entry)
{
    database::QuadPalette* p = Palette(palette);
    database::QuadPalette::Entry* e = p != nullptr ? p->GetEntry(static_cast<uint32_t>(entry)) : nullptr;
    return e != nullptr && (e->muFlags & database::QuadPalette::kFadeRunning) != 0 ? 1 : 0;
}
long WindowSetBackGroundFadeDims(unsigned long window, float width, float height)
{
    EFHudWindowBase* w = Window(window);
    if (w == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    w->SetBackgroundBorder(width, height);
    return EFR_OK;
}
// Unlike Window2DSetVertexColor, an unknown window is an error here, and the mask and colour are
// not checked first: SetBackgroundColors judges them, and its refusal is returned as 1.
long WindowSetBackGroundVertexColor(unsigned long window, unsigned long mask, const CColor_* colour)
{
    EFHudWindowBase* w = Window(window);
    if (w == nullptr || colour == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    const float f[4] = {colour->mfRed, colour->mfGreen, colour->mfBlue, colour->mfAlpha};
    return w->SetBackgroundColors(static_cast<uint32_t>(mask), f) ? EFR_OK : 1;
}
void SetRenderArea(unsigned long a, unsigned long b, unsigned long c, unsigned long d)
{
    if (gpoHudMgr != nullptr)
    {
        gpoHudMgr->SetRenderArea(a, b, c, d);
    }
}
unsigned long GetDebugWindowHandle()
{
    return 0;
}
}  // namespace

namespace
{
// The engine services are used without a test, so they must be in place before logic calls this or
// the next entry.
long GetAllowHomeMenuFlag()
{
    return GetApiEngineServices()->IsHomeMenuAllowed() ? 1 : 0;
}
void SetAllowProhibitIcon(long allowed)
{
    GetApiEngineServices()->SetAllowProhibitIcon(allowed != 0);
}
void UseHomeButton2()
{
    goHomeMenu.UseHomeButton2();
}
void UseHomeButton3()
{
    goHomeMenu.UseHomeButton3();
}
}  // namespace

// Puts the functions above into the table logic calls through. They are local to this unit, so an
// entry left out here could not be reached at all.
void InitHudEntries()
{
    ApiHud_& t = ApiTable<ApiHud_>(gApiHud);
    t.WindowAdd = WindowAdd;
    t.WindowDelete = WindowDelete;
    t.WindowSetFlags = WindowSetFlags;
    t.WindowResetFlags = WindowResetFlags;
    t.WindowGetFlags = WindowGetFlags;
    t.WindowSetTimer = WindowSetTimer;
    t.WindowSetPos = WindowSetPos;
    t.WindowSetDims = WindowSetDims;
    t.WindowSetGrid = WindowSetGrid;
    t.WindowSetBackGround = WindowSetBackGround;
    t.WindowSetPriority = WindowSetPriority;
    t.WindowSetParent = WindowSetParent;
    t.WindowSetName = WindowSetName;
    t.WindowFind = WindowFind;
    t.WindowSetID = WindowSetID;
    t.WindowGetNextSibling = WindowGetNextSibling;
    t.WindowGetFirstChild = WindowGetFirstChild;
    t.WindowGetParent = WindowGetParent;
    t.WindowGetPos = WindowGetPos;
    t.WindowGetDims = WindowGetDims;
    t.WindowSaveAll = WindowSaveAll;
    t.Window2DSetTexture = Window2DSetTexture;
    t.Window2DSetTiling = Window2DSetTiling;
    t.Window2DSetRotation = Window2DSetRotation;
    t.Window2DSetColor = Window2DSetColor;
    t.Window2DSetUVs = Window2DSetUVs;
    t.Window2DSet4UVs = Window2DSet4UVs;
    t.Window2DSetVertexColor = Window2DSetVertexColor;
    t.Window3DSetObj = Window3DSetObj;
    t.Window3DSetView = Window3DSetView;
    t.Window3DSetMultiObj = Window3DSetMultiObj;
    t.TextSetCurrentLanguage = TextSetCurrentLanguage;
    t.TextGetCurrentLanguage = TextGetCurrentLanguage;
    t.TextWindowSetText = TextWindowSetText;
    t.TextWindowSetTextVaList = TextWindowSetTextVaList;
    t.TextWindowSetMargins = TextWindowSetMargins;
    t.TextWindowSetString = TextWindowSetString;
    t.TextWindowSetStringVaList = TextWindowSetStringVaList;
    t.TextWindowSetEncodedString = TextWindowSetEncodedString;
    t.TextWindowSetEncodedStringVaList = TextWindowSetEncodedStringVaList;
    t.TextWindowSetColor = TextWindowSetColor;
    t.TextWindowSetFont = TextWindowSetFont;
    t.TextWindowGetNbCharacters = TextWindowGetNbCharacters;
    t.TextWindowGetNbLines = TextWindowGetNbLines;
    t.TextWindowGetTextHeight = TextWindowGetTextHeight;
    t.TextWindowGetTextWidth = TextWindowGetTextWidth;
    t.TextWindowDisplayNCharacters = TextWindowDisplayNCharacters;
    t.TextWindowSetTextVerticesColor = TextWindowSetTextVerticesColor;
    t.TextWindowSetTextScale = TextWindowSetTextScale;
    t.TextWindowSetOffset = TextWindowSetOffset;
    t.SetTextAutoScale = SetTextAutoScale;
    t.GetStringFromTextID = GetStringFromTextID;
    t.GetStringFromTextIDVaList = GetStringFromTextIDVaList;
    t.Transcode = Transcode;
    t.StrLenW = StrLenW;
    t.StrLen = StrLen;
    t.TextGetUCS2StringFromTextID = TextGetUCS2StringFromTextID;
    t.TextGetUTF8StringFromTextID = TextGetUTF8StringFromTextID;
    t.TextWindowGetString = TextWindowGetString;
    t.ColorCopy = ColorCopy;
    t.ColorBlend = ColorBlend;
    t.ColorFadeStart = ColorFadeStart;
    t.ColorFadeStop = ColorFadeStop;
    t.ColorIsFading = ColorIsFading;
    t.WindowSetBackGroundFadeDims = WindowSetBackGroundFadeDims;
    t.WindowSetBackGroundVertexColor = WindowSetBackGroundVertexColor;
    t.SetRenderArea = SetRenderArea;
    t.GetDebugWindowHandle = GetDebugWindowHandle;
    // This entry and ApiSetHomeMenuClassicCtr below are defined outside this unit and go into the
    // table without an adaptor.
    t.SetAllowHomeMenuFlag = ApiSetAllowedHomeMenu;
    t.GetAllowHomeMenuFlag = GetAllowHomeMenuFlag;
    t.SetAllowProhibitIcon = SetAllowProhibitIcon;
    t.SetHomeMenuClassicCtrSupport = ApiSetHomeMenuClassicCtr;
    t.UseHomeButton2 = UseHomeButton2;
    t.UseHomeButton3 = UseHomeButton3;
}
