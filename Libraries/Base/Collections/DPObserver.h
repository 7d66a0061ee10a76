// The observer pattern: a DPSubject tells every attached DPObserver when it notifies.
//
// Observers are linked through their own next link and are not owned by the subject. There is no
// detaching: an observer must outlive every subject it is attached to (or the subject's Notify calls).
#pragma once

#include <cstddef>

#include "Libraries/Base/Collections/DTSimpleLinkList.h"

class DPSubject;

class DPObserver
{
public:
    DPObserver() : mpNext(nullptr), mpLink(nullptr) {}

    // Called by the subject's Notify, on the caller's thread.
    virtual void Notify(DPSubject* subject) = 0;

    DPObserver* mpNext;  // next observer of the subject's list

protected:
    // Observers are never deleted through this base.
    ~DPObserver() {}
    DPObserver(const DPObserver&) : mpNext(nullptr), mpLink(nullptr) {}
    DPObserver& operator=(const DPObserver&) { return *this; }

private:
    [[maybe_unused]] void* mpLink;  // second link word, always null
};

class DPSubject
{
public:
    constexpr DPSubject() {}
    // Empties the list without telling the observers.
    ~DPSubject() { mObservers.Clear(); }
    DPSubject(const DPSubject&) = delete;
    DPSubject& operator=(const DPSubject&) = delete;

    // Puts a non-null observer at the head of the list, so the most recently attached one hears
    // first. An observer already attached here stays where it is.
    void Attach(DPObserver* observer);
    // Calls Notify(this) on every observer from the head.
    void Notify();

    const DTSimpleLinkList<DPObserver>& GetObservers() const { return mObservers; }

private:
    DTSimpleLinkList<DPObserver> mObservers;
};

static_assert(sizeof(DPObserver) == 12, "DPObserver is class word, next link, second link word");
static_assert(sizeof(DPSubject) == 8, "DPSubject is the observer list's head and tail");
