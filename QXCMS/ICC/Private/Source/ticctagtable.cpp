// ICC tag table: entries read from a profile, tags made on first request (from the file,
// from a memory image, or derived from other tags), new tags for profiles the system
// builds, and the layout and writing of the table with shared tag data written once.
#include "ticcprof.h"
#include "icc_cursor.h"

#include <reuse/reuse_error.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {
const char kFile[] = "QXCMS/ICC/Private/Source/ticctagtable";

// The parameter is a reference to an array of five characters, so a literal must have exactly four
// characters plus the terminator. Shorter names are therefore filled with a space, as in "XYZ "; a
// literal of another length does not compile.
constexpr uint32_t S(const char (&s)[5]) { return icc_sig(s); }

bool is_one_of(uint32_t sig, std::initializer_list<uint32_t> list)
{
    return std::find(list.begin(), list.end(), sig) != list.end();
}
bool is_a2b(uint32_t s) { return is_one_of(s, {S("A2B0"), S("A2B1"), S("A2B2")}); }
bool is_b2a(uint32_t s) { return is_one_of(s, {S("B2A0"), S("B2A1"), S("B2A2")}); }
bool is_pre(uint32_t s) { return is_one_of(s, {S("pre0"), S("pre1"), S("pre2")}); }
// Preview tags are left out here: CreateLutTag and LutTag refuse "pre0" to "pre2" through this
// test, and ReadTagData has to ask is_pre as well.
bool is_lut_sig(uint32_t s) { return is_a2b(s) || is_b2a(s) || s == S("gamt"); }

// What a stored tag holds, by its signature: the kinds of tag the types below may serve.
enum class TagKind {
    None,
    LutA2B,
    LutB2A,
    Gamut,
    Preview,
    XYZ,
    Curve,
    Text,
    TextDescription,
    Localized,
    Colorant,
    Data,
    NamedColour
};

// Unlike is_lut_sig, this includes previews, so a preview with an unknown data type is also kept
// as raw bytes instead of going to a fallback reader.
bool is_lut_kind(TagKind k)
{
    return k == TagKind::LutA2B || k == TagKind::LutB2A || k == TagKind::Gamut || k == TagKind::Preview;
}

// Profiles of versions 2 and 3 keep their texts in "text" and "desc" types, version 4 in "mluc".
TagKind kind_of(uint32_t s, int major)
{
    struct Row {
        uint32_t sig;
        TagKind kind;
    };
    static const Row kRows[] = {
        {S("A2B0"), TagKind::LutA2B},   {S("A2B1"), TagKind::LutA2B},  {S("A2B2"), TagKind::LutA2B},
        {S("B2A0"), TagKind::LutB2A},   {S("B2A1"), TagKind::LutB2A},  {S("B2A2"), TagKind::LutB2A},
        {S("gamt"), TagKind::Gamut},    {S("pre0"), TagKind::Preview}, {S("pre1"), TagKind::Preview},
        {S("pre2"), TagKind::Preview},  {S("rXYZ"), TagKind::XYZ},     {S("gXYZ"), TagKind::XYZ},
        {S("bXYZ"), TagKind::XYZ},      {S("wtpt"), TagKind::XYZ},     {S("bkpt"), TagKind::XYZ},
        {S("lumi"), TagKind::XYZ},      {S("rTRC"), TagKind::Curve},   {S("gTRC"), TagKind::Curve},
        {S("bTRC"), TagKind::Curve},    {S("kTRC"), TagKind::Curve},   {S("targ"), TagKind::Text},
        {S("clrt"), TagKind::Colorant}, {S("zrbd"), TagKind::Data},    {S("ncl2"), TagKind::NamedColour},
    };
    // Signatures whose kind depends on the version are settled before the fixed table is searched.
    // A "desc" tag is a TextDescription in a version 2 profile and Localized in version 4, so the
    // version in the header must be right before tags are made.
    if (s == S("cprt"))
        return major < 4 ? TagKind::Text : TagKind::Localized;
    if (is_one_of(s, {S("desc"), S("dmnd"), S("dmdd"), S("scrd"), S("vued")}))
        return major < 4 ? TagKind::TextDescription : TagKind::Localized;
    for (const Row &r : kRows)
        if (r.sig == s)
            return r.kind;
    // None is no error: MakeTagFromData wraps such data in a TICCUnknownType without looking at
    // the type it starts with.
    return TagKind::None;
}

// Reader of one tag type: the tag made from the data (its status says whether it is valid),
// or null when memory runs out.
using TagRead = TICCTag *(*)(uint32_t sig, const uint8_t *data, uint32_t len, const char *pcs);

// The unnamed last parameter is there so that each instance fits TagRead; these types do not need
// the connection space.
template <class T>
TICCTag *read_tag(uint32_t sig, const uint8_t *data, uint32_t len, const char *)
{
    return new (std::nothrow) T(sig, data, len, 1);
}
// Same as read_tag, but the constructor also receives the connection space of the profile.
template <class T>
TICCTag *read_lut(uint32_t sig, const uint8_t *data, uint32_t len, const char *pcs)
{
    return new (std::nothrow) T(sig, data, len, 1, pcs);
}
TICCTag *read_curve(uint32_t sig, const uint8_t *data, uint32_t len, const char *)
{
    return ICCCurveFactory(sig, data, len, 1);
}
// A colorant table that cannot be read is kept as an unknown tag.
TICCTag *read_colorants(uint32_t sig, const uint8_t *data, uint32_t len, const char *)
{
    // A null from the first allocation is passed on as it is, so the caller can tell lack of
    // memory from bad data. The second object is made only when the first exists and reports a
    // nonzero status.
    TICCTag *t = new (std::nothrow) TICCColorantTableType(sig, data, len, 1);
    if (t && t->GetStatus() != 0) {
        delete t;
        t = new (std::nothrow) TICCUnknownType(sig, data, len, 1);
    }
    return t;
}

// One row links a data type to a reader for one kind of tag. A type may occur in several rows, and
// the order of rows within a kind matters because kind_reader takes the first.
struct TagTypeReader {
    uint32_t type; // tag type signature the data starts with
    TagKind kind;  // the tags that may have this type
    TagRead read;
};

// From tag type to reader. The first row of a kind is also handed data of any other type,
// except for lookup tables, whose unknown types are kept as read.
const TagTypeReader kTagTypeReaders[] = {
    {S("mAB "), TagKind::LutA2B, read_tag<TICCLutA2BType>},
    {S("mft1"), TagKind::LutA2B, read_lut<TICCLut8A2BType>},
    {S("mft2"), TagKind::LutA2B, read_lut<TICCLut16A2BType>},
    {S("mAB "), TagKind::Preview, read_tag<TICCLutA2BType>},
    {S("mft1"), TagKind::Preview, read_lut<TICCLut8Type>},
    {S("mft2"), TagKind::Preview, read_lut<TICCLut16Type>},
    {S("mBA "), TagKind::LutB2A, read_tag<TICCLutB2AType>},
    {S("mft1"), TagKind::LutB2A, read_lut<TICCLut8B2AType>},
    {S("mft2"), TagKind::LutB2A, read_lut<TICCLut16B2AType>},
    {S("mBA "), TagKind::Gamut, read_tag<TICCLutB2AGamtType>},
    {S("mft1"), TagKind::Gamut, read_lut<TICCLut8GamtType>},
    {S("mft2"), TagKind::Gamut, read_lut<TICCLut16GamtType>},
    {S("XYZ "), TagKind::XYZ, read_tag<TICCXYZType>},
    {S("curv"), TagKind::Curve, read_curve},
    {S("para"), TagKind::Curve, read_curve},
    {S("text"), TagKind::Text, read_tag<TICCTextType>},
    {S("desc"), TagKind::TextDescription, read_tag<TICCTextDescrType>},
    {S("mluc"), TagKind::Localized, read_tag<MultiLocalizedUnicodeType>},
    {S("clrt"), TagKind::Colorant, read_colorants},
    {S("data"), TagKind::Data, read_tag<TICCDataType>},
    {S("ncl2"), TagKind::NamedColour, read_tag<TICCNamedColor2Type>},
};

// The reader of a type for a kind, or null.
const TagTypeReader *find_reader(uint32_t type, TagKind kind)
{
    // Both fields must match because the type alone is ambiguous: "mft1" stands under four kinds,
    // and for Gamut it must give TICCLut8GamtType, not the A2B reader that comes earlier in the
    // table.
    for (const TagTypeReader &r : kTagTypeReaders)
        if (r.kind == kind && r.type == type)
            return &r;
    return nullptr;
}

// The first reader of a kind (every kind but None has one).
const TagTypeReader &kind_reader(TagKind kind)
{
    // For Curve this yields the "curv" row, the first of its two rows. Moving rows within a kind
    // changes which reader gets data of a foreign type.
    for (const TagTypeReader &r : kTagTypeReaders)
        if (r.kind == kind)
            return r;
    // MakeTagFromData handles None before it asks for a reader, so its calls find a row in the
    // loop; this return just gives the function a value on the remaining path.
    return kTagTypeReaders[0];
}
} // namespace

TICCTagTEntry::~TICCTagTEntry()
{
    // Several entries may point to one tag object. Only an entry whose flag is set deletes it, so
    // the flags must be right before entries are destroyed.
    if (owns_tag)
        delete tag_;
}

void TICCTagTEntry::SetTag(TICCTag *t)
{
    // Setting the same pointer again must not delete the object. The new tag is always taken as
    // owned, so code that shares a tag has to clear owns_tag after this call, not before it.
    if (tag_ != t && owns_tag)
        delete tag_;
    tag_ = t;
    owns_tag = true;
}

void TICCTagTEntry::Write(std::ostream &os) const
{
    // One table entry is 12 bytes: signature at 0, offset at 4, size at 8. The constructor that
    // reads entries uses the same positions.
    uint8_t b[12];
    icc_put32(b, signature);
    icc_put32(b + 4, offset);
    icc_put32(b + 8, size);
    os.write(reinterpret_cast<const char *>(b), 12);
}

TICCTagTable::TICCTagTable(TICCHead *head) : head_(head)
{
    // A constructor has no result to return, so the failure is held in status_. Methods that need
    // the header test status_ first, which keeps them from following the null pointer.
    if (!head) {
        icc_errorf(kFile, __LINE__, "%s",
                   "Cannot construct tagtable using a header object pointer that was not properly initialized");
        status_ = ICC_INVALID;
    }
}

TICCTagTable::TICCTagTable(TICCHead *head, const uint8_t *entries, uint32_t count) : TICCTagTable(head)
{
    // The delegated constructor may already have failed; the entries are then not read at all.
    if (status_ != 0)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        // The index is widened before multiplying. In 32 bits, 12 * 357913942 would wrap to 8 and
        // point back into the first entry; a 64-bit size_t holds the product. The caller must
        // supply 12 * count readable bytes.
        const uint8_t *e = entries + 12 * size_t(i);
        auto *entry = new (std::nothrow) TICCTagTEntry(icc_get32(e), icc_get32(e + 4), icc_get32(e + 8));
        auto *el = entry ? new (std::nothrow) TTagEl(entry) : nullptr;
        if (!el) {
            // Without an element nothing else holds the entry, so it is freed here. If the entry
            // itself could not be allocated, deleting null does nothing. Entries inserted earlier
            // stay in the list, but status_ stops later requests.
            delete entry;
            icc_errorf(kFile, __LINE__, "%s", "Not enough memory");
            status_ = ICC_NOMEM;
            return;
        }
        Insert(el);
    }
}

TICCTagTable::~TICCTagTable()
{
    // A tag object shared by several entries is deleted with the last of them.
    for (TObjEl *a = At(0); a; a = After(a)) {
        // The flags are worked out anew here, whatever sharing and removal left in them. If three
        // entries share one curve, the first and second each find a later holder and give up
        // ownership, and the third keeps it, so the object is deleted once.
        auto *ea = static_cast<TTagEl *>(a)->Entry();
        if (!ea->GetTag())
            continue;
        ea->owns_tag = true;
        for (TObjEl *b = After(a); b; b = After(b))
            if (static_cast<TTagEl *>(b)->Entry()->GetTag() == ea->GetTag()) {
                ea->owns_tag = false;
                break;
            }
    }
}

TICCTagTEntry *TICCTagTable::FindEntry(uint32_t sig) const
{
    // The first match wins. If a signature is listed twice, the second entry cannot be reached by
    // signature, yet it still takes part in loops over the list such as ReadTagData, LayOut and
    // Write.
    for (TObjEl *e = At(0); e; e = After(e)) {
        auto *entry = static_cast<TTagEl *>(e)->Entry();
        if (entry->signature == sig)
            return entry;
    }
    return nullptr;
}

// Takes over the tag in every case: on success the new entry owns it, on failure it is deleted
// here, so callers must not use or free it after a null result. It does not look for an existing
// entry with the same signature.
TICCTagTEntry *TICCTagTable::AppendEntry(uint32_t sig, TICCTag *tag)
{
    // Offset and size stay zero until LayOut assigns them. A zero offset also tells MakeTag and
    // MakeTagFromData that the entry has no place in a source file.
    auto *entry = new (std::nothrow) TICCTagTEntry(sig, 0, 0);
    auto *el = entry ? new (std::nothrow) TTagEl(entry) : nullptr;
    if (!el) {
        delete entry;
        delete tag;
        icc_errorf(kFile, __LINE__, "%s", "Not enough memory");
        status_ = ICC_NOMEM;
        return nullptr;
    }
    entry->SetTag(tag);
    Insert(el);
    return entry;
}

TICCTag *TICCTagTable::GetTag(uint32_t sig, int32_t report)
{
    // Once status_ is set, even tags that were already made are no longer handed out by this
    // method.
    if (status_ != 0)
        return nullptr;
    if (TICCTagTEntry *e = FindEntry(sig)) {
        if (e->GetTag())
            return e->GetTag();
        // An entry that exists but cannot be made is reported regardless of the caller's report
        // argument, which governs only the search for tags that are not listed.
        TICCTag *t = MakeTag(e, 1);
        if (!t)
            icc_errorf(kFile, __LINE__, "%s", "Cannot make tag!!!");
        return t;
    }
    // A signature that is not listed may still name a derived tag. A temporary entry carries it
    // through MakeTag, so a failed request leaves no entry for it in the table. MakeTag may call
    // GetTag again and add the tags this one is built from: "_lx " first brings in "_LX ".
    TICCTagTEntry temp(sig, 0, 0);
    TICCTag *t = MakeTag(&temp, report);
    if (!t) {
        if (report)
            icc_errorf(kFile, __LINE__, "Cannot Find Entry with signature %d in Tag Table", int32_t(sig));
        return nullptr;
    }
    // The temporary entry must let go of the tag before it goes out of scope, or its destructor
    // would delete the object that the table is about to keep. Once appended, the tag is found
    // directly by the next request.
    temp.DetachTag();
    TICCTagTEntry *e = AppendEntry(sig, t);
    return e ? e->GetTag() : nullptr;
}

int32_t TICCTagTable::HasTag(uint32_t sig, int32_t report)
{
    if (status_ != 0)
        return 0;
    // A listed entry is enough, even if its data turns out to be unreadable.
    if (FindEntry(sig))
        return 1;
    // For an unlisted signature the answer comes from trying to make the tag, so asking about a
    // derived tag can add entries to the table.
    return GetTag(sig, report) ? 1 : 0;
}

TICCTag *TICCTagTable::MakeTag(TICCTagTEntry *e, int32_t report)
{
    if (status_ != 0)
        return nullptr;
    const uint32_t s = e->signature;
    // The cast gives null when the tag is missing or when the entry holds another type; the ok
    // test below covers both.
    auto xyz = [&](uint32_t sig) { return dynamic_cast<TICCXYZType *>(GetTag(sig, report)); };
    auto ok = [](TICCTag *t) { return t && t->GetStatus() == 0; };
    // Divides the media white by the illuminant, component by component: with X of 0.9505 and
    // 0.9642 the ratio is about 0.986. A zero illuminant component gives 0, which avoids a
    // division by zero. False means that one of the two tags is unusable.
    auto ratio = [&](double *r) {
        TICCXYZType *w = xyz(S("wtpt")), *ill = xyz(S("_ILL"));
        double a[3], b[3];
        if (!ok(w) || !ok(ill) || w->GetXYZ(a) != 0 || ill->GetXYZ(b) != 0)
            return false;
        for (int i = 0; i < 3; ++i)
            r[i] = b[i] != 0 ? a[i] / b[i] : 0;
        return true;
    };
    TICCTag *t = nullptr;
    // Tells two meanings of a null t apart: in a derived branch it means that memory ran out,
    // otherwise that the signature has to be served from stored bytes.
    bool derived = true;
    const int major = head_->MajorVersion();
    if (s == S("_ILL")) {
        t = new (std::nothrow) TICCXYZType(s, head_->GetIlluminant(), 0);
    } else if (s == S("_DNO")) {
        // A negative channel count is raised to 0 before the cast; -1 would otherwise become
        // 4294967295 channels.
        t = new (std::nothrow) TICCDeviceNormType(s, uint32_t(std::max(head_->GetChannelCount(), 0)), 1, 0,
                                                  head_->GetNormHigh(), head_->GetNormLow());
    } else if (s == S("_DNP")) {
        // Device normalisation of the output side of a device link (its connection-space field).
        if (head_->GetOutputChannelCount() < 1)
            return nullptr;
        t = new (std::nothrow) TICCDeviceNormType(s, uint32_t(head_->GetOutputChannelCount()), 1, 0,
                                                  head_->GetOutputNormHigh(), head_->GetOutputNormLow());
    } else if (s == S("_XNO")) {
        t = new (std::nothrow) TICCDeviceNormType(s, 3, 100, 0, 0.5, 0);
    } else if (s == S("_LNO")) {
        t = new (std::nothrow) TICCLabNormType(s);
    } else if (s == S("_LX ") || s == S("_LXR")) {
        // The signatures ending in R are relative to the illuminant of the header, the others to
        // the media white point of the profile.
        TICCXYZType *w = xyz(s == S("_LX ") ? S("wtpt") : S("_ILL"));
        // Returning here, and not with a null t further down, keeps a missing white point from
        // being reported as lack of memory.
        if (!ok(w))
            return nullptr;
        t = new (std::nothrow) TICCLabType(s, w, major);
    } else if (s == S("_LY ") || s == S("_LYR")) {
        TICCXYZType *w = xyz(s == S("_LY ") ? S("wtpt") : S("_ILL"));
        if (!ok(w))
            return nullptr;
        t = new (std::nothrow) TICCLType(s, w);
    } else if (s == S("_MAT")) {
        t = new (std::nothrow) TICCQXMatrType(s, this);
    } else if (s == S("_XRX") || s == S("_YRY")) {
        double r[3];
        if (!ratio(r))
            return nullptr;
        if (s == S("_XRX"))
            t = new (std::nothrow) TICCXYZRelType(s, r);
        else
            t = new (std::nothrow) TICCYRelType(s, r);
    } else if (s == S("_YRP")) {
        // Gray to the XYZ of the connection space: Y times the PCS illuminant.
        TICCXYZType *ill = xyz(S("_ILL"));
        double r[3];
        if (!ok(ill) || ill->GetXYZ(r) != 0)
            return nullptr;
        t = new (std::nothrow) TICCYRelType(s, r);
    } else {
        struct Inv {
            uint32_t sig, fwd;
        };
        // Pairs each inverse signature with its forward tag. "_ktr" is the one row whose forward
        // tag is stored in the profile; the other forward tags are made by the branches above.
        static const Inv inv[] = {{S("_dno"), S("_DNO")}, {S("_xno"), S("_XNO")}, {S("_lx "), S("_LX ")},
                                  {S("_lxr"), S("_LXR")}, {S("_ly "), S("_LY ")}, {S("_lyr"), S("_LYR")},
                                  {S("_mat"), S("_MAT")}, {S("_ktr"), S("kTRC")}, {S("_xrx"), S("_XRX")},
                                  {S("_yry"), S("_YRY")}, {S("_yrp"), S("_YRP")}, {S("_dnp"), S("_DNP")}};
        for (const Inv &i : inv)
            if (s == i.sig) {
                // Going through GetTag leaves the forward tag in the table, so it is made once and
                // is owned by its own entry, while the inverse is built from a pointer to it.
                TICCTag *f = GetTag(i.fwd, report);
                if (!ok(f))
                    return nullptr;
                // A stored entry may carry a derived signature ("_MAT" in a damaged file):
                // only a real colorant matrix can be inverted.
                if (i.sig == S("_mat")) {
                    auto *m = dynamic_cast<TICCQXMatrType *>(f);
                    if (!m || !m->PrepareInverse())
                        return nullptr;
                }
                if (i.sig == S("_ktr"))
                    t = new (std::nothrow) TICCInverseCurveType(s, f);
                else if (i.sig == S("_mat"))
                    t = new (std::nothrow) TICCInverseQXMatrType(s, f);
                else
                    t = new (std::nothrow) TICCInverseType(s, f);
                break;
            }
        // With no tag from the inverse table, the request goes on to the stored bytes below.
        if (!t)
            derived = false;
    }
    if (derived) {
        if (!t) {
            icc_errorf(kFile, __LINE__, "%s", "No Memory");
            return nullptr;
        }
        // A derived tag that reports an error is dropped before it is attached, so the entry stays
        // as it was and a later request tries again.
        if (t->GetStatus() != 0) {
            delete t;
            return nullptr;
        }
        e->SetTag(t);
        return t;
    }
    // A stored tag whose bytes were kept whole (it could not be made when the profile was
    // read) is made again from them, so the request reports why it fails.
    if (e->raw && e->raw->size() == e->size) {
        // This copy of the pointer keeps the bytes alive for the whole call, even if the entry's
        // own pointer is replaced meanwhile. The size test above leaves out a tag cut off by the
        // end of the image, where fewer bytes were kept than the entry lists.
        const std::shared_ptr<const std::vector<uint8_t>> keep = e->raw;
        IccReadScope scope(IccWhere{head_->GetPath(), e->signature, e->offset});
        return MakeTagFromData(e, keep->data(), uint32_t(keep->size()));
    }
    // A stored tag, read from the bytes of the profile file (read whole when the table was).
    if (!head_->GetPath() || e->offset == 0 || e->size == 0)
        return nullptr;
    // The file is read on the first request that needs it and then held for later tags. A failed
    // read sets status_, so it ends all further requests to the table, not just this one.
    if (!file_image_) {
        auto bytes = std::make_shared<std::vector<uint8_t>>();
        if (!icc_read_profile_file(head_->GetPath(), *bytes)) {
            icc_errorf(kFile, __LINE__, "Cannot open file: %s", head_->GetPath());
            status_ = ICC_FILE_ERROR;
            return nullptr;
        }
        // The member is set only after a complete read, so it never holds a half-read file.
        file_image_ = std::move(bytes);
    }
    const IccCursor file(file_image_->data(), file_image_->size(), IccWhere{head_->GetPath(), e->signature});
    IccCursor tag;
    IccReadScope scope(file.At(e->offset));
    // The tag must lie inside the file.
    if (!file.Frame(e->offset, e->size, tag)) {
        icc_errorf(kFile, __LINE__, "Cannot read from file: %s", head_->GetPath());
        status_ = ICC_FILE_ERROR;
        return nullptr;
    }
    // Frame has checked offset and size against the file, so e->size bytes can be read from
    // tag.Data().
    return MakeTagFromData(e, tag.Data(), e->size);
}

TICCTag *TICCTagTable::MakeTagFromData(TICCTagTEntry *e, const uint8_t *data, uint32_t len)
{
    if (status_ != 0 || !data)
        return nullptr;
    // Shared data: another entry of the same block (same offset and size) already holds the
    // object. Entries that only start at the same offset are made from their own bytes, so that
    // each is written back with the data it listed.
    TICCTagTEntry *shared = nullptr;
    // The search runs to the end, so the last matching entry is used. Two entries with the same
    // signature do not share here, even at the same place. For "rTRC" and "gTRC" both at offset
    // 1000 with size 14, the second takes the object already made for the first.
    for (TObjEl *el = At(0); el; el = After(el)) {
        auto *o = static_cast<TTagEl *>(el)->Entry();
        if (o != e && o->offset == e->offset && o->size == e->size && o->signature != e->signature && o->GetTag())
            shared = o;
    }
    // Appended entries have offset 0 and size 0, so equal values there say nothing about common
    // data.
    if (shared && e->offset != 0) {
        e->SetTag(shared->GetTag());
        // SetTag has just claimed ownership, so the flag is cleared after it and the entry found
        // above is marked as owner.
        e->owns_tag = false;
        shared->owns_tag = true;
        return e->GetTag();
    }
    const uint32_t s = e->signature;
    const TagKind kind = kind_of(s, head_->MajorVersion());
    TICCTag *t = nullptr;
    if (kind == TagKind::None) {
        t = new (std::nothrow) TICCUnknownType(s, data, len, 1);
    } else {
        // The type the data starts with picks the reader among those the signature allows.
        const uint32_t type = len >= 4 ? icc_get32(data) : 0;
        const TagTypeReader *reader = find_reader(type, kind);
        if (!reader && is_lut_kind(kind)) {
            icc_errorf(kFile, __LINE__, "%s", "LUT tag is of unknown type");
            // The request fails, but the bytes stay with the entry, so Write can put them back
            // unchanged.
            KeepRaw(e, data, len);
            return nullptr;
        }
        // Data of another type is handed to the first reader of the kind, which judges it (the
        // curve, colorant and localized-text readers refuse it; text and data readers take it).
        if (!reader)
            reader = &kind_reader(kind);
        t = reader->read(s, data, len, head_->GetPCS());
        // The matrix of a lut8/lut16 tag applies only to a B2A tag of an XYZ profile.
        if (auto *l = dynamic_cast<TICCLutType *>(t); l && !(is_b2a(s) && head_->IsXYZPCS()))
            l->SkipMatrix(1);
        // The encoding of Lab values differs between ICC versions 2 and 4, so the table is told
        // which version applies. Tags that are not lookup tables give a null l and pass by.
        if (auto *l = dynamic_cast<TICCLutType *>(t); l && head_->IsLabPCS())
            l->SetLabConnection(head_->MajorVersion());
    }
    // Null from a reader means lack of memory and says nothing about the data; a tag that was read
    // but is invalid is handled next.
    if (!t) {
        icc_errorf(kFile, __LINE__, "%s", "Not enough memory");
        return nullptr;
    }
    // The object is useless but the data must survive for writing. The entry ends up with raw
    // bytes and no tag, which IsDataLoaded counts as loaded.
    if (t->GetStatus() != 0) {
        delete t;
        KeepRaw(e, data, len);
        return nullptr;
    }
    e->SetTag(t);
    return t;
}

void TICCTagTable::KeepRaw(TICCTagTEntry *e, const uint8_t *data, uint32_t len)
{
    // When a damaged tag is made again from its kept bytes, data already points into e->raw;
    // copying it would only replace the block with an equal one.
    if (!data || len == 0 || (e->raw && e->raw->data() == data))
        return;
    // Entries read from the same bytes share one copy, so the data is written once.
    for (TObjEl *el = At(0); el; el = After(el)) {
        const TICCTagTEntry *o = static_cast<TTagEl *>(el)->Entry();
        // Sharing the pointer is what counts: data_source compares addresses, so two separate
        // copies of equal bytes would be laid out and written twice. Offset, length and content
        // must all agree.
        if (o != e && o->raw && o->offset == e->offset && o->raw->size() == len &&
            std::memcmp(o->raw->data(), data, len) == 0) {
            e->raw = o->raw;
            return;
        }
    }
    e->raw = std::make_shared<const std::vector<uint8_t>>(data, data + len);
}

// Works from an image the caller holds and does not read the file or derive tags. A signature that
// is not listed gives null, as does a tag that does not lie wholly inside the image.
TICCTag *TICCTagTable::GetLoadedTag(uint32_t sig, const uint8_t *data, uint32_t data_len)
{
    TICCTagTEntry *e = FindEntry(sig);
    if (!e)
        return nullptr;
    if (e->GetTag())
        return e->GetTag();
    const IccCursor image(data, data_len, IccWhere{head_->GetPath(), sig});
    IccCursor tag;
    if (e->size == 0 || !image.Frame(e->offset, e->size, tag))
        return nullptr;
    IccReadScope scope(image.At(e->offset));
    return MakeTagFromData(e, tag.Data(), e->size);
}

int32_t TICCTagTable::ReadTagData(const uint8_t *image, uint32_t length)
{
    // The result 2 stands for a table that was already unusable. Single tags that cannot be made
    // do not change the result 0; they just keep their raw bytes.
    if (status_ != 0)
        return 2;
    // A named-colour profile is its named-colour table: lookup tables are no part of it, so
    // they are kept as read (and written back so) and made only when requested.
    const bool named_colours = std::memcmp(head_->GetDeviceClass(), "nmcl", 4) == 0;
    const IccCursor profile(image, length, IccWhere{head_->GetPath()});
    for (TObjEl *el = At(0); el; el = After(el)) {
        auto *e = static_cast<TTagEl *>(el)->Entry();
        // An offset at or past the end leaves nothing to keep, so the entry gets neither tag nor
        // bytes. This test also ensures that length - e->offset below cannot wrap around.
        if (e->GetTag() || e->size == 0 || e->offset >= length)
            continue;
        IccCursor tag;
        // A tag that runs past the end of the image is left without a tag object; the part
        // inside the image is kept as read so that writing the profile loses nothing.
        if (!profile.Frame(e->offset, e->size, tag)) {
            // With an image of 1000 bytes, a tag at offset 900 listed with 200 bytes keeps the 100
            // bytes that exist.
            KeepRaw(e, image + e->offset, length - e->offset);
            continue;
        }
        if (named_colours && (is_lut_sig(e->signature) || is_pre(e->signature))) {
            KeepRaw(e, tag.Data(), e->size);
            continue;
        }
        IccReadScope scope(IccWhere{head_->GetPath(), e->signature, e->offset});
        // The result is not needed: on bad data the entry has already received its raw bytes.
        MakeTagFromData(e, tag.Data(), e->size);
    }
    return 0;
}

bool TICCTagTable::IsDataLoaded() const
{
    for (TObjEl *el = At(0); el; el = After(el)) {
        const TICCTagTEntry *e = static_cast<TTagEl *>(el)->Entry();
        // Raw bytes are enough, since such an entry can be written even without a tag object. An
        // empty table counts as loaded.
        if (!e->GetTag() && !e->raw)
            return false;
    }
    return true;
}

uint32_t TICCTagTable::CreateLutTag(uint32_t sig, const char *lut_type, uint32_t in, uint32_t out, uint32_t grid,
                                    uint32_t in_entries, uint32_t out_entries, const double *matrix,
                                    const double *const *in_tables, const double *clut, const double *const *out_tables)
{
    // Like the other methods that add tags, this one stores a failure in status_, so after one
    // failed call the following calls return that code at once.
    if (status_ != 0)
        return status_;
    const bool m1 = lut_type && std::strcmp(lut_type, "mft1") == 0;
    const bool m2 = lut_type && std::strcmp(lut_type, "mft2") == 0;
    if (!m1 && !m2) {
        icc_errorf(kFile, __LINE__, "%s", "Unknown iccTagType for createNewTag method for luttypes.");
        status_ = ICC_INVALID;
        return status_;
    }
    // Previews can be read but not built here, as is_lut_sig does not include them.
    if (!is_lut_sig(sig)) {
        icc_errorf(kFile, __LINE__, "%s", "Tag signature not supported yet in CreateNewTag method fot luttypes");
        status_ = ICC_INVALID;
        return status_;
    }
    TICCLutType *t = nullptr;
    // Only the 16-bit classes take the entry counts; lut8 tables have a fixed 256 entries in the
    // ICC format. The cast gives both arms of the conditional a common base pointer, without which
    // the two class types would not combine.
    if (is_a2b(sig))
        t = m1 ? static_cast<TICCLutType *>(
                     new (std::nothrow) TICCLut8A2BType(sig, in, out, grid, matrix, in_tables, clut, out_tables, 1))
               : new (std::nothrow) TICCLut16A2BType(sig, in, out, grid, in_entries, out_entries, matrix, in_tables,
                                                     clut, out_tables, 1);
    else if (is_b2a(sig))
        t = m1 ? static_cast<TICCLutType *>(
                     new (std::nothrow) TICCLut8B2AType(sig, in, out, grid, matrix, in_tables, clut, out_tables, 1))
               : new (std::nothrow) TICCLut16B2AType(sig, in, out, grid, in_entries, out_entries, matrix, in_tables,
                                                     clut, out_tables, 1);
    else
        t = m1 ? static_cast<TICCLutType *>(
                     new (std::nothrow) TICCLut8GamtType(sig, in, out, grid, matrix, in_tables, clut, out_tables, 1))
               : new (std::nothrow) TICCLut16GamtType(sig, in, out, grid, in_entries, out_entries, matrix, in_tables,
                                                      clut, out_tables, 1);
    if (!t) {
        icc_errorf(kFile, __LINE__, "%s", "Not enough memory");
        status_ = ICC_NOMEM;
        return status_;
    }
    // These settings follow the same rules as in MakeTagFromData, so a table behaves alike whether
    // it was built here or read from a profile.
    if (!(is_b2a(sig) && head_->IsXYZPCS()))
        t->SkipMatrix(1);
    if (head_->IsLabPCS())
        t->SetLabConnection(head_->MajorVersion());
    if (t->GetStatus() != 0) {
        icc_errorf(kFile, __LINE__, "Error occurred while creating tag \"%d\"", int32_t(sig));
        status_ = t->GetStatus();
        delete t;
        return status_;
    }
    // On failure AppendEntry has already deleted the tag and set status_, so nothing is left to
    // free here.
    if (!AppendEntry(sig, t))
        return status_;
    // The header's count is raised only once the entry is in the list, so a failure does not leave
    // it too high.
    head_->IncrementTagCount();
    return 0;
}

uint32_t TICCTagTable::AddXYZTag(uint32_t sig, double x, double y, double z)
{
    if (status_ != 0)
        return status_;
    auto *t = new (std::nothrow) TICCXYZType(sig, x, y, z, 1);
    if (!t) {
        icc_errorf(kFile, __LINE__, "%s", "Not enough memory");
        status_ = ICC_NOMEM;
        return status_;
    }
    if (!AppendEntry(sig, t))
        return status_;
    head_->IncrementTagCount();
    return 0;
}

uint32_t TICCTagTable::AddTextTag(uint32_t sig, const char *type, const char *text, int32_t length, int32_t replace)
{
    if (status_ != 0)
        return status_;
    // RemoveTag does not lower the header's count, so a replacement must not raise it. With nine
    // tags, replacing "cprt" leaves nine, while adding a new text gives ten.
    bool replaced = false;
    // The old tag goes before the new one is made; if that fails, the old text is gone too and
    // status_ is set.
    if (replace)
        replaced = RemoveTag(sig);
    // Any type other than "desc" or "data", including null, gives a plain text tag. The length
    // argument matters only for "data".
    TICCTag *t;
    if (type && std::strcmp(type, "desc") == 0)
        t = new (std::nothrow) TICCTextDescrType(sig, text, 1);
    else if (type && std::strcmp(type, "data") == 0)
        t = new (std::nothrow) TICCDataType(sig, length, 1, reinterpret_cast<const uint8_t *>(text), 1);
    else
        t = new (std::nothrow) TICCTextType(sig, text, 1);
    if (!t) {
        icc_errorf(kFile, __LINE__, "%s", "Not enough memory");
        status_ = ICC_NOMEM;
        return status_;
    }
    if (t->GetStatus() != 0) {
        icc_errorf(kFile, __LINE__, "Error occurred while creating tag \"%d\"", int32_t(sig));
        status_ = t->GetStatus();
        delete t;
        return status_;
    }
    if (!AppendEntry(sig, t))
        return status_;
    if (!replaced)
        head_->IncrementTagCount();
    return 0;
}

int32_t TICCTagTable::AddSharedTag(uint32_t new_sig, uint32_t existing_sig)
{
    // The existing tag must already have been made: this looks at the entry directly and does not
    // load or derive anything, so an unread tag gives 1.
    TICCTagTEntry *e = FindEntry(existing_sig);
    if (!e || !e->GetTag())
        return 1;
    // The entry is appended empty on purpose. AppendEntry deletes the tag it is given when memory
    // runs out, which would destroy the object the existing entry still uses.
    TICCTagTEntry *n = AppendEntry(new_sig, nullptr);
    if (!n)
        return 1;
    n->SetTag(e->GetTag());
    // SetTag has marked the new entry as owner; the flag is cleared so that the first entry goes
    // on owning the object.
    n->owns_tag = false;
    head_->IncrementTagCount();
    return 0;
}

// Removes the first entry with the signature and tells whether there was one. The tag count in the
// header is left to the caller or to LayOut.
bool TICCTagTable::RemoveTag(uint32_t sig)
{
    for (TObjEl *el = At(0); el; el = After(el)) {
        auto *e = static_cast<TTagEl *>(el)->Entry();
        if (e->signature != sig)
            continue;
        // Another entry sharing the tag keeps it.
        for (TObjEl *o = At(0); o; o = After(o)) {
            auto *oe = static_cast<TTagEl *>(o)->Entry();
            // Ownership moves to the other holder only if this entry had it; otherwise the owner
            // is some other entry and must stay so. Detaching then keeps the deletion below from
            // taking the shared object along.
            if (oe != e && e->GetTag() && oe->GetTag() == e->GetTag()) {
                if (e->owns_tag)
                    oe->owns_tag = true;
                e->DetachTag();
                break;
            }
        }
        // The element is unlinked before it is deleted, and the return follows at once, so the
        // loop does not step on from a freed element.
        Remove(el);
        delete el;
        return true;
    }
    return false;
}

// Common lookup for the methods below. result is written only on failure, so callers start it at
// 0. not_lut_text serves as a format string and must contain exactly one integer conversion.
TICCLutType *TICCTagTable::LutTag(uint32_t sig, const char *not_lut_text, int32_t &result)
{
    if (!is_lut_sig(sig)) {
        icc_errorf(kFile, __LINE__, not_lut_text, int32_t(sig));
        result = 2;
        return nullptr;
    }
    // A null covers a tag that is absent as well as one whose data cannot be made, so both give
    // ICC_TAG_MISSING.
    TICCTag *t = GetTag(sig, 0);
    if (!t) {
        icc_errorf(kFile, __LINE__, "Tag \"%d\" is not present in this profile", int32_t(sig));
        result = ICC_TAG_MISSING;
        return nullptr;
    }
    auto *l = dynamic_cast<TICCLutType *>(t);
    // The signature alone proves nothing about the object, so the class is checked too; l is null
    // here and is returned as such.
    if (!l) {
        icc_errorf(kFile, __LINE__, not_lut_text, int32_t(sig));
        result = 2;
    }
    return l;
}

int32_t TICCTagTable::GetInputEntryCount(uint32_t sig, int32_t *count)
{
    // When the tag is unusable, count becomes -1 and the code from LutTag is returned. The two
    // count methods that follow work the same way, and count must not be null in any of them.
    int32_t r = 0;
    TICCLutType *l = LutTag(sig, "Cannot fill in nr of entries, tag \"%d\" is not a luttype", r);
    *count = l ? l->GetInputEntryCount() : -1;
    return r;
}

int32_t TICCTagTable::GetOutputEntryCount(uint32_t sig, int32_t *count)
{
    int32_t r = 0;
    TICCLutType *l = LutTag(sig, "Cannot fill in nr of entries, tag \"%d\" is not a luttype", r);
    *count = l ? l->GetOutputEntryCount() : -1;
    return r;
}

int32_t TICCTagTable::GetGridPointCount(uint32_t sig, int32_t *count)
{
    int32_t r = 0;
    TICCLutType *l = LutTag(sig, "Cannot fill in nr of gridpoints, tag \"%d\" is not a luttype", r);
    *count = l ? l->GetGridPointCount() : -1;
    return r;
}

// The change is made in the tag object itself. If two entries share one table, for example "A2B0"
// and "A2B1" at the same place in the file, both see the new curves. Sizes and offsets in the
// entries follow only at the next LayOut.
int32_t TICCTagTable::SetInputTables(uint32_t sig, int32_t entries, const double *const *tables)
{
    int32_t r = 0;
    TICCLutType *l = LutTag(sig, "Cannot (re)set the input tables, tag \"%d\" is not a luttype", r);
    return l ? l->SetInputTables(entries, tables) : r;
}

int32_t TICCTagTable::SetOutputTables(uint32_t sig, int32_t entries, const double *const *tables)
{
    int32_t r = 0;
    TICCLutType *l = LutTag(sig, "Cannot (re)set the output tables, tag \"%d\" is not a luttype", r);
    return l ? l->SetOutputTables(entries, tables) : r;
}

// Array sizes and the meaning of the arguments are settled by the tag's own method; a failed
// lookup returns the code of LutTag and leaves both outputs untouched.
int32_t TICCTagTable::GetInputTables(uint32_t sig, int32_t *entries, double **tables)
{
    int32_t r = 0;
    TICCLutType *l = LutTag(sig, "Cannot get the input tables, tag \"%d\" is not a luttype", r);
    return l ? l->GetInputTables(entries, tables) : r;
}

int32_t TICCTagTable::GetOutputTables(uint32_t sig, int32_t *entries, double **tables)
{
    int32_t r = 0;
    TICCLutType *l = LutTag(sig, "Cannot get the output tables, tag \"%d\" is not a luttype", r);
    return l ? l->GetOutputTables(entries, tables) : r;
}

int32_t TICCTagTable::TagTextStartsWith(uint32_t sig, const char *text)
{
    // The entry is looked up first so that the question does not set off the making of a derived
    // tag. Version 4 profiles always give 0, as does a tag that is not plain text, so 0 does not
    // prove that the text differs.
    if (!FindEntry(sig) || head_->MajorVersion() > 3)
        return 0;
    auto *t = dynamic_cast<TICCTextType *>(GetTag(sig, 0));
    return t ? t->StartsWith(text) : 0;
}

const uint8_t *TICCTagTable::GetTagData(uint32_t sig, int32_t *length)
{
    // A missing entry gives null and leaves status_ alone, unlike an entry of the wrong type.
    TICCTagTEntry *e = FindEntry(sig);
    if (!e)
        return nullptr;
    auto *t = dynamic_cast<TICCDataType *>(GetTag(sig, 0));
    if (!t) {
        // An entry that exists but does not hold data marks the whole table as unusable: GetTag
        // returns null for every signature from then on.
        status_ = ICC_NOT_PROFILE;
        return nullptr;
    }
    if (length)
        *length = t->GetLength();
    return static_cast<const uint8_t *>(t->GetData());
}

// Changes an existing description and does not add one; 1 means that there is none or that it has
// another type. Which of the two classes is found follows from the profile version through
// kind_of.
int32_t TICCTagTable::SetDescription(const char *text)
{
    TICCTagTEntry *e = FindEntry(S("desc"));
    if (!e)
        return 1;
    TICCTag *t = GetTag(S("desc"), 0);
    if (auto *d = dynamic_cast<TICCTextDescrType *>(t)) {
        d->SetText(text);
        return 0;
    }
    if (auto *m = dynamic_cast<MultiLocalizedUnicodeType *>(t)) {
        m->SetText(text);
        return 0;
    }
    return 1;
}

namespace {
// Both tests are needed: an entry may have no object, and the status of an attached object can
// still change later, as LayOut allows for when it asks for a size.
bool valid_tag(const TICCTagTEntry *e) { return e->GetTag() && e->GetTag()->GetStatus() == 0; }
// A valid tag that is written from its own data (derived tags are not).
bool stored_tag(const TICCTagTEntry *e) { return valid_tag(e) && e->GetTag()->Stored(); }
// Entries that go into the file: a stored tag that is valid, or else the bytes a damaged tag
// was read from (written back unchanged). Derived tags are never written; an entry read from
// the file whose signature names a derived tag keeps its bytes even after a request made the
// derived tag for it.
bool written(const TICCTagTEntry *e) { return stored_tag(e) || e->raw != nullptr; }
// What an entry's data is written from; entries with the same source share one data block.
const void *data_source(const TICCTagTEntry *e)
{
    // An entry with neither a stored tag nor raw bytes yields null. Two such entries would compare
    // equal, so callers also check written() before they treat a match as a shared block.
    return stored_tag(e) ? static_cast<const void *>(e->GetTag()) : static_cast<const void *>(e->raw.get());
}
} // namespace

// Must run before the table is written, because Write takes offsets and sizes as they stand. Three
// passes are needed: sizes first, then the number of entries to write, and last the offsets, which
// depend on both.
void TICCTagTable::LayOut()
{
    for (TObjEl *el = At(0); el; el = After(el)) {
        auto *e = static_cast<TTagEl *>(el)->Entry();
        TICCTag *t = e->GetTag();
        if (t && t->Stored()) {
            // Sizing a lookup table parses it: a damaged one keeps the bytes it was read from.
            const uint32_t size = t->GetSize();
            // The status is read after GetSize because sizing can change it. When it has turned
            // bad, the size is not used and the source bytes take the place of the tag.
            if (t->GetStatus() == 0)
                e->size = size;
            else if (const std::vector<uint8_t> *src = t->SourceBytes(); src && !e->raw)
                KeepRaw(e, src->data(), uint32_t(src->size()));
        }
        // Checked separately, so it also catches a tag that has just failed above. The size
        // becomes that of the kept bytes, so a tag cut short is listed with the length really
        // written.
        if (!stored_tag(e) && e->raw)
            e->size = uint32_t(e->raw->size());
    }
    uint32_t count = 0;
    for (TObjEl *el = At(0); el; el = After(el))
        if (written(static_cast<TTagEl *>(el)->Entry()))
            ++count;
    // The data begins after the 128-byte header, the 4-byte tag count and 12 bytes for each entry:
    // nine entries give 132 + 108 = 240.
    uint32_t offset = 132 + 12 * count;
    for (TObjEl *el = At(0); el; el = After(el)) {
        auto *e = static_cast<TTagEl *>(el)->Entry();
        if (!written(e))
            continue;
        bool shared = false;
        // Only earlier entries are searched, since their offsets are already final. The first
        // entry of a shared block places it and the later ones copy its offset.
        for (TObjEl *o = At(0); o != el; o = After(o)) {
            auto *oe = static_cast<TTagEl *>(o)->Entry();
            if (data_source(oe) == data_source(e) && written(oe)) {
                e->offset = oe->offset;
                shared = true;
                break;
            }
        }
        if (!shared) {
            e->offset = offset;
            // Blocks start on multiples of four, but the entry keeps the true size. A tag of 14
            // bytes at 240 takes (14 + 3) & ~3 = 16 bytes, so the next starts at 256.
            offset += (e->size + 3) & ~3u;
        }
    }
    // The count found here replaces whatever the add methods counted, so derived tags made on
    // request do not appear in the header.
    head_->SetTagCount(count);
    head_->SetProfileSize(offset);
}

// Expects the stream to stand right after the tag count, at byte 132 of the profile, as the
// offsets from LayOut assume. status may be null; otherwise it gets the table's error or that of
// the last tag that failed.
void TICCTagTable::Write(std::ostream &os, int32_t *status)
{
    if (status)
        *status = 0;
    if (status_ != 0) {
        if (status)
            *status = int32_t(status_);
        return;
    }
    for (TObjEl *el = At(0); el; el = After(el)) {
        auto *e = static_cast<TTagEl *>(el)->Entry();
        if (written(e))
            e->Write(os);
    }
    // The data follows in list order, the order in which LayOut gave out offsets. A change to the
    // order or to the sharing test in one of the two methods must be made in the other.
    for (TObjEl *el = At(0); el; el = After(el)) {
        auto *e = static_cast<TTagEl *>(el)->Entry();
        if (!written(e))
            continue;
        bool done = false;
        // The block was written already if an earlier written entry has the same source; the loop
        // stops at the first one found.
        for (TObjEl *o = At(0); o != el && !done; o = After(o)) {
            const TICCTagTEntry *oe = static_cast<TTagEl *>(o)->Entry();
            done = written(oe) && data_source(oe) == data_source(e);
        }
        if (done)
            continue;
        if (!stored_tag(e)) {
            // The padding has to match the rounding in LayOut, or the blocks after this one would
            // not lie at their listed offsets.
            icc_write_padded(os, *e->raw);
            continue;
        }
        int32_t st = 0;
        e->GetTag()->Write(os, &st);
        // A failure is noted and writing goes on, so one bad tag does not keep the others from
        // being attempted.
        if (st != 0 && status)
            *status = st;
    }
}

void TICCTagTable::Print(std::FILE *f)
{
    std::fprintf(f, "**************\n*  TAGTABLE  *\n**************\n");
    // Both lists count the same elements in the same order, so "Tag 3" means one entry in each.
    // Derived tags are shown too, although Write leaves them out, so the numbers may differ from
    // positions in a written file.
    int i = 0;
    for (TObjEl *el = At(0); el; el = After(el), ++i) {
        auto *e = static_cast<TTagEl *>(el)->Entry();
        const uint32_t s = e->signature;
        std::fprintf(f, "Tag %d:\n", i);
        // The highest byte is printed first, which gives the signature as it is spelled: 58595A20
        // in hexadecimal prints as "XYZ ".
        std::fprintf(f, "   signature   : %c%c%c%c    \t = ", char(s >> 24), char(s >> 16), char(s >> 8), char(s));
        std::fprintf(f, "%08xh\n", s);
        std::fprintf(f, "   offset      : %-8d\t = %08xh\n", int(e->offset), e->offset);
        std::fprintf(f, "   size        : %-8d\t = %08xh\n\n", int(e->size), e->size);
    }
    std::fprintf(f, "**************\n*  TAG DATA  *\n**************\n");
    i = 0;
    for (TObjEl *el = At(0); el; el = After(el), ++i) {
        auto *e = static_cast<TTagEl *>(el)->Entry();
        std::fprintf(f, "Tag %d:\n", i);
        // An entry with neither object nor raw bytes prints just its heading. Print does not make
        // tags, so what is shown depends on what was requested before.
        if (e->GetTag())
            e->GetTag()->Print(f);
        else if (e->raw)
            std::fprintf(f, "\tUnreadable tag data, kept as read (%u bytes)\n\n", unsigned(e->raw->size()));
    }
}
