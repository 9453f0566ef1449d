// Charts analysed together: the quality check of repeated measurements (each chart becomes a
// temporary print process, all are sampled on the patches of the largest chart), averaging, and
// the split of an extended-gamut chart into four-ink sections, one per extra ink substituted for
// the process ink it replaces. No messages reach the caller.
#include "tcms_cgats.h"
#include "tcolorimetry.h"
#include "tlibrary.h"
#include "tspectrum.h"

#include <cmath>
#include <cstdio>

namespace {

// The process interface's operations, taken once on first use.
const TCgatsProcessOps &Ops()
{
    static const TCgatsProcessOps ops = TCMS_CgatsProcessOpsOfTheInterface();
    return ops;
}

bool HaveProcesses() { return Ops().newFromCgats && Ops().devToLab && Ops().release; }

// The pointers borrow the storage of `rows`, so the vectors must outlive the result and must not
// be resized while it is in use.
std::vector<const double *> Pointers(const std::vector<std::vector<double>> &rows)
{
    std::vector<const double *> p;
    for (const auto &r : rows)
        p.push_back(r.data());
    return p;
}

// Device fractions of the first data set, one row per patch.
bool Fractions(const TCgats &c, std::vector<std::vector<double>> &rows, int &channels)
{
    // The message is taken into a local buffer and dropped; callers learn of a failure only from
    // the false result, with `rows` and `channels` left as they were.
    char own[TCMS_CGATS_MESSAGE_SIZE];
    int32_t n = 0, ch = 0;
    double **r = nullptr;
    if (TCMS_CgatsGetDeviceValues(&c, &n, &ch, &r, own) != 0)
        return false;
    rows.assign(size_t(n), std::vector<double>(size_t(ch)));
    for (int32_t i = 0; i < n; ++i)
        for (int32_t k = 0; k < ch; ++k)
            rows[size_t(i)][size_t(k)] = r[i][k];
    // The C-style row array belongs to this function once the call has succeeded. It is freed only
    // after its values are copied into `rows`, so nothing the caller holds points into it.
    TCMS_CgatsFreeRows(reinterpret_cast<void **>(r), n);
    channels = ch;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Quality check

std::vector<TCgats *> TCMSLibrary::TCMS_CgatsQualityCheckSets(std::shared_ptr<TCMSLibrary> library,
                                                              const std::vector<const TCgats *> &charts,
                                                              std::vector<std::vector<double>> *averageLab,
                                                              std::vector<std::vector<std::vector<double>>> *chartLab)
{
    // An empty result stands for failure as well as for no input. The caller owns the returned
    // charts. The optional outputs are written only once the sampling of two or more charts is
    // complete, so they stay untouched on an early return and for a single chart.
    std::vector<TCgats *> out;
    if (charts.empty())
        return out;
    char own[TCMS_CGATS_MESSAGE_SIZE];
    if (charts.size() == 1) {
        if (TCgats *c = TCMS_CgatsCopy(charts[0], own))
            out.push_back(c);
        return out;
    }
    TLibraryRef lib = library ? library->GetLibrary() : nullptr;
    if (!lib || !HaveProcesses())
        return out;
    std::vector<void *> procs;
    // The processes are raw handles without a destructor of their own, so every return from here
    // on has to run this first.
    auto releaseAll = [&]() {
        for (void *p : procs)
            Ops().release(p);
    };
    size_t largest = 0;
    int most = -1;
    for (size_t i = 0; i < charts.size(); ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "temp_quality_check_%u", unsigned(i));
        // One null chart or one failed conversion gives up the whole check, since an average over
        // the remaining charts would silently leave out a measurement.
        void *p = charts[i] ? Ops().newFromCgats(library, *charts[i], 1, name) : nullptr;
        if (!p) {
            releaseAll();
            return out;
        }
        procs.push_back(p);
        int n = charts[i]->GetNrOfSamples(0);
        // The strict comparison keeps the first of equally large charts, and starting from -1 lets
        // even a chart without samples be chosen. With 100, 250 and 250 samples the index ends at
        // 1.
        if (n > most) {
            most = n;
            largest = i;
        }
    }
    std::vector<std::vector<double>> device;
    int channels = 0;
    if (!Fractions(*charts[largest], device, channels)) {
        releaseAll();
        return out;
    }
    size_t n = device.size();
    std::vector<std::vector<std::vector<double>>> labs(procs.size(), std::vector<std::vector<double>>(n));
    std::vector<std::vector<double>> average(n, std::vector<double>(3, 0.0));
    // Each process is evaluated at the same device values, so entry k of every chart describes the
    // same patch even when the charts were measured on different ones. With L values of 50 and 52
    // from two charts, the sum is 102 and the division below gives 51.
    for (size_t j = 0; j < procs.size(); ++j)
        for (size_t k = 0; k < n; ++k) {
            std::vector<double> lab(3, 0.0);
            Ops().devToLab(procs[j], device[k].data(), lab.data());
            labs[j][k] = lab;
            for (int c = 0; c < 3; ++c)
                average[k][size_t(c)] += lab[size_t(c)];
        }
    // The sum over the charts divided by their number.
    for (std::vector<double> &a : average)
        for (double &v : a)
            v /= double(procs.size());
    if (averageLab)
        *averageLab = average;
    if (chartLab)
        *chartLab = labs;
    std::vector<const double *> pd = Pointers(device);
    for (size_t j = 0; j < procs.size(); ++j) {
        std::vector<const double *> pl = Pointers(labs[j]);
        auto c = std::make_unique<TCgats>();
        c->BuildChart(0, 1, int(n), nullptr, channels, pd.data(), pl.data(), nullptr, nullptr, 0, nullptr, 0, 0, 0);
        if (c->GetError() != 0) {
            // A null entry holds the place of a chart that could not be built, so index j of the
            // result still refers to input chart j. Callers must test each entry.
            out.push_back(nullptr);
            continue;
        }
        // The layout comes from the largest chart because its patches are the ones all result
        // charts are made of.
        c->CopyLayout(*charts[largest]);
        out.push_back(c.release());
    }
    releaseAll();
    return out;
}

std::vector<double> TCMSLibrary::TCMS_CgatsQualityCheck(std::shared_ptr<TCMSLibrary> library,
                                                        const std::vector<const TCgats *> &charts)
{
    std::vector<double> out;
    if (charts.empty())
        return out;
    // A single chart is its own average, so its deviation is zero and no process has to be made.
    if (charts.size() == 1)
        return {0.0};
    std::vector<std::vector<double>> average;
    std::vector<std::vector<std::vector<double>>> labs;
    std::vector<TCgats *> sets = TCMS_CgatsQualityCheckSets(std::move(library), charts, &average, &labs);
    if (sets.empty())
        return out;
    int n = sets[0] && sets[0]->GetError() == 0 ? sets[0]->GetNrOfSamples(0) : 1;
    n = std::min<int>(n, int(average.size()));
    // Each chart gets the mean colour difference between its sampled Lab values and the average.
    // The root is taken per patch before summing, which makes this a mean of distances and not a
    // root of mean squares.
    for (size_t j = 0; j < labs.size(); ++j) {
        double sum = 0;
        for (int k = 0; k < n; ++k)
            sum += std::sqrt(DeltaESquared(average[size_t(k)].data(), labs[j][size_t(k)].data(), 0));
        out.push_back(n > 0 ? sum / n : 0.0);
    }
    // The charts served only for the sample count here; the deviations come from `labs`, so the
    // charts are freed and not returned.
    for (TCgats *c : sets)
        TCMS_CgatsDelete(c);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Averaging

TCgats *TCMSLibrary::TCMS_CgatsAverage(std::shared_ptr<TCMSLibrary> library, const std::vector<const TCgats *> &charts)
{
    if (charts.empty())
        return nullptr;
    char own[TCMS_CGATS_MESSAGE_SIZE];
    if (charts.size() == 1)
        return TCMS_CgatsCopy(charts[0], own);
    TLibraryRef lib = library ? library->GetLibrary() : nullptr;
    if (!lib)
        return nullptr;
    std::vector<std::vector<double>> device;
    int channels = 0;
    size_t n = 0;
    for (size_t i = 0; i < charts.size(); ++i) {
        std::vector<std::vector<double>> d;
        int ch = 0;
        // Patches are paired by index alone and only their number is compared, so the charts must
        // list the same patches in the same order. A null chart, one in error or one with another
        // patch count ends the averaging with null.
        if (!charts[i] || charts[i]->GetError() != 0 || !Fractions(*charts[i], d, ch))
            return nullptr;
        if (i == 0)
            n = d.size();
        else if (d.size() != n)
            return nullptr;
        device = std::move(d); // the last chart's device values
        channels = ch;
    }
    double count = double(charts.size());
    std::vector<const double *> pd = Pointers(device);
    int w = charts[0]->GetNrOfWavelengths(0);
    bool spectral = w > 0;
    // Spectra are averaged only when all charts have as many wavelengths as the first, whose
    // wavelength list then serves for all of them. Charts with 36 and 31 wavelengths, for example,
    // take the Lab branch instead.
    for (size_t i = 1; i < charts.size() && spectral; ++i)
        spectral = charts[i]->GetNrOfWavelengths(0) == w;
    auto c = std::make_unique<TCgats>();
    if (spectral) {
        std::vector<int> wl(static_cast<size_t>(w));
        charts[0]->GetWavelengths(0, wl.data());
        std::vector<double> wld(wl.begin(), wl.end());
        std::vector<std::vector<double>> spectra(n, std::vector<double>(size_t(w), 0.0));
        std::vector<double> s(static_cast<size_t>(w));
        for (const TCgats *chart : charts)
            for (size_t k = 0; k < n; ++k) {
                // A single unreadable spectrum fails the whole average, because the sums are
                // divided by the full number of charts.
                if (chart->GetSpectrum(0, int(k), s.data()) != 0)
                    return nullptr;
                for (int b = 0; b < w; ++b)
                    spectra[k][size_t(b)] += s[size_t(b)];
            }
        for (std::vector<double> &sp : spectra)
            for (double &v : sp)
                v /= count;
        if (!lib->GetIlluminant() || !lib->GetObserver())
            return nullptr;
        // XYZ and Lab are computed anew from the averaged spectra, not averaged themselves. Lab is
        // not linear in reflectance, so averaged Lab values would not agree with the spectra
        // stored beside them.
        TColorimetry col(lib->GetIlluminant(), lib->GetObserver(), 36);
        double white[3];
        if (col.Status() != 0 || col.GetWhitePoint(white) != 0)
            return nullptr;
        TLabSpace space(white);
        if (space.Status() != 0)
            return nullptr;
        std::vector<std::vector<double>> labs(n, std::vector<double>(3)), xyzs(n, std::vector<double>(3));
        for (size_t k = 0; k < n; ++k) {
            TSpectrum sp(w, wld.data(), spectra[k].data());
            if (col.SpectrumToXYZ(&sp, xyzs[k].data(), 36) != 0 || space.XYZToLab(xyzs[k].data(), labs[k].data()) != 0)
                return nullptr;
        }
        std::vector<const double *> pl = Pointers(labs), px = Pointers(xyzs), ps = Pointers(spectra);
        c->BuildChart(0, 1, int(n), nullptr, channels, pd.data(), pl.data(), px.data(), ps.data(), w, wld.data(), 0, 0,
                      0);
    } else {
        // Every chart must bring Lab: a chart without it cannot add values to the average.
        std::vector<std::vector<double>> labs(n, std::vector<double>(3, 0.0));
        double lab[3];
        for (const TCgats *chart : charts)
            for (size_t k = 0; k < n; ++k) {
                if (chart->GetLab(0, int(k), lab) != 0)
                    return nullptr;
                for (int i = 0; i < 3; ++i)
                    labs[k][size_t(i)] += lab[i];
            }
        for (std::vector<double> &l : labs)
            for (double &v : l)
                v /= count;
        std::vector<const double *> pl = Pointers(labs);
        c->BuildChart(0, 1, int(n), nullptr, channels, pd.data(), pl.data(), nullptr, nullptr, 0, nullptr, 0, 0, 0);
    }
    // Ownership passes to the caller only for a chart without error; otherwise the unique_ptr
    // destroys it.
    return c->GetError() == 0 ? c.release() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Extended-gamut sections

namespace {

// The code of the process ink an extra ink of that type replaces; kNoCode outside the hue classes.
constexpr int32_t kNoCode = -1;
// A code is one more than the channel index of the process ink it stands for, so code 1 refers to
// channel 0 and code 3 to channel 2. Code 0 is not returned here, as it marks patches without an
// extra ink.
int32_t CodeOfType(int32_t t)
{
    if (t == 4 || t == 5)
        return 1;
    if (t == 6)
        return 2;
    if (t == 7 || t == 8)
        return 3;
    return kNoCode;
}

// The ink types of a chart's inks (empty when they cannot be had).
std::vector<int32_t> InkTypes(const std::shared_ptr<TCMSLibrary> &library, const TCgats *chart)
{
    std::vector<int32_t> types;
    TLibraryRef lib = library ? library->GetLibrary() : nullptr;
    // The list is cleared on failure as well, so a partly filled one cannot be mistaken for the
    // chart's inks.
    if (!lib || !chart || !Ops().inkTypes || !Ops().inkTypes(library, *chart, types))
        types.clear();
    return types;
}

} // namespace

int32_t TCMSLibrary::TCMS_CgatsGetSectionCodes(std::shared_ptr<TCMSLibrary> library, const TCgats *chart,
                                               std::vector<int32_t> &codes)
{
    codes.clear();
    const std::vector<int32_t> types = InkTypes(library, chart);
    if (types.empty())
        return -1;
    // Position 0 is the section without an extra ink, which exists for every chart whose ink types
    // are known.
    codes.push_back(0);
    for (size_t i = 4; i < types.size(); ++i)
        if (CodeOfType(types[i]) != kNoCode)
            codes.push_back(CodeOfType(types[i]));
    // There is one section for the process inks and one for each ink past the fourth: seven inks
    // give 1 + 7 - 4 = 4, four or fewer give 1.
    return types.size() <= 4 ? 1 : int32_t(1 + types.size() - 4);
}

// Finds which extra ink a patch uses and returns its code through `code`, which is written only
// when the result is 0. `codes` has to be laid out by channel, with the entry for channel c at
// position c - 3.
int32_t GetExtraInkCode(const TCgats &chart, int32_t row, int32_t channels, const std::vector<int32_t> &codes,
                        int32_t &code)
{
    // The buffer is sized for the largest of the three counts, so it fits the chart's own values
    // even when `channels` is smaller, and the loop below stays inside it when `channels` is
    // larger.
    std::vector<double> v(size_t(std::max(channels, std::max(chart.GetNrOfChannels(0), chart.GetNrOfSpots(0)))) + 1);
    if (chart.GetDeviceValues(0, row, v.data()) != 0)
        return -1;
    int extra = -1, count = 0;
    // Amounts below 1 do not count as use of an extra ink. A patch with 0.5 in channel 4 and 40 in
    // channel 5 therefore belongs to channel 5 alone.
    for (int c = 4; c < channels; ++c)
        if (v[size_t(c)] >= 1) {
            extra = c;
            ++count;
        }
    // A section has room for one extra ink only, so a patch that uses two or more fits none of
    // them.
    if (count >= 2)
        return -1;
    if (count == 0) {
        code = 0;
        return 0;
    }
    // An extra ink without a code of its own (a hue outside the classes) cannot be placed.
    size_t at = size_t(extra - 3);
    if (at >= codes.size() || codes[at] < 0)
        return -1;
    code = codes[at];
    return 0;
}

// Moves the amount of an extra ink into the process channel it replaces, in place. With codes {0,
// 1, 2, 3} and code 3, the position is 3, the source channel 6 and the target channel 2. The
// source channel keeps its value, so the caller has to cut the row to four channels afterwards.
int32_t TCMS_CgatsSubstituteExtraInk(double *device, int32_t code, const std::vector<int32_t> &codes)
{
    if (code == 4 || !device)
        return -1;
    if (code == 0)
        return 0;
    size_t pos = 0;
    while (pos < codes.size() && codes[pos] != code)
        ++pos;
    if (pos >= codes.size() || code < 1 || code > 3)
        return -1; // a code that names no extra ink
    size_t e = pos + 3, r = size_t(code - 1);
    // The target channel must be practically empty. If the patch also printed the process ink, the
    // substitution would overwrite that amount and the measured colour would no longer match the
    // device values.
    if (device[r] > 0.001)
        return -1;
    if (device[e] >= 0.001)
        device[r] = device[e];
    return 0;
}

// Adds to an extra ink's section those patches of the plain section that leave the replaced
// process ink unused. Such patches mean the same in both, as the channel that changes its ink is
// empty. The result is the index of the replaced channel, 0 when there is nothing to add from, or
// -1 for a code outside 1 to 3.
int32_t TCMS_CgatsCompleteSection(int32_t code, const std::vector<std::vector<double>> &device0,
                                  const std::vector<std::vector<double>> &lab0,
                                  const std::vector<std::vector<double>> &spectra0,
                                  std::vector<std::vector<double>> &device, std::vector<std::vector<double>> &lab,
                                  std::vector<std::vector<double>> &spectra)
{
    if (code < 1 || code > 3)
        return -1;
    int32_t r = code - 1;
    if (device0.empty())
        return 0;
    // A section without patches of its own stays empty, so no section is made up from plain
    // patches alone.
    if (device.empty())
        return r;
    // The size is fixed before anything is appended, so candidates are compared with the section's
    // own patches and not with those added by this loop.
    size_t original = device.size();
    for (size_t i = 0; i < device0.size(); ++i) {
        const std::vector<double> &p = device0[i];
        if (size_t(r) >= p.size() || p[size_t(r)] > 0.001)
            continue;
        bool held = false;
        for (size_t j = 0; j < original && !held; ++j) {
            const std::vector<double> &q = device[j];
            // Two patches are the same only if they have equally many channels and no channel
            // differs by more than 0.001. The rows must therefore still have their full width
            // here.
            held = q.size() == p.size();
            for (size_t k = 0; k < q.size() && held; ++k)
                held = std::fabs(q[k] - p[k]) <= 0.001;
        }
        if (held)
            continue;
        device.push_back(p);
        // Lab and spectra grow only if the section already has some. Starting a list here would
        // leave it shorter than the device rows and out of step with them.
        if (i < lab0.size() && !lab.empty())
            lab.push_back(lab0[i]);
        if (i < spectra0.size() && !spectra.empty())
            spectra.push_back(spectra0[i]);
    }
    return r;
}

// Tests a section by a round trip: it becomes a process, is saved under a temporary name, and the
// measurements that were kept are counted. The stored copy is deleted again, so only the verdict
// remains.
bool TCMSLibrary::TCMS_CgatsCheckSection(std::shared_ptr<TCMSLibrary> library, const TCgats *section, int32_t patches)
{
    TLibraryRef lib = library ? library->GetLibrary() : nullptr;
    if (!lib || !section || !HaveProcesses() || !Ops().makeUniqueName || !Ops().saveAs || !Ops().measurementCount ||
        !Ops().deleteStored || !Ops().reloadList)
        return false;
    std::string name = Ops().makeUniqueName(library, "_tmp_import_solvane_profile_section");
    void *p = Ops().newFromCgats(library, *section, 0, name.c_str());
    if (!p)
        return false;
    bool ok = false;
    if (Ops().saveAs(p, name.c_str()) == 0) {
        // The count has to be taken before the stored process is deleted.
        int32_t records = Ops().measurementCount(library, p);
        Ops().deleteStored(library, name.c_str());
        // At least half of the patches must have arrived, rounded down by the integer division: 9
        // patches need 4 records.
        ok = records >= patches / 2;
    }
    // Both steps also run when saving failed: the handle exists either way, and the list is
    // reloaded last, after the temporary entry has been removed.
    Ops().release(p);
    Ops().reloadList(library);
    return ok;
}

// Sorts the patches by the extra ink they use, moves that ink into its process channel, fills up
// the sections with plain patches and keeps those that pass the check. The caller owns the charts.
// Sections that are empty or fail are left out, so a position in the result does not tell which
// ink a chart belongs to.
std::vector<TCgats *> TCMSLibrary::TCMS_CgatsSplitSections(std::shared_ptr<TCMSLibrary> library, const TCgats *chart)
{
    std::vector<TCgats *> out;
    if (!chart || chart->GetError() != 0 || chart->GetNrOfTables() == 0 || chart->GetTable(0)->GetNrOfStored() <= 0)
        return out;
    // One code per section, section s holding the extra ink of channel s + 3. An extra ink
    // outside the hue classes keeps its place with a code that matches no patch, so the codes
    // of the inks after it stay with their own channels and its section stays empty.
    const std::vector<int32_t> types = InkTypes(library, chart);
    if (types.empty())
        return out;
    std::vector<int32_t> codes{0};
    for (size_t i = 4; i < types.size(); ++i)
        codes.push_back(CodeOfType(types[i]));
    const int32_t a = int32_t(codes.size());
    int b = chart->GetNrOfChannels(0);
    // Three or fewer channels cannot hold four process inks, so the spot count is tried in their
    // place; if that is too small as well, there is nothing to split.
    if (b <= 3)
        b = chart->GetNrOfSpots(0);
    if (b <= 3)
        return out;
    char own[TCMS_CGATS_MESSAGE_SIZE];
    // Without an extra ink the chart already is its only section, so it is copied whole and not
    // put through the section check.
    if (a == 1 || b == 4) {
        if (TCgats *c = TCMS_CgatsCopy(chart, own))
            out.push_back(c);
        return out;
    }
    bool hasLab = chart->HasLab(0), hasSpectra = chart->HasSpectra(0);
    if (!hasLab && !hasSpectra)
        return out;
    int w = hasSpectra ? chart->GetNrOfWavelengths(0) : 0;
    std::vector<int> wl(size_t(std::max(w, 1)));
    if (hasSpectra)
        chart->GetWavelengths(0, wl.data());
    std::vector<double> wld(wl.begin(), wl.end());
    struct Section {
        std::vector<std::vector<double>> device, lab, spectra;
    };
    std::vector<Section> sections(static_cast<size_t>(a));
    int stored = chart->GetTable(0)->GetNrOfStored();
    std::vector<double> v(size_t(b) + 1), lab(3), sp(size_t(std::max(w, 1)));
    for (int i = 0; i < stored; ++i) {
        int32_t k = 0;
        // Patches that cannot be placed, such as those with two extra inks, are skipped without
        // failing the split.
        if (GetExtraInkCode(*chart, i, b, codes, k) != 0)
            continue;
        size_t s = 0;
        while (s < codes.size() && codes[s] != k)
            ++s;
        if (s >= codes.size() || s >= sections.size())
            continue;
        // The values are read afresh because the lookup above keeps its own buffer, and the
        // substitution that follows changes them in place.
        if (chart->GetDeviceValues(0, i, v.data()) != 0)
            continue;
        if (k >= 1 && TCMS_CgatsSubstituteExtraInk(v.data(), k, codes) != 0)
            continue;
        sections[s].device.emplace_back(v.begin(), v.begin() + b);
        // A patch whose Lab or spectrum cannot be read still keeps its device row. The lists may
        // then differ in length, which is why their sizes are compared before the chart is built.
        if (hasLab && chart->GetLab(0, i, lab.data()) == 0)
            sections[s].lab.push_back(lab);
        if (hasSpectra && chart->GetSpectrum(0, i, sp.data()) == 0)
            sections[s].spectra.emplace_back(sp.begin(), sp.begin() + w);
    }
    // This has to wait until all patches are sorted, since section 0 is the source for the others.
    // Section 0 itself is not completed, and inks without a code are passed over.
    for (size_t s = 1; s < sections.size() && s < codes.size(); ++s)
        if (codes[s] != kNoCode)
            TCMS_CgatsCompleteSection(codes[s], sections[0].device, sections[0].lab, sections[0].spectra,
                                      sections[s].device, sections[s].lab, sections[s].spectra);
    for (Section &sec : sections) {
        if (sec.device.empty())
            continue;
        // The cut comes only after the completion, which compares full rows. It drops the extra
        // channels, whose amount has by now been copied into one of the first four.
        for (auto &d : sec.device)
            d.resize(4); // the four channels of the section
        std::vector<const double *> pd = Pointers(sec.device), pl = Pointers(sec.lab), ps = Pointers(sec.spectra);
        // Measurements are handed over only if there is one for each device row. A shorter list
        // would attach values to the wrong patches and be read past its end, so it is left out
        // altogether.
        bool withLab = hasLab && sec.lab.size() == sec.device.size();
        bool withSpectra = hasSpectra && sec.spectra.size() == sec.device.size();
        auto c = std::make_unique<TCgats>();
        c->BuildChart(100, 0, int(sec.device.size()), nullptr, 4, pd.data(), withLab ? pl.data() : nullptr, nullptr,
                      withSpectra ? ps.data() : nullptr, withSpectra ? w : 0, wld.data(), 0, 0, 0);
        if (c->GetError() != 0)
            continue;
        // A chart is released to the caller only after it has passed; one that fails is destroyed
        // by its unique_ptr at the end of the pass.
        if (TCMS_CgatsCheckSection(library, c.get(), int32_t(sec.device.size())))
            out.push_back(c.release());
    }
    return out;
}
