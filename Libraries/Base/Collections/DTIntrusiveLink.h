// DTIntrusiveLink: the link an object embeds to sit in one intrusive doubly linked list. A link is
// {next link, the address of the field that points at this link (the previous link's next or the list
// head), owner object}; a list is just a head pointer. Linking and unlinking allocate nothing and need
// no walk. A link is in at most one list at a time.
#pragma once

#include <cstddef>

template <class T>
struct DTIntrusiveLink
{
    DTIntrusiveLink* mpNext;
    DTIntrusiveLink** mppPrevNext;  // null while the link is in no list
    T* mpOwner;

    bool IsLinked() const { return mppPrevNext != nullptr; }

    // Puts the link at the front of the list whose head is `head`; it must be in no list.
    void PushFront(DTIntrusiveLink*& head)
    {
        mpNext = head;
        if (head != nullptr)
        {
            head->mppPrevNext = &mpNext;
        }
        head = this;
        mppPrevNext = &head;
    }
    // Leaves the list it is in (nothing when it is in none); its next and previous fields are cleared, so
    // a second unlink cannot touch a list it has left.
    void Unlink()
    {
        if (mppPrevNext == nullptr)
        {
            return;
        }
        *mppPrevNext = mpNext;
        if (mpNext != nullptr)
        {
            mpNext->mppPrevNext = mppPrevNext;
        }
        mpNext = nullptr;
        mppPrevNext = nullptr;
    }
};
static_assert(sizeof(DTIntrusiveLink<int>) == 12, "a link is three words: next, previous field, owner");
