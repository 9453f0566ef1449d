// lcms2 as a peer that interpolates every three-input table by tetrahedra.
//
// lcms2 switches the tables whose input is CIELAB (a CIELAB profile's back tables, a link from
// CIELAB) to trilinear interpolation; the colour management here interpolates every three-input
// table of lut8/lut16 tags by tetrahedra. A comparison that holds the two to each other within a
// level or two compares the interpolation, not the colour, in saturated colours between a table's
// nodes. This context gives lcms2 an interpolation plug-in that answers those tables with
// tetrahedra, lcms2's own decomposition of the cell along its main diagonal, so that lcms2
// computes the same colour the same way. Every other table keeps lcms2's own interpolation.
//
// Use: `Lcms2TetrahedralContext()` with the THR forms of lcms2's calls (cmsOpenProfileFromFileTHR,
// cmsCreateLab4ProfileTHR, cmsCreateTransformTHR); the profiles' tables then take the plug-in.
#pragma once

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qx_test {

namespace lcms2_tetra_detail {

// As many outputs as a stage of lcms2 may have.
constexpr uint32_t kOutputs = 128;

// One cell's corners by tetrahedra: the value at (rx, ry, rz) of the unit cell whose corner
// values are read through `at(dx, dy, dz, channel)`.
template <typename Corner>
inline double Tetrahedral(double rx, double ry, double rz, int channel, const Corner& at) {
  const double c0 = at(0, 0, 0, channel), c111 = at(1, 1, 1, channel);
  double c1, c2, c3;
  if (rx >= ry && ry >= rz) {
    c1 = at(1, 0, 0, channel) - c0;
    c2 = at(1, 1, 0, channel) - at(1, 0, 0, channel);
    c3 = c111 - at(1, 1, 0, channel);
  } else if (rx >= rz && rz >= ry) {
    c1 = at(1, 0, 0, channel) - c0;
    c2 = c111 - at(1, 0, 1, channel);
    c3 = at(1, 0, 1, channel) - at(1, 0, 0, channel);
  } else if (rz >= rx && rx >= ry) {
    c1 = at(1, 0, 1, channel) - at(0, 0, 1, channel);
    c2 = c111 - at(1, 0, 1, channel);
    c3 = at(0, 0, 1, channel) - c0;
  } else if (ry >= rx && rx >= rz) {
    c1 = at(1, 1, 0, channel) - at(0, 1, 0, channel);
    c2 = at(0, 1, 0, channel) - c0;
    c3 = c111 - at(1, 1, 0, channel);
  } else if (ry >= rz && rz >= rx) {
    c1 = c111 - at(0, 1, 1, channel);
    c2 = at(0, 1, 0, channel) - c0;
    c3 = at(0, 1, 1, channel) - at(0, 1, 0, channel);
  } else {
    c1 = c111 - at(0, 1, 1, channel);
    c2 = at(0, 1, 1, channel) - at(0, 0, 1, channel);
    c3 = at(0, 0, 1, channel) - c0;
  }
  return c0 + c1 * rx + c2 * ry + c3 * rz;
}

// The cell of one input in [0, 1]: its first node's offset in the table, the step to the next
// node (none on the last node) and the position inside the cell.
inline void Cell(double v, uint32_t domain, uint32_t stride, uint32_t* offset, uint32_t* step, double* r) {
  const double x = std::clamp(v, 0.0, 1.0) * double(domain);
  const double node = std::min(std::floor(x), double(domain));
  *offset = uint32_t(node) * stride;
  *step = node >= double(domain) ? 0 : stride;
  *r = x - node;
}

template <typename Value>
inline void Interpolate(const double in[3], double* out, const cmsInterpParams* p, const Value* table) {
  uint32_t o[3], s[3];
  double r[3];
  // lcms2 lays the first input out with the largest stride (opta[2]).
  for (int k = 0; k < 3; ++k) Cell(in[k], p->Domain[k], p->opta[2 - k], &o[k], &s[k], &r[k]);
  const uint32_t base = o[0] + o[1] + o[2];
  for (uint32_t c = 0; c < p->nOutputs; ++c)
    out[c] = Tetrahedral(r[0], r[1], r[2], int(c), [&](int dx, int dy, int dz, int channel) {
      return double(table[base + (dx ? s[0] : 0) + (dy ? s[1] : 0) + (dz ? s[2] : 0) + uint32_t(channel)]);
    });
}

inline void Tetra16(const cmsUInt16Number input[], cmsUInt16Number output[], const cmsInterpParams* p) {
  const double in[3] = {input[0] / 65535.0, input[1] / 65535.0, input[2] / 65535.0};
  double out[kOutputs];
  Interpolate(in, out, p, static_cast<const cmsUInt16Number*>(p->Table));
  for (uint32_t c = 0; c < p->nOutputs; ++c) output[c] = cmsUInt16Number(std::lround(std::clamp(out[c], 0.0, 65535.0)));
}

inline void TetraFloat(const cmsFloat32Number input[], cmsFloat32Number output[], const cmsInterpParams* p) {
  const double in[3] = {input[0], input[1], input[2]};
  double out[kOutputs];
  Interpolate(in, out, p, static_cast<const cmsFloat32Number*>(p->Table));
  for (uint32_t c = 0; c < p->nOutputs; ++c) output[c] = cmsFloat32Number(out[c]);
}

// Only the tables lcms2 would interpolate trilinearly; the others fall back to lcms2's own.
inline cmsInterpFunction Factory(cmsUInt32Number inputs, cmsUInt32Number outputs, cmsUInt32Number flags) {
  cmsInterpFunction f;
  f.Lerp16 = nullptr;
  if (inputs != 3 || outputs > kOutputs || !(flags & CMS_LERP_FLAGS_TRILINEAR)) return f;
  if (flags & CMS_LERP_FLAGS_FLOAT)
    f.LerpFloat = TetraFloat;
  else
    f.Lerp16 = Tetra16;
  return f;
}

}  // namespace lcms2_tetra_detail

// One context for the process, made on first use (lcms2 copies the plug-in into it).
inline cmsContext Lcms2TetrahedralContext() {
  static cmsPluginInterpolation plugin = {{cmsPluginMagicNumber, 2000, cmsPluginInterpolationSig, nullptr},
                                          lcms2_tetra_detail::Factory};
  static const cmsContext context = cmsCreateContext(&plugin, nullptr);
  return context;
}

}  // namespace qx_test
