#include "foundation/GException.h"
#include "foundation/GProgress.h"

#include <gtest/gtest.h>

namespace {
struct Counting : GProgressor {
    int positions = 0, ranges = 0, texts = 0;
    int* deleted = nullptr;
    ~Counting() override
    {
        if (deleted)
            ++*deleted;
    }
    void OnPosition() override { ++positions; }
    void OnRange() override { ++ranges; }
    bool OnText() override
    {
        ++texts;
        return true;
    }
};
}  // namespace

TEST(Progress, ProgressorRules)
{
    Counting p;
    EXPECT_EQ(p.GetPosition(), -1);
    p.Complete();
    EXPECT_EQ(p.positions, 0);
    p.SetRange(100);
    p.SetPosition(10);
    p.SetPosition(10);
    p.SetPosition(5);
    EXPECT_EQ(p.GetPosition(), 10);
    EXPECT_EQ(p.positions, 1);
    p.Reset();
    p.SetPosition(0);
    EXPECT_EQ(p.GetPosition(), 0);
    p.Complete();
    EXPECT_EQ(p.GetPosition(), 100);
    EXPECT_TRUE(p.SetText(GString("a")));
    EXPECT_FALSE(p.SetText(GString("a")));
    EXPECT_EQ(p.texts, 1);
}

TEST(Progress, NestedPhasesAndAbort)
{
    GDefaultProgressCenter c;
    EXPECT_DOUBLE_EQ(c.GetProgress(), 1.0);
    c.ResetProgressor();  // nothing to reset
    int deleted = 0;
    auto* first = new Counting();
    first->deleted = &deleted;
    c.SetProgressor(first);
    c.SetProgressor(new Counting());
    EXPECT_EQ(deleted, 1);
    auto* p = static_cast<Counting*>(c.GetProgressor());
    p->SetRange(100);
    c.BeginPhase(1.0);
    c.BeginPhase(0.5);
    c.FinishPhase();
    EXPECT_EQ(p->GetPosition(), 50);
    c.BeginPhase(0.5);
    c.BeginPhase(0.4);
    c.FinishPhase();
    EXPECT_DOUBLE_EQ(c.GetProgress(), 0.7);
    c.FinishPhase();
    c.BeginPhase(0.7);
    c.FinishPhase();  // done limited to 1
    EXPECT_EQ(p->GetPosition(), 100);
    c.FinishPhase();
    c.FinishPhase();  // no phase open: the full range
    EXPECT_EQ(c.GetDepth(), 0);
    c.RequestAbort();
    try {
        c.BeginPhase(0.1);
        FAIL();
    } catch (const GAbortException& e) {
        EXPECT_EQ(e.GetCode(), 2459);
        EXPECT_EQ(e.GetMessageText().ToUTF8(), "Action has been canceled");
    }
    EXPECT_NO_THROW(c.BeginPhase(0.1));  // the request was consumed
    // Steps are the same stack: a pending cancel ends the next step's begin.
    const int32_t depth = c.GetDepth();
    c.BeginStep(0);
    EXPECT_EQ(c.GetDepth(), depth + 1);
    c.EndStep();
    EXPECT_EQ(c.GetDepth(), depth);
    c.RequestAbort();
    EXPECT_THROW(c.BeginStep(0), GAbortException);
    EXPECT_EQ(c.GetDepth(), depth);
    EXPECT_NE(GProgressCenter::GetInstance(), nullptr);
}
