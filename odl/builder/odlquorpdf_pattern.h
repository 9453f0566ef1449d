// The builder's pattern store: tiling patterns the stream defines as procedures of the classes
// "odlduopattern" (coloured), "odlduouncoloredpattern" (a shape painted in the current colour)
// and "odlduopredefpattern" (a hatch the kernel draws itself), kept as records in the procedure
// registry and turned into kernel paint when a path is rendered with a pattern as its colour:
// kernel pattern definitions (PATDEF) referenced by fill and stroke attributes, or explicit
// tiling (copies of the content, or references to a form made of it, inside a clip group bounded
// by the path).
#pragma once

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "odl/odl_baseclass.h"

struct ATTR;
struct OBJ;
class ODL_TQUORPDF;

enum : int32_t { kODLQUORPDF_PatternKernel = 1, kODLQUORPDF_PatternUncolored = 2, kODLQUORPDF_PatternColored = 3 };

struct ODLQUORPDF_Pattern {
  int32_t kind = 0;
  OBJ* definition = nullptr;  // kind 1: the PATDEF (one reference held); else the content group
  double xStep = 0, yStep = 0, width = 0;
  double bbox[4] = {0, 0, 0, 0};
  double matrix[6] = {1, 0, 0, 1, 0, 0};
  int32_t tilingType = 0;
  int32_t predefType = 0;
  double defineMatrix[6] = {1, 0, 0, 1, 0, 0};
  double patternMatrix[6] = {1, 0, 0, 1, 0, 0};  // matrix, then defineMatrix
  OBJ* form = nullptr;                           // library definition of the clipped content
  // The paint patterns: FILLPAINT attributes, one per single-paint shape of the content, each
  // with its paint and a kernel pattern of the shape (made at the first render, or refused).
  std::vector<ATTR*> paintPatterns;
  bool paintTried = false;
};

// Most single-paint shapes a content is split into.
constexpr size_t kODLQUORPDF_PaintPatternsMax = 16;

// The tile index range [first, last] of a path's extent [p0, p1] over cells [c0, c1] at a step
// (one index 0 for a zero step).
// Most tiles one pattern fill places (a 2 pt cell over a whole A4 page is about 125,000).
inline constexpr int64_t kODLQUORPDF_MaxTiles = int64_t{1} << 18;
void ODLQUORPDF_TileRange(double p0, double p1, double c0, double c1, double step, int32_t* first, int32_t* last);

// Prepares a pattern record for a page flush: its content gets the kernel's object
// preparation, its paint patterns the attribute preparation with their paints marked used.
void ODLQUORPDF_PreparePattern(ODLQUORPDF_Pattern* record);

class ODLQUORPDF_PatternStore {
 public:
  explicit ODLQUORPDF_PatternStore(ODL_TQUORPDF& builder) : builder_(builder) {}
  ODLQUORPDF_PatternStore(const ODLQUORPDF_PatternStore&) = delete;
  ODLQUORPDF_PatternStore& operator=(const ODLQUORPDF_PatternStore&) = delete;

  // gbldefproc of the three pattern classes: the registry identifier, or the base definition's
  // result when the pattern is refused.
  uint32_t DefinePattern(const char* className, VURO_Object* dict, ODL_TBase** consumerOut);
  void EndPattern(ODLQUORPDF_Pattern* record);
  // A render (2 even-odd fill, 3 non-zero fill, 4 stroke) with a pattern as the current colour:
  // 1 when the pattern handled it, 0 when the ordinary fill or stroke runs.
  int32_t RenderPattern(int32_t mode);
  // A fill or stroke paint attribute being made: the kernel pattern of the current colour
  // becomes its definition reference (1), else 0.
  int32_t PatternAttribute(ATTR* attribute);
  // While an uncoloured or predefined pattern's content is collected its paints stay empty.
  bool DefiningUncolored() const { return definingKind_ == 1 || definingKind_ == 2; }
  int32_t DefiningKind() const { return definingKind_; }
  uint32_t DefiningId() const { return definingId_; }
  // Releases a record (flushproc, the registry's release, refused definitions).
  // Needs no store: the procedure registry, which owns the records, frees them after the store
  // has gone (the builder's destruction order).
  static void FreePattern(ODLQUORPDF_Pattern*& record);

 private:
  bool MakePredefined(ODLQUORPDF_Pattern& p);
  bool ReduceToKernelPattern(ODLQUORPDF_Pattern& p);
  OBJ* Reduce(ODLQUORPDF_Pattern& p, OBJ* object, bool* failed);
  // The record of the current colour (0: no pattern); the kernel error for a registry entry of
  // another kind or without a record.
  ODLQUORPDF_Pattern* Current(bool* unregistered);
  void Tile(ODLQUORPDF_Pattern& p, ODLQUORPDF_Pattern* enclosing, int32_t mode);
  bool MakePaintPatterns(ODLQUORPDF_Pattern& p);
  void ApplyPaintPatterns(ODLQUORPDF_Pattern& p, int32_t mode);
  OBJ* CellGroup(const ODLQUORPDF_Pattern& p) const;

  ODL_TQUORPDF& builder_;
  int32_t definingKind_ = 0;
  uint32_t definingId_ = 0;
  std::deque<std::pair<int32_t, uint32_t>> stack_;
  std::vector<OBJ*> collecting_;  // the content groups of open definitions (null without document)
  std::deque<ODL_TClipStack> savedStates_;
};
