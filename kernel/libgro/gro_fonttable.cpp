// The font table of native files.
#include "libgro/gro_fonttable.h"

#include <cstdlib>
#include <cstring>

#include "fontdb/fontdb.h"
#include "libgro/grodispatch.h"

namespace {

constexpr const char* kModule = "gro_fonttable";
// Key capacity of a new index, which gives it 30 slots; it then grows by half, to 30, 45 and 67
// keys.
constexpr int32_t kFirstKeys = 20;

void Report(int line, int severity, const char* code, const char* message) {
  gro_report("LIBGRO", kModule, line, severity, code, message);
}

// Works in 64 bits, as neither negating the smallest 32-bit key nor multiplying by 1023 fits in
// 32. In 30 slots the keys 7 and -7 both start at 7161 mod 30 = 21.
int32_t Slot(int32_t key, int32_t slots) {
  const int64_t k = key < 0 ? -static_cast<int64_t>(key) : key;
  return static_cast<int32_t>((k * 1023) % slots);
}

// Moves the old arrays out and enters their keys again, since a key's slot depends on the number
// of slots. The count restarts at 0 because gro_font_index_add counts the keys anew. The new
// capacity must hold all old keys, or that call would rebuild again in the middle of this loop.
void Rebuild(GRO_FontIndex& index, int32_t capacity) {
  std::vector<int32_t> keys = std::move(index.keys), values = std::move(index.values);
  index.capacity = capacity;
  index.used = 0;
  const int32_t s = gro_font_index_slots(capacity);
  index.keys.assign(static_cast<size_t>(s), 0);
  index.values.assign(static_cast<size_t>(s), 0);
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i] != 0) gro_font_index_add(index, keys[i], values[i]);
}

int32_t Le32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void Put32(std::vector<uint8_t>& out, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

// The table is borrowed, not owned: it must outlive its time as the current one, until
// gro_set_font_table names another or null.
GRO_FontTable* gCurrentTable = nullptr;
std::string gCurrentDirectory;

const char* Dir(const char* d) { return d && *d ? d : nullptr; }

}  // namespace

// 13 is prime, so steps of 13 reach all slots as long as the slot count is not a multiple of it:
// 26 keys would give 39 slots and get 40.
int32_t gro_font_index_slots(int32_t k) {
  int32_t s = 3 * k / 2;
  if (s % 13 == 0) s += 1;
  return s;
}

// Follows the same steps as gro_font_index_add. The first empty slot proves the key absent, which
// holds because keys are never removed singly. A negative stored value also counts as absent.
int32_t gro_font_index_find(const GRO_FontIndex& index, int32_t key) {
  if (key == 0 || index.keys.empty()) return -1;
  const int32_t s = static_cast<int32_t>(index.keys.size());
  int32_t i = Slot(key, s);
  for (int32_t n = 0; n < s; ++n) {
    if (index.keys[static_cast<size_t>(i)] == 0) return -1;
    if (index.keys[static_cast<size_t>(i)] == key) {
      const int32_t v = index.values[static_cast<size_t>(i)];
      return v < 0 ? -1 : v;
    }
    i = (i + 13) % s;
  }
  return -1;
}

void gro_font_index_add(GRO_FontIndex& index, int32_t key, int32_t value) {
  if (key == 0) return;
  if (index.keys.empty()) Rebuild(index, kFirstKeys);
  // Growing before the key is placed keeps about a third of the slots empty, so the search below
  // finds a place.
  if (index.used >= index.capacity) Rebuild(index, index.capacity * 3 / 2);
  const int32_t s = static_cast<int32_t>(index.keys.size());
  int32_t i = Slot(key, s);
  // s is never a multiple of 13, so the steps of 13 visit every slot.
  for (int32_t n = 0; n < s; ++n) {
    if (index.keys[static_cast<size_t>(i)] == 0 || index.keys[static_cast<size_t>(i)] == key) {
      // Only a new key raises the count; a key already present just gets the new value.
      if (index.keys[static_cast<size_t>(i)] == 0) ++index.used;
      index.keys[static_cast<size_t>(i)] = key;
      index.values[static_cast<size_t>(i)] = value;
      return;
    }
    i = (i + 13) % s;
  }
}

// Looks the font up in the index and, when add is set, names a missing one through the font
// database, appends an entry and indexes its number. A font the database cannot name is not
// remembered, so it is asked for again at the next call.
int32_t gro_font_register(GRO_FontTable& table, int32_t kernelFont, const char* directory, int add) {
  // One table serves either writing or reading: the index is keyed by kernel fonts in the first
  // case and by file fonts in the second, so mixing them would give wrong hits.
  if (table.mode == kGRO_FontReading) {
    Report(__LINE__, 4, "ASSERT", "Internal error");
    return 0;
  }
  table.mode = kGRO_FontWriting;
  table.everUsed = true;
  int32_t n = gro_font_index_find(table.index, kernelFont);
  if (n < 0 && add && kernelFont != 0) {
    if (table.format < 6) {
      const int32_t own = fontdb_getQxFontnr(kernelFont);
      if (own > 0) {
        table.entries.push_back(GRO_FontEntry{kernelFont, own, 0, 0});
        n = static_cast<int32_t>(table.entries.size());
      }
    } else {
      static char spec[FONTDB_SPEC_SIZE];
      spec[0] = 0;
      if (fontdb_getFontSpec(kernelFont, Dir(directory), 0, spec) > 0 && spec[0]) {
        const size_t len = strnlen(spec, sizeof spec);
        // The name's position is the pool's length before the name is appended, so the entry has
        // to be made first.
        table.entries.push_back(
            GRO_FontEntry{kernelFont, 0, static_cast<int32_t>(table.pool.size()), static_cast<int32_t>(len)});
        table.pool.append(spec, len);
        n = static_cast<int32_t>(table.entries.size());
      }
    }
    if (n > 0) gro_font_index_add(table.index, kernelFont, n);
  }
  if (n <= 0) return 0;
  // Files below version 6 store the font's own number; from 6 on they store the entry number,
  // counted from 1.
  return table.format < 6 ? table.entries[static_cast<size_t>(n - 1)].fileFont : n;
}

// From version 6 on the number picks the entry directly; below that the database is asked once and
// the answer is kept in the index under the file's number.
int32_t gro_font_lookup(GRO_FontTable& table, int32_t fileFont, const char* directory) {
  if (table.mode == kGRO_FontWriting) {
    Report(__LINE__, 4, "ASSERT", "Internal error");
    return 0;
  }
  table.mode = kGRO_FontReading;
  table.everUsed = true;
  if (table.format >= 6) {
    if (fileFont < 1 || static_cast<size_t>(fileFont) > table.entries.size()) return 0;
    return table.entries[static_cast<size_t>(fileFont - 1)].kernelFont;
  }
  const int32_t n = gro_font_index_find(table.index, fileFont);
  if (n > 0) return table.entries[static_cast<size_t>(n - 1)].kernelFont;
  const int32_t kernelFont = fontdb_findFontQX(fileFont, Dir(directory));
  if (kernelFont <= 0) {
    char text[64];
    std::snprintf(text, sizeof text, "QX font not found: %i", fileFont);
    Report(__LINE__, 3, "FONTNOTFOUND", text);
  }
  // A font that was not found is recorded too, so a nonzero number is reported once and later
  // calls answer from the entry.
  table.entries.push_back(GRO_FontEntry{kernelFont, fileFont, 0, 0});
  gro_font_index_add(table.index, fileFont, static_cast<int32_t>(table.entries.size()));
  return kernelFont;
}

// Checks the header and all entries before any font is resolved, and a failure on the way empties
// the table again. Fonts that cannot be resolved are no failure; the read still answers 1.
int gro_font_table_read(GRO_FontTable& table, const uint8_t* file, size_t fileSize, int64_t offset, int64_t length,
                        const char* directory) {
  gro_font_table_clear(table);
  auto fail = [&](int line, const char* code, const char* why) {
    Report(line, 3, code, why);
    gro_font_table_clear(table);
    return 0;
  };
  // Compares the length with what remains after the offset instead of adding the two, so large
  // values cannot wrap past the check.
  if (!file || offset < 0 || length < 0 || static_cast<uint64_t>(offset) > fileSize ||
      static_cast<uint64_t>(length) > fileSize - static_cast<uint64_t>(offset))
    return fail(__LINE__, "READERR", "File read error");
  if (length < 16) return fail(__LINE__, "READERR", "File read error");
  const uint8_t* p = file + offset;
  if (Le32(p) != 1) return fail(__LINE__, "CORRUPT", "Illegal file format");
  const int32_t count = Le32(p + 4);
  int32_t entrySize = Le32(p + 8);
  if (entrySize == 0) entrySize = 8;
  if (count < 0 || entrySize < 8) return fail(__LINE__, "CORRUPT", "Illegal file format");
  const int64_t entriesBytes = static_cast<int64_t>(count) * entrySize;
  if (entriesBytes > length - 16) return fail(__LINE__, "READERR", "File read error");
  // The pool follows the entries of the size the header gives.
  const int64_t poolLength = length - 16 - entriesBytes;
  const uint8_t* pool = p + 16 + entriesBytes;
  // The count has been checked against the table's bytes by now, so a damaged header cannot ask
  // for more entries than the file could hold.
  table.entries.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* e = p + 16 + static_cast<int64_t>(i) * entrySize;
    const int32_t len = Le32(e), pos = Le32(e + 4);
    // The length is tested first, so poolLength - len cannot go below zero and the position is
    // compared without an overflow.
    if (len < 0 || pos < 0 || len > poolLength || pos > poolLength - len)
      return fail(__LINE__, "CORRUPT", "Font name outside the font table");
    if (len >= FONTDB_SPEC_SIZE) return fail(__LINE__, "CORRUPT", "Font name too long");
    table.entries.push_back(GRO_FontEntry{0, 0, pos, len});
  }
  table.pool.assign(reinterpret_cast<const char*>(pool), static_cast<size_t>(poolLength));
  table.format = 6;
  table.mode = kGRO_FontReading;
  table.everUsed = true;
  for (GRO_FontEntry& e : table.entries) {
    // A skipped entry stays in the table with kernel font 0, since the file refers to fonts by
    // their place.
    if (e.nameLength == 0) continue;
    const std::string spec = table.pool.substr(static_cast<size_t>(e.namePosition), static_cast<size_t>(e.nameLength));
    if (spec.find('\0') != std::string::npos) continue;  // a cut name names no font
    int32_t replaced = 0;
    const int32_t font = fontdb_findFontStd(spec.c_str(), Dir(directory), &replaced);
    // The substitute font is used; the report tells the user which font stands in for which.
    if (replaced && font > 0) {
      char original[300] = {0}, replacement[FONTDB_SPEC_SIZE] = {0}, instead[300] = {0};
      if (fontdb_specInfo(spec.c_str(), original) != 0)
        std::snprintf(original, sizeof original, "%.200s", spec.c_str());
      if (fontdb_getFontSpec(font, Dir(directory), 0, replacement) > 0) fontdb_specInfo(replacement, instead);
      // Two names from 300-byte arrays and the sentence around them, some 50 characters, fit into
      // this size.
      char text[700];
      std::snprintf(text, sizeof text, "The original font %s is not found. It is replaced by %s.", original, instead);
      Report(__LINE__, 3, "FONTNOTFOUND", text);
    }
    e.kernelFont = font;
  }
  return 1;
}

// Changes the table as well as reading it: names are repacked and positions rewritten, while the
// entry numbers already handed out stay valid. Names of 5 and 4 bytes take 16 + 16 + 9 = 41 bytes,
// filled up to 44.
std::vector<uint8_t> gro_font_table_bytes(GRO_FontTable& table) {
  // Compact the pool: the names in entry order, each directly after the previous one.
  std::string pool;
  for (GRO_FontEntry& e : table.entries) {
    // Reads from the old pool by the old position, so the new pool is built apart and put in place
    // after the loop.
    const std::string name = table.pool.substr(static_cast<size_t>(e.namePosition), static_cast<size_t>(e.nameLength));
    e.namePosition = static_cast<int32_t>(pool.size());
    pool += name;
  }
  table.pool = pool;
  std::vector<uint8_t> out;
  Put32(out, 1);
  Put32(out, static_cast<int32_t>(table.entries.size()));
  Put32(out, 8);
  Put32(out, 0);
  for (const GRO_FontEntry& e : table.entries) {
    Put32(out, e.nameLength);
    Put32(out, e.namePosition);
  }
  out.insert(out.end(), pool.begin(), pool.end());
  while (out.size() % 4) out.push_back(0);
  return out;
}

int64_t gro_font_table_write(GRO_FontTable& table, FILE* stream) {
  if (table.format != 6) {
    Report(__LINE__, 4, "ASSERT", "Internal error");
    return -1;
  }
  const std::vector<uint8_t> bytes = gro_font_table_bytes(table);
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) {
    Report(__LINE__, 3, "WRITEERR", "File write error");
    return -1;
  }
  return static_cast<int64_t>(bytes.size());
}

// The format decides what entries and index keys mean, so it can be set only while the table is
// unused and empty.
int gro_font_table_set_format(GRO_FontTable& table, int32_t version) {
  if (table.everUsed || !table.entries.empty()) {
    Report(__LINE__, 4, "ASSERT", "Internal error");
    return 0;
  }
  table.format = version;
  return 1;
}

// Keeps the format, so a cleared table can be used again for the same kind of file.
void gro_font_table_clear(GRO_FontTable& table) {
  table.entries.clear();
  table.pool.clear();
  table.index = GRO_FontIndex{};
  table.mode = kGRO_FontUnused;
  table.everUsed = false;
}

std::string gro_font_table_name(const GRO_FontTable& table, int32_t n) {
  if (n < 1 || static_cast<size_t>(n) > table.entries.size()) return {};
  const GRO_FontEntry& e = table.entries[static_cast<size_t>(n - 1)];
  return table.pool.substr(static_cast<size_t>(e.namePosition), static_cast<size_t>(e.nameLength));
}

void gro_set_font_table(GRO_FontTable* table, const char* directory) {
  gCurrentTable = table;
  gCurrentDirectory = directory ? directory : "";
}

int32_t gro_font_number(int32_t kernelFont, int add) {
  if (!gCurrentTable) return 0;
  return gro_font_register(*gCurrentTable, kernelFont, gCurrentDirectory.c_str(), add);
}

bool gro_has_font_table() { return gCurrentTable != nullptr; }

// Makes the same checks as gro_font_register with add set, but adds no entry and leaves the mode
// alone, so asking does not commit the table to writing.
bool gro_font_nameable(int32_t kernelFont) {
  if (!gCurrentTable || kernelFont == 0 || gCurrentTable->mode == kGRO_FontReading) return false;
  if (gro_font_index_find(gCurrentTable->index, kernelFont) > 0) return true;
  if (gCurrentTable->format < 6) return fontdb_getQxFontnr(kernelFont) > 0;
  static char spec[FONTDB_SPEC_SIZE];
  spec[0] = 0;
  return fontdb_getFontSpec(kernelFont, Dir(gCurrentDirectory.c_str()), 0, spec) > 0 && spec[0];
}

int32_t gro_font_of(int32_t fileFont) {
  if (!gCurrentTable) return 0;
  return gro_font_lookup(*gCurrentTable, fileFont, gCurrentDirectory.c_str());
}
