// ODL_TQUORPDF: the document builder, the consumer at the end of a build job's chain. It takes
// the graphics stream's operations and builds the pages, structure, objects, inks and paints of
// the kernel's current document. This file holds the object, its options, its job bookkeeping and
// the top level of its operations; the message channels and the build jobs are in
// odlquorpdf_utils.h.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "odl/odl_baseclass.h"
#include "odl/odl_recordclass.h"
#include "odlquorpdf_halftone.h"
#include "model/paintattr.h"
#include "odlquorpdf_color.h"
#include "odlquorpdf_colormgt.h"
#include "odlquorpdf_page.h"
#include "odlquorpdf_external.h"
#include "odlquorpdf_path.h"
#include "odlquorpdf_pattern.h"
#include "odlquorpdf_proc.h"
#include "odlquorpdf_settings.h"
#include "odlquorpdf_structure.h"
#include "odlquorpdf_text.h"

// The builder's debug words (ODLQUORPDF_DEBUG, option DEBUG).
enum : int32_t {
  kODLQUORPDF_INFO = 1,
  kODLQUORPDF_CT = 2,
  kODLQUORPDF_COLORS = 4,
  kODLQUORPDF_RENDER = 8,
  kODLQUORPDF_GSTATE = 16,
  kODLQUORPDF_CACHE = 32,
  kODLQUORPDF_CCHAR = 64,
  kODLQUORPDF_PATH = 128,
  kODLQUORPDF_COORD = 256,
  kODLQUORPDF_PATTERN = 512,
  kODLQUORPDF_FORM = 1024,
  kODLQUORPDF_XFILE = 2048,
  kODLQUORPDF_META = 4096,
  kODLQUORPDF_FILEMGR = 8192,
};

// The options in their declaration order (set through the option table; inputProducer is the
// builder's own).
struct ODLQUORPDF_Options {
  int32_t keepExternal;
  int32_t ignoreLayers;
  int32_t keepSelection;
  int32_t debugMask;
  int32_t noNative;
  int32_t vudMode;
  int32_t odlpaiMode;
  int32_t scopeVersion;
  int32_t acceptPdf;
  int32_t inksFromXmp;
  int32_t imgNameStyle;
  int32_t convertCt;
  int32_t preferInternalCt;
  int32_t reuseImages;
  int32_t keepImagesOnFail;
  int32_t subsample;
  int32_t subsampleFinal;
  int32_t forceRsp;
  int32_t splitPages;
  int32_t offsetPageNumber;
  int32_t forcedPageSize;
  int32_t allowDifferentPageSizes;
  double hOffset;
  double vOffset;
  double forcedVSize;
  double forcedHSize;
  int32_t explicitHwRes;
  int32_t silent;
  int32_t colorantSimulationMode;
  int32_t useDuoRegistry;
  int32_t inputProducer;
  int32_t checkText;
};

// The kernel blend code of a stream blend mode (-2 outside 0..15).
int32_t ODLQUORPDF_BlendCode(int32_t mode);
// The cleaning of small elements of a matrix's linear part (a, b, c, d first) before strokes.
void ODLQUORPDF_CleanMatrix(double m[6]);
// Whether the linear part (a, b, c, d first) is conformal or mirrored conformal.
bool ODLQUORPDF_IsConformal(const double m[6]);
struct ATTR;
// With the kernel's technical separations on, a paint attribute of a solid paint of a technical
// ink is made opaque (no alpha vignette) and overprinting in the normal blend; each change is
// counted with the load, which warns of the corrections once at its end. 1 when it changed.
int32_t ODLQUORPDF_FixTechnicalOverprint(ATTR* attribute);

// The debug mask of a value of ODLQUORPDF_DEBUG: its decimal value when it begins with a digit,
// else the bits of the words of a comma-separated list (case matters; unknown words skipped).
int32_t ODLQUORPDF_ParseDebugValue(const char* value);
// The mask ODLQUORPDF_DEBUG gives (0 when it is not set).
int32_t ODLQUORPDF_ParseDebug();

class ImageObjectHandler;

class ODL_TQUORPDF : public ODL_TBase {
 public:
  explicit ODL_TQUORPDF(ODL_TEnvironment* env);  // env handed over, may be null
  ~ODL_TQUORPDF() override;

  void Reset() override;
  const char* ClassName() const override;
  const char* Version() const override;
  int32_t Listen(void* sender, uint32_t event, void* data) override;
  void Option(const char* name, const void* value, int32_t type) override;
  void JobInfo(const char* key, void* value, int32_t type) override;
  void JobStructure(const char* name, void* value, int32_t type) override;
  void DefHalftone(int32_t index, uint32_t halftone) override;
  uint32_t GblDefScreen(const char* name, double frequency, double angle, const char* spot) override;
  uint32_t GblDefSampledScreen(double frequency, double angle, int32_t kind, uint32_t width, uint32_t height,
                               const uint16_t* samples) override;
  uint32_t GblDefThresholds(uint32_t width, uint32_t height, uint32_t width2, uint32_t height2,
                            const uint16_t* thresholds) override;
  void FlushHalftone(uint32_t halftone) override;
  void DefColor(int32_t index, const int32_t* colorants, const double* values) override;
  void SetIdxColor(int32_t number, int32_t index) override;
  void SetColor(int32_t number, const int32_t* colorants, const double* values) override;
  double* GetHWResolution(double out[6]) override;
  int32_t PopClip() override;
  void DefColorant(int32_t index, const char* kind, const char* name, const ColorantAttributes* attributes) override;
  void DefColorantSimulation(int32_t index, const char* simulation, const char* const* names,
                             const double* values) override;
  void GstateSave() override;
  void GstateRestore() override;
  void SetSoftMask(const SoftMask* mask) override;
  uint32_t GblDefProc(const char* kind, VURO_Object* params, ODL_TBase** body) override;
  void EndGblDefProc(uint32_t proc) override;
  void FlushProc(uint32_t proc) override;
  void ExecProc(uint32_t proc, VURO_Object* params) override;
  int32_t ObjectLineart(uint32_t id, double x, double y, LineartHints* hints) override;
  void FlushObject(int32_t kind, uint32_t id) override;
  void Moveto(double x, double y) override;
  void RMoveto(double dx, double dy) override;
  void Lineto(double x, double y) override;
  void RLineto(double dx, double dy) override;
  void Curveto(double x1, double y1, double x2, double y2, double x3, double y3) override;
  void RCurveto(double x1, double y1, double x2, double y2, double x3, double y3) override;
  void ClosePath() override;
  void Render(int32_t mode) override;
  uint32_t StrokePath() override;
  void EOClip() override;
  void NZWClip() override;
  // Glyph outlines of a text drawn as a path join the open line-art object (nested objects are
  // refused meanwhile); without one the base draws them as objects of their own.
  int32_t AWidthCharPath(const uint8_t* text, int32_t length, double ax, double ay, double cx, double cy,
                         ODL_CharCode code, const double m[6]) override;
  // The contours of each glyph's outline are noted with the glyph's origin (PathStore::BeginGlyph).
  int32_t GlyphOutline(const GFGlyph& glyph, const double g[6], int32_t renderMode, bool cached) override;
  // Shown text goes to the text handler (kernel text objects or, through the base, outlines).
  void AWidthShow(const uint8_t* text, int32_t length, double ax, double ay, double cx, double cy, ODL_CharCode code,
                  const double* m) override;
  // The base draws shown text as filled glyph outlines; the paths begun meanwhile are marked as
  // outlines of text of that em size (kernel units), so that they are rendered as glyphs.
  void BaseAWidthShow(const uint8_t* text, int32_t length, double ax, double ay, double cx, double cy,
                      ODL_CharCode code, const double* m, int32_t emSize) {
    struct Scope {
      int32_t& size;
      int32_t saved;
      ~Scope() { size = saved; }
    } scope{textOutlineSize_, std::exchange(textOutlineSize_, std::max<int32_t>(emSize, 1))};
    ODL_TBase::AWidthShow(text, length, ax, ay, cx, cy, code, m);
  }
  // The em size (kernel units, at least 1) of the shown text whose outlines are being drawn; 0
  // outside shown text.
  int32_t TextOutlineSize() const { return textOutlineSize_; }
  // The text handler (made at the first job; null before).
  ODLQUORPDF_TextHandler* TextHandler() { return textHandler_.get(); }
  int32_t ObjectShading(ZRMShading* shading) override;
  int32_t ObjectExternal(const char* name, const double* box, int32_t logicalPage, int32_t physicalPage,
                         const ColorantRemap* remap, ExternalHints* hints) override;
  void EndObjectExternal() override;
  // Images (odlquorpdf_image.cpp): the negotiation and the samples go to the image handler; at
  // the end of an image its completed internal image becomes a CT object of the page.
  int32_t ObjectImage(uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes, uint32_t request,
                      uint32_t instance, const OfferedDataMode* offered, RequestedDataMode* requested,
                      const ImageHints* hints) override;
  void Binary(int64_t length, const void* data) override;
  void EndObjectImage() override;
  // The image handler of the current job (null before the first job).
  ImageObjectHandler* Images() { return images_.get(); }
  const char* ModuleName() const override { return "odl_quorpdfclass"; }

  const ODLQUORPDF_Options& Options() const { return options_; }
  // The version of the maker's native job schema of the input (0 for other inputs).
  int32_t NativeVersion() const { return nativeVersion_; }
  void SetNativeVersion(int32_t version) { nativeVersion_ = version; }
  // The version of the application that made the file (from the job metadata).
  int32_t CreatorMajor() const { return creatorMajor_; }
  int32_t CreatorMinor() const { return creatorMinor_; }
  void SetCreatorVersion(int32_t major, int32_t minor) {
    creatorMajor_ = major;
    creatorMinor_ = minor;
  }
  // The structure stack (odlquorpdf_structure.cpp): every finished object goes through it.
  ODLQUORPDF_Structure& Structure() { return *structure_; }
  void InsertObject(OBJ* object) { structure_->InsertObject(object); }
  // Painting (odlquorpdf_render.cpp): the stroke geometry of the graphics state (a residual
  // matrix, a, b, c, d, when the transform is not conformal), the hairline, the paint flags of
  // a paint reference, and the paint of a colour slot (0 the empty paint) into a reference.
  void FillStroke(STROKE& stroke, double residual[6], bool* hasResidual);
  void SetHairline(STROKE& stroke);
  void SetPaintFlags(PAINTREF& ref);
  // The paint of a colour slot into the reference; object is the object it paints (null when
  // not known yet).
  int32_t MakePaint(PAINTREF& ref, int32_t slot, OBJ* object = nullptr);
  // The paint callbacks of images and glyphs: a fill of colour slot 1 (a placed image takes the
  // slot of its definition's colour count, the empty paint without image data; 1 when painted),
  // a fill of an empty paint, and glyphs (a leaf, or every child of a group, painted as
  // objects) inserted into the structure.
  int32_t PaintObject(OBJ* object);
  // A fill of the given colour slot (0 the empty paint), as PaintObject otherwise.
  int32_t PaintObject(OBJ* object, int32_t slot);
  void PaintEmpty(OBJ* object);
  // A fill attribute of the paint (taken over; registered in the document's paint table) on
  // the object; its reference, or null when the paint could not be registered.
  PAINTREF* FillWith(OBJ* object, PAINT_HANDLE* paint);
  void PaintGlyphs(OBJ* object);
  ODLQUORPDF_PathStore& PathStore() { return *pathStore_; }
  // The colour spaces and colorants (odlquorpdf_color.cpp).
  ODLQUORPDF_ColorState& ColorState() { return *colorState_; }
  // The procedures (odlquorpdf_proc.cpp) and the base's handling of the procedures they do
  // not hold.
  ODLQUORPDF_Procedures& Procedures() { return *procedures_; }
  void BaseExecProc(uint32_t proc, VURO_Object* params) { ODL_TBase::ExecProc(proc, params); }
  uint32_t BaseGblDefProc(const char* kind, VURO_Object* params, ODL_TBase** body) {
    return ODL_TBase::GblDefProc(kind, params, body);
  }
  // The pattern store (odlquorpdf_pattern.cpp).
  ODLQUORPDF_PatternStore& PatternStore() { return *patternStore_; }
  void BaseFlushProc(uint32_t proc) { ODL_TBase::FlushProc(proc); }
  // The colour-conversion options of "COLORMGT" and the conversion of the finished document
  // (odlquorpdf_colormgt.cpp).
  ODLQUORPDF_ColorMgt& ColorMgt() { return *colorMgt_; }
  // The palette state of the document settings (paletteState, odlquorpdf_settings.cpp).
  ODLQUORPDF_PaletteState& Palettes() { return *paletteState_; }
  // The document's private-class marker (2: a form of class "blend" was defined).
  int32_t PrivateClassMarker() const { return privateClassMarker_; }
  // The marker goes to the kernel's current document, where the kernel keeps it, and is
  // remembered by the builder for a job without a document.
  void SetPrivateClassMarker(int32_t marker);
  // The graphics-state save level of the stream (GstateSave raises it, GstateRestore lowers it).
  int32_t SaveDepth() const { return saveDepth_; }
  // With the debug word RENDER: one "." per node below the top node, then the operation.
  void TraceOperation(const char* name) const;
  int32_t DebugMask() const { return options_.debugMask; }
  int32_t JobDepth() const { return jobDepth_; }
  int32_t ExternalDepth() const { return externalDepth_; }
  // The job's trace recorder (not owned), told by the job when it records in front of the
  // builder or at the head of the chain.
  ODL_TPipeRecord* Recorder() const { return recorder_; }
  void SetRecorder(ODL_TPipeRecord* recorder) { recorder_ = recorder; }
  // The decision on a missing halftone during an import: the first of a job is a warning
  // without the native mode (NONATIVE set) and an error with it; later ones are dropped.
  int32_t DecideNoHalftone();
  // What the job start made (tests and the job's bookkeeping).
  int32_t JobStarts() const { return jobStarts_; }
  int32_t JobEnds() const { return jobEnds_; }
  // The page number of the last BEGINPAGE and the consolidate flag of the last ENDPAGE.
  int32_t LastPageNumber() const { return lastPageNumber_; }
  int32_t LastConsolidate() const { return lastConsolidate_; }

  // Pages (odlquorpdf_page.cpp).
  void BeginPage(int32_t nr);
  // The colour space the page's transparency group blends in ("PAGEGROUPCS").
  void PageGroupSpace(const char* space);
  void EndPage(int32_t consolidate);
  void ErasePage();
  void EndJobPages();
  void PageDevice(int32_t mode);
  void PageBoxes(VURO_Object* dict);
  void PageInfo(const char* text);
  void FixPageSize(double height, double width, double top, double bottom, double left, double right);
  void SetStartPage(int32_t start, int32_t spread);
  void SetPreviewScale();
  double PreviewScale() const;
  void DeviceResolution(double* y, double* x) const;
  // The matrix (a, b, c, d, tx, ty) from stream points to kernel millimetres.
  void DefaultDeviceMatrix(double out[6]);
  ODLQUORPDF_PageGeometry PageGeometry(bool apply);
  bool DifferentPageSize();
  // The crop, bleed and art boxes to the kernel's current page, when it has the reference box's size.
  void GivePageBoxes();
  bool FlushPages(bool force, bool final);
  void SaveDocument(const std::string& path, bool final);
  const ODLQUORPDF_PageState* PageState() const { return pageState_.get(); }
  // The halftone table and the default screens (odlquorpdf_halftone.cpp).
  const ODLQUORPDF_HalftoneTable& Halftones() const { return *halftones_; }
  // The file manager (made at the first BEGINJOB or by RegisterValid).
  void FileMgrBeginJob();
  void FileMgrEndJob();
  int32_t RegisterOutput(const char* name);
  void RegisterValid(int32_t valid);
  void RegisterComplete(int32_t n);
  void SaveAndFlush(const std::string& path);
  const ODLQUORPDF_FileMgr* FileMgr() const { return fileMgr_.get(); }
  // The input's path (the job's input name), the base of the page files' names.
  void SetInputPath(const char* path) { inputPath_ = path ? path : ""; }
  const std::string& InputPath() const { return inputPath_; }
  // The external objects (odlquorpdf_external.cpp).
  ODLQUORPDF_ExternalHandler& ExternalHandler() { return *externalHandler_; }
  // The page files the job flushed, in order (the native save of the kernel document writes
  // them once the builder consolidates its pages into it).
  const std::vector<std::string>& FlushedFiles() const { return flushedFiles_; }

 private:
  void InitMembers();
  // Frees the sub-records of a job (destruction and Reset), in the order that keeps each one's
  // references valid until it goes.
  void FreeParts();
  void Fill(int32_t rule);
  void Stroke();
  // A stroke paint of the graphics state (colour slot 1) in front of the object's attributes.
  // A STROKEPAINT of the current colour in front of the attributes; false without a paint.
  bool AddStrokePaint(OBJ* object);
  // A stroke under a distorting transform drawn as its filled outline (at output resolutions
  // below 400); false when the stroke stays a stroke. The path is the builder's until then.
  // Whether a stroke of the current graphics state becomes its filled outline: an output
  // resolution below 400 and a distorting transform that leaves a residual matrix.
  bool StrokeBecomesOutline();
  // 1: the stroke became a filled outline; 0: not (the path is untouched); -1: the outline
  // was empty (the path is dropped).
  int32_t StrokeAsFill(OBJ* path);
  void Clip(bool evenOdd);
  void InsertPendingPath();
  // The paint of a colour slot of the graphics state, or null.
  PAINT_HANDLE* SlotPaint(int32_t slot);
  // The placeholder entry of the screens the builder does not support, with the warning.
  uint32_t Placeholder(const char* what);
  void JobStart();
  void JobEnd();

  ODLQUORPDF_Options options_{};
  int32_t jobDepth_ = 0;
  int32_t externalDepth_ = 0;
  int32_t nativeVersion_ = 0;
  int32_t creatorMajor_ = 0, creatorMinor_ = 0;
  int32_t noHalftoneDecisions_ = 0;
  int32_t jobStarts_ = 0, jobEnds_ = 0;
  int32_t lastPageNumber_ = -1, lastConsolidate_ = -1;
  ODL_TPipeRecord* recorder_ = nullptr;
  std::unique_ptr<ODLQUORPDF_PageState> pageState_;
  std::unique_ptr<ODLQUORPDF_Structure> structure_ = std::make_unique<ODLQUORPDF_Structure>(*this);
  std::unique_ptr<ODLQUORPDF_PathStore> pathStore_ = std::make_unique<ODLQUORPDF_PathStore>(*this);
  std::unique_ptr<ImageObjectHandler> images_;
  std::unique_ptr<ODLQUORPDF_TextHandler> textHandler_;
  std::unique_ptr<ODLQUORPDF_ColorState> colorState_ = std::make_unique<ODLQUORPDF_ColorState>(*this);
  // Declared after the structure: destroyed first, it leaves open form groups to the structure.
  std::unique_ptr<ODLQUORPDF_Procedures> procedures_ = std::make_unique<ODLQUORPDF_Procedures>(*this);
  std::unique_ptr<ODLQUORPDF_ExternalHandler> externalHandler_ = std::make_unique<ODLQUORPDF_ExternalHandler>(*this);
  std::unique_ptr<ODLQUORPDF_PatternStore> patternStore_ = std::make_unique<ODLQUORPDF_PatternStore>(*this);
  std::unique_ptr<ODLQUORPDF_ColorMgt> colorMgt_ = std::make_unique<ODLQUORPDF_ColorMgt>(*this);
  std::unique_ptr<ODLQUORPDF_PaletteState> paletteState_ = std::make_unique<ODLQUORPDF_PaletteState>();
  int32_t privateClassMarker_ = 0;
  int32_t saveDepth_ = 0;
  bool collectingGlyphs_ = false;
  int32_t textOutlineSize_ = 0;
  std::unique_ptr<ODLQUORPDF_HalftoneTable> halftones_ = std::make_unique<ODLQUORPDF_HalftoneTable>();
  std::unique_ptr<ODLQUORPDF_FileMgr> fileMgr_;
  bool validKnown_ = false;
  std::string inputPath_;
  std::vector<std::string> flushedFiles_;
};
