// Motion trails; the global goMotionTrailMgr.
#pragma once

struct EFDeltaTime;

class EFMotionTrailMgr
{
public:
    void Update(const EFDeltaTime& times) { (void)times; }
    void Terminate() {}
    void Render() {}
};

extern EFMotionTrailMgr goMotionTrailMgr;
