// Files of the stored device link: the multi-table file "<name>.mcdl" (written atomically, read
// with every length and count bounded by the bytes present), saving into the colour database,
// recalculation, the text dump of the tables and the export into a device-link archive.
#include "tproclinkpl.h"

#include "bgcmsif_proclinkpriv.h"
#include "idb_inkset.h"

#include "md_tetra.h"
#include "tdevlinkrefinement.h"
#include "tdevlinkrefinementfactory.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproclinkfac.h"
#include "tproclinkregandbuild.h"

#include <platform/os/os.h>
#include <reuse/filepacker.h>
#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {
// This string goes with every reuse_error and reuse_errorf call below as the place of the error,
// next to the line number.
const char kSource[] = "QXCMS/CMS/Private/Source/tproclinkpl";
// The marker closes each field of the multi-table file. Its length is taken as sizeof minus one,
// because the terminating NUL is not part of what is written or searched for.
const char kEndField[] = "@ENDMCDLFIELD";
// This is the highest version ParseMcdl accepts. WriteMcdl writes 2 to 5, so a new version number
// there needs this constant raised as well.
constexpr int32_t kMcdlVersion = 5;

// A null argument prints as empty text, so a call with the bare format "%s" clears the buffer. The
// export methods use that to start without an old message. A null buffer or a size of 0 is
// ignored.
void put_message(char *buffer, size_t size, const char *format, const char *arg = nullptr)
{
    if (buffer && size)
        std::snprintf(buffer, size, format, arg ? arg : "");
}

// The lowest byte goes first whatever the byte order of the machine, which is the order
// Reader::u32 puts together again. The value 300 (0x12C) becomes the bytes 2C 01 00 00.
void append_u32(std::string &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xff));
}

// The length comes before the bytes and no NUL follows, so the text may hold blanks, braces or
// even the end marker. Reader::text is the counterpart.
void append_text(std::string &out, const std::string &text)
{
    append_u32(out, uint32_t(text.size()));
    out += text;
}

// Reads a whole file of at most limit bytes; false when it cannot be read or is larger.
bool read_file(const std::string &path, std::vector<uint8_t> &data, int64_t limit)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // The size comes from seeking to the end; a stream that cannot seek gives -1 and is refused.
    // The limit is checked before any memory is taken.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || size > limit)
        return false;
    in.seekg(0, std::ios::beg);
    try {
        data.resize(size_t(size));
    } catch (const std::bad_alloc &) {
        return false;
    }
    // An empty file counts as read. A read that comes up short sets the stream's fail state and
    // returns false.
    return size == 0 || bool(in.read(reinterpret_cast<char *>(data.data()), size));
}

// A cursor over the bytes of a multi-table file; every read checks what is left.
struct Reader {
    const uint8_t *data;
    // pos never passes size. left() relies on this, since an unsigned difference would otherwise
    // wrap to a huge count and defeat the bounds checks.
    size_t size, pos = 0;

    size_t left() const { return size - pos; }
    void skip_blank()
    {
        while (pos < size && std::isspace(data[pos]))
            ++pos;
    }
    // Reads up to the next blank and leaves that blank unread. It fails on an empty word and on
    // one longer than limit; a word of exactly limit characters is still accepted.
    bool word(std::string &out, size_t limit)
    {
        out.clear();
        while (pos < size && !std::isspace(data[pos])) {
            if (out.size() >= limit)
                return false;
            out.push_back(char(data[pos++]));
        }
        return !out.empty();
    }
    // At most 12 characters are taken, so the value cannot overflow a long long. The whole word
    // must be a number: "12x" is refused, and so is a number with the end marker directly behind
    // it.
    bool integer(int64_t &out)
    {
        skip_blank();
        std::string w;
        if (!word(w, 12))
            return false;
        char *end = nullptr;
        const long long v = std::strtoll(w.c_str(), &end, 10);
        if (!end || *end)
            return false;
        out = v;
        return true;
    }
    bool u32(uint32_t &out)
    {
        if (left() < 4)
            return false;
        out = uint32_t(data[pos]) | uint32_t(data[pos + 1]) << 8 | uint32_t(data[pos + 2]) << 16 |
              uint32_t(data[pos + 3]) << 24;
        pos += 4;
        return true;
    }
    bool text(std::string &out, size_t limit)
    {
        uint32_t n = 0;
        // The stored length is compared with the bytes left before anything is copied, so a
        // damaged length cannot cause a large allocation or a read past the end.
        if (!u32(n) || n > left() || n > limit)
            return false;
        out.assign(reinterpret_cast<const char *>(data + pos), n);
        pos += n;
        return true;
    }
    // Whether the field's end marker follows after blanks (nothing is consumed).
    bool at_end_marker() const
    {
        const size_t n = sizeof kEndField - 1;
        size_t p = pos;
        while (p < size && std::isspace(data[p]))
            ++p;
        return size - p >= n && std::memcmp(data + p, kEndField, n) == 0;
    }
    // Everything up to and including the end marker of a field.
    bool end_of_field()
    {
        const size_t n = sizeof kEndField - 1;
        // The test size >= n comes first because size - n is unsigned and would wrap for a file
        // shorter than the marker. The search starts at the current position, so whatever a field
        // holds beyond what its reader consumed is passed over.
        for (size_t p = pos; size >= n && p <= size - n; ++p)
            if (std::memcmp(data + p, kEndField, n) == 0) {
                pos = p + n;
                return true;
            }
        return false;
    }
};
} // namespace

// The tree is "w" for the writable folder or "r" for the read-only one. An empty result means
// there is no library or no such folder, and callers must test for it before using the path.
std::string TProcLinkPl::McdlPath(const char *tree) const
{
    if (!library_)
        return {};
    char dir[1024];
    if (library_->GetPath(dir, sizeof dir, GetProduct(), "", "", tree, false, nullptr) != 0)
        return {};
    return std::string(dir) + percent_escape(GetName()) + ".mcdl";
}

// The path of the link-table file in the writable folder, with the file name in lower case.
// Recalculate takes the name it reports as missing from here.
std::string TProcLinkPl::LinkTablePath() const
{
    char dir[1024], safe[512];
    if (!library_ || library_->GetPath(dir, sizeof dir, GetProduct(), "", "", "w", false, nullptr) != 0 ||
        TProcFac::GetSafeFileName(GetName(), safe, int32_t(sizeof safe)) != 0)
        return {};
    std::string stem = safe;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char above 127 may have.
    for (char &c : stem)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return std::string(dir) + stem + ".pl";
}

// ---------------------------------------------------------------- writing

int32_t TProcLinkPl::WriteMcdl(const char *product, const char *name)
{
    // Unlike most methods here, this one returns 1 for success and 0 for failure, so callers
    // compare with 1. A link whose CMYK policy is 1 is not written.
    if (!params_ || params_->GetCMYKPolicy() == 1 || !library_)
        return 0;
    char dir[1024];
    if (library_->GetPath(dir, sizeof dir, product ? product : GetProduct(), "", "", "w", false, nullptr) != 0)
        return 0;
    const std::string path = std::string(dir) + percent_escape(name ? name : GetName()) + ".mcdl";
    // The CMYK tables are written only when the link needs no n-ink tables. ParseMcdl and ReadMcdl
    // make the same choice, and it must stay the same in all of them, because the file does not
    // say which kind it holds.
    const bool cmyk_kind = NeedsCMYKTables() && !NeedsNInkTables();
    // A table set of the kind is written as it is; otherwise the single table.
    const TProcLinkPlTableSet *set = cmyk_kind ? cmyk_set_.get() : nink_set_.get();
    // A set is used only when it is whole: the all-ink table, at least one map, and as many tables
    // as maps, none of them null. ParseMcdl rejects a partial set, so one is never written.
    if (set && (!set->all || set->tables.size() != set->maps.size() || set->maps.empty()))
        set = nullptr;
    if (set)
        for (const auto &t : set->tables)
            if (!t)
                set = nullptr;
    // Expansion may create the single table, so the pointer to it is fetched only afterwards.
    if (!set && ExpandMissingTables() != 0)
        return 0;
    md_tetrab_t *table = cmyk_kind ? cmyk_.get() : nink_.get();
    if (!set && !table)
        return 0;
    // Both the record length and the check on reading come from the destination ink count. A table
    // with fewer outputs is padded with zeros and extra outputs are dropped: with 6 inks and a
    // table of 4 outputs, each record ends in two zero bytes.
    const int32_t record = params_->GetDstInkCount();
    // The first matching case decides, so a table set with private tags is written as 4, not 3.
    // Version 1 is not written, because ParseMcdl expects the input bytes of each node in its
    // table and put_table leaves them out.
    const int32_t version = params_->GetCMYKPolicy() == 2 ? 5 : !private_tags_.empty() ? 4 : set ? 3 : 2;
    std::string out;
    try {
        // The blank before the marker ends a number written just ahead of it. Without it
        // Reader::integer would take number and marker as one word and fail.
        const auto field_end = [&] {
            out += ' ';
            out += kEndField;
            out += ' ';
        };
        // Every node's outputs in node order, one record of destination-ink-count bytes each.
        const auto put_table = [&](md_tetrab_t *t) {
            const int32_t outputs = md_tetrab_output_count(t), inputs = md_tetrab_input_count(t);
            // The index starts at the first node and md_tetrab_next_node moves it on. ParseMcdl
            // walks the same way, which is why no node positions need to be stored.
            std::vector<int32_t> index(size_t(inputs), 0);
            const int32_t nodes = md_tetrab_node_count(t);
            for (int32_t n = 0; n < nodes; ++n) {
                const uint8_t *cell = md_tetrab_cell(t, index.data(), nullptr);
                for (int32_t k = 0; k < record; ++k)
                    out.push_back(char(k < outputs && cell ? cell[k] : 0));
                md_tetrab_next_node(t, index.data());
            }
        };
        // The brace is how ParseMcdl recognises a multi-table file. It needs no blank after it,
        // since the parser steps over exactly this byte.
        out += "{";
        out += "version " + std::to_string(version);
        field_end();
        out += "name ";
        append_text(out, name ? name : GetName());
        field_end();
        if (set) {
            // Both resolutions go ahead of the tables because ParseMcdl needs the grid sizes to
            // know how many records follow.
            out += "highresolution " + std::to_string(set->high_resolution);
            field_end();
            out += "lowresolution " + std::to_string(set->low_resolution);
            field_end();
            // The count is followed by the entries of each map in turn, one per source ink.
            // Nothing marks the border between maps; the reader divides them by its own source ink
            // count.
            out += "inkmaps " + std::to_string(set->maps.size()) + " ";
            for (const auto &map : set->maps)
                for (int32_t e : map)
                    out += std::to_string(e) + " ";
            field_end();
            // The field names and the resolutions cross over: "lowrestables" holds the combination
            // tables, which are read back with the high resolution, and "highrestable" holds the
            // all-ink table, read back with the low one.
            out += "lowrestables ";
            for (const auto &t : set->tables)
                put_table(t.get());
            field_end();
            out += "highrestable ";
            put_table(set->all.get());
            field_end();
        } else {
            const int32_t points = md_tetrab_grid_points(table);
            out += "resolution " + std::to_string(points);
            field_end();
            out += "table ";
            put_table(table);
            field_end();
        }
        for (const auto &tag : private_tags_) {
            out += "privatetag ";
            append_text(out, tag.first);
            append_text(out, tag.second);
            field_end();
        }
        out += "}";
    } catch (const std::bad_alloc &) {
        reuse_error("No memory", kSource, __LINE__);
        return 0;
    }
    // The file is put together in memory first, so a failure up to here leaves a stored file
    // untouched.
    if (!qxos::WriteFileAtomically(path, out.data(), out.size(), true)) {
        reuse_errorf(kSource, __LINE__, "cannot open mcdl file %s", path.c_str());
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------- reading

int32_t TProcLinkPl::ParseMcdl(const uint8_t *data, size_t size, int32_t expand)
{
    // Everything is read into locals, and the link's tables and tags are replaced only after the
    // closing brace and the final checks. A damaged file therefore returns -1 with the old tables
    // in place.
    if (!params_ || !data)
        return -1;
    const int32_t ns = params_->GetSrcInkCount(), record = params_->GetDstInkCount();
    const bool cmyk_kind = NeedsCMYKTables() && !NeedsNInkTables();
    // The number of outputs a table is made with may differ from the record length in the file;
    // read_table handles both directions.
    const int32_t outputs = OutputsOf(cmyk_kind ? 1 : 0);
    if (ns <= 0 || record <= 0 || outputs <= 0)
        return -1;
    Reader r{data, size};
    r.skip_blank();
    if (r.left() == 0 || r.data[r.pos] != '{')
        return 0; // not a multi-table file: nothing read
    ++r.pos;
    // The version starts at 1, so a file without a version field is read as version 1. The field
    // has to stand before the table, as it decides the record layout.
    int64_t version = 1, points = 0, high = 0, low = 0;
    TProcLinkPlTable table;
    std::unique_ptr<TProcLinkPlTableSet> set;
    std::vector<std::pair<std::string, std::string>> tags;
    // Logs what was wrong and yields -1, so each failing check can return its result directly.
    const auto damaged = [&](const char *what) {
        reuse_errorf(kSource, __LINE__, "Damaged multi-table file of link %s: %s", GetName(), what);
        return -1;
    };
    // Nodes of a grid, or -1 when it is larger than any table the link builds.
    const auto grid_nodes = [](int64_t grid_points, int32_t inputs) {
        // The product is formed in double because it can exceed 64 bits: 256 points on 8 inputs
        // are already 2 to the power 64 nodes. The comparison with the limit comes before the
        // conversion back to an integer.
        double nodes = 1;
        for (int32_t i = 0; i < inputs; ++i)
            nodes *= double(grid_points);
        return nodes > double(kMaxTableNodes) ? int64_t(-1) : int64_t(nodes);
    };
    // A table of the kind's outputs; its records are checked against the bytes left before
    // anything is made. The single table of a version 1 file puts the node's input bytes before
    // each record.
    const auto read_table = [&](int64_t grid_points, int32_t inputs, TProcLinkPlTable &slot, bool node_inputs) {
        const int64_t nodes = grid_nodes(grid_points, inputs);
        // With 6 destination inks and 5 inputs, a record takes 6 bytes, or 11 in a version 1 file.
        // A grid of 9 points then has 59049 nodes and needs 354294 bytes. Dividing the bytes left
        // avoids a product that could overflow.
        const size_t per_node = size_t(record) + (node_inputs ? size_t(inputs) : 0);
        if (nodes < 0 || uint64_t(nodes) > r.left() / per_node)
            return false;
        slot.reset(md_tetra_new_default(inputs, outputs, int(grid_points)));
        // The walk below advances the file position once per expected node, so a table that came
        // out with another node count is refused.
        if (!slot || md_tetrab_node_count(slot.get()) != nodes)
            return false;
        SetRangeCurves(slot.get());
        std::vector<int32_t> index(size_t(inputs), 0);
        for (int64_t n = 0; n < nodes; ++n) {
            uint8_t *cell = md_tetrab_cell(slot.get(), index.data(), nullptr);
            // The stored input codes are stepped over, since the order of the nodes already tells
            // which node a record belongs to.
            if (node_inputs)
                r.pos += size_t(inputs);
            // The position moves on for every byte of the record, also for those the table has no
            // output for. Otherwise the next record would start at the wrong byte.
            for (int32_t k = 0; k < record; ++k, ++r.pos)
                if (k < outputs && cell)
                    cell[k] = r.data[r.pos];
            md_tetrab_next_node(slot.get(), index.data());
        }
        return true;
    };
    const auto make_set = [&] {
        // The set is made by whichever of its fields comes first, so the two resolutions and the
        // maps may come in any order among themselves.
        if (!set) {
            set = std::make_unique<TProcLinkPlTableSet>();
            set->extra = cmyk_kind ? 1 : 0;
            set->outputs = cmyk_kind ? 4 : record;
        }
    };
    for (;;) {
        r.skip_blank();
        if (r.left() == 0)
            return damaged("no end");
        // The brace is tested only where a field may start, so a byte of that value inside a table
        // or a text does not end the file.
        if (r.data[r.pos] == '}')
            break;
        std::string key;
        if (!r.word(key, 32))
            return damaged("keyword");
        // Exactly one byte is skipped here. Skipping all blanks would also swallow table bytes or
        // length bytes that happen to have the value of a blank, such as 32 or 10.
        if (r.left() > 0)
            ++r.pos; // the blank after the keyword
        if (key == "version") {
            if (!r.integer(version))
                return damaged("version");
            // A file newer than this reader is told apart from a damaged one by status_, which is
            // set even though the tables stay as they were.
            if (version > kMcdlVersion) {
                status_ = 6;
                reuse_errorf(kSource, __LINE__, "Multi-table file of link %s has version %lld", GetName(),
                             static_cast<long long>(version));
                return -1;
            }
        } else if (key == "name") {
            std::string ignored;
            if (!r.text(ignored, 4096))
                return damaged("name");
        } else if (key == "resolution") {
            // A grid needs at least two points per ink to span a range. The upper bound also keeps
            // the later conversion to int within range.
            if (!r.integer(points) || points < 2 || points > 256)
                return damaged("resolution");
        } else if (key == "table") {
            if (points < 2)
                return damaged("table before its resolution");
            if (!read_table(points, ns, table, version == 1))
                return damaged("table");
        } else if (key == "highresolution" || key == "lowresolution") {
            make_set();
            int64_t &value = key == "highresolution" ? high : low;
            if (!r.integer(value) || value < 2 || value > 256)
                return damaged(key.c_str());
        } else if (key == "inkmaps") {
            make_set();
            int64_t count = 0;
            // Every entry takes at least two bytes ("0 ").
            if (!r.integer(count) || count < 1 || !set->maps.empty() || uint64_t(count) > r.left() / 2 / size_t(ns))
                return damaged("ink map count");
            set->maps.assign(size_t(count), std::vector<int32_t>(size_t(ns), -1));
            for (auto &map : set->maps) {
                std::vector<bool> fed(size_t(ns), false);
                int32_t inputs = 0;
                for (int32_t &e : map) {
                    int64_t v = 0;
                    // An entry of 0 or more is the number of the table input this ink feeds;
                    // negative entries mark inks that feed none. Two inks may not feed the same
                    // input.
                    if (!r.integer(v) || v < kIdbInkSolid || v >= ns || (v >= 0 && fed[size_t(v)]))
                        return damaged("ink map");
                    if (v >= 0)
                        fed[size_t(v)] = true, ++inputs;
                    e = int32_t(v);
                }
                // A combination table's inputs are numbered 0.. without gaps.
                for (int32_t i = 0; i < inputs; ++i)
                    if (!fed[size_t(i)])
                        return damaged("ink map");
                if (inputs == 0)
                    return damaged("ink map without inks");
            }
            // Maps of another number of source inks leave entries over.
            if (!r.at_end_marker())
                return damaged("ink maps of another link");
        } else if (key == "lowrestables") {
            // The maps give the number of tables and the inputs of each one, and the high
            // resolution gives their grid, so both must have been read. A second field of this
            // name is refused.
            if (!set || set->maps.empty() || high < 2 || !set->tables.empty())
                return damaged("combination tables before their maps");
            set->tables.resize(set->maps.size());
            for (size_t k = 0; k < set->maps.size(); ++k) {
                const auto &map = set->maps[k];
                // Each combination table has as many inputs as its map has entries of 0 or more,
                // so tables in one set may differ in size.
                const int32_t inputs = int32_t(std::count_if(map.begin(), map.end(), [](int32_t e) { return e >= 0; }));
                if (!read_table(high, inputs, set->tables[k], false))
                    return damaged("combination table");
            }
            // The records have no count of their own. Bytes left over before the marker show that
            // the file was written for other ink counts.
            if (!r.at_end_marker())
                return damaged("combination tables of another link");
        } else if (key == "highrestable") {
            make_set();
            // This table covers every source ink and needs only the low resolution, so it may come
            // before or after the combination tables.
            if (low < 2 || set->all)
                return damaged("all-ink table before its resolution");
            if (!read_table(low, ns, set->all, false) || !r.at_end_marker())
                return damaged("all-ink table");
        } else if (key == "privatetag") {
            std::string k, v;
            // Key and value have fixed upper limits of 64 KiB and 1 MiB besides the bytes left in
            // the file.
            if (!r.text(k, 1 << 16) || !r.text(v, 1 << 20))
                return damaged("private tag");
            tags.emplace_back(std::move(k), std::move(v));
        }
        // Any other field is skipped up to its end marker.
        if (!r.end_of_field())
            return damaged("field without end");
    }
    if (set) {
        // A set is whole: its maps, one combination table per map, the all-ink table, and a
        // fine grid the link can expand.
        set->high_resolution = int32_t(high);
        set->low_resolution = int32_t(low);
        // The expanded table has the fine grid on all source inks, so its node count is checked
        // here even when no expansion is asked for. A set that could not be expanded later is
        // refused now.
        if (set->maps.empty() || set->tables.size() != set->maps.size() || !set->all || high < 2 ||
            grid_nodes(high, ns) < 0)
            return damaged("incomplete table set");
        // Without expansion this stays null and is still moved into the link below. That drops an
        // earlier full table, which would not belong to the set just read.
        TProcLinkPlTable expanded;
        if (expand && ExpandTableSet(*set, expanded) != 0)
            return damaged("table set");
        (cmyk_kind ? cmyk_set_ : nink_set_) = std::move(set);
        (cmyk_kind ? cmyk_ : nink_) = std::move(expanded);
    } else if (table) {
        (cmyk_kind ? cmyk_set_ : nink_set_).reset();
        (cmyk_kind ? cmyk_ : nink_) = std::move(table);
    }
    // Tags already in the link are kept when the file has none.
    if (!tags.empty())
        private_tags_ = std::move(tags);
    // A well-formed file without any table ends here too, so 0 does not prove that a table was
    // loaded. Callers look at the tables themselves.
    return 0;
}

// Returns 1 when the tables are already in memory, -1 on failure, and otherwise 0, which also
// covers a link with no path for its file. With expand set, the full table is wanted; without it,
// a table set is enough.
int32_t TProcLinkPl::ReadMcdl(int32_t expand)
{
    const bool cmyk_kind = NeedsCMYKTables() && !NeedsNInkTables();
    // A set already in memory is expanded first, which can make reading the file unnecessary.
    if (expand && ExpandMissingTables() != 0)
        return -1;
    if (cmyk_kind ? cmyk_ != nullptr : nink_ != nullptr)
        return 1;
    if (!expand && (cmyk_kind ? cmyk_set_ : nink_set_) && NeedsMultiColourTables() && HasMultiColourTables(false))
        return 1;
    std::string path = McdlPath("w");
    if (path.empty())
        return 0;
    // The writable file takes precedence over the read-only one. When neither exists the path
    // stays on the writable folder, and the error below names that file.
    if (!TLibrary::FileExists(path.c_str())) {
        const std::string read_only = McdlPath("r");
        if (!read_only.empty() && TLibrary::FileExists(read_only.c_str()))
            path = read_only;
    }
    std::vector<uint8_t> data;
    if (!read_file(path, data, kMaxMcdlBytes)) {
        reuse_errorf(kSource, __LINE__, "Unable to open file %s", path.c_str());
        return -1;
    }
    return ParseMcdl(data.data(), data.size(), expand);
}

// Replaces the tables in memory by the stored ones, for link mode 2 only. The old tables are
// released before reading, so after a failure the link does not hold them any more.
int32_t TProcLinkPl::LoadStoredTable()
{
    if (GetLinkMode() != 2)
        return -1;
    ReleaseTables();
    if (!NeedsMultiColourTables()) {
        nink_.reset();
        conv_.reset();
        // The link-table file of the link's name when the product folder holds one, else the
        // multi-table file.
        if (LoadLinkTableFile(GetName()) == 0)
            return 0;
    }
    // Only a negative result is an error here. Whether a table really arrived is decided by the
    // tests that follow.
    if (ReadMcdl(1) < 0)
        return -1;
    if (NeedsMultiColourTables())
        return HasMultiColourTables() ? 0 : -1;
    return nink_ ? 0 : -1;
}

// ---------------------------------------------------------------- dump, recalculation, saving

int32_t TProcLinkPl::DumpTables(const char *file, void *, void *)
{
    // Links of at most four inks a side convert through their link conversion: no tables.
    if (!file || !*file || !params_ || !NeedsMultiColourTables())
        return -1;
    const bool cmyk_kind = NeedsCMYKTables() && !NeedsNInkTables();
    auto present = [&] { return cmyk_kind ? (cmyk_set_ || cmyk_) : (nink_set_ || nink_); };
    // The set is loaded without expanding it, because the dump lists the stored tables and has no
    // need of the full one.
    if (!present() && ReadMcdl(0) < 0)
        return -1;
    if (!present())
        return -1;
    const TProcLinkPlTableSet *set = cmyk_kind ? cmyk_set_.get() : nink_set_.get();
    std::string text;
    char cell_text[16];
    // One line per node: the byte of every source ink (absent inks 0, held inks 255, the node's
    // codes on the inks the table maps), " | ", the output bytes (a CMYK table's colour error is
    // left out), then the total coverage in percent.
    auto dump = [&](md_tetrab_t *table, const std::vector<int32_t> *map, int32_t outputs) {
        const int32_t inputs = md_tetrab_input_count(table);
        std::vector<int32_t> index(size_t(inputs), 0);
        std::vector<uint8_t> bytes(static_cast<size_t>(inputs));
        for (int32_t n = 0, nodes = md_tetrab_node_count(table); n < nodes; ++n) {
            const uint8_t *cell = md_tetrab_cell(table, index.data(), bytes.data());
            // With a map there is one column per source ink, also for inks the table does not
            // take. Without one, the table's inputs are themselves the columns.
            const size_t sources = map ? map->size() : bytes.size();
            for (size_t i = 0; i < sources; ++i) {
                int32_t b = 0;
                // For the map 0 -2 -1 1 and the node codes 51 and 102, the line starts with 51,
                // 255, 0 and 102.
                if (!map)
                    b = bytes[i];
                else if ((*map)[i] == -2)
                    b = 255;
                else if ((*map)[i] >= 0 && (*map)[i] < inputs)
                    b = bytes[size_t((*map)[i])];
                std::snprintf(cell_text, sizeof cell_text, "%3d ", int(b));
                text += cell_text;
            }
            text += " | ";
            int32_t total = 0;
            for (int32_t k = 0; k < outputs; ++k) {
                std::snprintf(cell_text, sizeof cell_text, "%3d ", int(cell[k]));
                text += cell_text;
                // Each ink is cut to whole percent before it is added: a byte of 100 is 39.2
                // percent and counts as 39, so two of them give 78. The total can thus be a little
                // below the true coverage.
                total += int32_t(cell[k] / 2.55);
            }
            std::snprintf(cell_text, sizeof cell_text, "| %3d\n", int(total));
            text += cell_text;
            md_tetrab_next_node(table, index.data());
        }
    };
    if (set && set->all) {
        const int32_t outputs = cmyk_kind ? 4 : set->outputs;
        // The combination tables come first, in map order, and the all-ink table last. Nothing in
        // the text separates them.
        for (size_t m = 0; m < set->maps.size() && m < set->tables.size(); ++m)
            if (set->tables[m])
                dump(set->tables[m].get(), &set->maps[m], outputs);
        dump(set->all.get(), nullptr, outputs);
    } else {
        md_tetrab_t *table = cmyk_kind ? cmyk_.get() : nink_.get();
        if (!table)
            return -1;
        dump(table, nullptr, cmyk_kind ? 4 : md_tetrab_output_count(table));
    }
    return qxos::WriteFileAtomically(file, text.data(), text.size(), true) ? 0 : -1;
}

// Builds the conversion of a stored link again and replaces its file; returns 0 on success. The
// order matters: build, save, and only then remove files under older names or in the older form.
int32_t TProcLinkPl::Recalculate()
{
    if (!params_ || !library_)
        return -1;
    // The link-table file of the link, or the multi-table file of an older store, is
    // recalculated; a multi-colour link has no link-table file and the search reports it missing.
    char found[1024] = "";
    // The path found before saving is kept, because it is compared later with the path found after
    // saving.
    const bool has_pl = cmsif_find_link_table(library_, GetProduct(), GetName(), found, int32_t(sizeof found)) == 1;
    const std::string legacy = McdlPath("w");
    const bool many = NeedsMultiColourTables();
    // Only a file in the writable folder counts, as this flag later decides whether it is deleted.
    // A read-only file is enough to allow the recalculation but is left alone.
    const bool has_legacy = !many && !legacy.empty() && TLibrary::FileExists(legacy.c_str());
    const std::string read_only = McdlPath("r");
    if (many || (!has_pl && !has_legacy && (read_only.empty() || !TLibrary::FileExists(read_only.c_str())))) {
        // The library's search reports the link-table file under the name it is saved by.
        const std::string wanted = LinkTablePath();
        // The search takes the bare name and the extension separately, so folder and ".pl" are cut
        // off: a path ending in "/my_link.pl" gives "my_link". The length test keeps an empty path
        // from wrapping the size.
        const size_t slash = wanted.find_last_of('/');
        std::string stem = slash == std::string::npos ? wanted : wanted.substr(slash + 1);
        if (stem.size() > 3)
            stem.resize(stem.size() - 3); // without ".pl"
        library_->SearchFile(found, int32_t(sizeof found), GetProduct(), stem.c_str(), "pl", false, nullptr, true);
        return -1;
    }
    // The conversion is computed afresh and saved over the old file (atomically) before
    // anything is deleted, so that a failed build leaves the stored link as it was.
    if (BuildTables(1, 1, nullptr, nullptr, 1, nullptr, nullptr, 1) != 0 || !conv_)
        return -1;
    TProc *s = GetSrcProc(), *d = GetDstProc();
    if (!s || !d ||
        cmsif_conv_save(library_, conv_.get(), GetProduct(), GetName(), s->GetFileName(), d->GetFileName()) != 1)
        return -1;
    // After the save the search gives the file that now serves the link. If it is the same path as
    // before, the old file was overwritten and must not be deleted.
    char saved[1024] = "";
    cmsif_find_link_table(library_, GetProduct(), GetName(), saved, int32_t(sizeof saved));
    char wdir[1024] = "";
    // The writable folder is compared as a prefix of the found path, so that a file from the
    // read-only tree is never removed.
    const bool writable = library_->GetPath(wdir, int32_t(sizeof wdir), GetProduct(), "", "", "w", false, nullptr) == 0;
    // A link-table file under an older spelling of the name is replaced by the new one.
    if (has_pl && writable && std::strcmp(found, saved) != 0 && std::strncmp(found, wdir, std::strlen(wdir)) == 0 &&
        std::remove(found) != 0) {
        reuse_errorf(kSource, __LINE__, "TProcLinkPl::Recalculate: delete pl %s.pl failed", GetName());
        return -1;
    }
    // This comes last, when the new link-table file is in place. A failed removal is not reported.
    if (has_legacy)
        std::remove(legacy.c_str());
    return 0;
}

void TProcLinkPl::RemoveStaleLinkTableFile(const char *name)
{
    // A link-table file of the name would serve before the multi-table file just written.
    char path[1024];
    if (library_ && name && !NeedsMultiColourTables() &&
        library_->GetPath(path, int32_t(sizeof path), GetProduct(), "", "", "w", false, nullptr) == 0) {
        char found[1024];
        // The search may also find a file outside the writable folder; the prefix test leaves such
        // a file alone.
        if (cmsif_find_link_table(library_, GetProduct(), name, found, int32_t(sizeof found)) &&
            std::strncmp(found, path, std::strlen(path)) == 0)
            std::remove(found);
    }
}

// Stores the link in the form that fits its tables and then enters it in the link list. With table
// 0 no table file is written, only the entry. The entry comes last, so a link whose tables could
// not be saved is not listed by this call.
int32_t TProcLinkPl::Save(int32_t table, void *a, void *b)
{
    // Links that need multi-colour tables are rebuilt and written as a multi-table file.
    if (table && NeedsMultiColourTables()) {
        int32_t built = Rebuild(nullptr, nullptr);
        // The file holds a table set as it is (a link without one, its full table); the set is
        // expanded too, so that the saved link converts at once.
        if (built == 0)
            built = ExpandMissingTables();
        if (built != 0 || !HasMultiColourTables()) {
            reuse_error("Unable to make accelerator for saving the device link", kSource, __LINE__);
            return -1;
        }
        if (WriteMcdl(GetProduct(), GetName()) != 1) {
            reuse_error("Unable to save .mcdl file to database", kSource, __LINE__);
            return -1;
        }
    } else if (table && nink_ && !conv_) {
        // A link loaded from the multi-table file of an older store keeps that form.
        if (WriteMcdl(GetProduct(), GetName()) != 1) {
            reuse_error("Unable to save .mcdl file to database", kSource, __LINE__);
            return -1;
        }
        RemoveStaleLinkTableFile(GetName());
    } else if (table) {
        // The remaining links are built as a link conversion and saved as a link-table file. The
        // parameters a and b are handed on to Build and used nowhere else here.
        if (Build(1, a, b) != 0) {
            reuse_error("Unable to make accelerator for saving the device link", kSource, __LINE__);
            return -1;
        }
        TProc *s = GetSrcProc(), *d = GetDstProc();
        if (!conv_ || !s || !d ||
            cmsif_conv_save(library_, conv_.get(), GetProduct(), GetName(), s->GetFileName(), d->GetFileName()) != 1) {
            reuse_error("Unable to save .pl file to database", kSource, __LINE__);
            return -1;
        }
        // A multi-table file of an older store under the name no longer serves.
        const std::string legacy = McdlPath("w");
        if (!legacy.empty() && TLibrary::FileExists(legacy.c_str()))
            std::remove(legacy.c_str());
    }
    if (!permanent_)
        MakePermanent(1);
    return AddToLinkList();
}

// The registration is looked up once and then kept in the parameters, so a later call uses it
// directly.
int32_t TProcLinkPl::AddToLinkList()
{
    if (!params_)
        return -1;
    TProcLinkRegAndBuildTCMS *registration = params_->GetRegAndBuild();
    if (!registration) {
        TProcLinkFac *links = library_ ? library_->GetProcLinkFac() : nullptr;
        // More than four inks on either side select class 1: a link from 4 to 6 inks is in class
        // 1, one from 4 to 4 in class 0. ExportToStream uses the same limit to choose its list
        // file.
        const int32_t channel_class = params_->GetSrcInkCount() > 4 || params_->GetDstInkCount() > 4 ? 1 : 0;
        registration =
            links ? dynamic_cast<TProcLinkRegAndBuildTCMS *>(links->FindRegistration(GetProduct(), channel_class))
                  : nullptr;
        if (!registration)
            return -1;
        params_->SetRegAndBuild(registration);
    }
    if (registration->WriteEntry(this) != 0) {
        reuse_error("Unable to add processlink to cache file", kSource, __LINE__);
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------- export

int32_t TProcLinkPl::Export(const char *file, const char *kind, char *message, size_t size)
{
    // Empties the message buffer, so that text in it after the call belongs to this export.
    put_message(message, size, "%s");
    if (!file)
        return -1;
    const std::string description = std::string(kind ? kind : "") + ": Product=" + GetProduct();
    FilePacker *archive = FilePacker_Open(file, FILEPACKER_CREATE, description.c_str());
    if (!archive || FilePacker_GetError(archive) != FILEPACKER_OK) {
        put_message(message, size, "Not enough memory");
        // An archive object can exist and still be in error, so it has to be closed on this path
        // as well.
        if (archive)
            FilePacker_Close(archive);
        return -1;
    }
    const int32_t r = ExportToStream(archive, message, size);
    // Closing frees the archive object made by the three-argument open.
    const int closed = FilePacker_Close(archive);
    // A closing error is reported only when the export itself went well. Otherwise the message of
    // the first failure stays.
    if (closed != FILEPACKER_OK && r == 0) {
        put_message(message, size, "%s", FilePacker_ErrorText(closed));
        return -1;
    }
    return r;
}

// Adds the table file, the link-list entry and the companion files to an open archive. The caller
// keeps the archive and closes it, also after an error, when some entries may already have been
// added.
int32_t TProcLinkPl::ExportToStream(void *stream, char *message, size_t size)
{
    auto *archive = static_cast<FilePacker *>(stream);
    if (!params_ || !library_)
        return -1;
    const std::string safe = percent_escape(GetName());
    const bool many = params_->GetSrcInkCount() > 4 || params_->GetDstInkCount() > 4;
    const char *list_file = many ? "cms_device_link.res" : "qxcms_proc_link.res";
    char wdir[1024] = "", rdir[1024] = "";
    const bool has_w = library_->GetPath(wdir, sizeof wdir, GetProduct(), "", "", "w", false, nullptr) == 0;
    const bool has_r = library_->GetPath(rdir, sizeof rdir, GetProduct(), "", "", "r", false, nullptr) == 0;
    // The table file: the link's own kind first, then the other one.
    std::string table_path, table_kind;
    static const char *const kMany[] = {"mcdl", "pl"}, *const kFew[] = {"pl", "mcdl"};
    // Link-table files are saved under the lower-case safe name.
    std::string lower = safe;
    for (char &c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // The extension is the outermost loop, so the link's own kind in the read-only folder wins
    // over the other kind in the writable one. The first file found ends the search, because later
    // rounds see a path that is no longer empty.
    for (const char *ext : many ? kMany : kFew)
        for (const char *dir : {has_w ? wdir : nullptr, has_r ? rdir : nullptr})
            for (const std::string &stem : {safe, lower})
                if (dir && table_path.empty()) {
                    const std::string p = std::string(dir) + stem + "." + ext;
                    if (TLibrary::FileExists(p.c_str()))
                        table_path = p, table_kind = ext;
                }
    if (table_path.empty()) {
        const std::string wanted = std::string(has_w ? wdir : "") + safe + (many ? ".mcdl" : ".pl");
        put_message(message, size, "file %s not found", wanted.c_str());
        return -1;
    }
    if (!archive) {
        put_message(message, size, "Not enough memory");
        return -1;
    }
    char error_text[FILEPACKER_TEXT_SIZE] = "";
    // An archive that already carries an error is refused before anything is added to it.
    if (FilePacker_GetError(archive, error_text) != FILEPACKER_OK) {
        put_message(message, size, "%s", error_text);
        return -1;
    }
    const std::string product = GetProduct();
    // The link-list entry: its topic up to the next topic.
    const std::string entry_name = product + "/" + list_file;
    std::string entry;
    bool found = false, writable_list = false;
    for (const char *dir : {has_w ? wdir : nullptr, has_r ? rdir : nullptr}) {
        if (!dir || found)
            continue;
        const std::string list = std::string(dir) + list_file;
        std::vector<uint8_t> bytes;
        // The two folders differ here: a missing writable list ends the search at once, while a
        // missing read-only list is simply passed over.
        if (!TLibrary::FileExists(list.c_str())) {
            if (dir == wdir)
                break; // no writable list: an empty entry stands for it
            continue;
        }
        if (dir == wdir)
            writable_list = true;
        if (!read_file(list, bytes, int64_t(64) << 20)) {
            put_message(message, size, "Cannot read file %s", list.c_str());
            return -1;
        }
        const std::string text(bytes.begin(), bytes.end()), header = "[" + safe + "]";
        const size_t at = text.find(header);
        if (at == std::string::npos)
            continue;
        // The search for the next topic starts behind the link's own header, or it would find that
        // header's bracket again. For link A, a list of [A], one line and [B] gives [A] and the
        // line; the last topic runs to the end of the text.
        const size_t end = text.find('[', at + header.size());
        entry = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        found = true;
    }
    // Without a writable list, an empty entry named "No" is added. If there is a list but the
    // link's topic is in neither folder, no list entry is added and the export goes on.
    if (!writable_list) {
        if (FilePacker_AddData(archive, "", 0, "No") != FILEPACKER_OK) {
            FilePacker_GetError(archive, error_text);
            put_message(message, size, "%s", error_text);
            return -1;
        }
    } else if (found && FilePacker_AddData(archive, entry.data(), entry.size(), entry_name.c_str()) != FILEPACKER_OK) {
        FilePacker_GetError(archive, error_text);
        put_message(message, size, "%s", error_text);
        return -1;
    }
    // A link-table file is archived under the lower-case name it is loaded by.
    const std::string table_entry = product + "/" + (table_kind == "pl" ? lower : safe) + "." + table_kind;
    if (FilePacker_Add(archive, table_path.c_str(), table_entry.c_str()) != FILEPACKER_OK) {
        FilePacker_GetError(archive, error_text);
        put_message(message, size, "%s", error_text);
        return -1;
    }
    // These companion files are optional and are taken from the writable folder only. A missing
    // one is skipped, but one that exists and cannot be added fails the export.
    if (has_w)
        for (const char *ext : {"plcor", "ilut", "ylut"}) {
            const std::string p = std::string(wdir) + safe + "." + ext;
            if (!TLibrary::FileExists(p.c_str()))
                continue;
            const std::string name = product + "/" + safe + "." + ext;
            if (FilePacker_Add(archive, p.c_str(), name.c_str()) != FILEPACKER_OK) {
                FilePacker_GetError(archive, error_text);
                put_message(message, size, "%s", error_text);
                return -1;
            }
        }
    // The device-link refinement the link names travels with it, under its name and the
    // extension of its file.
    const char *refinement = params_->GetRefinementFile();
    TDevLinkRefinementFactory *refinements = library_->GetDevLinkRefinementFactory();
    if (refinement && *refinement && refinements) {
        // The refinement is loaded to learn the extension of its file. If it cannot be loaded, the
        // export goes on without it.
        std::unique_ptr<TDevLinkRefinement> known(refinements->Load(refinement));
        if (known) {
            const char *ext = known->GetFileExtension();
            const std::string file = refinements->FilePath(refinement, ext);
            const std::string name = std::string(refinement) + "." + ext;
            if (file.empty() || FilePacker_Add(archive, file.c_str(), name.c_str()) != FILEPACKER_OK) {
                FilePacker_GetError(archive, error_text);
                put_message(message, size, "%s", error_text);
                return -1;
            }
        }
    }
    return 0;
}

// ---------------------------------------------------------------- ICC device-link export

namespace {
// ICC profiles store numbers with the highest byte first, the reverse of append_u32 above, so the
// two must not be exchanged.
void put_be32(std::string &out, uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        out.push_back(char((v >> (8 * i)) & 0xff));
}
void put_be16(std::string &out, uint32_t v)
{
    out.push_back(char((v >> 8) & 0xff));
    out.push_back(char(v & 0xff));
}
// ICC tag data starts at offsets divisible by 4. Since each tag is padded before its size is
// taken, the sizes can simply be added up to get the next offset.
void pad4(std::string &out)
{
    while (out.size() % 4)
        out.push_back('\0');
}

// ICC colour-space signature of a process with n inks.
const char *colour_space(const TProc *p)
{
    // Three inks of type "mon" are RGB, any other three are "3CLR"; four inks give "CMYK" and ten
    // give "ACLR". Counts outside 1 to 15 have no signature here and give null, which the caller
    // must test.
    const int32_t n = p->GetNrOfInks();
    if (std::strcmp(p->GetType(), "mon") == 0 && n == 3)
        return "RGB ";
    static const char *const kinds[] = {"",     "1CLR", "2CLR", "3CLR", "CMYK", "5CLR", "6CLR", "7CLR",
                                        "8CLR", "9CLR", "ACLR", "BCLR", "CCLR", "DCLR", "ECLR", "FCLR"};
    return n >= 1 && n <= 15 ? kinds[n] : nullptr;
}
} // namespace

// Samples the link on a regular grid and writes it as one 16-bit lookup table in an ICC
// device-link profile. The whole profile is put together in memory, because its header needs the
// final size, and is written in one go at the end.
int32_t TProcLinkPl::ExportICCDeviceLink(const char *path, char *message, size_t size)
{
    put_message(message, size, "%s");
    TProc *s = GetSrcProc(), *d = GetDstProc();
    if (!path || !params_ || !s || !d)
        return -1;
    const char *in_space = colour_space(s), *out_space = colour_space(d);
    if (!in_space || !out_space || NeedsCMYKTables()) {
        put_message(message, size, "This device link cannot be written as an ICC profile");
        return -1;
    }
    const bool many = NeedsMultiColourTables();
    // Tables are built only if the link has none that fit. A multi-colour link needs the n-ink
    // table; other links can use either the conversion or that table. The pointers are tested
    // again after the build, as its return value alone is not relied on.
    if (many ? !nink_ && (Build(1, nullptr, nullptr) != 0 || !nink_)
             : !conv_ && !nink_ && (Build(1, nullptr, nullptr) != 0 || (!conv_ && !nink_))) {
        put_message(message, size, "Unable to make accelerator for saving the device link");
        return -1;
    }
    const int32_t n = s->GetNrOfInks(), m = params_->GetDstInkCount();
    // The grid: that of the table, or for a link conversion one whose nodes fall on whole byte
    // codes (16 points step 17, 52 points step 5, 86 points step 3).
    md_tetrab_t *table = conv_ && !many ? nullptr : nink_.get();
    const int32_t g = table ? md_tetrab_grid_points(table) : n >= 4 ? 16 : n == 3 ? 52 : 86;
    // The grid size goes into a single byte of the lookup table, hence the limit of 255. The
    // conversion path is limited to four inks a side by the pointer arrays used below.
    if (n < 1 || m < 1 || (table && (n != md_tetrab_input_count(table) || m > md_tetrab_output_count(table))) ||
        g < 2 || g > 255 || (!table && (n > 4 || m > 4))) {
        put_message(message, size, "This device link cannot be written as an ICC profile");
        return -1;
    }
    // The fixed grids keep this moderate: 16 points on four inks are 65536 nodes, 52 on three are
    // 140608, and 86 on two are 7396.
    int64_t nodes = 1;
    for (int i = 0; i < n; ++i)
        nodes *= g;
    // Output bytes of every node, the last input fastest.
    std::vector<uint8_t> grid;
    try {
        grid.assign(size_t(nodes) * size_t(m), 0);
    } catch (const std::bad_alloc &) {
        put_message(message, size, "Not enough memory");
        return -1;
    }
    std::vector<int32_t> index(size_t(n), 0);
    const auto node_index = [&](int64_t node) {
        // Splits the node number into its digits to base g, the last input being the lowest digit,
        // which is the order ICC expects. With 16 points and four inks, node 18 is the index 0, 0,
        // 1, 2.
        for (int i = n - 1; i >= 0; --i) {
            index[size_t(i)] = int32_t(node % g);
            node /= g;
        }
    };
    if (table) {
        for (int64_t node = 0; node < nodes; ++node) {
            // Each cell is fetched by its index and not by walking the table, so the result does
            // not depend on the node order of md_tetrab_next_node.
            node_index(node);
            const uint8_t *cell = md_tetrab_cell(table, index.data(), nullptr);
            for (int k = 0; k < m && cell; ++k)
                grid[size_t(node) * size_t(m) + size_t(k)] = cell[k];
        }
    } else {
        // The link conversion converts every node, its curves included.
        std::vector<uint8_t> in(size_t(nodes) * size_t(n));
        for (int64_t node = 0; node < nodes; ++node) {
            node_index(node);
            // Adding half the divisor rounds to the nearest code. For 16 points and index 3 this
            // is (765 + 7) / 15 = 51, exactly three steps of 17.
            for (int i = 0; i < n; ++i)
                in[size_t(node) * size_t(n) + size_t(i)] = uint8_t((255 * index[size_t(i)] + (g - 1) / 2) / (g - 1));
        }
        const uint8_t *ip[4] = {};
        uint8_t *op[4] = {};
        // Input and output bytes are interleaved by ink. Each pointer starts at the first byte of
        // its ink, and the conversion is told to step n and m bytes from one node to the next.
        for (int i = 0; i < n; ++i)
            ip[i] = &in[size_t(i)];
        for (int k = 0; k < m; ++k)
            op[k] = &grid[size_t(k)];
        if (cmsif_conv_convert(conv_.get(), ip, long(nodes), op, n, m) != 1) {
            put_message(message, size, "This device link cannot be written as an ICC profile");
            return -1;
        }
    }
    std::string lut = "mft2";
    // After the type signature come four reserved bytes, then the input, output and grid point
    // counts in one byte each, and a padding byte.
    put_be32(lut, 0);
    lut.push_back(char(n));
    lut.push_back(char(m));
    lut.push_back(char(g));
    lut.push_back('\0');
    // The 3 by 3 matrix is the identity in 16.16 fixed point: entries 0, 4 and 8 are 1.0 and the
    // others 0.
    for (int i = 0; i < 9; ++i)
        put_be32(lut, i % 4 == 0 ? 0x00010000u : 0u);
    // The input and output curves have two entries each, 0 and 65535, which makes them straight
    // lines. The grid alone carries the conversion.
    put_be16(lut, 2);
    put_be16(lut, 2);
    for (int i = 0; i < n; ++i)
        put_be16(lut, 0), put_be16(lut, 65535);
    // Table bytes are ink coverage, as ICC device values.
    for (uint8_t b : grid)
        put_be16(lut, uint32_t(b) * 257u);
    // The output curves follow the grid. Multiplying by 257 above spreads a byte over the full 16
    // bits, so 255 becomes 65535 and 128 becomes 32896.
    for (int k = 0; k < m; ++k)
        put_be16(lut, 0), put_be16(lut, 65535);
    pad4(lut);
    // 'desc' (textDescriptionType) and 'cprt' (textType).
    const std::string name = GetName();
    std::string desc = "desc";
    put_be32(desc, 0);
    // The count includes the terminating NUL, which is why one is added to the length and the NUL
    // is written after the name.
    put_be32(desc, uint32_t(name.size() + 1));
    desc += name;
    desc.push_back('\0');
    put_be32(desc, 0); // no Unicode description
    put_be32(desc, 0);
    put_be16(desc, 0); // no ScriptCode description
    desc.push_back('\0');
    // The ScriptCode part has a fixed length of 67 bytes and must be present even though its count
    // is 0.
    desc.append(67, '\0');
    pad4(desc);
    std::string cprt = "text";
    put_be32(cprt, 0);
    cprt += "No copyright";
    cprt.push_back('\0');
    pad4(cprt);
    struct Tag {
        const char *sig;
        const std::string *data;
    };
    const Tag tags[] = {{"desc", &desc}, {"cprt", &cprt}, {"A2B0", &lut}};
    // The tag table is a count of 4 bytes and 12 bytes for each of the three tags, 40 in all, so
    // the first tag's data starts at 168. The 3 here, the 3 written as the count and the array
    // above must agree.
    const uint32_t table_size = 4 + 12 * 3;
    uint32_t offset = 128 + table_size;
    std::string body, tag_table;
    put_be32(tag_table, 3);
    for (const Tag &t : tags) {
        tag_table += t.sig;
        // The offset counts from the start of the profile and grows by the padded size of each
        // tag, in the same order in which the data is appended to the body.
        put_be32(tag_table, offset);
        put_be32(tag_table, uint32_t(t.data->size()));
        body += *t.data;
        offset += uint32_t(t.data->size());
    }
    std::string header;
    // After the loop the offset stands behind the last tag, which is the size of the whole
    // profile. The header is therefore built after the tags, though it comes first in the file.
    put_be32(header, offset);      // profile size
    header += "none";              // preferred CMM
    put_be32(header, 0x02100000u); // version 2.1
    header += "link";
    header += in_space;
    header += out_space;
    // The creation date is a constant, so the bytes of the profile do not depend on when it is
    // exported.
    const uint16_t date[6] = {2026, 1, 1, 0, 0, 0};
    for (uint16_t v : date)
        put_be16(header, v);
    // This signature has to be at byte 36 of every ICC profile. The fields before it add up to
    // that: six of 4 bytes and a date of 12.
    header += "acsp";
    header.append(4, '\0');        // platform
    put_be32(header, 0);           // flags
    header.append(8, '\0');        // manufacturer and model
    header.append(8, '\0');        // attributes
    put_be32(header, 1);           // relative colorimetric
    put_be32(header, 0x0000F6D6u); // D50
    put_be32(header, 0x00010000u);
    put_be32(header, 0x0000D32Du);
    header.append(4, '\0'); // creator
    // The fields written so far take 84 bytes. The reserved rest is filled with zeros, because the
    // tag table has to start at byte 128.
    header.resize(128, '\0');
    const std::string profile = header + tag_table + body;
    if (!qxos::WriteFileAtomically(path, profile.data(), profile.size(), true)) {
        put_message(message, size, "Cannot write to file %s", path);
        return -1;
    }
    return 0;
}
