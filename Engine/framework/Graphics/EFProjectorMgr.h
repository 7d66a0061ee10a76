// The projector manager (the global goProjectorMgr): the frame's projected textures. Its projectors come
// with their own issue; the frame brackets their pass already.
#pragma once

class EFProjectorMgr
{
public:
    void Begin() {}
    void End() {}
    void Update() {}
    void Terminate() {}
};

extern EFProjectorMgr goProjectorMgr;
