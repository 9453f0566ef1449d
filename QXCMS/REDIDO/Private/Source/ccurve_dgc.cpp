// Dot-gain compensation curve: measured values, parameters, evaluation and the two file forms.
#include "ccurve_dgc.h"

#include "ccurve_dgcv0.h"
#include "ccurve_lib.h"
#include "ccurve_messages.h"
#include "ccurve_resource.h"
#include "ccurve_vocab.h"
#include "ccurve_xml.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <strings.h>

// The nodes are released with std::free, so the list must have been allocated with malloc or a
// relative of it, one block per node. A null list is accepted and does nothing.
void CCurve_FreeSegmentList(CCurve_TSegment *list)
{
    while (list) {
        // The link is read before the node is freed, because reading it afterwards would touch
        // released memory.
        CCurve_TSegment *next = list->next;
        std::free(list);
        list = next;
    }
}

namespace CCurve {

namespace {

// Two percentages that differ by less than this count as the same value when pairs are inserted,
// deleted or sorted.
constexpr double kMatch = Vocab::kCompensationMatch;
// Larger counts than this cannot come from a real curve file.
constexpr int32_t kMaxEntries = 1 << 20;

// Clamps a percentage to 0..100. The first test is written as a negation so that a NaN, for which
// v >= 0.0 is false, also becomes 0; infinity becomes 100.
double Limit100(double v)
{
    if (!(v >= 0.0))
        return 0.0;
    return v > 100.0 ? 100.0 : v;
}

// Uses the stream's default six significant digits, so 12.3456789 gives "12.3457". That is enough
// for message text but would lose precision in stored data.
std::string Num(double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

std::string Quoted(const std::string &s) { return "\"" + s + "\""; }

// The file of a reference name: the name followed by ".dgc"; a name that already carries the
// extension of a curve file (as callers and older files give it) names its file as it is.
std::string ReferenceFile(const std::string &name)
{
    // The comparison ignores case and needs at least one character before the extension: "paper"
    // becomes "paper.dgc", "paper.DGC" stays as it is, and "paper.txt" becomes "paper.txt.dgc".
    auto endsWith = [&](const char *ext) {
        const size_t n = std::strlen(ext);
        return name.size() > n && strcasecmp(name.c_str() + name.size() - n, ext) == 0;
    };
    return endsWith(".dgc") || endsWith(".dgcx") ? name : name + ".dgc";
}

// Strict UTF-8 to UTF-16; false for malformed text (overlong forms, surrogates, > U+10FFFF).
bool Utf8ToUtf16(const char *text, std::u16string *out)
{
    out->clear();
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    while (*p) {
        // The lead byte gives the number of continuation bytes, its own payload bits and the
        // smallest code point that needs this length. For C3 A9 the payload is 3 and the
        // continuation adds 0x29, so the result is (3 << 6) | 0x29 = 0xE9.
        uint32_t c = *p++;
        int extra = 0;
        uint32_t min = 0;
        if (c < 0x80) {
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, c &= 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, c &= 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, c &= 0x07, min = 0x10000;
        } else {
            return false;
        }
        for (int k = 0; k < extra; ++k) {
            // The terminating zero is not a continuation byte, so a sequence cut off at the end of
            // the string fails here and the loop does not read past the terminator.
            if ((*p & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (*p++ & 0x3F);
        }
        // The minimum rejects overlong forms: C0 80 decodes to 0, which is below the 0x80 required
        // of a two-byte sequence.
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        // Code points above the 16-bit range become a surrogate pair. For U+1F600 the remainder is
        // 0xF600, which gives 0xD83D and 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out->push_back(static_cast<char16_t>(c));
        }
    }
    return true;
}

// The counterpart of Utf8ToUtf16. An unpaired surrogate makes it return false, and the output then
// holds the text converted up to that point.
bool Utf16ToUtf8(const std::u16string &in, std::string *out)
{
    out->clear();
    for (size_t i = 0; i < in.size(); ++i) {
        uint32_t c = in[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= in.size() || in[i + 1] < 0xDC00 || in[i + 1] > 0xDFFF)
                return false;
            // The increment inside the expression consumes the low surrogate as well, so the loop
            // continues after the pair. The bounds test above must come first.
            c = 0x10000 + ((c - 0xD800) << 10) + (in[++i] - 0xDC00);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        if (c < 0x80) {
            out->push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (c >> 6)));
            out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out->push_back(static_cast<char>(0xE0 | (c >> 12)));
            out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xF0 | (c >> 18)));
            out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return true;
}

// Big-endian fields of the binary form.
int32_t GetI32(const unsigned char *p)
{
    // The bytes are widened to unsigned before shifting, because shifting a set top bit of a
    // signed int would be a problem; the sign appears in the final cast.
    return static_cast<int32_t>((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]);
}
// Assembles the bits most significant byte first and copies them into the double with memcpy,
// which avoids both alignment and aliasing trouble.
double GetF64(const unsigned char *p)
{
    uint64_t u = 0;
    for (int k = 0; k < 8; ++k)
        u = (u << 8) | p[k];
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}
// Overwrites four bytes that already exist; the string must reach at least to at + 4. WriteBinary
// uses it to fill in block offsets once they are known.
void PutI32(std::string &s, size_t at, int32_t v)
{
    const auto u = static_cast<uint32_t>(v);
    for (int k = 0; k < 4; ++k)
        s[at + k] = static_cast<char>(u >> (24 - 8 * k));
}
void AppendI32(std::string &s, int32_t v)
{
    s.append(4, '\0');
    PutI32(s, s.size() - 4, v);
}
void AppendF64(std::string &s, double d)
{
    uint64_t u;
    std::memcpy(&u, &d, 8);
    for (int k = 0; k < 8; ++k)
        s.push_back(static_cast<char>(u >> (56 - 8 * k)));
}
int32_t Scaled(double v, double factor)
{
    double x = std::trunc(v * factor);
    // The product may land just short of a whole number: a value read from a file (I / factor)
    // must be written as the I it was read from, else every save moves it one unit to zero.
    if (std::isfinite(x) && factor != 0) {
        if (v > 0 && (x + 1) / factor <= v)
            x += 1;
        else if (v < 0 && (x - 1) / factor >= v)
            x -= 1;
    }
    // Casting a NaN or an out-of-range double to int32_t is undefined, so such values are stored
    // as 0. The negated test catches the NaN too.
    if (!(x > -2147483648.0 && x < 2147483647.0))
        return 0;
    return static_cast<int32_t>(x);
}
// Packs a percentage into one byte in steps of a half, rounding down: 50.3 gives 100. The clamp
// keeps the result within 0..200, so it fits.
unsigned char HalfPercentByte(double v)
{
    const double x = std::trunc(Limit100(v) * 2.0);
    return static_cast<unsigned char>(x);
}

// The binary form starts with these four bytes. The constructor uses them to recognise the format
// and WriteBinary puts them at offset 0.
constexpr unsigned char kMagic[4] = {0xCC, 0xCF, 0xCB, 0xC0};
// Size of the fixed leading part of the binary form. ReadBinary refuses anything shorter, and
// WriteBinary appends the variable blocks from this offset on.
constexpr size_t kFirstBlock = 652;

} // namespace

// Starts without adding any measured pairs, unlike the constructors that take arrays. The status
// is set after the first computation, so a new curve reports success whatever Rebuild left there.
DGC_TDGC::DGC_TDGC(CCurve_TLib *lib) : lib_(lib)
{
    Rebuild();
    status = 0;
}

// The end points 0/0 and 100/100 go in before the caller's values; if the caller supplies them
// too, InsertPair recognises them as duplicates. With asDensity, only the outputs are converted,
// since the inputs are taken as percentages.
DGC_TDGC::DGC_TDGC(const double *inputs, const double *outputs, int32_t n, bool asDensity, CCurve_TLib *lib) : lib_(lib)
{
    InsertPair(0, 0, false);
    InsertPair(100, 100, false);
    status = AddMeasuredValues(n, inputs, outputs, asDensity) == 0 ? 0 : -1;
    modified = 1;
}

DGC_TDGC::DGC_TDGC(const double *inputs, const double *outputs, int32_t n, bool asDensity, double min, double max,
                   int32_t keep0, double zeroRange, int32_t keep100, CCurve_TLib *lib)
    : lib_(lib)
{
    InsertPair(0, 0, false);
    InsertPair(100, 100, false);
    status = 0;
    // Checked before anything is read from the arrays. On failure the object exists with only the
    // two end points and status -1, and no curve has been computed.
    if (n < 0 || n > kMaxEntries || (n > 0 && (!inputs || !outputs)) || !std::isfinite(min) || !std::isfinite(max) ||
        !std::isfinite(zeroRange)) {
        status = -1;
        return;
    }
    // The pairs go in first and the curve is computed once with the limits: computing it
    // after every pair as well would cost a fit per pair and end in the same curve.
    for (int32_t i = 0; i < n; ++i) {
        if (InsertPair(inputs[i], outputs[i], asDensity) < 0) {
            status = -1;
            return;
        }
    }
    min_ = min;
    max_ = max;
    keep0_ = keep0;
    zeroRange_ = zeroRange;
    keep100_ = keep100;
    compTableSize_ = 256;
    modified = 1;
    status = Recalculate() < 0 ? -1 : 0;
}

// Covers the numbers that come straight from a file. Segments are not tested here because both
// readers already discard a segment list that holds a number that is not finite.
bool DGC_TDGC::NumbersAreFinite() const
{
    for (const Pair &p : pairs_) {
        if (!std::isfinite(p.nominal) || !std::isfinite(p.measured))
            return false;
    }
    for (double v : fixedTable_) {
        if (!std::isfinite(v))
            return false;
    }
    for (double v : {min_, max_, zeroRange_, maxDensity_, smoothing_, leftDerivative_, leftBumpRange_}) {
        if (!std::isfinite(v))
            return false;
    }
    return true;
}

// Chooses the reader from the first four bytes. A constructor cannot return an error, so the
// outcome is left in status, and a negative one is also passed to the library object if there is
// one. After reading, the numbers are checked and a missing curve is computed.
DGC_TDGC::DGC_TDGC(const char *bytes, size_t length, CCurve_TLib *lib) : lib_(lib)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes);
    if (p && length >= 4 && std::memcmp(p, kMagic, 4) == 0) {
        fileKind_ = kBinaryForm;
        ReadBinary(p, length);
    } else if (p && length >= 4 && std::memcmp(p, "<?xm", 4) == 0) {
        fileKind_ = kXmlForm;
        ReadXml(bytes, length);
    } else if (p && length >= 4 && std::memcmp(p, "\0\0\0\0", 4) == 0) {
        // A record of the old editor: read as such and converted to this form, as the
        // resource loader does when it meets one.
        ReportMessage(3, 0, "DGC file written by older editor than Tonewright 1.0 editor");
        ReportMessage(3, 0, "Upgrading to TonewrightPro 2.1 DGC file format (version 0.3)...");
        const DGC_TDGCV0 old(bytes, length, lib_);
        fileKind_ = kBinaryForm;
        UpgradeFrom(old);
        // UpgradeFrom reports a failed old record as a plain -1; the record's own code is put back
        // here because it says more.
        if (old.status < 0)
            status = old.status;
        if (lib_ && status < 0)
            lib_->SetLastError(status);
        return;
    } else {
        ReportMessage(0, 2, "Unknown DGC file format");
        status = kUnknownFormat;
        return;
    }
    // A number that is not finite (nan, inf, or beyond the range of a float in a .dgcx
    // attribute) would make every value of the curve undefined: such a file is refused.
    if ((status >= 0 || status == kMinorNewer || status == kRefMissing) && !NumbersAreFinite()) {
        ReportMessage(0, 2, "The DGC file holds a number that is not finite");
        status = kUnknownFormat;
    }
    // Curves that carry no usable segments are computed from their measured values.
    if (status >= 0 || status == kMinorNewer || status == kRefMissing) {
        if (segments_.empty()) {
            // A warning such as kMinorNewer or kRefMissing must survive the computation, so the
            // status is saved and restored around Rebuild.
            const int32_t keep = status;
            Rebuild();
            status = keep;
        }
    }
    if (lib_ && status < 0)
        lib_->SetLastError(status);
}

// Converts an already parsed old record. The result is marked as binary form, version 0.2, and a
// failed conversion shows in status.
DGC_TDGC::DGC_TDGC(const DGC_TDGCV0 &old, CCurve_TLib *lib) : lib_(lib), fileKind_(kBinaryForm), major_(0), minor_(2)
{
    UpgradeFrom(old);
}

void DGC_TDGC::UpgradeFrom(const DGC_TDGCV0 &old)
{
    // An old record that failed to parse contributes nothing; the new curve keeps its defaults and
    // only gets the error status.
    if (old.status < 0) {
        status = -1;
        return;
    }
    ReportMessage(3, 0, "Upgrading to Tonewright V2 DGC file format...");
    // The old record holds percentages in half-percent units, so a stored 180 becomes 90. The same
    // factor is applied below to the table and the measured pairs.
    min_ = Limit100(old.Minimum() * 0.5);
    max_ = Limit100(old.Maximum() * 0.5);
    zeroRange_ = Limit100(old.ZeroRange() * 0.5);
    // The flags are 1 here but 64 or 32 when they come from the setters or a file. Code using them
    // must therefore test for nonzero and not compare with a bit value.
    keep0_ = old.Keep0() ? 1 : 0;
    keep100_ = old.Keep100() ? 1 : 0;
    status = 0;
    modified = 1;
    // The reference first: without it the upgrade stops, taking no table and no values.
    if (old.UsesReference() && !old.ReferenceName().empty()) {
        referenceName_ = old.ReferenceName();
        // On failure LoadReference has already put kRefMissing into status, so the return leaves
        // that code in place.
        if (LoadReference(nullptr) != 0)
            return;
    }
    // The stored 201 points are the compensation table until the curve is computed again.
    compTableSize_ = 201;
    compTable_.assign(old.Curve(), old.Curve() + 201);
    for (double &v : compTable_)
        v *= 0.5;
    for (const auto &p : old.MeasuredPairs())
        InsertPair(p.first * 0.5, p.second * 0.5, false);
    // Whatever loading the reference computed predates the measured values: the curve is
    // computed again on first use.
    segments_.clear();
    dotGainSegments_.clear();
    dotGainTable_.clear();
    dotGainFit_.reset();
    status = 0;
    modified = 1;
}

// Copies the parameters and the measured data, and gives the copy its own reference resource
// instead of sharing the pointer. Computed tables are left out. A new member that belongs to the
// curve's stored state has to be added to this list by hand.
DGC_TDGC::DGC_TDGC(const DGC_TDGC &o)
    : TCurve(o), lib_(o.lib_), fileKind_(o.fileKind_), major_(o.major_), minor_(o.minor_), pairs_(o.pairs_),
      segments_(o.segments_), fixedTable_(o.fixedTable_), annotation_(o.annotation_), opaque_(o.opaque_),
      referenceName_(o.referenceName_), referenceFlag_(o.referenceFlag_), smoothing_(o.smoothing_),
      maxDensity_(o.maxDensity_), min_(o.min_), max_(o.max_), zeroRange_(o.zeroRange_), keep0_(o.keep0_),
      keep100_(o.keep100_), optimize_(o.optimize_), bumpLeft_(o.bumpLeft_), leftType_(o.leftType_),
      rightType_(o.rightType_), leftDerivative_(o.leftDerivative_), leftBumpRange_(o.leftBumpRange_),
      measuredValsRange_(o.measuredValsRange_), compensationValsRange_(o.compensationValsRange_)
{
    // The table size goes with the copy, not the table: the copy computes its own.
    compTableSize_ = o.compTableSize_;
    // A copy is a curve of its own that has never been saved.
    modified = 1;
    std::memcpy(bump_, o.bump_, sizeof bump_);
    std::memcpy(guiFlags_, o.guiFlags_, sizeof guiFlags_);
    if (o.referenceRes_) {
        // reference_ must point into the resource owned by this copy. Taking the pointer from the
        // other object would leave it dangling once that object is destroyed.
        referenceRes_ = new (std::nothrow) CCurve_TResource(*o.referenceRes_);
        if (referenceRes_ && referenceRes_->GetCurve() && referenceRes_->GetCurve()->GetKind() == kKindDGC) {
            reference_ = static_cast<DGC_TDGC *>(referenceRes_->GetCurve());
        } else {
            // A copied resource without a dot-gain curve is useless as a reference, so it is
            // deleted and the copy is marked as failed. Deleting null is harmless if the
            // allocation itself failed.
            delete referenceRes_;
            referenceRes_ = nullptr;
            status = -1;
        }
    }
}

// Returns 0 when the name was copied, otherwise the buffer size needed including the terminating
// zero: "abc" asks for 4. An empty name needs 1 byte. Callers can pass null first to learn the
// size.
int32_t DGC_TDGC::GetReferenceName(char *buffer, int32_t size) const
{
    if (referenceName_.empty()) {
        if (size <= 0 || !buffer)
            return 1;
        buffer[0] = '\0';
        return 0;
    }
    const auto need = static_cast<int32_t>(referenceName_.size()) + 1;
    if (!buffer || size < need)
        return need;
    std::memcpy(buffer, referenceName_.c_str(), referenceName_.size() + 1);
    return 0;
}

// The resource is owned by this object; DropReference releases it together with the curve pointer
// into it.
DGC_TDGC::~DGC_TDGC() { DropReference(); }

const char *DGC_TDGC::GetExtension()
{
    // Any kind but the XML and the text form is the binary form, as Serialize writes it.
    switch (fileKind_) {
    case kXmlForm:
        return ".dgcx";
    case kTextForm:
        return "txt";
    default:
        return ".dgc";
    }
}

void DGC_TDGC::ListFiles(std::vector<std::string> &files)
{
    if (referenceName_.empty())
        return;
    // A loaded reference lists its own file and the files it names in turn.
    if (referenceRes_) {
        referenceRes_->ListFiles(files);
        return;
    }
    // An unloaded reference can still be listed by its name, for example as "refdgc/paper.dgc".
    // The search keeps an entry from being added twice when several curves share a reference.
    const std::string entry = "refdgc/" + ReferenceFile(referenceName_);
    if (std::find(files.begin(), files.end(), entry) == files.end())
        files.push_back(entry);
}

// The curve computation, evaluation and tables live in ccurve_dgc_calc.cpp.

// ---- parameters ----------------------------------------------------------------------

int32_t DGC_TDGC::Changed(int32_t rc, const char *what, const std::string &value)
{
    modified = 1;
    if (Rebuild() < 0 || rc < 0) {
        ReportMessage(0, 2, std::string("Unable to update the dgc curve after setting ") + what + value);
        return -1;
    }
    return 0;
}

int32_t DGC_TDGC::SetSmoothing(double v)
{
    smoothing_ = v;
    return Changed(0, "the smoothing value to: ", Num(v));
}
int32_t DGC_TDGC::SetMaxDensity(double v)
{
    maxDensity_ = v;
    return Changed(0, "the max density value to: ", Num(v));
}
// The value is clamped for storage, but the failure message shows the number as the caller gave
// it.
int32_t DGC_TDGC::SetMinValue(double v)
{
    min_ = Limit100(v);
    return Changed(0, "min value to: ", Num(v));
}
int32_t DGC_TDGC::SetMaxValue(double v)
{
    max_ = Limit100(v);
    return Changed(0, "max value to: ", Num(v));
}
int32_t DGC_TDGC::SetZeroRange(double v)
{
    zeroRange_ = Limit100(v);
    return Changed(0, "the keep0 range value to: ", Num(v));
}
// Any nonzero argument is stored as 64, the bit 0x40 that ApplyFlagBytes also yields when it reads
// the flag from a file.
int32_t DGC_TDGC::SetKeep0(int32_t on)
{
    keep0_ = on ? 64 : 0;
    return Changed(0, "keep0 value to: ", std::to_string(on));
}
// Stored as 32, matching bit 0x20 of the flag byte in the same way.
int32_t DGC_TDGC::SetKeep100(int32_t on)
{
    keep100_ = on ? 32 : 0;
    return Changed(0, "the keep100 value to: ", std::to_string(on));
}
int32_t DGC_TDGC::SetOptimize(int32_t v)
{
    optimize_ = v;
    return Changed(0, "optimisation to: ", std::to_string(v));
}
int32_t DGC_TDGC::SetBumpLeft(int32_t v)
{
    bumpLeft_ = v;
    return Changed(0, "bumpleft to: ", std::to_string(v));
}
int32_t DGC_TDGC::SetLeftDerivative(double v)
{
    leftDerivative_ = Limit100(v);
    return Changed(0, "the left derivative value to: ", Num(v));
}
int32_t DGC_TDGC::SetLeftBumpRange(double v)
{
    leftBumpRange_ = Limit100(v);
    return Changed(0, "left bump range to: ", Num(v));
}
// The measurement type is only recorded for saving, so the curve is not computed again. FlagByte
// distinguishes 2 from everything else.
int32_t DGC_TDGC::SetLeftMeasurementType(int32_t v)
{
    leftType_ = v;
    modified = 1;
    return 0;
}
int32_t DGC_TDGC::SetRightMeasurementType(int32_t v)
{
    rightType_ = v;
    modified = 1;
    return 0;
}
void DGC_TDGC::GetBumpParams(double out[6]) const { std::memcpy(out, bump_, sizeof bump_); }

// ---- measured values -----------------------------------------------------------------

double DGC_TDGC::DensityToTone(double density) const
{
    const double full = 1.0 - std::pow(10.0, -maxDensity_);
    // A maximum density of 0 makes the denominator 0, so the tone is defined as 0 instead of
    // dividing.
    if (full == 0.0)
        return 0.0;
    return std::fabs((1.0 - std::pow(10.0, -density)) / full) * 100.0;
}

// Inverse of DensityToTone: with a maximum density of 2, a tone of 100 leaves 0.01 inside the
// logarithm and returns 2.
double DGC_TDGC::ToneToDensity(double tone) const
{
    const double inner = 1.0 - (1.0 - std::pow(10.0, -maxDensity_)) * tone / 100.0;
    // The logarithm needs a positive argument. Rounding at very high maximum densities, or a tone
    // beyond full, can bring it to zero or below; the maximum density is returned then, and for a
    // NaN as well.
    if (!(inner > 0.0))
        return maxDensity_;
    return std::fabs(std::log10(inner));
}

// Keeps pairs_ ordered by nominal value and, for equal nominals, by measured value. Returns the
// index of the pair, or of an existing pair that matches within kMatch, or -1 for a number that is
// not finite or a full list. It does not compute the curve, so callers can insert many pairs and
// call Rebuild once.
int32_t DGC_TDGC::InsertPair(double nominal, double measured, bool density)
{
    // The conversion uses maxDensity_ as it is now; only the resulting tone is kept, so changing
    // the maximum density later does not reinterpret stored pairs.
    if (density)
        measured = DensityToTone(measured);
    // Must precede Limit100, which would turn a NaN into 0 and an infinity into 100 and so hide
    // the bad input.
    if (!std::isfinite(nominal) || !std::isfinite(measured))
        return -1;
    nominal = Limit100(nominal);
    measured = Limit100(measured);
    size_t i = 0;
    for (; i < pairs_.size(); ++i) {
        const Pair &p = pairs_[i];
        // Duplicates are looked for before the position is decided. With 0/0 and 100/100 stored,
        // 50/62 passes the first pair, stops at the second and is inserted at index 1; inserting
        // it again returns 1 without growing the list.
        if (std::fabs(p.nominal - nominal) < kMatch && std::fabs(p.measured - measured) < kMatch)
            return static_cast<int32_t>(i);
        if (p.nominal > nominal + kMatch)
            break;
        if (std::fabs(p.nominal - nominal) < kMatch && p.measured > measured)
            break;
    }
    if (pairs_.size() >= static_cast<size_t>(kMaxEntries))
        return -1;
    pairs_.insert(pairs_.begin() + static_cast<std::ptrdiff_t>(i), Pair{nominal, measured});
    return static_cast<int32_t>(i);
}

int32_t DGC_TDGC::AddMeasuredValue(double nominal, double measured, bool density)
{
    const size_t before = pairs_.size();
    const int32_t index = InsertPair(nominal, measured, density);
    // InsertPair returns a valid index for a duplicate too, so the size comparison is what tells
    // whether anything was added. An unchanged list needs neither a new computation nor the
    // modified mark.
    if (index < 0 || pairs_.size() == before)
        return index;
    modified = 1;
    return Rebuild() < 0 ? -1 : index;
}

// Inserts the pairs one by one and computes the curve once at the end. The loop stops at the first
// pair that is refused; the pairs before it stay in the curve, and the call returns -1.
int32_t DGC_TDGC::AddMeasuredValues(int32_t n, const double *nominal, const double *measured, bool density)
{
    if (n < 0 || (n > 0 && (!nominal || !measured)))
        return -1;
    int32_t rc = 0;
    for (int32_t i = 0; i < n && rc == 0; ++i)
        rc = InsertPair(nominal[i], measured[i], density) < 0 ? -1 : 0;
    modified = 1;
    if (Rebuild() < 0)
        return -1;
    return rc;
}

namespace {

std::string IndexMessage(const char *what, int32_t index, int32_t count)
{
    return std::string("Could not ") + what + " the " + std::to_string(index) + "th measured value, there are only " +
           std::to_string(count) + "measured values";
}

} // namespace

// The arguments go through the same conversion and clamping as in InsertPair, so a pair added as
// 105 and stored as 100 can be deleted by passing 105 again. Returns -1 when no pair matches.
int32_t DGC_TDGC::DeleteMeasuredPair(double nominal, double measured, bool density)
{
    if (density)
        measured = DensityToTone(measured);
    nominal = Limit100(nominal);
    measured = Limit100(measured);
    for (size_t i = 0; i < pairs_.size(); ++i) {
        if (std::fabs(pairs_[i].nominal - nominal) < kMatch && std::fabs(pairs_[i].measured - measured) < kMatch)
            return DeleteMeasuredValueAt(static_cast<int32_t>(i));
    }
    return -1;
}

int32_t DGC_TDGC::DeleteMeasuredValueAt(int32_t index)
{
    if (index < 0 || index >= MeasuredCount()) {
        ReportMessage(0, 2, IndexMessage("delete", index, MeasuredCount()));
        return -1;
    }
    // Later pairs move down by one, so indices the caller obtained earlier are no longer valid.
    pairs_.erase(pairs_.begin() + index);
    modified = 1;
    return Rebuild() < 0 ? -1 : 0;
}

// Works as a deletion followed by an insertion, so the new pair goes to its sorted place and the
// returned index can differ from the old one. The curve is computed for each of the two steps.
int32_t DGC_TDGC::ChangeMeasuredValue(double oldNominal, double oldMeasured, double newNominal, double newMeasured,
                                      bool density)
{
    if (DeleteMeasuredPair(oldNominal, oldMeasured, density) < 0)
        return -1;
    return AddMeasuredValue(newNominal, newMeasured, density);
}

int32_t DGC_TDGC::ChangeMeasuredValueAt(int32_t which, int32_t index, double value, bool density)
{
    if (index < 0 || index >= MeasuredCount()) {
        ReportMessage(0, 2, IndexMessage("change", index, MeasuredCount()));
        return -1;
    }
    // A copy is needed because the deletion below removes the element from the vector. A nonzero
    // which selects the measured value, zero the nominal one.
    Pair p = pairs_[static_cast<size_t>(index)];
    if (which)
        p.measured = density ? DensityToTone(value) : value;
    else
        p.nominal = value;
    if (DeleteMeasuredValueAt(index) < 0) {
        std::fputs("DeleteMeasuredValue failed\n", stdout);
        return -1;
    }
    // The measured value is already a tone here, so density is passed as false to avoid a second
    // conversion. The index returned is the new position: with nominals 0, 40, 60, 100, changing
    // index 1 to 70 returns 2.
    const int32_t added = AddMeasuredValue(p.nominal, p.measured, false);
    if (added < 0) {
        std::fputs("AddMeasuredValue failed\n", stdout);
        return -1;
    }
    return added;
}

// Exchanging the two axes can break the ordering by nominal value that InsertPair relies on, so
// the list is sorted again before the curve is computed.
int32_t DGC_TDGC::SwapMeasuredValues()
{
    for (Pair &p : pairs_)
        std::swap(p.nominal, p.measured);
    std::stable_sort(pairs_.begin(), pairs_.end(), [](const Pair &a, const Pair &b) {
        if (std::fabs(a.nominal - b.nominal) >= kMatch)
            return a.nominal < b.nominal;
        return a.measured < b.measured;
    });
    modified = 1;
    if (Rebuild() < 0) {
        ReportMessage(0, 2, "Unable to update the dgc curve after swapping measured values.");
        return -1;
    }
    return 0;
}

// A nonzero which selects the measured value. The density option applies to that value alone; a
// nominal value is returned as a percentage either way.
int32_t DGC_TDGC::GetMeasuredValue(double *out, int32_t which, int32_t index, bool density) const
{
    if (!out || index < 0 || index >= MeasuredCount()) {
        ReportMessage(0, 2, IndexMessage("retrieve", index, MeasuredCount()));
        return -1;
    }
    const Pair &p = pairs_[static_cast<size_t>(index)];
    *out = which ? (density ? ToneToDensity(p.measured) : p.measured) : p.nominal;
    return 0;
}

// Both arrays must have room for MeasuredCount() entries, as no size is passed. Null pointers are
// accepted only when there are no pairs.
int32_t DGC_TDGC::GetMeasuredValues(double *nominal, double *measured, bool density) const
{
    if (!pairs_.empty() && (!nominal || !measured))
        return -1;
    for (size_t i = 0; i < pairs_.size(); ++i) {
        nominal[i] = pairs_[i].nominal;
        measured[i] = density ? ToneToDensity(pairs_[i].measured) : pairs_[i].measured;
    }
    return 0;
}

// ---- reference, table, annotation ----------------------------------------------------

void DGC_TDGC::DropReference()
{
    delete referenceRes_;
    referenceRes_ = nullptr;
    reference_ = nullptr;
}

// Loads the curve named by referenceName_, replacing any loaded one. The owner, if given, is used
// in place of lib_ for this call. On failure the status becomes kRefMissing, and that is also the
// return value.
int32_t DGC_TDGC::LoadReference(CCurve_TLib *owner)
{
    DropReference();
    CCurve_TLib *lib = owner ? owner : lib_;
    // A reference loads its own reference in turn. The names on the way are kept, so that a
    // chain that comes back to a curve it is loading, or runs too deep, stops there.
    thread_local std::vector<std::string> loading;
    constexpr size_t kMaxReferenceDepth = 8;
    // If A refers to B and B refers to A, opening A pushes B, B pushes A, and that A asks for B
    // again, which is found in the list. The list is thread_local, so loads on different threads
    // do not take each other for cycles.
    const bool cycle = std::find(loading.begin(), loading.end(), referenceName_) != loading.end();
    if (cycle || loading.size() >= kMaxReferenceDepth) {
        ReportMessage(0, 2,
                      "The reference with name " + Quoted(referenceName_) +
                          (cycle ? " refers back to itself" : " is referenced too deeply"));
    } else if (lib) {
        // The name stays on the list exactly while the resource constructor runs, because nested
        // references are loaded inside that constructor.
        loading.push_back(referenceName_);
        const std::string file = ReferenceFile(referenceName_);
        auto *res = new (std::nothrow) CCurve_TResource(lib, file.c_str(), static_cast<int32_t>(kKindReference));
        loading.pop_back();
        // Only a reference read without any error is used; an old-format curve is upgraded.
        if (res && res->Status() == 0 && res->GetCurve() && res->Upgrade() == 0 && res->GetCurve() &&
            res->GetCurve()->GetKind() == kKindDGC) {
            referenceRes_ = res;
            reference_ = static_cast<DGC_TDGC *>(res->GetCurve());
        } else {
            delete res;
        }
    }
    // Also reached without any library object, since a reference cannot be opened then.
    if (!referenceRes_) {
        ReportMessage(0, 2, "The reference with name " + Quoted(referenceName_) + " could not be loaded");
        status = kRefMissing;
        if (lib)
            lib->SetLastError(kRefMissing);
        return kRefMissing;
    }
    return 0;
}

// With use set, switches to the named reference; otherwise removes the current one. Asking for the
// name already in use returns 0 at once, without loading or computing. A null or empty name is
// refused before anything changes.
int32_t DGC_TDGC::SetReference(int32_t use, const char *name, CCurve_TLib *owner)
{
    if (use) {
        if (!referenceName_.empty() && name && referenceName_ == name)
            return 0;
        if (!name || !*name)
            return -1;
        modified = 1;
        DropReference();
        referenceName_ = name;
        if (LoadReference(owner) != 0) {
            // The name must not stay behind without its curve: FlagByte and both writers treat a
            // nonempty name as a reference in use.
            referenceName_.clear();
            return kRefMissing;
        }
    } else {
        DropReference();
        referenceName_.clear();
    }
    modified = 1;
    if (Rebuild() < 0) {
        ReportMessage(0, 2,
                      use ? "Unable to update the dgc curve after setting the reference to: " + std::string(name)
                          : std::string("Unable to update the dgc curve after setting off the use of the reference"));
        return -1;
    }
    return 0;
}

// Stores an external table that the writers save in place of the derived one. It needs at least
// two entries, which is also the size the writers test for. The fitted curve does not depend on it
// here, so Rebuild is not called.
int32_t DGC_TDGC::SetCompensationTable(int32_t n, const double *values)
{
    if (n < 2 || n > kMaxEntries || !values)
        return -1;
    try {
        fixedTable_.assign(values, values + n);
    } catch (const std::bad_alloc &) {
        ReportMessage(0, 2, "Memory allocation failed");
        return -1;
    }
    modified = 1;
    return 0;
}

// A null pointer counts as empty text and clears the annotation. The conversion goes to a local
// string first, so malformed input leaves the existing annotation unchanged.
int32_t DGC_TDGC::SetAnnotation(const char *utf8)
{
    std::u16string wide;
    if (!Utf8ToUtf16(utf8 ? utf8 : "", &wide)) {
        ReportMessage(0, 2, "Could not set the annotation text: not UTF8 encoded");
        return -1;
    }
    annotation_ = wide;
    modified = 1;
    return 0;
}

int32_t DGC_TDGC::GetAnnotation(std::string *utf8) const
{
    if (!Utf16ToUtf8(annotation_, utf8)) {
        ReportMessage(0, 2, "Could not retrieve the annotation text: conversion from Unicode failed");
        return -1;
    }
    return 0;
}

// Returns 0 on success and 1 when there is no usable buffer; any other value is a buffer size to
// try again with. The buffer is made an empty string first, so it is terminated on the failure
// path too.
int32_t DGC_TDGC::GetAnnotation(char *buffer, int32_t size) const
{
    if (!buffer || size <= 0)
        return 1;
    buffer[0] = '\0';
    if (annotation_.empty())
        return 0;
    std::string text;
    if (!Utf16ToUtf8(annotation_, &text) || text.size() + 1 > static_cast<size_t>(size)) {
        ReportMessage(0, 2, "Could not retrieve the annotation text: conversion from Unicode failed");
        // An upper estimate, not the exact length: eight bytes for each UTF-16 unit plus the
        // terminator, so ten units ask for 81. It is computed in 64 bits and capped to fit the
        // return type.
        const int64_t need = static_cast<int64_t>(annotation_.size()) * 2 * 4 + 1;
        return static_cast<int32_t>(std::min<int64_t>(need, INT32_MAX));
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

// ---- ASCII ---------------------------------------------------------------------------

// WriteAscii lives with the text import (ccurve_dgc_text.cpp).

// ---- file forms ----------------------------------------------------------------------

uint8_t DGC_TDGC::FlagByte() const
{
    uint8_t f = 0;
    if (!referenceName_.empty())
        f |= 0x80;
    if (keep0_)
        f |= 0x40;
    if (keep100_)
        f |= 0x20;
    f |= leftType_ == 2 ? 0x10 : 0x08;
    f |= rightType_ == 2 ? 0x04 : 0x02;
    return f;
}

// Optimisation goes into the high half of the byte and the left bump into the low half, so both
// set to 1 give 0x11.
uint8_t DGC_TDGC::OptimisedByte() const
{
    return static_cast<uint8_t>(((optimize_ & 0xFF) * 16 + (bumpLeft_ & 0xFF)) & 0xFF);
}

// Inverse of FlagByte and OptimisedByte: 0xCC gives left type (0xCC >> 3) & 3 = 1 and right type
// (0xCC >> 1) & 3 = 2. The reference bit 0x80 is left to the readers, which need the name as well.
void DGC_TDGC::ApplyFlagBytes(uint8_t flags, uint8_t optimised)
{
    keep0_ = (flags & 0x40) ? 64 : 0;
    keep100_ = (flags & 0x20) ? 32 : 0;
    leftType_ = (flags >> 3) & 3;
    rightType_ = (flags >> 1) & 3;
    optimize_ = (optimised >> 4) != 0 ? 1 : 0;
    bumpLeft_ = (optimised & 0x0F) >= 1 ? 1 : 0;
}

// Reads the directory at fixed offsets, then the blocks it points to. Offsets and counts come from
// the file, so each is checked against the length before it is used. On failure the status is set
// and false is returned, with the members read so far already changed.
bool DGC_TDGC::ReadBinary(const unsigned char *p, size_t n)
{
    auto fail = [&](int32_t code, const std::string &message) {
        if (!message.empty())
            ReportMessage(0, 2, message);
        status = code;
        return false;
    };
    // After this test the version byte and the directory fields can be read without further length
    // checks, since they lie inside the first block.
    if (n < kFirstBlock)
        return fail(kUnknownFormat, "The DGC file is truncated");
    // Major version in the high four bits, minor in the low four: 0x03 means version 0.3.
    major_ = p[511] >> 4;
    minor_ = p[511] & 0x0F;
    if (major_ > 0)
        return fail(kVersionTooNew, "Version of the DGC file (version " + std::to_string(major_) + "." +
                                        std::to_string(minor_) +
                                        ") is higher than the version this software can handle (version 0.3).");
    if (minor_ == 1) {
        ReportMessage(3, 0, "DGC file written by Tonewright 1.0 editor (version 0.1)");
        ReportMessage(3, 0, "Upgrading to TonewrightPro 2.0 DGC file format (version 0.2)...");
    }
    // A newer minor version is only a warning. It is held aside and becomes the status at the end,
    // so reading goes on normally.
    int32_t warn = 0;
    if (minor_ > 3) {
        ReportMessage(3, 0,
                      "Minor version of the DGC file (version 0." + std::to_string(minor_) +
                          ") is higher than the current version of the software (version 0.3).");
        ReportMessage(3, 0, "This higher version is compatible and should give correct output.");
        warn = kMinorNewer;
    }
    // Every block must lie inside the file.
    auto block = [&](size_t dirOffset, size_t countOffset, size_t unit, size_t *start, size_t *count) {
        const int32_t off = GetI32(p + dirOffset);
        const int32_t cnt = GetI32(p + countOffset);
        if (off < 0 || cnt < 0 || static_cast<size_t>(off) > n)
            return false;
        // The count is compared with the remaining bytes divided by the unit, because multiplying
        // a large count by the unit could overflow. A unit of 0 skips this test.
        if (unit && static_cast<size_t>(cnt) > (n - static_cast<size_t>(off)) / unit)
            return false;
        *start = static_cast<size_t>(off);
        *count = static_cast<size_t>(cnt);
        return true;
    };
    const char *bad = "The DGC file is damaged: a block lies outside the file";
    size_t at = 0, count = 0;
    if (!block(512, 516, 8, &at, &count))
        return fail(kUnknownFormat, bad);
    measuredValsRange_ = GetI32(p + 520);
    compensationValsRange_ = GetI32(p + 532);
    // The table's entries are not read (the table is computed when needed), only its size; a
    // size no table can have keeps the default.
    if (const int32_t size = GetI32(p + 528); size >= 2 && size <= kMaxImportedPairs * 1024)
        compTableSize_ = size;
    // Both ranges become divisors below, so zero has to be refused first.
    if (measuredValsRange_ <= 0 || compensationValsRange_ <= 0)
        return fail(kUnknownFormat, "The DGC file is damaged: a value range is not positive");
    pairs_.clear();
    // The range is the integer that stands for 100 percent. With a range of 10000 the scale is
    // 100, and a stored 5025 is read as 50.25.
    const double mscale = measuredValsRange_ / 100.0;
    for (size_t i = 0; i < count; ++i)
        pairs_.push_back({GetI32(p + at + 8 * i) / mscale, GetI32(p + at + 8 * i + 4) / mscale});
    // Segments: 40 bytes each but the last, which has no end value.
    const int32_t soff = GetI32(p + 536), scount = GetI32(p + 540);
    segments_.clear();
    // Because the last segment lacks its end value, three segments take 3 * 40 - 8 = 112 bytes.
    // The product is formed in 64 bits so that a large count cannot wrap.
    if (scount < 0 || soff < 0 || static_cast<size_t>(soff) > n ||
        (scount > 0 && 40 * static_cast<uint64_t>(scount) - 8 > n - static_cast<size_t>(soff)))
        return fail(kUnknownFormat, bad);
    double xb = 0.0;
    bool segmentsOk = true;
    for (int32_t i = 0; i < scount; ++i) {
        const unsigned char *s = p + soff + 40 * static_cast<size_t>(i);
        Segment seg{
            xb, i + 1 < scount ? GetF64(s + 32) : 100.0, GetF64(s), GetF64(s + 8), GetF64(s + 16), GetF64(s + 24)};
        // A NaN or an infinity in one coefficient carries into the sum, so one test covers all
        // four.
        if (!(seg.xe > seg.xb) || !std::isfinite(seg.a + seg.b + seg.c + seg.d))
            segmentsOk = false;
        segments_.push_back(seg);
        xb = seg.xe;
    }
    // One bad segment discards the whole list, since the segments must join without gaps from 0 to
    // 100. The constructor computes a curve when the list is empty.
    if (!segmentsOk)
        segments_.clear();
    if (!block(544, 548, 1, &at, &count))
        return fail(kUnknownFormat, bad);
    // Kept byte for byte without being interpreted, so that WriteBinary can put it back.
    opaque_.assign(reinterpret_cast<const char *>(p + at), count);
    if (!block(552, 556, 1, &at, &count))
        return fail(kUnknownFormat, bad);
    annotation_.clear();
    // The text is stored as big-endian UTF-16 and the count is in bytes; an odd last byte is
    // ignored.
    for (size_t i = 0; i + 1 < count; i += 2)
        annotation_.push_back(static_cast<char16_t>((p[at + i] << 8) | p[at + i + 1]));
    size_t refAt = 0, refLength = 0;
    if (!block(560, 564, 1, &refAt, &refLength))
        return fail(kUnknownFormat, bad);
    // The parameter block has no count of its own, so the offset field is passed twice and unit 0
    // turns the count test off. Its 28 fixed bytes are checked separately.
    if (!block(568, 568, 0, &at, &count) || at > n || n - at < 28)
        return fail(kUnknownFormat, bad);
    const unsigned char *par = p + at;
    const double cscale = compensationValsRange_ / 100.0;
    min_ = GetI32(par) / cscale;
    max_ = GetI32(par + 4) / cscale;
    zeroRange_ = GetI32(par + 8) / cscale;
    maxDensity_ = GetI32(par + 12) / cscale;
    // Smoothing is a fraction of the whole range, not a percentage: with a range of 10000, a
    // stored 5000 means 0.5.
    smoothing_ = GetI32(par + 16) / static_cast<double>(compensationValsRange_);
    std::memcpy(guiFlags_, par + 20, 8);
    ApplyFlagBytes(par[20], par[21]);
    // The two extra doubles follow the 28 fixed bytes, hence 28 + 16 = 44. WriteBinary appends
    // them under the same condition, and the two must stay in step.
    if (optimize_ && bumpLeft_) {
        if (n - at < 44)
            return fail(kUnknownFormat, bad);
        leftDerivative_ = GetF64(par + 28);
        leftBumpRange_ = GetF64(par + 36);
    }
    // The status is set before the reference is loaded because LoadReference replaces it with
    // kRefMissing on failure. By then all other data has been read, so the constructor can still
    // use the curve.
    status = warn;
    if ((par[20] & 0x80) && refLength > 0) {
        referenceName_.assign(reinterpret_cast<const char *>(p + refAt), refLength);
        if (LoadReference(nullptr) != 0)
            return false;
        status = warn;
    }
    return true;
}

// Builds the file in a string: first the fixed part, then the blocks, each with its offset entered
// in the directory just before it is appended. The result is a malloc buffer that the caller must
// release; the return value is its length, or 0 when memory runs out.
int32_t DGC_TDGC::WriteBinary(char **buffer)
{
    *buffer = nullptr;
    if (!optimize_) {
        minor_ = 2;
    } else if (minor_ == 2) {
        ReportMessage(3, 0, "DGC file was originally written by TonewrightPro 2.0 editor (version 0.2)");
        ReportMessage(3, 0, "Special TonewrightPro 2.1 features were used in the UI.");
        ReportMessage(3, 0, "Upgrading to TonewrightPro 2.1 DGC file format (version 0.2)...");
        minor_ = 3;
    }
    major_ = 0;
    if (measuredValsRange_ <= 0)
        measuredValsRange_ = 10000;
    if (compensationValsRange_ <= 0)
        compensationValsRange_ = 10000;
    std::string s(kFirstBlock, '\0');
    std::memcpy(&s[0], kMagic, 4);
    // A preview of the compensation at half-percent steps: 201 bytes from offset 4 to 204, with
    // the last step at 100.
    for (int i = 0; i <= 200; ++i)
        s[4 + i] = static_cast<char>(HalfPercentByte(Compensation(i * 0.5)));
    std::memset(&s[205], 1, 51);
    // The fixed part has room for 100 pairs at two bytes each, offsets 260 to 459. Further pairs
    // are left out here, but the measured block below holds all of them.
    const size_t shown = std::min<size_t>(pairs_.size(), 100);
    const auto twice = static_cast<uint32_t>(2 * shown);
    // This count is written low byte first, unlike the directory fields, and it counts single
    // values, so three pairs give 6.
    for (int k = 0; k < 4; ++k)
        s[256 + k] = static_cast<char>(twice >> (8 * k));
    for (size_t i = 0; i < shown; ++i) {
        s[260 + 2 * i] = static_cast<char>(HalfPercentByte(pairs_[i].nominal));
        s[261 + 2 * i] = static_cast<char>(HalfPercentByte(pairs_[i].measured));
    }
    s[460] = static_cast<char>(HalfPercentByte(min_));
    s[461] = static_cast<char>(HalfPercentByte(max_));
    s[462] = referenceName_.empty() ? 0 : 1;
    s[463] = keep0_ ? 1 : 0;
    s[464] = keep100_ ? 1 : 0;
    s[465] = static_cast<char>(HalfPercentByte(zeroRange_));
    // At most 21 bytes fit between offset 490 and the version byte at 511. A longer name is cut
    // here, while the block entered at offset 560 carries it in full.
    std::memcpy(&s[490], referenceName_.data(), std::min<size_t>(referenceName_.size(), 21));
    s[511] = static_cast<char>((major_ << 4) | minor_);

    const double mscale = measuredValsRange_ / 100.0, cscale = compensationValsRange_ / 100.0;
    PutI32(s, 512, static_cast<int32_t>(kFirstBlock));
    PutI32(s, 516, MeasuredCount());
    PutI32(s, 520, measuredValsRange_);
    for (const Pair &p : pairs_) {
        AppendI32(s, Scaled(p.nominal, mscale));
        AppendI32(s, Scaled(p.measured, mscale));
    }
    // The table block holds the external table, else the derived table at the curve's own size.
    const size_t tableSize =
        fixedTable_.size() >= 2 ? fixedTable_.size() : static_cast<size_t>(std::max<int32_t>(compTableSize_, 2));
    PutI32(s, 524, static_cast<int32_t>(s.size()));
    PutI32(s, 528, static_cast<int32_t>(tableSize));
    PutI32(s, 532, compensationValsRange_);
    // The entries are spread evenly so that the first is at 0 and the last at 100. A size of at
    // least 2 keeps the divisor from being zero.
    for (size_t i = 0; i < tableSize; ++i) {
        const double v = fixedTable_.size() >= 2 ? fixedTable_[i] : Compensation(100.0 * i / (tableSize - 1));
        AppendI32(s, Scaled(v, cscale));
    }
    PutI32(s, 536, static_cast<int32_t>(s.size()));
    PutI32(s, 540, static_cast<int32_t>(segments_.size()));
    for (size_t i = 0; i < segments_.size(); ++i) {
        AppendF64(s, segments_[i].a);
        AppendF64(s, segments_[i].b);
        AppendF64(s, segments_[i].c);
        AppendF64(s, segments_[i].d);
        // The last segment ends at 100 by definition, so its end value is omitted; ReadBinary
        // expects the block to be 8 bytes shorter for it.
        if (i + 1 < segments_.size())
            AppendF64(s, segments_[i].xe);
    }
    PutI32(s, 544, static_cast<int32_t>(s.size()));
    PutI32(s, 548, static_cast<int32_t>(opaque_.size()));
    s += opaque_;
    PutI32(s, 552, static_cast<int32_t>(s.size()));
    // The length is given in bytes, two for each UTF-16 unit.
    PutI32(s, 556, static_cast<int32_t>(2 * annotation_.size()));
    for (char16_t c : annotation_) {
        s.push_back(static_cast<char>(c >> 8));
        s.push_back(static_cast<char>(c & 0xFF));
    }
    PutI32(s, 560, static_cast<int32_t>(s.size()));
    PutI32(s, 564, static_cast<int32_t>(referenceName_.size()));
    s += referenceName_;
    const size_t par = s.size();
    PutI32(s, 568, static_cast<int32_t>(par));
    // Points just behind the 28 fixed parameter bytes, where the two optional doubles go if they
    // are written.
    PutI32(s, 572, static_cast<int32_t>(par + 28));
    s.append(28, '\0');
    PutI32(s, par, Scaled(min_, cscale));
    PutI32(s, par + 4, Scaled(max_, cscale));
    PutI32(s, par + 8, Scaled(zeroRange_, cscale));
    PutI32(s, par + 12, Scaled(maxDensity_, cscale));
    // Scaled by the full range and not by a hundredth of it, matching the division in ReadBinary.
    PutI32(s, par + 16, Scaled(smoothing_, compensationValsRange_));
    s[par + 20] = static_cast<char>(FlagByte());
    s[par + 21] = static_cast<char>(OptimisedByte());
    if (optimize_ && bumpLeft_) {
        AppendF64(s, leftDerivative_);
        AppendF64(s, leftBumpRange_);
    }
    *buffer = static_cast<char *>(std::malloc(s.size()));
    if (!*buffer) {
        status = -1;
        return 0;
    }
    std::memcpy(*buffer, s.data(), s.size());
    return static_cast<int32_t>(s.size());
}

// Fills the same members as ReadBinary from the XML elements. Apart from the missing root cases,
// absent sections are skipped, and their parameters keep the values they had. The reference is
// loaded last, so a failure there leaves the rest of the curve readable.
bool DGC_TDGC::ReadXml(const char *bytes, size_t n)
{
    major_ = 1;
    minor_ = 0;
    XmlDocument xml = ParseCurveXml(bytes, n, true);
    if (!xml.document || !xml.document->getDocumentElement()) {
        ReportMessage(0, 2,
                      xml.firstError.empty() ? std::string("Unknown error while parsing XML file")
                                             : "Error while parsing XML file: " + xml.firstError);
        status = kXmlRefused;
        return false;
    }
    DOMElement *root = xml.document->getDocumentElement();
    DOMElement *dgcx = FindFirstElement(root, "dgcx");
    if (!dgcx) {
        status = kXmlRefused;
        return false;
    }
    if (GetAttributeFloat(dgcx, Vocab::kVersion) > 1.0) {
        ReportMessage(0, 2,
                      "Version of the DGC file (version " + GetAttributeText(dgcx, Vocab::kVersion) +
                          ") is higher than the version this software can handle (version 1.0).");
        status = kVersionTooNew;
        return false;
    }
    pairs_.clear();
    if (DOMElement *m = FindFirstElement(dgcx, "MeasuredVals")) {
        measuredValsRange_ = static_cast<int32_t>(GetAttributeFloat(m, "range"));
        for (DOMElement *v = m->getFirstElementChild(); v; v = v->getNextElementSibling())
            pairs_.push_back({GetAttributeFloat(v, "x"), GetAttributeFloat(v, "y")});
    }
    int32_t externalFlag = 0;
    if (DOMElement *par = FindFirstElement(dgcx, "Parameters")) {
        min_ = GetAttributeFloat(par, "min");
        max_ = GetAttributeFloat(par, "max");
        zeroRange_ = GetAttributeFloat(par, "zeroRange");
        maxDensity_ = GetAttributeFloat(par, "maxDensity");
        smoothing_ = GetAttributeFloat(par, "smoothingFactor");
        // The fields start at zero because sscanf stops at the first one it cannot read and leaves
        // the remaining ones untouched. "204,17" therefore gives 0xCC and 0x11 followed by six
        // zeros.
        unsigned g[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        std::sscanf(GetAttributeText(par, "GUIFlags").c_str(), "%u,%u,%u,%u,%u,%u,%u,%u", &g[0], &g[1], &g[2], &g[3],
                    &g[4], &g[5], &g[6], &g[7]);
        for (int k = 0; k < 8; ++k)
            guiFlags_[k] = static_cast<uint8_t>(g[k] & 0xFF);
        ApplyFlagBytes(guiFlags_[0], guiFlags_[1]);
        if (bumpLeft_) {
            leftDerivative_ = GetAttributeFloat(par, "leftDerivative");
            leftBumpRange_ = GetAttributeFloat(par, "leftBumpRange");
        }
        const std::string flag = GetAttributeText(par, "compensationValsFlag");
        externalFlag = flag == "externalData" ? 1 : (flag == "needsRecalculation" ? 2 : 0);
        referenceName_.clear();
        const std::string ref = GetAttributeText(par, "referenceDGC");
        // The name counts only together with the reference bit, as in the binary form.
        if ((guiFlags_[0] & 0x80) && !ref.empty())
            referenceName_ = ref;
    }
    fixedTable_.clear();
    if (DOMElement *c = FindFirstElement(dgcx, "CompensationVals")) {
        compensationValsRange_ = static_cast<int32_t>(GetAttributeFloat(c, "range"));
        // Only an external table is taken over. A derived one can be computed again, so its
        // entries are not read. The x attributes are ignored: the position in the list is what
        // counts.
        if (externalFlag == 1) {
            for (DOMElement *v = c->getFirstElementChild(); v; v = v->getNextElementSibling())
                fixedTable_.push_back(GetAttributeFloat(v, "y"));
            if (fixedTable_.size() < 2)
                fixedTable_.clear();
        }
    }
    // The stored cubics, each starting where the one before ends (0 for the first), the last
    // ending at 100. Segments that do not rise from start to end or hold a number that is not
    // finite are not used: the constructor then computes the curve from the measured values.
    segments_.clear();
    if (DOMElement *poly = FindFirstElement(dgcx, "Polynoms")) {
        double xb = 0.0;
        bool usable = true;
        for (DOMElement *e = poly->getFirstElementChild(); e; e = e->getNextElementSibling()) {
            // The last segment carries no xe attribute, so it must be recognised before its end is
            // read; 100 is used for it.
            const bool last = e->getNextElementSibling() == nullptr;
            Segment seg{xb,
                        last ? 100.0 : GetAttributeFloat(e, "xe"),
                        GetAttributeFloat(e, "a"),
                        GetAttributeFloat(e, "b"),
                        GetAttributeFloat(e, "c"),
                        GetAttributeFloat(e, "d")};
            if (!(seg.xe > seg.xb) || !std::isfinite(seg.a + seg.b + seg.c + seg.d))
                usable = false;
            segments_.push_back(seg);
            xb = seg.xe;
        }
        if (!usable)
            segments_.clear();
    }
    annotation_.clear();
    // Searched from the root and not from dgcx, because WriteXml places the annotation in the
    // administration element next to dgcx.
    if (DOMElement *a = FindFirstElement(root, Vocab::kAnnotation)) {
        const XMLCh *text = a->getTextContent();
        if (text)
            annotation_.assign(reinterpret_cast<const char16_t *>(text));
    }
    status = 0;
    if (!referenceName_.empty() && LoadReference(nullptr) != 0)
        return false;
    return true;
}

// Builds a DOM tree, turns it into text and returns that text with the declaration and DTD in
// front. The length is returned, -1 when the document cannot be built or serialised, or 0 when the
// final buffer cannot be allocated.
int32_t DGC_TDGC::WriteXml(char **buffer)
{
    *buffer = nullptr;
    DOMDocument *doc = CreateCurveDocument("dgcx_xml");
    if (!doc)
        return -1;
    std::string text;
    std::string error;
    bool ok = false;
    try {
        DOMElement *root = doc->getDocumentElement();
        auto add = [&](DOMElement *parent, const char *name) {
            // Element names are converted through a buffer of 64 characters, so names passed to
            // this helper must fit in it. The document owns the new element; callers only use the
            // pointer while the document exists.
            XMLCh wide[64];
            ToWideText(wide, name, 64);
            DOMElement *e = doc->createElement(wide);
            parent->appendChild(e);
            return e;
        };
        DOMElement *admin = add(root, Vocab::kAdministration);
        DOMElement *ann = add(admin, Vocab::kAnnotation);
        ann->setTextContent(reinterpret_cast<const XMLCh *>(annotation_.c_str()));
        DOMElement *dgcx = add(root, "dgcx");
        SetAttributeText(dgcx, Vocab::kVersion, "1");
        DOMElement *comp = add(dgcx, "CompensationVals");
        SetAttributeNumber(comp, "range", compensationValsRange_ > 0 ? compensationValsRange_ : 10000);
        const bool external = fixedTable_.size() >= 2;
        const size_t entries = external ? fixedTable_.size() : 255;
        // The derived table is written at 255 entries, which becomes the curve's table size.
        if (!external && compTableSize_ != 255) {
            // The cached table has the old number of entries, so it is dropped along with the size
            // change.
            compTableSize_ = 255;
            compTable_.clear();
        }
        for (size_t i = 0; i < entries; ++i) {
            DOMElement *v = add(comp, "value");
            SetAttributeNumber(v, "x", static_cast<double>(i));
            SetAttributeNumber(v, "y", external ? fixedTable_[i] : Compensation(100.0 * i / (entries - 1)));
        }
        DOMElement *meas = add(dgcx, "MeasuredVals");
        SetAttributeNumber(meas, "range", measuredValsRange_ > 0 ? measuredValsRange_ : 10000);
        for (const Pair &p : pairs_) {
            DOMElement *v = add(meas, "value");
            SetAttributeNumber(v, "x", p.nominal);
            SetAttributeNumber(v, "y", p.measured);
        }
        DOMElement *poly = add(dgcx, "Polynoms");
        for (size_t i = 0; i < segments_.size(); ++i) {
            DOMElement *s = add(poly, "segment");
            SetAttributeNumber(s, "a", segments_[i].a);
            SetAttributeNumber(s, "b", segments_[i].b);
            SetAttributeNumber(s, "c", segments_[i].c);
            SetAttributeNumber(s, "d", segments_[i].d);
            // The end of the last segment is implied as 100 and omitted, which is what ReadXml
            // expects.
            if (i + 1 < segments_.size())
                SetAttributeNumber(s, "xe", segments_[i].xe);
        }
        DOMElement *par = add(dgcx, "Parameters");
        SetAttributeText(par, Vocab::kKeep0, keep0_ ? Vocab::kTrue : Vocab::kFalse);
        SetAttributeText(par, Vocab::kKeep100, keep100_ ? Vocab::kTrue : Vocab::kFalse);
        SetAttributeText(par, "compensationValsFlag", external ? "externalData" : "derivedFormBezier");
        SetAttributeNumber(par, "min", min_);
        SetAttributeNumber(par, "max", max_);
        SetAttributeNumber(par, "zeroRange", zeroRange_);
        SetAttributeText(par, "isReferenceUsed", referenceName_.empty() ? Vocab::kFalse : Vocab::kTrue);
        if (!referenceName_.empty())
            SetAttributeText(par, "referenceDGC", referenceName_.c_str());
        // The first two values are built from the current settings, since the setters do not
        // update guiFlags_. The other six are passed through as they were read.
        std::string flags = std::to_string(FlagByte()) + "," + std::to_string(OptimisedByte());
        for (int k = 2; k < 8; ++k)
            flags += "," + std::to_string(guiFlags_[k]);
        SetAttributeText(par, "GUIFlags", flags.c_str());
        SetAttributeNumber(par, "maxDensity", maxDensity_);
        SetAttributeNumber(par, "smoothingFactor", smoothing_);
        SetAttributeText(par, "isOptimized", optimize_ ? Vocab::kTrue : Vocab::kFalse);
        // Depends on the left bump alone, while the binary form also requires optimisation.
        // ReadXml tests the same single condition.
        if (bumpLeft_) {
            SetAttributeNumber(par, "leftDerivative", leftDerivative_);
            SetAttributeNumber(par, "leftBumpRange", leftBumpRange_);
        }
        ok = SerializeElement(root, &text, &error);
    } catch (...) {
        ok = false;
    }
    // Reached on success and after an exception alike, so the document is released in both cases.
    // The text is already in a string of its own by then.
    doc->release();
    if (!ok) {
        ReportMessage(0, 2,
                      error.empty() ? std::string("Unknown error while streaming XML DGC strategy to file")
                                    : "Error while streaming XML DGC to file: " + error);
        return -1;
    }
    const std::string out = std::string(Vocab::kXmlDeclaration) + Vocab::DgcxDtd() + text;
    *buffer = static_cast<char *>(std::malloc(out.size()));
    if (!*buffer) {
        status = -1;
        return 0;
    }
    std::memcpy(*buffer, out.data(), out.size());
    return static_cast<int32_t>(out.size());
}

// Writes the curve in the form it is marked with. In the binary and XML forms the buffer comes
// from malloc and has no terminating zero, so the caller must use the returned length and release
// the buffer with free.
int32_t DGC_TDGC::GetBytestream(char **buffer)
{
    if (fileKind_ == kXmlForm)
        return WriteXml(buffer);
    // The text form is the report with decimal commas.
    if (fileKind_ == kTextForm)
        return WriteAscii(buffer, ',');
    return WriteBinary(buffer);
}

} // namespace CCurve
