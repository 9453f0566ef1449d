// Printing techniques: curve records, tint lookup through the curve, and the technique blocks
// of the ink text stream.
#include "idb_pit.h"

#include "db_group.h"
#include "idb_ink.h"
#include "tlibrary.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <cstring>
#include <istream>
#include <ostream>
#include <string>

namespace {

const char kSource[] = "QXCMS/CMS/Private/Source/idb_pit";

void skip_ws(std::istream &in)
{
    while (in && std::isspace(in.peek()))
        in.get();
}

void copy_name(char *dst, const char *src)
{
    if (src)
        reuse_strncpy0(dst, src, kPitNameMax);
}

// One blank-delimited token, cut to the name length.
void read_token(std::istream &in, char *dst)
{
    std::string t;
    in >> t;
    reuse_strncpy0(dst, t.c_str(), kPitNameMax);
}

dgcif_record *scaled_curve(const unsigned char *values)
{
    return dgcif_new(0, 0, values, 0, 200);
}

} // namespace

// ---------------------------------------------------------------- construction

TPit::TPit(TLibrary *library) : TCMSObj(library) {}

TPit::TPit(TLibrary *library, const unsigned char *values, int32_t count) : TCMSObj(library)
{
    if (values && count == DGCIF_STEPS)
        curve_ = scaled_curve(values);
}

TPit::TPit(TLibrary *library, const dgcif_record *curve) : TCMSObj(library)
{
    if (curve)
        curve_ = dgcif_copy(curve);
}

TPit::TPit(TLibrary *library, const char *dgc_name) : TCMSObj(library) { copy_name(dgc_name_, dgc_name); }

TPit::TPit(TLibrary *library, const char *ink_group, const char *ink, const char *dgc_name)
    : TCMSObj(library)
{
    copy_name(ink_group_name_, ink_group);
    copy_name(ink_name_, ink);
    copy_name(dgc_name_, dgc_name);
    if (ink_group && ink) {
        const std::string n = std::string(ink_group) + "/" + ink;
        copy_name(name_, n.c_str());
    }
}

TPit::TPit(const TPit &other) : TCMSObj(other)
{
    if (other.curve_)
        curve_ = dgcif_copy(other.curve_);
    std::memcpy(name_, other.name_, sizeof name_);
    std::memcpy(dgc_name_, other.dgc_name_, sizeof dgc_name_);
    std::memcpy(ink_name_, other.ink_name_, sizeof ink_name_);
    std::memcpy(ink_group_name_, other.ink_group_name_, sizeof ink_group_name_);
    SetGroup(other.group_);
}

TPit::~TPit()
{
    if (curve_)
        dgcif_free(curve_);
    delete[] forward_;
    delete[] inverse_;
}

void TPit::SetCurve(dgcif_record *curve)
{
    if (curve_)
        dgcif_free(curve_);
    curve_ = curve;
    delete[] forward_;
    delete[] inverse_;
    forward_ = inverse_ = nullptr;
}

void TPit::AssignFrom(const TPit &other)
{
    if (this == &other)
        return;
    SetCurve(other.curve_ ? dgcif_copy(other.curve_) : nullptr);
    std::memcpy(name_, other.name_, sizeof name_);
    std::memcpy(dgc_name_, other.dgc_name_, sizeof dgc_name_);
    std::memcpy(ink_name_, other.ink_name_, sizeof ink_name_);
    std::memcpy(ink_group_name_, other.ink_group_name_, sizeof ink_group_name_);
}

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

int32_t TPit::CopyName(char *out) const { return reuse_strncpy0(out, name_, kPitNameMax), 0; }
int32_t TPit::CopyInkName(char *out) const { return reuse_strncpy0(out, ink_name_, kPitNameMax), 0; }
int32_t TPit::CopyInkGroupName(char *out) const { return reuse_strncpy0(out, ink_group_name_, kPitNameMax), 0; }
int32_t TPit::CopyDgcName(char *out) const { return reuse_strncpy0(out, dgc_name_, kPitNameMax), 0; }

int32_t TPit::GetDgcTable(double *x, double *y, int32_t n) const
{
    if (!curve_ || !x || !y || n < 2)
        return -1;
    const unsigned char *v = dgcif_values(curve_);
    for (int32_t i = 0; i < n; ++i) {
        x[i] = double(i) * 100.0 / double(n - 1);
        const int32_t k = int32_t(double(i) * 200.0 / double(n - 1) + 0.5);
        y[i] = 0.5 * v[k < 0 ? 0 : (k > 200 ? 200 : k)];
    }
    return 0;
}

int32_t TPit::BuildTables()
{
    if (forward_)
        return 0;
    if (!curve_)
        return -1;
    forward_ = new double[DGCIF_STEPS];
    inverse_ = new double[DGCIF_STEPS];
    if (GetDgcTable(forward_, inverse_, DGCIF_STEPS) != 0) {
        delete[] forward_;
        delete[] inverse_;
        forward_ = inverse_ = nullptr;
        return -1;
    }
    return 0;
}

namespace {

// Piecewise-linear lookup of a in the rising table from and its partner table to.
double lookup(const double *from, const double *to, double a)
{
    if (a <= from[0])
        return to[0];
    if (a >= from[DGCIF_STEPS - 1])
        return to[DGCIF_STEPS - 1];
    int i = 1;
    while (i < DGCIF_STEPS - 1 && !(a < from[i]))
        ++i;
    const double span = from[i] - from[i - 1];
    if (span <= 0)
        return to[i];
    return to[i] - (from[i] - a) / span * (to[i] - to[i - 1]);
}

} // namespace

int32_t TPit::ApplyDgc(double in, double *out)
{
    if (!out || BuildTables() != 0)
        return -1;
    *out = 1.0 - lookup(forward_, inverse_, (1.0 - in) * 100.0) / 100.0;
    return 0;
}

int32_t TPit::InvertDgc(double in, double *out)
{
    if (!out || BuildTables() != 0)
        return -1;
    *out = 1.0 - lookup(inverse_, forward_, (1.0 - in) * 100.0) / 100.0;
    return 0;
}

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
    out << "{" << "version" << ' ';
    out.write(zero, 4);
    out << "  @ENDPITFIELD ";
    if (ink_name_[0]) {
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
    if (!curve_) {
        out.setstate(std::ios::badbit);
        return out;
    }
    char text[DGCIF_TEXT_SIZE + 1] = {};
    size_t length = 0;
    if (dgcif_to_text(curve_, text, &length) != 0) {
        out.setstate(std::ios::badbit);
        return out;
    }
    out.write(text, std::streamsize(length ? length : DGCIF_TEXT_SIZE));
    out << " @ENDPITFIELD " << "}";
    return out;
}

std::istream &TPit::Read(std::istream &in)
{
    read_failed_ = 0;
    skip_ws(in);
    if (in.peek() != '{') {
        read_failed_ = 1;
        return in;
    }
    in.get();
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
            SetCurve(dgcif_new2(text, size_t(length < int32_t(sizeof text) ? length : int32_t(sizeof text) - 1), &used));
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
    if (in.get() != '}')
        in.setstate(std::ios::badbit);
    return in;
}

// ---------------------------------------------------------------- measured technique

TRealPit::TRealPit(TLibrary *library) : TPit(library)
{
    unsigned char values[DGCIF_STEPS];
    for (int i = 0; i < DGCIF_STEPS; ++i)
        values[i] = static_cast<unsigned char>(i);
    curve_ = dgcif_new(0, 0, values, 200, 0);
}

TRealPit::TRealPit(TLibrary *library, const char *name) : TPit(library)
{
    copy_name(dgc_name_, name);
    char path[1024];
    for (const char *tree : {"r", "w"}) {
        if (!curve_ && library_ && library_->GetPath(path, sizeof path, "pit", name, "dgc", tree, false, nullptr) == 0)
            curve_ = dgcif_read(path);
    }
}

int32_t TRealPit::GetPath(char *out, int32_t size, const char *name, const char *extension, const char *tree)
{
    return library_ && library_->GetPath(out, size, "pit", name, extension, tree, false, nullptr) == 0 ? 0 : -1;
}

int32_t TRealPit::SearchFile(char *out, int32_t size, const char *name, const char *extension)
{
    return library_ && library_->SearchFile(out, size, "pit", name, extension, false, nullptr, true) == 0 ? 0 : -1;
}

TRealPit *TRealPit::Clone() const
{
    TRealPit *p = new (std::nothrow) TRealPit(library_);
    if (!p)
        return nullptr;
    p->AssignFrom(*this);
    p->group_ = group_;
    p->group_uses_ = group_uses_;
    if (group_)
        for (int32_t i = 0; i < group_uses_; ++i)
            group_->AddUse();
    return p;
}

std::ostream &TRealPit::Write(std::ostream &out) const
{
    static const char zero[4] = {0, 0, 0, 0};
    out << "{" << "version" << ' ';
    out.write(zero, 4);
    out << "  @ENDREALPITFIELD " << "pit" << ' ';
    TPit::Write(out);
    out << " @ENDREALPITFIELD " << "}";
    return out;
}

std::istream &TRealPit::Read(std::istream &in)
{
    skip_ws(in);
    if (in.peek() != '{')
        return in;
    in.get();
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
