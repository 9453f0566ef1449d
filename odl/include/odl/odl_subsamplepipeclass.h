// ODL_TPipeSubSample: a pipe that lowers the resolution of images on their way to the next
// component. An 8-bit image placed above "CTPPI" pixels per inch, or a 1-bit one above "LPPPI",
// is offered downstream with fewer rows and columns and a scaled image matrix, and its data are
// resampled row by row with the image zoom (a separable triangle filter, ZADaduBase/izat.h). A
// resampling the next component asks for with RequestSubOrSuperSampling and marks as expensive
// is done here on the producer's behalf. Everything else passes through.
#pragma once

#include <cstdint>
#include <vector>

#include "odl/odl_pipeclass.h"

struct IZAT_CONTEXT;

class ODL_TPipeSubSample : public ODL_TPipe {
 public:
  explicit ODL_TPipeSubSample(ODL_TEnvironment* env);  // env handed over, may be null
  ~ODL_TPipeSubSample() override;

  void Reset() override;
  const char* ClassName() const override;
  const char* Version() const override;
  void Option(const char* name, const void* value, int32_t type) override;
  int32_t ObjectImage(uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes, uint32_t request,
                      uint32_t instance, const OfferedDataMode* offered, RequestedDataMode* requested,
                      const ImageHints* hints) override;
  void EndObjectImage() override;
  void Binary(int64_t length, const void* data) override;
  const char* ModuleName() const override { return "odl_subsamplepipeclass"; }

  // The new count of an image axis of n pixels at resolution r (pixels per inch) with the
  // maximum m (0: none). target > 0 is a requested resolution with its tolerance in percent;
  // pdfill chooses a count whose reciprocal is exact in 16.16 fixed point for the extent e.
  static uint32_t NewCount(uint32_t n, double r, int32_t m, double target, double tolerance, bool pdfill, double e,
                           ODL_TPipeSubSample* reporter = nullptr);
  // The fixed-point friendly count near s for the extent e.
  static uint32_t PdfillCount(uint32_t s, double e, ODL_TPipeSubSample* reporter = nullptr);
  // Held-back row groups beyond this many are not stored (their rows go out as zeros); tests
  // lower it to reach the path where the buffer cannot grow.
  static int64_t heldGroupsMax;
  // The source line of the report of a held-back buffer that cannot grow.
  static constexpr int32_t kHeldBackMemoryLine = 596;

  // 0 passing through, 1 contone resampling, 2 line-art resampling.
  int32_t Mode() const { return mode_; }
  // The options "CTPPI" and "LPPPI": the largest resolutions of 8-bit and 1-bit images (0 none).
  int32_t CtPpi() const { return options_.ctppi; }
  int32_t LpPpi() const { return options_.lpppi; }

 private:
  struct PlaneSink {
    ODL_TPipeSubSample* pipe;
    int32_t plane;
  };
  static void RowDone(void* user);
  void OutputRow(int32_t plane);
  bool StartResampling();
  void EndResampling();
  void FeedRow(const uint8_t* row);
  void SendRow(const uint8_t* row);
  void SendLineArt(const uint8_t* row);
  void FlushGroups();
  uint8_t* GroupRow(int64_t group, int32_t plane);
  // Room for that many held-back row groups; a buffer that cannot grow is reported at line.
  bool GrowGroups(int64_t groups, int32_t line = kHeldBackMemoryLine);
  void ClearRequestState();
  // The lengths in points of the steps of one column and one row of an image matrix.
  void Resolutions(const double m[6], double* columnStep, double* rowStep);

  struct {
    int32_t ctppi, lpppi, pdfill;
  } options_ = {0, 0, 0};
  int32_t mode_ = 0;
  std::vector<IZAT_CONTEXT*> zooms_;
  std::vector<PlaneSink> sinks_;
  std::vector<uint8_t*> holders_;  // where each plane's zoom writes its next row
  int64_t received_ = 0;           // bytes of whole input rows fed for the current image
  int64_t fill_ = 0;
  std::vector<uint8_t> inRow_;
  int64_t inRowSize_ = 0;
  std::vector<uint8_t> unpacked_;  // a line-art row as bytes
  std::vector<uint8_t> outRow_;
  int64_t outRowSize_ = 0;
  std::vector<uint8_t> packed_;
  // Rows that one fed row yields beyond the first: groups of one row per plane.
  std::vector<uint8_t> held_;
  int64_t heldCapacity_ = 0, heldCount_ = 0;
  std::vector<int64_t> yielded_;  // output rows of the current fed row, per plane
  int32_t currentPlane_ = 0;
  uint32_t rows_ = 0, columns_ = 0, planes_ = 0;
  uint32_t newRows_ = 0, newColumns_ = 0;
  int32_t organisation_ = 0;
  // Per image.
  bool askedType_ = false, askedData_ = false;
  int32_t ownRequests_ = 0;
  bool target_ = false, targetLineArt_ = false;
  double targetRowRes_ = 0, targetColumnRes_ = 0, targetTolerance_ = 0;
};

// A new subsample pipe joined to env (handed over), with one reference.
ODL_TPipeSubSample* ODL_NewPipeSubSample(ODL_TEnvironment* env);
