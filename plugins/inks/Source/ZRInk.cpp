/*
 * Breaks one host colour down into the records of the inks it prints with. The constructors pass
 * the colour on by its kind; a custom colour is read into a record first and then treated as
 * registration colour, base ink, ink mix, plain spot or global process colour. These paths end in
 * Add, which builds the next record in the set's own storage. The owner list may be null; when
 * given, it is asked for base inks before the document's swatches are, and its records can be
 * marked as base inks on the way.
 */
#include "ZRInk.h"

#include <bit>
#include <cstring>
#include <new>
#include <set>
#include <string>

#include "InkHost.h"
#include "ZRInkRecordList.h"
#include "zrw_ailanguage.h"
#include "zrw_colors.h"

ZRInk::ZRInk(const AIColor& colour, ZRInkRecordList* owner, bool expand, ASUInt8* met, bool keepEmpty)
    : expandRegistration_(expand), registrationMet_(met), keepEmpty_(keepEmpty), owner_(owner) {
  if (registrationMet_) *registrationMet_ = 0;
  if (colour.kind == kGrayColor || colour.kind == kFourColor || colour.kind == kCustomColor) AddColorInks(colour);
}

ZRInk::ZRInk(AICustomColorHandle handle, ZRInkRecordList* owner, bool expand, ASUInt8* met, bool keepEmpty)
    : expandRegistration_(expand), registrationMet_(met), keepEmpty_(keepEmpty), owner_(owner) {
  if (registrationMet_) *registrationMet_ = 0;
  AddCustomColorInks(nullptr, handle, 0);
}

ZRInk::ZRInk(const AIGradientStop& stop, ZRInkRecordList* owner, bool expand, ASUInt8* met, bool keepEmpty)
    : expandRegistration_(expand), registrationMet_(met), keepEmpty_(keepEmpty), owner_(owner) {
  if (registrationMet_) *registrationMet_ = 0;
  AddColorInks(stop.color);
}

ZRInk::ZRInk(const ZRW_CustomColorRecord& record, ZRInkRecordList* owner, bool expand, ASUInt8* met, bool keepEmpty)
    : expandRegistration_(expand), registrationMet_(met), keepEmpty_(keepEmpty), owner_(owner) {
  if (registrationMet_) *registrationMet_ = 0;
  // True also for a mix refused for too many inks, so the set then stays empty instead of listing
  // the mix as a spot ink.
  if (AddMixInks(record.name, nullptr)) return;
  ZRBaseInk* ink = Add(record.name);
  if (!ink) return;
  AIColor c{};
  c.kind = kCustomColor;
  c.c.c.color = record.handle;
  c.c.c.tint = 0;
  ink->SetColor(c);
  ink->SetProcessOrSpot(1);
  ink->SetTint(1.0);
  ink->SetOpacity(1.0);
}

ZRInk::~ZRInk() {
  // The slots are raw storage filled by placement new, so only the first count_ of them hold a
  // record to destroy.
  for (int i = 0; i < count_; ++i) Slot(i)->~ZRBaseInk();
}

ZRBaseInk* ZRInk::Add(const char* name) {
  // A full set gives null and stays as it is; callers either test for this or check count_
  // beforehand.
  if (count_ >= kZRMaxSetInks) return nullptr;
  ZRBaseInk* ink = new (Slot(count_)) ZRBaseInk();
  ++count_;
  ink->SetName(name);
  return ink;
}

ZRBaseInk* ZRInk::AddProcess(int index, double tint) {
  ZRBaseInk* ink = Add(kZRProcessInkNames[index]);
  if (!ink) return nullptr;
  ink->SetColor(ZRUnitProcessColor(index));
  ink->SetOpacity(1.0);
  ink->SetTint(tint);
  return ink;
}

void ZRInk::AddColorInks(const AIColor& c) {
  if (registrationMet_) *registrationMet_ = 0;
  switch (c.kind) {
    case kGrayColor:
      // With keepEmpty_ a component of zero still gives an ink, at tint 0. Without it, 1/0/0/0.2
      // gives two records, Process Cyan at 1.0 and Process Black at 0.2.
      if (keepEmpty_ || c.c.g.gray > 0) AddProcess(3, c.c.g.gray);
      break;
    case kFourColor: {
      const double v[4] = {c.c.f.cyan, c.c.f.magenta, c.c.f.yellow, c.c.f.black};
      for (int i = 0; i < 4; ++i)
        if (keepEmpty_ || v[i] > 0) AddProcess(i, v[i]);
      break;
    }
    case kCustomColor:
      // The host's tint runs backwards: 0 is full strength and 1 prints nothing, so the strength
      // is 1.0 - tint.
      if (count_ < kZRMaxSetInks && (keepEmpty_ || 1.0 - c.c.c.tint > 0))
        AddCustomColorInks(&c, c.c.c.color, c.c.c.tint);
      break;
    default:
      break;
  }
}

namespace {
bool ToCMYK(ASInt32 space, const AIFloat* in, int n, AIFourColorStyle& out) {
  if (!sAIColorConversionSuite) return false;
  AIFloat src[4] = {0, 0, 0, 0}, dst[4] = {0, 0, 0, 0};
  for (int i = 0; i < n; ++i) src[i] = in[i];
  AIBoolean inGamut = true;
  // Lab takes two conversions, to RGB and then to CMYK. The suite answers with an error code, so
  // non-zero is failure, and out is written only after the last step succeeded.
  if (space == kAILabColorSpace) {
    AIFloat rgb[4] = {0, 0, 0, 0};
    if (sAIColorConversionSuite->ConvertSampleColor(kAILabColorSpace, src, kAIRGBColorSpace, rgb, &inGamut))
      return false;
    std::memcpy(src, rgb, sizeof src);
  }
  if (sAIColorConversionSuite->ConvertSampleColor(kAIRGBColorSpace, src, kAICMYKColorSpace, dst, &inGamut))
    return false;
  out = {dst[0], dst[1], dst[2], dst[3]};
  return true;
}
}  // namespace

bool ConvertRGBToCMYK(const AIFloat* rgb, AIFourColorStyle& out) { return ToCMYK(kAIRGBColorSpace, rgb, 3, out); }
bool ConvertLabToCMYK(const AIFloat* lab, AIFourColorStyle& out) { return ToCMYK(kAILabColorSpace, lab, 3, out); }

void ZRInk::AddCustomColorInks(const AIColor* colour, AICustomColorHandle handle, double tint) {
  ZRW_CustomColorRecord rec;
  if (!InkCustomColorValid(handle) || !ZRW_ReadCustomColor(&rec, handle)) return;
  // Tested before the other flags, because a registration colour also has a non-zero flags value
  // and would else be listed as a spot ink.
  if (rec.flags & kCustomRegistrationColor) {
    if (expandRegistration_) AddRegistrationInks();
    // Set whether or not the four inks were added, so that a caller that does not expand
    // registration still learns that it was met.
    if (registrationMet_) *registrationMet_ = 1;
    return;
  }
  if (rec.flags) {
    AIColor working{};
    if (colour) {
      working = *colour;
    } else {
      // A bare handle has no tint of its own and counts as full strength.
      working.kind = kCustomColor;
      working.c.c.color = handle;
      working.c.c.tint = 0;
    }
    if (std::strncmp(rec.name, "@QX:", 4) == 0 && owner_) owner_->SetUsesOwnColors(true);
    if (std::strncmp(rec.name, "@QX:B", 5) == 0 && std::strlen(rec.name) > 5) {
      char name[kZRNameBytes];
      AIColor base{};
      // In "@QX:Bc:Gold" the letter is at index 5. Without a swatch for that letter the code goes
      // on below and lists the colour as a spot ink under its whole name.
      if (FindBaseSwatch(rec.name[5], name, &base)) {
        int p = ZRProcessIndex(name);
        ZRBaseInk* ink = Add(name);
        if (!ink) return;
        ink->SetColor(p >= 0 ? ZRUnitProcessColor(p) : base);
        // Has to follow SetColor, which itself sets process or spot from the kind of the colour.
        if (p < 0) ink->SetProcessOrSpot(1);
        ink->SetIsBaseInk(true);
        ink->SetBaseLetterChecked(rec.name[5]);
        ink->SetTint(1.0);
        ink->SetOpacity(1.0 - (base.kind == kCustomColor ? base.c.c.tint : 0.0));
        return;
      }
    }
    if (std::strncmp(rec.name, "@QX:M", 5) == 0 && AddMixInks(rec.name, &working)) return;
    ZRBaseInk* ink = Add(rec.name);
    if (!ink) return;
    ink->SetColor(working);
    ink->SetProcessOrSpot(1);
    ink->SetTint(1.0);
    // A spot colour's strength goes into the opacity while its tint stays 1.0: a host tint of 0.3
    // gives opacity 0.7.
    ink->SetOpacity(1.0 - (working.kind == kCustomColor ? working.c.c.tint : 0.0));
    return;
  }
  // A global process colour: its four-colour values, scaled by the tint.
  AIFourColorStyle f{rec.values[0], rec.values[1], rec.values[2], rec.values[3]};
  if (rec.kind == kCustomThreeColor || rec.kind == kCustomLabColor) {
    const AIFloat v[3] = {static_cast<AIFloat>(rec.values[0]), static_cast<AIFloat>(rec.values[1]),
                          static_cast<AIFloat>(rec.values[2])};
    // If the host cannot convert the values, the colour gives no inks.
    if (!(rec.kind == kCustomLabColor ? ConvertLabToCMYK(v, f) : ConvertRGBToCMYK(v, f))) return;
  }
  AIColor four{};
  four.kind = kFourColor;
  four.c.f = f;
  // Remembers where this colour's inks begin, so that the scaling leaves any earlier records
  // alone.
  int from = count_;
  AddColorInks(four);
  ScaleProcessTints(tint, from);
}

void ZRInk::ScaleProcessTints(double tint, int from) {
  // A component of 0.8 under a host tint of 0.25 becomes 0.8 * 0.75 = 0.6.
  for (int i = from; i < count_; ++i) Slot(i)->SetTint(Slot(i)->GetTint() * (1.0 - tint));
}

void ZRInk::AddRegistrationInks() {
  for (int i = 0; i < 4; ++i) AddProcess(i, 1.0);
}

bool ZRInk::ParseMixSpec(const char* name, std::vector<std::pair<int, char>>& parts) {
  if (!name || std::strncmp(name, "@QX:M", 5) != 0 || std::strlen(name) < 7) return false;
  if (TooManyMixInks(name)) {
    ReportOversizedMix(name);
    return false;
  }
  long pending = -1;
  // The spec starts after "@QX:M:". "30ab" gives (30, a) and (100, b): a number belongs to the
  // next letter only, and a letter without a number means full share. Other characters are passed
  // over.
  for (const char* p = name + 6; *p; ++p) {
    if (*p >= '0' && *p <= '9') {
      pending = (pending < 0 ? 0 : pending) * 10 + (*p - '0');
      // The cap keeps a long run of digits from overflowing.
      if (pending > 100000) pending = 100000;
    } else if (*p >= 'a' && *p <= 'z') {
      parts.emplace_back(pending < 0 ? 100 : static_cast<int>(pending), *p);
      pending = -1;
    }
  }
  return true;
}

bool ZRInk::TooManyMixInks(const char* name) {
  if (!name || std::strncmp(name, "@QX:M", 5) != 0 || std::strlen(name) < 7) return false;
  // Counts different letters, so an ink named twice takes one place of the 16; the 26 letters fit
  // into the 32 bits.
  unsigned letters = 0;  // a bit per base-ink letter named
  for (const char* p = name + 6; *p; ++p)
    if (*p >= 'a' && *p <= 'z') letters |= 1u << (*p - 'a');
  return std::popcount(letters) > kZRMaxMixInks;
}

// A mix naming more inks than a colour mix holds is reported once per name for the process
// (a scan meets the same colour many times) and read as no mix.
void ZRInk::ReportOversizedMix(const char* name) {
  static std::set<std::string> reported;
  // Once 1024 names are held, further names are refused without an alert, which bounds the set.
  if (reported.size() < 1024 && reported.insert(name).second)
    ZRW_ShowErrorAlert("%s", QX_TranslateText("WARNING: Color contains too many inks.\r Can not be added."));
}

bool ZRInk::AddMixInks(const char* name, const AIColor* colour) {
  std::vector<std::pair<int, char>> parts;
  // A refused mix is reported and gives no ink: it is neither listed nor read as the spot
  // colour its name belongs to.
  if (!ParseMixSpec(name, parts)) return TooManyMixInks(name);
  // Stays false for a spec without letters, which the callers then read as a plain spot colour.
  bool lastFound = false;
  for (const auto& [percent, letter] : parts) {
    char inkName[kZRNameBytes] = {};
    AIColor base{};
    bool found = false;
    if (owner_) {
      // The owner's record comes first and decides name and colour; the document's swatches are
      // searched only when no record has the letter.
      for (ZRBaseInk* i : owner_->Inks())
        if (i->IsBaseInk() && i->GetBaseLetter() == letter) {
          ZRCopyText(inkName, i->GetName(), sizeof inkName);
          base = i->GetColor();
          i->EnsureBaseSwatch(true);
          found = true;
          break;
        }
    }
    if (!found && FindBaseSwatch(letter, inkName, &base)) {
      found = true;
      if (owner_)
        if (ZRBaseInk* i = owner_->Find(inkName)) {
          i->SetIsBaseInk(true);
          i->SetBaseLetterChecked(letter);
        }
    }
    lastFound = found;
    // A letter without an ink is left out. The count is tested here, which is why the result of
    // Add is used below without a null test.
    if (!found || count_ >= kZRMaxSetInks) continue;
    int p = ZRProcessIndex(inkName);
    ZRBaseInk* ink = Add(inkName);
    ink->SetColor(p >= 0 ? ZRUnitProcessColor(p) : base);
    if (p < 0) ink->SetProcessOrSpot(1);
    ink->SetIsBaseInk(true);
    ink->SetBaseLetterChecked(letter);
    // The share within the mix becomes the tint and the strength of the whole mix the opacity:
    // "30a" at host tint 0.2 gives tint 0.3 and opacity 0.8.
    ink->SetTint(percent / 100.0);
    ink->SetOpacity(colour && colour->kind == kCustomColor ? 1.0 - colour->c.c.tint : 1.0);
  }
  return lastFound;
}

bool FindBaseSwatch(char letter, char* name, AIColor* colour) {
  ZRW_AISwatchList list;
  if (!InkHaveDocument() || !ZRW_GetSwatchList(&list, nullptr)->ref) return false;
  for (AISwatchRef s = ZRW_GetFirstSwatch(&list); s; s = ZRW_GetNextSwatch(&list, s)) {
    ZRW_AISwatch sw{s};
    char text[kZRNameBytes + 8];
    // The name needs its seven-character prefix, such as "@QX:Bc:"; the ink name starts at index
    // 7. A swatch whose name cannot be read is passed over.
    if (ZRW_GetSwatchName(&sw, text, sizeof text) || std::strncmp(text, "@QX:B", 5) != 0 || text[5] != letter ||
        std::strlen(text) < 7)
      continue;
    ZRCopyText(name, text + 7, kZRNameBytes);
    // The first swatch with the letter ends the search even if its colour cannot be read. The name
    // has been written by then, so callers use it only after true.
    if (ZRW_GetSwatchColor(&sw, colour)) return false;
    return true;
  }
  return false;
}
