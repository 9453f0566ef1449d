/*
 * Replaces source inks by a target ink, removes them, or turns them into their process values,
 * throughout a document or an art set. The two entry points load the base inks and pass each
 * object to ConvertWalk, which runs the source inks over it one after another; ConvertArt then
 * chooses the handling by art type. RemapColor and ConvertColorToCMYK decide about a single colour
 * and edit a copy or a record first, so a colour that cannot be converted stays as it was and is
 * counted in unconverted_. Ink mixes are changed through their "@QX:M:" names, which state the
 * shares, and the resulting custom colour is then looked up or made by name. changed_ gathers
 * whether the document has to be marked as modified.
 */
#include "ZRInkConversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "BaseInks.h"
#include "TrelvoSuite.h"
#include "InkHost.h"
#include "InkLayers.h"
#include "zrw_artiterator.h"
#include "OutsideSuites.h"
#include "QuorKernelSuites.h"
#include "ZRArtInkScanner.h"
#include "ZRInk.h"
#include "zrw_ailanguage.h"
#include "zrw_colors.h"
#include "zrw_utilities.h"

namespace {

// Points into c itself, so writing through the result changes the colour. The values mean
// something only while c is a four-colour one; the mask keeps the index within 0..3.
double* Channel(AIColor& c, int index) {
  double* v[4] = {&c.c.f.cyan, &c.c.f.magenta, &c.c.f.yellow, &c.c.f.black};
  return v[index & 3];
}

bool HasKeyUp(AIArtHandle art, const char* key) {
  // Looks at the object and then at each container above it, so a key on a group covers its
  // contents. The guard ends the walk if the chain of parents does not.
  for (int guard = 0; art && guard < 2000; ++guard) {
    AIDictionaryRef d = nullptr;
    if (sAIArtSuite->GetDictionary(art, &d) == kNoErr && d) {
      bool known = sAIDictionarySuite->IsKnown(d, sAIDictionarySuite->Key(key));
      // Released before the answer is used, so that neither way out of the loop keeps the
      // reference.
      InkRelease(d);
      if (known) return true;
    }
    AIArtHandle parent = nullptr;
    if (sAIArtSuite->GetArtParent(art, &parent)) break;
    art = parent;
  }
  return false;
}

}  // namespace

ZR_InkConversion::ZR_InkConversion(ZRInkRecordList* reference, std::vector<ZRBaseInk*> sources, ZRBaseInk* target,
                                   ASInt32 depth)
    : reference_(reference), depth_(depth) {
  // Copies: the document's ink list, which the caller's inks belong to, is read again when the
  // conversion's own changes of swatches and colours are notified.
  owned_.reserve(sources.size() + 1);
  // sources_ and target_ are plain pointers into owned_. Each copy has its own allocation, so the
  // pointers hold even when owned_ grows.
  for (ZRBaseInk* s : sources) {
    owned_.push_back(std::make_unique<ZRBaseInk>(*s));
    owned_.back()->SetWriteThrough(false);
    sources_.push_back(owned_.back().get());
  }
  if (target) {
    owned_.push_back(std::make_unique<ZRBaseInk>(*target));
    owned_.back()->SetWriteThrough(false);
    target_ = owned_.back().get();
  }
  // Each suite is acquired on its own and may be missing; code that uses one tests its pointer
  // first, as ConvertPatternArt does.
  const void* block = nullptr;
  if (sSPBasicSuite &&
      sSPBasicSuite->AcquireSuite(kQDChannelMappingSuite, kQDChannelMappingSuiteVersion, &block) == kNoErr)
    mapping_ = static_cast<const ChannelMappingSuite*>(block);
  if (sSPBasicSuite && sSPBasicSuite->AcquireSuite(kAIPluginGroupSuite, kAIPluginGroupSuiteVersion, &block) == kNoErr)
    pluginGroups_ = static_cast<const AIPluginGroupSuite*>(block);
  if (sSPBasicSuite && sSPBasicSuite->AcquireSuite(kAIMeshVertexSuite, kAIMeshVertexSuiteVersion, &block) == kNoErr)
    meshVertices_ = static_cast<const AIMeshVertexSuite*>(block);
  if (sSPBasicSuite && sSPBasicSuite->AcquireSuite(kAIPatternSuite, kAIPatternSuiteVersion, &block) == kNoErr)
    patterns_ = static_cast<const AIPatternSuite*>(block);
  ASInt32 client = 0;
  // The group stays open for the life of this object, so the messages posted during a conversion
  // are filed together; the destructor closes it.
  if (const VornMessageCenterSuite* centre = GetMessageCenter(&client); centre && centre->OpenGroup)
    group_ = centre->OpenGroup(client, "Ink Manager: Art Conversion", "Ink Manager: Art Conversion");
}

ZR_InkConversion::~ZR_InkConversion() {
  if (mapping_ && sSPBasicSuite) sSPBasicSuite->ReleaseSuite(kQDChannelMappingSuite, kQDChannelMappingSuiteVersion);
  if (pluginGroups_ && sSPBasicSuite) sSPBasicSuite->ReleaseSuite(kAIPluginGroupSuite, kAIPluginGroupSuiteVersion);
  if (meshVertices_ && sSPBasicSuite) sSPBasicSuite->ReleaseSuite(kAIMeshVertexSuite, kAIMeshVertexSuiteVersion);
  if (patterns_ && sSPBasicSuite) sSPBasicSuite->ReleaseSuite(kAIPatternSuite, kAIPatternSuiteVersion);
  if (group_)
    if (const VornMessageCenterSuite* centre = GetMessageCenter(nullptr); centre && centre->CloseGroup)
      centre->CloseGroup(group_);
}

bool ZR_InkConversion::ColorUsesInk(const AIColor& c, size_t source, bool keepEmpty) {
  const ZRBaseInk* s = sources_[source];
  // The registration colour needs its own test: the set below is built without expanding
  // registration and would be empty for it, so no name could match.
  if (c.kind == kCustomColor && s->IsRegistrationSwatch()) {
    AICustomColor cc{};
    if (InkCustomColorValid(c.c.c.color) && sAICustomColorSuite->GetCustomColor(c.c.c.color, &cc) == kNoErr &&
        (cc.flags & kCustomRegistrationColor))
      return true;
  }
  ZRInk set(c, reference_, false, nullptr, keepEmpty);
  // Names are compared exactly. With keepEmpty, an ink present at zero strength counts as used
  // too.
  for (int i = 0; i < set.Count(); ++i)
    if (std::strcmp(set.At(i)->GetName(), s->GetName()) == 0) return true;
  return false;
}

int ZR_InkConversion::MoveToTargetProcess(AIColor& w, size_t source, int share) {
  const ZRBaseInk* s = sources_[source];
  int to = ZRProcessIndex(target_->GetName());
  int result = 0;
  if (w.kind == kCustomColor) {
    result = share;
    // A share of 1 to 99 scales the strength: host tint 0.2 and share 50 give 0.8 * 50 / 100 =
    // 0.4. Any other share, including the 0 and 100 at the ends, leaves the strength whole.
    double f = 1.0 - w.c.c.tint;
    if (share >= 1 && share <= 99) f = std::min(1.0, share * f / 100.0);
    w = AIColor{};
    w.kind = kFourColor;
    const AIColor& tc = target_->GetColor();
    // The target's four values are scaled by that strength, so a unit colour such as Process Cyan
    // gets it in one channel. The cast is only for reading.
    for (int i = 0; i < 4; ++i) *Channel(w, i) = tc.kind == kFourColor ? f * *Channel(const_cast<AIColor&>(tc), i) : 0;
  } else if (w.kind == kFourColor) {
    int from = ZRProcessIndex(s->GetName());
    if (from >= 0) {
      // Read before the channel is cleared, so that a source and target of the same name keep
      // their value.
      double v = *Channel(w, from);
      *Channel(w, from) = 0;
      if (to >= 0) *Channel(w, to) += v;
    }
    // Moving cyan 0.7 onto magenta 0.5 gives 1.2, which is cut to 1.0.
    for (int i = 0; i < 4; ++i) *Channel(w, i) = std::clamp(*Channel(w, i), 0.0, 1.0);
  }
  changed_ = true;
  return result;
}

ASErr ZR_InkConversion::RemapColor(AIColor& colour, size_t source, bool* changed, float* amount, int mode,
                                   bool* several) {
  *changed = false;
  if (several) *several = false;
  // The work is done on a copy. The caller's colour is written only on the paths that also set
  // changed, so an early return leaves it alone.
  AIColor w = colour;
  bool matched = false;
  ZRW_CustomColorRecord def;
  switch (w.kind) {
    case kGrayColor:
      matched = ColorUsesInk(w, source, false);
      // A grey is the ink Process Black. It is rewritten as a four-colour black of the same value,
      // so that the process branch below can handle it.
      if (matched) {
        double g = w.c.g.gray;
        w = AIColor{};
        w.kind = kFourColor;
        w.c.f.black = g;
      }
      break;
    case kFourColor:
      matched = ColorUsesInk(w, source, false);
      break;
    case kCustomColor: {
      if (!InkCustomColorValid(w.c.c.color) || !ZRW_ReadCustomColor(&def, w.c.c.color)) break;
      // For a spot colour, zero strength counts as use, so an object painted with the ink at 0
      // percent is remapped too. For a global process colour, components of zero do not count.
      matched = ColorUsesInk(w, source, (def.flags & kCustomSpotColor) != 0);
      if (matched && def.flags == 0 && def.kind == kCustomFourColor) {
        double s = 1.0 - w.c.c.tint;
        w = AIColor{};
        w.kind = kFourColor;
        // The colour turns into plain four-colour values with its tint worked in, for example 0.8
        // at host tint 0.5 becomes 0.4, and no longer refers to the custom colour.
        for (int i = 0; i < 4; ++i) *Channel(w, i) = s * def.values[i];
      }
      break;
    }
    case kPattern:
      // The fill itself keeps the same pattern, so matched stays false and changed is not set for
      // the caller.
      ConvertPatternArt(w.c.p.pattern, source);  // the pattern's own art takes the conversion
      break;
    default:
      break;
  }
  if (!matched) return kNoErr;
  const AIColor& t = target_ ? target_->GetColor() : AIColor{kNoneColor, {}};
  // No target, a target without colour and a target named "[None]" all mean that the source ink is
  // removed.
  bool targetNone = !target_ || t.kind == kNoneColor || std::strcmp(target_->GetName(), "[None]") == 0;
  if (w.kind == kFourColor) {
    int from = ZRProcessIndex(sources_[source]->GetName());
    if (targetNone) {
      // Only the source's channel is cleared; the object's other process inks stay.
      if (from >= 0) *Channel(w, from) = 0;
    } else if (t.kind == kFourColor) {
      MoveToTargetProcess(w, source);
    } else if (t.kind == kCustomColor) {
      // The source's value becomes the strength of the spot target and is also reported through
      // amount.
      double a = from >= 0 ? *Channel(w, from) : 1.0;
      if (from >= 0) *Channel(w, from) = 0;
      if (amount) *amount = static_cast<float>(a);
      bool others = false;
      // Remainders below 0.0001 count as nothing, so rounding does not make a pure colour look
      // mixed.
      for (int i = 0; i < 4; ++i) others = others || *Channel(w, i) >= 0.0001;
      // Take cyan 0.6 and magenta 0.3 with a cyan source. Mode 1 replaces the whole colour by the
      // target at strength 0.6. Mode 2 does that only when no other process ink is left; here it
      // leaves 0/0.3/0/0 in the colour and reports 0.6 and several. Any other mode leaves the
      // remainder in the colour even when it is empty.
      if (others || mode != 2) {
        if (several) *several = true;
        if (mode != 1) {
          colour = w;
          *changed = true;
          changed_ = true;
          return kNoErr;
        }
      }
      w = t;
      // The host's tint is the reverse of strength: a share of 0.6 becomes tint 0.4.
      w.c.c.tint = 1.0 - a;
    }
  } else if (w.kind == kCustomColor) {
    double s = 1.0 - w.c.c.tint;
    bool mix = std::strncmp(def.name, "@QX:M:", 6) == 0;
    if (mix) {
      // The source's share leaves the mix, the target's comes in with the same share.
      ZRW_CustomColorRecord m;
      if (!targetNone && t.kind == kFourColor) {
        ZRInk set(w, reference_, false, nullptr, false);
        int count = set.Count();
        // An ink present both as process ink and as custom colour counts as one here, so such a
        // mix still takes the branch for a single ink.
        CountProcessTwinsOnce(set, count);
        if (count == 1) {  // the mix is the source alone: its share of the process ink
          int p = RemoveSourceFromMix(w, m, source);
          // w is still the custom colour at this point, so its strength is scaled by the share:
          // "@QX:M:40a" at host tint 0 puts 0.4 into the target's channel.
          MoveToTargetProcess(w, source, p);
          *changed = true;
          colour = w;
          return kNoErr;
        }
      }
      int p = RemoveSourceFromMix(w, m, source);
      // The order matters: the source has to be out of the name before the target comes in, and
      // ComputeMixValues then works the values out anew from the finished name.
      ASErr added = targetNone ? kNoErr : AddTargetToMix(m, p);
      if (added == kZRNoBaseInkColour || (added == kNoErr && !ComputeMixValues(m))) {
        // An ink of the new mix has no colour: the mix would come out lighter, so it stays.
        ++unconverted_;
        return kNoErr;
      }
      if (added) return added;
      std::string name = m.name;
      // ComputeMixValues may have turned a mix of one full-strength spot ink into that ink's own
      // colour, whose name has no mix prefix; this colour goes the custom colour way below.
      const bool stillMix = name.compare(0, 6, "@QX:M:") == 0;
      if (!targetNone && t.kind == kFourColor && stillMix && !MixHasNonProcessInk(name)) {
        w = AIColor{};
        w.kind = kFourColor;
        for (int i = 0; i < 4; ++i) {
          char letter = BaseInkLetter(kZRProcessInkNames[i]);
          std::vector<std::pair<int, char>> parts;
          ZRInk::ParseMixSpec(m.name, parts);
          for (const auto& [pct, l] : parts)
            if (letter && l == letter) *Channel(w, i) = pct / 100.0;
        }
      } else {
        AICustomColorHandle h = FindOrCreateCustomColor(m);
        // Without a custom colour for the new mix, the object keeps its old one.
        if (!h) return kNoErr;
        w = AIColor{};
        w.kind = kCustomColor;
        w.c.c.color = h;
        // The new mix takes over the strength that the old one had in this object.
        w.c.c.tint = 1 - s;
      }
      *changed = true;
      changed_ = true;
      colour = w;
      return kNoErr;
    }
    if (targetNone) {
      w = AIColor{};
      w.kind = kNoneColor;
    } else if (t.kind == kCustomColor) {
      double tint = w.c.c.tint;
      w = t;
      // Only the ink changes: an object at 30 percent of the source gets 30 percent of the target.
      w.c.c.tint = tint;
      if (amount) *amount = static_cast<float>(s);
    } else if (t.kind == kFourColor) {
      MoveToTargetProcess(w, source);
    }
  }
  *changed = true;
  changed_ = true;
  colour = w;
  return kNoErr;
}

// A mix can name one ink twice over, as the process ink and as a custom colour whose name begins
// with that process name. If both stand for the same channel, count drops by one, so 2 becomes 1;
// it is never lowered by more.
void ZR_InkConversion::CountProcessTwinsOnce(const ZRInk& inks, int& count) {
  if (count < 2) return;
  int processIndex = -1, customIndex = -1;
  for (int i = 0; i < inks.Count(); ++i) {
    const ZRBaseInk* ink = const_cast<ZRInk&>(inks).At(i);
    const AIColor& c = ink->GetColor();
    if (c.kind == kFourColor) {
      const double v[4] = {c.c.f.cyan, c.c.f.magenta, c.c.f.yellow, c.c.f.black};
      for (int k = 0; k < 4; ++k)
        if (v[k] != 0) {
          processIndex = k;
          break;
        }
    } else if (c.kind == kCustomColor) {
      for (int k = 0; k < 4; ++k)
        if (std::strncmp(ink->GetName(), kZRProcessInkNames[k], std::strlen(kZRProcessInkNames[k])) == 0)
          customIndex = k;
    }
  }
  if (processIndex >= 0 && customIndex >= 0 && processIndex == customIndex) --count;
}

bool ZR_InkConversion::AddInkAmountToMix(double amount, const char* ink, std::string& spec) {
  // An ink with no amount needs no letter, so it is not made a base ink for nothing.
  if (amount == 0) return true;
  EnsureBaseInk(ink);
  char letter = BaseInkLetter(ink);
  // False when the ink has no letter (its share could not be written: the mix would be lighter)
  // or the name would be cut (another mix).
  return letter && AddAmountToMix(spec, letter, amount);
}

// Finds what replaces a source ink in a colour. On true, either mix is false and the four values
// of r are the process colour, or mix is true and r names another ink mix. A mix holding the
// source is rewritten; for the source's own colour the ink book is asked first and the colour's
// definition after it.
bool ZR_InkConversion::ProcessEquivalent(const AIColor& colour, ZRW_CustomColorRecord& r, bool* mix, size_t source) {
  r = ZRW_CustomColorRecord{};
  r.kind = kCustomFourColor;
  *mix = false;
  const ZRBaseInk* s = sources_[source];
  if (colour.kind != kCustomColor || s->GetColor().kind != kCustomColor) return false;
  ZRW_CustomColorRecord p, sd;
  if (!InkCustomColorValid(colour.c.c.color) || !ZRW_ReadCustomColor(&p, colour.c.c.color)) return false;
  if (!InkCustomColorValid(s->GetColor().c.c.color) || !ZRW_ReadCustomColor(&sd, s->GetColor().c.c.color)) return false;
  if (std::strcmp(p.name, sd.name) != 0) {
    // The source's base-ink colour, "@QX:Ba:Gold" for a source named Gold, counts as the source
    // itself.
    const bool baseOfSource =
        std::strncmp(p.name, "@QX:B", 5) == 0 && std::strlen(p.name) > 7 && std::strcmp(p.name + 7, s->GetName()) == 0;
    if (!baseOfSource) {
      if (std::strncmp(p.name, "@QX:M:", 6) != 0) return false;
      // An ink mix: the source's share leaves it and comes back as its process values.
      ZRInk set(colour, reference_, false, nullptr, false);
      int v = -1;
      for (int i = 0; i < set.Count(); ++i)
        if (std::strcmp(set.At(i)->GetName(), s->GetName()) == 0) {
          // Mix names state shares in whole percent, so the tint is rounded back to the number in
          // the name.
          v = static_cast<int>(std::lround(set.At(i)->GetTint() * 100));
          break;
        }
      char letter = BaseInkLetter(s->GetName());
      if (v < 0 || !letter) return false;
      std::string name = p.name;
      // Written as the name writes it: 30 percent of ink a is "30a", the full share is the bare
      // "a". The search starts at 6 so that it cannot hit the prefix.
      std::string component = v >= 100 ? std::string(1, letter) : std::to_string(v) + letter;
      size_t at = name.find(component, 6);
      if (at != std::string::npos) name.erase(at, component.size());
      for (int x = 0; x < 4; ++x)
        if (!AddInkAmountToMix(std::min(v * sd.values[x] / 100.0, 1.0), kZRProcessInkNames[x], name)) return false;
      NormaliseMixName(name);
      if (MixHasNonProcessInk(name)) {
        r = p;
        ZRCopyText(r.name, name.c_str(), sizeof r.name);
        // The record now describes another colour, so it must not keep the handle of the old mix.
        r.handle = nullptr;
        if (!FindOrCreateCustomColor(r)) return false;
        *mix = true;
      } else {
        // Only process inks are left, so no custom colour is needed: the values of the mix serve
        // as four-colour values.
        r = p;
        r.kind = kCustomFourColor;
      }
      return true;
    }
  }
  // The source's own colour (or its base-ink colour): the ink book's process values first.
  if (const VornInkBookSuite* books = GetInkBookSuite()) {
    double cmyk[4] = {0, 0, 0, 0};
    AIBoolean inGamut = false;
    // Slot 22 of the ink book suite: the colour's process values under D50.
    if (books->GetColorWorkingCMYK && books->GetColorWorkingCMYK(s->GetName(), cmyk, &inGamut)) {
      r = sd;
      r.kind = kCustomFourColor;
      for (int i = 0; i < 4; ++i) r.values[i] = cmyk[i];
      return true;
    }
  }
  // Without an ink book answer, two colours of the same name may still be defined differently;
  // only an equal kind and equal values allow the source's definition to be used.
  if (p.kind != sd.kind) return false;
  auto same = [&](int n) {
    for (int i = 0; i < n; ++i)
      if (p.values[i] != sd.values[i]) return false;
    return true;
  };
  if (sd.kind == kCustomFourColor) {
    if (!same(4)) return false;
    r = sd;
    return true;
  }
  if ((sd.kind != kCustomLabColor && sd.kind != kCustomThreeColor) || !same(3)) return false;
  AIFloat in[4] = {static_cast<AIFloat>(sd.values[0]), static_cast<AIFloat>(sd.values[1]),
                   static_cast<AIFloat>(sd.values[2]), 0};
  AIFloat cmyk[4] = {0, 0, 0, 0};
  AIBoolean inGamut = true;
  // This suite returns an error code, so non-zero means that there is no equivalent, whereas
  // non-zero from the ink book call above means success.
  if (sAIColorConversionSuite->ConvertSampleColor(sd.kind == kCustomLabColor ? kAILabColorSpace : kAIRGBColorSpace, in,
                                                  kAICMYKColorSpace, cmyk, &inGamut))
    return false;
  r = sd;
  r.kind = kCustomFourColor;
  for (int i = 0; i < 4; ++i) r.values[i] = cmyk[i];
  return true;
}

void ZR_InkConversion::ApplyProcessEquivalent(AIColor& colour, const ZRW_CustomColorRecord& eq, bool mix,
                                              double strength) {
  if (mix) {
    // The colour was made or found by ProcessEquivalent and is looked up by name again, since the
    // record has no handle. If the look-up fails, the paint stays as it is.
    if (AICustomColorHandle h = ZRW_FindCustomColorByName(eq.name)) {
      colour = AIColor{};
      colour.kind = kCustomColor;
      colour.c.c.color = h;
      colour.c.c.tint = 1 - strength;
    }
  } else {
    colour = AIColor{};
    colour.kind = kFourColor;
    // The tint is worked into the values, because a four-colour paint has none: 0.6 at strength
    // 0.5 becomes 0.3.
    for (int i = 0; i < 4; ++i) *Channel(colour, i) = std::min(1.0, strength * eq.values[i]);
  }
  changed_ = true;
}

ASErr ZR_InkConversion::ConvertColorToCMYK(AIColor& colour, size_t source, bool* changed) {
  *changed = false;
  if (colour.kind == kCustomColor) {
    // Zero strength counts as use, so that a spot ink painted at 0 percent is converted as well.
    if (!ColorUsesInk(colour, source, true)) return kNoErr;
    ZRW_CustomColorRecord eq;
    bool mix = false;
    if (!ProcessEquivalent(colour, eq, &mix, source)) {
      // Without an equivalent the colour stays: turning it into CMYK 0/0/0/0 would make it white.
      ++unconverted_;
      return kNoErr;
    }
    // The strength is passed as a number because the callee clears the colour, and the tint with
    // it, before using it.
    ApplyProcessEquivalent(colour, eq, mix, 1.0 - colour.c.c.tint);
    *changed = true;
    return kNoErr;
  }
  if (colour.kind == kPattern) {
    ConvertPatternArt(colour.c.p.pattern, source);
    return kNoErr;
  }
  if (colour.kind == kGradient && sAIGradientSuite) {
    ASInt16 n = 0;
    ASErr last = sAIGradientSuite->GetGradientStopCount(colour.c.b.gradient, &n);
    for (ASInt16 i = 0; i < n; ++i) {
      AIGradientStop stop{};
      // A stop that cannot be read is passed over and the others are still converted.
      if ((last = sAIGradientSuite->GetNthGradientStop(colour.c.b.gradient, i, &stop))) continue;
      bool c = false;
      ConvertColorToCMYK(stop.color, source, &c);
      if (c) {
        // The stop is a copy, so it has to be written back; unchanged stops are not touched. The
        // function returns the host's last answer, not whether a stop could be converted.
        last = sAIGradientSuite->SetNthGradientStop(colour.c.b.gradient, i, &stop);
        *changed = true;
      }
    }
    return last;
  }
  return kNoErr;
}

void ZR_InkConversion::ConvertPatternArt(AIPatternHandle pattern, size_t source) {
  AIArtHandle root = nullptr;
  // openPatterns_ holds the patterns being converted at this moment. A pattern whose art leads
  // back to itself, directly or through another pattern, is not entered again, and nesting stops
  // at 64.
  if (!pattern || !patterns_ || !patterns_->GetPatternArt || openPatterns_.size() >= 64 ||
      std::find(openPatterns_.begin(), openPatterns_.end(), pattern) != openPatterns_.end() ||
      patterns_->GetPatternArt(pattern, &root) || !root)
    return;
  openPatterns_.push_back(pattern);
  AIArtHandle child = nullptr;
  std::vector<AIArtHandle> kids;
  // The children are collected first, because converting one may replace it and break the chain of
  // siblings.
  for (sAIArtSuite->GetArtFirstChild(root, &child); child;) {
    kids.push_back(child);
    if (sAIArtSuite->GetArtSibling(child, &child)) break;
  }
  for (AIArtHandle a : kids) ConvertInside(a, source, 3);
  // Pairs with the push above, so the same pattern can be entered again later, for instance for
  // the next source ink.
  openPatterns_.pop_back();
}

void ZR_InkConversion::ConvertArt(AIArtHandle art, size_t source) {
  // Follows the replacements made for earlier source inks, so that the work goes to the object now
  // in the document. An entry pointing to itself ends the chain, and the guard ends a circular
  // one.
  for (int guard = 0; guard < 64; ++guard) {  // a replaced object may itself have been replaced
    auto it = replaced_.find(art);
    if (it == replaced_.end() || it->second == art) break;
    art = it->second;
  }
  ASInt16 type = kUnknownArt;
  if (sAIArtSuite->GetArtType(art, &type)) return;
  const char* alert = type == kSymbolArt       ? "Cannot convert inks in symbol art."
                      : type == kForeignArt    ? "Cannot convert inks in foreign art."
                      : type == kLegacyTextArt ? "Please convert legacy text first."
                                               : nullptr;
  // One flag serves the three texts: the first such object decides which is shown. The alert does
  // not end the work; these types go on to ConvertArtStyle below.
  if (alert && !artAlertShown_) {
    artAlertShown_ = true;
    ZRW_ShowErrorAlert("%s", QX_TranslateText(alert));
  }
  if (type == kPlacedArt || type == kRasterArt) {
    ConvertImage(art, source, type == kPlacedArt);
    return;
  }
  if (type == kPluginArt) {
    ConvertPluginArt(art, source);
    return;
  }
  if (type == kMeshArt) {
    ConvertMesh(art, source);
    return;
  }
  if (type == kTextFrameArt) {
    ConvertText(art, source);
    return;
  }
  ConvertArtStyle(art, source);
}

// Every source ink in one object, then the message about effects the remapping met.
void ZR_InkConversion::ConvertWalk(AIArtHandle art) {
  complexEffects_ = false;
  // Each source works on the result of the one before, so the order of the sources can matter. The
  // flag is cleared per object, so the message names this one and comes at most once for it.
  for (size_t s = 0; s < sources_.size(); ++s) ConvertArt(art, s);
  if (complexEffects_)
    PostMessage("Complex effects on fills or strokes encountered during ink remapping.",
                "The document contains fill(s) or stroke(s) with effect(s). The ink remapping from process to spot "
                "ink may lead to unpredicted results.",
                art);
}

void ZR_InkConversion::PostMessage(const char* title, const char* text, AIArtHandle art) {
  ASInt32 client = 0;
  const VornMessageCenterSuite* centre = GetMessageCenter(&client);
  if (!centre || !centre->PostMessage) return;
  // Posted under the client: the message centre files it in the client's open group.
  ASInt32 id = centre->PostMessage(client, 4, QX_TranslateText(title), QX_TranslateText(text));
  // An id of 0 stands for no message, so there is nothing to attach the object to.
  if (art && id && centre->AttachArt) centre->AttachArt(id, art);
}

void ZR_InkConversion::HandOverArt(AIArtHandle art) {
  const VornMessageCenterSuite* centre = GetMessageCenter(nullptr);
  if (art && centre && centre->HandOverArt) centre->HandOverArt(art);
}

void ZR_InkConversion::ConvertDocument(bool toCMYK) {
  artAlertShown_ = baseInkAlertShown_ = false;  // the document walk shows its alerts once each
  toCMYK_ = toCMYK;
  changed_ = false;
  cancelled_ = false;
  // Loaded before any object is converted, since reading and rewriting mixes depends on the
  // letters of the base inks.
  LoadBaseInks();
  bool showHidden = false, showNonPrinting = false;
  InkPrefs_GetBoolean(kInkManagerSection, "INKPREF_SHOW_NON_VISIBLE", &showHidden);
  InkPrefs_GetBoolean(kInkManagerSection, "INKPREF_SHOW_NON_PRINTING", &showNonPrinting);
  std::vector<AIArtHandle> arts;
  ZRArtInkScanner::ForEachDocumentArt(
      !showHidden, !showNonPrinting,
      [](AIArtHandle a, void* p) { static_cast<std::vector<AIArtHandle>*>(p)->push_back(a); }, &arts);
  ZRW_SetProgressText("Converting selected inks...");
  int n = 0;
  for (AIArtHandle art : arts) {
    // Cancelling takes effect between objects; those already converted stay converted.
    if (sAIUserSuite && sAIUserSuite->Cancel()) {
      cancelled_ = true;
      break;
    }
    if (sAIUserSuite) sAIUserSuite->UpdateProgress(++n, static_cast<ASInt32>(arts.size()));
    AILayerHandle layer = nullptr;
    if (sAIArtSuite->GetLayerOfArt(art, &layer) == kNoErr && layer && IsCadLayer(layer)) continue;
    // The key may sit on the object or on any container above it.
    if (HasKeyUp(art, "VB_InkMan_Skip_Art_For_Ink_Conversion")) continue;
    // The walk of the options 1065 lists a compound path, not its member paths.
    AIArtHandle parent = nullptr;
    ASInt16 parentType = kUnknownArt;
    if (sAIArtSuite->GetArtParent(art, &parent) == kNoErr && parent &&
        sAIArtSuite->GetArtType(parent, &parentType) == kNoErr && parentType == kCompoundPathArt)
      continue;
    ConvertWalk(art);
  }
  // Reached after a cancel too, since the objects converted up to then have changed the document.
  if (changed_) InkSetDocumentModified();
  if (sAIUserSuite) sAIUserSuite->CloseProgress();
}

ASErr ZR_InkConversion::ConvertArtSet(AIArtSet set, bool toCMYK) {
  toCMYK_ = toCMYK;
  // The alert flags are not cleared here, so an alert this object has already shown is not
  // repeated for the next set.
  changed_ = false;
  LoadBaseInks();
  size_t count = 0;
  if (!set || !sAIArtSetSuite) return kNoErr;  // no set: nothing to convert
  // The caller gets the host's last answer: a set the host does not know is its error.
  ASErr result = sAIArtSetSuite->CountArtSet(set, &count);
  if (result) return result;
  for (size_t i = 0; i < count; ++i) {
    AIArtHandle art = nullptr;
    // An entry the host cannot give is passed over. A later success overwrites its error, so only
    // the last answer reaches the caller.
    if ((result = sAIArtSetSuite->IndexArtSet(set, i, &art)) != kNoErr || !art) continue;
    // The object and everything inside it as the framework's iterator lists them with the
    // options 1065: containers as well as their contents, guides left out.
    ZRW_ArtIterator it(art);
    it.SetOptions(1065);
    for (AIArtHandle a = nullptr; it.Next(&a);) ConvertWalk(a);
  }
  if (changed_) InkSetDocumentModified();
  return result;
}

// ---------------------------------------------------------------- ink mixes

ASErr ZR_InkConversion::EnsureBaseInk(const char* name) {
  ASErr e = AddBaseInk(name);
  if (e == kZRNameTooLong) {
    // Both alerts share one flag, so whichever comes first also silences the other until the next
    // document walk.
    if (!baseInkAlertShown_) ZRW_ShowErrorAlert("Cannot make a base ink from %s: name of ink is too long (>24).", name);
    baseInkAlertShown_ = true;
    return e;
  }
  if (e == kZRBaseInksFull) {
    if (!baseInkAlertShown_) ZRW_ShowErrorAlert("Maximum number of base inks (26) have been added.");
    baseInkAlertShown_ = true;
    return e;
  }
  char letter = BaseInkLetter(name);
  // The result is kNoErr even though the ink has no letter, so callers that need the letter have
  // to look it up again afterwards.
  if (!letter) return kNoErr;
  // The reference list learns the letter as well, because ZRInk asks that list first when it reads
  // a mix.
  if (ZRBaseInk* ink = reference_->Find(name)) {
    ink->SetIsBaseInk(true);
    ink->SetBaseLetterChecked(letter);
    reference_->SaveWithMode(0);
  }
  return kNoErr;
}

// Fills m with the mix as it is without the source and returns the source's share in whole
// percent. The values and the name are both reduced; the colour passed in is not changed.
int ZR_InkConversion::RemoveSourceFromMix(const AIColor& colour, ZRW_CustomColorRecord& m, size_t source) {
  const ZRBaseInk* s = sources_[source];
  char letter = BaseInkLetter(s->GetName());
  // There is no mix to take the source from, so m becomes an empty one and the full share is
  // reported; the target then comes in at 100 percent.
  if (colour.kind != kCustomColor || !letter) {
    m = ZRW_CustomColorRecord{};
    std::strcpy(m.name, "@QX:M:");
    return 100;
  }
  ZRW_ReadCustomColor(&m, colour.c.c.color);
  // A base-ink colour is no mix: it is left as read, with share 0.
  if (std::strncmp(m.name, "@QX:B", 5) == 0) return 0;
  ZRInk set(colour, reference_, false, nullptr, false);
  int p = 0;
  for (int i = 0; i < set.Count(); ++i)
    if (std::strcmp(set.At(i)->GetName(), s->GetName()) == 0) {
      p = static_cast<int>(std::lround(set.At(i)->GetTint() * 100));
      break;
    }
  // The source is not in the mix, so values and name stay as they were read.
  if (p == 0) return 0;
  double sv[4] = {0, 0, 0, 0};
  const AIColor& sc = s->GetColor();
  if (sc.kind == kFourColor) {
    for (int i = 0; i < 4; ++i) sv[i] = *Channel(const_cast<AIColor&>(sc), i);
  } else if (sc.kind == kCustomColor) {
    ZRW_CustomColorRecord d;
    if (ZRW_ReadCustomColor(&d, sc.c.c.color))
      for (int i = 0; i < 4; ++i) sv[i] = d.values[i];
  }
  // With cyan 0.5 in the mix and a source of cyan 0.5 at 40 percent, 0.5 - 40 * 0.5 / 100 leaves
  // 0.3. The clamp catches results just below zero.
  for (int i = 0; i < 4; ++i) m.values[i] = std::clamp(m.values[i] - (p == 100 ? sv[i] : p * sv[i] / 100.0), 0.0, 1.0);
  std::string name = m.name;
  std::string component = p == 100 ? std::string(1, letter) : std::to_string(p) + letter;
  size_t at = name.find(component, 6);
  if (at != std::string::npos) name.erase(at, component.size());
  size_t lf = name.find('\n');
  if (lf != std::string::npos) name.resize(lf);
  ZRCopyText(m.name, name.c_str(), sizeof m.name);
  return p;
}

// Reads the "@QX:B" colour of the base ink of that letter, or the fixed definition of a process
// name; false when there is neither.
static bool ReadBaseInkColour(char letter, ZRW_CustomColorRecord& out) {
  // The letters count from 'a' as index 0; an empty name means that no ink has this letter.
  std::string ink = BaseInkName(letter - 'a');
  if (ink.empty()) return false;
  AICustomColor def{};
  // Process inks have a fixed definition and so need no "@QX:B" colour in the document.
  if (ProcessNameDefinition(ink.c_str(), &def)) {
    out.kind = kCustomFourColor;
    out.flags = kCustomSpotColor;
    out.values[0] = def.c.f.cyan, out.values[1] = def.c.f.magenta, out.values[2] = def.c.f.yellow,
    out.values[3] = def.c.f.black;
    ZRCopyText(out.name, ink.c_str(), sizeof out.name);
    return true;
  }
  std::string baseName = "@QX:B" + std::string(1, letter) + ":" + ink;
  AICustomColorHandle h = ZRW_FindCustomColorByName(baseName.c_str());
  return h && ZRW_ReadCustomColor(&out, h);
}

// Requires a target: target_ is used without a test.
bool ZR_InkConversion::GetTargetBaseColor(ZRW_CustomColorRecord& out) {
  out = ZRW_CustomColorRecord{};
  const char* name = target_->GetName();
  char letter = BaseInkLetter(name);
  // An existing letter is used before a new base ink is made. The letter is read again because
  // EnsureBaseInk can report success without one.
  if (!letter && EnsureBaseInk(name) == kNoErr) letter = BaseInkLetter(name);
  if (!letter || !ReadBaseInkColour(letter, out)) {
    // A failed read may have filled part of the record, so it is cleared again.
    out = ZRW_CustomColorRecord{};
    return false;
  }
  return true;
}

// Brings the target into the mix m with a share of b percent. RemapColor calls this only when
// there is a target to add, since target_ is not tested.
ASErr ZR_InkConversion::AddTargetToMix(ZRW_CustomColorRecord& m, int b) {
  changed_ = true;
  if (std::strncmp(m.name, "@QX:M:", 6) != 0) return kNoErr;
  ZRW_CustomColorRecord t;
  const AIColor& tc = target_->GetColor();
  std::string plain = target_->GetName();
  bool known = false;
  if (tc.kind == kCustomColor) {
    known = ZRW_ReadCustomColor(&t, tc.c.c.color);
    plain = t.name;
    if (plain.compare(0, 5, "@QX:B") == 0) {
      size_t colon = plain.find(':', 5);
      // Letters are kept under plain ink names, so "@QX:Bc:Gold" is cut to "Gold" before the
      // look-up.
      plain = colon == std::string::npos ? plain : plain.substr(colon + 1);
    }
  }
  char letter = BaseInkLetter(plain.c_str());
  if (!letter) {
    if (ASErr e = EnsureBaseInk(plain.c_str())) return e;
    letter = BaseInkLetter(plain.c_str());
  }
  // Without a letter (the host made no base-ink colour) the target cannot be named in the mix.
  if (!letter) return kZRNoBaseInkColour;
  // The target's values are those of its base-ink colour.
  ZRW_CustomColorRecord base;
  if (ReadBaseInkColour(letter, base)) {
    t = base;
    known = true;
  }
  if (!known) return kZRNoBaseInkColour;
  // A share of 40 of a target whose cyan is 0.5 adds 0.2 to the mix's cyan.
  for (int i = 0; i < 4; ++i) m.values[i] = std::clamp(m.values[i] + b * t.values[i] / 100.0, 0.0, 1.0);
  std::string name = m.name;
  // The values of m have already changed here while its name has not, so m must not be used after
  // this error; RemapColor returns without touching the colour.
  if (!AddAmountToMix(name, letter, b / 100.0)) return kZRNameTooLong;  // a longer name is another mix
  NormaliseMixName(name);
  ZRCopyText(m.name, name.c_str(), sizeof m.name);
  return kNoErr;
}

bool ZR_InkConversion::ComputeMixValues(ZRW_CustomColorRecord& m) {
  std::vector<std::pair<int, char>> parts;
  // A name that is no readable mix, such as the bare prefix, is not an error; the record keeps its
  // values.
  if (!ZRInk::ParseMixSpec(m.name, parts)) return true;
  double values[4] = {0, 0, 0, 0};
  for (const auto& [pct, letter] : parts) {
    ZRW_CustomColorRecord d;
    if (!ReadBaseInkColour(letter, d)) return false;  // the record is left as it was
    // The shares are summed per channel: 50 percent of an ink with cyan 1.0 and 30 percent of one
    // with cyan 0.4 give 0.5 + 0.12 = 0.62.
    for (int i = 0; i < 4; ++i) values[i] += pct / 100.0 * d.values[i];
  }
  // One ink at its full share is no mix: the record becomes that ink's own colour, under the
  // plain ink name. The process inks stay mixes (their colour is four-colour, not a custom one).
  if (parts.size() == 1 && parts[0].first >= 100) {
    const std::string ink = BaseInkName(parts[0].second - 'a');
    ZRW_CustomColorRecord d;
    if (ZRProcessIndex(ink.c_str()) < 0 && ReadBaseInkColour(parts[0].second, d)) {
      m = d;
      // The record came from the base-ink colour but gets the plain ink name below, so it must not
      // carry that colour's handle.
      m.handle = nullptr;
      if (std::strncmp(d.name, "@QX:B", 5) == 0 && std::strlen(d.name) >= 7)
        ZRCopyText(m.name, d.name + 7, sizeof m.name);
      for (int i = 0; i < 4; ++i) m.values[i] = std::clamp(m.values[i], 0.0, 1.0);
      return true;
    }
  }
  // Several strong inks can add up to more than 1.0 in a channel, so the sums are cut to the range
  // here and not while adding.
  for (int i = 0; i < 4; ++i) m.values[i] = std::clamp(values[i], 0.0, 1.0);
  m.kind = kCustomFourColor;
  m.flags = kCustomSpotColor;
  return true;
}

AICustomColorHandle ZR_InkConversion::FindOrCreateCustomColor(const ZRW_CustomColorRecord& m) {
  // The name alone decides: an existing colour is returned as it is, without comparing its values
  // to those of m.
  if (AICustomColorHandle h = ZRW_FindCustomColorByName(m.name)) return h;
  ZRW_CustomColorRecord copy = m;
  ZRW_AICustomColorHandle made(copy);
  if (!made.Get()) return nullptr;
  ZRW_AISwatchList list;
  // The swatch is an extra. If there is no list or no swatch can be inserted, the new colour is
  // still returned and used.
  if (ZRW_GetSwatchList(&list, nullptr)->ref) {
    ZRW_AISwatch sw{ZRW_InsertNthSwatch(&list, -1)};
    if (sw.ref) {
      ZRW_SetSwatchName(&sw, m.name);
      AIColor c{};
      c.kind = kCustomColor;
      c.c.c.color = made.Get();
      ZRW_SetSwatchColor(&sw, &c);
    }
  }
  changed_ = true;
  return made.Get();
}
