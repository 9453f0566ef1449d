// Photoshop paths as line-work masks: the producer PSD_TLWMaskTransfer flattens one path of an
// image-resource block (2000 .. 2997), combines its subpaths with their boolean operations on
// the planar map, and hands the outlines of the filled regions to the pipe knot by knot, in
// the image's real-size units. Registered under "PSD_TLWMaskTransfer", so that every module
// whose files carry Photoshop resources (Photoshop, TIFF, JPEG, EPS, DCS) creates it by name.
#pragma once

#include <acquire/acq_transfer.h>

#include "query/Output.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IOB_IBuffer;
class PSD_TResource;
struct PSD_KnotRecord;

namespace GeoMapper {
class TExpressionFactory;
struct TExpression;
namespace Input {
class TPath;
}
}  // namespace GeoMapper

// The knot kinds of a line-work mask.
enum : QX_TInt32 {
  PSD_kKnotMoveTo = 1,
  PSD_kKnotClose = 2,
  PSD_kKnotLinkLineTo = 3,
  PSD_kKnotNormLineTo = 4,
  PSD_kKnotLinkCurveTo = 5,
  PSD_kKnotNormCurveTo = 6,
};

using PSD_TKnotList = std::vector<ACQ_TKnotRecord>;

// The number of lines a cubic curve (grid units) is flattened into, at least 1: from the larger
// second difference of its control points, so the lines stay within a tenth of a unit of it.
double PSD_CurveSteps(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3);

// The contour sink of the planar map's output: the filled regions as knot lists in real-size
// units (grid units divided by the scale), vertical coordinate first.
class PSD_PathGenerator : public GeoMapper::TContourOutputInterface {
 public:
  PSD_PathGenerator(double scale, std::vector<PSD_TKnotList>& regions);
  ~PSD_PathGenerator() override;
  void Start() override;
  void NewRegion(bool universe) override;
  void NewFill(std::int32_t fill) override;
  void EndFill(std::int32_t fill) override;
  void MoveTo(std::int32_t x, std::int32_t y) override;
  void LineTo(std::int32_t x, std::int32_t y) override;
  void Close() override;
  void EndRegion() override;
  void End() override;

 private:
  bool filled_ = false;
  double scale_;
  PSD_TKnotList knots_;
  std::vector<PSD_TKnotList>& regions_;
};

class PSD_TLWMaskTransfer : public ACQ_TLWMaskTransfer {
  QX_DECLARE_CLASS(PSD_TLWMaskTransfer)

 public:
  PSD_TLWMaskTransfer();  // the registry's creator: raises ACQ_EProducerInvalidImageTicket
  // Builds the whole mask of the factory ticket's line-work mask `index`.
  PSD_TLWMaskTransfer(ACQ_TFactory* factory, QX_TUInt32 index);
  ~PSD_TLWMaskTransfer() override;

  using ACQ_TLWMaskTransfer::GetNext;
  QX_TInt32 GetNext(ACQ_TKnotRecord& knot) override;
  bool Restart() override;

  // One segment of a subpath as a knot: kind 1 the start of a subpath, 2 the closing segment,
  // 3 a segment between two knots. False when nothing is added (the closing segment of an
  // open subpath).
  bool KnotsToCurve(const PSD_KnotRecord& previous, const PSD_KnotRecord& current, ACQ_TKnotRecord& out,
                    int step) const;

  // The creator registered with the pipe.
  static ACQ_TLWMaskTransfer* Creator(ACQ_TFactory& factory, QX_TUInt32 index);
  static bool InitialiseClass();

  // The regions built (for the fuzz target and tests that look at the whole mask).
  const std::vector<PSD_TKnotList>& Regions() const { return regions_; }

  // Builds the mask of a path's raw records (26 bytes each) in an image of the real sizes at
  // the grid scale; the regions as the pipe receives them.
  static std::vector<PSD_TKnotList> BuildMask(const std::uint8_t* records, std::uint32_t size, double vRealSize,
                                              double hRealSize, double scale);

 private:
  void Build(PSD_TResource& resources);

  std::uint16_t pathId_ = 0;
  std::unique_ptr<IOB_IBuffer> block_;  // the resource block (the file's bytes or decoded hex)
  std::vector<std::uint8_t> hexBlock_;  // the decoded block of a hexadecimal file
  double vRealSize_ = 0, hRealSize_ = 0, scale_ = 2;
  std::vector<PSD_TKnotList> regions_;
  std::size_t region_ = 0, knot_ = 0;
};
