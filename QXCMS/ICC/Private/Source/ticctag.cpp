// ICC tag types of single values, curves, tables of names, data and text, and the transform
// types that the tag table derives from other tags.
#include "ticctag.h"

#include "icc_cursor.h"
#include "icc_limits.h"

#include "mat.h"
#include "ticcprof.h"

#include <reuse/reuse_error.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// These names go into the error messages in place of this file's name, one for each group of tag
// types, while the line numbers count lines here.
const char kXYZFile[] = "QXCMS/ICC/Private/Source/ticcxyztype";
const char kCurveFile[] = "QXCMS/ICC/Private/Source/ticccurvettype";
const char kClrtFile[] = "QXCMS/ICC/Private/Source/ticccoloranttabletype";
const char kDescFile[] = "QXCMS/ICC/Private/Source/ticctextdescrtype";
const char kMlucFile[] = "QXCMS/ICC/Private/Source/ticcmultilocalizedunicodetype";
const char kMatFile[] = "QXCMS/ICC/Private/Source/ticcqxmatrtype";
const char kNclFile[] = "QXCMS/ICC/Private/Source/ticcnamedcolor2type";

// Tag data begins with a four-letter type and four zero bytes. The type must point to at least
// four characters, since no terminator is looked for.
void put_sig_reserved(std::vector<uint8_t> &b, const char *type)
{
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), 4, 0);
}
void put32(std::vector<uint8_t> &b, uint32_t v)
{
    uint8_t t[4];
    icc_put32(t, v);
    b.insert(b.end(), t, t + 4);
}
void put16(std::vector<uint8_t> &b, uint16_t v)
{
    uint8_t t[2];
    icc_put16(t, v);
    b.insert(b.end(), t, t + 2);
}
void put_s15(std::vector<uint8_t> &b, double v)
{
    uint8_t t[4];
    icc_double_to_s15f16(v, t);
    b.insert(b.end(), t, t + 4);
}
// The comparison x > 0 is false for NaN, so NaN comes out as 0.
double clamp01(double x) { return x > 0 ? (x > 1 ? 1 : x) : 0; }
} // namespace

// Tag data is filled up to a multiple of four: 14 bytes get two zeros, 16 get none. The padding is
// not part of a tag's size_, so a gamma curve still counts 14.
void icc_write_padded(std::ostream &os, const uint8_t *bytes, size_t n)
{
    os.write(reinterpret_cast<const char *>(bytes), std::streamsize(n));
    static const char zeros[4] = {0, 0, 0, 0};
    if (n % 4)
        os.write(zeros, std::streamsize(4 - n % 4));
}

// These defaults serve tags that are not transforms. The two failure codes differ, -1 and 2, so a
// caller should test for a result other than 0.
int32_t TICCTag::Evaluate(const double *, double *, double *, int32_t) { return -1; }
int32_t TICCTag::EvaluateInverse(const double *, double *) { return 2; }
// A tag type that does not override this adds no bytes to the stream and still reports success.
void TICCTag::Write(std::ostream &, int32_t *status)
{
    if (status)
        *status = 0;
}
void TICCTag::PrintSignature(std::FILE *f) const
{
    // The signature is shown as a number and as its four letters, highest byte first: 64657363h
    // prints as "desc".
    std::fprintf(f, "\tsignature   : %xh = ", signature_);
    std::fprintf(f, "%c%c%c%c\n", char(signature_ >> 24), char(signature_ >> 16), char(signature_ >> 8),
                 char(signature_));
}
void TICCTag::Print(std::FILE *f) { PrintSignature(f); }

// ---- XYZ ------------------------------------------------------------------------------------

TICCXYZType::TICCXYZType(uint32_t sig, const uint8_t *data, uint32_t size, uint32_t stored) : TICCTag(sig, stored)
{
    // The size covers the 8-byte head and one XYZ value of 12 bytes. Further values are not kept,
    // so the tag is written back with 20 bytes however long it was.
    size_ = 20;
    IccCursor c(data, size, IccWhere{});
    const uint8_t *values = nullptr;
    if (!c.Skip(8) || !c.Bytes(12, values)) {
        status_ = ICC_BAD_VALUE;
        return;
    }
    if (size > 20)
        icc_errorf(kXYZFile, __LINE__, "%s",
                   "Not able to read in an multiple element XYZ type object, only first XYZ value will be read in.");
    for (int i = 0; i < 3; ++i)
        xyz_[i] = float(icc_s15f16_to_double(values + 4 * i));
}

TICCXYZType::TICCXYZType(uint32_t sig, double x, double y, double z, uint32_t stored) : TICCTag(sig, stored)
{
    size_ = 20;
    xyz_[0] = float(x);
    xyz_[1] = float(y);
    xyz_[2] = float(z);
}

// Takes the three numbers without a tag head and without a length, so the caller must have 12
// bytes at s.
TICCXYZType::TICCXYZType(uint32_t sig, const uint8_t *s, uint32_t stored) : TICCTag(sig, stored)
{
    size_ = 20;
    for (int i = 0; i < 3; ++i)
        xyz_[i] = float(icc_s15f16_to_double(s + 4 * i));
}

// The stored values may be on different scales, so the divisor is chosen by the largest of the
// three. For 96.42, 100, 82.49 the largest is above 2.5 and the result is 0.9642, 1, 0.8249.
// Values up to 1.5 pass unchanged. One divisor serves all three, which keeps their ratios.
int32_t TICCXYZType::GetXYZ(double *xyz) const
{
    if (status_ != 0)
        return 2;
    double v[3] = {xyz_[0], xyz_[1], xyz_[2]};
    const double mx = std::max({v[0], v[1], v[2]});
    double d = 1;
    if (mx > 150)
        d = 200;
    else if (mx > 2.5)
        d = 100;
    else if (mx > 1.5)
        d = 2;
    for (int i = 0; i < 3; ++i)
        xyz[i] = v[i] / d;
    return 0;
}

void TICCXYZType::Write(std::ostream &os, int32_t *status)
{
    std::vector<uint8_t> b;
    put_sig_reserved(b, "XYZ ");
    // The values go out as they were stored, not on the scale that GetXYZ answers.
    for (float v : xyz_)
        put_s15(b, v);
    icc_write_padded(os, b);
    if (status)
        *status = 0;
}

void TICCXYZType::Print(std::FILE *f)
{
    std::fprintf(f, "\tXYZType\n");
    PrintSignature(f);
    std::fprintf(f, "\tX = %f\n\tY = %f\n\tZ = %f\n\n", xyz_[0], xyz_[1], xyz_[2]);
}

// ---- curves ----------------------------------------------------------------------------------

int32_t TICCCurveType::Evaluate(const double *, double *, double *, int32_t) { return -1; }
int32_t TICCCurveType::EvaluateInverse(const double *, double *) { return 2; }

TICCSampledCurveType::TICCSampledCurveType(uint32_t sig, const uint8_t *data, uint32_t size, uint32_t stored)
    : TICCCurveType(sig, stored)
{
    IccCursor c(data, size, IccWhere{});
    const uint8_t *type = nullptr;
    if (!c.Bytes(4, type) || std::memcmp(type, "curv", 4) != 0 || !c.Skip(4) || !c.U32(n_)) {
        icc_errorf(kCurveFile, __LINE__, "%s", "data for the curve tag doesn't have the right signature");
        status_ = ICC_BAD_VALUE;
        return;
    }
    // The point count selects the kind of curve: none is the identity, one is a gamma exponent,
    // and two or more are a table. The later methods branch on n_ in the same way.
    if (n_ == 0) {
        size_ = 12;
        return;
    }
    if (n_ == 1) {
        const uint8_t *gamma = nullptr;
        if (!c.Bytes(2, gamma)) {
            status_ = ICC_BAD_VALUE;
            return;
        }
        // The gamma is a fixed-point number with 8 fraction bits: the bytes 02h 33h give 2 +
        // 51/256, about 2.199.
        gamma_ = icc_u8f8_to_double(gamma);
        size_ = 14;
        // The inverse divides by the gamma, so zero must not get through.
        if (!(gamma_ > 0.1 && gamma_ <= 10)) {
            icc_errorf(kCurveFile, __LINE__, "%s", "Gamma value out of range");
            status_ = ICC_BAD_VALUE;
        }
        return;
    }
    // The point count must fit the tag's data.
    if (n_ > c.Left() / 2) {
        status_ = ICC_BAD_VALUE;
        return;
    }
    // This cannot overflow, because the count was just found to fit the bytes present.
    size_ = 12 + 2 * n_;
    values_.resize(n_);
    uint16_t mx = 0;
    for (uint16_t &v : values_) {
        c.U16(v); // cannot fail: the points fit
        mx = std::max(mx, v);
    }
    // The scale is taken from the largest point: a table that stays below 8000h is read as a
    // 15-bit one. A maximum of 32767 then gives 1.0, while a maximum of 40000 is divided by 65535
    // and gives about 0.61.
    const double scale = mx >= 0x8000 ? 65535.0 : 32767.0;
    y_.resize(n_);
    for (uint32_t i = 0; i < n_; ++i)
        y_[i] = values_[i] / scale;
    // Only the two ends are compared, so the inverse relies on the points between them being
    // monotone. Equal ends count as rising.
    rising_ = y_.back() >= y_.front();
}

int32_t TICCSampledCurveType::Evaluate(const double *in, double *out, double *, int32_t)
{
    if (status_ != 0)
        return 2;
    const double x = in[0];
    if (n_ == 0) {
        // The identity does not clamp, so values outside 0 to 1 pass through.
        out[0] = x;
    } else if (n_ == 1) {
        // A negative base with a fractional exponent would give NaN, so input at or below zero
        // answers 0.
        out[0] = x <= 0 ? 0 : std::pow(x, gamma_);
    } else {
        // Piecewise linear through (i / (n - 1), y_i), extrapolating along the end segments.
        const double pos = x * double(n_ - 1);
        // With 5 points, x = 0.3 gives pos = 1.2, so segment 1 is used with t = 0.2. For x = 1 pos
        // is 4, yet the segment stays at 3 with t = 1, so that point i + 1 exists. The range is
        // tested before the conversion, because converting a double too large for a long is
        // undefined.
        long i = pos >= 0 ? (pos < double(n_ - 1) ? long(pos) : long(n_) - 2) : 0;
        i = std::clamp(i, 0L, long(n_) - 2);
        const double t = pos - double(i);
        out[0] = y_[size_t(i)] + (y_[size_t(i) + 1] - y_[size_t(i)]) * t;
    }
    return 0;
}

int32_t TICCSampledCurveType::EvaluateInverse(const double *in, double *out)
{
    if (status_ != 0)
        return 2;
    const double y = in[0];
    if (n_ == 0) {
        out[0] = y;
        return 0;
    }
    if (n_ == 1) {
        out[0] = y <= 0 ? 0 : std::pow(y, 1.0 / gamma_);
        return 0;
    }
    // Find the segment holding y on a monotone table (flat runs resolve to their first point).
    const size_t n = y_.size();
    // The comparison turns round for a falling table, so one search loop serves both directions.
    auto before = [&](double a, double b) { return rising_ ? a < b : a > b; };
    size_t i = 0;
    // The walk stops at the last segment at the latest, so y beyond the table is extrapolated
    // along an end segment. For the falling table 1, 0.6, 0 and y = 0.3 it stops at i = 1, and the
    // result is (1 + 0.3 / 0.6) / 2 = 0.75.
    while (i + 2 < n && !before(y, y_[i + 1]))
        ++i;
    // Skip a flat segment onto the next rising one.
    double y0 = y_[i], y1 = y_[i + 1];
    // Equal ends would make the interpolation divide by zero, so the start of the segment is
    // answered.
    if (y1 == y0) {
        out[0] = double(i) / double(n - 1);
        return 0;
    }
    out[0] = (double(i) + (y - y0) / (y1 - y0)) / double(n - 1);
    return 0;
}

// The points come from the stored 16-bit values and not from the scaled y_, so a table that was
// read goes back unchanged whichever scale was chosen for it.
void TICCSampledCurveType::Write(std::ostream &os, int32_t *status)
{
    std::vector<uint8_t> b;
    put_sig_reserved(b, "curv");
    put32(b, n_);
    if (n_ == 1) {
        uint8_t t[2];
        icc_double_to_u8f8(gamma_, t);
        b.insert(b.end(), t, t + 2);
    } else {
        for (uint16_t v : values_)
            put16(b, v);
    }
    icc_write_padded(os, b);
    if (status)
        *status = 0;
}

void TICCSampledCurveType::Print(std::FILE *f)
{
    std::fprintf(f, "\ticcsampledcurveType\n");
    PrintSignature(f);
    if (n_ == 0)
        std::fprintf(f, "\tlinear response\n");
    else if (n_ == 1)
        std::fprintf(f, "\tgamma curve\n\tgamma value: %f", gamma_);
    else {
        std::fprintf(f, "\t# curve points: %d\n", int(n_));
        // Both columns are percentages: point 128 of 257 prints 50, and a stored 65535 prints 100.
        for (uint32_t i = 0; i < n_; ++i)
            std::fprintf(f, "\t%d\t%f\t%f\n", int(i), double(i) / (n_ - 1) * 100, values_[i] / 655.35);
    }
    std::fprintf(f, "\n");
}

TICCParametricCurveType::TICCParametricCurveType(uint32_t sig, const uint8_t *data, uint32_t size, uint32_t stored)
    : TICCCurveType(sig, stored)
{
    IccCursor c(data, size, IccWhere{});
    const uint8_t *type = nullptr;
    if (!c.Bytes(4, type) || std::memcmp(type, "para", 4) != 0 || !c.Skip(4) || !c.U16(type_) || !c.Skip(2)) {
        icc_errorf(kCurveFile, __LINE__, "%s", "data for the curve tag doesn't have the right signature");
        status_ = ICC_BAD_VALUE;
        return;
    }
    // The number of parameters for each function type, in the order of the type codes 0 to 4. The
    // type must be checked before it is used as an index.
    static const int counts[5] = {1, 3, 4, 5, 7};
    if (type_ > 4) {
        icc_errorf(kCurveFile, __LINE__, "%s", "unrecongised parameteric curve function type");
        status_ = ICC_BAD_VALUE;
        return;
    }
    count_ = counts[type_];
    // Type 3 has five parameters, which makes 12 + 20 = 32 bytes.
    size_ = 12 + 4 * uint32_t(count_);
    const uint8_t *params = nullptr;
    if (!c.Bytes(4 * uint64_t(count_), params)) {
        status_ = ICC_BAD_VALUE;
        return;
    }
    for (int i = 0; i < count_; ++i)
        p_[i] = icc_s15f16_to_double(params + 4 * i);
}

double TICCParametricCurveType::Eval(double X) const
{
    X = clamp01(X);
    const double g = p_[0], a = p_[1], b = p_[2], c = p_[3], d = p_[4], e = p_[5], f = p_[6];
    // A base at or below zero gives 0, where pow could give NaN.
    auto pw = [](double base, double ex) { return base <= 0 ? 0.0 : std::pow(base, ex); };
    double y;
    switch (type_) {
    case 0:
        y = pw(X, g);
        break;
    case 1:
        // The test for a == 0 must come first, since the edge of the flat part is found by
        // dividing by a.
        y = (a == 0 || X < -b / a) ? 0 : pw(a * X + b, g);
        break;
    case 2:
        y = (a == 0 || X < -b / a) ? c : pw(a * X + b, g) + c;
        break;
    case 3:
        y = X < d ? c * X : pw(a * X + b, g);
        break;
    case 4:
        y = X < d ? c * X + f : pw(a * X + b, g) + e;
        break;
    default:
        y = X;
    }
    return clamp01(y);
}

double TICCParametricCurveType::EvalInverse(double Y) const
{
    Y = clamp01(Y);
    const double g = p_[0], a = p_[1], b = p_[2], c = p_[3], d = p_[4], e = p_[5], f = p_[6];
    auto root = [&](double v) { return v <= 0 ? 0.0 : std::pow(v, 1.0 / g); };
    double x;
    switch (type_) {
    case 0:
        x = root(Y);
        break;
    case 1:
        // Each X up to -b/a gives Y = 0, so there is no single inverse, and the edge is answered:
        // a = 1 and b = -0.1 give 0.1.
        x = a == 0 ? 0 : (Y == 0 ? -b / a : (root(Y) - b) / a);
        break;
    case 2:
        // Y below c has a root of 0 and so lands on the same edge as Y = c.
        x = a == 0 ? 0 : (Y == c ? -b / a : (root(Y - c) - b) / a);
        break;
    case 3: {
        // The straight piece is tried first, and its answer counts only if it lies below d. With
        // the sRGB values, Y = 0.00155 gives t = 0.02 and is taken, while Y = 0.214 gives t of
        // about 2.8, so the power piece is inverted and gives about 0.5.
        const double t = c != 0 ? Y / c : 0;
        x = t < d ? t : (a == 0 ? 0 : (root(Y) - b) / a);
        break;
    }
    case 4: {
        // As for type 3, with the offsets f and e taken off before each piece is inverted.
        const double t = c != 0 ? (Y - f) / c : 0;
        x = t < d ? t : (a == 0 ? 0 : (root(Y - e) - b) / a);
        break;
    }
    default:
        x = Y;
    }
    return clamp01(x);
}

int32_t TICCParametricCurveType::Evaluate(const double *in, double *out, double *, int32_t)
{
    out[0] = Eval(in[0]);
    return 0;
}

int32_t TICCParametricCurveType::EvaluateInverse(const double *in, double *out)
{
    out[0] = EvalInverse(in[0]);
    return 0;
}

void TICCParametricCurveType::Write(std::ostream &os, int32_t *status)
{
    std::vector<uint8_t> b;
    put_sig_reserved(b, "para");
    put16(b, type_);
    put16(b, 0);
    for (int i = 0; i < count_; ++i)
        put_s15(b, p_[i]);
    icc_write_padded(os, b);
    if (status)
        *status = 0;
}

void TICCParametricCurveType::Print(std::FILE *f)
{
    static const char *lines[5] = {"\tfunction type 0: Y = X^g\n",
                                   "\tfunction type 1: Y = (aX + b)^g (or 0 if (X < -b/a))\n",
                                   "\tfunction type 2: Y = (aX + b)^g + c (or c if (X < -b/a))\n",
                                   "\tfunction type 3: Y = (aX + b)^g (or cX if (X < d))\n",
                                   "\tfunction type 4: Y = (aX + b)^g + e (or cX + f if (X < d))\n"};
    std::fprintf(f, "\ticcparametriccurvetype\n");
    PrintSignature(f);
    // A tag refused for its type still holds that type code, so it must be kept from indexing the
    // table of texts.
    if (type_ > 4) {
        std::fprintf(f, "\tunrecognised function type\n\n");
        return;
    }
    std::fprintf(f, "%s", lines[type_]);
    // The letters follow the order in which the parameters are stored, so p_[0] is g and p_[1] is
    // a.
    static const char names[] = "gabcdef";
    for (int i = 0; i < count_; ++i)
        std::fprintf(f, "\t%c = %f\n", names[i], p_[i]);
    std::fprintf(f, "\n");
}

// The caller gets an object even for damaged data or an unknown signature and must look at its
// status. Null means that the allocation failed. The object comes from new and is handed to the
// caller.
TICCTag *ICCCurveFactory(uint32_t sig, const uint8_t *data, uint32_t size, uint32_t stored)
{
    if (data && size >= 4 && std::memcmp(data, "curv", 4) == 0)
        return new (std::nothrow) TICCSampledCurveType(sig, data, size, stored);
    if (data && size >= 4 && std::memcmp(data, "para", 4) == 0)
        return new (std::nothrow) TICCParametricCurveType(sig, data, size, stored);
    icc_errorf(kCurveFile, __LINE__, "%s", "unrecongised curve type signature");
    return new (std::nothrow) TICCCurveType(sig, stored, ICC_BAD_VALUE);
}

// Measures the curve at data without making an object. The answer leaves out the padding and
// agrees with the size_ of the curve types above. Zero means an unknown type or a curve that does
// not fit into avail.
uint32_t ICCCurveBlockSize(const uint8_t *data, uint32_t avail)
{
    if (!data || avail < 12)
        return 0;
    if (std::memcmp(data, "curv", 4) == 0) {
        const uint64_t n = icc_get32(data + 8);
        // A table of 256 points takes 524 bytes, a gamma 14. In 32 bits a count of 80000000h would
        // wrap to 12 and seem to fit, hence the 64-bit arithmetic.
        const uint64_t s = n == 1 ? 14 : 12 + 2 * n;
        return s <= avail ? uint32_t(s) : 0;
    }
    if (std::memcmp(data, "para", 4) == 0) {
        static const int counts[5] = {1, 3, 4, 5, 7};
        const uint16_t t = icc_get16(data + 8);
        if (t > 4)
            return 0;
        const uint32_t s = 12 + 4 * uint32_t(counts[t]);
        return s <= avail ? s : 0;
    }
    return 0;
}

// ---- colorant table, data, text -----------------------------------------------------------

TICCColorantTableType::TICCColorantTableType(uint32_t sig, const uint8_t *data, uint32_t size, uint32_t stored)
    : TICCTag(sig, stored)
{
    IccCursor c(data, size, IccWhere{});
    const uint8_t *type = nullptr;
    uint32_t count = 0;
    if (!c.Bytes(4, type) || std::memcmp(type, "clrt", 4) != 0 || !c.Skip(4) || !c.U32(count)) {
        icc_errorf(kClrtFile, __LINE__, "%s",
                   "TICCColorantTableType . The data of this tag doesn't match with the signature");
        status_ = ICC_BAD_VALUE;
        return;
    }
    bytes_.assign(data, data + size);
    // A record is a 32-byte name and three 16-bit values, 38 bytes. Dividing the bytes left avoids
    // a product that could overflow.
    if (count > c.Left() / 38) {
        status_ = ICC_BAD_VALUE;
        return;
    }
    size_ = 12 + 38 * count;
    // Cannot fail: the count fits the bytes present.
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        c.Text(32, name);
        names_.push_back(std::move(name));
        // The coordinates lie in one flat list, three for each name, so value k of colorant i is
        // at 3 * i + k, as Write expects.
        for (int k = 0; k < 3; ++k) {
            uint16_t v = 0;
            c.U16(v);
            pcs_.push_back(v / 65535.0);
        }
    }
}

void TICCColorantTableType::Write(std::ostream &os, int32_t *status)
{
    std::vector<uint8_t> b;
    put_sig_reserved(b, "clrt");
    put32(b, Count());
    for (uint32_t i = 0; i < Count(); ++i) {
        // The field is cleared first, so a short name is padded with zeros. A name of 32
        // characters fills it without a terminator.
        uint8_t name[32] = {};
        std::memcpy(name, names_[i].data(), std::min<size_t>(32, names_[i].size()));
        b.insert(b.end(), name, name + 32);
        for (int k = 0; k < 3; ++k)
            put16(b, uint16_t(std::clamp(pcs_[3 * i + size_t(k)] * 65535.0, 0.0, 65535.0)));
    }
    icc_write_padded(os, b);
    if (status)
        *status = 0;
}

TICCDataType::TICCDataType(uint32_t sig, const uint8_t *data, uint32_t size, uint32_t stored) : TICCTag(sig, stored)
{
    if (!data || size < 12) {
        status_ = ICC_BAD_VALUE;
        return;
    }
    // Bytes 8 to 11 hold the flag, and the contents start at 12. A value other than zero counts as
    // binary and is written back as 1.
    binary_ = icc_get32(data + 8) != 0;
    bytes_.assign(data + 12, data + size);
    size_ = size;
}

TICCDataType::TICCDataType(uint32_t sig, int32_t length, int32_t binary, const uint8_t *bytes, uint32_t stored)
    : TICCTag(sig, stored)
{
    // Null bytes are accepted for a length of 0, which makes an empty tag of 12 bytes.
    if (length < 0 || (length > 0 && !bytes)) {
        status_ = ICC_INVALID;
        return;
    }
    binary_ = binary != 0;
    if (length > 0)
        bytes_.assign(bytes, bytes + length);
    size_ = 12 + uint32_t(length);
}

int32_t TICCDataType::StartsWith(const char *text) const
{
    const size_t n = std::strlen(text);
    // The length is compared first, so memcmp does not read past the contents.
    return n <= bytes_.size() && std::memcmp(bytes_.data(), text, n) == 0 ? 1 : 0;
}

void TICCDataType::Write(std::ostream &os, int32_t *status)
{
    std::vector<uint8_t> b;
    put_sig_reserved(b, "data");
    put32(b, binary_ ? 1 : 0);
    b.insert(b.end(), bytes_.begin(), bytes_.end());
    icc_write_padded(os, b);
    if (status)
        *status = 0;
}

void TICCDataType::Print(std::FILE *f)
{
    std::fprintf(f, "\tDataType\n");
    PrintSignature(f);
    // The contents may hold zero bytes and need no terminator, so they are written by length and
    // not as a string.
    std::fwrite(bytes_.data(), 1, bytes_.size(), f);
    std::fprintf(f, "\n");
}

TICCTextType::TICCTextType(uint32_t sig, const uint8_t *data, uint32_t size, uint32_t stored) : TICCTag(sig, stored)
{
    if (!data || size < 8) {
        status_ = ICC_BAD_VALUE;
        return;
    }
    // The text starts after the 8-byte head. A tag of 12 bytes with four letters and no zero ends
    // with size_ 13, while one of 20 bytes with a short terminated text keeps 20.
    text_.assign(reinterpret_cast<const char *>(data + 8), size - 8);
    // The stored text ends at its terminator.
    text_.resize(strnlen(text_.c_str(), text_.size()));
    // A stored text without a terminator is written with one: the size counts it, so the
    // layout of the profile matches the bytes written.
    size_ = std::max<uint32_t>(size, uint32_t(8 + text_.size() + 1));
}

TICCTextType::TICCTextType(uint32_t sig, const char *text, uint32_t stored) : TICCTag(sig, stored)
{
    text_ = text ? text : "";
    size_ = uint32_t(8 + text_.size() + 1);
}

// Searching backwards from position 0 can match at the very start only, so the rest of the text is
// not scanned.
int32_t TICCTextType::StartsWith(const char *text) const { return text_.rfind(text, 0) == 0 ? 1 : 0; }

void TICCTextType::Write(std::ostream &os, int32_t *status)
{
    std::vector<uint8_t> b;
    put_sig_reserved(b, "text");
    b.insert(b.end(), text_.begin(), text_.end());
    b.push_back(0);
    // A text read with bytes after its terminator keeps its stored size.
    if (b.size() < size_)
        b.resize(size_, 0);
    icc_write_padded(os, b);
    if (status)
        *status = 0;
}

void TICCTextType::Print(std::FILE *f)
{
    std::fprintf(f, "\ttextType\n");
    PrintSignature(f);
    std::fprintf(f, "\tText: %s\n", text_.c_str());
}

TICCTextDescrType::TICCTextDescrType(uint32_t sig, const uint8_t *data, uint32_t size, uint32_t stored)
    : TICCTag(sig, stored)
{
    if (!data || size < 12) {
        status_ = ICC_BAD_VALUE;
        return;
    }
    const uint32_t count = icc_get32(data + 8);
    // The count includes the terminator, so it is at least 1. The subtraction cannot wrap, because
    // sizes below 12 were turned away above.
    if (count < 1 || count > icc_limits::kMaxDescriptionLength || count > size - 12) {
        icc_errorf(kDescFile, __LINE__, "%s", "string too long in descr type");
        status_ = ICC_BAD_VALUE;
        return;
    }
    ascii_.assign(reinterpret_cast<const char *>(data + 12), count);
    ascii_.resize(strnlen(ascii_.c_str(), ascii_.size()));
    size_t at = 12 + count;
    const uint64_t ascii_count = count;
    if (at + 8 <= size) {
        lang_ = icc_get32(data + at);
        const uint64_t ucount = icc_get32(data + at + 4);
        // The fixed parts take 90 bytes: 12 up to the text, 8 for language and Unicode count, 3
        // for script code and length, and 67 for the script text. A count of 5 without Unicode
        // thus needs exactly 95. The exact match also bounds the reads in this block, which are
        // not checked one by one.
        if (2 * ucount + ascii_count + 90 == size) {
            unicode_.assign(data + at + 8, data + at + 8 + 2 * ucount);
            at += 8 + 2 * ucount;
            script_code_ = icc_get16(data + at);
            // The script text has a fixed field of 67 bytes, so a larger stored length is cut.
            // Write relies on this when it copies script_ into a field of that size.
            const uint8_t sc = std::min<uint8_t>(data[at + 2], 67);
            script_.assign(data + at + 3, data + at + 3 + sc);
            size_ = uint32_t(90 + ascii_count + 2 * ucount);
            return;
        }
    }
    // If the lengths do not add up, just the ASCII text is kept, and the size is that of a tag
    // with empty Unicode and script parts, as Write will produce it.
    lang_ = 0;
    size_ = uint32_t(90 + ascii_count);
}

TICCTextDescrType::TICCTextDescrType(uint32_t sig, const char *text, uint32_t stored) : TICCTag(sig, stored)
{
    SetText(text);
}

// The Unicode and script versions are dropped, since they would no longer match the new text.
// "Gray" gives 90 + 4 + 1 = 95 bytes.
void TICCTextDescrType::SetText(const char *text)
{
    ascii_ = text ? text : "";
    lang_ = 0;
    unicode_.clear();
    script_code_ = 0;
    script_.clear();
    size_ = uint32_t(90 + ascii_.size() + 1);
}

void TICCTextDescrType::Write(std::ostream &os, int32_t *status)
{
    std::vector<uint8_t> b;
    put_sig_reserved(b, "desc");
    // The stored count keeps a text read from a file (terminator included).
    const uint32_t count = size_ - 90 - uint32_t(unicode_.size());
    // The count is worked back from size_, so size_ must follow each change of the text: 95
    // without Unicode gives 5.
    put32(b, count);
    std::vector<uint8_t> ascii(count, 0);
    // One byte fewer than the count is copied at most, which leaves a zero at the end.
    std::memcpy(ascii.data(), ascii_.data(), std::min<size_t>(ascii_.size(), count ? count - 1 : 0));
    b.insert(b.end(), ascii.begin(), ascii.end());
    put32(b, lang_);
    // The Unicode length is stored in 16-bit units, while unicode_ holds bytes.
    put32(b, uint32_t(unicode_.size() / 2));
    b.insert(b.end(), unicode_.begin(), unicode_.end());
    put16(b, script_code_);
    b.push_back(uint8_t(script_.size()));
    // The field has its full 67 bytes whatever the length of the script text, and size_ counts on
    // that.
    std::vector<uint8_t> mac(67, 0);
    std::copy(script_.begin(), script_.end(), mac.begin());
    b.insert(b.end(), mac.begin(), mac.end());
    icc_write_padded(os, b);
    if (status)
        *status = 0;
}

void TICCTextDescrType::Print(std::FILE *f)
{
    std::fprintf(f, "\ttextDescriptionType\n");
    PrintSignature(f);
    std::fprintf(f, "\tText: %s\n", ascii_.c_str());
}

MultiLocalizedUnicodeType::MultiLocalizedUnicodeType(uint32_t sig, const uint8_t *data, uint32_t size, uint32_t stored)
    : TICCTag(sig, stored)
{
    const IccCursor whole(data, size, IccWhere{});
    // c walks through the head, while whole stays at the start of the tag, because text offsets
    // are counted from there.
    IccCursor c = whole;
    const uint8_t *type = nullptr;
    uint32_t n = 0, rs = 0;
    if (!c.Bytes(4, type) || std::memcmp(type, "mluc", 4) != 0 || !c.Skip(4) || !c.U32(n) || !c.U32(rs)) {
        icc_errorf(kMlucFile, __LINE__, "%s",
                   "data for the multiLocalizedUnicodeType tag doesn't have the right signature");
        status_ = ICC_BAD_VALUE;
        return;
    }
    // Every record (rs bytes, of which the first 12 are read) is there before any is read.
    if (rs < 12 || n > c.Left() / rs) {
        // Testing for rs below 12 first also keeps a zero rs out of the division.
        status_ = ICC_BAD_VALUE;
        return;
    }
    for (uint64_t j = 0; j < n; ++j) {
        IccCursor r;
        // Records are rs bytes apart, which may be more than the 12 that are read: with rs = 16
        // record 2 starts at 48.
        whole.Frame(16 + j * rs, 12, r);
        uint16_t lang = 0, country = 0;
        uint32_t len = 0, off = 0;
        r.U16(lang);
        r.U16(country);
        r.U32(len);
        r.U32(off);
        IccCursor t;
        // A text may lie anywhere in the tag, and records may share one. A text outside the tag
        // fails the whole tag, though the records read so far stay in the list.
        if (!whole.Frame(off, len, t)) {
            status_ = ICC_BAD_VALUE;
            return;
        }
        Record rec{lang, country, {}};
        // Units are kept up to the end of the text, zeros included, so that the stored length
        // survives. RecordText is what stops at a zero.
        for (uint16_t unit = 0; t.U16(unit);)
            rec.text.push_back(char16_t(unit));
        records_.push_back(std::move(rec));
    }
    UpdateSize();
}

void MultiLocalizedUnicodeType::UpdateSize()
{
    // Each text is counted in full even if records shared one in the file, because Write puts out
    // one text per record. A single "Gray" with its zero takes 16 + 12 + 10 = 38 bytes.
    uint64_t s = 16 + 12 * records_.size();
    for (const auto &r : records_)
        s += 2 * r.text.size();
    size_ = uint32_t(s);
}

// Answers the first record, whatever its language. The pointer refers to utf8_, so the next call
// may make it invalid.
const void *MultiLocalizedUnicodeType::GetData()
{
    if (records_.empty())
        return nullptr;
    utf8_ = RecordText(0);
    return utf8_.c_str();
}

// The index is not checked, so the caller must keep it below the number of records.
std::string MultiLocalizedUnicodeType::RecordText(uint32_t index) const
{
    std::string out;
    const std::u16string &t = records_[index].text;
    for (size_t i = 0; i < t.size(); ++i) {
        uint32_t c = t[i];
        if (c == 0)
            break;
        // A high and a low surrogate make one character, and the low one is consumed here: D83Dh
        // DE00h gives 10000h + F400h + 200h = 1F600h. A surrogate without a partner is encoded by
        // itself as three bytes.
        if (c >= 0xd800 && c < 0xdc00 && i + 1 < t.size() && t[i + 1] >= 0xdc00 && t[i + 1] < 0xe000)
            c = 0x10000 + ((c - 0xd800) << 10) + (t[++i] - 0xdc00);
        // The leading byte carries the top bits and each further byte six more: E9h becomes C3h
        // A9h.
        if (c < 0x80)
            out += char(c);
        else if (c < 0x800)
            out += char(0xc0 | (c >> 6)), out += char(0x80 | (c & 0x3f));
        else if (c < 0x10000)
            out += char(0xe0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3f)), out += char(0x80 | (c & 0x3f));
        else
            out += char(0xf0 | (c >> 18)), out += char(0x80 | ((c >> 12) & 0x3f)),
                out += char(0x80 | ((c >> 6) & 0x3f)), out += char(0x80 | (c & 0x3f));
    }
    return out;
}

void MultiLocalizedUnicodeType::SetText(const char *utf8)
{
    std::u16string t;
    const auto *p = reinterpret_cast<const unsigned char *>(utf8 ? utf8 : "");
    while (*p) {
        uint32_t c = *p++;
        // The first byte tells how many bytes follow, and the mask then strips its marker bits:
        // for two more bytes 0Fh remains.
        int extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
        if (extra)
            c &= (0x3f >> extra);
        // The loop ends at a byte that is not a continuation. The terminator is such a byte, so a
        // sequence cut short does not run past the end of the string.
        for (; extra > 0 && (*p & 0xc0) == 0x80; --extra)
            c = (c << 6) | (*p++ & 0x3f);
        if (c >= 0x10000) {
            // The reverse of the pairing in RecordText: 1F600h leaves F600h, which splits into
            // D83Dh and DE00h.
            c -= 0x10000;
            t.push_back(char16_t(0xd800 + (c >> 10)));
            t.push_back(char16_t(0xdc00 + (c & 0x3ff)));
        } else {
            t.push_back(char16_t(c));
        }
    }
    // The terminator is stored as a unit of the text, so it is counted in the size and written
    // out.
    t.push_back(0);
    // An empty tag gets a record for English, United States. An existing first record keeps its
    // language and country, and further records keep their old text.
    if (records_.empty())
        records_.push_back({0x656e, 0x5553, {}});
    records_[0].text = t;
    UpdateSize();
}

void MultiLocalizedUnicodeType::Write(std::ostream &os, int32_t *status)
{
    std::vector<uint8_t> b;
    put_sig_reserved(b, "mluc");
    put32(b, uint32_t(records_.size()));
    put32(b, 12);
    // The first text follows the last record: with two records it starts at 40. The offsets are
    // added up in the order of records_, and the loop that writes the texts must keep to the same
    // order.
    uint32_t off = uint32_t(16 + 12 * records_.size());
    for (const auto &r : records_) {
        put16(b, r.lang);
        put16(b, r.country);
        put32(b, uint32_t(2 * r.text.size()));
        put32(b, off);
        off += uint32_t(2 * r.text.size());
    }
    for (const auto &r : records_)
        for (char16_t c : r.text)
            put16(b, uint16_t(c));
    icc_write_padded(os, b);
    if (status)
        *status = 0;
}

void MultiLocalizedUnicodeType::Print(std::FILE *f)
{
    std::fprintf(f, "\nMultiLocalizedUnicodeType\n");
    PrintSignature(f);
}

// Gives null for a null tag and for other types, whose data need not be text. The string belongs
// to the tag, so it must not be freed or used after the tag is gone.
const char *ICCTagText(TICCTag *tag)
{
    if (dynamic_cast<TICCTextType *>(tag) || dynamic_cast<TICCTextDescrType *>(tag) ||
        dynamic_cast<MultiLocalizedUnicodeType *>(tag))
        return static_cast<const char *>(tag->GetData());
    return nullptr;
}

TICCUnknownType::TICCUnknownType(uint32_t sig, const uint8_t *data, uint32_t size, uint32_t stored)
    : TICCTag(sig, stored)
{
    // The whole tag is kept, its type and reserved bytes included, so Write puts the same bytes
    // back without understanding them.
    if (data)
        bytes_.assign(data, data + size);
    size_ = uint32_t(bytes_.size());
}

void TICCUnknownType::Write(std::ostream &os, int32_t *status)
{
    icc_write_padded(os, bytes_);
    if (status)
        *status = 0;
}

void TICCUnknownType::Print(std::FILE *f)
{
    std::fprintf(f, "\tUnknown tag. Private tag?\n");
    PrintSignature(f);
    std::fprintf(f, "\tRaw data, printed as ASCII:\n");
    std::fwrite(bytes_.data(), 1, bytes_.size(), f);
    std::fprintf(f, "\n\n");
}

// ---- named colours ---------------------------------------------------------------------------

TICCNamedColor2Type::TICCNamedColor2Type(uint32_t sig, const uint8_t *data, uint32_t size, uint32_t stored)
    : TICCTag(sig, stored)
{
    if (!Parse(data, size)) {
        status_ = ICC_BAD_VALUE;
        colours_.clear();
        return;
    }
    // Write puts out these bytes and not the parsed colours, so a change made to colours_ alone
    // would not reach the profile.
    bytes_.assign(data, data + size);
    size_ = size;
}

bool TICCNamedColor2Type::Parse(const uint8_t *data, uint32_t size)
{
    // The tag's place in the profile is named by the read scope of the tag table.
    IccCursor c(data, size, IccWhere{});
    const uint8_t *type = nullptr;
    uint32_t count = 0;
    if (!c.Bytes(4, type) || std::memcmp(type, "ncl2", 4) != 0) {
        icc_errorf(kNclFile, __LINE__, "%s", "Named colour table of unknown type");
        return false;
    }
    // The fields are read in the order in which they are stored, and the chain stops at the first
    // one that is missing. Together with the type they fill 84 bytes.
    if (!c.Skip(4) || !c.U32(flags_) || !c.U32(count) || !c.U32(channels_) || !c.Text(32, prefix_) ||
        !c.Text(32, suffix_)) {
        icc_errorf(kNclFile, __LINE__, "%s", "Named colour table damaged: its head is incomplete");
        return false;
    }
    // Channels and count are limited before they size anything, so a damaged number does not lead
    // to a huge allocation.
    if (channels_ > icc_limits::kMaxNamedColourChannels) {
        icc_errorf(kNclFile, __LINE__, "Named colour table with %u device coordinates (at most %u)", channels_,
                   icc_limits::kMaxNamedColourChannels);
        return false;
    }
    if (count > icc_limits::kMaxNamedColours) {
        icc_errorf(kNclFile, __LINE__, "Named colour table with %u colours (at most %u)", count,
                   icc_limits::kMaxNamedColours);
        return false;
    }
    // Every record is there before any is read: the table is sized from the bytes present.
    const uint64_t record = 32 + 6 + 2 * uint64_t(channels_);
    // With 4 channels a record takes 32 + 6 + 8 = 46 bytes.
    if (count > c.Left() / record) {
        icc_errorf(kNclFile, __LINE__, "Named colour table damaged: %u colours do not fit its %u bytes", count, size);
        return false;
    }
    colours_.resize(count);
    for (Colour &col : colours_) {
        // Cannot fail: count * record bytes are present.
        c.Text(32, col.name);
        for (uint16_t &v : col.pcs)
            c.U16(v);
        // A table without device coordinates is accepted, and each colour then has an empty list.
        col.device.resize(channels_);
        for (uint16_t &v : col.device)
            c.U16(v);
    }
    return true;
}

void TICCNamedColor2Type::Write(std::ostream &os, int32_t *status)
{
    icc_write_padded(os, bytes_);
    if (status)
        *status = 0;
}

void TICCNamedColor2Type::Print(std::FILE *f)
{
    std::fprintf(f, "\tnamedColor2Type\n");
    PrintSignature(f);
    std::fprintf(f, "\t%u colours, %u device coordinates, prefix \"%s\", suffix \"%s\"\n", Count(), channels_,
                 prefix_.c_str(), suffix_.c_str());
    for (const Colour &col : colours_)
        std::fprintf(f, "\t%s\t%u %u %u\n", col.name.c_str(), col.pcs[0], col.pcs[1], col.pcs[2]);
    std::fprintf(f, "\n");
}

// ---- transforms ------------------------------------------------------------------------------

int32_t TICCLabNormType::Evaluate(const double *in, double *out, double *, int32_t)
{
    // L = 100 gives 0.9961 and not 1, as in the older 16-bit Lab encoding of ICC, where FF00h is
    // 100. For a and b, zero lands at 128 / 255.996, just above 0.5. Values outside the range are
    // clamped first.
    out[0] = std::clamp(in[0], 0.0, 100.390625) / 100.390625;
    out[1] = (std::clamp(in[1], -128.0, 127.996) + 128) / 255.996;
    out[2] = (std::clamp(in[2], -128.0, 127.996) + 128) / 255.996;
    return 0;
}

TICCDeviceNormType::TICCDeviceNormType(uint32_t sig, uint32_t channels, double in_high, double in_low, double out_high,
                                       double out_low)
    : TICCTag(sig, 0, channels, channels), in_high_(in_high), in_low_(in_low), out_high_(out_high), out_low_(out_low)
{
    // Evaluate divides by the input range and EvaluateInverse by the output range, so neither may
    // be empty.
    if (in_high == in_low || out_high == out_low || channels < 1 || channels > 256)
        status_ = ICC_INVALID;
}

int32_t TICCDeviceNormType::Evaluate(const double *in, double *out, double *, int32_t)
{
    if (status_ != 0)
        return 2;
    // A linear map without clamping: from 0..100 to 0..1, 25 gives 0.25 and 120 gives 1.2.
    for (uint32_t i = 0; i < in_; ++i)
        out[i] = (in[i] - in_low_) * (out_high_ - out_low_) / (in_high_ - in_low_) + out_low_;
    return 0;
}

int32_t TICCDeviceNormType::EvaluateInverse(const double *in, double *out)
{
    if (status_ != 0)
        return 2;
    for (uint32_t i = 0; i < in_; ++i)
        out[i] = (in[i] - out_low_) * (in_high_ - in_low_) / (out_high_ - out_low_) + in_low_;
    return 0;
}

// Builds the RGB to XYZ transform from other tags of the profile. One missing or damaged colorant
// or curve makes the whole transform unusable. The curves are borrowed from the table and not
// freed by the destructor, so the table must outlive this tag.
TICCQXMatrType::TICCQXMatrType(uint32_t sig, TICCTagTable *table) : TICCTag(sig, 0, 3, 3)
{
    if (!table) {
        icc_errorf(kMatFile, __LINE__, "%s", "Bad argument");
        status_ = ICC_INVALID;
        return;
    }
    static const uint32_t cols[3] = {icc_sig("rXYZ"), icc_sig("gXYZ"), icc_sig("bXYZ")};
    static const uint32_t trcs[3] = {icc_sig("rTRC"), icc_sig("gTRC"), icc_sig("bTRC")};
    matrix_ = mat_new_square(nullptr, 3);
    if (!matrix_) {
        status_ = ICC_NOMEM;
        return;
    }
    for (int c = 0; c < 3; ++c) {
        auto *t = dynamic_cast<TICCXYZType *>(table->GetTag(cols[c], c == 0 ? 0 : 1));
        double xyz[3];
        if (!t || t->GetStatus() != 0 || t->GetXYZ(xyz) != 0) {
            status_ = ICC_INVALID;
            return;
        }
        // Each colorant is one column, in the order red, green, blue, so matrix times linear RGB
        // gives XYZ.
        mat_set_column(matrix_, c, xyz);
    }
    for (int c = 0; c < 3; ++c) {
        trc_[c] = table->GetTag(trcs[c], 1);
        if (!trc_[c] || trc_[c]->GetStatus() != 0) {
            status_ = ICC_INVALID;
            return;
        }
    }
}

TICCQXMatrType::~TICCQXMatrType()
{
    if (inverse_)
        mat_free(inverse_);
    mat_free(matrix_);
}

// Must run before EvaluateInverse, which does not compute the inverse itself and answers 2 while
// there is none.
bool TICCQXMatrType::PrepareInverse()
{
    if (status_ != 0)
        return false;
    if (inverse_)
        return true;
    int st = 0;
    inverse_ = mat_inverse(matrix_, &st);
    return inverse_ != nullptr && st == 0;
}

int32_t TICCQXMatrType::Evaluate(const double *in, double *out, double *aux, int32_t device)
{
    if (status_ != 0)
        return 2;
    double lin[3];
    for (int c = 0; c < 3; ++c)
        if (trc_[c]->Evaluate(&in[c], &lin[c], aux, device) != 0)
            return 2;
    // The curves make the device values linear first, since the matrix holds for linear light. The
    // result is then halved: a Y of 1.0 leaves as 0.5, the scale that the Lab and gray steps use
    // too.
    mat_mul_vec(matrix_, lin, out);
    for (int c = 0; c < 3; ++c)
        out[c] *= 0.5;
    if (aux)
        *aux = 0;
    return 0;
}

int32_t TICCQXMatrType::EvaluateInverse(const double *in, double *out)
{
    if (status_ != 0 || !inverse_)
        return 2;
    // The steps of Evaluate in reverse order: undo the halving, apply the inverse matrix, then
    // invert each curve.
    double x[3] = {2 * in[0], 2 * in[1], 2 * in[2]}, lin[3];
    mat_mul_vec(inverse_, x, lin);
    for (int c = 0; c < 3; ++c)
        if (trc_[c]->EvaluateInverse(&lin[c], &out[c]) != 0)
            return 2;
    return 0;
}

TICCLabType::TICCLabType(uint32_t sig, const TICCXYZType *white, int major) : TICCTag(sig, 0, 3, 3)
{
    double w[3];
    if (!white || white->GetXYZ(w) != 0) {
        status_ = ICC_INVALID;
        return;
    }
    // The space exists only with a usable white point. The other methods check status_ before they
    // use it, so the two must stay in step.
    space_ = std::make_unique<TLabSpace>(w);
    // From major version 4 on, 1.0 is L = 100 and the a and b axes span 255 steps. Older profiles
    // keep the scales that the members start with.
    if (major >= 4) {
        l_scale_ = 100;
        ab_scale_ = 255;
    }
}

int32_t TICCLabType::Evaluate(const double *in, double *out, double *, int32_t)
{
    if (status_ != 0)
        return 2;
    // On the scale of version 4, an input of 0.5 gives L = 50, and 128 / 255 gives an a or b of 0.
    const double lab[3] = {in[0] * l_scale_, in[1] * ab_scale_ - 128, in[2] * ab_scale_ - 128};
    space_->LabToXYZ(lab, out);
    for (int i = 0; i < 3; ++i)
        out[i] *= 0.5;
    return 0;
}

int32_t TICCLabType::EvaluateInverse(const double *in, double *out)
{
    if (status_ != 0)
        return 2;
    const double xyz[3] = {2 * in[0], 2 * in[1], 2 * in[2]};
    double lab[3];
    space_->XYZToLab(xyz, lab);
    // Nothing is clamped here, so a colour outside the encoding range gives a value below 0 or
    // above 1.
    out[0] = lab[0] / l_scale_;
    out[1] = (lab[1] + 128) / ab_scale_;
    out[2] = (lab[2] + 128) / ab_scale_;
    return 0;
}

// A gray curve gives L / 100; the XYZ is answered on the halved scale of the other PCS steps.
TICCLType::TICCLType(uint32_t sig, const TICCXYZType *white) : TICCTag(sig, 0, 1, 3)
{
    double w[3];
    if (!white || white->GetXYZ(w) != 0) {
        status_ = ICC_INVALID;
        return;
    }
    space_ = std::make_unique<TLabSpace>(w);
}

int32_t TICCLType::Evaluate(const double *in, double *out, double *, int32_t)
{
    if (status_ != 0)
        return 2;
    // With a and b at zero the result is a neutral of the white point: an input of 1 gives half
    // the white's XYZ.
    const double lab[3] = {in[0] * 100.0, 0, 0};
    space_->LabToXYZ(lab, out);
    for (int i = 0; i < 3; ++i)
        out[i] *= 0.5;
    return 0;
}

int32_t TICCLType::EvaluateInverse(const double *in, double *out)
{
    if (status_ != 0)
        return 2;
    const double xyz[3] = {2 * in[0], 2 * in[1], 2 * in[2]};
    double lab[3];
    space_->XYZToLab(xyz, lab);
    // A gray channel can carry the lightness alone, so a and b are dropped and colours of equal L
    // give the same gray.
    out[0] = lab[0] / 100.0;
    return 0;
}

TXYZRSpace::TXYZRSpace(const double *ratio)
{
    for (int i = 0; i < 3; ++i) {
        // Without a ratio the factors are 1, which makes the scaling an identity.
        r_[i] = ratio ? ratio[i] : 1.0;
        // Negative factors are caught here as well as tiny ones. The users of this space turn the
        // status into their own, because their inverses divide by these factors.
        if (r_[i] < 1e-6)
            status_ = 2;
    }
}

TICCXYZRelType::TICCXYZRelType(uint32_t sig, const double *ratio) : TICCTag(sig, 0, 3, 3)
{
    space_ = std::make_unique<TXYZRSpace>(ratio);
    // A ratio that vanishes cannot be inverted: the tag is not usable.
    if (space_->Status() != 0)
        status_ = ICC_INVALID;
}

int32_t TICCXYZRelType::Evaluate(const double *in, double *out, double *, int32_t)
{
    if (status_ != 0)
        return 2;
    for (int i = 0; i < 3; ++i)
        out[i] = in[i] * space_->Ratio()[i];
    return 0;
}

int32_t TICCXYZRelType::EvaluateInverse(const double *in, double *out)
{
    if (status_ != 0)
        return 2;
    for (int i = 0; i < 3; ++i)
        out[i] = in[i] / space_->Ratio()[i];
    return 0;
}

// The gray value is a relative luminance 0..1; the XYZ is answered on the halved PCS scale.
TICCYRelType::TICCYRelType(uint32_t sig, const double *ratio) : TICCTag(sig, 0, 1, 3)
{
    space_ = std::make_unique<TXYZRSpace>(ratio);
    if (space_->Status() != 0)
        status_ = ICC_INVALID;
}

int32_t TICCYRelType::Evaluate(const double *in, double *out, double *, int32_t)
{
    if (status_ != 0)
        return 2;
    // With the ratio 0.9642, 1, 0.8249 a gray of 1 gives 0.4821, 0.5, 0.41245.
    for (int i = 0; i < 3; ++i)
        out[i] = 0.5 * in[0] * space_->Ratio()[i];
    return 0;
}

int32_t TICCYRelType::EvaluateInverse(const double *in, double *out)
{
    if (status_ != 0)
        return 2;
    // Y alone decides the gray value, and X and Z are ignored: Y = 0.5 with a ratio of 1 gives 1.
    out[0] = 2 * in[1] / space_->Ratio()[1];
    return 0;
}

// Presents the inverse of another tag as a forward transform, so the channel counts change places:
// a gray tag of 1 to 3 becomes 3 to 1. The initialisers run before the check in the body, so they
// have to test for null themselves.
TICCInverseType::TICCInverseType(uint32_t sig, TICCTag *forward)
    : TICCTag(sig, 0, forward ? forward->OutputChannels() : 0, forward ? forward->InputChannels() : 0),
      forward_(forward)
{
    if (!forward || forward->GetStatus() != 0)
        status_ = ICC_INVALID;
}

int32_t TICCInverseType::Evaluate(const double *in, double *out, double *, int32_t)
{
    if (status_ != 0)
        return 2;
    // A failure of the other tag is reported as 2 whatever its code was. For a matrix transform
    // this includes the case that PrepareInverse has not been called.
    return forward_->EvaluateInverse(in, out) == 0 ? 0 : 2;
}
