// Link-table files (".pl"): writing a representation and the load constructor.
//
// Layout: header (268 bytes), directory (128 bytes), then the blocks the directory points to in
// this order without gaps: definition block with the two text blocks, table structure record
// with its node data, gamut structure record with its node data, input curve record with its
// curve data. Integers are little-endian; the four code-range floats of each structure record
// and of the curve record are big-endian.
//
// Reading: the whole file is read (bounded by qxcms_linkrep_limits::kMaxFileBytes) and every
// offset, length, count and grid dimension is checked against the bytes present before use; a
// block that does not fit, dimensions the table cannot hold, or code ranges that are not byte
// codes refuse the file. Writing: the file is built in memory and written to a temporary name
// beside the target, then renamed over it, so a failed write never leaves half a file.
#include "tproclinkrep.h"
#include "tproclinkrep_internal.h"

#include "md_tetra.h"

#include <platform/os/os.h>
#include <reuse/fdb.h>
#include <reuse/reuse_error.h>
#include <reuse/reuse_list.h>
#include <reuse/reuse_text.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>

using namespace linkrep_detail;

namespace {
const char kFile[] = "QXCMS/CMS/Private/Source/tproclinkrep_base2";
const char kLoadFile[] = "QXCMS/CMS/Private/Source/qxcms_pl_load";

// ---- writing
void put16(std::vector<uint8_t> &b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
// Emits the low byte first, independent of the byte order of the machine.
void put32(std::vector<uint8_t> &b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}
void putf_be(std::vector<uint8_t> &b, float f)
{
    uint8_t w[4];
    reuse_put_be32(&f, w);
    b.insert(b.end(), w, w + 4);
}
void putbytes(std::vector<uint8_t> &b, const void *p, size_t n)
{
    const uint8_t *q = static_cast<const uint8_t *>(p);
    b.insert(b.end(), q, q + n);
}
void putzero(std::vector<uint8_t> &b, size_t n) { b.insert(b.end(), n, 0); }

// Writes 212 bytes: 36 of fields, 80 of padding, 8 of maps and 88 of padding. get_struc reads at
// the same fixed offsets, for instance the input map at 36 + 80 = 116, so a field moved here must
// move there as well.
void put_struc(std::vector<uint8_t> &b, const LinkTableStruc &s)
{
    put32(b, s.record_length);
    put32(b, s.data_length);
    b.push_back(s.zero);
    b.push_back(s.kind);
    putzero(b, 2);
    put16(b, s.inputs);
    put16(b, s.outputs);
    put16(b, s.grid_points);
    put16(b, s.extra_nodes);
    putf_be(b, s.ic1);
    putf_be(b, s.ic0);
    putf_be(b, s.oc1);
    putf_be(b, s.oc0);
    putzero(b, 80);
    putbytes(b, s.input_map, 4);
    putbytes(b, s.output_map, 4);
    putzero(b, 88);
}

void put_directory(uint8_t *p, const LinkRepDirectory &d)
{
    // Ten 32-bit words take the first 40 bytes, in the order in which Parse reads them back. The
    // reserved bytes loaded from a file are written out again behind them.
    const uint32_t v[10] = {uint32_t(d.def_offset),   d.def_length,      uint32_t(d.table_offset), d.table_length,
                            uint32_t(d.gamut_offset), d.gamut_length,    d.curve_offset,           d.curve_length,
                            d.out_curve_offset,       d.out_curve_length};
    std::memset(p, 0, kLinkRepDirectorySize);
    for (int i = 0; i < 10; ++i)
        for (int k = 0; k < 4; ++k)
            p[4 * i + k] = uint8_t(v[i] >> (8 * k));
    std::memcpy(p + 40, d.reserved, sizeof d.reserved); // the last 8 bytes stay 0
}

// ---- reading: every read is preceded by a bounds check of its caller.
uint16_t get16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
float getf_be(const uint8_t *p)
{
    float f;
    reuse_get_be32(p, &f);
    return f;
}
// [offset, offset + length) lies inside size bytes.
bool fits(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

// The caller must have checked that kLinkTableStrucSize bytes are present at p. Returns false for
// a structure that must not be used, although the fields of s have been overwritten by then.
bool get_struc(const uint8_t *p, LinkTableStruc &s)
{
    s.record_length = get32(p);
    s.data_length = get32(p + 4);
    s.zero = p[8];
    s.kind = p[9];
    s.inputs = get16(p + 12);
    s.outputs = get16(p + 14);
    s.grid_points = get16(p + 16);
    s.extra_nodes = get16(p + 18);
    s.ic1 = getf_be(p + 20);
    s.ic0 = getf_be(p + 24);
    s.oc1 = getf_be(p + 28);
    s.oc0 = getf_be(p + 32);
    std::memcpy(s.input_map, p + 116, 4);
    std::memcpy(s.output_map, p + 120, 4);
    // Only the entries of channels in use are checked; a slot is 0 to 3, or 255 for none. This
    // keeps slot numbers within the four-entry arrays they index later.
    const auto map_ok = [](const uint8_t *m, int n) {
        for (int i = 0; i < n; ++i)
            if (m[i] != 255 && m[i] > 3)
                return false;
        return true;
    };
    // The input ends must differ because SlotCurveByte divides by their difference. The output
    // ends are compared as integers because md_tetra_new receives them as such: 10.2 and 10.7
    // would both become 10 and are refused. A record longer than the known structure is accepted.
    return s.record_length >= kLinkTableStrucSize && s.inputs >= 1 && s.inputs <= qxcms_linkrep_limits::kMaxSignals &&
           s.outputs >= 1 && s.outputs <= qxcms_linkrep_limits::kMaxSignals &&
           s.grid_points >= qxcms_linkrep_limits::kMinGridPoints &&
           s.grid_points <= qxcms_linkrep_limits::kMaxGridPoints && s.extra_nodes <= 1 && code_ok(s.ic1) &&
           code_ok(s.ic0) && code_ok(s.oc1) && code_ok(s.oc0) && s.ic1 != s.ic0 && int(s.oc1) != int(s.oc0) &&
           map_ok(s.input_map, s.inputs) && map_ok(s.output_map, s.outputs);
}

// Joins folder and name without adding a separator, so the folder has to bring its own. Null
// pointers count as empty, and an empty result is refused by Save and by the load constructor.
std::string link_path(const char *folder, const char *file_name)
{
    std::string f = folder ? folder : "", n = file_name ? file_name : "";
    reuse_trim(f.data());
    // The trimming works on the characters in place and does not change the string's length, so
    // the length is set again from the terminator before joining.
    f.resize(std::strlen(f.c_str()));
    reuse_trim_lower(n.data());
    n.resize(std::strlen(n.c_str()));
    const std::string joined = f + n;
    char resolved[FDB_SPEC_MAX];
    // Logical devices ("QX_DAT:") become their folders, as for every file of the data trees.
    if (!joined.empty() && fdb_file_spec(resolved, joined.c_str(), nullptr) > 0)
        return resolved;
    return joined;
}
} // namespace

// Builds the complete file image, or an empty vector when there is no table. It is not const: the
// offsets and lengths in the directory, the definition and the records are brought up to date
// while the blocks are appended.
std::vector<uint8_t> TProcLinkRep::Serialise()
{
    std::vector<uint8_t> b;
    if (!struc_ || !table_)
        return b;
    const int nin = header_.nr_inputs, nout = header_.nr_outputs;
    b.reserve(4096);
    putbytes(b, header_.magic, 8);
    putbytes(b, header_.version, 4);
    putzero(b, 4);
    put16(b, header_.nr_inputs);
    put16(b, header_.nr_outputs);
    put16(b, header_.black_input);
    put16(b, header_.black_output);
    putbytes(b, header_.input_map, 4);
    putbytes(b, header_.output_map, 4);
    putbytes(b, header_.date, 80);
    putbytes(b, header_.name, 80);
    // The two zero bytes put the format at offset 194, where Parse expects it: 32 bytes of fields,
    // 160 of date and name, then 2. With the 73 bytes that follow the header comes to 268.
    putzero(b, 2);
    b.push_back(header_.format);
    putzero(b, 73);
    putzero(b, kLinkRepDirectorySize); // the directory, written when its offsets are known

    LinkRepDirectory &dir = directory_;
    const size_t in_len = size_t(nin) * 160 + 65, out_len = size_t(nout) * 160 + 65;
    // The definition block is written only if both sides have texts; otherwise its directory entry
    // is cleared, which Parse takes as no definition.
    if (!in_texts_.empty() && !out_texts_.empty()) {
        dir.def_offset = int32_t(b.size());
        def_.in_offset = 248;
        def_.in_length = uint32_t(in_len);
        // Offsets in this block count from its own start. The fixed part has 248 bytes and the
        // input texts nin * 160 + 65, hence 313; with three inputs the output texts begin at 793.
        def_.out_offset = int32_t(nin * 160 + 313);
        def_.out_length = uint32_t(out_len);
        dir.def_length = uint32_t(248 + in_len + out_len);
        put32(b, uint32_t(def_.in_offset));
        put32(b, def_.in_length);
        put32(b, uint32_t(def_.out_offset));
        put32(b, def_.out_length);
        putbytes(b, def_.in_name, 80);
        putbytes(b, def_.out_name, 80);
        b.push_back(def_.in_kind);
        b.push_back(def_.out_kind);
        putzero(b, 2);
        // The points are stored as their bit patterns in little-endian order, unlike the code
        // ranges of the structure records.
        for (float f : def_.in_point)
            put32(b, [](float x) {
                uint32_t u;
                std::memcpy(&u, &x, 4);
                return u;
            }(f));
        for (float f : def_.out_point)
            put32(b, [](float x) {
                uint32_t u;
                std::memcpy(&u, &x, 4);
                return u;
            }(f));
        putzero(b, 44);
        // The texts are brought to exactly the announced length, since Parse refuses a block whose
        // length does not follow from the signal count.
        in_texts_.resize(in_len, 0);
        out_texts_.resize(out_len, 0);
        putbytes(b, in_texts_.data(), in_len);
        putbytes(b, out_texts_.data(), out_len);
    } else {
        dir.def_offset = 0;
        dir.def_length = 0;
    }

    int32_t size = 0;
    const uint8_t *data = md_tetrab_data(table_, &size);
    dir.table_offset = int32_t(b.size());
    struc_->record_length = kLinkTableStrucSize;
    struc_->data_length = uint32_t(size);
    // The entry's length covers the structure record and the node data right behind it.
    dir.table_length = uint32_t(kLinkTableStrucSize + size_t(size));
    put_struc(b, *struc_);
    putbytes(b, data, size_t(size));

    // Without a gamut table the entry is zeroed, so that values left from an earlier load or save
    // do not point at a block that is not there.
    if (gamut_ && gamut_struc_) {
        int32_t gsize = 0;
        const uint8_t *gdata = md_tetrab_data(gamut_, &gsize);
        dir.gamut_offset = int32_t(b.size());
        gamut_struc_->record_length = kLinkTableStrucSize;
        gamut_struc_->data_length = uint32_t(gsize);
        dir.gamut_length = uint32_t(kLinkTableStrucSize + size_t(gsize));
        put_struc(b, *gamut_struc_);
        putbytes(b, gdata, size_t(gsize));
    } else {
        dir.gamut_offset = 0;
        dir.gamut_length = 0;
    }

    if (in_record_) {
        LinkCurveRecord &r = *in_record_;
        const int P = r.points;
        dir.curve_offset = uint32_t(b.size());
        // The record has 172 fixed bytes, one map byte per input and 3 closing bytes, hence nin +
        // 175. The map therefore starts at offset 172, which Parse relies on.
        r.record_length = uint32_t(nin + 175);
        r.data_length = uint32_t(P * nin);
        dir.curve_length = r.record_length + r.data_length;
        put32(b, r.record_length);
        put32(b, r.data_length);
        put16(b, r.points);
        b.push_back(0);
        b.push_back(1);
        putf_be(b, r.x1);
        putf_be(b, r.x0);
        putf_be(b, r.y1);
        putf_be(b, r.y0);
        putzero(b, 144);
        // A map shorter than the signal count is completed with the signal's own index.
        for (int i = 0; i < nin; ++i)
            b.push_back(size_t(i) < r.map.size() ? r.map[size_t(i)] : uint8_t(i));
        putzero(b, 3);
        for (int k = 0; k < nin; ++k)
            for (int l = 0; l < P; ++l) {
                double x = 0, y = 0;
                // Only the ordinate of a point is stored, as one byte; the reader spreads the
                // abscissas evenly again. A point that cannot be fetched is stored as 0, which
                // keeps the data at P bytes per signal.
                if (in_fwd_[size_t(k)] && lin_interp_double_getp(in_fwd_[size_t(k)], l, &x, &y) == 0)
                    b.push_back(low_byte(y));
                else
                    b.push_back(0);
            }
    } else {
        dir.curve_offset = 0;
        dir.curve_length = 0;
    }
    if (out_record_) {
        reuse_error("TProcLinkRep::Save: output lut not yet supported", kFile, __LINE__);
    } else {
        dir.out_curve_offset = 0;
        dir.out_curve_length = 0;
    }
    // The directory goes into the zero bytes reserved behind the header, now that the offsets are
    // known.
    put_directory(&b[kLinkRepHeaderSize], dir);
    return b;
}

// Returns 1 on success and 0 on failure. Without a table it returns 0 silently; an unusable path
// or a failed write is reported with the file name as the caller gave it.
int TProcLinkRep::Save(const char *folder, const char *file_name)
{
    if (!struc_ || !table_)
        return 0;
    const std::string path = link_path(folder, file_name);
    const std::vector<uint8_t> bytes = Serialise();
    // A new file is made readable and writable within the process's umask; a replaced file
    // keeps its permission bits.
    if (path.empty() || bytes.empty() || !qxos::WriteFileAtomically(path, bytes.data(), bytes.size())) {
        reuse_errorf(kFile, __LINE__, "TProcLinkRep::Save: open failed -> %s", file_name ? file_name : "");
        return 0;
    }
    return 1;
}

// A constructor has no return value, so the outcome is kept in the status: 0 for a loaded
// representation, -1 for a refused or unreadable file. The object exists in both cases, and
// callers must check the status before using it.
TProcLinkRep::TProcLinkRep(const char *folder, const char *file_name) : TProcLinkRep()
{
    const std::string path = link_path(folder, file_name);
    std::string bytes;
    if (path.empty() || !qxos::ReadWholeFile(path, bytes, qxcms_linkrep_limits::kMaxFileBytes)) {
        reuse_errorf(kLoadFile, __LINE__, "qxcms_pl_load: open failed -> %s", file_name ? file_name : "");
        status_ = -1;
        return;
    }
    status_ = Parse(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), file_name) ? 0 : -1;
}

// Null means that the object could not be allocated. Refused data still yields an object, with
// status -1, so the caller has to check both and owns the result.
TProcLinkRep *TProcLinkRep::FromBytes(const uint8_t *data, std::size_t size)
{
    std::unique_ptr<TProcLinkRep> rep(new (std::nothrow) TProcLinkRep());
    if (!rep)
        return nullptr;
    rep->status_ = rep->Parse(data, size, "") ? 0 : -1;
    return rep.release();
}

// Fills the members block by block and returns 1, or 0 at the first thing it refuses. Members read
// up to that point keep their values, so after a 0 the object counts as unusable.
int TProcLinkRep::Parse(const uint8_t *p, std::size_t size, const char *)
{
    const auto fail = [](int line, const char *msg) {
        reuse_error(msg, kFile, line);
        return 0;
    };
    const char *bad_format = "TProcLinkRep::TProcLinkRep: illegal process link format";
    // The size test comes first because the reads of header and directory below have no checks of
    // their own. The comparison over 8 bytes includes the terminating zero of the mark.
    if (!p || size < kLinkRepHeaderSize + kLinkRepDirectorySize || std::memcmp(p, "QXCMSpl", 8) != 0)
        return fail(__LINE__, bad_format);
    std::memcpy(header_.magic, p, 8);
    std::memcpy(header_.version, p + 8, 4);
    header_.nr_inputs = get16(p + 16);
    header_.nr_outputs = get16(p + 18);
    header_.black_input = get16(p + 20);
    header_.black_output = get16(p + 22);
    std::memcpy(header_.input_map, p + 24, 4);
    std::memcpy(header_.output_map, p + 28, 4);
    std::memcpy(header_.date, p + 32, 80);
    // The last byte is forced to zero so that the field can be read as a string even if the file
    // fills all 80 bytes.
    header_.date[79] = '\0';
    std::memcpy(header_.name, p + 112, 80);
    header_.name[79] = '\0';
    header_.format = p[194];
    const int nin = header_.nr_inputs, nout = header_.nr_outputs;
    const auto slot_ok = [](int s) { return s == 255 || (s >= 0 && s < 4); };
    if (nin < 1 || nin > qxcms_linkrep_limits::kMaxSignals || nout < 1 || nout > qxcms_linkrep_limits::kMaxSignals ||
        !slot_ok(header_.black_input) || !slot_ok(header_.black_output))
        return fail(__LINE__, bad_format);

    const uint8_t *d = p + kLinkRepHeaderSize;
    LinkRepDirectory &dir = directory_;
    dir.def_offset = int32_t(get32(d));
    dir.def_length = get32(d + 4);
    dir.table_offset = int32_t(get32(d + 8));
    dir.table_length = get32(d + 12);
    dir.gamut_offset = int32_t(get32(d + 16));
    dir.gamut_length = get32(d + 20);
    dir.curve_offset = get32(d + 24);
    dir.curve_length = get32(d + 28);
    dir.out_curve_offset = get32(d + 32);
    dir.out_curve_length = get32(d + 36);
    std::memcpy(dir.reserved, d + 40, sizeof dir.reserved);

    if (dir.def_length != 0) {
        // Offsets are stored signed. A negative one is refused, and the sums are formed in 64 bits
        // so that a large offset plus a length cannot wrap round and pass the test.
        const uint64_t D = uint32_t(dir.def_offset);
        if (dir.def_offset < 0 || !fits(D, kLinkRepDefinitionSize, size))
            return fail(__LINE__, bad_format);
        const uint8_t *b = p + D;
        def_.in_offset = int32_t(get32(b));
        def_.in_length = get32(b + 4);
        def_.out_offset = int32_t(get32(b + 8));
        def_.out_length = get32(b + 12);
        std::memcpy(def_.in_name, b + 16, 80);
        def_.in_name[79] = '\0';
        std::memcpy(def_.out_name, b + 96, 80);
        def_.out_name[79] = '\0';
        def_.in_kind = b[176];
        def_.out_kind = b[177];
        for (int i = 0; i < 3; ++i) {
            uint32_t u = get32(b + 180 + 4 * i), v = get32(b + 192 + 4 * i);
            std::memcpy(&def_.in_point[i], &u, 4);
            std::memcpy(&def_.out_point[i], &v, 4);
        }
        // The text blocks hold exactly the names of the header's signals.
        if (def_.in_length != uint32_t(nin * 160 + 65) || def_.out_length != uint32_t(nout * 160 + 65) ||
            def_.in_offset < 0 || def_.out_offset < 0 || !fits(D + uint32_t(def_.in_offset), def_.in_length, size) ||
            !fits(D + uint32_t(def_.out_offset), def_.out_length, size))
            return fail(__LINE__, bad_format);
        try {
            in_texts_.assign(p + D + uint32_t(def_.in_offset), p + D + uint32_t(def_.in_offset) + def_.in_length);
            out_texts_.assign(p + D + uint32_t(def_.out_offset), p + D + uint32_t(def_.out_offset) + def_.out_length);
        } catch (const std::bad_alloc &) {
            return fail(__LINE__, "TProcLinkRep::TProcLinkRep: malloc failed");
        }
        // Every name stays terminated whatever the file holds.
        for (auto *t : {&in_texts_, &out_texts_})
            for (size_t i = 64 + 79; i < t->size(); i += 80)
                (*t)[i] = 0;
    }

    // Reads a structure record and its node data into a new table.
    const auto read_table = [&](int32_t offset, uint32_t length, std::unique_ptr<LinkTableStruc> &struc,
                                md_tetrab_t *&table, int outputs, const char *create_msg) -> int {
        // The table must be present, so a length of 0 is an error here; for the optional gamut
        // table the caller tests the length first.
        if (length == 0 || offset < 0 || !fits(uint32_t(offset), kLinkTableStrucSize, size))
            return fail(__LINE__, "illegal struc");
        struc.reset(new (std::nothrow) LinkTableStruc);
        if (!struc)
            return fail(__LINE__, "TProcLinkRep::TProcLinkRep: malloc failed");
        // A non-zero outputs argument demands exactly that many output channels; 0 accepts what
        // the structure says.
        if (!get_struc(p + offset, *struc) || (outputs && struc->outputs != outputs))
            return fail(__LINE__, "illegal struc");
        // Node data: outputs x (grid points + extra nodes)^inputs bytes, all present in the file.
        uint64_t need = struc->outputs;
        // With 3 inputs, 3 outputs, 17 grid points and no extra nodes this gives 3 * 17 * 17 * 17
        // = 14739 bytes. The stored length must match exactly.
        for (int k = 0; k < struc->inputs; ++k)
            need *= uint64_t(struc->grid_points) + struc->extra_nodes;
        if (need != struc->data_length || !fits(uint64_t(uint32_t(offset)) + struc->record_length, need, size))
            return fail(__LINE__, "illegal struc");
        // The range may run downwards, as with oc1 = 0 and oc0 = 255, so the smaller and the
        // larger end are sorted out before the call.
        table = md_tetra_new(struc->inputs, struc->outputs, struc->grid_points, int(std::min(struc->oc1, struc->oc0)),
                             int(std::max(struc->oc1, struc->oc0)), struc->extra_nodes);
        if (!table)
            return fail(__LINE__, create_msg);
        int32_t tsize = 0;
        uint8_t *tdata = md_tetrab_data(table, &tsize);
        // The copy below writes need bytes into the table's own storage, so both sizes have to
        // agree.
        if (uint64_t(tsize) != need)
            return fail(__LINE__, "illegal struc");
        // The nodes start behind the record length given in the file, which may exceed the known
        // size. The length is then reset to the size that put_struc writes.
        std::memcpy(tdata, p + uint32_t(offset) + struc->record_length, size_t(need));
        struc->record_length = kLinkTableStrucSize;
        return 1;
    };
    if (!read_table(dir.table_offset, dir.table_length, struc_, table_, 0,
                    "TProcLinkRep::TProcLinkRep: create cnvlut failed"))
        return 0;
    try {
        node_codes_.assign(struc_->inputs, 0);
    } catch (const std::bad_alloc &) {
        return fail(__LINE__, "TProcLinkRep::TProcLinkRep: create cnvlut failed");
    }
    // The gamut table is optional, but it must have one output and as many inputs as the main
    // table, since ConvertGamut yields one byte per sample and ApplyCurves gives both tables the
    // same input curves.
    if (dir.gamut_length != 0) {
        if (!read_table(dir.gamut_offset, dir.gamut_length, gamut_struc_, gamut_, 1,
                        "TProcLinkRep::TProcLinkRep: create gamlut failed"))
            return 0;
        if (gamut_struc_->inputs != struc_->inputs)
            return fail(__LINE__, "illegal struc");
    }
    // One null entry per signal is set up even when no curves follow, because SetLUTValues later
    // stores into these vectors by index.
    try {
        in_fwd_.assign(size_t(nin), nullptr);
        in_inv_.assign(size_t(nin), nullptr);
        out_fwd_.assign(size_t(nout), nullptr);
        out_inv_.assign(size_t(nout), nullptr);
    } catch (const std::bad_alloc &) {
        return fail(__LINE__, "TProcLinkRep::TProcLinkRep: create luts failed");
    }
    // A file without input curves is complete at this point and loads successfully.
    if (dir.curve_length == 0) {
        if (dir.out_curve_length != 0)
            reuse_error("TProcLinkRep::TProcLinkRep: olut not yet supported", kFile, __LINE__);
        return 1;
    }

    // Input curves: one byte per point and signal; the points are spread evenly over the
    // abscissa codes.
    const uint64_t C = dir.curve_offset;
    const uint32_t rl = uint32_t(nin + 175);
    // The order matters: the record length is read only once the record is known to lie inside the
    // file.
    if (!fits(C, rl, size) || get32(p + C) != rl)
        return fail(__LINE__, bad_format);
    auto rec = std::make_unique<LinkCurveRecord>();
    rec->record_length = rl;
    rec->data_length = get32(p + C + 4);
    rec->points = get16(p + C + 8);
    rec->x1 = getf_be(p + C + 12);
    rec->x0 = getf_be(p + C + 16);
    rec->y1 = getf_be(p + C + 20);
    rec->y0 = getf_be(p + C + 24);
    rec->map.assign(p + C + 172, p + C + 172 + nin);
    const int P = rec->points;
    const auto finite_pair = [](float a, float b) { return std::isfinite(a) && std::isfinite(b) && a != b; };
    // At least two points are needed because the abscissa is divided by P - 1. The ranges must be
    // finite with different ends, as SlotCurveByte and Mirror divide by the ordinate difference.
    if (P < 2 || P > qxcms_linkrep_limits::kMaxCurvePoints || rec->data_length != uint32_t(P * nin) ||
        !fits(C + rl, rec->data_length, size) || !finite_pair(rec->x1, rec->x0) || !finite_pair(rec->y1, rec->y0))
        return fail(__LINE__, bad_format);
    const uint8_t *cd = p + C + rl;
    const LinkTableStruc &s = *struc_;
    for (int k = 0; k < nin; ++k) {
        in_fwd_[size_t(k)] = lin_interp_double_new(100, nullptr);
        if (!in_fwd_[size_t(k)])
            return fail(__LINE__, "TProcLinkRep::TProcLinkRep: malloc failed");
        for (int l = 0; l < P; ++l) {
            double y = cd[size_t(k) * size_t(P) + size_t(l)];
            // In format 3 the fourth signal's bytes are output codes and are converted to the
            // curve's ordinate range. With oc0 = 255, oc1 = 0 and ordinates from 0 to 255, the
            // byte 255 becomes 0.
            if (header_.format == 3 && k == 3) {
                y = (y - double(s.oc0)) / double(s.oc1 - s.oc0);
                y = double(rec->y1 - rec->y0) * y + double(rec->y0);
            }
            // With five points over 0 to 255, point 1 lies at 255 * 1 / 4 = 63.75.
            lin_interp_double_addp(in_fwd_[size_t(k)], double(rec->x1 - rec->x0) * l / (P - 1) + double(rec->x0), y);
        }
    }
    // The record must be stored before the slot tables are computed, because SlotCurveByte takes
    // its ranges from there.
    in_record_ = std::move(rec);
    in_slots_made_ = true;
    // The curves are held per signal but applied per slot, so each slot looks up its signal; slots
    // without one stay without a table and read as the identity.
    for (int l = 0; l < 4; ++l) {
        const int t = SignalOfInputSlot(l);
        if (t == 255 || !in_fwd_[size_t(t)])
            continue;
        try {
            in_slot_[l].resize(256);
        } catch (const std::bad_alloc &) {
            return fail(__LINE__, "TProcLink::TProcLink: malloc failure\n");
        }
        for (int m = 0; m < 256; ++m)
            in_slot_[l][size_t(m)] = SlotCurveByte(in_fwd_[size_t(t)], l, m, false, 1);
    }
    ApplyCurves();
    if (dir.out_curve_length != 0)
        reuse_error("TProcLinkRep::TProcLinkRep: olut not yet supported", kFile, __LINE__);
    return 1;
}

// Loads a file and returns it in the convention that R asks for, either as it is or as a filled
// mirror. The caller owns the result; null means that loading or mirroring failed. R.format may be
// changed to the stored format.
TProcLinkRep *qxcms_pl_load_master(const char *folder, const char *file_name, LinkMirrorRequest &R)
{
    std::unique_ptr<TProcLinkRep> rep(new (std::nothrow) TProcLinkRep(folder, file_name));
    if (!rep || rep->status() != 0) {
        reuse_error("TProcLinkRep: load failed", kLoadFile, __LINE__);
        return nullptr;
    }
    const int stored = rep->format();
    // A format of -1 takes whatever is stored, and formats 0 and 1 stand in for each other, so a
    // difference between these two does not cause a mirror.
    if (R.format == -1 || (R.format == 1 && stored == 0) || (R.format == 0 && stored == 1))
        R.format = stored;
    const LinkTableStruc &s = *rep->structure();
    const LinkRepHeader &h = rep->header();
    bool mirror = R.format != stored;
    // A reversed range, such as 255 to 0 against a request for 0 to 255, differs at both ends and
    // leads to a mirror.
    if (!(double(s.ic1) == R.ic1 || double(s.ic0) == R.ic0))
        mirror = true;
    if (!(double(s.oc1) == R.oc1 || double(s.oc0) == R.oc0))
        mirror = true;
    if (std::memcmp(h.input_map, R.input_map, 4) != 0 || std::memcmp(h.output_map, R.output_map, 4) != 0)
        mirror = true;
    if (!mirror)
        return rep.release();
    // The transfer flag makes Mirror fill the nodes by converting through the loaded table. The
    // loaded representation is destroyed on return, so the mirror must stand on its own.
    TProcLinkRep *m = rep->Mirror(R, 1);
    if (!m)
        reuse_error("qxcms_pl_load_master: mirror creation failed", kLoadFile, __LINE__);
    return m;
}
