/*
 * Keeps the ink and colour tables of each native file in memory and converts them to and from the
 * byte blocks of the file. The lists hang on the file pointer in one shared map, and the functions
 * work on the current file, so the right file must be current before a call. An input file's
 * blocks are read at the first access; for an output file a table is created, then its inks and
 * then its colours are defined, and the blocks are built at the end. For files that are not
 * drawings several functions hand over to the gro_ct functions.
 */
#include "libgro/gro_icoltable.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <new>

#include "libgro/gro_ctable.h"
#include "libgro/gro_spottable.h"
#include "libgro/grodispatch.h"
#include "libgro/grofio.h"
#include "libgro/groutils.h"
#include "reuse/reuse_utf8.h"

namespace {

using Record = std::array<uint8_t, 36>;

// One colour as a run of pairs in the table's pool; a count of 0 is a colour without ink.
struct Entry {
  int32_t count = 0;
  size_t first = 0;
};

// Inks and colours are numbered by their place from 0. Colours are held as pairs, not full rows,
// so a colour costs only the inks it uses. The maximum is the intensity that stands for full ink.
struct Table {
  int32_t maximum = 0;
  std::vector<Record> inks;
  std::vector<Entry> colours;
  std::vector<GRO_ColourPair> pool;
};

// The current table counts from 1, and 0 means none.
struct List {
  std::vector<Table> tables;
  int current = 0;
  bool loaded = false;
};

// A map keeps its elements in place, so a List pointer stays good when other files are added; it
// ends with gro_icol_free_tables.
std::map<const GRO_FILE*, List> gLists;

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void PutWord(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

bool Drawing() { return gro_file_kind() == kGRO_Drawing; }

// The current file's list, its blocks read from the file the first time; *complete says whether
// every block the header counts was read.
List* CurrentList(bool* complete = nullptr) {
  if (complete) *complete = true;
  GRO_FILE* f = gro_current_file();
  if (!f) return nullptr;
  List& l = gLists[f];
  if (!l.loaded) {
    // Set before the read, so a failed read is not tried again and *complete can be false only on
    // the call that did the reading.
    l.loaded = true;
    size_t length = 0;
    if (f->data) {
      if (const uint8_t* bytes = gro_colour_tables(&length)) {
        const int count = gro_header_word(kGRO_hColourTables);
        const int read = gro_icol_read_blocks(bytes, length, count, gro_header_word(kGRO_hVERSION));
        if (complete) *complete = read == count;
      }
    }
  }
  return &l;
}

// The pointer holds until a table is added to the list, which may move all tables.
Table* CurrentTable() {
  List* l = CurrentList();
  if (!l || l->current < 1 || static_cast<size_t>(l->current) > l->tables.size()) return nullptr;
  return &l->tables[static_cast<size_t>(l->current) - 1];
}

// Makes sure the ink has a record; numbers skipped on the way get blank ones. With 2 inks, ink 5
// brings the table to 6 records, of which 2 to 4 stay zero until defined.
bool GrowInks(Table& t, int32_t ink) {
  if (ink < 0 || ink > 65535) return false;
  if (static_cast<size_t>(ink) < t.inks.size()) return true;
  try {
    t.inks.resize(static_cast<size_t>(ink) + 1, Record{});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

int gro_icol_load_tables() {
  bool complete = true;
  return CurrentList(&complete) && complete ? 1 : 0;
}

int gro_new_colour_table(int32_t maximum) {
  if (!Drawing()) return 0;
  List* l = CurrentList();
  if (!l) return 0;
  try {
    if (l->tables.size() == l->tables.capacity()) l->tables.reserve(l->tables.size() + 5);
    l->tables.emplace_back();
  } catch (const std::bad_alloc&) {
    return 0;
  }
  l->tables.back().maximum = maximum;
  // The new table becomes current at once, so the ink and colour definitions that follow go into
  // it.
  l->current = static_cast<int>(l->tables.size());
  return l->current;
}

int gro_select_colour_table(int n) {
  if (!Drawing()) return gro_ct_select_table(n);
  List* l = CurrentList();
  if (!l || n < 1 || static_cast<size_t>(n) > l->tables.size()) return 0;
  l->current = n;
  return n;
}

// The inks must be defined first, as a pair naming an ink beyond the table is refused. All pairs
// are checked before anything is changed, so a refused call leaves the colour as it was.
int gro_define_colour(int32_t colour, const GRO_ColourPair* pairs, int32_t count) {
  Table* t = CurrentTable();
  if (!t) return 0;
  const auto inks = static_cast<int32_t>(t->inks.size());
  bool ok = t->maximum > 0 && colour >= 0 && colour <= 65535 && count >= 0 && count <= inks && (count == 0 || pairs);
  for (int32_t i = 0; ok && i < count; ++i) ok = pairs[i].ink < inks;
  if (!gro_assert(ok)) return 0;
  try {
    if (static_cast<size_t>(colour) >= t->colours.size()) t->colours.resize(static_cast<size_t>(colour) + 1);
    Entry& e = t->colours[static_cast<size_t>(colour)];
    // The pairs go to the end of the pool; defining a colour again points it at the new run, and
    // the old pairs stay behind unused.
    e.first = t->pool.size();
    e.count = count;
    for (int32_t i = 0; i < count; ++i) {
      GRO_ColourPair p = pairs[i];
      // Too high an intensity is reported and lowered, not refused: with a maximum of 1000, 1200
      // is stored as 1000.
      if (p.intensity > t->maximum) {
        gro_report("LIBGRO", "gro_icoltable", __LINE__, 2, "INVDAT",
                   "Color intensity specified is beyond maximun limit, so clipping it to maximum value");
        p.intensity = static_cast<uint16_t>(t->maximum);
      }
      t->pool.push_back(p);
    }
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

// With null pairs it answers just the count. No capacity is passed, so the caller's array must
// have room for all pairs of the colour, up to 64 when the file is not a drawing.
int32_t gro_get_colour_def(int32_t colour, GRO_ColourPair* pairs) {
  if (!Drawing()) {
    GRO_InkShare shares[64];
    const int32_t n = gro_ct_get_colour(colour, shares, 64);
    if (n < 0) return n;
    const int32_t k = n < 64 ? n : 64;
    // Percent becomes half percent to match the maximum of 200 that gro_max_intensity gives for
    // these files: 12.5 becomes 25.
    for (int32_t i = 0; i < k && pairs; ++i)
      pairs[i] = {static_cast<uint16_t>(shares[i].ink), static_cast<uint16_t>(std::lround(2.0 * shares[i].percent))};
    return k;
  }
  Table* t = CurrentTable();
  if (!t || colour < 0 || static_cast<size_t>(colour) >= t->colours.size()) return -1;
  const Entry& e = t->colours[static_cast<size_t>(colour)];
  for (int32_t i = 0; i < e.count && pairs; ++i) pairs[i] = t->pool[e.first + static_cast<size_t>(i)];
  return e.count;
}

// Fills the 36-byte record: category in byte 0, display values in 1 to 3, kind in 6, code in 16 to
// 19 with the low byte first, name in 20 to 35. The screen bytes 4, 5, 8 and 9 are left as they
// are, so gro_set_ink_screen may be called before or after.
int gro_define_ink(int32_t ink, int kind, int32_t code, const char* name, int32_t category, int32_t d1, int32_t d2,
                   int32_t d3) {
  Table* t = CurrentTable();
  if (!t || !GrowInks(*t, ink)) return 0;
  Record& r = t->inks[static_cast<size_t>(ink)];
  r[0] = static_cast<uint8_t>(category);
  r[1] = static_cast<uint8_t>(d1);
  r[2] = static_cast<uint8_t>(d2);
  r[3] = static_cast<uint8_t>(d3);
  r[6] = static_cast<uint8_t>(kind);
  for (int i = 0; i < 4; ++i)
    r[16 + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(code) >> (8 * i));
  // Clears the whole name field first, so nothing of a longer earlier name remains and the text
  // ends in a zero byte.
  std::memset(r.data() + 20, 0, 16);
  if (name && utf8_is_valid(name)) {
    // A UTF-8 name is cut at a character's end: a character split at byte 15 would leave a name
    // the reader takes for ANSI text.
    utf8_copy_text(reinterpret_cast<char*>(r.data() + 20), name, 16);
  } else if (name) {
    const size_t n = std::strlen(name);
    std::memcpy(r.data() + 20, name, n < 15 ? n : 15);
  }
  return 1;
}

int gro_set_ink_screen(int32_t ink, int32_t value, int32_t angle, int32_t param) {
  if (!Drawing()) return gro_ct_set_ink_screen(ink, value, angle, param);
  Table* t = CurrentTable();
  if (!t || !GrowInks(*t, ink)) return 0;
  Record& r = t->inks[static_cast<size_t>(ink)];
  r[8] = static_cast<uint8_t>(value);
  r[9] = static_cast<uint8_t>(value >> 8);
  r[5] = static_cast<uint8_t>(angle);
  // A param outside 0 to 255 is stored as 0, whereas the angle above just keeps its low byte.
  r[4] = static_cast<uint8_t>(param >= 256 || param < 0 ? 0 : param);
  return 1;
}

int gro_get_ink_def(int32_t ink, int* kind, int32_t* code, char* name, int32_t* category, int32_t* d1, int32_t* d2,
                    int32_t* d3) {
  if (!Drawing()) {
    double v1 = 0, v2 = 0, v3 = 0;
    // Asks gro_ct_get_ink for internal codes, which the spot table look-up below needs.
    int k = -2;
    int32_t internal = 0;
    if (!gro_ct_get_ink(ink, &k, &internal, category, &v1, &v2, &v3, name)) return 0;
    int32_t reported = internal;
    if (k == kGRO_InkSpot) {
      // A spot ink by the spot table's name and its public number.
      char spot[kGRO_SpotNameMax + 1] = {};
      int32_t number = -1;
      if (gro_spot_by_code(internal, spot, &number)) {
        reported = number;
        if (name) {
          std::memset(name, 0, 16);
          std::memcpy(name, spot, std::min<size_t>(std::strlen(spot), 15));
        }
      }
    }
    if (kind) *kind = k;
    if (code) *code = reported;
    // The display values arrive as fractions and leave as whole hundredths: 0.5 becomes 50.
    if (d1) *d1 = static_cast<int32_t>(std::lround(v1 * 100));
    if (d2) *d2 = static_cast<int32_t>(std::lround(v2 * 100));
    if (d3) *d3 = static_cast<int32_t>(std::lround(v3 * 100));
    // The process inks 1 to 4 are named by their letter, so code 3 gives "C".
    if (name && k == kGRO_InkProcess && internal >= 1 && internal <= 4) {
      static const char* kNames[] = {"Y", "M", "C", "K"};
      std::memset(name, 0, 16);
      name[0] = kNames[internal - 1][0];
    }
    return 1;
  }
  Table* t = CurrentTable();
  if (!t || ink < 0 || static_cast<size_t>(ink) >= t->inks.size()) return 0;
  const Record& r = t->inks[static_cast<size_t>(ink)];
  const auto stored = static_cast<int32_t>(r[16] | (r[17] << 8) | (r[18] << 16) | (static_cast<uint32_t>(r[19]) << 24));
  if (kind) {
    *kind = r[6];
    // A spot colour known only by its name (bit 15 of its public number) is a named ink.
    int32_t number = -1;
    // The number must be tested for being non-negative first: -1 has all bits set and would pass
    // the bit test.
    if (r[6] == kGRO_InkSpot && gro_spot_by_code(stored, nullptr, &number) && number >= 0 &&
        (number & kGRO_SpotNameOnly))
      *kind = kGRO_InkNamed;
  }
  if (code) *code = stored;
  if (name) {
    // The caller's name buffer must hold 16 bytes.
    std::memcpy(name, r.data() + 20, 16);
    name[15] = 0;
  }
  if (category) *category = r[0];
  if (d1) *d1 = r[1];
  if (d2) *d2 = r[2];
  if (d3) *d3 = r[3];
  return 1;
}

int32_t gro_inks_used() {
  if (!Drawing()) return gro_ct_inks_used();
  Table* t = CurrentTable();
  return t ? static_cast<int32_t>(t->inks.size()) : -1;
}

int gro_get_ink_screen(int32_t ink, int32_t* value, int32_t* angle, int32_t* param) {
  if (!Drawing()) return gro_ct_get_ink_screen(ink, value, angle, param) ? 1 : 0;
  Table* t = CurrentTable();
  if (!t || ink < 0 || static_cast<size_t>(ink) >= t->inks.size()) return 0;
  const Record& r = t->inks[static_cast<size_t>(ink)];
  if (value) *value = Word(r.data() + 8);
  if (angle) *angle = r[5];
  if (param) *param = r[4];
  return 1;
}

int32_t gro_max_intensity() {
  if (!Drawing()) return 200;
  Table* t = CurrentTable();
  return t ? t->maximum : -1;
}

// Each table becomes a head of counts, the ink records and one row of intensities per colour. The
// head has a word for the maximum only from version 6 on; older rows hold one byte per ink, scaled
// to a maximum of 200.
void gro_icol_write_blocks(int version, std::vector<uint8_t>& out) {
  List* l = CurrentList();
  if (!l) return;
  for (Table& t : l->tables) {
    const size_t start = out.size();
    if (version >= 6) PutWord(out, static_cast<uint32_t>(t.maximum));
    PutWord(out, static_cast<uint32_t>(t.colours.size()));
    // Blocks before version 6 read a count of 0 inks as 16: a table without inks is written
    // with 16 blank ones, which its colours do not use, so that it and the blocks behind it
    // read back.
    const size_t blank = version < 6 && t.inks.empty() ? 16 : 0;
    PutWord(out, static_cast<uint32_t>(t.inks.size() + blank));
    out.insert(out.end(), blank * (version >= 3 ? 36 : 12), 0);
    for (const Record& r : t.inks) {
      if (version >= 3) {
        out.insert(out.end(), r.begin(), r.end());
      } else {
        // The 12-byte record takes just the low byte of the screen value, and its last four bytes
        // hold the start of the name for kinds from 3 on, otherwise the code.
        uint8_t o[12] = {r[0], r[1], r[2], r[3], r[4], r[8], r[5], r[6], 0, 0, 0, 0};
        std::memcpy(o + 8, r[6] >= 3 ? r.data() + 20 : r.data() + 16, 4);
        out.insert(out.end(), o, o + 12);
      }
    }
    // One row is reused for all colours, so it is cleared for each; inks a colour does not name
    // are written as 0.
    std::vector<uint32_t> row(t.inks.size() + blank);
    for (const Entry& e : t.colours) {
      std::fill(row.begin(), row.end(), 0u);
      for (int32_t i = 0; i < e.count; ++i) {
        const GRO_ColourPair& p = t.pool[e.first + static_cast<size_t>(i)];
        if (p.ink < row.size()) row[p.ink] = p.intensity;
      }
      // Scaling to 200 adds half the maximum to round to the nearest: 500 of 1000 gives (100000 +
      // 500) / 1000 = 100.
      for (uint32_t v : row) {
        if (version >= 6)
          PutWord(out, v);
        else
          out.push_back(static_cast<uint8_t>(
              t.maximum > 0 ? (v * 200 + static_cast<uint32_t>(t.maximum) / 2) / static_cast<uint32_t>(t.maximum) : 0));
      }
    }
    if (version >= 4 && (out.size() - start) % 2) out.push_back(0);
  }
}

// Appends the blocks to the current file's list and stops at the first one that does not fit; the
// blocks before it are kept, and the answer tells how many were read.
int gro_icol_read_blocks(const uint8_t* bytes, size_t length, int count, int version) {
  // Goes to the map directly, because CurrentList would itself start a read for a list not yet
  // loaded.
  List* l = &gLists[gro_current_file()];
  const size_t head = version >= 6 ? 6 : 4;
  const size_t recordSize = version >= 3 ? 36 : 12;
  const size_t value = version >= 6 ? 2 : 1;
  size_t at = 0;
  int read = 0;
  for (int k = 0; k < count; ++k) {
    if (length - at < head) break;
    const uint8_t* p = bytes + at;
    const int32_t maximum = version >= 6 ? Word(p) : 200;
    // The two counts are the last four bytes of the head in both layouts.
    const size_t colours = Word(p + head - 4);
    size_t inks = Word(p + head - 2);
    // Blocks before version 6 count 0 inks as 16; from version 6 on a table may have none.
    if (inks == 0 && version < 6) inks = 16;
    // The records and rows must lie inside the colour-tables area.
    const size_t need = head + inks * recordSize + colours * inks * value;
    // For version 6, 2 inks and 3 colours need 6 + 72 + 12 = 90 bytes; for version 5 they need 4 +
    // 72 + 6 = 82.
    if (need > length - at) {
      gro_report("LIBGRO", "gro_icoltable", __LINE__, 3, "READERR", "File read error");
      break;
    }
    Table t;
    t.maximum = maximum;
    t.inks.assign(inks, Record{});
    const uint8_t* q = p + head;
    for (size_t i = 0; i < inks; ++i, q += recordSize) {
      Record& r = t.inks[i];
      if (recordSize == 36) {
        std::memcpy(r.data(), q, 36);
      } else {
        // Undoes the 12-byte layout of gro_icol_write_blocks; the high byte of the screen value
        // stays 0.
        std::memcpy(r.data(), q, 5);
        r[8] = q[5];
        r[5] = q[6];
        r[6] = q[7];
        std::memcpy(q[7] >= 3 ? r.data() + 20 : r.data() + 16, q + 8, 4);
      }
      // The name must end in a zero byte before the check below reads it as a C string.
      r[35] = 0;
      r[20 + 15] = 0;  // names are cut at 15 characters
      // A name in the ANSI code page of the writing system becomes UTF-8, cut again to 15
      // bytes at a character's end.
      const char* text = reinterpret_cast<const char*>(r.data() + 20);
      if (!utf8_is_valid(text)) {
        char utf8[64];
        if (utf8_from_ansi(text, -1, utf8, sizeof utf8) > 0) {
          std::memset(r.data() + 20, 0, 16);
          utf8_copy_text(reinterpret_cast<char*>(r.data() + 20), utf8, 16);
        }
      }
    }
    for (size_t c = 0; c < colours; ++c) {
      Entry e;
      e.first = t.pool.size();
      for (size_t i = 0; i < inks; ++i, q += value) {
        const uint16_t v = value == 2 ? Word(q) : q[0];
        // Zero intensities are dropped: the row 0, 50, 0, 200 becomes the pairs (1, 50) and (3,
        // 200).
        if (v) t.pool.push_back({static_cast<uint16_t>(i), v});
      }
      e.count = static_cast<int32_t>(t.pool.size() - e.first);
      t.colours.push_back(e);
    }
    l->tables.push_back(std::move(t));
    ++read;
    at += need + (need % 2);
    // The filling byte after an odd last block may be missing, which puts the position one past
    // the end; without this stop, length - at would wrap in the next round.
    if (at > length) break;
  }
  if (!l->tables.empty() && l->current == 0) l->current = 1;
  return read;
}

// Does something only for a drawing being written that has tables; an input file, known by its
// data, is left alone. The number of tables is handed over with the bytes, as the blocks do not
// hold it.
int gro_icol_write_tables() {
  GRO_FILE* f = gro_current_file();
  if (!f || f->data || !Drawing()) return 0;
  auto it = gLists.find(f);
  if (it == gLists.end() || it->second.tables.empty()) return 0;
  std::vector<uint8_t> bytes;
  gro_icol_write_blocks(gro_header_word(kGRO_hVERSION), bytes);
  gro_set_colour_tables(bytes.data(), bytes.size(), static_cast<int>(it->second.tables.size()));
  return static_cast<int>(it->second.tables.size());
}

// Has to run while the file is still current, since the list is found by that pointer.
void gro_icol_free_tables() {
  if (GRO_FILE* f = gro_current_file()) gLists.erase(f);
}
