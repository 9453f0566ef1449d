// Process factory: measured processes from chart data and processes derived from others.
#include "tprocfac.h"

#include "tcgatsconverter.h"
#include "tcolorimetry.h"
#include "tidb_inkset.h"
#include "tlibrary.h"
#include "tprocdata.h"
#include "tprocfiledata.h"
#include "ticcdeviceprof.h"
#include "tprociccdev.h"
#include "tproclinkblack.h"
#include "tproclinkgcrpar.h"
#include "tspectrum.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>

namespace {
constexpr const char *kSource = "QXCMS/CMS/Private/Source/tprocfac";
// Chart layout of the N-and-K charts (colour inks over black levels).
constexpr int32_t kNAndKLayout = 13;
// ImportMeasurements refuses charts with more inks than this. SampleProfile has its own, lower
// limit of eight.
constexpr int32_t kMaxInks = 36;
} // namespace

// Swaps the registered process of this name for a model over the chart. The entry must exist
// already, have the chart's number of inks and be of a replaceable kind; its description,
// registration and flags carry over to the model. The result comes with a reference added for the
// caller, which ImportMeasurements gives back through ReleaseProc when it rejects the model. The
// unnamed parameters have no effect.
TProc *TProcFac::ApplyChartModel(const char *name, int32_t layout, int32_t, TProcFileData *chart, int32_t patch_count,
                                 const int32_t *, const TProcAttributes *attributes, int32_t, int32_t)
{
    // Ownership of the chart passes here before the first check, so the early returns free it too
    // and the caller must not touch it again.
    std::unique_ptr<TProcFileData> data(chart);
    TProc *old = name && *name ? FindProc(name) : nullptr;
    char safe[512] = {};
    if (!old || GetSafeFileName(name, safe, sizeof safe) != 0) {
        reuse_error("Process not yet known!", kSource, __LINE__);
        return nullptr;
    }
    // N-and-K models, multi-colour models and empty print processes can be replaced at once.
    // Another XYZ device process qualifies if the search below finds no file for it.
    bool replaceable = old->IsNAndK() || old->IsMultiColour() || (old->IsEmpty() && old->IsPrint());
    if (!replaceable && old->IsXYZDevProcess() && library_) {
        // No model file under any of the process's names.
        char found[2048];
        // Starts true and is cleared by the first file found, since SearchFile answers 0 for a
        // hit. The && then skips the remaining searches.
        replaceable = true;
        for (const std::string &file : proc_data_file_names(name))
            replaceable = replaceable && library_->SearchFile(found, sizeof found, "cmn", file.c_str(), "meas", false,
                                                              nullptr, false) != 0;
    }
    if (!replaceable) {
        reuse_error("This process exists but is not compatible with the chosen model(chart), so we will not "
                    "overwrite it",
                    kSource, __LINE__);
        return nullptr;
    }
    // Every patch of the chart must be measured and finite: a model over holes is no model.
    // Complete data of five to seven inks also hold the series derived from the measured ones,
    // after the measured patches.
    bool good = data && data->GetErrorCode() == 0 && data->GetNrOfInks() == old->GetNrOfInks() && patch_count > 0 &&
                data->GetNrOfPatches(false) == patch_count && data->IsComplete();
    // The loop stops at the first bad patch, because good is part of its condition. Indices run
    // from 0 here, while the converter in ImportMeasurements counts from 1.
    for (int32_t i = 0; good && i < patch_count; ++i) {
        double xyz[3];
        int32_t n = 0;
        const double *device = data->GetPatchDeviceValues(i, &n);
        good = device && n == old->GetNrOfInks() && TProcFileData::GetPatchXYZ(data.get(), i, xyz) == 0 &&
               std::isfinite(xyz[0]) && std::isfinite(xyz[1]) && std::isfinite(xyz[2]);
        for (int32_t k = 0; good && k < n; ++k)
            good = std::isfinite(device[k]);
        // The stored values themselves: a conversion may hide a NaN behind a clamp.
        const TOneMeasurement *m = good ? data->GetPatch(i) : nullptr;
        double lab[3];
        // Lab values and spectrum are checked where the measurement supplies them. A patch without
        // one of the two is not rejected for that, since its XYZ has already been found finite.
        if (m && m->GetLab(nullptr, nullptr, nullptr, lab) == 0)
            good = std::isfinite(lab[0]) && std::isfinite(lab[1]) && std::isfinite(lab[2]);
        int32_t count = 0;
        const double *spectrum = m ? m->GetSpectrumValues(nullptr, nullptr, &count) : nullptr;
        for (int32_t k = 0; good && spectrum && k < count; ++k)
            good = std::isfinite(spectrum[k]);
    }
    if (!good) {
        reuse_errorf(kSource, __LINE__, "Chart data of process %s are incomplete or damaged", name);
        return nullptr;
    }
    TProcEmpty description(*old);
    description.SetIlluminantName("");
    // Empty texts are skipped, so the attributes taken over from the old process stay unless a new
    // text is given.
    if (attributes)
        for (int32_t k = 0; k < TProcAttributes::Count; ++k)
            if (!attributes->texts[k].empty())
                description.SetAttribute(TProcAttributes::Text(k), attributes->texts[k].c_str());
    // The conditional runs just one of its branches, so data is moved once, into the model that is
    // made. Layout 13 gives TProcNAndK, any other value TProcMC.
    std::unique_ptr<TProc> p(layout == kNAndKLayout
                                 ? static_cast<TProc *>(new (std::nothrow) TProcNAndK(description, std::move(data)))
                                 : static_cast<TProc *>(new (std::nothrow) TProcMC(description, std::move(data))));
    if (!p)
        return nullptr;
    // These settings are read from the old process before ReplaceProc puts the new one in its
    // place; old is not used after that call.
    p->SetRegistration(old->GetRegistration());
    p->SetDefault(old->IsDefault());
    p->SetPermanent(old->IsPermanent());
    TProc *placed = ReplaceProc(std::move(p));
    return placed ? AddProcReference(placed) : nullptr;
}

TProc *TProcFac::MakeUnifiedProc(TProc *const *processes, int32_t count, TProc *base, const double *values,
                                 const char *name)
{
    // The buffer carries the wish in and the unique name out. A longer name is cut to 255
    // characters, and without a name it stays empty, as in MakeICCDevProc.
    char unique[256] = {};
    if (name && *name)
        std::snprintf(unique, sizeof unique, "%s", name);
    if (MakeUniqueProcName("proc_", unique, sizeof unique, nullptr) != 0)
        return nullptr;
    return AdoptProc(
        std::unique_ptr<TProc>(new (std::nothrow) TProcUnified(library_, processes, count, base, values, unique)));
}

// Converts the measurement sets, registers an empty print process under the name, fills a
// TProcFileData patch by patch and lets ApplyChartModel turn the entry into a model. Measurement
// kind, wavelengths and inks are checked before an existing process is deleted, so a chart refused
// on those grounds leaves it alone. The process returned holds a reference for the caller.
TProc *TProcFac::ImportMeasurements(const std::vector<const TCgats *> &sets, const char *folder,
                                    TProcRegAndBuild *registration, int32_t proof, int32_t converter_option,
                                    const std::vector<std::vector<int32_t>> *converter_list, const char *name,
                                    int32_t overwrite, std::vector<int32_t> *patch_numbers)
{
    if (!library_ || sets.empty() || !name || !*name)
        return nullptr;
    for (const TCgats *s : sets)
        if (!s)
            return nullptr;
    const TIlluminant *illuminant = library_->GetIlluminant();
    const TObserver *observer = library_->GetObserver();
    const TMeasGeom geometry = library_->GetMeasGeom() ? *library_->GetMeasGeom() : TMeasGeom();
    std::unique_ptr<TCgatsConverter> converter;
    // A single set goes to the mono converter, which gets no converter_list. Several sets go to
    // the multi converter, where a null list becomes an empty one.
    if (sets.size() == 1)
        converter.reset(new (std::nothrow)
                            TCgatsConverterMono(library_->GetSharedPtr(), sets[0], nullptr, 0, converter_option));
    else
        converter.reset(new (std::nothrow) TCgatsConverterMulti(library_->GetSharedPtr(), sets, converter_option,
                                                                converter_list ? *converter_list
                                                                               : std::vector<std::vector<int32_t>>()));
    if (!converter || converter->SetFailed(0) != 0 || !converter->GetProcDataStructure())
        return nullptr;
    const int32_t kind = converter->GetMeasurementKind();
    const int32_t n = converter->GetNrOfInks();
    std::vector<double> wavelengths, values;
    double white[3] = {};
    // GetMeasurement later writes straight into values, so its size is fixed here by kind: one
    // entry per wavelength for spectra, three for Lab. The white point is filled in for Lab alone,
    // the one branch that uses it.
    if (kind == TCgatsConverter::kKindSpectral) {
        if (converter->GetNrOfWavelengths() < 2 || converter->GetNrOfWavelengths() > 1000)
            return nullptr;
        for (int32_t w : converter->GetWavelengths())
            wavelengths.push_back(w);
        values.assign(wavelengths.size(), 0.0);
    } else if (kind == TCgatsConverter::kKindLab) {
        TColorimetry colorimetry(illuminant, observer, 36);
        if (colorimetry.Status() != 0 || colorimetry.GetWhitePoint(white) != 0)
            return nullptr;
        values.assign(3, 0.0);
    } else {
        return nullptr;
    }
    // The inks: those of the known ink set the chart names.
    std::vector<TInkKey> keys = TIDB_GetInkSetInks(converter->GetInkSet());
    // A CMYK chart prints the four process inks, also where the ink database keeps no table
    // of ink sets to name them.
    if (keys.empty() && converter->GetDataFormat() == TCgatsConverter::kFormatCMYK && n == 4)
        for (const char *ink : {"cyan", "magenta", "yellow", "black"})
            keys.emplace_back("process", ink);
    // Names are paired with the chart's ink channels by position, so their number has to agree
    // exactly.
    if (keys.empty() || int32_t(keys.size()) != n || n > kMaxInks) {
        reuse_errorf(kSource, __LINE__, "The inks of the measurements of %s are not known", name);
        return nullptr;
    }
    // Both vectors hold bare character pointers taken from the entries of keys, so keys must stay
    // alive and unchanged until the last use of inks and books.
    std::vector<const char *> inks, books;
    for (const TInkKey &k : keys) {
        inks.push_back(k.GetInkName().c_str());
        books.push_back(k.GetBookName().c_str());
    }
    // Without overwrite, a name in use ends the import. With it, the old process must be deleted
    // successfully before the new entry can be made.
    if (FindProc(name)) {
        if (!overwrite || DeleteProc(name) != 0)
            return nullptr;
    }
    // With more than three inks the fourth one, index 3, is taken as black, for six inks as for
    // CMYK. With three or fewer, -1 stands for no black.
    const int32_t black = n > 3 ? 3 : -1;
    TProcAttributes attributes;
    attributes.texts[TProcAttributes::MeasGeomName] = TMeasGeom::NameOf(geometry.Index());
    char date[256] = {};
    reuse_date_string(date);
    // The entry has to exist before the model is made, because ApplyChartModel looks it up by name
    // and takes its ink count and description from it. Being an empty print process, it passes the
    // replacement test there.
    if (NewEmptyProc(name, folder, "qxcms_proc.res", "print", registration, 0, 0, n, inks.data(), books.data(), black,
                     proof, 0, "", "", "", "", nullptr, 0, date, 0, 200, 0, &attributes) != 0)
        return nullptr;
    // The chart's patches in process order as measured data of the new entry; the model is
    // made over complete data only.
    std::vector<int32_t> wl_int(converter->GetWavelengths());
    auto data = std::make_unique<TProcFileData>(library_, 0, -1, *converter->GetProcDataStructure(), n, inks.data(),
                                                books.data(), black, kind == TCgatsConverter::kKindSpectral ? 2 : 1,
                                                kind == TCgatsConverter::kKindSpectral ? int32_t(wl_int.size()) : 0,
                                                kind == TCgatsConverter::kKindSpectral ? wl_int.data() : nullptr, date);
    // The converter numbers the layout's patches from 1 (0 answers the paper alone).
    const int32_t patches = converter->GetNrOfPatches();
    std::vector<double> device(size_t(std::max(n, 1)));
    bool good = data->GetErrorCode() == 0 && patches > 0;
    for (int32_t i = 1; good && i <= patches; ++i) {
        good = converter->GetDeviceValues(i, device.data()) == 0 && converter->GetMeasurement(i, values.data()) == 0;
        if (!good)
            break;
        // The converter delivers ink percentages, while the process scale runs the other way, with
        // 1 for no ink and 0 for solid: 100 becomes 0, 25 becomes 0.75 and 0 becomes 1.
        for (double &v : device)
            v = 1.0 - v / 100.0;
        std::unique_ptr<TOneMeasurement> m;
        if (kind == TCgatsConverter::kKindSpectral) {
            TSpectrum spectrum(int32_t(wavelengths.size()), wavelengths.data(), values.data());
            m.reset(new (std::nothrow) TReflectionSpectrum(&spectrum, n, device.data()));
        } else {
            m.reset(new (std::nothrow) TLABMeasurement(values.data(), illuminant, observer, white, n, device.data()));
        }
        good = m != nullptr;
        if (good) {
            // The geometry must be set before SetPatch hands the measurement over. SetPatch gets a
            // bare pointer; m keeps ownership and destroys the measurement at the end of this
            // pass.
            m->SetGeometry(geometry);
            good = data->SetPatch(-1, device.data(), m.get()) == 0;
        }
    }
    // From NewEmptyProc on, a failure has to delete the new entry as well, or an empty process
    // would remain under the name. An overwritten process is already gone by then.
    if (!good) {
        reuse_errorf(kSource, __LINE__, "Cannot read the measurements of process %s", name);
        DeleteProc(name);
        return nullptr;
    }
    // release() gives the data to ApplyChartModel, which owns it whatever the outcome. The chart's
    // data format serves as the layout, so format 13 selects the N-and-K model.
    TProc *p = ApplyChartModel(name, converter->GetDataFormat(), kind, data.release(), patches,
                               kind == TCgatsConverter::kKindSpectral ? wl_int.data() : nullptr, &attributes, 0, 0);
    // A model that came back but is unusable still carries the reference added for the caller,
    // which is given back before the entry is deleted.
    if (!p || !p->HoldsMeasuredData() || p->GetStatus() != 0) {
        if (p)
            ReleaseProc(p);
        DeleteProc(name);
        return nullptr;
    }
    if (patch_numbers)
        converter->GetPatchRows(patch_numbers);
    // Set last, because ApplyChartModel copies the permanent flag from the entry it replaces.
    p->SetChanged(0);
    p->SetPermanent(0);
    return p;
}

// Makes a new ICC process from an existing one. Without a preset it uses a profile at hand, if
// there is one; with a classic preset it samples a profile with that black drawn in and stores a
// copy of the preset with the new process. Null is returned on failure.
TProc *TProcFac::MakeICCDevProc(TProc *process, const int32_t *ink_order, const void *black_generation, int32_t)
{
    if (!process || !library_)
        return nullptr;
    // The cast from void is valid only if the caller passed the address as a TProcLinkGCRPar
    // pointer, not as a pointer to some other class. A null preset stays null through both casts
    // and means no black generation, whereas a preset of another kind is refused below.
    const auto *preset = static_cast<const TProcLinkGCRPar *>(black_generation);
    const auto *classic = dynamic_cast<const TProcLinkGCRParClassic *>(preset);
    if (preset && !classic) {
        reuse_errorf(kSource, __LINE__, "Only a classic black generation can be drawn into the profile of process %s",
                     process->GetName());
        return nullptr;
    }
    if (classic && (process->GetNrOfInks() < 4 || process->GetBlackIndex() < 0)) {
        reuse_errorf(kSource, __LINE__, "Process %s has no black to generate", process->GetName());
        return nullptr;
    }
    char unique[256] = {};
    if (MakeUniqueProcName("proc_", unique, sizeof unique, nullptr) != 0)
        return nullptr;
    // The profile of the process: its own, the profile of the ICC process it resolves to, or a
    // profile sampled from the process into the writable "cmn" folder. A black generation
    // always samples a profile of the new process's own.
    std::string profile;
    if (classic) {
        // The file is named after the new process, not the source, so it does not replace the
        // profile that SampleProfile stores under the source's own name when called without a file
        // name.
        profile = SampleProfile(process, classic, proc_stored_name(unique) + ".icc");
    } else {
        // When Resolve yields nothing, the process itself is tried. If neither is an ICC process,
        // or its path is empty, a profile is sampled.
        TProc *base = process->Resolve();
        auto *icc = dynamic_cast<TProcICCDev *>(base ? base : process);
        profile = icc ? icc->GetProfilePath() : std::string();
        if (profile.empty())
            profile = SampleProfile(process);
    }
    if (profile.empty())
        return nullptr;
    TProcEmpty description(*process);
    if (description.SetName(unique) != 0)
        return nullptr;
    // A sampled profile keeps the process's ink order.
    std::unique_ptr<TProcICCDev> made(new (std::nothrow)
                                          TProcICCDev(description, profile.c_str(), classic ? nullptr : ink_order));
    if (!made)
        return nullptr;
    if (classic) {
        // The new process owns a clone, so the caller's preset remains the caller's.
        std::unique_ptr<TProcLinkGCRPar> copy(classic->Clone());
        if (!copy)
            return nullptr;
        made->SetGCRPreset(std::move(copy));
    }
    return AdoptProc(std::move(made));
}

namespace {

// The black a classic preset draws for colours of a process: the preset's neutral black
// amount of the colour's lightness is the share of the grey that black alone prints (an amount
// of 1 prints the grey with black only), fading out with the colour's chroma relative to the
// most colourful solid or overprint of the process.
class SampledBlack {
public:
    // Prepares the tables that For reads. A null preset_ marks the object as inactive, either
    // because no preset was given or because the grey ramp or the lightness table could not be
    // made. The preset is borrowed and must outlive this object.
    SampledBlack(TProc *process, const TProcLinkGCRParClassic *preset) : preset_(preset)
    {
        if (!preset_ || proclink_black::BuildGreyRamp(process, 3, ramp_) != 0) {
            preset_ = nullptr;
            return;
        }
        proclink_black::BuildBlackCurve(*preset_, curve_);
        proclink_black::BuildChromaWeight(*preset_, weight_);
        const int32_t n = process->GetNrOfInks(), k = process->GetBlackIndex();
        std::vector<double> d(static_cast<size_t>(n));
        // Lightness of black alone, from solid (0) to none (100).
        for (int j = 0; j < proclink_black::kSteps; ++j) {
            std::fill(d.begin(), d.end(), 1.0);
            // The other inks stay at 1, no ink, so entry j is the lightness of black alone at
            // device value j / 100.
            d[size_t(k)] = j / 100.0;
            double lab[3];
            if (process->DevToLab(d.data(), lab, 3, nullptr, nullptr, nullptr, nullptr, 0) != 0) {
                preset_ = nullptr;
                return;
            }
            black_lightness_[j] = lab[0];
        }
        // Pairs with i equal to j are the solids, the others two-ink overprints. Four inks with
        // black left out give three solids and three overprints. A colour that cannot be converted
        // is passed over without making the object inactive.
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = i; j < n; ++j) {
                if (i == k || j == k)
                    continue;
                std::fill(d.begin(), d.end(), 1.0);
                d[size_t(i)] = d[size_t(j)] = 0.0;
                double lab[3];
                if (process->DevToLab(d.data(), lab, 3, nullptr, nullptr, nullptr, nullptr, 0) == 0)
                    max_chroma_ = std::max(max_chroma_, std::hypot(lab[1], lab[2]));
            }
    }
    bool Active() const { return preset_ != nullptr; }
    // Black device value (1 no black) for a CIELAB colour.
    double For(const double *lab) const
    {
        const double amount = 1.0 - proclink_black::NeutralBlackValue(*preset_, curve_, ramp_, lab[0]);
        // The threshold avoids a division by zero for a process without chromatic inks, whose
        // colours then all count as neutral. Colours beyond the most colourful print are capped at
        // 1.
        const double relative = max_chroma_ > 1e-6 ? std::min(1.0, std::hypot(lab[1], lab[2]) / max_chroma_) : 0.0;
        const double w = proclink_black::TableAt(weight_, 100.0 * relative);
        return std::clamp(1.0 - amount * (1.0 - w * w) * (1.0 - BlackOfLightness(lab[0])), 0.0, 1.0);
    }
    // The black value that alone prints the lightness (solid black when darker).
    double BlackOfLightness(double lightness) const
    {
        if (lightness <= black_lightness_[0])
            return 0.0;
        for (int j = 1; j < proclink_black::kSteps; ++j)
            if (lightness <= black_lightness_[j]) {
                const double span = black_lightness_[j] - black_lightness_[j - 1];
                // Two nearly equal neighbours would make the quotient blow up, so the upper entry
                // is taken instead.
                const double f = span > 1e-9 ? (lightness - black_lightness_[j - 1]) / span : 1.0;
                return (j - 1 + f) / 100.0;
            }
        // Lighter than any black in the table, so no black is needed.
        return 1.0;
    }

private:
    const TProcLinkGCRParClassic *preset_;
    proclink_black::GreyRamp ramp_;
    double curve_[proclink_black::kSteps] = {};
    double weight_[proclink_black::kSteps] = {};
    double black_lightness_[proclink_black::kSteps] = {};
    // Stays 0 if no solid or overprint could be converted; For then treats colours as neutral.
    double max_chroma_ = 0;
};

} // namespace

// Samples both directions of the process into tables, writes them as a profile to the "cmn" folder
// and returns its path, or an empty string on failure. library_ is used without a test, so the
// caller has to check it, as MakeICCDevProc does.
std::string TProcFac::SampleProfile(TProc *process, const TProcLinkGCRParClassic *black_generation,
                                    const std::string &file_name)
{
    const int32_t n = process->GetNrOfInks();
    if (n < 1 || n > 8) {
        reuse_errorf(kSource, __LINE__, "No ICC profile can be made of process %s", process->GetName());
        return {};
    }
    // Device to CIELAB on a grid of each ink, CIELAB to device on a grid of the PCS.
    const int32_t ga = n <= 4 ? 9 : 5, gb = 17;
    int64_t na = 1;
    for (int32_t i = 0; i < n; ++i)
        na *= ga;
    const int64_t nb = int64_t(gb) * gb * gb;
    std::vector<double> a2b(static_cast<size_t>(na * 3)), b2a(static_cast<size_t>(nb * n));
    std::vector<double> gamut(static_cast<size_t>(nb), 0.0), device(static_cast<size_t>(n));
    for (int64_t k = 0; k < na; ++k) {
        // The node number is read as digits in base ga, first ink lowest. With ga = 9, node 10 has
        // the digits 1, 1, 0 and so on, which puts the first two inks at 0.125.
        int64_t rest = k;
        for (int32_t c = 0; c < n; ++c) { // the profile's tables run fastest in the first ink
            device[size_t(c)] = double(rest % ga) / (ga - 1);
            rest /= ga;
        }
        if (process->DevToLab(device.data(), &a2b[size_t(3 * k)], 3, nullptr, nullptr, nullptr, nullptr, 0) != 0)
            return {};
    }
    std::unique_ptr<TMap> map(process->MakeInversionParams(0, 0, nullptr));
    if (!map)
        return {};
    map->SetIntent(3); // the inverse of the relative table above
    const SampledBlack black(process, black_generation);
    // An inactive SampledBlack is normal when no preset was asked for; it is an error only when
    // one was.
    if (black_generation && !black.Active()) {
        reuse_errorf(kSource, __LINE__, "No black generation for process %s", process->GetName());
        return {};
    }
    std::vector<double> free_out(static_cast<size_t>(n));
    for (int64_t k = 0; k < nb; ++k) {
        // The first PCS channel (L) runs fastest, like the device channels of the other table.
        const double lab[3] = {100.0 * double(k % gb) / (gb - 1), -128.0 + 255.0 * double(k / gb % gb) / (gb - 1),
                               -128.0 + 255.0 * double(k / (gb * gb)) / (gb - 1)};
        double *out = &b2a[size_t(k * n)];
        // 1 means no ink, the starting value handed to the inversion.
        std::fill(out, out + n, 1.0);
        double error = 0;
        if (black.Active()) {
            // The preset's black held; where the colour misses by more than 1 with it but
            // comes closer with another black, that one.
            TMap held = *map;
            held.SetBlack(black.For(lab));
            process->LabToDev(nullptr, nullptr, nullptr, &held, lab, out, &error, 0, 0, 0, nullptr, 4.0);
            // A miss is reported as a negative error, so nearer to zero is better. The free result
            // has to gain more than 0.5: against -3 with the held black, -2 wins and -2.6 does
            // not.
            if (error < -1.0) {
                double free_error = 0;
                std::fill(free_out.begin(), free_out.end(), 1.0);
                if (process->LabToDev(nullptr, nullptr, nullptr, map.get(), lab, free_out.data(), &free_error, 0, 0, 0,
                                      nullptr, 4.0) == 0 &&
                    free_error > error + 0.5) {
                    std::copy(free_out.begin(), free_out.end(), out);
                    error = free_error;
                }
            }
        } else {
            process->LabToDev(nullptr, nullptr, nullptr, map.get(), lab, out, &error, 0, 0, 0, nullptr, 4.0);
        }
        // The table takes device values from 0 to 1; a value that is not finite becomes 1, no ink.
        for (int32_t c = 0; c < n; ++c)
            out[c] = std::isfinite(out[c]) ? std::clamp(out[c], 0.0, 1.0) : 1.0;
        // The gamut table holds the size of the miss as a positive number: an error of -3 is
        // stored as 3, and anything not negative as 0. Values are capped at 375.
        gamut[size_t(k)] = error < 0 ? std::min(-error, 375.0) : 0.0;
    }
    double white[3];
    if (process->GetWhite(nullptr, nullptr, white) != 0)
        return {};
    // These are the ICC device class signatures for displays and for output devices; type "mon",
    // in any letter case, selects the display class.
    const char *kind = reuse_strcmp_nocase(process->GetType(), "mon") == 0 ? "mntr" : "prtr";
    TICCDeviceProf made(n, kind, process->GetInkNames(), process->GetInkBooks(), ga, nullptr, a2b.data(), gb,
                        b2a.data(), nullptr, gamut.data(), white, process->GetName(), nullptr, 0);
    char path[2048];
    const std::string file = file_name.empty() ? proc_stored_name(process->GetName()) + ".icc" : file_name;
    // The order matters: the folder is ensured before a writable path in it is requested, and Save
    // needs that path. The first failure skips the remaining steps.
    if (made.GetStatus() != 0 || library_->EnsureFolder("cmn") != 0 ||
        library_->GetPath(path, sizeof path, "cmn", file.c_str(), "", "w", false, nullptr) != 0 ||
        made.Save(path) != 0) {
        reuse_errorf(kSource, __LINE__, "No ICC profile can be made of process %s", process->GetName());
        return {};
    }
    return path;
}
