// Process refinements: construction, pairs, and the refinement file with its relinearisation
// topics and text report.
#include "tprocrefinement.h"

#include "tcgats.h"
#include "tcgatsconverter.h"
#include "tlibrary.h"
#include "tcms_proc.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproclinkfac.h"
#include "tprocrefinementacceleratorlocal.h"
#include "tprocrefinementacceleratormc.h"
#include "tprocrefinementacceleratornandk.h"

#include <reuse/rdb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace {

const char kEscapeSet[] = "$% ./\\*[]@?:|#<>\";";
// Longest refinement file read into memory, and the most pairs a file may declare.
constexpr std::uintmax_t kMaxFileSize = std::uintmax_t(256) << 20;
// Load refuses a larger count before it builds a single pair, so a damaged NrPairs cannot start a
// near endless loop.
constexpr int32_t kMaxPairs = 1000000;
// This counts bytes. Every name that cut() passes on is held to it, whether it comes from a caller
// or from a file.
constexpr size_t kNameMax = 255;

// Null becomes an empty string, which the rest of the class reads as "no name given". A name of
// 300 bytes keeps its first 255.
std::string cut(const char *text)
{
    std::string s = text ? text : "";
    if (s.size() > kNameMax)
        s.resize(kNameMax);
    return s;
}

// Leaves out untouched when the item is missing, so a caller's default survives a failed lookup.
// The buffer is zeroed and has one byte more than the longest value, which leaves room for the
// terminator.
bool text_value(const std::string &text, const char *topic, const char *item, std::string &out)
{
    char value[RDB_VALUE_MAX + 1] = {};
    if (!rdb_text_get_value(text.c_str(), topic, item, value))
        return false;
    out = value;
    return true;
}

// Like text_value, this keeps the caller's default when nothing usable is found. Trailing text is
// ignored, so "12abc" gives 12, while text without leading digits fails.
bool int_value(const std::string &text, const char *topic, const char *item, int32_t &out)
{
    std::string v;
    if (!text_value(text, topic, item, v))
        return false;
    char *end = nullptr;
    const long x = std::strtol(v.c_str(), &end, 10);
    if (end == v.c_str())
        return false;
    // An oversized number saturates instead of wrapping. A huge Version therefore becomes
    // INT32_MAX and is still turned away by Load as too new, rather than passing as a small or
    // negative one.
    out = int32_t(std::clamp<long>(x, INT32_MIN, INT32_MAX));
    return true;
}

} // namespace

// A constructor cannot return Load's result, so it is kept in status_. Check GetStatus() for 0
// before using the object, as the code that opens a previous refinement does.
TProcRefinement::TProcRefinement(TLibraryRef library, const char *name) : TColorRefinement(std::move(library))
{
    status_ = Load(name);
}

// Builds an empty refinement for a new session; pairs come later through LoadChart, the proofer or
// measurements. With loadPrevious the earlier file is opened here just for its ramps, curves and
// ramp measurement. Its pairs are not taken over: ApplyPrevious reaches them by name when they are
// needed.
TProcRefinement::TProcRefinement(TLibraryRef library, int32_t nrOfInks, const char *strategy, const char *proofer,
                                 const char *chart, int32_t global, int32_t inkSet, const char *previous,
                                 const char *dumpSubfolder, bool loadPrevious)
    : TColorRefinement(std::move(library), nrOfInks, inkSet), previousName_(cut(previous)),
      dumpSubfolder_(dumpSubfolder ? dumpSubfolder : ""), strategyName_(cut(strategy)), prooferName_(cut(proofer)),
      chartName_(cut(chart)), global_(global)
{
    if (loadPrevious && !previousName_.empty()) {
        TProcRefinement prev(GetLibrary(), previousName_.c_str());
        // A previous refinement that cannot be loaded is no error at this point; the new one
        // simply starts without curves. AddMeasurement reports the problem later, when it needs
        // the earlier correction.
        if (prev.GetStatus() == 0) {
            distanceRamps_ = prev.distanceRamps_;
            linearisation_ = prev.linearisation_;
            if (prev.relinMeasurement_)
                relinMeasurement_ = std::make_unique<TCgats>(*prev.relinMeasurement_);
        }
    }
}

// Sets relinOnly_, which makes the session, chart, proofer and measurement methods answer -1.
// Curves can still be set, saved and used for conversion.
TProcRefinement::TProcRefinement(TLibraryRef library, int32_t nrOfInks, const char *proofer, int32_t inkSet,
                                 const std::vector<double> &inkLimits, const char *dumpSubfolder)
    : TColorRefinement(std::move(library), nrOfInks, inkSet), dumpSubfolder_(dumpSubfolder ? dumpSubfolder : ""),
      prooferName_(cut(proofer)), relinOnly_(true), inkLimits_(inkLimits), global_(1)
{
}

// The measurement tables are copied as new objects, because each refinement owns its own through
// unique_ptr and the two must be able to die in either order.
TProcRefinement::TProcRefinement(const TProcRefinement &other)
    : TColorRefinement(other), previousName_(other.previousName_), strategyName_(other.strategyName_),
      prooferName_(other.prooferName_), chartName_(other.chartName_), global_(other.global_)
{
    // The chart data first; a copy that fails leaves the refinement unusable (status 1).
    if (other.chartData_) {
        auto chart = std::make_unique<TCgats>(*other.chartData_);
        if (chart->GetError() != 0) {
            status_ = 1;
            return;
        }
        chartData_ = std::move(chart);
    }
    distanceRamps_ = other.distanceRamps_;
    linearisation_ = other.linearisation_;
    if (other.relinMeasurement_)
        relinMeasurement_ = std::make_unique<TCgats>(*other.relinMeasurement_);
}

// Ending the session here gives the process and the proofer link back even if the caller never
// called EndSession. A second call does no harm, as EndSession clears what it has released.
TProcRefinement::~TProcRefinement()
{
    if (!relinOnly_)
        EndSession();
}

// ---------------------------------------------------------------- conversion

int32_t TProcRefinement::PrepareConvert(int32_t low, int32_t high, int32_t samples)
{
    if (GetNrOfPairs() == 0 && linearisation_.empty())
        return -1;
    int32_t result = 0;
    if (GetNrOfPairs() > 0) {
        // These arrays hold pointers to bytes that belong to the pairs, in pair order, so an
        // accelerator's sample number is also the pair index. FinishCycle relies on the same
        // order.
        std::vector<const uint8_t *> in, out;
        for (int32_t i = 0; i < GetNrOfPairs(); ++i) {
            in.push_back(GetPair(i)->GetInput());
            out.push_back(GetPair(i)->GetOutput());
        }
        // A local refinement corrects single patches; a global one rebuilds the conversion from
        // its chart: one grid per level of the last ink for up to four inks, one such grid per
        // ink combination for more.
        if (global_ == 0) {
            auto *local = new TProcRefinementAcceleratorLocal(library_, low, high, samples, GetNrOfPairs(), nrOfInks_,
                                                              cycle_, in.data(), out.data());
            accelerator_.reset(local);
            result = local->GetStatus();
        } else if (nrOfInks_ < 5) {
            auto *chart = new TProcRefinementAcceleratorNAndK(library_, low, high, samples, GetNrOfPairs(), nrOfInks_,
                                                              nrOfInks_, cycle_, in.data(), out.data());
            accelerator_.reset(chart);
            result = chart->GetStatus();
        } else {
            auto *chart = new TProcRefinementAcceleratorMC(library_, low, high, samples, GetNrOfPairs(), nrOfInks_,
                                                           cycle_, in.data(), out.data(), GetInkSet());
            accelerator_.reset(chart);
            result = chart->GetStatus();
        }
    }
    // Each curve has 101 entries, one per percent, and is resampled to the byte range. With low 0
    // and high 255, byte 64 stands at 25.098 %. If the curve holds 30 at 25 % and 31 at 26 %, the
    // result is 30.098 %, or 76.75, and the table stores 77.
    const int32_t a = low, b = high, d = std::abs(b - a);
    // There are tables for seven inks, so further curves are left out here and in ConvertPlanes
    // alike. The test on d avoids a division by zero for an empty range.
    for (size_t i = 0; i < linearisation_.size() && i < 7 && d > 0; ++i) {
        const std::vector<double> &L = linearisation_[i];
        for (int32_t j = 0; j <= d; ++j) {
            const double p = j * 100.0 / d;
            // At j equal to d the position is exactly 100, so hi never goes past the last entry.
            // This holds only because SetLinearisation and LoadLinearisation both guarantee 101
            // entries per curve.
            const int32_t lo = int32_t(std::floor(p)), hi = int32_t(std::ceil(p));
            const double l =
                lo == hi ? L[size_t(lo)] : L[size_t(lo)] + (L[size_t(hi)] - L[size_t(lo)]) * (p - lo) / (hi - lo);
            const double v = (b - a) / 100.0 * l + a;
            // The range may run backwards. With low 255 and high 0, step 51 is 20 % and belongs to
            // byte 204; a straight curve gives -2.55 * 20 + 255, which is 204 again. Entries
            // outside the range are not written.
            const int32_t index = (a < b ? a + j : a - j) & 0xff;
            // A curve that overshoots 0 or 100 % stays at the end of the range instead of
            // wrapping round to the other end of the byte range.
            const int32_t byte = std::clamp(int32_t(v + 0.5), std::min(a, b), std::max(a, b));
            mappingTables_[i][index] = uint8_t(std::clamp(byte, 0, 255));
        }
    }
    return result;
}

// The steps are distances in bytes between neighbouring pixels of one ink, so the same loop serves
// separate planes (step 1) and interleaved pixels (step equal to the ink count). Without an
// accelerator the bytes pass through, changed at most by the curves.
int32_t TProcRefinement::ConvertPlanes(const uint8_t *const *in, int32_t inStep, uint8_t *const *out, int32_t outStep,
                                       int32_t count, bool applyLinearisation)
{
    if (!in || !out || count < 0 || nrOfInks_ <= 0)
        return -1;
    // The curves come after the pair correction, so a table is looked up with the corrected byte
    // and not with the input byte.
    const bool map = applyLinearisation && !linearisation_.empty();
    if (accelerator_) {
        // A failed conversion returns before the curves are applied; the contents of out must then
        // not be used.
        if (accelerator_->Convert(in, inStep, out, outStep, count) != 0)
            return -1;
        if (map)
            for (int32_t c = 0; c < nrOfInks_ && c < int32_t(linearisation_.size()) && c < 7; ++c)
                for (int32_t k = 0; k < count; ++k) {
                    // The offset is computed in size_t because pixel number times step can exceed
                    // 32 bits on large images.
                    uint8_t &v = out[c][size_t(k) * size_t(outStep)];
                    v = mappingTables_[c][v];
                }
        return 0;
    }
    for (int32_t c = 0; c < nrOfInks_; ++c) {
        const bool mapInk = map && c < int32_t(linearisation_.size()) && c < 7;
        for (int32_t k = 0; k < count; ++k) {
            // The byte is read before its target is written, so this branch also works in place
            // when input and output share pointers and step.
            const uint8_t v = in[c][size_t(k) * size_t(inStep)];
            out[c][size_t(k) * size_t(outStep)] = mapInk ? mappingTables_[c][v] : v;
        }
    }
    return 0;
}

int32_t TProcRefinement::ConvertPixel(const uint8_t *in, uint8_t *out, bool applyLinearisation)
{
    return ConvertInterleaved(in, out, 1, applyLinearisation);
}

// Presents interleaved pixels as planes: ink c starts at byte c and advances by the ink count.
// With four inks, ink 2 of pixel 2 lies at 2 * 4 + 2, which is byte 10.
int32_t TProcRefinement::ConvertInterleaved(const uint8_t *in, uint8_t *out, int32_t count, bool applyLinearisation)
{
    if (!in || !out || nrOfInks_ <= 0)
        return -1;
    std::vector<const uint8_t *> ip(static_cast<size_t>(nrOfInks_));
    std::vector<uint8_t *> op(static_cast<size_t>(nrOfInks_));
    for (int32_t c = 0; c < nrOfInks_; ++c) {
        ip[size_t(c)] = in + c;
        op[size_t(c)] = out + c;
    }
    return ConvertPlanes(ip.data(), nrOfInks_, op.data(), nrOfInks_, count, applyLinearisation);
}

// Drops only the accelerator. A later ConvertPlanes no longer applies the pair correction but
// still applies the curves if asked to.
void TProcRefinement::EndConvert() { accelerator_.reset(); }

// Runs one set of device values through the refinement this one continues. Values here are 1 for
// no ink and 0 for full ink, while the accelerators work on bytes where 255 is full ink, hence the
// inversion on both sides. With no previous name the values are copied unchanged.
int32_t TProcRefinement::ApplyPrevious(const double *in, double *out)
{
    if (!in || !out || nrOfInks_ <= 0)
        return -1;
    if (previousName_.empty()) {
        std::copy(in, in + nrOfInks_, out);
        return 0;
    }
    if (!previous_) {
        // A chain that leads back to this refinement would open itself without end.
        if (previousName_ == selfName_)
            return -1;
        auto prev = std::make_unique<TProcRefinement>(GetLibrary(), previousName_.c_str());
        // The ink counts must agree, since the byte buffers below are sized by this refinement's
        // count and the previous one reads and writes by its own. PrepareConvert also refuses a
        // predecessor with nothing to apply.
        if (prev->GetStatus() != 0 || prev->GetNrOfInks() != nrOfInks_ || prev->PrepareConvert(0, 255, 1) != 0)
            return -1;
        // Kept only once it is fully prepared, so later calls skip the file access and a failed
        // attempt is tried anew on the next call.
        previous_ = std::move(prev);
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(nrOfInks_)), result(static_cast<size_t>(nrOfInks_));
    for (int32_t c = 0; c < nrOfInks_; ++c)
        bytes[size_t(c)] = uint8_t(std::clamp((1.0 - in[c]) * 255.0 + 0.5, 0.0, 255.0));
    // The predecessor's curves are left out and only its pair correction is wanted. The output is
    // filled in even if this fails, so callers must look at the return code.
    const int32_t rc = previous_->ConvertPixel(bytes.data(), result.data(), false);
    for (int32_t c = 0; c < nrOfInks_; ++c)
        out[c] = 1.0 - result[size_t(c)] / 255.0;
    return rc;
}

// ---------------------------------------------------------------- session

namespace {
// One folder for all refinements in the process. It is a function-local static, so it exists by
// the time it is first used, whatever the order of static initialisation.
std::string &dump_folder()
{
    static std::string folder;
    return folder;
}
} // namespace

// Sets the process, the optional proofer link and the dump for a session. An empty link name keeps
// a link that is already held. The link matters beyond AddProoferPair: FinishCycle counts the
// first cycle differently with one.
int32_t TProcRefinement::BeginSession(const char *processName, bool paperRelative, const char *prooferLink,
                                      const char *dumpName)
{
    if (relinOnly_)
        return -1;
    SetSessionProcess(processName ? processName : "", paperRelative, 0.5, "");
    if (prooferLink && *prooferLink) {
        TProcLinkFac *fac = library_ ? library_->GetProcLinkFac() : nullptr;
        // The stored proofer link, converting bytes 0 ... 255 in and out as the pairs hold them.
        TProcLink *link = fac ? fac->GetProcLink("drvxu", prooferLink, 0, 255, 0, 255) : nullptr;
        if (!link)
            return -1;
        // The old link is released only after the new one has been obtained, so a wrong link name
        // leaves the session with the link it had.
        if (prooferLink_ && fac)
            fac->Release(prooferLink_);
        prooferLink_ = link;
    }
    if (!cycleDump_)
        SetDumpName(dumpName);
    return 0;
}

void TProcRefinement::EndSession()
{
    if (relinOnly_)
        return;
    ReleaseProc();
    if (prooferLink_) {
        TProcLinkFac *fac = library_ ? library_->GetProcLinkFac() : nullptr;
        if (fac)
            fac->Release(prooferLink_);
        // Cleared after the release, because the destructor calls EndSession once more and must
        // not release the same link twice.
        prooferLink_ = nullptr;
    }
    CloseCycleDump();
}

int32_t TProcRefinement::SetDumpFolder(const char *folder)
{
    if (!folder || !*folder)
        return -1;
    dump_folder() = folder;
    return 0;
}

// While a dump is open the call has no effect and still returns 0, so one cycle's report is never
// split over two files. The new name has to be given again after the dump is closed.
int32_t TProcRefinement::SetDumpName(const char *name)
{
    if (cycleDump_)
        return 0;
    dumpName_ = name ? name : "";
    OpenCycleDump();
    return 0;
}

void TProcRefinement::OpenCycleDump()
{
    dumpPath_.clear();
    // The dump name becomes part of a file name: names that would lead elsewhere are not used.
    if (dumpName_.empty() || dumpName_.find_first_of("/\\") != std::string::npos || dumpName_ == "." ||
        dumpName_ == "..")
        return;
    // The environment is consulted only while no folder is known, so a folder given to
    // SetDumpFolder takes precedence. Once read, the value is kept for the whole process.
    if (dump_folder().empty()) {
        const char *tmp = std::getenv("QX_TMP");
        dump_folder() = tmp ? tmp : "";
    }
    // Without a folder there is nowhere sensible to write: the dump is skipped.
    if (dump_folder().empty())
        return;
    std::string folder = dump_folder();
    if (!dumpSubfolder_.empty() && dumpSubfolder_.find("..") == std::string::npos)
        folder += "/" + dumpSubfolder_;
    // The cycle number is part of the name, as in "Test Cycle 2.txt", so each cycle gets its own
    // file and cycle_ must be up to date before this runs. An existing file of that name is
    // overwritten. If opening fails, cycleDump_ is null and counts as no dump.
    dumpPath_ = folder + "/" + dumpName_ + " Cycle " + std::to_string(cycle_) + ".txt";
    cycleDump_ = std::fopen(dumpPath_.c_str(), "w");
}

void TProcRefinement::CloseCycleDump()
{
    if (cycleDump_)
        std::fclose(cycleDump_);
    // The null pointer is also the sign that SetDumpName may open a new file.
    cycleDump_ = nullptr;
}

// Adds one pair per chart patch, with the model's Lab value as its target. It works once per
// refinement, with chartData_ as the marker. Call it before other pairs are added: GetOpenPairs,
// GetGridCharts and WriteReport take the first nrOfChartPairs_ pairs to be the chart's.
int32_t TProcRefinement::LoadChart(const TCgats *chart)
{
    if (relinOnly_ || chartData_ || !chart || nrOfInks_ <= 0)
        return -1;
    TCgatsConverterMono conv(GetLibrary(), chart, nullptr, 0, 0);
    if (conv.SetFailed(0) != 0 || conv.GetNrOfInks() != nrOfInks_)
        return -1;
    auto copy = std::make_unique<TCgats>(*chart);
    const int32_t n = conv.GetNrOfPatches();
    // All patches are read and checked first and the members change only afterwards, so a refused
    // chart leaves the refinement as it was and another chart can be tried.
    std::vector<std::vector<double>> values;
    std::vector<double> percent(static_cast<size_t>(nrOfInks_));
    // Patch indexes 0 ... n - 1 name every row of the chart once; a patch that cannot be read
    // refuses the chart.
    for (int32_t i = 0; i < n; ++i) {
        if (conv.GetDeviceValues(i, percent.data()) != 0)
            return -1;
        std::vector<double> v(static_cast<size_t>(nrOfInks_));
        for (int32_t c = 0; c < nrOfInks_; ++c) {
            // This has to come before the clamp, because clamping lets a NaN through and it would
            // end up in a pair.
            if (!std::isfinite(percent[size_t(c)]))
                return -1;
            // Chart percentages turn into device values that run the other way: 30 % ink becomes
            // 0.7.
            v[size_t(c)] = 1.0 - std::clamp(percent[size_t(c)], 0.0, 100.0) / 100.0;
        }
        values.push_back(std::move(v));
    }
    chartData_ = std::move(copy);
    nrOfChartPairs_ = int32_t(values.size());
    for (const std::vector<double> &v : values) {
        double target[3] = {};
        ModelDevToLab(v.data(), target);
        AddPairWithTarget(v.data(), target);
    }
    return 0;
}

// Rounds to the nearest byte, but sends values near a half to the even neighbour: 126.5 gives 126
// and 127.5 gives 128. The window from 0.49 to 0.51 keeps tiny floating-point errors from deciding
// a tie. The clamp holds the result within a byte.
uint8_t TProcRefinement::ProoferByte(double x)
{
    x = std::clamp(x, 0.0, 255.0);
    const double whole = std::floor(x), frac = x - whole;
    double b;
    if (frac > 0.49 && frac < 0.51)
        b = std::fmod(whole, 2.0) == 0 ? whole : whole + 1;
    else
        b = std::floor(x + 0.5);
    return uint8_t(std::min(255.0, b));
}

// Makes a pair out of the proofer's behaviour without a measurement. The source process gives the
// Lab value wanted, the link gives the bytes the proofer would print, and the best match from
// there becomes the pair's output. Returns 6 on success, -2 without a link, -5 if the proofed
// colour already has a pair and -1 for other failures.
int32_t TProcRefinement::AddProoferPair(const double *values)
{
    if (relinOnly_ || !values || nrOfInks_ <= 0)
        return -1;
    if (!prooferLink_)
        return -2;
    TProcLinkFac *fac = library_ ? library_->GetProcLinkFac() : nullptr;
    TProc *source = fac ? fac->GetSrcProc(prooferLink_) : nullptr;
    TProc *destination = fac ? fac->GetDstProc(prooferLink_) : nullptr;
    // The destination process is needed just for its ink count, so it is released at once. The
    // count must equal this refinement's, because the link's output is used directly as pair
    // input.
    const int32_t outInks = destination ? destination->GetNrOfInks() : 0;
    if (destination && library_->GetProcFac())
        library_->GetProcFac()->ReleaseProc(destination);
    if (!source || outInks != nrOfInks_) {
        if (source && library_->GetProcFac())
            library_->GetProcFac()->ReleaseProc(source);
        // Both early releases matter: the source is given back here too when only the ink count is
        // wrong, or its reference would stay open.
        return -1;
    }
    const int32_t inInks = source->GetNrOfInks();
    std::vector<uint8_t> in(static_cast<size_t>(std::max(inInks, 1))), out(static_cast<size_t>(nrOfInks_));
    for (int32_t c = 0; c < inInks && c < nrOfInks_; ++c)
        in[size_t(c)] = ProoferByte((1.0 - values[c]) * 255.0);
    double lab[3] = {};
    const bool labOk = TCMS_ProcDevToLab(source, paperRelative_ ? 1 : 0, values, lab, illuminant_, 1, nullptr) == 0;
    library_->GetProcFac()->ReleaseProc(source);
    if (!labOk || prooferLink_->ConvertInterleaved(in.data(), inInks, out.data(), nrOfInks_, 1) != 0)
        return -1;
    std::vector<double> proofed(static_cast<size_t>(nrOfInks_)), solved(static_cast<size_t>(nrOfInks_));
    std::vector<double> percent(static_cast<size_t>(nrOfInks_)), best(static_cast<size_t>(nrOfInks_));
    for (int32_t c = 0; c < nrOfInks_; ++c) {
        // The link's bytes are turned into two scales: device values for the pair's input, and
        // percentages as the starting point of the search. Byte 51 gives 0.8 and 20 %.
        proofed[size_t(c)] = 1.0 - out[size_t(c)] / 255.0;
        percent[size_t(c)] = out[size_t(c)] * 100.0 / 255.0;
    }
    // The refined process's best match of the proofed colour from the proofer's output, its
    // black kept (every ink free, CMYK policy 0).
    const double d = proc_ ? ProcBestMatch(proc_, lab, paperRelative_ ? 1 : 0, best.data(), percent.data(), 1, 1, 0,
                                           nullptr, 0, 0.0, 4, illuminant_)
                           : ModelBestMatch(lab, percent.data(), best.data(), nullptr, 4);
    for (int32_t c = 0; c < nrOfInks_; ++c)
        solved[size_t(c)] = 1.0 - (d >= 0 ? best[size_t(c)] : percent[size_t(c)]) / 100.0;
    // Different source colours can come out of the proofer as the same bytes. A second pair with
    // that input would compete with the first in the conversion, so it is refused.
    if (FindPair(proofed.data()) >= 0)
        return -5;
    double target[3] = {};
    ModelDevToLab(solved.data(), target);
    AddPair(std::make_unique<TRefinementPair>(this, proofed.data(), solved.data(), target, 6));
    return 6;
}

// In cycle 0 a measurement creates its pair and then refines it; from then on it must belong to an
// existing pair. Returns -5 for a duplicate in cycle 0, -4 if there is no pair, -2 if the previous
// refinement cannot be applied, otherwise the result of RefinePair.
int32_t TProcRefinement::AddMeasurement(const double *values, const double *measured)
{
    if (relinOnly_ || !values || !measured)
        return -1;
    int32_t i = FindPair(values);
    if (cycle_ == 0) {
        if (i >= 0)
            return -5;
        double target[3] = {};
        ModelDevToLab(values, target);
        double m[3];
        RoundLab(measured, m);
        // A refinement continuing an earlier one starts from the earlier correction.
        if (!previousName_.empty()) {
            std::vector<double> corrected(static_cast<size_t>(nrOfInks_));
            if (ApplyPrevious(values, corrected.data()) != 0)
                return -2;
            // The target stays the Lab value of the requested colour, while the aim is that of the
            // corrected values actually printed. For a request of 0.75 that the predecessor turns
            // into 0.70, the target comes from 0.75 and the aim from 0.70.
            double aim[3] = {};
            ModelDevToLab(corrected.data(), aim);
            i = AddPairWithValues(values, corrected.data(), target, aim, m);
        } else {
            i = AddPairWithValues(values, nullptr, target, nullptr, m);
        }
    }
    if (i < 0)
        return -4;
    return RefinePair(i, measured);
}

// Takes a measurement as final for its pair and asks for no further correction. It finds pairs as
// AddMeasurement does but never creates one, so an unknown colour gives -4 in any cycle.
int32_t TProcRefinement::KeepMeasurement(const double *values, const double *measured)
{
    if (relinOnly_)
        return -1;
    const int32_t i = FindPair(values);
    return i < 0 ? -4 : AcceptMeasurement(i, measured);
}

// Evaluates a printed grid chart: the patch nearest to the pair's target becomes the new state of
// the pair, unless the last ordinary measurement was closer, in which case the pair goes back and
// 4 is returned. The measurements must be in the order of the pair's grid points.
int32_t TProcRefinement::AddGridMeasurements(const double *values, const std::vector<std::array<double, 3>> &measured,
                                             bool accept)
{
    if (relinOnly_)
        return -1;
    const int32_t i = FindPair(values);
    TRefinementPair *pair = GetPair(i);
    if (!pair)
        return -2;
    const int32_t n = pair->GetGridPointCount();
    if (n <= 0 || measured.size() < size_t(n))
        return -2;
    const double *target = pair->GetTarget();
    const double *latestPtr = pair->GetLastMeasurement(false);
    // Copied by value because the pair is modified before the comparison below. From here on
    // latestPtr only tells whether there was a measurement at all.
    double latest[3] = {};
    if (latestPtr)
        std::copy(latestPtr, latestPtr + 3, latest);
    std::vector<double> labs(size_t(n) * 3);
    for (int32_t j = 0; j < n; ++j)
        RoundLab(measured[size_t(j)].data(), &labs[size_t(j) * 3]);
    pair->SetGridPointLabs(labs.data());
    int32_t best = 0;
    double bestD = 100000;
    for (int32_t j = 0; j < n; ++j) {
        const double d = DeltaE2(target, &labs[size_t(j) * 3]);
        // On equal distances the earlier grid point is kept.
        if (d < bestD) {
            bestD = d;
            best = j;
        }
    }
    // The comparison is strict, so a grid point exactly as good as the last measurement is still
    // selected.
    if (latestPtr && bestD > DeltaE2(target, latest)) {
        pair->SetMeasurement(&labs[size_t(best) * 3]);
        pair->Revert(RoundsToNearest(0));
        return 4;
    }
    double aim[3] = {};
    ModelDevToLab(pair->GetGridPoint(best), aim);
    // The grid point has to be selected before the measurement is passed on, so that the
    // refinement continues from the values that produced this Lab.
    pair->SelectGridPoint(best, aim);
    if (accept)
        return AcceptMeasurement(i, &labs[size_t(best) * 3]);
    return AddMeasurement(values, &labs[size_t(best) * 3]);
}

// Lists the pairs whose patches belong on the next chart. Indexes count from the first pair after
// the chart's: with 10 chart pairs, pair 12 is reported as 2. Pairs with action 8 are missing here
// because GetGridCharts delivers them.
int32_t TProcRefinement::GetOpenPairs(std::vector<int32_t> &indices) const
{
    indices.clear();
    if (relinOnly_)
        return -1;
    for (int32_t i = nrOfChartPairs_; i < GetNrOfPairs(); ++i) {
        const TRefinementPair *p = GetPair(i);
        const int32_t a = p->GetLastAction();
        // A pair whose measurement came within tolerance carries a fresh copy with action 0: it
        // is printed again, so that the next chart checks that it stays there.
        if (!p->IsLastWithinTolerance() && a != 4 && a != 9 && a != 8 && a != -2 && a != -1 && a != -6)
            indices.push_back(i - nrOfChartPairs_);
    }
    return int32_t(indices.size());
}

// Returns the grid charts to print, flattened into one point list. counts[k] points belong to
// indices[k]: with counts 9 and 5 there are 14 points and the second chart starts at point 9. Pass
// the measurements to AddGridMeasurements in this order.
int32_t TProcRefinement::GetGridCharts(std::vector<int32_t> &indices, int32_t *nrOfInks, std::vector<int32_t> &counts,
                                       std::vector<std::vector<double>> &points) const
{
    indices.clear();
    counts.clear();
    points.clear();
    if (relinOnly_)
        return -1;
    if (nrOfInks)
        *nrOfInks = nrOfInks_;
    for (int32_t i = nrOfChartPairs_; i < GetNrOfPairs(); ++i) {
        const TRefinementPair *p = GetPair(i);
        if (p->GetLastAction() != 8)
            continue;
        indices.push_back(i - nrOfChartPairs_);
        const int32_t n = p->GetGridPointCount();
        counts.push_back(n);
        for (int32_t j = 0; j < n; ++j)
            points.emplace_back(p->GetGridPoint(j), p->GetGridPoint(j) + nrOfInks_);
    }
    return int32_t(indices.size());
}

// Closes a cycle: reconciles the pairs with what the conversion can really do, chooses the pairs
// that get a grid chart, writes the report and opens the next dump. With abort it just reports,
// counts the cycle and leaves no dump open.
int32_t TProcRefinement::FinishCycle(int32_t abort)
{
    if (abort) {
        for (int32_t i = 0; i < GetNrOfPairs(); ++i)
            ReportPair(i, cycleDump_);
        ++cycle_;
        CloseCycleDump();
        return 0;
    }
    // Five inks or more: the chart accelerator over all pairs finds the pairs whose outputs its
    // conversion cannot reproduce (another pair of its chart node wins); those pairs take what
    // the conversion makes of them. Its combinations then shape the grid charts. A local
    // refinement converts through the local accelerator, which meets every pair: its pairs
    // keep their outputs, and pairs that form no chart only leave the grid charts without
    // combinations.
    std::unique_ptr<TProcRefinementAcceleratorMC> chart;
    TRefinementPair::Combinations combinations;
    if (nrOfInks_ >= 5) {
        std::vector<const uint8_t *> in, out;
        for (int32_t i = 0; i < GetNrOfPairs(); ++i) {
            in.push_back(GetPair(i)->GetInput());
            out.push_back(GetPair(i)->GetOutput());
        }
        chart = std::make_unique<TProcRefinementAcceleratorMC>(library_, 0, 255, 1, GetNrOfPairs(), nrOfInks_, cycle_,
                                                               in.data(), out.data(), GetInkSet());
        if (global_ != 0) {
            const std::vector<int32_t> *bad = nullptr;
            const std::vector<std::vector<uint8_t>> *bytes = nullptr;
            // Failing here leaves the cycle number unchanged and the dump open, because both are
            // dealt with further down.
            if (chart->GetStatus() != 0 || chart->CollectBadSamples(&bad, &bytes) != 0 || !bad || !bytes)
                return -1;
            for (size_t k = 0; k < bad->size() && k < bytes->size(); ++k) {
                const int32_t index = (*bad)[k];
                if (index >= 0 && index < GetNrOfPairs())
                    GetPair(index)->SetLastOutput((*bytes)[k].data());
            }
        }
        combinations = chart->GetCombinationRoles();
    }
    // Null tells the pairs that no ink combinations are known. This is the normal case below five
    // inks.
    const TRefinementPair::Combinations *structure = combinations.empty() ? nullptr : &combinations;
    int32_t done = 0, failed = 0;
    struct Entry {
        double best;
        int32_t index;
    };
    std::vector<Entry> list;
    for (int32_t i = 0; i < GetNrOfPairs(); ++i) {
        TRefinementPair *p = GetPair(i);
        // Done: the last iteration is within tolerance (a pair that came within tolerance is
        // printed again with action 0 and is no grid candidate).
        if (p->IsLastWithinTolerance()) {
            ++done;
            continue;
        }
        if (!p->IsGridCandidate())
            continue;
        list.push_back({p->GetBestDeltaE(), i});
        failed += p->HasLastFailed() ? 1 : 0;
    }
    if (!list.empty()) {
        // Sorted by best colour difference and then walked from the back, so the worst pairs are
        // first in line for a grid chart. Sorting needs to be stable to give the same choice for
        // equal values on every run.
        std::stable_sort(list.begin(), list.end(), [](const Entry &a, const Entry &b) { return a.best < b.best; });
        const int32_t threshold = GridChartThreshold(nrOfInks_);
        // Grid points are paid for from patches no longer needed: those of finished and of failed
        // pairs. With 30 done and 5 failed the budget is 35.
        int32_t budget = done + failed;
        // The index is tested and then decremented, so the body sees size - 1 down to 0 without
        // the unsigned value wrapping inside. The walk ends as soon as the budget falls below the
        // threshold; a pair that is merely too expensive is passed over for a cheaper one.
        for (size_t k = list.size(); k-- > 0 && budget >= threshold;) {
            TRefinementPair *p = GetPair(list[k].index);
            const int32_t d = p->CountGridPoints(structure);
            if (d > 0 && budget >= d) {
                // Remembered beforehand because generating the chart changes the pair's last
                // iteration.
                const bool hadFailed = p->HasLastFailed();
                if (p->GenerateGridChart(structure) == 0)
                    budget += (hadFailed ? 0 : 1) - d;
            }
        }
    }
    for (int32_t i = 0; i < GetNrOfPairs(); ++i)
        ReportPair(i, cycleDump_);
    CloseCycleDump();
    const bool first = cycle_ == 0;
    ++cycle_;
    // Without a proofer link the first finished cycle counts twice and cycle_ goes from 0 to 2.
    // Save stores pairs from cycle_ 3 on, so two finished cycles are enough here, while a proofer
    // session needs three.
    if (first && !prooferLink_)
        ++cycle_;
    // Opened after the counter has moved on, since the file name contains the cycle number.
    OpenCycleDump();
    return 0;
}

// ---------------------------------------------------------------- pairs

int32_t TProcRefinement::CollectPairData(std::vector<TRefinementHistory> &records) const
{
    records.clear();
    for (int32_t i = 0; i < GetNrOfPairs(); ++i) {
        TRefinementHistory record = GetPair(i)->ExportHistory();
        if (!record.input.empty())
            records.push_back(std::move(record));
    }
    return 0;
}

// Pairs are compared as bytes, so values falling into the same byte count as the same colour. For
// 0.75 the exact value is 63.75, which is 64 rounded and 63 truncated; with the wrong mode the
// lookup would miss its own pair. Returns the first match, or -1.
int32_t TProcRefinement::FindPair(const double *values) const
{
    if (!values)
        return -1;
    // A proofer session stores its pairs' inputs rounded to the nearest byte, any other one
    // truncated: the lookup makes its bytes the same way.
    const double half = RoundsToNearest(0) ? 0.5 : 0.0;
    for (int32_t i = 0; i < GetNrOfPairs(); ++i) {
        const uint8_t *in = GetPair(i)->GetInput();
        bool same = true;
        for (int32_t k = 0; k < nrOfInks_ && same; ++k)
            same = in[k] == uint8_t(std::clamp((1.0 - values[k]) * 255.0 + half, 0.0, 255.0));
        if (same)
            return i;
    }
    return -1;
}

int32_t TProcRefinement::AddPairWithTarget(const double *values, const double *target)
{
    return AddPair(std::make_unique<TRefinementPair>(this, values, target));
}

int32_t TProcRefinement::AddPairWithValues(const double *input, const double *output, const double *target,
                                           const double *aim, const double *measured)
{
    // Output values without a measurement in a proofer session: a pair of the proofer's values.
    if (prooferLink_ && output && !measured)
        return AddPair(std::make_unique<TRefinementPair>(this, input, output, target, 6));
    // Left-out values mean "no correction yet": the output equals the input and the aim equals the
    // target.
    return AddPair(
        std::make_unique<TRefinementPair>(this, input, output ? output : input, target, aim ? aim : target, measured));
}

int32_t TProcRefinement::AddPairFromText(const char *text, const char *topic)
{
    auto pair = std::make_unique<TRefinementPair>(this, text, topic);
    if (pair->GetStatus() != 0)
        return -1;
    return AddPair(std::move(pair));
}

// Insists on 101 values, entry 0 to entry 100, because PrepareConvert indexes the lists by percent
// without a further check. All lists are checked before any is stored, so a refusal keeps the old
// curves.
int32_t TProcRefinement::SetLinearisation(const std::vector<std::vector<double>> &lists)
{
    for (const std::vector<double> &l : lists)
        if (l.size() != 101)
            return -1;
    linearisation_ = lists;
    return 0;
}

// ---------------------------------------------------------------- file

std::string TProcRefinement::FilePath(TLibrary *library, const char *name, const char *extension)
{
    if (!library || !name || !*name)
        return {};
    char path[4096];
    if (library->GetPath(path, int32_t(sizeof path), "procref", name, extension, "w", true, kEscapeSet) != 0)
        return {};
    return path;
}

// Picks the lowest version that covers the contents. Load reads the ink set only above 100 and the
// curves only above 101, so curves require 102 even when the ink set is 0.
int32_t TProcRefinement::GetFileVersion() const
{
    if (!linearisation_.empty())
        return 102;
    return inkSet_ != 0 ? 101 : 100;
}

// Fills a fresh object from its file. Returns 1 if the object already has inks or pairs, -2 for a
// version above 102 and -1 for a missing or damaged file. After a failure the object may be partly
// filled, so only the status counts.
int32_t TProcRefinement::Load(const char *name)
{
    selfName_ = name ? name : "";
    if (nrOfInks_ != 0 || GetNrOfPairs() != 0)
        return 1;
    const std::string path = FilePath(library_, name);
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec))
        return -1;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size == 0 || size > kMaxFileSize)
        return -1;
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        text = ss.str();
    }
    // The text ends at its first zero byte; a file that begins with one holds nothing.
    if (text.empty() || text[0] == '\0')
        return -1;
    if (const size_t zero = text.find('\0'); zero != std::string::npos)
        text.resize(zero);
    rdb_text_reset();
    int32_t version = 0;
    int_value(text, "General", "Version", version);
    if (version > 102)
        return -2;
    std::string v;
    if (text_value(text, "General", "Strategy", v))
        strategyName_ = cut(v.c_str());
    if (text_value(text, "General", "Proofer", v))
        prooferName_ = cut(v.c_str());
    if (text_value(text, "General", "Chart", v))
        chartName_ = cut(v.c_str());
    if (text_value(text, "General", "Profile", v) && library_ && library_->GetProcFac()) {
        // A profile that cannot be found is no load error: the process held so far stays, and it
        // is released only once its replacement is at hand.
        if (TProc *p = library_->GetProcFac()->GetProc(v.c_str())) {
            ReleaseProc();
            proc_ = p;
        }
    }
    if (text_value(text, "General", "Previous", v))
        previousName_ = cut(v.c_str());
    int32_t inks = 0, pairs = 0;
    int_value(text, "General", "NrInks", inks);
    int_value(text, "General", "NrPairs", pairs);
    int_value(text, "General", "Global", global_);
    if (version > 100)
        int_value(text, "General", "InkSet", inkSet_);
    int_value(text, "General", "DifferenceFunction", differenceFunction_);
    // A refinement works on one to sixteen inks; a pair count must fit what a file can hold.
    if (inks < 1 || inks > 16 || pairs < 0 || pairs > kMaxPairs) {
        rdb_text_reset();
        return -1;
    }
    // The pairs are constructed with a pointer to this refinement, so its ink count has to be set
    // before the first one is read.
    SetNrOfInks(inks);
    int32_t cycle = 0;
    for (int32_t i = 0; i < pairs; ++i) {
        const std::string topic = "Pair_" + std::to_string(i);
        const int32_t index = AddPairFromText(text.c_str(), topic.c_str());
        if (index < 0)
            break;
        // The cycle is not stored as such but recovered from the longest pair history. A file
        // saved without pairs therefore comes back at cycle 0.
        cycle = std::max(cycle, GetPair(index)->GetNrOfIterations());
    }
    cycle_ = cycle;
    // Covers the early break above too: a single unreadable pair makes the whole file invalid
    // rather than loading a part of it.
    if (pairs != GetNrOfPairs()) {
        rdb_text_reset();
        return -1;
    }
    if (version > 101 && LoadLinearisation(text.c_str()) != 0) {
        rdb_text_reset();
        return -1;
    }
    rdb_text_reset();
    // The ramp measurement beside the file; a missing or damaged one only leaves it out.
    if (!linearisation_.empty()) {
        const std::string measurement = FilePath(library_, RelinName(name).c_str(), "txt");
        if (!measurement.empty() && std::filesystem::is_regular_file(measurement, ec) &&
            std::filesystem::file_size(measurement, ec) <= kMaxFileSize && !ec) {
            auto data = std::make_unique<TCgats>(measurement.c_str());
            if (data->GetError() == 0)
                relinMeasurement_ = std::move(data);
        }
    }
    // The refinement it continues is opened only when a new session needs it (ApplyPrevious):
    // the conversion works on this refinement's own pairs, so a missing one is no load error.
    return 0;
}

int32_t TProcRefinement::LoadLinearisation(const char *text)
{
    const std::string letters = InkLetters();
    for (char letter : letters) {
        const std::string topic = std::string("LinearizationForInk_") + letter;
        if (!rdb_text_has_topic(text, topic.c_str()))
            continue;
        // The file holds entries 1 to 100 in five items of twenty, "1-20" to "81-100". Entry 0 is
        // not stored and stays 0, so no ink remains no ink.
        std::vector<double> list(101, 0.0);
        for (int32_t part = 0; part < 5; ++part) {
            const std::string item =
                "MappingForPercentages_" + std::to_string(part * 20 + 1) + "-" + std::to_string(part * 20 + 20);
            char value[RDB_VALUE_MAX + 1] = {};
            if (!rdb_text_get_value(text, topic.c_str(), item.c_str(), value) ||
                rdb_parse_doubles(value, 20, &list[size_t(part * 20 + 1)]) != 0)
                return -1;
        }
        // A NaN or infinity would pass through the interpolation in PrepareConvert and reach a
        // conversion to int32_t, which is undefined for such values.
        for (double x : list)
            if (!std::isfinite(x))
                return -1;
        linearisation_.push_back(std::move(list));
    }
    return 0;
}

// The item names and the grouping by twenty must match LoadLinearisation exactly, since it looks
// the items up by these names and rejects the file if one is missing.
void TProcRefinement::SaveLinearisation(RDB *file) const
{
    const std::string letters = InkLetters();
    for (size_t i = 0; i < linearisation_.size() && i < letters.size(); ++i) {
        const std::string topic = std::string("LinearizationForInk_") + letters[i];
        rdb_add_topic(file, 1, topic.c_str(), "");
        for (int32_t part = 0; part < 5; ++part) {
            const std::string item =
                "MappingForPercentages_" + std::to_string(part * 20 + 1) + "-" + std::to_string(part * 20 + 20);
            // Twenty blank-separated values with three decimals.
            std::string value;
            char buf[64];
            for (int32_t k = 1; k <= 20; ++k) {
                std::snprintf(buf, sizeof buf, " %.3f", linearisation_[i][size_t(part * 20 + k)]);
                value += buf;
            }
            rdb_add_item(file, topic.c_str(), item.c_str(), value.c_str(), "");
        }
    }
}

int32_t TProcRefinement::Save(const char *name)
{
    const std::string path = FilePath(library_, name);
    if (path.empty())
        return -1;
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder, ec))
        return -1;
    // The new file is written in full under a temporary name and then renamed over the old
    // one, so a failure never leaves a half-written refinement in its place.
    const std::string temp = path + ".tmp" + std::to_string(::getpid());
    int fileno = 0;
    RDB *h = rdb_create(temp.c_str(), &fileno);
    if (!h)
        return -1;
    bool ok = rdb_add_topic(h, fileno, "General", "") != 0;
    auto add = [&](const char *item, const std::string &value) {
        // The item is written before the old result is combined in, so one failure does not skip
        // the later items but is still remembered.
        ok = rdb_add_item(h, "General", item, value.c_str(), "") && ok;
    };
    add("Version", std::to_string(GetFileVersion()));
    add("RefinementVersion", "10.1 LX");
    if (!strategyName_.empty())
        add("Strategy", strategyName_);
    if (!prooferName_.empty())
        add("Proofer", prooferName_);
    if (!chartName_.empty())
        add("Chart", chartName_);
    if (proc_ && *proc_->GetFileName())
        add("Profile", proc_->GetFileName());
    if (!previousName_.empty())
        add("Previous", previousName_);
    add("Global", std::to_string(global_));
    add("NrInks", std::to_string(nrOfInks_));
    add("InkSet", std::to_string(inkSet_));
    // Until cycle_ reaches 3 the file carries the names, settings and curves only. The count has
    // to follow the same condition as the loop below, because Load rejects a file whose count and
    // pairs disagree.
    add("NrPairs", std::to_string(cycle_ > 2 ? GetNrOfPairs() : 0));
    add("DifferenceFunction", std::to_string(differenceFunction_));
    if (cycle_ > 2) {
        for (int32_t i = 0; i < GetNrOfPairs() && ok; ++i) {
            const std::string topic = "Pair_" + std::to_string(i);
            ok = rdb_add_topic(h, fileno, topic.c_str(), "") != 0 && GetPair(i)->Write(h, topic.c_str()) == 0;
        }
    }
    if (ok)
        SaveLinearisation(h);
    // The flush result is part of the success test, since data may still be buffered; the file is
    // closed in either case.
    ok = ok && rdb_flush(h) == 1;
    rdb_close(h);
    if (ok) {
        std::filesystem::rename(temp, path, ec);
        ok = !ec;
    }
    if (!ok)
        std::filesystem::remove(temp, ec);
    // The ramp measurement goes beside it (written in full, then put in place).
    if (ok && relinMeasurement_ && !linearisation_.empty()) {
        const std::string measurement = FilePath(library_, RelinName(name).c_str(), "txt");
        TCgats copy(*relinMeasurement_);
        ok = !measurement.empty() && copy.WriteFile(measurement.c_str()) == 0;
    }
    return ok ? 0 : -1;
}

// Lists the pairs after the chart's and sums up their colour differences. ReportPairLine answers
// with a negative value for a pair without one, and such a pair counts neither for the average nor
// for the maximum. Differences of 1.2, 3.0 and 1.8 give an average of 2.00 and a maximum of 3.00.
int32_t TProcRefinement::WriteReport(const char *path) const
{
    if (!path || InkLetters().empty())
        return -1;
    FILE *f = std::fopen(path, "w");
    if (!f)
        return -1;
    if (ReportHeader(f) != 0) {
        std::fclose(f);
        return -1;
    }
    std::fputc('\n', f);
    double sum = 0, worst = 0;
    int32_t count = 0, worstIndex = -1;
    for (int32_t i = nrOfChartPairs_; i < GetNrOfPairs(); ++i) {
        const double de = ReportPairLine(i, f);
        if (de < 0)
            continue;
        sum += de;
        ++count;
        if (worstIndex < 0 || de > worst) {
            worst = de;
            worstIndex = i;
        }
    }
    // Without any measured pair the average is reported as 0.
    std::fprintf(f, "\nAverage dE: %6.2f\n", count ? sum / count : 0.0);
    // Samples are numbered from 1 over all pairs, chart pairs included, so index 5 prints as
    // sample 6. Sample 0 means that nothing was measured.
    std::fprintf(f, "Maximum dE: %6.2f (sample %d)\n", worst, int(worstIndex + 1));
    // Closing writes out the buffered rest, so a full disk may show up only here.
    const bool ok = std::fclose(f) == 0;
    return ok ? 0 : -1;
}

// Returns 0 even if there was no such file or it could not be removed, so the result does not tell
// whether anything was deleted.
int32_t TProcRefinement::DeleteFile(TLibrary *library, const char *name)
{
    const std::string path = FilePath(library, name);
    if (!path.empty()) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    return 0;
}
