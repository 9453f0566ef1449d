// The ICC device process: device values through the tables of an ICC device profile, its
// private data, a cached copy of its profile and a sampled table for bulk conversions.
#include "tprociccdev.h"

#include "tcachefile.h"
#include "tcolorimetry.h"
#include "ticcdeviceprof.h"
#include "tlibrary.h"
#include "tproc_block.h"
#include "tproclinkgcrpar.h"

#include <platform/os/os.h>

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace {
constexpr const char *kSource = "QXCMS/CMS/Private/Source/tprociccdev";
// XYZ values in this class are scaled to Y = 100 for white, and this white is the reference for
// every Lab conversion below.
constexpr double kD50[3] = {96.42, 100.0, 82.49};
// Points of the sampled table: about this many grid points over the device cube.
constexpr int64_t kFastTablePoints = 300000;
// Colour difference (CIELAB) within which a profile's own B2A and A2B tables count as
// reproducing a colour when the profile has no gamut tag.
constexpr double kTableReached = 1.0;

// Rendering-intent code of the colour management to the ICC intent of the tables.
int32_t icc_intent(int32_t intent)
{
    // ICC numbers its tables 0 perceptual, 1 colorimetric and 2 saturation. Absolute requests (5)
    // land on 1 as well; the media white is then applied outside the table, in DevToXYZRaw and
    // XYZToDev.
    switch (intent) {
    case 2:
        return 0;
    case 4:
        return 2;
    default:
        return 1;
    }
}

const char *file_part(const char *path)
{
    // The result points into the argument and lives no longer than it does. A path without a slash
    // is returned whole.
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The two branches meet at t = e: the cube root gives 6/29, and k * e is 8, so the linear branch
// gives (8 + 16) / 116, which is 6/29 too.
inline double lab_f(double t)
{
    constexpr double e = 216.0 / 24389.0, k = 24389.0 / 27.0;
    return t > e ? std::cbrt(t) : (k * t + 16.0) / 116.0;
}

// Negative components, which a table can deliver, are raised to 0 first. XYZ of 0 gives 16/116 for
// all three terms and therefore Lab 0, 0, 0.
void xyz_to_lab_d50(const double *xyz, double *lab)
{
    const double fx = lab_f(std::max(xyz[0], 0.0) / kD50[0]);
    const double fy = lab_f(std::max(xyz[1], 0.0) / kD50[1]);
    const double fz = lab_f(std::max(xyz[2], 0.0) / kD50[2]);
    lab[0] = 116.0 * fy - 16.0;
    lab[1] = 500.0 * (fx - fy);
    lab[2] = 200.0 * (fy - fz);
}
} // namespace

TProcICCDev::TProcICCDev(TLibrary *library, const char *path, const char *name) : TProc(library)
{
    // A null path is stored as an empty one, which InitFromHeader then reports with status 1.
    profile_path_ = path ? path : "";
    if (SetName(name ? name : file_part(profile_path_.c_str())) != 0) {
        status_ = 1;
        return;
    }
    // Taken from name_ after SetName, so it holds the name as the base class stored it.
    base_name_ = name_;
    subtype_ = "iccdevproc";
    InitFromHeader();
}

// Takes names, inks and type from an existing description and binds them to a profile; Attach
// decides what of the description survives the profile's header. Callers must look at the status
// afterwards.
TProcICCDev::TProcICCDev(const TProc &description, const char *path, const int32_t *ink_order) : TProc(description)
{
    subtype_ = "iccdevproc";
    permanent_ = description.IsPermanent();
    default_ = description.IsDefault();
    Attach(path, ink_order);
}

// Leaves the object without a profile. Attach, or Read which calls it, has to run before any
// conversion.
TProcICCDev::TProcICCDev(const TProc &description) : TProc(description)
{
    subtype_ = "iccdevproc";
    permanent_ = description.IsPermanent();
    default_ = description.IsDefault();
}

void TProcICCDev::Attach(const char *path, const int32_t *ink_order)
{
    profile_path_ = path ? path : "";
    // InitFromHeader overwrites the type, the inks and the black index with those of the profile,
    // so the description's own are saved here and put back afterwards.
    const std::string type = type_;
    const std::vector<std::string> names = ink_names_, books = ink_books_;
    const int32_t black = black_index_;
    InitFromHeader();
    if (status_ != 0)
        return;
    // The description's inks name the profile's channels in its own order.
    if (!names.empty()) {
        if (int32_t(names.size()) != GetNrOfInks()) {
            reuse_error("Ink count of the process does not match its profile", kSource, __LINE__);
            status_ = 1;
            return;
        }
        std::vector<const char *> n, b;
        for (size_t i = 0; i < names.size(); ++i)
            n.push_back(names[i].c_str()), b.push_back(books[i].c_str());
        // The pointer lists refer to the saved copies, not to ink_names_ and ink_books_, which
        // this call replaces.
        SetInks(int32_t(names.size()), n.data(), b.data());
        black_index_ = black;
    }
    if (!type.empty())
        type_ = type;
    // Without an order the identity set by InitFromHeader stays. Entry i names the profile channel
    // that ink i of the process goes to.
    if (ink_order) {
        for (int32_t i = 0; i < GetNrOfInks(); ++i) {
            // Accepts nothing but a permutation of the channels: {1, 0, 2, 2} fails at the last
            // entry because 2 already occurs before it. A missing or doubled channel would leave a
            // device value unset in DevToXYZRaw.
            if (ink_order[i] < 0 || ink_order[i] >= GetNrOfInks() ||
                std::count(ink_order, ink_order + i, ink_order[i]) != 0) {
                reuse_error("Bad ink order for the profile", kSource, __LINE__);
                status_ = 1;
                return;
            }
            ink_order_[size_t(i)] = ink_order[i];
        }
    }
}

// The loaded profile, the methods found, the sampled table and the profile bytes are not taken
// over. The copy loads its own when first needed, so no method pointer refers into the other
// object's profile.
TProcICCDev::TProcICCDev(const TProcICCDev &other)
    : TProc(other), profile_path_(other.profile_path_), ink_order_(other.ink_order_), use_tables_(other.use_tables_)
{
    std::copy(other.media_white_, other.media_white_ + 3, media_white_);
    // The preset is deep-copied because each object owns its own. A failed clone shows as status
    // 3, so a copy needs its status looked at even when the allocation succeeded.
    if (other.gcr_preset_) {
        gcr_preset_.reset(other.gcr_preset_->Clone());
        if (!gcr_preset_)
            status_ = 3;
    }
}

// Defined here because destroying the unique_ptr to TProcLinkGCRPar needs the complete type.
TProcICCDev::~TProcICCDev() = default;

// Takes ownership; a preset set before is deleted, and a null pointer clears it.
void TProcICCDev::SetGCRPreset(std::unique_ptr<TProcLinkGCRPar> preset) { gcr_preset_ = std::move(preset); }

TProc *TProcICCDev::Clone() const { return new (std::nothrow) TProcICCDev(*this); }

// Copies this process under a new name and gives the copy its own correction group. The base name
// is set from this object, so the variant still refers to the process it came from. Returns null
// when memory or the name fails.
TProc *TProcICCDev::MakeVariant(TWFC *group, const char *name) const
{
    std::unique_ptr<TProcICCDev> p(new (std::nothrow) TProcICCDev(*this));
    if (!p)
        return nullptr;
    if (p->SetName(name) != 0)
        return nullptr;
    p->SetBaseName(GetFileName());
    p->SetCorrectionGroup(group);
    return p.release(); // the caller's
}

// Reads just the header, so a process can be described without loading its tables; GetProfile
// loads those later. Everything derived from the header is set here, which is why Attach runs it
// before restoring the description.
void TProcICCDev::InitFromHeader()
{
    if (profile_path_.empty()) {
        reuse_error("No ICC profile for the process", kSource, __LINE__);
        status_ = 1;
        return;
    }
    TICCHead head(profile_path_.c_str(), nullptr);
    // At most 15 channels are accepted. The conversions rely on this bound, as they hold device
    // values in arrays of 16.
    if (head.GetStatus() != 0 || head.GetChannelCount() <= 0 || head.GetChannelCount() > 15) {
        reuse_errorf(kSource, __LINE__, "Cannot read ICC profile %s", profile_path_.c_str());
        status_ = 1;
        return;
    }
    const int32_t n = head.GetChannelCount();
    std::vector<const char *> names, books;
    for (int32_t i = 0; i < n; ++i) {
        // Header name lists may be shorter than the channel count; the missing names become empty
        // strings so that SetInks gets n entries in both lists.
        names.push_back(size_t(i) < head.GetInkNames().size() ? head.GetInkNames()[size_t(i)].c_str() : "");
        books.push_back(size_t(i) < head.GetGroupNames().size() ? head.GetGroupNames()[size_t(i)].c_str() : "");
    }
    SetInks(n, names.data(), books.data());
    // A black channel outside the profile's channels counts as none. The single channel of a
    // one-channel profile is black regardless of the header.
    black_index_ = head.GetBlackChannel() < n ? head.GetBlackChannel() : -1;
    if (n == 1)
        black_index_ = 0;
    type_ = head.GetKindName() && *head.GetKindName() ? head.GetKindName() : "print";
    // Device values of no ink and of full ink in the profile's own units.
    wenc = head.GetNormHigh() < head.GetNormLow() ? head.GetNormLow() : head.GetNormHigh();
    // wenc has received the larger of the two norms and benc gets the smaller: a high norm of 255
    // and a low norm of 0 give 255 for white and 0 for black.
    benc = head.GetNormHigh() < head.GetNormLow() ? head.GetNormHigh() : head.GetNormLow();
    // A high norm of 0 replaces both values just set, whatever the low norm is. It runs last for
    // that reason.
    if (std::fabs(head.GetNormHigh()) < 0.001) {
        // Printing spaces: percent of ink, no ink at 0.
        wenc = 0;
        benc = 100;
    }
    // Identity to start with; Attach changes it when an ink order is given.
    ink_order_.resize(size_t(n));
    for (int32_t i = 0; i < n; ++i)
        ink_order_[size_t(i)] = i;
    illuminant_name_ = "CIE Illuminant D50";
}

// Loads the profile on first use and keeps it for the life of the object. A failed load returns
// null without changing the status, so the next call tries again. The pointer stays owned by this
// object.
TICCDeviceProf *TProcICCDev::GetProfile()
{
    if (!profile_ && status_ == 0) {
        auto p = std::unique_ptr<TICCDeviceProf>(new (std::nothrow) TICCDeviceProf(profile_path_.c_str()));
        if (!p || p->GetStatus() != 0 || p->LoadTagData() != 0) {
            reuse_errorf(kSource, __LINE__, "Cannot load ICC profile %s", profile_path_.c_str());
            return nullptr;
        }
        // The header was read earlier, in InitFromHeader, and the file may have been replaced
        // since. Another channel count would no longer fit the inks and the ink order.
        if (p->GetChannelCount() != GetNrOfInks()) {
            reuse_errorf(kSource, __LINE__, "ICC profile %s changed on disk", profile_path_.c_str());
            return nullptr;
        }
        double white[3];
        // Without a usable media white the value already held stays. Code that reads media_white_
        // has to have gone through GetProfile first.
        if (p->GetMediaWhitePoint(white) == 0 && white[1] > 0)
            std::copy(white, white + 3, media_white_);
        // Stored after all checks, so a non-null profile_ is one that loaded fully and matches the
        // inks.
        profile_ = std::move(p);
    }
    return profile_.get();
}

int32_t TProcICCDev::Load() { return GetProfile() ? 0 : -1; }

// ---------------------------------------------------------------- text block

namespace {
// Largest profile a text block carries.
constexpr size_t kMaxBlockProfile = size_t(8) << 20;

bool read_whole_file(const std::string &path, size_t max, std::vector<uint8_t> *out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // tellg returns -1 on failure, so the sign is tested before the size is compared as unsigned.
    // A file above the limit is refused rather than cut.
    if (size < 0 || uint64_t(size) > max)
        return false;
    in.seekg(0);
    out->resize(size_t(size));
    // An empty file succeeds with an empty vector; is_device_profile turns it down afterwards by
    // its length.
    return size == 0 || bool(in.read(reinterpret_cast<char *>(out->data()), size));
}

// The header of a device profile: declared size equal to the bytes, the signature, and a
// device class of scanners, displays or printers.
bool is_device_profile(const std::vector<uint8_t> &b)
{
    // A profile has a 128-byte header followed by a 4-byte tag count, so anything shorter than 132
    // bytes cannot be one. The check also covers the fixed offsets read below.
    if (b.size() < 132)
        return false;
    // ICC numbers are big-endian: the bytes 00 01 00 00 declare 65536 bytes.
    const uint32_t declared = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
    const char *c = reinterpret_cast<const char *>(b.data()) + 12;
    return declared == b.size() && std::memcmp(b.data() + 36, "acsp", 4) == 0 &&
           (std::memcmp(c, "scnr", 4) == 0 || std::memcmp(c, "mntr", 4) == 0 || std::memcmp(c, "prtr", 4) == 0);
}

// Read joins this name to a folder of the library, so it must be a single path component. Names
// starting with a dot are refused, and the test for an empty name comes first because n[0] is read
// last.
bool plain_profile_name(const std::string &n)
{
    return !n.empty() && n.size() < 200 && n != "." && n != ".." && n.find('/') == std::string::npos &&
           n.find('\\') == std::string::npos && n[0] != '.';
}
} // namespace

// Writes the base fields, then the profile's name, the ink order, the table switch and the profile
// itself, so the block can be read where the profile file does not exist. Read expects these same
// field names.
int32_t TProcICCDev::WriteFields(std::ostream &out) const
{
    if (TProc::WriteFields(out) != 0)
        return -1;
    std::vector<uint8_t> bytes;
    // The profile is checked with the limits Read applies, so a block this method completes is not
    // refused there for its size or header.
    if (!read_whole_file(profile_path_, kMaxBlockProfile, &bytes) || !is_device_profile(bytes)) {
        reuse_errorf(kSource, __LINE__, "Cannot read ICC profile %s", profile_path_.c_str());
        return -1;
    }
    out << "iccfile " << file_part(profile_path_.c_str()) << "@ENDPROCFIELD\n";
    std::string order;
    // Written as a comma-separated list without blanks, such as 3,0,1,2, which Read splits at the
    // commas.
    for (size_t i = 0; i < ink_order_.size(); ++i) {
        if (i)
            order += ',';
        order += std::to_string(ink_order_[i]);
    }
    out << "inkorder " << order << "@ENDPROCFIELD\n";
    out << "usetables " << use_tables_ << "@ENDPROCFIELD\n";
    procblock::PutBytes(out, "iccdata", bytes.data(), bytes.size());
    return out ? 0 : -1;
}

// Restores a process from its text block: base fields first, then the embedded profile is checked,
// stored in the library's writable tree and attached. A failure returns -1 with status 1 where
// this method finds it.
int32_t TProcICCDev::Read(TIdb *idb, TCorPitDb *corrections, std::istream &in)
{
    // Becomes true just when this call creates a new profile file, not when it finds an equal one.
    wrote_profile_ = false;
    std::string block;
    // The whole block is gathered first because it is used twice: as a stream for the base class
    // and as text for the fields of this class.
    if (!procblock::Collect(in, &block)) {
        status_ = 1;
        return -1;
    }
    std::istringstream fields(block);
    if (TProc::Read(idb, corrections, fields) != 0) {
        status_ = 1;
        return -1;
    }
    subtype_ = "iccdevproc";
    std::string file, order_text, tables;
    std::vector<uint8_t> bytes;
    // Name and contents are both checked before anything is written to disk.
    if (!procblock::Value(block, "iccfile", &file) || !plain_profile_name(file) ||
        !procblock::GetBytes(block, "iccdata", kMaxBlockProfile, &bytes) || !is_device_profile(bytes)) {
        reuse_errorf(kSource, __LINE__, "The block of process %s carries no usable ICC profile", GetName());
        status_ = 1;
        return -1;
    }
    std::vector<int32_t> order;
    if (procblock::Value(block, "inkorder", &order_text) && !order_text.empty()) {
        std::istringstream list(order_text);
        std::string item;
        // The size test bounds a long list to 17 entries; the comparison with the ink count
        // further down then refuses it.
        while (std::getline(list, item, ',') && order.size() <= 16) {
            char *end = nullptr;
            const long v = std::strtol(item.c_str(), &end, 10);
            // strtol stops at the first character that is not part of the number, so a remaining
            // character, as in "3x", marks a bad entry. Doubled channels are left to Attach.
            if (item.empty() || *end || v < 0 || v > 15) {
                reuse_error("Bad ink order for the profile", kSource, __LINE__);
                status_ = 1;
                return -1;
            }
            order.push_back(int32_t(v));
        }
    }
    // Any text other than "1" switches the tables off, while a missing field leaves the setting as
    // it was.
    if (procblock::Value(block, "usetables", &tables))
        use_tables_ = tables == "1" ? 1 : 0;
    // The profile's place in the writable tree: its own file name, or a free variant of it
    // when another profile has that name.
    if (!library_) {
        status_ = 1;
        return -1;
    }
    const size_t dot = file.rfind('.');
    // The extension is split off so that a variant's number goes before it: "press.icc" is tried
    // first, then "press_1.icc" and "press_2.icc". A name without a dot just gets the number
    // appended.
    const std::string stem = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
    const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : file.substr(dot);
    std::string path;
    for (int32_t k = 0; k < 1000 && path.empty(); ++k) {
        const std::string name = k == 0 ? file : stem + "_" + std::to_string(k) + ext;
        char candidate[2048];
        if (library_->GetPath(candidate, sizeof candidate, "icc", name.c_str(), "", "w", false, nullptr) != 0)
            break;
        std::vector<uint8_t> present;
        if (!TLibrary::FileExists(candidate)) {
            // The folder is the candidate path less the length of the name, and it has to exist
            // before the file can be written.
            const std::string folder(candidate, std::strlen(candidate) - name.size());
            qxos::MakeDirectories(folder);
            if (!qxos::WriteFileAtomically(candidate, bytes.data(), bytes.size())) {
                reuse_errorf(kSource, __LINE__, "Cannot write ICC profile %s", candidate);
                break;
            }
            wrote_profile_ = true;
            path = candidate;
        } else if (read_whole_file(candidate, kMaxBlockProfile, &present) && present == bytes) {
            // A file with the same bytes is reused, so reading one block twice does not store the
            // profile twice. A file with other contents is left alone and the next number is
            // tried.
            path = candidate;
        }
    }
    if (path.empty()) {
        status_ = 1;
        return -1;
    }
    // Compared with the inks the base class has read, before Attach, which indexes the order by
    // channel without knowing its length.
    if (!order.empty() && order.size() != ink_names_.size()) {
        reuse_error("Bad ink order for the profile", kSource, __LINE__);
        status_ = 1;
        return -1;
    }
    // Attach keeps the ink names, books and type just read and takes the rest from the stored
    // profile.
    Attach(path.c_str(), order.empty() ? nullptr : order.data());
    return status_ == 0 ? 0 : -1;
}

// Finds the table for an intent in either direction. One result is remembered per direction, so
// repeated conversions with the same intent skip the search, while alternating intents repeat it.
TICCDeviceMethod *TProcICCDev::Method(int32_t intent, bool to_device)
{
    FoundMethod &found = found_[to_device ? 0 : 1];
    if (found.method && found.intent == intent)
        return found.method;
    TICCDeviceProf *p = GetProfile();
    if (!p)
        return nullptr;
    const int32_t type = to_device ? ICC_PCSXYZ2DEV : ICC_DEV2PCSXYZ;
    // The table of the intent, else the perceptual one, else whatever the profile has.
    TICCDeviceMethod *m = nullptr;
    // Intent 4 tries the saturation table and then the perceptual one; an intent that already maps
    // to 0 simply looks for the same table twice.
    for (int32_t i : {icc_intent(intent), 0})
        if ((m = p->GetMethod(TICCMethodContext(type, i, 2))) != nullptr)
            break;
    if (!m)
        m = p->GetMethod(TICCMethodContext(type, -1, -1));
    // Failures are not remembered, so the slot keeps its earlier method and intent as a matching
    // pair.
    if (m)
        found = FoundMethod{intent, m, false};
    return m;
}

// Finds the table for XYZ to device values and tells the caller whether its extra output is a
// gamut distance. XYZToDev reads that output just when gamut_step is set; otherwise it compares
// colours itself.
TICCDeviceMethod *TProcICCDev::TableInverse(int32_t intent, bool *gamut_step)
{
    FoundMethod &found = found_[2];
    if (found.method && found.intent == intent) {
        *gamut_step = found.gamut_step;
        return found.method;
    }
    *gamut_step = false;
    TICCDeviceProf *p = GetProfile();
    if (!p || !p->Head())
        return nullptr;
    const bool display = std::memcmp(p->Head()->GetDeviceClass(), "mntr", 4) == 0;
    // The table of the intent, else the perceptual one; a profile without gamut tag has no
    // such method and inverts through its bare B2A table; else whatever the profile has.
    TICCDeviceMethod *m = nullptr;
    for (int32_t i : {icc_intent(intent), 0}) {
        // For display profiles the flag stays off even though the method was found, so their gamut
        // result comes from the round trip in XYZToDev.
        if ((m = p->GetMethod(TICCMethodContext(ICC_PCSXYZ2DEV, i, 2))) != nullptr) {
            *gamut_step = !display;
            break;
        }
        // Tried before moving on to the perceptual table, so a bare table of the wanted intent
        // wins over a full perceptual method.
        if ((m = BareTableInverse(i)) != nullptr)
            break;
    }
    if (!m)
        m = p->GetMethod(TICCMethodContext(ICC_PCSXYZ2DEV, -1, -1));
    // The flag is remembered with the method, since a later call returns both without searching
    // again.
    if (m)
        found = FoundMethod{intent, m, *gamut_step};
    return m;
}

// Builds a method from the B2A table alone, at most one per ICC intent. The object stays in
// bare_b2a_, and callers get a pointer they must not delete.
TICCDeviceMethod *TProcICCDev::BareTableInverse(int32_t icc_intent)
{
    if (icc_intent < 0 || icc_intent > 2)
        return nullptr;
    const size_t x = size_t(icc_intent);
    // A null result counts as an answer too: after a failed attempt null is returned at once
    // instead of building again.
    if (bare_b2a_tried_[x])
        return bare_b2a_[x].get();
    bare_b2a_tried_[x] = 1;
    TICCDeviceProf *p = GetProfile();
    TICCTagTable *table = p ? p->Table() : nullptr;
    if (!table || !p->Head())
        return nullptr;
    static const char *const names[3] = {"B2A0", "B2A1", "B2A2"};
    auto sig = [](const char *s) {
        return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
               uint32_t(uint8_t(s[3]));
    };
    if (!table->HasTag(sig(names[x]), 0))
        return nullptr;
    // XYZ of the connection space (Y = 100) to its encoding, to Lab for a Lab profile, through
    // the B2A table, to device values: the profile's own chain without the gamut step.
    uint32_t sigs[4];
    // A Lab profile with intent 0 gets the four steps _XNO, _lxr, B2A0, _dno; an XYZ profile
    // leaves out _lxr and has three.
    int32_t count = 0;
    sigs[count++] = sig("_XNO");
    if (p->Head()->IsLabPCS())
        sigs[count++] = sig("_lxr");
    sigs[count++] = sig(names[x]);
    sigs[count++] = sig("_dno");
    auto *context = new (std::nothrow) TICCMethodContext(ICC_PCSXYZ2DEV, icc_intent, 2);
    if (!context) {
        reuse_error("NoMemory", kSource, __LINE__);
        return nullptr;
    }
    std::unique_ptr<TICCDeviceMethod> m(new (std::nothrow) TICCDeviceMethod(table, sigs, count, context, names[x]));
    if (!m) {
        // No method object took the context over, so it is freed here.
        delete context;
        reuse_error("NoMemory", kSource, __LINE__);
        return nullptr;
    }
    // The output count must equal the ink count, because callers read that many device values from
    // the result.
    if (m->Status() != 0 || m->GetChannelCount() < 0 || m->OutputChannels() != GetNrOfInks())
        return nullptr;
    bare_b2a_[x] = std::move(m);
    return bare_b2a_[x].get();
}

// Takes device values in the profile's channel order and gives XYZ relative to the media white.
// Reordering inks and applying an absolute white are left to the callers.
int32_t TProcICCDev::Evaluate(const double *device, double *xyz, int32_t intent)
{
    TICCDeviceMethod *m = Method(intent, false);
    if (!m) {
        reuse_error("No device to PCS table in ICC profile", kSource, __LINE__);
        return -1;
    }
    return ICCDeviceToXYZ(m, device, xyz) == 0 ? 0 : -1;
}

// Converts without the background correction, which DevToXYZ adds. Illuminant, observer and
// geometry are ignored because the tables are fixed to D50.
int32_t TProcICCDev::DevToXYZRaw(const double *values, double *xyz, int32_t intent, const TIlluminant *,
                                 const TObserver *, const TMeasGeom *)
{
    if (!values || !xyz || status_ != 0)
        return -1;
    const int32_t n = GetNrOfInks();
    double device[16];
    // Moves the values from the order of the process to that of the profile: with the order {3, 0,
    // 1, 2} the first value goes to channel 3. Values outside 0 to 1 are clamped first.
    for (int32_t i = 0; i < n; ++i)
        device[ink_order_[size_t(i)]] = std::clamp(values[i], 0.0, 1.0);
    if (Evaluate(device, xyz, intent) != 0)
        return -1;
    // The tables put the paper at D50, so an absolute colour is scaled back to the real paper:
    // with a media white of Y = 85, a result of Y = 100 becomes 85.
    if (intent == 5)
        for (int32_t k = 0; k < 3; ++k)
            xyz[k] *= media_white_[k] / kD50[k];
    return 0;
}

int32_t TProcICCDev::DevToXYZ(const double *values, double *xyz, int32_t intent, const TIlluminant *illuminant,
                              const TObserver *observer, const TMeasGeom *geometry, int32_t)
{
    const int32_t r = DevToXYZRaw(values, xyz, intent, illuminant, observer, geometry);
    // The correction gets the values in the order of the process and is skipped when the
    // conversion failed, as xyz then holds no result.
    if (r == 0)
        ApplyBackgrCorr(values, xyz);
    return r;
}

int32_t TProcICCDev::GetWhite(const TIlluminant *, const TObserver *, double *xyz)
{
    if (!xyz)
        return -1;
    std::copy(kD50, kD50 + 3, xyz);
    return 0;
}

int32_t TProcICCDev::AbsoluteToRelativeXYZ(const double *absolute, double *relative)
{
    // The media white is read with the profile.
    if (!absolute || !relative || !GetProfile())
        return -1;
    // The reverse of the scaling in DevToXYZRaw: with a media white of Y = 85, an absolute 85
    // becomes 100. A component whose white is not positive passes through unchanged instead of
    // dividing by zero.
    for (int32_t k = 0; k < 3; ++k)
        relative[k] = media_white_[k] > 0 ? absolute[k] * kD50[k] / media_white_[k] : absolute[k];
    return 0;
}

// Inverts through the profile's tables when the process or the call asks for it. If there is no
// fitting table or its evaluation fails, control drops to the general inversion of the base class
// at the end.
int32_t TProcICCDev::XYZToDev(const TIlluminant *illuminant, const TObserver *observer, const TMeasGeom *geometry,
                              TMap *map, const double *xyz, double *values, double *gamut, int32_t flags,
                              int32_t link_mode, int32_t *smooth_black, int32_t b2a, int32_t extended,
                              const char *channels, double max_coverage)
{
    if (!xyz || !values || status_ != 0)
        return -1;
    if (use_tables_ || b2a) {
        // Without a map the intent is 3, which icc_intent turns into the colorimetric table.
        const int32_t intent = map ? map->GetIntent() : 3;
        bool gamut_step = false;
        TICCDeviceMethod *m = TableInverse(intent, &gamut_step);
        const int32_t n = GetNrOfInks();
        if (m && m->OutputChannels() == n) {
            // The tables work relative to the media white: an absolute colour (intent 5, the
            // inverse of the absolute forward conversion) goes there first.
            double pcs[3] = {xyz[0], xyz[1], xyz[2]};
            if (intent == 5 && AbsoluteToRelativeXYZ(xyz, pcs) != 0)
                return -1;
            double device[16], aux = 0;
            if (m->Evaluate(pcs, device, &aux, 0) == 0) {
                // Reads through the same ink order that DevToXYZRaw writes through, so a value
                // returns to the ink it belongs to.
                for (int32_t i = 0; i < n; ++i)
                    values[i] = std::clamp(device[ink_order_[size_t(i)]], 0.0, 1.0);
                if (gamut) {
                    // The result is 0 for a reproducible colour and negative otherwise, its size
                    // being the distance: an aux of 3.5 is returned as -3.5.
                    if (gamut_step) {
                        // The gamut tag's distance: 0 inside, the distance outside.
                        *gamut = aux > 0 ? -aux : 0;
                    } else {
                        // No gamut tag: the colour counts as reproduced when the profile's
                        // device-to-PCS table brings the device values back to it.
                        double back[3], a[3], b[3];
                        // The array still holds the raw table output in the profile's order. That
                        // order is what Evaluate wants, so it is clamped but not reordered.
                        for (int32_t k = 0; k < n; ++k)
                            device[k] = std::clamp(device[k], 0.0, 1.0);
                        if (Evaluate(device, back, intent) != 0)
                            return -1;
                        // The comparison uses pcs rather than the caller's xyz, because Evaluate
                        // returns colours relative to the media white even for intent 5.
                        xyz_to_lab_d50(pcs, a);
                        xyz_to_lab_d50(back, b);
                        // A difference of 0.8 counts as reproduced and gives 0, one of 1.7 gives
                        // -1.7.
                        const double d = std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
                        *gamut = d > kTableReached ? -d : 0;
                    }
                }
                return 0;
            }
        }
    }
    return TProc::XYZToDev(illuminant, observer, geometry, map, xyz, values, gamut, flags, link_mode, smooth_black, b2a,
                           extended, channels, max_coverage);
}

// ---------------------------------------------------------------- black point

namespace {
// Inverse of xyz_to_lab_d50, with the linear branch below f = 6/29. Lab 0, 0, 0 gives f = 16/116 =
// 4/29 and so exactly the zero of that branch.
void lab_to_xyz_d50(const double *lab, double *xyz)
{
    constexpr double e = 6.0 / 29.0;
    const double fy = (lab[0] + 16.0) / 116.0, f[3] = {fy + lab[1] / 500.0, fy, fy - lab[2] / 200.0};
    for (int k = 0; k < 3; ++k)
        xyz[k] = kD50[k] * (f[k] > e ? f[k] * f[k] * f[k] : 3 * e * e * (f[k] - 4.0 / 29.0));
}

// A black point is taken neutral with a lightness of at most 50: a profile's darkest colour
// with a tint, or a lighter one, is a damaged table rather than a black worth mapping to.
void neutral_black(double *lab)
{
    lab[0] = std::clamp(lab[0], 0.0, 50.0);
    lab[1] = lab[2] = 0;
}

// The vertex of the parabola fitted by least squares to the points (x, y), clamped to [0, 50]
// (0 when the fit has no real root or there are too few points).
double fitted_black(const std::vector<double> &x, const std::vector<double> &y)
{
    // Returns the x at which the fitted curve reaches y = 0, taking the root with the positive
    // square root. For a = 0.001, b = 0 and c0 = -0.1 the discriminant is 0.0004 and the result
    // 0.02 / 0.002 = 10.
    const size_t n = x.size();
    if (n < 4)
        return 0;
    // s[k] collects the sums of x to the power k and t[k] the sums of y times x to the power k,
    // which is all the fit needs of the points.
    double s[5] = {double(n), 0, 0, 0, 0}, t[3] = {0, 0, 0};
    for (size_t i = 0; i < n; ++i) {
        const double xi = x[i];
        s[1] += xi, s[2] += xi * xi, s[3] += xi * xi * xi, s[4] += xi * xi * xi * xi;
        t[0] += y[i], t[1] += y[i] * xi, t[2] += y[i] * xi * xi;
    }
    // The normal equations of y = c + b x + a x^2, solved by Cramer's rule.
    const double m[3][3] = {{s[0], s[1], s[2]}, {s[1], s[2], s[3]}, {s[2], s[3], s[4]}};
    auto det = [](const double(&a)[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double d = det(m);
    // A vanishing determinant means the points do not fix a parabola, for instance when they share
    // fewer than three different x values.
    if (std::fabs(d) < 1e-300)
        return 0;
    double r[3];
    // For coefficient c the right-hand side t replaces column c of the matrix.
    for (int c = 0; c < 3; ++c) {
        double a[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                a[i][j] = j == c ? t[i] : m[i][j];
        r[c] = det(a) / d;
    }
    const double c0 = r[0], b = r[1], a = r[2];
    // A nearly straight fit would divide by almost zero below, so the zero of the line is used: b
    // = 0.02 and c0 = -0.1 give 5. A flat line has no zero and gives 0.
    if (std::fabs(a) < 1e-10)
        return std::fabs(b) < 1e-10 ? 0 : std::clamp(-c0 / b, 0.0, 50.0);
    const double disc = b * b - 4 * a * c0;
    if (disc <= 0)
        return 0;
    return std::clamp((-b + std::sqrt(disc)) / (2 * a), 0.0, 50.0);
}
} // namespace

bool TProcICCDev::HasTableTag(const char *name)
{
    TICCDeviceProf *p = GetProfile();
    TICCTagTable *table = p ? p->Table() : nullptr;
    if (!table)
        return false;
    // The name must have at least four characters. Going through uint8_t keeps a character above
    // 127 from spreading its sign bits into the other bytes.
    const uint32_t sig = (uint32_t(uint8_t(name[0])) << 24) | (uint32_t(uint8_t(name[1])) << 16) |
                         (uint32_t(uint8_t(name[2])) << 8) | uint32_t(uint8_t(name[3]));
    return table->HasTag(sig, 0) != 0;
}

// True when the profile can convert through curves, and for RGB also a matrix, without A2B tables.
// Gray needs its one curve, RGB all six tags; other colour spaces, CMYK among them, give false.
bool TProcICCDev::IsMatrixShaper()
{
    const char *space = GetProfile() && GetProfile()->Head() ? GetProfile()->Head()->GetColorSpace() : "";
    if (std::strncmp(space, "GRAY", 4) == 0)
        return HasTableTag("kTRC");
    if (std::strncmp(space, "RGB", 3) == 0)
        return HasTableTag("rXYZ") && HasTableTag("gXYZ") && HasTableTag("bXYZ") && HasTableTag("rTRC") &&
               HasTableTag("gTRC") && HasTableTag("bTRC");
    return false;
}

bool TProcICCDev::DarkestColorantBlack(int32_t intent, double *lab)
{
    static const char *const a2b[3] = {"A2B0", "A2B1", "A2B2"};
    // Without a table for this very intent or a matrix there is nothing to measure, although
    // Evaluate could still fall back to another table.
    if (!HasTableTag(a2b[icc_intent(intent)]) && !IsMatrixShaper())
        return false;
    // Device values 0 are the darkest of every kind of device: all inks full, or no light.
    const int32_t n = GetNrOfInks();
    // All channels are 0, so the ink order plays no part and the array can go to Evaluate as it
    // is.
    double device[16] = {}, xyz[3];
    if (n <= 0 || n > 16 || Evaluate(device, xyz, intent) != 0)
        return false;
    xyz_to_lab_d50(xyz, lab);
    // A lightness near white is the black of a negative device: no black to compensate.
    if (lab[0] > 95)
        lab[0] = 0;
    neutral_black(lab);
    return true;
}

// Sends a Lab colour to the device through the table of the intent and returns the colour the
// device then gives. The black point code uses it to see what the tables really do with dark
// colours.
bool TProcICCDev::RoundTrip(const double *lab, int32_t intent, double *out)
{
    bool gamut_step = false;
    TICCDeviceMethod *m = TableInverse(intent, &gamut_step);
    const int32_t n = GetNrOfInks();
    if (!m || m->OutputChannels() != n || n > 16)
        return false;
    double pcs[3], device[16], aux = 0, xyz[3];
    lab_to_xyz_d50(lab, pcs);
    if (m->Evaluate(pcs, device, &aux, 0) != 0)
        return false;
    // The values stay in the profile's channel order for both table steps; clamping limits them to
    // what the device can take.
    for (int32_t i = 0; i < n; ++i)
        device[i] = std::clamp(device[i], 0.0, 1.0);
    // The way back uses intent 3, the colorimetric table, whatever intent led to the device, so
    // the result is the colour as measured.
    if (Evaluate(device, xyz, 3) != 0)
        return false;
    xyz_to_lab_d50(xyz, out);
    return true;
}

// Estimates the black of this profile as a source. Returning true with lab at 0 means that there
// is no black to compensate, while false means that it could not be found.
bool TProcICCDev::SourceBlackPoint(int32_t intent, double *lab)
{
    lab[0] = lab[1] = lab[2] = 0;
    TICCDeviceProf *p = GetProfile();
    if (!p || !p->Head())
        return false;
    const TICCHead *head = p->Head();
    const bool output = std::memcmp(head->GetDeviceClass(), "prtr", 4) == 0;
    const bool cmyk = std::memcmp(head->GetColorSpace(), "CMYK", 4) == 0;
    if (icc_intent(intent) == 1 && output && cmyk) {
        // The darkest colour the press prints within the limits its tables set: black asked
        // perceptually, brought back colorimetrically.
        if (!HasTableTag("A2B0") && !IsMatrixShaper())
            return true; // no perceptual table: no black to compensate
        const double zero[3] = {0, 0, 0};
        // Intent 2 selects the perceptual table for the way to the device. If the round trip is
        // not possible, the darkest device colour is measured instead.
        if (!RoundTrip(zero, 2, lab))
            return DarkestColorantBlack(intent, lab);
        neutral_black(lab);
        return true;
    }
    return DarkestColorantBlack(intent, lab);
}

// Returns 0 with the black point in lab, or -1. The cases run from the simplest to the costliest:
// the fixed black of version 4, the source estimate, then a ramp through both tables for a
// destination.
int32_t TProcICCDev::DetectBlackPoint(int32_t intent, bool destination, double *lab)
{
    if (!lab)
        return -1;
    lab[0] = lab[1] = lab[2] = 0;
    TICCDeviceProf *p = GetProfile();
    if (status_ != 0 || !p || !p->Head())
        return -1;
    const TICCHead *head = p->Head();
    const int32_t icc = icc_intent(intent);
    if (head->MajorVersion() >= 4 && icc != 1) {
        // A matrix profile has no perceptual table, so its black is measured even in version 4.
        if (IsMatrixShaper())
            return DarkestColorantBlack(3, lab) ? 0 : -1;
        // The perceptual black of version 4 profiles.
        const double black[3] = {0.336, 0.34731, 0.287};
        // Y = 0.34731 lies on the linear branch of lab_f, which makes L about 903.3 * 0.0034731 =
        // 3.14; the small tint is then removed.
        xyz_to_lab_d50(black, lab);
        neutral_black(lab);
        return 0;
    }
    const char *space = head->GetColorSpace();
    static const char *const b2a[3] = {"B2A0", "B2A1", "B2A2"};
    const bool table =
        HasTableTag(b2a[icc]) && (std::strncmp(space, "GRAY", 4) == 0 || std::strncmp(space, "RGB", 3) == 0 ||
                                  std::strncmp(space, "CMYK", 4) == 0);
    // A source, or a destination whose B2A table is missing or whose colour space is not handled,
    // has no ramp to examine and gets the source estimate.
    if (!destination || !table)
        return SourceBlackPoint(intent, lab) ? 0 : -1;

    // A destination: the ramp of neutral lightness from 0 to 100 through the tables and back.
    double first[3] = {0, 0, 0};
    // For the colorimetric intent the source estimate is the first guess and may become the
    // answer. The other intents start from 0.
    if (icc == 1 && !SourceBlackPoint(intent, first))
        return -1;
    constexpr int kRamp = 256;
    double in[kRamp], out[kRamp];
    for (int l = 0; l < kRamp; ++l) {
        const double colour[3] = {l * 100.0 / (kRamp - 1), std::clamp(first[1], -50.0, 50.0),
                                  std::clamp(first[2], -50.0, 50.0)};
        double back[3];
        // One failed sample ends the detection, as the steps below need all 256 output values.
        if (!RoundTrip(colour, intent, back))
            return -1;
        in[l] = colour[0];
        out[l] = back[0];
    }
    // Working down from the light end makes the ramp non-decreasing: 3, 5, 4 becomes 3, 4, 4. The
    // two end points are not changed.
    for (int l = kRamp - 2; l > 0; --l)
        out[l] = std::min(out[l], out[l + 1]);
    // The normalisation below divides by this difference. Written as a negation, the test also
    // refuses values that are not numbers.
    if (!(out[0] < out[kRamp - 1]))
        return -1;
    const double lo_l = out[0], hi_l = out[kRamp - 1];
    if (icc == 1) {
        // Tables that bring the mid tones back where they were keep the first black.
        bool straight = true;
        // Inputs in the lowest fifth of the output range are exempt: with outputs from 10 to 95
        // the limit is 10 + 17 = 27, and above it each sample must come back within 4 units of
        // lightness.
        for (int l = 0; l < kRamp && straight; ++l)
            straight = in[l] <= lo_l + 0.2 * (hi_l - lo_l) || std::fabs(in[l] - out[l]) < 4.0;
        if (straight) {
            std::copy(first, first + 3, lab);
            return 0;
        }
    }
    // The shadow part of the normalised ramp, fitted by a parabola whose vertex is the black.
    const double lo = icc == 1 ? 0.1 : 0.03, hi = icc == 1 ? 0.5 : 0.25;
    std::vector<double> x, y;
    for (int l = 0; l < kRamp; ++l) {
        // Maps the output to 0 at its darkest and 1 at its lightest. With a range from 10 to 90,
        // an output of 30 gives 0.25, which is used for the colorimetric intent but falls just
        // outside the window of the others.
        const double v = (out[l] - lo_l) / (hi_l - lo_l);
        if (v >= lo && v < hi)
            x.push_back(in[l]), y.push_back(v);
    }
    if (x.size() < 3)
        return -1;
    // The points pair input lightness with normalised output, so the fit gives the input lightness
    // at which the output would reach the bottom of its range. The colour part comes from the
    // first estimate.
    lab[0] = fitted_black(x, y);
    lab[1] = first[1], lab[2] = first[2];
    return 0;
}

// ---------------------------------------------------------------- sampled table

int32_t TProcICCDev::BuildFastTable()
{
    const int32_t n = GetNrOfInks();
    // Above 8 channels no table is built, so DevToLabFast fails unless a background correction
    // sends it the exact way.
    if (n <= 0 || n > 8)
        return -1;
    // The largest grid within the point budget, at least 2 points per channel.
    int32_t g = 2;
    // Four channels get 23 points each, since 23^4 is 279841 and 24^4 is 331776; three channels
    // get 66. One channel would fit far more and stops at 256.
    while (std::pow(double(g + 1), n) <= double(kFastTablePoints) && g < 256)
        ++g;
    std::vector<int64_t> strides(static_cast<size_t>(n));
    int64_t total = 1;
    for (int32_t c = n - 1; c >= 0; --c) {
        // Strides count floats, three to a grid point, with the last channel running fastest:
        // three channels of 66 points have strides 13068, 198 and 3.
        strides[size_t(c)] = total * 3;
        total *= g;
    }
    std::vector<float> table;
    try {
        table.resize(size_t(total) * 3);
    } catch (const std::bad_alloc &) {
        reuse_error("NoMemory", kSource, __LINE__);
        return -1;
    }
    std::vector<int32_t> idx(size_t(n), 0);
    std::vector<double> v(static_cast<size_t>(n));
    for (int64_t p = 0; p < total; ++p) {
        int64_t rest = p;
        for (int32_t c = n - 1; c >= 0; --c) {
            // Splits the point number into digits of base g, last channel first. This matches the
            // strides, so point p starts at p * 3 in the table.
            idx[size_t(c)] = int32_t(rest % g);
            rest /= g;
            v[size_t(c)] = double(idx[size_t(c)]) / double(g - 1);
        }
        double xyz[3], lab[3];
        // Sampled without background correction, in the ink order of the process and with intent
        // 3; these choices hold for everything read from the table.
        if (DevToXYZRaw(v.data(), xyz, 3, nullptr, nullptr, nullptr) != 0)
            return -1;
        xyz_to_lab_d50(xyz, lab);
        for (int32_t k = 0; k < 3; ++k)
            table[size_t(p) * 3 + size_t(k)] = float(lab[k]);
    }
    // The members are set after all points succeeded. A failed build leaves the table empty, which
    // is how DevToLabFast sees that it still has to be built.
    fast_grid_ = g;
    fast_strides_ = std::move(strides);
    fast_table_ = std::move(table);
    return 0;
}

// Converts count colours to Lab for intent 3 by interpolating in the sampled table. The first call
// builds the table and later ones reuse it; a count of 0 converts nothing but can still trigger
// the build.
int32_t TProcICCDev::DevToLabFast(const double *values, double *lab, int64_t count)
{
    if (!values || !lab || count < 0 || status_ != 0)
        return -1;
    if (backgr_corr_) {
        // A background correction is not part of the sampled table: convert exactly.
        for (int64_t i = 0; i < count; ++i)
            if (DevToLab(values + i * GetNrOfInks(), lab + i * 3, 3, nullptr, nullptr, nullptr, nullptr, 0) != 0)
                return -1;
        return 0;
    }
    if (fast_table_.empty() && BuildFastTable() != 0)
        return -1;
    const int32_t n = GetNrOfInks();
    const double scale = double(fast_grid_ - 1);
    const float *t = fast_table_.data();
    const int64_t *st = fast_strides_.data();
    if (n == 4) {
        // Tetrahedral interpolation in the first three channels at the two grid planes of the
        // fourth, then linear between the planes.
        for (int64_t i = 0; i < count; ++i) {
            const double *v = values + i * 4;
            int32_t x0[4];
            double r[4];
            for (int32_t c = 0; c < 4; ++c) {
                // Not-a-number becomes 0 here because clamp would let it through and converting it
                // to an integer is undefined.
                const double s = std::clamp(std::isnan(v[c]) ? 0.0 : v[c], 0.0, 1.0) * scale;
                int32_t k = int32_t(s);
                // Keeps the upper neighbour inside the grid. With 23 points a value of 1 gives s =
                // 22, so the cell starts at 21 and the fraction is 1, which still yields the last
                // point.
                if (k >= fast_grid_ - 1)
                    k = fast_grid_ - 2;
                x0[c] = k;
                r[c] = s - k;
            }
            const float *base = t + x0[0] * st[0] + x0[1] * st[1] + x0[2] * st[2] + x0[3] * st[3];
            // The tetrahedron by the order of the fractions; its corners as offsets.
            int64_t o1, o2;
            double a, b, c3;
            const double rx = r[0], ry = r[1], rz = r[2];
            // From the base corner the path steps along the channels in falling order of their
            // fractions. Fractions 0.7, 0.2, 0.5 go along the first, then the third, then the
            // second channel, so a = 0.7, b = 0.5 and c3 = 0.2.
            if (rx >= ry) {
                if (ry >= rz) {
                    o1 = st[0];
                    o2 = st[0] + st[1];
                    a = rx;
                    b = ry;
                    c3 = rz;
                } else if (rx >= rz) {
                    o1 = st[0];
                    o2 = st[0] + st[2];
                    a = rx;
                    b = rz;
                    c3 = ry;
                } else {
                    o1 = st[2];
                    o2 = st[0] + st[2];
                    a = rz;
                    b = rx;
                    c3 = ry;
                }
            } else {
                if (rx >= rz) {
                    o1 = st[1];
                    o2 = st[0] + st[1];
                    a = ry;
                    b = rx;
                    c3 = rz;
                } else if (ry >= rz) {
                    o1 = st[1];
                    o2 = st[1] + st[2];
                    a = ry;
                    b = rz;
                    c3 = rx;
                } else {
                    o1 = st[2];
                    o2 = st[1] + st[2];
                    a = rz;
                    b = ry;
                    c3 = rx;
                }
            }
            // All six paths end at the corner opposite the base.
            const int64_t o3 = st[0] + st[1] + st[2];
            double out[2][3];
            for (int32_t plane = 0; plane < 2; ++plane) {
                const float *p = base + plane * st[3];
                // The sum amounts to corner weights 1 - a, a - b, b - c3 and c3. For 0.7, 0.5 and
                // 0.2 these are 0.3, 0.2, 0.3 and 0.2; they add up to 1, and none is negative
                // because a >= b >= c3.
                for (int32_t k = 0; k < 3; ++k)
                    out[plane][k] =
                        p[k] + a * (p[o1 + k] - p[k]) + b * (p[o2 + k] - p[o1 + k]) + c3 * (p[o3 + k] - p[o2 + k]);
            }
            double *l = lab + i * 3;
            for (int32_t k = 0; k < 3; ++k)
                l[k] = out[0][k] + r[3] * (out[1][k] - out[0][k]);
        }
        return 0;
    }
    // Any other channel count: multilinear over the 2^n corners.
    std::vector<int32_t> x0(static_cast<size_t>(n));
    std::vector<double> r(static_cast<size_t>(n));
    for (int64_t i = 0; i < count; ++i) {
        const double *v = values + i * n;
        int64_t off = 0;
        for (int32_t c = 0; c < n; ++c) {
            const double s = std::clamp(std::isnan(v[c]) ? 0.0 : v[c], 0.0, 1.0) * scale;
            // Same rule at the upper edge as in the four-channel case; a value of 1 uses the last
            // cell with fraction 1.
            int32_t k = std::min(int32_t(s), fast_grid_ - 2);
            x0[size_t(c)] = k;
            r[size_t(c)] = s - k;
            off += k * st[c];
        }
        double acc[3] = {0, 0, 0};
        for (int32_t corner = 0; corner < (1 << n); ++corner) {
            double w = 1;
            int64_t o = off;
            for (int32_t c = 0; c < n; ++c) {
                // Bit c of the corner number chooses the upper neighbour in channel c. With three
                // channels corner 5 is up in the first and third, so its weight is r0 * (1 - r1) *
                // r2.
                const bool up = corner & (1 << c);
                w *= up ? r[size_t(c)] : 1 - r[size_t(c)];
                if (up)
                    o += st[c];
            }
            // Values lying on grid points make many weights zero, and skipping those saves the
            // table reads without changing the sum.
            if (w == 0)
                continue;
            for (int32_t k = 0; k < 3; ++k)
                acc[k] += w * t[o + k];
        }
        std::copy(acc, acc + 3, lab + i * 3);
    }
    return 0;
}

// ---------------------------------------------------------------- profile data

const uint8_t *TProcICCDev::GetProfileData(int32_t *size)
{
    // Set to 0 first, so a caller that ignores the null result still sees no bytes.
    if (size)
        *size = 0;
    // The file is read once and kept. The returned pointer belongs to this object and stays valid
    // as long as it lives; later changes to the file are not seen.
    if (profile_bytes_.empty()) {
        std::ifstream in(profile_path_, std::ios::binary);
        if (!in)
            return nullptr;
        std::ostringstream s;
        s << in.rdbuf();
        const std::string bytes = s.str();
        // A profile is at most what its header can declare.
        if (bytes.size() < 128 || bytes.size() > 0x7fffffffu)
            return nullptr;
        profile_bytes_.assign(bytes.begin(), bytes.end());
    }
    if (size)
        *size = int32_t(profile_bytes_.size());
    return profile_bytes_.data();
}

int32_t TProcICCDev::GetICCHeader(char *creator5, char *version, char *device_class8, char *space8, char *pcs8,
                                  char *cmm8, int32_t *intent)
{
    TICCDeviceProf *p = GetProfile();
    if (!p || !p->Head())
        return -1;
    // GetHeaderInfo also delivers the date, which is not passed on to the caller.
    int32_t date[6];
    p->Head()->GetHeaderInfo(creator5, version, device_class8, space8, pcs8, cmm8, date);
    if (intent)
        *intent = p->Head()->GetRenderingIntent();
    return 0;
}

int32_t TProcICCDev::HasOwnProfile() const
{
    // Loading the profile fills a cache and so changes the object; the cast lets this const query
    // do it. A profile that cannot be loaded gives 0.
    auto *self = const_cast<TProcICCDev *>(this);
    TICCDeviceProf *p = self->GetProfile();
    return p && p->HasOwnRightsText() ? 1 : 0;
}

std::string TProcICCDev::GetCachedProfilePath() const
{
    if (!library_)
        return {};
    const std::string stored = proc_stored_name(name_.c_str());
    char path[2048];
    if (library_->GetPath(path, sizeof path, "cmn", stored.c_str(), nullptr, "w", false, nullptr) != 0)
        return {};
    std::string p = path;
    // The length is tested first because the comparison looks at the last four characters. "press"
    // becomes "press.icc", while "press.ICM" stays as it is.
    if (p.size() < 4 || (reuse_strcmp_nocase(p.c_str() + p.size() - 4, ".icc") != 0 &&
                         reuse_strcmp_nocase(p.c_str() + p.size() - 4, ".icm") != 0))
        p += ".icc";
    return p;
}

int32_t TProcICCDev::MakeCachedProfile()
{
    const std::string path = GetCachedProfilePath();
    if (path.empty())
        return -1;
    // An existing copy counts as success and is not compared with the profile.
    if (TLibrary::FileExists(path.c_str()))
        return 0;
    return rsys_copy(path.c_str(), profile_path_.c_str()) == 0 ? 0 : -1;
}

int32_t TProcICCDev::ReadPrivateData()
{
    if (private_read_)
        return 0;
    // Set before the work so that the block is parsed at most once and its values are not appended
    // a second time.
    private_read_ = 1;
    TICCDeviceProf *p = GetProfile();
    if (!p)
        return -1;
    int32_t size = 0;
    const uint8_t *d = p->GetPrivateData(&size);
    // A profile without private data is no error; the list just stays empty.
    if (!d || size <= 0)
        return 0;
    // The private data are text lines "KEYWORD value"; the block is bounded by its size.
    std::string text(reinterpret_cast<const char *>(d), size_t(size));
    std::istringstream in(text);
    std::string line;
    // At most 1024 pairs are kept; further lines are ignored.
    while (std::getline(in, line) && private_values_.size() < 1024) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The first blank separates keyword and value, and later blanks stay in the value. A line
        // without a blank, or starting with one, is skipped.
        const size_t blank = line.find(' ');
        if (blank == std::string::npos || blank == 0)
            continue;
        private_values_.emplace_back(line.substr(0, blank), line.substr(blank + 1));
    }
    return 0;
}

int32_t TProcICCDev::HasPrivateData()
{
    TICCDeviceProf *p = GetProfile();
    int32_t size = 0;
    if (!p || !p->GetPrivateData(&size))
        return 0;
    return ReadPrivateData() == 0 ? 1 : 0;
}

const char *TProcICCDev::GetPrivateValue(const char *keyword)
{
    if (!keyword || ReadPrivateData() != 0)
        return nullptr;
    // The keyword must match exactly, including case, and the first of several equal keywords
    // wins. The returned text belongs to this object.
    for (const auto &kv : private_values_)
        if (kv.first == keyword)
            return kv.second.c_str();
    return nullptr;
}

int32_t TProcICCDev::GetGamutMapping()
{
    const char *v = GetPrivateValue("GAMUTMAP");
    // A missing keyword and a value that does not start with a number both give 0.
    return v ? std::atoi(v) : 0;
}
