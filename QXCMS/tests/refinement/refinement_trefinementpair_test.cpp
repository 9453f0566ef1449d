// Refinement pairs: recording, appending, reverting, the stored form and report lines.
#include "refinement_test_refinement.h"

#include "trefinementpair.h"

#include <reuse/rdb.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace refinement_test;

namespace {

// The fixture measures {55, 10, -20} against this target, so only the first coordinate differs and
// the expected colour difference is 5.
const double kTarget[3] = {50, 10, -20};
// Ink amounts run downwards here: 1.0 is no ink and 0.0 is solid. The tests expect 0.5 to show up
// as byte 127, since (1 - 0.5) * 255 is 127.5 and the fraction is lost, and 1.0 as byte 0.
const double kHalf[4] = {0.5, 0.5, 0.5, 1.0};

// Runs a writer against an in-memory stream, so report lines can be compared as exact strings
// without a file on disk.
std::string capture(const std::function<void(FILE *)> &write)
{
    char *buf = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&buf, &size);
    write(f);
    // The stream sets buf and size reliably only on a flush or close, so the string has to be
    // built after this call.
    std::fclose(f);
    std::string s(buf, size);
    // The buffer was allocated by open_memstream and belongs to the caller; closing the stream
    // does not release it.
    std::free(buf);
    return s;
}

// Sends the pair through a real resource file and returns the file's text, so the parsing tests
// work on what Write produces and not on hand-written samples.
std::string stored_text(const TRefinementPair &pair, const char *topic)
{
    // The process id keeps test processes running side by side apart. Calls within one process
    // share the name, which works because the file is removed before each return.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("refpair_" + std::to_string(::getpid()) + ".res");
    int fileno = 0;
    RDB *h = rdb_create(path.c_str(), &fileno);
    // A non-fatal check, because the ASSERT macros can only be used in functions that return void.
    EXPECT_NE(h, nullptr);
    rdb_add_topic(h, fileno, topic, "");
    EXPECT_EQ(pair.Write(h, topic), 0);
    // Flushed and closed before the file is opened for reading, so the text is complete when it is
    // read.
    rdb_flush(h);
    rdb_close(h);
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    std::filesystem::remove(path);
    rdb_text_reset();
    return ss.str();
}

// A pair measured once at the initial input, with a tolerance of 1.
struct Fixture {
    ModelRefinement ref;
    // A plain pointer to a pair that ref owns after AddPair takes the unique_ptr. It is valid only
    // as long as ref is, and the pair was itself built with a pointer to ref.
    TRefinementPair *pair = nullptr;
    Fixture()
    {
        ref.SetTolerance(1.0);
        // Five away from the target with a tolerance of 1, so each fixture starts measured but
        // outside tolerance, and a refinement can be appended straight away.
        const double measured[3] = {55, 10, -20};
        const int32_t i =
            ref.AddPair(std::make_unique<TRefinementPair>(&ref, kHalf, kHalf, kTarget, kTarget, measured));
        pair = ref.GetPair(i);
    }
};

} // namespace

TEST(RefinementPair, PairWithoutInkIsWithinToleranceFromTheStart)
{
    ModelRefinement ref;
    ref.SetTolerance(1.0);
    // No ink in any channel, which is stored as input byte 0, as the last check of this test
    // shows.
    const double paper[4] = {1, 1, 1, 1};
    TRefinementPair p(&ref, paper, kTarget);
    EXPECT_TRUE(p.IsLastWithinTolerance());
    const double m[3] = {50, 0, 0};
    // The code -2 says that this pair takes no measurement or refinement at all. It differs from
    // the -1 of the next test, where the pair is usable but the call comes in the wrong state.
    EXPECT_EQ(p.SetMeasurement(m), -2);
    EXPECT_EQ(p.AddRefinement(kHalf, kTarget, 3, false), -2);
    EXPECT_EQ(p.GetLastAction(), -6);
    EXPECT_EQ(p.GetInput()[0], 0);
}

TEST(RefinementPair, AppendingNeedsAMeasurement)
{
    ModelRefinement ref;
    ref.SetTolerance(1.0);
    TRefinementPair p(&ref, kHalf, kTarget);
    EXPECT_EQ(p.AddRefinement(kHalf, kTarget, 3, false), -1);
    EXPECT_EQ(p.RepeatLast(7), -1);
    // The refused calls left nothing behind: the pair still has just the iteration it was built
    // with.
    EXPECT_EQ(p.GetNrOfIterations(), 1);
    const double m[3] = {60, 10, -20};
    EXPECT_EQ(p.SetMeasurement(m), 0);
    // An iteration takes one measurement. A second is refused even when its values are identical,
    // so measuring and appending have to alternate.
    EXPECT_EQ(p.SetMeasurement(m), -1);
    const double next[4] = {0.4, 0.5, 0.5, 1.0};
    EXPECT_EQ(p.AddRefinement(next, kTarget, 2, true), 0);
    EXPECT_EQ(p.GetNrOfIterations(), 2);
    EXPECT_EQ(p.GetOutput()[0], 153); // (1 - 0.4) * 255 + 0.5
    // The input stays that of the first iteration while the output has moved on to the appended
    // values.
    EXPECT_EQ(p.GetInput()[0], 127);
}

TEST(RefinementPair, RevertPicksTheIterationBeforeTheLastSteps)
{
    // With no steps there is nothing to go back over, so iteration 0 is copied. After {1, 2, 3}
    // just the last step is dropped, giving source 2. A final 5 or 8 takes the step before it
    // along: {3, 3, 5} has iterations 0 to 3 and goes back to 1.
    struct Case {
        std::vector<int32_t> actions; // after the first iteration
        int32_t source;               // index of the iteration copied
    } cases[] = {{{}, 0}, {{3}, 0}, {{3, 3, 5}, 1}, {{2, 2, 8}, 1}, {{5, 5}, 0}, {{1, 2, 3}, 2}};
    for (const Case &c : cases) {
        Fixture fx;
        for (size_t k = 0; k < c.actions.size(); ++k) {
            // Gives each iteration its own first value (0.45, 0.40, 0.35), so the value found
            // after the revert identifies the iteration it was copied from.
            const double v = 0.5 - 0.05 * double(k + 1);
            const double values[4] = {v, 0.5, 0.5, 1.0};
            // The fixture's first iteration is already measured; later ones need a measurement
            // before AddRefinement accepts the next step.
            if (!fx.pair->IsLastMeasured()) {
                const double m[3] = {56, 10, -20};
                fx.pair->SetMeasurement(m);
            }
            ASSERT_EQ(fx.pair->AddRefinement(values, kTarget, c.actions[k], false), 0);
        }
        // Copied out as a number before Revert changes the history. In the cases with steps the
        // last one is still unmeasured here, so Revert, unlike AddRefinement, does not ask for a
        // measurement.
        const double want = fx.pair->GetIteration(c.source)->GetValues()[0];
        ASSERT_EQ(fx.pair->Revert(false), 0);
        EXPECT_EQ(fx.pair->GetLastAction(), 4);
        EXPECT_DOUBLE_EQ(fx.pair->GetLastValues()[0], want) << c.actions.size();
    }
}

TEST(RefinementPair, HistoryIsBoundedByItsCapacity)
{
    Fixture fx;
    const double m[3] = {56, 10, -20};
    int32_t rc = 0;
    // The history starts with one iteration, so REFINEMENT_MAX_ITERATIONS - 1 repeats succeed and
    // the next one returns -3, which ends the loop. The result of SetMeasurement is ignored
    // because the first round meets an iteration that is already measured.
    for (int32_t k = 0; k < REFINEMENT_MAX_ITERATIONS + 5 && rc == 0; ++k) {
        fx.pair->SetMeasurement(m);
        rc = fx.pair->RepeatLast(7);
    }
    EXPECT_EQ(rc, -3);
    EXPECT_EQ(fx.pair->GetNrOfIterations(), REFINEMENT_MAX_ITERATIONS);
}

TEST(RefinementPair, StoredFormRoundTrips)
{
    Fixture fx;
    const double m2[3] = {52, 11, -19};
    const double next[4] = {0.45, 0.5, 0.52, 1.0};
    ASSERT_EQ(fx.pair->AddRefinement(next, kTarget, 3, false), 0);
    ASSERT_EQ(fx.pair->SetMeasurement(m2), 0);
    ASSERT_EQ(fx.pair->RepeatLast(7), 0);
    // The last iteration becomes a grid of two points with Labs; the prediction is point 1.
    const double points[8] = {0.4, 0.5, 0.5, 1.0, 0.45, 0.45, 0.5, 1.0};
    // Both arrays are flat, with four device values and three Lab values per point. Point 1
    // therefore starts at points[4] and labs[3], which gives the 0.45 and 49 checked after reading
    // back.
    const double labs[6] = {51, 10, -20, 49, 9, -21};
    // The grid replaces the repeated iteration in place: the count stays at 3, and the action
    // recorded as 7 reads back as 8.
    ASSERT_EQ(fx.pair->SetGrid(2, points, labs, 1), 0);
    fx.pair->SetIdeal(kTarget);
    const std::string text = stored_text(*fx.pair, "Pair_0");
    // The input is stored as bytes and the target with five decimals, so the comparison of values
    // read back depends on the item.
    EXPECT_NE(text.find("Input= 127  127  127  0"), std::string::npos) << text;
    EXPECT_NE(text.find("Target= 50.00000  10.00000  -20.00000"), std::string::npos);
    EXPECT_NE(text.find("GridPoint_2_1="), std::string::npos);

    TRefinementPair back(&fx.ref, text.c_str(), "Pair_0");
    // Fatal, because the checks below index into iterations and grid points that exist only if the
    // text was accepted.
    ASSERT_EQ(back.GetStatus(), 0);
    EXPECT_EQ(back.GetNrOfIterations(), 3);
    EXPECT_EQ(back.GetGridPointCount(), 2);
    EXPECT_EQ(back.GetPredictionGridPoint(), 1);
    EXPECT_EQ(back.GetLastAction(), 8);
    EXPECT_NEAR(back.GetGridPoint(1)[1], 0.45, 1e-9);
    EXPECT_NEAR(back.GetIteration(2)->GetCandidateLab(1)[0], 49, 1e-9);
    EXPECT_NEAR(back.GetIteration(1)->GetMeasuredLab()[0], 52, 1e-9);
    ASSERT_NE(back.GetIdeal(), nullptr);
    EXPECT_EQ(std::memcmp(back.GetOutput(), fx.pair->GetOutput(), 4), 0);
}

TEST(RefinementPair, DamagedStoredPairsAreRefused)
{
    Fixture fx;
    const std::string good = stored_text(*fx.pair, "Pair_0");
    // The intact text has to be accepted first, otherwise the refusals below would prove nothing
    // about the damage.
    ASSERT_EQ(TRefinementPair(&fx.ref, good.c_str(), "Pair_0").GetStatus(), 0);
    // Starts from a fresh copy of the good text each time, so every sample carries exactly one
    // kind of damage. The check on the position catches a change of the stored format that would
    // leave nothing to replace.
    auto replace = [&](const std::string &from, const std::string &to) {
        std::string t = good;
        const size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        t.replace(at, from.size(), to);
        return t;
    };
    // Covers a count far too large, a count of zero, too few channels, a misspelt key, a value
    // that is not a number, and text cut off halfway.
    const std::string damaged[] = {
        replace("NrIterations=1", "NrIterations=100000"),      replace("NrIterations=1", "NrIterations=0"),
        replace("Input= 127  127  127  0", "Input= 127  127"), replace("Proofed_0=", "Prooofed_0="),
        replace("Measured_0= 55.00000", "Measured_0= nan"),    good.substr(0, good.size() / 2),
    };
    for (const std::string &t : damaged)
        EXPECT_EQ(TRefinementPair(&fx.ref, t.c_str(), "Pair_0").GetStatus(), -1) << t;
    // Asking for a topic that the text does not hold is refused with the same status as damage.
    EXPECT_EQ(TRefinementPair(&fx.ref, good.c_str(), "Pair_9").GetStatus(), -1);
}

TEST(RefinementPair, ReportLines)
{
    ModelRefinement ref;
    TRefinementPair p(&ref, kHalf, kTarget);
    // Without a measurement only the percentages are written and no line end.
    double de = 0;
    const std::string line = capture([&](FILE *f) { de = p.PrintDeltaE(f); });
    // Without a measurement there is no difference to report, and -1 cannot be mistaken for one
    // because a real difference is not negative.
    EXPECT_EQ(de, -1);
    EXPECT_EQ(line, "     50.0     50.0     50.0      0.0");
    Fixture fx;
    const std::string full = capture([&](FILE *f) { de = fx.pair->PrintDeltaE(f); });
    EXPECT_NEAR(de, 5.0, 1e-9);
    EXPECT_NE(full.find("         5.00    "), std::string::npos) << full;
    EXPECT_EQ(full.back(), '\n');
    EXPECT_EQ(capture([&](FILE *f) { fx.pair->PrintAction(f); }),
              "127 127 127   0  - 127 127 127   0  - Initial measurement\n");
    EXPECT_STREQ(TRefinementPair::ActionText(10), " - Error: Unknown action\n");
    EXPECT_EQ(capture([](FILE *f) { PrintDeltaEHeader(f, "cmyk"); }),
              "        c        m        y        k       deltaE         L-in     a-in     b-in        L-out    a-out  "
              "  b-out\n");
}

TEST(RefinementPair, QueriesAndCopies)
{
    Fixture fx;
    EXPECT_NEAR(fx.pair->GetBestDeltaE(), 5.0, 1e-9);
    EXPECT_FALSE(fx.pair->UsesExtraChannels());
    // With a single iteration there is no previous step, and -3 stands for that.
    EXPECT_EQ(fx.pair->GetPreviousAction(), -3);
    const uint8_t bytes[4] = {0, 255, 51, 0};
    ASSERT_EQ(fx.pair->SetLastOutput(bytes), 0);
    EXPECT_EQ(fx.pair->GetLastAction(), -6);
    // Bytes turn back into device values as 1 - byte / 255, so 51 gives 1 - 0.2 = 0.8. The last
    // iteration is overwritten and none is added, as the copy's count of 1 confirms.
    EXPECT_DOUBLE_EQ(fx.pair->GetLastValues()[2], 0.8);
    TRefinementPair copy(*fx.pair);
    EXPECT_EQ(copy.GetNrOfIterations(), 1);
    EXPECT_EQ(std::memcmp(copy.GetOutput(), bytes, 4), 0);
    EXPECT_EQ(fx.pair->Interpolate(0.5, false), nullptr);
}

TEST(RefinementPair, HistoryRecordFollowsTheIterations)
{
    Fixture fx;
    // Only the initial measurement, outside tolerance: still refined, no steps.
    TRefinementHistory h = fx.pair->ExportHistory();
    ASSERT_EQ(h.input.size(), 4u);
    // The exported input is derived from the stored byte, so it is about 0.50196 and not the 0.5
    // the pair was built from. The step values further down keep the exact numbers.
    EXPECT_NEAR(h.input[0], 1.0 - 127 / 255.0, 1e-12);
    EXPECT_EQ(h.status, 1);
    EXPECT_TRUE(h.steps.empty());
    ASSERT_EQ(h.target.size(), 3u);
    EXPECT_EQ(h.target[2], -20);

    const double next[4] = {0.45, 0.5, 0.52, 1.0};
    ASSERT_EQ(fx.pair->AddRefinement(next, kTarget, 3, false), 0);
    // Only 0.2 away from the target, inside the tolerance of 1, which turns the status from 1 to
    // 0.
    const double close[3] = {50.2, 10, -20};
    ASSERT_EQ(fx.pair->SetMeasurement(close), 0);
    h = fx.pair->ExportHistory();
    EXPECT_EQ(h.status, 0) << "the last iteration is within tolerance";
    // A step describes the state being left: it holds the first iteration's values and its
    // measured 55, while the values of the newest iteration stand in h.values.
    ASSERT_EQ(h.steps.size(), 1u);
    EXPECT_EQ(h.steps[0].kind, 1);
    ASSERT_EQ(h.steps[0].measuredLab.size(), 3u);
    EXPECT_EQ(h.steps[0].measuredLab[0], 55);
    EXPECT_EQ(h.steps[0].values, std::vector<double>(kHalf, kHalf + 4));
    EXPECT_EQ(h.values, std::vector<double>(next, next + 4));

    // A grid chart that did not help, then giving up: failed after a grid chart.
    Fixture grid;
    // Three away from the target, so neither this measurement nor the repeated one after the grid
    // brings the pair within tolerance.
    const double m2[3] = {53, 10, -20};
    ASSERT_EQ(grid.pair->AddRefinement(next, kTarget, 2, false), 0);
    ASSERT_EQ(grid.pair->SetMeasurement(m2), 0);
    ASSERT_EQ(grid.pair->RepeatLast(1), 0);
    const double points[8] = {0.4, 0.5, 0.5, 1.0, 0.45, 0.45, 0.5, 1.0};
    const double labs[6] = {51, 10, -20, 49, 9, -21};
    ASSERT_EQ(grid.pair->SetGrid(2, points, labs, 1), 0);
    ASSERT_EQ(grid.pair->SelectGridPoint(1, kTarget), 0);
    ASSERT_EQ(grid.pair->SetMeasurement(m2), 0);
    // Action 9 is one of the failed actions, so the export reports status 2 although the last
    // measured values are the same as before the grid.
    ASSERT_EQ(grid.pair->RepeatLast(9), 0);
    h = grid.pair->ExportHistory();
    EXPECT_EQ(h.status, 2);
    ASSERT_EQ(h.steps.size(), 3u);
    EXPECT_EQ(h.steps[1].kind, 3);
    ASSERT_EQ(h.steps[1].gridPoints.size(), 2u);
    // The flat arrays come out split by point: gridPoints[1][1] is points[5].
    EXPECT_NEAR(h.steps[1].gridPoints[1][1], 0.45, 1e-12);
    EXPECT_EQ(h.steps[1].gridLabs[0][0], 51);
    EXPECT_EQ(h.steps[2].kind, 2);
    // With an ideal colour the pair settled instead.
    grid.pair->SetIdeal(kTarget);
    EXPECT_EQ(grid.pair->ExportHistory().status, 1);
}

TEST(RefinementPair, FailedAndRefiningActionSets)
{
    EXPECT_EQ(TRefinementPair::failedActions, (std::set<int32_t>{4, 9, -1, -2}));
    for (int32_t a = -7; a <= 11; ++a) {
        const bool failed = a == 4 || a == 9 || a == -1 || a == -2;
        // Every failed action also counts as refining; the refining set adds 1, 2, 3 and 5 to it.
        // The loop runs over codes in neither set as well, so an accidental extra member shows up.
        const bool refining = failed || a == 1 || a == 2 || a == 3 || a == 5;
        EXPECT_EQ(TRefinementPair::IsFailedAction(a), failed) << a;
        EXPECT_EQ(TRefinementPair::IsRefiningAction(a), refining) << a;
        EXPECT_EQ(TRefinementPair::refiningActions.count(a) != 0, refining) << a;
    }
    // A pair whose last step gave up has failed; one whose last step refined has not.
    Fixture f;
    // Passed as the aim of the next step and later as its measurement, well away from kTarget.
    // GetLastAim must thus return the step's own aim and not the pair's target.
    const double far[3] = {70, 30, 10};
    EXPECT_FALSE(f.pair->HasLastFailed());
    const double next[4] = {0.4, 0.5, 0.5, 1.0};
    ASSERT_EQ(f.pair->AddRefinement(next, far, 3, false), 0);
    EXPECT_FALSE(f.pair->HasLastFailed());
    EXPECT_EQ(std::vector<double>(f.pair->GetLastAim(), f.pair->GetLastAim() + 3), std::vector<double>(far, far + 3));
    ASSERT_EQ(f.pair->SetMeasurement(far), 0);
    ASSERT_EQ(f.pair->RepeatLast(9), 0);
    // The last action decides: the measurement hit the aim exactly, yet repeating with 9 marks the
    // pair as failed.
    EXPECT_TRUE(f.pair->HasLastFailed());
}

TEST(RefinementPair, InputRemeasurementAppendsACopyOfTheLastStep)
{
    // Without a measurement of the input the unmeasured last step is dropped first.
    Fixture f;
    const double next[4] = {0.4, 0.5, 0.5, 1.0};
    ASSERT_EQ(f.pair->AddRefinement(next, kTarget, 3, false), 0);
    ASSERT_EQ(f.pair->GetNrOfIterations(), 2);
    ASSERT_EQ(f.pair->AddInputRemeasurement(), 0);
    // The count goes from 2 to 1 when the unmeasured step is dropped and back to 2 with the copy,
    // which is why the copied values are kHalf and not next.
    EXPECT_EQ(f.pair->GetNrOfIterations(), 2);
    EXPECT_EQ(f.pair->GetLastAction(), 10);
    EXPECT_EQ(std::vector<double>(f.pair->GetLastValues(), f.pair->GetLastValues() + 4),
              std::vector<double>(kHalf, kHalf + 4));
    EXPECT_EQ(f.pair->AddInputRemeasurement(), 0) << "already remeasured";
    EXPECT_EQ(f.pair->GetNrOfIterations(), 2);

    // With one, it is recorded on the last step, which stays, and the copy follows it.
    Fixture g;
    const double input[3] = {52, 8, -18};
    // Stored with the pair before any step is added, and used later by AddInputRemeasurement to
    // fill in the unmeasured step.
    g.pair->SetInputValuesMeasured(input);
    ASSERT_EQ(g.pair->AddRefinement(next, kTarget, 3, false), 0);
    ASSERT_EQ(g.pair->AddInputRemeasurement(), 0);
    ASSERT_EQ(g.pair->GetNrOfIterations(), 3);
    const TRefinementIteration *refined = g.pair->GetIteration(1);
    ASSERT_TRUE(refined->IsMeasured());
    EXPECT_EQ(std::vector<double>(refined->GetMeasuredLab(), refined->GetMeasuredLab() + 3),
              std::vector<double>(input, input + 3));
    EXPECT_EQ(std::vector<double>(g.pair->GetLastValues(), g.pair->GetLastValues() + 4),
              std::vector<double>(next, next + 4));
    // The recorded input measurement went to the step before; the copy still waits for its own.
    EXPECT_FALSE(g.pair->IsLastMeasured());
}
