// Graphics manager, platform-independent level: aspect ratios, the shadow-map switch and the defaults of
// every operation a platform may implement.
#pragma once

#include <cstdint>

class HGLight;
class HGTexture;

class HGGraphicsMgr_BC
{
public:
    HGGraphicsMgr_BC();
    // Virtual, so that deleting a platform manager through a pointer to this class runs the
    // derived destructor.
    virtual ~HGGraphicsMgr_BC();

    // The sizes describe a 4:3 picture of 640 x 480; the widescreen width is 480 x 16 / 9 = 853.3,
    // rounded up to 854.
    virtual uint32_t GetDefaultScreenHeight() { return 480; }
    virtual uint32_t GetDefaultScreenWidth() { return 640; }
    virtual uint32_t GetDefaultWidescreenWidth() { return 854; }
    // Zero until a platform class overrides it, so a caller must not divide by it at this level.
    virtual uint32_t GetDefaultFrameBufferHeight() { return 0; }
    virtual uint32_t GetDefaultFrameBufferWidth() { return 0; }
    virtual void SetActiveLights(HGLight**, unsigned long) {}
    // Writes neither the array nor the count, so a caller that may reach this default must
    // initialise both first.
    virtual void GetActiveLights(HGLight**, unsigned long&) const {}
    virtual void InitFrame() {}
    virtual void InitRenderer() {}
    virtual void Terminate() {}
    virtual void Flush() {}
    virtual void Pause(uint32_t) {}
    virtual void SuppressScreenSaver(uint32_t) {}
    virtual void SimpleWaterInit(HGTexture*, float, float, uint32_t) {}
    virtual void SimpleWaterRender() {}
    virtual void SimpleWaterClear() {}
    virtual void YieldGPU() {}
    virtual void ResetStates() {}
    virtual uint32_t GetXFBHeight() const { return 0; }
    virtual void UpdateTexture(HGTexture&, const uint8_t*) {}
    virtual void SetNbVBlancParFrame(uint32_t) {}
    virtual void Set30HzLock(uint32_t) {}
    // Records the switch and changes no GPU state.
    virtual void EnableShadowmap(bool on) { mbShadowmap = on; }
    // The two ratios and the scale factor are stored independently: setting one does not recompute
    // the others.
    virtual void SetSoftwareAspectRatio(float ratio) { mfSoftwareAspectRatio = ratio; }
    virtual float GetSoftwareAspectRatio() const { return mfSoftwareAspectRatio; }
    virtual void SetHardwareAspectRatio(float ratio) { mfHardwareAspectRatio = ratio; }
    virtual float GetHardwareAspectRatio() const { return mfHardwareAspectRatio; }
    virtual void SetAspectScaleFactor(float factor) { mfAspectScaleFactor = factor; }
    virtual float GetAspectScaleFactor() const { return mfAspectScaleFactor; }

    float mfSoftwareAspectRatio;
    float mfHardwareAspectRatio;
    float mfAspectScaleFactor;
    bool mbShadowmap;
};
