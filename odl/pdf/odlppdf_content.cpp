// The content walker of the PDF producer: the elements of a page's content (paths, forms,
// marked-content containers) as graphics-stream operations on the consumer, each element under
// its own matrix (the CTM at the walk's start times the element's matrix), with its clip, its
// paint and its stroke parameters. Forms are walked by nested walkers under their matrix and
// clipped to their box; colour and stroke state a form does not set is found in the walkers
// above it.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "odlppdf_colorspace.h"
#include "odlppdf_extref.h"
#include "odlppdf_image.h"
#include "odlppdf_job.h"
#include "odlppdf_pattern.h"
#include "odlppdf_private.h"
#include "odlppdf_text.h"
#include "odlppdf_transparency.h"
#include "odlppdf_utils.h"
#include "odlppdf_zrm.h"
#include "odl/odl_keys.h"
#include "odl/odl_limits.h"
#include "vuro/array_baseclass.h"
#include "vuro/control_baseclass.h"

namespace {

constexpr double kMatrixTolerance = 1.1920928955078125e-7;    // 2^-23
constexpr double kSmallDeterminant = 1.4210854715202004e-14;  // 2^-46
// Reals of one path: a path the library reports larger than this is not copied, as if its
// buffer could not be allocated (tests lower it).
constexpr int32_t kMaxPathReals = 1 << 26;
int32_t gPathRealsLimit = kMaxPathReals;

// An operator's name as a message shows it: printable ASCII as it is, every other byte as '#'
// and two hexadecimal digits (as PDF writes such bytes in names), at most kShownBytes bytes of
// it followed by "..." when it is longer.
std::string ReadableOperator(const char* name) {
  constexpr size_t kShownBytes = 32;
  std::string out;
  if (!name) return out;
  size_t i = 0;
  for (; name[i] && i < kShownBytes; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c > 0x20 && c < 0x7F && c != '#') {
      out += char(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "#%02X", c);
      out += hex;
    }
  }
  if (name[i]) out += "...";
  return out;
}

bool IsIdentity(const double m[6]) {
  static const double id[6] = {1, 0, 0, 1, 0, 0};
  for (int i = 0; i < 6; ++i)
    if (std::fabs(m[i] - id[i]) > kMatrixTolerance) return false;
  return true;
}
bool SameMatrix(const double a[6], const double b[6]) {
  for (int i = 0; i < 6; ++i)
    if (std::fabs(a[i] - b[i]) > kMatrixTolerance) return false;
  return true;
}
void SetIdentity(double m[6]) {
  static const double id[6] = {1, 0, 0, 1, 0, 0};
  std::memcpy(m, id, sizeof id);
}
double Real(ASFixed f) { return static_cast<double>(f) / 65536.0; }

// A colour space whose reference is dropped at the end of the scope (none: nothing).
struct HeldSpace {
  PDEColorSpace s;
  explicit HeldSpace(PDEColorSpace space) : s(space) {}
  HeldSpace(const HeldSpace&) = delete;
  HeldSpace& operator=(const HeldSpace&) = delete;
  ~HeldSpace() {
    if (s) wpdf::PDERelease(s);
  }
};

// What the segments of a path came to: at least one line, curve or rectangle; nothing;
// close-paths alone; or nothing sent, the consumer having refused the object.
enum PathResult : int32_t { kPathSegments = 0, kPathEmpty = 1, kPathClosedOnly = 2, kPathRefused = 3 };

class PdfContentWalker;

// The clip handler of one walk: the clip in force on the consumer, as the run of clip elements
// sent and the clip levels each of them pushed. A clip that changes pops the levels past the
// elements it shares with the one in force (the same objects, in the same order) and pushes the
// rest. A walker of marked content continues its parent's handler: the levels it pushes stay in
// force after it (marked content saves no graphics state), and its handler hands the clip back
// at its end; in files normalised before 2.01, whose marked content is clipped as a whole, it
// pops what it pushed instead.
class ClipHandler_t {
 public:
  // A root handler: no clip, no levels.
  explicit ClipHandler_t(PdfContentWalker* walker) : Walker(walker) {}
  // A handler that continues parent's clip; shared: the clip goes back to parent at End.
  ClipHandler_t(PdfContentWalker* walker, ClipHandler_t* parent, bool shared);
  ~ClipHandler_t();
  ClipHandler_t(const ClipHandler_t&) = delete;
  ClipHandler_t& operator=(const ClipHandler_t&) = delete;

  // Makes clip the clip in force on the consumer; true when nothing under it is visible. An
  // element of no area ends the clip there (nothing under it is visible, and no level of it is
  // sent that would be popped later); a clip path the consumer refuses drops the clip from there
  // on (what it clips is drawn unclipped by it), and levels pushed before it stay.
  bool SetClip(PDEClip clip);
  // Adds the elements of a container element of a clip; true when they clip everything away.
  // levels counts the clip levels pushed.
  bool ClipGroup(PDEElement element, int32_t* levels, int depth = 0);
  // The end of the walk: a shared clip goes back to the parent's handler; otherwise the levels
  // pushed above the inherited ones are popped.
  void End();
  // The walk ends by an exception: a shared clip goes back to the parent, nothing is sent.
  void Abandon();

  PdfContentWalker* Walker;
  PDEClip Current = nullptr;  // a reference is held
  int32_t Levels = 0;
  int32_t InheritedLevels = 0;
  int32_t ClippedAway = 0;
  uint8_t Shared = 0;
  uint8_t PendingTextClip = 0;

 private:
  // What each element of the clip in force came to on the consumer.
  enum Sent : int8_t {
    kClipNone = 0,         // not sent
    kClipLevel = 1,        // clip levels (a path or text one, a group those of its contents)
    kClipNoArea = 2,       // nothing under it is visible (a group: possibly after some levels)
    kClipLevelNoArea = 3,  // a clip level of no area: nothing under it is visible
    kClipRefused = 4,      // the consumer refused it: the clip ends here
  };
  // The clip in force (Current), and the clip whose reference keeps the elements noted alive
  // (their identities are compared with those of the next clip).
  void Take(PDEClip clip);
  static void Hold(PDEClip* held, PDEClip clip);
  void PopTo(size_t keep);
  void HandBack();
  void WrongObject(ASInt32 type);

  ClipHandler_t* parent_ = nullptr;
  std::vector<PDEElement> elems_;
  std::vector<int8_t> sent_;
  std::vector<int32_t> levels_;
  size_t inherited_ = 0;  // elements of the parent's clip this handler continues
  PDEClip keep_ = nullptr;
  bool done_ = false;
};

// The other handlers of a walker under their own names: one walker holds their state, so each is
// a view of it that forwards to the walker's members (listed in the folder's README).
// Paths: painted (fill, stroke, both), or a clip level when clip is set; the result of the
// segments (PathResult).
class PathHandler_t {
 public:
  explicit PathHandler_t(PdfContentWalker* owner) : Owner(owner) {}
  int32_t Paint(PDEPath path, bool clip);
  int32_t EmitElements(PDEPath path);
  PdfContentWalker* Owner;
};
// Marked-content containers: the nested walk between the structure markers of their tag.
class ContainerHandler_t {
 public:
  explicit ContainerHandler_t(PdfContentWalker* owner) : Owner(owner) {}
  void Handle(PDEContainer element);
  // Sends the begin marker of the container's tag; true when one was sent.
  bool Begin(PDEContainer element, ASAtom tag);
  // The end marker of a tag whose begin marker was sent.
  void End(ASAtom tag);
  bool BeginOCG(CosObj ocg);
  bool BeginOCMD(PDEContainer element, CosObj ocmd);
  PdfContentWalker* Owner;
};
// The transparency and overprint state of the next object (kind 1 a stroke, 0 a fill, 2 any
// other object), and the soft-mask procedure of the previous one.
class ExtGStateHandler_t {
 public:
  explicit ExtGStateHandler_t(PdfContentWalker* owner) : Owner(owner) {}
  void Apply(int32_t kind);
  void FlushSoftMask();
  PdfContentWalker* Owner;
};
// The stroke parameters and the flatness last sent (kept on the walk's root): sent again when
// they change, or always with force.
class StrokeState_t {
 public:
  explicit StrokeState_t(PdfContentWalker* owner) : Owner(owner) {}
  void ApplyStrokeParams(bool force);
  void ApplyFlatness(bool force);
  PdfContentWalker* Owner;
};

// The entries of one ExtGState that the paints of a walk ask for, with the values the library
// reads from them (a flag tells whether the dictionary has the key at all).
struct ExtGStateEntries_t {
  bool dict = false;  // there is an ExtGState
  bool hasOP = false, OP = false, hasop = false, op = false;
  bool hasOPM = false;
  int32_t OPM = 0;
  bool hasAIS = false, AIS = false;
  bool hasBM = false;
  ASAtom BM = ASAtomNull;
  bool hasSMask = false, softMask = false;  // softMask: the SMask is a dictionary
  bool hasCA = false, hasca = false;
  double CA = 1, ca = 1;
  bool hasTK = false, TK = false;
  bool SA = false;
  bool hasHT = false, hasTR2 = false, hasTR = false;
};

class PdfContentWalker : public ContentWalker_t,
                         public PatternOwner_t,
                         public PatternPainter_t,
                         public TextWalker_t,
                         public ImageWalker_t {
 public:
  PdfContentWalker(Job_t* job, ODL_TBase* consumer, ContentKind kind, PdfContentWalker* parent)
      : ContentWalker_t(job, consumer, kind),
        parent_(parent),
        depth_(parent ? parent->depth_ + 1 : 0),
        colored_(parent ? parent->Colored() : true) {}
  // References the colour spaces of the graphic state just taken and drops those of the last.
  void HoldGStateSpaces() {
    PDEColorSpace fill = gstate_.fillColorSpace, stroke = gstate_.strokeColorSpace;
    if (fill) wpdf::PDEAcquire(fill);
    if (stroke) wpdf::PDEAcquire(stroke);
    ReleaseGStateSpaces();
    heldFill_ = fill;
    heldStroke_ = stroke;
  }
  void ReleaseGStateSpaces() noexcept {
    try {
      if (heldFill_) wpdf::PDERelease(heldFill_);
      if (heldStroke_) wpdf::PDERelease(heldStroke_);
    } catch (...) {
    }
    heldFill_ = heldStroke_ = nullptr;
  }

  ~PdfContentWalker() override {
    ReleaseGStateSpaces();
    // The colour state's pattern spaces reach the handlers of the walker painting now: when that
    // is this one, they fall back on the parent's (or, on a state of its own, on none).
    if (colors_) {
      colors_->Painter = nullptr;
    } else if (ColorState_t* cs = ColorOwner()->colors_.get(); cs && cs->Painter == this) {
      cs->Painter = parent_;
    }
  }

  void Walk(PDEContent content) override {
    job_->Producer->CheckAbort(0);
    if (!content) return;
    // A progress level per walk, named by the walkers alive (its nesting); it ends with the walk,
    // also when the job ends inside it, so that the levels around it can end.
    // The controller nests few levels: walks nested beyond the import's budget of levels (marked
    // content inside marked content) report their progress in the level around them.
    struct Progress {
      VURO_Object* controller = nullptr;
      int32_t level = 0;
      ~Progress() { ODLPPDF_ProgressEnd(controller, level); }
    } progress;
    if (ODL_TEnvironment* env = job_->Producer->Environment())
      progress.controller = static_cast<VURO_Object*>(env->Get(ODL_ENTRY_CONTROLLER));
    if (progress.controller) {
      char name[32];
      std::snprintf(name, sizeof name, "Level 2-%d", static_cast<int>(ContentWalker_t::LiveWalkers()));
      progress.level = ODLPPDF_ProgressBegin(progress.controller, name);
      if (progress.level > 0) Control_ProgressSet(progress.controller, progress.level, 0);
    }
    BeginWalk();
    const WalkGuard guard{this};
    const ASInt32 n = wpdf::PDEContentGetNumElems(content);
    for (ASInt32 i = 0; i < n; ++i) {
      job_->Producer->CheckAbort(0);
      const double done = static_cast<double>(i + 1) * 100.0 / n;
      if (progress.level > 0) Control_ProgressMap(progress.controller, progress.level, done);
      WalkElement(wpdf::PDEContentGetElem(content, i));
      if (progress.level > 0) Control_ProgressSet(progress.controller, progress.level, done);
    }
    EndWalk();
  }

  // One form on its own (a form field's appearance): under its own clip and matrix, with its own
  // graphic state, as an element of a content would be.
  void WalkSingleForm(PDEForm form) override {
    job_->Producer->CheckAbort(0);
    if (!form) {
      VoidElement();
      return;
    }
    BeginWalk();
    const WalkGuard guard{this};
    if (ApplyClip(wpdf::PDEElementGetClip(form))) {
      double m[6];
      wpdf::PDEElementGetMatrixDouble(form, m);
      if (!ApplyElementMatrix(m))
        Report(__LINE__, 2, "SMALLSCALE",
               "Encountered an object with very small scaling. This object is not rendered.");
      else if (TakeGState(form))
        HandleForm(form);
    }
    EndWalk();
  }

  void SaveState() override { consumer_->GstateSave(); }

  // The walker whose graphic state holds the colour value a paint here uses: climbing from this
  // walker while the state lacks the value, not past a pattern cell nor past stop (the walker
  // that gave the colour space); the matrix maps this walker's space to the finder's.
  struct ValueLookup_t {
    const PDEGraphicState* GState = nullptr;
    double Matrix[6] = {1, 0, 0, 1, 0, 0};
  };
  void FindFillValue(const PdfContentWalker* stop, ValueLookup_t* out) { FindValue(kPDEFillCValueWasSet, stop, out); }
  void FindStrokeValue(const PdfContentWalker* stop, ValueLookup_t* out) {
    FindValue(kPDEStrokeCValueWasSet, stop, out);
  }

  // The matrices of the walk: the element matrix concatenated on the consumer now, the matrix of
  // the current element, and the consumer's CTM when the walk began.
  const double* AppliedMatrix() const { return applied_; }
  const double* ElementMatrix() const { return element_; }
  const double* SavedCTM() const { return saved_; }
  // The procedures of the tiling patterns painted in this content.
  PatternProcCache_t& PatternProcs() { return patternProcs_; }
  // The clip handler of the walk in progress (null outside a walk).
  ClipHandler_t* Clip() { return clip_.get(); }
  // The handlers of this walker's paths, containers, transparency state and stroke state.
  PathHandler_t Paths() { return PathHandler_t(this); }
  ContainerHandler_t Containers() { return ContainerHandler_t(this); }
  ExtGStateHandler_t ExtGStateHandler() { return ExtGStateHandler_t(this); }
  StrokeState_t StrokeParams() { return StrokeState_t(this); }
  void RestoreState() override {
    consumer_->GstateRestore();
    Forget();
  }

  // ------------------------------------------------------------- what text asks
  Job_t* TextJob() override { return job_; }
  ODL_TBase* TextConsumer() override { return consumer_; }
  void SetTextConsumer(ODL_TBase* consumer) override { consumer_ = consumer; }
  void SetTextRunGState(const PDEGraphicState* gs) override {
    hasGState_ = gs != nullptr;
    gstate_ = gs ? *gs : PDEGraphicState{};
    entriesStale_ = true;
    HoldGStateSpaces();
  }
  void TextExtGState(int32_t kind) override { ExtGStateHandler().Apply(kind); }
  void PaintColor(int32_t op) override { Paint(op); }
  void ResetSentState() override { Forget(); }
  void ApplyStrokeState(bool force) override {
    StrokeParams().ApplyFlatness(force);
    StrokeParams().ApplyStrokeParams(force);
  }
  void TextTransparency(Transparency* out) override {
    TransparencyParams_t p;
    FindTransparencyParams(p, false);
    out->blendMode = p.BlendModeName;
    out->softMask = p.SoftMaskState && p.SoftMaskState->Entries().softMask;
    out->strokeAlpha = p.StrokeAlpha;
    out->fillAlpha = p.FillAlpha;
    out->overprint = false;
    for (PdfContentWalker* w = this; w; w = w->parent_) {
      const ExtGStateEntries_t& e = w->Entries();
      if (e.hasOP) {
        out->overprint = e.OP;
        break;
      }
      if (w->kind_ == ContentKind::PatternCell) break;
    }
    out->knockout = false;
    for (PdfContentWalker* w = this; w; w = w->parent_) {
      const ExtGStateEntries_t& e = w->Entries();
      if (e.hasTK) {
        out->knockout = e.TK;
        break;
      }
    }
  }
  CosObj TextResources() override { return Resources(); }
  void WalkGlyph(PDEContent content, CosObj resources, const double matrix[6]) override {
    if (depth_ + 1 > kODL_MaxWalkDepth || consumer_->GstateDepth() + 2 >= ODL_GSTATE_MAX) {
      Report(__LINE__, 2, "FORMDEPTH", "Glyph nested too deeply; the glyph is not rendered.");
      return;
    }
    consumer_->Xfrm(matrix);
    PdfContentWalker inner(job_, consumer_, ContentKind::Type3Glyph, this);
    // A glyph that begins with d0 sets its own colours (within coloured content); one that
    // begins with d1 is a shape in the text's colour.
    inner.coloredGlyph_ = wpdf::PDEContentIsColoredGlyph(content);
    // The glyph's content is that of the font's resources (or those it was shown with).
    if (wpdf::CosObjGetType(resources) == CosDict) {
      inner.resources_ = resources;
      inner.hasResources_ = true;
    }
    try {
      inner.Walk(content);
    } catch (...) {
      Forget();
      throw;
    }
    Forget();
  }
  bool HasOpenPath() override { return consumer_->State().pathFlag; }

 private:
  DocumentText_t& Fonts() {
    PdfContentWalker* root = Root();
    if (!root->fonts_) root->fonts_ = std::make_unique<DocumentText_t>(job_);
    return *root->fonts_;
  }

  void BeginWalk() {
    // The resources and default spaces are those of the content walked now: the page walker
    // walks every page, each with its own resources.
    for (DefaultEntry& entry : defaults_) entry = DefaultEntry{};
    if (pageResources_) {
      resources_ = CosObj();
      hasResources_ = false;
      pageResources_ = false;
    }
    patterns_.reset();
    patterns_ = std::make_unique<PatternHandler_t>(this, &patternProcs_);
    NewStrokeCache();
    SetIdentity(applied_);
    const double* ctm = consumer_->GetMatrix();
    if (ctm)
      std::memcpy(saved_, ctm, sizeof saved_);
    else
      SetIdentity(saved_);
    // Marked content continues the clip of the walker it is in; any other content starts
    // without one.
    if (continueClip_)
      clip_ = std::make_unique<ClipHandler_t>(this, continueClip_, !job_->NormalizedBefore201);
    else
      clip_ = std::make_unique<ClipHandler_t>(this);
  }

  void EndWalk() {
    // The last pattern's procedure goes with the walk: the page walker walks each page onto
    // that page's consumer (a separated file's plates go to other consumers), which a
    // procedure kept for the next page might never have been given.
    patternProcs_.Flush();
    ExtGStateHandler().FlushSoftMask();
    images_.reset();
    shadings_.reset();
    clip_->End();
    clip_.reset();
    consumer_->SetMatrix(saved_);
    SetIdentity(applied_);
  }

  // A walk left by an exception: the clip handler gives a shared clip back to the walker it
  // continues, so that the walkers around it stay in step with the consumer while the job ends.
  struct WalkGuard {
    PdfContentWalker* w;
    ~WalkGuard() {
      w->images_.reset();
      w->shadings_.reset();
      if (w->clip_) {
        w->clip_->Abandon();
        w->clip_.reset();
      }
    }
  };
  friend class ClipHandler_t;
  friend class PathHandler_t;
  friend class ContainerHandler_t;
  friend class ExtGStateHandler_t;
  friend class StrokeState_t;

  // Caches of what was sent are dropped when the consumer's state was restored underneath.
  // With colours false only the stroke state is forgotten (the colour states were not used
  // inside the restored level).
  void Forget(bool colours = true) {
    // A pattern cell's colour state is its own, and so is a form's walked in line inside a save
    // level: the ones outside were defined before and stay.
    bool own = colours;
    for (PdfContentWalker* w = this; w; w = w->parent_) {
      if (own && w->colors_) w->colors_->Reset();  // colorants defined inside the restored state are gone with it
      if (w->kind_ == ContentKind::PatternCell || w->ownColors_) own = false;
      w->strokeParamsSent_ = false;
      w->ForgetFlatness();
      // The restored state may hold stroke adjustment sent before its save: unknown until sent.
      w->lastAdjust_ = w->adjustEverSent_ ? -1 : 0;
    }
  }
  // A new stroke-parameter cache: the next path or text sends width, cap, join, miter and dash
  // again. The flatness last sent stays known, so that content without a flatness of its own
  // still brings the consumer back to the default.
  void NewStrokeCache() { Root()->strokeParamsSent_ = false; }
  // The flatness the consumer holds is unknown once its state was restored (or a group began):
  // unless no flatness was ever sent on this walk, the next object sends its own, or 1.0.
  void ForgetFlatness() { lastFlatness_ = flatnessEverSent_ ? -2 : -1; }
  PdfContentWalker* Root() {
    PdfContentWalker* w = this;
    while (w->parent_) w = w->parent_;
    return w;
  }

  // Brings the consumer's CTM to the saved CTM times the element's matrix; false when the
  // matrix is too small to render.
  bool ApplyElementMatrix(const double m[6]) {
    bool none = true;
    for (int i = 0; i < 6; ++i) none = none && m[i] == 0;
    if (none) {
      if (!IsIdentity(applied_)) {
        consumer_->SetMatrix(saved_);
        SetIdentity(applied_);
      }
      SetIdentity(element_);
      return true;
    }
    if (SameMatrix(m, applied_)) {
      std::memcpy(element_, m, sizeof element_);
      return true;
    }
    if (std::fabs(m[0] * m[3] - m[1] * m[2]) < kSmallDeterminant) return false;
    if (!IsIdentity(applied_)) consumer_->SetMatrix(saved_);
    if (IsIdentity(m)) {
      SetIdentity(element_);
    } else {
      std::memcpy(element_, m, sizeof element_);
      consumer_->Xfrm(m);
    }
    std::memcpy(applied_, m, sizeof applied_);
    return true;
  }

  void Report(int32_t line, int32_t severity, const char* id, const char* text) {
    job_->Producer->Report("odlppdf_content", line, severity, id, "%s", text);
  }

  void VoidElement() {
    Report(__LINE__, 4, "CNTELEM", "Content element is void.");
    job_->Producer->Abort(1);
    job_->Producer->CheckAbort(0);
  }

  // The element's graphic state becomes the walker's; false (the job aborted) when its
  // ExtGState and its was-set flags disagree.
  bool TakeGState(PDEElement element) {
    hasGState_ = wpdf::PDEElementGetGState(element, &gstate_);
    if (!hasGState_) gstate_ = PDEGraphicState{};
    entriesStale_ = true;
    HoldGStateSpaces();
    if (hasGState_ &&
        ((gstate_.wasSet & kPDEExtGStateWasSet) != 0) != (wpdf::CosObjGetType(gstate_.extGState) == CosDict)) {
      // The element's state says it has an ExtGState it does not hold, or the other way round:
      // its transparency and overprint cannot be trusted.
      Report(__LINE__, 4, "WSEXTGSTATE", "ExtGState ptr not in sync with was-set-bits");
      job_->Producer->Abort(1);
      job_->Producer->CheckAbort(0);
      return false;
    }
    return true;
  }

  void WalkElement(PDEElement element) {
    if (!element) {
      VoidElement();
      return;
    }
    // The page's own elements are bounded by the library; those of forms, patterns, masks and
    // glyphs are walked at each use.
    if (depth_ > 0 && ++job_->ElementsWalked > kODL_MaxWalkedElements) {
      job_->Producer->Report("odlppdf_content", __LINE__, 4, "PAGETOOCOMPLEX",
                             "The page draws more than %zu objects inside its forms, patterns and glyphs (forms "
                             "drawing each other over and over); it is not imported.",
                             kODL_MaxWalkedElements);
      job_->Producer->Abort(1);
      job_->Producer->CheckAbort(0);
      return;
    }
    const ASInt32 type = wpdf::PDEObjectGetType(element);
    // Marked content takes no clip of its own: its elements bring theirs. Files normalised
    // before 2.01 clip it as any element.
    const bool marked = type == kPDEPlace || type == kPDEContainer;
    if ((!marked || job_->NormalizedBefore201) && !ApplyClip(wpdf::PDEElementGetClip(element))) return;
    double m[6];
    wpdf::PDEElementGetMatrixDouble(element, m);
    if (!ApplyElementMatrix(m)) {
      Report(__LINE__, 2, "SMALLSCALE", "Encountered an object with very small scaling. This object is not rendered.");
      return;
    }
    if (!TakeGState(element)) return;
    try {
      WalkTyped(element, type);
    } catch (const ColorSpace_InvalidSpace& e) {
      // A colour space of the file that gives no colour model is damaged input: the element that
      // paints with it is left out, the page goes on and so do the producer's later jobs.
      Report(__LINE__, 3, "COLORSPACECOS2ZRMFAILED", e.what());
    }
  }

  void WalkTyped(PDEElement element, ASInt32 type) {
    switch (type) {
      case kPDEPath:
        Paths().Paint(element, false);
        break;
      case kPDEForm:
        WithOptionalContent(element, [&] { HandleForm(element); });
        break;
      case kPDEPS:
        Report(__LINE__, 2, "WRONGOBJECT", "PS Object is not supported.");
        break;
      case kPDEPlace:
        break;
      case kPDEContainer:
        Containers().Handle(element);
        // After marked content the pattern handler and the stroke parameters start afresh: the
        // pattern is selected again and the stroke parameters are sent again with the next path.
        patterns_.reset();
        patterns_ = std::make_unique<PatternHandler_t>(this, &patternProcs_);
        NewStrokeCache();
        break;
      case kPDEShading:
        Shadings().HandleShadingOperator(element);
        break;
      case kPDEText:
        Fonts().DrawText(*this, element);
        break;
      case kPDEImage:
        WithOptionalContent(element, [&] { HandleImage(element); });
        break;
      case kPDEUnknown: {
        const std::string name = ReadableOperator(wpdf::PDEUnknownGetOpName(element));
        job_->Producer->Report("odlppdf_content", __LINE__, 1, "WRONGOBJECT",
                               "Unknown operator <%s> encountered and ignored.", name.c_str());
        break;
      }
      default:
        job_->Producer->Report("odlppdf_content", __LINE__, 3, "WRONGOBJECT", "Object type %d not supported.",
                               static_cast<int>(type));
        break;
    }
  }

  // ---------------------------------------------------------------------------- clips

  // Makes the consumer's clip the element's (the clip handler's SetClip); false when the clip
  // leaves nothing visible.
  bool ApplyClip(PDEClip clip) { return !clip_->SetClip(clip); }

  // One path of a clip as a line-art object that pushes a clip level (even-odd or nonzero by
  // its paint operation). What its segments came to, or kPathRefused when the consumer refused
  // the object (nothing sent).
  PathResult ClipPath(PDEPath path) {
    job_->Producer->CheckAbort(0);
    const ASInt32 op = wpdf::PDEPathGetPaintOp(path);
    if (op & kPDEStroke) {
      Report(__LINE__, 4, "CLIPSTROKE", "Unexpected: a clippath that wants to be stroked.");
      job_->Producer->Abort(1);
      return kPathRefused;
    }
    const bool evenOdd = (op & (kPDEEoFill | kPDEClipEvenOdd)) != 0;
    PathResult result = kPathEmpty;
    const int32_t id =
        EmitObject(path, 0, evenOdd ? ODL_CONSUME_EO_CLIP : ODL_CONSUME_NZW_CLIP, ODL_REUSE_NEVER, &result);
    if (id < 0) return kPathRefused;
    if (id > 0) consumer_->FlushObject(ODL_OBJ_LINEART, static_cast<uint32_t>(id));
    return result;
  }

  // ---------------------------------------------------------------------------- paths

  // Sends the segments of a path. A move-to is held back until a segment follows it (a later
  // move-to replaces it, a rectangle drops it) and is sent at the end when nothing followed.
  PathResult EmitPath(PDEPath path) {
    const ASInt32 count = wpdf::PDEPathGetData(path, nullptr, 0);
    if (count <= 0) return kPathEmpty;
    float small[256];
    std::unique_ptr<float[]> big;
    float* d = small;
    if (count > 256) {
      // A path whose buffer cannot be had cancels the job: drawn in part it would be wrong.
      if (count <= gPathRealsLimit) big.reset(new (std::nothrow) float[static_cast<size_t>(count)]);
      if (!big) {
        Report(__LINE__, 4, "NOMEM", "Not enough memory to complete task");
        job_->Producer->Abort(1);
        return kPathEmpty;
      }
      d = big.get();
    }
    const ASInt32 n = wpdf::PDEPathGetData(path, d, count);
    ASInt32 i = 0;
    // A close-path first: alone it is a point at the origin, else it is skipped.
    if (n > 0 && static_cast<int>(d[0]) == kPDEClosePath) {
      if (n == 1) {
        consumer_->Moveto(0, 0);
        return kPathEmpty;
      }
      i = 1;
    }
    double cx = 0, cy = 0, sx = 0, sy = 0, hx = 0, hy = 0;
    bool held = false;
    PathResult result = kPathEmpty;
    auto sendHeld = [&]() {
      if (held) consumer_->Moveto(hx, hy);
      held = false;
    };
    while (i < n) {
      const int kind = static_cast<int>(d[i++]);
      static const int kArgs[7] = {2, 2, 6, 4, 4, 4, 0};
      if (kind < 0 || kind > 6) {
        // The library gave a segment this walker does not know: the path cannot be drawn.
        job_->Producer->Report("odlppdf_content", __LINE__, 4, "PATHELEM", "Unknown path element type %d", kind);
        job_->Producer->Abort(1);
        job_->Producer->CheckAbort(0);
        return result;
      }
      if (i + kArgs[kind] > n) break;
      const float* a = d + i;
      i += kArgs[kind];
      switch (kind) {
        case kPDEMoveTo:
          held = true;
          hx = cx = sx = a[0];
          hy = cy = sy = a[1];
          break;
        case kPDELineTo:
          sendHeld();
          consumer_->Lineto(cx = a[0], cy = a[1]);
          result = kPathSegments;
          break;
        case kPDECurveTo:
          sendHeld();
          consumer_->Curveto(a[0], a[1], a[2], a[3], cx = a[4], cy = a[5]);
          result = kPathSegments;
          break;
        case kPDECurveToV:
          sendHeld();
          consumer_->Curveto(cx, cy, a[0], a[1], a[2], a[3]);
          cx = a[2];
          cy = a[3];
          result = kPathSegments;
          break;
        case kPDECurveToY:
          sendHeld();
          consumer_->Curveto(a[0], a[1], a[2], a[3], a[2], a[3]);
          cx = a[2];
          cy = a[3];
          result = kPathSegments;
          break;
        case kPDERect:
          held = false;
          consumer_->Moveto(a[0], a[1]);
          consumer_->Lineto(a[0] + a[2], a[1]);
          consumer_->Lineto(a[0] + a[2], a[1] + a[3]);
          consumer_->Lineto(a[0], a[1] + a[3]);
          consumer_->ClosePath();
          cx = sx = a[0];
          cy = sy = a[1];
          result = kPathSegments;
          break;
        default:
          sendHeld();
          consumer_->ClosePath();
          cx = sx;
          cy = sy;
          if (result == kPathEmpty) result = kPathClosedOnly;
          break;
      }
    }
    sendHeld();
    return result;
  }

  // Sets the colour for painting with op (1 stroke, 2 fill, 4 even-odd fill): the space and
  // the value are found climbing out of forms; the converter is kept while the space stays.
  void Paint(int32_t op) {
    if (!Colored()) return;  // coloured from outside
    if (op != 1 && op != 2 && op != 4) {
      job_->Producer->Report("odlppdf_content", __LINE__, 4, "BDPAINTOP", "Unrecognized color paint operation %d",
                             static_cast<int>(op));
      job_->Producer->Abort(1);
      job_->Producer->CheckAbort(0);
      return;
    }
    const bool stroke = op == 1;
    const ASUns32 spaceBit = stroke ? kPDEStrokeCSpaceWasSet : kPDEFillCSpaceWasSet;
    PdfContentWalker* w = this;
    double patternMatrix[6] = {1, 0, 0, 1, 0, 0};  // from the walker that set the space to this one
    while (!(w->hasGState_ && (w->gstate_.wasSet & spaceBit)) && w->parent_ && w->kind_ != ContentKind::PatternCell) {
      w->reusable_ = false;
      ODLPPDF_MatrixConcat(patternMatrix, patternMatrix, w->parent_->element_);
      w = w->parent_;
    }
    const bool haveSpace = w->hasGState_ && (w->gstate_.wasSet & spaceBit);
    PDEColorSpace space = haveSpace ? (stroke ? w->gstate_.strokeColorSpace : w->gstate_.fillColorSpace) : nullptr;
    ValueLookup_t found;
    if (stroke)
      FindStrokeValue(w, &found);
    else
      FindFillValue(w, &found);
    const PDEColorValue* value =
        found.GState ? (stroke ? &found.GState->strokeColorValue : &found.GState->fillColorValue) : nullptr;
    // The initial colour: black in DeviceGray.
    static const PDEColorValue kBlack = [] {
      PDEColorValue b;
      b.count = 1;
      return b;
    }();
    if (!haveSpace && !value) value = &kBlack;
    ColorState_t& colors = ColorsFor(space, true);
    // The content's default colour space replaces a device space it names.
    PDEColorSpace substitute = DefaultSpace(space);
    const HeldSpace release(substitute);
    // The converter is kept while the matrix from the walker that set the space stays (within
    // 5e-5 per number), whatever the space.
    colors.Paint(substitute ? substitute : space, patternMatrix, value);
  }

  void FindValue(ASUns32 bit, const PdfContentWalker* stop, ValueLookup_t* out) {
    const PdfContentWalker* w = this;
    while (!(w->hasGState_ && (w->gstate_.wasSet & bit))) {
      if (w->kind_ == ContentKind::PatternCell) return;
      if (w->parent_) ODLPPDF_MatrixConcat(out->Matrix, out->Matrix, w->parent_->element_);
      if (w == stop || !w->parent_) return;
      w = w->parent_;
    }
    out->GState = &w->gstate_;
  }

  // The walker whose colour state this one paints with: the root, the pattern cell it is in (a
  // cell is painted into a procedure of its own while the pattern's colour is being set) or the
  // Type 3 glyph it is in (a glyph's walk has a state of its own, made on its first colour and
  // gone with the walk). Forms and groups paint with the state around them, which is reset when
  // their procedure begins and ends.
  PdfContentWalker* ColorOwner() {
    PdfContentWalker* w = this;
    while (w->parent_ && w->kind_ != ContentKind::PatternCell && w->kind_ != ContentKind::Type3Glyph && !w->ownColors_)
      w = w->parent_;
    return w;
  }
  // The colour state with what colours in space depend on here: overprint, isolation, rendering
  // intent, halftone and transfer functions in force.
  // A paint in a Separation All or None space keeps the halftone in force; image planes and
  // shadings (paint false) always follow the ExtGState's.
  ColorState_t& ColorsFor(PDEColorSpace space, bool paint) {
    ColorState_t& colors = Colors();
    colors.Context.Overprint = overprint_;
    colors.Context.OverprintMode = overprintMode_;
    colors.Context.Isolated = IsolatedGroup();
    colors.Context.Intent = FindRenderingIntent();
    if (!paint || !IsAllOrNone(space)) colors.UpdateHalftone(FindHalftone());
    colors.Context.Transfer = FindTransfer();
    return colors;
  }

  // ---------------------------------------------------------------------------- images

  // An image through the image handler, made on the first image. A library error in an image
  // (damaged data, sizes the library refuses) leaves that image out, and the page goes on.
  void HandleImage(PDEImage image) {
    if (!images_) images_ = std::make_unique<ImageHandler_t>(this);
    try {
      images_->DrawImage(image);
    } catch (const WPDFLibException& e) {
      ODLP_TPDF* p = job_->Producer;
      if (e.Code() == p->CancelCode() || e.Code() == p->AbortCode() || p->PendingAbortLevel() > 0) throw;
      if (e.Code() != kPDFErrorReported) ODLPPDF_ReportLibraryError(p, e.Code());
      Report(__LINE__, 3, "INVALIDIMG",
             "The PDF file contains an invalid image construct. The PDF file is invalid. The image will be ignored.");
    }
  }
  Job_t* ImageJob() override { return job_; }
  ODL_TBase* ImageConsumer() override { return consumer_; }
  void SetImageConsumer(ODL_TBase* consumer) override { consumer_ = consumer; }
  ColorState_t& ImageColors() override { return Colors(); }
  bool ImageColored() override { return Colored(); }
  bool ImageWrapper() override { return ContentOwner()->wrapper_; }
  void ImageTransparency() override { ExtGStateHandler().Apply(2); }
  void ImagePaintFill() override { Paint(2); }
  void ImagePlanes(PDEColorSpace space) override {
    if (!Colored()) {
      // Planes carry colour, which an uncoloured pattern cell or glyph takes from outside.
      Report(__LINE__, 4, "NOCOLORPLANES", "Trying to render planes inside an uncolored content.");
      job_->Producer->Abort(1);
      job_->Producer->CheckAbort(0);
      return;
    }
    ColorState_t& colors = ColorsFor(space, false);
    PDEColorSpace substitute = DefaultSpace(space);
    const HeldSpace release(substitute);
    colors.Planes(substitute ? substitute : space);
  }
  ASAtom ImageRenderingIntent() override { return FindRenderingIntent(); }

  ColorState_t& Colors() {
    PdfContentWalker* root = ColorOwner();
    if (!root->colors_) root->colors_ = std::make_unique<ColorState_t>(job_, consumer_);
    root->colors_->SetConsumer(consumer_);
    root->colors_->Painter = this;
    return *root->colors_;
  }

  // ------------------------------------------------------------ patterns and shadings

  bool Colored() const { return colored_ && (kind_ != ContentKind::Type3Glyph || coloredGlyph_); }
  ShadingHandler_t& Shadings() {
    if (!shadings_) shadings_ = std::make_unique<ShadingHandler_t>(this);
    return *shadings_;
  }
  Job_t* OwnerJob() override { return job_; }
  ODL_TBase* OwnerConsumer() override { return consumer_; }
  bool OwnerColored() override { return Colored(); }
  bool OwnerOnPage() override { return OnPage(); }
  void OwnerApplyExtGState(int32_t kind) override { ExtGStateHandler().Apply(kind); }
  ColorState_t& OwnerColors() override { return Colors(); }
  void OwnerWalkCell(PDEContent content, CosObj resources, ODL_TBase* sink, bool colored) override {
    if (depth_ + 1 > kODL_MaxWalkDepth || consumer_->GstateDepth() + 2 >= ODL_GSTATE_MAX) {
      Report(__LINE__, 2, "FORMDEPTH", "Pattern nested too deeply; the pattern is not rendered.");
      return;
    }
    PdfContentWalker cell(job_, sink, ContentKind::PatternCell, this);
    cell.colored_ = colored;
    if (wpdf::CosObjGetType(resources) == CosDict) {
      cell.resources_ = resources;
      cell.hasResources_ = true;
    }
    cell.Walk(content);
  }
  void OwnerPrepareShading(PDEColorSpace space) override {
    if (!Colored()) {
      Report(__LINE__, 4, "NOCOLORPLANES", "Trying to render a shading inside an uncolored content.");
      job_->Producer->Abort(1);
      job_->Producer->CheckAbort(0);
      return;
    }
    ColorState_t& colors = ColorsFor(space, false);
    PDEColorSpace substitute = DefaultSpace(space);
    const HeldSpace release(substitute);
    colors.Select(substitute ? substitute : space, nullptr, nullptr, 1);
    if (colors.Converter()) colors.Converter()->SetupShadingColors();
  }
  int32_t SelectPattern(PDEPattern pattern, const double matrix[6]) override {
    if (!patterns_) patterns_ = std::make_unique<PatternHandler_t>(this, &patternProcs_);
    return patterns_->Select(pattern, matrix);
  }
  void DrawShadingPattern(PDEPattern pattern, ColorSpace_t* shadingSpace, const double matrix[6]) override {
    Shadings().DrawPattern(pattern, shadingSpace, matrix);
  }

  // The ExtGState of this walker's current element; null when its graphic state has none.
  CosObj ExtGState() const {
    if (!hasGState_ || !(gstate_.wasSet & kPDEExtGStateWasSet)) return CosObj();
    return wpdf::CosObjGetType(gstate_.extGState) == CosDict ? gstate_.extGState : CosObj();
  }
  static bool Has(CosObj gs, ASAtom key) { return wpdf::CosObjGetType(gs) == CosDict && wpdf::CosDictKnown(gs, key); }

  // The entries of this walker's ExtGState. Every paint climbs the walkers asking for them:
  // they are read from the library once for each ExtGState the walker's elements take (an
  // element without one asks nothing), not at each question.
  const ExtGStateEntries_t& Entries() { return entriesStale_ ? ReadEntries() : entries_; }
  const ExtGStateEntries_t& ReadEntries() {
    entriesStale_ = false;
    // Most elements set no ExtGState: the library is not asked then.
    const bool set = hasGState_ && (gstate_.wasSet & kPDEExtGStateWasSet);
    CosObj gs = set ? ExtGState() : CosObj();
    if (!set || wpdf::CosObjGetType(gs) != CosDict) {
      if (entries_.dict) {
        entries_ = ExtGStateEntries_t{};
        entriesOf_ = CosObj();
      }
      return entries_;
    }
    if (entries_.dict && wpdf::CosObjEqual(gs, entriesOf_)) return entries_;
    ExtGStateEntries_t e;
    e.dict = true;
    if ((e.hasOP = Has(gs, PDFATOM("OP")))) e.OP = wpdf::PDEExtGStateGetOPStroke(gs);
    if ((e.hasop = Has(gs, PDFATOM("op")))) e.op = wpdf::PDEExtGStateGetOPFill(gs);
    if ((e.hasOPM = Has(gs, PDFATOM("OPM")))) e.OPM = wpdf::PDEExtGStateGetOPM(gs);
    if ((e.hasAIS = Has(gs, PDFATOM("AIS")))) e.AIS = wpdf::CosObjIsTrue(wpdf::CosDictGet(gs, PDFATOM("AIS")));
    if ((e.hasBM = Has(gs, PDFATOM("BM")))) e.BM = wpdf::PDEExtGStateGetBlendMode(gs);
    e.hasSMask = Has(gs, PDFATOM("SMask"));
    if (e.hasSMask) e.softMask = wpdf::PDEExtGStateHasSoftMask(gs);
    if ((e.hasCA = Has(gs, PDFATOM("CA")))) e.CA = Real(wpdf::PDEExtGStateGetOpacityStroke(gs));
    if ((e.hasca = Has(gs, PDFATOM("ca")))) e.ca = Real(wpdf::PDEExtGStateGetOpacityFill(gs));
    if ((e.hasTK = Has(gs, wpdf::ASAtomFromString("TK")))) e.TK = wpdf::PDEExtGStateGetTK(gs);
    e.SA = wpdf::PDEExtGStateGetSA(gs);
    e.hasHT = Has(gs, PDFATOM("HT"));
    e.hasTR2 = Has(gs, PDFATOM("TR2"));
    e.hasTR = Has(gs, PDFATOM("TR"));
    entries_ = e;
    entriesOf_ = gs;
    return entries_;
  }

  // Overprint: for a stroke the nearest OP; for anything else the nearest op, or the OP of the
  // ExtGState that has OP only. The climb ends after a pattern cell.
  bool FindOverprint(bool stroke) {
    for (PdfContentWalker* w = this; w; w = w->parent_) {
      const ExtGStateEntries_t& e = w->Entries();
      if (stroke) {
        if (e.hasOP) return e.OP;
      } else if (e.hasop) {
        return e.op;
      } else if (e.hasOP) {
        return e.OP;
      }
      if (w->kind_ == ContentKind::PatternCell) break;
    }
    return false;
  }
  int32_t FindOverprintMode() {
    for (PdfContentWalker* w = this; w; w = w->parent_) {
      const ExtGStateEntries_t& e = w->Entries();
      if (e.hasOPM) return e.OPM;
    }
    return 0;
  }
  bool IsolatedGroup() const {
    for (const PdfContentWalker* w = this; w; w = w->parent_)
      if (w->hasGroup_) return w->isolated_;
    return false;
  }
  // The resources of the content this walker walks: its own (a form's, a soft mask group's),
  // else those of the walker it was made by, else the page's (inherited through its parents).
  CosObj Resources() {
    for (PdfContentWalker* w = this; w; w = w->parent_)
      if (w->hasResources_) return w->resources_;
    CosObj resources;
    if (job_->PageWalk && job_->PageWalk->Page) {
      CosObj node = wpdf::PDPageGetCosObj(job_->PageWalk->Page);
      for (int depth = 0; depth < 64 && wpdf::CosObjGetType(node) == CosDict; ++depth) {
        resources = wpdf::CosDictGet(node, PDFATOM("Resources"));
        if (wpdf::CosObjGetType(resources) == CosDict) break;
        node = wpdf::CosDictGet(node, wpdf::ASAtomFromString("Parent"));
      }
    }
    PdfContentWalker* root = Root();
    root->resources_ = resources;
    root->hasResources_ = true;
    root->pageResources_ = true;
    return resources;
  }

  // DefaultGray, DefaultRGB or DefaultCMYK of the content for a device space (a new reference
  // the caller releases); null for other spaces and when the content has none.
  PDEColorSpace DefaultSpace(PDEColorSpace space) {
    if (!space) return nullptr;
    const ASAtom family = wpdf::PDEColorSpaceGetName(space);
    const int slot = family == PDFATOM("DeviceGray")   ? 0
                     : family == PDFATOM("DeviceRGB")  ? 1
                     : family == PDFATOM("DeviceCMYK") ? 2
                                                       : -1;
    if (slot < 0) return nullptr;
    // The resources of a content stay the same while it is walked: each default is looked up in
    // them once, not for every element painted.
    DefaultEntry& entry = defaults_[slot];
    if (!entry.known) {
      const ASAtom key = slot == 0   ? PDFATOM("DefaultGray")
                         : slot == 1 ? PDFATOM("DefaultRGB")
                                     : PDFATOM("DefaultCMYK");
      CosObj resources = Resources();
      CosObj spaces =
          wpdf::CosObjGetType(resources) == CosDict ? wpdf::CosDictGet(resources, PDFATOM("ColorSpace")) : CosObj();
      CosObj def = wpdf::CosObjGetType(spaces) == CosDict ? wpdf::CosDictGet(spaces, key) : CosObj();
      const CosType t = wpdf::CosObjGetType(def);
      entry.known = true;
      entry.present = t == CosName || t == CosArray;
      if (entry.present) entry.space = def;
    }
    if (!entry.present) return nullptr;
    try {
      return wpdf::PDEColorSpaceCreateFromCosObj(entry.space);
    } catch (const WPDFLibException&) {
      return nullptr;  // a default that is no colour space leaves the device space
    }
  }

  // The HT of the nearest ExtGState that has one (null when none). The walkers below the one
  // that holds it are screened with a halftone from around them: their content is not reusable
  // elsewhere. Without any HT the default screens apply wherever the content is drawn.
  CosObj FindHalftone() {
    for (PdfContentWalker* w = this; w; w = w->parent_) {
      if (w->Entries().hasHT) {
        for (PdfContentWalker* v = this; v != w; v = v->parent_) v->reusable_ = false;
        return wpdf::CosDictGet(w->ExtGState(), PDFATOM("HT"));
      }
    }
    return CosObj();
  }
  // The TR2, else TR, of the nearest ExtGState that has either (null when none).
  CosObj FindTransfer() {
    for (PdfContentWalker* w = this; w; w = w->parent_) {
      const ExtGStateEntries_t& e = w->Entries();
      if (e.hasTR2) return wpdf::CosDictGet(w->ExtGState(), PDFATOM("TR2"));
      if (e.hasTR) return wpdf::CosDictGet(w->ExtGState(), PDFATOM("TR"));
    }
    return CosObj();
  }
  static bool IsAllOrNone(PDEColorSpace space) {
    if (!space || wpdf::PDEColorSpaceGetName(space) != PDFATOM("Separation")) return false;
    const ASAtom c = wpdf::PDEColorSpaceGetColorantName(space, 0);
    return c == PDFATOM("All") || c == PDFATOM("None");
  }

  // The rendering intent in force; null (RelativeColorimetric) when none was set.
  ASAtom FindRenderingIntent() {
    for (PdfContentWalker* w = this; w; w = w->parent_) {
      if (w->hasGState_ && (w->gstate_.wasSet & kPDEIntentWasSet)) return w->gstate_.renderingIntent;
      if (w->kind_ == ContentKind::PatternCell) break;
    }
    return ASAtomNull;
  }

  // ------------------------------------------------------------- transparency state

  struct TransparencyParams_t {
    bool HasBlendMode = false, HasSoftMask = false, HasStrokeAlpha = false, HasFillAlpha = false;
    ASAtom BlendModeName = ASAtomNull;
    PdfContentWalker* SoftMaskState = nullptr;  // the walker whose graphics state holds the /SMask
    double StrokeAlpha = 1, FillAlpha = 1;
    double SoftMaskMatrix[6] = {1, 0, 0, 1, 0, 0};
  };

  // The nearest BM, SMask, CA and ca, climbing to the first transparency group; the matrix maps
  // from the soft mask's walker to this one. With clearReusable, each walker left for its parent
  // is marked not reusable. Answers the walker where the climb ended.
  PdfContentWalker* FindTransparencyParams(TransparencyParams_t& p, bool clearReusable) {
    PdfContentWalker* w = this;
    for (;; w = w->parent_) {
      const ExtGStateEntries_t& e = w->Entries();
      if (e.dict) {
        if (!p.HasBlendMode && e.hasBM) {
          p.BlendModeName = e.BM;
          p.HasBlendMode = true;
        }
        if (!p.HasSoftMask && e.hasSMask) {
          p.SoftMaskState = w;
          p.HasSoftMask = true;
        }
        if (!p.HasStrokeAlpha && e.hasCA) {
          p.StrokeAlpha = e.CA;
          p.HasStrokeAlpha = true;
        }
        if (!p.HasFillAlpha && e.hasca) {
          p.FillAlpha = e.ca;
          p.HasFillAlpha = true;
        }
      }
      if (w->hasGroup_ || !w->parent_) break;
      if (!p.HasSoftMask) {
        const double* e = w->parent_->element_;
        double inv[6] = {0, 0, 0, 0, 0, 0};
        if (std::fabs(e[0] * e[3] - e[1] * e[2]) > 1e-20) ODLPPDF_MatrixInvert(inv, e);
        ODLPPDF_MatrixConcat(p.SoftMaskMatrix, inv, p.SoftMaskMatrix);
      }
      if (p.HasBlendMode && p.HasSoftMask && p.HasStrokeAlpha && p.HasFillAlpha) break;
      if (clearReusable) w->reusable_ = false;
    }
    return w;
  }

  // Sends the transparency state for the next object: kind 1 a stroke, 0 a fill, 2 anything
  // else (painted as a fill).
  void ApplyExtGState(int32_t kind) {
    if (!Colored()) return;  // uncoloured content
    const bool stroke = kind == 1;
    overprintMode_ = FindOverprintMode();
    overprint_ = FindOverprint(stroke);
    consumer_->OverPrint(overprint_ ? 1 : 0);
    bool ais = false;
    for (PdfContentWalker* w = this; w; w = w->parent_) {
      const ExtGStateEntries_t& e = w->Entries();
      if (e.hasAIS) {
        ais = e.AIS;
        break;
      }
    }
    consumer_->AIS(ais ? 1 : 0);
    TransparencyParams_t p;
    FindTransparencyParams(p, false);
    consumer_->BlendMode(BlendModeNumber(p.BlendModeName));
    consumer_->ConstantAlpha(stroke ? p.StrokeAlpha : p.FillAlpha);
    FlushSoftMask();
    ApplySoftMask(p);
  }

  void FlushSoftMask() {
    if (pendingSoftMask_ > 0) consumer_->FlushProc(pendingSoftMask_);
    pendingSoftMask_ = 0;
  }

  // The soft mask in force as a procedure "odlduosoftmask" drawing its group, named by SMask;
  // SMask(none) when there is none or it is malformed (after its message).
  void ApplySoftMask(const TransparencyParams_t& p) {
    if (!p.SoftMaskState) {
      consumer_->SMask(nullptr);
      return;
    }
    CosObj gs = p.SoftMaskState->ExtGState();
    CosObj mask = wpdf::CosObjGetType(gs) == CosDict ? wpdf::CosDictGet(gs, PDFATOM("SMask")) : CosObj();
    const CosType type = wpdf::CosObjGetType(mask);
    if (type == CosNull || type == CosName) {
      consumer_->SMask(nullptr);
      return;
    }
    if (type != CosDict) {
      Report(__LINE__, 3, "ILLSMASKOBJTYPE",
             "An SMask object was encountered that was not a PDF dictionary nor the PDF name 'None'. The PDF file is "
             "invalid.");
      consumer_->SMask(nullptr);
      return;
    }
    double saved[6];
    std::memcpy(saved, consumer_->GetMatrix(), sizeof saved);
    // The group is drawn in the space that was current when the ExtGState was set.
    double inv[6];
    if (ODLPPDF_MatrixInvert(inv, element_)) consumer_->Xfrm(inv);
    consumer_->Xfrm(p.SoftMaskMatrix);
    double set[6];
    ODLPPDF_FixedMatrixToMatrix(p.SoftMaskState->gstate_.softMaskMatrix, set);
    if (!ODLPPDF_MatrixIsZero(set)) consumer_->Xfrm(set);
    struct Restore {
      ODL_TBase* consumer;
      double* m;
      ~Restore() { consumer->SetMatrix(m); }
    } restore{consumer_, saved};

    // The record is sent whatever the dictionary lacks: a missing entry keeps its default (an
    // alpha mask, no group, the default backdrop), so that one bad entry does not drop the mask.
    SoftMask record{};
    CosObj group = wpdf::CosDictGet(mask, wpdf::ASAtomFromString("G"));
    CosObj xgroup = wpdf::CosObjGetType(group) == CosStream
                        ? wpdf::CosDictGet(wpdf::CosStreamDict(group), wpdf::ASAtomFromString("Group"))
                        : CosObj();
    std::unique_ptr<ZRMColorSpace> groupModel;
    bool gray = false;
    if (wpdf::CosObjGetType(xgroup) != CosDict) {
      Report(__LINE__, 3, "ILLSMASKG",
             "An SMask dictionary was encountered without the mandatory G entry. The PDF file is invalid.");
    } else {
      record.group = DefineSoftMaskGroup(group, xgroup, &groupModel, &gray);
      pendingSoftMask_ = record.group;
    }
    CosObj kind = wpdf::CosDictGet(mask, PDFATOM("S"));
    if (wpdf::CosObjGetType(kind) != CosName) {
      Report(__LINE__, 3, "ILLSMASKS",
             "An SMask dictionary was encountered without the mandatory S entry. The PDF file is invalid.");
    } else {
      record.type = wpdf::CosNameValue(kind) == PDFATOM("Luminosity") ? 1 : 0;
    }
    if (record.type == 1)
      job_->Producer->SoftMaskBackdrop(wpdf::CosDictGet(mask, wpdf::ASAtomFromString("BC")), groupModel.get(), gray,
                                       record.background);
    record.inverted = job_->Producer->SoftMaskTransferInverted(wpdf::CosDictGet(mask, PDFATOM("TR"))) ? 1 : 0;
    consumer_->SMask(&record);
  }

  // The group name of a transparency group's colour space ("" for none); a converted space
  // blends as DeviceCMYK (TRANSCS) and gives its model for the backdrop.
  std::string GroupSpaceName(CosObj xgroup, std::unique_ptr<ZRMColorSpace>* model, bool* gray) {
    CosObj cs = wpdf::CosDictGet(xgroup, PDFATOM("ColorSpace"));
    if (wpdf::CosObjGetType(cs) == CosNull) cs = wpdf::CosDictGet(xgroup, wpdf::ASAtomFromString("CS"));
    if (wpdf::CosObjGetType(cs) == CosNull) return "";
    const std::string family = ColorSpaceFamilyName(cs);
    if (family == "DeviceGray") {
      if (gray) *gray = true;
      return "DeviceGray";
    }
    if (family == "DeviceCMYK") return "DeviceCMYK";
    job_->Producer->Report("odlppdf_content", __LINE__, 2, "TRANSCS",
                           "Blending happens in %s colorspace in Transparency which can give difference when done in "
                           "DeviceCMYK.",
                           family.c_str());
    if (model) model->reset(ZRMColorSpace_FromCos(cs));
    return "DeviceCMYK";
  }

  // The options of a group procedure: BBox, Group (CS, I, K) and the form's Matrix.
  VURO_Object* GroupOptions(CosObj stream, CosObj xgroup, std::unique_ptr<ZRMColorSpace>* model, bool* gray) {
    VURO_Object* dict = FormOptions(stream);
    if (!dict) return nullptr;
    VURO_Object* g = VURO_New(VURO_DictClass());
    if (!g) return dict;
    const std::string cs = GroupSpaceName(xgroup, model, gray);
    if (!cs.empty()) VURO_DiPutStringKey(g, cs.c_str(), kVURO_StringCopy, "CS");
    const int32_t isolated = wpdf::CosObjIsTrue(wpdf::CosDictGet(xgroup, wpdf::ASAtomFromString("I"))) ? 1 : 0;
    const int32_t knockout = wpdf::CosObjIsTrue(wpdf::CosDictGet(xgroup, wpdf::ASAtomFromString("K"))) ? 1 : 0;
    VURO_DiPutStringKey(g, &isolated, kVURO_Boolean, "I");
    VURO_DiPutStringKey(g, &knockout, kVURO_Boolean, "K");
    if (VURO_DiPutStringKey(dict, g, kVURO_ObjectCopy, "Group") != 0) VURO_Destruct(g);
    return dict;
  }

  // Defines the soft mask's group as a procedure walked by a walker of its own (no parent, the
  // producer's soft-mask depth raised); its identifier, 0 when it could not be made.
  uint32_t DefineSoftMaskGroup(CosObj group, CosObj xgroup, std::unique_ptr<ZRMColorSpace>* model, bool* gray) {
    if (consumer_->GstateDepth() + 2 >= ODL_GSTATE_MAX || depth_ + 1 > kODL_MaxWalkDepth) {
      Report(__LINE__, 2, "FORMDEPTH", "Soft mask nested too deeply; the soft mask is ignored.");
      return 0;
    }
    PDEContent content = nullptr;
    try {
      content =
          wpdf::PDEContentCreateFromCosObj(group, wpdf::CosDictGet(wpdf::CosStreamDict(group), PDFATOM("Resources")));
    } catch (const WPDFLibException&) {
      // A group that draws itself, or nested beyond the library's limits.
      Report(__LINE__, 2, "FORMDEPTH", "Soft mask nested too deeply; the soft mask is ignored.");
      return 0;
    }
    struct Release {
      PDEContent c;
      ~Release() {
        try {
          wpdf::PDERelease(c);
        } catch (const WPDFLibException&) {
        }
      }
    } release{content};
    VURO_Object* options = GroupOptions(group, xgroup, model, gray);
    if (options) {
      // The group's private data of the system's own files, passed on with the procedure.
      CosObj info = wpdf::CosDictGet(wpdf::CosStreamDict(group), wpdf::ASAtomFromString("PieceInfo"));
      CosObj quor = wpdf::CosObjGetType(info) == CosDict ? wpdf::CosDictGet(info, wpdf::ASAtomFromString("VornPNQuor"))
                                                         : CosObj();
      CosObj p =
          wpdf::CosObjGetType(quor) == CosDict ? wpdf::CosDictGet(quor, wpdf::ASAtomFromString("Private")) : CosObj();
      if (wpdf::CosObjGetType(p) == CosDict) {
        try {
          PutPrivate(options, p);
        } catch (...) {
          VURO_Destruct(options);
          throw;
        }
      }
    }
    ODL_TBase* sink = nullptr;
    const uint32_t id = consumer_->GblDefProc("odlduosoftmask", options, &sink);
    if (options) VURO_Destruct(options);
    if (!sink) {
      Report(__LINE__, 4, "NOMEM", "Not enough memory to complete task");
      if (id) consumer_->FlushProc(id);
      job_->Producer->Abort(1);
      return 0;
    }
    int32_t& depth = job_->Producer->SoftMaskDepth();
    ++depth;
    try {
      PdfContentWalker inner(job_, sink, ContentKind::Group, nullptr);
      inner.depth_ = depth_ + 1;
      inner.hasGroup_ = true;
      inner.isolated_ = wpdf::CosObjIsTrue(wpdf::CosDictGet(xgroup, wpdf::ASAtomFromString("I")));
      inner.resources_ = wpdf::CosDictGet(wpdf::CosStreamDict(group), PDFATOM("Resources"));
      inner.hasResources_ = true;
      inner.Walk(content);
    } catch (...) {
      --depth;
      sink->EndGblDefProc(id);
      ODL_ConsumerRelease(sink);
      Forget();
      throw;
    }
    --depth;
    sink->EndGblDefProc(id);
    ODL_ConsumerRelease(sink);
    Forget();
    return id;
  }

  // The state that set a stroke parameter (its was-set bit), climbing out of forms; the
  // defaults when none did.
  const PDEGraphicState& StateWith(ASUns32 bit) {
    for (PdfContentWalker* w = this; w; w = w->parent_) {
      if (w->hasGState_ && (w->gstate_.wasSet & bit)) return w->gstate_;
      if (w->kind_ == ContentKind::PatternCell || !w->parent_) break;
      w->reusable_ = false;
    }
    return DefaultState();
  }
  static const PDEGraphicState& DefaultState() {
    static const PDEGraphicState kDefaults{};
    return kDefaults;
  }

  // Flatness, sent when it changes (never when no content set one).
  void SendFlatness(PdfContentWalker* root) {
    const PDEGraphicState* flat = nullptr;
    for (PdfContentWalker* w = this; w; w = w->parent_) {
      if (w->hasGState_ && (w->gstate_.wasSet & kPDEFlatnessWasSet)) {
        flat = &w->gstate_;
        break;
      }
      if (w->kind_ == ContentKind::PatternCell) break;
    }
    if (flat) {
      const double f = Real(flat->flatness);
      if (f != root->lastFlatness_) {
        root->lastFlatness_ = f;
        if (f > 0) {
          consumer_->SetFlatness(f);
          root->flatnessEverSent_ = true;
        }
      }
    } else if (root->lastFlatness_ != -1) {
      // No content sets one: once any flatness was sent, each object sends the default again.
      root->lastFlatness_ = 1;
      consumer_->SetFlatness(1);
    }
  }

  // Stroke adjustment (the SA of the nearest ExtGState) as the "StrokeAdjust" tag, sent when it
  // changes.
  void SendAdjustment(PdfContentWalker* root) {
    int32_t sa = 0;
    bool found = false;
    for (PdfContentWalker* w = this; w; w = w->parent_) {
      const ExtGStateEntries_t& e = w->Entries();
      if (e.dict) {
        sa = e.SA ? 1 : 0;
        found = true;
        break;
      }
    }
    // Without any ExtGState the tag is cleared for every stroke.
    if (!found || sa != root->lastAdjust_) {
      root->lastAdjust_ = sa;
      if (sa) root->adjustEverSent_ = true;
      consumer_->SetTag(3, sa ? "StrokeAdjustMe" : nullptr);
    }
  }

  void SendStrokeParams() {
    SentStroke s;
    const PDEGraphicState& width = StateWith(kPDELineWidthWasSet);
    s.width = Real(width.lineWidth);
    s.cap = StateWith(kPDELineCapWasSet).lineCap;
    s.join = StateWith(kPDELineJoinWasSet).lineJoin;
    s.miter = Real(StateWith(kPDEMiterLimitWasSet).miterLimit);
    const PDEGraphicState& dash = StateWith(kPDEDashWasSet);
    s.dashCount = std::min<ASInt32>(std::max<ASInt32>(dash.dashCount, 0), kPDEMaxDash);
    for (ASInt32 i = 0; i < s.dashCount; ++i) s.dash[i] = Real(dash.dash[i]);
    s.phase = Real(dash.dashPhase);
    PdfContentWalker* root = Root();
    // The width, the joins and the dash are each sent when they differ from what was sent last;
    // a width or a dash that no content sets is sent (as the default) for every stroke.
    const bool all = !root->strokeParamsSent_;
    const SentStroke& last = root->lastStroke_;
    if (all || &width == &DefaultState() || s.width != last.width) consumer_->SetStrokeWidth(s.width);
    if (all || !s.SameJoins(last)) {
      // The stream takes the full miter angle in degrees, 2 asin(1 / limit); the half turn is the
      // library's 16.16 value of pi / 2.
      const double limit = s.miter < 1 ? 1 : s.miter;
      consumer_->SetStrokeParams(s.cap, s.join, std::asin(1 / limit) * 180 / 1.57080078125);
    }
    if (all || &dash == &DefaultState() || !s.SameDash(last))
      consumer_->SetDash(static_cast<uint32_t>(s.dashCount), s.dash, s.phase);
    root->lastStroke_ = s;
    root->strokeParamsSent_ = true;
    SendAdjustment(root);
  }

  // One line-art object of a path: its segments (none sent again when reuseId names an object
  // the consumer holds), then its rendering. The identifier the consumer gives, or below 0 when
  // it refused the object.
  // consume is a render mode (1 to 4) or a clip (ODL_CONSUME_EO_CLIP, ODL_CONSUME_NZW_CLIP); a clip
  // path without segments is still sent, so that it clips everything away.
  int32_t EmitObject(PDEPath path, uint32_t reuseId, int32_t consume, int32_t reuse, PathResult* out = nullptr) {
    LineartHints hints{};
    hints.consume = consume;
    hints.reuse = reuse;
    const int32_t id = consumer_->ObjectLineart(reuseId, 0, 0, &hints);
    // An object the consumer already holds keeps what its segments came to (passed in out).
    PathResult result = reuseId != 0 && out ? *out : kPathSegments;
    if (reuseId == 0) {
      if (id < 0) {
        if (out) *out = kPathRefused;
        return id;
      }
      try {
        result = static_cast<PathResult>(Paths().EmitElements(path));
      } catch (...) {
        // The job ends inside the object: the consumer gets it back.
        if (id > 0) consumer_->FlushObject(ODL_OBJ_LINEART, static_cast<uint32_t>(id));
        throw;
      }
    }
    if (out) *out = result;
    if (consume == ODL_CONSUME_EO_CLIP)
      consumer_->EOClip();
    else if (consume == ODL_CONSUME_NZW_CLIP)
      consumer_->NZWClip();
    else
      consumer_->Render(result == kPathEmpty ? ODL_NO_RENDER : consume);
    return id;
  }

  // A path element, filled, stroked or both. A path both filled and stroked is one object: the
  // consumer keeps the fill's path and strokes it again by its identifier. Under transparency or
  // overprint both paints go into a knockout group "odlduoform", so that the stroke covers the
  // fill instead of compositing over it.
  // What the path's segments came to (kPathEmpty when nothing was painted).
  PathResult HandlePath(PDEPath path) {
    job_->Producer->CheckAbort(0);
    const ASInt32 op = wpdf::PDEPathGetPaintOp(path);
    const bool evenOdd = (op & kPDEEoFill) != 0;
    const bool fill = evenOdd || (op & kPDEFill) != 0;
    const bool stroke = (op & kPDEStroke) != 0;
    StrokeParams().ApplyFlatness(false);
    if (stroke) StrokeParams().ApplyStrokeParams(false);
    const bool OP = FindOverprint(true), opFill = FindOverprint(false);
    TransparencyParams_t t;
    FindTransparencyParams(t, false);
    bool duo = false;
    if (fill && stroke && Colored()) {
      const char* bm = t.BlendModeName != ASAtomNull ? wpdf::ASAtomGetString(t.BlendModeName) : "Normal";
      const std::string blend = bm ? bm : "Normal";
      const bool softMask = t.SoftMaskState && t.SoftMaskState->Entries().softMask;
      duo = (blend != "Normal" && blend != "Compatible") || softMask || t.StrokeAlpha != 1 || t.FillAlpha != 1 || OP ||
            opFill;
    }
    const bool sameAlpha = t.FillAlpha == t.StrokeAlpha && OP;
    ODL_TBase* kept = nullptr;
    ODL_TBase* sink = nullptr;
    ContentKind keptKind = kind_;
    uint32_t proc = 0;
    if (duo) {
      proc = BeginDuoForm(path, !sameAlpha, &sink);
      if (!sink) {
        duo = false;  // the consumer has no procedure for it: the two paints go on as they are
      } else {
        kept = consumer_;
        consumer_ = sink;
        keptKind = kind_;
        kind_ = ContentKind::Group;  // painting inside the group until it ends
        StrokeParams().ApplyFlatness(true);
        StrokeParams().ApplyStrokeParams(true);
      }
    }
    auto neutral = [this]() {
      consumer_->ConstantAlpha(1.0);
      consumer_->BlendMode(0);
      consumer_->SMask(nullptr);
    };
    PathResult result = kPathEmpty;
    int32_t id = 0;  // the line-art object open on the consumer
    try {
      if (fill) {
        ApplyExtGState(0);
        Paint(evenOdd ? 4 : 2);
        if (sameAlpha && duo) neutral();
        id = EmitObject(path, 0, evenOdd ? ODL_EO_FILL : ODL_NZW_FILL, stroke ? ODL_REUSE_IMMEDIATE : ODL_REUSE_NEVER,
                        &result);
      }
      if (stroke) {
        ApplyExtGState(1);
        Paint(1);
        if (duo) consumer_->OverPrint(OP ? 1 : 0);
        if (sameAlpha && duo) neutral();
        if (id > 0)
          EmitObject(path, static_cast<uint32_t>(id), ODL_STROKE, ODL_REUSE_NEVER, &result);
        else
          id = EmitObject(path, 0, ODL_STROKE, ODL_REUSE_NEVER, &result);
      }
      if (!fill && !stroke) id = EmitObject(path, 0, ODL_NO_RENDER, ODL_REUSE_NEVER, &result);
      if (id > 0) consumer_->FlushObject(ODL_OBJ_LINEART, static_cast<uint32_t>(id));
      id = 0;
    } catch (...) {
      // The job ends between the fill and the stroke: the fill's object goes back to the
      // consumer that holds it.
      if (id > 0) consumer_->FlushObject(ODL_OBJ_LINEART, static_cast<uint32_t>(id));
      if (duo) {
        sink->EndGblDefProc(proc);
        consumer_ = kept;
        kind_ = keptKind;
        ODL_ConsumerRelease(sink);
        kept->FlushProc(proc);
        Forget();
      }
      throw;
    }
    if (duo) {
      // The walker's own kind back first: a pattern cell's caches are dropped, not the
      // colour state of the content painting with the pattern around it.
      kind_ = keptKind;
      Forget();
      sink->EndGblDefProc(proc);
      consumer_ = kept;
      ODL_ConsumerRelease(sink);
      if (sameAlpha)
        ApplyExtGState(0);
      else
        neutral();
      consumer_->ExecProc(proc, nullptr);
      consumer_->FlushProc(proc);
    }
    return result;
  }

  // The knockout group a filled and stroked path paints in: its box is the path's grown by half
  // the stroke's miter reach, in the path's own space. The procedure's identifier, with its sink
  // (null when the consumer gives none).
  uint32_t BeginDuoForm(PDEPath path, bool knockout, ODL_TBase** sink) {
    *sink = nullptr;
    double box[4] = {0, 0, 0, 0};
    ASFixedRect fixed{};
    if (wpdf::PDEElementGetBBox(path, &fixed)) {
      // This path's own width and miter limit (at least the reach of a square cap): the box
      // holds the whole stroke.
      // In doubles: near the coordinate limit the grown box does not fit 16.16 fixed point.
      const double width = ASFixedToFloat(StateWith(kPDELineWidthWasSet).lineWidth);
      const double miter = std::fmax(ASFixedToFloat(StateWith(kPDEMiterLimitWasSet).miterLimit), 1.5);
      const double grow = std::fabs(width) * miter / 2;
      ODLPPDF_FixedRectToRect(fixed, box);
      box[0] -= grow;
      box[1] -= grow;
      box[2] += grow;
      box[3] += grow;
      double inv[6];
      if (ODLPPDF_MatrixInvert(inv, element_)) ODLPPDF_TransformRect(inv, box, box);
    }
    Forget();
    VURO_Object* options = VURO_New(VURO_DictClass());
    if (options) {
      if (VURO_Object* array = VURO_New(VURO_ArrayClass())) {
        for (double v : box) VURO_ArPutDoubleAt(array, v, -2);
        if (VURO_DiPutStringKey(options, array, kVURO_ObjectCopy, "BBox") != 0) VURO_Destruct(array);
      }
      if (VURO_Object* g = VURO_New(VURO_DictClass())) {
        const int32_t no = 0, k = knockout ? 1 : 0;
        VURO_DiPutStringKey(g, "DeviceCMYK", kVURO_StringCopy, "CS");
        VURO_DiPutStringKey(g, &no, kVURO_Boolean, "I");
        VURO_DiPutStringKey(g, &k, kVURO_Boolean, "K");
        if (VURO_DiPutStringKey(options, g, kVURO_ObjectCopy, "Group") != 0) VURO_Destruct(g);
      }
    }
    const uint32_t id = consumer_->GblDefProc("odlduoform", options, sink);
    if (options) VURO_Destruct(options);
    if (!*sink && id) consumer_->FlushProc(id);
    return id;
  }

  // ---------------------------------------------------------------------------- forms

  // A form becomes a procedure "odlduoform": its content walked into the procedure's body,
  // executed at once, and kept for the next use when nothing in it depended on the state around
  // it (else flushed). The consumer applies the form's Matrix and clips to its BBox.
  void HandleForm(PDEForm form) {
    job_->Producer->CheckAbort(0);
    CosObj x = wpdf::PDEFormGetCosObj(form);
    if (wpdf::CosObjGetType(x) != CosStream) throw WPDFLibException(kPDFErrorReported);
    // Each procedure definition is a save level of the consumer, whose levels are few: a form
    // nested deeper than they allow is reported and skipped, and the page goes on.
    if (depth_ + 1 > kODL_MaxWalkDepth || consumer_->GstateDepth() + 2 >= ODL_GSTATE_MAX) {
      Report(__LINE__, 2, "FORMDEPTH", "Form nested too deeply; the form is not rendered.");
      return;
    }
    CosObj dict = wpdf::CosStreamDict(x);
    // OPI links are not followed: the form is drawn as it is.
    CosObj opi = wpdf::CosDictGet(dict, wpdf::ASAtomFromString("OPI"));
    if (wpdf::CosObjGetType(opi) != CosNull) {
      if (wpdf::CosObjGetType(opi) != CosDict) throw WPDFLibException(kPDFErrorMalformed);
      if (!job_->UseJobTicket)
        Report(__LINE__, 2, "OPIFOUND",
               "Encountered a PDF form with an OPI entry. Such OPI links are not supported. The OPI link will be "
               "ignored.");
    }
    CosObj priv;
    bool procPrivate = false;
    if (job_->UseJobTicket) {
      // A form standing for a page of another file (Ref): the reference alone is handled.
      CosObj ref = wpdf::CosDictGet(dict, wpdf::ASAtomFromString("Ref"));
      if (wpdf::CosObjGetType(ref) != CosNull) {
        if (wpdf::CosObjGetType(ref) != CosDict) throw WPDFLibException(kPDFErrorMalformed);
        HandleExternalRef(form, x, ref);
        return;
      }
      CosObj info = wpdf::CosDictGet(dict, wpdf::ASAtomFromString("PieceInfo"));
      if (wpdf::CosObjGetType(info) != CosNull) {
        if (wpdf::CosObjGetType(info) != CosDict) throw WPDFLibException(kPDFErrorMalformed);
        CosObj data = wpdf::CosDictGet(info, wpdf::ASAtomFromString("VornPNPDFO"));
        if (wpdf::CosObjGetType(data) == CosDict) {
          CosObj p = wpdf::CosDictGet(data, wpdf::ASAtomFromString("Private"));
          if (wpdf::CosObjGetType(p) != CosDict) throw WPDFLibException(kPDFErrorPrivateData);
          CosObj type = wpdf::CosDictGet(p, PDFATOM("Type"));
          const ASAtom road = wpdf::CosObjGetType(type) == CosName ? wpdf::CosNameValue(type) : ASAtomNull;
          if (road == wpdf::ASAtomFromString("Ref")) {
            if (HandlePrivateImage(x, p)) return;
          } else if (road == wpdf::ASAtomFromString("Wrapper")) {
            WalkWrapper(form, x, true);
            return;
          }
        }
        CosObj stp = wpdf::CosDictGet(info, wpdf::ASAtomFromString("VornPNPStp"));
        if (wpdf::CosObjGetType(stp) == CosDict) {
          priv = stp;
          procPrivate = true;
        } else {
          priv = wpdf::CosDictGet(info, wpdf::ASAtomFromString("VornPNQuor"));
        }
      }
    }
    RenderForm(form, x, priv, procPrivate);
  }

  // A wrapper form: walked in line on this walker's consumer when it has fewer than two
  // elements, with a colour state of its own, else drawn as a procedure without private data;
  // either way inside a save level. This walker's colours were defined before the save (a
  // procedure resets them itself), so only the stroke state is forgotten at the restore.
  void WalkWrapper(PDEForm form, CosObj x, bool wrapper) {
    consumer_->GstateSave();
    struct Restore {
      PdfContentWalker* w;
      ~Restore() {
        w->consumer_->GstateRestore();
        w->Forget(false);
      }
    } restore{this};
    PDEContent content = wpdf::PDEFormGetContent(form);
    if (content && wpdf::PDEContentGetNumElems(content) < 2) {
      double m[6];
      if (ODLPPDF_ReadMatrix(wpdf::CosDictGet(wpdf::CosStreamDict(x), PDFATOM("Matrix")), m)) consumer_->Xfrm(m);
      PdfContentWalker inner(job_, consumer_, ContentKind::Form, this);
      CosObj formResources = wpdf::CosDictGet(wpdf::CosStreamDict(x), PDFATOM("Resources"));
      if (wpdf::CosObjGetType(formResources) == CosDict) {
        inner.resources_ = formResources;
        inner.hasResources_ = true;
      }
      inner.wrapper_ = wrapper;
      inner.ownColors_ = true;
      inner.depth_ = depth_ + 1;
      inner.Walk(content);
      return;
    }
    RenderForm(form, x, CosObj(), false);
  }

  // The form's content as a procedure (or the cached procedure of an earlier use).
  void RenderForm(PDEForm form, CosObj x, CosObj priv = CosObj(), bool procPrivate = false) {
    PDEContent content = wpdf::PDEFormGetContent(form);
    if (!content) {
      Report(__LINE__, 2, "FORMCONTENT", "Form content could not be read; the form is not rendered.");
      return;
    }
    const bool cacheable = job_->ProcCache && job_->Producer->SoftMaskDepth() == 0 && wpdf::CosObjIsIndirect(x);
    FormProcKey_t key;
    key.object = static_cast<uint32_t>(wpdf::CosObjGetID(x));
    key.generation = static_cast<uint32_t>(wpdf::CosObjGetGeneration(x)) & 0xFFFFu;
    if (job_->Producer->Regenerate()) {
      // Regenerated jobs place a procedure by translation only: its scale and rotation belong
      // to the key.
      const double* ctm = consumer_->GetMatrix();
      for (int i = 0; i < 4; ++i) key.m[i] = ctm[i];
    }
    // A transparency group: blended as a whole with the transparency state in force.
    CosObj xgroup = wpdf::PDEFormHasXGroup(form) ? wpdf::PDEFormGetXGroup(form) : CosObj();
    const bool grouped = wpdf::CosObjGetType(xgroup) == CosDict;
    if (cacheable) {
      auto it = job_->ProcCache->procs.find(key);
      if (it != job_->ProcCache->procs.end()) {
        if (grouped) ApplyExtGState(2);
        consumer_->ExecProc(it->second, nullptr);
        return;
      }
    }
    VURO_Object* options = grouped ? GroupOptions(x, xgroup, nullptr, nullptr) : FormOptions(x);
    bool oneUp = false;
    if (options) {
      struct Drop {
        VURO_Object*& o;
        bool done = false;
        ~Drop() {
          if (!done && o) VURO_Destruct(o);
        }
      } drop{options};
      oneUp = PrivateOptions(options, priv, procPrivate);
      if (job_->Producer->Regenerate()) PutOptionBool(options, "HintGeoTranslateOnly", true);
      drop.done = true;
    }
    Forget();  // colours inside the procedure are defined inside it
    ODL_TBase* sink = nullptr;
    const uint32_t id = consumer_->GblDefProc("odlduoform", options, &sink);
    if (options) VURO_Destruct(options);
    // A one-up form registers the screen at the origin it is placed at.
    if (oneUp && sink) consumer_->SetScreenRegister(0, 0, 0);
    if (!sink) {
      if (id) consumer_->FlushProc(id);
      return;
    }
    bool reusable = false;
    try {
      PdfContentWalker inner(job_, sink, grouped ? ContentKind::Group : ContentKind::Form, this);
      CosObj formResources = wpdf::CosDictGet(wpdf::CosStreamDict(x), PDFATOM("Resources"));
      if (wpdf::CosObjGetType(formResources) == CosDict) {
        inner.resources_ = formResources;
        inner.hasResources_ = true;
      }
      inner.hasGroup_ = grouped;
      inner.isolated_ = grouped && wpdf::PDEXGroupGetIsolated(xgroup);
      inner.Walk(content);
      reusable = inner.reusable_;
    } catch (...) {
      Forget();
      sink->EndGblDefProc(id);
      ODL_ConsumerRelease(sink);
      if (id) consumer_->FlushProc(id);
      throw;
    }
    Forget();
    sink->EndGblDefProc(id);
    ODL_ConsumerRelease(sink);
    if (!id) return;
    if (grouped) ApplyExtGState(2);
    consumer_->ExecProc(id, nullptr);
    if (reusable && cacheable)
      job_->ProcCache->procs[key] = id;
    else
      consumer_->FlushProc(id);
  }

  // A form whose Ref names a page of another PDF file (Page 0 or missing: the first).
  void HandleExternalRef(PDEForm form, CosObj x, CosObj ref) {
    CosObj number = wpdf::CosDictGet(ref, PDFATOM("Page"));
    int32_t page = wpdf::CosObjGetType(number) == CosInteger ? wpdf::CosIntegerValue(number) : 0;
    if (page < 1) page = 1;  // a negative number would read as a page range
    ExternalRefContext_t context;
    context.Job = job_;
    context.Consumer = consumer_;
    context.OnPage = OnPage();
    // The form's own content stands in for the page, drawn as a wrapper without its flag: in
    // line when it has fewer than two elements, else as a procedure; inside a save level.
    context.DrawForm = [this, form, x]() { WalkWrapper(form, x, false); };
    Forget();  // colorants of the remap and of the referenced page are defined inside
    try {
      ODLPPDF_ExternalRef(context, x, ref, wpdf::CosDictGet(ref, PDFATOM("F")), page);
    } catch (...) {
      Forget();
      throw;
    }
    Forget();
  }

  // A form standing for a private image (priv: its PieceInfo /VornPNPDFO /Private, of Type Ref): true when
  // it was handled; false when its image is missing and its own content is drawn instead.
  bool HandlePrivateImage(CosObj x, CosObj priv) {
    ApplyExtGState(0);
    ColorState_t& colors = Colors();
    if (wpdf::CosObjGetType(wpdf::CosDictGet(priv, wpdf::ASAtomFromString("Colors"))) != CosArray) Paint(2);
    try {
      ODLPPDF_PrivateImage(job_, consumer_, &colors, x, priv);
    } catch (const WPDFLibException& e) {
      if (e.Code() != kPDFErrorPrivatePreview) throw;
      return false;
    }
    Forget();  // the image's colours were defined in place of the walk's
    return true;
  }

  // The numbers of a form's BBox and Matrix, read once per job for an indirect form.
  FormFrame_t FormFrame(CosObj x) {
    const bool kept = job_->ProcCache && wpdf::CosObjIsIndirect(x);
    const std::pair<uint32_t, uint32_t> key(static_cast<uint32_t>(wpdf::CosObjGetID(x)),
                                            static_cast<uint32_t>(wpdf::CosObjGetGeneration(x)));
    if (kept)
      if (auto it = job_->ProcCache->frames.find(key); it != job_->ProcCache->frames.end()) return it->second;
    FormFrame_t frame;
    CosObj d = wpdf::CosStreamDict(x);
    for (const char* name : {"BBox", "Matrix"}) {
      const bool box = name[0] == 'B';
      CosObj a = wpdf::CosDictGet(d, wpdf::ASAtomFromString(name));
      if (wpdf::CosObjGetType(a) != CosArray) continue;
      const ASInt32 n = wpdf::CosArrayLength(a);
      if (n != (box ? 4 : 6)) continue;
      double* values = box ? frame.box : frame.matrix;
      for (ASInt32 i = 0; i < n; ++i) {
        CosObj item = wpdf::CosArrayGet(a, i);
        const CosType t = wpdf::CosObjGetType(item);
        values[i] = t == CosInteger || t == CosFixed ? wpdf::CosFloatValue(item) : 0.0;
      }
      (box ? frame.hasBox : frame.hasMatrix) = true;
    }
    if (kept) job_->ProcCache->frames[key] = frame;
    return frame;
  }

  // The options of a form's procedure: its BBox and, when it has one, its Matrix.
  VURO_Object* FormOptions(CosObj x) {
    const FormFrame_t frame = FormFrame(x);
    VURO_Object* dict = VURO_New(VURO_DictClass());
    if (!dict) {
      Report(__LINE__, 4, "NOMEM", "Not enough memory to complete task");
      job_->Producer->Abort(1);
      job_->Producer->CheckAbort(0);
      return nullptr;
    }
    for (const bool box : {true, false}) {
      if (!(box ? frame.hasBox : frame.hasMatrix)) continue;
      VURO_Object* array = VURO_New(VURO_ArrayClass());
      if (!array) continue;
      const double* values = box ? frame.box : frame.matrix;
      for (int i = 0; i < (box ? 4 : 6); ++i) VURO_ArPutDoubleAt(array, values[i], -2);
      if (VURO_DiPutStringKey(dict, array, kVURO_ObjectCopy, box ? "BBox" : "Matrix") != 0) VURO_Destruct(array);
    }
    return dict;
  }

  // Stores an option; a failed put is DOVUDIERROR and cancels the job.
  bool PutOption(VURO_Object* d, const void* v, int32_t kind, const char* key) {
    const int32_t rc = VURO_DiPutStringKey(d, v, kind, key);
    if (rc == 0) return true;
    job_->Producer->Report("odlppdf_content", __LINE__, 4, "DOVUDIERROR", "Unexpected DOVUDI error %d",
                           static_cast<int>(rc));
    job_->Producer->Abort(1);
    job_->Producer->CheckAbort(0);
    return false;
  }
  bool PutOptionBool(VURO_Object* d, const char* key, bool v) {
    const int32_t b = v ? 1 : 0;
    return PutOption(d, &b, kVURO_Boolean, key);
  }
  // "Private": a dictionary of one entry "VornPNQuor" holding value converted.
  void PutPrivate(VURO_Object* options, CosObj value) {
    VURO_Object* wrap = VURO_New(VURO_DictClass());
    if (!wrap) {
      Report(__LINE__, 4, "NOMEM", "Not enough memory to complete task");
      job_->Producer->Abort(1);
      job_->Producer->CheckAbort(0);
      return;
    }
    ODLPPDF_Value v;
    ODLPPDF_CosToValue(value, &v);
    if (v.kind != 0) {
      const bool given = v.kind == ODL_TYPE_OBJECT_GIVEN;
      VURO_Object* o = given ? v.Release() : nullptr;
      const void* p = given ? o : v.Pointer();
      const int32_t kind = given ? kVURO_ObjectCopy : v.kind == ODL_TYPE_TEXT2 ? kVURO_StringCopy : v.kind;
      const int32_t rc = VURO_DiPutStringKey(wrap, p, kind, "VornPNQuor");
      if (rc != 0) {
        if (o) VURO_Destruct(o);
        VURO_Destruct(wrap);
        job_->Producer->Report("odlppdf_content", __LINE__, 4, "DOVUDIERROR", "Unexpected DOVUDI error %d",
                               static_cast<int>(rc));
        job_->Producer->Abort(1);
        job_->Producer->CheckAbort(0);
        return;
      }
    }
    const int32_t rc = VURO_DiPutStringKey(options, wrap, kVURO_ObjectCopy, "Private");
    if (rc != 0) {
      VURO_Destruct(wrap);
      job_->Producer->Report("odlppdf_content", __LINE__, 4, "DOVUDIERROR", "Unexpected DOVUDI error %d",
                             static_cast<int>(rc));
      job_->Producer->Abort(1);
      job_->Producer->CheckAbort(0);
    }
  }
  // The private data of a form as options: a procedure-private dictionary (procPrivate) gives
  // "OneUp" from its Private/OneUp; other private data gives "Private" from its Private entry.
  // Whether the form is one-up.
  bool PrivateOptions(VURO_Object* options, CosObj priv, bool procPrivate) {
    if (wpdf::CosObjGetType(priv) != CosDict) return false;
    CosObj p = wpdf::CosDictGet(priv, wpdf::ASAtomFromString("Private"));
    if (procPrivate) {
      if (wpdf::CosObjGetType(p) != CosDict) throw WPDFLibException(kPDFErrorPrivateData);
      CosObj up = wpdf::CosDictGet(p, wpdf::ASAtomFromString("OneUp"));
      if (wpdf::CosObjGetType(up) != CosBoolean) return false;
      const bool oneUp = wpdf::CosBooleanValue(up);
      PutOptionBool(options, "OneUp", oneUp);
      return oneUp;
    }
    PutPrivate(options, p);
    CosObj up = wpdf::CosObjGetType(p) == CosDict ? wpdf::CosDictGet(p, wpdf::ASAtomFromString("OneUp")) : CosObj();
    return wpdf::CosObjGetType(up) == CosInteger && wpdf::CosIntegerValue(up) != 0;
  }

  // ---------------------------------------------------------------------------- containers

  // A marked-content sequence: its content walked by a walker of kind Container (its elements'
  // matrices are relative to this content, its clip continues this walker's, it paints with this
  // walker's colour state), between the structure markers of optional content ("BEGINLAYER" ...
  // "ENDLAYER"), the "Layer" tag and the private group tag ("BEGINGROUP" ... "ENDGROUP"). With
  // NONPRINTABLE, the content of a group that does not print is left out (its markers are still
  // sent).
  void HandleContainer(PDEContainer container) {
    job_->Producer->CheckAbort(0);
    PDEContent content = wpdf::PDEContainerGetContent(container);
    if (depth_ + 1 > kODL_MaxWalkDepth) {
      Report(__LINE__, 2, "FORMDEPTH", "Marked content nested too deeply; its content is not rendered.");
      return;
    }
    notPrinting_ = false;
    const ASAtom tag = wpdf::PDEContainerGetMCTag(container);
    struct Ender {
      PdfContentWalker* w;
      ASAtom tag;
      bool sent;
      ~Ender() {
        if (sent) w->Containers().End(tag);
      }
    } ender{this, tag, Containers().Begin(container, tag)};
    if (!content || (job_->Producer->Options().nonprintable && notPrinting_)) return;
    // On the heap: marked content nests as deep as the library allows.
    auto inner = std::make_unique<PdfContentWalker>(job_, consumer_, ContentKind::Container, this);
    inner->colored_ = Colored();
    inner->continueClip_ = clip_.get();
    inner->Walk(content);
  }

  // An image or form XObject of optional content (its /OC) is handled as marked content of that
  // group or membership dictionary: between the layer's markers, and left out with NONPRINTABLE
  // when it does not print.
  template <class Draw>
  void WithOptionalContent(PDEElement element, Draw draw) {
    CosObj oc = wpdf::PDEElementGetOC(element);
    if (wpdf::CosObjGetType(oc) != CosDict) return draw();
    const bool outer = notPrinting_;
    notPrinting_ = false;
    CosObj type = wpdf::CosDictGet(oc, PDFATOM("Type"));
    const ASAtom t = wpdf::CosObjGetType(type) == CosName ? wpdf::CosNameValue(type) : ASAtomNull;
    bool sent = false;
    if (t == wpdf::ASAtomFromString("OCMD"))
      sent = Containers().BeginOCMD(element, oc);
    else if (t == wpdf::ASAtomFromString("OCG"))
      sent = Containers().BeginOCG(oc);
    struct Ender {
      PdfContentWalker* w;
      bool sent, outer;
      ~Ender() {
        if (sent) w->consumer_->JobStructure("ENDLAYER", nullptr, 0);
        w->notPrinting_ = outer;
      }
    } ender{this, sent, outer};
    if (job_->Producer->Options().nonprintable && notPrinting_) return;
    draw();
  }

  // The walker of the content this one is part of: this one, or the first walker around it that
  // is not marked content.
  const PdfContentWalker* ContentOwner() const {
    const PdfContentWalker* w = this;
    while (w->kind_ == ContentKind::Container && w->parent_) w = w->parent_;
    return w;
  }
  // On the page: the page's walker, or marked content directly on it.
  bool OnPage() const { return ContentOwner()->kind_ == ContentKind::Page; }

  // Sends the begin marker of a container's tag; the end marker to send after it, or null.
  const char* BeginContainer(PDEContainer container, ASAtom tag) {
    const char* name = tag != ASAtomNull ? wpdf::ASAtomGetString(tag) : nullptr;
    if (!name) return nullptr;
    CosObj dict;
    try {
      dict = wpdf::PDEContainerGetDict(container);
    } catch (const WPDFLibException&) {
      return nullptr;
    }
    const bool hasDict = wpdf::CosObjGetType(dict) == CosDict;
    if (!std::strcmp(name, "OC")) {
      if (!hasDict) return nullptr;
      CosObj type = wpdf::CosDictGet(dict, PDFATOM("Type"));
      const char* t = wpdf::CosObjGetType(type) == CosName ? wpdf::ASAtomGetString(wpdf::CosNameValue(type)) : "";
      if (!std::strcmp(t, "OCMD")) return Containers().BeginOCMD(container, dict) ? "ENDLAYER" : nullptr;
      if (!std::strcmp(t, "OCG")) return Containers().BeginOCG(dict) ? "ENDLAYER" : nullptr;
      return nullptr;
    }
    if (!std::strcmp(name, "VornPNGr")) {
      if (hasDict) {
        ODLPPDF_Value value;
        ODLPPDF_CosToValue(dict, &value);
        consumer_->JobStructure("BEGINGROUP", const_cast<void*>(value.Pointer()), value.kind);
        value.Release();
      } else {
        consumer_->JobStructure("BEGINGROUP", nullptr, 0);
      }
      return "ENDGROUP";
    }
    if (!std::strcmp(name, "Layer")) {
      // Layers directly on the page only, possibly inside other marked content.
      if (!OnPage() || !hasDict) return nullptr;
      CosObj title = wpdf::CosDictGet(dict, PDFATOM("Title"));
      if (wpdf::CosObjGetType(title) != CosString) return nullptr;
      VURO_Object* layer = NewLayer();
      PutText(layer, "NAME", TextOf(title));
      auto flag = [&](const char* key, const char* to, bool invert) {
        CosObj b = wpdf::CosDictGet(dict, wpdf::ASAtomFromString(key));
        if (wpdf::CosObjGetType(b) == CosBoolean) PutBool(layer, to, wpdf::CosBooleanValue(b) != invert);
      };
      flag("Editable", "LOCKED", true);
      flag("Printed", "PRINTABLE", false);
      flag("Visible", "VISIBLE", false);
      consumer_->JobStructure("BEGINLAYER", layer, kVURO_ObjectCopy);
      return "ENDLAYER";
    }
    return nullptr;
  }

  bool BeginOCG(CosObj ocg) {
    CosObj name = wpdf::CosDictGet(ocg, PDFATOM("Name"));
    if (wpdf::CosObjGetType(name) != CosString) return false;
    VURO_Object* layer = NewLayer();
    PutText(layer, "NAME", TextOf(name));
    PDDoc doc = job_->PageWalk ? job_->PageWalk->Document : nullptr;
    // The private lock key alone gives LOCKED; a group without it has no LOCKED key.
    CosObj locked = wpdf::CosDictGet(ocg, PDFATOM("VornPNLck"));
    if (wpdf::CosObjGetType(locked) == CosBoolean) PutBool(layer, "LOCKED", wpdf::CosBooleanValue(locked));
    bool printState = false;
    CosObj usage = wpdf::CosDictGet(ocg, PDFATOM("Usage"));
    if (job_->UseJobTicket && wpdf::CosObjGetType(usage) == CosDict) {
      CosObj print = wpdf::CosDictGet(usage, PDFATOM("Print"));
      CosObj state = wpdf::CosObjGetType(print) == CosDict ? wpdf::CosDictGet(print, PDFATOM("PrintState")) : CosObj();
      if (wpdf::CosObjGetType(state) == CosName) {
        const bool on = wpdf::CosNameValue(state) == PDFATOM("ON");
        PutBool(layer, "PRINTABLE", on);
        notPrinting_ = !on;
        printState = true;
      }
      CosObj view = wpdf::CosDictGet(usage, PDFATOM("View"));
      if (wpdf::CosObjGetType(view) == CosDict) {
        CosObj vs = wpdf::CosDictGet(view, PDFATOM("ViewState"));
        if (wpdf::CosObjGetType(vs) == CosName) PutBool(layer, "VISIBLE", wpdf::CosNameValue(vs) == PDFATOM("ON"));
      } else if (printState) {
        PutBool(layer, "VISIBLE", doc ? ODLPPDF_IsOCGVisible(doc, ocg) : true);
      }
    }
    if (!printState) {
      const bool on = doc ? ODLPPDF_IsOCGVisible(doc, ocg) : true;
      PutBool(layer, "PRINTABLE", on);
      notPrinting_ = !on;
    }
    CosObj gts = wpdf::CosDictGet(ocg, PDFATOM("GTS_Metadata"));
    if (wpdf::CosObjGetType(gts) == CosDict) {
      for (auto [key, to] : {std::pair<const char*, const char*>{"GTS_ProcStepsGroup", "GTS_PROCSTEPSGROUP"},
                             std::pair<const char*, const char*>{"GTS_ProcStepsType", "GTS_PROCSTEPSTYPE"}}) {
        CosObj v = wpdf::CosDictGet(gts, wpdf::ASAtomFromString(key));
        if (wpdf::CosObjGetType(v) == CosName) PutText(layer, to, wpdf::ASAtomGetString(wpdf::CosNameValue(v)));
      }
    }
    consumer_->JobStructure("BEGINLAYER", layer, kVURO_ObjectCopy);
    return true;
  }

  bool BeginOCMD(PDEContainer container, CosObj ocmd) {
    CosObj ocgs = wpdf::CosDictGet(ocmd, PDFATOM("OCGs"));
    const bool ve = wpdf::CosDictKnown(ocmd, PDFATOM("VE"));
    if (!ve) {
      if (wpdf::CosObjGetType(ocgs) != CosArray || wpdf::CosArrayLength(ocgs) < 1) return false;
      CosObj p = wpdf::CosDictGet(ocmd, PDFATOM("P"));
      const bool allOn = wpdf::CosObjGetType(p) == CosNull ||
                         (wpdf::CosObjGetType(p) == CosName && wpdf::CosNameValue(p) == PDFATOM("AllOn"));
      if (wpdf::CosArrayLength(ocgs) == 1 && allOn) {
        CosObj ocg = wpdf::CosArrayGet(ocgs, 0);
        return wpdf::CosObjGetType(ocg) == CosDict && BeginOCG(ocg);
      }
    }
    bool visible = true;
    try {
      PDDoc doc = job_->PageWalk ? job_->PageWalk->Document : nullptr;
      if (doc) visible = wpdf::PDEElementIsVisible(container, wpdf::PDDocGetOCContext(doc));
    } catch (const WPDFLibException&) {
      visible = true;
    }
    VURO_Object* layer = NewLayer();
    PutBool(layer, "VISIBLE", visible);
    PutBool(layer, "PRINTABLE", visible);
    consumer_->JobStructure("BEGINLAYER", layer, kVURO_ObjectCopy);
    return true;
  }

  // A PDF text string (PDFDocEncoding or UTF-16 with its byte order mark) as UTF-8.
  static std::string TextOf(CosObj string) {
    ASInt32 n = 0;
    const char* s = wpdf::CosStringValue(string, &n);
    if (!s || n <= 0) return "";
    return ODLPPDF_TextToUTF8(wpdf::ASTextFromPDText(s, n));
  }

  VURO_Object* NewLayer() {
    VURO_Object* d = VURO_New(VURO_DictClass());
    if (!d) {
      Report(__LINE__, 4, "NOMEM", "Not enough memory to complete task");
      job_->Producer->Abort(1);
    }
    return d;
  }
  void Put(VURO_Object* d, const void* v, int32_t kind, const char* key) {
    const int32_t rc = VURO_DiPutStringKey(d, v, kind, key);
    if (rc != 0) {
      VURO_Destruct(d);
      job_->Producer->Report("odlppdf_content", __LINE__, 4, "DOVUDIERROR", "Unexpected DOVUDI error %d",
                             static_cast<int>(rc));
      job_->Producer->Abort(1);
    }
  }
  void PutText(VURO_Object* d, const char* key, const std::string& text) {
    Put(d, text.c_str(), kVURO_StringCopy, key);
  }
  void PutBool(VURO_Object* d, const char* key, bool v) {
    const int32_t b = v ? 1 : 0;
    Put(d, &b, kVURO_Boolean, key);
  }

  struct SentStroke {
    double width = 1, miter = 10, phase = 0;
    int32_t cap = 0, join = 0;
    ASInt32 dashCount = 0;
    double dash[kPDEMaxDash] = {};
    bool SameJoins(const SentStroke& o) const { return cap == o.cap && join == o.join && miter == o.miter; }
    bool SameDash(const SentStroke& o) const {
      if (phase != o.phase || dashCount != o.dashCount) return false;
      for (ASInt32 i = 0; i < dashCount; ++i)
        if (dash[i] != o.dash[i]) return false;
      return true;
    }
  };

  PdfContentWalker* parent_;
  int depth_;
  double applied_[6] = {1, 0, 0, 1, 0, 0};
  double element_[6] = {1, 0, 0, 1, 0, 0};
  double saved_[6] = {1, 0, 0, 1, 0, 0};
  // The clip handler of the walk (made when it begins, ended with it); a walker of marked
  // content continues the handler of the walker it is in.
  std::unique_ptr<ClipHandler_t> clip_;
  ClipHandler_t* continueClip_ = nullptr;
  PDEGraphicState gstate_{};
  bool hasGState_ = false;
  // The entries of gstate_'s ExtGState, read when it changes (see Entries()).
  ExtGStateEntries_t entries_;
  CosObj entriesOf_;  // the ExtGState they were read from
  bool entriesStale_ = true;
  // The colour spaces of gstate_, referenced while it is held: descendants and the colour
  // state read them after the element that gave them, also once its content is released.
  PDEColorSpace heldFill_ = nullptr, heldStroke_ = nullptr;
  // Cleared when a look-up of inherited state had to climb out of this walker.
  bool reusable_ = true;
  // A wrapper form's content walked in line (its images are read by the image handler as such).
  bool wrapper_ = false;
  // A transparency group's content: the climbs for transparency state end here.
  bool hasGroup_ = false;
  bool isolated_ = false;
  // The ExtGState handler: the overprint state last sent and the soft-mask procedure of the
  // previous object, flushed at the next object or the walk's end.
  bool overprint_ = false;
  int32_t overprintMode_ = 1;
  uint32_t pendingSoftMask_ = 0;
  // The current container's optional-content group does not print.
  bool notPrinting_ = false;
  CosObj resources_;
  bool hasResources_ = false;
  bool pageResources_ = false;  // resources_ holds the page's, looked up for this walk
  // The DefaultGray, DefaultRGB and DefaultCMYK of the resources, once looked up per walk.
  struct DefaultEntry {
    bool known = false, present = false;
    CosObj space;
  };
  DefaultEntry defaults_[3];
  // Coloured content: false in uncoloured pattern cells.
  bool colored_ = true;
  bool coloredGlyph_ = false;  // a Type 3 glyph of d0
  bool ownColors_ = false;     // a form walked in line: its colours are its own
  // The procedure of the last tiling pattern of this walk level, the pattern handler (a new one
  // after each marked-content container) and the shading handler.
  PatternProcCache_t patternProcs_{this};
  std::unique_ptr<PatternHandler_t> patterns_;
  std::unique_ptr<ShadingHandler_t> shadings_;
  // Kept on the root walker (and on pattern cells): the colour state with the converter of the
  // colour space in use.
  std::unique_ptr<ColorState_t> colors_;
  // Kept on the root walker: the font instances of the walker tree.
  std::unique_ptr<DocumentText_t> fonts_;
  std::unique_ptr<ImageHandler_t> images_;  // made on the first image
  SentStroke lastStroke_;
  bool strokeParamsSent_ = false;
  double lastFlatness_ = -1;  // -1: none sent yet; -2: unknown after a restore
  int32_t lastAdjust_ = 0;    // -1: unknown after a restore
  // Whether this walk ever sent a flatness, or stroke adjustment on: until then a restored
  // state still holds the defaults.
  bool flatnessEverSent_ = false, adjustEverSent_ = false;
};

// ------------------------------------------------------------------ the handlers' names

int32_t PathHandler_t::Paint(PDEPath path, bool clip) { return clip ? Owner->ClipPath(path) : Owner->HandlePath(path); }
int32_t PathHandler_t::EmitElements(PDEPath path) { return Owner->EmitPath(path); }

void ContainerHandler_t::Handle(PDEContainer element) { Owner->HandleContainer(element); }
bool ContainerHandler_t::Begin(PDEContainer element, ASAtom tag) {
  return Owner->BeginContainer(element, tag) != nullptr;
}
void ContainerHandler_t::End(ASAtom tag) {
  const char* name = tag != ASAtomNull ? wpdf::ASAtomGetString(tag) : nullptr;
  if (!name) return;
  const bool group = !std::strcmp(name, "VornPNGr");
  if (group || !std::strcmp(name, "OC") || !std::strcmp(name, "Layer"))
    Owner->consumer_->JobStructure(group ? "ENDGROUP" : "ENDLAYER", nullptr, 0);
}
bool ContainerHandler_t::BeginOCG(CosObj ocg) { return Owner->BeginOCG(ocg); }
bool ContainerHandler_t::BeginOCMD(PDEContainer element, CosObj ocmd) { return Owner->BeginOCMD(element, ocmd); }

void ExtGStateHandler_t::Apply(int32_t kind) { Owner->ApplyExtGState(kind); }
void ExtGStateHandler_t::FlushSoftMask() { Owner->FlushSoftMask(); }

// Forced, everything is sent again: the consumer is a new group whose state is not known here.
void StrokeState_t::ApplyStrokeParams(bool force) {
  if (force) {
    PdfContentWalker* root = Owner->Root();
    root->strokeParamsSent_ = false;
    root->lastAdjust_ = -1;
  }
  Owner->SendStrokeParams();
}
void StrokeState_t::ApplyFlatness(bool force) {
  PdfContentWalker* root = Owner->Root();
  if (force) root->ForgetFlatness();
  Owner->SendFlatness(root);
}

// ------------------------------------------------------------------------ clip handler

ClipHandler_t::ClipHandler_t(PdfContentWalker* walker, ClipHandler_t* parent, bool shared)
    : Walker(walker),
      Levels(parent->Levels),
      InheritedLevels(parent->Levels),
      ClippedAway(parent->ClippedAway),
      Shared(shared ? 1 : 0),
      parent_(parent),
      elems_(parent->elems_),
      sent_(parent->sent_),
      levels_(parent->levels_),
      inherited_(parent->elems_.size()) {
  Take(parent->Current);
  Hold(&keep_, parent->keep_);
}

ClipHandler_t::~ClipHandler_t() {
  Take(nullptr);
  Hold(&keep_, nullptr);
}

void ClipHandler_t::Hold(PDEClip* held, PDEClip clip) {
  if (clip == *held) return;
  if (clip) wpdf::PDEAcquire(clip);
  PDEClip old = *held;
  *held = clip;
  if (old) {
    try {
      wpdf::PDERelease(old);
    } catch (const WPDFLibException&) {
    }
  }
}

void ClipHandler_t::Take(PDEClip clip) { Hold(&Current, clip); }

void ClipHandler_t::PopTo(size_t keep) {
  while (elems_.size() > keep) {
    for (int32_t i = 0; i < levels_.back(); ++i) Walker->consumer_->PopClip();
    Levels -= levels_.back();
    elems_.pop_back();
    sent_.pop_back();
    levels_.pop_back();
  }
  if (keep < inherited_) {
    // Levels of the parent's clip are gone from the consumer: the parent's handler forgets them.
    inherited_ = keep;
    InheritedLevels = Levels;
    if (parent_) {
      parent_->elems_.resize(keep);
      parent_->sent_.resize(keep);
      parent_->levels_.resize(keep);
      parent_->Levels = Levels;
      parent_->Take(nullptr);  // its clip object is no longer the one in force
    }
  }
}

void ClipHandler_t::WrongObject(ASInt32 type) {
  Walker->job_->Producer->Report("odlppdf_content", __LINE__, 3, "DARAROZE:WRONGCLIPOBJECT",
                                 "Clip object type %s not supported.", ODLPPDF_PDETypeName(type));
}

bool ClipHandler_t::SetClip(PDEClip clip) {
  if (clip && clip == Current) return ClippedAway != 0;
  const ASInt32 n = clip ? wpdf::PDEClipGetNumElems(clip) : 0;
  std::vector<PDEElement> wanted;
  wanted.reserve(static_cast<size_t>(n > 0 ? n : 0));
  for (ASInt32 i = 0; i < n; ++i) wanted.push_back(wpdf::PDEClipGetElem(clip, i));
  size_t common = 0;
  while (common < elems_.size() && common < wanted.size() && elems_[common] == wanted[common]) ++common;
  const bool parentTruncated = common < inherited_;
  PopTo(common);
  Take(clip);
  Hold(&keep_, clip);
  if (parentTruncated && parent_) Hold(&parent_->keep_, clip);  // holds the parent's elements too
  auto result = [this](bool away) {
    ClippedAway = away ? 1 : 0;
    return away;
  };
  for (size_t i = 0; i < common; ++i) {
    if (sent_[i] == kClipNoArea || sent_[i] == kClipLevelNoArea) return result(true);
    if (sent_[i] == kClipRefused) return result(false);
  }
  for (size_t i = common; i < wanted.size(); ++i) {
    PDEElement e = wanted[i];
    elems_.push_back(e);
    sent_.push_back(kClipNone);
    levels_.push_back(0);
    const ASInt32 type = e ? wpdf::PDEObjectGetType(e) : -1;
    if (type != kPDEPath && type != kPDEText && type != kPDEContainer) {
      WrongObject(type);
      return result(true);  // not reached: the identifier cancels the job
    }
    double m[6];
    wpdf::PDEElementGetMatrixDouble(e, m);
    if (!Walker->ApplyElementMatrix(m)) {  // a clip of no area
      sent_.back() = kClipNoArea;
      return result(true);
    }
    if (type == kPDEText) {
      // The glyph outlines of the text's clipping runs; nothing to clip with clips it all.
      if (Walker->Fonts().ClipText(*Walker, e, false)) {
        sent_.back() = kClipNoArea;
        return result(true);
      }
      sent_.back() = kClipLevel;
      levels_.back() = 1;
      ++Levels;
      continue;
    }
    if (type == kPDEContainer) {
      int32_t pushed = 0;
      const bool away = ClipGroup(e, &pushed);
      if (PendingTextClip) {
        // Text outlines still on the consumer's path: applied, or dropped when the group
        // clipped everything away.
        PendingTextClip = 0;
        if (away) {
          Walker->consumer_->Render(ODL_NO_RENDER);
        } else {
          Walker->consumer_->NZWClip();
          ++pushed;
        }
      }
      levels_.back() = pushed;
      Levels += pushed;
      sent_.back() = away ? kClipNoArea : kClipLevel;
      if (away) return result(true);
      continue;
    }
    const auto r = static_cast<PathResult>(PathHandler_t(Walker).Paint(e, true));
    if (r == kPathRefused) {
      sent_.back() = kClipRefused;
      return result(false);
    }
    // Sent without segments the path still clips: it clips everything away.
    levels_.back() = 1;
    ++Levels;
    sent_.back() = r == kPathSegments ? kClipLevel : kClipLevelNoArea;
    if (r != kPathSegments) return result(true);
  }
  return result(false);
}

bool ClipHandler_t::ClipGroup(PDEElement element, int32_t* levels, int depth) {
  const ASInt32 type = element ? wpdf::PDEObjectGetType(element) : -1;
  if (type != kPDEContainer) {
    WrongObject(type);
    return true;
  }
  // The library nests marked content a bounded number of levels; this bounds the walk of a
  // group on its own.
  if (depth > kPDEMaxContainerDepth) return true;
  PDEContent content = wpdf::PDEContainerGetContent(element);
  const ASInt32 n = content ? wpdf::PDEContentGetNumElems(content) : 0;
  for (ASInt32 i = 0; i < n; ++i) {
    PDEElement child = wpdf::PDEContentGetElem(content, i);
    const ASInt32 t = child ? wpdf::PDEObjectGetType(child) : -1;
    if (t != kPDEPath && t != kPDEText && t != kPDEContainer) {
      WrongObject(t);
      return true;  // not reached: the identifier cancels the job
    }
    double m[6];
    wpdf::PDEElementGetMatrixDouble(child, m);
    if (!Walker->ApplyElementMatrix(m)) return true;  // of no area
    if (t == kPDEText) {
      // The outlines stay on the consumer's path until a path or the group's end applies them.
      if (Walker->Fonts().ClipText(*Walker, child, true)) {
        PendingTextClip = 0;  // the outlines went with the failed text
        return true;
      }
      PendingTextClip = 1;
    } else if (t == kPDEPath) {
      if (PendingTextClip) {
        PendingTextClip = 0;
        Walker->consumer_->NZWClip();
        ++*levels;
      }
      const auto r = static_cast<PathResult>(PathHandler_t(Walker).Paint(child, true));
      if (r != kPathRefused) ++*levels;
      if (r == kPathEmpty || r == kPathClosedOnly) return true;
    } else if (ClipGroup(child, levels, depth + 1)) {
      return true;
    }
  }
  return false;
}

void ClipHandler_t::HandBack() {
  parent_->elems_ = elems_;
  parent_->sent_ = sent_;
  parent_->levels_ = levels_;
  parent_->Levels = Levels;
  parent_->ClippedAway = ClippedAway;
  parent_->Take(Current);
  Hold(&parent_->keep_, keep_);
}

void ClipHandler_t::End() {
  if (done_) return;
  done_ = true;
  if (Shared && parent_) {
    HandBack();
  } else {
    PopTo(inherited_);
    Levels = 0;
  }
  Take(nullptr);
  Hold(&keep_, nullptr);
}

void ClipHandler_t::Abandon() {
  if (done_) return;
  done_ = true;
  if (Shared && parent_) HandBack();
  Take(nullptr);
  Hold(&keep_, nullptr);
}

}  // namespace

int32_t ODLPPDF_SetPathRealsLimit(int32_t reals) {
  const int32_t previous = gPathRealsLimit;
  gPathRealsLimit = reals > 0 && reals < kMaxPathReals ? reals : kMaxPathReals;
  return previous;
}

std::unique_ptr<ContentWalker_t> ODLPPDF_NewPdfContentWalker(Job_t* job, ODL_TBase* consumer, ContentKind kind) {
  return std::make_unique<PdfContentWalker>(job, consumer, kind, nullptr);
}
