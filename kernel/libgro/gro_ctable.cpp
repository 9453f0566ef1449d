/*
 * Keeps the ink and colour tables of GRO raster files in memory, in a map keyed by the file
 * pointer, and converts them to and from the byte block stored in the file. An input file's block
 * is parsed the first time its tables are asked for; an output file gets tables through
 * gro_ct_new_table, which are then filled in and serialised by gro_ct_write_tables. The define and
 * get calls work on the current table of the current file, so both must be selected beforehand.
 * Numbers passed in are table, colour and ink indexes: tables count from 1, colours and inks from
 * 0.
 */
#include "libgro/gro_ctable.h"

#include "libgro/gro_spottable.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "libgro/grodispatch.h"
#include "reuse/reuse_utf8.h"
#include "libgro/grofio.h"

namespace {

constexpr const char* kModule = "grocolext";

using Record = std::array<uint8_t, kGRO_InkRecord>;

// One table: an ink record per ink, and a matrix holding one intensity byte per colour and ink in
// half-percent steps, 0 to 200. The row stride is inks + 2, so with 16 inks row 3 starts at byte
// 54. The two spare bytes exist in memory but are not written to the file. Both counts are
// allocated sizes; InksUsed and ColoursUsed work out how much is filled.
struct TablePair {
  int32_t inks = 0;     // allocated
  int32_t colours = 0;  // allocated
  std::vector<Record> records;
  std::vector<uint8_t> rows;  // colours x (inks + 2)
  uint8_t* row(int32_t c) { return rows.data() + static_cast<size_t>(c) * (static_cast<size_t>(inks) + 2); }
};

struct FileTables {
  std::vector<TablePair> pairs;
  int current = 0;  // 1-based; 0 none
  bool loaded = false;
};

// Map nodes do not move, so a FileTables reference survives other files being added. A TablePair
// pointer is weaker: it lives in a vector and dies when gro_ct_new_table makes that vector
// reallocate.
std::map<const GRO_FILE*, FileTables> gTables;

void Report(int line, int severity, const char* code, const char* message) {
  gro_report("LIBGRO", kModule, line, severity, code, message);
}

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
int32_t Long(const uint8_t* p) {
  // Widening to uint32_t before shifting keeps the top byte from being shifted into the sign bit
  // of an int.
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}
void PutWord(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLong(uint8_t* p, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool RasterFile() {
  const int kind = gro_file_kind();
  return kind == kGRO_LP || kind == kGRO_CT;
}
// A current file without a data pointer is taken to be one being written; input files have their
// contents there.
bool OutputFile() { return gro_current_file() && gro_current_file()->data == nullptr; }

// The tables of the current file, loading an input file's on first use.
FileTables* Tables(bool load = true) {
  GRO_FILE* f = gro_current_file();
  if (!f) return nullptr;
  FileTables& t = gTables[f];
  // The reader fills the same map entry that t refers to, so the result is visible here without a
  // second lookup. It marks the entry as loaded itself.
  if (load && !t.loaded && f->data) gro_ct_read_tables();
  return &t;
}

TablePair* CurrentPair(bool quietForInput = false) {
  // Old images, short-header and tiled images carry no colour tables: asking them is no error.
  if (gro_file_kind() > kGRO_CT) return nullptr;
  FileTables* t = Tables();
  if (t && t->current > 0 && static_cast<size_t>(t->current) <= t->pairs.size())
    return &t->pairs[static_cast<size_t>(t->current) - 1];
  // Getters pass quietForInput, so an input file without tables just yields null, while an output
  // file still gets the error.
  if (!quietForInput || OutputFile()) Report(__LINE__, 3, "NODAT", "No color table defined");
  return nullptr;
}

// Replaces whatever the table held with zeroed storage. On failure the table is reset to empty, so
// the counts never promise storage that is not there.
bool AllocatePair(TablePair& p, int32_t inks, int32_t colours) {
  try {
    p.inks = inks;
    p.colours = colours;
    p.records.assign(static_cast<size_t>(inks), Record{});
    p.rows.assign(static_cast<size_t>(colours) * (static_cast<size_t>(inks) + 2), 0);
    return true;
  } catch (const std::bad_alloc&) {
    p = TablePair();
    return false;
  }
}

bool GrowInks(TablePair& p, int32_t ink) {
  if (ink < p.inks) return true;
  // Growth goes in steps of eight and always passes the requested index. With 16 inks, asking for
  // ink 16 adds 8 (24 in total), and asking for ink 25 adds 9 / 8 * 8 + 8 = 16 (32 in total).
  const int64_t more = (int64_t{ink} - p.inks) / 8 * 8 + 8;
  const int64_t total = p.inks + more;
  // Both counts are stored as 16-bit words in the file, which sets the upper limit.
  if (total > 65535) {
    Report(__LINE__, 4, "SYSLIMIT", "Extend of ink table failed");
    return false;
  }
  // The colour rows widen first, then the ink records grow; either failing leaves the table as
  // it was.
  std::vector<uint8_t> rows;
  try {
    rows.assign(static_cast<size_t>(p.colours) * (static_cast<size_t>(total) + 2), 0);
  } catch (const std::bad_alloc&) {
    Report(__LINE__, 4, "NOMEMALL", "Expand of color table failed");
    return false;
  }
  // A wider table changes the stride, so each row has to be copied to its new offset; the added
  // ink columns stay zero.
  for (int32_t c = 0; c < p.colours; ++c)
    std::memcpy(rows.data() + static_cast<size_t>(c) * (static_cast<size_t>(total) + 2), p.row(c),
                static_cast<size_t>(p.inks) + 2);
  try {
    p.records.resize(static_cast<size_t>(total), Record{});
  } catch (const std::bad_alloc&) {
    Report(__LINE__, 4, "NOMEMALL", "Extend of ink table failed");
    return false;
  }
  // The swap and the new count come last because neither can throw. Until here the old rows still
  // match the old count.
  p.rows.swap(rows);
  p.inks = static_cast<int32_t>(total);
  return true;
}

// Unlike new inks, new colours leave the stride alone, so the zeroed rows are simply appended. The
// count changes after the resize has succeeded.
bool GrowColours(TablePair& p, int32_t colour) {
  if (colour < p.colours) return true;
  const int64_t more = (int64_t{colour} - p.colours) / 8 * 8 + 8;
  if (p.colours + more > 65535) {
    Report(__LINE__, 4, "NOMEMALL", "Extend of color table failed");
    return false;
  }
  try {
    p.rows.resize(static_cast<size_t>(p.colours + more) * (static_cast<size_t>(p.inks) + 2), 0);
    p.colours = static_cast<int32_t>(p.colours + more);
  } catch (const std::bad_alloc&) {
    Report(__LINE__, 4, "NOMEMALL", "Extend of color table failed");
    return false;
  }
  return true;
}

// Gives the highest defined ink index plus one, not a tally: if ink 4 alone is defined the answer
// is 5. An ink counts when its kind, its code or the first byte of its name is non-zero; screen
// settings, category or densities alone do not count.
int32_t InksUsed(const TablePair& p) {
  int32_t used = 0;
  for (int32_t i = 0; i < p.inks; ++i) {
    const Record& r = p.records[static_cast<size_t>(i)];
    if (r[6] != 0 || Long(r.data() + 16) != 0 || r[20] != 0) used = i + 1;
  }
  return used;
}
// Also the highest index plus one. A colour with all intensities zero looks the same as an
// undefined one, so such colours at the end are left out.
int32_t ColoursUsed(TablePair& p) {
  int32_t used = 0;
  for (int32_t c = 0; c < p.colours; ++c) {
    const uint8_t* row = p.row(c);
    for (int32_t i = 0; i < p.inks; ++i)
      if (row[i]) {
        used = c + 1;
        break;
      }
  }
  return used;
}

// Without a header the version is 1, which selects the old, shorter ink record.
int FileVersion() { return gro_header() ? gro_header_word(kGRO_hVERSION) : 1; }

// Packs a record into the old layout. The word at offset 8 keeps its low byte, so 300 becomes 44,
// and a name keeps its first four bytes. Name and code share the same four bytes here, and the
// kind decides which of them is stored.
void ToOld(const Record& r, uint8_t* out) {
  std::memset(out, 0, kGRO_OldInkRecord);
  std::memcpy(out, r.data(), 5);
  out[5] = static_cast<uint8_t>(Word(r.data() + 8));
  out[6] = r[5];
  out[7] = r[6];
  if (r[6] >= kGRO_InkNamed) {
    for (int i = 0; i < 4 && r[20 + i]; ++i) out[8 + i] = r[20 + static_cast<size_t>(i)];
  } else {
    std::memcpy(out + 8, r.data() + 16, 4);
  }
}
// Reverses ToOld. The kind again tells whether the shared four bytes are a name or a code, and
// since the record starts zeroed, a full four-byte name is still terminated.
Record FromOld(const uint8_t* in) {
  Record r{};
  std::memcpy(r.data(), in, 5);
  PutWord(r.data() + 8, in[5]);
  r[5] = in[6];
  r[6] = in[7];
  if (in[7] >= kGRO_InkNamed) {
    for (int i = 0; i < 4 && in[8 + i]; ++i) r[20 + static_cast<size_t>(i)] = in[8 + i];
  } else {
    std::memcpy(r.data() + 16, in + 8, 4);
  }
  return r;
}

// Appends one block per table: colour count, ink count, ink records, then the rows without their
// spare bytes. gro_ct_read_tables expects exactly this order, so the two must change together.
void Blocks(FileTables& t, int version, std::vector<uint8_t>& out) {
  const bool old = version < 2;
  for (TablePair& p : t.pairs) {
    const size_t start = out.size();
    uint8_t counts[4];
    PutWord(counts, static_cast<uint32_t>(p.colours));
    PutWord(counts + 2, static_cast<uint32_t>(p.inks));
    out.insert(out.end(), counts, counts + 4);
    for (const Record& r : p.records) {
      if (old) {
        uint8_t o[kGRO_OldInkRecord];
        ToOld(r, o);
        out.insert(out.end(), o, o + kGRO_OldInkRecord);
      } else {
        out.insert(out.end(), r.begin(), r.end());
      }
    }
    for (int32_t c = 0; c < p.colours; ++c) out.insert(out.end(), p.row(c), p.row(c) + p.inks);
    // Padding each block to an even size makes the next one start on an even offset, which the
    // reader relies on.
    if ((out.size() - start) % 2) out.push_back(0);
  }
}

}  // namespace

// Resizes the current table and wipes its contents. The first table needs at least one colour;
// later ones may start with none and get rows from gro_ct_define_colour.
int gro_ct_init_table(int32_t inks, int32_t colours) {
  FileTables* t = Tables();
  if (!t || t->current < 1) return 0;
  if (inks <= 0 || (colours <= 0 && t->current == 1)) {
    gro_report_plain(3, "Cannot initialise color table with zero inks or colors");
    return 0;
  }
  if (inks > 65535 || colours > 65535 ||
      !AllocatePair(t->pairs[static_cast<size_t>(t->current) - 1], inks, colours < 0 ? 0 : colours)) {
    gro_report_plain(4, "Out of memory when initialising color table");
    return 0;
  }
  return 1;
}

// Adds a table, makes it current and returns its 1-based number, or 0 on failure. Negative
// arguments ask for defaults: 8 colours with both others at -1 give 16 inks and 8 predefined
// colours.
int gro_ct_new_table(int32_t colours, int32_t predefined, int32_t inks) {
  if (gro_file_kind() > kGRO_CT || gro_file_kind() < 0) {
    Report(__LINE__, 3, "INVREQ", "Color table initialisation not allowed on this type of GRO file.");
    return 0;
  }
  if (gro_file_kind() == kGRO_Drawing) {
    Report(__LINE__, 3, "ASSERT", "Internal error");
    return 0;
  }
  FileTables* t = Tables();
  if (!t) return 0;
  if (inks < 0) inks = 16;
  if (predefined < 0) predefined = colours;
  // Predefined colours form a diagonal in the matrix, so their number must fit both the inks and
  // the colours.
  if (predefined > inks) predefined = inks;
  if (predefined > colours) predefined = colours;
  try {
    if (t->pairs.size() == t->pairs.capacity()) t->pairs.reserve(t->pairs.size() + 10);
    t->pairs.emplace_back();
  } catch (const std::bad_alloc&) {
    Report(__LINE__, 4, "NOMEMALL", "Allocation of ink table failed");
    return 0;
  }
  // gro_ct_init_table works on the current table, so the new one has to be selected before the
  // call. If that fails, the last remaining table becomes current, or 0 when there is none.
  t->current = static_cast<int>(t->pairs.size());
  if (!gro_ct_init_table(inks, colours)) {
    t->pairs.pop_back();
    t->current = static_cast<int>(t->pairs.size());
    return 0;
  }
  char trace[96];
  std::snprintf(trace, sizeof trace, "Created colortable to accomodate %d inks and %d colors.", inks, colours);
  gro_trace(3, trace);
  TablePair& p = t->pairs.back();
  // Colour i becomes 100 percent of ink i, as 200 half-percent steps.
  for (int32_t i = 0; i < predefined; ++i) p.row(i)[i] = 200;
  return static_cast<int>(t->pairs.size());
}

// A number out of range returns 0 and leaves the selection as it was.
int gro_ct_select_table(int n) {
  FileTables* t = Tables();
  if (!t || n < 1 || static_cast<size_t>(n) > t->pairs.size()) return 0;
  char trace[48];
  std::snprintf(trace, sizeof trace, "Setting colortable %d.", n);
  gro_trace(3, trace);
  t->current = n;
  return n;
}

// Replaces the whole colour: inks missing from the list end up at zero, and if an ink is listed
// twice the later entry wins. The colour range grows on demand, the ink range does not. An entry
// out of range is reported and skipped, making the result 0 although the other entries are stored.
int gro_ct_define_colour(int32_t colour, const GRO_InkShare* pairs, int32_t count) {
  TablePair* p = CurrentPair();
  if (!p || colour < 0 || count < 0 || (count > 0 && !pairs)) return 0;
  if (!GrowColours(*p, colour)) return 0;
  uint8_t* row = p->row(colour);
  std::memset(row, 0, static_cast<size_t>(p->inks));
  int stored = 1;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t ink = pairs[k].ink;
    // Intensities are cut to half percents: 33.3 gives 66.6, is stored as 66 and reads back as
    // 33.0.
    const double v = std::trunc(2.0 * static_cast<double>(pairs[k].percent));
    char trace[48];
    if (ink < 0 || ink >= p->inks) {
      Report(__LINE__, 3, "INVREQ", "Color specification out of range");
      std::snprintf(trace, sizeof trace, " ink = %d, total inks = %d", ink, p->inks);
      gro_trace(4, trace);
      stored = 0;
      continue;
    }
    // Written as a negated range test so that NaN, which fails both comparisons, is rejected too.
    if (!(v >= 0 && v <= 200)) {
      Report(__LINE__, 3, "INVREQ", "Color specification out of range");
      std::snprintf(trace, sizeof trace, " inten = %d",
                    std::isfinite(v) ? static_cast<int>(std::fmax(std::fmin(v, 1e9), -1e9)) : -1);
      gro_trace(4, trace);
      stored = 0;
      continue;
    }
    row[ink] = static_cast<uint8_t>(v);
  }
  return stored;
}

// Returns how many inks the colour uses even when that exceeds max, so a caller can pass a null
// out to learn the size first. A failure gives -1, which differs from 0 for an empty colour.
int32_t gro_ct_get_colour(int32_t colour, GRO_InkShare* out, int32_t max) {
  TablePair* p = CurrentPair(true);
  if (!p) return -1;
  if (colour < 0 || colour >= p->colours) {
    Report(__LINE__, 3, "INVREQ", "Color specification out of range");
    return -1;
  }
  const uint8_t* row = p->row(colour);
  int32_t n = 0;
  for (int32_t i = 0; i < p->inks; ++i) {
    if (!row[i]) continue;
    if (out && n < max) out[n] = {i, static_cast<float>(row[i] * 0.5)};
    ++n;
  }
  return n;
}

// Defines an ink, growing the table if needed. Returns 0 on success, -1 without a table or with an
// unusable index, -2 for a file kind that has no tables, and -3 for an unknown spot colour.
int gro_ct_define_ink(int32_t ink, int kind, int32_t code, const char* name, int32_t category, double d1, double d2,
                      double d3) {
  if (gro_file_kind() > kGRO_CT) return -2;
  TablePair* p = CurrentPair();
  if (!p) return -1;
  if (ink < 0 || !GrowInks(*p, ink)) return -1;
  Record& r = p->records[static_cast<size_t>(ink)];
  int32_t stored = kind == kGRO_InkProcess ? code : 0;
  if (kind == kGRO_InkSpot || kind == -1) {
    // Spot colours are kept by their internal code: kind 1 gives the public number, kind -1
    // the name.
    stored = kind == kGRO_InkSpot ? gro_spot_by_number(code, nullptr) : gro_basic_colour_code(name);
    // Checked before the record is touched, so a rejected spot colour leaves the ink's earlier
    // definition intact.
    if (stored < 0) {
      Report(__LINE__, 3, "INVDAT", "Not a valid wqz color code");
      return -3;
    }
    kind = kGRO_InkSpot;
  }
  r[6] = static_cast<uint8_t>(kind);
  PutLong(r.data() + 16, stored);
  // Clearing all 16 bytes removes an earlier name and guarantees a terminator, as at most 15 bytes
  // are copied below.
  std::memset(r.data() + 20, 0, 16);
  if (kind == kGRO_InkNamed && name && utf8_is_valid(name)) {
    // A UTF-8 name keeps whole characters within its 15 bytes.
    utf8_copy_text(reinterpret_cast<char*>(r.data() + 20), name, 16);
  } else if (kind == kGRO_InkNamed && name) {
    const size_t n = std::strlen(name);
    std::memcpy(r.data() + 20, name, n < 15 ? n : 15);
  }
  if (category >= 0) r[0] = static_cast<uint8_t>(category);
  // A negative d1 keeps all three stored values. Otherwise each is held in half units within one
  // byte: 1.7 is stored as 3 and reads back as 1.5, and anything from 127.5 up is stored as 255.
  if (d1 >= 0) {
    const double d[3] = {d1, d2, d3};
    for (int i = 0; i < 3; ++i) {
      const double v = std::trunc(2.0 * d[i]);
      r[1 + static_cast<size_t>(i)] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
  return 0;
}

// The value is written on each call, cut to 16 bits, whereas a negative angle or param keeps what
// is stored. A param of 256 or more is stored as 0.
int gro_ct_set_ink_screen(int32_t ink, int32_t value, int32_t angle, int32_t param) {
  TablePair* p = CurrentPair();
  if (!p || ink < 0 || !GrowInks(*p, ink)) return 0;
  Record& r = p->records[static_cast<size_t>(ink)];
  PutWord(r.data() + 8, static_cast<uint32_t>(value));
  if (angle >= 0) r[5] = static_cast<uint8_t>(angle);
  if (param >= 0) r[4] = static_cast<uint8_t>(param >= 256 ? 0 : param);
  return 1;
}

int gro_ct_get_ink_screen(int32_t ink, int32_t* value, int32_t* angle, int32_t* param) {
  TablePair* p = CurrentPair(true);
  if (!p) return 0;
  if (ink < 0 || ink >= p->inks) {
    Report(__LINE__, 3, "INVREQ", "Ink specification out of range");
    return 0;
  }
  const Record& r = p->records[static_cast<size_t>(ink)];
  if (value) *value = Word(r.data() + 8);
  if (angle) *angle = r[5];
  if (param) *param = r[4];
  return 1;
}

// On entry kind carries a request, on return the ink's kind. For a spot ink, -1 asks for the name
// and -2 for the stored kind and internal code untranslated. The name buffer must hold 16 bytes.
int gro_ct_get_ink(int32_t ink, int* kind, int32_t* code, int32_t* category, double* d1, double* d2, double* d3,
                   char* name) {
  TablePair* p = CurrentPair(true);
  if (!p) return 0;
  if (ink < 0 || ink >= p->inks) {
    Report(__LINE__, 3, "INVREQ", "Ink specification out of range");
    return 0;
  }
  const Record& r = p->records[static_cast<size_t>(ink)];
  // Read before the next line overwrites kind with the answer.
  const int request = kind ? *kind : 0;
  if (kind) *kind = r[6];
  if (code) *code = Long(r.data() + 16);
  char spotName[kGRO_SpotNameMax + 1] = {};
  bool spotNamed = false;
  if (r[6] == kGRO_InkSpot && request != -2) {
    // A spot ink answers with its public number, or with its name: asked for (-1), or when the
    // colour is known only by name (kind 3).
    int32_t number = -1;
    gro_spot_by_code(Long(r.data() + 16), spotName, &number);
    if (request == -1) {
      if (kind) *kind = -1;
      spotNamed = true;
    } else if (number >= 0 && (number & kGRO_SpotNameOnly)) {
      // A colour known only by its name: the record's own name, or the spot table's when the
      // record has none (a spot ink's record keeps no name of its own when written here).
      if (kind) *kind = kGRO_InkNamed;
      spotNamed = r[20] == 0;
    }
    // A request by name leaves the internal code in place; otherwise the public number replaces
    // it.
    if (code && request != -1) *code = number;
  }
  if (category) *category = r[0];
  if (d1) *d1 = r[1] * 0.5;
  if (d2) *d2 = r[2] * 0.5;
  if (d3) *d3 = r[3] * 0.5;
  if (name && spotNamed) {
    std::memcpy(name, spotName, 16);
    name[15] = 0;
  } else if (name) {
    std::memcpy(name, r.data() + 20, 16);
    name[15] = 0;
  }
  return 1;
}

int32_t gro_ct_colours_used() {
  TablePair* p = CurrentPair(true);
  return p ? ColoursUsed(*p) : -1;
}
int32_t gro_ct_inks_used() {
  TablePair* p = CurrentPair(true);
  return p ? InksUsed(*p) : -1;
}

// Parses the input file's block and returns the number of tables, 0 if there is nothing to do, or
// -1 when memory runs out. Tables read before a corrupt block are kept.
int gro_ct_read_tables() {
  GRO_FILE* f = gro_current_file();
  if (!f || !RasterFile()) return 0;
  FileTables& t = gTables[f];
  if (t.loaded) return 0;
  // Set before parsing, so a file with no tables or a damaged block is not parsed and reported
  // again on each access.
  t.loaded = true;
  gro_trace(3, "Reading color table.");
  const int count = gro_header_word(kGRO_hColourTables);
  size_t length = 0;
  const uint8_t* block = gro_colour_tables(&length);
  if (count == 0 || !block) {
    gro_trace(2, "No color definitions found!");
    return 0;
  }
  const bool old = FileVersion() < 2;
  const size_t recordSize = old ? kGRO_OldInkRecord : kGRO_InkRecord;
  size_t at = 0;
  for (int k = 0; k < count; ++k) {
    if (at + 4 > length) {
      Report(__LINE__, 3, "CORRUPT", "Corrupt file ?!");
      break;
    }
    const int32_t colours = Word(block + at);
    int32_t inks = Word(block + at + 2);
    if (inks == 0) inks = 16;
    // The records and rows must lie inside the colour-tables area.
    const size_t need = static_cast<size_t>(inks) * (static_cast<size_t>(colours) + recordSize);
    // The subtraction cannot wrap, because the check at the top of the loop has established that
    // at + 4 fits in length.
    if (need > length - at - 4) {
      Report(__LINE__, 3, "CORRUPT", "Corrupt file ?!");
      break;
    }
    t.pairs.emplace_back();
    TablePair& p = t.pairs.back();
    if (!AllocatePair(p, inks, colours)) {
      Report(__LINE__, 3, "NOMEMALL", "Could not load color tables");
      t.pairs.pop_back();
      return -1;
    }
    const uint8_t* q = block + at + 4;
    for (int32_t i = 0; i < inks; ++i, q += recordSize) {
      if (old)
        p.records[static_cast<size_t>(i)] = FromOld(q);
      else
        std::memcpy(p.records[static_cast<size_t>(i)].data(), q, kGRO_InkRecord);
    }
    // Rows are packed in the file but have two spare bytes in memory, so they are copied one by
    // one.
    for (int32_t c = 0; c < colours; ++c, q += inks) std::memcpy(p.row(c), q, static_cast<size_t>(inks));
    at += 4 + need;
    if (at % 2) ++at;
  }
  if (!t.pairs.empty()) t.current = 1;
  return static_cast<int>(t.pairs.size());
}

// Measures by serialising into a scratch buffer, so the size agrees with what gro_ct_write_tables
// produces for that version.
size_t gro_ct_table_bytes(int version) {
  FileTables* t = Tables();
  if (!t) return 0;
  std::vector<uint8_t> bytes;
  Blocks(*t, version, bytes);
  return bytes.size();
}

int gro_ct_write_tables() {
  GRO_FILE* f = gro_current_file();
  if (!f || f->data || !RasterFile()) return 0;
  // Uses find rather than Tables so that a file without tables does not gain an empty entry.
  auto it = gTables.find(f);
  if (it == gTables.end() || it->second.pairs.empty()) return 0;
  char trace[48];
  std::snprintf(trace, sizeof trace, "Writing %d color tables(s)", static_cast<int>(it->second.pairs.size()));
  gro_trace(3, trace);
  std::vector<uint8_t> bytes;
  Blocks(it->second, FileVersion(), bytes);
  gro_set_colour_tables(bytes.data(), bytes.size(), static_cast<int>(it->second.pairs.size()));
  return static_cast<int>(it->second.pairs.size());
}

// Has to run while the file is still current. An entry left behind would be picked up by a later
// file allocated at the same address.
void gro_ct_free_tables() {
  GRO_FILE* f = gro_current_file();
  if (f) gTables.erase(f);
}

namespace {
struct StandardInk {
  int32_t code;
  const char* name;
};
// The position in this array is the value gro_standard_ink returns, so reordering entries changes
// results for callers.
constexpr StandardInk kStandardInks[] = {{99, "Trans. White"}, {801, "Process Yellow"}};
}  // namespace

// Looks up a code and returns its index or -1: 801 gives 1 and "Process Yellow". The name is set
// to null first, so it is defined on failure too, and it points to static text the caller must not
// free.
int gro_standard_ink(int32_t code, const char** name) {
  if (name) *name = nullptr;
  if (code < 0 || code > 0xFFFF) return -1;
  for (int i = 0; i < static_cast<int>(sizeof kStandardInks / sizeof kStandardInks[0]); ++i) {
    if (kStandardInks[i].code != code) continue;
    if (name) *name = kStandardInks[i].name;
    return i;
  }
  return -1;
}
