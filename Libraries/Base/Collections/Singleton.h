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
    constexpr SingletonPtr() : mpInstance(nullptr), mpOwned(nullptr) {}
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
            mpOwned = new T;
            mpInstance = mpOwned;
        }
        return mpInstance;
    }

    // Destroys an instance that GetInstance created; forgets one that was handed in. The holder is
    // cleared before the instance is destroyed, so the instance's destructor finds it empty.
    void Release()
    {
        T* owned = mpOwned;
        mpInstance = nullptr;
        mpOwned = nullptr;
        delete owned;
    }

    T* Get() const { return mpInstance; }
    operator T*() const { return mpInstance; }
    T* operator->() const { return mpInstance; }
    T& operator*() const { return *mpInstance; }

private:
    T* mpInstance;
    T* mpOwned;  // the instance when GetInstance created it, else null
};
}  // namespace kyv

// Base of a class with one lazily created instance: `class X : public DPStaticSingleton<X>`. The first
// object of X built fills the holder, its destruction clears it. A class that keeps its constructor or
// destructor private befriends DPStaticSingleton<X>. Main thread only.
template <class T>
class DPStaticSingleton
{
public:
    // The instance, created (with new T) on first use.
    static T* GetInstance()
    {
        if (ms_pInstance == nullptr)
            new T;  // its base part fills the holder
        return Instance();
    }
    // The instance, or null when there is none; never creates one.
    static T* GetExistingInstance() { return ms_pInstance != nullptr ? Instance() : nullptr; }
    static bool HasInstance() { return ms_pInstance != nullptr; }
    // Destroys the instance when there is one.
    static void DestroyInstance() { delete GetExistingInstance(); }

protected:
    DPStaticSingleton()
    {
        if (ms_pInstance == nullptr)
            ms_pInstance = this;
    }
    ~DPStaticSingleton()
    {
        if (ms_pInstance == this)
            ms_pInstance = nullptr;
    }
    DPStaticSingleton(const DPStaticSingleton&) = delete;
    DPStaticSingleton& operator=(const DPStaticSingleton&) = delete;

private:
    // The holder keeps the base part: while the base is being constructed the T around it does not
    // exist yet, so the conversion to T waits until the instance is asked for.
    static T* Instance() { return static_cast<T*>(ms_pInstance); }
    static DPStaticSingleton* ms_pInstance;
};

template <class T>
DPStaticSingleton<T>* DPStaticSingleton<T>::ms_pInstance = nullptr;
