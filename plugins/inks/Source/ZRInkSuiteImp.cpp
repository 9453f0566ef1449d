/*
 * Implements the functions of the ink suite and publishes their table to the host. A slot turns
 * its opaque references into objects with InkOf and ListOf, where a null list reference stands for
 * the document list, and passes the work to the record list, the art scanner, the conversion or
 * the library match. UpdateInkList is the central pass: it loads the stored list, scans the art,
 * saves the result and brackets this with a will-update and an updated notification. Property
 * edits change the ink in memory, refresh its library match and then save. The notification flag,
 * the plug-in pointer and the recorded swatch names are shared state that these paths read and
 * write.
 */
#include "ZRInkSuiteImp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>

#include "BaseInks.h"
#include "InkHost.h"
#include "OutsideSuites.h"
#include "LibraryMatch.h"
#include "PrintingMethods.h"
#include "QDPreferencesSuite.h"
#include "InkLayers.h"
#include "ZRArtInkScanner.h"
#include "ZRInk.h"
#include "ZRInkConversion.h"
#include "ZRInkIterator.h"
#include "ZRInksPlugin.h"
#include "zrw_aihandlers.h"
#include "zrw_ailanguage.h"
#include "zrw_aisuitemanager.h"
#include "zrw_arttags.h"
#include "zrw_colors.h"
#include "zrw_utilities.h"

namespace {

constexpr AIErr kNoMemory = QXFourCC("!MEM");
constexpr AIErr kScanFailed = QXFourCC("PAUI");
constexpr AIErr kBadInkType = QXFourCC("INTY");
constexpr AIErr kNoSuchName = QXFourCC("NAM?");
constexpr AIErr kNullInk = QXFourCC("!CIH");
constexpr AIErr kNoDarkestInk = QXFourCC("!DIN");
constexpr AIErr kBadParameter = QXFourCC("PARM");
constexpr AIErr kUnknownSwatch = QXFourCC("USWT");
constexpr AIErr kNotBuilt = QXFourCC("NIMP");

// Null until the ZR_TInkSuiteImp constructor sets it through SetInkSuitePlugin, so the slots test
// it before they use it.
ZR_InksPlugin* gPlugin = nullptr;
// While this is true both notifications are held back, and UpdateInkList neither saves the
// document list nor records the swatch names. Code that sets it must put the earlier value back.
bool gNotificationsSuspended = false;
// Indexed by the ink type, so the order has to follow the type values 0 to 3. GetInkTypeName
// checks that range before it reads the table.
const char* const kTypeNames[4] = {"Normal", "Opaque", "Varnish", "Technical"};

// The limit is fixed, not taken from the target: the buffer behind "to" must have room for
// kZRNameBytes bytes.
void Copy(char* to, const char* from) { ZRCopyText(to, from, kZRNameBytes); }

// The text the "Color Details" dialog passes back for a dot shape that differs between the rows:
// the property operations keep the dot shape when they get it (in its translation or in English).
bool IsMultipleDotShapes(const char* code) {
  static constexpr const char* kMultiple = "Multiple Dotshapes Defined";
  return std::strcmp(code, kMultiple) == 0 || std::strcmp(code, QX_TranslateText(kMultiple)) == 0;
}

// Declared ahead because InkFromName and SetExceptionalInkProperties use these two functions above
// the place where they are defined.
AISwatchRef FindSpotSwatchColor(const ZRW_AISwatchList& list, const char* name);
AIErr WriteExceptionalInkDescriptions(AIArtSet set);

// ---- growable arrays of the suite (begin, end, capacity), C storage

template <class V, class T>
bool Append(V* v, T item) {
  // A zeroed array has three null pointers, which gives a count and a capacity of 0; so the first
  // append takes the growing branch and no separate set-up is needed.
  const size_t n = static_cast<size_t>(v->end - v->begin), cap = static_cast<size_t>(v->capacity - v->begin);
  if (n == cap) {
    // Room starts at 8 items and doubles: the ninth append moves the array to 16, the seventeenth
    // to 32. Pointers to items are invalid after such a move.
    size_t grown = cap ? cap * 2 : 8;
    T* p = static_cast<T*>(std::malloc(grown * sizeof(T)));
    // The old block has not been touched yet, so after a failed allocation the array still holds
    // its earlier items and can be read and disposed of as usual.
    if (!p) return false;
    // Items move as plain bytes, so T must be a type that can be copied that way. The test keeps
    // the null begin of an empty array out of memcpy.
    if (n) std::memcpy(p, v->begin, n * sizeof(T));
    std::free(v->begin);
    v->begin = p;
    v->end = p + n;
    v->capacity = p + grown;
  }
  *v->end++ = item;
  return true;
}

// The zeroed header is a valid empty list for Append. Header and entries live on the C heap, so
// the list must go back through DisposeUsageList and not through delete. Null when memory runs
// out.
InkUsageListRef NewUsageList() {
  auto* v = static_cast<ZR_InkUsageList*>(std::calloc(1, sizeof(ZR_InkUsageList)));
  return v;
}
void DisposeUsageList(InkUsageListRef v) {
  if (!v) return;
  std::free(v->begin);
  std::free(v);
}

// Writes one entry for the main screening, if it was used, and one for each different exceptional
// screening met. An ink with its main screening used and the met handles 4, 7, 4 gives three
// entries: main, 4 and 7.
void AppendUsage(InkUsageListRef usage, ZRInkRecordList& found) {
  for (ZRBaseInk* ink : found.Inks()) {
    if (ink->MainScreeningUsed()) {
      InkUsageEntry e{};
      e.kind = kZRUsageMainScreening;
      Copy(e.inkName, ink->GetName());
      Append(usage, e);
    }
    // The met handles can repeat, once for each place they were found. The list of those already
    // written drops the repeats and keeps the order of first meeting.
    std::vector<ASInt32> seen;
    for (ASInt32 h : ink->MetHandles()) {
      if (std::find(seen.begin(), seen.end(), h) != seen.end()) continue;
      seen.push_back(h);
      InkUsageEntry e{};
      e.kind = kZRUsageExceptionalScreening;
      Copy(e.inkName, ink->GetName());
      e.variantHandle = h;
      Append(usage, e);
    }
  }
}

// One step of the host's undo history for a user's change of the inks: the undo and redo
// texts, and, when the operation changed something, a counter written into the document's
// recorded dictionary so that the host records the step.
class InkTransaction {
 public:
  InkTransaction(const char* undo, const char* redo) { ZRW_SetUndoTexts(undo, redo); }
  // The counter is written when the scope ends, after the edits of the operation and whichever
  // return it takes. An operation that changed nothing must therefore call NothingChanged before
  // it returns, or the host would record a step with nothing in it.
  ~InkTransaction() {
    if (nothingChanged_) return;
    if (AIDictionaryRef d = InkRecordedDictionary()) {
      // The counter runs on across transactions, so that each step writes a text that differs from
      // the one before and the dictionary entry really changes.
      static ASInt32 counter = 0;
      char t[16];
      std::snprintf(t, sizeof t, "%d", counter++);
      ZRW_SetDictString(d, "INKDB_InksTransaction", t);
      InkRelease(d);
    }
  }
  void NothingChanged() { nothingChanged_ = true; }

 private:
  bool nothingChanged_ = false;
};

bool PrefFlag(const char* key) {
  bool v = false;
  InkPrefs_GetBoolean(kInkManagerSection, key, &v);
  return v;
}

// ---------------------------------------------------------------- slots

AIErr UpdateInkList(ZR_InkListRef ref, ASBoolean skipNonPrinting, ASBoolean skipHidden) {
  // The scan and the saves below write to the document. Its modified state is read first and put
  // back at the end, so that a refresh alone does not make the document look edited.
  AIBoolean modified = false;
  if (sAIDocumentSuite) sAIDocumentSuite->GetDocumentModified(&modified);
  ZRInkRecordList* list = ListOf(ref);
  bool documentList = !ref;
  AIErr result = kNoErr;
  if (documentList) {
    // For the document list the user's preferences replace both arguments, whatever the caller
    // passed. The arguments count only for a list of the caller's own.
    skipNonPrinting = !PrefFlag("INKPREF_SHOW_NON_PRINTING");
    skipHidden = !PrefFlag("INKPREF_SHOW_NON_VISIBLE");
    if (InkHaveDocument() && !list->GetAllInksSaved()) {
      // The first update of a document records the inks of every layer once.
      ZRInkRecordList all;
      all.Load(nullptr);
      ZRArtInkScanner scanner(&all, nullptr, false, false, false, true, 3);
      ASInt32 status = 0;
      scanner.ScanDocument(&status);
      // After a cancelled scan nothing is stored and the flag stays clear, so the next update
      // tries the full scan again. After a complete one the save comes before the Load further
      // down, which thus starts from the inks of hidden and non-printing layers too.
      if (!scanner.Cancelled()) {
        SendInksWillUpdate();
        all.Save();
        all.SetAllInksSaved(1);
        SendInksUpdated();
      }
    }
  }
  // Cleared before the scan, so that the test for the warning below speaks of this scan and not of
  // an earlier one.
  list->SetUsesOwnColors(false);
  if (documentList) SendInksWillUpdate();
  // Scan a copy of the stored list: a cancelled scan leaves the list and the document as they were.
  list->Load(nullptr);
  ZRArtInkScanner scanner(list, nullptr, skipHidden != 0, skipNonPrinting != 0, false, true, 3);
  ASInt32 status = 0;
  scanner.ScanDocument(&status);
  if (scanner.Cancelled()) {
    // Loading again throws away what the interrupted scan had put into the list. Nesting that is
    // too deep is reported with its own code, any other interruption as a stop.
    list->Load(nullptr);
    result = status == kLayersTooDeep ? kLayersTooDeep : QXFourCC("STOP");
    // The list is as it was, but listeners told it would update still wait for the end.
    if (documentList) SendInksUpdated();
  } else {
    if (status) result = kScanFailed;
    // Colours of the program's own (QX inks) are about to lose support: the user is told once
    // per document.
    AIDocumentHandle doc = nullptr;
    // The insert has to stay last in this condition because it also marks the document: it may run
    // only when there is something to tell. Its second member is true the first time a handle goes
    // in, so a later update of the same document stays quiet.
    if (documentList && (list->UsesOwnColors() || status) && sAIDocumentSuite->GetDocument(&doc) == kNoErr && doc &&
        WarnedDocuments().insert(doc).second)
      PostInkMessage("QX Inks detected.",
                     "Vorn will drop support for QX Inks in the near future. You can convert these inks to multiple "
                     "appearances with the Vorn Vespal Tintrove plug-in.",
                     nullptr, 255);
    // With notifications suspended the scan result stays in memory: it is not saved, the swatch
    // names are not recorded and nobody is told.
    if (documentList && !gNotificationsSuspended) {
      list->Save();
      RecordInkSwatchNames();
      SendInksUpdated();
    }
  }
  // Runs after a cancelled scan as well, since the list was loaded anew in that case and its inks
  // need their match states worked out again.
  RecomputeAllLibraryMatches();
  if (sAIDocumentSuite && InkHaveDocument()) sAIDocumentSuite->SetDocumentModified(modified);
  return result;
}

// The cursor belongs to the list, not to the caller, so all walks over one list share it.
// CountUsedInks and GetDarkestInk rewind it and leave it at the end; calling them on the same list
// inside a NextInk or NextUsedInk loop ends that loop early.
ASInt32 ResetInkIterator(ZR_InkListRef l) {
  ListOf(l)->Rewind();
  return 0;
}
// Steps over inks that are not in use, while NextInk returns those too. At the end of the list the
// out reference is set to null, so no earlier ink is left in it.
ASBoolean NextUsedInk(ZR_InkListRef l, ZR_InkRef* out) {
  ZRBaseInk* ink = nullptr;
  while (ListOf(l)->Next(&ink))
    if (ink->IsInUse()) {
      *out = RefOf(ink);
      return true;
    }
  *out = nullptr;
  return false;
}
ASBoolean NextInk(ZR_InkListRef l, ZR_InkRef* out) {
  ZRBaseInk* ink = nullptr;
  bool ok = ListOf(l)->Next(&ink);
  *out = RefOf(ink);
  return ok;
}
ASBoolean LoadInkList(ZR_InkListRef l, ASInt32* upToDate) {
  bool doc = !l;
  if (doc) SendInksWillUpdate();
  // Starts at 1, so the list is reported as up to date unless Load writes another value.
  ASInt32 v = 1;
  bool empty = ListOf(l)->Load(&v);
  if (upToDate) *upToDate = v;
  if (doc) SendInksUpdated();
  return empty;
}
ASInt32 CountUsedInks(ZR_InkListRef l) {
  ZRInkRecordList* list = ListOf(l);
  list->Rewind();
  ASInt32 n = 0;
  ZRBaseInk* ink = nullptr;
  while (list->Next(&ink))
    if (ink->IsInUse()) ++n;
  return n;
}
// The caller owns the new list and gives it back through DisposeInkList. On failure the out
// reference is left as it was.
AIErr NewInkList(ZR_InkListRef* out) {
  auto* l = new (std::nothrow) ZRInkRecordList;
  if (!l) return kNoMemory;
  *out = reinterpret_cast<ZR_InkListRef>(l);
  return kNoErr;
}
AIErr DisposeInkList(ZR_InkListRef l) {
  // The document list lives as long as the plug-in needs it. Neither null nor a reference to the
  // document list itself leads to a delete, so a caller may dispose of whatever list reference it
  // holds.
  if (l && ListOf(l) != &GetDocumentInkList()) delete ListOf(l);
  return kNoErr;
}
void SaveInkList(ASInt32 toTagArt) { GetDocumentInkList().SaveWithMode(toTagArt); }

// Each property has a value that means keep: -1 for type and ruling, -999 for the angle, and null
// or the text for multiple dot shapes for the shape. The call (-1, 133, -999, null) changes just
// the ruling to 133, while an angle of -1 is set like any other angle.
AIErr SetInkProperties(ZR_InkRef ref, ASInt32 type, float ruling, float angle, const char* dotShape) {
  ZRBaseInk* ink = InkOf(ref);
  if (!ink) return kBadParameter;
  InkTransaction tx("Undo Set Ink Properties", "Redo Set Ink Properties");
  ink->SetWriteThrough(true);
  bool changed = false;
  if (type != -1 && type != ink->GetType()) {
    // The requested type is not taken for every ink: a process ink becomes Normal and a metallic
    // ink Opaque, whatever was asked. Callers that act on the new type must read it back, as
    // SetInkPropertiesEx does.
    ink->SetType(ink->IsProcess() ? kZRInkNormalType : ink->IsMetallic() ? kZRInkOpaqueType : type);
    changed = true;
  }
  if (ruling != -1 && ruling != ink->GetRuling()) {
    ink->SetRuling(ruling);
    changed = true;
  }
  if (angle != -999 && angle != ink->GetAngle()) {
    ink->SetAngle(angle);
    changed = true;
  }
  if (dotShape && std::strcmp(dotShape, ink->GetDotShape()) != 0 && !IsMultipleDotShapes(dotShape)) {
    // This branch saves and returns on its own. A type, ruling or angle set above is in the same
    // ink object by now, so the one Save here stores those as well.
    ink->SetDotShape(dotShape);
    ::UpdateInkLibraryMatch(*ink);
    GetDocumentInkList().Save();
    return kNoErr;
  }
  if (changed) {
    ::UpdateInkLibraryMatch(*ink);
    GetDocumentInkList().Save();
  } else {
    tx.NothingChanged();
  }
  return kNoErr;
}

AIErr MoveInk(ZR_InkRef reference, ZR_InkRef ref, bool before) {
  InkTransaction tx("Undo Move Ink", "Redo Move Ink");
  ZRInkRecordList& doc = GetDocumentInkList();
  // An ink that is not in the document list, for example one from a caller's own list, cannot be
  // moved. The call then ends with kNoErr, without notifications and without an undo step.
  if (!doc.Contains(InkOf(ref))) {
    tx.NothingChanged();
    return kNoErr;
  }
  SendInksWillUpdate();
  doc.MoveInk(InkOf(reference), InkOf(ref), before);
  // Saved before the closing notification, so that a listener that reads the stored list in
  // response finds the new order.
  doc.Save();
  SendInksUpdated();
  return kNoErr;
}
AIErr MoveInkBefore(ZR_InkRef reference, ZR_InkRef ink) { return MoveInk(reference, ink, true); }
AIErr MoveInkAfter(ZR_InkRef reference, ZR_InkRef ink) { return MoveInk(reference, ink, false); }

void SetInkDoPrint(ZR_InkRef ink, ASInt32 print) {
  if (!InkOf(ink)) return;
  InkOf(ink)->SetPrint(print != 0);
  GetDocumentInkList().Save();
}

void SelectArtUsingInks(InkUsageListRef entries) {
  if (!entries || !InkHaveDocument()) return;
  AIBoolean modified = false;
  sAIDocumentSuite->GetDocumentModified(&modified);
  AILayerHandle layer = nullptr;
  // The loop has no step of its own because GetNextLayer advances the layer in the body. It ends
  // on an error from that call or on a null layer, which also covers a document whose first layer
  // cannot be read.
  for (sAILayerSuite->GetFirstLayer(&layer); layer;) {
    sAILayerSuite->DeselectArtOnLayer(layer);
    if (sAILayerSuite->GetNextLayer(layer, &layer)) break;
  }
  ZRInkRecordList found;
  ZRArtInkScanner scanner(&found, entries, true, true, false, true, 3);
  scanner.SetCollectOnly(true);
  scanner.ScanDocument(nullptr);
  // Selecting art is not an edit, so the earlier modified state comes back. Locks that the scanner
  // changed are a real change, and then the state is left as it is now.
  if (!scanner.ChangedLocks()) sAIDocumentSuite->SetDocumentModified(modified);
}
void SelectArtUsingInkRefs(ZR_InkRef* inks, ASInt32 count) {
  // The references are turned into entries for main screenings. To select art by an exceptional
  // screening, a caller has to build the entries itself and use SelectArtUsingInks.
  InkUsageListRef usage = NewUsageList();
  if (!usage) return;
  for (ASInt32 i = 0; inks && i < count; ++i) {
    InkUsageEntry e{};
    e.kind = kZRUsageMainScreening;
    if (InkOf(inks[i])) Copy(e.inkName, InkOf(inks[i])->GetName());
    Append(usage, e);
  }
  SelectArtUsingInks(usage);
  DisposeUsageList(usage);
}
// Colours a conversion kept as they were are reported, not converted silently.
void ReportUnconverted(const ZR_InkConversion& conversion) {
  if (conversion.Unconverted() == 0) return;
  PostInkMessage("Some colors were not converted.",
                 "Colors that share the ink with other process inks, or that have no process equivalent, were left as "
                 "they were.");
}

std::vector<ZRBaseInk*> Sources(ZR_InkRef* inks, ASInt32 count) {
  std::vector<ZRBaseInk*> out;
  for (ASInt32 i = 0; inks && i < count; ++i)
    if (InkOf(inks[i])) out.push_back(InkOf(inks[i]));
  return out;
}
void ConvertInksToCMYKDepth(ZR_InkRef* inks, ASInt32 count, ASInt32 depth) {
  std::vector<ZRBaseInk*> sources = Sources(inks, count);
  // One undo step whatever the conversion met; the host lets it change any art meanwhile.
  InkTransaction tx("Undo Convert to CMYK", "Redo Convert to CMYK");
  {
    // This inner block ends the conversion, and the permission to change any art, before the
    // transaction above writes its counter at the end of the function. A null target together with
    // the true argument asks for process colours; ConvertInks passes a target ink and false.
    ZRW_ContextScope allowAll;
    ZR_InkConversion conversion(&GetDocumentInkList(), sources, nullptr, depth);
    conversion.ConvertDocument(true);
    ReportUnconverted(conversion);
  }
  // The ink list is not brought up to date here, the plug-in is asked to do it. A caller that
  // reads the list right after this slot can still find the inks as they were before the
  // conversion.
  if (gPlugin) gPlugin->ScheduleInkListUpdate();
}
void ConvertInksToCMYK(ZR_InkRef* inks, ASInt32 count) { ConvertInksToCMYKDepth(inks, count, 3); }
void ConvertInks(ZR_InkRef* inks, ASInt32 count, ZR_InkRef target) {
  // Tested before the transaction is opened, so a call without a target ink does not even set the
  // undo texts.
  if (!InkOf(target)) return;
  std::vector<ZRBaseInk*> sources = Sources(inks, count);
  InkTransaction tx("Undo Convert to", "Redo Convert to");
  {
    ZRW_ContextScope allowAll;
    ZR_InkConversion conversion(&GetDocumentInkList(), sources, InkOf(target), 3);
    conversion.ConvertDocument(false);
    ReportUnconverted(conversion);
  }
  if (gPlugin) gPlugin->ScheduleInkListUpdate();
}

void SetInkDatabaseUpToDate(ASInt32 value) { GetDocumentInkList().SetUpToDate(value); }

AIErr SetExceptionalInkProperties(ZR_InkRef ref, ASInt32 handle, float ruling, float angle, const char* dotShape) {
  ZRBaseInk* ink = InkOf(ref);
  InkTransaction tx("Undo Set Ink Properties", "Redo Set Ink Properties");
  if (ink) ink->SetWriteThrough(true);
  ZRExceptionalInk* e = ink ? ink->Exceptional(handle) : nullptr;
  if (!e) {
    // A null ink and a handle the ink does not know end the same way: kNoErr, nothing changed and
    // no undo step.
    tx.NothingChanged();
    return kNoErr;
  }
  // Every value given is set (the dialog passes the common values of its rows back), only the
  // keep-values leave a field as it is.
  bool changed = false;
  if (ruling != -1) {
    // Only -1 exactly means keep. Any other negative ruling is stored as 0, so -5 gives 0 while -1
    // leaves the ruling alone.
    e->ruling = ruling < 0 ? 0 : ruling;
    changed = true;
  }
  if (angle != -999) {
    e->angle = angle;
    changed = true;
  }
  if (dotShape && !IsMultipleDotShapes(dotShape)) {
    e->dotShape = dotShape;
    changed = true;
  }
  if (!changed) {
    tx.NothingChanged();
    return kNoErr;
  }
  // The order matters: the library match is worked out from the new values, then both are saved,
  // and only then are the descriptions in the art written from the finished state.
  UpdateExceptionalLibraryMatch(*ink, handle);
  GetDocumentInkList().Save();
  // The art's screening descriptions name the values: they follow the change.
  WriteExceptionalInkDescriptions(nullptr);
  return kNoErr;
}

AIErr DeleteExceptionalInks(ZR_HandleVectorRef handles) {
  if (!handles) return kNoErr;
  for (ASInt32* h = handles->begin; h != handles->end; ++h)
    if (ZRBaseInk* owner = GetDocumentInkList().OwnerOfExceptional(*h)) {
      // Only the screening goes; the ink stays in the list, so owner can still be asked for its
      // name. The stored record is removed as well because UpdateInkList at the end begins by
      // loading the stored list. Handles that no ink owns are passed over.
      owner->RemoveExceptional(*h);
      RemoveExceptionalInkRecord(owner->GetName(), *h);
    }
  return UpdateInkList(nullptr, false, false);
}
void RefreshExceptionalInksInArt() { GetDocumentInkList().MergeAllDuplicateScreenings(); }

// A null ink gives an empty name. The buffer must have room for kZRNameBytes bytes.
AIErr GetInkName(ZR_InkRef ink, char* name) {
  Copy(name, InkOf(ink) ? InkOf(ink)->GetName() : "");
  return kNoErr;
}
// The plain getters for type, dot shape, ruling, angle, tint, opacity, colour and print state use
// the reference untested, so a caller must not pass null to them. GetInkName and IsMetallicInk
// accept null.
ASInt32 GetInkType(ZR_InkRef ink) { return InkOf(ink)->GetType(); }
AIErr GetInkTypeName(ZR_InkRef ink, char* name) {
  ASInt32 t = InkOf(ink)->GetType();
  if (t < 0 || t > 3) {
    name[0] = 0;
    return kBadInkType;
  }
  // The longest name is "Technical", so the buffer needs at least 10 bytes with the closing zero.
  std::strcpy(name, kTypeNames[t]);
  return kNoErr;
}
AIErr GetInkDotShapeDisplayName(ZR_InkRef ink, char* name) {
  // An ink's stored code may differ in case from the table: its display form gives the table's
  // spelling, so that reading the form back finds the same entry.
  const char* code = InkOf(ink)->GetDotShape();
  const int index = LookupDotShapeCode(code);
  // A code the table does not know, or whose entry gives no name, falls back to the display form
  // made from the ink's own code.
  if (index < 0 || !GetDotShapeDisplayNameByIndex(index, name)) GetDotShapeDisplayName(code, name);
  return kNoErr;
}
const char* GetInkDotShape(ZR_InkRef ink) { return InkOf(ink)->GetDotShape(); }
float GetInkLPI(ZR_InkRef ink) { return InkOf(ink)->GetRuling(); }
float GetInkAngle(ZR_InkRef ink) { return InkOf(ink)->GetAngle(); }
double GetInkTint(ZR_InkRef ink) { return InkOf(ink)->GetTint(); }
double GetInkOpacity(ZR_InkRef ink) { return InkOf(ink)->GetOpacity(); }
AIErr GetInkColor(ZR_InkRef ink, AIColor* colour) {
  *colour = InkOf(ink)->GetColor();
  return kNoErr;
}
AIErr GetInkKindName(ZR_InkRef ink, char* name) {
  ASUInt32 k = InkOf(ink)->GetProcessOrSpot();
  // The longest text has 13 characters, so the buffer needs at least 14 bytes. A kind other than 0
  // or 1 gives an empty text.
  std::strcpy(name, k == 0 ? "Process Color" : k == 1 ? "Spot Color" : "");
  return kNoErr;
}
// Does no work but holds its place in the table that Fill builds, so that the entries behind it
// stay at their positions.
AIErr ReservedSlot() { return kNoErr; }
ASInt32 GetInkDoPrint(ZR_InkRef ink) { return InkOf(ink)->GetPrint() ? 1 : 0; }
ASInt32 GetMaxInkNameLength() { return ZRBaseInk::kMaxNameLength; }
ASBoolean DotShapeDisplayNameByIndex(ASInt32 i, char* out) { return GetDotShapeDisplayNameByIndex(i, out); }
ASBoolean ParseDotShape(const char* text, char* code) { return ParseDotShapeDisplayName(text, code); }
ASBoolean FindDotShapeIndex(const char* code, ASInt32* index) {
  int i = LookupDotShapeCode(code);
  if (index) *index = i;
  return i >= 0;
}
ASBoolean IsMetallicInk(ZR_InkRef ink) { return InkOf(ink) && InkOf(ink)->IsMetallic(); }
AIArtHandle GetInkDatabaseArt(ASInt32 create) { return FindInkDatabaseArt(create != 0); }

// The types of the arguments pick the ZRInkIterator constructor: four flags for the document, an
// art handle for one object, a colour pointer for one colour. The caller owns the iterator and
// returns it through DisposeInkIterator.
template <class... A>
AIErr NewIterator(ZR_InkIteratorRef* out, A... args) {
  auto* it = new (std::nothrow) ZRInkIterator(args...);
  if (!it) return kNoMemory;
  *out = reinterpret_cast<ZR_InkIteratorRef>(it);
  return kNoErr;
}
AIErr NewInkIterator(ASInt32 skipHidden, ASInt32 skipNonPrinting, ASInt32 expand, ZR_InkIteratorRef* out) {
  return NewIterator(out, skipHidden != 0, skipNonPrinting != 0, expand != 0, false);
}
AIErr NewArtInkIterator(AIArtHandle art, ZR_InkIteratorRef* out) { return NewIterator(out, art); }
AIErr NewLayerInkIterator(AILayerHandle layer, ZR_InkIteratorRef* out) {
  // A layer is walked through its first art object, the group that holds the layer's art. Without
  // the art suite, or when the call fills in nothing, the iterator gets a null art handle.
  AIArtHandle group = nullptr;
  if (sAIArtSuite) sAIArtSuite->GetFirstArtOfLayer(layer, &group);
  return NewIterator(out, group);
}
AIErr NewColorInkIterator(const AIColor* colour, ZR_InkIteratorRef* out) { return NewIterator(out, colour); }
AIErr DisposeInkIterator(ZR_InkIteratorRef it) {
  delete reinterpret_cast<ZRInkIterator*>(it);
  return kNoErr;
}
ASBoolean NextIteratedInk(ZR_InkIteratorRef it, ZR_InkRef* out, ASUInt8* met) {
  ZRBaseInk* ink = nullptr;
  // A null iterator counts as finished: the result is false and the out reference becomes null.
  bool ok = it && reinterpret_cast<ZRInkIterator*>(it)->Next(&ink, met);
  if (out) *out = RefOf(ink);
  return ok;
}
ASBoolean DotShapeCodeByIndex(ASUInt32 i, char* out) { return GetDotShapeCodeByIndex(i, out); }

AIErr AddExceptionalInk(ZR_InkRef ref, float ruling, float angle, const char* shape, ASInt32* handle) {
  ZRBaseInk* ink = InkOf(ref);
  if (!ink) return kNullInk;
  // The free handle is an offer for the case that a new screening is made; the handle returned is
  // the one to use. It comes from the whole document list and not from this ink, because
  // OwnerOfExceptional looks up an ink by handle alone and two inks must not share one.
  ASInt32 h = ink->FindOrAddExceptional(ruling, angle, shape, GetDocumentInkList().FreeExceptionalHandle());
  if (handle) *handle = h;
  GetDocumentInkList().Save();
  return kNoErr;
}
AIErr SetArtExceptionalInk(AIArtHandle art, ZR_InkRef ink, ASInt32 handle) {
  if (!InkOf(ink)) return kNullInk;
  return SetArtExceptionalTag(art, *InkOf(ink), handle);
}

AIErr GetInksOfArtDepth(AIArtHandle art, InkUsageListRef usage, ASInt32 depth) {
  // The scan fills a list of its own, so asking about one art object leaves the document list and
  // its order alone. Art that is hidden or does not print is skipped here.
  ZRInkRecordList found;
  ZRArtInkScanner scanner(&found, nullptr, true, true, false, true, depth);
  ASInt32 status = 0;
  scanner.ScanArtObject(art, &status);
  if (usage) AppendUsage(usage, found);
  return status ? kScanFailed : kNoErr;
}
AIErr GetInksOfArt(AIArtHandle art, InkUsageListRef usage) { return GetInksOfArtDepth(art, usage, 3); }
AIErr GetInksOfSelection(InkUsageListRef usage) {
  // The document list is brought up to date before the selection is read. If that fails or is
  // cancelled, its code is returned and usage has not been touched.
  if (AIErr e = UpdateInkList(nullptr, false, false)) return e;
  ZRInkRecordList found;
  // A query: the selected art is read, its tags stay as they are.
  ZRArtInkScanner scanner(&found, nullptr, true, true, false, true, 3);
  ASInt32 status = 0;
  scanner.ScanFullySelectedArt(&status);
  if (usage) AppendUsage(usage, found);
  return status ? kScanFailed : kNoErr;
}

AIErr GetExceptionalInkHandles(ZR_InkRef ink, ZR_HandleVectorRef out) {
  if (!InkOf(ink)) return kNullInk;
  // The handles are gathered first and then copied into the caller's C array. If memory runs out
  // on the way, those already appended stay in it and the caller still has to free them.
  std::vector<ASInt32> handles;
  InkOf(ink)->GetExceptionalHandles(handles, true);
  for (ASInt32 h : handles)
    if (out && !Append(out, h)) return kNoMemory;
  return kNoErr;
}
// A null ink and an unknown handle give 0, which is also a possible angle. A caller that must tell
// these apart has to check the handle first. The ruling getter behaves the same way.
float GetExceptionalInkAngle(ZR_InkRef ink, ASInt32 h) {
  const ZRExceptionalInk* e = InkOf(ink) ? InkOf(ink)->Exceptional(h) : nullptr;
  return e ? e->angle : 0;
}
float GetExceptionalInkLPI(ZR_InkRef ink, ASInt32 h) {
  const ZRExceptionalInk* e = InkOf(ink) ? InkOf(ink)->Exceptional(h) : nullptr;
  return e ? e->ruling : 0;
}
// The pointer leads into the screening's own string. It is good until that dot shape is changed or
// the screening is removed, so a caller that needs it longer must copy it.
const char* GetExceptionalInkDotShape(ZR_InkRef ink, ASInt32 h) {
  const ZRExceptionalInk* e = InkOf(ink) ? InkOf(ink)->Exceptional(h) : nullptr;
  return e ? e->dotShape.c_str() : "";
}
void GetExceptionalInkDotShapeName(ZR_InkRef ink, ASInt32 h, char* name) {
  name[0] = 0;
  if (InkOf(ink)) GetDotShapeDisplayName(GetExceptionalInkDotShape(ink, h), name);
}
ASBoolean DotShapeDisplayName(const char* code, char* out) { return GetDotShapeDisplayName(code, out); }

AIErr FindInkByName(const char* name, ZR_InkRef* out) {
  // The list offers Find for a lookup that leaves the cursor alone; this slot uses FindByName, so
  // a walk in progress over the document list should not count on its position afterwards.
  ZRBaseInk* ink = GetDocumentInkList().FindByName(name);
  *out = RefOf(ink);
  return ink ? kNoErr : kNoSuchName;
}
ASInt32 CountExceptionalInks() {
  ASInt32 n = 0;
  for (ZRBaseInk* ink : GetDocumentInkList().Inks()) n += static_cast<ASInt32>(ink->Exceptionals().size());
  return n;
}
void RefreshInkPanel() {
  if (gPlugin) gPlugin->RefreshInkCounter();
}
ASBoolean GetInkNameOfExceptionalHandle(ASInt32 h, char* name) {
  return GetDocumentInkList().NameOfExceptionalOwner(h, name);
}
ASInt32 GetFreeExceptionalHandle() { return GetDocumentInkList().FreeExceptionalHandle(); }
// The two kinds report a miss in different ways: an exceptional screening without an owner gives
// 1, while an unknown ink name gives kNoErr with a null reference. Testing the out reference
// covers both.
AIErr FindInkOfUsageEntry(const InkUsageEntry* e, ZR_InkRef* out) {
  *out = nullptr;
  if (e->kind == kZRUsageExceptionalScreening) {
    ZRBaseInk* owner = GetDocumentInkList().OwnerOfExceptional(e->variantHandle);
    *out = RefOf(owner);
    return owner ? kNoErr : 1;
  }
  FindInkByName(e->inkName, out);
  return kNoErr;
}
AIErr GetInkDefaults(const char* name, float* angle, float* ruling, ASInt32* units, ASInt32* type, char* shape) {
  return InkDefaults(name, angle, ruling, units, type, shape);
}
InkUsageListRef NewInkUsageList() { return NewUsageList(); }
void DisposeInkUsageList(InkUsageListRef v) { DisposeUsageList(v); }

AIErr LoadBaseInksSlot() { return LoadBaseInks(); }
AIErr CountBaseInksSlot(ASInt32* count) {
  if (count) *count = CountBaseInks();
  return kNoErr;
}
AIErr GetBaseInkName(ASInt32 index, char* name, ASInt32 size) {
  if (!name || size <= 0) return kNoErr;
  std::string n = BaseInkName(index);
  // One byte is kept for the closing zero, which the copy below takes along with its + 1. With a
  // size of 8, a name of 12 characters is cut to its first 7.
  if (n.size() > static_cast<size_t>(size - 1)) n.resize(static_cast<size_t>(size - 1));
  std::memcpy(name, n.c_str(), n.size() + 1);
  return kNoErr;
}

// Must run before the first AddInkToColorMix. The four amounts start at -1, which means that this
// process ink is not in the mix; an ink added with amount 0 is in the mix, and MakeColorFromMix
// treats the two differently. The totals start at 0 because they are summed.
void InitColorMix(ColorMixRecord* mix) {
  for (auto& e : mix->entries) e.amount = 0;
  mix->cyanAmount = mix->magentaAmount = mix->yellowAmount = mix->blackAmount = -1;
  mix->cyanTotal = mix->magentaTotal = mix->yellowTotal = mix->blackTotal = 0;
  mix->count = 0;
  mix->nonProcess = 0;
}

AIErr AddInkToColorMix(ColorMixRecord* mix, const char* name, ASInt32 baseInk, double amount) {
  if (!mix || !name) return kBadParameter;
  // With a base ink index the entry is kept under the name of that base ink; with -1 it is kept
  // under the given name. The process test and the search for a custom colour below still go by
  // the given name.
  std::string entry = baseInk == -1 ? std::string(name) : BaseInkName(baseInk).substr(0, 127);
  // An entry keeps its whole name: a cut name would stand for another ink and two long names
  // would merge into one entry. A name that does not fit is refused and nothing is changed.
  if (entry.size() >= sizeof mix->entries[0].inkName) return kZRNameTooLong;
  int found = -1;
  for (int i = 0; i < mix->count && i < 16; ++i)
    if (entry == mix->entries[i].inkName) found = i;
  // A mix holds 16 inks: a further ink is refused, nothing is changed.
  if (found < 0 && mix->count >= 16) return kBadParameter;
  double* amounts[4] = {&mix->cyanAmount, &mix->magentaAmount, &mix->yellowAmount, &mix->blackAmount};
  double* totals[4] = {&mix->cyanTotal, &mix->magentaTotal, &mix->yellowTotal, &mix->blackTotal};
  AIErr result = kNoErr;
  if (int p = ZRProcessIndex(name); p >= 0) {
    *amounts[p] = amount;
    *totals[p] += amount;
  } else {
    // One such ink is enough to keep MakeColorFromMix from building a plain process colour out of
    // the four amounts.
    mix->nonProcess = 1;
    AICustomColorHandle h = ZRW_FindCustomColorByName(name);
    if (!h && baseInk >= 0) {
      // The second search uses the name with its base ink prefix, where the index becomes a
      // letter: index 2 and the name Gold give "@QX:Bc:Gold".
      std::string b = "@QX:B" + std::string(1, static_cast<char>('a' + baseInk)) + ":" + name;
      h = ZRW_FindCustomColorByName(b.c_str());
    }
    AICustomColor cc{};
    if (h && sAICustomColorSuite->GetCustomColor(h, &cc) == kNoErr) {
      double v[4] = {cc.c.f.cyan, cc.c.f.magenta, cc.c.f.yellow, cc.c.f.black};
      // The values read above are process values only when the custom colour is of the four-colour
      // kind. For RGB and Lab they are replaced by the converted ones, since the totals are kept
      // in cyan, magenta, yellow and black.
      if (cc.kind == kCustomThreeColor || cc.kind == kCustomLabColor) {
        const bool lab = cc.kind == kCustomLabColor;
        AIFloat in[4] = {static_cast<AIFloat>(lab ? cc.c.lab.l : cc.c.rgb.red),
                         static_cast<AIFloat>(lab ? cc.c.lab.a : cc.c.rgb.green),
                         static_cast<AIFloat>(lab ? cc.c.lab.b : cc.c.rgb.blue), 0};
        AIFloat out[4] = {0, 0, 0, 0};
        AIBoolean inGamut = true;
        result = sAIColorConversionSuite->ConvertSampleColor(lab ? kAILabColorSpace : kAIRGBColorSpace, in,
                                                             kAICMYKColorSpace, out, &inGamut);
        for (int i = 0; i < 4; ++i) v[i] = out[i];
      }
      // The ink adds its process values weighted by its amount: at 0.5, a colour with magenta 0.8
      // raises magentaTotal by 0.4. After a failed conversion nothing is added, as the values then
      // mean nothing.
      if (!result)
        for (int i = 0; i < 4; ++i) *totals[i] += amount * v[i];
    }
  }
  if (found >= 0) {
    mix->entries[found].amount += amount;
  } else {
    ZRCopyText(mix->entries[mix->count].inkName, entry.c_str(), sizeof mix->entries[0].inkName);
    mix->entries[mix->count].amount = amount;
    ++mix->count;
  }
  return result;
}

// The number and kind of the entries decide the result. None gives a grey colour and sets empty;
// black alone gives grey; process inks give a four-colour value. A single other ink gives its
// custom colour with a tint, and several inks with another one among them give a custom colour
// whose name spells out the mix.
AIErr MakeColorFromMix(ASInt32* empty, const ColorMixRecord* mix, AIColor* colour, ZR_ColorMap* map) {
  if (!mix || !colour) return kBadParameter;
  ZR_ColorMap m{};
  if (empty) *empty = 0;
  const double amounts[4] = {mix->cyanAmount, mix->magentaAmount, mix->yellowAmount, mix->blackAmount};
  auto fourColour = [&] {
    *colour = AIColor{};
    colour->kind = kFourColor;
    // Anything below -0.9 counts as the -1 of an absent ink and is printed as 0. A mix of cyan 0.3
    // and yellow 0.2 becomes 0.3, 0, 0.2, 0.
    colour->c.f = {amounts[0] < -0.9 ? 0 : amounts[0], amounts[1] < -0.9 ? 0 : amounts[1],
                   amounts[2] < -0.9 ? 0 : amounts[2], amounts[3] < -0.9 ? 0 : amounts[3]};
    m.kind = m.cyan = m.magenta = m.yellow = m.black = true;
  };
  // The count comes from a record in the caller's hands; the clamp keeps the loops below within
  // its 16 entries.
  int count = std::clamp(mix->count, 0, 16);
  AIErr result = kNoErr;
  if (count == 0) {
    if (empty) *empty = 1;
    *colour = AIColor{};
    colour->kind = kGrayColor;
    m.gray = true;
  } else if (count == 1 && mix->blackAmount != -1) {
    *colour = AIColor{};
    colour->kind = kGrayColor;
    // With one entry and blackAmount no longer -1, that entry is the process black, so its amount
    // can serve directly as the grey value.
    colour->c.g.gray = mix->blackAmount;
    m.kind = m.gray = true;
  } else if (!mix->nonProcess) {
    fourColour();
  } else if (count == 1) {
    m.kind = true;
    ASInt32 n = 0;
    if ((result = sAICustomColorSuite->CountCustomColors(&n))) return result;
    for (ASInt32 i = 0; i < n; ++i) {
      AICustomColorHandle h = nullptr;
      ai::UnicodeString name;
      if ((result = sAICustomColorSuite->GetNthCustomColor(i, &h)) ||
          (result = sAICustomColorSuite->GetCustomColorName(h, name)))
        return result;
      if (name.as_UTF8() == mix->entries[0].inkName) {
        *colour = AIColor{};
        colour->kind = kCustomColor;
        colour->c.c.color = h;
        // The tint counts down from full strength: an amount of 0.3 becomes a tint of 0.7, and an
        // amount of 1 becomes 0.
        colour->c.c.tint = 1 - mix->entries[0].amount;
        m.customColor = m.tint = true;
        break;
      }
    }
  } else {
    // Several inks, one of them not a process ink: the ink mix of their base inks.
    std::vector<std::pair<int, double>> parts;
    for (int e = 0; e < count; ++e) {
      int index = -1;
      // Only the first 32 bytes of both names are compared, so longer names that agree that far
      // count as the same base ink.
      for (int b = 0; b < CountBaseInks() && index < 0; ++b)
        if (BaseInkName(b).substr(0, 32) == std::string(mix->entries[e].inkName).substr(0, 32)) index = b;
      if (index < 0) {
        int before = CountBaseInks();
        // An ink that cannot become a base ink cannot be written in a mix name: no colour.
        if (AIErr e2 = AddBaseInk(mix->entries[e].inkName)) return e2;
        // The new ink is taken to stand at the old count: with 5 base inks before, it has index 5.
        // That holds only if the list grew by exactly one, otherwise the function ends without
        // writing a colour.
        if (CountBaseInks() != before + 1) return kNoErr;
        index = before;
      }
      parts.emplace_back(index, mix->entries[e].amount);
    }
    // Sorted by base ink index, so that the same inks and amounts give the same name in whatever
    // order they were added. Without this the search for an existing custom colour would miss, and
    // a second one would be made for the same mix.
    std::sort(parts.begin(), parts.end());
    std::string name = "@QX:M:";
    for (const auto& [index, amount] : parts) {
      // Amounts are rounded to whole percent, and 100 or more is written as the letter alone.
      // Index 0 at 1.0 and index 2 at 0.25 give "@QX:M:a25c". Less than half a percent rounds to 0
      // and leaves the ink out of the name.
      long pct = std::lround(std::floor(amount * 100 + 0.5));
      if (pct >= 100)
        name += static_cast<char>('a' + index);
      else if (pct >= 1)
        name += std::to_string(pct) + static_cast<char>('a' + index);
    }
    // The name is the mix: one that does not fit the document's mix names would be another mix.
    if (name.size() > 79) return kZRNameTooLong;
    // Entries not recognised as process inks by their given names may still all stand for base
    // inks whose names begin with "Process". The mix then needs no custom colour.
    bool allProcess = true;
    for (const auto& [index, amount] : parts)
      allProcess = allProcess && BaseInkName(index).compare(0, 7, "Process") == 0;
    if (allProcess) {
      fourColour();
    } else {
      AICustomColorHandle h = ZRW_FindCustomColorByName(name.c_str());
      if (!h) {
        AICustomColor def{};
        def.kind = kCustomFourColor;
        def.flags = kCustomSpotColor;
        // The totals are sums and can pass full strength: cyan 0.8 and 0.5 make 1.3, which is
        // stored as 1.
        def.c.f = {std::min(mix->cyanTotal, 1.0), std::min(mix->magentaTotal, 1.0), std::min(mix->yellowTotal, 1.0),
                   std::min(mix->blackTotal, 1.0)};
        ZRW_AICustomColorHandle made(def, name.c_str());
        h = made.Get();
        if (!h) {
          if (name.size() > 32) ZRW_ShowErrorAlert("WARNING: Color contains too many inks.\r Can not be added.");
          return kNoErr;
        }
        ZRW_AISwatchList list;
        if (ZRW_GetSwatchList(&list, nullptr)->ref) {
          AIColor c{};
          c.kind = kCustomColor;
          c.c.c.color = h;
          // The new colour also gets a swatch, at the front of the list and under the mix name,
          // unless a swatch with this colour is there already.
          if (!ZRW_FindSwatchByColor(&list, &c)) {
            ZRW_AISwatch sw{ZRW_InsertNthSwatch(&list, 0)};
            if (sw.ref) {
              ZRW_SetSwatchColor(&sw, &c);
              ZRW_SetSwatchName(&sw, name.c_str());
            }
          }
        }
      }
      *colour = AIColor{};
      colour->kind = kCustomColor;
      colour->c.c.color = h;
      // The amounts are already part of the mix name, so the colour itself is used at full
      // strength.
      colour->c.c.tint = 0;
      m.kind = m.customColor = m.tint = true;
    }
  }
  // Written just here, at the end. On the early returns above the caller's map keeps what it held.
  if (map) *map = m;
  return result;
}
ASBoolean ArtHasExceptional(AIArtHandle art) { return ArtHasExceptionalInks(art); }
AIErr GetNoProcessInkInImagesFlags(ASUInt8* c, ASUInt8* m, ASUInt8* y, ASUInt8* k) {
  ASUInt8* out[4] = {c, m, y, k};
  for (int i = 0; i < 4; ++i)
    if (out[i]) *out[i] = ZRInkRecordList::ProcessSwitch(i) ? 1 : 0;
  return kNoErr;
}
// An ink made from a name: the colour of the document's swatch of that name (a spot swatch
// first), else a process ink or "[None]" by its name, else a spot custom colour of the document
// that no swatch shows.
bool InkFromName(const char* name, ZRBaseInk& ink) {
  if (!name) return false;
  ink.SetName(name);
  ZRW_AISwatchList list;
  if (InkHaveDocument() && ZRW_GetSwatchList(&list, nullptr)->ref) {
    AISwatchRef s = FindSpotSwatchColor(list, name);
    if (!s) s = ZRW_FindSwatchByName(&list, name);
    ZRW_AISwatch sw{s};
    AIColor c{};
    if (s && ZRW_GetSwatchColor(&sw, &c) == kNoErr) {
      ink.SetColor(c);
      return true;
    }
  }
  if (int p = ZRProcessIndex(name); p >= 0) {
    ink.SetColor(ZRUnitProcessColor(p));
    return true;
  }
  AIColor c{};
  if (std::strcmp(name, "[None]") == 0) {
    c.kind = kNoneColor;
    ink.SetColor(c);
    return true;
  }
  AICustomColorHandle h = ZRW_FindCustomColorByName(name);
  AICustomColor cc{};
  if (!h || sAICustomColorSuite->GetCustomColor(h, &cc) || !(cc.flags & kCustomSpotColor)) return false;
  c.kind = kCustomColor;
  c.c.c.color = h;
  ink.SetColor(c);
  return true;
}
AIErr ConvertInkInArtEx(AIArtSet art, const char* from, const char* to, ASInt32 depth, ASInt32 quiet) {
  ZRBaseInk source, target;
  if (!InkFromName(from, source) || !InkFromName(to, target)) return kUnknownSwatch;
  ZRW_ContextScope allowAll;
  // The conversion works against an empty list of its own, so the document's ink list plays no
  // part. The list and both inks are declared before the conversion because it is given their
  // addresses, and they must still exist while it runs.
  ZRInkRecordList reference;
  ZR_InkConversion conversion(&reference, {&source}, &target, depth);
  conversion.SetQuiet(quiet != 0);
  return conversion.ConvertArtSet(art, false);
}
AIErr ConvertInkInArt(AIArtSet art, const char* from, const char* to) { return ConvertInkInArtEx(art, from, to, 3, 1); }
AIErr ConvertInkInArtDepth(AIArtSet art, const char* from, const char* to, ASInt32 depth) {
  return ConvertInkInArtEx(art, from, to, depth, 1);
}

// Returns the L value of the ink's colour in Lab, from 0 for black to 100 for white. The value
// 1000 means that it could not be found out; as it lies above every real lightness, GetDarkestInk
// passes over such inks without a test of its own.
double GetInkLightness(ZR_InkRef ref) {
  const AIColor& c = InkOf(ref)->GetColor();
  AIFloat in[4] = {0, 0, 0, 0}, out[4] = {0, 0, 0, 0};
  ASInt32 space = -1;
  if (c.kind == kFourColor) {
    in[0] = static_cast<AIFloat>(c.c.f.cyan), in[1] = static_cast<AIFloat>(c.c.f.magenta);
    in[2] = static_cast<AIFloat>(c.c.f.yellow), in[3] = static_cast<AIFloat>(c.c.f.black);
    space = kAICMYKColorSpace;
  } else if (c.kind == kThreeColor) {
    in[0] = static_cast<AIFloat>(c.c.rgb.red), in[1] = static_cast<AIFloat>(c.c.rgb.green);
    in[2] = static_cast<AIFloat>(c.c.rgb.blue);
    space = kAIRGBColorSpace;
  } else if (c.kind == kGrayColor) {
    // A grey ink is as light as its grey value printed as black ink: it sorts among the other
    // inks and can be the darkest one.
    in[3] = static_cast<AIFloat>(c.c.g.gray);
    space = kAICMYKColorSpace;
  } else if (c.kind == kCustomColor) {
    AICustomColor cc{};
    if (!InkCustomColorValid(c.c.c.color) || sAICustomColorSuite->GetCustomColor(c.c.c.color, &cc)) return 1000;
    // A Lab colour holds its lightness already, so there is no need to convert it.
    if (cc.kind == kCustomLabColor) return cc.c.lab.l;
    if (cc.kind == kCustomFourColor) {
      in[0] = static_cast<AIFloat>(cc.c.f.cyan), in[1] = static_cast<AIFloat>(cc.c.f.magenta);
      in[2] = static_cast<AIFloat>(cc.c.f.yellow), in[3] = static_cast<AIFloat>(cc.c.f.black);
      space = kAICMYKColorSpace;
    } else {
      in[0] = static_cast<AIFloat>(cc.c.rgb.red), in[1] = static_cast<AIFloat>(cc.c.rgb.green);
      in[2] = static_cast<AIFloat>(cc.c.rgb.blue);
      space = kAIRGBColorSpace;
    }
  }
  AIBoolean inGamut = true;
  if (space < 0 || !sAIColorConversionSuite ||
      sAIColorConversionSuite->ConvertSampleColor(space, in, kAILabColorSpace, out, &inGamut))
    return 1000;
  return out[0];
}

ASBoolean IsDefaultTechnicalInkName(const char* name) { return IsDefaultTechnicalName(name); }

AIErr GetDarkestInk(ZR_InkListRef l, char* name) {
  // This walk uses the list's own cursor and leaves it at the end. If no ink has a known
  // lightness, name is empty and the result is kNoDarkestInk.
  ZRInkRecordList* list = ListOf(l);
  list->Rewind();
  name[0] = 0;
  double best = 1000;
  ZRBaseInk* ink = nullptr;
  while (list->Next(&ink)) {
    // Technical inks are recognised by their default names, not by their type: an ink that the
    // user gave the technical type under another name still takes part.
    if (IsDefaultTechnicalName(ink->GetName())) continue;
    double v = GetInkLightness(RefOf(ink));
    // A strict comparison keeps the first of two equally dark inks, so the order of the list
    // decides a tie.
    if (v < best) {
      best = v;
      Copy(name, ink->GetName());
    }
  }
  return best < 1000 ? kNoErr : kNoDarkestInk;
}

AIErr AddSwatchSpotInks(ZR_InkListRef l) {
  // Null would mean the document list to ListOf. Refusing it keeps a forgotten list reference from
  // filling the document's inks with swatches.
  if (!l) return kBadParameter;
  ZRW_AISwatchList swatches;
  if (!InkHaveDocument() || !ZRW_GetSwatchList(&swatches, nullptr)->ref) return kNoErr;
  for (AISwatchRef s = ZRW_GetFirstSwatch(&swatches); s; s = ZRW_GetNextSwatch(&swatches, s)) {
    ZRW_AISwatch sw{s};
    AIColor c{};
    char name[kZRNameBytes];
    if (ZRW_GetSwatchColor(&sw, &c) || c.kind != kCustomColor || ZRW_GetSwatchName(&sw, name, sizeof name)) continue;
    AICustomColor cc{};
    // The spot bit is tested on its own, so custom colours with further flags are taken too;
    // FindSpotSwatchColor is stricter and wants that flag alone.
    if (!InkCustomColorValid(c.c.c.color) || sAICustomColorSuite->GetCustomColor(c.c.c.color, &cc) ||
        !(cc.flags & kCustomSpotColor))
      continue;
    ZRBaseInk ink;
    ink.SetName(name);
    ink.SetColor(c);
    ListOf(l)->AddInk(ink, true, false);
  }
  return kNoErr;
}

AIErr SetDefaultCMYKPositions(ASInt32 useDefault, ASInt32 c, ASInt32 m, ASInt32 y, ASInt32 k) {
  // The order in force changes at once, and the preferences then keep it. Each argument is the
  // position of one ink: 3, 0, 1, 2 prints magenta first, then yellow, then black, and cyan last.
  ZRInkRecordList::SetCMYKOrder(c, m, y, k, useDefault != 0);
  InkPrefs_PutInteger(kInkManagerSection, "DefaultCMYKPosition", useDefault);
  InkPrefs_PutInteger(kInkManagerSection, "DefaultCyanPosition", c);
  InkPrefs_PutInteger(kInkManagerSection, "DefaultMagentaPosition", m);
  InkPrefs_PutInteger(kInkManagerSection, "DefaultYellowPosition", y);
  InkPrefs_PutInteger(kInkManagerSection, "DefaultBlackPosition", k);
  return kNoErr;
}
AIErr GetDefaultCMYKPositions(ASInt32* useDefault, ASInt32* c, ASInt32* m, ASInt32* y, ASInt32* k) {
  // The stored setting, as the preferences dialog and other plug-ins may have written it; without
  // the preference store, the order in force.
  if (!sQDPreferencesSuite) {
    int order[4];
    bool def = false;
    ZRInkRecordList::GetCMYKOrder(order, &def);
    ASInt32* pos[4] = {c, m, y, k};
    // The order holds a colour index for each position, while the caller wants a position for each
    // colour, so the table is turned round. The order 3, 0, 1, 2 gives black 0, cyan 1, magenta 2
    // and yellow 3.
    for (int p = 0; p < 4; ++p)
      if (order[p] >= 0 && order[p] < 4 && pos[order[p]]) *pos[order[p]] = p;
    if (useDefault) *useDefault = def ? 1 : 0;
    return kNoErr;
  }
  const char* const keys[5] = {"DefaultCMYKPosition", "DefaultCyanPosition", "DefaultMagentaPosition",
                               "DefaultYellowPosition", "DefaultBlackPosition"};
  // Same order as the keys: the switch is off, and cyan, magenta, yellow and black stand at 0 to
  // 3. A value stays in force unless the preference call replaces it.
  const ASInt32 defaults[5] = {0, 0, 1, 2, 3};
  ASInt32* out[5] = {useDefault, c, m, y, k};
  for (int i = 0; i < 5; ++i) {
    ASInt32 v = defaults[i];
    InkPrefs_GetInteger(kInkManagerSection, keys[i], &v);
    if (out[i]) *out[i] = v;
  }
  return kNoErr;
}

AIErr AddInk(const char* name, float angle, float ruling, ASInt32 type, const char* dotShape) {
  if (!name) return kBadParameter;
  ZRInkRecordList& doc = GetDocumentInkList();
  // An ink that is already there keeps its properties: the angle, ruling, type and dot shape
  // passed in are then ignored, and the result is still kNoErr.
  if (doc.Find(name)) return kNoErr;
  ZRBaseInk ink;
  ink.SetName(name);
  ink.SetAngle(angle);
  ink.SetRuling(ruling);
  ink.SetType(type);
  ink.SetDotShape(dotShape);
  int p = ZRProcessIndex(name);
  if (p >= 0) {
    ink.SetColor(ZRUnitProcessColor(p));
  } else {
    AIColor c{};
    c.kind = kCustomColor;
    c.c.c.color = ZRW_FindCustomColorByName(name);
    ink.SetColor(c);
  }
  doc.AddInk(ink, false, false);
  return kNoErr;
}
AIErr SetInkColor(ZR_InkRef ink, const AIColor* c) {
  if (InkOf(ink) && c) InkOf(ink)->SetColor(*c);
  return kNoErr;
}
AIErr GetExceptionalInkHandleArray(ZR_InkRef ink, ASInt32* handles, int64_t* count) {
  if (!InkOf(ink)) return kNullInk;
  std::vector<ASInt32> all;
  InkOf(ink)->GetExceptionalHandles(all, true);
  // On entry count is the room in the caller's array, on return the number of handles the ink has.
  // With room for 2 and 5 handles, two are written and count becomes 5. A null array just asks for
  // the number.
  int64_t capacity = count ? *count : 0;
  for (size_t i = 0; handles && static_cast<int64_t>(i) < capacity && i < all.size(); ++i) handles[i] = all[i];
  if (count) *count = static_cast<int64_t>(all.size());
  return kNoErr;
}
AIErr SetInkIteratorOption(ZR_InkIteratorRef it, ASInt32 value) {
  if (!it) return kBadParameter;
  reinterpret_cast<ZRInkIterator*>(it)->SetOpaqueRule(value != 0);
  return kNoErr;
}
// Returns the earlier state, which the caller passes back when it is done; setting it to false
// outright would end a suspension begun further out.
ASBoolean SetInkNotificationsSuspended(ASBoolean suspended) {
  bool was = gNotificationsSuspended;
  gNotificationsSuspended = suspended != 0;
  return was;
}
InkUsageEntry* GetInkUsageEntry(InkUsageListRef usage, int64_t index) {
  if (!usage || index < 0 || index >= usage->end - usage->begin) return nullptr;
  // The pointer leads into the list's own array: it is invalid once the list is disposed of or has
  // grown past its capacity.
  return usage->begin + index;
}
// The art kinds a screening tag belongs on: groups, the older unsupported text kinds, the inner
// paths of text on a path and charts carry no paint of their own.
bool CanCarryPaint(ASInt16 type) {
  switch (type) {
    case kPathArt:
    case kCompoundPathArt:
    case kPlacedArt:
    case kRasterArt:
    case kPluginArt:
    case kMeshArt:
    case kTextFrameArt:
    case kSymbolArt:
    case kForeignArt:
    case kLegacyTextArt:
      return true;
    default:
      return false;
  }
}
AIErr ApplyExceptionalInks(const ASInt32* handles, int64_t count) {
  ZRInkRecordList& doc = GetDocumentInkList();
  std::vector<std::pair<ASInt32, std::string>> owned;
  for (int64_t i = 0; handles && i < count && i < 100000; ++i) {
    char name[kZRNameBytes];
    // Owners are looked up once, before the walk over the art. A handle that no ink owns drops out
    // here.
    if (doc.NameOfExceptionalOwner(handles[i], name)) owned.emplace_back(handles[i], name);
  }
  AIErr last = kNoErr;
  for (AIArtHandle art : ScreeningWalkArt()) {
    ASInt16 type = kUnknownArt;
    sAIArtSuite->GetArtType(art, &type);
    if (!CanCarryPaint(type)) continue;
    // List and scanner are made anew for each art object, so the collected names belong to this
    // object alone. It gets a tag only for screenings whose ink is among them.
    ZRInkRecordList found;
    ZRArtInkScanner scanner(&found, nullptr, false, false, false, true, 3);
    scanner.CollectInkNames(art);
    for (const auto& [h, name] : owned)
      if (scanner.HasCollectedName(name.c_str()))
        if (ZRBaseInk* owner = doc.OwnerOfExceptional(h)) last = SetArtExceptionalTag(art, *owner, h);
  }
  CheckInkConsistency();
  return last;
}

const char* GetUnknownPrintingMethod(ASBoolean keyForm) { return UnknownPrintingMethod(keyForm != 0); }
const char* GetInkPrintingMethod(ZR_InkRef ink, ASBoolean keyForm) {
  const char* m = InkOf(ink)->GetPrintingMethod();
  // An ink without a stored method is shown as the unknown method, as a key or as display text
  // according to keyForm.
  if (!m[0]) return UnknownPrintingMethod(keyForm != 0);
  return keyForm ? m : PrintingMethodDisplayName(m);
}
AIErr SetInkPrintingMethod(ZR_InkRef ink, const char* method) {
  if (!InkOf(ink) || !method) return kBadParameter;
  const char* current = InkOf(ink)->GetPrintingMethod();
  // The same replacement as in GetInkPrintingMethod: setting the unknown method on an ink that has
  // none then counts as no change and saves nothing.
  if (!current[0]) current = UnknownPrintingMethod(true);
  if (std::strcmp(current, method) == 0) return kNoErr;
  InkOf(ink)->SetPrintingMethod(method);
  ::UpdateInkLibraryMatch(*InkOf(ink));
  GetDocumentInkList().Save();
  return kNoErr;
}
ASInt32 CountPrintingMethods() {
  return kZRBuiltInPrintingMethods + static_cast<ASInt32>(LoadPrintingMethods().size());
}
const char* GetPrintingMethodName(ASInt32 index, ASBoolean keyForm) {
  // Indexes run through the built-in methods first and then the loaded ones, so
  // kZRBuiltInPrintingMethods is the index of the first loaded one. Loaded methods have a single
  // text, returned for either value of keyForm.
  if (index >= 0 && index < kZRBuiltInPrintingMethods)
    return keyForm ? BuiltInPrintingMethodKey(index) : BuiltInPrintingMethodName(index);
  std::vector<std::string> extra = LoadPrintingMethods();
  if (index < 0 || index - kZRBuiltInPrintingMethods >= static_cast<ASInt32>(extra.size()))
    return UnknownPrintingMethod(keyForm != 0);
  static std::string text;  // overwritten by the next call
  text = extra[static_cast<size_t>(index - kZRBuiltInPrintingMethods)];
  return text.c_str();
}
void AddPrintingMethod(const char* method) { AddPrintingMethodText(method); }
const char* GetPrintingMethodDisplayName(const char* key) { return PrintingMethodDisplayName(key); }
const char* FindPrintingMethodKey(const char* name) { return PrintingMethodKey(name); }
AIErr MoveTechnicalInkToEnd(ZR_InkRef ink) {
  // The number of used inks serves as a position in the whole list, which relies on the used inks
  // standing in front of the unused ones. With 6 used inks the ink goes behind the one at position
  // 5.
  if (ZRBaseInk* ref = GetDocumentInkList().InkAt(CountUsedInks(nullptr) - 1)) return MoveInkAfter(RefOf(ref), ink);
  return kNoErr;
}
AIErr MoveInkOutOfTechnicalGroup(ZR_InkRef ink) {
  ZRInkRecordList& doc = GetDocumentInkList();
  // The ink must already have its new type when this is called: the walks below compare the types
  // of the inks around it, and their result would not fit if the type were changed afterwards.
  ZRBaseInk* self = InkOf(ink);
  if (!self) return kNoErr;
  const int used = CountUsedInks(nullptr);
  // From the end of the used inks, over the technical ones: an ink that is not technical met
  // before the ink itself means the ink already stands among the non-technical inks.
  int p = used - 1;
  for (; p >= 0; --p) {
    ZRBaseInk* other = doc.InkAt(p);
    if (other && other != self && other->GetType() == kZRInkTechnicalType) continue;
    break;
  }
  if (p >= 0 && doc.InkAt(p) != self) return kNoErr;
  const int from = p >= 0 ? p : 0;
  if (self->IsProcess()) {
    // A process ink joins the other process inks, or goes first.
    ZRBaseInk* lastProcess = nullptr;
    for (int q = 0; q < used; ++q)
      if (ZRBaseInk* other = doc.InkAt(q); other && other != self && other->IsProcess()) lastProcess = other;
    if (lastProcess) return MoveInkAfter(RefOf(lastProcess), ink);
    if (ZRBaseInk* first = doc.InkAt(0); first && first != self) return MoveInkBefore(RefOf(first), ink);
    return kNoErr;
  }
  // A spot ink goes behind the nearest non-technical ink in front of it, or to the front.
  ZRBaseInk* examined = nullptr;
  // Take the used inks K, T1, S, T2, where S has just stopped being technical. The walk from the
  // end passes T2 and stops at S; this one passes the technical T1 and finds K, so S moves to the
  // place right behind K.
  for (int q = from - 1; q >= 0; --q) {
    ZRBaseInk* other = doc.InkAt(q);
    if (!other) continue;
    examined = other;
    if (other->GetType() != kZRInkTechnicalType) return MoveInkAfter(RefOf(other), ink);
  }
  // The first ink of the list has nothing in front of it: it stays where it is.
  if (examined) return MoveInkBefore(RefOf(examined), ink);
  return kNoErr;
}

AIErr SetInkPropertiesEx(ZR_InkRef ink, ASInt32 type, float ruling, float angle, const char* shape, ASInt32 keep) {
  ASInt32 before = InkOf(ink) ? InkOf(ink)->GetType() : 0;
  if (AIErr e = SetInkProperties(ink, type, ruling, angle, shape)) return e;
  if (!keep || !InkOf(ink)) return kNoErr;
  // The type is read again because SetInkProperties may have set another one than asked: a process
  // ink asked to become technical stays Normal and is not moved. Only a change into or out of the
  // technical type moves an ink.
  ASInt32 after = InkOf(ink)->GetType();
  if (before == after || (before != kZRInkTechnicalType && after != kZRInkTechnicalType)) return kNoErr;
  return after == kZRInkTechnicalType ? MoveTechnicalInkToEnd(ink) : MoveInkOutOfTechnicalGroup(ink);
}
ASBoolean IsProcessInk(ZR_InkRef ink) { return InkOf(ink) && InkOf(ink)->GetProcessOrSpot() == 0; }
AIErr GetPrintingMethodNames(char*** names, ASInt32* count, ASBoolean keyForm) {
  // Both results are cleared before anything can fail, so after an error the caller finds null and
  // 0 and has nothing to free.
  if (names) *names = nullptr;
  if (count) *count = 0;
  if (!names || !count) return kBadParameter;
  std::vector<std::string> all;
  for (int i = 0; i < kZRBuiltInPrintingMethods; ++i)
    all.emplace_back(keyForm ? BuiltInPrintingMethodKey(i) : BuiltInPrintingMethodName(i));
  for (const std::string& m : LoadPrintingMethods()) all.push_back(m);
  char** out = static_cast<char**>(std::calloc(all.size(), sizeof(char*)));
  if (!out) return kNoMemory;
  for (size_t i = 0; i < all.size(); ++i) {
    out[i] = static_cast<char*>(std::malloc(all[i].size() + 1));
    if (!out[i]) {
      // Frees the strings made so far and then the array, so a failure halfway leaves nothing
      // allocated. After success the caller must hand the array back to DisposePrintingMethodNames
      // together with its count.
      for (size_t j = 0; j < i; ++j) std::free(out[j]);
      std::free(out);
      return kNoMemory;
    }
    std::memcpy(out[i], all[i].c_str(), all[i].size() + 1);
  }
  *names = out;
  *count = static_cast<ASInt32>(all.size());
  return kNoErr;
}
AIErr DisposePrintingMethodNames(char** names, ASInt32 count) {
  for (ASInt32 i = 0; names && i < count; ++i) std::free(names[i]);
  std::free(names);
  return kNoErr;
}
// The tag walks change art silently: no undo step of their own; the host lets them change any
// art meanwhile (the allow-all-changes state is put back after the silent state).
class QuietChangeScope {
 public:
  explicit QuietChangeScope(bool silent) {
    // The silent state is set, and later put back, only when it was off before. A scope opened
    // inside another one thus leaves the outer one's setting alone.
    if (silent && sAIUndoSuite && sAIUndoSuite->IsSilent(&was_) == kNoErr && !was_) {
      sAIUndoSuite->SetSilent(true);
      changed_ = true;
    }
  }
  ~QuietChangeScope() {
    // The body runs before the members are destroyed, so the silent state is put back while
    // allowAll_ still holds.
    if (changed_) sAIUndoSuite->SetSilent(was_);
  }

 private:
  ZRW_ContextScope allowAll_;
  AIBoolean was_ = false;
  bool changed_ = false;
};
AIErr ValidateExceptionalInkTags(AIArtSet set) {
  QuietChangeScope quiet(true);
  return WalkAllArtOnce(set, RebuildArtExceptionalTags);
}
AIErr WriteExceptionalInkDescriptions(AIArtSet set) {
  QuietChangeScope quiet(true);
  return WalkAllArtOnce(set, WriteArtExceptionalDescriptions);
}
AIErr RestoreExceptionalInkTags(AIArtSet set) {
  // With false the host's undo state is left as it is, and only the permission to change any art
  // is used. The two walks above run silently.
  QuietChangeScope quiet(false);
  return WalkAllArtOnce(set, RestoreArtExceptionalTags);
}
AIErr GetInkLibraryMatch(ZR_InkRef ink, ASInt32* state, ASInt32* detail) {
  if (!InkOf(ink)) return kBadParameter;
  if (state) *state = static_cast<ASInt32>(InkOf(ink)->GetMatchState());
  if (detail) *detail = static_cast<ASInt32>(InkOf(ink)->GetMatchDetail());
  return kNoErr;
}
AIErr UpdateInkLibraryMatch(ZR_InkRef ink) {
  // The leading colons name the global function that takes an ink object, not this slot of the
  // same name.
  if (InkOf(ink)) ::UpdateInkLibraryMatch(*InkOf(ink));
  return kNoErr;
}
AIErr GetExceptionalInkLibraryMatch(ZR_InkRef ink, ASInt32 h, ASInt32* state, ASInt32* detail) {
  const ZRExceptionalInk* e = InkOf(ink) ? InkOf(ink)->Exceptional(h) : nullptr;
  if (state) *state = e ? e->matchState : 3;
  if (detail) *detail = e ? e->matchDetail : 0;
  return kNoErr;
}
AIErr UpdateExceptionalInkLibraryMatch(ZR_InkRef ink, ASInt32 handle) {
  if (InkOf(ink) && handle > 0) UpdateExceptionalLibraryMatch(*InkOf(ink), handle);
  return kNoErr;
}

}  // namespace

// The slot itself sits in an unnamed namespace and cannot be reached from other source files; this
// function opens it to them.
AIErr MoveTechnicalInkLast(ZR_InkRef ink) { return MoveTechnicalInkToEnd(ink); }

// ---------------------------------------------------------------- the plug-in's own operations

ZRInkRecordList& GetDocumentInkList() { return DocumentInkList(); }
void SetInkSuitePlugin(ZR_InksPlugin* plugin) { gPlugin = plugin; }
bool InkNotificationsSuspended() { return gNotificationsSuspended; }

void SendInksWillUpdate() {
  // Each call must be followed by SendInksUpdated, even when the work in between fails or is
  // cancelled. Both look at the flag at the moment they are called, so a suspension that begins
  // between them would swallow the second half.
  if (!gNotificationsSuspended && sAINotifierSuite) sAINotifierSuite->Notify("QD Inks Will Update", nullptr);
}
// The documents whose user was told about the program's own colours: once per open document.
std::set<AIDocumentHandle>& WarnedDocuments() {
  static std::set<AIDocumentHandle> warned;
  return warned;
}

// Without this, a document that later gets the same handle value would count as warned and its
// user would be told nothing.
void ForgetDocumentWarning(AIDocumentHandle document) { WarnedDocuments().erase(document); }

// Puts the shared state back to its start, except for the plug-in pointer. The inks belong to the
// document list, so references to them must not be used after this.
void ForgetInkSuiteState() {
  WarnedDocuments().clear();
  ClearInkSwatchNames();
  gNotificationsSuspended = false;
  GetDocumentInkList().Clear();
}

bool DocumentWasWarned(AIDocumentHandle document) { return WarnedDocuments().count(document) != 0; }

void SendInksUpdated() {
  if (!gNotificationsSuspended && sAINotifierSuite) sAINotifierSuite->Notify("QD Inks Updated", nullptr);
}

namespace {
// Pairs a swatch with the name it had when the ink list was last saved. ApplySwatchRenames
// compares this with the present name to recognise a rename.
std::vector<std::pair<AISwatchRef, std::string>>& SwatchNames() {
  static std::vector<std::pair<AISwatchRef, std::string>> table;
  return table;
}
// The first swatch of that name whose colour is a spot custom colour.
AISwatchRef FindSpotSwatchColor(const ZRW_AISwatchList& list, const char* name) {
  for (AISwatchRef s = ZRW_GetFirstSwatch(&list); s; s = ZRW_GetNextSwatch(&list, s)) {
    ZRW_AISwatch sw{s};
    char n[kZRNameBytes];
    AIColor c{};
    AICustomColor cc{};
    // The tests run from name to colour, and the handle is checked before the custom colour is
    // read through it. The flags must equal the spot flag exactly, so a colour with further flags
    // is not taken here.
    if (ZRW_GetSwatchName(&sw, n, sizeof n) || std::strcmp(n, name) != 0 || ZRW_GetSwatchColor(&sw, &c) ||
        c.kind != kCustomColor || !InkCustomColorValid(c.c.c.color) ||
        sAICustomColorSuite->GetCustomColor(c.c.c.color, &cc) || cc.flags != kCustomSpotColor)
      continue;
    return s;
  }
  return nullptr;
}
}  // namespace

void ClearInkSwatchNames() { SwatchNames().clear(); }

void RecordInkSwatchNames() {
  // Cleared before the tests, so that without a document no references to swatches of an earlier
  // one remain. ApplySwatchRenames has nothing to do then.
  SwatchNames().clear();
  ZRW_AISwatchList list;
  if (!InkHaveDocument() || !ZRW_GetSwatchList(&list, nullptr)->ref) return;
  for (ZRBaseInk* ink : GetDocumentInkList().Inks()) {
    AISwatchRef s = FindSpotSwatchColor(list, ink->GetName());
    // A spot swatch of that name is preferred, then any swatch of the name. An ink without a
    // swatch gets no entry, so nothing can be followed for it later.
    if (!s) s = ZRW_FindSwatchByName(&list, ink->GetName());
    if (s) SwatchNames().emplace_back(s, ink->GetName());
  }
}

void ApplySwatchRenames() {
  ZRW_AISwatchList list;
  if (!InkHaveDocument() || !ZRW_GetSwatchList(&list, nullptr)->ref || SwatchNames().empty()) return;
  bool wasOn = !gNotificationsSuspended;
  bool changed = false;
  AIErr moved = kNoErr;
  for (const auto& [swatch, recorded] : SwatchNames()) {
    bool present = false;
    // A recorded swatch may have been deleted since. Its reference is only compared with those now
    // in the list, and it is not used for anything else until it has been found there.
    for (AISwatchRef s = ZRW_GetFirstSwatch(&list); s && !present; s = ZRW_GetNextSwatch(&list, s))
      present = s == swatch;
    if (!present) continue;
    ZRW_AISwatch sw{swatch};
    char now[kZRNameBytes];
    AIColor c{};
    AICustomColor cc{};
    if (ZRW_GetSwatchName(&sw, now, sizeof now) || !now[0] || recorded == now || ZRW_GetSwatchColor(&sw, &c) ||
        c.kind != kCustomColor || !InkCustomColorValid(c.c.c.color) ||
        sAICustomColorSuite->GetCustomColor(c.c.c.color, &cc) ||
        !(cc.flags & (kCustomSpotColor | kCustomRegistrationColor)))
      continue;
    // Inks returns a vector of its own, so the moves below can reorder the list without disturbing
    // this loop.
    for (ZRBaseInk* ink : GetDocumentInkList().Inks()) {
      if (recorded != ink->GetName()) continue;
      ASInt32 before = ink->GetType();
      ink->SetName(now);
      // Setting a name can change the type, which is why it is read on both sides. If the
      // technical type was gained or lost, the ink has to change its place as well.
      ASInt32 after = ink->GetType();
      // MoveInk sends its own pair of notifications, which are held back here so that listeners
      // get one pair for all renames. For the first renamed ink the earlier state is false and the
      // opening one goes out; for the second it is true and nothing is sent again.
      bool was = SetInkNotificationsSuspended(true);
      if (wasOn && !was) {
        gNotificationsSuspended = false;
        SendInksWillUpdate();
        gNotificationsSuspended = true;
      }
      if (before == kZRInkTechnicalType && after != kZRInkTechnicalType) moved = MoveInkOutOfTechnicalGroup(RefOf(ink));
      if (before != kZRInkTechnicalType && after == kZRInkTechnicalType) moved = MoveTechnicalInkToEnd(RefOf(ink));
      changed = true;
    }
  }
  // Put back before the closing notification below, which would otherwise be swallowed. If the
  // caller had suspended notifications, they stay suspended.
  gNotificationsSuspended = !wasOn;
  if (changed && !moved) {
    GetDocumentInkList().Save();
    // The table now takes the new names. With the old ones in it, the next call would see the same
    // renames again.
    RecordInkSwatchNames();
    if (wasOn) SendInksUpdated();
  }
}

ZRBaseInk* AddNamedInk(ZRInkRecordList* list, const char* name) {
  ZRInkRecordList* l = list ? list : &GetDocumentInkList();
  ZRBaseInk ink;
  ink.SetName(name);
  ink.LoadDefaults();
  l->AddInk(ink, true, false);
  // AddInk stores a copy of the template, and the local ink ends with this function, so the ink in
  // the list is looked up by name and returned.
  return l->Find(name);
}
ZRBaseInk* GetInkAtIndex(int index) { return GetDocumentInkList().InkAt(index); }
ZRBaseInk* FindInkOfExceptionalHandle(ASInt32 handle) { return GetDocumentInkList().OwnerOfExceptional(handle); }

// ---------------------------------------------------------------- publication

ZR_TInkSuiteImp::ZR_TInkSuiteImp(ZR_InksPlugin* plugin) { SetInkSuitePlugin(plugin); }

void ZR_TInkSuiteImp::Fill(ZR_InkSuite& b) {
  // The table is filled by position, so an entry must stand exactly where the ZR_InkSuite
  // structure has its member. Swapping two neighbours with the same signature, such as GetInkLPI
  // and GetInkAngle, still compiles and gives callers the wrong function. The pair for usage lists
  // stands in two places because it serves two pairs of members.
  b = ZR_InkSuite{UpdateInkList,
                  ResetInkIterator,
                  NextUsedInk,
                  LoadInkList,
                  CountUsedInks,
                  NewInkList,
                  DisposeInkList,
                  SaveInkList,
                  SetInkProperties,
                  MoveInkBefore,
                  MoveInkAfter,
                  SetInkDoPrint,
                  SelectArtUsingInkRefs,
                  SelectArtUsingInks,
                  ConvertInksToCMYK,
                  ConvertInks,
                  SetInkDatabaseUpToDate,
                  SetExceptionalInkProperties,
                  DeleteExceptionalInks,
                  RefreshExceptionalInksInArt,
                  GetInkName,
                  GetInkType,
                  GetInkTypeName,
                  GetInkDotShapeDisplayName,
                  GetInkDotShape,
                  GetInkLPI,
                  GetInkAngle,
                  GetInkTint,
                  GetInkOpacity,
                  GetInkColor,
                  GetInkKindName,
                  ReservedSlot,
                  GetInkDoPrint,
                  GetMaxInkNameLength,
                  DotShapeDisplayNameByIndex,
                  ParseDotShape,
                  FindDotShapeIndex,
                  IsMetallicInk,
                  GetInkDatabaseArt,
                  NewInkIterator,
                  NewArtInkIterator,
                  NewLayerInkIterator,
                  NewColorInkIterator,
                  DisposeInkIterator,
                  NextIteratedInk,
                  DotShapeCodeByIndex,
                  AddExceptionalInk,
                  SetArtExceptionalInk,
                  GetInksOfArt,
                  GetInksOfSelection,
                  GetExceptionalInkHandles,
                  GetExceptionalInkAngle,
                  GetExceptionalInkLPI,
                  GetExceptionalInkDotShapeName,
                  DotShapeDisplayName,
                  FindInkByName,
                  CountExceptionalInks,
                  RefreshInkPanel,
                  GetInkNameOfExceptionalHandle,
                  GetFreeExceptionalHandle,
                  FindInkOfUsageEntry,
                  GetInkDefaults,
                  NewInkUsageList,
                  DisposeInkUsageList,
                  NewInkUsageList,
                  DisposeInkUsageList,
                  NextInk,
                  LoadBaseInksSlot,
                  CountBaseInksSlot,
                  GetBaseInkName,
                  InitColorMix,
                  AddInkToColorMix,
                  MakeColorFromMix,
                  ArtHasExceptional,
                  GetNoProcessInkInImagesFlags,
                  ConvertInkInArt,
                  GetDarkestInk,
                  AddSwatchSpotInks,
                  SetDefaultCMYKPositions,
                  GetDefaultCMYKPositions,
                  AddInk,
                  SetInkColor,
                  GetExceptionalInkHandleArray,
                  IsDefaultTechnicalInkName,
                  SetInkIteratorOption,
                  SetInkNotificationsSuspended,
                  GetInkLightness,
                  GetInkUsageEntry,
                  ApplyExceptionalInks,
                  GetUnknownPrintingMethod,
                  GetInkPrintingMethod,
                  SetInkPrintingMethod,
                  CountPrintingMethods,
                  GetPrintingMethodName,
                  AddPrintingMethod,
                  GetPrintingMethodDisplayName,
                  FindPrintingMethodKey,
                  GetExceptionalInkDotShape,
                  SetInkPropertiesEx,
                  IsProcessInk,
                  GetPrintingMethodNames,
                  DisposePrintingMethodNames,
                  GetInksOfArtDepth,
                  ConvertInkInArtDepth,
                  ValidateExceptionalInkTags,
                  WriteExceptionalInkDescriptions,
                  RestoreExceptionalInkTags,
                  ConvertInkInArtEx,
                  ConvertInksToCMYKDepth,
                  GetInkLibraryMatch,
                  UpdateInkLibraryMatch,
                  GetExceptionalInkLibraryMatch,
                  UpdateExceptionalInkLibraryMatch};
}

bool ZR_TInkSuiteImp::Publish(SPPluginRef plugin) {
  // The table lives in a block from the host and not in this object. It must stay allocated as
  // long as the suite is published, since callers work through that address.
  void* block = nullptr;
  if (!sSPBlocksSuite || sSPBlocksSuite->AllocateBlock(sizeof(ZR_InkSuite), "ZR_TInkSuite", &block) || !block)
    return false;
  block_ = static_cast<ZR_InkSuite*>(block);
  // Filled before AddSuite makes the address known, so that nobody can get a table with entries
  // still unset.
  Fill(*block_);
  return sSPSuitesSuite &&
         sSPSuitesSuite->AddSuite(nullptr, plugin, kQDInkSuite, kQDInkSuiteVersion, 1, block_, &suite_) == kNoErr;
}
