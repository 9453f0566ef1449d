// Minimal tags of processes: the tag of a process, and the process of a tag (storing monitor
// and printer processes the database lacks).
#include "qxcms_min_tag.h"

#include "sfm_io.h"
#include "sfm_mon.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"

#include <platform/os/os.h>
#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {
constexpr const char *kSource = "QXCMS/CMS/Private/Source/qxcms_min_tag";
constexpr const char *kMonSource = "QXCMS/CMS/Private/Source/qxcms_mon_min_tag";
constexpr const char *kPrintSource = "QXCMS/CMS/Private/Source/qxcms_print_min_tag";
constexpr const char *kKinds[] = {"mon", "print", "print_inkdef", "print_icc", "print_part", "print_nandk", "print_mc"};

uint32_t get32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// A NUL-terminated text of a fixed slot.
std::string slot_text(const uint8_t *p, size_t width)
{
    const char *s = reinterpret_cast<const char *>(p);
    return std::string(s, strnlen(s, width));
}

void put_text(uint8_t *p, size_t width, const char *text)
{
    const size_t n = std::min(std::strlen(text ? text : ""), width - 1);
    if (n)
        std::memcpy(p, text, n);
    p[n] = 0;
}

// The model engine's file name of a process: leading blanks dropped, lower case.
std::string model_name(const char *process)
{
    std::string s = process ? process : "";
    const size_t k = s.find_first_not_of(' ');
    s = k == std::string::npos ? std::string() : s.substr(k);
    for (char &c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool model_file_exists(TLibrary *library, const char *process)
{
    char found[2048];
    return library && library->SearchFile(found, sizeof found, "cmn", model_name(process).c_str(), "meas", true,
                                          nullptr, false) == 0;
}

std::vector<uint8_t> mon_data(TProc *p)
{
    std::vector<uint8_t> r;
    TLibrary *library = p->Library();
    TProcFac *f = library ? library->GetProcFac() : nullptr;
    sfm_mon *m = sfm_mon_select(library, p->GetName(), f ? f->GetWideGamutProcName() : nullptr);
    if (!m)
        return r;
    r.assign(QXCMS_MIN_TAG_MON_RECORD, 0);
    put32(r.data(), 1);
    char text[128];
    std::snprintf(text, sizeof text, "name=%s", m->name);
    put_text(r.data() + 4, 80, text);
    std::snprintf(text, sizeof text, "cvx=%7.5lf cvy=%7.5lf cvz=%7.5lf", m->white[0], m->white[1], m->white[2]);
    put_text(r.data() + 84, 64, text);
    std::snprintf(text, sizeof text, "Y0R=%lf YCR=%lf Y0G=%lf YCG=%lf Y0B=%lf YCB=%lf", m->y0[0], m->yc[0], m->y0[1],
                  m->yc[1], m->y0[2], m->yc[2]);
    put_text(r.data() + 148, 128, text);
    const char *primaries[] = {"red", "green", "blue"};
    for (int i = 0; i < 3; ++i) {
        std::snprintf(text, sizeof text, "%s= %7.5lf %7.5lf", primaries[i], m->primaries[2 * i],
                      m->primaries[2 * i + 1]);
        put_text(r.data() + 276 + 64 * i, 64, text);
    }
    std::snprintf(text, sizeof text, "gamma= %5.3lf %5.3lf %5.3lf", m->gamma[0], m->gamma[1], m->gamma[2]);
    put_text(r.data() + 468, 64, text);
    std::snprintf(text, sizeof text, "Vref=%lf", m->vref);
    put_text(r.data() + 532, 32, text);
    put_text(r.data() + 564, 32, "ctn=0");
    sfm_mon_destroy(m);
    return r;
}

std::vector<uint8_t> print_data(TProc *p)
{
    std::vector<uint8_t> r;
    TLibrary *library = p->Library();
    char path[2048];
    if (!library || library->SearchFile(path, sizeof path, "cmn", model_name(p->GetName()).c_str(), "meas", true,
                                        nullptr, false) != 0)
        return r;
    const long long size = sfm_file_size(path);
    if (size <= 0 || size > QXCMS_MIN_TAG_MAX_DATA) {
        reuse_errorf(kPrintSource, __LINE__, "Cannot read in file : %s", path);
        return r;
    }
    std::ifstream in(path, std::ios::binary);
    r.resize(size_t(size));
    if (!in.read(reinterpret_cast<char *>(r.data()), std::streamsize(size))) {
        reuse_errorf(kPrintSource, __LINE__, "Cannot read in file : %s", path);
        r.clear();
    }
    return r;
}

std::vector<uint8_t> text_data(TProc *p)
{
    std::ostringstream out;
    if (p->WriteFields(out) != 0)
        return {};
    out << "@ENDPROC\n";
    const std::string s = out.str();
    return std::vector<uint8_t>(s.begin(), s.end());
}

bool known(TLibrary *library, const char *name)
{
    TProcFac *f = library ? library->GetProcFac() : nullptr;
    return f && f->GetProcName(name) != nullptr;
}
} // namespace

const char *qxcms_min_tag_kind_name(int32_t kind) { return kind >= 0 && kind < 7 ? kKinds[kind] : nullptr; }

int32_t qxcms_min_tag_kind_from_name(const char *name)
{
    for (int32_t k = 0; name && k < 7; ++k)
        if (reuse_strcmp_nocase(name, kKinds[k]) == 0)
            return k;
    return -1;
}

int32_t qxcms_min_tag_kind(TProc *p)
{
    if (!p || !*p->GetType())
        return -1;
    if (reuse_strcmp_nocase(p->GetType(), "mon") == 0)
        return p->IsICCDevice() ? 3 : 0;
    if (reuse_strcmp_nocase(p->GetType(), "print") != 0) {
        reuse_error("Not supported type for the moment", kSource, __LINE__);
        return -1;
    }
    if (p->IsXYZDevProcess() && !p->IsPartProcess() && model_file_exists(p->Library(), p->GetName()))
        return 1;
    if (p->IsPartProcess())
        return 4; // before the kinds a part answers for its base
    if (p->IsInkProcess())
        return 2;
    if (p->IsICCDevice())
        return 3;
    if (p->IsNAndK())
        return 5;
    if (p->IsMultiColour())
        return 6;
    reuse_error("The tagging procedure for this process is not yet supported.", kSource, __LINE__);
    return -1;
}

std::vector<uint8_t> qxcms_min_tag_from_proc(TProc *p)
{
    const int32_t kind = qxcms_min_tag_kind(p);
    if (kind < 0)
        return {};
    const std::vector<uint8_t> data = kind == 0 ? mon_data(p) : kind == 1 ? print_data(p) : text_data(p);
    if (data.empty() || data.size() > QXCMS_MIN_TAG_MAX_DATA)
        return {};
    const uint32_t length = uint32_t(data.size());
    const uint32_t total = (length + 303 + 7) / 8 * 8;
    std::vector<uint8_t> tag(total, 0);
    put_text(tag.data(), 32, "QXCMS");
    put_text(tag.data() + 32, 128, p->GetName());
    put_text(tag.data() + 160, 64, kKinds[kind]);
    put32(tag.data() + 224, 1);
    put32(tag.data() + 228, length);
    put32(tag.data() + 232, total);
    put_text(tag.data() + 236, 32, p->GetTagLabel());
    std::memcpy(tag.data() + QXCMS_MIN_TAG_DATA, data.data(), length);
    return tag;
}

int32_t qxcms_min_tag_store_in_CMS(TLibrary *library, const uint8_t *tag, uint32_t length)
{
    if (!library || !tag || length < QXCMS_MIN_TAG_DATA)
        return 0;
    const uint32_t data_length = get32(tag + 228);
    if (data_length > length - QXCMS_MIN_TAG_DATA)
        return 0;
    const std::string name = slot_text(tag + 32, 128);
    const int32_t kind = qxcms_min_tag_kind_from_name(slot_text(tag + 160, 64).c_str());
    if (kind == 0)
        return qxcms_mon_min_tag_store_in_CMS(library, name.c_str(), tag + QXCMS_MIN_TAG_DATA, data_length);
    if (kind == 1)
        return qxcms_print_min_tag_store_in_CMS(library, name.c_str(), tag + QXCMS_MIN_TAG_DATA, data_length);
    return 0;
}

int32_t qxcms_mon_min_tag_store_in_CMS(TLibrary *library, const char *name, const uint8_t *data, uint32_t length)
{
    if (!library || !name || !*name)
        return 0;
    if (known(library, name))
        return 1;
    if (!data || length < QXCMS_MIN_TAG_MON_RECORD)
        return 0;
    TProcFac *f = library->GetProcFac();
    char path[2048];
    if (!f ||
        library->GetPath(path, sizeof path, "cmn", proc_stored_name(name).c_str(), "mon", "w", false, nullptr) != 0) {
        reuse_error("qxcms_mon_min_tag_store_in_CMS: can't create path", kMonSource, __LINE__);
        return 0;
    }
    static const char *const kInks[] = {"R_ph", "G_ph", "B_ph"};
    static const char *const kBooks[] = {"rgb", "rgb", "rgb"};
    TProcAttributes attributes;
    attributes.texts[TProcAttributes::IlluminantName] = "CIE Illuminant D50";
    if (f->NewMeasuredProc(name, "mon", 255, 0, 3, 0, nullptr, kInks, kBooks, -1, 1, 0, &attributes) != 0) {
        reuse_error("qxcms_mon_min_tag_store_in_CMS: Cannot add process to database", kMonSource, __LINE__);
        return 0;
    }
    // The description lines of the record; a text never runs past its slot.
    std::string text = std::string(name) + "\n";
    for (uint32_t at : {84u, 148u, 276u, 340u, 404u, 468u, 532u, 564u}) {
        const uint32_t end = at == 148 ? 276 : at == 532 ? 564 : at == 564 ? 596 : at + 64;
        text += slot_text(data + at, end - at) + "\n";
    }
    if (library->EnsureFolder("cmn") != 0 || !qxos::WriteFileAtomically(path, text.data(), text.size())) {
        reuse_error("qxcms_mon_min_tag_store_in_CMS: can't open file", kMonSource, __LINE__);
        return 0;
    }
    f->SaveProcLists();
    return 1;
}

int32_t qxcms_print_min_tag_store_in_CMS(TLibrary *library, const char *name, const uint8_t *data, uint32_t length)
{
    if (!library || !name || !*name)
        return 0;
    if (known(library, name))
        return 1;
    TProcFac *f = library->GetProcFac();
    sfm_header h{};
    if (!f || !data || length < uint32_t(SFM_HEADER_SIZE) + SFM_RECORD_SIZE || sfm_decode_header(data, &h) != 0 ||
        h.ink_count < 1 || h.ink_count > SFM_MAX_INKS)
        return 0;
    const bool extra = h.no_extra_channel == 0;
    const int32_t inks = std::min(h.ink_count + (extra ? 1 : 0), SFM_MAX_INKS);
    std::string names[4], books[4];
    const char *name_ptrs[4], *book_ptrs[4];
    for (int i = 0; i < 4; ++i) {
        names[i] = slot_text(reinterpret_cast<const uint8_t *>(h.ink_names[i]), 31);
        books[i] = slot_text(reinterpret_cast<const uint8_t *>(h.ink_books[i]), 31);
        name_ptrs[i] = names[i].c_str();
        book_ptrs[i] = books[i].c_str();
    }
    TProcAttributes attributes;
    const std::string illuminant = slot_text(reinterpret_cast<const uint8_t *>(h.illuminant), 32);
    attributes.texts[TProcAttributes::IlluminantName] = illuminant.empty() ? "CIE Illuminant D50" : illuminant;
    if (f->NewMeasuredProc(name, "print", 0, 200, inks, 0, nullptr, name_ptrs, book_ptrs, extra && inks > 3 ? 3 : -1, 1,
                           0, &attributes) != 0)
        return 0;
    char path[2048];
    if (library->GetPath(path, sizeof path, "cmn", model_name(name).c_str(), "meas", "w", true, nullptr) != 0) {
        reuse_error("qxcms_print_min_tag_store_in_CMS: can't create path", kPrintSource, __LINE__);
        return 0;
    }
    if (library->EnsureFolder("cmn") != 0 || !qxos::WriteFileAtomically(path, data, length)) {
        reuse_errorf(kPrintSource, __LINE__, "Unable to write in file : %s", path);
        return 0;
    }
    f->SaveProcLists();
    // The gradation table travels inside the model file, where the printer model reads it.
    return 1;
}

TProc *qxcms_min_tag_to_proc(TLibrary *library, const uint8_t *tag, uint32_t length)
{
    TProcFac *f = library ? library->GetProcFac() : nullptr;
    if (!f || !tag || length < QXCMS_MIN_TAG_DATA)
        return nullptr;
    const uint32_t data_length = get32(tag + 228);
    if (data_length > length - QXCMS_MIN_TAG_DATA)
        return nullptr;
    const std::string name = slot_text(tag + 32, 128);
    const int32_t kind = qxcms_min_tag_kind_from_name(slot_text(tag + 160, 64).c_str());
    TProc *p = nullptr;
    if (kind == 0 || kind == 1) {
        if (qxcms_min_tag_store_in_CMS(library, tag, length))
            p = f->GetProc(name.c_str());
    } else if (kind == 2) {
        p = f->ReadProcFromBlock(dynamic_cast<TIdb *>(library->GetIdb()), library->GetCorPitDb(),
                                 reinterpret_cast<const char *>(tag + QXCMS_MIN_TAG_DATA), int32_t(data_length));
    } else if (kind > 2) {
        // ICC, part, N-and-K and multi-colour processes keep their model beside their text
        // block: the database's own process of the name answers for them.
        p = f->FindProc(name.c_str()) ? f->GetProc(name.c_str()) : nullptr;
    }
    if (p)
        p->SetTagLabel(slot_text(tag + 236, 32).c_str());
    return p;
}
