#include "foundation/GAllocator.h"
#include "foundation/GSignal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {
std::vector<int>& Log()
{
    static std::vector<int> l;
    return l;
}

class Rec : public GReceiver<GEmptyMessage> {
public:
    explicit Rec(int tag) : tag_(tag) {}
    void Receive(int32_t id, const GEmptyMessage&) override
    {
        Log().push_back(tag_);
        if (action)
            action(id);
    }
    std::function<void(int32_t)> action;

private:
    int tag_;
};
}  // namespace

TEST(Signal, GetAndEmit)
{
    auto* s = GSignal<GEmptyMessage>::Get(5000);
    EXPECT_EQ(GSignal<GEmptyMessage>::Get(5000), s);
    Log().clear();
    Rec a(1), b(2);
    a.Connect(5000);
    b.Connect(5000);
    a.action = [&a](int32_t id) { a.Disconnect(id); };  // leaves during the emit
    s->Emit(GEmptyMessage());
    EXPECT_EQ(Log(), (std::vector<int>{1, 2}));
    Log().clear();
    s->Emit(GEmptyMessage());
    EXPECT_EQ(Log(), (std::vector<int>{2}));
}

TEST(Signal, ConnectDuringEmitAndTwice)
{
    auto* s = GSignal<GEmptyMessage>::Get(5001);
    Log().clear();
    Rec a(1), late(3);
    bool added = false;
    a.action = [&](int32_t id) {
        if (!added) {
            late.Connect(id);
            added = true;
        }
    };
    a.Connect(5001);
    s->Emit(GEmptyMessage());
    EXPECT_EQ(Log(), (std::vector<int>{1, 3}));
    Rec twice(4);
    twice.Connect(5001);
    twice.Connect(5001);
    Log().clear();
    s->Emit(GEmptyMessage());
    EXPECT_EQ(std::count(Log().begin(), Log().end(), 4), 2);
    twice.Disconnect(5001);
    Log().clear();
    s->Emit(GEmptyMessage());
    EXPECT_EQ(std::count(Log().begin(), Log().end(), 4), 1);
}

TEST(Signal, DestroyedReceiverLeaves)
{
    auto* s = GSignal<GEmptyMessage>::Get(5002);
    {
        Rec r(9);
        r.Connect(5002);
        EXPECT_EQ(s->GetReceiverCount(), 1);
    }
    EXPECT_EQ(s->GetReceiverCount(), 0);
}

TEST(Signal, SubscriptionsAreCountedPerIdentifier)
{
    auto* s = GSignal<GEmptyMessage>::Get(5010);
    Rec r(5);
    EXPECT_FALSE(r.IsSubscribed(5010));
    r.Subscribe(5010);
    r.Subscribe(5010);
    r.Subscribe(5011);  // its signal did not exist before
    EXPECT_TRUE(r.IsSubscribed(5010));
    EXPECT_TRUE(r.IsSubscribed(5011));
    EXPECT_EQ(r.GetSignalIds().GetCount(), 3);
    EXPECT_EQ(s->GetReceiverCount(), 2);
    Log().clear();
    s->Emit(GEmptyMessage());
    EXPECT_EQ(Log(), (std::vector<int>{5, 5}));
    r.Unsubscribe(5010);
    EXPECT_TRUE(r.IsSubscribed(5010));  // the second subscription stays
    EXPECT_EQ(s->GetReceiverCount(), 1);
    r.Unsubscribe(5010);
    EXPECT_FALSE(r.IsSubscribed(5010));
    EXPECT_EQ(s->GetReceiverCount(), 0);
    r.Unsubscribe(5010);  // none left: nothing happens
    EXPECT_EQ(s->GetReceiverCount(), 0);
    Log().clear();
    s->Emit(GEmptyMessage());
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(GSignal<GEmptyMessage>::Get(5011)->GetReceiverCount(), 1);
}

TEST(Signal, IdleAndDelayedDelivery)
{
    auto* s1 = GSignal<GEmptyMessage>::Get(5003);
    auto* s2 = GSignal<GEmptyMessage>::Get(5004);
    Rec idle(7);
    s1->ConnectIdle(&idle);
    s2->ConnectIdle(&idle);
    s1->Emit(GEmptyMessage());
    s2->Emit(GEmptyMessage());
    Log().clear();
    GFlushSignals();
    EXPECT_EQ(Log(), (std::vector<int>{7}));
    Log().clear();
    GFlushSignals();
    EXPECT_TRUE(Log().empty());
    s1->DisconnectIdle(&idle);
    s2->DisconnectIdle(&idle);
    // A message posted during delivery waits for the next flush.
    Rec delayed(8);
    delayed.action = [s1](int32_t) {
        static bool once = false;
        if (!once) {
            once = true;
            s1->Emit(GEmptyMessage());
        }
    };
    s1->ConnectDelayed(&delayed);
    s1->Emit(GEmptyMessage());
    Log().clear();
    GFlushSignals();
    EXPECT_EQ(Log(), (std::vector<int>{8}));
    Log().clear();
    GFlushSignals();
    EXPECT_EQ(Log(), (std::vector<int>{8}));
    s1->DisconnectDelayed(&delayed);
}

TEST(Signal, IdleNotificationTrimsAllocator)
{
    GFastAllocator* a = GFastAllocator::GetInstance();
    void* m = a->Allocate(500);
    a->Free(m, 500);
    EXPECT_EQ(a->CountCachedMedium(504), 1);
    GSendIdleNotification();  // the allocator idler gives cached blocks back
    EXPECT_EQ(a->CountCachedMedium(504), 0);
}

// Stopping the registry delivers the pending delayed messages before the
// signals go; starting it again gives a fresh queue.
TEST(Signal, StopRegistryDeliversPendingMessages)
{
    GSignalBase::StartRegistry();
    Rec delayed(9);
    auto* s = GSignal<GEmptyMessage>::Get(5005);
    s->ConnectDelayed(&delayed);
    s->Emit(GEmptyMessage());
    Log().clear();
    GSignalBase::StopRegistry();  // the signal goes with the registry
    EXPECT_EQ(Log(), (std::vector<int>{9}));
    GSignalBase::StartRegistry();
    Log().clear();
    GFlushSignals();
    EXPECT_TRUE(Log().empty());
}

// A receiver's virtual operations come in this order: destructor, Receive, Connect,
// Disconnect (nothing else in between, so a table of them lines up with the handler first).
TEST(Signal, ReceiverOperationsInSlotOrder)
{
    using R = GReceiver<GEmptyMessage>;
    auto offset = [](auto member) {
        // The Itanium C++ ABI gives a pointer to a virtual member 1 + its byte offset in the table.
        struct {
            uintptr_t ptr;
            ptrdiff_t adj;
        } raw;
        static_assert(sizeof member == sizeof raw);
        std::memcpy(&raw, &member, sizeof raw);
        return int((raw.ptr - 1) / sizeof(void*));
    };
    // Slots 0 and 1 of the table hold the two forms of the destructor.
    EXPECT_EQ(offset(&R::Receive), 2);
    EXPECT_EQ(offset(&R::Connect), 3);
    EXPECT_EQ(offset(&R::Disconnect), 4);
}
