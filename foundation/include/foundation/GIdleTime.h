// Background work in the host's idle time: the idle-time manager shares the idle
// message (101) among its clients in round-robin order, at most one round per
// quarter second and about 50 ms per round; the stop watch measures the time.
#pragma once

#include "foundation/GSignal.h"

#include <vector>

class GStopWatch {
public:
    static double Now();  // seconds from a fixed point (monotonic)
    void Start();
    void Stop();
    void Reset();
    void Restart();
    double GetElapsed() const;
    bool IsRunning() const { return running_; }
    bool operator==(const GStopWatch& o) const
    {
        return start_ == o.start_ && accumulated_ == o.accumulated_ && running_ == o.running_;
    }

private:
    double start_ = 0;
    double accumulated_ = 0;
    bool running_ = false;
};

class GIdleTimeClient {
public:
    virtual ~GIdleTimeClient();
    // False asks to be removed.
    virtual bool OnIdle() = 0;
    static void Register(GIdleTimeClient* client);
    static void Unregister(GIdleTimeClient* client);
};

class GIdleTimeManager : public GReceiver<GEmptyMessage> {
public:
    static void Create();
    static void Destroy();
    static GIdleTimeManager* GetInstance();

    ~GIdleTimeManager() override;
    void AddClient(GIdleTimeClient* client);
    void RemoveClient(GIdleTimeClient* client);
    bool HasClients() const { return !clients_.empty(); }
    GIdleTimeClient* NextClient();
    // Calls the next client in turn; whether clients are left.
    bool RunNextClient();
    void Receive(int32_t id, const GEmptyMessage&) override;
    bool IsListening() const { return subscribed_; }

private:
    GIdleTimeManager() = default;
    void UpdateSubscription();
    GStopWatch stopWatch_;
    int32_t nextIndex_ = 0;
    std::vector<GIdleTimeClient*> clients_;
    bool subscribed_ = false;
};
