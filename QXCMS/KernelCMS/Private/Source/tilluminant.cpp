// Illuminants and their files, the illuminant list of a colour database, standard
// observers and measurement geometries.
#include "tspectrum.h"

#include "cie_tables.h"

#include <reuse/fdb.h>
#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <platform/os/os.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

namespace {
const char kFacFile[] = "QXCMS/KernelCMS/Private/Source/tilluminantfactory";
const char kGeomFile[] = "QXCMS/KernelCMS/Private/Source/tmeasgeom";
// ReadBlock compares the first four bytes before it looks at the size, so every caller must hold
// to the minimum.
constexpr size_t kMinIllFile = 4, kMaxIllFile = 2048;

bool iequal(const char *a, const char *b) { return reuse_strcmp_nocase(a, b) == 0; }
} // namespace

// Copies the spectrum and the name, so the caller keeps its own. Status is 2 for a missing
// argument or a name over 1024 characters, 1 when memory runs out, and otherwise that of the
// copied spectrum.
TIlluminant::TIlluminant(const TSpectrum *spectrum, const char *name)
{
    if (!spectrum || !name || std::strlen(name) > 1024) {
        status_ = 2;
        return;
    }
    spectrum_ = new (std::nothrow) TSpectrum(*spectrum);
    if (!spectrum_) {
        status_ = 1;
        return;
    }
    name_ = name;
    status_ = spectrum_->Status();
}

// Accepts only the extension "ill", in either case, and then parses the file like a block in
// memory. Status 4 means the file could not be read, 5 that its size or content is wrong.
TIlluminant::TIlluminant(const char *path)
{
    if (!path) {
        status_ = 2;
        return;
    }
    const char *dot = std::strrchr(path, '.');
    if (!dot || !iequal(dot + 1, "ill")) {
        status_ = 2;
        return;
    }
    std::string bytes;
    if (!qxos::ReadWholeFile(path, bytes, kMaxIllFile)) {
        // The read is limited to kMaxIllFile bytes, and EFBIG tells a file that is too long from
        // one that cannot be read.
        status_ = qxos::LastError() == EFBIG ? 5 : 4;
        return;
    }
    if (bytes.size() < kMinIllFile) {
        status_ = 5;
        return;
    }
    ReadBlock(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

TIlluminant::TIlluminant(const uint8_t *block, size_t size)
{
    if (!block) {
        status_ = 2;
        return;
    }
    if (size < kMinIllFile || size > kMaxIllFile) {
        status_ = 5;
        return;
    }
    ReadBlock(block, size);
}

TIlluminant::~TIlluminant() { delete spectrum_; }

// Parses either layout that follows the mark QXIL: TEXT, with a name line and the spectrum as
// text, or V100, with a counted name and a packed spectrum. Failures are reported through status_
// only. The caller guarantees at least four bytes.
void TIlluminant::ReadBlock(const uint8_t *b, size_t size)
{
    const uint8_t *end = b + size;
    if (std::memcmp(b, "QXIL", 4) != 0 || size < 8) {
        status_ = 5;
        return;
    }
    if (std::memcmp(b + 4, "TEXT", 4) == 0) {
        const uint8_t *p = b + 8;
        // Skips line ends and other bytes outside 0x20 to 0x7f between the mark and the name. The
        // name then runs to the end of its line.
        while (p < end && (*p < 0x20 || *p > 0x7f))
            ++p;
        const uint8_t *q = p;
        while (q < end && *q != '\r' && *q != '\n')
            ++q;
        if (q - p >= 1024) {
            status_ = 5;
            return;
        }
        name_.assign(reinterpret_cast<const char *>(p), size_t(q - p));
        // The block has no terminating zero, so the rest is copied into a string before it is
        // parsed as text.
        std::string text(reinterpret_cast<const char *>(q), size_t(end - q));
        spectrum_ = new (std::nothrow) TSpectrum(text.c_str());
    } else if (std::memcmp(b + 4, "V100", 4) == 0) {
        if (size < 9) {
            status_ = 5;
            return;
        }
        // One byte holds the length, so a name here has at most 255 characters, which is why Write
        // refuses 256 or more.
        const size_t L = b[8];
        size_t at = 9 + L;
        if (at > size) {
            status_ = 5;
            return;
        }
        name_.assign(reinterpret_cast<const char *>(b + 9), L);
        // The packed spectrum starts at an even offset. A name of 3 characters ends at 12 and
        // needs no filler; one of 4 ends at 13 and the spectrum starts at 14. Write pads by the
        // same rule, so the two must change together.
        if (at % 2 == 1)
            ++at;
        if (at >= size) {
            status_ = 5;
            return;
        }
        const uint8_t *after = nullptr;
        spectrum_ = new (std::nothrow) TSpectrum(b + at, end, &after);
    } else {
        status_ = 5;
        return;
    }
    // A null spectrum here can only mean that the allocation failed.
    status_ = spectrum_ ? spectrum_->Status() : 1;
}

// Writes the V100 layout that ReadBlock reads. Returns 2 without a path, 3 when the illuminant
// cannot be stored in this form and 4 when writing fails.
int32_t TIlluminant::Write(const char *path) const
{
    if (!path)
        return 2;
    if (!spectrum_ || name_.empty() || name_.size() >= 256)
        return 3;
    std::vector<uint8_t> out = {'Q', 'X', 'I', 'L', 'V', '1', '0', '0', uint8_t(name_.size())};
    out.insert(out.end(), name_.begin(), name_.end());
    if (out.size() % 2 == 1)
        out.push_back(0);
    // GetBinary is called on a copy, so this const method leaves its own spectrum alone.
    TSpectrum copy(*spectrum_);
    int32_t size = 0;
    const uint8_t *packed = copy.GetBinary(&size);
    out.insert(out.end(), packed, packed + size);
    // A spectrum of many samples makes a file longer than an illuminant file may be: it would
    // not read again, so it is not written.
    if (out.size() > kMaxIllFile)
        return 3;
    // Written beside the target and renamed over it, so a failed write keeps the old file.
    return fdb_write_file_atomic(path, out.data(), out.size()) == 0 ? 0 : 4;
}

// Looks a name up in the list, ignoring case, and returns the first match. The pointer is to the
// object in the list, not a copy, so the caller must not delete it. A missing or unknown name is
// reported and gives null.
TIlluminant *TIlluminantFactory::GetIlluminant(const char *name)
{
    if (!name || !*name) {
        reuse_errorf(kFacFile, __LINE__, "%s", "Specify illuminant name");
        return nullptr;
    }
    for (TObjEl *e = list_ ? list_->At(0) : nullptr; e; e = list_->After(e)) {
        auto *ill = static_cast<TIlluminant *>(e->object);
        if (iequal(ill->Name(), name))
            return ill;
    }
    // Reached only when no entry has the full name, so an exact match takes precedence over this
    // substitute, which is announced by a warning.
    if (iequal(name, "CIE Illuminant D50")) {
        for (TObjEl *e = list_ ? list_->At(0) : nullptr; e; e = list_->After(e)) {
            auto *ill = static_cast<TIlluminant *>(e->object);
            if (iequal(ill->Name(), "D50")) {
                reuse_warning(6, "Illuminant \"CIE Illuminant D50\" was replaced by illuminant \"D50\"");
                return ill;
            }
        }
    }
    reuse_errorf(kFacFile, __LINE__, "%s", "No Illuminant with this name available");
    return nullptr;
}

TIlluminant *TIlluminantFactory::GetIlluminantByTemperature(double kelvin)
{
    char name[32];
    // Rounds to hundreds of kelvin: 6504 gives 65 and the name "D65", 5000 gives "D50". An
    // illuminant of that name must already be in the list.
    std::snprintf(name, sizeof name, "D%2d", int(kelvin / 100 + 0.5));
    return GetIlluminant(name);
}

// Adds every readable illuminant file of a folder. Files that fail to load are dropped without a
// message, and the result is 0 even if nothing was added; only a null folder gives 3.
int32_t TIlluminantFactory::LoadFolder(const char *folder)
{
    if (!folder)
        return 3;
    // Every entry of the folder ("*.*"); files that are no illuminant files are skipped below.
    std::vector<std::string> paths;
    DIRLIST *listing = dirlist_new(nullptr, folder, "*.*");
    std::vector<char> path(8192);
    while (listing && dirlist_next(listing, path.data()))
        paths.emplace_back(path.data());
    if (listing)
        dirlist_free(listing);
    for (const auto &p : paths) {
        auto *ill = new (std::nothrow) TIlluminant(p.c_str());
        if (!ill) {
            reuse_errorf(kFacFile, __LINE__, "%s", "No Memory of Ill creation");
            continue;
        }
        if (ill->Status() != 0) {
            delete ill;
            continue;
        }
        Add(ill);
    }
    return 0;
}

// Like the two methods below, it builds the object, deletes it if its status is not 0, and
// otherwise adds it to the list and returns it. Null means nothing was added.
TIlluminant *TIlluminantFactory::AddFromSpectrum(const TSpectrum *spectrum, const char *name)
{
    auto *ill = new (std::nothrow) TIlluminant(spectrum, name);
    if (!ill) {
        reuse_errorf(kFacFile, __LINE__, "%s", "No Memory for Ill Creation");
        return nullptr;
    }
    // The status must be checked before Add, or an illuminant without a usable spectrum could be
    // found by name later.
    if (ill->Status() != 0) {
        delete ill;
        return nullptr;
    }
    Add(ill);
    return ill;
}

TIlluminant *TIlluminantFactory::AddFromFile(const char *path)
{
    auto *ill = new (std::nothrow) TIlluminant(path);
    if (!ill) {
        reuse_errorf(kFacFile, __LINE__, "%s", "No Memory of Ill creation");
        return nullptr;
    }
    if (ill->Status() != 0) {
        delete ill;
        return nullptr;
    }
    Add(ill);
    return ill;
}

TIlluminant *TIlluminantFactory::AddFromMemory(const uint8_t *block, size_t size)
{
    auto *ill = new (std::nothrow) TIlluminant(block, size);
    if (!ill) {
        reuse_errorf(kFacFile, __LINE__, "%s", "No Memory for illuminant creation");
        return nullptr;
    }
    if (ill->Status() != 0) {
        delete ill;
        return nullptr;
    }
    Add(ill);
    return ill;
}

// The object itself is registered, not a copy, so it must be allocated with new and not be deleted
// by the caller afterwards.
int32_t TIlluminantFactory::Add(TIlluminant *illuminant)
{
    if (!illuminant) {
        reuse_errorf(kFacFile, __LINE__, "%s", "No Object specified");
        return -1;
    }
    return Register(illuminant);
}

int32_t TIlluminantFactory::WriteIlluminant(const TIlluminant *illuminant, const char *path)
{
    if (!illuminant || !path)
        return 3;
    return illuminant->Write(path);
}

// ---- observers ---------------------------------------------------------------------------

namespace {
const char *const kObserverNames[2] = {"2 degree", "10 degree"};

// The three curves of one observer in the order x, y, z, which the getters below rely on.
struct Cmf {
    std::unique_ptr<TSpectrum> f[3];
};

// Builds the curves of an observer on first use and keeps them until the program ends. call_once
// lets several threads ask at the same time, with one flag per observer so that only the curves
// needed are built. kind must be 0 or 1.
const Cmf &cmf(int kind)
{
    static Cmf table[2];
    static std::once_flag once[2];
    std::call_once(once[kind], [kind] {
        double wl[81];
        // 81 samples in 5 nm steps, from 380 to 780 nm.
        for (int i = 0; i < 81; ++i)
            wl[i] = 380 + 5 * i;
        const double *src[2][3] = {{kCie1931_xbar, kCie1931_ybar, kCie1931_zbar},
                                   {kCie1964_xbar, kCie1964_ybar, kCie1964_zbar}};
        for (int c = 0; c < 3; ++c)
            table[kind].f[c] = std::make_unique<TSpectrum>(81, wl, src[kind][c]);
    });
    return table[kind];
}
} // namespace

// Any other number sets status 2 but leaves kind_ at 0, so the getters still index the tables
// within bounds. TColorimetry passes 2 on purpose to get an observer that is marked as failed.
TObserver::TObserver(int32_t kind)
{
    if (kind < 0 || kind > 1) {
        status_ = 2;
        kind_ = 0;
        return;
    }
    kind_ = kind;
}

// The name must match exactly, including case; null or another name gives status 2.
TObserver::TObserver(const char *name)
{
    if (name && std::strcmp(name, kObserverNames[0]) == 0)
        kind_ = 0;
    else if (name && std::strcmp(name, kObserverNames[1]) == 0)
        kind_ = 1;
    else
        status_ = 2;
}

// Only the kind and the status are copied, because the curves are shared by all observers of a
// kind.
TObserver::TObserver(const TObserver &o) : kind_(o.kind_), status_(o.status_) {}

TObserver &TObserver::operator=(const TObserver &o)
{
    kind_ = o.kind_;
    status_ = o.status_;
    return *this;
}

const char *TObserver::Name() const { return kObserverNames[kind_]; }
// The pointer belongs to the shared table: it outlives this observer and must not be deleted.
const TSpectrum *TObserver::GetXBar() const { return cmf(kind_).f[0].get(); }
const TSpectrum *TObserver::GetYBar() const { return cmf(kind_).f[1].get(); }
const TSpectrum *TObserver::GetZBar() const { return cmf(kind_).f[2].get(); }

// The stimulus is summed as it is and not multiplied by the illuminant, which only sets the scale.
// It must therefore already be the light reaching the eye; a stimulus equal to the illuminant
// gives Y = 100. Returns 3 when the illuminant gives no positive Y.
int32_t TObserver::SpectrumToXYZ(const TSpectrum *stimulus, const TSpectrum *illuminant, double *xyz) const
{
    if (!stimulus || !illuminant || !xyz)
        return 2;
    const double *s = stimulus->GetValues(), *e = illuminant->GetValues();
    const double *x = GetXBar()->GetValues(), *y = GetYBar()->GetValues(), *z = GetZBar()->GetValues();
    double X = 0, Y = 0, Z = 0, norm = 0;
    for (int i = 0; i < kSpectrumGridCount; ++i) {
        X += x[i] * s[i];
        Y += y[i] * s[i];
        Z += z[i] * s[i];
        norm += y[i] * e[i];
    }
    if (!(norm > 0))
        return 3;
    const double k = 100.0 / norm;
    xyz[0] = X * k;
    xyz[1] = Y * k;
    xyz[2] = Z * k;
    return 0;
}

// For light sources: the factor is fixed instead of being derived from a white, so XYZ grows in
// proportion to the spectrum and Y is not tied to 100.
int32_t TObserver::EmissionToXYZ(const TSpectrum *spectrum, double *xyz) const
{
    if (!spectrum || !xyz)
        return 2;
    const double *s = spectrum->GetValues();
    const double *x = GetXBar()->GetValues(), *y = GetYBar()->GetValues(), *z = GetZBar()->GetValues();
    double X = 0, Y = 0, Z = 0;
    for (int i = 0; i < kSpectrumGridCount; ++i) {
        X += x[i] * s[i];
        Y += y[i] * s[i];
        Z += z[i] * s[i];
    }
    xyz[0] = X * 6.83;
    xyz[1] = Y * 6.83;
    xyz[2] = Z * 6.83;
    return 0;
}

// Hands out the static array, which the caller must not free. Either argument may be null.
void TObserver::GetNames(const char *const **names, int32_t *count)
{
    if (names)
        *names = kObserverNames;
    if (count)
        *count = 2;
}

// ---- measurement geometries ------------------------------------------------------------

namespace {
// The position of a name is the geometry index that the constructor, NameOf and IndexOf use, so
// reordering the list changes the meaning of stored indices.
const char *const kGeomNames[13] = {"Ill 45, Obs 0",
                                    "Ill 0, Obs 45",
                                    "Ill Diffuse, Obs 8",
                                    "Ill Diffuse, Obs 8, Specular included",
                                    "Ill 8, Obs Diffuse",
                                    "Ill 8, Obs Diffuse, Specular included",
                                    "Ill None, Obs 0",
                                    "Ill 45, Obs 0, Pol Filter",
                                    "Ill 45, Obs 0, D65 Filter",
                                    "Ill 45, Obs 0, UV Filter",
                                    "Ill None, Obs 0, Pol Filter",
                                    "Ill None, Obs 0, D65 Filter",
                                    "Ill None, Obs 0, UV Filter"};
}

// Valid indices are 0 to 12; others set status 2 and fall back to index 0.
TMeasGeom::TMeasGeom(int32_t index)
{
    if (index < 0 || index > 12) {
        index_ = 0;
        status_ = 2;
        return;
    }
    index_ = index;
}

// Compares with case, unlike IndexOf. A null name skips the loop and ends with status 2 like an
// unknown one.
TMeasGeom::TMeasGeom(const char *name)
{
    for (int i = 0; name && i < 13; ++i)
        if (std::strcmp(name, kGeomNames[i]) == 0) {
            index_ = i;
            return;
        }
    status_ = 2;
}

void TMeasGeom::GetNames(const char *const **names, int32_t *count)
{
    if (names)
        *names = kGeomNames;
    if (count)
        *count = 13;
}

// Returns a static string, or null after reporting an error for an index outside 0 to 12.
const char *TMeasGeom::NameOf(int32_t index)
{
    if (index < 0 || index > 12) {
        reuse_errorf(kGeomFile, __LINE__, "%s", "Unkown Geometry");
        return nullptr;
    }
    return kGeomNames[index];
}

// Ignores case. Null and unknown names are both reported and give -1, which NameOf and the
// constructor reject.
int32_t TMeasGeom::IndexOf(const char *name)
{
    for (int i = 0; name && i < 13; ++i)
        if (iequal(name, kGeomNames[i]))
            return i;
    reuse_errorf(kGeomFile, __LINE__, "%s", "Unkown Geometry");
    return -1;
}
