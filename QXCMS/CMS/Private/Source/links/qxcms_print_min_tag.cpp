// Printer minimal tags: the whole process model file of a printer process, and the process
// and model file (with its gradation table) made back from it.
#include "qxcms_min_tag.h"

#include "sfm_io.h"
#include "sfm_print.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tproc_records.h"
#include "tprocfac.h"

#include <platform/os/os.h>
#include <reuse/reuse_error.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {
constexpr const char *kSource = "QXCMS/CMS/Private/Source/qxcms_print_min_tag";

// Reading and storing both build the model file name here, so a change must suit both. Leading
// spaces are dropped, trailing ones stay, and letters become lower case.
std::string lower_trimmed(const char *name)
{
    std::string nm = name ? name : "";
    const size_t first = nm.find_first_not_of(' ');
    nm.erase(0, first == std::string::npos ? nm.size() : first);
    for (char &c : nm)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return nm;
}

// Bounded by the width, because a header field that is filled completely has no room for a NUL.
std::string text_of(const char *p, size_t width) { return std::string(p, strnlen(p, width)); }
} // namespace

// The data is the model file byte for byte, without any conversion. The caller frees it; on
// failure the result is null and the length stays 0.
uint8_t *qxcms_print_min_tag_data(TProc *process, uint32_t *length)
{
    if (length)
        *length = 0;
    TLibrary *library = process ? process->Library() : nullptr;
    if (!library)
        return nullptr;
    char path[1024];
    const std::string file = lower_trimmed(process->GetName());
    if (library->SearchFile(path, sizeof path, "cmn", file.c_str(), "meas", true, nullptr, true) != 0)
        return nullptr;
    const long long size = sfm_file_size(path);
    // Checked before memory is taken: an empty file has nothing to carry, and one above the limit
    // would not be accepted by qxcms_min_tag_from_proc either.
    if (size <= 0 || size > (long long)QXCMS_MIN_TAG_MAX_DATA) {
        reuse_errorf(kSource, __LINE__, "Cannot read in file : %s", path);
        return nullptr;
    }
    std::ifstream in(path, std::ios::binary);
    auto *data = static_cast<uint8_t *>(std::malloc(size_t(size)));
    if (!data)
        return nullptr;
    // A short read counts as a failure, so a file that shrinks after its size was taken does not
    // yield a partly filled block.
    if (!in || !in.read(reinterpret_cast<char *>(data), size) || in.gcount() != size) {
        reuse_errorf(kSource, __LINE__, "Cannot read in file : %s", path);
        std::free(data);
        return nullptr;
    }
    if (length)
        *length = uint32_t(size);
    return data;
}

int32_t qxcms_print_min_tag_store_in_CMS(TLibrary *library, const char *name, const uint8_t *data, uint32_t length)
{
    TProcFac *f = library ? library->GetProcFac() : nullptr;
    if (!f || !name || !*name || !data)
        return 0;
    // An existing process of this name is kept as it is and reported as success; the data is not
    // even looked at.
    if (f->GetProcName(name))
        return 1;
    sfm_header header{};
    // The length test comes first so that the decoder is not given a block shorter than a header.
    // The ink count is checked because it bounds the loops over the fixed-size arrays below.
    if (length < uint32_t(SFM_HEADER_SIZE) || sfm_decode_header(data, &header) != 0 || header.ink_count < 1 ||
        header.ink_count > SFM_MAX_INKS) {
        reuse_error("qxcms_print_min_tag_store_in_CMS: invalid process model file", kSource, __LINE__);
        return 0;
    }
    // Unless the header rules it out, one channel is added to the inks, provided the arrays have
    // room for it. A header with 3 inks then gives 4 channels, and the name and book of the added
    // one come from entry 3 of the header.
    const bool extra = !header.no_extra_channel && header.ink_count < SFM_MAX_INKS;
    const int32_t inks = header.ink_count + (extra ? 1 : 0);
    std::string names[SFM_MAX_INKS], books[SFM_MAX_INKS];
    const char *name_p[SFM_MAX_INKS], *book_p[SFM_MAX_INKS];
    for (int i = 0; i < inks; ++i) {
        names[i] = text_of(header.ink_names[i], sizeof header.ink_names[i]);
        books[i] = text_of(header.ink_books[i], sizeof header.ink_books[i]);
        name_p[i] = names[i].c_str();
        book_p[i] = books[i].c_str();
    }
    TProcAttributes attributes;
    const std::string illuminant = text_of(header.illuminant, sizeof header.illuminant);
    // A header without an illuminant name falls back to D50, the same text the monitor store uses.
    attributes.texts[TProcAttributes::IlluminantName] = illuminant.empty() ? "CIE Illuminant D50" : illuminant;
    if (f->NewMeasuredProc(name, "print", 0, 200, inks, 0, nullptr, name_p, book_p, extra ? 3 : -1, 1, 0,
                           &attributes) != 0)
        return 0;
    char path[1024];
    const std::string file = lower_trimmed(name);
    if (library->EnsureFolder("cmn") != 0 ||
        library->GetPath(path, sizeof path, "cmn", file.c_str(), "meas", "w", true, nullptr) != 0) {
        reuse_error("qxcms_print_min_tag_store_in_CMS: can't create path", kSource, __LINE__);
        return 0;
    }
    // The model file appears complete or not at all.
    if (!qxos::WriteFileAtomically(path, data, length)) {
        reuse_errorf(kSource, __LINE__, "Unable to write in file : %s", path);
        return 0;
    }
    f->SaveProcLists();
    // An offset of 0 means the model has no gradation table, and the work is done. Otherwise signs
    // are tested first and the offset is compared with the length before subtracting, so the
    // difference cannot wrap: in a file of 1000 bytes a table at 900 may have at most 100.
    if (header.table2_offset == 0)
        return 1;
    // The gradation table travels inside the model file: it becomes the process's patch table
    // file again.
    if (header.table2_offset < 0 || header.table2_length <= 0 || uint32_t(header.table2_offset) > length ||
        uint32_t(header.table2_length) > length - uint32_t(header.table2_offset)) {
        reuse_error("Cannot set gradatation table for this process", kSource, __LINE__);
        return 0;
    }
    // The patch table is rebuilt from the points the model file stores.
    // The table is named after the process as given; it is found by that text (made safe for
    // the file system), so the file carries the same letters.
    const std::string table = std::string(name) + "_grad_tab";
    char table_path[1024];
    if (library->GetPath(table_path, sizeof table_path, "cmn", table.c_str(), "res", "w", true, nullptr) != 0)
        return 0;
    // The model is opened again by name, so its file must already be written at this point.
    sfm_print *model = sfm_print_open(library, name);
    // The -1 stands for a model that could not be opened, so that case ends in the same message as
    // a failed rebuild.
    const int rebuilt = model ? sfm_print_read_grad_table(model, table_path) : -1;
    sfm_print_destroy(model);
    if (rebuilt != 0 || f->SetGradTable(name, table.c_str()) != 0) {
        reuse_error("Cannot set gradatation table for this process", kSource, __LINE__);
        return 0;
    }
    return 1;
}
