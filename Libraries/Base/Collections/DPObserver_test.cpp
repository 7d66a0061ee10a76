/*
 * Checks the order in which observers hear a subject, and what repeated or late attaching does to
 * it. Each observer appends one letter to a string shared by the test, so the string after Notify
 * is the order of the calls. The observers are declared before the subject, so they outlive it.
 */
#include "Libraries/Base/Collections/DPObserver.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
struct Recorder : DPObserver
{
    Recorder(std::string* log, char name) : mpLog(log), mName(name) {}
    void Notify(DPSubject* subject) override
    {
        *mpLog += mName;
        mpLastSubject = subject;
    }
    std::string* mpLog;
    char mName;
    DPSubject* mpLastSubject = nullptr;
};

// Attaches another observer while it is being notified.
struct Attacher : DPObserver
{
    Attacher(DPObserver* other, std::string* log) : mpOther(other), mpLog(log) {}
    void Notify(DPSubject* subject) override
    {
        *mpLog += 'X';
        // Attach puts the other observer in front of this one, a place the running walk has
        // already passed, so it is not called this time. On later calls it is already in the list
        // and Attach ignores it.
        subject->Attach(mpOther);
    }
    DPObserver* mpOther;
    std::string* mpLog;
};
}  // namespace

TEST(DPSubject, NewestObserverHearsFirst)
{
    std::string log;
    Recorder a(&log, 'A'), b(&log, 'B'), c(&log, 'C');
    DPSubject subject;
    subject.Notify();  // nobody attached
    EXPECT_EQ(log, "");

    subject.Attach(&a);
    EXPECT_EQ(subject.GetObservers().GetHead(), &a);
    EXPECT_EQ(subject.GetObservers().GetTail(), &a);  // the first one is also the last
    subject.Attach(&b);
    subject.Attach(nullptr);  // ignored
    subject.Notify();
    EXPECT_EQ(log, "BA");
    EXPECT_EQ(a.mpLastSubject, &subject);
    EXPECT_EQ(b.mpLastSubject, &subject);

    subject.Attach(&c);
    log.clear();
    subject.Notify();
    EXPECT_EQ(log, "CBA");
    EXPECT_EQ(subject.GetObservers().GetTail(), &a);
}

TEST(DPSubject, AttachingTwiceDoesNotLoop)
{
    std::string log;
    Recorder a(&log, 'A'), b(&log, 'B');
    DPSubject subject;
    subject.Attach(&a);
    subject.Attach(&b);
    subject.Attach(&a);
    subject.Notify();
    // The repeated attach does not move a to the front either, or the log would be AB.
    EXPECT_EQ(log, "BA");
}

TEST(DPSubject, ObserverAttachedDuringNotifyHearsFromTheNextNotify)
{
    std::string log;
    Recorder late(&log, 'L');
    Attacher attacher(&late, &log);
    DPSubject subject;
    subject.Attach(&attacher);
    subject.Notify();
    EXPECT_EQ(log, "X");
    log.clear();
    subject.Notify();
    EXPECT_EQ(log, "LX");
}
