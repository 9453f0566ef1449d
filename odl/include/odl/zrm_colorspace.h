// The PDF colour spaces next to the shading model, as value objects: each owns what it refers to,
// clones deeply and compares by value (doubles within 1e-10). Constructors copy arrays of numbers
// and adopt the objects passed in only when they succeed; a failed check throws
// std::logic_error and leaves the caller's objects with the caller.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "odl/zrm_function.h"
#include "odl/zrm_stringdatasource.h"

// Family codes; 10 to 13 are kept for the CIE-based A, ABC, DEF and DEFG spaces, which the model
// does not hold.
enum ZRMColorSpaceFamily : int32_t {
  ZRM_CS_DEVICEGRAY = 0,
  ZRM_CS_DEVICERGB = 1,
  ZRM_CS_DEVICECMYK = 2,
  ZRM_CS_CALGRAY = 3,
  ZRM_CS_CALRGB = 4,
  ZRM_CS_LAB = 5,
  ZRM_CS_ICCBASED = 6,
  ZRM_CS_SEPARATION = 7,
  ZRM_CS_DEVICEN = 8,
  ZRM_CS_INDEXED = 9,
};

class ZRMColorSpace {
 public:
  ZRMColorSpace& operator=(const ZRMColorSpace&) = delete;
  virtual ~ZRMColorSpace();
  virtual ZRMColorSpace* Clone() const = 0;
  virtual int GetNumberOfComponents() const = 0;
  virtual const double* GetRange() const = 0;
  virtual const double* GetDefaultRange() const = 0;
  // The family alone; each class compares its own fields after it.
  virtual bool IsEqual(const ZRMColorSpace& other) const;
  int32_t GetFamily() const { return family_; }
  int32_t GetType() const { return GetFamily(); }

 protected:
  explicit ZRMColorSpace(int32_t family) : family_(family) {}
  ZRMColorSpace(const ZRMColorSpace&) = default;

 private:
  int32_t family_;
};

class ZRMDeviceGray : public ZRMColorSpace {
 public:
  ZRMDeviceGray() : ZRMColorSpace(ZRM_CS_DEVICEGRAY) {}
  ZRMColorSpace* Clone() const override { return new ZRMDeviceGray; }
  int GetNumberOfComponents() const override { return 1; }
  const double* GetRange() const override;
  const double* GetDefaultRange() const override { return GetRange(); }
};

class ZRMDeviceRGB : public ZRMColorSpace {
 public:
  ZRMDeviceRGB() : ZRMColorSpace(ZRM_CS_DEVICERGB) {}
  ZRMColorSpace* Clone() const override { return new ZRMDeviceRGB; }
  int GetNumberOfComponents() const override { return 3; }
  const double* GetRange() const override;
  const double* GetDefaultRange() const override { return GetRange(); }
};

class ZRMDeviceCMYK : public ZRMColorSpace {
 public:
  ZRMDeviceCMYK() : ZRMColorSpace(ZRM_CS_DEVICECMYK) {}
  ZRMColorSpace* Clone() const override { return new ZRMDeviceCMYK; }
  int GetNumberOfComponents() const override { return 4; }
  const double* GetRange() const override;
  const double* GetDefaultRange() const override { return GetRange(); }
};

class ZRMCalGray : public ZRMColorSpace {
 public:
  ZRMCalGray(const double* whitePoint, const double* blackPoint, double gamma);
  ZRMColorSpace* Clone() const override { return new ZRMCalGray(*this); }
  int GetNumberOfComponents() const override { return 1; }
  const double* GetRange() const override;
  const double* GetDefaultRange() const override { return GetRange(); }
  bool IsEqual(const ZRMColorSpace& other) const override;
  double GetGamma() const { return gamma_; }
  const double* GetWhitePoint() const { return white_; }
  const double* GetBlackPoint() const { return black_; }

 private:
  double gamma_;
  double white_[3];
  double black_[3];
};

// The one CalGray space that a colour conversion starts from when a stream names none: white
// point 0.9505 1.0 1.089, black point 0 0 0, gamma 1. Built once for the process.
const ZRMCalGray& ZRM_DefaultCalGray();

class ZRMCalRGB : public ZRMColorSpace {
 public:
  // A null gamma gives 1 1 1, a null matrix the identity.
  ZRMCalRGB(const double* whitePoint, const double* blackPoint, const double* gamma, const double* matrix);
  ZRMColorSpace* Clone() const override { return new ZRMCalRGB(*this); }
  int GetNumberOfComponents() const override { return 3; }
  const double* GetRange() const override;
  const double* GetDefaultRange() const override { return GetRange(); }
  bool IsEqual(const ZRMColorSpace& other) const override;
  const double* GetWhitePoint() const { return white_; }
  const double* GetBlackPoint() const { return black_; }
  const double* GetGamma() const { return gamma_; }
  const double* GetMatrix() const { return matrix_; }

 private:
  double white_[3];
  double black_[3];
  double gamma_[3];
  double matrix_[9];
};

class ZRMLab : public ZRMColorSpace {
 public:
  // abRange: a min, a max, b min, b max, or null for -100 100 -100 100.
  ZRMLab(const double* whitePoint, const double* blackPoint, const double* abRange);
  ZRMColorSpace* Clone() const override { return new ZRMLab(*this); }
  int GetNumberOfComponents() const override { return 3; }
  const double* GetRange() const override { return range_; }
  const double* GetDefaultRange() const override;
  bool IsEqual(const ZRMColorSpace& other) const override;
  const double* GetWhitePoint() const { return white_; }
  const double* GetBlackPoint() const { return black_; }

 private:
  double white_[3];
  double black_[3];
  double range_[6];
};

class ZRMICCBased : public ZRMColorSpace {
 public:
  // N must be 1, 3 or 4; a null alternate becomes the device space of N components; a null
  // range is 0 1 for each component.
  ZRMICCBased(ZRMStringDataSource* profile, int components, ZRMColorSpace* alternate, const double* range,
              ZRMStringDataSource* metadata);
  ZRMICCBased(const ZRMICCBased& other);
  ZRMColorSpace* Clone() const override { return new ZRMICCBased(*this); }
  int GetNumberOfComponents() const override { return n_; }
  const double* GetRange() const override { return range_.data(); }
  const double* GetDefaultRange() const override { return defaultRange_.data(); }
  bool IsEqual(const ZRMColorSpace& other) const override;
  // A new byte string with the profile's bytes.
  std::string GetProfileData() const { return profile_->GetString(); }
  const ZRMStringDataSource* GetProfile() const { return profile_.get(); }
  const ZRMColorSpace* GetAlternate() const { return alternate_.get(); }
  const ZRMStringDataSource* GetMetadata() const { return metadata_.get(); }

 private:
  int32_t n_;
  std::unique_ptr<ZRMStringDataSource> profile_;
  std::unique_ptr<ZRMColorSpace> alternate_;
  std::vector<double> range_;
  std::vector<double> defaultRange_;
  std::unique_ptr<ZRMStringDataSource> metadata_;
};

class ZRMSeparation : public ZRMColorSpace {
 public:
  ZRMSeparation(std::string colorant, ZRMColorSpace* alternate, ZRMFunction* tintTransform);
  ZRMSeparation(const ZRMSeparation& other);
  ZRMColorSpace* Clone() const override { return new ZRMSeparation(*this); }
  int GetNumberOfComponents() const override { return 1; }
  const double* GetRange() const override;
  const double* GetDefaultRange() const override { return GetRange(); }
  bool IsEqual(const ZRMColorSpace& other) const override;
  const std::string& GetColorantName() const { return name_; }
  const ZRMColorSpace* GetAlternate() const { return alternate_.get(); }
  const ZRMFunction* GetTintTransform() const { return tint_.get(); }

 private:
  std::string name_;
  std::unique_ptr<ZRMColorSpace> alternate_;
  std::unique_ptr<ZRMFunction> tint_;
};

class ZRMDeviceN : public ZRMColorSpace {
 public:
  ZRMDeviceN(std::vector<std::string> colorants, ZRMColorSpace* alternate, ZRMFunction* tintTransform);
  ZRMDeviceN(const ZRMDeviceN& other);
  ZRMColorSpace* Clone() const override { return new ZRMDeviceN(*this); }
  int GetNumberOfComponents() const override { return static_cast<int>(names_.size()); }
  const double* GetRange() const override { return range_.data(); }
  const double* GetDefaultRange() const override { return range_.data(); }
  bool IsEqual(const ZRMColorSpace& other) const override;
  const std::vector<std::string>& GetColorantNames() const { return names_; }
  const ZRMColorSpace* GetAlternate() const { return alternate_.get(); }
  const ZRMFunction* GetTintTransform() const { return tint_.get(); }

 private:
  std::vector<std::string> names_;
  std::unique_ptr<ZRMColorSpace> alternate_;
  std::unique_ptr<ZRMFunction> tint_;
  std::vector<double> range_;
};

class ZRMIndexed : public ZRMColorSpace {
 public:
  ZRMIndexed(ZRMColorSpace* base, int hival, ZRMStringDataSource* lookup);
  ZRMIndexed(const ZRMIndexed& other);
  ZRMColorSpace* Clone() const override { return new ZRMIndexed(*this); }
  int GetNumberOfComponents() const override { return 1; }
  const double* GetRange() const override { return range_; }
  const double* GetDefaultRange() const override { return range_; }
  bool IsEqual(const ZRMColorSpace& other) const override;
  const ZRMColorSpace* GetBase() const { return base_.get(); }
  int GetHival() const { return hival_; }
  const ZRMStringDataSource* GetLookup() const { return lookup_.get(); }

 private:
  std::unique_ptr<ZRMColorSpace> base_;
  int32_t hival_;
  std::unique_ptr<ZRMStringDataSource> lookup_;
  double range_[2];
};
