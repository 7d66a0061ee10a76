// The HUD manager (gpoHudMgr), made by the graphics manager: its window tree comes with the HUD issue; the
// frame updates and draws it already, and it draws nothing.
#pragma once

#include <cstdint>

class EFCamera;
class EFHudWindowBase;

class EFHudMgr
{
public:
    // Software aspect ratio and aspect scale factor; non-zero on success.
    uint32_t Init(float aspectRatio, float scaleFactor)
    {
        (void)aspectRatio, (void)scaleFactor;
        return 1;
    }
    void Terminate() {}
    // dt in seconds.
    void Update(float dt) { (void)dt; }
    // window null: the root; texture a texture-dictionary id to draw into (0: the screen).
    void Render(EFCamera* camera, EFHudWindowBase* window, unsigned long texture, bool clear, bool stencilWrite)
    {
        (void)camera, (void)window, (void)texture, (void)clear, (void)stencilWrite;
    }
    // Null when no window has that handle.
    EFHudWindowBase* FindWindow(unsigned long handle) const
    {
        (void)handle;
        return nullptr;
    }
};

extern EFHudMgr* gpoHudMgr;
