// The text export: text frames of the host's text engine as shown text of the font library's
// fonts (SetFont, AWidthShow) or as character outlines, with underlines and strikethroughs as
// stroked lines; and the fallbacks when a frame cannot be written as text (outlines, a raster).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "aiodl/odlp_aiclass.h"
#include "qxhost/ate_text.h"
#include "vuro/vuro.h"

class GFEncoding;
class GFParsedStreamManagerFiles;
class GFFileManager;

// Results of the text export.
enum : int32_t {
  kODLPAI_TextDone = 0,
  kODLPAI_TextRunFailed = 5,
  kODLPAI_TextIncomplete = 7,
  kODLPAI_TextException = 0x21494D50  // '!IMP'
};

// ---- Run paint, glyph and outline helpers.

// The fill paint of a run (with the art's alpha-is-shape and the run's transparency) as colour 1;
// a run without a fill paints with its stroke (colour 1 the technical "None"). 0, or 3 when the
// run has no usable paint.
int32_t SetTextRunPaint(ODLP_TAI* exporter, AIArtHandle art, const ATE::ICharFeatures& features);
// The stroke of a run: overprint, colour, width, parameters and dash. 0, or 3 without a stroke.
int32_t SetTextRunStroke(ODLP_TAI* exporter, const ATE::ICharFeatures& features);
// The blend mode ("Mode") and opacity ("Opacity") of a run's transparency dictionary.
void ApplyTextRunTransparency(ODLP_TAI* exporter, AIArtHandle art, AIDictionaryRef dictionary, bool overprint);
// The character codes of a glyph run: the first Unicode unit of each glyph the run's font knows
// (the glyph ID for one that stands for no text), or the run's contents without a trailing 3.
void GlyphRunCodes(std::u16string* codes, const ATE::IGlyphRun& run, const std::vector<ASUInt16>& glyphIDs,
                   const ATE::ICharFeatures& features);
// True when the glyph count, the origin count and the glyph-ID count of the run differ.
bool GlyphRunInconsistent(const ATE::IGlyphRun& run);
// True when a copy of the text would not lay out like the text (the export would be incomplete).
bool TextLayoutDiffers(AIArtHandle art);
// Near-white grey fills become CMYK white, near-black grey strokes grey 1, on the copy's runs.
void NormaliseCopyPaints(AIArtHandle text, AIArtHandle copy);
// For a copy of a threaded text: copies of the thread's other frames below the copy, threaded
// with it in the thread's order (the copies go with the copy's holder).
void CopyThread(AIArtHandle text, AIArtHandle copy);
// The text as outlines through the art walk; true when outlines were made and exported.
bool ExportTextOutlines(ODLP_TAI* exporter, AIArtHandle text);

// ---- Text and font export.

// One text frame as text; 0, 5 (a run cannot be written as text), 7 (incomplete) or '!IMP'.
int32_t ExportTextFrame(AIArtHandle art, ODLP_TAI* exporter, bool outline);
// Both passes over the glyph runs of the range; 0 or 5.
int32_t ExportGlyphRuns(AIArtHandle art, ODLP_TAI* exporter, const ATE::ITextRangeEngine& range, bool outline);
// One glyph run of one pass: its fill part, then (after 0) its stroke part.
int32_t ExportGlyphRun(AIArtHandle art, ODLP_TAI* exporter, const ATE::IGlyphRun& run,
                       const std::vector<ASUInt16>& glyphIDs, const ATE::ITextFrameEngine& frame, int32_t pass,
                       bool outline);
// 0 written or nothing to write, 1 the run is unusable, -5 its font cannot be used.
int32_t ShowGlyphRun(ODLP_TAI* exporter, AIArtHandle art, const std::u16string& runText, const ATE::IGlyphRun& run,
                     const ATE::ITextFrameEngine& frame, const ATE::ICharFeatures& features, bool strokePart,
                     int32_t pass, bool outline);
// The cached encoding of a run's font (substituted: the host's substitute for a missing font,
// with its warning); null when the font cannot be written as text. The cache keeps the reference.
GFEncoding* ResolveRunFont(AIArtHandle art, ODLP_TAI* exporter, ATE::FontRef font, bool* substituted, bool horizontal,
                           AIFontKey* key);
// The encoding of a font of the library found by name: technology 0 PostScript outlines,
// 1 TrueType, -1 any (updated to the technology found). A new reference, or null.
GFEncoding* FindFontEncoding(const std::string& name, int32_t* technology, bool horizontal, bool substituted);
GFEncoding* LookUpFontEncoding(const std::string& name, int32_t* technology, bool horizontal, bool substituted);
GFEncoding* MakeFontEncoding(const GFFont& font, bool horizontal, bool substituted);
// A font name ending in a CMap name the font library knows after a separator: the name becomes
// its base and cmap the CMap's name. True when a non-empty base was found.
bool SplitCMapSuffix(std::string* fontName, std::string* cmap);
// Underlines and strikethroughs of the range as stroked lines.
void ExportTextDecorations(ODLP_TAI* exporter, const ATE::ITextRangeEngine& range);
// The underline segment of a line: from start to end, empty while they are equal.
struct ODLPAI_UnderlineSegment {
  double start[2] = {0, 0};
  double end[2] = {0, 0};
  bool Empty() const { return start[0] == end[0] && start[1] == end[1]; }
};
void EmitRunDecorations(ODLP_TAI* exporter, const ATE::IGlyphRun& run, const ATE::ITextFrameEngine& frame,
                        ODLPAI_UnderlineSegment* underline);
// The stroke of a decoration line; 0 set up, 3 no line.
int32_t SetDecorationStroke(ODLP_TAI* exporter, const ATE::ICharFeatures& features, double thickness);
// The process-wide files manager of the text export (made with its registry and the combined
// manager on first use).
GFParsedStreamManagerFiles* GetFontFileManager();

// ---- Text frames with fallbacks.

// A text frame as its own art, as text, else as outlines, else as a 300 ppi raster, with the
// warnings of each fallback. privateDictionary (handed over, may be null) frames it as a form.
int32_t ExportTextWithFallbacks(ODLP_TAI* exporter, AIArtHandle art, VURO_Object* privateDictionary);
// ---- Opacity masks and transparent gradients.

// The opacity mask of an art as a luminosity soft mask whose content is a transparency form;
// the form id, 0 when the consumer refused the form (no mask is set then). A mask whose content
// defines colours is warned of once.
uint32_t BeginOpacityMask(ODLP_TAI* exporter, AIArtHandle art, AIArtHandle maskArt, bool clip, bool invert);
// A gradient with stop opacity on the fill (true) or stroke of a path: the path gets the opaque
// colour gradient and an opacity mask of a grey duplicate in the opacity gradient. The pair of
// gradients is made once per source gradient (the cache).
void SplitTransparentGradient(AIArtHandle art, const AIGradientStyle& style, ODLPAI_GradientSplitCache* cache,
                              bool fill);

// Installs the text-frame exporter, the opacity-mask starter and the gradient splitter for the
// art walk.
void ODLPAI_InstallTextExporters();
