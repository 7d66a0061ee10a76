// The network socket layer; a singleton.
#pragma once

namespace hk
{
class Network_BC
{
public:
    virtual ~Network_BC() {}
    virtual void Initialize() {}
    // Once per running frame.
    virtual void Update() {}
};

class Network : public Network_BC
{
public:
    static Network* GetInstance();
    static void DestroyInstance();

private:
    static Network* msInstance;
};
}  // namespace hk
