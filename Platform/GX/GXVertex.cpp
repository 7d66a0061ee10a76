// Vertex descriptors, immediate draws and display lists of the graphics stand-in.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <emmintrin.h>
#include <utility>

#include "Platform/GX/GXRaster.h"

using namespace platform::gx;

namespace
{
State& S()
{
    return MutableState();
}

// Attributes in the order the hardware reads them within a vertex.
const uint8_t kVertexOrder[GX_VA_MAX_ATTR] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

// The attributes the descriptor sends (not GX_NONE), as bits; the hardware's order is the bits' order.
uint32_t PresentAttrs(const State& s)
{
    static_assert(GX_VA_MAX_ATTR == 21 && GX_NONE == 0, "two overlapping 16-byte loads cover the descriptor");
    const __m128i zero = _mm_setzero_si128();
    const uint32_t none0 = (uint32_t)_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.vtxDesc)), zero));
    const uint32_t none5 = (uint32_t)_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.vtxDesc + 5)), zero));
    return ~(none0 | none5 << 5) & ((1u << GX_VA_MAX_ATTR) - 1);
}

uint32_t ComponentBytes(uint32_t type)
{
    return type == GX_U8 || type == GX_S8 ? 1u : type == GX_F32 ? 4u : 2u;
}

// Bytes of one attribute sent directly.
uint32_t DirectBytesIn(const State& s, uint32_t fmt, uint32_t attr)
{
    const VtxAttrFmt& f = s.vtxFmt[fmt][attr];
    if (attr < GX_VA_POS)
    {
        return 1;  // matrix index
    }
    if (attr == GX_VA_POS)
    {
        return (f.count == GX_POS_XYZ ? 3u : 2u) * ComponentBytes(f.type);
    }
    if (attr == GX_VA_NRM)
    {
        return 3u * ComponentBytes(f.type);
    }
    if (attr == GX_VA_CLR0 || attr == GX_VA_CLR1)
    {
        static const uint32_t kColorBytes[6] = {2, 3, 4, 2, 3, 4};  // RGB565 RGB8 RGBX8 RGBA4 RGBA6 RGBA8
        return kColorBytes[f.type];
    }
    return (f.count == GX_TEX_ST ? 2u : 1u) * ComponentBytes(f.type);
}

uint32_t DirectBytes(uint32_t fmt, uint32_t attr)
{
    return DirectBytesIn(S(), fmt, attr);
}

uint32_t AttrBytes(uint32_t fmt, uint32_t attr)
{
    switch (S().vtxDesc[attr])
    {
        case GX_DIRECT:
            return DirectBytes(fmt, attr);
        case GX_INDEX8:
            return 1;
        case GX_INDEX16:
            return 2;
        default:
            return 0;
    }
}

struct Draw
{
    bool open = false;
    uint32_t prim = 0, fmt = 0, count = 0;
    uint32_t items[GX_VA_MAX_ATTR];  // attributes present, in order
    // The Signature of the call each item takes, by the items left in the vertex from it on: the last item
    // at 1, the first at itemCount.
    uint32_t expected[GX_VA_MAX_ATTR + 1];
    uint32_t itemCount = 0;
    uint32_t left = 0;  // items the vertex has still to get, the next one's included
    uint32_t vertexBytes = 0;  // a vertex's bytes: the complete vertices are the bytes over it
    uint32_t bytes = 0;
    uint32_t flushed = 0;  // of gDrawBytes, written to the FIFO
    uint64_t hash = 0;
    // The bytes the draw's vertices take, as GXBegin's descriptor and format give them.
    uint32_t byteEnd = 0;
    const struct FormatLayout* layout = nullptr;  // GXBegin's, unchanged until GXEnd (no state call between)
    // For the vertex values' quick path: the address the draw's bytes may reach without passing the draw's
    // end, the storage growing or a piece going to the FIFO (see ByteLimit); 0 when no draw is open.
    uintptr_t limitAt = 0;
};
Draw gDraw;
// A draw's vertex bytes: appended a few at a time, so the storage only grows and is never cleared.
class DrawBytes
{
public:
    // Where size more bytes go; they count as appended.
    uint8_t* Append(uint32_t size)
    {
        const uint32_t used = this->size();
        if (used + size > mStorage.size())
        {
            mStorage.resize(std::max<size_t>(mStorage.size() * 2, std::max<size_t>(used + size, 4096)));
        }
        uint8_t* p = mStorage.data() + used;
        mEnd = p + size;
        return p;
    }
    // Where the bytes end: the vertex values' quick path appends there, within the storage.
    uint8_t* End() const { return mEnd; }
    void SetEnd(uint8_t* end) { mEnd = end; }
    uint32_t capacity() const { return (uint32_t)mStorage.size(); }
    const uint8_t* data() const { return mStorage.data(); }
    uint32_t size() const { return (uint32_t)(mEnd - mStorage.data()); }
    void clear() { mEnd = mStorage.data(); }
    void swap(DrawBytes& other)
    {
        mStorage.swap(other.mStorage);  // the buffers keep their addresses
        std::swap(mEnd, other.mEnd);
    }

private:
    std::vector<uint8_t, HostAllocator<uint8_t>> mStorage;
    uint8_t* mEnd = nullptr;
};
DrawBytes gDrawBytes;  // the draw being sent
DrawBytes gLastDrawBytes;

void CheckPrimitive(const char* call, uint32_t prim, uint32_t fmt)
{
    if (prim != GX_QUADS && prim != GX_TRIANGLES && prim != GX_TRIANGLESTRIP && prim != GX_TRIANGLEFAN &&
        prim != GX_LINES && prim != GX_LINESTRIP && prim != GX_POINTS)
    {
        Refuse(call, "primitive 0x%02x is not one of the hardware's", prim);
    }
    CheckMax(call, "vertex format", fmt, GX_VTXFMT7);
    if (S().vtxDesc[GX_VA_POS] == GX_NONE)
    {
        Refuse(call, "the vertex descriptor has no position");
    }

}

// One attribute value of the current vertex: which attribute class it may be, its form and its bytes.
enum Kind
{
    kPos,
    kNrm,
    kClr,
    kTex,
    kMtxIdx,
};

// The vertex bytes not yet in the FIFO go there; a long draw streams through it in pieces of this size.
const uint32_t kDrawPiece = 16 * 1024;
// The draw's end, the storage's end, or a byte short of a piece's worth not yet in the FIFO, whichever
// comes first.
uint32_t ByteLimit()
{
    const uint32_t piece = gDraw.flushed + kDrawPiece - 1;
    const uint32_t limit = gDrawBytes.capacity() < piece ? gDrawBytes.capacity() : piece;
    return limit < gDraw.byteEnd ? limit : gDraw.byteEnd;
}

void FlushDraw()
{
    if (gDrawBytes.size() > gDraw.flushed)
    {
        WriteFifo(gDrawBytes.data() + gDraw.flushed, gDrawBytes.size() - gDraw.flushed);
        gDraw.flushed = gDrawBytes.size();
    }
    gDraw.limitAt = (uintptr_t)gDrawBytes.data() + ByteLimit();
}

// The checks of a vertex value that did not match what its draw expects: each refusal names what is wrong.
__attribute__((noinline)) void AttributeChecked(const char* call, Kind kind, uint32_t form, uint32_t compCount,
                                                uint32_t compType, const void* bytes, uint32_t size)
{
    if (!gDraw.open)
    {
        Refuse(call, "vertex data outside GXBegin/GXEnd");
    }
    if (gDrawBytes.size() / gDraw.vertexBytes >= gDraw.count)
    {
        Refuse(call, "more vertices than the %u that GXBegin announced", gDraw.count);
    }
    const uint32_t attr = gDraw.items[gDraw.itemCount - gDraw.left];
    bool classOk = false;
    switch (kind)
    {
        case kPos:
            classOk = attr == GX_VA_POS;
            break;
        case kNrm:
            classOk = attr == GX_VA_NRM;
            break;
        case kClr:
            classOk = attr == GX_VA_CLR0 || attr == GX_VA_CLR1;
            break;
        case kTex:
            classOk = attr >= GX_VA_TEX0 && attr <= GX_VA_TEX7;
            break;
        case kMtxIdx:
            classOk = attr < GX_VA_POS;
            break;
    }
    if (!classOk)
    {
        Refuse(call, "attribute %u of the descriptor comes next in the vertex", attr);
    }
    if (S().vtxDesc[attr] != form)
    {
        Refuse(call, "attribute %u is described as type %u, not %u", attr, S().vtxDesc[attr], form);
    }
    if (form == GX_DIRECT && attr >= GX_VA_POS)
    {
        const VtxAttrFmt& f = S().vtxFmt[gDraw.fmt][attr];
        const bool colour = attr == GX_VA_CLR0 || attr == GX_VA_CLR1;
        if ((!colour && (f.count != compCount || f.type != compType)) ||
            (colour && DirectBytes(gDraw.fmt, attr) != size))
        {
            Refuse(call, "attribute %u of vertex format %u is (count %u, type %u), not what was sent", attr,
                   gDraw.fmt, f.count, f.type);
        }
    }
    // A draw's vertices reach the FIFO in pieces, not per attribute: one copy and one hash per draw.
    std::memcpy(gDrawBytes.Append(size), bytes, size);
    if (gDrawBytes.size() - gDraw.flushed >= kDrawPiece)
    {
        FlushDraw();
    }
    gDraw.limitAt = (uintptr_t)gDrawBytes.data() + ByteLimit();  // the storage may have moved
    if (--gDraw.left == 0)
    {
        gDraw.left = gDraw.itemCount;
    }
}

// What a vertex value call gives, as one word: its class, its form, its components and its bytes.
constexpr uint32_t Signature(Kind kind, uint32_t form, uint32_t compCount, uint32_t compType, uint32_t size)
{
    return (uint32_t)kind | form << 3 | compCount << 5 | compType << 8 | size << 12;
}

// The signature the current descriptor and format expect of attribute attr; the calls pass no components
// for colours, indices and matrix indices.
uint32_t ExpectedSignature(uint32_t fmt, uint32_t attr)
{
    const uint32_t form = S().vtxDesc[attr];
    const Kind kind = attr < GX_VA_POS ? kMtxIdx : attr == GX_VA_POS ? kPos : attr == GX_VA_NRM ? kNrm
                      : attr == GX_VA_CLR0 || attr == GX_VA_CLR1 ? kClr : kTex;
    if (form != GX_DIRECT)
    {
        return Signature(kind, form, 0, 0, form == GX_INDEX16 ? 2 : 1);
    }
    if (kind == kMtxIdx || kind == kClr)
    {
        return Signature(kind, form, 0, 0, DirectBytes(fmt, attr));
    }
    const VtxAttrFmt& f = S().vtxFmt[fmt][attr];
    return Signature(kind, form, f.count, f.type, DirectBytes(fmt, attr));
}

// A vertex value's components, stored one after the other as they come (no copy on the stack first).
inline __attribute__((always_inline)) void Put(uint8_t*) {}
template <class T, class... Rest>
inline __attribute__((always_inline)) void Put(uint8_t* out, T v, Rest... rest)
{
    std::memcpy(out, &v, sizeof(v));
    Put(out + sizeof(v), rest...);
}

// The values of a call that did not take the quick path, through the checks: out of line, so that the
// quick path needs no stack frame.
template <Kind kind, uint32_t form, uint32_t compCount, uint32_t compType, class... T>
__attribute__((noinline, cold)) void AttributeSlow(const char* call, T... values)
{
    constexpr uint32_t size = (uint32_t)(sizeof(T) + ...);
    uint8_t bytes[size];
    Put(bytes, values...);
    AttributeChecked(call, kind, form, compCount, compType, bytes, size);
}

// One vertex value: what the draw expects next is appended at once; anything else goes through the checks.
template <Kind kind, uint32_t form, uint32_t compCount, uint32_t compType, class... T>
inline __attribute__((always_inline)) void Attribute(const char* call, T... values)
{
    constexpr uint32_t size = (uint32_t)(sizeof(T) + ...);
    // Within the draw's bytes, a value of the expected signature is one of its vertices'.
    const uint32_t left = gDraw.left;
    uint8_t* const at = gDrawBytes.End();
    if (__builtin_expect(gDraw.expected[left] == Signature(kind, form, compCount, compType, size) &&
                             (uintptr_t)at + size <= gDraw.limitAt,
                         1))
    {
        gDrawBytes.SetEnd(at + size);
        Put(at, values...);
        // Counted down, a vertex's end is a flag, not a comparison: the next vertex starts. Read again after
        // the byte stores (which may alias it), where keeping it would take a register more than there are.
        const uint32_t following = gDraw.left - 1;
        gDraw.left = following != 0 ? following : gDraw.itemCount;
        return;
    }
    AttributeSlow<kind, form, compCount, compType>(call, values...);
}

#define Direct(call, kind, compCount, compType, ...) Attribute<kind, GX_DIRECT, compCount, compType>(call, __VA_ARGS__)
#define Index16(call, kind, index) Attribute<kind, GX_INDEX16, 0, 0>(call, (uint16_t)(index))
#define Index8(call, kind, index) Attribute<kind, GX_INDEX8, 0, 0>(call, (uint8_t)(index))

// What a draw (or a display list's draws) fetches besides its own bytes, into the digest: the array
// elements its indices read, from the lowest index of each attribute to the highest (checked against the
// array's memory), and the texels and palette entries of the maps its stages sample.
struct Fetched
{
    uint32_t lo[GX_VA_MAX_ATTR], hi[GX_VA_MAX_ATTR], element[GX_VA_MAX_ATTR];
    uint32_t used = 0;  // the indexed attributes read, as bits

    // A vertex format's layout under the descriptor: the indexed attributes in order, where each lies in
    // a vertex, its form and the bytes of its array's element; and the vertex's size.
    struct Layout
    {
        uint8_t attrs[GX_VA_MAX_ATTR], forms[GX_VA_MAX_ATTR], at[GX_VA_MAX_ATTR], element[GX_VA_MAX_ATTR];
        uint32_t indexed, vertexSize;
        uint32_t unformatted;  // the first attribute present that was given no format
    };
    static void Work(const State& s, uint32_t fmt, Layout& l)
    {
        l.indexed = l.vertexSize = 0;
        l.unformatted = GX_VA_MAX_ATTR;
        for (uint32_t present = PresentAttrs(s); present != 0; present &= present - 1)
        {
            const uint32_t attr = (uint32_t)__builtin_ctz(present);
            const uint8_t desc = s.vtxDesc[attr];
            if (attr >= GX_VA_POS && !s.vtxFmt[fmt][attr].set && l.unformatted == GX_VA_MAX_ATTR)
            {
                l.unformatted = attr;
            }
            const uint32_t size = DirectBytesIn(s, fmt, attr);
            if (desc != GX_DIRECT)
            {
                const uint32_t k = l.indexed++;
                l.attrs[k] = (uint8_t)attr, l.forms[k] = desc, l.element[k] = (uint8_t)size;
                l.at[k] = (uint8_t)l.vertexSize;
            }
            l.vertexSize += desc == GX_DIRECT ? size : desc == GX_INDEX16 ? 2 : 1;
        }
    }

    // The lowest and highest index of each indexed attribute over count vertices: one attribute at a
    // time, down the vertices.
    void Add(const Layout& l, const uint8_t* vertices, uint32_t count)
    {
        if (count == 0)
        {
            return;
        }
        for (uint32_t k = 0; k < l.indexed; ++k)
        {
            const uint32_t attr = l.attrs[k];
            if ((used & (1u << attr)) == 0)
            {
                used |= 1u << attr, lo[attr] = 0xFFFFFFFFu, hi[attr] = 0, element[attr] = l.element[k];
            }
            element[attr] = l.element[k] > element[attr] ? l.element[k] : element[attr];
            uint32_t low = lo[attr], high = hi[attr];
            const uint8_t* p = vertices + l.at[k];
            const uint32_t stride = l.vertexSize;
            if (l.forms[k] == GX_INDEX16)
            {
                for (uint32_t v = 0; v < count; ++v, p += stride)
                {
                    uint16_t index;
                    std::memcpy(&index, p, 2);
                    low = index < low ? index : low;
                    high = index > high ? index : high;
                }
            }
            else
            {
                for (uint32_t v = 0; v < count; ++v, p += stride)
                {
                    low = *p < low ? *p : low;
                    high = *p > high ? *p : high;
                }
            }
            lo[attr] = low, hi[attr] = high;
        }
    }

    uint64_t Hash(const char* call, uint64_t hash) const
    {
        const State& s = S();
        for (uint32_t left = used; left != 0; left &= left - 1)
        {
            const uint32_t attr = (uint32_t)__builtin_ctz(left);
            const uint8_t* base = static_cast<const uint8_t*>(s.arrayBase[attr]);
            if (base == nullptr)
            {
                Refuse(call, "attribute %u is indexed but GXSetArray gave it no array", attr);
            }
            const uint32_t stride = s.arrayStride[attr];
            const uint32_t end = hi[attr] * stride + element[attr];
            if (!ArrayInMemory(base, end))
            {
                Refuse(call, "index %u of attribute %u reads past its array's memory", hi[attr], attr);
            }
            hash = HashBytes(base + lo[attr] * stride, end - lo[attr] * stride, hash);
        }
        uint32_t maps = 0;
        for (uint32_t i = 0; i < s.numTevStages; ++i)
        {
            const uint32_t map = s.tev[i].map;
            if (map != GX_TEXMAP_NULL && (map & GX_TEX_DISABLE) == 0 && (maps & (1u << (map & 7))) == 0)
            {
                maps |= 1u << (map & 7);
                if (s.texMap[map & 7].image == nullptr)
                {
                    Refuse(call, "TEV stage %u samples texture map %u, which holds no texture", i, map & 7);
                }
                hash = HashTextureMap(call, s.texMap[map & 7], s.tlut, hash);
            }
        }
        return hash;
    }
};

// Whether n (at least 16) bytes are equal where the 32-bit mask repeated over them has ones, 16 at a time
// (the last piece overlapping the one before: n a multiple of 4 when the mask has zeros).
template <uint32_t n>
bool SameBytes(const void* a, const void* b, uint32_t mask = 0xFFFFFFFFu)
{
    static_assert(n >= 16, "one piece at least");
    const uint8_t* p = static_cast<const uint8_t*>(a);
    const uint8_t* q = static_cast<const uint8_t*>(b);
    const __m128i kept = _mm_set1_epi32((int)mask);
    __m128i differ = _mm_setzero_si128();
    // Unrolled: n is known, and a draw compares its layout's 105 bytes this way.
#pragma GCC unroll 8
    for (uint32_t at = 0; at < n; at += 16)
    {
        const uint32_t from = at + 16 <= n ? at : n - 16;
        differ = _mm_or_si128(differ, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from)),
                                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + from))));
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(differ, kept), _mm_setzero_si128())) == 0xFFFF;
}

// A vertex format's layouts under the descriptor, kept with the descriptor and format they were worked
// out from: the draws of a frame mostly repeat a few, set again before each draw to the same values.
struct FormatLayout
{
    bool valid = false;
    uint32_t format = 0;
    uint8_t desc[GX_VA_MAX_ATTR];
    VtxAttrFmt fmt[GX_VA_MAX_ATTR];
    uint32_t itemCount = 0;
    uint32_t items[GX_VA_MAX_ATTR];     // attributes present, in order
    uint32_t expected[GX_VA_MAX_ATTR + 1];  // the Signature of the call each item takes, as the draw's
    uint32_t vertexBytes = 0;
    Fetched::Layout fetched;
    uint32_t generation = 0;  // a new one each time the slot is filled anew
};
uint32_t gLayoutGeneration = 0;
// Recent layouts, of any format (a frame's draws mostly use one format under a few descriptors): two
// for each of 16 buckets, the bucket picked by the descriptor's bytes and the format.
const uint32_t kLayoutBuckets = 16;
FormatLayout gFormatLayouts[kLayoutBuckets][2];
uint8_t gReplaced[kLayoutBuckets];  // the way of each bucket a new layout takes

uint32_t LayoutBucket(const State& s, uint32_t fmt)
{
    static_assert(GX_VA_MAX_ATTR == 21, "two overlapping 16-byte loads cover the descriptor");
    __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.vtxDesc)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.vtxDesc + 5)));
    x = _mm_xor_si128(x, _mm_srli_si128(x, 8));
    x = _mm_xor_si128(x, _mm_srli_si128(x, 4));
    return (((uint32_t)_mm_cvtsi128_si32(x) ^ fmt) * 0x9E3779B1u) >> 28;
}

const FormatLayout& LayoutFor(uint32_t fmt)
{
    const State& s = S();
    fmt &= 7;
    // The fraction bits change no layout (meshes differ in them most): only a format's count, type and
    // whether it was given are compared.
    static_assert(sizeof(VtxAttrFmt) == 4 && offsetof(VtxAttrFmt, frac) == 2, "the mask below");
    const uint32_t kNoFraction = 0xFF00FFFFu;
    auto matches = [&](const FormatLayout& kept)
    {
        return kept.valid && kept.format == fmt && SameBytes<sizeof(kept.desc)>(kept.desc, s.vtxDesc) &&
               SameBytes<sizeof(kept.fmt)>(kept.fmt, s.vtxFmt[fmt], kNoFraction);
    };
    // The format's last layout first: draws in a row mostly keep it.
    static const FormatLayout* sLast[GX_MAX_VTXFMT];
    if (sLast[fmt] != nullptr && matches(*sLast[fmt]))
    {
        return *sLast[fmt];
    }
    const uint32_t bucket = LayoutBucket(s, fmt);
    for (const FormatLayout& kept : gFormatLayouts[bucket])
    {
        if (matches(kept))
        {
            sLast[fmt] = &kept;
            return kept;
        }
    }
    FormatLayout& c = gFormatLayouts[bucket][gReplaced[bucket]];
    sLast[fmt] = &c;
    gReplaced[bucket] ^= 1;
    c.format = fmt;
    c.valid = true;
    c.generation = ++gLayoutGeneration;
    std::memcpy(c.desc, s.vtxDesc, sizeof(c.desc));
    std::memcpy(c.fmt, s.vtxFmt[fmt], sizeof(c.fmt));
    c.itemCount = c.vertexBytes = 0;
    for (uint32_t present = PresentAttrs(s); present != 0; present &= present - 1)
    {
        const uint32_t attr = (uint32_t)__builtin_ctz(present);
        c.items[c.itemCount++] = attr;
    }
    c.expected[0] = 0;
    for (uint32_t i = 0; i < c.itemCount; ++i)
    {
        const uint32_t signature = ExpectedSignature(fmt, c.items[i]);
        c.expected[c.itemCount - i] = signature;
        c.vertexBytes += signature >> 12;  // the signature's size
    }
    Fetched::Work(s, fmt, c.fetched);
    return c;
}

// A draw reads each attribute in its format's layout: one never given (GXSetVtxAttrFmt) is refused when
// the draw is sent, not when a display list holding it is built.
void CheckFormatsSet(const char* call, uint32_t fmt, const Fetched::Layout& layout)
{
    if (layout.unformatted != GX_VA_MAX_ATTR)
    {
        Refuse(call, "vertex format %u was given no format for attribute %u", fmt, layout.unformatted);
    }
}

uint32_t PrimitiveMinimum(uint32_t prim)
{
    switch (prim)
    {
        case GX_TRIANGLESTRIP:
        case GX_TRIANGLEFAN:
            return 3;
        case GX_LINESTRIP:
            return 2;
        default:
            return 0;
    }
}

uint32_t PrimitiveMultiple(uint32_t prim)
{
    switch (prim)
    {
        case GX_QUADS:
            return 4;
        case GX_TRIANGLES:
            return 3;
        case GX_LINES:
            return 2;
        default:
            return 1;
    }
}
}  // namespace

namespace platform
{
namespace gx
{
std::vector<uint8_t> LastDrawVertices()
{
    return std::vector<uint8_t>(gLastDrawBytes.data(), gLastDrawBytes.data() + gLastDrawBytes.size());
}

uint32_t VertexSize(uint32_t fmt)
{
    uint32_t size = 0;
    for (uint32_t attr : kVertexOrder)
    {
        size += AttrBytes(fmt, attr);
    }
    return size;
}
}  // namespace gx
}  // namespace platform

extern "C"
{
    void GXClearVtxDesc(void)
    {
        std::memset(S().vtxDesc, 0, sizeof(S().vtxDesc));
        Rec{kGXClearVtxDesc};
    }

    void GXSetVtxDesc(GXAttr attr, GXAttrType type)
    {
        CheckMax("GXSetVtxDesc", "attribute", attr, GX_VA_TEX7);
        CheckMax("GXSetVtxDesc", "attribute type", type, GX_INDEX16);
        if (attr < GX_VA_POS && type != GX_NONE && type != GX_DIRECT)
        {
            Refuse("GXSetVtxDesc", "matrix indexes (attribute %u) are sent directly", (uint32_t)attr);
        }
        S().vtxDesc[attr] = (uint8_t)type;
        Rec(kGXSetVtxDesc).U(attr).U(type);
    }

    void GXSetVtxAttrFmt(GXVtxFmt fmt, GXAttr attr, GXCompCnt count, GXCompType type, uint8_t frac)
    {
        const char* call = "GXSetVtxAttrFmt";
        CheckMax(call, "vertex format", fmt, GX_VTXFMT7);
        if (attr < GX_VA_POS || attr > GX_VA_TEX7)
        {
            Refuse(call, "attribute %u has no format", (uint32_t)attr);
        }
        const bool colour = attr == GX_VA_CLR0 || attr == GX_VA_CLR1;
        CheckMax(call, "component count", count, attr == GX_VA_NRM ? 0u : 1u);
        CheckMax(call, "component type", type, colour ? GX_RGBA8 : GX_F32);
        CheckMax(call, "fraction bits", frac, 31);
        S().vtxFmt[fmt][attr] = VtxAttrFmt{(uint8_t)count, (uint8_t)type, frac, true};
        Rec(kGXSetVtxAttrFmt).U(fmt).U(attr).U(count).U(type).U(frac);
    }

    void GXSetArray(GXAttr attr, const void* base, uint8_t stride)
    {
        if (attr < GX_VA_POS || attr > GX_VA_TEX7)
        {
            Refuse("GXSetArray", "attribute %u has no array", (uint32_t)attr);
        }
        if (base == nullptr)
        {
            Refuse("GXSetArray", "attribute %u: a null array", (uint32_t)attr);
        }
        S().arrayBase[attr] = base;
        S().arrayStride[attr] = stride;
        Rec(kGXSetArray).U(attr).P(base).U(stride);
    }

    void GXInvalidateVtxCache(void)
    {
        RefuseInDisplayList("GXInvalidateVtxCache");
        Rec(kGXInvalidateVtxCache, false);
        const uint8_t op = 0x48;
        WriteFifo(&op, 1);
    }

    void GXBegin(GXPrimitive type, GXVtxFmt fmt, uint16_t vertexCount)
    {
        if (gDraw.open)
        {
            Refuse("GXBegin", "the previous GXBegin has no GXEnd");
        }
        CheckPrimitive("GXBegin", type, fmt);
        if (vertexCount % PrimitiveMultiple(type) != 0 || (vertexCount != 0 && vertexCount < PrimitiveMinimum(type)))
        {
            Refuse("GXBegin", "%u vertices do not make primitives of type 0x%02x", vertexCount, (uint32_t)type);
        }
        gDraw.itemCount = gDraw.left = gDraw.bytes = gDraw.flushed = 0;  // items are rewritten below
        gDraw.hash = 0;
        gDrawBytes.clear();
        gDraw.open = true;
        gHot.drawOpen = true;
        gDraw.prim = type;
        gDraw.fmt = fmt;
        gDraw.count = vertexCount;
        const FormatLayout& layout = LayoutFor(fmt);
        gDraw.layout = &layout;
        gDraw.itemCount = gDraw.left = layout.itemCount;
        // Whole arrays: a fixed-size copy is a few moves, where a loop of the layout's length became two
        // library calls a draw.
        static_assert(sizeof(gDraw.items) == sizeof(layout.items) && sizeof(gDraw.expected) == sizeof(layout.expected),
                      "the draw takes the layout's arrays whole");
        std::memcpy(gDraw.items, layout.items, sizeof(gDraw.items));
        std::memcpy(gDraw.expected, layout.expected, sizeof(gDraw.expected));
        gDraw.vertexBytes = layout.vertexBytes;
        gDraw.byteEnd = vertexCount * layout.vertexBytes;
        gDraw.limitAt = (uintptr_t)gDrawBytes.data() + ByteLimit();
        uint8_t head[3] = {(uint8_t)(type | fmt), 0, 0};
        std::memcpy(head + 1, &vertexCount, 2);
        WriteFifo(head, 3);
    }

    void GXEnd(void)
    {
        if (!gDraw.open)
        {
            Refuse("GXEnd", "no GXBegin");
        }
        const uint32_t done = gDrawBytes.size() / gDraw.vertexBytes;
        if (done != gDraw.count || gDraw.left != gDraw.itemCount)
        {
            Refuse("GXEnd", "%u of the %u vertices that GXBegin announced were sent", done, gDraw.count);
        }
        FlushDraw();
        gDraw.open = false;
        gDraw.limitAt = 0;
        gHot.drawOpen = false;
        if (!InDisplayList())
        {
            Fetched fetched;
            const Fetched::Layout& layout = gDraw.layout->fetched;
            CheckFormatsSet("GXEnd", gDraw.fmt, layout);
            gDraw.bytes = gDrawBytes.size();
            gDraw.hash = HashBytes(gDrawBytes.data(), gDrawBytes.size(), 0);
            fetched.Add(layout, gDrawBytes.data(), gDraw.count);
            gDraw.hash = fetched.Hash("GXEnd", gDraw.hash);
            gLastDrawBytes.swap(gDrawBytes);
            CountVertices(gDraw.count);
            Rec(kGXDraw, false)
                .U(gDraw.prim)
                .U(gDraw.fmt)
                .U(gDraw.count)
                .U(gDraw.bytes)
                .U((uint32_t)gDraw.hash)
                .U((uint32_t)(gDraw.hash >> 32));
            GpuCatchUp();
        }
    }

    void GXPosition3f32(float x, float y, float z)
    {
        Direct("GXPosition3f32", kPos, GX_POS_XYZ, GX_F32, x, y, z);
    }
    void GXPosition2f32(float x, float y)
    {
        Direct("GXPosition2f32", kPos, GX_POS_XY, GX_F32, x, y);
    }
    void GXPosition3u16(uint16_t x, uint16_t y, uint16_t z)
    {
        Direct("GXPosition3u16", kPos, GX_POS_XYZ, GX_U16, x, y, z);
    }
    void GXPosition3s16(int16_t x, int16_t y, int16_t z)
    {
        Direct("GXPosition3s16", kPos, GX_POS_XYZ, GX_S16, x, y, z);
    }
    void GXPosition1x16(uint16_t index)
    {
        Index16("GXPosition1x16", kPos, index);
    }
    void GXPosition1x8(uint8_t index)
    {
        Index8("GXPosition1x8", kPos, index);
    }
    void GXNormal3f32(float x, float y, float z)
    {
        Direct("GXNormal3f32", kNrm, GX_NRM_XYZ, GX_F32, x, y, z);
    }
    void GXNormal3s8(int8_t x, int8_t y, int8_t z)
    {
        Direct("GXNormal3s8", kNrm, GX_NRM_XYZ, GX_S8, x, y, z);
    }
    void GXNormal1x16(uint16_t index)
    {
        Index16("GXNormal1x16", kNrm, index);
    }
    void GXNormal1x8(uint8_t index)
    {
        Index8("GXNormal1x8", kNrm, index);
    }
    void GXColor1u32(uint32_t rgba)
    {
        Direct("GXColor1u32", kClr, 0, 0, __builtin_bswap32(rgba));  // r, g, b, a in memory order
    }
    void GXColor4u8(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
    {
        // One word, r first in memory: four values would stay live for the checks' call.
        Direct("GXColor4u8", kClr, 0, 0, (uint32_t)r | (uint32_t)g << 8 | (uint32_t)b << 16 | (uint32_t)a << 24);
    }
    void GXColor1u16(uint16_t rgba)
    {
        Direct("GXColor1u16", kClr, 0, 0, rgba);
    }
    void GXColor1x16(uint16_t index)
    {
        Index16("GXColor1x16", kClr, index);
    }
    void GXColor1x8(uint8_t index)
    {
        Index8("GXColor1x8", kClr, index);
    }
    void GXTexCoord2f32(float s, float t)
    {
        Direct("GXTexCoord2f32", kTex, GX_TEX_ST, GX_F32, s, t);
    }
    void GXTexCoord2u16(uint16_t s, uint16_t t)
    {
        Direct("GXTexCoord2u16", kTex, GX_TEX_ST, GX_U16, s, t);
    }
    void GXTexCoord1x16(uint16_t index)
    {
        Index16("GXTexCoord1x16", kTex, index);
    }
    void GXTexCoord1x8(uint8_t index)
    {
        Index8("GXTexCoord1x8", kTex, index);
    }
    void GXMatrixIndex1x8(uint8_t index)
    {
        Attribute<kMtxIdx, GX_DIRECT, 0, 0>("GXMatrixIndex1x8", index);
    }
}

namespace
{
uint8_t* gListStart = nullptr;

// What walking a display list found (the indices its draws read, its vertex count), kept with the list's
// bytes (by their digest) and the layouts it was walked with: a frame calls the same lists again, and the
// same bytes under the same layouts walk the same way (they passed every check then).
struct ListWalk
{
    const void* list = nullptr;
    uint32_t nbytes = 0;
    uint64_t digest = 0;
    uint32_t formats = 0;  // the vertex formats its draws use, as bits
    const FormatLayout* layouts[GX_MAX_VTXFMT];
    uint32_t generations[GX_MAX_VTXFMT];
    uint32_t vertices = 0;
    Fetched fetched;
};
const uint32_t kListWalks = 128;
ListWalk gListWalks[kListWalks];

ListWalk& ListWalkOf(const void* list)
{
    return gListWalks[((uint32_t)(uintptr_t)list >> 5) * 0x9E3779B1u >> 25];
}

bool SameLayouts(const ListWalk& w)
{
    for (uint32_t left = w.formats; left != 0; left &= left - 1)
    {
        const uint32_t fmt = (uint32_t)__builtin_ctz(left);
        const FormatLayout& now = LayoutFor(fmt);
        if (&now != w.layouts[fmt] || now.generation != w.generations[fmt])
        {
            return false;
        }
    }
    return true;
}
}  // namespace

namespace
{
void RecordListCall(const void* list, uint32_t nbytes, uint32_t vertices, uint64_t hash)
{
    Rec(kGXCallDisplayList, false).P(list).U(nbytes).U(vertices).U((uint32_t)hash).U((uint32_t)(hash >> 32));
    uint8_t packet[9] = {0x40};
    const uint32_t address = (uint32_t)(uintptr_t)list;
    std::memcpy(packet + 1, &address, 4);
    std::memcpy(packet + 5, &nbytes, 4);
    WriteFifo(packet, 9);
    GpuCatchUp();
}
}  // namespace

extern "C"
{
    void GXBeginDisplayList(void* list, uint32_t size)
    {
        if (InDisplayList())
        {
            Refuse("GXBeginDisplayList", "a display list is already being built");
        }
        if (list == nullptr || ((uintptr_t)list & 31) != 0 || size == 0 || (size & 31) != 0)
        {
            Refuse("GXBeginDisplayList", "the buffer must be 32-byte aligned and a multiple of 32 bytes (%u)", size);
        }
        gListStart = static_cast<uint8_t*>(list);
        platform::gx::BeginListBuffer(gListStart, size);
    }

    uint32_t GXEndDisplayList(void)
    {
        if (!InDisplayList())
        {
            Refuse("GXEndDisplayList", "no GXBeginDisplayList");
        }
        if (gDraw.open)
        {
            Refuse("GXEndDisplayList", "a GXBegin has no GXEnd");
        }
        static const uint8_t kNops[32] = {};
        uint32_t used = platform::gx::ListBytes();
        WriteFifo(kNops, (32 - used % 32) % 32);
        used = platform::gx::ListBytes();
        platform::gx::EndListBuffer();
        return used;
    }

    void GXCallDisplayList(const void* list, uint32_t nbytes)
    {
        const char* call = "GXCallDisplayList";
        RefuseInDisplayList(call);
        if (gDraw.open)
        {
            Refuse(call, "inside GXBegin/GXEnd");
        }
        if (list == nullptr || ((uintptr_t)list & 31) != 0 || nbytes == 0 || (nbytes & 31) != 0)
        {
            Refuse(call, "the list must be 32-byte aligned and a multiple of 32 bytes (%u)", nbytes);
        }
        const uint64_t listDigest = DigestOfRange(list, nbytes);
        ListWalk& walk = ListWalkOf(list);
        if (walk.list == list && walk.nbytes == nbytes && walk.digest == listDigest && SameLayouts(walk))
        {
            CountVertices(walk.vertices);
            RecordListCall(list, nbytes, walk.vertices, walk.fetched.Hash(call, listDigest));
            return;
        }
        // Walks the list as the GPU will, with the vertex layout in force now.
        const uint8_t* p = static_cast<const uint8_t*>(list);
        uint32_t at = 0, vertices = 0;
        Fetched fetched;
        const Fetched::Layout* layouts[GX_MAX_VTXFMT] = {};
        walk.list = nullptr;
        walk.formats = 0;
        while (at < nbytes)
        {
            const uint8_t op = p[at];
            if (op == 0x00)
            {
                ++at;
                continue;
            }
            const uint32_t prim = op & 0xF8u, fmt = op & 7u;
            if (prim < GX_QUADS)
            {
                Refuse(call, "byte 0x%02x at offset %u is not a command a display list can hold", op, at);
            }
            CheckPrimitive(call, prim, fmt);
            if (layouts[fmt] == nullptr)
            {
                const FormatLayout& kept = LayoutFor(fmt);  // kept while the list is walked: no call between
                layouts[fmt] = &kept.fetched;
                walk.formats |= 1u << fmt;
                walk.layouts[fmt] = &kept;
                walk.generations[fmt] = kept.generation;
            }
            const Fetched::Layout& layout = *layouts[fmt];
            CheckFormatsSet(call, fmt, layout);
            if (at + 3 > nbytes)
            {
                Refuse(call, "the draw at offset %u is cut by the end of the list", at);
            }
            uint16_t count;
            std::memcpy(&count, p + at + 1, 2);
            const uint32_t size = 3 + (uint32_t)count * layout.vertexSize;
            if (at + size > nbytes)
            {
                Refuse(call, "the draw at offset %u (%u vertices of %u bytes) runs past the list's %u bytes", at,
                       count, layout.vertexSize, nbytes);
            }
            vertices += count;
            fetched.Add(layout, p + at + 3, count);
            at += size;
        }
        CountVertices(vertices);
        walk.list = list, walk.nbytes = nbytes, walk.digest = listDigest, walk.vertices = vertices;
        walk.fetched = fetched;
        RecordListCall(list, nbytes, vertices, fetched.Hash(call, listDigest));
    }
}
