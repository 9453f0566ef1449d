// CGATS converters: measured data sets as process data in process order.
#include "tcgatsconverter.h"

#include "tcolorimetry.h"
#include "db_book.h"
#include "db_group.h"
#include "idb_ink.h"
#include "tidb.h"
#include "tidb_base.h"
#include "tidb_inkset.h"
#include "tprocfac.h"
#include "tlibrary.h"
#include "tspectrum.h"

#include <algorithm>
#include <memory>
#include <string>

namespace {

// Bounds what a chart may claim before arrays are sized from it.
constexpr int32_t kMaxWavelengths = 1024;

// The library's illuminant and observer and the white of the perfect diffuser under them.
bool LibraryWhite(TLibrary *lib, const TIlluminant **illuminant, const TObserver **observer, double *white)
{
    *illuminant = lib ? lib->GetIlluminant() : nullptr;
    *observer = lib ? lib->GetObserver() : nullptr;
    // The two output pointers are set even when this fails, but white is filled only on success.
    if (!*illuminant || !*observer)
        return false;
    TColorimetry colorimetry(*illuminant, *observer, 36);
    return colorimetry.Status() == 0 && colorimetry.GetWhitePoint(white) == 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Base

TCgatsConverter::~TCgatsConverter() = default;

// The base has no layout positions to report, so it empties the list and returns -1. The mono
// converter falls back on this for its own failures, which is why a null list is accepted here.
int32_t TCgatsConverter::GetPatchRows(std::vector<int32_t> *out)
{
    if (out)
        out->clear();
    return -1;
}

// One call with two uses: a non-zero flag marks the converter as failed and returns 0, while zero
// changes nothing and returns the current state. The mark cannot be cleared through this method.
// Callers here use SetFailed(0) as the test after construction.
int32_t TCgatsConverter::SetFailed(int32_t flag)
{
    if (flag) {
        failed_ = 1;
        return 0;
    }
    return failed_;
}

const TProcDataStructure *TCgatsConverter::GetProcDataStructure() const
{
    // Null until a constructor has got as far as building the layout.
    return layout_ ? layout_->GetProcDataStructure() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Mono

TCgatsConverterMono::TCgatsConverterMono(TLibraryRef library, const TCgats *data, const int32_t *channelOrder,
                                         int32_t orderLength, int32_t combination)
    : TCgatsConverter(std::move(library))
{
    // A constructor cannot return an error, so each failure sets failed_ and leaves early. Members
    // after that point stay unset, and whoever creates the object must ask SetFailed(0) before
    // using it.
    if (!data) {
        failed_ = 1;
        return;
    }
    data_ = std::make_unique<TCgats>(data);
    if (data_->GetError() || data_->GetNrOfTables() < 1) {
        failed_ = 1;
        return;
    }
    // Measurement kind of the first data set.
    const int32_t waves = data_->GetNrOfWavelengths(0);
    // Spectra win over Lab when the data set has both. UnifyMeasurements uses the same test, so
    // both agree on the kind of a chart.
    if (data_->HasSpectra(0) && waves > 0) {
        // The limit has to be tested before the vector is sized from the chart's own count.
        if (waves > kMaxWavelengths) {
            failed_ = 1;
            return;
        }
        std::vector<int> w(static_cast<size_t>(waves));
        if (data_->GetWavelengths(0, w.data()) != 0) {
            failed_ = 1;
            return;
        }
        wavelengths_.assign(w.begin(), w.end());
        measurementKind_ = kKindSpectral;
    } else if (data_->HasLab(0)) {
        measurementKind_ = kKindLab;
    } else {
        failed_ = 1;
        return;
    }
    // Data format and ink set.
    if (data_->HasCMYK(0)) {
        nrOfInks_ = 4;
        dataFormat_ = kFormatCMYK;
        inkSet_ = 0;
    } else if (!FindChannelInkSet()) {
        failed_ = 1;
        return;
    }
    // Patch device values.
    nrOfPatches_ = data_->GetNrOfSamples(0);
    if (nrOfPatches_ <= 0) {
        failed_ = 1;
        return;
    }
    // The rows get their full size here because values, built below, holds pointers into them.
    // Resizing rows_ while those pointers are in use would leave them dangling.
    rows_.assign(nrOfPatches_, std::vector<double>(nrOfInks_));
    for (int32_t i = 0; i < nrOfPatches_; ++i)
        if (data_->GetDeviceValues(0, i, rows_[i].data())) {
            failed_ = 1;
            return;
        }
    std::vector<const double *> values;
    for (const auto &r : rows_)
        values.push_back(r.data());
    if (dataFormat_ == kFormatChannels) {
        // The channels of an ink set are in the ink set's order: no channel order is taken.
        if (channelOrder) {
            failed_ = 1;
            return;
        }
        if (!BuildCombinationLayout(values, combination != 0))
            failed_ = 1;
        return;
    }
    // Channel order: black last.
    if (channelOrder) {
        // The length is compared first, so the last entry is read only when it exists. {1, 2, 0,
        // 3} is accepted, {3, 0, 1, 2} is refused because its last entry is not 3.
        if (orderLength != nrOfInks_ || channelOrder[nrOfInks_ - 1] != 3) {
            failed_ = 1;
            return;
        }
        channelOrder_.assign(channelOrder, channelOrder + orderLength);
    } else {
        channelOrder_ = {0, 1, 2, 3};
    }
    // The two null arguments are the row list and the ink combination: a CMYK chart is laid out
    // from all its patches, without choosing a sub-set.
    layout_ = std::make_unique<TCgatsConverterLayout4Ink>(values.data(), nrOfPatches_, nrOfInks_, nullptr, nullptr,
                                                          channelOrder_.data());
    if (layout_->SetFailed(0))
        failed_ = 1;
}

// Sets the format, ink count and ink set as it goes, so on false these members may already be
// changed; the constructor then marks the converter failed. The ink set must have exactly as many
// inks as the chart has channels, whether its number came from the chart or from the solids.
bool TCgatsConverterMono::FindChannelInkSet()
{
    if (!data_->HasProcessColors(0) && !data_->HasNColors(0) && !data_->HasSpots(0))
        return false;
    dataFormat_ = kFormatChannels;
    nrOfInks_ = data_->GetNrOfChannels(0);
    if (nrOfInks_ <= 0 || nrOfInks_ > TProcDataStructure::kMaxInks)
        return false;
    inkSet_ = data_->GetInkSet();
    if (inkSet_ < 0) {
        // No INKSET: the ink database tells which ink set the chart's solids print.
        inkSet_ = SolidsInkSet();
        if (inkSet_ < 0)
            return false;
    }
    return TIDB_GetInkSetSize(inkSet_) == nrOfInks_;
}

// Returns -1 when the library, its factory, an ink database of type TIdb or the solids are not to
// be had. The names are passed in channel order.
int32_t TCgatsConverterMono::SolidsInkSet() const
{
    TLibrary *lib = library_;
    TProcFac *factory = lib ? lib->GetProcFac() : nullptr;
    TIdb *idb = lib ? dynamic_cast<TIdb *>(lib->GetIdb()) : nullptr;
    std::vector<std::vector<double>> xyz;
    if (!factory || !idb || !SolidsXYZ(&xyz))
        return -1;
    // Each solid becomes an ink of the colour process "xyz" in "nonsaveable"; the database
    // classifies them by their books and names, and the entries go again afterwards.
    std::vector<std::unique_ptr<TInk>> inks;
    // The names are copied into strings because they are needed again for the clean-up, after the
    // inks themselves are gone.
    std::vector<std::string> books, names;
    int32_t id = -1;
    bool made = true;
    for (const std::vector<double> &v : xyz) {
        std::unique_ptr<TInk> ink(factory->NewInkFromValues("xyz", v.data(), 0.0, "", nullptr));
        if (!ink) {
            made = false;
            break;
        }
        const char *book = nullptr, *name = nullptr;
        TInk_GetNames(ink.get(), &book, &name);
        books.emplace_back(book ? book : "");
        names.emplace_back(name ? name : "");
        inks.push_back(std::move(ink));
    }
    if (made) {
        // The character pointers are collected only now that both string vectors are complete.
        // Taken in the loop above, they could be invalidated when a vector grows and moves its
        // strings.
        std::vector<const char *> b, n;
        for (size_t i = 0; i < books.size(); ++i) {
            b.push_back(books[i].c_str());
            n.push_back(names[i].c_str());
        }
        id = idb->GetInkSetId(static_cast<int32_t>(b.size()), b.data(), n.data(), 1);
    }
    // The inks must live until GetInkSetId has run and be released before the book is searched.
    // The clean-up also runs when one ink could not be made, so that those made before it do not
    // stay behind.
    inks.clear();
    // An entry still held after its objects are gone is taken out again.
    TDbBook *scratch = idb->FindLoadedBook(kNonsaveable);
    for (const std::string &name : names)
        if (scratch && scratch->HasObjectNamed(name.c_str()))
            idb->RemoveObjectFromBook(kNonsaveable, name.c_str());
    return id;
}

// Appends one XYZ triple per channel, in channel order. On false the list may be partly filled, so
// the caller must drop it.
bool TCgatsConverterMono::SolidsXYZ(std::vector<std::vector<double>> *xyz) const
{
    const TIlluminant *illuminant = nullptr;
    const TObserver *observer = nullptr;
    double white[3];
    if (!LibraryWhite(library_, &illuminant, &observer, white))
        return false;
    const bool spectral = measurementKind_ == kKindSpectral;
    // Each solid needs room for what GetSolids writes: one value per wavelength for spectra, three
    // for Lab.
    const int32_t width = spectral ? static_cast<int32_t>(wavelengths_.size()) : 3;
    std::vector<std::vector<double>> solids(static_cast<size_t>(nrOfInks_), std::vector<double>(width));
    std::vector<double *> out;
    for (auto &v : solids)
        out.push_back(v.data());
    if (data_->GetSolids(0, out.data(), spectral, true) != 0)
        return false;
    std::vector<double> waves(wavelengths_.begin(), wavelengths_.end());
    // The same zero device values go with each solid; only the measured values differ.
    const std::vector<double> device(static_cast<size_t>(nrOfInks_), 0.0);
    for (const auto &values : solids) {
        double v[3];
        int32_t rc;
        if (spectral) {
            TSpectrum spectrum(width, waves.data(), values.data());
            TReflectionSpectrum m(&spectrum, nrOfInks_, device.data());
            rc = m.GetXYZ(illuminant, observer, v);
        } else {
            TLABMeasurement m(values.data(), illuminant, observer, white, nrOfInks_, device.data());
            rc = m.GetXYZ(illuminant, observer, v);
        }
        if (rc != 0)
            return false;
        xyz->emplace_back(v, v + 3);
    }
    return true;
}

namespace {

// A patch belongs to an ink combination when the inks the combination leaves out are absent
// (at most 0.09 %) and the inks it needs at full are there (at least 99.91 %).
std::vector<int32_t> SelectCombination(const std::vector<const double *> &values,
                                       const std::vector<int32_t> &combination)
{
    // Entries of 0 or more put no condition on their ink. With {0, 1, -1, -2}, the patch {50, 20,
    // 0.05, 100} is taken, while {50, 20, 1, 100} fails on the third ink and {50, 20, 0, 90} on
    // the fourth. The combination must not be longer than a patch has channels, so callers compare
    // its size with the ink count first.
    std::vector<int32_t> rows;
    for (size_t r = 0; r < values.size(); ++r) {
        bool in = true;
        for (size_t c = 0; c < combination.size() && in; ++c) {
            if (combination[c] == -1 && values[r][c] > 0.09)
                in = false;
            if (combination[c] == -2 && values[r][c] < 99.91)
                in = false;
        }
        if (in)
            rows.push_back(static_cast<int32_t>(r));
    }
    return rows;
}

} // namespace

// Tries the first form and, if a single combination has no patches or gives no valid grid, drops
// all its parts and starts again with the second. There one unusable combination ends the whole
// attempt. The combination flag affects the second form only.
bool TCgatsConverterMono::BuildCombinationLayout(const std::vector<const double *> &values, bool combination)
{
    const int32_t patches = static_cast<int32_t>(values.size());
    // First form: one four-ink grid per sub-set of the ink set.
    std::vector<std::unique_ptr<TCgatsConverterLayout>> parts;
    bool ok = true;
    for (const auto &c : TIDB_GetInkCombinations(inkSet_, true)) {
        if (static_cast<int32_t>(c.size()) != nrOfInks_) {
            ok = false;
            break;
        }
        // The row lists of different combinations may overlap: an unprinted patch with zero for
        // each ink fits any combination that asks for no full ink.
        const std::vector<int32_t> rows = SelectCombination(values, c);
        if (rows.empty()) {
            ok = false;
            break;
        }
        auto part = std::make_unique<TCgatsConverterLayout4Ink>(values.data(), static_cast<int32_t>(rows.size()),
                                                                nrOfInks_, rows.data(), c.data(), nullptr);
        if (!part->IsValid()) {
            ok = false;
            break;
        }
        parts.push_back(std::move(part));
    }
    if (parts.empty())
        ok = false;
    if (!ok) {
        // Second form: three-ink and four-ink sub-sets and the solid overprints of all inks.
        parts.clear();
        for (const auto &c : TIDB_GetInkCombinationsEx(inkSet_, combination)) {
            if (static_cast<int32_t>(c.size()) != nrOfInks_)
                return false;
            const std::vector<int32_t> rows = SelectCombination(values, c);
            if (rows.empty())
                return false;
            // Counts the inks that vary, as the entries for absent and full inks are negative. {0,
            // 1, 2, -1, -2} has three.
            const int32_t present =
                static_cast<int32_t>(std::count_if(c.begin(), c.end(), [](int32_t e) { return e >= 0; }));
            std::unique_ptr<TCgatsConverterLayout> part;
            // This test must come before those for 3 and 4: in a four-ink set, the combination
            // with all inks present goes to the Ngb layout and not to the four-ink grid.
            if (present == nrOfInks_) {
                // This layout takes no row list. Patches outside the combination are null instead,
                // so each chosen patch keeps its row number in the chart.
                std::vector<const double *> chosen(values.size(), nullptr);
                for (int32_t r : rows)
                    chosen[static_cast<size_t>(r)] = values[static_cast<size_t>(r)];
                part = std::make_unique<TCgatsConverterLayoutNgb>(chosen.data(), patches, nrOfInks_, c.data());
            } else if (present == 3) {
                part = std::make_unique<TCgatsConverterLayout3Ink>(values.data(), static_cast<int32_t>(rows.size()),
                                                                   nrOfInks_, rows.data(), c.data(), nullptr);
            } else if (present == 4) {
                part = std::make_unique<TCgatsConverterLayout4Ink>(values.data(), static_cast<int32_t>(rows.size()),
                                                                   nrOfInks_, rows.data(), c.data(), nullptr);
            } else {
                return false;
            }
            if (part->SetFailed(0))
                return false;
            parts.push_back(std::move(part));
        }
        if (parts.empty())
            return false;
    }
    // The list only borrows the parts, which are destroyed when this function returns. No ink map
    // is passed, since each part was built over the channels of the full ink set.
    std::vector<TCgatsConverterLayout *> list;
    for (const auto &p : parts)
        list.push_back(p.get());
    layout_ = std::make_unique<TCgatsConverterLayoutMerged>(list.data(), static_cast<int32_t>(list.size()), nrOfInks_,
                                                            nullptr);
    return layout_->SetFailed(0) == 0;
}

TCgatsConverterMono::~TCgatsConverterMono() = default;

// Counts the positions of the layout, which need not equal the number of samples in the chart.
// Returns -1 without a layout.
int32_t TCgatsConverterMono::GetNrOfPatches() { return layout_ ? layout_->GetNrOfPatches(0) : -1; }

// The index is a position in process order, which the layout turns into a chart row. The buffer
// needs room for one value per ink.
int32_t TCgatsConverterMono::GetDeviceValues(int32_t index, double *out)
{
    if (failed_ || !out)
        return -1;
    const int32_t r = layout_ ? layout_->GetPatchRow(index, 0) : -1;
    if (r < 0)
        return -1;
    return data_->GetDeviceValues(0, r, out);
}

// The buffer must hold one value per wavelength for a spectral chart and three for Lab, so check
// the measurement kind before sizing it.
int32_t TCgatsConverterMono::GetMeasurement(int32_t index, double *out)
{
    if (failed_ || !out)
        return -1;
    const int32_t r = layout_ ? layout_->GetPatchRow(index, 0) : -1;
    if (r < 0)
        return -1;
    if (measurementKind_ == kKindSpectral)
        return data_->GetSpectrum(0, r, out);
    if (measurementKind_ == kKindLab)
        return data_->GetLab(0, r, out);
    return 0;
}

int32_t TCgatsConverterMono::GetPatchRows(std::vector<int32_t> *out)
{
    if (!out || !layout_ || failed_)
        return TCgatsConverter::GetPatchRows(out);
    const int32_t n = GetNrOfPatches();
    out->clear();
    // Positions are asked for from 1 to n, the same numbering Locate hands to the sub-charts. The
    // list itself starts at 0, so entry 0 holds the row of position 1.
    for (int32_t k = 0; k < n; ++k)
        out->push_back(layout_->GetPatchRow(k + 1, 0));
    return 0;
}

bool TCgatsConverterMono::CanReduce() const { return layout_ && layout_->IsGridLayout(); }

// Works only on a grid layout; for others it returns -1 and leaves the layout as it is.
int32_t TCgatsConverterMono::Reduce(int32_t budget, int32_t mode)
{
    if (failed_ || !CanReduce())
        return -1;
    return layout_->Reduce(budget, mode);
}

// The chart made from the selected rows belongs to the caller. The mode must be the same for the
// count and for the rows, as both come from the layout. One position without a row gives null
// rather than a shorter chart.
TCgats *TCgatsConverterMono::MakeSelectedCgats(int32_t mode)
{
    if (failed_ || !layout_)
        return nullptr;
    const int32_t n = layout_->GetNrOfPatches(mode);
    if (n <= 0)
        return nullptr;
    std::vector<int> subset;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t r = layout_->GetPatchRow(i, mode);
        if (r < 0)
            return nullptr;
        subset.push_back(r);
    }
    auto copy = std::make_unique<TCgats>(data_.get(), subset.data(), n);
    if (copy->GetError())
        return nullptr;
    return copy.release();
}

// ---------------------------------------------------------------------------------------------
// Multi

bool TCgatsConverterMulti::UnifyMeasurements(std::vector<const TCgats *> &charts,
                                             std::vector<std::unique_ptr<TCgats>> &made) const
{
    // Charts of a single kind pass through unchanged, so spectra are kept unless a Lab-only chart
    // is among them. The first loop checks all charts before any is replaced.
    bool anySpectral = false, anyOther = false;
    for (const TCgats *c : charts) {
        if (!c || c->GetError() || c->GetNrOfTables() < 1)
            return false;
        const bool spectral = c->HasSpectra(0) && c->GetNrOfWavelengths(0) > 0;
        if (!spectral && !c->HasLab(0))
            return false;
        (spectral ? anySpectral : anyOther) = true;
    }
    if (!anySpectral || !anyOther)
        return true;
    // Spectral sub-charts become Lab charts under the library's illuminant and observer.
    TLibrary *lib = library_;
    const TIlluminant *illuminant = nullptr;
    const TObserver *observer = nullptr;
    double white[3];
    if (!LibraryWhite(lib, &illuminant, &observer, white))
        return false;
    // The reference to the pointer lets the loop swap a chart in place, keeping its position and
    // so its ink map. The new charts are owned by made, which must live as long as the entries of
    // charts are used.
    for (const TCgats *&c : charts) {
        if (!(c->HasSpectra(0) && c->GetNrOfWavelengths(0) > 0))
            continue;
        const int32_t patches = c->GetNrOfSamples(0);
        const int32_t channels = c->GetNrOfChannels(0);
        if (patches <= 0 || channels <= 0 || channels > TProcDataStructure::kMaxInks)
            return false;
        // Both tables are sized up front and never grow, so the pointers collected in pd and pl
        // stay valid until the chart is built.
        std::vector<std::vector<double>> device(patches, std::vector<double>(channels)),
            lab(patches, std::vector<double>(3));
        std::vector<const double *> pd, pl;
        for (int32_t p = 0; p < patches; ++p) {
            if (c->GetDeviceValues(0, p, device[p].data()))
                return false;
            // GetMeasurement hands over ownership, so the object is held in a smart pointer and
            // freed after each patch.
            std::unique_ptr<TOneMeasurement> m(c->GetMeasurement(0, p, illuminant, observer, lib->GetMeasGeom()));
            if (!m || m->GetLab(illuminant, observer, white, lab[p].data()) != 0)
                return false;
            pd.push_back(device[p].data());
            pl.push_back(lab[p].data());
        }
        auto chart = std::make_unique<TCgats>();
        chart->BuildNumberedChart(100, 0, patches, channels, pd.data(), pl.data(), nullptr, nullptr, 0, nullptr, 0, 0,
                                  0);
        if (chart->GetError())
            return false;
        c = chart.get();
        made.push_back(std::move(chart));
    }
    return true;
}

TCgatsConverterMulti::TCgatsConverterMulti(TLibraryRef library, const std::vector<const TCgats *> &data, int32_t inkSet,
                                           const std::vector<std::vector<int32_t>> &inkMaps)
    : TCgatsConverter(library)
{
    // More maps than data sets are accepted, but the extra ones still count in the length test and
    // in the search for the highest channel below.
    if (data.empty() || inkMaps.size() < data.size()) {
        failed_ = 1;
        return;
    }
    // The ink count of the ink set: a map is read for its first entries, one per ink; a map
    // shorter than that cannot say where every ink is.
    nrOfInks_ = TIDB_GetInkSetSize(inkSet);
    // A short map sets the ink count to 0, which the range test below turns into a failure.
    // Without this, copying the first entries would read past the end of the map.
    for (const auto &m : inkMaps)
        if (static_cast<int32_t>(m.size()) < nrOfInks_)
            nrOfInks_ = 0;
    if (nrOfInks_ <= 0 || nrOfInks_ > TProcDataStructure::kMaxInks) {
        failed_ = 1;
        return;
    }
    inkSet_ = inkSet;
    dataFormat_ = kFormatChannels;
    for (const auto &m : inkMaps)
        inkMaps_.emplace_back(m.begin(), m.begin() + nrOfInks_);
    // The highest channel is searched over all maps together, not per data set, so each sub-chart
    // gets the same channel as its last.
    int32_t c = -1;
    for (const auto &m : inkMaps_)
        for (int32_t v : m)
            c = std::max(c, v);
    // Sub-charts measured in different kinds are all taken as Lab.
    std::vector<std::unique_ptr<TCgats>> labCharts;
    // A copy of the list, because UnifyMeasurements may replace entries and the caller's list is
    // const.
    std::vector<const TCgats *> charts = data;
    if (!UnifyMeasurements(charts, labCharts)) {
        failed_ = 1;
        return;
    }
    for (size_t i = 0; i < charts.size(); ++i) {
        // Channels of the data set in ink order; the highest channel (black) last.
        std::vector<int32_t> order(4, -1);
        // For the map {2, 0, -1, 1, 3} with highest channel 3, the inks in turn give order[2] = 0,
        // order[0] = 1 and order[1] = 2, and the last step gives order[3] = 3. The result {1, 2,
        // 0, 3} is indexed by channel and holds the place in process order. An ink with -1 is not
        // in this sub-chart and is passed over.
        int32_t next = 0;
        for (int32_t j = 0; j < nrOfInks_; ++j) {
            const int32_t ch = inkMaps_[i][j];
            if (ch < 0 || ch == c)
                continue;
            if (ch >= 4 || next >= 3) {
                failed_ = 1;
                return;
            }
            order[ch] = next++;
        }
        if (c < 0 || c >= 4) {
            failed_ = 1;
            return;
        }
        order[c] = next;
        // Since an order is always passed, the mono converter accepts only CMYK sub-charts, and
        // only with four entries ending in 3. A map that names fewer channels therefore fails
        // here.
        auto mono = std::make_unique<TCgatsConverterMono>(library, charts[i], order.data(), next + 1, 1);
        if (mono->SetFailed(0)) {
            failed_ = 1;
            return;
        }
        monos_.push_back(std::move(mono));
    }
    // There is at least one converter at this point, because an empty data list was refused at the
    // start.
    measurementKind_ = monos_[0]->GetMeasurementKind();
    for (const auto &m : monos_)
        if (m->GetMeasurementKind() != measurementKind_) {
            failed_ = 1;
            return;
        }
    wavelengths_ = monos_[0]->GetWavelengths();
    std::vector<TCgatsConverterLayout *> layouts;
    for (const auto &m : monos_)
        layouts.push_back(m->GetLayout());
    // The merged layout takes each ink of the ink set from its channel in each sub-chart.
    layout_ = std::make_unique<TCgatsConverterLayoutMerged>(layouts.data(), static_cast<int32_t>(layouts.size()),
                                                            nrOfInks_, &inkMaps_);
    if (layout_->SetFailed(0))
        failed_ = 1;
    // Holds the four channel values of one sub-chart patch for GetDeviceValues.
    buffer_.assign(4, 0.0);
}

TCgatsConverterMulti::~TCgatsConverterMulti() = default;

int32_t TCgatsConverterMulti::GetNrOfPatches()
{
    int32_t n = 0;
    for (const auto &m : monos_)
        n += m->GetNrOfPatches();
    return n;
}

// Turns a running index over all sub-charts into a converter and its own position, both counted
// from 1. With sub-charts of 10 and 5 patches, index 12 passes the first, start becomes 11, and
// the result is the second converter with position 12 - 11 + 1 = 2. Index 16 is past the end and
// gives false. Index 0 skips the count and goes to the first converter as 0.
bool TCgatsConverterMulti::Locate(int32_t index, int32_t *mono, int32_t *local)
{
    if (failed_ || monos_.empty() || index < 0)
        return false;
    if (index == 0) {
        *mono = 0;
        *local = 0;
        return true;
    }
    int32_t start = 1;
    for (size_t k = 0; k < monos_.size(); ++k) {
        const int32_t n = monos_[k]->GetNrOfPatches();
        if (index < start + n) {
            *mono = static_cast<int32_t>(k);
            *local = index - start + 1;
            return true;
        }
        start += n;
    }
    return false;
}

// Failure is 1 here but -1 in the mono converter, so callers should test for non-zero.
int32_t TCgatsConverterMulti::GetDeviceValues(int32_t index, double *out)
{
    int32_t k = 0, local = 0;
    if (!out || !Locate(index, &k, &local))
        return 1;
    if (monos_[k]->GetDeviceValues(local, buffer_.data()))
        return 1;
    // Spreads the channels over the full ink set. With the map {2, 0, -1, 1, 3} and channel values
    // {10, 20, 30, 40} the result is {30, 10, 0, 20, 40}; an ink the sub-chart lacks is 0.
    for (int32_t j = 0; j < nrOfInks_; ++j) {
        const int32_t ch = inkMaps_[k][j];
        out[j] = ch >= 0 && ch < 4 ? buffer_[ch] : 0.0;
    }
    return 0;
}

int32_t TCgatsConverterMulti::GetMeasurement(int32_t index, double *out)
{
    int32_t k = 0, local = 0;
    if (!out || !Locate(index, &k, &local))
        return 1;
    // Measured values need no ink mapping, so they go straight into the caller's buffer; only the
    // error code is changed to 1.
    return monos_[k]->GetMeasurement(local, out) ? 1 : 0;
}
