// Process kinds without a device model of their own: the process description (TProcEmpty),
// the colorimetric processes (CIE XYZ, CIELAB, reflection spectra), part processes and
// unified processes.
#include "tproc.h"

#include "tcolorimetry.h"
#include "tlibrary.h"
#include "tproc_block.h"
#include "tprocfac.h"
#include "tproclinkfac.h"
#include "tspectrum.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace {
constexpr const char *kSource = "QXCMS/CMS/Private/Source/tproc";

// The illuminant of a colorimetric process: the given one, else the library's illuminant of
// the process's colour temperature, else the library's default.
const TIlluminant *illuminant_for(TLibrary *library, const TIlluminant *given, double value)
{
    // A given illuminant wins even over a library that lacks one, so callers that pass both
    // illuminant and observer need no library.
    if (given)
        return given;
    if (!library)
        return nullptr;
    // A value of 0 or less skips the lookup by temperature. A factory that knows no illuminant for
    // a positive value also falls through to the library's default.
    if (value > 0 && library->GetIlluminantFactory())
        if (const TIlluminant *i = library->GetIlluminantFactory()->GetIlluminantByTemperature(value))
            return i;
    return library->GetIlluminant();
}

// Puts the XYZ of the illuminant's white into white and returns 0, or returns -1 if no illuminant
// or observer can be found. The colorimetric processes share it, so their whites follow the same
// fallbacks.
int32_t white_of(TLibrary *library, const TIlluminant *illuminant, const TObserver *observer, double value,
                 double *white)
{
    illuminant = illuminant_for(library, illuminant, value);
    if (!observer && library)
        observer = library->GetObserver();
    if (!illuminant || !observer)
        return -1;
    TColorimetry colorimetry(illuminant, observer, 36);
    return colorimetry.Status() == 0 && colorimetry.GetWhitePoint(white) == 0 ? 0 : -1;
}
} // namespace

// ---------------------------------------------------------------- TProcEmpty

TProcEmpty::TProcEmpty(TLibrary *library, const char *name, const char *path, const char *file, const char *type,
                       const char *subtype, TProcRegAndBuild *registration, int32_t rc, int32_t ucpr, int32_t nr_inks,
                       const char *const *ink_names, const char *const *ink_books, int32_t black_index, int32_t proof,
                       int32_t complete, const char *product, const char *gradation, const char *linearisation,
                       const char *curve, const double *values, int32_t value_count, const char *date,
                       double white_encoding, double black_encoding, int32_t cdb_supp, int32_t, int32_t,
                       int32_t table_flag, const char *display_name, int32_t is_default, int32_t permanent,
                       int32_t edited, int32_t spectral, const TProcAttributes *attributes)
    : TProc(library)
{
    // The name comes first because a refused name ends the construction: status_ is then 1 and the
    // fields below are not taken from the arguments. Null texts are turned into empty strings
    // throughout, as a std::string must not be assigned a null pointer.
    if (SetName(name ? name : "") != 0) {
        status_ = 1;
        return;
    }
    base_name_ = name_;
    path_ = path ? path : "";
    file_ = file ? file : "";
    type_ = type ? type : "";
    subtype_ = subtype ? subtype : "";
    registration_ = registration;
    rc_ = rc;
    ucpr_ = ucpr;
    // Zero inks is within the accepted range, 36 is the upper limit. The range is tested before
    // SetInks reads the two arrays, so a bad count never drives that read.
    if (nr_inks < 0 || nr_inks > 36 || SetInks(nr_inks, ink_names, ink_books) != 0) {
        reuse_error("Bad ink list in process description", kSource, __LINE__);
        status_ = 1;
        return;
    }
    // Anything outside -1 to nr_inks - 1 becomes -1, meaning no black. With four inks, index 3 is
    // kept and 4 becomes -1.
    black_index_ = black_index >= -1 && black_index < nr_inks ? black_index : -1;
    proofpr_ = proof;
    complete_ = complete ? 1 : 0;
    product_ = product ? product : "";
    gradation_ = gradation ? gradation : "";
    linearisation_ = linearisation ? linearisation : "";
    curve_ = curve ? curve : "";
    if (values && value_count > 0)
        values_.assign(values, values + value_count);
    date_ = date ? date : "";
    wenc = white_encoding;
    benc = black_encoding;
    cdb_supp_ = cdb_supp ? 1 : 0;
    table_flag_ = table_flag;
    display_name_ = display_name ? display_name : "";
    default_ = is_default ? 1 : 0;
    permanent_ = permanent ? 1 : 0;
    edited_ = edited ? 1 : 0;
    spectral_ = spectral ? 1 : 0;
    // The attributes are copied whole, but an illuminant name among them is also mirrored in
    // illuminant_name_. An empty one leaves illuminant_name_ as it is.
    if (attributes) {
        attributes_ = *attributes;
        if (!attributes->texts[TProcAttributes::IlluminantName].empty())
            illuminant_name_ = attributes->texts[TProcAttributes::IlluminantName];
    }
}

// Makes a plain description from a process of whatever kind. Unlike Clone, it accepts a source
// that is not a TProcEmpty; such a source contributes no curve_.
TProcEmpty::TProcEmpty(const TProc &other) : TProc(other)
{
    if (auto *e = dynamic_cast<const TProcEmpty *>(&other))
        curve_ = e->curve_;
    permanent_ = other.IsPermanent();
    default_ = other.IsDefault();
}

TProc *TProcEmpty::Clone() const { return new (std::nothrow) TProcEmpty(*this); }

// A description has no model to compute with, so the link factory converts instead. It is told
// only the name of this process and the target "xyz", so the result depends on what that name
// stands for in the library. Intent, illuminant, observer and geometry are ignored here.
int32_t TProcEmpty::DevToXYZRaw(const double *values, double *xyz, int32_t, const TIlluminant *, const TObserver *,
                                const TMeasGeom *)
{
    TProcLinkFac *links = library_ ? library_->GetProcLinkFac() : nullptr;
    if (!links || !values || !xyz)
        return -1;
    TMap map(black_index_, 0, 4, 0, 1.0, 3, 5, 0);
    return links->ConvertColour(name_.c_str(), values, "xyz", xyz, &map, 0, nullptr);
}

// Copies this description under another name and ties the copy to a correction group. Null means
// that memory ran out or the name was refused; in the latter case the unique_ptr frees the
// half-made copy.
TProc *TProcEmpty::MakeVariant(TWFC *group, const char *name) const
{
    // The cast selects the constructor that takes a TProc, not a copy constructor. That
    // constructor carries over the permanent and default flags, which is why both are cleared
    // next.
    std::unique_ptr<TProcEmpty> p(new (std::nothrow) TProcEmpty(static_cast<const TProc &>(*this)));
    if (!p)
        return nullptr;
    p->SetPermanent(0);
    p->SetDefault(0);
    if (p->SetName(name) != 0)
        return nullptr;
    // The variant's base name is the file name of this process, replacing the base name that the
    // copy brought along.
    p->SetBaseName(GetFileName());
    p->SetCorrectionGroup(group);
    return p.release(); // the caller's
}

// ---------------------------------------------------------------- colorimetric processes

TProcYYYDXX::TProcYYYDXX(TLibrary *library, double illuminant_value, int32_t channels) : TProc(library)
{
    illuminant_value_ = illuminant_value;
    // The strings are sized up front and must not be moved afterwards, since p holds pointers into
    // them until SetInks has run. Three channels give Y0, Y1 and Y2; a negative count makes both
    // lists empty instead of asking for a huge vector.
    std::vector<std::string> names(size_t(std::max(channels, 0)));
    std::vector<const char *> p;
    for (int32_t i = 0; i < channels; ++i) {
        names[size_t(i)] = std::string(1, 'Y').append(std::to_string(i)); // not "Y" + : GCC 12 -O3 bug 105651
        p.push_back(names[size_t(i)].c_str());
    }
    SetInks(channels, p.data(), nullptr);
    type_ = "yyy";
    wenc = 100;
    benc = 0;
}

TProc *TProcYYYDXX::Clone() const { return new (std::nothrow) TProcYYYDXX(*this); }

// The illuminant value given at construction matters only when the caller passes no illuminant.
int32_t TProcYYYDXX::GetWhite(const TIlluminant *illuminant, const TObserver *observer, double *xyz)
{
    return xyz ? white_of(library_, illuminant, observer, illuminant_value_, xyz) : -1;
}

int32_t TProcYYYDXX::DevToXYZRaw(const double *values, double *xyz, int32_t, const TIlluminant *, const TObserver *,
                                 const TMeasGeom *)
{
    // Colorimetric values are their own model: the first three values times 100.
    if (!values || !xyz || GetNrOfInks() < 3)
        return -1;
    for (int32_t k = 0; k < 3; ++k)
        xyz[k] = values[k] * 100.0;
    return 0;
}

// Inverse of DevToXYZRaw: a Y of 50 becomes 0.5. The gamut difference is 0 because the scaling can
// express whatever XYZ it gets. Only the first three values are written, also when the process has
// more channels.
int32_t TProcYYYDXX::XYZToDev(const TIlluminant *, const TObserver *, const TMeasGeom *, TMap *, const double *xyz,
                              double *values, double *gamut, int32_t, int32_t, int32_t *, int32_t, int32_t,
                              const char *, double)
{
    if (!values || !xyz || GetNrOfInks() < 3)
        return -1;
    for (int32_t k = 0; k < 3; ++k)
        values[k] = xyz[k] / 100.0;
    if (gamut)
        *gamut = 0;
    return 0;
}

// The base constructor has already set the inks Y0 to Y2 and the type "yyy"; both are replaced
// here, while its encoding of 100 for white and 0 for black stays.
TProcXYZDXX::TProcXYZDXX(TLibrary *library, double illuminant_value) : TProcYYYDXX(library, illuminant_value, 3)
{
    static const char *const kInks[] = {"X", "Y", "Z"};
    SetInks(3, kInks, nullptr);
    name_ = base_name_ = type_ = "xyz";
}

TProc *TProcXYZDXX::Clone() const { return new (std::nothrow) TProcXYZDXX(*this); }

// The three-channel form sets inks and type but no name, which is left to the derived class, as
// TProcLabD50 does.
TProcLabDXX::TProcLabDXX(TLibrary *library, double illuminant_value) : TProcYYYDXX(library, illuminant_value, 3)
{
    static const char *const kInks[] = {"L", "a", "b"};
    SetInks(3, kInks, nullptr);
    type_ = "lab";
}

// The six-channel form lets a colour bring its own reference white in the last three channels. The
// illuminant value of 0 means that a colour without one falls back to the library's default
// illuminant, not to one found by temperature.
TProcLabDXX::TProcLabDXX(TLibrary *library) : TProcYYYDXX(library, 0, 6)
{
    static const char *const kInks[] = {"L", "a", "b", "XRef", "YRef", "ZRef"};
    SetInks(6, kInks, nullptr);
    name_ = base_name_ = type_ = "lab_wp";
    benc = 0;
    wenc = 100;
}

TProc *TProcLabDXX::Clone() const { return new (std::nothrow) TProcLabDXX(*this); }

// Picks the white for Lab to XYZ. With six channels, one non-zero reference value is enough to use
// all three, times 100: 0.9, 1.0, 0.8 gives a white of 90, 100, 80. Three zeros mean that no
// reference was given, and the white then comes from illuminant and observer.
int32_t TProcLabDXX::WhiteOf(const double *values, int32_t n, const TIlluminant *illuminant, const TObserver *observer,
                             double *white) const
{
    if (values && n >= 6 && (values[3] != 0 || values[4] != 0 || values[5] != 0)) {
        for (int32_t k = 0; k < 3; ++k)
            white[k] = values[3 + k] * 100.0;
        return 0;
    }
    return white_of(library_, illuminant, observer, illuminant_value_, white);
}

// Device values are hundredths of Lab, so 0.5, -0.2, 0.1 stands for L 50, a -20, b 10. Failure is
// 1 here, not -1 as in TProcYYYDXX, so callers should test for non-zero.
int32_t TProcLabDXX::DevToXYZRaw(const double *values, double *xyz, int32_t, const TIlluminant *illuminant,
                                 const TObserver *observer, const TMeasGeom *)
{
    double white[3];
    if (!values || !xyz || WhiteOf(values, GetNrOfInks(), illuminant, observer, white) != 0)
        return 1;
    TLabSpace space(white);
    const double lab[3] = {values[0] * 100.0, values[1] * 100.0, values[2] * 100.0};
    return space.Status() == 0 && space.LabToXYZ(lab, xyz) == 0 ? 0 : 1;
}

// The white comes from illuminant and observer rather than from WhiteOf, because values is purely
// output here and holds no reference to read. Just L, a and b are written, each divided by 100.
int32_t TProcLabDXX::XYZToDev(const TIlluminant *illuminant, const TObserver *observer, const TMeasGeom *, TMap *,
                              const double *xyz, double *values, double *gamut, int32_t, int32_t, int32_t *, int32_t,
                              int32_t, const char *, double)
{
    double white[3], lab[3];
    if (!xyz || !values || white_of(library_, illuminant, observer, illuminant_value_, white) != 0)
        return 1;
    TLabSpace space(white);
    if (space.Status() != 0 || space.XYZToLab(xyz, lab) != 0)
        return 1;
    for (int32_t k = 0; k < 3; ++k)
        values[k] = lab[k] / 100.0;
    if (gamut)
        *gamut = 0;
    return 0;
}

// Maps the byte range low to high onto L 0 to 110 and onto a and b -127 to 128. With low 0 and
// high 255, an a byte of 127 gives 0. The results are full Lab units, not the hundredths that
// DevToXYZRaw reads. Equal limits are refused since the span is the divisor; high may lie below
// low for reversed bytes.
int32_t TProcLabDXX::BytesToDev(const uint8_t *planes, int32_t high, int32_t low, double *out) const
{
    if (!planes || !out || high == low)
        return -1;
    const double span = double(high - low);
    out[0] = (planes[0] - low) / span * 110.0;
    out[1] = (planes[1] - low) / span * 255.0 - 127.0;
    out[2] = (planes[2] - low) / span * 255.0 - 127.0;
    return 0;
}

// Inverse of BytesToDev, with the same full Lab units. For low 0 and high 255, L 55 is half of
// 110, gives 127.5 and is stored as 128. The span is a factor here, not a divisor, so equal limits
// simply yield low.
int32_t TProcLabDXX::DevToBytes(const double *values, uint8_t *planes, int32_t high, int32_t low) const
{
    if (!values || !planes)
        return -1;
    const double span = double(high - low);
    const double v[3] = {values[0] / 110.0 * span + low, (values[1] + 127.0) / 255.0 * span + low,
                         (values[2] + 127.0) / 255.0 * span + low};
    for (int32_t k = 0; k < 3; ++k) {
        // Half away from zero; 255 and above give 255, below 0 gives 0.
        const double r = std::round(v[k]);
        // The clamp must come before the cast, because converting a double outside the byte's
        // range is undefined in C++. NaN would pass through the clamp unchanged and is therefore
        // replaced by 0 first.
        planes[k] = uint8_t(std::isnan(r) ? 0 : std::clamp(r, 0.0, 255.0));
    }
    return 0;
}

// Behaves as the three-channel TProcLabDXX and differs only in having the name "lab".
TProcLabD50::TProcLabD50(TLibrary *library, double illuminant_value) : TProcLabDXX(library, illuminant_value)
{
    name_ = base_name_ = type_ = "lab";
}

TProc *TProcLabD50::Clone() const { return new (std::nothrow) TProcLabD50(*this); }

// A process whose device values are the spectrum itself: 36 channels, the same count that
// DevToXYZRaw hands to TColorimetry. The two must be changed together.
TProcReflSpec::TProcReflSpec(TLibrary *library) : TProc(library)
{
    std::vector<const char *> empty(36, "");
    SetInks(36, empty.data(), empty.data());
    name_ = base_name_ = type_ = "spec";
    wenc = 1;
    benc = 0;
}

TProc *TProcReflSpec::Clone() const { return new (std::nothrow) TProcReflSpec(*this); }

// Weighs the spectrum directly with illuminant and observer, so there is no fitted model and the
// rendering intent has no influence. If either of the two is still null after the lookups, the
// call fails.
int32_t TProcReflSpec::DevToXYZRaw(const double *values, double *xyz, int32_t, const TIlluminant *illuminant,
                                   const TObserver *observer, const TMeasGeom *)
{
    illuminant = Illuminant(illuminant);
    observer = Observer(observer);
    if (!values || !xyz || !illuminant || !observer)
        return -1;
    TColorimetry colorimetry(illuminant, observer, 36);
    if (colorimetry.Status() != 0 || colorimetry.ValuesToXYZ(values, xyz, 36) != 0)
        return -1;
    return 0;
}

int32_t TProcReflSpec::XYZToDev(const TIlluminant *, const TObserver *, const TMeasGeom *, TMap *, const double *,
                                double *, double *, int32_t, int32_t, int32_t *, int32_t, int32_t, const char *, double)
{
    // A spectrum is not computed from XYZ.
    return 0;
}

// ---------------------------------------------------------------- part process

TProcPart::TProcPart(TLibrary *library, const int32_t *inks, int32_t count, int32_t black_index, TProc *base,
                     const char *name)
    : TProc(library), base_(base)
{
    // Init comes first because it sets the inks and the black index that the override then
    // replaces. The override counts within the selection, not within the base: for base inks 3, 0
    // an index of 0 means base ink 3. After a failed Init the remaining steps are skipped.
    Init(inks, count);
    // A given black index overrides the one found from the base's black ink.
    if (status_ == 0 && black_index >= 0 && black_index < count)
        black_index_ = black_index;
    if (status_ == 0 && SetName(name ? name : "") != 0)
        status_ = 1;
}

// The library is the base's own. A null base is caught in Init, which sets status_ to 1, so the
// object exists but does not convert.
TProcPart::TProcPart(TProc *base, const int32_t *inks, int32_t count, const char *name)
    : TProc(base ? base->Library() : nullptr), base_(base)
{
    Init(inks, count);
    if (status_ == 0 && SetName(name ? name : "") != 0)
        status_ = 1;
}

// Makes a part without a base, the state from which Read can fill it. Until then conversions,
// whites and WriteFields return -1.
TProcPart::TProcPart(const TProc &description) : TProc(description), base_(nullptr) { subtype_ = "partproc"; }

// Writes the common fields, then the selection, then the whole block of the base, so that Read can
// rebuild the part without looking the base up by name. A failure in the base comes after the
// first fields are out, so on -1 the stream may hold an incomplete block.
int32_t TProcPart::WriteFields(std::ostream &out) const
{
    if (!base_ || TProc::WriteFields(out) != 0)
        return -1;
    std::string list;
    for (size_t i = 0; i < selection_.size(); ++i) {
        if (i)
            list += ',';
        list += std::to_string(selection_[i]);
    }
    out << "partinks " << list << "@ENDPROCFIELD\n";
    // The base writes into its own buffer because its fields have to be nested under the "base."
    // prefix to stay apart from the part's fields of the same names.
    std::ostringstream base;
    if (base_->WriteFields(base) != 0)
        return -1;
    procblock::PutNested(out, "base.", base.str());
    return out ? 0 : -1;
}

// Rebuilds a part from what WriteFields wrote: common fields, selection, base, and then Init to
// join them. Each failure sets status_ to 1 and returns -1, and by then some fields may already
// have been replaced.
int32_t TProcPart::Read(TIdb *idb, TCorPitDb *corrections, std::istream &in)
{
    std::string block;
    std::istringstream fields;
    // The block is collected as text first because it is read twice: as a stream by TProc::Read,
    // and by key for the selection and the base below.
    if (!procblock::Collect(in, &block) || (fields.str(block), TProc::Read(idb, corrections, fields) != 0)) {
        status_ = 1;
        return -1;
    }
    // Copies are taken before Init rebuilds the process from its base, and both names are put back
    // afterwards.
    const std::string name = name_, proposed = proposed_name_;
    std::string list;
    std::vector<int32_t> selection;
    if (procblock::Value(block, "partinks", &list)) {
        std::istringstream items(list);
        std::string item;
        // The size test stops a long list after 37 entries. Init later refuses a selection with
        // more entries than the base has inks.
        while (std::getline(items, item, ',') && selection.size() <= 36) {
            char *end = nullptr;
            const long v = std::strtol(item.c_str(), &end, 10);
            // An empty item, trailing characters or a number outside 0 to 35 ends the list, and
            // the entries before it are kept: "0,2,x,3" yields 0, 2.
            if (item.empty() || *end || v < 0 || v >= 36)
                break;
            selection.push_back(int32_t(v));
        }
    }
    // The base is carried once: a carried base that is itself a part is refused, so that
    // reading nests no deeper than one block.
    const std::string inner = procblock::Nested(block, "base.");
    TProcFac *factory = library_ ? library_->GetProcFac() : nullptr;
    std::string inner_subtype;
    if (selection.empty() || inner.empty() || !factory ||
        (procblock::Value(inner, "subtype", &inner_subtype) && inner_subtype == "partproc")) {
        reuse_errorf(kSource, __LINE__, "The block of part process %s carries no usable base", GetName());
        status_ = 1;
        return -1;
    }
    base_ = factory->ReadProcFromBlock(idb, corrections, inner.c_str(), int32_t(inner.size()));
    if (!base_) {
        status_ = 1;
        return -1;
    }
    // Checks the selection against the base just read, which could not be done while parsing.
    // Inks, type and encodings are now taken from the base, replacing those that TProc::Read found
    // in the block.
    Init(selection.data(), int32_t(selection.size()));
    SetText(proposed_name_, proposed.c_str());
    if (status_ == 0 && SetName(name.c_str()) != 0)
        status_ = 1;
    subtype_ = "partproc";
    return status_ == 0 ? 0 : -1;
}

// Shared by the constructors and Read: validates the selection, then derives the part's inks and
// settings from the base. The members are changed only after the whole selection has passed, apart
// from status_, which becomes 1 on failure.
void TProcPart::Init(const int32_t *inks, int32_t count)
{
    if (!base_ || !inks || count <= 0 || count > base_->GetNrOfInks()) {
        reuse_error("Bad ink selection for a part process", kSource, __LINE__);
        status_ = 1;
        return;
    }
    std::vector<const char *> names, books;
    int32_t black = -1;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t k = inks[i];
        // Counting k among the entries before i finds repeats: for 0, 2, 0 the third entry is
        // refused. Without this, two part channels would write the same base ink in DevToXYZRaw
        // and the later one would win.
        if (k < 0 || k >= base_->GetNrOfInks() || std::count(inks, inks + i, k) != 0) {
            reuse_error("Bad ink selection for a part process", kSource, __LINE__);
            status_ = 1;
            return;
        }
        names.push_back(base_->GetInkName(k));
        books.push_back(base_->GetInkBook(k));
        // Translates the black index from the base's numbering to the part's: with base black 3
        // and selection 0, 3 it becomes 1. If black is not selected, or the base has none, it
        // stays -1.
        if (k == base_->GetBlackIndex())
            black = i;
    }
    selection_.assign(inks, inks + count);
    subtype_ = "partproc";
    type_ = base_->GetType();
    SetInks(count, names.data(), books.data());
    black_index_ = black;
    wenc = base_->wenc;
    benc = base_->benc;
    illuminant_name_ = base_->GetIlluminantName() ? base_->GetIlluminantName() : "";
    base_name_ = base_->GetFileName();
}

// The pointer refers to the part's own storage, so it is valid only while the part lives and its
// selection is unchanged.
const int32_t *TProcPart::GetInkSelection(int32_t *count) const
{
    if (count)
        *count = int32_t(selection_.size());
    return selection_.data();
}

TProc *TProcPart::Clone() const { return new (std::nothrow) TProcPart(*this); }

// Spreads the part's values over the base's full ink set and lets the base convert. The part has
// no model of its own, so its colours follow the base.
int32_t TProcPart::DevToXYZRaw(const double *values, double *xyz, int32_t intent, const TIlluminant *illuminant,
                               const TObserver *observer, const TMeasGeom *geometry)
{
    if (!base_ || !values || !xyz || status_ != 0)
        return -1;
    // Inks outside the selection get 1.0, which is no ink in this encoding. For selection 0, 3 of
    // four inks, the values 0.2, 0.5 become 0.2, 1, 1, 0.5.
    std::vector<double> full(size_t(base_->GetNrOfInks()), 1.0);
    for (size_t i = 0; i < selection_.size(); ++i)
        full[size_t(selection_[i])] = values[i];
    return base_->DevToXYZ(full.data(), xyz, intent, illuminant, observer, geometry, 0);
}

// White and relative scaling both go to the base, so that they match the XYZ values that the base
// computes.
int32_t TProcPart::GetWhite(const TIlluminant *illuminant, const TObserver *observer, double *xyz)
{
    return base_ ? base_->GetWhite(illuminant, observer, xyz) : -1;
}

int32_t TProcPart::AbsoluteToRelativeXYZ(const double *absolute, double *relative)
{
    return base_ ? base_->AbsoluteToRelativeXYZ(absolute, relative) : -1;
}

// ---------------------------------------------------------------- unified process

TProcUnified::TProcUnified(TLibrary *library, TProc *const *processes, int32_t count, TProc *base, const double *values,
                           const char *name)
    : TProc(library), base_(base)
{
    // Merges the inks of several processes into one ink list. Membership of the base in the list
    // is not tested here; DevToXYZRaw returns -1 if it is absent.
    if (!processes || count <= 0 || !base) {
        reuse_error("A unified process needs processes and a base", kSource, __LINE__);
        status_ = 1;
        return;
    }
    std::vector<const char *> names, books;
    for (int32_t p = 0; p < count; ++p) {
        TProc *proc = processes[p];
        if (!proc) {
            status_ = 1;
            return;
        }
        processes_.push_back(proc);
        for (int32_t i = 0; i < proc->GetNrOfInks(); ++i) {
            // An ink that an earlier process has already is not added twice.
            bool known = false;
            // Both name and book must match, ignoring case, so inks of the same name from
            // different books stay separate channels. Merging C, M, Y, K with K, Orange of the
            // same book gives five channels, the last being ink 1 of process 1.
            for (size_t k = 0; k < names.size() && !known; ++k)
                known = reuse_strcmp_nocase(names[k], proc->GetInkName(i)) == 0 &&
                        reuse_strcmp_nocase(books[k], proc->GetInkBook(i)) == 0;
            if (known)
                continue;
            names.push_back(proc->GetInkName(i));
            books.push_back(proc->GetInkBook(i));
            // Grows in step with names and books, so entry k tells which process and which of its
            // inks channel k stands for. DevToXYZRaw relies on this order.
            channels_.emplace_back(p, i);
        }
    }
    if (names.size() > 36 || SetInks(int32_t(names.size()), names.data(), books.data()) != 0) {
        status_ = 1;
        return;
    }
    // Black is the channel that the base itself contributed at its own black index; blacks of
    // other processes do not count.
    black_index_ = -1;
    for (size_t k = 0; k < channels_.size(); ++k)
        if (processes_[size_t(channels_[k].first)] == base && channels_[k].second == base->GetBlackIndex())
            black_index_ = int32_t(k);
    // The array holds one value per process, not per ink, hence the length count.
    if (values)
        values_.assign(values, values + count);
    type_ = base->GetType();
    wenc = base->wenc;
    benc = base->benc;
    illuminant_name_ = base->GetIlluminantName() ? base->GetIlluminantName() : "";
    if (SetName(name ? name : "") != 0)
        status_ = 1;
}

TProc *TProcUnified::Clone() const { return new (std::nothrow) TProcUnified(*this); }

int32_t TProcUnified::DevToXYZRaw(const double *values, double *xyz, int32_t intent, const TIlluminant *illuminant,
                                  const TObserver *observer, const TMeasGeom *geometry)
{
    if (!base_ || !values || !xyz || status_ != 0)
        return -1;
    // The base process's inks convert through it; inks of the other processes multiply the
    // result by their own transmission (their XYZ over their white), the overprint of
    // independent layers.
    std::vector<std::vector<double>> per(processes_.size());
    // Each process starts with all inks at 1.0, no ink. A shared ink is filled in only for the
    // process that brought it first, so it is not counted twice.
    for (size_t p = 0; p < processes_.size(); ++p)
        per[p].assign(size_t(processes_[p]->GetNrOfInks()), 1.0);
    for (size_t k = 0; k < channels_.size(); ++k)
        per[size_t(channels_[k].first)][size_t(channels_[k].second)] = values[k];
    int32_t base_index = -1;
    for (size_t p = 0; p < processes_.size(); ++p)
        if (processes_[p] == base_)
            base_index = int32_t(p);
    if (base_index < 0)
        return -1;
    if (base_->DevToXYZ(per[size_t(base_index)].data(), xyz, intent, illuminant, observer, geometry, 0) != 0)
        return -1;
    for (size_t p = 0; p < processes_.size(); ++p) {
        if (int32_t(p) == base_index)
            continue;
        // A layer without ink leaves the result alone. Skipping it also means that a process which
        // is not in use cannot make the conversion fail.
        if (std::all_of(per[p].begin(), per[p].end(), [](double v) { return v == 1.0; }))
            continue;
        double layer[3], white[3];
        if (processes_[p]->DevToXYZ(per[p].data(), layer, intent, illuminant, observer, geometry, 0) != 0 ||
            processes_[p]->GetWhite(illuminant, observer, white) != 0)
            return -1;
        // With a base Y of 40 and a layer Y of 45 over a white Y of 90, the factor is 0.5 and the
        // result 20. A white component of 0 or less gives the factor 1, which avoids dividing by
        // zero.
        for (int32_t c = 0; c < 3; ++c)
            xyz[c] *= white[c] > 0 ? layer[c] / white[c] : 1.0;
    }
    return 0;
}
