// The CGATS functions' use of processes and inks: the inks a chart stands for, and the process
// operations the chart analysis (quality check, sections) runs through the process interface.
#include "api_guard.h"
#include "idb_ink.h"
#include "tcgats.h"
#include "tcms_cgats.h"
#include "tcms_proc.h"
#include "tcolorimetry.h"
#include "tidb_base.h"
#include "tidb_inkset.h"
#include "tlibrary.h"
#include "tprocfac.h"
#include "tspectrum.h"

#include <reuse/reuse_text.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// The ink set that stands for "any inks": its inks come from the chart's solids.
constexpr int32_t kOpenInkSet = 22;
// Bounds what a chart may claim before arrays are sized from it.
constexpr int32_t kMaxChartInks = 64;
constexpr int32_t kMaxWavelengths = 1024;

using InkList = std::vector<std::unique_ptr<TInk>>;

// The list is complete or empty: one ink that can't be made drops the ones made so far. A shorter
// list would shift the inks against the chart's channels, which are matched by position.
InkList inks_of_set(const TCMSLibrary::Handle &h, int32_t id)
{
    InkList out;
    for (const TInkKey &k : TIDB_GetInkSetInks(id)) {
        std::unique_ptr<TInk> ink(TCMSLibrary::TInk_New(h, k.GetBookName().c_str(), k.GetInkName().c_str()));
        if (!ink)
            return {};
        out.push_back(std::move(ink));
    }
    return out;
}

InkList inks_of_solids(const TCMSLibrary::Handle &h, TLibrary &lib, const TCgats &chart, bool channels, int32_t n)
{
    // Spectra are used only when the chart both claims them and gives a wavelength count;
    // otherwise each solid is three values, taken as Lab.
    const bool spectral = chart.HasSpectra(0) && chart.GetNrOfWavelengths(0) > 0;
    const int32_t waves = spectral ? chart.GetNrOfWavelengths(0) : 3;
    // With at most 64 inks and 1024 wavelengths the table below stays within 65536 doubles, or 512
    // KiB, whatever the chart claims.
    if (waves > kMaxWavelengths)
        return {};
    std::vector<std::vector<double>> solids(static_cast<size_t>(n), std::vector<double>(static_cast<size_t>(waves)));
    std::vector<double *> out;
    // GetSolids fills rows through plain pointers. They point into the vectors of solids, which
    // must not be resized while out is in use.
    for (auto &s : solids)
        out.push_back(s.data());
    if (chart.GetSolids(0, out.data(), spectral, channels) != 0)
        return {};
    InkList inks;
    if (!spectral) {
        for (const auto &lab : solids) {
            std::unique_ptr<TInk> ink(TCMSLibrary::TInk_NewFromProcData(h, "lab", lab.data(), 0, "", nullptr));
            if (!ink)
                return {};
            inks.push_back(std::move(ink));
        }
        return inks;
    }
    // Illuminant and observer turn a spectrum into XYZ, so they are needed on the spectral path
    // alone; the Lab path above has already returned.
    const TIlluminant *illuminant = lib.GetIlluminant();
    const TObserver *observer = lib.GetObserver();
    if (!illuminant || !observer)
        return {};
    std::vector<int> w(size_t(waves), 0);
    if (chart.GetWavelengths(0, w.data()) != 0)
        return {};
    // The chart gives whole wavelengths while TSpectrum is built from doubles, so the list is
    // widened once for all solids.
    std::vector<double> wd(w.begin(), w.end());
    for (const auto &values : solids) {
        TSpectrum spectrum(waves, wd.data(), values.data());
        const std::vector<double> device(size_t(n), 0.0);
        TReflectionSpectrum measurement(&spectrum, n, device.data());
        double xyz[3];
        // A solid without XYZ ends the whole list, for the same reason as a missing ink: the
        // position of an ink is its channel.
        if (measurement.GetXYZ(illuminant, observer, xyz) != 0)
            return {};
        std::unique_ptr<TInk> ink(TCMSLibrary::TInk_NewFromProcData(h, "xyz", xyz, 0, "", nullptr));
        if (!ink)
            return {};
        inks.push_back(std::move(ink));
    }
    return inks;
}

// Hands ownership from the unique_ptrs to plain pointers; whoever receives the result must delete
// each ink, as ink_types does.
std::vector<TInk *> release_all(InkList &&inks)
{
    std::vector<TInk *> out;
    for (auto &i : inks)
        out.push_back(i.release());
    return out;
}

// ---- the process operations of the chart analysis

// A temporary process of a chart; a process of the name already there is replaced.
void *new_from_cgats(const TCMSLibrary::Handle &h, const TCgats &chart, int32_t proof, const char *name)
{
    return TCMSLibrary::TCMS_ProcNewFromCgats(h, &chart, proof, name, 1, nullptr);
}

// The untyped pointer must be a process that new_from_cgats returned, since it is cast back
// without a check.
int32_t dev_to_lab(void *process, const double *device, double *lab)
{
    return TCMS_ProcDevToLab(static_cast<TProc *>(process), 0, device, lab, nullptr, 1, nullptr);
}

void release(void *process) { TCMS_ProcRelease(static_cast<TProc *>(process)); }

std::string make_unique_name(const TCMSLibrary::Handle &h, const char *base)
{
    return TCMS_ProcMakeUniqueName(h, base);
}

int32_t save_as(void *process, const char *name)
{
    return TCMS_ProcSaveAs(static_cast<TProc *>(process), name, 1, nullptr, nullptr);
}

int32_t measurement_count(const TCMSLibrary::Handle &h, void *process)
{
    // No process counts as no measurements, so the caller needs no test of its own.
    if (!process)
        return 0;
    auto *p = static_cast<TProc *>(process);
    // A process fitted from a chart keeps the chart's patches itself rather than in a data
    // file: those are its measurements.
    const int32_t records = int32_t(TCMS_ProcGetMeasurements(h, p).size());
    // Stored records win over patches. With no records and 120 patches the answer is 120, and a
    // negative patch count becomes 0.
    return records > 0 ? records : std::max(0, p->GetNrOfPatches());
}

void delete_stored(const TCMSLibrary::Handle &h, const char *name)
{
    // The local reference keeps the library alive while its process factory is used. Without a
    // handle, library or factory nothing is done, and nothing is reported.
    TLibraryRef lib = h ? h->GetLibrary() : nullptr;
    if (TProcFac *fac = lib ? lib->GetProcFac() : nullptr)
        fac->DeleteProc(name);
}

void reload_list(const TCMSLibrary::Handle &h)
{
    TLibraryRef lib = h ? h->GetLibrary() : nullptr;
    if (TProcFac *fac = lib ? lib->GetProcFac() : nullptr)
        fac->LoadProcList();
}

bool ink_types(const TCMSLibrary::Handle &h, const TCgats &chart, std::vector<int32_t> &types)
{
    // The ink database classifies the chart's inks by hue; the ink objects go after.
    std::vector<TInk *> inks = TCMS_CgatsGetInks(h, &chart, true);
    // The owning list takes each ink before the classification, so the inks are freed on return
    // while the plain pointers remain valid for TIDB_ClassifyBooks.
    InkList owned;
    for (TInk *i : inks)
        owned.emplace_back(i);
    types = inks.empty() ? std::vector<int32_t>() : TIDB_ClassifyBooks(h, inks);
    return !types.empty();
}

} // namespace

std::vector<TInk *> TCMS_CgatsGetInks(TCMSLibrary::Handle h, const TCgats *chart, bool general)
{
    // The handle is moved into with_library, so a copy is kept for the ink calls inside the body.
    TCMSLibrary::Handle held = h;
    return cms_api::with_library(std::move(h), std::vector<TInk *>(), [&](TLibrary &lib) -> std::vector<TInk *> {
        if (!chart || chart->GetError() != 0 || chart->GetNrOfTables() < 1)
            return {};
        // A CMYK chart takes ink set 0 at once, before the chart's own ink set is looked at. With
        // general set, this shortcut and the refusal below are both passed over, and the inks
        // follow from the channels or spots.
        if (!general && chart->HasCMYK(0))
            return release_all(inks_of_set(held, 0));
        if (!general && !chart->HasProcessColors(0) && !chart->HasNColors(0) && !chart->HasSpotsOnly(0))
            return {};
        const bool channels = chart->GetNrOfChannels(0) > 0;
        const int32_t n = channels ? chart->GetNrOfChannels(0) : chart->GetNrOfSpots(0);
        // Checked before the solids are read, because their table is sized from n.
        if (n <= 0 || n > kMaxChartInks)
            return {};
        // A named ink set decides the inks by itself. A negative number or the open set sends the
        // chart on to its measured solids.
        const int32_t set = chart->GetInkSet();
        if (set >= 0 && set != kOpenInkSet)
            return release_all(inks_of_set(held, set));
        return release_all(inks_of_solids(held, lib, *chart, channels, n));
    });
}

TCgatsProcessOps TCMS_CgatsProcessOpsOfTheInterface()
{
    // The table lets the chart analysis work on processes as untyped pointers. What newFromCgats
    // hands out goes back through release of the same table.
    TCgatsProcessOps ops;
    ops.newFromCgats = new_from_cgats;
    ops.devToLab = dev_to_lab;
    ops.release = release;
    ops.makeUniqueName = make_unique_name;
    ops.saveAs = save_as;
    ops.measurementCount = measurement_count;
    ops.deleteStored = delete_stored;
    ops.reloadList = reload_list;
    ops.inkTypes = ink_types;
    return ops;
}
