// Conversion of an object's appearance (its art style's fills, strokes and gradients, with the
// split of a process colour into its rest and an overprinting spot field) and of images (the
// mapping of their channels to the new ink).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "BaseInks.h"
#include "TrelvoSuite.h"
#include "InkHost.h"
#include "ZRArtInkScanner.h"
#include "ZRInkConversion.h"
#include "ZRInkIterator.h"
#include "zrw_ailanguage.h"
#include "zrw_artiterator.h"
#include "zrw_colors.h"
#include "zrw_utilities.h"

namespace {

// Dictionary keys that take art out of the conversion: the first stops it for the whole object,
// the other two only for fills or strokes. ReadSkipKeys looks them up in an object's dictionary as
// well as in the blend and effect dictionaries that ConvertDictionaryColors receives.
constexpr const char* kSkipArt = "VB_InkMan_Skip_Art_For_Ink_Conversion";
constexpr const char* kSkipFills = "VB_InkMan_Skip_ArtFills_For_Ink_Conversion";
constexpr const char* kSkipStrokes = "VB_InkMan_Skip_ArtStrokes_For_Ink_Conversion";
// The order is that of the process index: 0 cyan, 1 magenta, 2 yellow, 3 black. TargetSwatchColour
// indexes this table with the result of ZRProcessIndex, and Channel uses the same order, so the
// two must stay in step.
constexpr const char* kCmykSwatchNames[4] = {"CMYK Cyan", "CMYK Magenta", "CMYK Yellow", "CMYK Black"};

struct SkipKeys {
  bool art = false, fills = false, strokes = false;
};

// A key counts as set only when it can be read as a boolean and holds true. A key that is absent,
// or an entry the suite cannot read as a boolean, leaves its flag false, so art without any of
// these keys is converted.
SkipKeys ReadSkipKeys(AIDictionaryRef d) {
  SkipKeys k;
  auto read = [&](const char* key) {
    AIBoolean v = false;
    return sAIDictionarySuite->GetBooleanEntry(d, sAIDictionarySuite->Key(key), &v) == kNoErr && v;
  };
  k.art = read(kSkipArt);
  k.fills = read(kSkipFills);
  k.strokes = read(kSkipStrokes);
  return k;
}

// Returns a pointer into the colour it was given, so that colour has to outlive the pointer and
// must be of the four-colour kind. The mask keeps the index inside the table but also turns -1
// into 3 (black), which is why callers test for a process index below zero first.
double* Channel(AIColor& c, int index) {
  double* v[4] = {&c.c.f.cyan, &c.c.f.magenta, &c.c.f.yellow, &c.c.f.black};
  return v[index & 3];
}

// The tolerance grows with the size of the values, and the added 1 keeps it usable around zero.
// For 100 and 100.01 the limit is 201.01 * 0.0001, about 0.02, so they match; for 0 and 0.001 it
// is about 0.0001, so they differ.
bool Near(double x, double y) { return std::fabs(x - y) < (std::fabs(x) + 1 + std::fabs(y)) * 0.0001; }

// Tells whether two gradient paints lie in the same place, so that stops at equal ramp points fall
// on the same spot of the art. MergeIntoSpotGradient relies on this before it adds ink to another
// field's gradient. The highlight values are compared for radial gradients only.
bool SamePlacement(const AIGradientStyle& a, const AIGradientStyle& b, ASInt16 type) {
  const AIReal ma[6] = {a.matrix.a, a.matrix.b, a.matrix.c, a.matrix.d, a.matrix.tx, a.matrix.ty};
  const AIReal mb[6] = {b.matrix.a, b.matrix.b, b.matrix.c, b.matrix.d, b.matrix.tx, b.matrix.ty};
  for (int i = 0; i < 6; ++i)
    if (!Near(ma[i], mb[i])) return false;
  if (!Near(a.gradientOrigin.h, b.gradientOrigin.h) || !Near(a.gradientOrigin.v, b.gradientOrigin.v) ||
      !Near(a.gradientAngle, b.gradientAngle) || !Near(a.gradientLength, b.gradientLength))
    return false;
  return type != kRadialGradient || (Near(a.hiliteAngle, b.hiliteAngle) && Near(a.hiliteLength, b.hiliteLength));
}

// A null handle or a failed count gives an empty list. A stop that cannot be read is left out, so
// positions in the list are positions in the gradient only when every stop was readable.
std::vector<AIGradientStop> Stops(AIGradientHandle g) {
  std::vector<AIGradientStop> out;
  ASInt16 n = 0;
  if (!g || sAIGradientSuite->GetGradientStopCount(g, &n)) return out;
  for (ASInt16 i = 0; i < n; ++i) {
    AIGradientStop s{};
    if (sAIGradientSuite->GetNthGradientStop(g, i, &s) == kNoErr) out.push_back(s);
  }
  return out;
}

// A new gradient of the given type holding exactly the given stops.
AIGradientHandle NewGradientWith(ASInt16 type, const std::vector<AIGradientStop>& stops) {
  AIGradientHandle g = nullptr;
  if (sAIGradientSuite->NewGradient(&g) || !g) return nullptr;
  sAIGradientSuite->SetGradientType(g, type);
  // The host may give a new gradient stops of its own, so the count is read first. Existing
  // positions are overwritten, missing ones inserted, and surplus ones deleted. With 2 stops
  // present and 3 wanted, positions 0 and 1 are set and 2 is inserted; with 1 wanted, position 0
  // is set and the one at 1 is deleted.
  ASInt16 have = 0;
  sAIGradientSuite->GetGradientStopCount(g, &have);
  for (size_t i = 0; i < stops.size(); ++i) {
    const ASInt16 at = static_cast<ASInt16>(i);
    if (at < have)
      sAIGradientSuite->SetNthGradientStop(g, at, &stops[i]);
    else
      sAIGradientSuite->InsertGradientStop(g, at, &stops[i]);
  }
  // Deleting at the same position each time works because the later stops move down after a
  // deletion. When nothing is surplus, the difference is zero or negative and the loop does not
  // run.
  for (ASInt16 extra = have - static_cast<ASInt16>(stops.size()); extra > 0; --extra)
    sAIGradientSuite->DeleteGradientStop(g, static_cast<ASInt16>(stops.size()));
  return g;
}

// A field that is not a fill is read as a stroke. A field whose paint cannot be read counts as not
// being a gradient.
bool ColourIsGradient(void* field) {
  if (sAIArtStyleParserSuite->IsFill(field)) {
    AIFillStyle f{};
    return sAIArtStyleParserSuite->GetFill(field, &f, nullptr) == kNoErr && f.color.kind == kGradient;
  }
  AIStrokeStyle s{};
  return sAIArtStyleParserSuite->GetStroke(field, &s, nullptr) == kNoErr && s.color.kind == kGradient;
}

}  // namespace

// True when the colour has ink in the source's channel and in no other. The source's channel is
// the first non-zero one of its own four-colour value. For a black source, (0, 0, 0, 0.5) gives
// true, while (0.2, 0, 0, 0.5) gives false because cyan would remain. A source or colour of
// another kind, grey included, gives false.
bool ZR_InkConversion::HoldsSourceAlone(const AIColor& colour, size_t source) const {
  if (colour.kind != kFourColor) return false;
  AIColor sc = sources_[source]->GetColor();
  if (sc.kind != kFourColor) return false;
  int k = -1;
  for (int i = 0; i < 4 && k < 0; ++i)
    if (*Channel(sc, i) != 0) k = i;
  if (k < 0) return false;
  // Channel needs a colour it can modify, so the const argument is copied before its channels are
  // read.
  AIColor c = colour;
  if (*Channel(c, k) == 0) return false;
  for (int i = 0; i < 4; ++i)
    if (i != k && *Channel(c, i) != 0) return false;
  return true;
}

// Converts the fill-style and stroke-style entries of a blend or effect dictionary. True means
// that converted entries were written; convertBlend and convertEffect in ConvertArtStyle hand the
// dictionary back to the style only on that answer. Scope bit 1 of depth_ admits fills and bit 2
// strokes, and the skip keys of the dictionary itself are honoured as well.
bool ZR_InkConversion::ConvertDictionaryColors(AIArtHandle, AIDictionaryRef dict, size_t source) {
  if (!dict || !sAIDictionaryIteratorSuite || !sAIEntrySuite) return false;
  const SkipKeys skip = ReadSkipKeys(dict);
  if (skip.art) return false;
  struct Change {
    std::string key;
    AIFillStyle fill{};
    AIStrokeStyle stroke{};
    bool isFill = true;
  };
  std::vector<Change> changes;
  bool several = false;
  AIDictionaryIterator it = nullptr;
  if (sAIDictionarySuite->Begin(dict, &it) || !it) return false;
  for (; !sAIDictionaryIteratorSuite->AtEnd(it) && !several; sAIDictionaryIteratorSuite->Next(it)) {
    AIEntryRef e = sAIDictionaryIteratorSuite->GetEntry(it);
    if (!e) continue;
    const ASInt32 type = sAIEntrySuite->GetType(e);
    const char* key = sAIDictionarySuite->GetKeyString(sAIDictionaryIteratorSuite->GetKey(it));
    Change c;
    c.key = key ? key : "";
    AIColor* colour = nullptr;
    if (type == FillStyleType && !skip.fills && (depth_ & 1) && sAIEntrySuite->ToFillStyle(e, &c.fill) == kNoErr)
      colour = &c.fill.color;
    else if (type == StrokeStyleType && !skip.strokes && (depth_ & 2) &&
             sAIEntrySuite->ToStrokeStyle(e, &c.stroke) == kNoErr) {
      colour = &c.stroke.color;
      c.isFill = false;
    }
    // The style was read into the local Change, so the entry can be released here, ahead of the
    // tests that leave this pass. That way each entry is released once, whichever way the pass
    // ends.
    sAIEntrySuite->Release(e);
    if (!colour || c.key.empty()) continue;
    bool changed = false, s = false;
    float amount = 0;
    if (toCMYK_)
      ConvertColorToCMYK(*colour, source, &changed);
    else
      RemapColor(*colour, source, &changed, &amount, 2, &s);
    if (s) {
      several = true;  // the colour keeps other process inks: the effect cannot take the spot
      break;
    }
    if (changed) changes.push_back(c);
  }
  sAIDictionaryIteratorSuite->Release(it);
  // Entries are written after the walk, so the iterator never sees its dictionary change.
  for (const Change& c : changes) {
    // Each write makes a new entry, which is released after Set has been called with it. An entry
    // that could not be made is passed over.
    AIEntryRef e = c.isFill ? sAIEntrySuite->FromFillStyle(&c.fill) : sAIEntrySuite->FromStrokeStyle(&c.stroke);
    if (e) sAIDictionarySuite->Set(dict, sAIDictionarySuite->Key(c.key.c_str()), e);
    if (e) sAIEntrySuite->Release(e);
  }
  if (several) {
    complexEffects_ = true;
    return false;
  }
  return !changes.empty();
}

// Finds the colour that stands for the target ink. A process target is looked up under its "CMYK
// ..." swatch name, any other target under its own name. A spot swatch of that name wins over
// other swatches that share it. False means that no colour was found, and callers then add no
// companion paint.
bool ZR_InkConversion::TargetSwatchColour(const char* targetName, AIColor* colour) {
  const int process = ZRProcessIndex(targetName);
  const char* name = process >= 0 ? kCmykSwatchNames[process] : targetName;
  ZRW_AISwatchList list;
  if (ZRW_GetSwatchList(&list, nullptr)->ref) {
    AISwatchRef any = nullptr;
    const ASInt32 n = ZRW_CountSwatches(&list);
    for (ASInt32 i = 0; i < n; ++i) {
      ZRW_AISwatch sw{ZRW_GetNthSwatch(&list, i)};
      char swName[256] = {};
      if (!sw.ref || ZRW_GetSwatchName(&sw, swName, sizeof swName) || std::strcmp(swName, name) != 0) continue;
      AIColor c{};
      if (ZRW_GetSwatchColor(&sw, &c)) continue;
      // Remembers the first swatch with the right name and a readable colour. It is used only when
      // the whole list holds no spot swatch of that name, so the search goes on after this.
      if (!any) any = sw.ref;
      AICustomColor cc{};
      if (c.kind == kCustomColor && InkCustomColorValid(c.c.c.color) &&
          sAICustomColorSuite->GetCustomColor(c.c.c.color, &cc) == kNoErr && cc.flags == kCustomSpotColor) {
        *colour = c;
        return true;
      }
    }
    if (any) {
      ZRW_AISwatch sw{any};
      return ZRW_GetSwatchColor(&sw, colour) == kNoErr;
    }
  }
  // No swatch: a spot target still has its own colour, so the split does not lose the source.
  if (process < 0 && target_ && target_->GetColor().kind == kCustomColor &&
      std::strcmp(target_->GetName(), targetName) == 0) {
    *colour = target_->GetColor();
    return true;
  }
  return false;
}

// Adds the overprinting spot field that carries the source's share of a split process colour. It
// parses the object's current style afresh, so ConvertArtStyle has to store its converted style
// first; otherwise this method would build on the unconverted one and replace the other changes.
void ZR_InkConversion::AddSpotPaintField(AIArtHandle art, const char* targetName, double amountPercent, ASInt32 index,
                                         size_t source, bool fill, bool evenOdd, bool overprint) {
  AIColor swatch{};
  if (!TargetSwatchColour(targetName, &swatch)) return;
  AIArtStyleHandle style = nullptr;
  if (sAIArtStyleSuite->GetArtStyle(art, &style) || !style) return;
  AIArtStyleParser parser = nullptr;
  if (sAIArtStyleParserSuite->NewParser(&parser) || !parser) return;
  if (sAIArtStyleParserSuite->ParseStyle(parser, style)) {
    sAIArtStyleParserSuite->DisposeParser(parser);
    return;
  }
  // The spot colour's tint runs opposite to its strength: 0 is full ink and 1 is none. An amount
  // of 40 percent gives f = 0.4 and a tint of 0.6. The clamp keeps amounts below 0 or above 100
  // percent inside that range.
  const double f = std::clamp(amountPercent / 100.0, 0.0, 1.0);
  const AIColor sc = sources_[source]->GetColor();
  const bool processSource = sc.kind == kGrayColor || sc.kind == kFourColor;
  const bool spotTarget = target_ && target_->GetColor().kind == kCustomColor;
  // Only a process source going to a spot target gets a second field. An amount below 0.2 percent
  // is treated as nothing, which avoids a field that would print practically no ink. The overprint
  // is restored further down in either case.
  if (processSource && spotTarget && amountPercent >= 0.2) {
    void* field = nullptr;
    if (sAIArtStyleParserSuite->NewPaintField(parser, fill, &field) == kNoErr && field) {
      AIColor c = swatch;
      if (c.kind == kCustomColor) c.c.c.tint = 1 - f;
      if (fill) {
        AIFillStyle fs{};
        fs.color = c;
        fs.overprint = true;
        sAIArtStyleParserSuite->SetFill(field, &fs, nullptr);
        sAIArtStyleParserSuite->SetEvenOdd(field, evenOdd);
      } else {
        // The new stroke starts as a copy of the stroke being split, so that it keeps that
        // stroke's other attributes and covers the same line. Only colour and overprint are
        // replaced. If no stroke is found at the index, the defaults remain.
        AIStrokeStyle ss{};
        void* at = nullptr;
        if (sAIArtStyleParserSuite->GetNthPaintField(parser, index, &at) == kNoErr && at &&
            sAIArtStyleParserSuite->IsStroke(at))
          sAIArtStyleParserSuite->GetStroke(at, &ss, nullptr);
        ss.color = c;
        ss.overprint = true;
        sAIArtStyleParserSuite->SetStroke(field, &ss, nullptr);
      }
      // The new field takes the position of the field it was split from. Its overprint lets the
      // process inks of the other field print as well; without it, one field would knock out the
      // other and the mixed colour would be lost.
      sAIArtStyleParserSuite->InsertNthPaintField(parser, std::max<ASInt32>(index, 0), field);
      changed_ = true;
    }
  }
  // The last fill (or stroke) keeps the overprint it had before the conversion.
  for (ASInt32 i = sAIArtStyleParserSuite->CountPaintFields(parser) - 1; i >= 0; --i) {
    void* field = nullptr;
    if (sAIArtStyleParserSuite->GetNthPaintField(parser, i, &field) || !field) continue;
    if (fill && sAIArtStyleParserSuite->IsFill(field)) {
      AIFillStyle fs{};
      if (sAIArtStyleParserSuite->GetFill(field, &fs, nullptr) == kNoErr) {
        fs.overprint = overprint;
        sAIArtStyleParserSuite->SetFill(field, &fs, nullptr);
      }
      break;
    }
    if (!fill && sAIArtStyleParserSuite->IsStroke(field)) {
      AIStrokeStyle ss{};
      if (sAIArtStyleParserSuite->GetStroke(field, &ss, nullptr) == kNoErr) {
        ss.overprint = overprint;
        sAIArtStyleParserSuite->SetStroke(field, &ss, nullptr);
      }
      break;
    }
  }
  AIArtStyleHandle made = nullptr;
  if (sAIArtStyleParserSuite->CreateNewStyle(parser, &made) == kNoErr && made) sAIArtStyleSuite->SetArtStyle(art, made);
  sAIArtStyleParserSuite->DisposeParser(parser);
}

// Tries to put the ink of one converted stop into a gradient that already carries the target ink,
// so that several split stops share one companion field. A candidate must be a paint of the same
// kind with the same gradient type, placement and stop positions. The amount is in whole percent.
// False tells ConvertGradientPaint to add a companion instead.
bool ZR_InkConversion::MergeIntoSpotGradient(AIArtStyleParser parser, AIGradientHandle converted, const AIColor& paint,
                                             bool fill, ASInt32 skip, ASInt32 stop, int amount) {
  ASInt16 type = 0;
  if (sAIGradientSuite->GetGradientType(converted, &type)) return false;
  const std::vector<AIGradientStop> stops = Stops(converted);
  const char* target = target_->GetName();
  const int process = ZRProcessIndex(target);
  const ASInt32 n = sAIArtStyleParserSuite->CountPaintFields(parser);
  for (ASInt32 i = 0; i < n; ++i) {
    void* field = nullptr;
    // The field being converted is no candidate for its own ink. The parser still holds that field
    // with its old gradient at this point, so comparing handles with the converted copy would not
    // be enough to exclude it.
    if (i == skip || sAIArtStyleParserSuite->GetNthPaintField(parser, i, &field) || !field) continue;
    if (fill != (sAIArtStyleParserSuite->IsFill(field) != 0)) continue;
    AIFillStyle fs{};
    AIStrokeStyle ss{};
    AIColor* c = fill ? &fs.color : &ss.color;
    if (fill ? sAIArtStyleParserSuite->GetFill(field, &fs, nullptr)
             : sAIArtStyleParserSuite->GetStroke(field, &ss, nullptr))
      continue;
    if (c->kind != kGradient || c->c.b.gradient == converted) continue;
    ASInt16 t = 0;
    if (sAIGradientSuite->GetGradientType(c->c.b.gradient, &t) || t != type) continue;
    std::vector<AIGradientStop> other = Stops(c->c.b.gradient);
    if (other.size() != stops.size() || !SamePlacement(c->c.b, paint.c.b, type)) continue;
    bool same = stop >= 0 && static_cast<size_t>(stop) < other.size();
    for (size_t k = 0; same && k < other.size(); ++k) {
      // A midpoint describes the way from one stop to the next, so that of the last stop has no
      // meaning and is not compared.
      same = Near(other[k].rampPoint, stops[k].rampPoint) &&
             (k + 1 == other.size() || Near(other[k].midPoint, stops[k].midPoint));
    }
    if (!same) continue;
    AIGradientStop& s = other[static_cast<size_t>(stop)];
    // The amount is added to the ink already there and limited to full strength. For a black
    // target, a grey stop of 0.3 with an amount of 25 becomes 0.55, and one of 0.9 becomes 1.
    const double add = amount / 100.0;
    if (process == 3 && s.color.kind == kGrayColor) {
      s.color.c.g.gray = std::clamp(s.color.c.g.gray + add, 0.0, 1.0);
    } else if (process >= 0 && s.color.kind == kFourColor) {
      *Channel(s.color, process) = std::clamp(*Channel(s.color, process) + add, 0.0, 1.0);
    } else if (process < 0 && s.color.kind == kCustomColor) {
      ZRW_CustomColorRecord d;
      if (!ZRW_ReadCustomColor(&d, s.color.c.c.color) || std::strcmp(d.name, target) != 0) continue;
      // Tint is turned into strength before the addition and back afterwards. A stop with tint 0.8
      // has strength 0.2; an amount of 30 makes it 0.5, so the new tint is 0.5. A stop in a
      // different spot ink was ruled out by the name comparison above.
      const double strength = std::clamp(1 - s.color.c.c.tint + add, 0.0, 1.0);
      s.color.c.c.tint = 1 - strength;
    } else {
      continue;
    }
    sAIGradientSuite->SetNthGradientStop(c->c.b.gradient, static_cast<ASInt16>(stop), &s);
    changed_ = true;
    return true;
  }
  return false;
}

// Adds a companion field whose gradient has the same stops as the converted one but holds only the
// target ink, with ink at a single stop. Further split stops of the same gradient can then be
// merged into it by MergeIntoSpotGradient. False means that the target's colour, the gradient or
// the field could not be had, and no field was inserted.
bool ZR_InkConversion::AddSpotGradient(AIArtStyleParser parser, AIGradientHandle converted, const AIColor& paint,
                                       bool fill, bool evenOdd, const AIStrokeStyle* stroke, bool overprint, ASInt32 at,
                                       ASInt32 stop, int amount) {
  const char* target = target_->GetName();
  const int process = ZRProcessIndex(target);
  // Starts with no ink in any channel. Black is expressed as grey, the other process inks as
  // four-colour, and a spot ink through its swatch colour, which has to be a custom colour because
  // the strength is set through its tint.
  AIColor base{};
  if (process == 3) {
    base.kind = kGrayColor;
  } else if (process >= 0) {
    base.kind = kFourColor;
  } else if (!TargetSwatchColour(target, &base) || base.kind != kCustomColor) {
    return false;
  }
  ASInt16 type = 0;
  sAIGradientSuite->GetGradientType(converted, &type);
  std::vector<AIGradientStop> stops = Stops(converted);
  for (size_t k = 0; k < stops.size(); ++k) {
    // Stops other than the given one get the target colour at zero strength instead of no colour,
    // so that the blend between stops stays within one ink. With stop 1 and an amount of 40, a
    // spot target gets tints of 1, 0.6 and 1 over three stops.
    const double share = static_cast<ASInt32>(k) == stop ? amount / 100.0 : 0.0;
    AIColor c = base;
    if (process == 3)
      c.c.g.gray = share;
    else if (process >= 0)
      *Channel(c, process) = share;
    else
      c.c.c.tint = 1 - share;
    stops[k].color = c;
  }
  AIGradientHandle g = NewGradientWith(type, stops);
  if (!g) return false;
  void* field = nullptr;
  if (sAIArtStyleParserSuite->NewPaintField(parser, fill, &field) || !field) return false;
  // Copying the paint takes over origin, angle, length and matrix; only the gradient handle is
  // replaced. The companion therefore lies exactly over the field it belongs to.
  AIColor c = paint;
  c.c.b.gradient = g;
  if (fill) {
    AIFillStyle fs{};
    fs.color = c;
    fs.overprint = overprint;
    sAIArtStyleParserSuite->SetFill(field, &fs, nullptr);
    sAIArtStyleParserSuite->SetEvenOdd(field, evenOdd);
  } else {
    AIStrokeStyle ss = stroke ? *stroke : AIStrokeStyle{};
    ss.color = c;
    ss.overprint = overprint;
    sAIArtStyleParserSuite->SetStroke(field, &ss, nullptr);
  }
  // The companion blends as the field it comes from (which lies just ahead of it).
  void* from = nullptr;
  AIDictionaryRef blend = nullptr;
  if (sAIArtStyleParserSuite->GetNthPaintField(parser, at - 1, &from) == kNoErr && from &&
      sAIArtStyleParserSuite->SetPaintBlendDictionary && sAIDictionarySuite->CreateDictionary(&blend) == kNoErr &&
      blend) {
    if (sAIArtStyleParserSuite->GetPaintBlendDictionary(from, blend) == kNoErr)
      sAIArtStyleParserSuite->SetPaintBlendDictionary(field, blend);
    // The dictionary is only a carrier between the two fields and is released here whether or not
    // the blend could be read. If any step fails, the companion is still inserted, with the blend
    // a new field has.
    sAIDictionarySuite->Release(blend);
  }
  sAIArtStyleParserSuite->InsertNthPaintField(parser, at, field);
  changed_ = true;
  return true;
}

// Converts the stops of a gradient paint on a copy and puts the copy into the paint only when a
// stop changed. The caller writes the paint back to its field. fieldNumber counts from 1: the
// field itself is at fieldNumber - 1, and a companion goes in at fieldNumber, right behind it.
// *added reports that a field was inserted, which the caller needs for its loop.
void ZR_InkConversion::ConvertGradientPaint(AIArtStyleParser parser, AIColor& paint, size_t source, ASInt32 fieldNumber,
                                            bool overprint, bool* added, bool fill, bool evenOdd,
                                            const AIStrokeStyle* stroke, bool* risky, int gradientFields) {
  *added = false;
  ASInt16 type = 0;
  if (paint.kind != kGradient || sAIGradientSuite->GetGradientType(paint.c.b.gradient, &type)) return;
  const std::vector<AIGradientStop> old = Stops(paint.c.b.gradient);
  // The copy keeps the original gradient, which other art may share, as it is.
  AIGradientHandle copy = NewGradientWith(type, old);
  if (!copy) return;
  bool any = false;
  for (size_t i = 0; i < old.size(); ++i) {
    AIGradientStop s = old[i];
    bool changed = false, several = false;
    float amount = 0;
    // A stop is written to the copy only when RemapColor answers false and reports a change. The
    // index fits the copy because the copy was built from this same list.
    if (RemapColor(s.color, source, &changed, &amount, 0, &several) || !changed) continue;
    any = true;
    // Stacked gradients can affect each other once their inks change, so more than one gradient
    // field in the style is enough for the warning. A stop that had to be split also triggers it.
    if (gradientFields > 1) *risky = true;
    sAIGradientSuite->SetNthGradientStop(copy, static_cast<ASInt16>(i), &s);
    if (!several || !target_) continue;
    *risky = true;
    // The fraction becomes whole percent: 0.346 gives 35, and 0.004 gives 0, for which no
    // companion is made. The merge is tried first, so a new field is added only when no existing
    // one fits.
    const int a = static_cast<int>(std::lround(amount * 100));
    const ASInt32 stop = static_cast<ASInt32>(i);
    if (a > 0 && !MergeIntoSpotGradient(parser, copy, paint, fill, fieldNumber - 1, stop, a) &&
        AddSpotGradient(parser, copy, paint, fill, evenOdd, stroke, overprint, fieldNumber, stop, a))
      *added = true;
  }
  if (!any) {
    // Without a changed stop the copy is not used by any paint, so it is deleted and the paint
    // keeps its original gradient.
    sAIGradientSuite->DeleteGradient(copy);
    return;
  }
  paint.c.b.gradient = copy;
  changed_ = true;
}

// Converts the whole appearance in one parser: the style's transparency, its effects, then each
// paint field with its transparency, paint and effects. The result becomes a new style of the
// object. Solid colours that need a spot share are only noted during this pass; AddSpotPaintField
// adds their fields after the new style is in place.
void ZR_InkConversion::ConvertArtStyle(AIArtHandle art, size_t source) {
  // Skip keys, from the object up through its parents.
  SkipKeys skip;
  // The walk ends at the nearest object that has a fill or stroke key, and both flags are taken
  // from that one object. Flags from different levels are not combined. An art key met on the way
  // leaves the object unconverted.
  for (AIArtHandle a = art; a;) {
    AIDictionaryRef d = nullptr;
    if (sAIArtSuite->GetDictionary(a, &d) == kNoErr && d) {
      const SkipKeys k = ReadSkipKeys(d);
      InkRelease(d);
      if (k.art) return;
      if (k.fills || k.strokes) {
        skip.fills = k.fills;
        skip.strokes = k.strokes;
        break;
      }
    }
    AIArtHandle parent = nullptr;
    if (sAIArtSuite->GetArtParent(a, &parent)) break;
    a = parent;
  }
  ASInt16 type = kUnknownArt;
  sAIArtSuite->GetArtType(art, &type);
  if (!skip.fills && (type == kPlacedArt || type == kRasterArt)) {
    // Scope bit 4 is the remapping mode, in which MapImageChannels refuses to work. With fills in
    // scope and that bit off, the image's style is left alone. In the other scopes a grey image is
    // reported if it uses the ink, and its style stays as it is.
    if ((depth_ & 1) && !(depth_ & 4)) return;  // the image's own channels were handled
    if (depth_ & 7) {
      // A placed file's image counts by the host's raster information of the file.
      AIRasterRecord info{};
      AIBoolean isRaster = type == kRasterArt;
      const bool read = type == kPlacedArt
                            ? sAIPlacedSuite && sAIPlacedSuite->GetPlacedRasterInfo(art, &info, &isRaster) == kNoErr
                            : sAIRasterSuite->GetRasterInfo(art, &info) == kNoErr;
      if (read && isRaster && info.colorSpace == kGrayColorSpace) {
        if (ImageUsesInk(art, source)) ReportSkippedImage(art);
        return;
      }
    }
  }
  if (!sAIArtStyleSuite || !sAIArtStyleParserSuite) return;
  AIArtStyleHandle style = nullptr;
  if (sAIArtStyleSuite->GetArtStyle(art, &style) || !style) return;
  AIArtStyleParser parser = nullptr;
  if (sAIArtStyleParserSuite->NewParser(&parser) || !parser) return;
  if (sAIArtStyleParserSuite->ParseStyle(parser, style)) {
    sAIArtStyleParserSuite->DisposeParser(parser);
    return;
  }
  bool styleChanged = false;
  const auto& p = *sAIArtStyleParserSuite;
  // Transparency: the blend dictionary is copied into a new dictionary, converted, and set back
  // when something in it changed.
  auto convertBlend = [&](void* holder, auto get, auto set) {
    // The getter and setter are passed as function pointers and tested, because a suite may lack
    // them. The order of the last condition matters: read into the new dictionary, convert it, and
    // set it only if the conversion wrote something. The dictionary is released in every case.
    AIDictionaryRef d = nullptr;
    if (!holder || !get || !set || sAIDictionarySuite->CreateDictionary(&d) || !d) return;
    if (get(holder, d) == kNoErr && ConvertDictionaryColors(art, d, source) && set(holder, d) == kNoErr)
      styleChanged = true;
    sAIDictionarySuite->Release(d);
  };
  // An effect's parameters, likewise.
  auto convertEffect = [&](void* effect) {
    AIDictionaryRef params = nullptr;
    if (!effect || p.GetEffectParams(effect, &params) || !params) return;
    if (ConvertDictionaryColors(art, params, source) && p.SetEffectParams(effect, params) == kNoErr)
      styleChanged = true;
    sAIDictionarySuite->Release(params);
  };
  void* blendField = nullptr;
  if (p.GetStyleBlendField && p.GetStyleBlendField(parser, &blendField) == kNoErr)
    convertBlend(blendField, p.GetBlendDictionary, p.SetBlendDictionary);
  // The colours inside the parameters of the style's effects, pre-effects first.
  for (int post = 0; post < 2; ++post) {
    const ASInt32 count = post ? p.CountPostEffects(parser) : p.CountPreEffects(parser);
    for (ASInt32 i = 0; i < count; ++i) {
      void* effect = nullptr;
      if ((post ? p.GetNthPostEffect(parser, i, &effect) : p.GetNthPreEffect(parser, i, &effect)) == kNoErr)
        convertEffect(effect);
    }
  }
  ASInt32 n = sAIArtStyleParserSuite->CountPaintFields(parser);
  ASInt32 lastFill = -1, lastStroke = -1;
  int gradients = 0;
  // Going from the end makes the first hit of each kind the last fill and the last stroke. Their
  // overprint is noted later and restored by AddSpotPaintField. The gradients are counted here
  // because ConvertGradientPaint has to know of stacked ones before the first is converted.
  for (ASInt32 i = n - 1; i >= 0; --i) {
    void* field = nullptr;
    if (sAIArtStyleParserSuite->GetNthPaintField(parser, i, &field) || !field) continue;
    const bool isFill = sAIArtStyleParserSuite->IsFill(field);
    if (isFill && lastFill < 0) lastFill = i;
    if (!isFill && lastStroke < 0) lastStroke = i;
    gradients += ColourIsGradient(field);
  }
  const AIColor sc = sources_[source]->GetColor();
  const bool processToSpot =
      (sc.kind == kGrayColor || sc.kind == kFourColor) && target_ && target_->GetColor().kind == kCustomColor;
  // Where a solid colour was split: the field's index, the source's amount as a fraction, and the
  // fill rule. An index of -1 means that nothing has to be added.
  struct Split {
    ASInt32 index = -1;
    float amount = 0;
    bool evenOdd = false;
  } fillSplit, strokeSplit;
  bool lastFillOverprint = false, lastStrokeOverprint = false, risky = false;
  // Position of the current field counted from 1, which is i + 1 throughout the loop.
  // ConvertGradientPaint derives both the field's own index and the companion's place from it, so
  // the two counters must move together.
  ASInt32 number = 1;
  // The fill or stroke of one paint field; a gradient's companion field advances the visit.
  auto visitPaint = [&](void* field, ASInt32& i) {
    const bool isFill = p.IsFill(field);
    if (isFill ? (skip.fills || !(depth_ & 1)) : (skip.strokes || !(depth_ & 2))) return;
    AIFillStyle fs{};
    AIStrokeStyle ss{};
    if (isFill ? p.GetFill(field, &fs, nullptr) : p.GetStroke(field, &ss, nullptr)) return;
    AIColor& colour = isFill ? fs.color : ss.color;
    AIBoolean& overprint = isFill ? fs.overprint : ss.overprint;
    // The overprint has to be read before the branches below, since a split gradient sets it to
    // true on this field.
    if (i == (isFill ? lastFill : lastStroke)) (isFill ? lastFillOverprint : lastStrokeOverprint) = overprint != 0;
    AIBoolean evenOdd = false;
    if (isFill) p.GetEvenOdd(field, &evenOdd);
    bool changed = false;
    if (colour.kind == kGradient) {
      if (toCMYK_) {
        ConvertColorToCMYK(colour, source, &changed);
        styleChanged = styleChanged || changed;
        return;  // the stops were rewritten in place
      }
      bool added = false;
      AIGradientHandle before = colour.c.b.gradient;
      ConvertGradientPaint(parser, colour, source, number, overprint != 0, &added, isFill, evenOdd != 0,
                           isFill ? nullptr : &ss, &risky, gradients);
      if (added) {
        // The converted field now overprints, and the companion was given the field's former
        // overprint. Together they print as one mixed gradient.
        overprint = true;
        // Steps over the companion so that it is not converted itself. With n = 3 and i = 0 the
        // companion sits at index 1; n becomes 4, i becomes 1 and number 2, and the loop goes on
        // with the field at index 2. Without the larger n, the last field would be missed.
        ++number, ++n, ++i;
      }
      changed = added || colour.c.b.gradient != before;
    } else if (toCMYK_) {
      ConvertColorToCMYK(colour, source, &changed);
    } else {
      // Must be asked before RemapColor rewrites the colour. A colour made of the source alone can
      // become the target ink outright; any other colour keeps its remaining process inks and
      // needs a second field for the spot share.
      const bool alone = HoldsSourceAlone(colour, source);
      float amount = 0;
      bool several = false;
      RemapColor(colour, source, &changed, &amount, processToSpot && alone ? 1 : 0, &several);
      // A split field with effects or with its own transparency may not print as the user expects.
      if (changed && processToSpot && !alone &&
          (p.CountEffectsOfPaintField(field) > 0 || (p.IsDefaultPaintBlend && !p.IsDefaultPaintBlend(field))))
        complexEffects_ = true;
      Split& split = isFill ? fillSplit : strokeSplit;
      // Only the first split field of each kind is remembered, so a style gets at most one added
      // solid fill and one added solid stroke.
      if (changed && !alone && split.index < 0) split = Split{i, amount, evenOdd != 0};
    }
    if (!changed) return;
    styleChanged = true;
    if (isFill)
      p.SetFill(field, &fs, nullptr);
    else
      p.SetStroke(field, &ss, nullptr);
  };
  for (ASInt32 i = 0; i < n; ++i, ++number) {
    void* field = nullptr;
    if (p.GetNthPaintField(parser, i, &field) || !field) continue;
    convertBlend(field, p.GetPaintBlendDictionary, p.SetPaintBlendDictionary);
    visitPaint(field, i);
    // The field's own effects, after its paint.
    const ASInt32 effects = p.CountEffectsOfPaintField(field);
    for (ASInt32 k = 0; k < effects && p.GetNthEffectOfPaintField; ++k) {
      void* effect = nullptr;
      if (p.GetNthEffectOfPaintField(field, k, &effect) == kNoErr) convertEffect(effect);
    }
  }
  // The parser's changes reach the object only through a new style, which is made once after all
  // fields are done. If nothing changed, the object keeps its style handle.
  if (styleChanged) {
    AIArtStyleHandle made = nullptr;
    if (sAIArtStyleParserSuite->CreateNewStyle(parser, &made) == kNoErr && made)
      sAIArtStyleSuite->SetArtStyle(art, made);
    changed_ = true;
  }
  sAIArtStyleParserSuite->DisposeParser(parser);
  const char* target = target_ ? target_->GetName() : "";
  // The parser is gone by now, and AddSpotPaintField reads the stored style with a parser of its
  // own. Amounts are fractions here and percent there, so 0.4 is passed as 40.
  if (strokeSplit.index >= 0)
    AddSpotPaintField(art, target, strokeSplit.amount * 100.0, strokeSplit.index, source, false, false,
                      lastStrokeOverprint);
  if (fillSplit.index >= 0)
    AddSpotPaintField(art, target, fillSplit.amount * 100.0, fillSplit.index, source, true, fillSplit.evenOdd,
                      lastFillOverprint);
  if (risky)
    PostMessage("The ink conversion in art's gradient is risky.",
                "There are more gradients on top of each other in the art. The ink conversion may lead to unexpected "
                "results. Please check your document.",
                art);
}

// ---------------------------------------------------------------- images

bool ZR_InkConversion::ImageUsesInk(AIArtHandle art, size_t source) {
  // Compares ink names exactly and stops at the first match. Entries without an ink are passed
  // over.
  ZRInkIterator inks(art);
  ZRBaseInk* ink = nullptr;
  while (inks.Next(&ink, nullptr))
    if (ink && std::strcmp(ink->GetName(), sources_[source]->GetName()) == 0) return true;
  return false;
}

void ZR_InkConversion::ReportSkippedImage(AIArtHandle art) {
  PostMessage("One or more images were skipped during the remapping process.",
              "One or more images were skipped during the remapping process.", art);
}

// "CMYK " + name: a global process colour with the record's values, made with its swatch when
// the document has none of that name.
static std::string MakeProcessColorName(const ZRW_CustomColorRecord& rec, const char* name) {
  std::string text = std::string("CMYK ") + name;
  // A colour that already has this name is reused as it is, so converting several images does not
  // create duplicates.
  if (ZRW_FindCustomColorByName(text.c_str())) return text;
  ZRW_CustomColorRecord made = rec;
  // Four-colour kind with no flags marks a global process colour, the same test ConvertMesh uses.
  // The handle is cleared so that the new record does not refer to the colour it was copied from.
  made.kind = kCustomFourColor;
  made.flags = 0;
  made.handle = nullptr;
  ZRCopyText(made.name, text.c_str(), sizeof made.name);
  ZRW_AICustomColorHandle colour(made);
  ZRW_AISwatchList list;
  if (ZRW_GetSwatchList(&list, nullptr)->ref) {
    ZRW_AISwatch sw{ZRW_InsertNthSwatch(&list, -1)};
    if (sw.ref) {
      ZRW_SetSwatchName(&sw, text.c_str());
      AIColor c{};
      if (colour.Get()) {
        c.kind = kCustomColor;
        c.c.c.color = colour.Get();
      } else {
        // When no custom colour could be created, the swatch still gets the plain four-colour
        // values, so the name shows the right colour in the swatch list.
        c.kind = kFourColor;
        c.c.f = {rec.values[0], rec.values[1], rec.values[2], rec.values[3]};
      }
      ZRW_SetSwatchColor(&sw, &c);
    }
  }
  return text;
}

// Redirects the channels of an image that currently print in the source ink to the new ink. The
// new names are first set as pending on all matching channels and then applied together. True
// means converted. False also covers cases in which the image was replaced by an unchanged copy,
// so callers have to look in replaced_ either way.
bool ZR_InkConversion::MapImageChannels(AIArtHandle art, size_t source) {
  if (!mapping_ || !mapping_->GetTrelvoInfo || (depth_ & 4)) return false;
  TrelvoInfo* info = nullptr;
  if (mapping_->GetTrelvoInfo(art, &info) || !info) return false;
  const char* format = info->GetFormatName();
  if ((format && std::strncmp(format, "PDF", 3) == 0) || info->GetChannelCount() <= 0) return false;
  const ZRBaseInk* s = sources_[source];
  std::string name;
  if (toCMYK_) {
    ZRW_CustomColorRecord eq;
    bool mix = false;
    if (!ProcessEquivalent(s->GetColor(), eq, &mix, source)) return false;  // no CMYK for the channel
    // A source that is a mix already has a usable name in the record. Any other source gets a
    // "CMYK ..." colour made for it, because a channel is mapped to an ink by name.
    name = mix ? std::string(eq.name) : MakeProcessColorName(eq, s->GetName());
  } else if (target_) {
    name = target_->GetName();
  } else {
    return false;
  }
  int changed = 0;
  for (ASInt32 i = 0; i < info->GetChannelCount(); ++i) {
    MappedChannelInfo* ch = info->GetChannel(i);
    const char* mapped = nullptr;
    if (ch) ch->GetTarget(&mapped, nullptr);
    // The comparison is with the channel's present target, not its original ink, so a channel that
    // an earlier conversion mapped to this source is found as well.
    if (!mapped || std::strcmp(mapped, s->GetName()) != 0) continue;
    ch->SetPendingTarget(name.c_str());
    ++changed;
  }
  if (!changed) return false;
  // The record's art is the art now in the image's place, also when the record could not
  // re-render the image (an unchanged copy then replaced it and the answer is 0: not converted).
  const bool mapped = info->ApplyChanges() != 0;
  // The stored analysis describes the image before the mapping, so it is dropped for the old art
  // and for its replacement. replaced_ leads from the old handle to the new one; ConvertImage
  // needs it because the old handle no longer stands for the image in the document.
  ForgetRasterAnalysis(art);
  if (AIArtHandle now = info->GetArt(); now && now != art) {
    ForgetRasterAnalysis(now);
    replaced_[art] = now;
  }
  if (!mapped) return false;
  changed_ = true;
  return true;
}

// Separates two cases. A greyscale image with a fill paint is converted like an object with one
// colour; any other image is converted through its channels. Both then go on to ConvertArtStyle
// for the rest of the appearance.
void ZR_InkConversion::ConvertImage(AIArtHandle art, size_t source, bool placed) {
  AIRasterRecord info{};
  AIBoolean isRaster = !placed;
  const bool read = placed ? sAIPlacedSuite && sAIPlacedSuite->GetPlacedRasterInfo(art, &info, &isRaster) == kNoErr
                           : sAIRasterSuite->GetRasterInfo(art, &info) == kNoErr;
  AIPathStyle ps{};
  AIBoolean adv = false;
  const bool grey = read && isRaster &&
                    (info.colorSpace == kGrayColorSpace || info.colorSpace == (kGrayColorSpace | kColorSpaceHasAlpha));
  if (grey && sAIPathStyleSuite && sAIPathStyleSuite->GetPathStyle(art, &ps, &adv) == kNoErr && ps.fillPaint) {
    // A coloured greyscale image: its colour is the fill of its style.
    if (depth_ & 1) {
      bool changed = false, several = false;
      AIColor c = ps.fill.color;
      if (toCMYK_)
        ConvertColorToCMYK(c, source, &changed);
      else
        RemapColor(c, source, &changed, nullptr, 2, &several);
      // The image can take the new colour only when nothing of the old one has to remain, since it
      // has no second paint field for a remainder. In that case the style is written and the
      // stored analysis dropped; otherwise the colour stays and the image is counted as
      // unconverted.
      if (changed && !several) {
        ps.fill.color = c;
        sAIPathStyleSuite->SetPathStyle(art, &ps);
        ForgetRasterAnalysis(art);
      } else if (changed) {
        ++unconverted_;  // an image has one colour: another process ink in it would be lost
      }
    }
    ConvertArtStyle(art, source);
    return;
  }
  if (ImageUsesInk(art, source)) {
    // The full remapping scope reports the image; any other scope maps its channels, which the
    // remapping mode (scope bit 4) refuses, and the user is told the image keeps the ink.
    if (depth_ == 7) {
      ReportSkippedImage(art);
    } else if (!MapImageChannels(art, source) && !artAlertShown_) {
      ZRW_ShowErrorAlert("%s",
                         QX_TranslateText(placed ? "The placed file contains the ink(s) but cannot be converted."
                                                 : "The raster image contains the ink(s) but cannot be converted."));
      artAlertShown_ = true;
    }
  }
  // A mapped image was replaced: its style is converted on the art now in its place.
  if (auto it = replaced_.find(art); it != replaced_.end() && it->second) art = it->second;
  ConvertArtStyle(art, source);
}

// ---------------------------------------------------------------- blends and meshes

void ZR_InkConversion::CollectColorInks(const AIColor& c, std::set<std::string>& names) {
  // Adds the names of the inks that a colour really prints. Grey counts as black, channels at zero
  // are ignored, and a global process colour is broken down into its channels. Kinds without a
  // case here, such as patterns, add nothing. The set removes duplicates.
  switch (c.kind) {
    case kGrayColor:
      if (c.c.g.gray > 0) names.insert(kZRProcessInkNames[3]);
      break;
    case kFourColor: {
      const double v[4] = {c.c.f.cyan, c.c.f.magenta, c.c.f.yellow, c.c.f.black};
      for (int i = 0; i < 4; ++i)
        if (v[i] > 0) names.insert(kZRProcessInkNames[i]);
      break;
    }
    case kCustomColor: {
      ZRW_CustomColorRecord d;
      // A tint of 1 means no ink, so such a colour contributes no name. The handle is checked
      // before the record is read.
      if (c.c.c.tint >= 1 || !InkCustomColorValid(c.c.c.color) || !ZRW_ReadCustomColor(&d, c.c.c.color)) break;
      if (d.flags & kCustomSpotColor) {
        names.insert(d.name);
      } else if (d.kind == kCustomFourColor) {
        for (int i = 0; i < 4; ++i)
          if (d.values[i] > 0) names.insert(kZRProcessInkNames[i]);
      }
      break;
    }
    case kGradient:
      for (const AIGradientStop& s : Stops(c.c.b.gradient)) CollectColorInks(s.color, names);
      break;
    default:
      break;
  }
}

// The inks of the fill-style and stroke-style entries of an effect's parameters.
static void CollectDictionaryInks(AIDictionaryRef dict, std::set<std::string>& names) {
  // Only reads the dictionary, in contrast to ConvertDictionaryColors, and ignores the skip keys
  // and the scope. An entry of another type is released without adding a name.
  if (!dict || !sAIDictionaryIteratorSuite || !sAIEntrySuite) return;
  AIDictionaryIterator it = nullptr;
  if (sAIDictionarySuite->Begin(dict, &it) || !it) return;
  for (; !sAIDictionaryIteratorSuite->AtEnd(it); sAIDictionaryIteratorSuite->Next(it)) {
    AIEntryRef e = sAIDictionaryIteratorSuite->GetEntry(it);
    if (!e) continue;
    const ASInt32 type = sAIEntrySuite->GetType(e);
    AIFillStyle fs{};
    AIStrokeStyle ss{};
    if (type == FillStyleType && sAIEntrySuite->ToFillStyle(e, &fs) == kNoErr)
      ZR_InkConversion::CollectColorInks(fs.color, names);
    else if (type == StrokeStyleType && sAIEntrySuite->ToStrokeStyle(e, &ss) == kNoErr)
      ZR_InkConversion::CollectColorInks(ss.color, names);
    sAIEntrySuite->Release(e);
  }
  sAIDictionaryIteratorSuite->Release(it);
}

static void CollectEffectInks(void* effect, std::set<std::string>& names) {
  AIDictionaryRef params = nullptr;
  if (!effect || !sAIArtStyleParserSuite->GetEffectParams || sAIArtStyleParserSuite->GetEffectParams(effect, &params) ||
      !params)
    return;
  CollectDictionaryInks(params, names);
  sAIDictionarySuite->Release(params);
}

// Gathers ink names from an object, its children, its text runs and its style, including the
// parameters of effects. Groups and charts are entered recursively, and then their own style is
// read too. Nothing in the document is changed, so ConvertPluginArt can use it to compare two
// trees.
void ZR_InkConversion::CollectArtInks(AIArtHandle art, std::set<std::string>& names) {
  ASInt16 type = kUnknownArt;
  if (!art || sAIArtSuite->GetArtType(art, &type)) return;
  if (type == kGroupArt || type == kChartArt) {
    AIArtHandle child = nullptr;
    for (sAIArtSuite->GetArtFirstChild(art, &child); child;) {
      CollectArtInks(child, names);
      // The next sibling replaces the current child; a null one ends the loop through its
      // condition, and an error ends it here, where the handle could otherwise stay the same and
      // repeat for ever.
      if (sAIArtSuite->GetArtSibling(child, &child)) break;
    }
  }
  // A text frame: the fill and stroke paints of its characters.
  ASInt32 runs = 0;
  if (type == kTextFrameArt && sAITextFrameSuite && sAITextFrameSuite->CountTextRuns &&
      sAITextFrameSuite->GetTextRunPaint && sAITextFrameSuite->CountTextRuns(art, &runs) == kNoErr) {
    for (ASInt32 i = 0; i < runs; ++i) {
      AIBoolean fillOn = false, strokeOn = false;
      AIFillStyle fill{};
      AIStrokeStyle stroke{};
      if (sAITextFrameSuite->GetTextRunPaint(art, i, &fillOn, &fill, &strokeOn, &stroke)) continue;
      if (fillOn) CollectColorInks(fill.color, names);
      if (strokeOn) CollectColorInks(stroke.color, names);
    }
  }
  AIArtStyleHandle style = nullptr;
  AIBoolean parseable = false;
  // A style the host calls unparseable is left out before a parser is made. Names already found in
  // children and text runs remain in the set.
  if (!sAIArtStyleSuite || !sAIArtStyleParserSuite || sAIArtStyleSuite->GetArtStyle(art, &style) || !style ||
      sAIArtStyleSuite->IsStyleParseable(style, &parseable) || !parseable)
    return;
  AIArtStyleParser parser = nullptr;
  if (sAIArtStyleParserSuite->NewParser(&parser) || !parser) return;
  if (sAIArtStyleParserSuite->ParseStyle(parser, style) == kNoErr) {
    const auto& p = *sAIArtStyleParserSuite;
    for (int post = 0; post < 2; ++post) {
      const ASInt32 count = post ? p.CountPostEffects(parser) : p.CountPreEffects(parser);
      for (ASInt32 i = 0; i < count; ++i) {
        void* effect = nullptr;
        if ((post ? p.GetNthPostEffect(parser, i, &effect) : p.GetNthPreEffect(parser, i, &effect)) == kNoErr)
          CollectEffectInks(effect, names);
      }
    }
    const ASInt32 n = sAIArtStyleParserSuite->CountPaintFields(parser);
    for (ASInt32 i = 0; i < n; ++i) {
      void* field = nullptr;
      if (sAIArtStyleParserSuite->GetNthPaintField(parser, i, &field) || !field) continue;
      const ASInt32 effects = p.CountEffectsOfPaintField(field);
      for (ASInt32 k = 0; k < effects && p.GetNthEffectOfPaintField; ++k) {
        void* effect = nullptr;
        if (p.GetNthEffectOfPaintField(field, k, &effect) == kNoErr) CollectEffectInks(effect, names);
      }
      AIFillStyle fs{};
      AIStrokeStyle ss{};
      if (sAIArtStyleParserSuite->IsFill(field) && sAIArtStyleParserSuite->GetFill(field, &fs, nullptr) == kNoErr)
        CollectColorInks(fs.color, names);
      else if (sAIArtStyleParserSuite->IsStroke(field) &&
               sAIArtStyleParserSuite->GetStroke(field, &ss, nullptr) == kNoErr)
        CollectColorInks(ss.color, names);
    }
  }
  sAIArtStyleParserSuite->DisposeParser(parser);
}

// The object and everything inside it, each converted on its own, as the framework's art
// iterator lists them with the given options (0: groups entered, not listed themselves; 3:
// compound paths entered as well).
void ZR_InkConversion::ConvertInside(AIArtHandle art, size_t source, uint32_t options) {
  ZRW_ArtIterator it(art);
  it.SetOptions(options);
  for (AIArtHandle a = nullptr; it.Next(&a);) ConvertArt(a, source);
}

// Converts both the art a plug-in group is edited through and the art it shows, then the group's
// own style. If either of the two cannot be had, only the style is converted.
void ZR_InkConversion::ConvertPluginArt(AIArtHandle art, size_t source) {
  AIArtHandle edit = nullptr, result = nullptr;
  if (pluginGroups_ && pluginGroups_->GetPluginArtEditArt && pluginGroups_->GetPluginArtResultArt &&
      pluginGroups_->GetPluginArtEditArt(art, &edit) == kNoErr && edit &&
      pluginGroups_->GetPluginArtResultArt(art, &result) == kNoErr && result) {
    const char* name = nullptr;
    if (pluginGroups_->GetPluginArtName && pluginGroups_->GetPluginArtName(art, &name) == kNoErr && name &&
        std::strcmp(name, "Adobe Path Blends") == 0) {
      // Steps of a blend between spot colours are drawn with process approximations: a source
      // only the steps use cannot be converted in the blend.
      std::set<std::string> keys, steps;
      // The inks have to be collected before ConvertInside runs, since the conversion may remove
      // the source from both sides. The message appears when the source is in the result but not
      // in the edited art. If the objects being blended use it themselves, there is no message.
      CollectArtInks(edit, keys);
      CollectArtInks(result, steps);
      const std::string ink = sources_[source]->GetName();
      if (!keys.count(ink) && steps.count(ink))
        PostMessage("Ink conversion might not have proceeded correctly in path blend.",
                    "Blended spot inks are interpolated using process ink approximation.", art);
    }
    ConvertInside(edit, source, 0);
    ConvertInside(result, source, 0);
  }
  ConvertArtStyle(art, source);
}

// Mesh points hold one colour each and cannot be split like a paint field. A first pass therefore
// checks whether all points can take the target, and only then does a second pass write.
// Conversion to CMYK needs no such check. The style is converted in every case.
void ZR_InkConversion::ConvertMesh(AIArtHandle art, size_t source) {
  ASInt32 n = 0;
  if (meshVertices_ && meshVertices_->CountVertices && meshVertices_->GetVertexColor && meshVertices_->SetVertexColor &&
      meshVertices_->CountVertices(art, &n) == kNoErr) {
    if (!toCMYK_) {
      // A vertex that holds other process inks besides the source cannot take a spot colour:
      // then no vertex changes. The probe works on copies and leaves the document as it is.
      const bool changedBefore = changed_;
      bool blocked = false;
      for (ASInt32 i = 0; i < n && !blocked; ++i) {
        AIColor c{};
        if (meshVertices_->GetVertexColor(art, i, &c)) continue;
        bool changed = false, several = false;
        float amount = 0;
        // Grey, four-colour and global process colours remap to four-colour values; the probe
        // leaves spot colours and mixes alone (their remapping would make new colours).
        ZRW_CustomColorRecord d;
        const bool globalProcess = c.kind == kCustomColor && InkCustomColorValid(c.c.c.color) &&
                                   ZRW_ReadCustomColor(&d, c.c.c.color) && d.flags == 0 && d.kind == kCustomFourColor;
        if (c.kind == kGrayColor || c.kind == kFourColor || globalProcess)
          RemapColor(c, source, &changed, &amount, 2, &several);
        blocked = several;
      }
      // RemapColor belongs to this object and may note a change even for the copies of the probe.
      // Restoring the flag keeps a mesh that was only examined from counting as converted.
      changed_ = changedBefore;
      if (blocked) {
        PostMessage("Ink conversion didn't proceed in mesh object.",
                    "The process to spot ink conversion cannot proceed because of the mesh object containing points "
                    "colored by more than one process ink.",
                    art);
        ConvertArtStyle(art, source);
        return;
      }
    }
    for (ASInt32 i = 0; i < n; ++i) {
      AIColor c{};
      if (meshVertices_->GetVertexColor(art, i, &c)) continue;
      bool changed = false, several = false;
      float amount = 0;
      if (toCMYK_)
        ConvertColorToCMYK(c, source, &changed);
      else
        RemapColor(c, source, &changed, &amount, 2, &several);
      // A point counts as changed only once the host has accepted its new colour. Points that
      // cannot be read or are not affected are left as they are.
      if (changed && meshVertices_->SetVertexColor(art, i, &c) == kNoErr) changed_ = true;
    }
  }
  ConvertArtStyle(art, source);
}

// ---------------------------------------------------------------- text

namespace {

// Exact comparison without a tolerance, used to decide whether all characters share one paint. The
// kind has to match too, so a grey of 0.5 and a four-colour black of 0.5 are different here.
bool SameColour(const AIColor& a, const AIColor& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case kNoneColor:
      return true;
    case kGrayColor:
      return a.c.g.gray == b.c.g.gray;
    case kFourColor:
      return a.c.f.cyan == b.c.f.cyan && a.c.f.magenta == b.c.f.magenta && a.c.f.yellow == b.c.f.yellow &&
             a.c.f.black == b.c.f.black;
    case kCustomColor:
      return a.c.c.color == b.c.c.color && a.c.c.tint == b.c.c.tint;
    default:
      return false;  // patterns, gradients and RGB never compare equal
  }
}

bool SeveralProcessInks(const AIColor& c) {
  if (c.kind != kFourColor) return false;
  // Each comparison counts as 0 or 1, so the sum is the number of inks in use. Cyan 0.2 with black
  // 0.5 gives 2 and therefore true; black alone gives 1 and false.
  return (c.c.f.cyan > 0) + (c.c.f.magenta > 0) + (c.c.f.yellow > 0) + (c.c.f.black > 0) > 1;
}

}  // namespace

// Converts each run's paint in place. This suits colours that change as a whole; ConvertText
// handles mixed process colours for a spot target before it gets here. Missing suite functions or
// a failed count end it without a change.
void ZR_InkConversion::ConvertTextRuns(AIArtHandle frame, size_t source) {
  ASInt32 n = 0;
  if (!sAITextFrameSuite || !sAITextFrameSuite->CountTextRuns || !sAITextFrameSuite->GetTextRunPaint ||
      !sAITextFrameSuite->SetTextRunPaint || sAITextFrameSuite->CountTextRuns(frame, &n))
    return;
  for (ASInt32 i = 0; i < n; ++i) {
    AIBoolean fillOn = false, strokeOn = false;
    AIFillStyle fill{};
    AIStrokeStyle stroke{};
    if (sAITextFrameSuite->GetTextRunPaint(frame, i, &fillOn, &fill, &strokeOn, &stroke)) continue;
    bool any = false;
    for (int part = 0; part < 2; ++part) {
      // Part 0 is the fill with scope bit 1, part 1 the stroke with scope bit 2. A paint that is
      // switched off is not converted.
      if (!(part == 0 ? fillOn : strokeOn) || !(depth_ & (part == 0 ? 1 : 2))) continue;
      AIColor& c = part == 0 ? fill.color : stroke.color;
      bool changed = false, several = false;
      float amount = 0;
      if (toCMYK_)
        ConvertColorToCMYK(c, source, &changed);
      else
        RemapColor(c, source, &changed, &amount, 1, &several);
      any = any || changed;
    }
    // Fill and stroke are written together, so a part that was not converted goes back as it was
    // read.
    if (any && sAITextFrameSuite->SetTextRunPaint(frame, i, fillOn, &fill, strokeOn, &stroke) == kNoErr)
      changed_ = true;
  }
}

// Takes the paint off the characters and puts it on the frame as paint fields, where
// ConvertArtStyle can split it. The pointers must refer to copies, as those from ConvertText do,
// because the runs are blanked before the paint is used. With both pointers null nothing is
// touched.
void ZR_InkConversion::MoveTextPaintToObject(AIArtHandle frame, const AIFillStyle* fill, const AIStrokeStyle* stroke) {
  if (!fill && !stroke) return;
  AIArtStyleHandle style = nullptr;
  if (sAIArtStyleSuite->GetArtStyle(frame, &style) || !style) return;
  AIArtStyleParser parser = nullptr;
  if (sAIArtStyleParserSuite->NewParser(&parser) || !parser) return;
  if (sAIArtStyleParserSuite->ParseStyle(parser, style)) {
    sAIArtStyleParserSuite->DisposeParser(parser);
    return;
  }
  // The characters' place among the paint fields: in this host, above every field of the frame.
  ASInt32 contents = sAIArtStyleParserSuite->CountPaintFields(parser);
  ASInt32 n = 0;
  sAITextFrameSuite->CountTextRuns(frame, &n);
  for (ASInt32 i = 0; i < n; ++i) {
    AIBoolean fillOn = false, strokeOn = false;
    AIFillStyle f{};
    AIStrokeStyle s{};
    if (sAITextFrameSuite->GetTextRunPaint(frame, i, &fillOn, &f, &strokeOn, &s) || (!fillOn && !strokeOn)) continue;
    // The characters get no colour and both switches off. If they kept their paint, they would
    // print over or under the new fields and the source ink would still be in the text.
    f.color = AIColor{};
    f.color.kind = kNoneColor;
    s.color = f.color;
    sAITextFrameSuite->SetTextRunPaint(frame, i, false, &f, false, &s);
  }
  bool fillGone = false, strokeGone = false;
  for (ASInt32 i = sAIArtStyleParserSuite->CountPaintFields(parser) - 1; i >= 0; --i) {
    void* field = nullptr;
    if (sAIArtStyleParserSuite->GetNthPaintField(parser, i, &field) || !field) continue;
    AIFillStyle f{};
    AIStrokeStyle s{};
    const bool isFill = sAIArtStyleParserSuite->IsFill(field);
    const bool none =
        isFill ? sAIArtStyleParserSuite->GetFill(field, &f, nullptr) == kNoErr && f.color.kind == kNoneColor
               : sAIArtStyleParserSuite->GetStroke(field, &s, nullptr) == kNoErr && s.color.kind == kNoneColor;
    // Removes at most one empty fill and one empty stroke, whose places the new fields take. Going
    // from the end keeps the indices still to be visited valid after a removal.
    if (!none || (isFill ? fillGone : strokeGone)) continue;
    (isFill ? fillGone : strokeGone) = true;
    sAIArtStyleParserSuite->RemovePaintField(parser, field);
    // A removal ahead of the characters' position moves it down by one. With two empty fields it
    // goes from 2 to 1 to 0.
    if (i < contents) --contents;
  }
  void* field = nullptr;
  if (fill && sAIArtStyleParserSuite->NewPaintField(parser, true, &field) == kNoErr && field) {
    sAIArtStyleParserSuite->SetFill(field, fill, nullptr);
    sAIArtStyleParserSuite->SetEvenOdd(field, true);
    sAIArtStyleParserSuite->InsertNthPaintField(parser, contents, field);
  }
  if (stroke && sAIArtStyleParserSuite->NewPaintField(parser, false, &field) == kNoErr && field) {
    sAIArtStyleParserSuite->SetStroke(field, stroke, nullptr);
    // The stroke aims one position before the fill, and the lower limit covers an empty list: with
    // contents at 0, -1 becomes 0, and the stroke is inserted ahead of the fill just added there.
    sAIArtStyleParserSuite->InsertNthPaintField(parser, std::max<ASInt32>(contents - 1, 0), field);
  }
  AIArtStyleHandle made = nullptr;
  if (sAIArtStyleParserSuite->CreateNewStyle(parser, &made) == kNoErr && made)
    sAIArtStyleSuite->SetArtStyle(frame, made);
  sAIArtStyleParserSuite->DisposeParser(parser);
  changed_ = true;
}

// Characters have a single fill and stroke and cannot hold a remainder beside a spot ink. For a
// process source and a spot target, the runs are therefore checked for mixed process colours
// first. Without one, or with another kind of source or target, each run is converted on its own
// and then the frame's style.
void ZR_InkConversion::ConvertText(AIArtHandle art, size_t source) {
  const AIColor sc = sources_[source]->GetColor();
  const bool processToSpot =
      (sc.kind == kGrayColor || sc.kind == kFourColor) && target_ && target_->GetColor().kind == kCustomColor;
  ASInt32 n = 0;
  if (processToSpot && sAITextFrameSuite && sAITextFrameSuite->CountTextRuns && sAITextFrameSuite->GetTextRunPaint &&
      sAITextFrameSuite->CountTextRuns(art, &n) == kNoErr) {
    struct Run {
      AIBoolean fillOn = false, strokeOn = false;
      AIFillStyle fill{};
      AIStrokeStyle stroke{};
    };
    // The paints are copied out of the frame, so they are still available after
    // MoveTextPaintToObject has blanked the runs. Runs that cannot be read are not part of the
    // check.
    std::vector<Run> runs;
    for (ASInt32 i = 0; i < n; ++i) {
      Run r;
      if (sAITextFrameSuite->GetTextRunPaint(art, i, &r.fillOn, &r.fill, &r.strokeOn, &r.stroke) == kNoErr)
        runs.push_back(r);
    }
    bool several = false;
    for (const Run& r : runs)
      several = several || (r.fillOn && SeveralProcessInks(r.fill.color)) ||
                (r.strokeOn && SeveralProcessInks(r.stroke.color));
    if (several) {
      // The runs' colour can only be split as the object's: when every run has the same paint.
      const Run* firstFill = nullptr;
      // Fills are compared with the first fill found and strokes with the first stroke. A pointer
      // that stays null means that no run has that paint, and no such field is added to the frame.
      const Run* firstStroke = nullptr;
      bool same = true;
      for (const Run& r : runs) {
        if (r.fillOn) {
          if (!firstFill) firstFill = &r;
          same = same && SameColour(r.fill.color, firstFill->fill.color);
        }
        if (r.strokeOn) {
          if (!firstStroke) firstStroke = &r;
          same = same && SameColour(r.stroke.color, firstStroke->stroke.color);
        }
      }
      if (same) {
        PostMessage("Text object has been changed.",
                    "The process to spot ink conversion of the text object(s) transformed the character fill/stroke "
                    "to the object fill/stroke.",
                    art);
        HandOverArt(art);
        MoveTextPaintToObject(art, firstFill ? &firstFill->fill : nullptr,
                              firstStroke ? &firstStroke->stroke : nullptr);
      } else {
        PostMessage("Ink conversion didn't proceed in text object.",
                    "The process to spot ink conversion cannot proceed because of the text object containing parts "
                    "colored by more than one process ink.",
                    art);
        HandOverArt(art);
      }
      // After a move, this call splits the new fields of the frame. When the runs differ, their
      // paints keep the source ink, and only the frame's own appearance is converted.
      ConvertArtStyle(art, source);
      return;
    }
  }
  ConvertTextRuns(art, source);
  ConvertArtStyle(art, source);
}
