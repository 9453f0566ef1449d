// Signals: process-wide objects identified by an integer; receivers connect to
// identifiers and are called when a signal is emitted (now, at the next flush
// for delayed receivers, or once per flush for idle receivers).
#pragma once

#include "foundation/GBuffer.h"
#include "foundation/GHashTable.h"

struct GEmptyMessage {};

class GSignalBase;
template <class M>
class GReceiver;
// Idle receivers are called once per flush with identifier 0 and an empty message.
using GIdleReceiver = GReceiver<GEmptyMessage>;

class GSignalBase {
public:
    explicit GSignalBase(int32_t identifier) : id(identifier), pending(0) {}
    virtual ~GSignalBase() = default;
    int32_t GetId() const { return id; }
    void ConnectIdle(GIdleReceiver* r);
    void DisconnectIdle(GIdleReceiver* r);
    bool IsPending() const { return pending != 0; }
    // The process-wide registry of numbered signals and its queue of delayed
    // messages: made at the start; at the stop the pending messages are
    // delivered first, then the signals are deleted.
    static void StartRegistry();
    static void StopRegistry();

protected:
    friend void GFlushSignals();
    int32_t id;
    int32_t pending;
    GDynamicArray<void*> idleReceivers;
};

class GDelayedMessageBase {
public:
    virtual ~GDelayedMessageBase() = default;
    virtual void Deliver() = 0;
};

void GRegisterSignal(GSignalBase* s);
GSignalBase* GFindSignal(int32_t id);
void GPostDelayedMessage(GDelayedMessageBase* m);
void GFlushSignals();
void GCreateMessageQueue();
void GDestroySignals();
// Signals that have idle receivers, in the order they got their first one.
GDynamicArray<void*>& GIdleSignalList();

template <class M>
class GSignal;

template <class M>
class GReceiver {
public:
    GReceiver() = default;
    virtual ~GReceiver()
    {
        for (int32_t id : signalIds)
            GSignal<M>::Get(id)->receivers.RemoveValue(this);
    }
    GReceiver(const GReceiver&) = delete;
    GReceiver& operator=(const GReceiver&) = delete;

    virtual void Receive(int32_t id, const M& message) = 0;
    // Enters this receiver in the signal of that identifier (created on first use);
    // connecting twice enters it twice, so it is called twice per message.
    virtual void Connect(int32_t id)
    {
        signalIds.Append(id);
        GSignal<M>::Get(id)->receivers.Append(this);
    }
    // Takes one connection to that identifier back; nothing when there is none.
    virtual void Disconnect(int32_t id)
    {
        if (signalIds.RemoveValue(id))
            GSignal<M>::Get(id)->receivers.RemoveValue(this);
    }
    bool IsSubscribed(int32_t id) const { return signalIds.IndexOf(id) >= 0; }
    // Other names of Connect and Disconnect.
    void Subscribe(int32_t id) { Connect(id); }
    void Unsubscribe(int32_t id) { Disconnect(id); }
    const GIndexArray& GetSignalIds() const { return signalIds; }

private:
    GIndexArray signalIds;
};

template <class M>
class GDelayedMessage : public GDelayedMessageBase {
public:
    GDelayedMessage(const M& m, GSignal<M>* s) : message_(m), signal_(s) {}
    void Deliver() override { signal_->DeliverDelayed(message_); }

private:
    M message_;
    GSignal<M>* signal_;
};

template <class M>
class GSignal : public GSignalBase {
public:
    // The registered signal with that identifier, created and registered when missing.
    static GSignal* Get(int32_t id)
    {
        if (GSignalBase* s = GFindSignal(id))
            return static_cast<GSignal*>(s);
        auto* s = new GSignal(id);
        GRegisterSignal(s);
        return s;
    }

    void Emit(const M& message)
    {
        typename GDynamicArray<void*>::Iterator it(receivers);
        while (it.Step())
            static_cast<GReceiver<M>*>(it.Get())->Receive(id, message);
        if (delayedReceivers.GetCount() > 0)
            GPostDelayedMessage(new GDelayedMessage<M>(message, this));
        if (idleReceivers.GetCount() > 0)
            pending = 1;
    }

    virtual void DeliverDelayed(const M& message)
    {
        typename GDynamicArray<void*>::Iterator it(delayedReceivers);
        while (it.Step())
            static_cast<GReceiver<M>*>(it.Get())->Receive(id, message);
    }

    void ConnectDelayed(GReceiver<M>* r) { delayedReceivers.Append(r); }
    void DisconnectDelayed(GReceiver<M>* r) { delayedReceivers.RemoveValue(r); }
    int32_t GetReceiverCount() const { return receivers.GetCount(); }

private:
    friend class GReceiver<M>;
    explicit GSignal(int32_t id) : GSignalBase(id) {}
    GDynamicArray<void*> receivers;
    GDynamicArray<void*> delayedReceivers;
};

// Library signals.
enum : int32_t { kGSignalIdle = 100, kGSignalIdleTime = 101, kGSignalLowMemory = 102, kGSignalUnitChanged = 105 };
void GSendIdleNotification();
void GSendIdleTime();
void GSendUnitChanged();

// Gives free small-block memory back on the idle signal.
class GAllocatorIdler : public GReceiver<GEmptyMessage> {
public:
    GAllocatorIdler() { Subscribe(kGSignalIdle); }
    ~GAllocatorIdler() override { Unsubscribe(kGSignalIdle); }
    void Receive(int32_t, const GEmptyMessage&) override;
    // The library's idler: setting one deletes the previous one (null removes it).
    static GAllocatorIdler* GetInstance();
    static void SetInstance(GAllocatorIdler* idler);
};
