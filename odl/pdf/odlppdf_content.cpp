// The content walker of the PDF producer: the elements of a page's content (paths, forms,
// marked-content containers) as graphics-stream operations on the consumer, each element under
// its own matrix (the CTM at the walk's start times the element's matrix), with its clip, its
// paint and its stroke parameters. Forms are walked by nested walkers under their matrix and
// clipped to their box; colour and stroke state a form does not set is found in the walkers
// above it.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "odlppdf_colorspace.h"
#include "odlppdf_job.h"
#include "odlppdf_transparency.h"
#include "odlppdf_utils.h"
#include "odlppdf_zrm.h"
#include "vuro/array_baseclass.h"

namespace {

constexpr double kMatrixTolerance = 1.1920928955078125e-7;    // 2^-23
constexpr double kSmallDeterminant = 1.4210854715202004e-14;  // 2^-46
// Walkers nested in each other (forms within forms, containers within containers); the library
// stops earlier, this bounds the walk on its own.
constexpr int kMaxWalkDepth = 300;
// Reals of one path: a path the library reports larger than this is refused rather than copied.
constexpr ASInt32 kMaxPathReals = 1 << 26;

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

class PdfContentWalker : public ContentWalker_t {
 public:
  PdfContentWalker(Job_t* job, ODL_TBase* consumer, ContentKind kind, PdfContentWalker* parent)
      : ContentWalker_t(job, consumer, kind), parent_(parent), depth_(parent ? parent->depth_ + 1 : 0) {}

  void Walk(PDEContent content) override {
    job_->Producer->CheckAbort(0);
    if (!content) return;
    BeginWalk();
    const ASInt32 n = wpdf::PDEContentGetNumElems(content);
    for (ASInt32 i = 0; i < n; ++i) {
      job_->Producer->CheckAbort(0);
      WalkElement(wpdf::PDEContentGetElem(content, i));
    }
    EndWalk();
  }

  void WalkSingleForm(PDEForm form) override {
    job_->Producer->CheckAbort(0);
    if (!form) return;
    BeginWalk();
    HandleForm(form);
    EndWalk();
  }

  void SaveState() override { consumer_->GstateSave(); }
  void RestoreState() override {
    consumer_->GstateRestore();
    Forget();
  }

 private:
  void BeginWalk() {
    SetIdentity(applied_);
    const double* ctm = consumer_->GetMatrix();
    if (ctm)
      std::memcpy(saved_, ctm, sizeof saved_);
    else
      SetIdentity(saved_);
    clips_.clear();
  }

  void EndWalk() {
    FlushSoftMask();
    PopClips(0);
    consumer_->SetMatrix(saved_);
    SetIdentity(applied_);
  }

  // Caches of what was sent are dropped when the consumer's state was restored underneath.
  void Forget() {
    for (PdfContentWalker* w = this; w; w = w->parent_) {
      if (w->colors_) w->colors_->Reset();  // colorants defined inside the restored state are gone with it
      w->strokeParamsSent_ = false;
      w->lastFlatness_ = -1;
      w->lastAdjust_ = 0;
    }
  }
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

  void WalkElement(PDEElement element) {
    if (!element) {
      Report(__LINE__, 4, "CNTELEM", "Content element is void.");
      job_->Producer->Abort(1);
      job_->Producer->CheckAbort(0);
      return;
    }
    const ASInt32 type = wpdf::PDEObjectGetType(element);
    const bool marked = type == kPDEPlace || type == kPDEContainer;
    if (!marked && !ApplyClip(wpdf::PDEElementGetClip(element))) return;
    double m[6];
    wpdf::PDEElementGetMatrixDouble(element, m);
    if (!ApplyElementMatrix(m)) {
      Report(__LINE__, 2, "SMALLSCALE", "Encountered an object with very small scaling. This object is not rendered.");
      return;
    }
    hasGState_ = wpdf::PDEElementGetGState(element, &gstate_);
    if (!hasGState_) gstate_ = PDEGraphicState{};
    switch (type) {
      case kPDEPath:
        HandlePath(element);
        break;
      case kPDEForm:
        HandleForm(element);
        break;
      case kPDEPS:
        Report(__LINE__, 2, "WRONGOBJECT", "PS Object is not supported.");
        break;
      case kPDEPlace:
        break;
      case kPDEContainer:
        HandleContainer(element);
        break;
      case kPDEText:
      case kPDEImage:
      case kPDEShading:
        break;  // drawn by their own handlers
      case kPDEUnknown: {
        const char* name = wpdf::PDEUnknownGetOpName(element);
        job_->Producer->Report("odlppdf_content", __LINE__, 1, "WRONGOBJECT",
                               "Unknown operator <%s> encountered and ignored.", name ? name : "");
        break;
      }
      default:
        job_->Producer->Report("odlppdf_content", __LINE__, 3, "WRONGOBJECT", "Object type %d not supported.",
                               static_cast<int>(type));
        break;
    }
  }

  // ---------------------------------------------------------------------------- clips

  // Makes the consumer's clip the element's: the levels past the common prefix of clip
  // elements are popped, the new ones pushed. False when the clip leaves nothing visible.
  bool ApplyClip(PDEClip clip) {
    const ASInt32 n = clip ? wpdf::PDEClipGetNumElems(clip) : 0;
    std::vector<PDEElement> wanted;
    wanted.reserve(static_cast<size_t>(n > 0 ? n : 0));
    for (ASInt32 i = 0; i < n; ++i) wanted.push_back(wpdf::PDEClipGetElem(clip, i));
    size_t common = 0;
    while (common < clips_.size() && common < wanted.size() && clips_[common] == wanted[common]) ++common;
    PopClips(common);
    for (size_t i = common; i < wanted.size(); ++i) {
      PDEElement e = wanted[i];
      clips_.push_back(e);
      if (!e || wpdf::PDEObjectGetType(e) != kPDEPath) continue;  // text clips come with text
      double m[6];
      wpdf::PDEElementGetMatrixDouble(e, m);
      if (!ApplyElementMatrix(m)) return false;  // a clip of no area
      const ASInt32 op = wpdf::PDEPathGetPaintOp(e);
      // Refused or not, the clip is sent, so that the consumer's clip levels stay ours.
      consumer_->ObjectLineart(0, 0, 0, nullptr);
      EmitPath(e);
      if (op & kPDEClipEvenOdd)
        consumer_->EOClip();
      else
        consumer_->NZWClip();
    }
    return true;
  }

  void PopClips(size_t keep) {
    while (clips_.size() > keep) {
      PDEElement e = clips_.back();
      clips_.pop_back();
      if (e && wpdf::PDEObjectGetType(e) == kPDEPath) consumer_->PopClip();
    }
  }

  // ---------------------------------------------------------------------------- paths

  // Sends the segments of a path; false when it holds none.
  bool EmitPath(PDEPath path) {
    const ASInt32 count = wpdf::PDEPathGetData(path, nullptr, 0);
    if (count <= 0) return false;
    if (count > kMaxPathReals) {
      Report(__LINE__, 3, "NOMEM", "Path too large.");
      return false;
    }
    float small[256];
    std::vector<float> big;
    float* d = small;
    if (count > 256) {
      big.resize(static_cast<size_t>(count));
      d = big.data();
    }
    const ASInt32 n = wpdf::PDEPathGetData(path, d, count);
    double cx = 0, cy = 0, sx = 0, sy = 0;
    bool any = false;
    for (ASInt32 i = 0; i < n;) {
      const int kind = static_cast<int>(d[i++]);
      static const int kArgs[7] = {2, 2, 6, 4, 4, 4, 0};
      if (kind < 0 || kind > 6 || i + kArgs[kind] > n) break;
      const float* a = d + i;
      i += kArgs[kind];
      switch (kind) {
        case kPDEMoveTo:
          consumer_->Moveto(cx = sx = a[0], cy = sy = a[1]);
          break;
        case kPDELineTo:
          consumer_->Lineto(cx = a[0], cy = a[1]);
          break;
        case kPDECurveTo:
          consumer_->Curveto(a[0], a[1], a[2], a[3], cx = a[4], cy = a[5]);
          break;
        case kPDECurveToV:
          consumer_->Curveto(cx, cy, a[0], a[1], a[2], a[3]);
          cx = a[2];
          cy = a[3];
          break;
        case kPDECurveToY:
          consumer_->Curveto(a[0], a[1], a[2], a[3], a[2], a[3]);
          cx = a[2];
          cy = a[3];
          break;
        case kPDERect:
          consumer_->Moveto(a[0], a[1]);
          consumer_->Lineto(a[0] + a[2], a[1]);
          consumer_->Lineto(a[0] + a[2], a[1] + a[3]);
          consumer_->Lineto(a[0], a[1] + a[3]);
          consumer_->ClosePath();
          cx = sx = a[0];
          cy = sy = a[1];
          break;
        default:
          consumer_->ClosePath();
          cx = sx;
          cy = sy;
          break;
      }
      any = true;
    }
    return any;
  }

  // Sets the colour for painting with op (1 stroke, 2 fill, 4 even-odd fill): the space and
  // the value are found climbing out of forms; the converter is kept while the space stays.
  void Paint(int32_t op) {
    if (op != 1 && op != 2 && op != 4) {
      job_->Producer->Report("odlppdf_content", __LINE__, 4, "BDPAINTOP", "Unrecognized color paint operation %d",
                             static_cast<int>(op));
      job_->Producer->Abort(1);
      job_->Producer->CheckAbort(0);
      return;
    }
    if (kind_ == ContentKind::Pattern || kind_ == ContentKind::Glyph) return;  // coloured from outside
    const bool stroke = op == 1;
    const ASUns32 spaceBit = stroke ? kPDEStrokeCSpaceWasSet : kPDEFillCSpaceWasSet;
    const ASUns32 valueBit = stroke ? kPDEStrokeCValueWasSet : kPDEFillCValueWasSet;
    PdfContentWalker* w = this;
    while (!(w->hasGState_ && (w->gstate_.wasSet & spaceBit)) && w->parent_ && w->kind_ != ContentKind::Pattern) {
      w->reusable_ = false;
      w = w->parent_;
    }
    const bool haveSpace = w->hasGState_ && (w->gstate_.wasSet & spaceBit);
    PDEColorSpace space = haveSpace ? (stroke ? w->gstate_.strokeColorSpace : w->gstate_.fillColorSpace) : nullptr;
    const PDEColorValue* value = nullptr;
    for (PdfContentWalker* v = this; v; v = v->parent_) {
      if (v->hasGState_ && (v->gstate_.wasSet & valueBit)) {
        value = stroke ? &v->gstate_.strokeColorValue : &v->gstate_.fillColorValue;
        break;
      }
      if (v == w || v->kind_ == ContentKind::Pattern) break;
      v->reusable_ = false;
    }
    // The initial colour: black in DeviceGray.
    static const PDEColorValue kBlack = [] {
      PDEColorValue b;
      b.count = 1;
      return b;
    }();
    if (!haveSpace && !value) value = &kBlack;
    ColorState_t& colors = Colors();
    colors.Context.Overprint = overprint_;
    colors.Context.OverprintMode = overprintMode_;
    colors.Context.Isolated = IsolatedGroup();
    colors.Context.Intent = FindRenderingIntent();
    if (!IsAllOrNone(space)) colors.UpdateHalftone(FindHalftone());
    colors.Context.Transfer = FindTransfer();
    static const double kIdentity[6] = {1, 0, 0, 1, 0, 0};
    // The content's default colour space replaces a device space it names.
    PDEColorSpace substitute = DefaultSpace(space);
    struct Release {
      PDEColorSpace s;
      ~Release() {
        if (s) wpdf::PDERelease(s);
      }
    } release{substitute};
    colors.Paint(substitute ? substitute : space, kIdentity, value);
  }

  ColorState_t& Colors() {
    PdfContentWalker* root = Root();
    if (!root->colors_) root->colors_ = std::make_unique<ColorState_t>(job_, consumer_);
    root->colors_->SetConsumer(consumer_);
    return *root->colors_;
  }

  // The ExtGState of this walker's current element; null when its graphic state has none.
  CosObj ExtGState() const {
    if (!hasGState_ || !(gstate_.wasSet & kPDEExtGStateWasSet)) return CosObj();
    return wpdf::CosObjGetType(gstate_.extGState) == CosDict ? gstate_.extGState : CosObj();
  }
  static bool Has(CosObj gs, ASAtom key) { return wpdf::CosObjGetType(gs) == CosDict && wpdf::CosDictKnown(gs, key); }

  // Overprint: for a stroke the nearest OP; for anything else the nearest op, or the OP of the
  // ExtGState that has OP only. The climb ends after a pattern cell.
  bool FindOverprint(bool stroke) {
    for (PdfContentWalker* w = this; w; w = w->parent_) {
      CosObj gs = w->ExtGState();
      if (stroke) {
        if (Has(gs, PDFATOM("OP"))) return wpdf::PDEExtGStateGetOPStroke(gs);
      } else if (Has(gs, PDFATOM("op"))) {
        return wpdf::PDEExtGStateGetOPFill(gs);
      } else if (Has(gs, PDFATOM("OP"))) {
        return wpdf::PDEExtGStateGetOPStroke(gs);
      }
      if (w->kind_ == ContentKind::Pattern) break;
    }
    return false;
  }
  int32_t FindOverprintMode() {
    for (PdfContentWalker* w = this; w; w = w->parent_) {
      CosObj gs = w->ExtGState();
      if (Has(gs, PDFATOM("OPM"))) return wpdf::PDEExtGStateGetOPM(gs);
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
    return resources;
  }

  // DefaultGray, DefaultRGB or DefaultCMYK of the content for a device space (a new reference
  // the caller releases); null for other spaces and when the content has none.
  PDEColorSpace DefaultSpace(PDEColorSpace space) {
    if (!space) return nullptr;
    const ASAtom family = wpdf::PDEColorSpaceGetName(space);
    const ASAtom key = family == PDFATOM("DeviceGray")   ? PDFATOM("DefaultGray")
                       : family == PDFATOM("DeviceRGB")  ? PDFATOM("DefaultRGB")
                       : family == PDFATOM("DeviceCMYK") ? PDFATOM("DefaultCMYK")
                                                         : ASAtomNull;
    if (key == ASAtomNull) return nullptr;
    CosObj resources = Resources();
    CosObj spaces =
        wpdf::CosObjGetType(resources) == CosDict ? wpdf::CosDictGet(resources, PDFATOM("ColorSpace")) : CosObj();
    CosObj def = wpdf::CosObjGetType(spaces) == CosDict ? wpdf::CosDictGet(spaces, key) : CosObj();
    const CosType t = wpdf::CosObjGetType(def);
    if (t != CosName && t != CosArray) return nullptr;
    try {
      return wpdf::PDEColorSpaceCreateFromCosObj(def);
    } catch (const WPDFLibException&) {
      return nullptr;  // a default that is no colour space leaves the device space
    }
  }

  // The HT of the nearest ExtGState that has one (null when none), not climbing out of a
  // pattern cell.
  CosObj FindHalftone() {
    for (PdfContentWalker* w = this; w; w = w->parent_) {
      CosObj gs = w->ExtGState();
      if (Has(gs, PDFATOM("HT"))) return wpdf::CosDictGet(gs, PDFATOM("HT"));
      if (w->kind_ == ContentKind::Pattern) break;
    }
    return CosObj();
  }
  // The TR2, else TR, of the nearest ExtGState that has either (null when none).
  CosObj FindTransfer() {
    for (PdfContentWalker* w = this; w; w = w->parent_) {
      CosObj gs = w->ExtGState();
      if (Has(gs, PDFATOM("TR2"))) return wpdf::CosDictGet(gs, PDFATOM("TR2"));
      if (Has(gs, PDFATOM("TR"))) return wpdf::CosDictGet(gs, PDFATOM("TR"));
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
      if (w->kind_ == ContentKind::Pattern) break;
    }
    return ASAtomNull;
  }

  // ------------------------------------------------------------- transparency state

  struct TransparencyParams {
    bool hasBlendMode = false, hasSoftMask = false, hasStrokeAlpha = false, hasFillAlpha = false;
    ASAtom blendMode = ASAtomNull;
    PdfContentWalker* softMaskWalker = nullptr;  // whose ExtGState holds the /SMask
    double strokeAlpha = 1, fillAlpha = 1;
    double softMaskMatrix[6] = {1, 0, 0, 1, 0, 0};
  };

  // The nearest BM, SMask, CA and ca, climbing to the first transparency group; the matrix maps
  // from the soft mask's walker to this one.
  void FindTransparencyParams(TransparencyParams& p) {
    for (PdfContentWalker* w = this; w; w = w->parent_) {
      CosObj gs = w->ExtGState();
      if (wpdf::CosObjGetType(gs) == CosDict) {
        if (!p.hasBlendMode && Has(gs, PDFATOM("BM"))) {
          p.blendMode = wpdf::PDEExtGStateGetBlendMode(gs);
          p.hasBlendMode = true;
        }
        if (!p.hasSoftMask && Has(gs, PDFATOM("SMask"))) {
          p.softMaskWalker = w;
          p.hasSoftMask = true;
        }
        if (!p.hasStrokeAlpha && Has(gs, PDFATOM("CA"))) {
          p.strokeAlpha = Real(wpdf::PDEExtGStateGetOpacityStroke(gs));
          p.hasStrokeAlpha = true;
        }
        if (!p.hasFillAlpha && Has(gs, PDFATOM("ca"))) {
          p.fillAlpha = Real(wpdf::PDEExtGStateGetOpacityFill(gs));
          p.hasFillAlpha = true;
        }
      }
      if (w->hasGroup_ || !w->parent_) break;
      if (!p.hasSoftMask) {
        const double* e = w->parent_->element_;
        double inv[6] = {0, 0, 0, 0, 0, 0};
        if (std::fabs(e[0] * e[3] - e[1] * e[2]) > 1e-20) ODLPPDF_MatrixInvert(inv, e);
        ODLPPDF_MatrixConcat(p.softMaskMatrix, inv, p.softMaskMatrix);
      }
      if (p.hasBlendMode && p.hasSoftMask && p.hasStrokeAlpha && p.hasFillAlpha) break;
    }
  }

  // Sends the transparency state for the next object: kind 1 a stroke, 0 a fill, 2 anything
  // else (painted as a fill).
  void ApplyExtGState(int32_t kind) {
    if (kind_ == ContentKind::Pattern || kind_ == ContentKind::Glyph) return;  // uncoloured content
    const bool stroke = kind == 1;
    overprintMode_ = FindOverprintMode();
    overprint_ = FindOverprint(stroke);
    consumer_->OverPrint(overprint_ ? 1 : 0);
    bool ais = false;
    for (PdfContentWalker* w = this; w; w = w->parent_) {
      CosObj gs = w->ExtGState();
      if (Has(gs, PDFATOM("AIS"))) {
        ais = wpdf::CosObjIsTrue(wpdf::CosDictGet(gs, PDFATOM("AIS")));
        break;
      }
    }
    consumer_->AIS(ais ? 1 : 0);
    TransparencyParams p;
    FindTransparencyParams(p);
    consumer_->BlendMode(BlendModeNumber(p.blendMode));
    consumer_->ConstantAlpha(stroke ? p.strokeAlpha : p.fillAlpha);
    FlushSoftMask();
    ApplySoftMask(p);
  }

  void FlushSoftMask() {
    if (pendingSoftMask_ > 0) consumer_->FlushProc(pendingSoftMask_);
    pendingSoftMask_ = 0;
  }

  // The soft mask in force as a procedure "odlduosoftmask" drawing its group, named by SMask;
  // SMask(none) when there is none or it is malformed (after its message).
  void ApplySoftMask(const TransparencyParams& p) {
    CosObj gs = p.softMaskWalker ? p.softMaskWalker->ExtGState() : CosObj();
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
    consumer_->Xfrm(p.softMaskMatrix);
    double set[6];
    ODLPPDF_FixedMatrixToMatrix(p.softMaskWalker->gstate_.softMaskMatrix, set);
    if (!ODLPPDF_MatrixIsZero(set)) consumer_->Xfrm(set);
    struct Restore {
      ODL_TBase* consumer;
      double* m;
      ~Restore() { consumer->SetMatrix(m); }
    } restore{consumer_, saved};

    SoftMask record{};
    bool valid = true;
    CosObj group = wpdf::CosDictGet(mask, wpdf::ASAtomFromString("G"));
    CosObj xgroup = wpdf::CosObjGetType(group) == CosStream
                        ? wpdf::CosDictGet(wpdf::CosStreamDict(group), wpdf::ASAtomFromString("Group"))
                        : CosObj();
    std::unique_ptr<ZRMColorSpace> groupModel;
    bool gray = false;
    if (wpdf::CosObjGetType(xgroup) != CosDict) {
      Report(__LINE__, 3, "ILLSMASKG",
             "An SMask dictionary was encountered without the mandatory G entry. The PDF file is invalid.");
      valid = false;
    } else {
      record.group = DefineSoftMaskGroup(group, xgroup, &groupModel, &gray);
      pendingSoftMask_ = record.group;
      if (!record.group) valid = false;
    }
    CosObj kind = wpdf::CosDictGet(mask, PDFATOM("S"));
    if (wpdf::CosObjGetType(kind) != CosName) {
      Report(__LINE__, 3, "ILLSMASKS",
             "An SMask dictionary was encountered without the mandatory S entry. The PDF file is invalid.");
      valid = false;
    } else {
      record.type = wpdf::CosNameValue(kind) == PDFATOM("Luminosity") ? 1 : 0;
    }
    if (valid && record.type == 1) {
      CosObj bc = wpdf::CosDictGet(mask, wpdf::ASAtomFromString("BC"));
      if (wpdf::CosObjGetType(bc) != CosNull && wpdf::CosObjGetType(bc) != CosArray) valid = false;
      job_->Producer->SoftMaskBackdrop(bc, groupModel.get(), gray, record.background);
    }
    if (valid)
      record.inverted = job_->Producer->SoftMaskTransferInverted(wpdf::CosDictGet(mask, PDFATOM("TR"))) ? 1 : 0;
    // A soft mask of which no value is settled is ignored rather than sent half made.
    consumer_->SMask(valid ? &record : nullptr);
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
    if (consumer_->GstateDepth() + 2 >= ODL_GSTATE_MAX || depth_ + 1 > kMaxWalkDepth) {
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
      PdfContentWalker inner(job_, sink, ContentKind::SoftMask, nullptr);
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
    static const PDEGraphicState kDefaults{};
    for (PdfContentWalker* w = this; w; w = w->parent_) {
      if (w->hasGState_ && (w->gstate_.wasSet & bit)) return w->gstate_;
      if (w->kind_ == ContentKind::Pattern || !w->parent_) break;
      w->reusable_ = false;
    }
    return kDefaults;
  }

  // Flatness, sent when it changes (never when no content set one), and stroke adjustment
  // (the SA of the nearest ExtGState) as the "StrokeAdjust" tag.
  void SendFlatnessAndAdjustment(PdfContentWalker* root) {
    const PDEGraphicState* flat = nullptr;
    for (PdfContentWalker* w = this; w; w = w->parent_) {
      if (w->hasGState_ && (w->gstate_.wasSet & kPDEFlatnessWasSet)) {
        flat = &w->gstate_;
        break;
      }
      if (w->kind_ == ContentKind::Pattern) break;
    }
    if (flat) {
      const double f = Real(flat->flatness);
      if (f != root->lastFlatness_) {
        root->lastFlatness_ = f;
        if (f > 0) consumer_->SetFlatness(f);
      }
    } else if (root->lastFlatness_ != -1 && root->lastFlatness_ != 1) {
      root->lastFlatness_ = 1;
      consumer_->SetFlatness(1);
    }
    int32_t sa = 0;
    for (PdfContentWalker* w = this; w; w = w->parent_) {
      CosObj gs = w->ExtGState();
      if (wpdf::CosObjGetType(gs) == CosDict) {
        sa = wpdf::PDEExtGStateGetSA(gs) ? 1 : 0;
        break;
      }
    }
    if (sa != root->lastAdjust_) {
      root->lastAdjust_ = sa;
      consumer_->SetTag(3, sa ? "StrokeAdjustMe" : nullptr);
    }
  }

  void SendStrokeParams() {
    StrokeParams s;
    s.width = Real(StateWith(kPDELineWidthWasSet).lineWidth);
    s.cap = StateWith(kPDELineCapWasSet).lineCap;
    s.join = StateWith(kPDELineJoinWasSet).lineJoin;
    s.miter = Real(StateWith(kPDEMiterLimitWasSet).miterLimit);
    const PDEGraphicState& dash = StateWith(kPDEDashWasSet);
    s.dashCount = std::min<ASInt32>(std::max<ASInt32>(dash.dashCount, 0), kPDEMaxDash);
    for (ASInt32 i = 0; i < s.dashCount; ++i) s.dash[i] = Real(dash.dash[i]);
    s.phase = Real(dash.dashPhase);
    PdfContentWalker* root = Root();
    SendFlatnessAndAdjustment(root);
    if (root->strokeParamsSent_ && root->lastStroke_ == s) return;
    consumer_->SetStrokeWidth(s.width);
    // The stream takes the full miter angle in degrees, 2 asin(1 / limit); the half turn is the
    // library's 16.16 value of pi / 2.
    const double limit = s.miter < 1 ? 1 : s.miter;
    consumer_->SetStrokeParams(s.cap, s.join, std::asin(1 / limit) * 180 / 1.57080078125);
    consumer_->SetDash(static_cast<uint32_t>(s.dashCount), s.dash, s.phase);
    root->lastStroke_ = s;
    root->strokeParamsSent_ = true;
  }

  void HandlePath(PDEPath path) {
    const ASInt32 op = wpdf::PDEPathGetPaintOp(path);
    if (op & (kPDEFill | kPDEEoFill)) {
      ApplyExtGState(0);
      Paint((op & kPDEEoFill) ? 4 : 2);
      if (consumer_->ObjectLineart(0, 0, 0, nullptr) >= 0 && EmitPath(path))
        consumer_->Render((op & kPDEEoFill) ? ODL_EO_FILL : ODL_NZW_FILL);
      else
        consumer_->Render(ODL_NO_RENDER);
    }
    if (op & kPDEStroke) {
      ApplyExtGState(1);
      Paint(1);
      SendStrokeParams();
      if (consumer_->ObjectLineart(0, 0, 0, nullptr) >= 0 && EmitPath(path))
        consumer_->Render(ODL_STROKE);
      else
        consumer_->Render(ODL_NO_RENDER);
    }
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
    if (depth_ + 1 > kMaxWalkDepth || consumer_->GstateDepth() + 2 >= ODL_GSTATE_MAX) {
      Report(__LINE__, 2, "FORMDEPTH", "Form nested too deeply; the form is not rendered.");
      return;
    }
    PDEContent content = wpdf::PDEFormGetContent(form);
    if (!content) {
      Report(__LINE__, 2, "FORMCONTENT", "Form content could not be read; the form is not rendered.");
      return;
    }
    const bool cacheable = job_->ProcCache && job_->Producer->SoftMaskDepth() == 0 && wpdf::CosObjIsIndirect(x);
    const std::pair<uint32_t, uint32_t> key{static_cast<uint32_t>(wpdf::CosObjGetID(x)),
                                            static_cast<uint32_t>(wpdf::CosObjGetGeneration(x)) & 0xFFFFu};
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
    Forget();  // colours inside the procedure are defined inside it
    ODL_TBase* sink = nullptr;
    const uint32_t id = consumer_->GblDefProc("odlduoform", options, &sink);
    if (options) VURO_Destruct(options);
    if (!sink) {
      if (id) consumer_->FlushProc(id);
      return;
    }
    bool reusable = false;
    try {
      PdfContentWalker inner(job_, sink, ContentKind::Form, this);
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

  // The options of a form's procedure: its BBox and, when it has one, its Matrix.
  VURO_Object* FormOptions(CosObj x) {
    VURO_Object* dict = VURO_New(VURO_DictClass());
    if (!dict) {
      Report(__LINE__, 4, "NOMEM", "Not enough memory to complete task");
      job_->Producer->Abort(1);
      job_->Producer->CheckAbort(0);
      return nullptr;
    }
    CosObj d = wpdf::CosStreamDict(x);
    for (const char* name : {"BBox", "Matrix"}) {
      CosObj a = wpdf::CosDictGet(d, wpdf::ASAtomFromString(name));
      if (wpdf::CosObjGetType(a) != CosArray) continue;
      const ASInt32 n = wpdf::CosArrayLength(a);
      if (n != (name[0] == 'B' ? 4 : 6)) continue;
      VURO_Object* array = VURO_New(VURO_ArrayClass());
      if (!array) continue;
      for (ASInt32 i = 0; i < n; ++i) {
        CosObj item = wpdf::CosArrayGet(a, i);
        const CosType t = wpdf::CosObjGetType(item);
        VURO_ArPutDoubleAt(array, t == CosInteger || t == CosFixed ? wpdf::CosFloatValue(item) : 0.0, -2);
      }
      if (VURO_DiPutStringKey(dict, array, kVURO_ObjectCopy, name) != 0) VURO_Destruct(array);
    }
    return dict;
  }

  // ---------------------------------------------------------------------------- containers

  // A marked-content sequence: its content walked in place (its elements' matrices are
  // relative to this content, its clip continues this walker's), between the structure markers
  // of optional content ("BEGINLAYER" ... "ENDLAYER"), the "Layer" tag and the private group
  // tag ("BEGINGROUP" ... "ENDGROUP"). With NONPRINTABLE, the content of a group that does not
  // print is left out (its markers are still sent).
  void HandleContainer(PDEContainer container) {
    job_->Producer->CheckAbort(0);
    PDEContent content = wpdf::PDEContainerGetContent(container);
    if (depth_ + 1 > kMaxWalkDepth) {
      Report(__LINE__, 2, "FORMDEPTH", "Marked content nested too deeply; its content is not rendered.");
      return;
    }
    notPrinting_ = false;
    const ASAtom tag = wpdf::PDEContainerGetMCTag(container);
    const char* end = BeginContainer(container, tag);
    struct Ender {
      ODL_TBase* consumer;
      const char* end;
      ~Ender() {
        if (end) consumer->JobStructure(end, nullptr, 0);
      }
    } ender{consumer_, end};
    if (!content || (job_->Producer->Options().nonprintable && notPrinting_)) return;
    const ASInt32 n = wpdf::PDEContentGetNumElems(content);
    ++depth_;
    struct Depth {
      int& d;
      ~Depth() { --d; }
    } guard{depth_};
    for (ASInt32 i = 0; i < n; ++i) {
      job_->Producer->CheckAbort(0);
      WalkElement(wpdf::PDEContentGetElem(content, i));
    }
  }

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
      if (!std::strcmp(t, "OCMD")) return BeginOCMD(container, dict) ? "ENDLAYER" : nullptr;
      if (!std::strcmp(t, "OCG")) return BeginOCG(dict) ? "ENDLAYER" : nullptr;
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
      // Layers directly on the page only (marked content is walked in place here).
      if (kind_ != ContentKind::Page || !hasDict) return nullptr;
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
    CosObj locked = wpdf::CosDictGet(ocg, PDFATOM("VornPNLck"));
    if (wpdf::CosObjGetType(locked) == CosBoolean) PutBool(layer, "LOCKED", wpdf::CosBooleanValue(locked));
    PDDoc doc = job_->PageWalk ? job_->PageWalk->Document : nullptr;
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

  struct StrokeParams {
    double width = 1, miter = 10, phase = 0;
    int32_t cap = 0, join = 0;
    ASInt32 dashCount = 0;
    double dash[kPDEMaxDash] = {};
    bool operator==(const StrokeParams& o) const {
      if (width != o.width || miter != o.miter || phase != o.phase || cap != o.cap || join != o.join ||
          dashCount != o.dashCount)
        return false;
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
  std::vector<PDEElement> clips_;
  PDEGraphicState gstate_{};
  bool hasGState_ = false;
  // Cleared when a look-up of inherited state had to climb out of this walker.
  bool reusable_ = true;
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
  // Kept on the root walker: the colour state with the converter of the colour space in use.
  std::unique_ptr<ColorState_t> colors_;
  StrokeParams lastStroke_;
  bool strokeParamsSent_ = false;
  double lastFlatness_ = -1;  // -1: none sent yet
  int32_t lastAdjust_ = 0;
};

}  // namespace

std::unique_ptr<ContentWalker_t> ODLPPDF_NewPdfContentWalker(Job_t* job, ODL_TBase* consumer, ContentKind kind) {
  return std::make_unique<PdfContentWalker>(job, consumer, kind, nullptr);
}
