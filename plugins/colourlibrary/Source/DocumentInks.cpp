#include "DocumentInks.h"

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
