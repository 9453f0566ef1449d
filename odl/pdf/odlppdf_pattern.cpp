// Tiling patterns as procedures and shadings as shading-model objects (see odlppdf_pattern.h).
#include "odlppdf_pattern.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "odl/odl_pipeclass.h"
#include "odl/twm_colorconvertor.h"
#include "odl/zrm_meshshading.h"
#include "odl/zrm_shading.h"
#include "odl/zrm_shadingvisitor.h"
#include "odlppdf_utils.h"
#include "odlppdf_zrm.h"
#include "vuro/array_baseclass.h"

namespace {

// Turns the tiling patterns and shadings met by a content walker into calls on its consumer. For a
// tiling pattern, Select reuses the procedure in the shared cache or runs Define, the cell walk
// and EndProc in that order, then makes the procedure current. For a shading, both entry points
// end in Draw, which parses and checks the object, converts its colours, applies transfer
// functions and hands the result over with its own reference. Procedure ids, pattern references
// and transfer functions are held by hand, so the order in which they are replaced and released
// matters throughout.
constexpr const char* kModule = "odlppdf_pattern";

// The message is passed through "%s" so that a percent sign in it is not read as a format. It is
// reported before Abort, so the cause is on record when CheckAbort acts on the abort.
void Cancel(ODLP_TPDF* producer, int32_t line, int32_t severity, const char* id, const char* text) {
  producer->Report(kModule, line, severity, id, "%s", text);
  producer->Abort(1);
  producer->CheckAbort(0);
}

// Mesh shadings and tiling patterns are streams, function-based, axial and radial shadings plain
// dictionaries; both are reduced to a dictionary here. Other types give a default CosObj, which
// lets Entry be called on the result of a failed lookup.
CosObj DictOf(CosObj o) {
  if (wpdf::CosObjGetType(o) == CosStream) return wpdf::CosStreamDict(o);
  return wpdf::CosObjGetType(o) == CosDict ? o : CosObj();
}

CosObj Entry(CosObj o, const char* key) {
  CosObj d = DictOf(o);
  return wpdf::CosObjGetType(d) == CosDict ? wpdf::CosDictGet(d, wpdf::ASAtomFromString(key)) : CosObj();
}

// Integers and reals both count as numbers in a PDF; a missing entry or another type gives the
// fallback.
double Number(CosObj o, double fallback) {
  const CosType t = wpdf::CosObjGetType(o);
  return t == CosInteger || t == CosFixed ? wpdf::CosFloatValue(o) : fallback;
}

// An array of the numbers given, handed to the dictionary as an owned object.
void PutNumbers(ODLP_TPDF* producer, VURO_Object* dict, const char* key, const double* v, int n) {
  VURO_Object* array = VURO_New(VURO_ArrayClass());
  if (!array) {
    // The caller holds the dictionary by a plain pointer and has no cleanup of its own for a
    // failure in here, so it is freed before the job is cancelled.
    VURO_Destruct(dict);
    Cancel(producer, __LINE__, 4, "NOMEM", "Not enough memory to complete task");
  }
  for (int i = 0; i < n; ++i) VURO_ArPutDoubleAt(array, v[i], -2);
  // The dictionary owns the array from here on (freed with it).
  const int32_t rc = VURO_DiPutStringKey(dict, array, kVURO_ObjectCopy, key);
  // On failure the dictionary has not taken the array over, so both have to be freed separately.
  if (rc != 0) {
    VURO_Destruct(array);
    VURO_Destruct(dict);
    producer->Report(kModule, __LINE__, 4, "DOVUDIERROR", "Unexpected DOVUDI error %d", static_cast<int>(rc));
    producer->Abort(1);
    producer->CheckAbort(0);
  }
}

// As in PutNumbers, a failure frees the dictionary before aborting; a caller must not touch it
// after that.
void Put(ODLP_TPDF* producer, VURO_Object* dict, const char* key, const void* value, int32_t kind) {
  const int32_t rc = VURO_DiPutStringKey(dict, value, kind, key);
  if (rc != 0) {
    VURO_Destruct(dict);
    producer->Report(kModule, __LINE__, 4, "DOVUDIERROR", "Unexpected DOVUDI error %d", static_cast<int>(rc));
    producer->Abort(1);
    producer->CheckAbort(0);
  }
}

// The shading pipe in the chain after the consumer: followed pipe by pipe; null when a
// component that is no pipe ends the chain first.
ODL_TPipe* FindShadingPipe(ODL_TBase* consumer) {
  ODL_TBase* at = consumer;
  // The hop limit ends the search if the chain runs in a circle. The pipe returned carries no
  // extra reference: it stays usable as long as the chain holds it.
  for (int hops = 0; at && hops < 64; ++hops) {
    auto* pipe = dynamic_cast<ODL_TPipe*>(at);
    if (!pipe) return nullptr;
    if (!std::strcmp(pipe->ClassName(), "ODL_TPipeShading")) return pipe;
    ODL_TBase* next = pipe->Next();
    if (next) ODL_ConsumerRelease(next);  // the chain holds it while we look
    at = next;
  }
  return nullptr;
}

// The shading model's visitors: the visited shading's converted copy, or a logic error.
ZRMShading* Visit(ZRMShading* s, ZRMShadingConvertVisitor& visitor) {
  // The visitor keeps its result until TakeShading fetches it, so Accept must come first. The
  // logic error is not caught in Draw, whose handler there covers runtime errors from the colour
  // space test.
  s->Accept(visitor);
  ZRMShading* out = visitor.TakeShading();
  if (!out) throw std::logic_error("ShadingHandler_t::Draw(): the shading visitor built nothing");
  return out;
}

}  // namespace

// ------------------------------------------------------------------- procedure cache

PatternProcCache_t::~PatternProcCache_t() {
  // FlushProc reaches the consumer and may throw; an exception leaving a destructor would end the
  // process.
  try {
    Flush();
  } catch (...) {
  }
}

// The old procedure is flushed while its id is still known. The new pattern is acquired before the
// old one is released, so that setting the pattern already held cannot drop its last reference in
// between.
void PatternProcCache_t::Set(PDEPattern pattern, uint32_t id, bool colored) {
  if (ProcId) Owner->OwnerConsumer()->FlushProc(ProcId);
  if (pattern) wpdf::PDEAcquire(pattern);
  if (Pattern) wpdf::PDERelease(Pattern);
  Pattern = pattern;
  ProcId = id;
  Colored = colored;
}

// Leaves the cache empty, with id 0 standing for no procedure, so a second call does nothing.
void PatternProcCache_t::Flush() {
  if (ProcId) Owner->OwnerConsumer()->FlushProc(ProcId);
  if (Pattern) wpdf::PDERelease(Pattern);
  Pattern = nullptr;
  ProcId = 0;
  Colored = true;
}

// --------------------------------------------------------------------- tiling patterns

PatternHandler_t::PatternHandler_t(PatternOwner_t* owner, PatternProcCache_t* procs) : Owner(owner), procs_(procs) {
  // Starts without a current procedure. Uncoloured content leaves the consumer's colour alone,
  // here and in Select.
  if (Owner->OwnerColored()) Owner->OwnerConsumer()->SetProcColor(0);
}

PatternHandler_t::~PatternHandler_t() {
  // The procedure is not flushed here: Select hands its id to the cache, when there is one, and
  // the cache flushes it.
  if (Pattern) wpdf::PDERelease(Pattern);
  if (Sink) ODL_ConsumerRelease(Sink);
}

int32_t PatternHandler_t::Select(PDEPattern pattern, const double matrix[6]) {
  if (!Owner->OwnerColored()) return 0;
  // The match is on the pattern object alone; the matrix plays a part only when a procedure is
  // defined.
  if (pattern == Pattern) return Result;
  if (Pattern) wpdf::PDERelease(Pattern);
  Pattern = pattern;
  // Cleared before the work starts. If Define or the cell walk throws, Pattern is already set and
  // Result stays 0, so selecting the same pattern again returns 0 without a second attempt.
  Result = 0;
  ODL_TBase* consumer = Owner->OwnerConsumer();
  if (!pattern) {
    consumer->SetProcColor(0);
    return 0;
  }
  wpdf::PDEAcquire(pattern);
  if (Sink) ODL_ConsumerRelease(Sink);
  Sink = nullptr;
  // The cache outlives this lookup and belongs to the walk level, so a procedure defined through
  // another handler on the same cache is found here and the cell is not walked again.
  if (procs_ && procs_->Pattern == pattern && procs_->ProcId) {
    ProcId = procs_->ProcId;
    Colored = procs_->Colored;
  } else {
    Define(matrix);
    try {
      WalkCell();
    } catch (...) {
      // The procedure must be closed before it is flushed. Clearing the id afterwards keeps a
      // half-written procedure from being used, and the cache has not heard of it yet.
      EndProc();
      if (ProcId) consumer->FlushProc(ProcId);
      ProcId = 0;
      throw;
    }
    EndProc();
    // Set flushes the procedure of the previous pattern, so this comes after the new one is
    // complete and before it is made current.
    if (procs_) procs_->Set(pattern, ProcId, Colored);
  }
  consumer->SetProcColor(ProcId);
  Result = Colored ? 2 : 1;
  return Result;
}

void PatternHandler_t::Define(const double matrix[6]) {
  ODLP_TPDF* producer = Owner->OwnerJob()->Producer;
  CosObj stream = wpdf::PDEPatternGetCosObj(Pattern);
  CosObj paint = Entry(stream, "PaintType");
  if (wpdf::CosObjGetType(paint) == CosInteger) {
    if (wpdf::CosIntegerValue(paint) == 1) Colored = true;
    if (wpdf::CosIntegerValue(paint) == 2) Colored = false;
  }
  VURO_Object* params = VURO_New(VURO_DictClass());
  if (!params) Cancel(producer, __LINE__, 4, "NOMEM", "Not enough memory to complete task");
  double box[4] = {0, 0, 0, 0}, m[6];
  ODLPPDF_ReadRect(Entry(stream, "BBox"), box);
  // A pattern without a Matrix has the identity, the PDF default.
  if (!ODLPPDF_ReadMatrix(Entry(stream, "Matrix"), m)) ODLPPDF_MatrixIdentity(m);
  if (Owner->OwnerOnPage()) {
    double page[6];
    PatternMatrixToPage(Owner, m, page);
    ODLPPDF_MatrixCopy(m, page);
  }
  double inverse[6];
  // Expresses the pattern's matrix relative to the matrix passed in: a pattern scaled by 2 under a
  // matrix scaled by 4 gets 2 * 1/4 = 0.5. Without a matrix, or with one that cannot be inverted,
  // m stays as it is.
  if (matrix && ODLPPDF_MatrixInvert(inverse, matrix)) ODLPPDF_MatrixConcat(m, m, inverse);
  int32_t tiling = 6;
  CosObj type = Entry(stream, "TilingType");
  const int32_t t = wpdf::CosObjGetType(type) == CosInteger ? wpdf::CosIntegerValue(type) : 0;
  // The job ticket takes precedence over the file's value. Otherwise TilingType 1 becomes 2 and 2
  // becomes 0; 3, a missing entry and other values keep 6.
  if (Owner->OwnerJob()->UseJobTicket)
    tiling = 7;
  else if (t == 1)
    tiling = 2;
  else if (t == 2)
    tiling = 0;
  PutNumbers(producer, params, "Matrix", m, 6);
  PutNumbers(producer, params, "BBox", box, 4);
  Put(producer, params, "TilingType", &tiling, kVURO_Integer);
  const double xStep = Number(Entry(stream, "XStep"), 0), yStep = Number(Entry(stream, "YStep"), 0);
  Put(producer, params, "XStep", &xStep, kVURO_Double);
  Put(producer, params, "YStep", &yStep, kVURO_Double);
  const int32_t on = 1;
  Put(producer, params, "HintGeoTranslateOnly", &on, kVURO_Boolean);
  // Screens the owner's halftone gave back are flushed before the procedure opens.
  Owner->OwnerColors().FlushScreens();
  ODL_TBase* sink = nullptr;
  // The consumer hands back the stream that takes the procedure's body. From here until EndProc
  // the procedure is open, and the cell must be written to Sink, not to the owner's consumer.
  ProcId = Owner->OwnerConsumer()->GblDefProc(Colored ? "odlduopattern" : "odlduouncoloredpattern", params, &sink);
  VURO_Destruct(params);
  Sink = sink;
  if (!Sink) Cancel(producer, __LINE__, 4, "NOMEM", "Not enough memory to complete task");
}

void PatternHandler_t::WalkCell() {
  CosObj stream = wpdf::PDEPatternGetCosObj(Pattern);
  CosObj resources = Entry(stream, "Resources");
  PDEContent content = wpdf::PDEContentCreateFromCosObj(stream, resources);
  // Releases the content also when the nested walk throws, which Select handles by closing and
  // flushing the procedure.
  struct Release {
    PDEContent c;
    ~Release() {
      if (c) wpdf::PDERelease(c);
    }
  } release{content};
  Owner->OwnerWalkCell(content, resources, Sink, Colored);
}

void PatternHandler_t::EndProc() {
  // Without a sink no procedure is open, so a repeated call has no effect. Otherwise the screens
  // are flushed while the procedure can still take output, and the sink is released last.
  if (!Sink) return;
  Owner->OwnerColors().FlushScreens();
  Sink->EndGblDefProc(ProcId);
  ODL_ConsumerRelease(Sink);
  Sink = nullptr;
}

void PatternMatrixToPage(PatternOwner_t* owner, const double m[6], double out[6]) {
  Job_t* job = owner->OwnerJob();
  ODLPPDF_MatrixCopy(out, m);
  // Off the page the result is a plain copy of m. Draw calls this without testing for the page
  // first and relies on this line.
  if (!owner->OwnerOnPage() || !job->PageWalk) return;
  ODLPPDF_MatrixConcat(out, out, job->PageWalk->PageMatrix);
  ODLPPDF_MatrixConcat(out, out, job->Producer->PatternMatrix());
}

// -------------------------------------------------------------------------- shadings

ShadingHandler_t::~ShadingHandler_t() {
  // The shading pipe must not keep functions that are freed.
  if (trPipe_) trPipe_->Option("TR", nullptr, ODL_TYPE_MEMORY);
  FreeTransferFunctions();
}

// Deleting the null entries of planes without a function does nothing. The list is cleared because
// Draw calls this before each rebuild and the destructor calls it once more.
void ShadingHandler_t::FreeTransferFunctions() {
  for (ZRMFunction* f : TransferFunctions) delete f;
  TransferFunctions.clear();
}

namespace {
// A shading whose colour space is missing or cannot be built is damaged input: it is ignored
// with its message and the job goes on, rather than ending this producer's later jobs as an
// unexpected error would.
void ReportBadShadingSpace(ODLP_TPDF* producer) {
  producer->Report(kModule, __LINE__, 3, "COLORSPACECOS2ZRMFAILED", "%s",
                   "An error occurred while parsing the colorspace of a PDF shading. Possibly the PDF file contains "
                   "an invalid colorspace object. The shading is ignored.");
}
}  // namespace

void ShadingHandler_t::HandleShadingOperator(PDEElement element) {
  // The transparency state is applied before the shading is looked at, so it is in force even when
  // the shading is then ignored.
  Owner->OwnerApplyExtGState(2);
  CosObj shading = wpdf::PDEXObjectGetCosObj(element);
  CosObj space = Entry(shading, "ColorSpace");
  const CosType t = wpdf::CosObjGetType(space);
  // A colour space is written as a name or an array; anything else is turned away before the
  // library is asked to build one from it.
  if (t != CosName && t != CosArray) {
    ReportBadShadingSpace(Owner->OwnerJob()->Producer);
    return;
  }
  PDEColorSpace s = wpdf::PDEColorSpaceCreateFromCosObj(space);
  struct Release {
    PDEColorSpace s;
    ~Release() { wpdf::PDERelease(s); }
  } release{s};
  Owner->OwnerPrepareShading(s);
  // The null matrix selects the ObjectShading path in Draw. The colour space object is released
  // after Draw has returned.
  Draw(shading, CosObj(), nullptr);
}

void ShadingHandler_t::DrawPattern(PDEPattern pattern, ColorSpace_t* shadingSpace, const double matrix[6]) {
  CosObj dict = wpdf::PDEPatternGetCosObj(pattern);
  // The shading colours are set up first, because Draw may ask the colour state for the transfer
  // functions that go with them.
  if (shadingSpace) shadingSpace->SetupShadingColors();
  Draw(Entry(dict, "Shading"), Entry(dict, "Matrix"), matrix);
}

ZRMColorTransformer::ZRMColorTransformer(TWMColorConvertor* convertor)
    : ZRMTransformer(convertor->GetNumSourceColorComponents(), convertor->GetNumDestinationColorComponents()),
      convertor_(convertor) {
  // The ranges are copied at construction, so the convertor's source space has to be set before a
  // transformer is built.
  const double* range = convertor->GetSourceColorSpace().GetRange();
  inputs_.assign(range, range + 2 * inputDimension_);
  outputs_.assign(static_cast<size_t>(2 * outputDimension_), 0.0);
  // Ranges are stored as minimum and maximum pairs; the odd places are the maxima, so two
  // components give 0, 1, 0, 1.
  for (size_t i = 1; i < outputs_.size(); i += 2) outputs_[i] = 1;
}

void ZRMColorTransformer::Transform(const double* in, double* out) const { convertor_->Convert(in, out, 1); }

ZRMTRransformer::ZRMTRransformer(ZRMFunction* const* functions, int n)
    : ZRMTransformer(n, n), functions_(functions, functions + n), ranges_(static_cast<size_t>(2 * n), 0.0) {
  for (size_t i = 1; i < ranges_.size(); i += 2) ranges_[i] = 1;
}

void ZRMTRransformer::Transform(const double* in, double* out) const {
  for (int i = 0; i < inputDimension_; ++i) {
    const ZRMFunction* f = functions_[static_cast<size_t>(i)];
    if (!f) {
      out[i] = in[i];
      continue;
    }
    // With f(x) = x * x an input of 0.2 gives x = 0.8, y = 0.64 and an output of 0.36. The buffer
    // has room for the largest output count, though just the first value is used.
    const double x = 1 - in[i];
    double y[ZRMFunction::kMaxDimension] = {};
    f->Evaluate(&x, y);
    out[i] = 1 - y[0];
  }
}

bool BuildTransferFunctions(const std::vector<CosObj>& objects, std::vector<ZRMFunction*>* out) {
  // The list keeps one place per object so that its index is the plane number: null, function,
  // null becomes null, f, null and returns true.
  std::vector<ZRMFunction*> built(objects.size(), nullptr);
  bool any = false;
  try {
    for (size_t i = 0; i < objects.size(); ++i) {
      if (wpdf::CosObjGetType(objects[i]) == CosNull) continue;
      built[i] = ZRMFunction_FromCos(objects[i]);
      any = any || built[i];
    }
  } catch (...) {
    // One function that throws discards the whole set: the block below then frees those already
    // built, and out is left untouched.
    any = false;
  }
  if (!any) {
    for (ZRMFunction* f : built) delete f;
    return false;
  }
  *out = std::move(built);
  return true;
}

int32_t GetColorSpaceType(CosObj shading) {
  CosObj space = Entry(shading, "ColorSpace");
  if (wpdf::CosObjGetType(space) == CosNull)
    throw std::runtime_error("GetColorSpaceType(): invalid shading: ColorSpace atom not present in shading.");
  // The model is built just to read its family and freed again. Draw builds a second one when it
  // needs it, since the convertor takes that one over.
  std::unique_ptr<ZRMColorSpace> model(ZRMColorSpace_FromCos(space));
  if (!model) throw std::runtime_error("GetColorSpaceType(): invalid colorspace in shading");
  return model->GetFamily();
}

void ShadingHandler_t::Draw(CosObj shading, CosObj matrixObject, const double* patternMatrix) {
  Job_t* job = Owner->OwnerJob();
  ODLP_TPDF* producer = job->Producer;
  ODL_TBase* consumer = Owner->OwnerConsumer();
  // The handler's reference, dropped on every way out.
  struct Held {
    ZRMShading* s = nullptr;
    void Replace(ZRMShading* n) {
      // The new object is referenced before the old one is released, so replacing a shading by
      // itself would not free it.
      ZRM_ShadingAddRef(n);
      ZRM_ShadingRelease(s);
      s = n;
    }
    ~Held() { ZRM_ShadingRelease(s); }
  } held;
  held.Replace(ZRMShading_FromCos(shading));
  if (!held.s) {
    producer->Report(kModule, __LINE__, 3, "SHADINGCOS2ZRMFAILED", "%s",
                     "An error occurred while parsing a PDF shading. Possibly the PDF file contains an invalid shading "
                     "object. The shading is ignored.");
    return;
  }
  if (!held.s->IsValid()) {
    producer->Report(kModule, __LINE__, 2, "INVALIDSHADING", "%s",
                     "PDF file contains an invalid shading object. The shading is ignored. ");
    return;
  }
  int32_t type = 0;
  try {
    type = GetColorSpaceType(shading);
  } catch (const std::runtime_error&) {
    ReportBadShadingSpace(producer);
    return;
  }
  // This relies on the order of the family constants: Indexed and those numbered after it are
  // refused.
  if (type >= ZRM_CS_INDEXED) {
    producer->Report(kModule, __LINE__, 3, "DARAROZE:SHADINGCSNOTSUPP",
                     "Shading with unsupported colorspace (%s) discarded.",
                     ColorSpaceFamilyName(Entry(shading, "ColorSpace")).c_str());
    producer->CheckAbort(0);
    return;
  }
  if (type == ZRM_CS_DEVICEGRAY) {
    ZRMShadingGrayToCMYKVisitor visitor;
    held.Replace(Visit(held.s, visitor));
  } else if (type != ZRM_CS_DEVICECMYK && type != ZRM_CS_SEPARATION && type != ZRM_CS_DEVICEN) {
    ZRMColorSpace* model = ZRMColorSpace_FromCos(Entry(shading, "ColorSpace"));
    TWMColorConvertor* convertor = producer->ColorConvertor();
    if (!model || !convertor) {
      // The convertor has not taken the model over yet, so it is freed here.
      delete model;
      ReportBadShadingSpace(producer);
      return;
    }
    // Shading colours are data, not colour values: the convertor's value flag is off while they
    // are converted, and back on afterwards (also when the visitor throws).
    struct ValueFlag {
      TWMColorConvertor* c;
      ~ValueFlag() { c->SetValueFlag(1); }
    } valueFlag{convertor};
    convertor->SetValueFlag(0);
    convertor->SetSourceColorSpace(convertor->AddSourceColorSpace(model));  // the convertor owns it
    ZRMColorTransformer transformer(convertor);
    ZRMShadingTransformVisitor visitor(transformer, false);
    held.Replace(Visit(held.s, visitor));
  }
  if (producer->Options().screen != 0) {
    ODL_TPipe* pipe = FindShadingPipe(consumer);
    // The pipe may still point at the functions of an earlier shading, so it has to let go of them
    // before they are freed.
    if (pipe) pipe->Option("TR", nullptr, ODL_TYPE_MEMORY);
    trPipe_ = nullptr;
    FreeTransferFunctions();
    // One function object per plane of the colours the shading is painted in (null where none).
    std::vector<CosObj> list;
    Owner->OwnerColors().TransferFunctions(&list);
    std::vector<ZRMFunction*> functions;
    if (!list.empty() && BuildTransferFunctions(list, &functions)) {
      // Moved into the member first, because the pipe is given a pointer to this list and uses it
      // after Draw has returned.
      TransferFunctions = std::move(functions);
      const int st = held.s->GetShadingType();
      // Types 1 to 3 get the functions worked into a converted copy; the mesh types 4 to 7 leave
      // them to the shading pipe, if the chain has one.
      if (st >= 1 && st <= 3) {
        ZRMTRransformer transformer(TransferFunctions.data(), static_cast<int>(TransferFunctions.size()));
        ZRMShadingTransformVisitor visitor(transformer, true);
        held.Replace(Visit(held.s, visitor));
      } else if (st >= 4 && st <= 7) {
        if (pipe) pipe->Option("TR", TransferFunctions.data(), ODL_TYPE_MEMORY);
        trPipe_ = pipe;
      } else {
        producer->Report(kModule, __LINE__, 2, "IMPOSSIBLETR", "%s",
                         "Cannot aply TransferFunction to a shading object.");
      }
    }
  }
  double m[6];
  if (!ODLPPDF_ReadMatrix(matrixObject, m)) ODLPPDF_MatrixIdentity(m);
  const int st = held.s->GetShadingType();
  // Types 6 and 7 are the patch meshes, which makes the cast below valid. The flag is set after
  // the conversions because each of them replaces the object.
  if (st == 6 || st == 7) {
    const std::string& creator = job->Creator;
    // rfind with position 0 is a prefix test: "Adobe Illustrator 9" matches, a name with the word
    // further on does not.
    const bool illustrator = creator.rfind("Illustrator", 0) == 0 || creator.rfind("Adobe Illustrator", 0) == 0 ||
                             creator.rfind("Adobe InDesign", 0) == 0;
    if (illustrator || job->NormalizedMajor == 2) {
      producer->Report(kModule, __LINE__, 1, "SHADINGCLIP", "%s",
                       "Shading object is detected. Rendering may be wrong.  ");
      static_cast<ZRMMeshShading*>(held.s)->SetClipFlag(true);
    }
  }
  if (patternMatrix) {
    double page[6], t[6], inverse[6];
    // The matrix is built up in a fixed order: pattern, page placement, device resolution, the
    // consumer's initial matrix if it has one, then the inverse of patternMatrix if that can be
    // inverted.
    PatternMatrixToPage(Owner, m, page);
    consumer->GetHWResolution(t);
    ODLPPDF_MatrixConcat(page, page, t);
    const double* imatrix = consumer->GetIMatrix();
    if (imatrix) ODLPPDF_MatrixConcat(page, page, imatrix);
    if (ODLPPDF_MatrixInvert(inverse, patternMatrix)) ODLPPDF_MatrixConcat(page, page, inverse);
    // The consumer gets a reference of its own, because held drops the handler's on return.
    consumer->SetShadingColor(ZRM_ShadingAddRef(held.s), page);
  } else {
    consumer->ObjectShading(ZRM_ShadingAddRef(held.s));
  }
}
