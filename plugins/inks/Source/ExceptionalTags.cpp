// Art tags of exceptional screenings: "NV_Exc_Inks" (variant handles, 0 for the main
// screening) and "NV_Inks_Desc" (a description of each element: base name, ruling, angle, dot
// shape), typed parameter lists in the art's own dictionary, not scrambled. And the tagged art
// object that can hold the ink database.
#include <algorithm>
#include <cstring>

#include "InkHost.h"
#include "InkLayers.h"
#include "ZRInkRecordList.h"
#include "tdict_params.h"
#include "zrw_artiterator.h"
#include "zrw_arttags.h"

namespace {

constexpr const char* kHandlesKey = "NV_Exc_Inks";
constexpr const char* kDescKey = "NV_Inks_Desc";
// The result when a tag can't be written; kWrongKind below is the result when a tag is present but
// not of the expected type.
constexpr ASErr kCant = QXFourCC("CANT");
constexpr ASErr kWrongKind = QXFourCC("INTY");

// The element is made a new dictionary first, so entries of an earlier description don't survive.
// A negative ruling is stored as 0, which ValidBaseName does not accept as valid. An empty dot
// shape is left out and reads back as an empty string.
void Describe(TDict_Params& d, const char* base, float ruling, float angle, const char* shape) {
  d.MakeDict(0);
  d.SetText("BaseName", base);
  d.SetReal("LPI", ruling < 0 ? 0 : ruling);
  d.SetReal("Angle", angle);
  if (shape && shape[0]) d.SetText("DotShape", shape);
}

// The description's base name when it reads as valid (a name and a ruling above 0).
const char* ValidBaseName(TDict_Params* d) {
  if (!d || !d->IsDict()) return nullptr;
  TDict_Params* base = d->Find("BaseName");
  TDict_Params* lpi = d->Find("LPI");
  if (!base || !base->IsText() || !base->GetText()[0] || !lpi || !lpi->IsNumber()) return nullptr;
  // The ruling may be stored as a real or as an integer, so both forms are read.
  double r = lpi->IsReal() ? lpi->GetReal() : lpi->GetInt();
  return r > 0 ? base->GetText() : nullptr;
}

// Whether the art's own dictionary holds the key, whatever its value. Every art object of a scan
// is asked: the two keys are the host's interned texts, made once for the process.
bool KeyPresent(AIArtHandle art, const char* key) {
  AIDictionaryRef d = nullptr;
  // An object whose dictionary can't be had counts as one without the key.
  if (!art || !sAIArtSuite || !sAIDictionarySuite || sAIArtSuite->GetDictionary(art, &d) || !d) return false;
  // The statics are set up on the first call that gets this far, which must come after the suite
  // check above.
  static const AIDictKey handles = sAIDictionarySuite->Key(kHandlesKey);
  static const AIDictKey descs = sAIDictionarySuite->Key(kDescKey);
  // The key is compared by address, not by text, so callers should pass the two constants; any
  // other pointer costs a fresh key lookup.
  const AIDictKey k = key == kHandlesKey ? handles : key == kDescKey ? descs : sAIDictionarySuite->Key(key);
  bool known = sAIDictionarySuite->IsKnown(d, k);
  InkRelease(d);
  return known;
}

}  // namespace

bool ArtHasExceptionalInks(AIArtHandle art) { return KeyPresent(art, kHandlesKey); }
bool ArtHasExceptionalDescriptions(AIArtHandle art) { return KeyPresent(art, kDescKey); }

// An object without the tag is no error and gives an empty list. Positions are kept and a negative
// handle is read as 0: a stored 5, -1, 7 gives 5, 0, 7.
ASErr ReadArtExceptionalHandles(AIArtHandle art, std::vector<ASInt32>& handles) {
  handles.clear();
  TDict_Params p;
  if (!art || !KeyPresent(art, kHandlesKey)) return kNoErr;
  if (!p.ReadFrom(art, kHandlesKey) || !p.IsArray()) return kWrongKind;
  handles.assign(static_cast<size_t>(p.Count()), 0);
  for (int i = 0; i < p.Count(); ++i) {
    TDict_Params* e = p.At(i);
    if (!e || !e->IsInt()) {
      // One element of another type discards the whole list, so a caller never works with part of
      // it.
      handles.clear();
      return kWrongKind;
    }
    if (e->GetInt() > 0) handles[static_cast<size_t>(i)] = e->GetInt();
  }
  return kNoErr;
}

// Gives the ink the handle in its one element of the tag: the element it already has is
// overwritten, otherwise a new one is appended. Handle 0 stands for the ink's main screening.
ASErr SetArtExceptionalTag(AIArtHandle art, const ZRBaseInk& ink, ASInt32 handle) {
  TDict_Params handles, descs;
  bool usable = true;
  int slot = 0;
  if (handles.ReadFrom(art, kHandlesKey) && handles.IsArray()) {
    // Descriptions belong to handles by position, so they are usable only when both arrays have
    // the same length. When they are not, just the handles are changed and the descriptions stay
    // as stored.
    usable = descs.ReadFrom(art, kDescKey) && descs.IsArray() && descs.Count() == handles.Count();
    slot = -1;
    for (int i = 0; i < handles.Count() && slot < 0; ++i) {
      TDict_Params* e = handles.At(i);
      if (!e || !e->IsInt()) continue;
      // An element belongs to the ink when its handle is one of the ink's variants or when its
      // description names the ink. The name is the way to recognise an element with handle 0,
      // which names no variant.
      if (ink.HasExceptional(e->GetInt())) slot = i;
      const char* base = usable ? ValidBaseName(descs.At(i)) : nullptr;
      if (base && std::strcmp(base, ink.GetName()) == 0) slot = i;
    }
    // With two elements that both belong to other inks, slot becomes 2 and the arrays grow to
    // three.
    if (slot < 0) {
      slot = handles.Count();
      handles.Grow(slot + 1);
      if (usable) descs.Grow(slot + 1);
    }
  } else {
    handles.MakeArray(1);
    descs.MakeArray(1);
  }
  handles.SetIntAt(slot, handle);
  if (usable) {
    // A handle that is no variant of this ink, such as 0, is described with the ink's main values.
    const ZRExceptionalInk* e = ink.Exceptional(handle);
    Describe(*descs.At(slot, true), ink.GetName(), e ? e->ruling : ink.GetRuling(), e ? e->angle : ink.GetAngle(),
             e ? e->dotShape.c_str() : ink.GetDotShape());
  }
  bool ok = handles.WriteTo(art, kHandlesKey, true);
  // The write stands before the test of ok so that the descriptions are written even when the
  // handles failed.
  if (usable) ok = descs.WriteTo(art, kDescKey, true) && ok;
  return ok ? kNoErr : kCant;
}

// Removes the element with the handle together with its description. A handle that is not there is
// no error and leaves the tags untouched.
ASErr RemoveArtExceptionalHandle(AIArtHandle art, ASInt32 handle) {
  TDict_Params handles, descs;
  if (!art || !KeyPresent(art, kHandlesKey)) return kNoErr;
  if (!handles.ReadFrom(art, kHandlesKey) || !handles.IsArray()) return kCant;
  bool inStep = descs.ReadFrom(art, kDescKey) && descs.IsArray() && descs.Count() == handles.Count();
  bool removed = false;
  // The index moves on only past kept elements, because a removal shifts the next one into its
  // place. A variant's handle is removed once, but 0 can stand for several inks and goes
  // everywhere: removing 0 from 0, 7, 0 leaves 7.
  for (int i = 0; i < handles.Count();) {
    TDict_Params* e = handles.At(i);
    if (e && e->IsInt() && e->GetInt() == handle) {
      handles.RemoveAt(i);
      if (inStep) descs.RemoveAt(i);
      removed = true;
      if (handle != 0) break;
      continue;
    }
    ++i;
  }
  if (!removed) return kNoErr;
  // Empty arrays are not stored: with the last handle gone, both tags go, whether or not the
  // descriptions were in step.
  if (handles.Count() == 0) {
    handles.RemoveFrom(art, kHandlesKey, true);
    descs.RemoveFrom(art, kDescKey, true);
    return kNoErr;
  }
  bool ok = handles.WriteTo(art, kHandlesKey, true);
  if (inStep) ok = descs.WriteTo(art, kDescKey, true) && ok;
  return ok ? kNoErr : kCant;
}

// Each pair replaces the first handle by the second in the art of the document; a negative second
// handle, or one that no ink in the list owns, just removes the first.
void RetagExceptionalInks(ZRInkRecordList& list, const std::vector<std::pair<ASInt32, ASInt32>>& pairs) {
  if (pairs.empty()) return;
  ZRW_ArtIterator it;
  it.SetOptions(0x400 | 0x2);
  for (AIArtHandle art = nullptr; it.Next(&art);) {
    // The pairs are tested against the handles read here, not against the results of earlier
    // pairs. With pairs 3 to 5 and 5 to 8, an object that holds only 3 ends with 5.
    std::vector<ASInt32> handles;
    if (ReadArtExceptionalHandles(art, handles) || handles.empty()) continue;
    for (const auto& [from, to] : pairs) {
      if (std::find(handles.begin(), handles.end(), from) == handles.end()) continue;
      // The old handle has to go first, since SetArtExceptionalTag overwrites or appends an
      // element for the new owner and would not take out one that belongs to another ink.
      RemoveArtExceptionalHandle(art, from);
      if (to >= 0)
        if (ZRBaseInk* owner = list.OwnerOfExceptional(to)) SetArtExceptionalTag(art, *owner, to);
    }
  }
}

// ---------------------------------------------------------------- the ink database art object

namespace {

constexpr const char* kTagName = "VUD_TagObjectID";

// Only the presence of a string tag on a group or chart counts; its value is not compared.
bool IsTagObject(AIArtHandle art) {
  ASInt16 type = kUnknownArt;
  if (sAIArtSuite->GetArtType(art, &type) || (type != kGroupArt && type != kChartArt)) return false;
  const char* value = nullptr;
  return ZRW_GetArtTag(art, kTagName, "string", &value) == kNoErr;
}

// Looks depth first below the object, not at the object itself, and tests each child before its
// own children. The depth limit bounds the recursion.
AIArtHandle Search(AIArtHandle art, int depth) {
  if (!art || depth > 2000) return nullptr;
  AIArtHandle child = nullptr;
  for (sAIArtSuite->GetArtFirstChild(art, &child); child;) {
    if (IsTagObject(child)) return child;
    if (AIArtHandle found = Search(child, depth + 1)) return found;
    if (sAIArtSuite->GetArtSibling(child, &child)) break;
  }
  return nullptr;
}

// The first layer, from the given one up through its parents, that is hidden or not printed:
// where the visibility walk stops; none when every one is shown and printed.
AILayerHandle HiddenOrNonPrinting(AILayerHandle layer) {
  for (int guard = 0; layer && guard < 64; ++guard) {
    // Both flags start as true, so a layer that can't be asked is not taken for hidden or
    // non-printing.
    AIBoolean v = true, p = true;
    sAILayerSuite->GetLayerVisible(layer, &v);
    sAILayerSuite->GetLayerPrinted(layer, &p);
    if (!v || !p) return layer;
    AILayerHandle parent = nullptr;
    if (sAILayerSuite->GetLayerParent(layer, &parent)) break;
    layer = parent;
  }
  return nullptr;
}

// Moves the tag art object on top of the target's layer group. The layer it leaves and the
// target are shown for the move and, when the host refuses it for a lock, unlocked for a second
// try; both get their visibility and lock back.
void MoveTagObject(AIArtHandle art, AILayerHandle stop, AILayerHandle target, AIArtHandle targetGroup) {
  // Either layer may be null and is then left alone. The caller passes a null target when it is
  // the same layer as stop; otherwise the second round below would record the layer as visible
  // after the first had just shown it.
  AILayerHandle layers[2] = {stop, target};
  AIBoolean visible[2] = {true, true}, editable[2] = {true, true};
  for (int i = 0; i < 2; ++i) {
    if (!layers[i]) continue;
    sAILayerSuite->GetLayerVisible(layers[i], &visible[i]);
    sAILayerSuite->GetLayerEditable(layers[i], &editable[i]);
    if (!visible[i]) sAILayerSuite->SetLayerVisible(layers[i], true);
  }
  if (sAIArtSuite->ReorderArt(art, kPlaceInsideOnTop, targetGroup) == QXFourCC("NESS")) {
    for (AILayerHandle l : layers)
      if (l) sAILayerSuite->SetLayerEditable(l, true);
    sAIArtSuite->ReorderArt(art, kPlaceInsideOnTop, targetGroup);
    // The states are put back in the reverse order of the changes, and the visibility comes after
    // the lock.
    for (int i = 1; i >= 0; --i)
      if (layers[i]) sAILayerSuite->SetLayerEditable(layers[i], editable[i]);
  }
  for (int i = 1; i >= 0; --i)
    if (layers[i] && !visible[i]) sAILayerSuite->SetLayerVisible(layers[i], false);
}

// The first layer from the walker that is neither a CAD layer nor excluded from the scan, or null
// when there is none.
AILayerHandle TargetLayer() {
  ZRW_LayerWalker walker(0x1 | 0x8, 0);
  for (AILayerHandle l = nullptr; walker.Next(&l);)
    if (!IsCadLayer(l) && !LayerIsExcludedFromScan(l)) return l;
  return nullptr;
}

}  // namespace

// Returns the tagged object, moving it first when its layer or a parent layer is hidden or not
// printed. A new object is made only when none was found and create is set; null means that none
// exists or that one could not be made.
AIArtHandle FindInkDatabaseArt(bool create) {
  if (!InkHaveDocument() || !sAILayerSuite) return nullptr;
  AIArtHandle found = nullptr;
  AILayerHandle l = nullptr;
  if (sAILayerSuite->GetFirstLayer(&l)) l = nullptr;
  for (int guard = 0; l && !found && guard < 100000; ++guard) {
    AIArtHandle group = nullptr;
    if (sAIArtSuite->GetFirstArtOfLayer(l, &group) == kNoErr && group) found = Search(group, 0);
    if (sAILayerSuite->GetNextLayer(l, &l)) break;
  }
  if (found) {
    AILayerHandle layer = nullptr;
    if (sAIArtSuite->GetLayerOfArt(found, &layer)) return found;
    // The move is an attempt only: the object is returned from wherever it is, even when there is
    // no target layer or the host refuses.
    AILayerHandle stop = HiddenOrNonPrinting(layer);
    if (!stop) return found;
    if (AILayerHandle target = TargetLayer()) {
      AIArtHandle targetGroup = nullptr;
      if (sAIArtSuite->GetFirstArtOfLayer(target, &targetGroup) == kNoErr && targetGroup)
        MoveTagObject(found, stop, target == stop ? nullptr : target, targetGroup);
    }
    return found;
  }
  if (!create) return nullptr;
  AILayerHandle target = TargetLayer();
  // With no suitable layer, the document's first layer takes the new object whatever its kind.
  if (!target && sAILayerSuite->GetFirstLayer(&target)) return nullptr;
  if (!target) return nullptr;
  AIArtHandle targetGroup = nullptr;
  if (sAIArtSuite->GetFirstArtOfLayer(target, &targetGroup) || !targetGroup) return nullptr;
  AIBoolean visible = true;
  sAILayerSuite->GetLayerVisible(target, &visible);
  // A hidden target is shown just for the creation and hidden again before the result is looked
  // at, so a failure doesn't leave it visible.
  if (!visible) sAILayerSuite->SetLayerVisible(target, true);
  AIArtHandle art = nullptr;
  ASErr e = sAIArtSuite->NewArt(kGroupArt, kPlaceInsideOnTop, targetGroup, &art);
  if (!visible) sAILayerSuite->SetLayerVisible(target, false);
  if (e || !art) return nullptr;
  // The group is locked and hidden, as it carries data and is no artwork to be seen or edited.
  sAIArtSuite->SetArtUserAttr(art, kArtLocked | kArtHidden, kArtLocked | kArtHidden);
  if (ZRW_SetArtTag(art, kTagName, "string", "VUD_TagObject")) return nullptr;
  return art;
}

// ---------------------------------------------------------------- rebuilding tags

#include <map>
#include <set>
#include <string>

#include "ZRInkIterator.h"
#include "ZRInkSuite.h"
#include "ZRInkSuiteImp.h"

namespace {

// One ink's screening as taken from the old tags; the shape is a copy, so it doesn't depend on the
// dictionary it was read from.
struct Screening {
  ASInt32 handle;
  float ruling, angle;
  std::string shape;
};

// Fails exactly when ValidBaseName does. A missing angle reads as 0 and a missing dot shape as an
// empty string.
bool ReadDescription(TDict_Params* d, std::string& base, float& ruling, float& angle, std::string& shape) {
  const char* b = ValidBaseName(d);
  if (!b) return false;
  base = b;
  // ValidBaseName has already checked that this entry exists and is a number, so it is used
  // without another test.
  TDict_Params* lpi = d->Find("LPI");
  double r = lpi->IsReal() ? lpi->GetReal() : lpi->GetInt();
  ruling = static_cast<float>(r < 0 ? 0 : r);
  TDict_Params* a = d->Find("Angle");
  angle = a && a->IsNumber() ? static_cast<float>(a->IsReal() ? a->GetReal() : a->GetInt()) : 0;
  TDict_Params* s = d->Find("DotShape");
  shape = s && s->IsText() ? s->GetText() : "";
  return true;
}

}  // namespace

// Makes both tags anew from the inks that the iterator finds in the object, keeping the variants
// the old tags recorded. If the old tag holds 7 for Gold and the iterator gives Gold and then
// Cyan, the new handles are 7 and 0.
ASErr RebuildArtExceptionalTags(AIArtHandle art) {
  TDict_Params handles, descs;
  std::map<std::string, Screening> remembered;
  if (handles.ReadFrom(art, kHandlesKey) && handles.IsArray()) {
    bool usable = descs.ReadFrom(art, kDescKey) && descs.IsArray() && descs.Count() == handles.Count();
    ZRInkRecordList& doc = DocumentInkList();
    for (int i = 0; i < handles.Count(); ++i) {
      TDict_Params* e = handles.At(i);
      // An element for the main screening needs no remembering, because the second loop falls back
      // to it anyway.
      if (!e || !e->IsInt() || e->GetInt() <= 0) continue;
      ASInt32 h = e->GetInt();
      // The document's record has priority for a known handle; the stored description serves only
      // when no ink owns the handle. Since emplace keeps what is there, the first element of an
      // ink name wins.
      if (ZRBaseInk* owner = doc.OwnerOfExceptional(h)) {
        const ZRExceptionalInk* x = owner->Exceptional(h);
        remembered.emplace(owner->GetName(), Screening{h, x->ruling, x->angle, x->dotShape});
      } else if (usable) {
        std::string base, shape;
        float r = 0, a = 0;
        if (ReadDescription(descs.At(i), base, r, a, shape)) remembered.emplace(base, Screening{h, r, a, shape});
      }
    }
  }
  ZRInkIterator it(art);
  TDict_Params newHandles, newDescs;
  int n = 0;
  for (ZRBaseInk* ink = nullptr; it.Next(&ink, nullptr);) {
    if (n == 0) {
      newHandles.MakeArray(0);
      newDescs.MakeArray(0);
    }
    auto found = remembered.find(ink->GetName());
    Screening s = found != remembered.end()
                      ? found->second
                      : Screening{0, ink->GetRuling() < 0 ? 0 : ink->GetRuling(), ink->GetAngle(), ink->GetDotShape()};
    newHandles.Grow(n + 1);
    newDescs.Grow(n + 1);
    newHandles.SetIntAt(n, s.handle);
    Describe(*newDescs.At(n, true), ink->GetName(), s.ruling, s.angle, s.shape.c_str());
    ++n;
  }
  // An object that uses no inks keeps neither tag.
  if (n == 0) {
    handles.RemoveFrom(art, kHandlesKey, false);
    descs.RemoveFrom(art, kDescKey, false);
    return kNoErr;
  }
  bool ok = newHandles.WriteTo(art, kHandlesKey, false);
  ok = newDescs.WriteTo(art, kDescKey, false) && ok;
  return ok ? kNoErr : kCant;
}

// Writes the descriptions anew from the handles, the opposite direction to
// RestoreArtExceptionalTags. Elements with handle 0 are dropped, so afterwards only variants are
// listed.
ASErr WriteArtExceptionalDescriptions(AIArtHandle art) {
  TDict_Params handles, descs;
  if (!art || !KeyPresent(art, kHandlesKey)) return kNoErr;
  if (!handles.ReadFrom(art, kHandlesKey)) {
    descs.RemoveFrom(art, kDescKey, true);
    return kNoErr;
  }
  if (!handles.IsArray()) return kWrongKind;
  ZRInkRecordList& doc = DocumentInkList();
  bool handlesChanged = false;
  TDict_Params newDescs;
  newDescs.MakeArray(0);
  for (int j = 0; j < handles.Count();) {
    TDict_Params* e = handles.At(j);
    if (!e || !e->IsInt()) return kWrongKind;
    if (e->GetInt() == 0) {
      // The index stays put after a removal, which keeps j equal to the number of descriptions
      // made: 0, 7, 9 becomes 7, 9 with descriptions 0 and 1.
      handles.RemoveAt(j);
      handlesChanged = true;
      continue;
    }
    ZRBaseInk* owner = doc.OwnerOfExceptional(e->GetInt());
    // The art is written only after the loop, so an unknown handle leaves its tags as they were.
    if (!owner) return QXFourCC("PAUI");
    const ZRExceptionalInk* x = owner->Exceptional(e->GetInt());
    newDescs.Grow(j + 1);
    Describe(*newDescs.At(j, true), owner->GetName(), x->ruling, x->angle, x->dotShape.c_str());
    ++j;
  }
  if (handles.Count() == 0) {
    handles.RemoveFrom(art, kHandlesKey, false);
    descs.RemoveFrom(art, kDescKey, false);
    return kNoErr;
  }
  if (handlesChanged) handles.WriteTo(art, kHandlesKey, false);
  return newDescs.WriteTo(art, kDescKey, false) ? kNoErr : kCant;
}

// Works out the handles from the descriptions, so that art whose handles don't fit this document's
// ink list gets valid ones. Missing inks and variants are added to the document on the way.
ASErr RestoreArtExceptionalTags(AIArtHandle art) {
  TDict_Params handles, descs;
  bool hasHandles = KeyPresent(art, kHandlesKey), hasDescs = KeyPresent(art, kDescKey);
  if (!hasHandles && !hasDescs) return kNoErr;
  // With handles alone there is nothing to restore from, so the descriptions are made from them
  // instead.
  if (!hasDescs) return handles.ReadFrom(art, kHandlesKey) ? WriteArtExceptionalDescriptions(art) : kNoErr;
  if (!descs.ReadFrom(art, kDescKey) || !descs.IsArray()) return kWrongKind;
  const ZR_InkSuite* suite = nullptr;
  ZR_InkSuite own{};
  ZR_TInkSuiteImp::Fill(own);
  suite = &own;
  ZRInkRecordList& doc = DocumentInkList();
  TDict_Params newHandles, newDescs;
  newHandles.MakeArray(0);
  newDescs.MakeArray(0);
  bool descsChanged = false;
  int out = 0;
  for (int c = 0; c < descs.Count(); ++c) {
    std::string base, shape;
    float r = 0, a = 0;
    if (!ReadDescription(descs.At(c), base, r, a, shape)) return kWrongKind;
    ZRBaseInk* ink = doc.Find(base.c_str());
    // A variant with the same screening is reused, so repeated runs don't add equal ones.
    ASInt32 h = ink ? ink->FindEqualExceptional(r, a, shape.c_str()) : 0;
    if (!h && ink) {
      ZRExceptionalInk main(ink->GetRuling(), ink->GetAngle(), ink->GetDotShape(), true);
      // A description equal to the ink's main screening needs no variant: if Gold itself has
      // ruling 100, angle 45 and shape R, an element with those values is dropped.
      if (main.SameScreening(r, a, shape.c_str())) {
        descsChanged = true;
        continue;
      }
      if (suite->AddExceptionalInk(RefOf(ink), r, a, shape.c_str(), &h) || h <= 0) return QXFourCC("PAUI");
    }
    if (!ink) {
      ZRBaseInk* added = AddNamedInk(&doc, base.c_str());
      if (!added) return QXFourCC("ERR!");
      // A new ink takes the described screening as its main one, so this element is dropped for
      // the same reason.
      suite->SetInkProperties(RefOf(added), added->GetType(), r, a, shape.c_str());
      descsChanged = true;
      continue;
    }
    newHandles.Grow(out + 1);
    newDescs.Grow(out + 1);
    newHandles.SetIntAt(out, h);
    Describe(*newDescs.At(out, true), base.c_str(), r, a, shape.c_str());
    ++out;
  }
  if (out == 0) {
    handles.RemoveFrom(art, kHandlesKey, false);
    descs.RemoveFrom(art, kDescKey, false);
    return kNoErr;
  }
  // The descriptions are rewritten only when elements were dropped, to keep both arrays the same
  // length; the handles are written each time because they may differ from the stored ones.
  if (descsChanged) newDescs.WriteTo(art, kDescKey, false);
  return newHandles.WriteTo(art, kHandlesKey, false) ? kNoErr : kCant;
}

namespace {

// "AI Symbol Suite" for the length of one walk.
class SymbolSuiteScope {
 public:
  // When the suite can't be acquired the pointer stays null, and the walk then leaves symbol
  // definitions out.
  SymbolSuiteScope() {
    const void* block = nullptr;
    if (sSPBasicSuite && sSPBasicSuite->AcquireSuite(kAISymbolSuite, kAISymbolSuiteVersion, &block) == kNoErr)
      suite_ = static_cast<const AISymbolSuite*>(block);
  }
  ~SymbolSuiteScope() {
    if (suite_) sSPBasicSuite->ReleaseSuite(kAISymbolSuite, kAISymbolSuiteVersion);
  }
  // A copy would release the suite a second time.
  SymbolSuiteScope(const SymbolSuiteScope&) = delete;
  SymbolSuiteScope& operator=(const SymbolSuiteScope&) = delete;
  const AISymbolSuite* Get() const { return suite_; }

 private:
  const AISymbolSuite* suite_ = nullptr;
};

// One walk shares its visited set over all starting objects, so art reachable from two of them is
// visited once. The first error from visit ends the walk and is passed up.
struct ArtWalk {
  ASErr (*visit)(AIArtHandle art);
  const AISymbolSuite* symbols;
  std::set<const void*> visited;  // art objects and symbol definitions

  // The object and everything below it, through the framework's art iterator; the art of a
  // symbol definition once, at its first instance.
  ASErr Subtree(AIArtHandle root, int depth) {
    ZRW_ArtIterator it(root);
    it.SetOptions(0x400 | 0x2);
    for (AIArtHandle a = nullptr; it.Next(&a);) {
      if (!visited.insert(a).second) continue;
      if (ASErr e = visit(a)) return e;
      ASInt16 type = kUnknownArt;
      if (!symbols || sAIArtSuite->GetArtType(a, &type) || type != kSymbolArt) continue;
      AIPatternHandle symbol = nullptr;
      // The symbol is marked before its definition is walked, so a definition that contains its
      // own symbol doesn't lead back into itself.
      if (symbols->GetSymbolPatternOfSymbolArt(a, &symbol) || !symbol || !visited.insert(symbol).second) continue;
      AIArtHandle definition = nullptr;
      if (ASErr e = symbols->GetSymbolPatternArt(symbol, &definition)) return e;
      // Definitions nested beyond reason are left out rather than walked without end.
      if (definition && depth < 64)
        if (ASErr e = Subtree(definition, depth + 1)) return e;
    }
    return kNoErr;
  }
};

}  // namespace

// Starts from the objects of the set or, without a set, from the first art of each layer. The
// starts are all collected before the first visit, so the visitor runs after the set or layer list
// has been read.
ASErr WalkAllArtOnce(AIArtSet set, ASErr (*visit)(AIArtHandle art)) {
  std::vector<AIArtHandle> starts;
  if (set && sAIArtSetSuite) {
    size_t n = 0;
    sAIArtSetSuite->CountArtSet(set, &n);
    for (size_t i = 0; i < n; ++i) {
      AIArtHandle a = nullptr;
      if (!sAIArtSetSuite->IndexArtSet(set, i, &a) && a) starts.push_back(a);
    }
  } else {
    AILayerHandle l = nullptr;
    if (sAILayerSuite && sAILayerSuite->GetFirstLayer(&l)) l = nullptr;
    for (int guard = 0; l && guard < 100000; ++guard) {
      AIArtHandle g = nullptr;
      if (!sAIArtSuite->GetFirstArtOfLayer(l, &g) && g) starts.push_back(g);
      if (sAILayerSuite->GetNextLayer(l, &l)) break;
    }
  }
  // Must live as long as the walk, which holds only the plain suite pointer.
  SymbolSuiteScope symbols;
  ArtWalk walk{visit, symbols.Get(), {}};
  // Each starting object is offered too: the per-art visitors take any art object, and a
  // starting path of an art set has nothing below it.
  for (AIArtHandle start : starts)
    if (!walk.visited.count(start))
      if (ASErr e = walk.Subtree(start, 0)) return e;
  return kNoErr;
}
