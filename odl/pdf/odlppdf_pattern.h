// Patterns and shadings of a content walk: a tiling pattern becomes a procedure
// ("odlduopattern" or "odlduouncoloredpattern") whose body is the pattern cell, made current with
// SetProcColor; a shading becomes a shading-model object in the colours the stream accepts (gray
// as CMYK, calibrated and RGB spaces through the producer's colour convertor), optionally through
// the transfer functions, sent with SetShadingColor (shading patterns) or ObjectShading (sh).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "odl/zrm_functionvisitor.h"
#include "odlppdf_colorspace.h"
#include "odlppdf_job.h"
#include "pdflib/pdflib_calls.h"

class ODL_TPipe;
class TWMColorConvertor;
class ZRMShading;
class ZRMFunction;

// What the pattern and shading handlers need of the walker that owns them.
class PatternOwner_t {
 public:
  virtual ~PatternOwner_t() = default;
  virtual Job_t* OwnerJob() = 0;
  virtual ODL_TBase* OwnerConsumer() = 0;
  // Coloured content (false in uncoloured pattern cells and Type 3 glyphs).
  virtual bool OwnerColored() = 0;
  // The walker is the page's own (marked content is walked in place, so no container lies
  // between): pattern matrices then map onto the page.
  virtual bool OwnerOnPage() = 0;
  // Walks a pattern cell (with the pattern's resources) into sink by a nested walker of the cell
  // kind.
  virtual void OwnerWalkCell(PDEContent content, CosObj resources, ODL_TBase* sink, bool colored) = 0;
  // The transparency state for the next object (2: painted as a fill).
  virtual void OwnerApplyExtGState(int32_t kind) = 0;
  // The colours of a shading in space (the sh operator): the colour state's converter for
  // shadings, its colours set up.
  virtual void OwnerPrepareShading(PDEColorSpace space) = 0;
  virtual ColorState_t& OwnerColors() = 0;
};

// The procedure of the last tiling pattern of one walk level.
class PatternProcCache_t {
 public:
  explicit PatternProcCache_t(PatternOwner_t* owner) : Owner(owner) {}
  ~PatternProcCache_t();
  PatternProcCache_t(const PatternProcCache_t&) = delete;
  PatternProcCache_t& operator=(const PatternProcCache_t&) = delete;
  // Flushes the procedure held, then holds the new one.
  void Set(PDEPattern pattern, uint32_t id, bool colored);
  void Flush();

  PatternOwner_t* Owner;
  PDEPattern Pattern = nullptr;  // a library reference is held
  uint32_t ProcId = 0;
  bool Colored = true;
};

class PatternHandler_t {
 public:
  PatternHandler_t(PatternOwner_t* owner, PatternProcCache_t* procs);
  ~PatternHandler_t();
  PatternHandler_t(const PatternHandler_t&) = delete;
  PatternHandler_t& operator=(const PatternHandler_t&) = delete;

  // Makes the pattern current: 0 uncoloured content or no pattern, 1 an uncoloured pattern,
  // 2 a coloured one.
  int32_t Select(PDEPattern pattern, const double matrix[6]);

  PatternOwner_t* Owner;
  PDEPattern Pattern = nullptr;  // a library reference is held
  int32_t Result = 0;
  ODL_TBase* Sink = nullptr;
  uint32_t ProcId = 0;
  bool Colored = false;

 private:
  void Define(const double matrix[6]);
  void WalkCell();
  void EndProc();
  PatternProcCache_t* procs_;
};

class ShadingHandler_t {
 public:
  explicit ShadingHandler_t(PatternOwner_t* owner) : Owner(owner) {}
  ~ShadingHandler_t();
  ShadingHandler_t(const ShadingHandler_t&) = delete;
  ShadingHandler_t& operator=(const ShadingHandler_t&) = delete;

  // The sh operator: the element's shading fills the clip.
  void HandleShadingOperator(PDEElement element);
  // A shading pattern as the current colour.
  void DrawPattern(PDEPattern pattern, ColorSpace_t* shadingSpace, const double matrix[6]);
  // patternMatrix null: sh.
  void Draw(CosObj shading, CosObj matrixObject, const double* patternMatrix);

  PatternOwner_t* Owner;
  std::vector<ZRMFunction*> TransferFunctions;  // owned; null entries where a plane has none

 private:
  void FreeTransferFunctions();
  ODL_TPipe* trPipe_ = nullptr;  // the shading pipe holding TransferFunctions
};

// Colours through the producer's colour convertor: inputs in the current source space's ranges,
// outputs 0..1 of the destination.
class ZRMColorTransformer : public ZRMTransformer {
 public:
  explicit ZRMColorTransformer(TWMColorConvertor* convertor);
  const double* GetInputRanges() const override { return inputs_.data(); }
  const double* GetOutputRanges() const override { return outputs_.data(); }
  void Transform(const double* in, double* out) const override;

 private:
  TWMColorConvertor* convertor_;
  std::vector<double> inputs_, outputs_;
};

// Transfer functions on the additive complement of each component: out = 1 - f(1 - in), or in
// unchanged where a component has no function. The functions stay the caller's.
class ZRMTRransformer : public ZRMTransformer {
 public:
  ZRMTRransformer(ZRMFunction* const* functions, int n);
  const double* GetInputRanges() const override { return ranges_.data(); }
  const double* GetOutputRanges() const override { return ranges_.data(); }
  void Transform(const double* in, double* out) const override;

 private:
  std::vector<ZRMFunction*> functions_;
  std::vector<double> ranges_;
};

// A pattern matrix made relative to the page's placement when the walker is the page's.
void PatternMatrixToPage(PatternOwner_t* owner, const double m[6], double out[6]);
// One function per object (null for null objects); false (and nothing kept) when none was built.
bool BuildTransferFunctions(const std::vector<CosObj>& objects, std::vector<ZRMFunction*>* out);
// The shading-model type of a shading's colour space; a runtime error without a usable one.
int32_t GetColorSpaceType(CosObj shading);
