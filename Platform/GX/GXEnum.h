// Types and values of the graphics library stand-in (the values are the console library's). The
// enumerations with a fixed type may be declared ahead of this header, by code that names them only.
#pragma once

#include <cstdint>

// Gives the graphics calls their argument vocabulary: numeric codes for pipeline settings and
// plain structs for textures, palettes, lights and video modes. There are no functions or state
// here; callers pass these values to the calls, which log them as 32-bit words, so a changed
// number changes what is recorded. Many enumerations carry structure in their numbers, as bit
// masks, strides or complements, and code may compute a value that has no name of its own. Size
// assertions hold several of the structs to fixed layouts.
typedef uint8_t GXBool;
// GXBool is a byte, not a C++ bool, so a conversion keeps the low 8 bits instead of testing for
// nonzero: 0x100 stored in one becomes 0, GX_FALSE. Compare a wider mask with 0 before storing it.
#define GX_TRUE 1
#define GX_FALSE 0
#define GX_ENABLE 1
#define GX_DISABLE 0

// The missing fourth row is taken as 0 0 0 1, so column 3 holds the translation. As a parameter
// this array type decays to a pointer to rows, and sizeof there gives the pointer's size.
typedef float Mtx[3][4];   // 3 x 4, acting on column vectors
// A perspective projection needs the fourth row, which Mtx cannot hold.
typedef float Mtx44[4][4];

struct GXColor
{
    // Rec::C in GXInternal.h packs these with r in the top byte: 11 22 33 44 (hex) is logged as
    // 0x11223344. Loading the same four bytes as a word on a little-endian host gives 0x44332211,
    // so don't copy the struct in place of packing it.
    uint8_t r, g, b, a;
};

// The values are masks of the outcomes that pass: 1 less, 2 equal, 4 greater. GX_LEQUAL is 1 | 2 =
// 3, and 7 minus a value is the opposite test: 7 - 3 = 4, GX_GREATER.
typedef enum _GXCompare : uint32_t
{
    GX_NEVER = 0,
    GX_LESS = 1,
    GX_EQUAL = 2,
    GX_LEQUAL = 3,
    GX_GREATER = 4,
    GX_NEQUAL = 5,
    GX_GEQUAL = 6,
    GX_ALWAYS = 7
} GXCompare;

typedef enum _GXAlphaOp
{
    GX_AOP_AND = 0,
    GX_AOP_OR = 1,
    GX_AOP_XOR = 2,
    GX_AOP_XNOR = 3
} GXAlphaOp;

// Bit 0 culls front faces and bit 1 back faces, so GX_CULL_ALL is 1 | 2.
typedef enum _GXCullMode : uint32_t
{
    GX_CULL_NONE = 0,
    GX_CULL_FRONT = 1,
    GX_CULL_BACK = 2,
    GX_CULL_ALL = 3
} GXCullMode;

typedef enum _GXPixelFmt : uint32_t
{
    GX_PF_RGB8_Z24 = 0,
    GX_PF_RGBA6_Z24 = 1,
    GX_PF_RGB565_Z16 = 2,
    GX_PF_Z24 = 3,
    GX_PF_Y8 = 4,
    GX_PF_U8 = 5,
    GX_PF_V8 = 6,
    GX_PF_YUV420 = 7
} GXPixelFmt;

typedef enum _GXZFmt16
{
    GX_ZC_LINEAR = 0,
    GX_ZC_NEAR = 1,
    GX_ZC_MID = 2,
    GX_ZC_FAR = 3
} GXZFmt16;

// Adding 8 to a perspective type gives its orthographic twin, the low three bits being the curve:
// GX_FOG_PERSP_EXP2 is 5 and GX_FOG_ORTHO_EXP2 is 13.
typedef enum _GXFogType
{
    GX_FOG_NONE = 0,
    GX_FOG_PERSP_LIN = 2,
    GX_FOG_PERSP_EXP = 4,
    GX_FOG_PERSP_EXP2 = 5,
    GX_FOG_PERSP_REVEXP = 6,
    GX_FOG_PERSP_REVEXP2 = 7,
    GX_FOG_ORTHO_LIN = 10,
    GX_FOG_ORTHO_EXP = 12,
    GX_FOG_ORTHO_EXP2 = 13,
    GX_FOG_ORTHO_REVEXP = 14,
    GX_FOG_ORTHO_REVEXP2 = 15
} GXFogType;

typedef enum _GXBlendMode
{
    GX_BM_NONE = 0,
    GX_BM_BLEND = 1,
    GX_BM_LOGIC = 2,
    GX_BM_SUBTRACT = 3
} GXBlendMode;

// An odd value is one minus the factor just below it: 5 is one minus the source alpha, which is 4.
typedef enum _GXBlendFactor
{
    GX_BL_ZERO = 0,
    GX_BL_ONE = 1,
    GX_BL_SRCCLR = 2,
    GX_BL_INVSRCCLR = 3,
    GX_BL_SRCALPHA = 4,
    GX_BL_INVSRCALPHA = 5,
    GX_BL_DSTALPHA = 6,
    GX_BL_INVDSTALPHA = 7
} GXBlendFactor;
// Codes 2 and 3 mean the other side's colour: the destination's when used as the source factor,
// the source's when used as the destination factor. Hence the two names share one number.
#define GX_BL_DSTCLR GX_BL_SRCCLR
#define GX_BL_INVDSTCLR GX_BL_INVSRCCLR

// The value is the operation's truth table: bit 0 is the result for source 1 and destination 1,
// bit 1 for 1 and 0, bit 2 for 0 and 1, bit 3 for 0 and 0. GX_LO_XOR sets bits 1 and 2, giving 6;
// 15 minus a value is the inverted operation.
typedef enum _GXLogicOp
{
    GX_LO_CLEAR = 0,
    GX_LO_AND = 1,
    GX_LO_REVAND = 2,
    GX_LO_COPY = 3,
    GX_LO_INVAND = 4,
    GX_LO_NOOP = 5,
    GX_LO_XOR = 6,
    GX_LO_OR = 7,
    GX_LO_NOR = 8,
    GX_LO_EQUIV = 9,
    GX_LO_INV = 10,
    GX_LO_REVOR = 11,
    GX_LO_INVCOPY = 12,
    GX_LO_INVOR = 13,
    GX_LO_NAND = 14,
    GX_LO_SET = 15
} GXLogicOp;

typedef enum _GXProjectionType : uint32_t
{
    GX_PERSPECTIVE = 0,
    GX_ORTHOGRAPHIC = 1
} GXProjectionType;

typedef enum _GXClipMode
{
    // Enable is 0 here, the reverse of GX_ENABLE: passing GX_TRUE as a clip mode selects
    // GX_CLIP_DISABLE.
    GX_CLIP_ENABLE = 0,
    GX_CLIP_DISABLE = 1
} GXClipMode;

typedef enum _GXGamma
{
    GX_GM_1_0 = 0,
    GX_GM_1_7 = 1,
    GX_GM_2_2 = 2
} GXGamma;

typedef enum _GXFBClamp
{
    GX_CLAMP_NONE = 0,
    GX_CLAMP_TOP = 1,
    GX_CLAMP_BOTTOM = 2,
    GX_CLAMP_BOTH = 3
} GXFBClamp;

typedef enum _GXMiscToken
{
    GX_MT_NULL = 0,
    GX_MT_XF_FLUSH = 1,
    GX_MT_DL_SAVE_CONTEXT = 2,
    GX_MT_ABORT_WAIT_COPYOUT = 3
} GXMiscToken;

typedef enum _GXTexFmt : uint32_t
{
    GX_TF_I4 = 0x0,
    GX_TF_I8 = 0x1,
    GX_TF_IA4 = 0x2,
    GX_TF_IA8 = 0x3,
    GX_TF_RGB565 = 0x4,
    GX_TF_RGB5A3 = 0x5,
    GX_TF_RGBA8 = 0x6,
    // The three C formats hold palette indices, not colours, so they need a lookup table to be
    // drawn.
    GX_TF_C4 = 0x8,
    GX_TF_C8 = 0x9,
    GX_TF_C14X2 = 0xA,
    GX_TF_CMPR = 0xE,
    // Formats only a copy from the frame buffer writes.
    GX_TF_Z8 = 0x11,
    GX_TF_Z16 = 0x13,
    GX_TF_Z24X8 = 0x16,
    GX_CTF_R4 = 0x20,
    GX_CTF_RA4 = 0x22,
    GX_CTF_RA8 = 0x23,
    GX_CTF_YUVA8 = 0x26,
    GX_CTF_A8 = 0x27,
    GX_CTF_R8 = 0x28,
    GX_CTF_G8 = 0x29,
    GX_CTF_B8 = 0x2A,
    GX_CTF_RG8 = 0x2B,
    GX_CTF_GB8 = 0x2C,
    // The 0x30 codes are depth counterparts of the 0x20 ones: 0x39 and 0x3A take the middle and
    // low depth bytes where 0x29 and 0x2A take green and blue.
    GX_CTF_Z4 = 0x30,
    GX_CTF_Z8M = 0x39,
    GX_CTF_Z8L = 0x3A,
    GX_CTF_Z16L = 0x3C
} GXTexFmt;

typedef enum _GXTexWrapMode
{
    GX_CLAMP = 0,
    GX_REPEAT = 1,
    GX_MIRROR = 2
} GXTexWrapMode;

// Bit 0 is linear filtering within a level; the value shifted right by one is 0 for no mipmaps, 1
// for the nearest level, 2 for a blend of two. GX_LIN_MIP_NEAR is 3: linear, nearest level.
// Magnification takes just the first two.
typedef enum _GXTexFilter
{
    GX_NEAR = 0,
    GX_LINEAR = 1,
    GX_NEAR_MIP_NEAR = 2,
    GX_LIN_MIP_NEAR = 3,
    GX_NEAR_MIP_LIN = 4,
    GX_LIN_MIP_LIN = 5
} GXTexFilter;

// The value is the base-2 logarithm of the sample limit: 2 stands for 4.
typedef enum _GXAnisotropy
{
    GX_ANISO_1 = 0,
    GX_ANISO_2 = 1,
    GX_ANISO_4 = 2
} GXAnisotropy;

typedef enum _GXTlutFmt
{
    GX_TL_IA8 = 0,
    GX_TL_RGB565 = 1,
    GX_TL_RGB5A3 = 2
} GXTlutFmt;

typedef enum _GXTlut
{
    GX_TLUT0 = 0,
    GX_TLUT15 = 15,
    GX_BIGTLUT0 = 16,
    GX_BIGTLUT3 = 19
} GXTlut;

typedef enum _GXTexMapID
{
    GX_TEXMAP0 = 0,
    GX_TEXMAP1 = 1,
    GX_TEXMAP2 = 2,
    GX_TEXMAP3 = 3,
    GX_TEXMAP7 = 7,
    GX_MAX_TEXMAP = 8,
    GX_TEXMAP_NULL = 0xFF,
    // A bit above the byte that holds a map number, so it can be combined with one without losing
    // it: 3 | 0x100 is 0x103.
    GX_TEX_DISABLE = 0x100
} GXTexMapID;

typedef enum _GXTexCoordID
{
    GX_TEXCOORD0 = 0,
    GX_TEXCOORD1 = 1,
    GX_TEXCOORD2 = 2,
    GX_TEXCOORD7 = 7,
    GX_MAX_TEXCOORD = 8,
    GX_TEXCOORD_NULL = 0xFF
} GXTexCoordID;

typedef enum _GXTexGenType
{
    GX_TG_MTX3x4 = 0,
    GX_TG_MTX2x4 = 1,
    GX_TG_BUMP0 = 2,
    GX_TG_BUMP7 = 9,
    GX_TG_SRTG = 10
} GXTexGenType;

// Numbered sources are computed from the first: texture coordinate input n is 4 + n. The generated
// coordinates stop at 6 because one can be a source just for a later one, and 7 is the last.
typedef enum _GXTexGenSrc
{
    GX_TG_POS = 0,
    GX_TG_NRM = 1,
    GX_TG_BINRM = 2,
    GX_TG_TANGENT = 3,
    GX_TG_TEX0 = 4,
    GX_TG_TEX1 = 5,
    GX_TG_TEX7 = 11,
    GX_TG_TEXCOORD0 = 12,
    GX_TG_TEXCOORD6 = 18,
    GX_TG_COLOR0 = 19,
    GX_TG_COLOR1 = 20
} GXTexGenSrc;

// Matrix slots: position/normal matrices 0, 3, ..., 27; texture matrices 30, 33, ..., 57; 60 identity.
typedef enum _GXPosNrmMtx
{
    // Slots count matrix rows, three to a 3 x 4 matrix, so matrix n is 3 * n; passing plain n
    // would land inside another matrix.
    GX_PNMTX0 = 0,
    GX_PNMTX1 = 3,
    GX_PNMTX9 = 27
} GXPosNrmMtx;
typedef enum _GXTexMtx
{
    // Texture matrix n is 30 + 3 * n: matrix 9 is 57.
    GX_TEXMTX0 = 30,
    GX_TEXMTX1 = 33,
    GX_TEXMTX9 = 57,
    GX_IDENTITY = 60
} GXTexMtx;
typedef enum _GXTexMtxType
{
    GX_MTX3x4 = 0,
    GX_MTX2x4 = 1
} GXTexMtxType;

// For channel n of 0 or 1, colour is n, alpha is n + 2 and both together are n + 4, so setting
// GX_COLOR0A0 covers 0 and 2.
typedef enum _GXChannelID
{
    GX_COLOR0 = 0,
    GX_COLOR1 = 1,
    GX_ALPHA0 = 2,
    GX_ALPHA1 = 3,
    GX_COLOR0A0 = 4,
    GX_COLOR1A1 = 5,
    GX_COLOR_ZERO = 6,
    GX_ALPHA_BUMP = 7,
    GX_ALPHA_BUMPN = 8,
    GX_COLOR_NULL = 0xFF
} GXChannelID;

typedef enum _GXColorSrc
{
    GX_SRC_REG = 0,
    GX_SRC_VTX = 1
} GXColorSrc;

typedef enum _GXDiffuseFn
{
    GX_DF_NONE = 0,
    GX_DF_SIGN = 1,
    GX_DF_CLAMP = 2
} GXDiffuseFn;

typedef enum _GXAttnFn
{
    GX_AF_SPEC = 0,
    GX_AF_SPOT = 1,
    GX_AF_NONE = 2
} GXAttnFn;

// A light is a bit, not an index: light n is 1 << n, and lights 0 and 2 together are 0x05.
// GX_MAX_LIGHT is the bit past the last light, not a count.
typedef enum _GXLightID
{
    GX_LIGHT0 = 0x01,
    GX_LIGHT7 = 0x80,
    GX_MAX_LIGHT = 0x100,
    GX_LIGHT_NULL = 0
} GXLightID;

typedef enum _GXSpotFn
{
    GX_SP_OFF = 0,
    GX_SP_FLAT = 1,
    GX_SP_COS = 2,
    GX_SP_COS2 = 3,
    GX_SP_SHARP = 4,
    GX_SP_RING1 = 5,
    GX_SP_RING2 = 6
} GXSpotFn;

typedef enum _GXDistAttnFn
{
    GX_DA_OFF = 0,
    GX_DA_GENTLE = 1,
    GX_DA_MEDIUM = 2,
    GX_DA_STEEP = 3
} GXDistAttnFn;

typedef enum _GXTevStageID
{
    GX_TEVSTAGE0 = 0,
    GX_TEVSTAGE1 = 1,
    GX_TEVSTAGE15 = 15,
    GX_MAX_TEVSTAGE = 16
} GXTevStageID;

typedef enum _GXTevMode
{
    GX_MODULATE = 0,
    GX_DECAL = 1,
    GX_BLEND = 2,
    GX_REPLACE = 3,
    GX_PASSCLR = 4
} GXTevMode;

// Up to 11, even values read a colour and the odd value after it reads the same source's alpha,
// spread over the three components.
typedef enum _GXTevColorArg
{
    GX_CC_CPREV = 0,
    GX_CC_APREV = 1,
    GX_CC_C0 = 2,
    GX_CC_A0 = 3,
    GX_CC_C1 = 4,
    GX_CC_A1 = 5,
    GX_CC_C2 = 6,
    GX_CC_A2 = 7,
    GX_CC_TEXC = 8,
    GX_CC_TEXA = 9,
    GX_CC_RASC = 10,
    GX_CC_RASA = 11,
    GX_CC_ONE = 12,
    GX_CC_HALF = 13,
    GX_CC_KONST = 14,
    GX_CC_ZERO = 15
} GXTevColorArg;

// Numbered apart from the colour inputs, so the two sets can't be interchanged: zero is 7 here and
// 15 there.
typedef enum _GXTevAlphaArg
{
    GX_CA_APREV = 0,
    GX_CA_A0 = 1,
    GX_CA_A1 = 2,
    GX_CA_A2 = 3,
    GX_CA_TEXA = 4,
    GX_CA_RASA = 5,
    GX_CA_KONST = 6,
    GX_CA_ZERO = 7
} GXTevAlphaArg;

typedef enum _GXTevOp
{
    GX_TEV_ADD = 0,
    GX_TEV_SUB = 1,
    GX_TEV_COMP_A8_EQ = 15
} GXTevOp;

typedef enum _GXTevBias
{
    GX_TB_ZERO = 0,
    GX_TB_ADDHALF = 1,
    GX_TB_SUBHALF = 2
} GXTevBias;

typedef enum _GXTevScale
{
    GX_CS_SCALE_1 = 0,
    GX_CS_SCALE_2 = 1,
    GX_CS_SCALE_4 = 2,
    // Breaks the power-of-two pattern of the values before it: 3 halves the result, it does not
    // multiply by 8.
    GX_CS_DIVIDE_2 = 3
} GXTevScale;

// For register r, the colour input that reads it back is 2 * r and the alpha input is r:
// GX_TEVREG1 is 2, GX_CC_C1 is 4 and GX_CA_A1 is 2.
typedef enum _GXTevRegID
{
    GX_TEVPREV = 0,
    GX_TEVREG0 = 1,
    GX_TEVREG1 = 2,
    GX_TEVREG2 = 3
} GXTevRegID;

typedef enum _GXTevSwapSel
{
    GX_TEV_SWAP0 = 0,
    GX_TEV_SWAP1 = 1,
    GX_TEV_SWAP2 = 2,
    GX_TEV_SWAP3 = 3
} GXTevSwapSel;

typedef enum _GXTevColorChan
{
    GX_CH_RED = 0,
    GX_CH_GREEN = 1,
    GX_CH_BLUE = 2,
    GX_CH_ALPHA = 3
} GXTevColorChan;

typedef enum _GXTevKColorID
{
    GX_KCOLOR0 = 0,
    GX_KCOLOR3 = 3
} GXTevKColorID;

typedef enum _GXTevKColorSel
{
    GX_TEV_KCSEL_1 = 0x00,
    GX_TEV_KCSEL_K0 = 0x0C,
    GX_TEV_KCSEL_K3_A = 0x1F
} GXTevKColorSel;

typedef enum _GXTevKAlphaSel
{
    GX_TEV_KASEL_1 = 0x00,
    GX_TEV_KASEL_K0_A = 0x1C,
    GX_TEV_KASEL_K3_A = 0x1F
} GXTevKAlphaSel;

// Numeric order is also the order of the attributes within a vertex, matrix indices first. Indexed
// families are computed: texture coordinate n is 13 + n.
typedef enum _GXAttr
{
    GX_VA_PNMTXIDX = 0,
    GX_VA_TEX0MTXIDX = 1,
    GX_VA_TEX7MTXIDX = 8,
    GX_VA_POS = 9,
    GX_VA_NRM = 10,
    GX_VA_CLR0 = 11,
    GX_VA_CLR1 = 12,
    GX_VA_TEX0 = 13,
    GX_VA_TEX1 = 14,
    GX_VA_TEX7 = 20,
    GX_VA_MAX_ATTR = 21,  // attributes a vertex can carry
    GX_VA_NULL = 0xFF
} GXAttr;

// ReadIndex in GXInternal.h takes two bytes for GX_INDEX16 and one byte for any other form, so
// absent and direct attributes must be sorted out before it is called.
typedef enum _GXAttrType
{
    GX_NONE = 0,
    GX_DIRECT = 1,
    GX_INDEX8 = 2,
    GX_INDEX16 = 3
} GXAttrType;

// The meaning depends on the attribute, so values repeat: 0 is two components for a position but
// three for a normal. Repeated values can't be separate cases of one switch.
typedef enum _GXCompCnt
{
    GX_POS_XY = 0,
    GX_POS_XYZ = 1,
    GX_NRM_XYZ = 0,
    GX_CLR_RGB = 0,
    GX_CLR_RGBA = 1,
    GX_TEX_S = 0,
    GX_TEX_ST = 1
} GXCompCnt;

// Numbers and colours share the codes: 3 is GX_S16 for a position and GX_RGBA4 for a colour. Look
// at the attribute before decoding one.
typedef enum _GXCompType
{
    GX_U8 = 0,
    GX_S8 = 1,
    GX_U16 = 2,
    GX_S16 = 3,
    GX_F32 = 4,
    GX_RGB565 = 0,
    GX_RGB8 = 1,
    GX_RGBX8 = 2,
    GX_RGBA4 = 3,
    GX_RGBA6 = 4,
    GX_RGBA8 = 5
} GXCompType;

typedef enum _GXVtxFmt
{
    GX_VTXFMT0 = 0,
    GX_VTXFMT1 = 1,
    GX_VTXFMT7 = 7,
    GX_MAX_VTXFMT = 8
} GXVtxFmt;

// The low three bits are clear to make room for the vertex format in the draw opcode: triangles in
// format 1 are 0x90 | 1 = 0x91.
typedef enum _GXPrimitive
{
    GX_QUADS = 0x80,
    GX_TRIANGLES = 0x90,
    GX_TRIANGLESTRIP = 0x98,
    GX_TRIANGLEFAN = 0xA0,
    GX_LINES = 0xA8,
    GX_LINESTRIP = 0xB0,
    GX_POINTS = 0xB8
} GXPrimitive;

// Opaque objects the library fills; the stand-in's fields, in the console's sizes.
struct GXTexObj
{
    // The 32-byte size below depends on a 4-byte pointer; a build with 8-byte pointers fails the
    // assertion.
    void* image;
    uint16_t width, height;
    // One byte is enough for the format: the largest GXTexFmt value is 0x3C.
    uint8_t format, wrapS, wrapT, mipmap;
    uint8_t minFilter, magFilter, anisotropy, flags;  // flags: 1 colour-indexed, 2 edge LOD, 4 bias clamp
    float minLod, maxLod, lodBias;
    uint16_t tlut;
    uint16_t magic;  // set by GXInitTexObj
};
static_assert(sizeof(GXTexObj) == 32, "a texture object is 32 bytes");

struct GXTlutObj
{
    void* lut;
    uint16_t format;
    uint16_t entries;
    uint32_t magic;
};
static_assert(sizeof(GXTlutObj) == 12, "a TLUT object is 12 bytes");

struct GXLightObj
{
    GXColor color;
    float pos[3];
    float dir[3];
    float a[3];  // angular attenuation a0, a1, a2
    float k[3];  // distance attenuation k0, k1, k2
    // Pads the 52 bytes of colour and vectors to 64.
    uint32_t reserved[3];
};
static_assert(sizeof(GXLightObj) == 64, "a light object is 64 bytes");

struct GXFifoObj
{
    uint8_t opaque[128];
};

// The video mode: what the graphics library renders and the video interface shows.
typedef struct _GXRenderModeObj
{
    uint32_t viTVmode;  // VI_TVMODE_*
    uint16_t fbWidth;
    uint16_t efbHeight;
    uint16_t xfbHeight;
    uint16_t viXOrigin;
    uint16_t viYOrigin;
    uint16_t viWidth;
    uint16_t viHeight;
    // The eighteen bytes before this leave it misaligned, so the compiler adds two and it starts
    // at offset 20. The byte arrays end at 57, and three more bytes of padding make the asserted
    // 60.
    uint32_t xFBmode;  // VI_XFBMODE_*
    uint8_t field_rendering;
    uint8_t aa;
    uint8_t sample_pattern[12][2];
    uint8_t vfilter[7];
} GXRenderModeObj;
static_assert(sizeof(GXRenderModeObj) == 60, "a render mode is 60 bytes");

// Indirect texturing: up to four indirect stages, each reading a texture whose texel bytes offset the
// coordinates of the TEV stages that take it.
typedef enum _GXIndTexStageID
{
    GX_INDTEXSTAGE0 = 0,
    GX_INDTEXSTAGE3 = 3,
    GX_MAX_INDTEXSTAGE = 4
} GXIndTexStageID;
typedef enum _GXIndTexScale
{
    GX_ITS_1 = 0,  // the indirect coordinate divided by 2^n
    GX_ITS_2 = 1,
    GX_ITS_256 = 8
} GXIndTexScale;
typedef enum _GXIndTexMtxID
{
    // Off takes 0, so matrix n is selected by n + 1.
    GX_ITM_OFF = 0,
    GX_ITM_0 = 1,
    GX_ITM_1 = 2,
    GX_ITM_2 = 3
} GXIndTexMtxID;
typedef enum _GXIndTexFormat
{
    GX_ITF_8 = 0
} GXIndTexFormat;
// Bit 0 biases S and bit 1 biases T, so GX_ITB_ST is 1 | 2.
typedef enum _GXIndTexBiasSel
{
    GX_ITB_NONE = 0,
    GX_ITB_S = 1,
    GX_ITB_T = 2,
    GX_ITB_ST = 3
} GXIndTexBiasSel;
typedef enum _GXIndTexWrap
{
    GX_ITW_OFF = 0
} GXIndTexWrap;
typedef enum _GXIndTexAlphaSel
{
    GX_ITBA_OFF = 0
} GXIndTexAlphaSel;
