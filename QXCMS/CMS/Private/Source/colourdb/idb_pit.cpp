// Printing techniques: curve records, tint lookup through the curve, and the technique blocks
// of the ink text stream.
#include "idb_pit.h"

#include "db.h"
#include "db_group.h"
#include "tcolorimetry.h"
#include "tidb.h"
#include "tspectrum.h"
#include "idb_ink.h"
#include "tlibrary.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <istream>
#include <ostream>
#include <string>

namespace {

const char kSource[] = "QXCMS/CMS/Private/Source/idb_pit";

void skip_ws(std::istream &in)
{
    // Peeks before taking, so the first character that is not blank stays in the stream for the
    // callers' brace tests. End of input also stops the loop.
    while (in && std::isspace(in.peek()))
        in.get();
}

void copy_name(char *dst, const char *src)
{
    // A null source leaves the target as it was, so SetName(nullptr) keeps the old name and still
    // returns 0.
    if (src)
        reuse_strncpy0(dst, src, kPitNameMax);
}

// One blank-delimited token, cut to the name length.
void read_token(std::istream &in, char *dst)
{
    // The whole token is read before it is cut, so the surplus of an overlong name is consumed and
    // not taken for the next word.
    std::string t;
    in >> t;
    reuse_strncpy0(dst, t.c_str(), kPitNameMax);
}

dgcif_record *scaled_curve(const unsigned char *values) { return dgcif_new(0, 0, values, 0, 200); }

} // namespace

// ---------------------------------------------------------------- construction

TPit::TPit(TLibrary *library) : TCMSObj(library) {}

TPit::TPit(TLibrary *library, const unsigned char *values, int32_t count) : TCMSObj(library)
{
    // A table of another length is ignored and leaves the object without a curve; ApplyDgc() and
    // InvertDgc() then return -1.
    if (values && count == DGCIF_STEPS)
        curve_.reset(scaled_curve(values));
}

TPit::TPit(TLibrary *library, const dgcif_record *curve) : TCMSObj(library)
{
    // The record is copied, so the caller keeps ownership of its own.
    if (curve)
        curve_.reset(dgcif_copy(curve));
}

TPit::TPit(TLibrary *library, const char *dgc_name) : TCMSObj(library) { copy_name(dgc_name_, dgc_name); }

TPit::TPit(TLibrary *library, const char *ink_group, const char *ink, const char *dgc_name) : TCMSObj(library)
{
    copy_name(ink_group_name_, ink_group);
    copy_name(ink_name_, ink);
    copy_name(dgc_name_, dgc_name);
    // The object's own name is made of both parts, as in "process/cyan", and stays untouched if
    // one of them is missing.
    if (ink_group && ink) {
        const std::string n = std::string(ink_group) + "/" + ink;
        copy_name(name_, n.c_str());
    }
}

TPit::TPit(const TPit &other) : TCMSObj(other)
{
    // The curve is copied so that the two objects can free theirs independently. The sampled
    // tables are not copied; BuildTables() makes them again when needed.
    if (other.curve_)
        curve_.reset(dgcif_copy(other.curve_.get()));
    std::memcpy(name_, other.name_, sizeof name_);
    std::memcpy(dgc_name_, other.dgc_name_, sizeof dgc_name_);
    std::memcpy(ink_name_, other.ink_name_, sizeof ink_name_);
    std::memcpy(ink_group_name_, other.ink_group_name_, sizeof ink_group_name_);
    SetGroup(other.group_);
}

TPit::~TPit() = default;

// Takes ownership of the record; null leaves the object without a curve. The sampled tables must
// go too, because BuildTables() keeps existing ones and ApplyDgc() would go on using the old
// curve.
void TPit::SetCurve(dgcif_record *curve)
{
    curve_.reset(curve);
    forward_.reset();
    inverse_.reset();
}

// Copies the curve and the names but leaves the group alone, which is why Clone() sets the group
// itself.
void TPit::AssignFrom(const TPit &other)
{
    // Copying onto itself would hand memcpy overlapping buffers, which is undefined.
    if (this == &other)
        return;
    SetCurve(other.curve_ ? dgcif_copy(other.curve_.get()) : nullptr);
    std::memcpy(name_, other.name_, sizeof name_);
    std::memcpy(dgc_name_, other.dgc_name_, sizeof dgc_name_);
    std::memcpy(ink_name_, other.ink_name_, sizeof ink_name_);
    std::memcpy(ink_group_name_, other.ink_group_name_, sizeof ink_group_name_);
}

// The base class has no file of its own: it returns success with an empty path. TRealPit's version
// asks the library.
int32_t TPit::GetPath(char *out, int32_t size, const char *, const char *, const char *)
{
    if (out && size > 0)
        out[0] = 0;
    return 0;
}

int32_t TPit::SearchFile(char *out, int32_t size, const char *, const char *)
{
    if (out && size > 0)
        out[0] = 0;
    return 0;
}

// ---------------------------------------------------------------- names and curve

int32_t TPit::SetName(const char *text)
{
    copy_name(name_, text);
    return 0;
}

// The copy is bounded by kPitNameMax and not by the caller's buffer, so out must have room for a
// name of full length. The same holds for the three methods below.
int32_t TPit::CopyName(char *out) const { return reuse_strncpy0(out, name_, kPitNameMax), 0; }
int32_t TPit::CopyInkName(char *out) const { return reuse_strncpy0(out, ink_name_, kPitNameMax), 0; }
int32_t TPit::CopyInkGroupName(char *out) const { return reuse_strncpy0(out, ink_group_name_, kPitNameMax), 0; }
int32_t TPit::CopyDgcName(char *out) const { return reuse_strncpy0(out, dgc_name_, kPitNameMax), 0; }

int32_t TPit::GetDgcTable(double *x, double *y, int32_t n) const
{
    // At least two points are needed for a table that can be interpolated.
    if (!curve_ || !x || !y || n < 2)
        return -1;
    return dgcif_sample(curve_.get(), x, y, n) == 0 ? 0 : -1;
}

// Samples the curve on first use. forward_ doubles as the "already built" flag, so the two tables
// must exist together or not at all; a failure drops both and a later call tries again.
int32_t TPit::BuildTables()
{
    if (forward_)
        return 0;
    if (!curve_)
        return -1;
    forward_.reset(new double[DGCIF_STEPS]);
    inverse_.reset(new double[DGCIF_STEPS]);
    // forward_ receives the sample positions and inverse_ the curve's values there. The two lookup
    // directions differ just in which table is searched.
    if (GetDgcTable(forward_.get(), inverse_.get(), DGCIF_STEPS) != 0) {
        forward_.reset();
        inverse_.reset();
        return -1;
    }
    return 0;
}

namespace {

// Piecewise-linear lookup of a in the rising table from and its partner table to.
double lookup(const double *from, const double *to, double a)
{
    // Values outside the table take its end value; nothing is extrapolated.
    if (a <= from[0])
        return to[0];
    if (a >= from[DGCIF_STEPS - 1])
        return to[DGCIF_STEPS - 1];
    // Stops at the first entry above a, which then lies between entries i - 1 and i. The bound
    // keeps i on the last entry.
    int i = 1;
    while (i < DGCIF_STEPS - 1 && !(a < from[i]))
        ++i;
    const double span = from[i] - from[i - 1];
    if (span <= 0)
        return to[i];
    // Works back from the upper entry: if from rises from 40 to 50 while to rises from 55 to 65, a
    // = 45 gives 65 - 0.5 * 10 = 60.
    return to[i] - (from[i] - a) / span * (to[i] - to[i - 1]);
}

} // namespace

// The argument runs opposite to the tone, 1 for no ink and 0 for full ink, so it is turned into a
// percentage of ink and back. If the curve takes 40 to 55, an input of 0.6 becomes 0.45. It
// returns -1 without a curve and leaves *out alone.
int32_t TPit::ApplyDgc(double in, double *out)
{
    if (!out || BuildTables() != 0)
        return -1;
    *out = 1.0 - lookup(forward_.get(), inverse_.get(), (1.0 - in) * 100.0) / 100.0;
    return 0;
}

// Same calculation with the tables swapped, so 0.45 goes back to 0.6 in the example of ApplyDgc().
// The search now runs over the curve's values, which therefore have to rise.
int32_t TPit::InvertDgc(double in, double *out)
{
    if (!out || BuildTables() != 0)
        return -1;
    *out = 1.0 - lookup(inverse_.get(), forward_.get(), (1.0 - in) * 100.0) / 100.0;
    return 0;
}

// Gives back this object's uses of the old group and deletes the group once nobody uses it, so
// groups must come from new. The new group receives the same number of uses. An object that holds
// no uses never deletes a group.
void TPit::SetGroup(TDbGroup *group)
{
    if (group_) {
        for (int32_t i = 0; i < group_uses_; ++i)
            group_->ReleaseUse();
        if (group_uses_ > 0 && group_->GetUseCount() == 0)
            delete group_;
    }
    group_ = group;
    if (group_)
        for (int32_t i = 0; i < group_uses_; ++i)
            group_->AddUse();
}

// ---------------------------------------------------------------- technique block

std::ostream &TPit::Write(std::ostream &out) const
{
    static const char zero[4] = {0, 0, 0, 0};
    out << "{"
        << "version" << ' ';
    // The version is four raw zero bytes and not text, so the stream has to carry binary data.
    // Read() therefore skips to the field marker instead of reading a word.
    out.write(zero, 4);
    out << "  @ENDPITFIELD ";
    if (ink_name_[0]) {
        // Read() takes the ink name as one blank-delimited token, so blanks are written as
        // underscores and turned back there.
        std::string ink = ink_name_;
        for (char &c : ink)
            if (c == ' ')
                c = '_';
        out << "inkname " << ink << "  @ENDPITFIELD ";
        out << "inkgroupname " << ink_group_name_ << "  @ENDPITFIELD ";
    }
    if (dgc_name_[0])
        out << "dgcname " << dgc_name_ << "  @ENDPITFIELD ";
    out << "dgc ";
    // A technique block is not complete without its curve. The stream is marked bad because the
    // opening fields have already been written by then.
    if (!curve_) {
        out.setstate(std::ios::badbit);
        return out;
    }
    char text[DGCIF_TEXT_SIZE + 1] = {};
    size_t length = 0;
    if (dgcif_to_text(curve_.get(), text, &length) != 0) {
        out.setstate(std::ios::badbit);
        return out;
    }
    // When no length was reported, the full fixed size is written.
    out.write(text, std::streamsize(length ? length : DGCIF_TEXT_SIZE));
    out << " @ENDPITFIELD "
        << "}";
    return out;
}

// Fields may come in any order, and unknown ones are skipped up to their marker. Names and curve
// that do not occur in the stream keep their former values.
std::istream &TPit::Read(std::istream &in)
{
    read_failed_ = 0;
    skip_ws(in);
    // Input that does not begin with a brace is reported through read_failed_ alone: the stream
    // stays good and the character is not consumed, so the caller has to test the flag.
    if (in.peek() != '{') {
        read_failed_ = 1;
        return in;
    }
    in.get();
    // The position of a word is its case number in the switch below, and the search loop counts to
    // five; both must follow a change to this list.
    static const char *const keywords[] = {"version", "inkname", "inkgroupname", "dgcname", "dgc"};
    while (in.good()) {
        skip_ws(in);
        if (in.peek() == '}')
            break;
        std::string word;
        if (!(in >> word))
            break;
        int32_t k = -1;
        for (int32_t i = 0; i < 5; ++i)
            if (word == keywords[i])
                k = i;
        switch (k) {
        case 0:
            skip_ws(in);
            cdbi_read_until(in, "@ENDPITFIELD");
            if (!in) {
                reuse_error("reading stream failed when reading version", kSource, __LINE__);
                in.setstate(std::ios::badbit);
                return in;
            }
            break;
        case 1:
            read_token(in, ink_name_);
            // Undoes the replacement of blanks made in Write().
            for (char *c = ink_name_; *c; ++c)
                if (*c == '_')
                    *c = ' ';
            cdbi_read_until(in, "@ENDPITFIELD");
            break;
        case 2:
            read_token(in, ink_group_name_);
            cdbi_read_until(in, "@ENDPITFIELD");
            break;
        case 3:
            read_token(in, dgc_name_);
            cdbi_read_until(in, "@ENDPITFIELD");
            break;
        case 4: {
            skip_ws(in);
            char text[512];
            int32_t length = 0;
            cdbi_read_until(in, text, sizeof text, "@ENDPITFIELD", &length);
            if (!in) {
                reuse_error("reading stream failed when reading dgc", kSource, __LINE__);
                in.setstate(std::ios::badbit);
                return in;
            }
            size_t used = 0;
            // The length is held below the buffer size, so an overlong field cannot make the
            // parser read past text. SetCurve() takes ownership and drops tables sampled from the
            // previous curve.
            SetCurve(
                dgcif_new2(text, size_t(length < int32_t(sizeof text) ? length : int32_t(sizeof text) - 1), &used));
            break;
        }
        default:
            cdbi_read_until(in, "@ENDPITFIELD");
            if (!in) {
                in.setstate(std::ios::badbit);
                return in;
            }
        }
    }
    // The loop also ends when the input runs out. The missing brace then marks the stream bad,
    // which tells a cut-off block from a complete one.
    if (in.get() != '}')
        in.setstate(std::ios::badbit);
    return in;
}

// ---------------------------------------------------------------- measured technique

TRealPit::TRealPit(TLibrary *library) : TPit(library)
{
    // Starts with a curve whose value at each step is the step number itself, so a new object can
    // be sampled and written at once.
    unsigned char values[DGCIF_STEPS];
    for (int i = 0; i < DGCIF_STEPS; ++i)
        values[i] = static_cast<unsigned char>(i);
    curve_.reset(dgcif_new(0, 0, values, 200, 0));
}

// Loads the named curve from the library, trying the "r" tree before "w" and keeping the first
// that can be read. If none is found there is no curve, unlike in the constructor above; the name
// is kept either way.
TRealPit::TRealPit(TLibrary *library, const char *name) : TPit(library)
{
    copy_name(dgc_name_, name);
    char path[1024];
    // The curve's name is used in a file name as it is: one that could leave the folder
    // reads nothing.
    if (!db_name_is_plain(name))
        return;
    for (const char *tree : {"r", "w"}) {
        if (!curve_ && library_ && library_->GetPath(path, sizeof path, "pit", name, "dgc", tree, false, nullptr) == 0)
            curve_.reset(dgcif_read(path));
    }
}

int32_t TRealPit::GetPath(char *out, int32_t size, const char *name, const char *extension, const char *tree)
{
    // A missing library and a failed lookup both come back as -1.
    return library_ && library_->GetPath(out, size, "pit", name, extension, tree, false, nullptr) == 0 ? 0 : -1;
}

int32_t TRealPit::SearchFile(char *out, int32_t size, const char *name, const char *extension)
{
    return library_ && library_->SearchFile(out, size, "pit", name, extension, false, nullptr, true) == 0 ? 0 : -1;
}

// Returns a new object that the caller owns, or null when memory runs out. The default curve made
// by the constructor is replaced by a copy of this one, or removed if this object has none.
TRealPit *TRealPit::Clone() const
{
    TRealPit *p = new (std::nothrow) TRealPit(library_);
    if (!p)
        return nullptr;
    p->AssignFrom(*this);
    // The group is set directly because SetGroup() would add uses by the clone's own count. The
    // count is copied first and the same number of uses is then added, so the two objects can
    // later release theirs separately.
    p->group_ = group_;
    p->group_uses_ = group_uses_;
    if (group_)
        for (int32_t i = 0; i < group_uses_; ++i)
            group_->AddUse();
    return p;
}

// Wraps the block of TPit::Write() in an outer one. The outer fields end in a marker of their own,
// so a search for it cannot stop at a field end inside the nested block.
std::ostream &TRealPit::Write(std::ostream &out) const
{
    static const char zero[4] = {0, 0, 0, 0};
    out << "{"
        << "version" << ' ';
    out.write(zero, 4);
    out << "  @ENDREALPITFIELD "
        << "pit" << ' ';
    TPit::Write(out);
    out << " @ENDREALPITFIELD "
        << "}";
    return out;
}

std::istream &TRealPit::Read(std::istream &in)
{
    skip_ws(in);
    // Anything but an opening brace leaves both the object and the stream as they are, and no
    // error is raised here.
    if (in.peek() != '{')
        return in;
    in.get();
    // A second brace directly after the first is a technique block without the "pit" word before
    // it. The loop then goes on with further fields or the closing brace.
    if (in.peek() == '{')
        TPit::Read(in);
    while (in.good()) {
        skip_ws(in);
        if (in.peek() == '}')
            break;
        std::string word;
        if (!(in >> word))
            break;
        if (word == "version") {
            skip_ws(in);
            char buffer[256];
            cdbi_read_until(in, buffer, sizeof buffer, "@ENDREALPITFIELD", nullptr);
            if (!in) {
                reuse_error("reading stream failed when reading version", kSource, __LINE__);
                in.setstate(std::ios::badbit);
                return in;
            }
        } else if (word == "pit") {
            skip_ws(in);
            TPit::Read(in);
            // TPit::Read() stops after its own closing brace, so the outer field's marker still
            // has to be consumed.
            cdbi_read_until(in, "@ENDREALPITFIELD");
        } else {
            cdbi_read_until(in, "@ENDREALPITFIELD");
            if (!in) {
                in.setstate(std::ios::badbit);
                return in;
            }
        }
    }
    if (in.get() != '}')
        in.setstate(std::ios::badbit);
    return in;
}

// ---------------------------------------------------------------- spectral overprint model

namespace {

// Marks exponent cells that have no value yet. IarLookup() also starts from it, so without
// reference data its result lies far above the limit for a match.
constexpr double kUnset = 1000.0;
// The two background levels for which an ink's overprints are available; exponents for the levels
// in between are interpolated.
constexpr int kGrey = 127, kBlack = 255;

int level_of(double v)
{
    // Turns a value where 1 is bare paper into an ink level: 1 gives 0, 0.5 gives 128 and 0 gives
    // 255. Values outside 0 to 1 are held at the ends, since levels index the tables.
    const int l = int((1.0 - v) * 255.0 + 0.5);
    return l < 0 ? 0 : (l > 255 ? 255 : l);
}

bool spectrum_of(const TInkColor &c, double *out)
{
    // Accepts spectral data with the expected number of samples and nothing else; otherwise out is
    // left untouched.
    if (c.process != "spec" || c.values.size() != size_t(TPrintingTechnique::kSamples))
        return false;
    std::copy(c.values.begin(), c.values.end(), out);
    return true;
}

// Exponent profile at one level: S = Q * r^x with q, r the background and ink relative to the
// paper (P paper, Q bare background, R ink on paper, S ink on the background).
void fit_profile(const double *P, const double *Q, const double *Rr, const double *S, double *x)
{
    // Solves the formula for x, band by band. With P = 0.8, Q = 0.4, R = 0.2 and S = 0.1, q is 0.5
    // and r is 0.25, so x = ln 0.25 / ln 0.25 = 1: the ink filters the background fully. With S =
    // 0.2 it is ln 0.5 / ln 0.25 = 0.5, a weaker effect.
    for (int k = 0; k < TPrintingTechnique::kSamples; ++k) {
        // Ratios are capped at 1 so that a sample brighter than the paper does not turn the sign
        // of its logarithm.
        const double q = P[k] > 0 ? std::min(Q[k] / P[k], 1.0) : 0;
        const double r = P[k] > 0 ? std::min(Rr[k] / P[k], 1.0) : 0;
        // Values close to zero have no usable logarithm, so the numerator is set to 1 for such a
        // band.
        const double num =
            (S[k] < 1e-5 || P[k] < 1e-5 || q < 1e-5) ? 1.0 : std::log(S[k]) - std::log(P[k]) - std::log(q);
        const double lr = r > 0 ? std::log(r) : 0.0;
        // Where the ink is as bright as the paper, r^x is 1 for any x and the band says nothing
        // about the exponent. It borrows that of the band before, which also avoids a division by
        // zero.
        if (lr == 0)
            x[k] = k == 0 ? 1.0 : x[k - 1];
        else
            x[k] = num / lr;
    }
}

// The tint of a synthetic level through the technique's curve (linear without a curve).
double curve_of(TPit *pit, double v)
{
    double y = v;
    if (!pit || pit->ApplyDgc(v, &y) != 0)
        y = v;
    return y;
}

TPit *pit_of(TLibrary *library, TInk *ink)
{
    // An ink without a technique name, a library without a database and an unknown name all give
    // null, which curve_of() treats as a linear curve.
    char name[256] = {};
    ink->GetPitName(name, sizeof name);
    if (!name[0] || !library)
        return nullptr;
    TDb *idb = library->GetIdb();
    TPitDb *pits = idb ? idb->GetPitDb() : nullptr;
    TObj *o = nullptr;
    return pits && pits->db_get_objectje(name, name, &o) == 0 ? static_cast<TPit *>(o) : nullptr;
}

} // namespace

// Prepares the tables Predict() works from. An ink that is null or lacks usable spectra sets
// status_ to 1 and stops the work, so the status must be checked before predicting.
TPrintingTechnique::TPrintingTechnique(TLibrary *library, const std::vector<TInk *> &inks) : TCMSObj(library)
{
    std::fill(std::begin(paper_), std::end(paper_), 1.0);
    std::fill(std::begin(measured_paper_), std::end(measured_paper_), 1.0);
    if (!library_ || !library_->GetIlluminant()) {
        status_ = 1;
        return;
    }
    const TObserver obs = library_->GetObserver() ? *library_->GetObserver() : TObserver(0);
    colorimetry_ = std::make_unique<TColorimetry>(library_->GetIlluminant(), obs, kSamples);
    colorimetry_->GetWhitePoint(white_);
    geometry_ = library_->GetMeasGeom();
    // Inks beyond kMaxInks are left out without an error.
    count_ = int32_t(std::min<size_t>(inks.size(), kMaxInks));
    const size_t n = size_t(std::max(count_, 1));
    // Indexed by ink, background level, ink level and band. The loop below gives it its first
    // values, whereas the two tint tables start at zero.
    grid_.reset(new double[n * kLevels * kLevels * kSamples]);
    on_paper_.reset(new double[n * kLevels * kSamples]());
    ratio_.reset(new double[n * kLevels * kSamples]());
    for (int32_t i = 0; i < count_; ++i) {
        const char *g = inks[size_t(i)] ? inks[size_t(i)]->GetGroupName() : nullptr;
        book_kinds_.push_back(g ? TIdb::GetBookPositionKind(library_, g) : -1);
        // Where the background or the ink has level 0 the exponent is 1, plain multiplication; the
        // other cells wait for BuildExponents().
        for (int d = 0; d < kLevels; ++d)
            for (int e = 0; e < kLevels; ++e)
                std::fill_n(T(i, d, e), kSamples, d > 0 && e > 0 ? kUnset : 1.0);
    }
    // The exponents come first for all inks because this step checks the spectra. BuildTints()
    // repeats the queries without checking them.
    for (int32_t i = 0; i < count_; ++i)
        if (!inks[size_t(i)] || BuildExponents(i, inks[size_t(i)]) != 0) {
            status_ = 1;
            return;
        }
    for (int32_t i = 0; i < count_; ++i)
        BuildTints(i, inks[size_t(i)]);
}

TPrintingTechnique::~TPrintingTechnique() = default;

// Finds the reference ink whose spectrum lies nearest to the full tone by mean absolute
// difference, and turns its three exponents into a profile. It returns that difference so the
// caller can judge the match. Without a readable file the profile is 1 throughout.
double TPrintingTechnique::IarLookup(const double *full_tone, double *profile)
{
    double best = kUnset, mn = 1, mid = 1, mx = 1;
    char path[1024];
    std::FILE *f = nullptr;
    if (library_ && library_->GetPath(path, sizeof path, "pit", "IARdata", "txt", "r", false, nullptr) == 0)
        f = std::fopen(path, "r");
    if (f) {
        char line[512], line2[120];
        // A record is two lines: a number with the spectrum, then three exponents. The first
        // malformed record ends the reading, and the best match up to there is kept.
        while (std::fgets(line, sizeof line, f) && std::fgets(line2, sizeof line2, f)) {
            double s[kSamples], e[3];
            long number = 0;
            const char *c = line;
            int used = 0;
            if (std::sscanf(c, " %ld%n", &number, &used) != 1)
                break;
            c += used;
            bool ok = true;
            for (int k = 0; k < kSamples && ok; ++k) {
                // %n reports how many characters were used, which moves c on to the next number.
                ok = std::sscanf(c, " %lf%n", &s[k], &used) == 1;
                c += used;
            }
            if (!ok || std::sscanf(line2, "%lf %lf %lf", &e[0], &e[1], &e[2]) != 3)
                break;
            double mean = 0;
            for (int k = 0; k < kSamples; ++k)
                mean += std::fabs(s[k] - full_tone[k]);
            mean /= kSamples;
            if (mean < best) {
                best = mean;
                mn = e[0];
                mid = e[1];
                mx = e[2];
            }
        }
        std::fclose(f);
    }
    // Keeps the exponents taken from the file within a moderate range.
    auto clamp = [](double v) { return std::clamp(v, 0.6, 1.5); };
    mn = clamp(mn);
    mid = clamp(mid);
    mx = clamp(mx);
    for (int k = 0; k < kSamples; ++k) {
        // Two straight lines over the bands: mx at the first, mid halfway and mn at the last. With
        // 0.8, 1.0 and 1.2 for mn, mid and mx, band 7 gets 1.2 + 0.4 * (1.0 - 1.2) = 1.12.
        const double l = double(k) / 35.0;
        profile[k] = l < 0.5 ? mx + 2 * l * (mid - mx) : mid + 2 * (l - 0.5) * (mn - mid);
    }
    return best;
}

// Fills the ink's exponent grid in three stages: profiles at its raster steps on grey and on
// black, then the levels between those steps, then the other backgrounds. It returns -1 if the
// three series and the tints differ in length or a colour is not spectral.
int32_t TPrintingTechnique::BuildExponents(int32_t i, TInk *ink)
{
    std::vector<TInkColor> white, grey, black;
    std::vector<double> tints;
    int32_t n = 0;
    if (!ink->HasSpectrum() || ink->GetNrOfRasterValues(&n) != 0 || n == 0 || ink->GetRasterColors(&white, -1) != 0 ||
        ink->GetRasterColorsOnGrey(&grey, -1) != 0 || ink->GetRasterColorsOnBlack(&black, -1) != 0 ||
        ink->GetRasterTints(&tints) != 0 || white.size() != size_t(n) || tints.size() != size_t(n) ||
        grey.size() != size_t(n) || black.size() != size_t(n))
        return -1;
    // Rounding down means that an opacity of 0.9 counts as 0; Predict() treats an ink as opaque
    // from 1 on.
    opaque_[i] = std::floor(ink->GetOpacity());
    TPit *pit = pit_of(library_, ink);
    const size_t steps_n = static_cast<size_t>(n);
    std::vector<std::array<double, kSamples>> w(steps_n), gr(steps_n), bl(steps_n);
    for (int32_t j = 0; j < n; ++j)
        if (!spectrum_of(white[size_t(j)], w[size_t(j)].data()) ||
            !spectrum_of(grey[size_t(j)], gr[size_t(j)].data()) || !spectrum_of(black[size_t(j)], bl[size_t(j)].data()))
            return -1;
    double x[kSamples];
    // IarLookup() has to stand first in the condition: it fills x, which row() uses as its
    // starting profile even for inks of book kind 2.
    const bool matched = IarLookup(w[0].data(), x) < 0.03 && book_kinds_[size_t(i)] != 2;
    // The last raster colour is the bare paper. Each ink overwrites the paper of the one before,
    // so the last ink's paper is the one that remains.
    std::copy(w.back().begin(), w.back().end(), measured_paper_);
    std::copy(w.back().begin(), w.back().end(), paper_);
    TSpectrum ps(paper_);
    colorimetry_->SpectrumToXYZ(&ps, paper_xyz_, kSamples);

    // Steps: the levels and the ink's spectra on white, grey and black at each.
    struct Step {
        int level;
        std::array<double, kSamples> on_white, on_grey, on_black;
    };
    std::vector<Step> steps;
    auto mix = [](const std::array<double, kSamples> &a, const std::array<double, kSamples> &b, double y) {
        std::array<double, kSamples> m;
        for (int k = 0; k < kSamples; ++k)
            m[size_t(k)] = a[size_t(k)] + (b[size_t(k)] - a[size_t(k)]) * (1 - y);
        return m;
    };
    // With just full tone and paper given, 21 steps of 5 percent are made up between them, spaced
    // by the technique's curve.
    if (n == 2) {
        for (int j = 0; j <= 20; ++j) {
            const int l = int((1 - 0.05 * j) * 255 + 0.5);
            const double y = curve_of(pit, double(l) / 255.0);
            steps.push_back({l, mix(w[0], w[1], y), mix(gr[0], gr[1], y), mix(bl[0], bl[1], y)});
        }
    } else {
        // The last entry is the paper and no ink step, so it is left out.
        for (int32_t j = 0; j + 1 < n; ++j)
            steps.push_back({level_of(tints[size_t(j)]), w[size_t(j)], gr[size_t(j)], bl[size_t(j)]});
    }
    const bool fit = !matched && book_kinds_[size_t(i)] != 2;
    // Writes the profiles of one background row. A matched ink keeps the reference profile at each
    // step. Otherwise the profiles of levels 60 to 255 are averaged and the clamped mean replaces
    // those at the steps, which keeps weak tints, whose logarithms are small and unsteady, out of
    // the mean.
    auto row = [&](int d, const std::array<double, kSamples> &bare, bool grey_row, double lo, double hi) {
        double sum[kSamples] = {};
        int count = 0;
        double prof[kSamples];
        std::copy(x, x + kSamples, prof);
        for (const Step &s : steps) {
            if (fit)
                fit_profile(measured_paper_, bare.data(), s.on_white.data(),
                            grey_row ? s.on_grey.data() : s.on_black.data(), prof);
            std::copy(prof, prof + kSamples, T(i, d, s.level));
            if (s.level >= 60 && s.level <= 255) {
                for (int k = 0; k < kSamples; ++k)
                    sum[k] += prof[k];
                ++count;
            }
        }
        // An ink that was not matched (a scale-book ink never is, and is not fitted either)
        // takes the mean of its row, held within the row's limits, at every step.
        if (!matched && count > 0)
            for (const Step &s : steps)
                for (int k = 0; k < kSamples; ++k)
                    T(i, d, s.level)[k] = std::clamp(sum[k] / count, lo, hi);
    };
    // The last entry of a series is the bare background. Black reflects so little that its
    // exponents scatter more, hence the wider limits there.
    row(kGrey, gr.back(), true, 0.5, 1.1);
    row(kBlack, bl.back(), false, -1.5, 1.5);
    // Fill the two rows along the level, then every column along the background level.
    for (int d : {kGrey, kBlack}) {
        // Two bands are tested, and a level counts as empty when both still hold the marker.
        auto set = [&](int e) { return !(T(i, d, e)[15] == kUnset && T(i, d, e)[21] == kUnset); };
        int prev = -1;
        // Levels below the first set one copy its profile, and gaps between set ones are filled
        // linearly.
        for (int e = 1; e < kLevels; ++e) {
            if (!set(e))
                continue;
            if (prev < 0) {
                for (int u = 1; u < e; ++u)
                    std::copy(T(i, d, e), T(i, d, e) + kSamples, T(i, d, u));
            } else {
                for (int u = prev + 1; u < e; ++u)
                    for (int k = 0; k < kSamples; ++k)
                        T(i, d, u)[k] = T(i, d, prev)[k] + (T(i, d, e)[k] - T(i, d, prev)[k]) * (u - prev) / (e - prev);
            }
            prev = e;
        }
        // Levels above the highest set one keep its profile.
        for (int u = prev + 1; prev > 0 && u < kLevels; ++u)
            std::copy(T(i, d, prev), T(i, d, prev) + kSamples, T(i, d, u));
    }
    // Needs both rows complete. Backgrounds run from exponent 1 at level 0 through the grey row to
    // the black one: with 0.8 on grey, level 64 gets 1 - 0.2 * 64 / 127, about 0.9.
    for (int e = 1; e < kLevels; ++e)
        for (int d = 1; d < kLevels; ++d) {
            if (d == kGrey || d == kBlack)
                continue;
            const int d0 = d < kGrey ? 0 : kGrey, d1 = d < kGrey ? kGrey : kBlack;
            for (int k = 0; k < kSamples; ++k) {
                const double a = d0 == 0 ? 1.0 : T(i, d0, e)[k], b = T(i, d1, e)[k];
                T(i, d, e)[k] = a + (b - a) * (d - d0) / double(d1 - d0);
            }
        }
    return 0;
}

// Fills the ink's spectrum on paper for every level and then its ratio to the paper. It relies on
// the checks in BuildExponents(), as it takes the last colour without testing for an empty list.
void TPrintingTechnique::BuildTints(int32_t i, TInk *ink)
{
    std::vector<TInkColor> white;
    std::vector<double> tints;
    ink->GetRasterColors(&white, -1);
    ink->GetRasterTints(&tints);
    const int32_t n = int32_t(white.size());
    // Zero marks a level without data, which the interpolation below looks for in band 18.
    std::fill_n(A(i, 0), size_t(kLevels) * kSamples, 0.0);
    spectrum_of(white.back(), A(i, 0));
    if (n == 2) {
        double s0[kSamples], s1[kSamples];
        spectrum_of(white[0], s0);
        spectrum_of(white[1], s1);
        TPit *pit = pit_of(library_, ink);
        for (int j = 0; j <= 20; ++j) {
            const int l = int((1 - 0.05 * j) * 255 + 0.5);
            const double y = curve_of(pit, 1 - double(l) / 255.0);
            for (int k = 0; k < kSamples; ++k)
                A(i, l)[k] = s1[k] + (s0[k] - s1[k]) * (1 - y);
        }
    } else {
        for (int32_t j = 0; j < n; ++j)
            spectrum_of(white[size_t(j)], A(i, level_of(tints[size_t(j)])));
    }
    // Unset levels between two set ones are interpolated; level 255 counts as set.
    int prev = 0;
    for (int l = 1; l < kLevels; ++l) {
        if (A(i, l)[18] == 0.0 && l != 255)
            continue;
        for (int u = prev + 1; u < l; ++u)
            for (int k = 0; k < kSamples; ++k)
                A(i, u)[k] = A(i, prev)[k] + (A(i, l)[k] - A(i, prev)[k]) * (u - prev) / double(l - prev);
        prev = l;
    }
    for (int l = 0; l < kLevels; ++l)
        for (int k = 0; k < kSamples; ++k) {
            const double p = A(i, 0)[k];
            // From band 21 on a tint may not be brighter than the paper, which keeps the ratio at
            // 1 or below there; the lower bands may exceed it.
            const double a = k >= 21 ? std::min(A(i, l)[k], p) : A(i, l)[k];
            R(i, l)[k] = p > 0 ? a / p : 0;
        }
}

// Lays the inks on the paper in the order given, the first at the bottom. An ink multiplies the
// spectrum so far by its ratio to the paper raised to an exponent that depends on the ink beneath.
// A value of 1 means no ink and 0 full tone.
void TPrintingTechnique::Predict(const double *values, const double *background, double *out, int32_t n)
{
    n = std::clamp(n, 0, count_);
    int level[kMaxInks] = {};
    for (int32_t j = 0; j < n; ++j)
        level[j] = level_of(values[j]);
    int s = 0;
    for (int32_t i = 0; i < n; ++i) {
        // s is the sum of the levels already printed. The background is held to 102 to 153 and the
        // ink level to 205 at most, so the exponents come from the middle of the grid: level 230
        // over a first ink of 200 uses d = 153 and e = 205.
        const int c = std::min(s, 255), d = std::clamp(c, 102, 153), e = s == 0 ? 0 : std::min(level[i], 205);
        // request_ is a member used as working space, so simultaneous calls on the same object
        // would overwrite each other's exponents.
        for (int k = 0; k < kSamples; ++k)
            request_[i][k] = i > 0 && opaque_[i] < 1 ? T(i, d, e)[k] : 1.0;
        s += level[i];
    }
    double r[kSamples];
    std::copy(paper_, paper_ + kSamples, r);
    bool below = false;
    for (int32_t j = 0; j < n; ++j) {
        for (int k = 0; k < kSamples; ++k) {
            const double x = j == 0 || !below ? 1.0 : request_[j][k];
            // An opaque ink at full tone hides what lies beneath, so its own spectrum replaces the
            // result. At lower levels it multiplies like the others, with exponent 1.
            if (opaque_[j] == 1.0 && level[j] == 255)
                r[k] = A(j, 255)[k];
            else
                r[k] = r[k] * std::pow(R(j, level[j])[k], x);
        }
        // Becomes true once some ink has been laid down; until then the exponent stays 1, because
        // bare paper is no overprint.
        below = below || level[j] > 0;
    }
    for (int k = 0; k < kSamples; ++k) {
        // The background acts as a filter over the finished print, and null stands for none.
        // Negative and NaN results become 0.
        const double v = background ? r[k] * background[k] : r[k];
        out[k] = v > 0 ? v : 0;
    }
}

int32_t TPrintingTechnique::PredictSpectrum(const double *values, double *out, int32_t n)
{
    Predict(values, nullptr, out, n);
    return 1;
}

int32_t TPrintingTechnique::PredictSpectrumOn(const double *values, const double *background, double *out, int32_t n)
{
    Predict(values, background, out, n);
    return 1;
}

int32_t TPrintingTechnique::SetPaper(const double *spectrum)
{
    // Changes just the spectrum Predict() starts from. The ratios stay relative to the paper they
    // were built with, so tints shift in proportion to the new paper, while an opaque full tone
    // keeps its own spectrum. Null leaves the paper as it is.
    if (spectrum)
        std::copy(spectrum, spectrum + kSamples, paper_);
    return 1;
}
