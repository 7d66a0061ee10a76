#include "Libraries/Base/Collections/DPObserver.h"

void DPSubject::Attach(DPObserver* observer)
{
    // Linking an observer in twice would close the chain into a loop.
    if (observer == nullptr || mObservers.Contains(observer))
        return;
    mObservers.PushFront(observer);
}

void DPSubject::Notify()
{
    for (DPObserver* observer : mObservers)
        observer->Notify(this);
}
