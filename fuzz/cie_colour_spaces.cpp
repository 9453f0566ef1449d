// CalGray, CalRGB and Lab parameters (white and black points, gammas, matrices, ranges, decode
// ranges) and values, as doubles and as 8-bit samples, into the CIE stage, and the resulting XYZ
// with the source white point into the XYZ stage on every rendering intent, converting into the
// press process of the committed colour data tree. Refused spaces and white points are logic
// errors; nothing else may throw, and every output byte is written.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "odl/cie_convertor.h"
#include "tcms_base.h"

namespace {

bool OpenDatabase() {
  static const bool opened = [] {
    const std::string root = qxfuzz::ScratchDir() + "/qx_data_cms_tarvel_v010";
    std::error_code ec;
    std::filesystem::copy(std::string(QXFUZZ_SOURCE_DIR) + "/testdata/qxcms/cmsdata", root,
                          std::filesystem::copy_options::recursive, ec);
    std::filesystem::create_directories(root + "/w/idb", ec);
    return !ec && TCMS_InitCMSRootDirSpec(root.c_str()) == 0;
  }();
  return opened;
}

double Number(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return in.ConsumeFloatingPoint<double>();
    case 1:
      return in.ConsumeFloatingPointInRange<double>(-2, 2);
    case 2:
      return in.ConsumeFloatingPointInRange<double>(-200, 200);
    default:
      return in.ConsumeProbability<double>();
  }
}

void Numbers(FuzzedDataProvider& in, double* v, int n) {
  for (int i = 0; i < n; ++i) v[i] = Number(in);
}

std::unique_ptr<ZRMColorSpace> Space(FuzzedDataProvider& in) {
  double white[3], black[3], gamma[3], matrix[9], range[4];
  Numbers(in, white, 3);
  Numbers(in, black, 3);
  switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
      return std::make_unique<ZRMCalGray>(white, black, Number(in));
    case 1:
      Numbers(in, gamma, 3);
      Numbers(in, matrix, 9);
      return std::make_unique<ZRMCalRGB>(white, black, gamma, matrix);
    default:
      Numbers(in, range, 4);
      return std::make_unique<ZRMLab>(white, black, in.ConsumeBool() ? range : nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!OpenDatabase()) std::abort();
  static XYZConvertor* xyzStage = new XYZConvertor();  // kept: its links are made once per intent
  FuzzedDataProvider in(data, size);
  CIEConvertor cie;
  std::unique_ptr<ZRMColorSpace> space;
  try {
    space = Space(in);
  } catch (const std::logic_error&) {
    return 0;  // the colour space model refuses the parameters
  }
  try {
    cie.SetColorSpace(*space);
  } catch (const std::logic_error&) {
    return 0;
  }
  const int n = space->GetNumberOfComponents();
  if (in.ConsumeBool()) {
    double ranges[8];
    Numbers(in, ranges, 2 * n);
    cie.SetDecodeRanges(ranges);
  }
  const int count = in.ConsumeIntegralInRange<int>(1, 300);
  std::vector<double> xyz(size_t(count) * 3);
  if (in.ConsumeBool()) {
    std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(size_t(count) * size_t(n));
    bytes.resize(size_t(count) * size_t(n));
    cie.Convert8ToXYZ(bytes.data(), xyz.data(), count);
  } else {
    std::vector<double> values(size_t(count) * size_t(n));
    for (double& v : values) v = Number(in);
    cie.ConvertToXYZ(values.data(), xyz.data(), count);
  }
  double white[3];
  Numbers(in, white, 3);
  try {
    xyzStage->SetSourceWhitePoint(white[0], white[1], white[2]);
  } catch (const std::logic_error&) {
  }
  xyzStage->SetRenderingIntent(in.ConsumeIntegralInRange<int>(-1, 5));
  const int outputs = xyzStage->GetNumOutputComponents();
  std::vector<uint8_t> out(size_t(count) * size_t(outputs) + 1, 0xA5);
  if (xyzStage->ConvertXYZ8(xyz.data(), out.data(), count) != 0) std::abort();
  if (out.back() != 0xA5) std::abort();  // nothing written beyond the samples
  return 0;
}
