// Screen-dependent curve set: reading and selection by dot shape, ruling and angle.
#include "ccurve_scrdgc.h"

#include "ccurve_dgc.h"
#include "ccurve_lib.h"
#include "ccurve_messages.h"
#include "ccurve_resource.h"

#include <reuse/rdb.h>
#include <reuse/reuse_utf8.h>

#include <platform/os/os.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <strings.h>

namespace CCurve {

namespace {

constexpr int kMaxDotShapes = 256;

// Splits at commas and keeps empty fields: "60,,x" gives "60", "" and "x". At most max fields are
// returned and the rest of the text is dropped. An empty text yields one empty field, not an empty
// vector.
std::vector<std::string> SplitCommas(const std::string &text, size_t max)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (out.size() < max) {
        const size_t comma = text.find(',', start);
        out.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return out;
}

// Changes only ASCII letters and ignores the locale, so bytes of multi-byte characters stay
// intact.
std::string LowerAZ(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Decimal integer with leading blanks; 0 when there is none, limited to the int range.
int32_t ToInt(const std::string &s)
{
    // strtol itself stops at the limits of long; the clamp then covers platforms where long is
    // wider than 32 bits.
    const long v = std::strtol(s.c_str(), nullptr, 10);
    return static_cast<int32_t>(std::clamp<long>(v, INT32_MIN, INT32_MAX));
}

// The file name without folder and extension.
std::string BareName(const std::string &raw)
{
    std::string s = raw;
    const size_t slash = s.find_last_of("/\\");
    if (slash != std::string::npos)
        s = s.substr(slash + 1);
    const size_t dot = s.rfind('.');
    // A dot in first place is no extension: "x/a.b.dgc" gives "a.b", but ".dgc" stays ".dgc".
    if (dot != std::string::npos && dot > 0)
        s = s.substr(0, dot);
    return s;
}

bool IEquals(const std::string &a, const std::string &b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

} // namespace

// Loads one curve of an entry and stores in name what it was looked up as. A failure returns null
// and sets status to kNotAllLoaded, but name is still filled, so ListFiles and GetScreenDgcName
// can report the absent file. The caller owns the result.
CCurve_TResource *DGC_TScrDGC::LoadCurve(const std::string &raw, std::string *name)
{
    if (raw.empty() || raw == "none" || raw == "NONE") {
        *name = "none";
        auto *none = new (std::nothrow) DGC_TDGC(lib_);
        return none ? CCurve_TResource::Adopt(lib_, "", none) : nullptr;
    }
    std::string bare = BareName(raw);
    // Sets written by older editors hold names in the system's old code page; the curve files
    // are named in UTF-8.
    if (!QX_IsValidUTF8(bare.c_str())) {
        // Room for three UTF-8 bytes per input byte and a terminator. If the conversion yields
        // nothing, the bytes are used as they are.
        std::string utf8(bare.size() * 3 + 1, '\0');
        const int n = QX_AnsiToUTF8(bare.c_str(), int(bare.size()), utf8.data(), int(utf8.size()));
        if (n > 0) {
            utf8.resize(size_t(n));
            bare = utf8;
        }
    }
    *name = bare;
    auto exists = [&](const std::string &n) {
        if (!lib_ || n.empty())
            return false;
        const std::string path = lib_->MakeResourcePath((n + ".dgc").c_str(), kKindRoot);
        qxos::FileStat st;
        return !path.empty() && qxos::StatPath(path, st) && st.isRegular;
    };
    if (!exists(bare)) {
        // Names written on other systems may carry a volume or folder prefix.
        size_t cut = bare.rfind(']');
        if (cut == std::string::npos)
            cut = bare.rfind(':');
        // "DISK:[SET]cyan" is tried as "cyan", and "vol:cyan" likewise. The npos test must come
        // first, or cut + 1 would wrap round to 0.
        if (cut == std::string::npos || !exists(bare.substr(cut + 1))) {
            status = kNotAllLoaded;
            return nullptr;
        }
        bare = bare.substr(cut + 1);
        *name = bare;
    }
    auto *res = new (std::nothrow) CCurve_TResource(lib_, (bare + ".dgc").c_str(), false);
    // Status -51 is the one negative status with which a curve is kept.
    if (res && res->Status() < 0 && res->Status() != -51) {
        delete res;
        res = nullptr;
        status = kNotAllLoaded;
    }
    return res;
}

DGC_TScrDGC::DGC_TScrDGC(const char *bytes, size_t length, CCurve_TLib *lib) : lib_(lib)
{
    // The copy adds the terminating zero that the text reader needs and turns a null pointer into
    // an empty text.
    std::string text(bytes ? bytes : "", bytes ? length : 0);
    RDB *db = rdb_new(nullptr, "scrdgc");
    if (!db || !rdb_add_file(db, text.c_str(), RDB_FILE_TEXT)) {
        if (db)
            rdb_close(db);
        ReportMessage(0, 2, "Unable to read the screen DGC set");
        status = -1;
        return;
    }
    char value[RDB_VALUE_MAX + 1];
    std::vector<std::string> shapes;
    if (rdb_get_string(db, "general", "dots", value, sizeof value))
        shapes = SplitCommas(value, kMaxDotShapes);
    // Both values live outside the loop, so a shape without its own "num" or "modulo" uses those
    // of the shape before it.
    int num = 0, modulo = 0;
    for (const std::string &shape : shapes) {
        const std::string topic = LowerAZ(shape);
        int v = 0;
        if (rdb_get_int(db, topic.c_str(), "num", &v))
            num = v;
        if (rdb_get_int(db, topic.c_str(), "modulo", &v))
            modulo = v;
        // Sections are looked up by the full lower-case name, but selection uses only the part
        // before the first blank. Shapes "round a" and "round b" both become "round", and when
        // they follow each other Select treats them as one group.
        std::string dot = topic.substr(0, topic.find(' '));
        for (int k = 1; k <= num; ++k) {
            if (!rdb_get_string(db, topic.c_str(), std::to_string(k).c_str(), value, sizeof value))
                break; // fewer items than promised: the rest does not exist
            const std::vector<std::string> f = SplitCommas(value, 4);
            Entry e;
            e.count = num;
            e.modulo = modulo;
            e.dotShape = dot;
            e.ruling = f.size() > 0 ? ToInt(f[0]) : 0;
            e.angle = f.size() > 1 ? ToInt(f[1]) : 0;
            const std::string ct = f.size() > 2 ? f[2] : "";
            std::string lw = f.size() > 3 ? f[3] : "";
            // Names differing only in case are brought to one spelling, so both lookups ask for
            // the same file.
            if (IEquals(lw, ct))
                lw = ct;
            e.ct = LoadCurve(ct, &e.ctName);
            e.lw = LoadCurve(lw, &e.lwName);
            entries_.push_back(std::move(e));
        }
    }
    rdb_close(db);
    if (status < 0 && lib_)
        lib_->SetLastError(status);
}

DGC_TScrDGC::DGC_TScrDGC(const DGC_TScrDGC &other) : TStrategyBase(other), lib_(other.lib_)
{
    for (const Entry &o : other.entries_) {
        // The plain copy still points at the other set's resources. Both pointers must be replaced
        // before the entry is stored, or both destructors would delete the same objects.
        Entry e = o;
        e.lw = o.lw ? new (std::nothrow) CCurve_TResource(*o.lw) : nullptr;
        e.ct = o.ct ? new (std::nothrow) CCurve_TResource(*o.ct) : nullptr;
        // A curve that cannot be copied leaves its entry without it and the copy failed.
        if ((o.lw && !e.lw) || (o.ct && !e.ct))
            status = -1;
        entries_.push_back(e);
    }
}

DGC_TScrDGC::~DGC_TScrDGC()
{
    for (Entry &e : entries_) {
        delete e.lw;
        delete e.ct;
    }
}

void DGC_TScrDGC::ListFiles(std::vector<std::string> &files)
{
    auto add = [&](const std::string &name, CCurve_TResource *res) {
        // "none" stands for a built-in curve without a file. A curve that failed to load is listed
        // by its name all the same.
        if (IEquals(name, "none"))
            return;
        if (res) {
            res->ListFiles(files);
            return;
        }
        const std::string file = name + ".dgc";
        if (std::find(files.begin(), files.end(), file) == files.end())
            files.push_back(file);
    };
    for (const Entry &e : entries_) {
        add(e.lwName, e.lw);
        add(e.ctName, e.ct);
    }
}

// Chooses in three steps: group by dot shape, then nearest ruling, then nearest angle. Entries of
// one shape must be adjacent, with rulings ascending and angles ascending within a ruling.
const DGC_TScrDGC::Entry *DGC_TScrDGC::Select(const CCurve_TContext *context) const
{
    if (entries_.empty() || !context)
        return nullptr;
    const std::string key = LowerAZ(context->dotShape);
    const auto toInt = [](double v) {
        // Converting a non-finite or too large double to an integer is undefined, hence the test
        // and the limit.
        return std::isfinite(v) ? static_cast<int32_t>(std::clamp(std::trunc(v), -1e9, 1e9)) : -1;
    };
    const int32_t R = context->HasRuling() ? toInt(context->ruling) : -1;
    const int32_t A = context->HasAngle() ? toInt(context->angle) : -1;

    // The size serves as "not found". An exact shape wins, then "def" or "default", and otherwise
    // the first entry's group.
    size_t g = entries_.size();
    for (size_t i = 0; i < entries_.size() && g == entries_.size(); ++i)
        if (entries_[i].dotShape == key)
            g = i;
    for (size_t i = 0; i < entries_.size() && g == entries_.size(); ++i)
        if (IEquals(entries_[i].dotShape, "def") || IEquals(entries_[i].dotShape, "default"))
            g = i;
    if (g == entries_.size())
        g = 0;
    size_t end = g;
    while (end < entries_.size() && entries_[end].dotShape == entries_[g].dotShape)
        ++end;

    // Ruling: nearest on a line, ties to the lower one.
    int32_t F;
    if (R < entries_[g].ruling) {
        F = entries_[g].ruling;
    } else {
        size_t i = g, last = g;
        while (i < end && entries_[i].ruling <= R)
            last = i++;
        if (i < end) {
            const int32_t low = entries_[last].ruling, high = entries_[i].ruling;
            // With rulings 100 and 150, a request for 125 gives 25 > 25, which is false, and so
            // 100; 126 gives 26 > 24 and so 150. The 64-bit differences cannot overflow.
            F = (int64_t(R) - low > int64_t(high) - R) ? high : low;
        } else {
            F = entries_[last].ruling;
        }
    }
    size_t S = g;
    while (S < end && entries_[S].ruling < F)
        ++S;
    if (S >= end)
        return nullptr;
    // Angle: nearest on a circle of the dot shape's period.
    const int32_t M = entries_[S].modulo;
    if (M <= 0)
        return &entries_[S];
    // The remainder keeps the sign of A, so with a period of 90 an angle of -10 becomes -10 and
    // then 80.
    int32_t a = A % M;
    if (a < 0)
        a += M;
    // The entries of the selected ruling. Files list rulings in ascending order, so that is F;
    // in a file out of order the entry at S may have another ruling, and its run is taken, so
    // that the block is never empty.
    size_t blockEnd = S;
    while (blockEnd < end && entries_[blockEnd].ruling == entries_[S].ruling)
        ++blockEnd;
    size_t i = S;
    while (i < blockEnd && entries_[i].angle < a)
        ++i;
    // The angle lies before the first entry, so the last one may be nearer across zero. With
    // entries at 45 and 80, period 90 and a = 5, the distances are 40 and 5 + 90 - 80 = 15, and 80
    // is taken.
    if (i < blockEnd && i == S) {
        const Entry &Z = entries_[blockEnd - 1];
        return (int64_t(entries_[S].angle) - a > int64_t(a) + M - Z.angle) ? &Z : &entries_[S];
    }
    const Entry &B = entries_[i - 1];
    if (i < blockEnd) {
        const Entry &G = entries_[i];
        return (int64_t(a) - B.angle > int64_t(G.angle) - a) ? &G : &B;
    }
    // Past the last entry the first competes across the period. With entries at 5 and 80, period
    // 90 and a = 88, it is 7 steps on to 5 and 8 back to 80, so 5 is taken.
    return (int64_t(entries_[S].angle) - a + M > int64_t(a) - B.angle) ? &B : &entries_[S];
}

CCurve_TResource *DGC_TScrDGC::GetContextResource(const CCurve_TContext *context)
{
    const Entry *e = Select(context);
    if (!e)
        return nullptr;
    // context is valid here, because Select returns null for a null context. The resource still
    // belongs to the set, and it is null when that curve could not be loaded.
    return context->ctlw == 1 ? e->ct : (context->ctlw == 2 ? e->lw : nullptr);
}

int32_t DGC_TScrDGC::GetScreenDgcName(std::string *name, const CCurve_TContext *context)
{
    if (!name)
        return -1;
    // An empty name with return value 0 means that no entry or no ctlw of 1 or 2 applies; -1 is
    // kept for a null buffer.
    name->clear();
    const Entry *e = Select(context);
    if (!e || (context->ctlw != 1 && context->ctlw != 2))
        return 0;
    const std::string &n = context->ctlw == 1 ? e->ctName : e->lwName;
    *name = IEquals(n, "none") ? "<none>" : n + ".dgc";
    return 0;
}

} // namespace CCurve
