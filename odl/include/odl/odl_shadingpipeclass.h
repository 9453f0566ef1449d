// ODL_TPipeShading: the pipe that reduces the shadings of the shading model to what the next
// component paints directly. Shading objects, and lineart, text and image masks painted with a
// shading colour, become a clip on the next component followed by the expansion of the shading
// inside it: axial and nested radial shadings leave as shading colours the consumer keeps as
// kernel vignettes, every other shading as one Gouraud-rasterised image object plus clip paths.
// The pipe works in device units at its own resolution ("LwResolution", 2400 dpi unless set)
// and reads the next component's page device ("HWResolution"). Errors go to the environment's
// Controller (source "odl_shadingpipeclass", level 3); the pipe then carries on.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "odl/odl_pipeclass.h"

class ZRMFunction;

class ODL_TPipeShading : public ODL_TPipe {
 public:
  explicit ODL_TPipeShading(ODL_TEnvironment* env);  // env handed over, may be null
  ~ODL_TPipeShading() override;

  void Reset() override;
  const char* ClassName() const override;
  const char* Version() const override;
  void Option(const char* name, const void* value, int32_t type) override;
  void JobInfo(const char* key, void* value, int32_t type) override;
  uint32_t GblDefProc(const char* kind, VURO_Object* params, ODL_TBase** body) override;
  void EndGblDefProc(uint32_t proc) override;
  void SetShadingColor(ZRMShading* shading, const double m[6]) override;
  int32_t ObjectShading(ZRMShading* shading) override;
  int32_t ObjectLineart(uint32_t id, double x, double y, LineartHints* hints) override;
  void Render(int32_t mode) override;
  void AWidthShow(const uint8_t* text, int32_t length, double ax, double ay, double cx, double cy, ODL_CharCode code,
                  const double m[6]) override;
  int32_t ObjectImage(uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes, uint32_t request,
                      uint32_t instance, const OfferedDataMode* offered, RequestedDataMode* requested,
                      const ImageHints* hints) override;
  void EndObjectImage() override;
  void Binary(int64_t length, const void* data) override;
  const char* ModuleName() const override { return "odl_shadingpipeclass"; }

  // The pipe expands shadings (always rasterising, or transfer functions given).
  bool Active() const { return alwaysRasterising_ || transfer_ != nullptr; }
  // The current paint needs no expansion.
  bool PassThrough() const;
  // The region a shading must cover in current user space; false when it is degenerate.
  bool FillArea(double area[4]);
  // The renderer's resolution in dots per inch (2400 unless set).
  int32_t Resolution() const { return resolution_ > 0 ? resolution_ : 2400; }
  const double* PageBox() const { return pageBox_; }
  // The expansion of one shading over the fill area with the matrix from shading space into
  // current user space; background paints the shading's Background first.
  void ExpandShading(ZRMShading* shading, const double area[4], const double matrix[6], bool background);
  // The shading type's pieces may overlap (a transparency group is needed under transparency).
  bool ShadingExpansionMightHaveOverlappingObjects(const ZRMShading* shading, bool background);

 private:
  void objectshading(ZRMShading* shading, const double area[4], const double matrix[6]);
  // Re-declares the colours 1..n of the shading with their colorants and screens downstream.
  bool GroupColourSetUp(int32_t n);
  // The expansion of the current shading colour over the fill area (render, text, image path).
  void ExpandCurrentShadingColour();
  // Sends the closed four-corner path of box mapped through m as a lineart object consumed as
  // consume; its id (negative when refused).
  int32_t BoxLineart(const double box[4], const double m[6], int32_t consume);
  // The device transform D of an expansion (CTM, page device resolutions) into d.
  void DeviceTransform(double d[6]);

  double pageBox_[4] = {-1000000, -1000000, 1000000, 1000000};
  std::vector<std::vector<double>> procBoxes_;
  std::set<uint32_t> uncolouredPatterns_;
  bool alwaysRasterising_ = true;
  ZRMFunction* const* transfer_ = nullptr;
  int32_t resolution_ = 0;
  bool insideImagePath_ = false;
  int32_t ownRequests_ = 0;
  int32_t imagePathID_ = 0;
};

// The shading pipe's factory: a new pipe with one reference, or null (env handed over).
ODL_TPipeShading* ODL_NewPipeShading(ODL_TEnvironment* env);
