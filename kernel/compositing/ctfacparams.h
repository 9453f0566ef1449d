// The CT factory's parameter set (COMPOSE_PARAMS): what a composition into a new internal image
// makes (resolution in pixels per millimetre, the area, the placement of explicit sizes, sample
// depth, anti-aliasing shift, image mode, the separations drawn and the image's inks). One
// process-wide instance is filled by the blend composer driver (geometry/blendcomp.h); the
// factory and the composers that read it come with the renderer.
#pragma once

#include <cstdint>

#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQGeometry.h"

struct PTRA;

struct LWQ_TCtFactoryParams {
  double resolution;                                      // output pixels per millimetre
  LWQ_FBox box;                                           // millimetres
  LWQ_TMatrix matrix;                                     // the placement of explicit sizes
  std::int32_t placedVerticalSize, placedHorizontalSize;  // length units
  std::int32_t placedUnits;                               // length units per inch
  std::int32_t placedRows, placedColumns;
  std::uint8_t boxMode;       // set by SetBox and SetResolution
  std::uint8_t explicitMode;  // cleared by a reset
  std::int32_t bitsPerSample;
  std::int32_t shift;      // anti-aliasing shift 0 to 4 (factor 1 to 16)
  std::int32_t imageMode;  // low four bits the colour model, 0x10 an alpha plane
  PTRA* separations;       // owned copy, or null
  PTRA* inks;              // borrowed, or null
  std::int32_t quality;

  LWQ_TCtFactoryParams() : separations(nullptr) { Reset(); }
  ~LWQ_TCtFactoryParams();
  LWQ_TCtFactoryParams(const LWQ_TCtFactoryParams&) = delete;
  LWQ_TCtFactoryParams& operator=(const LWQ_TCtFactoryParams&) = delete;

  // Resolution 12, empty box, identity, 8 bits, shift 0, mode 1, placed fields and both modes
  // zero, no separations (the copy freed), no inks, quality 1.
  void Reset();
  void SetAntiAliasing(int shift);  // clamped to 0 .. 4
  void SetBox(const LWQ_FBox& box);
  void SetResolution(double resolution);
  void SetImageMode(int mode) { imageMode = mode; }
  void SetBitsPerSample(int bits) { bitsPerSample = bits; }
  void SetInkList(PTRA* list) { inks = list; }
  // Frees the previous copy and keeps a copy of the array (null for none).
  void SetSeparations(PTRA* list);
  // Outward to the pixel grid of the resolution, widened by the margin (at least one pixel).
  void SnapBox(LWQ_FBox* box, int margin) const;
};

using COMPOSE_PARAMS = LWQ_TCtFactoryParams;

// The C names.
COMPOSE_PARAMS* LWQ_ParamsNew();
void LWQ_ParamsFree(COMPOSE_PARAMS** params);
void LWQ_ParamsSnapBox(const COMPOSE_PARAMS* params, LWQ_FBox* box, int margin);
