// The document builder's procedures: the registry of the procedures a stream defines (forms,
// uncoloured forms, soft masks; patterns are registered for the pattern store), the open
// definitions and their saved states, the placement of a form's content (the content itself
// the first time, transformed copies later) and the soft masks made of transparency groups.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQGeometry.h"
#include "odl/odl_baseclass.h"

struct INK;
struct OBJ;
class ODL_TQUORPDF;

// Deepest nesting of open definitions; a deeper one is refused.
constexpr int32_t kODLQUORPDF_OpenDefinitionsMax = 256;
// The registry grows in steps of this many slots.
constexpr size_t kODLQUORPDF_ProcGrowth = 1024;

// Kinds of a form's private dictionary.
enum : int32_t { kODLQUORPDF_PrivateNone = 0, kODLQUORPDF_PrivateText = 4, kODLQUORPDF_PrivateDict = 6 };

// The attributes of a transparency group: isolated, knockout, grey (DeviceGray colour space).
typedef uint8_t ODLQUORPDF_GroupAttributes[3];

// One form definition (a form, an uncoloured form or a soft mask).
struct ODLQUORPDF_FormDefinition {
  double matrix[6] = {1, 0, 0, 1, 0, 0};  // "Matrix"
  double bbox[4] = {0, 0, 0, 0};          // "BBox"
  float deviceBox[4] = {0, 0, 0, 0};      // x min, x max, y min, y max in device space
  double defineMatrix[6] = {1, 0, 0, 1, 0, 0};
  OBJ* content = nullptr;  // the group of the content (owned until used)
  uint8_t used = 0;
  uint8_t singleShape = 0;
  uint8_t uncoloured = 0;
  uint8_t transparencyGroup = 0;
  uint8_t softMask = 0;
  ODLQUORPDF_GroupAttributes groupAttributes = {0, 0, 0};  // isolated, knockout, grey
  VURO_Object* privateDict = nullptr;                      // with privateType 6
  std::string privateText;                                 // with privateType 4
  int32_t privateType = kODLQUORPDF_PrivateNone;
  uint8_t replaced = 0;
  uint32_t id = 0;
  uint8_t bboxExact = 0;
  uint8_t oneUp = 0;  // the private dictionary asks for a one-up form
  // The group reference the content brought before its first placement gave it the group
  // attributes of that placement: 0 not yet placed itself, 1 none, 2 one (of ownGroupOpacity).
  uint8_t ownGroup = 0;
  float ownGroupOpacity = 1;
};

// A registry slot: a form definition, or a pattern definition of the pattern store.
struct ODLQUORPDF_ProcEntry {
  uint8_t isPattern = 0;
  void* definition = nullptr;
  ODLQUORPDF_FormDefinition* Form() const {
    return isPattern ? nullptr : static_cast<ODLQUORPDF_FormDefinition*>(definition);
  }
};

// The transparency-group reader of a form's "Group": true when the group is accepted, with the
// isolated, knockout and grey attributes.
bool ODLQUORPDF_ReadTransparencyGroup(ODL_TQUORPDF* builder, VURO_Object* group, ODLQUORPDF_GroupAttributes attributes);
// Applies a transparency group's attributes to a placed form (the group attribute of the
// kernel object); a form's group keeps its blend and opacity from the stream so far.
void ODLQUORPDF_ApplyGroupAttributes(ODL_TQUORPDF* builder, OBJ* object, const ODLQUORPDF_GroupAttributes attributes);

// Form tests of the builder.
// Whether the builder reads the form's private dictionary.
bool ODLQUORPDF_IsPrivateForm(ODL_TQUORPDF* builder, VURO_Object* form);
// Whether the dictionary's "annot" (a text, or a dictionary or array of texts) holds the text.
bool ODLQUORPDF_HasAnnot(VURO_Object* dict, const char* text);
// Whether the duo registry stores the class (option USEDUOREGISTRY).
bool ODLQUORPDF_IsDuoClass(ODL_TQUORPDF* builder, VURO_Object* form, const char* className);
// Whether the private dictionary asks for a one-up form ("param" holding "OneUp").
bool ODLQUORPDF_IsOneUp(const ODLQUORPDF_FormDefinition& form);
// The kernel's matrix of a matrix in the stream's order (a, b, c, d, e, f).
LWQ_TMatrix ODLQUORPDF_KernelMatrix(const double m[6]);
// The identity in the kernel's order (tx 0, ty 0, a 1, b 0, c 0, d 1).
LWQ_TMatrix ODLQUORPDF_IdentityMatrix();
// Whether the six elements of two kernel matrices differ by less than 0.000001 each.
bool ODLQUORPDF_SameMatrix(const LWQ_TMatrix& first, const LWQ_TMatrix& second);
// The single-precision box of two corners, in either order.
LWQ_FBox ODLQUORPDF_RectBox(double x0, double y0, double x1, double y1);
// A nearly exact quarter-turn matrix (a, b, c, d first) made exact.
void ODLQUORPDF_SnapMatrix(double m[6]);
// The analyses of a transparency-group form placed for the first time (its content itself):
// a group of one contour whose own group reference is redundant while the group's is not marks
// the form as one shape; a group reference over one filled and stroked contour that changes
// nothing is removed; a group of one child whose group reference is redundant gives way to the
// child (native files from version 200), which takes the group's reference. True when the
// analysis applied.
bool ODLQUORPDF_MarkSingleShape(ODLQUORPDF_FormDefinition& form);
// A closed rectangle: the object (or the only child of a group) is a contour object whose first
// contour is closed and a rectangle, axis-parallel or rotated.
bool ODLQUORPDF_IsClosedBox(OBJ* object);
bool ODLQUORPDF_DropNeutralGroup(ODLQUORPDF_FormDefinition& form);
bool ODLQUORPDF_PromoteSingleChild(ODL_TQUORPDF* builder, ODLQUORPDF_FormDefinition& form);
// An object below an executed uncoloured form: its paint references take the current colour.
int32_t ODLQUORPDF_PaintProcObject(ODL_TQUORPDF* builder, OBJ* object);
// After the object (a placed form content or its copy, not yet in the document) was transformed
// by the matrix: every attribute of it and of its descendants that refers to a pattern
// definition gets a copy of that definition whose tiles moved alike, registered with the
// current document (an equal registered definition is used instead) in place of the reference.
// The definitions the form's own content shares stay as they were. The number of references
// replaced.
int32_t ODLQUORPDF_ReplaceDefinitions(OBJ* object, const LWQ_TMatrix& matrix);
class ODLQUORPDF_Procedures;
// Stores the entry in the builder's procedure registry at its next free identifier and returns
// that identifier (the free identifier moves on to the next empty slot, or the end).
uint32_t ODLQUORPDF_AddProcedure(ODL_TQUORPDF* builder, ODLQUORPDF_ProcEntry entry);

class ODLQUORPDF_Procedures {
 public:
  explicit ODLQUORPDF_Procedures(ODL_TQUORPDF& builder);
  ~ODLQUORPDF_Procedures();
  ODLQUORPDF_Procedures(const ODLQUORPDF_Procedures&) = delete;
  ODLQUORPDF_Procedures& operator=(const ODLQUORPDF_Procedures&) = delete;

  // The stream's operations (the builder's GblDefProc, EndGblDefProc, ExecProc, FlushProc and
  // the soft-mask operation go here).
  uint32_t DefineProc(const char* className, VURO_Object* dict, ODL_TBase** consumerOut);
  void EndDefineProc(uint32_t id);
  void ExecProc(uint32_t id, VURO_Object* arg);
  void FlushProc(uint32_t id);
  void SetSoftMask(uint32_t id);

  // Queries of the builder's other parts.
  bool InDefinition() const { return depth_ > 0; }
  bool InSoftMaskDefinition() const;
  bool InnerIsUncoloured() const;
  bool InnerHasClass() const;
  bool InnerIsGreyGroup() const;
  int32_t Depth() const { return depth_; }
  VURO_Object* EntryPrivateDict(uint32_t id) const;
  OBJ* EntryContent(uint32_t id, uint8_t* bboxExactOut) const;
  bool EntryIsGreyGroup(uint32_t id) const;
  // The object to use as the soft mask of a transparency-group form (the kernel error 4297 for
  // any other identifier).
  OBJ* SoftMaskObject(uint32_t id, uint8_t* greyOut);
  const ODLQUORPDF_ProcEntry* EntryAt(uint32_t id) const;
  // Registers a pattern definition of the pattern store; its identifier.
  uint32_t RegisterPattern(void* definition);
  // Stores the entry at the next free identifier (ODLQUORPDF_AddProcedure); that identifier.
  uint32_t AddProcedure(ODLQUORPDF_ProcEntry entry);
  // The device matrix of the content being defined: the innermost definition's form matrix
  // with its define matrix, or the default device matrix outside definitions.
  void DefinitionMatrix(double out[6]);
  void ForgetPlacement(OBJ* object);
  void RepointContent(OBJ* oldContent, OBJ* newContent);
  // Whether the object is the content of an open definition other than the innermost one's.
  bool IsOpenContent(const OBJ* object) const;
  // Before a page goes to a file: the contents of the forms are prepared for the save.
  void PrepareForFlush();
  // Appends the document's library definitions the registry keeps pointers to: the placed
  // library-definition contents of forms and the tile forms of patterns.
  void KeptDefinitions(std::vector<OBJ*>& out) const;
  // Trees about to be deleted (a dropped page, pages gone to a file) give back the form contents
  // placed in them: those are taken out of the trees (roots that are such contents leave the
  // list) and their forms place them afresh.
  void TakePlacedContents(std::vector<OBJ*>& roots);
  // The default screen of a colorant's ink that has none (not while a soft mask is defined): the
  // screen of an equal document ink, else (unless a metadata ink answers for it with
  // INKSFROMXMP) the default screen of its process colour or of spot inks, when that is set.
  void AssignDefaultScreen(INK* ink);
  // The entries as text, one line per entry (tests).
  std::string Describe() const;

 private:
  uint32_t DefineForm(const char* className, VURO_Object* dict, ODL_TBase** consumerOut);
  void ReadPrivateDict(ODLQUORPDF_FormDefinition& form, VURO_Object* dict);
  void RewriteOneUp(ODLQUORPDF_FormDefinition& form, VURO_Object* dict);
  void FinishContent(ODLQUORPDF_FormDefinition& form);
  // The relative matrix from the definition's space to the current device space; false when
  // it is the identity.
  bool RelativeMatrix(const ODLQUORPDF_FormDefinition& form, double out[6]) const;
  // The object that places the content (the content itself, once, or a copy).
  OBJ* Placement(ODLQUORPDF_FormDefinition& form, bool copyAlways);
  void Transform(OBJ* object, const double m[6]);
  void FreeEntry(uint32_t id);
  // The registry slot of an identifier, or null.
  ODLQUORPDF_ProcEntry* Slot(uint32_t id) const;

  ODL_TQUORPDF& builder_;
  std::vector<ODLQUORPDF_ProcEntry*> entries_;  // slot 0 unused
  uint32_t firstFree_ = 1;
  int32_t depth_ = 0;
  std::vector<ODLQUORPDF_FormDefinition*> open_;  // innermost last
  std::deque<ODL_TClipStack> savedStates_;
  // Kernel objects the copies of placed forms made in the job (at most kODL_MaxPlacedObjects).
  std::size_t placedObjects_ = 0;
};
