// "QD ChannelMapping Suite": its four functions, the per-document states and their notifiers.
#include "rasterart/trelvo_suite.h"

#include "QuorKernelSuites.h"
#include "ZRInkSuite.h"
#include "rasterart/trelvo_info.h"
#include "rasterart/trelvo_messages.h"
#include "zrw_aihandlers.h"
#include "zrw_aiplugin.h"
#include "zrw_aisuitemanager.h"
#include "zrw_suites.h"

// The version list of this source, offered to the optional version registry.
#include <iobase/iob_version.h>
// Publishes the channel mapping suite and keeps its records for each open document. An id stored
// in the document's dictionary leads to a TrelvoDocumentState in the process-wide SuiteState,
// which in turn holds the records by art handle. Notifiers register opened documents, follow
// document and selection changes, purge closed states and empty mapped art before closing. The
// suite functions look up the current document's state first and work on its records.
// QuorPlugin_CreateTrelvoSuite makes the one object that publishes the functions and adds the
// notifiers.
IOB_VERSION_LIST("TRELVOSUITE_AI19")
#include <iobase/iobase_version.h>
#include <acquire/acquire_version.h>
IOB_VERSION_RECORD("odlairast", 1, 204)

namespace {

constexpr const char* kDocumentKey = "VB_DocumentTrelvoDataKey";

// Process-wide, used on the host's user-interface thread only.
struct SuiteState {
  int32_t nextId = 1;  // never reused
  std::map<int32_t, std::unique_ptr<TrelvoDocumentState>> documents;
  // Points into documents, so it must be cleared whenever a state is erased.
  TrelvoDocumentState* current = nullptr;  // the last state found, not owned
  AIDocumentHandle skip = nullptr;         // a document registered before its opened notification
  bool kernelStarted = false;
  TrelvoSuite* object = nullptr;
};
SuiteState& S() {
  static SuiteState state;
  return state;
}

AIDocumentHandle CurrentDocument() {
  AIDocumentHandle document = nullptr;
  if (!sAIDocumentSuite || sAIDocumentSuite->GetDocument(&document) != kNoErr) return nullptr;
  return document;
}

// The current document's dictionary, released with the holder.
struct DocumentDictionary {
  AIDictionaryRef dict = nullptr;
  DocumentDictionary() {
    // A failed call resets dict to null, so the destructor releases only a dictionary that was
    // really obtained.
    if (!sAIDocumentSuite || !sAIDictionarySuite || sAIDocumentSuite->GetDictionary(&dict) != kNoErr) dict = nullptr;
  }
  ~DocumentDictionary() {
    if (dict) sAIDictionarySuite->Release(dict);
  }
  // A copy would release the same dictionary a second time.
  DocumentDictionary(const DocumentDictionary&) = delete;
  DocumentDictionary& operator=(const DocumentDictionary&) = delete;
};

ASInt16 TypeOf(AIArtHandle art) {
  ASInt16 type = kUnknownArt;
  if (!art || !sAIArtSuite || sAIArtSuite->GetArtType(art, &type) != kNoErr) return kUnknownArt;
  return type;
}

// The children of a group disposed, last first.
void DisposeChildren(AIArtHandle group) {
  AIArtHandle child = nullptr;
  // Fetches the group's first child again after each disposal until none is left. A failed
  // disposal ends the loop, since the same child would be returned again.
  for (int guard = 0; guard < 1000000 && sAIArtSuite->GetArtFirstChild(group, &child) == kNoErr && child; ++guard)
    if (sAIArtSuite->DisposeArt(child) != kNoErr) break;
}

class TrelvoDocumentOpenedNotifier : public ZRW_AINotifier {
 public:
  explicit TrelvoDocumentOpenedNotifier(ZRW_AIPlugin* plugin)
      : ZRW_AINotifier(plugin, "TrelvoDocOpened", kAIDocumentOpenedNotifier) {}
  ASErr Notify(AINotifierMessage*) override {
    TrelvoSuite_RegisterCurrentDocument();
    return kNoErr;
  }
};
class TrelvoDocumentChangedNotifier : public ZRW_AINotifier {
 public:
  explicit TrelvoDocumentChangedNotifier(ZRW_AIPlugin* plugin)
      : ZRW_AINotifier(plugin, "TrelvoVBDocChanged", kAIDocumentChangedNotifier) {}
  ASErr Notify(AINotifierMessage*) override {
    // The lookup is made for its side effect of updating the current state; its result isn't
    // needed.
    TrelvoSuite_FindDocumentState();
    TrelvoSuite_PurgeClosedDocuments();
    return kNoErr;
  }
};
class TrelvoDocumentClosedNotifier : public ZRW_AINotifier {
 public:
  explicit TrelvoDocumentClosedNotifier(ZRW_AIPlugin* plugin)
      : ZRW_AINotifier(plugin, "TrelvoDocClosed", kAIDocumentClosedNotifier) {}
  ASErr Notify(AINotifierMessage*) override {
    TrelvoSuite_PurgeClosedDocuments();
    return kNoErr;
  }
};
class TrelvoDocumentAboutToCloseNotifier : public ZRW_AINotifier {
 public:
  explicit TrelvoDocumentAboutToCloseNotifier(ZRW_AIPlugin* plugin)
      : ZRW_AINotifier(plugin, "TrelvoDocAboutToClose", kAIDocumentAboutToCloseNotifier) {}
  ASErr Notify(AINotifierMessage* message) override {
    // A missing message gives a null handle, which the called function takes to mean the current
    // document.
    TrelvoSuite_DisposeMappedArtOfClosingDocument(message ? static_cast<AIDocumentHandle>(message->notifyData)
                                                          : nullptr);
    return kNoErr;
  }
};
class TrelvoSelectionChangedNotifier : public ZRW_AINotifier {
 public:
  explicit TrelvoSelectionChangedNotifier(ZRW_AIPlugin* plugin)
      : ZRW_AINotifier(plugin, "TrelvoSelectionChangedNotifier", kAIArtSelectionChangedNotifier) {}
  ASErr Notify(AINotifierMessage*) override {
    TrelvoSuite_FindDocumentState();
    return kNoErr;
  }
};

}  // namespace

// Destroying the owned records needs the complete TrelvoInfoImp type, which trelvo_info.h supplies
// here.
TrelvoDocumentState::~TrelvoDocumentState() = default;

// ---------------------------------------------------------------- documents

TrelvoDocumentState* TrelvoSuite_FindDocumentState() {
  SuiteState& s = S();
  DocumentDictionary d;
  // With no dictionary to read, the last state found is returned, which may be null.
  if (!d.dict) return s.current;
  ASInt32 id = 0;
  if (sAIDictionarySuite->GetIntegerEntry(d.dict, sAIDictionarySuite->Key(kDocumentKey), &id) == kNoErr) {
    const auto it = s.documents.find(id);
    if (it != s.documents.end()) {
      s.current = it->second.get();
      return s.current;
    }
  }
  // No id, or an id without a state: the caller gets null, though s.current keeps its earlier
  // value.
  return nullptr;
}

void TrelvoSuite_RegisterCurrentDocument() {
  SuiteState& s = S();
  const AIDocumentHandle document = CurrentDocument();
  // GetTrelvoInfo has already registered this document, so its opened notification is used up once
  // and the mark cleared. Registering again would give it a new id and an empty state.
  if (document && document == s.skip) {
    s.skip = nullptr;
    return;
  }
  DocumentDictionary d;
  if (!d.dict) return;
  const int32_t id = s.nextId;
  // Writes over any id the dictionary already holds. If the write fails, no state is made and the
  // number stays available.
  if (sAIDictionarySuite->SetIntegerEntry(d.dict, sAIDictionarySuite->Key(kDocumentKey), id) != kNoErr) return;
  auto state = std::make_unique<TrelvoDocumentState>();
  state->document = document;
  s.documents[id] = std::move(state);
  // Moves on only after a registration: the first document gets 1 and the next 2.
  ++s.nextId;
}

void TrelvoSuite_PurgeClosedDocuments() {
  SuiteState& s = S();
  for (auto it = s.documents.begin(); it != s.documents.end();) {
    const AIDocumentHandle document = it->second->document;
    const bool open = sAIDocumentSuite && sAIDocumentSuite->IsAnOpenDocument(document);
    if (open) {
      ++it;
      continue;
    }
    // erase returns the following entry, which keeps the iterator valid while the map shrinks.
    it = s.documents.erase(it);
    // Cleared for any erased state, without checking which one it pointed to; the next successful
    // lookup sets it again.
    s.current = nullptr;
  }
}

void TrelvoSuite_DisposeMappedArtOfClosingDocument(AIDocumentHandle closing) {
  const AIDocumentHandle current = CurrentDocument();
  // The state lookup reads the current document's dictionary, so closing any other document must
  // not go further, or the wrong document's art would be emptied.
  if (closing && closing != current) return;
  TrelvoDocumentState* state = TrelvoSuite_FindDocumentState();
  if (!state || !sAIArtSuite) return;
  for (auto& [art, record] : state->records) {
    // The keys are plain handles and their art may have been deleted since, so validity is checked
    // before anything else. Only plug-in art has the result and edit groups emptied below.
    if (!sAIArtSuite->ValidArt(art, false) || TypeOf(art) != kPluginArt || !sAIPluginGroupSuite) continue;
    AIArtHandle result = nullptr, edit = nullptr;
    if (sAIPluginGroupSuite->GetPluginArtResultArt(art, &result) == kNoErr && result) DisposeChildren(result);
    if (sAIPluginGroupSuite->GetPluginArtEditArt(art, &edit) == kNoErr && edit) DisposeChildren(edit);
  }
}

size_t TrelvoSuite_DocumentCount() { return S().documents.size(); }

void TrelvoSuite_ResetForTests() {
  SuiteState& s = S();
  s.documents.clear();
  s.current = nullptr;
  s.skip = nullptr;
}

// Success is remembered, while a failure is not, so the next call tries again.
bool TrelvoEnsureKernelStarted() {
  SuiteState& s = S();
  if (s.kernelStarted) return true;
  const void* block = nullptr;
  if (!sSPBasicSuite || sSPBasicSuite->AcquireSuite(kQDQuorSuite, kQDQuorSuiteVersion, &block) != kNoErr || !block)
    return false;
  const auto* quor = static_cast<const QuorSuite*>(block);
  // StartKernel reports success with a nonzero value, the reverse of the kNoErr convention used
  // around it.
  if (quor->StartKernel && quor->StartKernel() != 0) s.kernelStarted = true;
  sSPBasicSuite->ReleaseSuite(kQDQuorSuite, kQDQuorSuiteVersion);
  return s.kernelStarted;
}

// ---------------------------------------------------------------- the suite

TrelvoSuite::TrelvoSuite(ZRW_AIPlugin* plugin) : plugin_(plugin) {
  // The function table is taken from the host's block allocator and filled completely before
  // AddSuite makes it visible to callers.
  void* block = nullptr;
  if (sSPBlocksSuite && sSPBlocksSuite->AllocateBlock(sizeof(ChannelMappingSuite), "TrelvoSuite", &block) == kNoErr &&
      block) {
    auto* suite = static_cast<ChannelMappingSuite*>(block);
    suite->GetTrelvoInfo = &TrelvoSuite::GetTrelvoInfo;
    suite->GetSelectedRasterArt = &TrelvoSuite::GetSelectedRasterArt;
    suite->SetTrelvoInfo = &TrelvoSuite::SetTrelvoInfo;
    suite->RemoveTrelvoInfo = &TrelvoSuite::RemoveTrelvoInfo;
    if (sSPSuitesSuite &&
        sSPSuitesSuite->AddSuite(nullptr, plugin ? plugin->GetPluginRef() : nullptr, kQDChannelMappingSuite,
                                 kQDChannelMappingSuiteVersion, 1, suite, &ref_) == kNoErr) {
      // Kept only once the suite is added; otherwise the block is freed below and ref_ cleared, so
      // no half-published suite remains.
      block_ = suite;
    } else {
      sSPBlocksSuite->FreeBlock(block);
      ref_ = nullptr;
    }
  }
  // Runs even if the suite could not be added, so documents are tracked in either case.
  AddNotifiers(plugin);
}

void TrelvoSuite::AddNotifiers(ZRW_AIPlugin* plugin) {
  // The latest plug-in replaces the earlier one; null clears it and adds no notifiers.
  plugin_ = plugin;
  if (!plugin) return;
  plugin->AddNotifier(new TrelvoDocumentOpenedNotifier(plugin));
  plugin->AddNotifier(new TrelvoDocumentChangedNotifier(plugin));
  plugin->AddNotifier(new TrelvoDocumentClosedNotifier(plugin));
  plugin->AddNotifier(new TrelvoDocumentAboutToCloseNotifier(plugin));
  plugin->AddNotifier(new TrelvoSelectionChangedNotifier(plugin));
}

// Returns the record for art, making it on first use. Unlike SetTrelvoInfo and RemoveTrelvoInfo,
// it can register the document itself and it needs a running kernel.
ASErr TrelvoSuite::GetTrelvoInfo(AIArtHandle art, TrelvoInfo** info) {
  if (!art) return kTrelvoBadParameter;
  SuiteState& s = S();
  TrelvoDocumentState* state = TrelvoSuite_FindDocumentState();
  if (!state) {
    {
      // The inner scope gives the dictionary back before the second lookup fetches it again.
      DocumentDictionary d;
      if (!d.dict) return kTrelvoNoDocument;
      // Registers only if the document carries no id at all. One with an id but no state falls
      // through to kTrelvoNoDocument.
      if (!sAIDictionarySuite->IsKnown(d.dict, sAIDictionarySuite->Key(kDocumentKey))) {
        // A document opened before this plug-in saw it: registered now, and its own opened
        // notification, when it comes, is not taken again.
        TrelvoSuite_RegisterCurrentDocument();
        // Has to follow the registration: a mark set before it would make
        // TrelvoSuite_RegisterCurrentDocument return without doing anything.
        s.skip = CurrentDocument();
      }
    }
    state = TrelvoSuite_FindDocumentState();
    if (!state) return kTrelvoNoDocument;
  }
  // Checked before the record is made, so a failed start leaves no entry for this art.
  if (!TrelvoEnsureKernelStarted()) return kTrelvoNoKernel;
  // Indexing adds an empty entry for new art, and the reference lets the next line fill it in
  // place.
  std::unique_ptr<TrelvoInfoImp>& record = state->records[art];
  if (!record) record = std::make_unique<TrelvoInfoImp>(art);
  // The record stays stored for one-bit art, but the caller gets an error and info isn't written.
  if (record->IsOneBit()) return kTrelvoOneBit;
  // The state keeps ownership. The pointer ends with RemoveTrelvoInfo, with a SetTrelvoInfo call
  // that brings different records, or with the purge of the document.
  if (info) *info = record.get();
  return kNoErr;
}

ASErr TrelvoSuite::SetTrelvoInfo(AIArtHandle art, const TrelvoSourceRecord* records, ASInt32 count, TrelvoInfo** info) {
  if (!art) return kTrelvoBadParameter;
  TrelvoDocumentState* state = TrelvoSuite_FindDocumentState();
  if (!state) return kTrelvoNoDocument;
  std::unique_ptr<TrelvoInfoImp>& record = state->records[art];
  const bool given = records && count > 0;
  // Equal source records keep the existing object, and pointers handed out earlier stay valid;
  // different ones replace it. With null records or a count of 0 an existing record is left alone,
  // and a default one is made only if there is none.
  if (record && given && !record->SameSourceRecords(records, count)) record.reset();
  if (!record)
    record = given ? std::make_unique<TrelvoInfoImp>(art, records, count) : std::make_unique<TrelvoInfoImp>(art);
  if (record->IsOneBit()) return kTrelvoOneBit;
  if (info) *info = record.get();
  return kNoErr;
}

ASErr TrelvoSuite::RemoveTrelvoInfo(AIArtHandle art) {
  if (!art) return kTrelvoBadParameter;
  TrelvoDocumentState* state = TrelvoSuite_FindDocumentState();
  if (!state) return kTrelvoNoState;
  // Removing art that has no record is no error.
  state->records.erase(art);
  return kNoErr;
}

// Returns the selected placed, raster or plug-in art if there is exactly one. Groups don't count,
// so a group with one raster gives the raster, while two rasters, or a raster and a path, give
// null.
AIArtHandle TrelvoSuite::GetSelectedRasterArt() {
  AIArtHandle** matches = nullptr;
  ASInt32 count = 0;
  if (!sAIMatchingArtSuite || !sAIArtSuite || sAIMatchingArtSuite->GetSelectedArt(&matches, &count) != kNoErr)
    return nullptr;
  AIArtHandle candidate = nullptr, excluded = nullptr;
  bool none = false;
  for (ASInt32 i = 0; matches && i < count && !none; ++i) {
    AIArtHandle art = (*matches)[i];
    // Inside the excluded subtree (the mapped plug-in art's edit content): passed over.
    bool inside = false;
    // Climbs through the parents looking for the excluded art; while nothing is excluded the loop
    // doesn't run.
    for (AIArtHandle a = art; a && excluded && !inside;) {
      if (a == excluded) inside = true;
      AIArtHandle parent = nullptr;
      if (sAIArtSuite->GetArtParent(a, &parent) != kNoErr) break;
      a = parent;
    }
    if (inside) continue;
    const ASInt16 type = TypeOf(art);
    if (type == kPlacedArt || type == kRasterArt || type == kPluginArt) {
      // A second candidate makes the choice ambiguous, so the search stops with no result.
      if (candidate) {
        candidate = nullptr;
        none = true;
        break;
      }
      candidate = art;
      // The first child of the edit group becomes the excluded subtree, so the source image inside
      // a mapped plug-in art doesn't count as a second candidate. This affects only matches later
      // in the list.
      AIArtHandle edit = nullptr;
      if (type == kPluginArt && sAIPluginGroupSuite && sAIPluginGroupSuite->GetPluginArtEditArt(art, &edit) == kNoErr &&
          edit)
        sAIArtSuite->GetArtFirstChild(edit, &excluded);
    } else if (type != kGroupArt) {
      candidate = nullptr;
      none = true;
    }
  }
  // The loop ends by break or by its condition, never by return, so the match list is disposed
  // after every search.
  if (matches && sAIMdMemorySuite) sAIMdMemorySuite->MdMemoryDisposeHandle(reinterpret_cast<AIMdMemoryHandle>(matches));
  return none ? nullptr : candidate;
}

// ---------------------------------------------------------------- start-up

void QuorPlugin_RequireTrelvoHostSuites() {
  ZRW_AISuiteManager& manager = ZRW_AISuiteManager::Instance();
  // Suites are asked for by their exact names; a misspelling would still compile.
  for (const char* name : {"SP Blocks Suite",
                           "SP Suites Suite",
                           "AI Context Suite",
                           "AI Entry Suite",
                           "AI Folders Suite",
                           "AI MdMemory Suite",
                           "AI Array Suite",
                           "AI Timer Suite",
                           "AI User Suite",
                           "AI Undo Suite",
                           "AI Art Suite",
                           "AI Group Suite",
                           "AI Layer Suite",
                           "AI Path Suite",
                           "AI Path Style Suite",
                           "AI Blend Style Suite",
                           "AI Runtime Suite",
                           "SP Basic Suite",
                           "AI Document List Suite",
                           "AI Custom Color Suite",
                           "AI Gradient Suite",
                           "AI Color Conversion Suite",
                           "AI Swatch List Suite",
                           "AI Dictionary Suite",
                           "AI Dictionary Iterator Suite",
                           "AI Art Style Suite",
                           "AI Art Style Parser Suite",
                           "AI Pattern Suite",
                           "AI Placed Suite",
                           "AI Raster Suite",
                           "AI Symbol Suite",
                           "AI Hard Soft Suite",
                           "AI Plugin Group Suite",
                           "AI Mask Suite",
                           "ATE ArrayRealPoint Suite",
                           "AI Real Math Suite",
                           "AI Art Set Suite",
                           "AI Rasterize Suite",
                           "AI Legacy Text Conversion Suite",
                           "AI Color Space Suite",
                           "AI Matching Art Suite",
                           "AI FO Conversion Suite",
                           "AI Document Suite"})
    manager.Require(name);
}

// Later calls return the same object, so the suite is published by a single constructor run. A
// different plug-in gets its notifiers added; the same one, or null, changes nothing.
TrelvoSuite* QuorPlugin_CreateTrelvoSuite(ZRW_AIPlugin* plugin) {
  SuiteState& s = S();
  if (!s.object)
    s.object = new TrelvoSuite(plugin);  // lives for the process
  else if (plugin && s.object->Plugin() != plugin)
    s.object->AddNotifiers(plugin);
  return s.object;
}

void QuorPlugin_ForgetTrelvoPlugin(ZRW_AIPlugin* plugin) {
  // Doesn't create the object: before the suite exists there is nothing to forget.
  if (S().object) S().object->Forget(plugin);
}

void TrelvoSuite_StartLinks() {
  TrelvoSuite_InitMessageCenter();
  // An ink suite that is already set is kept, so calling this again doesn't acquire another
  // reference.
  if (!TrelvoInkSuite() && sSPBasicSuite) {
    const void* block = nullptr;
    if (sSPBasicSuite->AcquireSuite(kQDInkSuite, kQDInkSuiteVersion, &block) == kNoErr && block)
      TrelvoSetInkSuite(static_cast<const ZR_InkSuite*>(block));  // stays acquired
  }
}
