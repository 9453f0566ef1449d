/*
 * Keeps the process-wide records for signals: a table from id to signal, a queue of delayed
 * messages and a list of the signals that have idle receivers. Posted messages wait in the queue
 * until a flush delivers and deletes them; the same flush then calls the idle receivers of the
 * signals marked pending. StartRegistry makes sure a queue exists, and StopRegistry flushes once
 * more before queue, signals and list are emptied.
 */
#include "foundation/GSignal.h"

#include "foundation/GAllocator.h"

namespace {
GHashTable<int32_t, GSignalBase*>& Registry()
{
    // Lives for the life of the process; emptied at library end.
    static auto* r = new GHashTable<int32_t, GSignalBase*>(7);
    return *r;
}
GDynamicArray<void*>* gQueue = new GDynamicArray<void*>();
}  // namespace

GDynamicArray<void*>& GIdleSignalList()
{
    static auto* l = new GDynamicArray<void*>();
    return *l;
}

void GSignalBase::ConnectIdle(GIdleReceiver* r)
{
    // Only the first receiver puts the signal on the idle list, so it stands there once however
    // many connect; DisconnectIdle removes it with the last.
    if (idleReceivers.GetCount() == 0)
        GIdleSignalList().Append(this);
    idleReceivers.Append(r);
}

void GSignalBase::DisconnectIdle(GIdleReceiver* r)
{
    if (idleReceivers.RemoveValue(r) && idleReceivers.GetCount() == 0)
        GIdleSignalList().RemoveValue(this);
}

void GRegisterSignal(GSignalBase* s) { Registry().Insert(s->GetId(), s); }

GSignalBase* GFindSignal(int32_t id)
{
    GSignalBase** s = Registry().Lookup(id);
    return s ? *s : nullptr;
}

void GPostDelayedMessage(GDelayedMessageBase* m)
{
    if (gQueue)
        gQueue->Append(m);
    else
        delete m;  // no queue: the message is dropped
}

void GCreateMessageQueue()
{
    if (!gQueue)
        gQueue = new GDynamicArray<void*>();
}

void GFlushSignals()
{
    if (gQueue) {
        GDynamicArray<void*>* taken = gQueue;
        // A fresh queue goes in before delivery, so a message posted from inside Deliver waits for
        // the next flush and can't change the array being walked.
        gQueue = new GDynamicArray<void*>();
        auto cleanup = [taken]() {
            for (int32_t i = taken->GetCount() - 1; i >= 0; --i)
                delete static_cast<GDelayedMessageBase*>((*taken)[i]);
            delete taken;
        };
        try {
            for (int32_t i = 0; i < taken->GetCount(); ++i)
                static_cast<GDelayedMessageBase*>((*taken)[i])->Deliver();
        } catch (...) {
            // The messages behind the failing one are deleted undelivered.
            cleanup();
            throw;
        }
        cleanup();
    }
    // Receivers are gathered first, so one connected to two pending signals is called once.
    GDynamicArray<void*> local;
    {
        GDynamicArray<void*>::Iterator it(GIdleSignalList());
        while (it.Step()) {
            auto* s = static_cast<GSignalBase*>(it.Get());
            if (!s->pending)
                continue;
            int32_t n = s->idleReceivers.GetCount();
            for (int32_t k = 0; k < n; ++k)
                if (local.IndexOf(s->idleReceivers[k]) < 0)
                    local.Append(s->idleReceivers[k]);
            s->pending = 0;
        }
    }
    GDynamicArray<void*>::Iterator it(local);
    while (it.Step())
        static_cast<GIdleReceiver*>(it.Get())->Receive(0, GEmptyMessage());
}

void GDestroySignals()
{
    if (gQueue) {
        for (int32_t i = gQueue->GetCount() - 1; i >= 0; --i)
            delete static_cast<GDelayedMessageBase*>((*gQueue)[i]);
        delete gQueue;
        // With a null queue, GPostDelayedMessage deletes what it gets until GCreateMessageQueue
        // runs again.
        gQueue = nullptr;
    }
    auto& r = Registry();
    for (int32_t i = 0; i < r.GetSize(); ++i)
        if (r.IsOccupied(i))
            delete r.ValueAt(i);
    r.Clear();
    GIdleSignalList().DestroyAll();
}

void GSendIdleNotification() { GSignal<GEmptyMessage>::Get(kGSignalIdle)->Emit(GEmptyMessage()); }
void GSendIdleTime() { GSignal<GEmptyMessage>::Get(kGSignalIdleTime)->Emit(GEmptyMessage()); }
void GSendUnitChanged() { GSignal<GEmptyMessage>::Get(kGSignalUnitChanged)->Emit(GEmptyMessage()); }

void GAllocatorIdler::Receive(int32_t, const GEmptyMessage&) { GFastAllocator::GetInstance()->TrimIdle(); }

namespace {
GAllocatorIdler* gAllocatorIdler = nullptr;
}

GAllocatorIdler* GAllocatorIdler::GetInstance() { return gAllocatorIdler; }

void GAllocatorIdler::SetInstance(GAllocatorIdler* idler)
{
    // Setting the current idler again must not delete it; otherwise the old one is owned here and
    // goes.
    if (idler == gAllocatorIdler)
        return;
    delete gAllocatorIdler;
    gAllocatorIdler = idler;
}

void GSignalBase::StartRegistry() { GCreateMessageQueue(); }

void GSignalBase::StopRegistry()
{
    try {
        // Must precede GDestroySignals, which deletes waiting messages without delivering them.
        GFlushSignals();
    } catch (...) {
        // A receiver that fails at the stop loses its message; the signals still go.
    }
    GDestroySignals();
}
