// The convertor of PDF colour spaces: colour values of a source colour space (a `ZRMColorSpace`)
// into the job's output colour space (a CMYK or a one-ink process of the colour management),
// through one cached conversion pipeline per source colour space: trivial device conversions, the
// colour processor (device and ICC-based spaces) or the CIE and XYZ stages (CalGray, CalRGB,
// Lab). Failures are standard-library errors: logic errors for what is not supported, runtime
// errors for what the colour management could not do.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "odl/cie_convertor.h"
#include "odl/zrm_colorspace.h"
#include "vuro/vuro.h"

// One conversion pipeline; samples pixel-interleaved, doubles in 0 to 1.
class ConvertorPipe {
 public:
  virtual ~ConvertorPipe() = default;
  virtual void Convert8(const uint8_t* in, uint8_t* out, int32_t count) = 0;
  virtual void Convert(const double* in, double* out, int32_t count) = 0;
  // The decode table of the ranges (2 per component; empty: off). Codes the ranges map outside
  // 0 to 255 are held at the ends.
  void BuildDecodeTable(const std::vector<double>& ranges, int components);
  void SetNeutralSwitch(int32_t on) { neutral_ = on; }

 protected:
  uint8_t decode_[4][256] = {};
  bool decodeOn_ = false;
  int32_t neutral_ = 0;
};

class ConvertorPipeCopyInputToOutput : public ConvertorPipe {
 public:
  explicit ConvertorPipeCopyInputToOutput(int components) : n_(components) {}
  void Convert8(const uint8_t* in, uint8_t* out, int32_t count) override;
  void Convert(const double* in, double* out, int32_t count) override;

 private:
  int n_;
};

class ConvertorPipeTrivialGrayToBlack : public ConvertorPipe {
 public:
  void Convert8(const uint8_t* in, uint8_t* out, int32_t count) override;
  void Convert(const double* in, double* out, int32_t count) override;
};

class ConvertorPipeTrivialGrayToCMYK : public ConvertorPipe {
 public:
  void Convert8(const uint8_t* in, uint8_t* out, int32_t count) override;
  void Convert(const double* in, double* out, int32_t count) override;
};

class ConvertorPipeCIEBasedToOutput : public ConvertorPipe {
 public:
  ConvertorPipeCIEBasedToOutput(const ZRMColorSpace* space, CIEConvertor* cie, XYZConvertor* xyz)
      : space_(space), cie_(cie), xyz_(xyz) {}
  void Convert8(const uint8_t* in, uint8_t* out, int32_t count) override;
  void Convert(const double* in, double* out, int32_t count) override;

 private:
  const ZRMColorSpace* space_;
  CIEConvertor* cie_;
  XYZConvertor* xyz_;
};

class ConvertorPipeUsingColorProcessorToOutput : public ConvertorPipe {
 public:
  ConvertorPipeUsingColorProcessorToOutput(VURO_Object* processor, int32_t source, int32_t destination, bool invert,
                                           std::string profile);
  void Convert8(const uint8_t* in, uint8_t* out, int32_t count) override;
  void Convert(const double* in, double* out, int32_t count) override;
  const std::string& GetProfileName() const { return profile_; }

 private:
  VURO_Object* processor_;
  int32_t source_, destination_;
  int32_t sourceCount_ = 0, destinationCount_ = 0;
  bool invert_;
  std::string profile_;
};

class TWMColorConvertor {
 public:
  TWMColorConvertor();
  ~TWMColorConvertor();
  TWMColorConvertor(const TWMColorConvertor&) = delete;
  TWMColorConvertor& operator=(const TWMColorConvertor&) = delete;

  void SetRGBMethod(int32_t v);
  void SetRGBSourceProfile(const std::string& v);
  void SetRGBLinkProfile(const std::string& v);
  void SetGrayTag(bool v);
  void SetRGBTag(bool v);
  void SetCMYKTag(bool v);
  void SetDestinationColorSpace(int32_t v);
  void SetDestinationProfile(const std::string& v);
  void SetRenderingIntent(int32_t v);
  void SetTrivialGrayToBlack(bool v);
  void SetTrivialGrayToCMYK(bool v);
  void SetTrivialCMYKToCMYK(bool v);
  void SetGrayProcessName(const std::string& v);
  void SetCMYKProcessName(const std::string& v);
  void SetNeutralRGBAsBlack(int32_t v) { neutralRGBAsBlack_ = v; }
  int32_t GetDestinationColorSpace() const { return destination_; }
  const std::string& GetDestinationProfile() const { return destinationProfile_; }
  bool GetGrayTag() const { return grayTag_; }
  bool GetCMYKTag() const { return cmykTag_; }
  // The same settings under the names the PDF producer's option code uses.
  bool GrayTag() const { return GetGrayTag(); }
  bool CMYKTag() const { return GetCMYKTag(); }
  void SetBlackProcess(const std::string& v) { SetGrayProcessName(v); }
  void SetProcess(const std::string& v) { SetCMYKProcessName(v); }
  // The destination kind: 0 CMYK, 1 gray, 2 hifi.
  int32_t GetDestinationKind() const { return GetDestinationColorSpace(); }

  // Ownership passes to the convertor; an equal space already registered keeps its id.
  int32_t RegisterSourceColorSpace(ZRMColorSpace* space);
  int32_t AddSourceColorSpace(ZRMColorSpace* space) { return RegisterSourceColorSpace(space); }
  void SetSourceColorSpace(int32_t id);
  const ZRMColorSpace& GetSourceColorSpace() const;
  const ZRMColorSpace& GetRealSourceColorSpace() const;
  int32_t GetSourceColorSpaceID() const { return current_; }
  int32_t GetSourceColorSpaceId() const { return GetSourceColorSpaceID(); }
  int32_t GetNumSourceColorComponents() const;
  void SetDecode(const double* ranges);
  // A flag handed to each colour-value conversion (on by default); image and shading data is
  // converted with it off.
  void SetValueFlag(int32_t flag) { valueFlag_ = flag; }
  int32_t GetValueFlag() const { return valueFlag_; }

  int32_t GetDestinationInkSetID() const;
  int32_t GetNumDestinationColorComponents() const;

  void Convert8(const uint8_t* in, uint8_t* out, int32_t count);
  void Convert(const double* in, double* out, int32_t count);
  VURO_Object* GetColorProcessor();

 private:
  // A changed setting drops every cached pipeline, so that the next conversion of each colour
  // space is set up with it.
  template <class T>
  void Set(T& field, const T& value) {
    if (field == value) return;
    field = value;
    pipe_ = nullptr;
    pipes_.clear();
    ForgetConversions();
  }
  // Single colours converted lately, by pipeline: painting repeats few colours, and each
  // conversion through a colour processor is costly. Entries hold while their pipeline and
  // its decode table live.
  struct Conversion {
    const ConvertorPipe* pipe = nullptr;
    int32_t neutral = 0, in = 0, out = 0;
    double values[8] = {};
    double result[8] = {};
  };
  void ForgetConversions() {
    for (Conversion& c : conversions_) c.pipe = nullptr;
  }
  void SetupConversionPipeline();
  int32_t SetupColorProcessor();
  void SetupXYZConvertor(const double* white);
  void SetPipeline(ConvertorPipe* pipe);
  void Adopt(std::unique_ptr<ConvertorPipe> pipe);
  void SetupForSourceDeviceGray();
  void SetupForSourceDeviceRGB();
  void SetupForSourceDeviceCMYK();
  // The CIE-based sources: CalGray and CalRGB through the CIE pipe with their white point when
  // the gray or RGB tag is set (else as the device space), Lab always.
  void SetupForSourceCalGray(const ZRMColorSpace& real);
  void SetupForSourceCalRGB(const ZRMColorSpace& real);
  void SetupForSourceLab(const ZRMColorSpace& real);
  void SetupForICCBased();
  void SetupCIE(const double* white);
  // The process the profile of an ICC-based space is registered under ("" for none), and
  // whether its data colour space is RGB (true when that cannot be read).
  std::pair<std::string, bool> GetICCProfileProcessName(const ZRMICCBased& space);
  bool SetSourceProcess(int32_t inkSet, int32_t destination, const std::string& name);
  bool TWMSetSourceProcess(int32_t inkSet, int32_t destination, const std::string& name) {
    return SetSourceProcess(inkSet, destination, name);
  }

  int32_t valueFlag_ = 1;
  int32_t rgbMethod_ = 0;
  std::string rgbSourceProfile_ = "calibrator";
  std::string rgbLinkProfile_;
  bool grayTag_ = false, rgbTag_ = false, cmykTag_ = false;
  int32_t destination_ = 0;
  std::string destinationProfile_ = "crom_offs";
  int32_t intent_ = 5;
  int32_t neutralRGBAsBlack_ = 1;
  bool trivialGrayToBlack_ = true, trivialGrayToCMYK_ = true, trivialCMYKToCMYK_ = true;
  std::string grayProcessName_ = "crom_offs_k", cmykProcessName_ = "crom_offs";
  ConvertorPipe* pipe_ = nullptr;
  int32_t current_ = 0, real_ = 0;
  std::map<int32_t, std::unique_ptr<ZRMColorSpace>> spaces_;
  std::map<int32_t, std::unique_ptr<ConvertorPipe>> pipes_;
  Conversion conversions_[16];
  uint32_t nextConversion_ = 0;
  std::map<int32_t, int32_t> substitutes_;
  VURO_Object* processor_ = nullptr;
  std::unique_ptr<XYZConvertor> xyz_;
  std::unique_ptr<CIEConvertor> cie_;
  std::vector<double> decode_;
  int32_t labSubstitute_ = 0;
};

// The colorants (book, ink) of a process of the colour management, in the process's order.
std::vector<std::pair<std::string, std::string>> TWMGetColorantsOfTCMSProfile(const char* name);
