// What the content interpreter needs of a font to place text: how its bytes split into codes
// (one byte for simple fonts, a CMap's code space for composite fonts), the CID of a code and the
// PDF width of a code, with the fallbacks readers use when a simple font has no /Widths.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdflib/pdfl_limits.h"

namespace pdfl {

// The code space and code-to-CID map of a CMap, its usecmap parents merged in.
struct CMapData {
  struct Range {
    std::uint32_t low = 0, high = 0;
    std::uint8_t length = 0;
    std::uint32_t cid = 0;  // the CID of low (mappings only)
  };
  std::vector<Range> space;     // code-space ranges
  std::vector<Range> mappings;  // cidrange and cidchar entries, later entries winning
  // Lookup index over the mappings: sorted by (length, low), with the running maximum of high
  // within each length and the mapping's place in the order above.
  struct Indexed {
    std::uint32_t low, high, maxHigh, cid, order;
    std::uint8_t length;
  };
  std::vector<Indexed> index;
  void BuildIndex();
  int wmode = 0;
  bool identity = false;  // Identity-H / Identity-V: two-byte codes, CID = code

  // The code starting at bytes[0] (at most n bytes): its length, and the code in *code. A byte
  // that starts no code of the code space is a length of 1 with *valid false: readers skip it
  // (no glyph, no advance).
  std::size_t Split(const unsigned char* bytes, std::size_t n, std::uint32_t* code, bool* valid) const;
  std::uint32_t CID(std::uint32_t code, std::size_t length) const;
};

// Limits of CMap reading (pdflib/pdfl_limits.h).
inline constexpr std::size_t kMaxCMapEntries = kPDFL_MaxCMapEntries;
inline constexpr int kMaxCMapDepth = kPDFL_MaxCMapDepth;

// A predefined CMap by name (Identity-H and -V built in, others from the CMap folder), or null
// when it cannot be found or read. Parsed once per process.
std::shared_ptr<const CMapData> PredefinedCMap(const std::string& name);
// The CMap of a font's /Encoding (a name or an embedded CMap stream), or null.
std::shared_ptr<const CMapData> FontCMap(QPDFObjectHandle encoding);
// A CMap from its text; usecmap parents by name are looked up as predefined CMaps.
std::shared_ptr<const CMapData> ParseCMap(const std::string& text, int depth = 0);

// Glyph widths of a font in thousandths of text space.
struct FontMetrics {
  bool composite = false;
  std::shared_ptr<const CMapData> cmap;  // composite fonts
  // Simple fonts: the width of each code.
  double widths[256] = {};
  // Composite fonts: /W and /DW of the descendant; vertical /W2 and /DW2.
  std::map<long long, double> cidWidths;
  double defaultWidth = 1000;
  std::map<long long, double> cidVertical;                    // w1y
  std::map<long long, std::pair<double, double>> cidOrigins;  // vx vy
  double defaultVertical = -1000, defaultOriginY = 880;
  double scale = 1;  // Type 3: FontMatrix[0] x 1000

  bool Vertical() const { return composite && cmap && cmap->wmode == 1; }
  double Width(long long code) const;           // simple fonts: the code; composite: the CID
  double VerticalAdvance(long long cid) const;  // composite fonts in vertical mode
  // The position vector (vx, vy) of a CID in vertical mode.
  std::pair<double, double> VerticalOrigin(long long cid) const;
};

// The metrics of a font dictionary. Simple fonts without /Widths take the advances of their
// embedded program, or of the standard font their /BaseFont names (the URW fonts).
FontMetrics ReadMetrics(QPDFObjectHandle font);

// Where the standard fonts are read from (a folder of the URW base 35 fonts); settable.
void SetStandardFontFolder(const std::string& folder);

// The program that draws a font's glyphs: the embedded program's bytes (data), else the file
// of the URW font standing for it (file); simple fonts: the glyph of each code in that program;
// composite fonts: the descendant's /CIDToGIDMap when it is a stream (else CIDs are glyphs).
// Not valid for Type 3 fonts or a program FreeType cannot open.
struct FontProgram {
  bool valid = false, composite = false, hasCidToGid = false;
  std::string data, file;
  std::uint32_t gids[256] = {};
  std::vector<std::uint32_t> cidToGid;
};
FontProgram ReadProgram(QPDFObjectHandle font);

}  // namespace pdfl
