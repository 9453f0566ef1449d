// The ink database: ink groups and their files, ink books, the scratch book, the measured
// printing techniques below "pit", and change detection against the disk.
//
// Ink-group file "idb_<escaped group>_gen.res" in the folder "idb" (resource-file form):
//   [General]
//   writeprotected=0|1
//   qxwriteprotected=0|1
//   pit=<printing technique of the group>
//   nr_of_inks=<count>
//   [<ink name, topic escape>]          one topic per ink, in name order
//   abbr=<abbreviation>                 optional
//   ink=<the ink's stream text on one line>
//   modified=1                          optional: the ink was modified
//   extrameasurements=1                 optional: the ink has extra measurements
// The reader takes "General" first (a leading "_internal_" topic is skipped) and refuses the
// whole file when a field cannot be read, so a damaged file never yields half a group. A
// folder in "idb" without group file (the classic colour databases keep theirs there) is a
// group too, without inks.
#include "tidb.h"

#include "ink_series.h"

#include "cms_files.h"
#include "res_text.h"
#include "idb_pit.h"
#include "tcachefile.h"
#include "tcolorimetry.h"
#include "tlibrary.h"
#include "tprocfac.h"
#include "tspectrum.h"

#include <platform/os/atomic_file.h>
#include <platform/os/os.h>
#include <reuse/filepacker.h>
#include <reuse/reuse_error.h>
#include <reuse/reuse_list.h>
#include <reuse/reuse_text.h>
#include <reuse/reuse_utf8.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <filesystem>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Module name handed to reuse_errorf together with the line number. The printing-technique groups
// further down report under kPitGroupSource instead, so a message tells which half of the file it
// came from.
const char kSource[] = "QXCMS/CMS/Private/Source/tidb";
// The measured printing-technique groups report under their own module.
const char kPitGroupSource[] = "QXCMS/CMS/Private/Source/pitdb_rlpitgroup";
constexpr int kNameItem = 256;

// The order handed to list_new: true when the stored name comes after the item, letter case
// ignored. Names compare without case throughout this database, so a case-sensitive order here
// would disagree with the duplicate check in names_to_list.
int name_after(const void *stored, const void *item)
{
    return reuse_strcmp_nocase(static_cast<const char *>(stored), static_cast<const char *>(item)) > 0;
}

// Builds the list from fixed items of 256 zero-filled bytes. A name of 256 bytes or more is left
// out, not cut, because a cut name would stand for another group or book. Names that differ only
// in letter case are kept once and the first one wins: {"Red", "RED", "Blue"} gives two items,
// with "Red" in its first spelling. Null when the list cannot be created.
LIST *names_to_list(const std::vector<std::string> &names)
{
    LIST *l = list_new(int(names.size() > 0 ? names.size() : 10), kNameItem, name_after);
    if (!l)
        return nullptr;
    for (const std::string &n : names) {
        if (n.size() >= size_t(kNameItem))
            continue;
        char item[kNameItem] = {};
        std::memcpy(item, n.c_str(), n.size());
        // A negative index means the name is not in the list yet. The scans visit the writable
        // tree before the read-only one, so for a name found in both trees the writable spelling
        // is the one kept.
        if (list_find(l, item, [](const void *a, const void *b) {
                return reuse_strcmp_nocase(static_cast<const char *>(a), static_cast<const char *>(b));
            }) < 0)
            list_insert(l, item);
    }
    return l;
}

// The entries of a folder (none when it cannot be read), through the one folder walk.
std::vector<qxos::DirEntry> folder_entries(const std::string &folder)
{
    std::vector<qxos::DirEntry> entries;
    if (!qxos::ListDirectory(folder, entries))
        entries.clear();
    return entries;
}

// Names of the entries matching prefix...suffix, unescaped; folders when asked.
void scan_entries(const std::vector<qxos::DirEntry> &entries, const char *prefix, const char *suffix, bool folders,
                  std::vector<std::string> *out)
{
    for (const qxos::DirEntry &e : entries) {
        const std::string &n = e.name;
        // Names with a leading dot are passed over, which covers "." and ".." as well as hidden
        // files.
        if (n.empty() || n[0] == '.')
            continue;
        if (folders) {
            // A folder ending in "_cdb" holds the classic colour files that belong to a group (see
            // ExportInkBookFP) and is no group of its own. Folder names are taken as they stand;
            // the unescaping below applies to file names.
            if (e.isDirectory && (n.size() < 4 || n.compare(n.size() - 4, 4, "_cdb") != 0))
                out->push_back(n);
            continue;
        }
        const size_t pl = std::strlen(prefix), sl = std::strlen(suffix);
        // The "<=" also refuses a name with nothing between prefix and suffix, and keeps the two
        // from overlapping. With "idb_" (4) and "_gen.res" (8), "idb__gen.res" has 12 characters
        // and is skipped, while "idb_Red_gen.res" has 15 and yields substr(4, 3) = "Red".
        if (n.size() <= pl + sl || n.compare(0, pl, prefix) != 0 || n.compare(n.size() - sl, sl, suffix) != 0)
            continue;
        const std::string escaped = n.substr(pl, n.size() - pl - sl);
        // Unescaping turns an escape sequence into fewer characters, so the escaped length plus
        // the terminator is room enough.
        std::vector<char> plain(escaped.size() + 1);
        percent_unescape_name(escaped.c_str(), plain.data());
        out->emplace_back(plain.data());
    }
}

// Reads a whole file or nothing: *text is replaced only after the last byte was read without
// error, so on false the caller still has its old text. A file of exactly limit bytes is accepted,
// one byte more is refused.
bool read_file(const char *path, size_t limit, std::string *text)
{
    std::FILE *f = utf8_fopen(path, "rb");
    if (!f)
        return false;
    std::string t;
    // Room for the whole file at once when its size is known and within the limit.
    struct stat st {};
    // The size from fstat serves only to reserve memory. The limit is checked again on the bytes
    // really read, so a file that grows in the meantime still cannot pass it.
    if (::fstat(::fileno(f), &st) == 0 && st.st_size > 0 && uint64_t(st.st_size) <= limit)
        t.reserve(size_t(st.st_size));
    char buf[65536];
    size_t n;
    bool ok = true;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        if (t.size() + n > limit) {
            ok = false;
            break;
        }
        t.append(buf, n);
    }
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart, so a
    // half-read file is not taken for a complete one.
    ok = ok && !std::ferror(f);
    std::fclose(f);
    if (ok)
        text->swap(t);
    return ok;
}

// Stops at the first step that fails, so commit is not reached after a failed open or write and
// the file at path is not replaced by a partial one.
bool write_file(const char *path, const std::string &text)
{
    qxos::AtomicFile af;
    return af.open(path) && af.write(text.data(), text.size()) && af.commit();
}

// Recognises the name shared by the scratch book and its group, in any letter case; null is not
// the scratch name. The scratch group lives in memory alone, so the load, flush and write-protect
// paths ask this first and leave the disk untouched.
bool is_nonsaveable(const char *name) { return name && reuse_strcmp_nocase(name, kNonsaveable) == 0; }

// Composing a group reads each ink once, from memory its cache no longer holds: the ink, its
// representation, the representation's colour arrays and their values, each found through the
// one before. Fetching them ahead in steps, one ink apart (step 0 four inks ahead, step 3 the
// next ink), lets those reads overlap instead of each waiting for the last. Each step reads
// only what the step before fetched.
void prefetch_ink(const TInk *ink, int step)
{
    if (!ink)
        return;
    // The ink's own memory may not have arrived yet, so this step requests it without looking
    // inside; following GetInkRep here would cause the very wait the steps are meant to hide.
    if (step == 0) {
        __builtin_prefetch(ink);
        return;
    }
    const TInkRep *rep = ink->GetInkRep();
    if (!rep)
        return;
    // Whether the representation is a TRealInk cannot be asked before its memory is here, so the
    // span of a TRealInk is requested in strides of 64 bytes in either case. A prefetch is a hint
    // and does not fault on an address past a smaller object.
    if (step == 1) {
        for (size_t at = 0; at < sizeof(TRealInk); at += 64)
            __builtin_prefetch(reinterpret_cast<const char *>(rep) + at);
        return;
    }
    if (!rep->IsRealInk())
        return;
    const TRealInk *real = static_cast<const TRealInk *>(rep);
    for (int32_t k = 0; k < 3; ++k) {
        const TInkSeries &s = real->Series(k);
        if (step == 2) {
            __builtin_prefetch(s.colors.data());
            __builtin_prefetch(s.substrate.values.data());
            __builtin_prefetch(s.concentrations.data());
            continue;
        }
        // The values are doubles, so a stride of 8 elements is 64 bytes: a colour with 36 values
        // is fetched with five requests, at 0, 8, 16, 24 and 32.
        for (const TInkColor &c : s.colors)
            for (size_t at = 0; at < c.values.size(); at += 8)
                __builtin_prefetch(c.values.data() + at);
        for (size_t at = 0; at < s.substrate.values.size(); at += 8)
            __builtin_prefetch(s.substrate.values.data() + at);
    }
}

// The topic of an ink, percent_escape(key, kEscapeUnderscore), escaped straight onto the end of t.
void append_escaped_topic(std::string &t, const char *key)
{
    const size_t length = std::strlen(key);
    // A name of the usual length is escaped on the stack and appended: the text is not first
    // grown with zeros for the longest escape.
    char local[3 * 255 + 1];
    // Up to 255 bytes fit the stack buffer even if each becomes a three-character escape: 3 * 255
    // + 1 = 766 with the terminator.
    if (length <= 255) {
        percent_escape_name(key, local, kEscapeUnderscore);
        t.append(local, std::strlen(local));
        return;
    }
    // A longer name is escaped in place. The string first grows by the worst case of three
    // characters per byte plus terminator, and is then cut back to the length really written, so
    // no zero bytes remain behind the topic.
    const size_t at = t.size();
    t.resize(at + 3 * length + 1);
    percent_escape_name(key, t.data() + at, kEscapeUnderscore);
    t.resize(at + std::strlen(t.data() + at));
}

// Where the flag of "writeprotected=" stands in a group file that Compose would write again
// byte for byte apart from that flag: the head "[General]", "writeprotected=0|1",
// "qxwriteprotected=0|1", "pit=" (a name without surrounding white space) and "nr_of_inks=N",
// followed by exactly N ink topics. 0 when the text is not of that form.
size_t flag_offset_of_composed(const std::string &text)
{
    static const char kHead[] = "[General]\nwriteprotected=";
    static const char kQx[] = "\nqxwriteprotected=";
    static const char kPit[] = "\npit=";
    static const char kCount[] = "\nnr_of_inks=";
    // The head is 9 characters of "[General]", a line break and 15 of "writeprotected=", so the
    // flag stands at offset 25. An offset of 0 can therefore serve as the answer for a text of
    // another form.
    const size_t flag = sizeof kHead - 1;
    size_t at = 0;
    // Advances only when the literal matches completely. "at" never exceeds the text's size, so
    // the subtraction in the length check cannot wrap around.
    auto take = [&](const char *literal, size_t length) {
        if (length > text.size() - at || text.compare(at, length, literal) != 0)
            return false;
        at += length;
        return true;
    };
    auto bit = [&] {
        if (at >= text.size() || (text[at] != '0' && text[at] != '1'))
            return false;
        ++at;
        return true;
    };
    if (!take(kHead, sizeof kHead - 1) || !bit() || !take(kQx, sizeof kQx - 1) || !bit() ||
        !take(kPit, sizeof kPit - 1))
        return 0;
    const size_t pit_end = text.find('\n', at);
    if (pit_end == std::string::npos)
        return 0;
    const std::string pit = text.substr(at, pit_end - at);
    // A technique name with white space, brackets or "=" is refused here, which sends the caller
    // back to loading and writing the whole group instead of patching one character.
    if (pit.find_first_of(" \t\r\f\v[]=") != std::string::npos)
        return 0;
    at = pit_end;
    if (!take(kCount, sizeof kCount - 1))
        return 0;
    size_t count = 0, digits = 0;
    // At most ten digits are taken. A longer number leaves a digit where the line break must
    // follow and is refused below, so the count cannot overflow a 64-bit size.
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 10; ++at, ++digits)
        count = count * 10 + size_t(text[at] - '0');
    // Compose writes the count with std::to_string, which gives no leading zeros: "0" and "12"
    // pass, "012" is refused.
    if (digits == 0 || (digits > 1 && text[at - digits] == '0') || !take("\n", 1))
        return 0;
    // The ink topics: every line that opens one begins with "[" (the names are escaped).
    size_t topics = 0;
    // The line break before the first topic was consumed with the count, so a topic standing right
    // here has no "\n[" in front of it and is counted by itself. The loop then finds the others.
    if (at < text.size() && text[at] == '[')
        ++topics;
    for (size_t p = text.find("\n[", at); p != std::string::npos; p = text.find("\n[", p + 2))
        ++topics;
    // A count that does not match, or a last line without its line break, marks a file that was
    // cut short or edited by hand. Such a file is not patched.
    if (topics != count || (!text.empty() && text.back() != '\n'))
        return 0;
    return flag;
}

} // namespace

namespace {
// One limit for the whole process. Load refuses larger files and Compose refuses to produce them,
// so both must go on reading the same value or a group could be stored that cannot be read again.
size_t g_max_group_file_size = kIdbMaxGroupFileSize;
} // namespace

size_t IdbMaxGroupFileSize() { return g_max_group_file_size; }

// Zero restores the built-in limit; it does not mean "no limit".
void IdbSetMaxGroupFileSize(size_t bytes) { g_max_group_file_size = bytes ? bytes : kIdbMaxGroupFileSize; }

// ---------------------------------------------------------------- ink groups

TIdbGroup::TIdbGroup(const char *name, TDb *db) : TDbGroup(name, db) {}

void TIdbGroup::DetachSharedInks() { DetachSharedInks(ObjectsAsAdded()); }

// Inks whose representation is also used elsewhere (use count above 1) outlive this group. Their
// representation is told to let go of the group, or it would keep pointing at a destroyed one.
// Representations used once are left alone because they go with their ink, and those that belong
// to another group are not this group's to detach.
void TIdbGroup::DetachSharedInks(const std::vector<TObj *> &inks)
{
    for (TObj *o : inks)
        if (TInk *ink = static_cast<TInk *>(o))
            if (TInkRep *rep = ink->GetInkRep())
                if (rep->GetGroup() == this && rep->GetUseCount() > 1)
                    rep->DetachGroup();
}

void TIdbGroup::FreeContents()
{
    // This must come before the base class frees the objects: afterwards the inks can no longer be
    // asked which representations are shared.
    DetachSharedInks();
    TDbGroup::FreeContents();
}

TIdbGroup::~TIdbGroup()
{
    // From here on AttachObject does nothing for this group, so no ink can be tied to it again
    // while it is taken apart.
    dying_ = 1;
    // No order by name is needed here: the inks go in the order they came, the order their
    // memory lies in, and the table is not sorted for it.
    const std::vector<TObj *> inks = ObjectsAsAdded();
    DetachSharedInks(inks);
    // The inks are deleted through their real type, TInk, and only after all shared
    // representations were detached in the line before.
    for (TObj *ink : inks)
        delete static_cast<TInk *>(ink);
}

// The file name without its extension: "Red" gives "idb_Red_gen". Path searches take "res" as a
// separate argument, while DestroyGroup and CheckBook append ".res" themselves. A null name is
// treated as an empty one.
std::string TIdbGroup::FileName(const char *group)
{
    return "idb_" + percent_escape(group ? group : "", kEscapeStandard) + "_gen";
}

// Reduces whatever the library returns to 0 or -1, so callers need to compare with just these two.
// A group without a library has no path and answers -1.
int32_t TIdbGroup::GetPath(char *out, int32_t size, const char *file, const char *extension, const char *tree)
{
    return library_ && library_->GetPath(out, size, "idb", file, extension, tree, false, nullptr) == 0 ? 0 : -1;
}

int32_t TIdbGroup::SearchFile(char *out, int32_t size, const char *file, const char *extension)
{
    return library_ && library_->SearchFile(out, size, "idb", file, extension, false, nullptr, false) == 0 ? 0 : -1;
}

void TIdbGroup::GetFolder(char *out) { std::strcpy(out, "idb"); }

// Points an ink's representation at this group unless it is there already. Load calls it after a
// successful Insert, since Insert takes the object without knowing it is an ink. An ink without
// representation is left as it is.
void TIdbGroup::AttachObject(TObj *object)
{
    if (TInk *ink = static_cast<TInk *>(object))
        if (ink->GetInkRep() && ink->GetInkRep()->GetGroup() != this && !dying_)
            ink->SetGroup(this);
}

// Goes through TInk's copy constructor, in contrast to CopyObject, which asks for a DeepCopy. The
// new object belongs to the caller; null for a null object or when memory runs out.
TObj *TIdbGroup::NewReference(TObj *object)
{
    return object ? new (std::nothrow) TInk(*static_cast<TInk *>(object)) : nullptr;
}

int32_t TIdbGroup::AssignObject(TObj *target, TObj *source)
{
    if (!target || !source)
        return -1;
    static_cast<TInk *>(target)->Assign(*static_cast<TInk *>(source));
    return 0;
}

TObj *TIdbGroup::CopyObject(TObj *object) { return object ? static_cast<TInk *>(object)->DeepCopy() : nullptr; }

// Two inks are of one kind when both are real inks or both are not. A missing object matches
// nothing, not even another missing one.
int32_t TIdbGroup::SameKind(TObj *a, TObj *b)
{
    return a && b && static_cast<TInk *>(a)->IsRealInk() == static_cast<TInk *>(b)->IsRealInk();
}

void TIdbGroup::DeleteObject(TObj *object) { delete static_cast<TInk *>(object); }

const char *TIdbGroup::GetObjectName(TObj *object) { return object ? static_cast<TInk *>(object)->GetName() : nullptr; }

const char *TIdbGroup::GetObjectGroupName(TObj *object)
{
    return object ? static_cast<TInk *>(object)->GetGroupName() : nullptr;
}

int32_t TIdbGroup::SetObjectName(TObj *object, const char *name)
{
    return object ? static_cast<TInk *>(object)->SetName(name) : -1;
}

int32_t TIdbGroup::SetObjectGroupName(TObj *object, const char *name)
{
    return object ? static_cast<TInk *>(object)->SetGroupName(name) : -1;
}

// Returns 0 when the group was read, 1 when there is no group file and -1 when the file is
// unreadable or damaged. NewGroup depends on the difference: after 1 it still looks for a folder
// of that name, after -1 it gives up. All topics are parsed into a local list first, and the
// members change only once the last one was accepted.
int32_t TIdbGroup::Load()
{
    char path[1024];
    if (SearchFile(path, sizeof path, FileName(name_).c_str(), "res") != 0)
        return 1;
    std::string text;
    if (!read_file(path, IdbMaxGroupFileSize(), &text)) {
        reuse_errorf(kSource, __LINE__, "File %s could not be read", path);
        return -1;
    }
    colourdb::ResTextReader r{text.data(), text.data() + text.size()};
    // The same bound on one ink's text that Compose enforces when writing, so the two have to be
    // changed together.
    r.max_value = kIdbMaxInkText;
    std::string topic, v;
    auto damaged = [&](const char *field) {
        reuse_errorf(kSource, __LINE__, "Unable to get field %s in group %s", field, name_);
        return -1;
    };
    if (!r.next_topic(topic) || (reuse_strcmp_nocase(topic.c_str(), "_internal_") == 0 && !r.next_topic(topic)) ||
        reuse_strcmp_nocase(topic.c_str(), "General") != 0)
        return damaged("General");
    uint8_t wp = 0, qx = 0;
    std::string pit;
    if (!r.item("writeprotected", v) || (v != "0" && v != "1"))
        return damaged("writeprotected");
    wp = v == "1";
    if (!r.item("qxwriteprotected", v) || (v != "0" && v != "1"))
        return damaged("qxwriteprotected");
    qx = v == "1";
    // Unlike the two flags above, "pit" may be missing: the group then has an empty technique
    // name.
    if (r.item("pit", v))
        pit = v;
    if (r.item("nr_of_inks", v)) {
        // The count is informative: the topics that follow decide.
    }
    struct Read {
        std::string name, abbr;
        std::unique_ptr<TInk> ink;
        bool modified = false, extra = false;
    };
    std::vector<Read> inks;
    while (r.next_topic(topic)) {
        std::vector<char> plain(topic.size() + 1);
        percent_unescape_name(topic.c_str(), plain.data());
        std::string abbr;
        if (r.item("abbr", v))
            abbr = v;
        // An ink topic needs a valid name and an "ink" item. One bad topic refuses the file, so
        // the inks read so far are dropped before returning.
        if (!db_name_is_valid(plain.data()) || !r.item("ink", v)) {
            inks.clear();
            return damaged("ink");
        }
        std::istringstream in(v);
        auto ink = std::make_unique<TInk>(library_);
        ink->Read(in);
        // Three ways for an ink to be unusable: the stream failed while parsing, the result is
        // empty, or it carries the empty flag. They are treated alike and refuse the file.
        if (!in || ink->IsEmpty() || ink->GetEmptyFlag()) {
            ink.reset();
            inks.clear();
            return damaged("ink");
        }
        // The flags follow the ink's text; files without them read as before.
        const bool modified = r.item("modified", v) && v == "1";
        const bool extra = r.item("extrameasurements", v) && v == "1";
        inks.push_back({plain.data(), abbr, std::move(ink), modified, extra});
    }
    // The file has been accepted as a whole at this point, so the group may now be changed.
    // Nothing below returns an error any more.
    write_protected_ = wp;
    qx_write_protected_ = qx;
    pit_name_ = pit;
    for (Read &i : inks) {
        i.ink->SetName(i.name.c_str());
        i.ink->SetGroupName(name_);
        if (!i.abbr.empty())
            i.ink->SetAbbreviation(i.abbr.c_str());
        i.ink->SetModified(i.modified);
        i.ink->SetExtraMeasurements(i.extra);
        // An ink that cannot be inserted is reported and left out while the others stay.
        // load_failed_ remembers this, and SetWriteProtectedOnFile then no longer takes its short
        // way of changing a single character in the file.
        if (Insert(i.name.c_str(), i.ink.get()) != 0) {
            reuse_errorf(kSource, __LINE__, "%s :Unable to insert %s ", "TIdbGroup::Load", i.name.c_str());
            i.ink.reset();
            load_failed_ = 1;
            continue;
        }
        TInk *ink = i.ink.release(); // the group's now
        AttachObject(ink);
        if (!i.abbr.empty())
            AddAbbreviation(i.abbr.c_str(), i.name.c_str());
    }
    // Filling the group from its file is no edit. Without this reset FlushAs would write an
    // unchanged group again.
    modified_ = 0;
    return 0;
}

// Collects the pieces of the other Compose in a string. Appending does not refuse a piece, so
// false here means the group itself could not be composed, and *out is then still what it was.
bool TIdbGroup::Compose(const char *name, bool write_protected, std::string *out)
{
    std::string t;
    if (!Compose(name, write_protected, [&t](std::string_view piece) {
            t.append(piece);
            return true;
        }))
        return false;
    out->swap(t);
    return true;
}

bool TIdbGroup::Compose(const char *name, bool write_protected, const std::function<bool(std::string_view)> &out)
{
    // A file the reader would refuse is not written: the pieces stop at the limit, so the
    // writer never commits it.
    const size_t limit = IdbMaxGroupFileSize();
    size_t total = 0;
    const auto put = [&](std::string_view piece) {
        // total never exceeds limit, so limit - total cannot wrap around, whereas a sum of total
        // and the piece's size could. With a limit of 100 and 90 written, a piece of 10 passes and
        // one of 11 is refused.
        if (piece.size() > limit - total) {
            reuse_errorf(kSource, __LINE__,
                         "Ink group %s is not stored: its file would be larger than %zu bytes, the largest that can "
                         "be read",
                         name, limit);
            return false;
        }
        total += piece.size();
        return out(piece);
    };
    // Pieces of this size go to put; the buffer keeps its memory between them.
    constexpr size_t kPiece = size_t(256) << 10;
    std::string t;
    // The extra 4096 bytes are slack: the buffer is checked before an ink is added, so it may pass
    // kPiece by the text of one ink.
    t.reserve(kPiece + 4096);
    t += "[General]\n";
    t += std::string("writeprotected=") + (write_protected ? "1" : "0") + "\n";
    t += std::string("qxwriteprotected=") + (qx_write_protected_ ? "1" : "0") + "\n";
    t += "pit=" + pit_name_ + "\n";
    t += "nr_of_inks=" + std::to_string(count_) + "\n";
    // Each ink's text is appended in place, straight after its topic: a group of thousands of
    // inks is composed without a stream or copy of each ink's text. Written under another
    // name, the inks carry that group's name, as they do once the file is read back as that
    // group.
    const char *group = reuse_strcmp_nocase(name, name_) != 0 ? name : nullptr;
    // The inks ahead, looked up once each: ahead[j % 5] (with its key) is ink j, for the four
    // inks after the one being written; the farther an ink, the earlier the step of its data
    // fetched (prefetch_ink).
    struct Ahead {
        TInk *ink = nullptr;
        const char *key = nullptr;
    };
    Ahead ahead[5];
    // Inks 0 to 3 are looked up ahead of the loop, and each pass then adds ink i + 4. At i = 7,
    // slot 2 holds ink 7 and ink 11 goes to slot 11 % 5 = 1, where ink 6, already written, stood.
    for (int32_t j = 0; j < 4 && j < count_; ++j)
        ahead[j].ink = static_cast<TInk *>(ObjectAt(j, &ahead[j].key));
    for (int32_t i = 0; i < count_; ++i) {
        if (i + 4 < count_) {
            Ahead &a = ahead[(i + 4) % 5];
            // Cleared before the lookup so that a slot cannot keep the key of the ink it held five
            // inks earlier.
            a.key = nullptr;
            a.ink = static_cast<TInk *>(ObjectAt(i + 4, &a.key));
        }
        for (int32_t step = 0; step < 4; ++step)
            if (i + 4 - step < count_)
                prefetch_ink(ahead[(i + 4 - step) % 5].ink, step);
        const char *key = ahead[i % 5].key;
        TInk *ink = ahead[i % 5].ink;
        if (!ink || !key)
            continue;
        // The check sits between two inks, so a piece handed on ends at the end of an ink's lines.
        // Clearing the string keeps its memory for the next piece.
        if (t.size() >= kPiece) {
            if (!put(t))
                return false;
            t.clear();
        }
        const char *abbr = ink->GetAbbreviation() ? ink->GetAbbreviation() : "";
        t += '[';
        append_escaped_topic(t, key);
        t.append("]\n", 2);
        if (*abbr) {
            t.append("abbr=", 5);
            t += abbr;
            t += '\n';
        }
        t.append("ink=", 4);
        const size_t at = t.size();
        // The ink's text stays on its line: its texts hold no line break.
        const bool one_line = ink->AppendText(t, group);
        // The text format has one line per item, so an ink text or abbreviation with a line break
        // would be read back as further items or topics. An ink text above kIdbMaxInkText would be
        // refused by Load. Either one ends the whole group, and since the writer has not committed
        // anything, the old file remains.
        if (!one_line || t.size() - at > kIdbMaxInkText || std::strpbrk(abbr, "\r\n") != nullptr) {
            reuse_errorf(kSource, __LINE__, "Unable to add ink %s to group %s", key, name);
            return false;
        }
        t += '\n';
        if (ink->IsModified())
            t.append("modified=1\n", 11);
        if (ink->HasExtraMeasurements())
            t.append("extrameasurements=1\n", 20);
    }
    // Hands over what is left in the buffer. For an empty or small group this is the one piece
    // there is, "[General]" head included.
    return put(t);
}

// Writes the group under its own name or another one. The scratch group, an unchanged group and a
// write-protected one count as done (0) without touching the disk. On -1 the modified mark and the
// lock stay as they were, so the edits are still pending and the caller can try again.
int32_t TIdbGroup::FlushAs(const char *name, TProgress *)
{
    if (!name || is_nonsaveable(name_) || is_nonsaveable(name))
        return 0;
    const bool same = reuse_strcmp_nocase(name, name_) == 0;
    if (same && !modified_) {
        ReleaseLock();
        return 0;
    }
    // Protection stops only saving in place. Under another name the group is still written, and
    // the copy is marked protected when this group is or when store_write_protected_ asks for it.
    if (same && (write_protected_ || qx_write_protected_)) {
        ReleaseLock();
        return 0;
    }
    char path[1024];
    if (library_)
        library_->EnsureFolder("idb");
    // The file is written as it is composed and replaces the old one only once it is whole:
    // an ink that cannot be written, like a failed write, leaves the old file as it was.
    qxos::AtomicFile af;
    // Tells the two reasons for a false Compose apart: a failed disk write is reported below, an
    // ink or size that cannot be stored was already reported by Compose. Without it one failure
    // would be reported twice.
    bool write_failed = false;
    const auto put = [&](std::string_view piece) {
        write_failed = !af.write(piece.data(), piece.size());
        return !write_failed;
    };
    if (GetPath(path, sizeof path, FileName(name).c_str(), "res", "w") != 0 || !af.open(path))
        write_failed = true;
    else if (!Compose(name, write_protected_ != 0 || (!same && store_write_protected_), put) && !write_failed)
        return -1; // an ink that cannot be written (reported by Compose)
    if (write_failed || !af.commit()) {
        reuse_errorf(kSource, __LINE__, "Error in %s : Resource file %s could not be created\n", "FlushAs", name);
        return -1;
    }
    // Writing a copy under another name does not save this group's own file, so its edits stay
    // marked as unsaved.
    if (same)
        modified_ = 0;
    ReleaseLock();
    return 0;
}

// Changes the flag in the file, not write_protected_ in memory. Only a group that equals its file
// may take the short way. Otherwise the whole group is composed and written with the new flag.
int32_t TIdbGroup::SetWriteProtectedOnFile(bool flag)
{
    if (is_nonsaveable(name_))
        return 0;
    std::string text;
    char path[1024];
    if (library_)
        library_->EnsureFolder("idb");
    if (GetPath(path, sizeof path, FileName(name_).c_str(), "res", "w") != 0)
        return -1;
    // A group unchanged since it was read, whose writable file begins as Compose begins it
    // for this group, gets only its flag changed: its inks are not formatted again (the
    // result is the same file Compose would write).
    if (!modified_ && !load_failed_ && read_file(path, IdbMaxGroupFileSize(), &text)) {
        const std::string head = "[General]\nwriteprotected=";
        const std::string rest = std::string("\nqxwriteprotected=") + (qx_write_protected_ ? "1" : "0") +
                                 "\npit=" + pit_name_ + "\nnr_of_inks=" + std::to_string(count_) + "\n";
        // The head must match this group in everything but the flag: the Quark-side flag, the
        // technique name and the number of inks. The size is checked first, so reading
        // text[head.size()] stays within the text.
        if (text.size() >= head.size() + 1 + rest.size() && text.compare(0, head.size(), head) == 0 &&
            (text[head.size()] == '0' || text[head.size()] == '1') &&
            text.compare(head.size() + 1, rest.size(), rest) == 0) {
            text[head.size()] = flag ? '1' : '0';
            return write_file(path, text) ? 0 : -1;
        }
    }
    if (!Compose(name_, flag, &text) || !write_file(path, text))
        return -1;
    return 0;
}

// Sets the flag without reading the inks into memory. Returns 0 when the file carries the wanted
// flag, 1 when this way is not open (scratch group, no file, a file in another tree, a form
// Compose would not write) so that the caller has to load and write the group, and -1 when locking
// or writing failed.
int32_t TIdbGroup::SetWriteProtectedFlagOnly(bool flag)
{
    if (is_nonsaveable(name_))
        return 1;
    const std::string file = FileName(name_);
    char found[1024], path[1024];
    if (SearchFile(found, sizeof found, file.c_str(), "res") != 0)
        return 1;
    if (library_)
        library_->EnsureFolder("idb");
    // Only the writable tree's own file: a group read from another tree is loaded and
    // written whole into the writable one.
    if (GetPath(path, sizeof path, file.c_str(), "res", "w") != 0 || std::strcmp(found, path) != 0)
        return 1;
    // A lock that was held before the call belongs to somebody further up. Only a lock taken here
    // is given back on the ways out below.
    const bool took = !HoldsLock();
    if (took && SetLock() != 0)
        return -1;
    // A file that carries the wanted flag already is left as it is, unread beyond its head.
    {
        static const char kHead[] = "[General]\nwriteprotected=";
        const size_t length = sizeof kHead - 1;
        char head[sizeof kHead + 1] = {}; // the text, the flag and its line break
        std::FILE *f = utf8_fopen(path, "rb");
        const size_t got = f ? std::fread(head, 1, length + 2, f) : 0;
        if (f)
            std::fclose(f);
        // 27 bytes decide it: 25 of head, the flag and its line break. Asking for the line break
        // too keeps a value such as "10" from being taken for "1".
        if (got == length + 2 && std::memcmp(head, kHead, length) == 0 && head[length] == (flag ? '1' : '0') &&
            head[length + 1] == '\n') {
            write_protected_ = flag ? 1 : 0;
            if (took)
                ReleaseLock();
            return 0;
        }
    }
    std::string text;
    size_t at = 0;
    int32_t result = 1;
    // When the text is not of the composed form, result keeps its starting value 1 and the file is
    // not touched.
    if (read_file(path, IdbMaxGroupFileSize(), &text) && (at = flag_offset_of_composed(text)) != 0) {
        const char wanted = flag ? '1' : '0';
        result = 0;
        if (text[at] != wanted) {
            text[at] = wanted;
            result = write_file(path, text) ? 0 : -1;
        }
        // The member follows the file only after the write succeeded, so memory and disk do not
        // disagree after a failure.
        if (result == 0)
            write_protected_ = flag ? 1 : 0;
    }
    if (took)
        ReleaseLock();
    return result;
}

// ---------------------------------------------------------------- ink books

TIdbBook::TIdbBook(TLibrary *library, const char *name, TDb *db) : TDbBook(library, name, db) {}

TIdbBook::TIdbBook(TLibrary *library, TDb *db, const char *name, const char *group, int32_t pages, int32_t columns,
                   int32_t rows, int32_t layout_kind)
    : TDbBook(library, db, name, group, pages, columns, rows, layout_kind)
{
}

TIdbBook::~TIdbBook()
{
    // The handles go first because they use the group, which may be deleted a few lines below.
    DeleteHandles();
    if (group_) {
        TDbGroup *g = group_;
        group_ = nullptr;
        g->ReleaseUse();
        // An orphan group is deleted by the book that lets go of it once its use count is no
        // higher than its number of objects. With 3 inks, a remaining count of 3 deletes it and a
        // count of 4 keeps it for another user. group_ was cleared before, so nothing reaches the
        // group through this book meanwhile.
        if (g->IsOrphan() && g->GetUseCount() <= g->GetNrOfObjects())
            delete g;
    }
}

// Exchanges the group a book uses and keeps the use counts balanced. The new group is counted
// before the old one is released, and binding the same group again changes nothing. Null just
// releases the old group.
void TIdbBook::BindGroup(TDbGroup *group)
{
    if (group == group_)
        return;
    if (group)
        group->AddUse();
    if (group_)
        group_->ReleaseUse();
    group_ = group;
}

int32_t TIdbBook::SearchFile(char *out, int32_t size, const char *file, const char *extension)
{
    return library_ && library_->SearchFile(out, size, "idb", file, extension, false, nullptr, false) == 0 ? 0 : -1;
}

// ---------------------------------------------------------------- measured printing techniques

TRealPitDbGroup::TRealPitDbGroup(const char *name, TDb *db, bool) : TPitDbGroup(name, db)
{
    char path[1024];
    // The name goes into a file name as it is: one that could leave the folder is refused.
    if (!db_name_is_plain(name)) {
        reuse_errorf(kPitGroupSource, __LINE__,
                     "Error in %s : No resource file could be added to the resource database",
                     "TRealPitDbGroup::TRealPitDbGroup");
        return;
    }
    const std::string file = std::string("pit_") + (name ? name : "");
    std::string text;
    // A constructor cannot return an error, so each failure here leaves the group without objects.
    // TRealPitDb::LoadGroup takes an empty group as "not loaded". The file may hold at most 1 <<
    // 20 = 1048576 bytes.
    if (SearchFile(path, sizeof path, file.c_str(), "res") != 0 || !read_file(path, 1 << 20, &text)) {
        reuse_errorf(kPitGroupSource, __LINE__,
                     "Error in %s : No resource file could be added to the resource database",
                     "TRealPitDbGroup::TRealPitDbGroup");
        return;
    }
    colourdb::ResTextReader r{text.data(), text.data() + text.size()};
    std::string topic, v;
    while (r.next_topic(topic)) {
        if (reuse_strcmp_nocase(topic.c_str(), "General") != 0)
            continue;
        // The first "General" topic decides; later ones are not looked at. Its "dgc" value is a
        // name handed on to TRealPit and has to pass the same plain-name check as the group's own
        // name.
        if (!r.item("dgc", v) || !db_name_is_plain(v.c_str()))
            break;
        auto pit = std::make_unique<TRealPit>(library_, v.c_str());
        pit->SetName(name_);
        // The group owns the object only if Insert succeeds; otherwise the unique_ptr frees it and
        // the group stays empty.
        if (Insert(name_, pit.get()) == 0)
            (void)pit.release(); // the group's now
        break;
    }
    modified_ = 0;
}

TRealPitDbGroup::~TRealPitDbGroup() = default;

int32_t TRealPitDbGroup::GetPath(char *out, int32_t size, const char *file, const char *extension, const char *tree)
{
    return library_ && library_->GetPath(out, size, "pit", file, extension, tree, false, nullptr) == 0 ? 0 : -1;
}

int32_t TRealPitDbGroup::SearchFile(char *out, int32_t size, const char *file, const char *extension)
{
    return library_ && library_->SearchFile(out, size, "pit", file, extension, false, nullptr, false) == 0 ? 0 : -1;
}

TObj *TRealPitDbGroup::NewReference(TObj *object)
{
    return object ? new (std::nothrow) TRealPit(*static_cast<TRealPit *>(object)) : nullptr;
}

TObj *TRealPitDbGroup::CopyObject(TObj *object) { return object ? static_cast<TRealPit *>(object)->Clone() : nullptr; }

void TRealPitDbGroup::GetFolder(char *out) { std::strcpy(out, "pit"); }

// A group of this kind receives at most one object from its file, so the first one is the
// technique. The group keeps ownership.
TRealPit *TRealPitDbGroup::GetPit() const { return static_cast<TRealPit *>(ObjectAt(0)); }

// A group wanted for editing is handed out only with its lock. If the lock cannot be had, the
// group just built is freed and null returned. The result may also be an empty group, which
// callers have to check for.
TDbGroup *TRealPitDb::NewGroup(const char *requested, TDb *db, bool for_edit)
{
    const std::string stored = StoredGroupName(requested);
    std::unique_ptr<TRealPitDbGroup> g(new (std::nothrow) TRealPitDbGroup(stored.c_str(), db, for_edit));
    if (g && for_edit && g->SetLock() != 0)
        return nullptr;
    return g.release(); // the caller's
}

TDbGroup *TRealPitDb::NewGroupFromEntry(TDbGroup *group)
{
    TRealPitDbGroup *g = dynamic_cast<TRealPitDbGroup *>(group);
    return g ? new (std::nothrow) TRealPitDbGroup(*g) : nullptr;
}

// The map takes the group over only after InsertLoadedGroup succeeded. On every earlier way out
// the unique_ptr frees it, together with a lock taken for editing.
int32_t TRealPitDb::LoadGroup(const char *name, void *, bool for_edit)
{
    std::unique_ptr<TDbGroup> g(NewGroup(name, this, for_edit));
    if (!g || g->GetNrOfObjects() == 0 || InsertLoadedGroup(name, g.get()) != 0)
        return -1;
    (void)g.release(); // the loaded-group map's now
    return 0;
}

LIST *TRealPitDb::ScanGroupFiles()
{
    std::vector<std::string> names;
    char path[1024];
    // The writable tree comes first. names_to_list keeps the first of two equal names, so the
    // writable tree's spelling wins.
    for (const char *tree : {"w", "r"})
        if (library_ && library_->GetPath(path, sizeof path, "pit", "", "", tree, false, nullptr) == 0)
            scan_entries(folder_entries(path), "pit_", ".res", false, &names);
    return names_to_list(names);
}

// ---------------------------------------------------------------- the ink database

TIdb::TIdb(TLibrary *library) : TDb(library) { stamps_ = TakeStamps(); }

TIdb::~TIdb()
{
    // Books first: their handles use the groups.
    CloseGroups();
    pit_db_.reset();
}

// Created at the first request and owned by this database, so callers must not delete it or keep
// it longer than the database. Null when memory runs out; the next call then tries again.
TPitDb *TIdb::GetPitDb()
{
    if (!pit_db_)
        pit_db_.reset(new (std::nothrow) TRealPitDb(library_));
    return pit_db_.get();
}

TDbGroup *TIdb::NewGroup(const char *requested, TDb *db, bool for_edit)
{
    if (!db_name_is_valid(requested))
        return nullptr;
    const std::string stored = StoredGroupName(requested);
    const char *name = stored.c_str();
    std::unique_ptr<TIdbGroup> g(new (std::nothrow) TIdbGroup(name, db ? db : this));
    if (!g)
        return nullptr;
    // The scratch group has no file, so for it an empty group is the correct result and no search
    // on disk takes place.
    if (!is_nonsaveable(name)) {
        const int32_t r = g->Load();
        bool exists = r == 0;
        if (r == 1) {
            // A folder of the group without a group file: a group without inks.
            char path[1024];
            exists = library_ && library_->SearchFile(path, sizeof path, "idb", name, "", false, nullptr, false) == 0 &&
                     TLibrary::IsDirectory(path);
        }
        // A damaged file (-1) ends here even if a folder of the group exists. Falling back to an
        // empty group would let the next save replace the damaged file with one that has no inks.
        if (r == -1 || !exists)
            return nullptr;
    }
    g->SetModified(false);
    if (for_edit && g->SetLock() != 0)
        return nullptr;
    return g.release(); // the caller's
}

TDbGroup *TIdb::NewGroupFromEntry(TDbGroup *group)
{
    TIdbGroup *g = dynamic_cast<TIdbGroup *>(group);
    if (!g)
        return nullptr;
    // The technique name is set on the copy explicitly after the copy constructor ran, so that the
    // copy is written with the same "pit" line as its source.
    TIdbGroup *copy = new (std::nothrow) TIdbGroup(*g);
    if (copy)
        copy->SetPitName(g->GetPitName());
    return copy;
}

TDbGroup *TIdb::NewEmptyGroup() { return new (std::nothrow) TIdbGroup(this); }

int32_t TIdb::LoadGroup(const char *name, void *, bool for_edit)
{
    // A loaded group counts as success at once. for_edit has an effect only when the group is read
    // here; no lock is taken for one already in memory.
    if (FindLoadedGroup(name))
        return 0;
    std::unique_ptr<TDbGroup> g(NewGroup(name, this, for_edit));
    if (!g || InsertLoadedGroup(name, g.get()) != 0)
        return -1;
    (void)g.release(); // the loaded-group map's now
    return 0;
}

// Works on a temporary group that gets its name and nothing else: no Load is called and no ink is
// read. Returns 1 for a loaded group, because its flag has to change in memory as well, and the
// caller must then go through the group itself.
int32_t TIdb::SetWriteProtectedUnloaded(const char *requested, bool flag)
{
    if (!db_name_is_valid(requested) || FindLoadedGroup(requested))
        return 1;
    const std::string stored = StoredGroupName(requested);
    TIdbGroup group(stored.c_str(), this);
    return group.SetWriteProtectedFlagOnly(flag);
}

namespace {
// Longer than any file system's time-stamp tick.
constexpr int64_t kTitleSettleNs = 50'000'000;
} // namespace

bool TIdb::ReadBookGUIName(const char *name, std::string *out)
{
    if (!name || !out)
        return false;
    // A loaded book answers from memory, which includes a title that was changed but not saved
    // yet. The file and the kept titles are asked only for books not in memory.
    if (TDbBook *loaded = FindLoadedBook(name)) {
        *out = loaded->GetGUIName();
        return true;
    }
    if (is_nonsaveable(name))
        return false;
    TIdbBook b(library_, StoredBookName(name).c_str(), this);
    std::string path;
    if (b.FindPosFile(&path) != 0)
        return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        titles_.erase(path);
        return false;
    }
    const auto known = titles_.find(path);
    // The kept title is good only while the stamp of the file is equal to the one it was read
    // under. A changed file falls through and is read again.
    if (known != titles_.end() && known->second.stamp == TDbBook::StampOf(st)) {
        *out = known->second.title;
        return true;
    }
    // The title alone: the positions that follow it are not read for it.
    TDbBook::FileStamp read;
    // The stamp kept with the title is the one ReadPosFileTitle hands back, not the one from the
    // stat above, because the file may have been replaced between the two.
    if (b.ReadPosFileTitle(out, &read) != 0) {
        titles_.erase(path);
        return false;
    }
    // A file changed within the file system's clock tick before it was read may change again
    // without a new stamp: its title is kept only once that tick is surely over.
    timespec now{};
    // Both the modification and the change time must lie more than 50 ms back. With the clock at
    // 10.000 s, a file changed at 9.980 s is answered but not kept, while one changed at 9.900 s
    // is kept. If the clock cannot be read the title is not kept either.
    if (::clock_gettime(CLOCK_REALTIME, &now) == 0 &&
        read.modified_ns < int64_t(now.tv_sec) * 1000000000 + now.tv_nsec - kTitleSettleNs &&
        read.changed_ns < int64_t(now.tv_sec) * 1000000000 + now.tv_nsec - kTitleSettleNs)
        titles_[path] = Title{read, *out};
    else
        titles_.erase(path);
    return true;
}

// Loads a book together with its ink group. A book already loaded is a success at once. The
// scratch book is made in memory on first use, with its group. For the others the book enters the
// loaded-book map as the last step, so a failure on the way leaves no half-loaded book there.
int32_t TIdb::LoadBook(const char *name, bool for_edit)
{
    if (!name)
        return -1;
    if (FindLoadedBook(name))
        return 0;
    if (is_nonsaveable(name)) {
        if (!FindLoadedGroup(kNonsaveable)) {
            auto g = std::make_unique<TIdbGroup>(kNonsaveable, this);
            if (InsertLoadedGroup(kNonsaveable, g.get()) != 0)
                return -1;
            (void)g.release(); // the loaded-group map's now
        }
        // One page of 10 columns and 10 rows gives the scratch book 100 positions.
        auto b = std::make_unique<TIdbBook>(library_, this, kNonsaveable, kNonsaveable, 1, 10, 10, kBookLayoutCb);
        b->BindGroup(FindLoadedGroup(kNonsaveable));
        if (InsertLoadedBook(kNonsaveable, b.get()) != 0)
            return -1;
        (void)b.release(); // the loaded-book map's now
        return 0;
    }
    std::unique_ptr<TIdbBook> b(new (std::nothrow) TIdbBook(library_, StoredBookName(name).c_str(), this));
    if (!b)
        return -1;
    if (b->LoadPosFile() != 0)
        return -1;
    // Several books can name the same group, so a group in memory is shared; it is read from disk
    // only when no one has loaded it yet.
    TDbGroup *g = FindLoadedGroup(b->GetColourGroupName());
    if (!g && LoadGroup(b->GetColourGroupName(), nullptr, false) == 0)
        g = FindLoadedGroup(b->GetColourGroupName());
    if (!g) {
        reuse_errorf(kSource, __LINE__, "%s : Can not load group %s", "LoadBook", b->GetColourGroupName());
        return -1;
    }
    // Binding counts the use of the group, and the book's destructor gives it back. From here on a
    // failure therefore leaves the counts balanced.
    b->BindGroup(g);
    b->SetModified(false);
    if (for_edit && b->ReloadForEdit() != 0)
        return -1;
    if (InsertLoadedBook(name, b.get()) != 0)
        return -1;
    (void)b.release(); // the loaded-book map's now
    return 0;
}

LIST *TIdb::ScanGroupFiles()
{
    std::vector<std::string> names;
    char path[1024];
    for (const char *tree : {"w", "r"})
        if (library_ && library_->GetPath(path, sizeof path, "idb", "", "", tree, false, nullptr) == 0) {
            // One listing of the folder for both kinds of names.
            const std::vector<qxos::DirEntry> entries = folder_entries(path);
            scan_entries(entries, "idb_", "_gen.res", false, &names);
            // Group files and plain folders are both groups. A group that has both appears twice
            // in names and is reduced to one entry by names_to_list.
            scan_entries(entries, "", "", true, &names);
        }
    return names_to_list(names);
}

LIST *TIdb::ListBooksOnDisk()
{
    std::vector<std::string> names;
    char path[1024];
    for (const char *tree : {"w", "r"})
        if (library_ && library_->GetPath(path, sizeof path, "idb", "", "", tree, false, nullptr) == 0) {
            // One listing of the folder for both kinds of names.
            const std::vector<qxos::DirEntry> entries = folder_entries(path);
            scan_entries(entries, "cb_", "_pos.res", false, &names);
            scan_entries(entries, "sc_", "_pos.res", false, &names);
        }
    return names_to_list(names);
}

namespace {

// Removes the files of the writable tree's folder whose names equal one of the given names
// without letter case (names compare so throughout the database; the file system does not).
void remove_files_nocase(TLibrary *library, const char *folder, const std::vector<std::string> &names)
{
    char path[1024];
    // Only the writable tree is looked at, so a file of the same name in the read-only tree
    // remains and is found again by the next search.
    if (!library || library->GetPath(path, sizeof path, folder, "", "", "w", false, nullptr) != 0)
        return;
    std::vector<fs::path> doomed;
    for (const qxos::DirEntry &e : folder_entries(path)) {
        for (const std::string &want : names)
            if (reuse_strcmp_nocase(e.name.c_str(), want.c_str()) == 0)
                doomed.push_back(fs::path(path) / e.name);
    }
    for (const fs::path &p : doomed)
        utf8_remove(p.string().c_str());
}

} // namespace

// Answers 0 whether or not there was a file to remove. Both this and DestroyBook go by names, not
// by a loaded object.
int32_t TIdb::DestroyGroup(const char *name)
{
    remove_files_nocase(library_, "idb", {TIdbGroup::FileName(name) + ".res"});
    return 0;
}

int32_t TIdb::DestroyBook(const char *name)
{
    const std::string escaped = percent_escape(name ? name : "", kEscapeStandard);
    // The layout of the book is not known from its name, so the position files of both layouts are
    // named for removal. Group files stay, since other books may use the group.
    remove_files_nocase(library_, "idb", {"cb_" + escaped + "_pos.res", "sc_" + escaped + "_pos.res"});
    return TDb::DestroyBook(name);
}

// Takes a picture of the ink folders: names and time stamps of group files, position files and
// folders. The tree is part of the name, so "w/idb_Red_gen.res" and "r/idb_Red_gen.res" are two
// entries and a file added to one tree is noticed even if the other has it.
std::vector<TIdb::Stamp> TIdb::TakeStamps()
{
    std::vector<Stamp> out;
    char path[1024];
    for (const char *tree : {"w", "r"}) {
        if (!library_ || library_->GetPath(path, sizeof path, "idb", "", "", tree, false, nullptr) != 0)
            continue;
        for (const qxos::DirEntry &e : folder_entries(path)) {
            const std::string &n = e.name;
            if (n.empty() || n[0] == '.')
                continue;
            const bool group_file = n.rfind("idb_", 0) == 0 || n.rfind("cb_", 0) == 0 || n.rfind("sc_", 0) == 0;
            if (group_file || e.isDirectory)
                out.push_back({std::string(tree) + "/" + n, cms_file_stamp((fs::path(path) / n).string())});
        }
    }
    // The order in which a folder is listed is not fixed. NeedsSync compares entry by entry, so
    // without sorting an unchanged folder could look changed.
    std::sort(out.begin(), out.end(), [](const Stamp &a, const Stamp &b) { return a.name < b.name; });
    return out;
}

// Compares without storing the new picture: the answer stays true until Synchronize takes its own
// stamps.
bool TIdb::NeedsSync()
{
    const std::vector<Stamp> now = TakeStamps();
    if (now.size() != stamps_.size())
        return true;
    for (size_t i = 0; i < now.size(); ++i)
        if (now[i].name != stamps_[i].name || now[i].time != stamps_[i].time)
            return true;
    return false;
}

int32_t TIdb::Synchronize()
{
    ForgetStoredLists();
    // Loaded groups that nobody edits here are brought up to date from their files.
    int32_t mode = kDbIterFirst;
    std::vector<std::string> loaded;
    // The names are copied first, because reloading groups while walking the map of loaded groups
    // could disturb the walk.
    for (const char *n = NextLoadedGroupName(&mode); n; n = NextLoadedGroupName(&mode))
        loaded.emplace_back(n);
    for (const std::string &n : loaded) {
        TDbGroup *g = FindLoadedGroup(n.c_str());
        // A held lock means the group is being edited here, and a reload would throw those edits
        // away. The scratch group has no file to be reloaded from.
        if (g && !g->HoldsLock() && !is_nonsaveable(n.c_str()))
            g->ReloadForEdit(false);
    }
    // The stamps become the new state NeedsSync compares with. Without this line each later call
    // would still report a change.
    stamps_ = TakeStamps();
    return 0;
}

// ---------------------------------------------------------------- inks

TIdbGroup *TIdb::GetGroupByName(const char *name)
{
    TDbGroup *g = nullptr;
    return db_get_group(name, &g, false) == 0 ? dynamic_cast<TIdbGroup *>(g) : nullptr;
}

// Finds an ink by name, loading the book if needed, and returns a new TInk made with the copy
// constructor, which the caller must delete. Null for empty names, a book that cannot be loaded or
// an unknown ink.
TInk *TIdb::GetInk(const char *book, const char *ink)
{
    if (!book || !*book || !ink || !*ink)
        return nullptr;
    TDbBook *b = FindLoadedBook(book);
    if (!b && (LoadBook(book, false) != 0 || !(b = FindLoadedBook(book))))
        return nullptr;
    TDbGroup *g = b->GetGroup();
    TObj *o = nullptr;
    if (!g || g->GetObject(ink, &o) != 0 || !o)
        return nullptr;
    return new (std::nothrow) TInk(*static_cast<TInk *>(o));
}

// Gives the spelling under which the ink is stored, or the caller's own pointer when book or ink
// cannot be found. Nothing is allocated: the result is valid only as long as the ink in its group,
// or the argument.
const char *TIdb::GetInkName(const char *book, const char *ink)
{
    TDbBook *b = FindLoadedBook(book);
    if (!b && LoadBook(book, false) == 0)
        b = FindLoadedBook(book);
    TObj *o = nullptr;
    if (b && b->GetGroup() && b->GetGroup()->GetObject(ink, &o) == 0 && o)
        return static_cast<TInk *>(o)->GetName();
    return ink;
}

int32_t TIdb::GetNrOfInksInBook(const char *book)
{
    TDbBook *b = nullptr;
    return db_get_book(book, &b) == 0 ? b->GetNrOfColours() : 0;
}

// A new book gets a group of its own name. An existing loaded group of that name is taken over,
// otherwise one is created. A kind other than kBookLayoutSc is treated as kBookLayoutCb.
int32_t TIdb::CreateBook(const char *name, const char *pit, int32_t pages, int32_t columns, int32_t rows, int32_t kind)
{
    const char *label = "CreateBook";
    if (!db_name_is_valid(name)) {
        reuse_errorf(kSource, __LINE__, "%s :Unable to insert %s ", label, name ? name : "");
        return -1;
    }
    if (IsBook(name)) {
        reuse_errorf(kSource, __LINE__, " %s : Can not add book %s to db , exists already ", label, name);
        return -1;
    }
    if (!FindLoadedGroup(name) && db_create_group(name) != 0)
        return -1;
    TIdbGroup *g = dynamic_cast<TIdbGroup *>(FindLoadedGroup(name));
    if (!g)
        return -1;
    if (pit)
        g->SetPitName(pit);
    std::unique_ptr<TIdbBook> b(new (std::nothrow) TIdbBook(library_, this, name, name, pages, columns, rows,
                                                            kind == kBookLayoutSc ? kBookLayoutSc : kBookLayoutCb));
    if (!b)
        return -1;
    // Bound before the insert, so that a book refused below gives its use of the group back in its
    // destructor.
    b->BindGroup(g);
    if (b->HasError() || InsertLoadedBook(name, b.get()) != 0) {
        reuse_errorf(kSource, __LINE__, "%s :Unable to insert %s ", label, name);
        return -1;
    }
    (void)b.release(); // the loaded-book map's now
    return 0;
}

int32_t TIdb::GetFreePositionInBook(const char *book, int32_t *page, int32_t *column, int32_t *row)
{
    TDbBook *b = BookAccess("GetFreePositionInBook", book, false);
    if (!b)
        return -1;
    return b->FindFirstFreePosition(page, column, row);
}

int32_t TIdb::PutInkAtPosition(const char *book, int32_t page, int32_t column, int32_t row, TInk *ink, const char *name,
                               bool replace)
{
    TDbBook *b = BookAccess("PutInkAtPosition", book, false);
    if (!b)
        return -1;
    // Positions count from 0: a book with 1 page, 10 columns and 10 rows accepts page 0 and
    // columns and rows 0 to 9.
    if (page < 0 || page >= b->GetNrOfPages() || column < 0 || column >= b->GetNrOfColumns() || row < 0 ||
        row >= b->GetNrOfRows())
        return -1;
    return b->AddObject(ink, page, column, row, name, replace);
}

// Tells the layout from the position file that exists, without opening it: 1 for "cb_", 2 for
// "sc_", -1 for neither. "cb_" is tried first and wins if both exist. GetBookId compares the
// result with kBookLayoutSc.
int32_t TIdb::GetBookPositionKind(TLibrary *library, const char *book)
{
    if (!library || !book)
        return -1;
    char path[1024];
    const std::string escaped = percent_escape(book, kEscapeStandard);
    if (library->SearchFile(path, sizeof path, "idb", ("cb_" + escaped + "_pos").c_str(), "res", false, nullptr,
                            false) == 0)
        return 1;
    if (library->SearchFile(path, sizeof path, "idb", ("sc_" + escaped + "_pos").c_str(), "res", false, nullptr,
                            false) == 0)
        return 2;
    return -1;
}

// Puts an ink into the next free position of the scratch book. The callers pass the address of a
// local ink and fetch the stored one by name afterwards, so the name in out_name is the one to go
// on with; it can differ from the wanted one. out_name needs room for kDbNameMax + 1 characters.
int32_t TIdb::AddToNonsaveable(TInk *ink, const char *wanted, char *out_name)
{
    if (!ink || IsBook(kNonsaveable) == false)
        return -1;
    TDbBook *b = FindLoadedBook(kNonsaveable);
    if (!b)
        return -1;
    int32_t p = 0, c = 0, r = 0;
    if (b->FindFreePosition(0, 0, 0, &p, &c, &r, true) != 0)
        return -1;
    char name[kDbNameMax + 1];
    TObj *existing = nullptr;
    // The wanted name is used only if it is valid and not taken in the scratch group. Otherwise
    // the position gives the name: page 0, column 2, row 3 in a 10 by 10 book is (0 * 10 + 2) * 10
    // + 3, so "ink23".
    if (wanted && db_name_is_valid(wanted) && (!b->GetGroup() || b->GetGroup()->GetObject(wanted, &existing) != 0))
        reuse_strncpy0(name, wanted, kDbNameMax);
    else
        std::snprintf(name, sizeof name, "ink%d", ((p * b->GetNrOfColumns()) + c) * b->GetNrOfRows() + r);
    if (b->AddObject(ink, p, c, r, name, false) != 0)
        return -1;
    if (out_name)
        std::strcpy(out_name, name);
    return 0;
}

// A deep copy is needed because the opacity belongs to the representation, which ordinary copies
// may share; setting it there would change the source ink too. The result is the caller's.
TInk *TIdb::NewInkWithOpacity(const TInk *ink, double opacity)
{
    if (!ink)
        return nullptr;
    TInk *copy = ink->DeepCopy();
    if (copy && copy->GetInkRep())
        copy->GetInkRep()->SetOpacity(opacity);
    return copy;
}

// Stores an ink made of three series and returns the caller's own copy of it. Without a book name
// it goes to the scratch book, where the name may be changed, so the copy is fetched under the
// stored name. In any other book the name is kept and a name clash is left to AddObject, called
// without replacing.
TInk *TIdb::NewMeasuredInk(const char *book, const char *name, const TInkSeries &white, const TInkSeries &grey,
                           const TInkSeries &black)
{
    TInk ink(library_, name, white, grey, black);
    const char *target = book && *book ? book : kNonsaveable;
    if (is_nonsaveable(target)) {
        char stored[kDbNameMax + 1];
        if (AddToNonsaveable(&ink, name, stored) != 0)
            return nullptr;
        return GetInk(kNonsaveable, stored);
    }
    int32_t p = 0, c = 0, r = 0;
    TDbBook *b = BookAccess("NewMeasuredInk", target, false);
    if (!b || b->FindFreePosition(0, 0, 0, &p, &c, &r, true) != 0 || b->AddObject(&ink, p, c, r, name, false) != 0)
        return nullptr;
    return GetInk(target, name);
}

// Whether a colour of the process may hold count values: fixed counts for the colorimetric
// processes, any count up to the colour limit for device processes.
bool measured_count_fits(const std::string &process, int32_t count)
{
    if (process == "spec")
        return count == kSpectrumGridCount;
    if (process == "lab" || process == "xyz")
        return count == 3;
    return count >= 1 && count <= kInkColorMaxValues;
}

namespace {

bool all_finite(const double *values, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

} // namespace

// The series of one background from raw arrays, steps by rising percentage. False when the
// data is not usable (see NewMeasuredInkFromData).
bool measured_series(const std::string &process, int32_t count, const TInkMeasuredData &in, TInkSeries *out)
{
    *out = TInkSeries();
    // No steps means this background was not measured and gives an empty series, which is no
    // error. The white series must have steps; NewMeasuredInkFromData checks that before.
    if (in.steps == 0)
        return true;
    if (in.steps < 0 || in.steps > kMeasuredDataMaxSteps || !in.percentages || !in.values || !in.substrate ||
        !all_finite(in.substrate, count))
        return false;
    std::vector<int32_t> order(size_t(in.steps));
    for (int32_t i = 0; i < in.steps; ++i) {
        // Written as a negated range so that a percentage that is not a number is refused too,
        // since all comparisons with it are false. The values of step i start at i * count in one
        // flat array.
        if (!(in.percentages[i] > 0 && in.percentages[i] <= 100) ||
            !all_finite(in.values + size_t(i) * size_t(count), count))
            return false;
        order[size_t(i)] = i;
    }
    // Only the indices are sorted; percentages and values stay in the caller's arrays. Percentages
    // {100, 50} give the order {1, 0}, so the series holds 50 and then 100, each with its own
    // colour.
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return in.percentages[a] < in.percentages[b]; });
    out->substrate = TInkColor{process, std::vector<double>(in.substrate, in.substrate + count)};
    for (size_t i = 0; i < order.size(); ++i) {
        const double pct = in.percentages[order[i]];
        // Two measurements of one percentage leave the tone curve undecided.
        if (i > 0 && pct == out->concentrations.back())
            return false;
        const double *v = in.values + size_t(order[i]) * size_t(count);
        out->concentrations.push_back(pct);
        out->colors.push_back(TInkColor{process, std::vector<double>(v, v + count)});
    }
    return true;
}

TInk *TIdb::NewMeasuredInkFromData(const char *book, const char *name, const char *process, int32_t count,
                                   const TInkMeasuredData &white, const TInkMeasuredData &grey,
                                   const TInkMeasuredData &black)
{
    // The checks on names, process and data all come before anything is stored, so a refused call
    // leaves the book unchanged.
    if (!process || !*process || !db_name_is_valid(name) || white.steps < 1)
        return nullptr;
    const std::string kind = process;
    if (!measured_count_fits(kind, count))
        return nullptr;
    TInkSeries series[3];
    const TInkMeasuredData *data[3] = {&white, &grey, &black};
    for (int32_t b = 0; b < 3; ++b)
        if (!measured_series(kind, count, *data[b], &series[b]))
            return nullptr;
    return NewMeasuredInk(book, name, series[0], series[1], series[2]);
}

namespace {

// The classic titles of the colour-standards firm's books and the standard book each names.
struct ClassicTitle {
    const char *title;
    const char *id;
};
constexpr ClassicTitle kClassicTitles[] = {
    {"VELMORA Coated", "wqz1000c"},   {"VELMORA Uncoated", "wqz1000u"},   {"VELMORA Matte", "wqz1000m"},
    {"VELMORA Jyx Coated", "jyxc"},   {"VELMORA Jyx Uncoated", "jyxu"},   {"VELMORA JyxGuide", "JyxGuide"},
    {"VELMORA Tqbs Coated", "tqbsc"}, {"VELMORA Tqbs Uncoated", "tqbsu"}, {"VELMORA Tqmx Coated", "tqmxc"}};

// An id into a caller's buffer whole, or nothing: a cut id would name another book.
int32_t put_book_id(const char *id, char *out, int32_t size)
{
    const size_t n = std::strlen(id);
    // The terminator has to fit as well: an id of 8 characters needs a size of 9. On failure the
    // buffer holds an empty string, not the beginning of the id.
    if (n >= size_t(size)) {
        out[0] = '\0';
        return -1;
    }
    std::memcpy(out, id, n + 1);
    return 0;
}

} // namespace

// Turns a title into a book id in three steps: the table of classic titles (left out for form 2),
// then the titles of the stored books of the "sc" layout, and at last the title itself as the id.
// A title nobody knows therefore comes back unchanged with 0, and -1 means a bad argument or a
// buffer that is too small.
int32_t TIdb::GetBookId(const char *title, char *out, int32_t size, int32_t form)
{
    if (!out || size < 1)
        return -1;
    out[0] = '\0';
    if (!title)
        return -1;
    if (form != 2)
        for (const ClassicTitle &c : kClassicTitles)
            if (reuse_strcmp_nocase(title, c.title) == 0)
                return put_book_id(c.id, out, size);
    // The stored books are looked at on every call: a book downloaded a moment ago must be found.
    std::unique_ptr<LIST, ListFree> books(ListKnownBookNames());
    for (int32_t i = 0, n = books ? list_count(books.get()) : 0; i < n; ++i) {
        const char *name = static_cast<const char *>(list_getp(books.get(), i));
        if (!name)
            continue;
        if (TDbBook *b = FindLoadedBook(name)) {
            // Stored titles must match exactly, letter case included, unlike the classic titles
            // above. A loaded book that does not match is finished here, as its file could hold an
            // older title than memory.
            if (b->GetLayoutKind() == kBookLayoutSc && b->GetGUIName() && std::strcmp(b->GetGUIName(), title) == 0)
                return put_book_id(name, out, size);
            continue;
        }
        // A book not in memory is asked for its title alone (its position file's first line,
        // kept by file stamp): loading every stored book to compare titles read all their inks
        // at each call, which made each synchronised library cost more than the one before.
        std::string gui;
        if (GetBookPositionKind(library_, name) == kBookLayoutSc && ReadBookGUIName(name, &gui) && gui == title)
            return put_book_id(name, out, size);
    }
    return put_book_id(title, out, size);
}

namespace {

using SeriesPoints = std::vector<std::pair<double, const TInkColor *>>;

// The measured points of a series by rising concentration, the bare substrate standing for
// 0 %. False when the colours cannot be interpolated (processes or counts differ).
bool series_points(const TInkSeries &in, SeriesPoints *points)
{
    // The points refer to the colours inside "in" and do not copy them, so the series has to
    // outlive the list.
    points->clear();
    if (in.concentrations.size() != in.colors.size() || in.substrate.empty())
        return false;
    points->emplace_back(0.0, &in.substrate);
    for (size_t i = 0; i < in.colors.size(); ++i)
        points->emplace_back(in.concentrations[i], &in.colors[i]);
    std::sort(points->begin(), points->end(), [](const auto &x, const auto &y) { return x.first < y.first; });
    // Interpolation works value by value, so each colour must have the substrate's process and
    // number of values. Mixing processes would average numbers of different meaning.
    for (const auto &p : *points)
        if (p.second->process != in.substrate.process || p.second->values.size() != in.substrate.values.size() ||
            !std::isfinite(p.first))
            return false;
    return true;
}

// The colour at a concentration: interpolated linearly between the measured points around it
// (the reflectance of a halftone is the area-weighted mean of its neighbours); beyond the
// highest point, that point's colour.
TInkColor colour_at(const SeriesPoints &points, double c)
{
    // The search starts at 1 so that there is a point below; the list must therefore hold at least
    // one point, which series_points ensures with the substrate.
    size_t above = 1;
    while (above < points.size() && points[above].first < c)
        ++above;
    const auto &lo = points[above - 1];
    if (above >= points.size())
        return *lo.second;
    const auto &hi = points[above];
    TInkColor at = *hi.second;
    // With a value of 0.4 at 50 % and 1.0 at 100 %, a concentration of 75 gives f = 25 / 50 = 0.5
    // and the value 0.7. A concentration equal to the upper point takes its colour unchanged, and
    // two points at the same concentration are not interpolated, which avoids a division by zero.
    if (hi.first > c && hi.first > lo.first) {
        const double f = std::max(0.0, c - lo.first) / (hi.first - lo.first);
        for (size_t k = 0; k < at.values.size(); ++k)
            at.values[k] = lo.second->values[k] + f * (hi.second->values[k] - lo.second->values[k]);
    }
    return at;
}

} // namespace

// The series of a tint: the steps below the tint rescaled to it, and the colour at the tint as
// the full tone.
bool tint_series(const TInkSeries &in, double tint, TInkSeries *out)
{
    *out = TInkSeries();
    // A background that was not measured stays empty in the tint as well and is no failure.
    if (in.empty())
        return true;
    SeriesPoints points;
    if (!series_points(in, &points))
        return false;
    out->substrate = in.substrate;
    // Steps strictly below the tint are kept and stretched. For a tint of 50 and steps 25, 50 and
    // 100, the 25 becomes 25 * 100 / 50 = 50, and the colour at 50 becomes the new 100. The step
    // equal to the tint is left to the lines after the loop, or 100 would appear twice.
    for (size_t i = 1; i < points.size() && points[i].first < tint; ++i)
        if (points[i].first > 0) {
            out->concentrations.push_back(points[i].first * 100 / tint);
            out->colors.push_back(*points[i].second);
        }
    out->concentrations.push_back(100);
    out->colors.push_back(colour_at(points, tint));
    return true;
}

TInk *TIdb::NewTintInk(const TInk *ink, double tint, const char *book)
{
    // Only an ink with measured series can be tinted; a null ink, another representation or a tint
    // that is not a number ends in null.
    const auto *real = ink ? dynamic_cast<const TRealInk *>(ink->GetInkRep()) : nullptr;
    if (!real || !(tint > 0 && tint <= 100) || !ink->GetName())
        return nullptr;
    TInkSeries series[3];
    for (int32_t b = 0; b < 3; ++b)
        if (!tint_series(real->Series(b), tint, &series[b]))
            return nullptr;
    if (series[0].empty())
        return nullptr;
    char percent[32];
    // "%g" leaves out needless zeros: a tint of 50 adds " 50%" and 12.5 adds " 12.5%". The
    // combined name can become too long or otherwise invalid and is checked before use.
    std::snprintf(percent, sizeof percent, " %g%%", tint);
    const std::string name = std::string(ink->GetName()) + percent;
    if (!db_name_is_valid(name.c_str()))
        return nullptr;
    return NewMeasuredInk(book, name.c_str(), series[0], series[1], series[2]);
}

TInk *TIdb::NewModifiedInk(const TInkModification &m, char *out_name)
{
    if (out_name)
        out_name[0] = 0;
    if (m.GetValidity() != 0 || !m.GetBookName() || !m.GetInkName())
        return nullptr;
    TInk *source = GetInk(m.GetBookName(), m.GetInkName());
    // "real" points into source. The series below copy what they need from it, and source must not
    // be deleted before the loop and the name are done.
    const auto *real = source ? dynamic_cast<const TRealInk *>(source->GetInkRep()) : nullptr;
    TInkSeries series[3];
    bool ok = real != nullptr;
    for (int32_t b = 0; ok && b < 3; ++b) {
        const TInkSeries &in = real->Series(b);
        if (in.empty())
            continue;
        SeriesPoints points;
        if (!series_points(in, &points)) {
            ok = false;
            break;
        }
        series[b].substrate = in.substrate;
        for (int32_t i = 0; i < m.GetNrOfPercentages(); ++i) {
            if (m.GetPercentage(i) <= 0) // the bare substrate stands for 0 %
                continue;
            series[b].concentrations.push_back(m.GetPercentage(i));
            // The modification is a tone curve: what the new ink shows at percentage i is what the
            // source shows at the value for i on this background. With a value of 60 at 50 %, the
            // new ink's 50 % step has the source's colour at 60 %.
            series[b].colors.push_back(colour_at(points, m.GetValue(i, b)));
        }
    }
    std::string name = real && source->GetName() ? source->GetName() : "";
    delete source;
    if (!ok || series[0].empty())
        return nullptr;
    TInk ink(library_, name.c_str(), series[0], series[1], series[2]);
    // TInkModification stores -1 for "no opacity given"; the ink then keeps the opacity it was
    // built with.
    if (m.GetOpacity() >= 0 && ink.GetInkRep())
        ink.GetInkRep()->SetOpacity(m.GetOpacity());
    char stored[kDbNameMax + 1];
    if (AddToNonsaveable(&ink, name.c_str(), stored) != 0)
        return nullptr;
    if (out_name)
        reuse_strncpy0(out_name, stored, kDbNameMax);
    return GetInk(kNonsaveable, stored);
}

TInk *TIdb::NewInkFromProcessColour(const char *process, const double *values, int32_t count, const char *wanted,
                                    char *out_name)
{
    if (out_name)
        out_name[0] = 0;
    TProcFac *factory = library_ ? library_->GetProcFac() : nullptr;
    if (!factory || !process || !*process || !values || count < 1 || count > kInkColorMaxValues)
        return nullptr;
    // The process is asked for by name from the factory (every process it builds is one stored
    // in the colour database) and handed back at once: the ink keeps the name and the values.
    TProc *proc = factory->GetProc(process);
    // The values are not checked against the process until its real number of channels is known.
    // Name and channel count are copied out before ReleaseProc, since the process must not be used
    // afterwards.
    if (!proc)
        return nullptr;
    const std::string stored_process = proc->GetName();
    const int32_t channels = proc->GetNrOfInks();
    factory->ReleaseProc(proc);
    if (channels != count)
        return nullptr;
    for (int32_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return nullptr;
    TInk ink(library_, values, count, stored_process.c_str(), 0);
    char stored[kDbNameMax + 1];
    // An empty wanted name is passed on as null, so the ink gets a name from its position in the
    // scratch book.
    if (AddToNonsaveable(&ink, wanted && *wanted ? wanted : nullptr, stored) != 0)
        return nullptr;
    if (out_name)
        reuse_strncpy0(out_name, stored, kDbNameMax);
    return GetInk(kNonsaveable, stored);
}

// ---------------------------------------------------------------- ink-book archives

namespace {

// The kinds of files a group can have, as the part between the last "_" and ".res". Export and the
// check on import both use this table, so a kind added here is packed and accepted alike.
const char *const kGroupFileKinds[] = {"col", "gen", "ksras", "org", "rec", "mod"};

bool ends_with(const std::string &s, const char *suffix)
{
    const size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// Only the files a book consists of may come out of an archive: its position file, its group
// files and the files of its classic colour folder (one level, no further folders).
bool is_book_entry(const std::string &name)
{
    if (!FilePacker_IsSafeEntryName(name.c_str()) || name.find('\\') != std::string::npos)
        return false;
    const size_t slash = name.find('/');
    // With a slash, the folder must end in "_cdb" and exactly one non-empty file name must follow:
    // "Red_cdb/x" passes, "Red_cdb/" and "Red_cdb/a/b" do not.
    if (slash != std::string::npos)
        return ends_with(name.substr(0, slash), "_cdb") && name.find('/', slash + 1) == std::string::npos &&
               slash + 1 < name.size();
    if ((name.rfind("cb_", 0) == 0 || name.rfind("sc_", 0) == 0) && ends_with(name, "_pos.res"))
        return true;
    if (name.rfind("idb_", 0) != 0)
        return false;
    for (const char *kind : kGroupFileKinds)
        if (ends_with(name, (std::string("_") + kind + ".res").c_str()))
            return true;
    return false;
}

} // namespace

// Packs a book in a fixed order: its position file, the group files, the classic colour folder and
// an end mark. On failure it returns -1 with a text in message, which needs room for 256
// characters. The files are taken from disk, so changes not yet saved are not in the archive.
int32_t TIdb::ExportInkBookFP(FilePacker *archive, const char *book, char *message)
{
    auto fail = [message](const char *text, const std::string &what) {
        if (message)
            reuse_strncpy0(message, (text + what).c_str(), 255);
        return -1;
    };
    if (message)
        message[0] = 0;
    if (!archive)
        return fail("Illegal FilePacker File Pointer", "");
    TDbBook *b = nullptr;
    if (!book || db_get_book(book, &b) != 0)
        return fail("Ink book file not found: ", book ? book : "");
    const std::string escaped = percent_escape(b->GetName(), kEscapeStandard);
    const std::string group = percent_escape(b->GetColourGroupName(), kEscapeStandard);
    const std::string pos = (b->GetLayoutKind() == kBookLayoutSc ? "sc_" : "cb_") + escaped + "_pos.res";
    std::vector<std::pair<std::string, bool>> files = {{pos, true}};
    // The position file and the "gen" group file are required. The other kinds exist for some
    // groups only and are skipped when they are not found.
    for (const char *kind : kGroupFileKinds)
        files.push_back({"idb_" + group + "_" + kind + ".res", std::strcmp(kind, "gen") == 0});
    char path[1024];
    for (const auto &[file, required] : files) {
        if (!library_ || library_->SearchFile(path, sizeof path, "idb", file.c_str(), "", false, nullptr, false) != 0) {
            if (required)
                return fail("Ink book file not found: ", file);
            continue;
        }
        if (FilePacker_Add(archive, path, file.c_str()) != 0)
            return fail("Ink book file not found: ", file);
    }
    // The classic colour folder of the group, writable tree first.
    const std::string folder = group + "_cdb";
    for (const char *tree : {"w", "r"}) {
        if (!library_ || library_->GetPath(path, sizeof path, "idb", folder.c_str(), "", tree, false, nullptr) != 0 ||
            !TLibrary::IsDirectory(path))
            continue;
        for (const qxos::DirEntry &e : folder_entries(path))
            if (e.isRegular)
                FilePacker_Add(archive, (fs::path(path) / e.name).string().c_str(), (folder + "/" + e.name).c_str());
        // The folder is taken from one tree as a whole. After the writable tree's folder the
        // read-only one is not added, which would put two versions of a file into the archive.
        break;
    }
    if (FilePacker_WriteString(archive, "@END") != 0)
        return fail("Illegal FilePacker File Pointer", "");
    return 0;
}

// Reads and checks the complete archive in memory before the first file is written. A foreign
// entry, a read error, a missing position file or a book that exists already therefore leaves the
// disk as it was. The two unnamed arguments are not used.
int32_t TIdb::ImportInkBookFP(FilePacker *archive, void *, void *, char *message)
{
    auto fail = [message](const char *text, const std::string &what) {
        if (message)
            reuse_strncpy0(message, (text + what).c_str(), 255);
        return -1;
    };
    if (message)
        message[0] = 0;
    if (!archive)
        return fail("Illegal FilePacker File Pointer", "");
    struct Entry {
        std::string name, data;
    };
    std::vector<Entry> entries;
    std::string book;
    for (;;) {
        char *data = nullptr;
        size_t length = 0;
        char name[FILEPACKER_TEXT_SIZE] = {};
        const int r = FilePacker_Extract(archive, &data, &length, name);
        if (r == FILEPACKER_ERR_END)
            break;
        if (r != FILEPACKER_OK)
            return fail("Ink book archive could not be read: ", FilePacker_ErrorText(r));
        const std::string n = name;
        if (!is_book_entry(n))
            return fail("Ink book archive holds a file that is not part of an ink book: ", n);
        if ((n.rfind("cb_", 0) == 0 || n.rfind("sc_", 0) == 0) && n.find('/') == std::string::npos) {
            std::vector<char> plain(n.size() + 1);
            // Cuts the 3 characters of "cb_" or "sc_" and the 8 of "_pos.res": "cb_Red_pos.res"
            // has 14 characters, so substr(3, 3) gives "Red". The book's name comes from the file
            // name, not from the file's content.
            percent_unescape_name(n.substr(3, n.size() - 3 - 8).c_str(), plain.data());
            book = plain.data();
        }
        entries.push_back({n, std::string(data ? data : "", length)});
    }
    if (book.empty() || !db_name_is_valid(book.c_str()))
        return fail("Ink book archive holds no position file", "");
    if (IsBook(book.c_str()))
        return fail("Ink book exists already: ", book);
    if (library_)
        library_->EnsureFolder("idb");
    char root[1024];
    if (!library_ || library_->GetPath(root, sizeof root, "idb", "", "", "w", false, nullptr) != 0)
        return fail("Ink book could not be installed: ", book);
    for (const Entry &e : entries) {
        const fs::path target = fs::path(root) / e.name;
        std::error_code ec;
        // Entries of a classic colour folder need that folder first. An error here is not looked
        // at by itself, because writing the file then fails and is reported.
        fs::create_directories(target.parent_path(), ec);
        if (!write_file(target.string().c_str(), e.data))
            return fail("Ink book could not be installed: ", book);
    }
    // The stored lists of names date from before the import and would not show the new book.
    ForgetStoredLists();
    return 0;
}

// ---------------------------------------------------------------- modifications, names, ink sets

TInkModification::TInkModification(const char *book, const char *ink, int32_t n, const double *percentages,
                                   const double *const rows[3], double opacity)
    : opacity_(opacity < 0 ? -1 : opacity)
{
    // validity_ tells the outcome: 0 usable, 1 bad book or ink name, 2 bad numbers. Callers have
    // to ask GetValidity before using the rest, as NewModifiedInk does.
    if (!db_name_is_valid(book) || !db_name_is_valid(ink)) {
        validity_ = 1;
        return;
    }
    book_ = book;
    ink_ = ink;
    // 101 points are enough for every whole percentage from 0 to 100. An opacity above 1 is
    // refused here, while a negative one was already turned into -1, "not given", in the
    // initialiser.
    if (n < 1 || n > 101 || !percentages || !rows || !rows[0] || !rows[1] || !rows[2] || opacity > 1) {
        validity_ = 2;
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        const double p = percentages[i];
        // The percentages must rise strictly, so {0, 50, 50} is refused at the third one: one
        // percentage with two values would have no single result.
        if (!std::isfinite(p) || p < 0 || p > 100 || (i > 0 && p <= percentages[i - 1])) {
            validity_ = 2;
            return;
        }
        for (int r = 0; r < 3; ++r)
            if (!std::isfinite(rows[r][i])) {
                validity_ = 2;
                return;
            }
    }
    // The arrays are copied only after all of them passed, so an object with validity 2 holds no
    // half-filled curve.
    percentages_.assign(percentages, percentages + n);
    for (int r = 0; r < 3; ++r)
        rows_[r].assign(rows[r], rows[r] + n);
    id_ = InkId(ink_, book_);
}

TInkModification::TInkModification(const TInkModification &other) : validity_(other.validity_)
{
    // Of an invalid modification only the validity is copied; the other members keep their
    // defaults.
    if (validity_ != 0)
        return;
    book_ = other.book_;
    ink_ = other.ink_;
    id_ = other.id_;
    percentages_ = other.percentages_;
    for (int r = 0; r < 3; ++r)
        rows_[r] = other.rows_[r];
    opacity_ = other.opacity_;
}

double TInkModification::GetPercentage(int32_t i) const
{
    // An index outside the curve gives 0 instead of reading past the array. 0 is also a possible
    // percentage, so loops should go by GetNrOfPercentages.
    return i >= 0 && size_t(i) < percentages_.size() ? percentages_[size_t(i)] : 0;
}

double TInkModification::GetValue(int32_t i, int32_t row) const
{
    return row >= 0 && row < 3 && i >= 0 && size_t(i) < rows_[row].size() ? rows_[row][size_t(i)] : 0;
}

namespace {

const char *process_ink_name(const char *ink)
{
    // The single letters are matched in any letter case, "c" as well as "C". A full name such as
    // "cyan" is not in the table and gives null, which callers take as "keep the name".
    static const char *const from[] = {"C", "M", "Y", "K"}, *const to[] = {"cyan", "magenta", "yellow", "black"};
    for (int i = 0; i < 4; ++i)
        if (ink && reuse_strcmp_nocase(ink, from[i]) == 0)
            return to[i];
    return nullptr;
}

// Cuts a text that is too long to size - 1 characters and still returns 0; -1 means there is no
// buffer. put_book_id is stricter because a cut id would name another book.
int32_t copy_out(const std::string &text, char *out, int32_t size)
{
    if (!out || size <= 0)
        return -1;
    reuse_strncpy0(out, text.c_str(), size_t(size - 1));
    return 0;
}

} // namespace

int32_t idb_book_ink_name(const char *book, const char *ink, char *out, int32_t size)
{
    std::string name = ink ? ink : "";
    // In the book "process" the ink "M" becomes "magenta". In any other case only blanks at the
    // end are removed: "Red  " gives "Red", and a blank inside or in front stays.
    if (book && reuse_strcmp_nocase(book, "process") == 0 && process_ink_name(ink))
        name = process_ink_name(ink);
    else
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
    return copy_out(name, out, size);
}

namespace {

// The standard books and the paper letter of each.
struct StandardBook {
    const char *id;
    char letter;
};
constexpr StandardBook kStandardBooks[] = {{"wqz1000c", 'C'}, {"wqz1000u", 'U'}, {"wqz1000m", 'M'},
                                           {"jyxc", 'C'},     {"jyxu", 'U'},     {"JyxGuide", 'C'},
                                           {"tqbsc", 'C'},    {"tqbsu", 'U'},    {"tqmxc", 'C'}};

const StandardBook *standard_book(const char *book)
{
    for (const StandardBook &b : kStandardBooks)
        if (book && reuse_strcmp_nocase(book, b.id) == 0)
            return &b;
    return nullptr;
}

std::string trimmed(const char *text)
{
    std::string t = text ? text : "";
    const size_t first = t.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    // Removes blanks at both ends and nothing else, tabs included in what stays. For "  a b " the
    // first character is at 2 and the last at 4, so substr(2, 3) gives "a b". A text of blanks
    // became empty above.
    return t.substr(first, t.find_last_not_of(' ') - first + 1);
}

// The brand word and a blank at the start of a name (case-sensitive, as the names are stored).
bool has_brand(const std::string &name)
{
    const size_t n = std::strlen(kColourStandardsPrefix);
    // The length check asks for something after the brand word, so the word alone is not a branded
    // name and the index n is within the text.
    return name.size() > n && name.compare(0, n, kColourStandardsPrefix) == 0 && name[n] == ' ';
}

} // namespace

bool TIdb::IsStandardBookId(const char *book) { return standard_book(book) != nullptr; }

const char *const *TIdb::StandardBookIds(int32_t *count)
{
    // The ids are listed by hand, so a row added to kStandardBooks has to be added here too. The
    // array is static and stays valid for the caller, who must not free it.
    static const char *const ids[] = {kStandardBooks[0].id, kStandardBooks[1].id, kStandardBooks[2].id,
                                      kStandardBooks[3].id, kStandardBooks[4].id, kStandardBooks[5].id,
                                      kStandardBooks[6].id, kStandardBooks[7].id, kStandardBooks[8].id};
    if (count)
        *count = int32_t(std::size(ids));
    return ids;
}

char TIdb::StandardBookLetter(const char *book)
{
    const StandardBook *b = standard_book(book);
    return b ? b->letter : 0;
}

// Takes the brand and the paper suffix off the name of an ink in a standard book. Returns 0 with
// the short name, -1 without a usable buffer, and -2 when the name is not of that form; the buffer
// then holds the name without outer blanks. For other books the name is copied as it is.
int32_t TIdb::GetShortInkName(const char *book, const char *full, char *out, int32_t size)
{
    if (book && reuse_strcmp_nocase(book, "process") == 0 && process_ink_name(full))
        return copy_out(process_ink_name(full), out, size);
    if (!standard_book(book))
        return copy_out(full ? full : "", out, size);
    const std::string name = trimmed(full);
    if (copy_out(name, out, size) != 0)
        return -1;
    if (!has_brand(name))
        return -2;
    std::string rest = trimmed(name.c_str() + std::strlen(kColourStandardsPrefix));
    // Longer suffixes first, so that " CVC" is not taken for " C".
    for (const char *suffix : {"CVC", "CVU", "CVP", "CV", "PC", "C", "M", "U"}) {
        const std::string tail = std::string(" ") + suffix;
        // The rest must be longer than the suffix, so at least one character of the name remains.
        // "185 CVC" matches " CVC" and gives "185".
        if (rest.size() > tail.size() && rest.compare(rest.size() - tail.size(), tail.size(), tail) == 0) {
            rest = trimmed(rest.substr(0, rest.size() - tail.size()).c_str());
            return copy_out(rest, out, size);
        }
    }
    return -2;
}

int32_t TIdb::GetFullInkName(const char *book, const char *ink, char *out, int32_t size)
{
    const StandardBook *b = standard_book(book);
    const std::string name = ink ? ink : "";
    // A name that already starts with the brand is not extended a second time. For an ink "185" in
    // a book with the letter C the result is the brand, "185" and "C", joined by blanks, which
    // GetShortInkName turns back into "185".
    if (!b || name.empty() || has_brand(name))
        return copy_out(name, out, size) == 0 ? 0 : -1;
    return copy_out(std::string(kColourStandardsPrefix) + " " + name + " " + b->letter, out, size) == 0 ? 0 : -1;
}

int32_t TIdb::GetInkDisplayName(const char *book, const char *ink, char *out, int32_t size)
{
    return GetFullInkName(book, ink, out, size);
}

int32_t TIdb::GetInkNameFromDisplayName(const char *book, const char *display, char *out, int32_t size)
{
    const int32_t r = GetShortInkName(book, display, out, size);
    // The buffer holds the trimmed text at this point and is overwritten with the display name
    // exactly as it was given, so an ink with an ordinary name is still found under it.
    if (r == -2) // not a composed name: the name as given
        return copy_out(display ? display : "", out, size);
    return r;
}

int32_t TIdb::GetInkAbbreviation(const char *book, const char *ink, char *out, int32_t size)
{
    std::string text = ink ? ink : "";
    // The ink's name is the answer unless a non-empty abbreviation is found, so the result can
    // always be shown. IsBook is asked first, so no attempt is made to load a book that does not
    // exist.
    if (book && *book && ink && *ink && IsBook(book)) {
        const std::unique_ptr<TInk> found(GetInk(book, ink));
        if (found && found->GetAbbreviation() && *found->GetAbbreviation())
            text = found->GetAbbreviation();
    }
    return copy_out(text, out, size);
}

bool TIdb::FindStandardBookOfInk(const char *ink, char *out, int32_t size)
{
    if (out && size > 0)
        out[0] = 0;
    if (!ink || !*ink)
        return false;
    // The order of the table decides: an ink found in several standard books is reported for the
    // first of them. IsBook skips the books that are not installed.
    for (const StandardBook &b : kStandardBooks) {
        if (!IsBook(b.id))
            continue;
        if (!std::unique_ptr<TInk>(GetInk(b.id, ink)))
            continue;
        // The result is not looked at: a caller without buffer still learns from the true that
        // such a book exists.
        copy_out(b.id, out, size);
        return true;
    }
    return false;
}

bool TIdb::IsPlainStandardColour(const char *ink)
{
    if (!ink || reuse_strcmp_nocase(ink, "Trans. White") == 0)
        return false;
    const size_t n = std::strlen(ink);
    // Leaves out names that end in " 2X", such as "123 2X". The length check keeps the pointer
    // from going before the start of a shorter name.
    if (n >= 3 && std::strcmp(ink + n - 3, " 2X") == 0)
        return false;
    TDbBook *b = FindLoadedBook("wqz1000c");
    if (!b && (!IsBook("wqz1000c") || LoadBook("wqz1000c", false) != 0 || !(b = FindLoadedBook("wqz1000c"))))
        return false;
    TObj *o = nullptr;
    // The lookup alone decides; no copy of the ink is made, so nothing has to be freed.
    return b->GetGroup() && b->GetGroup()->GetObject(ink, &o) == 0;
}

TInk *TIdb::NewInkFromColours(const char *book, const char *name, int32_t steps, const double *percentages,
                              const TInkColor *colours, const TInkColor &substrate, double opacity)
{
    if (steps < 1 || steps > 101 || !percentages || !colours || !db_name_is_valid(name))
        return nullptr;
    TInkSeries white;
    white.substrate = substrate;
    for (int32_t i = 0; i < steps; ++i) {
        if (!(percentages[i] > 0 && percentages[i] <= 100))
            return nullptr;
        white.concentrations.push_back(percentages[i]);
        white.colors.push_back(colours[i]);
    }
    // Steps in rising order: the last is the full tone.
    std::vector<size_t> order(static_cast<size_t>(steps));
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Sorting the indices keeps each percentage together with its colour. For {100, 50} the order
    // is {1, 0}, and sorted gets 50 with the second colour, then 100 with the first.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return percentages[a] < percentages[b]; });
    TInkSeries sorted = white;
    for (size_t i = 0; i < order.size(); ++i) {
        sorted.concentrations[i] = white.concentrations[order[i]];
        sorted.colors[i] = white.colors[order[i]];
    }
    // Only the series on white is filled; the ones on grey and black stay empty.
    TInk ink(library_, name, sorted, TInkSeries(), TInkSeries());
    ink.GetInkRep()->SetOpacity(opacity);
    const char *target = book && *book ? book : kNonsaveable;
    if (is_nonsaveable(target)) {
        char stored[kDbNameMax + 1];
        return AddToNonsaveable(&ink, name, stored) == 0 ? GetInk(kNonsaveable, stored) : nullptr;
    }
    int32_t p = 0, c = 0, r = 0;
    TDbBook *b = BookAccess("NewInkFromColours", target, false);
    if (!b || b->FindFreePosition(0, 0, 0, &p, &c, &r, true) != 0 || b->AddObject(&ink, p, c, r, name, false) != 0)
        return nullptr;
    return GetInk(target, name);
}

// Compares the given ink with all inks of the book's group and returns how many are handed out,
// nearest first. names and differences may be null and otherwise have equal length. An ink that is
// itself in the book is found too, usually in first place with a difference of 0.
int32_t TIdb::FindNearestInks(const char *book, const TInk *ink, int32_t formula, int32_t count,
                              std::vector<std::string> *names, std::vector<double> *differences)
{
    if (names)
        names->clear();
    if (differences)
        differences->clear();
    TDbBook *b = BookAccess("FindNearestInks", book, false);
    if (!b || !b->GetGroup() || !ink || count < 1 || !library_ || !library_->GetIlluminant())
        return 0;
    const TIlluminant *ill = library_->GetIlluminant();
    // Without an observer set in the library, TObserver(0) stands in. Target and candidates are
    // computed with the same illuminant, observer and white point, or their differences would mean
    // nothing.
    const TObserver obs = library_->GetObserver() ? *library_->GetObserver() : TObserver(0);
    double white[3];
    TColorimetry(ill, obs, 36).GetWhitePoint(white);
    const TLabSpace space(white);
    double xyz[3], target[3];
    if (ink->GetXYZ(ill, &obs, xyz) != 0)
        return 0;
    space.XYZToLab(xyz, target);
    std::vector<std::pair<double, std::string>> found;
    TDbGroup *g = b->GetGroup();
    for (int32_t i = 0; i < g->GetNrOfObjects(); ++i) {
        const char *name = nullptr;
        TInk *other = static_cast<TInk *>(g->ObjectAt(i, &name));
        double oxyz[3], lab[3];
        if (!other || other->GetXYZ(ill, &obs, oxyz) != 0)
            continue;
        space.XYZToLab(oxyz, lab);
        const double d2 = DeltaESquared(lab, target, formula);
        // A negative square is no distance and its root would not be a number, so that ink is left
        // out, like one whose XYZ cannot be had.
        if (d2 < 0)
            continue;
        found.emplace_back(std::sqrt(d2), other->GetName() ? other->GetName() : name);
    }
    // The stable sort keeps inks of equal difference in the order of the group, so repeated calls
    // give the same list.
    std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    if (found.size() > size_t(count))
        found.resize(size_t(count));
    for (const auto &[d, n] : found) {
        if (names)
            names->push_back(n);
        if (differences)
            differences->push_back(d);
    }
    return int32_t(found.size());
}

// Looks for an ink in the given book first, then in the listed books and then in the books
// NextBookName knows, and stops at the first hit. found receives the book's stored name and needs
// room for kDbNameMax + 1 characters. A book named twice only costs another lookup.
int32_t TIdb::SearchInk(const char *ink, const char *book, const char *const *books, int32_t count, char *found)
{
    if (found)
        found[0] = 0;
    if (!ink || !*ink)
        return -1;
    std::vector<std::string> order;
    if (book && *book)
        order.emplace_back(book);
    for (int32_t i = 0; books && i < count; ++i)
        if (books[i] && *books[i])
            order.emplace_back(books[i]);
    int32_t mode = kDbIterFirst;
    // The names are collected before any book is loaded, because loading adds to the books being
    // walked.
    for (const char *n = NextBookName(&mode); n; n = NextBookName(&mode))
        order.emplace_back(n);
    // The search must not report books that cannot be had as failures of the caller.
    const int32_t old_mode = reuse_set_error_mode(REUSE_ERRMODE_COLLECT);
    int32_t result = -1;
    for (const std::string &b : order) {
        TDbBook *bk = FindLoadedBook(b.c_str());
        if (!bk && (LoadBook(b.c_str(), false) != 0 || !(bk = FindLoadedBook(b.c_str()))))
            continue;
        TObj *o = nullptr;
        if (bk->GetGroup() && bk->GetGroup()->GetObject(ink, &o) == 0) {
            if (found)
                reuse_strncpy0(found, bk->GetName(), kDbNameMax);
            result = 0;
            break;
        }
    }
    // The errors collected from books that could not be loaded are dropped before the old mode
    // returns, so that they do not reach the caller.
    reuse_clear_errors();
    reuse_set_error_mode(old_mode);
    return result;
}

TInk *TIdb::FindObjectInBook(const char *book, int32_t *cursor)
{
    return static_cast<TInk *>(ListObjectsInBookDB(book, cursor, -1));
}

// True means the book is damaged; its files are then moved out of the ink folder if that folder
// can be had. False means the book is in order or was not examined: unknown, the scratch book, or
// loaded with unsaved changes. moved_to is filled only when the move was carried out.
bool TIdb::CheckBook(const char *book, const char *folder, std::string *moved_to)
{
    char stored[kDbNameMax + 1];
    if (!IsBook(book, stored) || reuse_strcmp_nocase(stored, kNonsaveable) == 0)
        return false;
    // Read afresh: a loaded book without unsaved changes is closed first.
    if (TDbBook *loaded = FindLoadedBook(stored)) {
        if (loaded->IsModified())
            return false;
        CloseBook(stored);
    }
    const int32_t old_mode = reuse_set_error_mode(REUSE_ERRMODE_COLLECT);
    bool bad = false;
    TDbBook *b = nullptr;
    std::string group;
    if (db_get_book(stored, &b) != 0 || !b->GetGroup()) {
        bad = true;
    } else {
        group = b->GetColourGroupName();
        TDbGroup *g = b->GetGroup();
        for (int32_t i = 0; i < g->GetNrOfObjects() && !bad; ++i) {
            TInk *ink = static_cast<TInk *>(g->ObjectAt(i));
            TInkColor c;
            std::vector<TInkColor> raster;
            // An ink passes when it yields a colour on white and, as a real ink, also its raster
            // colours. The loop ends at the first ink that does not.
            bad =
                !ink || ink->GetColourOnWhite(&c) != 0 || (ink->IsRealInk() && ink->GetRasterColors(&raster, -1) != 0);
        }
    }
    reuse_clear_errors();
    reuse_set_error_mode(old_mode);
    if (!bad)
        return false;
    if (group.empty()) {
        // The position file names the group; without it the group has the book's name.
        group = stored;
    }
    // The folder is one plain name below the writable ink folder.
    std::string target = folder && *folder ? folder : "corrupt_inkbooks";
    // A name with a slash or backslash, "." or ".." would lead out of the ink folder or mean the
    // folder itself, so the default name takes its place.
    if (target.find_first_of("/\\") != std::string::npos || target == "." || target == "..")
        target = "corrupt_inkbooks";
    char root[1024];
    if (!library_ || library_->GetPath(root, sizeof root, "idb", "", "", "w", false, nullptr) != 0)
        return true;
    const fs::path to = fs::path(root) / target;
    std::error_code ec;
    fs::create_directories(to, ec);
    const std::string eb = percent_escape(stored, kEscapeStandard);
    std::vector<std::string> names = {"cb_" + eb + "_pos.res", "sc_" + eb + "_pos.res",
                                      TIdbGroup::FileName(group.c_str()) + ".res"};
    std::vector<fs::path> moving;
    for (const qxos::DirEntry &e : folder_entries(root))
        for (const std::string &n : names)
            if (reuse_strcmp_nocase(e.name.c_str(), n.c_str()) == 0)
                moving.push_back(fs::path(root) / e.name);
    // The book was loaded for the examination. It is closed before its files move, so that no copy
    // of the damaged book stays in memory under this name.
    if (FindLoadedBook(stored))
        CloseBook(stored);
    for (const fs::path &p : moving)
        fs::rename(p, to / p.filename(), ec);
    ForgetStoredLists();
    if (moved_to)
        *moved_to = to.string();
    return true;
}

// Fetches the ink at one position and returns a new TInk that the caller must delete. A missing
// database, an empty position and an unknown book are reported with the same message and give
// null.
TInk *idb_get_ink(TIdb *db, const char *book, int32_t page, int32_t column, int32_t row)
{
    TObj *o = nullptr;
    if (!db || db->GetObjectFromBook(book, page, column, row, &o) != 0 || !o) {
        reuse_errorf(kSource, __LINE__, "%s : Can not get ink from group %s ", "idb_get_ink", book ? book : "");
        return nullptr;
    }
    return new (std::nothrow) TInk(*static_cast<TInk *>(o));
}
