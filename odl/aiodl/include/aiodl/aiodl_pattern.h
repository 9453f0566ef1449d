// Repeated content sent once as a procedure and executed where it is used: host pattern fills
// ("odlduopattern", "odlduouncoloredpattern"), symbol instances and grid copies ("odlduoform"
// per symbol or seed), and the transparency form around a transparent pattern fill.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "qxhost/ai_types.h"
#include "vuro/vuro.h"

class ODLP_TAI;

// A pattern procedure defined for a paint: the id, the paint's pattern style and, for an
// uncoloured pattern, its one colour (kind none for a coloured pattern).
struct ODLPAI_PatternCacheEntry {
  uint32_t id = 0;
  AIPatternStyle style{};
  AIColor colour{};
};
// A symbol or grid seed's form: the id, the offsets g and e it was defined with, the seed's
// centre d and c, its rotation f in degrees and its key (the symbol name or the seed string).
struct ODLPAI_SymbolCacheEntry {
  uint32_t id = 0;
  double g = 0, e = 0, d = 0, c = 0, f = 0;
  std::string key;
};
// The exporter's caches of repeated content, newest first, and the matrices of the symbol
// definitions being exported (their top aligns pattern phases inside symbols).
struct ODLPAI_RepeatState {
  std::deque<ODLPAI_PatternCacheEntry> patterns;
  std::deque<ODLPAI_SymbolCacheEntry> symbols;
  std::vector<AIRealMatrix> symbolMatrices;
  // The procedure the last pattern paint put in force (0: none, the paint is left out).
  uint32_t lastPatternId = 0;
  void Clear() {
    lastPatternId = 0;
    patterns.clear();
    symbols.clear();
    symbolMatrices.clear();
  }
};

// The pattern fill of paint index: the pattern procedure defined on first use (and found in the
// cache after), then SetProcColor of it and, for an uncoloured pattern, its colour for the index.
// 0 or a host error; *id the procedure (0 when the consumer refused it or the pattern art is not
// a group, which is reported at level Error).
int32_t DefinePatternFill(int32_t index, ODLP_TAI* exporter, const AIPatternStyle& pattern, uint32_t* id);
// The transparency form around a path's pattern fill: 0 when the art blends normally at full
// opacity or the consumer refused it; an accepted form is the exporter's current consumer.
uint32_t OpenTransparentPatternForm(ODLP_TAI* exporter, AIArtHandle art);
// A symbol instance (type 13) or a grid copy (a group a handler marked): 0 when exported, -1 when
// a grid group is to be exported as an ordinary group, '!Unk' for other art, or a host error.
// privateDictionary is handed over.
int32_t ExportSymbolArt(ODLP_TAI* exporter, AIArtHandle art, VURO_Object* privateDictionary);
// SetProcColor 0, then the colour for index; 0.
int32_t SetPatternColour(ODLP_TAI* exporter, const AIColor& colour, int32_t index);

// Whether every painted part of the art is the one colour the record accumulates (grey or
// four-colour within 0.001 a component, at full opacity and normal blending).
bool ArtIsSingleColour(AIArtHandle art, AIColor* colour);
// Whether c matches the colour accumulated so far (a first grey or four-colour is taken).
bool ColoursMatch(const AIColor& c, AIColor* colour);
// With "EXPANDPATTERNS": a clip of the tile when the art (through F) reaches outside it; true
// when the clip was sent.
bool ClipPatternTile(ODLP_TAI* exporter, const AIRealRect& tile, const AIRealRect& artBounds, const AIRealMatrix& f);
// Whether the art or anything in a group of it has transparency.
bool ArtHasTransparency(ODLP_TAI* exporter, AIArtHandle art);
// The phase of a pattern transform against the document origin (or the symbol being defined).
AIRealMatrix AlignPatternPhase(const AIRealMatrix& transform, const AIRealRect& tile, const AIRealMatrix* stackTop);

// Installs the symbol and grid-content exporters with the art walk.
void ODLPAI_InstallRepeatExporters();
