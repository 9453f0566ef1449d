// The exporter's colour converter: host colours into the colorant model of the graphics stream.
// Each colorant is declared once per scope (family, name, tint and type, simulation, screen);
// a colour is the list of its colorant numbers with tints in percent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qxhost/ai_types.h"

class ODLP_TAI;
class ODL_TBase;
struct ZR_InkSuite;
struct ZRMGROVignetteSegment;
typedef struct ZR_Ink* ZR_InkRef;

// Colorant keys of the process inks and of the technical colorant "None"; any other key is a
// host custom colour.
enum : uint64_t { kODLPAI_Cyan = 1, kODLPAI_Magenta = 2, kODLPAI_Yellow = 3, kODLPAI_Black = 4, kODLPAI_None = 5 };

// A host blend mode as the stream's code (the order of the PDF blend modes), and whether the
// mode counts as special (10 and up) or as non-separable (12 and up).
struct ODLPAI_BlendCode {
  int32_t code;
  bool special;
  bool nonSeparable;
};
ODLPAI_BlendCode ODLPAI_MapBlendMode(int32_t hostMode);

class ODLPAI_ColorConverter {
 public:
  explicit ODLPAI_ColorConverter(ODLP_TAI* exporter) : exporter_(exporter) {}
  ~ODLPAI_ColorConverter();
  ODLPAI_ColorConverter(const ODLPAI_ColorConverter&) = delete;
  ODLPAI_ColorConverter& operator=(const ODLPAI_ColorConverter&) = delete;

  // Colorant scopes: pushed with every output and around forms and patterns; popping or
  // flushing flushes the screens of the top scope's colorants.
  void PushColorantScope();
  void PopColorantScope();
  void FlushColorantScope();
  size_t ScopeDepth() const { return scopes_.size(); }

  // Colorant numbers (1-based positions in the top scope; 0 without an output).
  int32_t DefineProcessColorant(uint64_t key);
  int32_t DefineCustomColorant(AICustomColorHandle color);
  int32_t DefineRegistrationColorant(AICustomColorHandle color);
  int32_t DefineTechnicalNoneColorant();

  // The host colour as colour index's colour on the output; the result of SetColor (0), or for a
  // pattern paint above 0 when it opened a pattern state (else the pattern fill's answer).
  int32_t SetHostColor(int32_t index, const AIColor& color, bool overprint);
  // The fill (fill true) or stroke paint fields of an art style, together, as colour 1 with the
  // overprint of the last readable one; nothing when the style cannot be parsed.
  void SetColorFromArtStyle(AIArtStyleHandle style, bool fill);
  // A gradient paint as a shading colour of the output: its stops as colours 1 .. g + 1 and a
  // "Segments" profile, the geometry of a linear or a radial (eccentric) vignette.
  void ExportGradient(const AIGradientStyle& style, bool overprint);
  // The shading of a kernel vignette whose colours 1 .. g + 1 are set on the output, sent as the
  // shading colour. segments: g records.
  void EmitVignetteShading(int32_t type, const double p0[2], const double p1[2], const double p2[2],
                           const double focus[2], int32_t g, const ZRMGROVignetteSegment* segments);
  // OverPrint, BlendMode and ConstantAlpha for the art.
  void SetBlendState(AIArtHandle art, bool overprint);
  // The same with a host blend mode and opacity given instead of the art's own.
  void SetBlendState(AIArtHandle art, bool overprint, int32_t hostMode, double opacity);
  void ReportNonSeparableBlend(AIArtHandle art);

  // The variant screenings of the art ("QD Ink Suite") go onto the variant list; the number
  // added, which PopVariantScreens takes off again when the art is done.
  int32_t ScanVariantScreens(AIArtHandle art);
  void PopVariantScreens(int32_t count);

  // The art's fill as colour 1 (false: no fill, or one the caller paints itself); an overprint
  // fill sets *overprint. With spotOnly only spot colours are taken.
  bool SetFillFromArt(AIArtHandle art, bool* overprint, bool spotOnly);

  // Queries over the document's used inks: whether one prints the custom colour, the custom
  // colour of the first that is one, whether one has process component k (1 C ... 4 K).
  bool IsSpotUsedByInk(AICustomColorHandle color);
  AICustomColorHandle FirstUsedSpotColor();
  bool UsesProcessComponent(int32_t k);

  // Four fractions of a custom colour (Lab and RGB through the host's conversion).
  void CustomColorToCMYK(AICustomColorHandle color, double cmyk[4]);
  // The component whose registered colorants placed content is looked up in (one reference
  // kept; null releases it).
  void SetColorantLookup(ODL_TBase* component);
  ODL_TBase* ColorantLookup() const { return colorantLookup_; }

  // Counters over the job and states the art walk keeps.
  int32_t duoSoftMaskDepth = 0;
  int32_t duoColorantCount = 0;
  int32_t nonSeparableWarnings = 0;
  int32_t specialBlendCount = 0;
  int32_t trapLayerDepth = 0;
  // Set while the simulation pipe of a placed PDF page has a colour defined for one of the
  // page's colorants.
  bool placedPdfMark = false;
  bool skipMetadata = false;
  bool technicalLayer = false;

 private:
  ODL_TBase* colorantLookup_ = nullptr;
  struct Entry {
    uint64_t key;
    uint32_t screen;
    uint32_t variant;
    std::string family, name;  // as declared
  };
  struct Scope {
    std::vector<Entry> entries;
    bool patternPending = false;
    const ODL_TBase* patternOutput = nullptr;  // the output the pending pattern was set on
  };
  struct ColorList {
    std::vector<int32_t> numbers;
    std::vector<double> tints;
    void Add(int32_t n, double t) {
      if (n <= 0) return;
      numbers.push_back(n);
      tints.push_back(t);
    }
  };
  ODL_TBase* Out() const;
  Scope& Top();
  uint32_t VariantOf(uint64_t key) const;
  int32_t LastEntry(uint64_t key, uint32_t variant) const;
  // Ends the pattern a pattern colour of the top scope left in force, before another colour.
  void EndPendingPattern();
  // Whether colorant n of the top scope is still declared with this family and name: as the
  // lookup component (else the output) records it, or as this scope declared it where the
  // component keeps no record of its colorants.
  bool Declares(int32_t n, const std::string& family, const std::string& name);
  int32_t NewScreenEntry(uint64_t key, uint32_t variant, ZR_InkRef ink);
  // A colorant of a fixed family and name at tint 0 (registration, technical "None").
  int32_t DefineFixedColorant(uint64_t key, const char* family, const char* name, bool halftone);
  // "QD Ink Suite" of the ink manager, acquired from the host on first use and released with the
  // converter; none when not published.
  const ZR_InkSuite* Inks() const;
  ZR_InkRef FindInk(const char* name) const;
  int32_t InkType(ZR_InkRef ink) const;
  // The ink's opacity (0 to 1), 1 when the ink manager cannot tell.
  double InkOpacity(ZR_InkRef ink) const;
  void Component(ColorList& list, uint64_t key, double c, double scale, bool overprint);
  void Grey(ColorList& list, double g, double scale, bool overprint);
  void FourColour(ColorList& list, const double cmyk[4], double scale, bool overprint);
  void CustomColour(ColorList& list, const AICustomColorStyle& c, bool overprint);

  ODLP_TAI* exporter_;
  mutable const ZR_InkSuite* inks_ = nullptr;
  std::vector<Scope> scopes_;
  std::vector<std::pair<uint64_t, uint32_t>> variants_;
};
