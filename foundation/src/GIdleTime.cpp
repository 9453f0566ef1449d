#include "foundation/GIdleTime.h"

#include <algorithm>
#include <chrono>

namespace {
GIdleTimeManager* gManager = nullptr;
}

double GStopWatch::Now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void GStopWatch::Start()
{
    if (!running_) {
        running_ = true;
        start_ = Now();
    }
}

void GStopWatch::Stop()
{
    if (running_) {
        running_ = false;
        accumulated_ += Now() - start_;
    }
}

void GStopWatch::Reset()
{
    running_ = false;
    accumulated_ = 0;
}

void GStopWatch::Restart()
{
    running_ = true;
    accumulated_ = 0;
    start_ = Now();
}

double GStopWatch::GetElapsed() const { return running_ ? Now() + accumulated_ - start_ : accumulated_; }

GIdleTimeClient::~GIdleTimeClient() { Unregister(this); }

void GIdleTimeClient::Register(GIdleTimeClient* client)
{
    if (gManager)
        gManager->AddClient(client);
}

void GIdleTimeClient::Unregister(GIdleTimeClient* client)
{
    if (gManager)
        gManager->RemoveClient(client);
}

void GIdleTimeManager::Create()
{
    if (!gManager)
        gManager = new GIdleTimeManager();
}

void GIdleTimeManager::Destroy()
{
    delete gManager;
    gManager = nullptr;
}

GIdleTimeManager* GIdleTimeManager::GetInstance() { return gManager; }

GIdleTimeManager::~GIdleTimeManager()
{
    clients_.clear();
    if (subscribed_)
        Unsubscribe(kGSignalIdleTime);
}

void GIdleTimeManager::AddClient(GIdleTimeClient* client)
{
    if (client && std::find(clients_.begin(), clients_.end(), client) == clients_.end())
        clients_.push_back(client);
    UpdateSubscription();
}

void GIdleTimeManager::RemoveClient(GIdleTimeClient* client)
{
    auto it = std::find(clients_.begin(), clients_.end(), client);
    if (it != clients_.end())
        clients_.erase(it);
    UpdateSubscription();
}

void GIdleTimeManager::UpdateSubscription()
{
    if (!clients_.empty() && !subscribed_) {
        Subscribe(kGSignalIdleTime);
        subscribed_ = true;
        stopWatch_.Start();
    } else if (clients_.empty() && subscribed_) {
        stopWatch_.Stop();
        Unsubscribe(kGSignalIdleTime);
        subscribed_ = false;
    }
}

GIdleTimeClient* GIdleTimeManager::NextClient()
{
    if (clients_.empty())
        return nullptr;
    if (++nextIndex_ >= int32_t(clients_.size()))
        nextIndex_ = 0;
    return clients_[size_t(nextIndex_)];
}

bool GIdleTimeManager::RunNextClient()
{
    GIdleTimeClient* c = NextClient();
    if (!c)
        return false;
    if (!c->OnIdle()) {
        RemoveClient(c);
        UpdateSubscription();
    }
    return !clients_.empty();
}

void GIdleTimeManager::Receive(int32_t id, const GEmptyMessage&)
{
    if (id != kGSignalIdleTime)
        return;
    if (stopWatch_.GetElapsed() < 0.25)
        return;
    stopWatch_.Restart();
    while (RunNextClient() && stopWatch_.GetElapsed() < 0.05) {
    }
    UpdateSubscription();
}
