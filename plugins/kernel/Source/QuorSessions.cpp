#include "QuorSessions.h"

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "QDPreferencesSuite.h"
#include "QuorPlugin.h"
#include "zrw_aihandlers.h"
#include "zrw_aiplugin.h"
#include "zrw_suites.h"

namespace {

// One state of the host's undo stack as the session saw it made.
struct ChangeEntry {
  int32_t first = -1, last = -1;
  uint32_t mark = 0;  // the kernel's load count when this state was loaded; 0 none
  uint32_t options = 0;
  QuorSessionChangeProc change = nullptr;
  void* data = nullptr;
};

struct ControlledSession {
  int32_t lastUndo = 0, lastRedo = 0;
  int32_t expected = -2;  // the undo count expected after a redo, minus one; -2 none
  uint32_t pendingOptions = 0;
  QuorSessionChangeProc pendingChange = nullptr;
  void* pendingData = nullptr;
  int32_t nesting = 0;
  std::vector<ChangeEntry> undo{ChangeEntry{}};
  std::vector<ChangeEntry> redo;

  // The session's lists: a new state at an undo index, the load marks cleared, a change of the
  // document, after an undo and after a redo, and the newest load mark of the lists.
  void PushChange(int32_t index);
  void ClearMarks();
  void OnDocumentChanged();
  void AfterUndo();
  void AfterRedo();
  uint32_t GetLastChange() const;

  // Over every session: the current document's holder (early unless found by the document's own
  // key), the newest mark, the host's undo counts, the map's upkeep and the notifier handlers.
  static struct Holder* FindForCurrentDocument(bool* early);
  static void SetNewestMark(uint32_t mark);
  static uint32_t GetNewestMark();
  static bool ReadUndoCounts(int32_t* undo, int32_t* redo);
  static void OnDocumentOpened();
  static void PurgeClosedDocuments();
  static void OnLinkedFileChanged();
  static void OnUndoRedo(const char* type);
  static AIErr ActionHook(const char* name, ASInt32 dialogMode, AIActionParamValueRef parameters);
};

struct Holder {
  ControlledSession session;
  AIDocumentHandle document = nullptr;
};

struct Sessions {
  std::map<int32_t, std::unique_ptr<Holder>> map;
  int32_t nextId = 1;
  Holder* lastFound = nullptr;
  bool lastEarly = true;
  int32_t undoDepth = 0;
};

Sessions& S() {
  static Sessions sessions;
  return sessions;
}

// The current document's dictionary, released at the end of the scope.
class DocumentDictionary {
 public:
  DocumentDictionary() {
    if (!sAIDocumentSuite || !sAIDictionarySuite || sAIDocumentSuite->GetDictionary(&ref_) != kNoErr) ref_ = nullptr;
  }
  ~DocumentDictionary() {
    if (ref_) sAIDictionarySuite->Release(ref_);
  }
  DocumentDictionary(const DocumentDictionary&) = delete;
  DocumentDictionary& operator=(const DocumentDictionary&) = delete;
  AIDictionaryRef get() const { return ref_; }
  bool Integer(const char* key, ASInt32* value) const {
    const AIDictKey k = sAIDictionarySuite->Key(key);
    return sAIDictionarySuite->IsKnown(ref_, k) && sAIDictionarySuite->GetIntegerEntry(ref_, k, value) == kNoErr;
  }

 private:
  AIDictionaryRef ref_ = nullptr;
};

// The holder of the current document's session; early is set unless it was found by the
// document's own key. Without a document: the last one found.
Holder* ControlledSession::FindForCurrentDocument(bool* early) {
  Sessions& s = S();
  *early = true;
  DocumentDictionary d;
  if (!d.get()) {
    *early = s.lastEarly;
    return s.lastFound;
  }
  ASInt32 id = 0;
  if (d.Integer(kQuorSessionKey, &id))
    if (auto it = s.map.find(id); it != s.map.end()) {
      s.lastFound = it->second.get();
      s.lastEarly = false;
      *early = false;
      return s.lastFound;
    }
  if (d.Integer(kQuorSessionEarlyKey, &id))
    if (auto it = s.map.find(id); it != s.map.end()) {
      s.lastFound = it->second.get();
      s.lastEarly = true;
      return s.lastFound;
    }
  // The key was written outside the host's transactions, so an undo can take it away again
  // while the document stays open: its session is still the one of this document.
  AIDocumentHandle document = nullptr;
  if (sAIDocumentSuite->GetDocument(&document) == kNoErr && document)
    for (auto& [key, holder] : s.map)
      if (holder->document == document) {
        s.lastFound = holder.get();
        s.lastEarly = false;
        *early = false;
        return s.lastFound;
      }
  return nullptr;
}

// The session callers may use: found by the document's own key.
ControlledSession* Current() {
  bool early = true;
  Holder* h = ControlledSession::FindForCurrentDocument(&early);
  return h && !early ? &h->session : nullptr;
}

// The tag of the undo transaction index counted back from the newest (-1).
bool TagAt(int32_t index, const char** text, ASInt32* value) {
  *text = nullptr;
  *value = 0;
  return sAIUndoSuite && sAIUndoSuite->GetTagOfTransaction &&
         sAIUndoSuite->GetTagOfTransaction(index, text, value) == kNoErr && *text;
}

int32_t UndoDepth() {
  Sessions& s = S();
  if (s.undoDepth == 0) {
    ASInt32 depth = 200;
    if (sQDPreferencesSuite && sQDPreferencesSuite->GetInteger)
      sQDPreferencesSuite->GetInteger(nullptr, "maxUndoDepth", &depth);
    s.undoDepth = depth > 0 ? depth : 200;
  }
  return s.undoDepth;
}

// The host's action procedures the kernel stands in front of: its own answers stay reachable.
struct ActionProcedures {
  bool installed = false;
  decltype(AIActionManagerSuite::RunAction) run = nullptr;
  decltype(AIActionManagerSuite::ActionsAllowed) allowed = nullptr;
};

ActionProcedures& Actions() {
  static ActionProcedures procedures;
  return procedures;
}

AIBoolean ActionsAlwaysAllowed() { return true; }

// An action run through the host: the state before it is tagged silent (with the undo count)
// when no silent tag lies near the top of the stack, so the kernel keeps counting the host's
// transactions across actions; then the host's own procedure runs when the host allows it.
AIErr ControlledSession::ActionHook(const char* name, ASInt32 dialogMode, AIActionParamValueRef parameters) {
  int32_t u = 0, r = 0;
  if (ControlledSession::ReadUndoCounts(&u, &r) && sAIUndoSuite && sAIUndoSuite->SetTagOfCurrentTransaction)
    sAIUndoSuite->SetTagOfCurrentTransaction(kQuorTagUndoSilent, u);
  const ActionProcedures& a = Actions();
  if (a.allowed && a.allowed() && a.run) return a.run(name, dialogMode, parameters);
  return kNoErr;
}

// Once per process: the kernel's procedures take the places of the host's action run and its
// permission question. The host's block lives as long as the process, and so does the
// kernel's module, so the replacement is never undone.
void InstallActionHook() {
  ActionProcedures& a = Actions();
  if (a.installed || !sAIActionManagerSuite) return;
  a.installed = true;
  auto* block = const_cast<AIActionManagerSuite*>(sAIActionManagerSuite);
  a.allowed = block->ActionsAllowed;
  block->ActionsAllowed = &ActionsAlwaysAllowed;
  a.run = block->RunAction;
  block->RunAction = &ControlledSession::ActionHook;
}

// The undo and redo counts of the current document; the undo count as the kernel counts it
// (from the newest silent state it tagged). 1 when the count was not taken from a tag near the
// top of the stack.
bool ControlledSession::ReadUndoCounts(int32_t* undo, int32_t* redo) {
  InstallActionHook();
  ASInt32 u = 0, r = 0;
  if (!sAIUndoSuite || !sAIUndoSuite->CountTransactions || sAIUndoSuite->CountTransactions(&u, &r) != kNoErr) {
    *undo = *redo = 0;
    return false;
  }
  *undo = u;
  *redo = r;
  const int32_t depth = UndoDepth();
  if (u <= depth / 2) return false;
  for (int32_t i = -1; i >= -u; --i) {
    const char* text = nullptr;
    ASInt32 value = 0;
    if (TagAt(i, &text, &value) && std::strstr(text, kQuorTagUndoSilent)) {
      *undo = value - i;
      return i < -depth / 2;
    }
  }
  return true;
}

void ControlledSession::PushChange(int32_t index) {
  ControlledSession& s = *this;
  s.redo.clear();
  ChangeEntry e;
  e.first = e.last = index;
  s.undo.push_back(e);
}

void ControlledSession::ClearMarks() {
  ControlledSession& s = *this;
  for (ChangeEntry& e : s.undo) e.mark = 0;
  for (ChangeEntry& e : s.redo) e.mark = 0;
}

void ControlledSession::OnDocumentChanged() {
  ControlledSession& s = *this;
  if (s.nesting > 0) return;
  int32_t u = 0, r = 0;
  ControlledSession::ReadUndoCounts(&u, &r);
  if (u != s.expected + 1 && r == 0 && u > s.lastUndo) {
    // A new host transaction.
    if (s.pendingOptions == 0) {
      const char* text = nullptr;
      ASInt32 value = 0;
      if (TagAt(-1, &text, &value) && std::strstr(text, kQuorTagTransparent)) {
        s.pendingOptions = static_cast<uint32_t>(value);
        s.pendingChange = nullptr;
        s.pendingData = nullptr;
      }
    }
    const bool pending = s.pendingOptions != 0;
    uint32_t mark = 0;
    if (pending) {
      mark = s.undo.back().mark;
      s.undo.back().mark = 0;
    }
    s.PushChange(u - 1);
    if (pending) {
      ChangeEntry& e = s.undo.back();
      e.mark = mark;
      e.options = s.pendingOptions;
      e.change = s.pendingChange;
      e.data = s.pendingData;
      s.pendingOptions = 0;
    }
  }
  if (u != s.expected + 1) s.expected = -2;
  s.lastUndo = u;
  s.lastRedo = r;
}

void ControlledSession::AfterUndo() {
  ControlledSession& s = *this;
  s.expected = -2;
  int32_t u = 0, r = 0;
  ControlledSession::ReadUndoCounts(&u, &r);
  // The first entry stands for the state before any change: it is never undone.
  while (s.undo.size() > 1 && s.undo.back().last >= u) {
    ChangeEntry e = s.undo.back();
    s.undo.pop_back();
    uint32_t mark = 0;
    bool stays = false;
    if (e.options) {
      mark = e.mark;
      e.mark = 0;
      if (e.change) stays = e.change(e.data, e.options) != 0;
    }
    s.redo.push_back(e);
    if (mark) {
      if (stays) s.undo.back().mark = mark;
      s.pendingOptions = 0;
    }
  }
  s.lastUndo = u;
  s.lastRedo = r;
}

void ControlledSession::AfterRedo() {
  ControlledSession& s = *this;
  int32_t u = 0, r = 0;
  ControlledSession::ReadUndoCounts(&u, &r);
  s.expected = u - 1;
  while (!s.redo.empty() && s.redo.back().last < u) {
    s.undo.push_back(s.redo.back());
    s.redo.pop_back();
    ControlledSession::ReadUndoCounts(&u, &r);
  }
  s.lastUndo = u;
  s.lastRedo = r;
}

uint32_t ControlledSession::GetLastChange() const {
  const ControlledSession& s = *this;
  for (auto it = s.undo.rbegin(); it != s.undo.rend(); ++it)
    if (it->mark) return it->mark;
  for (auto it = s.redo.rbegin(); it != s.redo.rend(); ++it)
    if (it->mark) return it->mark;
  return 0;
}

bool IsOpenDocument(AIDocumentHandle document) {
  if (!sAIDocumentListSuite || !sAIDocumentListSuite->Count || !sAIDocumentListSuite->GetNthDocument) return true;
  ASInt32 n = 0;
  if (sAIDocumentListSuite->Count(&n) != kNoErr) return true;
  for (ASInt32 i = 0; i < n; ++i) {
    AIDocumentHandle d = nullptr;
    if (sAIDocumentListSuite->GetNthDocument(i, &d) == kNoErr && d == document) return true;
  }
  return false;
}

// ---- the plug-in's notifiers and timer

class DatabaseChangedNotifier : public ZRW_AINotifier {
 public:
  DatabaseChangedNotifier(ZRW_AIPlugin* plugin, const char* type) : ZRW_AINotifier(plugin, "", type), type_(type) {}
  ASErr Notify(AINotifierMessage*) override {
    QuorSessions_OnUndoRedo(type_);
    return kNoErr;
  }

 private:
  const char* type_;
};

template <void (*Handler)()>
class CallNotifier : public ZRW_AINotifier {
 public:
  CallNotifier(ZRW_AIPlugin* plugin, const char* name, const char* type) : ZRW_AINotifier(plugin, name, type) {}
  ASErr Notify(AINotifierMessage*) override {
    Handler();
    return kNoErr;
  }
};

void DocumentChangedHandler() {
  bool early = true;
  ControlledSession::FindForCurrentDocument(&early);
  QuorSessions_PurgeClosedDocuments();
}

class DTDocumentOpenedNotifier final : public CallNotifier<&QuorSessions_OnDocumentOpened> {
 public:
  explicit DTDocumentOpenedNotifier(ZRW_AIPlugin* plugin)
      : CallNotifier(plugin, "inPDFDocOpened", "AI Document Opened Notifier") {}
};
class DTDocumentChangedNotifier final : public CallNotifier<&DocumentChangedHandler> {
 public:
  explicit DTDocumentChangedNotifier(ZRW_AIPlugin* plugin)
      : CallNotifier(plugin, "DTVBDocChanged", "AI Document Changed Notifier") {}
};
class DTSelectionChangedNotifier final : public CallNotifier<&QuorSessions_OnDocumentChanged> {
 public:
  explicit DTSelectionChangedNotifier(ZRW_AIPlugin* plugin)
      : CallNotifier(plugin, "DTVBSelChanged", "AI Art Selection Changed Notifier") {}
};
class DTLinkedFileChangedNotifier final : public CallNotifier<&QuorSessions_OnLinkedFileChanged> {
 public:
  explicit DTLinkedFileChangedNotifier(ZRW_AIPlugin* plugin)
      : CallNotifier(plugin, "DTVBLFChanged", "AI File Format Link Update Notifier") {}
};
class DTDocumentClosedNotifier final : public CallNotifier<&QuorSessions_PurgeClosedDocuments> {
 public:
  explicit DTDocumentClosedNotifier(ZRW_AIPlugin* plugin)
      : CallNotifier(plugin, "DTVBDocClosed", "AI Document Closed Notifier") {}
};

class DTTimerChangesChecker : public ZRW_AITimer {
 public:
  explicit DTTimerChangesChecker(ZRW_AIPlugin* plugin) : ZRW_AITimer(plugin, "DTVBSelChanged", 15) {}
  ASErr OnTimer(AITimerMessage*) override {
    AIDocumentHandle d = nullptr;
    if (sAIDocumentSuite && sAIDocumentSuite->GetDocument(&d) == kNoErr && d) QuorSessions_OnDocumentChanged();
    return kNoErr;
  }
};

}  // namespace

void ControlledSession::OnDocumentOpened() {
  Sessions& s = S();
  DocumentDictionary d;
  if (!d.get()) return;
  ASInt32 early = 0;
  if (d.Integer(kQuorSessionEarlyKey, &early) && early != 0) {
    sAIDictionarySuite->SetIntegerEntry(d.get(), sAIDictionarySuite->Key(kQuorSessionKey), early);
    sAIDictionarySuite->DeleteEntry(d.get(), sAIDictionarySuite->Key(kQuorSessionEarlyKey));
    return;
  }
  const int32_t id = s.nextId++;
  sAIDictionarySuite->SetIntegerEntry(d.get(), sAIDictionarySuite->Key(kQuorSessionKey), id);
  auto holder = std::make_unique<Holder>();
  if (sAIDocumentSuite->GetDocument(&holder->document) != kNoErr) holder->document = nullptr;
  s.map[id] = std::move(holder);
}

void ControlledSession::PurgeClosedDocuments() {
  Sessions& s = S();
  for (auto it = s.map.begin(); it != s.map.end();) {
    if (IsOpenDocument(it->second->document)) {
      ++it;
      continue;
    }
    if (s.lastFound == it->second.get()) s.lastFound = nullptr;
    it = s.map.erase(it);
  }
}

void QuorSessions_OnDocumentChanged() {
  if (ControlledSession* s = Current()) s->OnDocumentChanged();
}

void ControlledSession::OnLinkedFileChanged() {
  ControlledSession* s = Current();
  if (!s) return;
  int32_t u = 0, r = 0;
  ControlledSession::ReadUndoCounts(&u, &r);
  // A changed linked file always makes a new state.
  s->PushChange(u - 1);
}

void ControlledSession::OnUndoRedo(const char* type) {
  ControlledSession* s = Current();
  if (!s || !type) return;
  if (!std::strcmp(type, "AI Command Notifier: Before Undo") ||
      !std::strcmp(type, "AI Command Notifier: Before Redo")) {
    ++s->nesting;
  } else if (!std::strcmp(type, "AI Command Notifier: After Redo")) {
    --s->nesting;
    s->AfterRedo();
  } else if (!std::strcmp(type, "AI Command Notifier: After Undo")) {
    --s->nesting;
    s->AfterUndo();
  } else if (!std::strcmp(type, "AI Layer Options Notifier") && s->nesting <= 0) {
    ASInt32 u = 0, r = 0;
    if (!sAIUndoSuite || sAIUndoSuite->CountTransactions(&u, &r) != kNoErr) return;
    if (u != s->expected + 1 && r == 0 && u != s->lastUndo) s->PushChange(u - 1);
    s->lastUndo = u;
    s->lastRedo = r;
  }
}

void ControlledSession::SetNewestMark(uint32_t mark) {
  ControlledSession* current = Current();
  if (current) current->undo.back().mark = mark;
  for (auto& [id, holder] : S().map)
    if (&holder->session != current) holder->session.ClearMarks();
}

int32_t QuorSessions_State(uint32_t loadCount, bool loadComplete) {
  ControlledSession* s = Current();
  if (!s || s->GetLastChange() == 0) return 0;
  if (loadCount != 0 && s->undo.back().mark != loadCount) return 2;
  return loadComplete ? 1 : 3;
}

void* QuorSessions_Open(QuorSessionChangeProc change, void* data, int32_t options) {
  QuorPlugin_DebugPrintf("OpenSession\n");
  bool early = true;
  Holder* h = ControlledSession::FindForCurrentDocument(&early);
  if (!h) return nullptr;
  if (early) return nullptr;
  ControlledSession& s = h->session;
  if (options != 0) {
    s.pendingOptions = static_cast<uint32_t>(options);
    s.pendingChange = change;
    s.pendingData = data;
  }
  int32_t u = 0, r = 0;
  ControlledSession::ReadUndoCounts(&u, &r);
  if (!sAIUndoSuite || !sAIUndoSuite->SetTagOfCurrentTransaction) return nullptr;
  const AIErr e = sAIUndoSuite->SetTagOfCurrentTransaction(kQuorTagUndoSilent, u);
  return reinterpret_cast<void*>(static_cast<intptr_t>(e == kNoErr ? 1 : 0));
}

void QuorSessions_Close() {
  bool early = true;
  ControlledSession::FindForCurrentDocument(&early);
  QuorPlugin_DebugPrintf("CloseSession\n");
}

void QuorSessions_Cancel() {
  QuorPlugin_DebugPrintf("CancelControlledSession\n");
  if (ControlledSession* s = Current()) {
    s->pendingOptions = 0;
    s->pendingChange = nullptr;
    s->pendingData = nullptr;
  }
}

void QuorPlugin_RegisterDocumentNotifiers(ZRW_AIPlugin* plugin) {
  if (!plugin) return;
  for (const char* type :
       {"AI Command Notifier: After Undo", "AI Command Notifier: After Redo", "AI Command Notifier: Before Undo",
        "AI Command Notifier: Before Redo", "AI Layer Options Notifier"})
    plugin->AddNotifier(new DatabaseChangedNotifier(plugin, type));
  plugin->AddNotifier(new DTDocumentOpenedNotifier(plugin));
  plugin->AddNotifier(new DTDocumentChangedNotifier(plugin));
  plugin->AddNotifier(new DTSelectionChangedNotifier(plugin));
  plugin->AddNotifier(new DTLinkedFileChangedNotifier(plugin));
  plugin->AddNotifier(new DTDocumentClosedNotifier(plugin));
  auto* timer = new DTTimerChangesChecker(plugin);
  plugin->AddTimer(timer);
  if (sAITimerSuite && sAITimerSuite->SetTimerActive && timer->GetHandle())
    sAITimerSuite->SetTimerActive(timer->GetHandle(), true);
}

uint32_t ControlledSession::GetNewestMark() {
  const ControlledSession* s = Current();
  return s && !s->undo.empty() ? s->undo.back().mark : 0;
}

uint32_t QuorSessions_NewestMark() { return ControlledSession::GetNewestMark(); }

void QuorSessions_SetNewestMark(uint32_t mark) { ControlledSession::SetNewestMark(mark); }
void QuorSessions_OnDocumentOpened() { ControlledSession::OnDocumentOpened(); }
void QuorSessions_PurgeClosedDocuments() { ControlledSession::PurgeClosedDocuments(); }
void QuorSessions_OnLinkedFileChanged() { ControlledSession::OnLinkedFileChanged(); }
void QuorSessions_OnUndoRedo(const char* type) { ControlledSession::OnUndoRedo(type); }
void QuorSessions_ResetForTests() { S() = Sessions(); }
