// The structure stack of the document builder: groups, layers, clips, AI groups, combis, form
// groups and the page list, and the consolidation of a page into the kernel's current document.
#include "odlquorpdf_structure.h"

#include <reuse/reuse_msg.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>

#include "containers/darray.h"
#include "containers/kheap.h"
#include "document/grssections.h"
#include "document/iotools.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/cmbobj.h"
#include "model/ctxt.h"
#include "model/layer.h"
#include "model/objbox.h"
#include "model/object.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/quor_docobj.h"
#include "model/superclass.h"
#include "model/tags.h"
#include "odl_quorpdfclass.h"
#include "odl/odl_keys.h"
#include "odlquorpdf_private.h"
#include "odlquorpdf_utils.h"
#include "tools/attrtools.h"
#include "tools/objgroup.h"
#include "tools/selection.h"
#include "tools/solid.h"
#include "pdfdict.h"
#include "vuro/array_baseclass.h"
#include "vuro/typed_baseclass.h"

namespace {

const char* const kKindNames[] = {"",
                                  "PageList",
                                  "Layer",
                                  "Clip",
                                  "Group",
                                  "AnnotatedGroup",
                                  "MarkerGroup",
                                  "FormGroup",
                                  "SpecialClip",
                                  "PageClip",
                                  "???",
                                  "ComposedText",
                                  "AIGroup",
                                  "ODLCombi",
                                  "AnnotatedSet",
                                  "AnnotatedLayer",
                                  "AnnotatedPage",
                                  "Selection"};

// Tells a container value from a plain one, but not a dictionary from an array: both arrive under
// these kinds. Code that needs a dictionary asks IsDict as well, as ApplyAnnotations does.
bool IsDictKind(int32_t type) { return type == kVURO_Object || type == kVURO_ObjectCopy; }

bool IsDict(VURO_Object* o) { return IsDictObject(o); }
VURO_Object* CopyDict(VURO_Object* source) { return CopyContainer(source); }

// Takes the pointer by reference and nulls it, so a second call on the same field does nothing.
// FreeNode depends on this: it reports every props field that is still set.
void FreeDict(VURO_Object*& dict) {
  if (dict) VURO_Destruct(dict);
  dict = nullptr;
}

// The object leaves its parent's child list before it is deleted, so the parent keeps no link to
// it. The caller's own pointer is not changed; a field that lives on has to be nulled by its
// owner.
void DeleteObject(OBJ* object) {
  if (!object) return;
  if (object->parent) OBJ_unlink(object);
  OBJ_delete(&object);
}

// Whether the object is a leaf of the drawing or holds one (a layer or group that holds one).
bool HoldsDrawable(const OBJ* object) {
  // Whatever is neither a layer nor a combi counts as drawable; a tree of nothing but empty groups
  // does not. InsertObject uses the answer to decide whether the page has received its first
  // content.
  if (!OBJ_is_layer(object) && !OBJ_is_combi(object)) return true;
  for (OBJ* c = object->first_child; c; c = c->next)
    if (HoldsDrawable(c)) return true;
  return false;
}

// Null when there is no dictionary, no such key or a value that is not a string. Callers finish
// with the text before they free the dictionary: BeginLayer copies the name and only then destroys
// its source.
const char* TextOf(const DictAccess& dict, const char* key) {
  void* value = nullptr;
  int32_t kind = 0;
  if (!dict.Object() || VURO_DiGetStringKey(dict.Object(), &value, &kind, key) != 0) return nullptr;
  return kind == kVURO_String || kind == kVURO_StringCopy ? static_cast<const char*>(value) : nullptr;
}

// A boolean entry: -1 when absent or of another kind.
int32_t BoolOf(VURO_Object* dict, const char* key) {
  // The third state matters to CloseLayer, where a missing PRINTABLE falls back on VISIBLE and the
  // other way round; a plain bool could not tell "absent" from "false".
  void* value = nullptr;
  int32_t kind = 0;
  if (!dict || VURO_DiGetStringKey(dict, &value, &kind, key) != 0 || kind != kVURO_Boolean || !value) return -1;
  return *static_cast<const int32_t*>(value) ? 1 : 0;
}

// The kernel's selection mark on the object and every descendant (the contours of a contour
// object included: the kernel's selection test asks its children).
void MarkSelected(OBJ* object) {
  OBJ_mark_selected(object, 1);
  for (OBJ* c = object->first_child; c; c = c->next) MarkSelected(c);
}

bool StartsWith1(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0] == '1';
}

// Two objects whose bounding boxes agree within 1e-4 in each coordinate.
bool SameBox(OBJ* a, OBJ* b) {
  // CloseSpecialClip uses this to recognise a fill or stroke object as the same shape as the mask.
  // Edges at 10.00000 and 10.00005 agree, edges at 10.0000 and 10.0002 do not.
  LWQ_FBox x, y;
  BOX_get_bbox(&x, a);
  BOX_get_bbox(&y, b);
  return std::fabs(x.xmin - y.xmin) <= 1e-4 && std::fabs(x.ymin - y.ymin) <= 1e-4 &&
         std::fabs(x.xmax - y.xmax) <= 1e-4 && std::fabs(x.ymax - y.ymax) <= 1e-4;
}

// The procedure store whose form contents follow the groups the kernel's group simplification
// replaces, while a page is degraded.
thread_local ODLQUORPDF_Procedures* tSimplifiedProcedures = nullptr;

// A group replaced by its only child: a form whose content it was has the child as content now,
// and the child carries the content mark.
void RepointSimplified(OBJ* group, OBJ* child) {
  // Callback for OBJ_simplify in Consolidate. The store pointer is set only around that loop and
  // is null at other times, hence the test. Without the repointing a form would go on naming a
  // group that the simplification has replaced.
  if (tSimplifiedProcedures) tSimplifiedProcedures->RepointContent(group, child);
  if (group->flags & OBJ_KEPT) child->flags |= OBJ_KEPT;
}

}  // namespace

ODLQUORPDF_Structure::ODLQUORPDF_Structure(ODL_TQUORPDF& builder) : builder_(builder) {
  // Level 1 prints the stack around layers and at the page end; level 2 and above adds groups,
  // clips and procedure stores. A value that is not a number gives 0, which prints nothing.
  const char* debug = std::getenv("ODLQUORPDF_STRUCT_DEBUG");
  structDebug_ = debug && *debug ? std::atoi(debug) : 0;
}

// What was never handed down still belongs to the structure: the nodes with their content, the
// clip copies waiting to be reopened, the annotations of the last annotated set and a page clip
// whose pop never came.
ODLQUORPDF_Structure::~ODLQUORPDF_Structure() {
  while (!stack_.empty()) FreeNode(Pop());
  for (OBJ* c : clipCopies_) DeleteObject(c);
  FreeDict(annotatedSetDict_);
  DeleteObject(pendingPageClip_);
}

// A node collects its content in one of two ways. With a list the objects are kept in drawing
// order; without one the node owns a fresh combi, whose children run from newest to oldest. The
// closable flag says whether an ENDGROUP may end the node; clips, combis, form groups and the page
// list are made without it.
std::unique_ptr<ODLQUORPDF_StructureNode> ODLQUORPDF_Structure::NewNode(int32_t kind, bool list, bool closable) {
  auto node = std::make_unique<Node>();
  node->kind = kind;
  node->hasList = list;
  node->closable = closable;
  if (!list) node->group = COMBI_new();
  return node;
}

// Ownership of the node passes to the caller, and Top() is now the node below. The closing methods
// count on that, since InsertObject puts things into whatever is on top. An empty stack gives
// null, which FreeNode accepts but CloseNode and CloseAny do not.
std::unique_ptr<ODLQUORPDF_StructureNode> ODLQUORPDF_Structure::Pop() {
  if (stack_.empty()) return nullptr;
  std::unique_ptr<Node> node = std::move(stack_.back());
  stack_.pop_back();
  return node;
}

const ODLQUORPDF_StructureNode* ODLQUORPDF_Structure::NodeAt(int32_t fromTop) const {
  // Counts down from the top: with three nodes on the stack 0 is the newest, 2 the page-side end,
  // and 3 or -1 gives null.
  if (fromTop < 0 || fromTop >= Depth()) return nullptr;
  return stack_[stack_.size() - 1 - static_cast<size_t>(fromTop)].get();
}

bool ODLQUORPDF_Structure::GroupFilterMode() const {
  const ODLQUORPDF_Options& o = builder_.Options();
  // In this mode BeginGroup pushes only groups that carry a name or a page clip key and merely
  // counts the others in keepStack_. BeginGroup and EndGroup must get the same answer for one pair
  // of markers, because keepStack_ is kept up only while the mode holds.
  return o.noNative || (!o.odlpaiMode && o.inputProducer != 2);
}

// Markers.

int32_t ODLQUORPDF_Structure::HandleStructureMarker(const char* name, void* value, int32_t* type) {
  // The kind ObjectCopy means that the caller gives the container away. The type is lowered to a
  // plain object for the tests below, and this flag remembers the difference. The result is 1 for
  // the layer, group and combi markers, and 0 for the AI markers and for unknown names.
  const bool handedOver = *type == kVURO_ObjectCopy;
  if (handedOver) *type = kVURO_Object;
  const auto text = [&]() -> const char* {
    return (*type == kVURO_String || *type == kVURO_StringCopy) && value ? static_cast<const char*>(value) : "";
  };
  if (std::strcmp(name, "BEGINLAYER") == 0) {
    VURO_Object* dict = nullptr;
    if (IsDictKind(*type) && value) {
      // BeginLayer owns the dictionary it is given, so one that was only lent is copied first and
      // one that was handed over is passed on as it is.
      dict = handedOver ? static_cast<VURO_Object*>(value) : CopyDict(static_cast<VURO_Object*>(value));
    } else if (*type == kVURO_String || *type == kVURO_StringCopy) {
      // A layer given by name alone becomes a dictionary with a NAME entry, so BeginLayer and
      // CloseLayer have one form to deal with. A null value gives an empty name.
      dict = VURO_New(VURO_DictClass());
      VURO_DiPutStringKey(dict, value ? value : "", kVURO_StringCopy, "NAME");
    }
    BeginLayer(dict);
  } else if (std::strcmp(name, "ENDLAYER") == 0) {
    EndLayer();
  } else if (std::strcmp(name, "BEGINGROUP") == 0) {
    // The original kind is passed on, because BeginGroup decides by it whether it has to destroy
    // the dictionary; the type itself has been lowered above.
    BeginGroup(value, handedOver ? kVURO_ObjectCopy : *type);
  } else if (std::strcmp(name, "ENDGROUP") == 0) {
    EndGroup();
  } else if (std::strcmp(name, "BEGINCOMBI") == 0) {
    BeginCombi(text());
  } else if (std::strcmp(name, "ENDCOMBI") == 0) {
    EndCombi();
  } else {
    if (std::strcmp(name, "BEGINAICLIPGROUP") == 0) {
      BeginAIClipGroup();
    } else if (std::strcmp(name, "BEGINAIGROUP") == 0) {
      BeginAIGroup(text());
    } else if (std::strcmp(name, "ENDAIGROUP") == 0) {
      EndAIGroup();
    } else if (std::strcmp(name, "TAGAIGROUP") == 0) {
      TagAIGroup(text());
    } else if (std::strcmp(name, "ENDAICLIPGROUP") == 0) {
      // EndAIClipGroup returns how many clips AIClipHook counted for this group, and each needs
      // its own pop. The pending flag is raised again in every round because PopClip clears it;
      // with the flag up, PopClip accepts only a clip on top of the stack and does not search
      // below.
      for (int32_t n = EndAIClipGroup(); n > 0; --n) {
        ODLQUORPDF_Record(&builder_, "AIPopClip");
        aiClipPending_ = true;
        builder_.PopClip();
      }
    } else {
      // An unknown marker is not used here, so the caller gets its type back unchanged and the
      // value is still its own.
      if (handedOver) *type = kVURO_ObjectCopy;
      return 0;
    }
    // The AI markers read at most a string, so a container handed over with one of them has no
    // taker and is disposed of here.
    if (handedOver) ODL_DisposeTypedValue(value, kVURO_ObjectCopy);
    return 0;
  }
  return 1;
}

// Objects.

void ODLQUORPDF_Structure::InsertObject(OBJ* object) {
  // Takes over the object whatever happens: it ends up in the node on top, is replaced by its
  // converted form, or is deleted when no node can hold it.
  if (!object) return;
  // Only real content ends the empty state. An empty group that closes early leaves it as it is,
  // so that PushClip still sees the first clip of the page as such.
  if (HoldsDrawable(object)) pageEmpty_ = false;
  // The outline offsets of old files (their legacy tags on fill and stroke attributes) become
  // their outline geometry, as the native reader makes it; the converted group takes the
  // object's place.
  if (GRS_has_sac_outline(object)) {
    OBJ* converted = nullptr;
    if (OBJ_is_cntobj(object))
      converted = GRS_sac_convert(object);
    else if (OBJ_is_textobj(object) || OBJ_is_reserved_class(object))
      converted = GRS_sac_convert_text(object);
    if (converted) {
      // The original goes only once the conversion has produced something; when it returns null
      // the object is inserted unconverted.
      DeleteObject(object);
      object = converted;
    }
  }
  if (annotatedSetActive_) ApplyAnnotations(object, annotatedSetDict_, true);
  Node* node = Top();
  // A page clip node has neither a list nor a combi, so objects go to the node beneath it. When it
  // stands alone on the stack there is no such node, and the object is dropped like one outside a
  // page.
  if (node && node->kind == kNodePageClip) node = stack_.size() > 1 ? stack_[stack_.size() - 2].get() : nullptr;
  if (!node) {
    // No page is open: the object has nowhere to go.
    ODLQUORPDF_Warning(&builder_, "Object outside of a page dropped");
    DeleteObject(object);
    return;
  }
  // The kernel's selection reports stay off while the object moves into place: it is not
  // selected by being built.
  const int reports = SEL_set_reports(0);
  if (object->parent) OBJ_unlink(object);
  // Both ways keep the drawing order, but in opposite directions: the list grows at its end, a
  // combi at its front. So the first object put into a clip group, its path, stays the last child,
  // which is where NewGroupWithClipCopy and CloseSpecialClip look for it.
  if (node->hasList)
    node->objects.push_back(object);
  else
    OBJ_insert_first(node->group, object);
  SEL_set_reports(reports);
}

// The node must be off the stack by now. InsertObject works on Top(), so the content of a node
// still on top would go straight back into it.
void ODLQUORPDF_Structure::FlushNode(Node& node) {
  if (node.hasList) {
    std::vector<OBJ*> objects = std::move(node.objects);
    node.objects.clear();
    for (OBJ* o : objects) InsertObject(o);
  } else if (node.group) {
    OBJ* group = node.group;
    node.group = nullptr;
    InsertObject(group);
  }
}

// The store takes the objects that are contents of its forms out of the vector it is given. The
// combi is passed as a vector of one for the same reason: an empty vector afterwards means that
// the store has it, and the node must not delete it. Call this before DeleteContent.
void ODLQUORPDF_Structure::KeepFormContents(Node& node) {
  builder_.Procedures().TakePlacedContents(node.objects);
  if (node.group) {
    std::vector<OBJ*> group{node.group};
    builder_.Procedures().TakePlacedContents(group);
    node.group = group.empty() ? nullptr : group.front();
  }
}

// Releases everything without a message, for pages that are thrown away. FreeNode ends here too,
// after it has reported what was left.
void ODLQUORPDF_Structure::DeleteContent(Node& node) {
  for (OBJ* o : node.objects) DeleteObject(o);
  node.objects.clear();
  DeleteObject(node.group);
  node.group = nullptr;
  FreeDict(node.props);
  FreeDict(node.props2);
}

// Expects a node whose content has been passed on. The closing methods therefore null the group
// and free or move the dictionaries first; a message here means that content is about to be
// deleted instead of reaching the page.
void ODLQUORPDF_Structure::FreeNode(std::unique_ptr<Node> node) {
  if (!node) return;
  if (!node->objects.empty()) {
    ODLQUORPDF_Record(&builder_, "OBJS NOT EMPTY");
    msg_printf("WARNING : item->objects not empty\n");
  }
  if (node->group) {
    ODLQUORPDF_Record(&builder_, "CMB NOT EMPTY");
    msg_printf("WARNING : item->cmb not empty\n");
  }
  if (node->props) {
    ODLQUORPDF_Record(&builder_, "PROPS NOT EMPTY");
    msg_printf("WARNING : item->props not empty\n");
  }
  if (node->props2) {
    ODLQUORPDF_Record(&builder_, "PROPS2 NOT EMPTY");
    msg_printf("WARNING : item->props2 not empty\n");
  }
  DeleteContent(*node);
}

// Groups.

void ODLQUORPDF_Structure::GroupTrace(bool begin, const char* text) {
  static int32_t counter = 0;
  // A begin is indented by the groups already open, an end by one less, so that both lines of a
  // pair match. With two groups open the third begin gets 2 dots; its end finds 3 numbers and
  // prints 3 - 1 = 2.
  std::string dots(groupTraceNumbers_.size() - (begin || groupTraceNumbers_.empty() ? 0 : 1), '.');
  if (begin) {
    groupTraceNumbers_.push_back(++counter);
    msg_printf("%sBEGINGROUP %03d %s\n", dots.c_str(), counter, text);
  } else {
    const int32_t n = groupTraceNumbers_.empty() ? 0 : groupTraceNumbers_.back();
    if (!groupTraceNumbers_.empty()) groupTraceNumbers_.pop_back();
    msg_printf("%sENDGROUP %03d %s\n", dots.c_str(), n, text);
  }
}

// Turns the dictionary into a node of the fitting kind; the first key found in the chain below
// decides. The dictionary is destroyed here if it was handed over, unless an annotated group keeps
// it as its props.
void ODLQUORPDF_Structure::BeginGroup(void* value, int32_t type) {
  VURO_Object* dict = IsDictKind(type) ? static_cast<VURO_Object*>(value) : nullptr;
  bool owned = type == kVURO_ObjectCopy && dict;
  if (GroupFilterMode()) {
    DictAccess d(dict, false);
    const bool hasName = dict && d.Has("VornPNQuorONAM");
    const bool keep = dict && (hasName || d.Has("VornPNQuorPC"));
    if (structDebug_ > 1) GroupTrace(true, keep ? "KEEP" : "NOKEEP");
    if (!keep) {
      if (owned) VURO_Destruct(dict);
      // A dropped group inside a kept one is counted, so that its end is not taken for the end of
      // the kept one. For kept, dropped, end, end the counter goes 0, 1, 0, and the last end
      // closes the kept group.
      if (!keepStack_.empty()) ++keepStack_.back();
      return;
    }
    keepStack_.push_back(0);
    // Only the name survives: the new dictionary has no other key, so the chain below ends in an
    // annotated group whatever else the source held. The name is copied before the old dictionary,
    // which it was read from, is destroyed.
    if (hasName) {
      VURO_Object* named = VURO_New(VURO_DictClass());
      const char* text = d.GetString("VornPNQuorONAM", "");
      VURO_DiPutStringKey(named, text, kVURO_StringCopy, "VornPNQuorONAM");
      if (owned) VURO_Destruct(dict);
      dict = named;
      owned = true;
    }
  }
  ODLQUORPDF_Trace(&builder_, kODLQUORPDF_INFO, "BEGINGROUP\n");
  // From version 201 on the keys carry the prefix: version 201 asks for VornPNQuorGT, version 200
  // for GT. Some tests below accept both spellings whatever the version.
  const bool prefixed = builder_.NativeVersion() >= 201;
  const auto key = [&](const char* shortKey, const char* prefixedKey) { return prefixed ? prefixedKey : shortKey; };
  std::unique_ptr<Node> node;
  DictAccess d(dict, false);
  if (!dict) {
    node = NewNode(kNodeGroup, false, true);
  } else if (d.Has(key("AnnotatedSet", "VornPNQuorASET"))) {
    TAG_register_name("Trap");
    // The set does not work on its node but through InsertObject, which puts this dictionary's
    // tags on every object that arrives while the set is active. A dictionary left from an earlier
    // set is freed first.
    FreeDict(annotatedSetDict_);
    annotatedSetDict_ = CopySubDict(dict, kVURO_Object, key("AnnotatedSet", "VornPNQuorASET"));
    annotatedSetActive_ = true;
    node = NewNode(kNodeAnnotatedSet, true, true);
  } else if (d.Has(key("Selection", "VornPNQuorSELE")) || d.Has("Selection")) {
    node = NewNode(kNodeSelection, true, true);
  } else if (d.Has("VornPNQuorAPAG") || d.Has("AnnotatedPage")) {
    node = NewNode(kNodeAnnotatedPage, true, true);
    node->props = CopySubDict(dict, kVURO_Object, d.Has("VornPNQuorAPAG") ? "VornPNQuorAPAG" : "AnnotatedPage");
  } else if (d.Has(key("AnnotatedLayer", "VornPNQuorALAY"))) {
    node = NewNode(kNodeAnnotatedLayer, true, true);
    node->props = CopySubDict(dict, kVURO_Object, key("AnnotatedLayer", "VornPNQuorALAY"));
  } else if (d.Has("VornPNQuorPC")) {
    // The page clip node is made by hand, without list or combi: it only marks that the first clip
    // of the page is to be held back in PushClip. Inside a procedure definition there is no page
    // to clip, so a plain group is opened.
    if (procDefDepth_ == 0) {
      node = std::make_unique<Node>();
      node->kind = kNodePageClip;
      node->flags = 1;
      node->closable = true;
    } else {
      node = NewNode(kNodeGroup, false, true);
    }
  } else if (d.Has(key("GT", "VornPNQuorGT"))) {
    // Exactly 8 or 64 asks for a recombination, and the number becomes the mode of Recombine. Any
    // other value is a set of clip bits read by CloseSpecialClip; 9, for instance, has the bit of
    // 8 in it but still opens a special clip.
    const int32_t gt = d.GetInt(key("GT", "VornPNQuorGT"), 0);
    if (gt == 8 || gt == 64) {
      node = NewNode(kNodeRecombineGroup, false, true);
    } else {
      node = NewNode(kNodeSpecialClip, false, true);
      node->props = CopySubDict(dict, kVURO_Object, key("annot", "VornPNQuorANOT"));
      node->props2 = CopySubDict(dict, kVURO_Object, key("mska", "VornPNQuorMSKA"));
    }
    node->flags = gt;
  } else if (d.Has(key("ComposedText", "VornPNQuorREZI"))) {
    node = NewNode(kNodeComposedText, false, true);
  } else {
    node = NewNode(kNodeAnnotatedGroup, false, true);
    // The annotated group keeps the dictionary until CloseNode applies it. With owned cleared, the
    // release further down leaves it alone.
    node->props = owned ? dict : CopyDict(dict);
    owned = false;
  }
  // The flags build up with the value: 1 sets the second, 2 and 3 the first and second, 4 and more
  // all three. Nodes without a combi have nothing to carry them. The entry must be read before the
  // dictionary is released.
  if (dict && node->group && d.Has("AT")) {
    const int32_t n = d.GetInt("AT", 0);
    COMBI_set_flags(node->group, n >= 2 ? 1 : 0, n >= 1 ? 1 : 0, n >= 4 ? 1 : 0);
  }
  if (owned) VURO_Destruct(dict);
  Push(std::move(node));
  if (structDebug_ > 1) DumpStructure("After BeginGroup");
}

void ODLQUORPDF_Structure::EndGroup() {
  if (GroupFilterMode()) {
    // The end of a group left out where no kept group is open: nothing was pushed for it (an
    // ordinary file's groups at the top of the page end here), so nothing is said either.
    if (keepStack_.empty()) return;
    // This end belongs to a group that BeginGroup left out inside the kept one, so only the
    // counter goes down and the stack is not touched.
    if (keepStack_.back() > 0) {
      --keepStack_.back();
      if (structDebug_ > 1) GroupTrace(false, "ignored");
      return;
    }
    keepStack_.pop_back();
    if (structDebug_ > 1) DumpStructure("Before EndGroup");
    for (size_t i = stack_.size(); i-- > 0;) {
      Node& n = *stack_[i];
      if (!n.closable || n.blocked) continue;
      // The innermost open group is marked as ended even if it cannot close yet. With a clip above
      // it the node waits, and CloseBlockedNodes ends it once PopClip has taken the clip away;
      // closing it now would tear the clip out of its nesting.
      n.blocked = true;
      if (i + 1 == stack_.size()) {
        CloseAny(Pop());
        if (structDebug_ > 1) GroupTrace(false, "");
      } else if (structDebug_ > 1) {
        GroupTrace(false, "blocked");
      }
      if (structDebug_ > 1) DumpStructure("After EndGroup");
      return;
    }
    if (structDebug_ > 1) GroupTrace(false, "NOTFOUND\n");
    return;
  }
  ODLQUORPDF_Trace(&builder_, kODLQUORPDF_INFO, "ENDGROUP\n");
  if (structDebug_ > 1) DumpStructure("Before EndGroup");
  Node* top = Top();
  if (top && top->closable) {
    std::unique_ptr<Node> node = Pop();
    // A marker group is released without being inserted, so nothing it holds reaches the node
    // below.
    if (node->kind == kNodeMarkerGroup) {
      FreeNode(std::move(node));
    } else {
      node->blocked = true;
      CloseAny(std::move(node));
    }
  } else {
    // The first open group below the clips, form groups or combis on top waits for them; an
    // end without an open group changes nothing and leaves the job's status as it is.
    for (size_t i = stack_.size(); i-- > 0;) {
      if (stack_[i]->closable && !stack_[i]->blocked) {
        stack_[i]->blocked = true;
        break;
      }
    }
  }
  if (structDebug_ > 1) DumpStructure("After EndGroup");
}

// The node must have been popped: results go to InsertObject, and some kinds look at Top() as the
// node below. Each case takes the content out of the node before the final FreeNode, which deletes
// and reports whatever is left.
void ODLQUORPDF_Structure::CloseNode(std::unique_ptr<Node> node) {
  Node& n = *node;
  switch (n.kind) {
    case kNodeGroup:
    case kNodeAnnotatedGroup: {
      OBJ* group = n.group;
      n.group = nullptr;
      // A plain group that received nothing disappears. An empty annotated group goes on, because
      // its dictionary is still to be applied to it.
      if (n.kind == kNodeGroup && !group->first_child) {
        DeleteObject(group);
        FreeDict(n.props);
        break;
      }
      OBJ* result = group;
      if (n.props) {
        if (builder_.DebugMask() & kODLQUORPDF_INFO) {
          VURO_PrintDict(n.props, 0, stdout);
          std::fflush(stdout);
        }
        // A private form class may put another object in the group's place, so only the returned
        // pointer is used from here on.
        result = ApplyPrivateDict(group, n.props);
        DictAccess d(n.props, false);
        if (const char* name = TextOf(d, "VornPNQuorONAM")) {
          // A group whose single child is all it holds is dissolved, and the name moves to the
          // child. This is done only if the private dictionary left the group in place. The name
          // is read from the props, so they are freed after it has been set.
          if (result == group && OBJ_child_count(group) == 1) {
            OBJ* child = group->first_child;
            OBJ_unlink(child);
            DeleteObject(group);
            result = child;
          }
          OBJ_set_name(result, name);
        }
        FreeDict(n.props);
      }
      InsertObject(result);
      break;
    }
    case kNodeSpecialClip:
      CloseSpecialClip(n);
      break;
    case kNodeRecombineGroup: {
      OBJ* group = n.group;
      n.group = nullptr;
      OBJ* result = Recombine(group, n.flags);
      if (!result) {
        ODLQUORPDF_Info(&builder_, "Could not recombine multiple attributes");
        InsertObject(group);
      } else {
        // Recombine hands back a child it has unlinked, so deleting the group removes only the
        // pieces that were merged into that child. When it returns null the group is still whole
        // and goes down as it was drawn.
        if (result != group) DeleteObject(group);
        InsertObject(result);
      }
      break;
    }
    case kNodeComposedText: {
      // The pieces of a text emitted piecewise become one text, cut by baseline; pieces that
      // cannot be merged go down as they are.
      OBJ* group = n.group;
      n.group = nullptr;
      OBJ* result = ComposeText(group);
      if (!result) {
        InsertObject(group);
        break;
      }
      DeleteObject(group);
      // Only a lone text is split. When contours were among the pieces, ComposeText returns a
      // combi of them and the text, which goes down as it is.
      if (OBJ_is_textobj(result)) result = TEXT_split_by_baseline(result, 1);
      InsertObject(result);
      break;
    }
    case kNodeAnnotatedSet:
      // Must come before the flush: InsertObject already tagged these objects on their way into
      // the node and would tag them a second time while the set is active.
      annotatedSetActive_ = false;
      FlushNode(n);
      break;
    case kNodeAnnotatedLayer: {
      Node* below = Top();
      // Directly above a layer node the objects and the annotations pass to it, and CloseLayer
      // puts the tags on the layer object. A layer that BeginLayer opened as a group gets the
      // annotations alone, in props2, while the objects take the normal way down.
      if (below && below->kind == kNodeLayer) {
        TakeOver(n, *below);
      } else {
        FlushNode(n);
        if (below && below->kind == kNodeGroup) {
          FreeDict(below->props2);
          below->props2 = n.props;
          n.props = nullptr;
        }
        FreeDict(n.props);
      }
      break;
    }
    case kNodeAnnotatedPage: {
      Node* below = Top();
      // The page clip node is skipped because it holds nothing. The list below gets the objects
      // and the annotations; for the page list, EndPageStructure puts those on the page.
      if (below && below->kind == kNodePageClip) below = stack_.size() > 1 ? stack_[stack_.size() - 2].get() : nullptr;
      if (below && below->hasList) {
        TakeOver(n, *below);
      } else {
        FlushNode(n);
        FreeDict(n.props);
      }
      break;
    }
    case kNodeSelection:
      // With KEEPSELECTION the selection of the source stays selected in the document.
      if (builder_.Options().keepSelection)
        for (OBJ* o : n.objects) MarkSelected(o);
      FlushNode(n);
      break;
    default:
      break;
  }
  FreeNode(std::move(node));
}

void ODLQUORPDF_Structure::TakeOver(Node& from, Node& into) {
  // The objects collected before the annotated node stay in front of its own, so none is lost.
  for (OBJ* o : from.objects) into.objects.push_back(o);
  from.objects.clear();
  // Annotations taken over later replace earlier ones; the two dictionaries are not merged.
  FreeDict(into.props2);
  into.props2 = from.props;
  from.props = nullptr;
}

void ODLQUORPDF_Structure::CloseSpecialClip(Node& n) {
  OBJ* group = n.group;
  n.group = nullptr;
  if (!group->first_child) {
    DeleteObject(group);
    FreeDict(n.props);
    FreeDict(n.props2);
    return;
  }
  // The first child is the newest, so this is the clip group that was closed last. Its own last
  // child is the oldest object in it, which counts as the mask only if it has a mask attribute.
  OBJ* p = group->first_child;
  OBJ* mask = nullptr;
  if (OBJ_is_combi(p)) {
    OBJ* last = OBJ_last_child(p);
    if (last && OBJ_has_mask_attribute(last)) mask = last;
  }
  // The low three flag bits of the outer group are added to the clip group, because the outer
  // group is deleted below when nothing else is left in it.
  if ((n.flags & kClipAtomic) && OBJ_is_combi(p)) COMBI_of(p)->group_flags |= COMBI_of(group)->group_flags & 7u;
  // The mask's own paint, which the exporter drew as objects of their own beside it, goes back
  // onto the mask; each step needs the one before it to have held.
  bool masked = mask != nullptr;
  if (masked && (n.flags & kClipMaskHasFill)) {
    // The fill was drawn just before the clip: the clip group's next sibling.
    OBJ* fill = p->next;
    // The neighbour is taken for the mask's fill only if it is a contour object with a fill paint
    // and the same box. Otherwise it stays as drawn, and the steps that follow are skipped.
    masked = fill && OBJ_is_cntobj(fill) && OBJ_find_attribute(fill, &ATTR_is_fillpaint) && SameBox(fill, mask);
    if (masked) {
      // The attributes belong to the fill object, so they are copied before it is deleted. The
      // fill goes to the end of the mask's attributes, while the stroke further down goes to the
      // front.
      OBJ_append_attribute(mask, ATTR_copy(OBJ_get_attributes(fill)));
      DeleteObject(fill);
    }
  }
  if (masked && (n.flags & (kClipMaskHasAnnotation | 0x80 | kClipClipgroup))) {
    // An empty object beside the clip group (the annotation's holder) goes in after the mask.
    if (OBJ* empty = p->next; empty && OBJ_is_empty(empty)) {
      OBJ_unlink(empty);
      OBJ_insert_after(mask, empty);
    }
    // The annotations are applied only if nothing but the clip group remains; another object
    // beside it shows that the pieces were not matched completely.
    masked = p->next == nullptr;
    if (masked) {
      if (n.props) ApplyAnnotations(p, n.props, true);
      if (n.props2) ApplyAnnotations(mask, n.props2, true);
    }
  }
  if (masked && (n.flags & kClipMaskHasStroke)) {
    // The stroke was drawn first inside the clip: the object inserted right after the mask.
    OBJ* stroke = mask->previous;
    masked =
        stroke && OBJ_is_cntobj(stroke) && OBJ_find_attribute(stroke, &ATTR_is_strokepaint) && SameBox(stroke, mask);
    if (masked) {
      OBJ_insert_attribute_first(mask, ATTR_copy(OBJ_get_attributes(stroke)));
      DeleteObject(stroke);
    }
  }
  if (masked && (n.flags & kClipInlineMask) && OBJ_is_combi(p)) COMBI_of(p)->group_flags |= COMBI_INLINE;
  FreeDict(n.props);
  FreeDict(n.props2);
  // With its extra pieces absorbed, the outer group is a wrapper around one object and is
  // dissolved. If a step above did not hold, the leftover pieces are still children and the whole
  // group goes down, so nothing drawn is lost.
  if (OBJ_child_count(group) == 1) {
    OBJ* child = group->first_child;
    OBJ_unlink(child);
    DeleteObject(group);
    InsertObject(child);
  } else {
    InsertObject(group);
  }
}

// Returns one child, unlinked from the group and carrying the combined paint, or null when the
// pieces do not fit together. On null the group still has all its children, and the caller inserts
// it unchanged.
OBJ* ODLQUORPDF_Structure::Recombine(OBJ* group, int32_t mode) {
  // The children in drawing order (the kernel keeps the newest first).
  std::vector<OBJ*> children;
  for (OBJ* c = group->first_child; c; c = c->next) children.insert(children.begin(), c);
  if (mode == 64) return RecombineSplitPaint(children);
  if (mode != 8) return nullptr;
  int withoutAttributes = 0, fill = -1, stroke = -1;
  // Finds the oldest child with a fill and the oldest with a stroke; -1 means that there is none.
  // Children that cannot take attributes are passed over but still count in the size test below.
  for (size_t i = 0; i < children.size(); ++i) {
    OBJ* c = children[i];
    if (!OBJ_accepts_attributes(c)) continue;
    if (!OBJ_get_attributes(c)) ++withoutAttributes;
    if (fill < 0 && OBJ_find_attribute(c, &ATTR_is_fillpaint)) fill = static_cast<int>(i);
    if (stroke < 0 && OBJ_find_attribute(c, &ATTR_is_strokepaint)) stroke = static_cast<int>(i);
  }
  if (children.size() != 2) return nullptr;
  // The stroke object was drawn first and the fill object second, and the first has no fill of its
  // own, otherwise the fill index would be 0. The fill object survives and takes copies of the
  // other's attributes, as the other is deleted with the group.
  if (stroke == 0 && fill == 1) {
    OBJ* result = children[1];
    OBJ_unlink(result);
    for (ATTR* a = ATTR_copy_chain(OBJ_get_attributes(children[0])); a;) {
      // The next link is saved and the attribute cut from the copied chain before it is appended;
      // otherwise it would bring the rest of the chain along.
      ATTR* next = a->next;
      a->next = a->previous = nullptr;
      OBJ_append_attribute(result, a);
      a = next;
    }
    return result;
  }
  // One piece is painted and the other has no attributes at all, so the painted one stands for
  // both and the bare one goes with the group.
  if ((fill >= 0 || stroke >= 0) && withoutAttributes > 0) {
    OBJ* result = OBJ_get_attributes(children[0]) ? children[0] : children[1];
    OBJ_unlink(result);
    return result;
  }
  return nullptr;
}

namespace {

// The first fill (or stroke) paint attribute of an object.
ATTR* PaintAttribute(OBJ* o, bool fill) {
  return OBJ_find_attribute(o, fill ? &ATTR_is_fillpaint : &ATTR_is_strokepaint);
}

// A registered solid paint of the inks of every paint given, each at its tint.
PAINT_HANDLE* MergedSolid(const std::vector<PAINTREF*>& refs) {
  // Two references with one ink each, at tints 0.5 and 0.3, give a solid with both inks at those
  // tints. It is registered in the paint table, and the caller gets a handle of its own whose
  // mother is the registered one. That handle has to be given to a paint reference or deleted.
  PAINT* merged = SOLID_new();
  for (PAINTREF* r : refs) {
    PAINT* solid = PAI_handle_solid(r->paint);
    for (int i = 0; i < SOLID_ink_count(solid); ++i)
      SOLID_add_ink(merged, SOLID_entry(solid, i)->ink, SOLID_entry(solid, i)->tint);
  }
  PAINT_HANDLE* handle = PAI_handle_new(merged);
  PAINT_HANDLE* registered = IO_register_paint(&handle);
  if (!registered) return nullptr;
  PAINT_HANDLE* own = PAI_handle_copy(registered);
  if (own && own->paint) own->paint->mother = registered;
  PAI_handle_activate(own);
  return own;
}

}  // namespace

// A paint the exporter split into overprinting objects of one ink each: the oldest object with
// a fill (and the oldest with a stroke) owns the pass; every later one must overprint, and the
// owner takes a solid of all their inks. The fill owner takes the stroke owner's stroke too.
OBJ* ODLQUORPDF_Structure::RecombineSplitPaint(const std::vector<OBJ*>& children) {
  if (children.empty()) return nullptr;
  bool anyPaint = false;
  for (OBJ* c : children)
    for (ATTR* a = OBJ_accepts_attributes(c) ? OBJ_get_attributes(c) : nullptr; a && !anyPaint; a = a->next)
      anyPaint = ATTR_get_paint_ref(a) != nullptr;
  OBJ* first = children.front();
  // Without any paint there is nothing to merge, so the oldest object stands for all the others.
  if (!anyPaint) {
    OBJ_unlink(first);
    return first;
  }
  for (OBJ* c : children) {
    bool withPaint = false;
    for (ATTR* a = OBJ_accepts_attributes(c) ? OBJ_get_attributes(c) : nullptr; a && !withPaint; a = a->next)
      withPaint = ATTR_get_paint_ref(a) != nullptr;
    // A piece without paint among painted ones does not belong to a split paint, so the group is
    // left as it is.
    if (!withPaint) return nullptr;
  }
  OBJ* owners[2] = {nullptr, nullptr};
  std::vector<PAINTREF*> refs[2];
  // Pass 0 collects the fills, pass 1 the strokes. Nothing is changed in this loop, so each return
  // of null leaves the group as it was drawn.
  for (int pass = 0; pass < 2; ++pass) {
    for (OBJ* c : children) {
      ATTR* a = PaintAttribute(c, pass == 0);
      PAINTREF* r = a ? ATTR_get_paint_ref(a) : nullptr;
      if (!r) continue;
      // Only solid paints can be merged; a later piece must overprint the ones before it.
      if (!PAI_handle_solid(r->paint)) return nullptr;
      if (!owners[pass])
        owners[pass] = c;
      else if (!(r->flags & PAINTREF_OVERPRINT))
        return nullptr;
      refs[pass].push_back(r);
    }
  }
  PAINT_HANDLE* merged[2] = {nullptr, nullptr};
  // Both merged paints are made before any object is touched. If the second fails, the first is
  // deleted again and the pieces keep their own paints.
  for (int pass = 0; pass < 2; ++pass)
    if (owners[pass] && !(merged[pass] = MergedSolid(refs[pass]))) {
      if (merged[0]) PAI_handle_delete(&merged[0]);
      return nullptr;
    }
  OBJ* result = owners[0] ? owners[0] : owners[1];
  if (owners[0]) PAINTREF_set_paint(ATTR_get_paint_ref(PaintAttribute(owners[0], true)), merged[0]);
  if (owners[1]) {
    if (owners[1] == result) {
      PAINTREF_set_paint(ATTR_get_paint_ref(PaintAttribute(owners[1], false)), merged[1]);
    } else {
      // The stroke owner's stroke attributes, with the merged paint, join the fill owner.
      for (ATTR* a = OBJ_get_attributes(owners[1]); a; a = a->next) {
        if (!ATTR_is_strokepaint(a)) continue;
        // The attribute still belongs to the stroke owner, which is deleted with the group, so the
        // fill owner gets a copy. Only the first stroke attribute takes the merged paint; further
        // ones are copied as they are.
        ATTR* copy = ATTR_copy(a);
        if (merged[1] && a == PaintAttribute(owners[1], false)) {
          PAINTREF_set_paint(ATTR_get_paint_ref(copy), merged[1]);
          // The reference has the handle now. Nulling it keeps the clean-up after the loop from
          // deleting a paint in use.
          merged[1] = nullptr;
        }
        OBJ_append_attribute(result, copy);
      }
      if (merged[1]) PAI_handle_delete(&merged[1]);
    }
  }
  OBJ_unlink(result);
  return result;
}

namespace {

// The objects of a composed text in drawing order, texts and contours apart; false when an
// object is neither, nor a group of such objects.
bool CollectTextPieces(OBJ* group, std::vector<OBJ*>& pieces) {
  // The walk from the last child back runs from oldest to newest. Nested groups are flattened into
  // the same vector, so their pieces keep their place in the drawing order.
  for (OBJ* c = OBJ_last_child(group); c; c = c->previous) {
    if (OBJ_is_textobj(c) || OBJ_is_cntobj(c))
      pieces.push_back(c);
    else if (!OBJ_is_combi(c) || !CollectTextPieces(c, pieces))
      return false;
  }
  return true;
}

// The paint of the reference made to stand for the paint-table slot of the source's paint.
void AssignRef(PAINTREF* to, const PAINTREF* from) {
  // After the assignment the copy must still name the slot in the paint table. If the source paint
  // is itself a copy, its mother is that slot; otherwise the source handle is. SlotOf reads the
  // link in the same way, which makes paints of different objects comparable.
  PAINTREF_assign(to, from);
  if (to->paint && to->paint->paint && from->paint && from->paint->paint)
    to->paint->paint->mother = from->paint->paint->mother ? from->paint->paint->mother : from->paint;
}

PAINTREF* FillRef(OBJ* o) {
  ATTR* a = OBJ_find_attribute(o, &ATTR_is_fillpaint);
  return a ? ATTR_get_paint_ref(a) : nullptr;
}

// The paint-table slot a paint handle stands for.
PAINT_HANDLE* SlotOf(PAINT_HANDLE* h) { return h && h->paint && h->paint->mother ? h->paint->mother : h; }

bool EmptySolid(const PAINTREF* r) {
  PAINT* solid = r && r->paint ? PAI_handle_solid(r->paint) : nullptr;
  return solid && SOLID_ink_count(solid) == 0;
}

int ModeOf(const PAINTREF* r) {
  return PAINTREF_mode_code(static_cast<int>(r->flags & 0xffu), (r->flags & PAINTREF_OVERPRINT) ? 1 : 0);
}

// A paint reference the first one can stand for: same opacity and alpha vignette, a paint on
// both and the same geometric vignette where vignette paints are concerned (a first without one
// takes the other's).
bool CompatibleRef(PAINTREF* first, const PAINTREF* other) {
  // May change the first reference even though it reads like a test, which is why ComposeText
  // passes a working copy. A missing reference on either side is a mismatch, so a piece without a
  // fill stops the composition.
  if (!first || !other || !first->paint || !other->paint) return false;
  if (first->opacity != other->opacity) return false;
  if ((first->alpha_vignette != nullptr) != (other->alpha_vignette != nullptr)) return false;
  if (first->alpha_vignette && !ALFVIG_equal(static_cast<const ALFVIG*>(first->alpha_vignette),
                                             static_cast<const ALFVIG*>(other->alpha_vignette)))
    return false;
  const bool firstVignette = PAI_handle_vignette(first->paint) != nullptr;
  const bool otherVignette = PAI_handle_vignette(other->paint) != nullptr;
  const VIG* a = static_cast<const VIG*>(first->vignette);
  const VIG* b = static_cast<const VIG*>(other->vignette);
  if (firstVignette && otherVignette) {
    if ((a != nullptr) != (b != nullptr)) return false;
    if (a && !VIG_equal(a, b)) return false;
  } else if (otherVignette) {
    // Here only the other paint is a vignette. The first may already have a geometry, taken from
    // an earlier piece, and then it must be equal; if it has none it takes a copy of this one,
    // against which the later pieces are compared.
    if (a && (!b || !VIG_equal(a, b))) return false;
    if (!a && b) first->vignette = VIG_copy(b);
  }
  return true;
}

}  // namespace

// Builds a new text and leaves the source texts as they are; the caller deletes them with the
// group. Each return of null comes before the first contour is moved, so on failure the group can
// still be inserted whole.
OBJ* ODLQUORPDF_Structure::ComposeText(OBJ* group) {
  if (!group || !group->first_child) return nullptr;
  std::vector<OBJ*> pieces;
  if (!CollectTextPieces(group, pieces)) return nullptr;
  std::vector<OBJ*> texts, contours;
  for (OBJ* o : pieces) (OBJ_is_textobj(o) ? texts : contours).push_back(o);
  if (texts.empty()) return nullptr;
  const LWQ_TMatrix& reference = CTXT_of(texts.front())->matrix;
  for (OBJ* t : texts) {
    const LWQ_TMatrix& m = CTXT_of(t)->matrix;
    // Only the translation may differ between the texts. The glyphs are moved by plain offsets
    // below, and an offset cannot make up for another size, slant or rotation.
    if (m.a != reference.a || m.b != reference.b || m.c != reference.c || m.d != reference.d) return nullptr;
  }
  // The first paint reference, on a working copy: a compatible later vignette may give it its
  // geometry.
  PAINTREF* firstRef = nullptr;
  for (OBJ* o : pieces)
    if ((firstRef = FillRef(o))) break;
  if (!firstRef) return nullptr;
  ATTR* fill = FILLPAINT_new();
  PAINTREF* first = ATTR_get_paint_ref(fill);
  AssignRef(first, firstRef);
  for (OBJ* o : pieces) {
    PAINTREF* r = FillRef(o);
    if (r == firstRef) continue;
    if (!CompatibleRef(first, r)) {
      // The working fill is not attached to any object yet, so each failure after its creation has
      // to delete it.
      ATTR_delete(&fill);
      return nullptr;
    }
  }
  // An empty first paint gives way to the first later one that paints.
  if (EmptySolid(first))
    for (OBJ* o : pieces)
      if (PAINTREF* r = FillRef(o); r && r != firstRef && !EmptySolid(r)) {
        AssignRef(first, r);
        break;
      }
  // The glyphs of every text in the reference text's item space, each with its text's paint and
  // mode where they differ from the reference's.
  PAINT_HANDLE* referencePaint = SlotOf(firstRef->paint);
  const int referenceMode = ModeOf(firstRef);
  LWQ_TMatrix inverse;
  // A reference matrix without an inverse has no item space into which the other texts could be
  // brought.
  if (!LWQ_MatrixInvert(&inverse, &reference)) {
    ATTR_delete(&fill);
    return nullptr;
  }
  OBJ* composed = CTXT_new_with_items(&reference, nullptr);
  int total = 0;
  for (OBJ* t : texts) total += CTXT_item_count(t);
  CTXT_reserve_items(composed, total);
  for (OBJ* t : texts) {
    const LWQ_TMatrix& m = CTXT_of(t)->matrix;
    int32_t dh = 0, dv = 0;
    if (t != texts.front()) {
      // The text's origin is mapped through the inverse of the reference matrix and rounded to
      // whole item units. With a reference of a = d = 2, tx = 100, ty = 50, a text at tx = 120, ty
      // = 50 gives dh = -50 + 0.5 * 120 = 10 and dv = -25 + 0.5 * 50 = 0.
      dh = static_cast<int32_t>(std::lround(inverse.tx + inverse.a * m.tx + inverse.c * m.ty));
      dv = static_cast<int32_t>(std::lround(inverse.ty + inverse.b * m.tx + inverse.d * m.ty));
    }
    PAINTREF* own = FillRef(t);
    PAINT_HANDLE* paint = own ? SlotOf(own->paint) : nullptr;
    const int mode = own ? ModeOf(own) : 6;
    for (int i = 0; i < CTXT_item_count(t); ++i) {
      TXT_ITEM item = *CTXT_item(t, i);
      item.h += dh;
      item.v += dv;
      // A paint or mode that the item already has takes precedence. The text's own is written into
      // the item only where it differs from the reference, since the composed text has a single
      // fill for all the others.
      if (!item.paint && paint != referencePaint) item.paint = paint;
      if (item.blend == -1 && mode != referenceMode) item.blend = mode;
      CTXT_add_item(composed, &item);
    }
  }
  OBJ_append_attribute(composed, fill);
  if (contours.empty()) return composed;
  // Nothing can fail from here on, so the contours may leave their group. They go in oldest first
  // and the text last, which makes the text the newest child, above the contours.
  OBJ* result = COMBI_new();
  for (OBJ* c : contours) {
    OBJ_unlink(c);
    OBJ_insert_first(result, c);
  }
  OBJ_insert_first(result, composed);
  return result;
}

// Private dictionaries and annotations.

VURO_Object* ODLQUORPDF_Structure::CopySubDict(VURO_Object* dict, int32_t type, const char* key) {
  // The result belongs to the caller. Without a key a handed-over dictionary comes back itself and
  // a lent one as a copy; with a key it is a copy of the entry, or null when the entry is missing
  // or is no container.
  if (!dict) return nullptr;
  if (!key) return type == kVURO_ObjectCopy ? dict : CopyDict(dict);
  void* value = nullptr;
  int32_t kind = 0;
  if (VURO_DiGetStringKey(dict, &value, &kind, key) != 0 || !IsDictKind(kind)) return nullptr;
  return CopyDict(static_cast<VURO_Object*>(value));
}

OBJ* ODLQUORPDF_Structure::ApplyPrivateDict(OBJ* object, VURO_Object* dict) {
  DictAccess d(dict, false);
  // A private form class ("class" with "param", the builder's private classes) rebuilds the
  // object from its parts first: the annotations and the name go onto what it makes, not onto
  // a group it dissolves.
  if (const char* cls = TextOf(d, ODL_KEY_CLASS)) {
    builder_.SetPrivateClassMarker(1);
    DictAccess param = d.SubDict(ODL_KEY_PARAM);
    // The class gets the address of the pointer and may replace the object; everything after this
    // line, and the caller, works on what it left there.
    ODLQUORPDF_ApplyFormClass(&builder_, cls, &object, IsDict(param.Object()) ? param.Object() : nullptr);
  }
  // The first spelling that is present decides. The loop ends there even if the entry turns out
  // not to be a dictionary.
  for (const char* key : {"annot", "VornPNQuorANOT"}) {
    if (!d.Has(key)) continue;
    DictAccess annotations = d.SubDict(key);
    if (IsDict(annotations.Object())) ApplyAnnotations(object, annotations.Object(), false);
    break;
  }
  if (const char* name = TextOf(d, "VornPNQuorONAM")) OBJ_set_name(object, name);
  return object;
}

// The dictionary has two levels, a category and the items in it: {A: {b: 5}} puts the integer tag
// A / b with the value 5 on the object. Categories that are not dictionaries are passed over. The
// dictionary stays the caller's.
void ODLQUORPDF_Structure::ApplyAnnotations(OBJ* object, VURO_Object* dict, bool intern) {
  if (!object || !IsDict(dict)) return;
  const int32_t categories = DictAccess::Entries(dict);
  for (int32_t i = 0; i < categories; ++i) {
    const char* category = VURO_DiGetStringSymbol(dict, i);
    void* inner = nullptr;
    int32_t innerKind = 0;
    if (!category || VURO_ArGetAt(dict, &inner, &innerKind, i) != 0 || !IsDictKind(innerKind) ||
        !IsDict(static_cast<VURO_Object*>(inner)))
      continue;
    VURO_Object* items = static_cast<VURO_Object*>(inner);
    const int32_t n = DictAccess::Entries(items);
    for (int32_t j = 0; j < n; ++j) {
      const char* item = VURO_DiGetStringSymbol(items, j);
      void* value = nullptr;
      int32_t kind = 0;
      if (!item || VURO_ArGetAt(items, &value, &kind, j) != 0) continue;
      switch (kind) {
        case kVURO_Integer:
          TAG_new_int(object, category, item, value ? *static_cast<const int32_t*>(value) : 0);
          break;
        case kVURO_String:
        case kVURO_StringCopy: {
          const char* text = value ? static_cast<const char*>(value) : "";
          // With intern set, a text that has a name id is stored as that id and any other as a
          // text of its own. The copy is needed because callers free the dictionary after this
          // call.
          const int id = intern ? TAG_name_id(text) : 0;
          if (id > 0)
            TAG_new(object, category, item, TAG_NAME, reinterpret_cast<void*>(static_cast<intptr_t>(id)));
          else
            TAG_new(object, category, item, TAG_TEXT, KRN_strdup(text));
          break;
        }
        case kVURO_Object:
        case kVURO_ObjectCopy: {
          VURO_Object* array = static_cast<VURO_Object*>(value);
          if (!array || IsDict(array)) {
            TAG_new(object, category, item, TAG_EMPTY, nullptr);
            break;
          }
          ConvertRealStrings(array);
          const int32_t count = DictAccess::Entries(array);
          DA* doubles = DA_new(sizeof(double), count > 0 ? count : 1);
          // It is all or nothing: one element that is not a double throws the collected numbers
          // away and leaves an empty tag, so that no shortened list gets stored. An array without
          // elements gives an empty list of doubles.
          bool reals = true;
          for (int32_t k = 0; k < count && reals; ++k) {
            void* e = nullptr;
            int32_t ek = 0;
            reals = VURO_ArGetAt(array, &e, &ek, k) == 0 && ek == kVURO_Double && e;
            if (reals) DA_append(doubles, e, 1);
          }
          if (reals) {
            TAG_new(object, category, item, TAG_DOUBLES, doubles);
          } else {
            DA_free(doubles);
            TAG_new(object, category, item, TAG_EMPTY, nullptr);
          }
          break;
        }
        case kVURO_Ptr:
        case kVURO_PtrCopy:
          TAG_new_int(object, category, item, static_cast<int32_t>(reinterpret_cast<intptr_t>(value)));
          break;
        default:
          TAG_new(object, category, item, TAG_EMPTY, nullptr);
      }
    }
  }
}

// Layers.

void ODLQUORPDF_Structure::BeginLayer(VURO_Object* dict) {
  // Owns the dictionary from here on: a group made in the layer's place destroys it, a real layer
  // keeps it in its props for CloseLayer.
  DictAccess d(dict, false);
  const char* name = TextOf(d, "NAME");
  const int32_t printableFlag = BoolOf(dict, "PRINTABLE");
  // A missing PRINTABLE gives -1 and so counts as printable; only an explicit false makes EndLayer
  // drop the content of a layer that became a group.
  const bool printable = printableFlag != 0;
  ODLQUORPDF_Trace(&builder_, kODLQUORPDF_INFO, "BEGIN LAYER %s\n", name ? name : "(null)");
  ++layerDepth_;
  // A real layer is made only for the outermost one on the page itself. The depth is raised before
  // the test, so the outermost has depth 1; a nested one, or one inside a combi, a procedure or
  // external content, becomes a group that carries the layer's name.
  if (builder_.Options().ignoreLayers || layerDepth_ > 1 || builder_.ExternalDepth() > 0 || insideCombi_ ||
      procDefDepth_ > 0) {
    std::unique_ptr<Node> node = NewNode(kNodeGroup, false, true);
    node->flags = kGroupFromLayer | (printable ? 0 : kGroupNotPrintable);
    if (name) {
      TAG_new(node->group, "ExtRef", "LayerCombi", TAG_TEXT, KRN_strdup(name));
      OBJ_set_name(node->group, name);
    }
    if (dict) VURO_Destruct(dict);
    Push(std::move(node));
  } else {
    std::unique_ptr<Node> node = NewNode(kNodeLayer, true, true);
    node->props = dict;
    Push(std::move(node));
  }
  // With version 0 the clips cut off by the end of the last layer go on inside the new one at
  // once. Otherwise they wait for the next PushClip or BeginProcStore.
  if (builder_.NativeVersion() == 0) ReopenClipCopies();
  if (structDebug_ >= 1) DumpStructure("after BEGINLAYER");
}

OBJ* ODLQUORPDF_Structure::NewGroupWithClipCopy(OBJ* clipGroup) const {
  // The last child is the oldest, the clip's path. The new group holds a copy of that path alone,
  // so later objects are clipped as before without the old content being repeated. A group without
  // children gives null, and no copy waits for it.
  OBJ* last = clipGroup ? OBJ_last_child(clipGroup) : nullptr;
  if (!last) return nullptr;
  OBJ* group = COMBI_new();
  OBJ_insert_first(group, OBJ_copy(last));
  return group;
}

void ODLQUORPDF_Structure::EndLayer() {
  if (layerDepth_ <= 0) {
    // An end without its layer: nothing is open to close.
    ODLQUORPDF_Warning(&builder_, "Unbalanced ENDLAYER ignored");
    return;
  }
  --layerDepth_;
  if (structDebug_ >= 1) DumpStructure("before endlayer");
  // The waiting copies are set aside because PopClip takes one of them, if there is any, before it
  // looks at the stack; the clips that stand on the layer would then stay open.
  std::deque<OBJ*> aside = std::move(clipCopies_);
  clipCopies_.clear();
  for (;;) {
    Node* top = Top();
    if (top && top->kind == kNodeClip) {
      // Popped without discarding, so the returned group still exists and its path can be copied.
      // The inner clip is popped first and each copy goes to the front: clips A and, inside it, B
      // leave the order A, B, in which ReopenClipCopies pushes them again.
      OBJ* closed = PopClip(0);
      if (OBJ* copy = NewGroupWithClipCopy(closed)) aside.push_front(copy);
    } else if (top && top->closable && top->blocked) {
      CloseNode(Pop());
    } else {
      break;
    }
  }
  for (OBJ* c : clipCopies_) aside.push_back(c);
  clipCopies_ = std::move(aside);
  Node* top = Top();
  if (top && (top->kind == kNodeLayer || (top->kind == kNodeGroup && (top->flags & kGroupFromLayer)))) {
    std::unique_ptr<Node> node = Pop();
    if (node->kind == kNodeGroup && (node->flags & kGroupNotPrintable)) {
      // A procedure's content placed in the dropped layer stays the procedure's: placed again,
      // or freed with it, it must not have been deleted here.
      KeepFormContents(*node);
      DeleteObject(node->group);
      node->group = nullptr;
      FreeDict(node->props2);
      FreeNode(std::move(node));
    } else {
      CloseLayer(std::move(node));
    }
  } else {
    // The layer lies under a node that cannot close yet, so the innermost open closable node is
    // marked as ended and CloseBlockedNodes finishes it later.
    for (size_t i = stack_.size(); i-- > 0;) {
      if (stack_[i]->closable && !stack_[i]->blocked) {
        stack_[i]->blocked = true;
        break;
      }
    }
  }
  if (structDebug_ >= 1) DumpStructure("after endlayer");
}

void ODLQUORPDF_Structure::CloseLayer(std::unique_ptr<Node> node) {
  Node& n = *node;
  // Without a layer object the content simply moves down a level: a group as a whole, a list
  // object by object. Annotations can go only onto a group, since a list has no object to carry
  // them.
  if (n.kind == kNodeGroup || builder_.Options().ignoreLayers) {
    OBJ* target = n.group;
    if (n.props2 && target) ApplyAnnotations(target, n.props2, true);
    FreeDict(n.props2);
    FreeDict(n.props);
    FlushNode(n);
    FreeNode(std::move(node));
    return;
  }
  ODLQUORPDF_Trace(&builder_, kODLQUORPDF_INFO, "END LAYER\n");
  OBJ* layer = LAYER_new();
  DictAccess d(n.props, false);
  const char* name = TextOf(d, "NAME");
  const int32_t printable = BoolOf(n.props, "PRINTABLE"), locked = BoolOf(n.props, "LOCKED"),
                visible = BoolOf(n.props, "VISIBLE");
  if (const char* group = TextOf(d, "GTS_PROCSTEPSGROUP"))
    TAG_new(layer, "PROCESSINGSTEPS", "GROUP", TAG_TEXT, KRN_strdup(group));
  if (const char* type = TextOf(d, "GTS_PROCSTEPSTYPE"))
    TAG_new(layer, "PROCESSINGSTEPS", "TYPE", TAG_TEXT, KRN_strdup(type));
  if (name && *name) LAYER_set_name(layer, name);
  // Each of the two flags stands in for the other: with only PRINTABLE false the layer is neither
  // printed nor shown. When both are missing neither is set, and the new layer keeps its defaults.
  const int32_t isPrintable = printable >= 0 ? printable : visible;
  if (isPrintable >= 0) LAYER_set_printable(layer, isPrintable);
  if (locked >= 0) OBJ_set_selectable(layer, locked ? 0 : 1);
  const int32_t isVisible = visible >= 0 ? visible : printable;
  if (isVisible >= 0) OBJ_set_visible(layer, isVisible);
  FreeDict(n.props);
  // The list is in drawing order and each object goes to the front, so the layer ends up with the
  // newest first, as in a combi.
  for (OBJ* o : n.objects) OBJ_insert_first(layer, o);
  n.objects.clear();
  if (n.props2) ApplyAnnotations(layer, n.props2, true);
  FreeDict(n.props2);
  FreeNode(std::move(node));
  InsertObject(layer);
}

// Clips.

void ODLQUORPDF_Structure::PushClip(OBJ* clip, int32_t inlineClip) {
  // A clip without a path still opens a clip level, so that its pop closes it and not the clip
  // around it; its content comes out as a group.
  const int32_t version = builder_.NativeVersion();
  // Looks for the clip that only outlines the page. If a page clip node is open, the first clip of
  // an empty page is held back and gets no level of its own; ResolvePageClip deals with it at its
  // pop. In the early mode such a clip directly on the page list is deleted. The empty state ends
  // with the first clip tested, so a later one is never taken for it.
  if (clip && !inlineClip && version != 0) {
    if (!earlyPageClipMode_) {
      if (pageEmpty_) {
        pageEmpty_ = false;
        for (const auto& n : stack_) {
          if (n->kind != kNodePageClip) continue;
          DeleteObject(pendingPageClip_);
          pendingPageClip_ = clip;
          return;
        }
      }
    } else if (pageEmpty_ && Top() && Top()->kind == kNodePageList) {
      pageEmpty_ = false;
      DeleteObject(clip);
      return;
    }
  }
  // Copies that wait belong outside the new clip. They have to be on the stack before it, also
  // because PopClip would otherwise take a copy when this clip is to end.
  ReopenClipCopies();
  if (structDebug_ > 1) DumpStructure("Before PUSHCLIP");
  // The index in the stack the new node takes (stack_.size() is on top).
  size_t at = stack_.size();
  const auto walk = [&](bool native) {
    // A group that has just been opened and is still empty belongs inside the clip, so the clip
    // slips in under it: page list, empty group becomes page list, clip, group. The walk stops at
    // a node with content, at one without a combi, and at clips, form groups and combis.
    while (at > 0) {
      const Node& n = *stack_[at - 1];
      if (!n.group || n.group->first_child || n.kind == kNodeClip || n.kind == kNodeFormGroup ||
          n.kind == kNodeODLCombi)
        break;
      if (native && (n.kind == kNodeSpecialClip || (n.kind == kNodeGroup && (n.flags & kGroupFromLayer)))) break;
      --at;
    }
  };
  // An AI clip stays on top of the stack, because its pop accepts it nowhere else.
  if (aiClipPending_) {
    aiClipPending_ = false;
  } else if (earlyPageClipMode_) {
  } else if (GroupFilterMode()) {
    walk(false);
  } else {
    size_t found = 0;
    for (size_t i = stack_.size(); i-- > 0;) {
      Node& n = *stack_[i];
      if (n.kind == kNodeFormGroup) break;
      // The search goes from the top down to the nearest form group and overwrites its find, so
      // the outermost special clip without a clip wins. The new clip goes directly above it, and
      // the mark sends the next clip to another one.
      if (n.kind == kNodeSpecialClip && !n.clipTaken) found = i + 1;
    }
    if (found) {
      stack_[found - 1]->clipTaken = true;
      at = found;
    } else {
      walk(true);
    }
  }
  std::unique_ptr<Node> node = NewNode(kNodeClip, false, false);
  // The path goes in first. Later objects are put in front of it, so it stays the last child.
  if (clip) OBJ_insert_first(node->group, clip);
  stack_.insert(stack_.begin() + static_cast<std::ptrdiff_t>(at), std::move(node));
  ++clipCount_;
  if (structDebug_ > 1) DumpStructure("After PUSHCLIP");
}

// False only means that no page clip was held back; PopClip then reports a missing clip. The path
// goes in as the last child, the place a clip path has in every clip group.
bool ODLQUORPDF_Structure::ResolvePageClip(OBJ* target) {
  if (!pendingPageClip_) return false;
  if (target)
    OBJ_insert_last(target, pendingPageClip_);
  else
    DeleteObject(pendingPageClip_);
  pendingPageClip_ = nullptr;
  return true;
}

OBJ* ODLQUORPDF_Structure::PopClip(int32_t discardEmpty) {
  // With the page list on top no clip has a node on the stack, and none waits to be reopened, so
  // only the count changes.
  if (builder_.NativeVersion() != 0 && Top() && Top()->kind == kNodePageList && clipCopies_.empty()) {
    --clipCount_;
    return nullptr;
  }
  if (structDebug_ > 1) DumpStructure("Before PopClip");
  OBJ* result = nullptr;
  std::vector<std::unique_ptr<Node>> kept;  // the nodes above the clip, top last
  if (aiClipPending_) {
    aiClipPending_ = false;
    if (!Top() || Top()->kind != kNodeClip) {
      // The clip of the AI clip group is not on top: nothing of it is open.
      ODLQUORPDF_Error(&builder_, "Missing Clip");
      return nullptr;
    }
    std::unique_ptr<Node> node = Pop();
    result = node->group;
    node->group = nullptr;
    --clipCount_;
    FreeNode(std::move(node));
  } else if (!clipCopies_.empty()) {
    // The innermost copy waiting to be reopened goes; the blocked nodes on top still close.
    DeleteObject(clipCopies_.back());
    // A waiting copy stands for a clip that the source still holds open. Ending that clip means
    // forgetting the copy; the stack has no node for it.
    clipCopies_.pop_back();
  } else {
    size_t i = stack_.size();
    while (i > 0 && stack_[i - 1]->kind != kNodeClip && stack_[i - 1]->kind != kNodeFormGroup) --i;
    // The search does not pass a form group, so a pop inside a form's content cannot close a clip
    // of the page around it.
    if (i > 0 && stack_[i - 1]->kind == kNodeClip) {
      while (stack_.size() > i) kept.insert(kept.begin(), Pop());
      std::unique_ptr<Node> clipNode = Pop();
      result = clipNode->group;
      clipNode->group = nullptr;
      --clipCount_;
      // kept[0] is the node directly above the clip.
      for (auto& k : kept) {
        // Groups opened before the clip but moved above it by PushClip may have content drawn
        // under the clip. The first such group with content gives it to the clip and goes back on
        // the stack empty, so that what is drawn after the pop is not clipped.
        if (!k->closable || !k->group || !k->group->first_child) continue;
        if (k->kind == kNodeAIGroup) {
          // The clip's objects go behind what the AI group holds, in their order: its clip
          // path stays the AI group's last child.
          while (OBJ* c = result->first_child) {
            OBJ_unlink(c);
            OBJ_insert_last(k->group, c);
          }
          DeleteObject(result);
          result = nullptr;
        } else {
          // The group's objects go into the clip in their order, in front of what it holds.
          while (OBJ* c = OBJ_last_child(k->group)) {
            OBJ_unlink(c);
            OBJ_insert_first(result, c);
          }
        }
        break;
      }
      FreeNode(std::move(clipNode));
    } else if (i > 0) {
      if (!ResolvePageClip(stack_[i - 1]->group)) {
        ODLQUORPDF_Error(&builder_, "Missing Clip");
        return nullptr;
      }
    } else if (!ResolvePageClip(nullptr)) {
      ODLQUORPDF_Error(&builder_, "Missing Clip");
      return nullptr;
    }
  }
  if (result) {
    OBJ* only = result->first_child && !result->first_child->next ? result->first_child : nullptr;
    bool empty = !result->first_child;
    // A clip group that holds only a contour with nothing but mask attributes clips nothing and
    // counts as empty. EndProcStore asks for such groups to be dropped; EndLayer does not, because
    // it still needs the path.
    if (only && (OBJ_is_cntobj(only) || OBJ_is_contour(only)) && OBJ_get_attributes(only)) {
      empty = true;
      for (ATTR* a = OBJ_get_attributes(only); a; a = a->next) empty = empty && ATTR_is_mask(a);
    }
    if (discardEmpty && empty) {
      DeleteObject(result);
      result = nullptr;
    } else {
      InsertObject(result);
    }
  }
  // Nodes that were waiting below the clip are now on top and can close. This has to come before
  // the kept nodes go back, which would cover them again.
  CloseBlockedNodes();
  for (auto& k : kept) Push(std::move(k));
  if (structDebug_ > 1) DumpStructure("After PopClip");
  return result;
}

void ODLQUORPDF_Structure::ReopenClipCopies() {
  // The copies are pushed from front to back, the outermost first, which restores their nesting.
  // The member is emptied first, so PopClip finds these clips on the stack again and not among the
  // copies.
  std::deque<OBJ*> copies = std::move(clipCopies_);
  clipCopies_.clear();
  for (OBJ* group : copies) {
    auto node = std::make_unique<Node>();
    node->kind = kNodeClip;
    node->group = group;
    Push(std::move(node));
    ++clipCount_;
  }
}

void ODLQUORPDF_Structure::CloseAny(std::unique_ptr<Node> node) {
  // A layer closes as a layer, so that its objects go with it (CloseNode makes nothing of one).
  if (node->kind == kNodeLayer)
    CloseLayer(std::move(node));
  else
    CloseNode(std::move(node));
}

void ODLQUORPDF_Structure::CloseBlockedNodes() {
  // Goes on until a node that is still open, or one that is not closable, lies on top. One popped
  // clip can thus end several groups that were waiting beneath it.
  while (Top() && Top()->closable && Top()->blocked) {
    std::unique_ptr<Node> node = Pop();
    if (node->kind == kNodeLayer || (node->kind == kNodeGroup && (node->flags & kGroupFromLayer)))
      CloseLayer(std::move(node));
    else
      CloseNode(std::move(node));
  }
}

// AI clip groups and AI groups.

void ODLQUORPDF_Structure::BeginAIClipGroup() {
  ODLQUORPDF_Trace(&builder_, kODLQUORPDF_INFO, "BEGIN AI CLIP GROUP");
  // One counter for each open AI clip group, so nested groups pop only their own clips. AIClipHook
  // raises the last one.
  aiClipCounters_.push_back(0);
}

int32_t ODLQUORPDF_Structure::EndAIClipGroup() {
  ODLQUORPDF_Trace(&builder_, kODLQUORPDF_INFO, "END AI CLIP GROUP");
  if (aiClipCounters_.empty()) {
    ODLQUORPDF_Warning(&builder_, "Unbalanced ENDAICLIPGROUP ignored");
    return 0;
  }
  const int32_t n = aiClipCounters_.back();
  aiClipCounters_.pop_back();
  return n;
}

// True when the coming clip belongs to the open AI clip group, told by the current tag. It is
// counted for EndAIClipGroup, and the pending flag makes PushClip leave it on top of the stack.
bool ODLQUORPDF_Structure::AIClipHook(int32_t renderType) {
  if (renderType == 1 || aiClipCounters_.empty()) return false;
  const char* tag = builder_.GetTag(1);
  if (!tag || std::strcmp(tag, "AICLIPHOOK95921") != 0) return false;
  ++aiClipCounters_.back();
  ODLQUORPDF_Record(&builder_, "AIClip");
  aiClipPending_ = true;
  return true;
}

void ODLQUORPDF_Structure::BeginAIGroup(const char* text) {
  ODLQUORPDF_Trace(&builder_, kODLQUORPDF_INFO, "BEGIN AI GROUP %s", text ? text : "");
  ODLQUORPDF_Record(&builder_, "BEGINAIGROUP");
  std::unique_ptr<Node> node = NewNode(kNodeAIGroup, false, true);
  // The innermost open group is at the front. The list only points to the groups, which belong to
  // their nodes; EndPageStructure therefore takes a group out of it when it closes the node.
  openAIGroups_.push_front(node->group);
  Push(std::move(node));
}

void ODLQUORPDF_Structure::EndAIGroup() {
  ODLQUORPDF_Trace(&builder_, kODLQUORPDF_INFO, "END AI GROUP\n");
  if (openAIGroups_.empty()) {
    ODLQUORPDF_Warning(&builder_, "Unbalanced ENDAIGROUP ignored");
    return;
  }
  // Remembered after the end as well, because TagAIGroup tags the group that closed last.
  lastAIGroup_ = openAIGroups_.front();
  openAIGroups_.pop_front();
  size_t at = stack_.size();
  while (at > 0 && stack_[at - 1]->group != lastAIGroup_) --at;
  if (at == 0) {
    // The group's node went already (its page ended): nothing to close.
    lastAIGroup_ = nullptr;
    ODLQUORPDF_Warning(&builder_, "Unbalanced ENDAIGROUP ignored");
    return;
  }
  // Nothing lies above the group, so it goes down as it is. Otherwise the loop below unwinds the
  // nodes above it first.
  if (at == stack_.size()) {
    std::unique_ptr<Node> node = Pop();
    OBJ* group = node->group;
    node->group = nullptr;
    FreeNode(std::move(node));
    InsertObject(group);
    return;
  }
  ODLQUORPDF_Record(&builder_, "POPCOPYCLIPS");
  while (stack_.size() >= at) {
    std::unique_ptr<Node> node = Pop();
    OBJ* group = node->group;
    node->group = nullptr;
    const bool isAIGroup = group == lastAIGroup_;
    if (!isAIGroup && node->kind == kNodeClip) {
      // A clip opened inside the AI group may outlast it. Its content closes with the group, while
      // a copy of its path is reopened after the loop, so the objects that follow are still
      // clipped.
      if (OBJ* copy = NewGroupWithClipCopy(group)) clipCopies_.push_front(copy);
      --clipCount_;
    }
    if (!isAIGroup && node->closable) {
      // A group opened inside the AI group closes with it.
      node->group = group;
      CloseNode(std::move(node));
      continue;
    }
    FreeNode(std::move(node));
    InsertObject(group);
    if (isAIGroup) break;
  }
  ReopenClipCopies();
  ODLQUORPDF_Record(&builder_, "ENDAIGROUP");
}

void ODLQUORPDF_Structure::TagAIGroup(const char* text) {
  ODLQUORPDF_Trace(&builder_, kODLQUORPDF_INFO, "TAG AI GROUP %s", text ? text : "");
  if (!lastAIGroup_) return;
  ODLQUORPDF_Record(&builder_, "TAGAIGROUP %s", text ? text : "");
  if (!text || !*text) return;
  // At most 255 characters are used. The first colon parts the name from the text: "a:b:c" becomes
  // the tag a with the text "b:c", and a text without a colon becomes a tag with the integer 1.
  std::string t(text, strnlen(text, 255));
  const size_t colon = t.find(':');
  if (colon != std::string::npos)
    TAG_new(lastAIGroup_, "ODL_TAG", t.substr(0, colon).c_str(), TAG_TEXT, KRN_strdup(t.c_str() + colon + 1));
  else
    TAG_new_int(lastAIGroup_, "ODL_TAG", t.c_str(), 1);
}

// Combis and the procedure store.

void ODLQUORPDF_Structure::BeginCombi(const char* text) {
  std::unique_ptr<Node> node = NewNode(kNodeODLCombi, false, false);
  TAG_new(node->group, "ODL_COMBI", "NAME", TAG_TEXT, KRN_strdup(text ? text : ""));
  Push(std::move(node));
  // While this is set, BeginLayer opens groups instead of layers. The node is not closable, so
  // only EndCombi or the end of the page closes it.
  insideCombi_ = true;
}

void ODLQUORPDF_Structure::EndCombi() {
  if (!Top() || Top()->kind != kNodeODLCombi) {
    ODLQUORPDF_Warning(&builder_, "Unbalanced ENDCOMBI ignored");
    return;
  }
  std::unique_ptr<Node> node = Pop();
  OBJ* group = node->group;
  node->group = nullptr;
  FreeNode(std::move(node));
  InsertObject(group);
  insideCombi_ = false;
}

OBJ* ODLQUORPDF_Structure::BeginProcStore() {
  // Clips waiting from before belong to the page. They go onto the stack under the form group and
  // so stay out of the form's content.
  ReopenClipCopies();
  std::unique_ptr<Node> node = NewNode(kNodeFormGroup, false, false);
  OBJ* group = node->group;
  Push(std::move(node));
  pageEmpty_ = false;
  if (structDebug_ > 1) DumpStructure("After BeginProcStore");
  // The group still belongs to the node here; EndProcStore takes it out and gives it to its
  // caller.
  return group;
}

OBJ* ODLQUORPDF_Structure::EndProcStore() {
  // Clips the content opened and left open (a restore does not pop clips) end with it: each
  // clip group goes into the content, so that the content keeps its clips.
  size_t clips = 0;
  while (clips < stack_.size() && stack_[stack_.size() - 1 - clips]->kind == kNodeClip) ++clips;
  // Only a run of clips directly on the form group is popped. With a waiting copy or a pending AI
  // clip, PopClip would act on that instead of the clip on top.
  if (clips > 0 && clips < stack_.size() && stack_[stack_.size() - 1 - clips]->kind == kNodeFormGroup &&
      clipCopies_.empty() && !aiClipPending_)
    for (; clips > 0; --clips) PopClip(1);
  if (!Top() || Top()->kind != kNodeFormGroup) {
    ODLQUORPDF_Warning(&builder_, "Unbalanced end of a procedure store ignored");
    return nullptr;
  }
  std::unique_ptr<Node> node = Pop();
  if (structDebug_ > 1) DumpStructure("After EndProcStore");
  OBJ* group = node->group;
  node->group = nullptr;
  FreeNode(std::move(node));
  return group;
}

// Pages.

void ODLQUORPDF_Structure::BeginPageStructure() {
  Push(NewNode(kNodePageList, true, false));
  layerDepth_ = 0;
  pageEmpty_ = true;
  const int32_t v = builder_.NativeVersion();
  // In this version range PushClip drops the first clip that lies directly on the page list and
  // adds later clips on top, without moving them under empty groups.
  if (v >= 100 && v <= 200) earlyPageClipMode_ = true;
}

// Points into the node of the innermost page list, so it holds only until that node is popped.
// Null when no page is open.
std::vector<OBJ*>* ODLQUORPDF_Structure::PageObjects() {
  for (size_t i = stack_.size(); i-- > 0;)
    if (stack_[i]->kind == kNodePageList) return &stack_[i]->objects;
  return nullptr;
}

void ODLQUORPDF_Structure::EndPageStructure(int32_t consolidate) {
  if (!consolidate) {
    while (!stack_.empty()) {
      std::unique_ptr<Node> node = Pop();
      // Form contents placed on the discarded page belong to the procedure store and may be placed
      // again, so they are taken out before the rest is deleted.
      KeepFormContents(*node);
      DeleteContent(*node);
    }
    DeleteObject(pendingPageClip_);
    pendingPageClip_ = nullptr;
    annotatedSetActive_ = false;
    return;
  }
  if (structDebug_ >= 1) DumpStructure("EndPage");
  CloseBlockedNodes();
  if (structDebug_ >= 1) DumpStructure("EndPage Consolidated");
  // Nodes still open above the page list close as blocked nodes close, so the page keeps what
  // was drawn into them.
  bool open = false;
  while (Top() && Top()->kind != kNodePageList) {
    open = true;
    std::unique_ptr<Node> node = Pop();
    if (node->kind == kNodeLayer || (node->kind == kNodeGroup && (node->flags & kGroupFromLayer))) {
      CloseLayer(std::move(node));
    } else if (node->closable && node->kind != kNodePageClip) {
      // The kinds that CloseNode has no case for, such as clips, combis and AI groups, are undone
      // by hand: the counts and lists that mention them are corrected, and their group goes into
      // the node below. Without that, openAIGroups_ would keep pointing to a node that is gone.
      CloseNode(std::move(node));
    } else {
      if (node->kind == kNodeClip) --clipCount_;
      if (node->kind == kNodeAIGroup)
        openAIGroups_.erase(std::remove(openAIGroups_.begin(), openAIGroups_.end(), node->group), openAIGroups_.end());
      if (node->kind == kNodeODLCombi) insideCombi_ = false;
      OBJ* group = node->group;
      node->group = nullptr;
      FreeNode(std::move(node));
      if (group) InsertObject(group);
    }
  }
  if (open) ODLQUORPDF_Warning(&builder_, "Page ended with open layers, groups or clips: closed");
  layerDepth_ = 0;
  keepStack_.clear();
  std::unique_ptr<Node> node = Pop();
  if (!node) return;
  // The order counts: the objects are put into layers, then tidied and given to the document. The
  // list is cleared afterwards because the objects are no longer the node's, and FreeNode would
  // delete them.
  WrapLooseObjects(node->objects);
  Consolidate(node->objects);
  node->objects.clear();
  if (node->props2) {
    OBJ* doc = KRN_current_document();
    if (OBJ* page = doc ? DOC_get_current_page(doc) : nullptr) ApplyAnnotations(page, node->props2, true);
    FreeDict(node->props2);
  }
  FreeNode(std::move(node));
}

void ODLQUORPDF_Structure::WrapLooseObjects(std::vector<OBJ*>& list) {
  std::vector<OBJ*> out;
  OBJ* layer = nullptr;
  for (OBJ* o : list) {
    if (OBJ_is_layer(o)) {
      // A layer in between ends the current wrapper, so loose objects after it get a new one and
      // the drawing order holds: a, b, L, c becomes X(a, b), L, Y(c).
      layer = nullptr;
      out.push_back(o);
      continue;
    }
    if (!layer) {
      layer = LAYER_new();
      out.push_back(layer);
    }
    OBJ_insert_first(layer, o);
  }
  list = std::move(out);
}

void ODLQUORPDF_Structure::Normalise(OBJ* object) {
  if (OBJ_is_combi(object) && !(COMBI_of(object)->group_flags & COMBI_INLINE)) {
    int steps = 0;
    OBJ* current = object;
    // A group with tags or with its own selection record (its own paint reference) ends the
    // chain.
    while (OBJ_is_combi(current) && !OBJ_has_tags(current) && !current->group && current->first_child &&
           OBJ_is_combi(current->first_child) && !current->first_child->next) {
      current = current->first_child;
      ++steps;
    }
    // Nine groups nested one in the other, without tags down to the last, give 8 steps: the
    // outermost then holds the innermost directly and the 7 between are deleted. The innermost is
    // unlinked first, or it would go with them. Shorter chains stay.
    if (steps >= 8) {
      OBJ_unlink(current);
      while (OBJ* c = object->first_child) DeleteObject(c);
      OBJ_insert_first(object, current);
    }
  }
  if (OBJ_is_leaf(object)) return;
  for (OBJ* c = object->first_child; c;) {
    OBJ* next = c->next;
    if (OBJ_is_combi(c) && (COMBI_of(c)->group_flags & COMBI_INLINE)) {
      if (c == object->first_child) {
        // An inline group first in its parent gives its children to the parent in its place.
        for (OBJ* g = c->first_child; g; g = g->next) Normalise(g);
        // The oldest child is moved first, each one directly behind the inline group, so they end
        // up in their former order where the group stood. The walk then goes on with the first of
        // them.
        while (OBJ* g = OBJ_last_child(c)) {
          OBJ_unlink(g);
          OBJ_insert_after(c, g);
        }
        next = c->next;
        DeleteObject(c);
        c = next;
        continue;
      }
      // Anywhere but in first place the group stays a group and only loses its inline mark.
      COMBI_of(c)->group_flags &= ~static_cast<uint32_t>(COMBI_INLINE);
    }
    Normalise(c);
    c = next;
  }
}

void ODLQUORPDF_Structure::Consolidate(std::vector<OBJ*>& list) {
  // Both variables are read once and hold for the whole process; a later change of the environment
  // has no effect.
  static const bool noDegrade = StartsWith1("ODLQUORPDF_NODEGRADE");
  static const bool forceDegrade = StartsWith1("ODLQUORPDF_FORCE_DEGRADE");
  const int32_t v = builder_.NativeVersion();
  const bool degrade =
      !builder_.Options().vudMode && !noDegrade && (forceDegrade || builder_.Options().noNative || v / 100 == 1);
  if (degrade) {
    // RepointSimplified is a plain function without access to the builder, so the store reaches it
    // through this thread's variable for the length of the loop. OBJ_simplify may return another
    // object, which takes the old one's place in the list.
    tSimplifiedProcedures = &builder_.Procedures();
    for (OBJ*& o : list) o = OBJ_simplify(o, &RepointSimplified);
    tSimplifiedProcedures = nullptr;
  }
  // Runs on what the simplification left, and only when a version is set.
  if (v != 0)
    for (OBJ* o : list) Normalise(o);
  DOC_add_objects(list);
}

// Dumps.

std::string ODLQUORPDF_Structure::Describe() const {
  std::string out;
  // The place in the array is the number of the bit: flags of 5 have bits 0 and 2 and print "
  // InlineMask MaskHasStroke".
  static const char* const kClipBits[] = {" InlineMask",        " MaskHasFill", " MaskHasStroke", " MultipleAttributes",
                                          " MaskHasAnnotation", " Atomic",      " SplitPaint",    "",
                                          " Clipgroup"};
  // The top of the stack comes first. In a line "*" marks a special clip that has been given its
  // clip, and "#" a node that has ended but still waits for what lies above it.
  for (size_t i = stack_.size(); i-- > 0;) {
    const Node& n = *stack_[i];
    char line[128];
    out += "\t";
    out += n.kind > 0 && n.kind <= kNodeSelection ? kKindNames[n.kind] : "???";
    if (n.flags) {
      if (n.kind == kNodeSpecialClip) {
        for (int b = 0; b < 9; ++b)
          if (n.flags & (1 << b)) out += kClipBits[b];
      } else if (n.kind == kNodeGroup) {
        if (n.flags & kGroupFromLayer) out += " LayerGroup";
      } else {
        std::snprintf(line, sizeof line, " %d", n.flags);
        out += line;
      }
    }
    if (n.clipTaken) out += " *";
    if (n.blocked) out += " #";
    if (n.group)
      std::snprintf(line, sizeof line, " CMB[%d] : %04d", OBJ_child_count(n.group), OBJ_id(n.group));
    else if (n.hasList)
      std::snprintf(line, sizeof line, " LST[%d]", static_cast<int>(n.objects.size()));
    else
      line[0] = 0;
    out += line;
    out += "\n";
  }
  return out;
}

void ODLQUORPDF_Structure::DumpStructure(const char* label) const {
  std::printf("=== %s ===\n%s", label ? label : "", Describe().c_str());
  std::fflush(stdout);
}
