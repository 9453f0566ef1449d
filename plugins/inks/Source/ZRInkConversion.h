// Replaces source inks by a target ink (another spot ink, a process ink or no ink) or converts
// them to CMYK, in the whole document or in given art: every fill, stroke and gradient stop
// that uses a source ink is rewritten.
#pragma once

#include <vector>

#include "ZRInkRecordList.h"

class ZR_InkConversion {
 public:
  // depth: bit 1 fills, bit 2 strokes.
  ZR_InkConversion(ZRInkRecordList* reference, std::vector<ZRBaseInk*> sources, ZRBaseInk* target, ASInt32 depth);
  ~ZR_InkConversion();
  ZR_InkConversion(const ZR_InkConversion&) = delete;
  ZR_InkConversion& operator=(const ZR_InkConversion&) = delete;
  // A quiet conversion shows no alerts.
  void SetQuiet(bool quiet) { artAlertShown_ = baseInkAlertShown_ = quiet; }
  void ConvertDocument(bool toCMYK);
  ASErr ConvertArtSet(AIArtSet set, bool toCMYK);
  void ConvertArt(AIArtHandle art, size_t source);

  bool ColorUsesInk(const AIColor& colour, size_t source, bool keepEmpty);
  // Remaps one colour in place; mode 1 replace, 2 replace when alone, 0 split (see the .cpp).
  ASErr RemapColor(AIColor& colour, size_t source, bool* changed, float* amount, int mode, bool* severalInks);
  ASErr ConvertColorToCMYK(AIColor& colour, size_t source, bool* changed);
  bool DocumentChanged() const { return changed_; }
  // Colours that use a source ink but were left as they were, because converting them would
  // have lost an ink or had no process equivalent.
  int Unconverted() const { return unconverted_; }
  bool Cancelled() const { return cancelled_; }

 private:
  void MoveToTargetProcess(AIColor& w, size_t source, int share = 100);
  // Ink mixes: the source's share taken out of a mix, the target's put in, the mix's values.
  ASErr EnsureBaseInk(const char* name);
  int RemoveSourceFromMix(const AIColor& colour, struct ZRW_CustomColorRecord& mix, size_t source);
  ASErr AddTargetToMix(struct ZRW_CustomColorRecord& mix, int share);
  void ComputeMixValues(struct ZRW_CustomColorRecord& mix);
  AICustomColorHandle FindOrCreateCustomColor(const struct ZRW_CustomColorRecord& mix);
  bool baseInkAlertShown_ = false;
  bool artAlertShown_ = false;
  ASInt32 group_ = 0;  // the message-centre group of this conversion
  bool ProcessEquivalent(const AIColor& colour, size_t source, double out[4]);
  bool ConvertOne(AIColor& colour, size_t source);

  ZRInkRecordList* reference_;
  std::vector<ZRBaseInk*> sources_;
  ZRBaseInk* target_;
  ASInt32 depth_;
  bool toCMYK_ = false;
  bool changed_ = false;
  bool cancelled_ = false;
  int unconverted_ = 0;
};
