// State calls of the graphics stand-in: transforms, channels, TEV and the pixel engine.
#include <cmath>
#include <cstring>
#include <emmintrin.h>

#include "Platform/GX/GXInternal.h"

using namespace platform::gx;

namespace
{
// Hands out the state that the calls in this file share. A typical setter checks its arguments,
// stores them through this accessor and then writes a Rec entry under its call id, so state and
// record have to be changed together. The code after a check relies on a refused value not getting
// past it. GXSetProjection, GXSetTevOp and GXSetTevDirect write no entry of their own but go
// through other setters, and GXGetProjectionv only reads.
State& S()
{
    return MutableState();
}

// Position/normal matrices live at 0, 3, ..., 27; texture matrices at 30, 33, ..., 57.
uint32_t PosSlot(const char* call, uint32_t id)
{
    // The id is unsigned, so an upper bound is enough. Ids step by three because a matrix takes
    // three rows: 27 becomes index 9, while 4 is refused.
    if (id > GX_PNMTX9 || id % 3 != 0)
    {
        Refuse(call, "matrix slot %u is not a position matrix (0, 3, ... 27)", id);
    }
    return id / 3;
}

uint32_t TexSlot(const char* call, uint32_t id)
{
    // Id 33 becomes index 1. GX_IDENTITY lies above the last slot, so GXSetTexCoordGen can name it
    // but no matrix can be loaded there.
    if (id < GX_TEXMTX0 || id > GX_TEXMTX9 || (id - GX_TEXMTX0) % 3 != 0)
    {
        Refuse(call, "matrix slot %u is not a texture matrix (30, 33, ... 57)", id);
    }
    return (id - GX_TEXMTX0) / 3;
}

// Refuses infinite, NaN and overly large elements without a branch for each. With the sign bit
// masked off, float bits sort like integers, and the patterns of infinity and NaN lie above those
// of finite numbers, so one integer comparison catches all three.
void CheckMtx(const char* call, const float* values, uint32_t count)
{
    // Four elements a step, as BeyondFinite does one: the magnitude's bits against those of 3.4e38.
    const __m128i magnitude = _mm_set1_epi32(0x7FFFFFFF), largest = _mm_set1_epi32(0x7F7FC99E);
    __m128i over = _mm_setzero_si128();
    // Rounds down to a multiple of four. The 7 values of GXSetProjectionv give 4 here and leave 3
    // for the scalar loop, so the vector load never reads past the end.
    const uint32_t whole = count & ~3u;
    uint32_t i = 0;
    for (; i < whole; i += 4)
    {
        // An unaligned load, because a caller's float array need not start on a 16-byte boundary.
        const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
        // A signed comparison is enough, as the mask has made both sides non-negative. Hits are
        // gathered with OR, so a single test after the loop covers the whole matrix.
        over = _mm_or_si128(over, _mm_cmpgt_epi32(_mm_and_si128(bits, magnitude), largest));
    }
    bool beyond = _mm_movemask_epi8(over) != 0;
    for (; i < count; ++i)
    {
        beyond |= BeyondFinite(values[i]);
    }
    if (beyond)
    {
        RefuseNotFinite(call, "a matrix element");
    }
}

// Lets through the paired channels as well as the single ones, so the result may be 4 or 5.
// Callers have to fold those values before they index an array with them.
uint32_t ChanIndex(const char* call, GXChannelID chan)
{
    CheckMax(call, "channel", chan, GX_COLOR1A1);
    return (uint32_t)chan;
}

void CheckStage(const char* call, GXTevStageID stage)
{
    // A stage is an index, so its limit is one below the stage count: 15 for 16 stages.
    CheckMax(call, "TEV stage", stage, GX_MAX_TEVSTAGE - 1);
}

void CheckCompare(const char* call, GXCompare c)
{
    CheckMax(call, "compare function", c, GX_ALWAYS);
}
}  // namespace

extern "C"
{
    void GXSetViewport(float xOrig, float yOrig, float width, float height, float nearZ, float farZ)
    {
        // The array serves both the check and the copy, so its order is also the layout of the
        // stored viewport.
        const float v[6] = {xOrig, yOrig, width, height, nearZ, farZ};
        for (float f : v)
        {
            // Has to come before the range tests: a NaN compares false with every limit and would
            // slip through them.
            CheckFinite("GXSetViewport", "a value", f);
        }
        // The guard band reaches 342 beyond a 1024 square on each side. With xOrig 0 the width may
        // be up to 1366, and with xOrig -342 up to 1708.
        if (width <= 0 || height <= 0 || xOrig < -342 || yOrig < -342 || xOrig + width > 1024 + 342 ||
            yOrig + height > 1024 + 342)
        {
            Refuse("GXSetViewport", "the box (%g, %g, %g, %g) leaves the guard band", (double)xOrig, (double)yOrig,
                   (double)width, (double)height);
        }
        // Together the three tests hold both depths within 0 to 1. Equal depths are accepted and
        // give a flat range.
        if (nearZ < 0 || farZ > 1 || nearZ > farZ)
        {
            Refuse("GXSetViewport", "depth range %g to %g is not inside 0..1", (double)nearZ, (double)farZ);
        }
        std::memcpy(S().viewport, v, sizeof(v));
        Rec(kGXSetViewport).F(xOrig).F(yOrig).F(width).F(height).F(nearZ).F(farZ);
    }

    void GXSetScissor(uint32_t left, uint32_t top, uint32_t width, uint32_t height)
    {
        // The scissor registers hold 11-bit corners offset by 342.
        if (width == 0 || height == 0 || left + width > 2048 - 342 || top + height > 2048 - 342)
        {
            Refuse("GXSetScissor", "box (%u, %u, %u, %u) is empty or too large", left, top, width, height);
        }
        const uint32_t v[4] = {left, top, width, height};
        std::memcpy(S().scissor, v, sizeof(v));
        Rec(kGXSetScissor).U(left).U(top).U(width).U(height);
    }

    void GXSetScissorBoxOffset(int32_t xOffset, int32_t yOffset)
    {
        // Offsets must be even because the hardware keeps them in steps of two pixels. The low bit
        // also marks negative odd numbers in two's complement, so -341 is refused like 341.
        if (xOffset < -342 || xOffset > 382 || yOffset < -342 || yOffset > 494 || (xOffset & 1) || (yOffset & 1))
        {
            Refuse("GXSetScissorBoxOffset", "offset (%d, %d) is odd or out of range", xOffset, yOffset);
        }
        S().scissorOffset[0] = xOffset;
        S().scissorOffset[1] = yOffset;
        Rec(kGXSetScissorBoxOffset).I(xOffset).I(yOffset);
    }

    // Packs the matrix into the seven-float form and leaves storing and recording to
    // GXSetProjectionv. All sixteen elements must be finite, although only six are kept.
    void GXSetProjection(const Mtx44 m, GXProjectionType type)
    {
        CheckMax("GXSetProjection", "projection type", type, GX_ORTHOGRAPHIC);
        CheckMtx("GXSetProjection", &m[0][0], 16);
        float v[7];
        v[0] = (float)type;
        v[1] = m[0][0];
        v[3] = m[1][1];
        v[5] = m[2][2];
        v[6] = m[2][3];
        // A perspective matrix has its x and y offsets in the third column, where they scale with
        // z. An orthographic one has them in the fourth, as plain translations.
        if (type == GX_PERSPECTIVE)
        {
            v[2] = m[0][2];
            v[4] = m[1][2];
        }
        else
        {
            v[2] = m[0][3];
            v[4] = m[1][3];
        }
        GXSetProjectionv(v);
    }

    // Common end of both ways to set a projection, so they leave the same state and the same
    // record. v[0] holds the projection type as a float, and the other six values are matrix
    // elements.
    void GXSetProjectionv(const float v[7])
    {
        CheckMax("GXSetProjectionv", "projection type", (uint32_t)v[0], GX_ORTHOGRAPHIC);
        CheckMtx("GXSetProjection", v, 7);
        std::memcpy(S().projection, v, sizeof(S().projection));
        // The entry holds the type as an integer, the six elements and a closing zero, eight
        // values in all. A reader of the record has to step over that zero.
        Rec r(kGXSetProjection);
        r.U((uint32_t)v[0]);
        for (int i = 1; i < 7; ++i)
        {
            r.F(v[i]);
        }
        r.F(0.0f);
    }

    // Returns the packed form with the type in front, so a saved array can go straight back to
    // GXSetProjectionv. The caller must provide room for all seven floats.
    void GXGetProjectionv(float v[7])
    {
        std::memcpy(v, S().projection, sizeof(S().projection));
    }

    void GXLoadPosMtxImm(const Mtx m, uint32_t id)
    {
        const uint32_t slot = PosSlot("GXLoadPosMtxImm", id);
        CheckMtx("GXLoadPosMtxImm", &m[0][0], 12);
        // The state is indexed by the slot, while the record keeps the id as it was passed: id 6
        // is stored at index 2 but recorded as 6.
        std::memcpy(S().posMtx[slot], m, sizeof(Mtx));
        Rec(kGXLoadPosMtxImm).U(id).Words<12>(m);
    }

    void GXLoadNrmMtxImm(const Mtx m, uint32_t id)
    {
        const uint32_t slot = PosSlot("GXLoadNrmMtxImm", id);
        CheckMtx("GXLoadNrmMtxImm", &m[0][0], 12);
        std::memcpy(S().nrmMtx[slot], m, sizeof(Mtx));
        // Only the left 3x3 part is recorded, nine values, because a normal is a direction and
        // takes no translation. The state keeps the fourth column too, and that column must still
        // be finite.
        Rec(kGXLoadNrmMtxImm).U(id).Words<3>(m[0]).Words<3>(m[1]).Words<3>(m[2]);
    }

    void GXLoadTexMtxImm(const Mtx m, uint32_t id, GXTexMtxType type)
    {
        const uint32_t slot = TexSlot("GXLoadTexMtxImm", id);
        CheckMax("GXLoadTexMtxImm", "matrix type", type, GX_MTX2x4);
        const int rows = type == GX_MTX2x4 ? 2 : 3;
        // A caller with a 2x4 matrix may own only eight floats, so neither this check nor the
        // copies below may touch a third row.
        CheckMtx("GXLoadTexMtxImm", &m[0][0], (uint32_t)rows * 4);
        // A 2x4 matrix's third row is recorded as zeros.
        float (&kept)[3][4] = S().texMtx[slot];
        // 32 bytes are the two rows of four floats that both matrix types have.
        std::memcpy(kept, m, 32);
        if (rows == 3)
        {
            std::memcpy(kept[2], m[2], 16);
        }
        else
        {
            // Clears what an earlier 3x4 load may have left in this slot. The record is taken from
            // the kept copy, so it has twelve defined values for either type.
            std::memset(kept[2], 0, 16);
        }
        Rec(kGXLoadTexMtxImm).U(id).U(type).Words<12>(kept);
    }

    void GXSetCurrentMtx(uint32_t id)
    {
        // Called for its check alone. The state keeps the id, not the slot index, so whoever looks
        // up the matrix must divide by three.
        PosSlot("GXSetCurrentMtx", id);
        S().currentMtx = id;
        Rec(kGXSetCurrentMtx).U(id);
    }

    void GXSetClipMode(GXClipMode mode)
    {
        CheckMax("GXSetClipMode", "clip mode", mode, GX_CLIP_DISABLE);
        S().clipMode = mode;
        Rec(kGXSetClipMode).U(mode);
    }

    void GXSetCullMode(GXCullMode mode)
    {
        CheckMax("GXSetCullMode", "cull mode", mode, GX_CULL_ALL);
        S().cullMode = mode;
        Rec(kGXSetCullMode).U(mode);
    }

    void GXSetNumChans(uint8_t count)
    {
        CheckMax("GXSetNumChans", "channel count", count, 2);
        S().numChans = count;
        Rec(kGXSetNumChans).U(count);
    }

    void GXSetChanCtrl(GXChannelID chan, GXBool enable, GXColorSrc ambSrc, GXColorSrc matSrc, uint32_t lightMask,
                       GXDiffuseFn diffFn, GXAttnFn attnFn)
    {
        const char* call = "GXSetChanCtrl";
        const uint32_t c = ChanIndex(call, chan);
        CheckMax(call, "enable", enable, 1);
        CheckMax(call, "ambient source", ambSrc, GX_SRC_VTX);
        CheckMax(call, "material source", matSrc, GX_SRC_VTX);
        CheckMax(call, "light mask", lightMask, 0xFF);
        CheckMax(call, "diffuse function", diffFn, GX_DF_CLAMP);
        CheckMax(call, "attenuation function", attnFn, GX_AF_NONE);
        // Filled in completely before it is stored, because a paired channel needs the same
        // settings in two places.
        ChanCtrl ctrl;
        ctrl.enable = enable != 0;
        ctrl.ambSrc = (uint8_t)ambSrc;
        ctrl.matSrc = (uint8_t)matSrc;
        ctrl.lightMask = lightMask;
        ctrl.diffFn = (uint8_t)diffFn;
        ctrl.attnFn = (uint8_t)attnFn;
        // The paired channels set colour and alpha at once.
        if (c == GX_COLOR0A0 || c == GX_COLOR1A1)
        {
            S().chan[c - GX_COLOR0A0] = ctrl;
            S().chan[c - GX_COLOR0A0 + 2] = ctrl;
        }
        else
        {
            S().chan[c] = ctrl;
        }
        Rec(kGXSetChanCtrl).U(chan).U(enable).U(ambSrc).U(matSrc).U(lightMask).U(diffFn).U(attnFn);
    }

    void GXSetChanAmbColor(GXChannelID chan, GXColor color)
    {
        const uint32_t c = ChanIndex("GXSetChanAmbColor", chan);
        // Colour, alpha and paired ids alternate between the two channels, so the low bit gives
        // the channel number: 0, 2 and 4 lead to entry 0, and 1, 3 and 5 to entry 1.
        S().ambColor[c & 1] = color;
        Rec(kGXSetChanAmbColor).U(chan).C(color);
    }

    void GXSetChanMatColor(GXChannelID chan, GXColor color)
    {
        const uint32_t c = ChanIndex("GXSetChanMatColor", chan);
        // Folded in the same way as the ambient colour. The record keeps the channel as passed.
        S().matColor[c & 1] = color;
        Rec(kGXSetChanMatColor).U(chan).C(color);
    }

    void GXSetNumTexGens(uint8_t count)
    {
        CheckMax("GXSetNumTexGens", "texture generator count", count, GX_MAX_TEXCOORD);
        S().numTexGens = count;
        Rec(kGXSetNumTexGens).U(count);
    }

    void GXSetTexCoordGen(GXTexCoordID dst, GXTexGenType func, GXTexGenSrc src, uint32_t mtx)
    {
        const char* call = "GXSetTexCoordGen";
        CheckMax(call, "texture coordinate", dst, GX_TEXCOORD7);
        CheckMax(call, "generator function", func, GX_TG_SRTG);
        CheckMax(call, "generator source", src, GX_TG_COLOR1);
        // Position matrices are allowed as well as texture matrices, so the range covers both
        // groups. 30 passes and 31 does not; the identity lies outside the range and needs its own
        // test.
        if (mtx != GX_IDENTITY && !(mtx >= GX_PNMTX0 && mtx <= GX_TEXMTX9 && mtx % 3 == 0))
        {
            Refuse(call, "matrix %u is not a matrix slot", mtx);
        }
        S().texGen[dst].func = (uint8_t)func;
        S().texGen[dst].src = (uint8_t)src;
        S().texGen[dst].mtx = mtx;
        Rec(kGXSetTexCoordGen).U(dst).U(func).U(src).U(mtx);
    }

    void GXSetNumTevStages(uint8_t count)
    {
        // Unlike the channel and generator counts, this one may not be zero, so it needs a lower
        // limit as well.
        if (count < 1 || count > GX_MAX_TEVSTAGE)
        {
            Refuse("GXSetNumTevStages", "%u stages (1 to 16)", count);
        }
        S().numTevStages = count;
        Rec(kGXSetNumTevStages).U(count);
    }

    void GXSetTevOrder(GXTevStageID stage, GXTexCoordID coord, GXTexMapID map, GXChannelID color)
    {
        const char* call = "GXSetTevOrder";
        CheckStage(call, stage);
        // The null values lie outside the ranges of real coordinates, maps and channels. Each has
        // to be let through before its range check, which would refuse it.
        if (coord != GX_TEXCOORD_NULL)
        {
            CheckMax(call, "texture coordinate", coord, GX_TEXCOORD7);
        }
        if (map != GX_TEXMAP_NULL)
        {
            // GX_TEX_DISABLE is a flag on top of the map number. It is masked off so that only the
            // number is checked, and the record still shows the flag.
            CheckMax(call, "texture map", map & ~GX_TEX_DISABLE, GX_TEXMAP7);
        }
        if (color != GX_COLOR_NULL)
        {
            CheckMax(call, "channel", color, GX_ALPHA_BUMPN);
        }
        TevStage& t = S().tev[stage];
        t.coord = (uint8_t)coord;
        t.map = (uint8_t)map;
        t.channel = (uint8_t)color;
        Rec(kGXSetTevOrder).U(stage).U(coord).U(map).U(color);
    }

    // Expands a mode into four other setters, so the record gets their entries and none for this
    // call. The inputs follow the TEV equation d + (1 - c) * a + c * b. GX_MODULATE sets a and d
    // to zero, which leaves b * c: a texture value of 0.5 and an incoming value of 0.8 give 0.4.
    void GXSetTevOp(GXTevStageID stage, GXTevMode mode)
    {
        CheckStage("GXSetTevOp", stage);
        CheckMax("GXSetTevOp", "mode", mode, GX_PASSCLR);
        // The library's shorthand: colour and alpha inputs of the five standard modes.
        const GXTevColorArg prevC = stage == GX_TEVSTAGE0 ? GX_CC_RASC : GX_CC_CPREV;
        const GXTevAlphaArg prevA = stage == GX_TEVSTAGE0 ? GX_CA_RASA : GX_CA_APREV;
        switch (mode)
        {
            case GX_MODULATE:
                GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_TEXC, prevC, GX_CC_ZERO);
                GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_TEXA, prevA, GX_CA_ZERO);
                break;
            // Texture alpha mixes the texture over the incoming colour: at 0.25 the result is 0.75
            // of the incoming colour and 0.25 of the texture. The incoming alpha passes through d
            // unchanged.
            case GX_DECAL:
                GXSetTevColorIn(stage, prevC, GX_CC_TEXC, GX_CC_TEXA, GX_CC_ZERO);
                GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, prevA);
                break;
            // The texture colour works as the weight between the incoming colour and one, so a
            // black texel changes nothing and a white one gives white.
            case GX_BLEND:
                GXSetTevColorIn(stage, prevC, GX_CC_ONE, GX_CC_TEXC, GX_CC_ZERO);
                GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_TEXA, prevA, GX_CA_ZERO);
                break;
            case GX_REPLACE:
                GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
                GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
                break;
            case GX_PASSCLR:
                GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, prevC);
                GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, prevA);
                break;
        }
        // Writes the clamped, unscaled sum to GX_TEVPREV, which is where the next stage's
        // GX_CC_CPREV and GX_CA_APREV inputs read it.
        GXSetTevColorOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
        GXSetTevAlphaOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
    }

    void GXSetTevColorIn(GXTevStageID stage, GXTevColorArg a, GXTevColorArg b, GXTevColorArg c, GXTevColorArg d)
    {
        const char* call = "GXSetTevColorIn";
        CheckStage(call, stage);
        // The array lets one loop check and store the inputs. Index 0 to 3 stands for a to d, and
        // readers of colorIn depend on that order.
        const uint32_t in[4] = {a, b, c, d};
        for (uint32_t i = 0; i < 4; ++i)
        {
            CheckMax(call, "input", in[i], GX_CC_ZERO);
            S().tev[stage].colorIn[i] = (uint8_t)in[i];
        }
        Rec(kGXSetTevColorIn).U(stage).U(a).U(b).U(c).U(d);
    }

    void GXSetTevAlphaIn(GXTevStageID stage, GXTevAlphaArg a, GXTevAlphaArg b, GXTevAlphaArg c, GXTevAlphaArg d)
    {
        const char* call = "GXSetTevAlphaIn";
        CheckStage(call, stage);
        // Alpha inputs have their own numbering with a different last value, so they cannot share
        // the colour limit.
        const uint32_t in[4] = {a, b, c, d};
        for (uint32_t i = 0; i < 4; ++i)
        {
            CheckMax(call, "input", in[i], GX_CA_ZERO);
            S().tev[stage].alphaIn[i] = (uint8_t)in[i];
        }
        Rec(kGXSetTevAlphaIn).U(stage).U(a).U(b).U(c).U(d);
    }
}

namespace
{
// Shared body of the colour and alpha operation setters, which differ only in the call id and the
// destination. dst must have room for five bytes, stored in the order operation, bias, scale,
// clamp and output register.
void TevOp(const char* call, Call id, uint8_t* dst, GXTevStageID stage, GXTevOp op, GXTevBias bias,
           GXTevScale scale, GXBool clamp, GXTevRegID out)
{
    CheckStage(call, stage);
    CheckMax(call, "operation", op, GX_TEV_COMP_A8_EQ);
    CheckMax(call, "bias", bias, GX_TB_SUBHALF);
    CheckMax(call, "scale", scale, GX_CS_DIVIDE_2);
    CheckMax(call, "clamp", clamp, 1);
    CheckMax(call, "output register", out, GX_TEVREG2);
    const uint8_t v[5] = {(uint8_t)op, (uint8_t)bias, (uint8_t)scale, clamp, (uint8_t)out};
    std::memcpy(dst, v, 5);
    Rec(id).U(stage).U(op).U(bias).U(scale).U(clamp).U(out);
}
}  // namespace

extern "C"
{
    void GXSetTevColorOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, GXBool clamp,
                         GXTevRegID out)
    {
        // The destination address is formed before TevOp checks the stage, so the mask keeps the
        // index inside the array until then. Stages 0 to 15 are unchanged by it, and 16 would
        // point at entry 0 but is refused before the copy.
        TevOp("GXSetTevColorOp", kGXSetTevColorOp, S().tev[stage & 15].colorOp, stage, op, bias, scale, clamp, out);
    }

    void GXSetTevAlphaOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, GXBool clamp,
                         GXTevRegID out)
    {
        TevOp("GXSetTevAlphaOp", kGXSetTevAlphaOp, S().tev[stage & 15].alphaOp, stage, op, bias, scale, clamp, out);
    }

    void GXSetTevColor(GXTevRegID reg, GXColor color)
    {
        // GX_TEVPREV is the lowest register number, so the previous-result register can be preset
        // as well as the three others.
        CheckMax("GXSetTevColor", "register", reg, GX_TEVREG2);
        S().tevColor[reg] = color;
        Rec(kGXSetTevColor).U(reg).C(color);
    }

    void GXSetTevKColor(GXTevKColorID id, GXColor color)
    {
        CheckMax("GXSetTevKColor", "constant colour", id, GX_KCOLOR3);
        S().kColor[id] = color;
        Rec(kGXSetTevKColor).U(id).C(color);
    }

    void GXSetTevKColorSel(GXTevStageID stage, GXTevKColorSel sel)
    {
        CheckStage("GXSetTevKColorSel", stage);
        CheckMax("GXSetTevKColorSel", "selection", sel, GX_TEV_KCSEL_K3_A);
        S().tev[stage].kColorSel = (uint8_t)sel;
        Rec(kGXSetTevKColorSel).U(stage).U(sel);
    }

    void GXSetNumIndStages(uint8_t count)
    {
        // A count, so the maximum itself is allowed, and zero turns indirect stages off.
        CheckMax("GXSetNumIndStages", "indirect stage count", count, GX_MAX_INDTEXSTAGE);
        S().numIndStages = count;
        Rec(kGXSetNumIndStages).U(count);
    }

    void GXSetIndTexOrder(GXIndTexStageID stage, GXTexCoordID coord, GXTexMapID map)
    {
        CheckMax("GXSetIndTexOrder", "indirect stage", stage, GX_INDTEXSTAGE3);
        // No null value is let through here, unlike in GXSetTevOrder, because an indirect stage
        // has to read its offsets from a real texture.
        CheckMax("GXSetIndTexOrder", "texture coordinate", coord, GX_MAX_TEXCOORD - 1);
        CheckMax("GXSetIndTexOrder", "texture map", map, GX_MAX_TEXMAP - 1);
        S().ind[stage].coord = (uint8_t)coord;
        S().ind[stage].map = (uint8_t)map;
        Rec(kGXSetIndTexOrder).U(stage).U(coord).U(map);
    }

    void GXSetIndTexCoordScale(GXIndTexStageID stage, GXIndTexScale scaleS, GXIndTexScale scaleT)
    {
        CheckMax("GXSetIndTexCoordScale", "indirect stage", stage, GX_INDTEXSTAGE3);
        CheckMax("GXSetIndTexCoordScale", "s scale", scaleS, GX_ITS_256);
        CheckMax("GXSetIndTexCoordScale", "t scale", scaleT, GX_ITS_256);
        // Goes into the same entry that GXSetIndTexOrder fills. The two calls write different
        // fields, so they may come in either order.
        S().ind[stage].scaleS = (uint8_t)scaleS;
        S().ind[stage].scaleT = (uint8_t)scaleT;
        Rec(kGXSetIndTexCoordScale).U(stage).U(scaleS).U(scaleT);
    }

    void GXSetIndTexMtx(GXIndTexMtxID id, const float offset[2][3], int8_t scaleExp)
    {
        // GX_ITM_OFF lies below GX_ITM_0 and is refused, since it has no matrix to load. It also
        // makes the index id - GX_ITM_0 start at zero.
        if (id < GX_ITM_0 || id > GX_ITM_2)
        {
            Refuse("GXSetIndTexMtx", "matrix %u is not one of the three indirect matrices", (uint32_t)id);
        }
        for (int r = 0; r < 2; ++r)
        {
            for (int c = 0; c < 3; ++c)
            {
                // Written as a negated range so that a NaN, for which both comparisons are false,
                // is refused too. -1 is accepted and 1 is not, as in a signed fixed-point
                // fraction.
                if (!(offset[r][c] >= -1.0f && offset[r][c] < 1.0f))
                {
                    Refuse("GXSetIndTexMtx", "element %d, %d is not within -1 to 1", r, c);
                }
            }
        }
        // The hardware stores the exponent plus 17 in six bits: -17 becomes 0 and 46 becomes 63.
        if (scaleExp < -17 || scaleExp > 46)
        {
            Refuse("GXSetIndTexMtx", "exponent %d is not within -17 to 46", (int)scaleExp);
        }
        IndMtx& m = S().indMtx[id - GX_ITM_0];
        std::memcpy(m.m, offset, sizeof(m.m));
        m.exp = scaleExp;
        Rec(kGXSetIndTexMtx)
            .U(id)
            .F(offset[0][0])
            .F(offset[0][1])
            .F(offset[0][2])
            .F(offset[1][0])
            .F(offset[1][1])
            .F(offset[1][2])
            .I(scaleExp);
    }

    void GXSetTevIndirect(GXTevStageID tevStage, GXIndTexStageID indStage, GXIndTexFormat format,
                          GXIndTexBiasSel biasSel, GXIndTexMtxID matrixSel, GXIndTexWrap wrapS,
                          GXIndTexWrap wrapT, GXBool addPrev, GXBool utcLod, GXIndTexAlphaSel alphaSel)
    {
        CheckStage("GXSetTevIndirect", tevStage);
        CheckMax("GXSetTevIndirect", "indirect stage", indStage, GX_INDTEXSTAGE3);
        // The 8-bit offsets without wrapping, adding or alpha are what this stand-in draws.
        CheckMax("GXSetTevIndirect", "offset format (only 8-bit)", format, GX_ITF_8);
        // Where the limit is the lowest value of its enumeration, as with the format, the wraps
        // and the alpha selection, the check admits that single value.
        CheckMax("GXSetTevIndirect", "bias selection", biasSel, GX_ITB_ST);
        CheckMax("GXSetTevIndirect", "matrix", matrixSel, GX_ITM_2);
        CheckMax("GXSetTevIndirect", "s wrap (only off)", wrapS, GX_ITW_OFF);
        CheckMax("GXSetTevIndirect", "t wrap (only off)", wrapT, GX_ITW_OFF);
        CheckMax("GXSetTevIndirect", "adding the previous offset (only off)", addPrev, 0);
        CheckMax("GXSetTevIndirect", "level of detail switch", utcLod, 1);
        CheckMax("GXSetTevIndirect", "alpha selection (only off)", alphaSel, GX_ITBA_OFF);
        // Only the stage, bias and matrix reach the state. The level of detail switch may be 0 or
        // 1 but is kept in the record alone, and the remaining arguments can have just one value.
        TevStage& t = S().tev[tevStage];
        t.indStage = (uint8_t)indStage;
        t.indBias = (uint8_t)biasSel;
        t.indMtx = (uint8_t)matrixSel;
        Rec(kGXSetTevIndirect)
            .U(tevStage)
            .U(indStage)
            .U(format)
            .U(biasSel)
            .U(matrixSel)
            .U(wrapS)
            .U(wrapT)
            .U(addPrev)
            .U(utcLod)
            .U(alphaSel);
    }

    // Switches the indirect offset off by choosing GX_ITM_OFF. It appears in the record as a
    // GXSetTevIndirect entry, not under a name of its own.
    void GXSetTevDirect(GXTevStageID tevStage)
    {
        GXSetTevIndirect(tevStage, GX_INDTEXSTAGE0, GX_ITF_8, GX_ITB_NONE, GX_ITM_OFF, GX_ITW_OFF, GX_ITW_OFF,
                         GX_FALSE, GX_FALSE, GX_ITBA_OFF);
    }

    void GXSetTevKAlphaSel(GXTevStageID stage, GXTevKAlphaSel sel)
    {
        CheckStage("GXSetTevKAlphaSel", stage);
        CheckMax("GXSetTevKAlphaSel", "selection", sel, GX_TEV_KASEL_K3_A);
        S().tev[stage].kAlphaSel = (uint8_t)sel;
        Rec(kGXSetTevKAlphaSel).U(stage).U(sel);
    }

    void GXSetTevSwapMode(GXTevStageID stage, GXTevSwapSel rasSel, GXTevSwapSel texSel)
    {
        CheckStage("GXSetTevSwapMode", stage);
        CheckMax("GXSetTevSwapMode", "swap table", rasSel, GX_TEV_SWAP3);
        CheckMax("GXSetTevSwapMode", "swap table", texSel, GX_TEV_SWAP3);
        // These are numbers of swap tables, not channel orders. The orders come from
        // GXSetTevSwapModeTable, so changing a table affects each stage that selects it.
        S().tev[stage].rasSwap = (uint8_t)rasSel;
        S().tev[stage].texSwap = (uint8_t)texSel;
        Rec(kGXSetTevSwapMode).U(stage).U(rasSel).U(texSel);
    }

    void GXSetTevSwapModeTable(GXTevSwapSel table, GXTevColorChan red, GXTevColorChan green, GXTevColorChan blue,
                               GXTevColorChan alpha)
    {
        const char* call = "GXSetTevSwapModeTable";
        CheckMax(call, "swap table", table, GX_TEV_SWAP3);
        const uint32_t c[4] = {red, green, blue, alpha};
        for (uint32_t i = 0; i < 4; ++i)
        {
            CheckMax(call, "channel", c[i], GX_CH_ALPHA);
            // Entry i names the source channel for output i. Red, green, blue, alpha keeps the
            // order, while alpha in all four places spreads it over the whole colour.
            S().swapTable[table][i] = (uint8_t)c[i];
        }
        Rec(kGXSetTevSwapModeTable).U(table).U(red).U(green).U(blue).U(alpha);
    }

    void GXSetBlendMode(GXBlendMode type, GXBlendFactor src, GXBlendFactor dst, GXLogicOp op)
    {
        const char* call = "GXSetBlendMode";
        CheckMax(call, "blend mode", type, GX_BM_SUBTRACT);
        CheckMax(call, "source factor", src, GX_BL_INVDSTALPHA);
        CheckMax(call, "destination factor", dst, GX_BL_INVDSTALPHA);
        // The factors and the logic operation are checked whatever the blend mode, so a caller
        // must pass valid values even for those the mode does not use.
        CheckMax(call, "logic operation", op, GX_LO_SET);
        const uint8_t v[4] = {(uint8_t)type, (uint8_t)src, (uint8_t)dst, (uint8_t)op};
        std::memcpy(S().blend, v, 4);
        Rec(kGXSetBlendMode).U(type).U(src).U(dst).U(op);
    }

    void GXSetZMode(GXBool compareEnable, GXCompare func, GXBool updateEnable)
    {
        CheckMax("GXSetZMode", "compare switch", compareEnable, 1);
        CheckCompare("GXSetZMode", func);
        CheckMax("GXSetZMode", "update switch", updateEnable, 1);
        // The three bytes are the compare switch, the function and the update switch, in that
        // order.
        S().zMode[0] = compareEnable;
        S().zMode[1] = (uint8_t)func;
        S().zMode[2] = updateEnable;
        Rec(kGXSetZMode).U(compareEnable).U(func).U(updateEnable);
    }

    // On the hardware, testing depth before texturing means that a pixel later dropped by the
    // alpha compare has already updated the depth buffer.
    void GXSetZCompLoc(GXBool beforeTexture)
    {
        CheckMax("GXSetZCompLoc", "switch", beforeTexture, 1);
        S().zCompBeforeTexture = beforeTexture != 0;
        Rec(kGXSetZCompLoc).U(beforeTexture);
    }

    void GXSetAlphaCompare(GXCompare comp0, uint8_t ref0, GXAlphaOp op, GXCompare comp1, uint8_t ref1)
    {
        CheckCompare("GXSetAlphaCompare", comp0);
        CheckCompare("GXSetAlphaCompare", comp1);
        CheckMax("GXSetAlphaCompare", "operation", op, GX_AOP_XNOR);
        // Keeps each reference next to its comparison, with the joining operation in the middle.
        // The references are bytes and every value is valid, so they need no check.
        const uint8_t v[5] = {(uint8_t)comp0, ref0, (uint8_t)op, (uint8_t)comp1, ref1};
        std::memcpy(S().alphaCompare, v, 5);
        Rec(kGXSetAlphaCompare).U(comp0).U(ref0).U(op).U(comp1).U(ref1);
    }

    void GXSetFog(GXFogType type, float startZ, float endZ, float nearZ, float farZ, GXColor color)
    {
        const char* call = "GXSetFog";
        // The fog numbering has gaps, so an upper limit alone would let 1, 3, 8, 9 and 11 through.
        if (type > GX_FOG_ORTHO_REVEXP2 || type == 1 || type == 3 || type == 8 || type == 9 || type == 11)
        {
            Refuse(call, "fog type %u is not one of the hardware's", (uint32_t)type);
        }
        const float v[4] = {startZ, endZ, nearZ, farZ};
        for (float f : v)
        {
            CheckFinite(call, "a distance", f);
        }
        // Fog factors divide by these differences, so equal ends would mean a division by zero.
        // GX_FOG_NONE is exempt, which lets a caller turn fog off with four zeros, though the
        // values must still be finite.
        if (type != GX_FOG_NONE && (farZ == nearZ || endZ == startZ))
        {
            Refuse(call, "an empty fog range (start %g, end %g, near %g, far %g)", (double)startZ, (double)endZ,
                   (double)nearZ, (double)farZ);
        }
        S().fogType = type;
        std::memcpy(S().fog, v, sizeof(v));
        S().fogColor = color;
        Rec(kGXSetFog).U(type).F(startZ).F(endZ).F(nearZ).F(farZ).C(color);
    }

    void GXSetColorUpdate(GXBool update)
    {
        CheckMax("GXSetColorUpdate", "switch", update, 1);
        S().colorUpdate = update != 0;
        Rec(kGXSetColorUpdate).U(update);
    }

    void GXSetAlphaUpdate(GXBool update)
    {
        CheckMax("GXSetAlphaUpdate", "switch", update, 1);
        S().alphaUpdate = update != 0;
        Rec(kGXSetAlphaUpdate).U(update);
    }

    void GXSetDstAlpha(GXBool enable, uint8_t alpha)
    {
        CheckMax("GXSetDstAlpha", "switch", enable, 1);
        S().dstAlphaEnable = enable != 0;
        // Stored even when the switch is off, so the last value passed is the one kept.
        S().dstAlpha = alpha;
        Rec(kGXSetDstAlpha).U(enable).U(alpha);
    }

    void GXSetPixelFmt(GXPixelFmt pixelFmt, GXZFmt16 zFmt)
    {
        CheckMax("GXSetPixelFmt", "pixel format", pixelFmt, GX_PF_YUV420);
        CheckMax("GXSetPixelFmt", "depth compression", zFmt, GX_ZC_FAR);
        // Depth compression applies only to 16-bit depth values. Any other pixel format has to
        // come with GX_ZC_LINEAR, so both settings must be changed in one call.
        if (zFmt != GX_ZC_LINEAR && pixelFmt != GX_PF_RGB565_Z16)
        {
            Refuse("GXSetPixelFmt", "depth compression %u needs the 16-bit depth format", (uint32_t)zFmt);
        }
        S().pixelFmt = pixelFmt;
        S().zFmt = zFmt;
        Rec(kGXSetPixelFmt).U(pixelFmt).U(zFmt);
    }

    void GXSetDither(GXBool dither)
    {
        CheckMax("GXSetDither", "switch", dither, 1);
        S().dither = dither != 0;
        Rec(kGXSetDither).U(dither);
    }
}
