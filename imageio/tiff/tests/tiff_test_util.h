// Helpers of the TIFF reader's tests: sample images written by libtiff, recompressed by tiffcp,
// decoded by libtiff for reference, and read through our reader; a builder of crafted files.
#pragma once

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tiff/tiffread.h"

#include <unistd.h>

namespace tifftest {

// One folder per test process: ctest runs the cases of one program side by side, and cases that
// write a file of the same name must not read each other's half-written bytes.
inline std::string TmpDir() {
  // An existing folder is no error for create_directories, so each helper may ask for the folder
  // again before it writes. The process id keeps the name the same for the whole run of one test
  // program.
  const std::string dir = std::string(QX_TEST_TMP_DIR) + "/tiff-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  return dir;
}

// Returns what std::system gives, not the tool's own exit code: 0 means success, while on Linux an
// exit code of 1 arrives as 256. Test for zero or non-zero only. The tool's error output is
// dropped.
inline int RunTool(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()); }

// MakeImage and ReadWithLibtiff both fill this in the same layout, so their rows and colour maps
// can be compared directly. ReadWithLibtiff leaves inkNames and photoshop as they were.
struct Image {
  std::uint32_t width = 0, height = 0;
  std::uint16_t spp = 1, bps = 8, photometric = 1;
  std::vector<std::uint8_t> rows;       // chunky rows, (width * spp * bps + 7) / 8 bytes each
  std::vector<std::uint16_t> colormap;  // photometric 3: 3 x 2^bps
  std::string inkNames;                 // NUL-separated, for separated images of more than 4 inks
  std::vector<std::uint8_t> photoshop;  // Photoshop image resources (tag 34377), when not empty
  // Rounds up to whole bytes: 29 pixels of 6 samples at 8 bits give 174 bytes, 10 pixels of 1 bit
  // give 17 / 8 = 2. Widening the width first keeps the product out of 32-bit arithmetic.
  std::size_t RowBytes() const { return (std::size_t{width} * spp * bps + 7) / 8; }
};

// Smooth content with some noise, so that every compression has work to do.
inline Image MakeImage(std::uint32_t width, std::uint32_t height, std::uint16_t spp, std::uint16_t bps,
                       std::uint16_t photometric, std::uint32_t seed = 1) {
  Image img;
  img.width = width;
  img.height = height;
  img.spp = spp;
  img.bps = bps;
  img.photometric = photometric;
  // The new bytes are zero, which the 1-bit branch relies on: it only sets ink bits and never
  // clears one.
  img.rows.resize(img.RowBytes() * height);
  // A congruential generator that wraps at 32 bits. Equal arguments therefore give equal images,
  // and tests may depend on the exact bytes. The top eight bits are used, 0 to 255, because the
  // low bits of such a generator repeat after short periods.
  std::uint32_t state = seed;
  auto rnd = [&] {
    state = state * 1664525u + 1013904223u;
    return state >> 24;
  };
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = img.rows.data() + y * img.RowBytes();
    if (bps == 1) {
      // Discs and bars: long runs, some short ones.
      for (std::uint32_t x = 0; x < width; ++x) {
        // The casts come before the subtraction, since unsigned values would wrap for pixels left
        // of or above the centre.
        const int dx = static_cast<int>(x) - static_cast<int>(width / 2),
                  dy = static_cast<int>(y) - static_cast<int>(height / 2);
        // The noise is drawn last, only for pixels that the disc (radius about a third of the
        // width) and the bars leave blank. Reordering the terms would change the generator's
        // sequence and so the whole image. About 6 in 256 of the remaining pixels become ink.
        bool ink = dx * dx + dy * dy < static_cast<int>(width * width / 9) || ((x / 7 + y / 5) % 9 == 0) || (rnd() < 6);
        if (x == width - 1 && y % 3 == 0) ink = true;  // runs that end at the edge
        // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
        if (ink) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
    } else {
      // One byte is written per sample, so this branch is meant for 8 bits. The sum wraps at 256;
      // x = 2, y = 3, s = 1 gives 4 + 9 + 40 = 53 plus noise of 0 to 7.
      for (std::uint32_t x = 0; x < width; ++x)
        for (std::uint16_t s = 0; s < spp; ++s)
          row[std::size_t{x} * spp + s] = static_cast<std::uint8_t>((x * (s + 1) + y * 3 + s * 40) + (rnd() & 7));
    }
  }
  if (photometric == 3) {
    // Three tables one after the other, red, green, blue: 3 << 8 = 768 entries for 8 bits.
    img.colormap.resize(3u << bps);
    for (std::size_t i = 0; i < img.colormap.size(); ++i)
      img.colormap[i] = static_cast<std::uint16_t>((i * 2654435761u) >> 16);
  }
  return img;
}

// With rowsPerStrip 0 the whole image is one strip. False means that the file could not be opened
// or a row could not be written.
inline bool WriteTiff(const std::string& path, const Image& img, std::uint32_t rowsPerStrip = 0,
                      std::uint16_t compression = COMPRESSION_NONE) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, img.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, img.height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, img.spp);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, img.bps);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, img.photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip ? rowsPerStrip : img.height);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  // libtiff takes the colour map as three pointers; at 8 bits they start at entries 0, 256 and
  // 512.
  if (img.photometric == 3)
    TIFFSetField(t, TIFFTAG_COLORMAP, img.colormap.data(), img.colormap.data() + (1u << img.bps),
                 img.colormap.data() + (2u << img.bps));
  if (img.photometric == 5 && img.spp > 4) {
    std::vector<std::uint16_t> extra(img.spp - 4, EXTRASAMPLE_UNSPECIFIED);
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(extra.size()), extra.data());
  }
  // The length is passed along because the names are separated by NULs, and a plain string length
  // would end at the first name.
  if (!img.inkNames.empty()) {
    TIFFSetField(t, TIFFTAG_NUMBEROFINKS, img.spp);
    TIFFSetField(t, TIFFTAG_INKNAMES, static_cast<int>(img.inkNames.size()), img.inkNames.data());
  }
  if (!img.photoshop.empty())
    TIFFSetField(t, TIFFTAG_PHOTOSHOP, static_cast<std::uint32_t>(img.photoshop.size()), img.photoshop.data());
  for (std::uint32_t y = 0; y < img.height; ++y)
    if (TIFFWriteScanline(t, const_cast<std::uint8_t*>(img.rows.data() + y * img.RowBytes()), y, 0) < 0) {
      TIFFClose(t);
      return false;
    }
  TIFFClose(t);
  return true;
}

// libtiff's decoding of a strip or tiled file: chunky rows (separate planes are interleaved).
inline bool ReadWithLibtiff(const std::string& path, Image& out) {
  // This setting holds for the whole process, so libtiff's warnings stay silent after this call as
  // well.
  TIFFSetWarningHandler(nullptr);
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return false;
  std::uint16_t planar = 1;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &out.width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &out.height);
  // The defaulted getters supply the standard's value when a tag is absent. A plain get would
  // leave the field alone, so a file without BitsPerSample would count as 8 bits instead of 1.
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &out.spp);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &out.bps);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &out.photometric);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  // Sized only after the tags are read, since RowBytes depends on them. The zero fill matters for
  // 1-bit tiles, whose bits are only ever set.
  out.rows.assign(out.RowBytes() * out.height, 0);
  bool ok = true;
  if (TIFFIsTiled(t)) {
    std::uint32_t tw = 0, tl = 0;
    TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(t, TIFFTAG_TILELENGTH, &tl);
    std::vector<std::uint8_t> tile(TIFFTileSize(t));
    const std::size_t tileRow = TIFFTileRowSize(t);
    for (std::uint32_t y = 0; y < out.height && ok; y += tl)
      for (std::uint32_t x = 0; x < out.width && ok; x += tw) {
        if (TIFFReadTile(t, tile.data(), x, y, 0, 0) < 0) ok = false;
        // Tiles at the right and bottom edges are full-sized with padding, which both loops cut
        // off: at width 29 and tile width 16 the second tile gives 13 columns.
        for (std::uint32_t r = 0; r < tl && y + r < out.height; ++r)
          for (std::uint32_t c = 0; c < tw && x + c < out.width; ++c) {
            if (out.bps == 1) {
              const bool bit = tile[r * tileRow + c / 8] & (0x80 >> (c % 8));
              if (bit)
                out.rows[(y + r) * out.RowBytes() + (x + c) / 8] |= static_cast<std::uint8_t>(0x80 >> ((x + c) % 8));
            } else {
              for (std::uint16_t s = 0; s < out.spp; ++s)
                out.rows[(y + r) * out.RowBytes() + (x + c) * out.spp + s] = tile[r * tileRow + c * out.spp + s];
            }
          }
      }
  } else if (planar == PLANARCONFIG_SEPARATE) {
    // Holds one line of a single plane. Its samples are spread out at a stride of spp: plane 4 of
    // 6 at x = 2 goes to byte 2 * 6 + 4 = 16 of the row.
    std::vector<std::uint8_t> line(TIFFScanlineSize(t));
    for (std::uint16_t s = 0; s < out.spp && ok; ++s)
      for (std::uint32_t y = 0; y < out.height && ok; ++y) {
        if (TIFFReadScanline(t, line.data(), y, s) < 0) ok = false;
        for (std::uint32_t x = 0; x < out.width; ++x) out.rows[y * out.RowBytes() + x * out.spp + s] = line[x];
      }
  } else {
    for (std::uint32_t y = 0; y < out.height && ok; ++y)
      if (TIFFReadScanline(t, out.rows.data() + y * out.RowBytes(), y, 0) < 0) ok = false;
  }
  if (out.photometric == 3) {
    std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b)) {
      // The three tables belong to libtiff and go away with the handle, so they are copied before
      // TIFFClose, in MakeImage's order.
      const std::size_t n = std::size_t{1} << out.bps;
      out.colormap.assign(r, r + n);
      out.colormap.insert(out.colormap.end(), g, g + n);
      out.colormap.insert(out.colormap.end(), b, b + n);
    }
  }
  TIFFClose(t);
  return ok;
}

// Runs of the ink bits (1 bits, or 0 bits when 'zeroIsInk') of a packed row.
inline std::vector<std::uint32_t> InkRuns(const std::uint8_t* row, std::uint32_t width, bool zeroIsInk) {
  // Holds the positions where the colour changes, not lengths: even entries start a run of ink,
  // odd ones end it (exclusive). With 1 as ink, the byte 0x3C at width 8 gives {2, 6}; a row
  // without ink gives an empty list.
  std::vector<std::uint32_t> runs;
  bool in = false;
  for (std::uint32_t x = 0; x < width; ++x) {
    const bool bit = ((row[x / 8] >> (7 - x % 8)) & 1) != zeroIsInk;
    if (bit != in) {
      runs.push_back(x);
      in = bit;
    }
  }
  // A run that reaches the edge has no change of colour to end it, so the width closes it: 0x0F
  // gives {4, 8}. The count thus stays even.
  if (in) runs.push_back(width);
  return runs;
}

struct Messages {
  std::vector<std::string> errors, infos;
};

// The user value is the Messages address that Params stored as an integer, so that object must
// outlive the reader.
inline void CollectInfo(std::uint64_t user, TIFFRD*, const char* text) {
  reinterpret_cast<Messages*>(user)->infos.emplace_back(text);
}
inline void CollectError(std::uint64_t user, TIFFRD*, const char*, int, const char* text) {
  reinterpret_cast<Messages*>(user)->errors.emplace_back(text);
}

inline TIFFRD_params Params(const std::string& path, Messages* messages, int ctOut0 = 0, int ctOut100 = 255) {
  TIFFRD_params p;
  // A path longer than the file_name field is cut to fit, still with its terminating NUL.
  std::snprintf(p.file_name, sizeof p.file_name, "%s", path.c_str());
  TIFFRD_use_posix_files(&p);
  p.info = CollectInfo;
  p.error = CollectError;
  p.user_data = reinterpret_cast<std::uint64_t>(messages);
  p.ct_out_0 = ctOut0;
  p.ct_out_100 = ctOut100;
  p.lp_out_0 = 0;
  p.lp_out_100 = 255;
  return p;
}

// A builder of crafted files: values laid out after the header, the directory last.
class Builder {
 public:
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count;
    std::vector<std::uint8_t> bytes;  // the values on disk (little-endian)
    bool rawOffset = false;           // 'offset' is written as it is
    std::uint32_t offset = 0;
  };
  // Returns the file offset of the bytes, counting the 8-byte header: a first block of 5 bytes
  // lies at 8, the next at 13. Use it for tags such as strip offsets; Build keeps these blocks in
  // front of everything it adds.
  std::uint32_t Data(const std::vector<std::uint8_t>& bytes) {
    const auto at = static_cast<std::uint32_t>(body_.size() + 8);
    body_.insert(body_.end(), bytes.begin(), bytes.end());
    return at;
  }
  void Short(std::uint16_t tag, std::vector<std::uint32_t> values) { Add(tag, 3, values); }
  void Long(std::uint16_t tag, std::vector<std::uint32_t> values) { Add(tag, 4, values); }
  // The count is the number of values, not bytes. Type 3 stores two bytes of each, type 4 four,
  // any other type just the lowest one.
  void Add(std::uint16_t tag, std::uint16_t type, const std::vector<std::uint32_t>& values) {
    Entry e{tag, type, static_cast<std::uint32_t>(values.size()), {}};
    for (std::uint32_t v : values) {
      if (type == 3) {
        e.bytes.push_back(v & 0xFF);
        e.bytes.push_back((v >> 8) & 0xFF);
      } else if (type == 4)
        for (int i = 0; i < 4; ++i) e.bytes.push_back((v >> (8 * i)) & 0xFF);
      else
        e.bytes.push_back(v & 0xFF);
    }
    entries_.push_back(e);
  }
  void Ascii(std::uint16_t tag, const std::string& text) {
    // The count includes the closing NUL, as TIFF requires for text.
    Entry e{tag, 2, static_cast<std::uint32_t>(text.size() + 1), {}};
    e.bytes.assign(text.begin(), text.end());
    e.bytes.push_back(0);
    entries_.push_back(e);
  }
  // An entry whose values field holds 'offset' whatever the count says.
  void Raw(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t offset) {
    Entry e{tag, type, count, {}, true, offset};
    entries_.push_back(e);
  }
  // nextIfd: 0 ends the chain, 1 points at this directory itself.
  std::vector<std::uint8_t> Build(std::uint32_t nextIfd = 0) {
    // Works on a copy, so Build can be called again, for instance with another nextIfd, without
    // adding the values twice.
    std::vector<std::uint8_t> body = body_;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> placed;
    std::vector<std::uint32_t> fields;
    for (auto& e : entries_) {
      if (e.rawOffset) {
        fields.push_back(e.offset);
        continue;
      }
      // Values of up to four bytes stand in the entry itself. The shorts 5 and 3 are the bytes 05
      // 00 03 00, packed here into 0x00030005, which Put32 writes back in the same order.
      if (e.bytes.size() <= 4) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < e.bytes.size(); ++i) v |= std::uint32_t{e.bytes[i]} << (8 * i);
        fields.push_back(v);
      } else {
        fields.push_back(static_cast<std::uint32_t>(body.size() + 8));
        body.insert(body.end(), e.bytes.begin(), e.bytes.end());
        // Padding to an even length makes the next long value start at an even offset.
        if (body.size() & 1) body.push_back(0);
      }
    }
    const auto ifd = static_cast<std::uint32_t>(body.size() + 8);
    std::vector<std::uint8_t> f = {'I', 'I', 42, 0};
    Put32(f, ifd);
    f.insert(f.end(), body.begin(), body.end());
    Put16(f, static_cast<std::uint16_t>(entries_.size()));
    // TIFF wants entries in ascending tag order. Indices are sorted rather than entries so that
    // fields[i] still matches entries_[i]; the stable sort keeps repeated tags in the order they
    // were added.
    std::vector<std::size_t> order(entries_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return entries_[a].tag < entries_[b].tag; });
    for (std::size_t i : order) {
      Put16(f, entries_[i].tag);
      Put16(f, entries_[i].type);
      Put32(f, entries_[i].count);
      Put32(f, fields[i]);
    }
    // Pointing at its own offset makes an endless chain of directories; any value other than 1 is
    // written unchanged.
    Put32(f, nextIfd == 1 ? ifd : nextIfd);
    return f;
  }

 private:
  static void Put16(std::vector<std::uint8_t>& f, std::uint16_t v) {
    f.push_back(v & 0xFF);
    f.push_back(v >> 8);
  }
  static void Put32(std::vector<std::uint8_t>& f, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) f.push_back((v >> (8 * i)) & 0xFF);
  }
  std::vector<std::uint8_t> body_;
  std::vector<Entry> entries_;
};

inline std::string WriteBytes(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  const std::string path = TmpDir() + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  // A file that cannot be opened gives the same empty result as an empty file.
  if (!f) return bytes;
  std::uint8_t buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  return bytes;
}

// Reads every line of a file whatever happens: lines of CT as planes, LP as runs. Runs are
// checked to stay ordered and inside the line. The number of lines delivered.
inline long ReadAll(const std::string& path, bool* runsSound = nullptr) {
  Messages m;
  TIFFRD_params p = Params(path, &m);
  TIFFRD* rd = TIFFRD_open(&p);
  // Set before the open is tested, so a refused file returns -1 with the flag true. A result of 0
  // means that the file opened but delivered no line.
  if (runsSound) *runsSound = true;
  if (!rd) return -1;
  std::int32_t kind = 0;
  long lines = 0;
  if (TIFFRD_select_read_kind(rd, &kind) == 0) {
    std::int32_t count = 0;
    const std::uint8_t *colours = nullptr, *transparencies = nullptr;
    TIFFRD_get_color_table(rd, &count, &colours, &transparencies);
    if (kind == TIFFRD_KIND_LP || kind == TIFFRD_KIND_HC) {
      // The room goes well beyond lp_capacity, so a count somewhat above it can still be examined
      // below and reported through runsSound.
      std::vector<std::uint32_t> runs((rd->lp_capacity + 8) * 10);
      // The cap bounds the time spent on a crafted file that claims an enormous length.
      for (std::uint32_t y = 0; y < rd->image_length && y < 100000; ++y) {
        const long n = TIFFRD_get_lp_line(rd, runs.data());
        if (n < 0) break;
        if (kind == TIFFRD_KIND_LP && rd->compression != 32896 && !rd->palette_as_lp && runsSound) {
          if (n > static_cast<long>(rd->lp_capacity)) *runsSound = false;
          // A position may equal the width, where a run ends at the edge, and may equal its
          // predecessor; only going back or beyond the width counts as unsound.
          for (long i = 0; i < n; ++i)
            if (runs[i] > rd->image_width || (i > 0 && runs[i] < runs[i - 1])) *runsSound = false;
        }
        ++lines;
      }
    } else if (kind == TIFFRD_KIND_CT) {
      std::vector<std::vector<std::uint8_t>> planes(TIFFRD_MAX_CHANNELS, std::vector<std::uint8_t>(rd->image_width));
      std::uint8_t* ptrs[TIFFRD_MAX_CHANNELS];
      for (int k = 0; k < TIFFRD_MAX_CHANNELS; ++k) ptrs[k] = planes[k].data();
      for (std::uint32_t y = 0; y < rd->image_length && y < 100000; ++y) {
        // Either a negative result or the reader's error flag ends the loop, and the line at which
        // that happens is not counted.
        if (TIFFRD_get_ct_line(rd, ptrs, 1, static_cast<int>(rd->samples_per_pixel), 1) < 0 || rd->error_flag) break;
        ++lines;
      }
    }
  }
  TIFFRD_close(rd);
  return lines;
}

}  // namespace tifftest
