// Ink process: a print process from the inks of the ink database (see tprocink.h).
#include "tprocink.h"

#include "tproc_block.h"

#include "idb_ink.h"
#include "tcolorimetry.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tspectrum.h"

#include <reuse/reuse_error.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <ostream>
#include <sstream>
#include <string>

namespace {
constexpr const char *kSource = "QXCMS/CMS/Private/Source/tprocink";
constexpr int32_t kMaxInks = 36;
// A name of the process's inks as text ("" for none).
std::string text(const char *name) { return name ? name : ""; }
} // namespace

TProcInk::TProcInk(TLibrary *library, TInk *const *inks, int32_t count, int32_t black_index, const char *name,
                   const TIlluminant *illuminant, TWFC *group, int32_t flag, int32_t overprint_model)
    : TProc(library), illuminant_(illuminant), overprint_model_(overprint_model), pass_through_(flag)
{
    SetText(type_, "print");
    SetText(subtype_, "inkproc");
    wenc = 0;
    benc = 200;
    complete_ = 1;
    SetCorrectionGroup(group);
    if (illuminant)
        SetText(illuminant_name_, illuminant->Name());
    // The black index may be -1 or an index into the inks, so four inks accept -1 to 3. A
    // constructor cannot return an error, so every failure here ends in status_.
    if (!inks || count <= 0 || count > kMaxInks || black_index < -1 || black_index >= count) {
        reuse_error("Bad inks for an ink process", kSource, __LINE__);
        status_ = 1;
        return;
    }
    // The names are copied into strings first, and the pointer arrays are built only when both
    // vectors have stopped growing. A pointer taken earlier could dangle once a vector moved its
    // strings.
    std::vector<std::string> names, books;
    for (int32_t i = 0; i < count; ++i) {
        if (!inks[i]) {
            reuse_error("Unknown ink for an ink process", kSource, __LINE__);
            status_ = 1;
            return;
        }
        names.emplace_back(inks[i]->GetName());
        books.emplace_back(inks[i]->GetGroupName());
    }
    std::vector<const char *> n, b;
    for (size_t i = 0; i < names.size(); ++i)
        n.push_back(names[i].c_str()), b.push_back(books[i].c_str());
    // The ink list has to be set before TakeColours, which records the book and name of each
    // colour from it.
    if (SetInks(count, n.data(), b.data()) != 0 || SetBlackIndex(black_index) != 0 || SetName(name ? name : "") != 0) {
        status_ = 1;
        return;
    }
    if (TakeColours(inks, count) != 0)
        status_ = 1;
}

// Accepts any TProc as source. The subtype is always overwritten, while a type the source already
// has is kept.
TProcInk::TProcInk(const TProc &other) : TProc(other)
{
    SetText(subtype_, "inkproc");
    if (!*GetType())
        SetText(type_, "print");
    wenc = 0;
    benc = 200;
    overprint_model_ = other.GetOverprintModel();
    // Only an ink process has colours to hand over. solids_ and coloured_ run parallel, one entry
    // per ink, so they are copied together with the loaded_ flag that vouches for them.
    if (auto *ink = dynamic_cast<const TProcInk *>(&other)) {
        illuminant_ = ink->illuminant_;
        pass_through_ = ink->pass_through_;
        loaded_ = ink->loaded_;
        white_ = ink->white_;
        solids_ = ink->solids_;
        coloured_ = ink->coloured_;
    }
}

TProcInk::~TProcInk() = default;

TProc *TProcInk::Clone() const { return new (std::nothrow) TProcInk(*this); }

TProc *TProcInk::MakeVariant(TWFC *group, const char *name) const
{
    // The unique_ptr frees the half-made copy when setting a name fails.
    std::unique_ptr<TProcInk> v(new (std::nothrow) TProcInk(*this));
    if (!v)
        return nullptr;
    v->permanent_ = 0;
    if (v->SetName(name ? name : "") != 0 || v->SetBaseName(GetName()) != 0)
        return nullptr;
    v->SetCorrectionGroup(group);
    return v.release(); // the caller's
}

// Makes a process from the neighbouring inks first to first + count - 1, using the colours already
// held instead of the database. The black index counts within the range: for three inks from index
// 4, black 0 means ink 4 here. Null is returned on any failure.
std::unique_ptr<TProcInk> TProcInk::MakeInkRange(int32_t first, int32_t count, int32_t black, const char *name,
                                                 TWFC *group) const
{
    const int32_t n = GetNrOfInks();
    // Comparing count with n - first avoids an overflow in first + count. With six inks and first
    // 4, at most two can be taken; a first beyond the end makes the difference negative and is
    // refused too.
    if (!loaded_ || first < 0 || count <= 0 || count > n - first || solids_.size() != size_t(n) ||
        coloured_.size() != size_t(n) || black < -1 || black >= count)
        return nullptr;
    // The ink list can change after the colours were read. Each colour must still belong to the
    // ink now at its index, otherwise the range would carry another ink's colour.
    for (int32_t i = first; i < first + count; ++i)
        if (coloured_[size_t(i)].first != text(GetInkBook(i)) || coloured_[size_t(i)].second != text(GetInkName(i)))
            return nullptr;
    std::unique_ptr<TProcInk> range(new (std::nothrow) TProcInk(*this));
    if (!range)
        return nullptr;
    // The names come from this process, not from the copy, whose own ink list is about to be
    // replaced.
    std::vector<const char *> names, books;
    for (int32_t i = first; i < first + count; ++i) {
        names.push_back(GetInkName(i));
        books.push_back(GetInkBook(i));
    }
    range->permanent_ = 0;
    if (range->SetInks(count, names.data(), books.data()) != 0 || range->SetBlackIndex(black) != 0 ||
        range->SetName(name ? name : "") != 0 || range->SetBaseName(GetName()) != 0)
        return nullptr;
    range->SetCorrectionGroup(group);
    // The copy brought the colours of all inks; they are cut to the range because DevToXYZRaw
    // demands exactly one solid per ink.
    range->solids_.assign(solids_.begin() + first, solids_.begin() + first + count);
    range->coloured_.assign(coloured_.begin() + first, coloured_.begin() + first + count);
    range->loaded_ = true;
    range->refresh_ = false;
    return range;
}

// Reads the solids and one white into locals and replaces the members only at the end, so a
// failure leaves the earlier colours intact. The inks must be in the order of the process's ink
// list.
int32_t TProcInk::TakeColours(TInk *const *inks, int32_t count)
{
    const TIlluminant *illuminant = Illuminant(illuminant_);
    const TObserver *observer = Observer(nullptr);
    if (!illuminant || !observer) {
        reuse_error("No illuminant for the ink process", kSource, __LINE__);
        return -1;
    }
    std::vector<std::array<double, 3>> solids(static_cast<size_t>(count));
    std::array<double, 3> white = {};
    bool have_white = false;
    for (int32_t i = 0; i < count; ++i) {
        std::array<double, 3> &s = solids[size_t(i)];
        // One NaN or infinity makes the whole sum non-finite, so a single test covers all three
        // values.
        if (!inks[i] || inks[i]->GetXYZ(illuminant, observer, s.data()) != 0 || !std::isfinite(s[0] + s[1] + s[2])) {
            reuse_errorf(kSource, __LINE__, "No colour of ink %s", GetInkName(i));
            return -1;
        }
        // The first ink with a usable substrate white decides the white for the whole process.
        if (!have_white && inks[i]->GetWhiteSubstrateXYZ(illuminant, observer, white.data()) == 0 &&
            std::isfinite(white[0] + white[1] + white[2]) && white[1] > 0)
            have_white = true;
    }
    if (!have_white) {
        // Inks given by their colour alone print on the perfect white of the illuminant.
        if (TColorimetry(illuminant, observer, 36).GetWhitePoint(white.data()) != 0 || !(white[1] > 0)) {
            reuse_error("No white of the ink process", kSource, __LINE__);
            return -1;
        }
    }
    std::vector<std::pair<std::string, std::string>> coloured;
    for (int32_t i = 0; i < count; ++i)
        coloured.emplace_back(text(GetInkBook(i)), text(GetInkName(i)));
    solids_ = std::move(solids);
    coloured_ = std::move(coloured);
    white_ = white;
    loaded_ = true;
    return 0;
}

int32_t TProcInk::Load()
{
    if (loaded_ && !refresh_)
        return 0;
    // A refresh of colours already known never leaves the process without colours.
    const bool refreshing = loaded_;
    // Cleared before the attempt, so a refresh that fails is not repeated at every conversion.
    refresh_ = false;
    TIdb *idb = library_ ? dynamic_cast<TIdb *>(library_->GetIdb()) : nullptr;
    if (!idb) {
        if (refreshing)
            return 0;
        reuse_error("No ink database for the ink process", kSource, __LINE__);
        return -1;
    }
    const int32_t n = GetNrOfInks();
    if (n <= 0) {
        reuse_errorf(kSource, __LINE__, "Ink process %s has no inks", GetName());
        return -1;
    }
    // These pointers own the inks only until Load returns; TakeColours borrows them and keeps
    // plain numbers and strings.
    std::vector<std::unique_ptr<TInk>> inks;
    std::vector<TInk *> raw;
    for (int32_t i = 0; i < n; ++i) {
        inks.emplace_back(idb->GetInk(GetInkBook(i), GetInkName(i)));
        if (!inks.back()) {
            if (refreshing)
                return 0;
            reuse_errorf(kSource, __LINE__, "Ink %s of book %s not found", GetInkName(i), GetInkBook(i));
            return -1;
        }
        raw.push_back(inks.back().get());
    }
    // TakeColours replaces the colours only when all of them could be read.
    const int32_t taken = TakeColours(raw.data(), n);
    return refreshing ? 0 : taken;
}

int32_t TProcInk::WriteFields(std::ostream &out) const
{
    if (TProc::WriteFields(out) != 0)
        return -1;
    out << "ovpmodel " << overprint_model_ << "@ENDPROCFIELD\n";
    return out ? 0 : -1;
}

int32_t TProcInk::Read(TIdb *idb, TCorPitDb *corrections, std::istream &in)
{
    // The base reader skips keywords it does not know; the overprint model is picked out of
    // the same block afterwards.
    std::string block;
    std::istringstream text;
    // The stream can be consumed only once, so the block is kept as a string and the base reader
    // gets its own stream over it.
    if (!procblock::Collect(in, &block, size_t(1) << 20) ||
        (text.str(block), TProc::Read(idb, corrections, text) != 0)) {
        status_ = 1;
        return -1;
    }
    std::string v;
    if (procblock::Value(block, "ovpmodel", &v)) {
        char *end = nullptr;
        const long m = std::strtol(v.c_str(), &end, 10);
        // An empty value needs its own test, since strtol would turn it into a valid 0. Trailing
        // characters, as in "12x", are caught by *end. Without the keyword the model stays as it
        // was.
        if (v.empty() || *end || m < -1 || m > 1000) {
            reuse_error("Bad overprint model in process block", kSource, __LINE__);
            status_ = 1;
            return -1;
        }
        overprint_model_ = int32_t(m);
    }
    SetText(subtype_, "inkproc");
    wenc = 0;
    benc = 200;
    // The block may have brought other inks, so the next use has to fetch their colours through
    // Load.
    loaded_ = false;
    return 0;
}

// Multiplies the white by one factor per ink, separately for X, Y and Z. The illuminant and
// observer passed in are ignored; the result holds for those used when the colours were taken.
int32_t TProcInk::DevToXYZRaw(const double *values, double *xyz, int32_t, const TIlluminant *, const TObserver *,
                              const TMeasGeom *)
{
    if (!values || !xyz || Load() != 0)
        return -1;
    const int32_t n = GetNrOfInks();
    // Guards the index into solids_ when the number of inks has changed since the colours were
    // taken.
    if (int32_t(solids_.size()) != n)
        return -1;
    for (int32_t k = 0; k < 3; ++k) {
        double r = white_[size_t(k)];
        for (int32_t i = 0; i < n; ++i) {
            // A value of 1 means no ink and 0 the full solid; a non-finite value counts as no ink.
            const double v = std::clamp(std::isfinite(values[i]) ? values[i] : 1.0, 0.0, 1.0);
            const double t = std::clamp(solids_[size_t(i)][size_t(k)] / white_[size_t(k)], 0.0, 1.0);
            // With white 80 and solid 20, t is 0.25; at v = 0.5 the factor is 0.625 and r becomes
            // 50. A second ink with solid 40 at v = 0 halves that to 25.
            r *= v + (1.0 - v) * t;
        }
        xyz[k] = r;
    }
    return 0;
}

// Returns the white stored with the solids, whatever illuminant or observer is passed, and may
// read the database first.
int32_t TProcInk::GetWhite(const TIlluminant *, const TObserver *, double *xyz)
{
    if (!xyz || Load() != 0)
        return -1;
    for (int32_t k = 0; k < 3; ++k)
        xyz[k] = white_[size_t(k)];
    return 0;
}
