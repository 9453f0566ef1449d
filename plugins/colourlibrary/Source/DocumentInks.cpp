/*
 * Reads the document's inks and swatches through the ink manager and host suites, and makes the
 * changes the dialogs ask for. Reading goes through DocumentInkListImpl, which fetches the suite
 * anew in its methods. Changes go through a DoInkBookColorAction, which holds the plug-in's
 * application context while it lives and announces its work through the actions object. The
 * pointers gList and gActions are set and cleared by the Create and Destroy functions. The free
 * functions also work without them, using a local list or a bare action.
 */
#include "DocumentInks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "AIInkBooksPlugin.h"
#include "QDPreferencesSuite.h"
#include "zrw_ailanguage.h"
#include "zrw_translate.h"
#include "zrw_suites.h"

namespace {

// The swatch group named after the book: found, else made at the end of the list and named.
AISwatchGroupRef BookGroup(AISwatchListRef list, const ai::UnicodeString& name) {
  // A found group counts only when the call succeeds and gives a reference. The reference is
  // cleared again before the second attempt, so nothing left by the search can pass for a new
  // group.
  AISwatchGroupRef group = nullptr;
  if (sAISwatchGroupSuite->FindGroupByName(list, name, &group) == kNoErr && group) return group;
  group = nullptr;
  if (sAISwatchGroupSuite->NewSwatchGroup(list, 1, -1, &group) != kNoErr || !group) return nullptr;
  if (sAISwatchGroupSuite->SetSwatchGroupName(group, name) != kNoErr) return nullptr;
  return group;
}

// A long ink name shortens the question instead of overrunning the buffer: snprintf writes at most
// 511 bytes and the terminator.
bool AskUpdate(const char* colourName) {
  char text[512];
  std::snprintf(
      text, sizeof text,
      ZRW_Translate("The selected ink %s already exists in Swatches. Do you want to update your Swatches?").c_str(),
      colourName);
  return AskUpdateOrNo(text);
}

}  // namespace

namespace {
// Both objects are owned here and null outside their Create and Destroy calls. The getters below
// lend them out, so callers must not delete them.
HuemillQt::DocumentInkListImpl* gList = nullptr;
HuemillQt::DocumentInkActionsImpl* gActions = nullptr;
}  // namespace

void CreateDocumentInkList() {
  // The result is not needed here, as the list's methods acquire the suite themselves and cope
  // with null.
  AcquireInkSuite();
  if (!gList) gList = new HuemillQt::DocumentInkListImpl;
}
void DestroyDocumentInkList() {
  delete gList;
  // Cleared so that a second Destroy does nothing and a later Create makes a new list.
  gList = nullptr;
}
void CreateDocumentInkActions(ZRW_AIPlugin* plugin) {
  // A second call keeps the first object and therefore the first plug-in; the new argument is then
  // ignored.
  if (!gActions) gActions = new HuemillQt::DocumentInkActionsImpl(plugin);
}
void DestroyDocumentInkActions() {
  // Actions keep a plain pointer to this object, so those it handed out must be gone before it is
  // deleted.
  delete gActions;
  gActions = nullptr;
}
bool DocumentInkServicesReady() { return gList && gActions; }

namespace HuemillQt {

DocumentInkListInterface* GetDocumentInkListService() { return gList; }
DocumentInkListInterface& CurrentDocumentInkList() {
  // The fallback lives until the program ends, but a reference to gList ends with
  // DestroyDocumentInkList. Fetch the list again for each use instead of keeping it.
  static DocumentInkListImpl own;
  return gList ? *gList : own;
}
DocumentInkActionsInterface* GetDocumentInkActions() { return gActions; }

DocumentInkActionsImpl::ZRInksUpdatedNotifier::ZRInksUpdatedNotifier(ZRW_AIPlugin* plugin,
                                                                     DocumentInkActionsImpl* actions)
    : ZRW_AINotifier(plugin, "DocumentInkActionsImpl_ZRInksUpdatedNotifier", "QD Inks Updated"), actions_(actions) {}

ASErr DocumentInkActionsImpl::ZRInksUpdatedNotifier::Notify(AINotifierMessage*) {
  // The message is not read: the signal has no arguments, and listeners fetch the list themselves.
  actions_->Changed();
  return kNoErr;
}

DocumentInkActionsImpl::DocumentInkActionsImpl(ZRW_AIPlugin* plugin) : plugin_(plugin) {
  if (!plugin) return;
  notifier_ = new ZRInksUpdatedNotifier(plugin, this);
  // Without a working notifier the object stays usable. It then announces only the changes made
  // through its own actions, not those the ink manager reports.
  if (notifier_->GetLastError() != kNoErr || plugin->AddNotifier(notifier_) != kNoErr) {
    delete notifier_;
    notifier_ = nullptr;
  }
}

// The notifier takes itself out of the plug-in's registry.
DocumentInkActionsImpl::~DocumentInkActionsImpl() { delete notifier_; }

InkBookColorAction* DocumentInkActionsImpl::NewInkBookColorAction() { return new DoInkBookColorAction(this); }

DoInkBookColorAction::DoInkBookColorAction(DocumentInkActionsImpl* actions) : actions_(actions) {
  ZRW_AIPlugin* plugin = actions ? actions->Plugin() : nullptr;
  AIAppContextHandle context = nullptr;
  // context_ is set only after a successful push, so the destructor pops exactly what this action
  // pushed. A bare action, made with null, pushes nothing.
  if (plugin && sAIContextSuite && sAIContextSuite->PushAppContext(plugin->GetPluginRef(), &context) == kNoErr)
    context_ = context;
}

DoInkBookColorAction::~DoInkBookColorAction() {
  if (context_ && sAIContextSuite) sAIContextSuite->PopAppContext(static_cast<AIAppContextHandle>(context_));
}

bool DoInkBookColorAction::AddInkBookColor(const InkHandle& ink, bool ask) {
  const bool added = AddInkBookColorToDocument(VornInkHandle{ink.book, ink.page, ink.column, ink.row}, ask);
  // Announced even when the answer is false, because a swatch may already have been made or
  // updated when filing it in its group fails.
  if (actions_) actions_->Changed();
  return added;
}

}  // namespace HuemillQt

std::vector<std::string> GetUsedInkNames() {
  std::vector<std::string> names;
  HuemillQt::DocumentInkListImpl list;
  std::vector<HuemillQt::InkRef> inks;
  list.GetUsedInks(inks);
  for (HuemillQt::InkRef ink : inks) {
    // An ink whose name cannot be read still gets an empty entry, so positions here match
    // positions in the ink list.
    names.emplace_back();
    list.GetInkName(ink, names.back());
  }
  return names;
}
// Swaps the last two numbers: 2 becomes 3 and 3 becomes 2. 1 stays 1, and anything outside 1 to 3
// becomes 0.
int DialogInkType(int t) { return t == 1 ? 1 : t == 2 ? 3 : t == 3 ? 2 : 0; }

// Works in two stages: first it settles which swatch stands for the colour (new, updated or kept),
// then it files that swatch at the end of the book's group. The checks before the first stage
// leave the document unchanged.
bool AddInkBookColorToDocument(const VornInkHandle& ink, bool ask) {
  const VornInkBookSuite* k = InkBookSuite();
  if (!k || !sAISwatchListSuite || !sAISwatchGroupSuite) return false;
  const char* book = k->GetBookName(ink.book);
  const char* colour = k->GetInkName(&ink);
  if (!book || !colour) return false;
  AIColor existing{};
  AIBoolean flag = false;
  AISwatchRef found = nullptr;
  // Three answers steer the choice below: whether the colour is known at all, the swatch found for
  // it, and a flag that matters only when it is known but no swatch came back.
  const AIBoolean known = k->GetClassicColor(book, colour, &existing, &flag, &found);
  AISwatchListRef list = nullptr;
  if (sAISwatchListSuite->GetSwatchList(nullptr, &list) != kNoErr || !list) return false;
  AISwatchRef swatch = nullptr;
  if (!known) {
    swatch = k->CreateHostSwatch(&ink);
  } else if (found) {
    // With ask false the swatch is updated without a question. When the user declines, it stays as
    // it is but is still moved to the book's group, so the function can answer true.
    swatch = !ask || AskUpdate(colour) ? k->MakeHostCustomColor(&ink, found) : found;
  } else if (flag != 1) {
    return false;
  } else {
    char full[256] = {};
    k->TranslateBookName(book, colour, full);
    // Ends the name inside the buffer whatever was written to it.
    full[255] = 0;
    AISwatchRef named = sAISwatchListSuite->GetSwatchByName(list, ai::UnicodeString(full));
    if (!named) return false;
    // The swatch is replaced only when ask is set and the user agrees. With ask false it is kept,
    // unlike in the branch for a found swatch.
    if (ask && AskUpdate(colour)) {
      // named must not be used after this; the new swatch takes over below.
      sAISwatchListSuite->RemoveSwatch(list, named, false);
      swatch = k->CreateHostSwatch(&ink);
    } else {
      swatch = named;
    }
  }
  if (!swatch) return false;
  // The book's Unicode name is preferred for the group; the narrow name serves only when there is
  // none.
  const ASUnicode* wide = k->GetBookUnicodeName(ink.book);
  ai::UnicodeString groupName =
      wide ? ai::UnicodeString(std::u16string(reinterpret_cast<const char16_t*>(wide))) : ai::UnicodeString(book);
  AISwatchGroupRef group = BookGroup(list, groupName);
  if (!group) return false;
  AISwatchGroupRef holder = nullptr;
  ASInt32 index = -1;
  // A swatch without a holder is in no group yet and is inserted. One with a holder has to be
  // moved, because the move needs the group it leaves.
  if (sAISwatchGroupSuite->LocateSwatch(list, swatch, &holder, &index) != kNoErr || !holder)
    return sAISwatchGroupSuite->InsertSwatch(group, swatch, -1) == kNoErr;
  // Also from the book's own group: the colour added last ends the group.
  return sAISwatchGroupSuite->MoveSwatch(holder, group, swatch, -1) == kNoErr;
}

AIArtSet CollectProcessedLayerArt() {
  if (!sAIArtSetSuite || !sAILayerSuite || !sAIArtSuite) return nullptr;
  // The layers the ink manager processes: hidden and non-printing ones only while its
  // preferences show them (both off unless set).
  ASInt32 showNonPrinting = 0, showHidden = 0;
  if (sQDPreferencesSuite) {
    // A nonzero answer is an error, and the value is then set back to 0 in case the failed call
    // wrote to it.
    if (sQDPreferencesSuite->GetBoolean("VelmoraLIVE/InkManager", "INKPREF_SHOW_NON_PRINTING", &showNonPrinting))
      showNonPrinting = 0;
    if (sQDPreferencesSuite->GetBoolean("VelmoraLIVE/InkManager", "INKPREF_SHOW_NON_VISIBLE", &showHidden))
      showHidden = 0;
  }
  // The art is gathered before the set is made, so there is no set to dispose of while layers are
  // being read.
  std::vector<AIArtHandle> art;
  ASInt32 layers = 0;
  // A failed count is treated as no layers, which gives an empty set and not null.
  if (sAILayerSuite->CountLayers(&layers) != kNoErr) layers = 0;
  for (ASInt32 i = 0; i < layers; ++i) {
    AILayerHandle layer = nullptr;
    if (sAILayerSuite->GetNthLayer(i, &layer) != kNoErr || !layer) continue;
    AIBoolean prints = false, visible = false;
    if (sAILayerSuite->GetLayerPrinted(layer, &prints) != kNoErr ||
        sAILayerSuite->GetLayerVisible(layer, &visible) != kNoErr)
      continue;
    // Each preference lifts only its own condition. A layer that is both hidden and non-printing
    // is taken only when both are on; with showHidden 1 and showNonPrinting 0 it is skipped.
    if ((!prints && !showNonPrinting) || (!visible && !showHidden)) continue;
    AIArtHandle group = nullptr;
    if (sAIArtSuite->GetFirstArtOfLayer(layer, &group) == kNoErr && group) art.push_back(group);
  }
  AIArtSet set = nullptr;
  if (sAIArtSetSuite->NewArtSet(&set) != kNoErr || !set) return nullptr;
  for (AIArtHandle a : art) sAIArtSetSuite->AddArtToArtSet(set, a);
  return set;
}

namespace {

// While the ink manager changes the artwork, the running dialog is the host's modal parent, so
// that whatever the host shows meanwhile stays above it.
class ModalParentScope {
 public:
  ModalParentScope() {
#ifdef HUEMILL_WITH_QT
    // Without an open dialog, or in a build without Qt, set_ stays false and the host's modal
    // parent is left alone.
    if (void* window = ActiveModalDialogWindow(); window && sAIModalParentSuite)
      set_ = sAIModalParentSuite->SetModalParent(static_cast<AIWindowRef>(window)) == kNoErr;
#endif
  }
  ~ModalParentScope() {
    // set_ can be true only if the suite was there, so it needs no second null check.
    if (set_) sAIModalParentSuite->RestoreModalParent();
  }
  // A copy would restore the modal parent a second time.
  ModalParentScope(const ModalParentScope&) = delete;
  ModalParentScope& operator=(const ModalParentScope&) = delete;

 private:
  bool set_ = false;
};

}  // namespace

namespace HuemillQt {

// Notes the list order by name, converts the art, rescans the ink list, and then moves a newly
// arrived target to where the source stood.
bool DoInkBookColorAction::ReplaceInkEx(const std::string& source, const std::string& target, bool allArt) {
  const ZR_InkSuite* s = AcquireInkSuite();
  if (!s || !sAIArtSetSuite || !sAILayerSuite || !sAIArtSuite) return false;
  // Names are kept and not references, because the rescan below ends the validity of ink
  // references.
  const std::vector<std::string> before = GetUsedInkNames();
  bool targetExists = false;
  std::string neighbour;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] == target) targetExists = true;
    // Remembers the ink that follows the source. In the list A, B, C with B replaced by X, the
    // neighbour is C, and X is later moved before C, giving A, X, C. For a source at the end the
    // neighbour stays empty.
    if (before[i] == source && neighbour.empty() && i + 1 < before.size()) neighbour = before[i + 1];
  }
  AIArtSet set = CollectProcessedLayerArt();
  if (!set) return false;
  AIErr e = kNoErr;
  {
    // The block restores the host's modal parent right after the conversion, before listeners hear
    // of the change.
    ModalParentScope parent;
    e = s->ConvertInkInArtEx(set, source.c_str(), target.c_str(), allArt ? 7 : 3, 0);
  }
  // Reached on success and on failure alike, since nothing returns between making the set and this
  // call.
  sAIArtSetSuite->DisposeArtSet(&set);
  s->UpdateInkList(nullptr, true, true);
  // Announced also when nothing changed, so the dialogs show the list as it now is.
  if (actions_) actions_->Changed();
  // Whatever the conversion answered, a target new to the list takes the source's place: a
  // conversion that stopped part way may already have brought it in.
  if (!targetExists) {
    ZR_InkRef moved = nullptr, reference = nullptr, ink = nullptr, last = nullptr;
    // The iterator belongs to the suite and not to this loop, so it has to be rewound before the
    // walk.
    s->ResetInkIterator(nullptr);
    while (s->NextUsedInk(nullptr, &ink) && ink) {
      char name[256] = {};
      s->GetInkName(ink, name);
      if (target == name) moved = ink;
      if (!neighbour.empty() && neighbour == name) reference = ink;
      last = ink;
    }
    // Covers a source that was last: the target goes after the last ink, unless it is that ink
    // already. If a neighbour was noted but is no longer listed, neither move is made.
    if (moved && neighbour.empty() && last && last != moved) s->MoveInkAfter(last, moved);
    if (moved && reference) s->MoveInkBefore(reference, moved);
  }
  return e == kNoErr;
}

bool DoInkBookColorAction::ConvertInkToProcessEx(InkRef ink, bool allArt) {
  const ZR_InkSuite* s = AcquireInkSuite();
  if (!s || !ink) return false;
  {
    ModalParentScope parent;
    s->ConvertInksToCMYKDepth(&ink, 1, allArt ? 7 : 3);
  }
  // The reference passed in is no longer valid after this rescan, so it is not used again.
  s->UpdateInkList(nullptr, true, true);
  if (actions_) actions_->Changed();
  return true;
}

}  // namespace HuemillQt

namespace {
// An action of the plug-in's actions object (so the change is announced), or a bare one before
// Startup.
std::unique_ptr<HuemillQt::InkBookColorAction> NewAction() {
  // The raw pointer belongs to the caller, and the unique_ptr takes it over at once. The action,
  // and with it the pushed context, ends when the calling function returns.
  if (gActions) return std::unique_ptr<HuemillQt::InkBookColorAction>(gActions->NewInkBookColorAction());
  return std::make_unique<HuemillQt::DoInkBookColorAction>(nullptr);
}
HuemillQt::InkRef FindInk(const std::string& name) {
  const ZR_InkSuite* s = AcquireInkSuite();
  ZR_InkRef ink = nullptr;
  // Null stands both for an unavailable suite and for a name the list does not hold; callers treat
  // them alike.
  if (!s || s->FindInkByName(name.c_str(), &ink) != kNoErr) return nullptr;
  return ink;
}
}  // namespace

bool ReplaceInkInDocument(const std::string& source, const std::string& target, bool allArt) {
  auto action = NewAction();
  // ReplaceInkEx is not part of the InkBookColorAction interface, hence the cast. It holds because
  // both branches of NewAction give a DoInkBookColorAction; another type there would break it.
  return static_cast<HuemillQt::DoInkBookColorAction*>(action.get())->ReplaceInkEx(source, target, allArt);
}

bool ConvertInkToProcessInDocument(const std::string& name) {
  // Looked up before the action is made, so an unknown name pushes no context and announces
  // nothing.
  HuemillQt::InkRef ink = FindInk(name);
  if (!ink) return false;
  auto action = NewAction();
  return static_cast<HuemillQt::DoInkBookColorAction*>(action.get())->ConvertInkToProcessEx(ink, true);
}

namespace HuemillQt {

namespace {
// The order is shared: the index is also the ColorEntry number and the place in the CMYK arrays,
// so the names cannot be reordered alone.
const char* const kProcessNames[4] = {"Process Cyan", "Process Magenta", "Process Yellow", "Process Black"};

// inGamut is only ever lowered, so one flag can run through several conversions: false from the
// first stays false though the second is in gamut. The caller must start it at true. A failed
// conversion leaves it unchanged.
bool Convert(ASInt32 from, const AIFloat* in, ASInt32 to, AIFloat* out, bool& inGamut) {
  AIBoolean gamut = true;
  if (!sAIColorConversionSuite || sAIColorConversionSuite->ConvertSampleColor(from, in, to, out, &gamut) != kNoErr)
    return false;
  inGamut = inGamut && gamut != 0;
  return true;
}

bool GetCustom(const AIColor& c, AICustomColor& cc) {
  // The kind is tested first because the colour reference in the record has a meaning only for a
  // custom colour.
  return c.kind == kCustomColor && sAICustomColorSuite &&
         sAICustomColorSuite->GetCustomColor(c.c.c.color, &cc) == kNoErr;
}
}  // namespace

// Brings the colour to CMYK or Lab and derives the RGB from Lab; a custom RGB colour keeps its own
// RGB. On failure rgb is 0, while lab may still hold what the caller had in it.
bool ComputeInkDisplayColor(const std::string& name, const AIColor& record, DisplayColor& colour) {
  for (double& v : colour.rgb) v = 0;
  colour.inGamut = true;
  AIFloat cmyk[4] = {0, 0, 0, 0}, lab[3] = {0, 0, 0}, rgb[3] = {0, 0, 0};
  bool haveLab = false;
  int process = -1;
  for (int i = 0; i < 4; ++i)
    if (name == kProcessNames[i]) process = i;
  if (process >= 0) {
    // A process name wins over the record: "Process Yellow" gives 0, 0, 1, 0 whatever the record
    // holds.
    cmyk[process] = 1;
  } else if (record.kind == kGrayColor) {
    // Gray is taken as black ink alone: 0.3 becomes 0, 0, 0, 0.3.
    cmyk[3] = record.c.g.gray;
  } else if (record.kind == kFourColor) {
    cmyk[0] = record.c.f.cyan, cmyk[1] = record.c.f.magenta, cmyk[2] = record.c.f.yellow, cmyk[3] = record.c.f.black;
  } else {
    AICustomColor cc{};
    if (!GetCustom(record, cc)) return false;
    if (cc.kind == kCustomFourColor) {
      cmyk[0] = cc.c.f.cyan, cmyk[1] = cc.c.f.magenta, cmyk[2] = cc.c.f.yellow, cmyk[3] = cc.c.f.black;
    } else if (cc.kind == kCustomThreeColor) {
      rgb[0] = cc.c.rgb.red, rgb[1] = cc.c.rgb.green, rgb[2] = cc.c.rgb.blue;
      for (int i = 0; i < 3; ++i) colour.rgb[i] = rgb[i];
      // The RGB is already complete here, so a failed conversion only leaves lab unset and the
      // answer is still true.
      if (Convert(kAIRGBColorSpace, rgb, kAILabColorSpace, lab, colour.inGamut))
        for (int i = 0; i < 3; ++i) colour.lab[i] = lab[i];
      return true;
    } else if (cc.kind == kCustomLabColor) {
      lab[0] = cc.c.lab.l, lab[1] = cc.c.lab.a, lab[2] = cc.c.lab.b;
      haveLab = true;
    } else {
      return false;
    }
  }
  // Going through Lab even for CMYK gives both results from one Lab value, and inGamut then covers
  // both steps. A colour defined in Lab skips the first.
  if (!haveLab && !Convert(kAICMYKColorSpace, cmyk, kAILabColorSpace, lab, colour.inGamut)) return false;
  for (int i = 0; i < 3; ++i) colour.lab[i] = lab[i];
  if (!Convert(kAILabColorSpace, lab, kAIRGBColorSpace, rgb, colour.inGamut)) return false;
  for (int i = 0; i < 3; ++i) colour.rgb[i] = rgb[i];
  return true;
}

void DocumentInkListImpl::UpdateInkList() {
  if (const ZR_InkSuite* s = AcquireInkSuite()) s->UpdateInkList(nullptr, false, false);
}

void DocumentInkListImpl::GetUsedInks(std::vector<InkRef>& inks) {
  const ZR_InkSuite* s = AcquireInkSuite();
  if (!s) return;
  s->ResetInkIterator(nullptr);
  ZR_InkRef ink = nullptr;
  // Appends to what the caller's vector already holds. The count bounds the walk, should the
  // iterator never report an end.
  for (std::size_t n = 0; n <= 100000 && s->NextUsedInk(nullptr, &ink) && ink; ++n) inks.push_back(ink);
}

void DocumentInkListImpl::GetInkName(InkRef ink, std::string& name) {
  // Cleared first, so an empty name is the sign of a failure.
  name.clear();
  const ZR_InkSuite* s = AcquireInkSuite();
  char text[256] = {};
  if (!s || !ink || s->GetInkName(ink, text) != kNoErr) return;
  text[255] = 0;
  name = text;
}

int DocumentInkListImpl::GetInkType(InkRef ink) {
  const ZR_InkSuite* s = AcquireInkSuite();
  return s && ink ? DialogInkType(s->GetInkType(ink)) : 0;
}

void DocumentInkListImpl::GetProcessInkName(int index, std::string& name) {
  name = index >= 0 && index < 4 ? kProcessNames[index] : "";
}

void DocumentInkListImpl::GetEntryName(ColorEntry entry, std::string& name) {
  // Values below 4 are numbers, not references, and must be sorted out before the cast below.
  if (entry < 4) return GetProcessInkName(int(entry), name);
  name.clear();
  ai::UnicodeString text;
  if (!sAISwatchListSuite || sAISwatchListSuite->GetSwatchName(reinterpret_cast<AISwatchRef>(entry), text) != kNoErr)
    return;
  name = text.as_UTF8();
  if (name.size() > 255) {
    // Cut on a character boundary.
    std::size_t n = 255;
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    // name[n] is the first byte dropped. If a two-byte character occupies bytes 254 and 255,
    // name[255] is a continuation byte, n steps back to 254, and the whole character goes.
    name.resize(n);
  }
}

void DocumentInkListImpl::GetInkBookLabel(InkRef ink, std::string& label) {
  const ZR_InkSuite* s = AcquireInkSuite();
  AIColor c{};
  AICustomColor cc{};
  // For an ink that is not a readable spot colour the label is left untouched, so the caller
  // decides what it shows then.
  if (!s || !ink || s->GetInkColor(ink, &c) != kNoErr || !GetCustom(c, cc) || !(cc.flags & kCustomSpotColor)) return;
  ai::UnicodeString name;
  if (sAICustomColorSuite->GetCustomColorName(c.c.c.color, name) != kNoErr) return;
  AICustomColor found{};
  const bool known = sAISwatchLibrariesSuite && sAISwatchLibrariesSuite->FindStandardBookColor(name, &found);
  label = known ? ZRW_Translate("Adobe Illustrator Book Color") : ZRW_Translate("Unregistered Color");
}

void DocumentInkListImpl::GetColorEntries(std::vector<ColorEntry>& entries) {
  for (ColorEntry e = 0; e < 4; ++e) entries.push_back(e);
  AISwatchListRef list = nullptr;
  if (!sAISwatchListSuite || sAISwatchListSuite->GetSwatchList(nullptr, &list) != kNoErr || !list) return;
  const ZR_InkSuite* inks = AcquireInkSuite();
  const ASInt32 n = std::min<ASInt32>(sAISwatchListSuite->CountSwatches(list), 100000);
  for (ASInt32 i = 0; i < n; ++i) {
    AISwatchRef swatch = sAISwatchListSuite->GetNthSwatch(list, i);
    AIColor c{};
    AICustomColor cc{};
    // Only swatches with a spot colour become entries; process and other swatches are passed over.
    if (!swatch || sAISwatchListSuite->GetAIColor(swatch, &c) != kNoErr || !GetCustom(c, cc) ||
        !(cc.flags & kCustomSpotColor))
      continue;
    const auto entry = reinterpret_cast<ColorEntry>(swatch);
    std::string name;
    GetEntryName(entry, name);
    // Without the ink suite this test cannot be made, and such names stay in the list.
    if (inks && inks->IsDefaultTechnicalInkName(name.c_str())) continue;
    entries.push_back(entry);
  }
}

bool DocumentInkListImpl::GetProcessInkColor(int index, DisplayColor& colour) {
  std::string name;
  GetProcessInkName(index, name);
  AIColor none{};
  // The record is a placeholder: for an index from 0 to 3 the name alone decides the colour. Any
  // other index gives an empty name, and the answer is false.
  none.kind = kNoneColor;
  return ComputeInkDisplayColor(name, none, colour);
}

bool DocumentInkListImpl::GetEntryColor(ColorEntry entry, DisplayColor& colour) {
  if (entry < 4) return GetProcessInkColor(int(entry), colour);
  AIColor c{};
  if (!sAISwatchListSuite || sAISwatchListSuite->GetAIColor(reinterpret_cast<AISwatchRef>(entry), &c) != kNoErr) {
    for (double& v : colour.rgb) v = 0;
    return false;
  }
  // The fixed text is no process name, so the record decides, even for a swatch that is itself
  // called "Process Cyan".
  return ComputeInkDisplayColor("custom", c, colour);
}

bool DocumentInkListImpl::GetInkColor(InkRef ink, DisplayColor& colour) {
  colour.inGamut = true;
  std::string name;
  GetInkName(ink, name);
  // A book colour shows its book record, so it matches itself exactly.
  if (HuemillInterface* books = GetHuemillInterface(); books && books->IsAvailable() && !name.empty()) {
    std::string book, inBook;
    books->FindBookOfColor(name, book, inBook);
    InkHandle h;
    // An empty book name means that no book holds the colour, and the ink's own record is used
    // below.
    if (!book.empty()) {
      const int index = books->FindInkBook(book);
      if (index >= 0 && books->FindInk(index, inBook, h)) {
        const InkColorRecord r = books->GetInkColorRecord(h);
        // Both values must be valid; otherwise the whole colour comes from the ink's record, so
        // RGB and Lab never mix two sources.
        if (r.rgbValid && r.labValid) {
          for (int i = 0; i < 3; ++i) colour.rgb[i] = r.rgb[i], colour.lab[i] = r.lab[i];
          return true;
        }
      }
    }
  }
  const ZR_InkSuite* s = AcquireInkSuite();
  AIColor c{};
  if (!s || !ink || s->GetInkColor(ink, &c) != kNoErr) return false;
  return ComputeInkDisplayColor(name, c, colour);
}

bool DocumentInkListImpl::GetInkCMYK(InkRef ink, double& cy, double& ma, double& ye, double& bk, bool& inGamut) {
  // Lets the loops write the caller's four values by index. Some paths for a custom colour answer
  // true without writing them, so the caller has to set them beforehand, as the free GetInkCMYK
  // does with 0.
  double* const cmyk[4] = {&cy, &ma, &ye, &bk};
  inGamut = true;
  const ZR_InkSuite* s = AcquireInkSuite();
  AIColor c{};
  if (!s || !ink || s->GetInkColor(ink, &c) != kNoErr) return false;
  AICustomColor cc{};
  if (c.kind == kCustomColor) {
    // The kernel's working-CMYK values of the colour under D50 when it knows the colour (a book
    // colour), else the custom colour's own definition.
    if (const VornInkBookSuite* k = InkBookSuite(); k && k->GetColorWorkingCMYK) {
      std::string name;
      GetInkName(ink, name);
      double values[4] = {0, 0, 0, 0};
      AIBoolean flag = true;
      if (!name.empty() && k->GetColorProcessValuesD50(name.c_str(), values, &flag)) {
        for (int i = 0; i < 4; ++i) *cmyk[i] = values[i];
        inGamut = flag != 0;
        return true;
      }
    }
    if (!GetCustom(c, cc)) return true;
    AIFloat in[4] = {}, out[4] = {};
    // Stays -1 when the definition is already CMYK and out is filled directly; otherwise it names
    // the space that in has to be converted from.
    ASInt32 space = -1;
    switch (cc.kind) {
      case kCustomFourColor:
        out[0] = cc.c.f.cyan, out[1] = cc.c.f.magenta, out[2] = cc.c.f.yellow, out[3] = cc.c.f.black;
        break;
      case kCustomLabColor:
        space = kAILabColorSpace, in[0] = cc.c.lab.l, in[1] = cc.c.lab.a, in[2] = cc.c.lab.b;
        break;
      case kCustomThreeColor:
        space = kAIRGBColorSpace, in[0] = cc.c.rgb.red, in[1] = cc.c.rgb.green, in[2] = cc.c.rgb.blue;
        break;
      default:
        return true;
    }
    if (space >= 0 && !Convert(space, in, kAICMYKColorSpace, out, inGamut)) return true;
    // The ink's values are those of its full colour, as the kernel gives a book colour's: a tint
    // the record carries does not lighten them.
    for (int i = 0; i < 4; ++i) *cmyk[i] = out[i];
    return true;
  }
  if (c.kind == kFourColor) {
    cy = c.c.f.cyan, ma = c.c.f.magenta, ye = c.c.f.yellow, bk = c.c.f.black;
    return true;
  }
  // Other kinds, such as gray, go through the display colour's Lab, so the result is in gamut only
  // if that step and the conversion back to CMYK both were.
  DisplayColor d;
  if (!GetInkColor(ink, d)) return false;
  AIFloat lab[3] = {AIFloat(d.lab[0]), AIFloat(d.lab[1]), AIFloat(d.lab[2])}, out[4] = {};
  bool converted = true;
  if (!Convert(kAILabColorSpace, lab, kAICMYKColorSpace, out, converted)) return false;
  for (int i = 0; i < 4; ++i) *cmyk[i] = out[i];
  inGamut = d.inGamut && converted;
  return true;
}

}  // namespace HuemillQt

bool GetInkCMYK(const std::string& name, double cmyk[4], bool* inGamut) {
  // Set before the lookup, so an unknown ink leaves defined values. inGamut may be null, which is
  // why the list writes to a local flag.
  for (int i = 0; i < 4; ++i) cmyk[i] = 0;
  if (inGamut) *inGamut = true;
  HuemillQt::InkRef ink = FindInk(name);
  if (!ink) return false;
  bool gamut = true;
  HuemillQt::DocumentInkListImpl list;
  const bool ok = list.GetInkCMYK(ink, cmyk[0], cmyk[1], cmyk[2], cmyk[3], gamut);
  if (inGamut) *inGamut = gamut;
  return ok;
}

bool GetInkLab(const std::string& name, double lab[3]) {
  lab[0] = lab[1] = lab[2] = 0;
  HuemillQt::InkRef ink = FindInk(name);
  HuemillQt::DisplayColor d;
  // lab is filled only after success, so a failure leaves the three zeros.
  if (!ink || !HuemillQt::DocumentInkListImpl().GetInkColor(ink, d)) return false;
  for (int i = 0; i < 3; ++i) lab[i] = d.lab[i];
  return true;
}

std::vector<std::string> GetColorEntryNames() {
  HuemillQt::DocumentInkListImpl list;
  std::vector<HuemillQt::ColorEntry> entries;
  list.GetColorEntries(entries);
  std::vector<std::string> names;
  for (HuemillQt::ColorEntry e : entries) {
    names.emplace_back();
    list.GetEntryName(e, names.back());
  }
  return names;
}

bool GetColourRGB(const std::string& name, double rgb[3]) {
  rgb[0] = rgb[1] = rgb[2] = 1;
  HuemillQt::DocumentInkListImpl list;
  HuemillQt::DisplayColor d;
  bool found = false;
  // Tries the document's inks, then the process names, then the swatches, and the first that
  // yields a colour wins. An ink that is listed but gives no colour does not end the search.
  // "Process Black" is thus found even when the document does not use it.
  if (HuemillQt::InkRef ink = FindInk(name)) found = list.GetInkColor(ink, d);
  for (int p = 0; !found && p < 4; ++p)
    if (name == HuemillQt::kProcessNames[p]) found = list.GetProcessInkColor(p, d);
  AISwatchListRef swatches = nullptr;
  if (!found && sAISwatchListSuite && sAISwatchListSuite->GetSwatchList(nullptr, &swatches) == kNoErr && swatches)
    if (AISwatchRef s = sAISwatchListSuite->GetSwatchByName(swatches, ai::UnicodeString(name)))
      found = list.GetEntryColor(reinterpret_cast<HuemillQt::ColorEntry>(s), d);
  if (!found) return false;
  for (int i = 0; i < 3; ++i) rgb[i] = d.rgb[i];
  return true;
}
