// Refinement pairs: the history of one chart patch, its stored form and its report lines.
#include "trefinementpair.h"

#include "tcolorimetry.h"
#include "tcolorrefinement.h"

#include <reuse/rdb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {

// Turns a device value, where 1 is no ink, into an ink byte. The value 0.35 gives 165.75, so 165
// when cut and 166 when rounded. Values outside 0 to 1 are clamped first, and full ink with
// rounding would be 255.5 without the cap.
uint8_t to_byte(double value, bool round)
{
    const double a = (1.0 - std::clamp(value, 0.0, 1.0)) * 255.0 + (round ? 0.5 : 0.0);
    return uint8_t(std::min(255.0, a));
}

// Writes the bytes as blank-separated decimals for the Input and Output items, which the reading
// constructor parses back with Ints.
std::string ints_text(const uint8_t *bytes, int32_t n)
{
    std::string s = " ";
    char buf[32];
    for (int32_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%d  ", int(bytes[i]));
        s += buf;
    }
    return s;
}

// Five decimals are kept, so stored device values come back slightly rounded, far finer than one
// byte step of about 0.0039.
std::string reals_text(const double *v, int32_t n)
{
    std::string s = " ";
    char buf[64];
    for (int32_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%3.5f  ", v[i]);
        s += buf;
    }
    return s;
}

// Item names carry the iteration index, and name2 adds a grid point index: Target_2 or
// GridPoint_2_5. Write and the reading constructor both build their names here, which keeps them
// in agreement.
std::string name1(const char *base, int32_t i) { return std::string(base) + "_" + std::to_string(i); }

std::string name2(const char *base, int32_t i, int32_t j) { return name1(base, i) + "_" + std::to_string(j); }

// Reader of one pair topic; every lookup says whether the item was there and complete.
class PairReader {
public:
    // Keeps the two pointers without copying, so text and topic must outlive the reader.
    PairReader(const char *text, const char *topic) : text_(text), topic_(topic) {}
    // The value buffer has to hold RDB_VALUE_MAX + 1 characters, as the callers below provide.
    bool Get(const std::string &item, char *value) const
    {
        return text_ && topic_ && rdb_text_get_value(text_, topic_, item.c_str(), value) != 0;
    }
    // Reads n numbers and refuses infinities and NaN. When a number is refused, out has already
    // been overwritten, so its contents should not be used after a false result.
    bool Reals(const std::string &item, int32_t n, double *out) const
    {
        char value[RDB_VALUE_MAX + 1] = {};
        if (!Get(item, value))
            return false;
        if (rdb_parse_doubles(value, n, out) != 0)
            return false;
        for (int32_t i = 0; i < n; ++i)
            if (!std::isfinite(out[i]))
                return false;
        return true;
    }
    bool Ints(const std::string &item, int32_t n, int *out) const
    {
        char value[RDB_VALUE_MAX + 1] = {};
        return Get(item, value) && rdb_parse_ints(value, n, out) == 0;
    }
    // Leaves out untouched on failure, so a caller can preset a default for an optional item.
    bool Int(const std::string &item, int32_t &out) const
    {
        int v = 0;
        if (!Ints(item, 1, &v))
            return false;
        out = v;
        return true;
    }

private:
    const char *text_;
    const char *topic_;
};

// Returns the squared difference, so callers take the root themselves. A negative result from the
// chosen formula falls back to formula 0.
double delta_e2(const double *a, const double *b, int32_t formula)
{
    const double d = DeltaESquared(a, b, formula);
    return d >= 0 ? d : DeltaESquared(a, b, 0);
}

} // namespace

bool TRefinementPair::IsFailedAction(int32_t action) { return failedActions.count(action) != 0; }

bool TRefinementPair::IsRefiningAction(int32_t action) { return refiningActions.count(action) != 0; }

// The texts are string literals with their own line end and must not be freed. The codes are also
// written to stored pairs by Write, so giving a number a new meaning would change how old data is
// read.
const char *TRefinementPair::ActionText(int32_t action)
{
    switch (action) {
    case -6:
        return " - Values eclipsed by other refinement pair\n";
    case -5:
        return " - Error: sample already refined\n";
    case -4:
        return " - Error: No action performed\n";
    case -3:
        return " - Initial measurement\n";
    case -2:
        return " - Bad refinement\n";
    case -1:
        return " - Out of gamut\n";
    case 0:
        return " - No refinement needed\n";
    case 1:
        return " - ab refined\n";
    case 2:
        return " - L refined\n";
    case 3:
        return " - Lab refined\n";
    case 4:
        return " - Revert to previous\n";
    case 5:
        return " - Correct for overshoot\n";
    case 6:
        return " - Correct device link\n";
    case 7:
        return " - Keep current refinement\n";
    case 8:
        return " - Generate Grid Chart\n";
    case 9:
        return " - Empty refinement (can't get closer)\n";
    default:
        return " - Error: Unknown action\n";
    }
}

// The other constructors, apart from the one that clones a pair, delegate to this one. It leaves
// the history empty and the bytes at zero, and a negative ink count becomes 0. The byte lists are
// sized from nrInks, so that member must stay declared ahead of them in the class.
TRefinementPair::TRefinementPair(TColorRefinement *refinement, int32_t n)
    : refinement_(refinement), nrInks(n > 0 ? n : 0), input_(size_t(nrInks), 0), output_(size_t(nrInks), 0)
{
}

// Input and output start from the same device values, cut rather than rounded to bytes. The target
// is also the aim, and the first iteration carries action -6. Null values leave the bytes at zero.
TRefinementPair::TRefinementPair(TColorRefinement *refinement, const double *values, const double *target)
    : TRefinementPair(refinement, refinement ? refinement->GetNrOfInks() : 0)
{
    for (int32_t i = 0; values && i < nrInks; ++i)
        input_[size_t(i)] = output_[size_t(i)] = to_byte(values[i], false);
    iterations.push_back(std::make_unique<TRefinementProjectionIteration>(this, nrInks, values, target, target, -6));
}

// Unlike the constructor above, input and output may differ and are rounded to nearest. The caller
// chooses the action of the first iteration.
TRefinementPair::TRefinementPair(TColorRefinement *refinement, const double *input, const double *output,
                                 const double *target, int32_t action)
    : TRefinementPair(refinement, refinement ? refinement->GetNrOfInks() : 0)
{
    for (int32_t i = 0; i < nrInks; ++i) {
        input_[size_t(i)] = input ? to_byte(input[i], true) : 0;
        output_[size_t(i)] = output ? to_byte(output[i], true) : 0;
    }
    iterations.push_back(
        std::make_unique<TRefinementProjectionIteration>(this, nrInks, output, target, target, action));
}

// For a patch whose colour is already known: the first iteration receives the measured colour in
// place of an action code, and an aim that may differ from the target. Bytes are cut, not rounded.
TRefinementPair::TRefinementPair(TColorRefinement *refinement, const double *input, const double *output,
                                 const double *target, const double *aim, const double *measured)
    : TRefinementPair(refinement, refinement ? refinement->GetNrOfInks() : 0)
{
    for (int32_t i = 0; i < nrInks; ++i) {
        input_[size_t(i)] = input ? to_byte(input[i], false) : 0;
        output_[size_t(i)] = output ? to_byte(output[i], false) : 0;
    }
    iterations.push_back(std::make_unique<TRefinementProjectionIteration>(this, nrInks, output, target, aim, measured));
}

// Makes a deep copy, bound to the given refinement or, when that is null, to the other pair's.
// Iterations are built with a pointer to their owning pair, so they cannot be shared or moved over
// and are rebuilt one by one.
TRefinementPair::TRefinementPair(const TRefinementPair &other, TColorRefinement *refinement)
    : TRefinementIterationOwner(), refinement_(refinement ? refinement : other.refinement_), nrInks(other.nrInks),
      status_(other.status_), input_(other.input_), output_(other.output_), ideal_(other.ideal_),
      inputValuesMeasured(other.inputValuesMeasured)
{
    for (const std::unique_ptr<TRefinementIteration> &it : other.iterations) {
        std::unique_ptr<TRefinementIteration> copy;
        // The clone keeps its kind; it is re-bound to this pair by rebuilding the same data.
        if (it->HasCandidates()) {
            const int32_t m = it->GetNrOfCandidates();
            std::vector<double> points(size_t(m) * size_t(nrInks));
            std::vector<double> labs;
            // The first candidate decides for the whole grid whether colours are copied.
            bool haveLabs = m > 0 && it->GetCandidateLab(0);
            for (int32_t j = 0; j < m; ++j) {
                std::copy(it->GetCandidateValues(j), it->GetCandidateValues(j) + nrInks,
                          &points[size_t(j) * size_t(nrInks)]);
                if (haveLabs)
                    labs.insert(labs.end(), it->GetCandidateLab(j), it->GetCandidateLab(j) + 3);
            }
            auto grid =
                std::make_unique<TRefinementGridIteration>(this, nrInks, m, points.data(), it->GetTargetLab(),
                                                           haveLabs ? labs.data() : nullptr, it->GetChoiceParameter());
            // The measurement is restored before the choice, the same order as in the reading
            // constructor. The expected colour is passed back as the aim of the choice.
            if (it->IsMeasured())
                grid->SetMeasured(it->GetMeasuredLab());
            if (it->GetChosenIndex() >= 0)
                grid->ChooseCandidate(it->GetChosenIndex(), it->GetExpectedLab());
            copy = std::move(grid);
        } else {
            auto p = std::make_unique<TRefinementProjectionIteration>(this, nrInks, it->GetValues(), it->GetTargetLab(),
                                                                      it->GetExpectedLab(), it->GetAction());
            if (it->IsMeasured())
                p->SetMeasured(it->GetMeasuredLab());
            copy = std::move(p);
        }
        iterations.push_back(std::move(copy));
    }
}

// Rebuilds a pair from the items that Write stores. The status is -1 from the start and becomes 0
// at the very end, so an early return leaves a partly read pair that is marked as failed. The ink
// count comes from the refinement and not from the text.
TRefinementPair::TRefinementPair(TColorRefinement *refinement, const char *text, const char *topic)
    : TRefinementPair(refinement, refinement ? refinement->GetNrOfInks() : 0)
{
    const PairReader r(text, topic);
    status_ = -1;
    if (nrInks <= 0 || nrInks > 32)
        return;
    std::vector<int> bytes(static_cast<size_t>(nrInks));
    if (!r.Ints("Input", nrInks, bytes.data()))
        return;
    // Only the low eight bits are used, so a stored 300 would become 44.
    for (int32_t i = 0; i < nrInks; ++i)
        input_[size_t(i)] = uint8_t(bytes[size_t(i)] & 0xff);
    if (!r.Ints("Output", nrInks, bytes.data()))
        return;
    for (int32_t i = 0; i < nrInks; ++i)
        output_[size_t(i)] = uint8_t(bytes[size_t(i)] & 0xff);
    double target[3] = {0, 0, 0};
    r.Reals("Target", 3, target);
    double lab[3];
    // Ideal and InputValuesMeasured are optional. When they are absent the lists stay empty, and
    // other methods read that emptiness as not set.
    if (r.Reals("Ideal", 3, lab))
        SetIdeal(lab);
    if (r.Reals("InputValuesMeasured", 3, lab))
        SetInputValuesMeasured(lab);
    int32_t count = 0, lastMeasured = 0;
    if (!r.Int("NrIterations", count) || !r.Int("Measured", lastMeasured))
        return;
    if (count < 1 || count > REFINEMENT_MAX_ITERATIONS)
        return;
    std::vector<double> values(static_cast<size_t>(nrInks));
    for (int32_t i = 0; i < count; ++i) {
        // Every iteration before the last must have been measured, since a refinement is added
        // after a measurement; the Measured item speaks for the last one alone. With three
        // iterations and Measured 0, the first two need a Measured item and the third does not.
        const bool measured = i != count - 1 || lastMeasured == 1;
        double aim[3] = {0, 0, 0}, meas[3] = {0, 0, 0};
        int32_t action = 0, points = 0;
        std::unique_ptr<TRefinementIteration> it;
        // The presence of this item is what tells a grid iteration from a projection.
        if (r.Int(name1("NrGridPoints", i), points)) {
            if (points < 1 || points > REFINEMENT_MAX_GRID_POINTS)
                return;
            // Write leaves these two out when they are negative, so -1 is the value for an absent
            // item.
            int32_t prediction = -1, selected = -1;
            r.Int(name1("PredictionGridPointIndex", i), prediction);
            r.Int(name1("SelectedGridPointIndex", i), selected);
            r.Reals(name1("Target", i), 3, aim);
            std::vector<double> grid(size_t(points) * size_t(nrInks));
            std::vector<double> labs(size_t(points) * 3, 0.0);
            bool anyLab = false;
            for (int32_t j = 0; j < points; ++j) {
                if (!r.Reals(name2("GridPoint", i, j), nrInks, &grid[size_t(j) * size_t(nrInks)]))
                    return;
                // Candidate colours are optional. If at least one is there the whole list is
                // passed on, and candidates without a colour have zeros.
                if (r.Reals(name2("GridPointLab", i, j), 3, &labs[size_t(j) * 3]))
                    anyLab = true;
            }
            if ((measured && !r.Reals(name1("Measured", i), 3, meas)) || !r.Int(name1("Action", i), action))
                return;
            auto g = std::make_unique<TRefinementGridIteration>(this, nrInks, points, grid.data(), target,
                                                                anyLab ? labs.data() : nullptr, prediction);
            if (measured) {
                g->SetMeasured(meas);
                // The stored index is checked against the number of points before it is used to
                // choose a candidate.
                if (selected >= 0 && selected < points)
                    g->ChooseCandidate(selected, aim);
            }
            it = std::move(g);
        } else {
            if (!r.Reals(name1("Proofed", i), nrInks, values.data()))
                return;
            r.Reals(name1("Target", i), 3, aim);
            if ((measured && !r.Reals(name1("Measured", i), 3, meas)) || !r.Int(name1("Action", i), action))
                return;
            auto p = std::make_unique<TRefinementProjectionIteration>(this, nrInks, values.data(), target, aim, action);
            if (measured || action == -3)
                p->SetMeasured(meas);
            it = std::move(p);
        }
        iterations.push_back(std::move(it));
    }
    // Reached when all iterations were read, and the one place in this constructor that marks the
    // pair as good.
    status_ = 0;
}

TRefinementPair::~TRefinementPair() = default;

double TRefinementPair::GetRefinementTolerance() const { return refinement_ ? refinement_->GetTolerance() : 0.0; }

int32_t TRefinementPair::GetRefinementFormula() const { return refinement_ ? refinement_->GetDifferenceFunction() : 0; }

// Stores the pair as items of one topic, in the layout that the reading constructor expects; a
// change to names or conditions has to be made in both. Returns -1 if the file or topic is null or
// if one of the items could not be added.
int32_t TRefinementPair::Write(RDB *file, const char *topic) const
{
    if (!file || !topic)
        return -1;
    bool ok = true;
    auto add = [&](const std::string &item, const std::string &value) {
        // The call stands to the left of the && so that later items are still written after one
        // has failed.
        ok = rdb_add_item(file, topic, item.c_str(), value.c_str(), "") && ok;
    };
    add("Input", ints_text(input_.data(), nrInks));
    add("Output", ints_text(output_.data(), nrInks));
    // The common target is taken from the first iteration, so an empty history has none to store.
    if (!iterations.empty())
        add("Target", reals_text(GetTarget(), 3));
    if (!ideal_.empty())
        add("Ideal", reals_text(ideal_.data(), 3));
    if (!inputValuesMeasured.empty())
        add("InputValuesMeasured", reals_text(inputValuesMeasured.data(), 3));
    add("NrIterations", std::to_string(iterations.size()));
    add("Measured", IsLastMeasured() ? "1" : "0");
    const int32_t count = int32_t(iterations.size());
    for (int32_t i = 0; i < count; ++i) {
        const TRefinementIteration &it = *iterations[size_t(i)];
        if (it.HasCandidates()) {
            const int32_t m = it.GetNrOfCandidates();
            // This item marks the iteration as a grid when it is read back, so a projection must
            // not have it.
            add(name1("NrGridPoints", i), std::to_string(m));
            if (it.GetChoiceParameter() >= 0)
                add(name1("PredictionGridPointIndex", i), std::to_string(it.GetChoiceParameter()));
            if (it.GetChosenIndex() >= 0)
                add(name1("SelectedGridPointIndex", i), std::to_string(it.GetChosenIndex()));
            add(name1("Target", i), reals_text(it.GetExpectedLab(), 3));
            for (int32_t j = 0; j < m; ++j) {
                add(name2("GridPoint", i, j), reals_text(it.GetCandidateValues(j), nrInks));
                if (it.GetCandidateLab(j))
                    add(name2("GridPointLab", i, j), reals_text(it.GetCandidateLab(j), 3));
            }
        } else {
            // The reader insists on Proofed, so an iteration without values is written as ones,
            // which is no ink.
            std::vector<double> ones(size_t(nrInks), 1.0);
            add(name1("Proofed", i), reals_text(it.GetValues() ? it.GetValues() : ones.data(), nrInks));
            add(name1("Target", i), reals_text(it.GetExpectedLab(), 3));
        }
        // The same condition as in the reader: a measurement is required for all but the last
        // iteration and stored for the last when it has one.
        if (i != count - 1 || it.IsMeasured())
            add(name1("Measured", i), reals_text(it.GetMeasuredLab(), 3));
        add(name1("Action", i), std::to_string(it.GetAction()));
    }
    return ok ? 0 : -1;
}

// Prints input bytes, output bytes and the text of the last action, which brings the line end. The
// action is returned even when there is no file to print to.
int32_t TRefinementPair::PrintAction(FILE *file) const
{
    const int32_t action = GetLastAction();
    if (file) {
        for (uint8_t b : input_)
            std::fprintf(file, "%3d ", int(b));
        std::fprintf(file, " - ");
        for (uint8_t b : output_)
            std::fprintf(file, "%3d ", int(b));
        std::fputs(ActionText(action), file);
    }
    return action;
}

// Prints the inks of the first iteration in percent, then the difference, the target and the
// latest measurement. A device value of 0.4 is shown as 60.0. Without a measurement the result is
// -1, which no real difference can be.
double TRefinementPair::PrintDeltaE(FILE *file) const
{
    const double *first = GetFirstValues();
    for (int32_t i = 0; file && first && i < nrInks; ++i)
        std::fprintf(file, "%9.1f", (1.0 - first[i]) * 100.0);
    // Measurements of overshoot corrections count here as well.
    const double *m = GetLastMeasurement(false);
    if (!m || iterations.empty())
        return -1;
    const double *t = GetTarget();
    const double de = std::sqrt(delta_e2(t, m, GetRefinementFormula()));
    if (file) {
        std::fprintf(file, "%13.2f    %9.2f%9.2f%9.2f    %9.2f%9.2f%9.2f\n", de, t[0], t[1], t[2], m[0], m[1], m[2]);
    }
    return de;
}

// The column widths are those of PrintDeltaE, nine characters per ink and then the fixed columns,
// so the two formats must be changed together. Null ink letters leave out the ink columns.
int32_t PrintDeltaEHeader(FILE *file, const char *inkLetters)
{
    if (!file)
        return -1;
    for (const char *p = inkLetters; p && *p; ++p) {
        const char letter[2] = {*p, 0};
        std::fprintf(file, "%9s", letter);
    }
    std::fprintf(file, "%13s    %9s%9s%9s    %9s%9s%9s\n", "deltaE", "L-in", "a-in", "b-in", "L-out", "a-out", "b-out");
    return 0;
}

// The target is taken from the first iteration and thus stays the same through the history, while
// the aim may change from step to step. An empty history has no target, so callers make sure that
// an iteration exists.
std::unique_ptr<TRefinementIteration> TRefinementPair::NewProjection(const double *values, const double *aim,
                                                                     int32_t action)
{
    return std::make_unique<TRefinementProjectionIteration>(this, nrInks, values, GetTarget(), aim, action);
}

// Takes over the iteration; when the history is full it is destroyed on return. Callers change
// output_ after this has succeeded, which keeps bytes and history in step.
int32_t TRefinementPair::Append(std::unique_ptr<TRefinementIteration> iteration)
{
    // A full history takes no further step; the pair stays as it is.
    if (int32_t(iterations.size()) >= REFINEMENT_MAX_ITERATIONS)
        return -3;
    iterations.push_back(std::move(iteration));
    return 0;
}

// Null values leave the output bytes as they are.
void TRefinementPair::SetOutputFrom(const double *values, bool round)
{
    for (int32_t i = 0; values && i < nrInks; ++i)
        output_[size_t(i)] = to_byte(values[i], round);
}

// Returns -1 without an iteration or colour, and -2 when the last iteration is done already or
// carries a failed action. Otherwise the iteration's own result is passed on.
int32_t TRefinementPair::SetMeasurement(const double *lab)
{
    TRefinementIteration *last = Last();
    if (!last || !lab)
        return -1;
    if (last->IsDone() || IsFailedAction(last->GetAction()))
        return -2;
    return last->SetMeasured(lab);
}

// A new step needs a measured last iteration that is not yet done. Being done is tested first, so
// it gives -2 whatever the measurement state; a last iteration without measurement gives -1 and a
// full history -3.
int32_t TRefinementPair::AddRefinement(const double *values, const double *aim, int32_t action, bool round)
{
    TRefinementIteration *last = Last();
    if (last && last->IsDone())
        return -2;
    if (!last || !last->IsMeasured())
        return -1;
    if (const int32_t rc = Append(NewProjection(values, aim, action)))
        return rc;
    SetOutputFrom(values, round);
    return 0;
}

// Adds a step with the same values and aim under another action. The output bytes need no update
// because the values do not change.
int32_t TRefinementPair::RepeatLast(int32_t action)
{
    TRefinementIteration *last = Last();
    if (!last || !last->IsMeasured())
        return -1;
    return Append(NewProjection(last->GetValues(), last->GetExpectedLab(), action));
}

// Goes back to the iteration before the last real step and appends its values as a new step with
// action 4, so nothing is removed from the history.
int32_t TRefinementPair::Revert(bool round)
{
    if (iterations.empty())
        return -1;
    const int32_t count = int32_t(iterations.size());
    int32_t k = 0;
    // Counts the overshoot corrections and grid charts at the end, which belong to the step before
    // them. For the actions -3, 3, 5, 5 this gives k = 2 and index 4 - 4 = 0, the state before the
    // step with action 3. A negative index falls back to the first iteration.
    for (int32_t i = count - 1; i >= 0; --i) {
        const int32_t a = iterations[size_t(i)]->GetAction();
        if (a != 5 && a != 8)
            break;
        ++k;
    }
    const int32_t index = count - (k + 2);
    const TRefinementIteration &source = *iterations[size_t(index >= 0 ? index : 0)];
    // An iteration without values, such as a grid with no choice made, is replaced by the values
    // of the first one.
    std::vector<double> values(source.GetValues() ? source.GetValues() : GetFirstValues(),
                               (source.GetValues() ? source.GetValues() : GetFirstValues()) + nrInks);
    if (const int32_t rc = Append(NewProjection(values.data(), source.GetExpectedLab(), 4)))
        return rc;
    SetOutputFrom(values.data(), round);
    return 0;
}

// Overrides the values of the last iteration from nrInks ink bytes. The bytes are also copied
// straight to output_, so that cutting in to_byte cannot move one of them by a level.
int32_t TRefinementPair::SetLastOutput(const uint8_t *bytes)
{
    TRefinementIteration *last = Last();
    if (!last || !bytes)
        return -1;
    std::vector<double> values(static_cast<size_t>(nrInks));
    for (int32_t i = 0; i < nrInks; ++i)
        values[size_t(i)] = 1.0 - bytes[i] / 255.0;
    last->SetValues(values.data(), nrInks);
    std::copy(bytes, bytes + nrInks, output_.begin());
    return 0;
}

// Mixes the last two iterations: x = 0 gives the earlier one, x = 1 the last, and other values
// extrapolate. From 0.8 to 0.6 an x of 1.5 gives 0.5. The history is not changed, but the output
// bytes are. The returned values are not clamped, while the bytes are, and the caller owns the
// array.
std::unique_ptr<double[]> TRefinementPair::Interpolate(double x, bool round)
{
    if (iterations.size() < 2)
        return nullptr;
    const double *p = iterations[iterations.size() - 2]->GetValues();
    const double *l = iterations.back()->GetValues();
    if (!p || !l)
        return nullptr;
    std::unique_ptr<double[]> v(new double[size_t(nrInks)]);
    for (int32_t i = 0; i < nrInks; ++i)
        v[size_t(i)] = p[i] + (l[i] - p[i]) * x;
    SetOutputFrom(v.get(), round);
    return v;
}

// Ends the history with an iteration of action 10 that repeats the values and aim of the one
// before it. A second call in a row finds that action and does nothing.
int32_t TRefinementPair::AddInputRemeasurement()
{
    if (iterations.empty())
        return -1;
    if (GetLastAction() == 10)
        return 0;
    // Without a remeasured input colour the newest iteration is dropped and the one before it is
    // repeated. The first iteration is kept in any case, because it holds the target.
    if (inputValuesMeasured.empty() && iterations.size() > 1)
        iterations.pop_back();
    TRefinementIteration *last = Last();
    // A last iteration that still lacks a measurement takes the remeasured input colour as its
    // own.
    if (!inputValuesMeasured.empty() && !last->IsMeasured())
        last->SetMeasured(inputValuesMeasured.data());
    return Append(NewProjection(last->GetValues(), last->GetExpectedLab(), 10));
}

// Replaces the last iteration by a grid of m candidates, with nrInks values per candidate in a
// row. The history does not get longer, but the values of the replaced iteration are gone, so
// callers compute their points first. The new object is complete before the assignment destroys
// the old one, which matters when the only iteration also supplies the target.
int32_t TRefinementPair::SetGrid(int32_t m, const double *candidates, const double *labs, int32_t prediction)
{
    if (m < 1 || m > REFINEMENT_MAX_GRID_POINTS || !candidates || iterations.empty())
        return -1;
    iterations.back() =
        std::make_unique<TRefinementGridIteration>(this, nrInks, m, candidates, GetTarget(), labs, prediction);
    return 0;
}

// Counts the candidates only while the iteration's action is 8, whereas GetGridPoint and
// GetPredictionGridPoint look just for candidates.
int32_t TRefinementPair::GetGridPointCount() const
{
    const TRefinementIteration *last = Last();
    return last && last->HasCandidates() && last->GetAction() == 8 ? last->GetNrOfCandidates() : 0;
}

const double *TRefinementPair::GetGridPoint(int32_t index) const
{
    const TRefinementIteration *last = Last();
    return last && last->HasCandidates() ? last->GetCandidateValues(index) : nullptr;
}

int32_t TRefinementPair::GetPredictionGridPoint() const
{
    const TRefinementIteration *last = Last();
    return last && last->HasCandidates() ? last->GetChoiceParameter() : -1;
}

int32_t TRefinementPair::SetGridPointLabs(const double *labs)
{
    TRefinementIteration *last = Last();
    return last && last->HasCandidates() ? last->SetCandidateLabs(labs) : -1;
}

// Choosing a candidate also makes it the pair's output. The bytes follow the rounding setting of
// the refinement and are cut when there is no refinement.
int32_t TRefinementPair::SelectGridPoint(int32_t index, const double *aim)
{
    TRefinementIteration *last = Last();
    if (!last || !last->HasCandidates() || last->ChooseCandidate(index, aim) != 0)
        return -1;
    SetOutputFrom(last->GetValues(), refinement_ && refinement_->RoundsToNearest(0));
    return 0;
}

const double *TRefinementPair::GetFirstValues() const
{
    return iterations.empty() ? nullptr : iterations.front()->GetValues();
}

// A grid without a choice has no single set of values, so it gives null like an empty history, and
// callers must expect that.
const double *TRefinementPair::GetLastValues() const
{
    const TRefinementIteration *last = Last();
    if (!last || (last->HasCandidates() && last->GetChosenIndex() < 0))
        return nullptr;
    return last->GetValues();
}

// The first iteration holds the target for the whole pair. The pointer leads into that iteration,
// so it lasts no longer than the iteration does.
const double *TRefinementPair::GetTarget() const
{
    return iterations.empty() ? nullptr : iterations.front()->GetTargetLab();
}

const double *TRefinementPair::GetLastAim() const
{
    const TRefinementIteration *last = Last();
    return last ? last->GetExpectedLab() : nullptr;
}

// Null clears the colour. Whether one is set also matters elsewhere: it makes the pair a grid
// candidate and changes the status in ExportHistory.
void TRefinementPair::SetIdeal(const double *lab)
{
    if (lab)
        ideal_.assign(lab, lab + 3);
    else
        ideal_.clear();
}

// Null clears the colour. AddInputRemeasurement takes a different path depending on whether it is
// set.
void TRefinementPair::SetInputValuesMeasured(const double *lab)
{
    if (lab)
        inputValuesMeasured.assign(lab, lab + 3);
    else
        inputValuesMeasured.clear();
}

// An empty history answers -4, the code for no action performed.
int32_t TRefinementPair::GetLastAction() const
{
    const TRefinementIteration *last = Last();
    return last ? last->GetAction() : -4;
}

// With a single iteration its own action is returned, so a lone grid chart counts as its own
// predecessor.
int32_t TRefinementPair::GetPreviousAction() const
{
    if (iterations.empty())
        return -4;
    return iterations.size() == 1 ? iterations[0]->GetAction() : iterations[iterations.size() - 2]->GetAction();
}

bool TRefinementPair::IsLastWithinTolerance() const
{
    const TRefinementIteration *last = Last();
    return last && last->IsDone();
}

bool TRefinementPair::IsLastMeasured() const
{
    const TRefinementIteration *last = Last();
    return last && last->IsMeasured();
}

bool TRefinementPair::HasLastFailed() const { return IsFailedAction(GetLastAction()); }

// Returns null for an index out of range. The pair keeps ownership of the iteration.
TRefinementIteration *TRefinementPair::GetIteration(int32_t index) const
{
    return index >= 0 && size_t(index) < iterations.size() ? iterations[size_t(index)].get() : nullptr;
}

// Searches backwards from the newest iteration. With skipOvershoot, measurements taken after an
// overshoot correction, action 5, are passed over. Null means that no suitable measurement exists.
const double *TRefinementPair::GetLastMeasurement(bool skipOvershoot) const
{
    for (size_t i = iterations.size(); i-- > 0;) {
        const TRefinementIteration &it = *iterations[i];
        if (it.IsMeasured() && (!skipOvershoot || it.GetAction() != 5))
            return it.GetMeasuredLab();
    }
    return nullptr;
}

// Compares squared differences and takes one root at the end. A pair without measurements gives
// 0.0, the same as a perfect match, so a caller has to check for measurements separately.
double TRefinementPair::GetBestDeltaE() const
{
    double best = 100000;
    bool any = false;
    for (const std::unique_ptr<TRefinementIteration> &it : iterations)
        if (it->IsMeasured()) {
            any = true;
            best = std::min(best, delta_e2(it->GetTargetLab(), it->GetMeasuredLab(), GetRefinementFormula()));
        }
    return any ? std::sqrt(best) : 0.0;
}

// Looks at the input bytes beyond the first four channels. GetFreeChannelSets uses it to decide
// whether a four-ink separation describes the patch.
bool TRefinementPair::UsesExtraChannels() const
{
    for (int32_t i = 4; i < nrInks; ++i)
        if (input_[size_t(i)] != 0)
            return true;
    return false;
}

// ---------------------------------------------------------------- grid charts

bool TRefinementPair::IsGridCandidate() const
{
    // A pair with an ideal colour qualifies whatever its actions were. Otherwise the last action
    // must be a refining one, and a grid chart as the previous step rules out another.
    if (!ideal_.empty())
        return true;
    if (GetPreviousAction() == 8)
        return false;
    return IsRefiningAction(GetLastAction());
}

// Works out the base values and the free inks of a simple grid and counts its points. A zero
// result means that no grid is possible, and base and channels are then left unwritten.
// GenerateGridChart uses the count as a yes or no and counts its own points.
int32_t TRefinementPair::CountGridPoints(const Combinations *combinations, std::vector<double> *base,
                                         std::vector<int32_t> *channels) const
{
    if (iterations.size() < 2)
        return 0;
    std::vector<bool> free(static_cast<size_t>(nrInks), false);
    // With fewer than five inks, or without combinations, all channels except channel 3 may vary.
    if (nrInks < 5 || !combinations || combinations->empty()) {
        for (int32_t c = 0; c < nrInks; ++c)
            free[size_t(c)] = c != 3;
    } else {
        const char *mask = refinement_ ? refinement_->GetInkLockMask() : nullptr;
        const size_t maskLen = mask ? std::strlen(mask) : 0;
        for (const std::vector<int32_t> &combo : *combinations) {
            bool fits = true;
            for (int32_t c = 0; c < nrInks && fits; ++c) {
                const int32_t state = size_t(c) < combo.size() ? combo[size_t(c)] : -1;
                // An ink with state -1 must be absent in the input and one with -2 at full,
                // otherwise the combination does not fit the patch. For the states 1, 2, -1, 3, -2
                // the third byte must be 0 and the fifth 255, and channels 0, 1 and 3 become free.
                if ((state == -1 && input_[size_t(c)] != 0) || (state == -2 && input_[size_t(c)] < 255))
                    fits = false;
            }
            if (!fits)
                continue;
            // Free inks are merged over all fitting combinations. A '-' in the lock mask keeps an
            // ink fixed, and channels beyond the end of the mask are not locked.
            for (int32_t c = 0; c < nrInks; ++c)
                if (size_t(c) < combo.size() && combo[size_t(c)] >= 0 && !(size_t(c) < maskLen && mask[c] == '-'))
                    free[size_t(c)] = true;
        }
    }
    const TRefinementIteration &last = *iterations.back();
    // After a failed action the values of the iteration before it are the base, since the last
    // attempt led nowhere.
    const bool fromLast = !IsFailedAction(last.GetAction()) && last.GetValues();
    const TRefinementIteration &src = fromLast ? last : *iterations[iterations.size() - 2];
    std::vector<double> values(size_t(nrInks), 1.0);
    if (src.GetValues())
        std::copy(src.GetValues(), src.GetValues() + nrInks, values.begin());
    int32_t count = 0;
    std::vector<int32_t> set;
    for (int32_t c = 0; c < nrInks; ++c) {
        if (!free[size_t(c)])
            continue;
        set.push_back(c);
        // A free ink counts once for each direction it can move in. Values 0.5, 0.5 and 1 give 2 +
        // 2 + 1 = 5, because an ink at 1 is absent and cannot be lowered. The point of the last
        // iteration itself adds one more.
        count += values[size_t(c)] > 0 ? 1 : 0;
        count += values[size_t(c)] < 1 ? 1 : 0;
    }
    if (count == 0)
        return 0;
    if (fromLast)
        ++count;
    if (base)
        *base = values;
    if (channels)
        *channels = set;
    return count;
}

// Builds a grid that moves one free ink at a time, down and up by a common step, and puts it in
// place of the last iteration. The step follows from how far the last refinement moved.
int32_t TRefinementPair::GenerateGridChart(const Combinations *combinations)
{
    std::vector<double> base;
    std::vector<int32_t> channels;
    if (CountGridPoints(combinations, &base, &channels) == 0)
        return -1;
    std::vector<int32_t> b(static_cast<size_t>(nrInks));
    for (int32_t c = 0; c < nrInks; ++c)
        b[size_t(c)] = int32_t(std::lround((1.0 - base[size_t(c)]) * 255.0));
    const double *last = iterations.back()->GetValues();
    const double *prev = iterations[iterations.size() - 2]->GetValues();
    double sum = 0;
    int32_t m = 0;
    // Averages the change over the inks that moved; the last channel is left out. Changes below
    // 0.0009 are ignored, well under one byte level.
    for (int32_t c = 0; last && prev && c < nrInks - 1; ++c) {
        const double d = std::fabs(last[c] - prev[c]);
        if (d >= 0.0009) {
            sum += d;
            ++m;
        }
    }
    double step;
    // After an empty refinement, or when no ink moved, the colour difference sets the step
    // instead: it is rounded up and capped at 5, so a difference of 2.3 gives 3 levels.
    if (GetPreviousAction() == 9 || sum == 0 || m == 0) {
        const double *measured = GetLastMeasurement(false);
        // Without any measurement the smallest step of one level is taken.
        const double de = measured ? std::sqrt(delta_e2(GetTarget(), measured, GetRefinementFormula())) : 1.0;
        step = std::clamp(std::ceil(de), 0.0, 5.0);
    } else {
        // A move of whole byte levels is that many levels, not one more from rounding noise.
        step = std::ceil(sum * 255.0 / m - 1e-6);
    }
    const int32_t s = int32_t(uint8_t(std::min(255.0, std::round(step))));
    std::vector<double> points;
    int32_t count = 0;
    for (int32_t c : channels) {
        // An ink at byte 0 has no lower neighbour and one at 255 no higher one, so an ink gives
        // one or two points. Each point is a copy of the base with one entry changed: from byte
        // 100 with step 3 the two points stand at 97 and 103. A step past the end stops there.
        if (b[size_t(c)] != 0) {
            points.insert(points.end(), base.begin(), base.end());
            points[points.size() - size_t(nrInks) + size_t(c)] = std::min(1.0, 1.0 - (b[size_t(c)] - s) / 255.0);
            ++count;
        }
        if (b[size_t(c)] != 255) {
            points.insert(points.end(), base.begin(), base.end());
            points[points.size() - size_t(nrInks) + size_t(c)] = std::max(0.0, 1.0 - (b[size_t(c)] + s) / 255.0);
            ++count;
        }
    }
    if (count == 0)
        return -1;
    return SetGrid(count, points.data(), nullptr, -1);
}

// Rejects the whole list if a point has the wrong number of inks, since the points are joined into
// one flat array. The last point of the list is taken as the prediction.
int32_t TRefinementPair::SetGridPoints(const std::vector<std::vector<double>> &list)
{
    if (list.empty() || int32_t(list.size()) > REFINEMENT_MAX_GRID_POINTS)
        return -1;
    std::vector<double> points;
    for (const std::vector<double> &p : list) {
        if (int32_t(p.size()) != nrInks)
            return -1;
        points.insert(points.end(), p.begin(), p.end());
    }
    return SetGrid(int32_t(list.size()), points.data(), nullptr, int32_t(list.size()) - 1);
}

// Takes ink amounts, where 1 is full ink, and inverts a copy into device values: 0.3 becomes 0.7.
int32_t TRefinementPair::SetGridPointsFromInks(const std::vector<std::vector<double>> &inks)
{
    std::vector<std::vector<double>> list = inks;
    for (std::vector<double> &p : list)
        for (double &v : p)
            v = 1.0 - v;
    return SetGridPoints(list);
}

int32_t TRefinementPair::CountGridCharts() const
{
    int32_t n = 0;
    for (const std::unique_ptr<TRefinementIteration> &it : iterations)
        n += it->GetAction() == 8 ? 1 : 0;
    return n;
}

// Returns groups of inks that may vary together. Unlike CountGridPoints it keeps the combinations
// apart, so that BuildGridOffsets pairs inks within one combination only. A group may be empty
// when its inks are locked.
std::vector<std::vector<int32_t>> TRefinementPair::GetFreeChannelSets(const Combinations *combinations) const
{
    const char *mask = refinement_ ? refinement_->GetInkLockMask() : nullptr;
    const size_t maskLen = mask ? std::strlen(mask) : 0;
    auto unlocked = [&](int32_t c) { return !(size_t(c) < maskLen && mask[c] == '-'); };
    std::vector<std::vector<int32_t>> sets;
    const int32_t mode = refinement_ ? refinement_->GetSeparationMode() : 0;
    // In separation modes 1 and 2 a patch without extra inks is varied in the first four channels
    // only.
    if ((mode == 1 || mode == 2) && !UsesExtraChannels()) {
        std::vector<int32_t> set;
        for (int32_t c = 0; c < std::min(nrInks, 4); ++c)
            if (unlocked(c))
                set.push_back(c);
        sets.push_back(set);
    } else if (nrInks > 4 && combinations && !combinations->empty()) {
        for (const std::vector<int32_t> &combo : *combinations) {
            bool restricted = false, fits = true;
            for (int32_t c = 0; c < nrInks; ++c) {
                const int32_t state = size_t(c) < combo.size() ? combo[size_t(c)] : -1;
                restricted = restricted || state < 0;
                if ((state == -1 && input_[size_t(c)] != 0) || (state == -2 && input_[size_t(c)] < 255))
                    fits = false;
            }
            // A combination that holds no ink fixed is passed over as well, not just one that does
            // not fit the input bytes.
            if (!restricted || !fits)
                continue;
            std::vector<int32_t> set;
            for (int32_t c = 0; c < nrInks; ++c)
                if (size_t(c) < combo.size() && combo[size_t(c)] >= 0 && unlocked(c))
                    set.push_back(c);
            sets.push_back(set);
        }
    } else {
        std::vector<int32_t> set;
        for (int32_t c = 0; c < nrInks; ++c)
            if (unlocked(c))
                set.push_back(c);
        sets.push_back(set);
    }
    return sets;
}

// Offsets are counted in steps, so the byte reached is base + step * offset, and a move beyond 0
// or 255 is left out. For base 10, step 4 and q = 2 both -2 and +2 are added; with q = 3 the lower
// move would need 12 levels, so only +3 remains.
void TRefinementPair::GetSingleChannelOffsets(const std::vector<int32_t> &set, const std::vector<int32_t> &base,
                                              int32_t q, int32_t step, std::vector<std::vector<int32_t>> *out) const
{
    for (int32_t c : set) {
        std::vector<int32_t> o(static_cast<size_t>(nrInks), 0);
        if (q * step <= base[size_t(c)]) {
            o[size_t(c)] = -q;
            out->push_back(o);
        }
        if (255 - q * step >= base[size_t(c)]) {
            o[size_t(c)] = q;
            out->push_back(o);
        }
    }
}

// Moves two inks together, the second by r = q - 1 steps and the first by 1 to r. For q = 1 there
// is nothing to add. For q = 3 the sizes are (1, 2) and (2, 2), and since the inks also appear in
// swapped order, (2, 1) is covered too. Repeats that this creates are removed by the caller.
void TRefinementPair::GetChannelPairOffsets(const std::vector<int32_t> &set, const std::vector<int32_t> &base,
                                            int32_t q, int32_t step, std::vector<std::vector<int32_t>> *out) const
{
    const int32_t r = q - 1;
    for (int32_t c1 : set)
        for (int32_t c2 : set) {
            if (c1 == c2)
                continue;
            for (int32_t e = 1; e <= r; ++e) {
                const int32_t b1 = base[size_t(c1)], b2 = base[size_t(c2)];
                auto put = [&](int32_t v1, int32_t v2) {
                    std::vector<int32_t> o(static_cast<size_t>(nrInks), 0);
                    o[size_t(c1)] = v1;
                    o[size_t(c2)] = v2;
                    out->push_back(std::move(o));
                };
                if (b1 >= e * step && b2 >= r * step)
                    put(-e, -r);
                if (e * step <= b1 && 255 - r * step >= b2)
                    put(-e, r);
                if (255 - e * step > b1 && r * step <= b2)
                    put(e, -r);
                if (255 - e * step > b1 && 255 - r * step > b2)
                    put(e, r);
            }
        }
}

// Collects offsets from small to large until the budget is full, then sorts them and puts the
// unchanged point last. GenerateExtendedGridChart relies on that place for its prediction index.
std::vector<std::vector<int32_t>> TRefinementPair::BuildGridOffsets(const std::vector<std::vector<int32_t>> &sets,
                                                                    const std::vector<int32_t> &base, int32_t step,
                                                                    double limit, int32_t budget) const
{
    std::vector<std::vector<int32_t>> offsets;
    // Ignores duplicates and whatever exceeds the budget, so nearer offsets win because they come
    // first.
    auto add = [&](std::vector<int32_t> o) {
        if (int32_t(offsets.size()) >= budget)
            return;
        if (std::find(offsets.begin(), offsets.end(), o) == offsets.end())
            offsets.push_back(std::move(o));
    };
    bool anySet = false;
    for (const auto &set : sets)
        anySet = anySet || !set.empty();
    if (anySet) {
        // Levels grow by one step each; past 255 / step no offset stays within the bytes.
        for (int32_t t = 0; int32_t(offsets.size()) < budget; ++t) {
            // Even rounds move single inks by q steps, odd rounds move pairs by up to q - 1. The
            // order is thus singles of 1, no pairs, singles of 2, pairs of 1, singles of 3, pairs
            // of up to 2 and so on.
            const int32_t q = t / 2 + 1;
            const int32_t largest = t % 2 == 0 ? q : q - 1;
            if (largest > limit || (q - 1) * step > 255)
                break;
            for (const auto &set : sets) {
                std::vector<std::vector<int32_t>> level;
                if (t % 2 == 0)
                    GetSingleChannelOffsets(set, base, q, step, &level);
                else
                    GetChannelPairOffsets(set, base, q, step, &level);
                for (std::vector<int32_t> &o : level)
                    add(std::move(o));
            }
        }
    }
    std::sort(offsets.begin(), offsets.end());
    if (budget <= 0) {
        offsets.clear();
    } else {
        const std::vector<int32_t> zero(static_cast<size_t>(nrInks), 0);
        // One place is reserved for the zero offset. With a budget of 20 and twenty offsets found,
        // the last in sort order is dropped to make room.
        offsets.erase(std::remove(offsets.begin(), offsets.end(), zero), offsets.end());
        if (int32_t(offsets.size()) > budget - 1)
            offsets.resize(size_t(budget - 1));
        offsets.push_back(zero);
    }
    return offsets;
}

// Builds a wider grid around the last values, with single inks and pairs of inks moved, and puts
// it in place of the last iteration. The budget limits the number of points including the
// unchanged one; a budget of zero or less gives no offsets and returns -1.
int32_t TRefinementPair::GenerateExtendedGridChart(int32_t budget, const Combinations *combinations)
{
    const TRefinementIteration *last = Last();
    if (!last || !last->GetValues() || nrInks <= 0)
        return -1;
    std::vector<int32_t> b(static_cast<size_t>(nrInks));
    for (int32_t c = 0; c < nrInks; ++c)
        b[size_t(c)] = int32_t(std::lround((1.0 - std::clamp(last->GetValues()[c], 0.0, 1.0)) * 255.0));
    // The first grid uses steps of 4 levels and offsets up to 25 steps. After an earlier grid the
    // step is 2 and the reach follows the largest ink change of the last iteration: a change of
    // 0.04 gives a limit of 10.2, so offsets up to 10 steps. The lower bound of 1 lets single
    // steps through when nothing moved.
    const bool hadGrid = CountGridCharts() > 0;
    double limit = 25;
    if (hadGrid && iterations.size() >= 2) {
        const double *prev = iterations[iterations.size() - 2]->GetValues();
        double most = 0;
        for (int32_t c = 0; prev && c < nrInks; ++c)
            most = std::max(most, std::fabs(last->GetValues()[c] - prev[c]));
        limit = std::max(1.0, 255.0 * most);
    }
    const int32_t step = hadGrid ? 2 : 4;

    const std::vector<std::vector<int32_t>> offsets =
        BuildGridOffsets(GetFreeChannelSets(combinations), b, step, limit, budget);
    if (offsets.empty())
        return -1;
    std::vector<double> points;
    // Turns an offset back into device values: byte 100 with offset -2 and step 4 becomes 92 and
    // so about 0.639.
    for (const std::vector<int32_t> &o : offsets)
        for (int32_t c = 0; c < nrInks; ++c)
            points.push_back(std::clamp(1.0 - (b[size_t(c)] + step * o[size_t(c)]) / 255.0, 0.0, 1.0));
    // The final offset is the zero one, so the prediction points at the unmoved values.
    return SetGrid(int32_t(offsets.size()), points.data(), nullptr, int32_t(offsets.size()) - 1);
}

// ---------------------------------------------------------------- history

TRefinementHistory TRefinementPair::ExportHistory() const
{
    // Sums up the pair as a status, its input, its final values and one step per iteration after
    // the first. The status is 0 for settled, 1 for still open or given up, and 2 for given up
    // right after a grid chart. An action that fits none of the groups, or an empty history,
    // returns the record as it was constructed.
    TRefinementHistory record;
    const TRefinementIteration *last = Last();
    const int32_t action = last ? last->GetAction() : -4;
    auto among = [](int32_t v, std::initializer_list<int32_t> list) {
        return std::find(list.begin(), list.end(), v) != list.end();
    };
    int32_t status;
    // Being done is tested before the action, so a pair within tolerance has status 0 even if its
    // last action is in one of the lists below.
    if (last && (last->IsDone() || action == 0)) {
        status = 0;
    } else if (among(action, {1, 2, 3, 5, 6, 7, 8, -3})) {
        status = 1;
    } else if (among(action, {4, 9, -1, -2})) {
        // A pair that gave up right after a grid chart failed; with an ideal colour it settled
        // on the closest colour it could reach.
        const size_t n = iterations.size();
        // With a single iteration its own action stands in for the one before.
        const int32_t before = n >= 2 ? iterations[n - 2]->GetAction() : action;
        status = !ideal_.empty() ? 1 : before == 8 ? 2 : 1;
    } else {
        return record;
    }
    record.status = status;
    record.input.resize(size_t(nrInks));
    for (int32_t c = 0; c < nrInks; ++c)
        record.input[size_t(c)] = 1.0 - input_[size_t(c)] / 255.0;
    const double *values = last ? last->GetValues() : nullptr;
    record.values.assign(size_t(nrInks), 0.0);
    // Values are copied when the iteration has at least nrInks of them; otherwise the zeros set
    // above remain.
    if (values && last->GetNrOfValues() >= nrInks)
        std::copy(values, values + nrInks, record.values.begin());
    const double *target = GetTarget();
    if (target)
        record.target.assign(target, target + 3);
    // A step joins two iterations: the colour and values come from the earlier one, the kind from
    // the action of the later one. Actions -3, 3, 8 give two steps, the first with the initial
    // measurement and kind 1, the second with the result of action 3 and kind 3.
    for (size_t i = 1; i < iterations.size(); ++i) {
        const TRefinementIteration &it = *iterations[i];
        const int32_t a = it.GetAction();
        // Actions outside this range, such as 10 for a remeasured input, leave no step.
        if (a < -2 || a > 9)
            continue;
        const TRefinementIteration &prev = *iterations[i - 1];
        TRefinementHistory::Step step;
        if (prev.IsMeasured() && prev.GetMeasuredLab())
            step.measuredLab.assign(prev.GetMeasuredLab(), prev.GetMeasuredLab() + 3);
        if (prev.GetValues())
            step.values.assign(prev.GetValues(), prev.GetValues() + prev.GetNrOfValues());
        step.kind = among(a, {0, 7}) ? 0 : a == 4 ? 4 : a == 8 ? 3 : among(a, {9, -1, -2}) ? 2 : 1;
        if (a == 8)
            for (int32_t k = 0; k < it.GetNrOfCandidates(); ++k) {
                // Points and colours are added in parallel, with an empty entry for an absent one,
                // so the same index fits both lists.
                const double *v = it.GetCandidateValues(k);
                const double *lab = it.GetCandidateLab(k);
                step.gridPoints.emplace_back(v ? std::vector<double>(v, v + nrInks) : std::vector<double>());
                step.gridLabs.emplace_back(lab ? std::vector<double>(lab, lab + 3) : std::vector<double>());
            }
        record.steps.push_back(std::move(step));
    }
    return record;
}
