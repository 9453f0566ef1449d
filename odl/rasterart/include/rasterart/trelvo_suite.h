// "QD ChannelMapping Suite": the channel-mapping records of the current document's images, one
// state per open host document (found again through the integer id under
// VB_DocumentTrelvoDataKey of the document's dictionary), kept in step with the host's documents
// by five notifiers, and the kernel plug-in's start-up entries of channel mapping.
//
// Only the host's user-interface thread calls in, one host call at a time; nothing is locked.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "TrelvoSuite.h"
#include "qxhost/ai_types.h"

class TrelvoInfoImp;
class ZRW_AIPlugin;

// The records of one host document, by art.
struct TrelvoDocumentState {
  AIDocumentHandle document = nullptr;
  std::map<AIArtHandle, std::unique_ptr<TrelvoInfoImp>> records;
  ~TrelvoDocumentState();
};

// The suite object: one per process, made with the kernel plug-in object.
class TrelvoSuite {
 public:
  // Publishes the suite block and hands the five notifiers to the plug-in's registry.
  explicit TrelvoSuite(ZRW_AIPlugin* plugin);
  bool Published() const { return block_ != nullptr; }
  // The five notifiers handed to a plug-in object's registry (which owns them); a plug-in object
  // made again in the same process gets its own, the published block stays.
  void AddNotifiers(ZRW_AIPlugin* plugin);
  ZRW_AIPlugin* Plugin() const { return plugin_; }
  void Forget(ZRW_AIPlugin* plugin) {
    if (plugin_ == plugin) plugin_ = nullptr;
  }

  static ASErr GetTrelvoInfo(AIArtHandle art, TrelvoInfo** info);
  static AIArtHandle GetSelectedRasterArt();
  static ASErr SetTrelvoInfo(AIArtHandle art, const TrelvoSourceRecord* records, ASInt32 count, TrelvoInfo** info);
  static ASErr RemoveTrelvoInfo(AIArtHandle art);

 private:
  ZRW_AIPlugin* plugin_;
  ChannelMappingSuite* block_ = nullptr;
  SPSuiteRef ref_ = nullptr;
};

// Requires the host suites channel mapping calls (during the plug-in object's construction).
void QuorPlugin_RequireTrelvoHostSuites();
// Makes the process's suite object (after the suites are required); later calls keep the first
// and give a new plug-in object the notifiers.
TrelvoSuite* QuorPlugin_CreateTrelvoSuite(ZRW_AIPlugin* plugin);
// The plug-in object goes (its registry deleted the notifiers): the next one gets new ones.
void QuorPlugin_ForgetTrelvoPlugin(ZRW_AIPlugin* plugin);
// The message centre link and "QD Ink Suite" (when the application has started).
void TrelvoSuite_StartLinks();

// Document tracking (the notifiers' work, and the tests').
TrelvoDocumentState* TrelvoSuite_FindDocumentState();
void TrelvoSuite_RegisterCurrentDocument();
void TrelvoSuite_PurgeClosedDocuments();
void TrelvoSuite_DisposeMappedArtOfClosingDocument(AIDocumentHandle closing);
size_t TrelvoSuite_DocumentCount();
// Every state dropped and the ids started again (tests only).
void TrelvoSuite_ResetForTests();
bool TrelvoEnsureKernelStarted();
