#include "DocumentInks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "AIInkBooksPlugin.h"
#include "zrw_ailanguage.h"
#include "zrw_translate.h"
#include "zrw_suites.h"

namespace {

bool gListReady = false;
bool gActionsReady = false;

// The swatch group named after the book: found, else made at the end of the list and named.
AISwatchGroupRef BookGroup(AISwatchListRef list, const ai::UnicodeString& name) {
  AISwatchGroupRef group = nullptr;
  if (sAISwatchGroupSuite->FindGroupByName(list, name, &group) == kNoErr && group) return group;
  group = nullptr;
  if (sAISwatchGroupSuite->NewSwatchGroup(list, 1, -1, &group) != kNoErr || !group) return nullptr;
  if (sAISwatchGroupSuite->SetSwatchGroupName(group, name) != kNoErr) return nullptr;
  return group;
}

bool AskUpdate(const char* colourName) {
  char text[512];
  std::snprintf(
      text, sizeof text,
      ZRW_Translate("The selected ink %s already exists in Swatches. Do you want to update your Swatches?").c_str(),
      colourName);
  // Without user interaction the host answers "No".
  return ZRW_YesNoAlert("%s", text) == 1;
}

}  // namespace

void CreateDocumentInkList() {
  AcquireInkSuite();
  gListReady = true;
}
void DeleteDocumentInkList() { gListReady = false; }
void CreateDocumentInkActions() { gActionsReady = true; }
void DeleteDocumentInkActions() { gActionsReady = false; }
bool DocumentInkServicesReady() { return gListReady && gActionsReady; }

std::vector<std::string> GetUsedInkNames() {
  std::vector<std::string> names;
  const ZR_InkSuite* s = AcquireInkSuite();
  if (!s) return names;
  s->ResetInkIterator(nullptr);
  ZR_InkRef ink = nullptr;
  while (s->NextUsedInk(nullptr, &ink) && ink) {
    char name[256] = {};
    s->GetInkName(ink, name);
    name[255] = 0;
    names.emplace_back(name);
    if (names.size() > 100000) break;
  }
  return names;
}

int DialogInkType(int t) { return t == 1 ? 1 : t == 2 ? 3 : t == 3 ? 2 : 0; }

bool AddInkBookColorToDocument(const VornInkHandle& ink, bool ask) {
  const VornInkBookSuite* k = InkBookSuite();
  if (!k || !sAISwatchListSuite || !sAISwatchGroupSuite) return false;
  const char* book = k->GetBookName(ink.book);
  const char* colour = k->GetInkName(&ink);
  if (!book || !colour) return false;
  AIColor existing{};
  AIBoolean flag = false;
  AISwatchRef found = nullptr;
  const AIBoolean known = k->GetClassicColor(book, colour, &existing, &flag, &found);
  AISwatchListRef list = nullptr;
  if (sAISwatchListSuite->GetSwatchList(nullptr, &list) != kNoErr || !list) return false;
  AISwatchRef swatch = nullptr;
  if (!known) {
    swatch = k->CreateHostSwatch(&ink);
  } else if (found) {
    swatch = !ask || AskUpdate(colour) ? k->MakeHostCustomColor(&ink, found) : found;
  } else if (flag != 1) {
    return false;
  } else {
    char full[256] = {};
    k->TranslateBookName(book, colour, full);
    full[255] = 0;
    AISwatchRef named = sAISwatchListSuite->GetSwatchByName(list, ai::UnicodeString(full));
    if (!named) return false;
    if (ask && AskUpdate(colour)) {
      sAISwatchListSuite->RemoveSwatch(list, named, false);
      swatch = k->CreateHostSwatch(&ink);
    } else {
      swatch = named;
    }
  }
  if (!swatch) return false;
  const ASUnicode* wide = k->GetBookUnicodeName(ink.book);
  ai::UnicodeString groupName =
      wide ? ai::UnicodeString(std::u16string(reinterpret_cast<const char16_t*>(wide))) : ai::UnicodeString(book);
  AISwatchGroupRef group = BookGroup(list, groupName);
  if (!group) return false;
  AISwatchGroupRef holder = nullptr;
  ASInt32 index = -1;
  if (sAISwatchGroupSuite->LocateSwatch(list, swatch, &holder, &index) != kNoErr || !holder)
    return sAISwatchGroupSuite->InsertSwatch(group, swatch, -1) == kNoErr;
  if (holder == group) return true;
  return sAISwatchGroupSuite->MoveSwatch(holder, group, swatch, -1) == kNoErr;
}

bool ReplaceInkInDocument(const std::string& source, const std::string& target, bool allArt) {
  const ZR_InkSuite* s = AcquireInkSuite();
  if (!s || !sAIArtSetSuite || !sAILayerSuite || !sAIArtSuite) return false;
  const std::vector<std::string> before = GetUsedInkNames();
  bool targetExists = false;
  std::string neighbour;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] == target) targetExists = true;
    if (before[i] == source && neighbour.empty() && i + 1 < before.size()) neighbour = before[i + 1];
  }
  AIArtSet set = nullptr;
  if (sAIArtSetSuite->NewArtSet(&set) != kNoErr) return false;
  ASInt32 layers = 0;
  sAILayerSuite->CountLayers(&layers);
  for (ASInt32 i = 0; i < layers; ++i) {
    AILayerHandle layer = nullptr;
    if (sAILayerSuite->GetNthLayer(i, &layer) || !layer) continue;
    AIArtHandle group = nullptr;
    if (sAIArtSuite->GetFirstArtOfLayer(layer, &group) == kNoErr && group) sAIArtSetSuite->AddArtToArtSet(set, group);
  }
  const AIErr e = s->ConvertInkInArtEx(set, source.c_str(), target.c_str(), allArt ? 7 : 3, 0);
  sAIArtSetSuite->DisposeArtSet(&set);
  s->UpdateInkList(nullptr, true, true);
  if (e) return false;
  if (!targetExists) {
    ZR_InkRef moved = nullptr, reference = nullptr, ink = nullptr, last = nullptr;
    s->ResetInkIterator(nullptr);
    while (s->NextUsedInk(nullptr, &ink) && ink) {
      char name[256] = {};
      s->GetInkName(ink, name);
      if (target == name) moved = ink;
      if (!neighbour.empty() && neighbour == name) reference = ink;
      last = ink;
    }
    if (moved && neighbour.empty() && last && last != moved) s->MoveInkAfter(last, moved);
    if (moved && reference) s->MoveInkBefore(reference, moved);
  }
  return true;
}

bool GetInkCMYK(const std::string& name, double cmyk[4], bool* inGamut) {
  for (int i = 0; i < 4; ++i) cmyk[i] = 0;
  if (inGamut) *inGamut = true;
  const ZR_InkSuite* s = AcquireInkSuite();
  ZR_InkRef ink = nullptr;
  if (!s || s->FindInkByName(name.c_str(), &ink) != kNoErr || !ink) return false;
  AIColor c{};
  if (s->GetInkColor(ink, &c) != kNoErr) return false;
  AIFloat in[4] = {}, out[4] = {};
  ASInt32 space = -1;
  double tint = 0;
  if (c.kind == kFourColor) {
    cmyk[0] = c.c.f.cyan, cmyk[1] = c.c.f.magenta, cmyk[2] = c.c.f.yellow, cmyk[3] = c.c.f.black;
    return true;
  }
  if (c.kind == kGrayColor) {
    cmyk[3] = c.c.g.gray;
    return true;
  }
  if (c.kind != kCustomColor || !sAICustomColorSuite) return false;
  AICustomColor cc{};
  if (sAICustomColorSuite->GetCustomColor(c.c.c.color, &cc) != kNoErr) return false;
  tint = c.c.c.tint;
  switch (cc.kind) {
    case kCustomFourColor:
      cmyk[0] = cc.c.f.cyan, cmyk[1] = cc.c.f.magenta, cmyk[2] = cc.c.f.yellow, cmyk[3] = cc.c.f.black;
      break;
    case kCustomLabColor:
      space = kAILabColorSpace, in[0] = cc.c.lab.l, in[1] = cc.c.lab.a, in[2] = cc.c.lab.b;
      break;
    case kCustomThreeColor:
      space = kAIRGBColorSpace, in[0] = cc.c.rgb.red, in[1] = cc.c.rgb.green, in[2] = cc.c.rgb.blue;
      break;
    default:
      return false;
  }
  if (space >= 0) {
    AIBoolean gamut = true;
    if (!sAIColorConversionSuite ||
        sAIColorConversionSuite->ConvertSampleColor(space, in, kAICMYKColorSpace, out, &gamut) != kNoErr)
      return false;
    for (int i = 0; i < 4; ++i) cmyk[i] = out[i];
    if (inGamut) *inGamut = gamut != 0;
  }
  // A tint lightens the full colour.
  for (int i = 0; i < 4; ++i) cmyk[i] *= 1.0 - tint;
  return true;
}

bool ConvertInkToProcessInDocument(const std::string& name) {
  const ZR_InkSuite* s = AcquireInkSuite();
  ZR_InkRef ink = nullptr;
  if (!s || s->FindInkByName(name.c_str(), &ink) != kNoErr || !ink) return false;
  s->ConvertInksToCMYK(&ink, 1);
  s->UpdateInkList(nullptr, true, true);
  return true;
}

bool GetInkLab(const std::string& name, double lab[3]) {
  lab[0] = lab[1] = lab[2] = 0;
  const ZR_InkSuite* s = AcquireInkSuite();
  ZR_InkRef ink = nullptr;
  AIColor c{};
  if (!s || s->FindInkByName(name.c_str(), &ink) != kNoErr || !ink || s->GetInkColor(ink, &c) != kNoErr) return false;
  if (c.kind == kCustomColor && sAICustomColorSuite) {
    AICustomColor cc{};
    if (sAICustomColorSuite->GetCustomColor(c.c.c.color, &cc) == kNoErr && cc.kind == kCustomLabColor &&
        c.c.c.tint == 0) {
      lab[0] = cc.c.lab.l, lab[1] = cc.c.lab.a, lab[2] = cc.c.lab.b;
      return true;
    }
  }
  double cmyk[4];
  if (!GetInkCMYK(name, cmyk, nullptr) || !sAIColorConversionSuite) return false;
  AIFloat in[4] = {AIFloat(cmyk[0]), AIFloat(cmyk[1]), AIFloat(cmyk[2]), AIFloat(cmyk[3])}, out[4] = {};
  AIBoolean gamut = true;
  if (sAIColorConversionSuite->ConvertSampleColor(kAICMYKColorSpace, in, kAILabColorSpace, out, &gamut) != kNoErr)
    return false;
  lab[0] = out[0], lab[1] = out[1], lab[2] = out[2];
  return true;
}

namespace {
const char* const kProcessNames[4] = {"Process Cyan", "Process Magenta", "Process Yellow", "Process Black"};

// The CMYK of a colour: its own values, or through the host's conversion of a custom colour.
bool ColourCMYK(const AIColor& c, double cmyk[4]) {
  for (int i = 0; i < 4; ++i) cmyk[i] = 0;
  if (c.kind == kFourColor) {
    cmyk[0] = c.c.f.cyan, cmyk[1] = c.c.f.magenta, cmyk[2] = c.c.f.yellow, cmyk[3] = c.c.f.black;
    return true;
  }
  if (c.kind != kCustomColor || !sAICustomColorSuite) return false;
  AICustomColor cc{};
  if (sAICustomColorSuite->GetCustomColor(c.c.c.color, &cc) != kNoErr) return false;
  AIFloat in[4] = {}, out[4] = {};
  ASInt32 space = -1;
  if (cc.kind == kCustomFourColor) {
    cmyk[0] = cc.c.f.cyan, cmyk[1] = cc.c.f.magenta, cmyk[2] = cc.c.f.yellow, cmyk[3] = cc.c.f.black;
  } else if (cc.kind == kCustomLabColor) {
    space = kAILabColorSpace, in[0] = cc.c.lab.l, in[1] = cc.c.lab.a, in[2] = cc.c.lab.b;
  } else if (cc.kind == kCustomThreeColor) {
    space = kAIRGBColorSpace, in[0] = cc.c.rgb.red, in[1] = cc.c.rgb.green, in[2] = cc.c.rgb.blue;
  } else {
    return false;
  }
  if (space >= 0) {
    AIBoolean gamut = true;
    if (!sAIColorConversionSuite ||
        sAIColorConversionSuite->ConvertSampleColor(space, in, kAICMYKColorSpace, out, &gamut) != kNoErr)
      return false;
    for (int i = 0; i < 4; ++i) cmyk[i] = out[i];
  }
  return true;
}
}  // namespace

std::vector<std::string> GetColorEntryNames() {
  std::vector<std::string> names(kProcessNames, kProcessNames + 4);
  AISwatchListRef list = nullptr;
  if (!sAISwatchListSuite || sAISwatchListSuite->GetSwatchList(nullptr, &list) != kNoErr || !list) return names;
  const ASInt32 n = std::min<ASInt32>(sAISwatchListSuite->CountSwatches(list), 100000);
  for (ASInt32 i = 0; i < n; ++i) {
    AISwatchRef s = sAISwatchListSuite->GetNthSwatch(list, i);
    AIColor c{};
    if (!s || sAISwatchListSuite->GetAIColor(s, &c) != kNoErr || c.kind != kCustomColor) continue;
    AICustomColor cc{};
    if (!sAICustomColorSuite || sAICustomColorSuite->GetCustomColor(c.c.c.color, &cc) != kNoErr ||
        !(cc.flags & kCustomSpotColor))
      continue;
    ai::UnicodeString name;
    if (sAISwatchListSuite->GetSwatchName(s, name) == kNoErr && !name.empty()) names.push_back(name.as_UTF8());
  }
  return names;
}

bool GetColourRGB(const std::string& name, double rgb[3]) {
  rgb[0] = rgb[1] = rgb[2] = 1;
  double cmyk[4] = {0, 0, 0, 0};
  bool found = GetInkCMYK(name, cmyk, nullptr);
  for (int p = 0; !found && p < 4; ++p)
    if (name == kProcessNames[p]) cmyk[p] = 1, found = true;
  AISwatchListRef list = nullptr;
  if (!found && sAISwatchListSuite && sAISwatchListSuite->GetSwatchList(nullptr, &list) == kNoErr && list)
    if (AISwatchRef s = sAISwatchListSuite->GetSwatchByName(list, ai::UnicodeString(name))) {
      AIColor c{};
      found = sAISwatchListSuite->GetAIColor(s, &c) == kNoErr && ColourCMYK(c, cmyk);
    }
  if (!found) return false;
  AIFloat in[4] = {AIFloat(cmyk[0]), AIFloat(cmyk[1]), AIFloat(cmyk[2]), AIFloat(cmyk[3])}, out[4] = {};
  AIBoolean gamut = true;
  if (sAIColorConversionSuite &&
      sAIColorConversionSuite->ConvertSampleColor(kAICMYKColorSpace, in, kAIRGBColorSpace, out, &gamut) == kNoErr) {
    for (int i = 0; i < 3; ++i) rgb[i] = out[i];
  } else {
    for (int i = 0; i < 3; ++i) rgb[i] = (1 - cmyk[i]) * (1 - cmyk[3]);
  }
  return true;
}
