// The structure stack of the document builder: the open structure nodes (the page list, layers,
// clips, groups, AI groups, combis, form groups) into which every finished object is placed, and
// their closing into kernel objects (groups, layers, clip groups, tagged and named objects) that
// go to the node below; at the end of a page the page list becomes the page's layers.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "vuro/vuro.h"

struct OBJ;
class ODL_TQUORPDF;

// Node kinds (their names are printed by the structure dump).
enum ODLQUORPDF_NodeKind : int32_t {
  kNodePageList = 1,
  kNodeLayer = 2,
  kNodeClip = 3,
  kNodeGroup = 4,
  kNodeAnnotatedGroup = 5,
  kNodeMarkerGroup = 6,
  kNodeFormGroup = 7,
  kNodeSpecialClip = 8,
  kNodePageClip = 9,
  kNodeRecombineGroup = 10,
  kNodeComposedText = 11,
  kNodeAIGroup = 12,
  kNodeODLCombi = 13,
  kNodeAnnotatedSet = 14,
  kNodeAnnotatedLayer = 15,
  kNodeAnnotatedPage = 16,
  kNodeSelection = 17,
};

// SpecialClip flag bits (the group type of the BEGINGROUP dictionary).
enum : int32_t {
  kClipInlineMask = 1,
  kClipMaskHasFill = 2,
  kClipMaskHasStroke = 4,
  kClipMultipleAttributes = 8,
  kClipMaskHasAnnotation = 0x10,
  kClipAtomic = 0x20,
  kClipSplitPaint = 0x40,
  kClipClipgroup = 0x100,
};

// Flags of a Group node made from a layer.
enum : int32_t { kGroupFromLayer = 1, kGroupNotPrintable = 2 };

struct ODLQUORPDF_StructureNode {
  int32_t kind = 0;
  int32_t flags = 0;
  bool hasList = false;
  std::vector<OBJ*> objects;  // nodes that collect into a list, in drawing order
  OBJ* group = nullptr;       // nodes that collect into a group
  VURO_Object* props = nullptr;
  VURO_Object* props2 = nullptr;
  bool closable = false;
  bool blocked = false;
  bool clipTaken = false;
};

class ODLQUORPDF_Structure {
 public:
  explicit ODLQUORPDF_Structure(ODL_TQUORPDF& builder);
  ~ODLQUORPDF_Structure();
  ODLQUORPDF_Structure(const ODLQUORPDF_Structure&) = delete;
  ODLQUORPDF_Structure& operator=(const ODLQUORPDF_Structure&) = delete;

  // 1 when the marker is a structure marker it handled (a handed-over value is then its own).
  int32_t HandleStructureMarker(const char* name, void* value, int32_t* type);
  // Places a finished object into the collecting node (the object is the structure's from here;
  // without an open node it is deleted).
  void InsertObject(OBJ* object);

  void BeginGroup(void* value, int32_t type);
  void EndGroup();
  void BeginLayer(VURO_Object* dict);
  void EndLayer();
  void PushClip(OBJ* clip, int32_t inlineClip);
  OBJ* PopClip(int32_t discardEmpty);
  void BeginAIClipGroup();
  // The number of clip pops the group's end asks for (the builder runs them).
  int32_t EndAIClipGroup();
  // The clip hook of a render of an AI clip group: true when the render becomes a clip (the
  // builder then runs the clip of renderType).
  bool AIClipHook(int32_t renderType);
  void BeginAIGroup(const char* text);
  void EndAIGroup();
  void TagAIGroup(const char* text);
  void BeginCombi(const char* text);
  void EndCombi();
  OBJ* BeginProcStore();
  OBJ* EndProcStore();
  void BeginPageStructure();
  // Consolidates the page's objects into the kernel's current page (consolidate 1), or drops
  // them (0, an erase).
  void EndPageStructure(int32_t consolidate);
  std::vector<OBJ*>* PageObjects();
  void CloseBlockedNodes();

  // Private dictionaries and annotations of objects.
  OBJ* ApplyPrivateDict(OBJ* object, VURO_Object* dict);
  void ApplyAnnotations(OBJ* object, VURO_Object* dict, bool intern);
  // The dictionary under key, copied (null when the value is not a dictionary); without a key a
  // handed-over dictionary itself and any other a copy.
  static VURO_Object* CopySubDict(VURO_Object* dict, int32_t type, const char* key);
  void DumpStructure(const char* label) const;
  // The structure as the dump prints it, one line per node from the top.
  std::string Describe() const;

  // State (tests and the builder's other parts).
  int32_t Depth() const { return static_cast<int32_t>(stack_.size()); }
  const ODLQUORPDF_StructureNode* NodeAt(int32_t fromTop) const;
  int32_t ClipCount() const { return clipCount_; }
  int32_t LayerDepth() const { return layerDepth_; }
  bool PageEmpty() const { return pageEmpty_; }
  OBJ* LastAIGroup() const { return lastAIGroup_; }
  size_t ClipCopies() const { return clipCopies_.size(); }
  int32_t StructDebug() const { return structDebug_; }
  // The depth of open procedure definitions (the builder's procedures tell it).
  void SetProcDefDepth(int32_t depth) { procDefDepth_ = depth; }

 private:
  using Node = ODLQUORPDF_StructureNode;
  std::unique_ptr<Node> NewNode(int32_t kind, bool list, bool closable);
  void Push(std::unique_ptr<Node> node) { stack_.push_back(std::move(node)); }
  std::unique_ptr<Node> Pop();
  Node* Top() const { return stack_.empty() ? nullptr : stack_.back().get(); }
  void CloseNode(std::unique_ptr<Node> node);
  // CloseLayer for a Layer node, CloseNode for the others.
  void CloseAny(std::unique_ptr<Node> node);
  void CloseLayer(std::unique_ptr<Node> node);
  void CloseSpecialClip(Node& node);
  // An annotated layer or page hands its objects and its annotations to the node below.
  void TakeOver(Node& from, Node& into);
  // The one object that a group of a split paint stands for (mode 8: a fill and a stroke of one
  // path, or a painted object with an unpainted one), or null.
  OBJ* Recombine(OBJ* group, int32_t mode);
  OBJ* RecombineSplitPaint(const std::vector<OBJ*>& children);
  OBJ* ComposeText(OBJ* group);
  void FlushNode(Node& node);
  void FreeNode(std::unique_ptr<Node> node);
  void DeleteContent(Node& node);
  // A dropped page's node gives the form contents placed in it back to their forms, so that
  // deleting the node leaves no form pointing at a deleted object.
  void KeepFormContents(Node& node);
  bool GroupFilterMode() const;
  void ReopenClipCopies();
  bool ResolvePageClip(OBJ* target);
  void WrapLooseObjects(std::vector<OBJ*>& list);
  void Consolidate(std::vector<OBJ*>& list);
  void Normalise(OBJ* object);
  void GroupTrace(bool begin, const char* text);
  OBJ* NewGroupWithClipCopy(OBJ* clipGroup) const;

  ODL_TQUORPDF& builder_;
  std::vector<std::unique_ptr<Node>> stack_;  // bottom first
  int32_t layerDepth_ = 0;
  int32_t clipCount_ = 0;
  bool pageEmpty_ = false;
  OBJ* pendingPageClip_ = nullptr;
  std::deque<int32_t> keepStack_;
  bool annotatedSetActive_ = false;
  VURO_Object* annotatedSetDict_ = nullptr;
  std::deque<int32_t> aiClipCounters_;
  OBJ* lastAIGroup_ = nullptr;
  std::deque<OBJ*> openAIGroups_;  // most recent first
  std::deque<OBJ*> clipCopies_;    // most outer first
  bool aiClipPending_ = false;
  int32_t structDebug_ = 0;
  bool earlyPageClipMode_ = false;
  bool insideCombi_ = false;
  int32_t procDefDepth_ = 0;
  std::vector<int32_t> groupTraceNumbers_;
};
