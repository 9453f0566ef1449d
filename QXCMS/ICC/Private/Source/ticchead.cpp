// ICC profile header: the 128 bytes of ICC.1 and the tag count, with the colour-space data
// the system derives from them (channel count, kind name, ink and group names, norms).
#include "ticcprof.h"
#include "icc_cursor.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <sstream>

namespace {
const char kFile[] = "QXCMS/ICC/Private/Source/ticchead";

// sig is compared byte for byte with the header's class field. kind is the name handed out by
// GetDeviceKind and accepted by the first constructor; it may be empty and need not be unique.
struct ClassRow {
    const char *sig, *kind;
};
// The order is part of the interface: GetProfileClass returns the index of the matching row, and
// IsICCProfileFile accepts 0 to 2, so the scnr, mntr and prtr rows must stay in front.
const ClassRow kClasses[7] = {{"scnr", "scanrf"}, {"mntr", "mon"}, {"prtr", "print"}, {"link", ""},
                              {"spac", "spac"},   {"abst", ""},    {"nmcl", ""}};

// name is the signature without its trailing blanks. inks and groups are blank-separated lists
// that hold exactly channels words, or null where the space has no default names; "_" stands for a
// blank inside a name, and "*" matches any name.
struct SpaceRow {
    const char *name, *kind;
    int channels;
    const char *inks, *groups;
    double high, low;
};
// Order matters twice. find_space compares only as many characters as the row name has, so CMYK
// must precede CMY, or a CMYK header would be taken for three channels. The first constructor
// takes the first row whose names fit, so RGB and CMY must precede 3CLR, and CMYK must precede
// 4CLR, whose wildcards accept everything.
const SpaceRow kSpaces[] = {
    {"XYZ", "xyz", 3, nullptr, nullptr, 0.5, 0},
    {"Lab", "lab", 3, nullptr, nullptr, 1, 0},
    {"YCbr", "xyz", 3, nullptr, nullptr, 1, 0},
    {"Yxy", "xyz", 3, nullptr, nullptr, 1, 0},
    {"RGB", "mon", 3, "R_ph G_ph B_ph", "rgb rgb rgb", 1, 0},
    {"GRAY", "print", 1, "Black", "process", 1, 0},
    {"HSV", "xyz", 3, nullptr, nullptr, 1, 0},
    {"CMYK", "print", 4, "Cyan Magenta Yellow Black", "process process process process", 0, 1},
    {"CMY", "print", 3, "Cyan Magenta Yellow", "process process process", 0, 1},
    {"2CLR", "print", 2, "* *", "* *", 0, 1},
    {"3CLR", "print", 3, "* * *", "* * *", 0, 1},
    {"4CLR", "print", 4, "* * * *", "* * * *", 0, 1},
    {"5CLR", "print", 5, nullptr, nullptr, 0, 1},
    {"6CLR", "print", 6, nullptr, nullptr, 0, 1},
    {"MCH6", "print", 6, nullptr, nullptr, 0, 1},
    {"7CLR", "print", 7, nullptr, nullptr, 0, 1},
    {"8CLR", "print", 8, nullptr, nullptr, 0, 1},
    {"9CLR", "print", 9, nullptr, nullptr, 0, 1},
    {"ACLR", "print", 10, nullptr, nullptr, 0, 1},
    {"BCLR", "print", 11, nullptr, nullptr, 0, 1},
    {"CCLR", "print", 12, nullptr, nullptr, 0, 1},
    {"DCLR", "print", 13, nullptr, nullptr, 0, 1},
    {"ECLR", "print", 14, nullptr, nullptr, 0, 1},
    {"FCLR", "print", 15, nullptr, nullptr, 0, 1},
};

// Splits at white space; a null list gives an empty vector, which DeriveColourSpace then pads to
// the channel count.
std::vector<std::string> words(const char *list)
{
    std::vector<std::string> out;
    if (!list)
        return out;
    std::istringstream ss(list);
    std::string w;
    while (ss >> w)
        out.push_back(w);
    return out;
}

// Looks up a four-byte signature, ignoring case. Comparing just the length of the row name lets
// "RGB " with its padding match "RGB", and means the argument needs no terminating null. Returns
// null for an unknown space.
const SpaceRow *find_space(const char *space)
{
    for (const SpaceRow &r : kSpaces)
        if (reuse_strncmp_nocase(r.name, space, std::strlen(r.name)) == 0)
            return &r;
    return nullptr;
}

// Appends the high byte first, as ICC numbers are big-endian: 0x0220 becomes 02 20.
void be16(std::string &s, uint16_t v)
{
    s += char(v >> 8);
    s += char(v & 0xff);
}
void be32(std::string &s, uint32_t v)
{
    be16(s, uint16_t(v >> 16));
    be16(s, uint16_t(v));
}
} // namespace

// Builds a header from device data instead of from a file. The ink and group names serve only to
// choose a row of kSpaces; the names kept in the object come from that row through
// DeriveColourSpace. On failure status_ is set and the remaining fields are not filled in, so
// check the status before using the object.
TICCHead::TICCHead(const char *kind_name, int32_t pcs, int32_t embedded, int32_t independent, uint32_t manufacturer,
                   uint32_t model, int32_t transparency, int32_t matte, int32_t intent, int32_t channels,
                   const char *const *ink_names, const char *const *group_names)
{
    std::memcpy(cmm_, "VORN", 4);
    major_ = 2;
    minor_ = 0x20;
    const std::string kind = kind_name ? kind_name : "";
    // The first match wins. A null or empty kind therefore selects "link", the first row with an
    // empty kind; a kind found in no row leaves class_ as it was.
    for (const ClassRow &c : kClasses)
        if (kind == c.kind) {
            std::memcpy(class_, c.sig, 4);
            break;
        }
    std::vector<std::string> inks, groups;
    for (int i = 0; i < channels; ++i) {
        std::string ink = ink_names && ink_names[i] ? std::string(ink_names[i]).substr(0, 255) : "";
        // The table writes "R_ph" because words() splits at blanks, so a caller's "R ph" has to be
        // brought to the same form before comparing. Group names are compared as given.
        std::replace(ink.begin(), ink.end(), ' ', '_');
        inks.push_back(ink);
        groups.push_back(group_names && group_names[i] ? group_names[i] : "");
    }
    const SpaceRow *found = nullptr;
    for (const SpaceRow &r : kSpaces) {
        // Rows without ink names can't be matched, so five or more channels, like zero or a
        // negative count, end in the error below.
        if (r.channels != channels || !r.inks)
            continue;
        const auto ri = words(r.inks), rg = words(r.groups);
        bool ok = true;
        for (int i = 0; i < channels && ok; ++i) {
            ok = (ri[size_t(i)] == "*" || reuse_strcmp_nocase(ri[size_t(i)].c_str(), inks[size_t(i)].c_str()) == 0) &&
                 (rg[size_t(i)] == "*" || reuse_strcmp_nocase(rg[size_t(i)].c_str(), groups[size_t(i)].c_str()) == 0);
        }
        if (ok) {
            found = &r;
            break;
        }
    }
    if (!found) {
        icc_errorf(kFile, __LINE__, "%s",
                   "Unable to derive ICC color space of header from inknames and groupnames provided by the caller");
        status_ = ICC_INVALID;
        return;
    }
    // Signatures are four bytes padded with blanks and carry no terminator: "RGB" is stored as
    // "RGB ".
    std::memset(space_, ' ', 4);
    std::memcpy(space_, found->name, std::strlen(found->name));
    if (pcs != 0 && pcs != 1) {
        icc_errorf(kFile, __LINE__, "%s",
                   "Unable to derive ICC PCS of header from the PCS value provided by the caller");
        status_ = ICC_INVALID;
        return;
    }
    std::memcpy(pcs_, pcs == 0 ? "XYZ " : "Lab ", 4);
    std::memcpy(signature_, "acsp", 4);
    std::memcpy(platform_, "MSFT", 4);
    // The flags are a big-endian 32-bit number, so its lowest bits sit in the last byte. Embedded
    // and independent together give 3; Print takes the same two bits apart again. The attributes
    // below follow this pattern in their eighth byte.
    flags_[3] = uint8_t((embedded ? 1 : 0) | (independent ? 2 : 0));
    icc_put32(manufacturer_, manufacturer);
    icc_put32(model_, model);
    attributes_[7] = uint8_t((transparency ? 1 : 0) | (matte ? 2 : 0));
    intent_ = uint16_t(intent);
    // The D50 white point as X, Y, Z, each a four-byte s15Fixed16 number; 1.0 is stored as 00 01
    // 00 00.
    icc_double_to_s15f16(0.9642, illuminant_);
    icc_double_to_s15f16(1.0, illuminant_ + 4);
    icc_double_to_s15f16(0.8249, illuminant_ + 8);
    std::memcpy(creator_, "VORN", 4);
    // Has to come last, as it reads space_ and class_ and needs status_ to be still 0 to obtain
    // the kind name.
    DeriveColourSpace();
}

// bytes must point to at least 132 readable bytes, since Parse reads the tag count behind the
// 128-byte header and is given no length. The path is set first so that Parse can name it in its
// error message.
TICCHead::TICCHead(const uint8_t *bytes, const char *path)
{
    if (path)
        SetPath(path);
    if (!bytes) {
        status_ = ICC_NOT_PROFILE;
        return;
    }
    Parse(bytes);
}

// With a stream, reading starts at its current position and the stream stays open for the caller,
// 132 bytes further on; path then serves only as a name. Without one, the file is opened and
// closed here.
TICCHead::TICCHead(const char *path, std::FILE *stream)
{
    SetPath(path);
    std::FILE *f = stream;
    if (!f) {
        f = path ? std::fopen(path, "rb") : nullptr;
        if (!f) {
            icc_errorf(kFile, __LINE__, "Cannot open file: %s", path ? path : "");
            status_ = ICC_FILE_ERROR;
            return;
        }
    }
    uint8_t b[132];
    const bool ok = std::fread(b, 1, 132, f) == 132;
    // Closing comes before the check of ok, so that a short read doesn't leave the file open.
    if (!stream)
        std::fclose(f);
    if (!ok) {
        icc_errorf(kFile, __LINE__, "Cannot read header from file: %s", path ? path : "");
        status_ = ICC_NOT_PROFILE;
        return;
    }
    Parse(b);
}

void TICCHead::Parse(const uint8_t *b)
{
    size_ = icc_get32(b);
    // The size counts the whole profile including the header, so a value of 128 or less leaves no
    // room for tags.
    if (size_ <= 128 || std::memcmp(b + 36, "acsp", 4) != 0) {
        if (has_path_)
            icc_errorf(kFile, __LINE__, "Not a Valid ICC Profile: %s", path_.c_str());
        else
            icc_errorf(kFile, __LINE__, "%s", "Not a Valid ICC Profile");
        status_ = ICC_NOT_PROFILE;
        return;
    }
    std::memcpy(cmm_, b + 4, 4);
    major_ = b[8];
    minor_ = b[9];
    std::memcpy(class_, b + 12, 4);
    std::memcpy(space_, b + 16, 4);
    std::memcpy(pcs_, b + 20, 4);
    for (int i = 0; i < 6; ++i)
        date_[i] = icc_get16(b + 24 + 2 * i);
    std::memcpy(signature_, b + 36, 4);
    std::memcpy(platform_, b + 40, 4);
    std::memcpy(flags_, b + 44, 4);
    std::memcpy(manufacturer_, b + 48, 4);
    std::memcpy(model_, b + 52, 4);
    std::memcpy(attributes_, b + 56, 8);
    // The field is read as a full 32-bit number, so anything in its upper half also fails the
    // check below: 00 01 00 00 is 65536, not 0. In that case the fields copied so far remain, but
    // no colour-space data is derived.
    const uint32_t intent = icc_get32(b + 64);
    std::memcpy(illuminant_, b + 68, 12);
    std::memcpy(creator_, b + 80, 4);
    tag_count_ = icc_get32(b + 128);
    if (intent > 3) {
        icc_errorf(kFile, __LINE__, "%s", "Bad value for rendering intent");
        status_ = ICC_BAD_VALUE;
        return;
    }
    intent_ = uint16_t(intent);
    DeriveColourSpace();
}

// Fills channel count, kind, norms and default names from the row for space_. Both the building
// constructor and Parse end here.
void TICCHead::DeriveColourSpace()
{
    const SpaceRow *r = find_space(space_);
    if (!r) {
        icc_errorf(kFile, __LINE__, "%s", "Unknown colorspace");
        status_ = ICC_BAD_VALUE;
        return;
    }
    channels_ = r->channels;
    // The kind follows the device class, not the colour space: a prtr profile in RGB yields
    // "print", although the RGB row says "mon".
    kind_name_ = GetDeviceKind();
    norm_high_ = r->high;
    norm_low_ = r->low;
    // Names already present are kept. Otherwise the list is brought to channels_ entries, so Lab,
    // which has no names, gets three empty strings and the setters find a slot for every channel.
    if (groups_.empty()) {
        auto g = words(r->groups);
        g.resize(size_t(channels_));
        groups_ = g;
    }
    if (inks_.empty()) {
        auto i = words(r->inks);
        i.resize(size_t(channels_));
        for (auto &s : i)
            std::replace(s.begin(), s.end(), '_', ' ');
        inks_ = i;
    }
}

// Looks up the connection space in the same table as the device space, so a device link whose pcs_
// is "CMYK" gives 4. An unknown space gives -1 and leaves the status alone; the two norm getters
// below fall back to 1 and 0.
int32_t TICCHead::GetOutputChannelCount() const
{
    const SpaceRow *r = find_space(pcs_);
    return r ? r->channels : -1;
}

double TICCHead::GetOutputNormHigh() const
{
    const SpaceRow *r = find_space(pcs_);
    return r ? r->high : 1;
}

double TICCHead::GetOutputNormLow() const
{
    const SpaceRow *r = find_space(pcs_);
    return r ? r->low : 0;
}

// Returns the row index in kClasses. An object already in error gives 2, the same number as prtr,
// so callers must look at the status first. An unknown class gives 3 and also sets the status,
// which is why the method isn't const.
int32_t TICCHead::GetProfileClass()
{
    if (status_ != 0)
        return 2;
    for (int i = 0; i < 7; ++i)
        if (std::memcmp(class_, kClasses[i].sig, 4) == 0)
            return i;
    icc_errorf(kFile, __LINE__, "%s", "Not a Valid Profile");
    status_ = ICC_NOT_PROFILE;
    return 3;
}

// Unlike GetProfileClass, an unknown class is reported here but leaves status_ unchanged, so
// DeriveColourSpace still completes, with an empty kind name.
const char *TICCHead::GetDeviceKind()
{
    if (status_ != 0)
        return "";
    for (const ClassRow &c : kClasses)
        if (std::memcmp(class_, c.sig, 4) == 0)
            return c.kind;
    icc_errorf(kFile, __LINE__, "%s", "Not a Valid Profile");
    return "";
}

bool TICCHead::IsGray() const { return reuse_strncmp_nocase(space_, "GRAY", 4) == 0; }

// Zero-based index of the black ink: the fourth channel of CMYK, the only one of GRAY, -1 for
// other spaces.
int32_t TICCHead::GetBlackChannel() const
{
    if (reuse_strncmp_nocase(space_, "CMYK", 4) == 0)
        return 3;
    if (IsGray())
        return 0;
    return -1;
}

// Both pointers must be valid. The pair rises for prtr and falls for every other class, so a isn't
// necessarily the smaller value.
void TICCHead::GetDeviceValueRange(double *a, double *b)
{
    if (std::memcmp(class_, "prtr", 4) == 0) {
        *a = 0;
        *b = 200;
    } else {
        *a = 255;
        *b = 0;
    }
}

int32_t TICCHead::SetInkName(int32_t index, const char *text)
{
    // The vectors are checked besides channels_ because they are filled only once
    // DeriveColourSpace has succeeded.
    if (index < 0 || index >= channels_ || size_t(index) >= inks_.size())
        return -1;
    inks_[size_t(index)] = text ? text : "";
    return 0;
}

int32_t TICCHead::SetGroupName(int32_t index, const char *text)
{
    if (index < 0 || index >= channels_ || size_t(index) >= groups_.size())
        return -1;
    groups_[size_t(index)] = text ? text : "";
    return 0;
}

// Each array given must hold channels_ entries. A null array, or a null entry, clears the names
// concerned to empty strings.
int32_t TICCHead::SetInkAndGroupNames(const char *const *inks, const char *const *groups)
{
    for (int32_t i = 0; i < channels_; ++i) {
        SetInkName(i, inks ? inks[i] : "");
        SetGroupName(i, groups ? groups[i] : "");
    }
    return 0;
}

int32_t TICCHead::SetPath(const char *path)
{
    has_path_ = path != nullptr;
    path_ = path ? path : "";
    return 0;
}

// Null pointers are skipped. The digit in a parameter name is the number of elements the buffer
// must hold; version needs five bytes.
void TICCHead::GetHeaderInfo(char *creator5, char *version, char *device_class8, char *space8, char *pcs8, char *cmm8,
                             int32_t *date6) const
{
    if (creator5) {
        std::memcpy(creator5, creator_, 4);
        creator5[4] = 0;
    }
    if (version) {
        char v[16];
        // Major 2 with minor 0x20 gives "0220". A minor of 0 gives "040" for major 4; the fourth
        // byte copied is then the terminator.
        std::snprintf(v, sizeof v, "0%x%x", major_, minor_);
        std::memcpy(version, v, 4);
        version[4] = 0;
    }
    // Writes all eight bytes: the signature with its padding blanks, then four nulls.
    auto four = [](char *dst, const char *src) {
        if (dst) {
            std::memcpy(dst, src, 4);
            std::memset(dst + 4, 0, 4);
        }
    };
    four(device_class8, class_);
    four(space8, space_);
    four(pcs8, pcs_);
    four(cmm8, cmm_);
    for (int i = 0; date6 && i < 6; ++i)
        date6[i] = date_[i];
}

// Emits exactly 132 bytes in the layout Parse reads. size_ and tag_count_ are written as they
// stand, so they must be final before the call.
void TICCHead::Write(std::ostream &os)
{
    // An unset date is replaced by the current time in UTC and kept in the object, so a second
    // Write gives the same bytes. tm counts years from 1900 and months from 0, hence the offsets.
    if (std::all_of(date_, date_ + 6, [](uint16_t v) { return v == 0; })) {
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        gmtime_r(&now, &tm);
        date_[0] = uint16_t(tm.tm_year + 1900);
        date_[1] = uint16_t(tm.tm_mon + 1);
        date_[2] = uint16_t(tm.tm_mday);
        date_[3] = uint16_t(tm.tm_hour);
        date_[4] = uint16_t(tm.tm_min);
        date_[5] = uint16_t(tm.tm_sec);
    }
    std::string s;
    be32(s, size_);
    s.append(cmm_, 4);
    s += char(major_);
    s += char(minor_);
    s.append(2, '\0');
    s.append(class_, 4);
    s.append(space_, 4);
    s.append(pcs_, 4);
    for (uint16_t d : date_)
        be16(s, d);
    s.append("acsp", 4);
    s.append(platform_, 4);
    s.append(reinterpret_cast<const char *>(flags_), 4);
    s.append(reinterpret_cast<const char *>(manufacturer_), 4);
    s.append(reinterpret_cast<const char *>(model_), 4);
    s.append(reinterpret_cast<const char *>(attributes_), 8);
    // The intent is a 32-bit field, but intent_ holds 16 bits, so a zero upper half goes first.
    be16(s, 0);
    be16(s, intent_);
    s.append(reinterpret_cast<const char *>(illuminant_), 12);
    s.append(creator_, 4);
    // Fills bytes 84 to 127, which puts the tag count at offset 128. Parse doesn't keep these
    // bytes, so reading a profile and writing its header clears them.
    s.append(44, '\0');
    be32(s, tag_count_);
    os.write(s.data(), std::streamsize(s.size()));
}

void TICCHead::Print(std::FILE *f) const
{
    // Signature fields have no terminator, so their formats need "%.4s" to stop after four
    // characters.
    auto line = [&](const char *label, const char *fmt, auto... v) {
        std::fprintf(f, "%-39s: ", label); // colon in column 40
        std::fprintf(f, fmt, v...);
        std::fprintf(f, "\n");
    };
    std::fprintf(f, "Path: %s\n\n", path_.c_str());
    std::fprintf(f, "**************\n*  HEADER  *\n**************\n");
    line("Profile Size", "%d = %08xh bytes", int(size_), size_);
    line("CMM Type", "%.4s", cmm_);
    std::fprintf(f, "Profile Version Number:\n");
    line("Major Version Number", "%d", major_);
    // Printed as a plain decimal byte: 0x20 appears as 32, whereas GetHeaderInfo shows it as hex
    // digits.
    line("Minor Version Number", "%d", minor_);
    line("Profile Device Class", "%.4s", class_);
    line("Color Space", "%.4s", space_);
    line("Profile Connection Space", "%.4s", pcs_);
    std::fprintf(f, "Creation Time:\n");
    line("Date", "%d y %d m %d d", date_[0], date_[1], date_[2]);
    line("Time", "%d h %d min %d s", date_[3], date_[4], date_[5]);
    line("Profile Signature", "%.4s", signature_);
    line("Primary Platform Signature", "%.4s", platform_);
    std::fprintf(f, "Flags: %.4s\n", reinterpret_cast<const char *>(flags_));
    line("Embedded(0 if false,1 if true)", "%d", flags_[3] & 1);
    // This label runs over two lines; the value stands after the second.
    std::fprintf(f, "Cannot be used independently\n");
    line("(0 if false,1 if true)", "%d", (flags_[3] >> 1) & 1);
    line("Device Manufacturer", "%.4s", reinterpret_cast<const char *>(manufacturer_));
    line("Device Model", "%.4s", reinterpret_cast<const char *>(model_));
    std::fprintf(f, "Attributes:\n");
    line("Reflective(off)/Transparancy(on)", "%d", attributes_[7] & 1);
    line("Glossy(off)/Matte(on)", "%d", (attributes_[7] >> 1) & 1);
    line("Rendering Intent", "%d", intent_);
    std::fprintf(f, "(Perc(0)/RelCol(1)/Sat(2)/AbsCol(3))\n");
    std::fprintf(f, "Profile Connection Space Illuminant\n");
    line("X", "%f", icc_s15f16_to_double(illuminant_));
    line("Y", "%f", icc_s15f16_to_double(illuminant_ + 4));
    line("Z", "%f", icc_s15f16_to_double(illuminant_ + 8));
    line("Profile Creator Signature", "%.4s", creator_);
    std::fprintf(f, "**************\n*  TAG COUNT  *\n**************\n");
    std::fprintf(f, "Number of Tags                        : %d\n\n", int(tag_count_));
}

// Returns 1 for a readable header of class scnr, mntr or prtr, otherwise 0; link, abst, spac and
// nmcl profiles give 0 too. Only the header is examined, not the tags. A null path counts as a
// file that can't be opened.
int32_t IsICCProfileFile(const char *path)
{
    TICCHead h(path, nullptr);
    // Must precede GetProfileClass, whose answer of 2 for a failed header would pass the range
    // test.
    if (h.GetStatus() != 0)
        return 0;
    const int32_t c = h.GetProfileClass();
    return c >= 0 && c <= 2 ? 1 : 0;
}
