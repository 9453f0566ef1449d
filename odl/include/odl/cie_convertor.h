// The two stages that take colours of CIE-based PDF colour spaces to an output process:
// `CIEConvertor` turns CalGray, CalRGB and Lab values into CIE XYZ relative to the source's white
// point; `XYZConvertor` adapts XYZ to the D50 white (Bradford) and converts it through a process
// link of the colour management to a CMYK or one-ink process. Both raise standard-library errors:
// a logic error for what a code path does not accept, a runtime error for what the colour
// management could not make.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "odl/zrm_colorspace.h"

class TProc;
class TProcLink;

// A 3 by 3 matrix, row-major.
class Matrix3 {
 public:
  Matrix3();  // the identity
  explicit Matrix3(const double* nine);
  static Matrix3 Diagonal(double a, double b, double c);
  // Throws std::runtime_error "Matrix3::Inverse(): matrix is singular" when |det| < 1e-15.
  Matrix3 Inverse() const;
  // this · other.
  Matrix3 Multiply(const Matrix3& other) const;
  // Every triple multiplied by the matrix, each component clamped to [0, 1] (NaN becomes 0).
  void ApplyClamped(const double* in, double* out, int32_t count) const;
  double At(int row, int column) const { return m_[row * 3 + column]; }

 private:
  double m_[9];
};

class CIEConvertor {
 public:
  CIEConvertor();
  // A space equal to the current one changes nothing. CIE-based spaces whose white point has a
  // component of 0 or less, or whose gamma is 0 or less, are refused with a logic error (they
  // would divide by zero in the adaptation); the convertor keeps its space then.
  void SetColorSpace(const ZRMColorSpace& space);
  void SetDecodeRanges(const double* ranges);  // 2·n values
  const ZRMColorSpace& GetColorSpace() const { return *space_; }
  // n bytes per sample, n the space's number of components; three doubles out per sample.
  void Convert8ToXYZ(const uint8_t* in, double* xyz, int32_t count);
  void ConvertToXYZ(const double* in, double* xyz, int32_t count) const;

 private:
  void BuildInputTables();
  void ToXYZ(const double* values, double* xyz, const char* caller) const;

  std::unique_ptr<ZRMColorSpace> space_;
  double ranges_[4][2];
  double tables_[4][256];
  bool tablesValid_ = false;
};

class XYZConvertor {
 public:
  // Starts the colour management and opens the output process "crom_offs".
  XYZConvertor();
  ~XYZConvertor();
  XYZConvertor(const XYZConvertor&) = delete;
  XYZConvertor& operator=(const XYZConvertor&) = delete;

  void SetOutputProcess(const char* name);
  void SetRenderingIntent(int32_t intent);  // -1 is taken as 3
  // White points with a component of 0 or less are refused with a logic error.
  void SetSourceWhitePoint(double x, double y, double z);
  // 0, or the failed link conversion's result.
  int32_t ConvertXYZ8(const double* xyz, uint8_t* out, int32_t count);
  // One triple; the output values in 0 to 1.
  int32_t ConvertXYZ(const double* xyz, double* out);
  int32_t GetNumOutputComponents() const;
  int32_t GetRenderingIntent() const { return intent_; }
  const std::string& GetOutputProcessName() const { return outputName_; }
  // The intent the Lab link is made with for the current intent and output process.
  int32_t GetLabLinkIntent() const;

 private:
  void InitChromaticAdaptation();
  void InitXYZToOutputProcLink();
  void InitLabToOutputProcLink();
  void ReleaseLinks();

  TProcLink* xyzLink_ = nullptr;
  TProcLink* labLink_ = nullptr;
  std::string outputName_;
  TProc* output_ = nullptr;
  TProc* xyzProcess_ = nullptr;
  TProc* labProcess_ = nullptr;
  int32_t intent_ = 0;
  double white_[3] = {0.9642, 1.0, 0.8249};
  int32_t model_ = 2;
  Matrix3 adaptation_;
  bool prepareLinks_ = true;
  bool started_ = false;
};
