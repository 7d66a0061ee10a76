// Graphics hardware manager, platform-independent level.
#pragma once

class HGGraphicsMgr_BC
{
public:
    virtual ~HGGraphicsMgr_BC() {}
    // Video and graphics start-up.
    virtual void Start() {}
    // Ends the frame: hands it to the video output.
    virtual void Flip() {}
    // Waits until the graphics processor has finished every queued frame.
    virtual void Flush() {}
};
