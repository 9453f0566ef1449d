// Monitor minimal tags: the monitor model of a process as a fixed record of description lines,
// and the monitor description file and process made back from it.
#include "qxcms_min_tag.h"

#include "sfm_mon.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tproc_records.h"
#include "tprocfac.h"

#include <platform/os/os.h>
#include <reuse/reuse_error.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
constexpr const char *kSource = "QXCMS/CMS/Private/Source/qxcms_mon_min_tag";

// Text slots of the monitor record: offset and width.
struct Slot {
    uint32_t offset, width;
};
// The slots lie end to end from offset 4 (4 + 80 = 84, 84 + 64 = 148) up to 596, and each width
// includes the NUL. Writer and reader share these values, so moving a slot makes existing records
// unreadable.
constexpr Slot kName{4, 80}, kWhite{84, 64}, kLevels{148, 128}, kRed{276, 64}, kGreen{340, 64}, kBlue{404, 64},
    kGamma{468, 64}, kVref{532, 32}, kCtn{564, 32};

// snprintf cuts the text at width - 1 characters and terminates it, so a long value cannot run
// into the next slot.
template <typename... A>
void put(uint8_t *record, Slot s, const char *format, A... args)
{
    std::snprintf(reinterpret_cast<char *>(record + s.offset), s.width, format, args...);
}

std::string slot_text(const uint8_t *record, Slot s)
{
    const char *p = reinterpret_cast<const char *>(record + s.offset);
    return std::string(p, strnlen(p, s.width));
}

// Only leading spaces are removed. A null name or one made of spaces gives an empty string. The
// cast to unsigned char is needed because tolower is undefined for negative character values.
std::string lower_trimmed(const char *name)
{
    std::string nm = name ? name : "";
    const size_t first = nm.find_first_not_of(' ');
    nm.erase(0, first == std::string::npos ? nm.size() : first);
    for (char &c : nm)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return nm;
}
} // namespace

// The caller frees the record. The model from sfm_mon_select belongs to this function and has to
// be destroyed on each path after a successful selection.
uint8_t *qxcms_mon_min_tag_data(TProc *process, uint32_t *length)
{
    if (length)
        *length = 0;
    if (!process)
        return nullptr;
    sfm_mon *mon = sfm_mon_select(process->Library(), process->GetName());
    if (!mon)
        return nullptr;
    auto *record = static_cast<uint8_t *>(std::calloc(QXCMS_MIN_TAG_MON_RECORD, 1));
    if (!record) {
        sfm_mon_destroy(mon);
        return nullptr;
    }
    record[0] = 1;
    // The 5 characters of "name=", at most 74 of the name and the NUL fill the 80 bytes exactly.
    put(record, kName, "name=%.74s", mon->name);
    put(record, kWhite, "cvx=%7.5lf cvy=%7.5lf cvz=%7.5lf", mon->white[0], mon->white[1], mon->white[2]);
    put(record, kLevels, "Y0R=%lf YCR=%lf Y0G=%lf YCG=%lf Y0B=%lf YCB=%lf", mon->y0[0], mon->yc[0], mon->y0[1],
        mon->yc[1], mon->y0[2], mon->yc[2]);
    put(record, kRed, "red= %7.5lf %7.5lf", mon->primaries[0], mon->primaries[1]);
    put(record, kGreen, "green= %7.5lf %7.5lf", mon->primaries[2], mon->primaries[3]);
    put(record, kBlue, "blue= %7.5lf %7.5lf", mon->primaries[4], mon->primaries[5]);
    put(record, kGamma, "gamma= %5.3lf %5.3lf %5.3lf", mon->gamma[0], mon->gamma[1], mon->gamma[2]);
    put(record, kVref, "Vref=%lf", mon->vref);
    put(record, kCtn, "%s", "ctn=0");
    sfm_mon_destroy(mon);
    if (length)
        *length = QXCMS_MIN_TAG_MON_RECORD;
    return record;
}

int32_t qxcms_mon_min_tag_store_in_CMS(TLibrary *library, const char *name, const uint8_t *data, uint32_t length)
{
    TProcFac *f = library ? library->GetProcFac() : nullptr;
    if (!f || !name || !*name || !data)
        return 0;
    // A process of this name counts as stored and keeps its model. The test stands before the
    // length check, so even a short record then gives 1.
    if (f->GetProcName(name))
        return 1;
    if (length < QXCMS_MIN_TAG_MON_RECORD) {
        reuse_error("qxcms_mon_min_tag_store_in_CMS: monitor record cut short", kSource, __LINE__);
        return 0;
    }
    char path[1024];
    const std::string file = lower_trimmed(name);
    if (library->EnsureFolder("cmn") != 0 ||
        library->GetPath(path, sizeof path, "cmn", file.c_str(), "mon", "w", true, nullptr) != 0) {
        reuse_error("qxcms_mon_min_tag_store_in_CMS: can't create path", kSource, __LINE__);
        return 0;
    }
    const char *names[3] = {"R_ph", "G_ph", "B_ph"};
    const char *books[3] = {"rgb", "rgb", "rgb"};
    TProcAttributes attributes;
    attributes.texts[TProcAttributes::IlluminantName] = "CIE Illuminant D50";
    if (f->NewMeasuredProc(name, "mon", 255, 0, 3, 0, nullptr, names, books, -1, 1, 0, &attributes) != 0) {
        reuse_error("qxcms_mon_min_tag_store_in_CMS: Cannot add process to database", kSource, __LINE__);
        return 0;
    }
    // The first line is the name passed in, not the name slot of the record. The other slots
    // follow one to a line, and their order here is the line order of the file.
    std::string text = std::string(name) + "\n";
    for (Slot s : {kWhite, kLevels, kRed, kGreen, kBlue, kGamma, kVref, kCtn})
        text += slot_text(data, s) + "\n";
    // The description is written beside its place and renamed over it only when complete.
    if (!qxos::WriteFileAtomically(path, text.data(), text.size())) {
        reuse_error("qxcms_mon_min_tag_store_in_CMS: can't open file", kSource, __LINE__);
        return 0;
    }
    // The lists are saved last, so this call writes them only after both the registration and the
    // description file have succeeded.
    f->SaveProcLists();
    return 1;
}
