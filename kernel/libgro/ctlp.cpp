#include "libgro/ctlp.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "ctd/ctd.h"
#include "libgro/ctlp_lines.h"
#include "libgro/grodispatch.h"
#include "libgro/grofio.h"

namespace {

constexpr const char* kModule = "ctlp";

struct Slot {
  bool used = false;
  GRO_FILE* file = nullptr;
  bool writing = false;
  int kind = 0;  // 1 LP, 2 CT
  int mode = 0;
  unsigned options = 0;
  int32_t ncols = 0, nrows = 0;
  int32_t planes = 1;    // CT planes
  int32_t bits = 8;      // CT bits written; LP palette bits
  int32_t capacity = 0;  // LP transition buffer in integers
  int32_t maxTrans = 0;  // LP: largest count met (TRANS at close)
  bool multicolour = false;
  int interleave = 0;
  int32_t plane = 0;
  int32_t cycle = 0;
  bool invertedSize = false;
  int64_t records = 0;  // line records read or written
  // LP: one row of caller data and how much of it was delivered or collected.
  std::vector<uint8_t> row;
  size_t fill = 0;
  bool rowPending = false;  // reading: row holds undelivered bytes
  std::vector<int32_t> positions, colours, packed;
  int64_t repeatLeft = 0;
  int32_t lastCount = 0;
  // CT: one row per plane and per-plane counters.
  std::vector<uint8_t> lines;
  std::vector<int32_t> planeFill;
  size_t interleavedFill = 0;  // modes 2 and 4: samples collected or still to deliver
  uint8_t xfer[4][256] = {};
  int xferState[4] = {};
  bool warnedKeep = false;
  // Reading CT: the row-offset table (entries from the data start) when it fits the image.
  const uint8_t* rowTable = nullptr;
  bool rowTableBroken = false;
  // Writing CT: the offset of the next line record from the data start, -1 until the first
  // record asks it of the file.
  int64_t recordAt = -1;
  // Scratch: the caller's bytes inverted, the packed records.
  std::vector<uint8_t> scratch;
  std::vector<uint8_t> record;
  std::vector<uint8_t> planeRecords[4];  // the records of one row of four planes
  // A tiled image ("J1"): the reader, the chosen reduction, one tile row per coarser reduction
  // (as the reader decodes them) and the chosen one's pixels, the tile decoded last and the row
  // of it delivered next.
  ctd_file* ctd = nullptr;
  int reduction = 0;
  int32_t pixelBytes = 1;
  std::vector<uint8_t> tileLevels[3];
  std::vector<uint8_t> tilePixels;
  int32_t tile = -1;
  int32_t tileRowCount = 0, tileRow = 0;
  size_t tileStride = 0;
};

Slot gSlots[kCTLP_Slots];

void Report(int line, int severity, const char* code, const char* message) {
  gro_report("LIBGRO", kModule, line, severity, code, message);
  if (severity > 2) {
    if (GRO_FILE* f = gro_current_file()) f->ioError = 1;
  }
}

int32_t Long(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

Slot* FreeSlot() {
  for (Slot& s : gSlots)
    if (!s.used) return &s;
  return nullptr;
}

Slot* CurrentSlot() {
  GRO_FILE* f = gro_current_file();
  if (!f) return nullptr;
  for (Slot& s : gSlots)
    if (s.used && s.file == f) return &s;
  return nullptr;
}

int ModeOfBits(int32_t bits) {
  switch (bits) {
    case 1:
      return 8;
    case 2:
      return 9;
    case 4:
      return 10;
    case 8:
      return 11;
    case 12:
      return 12;
    case 16:
      return 13;
    case 24:
      return 14;
    case 32:
      return 15;
    default:
      return 0;
  }
}

// Bytes of one row of caller data in the mode.
size_t RowBytes(const Slot& s) {
  const int64_t bits = s.mode == 1 ? 1 : s.bits;
  return static_cast<size_t>((bits * s.ncols + 7) / 8);
}

// Most significant bit first, as the palette and bitmap rows hold their pixels.
uint32_t GetBits(const uint8_t* row, int64_t bitAt, int bits) {
  uint32_t v = 0;
  for (int i = 0; i < bits; ++i, ++bitAt) v = (v << 1) | ((row[bitAt >> 3] >> (7 - (bitAt & 7))) & 1u);
  return v;
}
void PutBits(uint8_t* row, int64_t bitAt, int bits, uint32_t v) {
  for (int i = bits - 1; i >= 0; --i, ++bitAt) {
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (bitAt & 7));
    if ((v >> i) & 1u)
      row[bitAt >> 3] = static_cast<uint8_t>(row[bitAt >> 3] | mask);
    else
      row[bitAt >> 3] = static_cast<uint8_t>(row[bitAt >> 3] & ~mask);
  }
}

void ResetSlot(Slot* s) { *s = Slot(); }

// Closes the file of a failed open and frees the slot.
int FailOpen(Slot* s) {
  if (s->writing)
    gro_discard();  // a refused image leaves no file behind
  else
    gro_close();
  ResetSlot(s);
  return -1;
}

// The transfer step of one plane's samples taken with a stride.
void Transfer(Slot& s, int32_t plane, uint8_t* samples, int32_t stride, bool reading) {
  const int table = s.planes == 1 ? 3 : plane;
  const size_t n = static_cast<size_t>(s.ncols);
  const auto st = static_cast<size_t>(stride);
  if (reading && (s.options & kCTLP_PerformGradation) && table < 4 && s.xferState[table] > 0) {
    uint8_t* t = s.xfer[table];
    if (s.xferState[table] == 1) {
      if (s.options & kCTLP_Keep255) {
        bool changed = false;
        for (int i = 0; i < 255; ++i)
          if (t[i] == 255) {
            t[i] = 254;
            changed = true;
          }
        if (changed || t[255] != 255) Report(__LINE__, 2, "INVXFER", "Invalid gamma table - cannot keep 255");
      }
      // The table's outputs are unfolded as the samples would be: 128 to 254 go up by one,
      // whatever input they belong to.
      if (s.options & kCTLP_Map255)
        for (int i = 0; i < 256; ++i)
          if (t[i] >= 128 && t[i] <= 254) t[i] = static_cast<uint8_t>(t[i] + 1);
      s.xferState[table] = 2;
    }
    for (size_t i = 0; i < n; ++i) samples[i * st] = t[samples[i * st]];
    return;
  }
  if (!(s.options & kCTLP_Map255)) return;
  if (reading) {
    for (size_t i = 0; i < n; ++i)
      if (samples[i * st] >= 128 && samples[i * st] <= 254) ++samples[i * st];
  } else {
    for (size_t i = 0; i < n; ++i)
      if (samples[i * st] >= 128) --samples[i * st];
  }
}

// Reads the next CT line record into samples with the stride; false for the end of the data or
// a broken record.
bool ReadCTRecord(Slot& s, uint8_t* samples, int32_t stride) {
  GRO_FILE* f = s.file;
  if (s.records == 0 && !s.rowTable) gro_seek_data(0);
  if (s.rowTable) {
    // Every entry was checked against the data block at open.
    if (gro_seek_data(Long(s.rowTable + 4 * s.records)) < 0) return false;
  }
  if (f->position >= f->dataEnd) return false;
  const int64_t used = ct_unpack_line(f->data + f->position, f->dataEnd - f->position, s.ncols, samples, stride);
  if (used <= 0) return false;
  f->position += static_cast<size_t>(used);
  ++s.records;
  ++f->rowNumber;
  return true;
}

// Decodes the next LP row into the slot's transitions; 1 a row, 0 the end, -1 broken.
int ReadLPRow(Slot& s) {
  GRO_FILE* f = s.file;
  if (s.records == 0 && s.repeatLeft == 0) gro_seek_data(0);
  if (s.repeatLeft > 0) {
    --s.repeatLeft;
    ++s.records;
    return 1;
  }
  for (;;) {
    if (f->position >= f->dataEnd) return 0;
    int32_t count = 0;
    int64_t repeat = 0;
    size_t used = 0;
    const int r = lp_decode_row(f->data + f->position, f->dataEnd - f->position, s.multicolour, s.ncols,
                                static_cast<int32_t>(s.positions.size()), s.positions.data(), s.colours.data(), &count,
                                &repeat, &used);
    if (r == kLP_Broken) return -1;
    if (r == kLP_End) return 0;
    f->position += used;
    if (r == kLP_Repeat) {
      if (s.records == 0) return -1;  // nothing to repeat
      if (repeat == 0) continue;
      s.repeatLeft = repeat - 1;
      ++s.records;
      return 1;
    }
    s.lastCount = count;
    ++s.records;
    return 1;
  }
}

// Expands the current transitions into one row of the mode's layout.
void ExpandLPRow(Slot& s) {
  std::memset(s.row.data(), 0, s.row.size());
  if (s.mode == 1) {
    for (int32_t i = 0; i < s.lastCount; i += 2) {
      const int32_t from = s.positions[static_cast<size_t>(i)];
      const int32_t to = i + 1 < s.lastCount ? s.positions[static_cast<size_t>(i) + 1] : s.ncols;
      for (int32_t x = from; x < to && x < s.ncols; ++x)
        s.row[static_cast<size_t>(x) >> 3] =
            static_cast<uint8_t>(s.row[static_cast<size_t>(x) >> 3] | (0x80 >> (x & 7)));
    }
    return;
  }
  int32_t from = 0;
  for (int32_t i = 0; i < s.lastCount; ++i) {
    const int32_t to = s.positions[static_cast<size_t>(i)];
    const auto colour = static_cast<uint32_t>(s.colours[static_cast<size_t>(i)]);
    for (int32_t x = from; x < to && x < s.ncols; ++x)
      PutBits(s.row.data(), static_cast<int64_t>(x) * s.bits, s.bits, colour);
    if (to > from) from = to;
  }
}

// Turns one row of caller data into transitions and writes the LP record.
void WriteLPRow(Slot& s) {
  int32_t count = 0;
  const auto cap = static_cast<int32_t>(s.positions.size());
  if (s.mode == 1) {
    int32_t x = 0;
    while (x < s.ncols && count + 2 <= cap) {
      while (x < s.ncols && !((s.row[static_cast<size_t>(x) >> 3] >> (7 - (x & 7))) & 1)) ++x;
      if (x >= s.ncols) break;
      s.positions[static_cast<size_t>(count++)] = x;
      while (x < s.ncols && ((s.row[static_cast<size_t>(x) >> 3] >> (7 - (x & 7))) & 1)) ++x;
      s.positions[static_cast<size_t>(count++)] = x;
    }
  } else {
    int32_t x = 0;
    while (x < s.ncols && 2 * (count + 1) <= cap) {
      const uint32_t v = GetBits(s.row.data(), static_cast<int64_t>(x) * s.bits, s.bits);
      while (x < s.ncols && GetBits(s.row.data(), static_cast<int64_t>(x) * s.bits, s.bits) == v) ++x;
      s.colours[static_cast<size_t>(count)] = static_cast<int32_t>(v);
      s.positions[static_cast<size_t>(count++)] = x;
    }
  }
  s.record.clear();
  lp_encode_row(s.positions.data(), s.mode == 1 ? nullptr : s.colours.data(), count, s.record);
  gro_write_data(s.record.data(), s.record.size());
  if (count > s.maxTrans) s.maxTrans = count;
  ++s.records;
}

// Writes one packed CT line record and its entry of the row-offset table; false when the write
// failed.
bool WriteCTPacked(Slot& s, const std::vector<uint8_t>& record) {
  // The data block holds the line records one behind the other (a reader without the row table
  // takes them in sequence): the first record's offset is asked of the file once, each further
  // one is the one before plus its length.
  if (s.recordAt < 0) s.recordAt = gro_data_position();
  const int64_t at = s.recordAt;
  if (!s.rowTableBroken && !gro_row_table_append(static_cast<int32_t>(at))) {
    Report(__LINE__, 4, "NOMEMALL", "Extend of tortable buffer failed");
    s.rowTableBroken = true;
    gro_row_table_drop();
  }
  ++s.records;
  if (gro_write_data(record.data(), record.size()) != 0) {
    Report(__LINE__, 4, "DEVFULL", "Error in writing CT data to file");
    s.recordAt = -1;
    return false;
  }
  if (at >= 0) s.recordAt = at + static_cast<int64_t>(record.size());
  return true;
}

// Packs and writes one CT plane row taken with the stride, as the transfer step left it; false
// when the write failed.
bool PackCTRecord(Slot& s, const uint8_t* samples, int32_t stride) {
  s.record.clear();
  ct_pack_line(samples, s.ncols, stride, s.record);
  return WriteCTPacked(s, s.record);
}

// Packs and writes the planes of one whole pixel-interleaved row; four planes are taken apart in
// one pass over the row.
bool PackCTRow(Slot& s, const uint8_t* pixels) {
  if (s.planes != 4) {
    for (int32_t p = 0; p < s.planes; ++p)
      if (!PackCTRecord(s, pixels + p, s.planes)) return false;
    return true;
  }
  for (auto& record : s.planeRecords) record.clear();
  ct_pack_lines_of_four(pixels, s.ncols, s.planeRecords);
  for (const auto& record : s.planeRecords)
    if (!WriteCTPacked(s, record)) return false;
  return true;
}

// Packs and writes one CT plane row of the library's own buffer, after the transfer step.
bool WriteCTRecord(Slot& s, int32_t plane, uint8_t* samples, int32_t stride) {
  Transfer(s, plane, samples, stride, false);
  return PackCTRecord(s, samples, stride);
}

uint8_t* PlaneRow(Slot& s, int32_t plane) {
  return s.lines.data() + static_cast<size_t>(plane) * (static_cast<size_t>(s.ncols) + 1);
}

void LoadTransferTables(Slot& s) {
  const uint8_t* tables = nullptr;
  const int n = gro_transfer_tables(&tables);
  if (n <= 0) return;
  if (n == 1 && s.planes == 1) {
    std::memcpy(s.xfer[3], tables, 256);
    s.xferState[3] = 1;
  } else if (n == 1) {
    for (int t = 0; t < 3; ++t) {
      std::memcpy(s.xfer[t], tables, 256);
      s.xferState[t] = 1;
    }
    if (s.planes == 4) {
      std::memcpy(s.xfer[3], tables, 256);
      s.xferState[3] = 1;
    }
  } else {
    for (int t = 0; t < n && t < 4; ++t) {
      std::memcpy(s.xfer[t], tables + 256 * t, 256);
      s.xferState[t] = 1;
    }
  }
}

// Decodes tile row t of a tiled image: the coarsest reduction first, each finer one from the
// coarser, the chosen one in the pixels the image delivers (grey one byte a pixel in rows padded
// to 4 bytes, colour four bytes a pixel). False when the tile cannot be decoded.
bool DecodeTile(Slot& s, int32_t t) {
  for (int level = 2; level >= s.reduction; --level) {
    const bool chosen = level == s.reduction;
    const size_t bytes = ctd_tile_bytes(s.ctd, t, level, chosen);
    if (bytes == 0) return false;
    std::vector<uint8_t>& out = chosen ? s.tilePixels : s.tileLevels[level];
    out.resize(bytes);
    const uint8_t* coarser = level == 2 ? nullptr : s.tileLevels[level + 1].data();
    const int r = chosen ? ctd_build_tile_row(s.ctd, t, level, out.data(), coarser)
                         : ctd_load_tile_row(s.ctd, t, level, out.data(), coarser);
    if (r != 0) return false;
  }
  s.tileStride = s.pixelBytes == 4 ? static_cast<size_t>(s.ncols) * 4 : (static_cast<size_t>(s.ncols) + 3) / 4 * 4;
  s.tileRowCount = static_cast<int32_t>(s.tilePixels.size() / s.tileStride);
  s.tileRow = 0;
  s.tile = t;
  return s.tileRowCount > 0;
}

// The next row of a tiled image into the slot's row buffer in the mode's layout: mode 6 the
// pixels as delivered (the padding of grey rows left out), mode 7 plane by plane. 0, or 1 at
// the end of the image or for a tile that cannot be decoded.
int NextTiledRow(Slot& s) {
  if (s.records >= s.nrows) {
    Report(__LINE__, 3, "INVDAT", "Jumped past end of CTD");
    return 1;
  }
  if (s.tile < 0 || s.tileRow >= s.tileRowCount) {
    if (!DecodeTile(s, s.tile + 1)) {
      gro_trace(1, "Cannot decode CTD tile");
      if (GRO_FILE* f = gro_current_file()) f->ioError = 1;
      return 1;
    }
  }
  const uint8_t* row = s.tilePixels.data() + static_cast<size_t>(s.tileRow) * s.tileStride;
  const auto ncols = static_cast<size_t>(s.ncols);
  const auto pb = static_cast<size_t>(s.pixelBytes);
  if (s.mode == 6 || pb == 1) {
    std::memcpy(s.lines.data(), row, ncols * pb);
  } else {
    for (size_t p = 0; p < pb; ++p)
      for (size_t x = 0; x < ncols; ++x) s.lines[p * ncols + x] = row[x * pb + p];
  }
  ++s.tileRow;
  ++s.records;
  s.interleavedFill = ncols * pb;
  return 0;
}

}  // namespace

int32_t ct_lp_bits_for_colours(int64_t colours) {
  if (colours <= 2) return 1;
  if (colours <= 4) return 2;
  if (colours <= 16) return 4;
  if (colours <= 256) return 8;
  if (colours <= 4096) return 12;
  if (colours <= 65536) return 16;
  if (colours <= (int64_t{1} << 24)) return 24;
  return 32;
}

int ct_lp_openxr(const void* what, int named, int32_t* rowLength, int32_t* bitsOut, int32_t* coloursOut,
                 int interleave) {
  if (interleave < 0 || interleave >= 2) return -1;
  Slot* s = FreeSlot();
  if (!s) {
    Report(__LINE__, 4, "NORESOURCE", "Unable to open LP/CT context");
    return -1;
  }
  // Named: an external file; otherwise what points to the number of an internal image of the
  // current file.
  const bool opened = what && (named ? gro_open(static_cast<const char*>(what), 1, 0, -1) != 0
                                     : gro_open_internal(*static_cast<const int*>(what), 0, -1) != 0);
  if (!opened) {
    Report(__LINE__, 4, "IOERR", "Can not open stream for LP/CT image");
    return -1;
  }
  const int kind = gro_file_kind();
  if (kind != kGRO_LP && kind != kGRO_CT && kind != kGRO_CTD) {
    Report(__LINE__, 4, "IOERR", "Can not open stream for LP/CT image");
    gro_close();
    return -1;
  }
  ResetSlot(s);
  s->used = true;
  s->file = gro_current_file();
  s->kind = kind;
  s->interleave = interleave;
  s->ncols = gro_header_int(kGRO_hNCOLS);
  s->nrows = gro_header_int(kGRO_hNROWS);
  const int32_t level = gro_header_word(kGRO_hLEVEL);
  const int32_t colours = gro_header_int(kGRO_hCOLORS);
  const bool tables = gro_header_word(kGRO_hColourTables) != 0;
  int32_t outColours = 0, outBits = 8;
  try {
    if (kind == kGRO_LP) {
      // The header check at open bounded TRANS by the row and the data.
      const int32_t trans = gro_header_int(kGRO_hTRANS);
      s->multicolour = tables && colours != 0;
      if (level > 1 || (level == 1) != s->multicolour) {
        Report(__LINE__, 4, "IOERR", "Can not initialise stream for LP/CT image");
        return FailOpen(s);
      }
      const int64_t cap = s->multicolour ? 2 * int64_t{trans} : trans;
      s->capacity = static_cast<int32_t>(cap < 2 ? 2 : cap);
      const int32_t transitions = s->multicolour ? s->capacity / 2 + 1 : s->capacity;
      s->positions.assign(static_cast<size_t>(transitions), 0);
      s->colours.assign(static_cast<size_t>(transitions), 0);
      if (s->multicolour) {
        outColours = -colours;
        outBits = ct_lp_bits_for_colours(colours);
        s->bits = outBits;
        s->mode = ModeOfBits(outBits);
      } else {
        outBits = 1;
        s->bits = 1;
        s->mode = 1;
      }
      if (RowBytes(*s) > static_cast<size_t>(kCTLP_RowSamplesMax)) {
        Report(__LINE__, 4, "IOERR", "Can not initialise stream for LP/CT image");
        return FailOpen(s);
      }
      s->row.assign(RowBytes(*s) + 1, 0);
    } else if (kind == kGRO_CTD) {
      // The header was made from the parent's and the tiled image at open: NCOLS and NROWS are
      // those of the chosen reduction, and its planes the bytes a delivered pixel has.
      s->ctd = gro_current_ctd(&s->reduction);
      s->planes = static_cast<int32_t>(ct_planes(level, colours));
      s->pixelBytes = s->planes;
      if (!s->ctd || (s->planes != 1 && s->planes != 4)) {
        Report(__LINE__, 4, "IOERR", "Can not initialise stream for LP/CT image");
        return FailOpen(s);
      }
      outColours = s->planes;
      s->lines.assign(static_cast<size_t>(s->planes) * static_cast<size_t>(s->ncols), 0);
      s->mode = interleave == 1 || s->planes == 1 ? 6 : 7;
    } else {
      s->planes = static_cast<int32_t>(ct_planes(level, colours));
      outColours = s->planes;
      size_t count = 0;
      const uint8_t* table = gro_row_table(&count);
      // A table that does not name every record, or names one outside the data, is not used.
      const int64_t records = int64_t{s->nrows} * s->planes;
      const int64_t dataLength = gro_header_int(kGRO_hDataLength);
      if (table && static_cast<int64_t>(count) == records) {
        for (size_t i = 0; i < count && table; ++i) {
          const int32_t at = Long(table + 4 * i);
          if (at < 0 || at >= dataLength) table = nullptr;
        }
      } else {
        table = nullptr;
      }
      if (!table) gro_trace(3, "No tortable found!");
      s->rowTable = table;
      LoadTransferTables(*s);
      s->lines.assign(static_cast<size_t>(s->planes) * (static_cast<size_t>(s->ncols) + 1), 0);
      s->planeFill.assign(static_cast<size_t>(s->planes), 0);
      s->mode = interleave == 1 && s->planes > 1 ? 2 : 3;
    }
  } catch (const std::bad_alloc&) {
    Report(__LINE__, 4, "NOMEMALL", "Unable to initialise color buffers.");
    return FailOpen(s);
  }
  if (rowLength) *rowLength = s->ncols;
  if (bitsOut) *bitsOut = outBits;
  if (coloursOut) *coloursOut = outColours;
  return kind;
}

int ct_lp_open(const char* name, int32_t* rowLength, int32_t* colours, int interleave) {
  int32_t c = 0;
  const int r = ct_lp_openxr(name, 1, rowLength, nullptr, &c, interleave);
  if (colours) *colours = c;
  if (r > 0 && c < 0)
    Report(__LINE__, 2, "MCLP", "Multicolored LP. Please adapt your code and use ct_lp_openxr() instead.");
  return r;
}

int ct_lp_open_internal(int image, int32_t* rowLength, int32_t* colours, int interleave) {
  int32_t c = 0;
  const int r = ct_lp_openxr(&image, 0, rowLength, nullptr, &c, interleave);
  if (colours) *colours = c;
  if (r > 0 && c < 0)
    Report(__LINE__, 2, "MCLP", "Multicolored LP. Please adapt your code and use ct_lp_openxr() instead.");
  return r;
}

int ct_lp_openw(const char* name, int32_t rowLength, int32_t bits, int32_t colours, int interleave) {
  Slot* s = FreeSlot();
  if (!s) {
    Report(__LINE__, 4, "NORESOURCE", "Unable to open LP/CT context");
    return -1;
  }
  bool inverted = false;
  if (rowLength < 0) {
    inverted = true;
    rowLength = -rowLength;
  }
  if (bits < 1 || bits > 32 || interleave < 0 || interleave > 1 || rowLength <= 0 || rowLength > kCTLP_RowSamplesMax)
    return -1;
  const int kind = (bits == 1 && colours == 1) || colours < 0 ? kGRO_LP : kGRO_CT;
  if (kind == kGRO_CT && (colours < 1 || int64_t{colours} * rowLength > kCTLP_RowSamplesMax)) return -1;
  // Without a name the image is written inside the current output file; its number is the
  // result then.
  const int created = gro_create(name, name != nullptr, 0, 0, kind);
  if (!created) {
    Report(__LINE__, 4, "IOERR", "Can not open stream for LP/CT image");
    return -1;
  }
  ResetSlot(s);
  s->used = true;
  s->writing = true;
  s->file = gro_current_file();
  s->kind = kind;
  s->ncols = rowLength;
  s->invertedSize = inverted;
  s->interleave = interleave;
  try {
    if (kind == kGRO_LP) {
      if (colours == 1) {
        s->capacity = (rowLength + 1) / 2 * 2 + 2;
        s->bits = 1;
        s->mode = 1;
      } else {
        s->capacity = 2 * rowLength + 2;
        s->bits = bits;
        s->multicolour = true;
        s->mode = ModeOfBits(bits);
        if (s->mode == 0) {
          Report(__LINE__, 4, "UNSBPS", "Unsupported number of bits per sample.");
          return FailOpen(s);
        }
      }
      s->positions.assign(static_cast<size_t>(s->capacity), 0);
      s->colours.assign(static_cast<size_t>(s->capacity), 0);
      s->row.assign(RowBytes(*s) + 1, 0);
    } else {
      if (bits != 1 && bits != 2 && bits != 4 && bits != 8) {
        Report(__LINE__, 4, "UNSBPS", "Unsupported number of bits per sample.");
        return FailOpen(s);
      }
      s->bits = bits;
      s->planes = colours;
      const bool inter = interleave == 1 && colours > 1;
      s->mode = bits == 8 ? (inter ? 2 : 3) : (inter ? 4 : 5);
      s->lines.assign(static_cast<size_t>(s->planes) * (static_cast<size_t>(s->ncols) + 1), 0);
      s->planeFill.assign(static_cast<size_t>(s->planes), 0);
    }
  } catch (const std::bad_alloc&) {
    Report(__LINE__, 4, "NOMEMALL", "Unable to initialise color buffers.");
    return FailOpen(s);
  }
  return name ? kind : created;
}

int ct_lp_read_line(void* destination, int32_t bytes) {
  Slot* sp = CurrentSlot();
  if (!sp || sp->writing || !destination || bytes < 0) return 1;
  Slot& s = *sp;
  auto* out = static_cast<uint8_t*>(destination);
  const auto n = static_cast<size_t>(bytes);
  if (s.kind == kGRO_LP && (s.options & kCTLP_LPDataMode)) {
    s.options &= ~kCTLP_Invert;
    if (n < 4 * static_cast<size_t>(s.capacity) + 4) {
      Report(__LINE__, 3, "INVDAT", "LP Transition buffer too small");
      return 1;
    }
    auto* ints = static_cast<int32_t*>(destination);
    if (s.records >= s.nrows) {
      Report(__LINE__, 3, "INVDAT", "Jumped past end of LP");
      return 1;
    }
    if (ReadLPRow(s) != 1) {
      ints[0] = 0;
      return 1;
    }
    int32_t k = 1;
    for (int32_t i = 0; i < s.lastCount; ++i) {
      if (s.multicolour) ints[k++] = s.colours[static_cast<size_t>(i)];
      ints[k++] = s.positions[static_cast<size_t>(i)];
    }
    ints[0] = s.multicolour ? 2 * s.lastCount : s.lastCount;
    return 0;
  }
  int result = 0;
  if (s.kind == kGRO_CTD) {
    // Bytes in sequence from the rows of the chosen reduction.
    const size_t rowBytes = static_cast<size_t>(s.ncols) * static_cast<size_t>(s.pixelBytes);
    size_t done = 0;
    while (done < n) {
      if (s.interleavedFill == 0 && NextTiledRow(s) != 0) return 1;
      const size_t take = std::min(n - done, s.interleavedFill);
      std::memcpy(out + done, s.lines.data() + (rowBytes - s.interleavedFill), take);
      done += take;
      s.interleavedFill -= take;
    }
  } else if (s.kind == kGRO_LP) {
    const size_t rowBytes = RowBytes(s);
    size_t done = 0;
    while (done < n) {
      if (!s.rowPending) {
        if (s.records >= s.nrows) {
          Report(__LINE__, 3, "INVDAT", "Jumped past end of LP");
          return 1;
        }
        if (ReadLPRow(s) != 1) return 1;
        ExpandLPRow(s);
        s.fill = 0;
        s.rowPending = true;
      }
      const size_t take = std::min(n - done, rowBytes - s.fill);
      std::memcpy(out + done, s.row.data() + s.fill, take);
      done += take;
      s.fill += take;
      if (s.fill >= rowBytes) s.rowPending = false;
    }
  } else if (s.mode == 2) {
    const int64_t total = int64_t{s.nrows} * s.planes;
    if (s.records >= total) {
      Report(__LINE__, 3, "INVDAT", "Jumped past end of CT");
      return 1;
    }
    const size_t rowSamples = static_cast<size_t>(s.ncols) * static_cast<size_t>(s.planes);
    size_t done = 0;
    while (done < n) {
      if (s.interleavedFill == 0) {
        if (s.records >= total) return 1;
        for (int32_t p = 0; p < s.planes; ++p) {
          if (!ReadCTRecord(s, s.lines.data() + p, s.planes)) return 1;
          Transfer(s, p, s.lines.data() + p, s.planes, true);
        }
        s.interleavedFill = rowSamples;
      }
      const size_t take = std::min(n - done, s.interleavedFill);
      std::memcpy(out + done, s.lines.data() + (rowSamples - s.interleavedFill), take);
      done += take;
      s.interleavedFill -= take;
    }
  } else {
    if (s.records >= int64_t{s.nrows} * s.planes) {
      Report(__LINE__, 3, "INVDAT", "Jumped past end of CT");
      return 1;
    }
    if (s.plane != 0 && bytes != s.cycle) {
      Report(__LINE__, 3, "INVDAT", "Different Cycle lengths");
      return -1;
    }
    if (s.plane == 0) s.cycle = bytes;
    size_t done = 0;
    auto& left = s.planeFill[static_cast<size_t>(s.plane)];
    uint8_t* row = PlaneRow(s, s.plane);
    while (done < n) {
      if (left == 0) {
        if (s.records >= int64_t{s.nrows} * s.planes || !ReadCTRecord(s, row, 1)) return 1;
        Transfer(s, s.plane, row, 1, true);
        left = s.ncols;
      }
      const size_t take = std::min(n - done, static_cast<size_t>(left));
      std::memcpy(out + done, row + (s.ncols - left), take);
      done += take;
      left -= static_cast<int32_t>(take);
    }
    s.plane = (s.plane + 1) % s.planes;
  }
  if (s.options & kCTLP_Invert)
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(~out[i]);
  return result;
}

int ct_lp_write_line(const void* data, int32_t bytes) {
  Slot* sp = CurrentSlot();
  if (!sp || !sp->writing || !data || bytes < 0) return -1;
  Slot& s = *sp;
  const auto n = static_cast<size_t>(bytes);
  const auto* in = static_cast<const uint8_t*>(data);
  if (s.invertedSize || (s.options & kCTLP_Invert)) {
    // The caller's bytes stay as they are: the inverted copy is the library's own.
    s.scratch.resize(n);
    for (size_t i = 0; i < n; ++i) s.scratch[i] = static_cast<uint8_t>(~in[i]);
    in = s.scratch.data();
  }
  if (s.kind == kGRO_LP) {
    const size_t rowBytes = RowBytes(s);
    size_t done = 0;
    while (done < n) {
      const size_t take = std::min(n - done, rowBytes - s.fill);
      std::memcpy(s.row.data() + s.fill, in + done, take);
      done += take;
      s.fill += take;
      if (s.fill == rowBytes) {
        WriteLPRow(s);
        s.fill = 0;
      }
    }
    return 0;
  }
  const size_t ncols = static_cast<size_t>(s.ncols);
  if (s.mode == 2) {
    const size_t rowSamples = ncols * static_cast<size_t>(s.planes);
    size_t done = 0;
    // Whole rows the caller hands over are packed from where they are: the transfer step, when
    // it maps samples, works on the library's own copy.
    if (s.interleavedFill == 0 && !(s.options & kCTLP_Map255))
      for (; n - done >= rowSamples; done += rowSamples)
        if (!PackCTRow(s, in + done)) return -1;
    while (done < n) {
      const size_t take = std::min(n - done, rowSamples - s.interleavedFill);
      std::memcpy(s.lines.data() + s.interleavedFill, in + done, take);
      done += take;
      s.interleavedFill += take;
      if (s.interleavedFill == rowSamples) {
        s.interleavedFill = 0;
        for (int32_t p = 0; p < s.planes; ++p)
          if (!WriteCTRecord(s, p, s.lines.data() + p, s.planes)) return -1;
      }
    }
    return 0;
  }
  if (s.mode == 4) {
    const size_t rowSamples = ncols * static_cast<size_t>(s.planes);
    const int per = 8 / s.bits;
    const unsigned scale = 255u / ((1u << s.bits) - 1u);
    for (size_t i = 0; i < n; ++i) {
      for (int k = 0; k < per; ++k) {
        const unsigned v = (in[i] >> (8 - s.bits * (k + 1))) & ((1u << s.bits) - 1u);
        s.lines[s.interleavedFill++] = static_cast<uint8_t>(v * scale);
        if (s.interleavedFill == rowSamples) {
          s.interleavedFill = 0;
          for (int32_t p = 0; p < s.planes; ++p)
            if (!WriteCTRecord(s, p, s.lines.data() + p, s.planes)) return -1;
          break;  // the rest of this byte is dropped
        }
      }
    }
    return 0;
  }
  // Modes 3 and 5: rows of one plane per call, in cycles.
  if (s.plane != 0 && bytes != s.cycle && !(bytes % s.ncols == 0 && s.cycle % s.ncols == 0)) {
    Report(__LINE__, 3, "INVDAT", "Different Cycle lengths");
    return -1;
  }
  const int64_t lineBytes = s.mode == 3 ? s.ncols : (int64_t{s.ncols} * s.bits + 7) / 8;
  if (s.planes > 1 && bytes > lineBytes * s.planes && (s.mode == 5 || bytes % (lineBytes * s.planes) != 0))
    Report(__LINE__, 3, "INVDAT", "Cycle length exceeds line length");
  if (s.plane == 0) s.cycle = bytes;
  if (s.mode == 3) {
    size_t done = 0;
    bool wholeLast = false;
    while (done < n) {
      auto& fill = s.planeFill[static_cast<size_t>(s.plane)];
      const bool fromStart = fill == 0;
      const size_t take = std::min(n - done, ncols - static_cast<size_t>(fill));
      uint8_t* row = PlaneRow(s, s.plane);
      std::memcpy(row + fill, in + done, take);
      done += take;
      fill += static_cast<int32_t>(take);
      wholeLast = false;
      if (static_cast<size_t>(fill) == ncols) {
        fill = 0;
        if (!WriteCTRecord(s, s.plane, row, 1)) return -1;
        if (fromStart) {
          s.plane = (s.plane + 1) % s.planes;
          wholeLast = true;
        }
      }
    }
    if (!wholeLast) s.plane = (s.plane + 1) % s.planes;
    return 0;
  }
  const int per = 8 / s.bits;
  const unsigned scale = 255u / ((1u << s.bits) - 1u);
  uint8_t* row = PlaneRow(s, s.plane);
  auto& fill = s.planeFill[static_cast<size_t>(s.plane)];
  for (size_t i = 0; i < n; ++i) {
    for (int k = 0; k < per; ++k) {
      const unsigned v = (in[i] >> (8 - s.bits * (k + 1))) & ((1u << s.bits) - 1u);
      row[fill++] = static_cast<uint8_t>(v * scale);
      if (static_cast<size_t>(fill) == ncols) {
        fill = 0;
        if (!WriteCTRecord(s, s.plane, row, 1)) return -1;
        break;
      }
    }
  }
  s.plane = (s.plane + 1) % s.planes;
  return 0;
}

int ct_lp_seek_row(int32_t row) {
  Slot* sp = CurrentSlot();
  if (!sp || sp->writing || sp->kind != kGRO_CT || row < 0 || row >= sp->nrows) return 1;
  Slot& s = *sp;
  const int64_t target = int64_t{row} * s.planes;
  GRO_FILE* f = s.file;
  if (s.rowTable) {
    s.records = target;
    return gro_seek_data(Long(s.rowTable + 4 * target)) < 0 ? 1 : 0;
  }
  if (target < s.records || s.records == 0) {
    gro_seek_data(0);
    s.records = 0;
  }
  while (s.records < target) {
    size_t head = 0;
    const int64_t length = ctlp_get_uvarint(f->data + f->position, f->dataEnd - f->position, &head);
    if (length <= 0 || static_cast<uint64_t>(length) > f->dataEnd - f->position - head) return 1;
    f->position += head + static_cast<size_t>(length);
    ++s.records;
  }
  return 0;
}

namespace {
struct OptionEntry {
  const char* name;
  unsigned bit;
};
const OptionEntry kOptions[] = {
    {"PER*FORMGRADATION", kCTLP_PerformGradation},
    {"KEEP255", kCTLP_Keep255},
    {"LPDATA*MODE", kCTLP_LPDataMode},
    {"INV*ERT", kCTLP_Invert},
    {"MAP255", kCTLP_Map255},
    {nullptr, 0},
};
}  // namespace

int ct_lp_option(const char* name, int on) {
  const auto* entry = static_cast<const OptionEntry*>(VURO_OptLookup(name, kOptions, sizeof(OptionEntry)));
  if (!entry) {
    Report(__LINE__, 2, "INVALOPT", "Unknown CT/LP option");
    return 0;
  }
  if (Slot* s = CurrentSlot()) {
    if (on)
      s->options |= entry->bit;
    else
      s->options &= ~entry->bit;
  }
  return 0;
}

int ct_lp_close() {
  Slot* s = CurrentSlot();
  if (!s) return gro_close() < 0 ? -1 : 0;
  if (s->writing && s->kind == kGRO_LP) gro_set_header_key("TRANS", s->maxTrans);
  if (s->writing && s->kind == kGRO_CT && s->rowTableBroken) gro_row_table_drop();
  ResetSlot(s);
  return gro_close() < 0 ? -1 : 0;
}

int ct_lp_discard() {
  Slot* s = CurrentSlot();
  if (!s || !s->writing) return ct_lp_close();
  ResetSlot(s);
  return gro_discard() < 0 ? -1 : 0;
}

int ct_lp_mode() {
  Slot* s = CurrentSlot();
  return s ? s->mode : 0;
}
