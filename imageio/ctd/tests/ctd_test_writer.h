// A writer of tiled CT files for the tests: header, directory, tile index and the three
// reductions of every tile, with the output the library must reconstruct.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "reuse/fdb.h"

namespace ctdtest {

// Builds a tiled file in memory together with the pixels a reader has to give back for it. For
// each tile, Write makes the quarter size from random bytes, then derives the half size from it
// and the full size from the half. Each step draws one symbol sequence and uses it twice: Encode
// turns it into stored bits, Expand into indexes of kDiff, whose values are added to the smaller
// image. One random state runs through all tiles, so the same sizes and seed give the same file.
// OpenBytes puts such bytes on disk and opens them.
constexpr int kDiff[11] = {0, -3, 3, -12, 12, -45, 45, -110, 110, -190, 190};

inline std::string TmpDir() {
  const std::string dir = std::string(QX_TEST_TMP_DIR) + "/ctd";
  std::filesystem::create_directories(dir);
  return dir;
}

// Low byte first, whatever the host's byte order. The vector must already reach past at + 1, since
// nothing here grows it.
inline void Put16(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t v) {
  f[at] = static_cast<std::uint8_t>(v);
  f[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The codes of the tree the reader builds from the frequencies (bit 1 for the first node taken,
// bit 0 for the second).
inline std::vector<std::string> Codes(const std::vector<std::uint32_t>& freq) {
  struct Node { std::uint64_t f; int sym; int one, zero; };
  std::vector<Node> nodes;
  std::vector<int> list;
  // Keeps the list in ascending order of frequency. The tie rule is part of the format: a node
  // equal to the head goes behind it but before the other equals. With A and B both at 1 in the
  // list, a new C at 1 gives A, C, B. Another tie rule would yield other codes from the same
  // frequencies.
  auto insert = [&](int n) {
    const std::uint64_t f = nodes[static_cast<std::size_t>(n)].f;
    if (list.empty() || f < nodes[static_cast<std::size_t>(list[0])].f) { list.insert(list.begin(), n); return; }
    auto at = std::find_if(list.begin() + 1, list.end(), [&](int k) { return nodes[static_cast<std::size_t>(k)].f >= f; });
    list.insert(at, n);
  };
  // A symbol of frequency 0 enters the tree too and so gets a code. At least two frequencies are
  // needed, because root is set only when a merge empties the list.
  for (std::size_t s = 0; s < freq.size(); ++s) { nodes.push_back({freq[s], static_cast<int>(s), -1, -1}); insert(static_cast<int>(s)); }
  int root = -1;
  while (list.size() >= 2) {
    const int a = list[0], b = list[1];
    list.erase(list.begin(), list.begin() + 2);
    // The parent is appended after its children, and nodes refer to each other by index, so growth
    // of the vector does not break the links.
    nodes.push_back({nodes[static_cast<std::size_t>(a)].f + nodes[static_cast<std::size_t>(b)].f, -1, a, b});
    const int id = static_cast<int>(nodes.size()) - 1;
    if (list.empty()) { root = id; break; }
    insert(id);
  }
  std::vector<std::string> codes(freq.size());
  std::vector<std::pair<int, std::string>> stack = {{root, ""}};
  while (!stack.empty()) {
    // Copied out, not bound by reference, because pop_back destroys the element.
    auto [n, code] = stack.back();
    stack.pop_back();
    const Node& nd = nodes[static_cast<std::size_t>(n)];
    if (nd.sym >= 0) { codes[static_cast<std::size_t>(nd.sym)] = code; continue; }
    stack.push_back({nd.one, code + "1"});
    stack.push_back({nd.zero, code + "0"});
  }
  return codes;
}

// Symbols as a bit stream of 32-bit little-endian words, padded to whole blocks.
inline std::vector<std::uint8_t> Encode(const std::vector<int>& symbols, const std::vector<std::string>& codes) {
  std::string bits;
  for (int s : symbols) bits += codes[static_cast<std::size_t>(s)];
  while (bits.size() % 32) bits += '0';
  std::vector<std::uint8_t> out(bits.size() / 8, 0);
  for (std::size_t w = 0; w < bits.size() / 32; ++w) {
    std::uint32_t word = 0;
    // The first bit of the stream becomes the top bit of the word, and Put32 then stores the low
    // byte first. A stream of 1 followed by 31 zeros is the word 0x80000000, stored as 00 00 00
    // 80.
    for (int b = 0; b < 32; ++b) word = word << 1 | (bits[w * 32 + static_cast<std::size_t>(b)] == '1');
    Put32(out, w * 4, word);
  }
  // Rounds up to 512 bytes, so 516 becomes 1024. An empty stream still takes one block.
  out.resize((out.size() + 511) / 512 * 512 + (out.empty() ? 512 : 0), 0);
  return out;
}

// Symbols with repeats expanded into n differences-symbols.
inline std::vector<int> Expand(const std::vector<int>& symbols, std::size_t n) {
  std::vector<int> out;
  int last = 0;
  for (int s : symbols) {
    if (out.size() >= n) break;
    // The result holds symbols, not pixel differences. Symbol 11 matches neither branch and yields
    // nothing. A repeat before the first plain symbol repeats 0, and runs carry on across row ends
    // because rows are unknown here.
    if (s <= 10) { out.push_back(s); last = s; }
    else if (s >= 12) { static const int r[4] = {3, 10, 30, 100}; for (int k = 0; k < r[s - 12] && out.size() < n; ++k) out.push_back(last); }
  }
  while (out.size() < n) out.push_back(0);
  return out;
}

// A random symbol sequence that expands to exactly n samples.
inline std::vector<int> RandomSymbols(std::size_t n, unsigned& state) {
  // The state is the caller's and moves on, so successive calls give different sequences.
  std::vector<int> s;
  std::size_t produced = 0;
  while (produced < n) {
    state = state * 1103515245u + 12345u;
    int sym = static_cast<int>((state >> 16) % 16);
    if (sym >= 12) {
      static const int r[4] = {3, 10, 30, 100};
      // A repeat that would overshoot is swapped for a plain symbol. With n = 5, a repeat of 3 is
      // kept at 2 produced samples but replaced at 3. A kept repeat adds its length less one here,
      // and the common increment below adds the last one.
      if (produced + static_cast<std::size_t>(r[sym - 12]) > n) sym = static_cast<int>((state >> 20) % 11);
      else produced += static_cast<std::size_t>(r[sym - 12]) - 1;
    }
    // Symbol 11 is stored but produces no sample, matching Expand.
    if (sym != 11) ++produced;
    s.push_back(sym);
  }
  return s;
}

// The expected pixels are indexed by reduction first, then by tile, and include the row padding.
struct Written {
  std::vector<std::uint8_t> file;
  std::vector<std::vector<std::uint8_t>> expected[3];  // per reduction 0, 1, 2: per tile, the unconverted output
};

inline Written Write(std::uint32_t rows, std::uint32_t columns, std::uint32_t tileHeight, int channels, unsigned seed) {
  Written w;
  // Rounded up: 22 rows in tiles of 8 give 3 tiles, the last with 6 rows.
  const std::uint32_t tiles = (rows + tileHeight - 1) / tileHeight;
  // Six records fit in a block. The count is one more than strictly needed when tiles is a
  // multiple of 6, and the spare block then holds just its 8-byte head.
  const std::uint32_t indexBlocks = tiles / 6 + 1;
  std::vector<std::uint8_t>& f = w.file;
  f.assign(512 * (3 + indexBlocks), 0);
  f[0] = 'I';
  f[1] = '1';
  Put16(f, 12, 1);
  Put32(f, 92, 512);
  Put16(f, 512 + 2, 0x314A);
  Put32(f, 512 + 12, 512);  // the tiled image header at block 2
  const std::size_t h = 1024;
  f[h] = 'J';
  f[h + 1] = '1';
  Put16(f, h + 4, channels == 3 ? 1 : 0);
  Put32(f, h + 16, 300);
  Put32(f, h + 24, rows);  // 300 units per inch over rows units: 300 pixels per inch
  Put32(f, h + 28, columns);
  Put32(f, h + 32, rows);
  Put32(f, h + 36, columns);
  Put32(f, h + 44, tiles);
  // The same table makes the codes here and is copied into every tile record, so the stored tree
  // and the stored bits agree.
  const std::vector<std::uint32_t> freq = {40, 9, 9, 6, 6, 3, 3, 2, 2, 1, 1, 1, 4, 2, 1, 0};
  const auto codes = Codes(freq);
  unsigned state = seed;
  std::uint32_t block = 3 + indexBlocks;
  for (auto& e : w.expected) e.clear();
  for (std::uint32_t t = 0; t < tiles; ++t) {
    const std::uint32_t tr = t + 1 == tiles ? rows - tileHeight * (tiles - 1) : tileHeight;
    const std::size_t qr = (tr + 3) / 4, qc = (columns + 3) / 4, hr = (tr + 1) / 2, hc = (columns + 1) / 2;
    // Rows are padded to 4 bytes: 41 columns of 3 channels are 123 bytes, padded to 124.
    auto rowBytes = [&](std::size_t c) { return (c * static_cast<std::size_t>(channels) + 3) / 4 * 4; };
    // Quarter size: raw planes, each padded to whole blocks.
    std::vector<std::uint8_t> quarter(qr * rowBytes(qc), 0);
    for (int p = 0; p < channels; ++p) {
      std::vector<std::uint8_t> plane((qr * qc + 511) / 512 * 512, 0);
      for (std::size_t i = 0; i < qr * qc; ++i) {
        state = state * 1664525u + 1013904223u;
        plane[i] = static_cast<std::uint8_t>(state >> 24);
        // With three channels the file's plane order is the reverse of the output order: plane 0
        // lands in channel 2.
        const int ch = channels == 3 ? 2 - p : 0;
        quarter[(i / qc) * rowBytes(qc) + (i % qc) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(ch)] = plane[i];
      }
      f.insert(f.end(), plane.begin(), plane.end());
    }
    // 21 words are 84 bytes, the record stride used below: five block numbers and 16 frequencies.
    std::uint32_t rec[21] = {};
    // The division is exact because everything appended is whole blocks. This is the block just
    // after the quarter planes, where the half-size streams begin.
    rec[0] = static_cast<std::uint32_t>(f.size() / 512);
    // Half size: one stream per plane.
    std::vector<std::uint8_t> half(hr * rowBytes(hc), 0);
    for (int p = 0; p < channels; ++p) {
      if (p == 1) rec[3] = static_cast<std::uint32_t>(f.size() / 512);
      if (p == 2) rec[4] = static_cast<std::uint32_t>(f.size() / 512);
      const auto symbols = RandomSymbols(hr * hc, state);
      const auto diffs = Expand(symbols, hr * hc);
      const int ch = channels == 3 ? 2 - p : 0;
      for (std::size_t r = 0; r < hr; ++r)
        for (std::size_t c = 0; c < hc; ++c) {
          // Each smaller pixel is the base of a 2 x 2 group. The clamped values are used as bases,
          // so clamping in one size carries into the next.
          const int base = quarter[(r / 2) * rowBytes(qc) + (c / 2) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(ch)];
          half[r * rowBytes(hc) + c * static_cast<std::size_t>(channels) + static_cast<std::size_t>(ch)] =
              static_cast<std::uint8_t>(std::clamp(base + kDiff[diffs[r * hc + c]], 0, 255));
        }
      const auto bytes = Encode(symbols, codes);
      f.insert(f.end(), bytes.begin(), bytes.end());
    }
    rec[1] = static_cast<std::uint32_t>(f.size() / 512);
    std::vector<std::uint8_t> full(tr * rowBytes(columns), 0);
    // One sequence serves all channels at full size: a pixel's channels share one difference,
    // unlike the half size, where each plane has its own.
    const auto symbols = RandomSymbols(std::size_t{tr} * columns, state);
    const auto diffs = Expand(symbols, std::size_t{tr} * columns);
    for (std::size_t r = 0; r < tr; ++r)
      for (std::size_t c = 0; c < columns; ++c)
        for (int ch = 0; ch < channels; ++ch) {
          const int base = half[(r / 2) * rowBytes(hc) + (c / 2) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(ch)];
          full[r * rowBytes(columns) + c * static_cast<std::size_t>(channels) + static_cast<std::size_t>(ch)] =
              static_cast<std::uint8_t>(std::clamp(base + kDiff[diffs[r * columns + c]], 0, 255));
        }
    const auto bytes = Encode(symbols, codes);
    f.insert(f.end(), bytes.begin(), bytes.end());
    // The block just past the full-size stream, so the stream's extent is rec[1] to rec[2].
    rec[2] = static_cast<std::uint32_t>(f.size() / 512);
    // With one plane there is no second or third stream, and both entries point at the end of the
    // half size.
    if (channels == 1) rec[3] = rec[4] = rec[1];
    for (int k = 0; k < 16; ++k) rec[5 + k] = freq[static_cast<std::size_t>(k)];
    // An index block is 8 bytes of head and 6 x 84 bytes of records, exactly 512. Tile 7 goes to
    // block 4, at byte 2048 + 8 + 84 = 2140.
    const std::size_t ib = 512 * (3 + t / 6), at = ib + 8 + 84 * (t % 6);
    for (int k = 0; k < 21; ++k) Put32(f, at + 4 * static_cast<std::size_t>(k), rec[k]);
    w.expected[0].push_back(full);
    w.expected[1].push_back(half);
    w.expected[2].push_back(quarter);
    (void)block;
  }
  for (std::uint32_t b = 0; b < indexBlocks; ++b) {
    Put32(f, 512 * (3 + b), 16);
    Put32(f, 512 * (3 + b) + 4, tileHeight);
  }
  return w;
}

inline FDB_FILE* OpenBytes(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  const std::string path = TmpDir() + "/" + name;
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), out);
  // Closed before reopening, so that buffered bytes have reached the file. The caller closes the
  // returned handle and removes the file.
  std::fclose(out);
  return fdb_open_read("STREAM_TYPE", path.c_str(), nullptr, nullptr);
}
}  // namespace ctdtest
