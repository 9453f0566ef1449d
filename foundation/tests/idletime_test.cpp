/*
 * Checks that the shared idle-time manager calls its clients in turn and drops them when they ask
 * to leave or are destroyed, and that a stop watch holds its time once stopped. Client logs its id
 * at each call; the tests trigger calls through RunNextClient or through idle messages.
 */
#include "foundation/GIdleTime.h"
#include "foundation/GPreferences.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {
struct Client : GIdleTimeClient {
    std::vector<int>* calls;
    int id;
    int runs = 1000;
    Client(std::vector<int>* c, int i) : calls(c), id(i) {}
    bool OnIdle() override
    {
        calls->push_back(id);
        return --runs > 0;
    }
};
}  // namespace

TEST(IdleTime, RoundRobinAndRemoval)
{
    GIdleTimeManager* m = GIdleTimeManager::GetInstance();
    ASSERT_NE(m, nullptr);
    std::vector<int> calls;
    EXPECT_FALSE(m->IsListening());
    {
        Client a(&calls, 1), b(&calls, 2), c(&calls, 3);
        GIdleTimeClient::Register(&a);
        GIdleTimeClient::Register(&b);
        GIdleTimeClient::Register(&a);  // once only
        GIdleTimeClient::Register(&c);
        EXPECT_TRUE(m->IsListening());
        // --runs gives 0, so OnIdle returns false and b is dropped. The first turn falls to b, not
        // a; after that a and c alternate.
        b.runs = 1;  // asks to leave after its first call
        for (int i = 0; i < 5; ++i)
            m->RunNextClient();
        EXPECT_EQ(calls, (std::vector<int>{2, 1, 3, 1, 3}));  // the turn goes on from the removed slot
    }
    EXPECT_FALSE(m->HasClients());  // destroyed clients left
    EXPECT_FALSE(m->IsListening());
}

TEST(IdleTime, IdleMessageRunsARound)
{
    std::vector<int> calls;
    Client a(&calls, 1);
    GIdleTimeClient::Register(&a);
    // A round runs once a quarter second of listening has passed.
    for (int i = 0; i < 400 && calls.empty(); ++i) {
        GSendIdleMessage();
        // At most 400 sleeps of 5 ms, at least two seconds in all, so a missing call fails the
        // test instead of hanging it.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(calls.empty());
    GIdleTimeClient::Unregister(&a);
}

TEST(IdleTime, StopWatch)
{
    GStopWatch w;
    EXPECT_EQ(w.GetElapsed(), 0.0);
    w.Start();
    EXPECT_TRUE(w.IsRunning());
    w.Stop();
    double e = w.GetElapsed();
    // Zero is allowed because start and stop may fall within one clock tick.
    EXPECT_GE(e, 0.0);
    EXPECT_EQ(w.GetElapsed(), e);  // stopped: constant
    w.Reset();
    EXPECT_TRUE(w == GStopWatch() || w.GetElapsed() == 0.0);
}
