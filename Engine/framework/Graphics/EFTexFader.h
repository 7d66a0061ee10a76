// The texture fader of the graphics manager: fades of model textures come with their own issue; the
// graphics manager owns it and terminates it already.
#pragma once

struct EFDeltaTime;
class EF3dObj;

class EFTexFader
{
public:
    void Update(const EFDeltaTime&) {}
    void Terminate() {}
    // Forgets every fade of the instance (its destruction).
    void DestroyEntry(EF3dObj*) {}
};
