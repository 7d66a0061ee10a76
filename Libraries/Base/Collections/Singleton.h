// Holders of single instances.
#pragma once

#include <cstddef>

namespace kyv
{
// A global pointer to the one instance of T. The instance is either handed in (Set, or assignment)
// and then not owned, or created on first use by GetInstance and then owned until Release. An
// instance's destructor may clear the holder that points at it.
template <class T>
class SingletonPtr
{
public:
    constexpr SingletonPtr() : mpInstance(nullptr), mbOwned(false) {}
    ~SingletonPtr() { Release(); }
    SingletonPtr(const SingletonPtr&) = delete;
    SingletonPtr& operator=(const SingletonPtr&) = delete;

    // Points the holder at instance (null clears it); an instance it created is destroyed first.
    void Set(T* instance)
    {
        if (instance == mpInstance)
            return;
        Release();
        mpInstance = instance;
    }
    SingletonPtr& operator=(T* instance)
    {
        Set(instance);
        return *this;
    }

    // The instance, created with new T when there is none yet.
    T* GetInstance()
    {
        if (mpInstance == nullptr)
        {
            mpInstance = new T;
            mbOwned = true;
        }
        return mpInstance;
    }

    // Destroys an instance that GetInstance created; forgets one that was handed in. The holder is
    // cleared before the instance is destroyed, so the instance's destructor finds it empty.
    void Release()
    {
        T* instance = mpInstance;
        const bool owned = mbOwned;
        mpInstance = nullptr;
        mbOwned = false;
        if (owned)
            delete instance;
    }

    T* Get() const { return mpInstance; }
    operator T*() const { return mpInstance; }
    T* operator->() const { return mpInstance; }
    T& operator*() const { return *mpInstance; }

private:
    T* mpInstance;
    bool mbOwned;
};
}  // namespace kyv

// Base of a class with one lazily created instance: `class X : public DPStaticSingleton<X>`. The
// first object of T built fills ms_pInstance; its destruction clears it.
template <class T>
class DPStaticSingleton
{
public:
    static T* ms_pInstance;

    // The instance, created (with new T) on first use.
    static T* GetInstance()
    {
        if (ms_pInstance == nullptr)
        {
            T* instance = new T;
            if (ms_pInstance == nullptr)
                ms_pInstance = instance;
        }
        return ms_pInstance;
    }
    static bool HasInstance() { return ms_pInstance != nullptr; }
    // Destroys the instance when there is one.
    static void DestroyInstance() { delete ms_pInstance; }

protected:
    DPStaticSingleton()
    {
        if (ms_pInstance == nullptr)
            ms_pInstance = static_cast<T*>(this);
    }
    ~DPStaticSingleton()
    {
        if (ms_pInstance == static_cast<T*>(this))
            ms_pInstance = nullptr;
    }
    DPStaticSingleton(const DPStaticSingleton&) = delete;
    DPStaticSingleton& operator=(const DPStaticSingleton&) = delete;
};

template <class T>
T* DPStaticSingleton<T>::ms_pInstance = nullptr;
