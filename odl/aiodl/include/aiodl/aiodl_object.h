// The art-level export of paths: the geometry of a path, compound path or group of them sent to
// the exporter's current consumer, and the segment count of the flat-line rule.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "aiodl/odlp_aiclass.h"
#include "jobmeta/xmp_jobmeta.h"
#include "qxhost/ai_types.h"
#include "vuro/vuro.h"

// Sends the geometry (Moveto, Lineto, Curveto, ClosePath, host coordinates unchanged) of a path,
// or of the children of a group or compound path in order; true when a segment was sent. A
// path whose segments cannot be held is reported ('!MEM') and sends nothing.
bool EmitPathGeometry(ODLP_TAI* exporter, AIArtHandle art);
// The segments of a path, or of every path of a group or compound path in order, read in one
// block per path before anything is sent: a path art whose blocks cannot all be had sends
// nothing at all.
struct ODLPAI_PathBlock {
  std::unique_ptr<AIPathSegment[]> segments;
  int32_t count = 0;
  bool closed = false;
};
class ODLPAI_PathGeometry {
 public:
  // False when a block could not be allocated (reported as '!MEM'); the geometry is then empty.
  bool Read(ODLP_TAI* exporter, AIArtHandle art);
  // The geometry to the consumer; true when a segment was sent.
  bool Send(ODL_TBase* out) const;

 private:
  bool ReadArt(ODLP_TAI* exporter, AIArtHandle art);
  std::vector<ODLPAI_PathBlock> blocks_;
};
// The allocator of segment blocks (null restores the default, new without exceptions); a test
// makes it fail to see a path left out whole.
typedef AIPathSegment* (*ODLPAI_SegmentAllocator)(size_t count);
void ODLPAI_SetSegmentAllocator(ODLPAI_SegmentAllocator allocator);
// The effective number of segments of the flat-line rule (a gradient fill on two segments or
// fewer is left out): the sum over the children of a group or compound path.
int32_t CountFlatSegments(AIArtHandle art);

// One operation on a path's geometry: Object Lineart with the consume and reuse modes and the
// path id (in and out). The consumer's answer decides: 0 or more, the geometry is sent and the
// operation completes; negative with a positive id, the consumer reuses the geometry it holds
// and the operation completes without it; negative with id 0, nothing is done. The id becomes
// the answer, or 0 when it is negative. True when the operation completed.
// With geometry, that geometry is sent; without, the art's is read at the time.
bool ODLPAI_LineartOperation(ODLP_TAI* exporter, AIArtHandle art, int32_t consume, int32_t reuse, uint32_t* id,
                             const ODLPAI_PathGeometry* geometry = nullptr);
// A path with neither fill nor stroke: its geometry rendered with No_Render and released.
void EmitUnpaintedPath(ODLP_TAI* exporter, AIArtHandle art, const ODLPAI_PathGeometry* geometry = nullptr);
// The clip of a path (even-odd or non-zero winding) on the geometry of id; true when a clip
// was opened (the caller counts it).
bool EmitPathClip(ODLP_TAI* exporter, AIArtHandle art, bool evenOdd, int32_t reuse, uint32_t* id,
                  const ODLPAI_PathGeometry* geometry = nullptr);

// The dash of a stroke: the host's lengths and offset widened to double; a count of 0 or less
// sends no dash. A count above the style's array is cut to the array.
void EmitStrokeDash(ODLP_TAI* exporter, const AIDashStyle& dash);
// The stroke width and parameters: cap and join 0, 1 or 2 (any other value 0) and the miter
// angle in degrees, asin(1 / miter limit) * 360 / pi (a limit below 1 counts as 1).
void EmitStrokeParams(ODLP_TAI* exporter, const AIStrokeStyle& stroke);

// The paint modes of the art dispatcher: fill and stroke as the style says, fill only, stroke
// only, clip only.
enum ODLPAI_PaintMode : int32_t {
  kODLPAI_PaintStyle = 0,
  kODLPAI_PaintFill = 1,
  kODLPAI_PaintStroke = 2,
  kODLPAI_PaintClip = 3
};
// One path or compound path as lineart: fill, stroke and clip on one geometry sent once and
// reused by the consumer, released at the end. styled: the paint comes from the art style.
// Returns 0.
int32_t ExportPathArt(ODLP_TAI* exporter, AIArtHandle art, int32_t paintMode, bool styled);

// ---------------------------------------------------------------------------------------------
// Scopes: how an art object is framed in the stream.

// The transparency flags of an art: why it needs a transparency form.
enum : int32_t {
  kODLPAI_FlagIsolated = 1,
  kODLPAI_FlagKnockout = 2,
  kODLPAI_FlagOpacity = 4,
  kODLPAI_FlagBlending = 8,
  kODLPAI_FlagOpacityMask = 16
};

// A group scope: BMC and BEGINGROUP (with the art's dictionaries) before the object, ENDGROUP
// and EMC after it. One per framed art, on the caller's stack; a scope still begun when it goes
// out of scope (an exception unwinding the walk) ends itself, so the stream stays balanced.
class ODLPAI_GroupScope {
 public:
  explicit ODLPAI_GroupScope(ODLP_TAI* exporter) : exporter_(exporter) {}
  ODLPAI_GroupScope(const ODLPAI_GroupScope&) = delete;
  ODLPAI_GroupScope& operator=(const ODLPAI_GroupScope&) = delete;
  ~ODLPAI_GroupScope();

  // Both dictionaries are handed over (the scope sends or releases them).
  void SetGivenDictionary(VURO_Object* dictionary);
  void SetMarkedContentDictionary(VURO_Object* dictionary);
  // The dictionary tags go into: the given one when set, else the scope's own (made when missing).
  VURO_Object* ScopeDictionary();
  // The art's own name as "VornPNQuorONAM" (not the host's default name, not a placed file's
  // name that is its file's, not for art without a parent).
  void TagArtName(AIArtHandle art);
  // Marks the scope as a selected object.
  void TagSelected();
  // BMC with the marked-content dictionary when set, then BEGINGROUP with the group dictionary;
  // without a group dictionary BEGINGROUP (no dictionary) only when force is true.
  void BeginGroupScope(bool force);
  // ENDGROUP when BEGINGROUP was sent, then EMC when BMC was sent.
  void EndGroupScope();
  bool GroupBegun() const { return groupBegun_; }

 private:
  ODLP_TAI* exporter_;
  VURO_Object* ownDictionary_ = nullptr;
  VURO_Object* givenDictionary_ = nullptr;
  VURO_Object* markedContentDictionary_ = nullptr;
  bool groupBegun_ = false;
  bool markedContentBegun_ = false;
};
inline ODLPAI_GroupScope* OpenGroupScope(ODLP_TAI* exporter) { return new ODLPAI_GroupScope(exporter); }

// A form scope: the art as a form procedure ("odlduoform") defined once and then executed.
class ODLPAI_FormScope {
 public:
  // A plain form scope; matrix (copied) may be null.
  ODLPAI_FormScope(ODLP_TAI* exporter, AIArtHandle art, const AIRealMatrix* matrix);
  ODLPAI_FormScope(const ODLPAI_FormScope&) = delete;
  ODLPAI_FormScope& operator=(const ODLPAI_FormScope&) = delete;
  ~ODLPAI_FormScope();  // ends a form still begun, releases the dictionary

  // Makes the form a transparency group: "Group" {"CS" "DeviceCMYK", "I", "K"}; bounds (left,
  // top, right, bottom) or null. False when a put failed (reported; the form is not begun).
  bool MakeTransparencyGroup(bool isolated, bool knockout, const double* bounds);
  // The form dictionary, made with "BBox" from the art's bounds when missing.
  VURO_Object* FormDictionary();
  // A new form dictionary with "BBox" [left, bottom, right, top] (through the form matrix).
  void SetFormBounds(double left, double top, double right, double bottom);
  // Puts the art's private dictionary (handed over) as "Private".
  void SetPrivateDictionary(VURO_Object* dictionary);
  // GblDefProc of the form on the current consumer; a form accepted becomes the exporter's
  // current consumer (with Xfrm of the form matrix). The id, 0 when refused or not made.
  uint32_t BeginForm();
  // EndGblDefProc on the form's consumer, then the previous consumer is restored.
  void EndForm();
  uint32_t ProcId() const { return procId_; }

 private:
  ODLP_TAI* exporter_;
  AIArtHandle art_;
  VURO_Object* formDictionary_ = nullptr;
  uint32_t procId_ = 0;
  bool hasMatrix_ = false;
  AIRealMatrix matrix_{};
};

// The transparency flags of an art, with those of the art it was styled from.
int32_t GetTransparencyFlags(ODLP_TAI* exporter, AIArtHandle art);
// A host blend dictionary of plain transparency (normal, opaque, not isolated, no knockout,
// alpha not shape); a failed read counts as not plain.
bool IsPlainTransparency(AIDictionaryRef dictionary);
// The art and everything below it stand for source in the replacement map.
void RegisterReplacement(ODLP_TAI* exporter, AIArtHandle art, AIArtHandle source);
bool IsReplacement(ODLP_TAI* exporter, AIArtHandle art);
// The exporter's own art handler (it marks text frames), registered from start to shut-down.
void StartArtHandlers();
void StopArtHandlers();
// The text-frame handler itself (handlers' calling convention).
void ODLPAI_TextFrameHandler(void* userData, ODLPAI_HandlerMessage* message);

// ---------------------------------------------------------------------------------------------
// Art helpers, style predicates, preprocessing.

// A temporary art copy that never enters the document: the copy inside a holder group kept in
// a private host dictionary; shared, released with its last handle.
class ODLPAI_TemporaryCopy;
using ODLPAI_CopyHandle = ODLPAI_TemporaryCopy*;
// Null when the copy cannot be made; without a source the handle's art is the holder group.
ODLPAI_CopyHandle MakeTemporaryCopy(AIArtHandle art);
ODLPAI_CopyHandle CopyHandle(ODLPAI_CopyHandle handle);
inline ODLPAI_CopyHandle EmptyHandle() { return nullptr; }
void ReleaseHandle(ODLPAI_CopyHandle handle);
void AssignHandle(ODLPAI_CopyHandle* target, ODLPAI_CopyHandle source);
AIArtHandle HandleArt(ODLPAI_CopyHandle handle);
AIArtHandle HandleHolder(ODLPAI_CopyHandle handle);

// The placed-art export's names of the helpers above.
using TempArtCopy = ODLPAI_CopyHandle;
inline int32_t ArtTransparencyFlags(ODLP_TAI* exporter, AIArtHandle art) { return GetTransparencyFlags(exporter, art); }
inline void RecordStandsFor(ODLP_TAI* exporter, AIArtHandle art, AIArtHandle documentArt) {
  RegisterReplacement(exporter, art, documentArt);
}

// An integer entry of the art's host dictionary; fallback when absent or unreadable.
ASInt32 ODLPAI_ArtDictionaryInteger(AIArtHandle art, const char* key, ASInt32 fallback);
bool HasPatternFill(AIArtHandle art);
bool HasRadialGradient(AIArtHandle art);
bool IsPaintOnlyStyle(AIArtHandle art);
bool IsGuide(AIArtHandle art, ASInt16 type);
bool IsDegenerate(AIArtHandle art);
int32_t CountChildren(AIArtHandle art);
inline bool PointsEqual(const AIRealPoint& a, const AIRealPoint& b) { return a.v == b.v && a.h == b.h; }
inline bool PointsDiffer(const AIRealPoint& a, const AIRealPoint& b) { return !PointsEqual(a, b); }

// Substitutes of paths (gradients of too many stops or with stop opacity) and meshes (vertex
// opacity): a temporary copy whose holder group goes to *parent; empty when nothing is needed.
// When a needed copy cannot be made the failure is reported and *leaveOut is set: the art,
// which cannot be exported faithfully without it, is left out.
ODLPAI_CopyHandle PreprocessPath(ODLP_TAI* exporter, AIArtHandle art, void* gradientCache, AIArtHandle* parent,
                                 bool* leaveOut = nullptr);
ODLPAI_CopyHandle PreprocessMesh(ODLP_TAI* exporter, AIArtHandle art, AIArtHandle* parent, bool* leaveOut = nullptr);
// The transparent-gradient split of a substitute path (fill 1 or stroke 0); the exporter's text
// and gradient part installs it, none until then.
typedef void (*ODLPAI_GradientSplitter)(ODLP_TAI* exporter, AIArtHandle art, void* gradientCache, int32_t fill);
void ODLPAI_SetGradientSplitter(ODLPAI_GradientSplitter splitter);

// The blend scan: overprint and non-overprint paint, transparent rasters and the common mode
// (-1 none yet, -2 mixed). True when all three have been seen.
struct ODLPAI_BlendScanState {
  bool overprint = false;
  bool nonOverprint = false;
  bool transparentRaster = false;
  int32_t mode = -1;
};
bool BlendScan(AIArtHandle art, ODLPAI_BlendScanState* state);

// A document ink by name ("Process Cyan" for "Cyan" of kind "Process"); null when none.
ZR_InkRef FindDocumentInk(const char* name, const char* kind);
// The book of a colour and its name in that book, from "QD InkBook Suite"; false when no book
// has it or the suite is not published.
bool ODLPAI_FindInkBook(const std::string& name, std::string* book, std::string* inBook);

// The page set-up helpers under their other names.
inline void GetDocumentBox(ODLP_TAI* exporter, double rect[4]) { exporter->GetExportPageRect(rect); }
inline void GetFitMargins(ODLP_TAI* exporter, double margins[4]) { exporter->GetExportMargins(margins); }
// Whether the page has the box of kind: "BM Borders Margins Suite" says so ("IGNOREPAGEBOXES"
// hides the boxes of kinds 4, 8 and 16); false without the suite.
bool HasPageBox(ODLP_TAI* exporter, int32_t kind, int32_t argument);
// The optional page box of kind (4 bleed, 8 crop, 16 art) of "BM Borders Margins Suite": false
// without the suite, when it fails or the document has none, and with "IGNOREPAGEBOXES".
bool GetExportPageBox(ODLP_TAI* exporter, int32_t kind, AIRealRect* box);
// "BM Borders Margins Suite" (another plug-in's, used when published): whether it is there, and
// its page rectangle (box in: the document box, or zeros) and margins (may be null); false
// without the suite or when it fails.
struct BMBordersMarginsSuite;
struct ODLPAI_OPISettingSuite;
// "BM Borders Margins Suite" and "ODLPAI OPISetting Suite" as held in their process-wide slots
// while an exporter lives that acquired them at its construction; null when none did.
const BMBordersMarginsSuite* ODLPAI_HeldBordersMarginsSuite();
const ODLPAI_OPISettingSuite* ODLPAI_HeldOPISettingSuite();
bool ODLPAI_HaveBordersMargins();
bool ODLPAI_BordersMargins(AIRealRect* box, AIRealRect* margins);

// Pops the art from the controller's art stack and the art's variant screens when it ends.
class ArtExitGuard {
 public:
  ArtExitGuard(VURO_Object* control, ODLP_TAI* exporter, AIArtHandle art);
  ArtExitGuard(const ArtExitGuard&) = delete;
  ArtExitGuard& operator=(const ArtExitGuard&) = delete;
  ~ArtExitGuard();
  int32_t screens = 0;

 private:
  VURO_Object* control_;
  ODLP_TAI* exporter_;
};

// ---------------------------------------------------------------------------------------------
// The art walk.

// All layers of the document, bottom first; 0 or the first failing result.
int32_t ExportLayers(ODLP_TAI* exporter);
// One art object with everything below it; fromLayer only for a layer's top group. 0, a host
// error, 'UNAT' for unknown art, or the type exporter's result; a cancellation throws.
int32_t ExportArtObject(ODLP_TAI* exporter, AIArtHandle art, bool fromLayer);
// One layer: its BEGINLAYER dictionary, trap-layer annotation, its top group.
int32_t ExportLayer(ODLP_TAI* exporter, AILayerHandle layer);

// The exporters of the kinds the art walk hands on (placed, raster, plug-in, mesh, text frame,
// symbol, foreign art): each part of the exporter that builds one installs it for its host art
// type. A kind without an exporter is reported as unknown art ('UNAT'). privateDictionary is
// handed over (may be null).
typedef int32_t (*ODLPAI_ArtExporter)(ODLP_TAI* exporter, AIArtHandle art, VURO_Object* privateDictionary);
void ODLPAI_SetArtExporter(ASInt16 artType, ODLPAI_ArtExporter exporter);
ODLPAI_ArtExporter ODLPAI_GetArtExporter(ASInt16 artType);
// The grid-content export of a group a handler marked (the symbol export installs it).
void ODLPAI_SetGridContentExporter(ODLPAI_ArtExporter exporter);
// The soft mask of an art (the opacity-mask export installs it); true when a mask was set.
typedef bool (*ODLPAI_SoftMaskStarter)(ODLP_TAI* exporter, AIArtHandle art, AIArtHandle maskArt, bool clipping,
                                       bool inverted);
void ODLPAI_SetSoftMaskStarter(ODLPAI_SoftMaskStarter starter);

// Groups: framed as a transparency form, a form with the private dictionary (handed over), a
// plain group or unframed; their contents in clipping order; a group as a form procedure.
int32_t ExportGroupArt(ODLP_TAI* exporter, AIArtHandle art, bool fromLayer, VURO_Object* privateDictionary);
// A group exported inside a transparency group that carries the group's own transparency.
inline int32_t ExportTransparentArt(ODLP_TAI* exporter, AIArtHandle art) {
  return ExportGroupArt(exporter, art, false, nullptr);
}
int32_t ExportGroupContents(ODLP_TAI* exporter, AIArtHandle art);
// failed (optional) is set when the group dictionary could not be made: the art is then to be
// left out (reported), not exported unframed.
uint32_t ExportGroupProcedure(ODLP_TAI* exporter, AIArtHandle art, bool isolated, bool knockout,
                              VURO_Object* privateDictionary, const AIRealMatrix* matrix, bool* failed = nullptr);
void CollectGroupChildren(ODLP_TAI* exporter, AIArtHandle art, std::vector<AIArtHandle>* clipping,
                          std::vector<AIArtHandle>* content);
void CollectClippingArt(ODLP_TAI* exporter, AIArtHandle art, std::vector<AIArtHandle>* clipping,
                        std::vector<AIArtHandle>* content);

// ---------------------------------------------------------------------------------------------
// The job ticket of the export: the inks, layers, placed image files and the page box the job
// metadata of the exported document lists.

// A paint colour of an ink: kind 0 CMYK (four fractions), 1 RGB (three), 2 Lab (three).
struct ODLPAI_InkColor {
  int32_t kind = 0;
  double v[4] = {0, 0, 0, 0};
};

class ODLPAI_JobTicketCollector {
 public:
  explicit ODLPAI_JobTicketCollector(ODLP_TAI* exporter) : exporter_(exporter) {}

  // A new ticket (trapped false, one page from page 1) with the document's used inks.
  void BeginJobTicket(bool updateDocumentXmp, bool normalised);
  // One ink: family and names by its book, screening from the ink (or the ink manager's
  // defaults), its display colour in RGB, its ink type; each equal ink once, variants after it.
  void AddInk(const char* documentName, const char* book, const char* nameInBook, const ODLPAI_InkColor& color,
              ZR_InkRef ink, bool inMask);
  // The four process inks (non-white-preserving blend modes were used); a warning when the
  // document lacks one.
  void AddProcessInks();
  void AddLayer(const char* title, bool printable, bool locked, bool trap);
  void AddImage(const char* fileName, const char* mimeType, int32_t index);
  // Six lengths in points: height, width, then the margins top, bottom, left, right.
  void AddPageBox(const double lengths[6]);
  // The ticket with everything gathered written into it (the caller owns it); null before Begin.
  std::unique_ptr<XMPJobMeta> FinishJobTicket();
  void ResetJobTicket();

  const std::vector<XMPInk>& Inks() const { return inks_; }
  const std::vector<XMPInk>& MaskInks() const { return maskInks_; }
  const std::vector<XMPLayer>& Layers() const { return layers_; }
  const std::vector<XMPExtRef>& Images() const { return images_; }
  bool Trapped() const { return trapped_; }
  bool Active() const { return ticket_ != nullptr; }

 private:
  ODLP_TAI* exporter_;
  std::unique_ptr<XMPJobMeta> ticket_;
  std::vector<XMPInk> inks_, maskInks_;
  std::vector<XMPLayer> layers_;
  std::vector<XMPExtRef> images_;
  bool trapped_ = false;
  bool hasSizes_ = false;
  XMPSizes sizes_;
};
// The document's XMP packet loaded into the ticket: without the system's own schemas, or with
// foreign set without every schema the ticket writes (XMP basic, Photoshop, DICOM, the host's,
// PDF, Dublin Core, the system's). False when the packet cannot be read.
bool ODLPAI_ImportDocumentXmp(XMPJobMeta* ticket, const std::string& packet, bool foreign);
// The two imports under the collector's names: the document's own packet ("UPDATEAIDOCUMENTXMP")
// and a packet of a foreign document (normalised export).
inline bool ImportDocumentXmp(XMPJobMeta* ticket, const std::string& packet) {
  return ODLPAI_ImportDocumentXmp(ticket, packet, false);
}
inline bool ImportForeignXmp(XMPJobMeta* ticket, const std::string& packet) {
  return ODLPAI_ImportDocumentXmp(ticket, packet, true);
}
// The version banner of the creator record of every ticket.
extern const char* const kODLPAI_CreatorBanner;
