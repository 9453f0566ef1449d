// Finds which inks the artwork of the document uses: walks the art, reads every colour it
// paints with (appearance fills and strokes and the colours in its dictionaries, gradient stops,
// pattern art, images, placed contents and their files' colours, symbol definitions, legacy text,
// foreign objects, mesh vertices, plug-in art, text runs and outlines), breaks each colour into
// inks and enters them into an ink list with how the art uses them (main or exceptional
// screening).
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ZRInkRecordList.h"
#include "ZRInkSuite.h"
#include "qxhost/ai_suites.h"

// The scan of a document whose sub-layers nest too deeply reports this status and changes nothing.
constexpr ASInt32 kLayersTooDeep = QXFourCC("DEEP");

class ZRArtInkScanner {
 public:
  ZRArtInkScanner(ZRInkRecordList* target, InkUsageListRef selection, bool skipHidden, bool skipNonPrinting,
                  bool expandRegistration, bool infoPanelRule, ASInt32 paintMask);
  ~ZRArtInkScanner();

  void SetCollectOnly(bool v) { collectOnly_ = v; }
  // The whole document. A cancelled scan changes nothing (the list's flags are put back, no art
  // tag is touched) and answers true from Cancelled().
  void ScanDocument(ASInt32* status);
  void ScanArtObject(AIArtHandle art, ASInt32* status);
  // The art the host marks fully selected, read only: no art tag is checked or removed, the list
  // is neither purged nor marked. Layers excluded from scans and CAD layers are left out.
  void ScanFullySelectedArt(ASInt32* status);
  void CollectInkNames(AIArtHandle art);
  bool HasCollectedName(const char* name) const;
  bool Cancelled() const { return cancelled_; }
  // The art of hidden or non-printing layers only (the purge's question).
  void ScanHiddenAndNonPrintingLayers(ASUInt8* registrationMet);
  // Art the walk of a document scan hands out, in order (tests, benchmarks).
  static void ForEachDocumentArt(bool skipHidden, bool skipNonPrinting, void (*visit)(AIArtHandle, void*), void* data);

  void ScanArt(AIArtHandle art, AIArtHandle container, ASUInt8* registrationMet);
  // Select mode: selects the art (or its container) when the set or colour uses a selected ink.
  void SelectIfUsesSelectedInk(AIArtHandle art, class ZRInk& set, const AIColor* colour, AIArtHandle container);
  void SelectArt(AIArtHandle art, AIArtHandle container);
  bool SelectUnlocking(AIArtHandle art);
  bool ChangedLocks() const;
  void RecordColor(const AIColor& colour, AIArtHandle art, AIArtHandle container);

  // Scans the root (with includeRoot) and the art inside it, leaving out guides; the flag is set
  // when any object met the registration colour.
  void WalkContents(AIArtHandle root, AIArtHandle container, ASUInt8* registrationMet, bool includeRoot);

 private:
  void WalkLayer(AILayerHandle layer, bool hiddenOnly, bool insideHidden, int depth = 0);
  bool tooDeep_ = false;
  void WalkSelectedLayers(AILayerHandle layer, int depth);
  void WalkSelectedArt(AIArtHandle art, int depth);
  void WalkArt(AIArtHandle art, bool skipFill, bool skipStroke, int depth);
  void ScanCollected();
  void RecordInkSet(class ZRInk& set, bool cad);
  void RecordAppearance(AIArtHandle art, ASInt16 type);
  void RecordRaster(const AIRasterRecord& rec, AIArtHandle art, AIArtHandle container, bool foreign);
  void RecordPlaced(AIArtHandle art, AIArtHandle container, ASUInt8* registrationMet);
  void RecordProcessUsage(const double v[4], AIArtHandle art, AIArtHandle container);
  void RecordMesh(AIArtHandle art, AIArtHandle container);
  void RecordPluginArt(AIArtHandle art, AIArtHandle container, ASUInt8* registrationMet);
  void RecordTextFrame(AIArtHandle art, AIArtHandle container, ASUInt8* registrationMet);
  void RecordSymbol(AIArtHandle art, AIArtHandle container, ASUInt8* registrationMet);
  void RecordLegacyText(AIArtHandle art, AIArtHandle container, ASUInt8* registrationMet);
  bool RecordForeign(AIArtHandle art, AIArtHandle container);
  void RecordPattern(AIPatternHandle pattern, AIArtHandle art, AIArtHandle container);
  void RecordDictionaryColors(AIDictionaryRef dict, AIArtHandle art);
  void ScanCollected(ASUInt8* registrationMet);
  // Checks the art's tags (handles, as read); true when some were removed at once.
  bool CheckExceptionalTags(AIArtHandle art, const std::vector<ASInt32>& handles);
  void PushHandles(const std::vector<ASInt32>& handles);
  void PopHandles(const std::vector<ASInt32>& handles);
  bool ArtIsOnCadLayer(AIArtHandle art);
  void SelectInside(AIArtHandle root);
  void SelectPluginEditArt(AIArtHandle plugin);
  const struct AIPluginGroupSuite* PluginGroups();
  bool TakeFills() const { return (paintMask_ & 1) && !skipFills_; }
  bool TakeStrokes() const { return (paintMask_ & 2) && !skipStrokes_; }

  ZRInkRecordList* target_;
  InkUsageListRef selection_;
  bool skipHidden_, skipNonPrinting_, expandRegistration_, infoPanelRule_;
  ASInt32 paintMask_;
  bool collectOnly_ = false;
  ASInt32 status_ = 0;
  AIArtHandle currentArt_ = nullptr, container_ = nullptr;
  ASUInt8* registrationMet_ = nullptr;
  bool skipFills_ = false, skipStrokes_ = false;
  bool insidePlaced_ = false, insideInfoPanel_ = false, placedPainted_ = false;
  bool unsupportedReported_ = false;
  bool nameMode_ = false;
  std::vector<std::string> names_;
  std::vector<ASInt32> knownHandles_;
  std::vector<ASInt32> activeHandles_;
  std::vector<std::string> activeNames_;
  std::set<AIPatternHandle> seenSymbols_;
  // The ink sets of the custom colours a scan met, by colour and tint: a document paints many
  // objects with few colours, and the colours do not change while it is scanned. Sets that met
  // the registration colour are not kept (they follow the document ink list).
  std::map<std::pair<AICustomColorHandle, AIReal>, std::unique_ptr<class ZRInk>> inkSets_;
  std::vector<AIPatternHandle> openPatterns_;  // patterns whose art is being scanned
  // Tag removals found during a document scan, applied once the scan was not cancelled.
  std::vector<std::pair<AIArtHandle, ASInt32>> pendingRemovals_;
  bool deferRemovals_ = false;
  bool cancelled_ = false;
  AILayerHandle cadLayer_ = nullptr;
  bool cadAnswer_ = false;
  int position_ = 0, total_ = 0;
  struct Walked {
    AIArtHandle art;
    bool skipFill, skipStroke;
  };
  std::vector<Walked> walk_;  // the art of the walk in progress
  bool objectsAsked_ = false, objectsAnswer_ = false;
  std::map<AILayerHandle, bool> layerAnswers_;
  // Suites only some art needs, acquired at the first such object and released with the scanner.
  const struct AIPluginGroupSuite* pluginGroups_ = nullptr;
  const struct AIMeshVertexSuite* meshVertices_ = nullptr;
  bool pluginGroupsAsked_ = false, meshVerticesAsked_ = false;
  class HeldSuite {
   public:
    HeldSuite(const char* name, ASInt32 version) : name_(name), version_(version) {}
    ~HeldSuite();
    HeldSuite(const HeldSuite&) = delete;
    HeldSuite& operator=(const HeldSuite&) = delete;
    const void* Get();

   private:
    const char* name_;
    ASInt32 version_;
    const void* block_ = nullptr;
    bool asked_ = false;
  };
  HeldSuite patterns_{kAIPatternSuite, kAIPatternSuiteVersion};
  HeldSuite symbols_{kAISymbolSuite, kAISymbolSuiteVersion};
  HeldSuite legacyText_{kAILegacyTextConversionSuite, kAILegacyTextConversionSuiteVersion};
  HeldSuite foreignObjects_{kAIFOConversionSuite, kAIFOConversionSuiteVersion};
  HeldSuite colorSpaces_{kAIColorSpaceSuite, kAIColorSpaceSuiteVersion};
};

// "AI Dynamic Symbol Suite", acquired at the first symbol instance a scan meets and held until
// ReleaseDynamicSymbolSuite (the plug-in's shut-down); a failed acquisition is not retried.
void ReleaseDynamicSymbolSuite();
// Forgets every channel analysis (the plug-in is unloaded: its handles mean nothing after).
void ForgetAllRasterAnalyses();

// Forgets the channel analysis of raster art (and of the raster art inside a group), for art a
// conversion changed.
void ForgetRasterAnalysis(AIArtHandle art);

// The purge's question: the inks of hidden and non-printing layers, collected into list.
void ScanHiddenAndNonPrintingLayers(ZRInkRecordList& list);
