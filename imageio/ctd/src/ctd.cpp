// Tiled CT files: header and directory, the tile index, the Huffman tree of a tile and the
// reconstruction of each reduction, and the optional conversion of the output pixels.
#include "ctd/ctd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "reuse/fdb.h"
#include "reuse/reuse_msg.h"

namespace {

// The status of the last operation, also left in the file layer's status, where callers of the
// file layer look for it.
thread_local int g_status = 0;
// Records the code for ctd_status and for the file layer, then hands it back so that a check can
// end in a single return. Fail(0) clears both before an operation, and is called again after
// reads, which may have left their own status in the file layer.
int Fail(int code) {
  g_status = code;
  fdb_set_status(code);
  return code;
}

// The unit of the positions in the tile records: block n starts n * 512 bytes after the start of
// the container.
constexpr std::uint32_t kBlock = 512;
constexpr int kMaxSymbols = 16;                      // frequency slots of a tile record
constexpr std::uint64_t kMaxTileBytes = 1ull << 28;  // one decoded tile at full size
// Indexed by a decoded symbol. DecodeSymbols stores only 0 to 10, so the index stays within the
// table; symbol 0 changes nothing and symbol 5 subtracts 45.
constexpr int kDifference[11] = {0, -3, 3, -12, 12, -45, 45, -110, 110, -190, 190};

// Each byte is widened to 32 unsigned bits before its shift; as a plain int, a top byte of 0x80 or
// more would be shifted into the sign bit.
std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// A short read counts as a failure: on true all n bytes are filled, on false out may be partly
// written. The position is absolute in the file, unlike that of the lambda of the same name in
// ctd_open_region.
bool ReadAt(FDB_FILE* f, std::uint64_t position, std::uint8_t* out, std::size_t n) {
  if (FPUTP(f, static_cast<long long>(position)) != static_cast<long long>(position)) return false;
  // Read in pieces of at most 63 blocks.
  std::size_t done = 0;
  while (done < n) {
    // 100000 bytes, for example, go in three pieces of 32256 and a last one of 3232.
    const std::size_t piece = std::min<std::size_t>(n - done, 63 * kBlock);
    if (fdb_read(f, out + done, piece) != piece) return false;
    done += piece;
  }
  return true;
}

// Both arrays are present or both are null, so testing t1 alone tells whether the tables exist.
// The entry for (x, y) is at x * 256 + y in both.
struct Tables {
  std::mutex lock;
  std::unique_ptr<std::uint8_t[]> t1;  // 256 x 256
  std::unique_ptr<double[]> t2;        // 256 x 256
};
Tables& ConversionTables() {
  static Tables t;
  return t;
}

bool BuildTables() {
  Tables& t = ConversionTables();
  std::lock_guard<std::mutex> hold(t.lock);
  if (t.t1) return true;
  t.t1.reset(new (std::nothrow) std::uint8_t[65536]);
  t.t2.reset(new (std::nothrow) double[65536]);
  // When only one allocation succeeds it is dropped again, or the next call would take t1 as proof
  // that both tables are filled.
  if (!t.t1 || !t.t2) {
    t.t1.reset();
    t.t2.reset();
    return false;
  }
  for (int x = 0; x < 256; ++x)
    for (int y = 0; y < 256; ++y) {
      // For x = 0 the square root is 1020 + 2y, so v is 2y + 0.5: y = 100 stores 200, and from y =
      // 128 on the value is clamped to 255.
      const double v = 0.5 * std::sqrt(25.0 * x * x + 10200.0 * x + 1040400.0 + 4.0 * y * (y + 1020.0 - 5.0 * x)) + y -
                       2.5 * x - 510 + 0.5;
      t.t1[x * 256 + y] = static_cast<std::uint8_t>(std::clamp(static_cast<long>(v), 0L, 255L));
      // The divisor is at least 0.595, so it cannot be zero. The factor falls from about 1.68 at x
      // = y = 0 to 1.0 at x = y = 255.
      t.t2[x * 256 + y] = 1.0 / (7.0 * y / 17000.0 + 0.595 + x / 1000.0 + x * y / 1445000.0);
    }
  return true;
}

void FreeTables() {
  Tables& t = ConversionTables();
  std::lock_guard<std::mutex> hold(t.lock);
  t.t1.reset();
  t.t2.reset();
}

// The Huffman tree of a tile: leaves 0..symbols-1, inner nodes after them; child[0] for bit 0.
struct Tree {
  // A symbol of -1 marks an inner node, which is how DecodeSymbols knows that a code goes on.
  // Children are indices, not pointers, because the nodes move when the vector grows. The sum of
  // sixteen 32-bit frequencies fits the 64-bit field.
  struct Node {
    std::uint64_t frequency = 0;
    int symbol = -1;
    int child[2] = {-1, -1};
  };
  std::vector<Node> nodes;
  // Stays -1 when there were fewer than two symbols to join.
  int root = -1;
};

// Keeps the list in ascending order. On a tie the node goes before the equal ones, except that it
// never displaces an equal head: 5 put into 3, 5, 5 lands second, and 5 put into 5, 5 also lands
// second. This order shapes the tree and so the codes; another tie rule would decode the same bits
// differently.
void InsertByFrequency(std::vector<int>& list, const std::vector<Tree::Node>& nodes, int node) {
  const std::uint64_t f = nodes[static_cast<std::size_t>(node)].frequency;
  if (list.empty() || f < nodes[static_cast<std::size_t>(list.front())].frequency) {
    list.insert(list.begin(), node);
    return;
  }
  auto at = std::find_if(list.begin() + 1, list.end(),
                         [&](int n) { return nodes[static_cast<std::size_t>(n)].frequency >= f; });
  list.insert(at, node);
}

// Joins the two rarest nodes until one is left; the rarer gets bit 1, the other bit 0. Frequencies
// 5, 1, 2 join symbols 1 and 2 into a node of 3, then that node with symbol 0, so the codes are 0
// for symbol 0, 11 for symbol 1 and 10 for symbol 2. Symbols of frequency zero get a leaf too.
Tree BuildTree(const std::uint32_t* frequencies, int symbols) {
  Tree t;
  t.nodes.resize(static_cast<std::size_t>(symbols));
  std::vector<int> list;
  for (int s = 0; s < symbols; ++s) {
    t.nodes[static_cast<std::size_t>(s)].frequency = frequencies[s];
    t.nodes[static_cast<std::size_t>(s)].symbol = s;
    InsertByFrequency(list, t.nodes, s);
  }
  while (list.size() >= 2) {
    const int a = list[0], b = list[1];
    list.erase(list.begin(), list.begin() + 2);
    Tree::Node n;
    n.frequency = t.nodes[static_cast<std::size_t>(a)].frequency + t.nodes[static_cast<std::size_t>(b)].frequency;
    n.child[1] = a;
    n.child[0] = b;
    t.nodes.push_back(n);
    const int id = static_cast<int>(t.nodes.size()) - 1;
    // Nothing is left to join, so the node just made holds all the symbols and is the root.
    if (list.empty()) {
      t.root = id;
      break;
    }
    InsertByFrequency(list, t.nodes, id);
  }
  return t;
}

// n symbols of a bit stream (32-bit little-endian words, most significant bit first); repeats
// never write past n. The number produced (fewer when the data end first).
std::size_t DecodeSymbols(const Tree& t, const std::uint8_t* data, std::size_t bytes, std::uint8_t* out,
                          std::size_t n) {
  std::size_t produced = 0;
  // Kept outside both loops because a code may begin in one word and end in the next.
  int node = t.root;
  // A repeat before any value repeats 0. Repeats leave it unchanged, so two in a row extend the
  // same run.
  int last = 0;
  // Only whole words are read; one to three bytes left at the end are ignored.
  for (std::size_t w = 0; w + 4 <= bytes && produced < n; w += 4) {
    const std::uint32_t word = Le32(data + w);
    for (int bit = 31; bit >= 0 && produced < n; --bit) {
      node = t.nodes[static_cast<std::size_t>(node)].child[(word >> bit) & 1];
      const Tree::Node& nd = t.nodes[static_cast<std::size_t>(node)];
      if (nd.symbol < 0) continue;
      const int s = nd.symbol;
      node = t.root;
      // Symbols 0 to 10 are values and 12 to 15 are repeats; 11 uses up its bits and produces
      // nothing.
      if (s <= 10) {
        out[produced++] = static_cast<std::uint8_t>(s);
        last = s;
      } else if (s >= 12) {
        static const int repeats[4] = {3, 10, 30, 100};
        // Value 3 followed by symbol 13 gives eleven 3s in all; with room for only four more, the
        // repeat stops after four. Symbols end at 15 because the open accepts at most kMaxSymbols,
        // so the index stays within repeats.
        const std::size_t r = std::min<std::size_t>(static_cast<std::size_t>(repeats[s - 12]), n - produced);
        std::memset(out + produced, last, r);
        produced += r;
      }
    }
  }
  return produced;
}

std::uint8_t Clamp(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

// Filled once by ctd_open_region and only read afterwards. Rows, columns and tileHeight describe
// the full size, reduction 0, after any scaling done by the open.
struct ctd_file {
  // Not owned: ctd_close leaves it open, and it must stay open as long as tiles are read.
  FDB_FILE* file = nullptr;
  std::uint32_t rows = 0, columns = 0;
  int channelsFlag = 0;
  std::uint32_t resolution = 0;
  std::int32_t tiles = 0;
  // The block where the smallest image of tile 0 begins; later tiles begin where the tile before
  // them ends.
  std::uint32_t firstDataBlock = 0;
  std::uint32_t tileHeight = 0;
  int symbols = 0;
  // Words 0 to 4 of a record are block numbers that bound its data, and words 5 to 20 are the
  // symbol frequencies, one for each of the kMaxSymbols slots.
  std::vector<std::uint32_t> records;  // 21 per tile
  std::uint64_t fileSize = 0;          // bytes of the container from its start
  std::uint64_t base = 0;              // where the container starts in the file

  int Channels() const { return channelsFlag ? 3 : 1; }
  // The last tile takes the rows that remain: 1000 rows in 4 tiles of 300 leave it 100. The open
  // makes sure that the tiles before it cover fewer than all rows, so the result is at least 1.
  std::uint32_t TileRows(int tile) const {
    return tile == tiles - 1 ? rows - tileHeight * static_cast<std::uint32_t>(tiles - 1) : tileHeight;
  }
  const std::uint32_t* Record(int tile) const { return records.data() + 21 * static_cast<std::size_t>(tile); }
};

int ctd_status() { return g_status; }

// A length of 0 means up to the end of the file.
ctd_file* ctd_open(FDB_FILE* file) { return ctd_open_region(file, 0, 0); }

// Goes from the main header to the directory, from there to the tiled image's header block, and
// then through the index blocks behind it. Any failure sets the status and returns null; the file
// stays open and remains the caller's in both cases.
ctd_file* ctd_open_region(FDB_FILE* file, std::uint64_t base, std::uint64_t length) {
  Fail(0);
  if (!file) {
    Fail(CTD_ERR_NO_HANDLE);
    return nullptr;
  }
  // A negative size counts as an empty file, and the first header read then fails.
  const long long size = fdb_size(file);
  const std::uint64_t whole = size > 0 ? static_cast<std::uint64_t>(size) : 0;
  if (base > whole) {
    Fail(CTD_ERR_MAIN_HEADER);
    return nullptr;
  }
  // Every offset of the container counts from its start; nothing past the region is read.
  const std::uint64_t fileSize = length == 0 ? whole - base : std::min(length, whole - base);
  // The bounds are tested by subtraction, because position + n could wrap around for a large value
  // taken from the file.
  auto ReadAt = [&](FDB_FILE* f, std::uint64_t position, std::uint8_t* out, std::size_t n) {
    return position <= fileSize && n <= fileSize - position && ::ReadAt(f, base + position, out, n);
  };
  std::uint8_t header[kBlock];
  if (!ReadAt(file, 0, header, kBlock)) {
    Fail(CTD_ERR_MAIN_HEADER);
    return nullptr;
  }
  if (Le16(header) != 0x3149) {
    Fail(CTD_ERR_NOT_CT);
    return nullptr;
  }
  const std::uint32_t entries = Le16(header + 12);
  const std::uint32_t directory = Le32(header + 92);
  // The first comparison must come before the subtraction, which would otherwise wrap. The product
  // is 64-bit and at most 65535 * 32 bytes.
  if (entries == 0 || directory > fileSize || std::uint64_t{entries} * 32 > fileSize - directory) {
    Fail(CTD_ERR_NO_TILED_IMAGE);
    return nullptr;
  }
  std::vector<std::uint8_t> dir;
  try {
    dir.assign(std::size_t{entries} * 32, 0);
  } catch (const std::bad_alloc&) {
    Fail(CTD_ERR_MEMORY);
    return nullptr;
  }
  if (!ReadAt(file, directory, dir.data(), dir.size())) {
    Fail(CTD_ERR_NO_TILED_IMAGE);
    return nullptr;
  }
  std::uint64_t tiled = 0;
  bool found = false;
  for (std::uint32_t e = 0; e < entries && !found; ++e) {
    const std::uint8_t* p = dir.data() + 32 * e;
    if (Le16(p) == 0 && Le16(p + 2) == 0x314A) {
      // The entry's offset counts from the directory, and the sum is rounded down to a block:
      // directory 1024 and offset 700 give 1724, hence 1536. The first matching entry wins.
      tiled = (std::uint64_t{directory} + Le32(p + 12)) / kBlock * kBlock;
      found = true;
    }
  }
  if (!found || !ReadAt(file, tiled, header, kBlock)) {
    Fail(CTD_ERR_NO_TILED_IMAGE);
    return nullptr;
  }
  // The smart pointer frees the structure on each early return below; only release at the end
  // hands it to the caller.
  auto ctd = std::unique_ptr<ctd_file>(new (std::nothrow) ctd_file);
  if (!ctd) {
    Fail(CTD_ERR_MEMORY);
    return nullptr;
  }
  ctd->file = file;
  ctd->fileSize = fileSize;
  ctd->base = base;
  ctd->channelsFlag = Le16(header + 4) != 0;
  const std::uint16_t flags = Le16(header + 8);
  const auto unitsPerInch = static_cast<std::int32_t>(Le32(header + 16));
  const auto vsize = static_cast<std::int32_t>(Le32(header + 24));
  const auto hsize = static_cast<std::int32_t>(Le32(header + 28));
  ctd->rows = Le32(header + 32);
  ctd->columns = Le32(header + 36);
  ctd->tiles = static_cast<std::int32_t>(Le32(header + 44));
  // The tile index must lie in the file: T / 6 + 1 blocks.
  const std::uint64_t headerBlock = tiled / kBlock;
  // Besides rejecting impossible sizes, this bounds the tile count by the file's length before
  // memory for the records is requested.
  if (ctd->tiles < 1 || ctd->rows == 0 || ctd->columns == 0 ||
      (std::uint64_t{static_cast<std::uint32_t>(ctd->tiles)} / 6 + 2 + headerBlock) * kBlock > fileSize) {
    Fail(CTD_ERR_NO_TILED_IMAGE);
    return nullptr;
  }
  // With the header in block 2, 13 tiles need 13 / 6 + 1 = 3 index blocks, blocks 3 to 5, so the
  // data start at block 6.
  ctd->firstDataBlock = static_cast<std::uint32_t>(headerBlock + static_cast<std::uint32_t>(ctd->tiles) / 6 + 2);
  const std::int32_t sizeUnits = (flags & 0x1000) ? hsize : vsize;
  // 1000 units per inch, 3000 rows and a size of 20000 units give 150. A size of zero gives
  // resolution 0, which counts as below 50 further down.
  const double resolution = sizeUnits != 0 ? static_cast<double>(unitsPerInch) * ctd->rows / sizeUnits : 0.0;
  // Clamped before the cast, because converting a double outside the range of the integer is
  // undefined.
  ctd->resolution = static_cast<std::uint32_t>(std::clamp(std::floor(std::fabs(resolution) + 0.5), 0.0, 4294967295.0));
  const std::uint32_t indexBlocks = static_cast<std::uint32_t>(ctd->tiles) / 6 + 1;
  try {
    ctd->records.assign(21 * static_cast<std::size_t>(ctd->tiles), 0);
  } catch (const std::bad_alloc&) {
    Fail(CTD_ERR_MEMORY);
    return nullptr;
  }
  std::uint8_t block[kBlock];
  // Each index block repeats the symbol count and the tile height; the values of the last block
  // read are kept.
  for (std::uint32_t b = 0; b < indexBlocks; ++b) {
    if (!ReadAt(file, tiled + kBlock * (1ull + b), block, kBlock)) {
      Fail(CTD_ERR_NO_TILED_IMAGE);
      return nullptr;
    }
    ctd->symbols = static_cast<int>(Le32(block));
    ctd->tileHeight = Le32(block + 4);
    for (int r = 0; r < 6; ++r) {
      // An index block is 8 bytes and six records of 84 bytes, exactly 512. Tile 13 is in block 2,
      // slot 1, at byte 92.
      const std::size_t tile = std::size_t{b} * 6 + static_cast<std::size_t>(r);
      if (tile >= static_cast<std::size_t>(ctd->tiles)) break;
      for (int k = 0; k < 21; ++k)
        ctd->records[tile * 21 + static_cast<std::size_t>(k)] = Le32(block + 8 + 84 * r + 4 * k);
    }
  }
  // Resolution 75 doubles the sizes and 40 quadruples them. They are tested against the 32-bit
  // limit first, since a wrapped product would pass for a valid small image.
  if (ctd->resolution < 100) {
    const std::uint32_t factor = ctd->resolution < 50 ? 4 : 2;
    if (ctd->rows > 0xFFFFFFFFu / factor || ctd->columns > 0xFFFFFFFFu / factor ||
        ctd->tileHeight > 0xFFFFFFFFu / factor) {
      Fail(CTD_ERR_NO_TILED_IMAGE);
      return nullptr;
    }
    ctd->rows *= factor;
    ctd->columns *= factor;
    ctd->tileHeight *= factor;
  }
  // The symbol count fits the records' frequency slots; every tile has rows.
  if (ctd->symbols < 2 || ctd->symbols > kMaxSymbols || ctd->tileHeight == 0 ||
      std::uint64_t{ctd->tileHeight} * static_cast<std::uint32_t>(ctd->tiles - 1) >= ctd->rows) {
    Fail(CTD_ERR_NO_TILED_IMAGE);
    return nullptr;
  }
  Fail(0);  // the file layer's reads succeeded; the open did too
  return ctd.release();
}

void ctd_close(ctd_file* ctd) {
  delete ctd;
  FreeTables();
}

// Any of the output pointers may be null. A reduction outside 0 to 2 is reported by a message and
// treated as 0, not as a failure.
int ctd_get_size(ctd_file* ctd, int reduction, std::uint32_t* rows, std::uint32_t* columns, std::int32_t* tiles,
                 std::uint32_t* tile_rows, std::uint32_t* resolution, int* channels_flag) {
  Fail(0);
  if (!ctd) return Fail(CTD_ERR_NO_HANDLE);
  if (reduction < 0 || reduction > 2) {
    clib_message("reduc must be 0,1 or 2, 0 for 150 ppi, ...\n");
    reduction = 0;
  }
  const std::uint64_t d = std::uint64_t{1} << reduction;
  // Rounds up, so a partial group of pixels still counts: 1001 at reduction 2 gives 251. d is
  // 64-bit, which keeps the sum from wrapping.
  auto reduce = [&](std::uint32_t v) { return static_cast<std::uint32_t>((v + d - 1) / d); };
  if (rows) *rows = reduce(ctd->rows);
  if (columns) *columns = reduce(ctd->columns);
  if (tiles) *tiles = ctd->tiles;
  if (tile_rows) *tile_rows = reduce(ctd->tileHeight);
  if (resolution) *resolution = reduce(ctd->resolution);
  if (channels_flag) *channels_flag = ctd->channelsFlag;
  return 0;
}

// The size that a caller must allocate for out; 0 means a bad argument or a tile above
// kMaxTileBytes. Rows are padded to a multiple of 4 bytes, while converted three-channel pixels
// take 4 bytes each: 101 columns of three channels need 304 bytes a row unconverted and 404
// converted.
std::size_t ctd_tile_bytes(ctd_file* ctd, int tile, int reduction, bool converted) {
  if (!ctd || tile < 0 || tile >= ctd->tiles || reduction < 0 || reduction > 2) return 0;
  const std::uint64_t d = std::uint64_t{1} << reduction;
  const std::uint64_t r = (ctd->TileRows(tile) + d - 1) / d, c = (ctd->columns + d - 1) / d;
  const std::uint64_t row =
      converted && ctd->Channels() == 3 ? c * 4 : (c * static_cast<std::uint64_t>(ctd->Channels()) + 3) / 4 * 4;
  const std::uint64_t bytes = r * row;
  return bytes > kMaxTileBytes ? 0 : static_cast<std::size_t>(bytes);
}

namespace {

// Reduction 2 is stored as plain pixels; 1 and 0 are differences from the next smaller image of
// the same tile. Callers therefore read 2, then 1, then 0, passing each result as smaller for the
// next. That buffer must be the unconverted output, padding included, even when this read
// converts.
int ReadTile(ctd_file* ctd, int tile, int reduction, std::uint8_t* out, const std::uint8_t* smaller, bool convert) {
  Fail(0);
  if (!ctd) return Fail(CTD_ERR_NO_HANDLE);
  if (tile < 0 || tile >= ctd->tiles) return Fail(CTD_ERR_TILE_INDEX);
  if (reduction < 0 || reduction > 2) return Fail(CTD_ERR_REDUCTION);
  if (!out) return Fail(CTD_ERR_NO_OUTPUT);
  if (reduction < 2 && !smaller) return Fail(CTD_ERR_NO_SMALLER);
  // The limit is tested at full size even for a smaller reduction, so a tile too large for
  // reduction 0 is refused from the start.
  if (ctd_tile_bytes(ctd, tile, 0, true) == 0 || ctd_tile_bytes(ctd, tile, 0, false) == 0) return Fail(CTD_ERR_MEMORY);
  const int channels = ctd->Channels();
  const std::uint32_t* rec = ctd->Record(tile);
  // A tile's data are three block ranges in a row: reduction 2 up to rec[0], reduction 1 up to
  // rec[1] and reduction 0 up to rec[2], where the next tile begins.
  const std::uint64_t quarterStart = tile == 0 ? ctd->firstDataBlock : ctd->Record(tile - 1)[2];
  // The block ranges of the tile must rise and lie in the file.
  const std::uint64_t fileBlocks = ctd->fileSize / kBlock + (ctd->fileSize % kBlock ? 1 : 0);
  if (!(quarterStart <= rec[0] && rec[0] <= rec[1] && rec[1] <= rec[2] && rec[2] <= fileBlocks))
    return Fail(CTD_ERR_TILE_DATA);
  // With three channels, the reduction 1 range is split at rec[3] and rec[4] into one stream per
  // channel.
  if (channels == 3 && !(rec[0] <= rec[3] && rec[3] <= rec[4] && rec[4] <= rec[1])) return Fail(CTD_ERR_TILE_DATA);
  const std::uint64_t d = std::uint64_t{1} << reduction;
  const std::uint32_t tileRows = ctd->TileRows(tile);
  const std::size_t rows = static_cast<std::size_t>((tileRows + d - 1) / d),
                    columns = static_cast<std::size_t>((ctd->columns + d - 1) / d);
  const std::size_t rowBytes = (columns * static_cast<std::size_t>(channels) + 3) / 4 * 4;
  const std::size_t smallRows = (rows + 1) / 2, smallColumns = (columns + 1) / 2;
  // Must equal the row length with which the smaller image was written. Halving twice with
  // rounding up gives the same as one division by four: 1001 columns become 501 and then 251.
  const std::size_t smallRowBytes = (smallColumns * static_cast<std::size_t>(channels) + 3) / 4 * 4;
  (void)smallRows;
  std::vector<std::uint8_t> data;
  // The blocks [from, to) of the tile into data: 0, or the status of the failure (memory
  // exhausted, or a position or read that failed).
  auto readBlocks = [&](std::uint64_t from, std::uint64_t to) {
    const std::uint64_t start = from * kBlock;
    const std::uint64_t end = std::min<std::uint64_t>(to * kBlock, ctd->fileSize);
    // The last block may be partial. In a container of 1000 bytes a range from block 2 starts at
    // 1024, past the end, and the unsigned difference below would wrap.
    if (end < start) return CTD_ERR_TILE_DATA;
    try {
      data.assign(static_cast<std::size_t>(end - start), 0);
    } catch (const std::bad_alloc&) {
      return CTD_ERR_MEMORY;
    }
    return data.empty() || ReadAt(ctd->file, ctd->base + start, data.data(), data.size()) ? 0 : CTD_ERR_TILE_DATA;
  };
  // The tile is built here and reaches out only at the end, so a failed read leaves the caller's
  // buffer untouched.
  std::vector<std::uint8_t> pixels(rows * rowBytes, 0);  // unconverted layout
  if (reduction == 2) {
    if (const int failed = readBlocks(quarterStart, rec[0])) return Fail(failed);
    // Each plane fills whole blocks: 300 by 200 pixels are 60000 bytes, stored as 60416.
    const std::size_t planeBytes = (rows * columns + kBlock - 1) / kBlock * kBlock;
    if (static_cast<std::uint64_t>(planeBytes) * static_cast<std::uint64_t>(channels) > data.size())
      return Fail(CTD_ERR_TILE_DATA);
    for (int p = 0; p < channels; ++p) {
      // The planes are stored in the reverse of the output order: the first one becomes channel 2.
      const int ch = channels == 3 ? 2 - p : 0;
      const std::uint8_t* plane = data.data() + planeBytes * static_cast<std::size_t>(p);
      for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < columns; ++c)
          pixels[r * rowBytes + c * static_cast<std::size_t>(channels) + static_cast<std::size_t>(ch)] =
              plane[r * columns + c];
    }
  } else {
    const Tree tree = BuildTree(rec + 5, ctd->symbols);
    if (tree.root < 0) return Fail(CTD_ERR_TILE_DATA);
    // Zeros stand for no difference, so where a stream ends early the pixels repeat the smaller
    // image.
    std::vector<std::uint8_t> symbols(rows * columns, 0);
    if (reduction == 1) {
      const std::uint64_t starts[4] = {rec[0], channels == 3 ? rec[3] : rec[1], channels == 3 ? rec[4] : rec[1],
                                       rec[1]};
      for (int p = 0; p < channels; ++p) {
        const std::uint64_t from = starts[p], to = p + 1 < channels ? starts[p + 1] : rec[1];
        if (const int failed = readBlocks(from, to)) return Fail(failed);
        // Clears the symbols of the previous channel, which would otherwise show through where
        // this stream is shorter.
        std::fill(symbols.begin(), symbols.end(), 0);
        DecodeSymbols(tree, data.data(), data.size(), symbols.data(), symbols.size());
        const int ch = channels == 3 ? 2 - p : 0;
        for (std::size_t r = 0; r < rows; ++r)
          for (std::size_t c = 0; c < columns; ++c) {
            // Each pixel of the smaller image serves a square of two by two: row 5, column 7
            // starts from its row 2, column 3.
            const int base = smaller[(r / 2) * smallRowBytes + (c / 2) * static_cast<std::size_t>(channels) +
                                     static_cast<std::size_t>(ch)];
            pixels[r * rowBytes + c * static_cast<std::size_t>(channels) + static_cast<std::size_t>(ch)] =
                Clamp(base + kDifference[symbols[r * columns + c]]);
          }
      }
    } else {
      // At full size there is one symbol stream for all channels, so the same difference is added
      // to each channel of a pixel.
      if (const int failed = readBlocks(rec[1], rec[2])) return Fail(failed);
      DecodeSymbols(tree, data.data(), data.size(), symbols.data(), symbols.size());
      for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < columns; ++c)
          for (int ch = 0; ch < channels; ++ch) {
            const int base = smaller[(r / 2) * smallRowBytes + (c / 2) * static_cast<std::size_t>(channels) +
                                     static_cast<std::size_t>(ch)];
            pixels[r * rowBytes + c * static_cast<std::size_t>(channels) + static_cast<std::size_t>(ch)] =
                Clamp(base + kDifference[symbols[r * columns + c]]);
          }
    }
  }
  if (!convert) {
    std::memcpy(out, pixels.data(), pixels.size());
    return 0;
  }
  if (!BuildTables()) return Fail(CTD_ERR_TABLES);
  Tables& t = ConversionTables();
  if (channels == 1) {
    // Runs over the row padding as well, whose zeros become 255.
    for (std::size_t i = 0; i < pixels.size(); ++i) out[i] = static_cast<std::uint8_t>(255 - pixels[i]);
    return 0;
  }
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < columns; ++c) {
      const std::uint8_t* px = pixels.data() + r * rowBytes + c * 3;
      const int a = px[0], b = px[1], cc = px[2];
      const int i = t.t1[a * 256 + b];
      // Pixel (0, 100, 0) gives i = 200 and l = 0, so m and o are 0 and the output is 255, 55,
      // 255, 0.
      const int l = 5 * a + i - 2 * b;
      const int m = l < 0 ? 0 : l >= 1024 ? 255 : l / 4;
      const int o = std::clamp(static_cast<int>(cc * t.t2[m * 256 + i] + 0.499), 0, 255);
      std::uint8_t* q = out + (r * columns + c) * 4;
      // When m equals i and o is within 1 of them, the pixel goes into the fourth byte alone:
      // three input bytes of 0 give 0, 0, 0, 255, and three of 255 give four zeros.
      if (m != i || std::abs(m - o) > 1) {
        q[0] = static_cast<std::uint8_t>(255 - m);
        q[1] = static_cast<std::uint8_t>(255 - i);
        q[2] = static_cast<std::uint8_t>(255 - o);
        q[3] = 0;
      } else {
        q[0] = q[1] = q[2] = 0;
        q[3] = static_cast<std::uint8_t>(255 - i);
      }
    }
  return 0;
}

}  // namespace

namespace {

// Memory exhausted anywhere in a read (the tile's data, its symbols, its pixels, its tree) is
// reported as such; nothing is thrown to the caller.
int GuardedReadTile(ctd_file* ctd, int tile, int reduction, std::uint8_t* out, const std::uint8_t* smaller,
                    bool convert) {
  try {
    // The outcome, also over what the file layer's reads left.
    return Fail(ReadTile(ctd, tile, reduction, out, smaller, convert));
  } catch (const std::bad_alloc&) {
    return Fail(CTD_ERR_MEMORY);
  }
}

}  // namespace

// Out needs ctd_tile_bytes(..., false) bytes; smaller may be null only at reduction 2.
int ctd_read_tile(ctd_file* ctd, int tile, int reduction, std::uint8_t* out, const std::uint8_t* smaller) {
  return GuardedReadTile(ctd, tile, reduction, out, smaller, false);
}

// Out needs ctd_tile_bytes(..., true) bytes, but smaller still comes from ctd_read_tile.
int ctd_read_tile_converted(ctd_file* ctd, int tile, int reduction, std::uint8_t* out, const std::uint8_t* smaller) {
  return GuardedReadTile(ctd, tile, reduction, out, smaller, true);
}
