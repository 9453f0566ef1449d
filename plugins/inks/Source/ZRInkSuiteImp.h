// The publisher of "QD Ink Suite" version 13 and the plain functions of its 113 slots: a thin
// facade over the ink records, the document ink list and its database, the art scanner and the
// ink operations. A null ink list stands for the document ink list.
#pragma once

#include <set>

#include "ZRInkRecordList.h"
#include "ZRInkSuite.h"

class ZR_InksPlugin;

class ZR_TInkSuiteImp {
 public:
  explicit ZR_TInkSuiteImp(ZR_InksPlugin* plugin);
  virtual ~ZR_TInkSuiteImp() {}
  // Allocates the block "ZR_TInkSuite" from the host, fills it and adds the suite; false when
  // nothing was published.
  bool Publish(SPPluginRef plugin);
  const ZR_InkSuite* Block() const { return block_; }
  static void Fill(ZR_InkSuite& block);

 private:
  ZR_InkSuite* block_ = nullptr;
  SPSuiteRef suite_ = nullptr;
};

// The operations other code of the plug-in calls directly.
ZRInkRecordList& GetDocumentInkList();
ZRBaseInk* AddNamedInk(ZRInkRecordList* list, const char* name);
ZRBaseInk* GetInkAtIndex(int index);
ZRBaseInk* FindInkOfExceptionalHandle(ASInt32 handle);
// Moves an ink right behind the last used ink of the document list (undoable).
AIErr MoveTechnicalInkLast(ZR_InkRef ink);
// The notifications around a change of the document ink list.
void SendInksWillUpdate();
void SendInksUpdated();
bool InkNotificationsSuspended();
// The swatch rename table: which swatch each ink of the document list came from, so that a
// renamed spot swatch renames its ink.
void RecordInkSwatchNames();
void ClearInkSwatchNames();
void ApplySwatchRenames();
// The documents already warned about the program's own colours (QX inks); a closed document is
// forgotten, so it is warned again when it is opened again.
std::set<AIDocumentHandle>& WarnedDocuments();
void ForgetDocumentWarning(AIDocumentHandle document);
// Forgets what the suite kept for the process: the warned documents, the swatch names, the
// suspension of notifications and the document ink list (the plug-in is unloaded).
void ForgetInkSuiteState();
bool DocumentWasWarned(AIDocumentHandle document);
// The plug-in object the slots reach (panel, update timer); null in tests.
void SetInkSuitePlugin(ZR_InksPlugin* plugin);

// Handles of the suite and the records behind them.
inline ZRBaseInk* InkOf(ZR_InkRef ink) { return reinterpret_cast<ZRBaseInk*>(ink); }
inline ZR_InkRef RefOf(ZRBaseInk* ink) { return reinterpret_cast<ZR_InkRef>(ink); }
inline ZRInkRecordList* ListOf(ZR_InkListRef list) {
  return list ? reinterpret_cast<ZRInkRecordList*>(list) : &GetDocumentInkList();
}
