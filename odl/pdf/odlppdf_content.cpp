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
    PopClips(0);
    consumer_->SetMatrix(saved_);
    SetIdentity(applied_);
  }

  // Caches of what was sent are dropped when the consumer's state was restored underneath.
  void Forget() {
    for (PdfContentWalker* w = this; w; w = w->parent_) {
      if (w->colors_) w->colors_->Reset();  // colorants defined inside the restored state are gone with it
      w->strokeParamsSent_ = false;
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
    colors.Context.Overprint = FindOverprint(stroke);
    colors.Context.OverprintMode = FindOverprintMode();
    colors.Context.Isolated = IsolatedGroup();
    colors.Context.Intent = FindRenderingIntent();
    static const double kIdentity[6] = {1, 0, 0, 1, 0, 0};
    colors.Paint(space, kIdentity, value);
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
  // The rendering intent in force; null (RelativeColorimetric) when none was set.
  ASAtom FindRenderingIntent() {
    for (PdfContentWalker* w = this; w; w = w->parent_) {
      if (w->hasGState_ && (w->gstate_.wasSet & kPDEIntentWasSet)) return w->gstate_.renderingIntent;
      if (w->kind_ == ContentKind::Pattern) break;
    }
    return ASAtomNull;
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
    if (root->strokeParamsSent_ && root->lastStroke_ == s) return;
    consumer_->SetStrokeWidth(s.width);
    consumer_->SetStrokeParams(s.cap, s.join, s.miter);
    consumer_->SetDash(static_cast<uint32_t>(s.dashCount), s.dash, s.phase);
    root->lastStroke_ = s;
    root->strokeParamsSent_ = true;
  }

  void HandlePath(PDEPath path) {
    const ASInt32 op = wpdf::PDEPathGetPaintOp(path);
    if (op & (kPDEFill | kPDEEoFill)) {
      Paint((op & kPDEEoFill) ? 4 : 2);
      if (consumer_->ObjectLineart(0, 0, 0, nullptr) >= 0 && EmitPath(path))
        consumer_->Render((op & kPDEEoFill) ? ODL_EO_FILL : ODL_NZW_FILL);
      else
        consumer_->Render(ODL_NO_RENDER);
    }
    if (op & kPDEStroke) {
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
    if (cacheable) {
      auto it = job_->ProcCache->procs.find(key);
      if (it != job_->ProcCache->procs.end()) {
        consumer_->ExecProc(it->second, nullptr);
        return;
      }
    }
    VURO_Object* options = FormOptions(x);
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

  void HandleContainer(PDEContainer container) {
    PDEContent content = wpdf::PDEContainerGetContent(container);
    if (!content) return;
    if (depth_ + 1 > kMaxWalkDepth) {
      Report(__LINE__, 2, "FORMDEPTH", "Marked content nested too deeply; its content is not rendered.");
      return;
    }
    // The container's elements have matrices relative to this content, and its clip continues
    // this walker's: they are walked in place.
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
  // Kept on the root walker: the colour state with the converter of the colour space in use.
  std::unique_ptr<ColorState_t> colors_;
  StrokeParams lastStroke_;
  bool strokeParamsSent_ = false;
};

}  // namespace

std::unique_ptr<ContentWalker_t> ODLPPDF_NewPdfContentWalker(Job_t* job, ODL_TBase* consumer, ContentKind kind) {
  return std::make_unique<PdfContentWalker>(job, consumer, kind, nullptr);
}
