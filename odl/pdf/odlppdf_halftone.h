// Halftones of the PDF import: the HT of the graphics state as screens of the graphics stream,
// one screen per colorant bound with DefHalftone. Halftone_Normalise_t serves ordinary files
// (the SCREEN option, sampled spot functions, threshold arrays, the DEFAULTHALFTONE table);
// Halftone_PDFScope_t the system's own normalised files (type 1 inside type 5, the private dot
// shape and press curve, what is missing reported).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pdflib/pdflib_calls.h"

class ColorState_t;
class ZRMFunction;
class ODL_TBase;

class Halftone_t {
 public:
  Halftone_t(ColorState_t* owner, CosObj halftone) : owner_(owner), halftone_(halftone) {}
  virtual ~Halftone_t();
  Halftone_t(const Halftone_t&) = delete;
  Halftone_t& operator=(const Halftone_t&) = delete;

  virtual void DefineColorant(int32_t number, const std::string& name, bool reportMissing) = 0;
  virtual CosObj GetTransferFunction(const std::string& name) = 0;
  virtual void DefineType1(int32_t number, CosObj dictionary, const std::string& name) = 0;

  CosObj Halftone() const { return halftone_; }
  // How many reports this halftone object has made.
  uint32_t ReportCount() const { return reports_; }
  void KeepScreen(uint32_t id);
  // Gives back every screen received, as often as it was received.
  void FlushScreens();

 protected:
  ODL_TBase* Consumer() const;
  // Records and binds a screen (0: none made).
  void Bind(int32_t number, uint32_t id);
  void DefineDefault(int32_t number, const std::string& name);
  void Report(int32_t line, int32_t severity, const char* id, const char* format, ...)
      __attribute__((format(printf, 5, 6)));
  bool InSoftMask() const;
  int32_t Screen() const;

  ColorState_t* owner_;
  CosObj halftone_;
  std::map<uint32_t, int32_t> screens_;
  uint32_t reports_ = 0;

 private:
  // The producer's default screen last found for each of the first colorant numbers: the name
  // asked and the version of the producer's defaults it was found in. Every colour space a page
  // selects asks again for the screens of its colorants, nearly always by the same names (but
  // for their case, which the defaults ignore).
  struct KnownDefault {
    uint64_t version = 0;  // 0: nothing known
    std::string name;
    bool found = false;
    double frequency = 0, angle = 0;
    std::string spot;
  };
  std::array<KnownDefault, 8> knownDefaults_;
};

class Halftone_Normalise_t : public Halftone_t {
 public:
  using Halftone_t::Halftone_t;
  void DefineColorant(int32_t number, const std::string& name, bool reportMissing) override;
  CosObj GetTransferFunction(const std::string& name) override;
  void DefineType1(int32_t number, CosObj dictionary, const std::string& name) override;

 private:
  void DefineThreshold(int32_t number, CosObj halftone, const std::string& name);
  uint32_t DefineSampled(const char* spotName, double angle, double frequency, uint32_t width, uint32_t height,
                         const std::vector<uint16_t>& samples);
};

class Halftone_PDFScope_t : public Halftone_t {
 public:
  using Halftone_t::Halftone_t;
  void DefineColorant(int32_t number, const std::string& name, bool reportMissing) override;
  CosObj GetTransferFunction(const std::string& name) override;
  void DefineType1(int32_t number, CosObj dictionary, const std::string& name) override;
};

// The halftone object of a colour state for the HT value (null: none).
std::unique_ptr<Halftone_t> CreateHalftone(ColorState_t* state, CosObj halftone);
// The calculator procedure of a predefined spot function; null for other names.
const char* SpotFunctionProcedure(const char* name);
// Samples a spot function (2 inputs, 1 output) on an odd N x N grid, N from the function's own
// grid or 4800 / frequency; false when the function does not fit or the grid is too large.
// tooLarge, when given, tells a grid beyond reach from the other failures (a function of the
// wrong shape).
bool SampleSpotFunction(const ZRMFunction& function, double frequency, uint32_t* size, std::vector<uint16_t>* samples,
                        bool* tooLarge = nullptr);
