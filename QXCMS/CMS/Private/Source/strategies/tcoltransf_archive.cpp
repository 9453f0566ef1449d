// Strategy archives: a strategy file with the names of what it refers to, its process
// descriptions, device-link refinement and curve files, packed into one FilePacker archive;
// the analysis of an archive before it is installed, and its import into an empty strategy.
// Entry names are checked by the archive reader before anything is written, so an archive can
// only place files inside the folders the import names.
#include "tcoltransf.h"
#include "tcoltransf_archivebooks.h"

#include <platform/os/os.h>
#include "tcoltransf_text.h"
#include "dgcif.h"

#include "tdevlinkrefinement.h"
#include "tdevlinkrefinementfactory.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproclink.h"
#include "tproclinkfac.h"
#include "tproclinkgcrpar.h"
#include "tproclinkgcrparfac.h"

#include "reuse/filepacker.h"
#include "reuse/reuse_error.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

namespace {

const char kFile[] = "QXCMS/CMS/Private/Source/tcoltransf";
// Closes a field, whatever it holds. Because of it a reader can pass over a keyword it does not
// know or need.
const char kMarker[] = "@ENDCOLORSTRATEGYFIELD";
// The order must match the Keyword enum, because read_keyword turns the position in this table
// into the enum value and the writers index the table with it. A new keyword needs an entry at the
// same place in both.
const char *const kKeywords[] = {"cmsversion",
                                 "nrOfReferencedInks",
                                 "referencedInkNames",
                                 "nrOfReferencedProfiles",
                                 "referencedProfileNames",
                                 "nrOfReferencedDeviceLinkProfiles",
                                 "referencedDeviceLinkProfileNames",
                                 "nrOfReferencedCurves",
                                 "referencedCurveNames",
                                 "nrOfInkBooks",
                                 "inkBook",
                                 "profile",
                                 "devicelinkrefinement",
                                 "deviceLinkProfile",
                                 "curve",
                                 "nrOfReferencedGcrPresets",
                                 "gcrPresets"};
// kUnknown must stay last: it is the answer for a word not in the table, and AnalyseArchive uses
// it as the size of its array of counts.
enum Keyword {
    kCmsVersion,
    kNrInks,
    kInkNames,
    kNrProfiles,
    kProfileNames,
    kNrLinks,
    kLinkNames,
    kNrCurves,
    kCurveNames,
    kNrBooks,
    kInkBook,
    kProfile,
    kRefinement,
    kLinkProfile,
    kCurve,
    kNrPresets,
    kPresets,
    kUnknown
};

// A process description read from an archive, stored once the whole archive has been read.
struct ArchivedProcess {
    // The text holds the bare fields of the process; Import adds the end line that the block
    // reader asks for.
    std::string name, text;
};
// Largest process description an archive may carry.
constexpr long long kMaxArchivedProcessBytes = 64ll << 20;

std::string archive_error(FilePacker *a)
{
    // The text is copied out of the archive object, so the string can still be used after the
    // archive is closed.
    char text[FILEPACKER_TEXT_SIZE];
    FilePacker_GetError(a, text);
    return text;
}

// Writing helpers; each answers the archive's error code.
int field(FilePacker *a, const char *keyword, const std::vector<std::string> &values)
{
    // The first error is kept and the writes after it are skipped, so a caller can chain many
    // fields and test the result once. An empty list still writes the keyword and the marker.
    int e = FilePacker_WriteString(a, keyword);
    for (const std::string &v : values)
        e = e ? e : FilePacker_WriteString(a, v.c_str());
    return e ? e : FilePacker_WriteString(a, kMarker);
}

// A failed read counts as the end of the archive and is reported through end; kUnknown alone only
// means that the word is not in the table. Only the part up to the first space is compared, so
// "curve abc" is read as "curve".
Keyword read_keyword(FilePacker *a, bool *end)
{
    char text[FILEPACKER_TEXT_SIZE];
    *end = FilePacker_ReadString(a, text, sizeof text) != 0;
    if (*end)
        return kUnknown;
    std::string word(text);
    word = word.substr(0, word.find(' '));
    for (int i = 0; i <= kPresets; ++i)
        if (word == kKeywords[i])
            return Keyword(i);
    return kUnknown;
}

// Must be called only while the field's marker is still ahead. Called after the marker has been
// read, it would swallow the next field.
void skip_field(FilePacker *a) { FilePacker_ReadUntil(a, nullptr, 0, kMarker); }

// A decimal value of a field, read up to and including its marker.
long read_number(FilePacker *a)
{
    // A field that cannot be read, or that does not begin with a number, gives 0.
    char text[201] = {};
    if (FilePacker_ReadUntil(a, text, sizeof text, kMarker) != 0)
        return 0;
    return std::strtol(text, nullptr, 10);
}

// Counts come from the file and steer loops, so they are held between 0 and
// kColTransfMaxListCount; -3 becomes 0.
int32_t read_count(FilePacker *a)
{
    const long n = read_number(a);
    return n < 0 ? 0 : n > kColTransfMaxListCount ? kColTransfMaxListCount : int32_t(n);
}

std::string read_string(FilePacker *a, bool *ok)
{
    char text[FILEPACKER_TEXT_SIZE];
    *ok = FilePacker_ReadString(a, text, sizeof text) == 0;
    return *ok ? text : "";
}

void progress(void (*cb)(int64_t, float), int64_t user, float pct)
{
    if (cb)
        cb(user, pct);
}

} // namespace

// The strategy is first written to a temporary file, which becomes the first entry of the archive.
// Import relies on that order and takes the first entry as the strategy. After it come the
// version, the counts, the name lists and then the contents: ink books, processes, refinement,
// device link and curves.
int32_t ColTransf::Export(const char *path, bool with_references, int64_t user, void (*cb)(int64_t, float))
{
    if (name.empty()) {
        SetMessage(false, "No name defined - cannot export");
        return -1;
    }
    char tmp[300];
    if (!library_ || library_->GetPath(tmp, sizeof tmp, "coltrfrm", "_tmp_", "ctr", "w", false, nullptr) != 0) {
        SetMessage(false, "Cannot create file %s - rdb", "_tmp_.ctr");
        return -1;
    }
    if (WriteColTransf(tmp, nullptr, 0) != 0)
        return -1;
    // The description starts with the archive type, and the readers compare just that beginning,
    // so the rest of the text may vary.
    const std::string description = std::string(GetArchiveDescription()) + ": _tmp_";
    FilePacker *a = FilePacker_Open(path, FILEPACKER_CREATE, description.c_str());
    if (!a) {
        SetMessage(false, "Not enough memory");
        return -1;
    }
    // The error text is fetched before the archive is closed, since it comes from the archive
    // object.
    auto fail = [&]() {
        SetMessage(false, "%s", archive_error(a).c_str());
        FilePacker_Close(a);
        return -1;
    };
    if (FilePacker_GetError(a) != 0 || FilePacker_Add(a, tmp, "_tmp_.ctr") != 0)
        return fail();
    progress(cb, user, 10);
    if (field(a, kKeywords[kCmsVersion], {std::to_string(GetRequiredVersion())}) != 0)
        return fail();
    // Without references the archive ends after the strategy and its version, and the later steps
    // are not needed.
    if (!with_references) {
        progress(cb, user, 100);
        return FilePacker_Close(a) == 0 ? 0 : -1;
    }
    // An empty list is treated as a failure here, not as a strategy that needs no inks.
    const std::vector<InkId> inks = GetReferencedInks(true);
    if (inks.empty()) {
        SetMessage(false, "GetReferencedInks failed");
        FilePacker_Close(a);
        return -1;
    }
    std::string src, dst;
    GetProfileInfo(&src, &dst);
    TProcFac *fac = library_->GetProcFac();
    std::vector<TProc *> procs;
    bool source_found = false;
    // The source comes first, and a destination of the same name, whatever its case, is not taken
    // twice. The processes collected here are held until they are released through the factory, so
    // a return before the loop further down has to release them itself.
    for (const std::string *n : {&src, &dst}) {
        if (n->empty() || (n == &dst && nocase_equal(src, dst)))
            continue;
        if (TProc *p = fac ? fac->GetProc(n->c_str()) : nullptr) {
            procs.push_back(p);
            source_found = source_found || n == &src;
        }
    }
    // A device link goes along under policy 0, or under policy 2 when a link name is set.
    const bool link = cmykLinkPolicy == 0 || (cmykLinkPolicy == 2 && !cmykLinkName.empty());
    std::vector<std::string> presets, curves;
    for (const TProcLinkGCRPar *g : {processGcr.get(), specialGcr.get()})
        if (g && g->GetName() && *g->GetName())
            presets.push_back(g->GetName());
    if (!generalDgc.empty())
        curves.push_back(generalDgc);
    for (const DgcEntry &d : dgcs)
        curves.push_back(d.curve);
    for (const DgcEntry &d : tuningCurves)
        curves.push_back(d.curve);
    // Book and ink alternate in one flat list, so 3 inks make 6 strings. The count written for
    // them is 3, and the reader takes two strings for each.
    std::vector<std::string> ink_names, profile_names;
    for (const InkId &id : inks) {
        ink_names.push_back(id.book);
        ink_names.push_back(id.ink);
    }
    if (!src.empty())
        profile_names.push_back(src);
    if (!dst.empty())
        profile_names.push_back(dst);
    // The counts must be written before the name lists: AnalyseArchive reads as many names as the
    // count it has already met, and a list that came before its count would be read as empty.
    int e = field(a, kKeywords[kNrPresets], {std::to_string(presets.size())});
    e = e ? e : field(a, kKeywords[kNrInks], {std::to_string(inks.size())});
    e = e ? e : field(a, kKeywords[kNrProfiles], {std::to_string(procs.size())});
    e = e ? e : field(a, kKeywords[kNrLinks], {link ? "1" : "0"});
    e = e ? e : field(a, kKeywords[kNrCurves], {std::to_string(curves.size())});
    e = e ? e : field(a, kKeywords[kPresets], presets);
    e = e ? e : field(a, kKeywords[kInkNames], ink_names);
    e = e ? e : field(a, kKeywords[kProfileNames], profile_names);
    if (link)
        e = e ? e : field(a, kKeywords[kLinkNames], {cmykProductName, cmykLinkName});
    if (!curves.empty())
        e = e ? e : field(a, kKeywords[kCurveNames], curves);
    progress(cb, user, 15);
    // The referenced inks travel in temporary books, which the receiving installation merges
    // into its own books.
    if (!e) {
        coltransf_archive::TemporaryInkBooks books(library_);
        std::string why;
        bool warning = false;
        progress(cb, user, 20);
        const auto step = [&](float pct) { progress(cb, user, pct); };
        if (books.Make(inks, &why, &warning, step) != 0 ||
            books.Write(a, kKeywords[kNrBooks], kKeywords[kInkBook], kMarker, &why, step) != 0) {
            // The loop that normally releases the processes is not reached from here.
            for (TProc *p : procs)
                fac->ReleaseProc(p);
            SetMessage(warning, "%s", why.c_str());
            FilePacker_Close(a);
            return -1;
        }
    }
    // The source process (progress 80), then the destination when it is another (90).
    if (!source_found)
        progress(cb, user, 80);
    for (size_t i = 0; i < procs.size(); ++i) {
        TProc *p = procs[i];
        std::ostringstream bytes;
        // After an earlier error nothing more is written, but the loop still runs on so that each
        // process is released.
        if (!e && p->WriteFields(bytes) == 0) {
            const std::string data = bytes.str();
            e = FilePacker_WriteString(a, kKeywords[kProfile]);
            e = e ? e : FilePacker_WriteString(a, p->GetName());
            // The length goes in front of the data, so the reader can take exactly that many bytes
            // and does not have to search them for the marker.
            e = e ? e : FilePacker_WriteString(a, std::to_string(data.size()).c_str());
            e = e ? e : FilePacker_WriteData(a, data.data(), data.size());
            e = e ? e : FilePacker_WriteString(a, kMarker);
        }
        fac->ReleaseProc(p);
        if (i == 0 && source_found)
            progress(cb, user, 80);
    }
    procs.clear();
    progress(cb, user, 90);
    // The device-link refinement the strategy names, as the file its factory stores.
    if (!e && !devLinkRefinementFile.empty()) {
        // When the refinement cannot be loaded its field is left out, and the strategy still
        // carries the name.
        const TDevLinkRefinementFactory *refinements = library_->GetDevLinkRefinementFactory();
        std::unique_ptr<TDevLinkRefinement> r(refinements ? refinements->Load(devLinkRefinementFile.c_str()) : nullptr);
        if (r) {
            const std::string file = refinements->FilePath(devLinkRefinementFile.c_str(), r->GetFileExtension());
            // The entry keeps the stored file's name, so the receiving folder finds it as it is.
            const std::string entry = file.substr(file.find_last_of('/') + 1);
            e = FilePacker_WriteString(a, kKeywords[kRefinement]);
            e = e ? e : FilePacker_WriteString(a, entry.c_str());
            e = e ? e : FilePacker_Add(a, file.c_str(), entry.c_str());
            e = e ? e : FilePacker_WriteString(a, kMarker);
        }
    }
    // The stored CMYK device link, as the link writes itself: its list entry and table files.
    if (!e && link) {
        TProcLinkFac *links = library_->GetProcLinkFac();
        if (TProcLink *l = links ? links->OpenStoredLink(cmykProductName.c_str(), cmykLinkName.c_str()) : nullptr) {
            char why[512] = {};
            e = FilePacker_WriteString(a, kKeywords[kLinkProfile]);
            e = e ? e : FilePacker_WriteString(a, cmykLinkName.c_str());
            e = e ? e : FilePacker_WriteString(a, cmykProductName.c_str());
            // Skipped when an earlier write failed, so that error is the one reported at the end.
            // The link is released before the result is looked at, which covers the failing way
            // out too.
            const int32_t written = e ? 0 : l->ExportToStream(a, why, sizeof why);
            links->Release(l);
            if (written != 0) {
                SetMessage(false, "%s", why);
                FilePacker_Close(a);
                return -1;
            }
            e = e ? e : FilePacker_WriteString(a, kMarker);
        }
    }
    progress(cb, user, 95);
    // The same curve may serve as general curve, for single inks and for tuning. Each name is
    // packed once: two uses of "Coated" give one entry "Coated.dgc".
    std::set<std::string> packed;
    for (const std::string &c : curves) {
        if (e || c.empty() || packed.count(c))
            continue;
        packed.insert(c);
        char curve_path[1024];
        TLibrary::GetDgcPath(library_, curve_path, sizeof curve_path, c.c_str(), "dgc");
        const std::string entry = c + ".dgc";
        e = FilePacker_WriteString(a, kKeywords[kCurve]);
        e = e ? e : FilePacker_WriteString(a, entry.c_str());
        e = e ? e : FilePacker_Add(a, curve_path, entry.c_str());
        e = e ? e : FilePacker_WriteString(a, kMarker);
    }
    // Errors gathered by the chained writes above come out here, in one place.
    if (e)
        return fail();
    progress(cb, user, 100);
    // Closing belongs to the writing, so its result decides whether the export succeeded.
    return FilePacker_Close(a) == 0 ? 0 : -1;
}

// Runs in two passes over the archive. The first reads and checks everything and holds files and
// processes in memory. InstallArchiveEntries then opens the archive again for ink books and the
// device link; after that the files are written, the missing processes are built, and the strategy
// is loaded from its stored file.
int32_t ColTransf::Import(const char *path, int64_t user, void (*cb)(int64_t, float))
{
    FilePacker *a = FilePacker_Open(path, FILEPACKER_READ, nullptr);
    if (!a) {
        SetMessage(false, "Not enough memory");
        return -1;
    }
    auto fail = [&](const std::string &text) {
        SetMessage(false, "%s", text.c_str());
        FilePacker_Close(a);
        return -1;
    };
    if (const int code = FilePacker_GetError(a))
        return fail(code == FILEPACKER_ERR_NOT_ARCHIVE
                        ? "The file is not a valid archive, or the archive is not a Color Strategy."
                        : archive_error(a));
    char description[FILEPACKER_TEXT_SIZE];
    FilePacker_GetDescription(a, description);
    const char *type = GetArchiveDescription();
    // An empty type is refused on its own, because comparing zero characters would accept any
    // description.
    if (!*type || std::strncmp(description, type, std::strlen(type)) != 0)
        return fail("Archive is not a Color Strategy.");
    progress(cb, user, 10);
    char folder[1024];
    if (!library_ || library_->EnsureFolder("coltrfrm") != 0 ||
        library_->GetPath(folder, sizeof folder, "coltrfrm", "", "", "w", false, nullptr) != 0)
        return fail("Cannot open folder coltrfrm");
    // Everything is read and checked before anything is written: an archive refused on the way
    // leaves the tree as it was.
    char entry[FILEPACKER_TEXT_SIZE];
    char *data = nullptr;
    size_t length = 0;
    if (FilePacker_Extract(a, &data, &length, entry) != 0)
        return fail(archive_error(a));
    // Copied at once, because data and length are used again for the later entries.
    const std::string strategy_text(data, length);
    // The strategy is read back from the file the archive names, which must be a strategy
    // file in the folder itself.
    std::string strategy_name(entry);
    // A name without a slash stays directly inside the folder. Five characters are the least that
    // leaves a name before the extension: "a.ctr" passes and ".ctr" does not.
    if (strategy_name.find('/') != std::string::npos || strategy_name.size() < 5 ||
        !nocase_equal(strategy_name.substr(strategy_name.size() - 4), ".ctr"))
        return fail("Archive is not a Color Strategy.");
    strategy_name.resize(strategy_name.size() - 4);
    // A file that waits to be written: its full target path and its bytes. Nothing of it reaches
    // the disk before the archive has been read to its end.
    struct Pending {
        std::string path, data;
    };
    std::vector<Pending> pending;
    pending.push_back({std::string(folder) + "/" + entry, strategy_text});
    // ink_books is used for the progress of the second pass; installs also counts device links and
    // decides whether a second pass is needed at all.
    int32_t ink_books = 0, installs = 0;
    std::vector<ArchivedProcess> processes;
    bool end = false;
    while (true) {
        const Keyword k = read_keyword(a, &end);
        if (end)
            break;
        bool ok = true;
        if (k == kInkBook) {
            // Read through and checked now, installed once the whole archive has been read.
            std::string why;
            progress(cb, user, 20);
            // The false asks for reading and checking without installing; the second pass calls
            // the same function with true.
            if (coltransf_archive::ReadInkBookField(library_, a, false, &why) != 0)
                return fail(why);
            ++ink_books;
            ++installs;
            continue; // an ink book's field ends with its entries
        }
        if (k == kProfile) {
            // A process description: its name, its length in decimal and its bytes.
            progress(cb, user, 70);
            ArchivedProcess proc;
            proc.name = read_string(a, &ok);
            const std::string size_text = ok ? read_string(a, &ok) : std::string();
            // The whole text must be a number: no digits at all leaves size_end at the start, and
            // in "12x" it stops at the x, so both are refused. A size of 0 is accepted.
            char *size_end = nullptr;
            const long long size = std::strtoll(size_text.c_str(), &size_end, 10);
            if (!ok || proc.name.empty() || size_end == size_text.c_str() || *size_end || size < 0 ||
                size > kMaxArchivedProcessBytes)
                return fail("Process description in the archive is damaged");
            // Read piece by piece, so that what is held is what the archive really has.
            char chunk[65536];
            // A size of 150000 is read as 65536, 65536 and 18928 bytes. A length that promises
            // more than the archive holds fails at the first short piece, before the full amount
            // has been reserved.
            for (long long left = size; left > 0;) {
                const size_t n = size_t(std::min<long long>(left, static_cast<long long>(sizeof chunk)));
                if (FilePacker_ReadData(a, chunk, n) != 0)
                    return fail("Process description in the archive is damaged");
                proc.text.append(chunk, n);
                left -= static_cast<long long>(n);
            }
            processes.push_back(std::move(proc));
            // The data was read by its length, so the marker behind it is still to be passed.
            skip_field(a);
            continue;
        }
        if (k == kLinkProfile) {
            // Read over now (its entries end at the field's marker), installed afterwards.
            const std::string link_name = read_string(a, &ok);
            const std::string product = ok ? read_string(a, &ok) : std::string();
            if (!ok || link_name.empty() || product.empty())
                return fail("Device link in the archive is damaged");
            // Only the fact that there is a link is noted here; names and contents are read again
            // in the second pass.
            ++installs;
            skip_field(a);
            continue;
        }
        if (k == kRefinement || k == kCurve) {
            const std::string name_in = read_string(a, &ok);
            if (!ok)
                break;
            progress(cb, user, k == kCurve ? 90.f : 75.f);
            char target[1024];
            bool extract = true;
            if (k == kRefinement) {
                library_->EnsureFolder("devlinkref");
                library_->GetPath(target, sizeof target, "devlinkref", "", "", "w", false, nullptr);
            } else {
                // A curve the receiving installation reads already stays as it is; a file of
                // that name that does not read as a curve is replaced.
                std::string curve = name_in;
                // The extension is searched for in a lowered copy and cut from the original, so
                // "Coated.DGC" becomes "Coated" with its capitals kept.
                std::string lowered = curve;
                for (char &c : lowered)
                    c = char(std::tolower(static_cast<unsigned char>(c)));
                const size_t at = lowered.find(".dgc");
                if (at != std::string::npos)
                    curve.resize(at);
                extract = !CurveFileReadable(curve);
                std::snprintf(target, sizeof target, "%s", library_->CurveRoot().c_str());
            }
            // The entry is taken out of the archive even when the curve is not wanted, and only
            // storing it depends on extract.
            if (FilePacker_Extract(a, &data, &length, entry) != 0)
                return fail(archive_error(a));
            if (extract) {
                std::string dir = target;
                // Trailing slashes are removed so that the joined path has one separator; a root
                // folder "/" is left as it is.
                while (dir.size() > 1 && dir.back() == '/')
                    dir.pop_back();
                pending.push_back({dir + "/" + entry, std::string(data, length)});
            }
        }
        // Counts, name lists and unknown keywords also end up here unread, since the import goes
        // by the contents alone.
        skip_field(a);
    }
    // Closed before the second pass, which opens the same file again.
    FilePacker_Close(a);
    // The strategy text must read as a strategy of this version before it is stored.
    {
        std::string why;
        if (CheckText(strategy_text, &why) != 0) {
            SetMessage(false, "Color Strategy %s could not be loaded: %s", strategy_name.c_str(), why.c_str());
            return -1;
        }
    }
    // Ink books and the device link come first: the ink database and the link import check
    // what they are given before they write, so a refused one leaves the strategy unwritten.
    if (installs > 0 && InstallArchiveEntries(path, ink_books, user, cb) != 0)
        return -1;
    // The strategy is the first of these, followed by the refinement and the curves. The folder is
    // created when it is missing, and the first file that cannot be written ends the import.
    for (const Pending &p : pending) {
        const size_t slash = p.path.rfind('/');
        if (slash != std::string::npos)
            qxos::MakeDirectories(p.path.substr(0, slash));
        if (!qxos::WriteFileAtomically(p.path, p.data.data(), p.data.size())) {
            SetMessage(false, "Cannot write file %s", p.path.c_str());
            return -1;
        }
    }
    // Processes the installation lacks are built from their descriptions (after the inks they
    // name) and stored; one it has already stays as it is.
    if (TProcFac *procs = library_->GetProcFac()) {
        bool stored = false;
        for (const ArchivedProcess &p : processes) {
            if (procs->FindProc(p.name.c_str()))
                continue;
            // The archive holds the description's fields; the block reader wants its end too.
            std::istringstream in(p.text + "@ENDPROC\n");
            TProc *made = procs->ReadProc(dynamic_cast<TIdb *>(library_->GetIdb()), library_->GetCorPitDb(), in,
                                          p.name.c_str(), 1);
            if (!made) {
                // A process that cannot be read is reported and left out; the import goes on with
                // the others.
                reuse_errorf(kFile, __LINE__, "Process %s of the archive could not be read", p.name.c_str());
                continue;
            }
            if (made->SaveAs(p.name.c_str(), 0, nullptr, nullptr) != 0)
                reuse_errorf(kFile, __LINE__, "Process %s of the archive could not be stored", p.name.c_str());
            procs->ReleaseProc(made);
            stored = true;
        }
        // The stored processes join the process lists.
        if (stored)
            procs->LoadProcList();
    }
    // The strategy is read again from the stored file.
    message.clear();
    // Message and warning flag are cleared so that what is found after Reload comes from Reload
    // alone; the test below counts an error as failure and lets a warning pass.
    messageIsWarning = 0;
    Reload(strategy_name.c_str());
    if (!message.empty() && !messageIsWarning)
        return -1;
    // The strategy ends up as "_tmp_" whatever the archive's entry was called, the same name
    // Export gives the strategy file it packs.
    name = "_tmp_";
    progress(cb, user, 100);
    return 0;
}

// The second pass of Import, handling only ink books and device links. It expects the archive to
// have been read through once already, with count being the number of ink books found then. It
// stops at the first failure.
int32_t ColTransf::InstallArchiveEntries(const char *path, int32_t count, int64_t user, void (*cb)(int64_t, float))
{
    FilePacker *a = FilePacker_Open(path, FILEPACKER_READ, nullptr);
    if (!a) {
        SetMessage(false, "Not enough memory");
        return -1;
    }
    char *data = nullptr;
    size_t length = 0;
    char entry[FILEPACKER_TEXT_SIZE];
    // The strategy file is the first entry and has to be taken out to reach the fields behind it;
    // its contents are not used here.
    if (FilePacker_GetError(a) != 0 || FilePacker_Extract(a, &data, &length, entry) != 0) {
        SetMessage(false, "%s", archive_error(a).c_str());
        FilePacker_Close(a);
        return -1;
    }
    int32_t k = 0;
    bool end = false;
    while (true) {
        const Keyword keyword = read_keyword(a, &end);
        if (end)
            break;
        if (keyword == kLinkProfile) {
            // A link the installation has already stays as it is.
            bool ok = true;
            const std::string link_name = read_string(a, &ok);
            const std::string product = ok ? read_string(a, &ok) : std::string();
            TProcLinkFac *links = library_->GetProcLinkFac();
            // A link stored here already (its table file, or its entry in the link list) stays.
            bool present = ok && links && links->StoredLinkExists(product.c_str(), link_name.c_str(), 0);
            // When no table file is found, a link that can still be opened through its list entry
            // counts as present. It is opened just for this test and released at once.
            if (ok && links && !present) {
                if (TProcLink *listed = links->OpenStoredLink(product.c_str(), link_name.c_str())) {
                    links->Release(listed);
                    present = true;
                }
            }
            // None of the link's contents have been read at this point, so the marker is still
            // ahead and the field can be skipped.
            if (present || !ok || !links) {
                skip_field(a);
                continue;
            }
            progress(cb, user, 80);
            char why[512] = {};
            // The link's entries end at the field's marker, which the import reads too.
            if (links->ImportLinkFP(library_, a, link_name.c_str(), product.c_str(), why, int32_t(sizeof why), 1) !=
                0) {
                SetMessage(false, "%s", why);
                FilePacker_Close(a);
                return -1;
            }
            // No skip_field here: the import has read the marker already, and skipping again would
            // lose the next field.
            continue;
        }
        if (keyword != kInkBook) {
            skip_field(a);
            continue;
        }
        // Ink books share the range from 20 to 70 percent: with 4 books the steps are 20, 32.5, 45
        // and 57.5. The division is reached only for an ink book, and the first pass has counted
        // those.
        progress(cb, user, 20.f + 50.f * float(k) / float(count));
        std::string why;
        if (coltransf_archive::ReadInkBookField(library_, a, true, &why) != 0) {
            SetMessage(false, "%s", why.c_str());
            FilePacker_Close(a);
            return -1;
        }
        ++k;
    }
    FilePacker_Close(a);
    return 0;
}

// Reads the archive's lists and notes for each name whether this installation has it, without
// installing inks, processes, links or curves. The strategy file itself is unpacked into the
// strategy folder on the way. Failures are reported through reuse_error and answered with null.
std::shared_ptr<ColTransfImportInfo> ColTransf::AnalyseArchive(TLibrary *library, const char *path, int32_t type)
{
    if (type < 1 || type > 3) {
        reuse_error("Invalid import type", kFile, __LINE__);
        return nullptr;
    }
    auto info = std::make_shared<ColTransfImportInfo>();
    FilePacker *a = FilePacker_Open(path, FILEPACKER_READ, nullptr);
    if (!a) {
        reuse_error("Not enough memory", kFile, __LINE__);
        return nullptr;
    }
    if (FilePacker_GetError(a) != 0) {
        reuse_error("FilePacker error", kFile, __LINE__);
        FilePacker_Close(a);
        return nullptr;
    }
    char description[FILEPACKER_TEXT_SIZE];
    FilePacker_GetDescription(a, description);
    const char *expected = GetArchiveDescriptionOfKind(type);
    if (std::strncmp(description, expected, std::strlen(expected)) != 0) {
        reuse_error("Archive is not Color Strategy", kFile, __LINE__);
        FilePacker_Close(a);
        return nullptr;
    }
    char folder[1024];
    char entry[FILEPACKER_TEXT_SIZE];
    if (!library || library->EnsureFolder("coltrfrm") != 0 ||
        library->GetPath(folder, sizeof folder, "coltrfrm", "", "", "w", false, nullptr) != 0 ||
        FilePacker_ExtractToFolder(a, folder, entry) != 0) {
        reuse_error("Error unpacking file", kFile, __LINE__);
        FilePacker_Close(a);
        return nullptr;
    }
    TIdb *idb = dynamic_cast<TIdb *>(library->GetIdb());
    TProcFac *fac = library->GetProcFac();
    // One count for each keyword, 0 until its field has been read, so a name list without a count
    // in front of it is passed over.
    int32_t counts[kUnknown] = {};
    std::set<std::string> books;
    bool end = false, ok = true;
    while (true) {
        const Keyword k = read_keyword(a, &end);
        if (end)
            break;
        // A case that ends in continue has already read its field's marker. One that ends in break
        // leaves the marker to skip_field below the switch, so a new case must choose the way that
        // fits how it reads.
        switch (k) {
        case kCmsVersion:
            info->versionTooNew = read_number(a) > kColTransfKernelVersion;
            continue;
        case kNrInks:
        case kNrProfiles:
        case kNrLinks:
        case kNrCurves:
        case kNrPresets:
            counts[k] = read_count(a);
            continue;
        case kInkNames:
            for (int32_t i = 0; i < counts[kNrInks] && ok; ++i) {
                const std::string book = read_string(a, &ok), ink = ok ? read_string(a, &ok) : "";
                if (!ok)
                    break;
                // A book the database has is named as the database stores it.
                char stored[1024] = {};
                // The stored spelling is used for the report, so one book written in two ways
                // appears once in the set of books.
                const bool book_exists = idb && idb->IsBook(book.c_str(), stored);
                const std::string book_name = book_exists && stored[0] ? std::string(stored) : book;
                std::unique_ptr<TInk> found(book_exists ? idb->GetInk(book.c_str(), ink.c_str()) : nullptr);
                const bool protected_book = book_exists && idb->BookIsWriteProtected(book.c_str());
                books.insert(book_name);
                // An ink that is already in a write-protected book is left out of the list of
                // inks. Its book was entered just before and is still reported.
                if (found && protected_book)
                    continue;
                // The state is 1 for an ink found, 2 for one missing from a write-protected book,
                // and 0 for one missing otherwise.
                info->inks.push_back({book_name, ink, found ? 1 : protected_book ? 2 : 0});
            }
            break;
        case kProfileNames:
            // No more than two names are taken, whatever the count says; Export writes at most a
            // source and a destination.
            for (int32_t i = 0; i < counts[kNrProfiles] && i < 2 && ok; ++i) {
                const std::string n = read_string(a, &ok);
                if (!ok)
                    break;
                TProc *p = fac ? fac->GetProc(n.c_str()) : nullptr;
                // The process is loaded only to see whether it exists. After the release the
                // pointer serves just for the test against null.
                if (p)
                    fac->ReleaseProc(p);
                info->profiles.push_back({n, p ? 1 : 0});
            }
            break;
        case kLinkNames: {
            // The field gives the product first and then the link, while the entry made from it
            // names the link first.
            const std::string product = read_string(a, &ok), link = ok ? read_string(a, &ok) : "";
            TProcLinkFac *lf = library->GetProcLinkFac();
            const bool found = ok && lf && lf->StoredLinkExists(product.c_str(), link.c_str(), 0);
            if (ok)
                info->deviceLinks.push_back({link, product, found ? 1 : 0});
            break;
        }
        case kCurveNames:
            for (int32_t i = 0; i < counts[kNrCurves] && ok; ++i) {
                const std::string n = read_string(a, &ok);
                if (!ok)
                    break;
                // Found means the curve file reads as a dot-gain curve, not merely that it opens.
                char curve_path[1024];
                TLibrary::GetDgcPath(library, curve_path, sizeof curve_path, n.c_str(), "dgc");
                // An empty name counts as missing without a file being tried.
                dgcif_record *curve = n.empty() ? nullptr : dgcif_read(curve_path);
                if (curve)
                    dgcif_free(curve);
                info->curves.push_back({n, curve ? 1 : 0});
            }
            break;
        case kRefinement: {
            info->devLinkRefinement = read_string(a, &ok);
            char p[1024];
            info->devLinkRefinementFound =
                ok && library->GetPath(p, sizeof p, "devlinkref", "", "", "w", false, nullptr) == 0 &&
                        TLibrary::FileExists((std::string(p) + "/" + info->devLinkRefinement).c_str())
                    ? 1
                    : 0;
            break;
        }
        case kPresets:
            for (int32_t i = 0; i < counts[kNrPresets] && ok; ++i) {
                const std::string n = read_string(a, &ok);
                if (!ok)
                    break;
                TProcLinkGCRParFac *gf = library->GetGCRParFac();
                // The preset is fetched only to see whether it exists and is freed at the end of
                // the step.
                std::unique_ptr<TProcLinkGCRPar> preset(gf ? gf->GetPreset("gcr", n.c_str()) : nullptr);
                info->gcrPresets.push_back({n, preset ? 1 : 0});
            }
            break;
        case kInkBook: {
            // Its entries end the field; nothing of them goes into the information.
            std::string why;
            if (coltransf_archive::ReadInkBookField(library, a, false, &why) != 0) {
                reuse_error(why.c_str(), kFile, __LINE__);
                FilePacker_Close(a);
                return nullptr;
            }
            continue;
        }
        default:
            // Process, link and curve contents and unknown keywords come here; skip_field passes
            // over them without looking inside.
            break;
        }
        skip_field(a);
    }
    // The books come from a set, so each appears once and in sorted order, however many of its
    // inks the strategy uses.
    for (const std::string &b : books)
        info->inkBooks.push_back({b, idb && idb->IsBook(b.c_str()) ? 1 : 0});
    FilePacker_Close(a);
    return info;
}
