// Kernel vignettes and shadings: the parameter record of a kernel vignette (geometry kind and
// points, focus, colour profile), its conversion into a shading of the shading model (axial,
// radial, or function-based with calculator formulas) and back, and the recogniser of the
// vignette formulas in calculator text. Misuse and bad parameters throw std::logic_error.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "odl/zrm_colorinfo.h"
#include "odl/zrm_shading.h"

// Geometry kinds (the low byte of the vignette type) and the type's flags.
enum : int32_t {
  ZRM_VIG_LINEAR = 1,
  ZRM_VIG_ELLIPTICAL = 2,
  ZRM_VIG_PARALLELOGRAMMIC = 3,
  ZRM_VIG_SMOOTH_PARALLELOGRAMMIC = 4,
  ZRM_VIG_CONICAL = 5,
  ZRM_VIG_UPDOWN = 0x100,     // the profile runs from its start to its end and back
  ZRM_VIG_ECCENTRIC = 0x200,  // the focus is where the profile starts
  ZRM_VIG_PROFILE = 0x10000,  // the profile mode and data are used
};

// Profile modes and segment kinds.
enum : int32_t { ZRM_VIGPROFILE_SAMPLES = 0, ZRM_VIGPROFILE_SEGMENTS = 1, ZRM_VIGPROFILE_SMOOTH = 2 };
enum : int32_t { ZRM_VIGSEG_LINEAR = 0, ZRM_VIGSEG_BEZIER = 1, ZRM_VIGSEG_ILLUSTRATOR = 2, ZRM_VIGSEG_LOGARITHMIC = 3 };

// One segment of a "Segments" profile: it blends colour i + 1 into colour i + 2 up to its end
// position on the profile's parameter 0 .. 1.
struct ZRMGROVignetteSegment {
  int32_t kind;
  double end;
  double params[4];
};

class ZRMGROVignetteParams {
 public:
  // data by mode: Samples f * g + 1 doubles (a leading value, then g samples of f values),
  // Segments g ZRMGROVignetteSegment records, Smooth g doubles (entry i + 1 ends segment i);
  // another mode or null data keeps none. Negative counts are refused.
  ZRMGROVignetteParams(int32_t type, double x0, double y0, double x1, double y1, double x2, double y2, double fx,
                       double fy, int32_t mode, int32_t f, int32_t g, const void* data, const ZRMColorInfo& info);
  // The focus is P0.
  ZRMGROVignetteParams(int32_t type, double x0, double y0, double x1, double y1, double x2, double y2, int32_t mode,
                       int32_t f, int32_t g, const void* data, const ZRMColorInfo& info);
  virtual ~ZRMGROVignetteParams();

  int32_t GetVignetteType() const { return type_; }
  void GetGeometry(double& x0, double& y0, double& x1, double& y1, double& x2, double& y2) const;
  void GetFocus(double& fx, double& fy) const;
  // data: the record's copy (doubles or segment records by mode), or null.
  void GetProfile(int32_t& mode, int32_t& f, int32_t& g, const void*& data) const;
  const ZRMColorInfo& GetColorInfo() const { return info_; }
  const std::vector<double>& GetValues() const { return values_; }
  const std::vector<ZRMGROVignetteSegment>& GetSegments() const { return segments_; }

 private:
  ZRMColorInfo info_;
  int32_t type_;
  double points_[6];
  double focus_[2];
  int32_t mode_, f_, g_;
  std::vector<double> values_;                   // Samples and Smooth
  std::vector<ZRMGROVignetteSegment> segments_;  // Segments
  bool hasData_ = false;
};

// The shading of a vignette record, owned by the caller. box: the object's bounding box
// (x0 y0 x1 y1, page coordinates) or null, required by the function-based kinds; colors receives
// the colorant of each output (colour j + 1 is 100 % of output j's colorant), matrix the mapping
// from shading space to the page. Null when the record's profile has no segment and the kind is
// function-based.
ZRMShading* ZRMShadingFromGROVignetteParams(const ZRMGROVignetteParams& params, const double* box, ZRMColorInfo& colors,
                                            double matrix[6]);
// The profile function (one input, one output per colorant), or null without a segment.
std::unique_ptr<ZRMFunction> CreateProfileFunction(const ZRMGROVignetteParams& params, ZRMColorInfo& colors);
// The vignette type of a formula written for a function-based vignette (with the focus read back
// in unit-square coordinates for eccentric ones), or -1.
int32_t RecognizeVignetteFormula(std::string_view text, double& fx, double& fy);

// The vignette record of a shading that a kernel vignette can express, owned by the caller, or
// null. colors: colour i (1 .. n) is 100 % of the colorant of component i; matrix maps shading
// space to the page.
std::unique_ptr<ZRMGROVignetteParams> ZRMGROVignetteParamsFromShading(const ZRMShading& shading,
                                                                      const ZRMColorInfo& colors,
                                                                      const double matrix[6]);
