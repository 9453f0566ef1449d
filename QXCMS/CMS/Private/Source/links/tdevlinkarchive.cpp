// Import of device-link archives: the link-list entry of the archive becomes a stored device
// link of this database, the table, companion and refinement files are written into the
// writable tree under the names of the imported link (never under the archive's entry names).
#include "tdevlinkarchive.h"

#include "ticcdeviceprof.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproclinkfac.h"
#include "tproclinkgcrpar.h"
#include "tproclinkpar.h"
#include "tproclinkpl.h"
#include "tspectrum.h"

#include <platform/os/os.h>
#include <reuse/filepacker.h>
#include <reuse/reuse_text.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr size_t kMaxProduct = 111;

void message_of(char *buffer, size_t size, const std::string &text)
{
    // The buffer is optional; a longer text is cut to fit and still terminated.
    if (buffer && size)
        std::snprintf(buffer, size, "%s", text.c_str());
}

std::string archive_error(FilePacker *archive)
{
    char text[FILEPACKER_TEXT_SIZE] = "";
    FilePacker_GetError(archive, text);
    return text;
}

bool same(const std::string &a, const char *b) { return reuse_strcmp_nocase(a.c_str(), b) == 0; }

// Drops all leading white space but only line ends at the back, so "  abc \r\n" becomes "abc "
// with its blank.
std::string trimmed(const std::string &v)
{
    size_t i = 0;
    while (i < v.size() && std::isspace(static_cast<unsigned char>(v[i])))
        ++i;
    std::string out = v.substr(i);
    while (!out.empty() && (out.back() == '\r' || out.back() == '\n'))
        out.pop_back();
    return out;
}

std::string lower(std::string v)
{
    // The cast matters because tolower is undefined for negative char values, which bytes above
    // 127 can be.
    for (char &c : v)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return v;
}

// Unescapes in place in a terminated copy. The result ends at the first null character.
std::string decoded(const std::string &v)
{
    std::vector<char> buffer(v.begin(), v.end());
    buffer.push_back('\0');
    percent_unescape_name(buffer.data(), buffer.data());
    return buffer.data();
}

// Text without a leading number gives 0, so a key that is present but unreadable replaces the
// default of Entry by 0.
int to_int(const std::string &v) { return int(std::strtol(lower(trimmed(v)).c_str(), nullptr, 10)); }

// Stops at the first text that is not a number and leaves the remaining elements as they were:
// "0.2 0.4" read for four values sets the first two only.
void to_doubles(const std::string &v, double *out, int n)
{
    const std::string t = lower(trimmed(v));
    const char *p = t.c_str();
    char *end = nullptr;
    for (int i = 0; i < n; ++i) {
        const double d = std::strtod(p, &end);
        if (end == p)
            return;
        out[i] = d;
        p = end;
    }
}

// The values of the archived link-list entry, with the defaults of absent keys.
struct Entry {
    std::string src, dst, illuminant = "CIE Illuminant D50", output_channels, gcr_name, refinement;
    bool has_src = false, has_dst = false;
    int kmap = 0, nobm = 1, single_colour_black = 0, smooth_black = 0, useb2a = 1, cmatch = 5, ucpl = 0;
    // A cmyk_policy below 0 stands for an entry that gave none; the import then chooses by the
    // destination process.
    int gamut_mapping = 0, cmyk_policy = -1, bpc = 0;
    double strength = 0, start = 0, max_k = 0, ucr = 0, keep[4] = {}, brk[4] = {}, end[3] = {};
    TCleanColorSets clean;
};

// Reads key=value lines after the topic line. Keys match without regard to case and unknown ones
// are skipped. A repeated key replaces the earlier value, except that the clean colour lists add
// up.
void parse_entry(const char *data, size_t length, Entry &e)
{
    // The copy takes its size from length, so the extracted data needs no terminating null.
    const std::string text(data, length);
    size_t pos = text.find('\n');
    pos = pos == std::string::npos ? text.size() : pos + 1; // the topic line
    while (pos < text.size()) {
        const size_t eq = text.find('=', pos);
        if (eq == std::string::npos)
            break;
        // The last line may lack a line end; its value then runs to the end of the text.
        size_t eol = text.find('\n', eq + 1);
        if (eol == std::string::npos)
            eol = text.size();
        const std::string key = trimmed(text.substr(pos, eq - pos));
        const std::string value = text.substr(eq + 1, eol - eq - 1);
        pos = eol + 1;
        // Lower-casing comes before unescaping, so it does not touch characters that only appear
        // once the escapes are resolved.
        if (same(key, "src_process"))
            e.src = decoded(lower(trimmed(value))), e.has_src = true;
        else if (same(key, "dst_process"))
            e.dst = decoded(lower(trimmed(value))), e.has_dst = true;
        else if (same(key, "kmap"))
            e.kmap = to_int(value);
        else if (same(key, "nobm"))
            e.nobm = to_int(value);
        else if (same(key, "singlecolorblack"))
            e.single_colour_black = to_int(value);
        else if (same(key, "usesmoothblack"))
            e.smooth_black = to_int(value);
        else if (same(key, "useb2a"))
            e.useb2a = to_int(value);
        else if (same(key, "cmatch"))
            e.cmatch = to_int(value);
        else if (same(key, "ucpl"))
            e.ucpl = to_int(value);
        else if (same(key, "illum"))
            e.illuminant = lower(trimmed(value));
        else if (same(key, "gamut mapping technique"))
            e.gamut_mapping = to_int(value);
        else if (same(key, "CMYK Policy"))
            e.cmyk_policy = to_int(value);
        else if (same(key, "Output Channels"))
            e.output_channels = lower(trimmed(value));
        else if (same(key, "black point compensation"))
            e.bpc = to_int(value);
        else if (same(key, "gcr_str"))
            to_doubles(value, &e.strength, 1);
        else if (same(key, "gcr_start"))
            to_doubles(value, &e.start, 1);
        else if (same(key, "gcr_max_k"))
            to_doubles(value, &e.max_k, 1);
        else if (same(key, "ucr_sel"))
            to_doubles(value, &e.ucr, 1);
        else if (same(key, "gcr_keep"))
            to_doubles(value, e.keep, 4);
        else if (same(key, "gcr_break"))
            to_doubles(value, e.brk, 4);
        else if (same(key, "gcr_end_cmy"))
            to_doubles(value, e.end, 3);
        else if (same(key, "gcr_name"))
            e.gcr_name = decoded(trimmed(value));
        else if (same(key, "devicelink refinement file"))
            e.refinement = decoded(lower(trimmed(value)));
        else if (same(key, "clean primaries")) {
            const std::string v = trimmed(value);
            const char *p = v.c_str();
            char *stop = nullptr;
            // strtol leaves stop at p when no number follows, which ends the list at its end or at
            // the first other text.
            for (long i = std::strtol(p, &stop, 10); stop != p; i = std::strtol(p, &stop, 10)) {
                e.clean.AddPrimary(int32_t(i));
                p = stop;
            }
        } else if (same(key, "clean secondaries")) {
            const std::string v = trimmed(value);
            const char *p = v.c_str();
            int a = 0, b = 0, used = 0;
            // %n is not counted in the result, so 2 means that both numbers were read and used
            // holds the characters consumed. For "0-1 2-3" the first pass moves p by 3, and the
            // leading blank in the format skips the gap.
            while (std::sscanf(p, " %d-%d%n", &a, &b, &used) == 2) {
                e.clean.AddSecondary(a, b);
                p += used;
            }
        }
    }
}

// The intent codes of the colour-management interface: 0 relative, 1 and -1 absolute.
int32_t intent_of(int cmatch) { return cmatch == -1 || cmatch == 1 ? 5 : cmatch == 0 ? 3 : cmatch; }

} // namespace

// Checks that the archive is of the wanted kind, takes the product from its description and hands
// the entries to ImportDeviceLinkEntries. Returns 0 or -1. Once the archive is open, each way out
// closes it.
int32_t ImportDeviceLinkArchive(TLibrary *library, const char *archive_path, const char *link_name, const char *kind,
                                char *message, size_t size)
{
    message_of(message, size, "");
    if (!library || !archive_path || !link_name || !kind)
        return -1;
    FilePacker *archive = FilePacker_Open(archive_path, FILEPACKER_READ, nullptr);
    if (!archive) {
        message_of(message, size, "Not enough memory");
        return -1;
    }
    // A failed open can still return an object that carries the error text, so it is read first
    // and the object closed afterwards.
    if (FilePacker_GetError(archive) != FILEPACKER_OK) {
        message_of(message, size, archive_error(archive));
        FilePacker_Close(archive);
        return -1;
    }
    char description[FILEPACKER_TEXT_SIZE] = "";
    FilePacker_GetDescription(archive, description);
    const size_t k = std::strlen(kind);
    // Only the start of the description has to equal kind; what follows is searched for the
    // product.
    if (std::strncmp(description, kind, k) != 0) {
        message_of(message, size, std::string("Archive is not ") + kind);
        FilePacker_Close(archive);
        return -1;
    }
    // ": Product=" and the product, which ends at white space.
    const char *rest = description + k;
    // sizeof counts the terminating null, hence the - 1: ten characters are compared and skipped.
    // After kind, ": Product=abc v2" gives the product abc.
    const char tag[] = ": Product=";
    std::string product;
    if (std::strncmp(rest, tag, sizeof tag - 1) == 0)
        for (const char *p = rest + sizeof tag - 1; *p && !std::isspace(static_cast<unsigned char>(*p)); ++p)
            product.push_back(*p);
    // A description without the tag also ends here, as product is then still empty.
    if (product.empty() || product.size() > kMaxProduct) {
        message_of(message, size, std::string("Archive has no valid product: ") + description);
        FilePacker_Close(archive);
        return -1;
    }
    const int32_t r = ImportDeviceLinkEntries(library, archive, link_name, product.c_str(), message, size, 0);
    FilePacker_Close(archive);
    return r;
}

// The first entry must be the link-list entry, since the processes, the link and the refinement
// name come from it; the entries after it are files. The link and its list are stored before those
// files are read, so -1 can also be returned when the link already exists. The archive stays open
// for the caller to close.
int32_t ImportDeviceLinkEntries(TLibrary *library, FilePacker *archive, const char *link_name, const char *product,
                                char *message, size_t size, int32_t table_only)
{
    if (!library || !archive || !link_name || !*link_name || !product)
        return -1;
    if (FilePacker_GetError(archive) != FILEPACKER_OK) {
        message_of(message, size, archive_error(archive));
        return -1;
    }
    TProcLinkFac *links = library->GetProcLinkFac();
    TProcFac *procs = library->GetProcFac();
    if (!links || !procs || links->EnsureLinkLists(product) != 0) {
        message_of(message, size, std::string("Cannot make the link lists of product ") + product);
        return -1;
    }
    char *data = nullptr;
    size_t length = 0;
    char name[FILEPACKER_TEXT_SIZE] = "";
    if (FilePacker_Extract(archive, &data, &length, name) != FILEPACKER_OK) {
        message_of(message, size, archive_error(archive));
        return -1;
    }
    Entry e;
    // A first entry with another name is not parsed. The defaults then remain, and the import ends
    // at the check of the source process.
    if (std::strstr(name, "qxcms_proc_link.res") || std::strstr(name, "cms_device_link.res"))
        parse_entry(data, length, e);
    if (!e.has_src || e.src.empty()) {
        message_of(message, size, "Source process is not defined");
        return -1;
    }
    TProc *src = procs->GetProc(e.src.c_str());
    if (!src) {
        message_of(message, size, "The source process " + e.src + " is not found in the database.");
        return -1;
    }
    // Gives the process back on every return below, so the error paths need no release of their
    // own.
    struct Release {
        TProcFac *procs;
        TProc *p;
        ~Release()
        {
            if (p)
                procs->ReleaseProc(p);
        }
    } src_ref{procs, src};
    if (!e.has_dst || e.dst.empty()) {
        message_of(message, size, "Destination process is not defined");
        return -1;
    }
    TProc *dst = procs->GetProc(e.dst.c_str());
    if (!dst) {
        message_of(message, size, "The destination process " + e.dst + " is not found in the database.");
        return -1;
    }
    Release dst_ref{procs, dst};

    // A kmap other than 0 is used as it is. With kmap 0 and nobm 1 the mode is 3 for single-colour
    // black and 2 otherwise; with kmap 0 and any other nobm it stays 0. An entry with none of
    // these keys gets 2.
    int32_t black_mode = e.kmap;
    if (e.kmap == 0 && e.nobm == 1)
        black_mode = e.single_colour_black == 1 ? 3 : 2;
    // Without a policy in the entry, a multi-colour destination gets 0 and any other gets 2.
    const int32_t cmyk_policy = e.cmyk_policy < 0 ? (dst->IsMultiColour() ? 0 : 2) : e.cmyk_policy;
    // A loaded link of that name gives way to the imported one.
    if (TProcLink *old = links->OpenStoredLink(product, link_name)) {
        // The first release returns the reference that OpenStoredLink has just taken, the second
        // the one the factory holds for itself. The old link must not be used after this.
        links->Release(old);
        links->Release(old);
    }
    TCMS_ProcLinkParams block;
    block.kmap = black_mode;
    block.useb2a = e.useb2a != 0;
    // The default of 5 passes through unchanged, 1 and -1 become 5, and 0 becomes 3.
    block.cmatch = intent_of(e.cmatch);
    TIlluminantFactory *illuminants = library->GetIlluminantFactory();
    block.illuminant = illuminants ? illuminants->GetIlluminant(e.illuminant.c_str()) : nullptr;
    block.gamutMapping = e.gamut_mapping;
    block.linkMode = 2;
    block.cmykPolicy = cmyk_policy;
    block.blackPointCompensation = e.bpc != 0;
    block.outputChannels = e.output_channels;
    block.refinementName = e.refinement;
    // Points into e, which therefore has to outlive the MakeStoredLink call.
    block.cleanColours = &e.clean;
    block.reuse = 0;
    TProcLink *link = links->MakeStoredLink(product, link_name, src, dst, &block);
    // Done before the test of link, so that the failure path frees the block as well.
    TCMS_ProcLinkParamsFree(&block);
    if (!link) {
        message_of(message, size, std::string("Cannot make the device link ") + link_name);
        return -1;
    }
    // The ucpl value and the GCR preset are set before FlushLinkLists, so the link is complete
    // when the lists are written.
    link->SetUcpl(e.ucpl);
    TProcLinkGCRParClassic preset("gcr", e.gcr_name.c_str(), e.strength, e.start, e.max_k, e.ucr, e.keep, e.brk, e.end,
                                  e.smooth_black != 0, e.single_colour_black != 0);
    link->SetGCRPreset(&preset);
    if (links->FlushLinkLists() != 0) {
        message_of(message, size, std::string("Cannot write the link list of the device link ") + link_name);
        return -1;
    }
    // The reference taken here stays as the factory's own, as for the links its lists load.

    for (;;) {
        // The end of the archive is the normal way out and gives 0; any other result than OK is an
        // error. data, length and name are reused for each entry.
        const int r = FilePacker_Extract(archive, &data, &length, name);
        if (r == FILEPACKER_ERR_END)
            return 0;
        if (r != FILEPACKER_OK) {
            message_of(message, size, archive_error(archive));
            return -1;
        }
        // The extension starts at the first dot, so "a.b.pl" has the extension ".b.pl" and is
        // refused as unknown. The comparisons below are case-sensitive.
        const char *dot = std::strchr(name, '.');
        if (!dot) {
            message_of(message, size, std::string("Error in filepacker format for file ") + name + "\n");
            return -1;
        }
        const std::string ext = dot;
        std::string folder, file;
        if (ext == ".pl" || ext == ".mcdl" || ext == ".plcor" || ext == ".ilut" || ext == ".ylut") {
            folder = product;
            // Only the extension is taken from the archive. A link called abc gets its .ilut file
            // as abc.ilut in the folder of the product.
            file = percent_escape(link_name) + ext;
            // Link-table files are looked up under the lower-case safe name they are saved with.
            if (ext == ".pl")
                for (char &c : file)
                    c = char(std::tolower(static_cast<unsigned char>(c)));
        } else if (ext == ".devlinkref" || ext == ".dlr") {
            // Refinement files are named after the refinement and not after the link, so without
            // that name there is nothing to store them under.
            if (e.refinement.empty()) {
                message_of(message, size, std::string("No refinement name for the archived file ") + name);
                return -1;
            }
            folder = "devlinkref";
            file = percent_escape(e.refinement) + ext;
        } else {
            message_of(message, size, "Error in filepacker file. Unknown filetype " + ext + " stored " + name + "\n");
            return -1;
        }
        char dir[1024];
        if (library->GetPath(dir, sizeof dir, folder.c_str(), "", "", "w", false, nullptr) != 0) {
            message_of(message, size, "Cannot open file " + folder + "/" + file + " for writing");
            return -1;
        }
        // The error code is not tested: if the directory cannot be made, the write below fails and
        // reports it.
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        // The two parts are joined without a separator, so dir has to end in one.
        const std::string path = std::string(dir) + file;
        if (!qxos::WriteFileAtomically(path, data, length, true)) {
            message_of(message, size, "Cannot open file " + path + " for writing");
            return -1;
        }
        // With table_only set, the import ends after the first table file, and the entries behind
        // it are not read.
        if (table_only && (ext == ".pl" || ext == ".mcdl"))
            return 0;
    }
}

// ---------------------------------------------------------------- ICC device links

namespace {
// Travels through BuildTables as an untyped pointer and comes back in sample_icc. It borrows the
// method and does not release it.
struct IccSampler {
    TICCDeviceMethod *method;
    int32_t inputs, outputs;
};

// v values (1 no ink) through the profile's device-to-device table, which takes and gives the
// process convention on both sides.
int32_t sample_icc(void *object, const double *src, double *dst, double *error)
{
    auto *s = static_cast<IccSampler *>(object);
    // Sixteen elements are enough because ImportICCDeviceLink refuses more than 15 channels on
    // either side.
    double in[16], out[16], aux = 0;
    for (int32_t i = 0; i < s->inputs; ++i)
        in[i] = src[i];
    if (s->method->Evaluate(in, out, &aux, 0) != 0)
        return -1;
    // Results of the profile can lie slightly outside the range: 1.02 is stored as 1 and -0.01 as
    // 0.
    for (int32_t k = 0; k < s->outputs; ++k)
        dst[k] = std::min(1.0, std::max(0.0, out[k]));
    // The caller may pass null here; otherwise the error is reported as 0 for each sample.
    if (error)
        *error = 0;
    return 0;
}
} // namespace

// Builds a stored link between two known processes by sampling the device-to-device table of the
// profile. All checks of the profile and the processes come before an existing link of that name
// is released, so a refused profile leaves that link alone.
int32_t ImportICCDeviceLink(TLibrary *library, const char *icc_path, const char *product, const char *link_name,
                            const char *source, const char *destination, char *message, size_t size)
{
    message_of(message, size, "");
    if (!library || !icc_path || !product || !link_name || !*link_name || !source || !destination)
        return -1;
    // The method taken from the profile is used until BuildTables returns, so profile has to stay
    // in scope until then.
    TICCDeviceProf profile(icc_path);
    // The device class is a four-character signature, so only four characters are compared.
    if (profile.GetStatus() != 0 || !profile.Head() || std::strncmp(profile.Head()->GetDeviceClass(), "link", 4) != 0) {
        message_of(message, size, std::string("Not an ICC device link: ") + icc_path);
        return -1;
    }
    TICCDeviceMethod *method = profile.GetMethod(TICCMethodContext(ICC_DEV2DEV, 0, -1));
    // The limit of 15 channels also protects the fixed arrays in sample_icc.
    if (!method || method->InputChannels() < 1 || method->InputChannels() > 15 || method->OutputChannels() < 1 ||
        method->OutputChannels() > 15) {
        message_of(message, size, std::string("No device-to-device table in ") + icc_path);
        return -1;
    }
    TProcLinkFac *links = library->GetProcLinkFac();
    TProcFac *procs = library->GetProcFac();
    if (!links || !procs || links->EnsureLinkLists(product) != 0) {
        message_of(message, size, std::string("Cannot make the link lists of product ") + product);
        return -1;
    }
    // Both guards are set up before the test for null. If only one process is found it is still
    // released, and the guard skips the null one.
    TProc *src = procs->GetProc(source), *dst = procs->GetProc(destination);
    struct Release {
        TProcFac *procs;
        TProc *p;
        ~Release()
        {
            if (p)
                procs->ReleaseProc(p);
        }
    } src_ref{procs, src}, dst_ref{procs, dst};
    if (!src || !dst) {
        // When both processes are missing, the message names the source.
        message_of(message, size,
                   std::string("The process ") + (src ? destination : source) + " is not found in the database.");
        return -1;
    }
    // sample_icc copies channels by position, so both counts have to match the ink counts of the
    // processes exactly.
    if (src->GetNrOfInks() != method->InputChannels() || dst->GetNrOfInks() != method->OutputChannels()) {
        message_of(message, size, "The channels of the device link do not match the processes");
        return -1;
    }
    if (TProcLink *old = links->OpenStoredLink(product, link_name)) {
        // Two releases, as in ImportDeviceLinkEntries: the reference just taken and the factory's
        // own.
        links->Release(old);
        links->Release(old);
    }
    TCMS_ProcLinkParams block;
    block.linkMode = 2;
    block.reuse = 0;
    // The code that intent_of gives for relative.
    block.cmatch = 3;
    TProcLink *link = links->MakeStoredLink(product, link_name, src, dst, &block);
    // The cast gives null both for a failed creation and for a link of another type, so one test
    // covers both.
    auto *stored = dynamic_cast<TProcLinkPl *>(link);
    if (!stored) {
        message_of(message, size, std::string("Cannot make the device link ") + link_name);
        return -1;
    }
    IccSampler sampler{method, method->InputChannels(), method->OutputChannels()};
    // A result of 0 is not enough: the link must also hold its tables, or Save would have nothing
    // to write.
    if (stored->BuildTables(1, 1, &sampler, &sample_icc, 1, nullptr, nullptr, 1) != 0 || !stored->HoldsTables()) {
        message_of(message, size, std::string("Cannot sample the device link ") + icc_path);
        return -1;
    }
    // Saved as a stored link saves its tables: a link-table file for four inks a side or
    // fewer, else a multi-table file.
    if (stored->Save(1, nullptr, nullptr) != 0) {
        message_of(message, size, std::string("Cannot save the device link ") + link_name);
        return -1;
    }
    // The lists are written last, so a failure in sampling or saving returns before this import
    // writes them.
    if (links->FlushLinkLists() != 0) {
        message_of(message, size, std::string("Cannot write the link list of the device link ") + link_name);
        return -1;
    }
    return 0;
}
