#include "libgro/grofio.h"

#include "libgro/gro_records.h"

#include "fontdb/fontdb.h"

#include "libgro/ctlp_lines.h"
#include "libgro/gro_ctable.h"
#include "libgro/gro_fonttable.h"
#include "libgro/gro_icoltable.h"
#include "libgro/gro_imagetable.h"
#include "libgro/gro_tagtable.h"

#include "ctd/ctd.h"
#include "reuse/fdb.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr const char* kModule = "grofio";

struct PageEntry {
  int32_t length;
  uint16_t number;
};

struct OpenFile {
  GRO_FILE io;  // first: the record stream works on it
  int output = 0;
  int streaming = 0;
  int flushed = 0;
  int pageOpen = 0;
  int pageEnded = 0;  // the open page's c_epage is written; its length still counts to the next flush
  // Input: the mapped file, and the stream an external one was opened through.
  void* map = nullptr;
  size_t mapSize = 0;
  FDB_FILE* input = nullptr;
  // Output: the temporary written and the target it replaces at close.
  FILE* stream = nullptr;
  std::vector<char> streamBuffer;  // the stream's buffer while it is open
  std::string target;
  std::string temporary;
  int writeFailed = 0;
  size_t headerStart = 0;
  size_t dataStart = 0;
  int64_t firstFlush = -1;
  size_t pageStart = 0;  // buffer bytes before the current page
  uint8_t header[kGRO_HeaderSize] = {};
  std::vector<PageEntry> pages;
  size_t pageCapacity = 0;
  std::vector<uint8_t> admin;
  GRO_TagTable tags;
  // Raster output: the row-offset table (offsets from the data start), the transfer tables
  // and the colour tables, written at close behind the data.
  std::vector<int32_t> rowTable;
  // Input CT: the row-offset table loaded by gro_read_row_offsets, as absolute file positions.
  std::vector<int64_t> rowOffsets;
  std::vector<uint8_t> transfer;
  std::vector<uint8_t> colourTables;
  int colourTableCount = 0;
  int32_t adminSize = 0;
  int adminInMemory = 0;
  // gro_set_admin without copying: the caller's block, which it keeps alive until the close.
  const uint8_t* adminReferenced = nullptr;
  // Drawings: the directory and the image table; other kinds: the internal image descriptors
  // (input files load them on first use).
  GRO_ImageTable images;
  std::vector<GRO_Descriptor> descriptors;
  int descriptorsLoaded = 0;
  int sectionOpen = 0;
  int borrowed = 0;      // an internal image: the bytes (input) or the stream (output) are the parent's
  int parentNumber = 0;  // output internal image: its number in the parent
  // The font table c_font numbers refer to (directory entry 7 from version 6 on), and the
  // folder fonts are resolved against.
  GRO_FontTable fonts;
  std::string folder;
  // Input: the file the bytes come from (an internal image: its outermost file's) and where the
  // mapped bytes start in it; a tiled image inside reads its tiles from there.
  std::string path;
  int64_t absolute = 0;
  // A tiled CT image ("J1"): the tiled file reader over a stream of its own on that file, and the
  // reduction chosen when its header was made.
  FDB_FILE* ctdStream = nullptr;
  ctd_file* ctd = nullptr;
  int reduction = 0;
};

const uint8_t* AdminBlock(const OpenFile* f) { return f->adminReferenced ? f->adminReferenced : f->admin.data(); }

struct Context {
  int inUse = 0;
  int depth = 0;
  VURO_Object* controller = nullptr;
  OpenFile files[kGRO_Depth];
  // The second stream on the parent's file that an internal input image opened at a depth: kept
  // for the next internal image there, given up when the parent closes or an external file
  // takes that depth.
  FDB_FILE* internalStreams[kGRO_Depth] = {};
};

Context gContexts[kGRO_Contexts];
int gCurrent = 0;  // 1-based; 0 none

void Report(int line, int severity, const char* code, const char* message) {
  gro_report("LIBGRO", kModule, line, severity, code, message);
}

Context* Current() { return gCurrent > 0 ? &gContexts[gCurrent - 1] : nullptr; }

// Closes the stream kept for internal images at a depth, with its trace.
void CloseInternalStream(Context* c, int depth, const char* trace) {
  if (!c || depth < 0 || depth >= kGRO_Depth || !c->internalStreams[depth]) return;
  gro_trace(3, trace);
  fdb_close(c->internalStreams[depth]);
  c->internalStreams[depth] = nullptr;
}

OpenFile* Top() {
  Context* c = Current();
  return c && c->depth > 0 ? &c->files[c->depth - 1] : nullptr;
}

void MakeCurrentFile() {
  OpenFile* f = Top();
  gro_set_current_file(f ? &f->io : nullptr);
  gro_set_font_table(f ? &f->fonts : nullptr, f ? f->folder.c_str() : nullptr);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
int32_t Long(const uint8_t* p) {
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

int KindOfIdent(uint16_t ident) {
  switch (ident) {
    case kGRO_IdentIMG:
      return kGRO_IMG;
    case kGRO_IdentF1:
    case kGRO_IdentG1:
      return kGRO_Drawing;
    case kGRO_IdentH1:
      return kGRO_LP;
    case kGRO_IdentI1:
      return kGRO_CT;
    case kGRO_IdentJ1:
      return kGRO_CTD;
    case kGRO_IdentK1:
      return kGRO_SLC;
    default:
      return -1;
  }
}

const char* Extension(int kind) {
  switch (kind) {
    case kGRO_Drawing:
      return ".gro";
    case kGRO_LP:
      return ".lp";
    case kGRO_CT:
      return ".ct";
    case kGRO_IMG:
      return ".img";
    default:
      return "";
  }
}

// The name with the kind's extension when it has none.
std::string WithExtension(const char* name, int kind) {
  std::string path(name);
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (kind >= 0 && (dot == std::string::npos || (slash != std::string::npos && dot < slash))) path += Extension(kind);
  return path;
}

// True when [offset, offset + length) lies inside a file of size bytes.
bool Inside(int64_t offset, int64_t length, size_t size) {
  return offset >= 0 && length >= 0 && offset + length <= static_cast<int64_t>(size);
}

void Release(OpenFile* f) {
  if (f->map && !f->borrowed) munmap(f->map, f->mapSize);
  if (f->stream && !f->borrowed) std::fclose(f->stream);
  if (!f->temporary.empty()) unlink(f->temporary.c_str());
  if (f->ctd) ctd_close(f->ctd);
  if (f->ctdStream) fdb_close(f->ctdStream);
  if (f->input) fdb_close(f->input);
  std::free(f->io.out);
  *f = OpenFile();
}

int OpenMapped(OpenFile* f, size_t bufferSize, int kind);
bool LoadTiledHeader(OpenFile* f);
bool CreateTarget(OpenFile* f, const char* name, int kind);
void SetUpNew(OpenFile* f, int pages, size_t bufferSize, int kind);

bool NextRecord(OpenFile** out, int output) {
  if (!Current() && gro_new_context() == 0) return false;
  Context* c = Current();
  if (c->depth >= kGRO_Depth) {
    Report(__LINE__, 4, "NORESOURCE", "Max. open files exceeded");
    return false;
  }
  if (OpenFile* top = Top()) {
    if (top->output != output) {
      Report(__LINE__, 3, "INVREQ",
             output ? "Cannot connect output stream to input stream" : "Cannot connect input stream to output stream");
      return false;
    }
  }
  *out = &c->files[c->depth];
  **out = OpenFile();
  return true;
}

// Checks the header of an input file against the file and sets the data block; false with a
// report when a field points outside the file.
bool CheckHeader(OpenFile* f, int kind) {
  const uint8_t* h = f->header;
  const size_t size = f->mapSize;
  int64_t start = 0, end = 0;
  switch (kind) {
    case kGRO_Drawing:
    case kGRO_LP:
    case kGRO_CT: {
      if (kind == kGRO_Drawing) gro_tracef(2, "Gro version %d", Word(h + kGRO_hVERSION));
      start = static_cast<int64_t>(Long(h + GRO_Field::DATAPTR));
      const int64_t length = Long(h + GRO_Field::DATALEN);
      if (start < kGRO_HeaderSize || !Inside(start, length, size)) {
        Report(__LINE__, 3, "CORRUPT", "Data block outside the file");
        return false;
      }
      end = start + length;
      // Every table the header names must lie inside the file.
      static const int kTables[][2] = {{GRO_Field::CTABLEN, GRO_Field::CTABPTR},
                                       {GRO_Field::XFERLEN, GRO_Field::XFERPTR},
                                       {GRO_Field::IMGLEN, GRO_Field::IMGPTR},
                                       {GRO_Field::TORLEN, GRO_Field::TORPTR},
                                       {GRO_Field::TAGLEN, GRO_Field::TAGPTR}};
      for (const auto& t : kTables) {
        const int64_t len = Long(h + t[0]), off = Long(h + t[1]);
        if (len != 0 && !Inside(off, len, size)) {
          Report(__LINE__, 3, "CORRUPT", "Table outside the file");
          return false;
        }
      }
      // The administrative block's position counts from the start of the outermost file (an
      // internal image's too), unlike the other tables, which count from the header.
      const int64_t adminSize = Long(h + GRO_Field::ADMLEN) & 0x3FFFFFFF;
      const int64_t adminAt = Long(h + GRO_Field::ADMPTR) - f->absolute;
      if (Long(h + GRO_Field::ADMLEN) < 0 || (adminSize != 0 && !Inside(adminAt, adminSize, size))) {
        Report(__LINE__, 3, "CORRUPT", "Administrative data outside the file");
        return false;
      }
      if (kind != kGRO_Drawing) {
        if (const char* why = ctlp_check_header(h, length)) {
          Report(__LINE__, 3, "CORRUPT", why);
          return false;
        }
      }
      break;
    }
    case kGRO_SLC: {
      // The short header: data offset at 36 (40 when written here), length at 32 with the
      // closing 0 byte.
      start = Long(h + 36);
      const int64_t length = Long(h + 32);
      if (start < kGRO_ShortHeaderSize || !Inside(start, length, size)) {
        Report(__LINE__, 3, "CORRUPT", "Data block outside the file");
        return false;
      }
      end = start + length;
      break;
    }
    case kGRO_IMG:
      start = Long(h + 24);
      end = Long(h + 28);
      if (start < kGRO_HeaderSize || end < start || !Inside(start, end - start, size)) {
        Report(__LINE__, 3, "CORRUPT", "Data block outside the file");
        return false;
      }
      break;
    default:
      Report(__LINE__, 3, "INVREQ", "file has not requested imagetype");
      return false;
  }
  f->dataStart = static_cast<size_t>(start);
  f->io.position = f->dataStart;
  f->io.dataEnd = static_cast<size_t>(end);
  return true;
}

bool LoadPages(OpenFile* f) {
  const int64_t length = Long(f->header + kGRO_hPageIndexLength);
  const int64_t offset = Long(f->header + kGRO_hPageIndexOffset);
  if (length == 0) return true;
  const auto* p = static_cast<const uint8_t*>(f->map) + offset;
  try {
    f->pages.reserve(static_cast<size_t>(length / 8));
  } catch (const std::bad_alloc&) {
    Report(__LINE__, 3, "NOMEMALL", "Cannot initialise page index");
    return false;
  }
  for (int64_t i = 0; i + 8 <= length; i += 8) f->pages.push_back({Long(p + i), Word(p + i + 4)});
  f->pageCapacity = f->pages.size();
  return true;
}

// The image table and font table of an input drawing: from version 6 on both come through the
// directory (entries 4 and 7, every entry checked against the file), older drawings keep the old
// table of 32-byte records and no font table.
bool LoadImages(OpenFile* f) {
  const uint8_t* h = f->header;
  const auto* file = static_cast<const uint8_t*>(f->map);
  const auto start = static_cast<int64_t>(f->headerStart);
  gro_font_table_clear(f->fonts);
  if (Word(h + kGRO_hVERSION) >= 6) {
    if (!gro_image_table_read_v6(f->images, file, f->mapSize, start, Long(h + kGRO_hRowTableOffset),
                                 Long(h + kGRO_hRowTableLength)))
      return false;
    const GRO_DirEntry fonts = f->images.dir[kGRO_DirFontTable];
    return fonts.length == 0 ||
           gro_font_table_read(f->fonts, file, f->mapSize, fonts.offset, fonts.length, f->folder.c_str());
  }
  return gro_image_table_read_old(f->images, file, f->mapSize, start, Long(h + GRO_Field::IMGPTR),
                                  Long(h + GRO_Field::IMGLEN), Word(h + kGRO_hIMAGES));
}

bool WriteOut(OpenFile* f, const void* bytes, size_t n) {
  if (n == 0) return true;
  if (std::fwrite(bytes, 1, n, f->stream) != n) {
    f->writeFailed = 1;
    return false;
  }
  return true;
}

// The position of an output file's stream from its header start (internal images lie inside
// their parent's stream; every offset of a header counts from that header).
long Tell(const OpenFile* f) { return std::ftell(f->stream) - static_cast<long>(f->headerStart); }

int FlushCallback(GRO_FILE* file) {
  (void)file;
  return gro_flush(0, 0) == 0;
}

struct HeaderKey {
  const char* name;
  int offset;
  int width;  // 2, 4, or 64 (text)
  char type;  // I, F, R, T
};

const HeaderKey kGroKeys[] = {
    {"ID*ENT", 0, 2, 'I'},    {"VE*RSION", 2, 2, 'I'},  {"LE*VEL", 4, 2, 'I'},    {"GE*NIDENT", 6, 2, 'I'},
    {"FL*AGS", 8, 2, 'F'},    {"IMA*GES", 12, 2, 'R'},  {"PAGE*S", 14, 2, 'R'},   {"GU*PI", 16, 4, 'I'},
    {"TU*PI", 20, 4, 'I'},    {"VS*IZE", 24, 4, 'I'},   {"HS*IZE", 28, 4, 'I'},   {"MT*OP", 32, 4, 'I'},
    {"MB*OT", 36, 4, 'I'},    {"ML*EFT", 40, 4, 'I'},   {"MR*IGHT", 44, 4, 'I'},  {"VR*EF", 48, 4, 'I'},
    {"HR*EF", 52, 4, 'I'},    {"VSH*RINK", 60, 2, 'I'}, {"HSH*RINK", 62, 2, 'I'}, {"EX*TPATH", 128, 64, 'T'},
    {"DE*SCR", 192, 64, 'T'}, {nullptr, 0, 0, 0},
};
const HeaderKey kRasterKeys[] = {
    {"ID*ENT", 0, 2, 'I'},    {"VE*RSION", 2, 2, 'I'},  {"LE*VEL", 4, 2, 'I'},      {"GE*NIDENT", 6, 2, 'I'},
    {"FL*AGS", 8, 2, 'F'},    {"IMA*GES", 12, 2, 'R'},  {"GU*PI", 16, 4, 'I'},      {"TU*PI", 20, 4, 'I'},
    {"VS*IZE", 24, 4, 'I'},   {"HS*IZE", 28, 4, 'I'},   {"NR*OWS", 32, 4, 'I'},     {"NC*OLS", 36, 4, 'I'},
    {"CO*LORS", 40, 4, 'I'},  {"TR*ANS", 44, 4, 'I'},   {"VR*EF", 48, 4, 'I'},      {"HR*EF", 52, 4, 'I'},
    {"VSH*RINK", 60, 2, 'I'}, {"HSH*RINK", 62, 2, 'I'}, {"EX*TPATH", 128, 64, 'T'}, {"DE*SCR", 192, 64, 'T'},
    {nullptr, 0, 0, 0},
};
const HeaderKey kShortKeys[] = {
    {"ID*ENT", 0, 2, 'I'},  {"FL*AGS", 2, 2, 'F'}, {"GU*PI", 8, 4, 'I'},  {"VS*IZE", 12, 4, 'I'},
    {"HS*IZE", 16, 4, 'I'}, {"VR*EF", 20, 4, 'I'}, {"HR*EF", 24, 4, 'I'}, {nullptr, 0, 0, 0},
};
const HeaderKey kImgKeys[] = {
    {"FM*TID", 0, 2, 'I'}, {"VS*IZE", 2, 2, 'I'}, {"HS*IZE", 4, 2, 'I'}, {"GU*PI", 6, 2, 'I'},     {"VR*EF", 8, 2, 'I'},
    {"HR*EF", 10, 2, 'I'}, {"VO*RG", 16, 2, 'I'}, {"HO*RG", 18, 2, 'I'}, {"DE*SCR", 384, 63, 'T'}, {nullptr, 0, 0, 0},
};

const HeaderKey* FindKey(int kind, const char* key) {
  const HeaderKey* table = kind == kGRO_Drawing                   ? kGroKeys
                           : (kind == kGRO_LP || kind == kGRO_CT) ? kRasterKeys
                           : kind == kGRO_IMG                     ? kImgKeys
                           : kind == kGRO_SLC                     ? kShortKeys
                                                                  : nullptr;
  if (!table) return nullptr;
  return static_cast<const HeaderKey*>(VURO_OptLookup(key, table, sizeof(HeaderKey)));
}

OpenFile* OutputFile() {
  OpenFile* f = Top();
  if (!f) {
    Report(__LINE__, 3, "INVDAT", "No file open");
    return nullptr;
  }
  if (!f->output) {
    Report(__LINE__, 3, "INVDAT", "Not output file");
    return nullptr;
  }
  return f;
}

// Behind the data of a CT or LP file: the row-offset table (CT, at a multiple of 4), the colour
// tables (at an even offset) and the transfer tables (CT), each named in the header.
// A CT file's one, three or four gamma (transfer) tables at the current position: XFERS their
// count, XFERPTR their offset from the header start, XFERLEN their length (256 bytes each).
// Nothing for another file or a count other than 1, 3 or 4.
int WriteGammaTables(OpenFile* f) {
  if (!f || !f->output || f->io.kind != kGRO_CT) return 0;
  const size_t count = f->transfer.size() / 256;
  if (count != 1 && count != 3 && count != 4) return 0;
  uint8_t* h = f->header;
  PutWord(h + GRO_Field::XFERS, static_cast<uint32_t>(count));
  PutLong(h + GRO_Field::XFERPTR, static_cast<int32_t>(Tell(f)));
  PutLong(h + GRO_Field::XFERLEN, static_cast<int32_t>(f->transfer.size()));
  WriteOut(f, f->transfer.data(), f->transfer.size());
  return 1;
}

void WriteRasterTables(OpenFile* f) {
  uint8_t* h = f->header;
  static const uint8_t kZero[4] = {};
  auto pad = [&](long to) {
    const long at = std::ftell(f->stream);
    if (at % to) WriteOut(f, kZero, static_cast<size_t>(to - at % to));
  };
  if (f->io.kind == kGRO_CT && !f->rowTable.empty()) {
    gro_trace(3, "Writing table of row offsets table.");
    pad(4);
    PutLong(h + kGRO_hRowTableOffset, static_cast<int32_t>(Tell(f)));
    PutLong(h + kGRO_hRowTableLength, static_cast<int32_t>(f->rowTable.size() * 4));
    gro_tracef(4, "  length : %d", Long(h + kGRO_hRowTableLength));
    gro_tracef(4, "  at     : %d", Long(h + kGRO_hRowTableOffset));
    std::vector<uint8_t> bytes(f->rowTable.size() * 4);
    for (size_t i = 0; i < f->rowTable.size(); ++i) PutLong(bytes.data() + 4 * i, f->rowTable[i]);
    WriteOut(f, bytes.data(), bytes.size());
  }
  if (!f->colourTables.empty()) {
    pad(2);
    PutLong(h + GRO_Field::CTABPTR, static_cast<int32_t>(Tell(f)));
    PutLong(h + GRO_Field::CTABLEN, static_cast<int32_t>(f->colourTables.size()));
    PutWord(h + GRO_Field::CTABS, static_cast<uint32_t>(f->colourTableCount > 0 ? f->colourTableCount : 1));
    WriteOut(f, f->colourTables.data(), f->colourTables.size());
  }
  WriteGammaTables(f);
}

// The image table of an output drawing: version 6 writes it (entry 4) and the font table (entry
// 7) through the directory, which is written last; older versions write the old table of
// internal images.
void WriteImageTables(OpenFile* f) {
  uint8_t* h = f->header;
  static const uint8_t kZero[4] = {};
  const auto start = static_cast<int64_t>(f->headerStart);
  auto pad4 = [&]() {
    const long at = std::ftell(f->stream);
    if (at % 4) WriteOut(f, kZero, static_cast<size_t>(4 - at % 4));
  };
  GRO_ImageTable& t = f->images;
  if (Word(h + kGRO_hVERSION) >= 6) {
    pad4();
    if (!t.entries.empty()) {
      const long at = std::ftell(f->stream);
      const std::vector<uint8_t> bytes = gro_image_table_bytes(t);
      WriteOut(f, bytes.data(), bytes.size());
      t.dir[kGRO_DirImageTable] = {static_cast<int32_t>(bytes.size()), static_cast<int32_t>(at)};
    }
    t.dir[kGRO_DirFontTable] = {0, 0};
    if (!f->fonts.entries.empty()) {
      if (f->fonts.format != 6) {
        Report(__LINE__, 4, "ASSERT", "Font table of another version");
        f->writeFailed = 1;
      } else {
        const long at = std::ftell(f->stream);
        const int64_t n = gro_font_table_write(f->fonts, f->stream);
        if (n < 0)
          f->writeFailed = 1;
        else
          t.dir[kGRO_DirFontTable] = {static_cast<int32_t>(n), static_cast<int32_t>(at)};
      }
      pad4();
    }
    const long at = std::ftell(f->stream);
    const std::vector<uint8_t> dir = gro_dir_bytes(t, at, start);
    const bool written = WriteOut(f, dir.data(), dir.size());
    PutLong(h + kGRO_hRowTableOffset, static_cast<int32_t>(at - start));
    PutLong(h + kGRO_hRowTableLength, written ? static_cast<int32_t>(dir.size()) : 0);
    PutWord(h + kGRO_hIMAGES, static_cast<uint32_t>(t.entries.size() < 65535 ? t.entries.size() : 65535));
    return;
  }
  if (t.entries.empty()) return;
  pad4();
  const long at = std::ftell(f->stream);
  std::vector<uint8_t> bytes;
  if (!gro_image_table_old_bytes(t, at, &bytes)) return;
  WriteOut(f, bytes.data(), bytes.size());
  PutWord(h + kGRO_hIMAGES, static_cast<uint32_t>(t.entries.size() < 65535 ? t.entries.size() : 65535));
  PutLong(h + GRO_Field::IMGPTR, static_cast<int32_t>(at - start));
  PutLong(h + GRO_Field::IMGLEN, static_cast<int32_t>(bytes.size()));
}

// The internal image descriptors of an output LP, CT or IMG file.
void WriteDescriptors(OpenFile* f) {
  if (f->descriptors.empty()) return;
  gro_trace(3, "Writing image descriptor table.");
  uint8_t* h = f->header;
  const long at = std::ftell(f->stream);
  const std::vector<uint8_t> bytes = gro_descriptors_bytes(f->descriptors, at);
  WriteOut(f, bytes.data(), bytes.size());
  const size_t n = f->descriptors.size();
  PutWord(h + kGRO_hIMAGES, static_cast<uint32_t>(n < 65536 ? n : 65535));
  PutLong(h + GRO_Field::IMGPTR, static_cast<int32_t>(at - static_cast<long>(f->headerStart)));
  PutLong(h + GRO_Field::IMGLEN, static_cast<int32_t>(bytes.size()));
}

}  // namespace

GRO_ImageTable* gro_current_images() {
  OpenFile* f = Top();
  return f && f->io.kind == kGRO_Drawing ? &f->images : nullptr;
}

std::vector<GRO_Descriptor>* gro_current_descriptors(int load) {
  OpenFile* f = Top();
  if (!f || f->io.kind == kGRO_Drawing || f->io.kind == kGRO_SLC || f->io.kind == kGRO_CTD) return nullptr;
  if (load && !f->output && !f->descriptorsLoaded) {
    const uint8_t* h = f->header;
    if (gro_descriptors_read(f->descriptors, static_cast<const uint8_t*>(f->map), f->mapSize,
                             static_cast<int64_t>(f->headerStart), Word(h + kGRO_hIMAGES), Long(h + GRO_Field::IMGPTR),
                             Long(h + GRO_Field::IMGLEN)) < 0)
      return nullptr;
    f->descriptorsLoaded = 1;
  }
  return &f->descriptors;
}

int gro_desc_table() {
  OpenFile* f = Top();
  if (!f || f->io.kind == kGRO_Drawing || f->io.kind == kGRO_SLC) return -1;
  if (!f->output) {
    std::vector<GRO_Descriptor>* d = gro_current_descriptors(1);
    return d ? static_cast<int>(d->size()) : -1;
  }
  if (f->descriptors.size() < f->descriptors.capacity()) return static_cast<int>(f->descriptors.size());
  if (!f->descriptors.empty()) gro_trace(2, "Extending internal image descriptor buffer");
  try {
    f->descriptors.reserve(f->descriptors.size() + 50);
  } catch (const std::bad_alloc&) {
    Report(__LINE__, 4, "NOMEMALL", "Extend of image descriptor buffer failed");
    return -1;
  }
  return static_cast<int>(f->descriptors.size());
}

int64_t gro_desc_add_or_seek(int number) {
  OpenFile* f = Top();
  if (!f || f->io.kind == kGRO_Drawing || f->io.kind == kGRO_SLC) return -1;
  if (f->output) {
    if (gro_desc_table() < 0 || f->descriptors.size() >= static_cast<size_t>(kGRO_ImagesMax)) return -1;
    const long at = std::ftell(f->stream);
    f->descriptors.push_back({0, 0, 0, static_cast<int64_t>(at) + static_cast<int64_t>(f->io.outPosition)});
    return static_cast<int64_t>(f->descriptors.size());
  }
  std::vector<GRO_Descriptor>* d = gro_current_descriptors(1);
  if (!d || number < 1 || static_cast<size_t>(number) > d->size()) return -1;
  return (*d)[static_cast<size_t>(number) - 1].offset;
}

int gro_desc_finish(int number, int32_t length, uint16_t ident) {
  OpenFile* f = Top();
  if (!f || !f->output || number < 1 || static_cast<size_t>(number) > f->descriptors.size()) return 0;
  GRO_Descriptor& d = f->descriptors[static_cast<size_t>(number) - 1];
  d.length = length;
  d.type = 0;
  d.ident = ident;
  return 1;
}

int gro_desc_table_write() {
  OpenFile* f = Top();
  if (!f || !f->output || f->io.kind == kGRO_Drawing || !f->stream) return 0;
  WriteDescriptors(f);
  return static_cast<int>(f->descriptors.size());
}

int gro_is_output() {
  OpenFile* f = Top();
  return f && f->output;
}

int gro_set_header_flags(uint16_t bits) {
  OpenFile* f = Top();
  if (!f || !f->output) return 0;
  PutWord(f->header + kGRO_hFLAGS, Word(f->header + kGRO_hFLAGS) | bits);
  return 1;
}

int gro_section_open(int set) {
  OpenFile* f = Top();
  if (!f) return 0;
  const int was = f->sectionOpen;
  if (set >= 0) f->sectionOpen = set;
  return was;
}

int gro_page_open() {
  OpenFile* f = Top();
  return f && f->pageOpen && !f->pageEnded ? 1 : 0;
}

void gro_note_page_end() {
  OpenFile* f = Top();
  if (f && f->output && f->pageOpen) f->pageEnded = 1;
}

int gro_page_capacity() {
  OpenFile* f = Top();
  return f ? static_cast<int>(f->pageCapacity) : 0;
}

int gro_new_context() {
  for (int i = 0; i < kGRO_Contexts; ++i) {
    if (gContexts[i].inUse) continue;
    gContexts[i] = Context();
    gContexts[i].inUse = 1;
    gContexts[i].controller = gro_controller();
    gCurrent = i + 1;
    gro_tracef(3, "Getting new context %d", gCurrent);
    MakeCurrentFile();
    return gCurrent;
  }
  gro_report_fatal("No GRO Context available");
  return 0;
}

int gro_set_context(int n) {
  gro_tracef(3, "setting context %d", n);
  if (n <= 0) return gCurrent;
  if (n > kGRO_Contexts) {
    Report(__LINE__, 3, "INVREQ", "Illegal GRO context number");
    return 0;
  }
  if (!gContexts[n - 1].inUse) {
    Report(__LINE__, 3, "INVREQ", "Cannot set un-initialised GRO context");
    return 0;
  }
  gCurrent = n;
  if (gContexts[n - 1].controller) gro_set_controller(gContexts[n - 1].controller);
  MakeCurrentFile();
  return n;
}

int gro_free_context(int n) {
  if (n < 1 || n > kGRO_Contexts || !gContexts[n - 1].inUse || gContexts[n - 1].depth > 0) {
    Report(__LINE__, 3, "INVREQ", "Can not free GRO Context with open file");
    return 0;
  }
  gContexts[n - 1].inUse = 0;
  gro_tracef(3, "freeing context %d", n);
  gCurrent = 0;
  for (int i = 0; i < kGRO_Contexts; ++i) {
    if (gContexts[i].inUse) {
      gCurrent = i + 1;
      break;
    }
  }
  MakeCurrentFile();
  return gCurrent;
}

int gro_context_in_use(int n) { return n >= 1 && n <= kGRO_Contexts && gContexts[n - 1].inUse ? 1 : 0; }

GRO_OwnContext::GRO_OwnContext() : previous_(gro_set_context(-1)), own_(gro_new_context()) {}

GRO_OwnContext::~GRO_OwnContext() {
  if (own_ > 0 && gContexts[own_ - 1].inUse) {
    gCurrent = own_;
    MakeCurrentFile();
    while (Top()) gro_discard();
    gro_release_context_buffers(own_);
    gro_free_context(own_);
  }
  if (previous_ > 0 && gro_context_in_use(previous_)) gro_set_context(previous_);
}

int gro_release_context_buffers(int n) {
  if (n < 1 || n > kGRO_Contexts || gContexts[n - 1].depth > 0) return 0;
  for (OpenFile& f : gContexts[n - 1].files) {
    std::free(f.io.out);
    f.io.out = nullptr;
    f.io.outSize = f.io.outPosition = 0;
    std::vector<int32_t>().swap(f.rowTable);
    std::vector<int64_t>().swap(f.rowOffsets);
  }
  return 1;
}

int gro_open(const char* name, int external, size_t bufferSize, int kind) {
  if (!external) {
    // An internal image of the current file, by its number.
    char* end = nullptr;
    const long number = name ? std::strtol(name, &end, 10) : 0;
    if (!name || end == name || *end || number < 1 || number > kGRO_ImagesMax) {
      Report(__LINE__, 3, "INVREQ", "Internal image number out of range.");
      return 0;
    }
    return gro_open_internal(static_cast<int>(number), bufferSize, kind);
  }
  if (kind == kGRO_SLC) {
    Report(__LINE__, 3, "INVREQ", "Cannot open external image with short header");
    return 0;
  }
  if (kind == kGRO_CTD) {
    Report(__LINE__, 3, "INVREQ", "Cannot open external CTD image");
    return 0;
  }
  OpenFile* f = nullptr;
  if (!name || !NextRecord(&f, 0)) return 0;
  // An external file takes this depth: the stream internal images kept here goes.
  CloseInternalStream(Current(), Current()->depth, "Closing internal image stream");
  gro_tracef(3, "Opening external image '%s' of type %d", name, kind);
  // The stream of the path layer (logical folders resolved, the kind's extension when the name
  // has none); its bytes are mapped.
  f->input = fdb_open_read("STREAM,SEQUENTIAL", name, kind >= 0 ? Extension(kind) : nullptr, nullptr);
  const int fd = fdb_fileno(f->input);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (f->input) fdb_close(f->input);
    f->input = nullptr;
    Report(__LINE__, 3, "IOERR", "Cannot open .GRO/.LP/.CT/.IMG file");
    return 0;
  }
  const std::string path = fdb_path(f->input);
  f->mapSize = static_cast<size_t>(st.st_size);
  if (f->mapSize >= kGRO_ShortHeaderSize) {
    f->map = mmap(nullptr, f->mapSize, PROT_READ, MAP_PRIVATE, fd, 0);
    if (f->map == MAP_FAILED) f->map = nullptr;
  }
  f->folder = FolderOf(path);
  f->path = path;
  return OpenMapped(f, bufferSize, kind);
}

int gro_open_internal(int number, size_t bufferSize, int kind) {
  gro_tracef(3, "Opening internal image number %d", number);
  OpenFile* parent = Top();
  if (!parent) {
    Report(__LINE__, 3, "NOPARSTRM", "Cannot connect internal stream to previous one");
    return 0;
  }
  if (parent->output) {
    Report(__LINE__, 3, "INVREQ", "Cannot connect input stream to output stream");
    return 0;
  }
  // Where the image lies in the parent's bytes: a directory entry of the parent drawing's image
  // table, or a descriptor of the parent raster.
  int64_t offset = 0, length = 0;
  if (parent->io.kind == kGRO_Drawing) {
    const GRO_ImageTable& t = parent->images;
    const GRO_ImageEntry* e = number >= 1 && static_cast<size_t>(number) <= t.entries.size()
                                  ? &t.entries[static_cast<size_t>(number) - 1]
                                  : nullptr;
    if (!e || e->nameLength != 0 || e->ref < 0 || static_cast<size_t>(e->ref) >= t.dir.size()) {
      gro_trace(1, "Image index out of range or image is external.");
      Report(__LINE__, 3, "INVREQ", "Image index out of range or image is external.");
      return 0;
    }
    offset = t.dir[static_cast<size_t>(e->ref)].offset;
    length = t.dir[static_cast<size_t>(e->ref)].length;
  } else {
    std::vector<GRO_Descriptor>* d = gro_current_descriptors(1);
    if (!d || static_cast<size_t>(number) > d->size()) {
      gro_trace(1, "Internal image number out of range.");
      Report(__LINE__, 3, "INVREQ", "Internal image number out of range.");
      return 0;
    }
    offset = (*d)[static_cast<size_t>(number) - 1].offset;
    length = (*d)[static_cast<size_t>(number) - 1].length;
  }
  // A descriptor may give no length: the image then reaches to the end of the parent's bytes.
  if (!Inside(offset, 0, parent->mapSize) || length < 0 || !Inside(offset, length, parent->mapSize)) {
    Report(__LINE__, 3, "CORRUPT", "Internal image outside the file");
    return 0;
  }
  if (length == 0) length = static_cast<int64_t>(parent->mapSize) - offset;
  void* base = static_cast<uint8_t*>(parent->map) + offset;
  OpenFile* f = nullptr;
  if (!NextRecord(&f, 0)) return 0;
  // The second stream on the parent's file, unless this depth still holds the one an earlier
  // internal image opened (the tiled reader of a CTD image reads through it).
  Context* c = Current();
  if (!c->internalStreams[c->depth] && !parent->path.empty()) {
    gro_trace(3, "Opening internal image stream");
    c->internalStreams[c->depth] = fdb_open_read("STREAM,SEQUENTIAL", parent->path.c_str(), nullptr, nullptr);
  }
  f->map = base;
  f->mapSize = static_cast<size_t>(length);
  f->borrowed = 1;
  f->folder = parent->folder;  // fonts of an internal drawing resolve beside its parent
  f->path = parent->path;
  f->absolute = parent->absolute + offset;
  return OpenMapped(f, bufferSize, kind);
}

namespace {

// The header of a tiled CT image ("J1") inside a CT file: the tiled file reader is opened on the
// parent's bytes (its CT header and descriptors name the tiled image), and the header is the
// parent's with this image's ident and version, its rows and columns those of the reduction
// chosen from the image's resolution or from GRO_CTD_PPI (below 100 ppi half size, below 50
// quarter size). The planes the header names are those the reader delivers: one for grey, four
// for a colour image (its RGB tiles come out as four bytes a pixel); a parent whose LEVEL says
// otherwise gets the matching LEVEL, so that no reader indexes past a delivered row.
bool LoadTiledHeader(OpenFile* f) {
  Context* c = Current();
  OpenFile* parent = c && c->depth > 0 ? &c->files[c->depth - 1] : nullptr;
  if (!f->borrowed || !parent || parent->path.empty()) {
    Report(__LINE__, 3, "INVREQ", "Cannot open external CTD image");
    return false;
  }
  if (parent->io.kind != kGRO_CT) {
    gro_trace(1, "Load of image header failed.");
    Report(__LINE__, 3, "INVREQ", "A CTD image must lie inside a CT file");
    return false;
  }
  FDB_FILE* stream = c->internalStreams[c->depth];
  if (!stream) stream = f->ctdStream = fdb_open_read("STREAM,SEQUENTIAL", parent->path.c_str(), nullptr, nullptr);
  f->ctd = stream ? ctd_open_region(stream, static_cast<uint64_t>(parent->absolute), parent->mapSize) : nullptr;
  uint32_t resolution = 0;
  int colour = 0;
  if (!f->ctd || ctd_info(f->ctd, 0, nullptr, nullptr, nullptr, nullptr, &resolution, &colour) != 0) {
    gro_trace(1, "Load of image header failed.");
    Report(__LINE__, 3, "IOERR", "Cannot read the CTD image");
    return false;
  }
  gro_trace(3, "Filling header with default fake CTD header values.");
  uint8_t* h = f->header;
  std::memcpy(h + 4, parent->header + 4, kGRO_HeaderSize - 4);
  int64_t ppi = resolution;
  if (const char* env = std::getenv("GRO_CTD_PPI")) {
    char* end = nullptr;
    const long v = std::strtol(env, &end, 10);
    if (end != env && *end == '\0') ppi = v;
  }
  f->reduction = ppi < 50 ? 2 : ppi < 100 ? 1 : 0;
  uint32_t rows = 0, columns = 0;
  ctd_get_level_info(f->ctd, f->reduction, &columns, &rows, nullptr, nullptr, nullptr, nullptr);
  const int pixelBytes = colour ? 4 : 1;
  if (rows > 0x7FFFFFFFu || static_cast<int64_t>(columns) * pixelBytes > kCTLP_RowSamplesMax) {
    Report(__LINE__, 3, "CORRUPT", "Row larger than the library accepts");
    return false;
  }
  PutLong(h + kGRO_hNROWS, static_cast<int32_t>(rows));
  PutLong(h + kGRO_hNCOLS, static_cast<int32_t>(columns));
  std::memset(h + kGRO_hRowTableLength, 0, 8);
  if (ct_planes(Word(h + kGRO_hLEVEL), Long(h + kGRO_hCOLORS)) != pixelBytes) {
    PutWord(h + kGRO_hLEVEL, colour ? 4 : 0);
    PutLong(h + kGRO_hCOLORS, 0);
  }
  return true;
}

// The common part of opening an input file over its bytes (a mapping of its own, or a view
// into the parent's for an internal image): the header, the data block and the tables.
int OpenMapped(OpenFile* f, size_t bufferSize, int kind) {
  if (!f->map || f->mapSize < kGRO_ShortHeaderSize) {
    gro_trace(1, "Load of image header failed.");
    Report(__LINE__, 3, "CORRUPT", "File shorter than its header");
    Release(f);
    return 0;
  }
  const auto* bytes = static_cast<const uint8_t*>(f->map);
  const int identKind = KindOfIdent(Word(bytes));
  const size_t headerSize = identKind == kGRO_SLC ? kGRO_ShortHeaderSize : kGRO_HeaderSize;
  if (f->mapSize < headerSize) {
    gro_trace(1, "Load of image header failed.");
    Report(__LINE__, 3, "CORRUPT", "File shorter than its header");
    Release(f);
    return 0;
  }
  std::memcpy(f->header, bytes, headerSize);
  if (kind < 0) kind = identKind;
  // Images with a short header and tiled images exist only inside another file.
  if (!f->borrowed && (identKind == kGRO_SLC || identKind == kGRO_CTD)) {
    Report(__LINE__, 3, "INVREQ",
           identKind == kGRO_SLC ? "Cannot open external image with short header" : "Cannot open external CTD image");
    Release(f);
    return 0;
  }
  if (kind < 0 || identKind < 0 || (identKind != kind)) {
    Report(__LINE__, 3, "INVREQ", "file has not requested imagetype");
    Release(f);
    return 0;
  }
  f->io.kind = kind;
  f->io.data = bytes;
  f->io.dataSize = f->mapSize;
  // The fonts of an external drawing's folder may have changed since the font lists were read.
  if (kind == kGRO_Drawing && !f->borrowed) fontdb_updateFontLists(f->folder.c_str(), 3);
  if (kind == kGRO_CTD) {
    // No data block of its own: the rows come from the tiled file reader.
    if (!LoadTiledHeader(f)) {
      Release(f);
      return 0;
    }
    f->dataStart = f->io.position = f->io.dataEnd = 0;
    Current()->depth++;
    MakeCurrentFile();
    return 1;
  }
  if (!CheckHeader(f, kind) || (kind == kGRO_Drawing && !LoadPages(f)) ||
      !gro_tag_table_read(f->tags, bytes, f->mapSize, Long(f->header + GRO_Field::TAGPTR),
                          kind == kGRO_IMG || kind == kGRO_SLC ? 0 : Long(f->header + GRO_Field::TAGLEN))) {
    Release(f);
    return 0;
  }
  if (kind == kGRO_Drawing && !LoadImages(f)) {
    Release(f);
    return 0;
  }
  if (kind == kGRO_Drawing || kind == kGRO_IMG) {
    f->io.outSize = bufferSize ? bufferSize : kGRO_DefaultBuffer;
    f->io.out = static_cast<uint8_t*>(std::malloc(f->io.outSize));
    if (!f->io.out) {
      Report(__LINE__, 4, "NOMEMALL", "Cannot allocate the GRO buffer");
      Release(f);
      return 0;
    }
    f->streaming = bufferSize == 0;
    if (f->streaming) gro_trace(3, "flushing enabled.");
  }
  Current()->depth++;
  MakeCurrentFile();
  // A broken colour-table block loses only the tables from it on; the drawing still opens.
  if (kind == kGRO_Drawing && !gro_icol_load_tables()) Report(__LINE__, 2, "INVDAT", "Invalid InkTable");
  return 1;
}

}  // namespace

int gro_open_image(int number) { return gro_open_internal(number, 0, -1); }

int gro_set_version(int version) {
  OpenFile* f = OutputFile();
  if (!f || f->io.kind != kGRO_Drawing || version < 3 || version > 6) return 0;
  return gro_set_header_key("VERSION", version);
}

int32_t gro_read_row_offsets() {
  OpenFile* f = Top();
  if (!f || f->output || f->io.kind != kGRO_CT) return -1;
  if (f->io.rowNumber != 0) {
    gro_trace(3, "Cannot Read table of rowoffsets: row number is not zero");
    return -1;
  }
  gro_trace(3, "Reading table of rowoffsets");
  const int32_t length = Long(f->header + GRO_Field::TORLEN);
  if (length <= 0) {
    gro_trace(2, "No tortable found!");
    return -1;
  }
  // The table's place and length were checked against the file at open.
  const int64_t room = (int64_t{length} + 255) / 256 * 256;
  const auto* table = static_cast<const uint8_t*>(f->map) + Long(f->header + GRO_Field::TORPTR);
  const int64_t base = f->absolute + Long(f->header + GRO_Field::DATAPTR);
  try {
    f->rowOffsets.clear();
    f->rowOffsets.reserve(static_cast<size_t>(room) / 4);
    for (int32_t i = 0; i + 4 <= length; i += 4) f->rowOffsets.push_back(base + Long(table + i));
  } catch (const std::bad_alloc&) {
    Report(__LINE__, 4, "NOMEMALL", "Cannot allocate table of rowoffsets");
    std::vector<int64_t>().swap(f->rowOffsets);
    return -1;
  }
  f->io.rowNumber = 0;
  return static_cast<int32_t>(std::min<int64_t>(room, INT32_MAX));
}

const int64_t* gro_row_offsets(size_t* count) {
  OpenFile* f = Top();
  *count = 0;
  if (!f || f->output || f->rowOffsets.empty()) return nullptr;
  *count = f->rowOffsets.size();
  return f->rowOffsets.data();
}

int gro_open_file(const char* name, size_t bufferSize) {
  if (bufferSize != 0 && bufferSize < kGRO_DefaultBuffer) bufferSize = kGRO_DefaultBuffer;
  return gro_open(name, 1, bufferSize, -1);
}

namespace {
// The number of the internal image gro_create made last (writers that make one through a
// library of their own name it by this).
int gLastInternalImage = 0;
}  // namespace

int gro_create(const char* name, int external, int pages, size_t bufferSize, int kind) {
  if (!external && kind == kGRO_CTD) {
    Report(__LINE__, 3, "INVREQ", "Cannot write internal CTD image");
    return 0;
  }
  if (external && kind == kGRO_SLC) {
    Report(__LINE__, 3, "INVREQ", "Cannot open external image with short header");
    return 0;
  }
  if (kind == kGRO_CTD || kind < 0 || kind > kGRO_CTD) {
    Report(__LINE__, 3, "INVREQ", "Cannot open external CTD image");
    return 0;
  }
  OpenFile* f = nullptr;
  int number = -1;
  if (!external) {
    // An internal image: written into the parent's stream at its current position, named by a
    // new directory entry and image table entry (drawings) or descriptor (rasters).
    OpenFile* parent = Top();
    if (!parent) {
      Report(__LINE__, 3, "NOPARSTRM", "Cannot connect internal stream to previous one");
      return 0;
    }
    if (!NextRecord(&f, 1)) return 0;
    if (parent->streaming) {
      Report(__LINE__, 3, "FLNOFL", "Tried to connect internal image when flushing was enabled");
      *f = OpenFile();
      return 0;
    }
    gro_trace(3, "Adding internal image");
    static const uint8_t kPad[2] = {};
    if (parent->io.kind == kGRO_LP) WriteOut(parent, kPad, 2);
    if (std::ftell(parent->stream) % 2) WriteOut(parent, kPad, 1);
    const long at = std::ftell(parent->stream);
    if (parent->io.kind == kGRO_Drawing) {
      GRO_ImageTable& t = parent->images;
      if (t.dir.size() >= static_cast<size_t>(kGRO_ImagesMax))
        number = -1;
      else {
        t.dir.push_back({0, static_cast<int32_t>(at)});
        number = gro_image_table_add_internal(t, static_cast<int32_t>(t.dir.size() - 1));
      }
    } else if (parent->descriptors.size() < static_cast<size_t>(kGRO_ImagesMax)) {
      parent->descriptors.push_back({0, 0, 0, at});
      number = static_cast<int>(parent->descriptors.size());
    }
    if (number < 0) {
      Report(__LINE__, 4, "NOMEMALL", "Extend of image descriptor buffer failed");
      *f = OpenFile();
      return 0;
    }
    f->output = 1;
    f->io.kind = kind;
    f->stream = parent->stream;
    f->borrowed = 1;
    f->parentNumber = number;
    f->headerStart = static_cast<size_t>(at);
    f->folder = parent->folder;
  } else {
    if (!name || !NextRecord(&f, 1)) return 0;
    if (!CreateTarget(f, name, kind)) return 0;
  }
  // The header's room; the header itself is written at close. A short header's room is the
  // start of its buffer, which is written whole at close.
  static const uint8_t kZero[kGRO_HeaderSize] = {};
  if (kind != kGRO_SLC) WriteOut(f, kZero, kGRO_HeaderSize);
  f->dataStart = f->headerStart + (kind == kGRO_SLC ? kGRO_ShortHeaderSize : kGRO_HeaderSize);
  SetUpNew(f, pages, bufferSize, kind);
  if (kind == kGRO_SLC) {
    // The page size and units of the parent drawing or raster.
    const OpenFile* parent = &Current()->files[Current()->depth - 1];
    if (parent->io.kind != kGRO_SLC) {
      std::memcpy(f->header + 8, parent->header + kGRO_hGUPI, 4);
      std::memcpy(f->header + 12, parent->header + kGRO_hVSIZE, 8);
    }
  }
  if (!f->io.out && (kind == kGRO_Drawing || kind == kGRO_IMG || kind == kGRO_SLC)) {
    Report(__LINE__, 4, "NOMEMALL", "Cannot allocate the GRO buffer");
    if (f->borrowed) f->stream = nullptr;
    Release(f);
    return 0;
  }
  Current()->depth++;
  MakeCurrentFile();
  if (!external) gLastInternalImage = number;
  return number;
}

int gro_last_internal_image() { return gLastInternalImage; }

namespace {

// Opens the temporary written in place of an external output file.
bool CreateTarget(OpenFile* f, const char* name, int kind) {
  gro_tracef(3, "Opening external image '%s' of type %d", name, kind);
  f->output = 1;
  f->io.kind = kind;
  f->target = WithExtension(name, kind);
  f->folder = FolderOf(f->target);
  f->temporary = f->target + ".tmpXXXXXX";
  std::vector<char> templ(f->temporary.begin(), f->temporary.end());
  templ.push_back('\0');
  const int fd = mkstemp(templ.data());
  if (fd >= 0) {
    // mkstemp makes the temporary 0600; the file put in place takes the mode the file it replaces
    // had, or that of a new file under the process's umask.
    struct stat st {};
    if (::stat(f->target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      ::fchmod(fd, st.st_mode & 07777);
    } else {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      ::fchmod(fd, 0666 & ~mask);
    }
    f->temporary = templ.data();
    f->stream = fdopen(fd, "w+b");
    // Rows go out in pieces of a megabyte, not in one write call per 4 KiB.
    if (f->stream) {
      try {
        f->streamBuffer.resize(size_t{1} << 20);
        std::setvbuf(f->stream, f->streamBuffer.data(), _IOFBF, f->streamBuffer.size());
      } catch (const std::bad_alloc&) {
      }
    }
  }
  if (!f->stream) {
    if (fd >= 0) ::close(fd);
    f->temporary.clear();
    char text[600];
    std::snprintf(text, sizeof text, "Opening external image '%s' of type %d", name, kind);
    Report(__LINE__, 3, "IOERR", text);
    Release(f);
    return false;
  }
  return true;
}

// The default header of a new file and its output buffer.
void SetUpNew(OpenFile* f, int pages, size_t bufferSize, int kind) {
  uint8_t* h = f->header;
  switch (kind) {
    case kGRO_Drawing:
      gro_trace(3, "Filling header with default GRO header values.");
      PutWord(h, kGRO_IdentF1);
      PutWord(h + 2, 3);
      PutWord(h + 4, 1);
      PutWord(h + 6, 1);
      PutWord(h + 8, 64);
      PutLong(h + 16, 1000);
      PutLong(h + 20, 1000);
      PutLong(h + 24, 11692);
      PutLong(h + 28, 8267);
      f->pageCapacity = pages > 0 ? static_cast<size_t>(pages) : 0;
      gro_image_table_reset(f->images);
      f->fonts.format = 3;  // the version written unless the caller sets another
      break;
    case kGRO_LP:
      gro_trace(3, "Filling header with default LP header values.");
      PutWord(h, kGRO_IdentH1);
      PutWord(h + 2, 1);
      PutWord(h + 6, 1);
      PutLong(h + 16, 16000);
      break;
    case kGRO_CT:
      gro_trace(3, "Filling header with default CT header values.");
      PutWord(h, kGRO_IdentI1);
      PutWord(h + 2, 1);
      PutWord(h + 4, 3);
      PutWord(h + 6, 1);
      PutLong(h + 16, 1000);
      break;
    case kGRO_SLC:
      gro_trace(3, "Filling header with default short GRO header values.");
      PutWord(h, kGRO_IdentK1);
      PutWord(h + 2, 64);
      break;
    default:  // IMG
      gro_trace(3, "Filling header with default IMG header values.");
      PutWord(h, kGRO_IdentIMG);
      PutWord(h + 6, 1000);
      break;
  }
  if (kind == kGRO_SLC) {
    // The whole image stays in its buffer, behind the room of its header, until it closes: its
    // header goes first and is known only then, so a short image never streams (its buffer
    // grows instead).
    f->io.outSize = std::max<size_t>(bufferSize ? bufferSize : kGRO_DefaultBuffer, kGRO_ShortHeaderSize + 1);
    f->io.out = static_cast<uint8_t*>(std::malloc(f->io.outSize));
    if (f->io.out) f->io.outPosition = kGRO_ShortHeaderSize;
    return;
  }
  if (kind == kGRO_Drawing || kind == kGRO_IMG) {
    f->streaming = bufferSize == 0;
    f->io.outSize = bufferSize ? bufferSize : kGRO_DefaultBuffer;
    f->io.out = static_cast<uint8_t*>(std::malloc(f->io.outSize));
    if (!f->io.out) return;
    if (f->streaming) {
      f->io.flush = FlushCallback;
      gro_trace(3, "Flushing enabled.");
    }
  }
}

}  // namespace

int gro_create_file(const char* name, int pages, size_t bufferSize) {
  if (bufferSize != 0 && bufferSize < kGRO_DefaultBuffer) bufferSize = kGRO_DefaultBuffer;
  return gro_create(name, name != nullptr, pages < 0 ? 0 : pages, bufferSize, kGRO_Drawing);
}

int gro_create_short_image() {
  const int n = gro_create(nullptr, 0, 0, 20000, kGRO_SLC);
  return n > 0 ? n : 0;
}

int gro_set_short_header(const void* values) {
  OpenFile* f = OutputFile();
  if (!f || !values || f->io.kind != kGRO_SLC) return 0;
  const auto* v = static_cast<const uint8_t*>(values);
  std::memcpy(f->header + 2, v + 2, 2);
  std::memcpy(f->header + 8, v + 8, 20);
  return 1;
}

void gro_begin_page() {
  OpenFile* f = Top();
  if (!f || !f->output) return;
  // Where the records start in the stream, when no flush has told yet; the data offset takes it
  // at close only once a flush has written records there.
  if (f->firstFlush < 0 && f->stream) f->firstFlush = std::ftell(f->stream);
  gro_flush(0, 1);
  f->pageOpen = 1;
  f->pageEnded = 0;
}

int gro_flush(int final, int newPage) {
  OpenFile* f = Top();
  if (!f || !f->output) return 0;
  if (f->pageOpen && f->pageCapacity > 0 && (f->streaming || final || newPage) && !f->pages.empty()) {
    PageEntry& page = f->pages.back();
    const size_t bytes = f->streaming ? f->io.outPosition : f->io.outPosition - f->pageStart;
    page.length += static_cast<int32_t>(bytes);
    if (page.number == 65535) page.number = static_cast<uint16_t>(f->pages.size());
    f->pageStart = f->io.outPosition;
  }
  if (newPage) {
    if (f->pages.size() >= f->pageCapacity) {
      if (f->pageCapacity > 0) Report(__LINE__, 3, "NORESOURCE", "Page index capacity exceeded");
    } else {
      f->pages.push_back({0, 65535});
    }
  }
  if (!f->streaming && !final) return 0;
  if (f->firstFlush < 0) f->firstFlush = std::ftell(f->stream);
  gro_tracef(3, "Gro buffer with length %zu written to file at: %ld", f->io.outPosition, std::ftell(f->stream));
  if (!WriteOut(f, f->io.out, f->io.outPosition)) {
    Report(__LINE__, 4, "DEVFULL", "Error in writing GRO buffer to file");
    f->io.outPosition = 0;
    return 1;
  }
  f->io.outPosition = 0;
  f->pageStart = 0;
  f->flushed = 1;
  return 0;
}

int gro_close() {
  OpenFile* f = Top();
  if (!f) {
    Report(__LINE__, 3, "INVREQ", "Closing file : No file open");
    return 0;
  }
  int result = 0;
  // A report may raise (the controller's error handler throws): the file is then closed, its
  // temporary removed and its record released all the same, without further reports.
  struct Unwind {
    OpenFile* f;
    bool armed = true;
    ~Unwind() {
      if (!armed) return;
      Context* c = Current();
      // The file's tables go with it, and a parent whose internal image was not written whole
      // is not saved in place of its target either.
      gro_ct_free_tables();
      gro_icol_free_tables();
      if (f->output && f->borrowed && c && c->depth >= 2 && c->depth < kGRO_Depth)
        c->files[c->depth - 2].writeFailed = 1;
      if (c && c->depth >= 0 && c->depth < kGRO_Depth && c->internalStreams[c->depth]) {
        fdb_close(c->internalStreams[c->depth]);
        c->internalStreams[c->depth] = nullptr;
      }
      Release(f);
      if (c) c->depth--;
      MakeCurrentFile();
    }
  } unwind{f};
  // A contour still open on the file ends here: its last batch is counted before the file's
  // closing records, and no contour writer state points at the file once it is gone.
  if (f->output) gro_cntr_file_closing(&f->io);
  gro_trace(3, f->output ? "Closing Output GRO file." : "Closing Input GRO file.");
  if (f->output && (f->io.kind == kGRO_LP || f->io.kind == kGRO_CT)) gro_ct_write_tables();
  if (f->output && f->io.kind == kGRO_Drawing) gro_icol_write_tables();
  gro_ct_free_tables();
  gro_icol_free_tables();
  if (f->output) {
    uint8_t* h = f->header;
    if (f->io.kind == kGRO_SLC) {
      // The header at the buffer's start, the records, a closing 0 byte (counted in the data
      // length) and a pad to an even length.
      PutLong(h + 36, kGRO_ShortHeaderSize);
      PutLong(h + 32, static_cast<int32_t>(f->io.outPosition - (kGRO_ShortHeaderSize - 1)));
      std::memcpy(f->io.out, h, kGRO_ShortHeaderSize);
      static const uint8_t kZero[2] = {};
      WriteOut(f, f->io.out, f->io.outPosition);
      WriteOut(f, kZero, (f->io.outPosition + 1) % 2 ? 2 : 1);
      if (std::fflush(f->stream) != 0 || f->writeFailed) {
        Report(__LINE__, 4, "DEVFULL", "Error in writing GRO data to file");
        result = -1;
      }
    } else if (f->io.kind == kGRO_Drawing || f->io.kind == kGRO_IMG) {
      if (f->io.kind == kGRO_Drawing) {
        // An open section and an open page end before the last records go out.
        if (f->sectionOpen) gro_put_header(0, 40);  // c_esect
        f->sectionOpen = 0;
        // Whoever began the page, its c_epage goes out here only when none was written.
        if (f->pageOpen && !f->pageEnded) gro_put_header(0, 37);  // c_epage
        f->pageEnded = 1;
      }
      const long at = std::ftell(f->stream);
      const int64_t dataOffset = (f->flushed ? f->firstFlush : at) - static_cast<long>(f->headerStart);
      gro_flush(1, 0);
      if (f->io.kind == kGRO_Drawing) {
        const uint8_t zero = 0;
        WriteOut(f, &zero, 1);
        const long end = Tell(f);
        gro_tracef(3, "  Position after flush buffer : %ld", end);
        PutLong(h + kGRO_hDataOffset, static_cast<int32_t>(dataOffset));
        PutLong(h + kGRO_hDataLength, static_cast<int32_t>(end - dataOffset));
        if (end % 2) WriteOut(f, &zero, 1);
        PutWord(h + kGRO_hPAGES, static_cast<uint32_t>(f->pages.size()));
        if (!f->pages.empty()) {
          gro_trace(3, "Writing page index.");
          gro_tracef(4, "writing %d pages, length %d", static_cast<int>(f->pages.size()),
                     static_cast<int>(f->pages.size() * 8));
          PutLong(h + kGRO_hPageIndexOffset, static_cast<int32_t>(Tell(f)));
          PutLong(h + kGRO_hPageIndexLength, static_cast<int32_t>(f->pages.size() * 8));
          for (const PageEntry& p : f->pages) {
            uint8_t e[8] = {};
            PutLong(e, p.length);
            PutWord(e + 4, p.number);
            WriteOut(f, e, 8);
          }
        }
        WriteImageTables(f);
        WriteRasterTables(f);  // the colour tables (the other tables are the rasters' own)
      } else {
        PutLong(h + 24, static_cast<int32_t>(dataOffset));
        PutLong(h + 28, static_cast<int32_t>(Tell(f)));
      }
    } else {
      PutLong(h + kGRO_hDataOffset, kGRO_HeaderSize);
      PutLong(h + kGRO_hDataLength, static_cast<int32_t>(Tell(f) - kGRO_HeaderSize));
      WriteRasterTables(f);
    }
    if (f->io.kind != kGRO_Drawing && f->io.kind != kGRO_SLC) gro_desc_table_write();
    if (f->io.kind != kGRO_IMG && f->io.kind != kGRO_SLC && !f->tags.tags.empty()) {
      int64_t at = 0;
      const int64_t length = gro_tag_table_write(f->tags, f->stream, &at);
      if (length < 0) f->writeFailed = 1;
      PutLong(h + GRO_Field::TAGLEN, static_cast<int32_t>(length < 0 ? 0 : length));
      PutLong(h + GRO_Field::TAGPTR, static_cast<int32_t>(at - static_cast<int64_t>(f->headerStart)));
    }
    if (f->io.kind != kGRO_IMG && f->io.kind != kGRO_SLC && f->adminSize > 0 && f->adminInMemory) {
      // Its position in the whole file, not from the header (an internal image shares the
      // stream of its outermost file).
      PutLong(h + kGRO_hAdminPosition, static_cast<int32_t>(std::ftell(f->stream)));
      PutLong(h + kGRO_hAdminSize, f->adminSize);
      WriteOut(f, AdminBlock(f), static_cast<size_t>(f->adminSize));
    }
    if (f->io.kind != kGRO_SLC) {
      gro_trace(3, "Writing header block.");
      if (f->io.kind == kGRO_Drawing) {
        gro_trace(4, "File pointer info:");
        gro_tracef(4, "  Header starts at : %zu", f->headerStart);
        gro_tracef(4, "  Data Ptr : %d", Long(h + kGRO_hDataOffset));
        gro_tracef(4, "  Data Len : %d", Long(h + kGRO_hDataLength));
        gro_tracef(4, "  Image ends at : %ld", std::ftell(f->stream));
      }
      if (std::fseek(f->stream, static_cast<long>(f->headerStart), SEEK_SET) != 0 || !WriteOut(f, h, kGRO_HeaderSize) ||
          std::fflush(f->stream) != 0 || f->writeFailed) {
        Report(__LINE__, 4, "DEVFULL", "Error in writing GRO data to file");
        result = -1;
      }
    }
    if (f->borrowed) {
      // An internal image: back to the end of the parent's stream, and the parent's entry
      // gets the image's length and ident.
      if (std::fseek(f->stream, 0, SEEK_END) != 0) result = -1;
      const long end = std::ftell(f->stream);
      f->stream = nullptr;
      Context* c = Current();
      OpenFile* parent = c->depth >= 2 ? &c->files[c->depth - 2] : nullptr;
      const auto length = static_cast<int32_t>(end - static_cast<long>(f->headerStart));
      const uint16_t ident = Word(h);
      const auto n = static_cast<size_t>(f->parentNumber);
      if (parent && parent->io.kind == kGRO_Drawing && n >= 1 && n <= parent->images.entries.size()) {
        GRO_ImageEntry& e = parent->images.entries[n - 1];
        if (e.ref >= 0 && static_cast<size_t>(e.ref) < parent->images.dir.size())
          parent->images.dir[static_cast<size_t>(e.ref)].length = length;
        e.type = 0;
        e.ident = ident;
      } else if (parent && n >= 1 && n <= parent->descriptors.size()) {
        GRO_Descriptor& d = parent->descriptors[n - 1];
        d.length = length;
        d.type = 0;
        d.ident = ident;
      }
      if (result != 0) {
        if (parent) parent->writeFailed = 1;
        Report(__LINE__, 4, "DEVFULL", "Error in writing GRO data to file");
      }
      unwind.armed = false;
      CloseInternalStream(c, c->depth, "Closing additional internal image stream");
      Release(f);
      c->depth--;
      MakeCurrentFile();
      return result;
    }
    const int closed = std::fclose(f->stream);
    f->stream = nullptr;
    if (closed != 0 && result == 0) {
      Report(__LINE__, 4, "DEVFULL", "Error in writing GRO/CT/LP file");
      result = -1;
    }
    if (result == 0 && std::rename(f->temporary.c_str(), f->target.c_str()) != 0) {
      Report(__LINE__, 4, "DEVFULL", "Error in writing GRO/CT/LP file");
      // The complete file could not take the target's place: the target is named.
      Report(__LINE__, 2, "NOMNM", ("Could not write " + f->target).c_str());
      result = -1;
    }
    if (result == 0) f->temporary.clear();
  }
  unwind.armed = false;
  CloseInternalStream(Current(), Current()->depth, "Closing additional internal image stream");
  Release(f);
  Current()->depth--;
  MakeCurrentFile();
  return result;
}

int32_t gro_seek_data(int32_t offset) {
  OpenFile* f = Top();
  if (!f) return -1;
  if (f->output) {
    Report(__LINE__, 3, "INVREQ", "Cannot position ptr in output stream");
    return -1;
  }
  if (f->io.kind == kGRO_CTD) {
    Report(__LINE__, 3, "INVREQ", "Cannot position ptr CTD stream");
    return -1;
  }
  const size_t length = f->io.dataEnd - f->dataStart;
  if (offset == -2) {
    f->io.position = f->io.dataEnd;
  } else if (offset >= 0) {
    if (static_cast<size_t>(offset) > length) {
      Report(__LINE__, 3, "INVREQ", "Cannot position GRO ptr outside data block");
      return -1;
    }
    f->io.position = f->dataStart + static_cast<size_t>(offset);
  } else if (offset != -1) {
    return -1;
  }
  return static_cast<int32_t>(f->io.position - f->dataStart);
}

int gro_set_header_key(const char* key, int32_t value) {
  OpenFile* f = OutputFile();
  if (!f || !key) return 0;
  bool clearing = std::strcmp(key, "CLEARFLAGS") == 0;
  const HeaderKey* k = FindKey(f->io.kind, clearing ? "FLAGS" : key);
  if (!k) {
    Report(__LINE__, 3, "INVREQ", "Unknown GRO/CT/IMG header field");
    return 0;
  }
  uint8_t* h = f->header;
  switch (k->type) {
    case 'R':
      return 1;
    case 'T':
      return 0;
    case 'F': {
      const uint16_t flags = Word(h + k->offset);
      PutWord(h + k->offset, clearing ? flags & ~static_cast<uint32_t>(value) : flags | static_cast<uint32_t>(value));
      return 1;
    }
    default:
      if (f->io.kind == kGRO_Drawing && k->offset == kGRO_hVERSION) {
        // The font table's numbers follow the version: own-format numbers below 6, indices of
        // the file's table from 6 on. A table already in use keeps its kind.
        const int32_t format = value >= 6 ? 6 : value;
        if ((f->fonts.format >= 6) != (format >= 6) && !f->fonts.entries.empty()) {
          Report(__LINE__, 3, "INVREQ", "GRO version does not agree with the font table");
          return 0;
        }
        // The image table follows the version too; named images need version 6.
        if (!gro_image_table_set_format(value)) return 0;
        if (f->fonts.entries.empty()) f->fonts.format = format;
      }
      if (k->width == 2)
        PutWord(h + k->offset, static_cast<uint32_t>(value));
      else
        PutLong(h + k->offset, value);
      // The short header keeps its flags at 2 and the reference point at 20 and 24.
      const bool isShort = f->io.kind == kGRO_SLC;
      const int flagsAt = isShort ? 2 : kGRO_hFLAGS;
      if (f->io.kind != kGRO_IMG &&
          (k->offset == (isShort ? 20 : kGRO_hVREF) || k->offset == (isShort ? 24 : kGRO_hHREF))) {
        uint16_t flags = static_cast<uint16_t>(Word(h + flagsAt) | 0x8000);
        flags = value % 254 == 0 ? static_cast<uint16_t>(flags | 0x20) : static_cast<uint16_t>(flags & ~0x20);
        PutWord(h + flagsAt, flags);
      }
      return 1;
  }
}

int gro_set_header_text(const char* key, const char* text) {
  OpenFile* f = OutputFile();
  if (!f || !key) return 0;
  const HeaderKey* k = FindKey(f->io.kind, key);
  if (!k) {
    Report(__LINE__, 3, "INVREQ", "Unknown GRO/CT/IMG header field");
    return 0;
  }
  if (k->type != 'T') return 0;
  // Every text takes up to 64 bytes with its closing 0, also the 63-byte description of the old
  // image header (its 64th byte is not used otherwise).
  const size_t room = 64;
  const size_t n = text ? std::strlen(text) : 0;
  const size_t keep = n < room ? n : room - 1;
  std::memset(f->header + k->offset, 0, room);
  if (keep) std::memcpy(f->header + k->offset, text, keep);
  return 1;
}

int gro_get_header_info(const char* path, int index, uint8_t* out) {
  if (path) {
    gro_trace(3, "Asking info on external image header");
    if (!gro_open(path, 1, 0, -1)) {
      gro_trace(1, "Open of external file failed.");
      return 0;
    }
    std::memcpy(out, Top()->header, kGRO_HeaderSize);
    gro_close();
    return 1;
  }
  OpenFile* f = Top();
  if (!f) {
    Report(__LINE__, 3, "INVDAT", "No file open");
    return 0;
  }
  if (index >= 0) {
    // The header of internal image index of the current input file, as its open makes it (a
    // tiled image's made from its parent's); the current file stays where it was.
    gro_trace(3, "Asking info on internal image header");
    if (f->output || index == 0 || !gro_open_internal(index, 0, -1)) {
      gro_trace(1, "Internal image number out of range.");
      return 0;
    }
    OpenFile* image = Top();
    std::memcpy(out, image->header, image->io.kind == kGRO_SLC ? kGRO_ShortHeaderSize : kGRO_HeaderSize);
    gro_close();
    return 1;
  }
  gro_trace(3, "Asking info on the current header");
  std::memcpy(out, f->header, f->io.kind == kGRO_SLC ? kGRO_ShortHeaderSize : kGRO_HeaderSize);
  return 1;
}

ctd_file* gro_current_ctd(int* reduction) {
  OpenFile* f = Top();
  if (!f || !f->ctd) return nullptr;
  if (reduction) *reduction = f->reduction;
  return f->ctd;
}

int gro_page_count() {
  OpenFile* f = Top();
  return f ? static_cast<int>(f->pages.size()) : 0;
}

int gro_page_number(int i) {
  OpenFile* f = Top();
  if (!f || i < 0 || static_cast<size_t>(i) >= f->pages.size()) return -1;
  return f->pages[static_cast<size_t>(i)].number;
}

int gro_goto_page(int n) {
  OpenFile* f = Top();
  if (!f) return 0;
  if (f->output) {
    Report(__LINE__, 3, "INVREQ", "Cannot set page in output stream");
    return 0;
  }
  const int count = static_cast<int>(f->pages.size());
  auto moveTo = [&](int page) {
    int64_t at = 0;
    for (int i = 0; i < page - 1; ++i) at += f->pages[static_cast<size_t>(i)].length;
    const size_t length = f->io.dataEnd - f->dataStart;
    f->io.position = f->dataStart + (at < 0 || static_cast<size_t>(at) > length ? length : static_cast<size_t>(at));
  };
  if (n > 1 && n <= count) {
    moveTo(n);
    return n;
  }
  if (n < 0) {
    for (int i = 0; i < count; ++i) {
      if (f->pages[static_cast<size_t>(i)].number == -n) {
        moveTo(i + 1);
        return -n;
      }
    }
    f->io.position = f->dataStart;
    return count > 0 ? f->pages[0].number : 1;
  }
  f->io.position = f->dataStart;
  return 1;
}

int gro_set_page_number(int number) {
  OpenFile* f = Top();
  if (!f) return 0;
  if (!f->output) {
    Report(__LINE__, 3, "INVREQ", "Cannot set page number in an input Stream");
    return 0;
  }
  if (f->pages.empty()) {
    Report(__LINE__, 3, "INVREQ", "Cannot set page number without page index table");
    return 0;
  }
  if (number == 65535 || number < 0 || number > 65535) {
    Report(__LINE__, 3, "INVREQ", "PageNumber out or range");
    return 0;
  }
  f->pages.back().number = static_cast<uint16_t>(number);
  return 1;
}

int32_t gro_get_admin(void* buffer, int32_t capacity, void** handedOut) {
  OpenFile* f = Top();
  if (handedOut) *handedOut = nullptr;
  if (!f || f->io.kind == kGRO_SLC) return 0;
  if (f->output || f->adminInMemory) {
    if (capacity == -1 || f->adminSize == 0) return f->adminSize;
    if (capacity < f->adminSize) {
      if (handedOut) *handedOut = const_cast<uint8_t*>(AdminBlock(f));
    } else if (buffer) {
      std::memcpy(buffer, AdminBlock(f), static_cast<size_t>(f->adminSize));
    }
    return f->adminSize;
  }
  // From the file: the size and position were checked against the file at open, so the
  // block handed out never exceeds what the file holds.
  const int32_t size = Long(f->header + kGRO_hAdminSize) & 0x3FFFFFFF;
  if (capacity == -1 || size == 0) return size;
  const auto* from = static_cast<const uint8_t*>(f->map) + (Long(f->header + kGRO_hAdminPosition) - f->absolute);
  if (capacity >= size) {
    if (buffer) std::memcpy(buffer, from, static_cast<size_t>(size));
    return size;
  }
  try {
    f->admin.assign(from, from + size);
  } catch (const std::bad_alloc&) {
    Report(__LINE__, 4, "NOMEMALL", "adm buffer allocation failed");
    return -1;
  }
  f->adminReferenced = nullptr;
  f->adminSize = size;
  f->adminInMemory = 1;
  if (handedOut) *handedOut = f->admin.data();
  return size;
}

int gro_set_admin(int32_t size, const void* data, int copy) {
  OpenFile* f = Top();
  if (!f || size < 0) return 0;
  if (f->io.kind == kGRO_SLC) {
    Report(__LINE__, 3, "INVREQ", "admin data not supported in short headers");
    return 0;
  }
  // An earlier block goes; ours is freed, a referenced one is only forgotten.
  std::vector<uint8_t>().swap(f->admin);
  f->adminReferenced = nullptr;
  f->adminSize = 0;
  f->adminInMemory = 1;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (!bytes || size == 0) return 1;
  if (copy) {
    try {
      f->admin.assign(bytes, bytes + size);
    } catch (const std::bad_alloc&) {
      Report(__LINE__, 4, "NOMEMALL", "admin buffer allocation failed");
      return 0;
    }
  } else {
    f->adminReferenced = bytes;
  }
  f->adminSize = size;
  return 1;
}

int32_t gro_header_int(int offset) {
  OpenFile* f = Top();
  return f && offset >= 0 && offset + 4 <= kGRO_HeaderSize ? Long(f->header + offset) : 0;
}
uint16_t gro_header_word(int offset) {
  OpenFile* f = Top();
  return f && offset >= 0 && offset + 2 <= kGRO_HeaderSize ? Word(f->header + offset) : 0;
}
const uint8_t* gro_header() {
  OpenFile* f = Top();
  return f ? f->header : nullptr;
}
int gro_file_kind() {
  OpenFile* f = Top();
  return f ? f->io.kind : -1;
}
int gro_open_depth() {
  Context* c = Current();
  return c ? c->depth : 0;
}

int gro_add_tag(uint16_t tag, uint16_t sub, int32_t size, const void* data, int copy) {
  OpenFile* f = Top();
  if (!f || size < 0) return -1;
  std::vector<GRO_Tag>& tags = f->tags.tags;
  // The table grows by 20 descriptors when full.
  if (tags.size() == tags.capacity()) {
    if (!tags.empty()) gro_trace(2, "Extending tag descriptor buffer");
    try {
      tags.reserve(tags.size() + 20);
    } catch (const std::bad_alloc&) {
      Report(__LINE__, 4, "NOMEMALL", "Extend of tag buffer failed");
      return -1;
    }
  }
  GRO_Tag t{};
  t.tag = tag;
  t.sub = sub;
  t.size = data ? size : 0;
  t.inMemory = true;
  if (t.size > 0) {
    if (copy) {
      const auto* bytes = static_cast<const uint8_t*>(data);
      try {
        t.owned.assign(bytes, bytes + size);
      } catch (const std::bad_alloc&) {
        Report(__LINE__, 4, "NOMEMALL", "tag buffer allocation failed");
        return -1;
      }
    } else {
      t.referenced = data;
    }
  }
  tags.push_back(std::move(t));
  return static_cast<int>(tags.size());
}

int32_t gro_get_tag(int n, uint16_t* tag, uint16_t* sub, void* buffer, int32_t capacity, void** handedOut) {
  OpenFile* f = Top();
  if (handedOut) *handedOut = nullptr;
  if (!f || n < 1 || static_cast<size_t>(n) > f->tags.tags.size()) return -1;
  GRO_Tag& t = f->tags.tags[static_cast<size_t>(n) - 1];
  if (tag) *tag = t.tag;
  if (sub) *sub = t.sub;
  if (capacity == -1 || t.size == 0) return t.size;
  const void* from = t.inMemory ? (!t.owned.empty() ? t.owned.data() : t.referenced)
                                : static_cast<const uint8_t*>(f->map) + t.position;
  if (capacity < t.size) {
    if (!t.inMemory) {
      const auto* bytes = static_cast<const uint8_t*>(from);
      try {
        t.owned.assign(bytes, bytes + t.size);
      } catch (const std::bad_alloc&) {
        Report(__LINE__, 4, "NOMEMALL", "tag buffer allocation failed");
        return -1;
      }
      t.inMemory = true;
    }
    if (handedOut) *handedOut = const_cast<void*>(!t.owned.empty() ? t.owned.data() : t.referenced);
  } else if (buffer && from) {
    std::memcpy(buffer, from, static_cast<size_t>(t.size));
  }
  return t.size;
}

int gro_find_tag(uint16_t tag) {
  OpenFile* f = Top();
  if (!f) return 0;
  for (size_t i = 0; i < f->tags.tags.size(); ++i)
    if (f->tags.tags[i].tag == tag) return static_cast<int>(i) + 1;
  return 0;
}

int gro_write_data(const void* bytes, size_t n) {
  OpenFile* f = Top();
  if (!f || !f->output || (f->io.kind != kGRO_CT && f->io.kind != kGRO_LP)) return 1;
  return WriteOut(f, bytes, n) ? 0 : 1;
}

int64_t gro_data_position() {
  OpenFile* f = Top();
  if (!f) return -1;
  if (!f->output) return static_cast<int64_t>(f->io.position - f->dataStart);
  const long at = std::ftell(f->stream);
  return at < 0 ? -1 : at - static_cast<int64_t>(f->dataStart);
}

int ct_lp_grow_row_offsets(size_t bytes) {
  OpenFile* f = Top();
  if (!f || !f->output) return 0;
  // The table holds 4-byte entries: room for the whole entries the bytes make.
  const size_t entries = bytes / 4;
  if (entries > f->rowTable.max_size() - f->rowTable.capacity()) return 0;
  try {
    f->rowTable.reserve(f->rowTable.capacity() + entries);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

int ct_lp_write_gamma_tables() { return WriteGammaTables(OutputFile()); }

int gro_row_table_append(int32_t offset) {
  OpenFile* f = Top();
  if (!f || !f->output) return 0;
  if (f->rowTable.size() == f->rowTable.capacity()) {
    if (!f->rowTable.empty()) gro_trace(2, "Extending tortable buffer");
    if (!ct_lp_grow_row_offsets(128 * 4)) return 0;
  }
  f->rowTable.push_back(offset);
  return 1;
}

void gro_row_table_drop() {
  OpenFile* f = Top();
  if (f) std::vector<int32_t>().swap(f->rowTable);
}

const uint8_t* gro_row_table(size_t* count) {
  OpenFile* f = Top();
  *count = 0;
  if (!f || f->output) return nullptr;
  const int32_t length = Long(f->header + kGRO_hRowTableLength);
  if (length <= 0) return nullptr;
  *count = static_cast<size_t>(length) / 4;
  return static_cast<const uint8_t*>(f->map) + Long(f->header + kGRO_hRowTableOffset);
}

int gro_set_transfer_tables(int count, const uint8_t* tables) {
  OpenFile* f = OutputFile();
  if (!f || f->io.kind != kGRO_CT || !(count == 0 || count == 1 || count == 3 || count == 4)) return 0;
  f->transfer.assign(tables, tables + 256 * count);
  return 1;
}

int gro_transfer_tables(const uint8_t** tables) {
  OpenFile* f = Top();
  *tables = nullptr;
  if (!f || f->output || f->io.kind != kGRO_CT) return 0;
  const int32_t length = Long(f->header + kGRO_hPageIndexLength);
  int count = Word(f->header + kGRO_hXFERS);
  if (count > 4) count = 4;
  if (length / 256 < count) count = length / 256;  // only the tables the file holds
  if (count <= 0) return 0;
  *tables = static_cast<const uint8_t*>(f->map) + Long(f->header + kGRO_hPageIndexOffset);
  return count;
}

int gro_set_colour_tables(const void* bytes, size_t n, int tables) {
  OpenFile* f = OutputFile();
  if (!f || f->io.kind > kGRO_CT) return 0;
  const auto* b = static_cast<const uint8_t*>(bytes);
  f->colourTables.assign(b, b + n);
  f->colourTableCount = tables;
  return 1;
}

const uint8_t* gro_colour_tables(size_t* length) {
  OpenFile* f = Top();
  *length = 0;
  if (!f || f->output) return nullptr;
  const int32_t n = Long(f->header + kGRO_hColourTableLength);
  if (n <= 0 || Word(f->header + kGRO_hColourTables) == 0) return nullptr;
  *length = static_cast<size_t>(n);
  return static_cast<const uint8_t*>(f->map) + Long(f->header + kGRO_hColourTableOffset);
}

int gro_discard() {
  OpenFile* f = Top();
  if (!f) return 0;
  gro_cntr_file_closing(&f->io);
  gro_ct_free_tables();
  gro_icol_free_tables();
  CloseInternalStream(Current(), Current()->depth, "Closing additional internal image stream");
  Release(f);  // an output file's temporary goes; its target is untouched
  Current()->depth--;
  MakeCurrentFile();
  return 1;
}
