// Replaces source inks by a target ink (another spot ink, a process ink or no ink) or converts
// them to CMYK, in the whole document or in given art: every fill, stroke and gradient stop of
// an object's appearance that uses a source ink is rewritten, a process colour that shares the
// source with other process inks is split into the rest and an overprinting spot fill or
// stroke, and the channels of images are mapped to the new ink.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ZRInkRecordList.h"

class ZR_InkConversion {
 public:
  // depth: bit 1 fills, bit 2 strokes, bit 4 remapping mode (images are reported, not mapped).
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
  // The process equivalent of a custom colour that uses the source: false when it has none.
  // With *mix the equivalent is the ink mix named by out.name, else out's four values.
  bool ProcessEquivalent(const AIColor& colour, struct ZRW_CustomColorRecord& out, bool* mix, size_t source);
  void ApplyProcessEquivalent(AIColor& colour, const struct ZRW_CustomColorRecord& eq, bool mix, double strength);
  // A process ink and a custom colour named after the same process ink count as one ink.
  static void CountProcessTwinsOnce(const class ZRInk& inks, int& count);

  // The appearance of one object: its fills and strokes, gradients stop by stop, and splits.
  void ConvertArtStyle(AIArtHandle art, size_t source);
  // The fill-style and stroke-style entries of a dictionary; true when one was rewritten.
  bool ConvertDictionaryColors(AIArtHandle art, AIDictionaryRef dict, size_t source);
  // Inserts the overprinting spot fill or stroke of a split ahead of the field at index, and
  // gives the last fill or stroke the overprint it had before the conversion.
  void AddSpotPaintField(AIArtHandle art, const char* targetName, double amountPercent, ASInt32 index, size_t source,
                         bool fill, bool evenOdd, bool overprint);
  // One gradient fill or stroke: a copy of its gradient with the stops remapped, and a
  // companion spot gradient for stops that kept other process inks.
  void ConvertGradientPaint(AIArtStyleParser parser, AIColor& paint, size_t source, ASInt32 fieldNumber, bool overprint,
                            bool* added, bool fill, bool evenOdd, const AIStrokeStyle* stroke, bool* risky,
                            int gradientFields);

  // Images: whether the image uses the source ink, and the mapping of its channels.
  bool ImageUsesInk(AIArtHandle art, size_t source);
  bool MapImageChannels(AIArtHandle art, size_t source);
  // Text: the fill and stroke of every run of characters.
  void ConvertTextRuns(AIArtHandle frame, size_t source);
  bool ComplexEffects() const { return complexEffects_; }
  // The names of the inks an object's colours use (groups with their contents).
  static void CollectArtInks(AIArtHandle art, std::set<std::string>& names);
  static void CollectColorInks(const AIColor& colour, std::set<std::string>& names);
  bool DocumentChanged() const { return changed_; }
  // Colours that use a source ink but were left as they were, because converting them would
  // have lost an ink or had no process equivalent.
  int Unconverted() const { return unconverted_; }
  bool Cancelled() const { return cancelled_; }

 private:
  // The source's share in percent for a custom colour, 0 for a four-colour one.
  int MoveToTargetProcess(AIColor& w, size_t source, int share = 100);
  // Ink mixes: the source's share taken out of a mix, the target's put in, the mix's values.
  ASErr EnsureBaseInk(const char* name);
  int RemoveSourceFromMix(const AIColor& colour, struct ZRW_CustomColorRecord& mix, size_t source);
  // kZRNoBaseInkColour when the target cannot be written into the mix with a colour.
  ASErr AddTargetToMix(struct ZRW_CustomColorRecord& mix, int share);
  // The definition of the target's base-ink colour (made a base ink first when it is none);
  // false, the record left empty, when the document has no such colour.
  bool GetTargetBaseColor(struct ZRW_CustomColorRecord& out);
  // False when one of the mix's inks has no colour definition: the values would lack its share.
  bool ComputeMixValues(struct ZRW_CustomColorRecord& mix);
  AICustomColorHandle FindOrCreateCustomColor(const struct ZRW_CustomColorRecord& mix);
  bool baseInkAlertShown_ = false;
  bool artAlertShown_ = false;
  ASInt32 group_ = 0;  // the message-centre group of this conversion
  void ConvertImage(AIArtHandle art, size_t source, bool placed);
  void ReportSkippedImage(AIArtHandle art);
  void PostMessage(const char* title, const char* text, AIArtHandle art);
  // Hands an art object over to the message centre (after the messages about a text object).
  void HandOverArt(AIArtHandle art);
  bool AddInkAmountToMix(double amount, const char* ink, std::string& spec);
  bool HoldsSourceAlone(const AIColor& colour, size_t source) const;
  bool MergeIntoSpotGradient(AIArtStyleParser parser, AIGradientHandle converted, const AIColor& paint, bool fill,
                             ASInt32 skip, ASInt32 stop, int amount);
  bool AddSpotGradient(AIArtStyleParser parser, AIGradientHandle converted, const AIColor& paint, bool fill,
                       bool evenOdd, const AIStrokeStyle* stroke, bool overprint, ASInt32 at, ASInt32 stop, int amount);
  bool TargetSwatchColour(const char* targetName, AIColor* colour);
  void ConvertWalk(AIArtHandle art);
  void ConvertPluginArt(AIArtHandle art, size_t source);
  void ConvertMesh(AIArtHandle art, size_t source);
  void ConvertText(AIArtHandle art, size_t source);
  void MoveTextPaintToObject(AIArtHandle frame, const AIFillStyle* fill, const AIStrokeStyle* stroke);
  void ConvertInside(AIArtHandle art, size_t source, uint32_t options);
  // The art of a pattern's definition, object by object; a pattern met again inside its own art
  // is left as it is.
  void ConvertPatternArt(AIPatternHandle pattern, size_t source);

  ZRInkRecordList* reference_;
  std::vector<std::unique_ptr<ZRBaseInk>> owned_;  // copies of the caller's source and target inks
  std::vector<ZRBaseInk*> sources_;
  ZRBaseInk* target_ = nullptr;
  ASInt32 depth_;
  bool toCMYK_ = false;
  bool changed_ = false;
  bool cancelled_ = false;
  bool complexEffects_ = false;
  int unconverted_ = 0;
  const struct ChannelMappingSuite* mapping_ = nullptr;  // "QD ChannelMapping Suite", null when missing
  const struct AIPluginGroupSuite* pluginGroups_ = nullptr;
  const struct AIMeshVertexSuite* meshVertices_ = nullptr;
  const struct AIPatternSuite* patterns_ = nullptr;
  std::vector<AIPatternHandle> openPatterns_;
  std::map<AIArtHandle, AIArtHandle> replaced_;  // art whose channel mapping replaced it
};
