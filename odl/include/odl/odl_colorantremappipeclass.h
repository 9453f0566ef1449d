// ODL_TPipeColorantRemap: a pipe that replaces the colorants of a stream by others after a
// remap table ("INKREMAP"): each entry maps a source colorant (name, book, halftone) to a target
// colorant (name, book, attributes, halftone, simulations). It keeps its own graphics state and
// records every definition; what goes downstream are the target colorants, defined under the
// source colorant's index each time it is used. Colorants the table does not know are dropped
// with a message; Registration and None pass; a target of "$technical" "None" removes the
// colorant; a colour that loses every colorant becomes a knock-out (Registration at 0 %), or
// nothing (None at 0 %) under a blend mode other than Normal or with overprint.
//
// The remap Dict is kept for the life of the job: every relink (the body of a proc definition
// passing the pipe, and back) builds the table again on the new next component, so the remap
// survives procedure definitions. "ENDJOB" and Reset drop it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "odl/odl_pipeclass.h"

class ODL_TPipeColorantRemap : public ODL_TPipe {
 public:
  explicit ODL_TPipeColorantRemap(ODL_TEnvironment* env);  // env handed over, may be null
  ~ODL_TPipeColorantRemap() override;

  void Reset() override;
  const char* ClassName() const override;
  const char* Version() const override;
  void Option(const char* name, const void* value, int32_t type) override;
  void JobStructure(const char* name, void* value, int32_t type) override;
  void DefColorant(int32_t index, const char* kind, const char* name, const ColorantAttributes* attributes) override;
  void DefColorantSimulation(int32_t index, const char* simulation, const char* const* names,
                             const double* values) override;
  void DefHalftone(int32_t index, uint32_t halftone) override;
  uint32_t GblDefScreen(const char* name, double frequency, double angle, const char* spot) override;
  uint32_t GblDefSampledScreen(double frequency, double angle, int32_t kind, uint32_t width, uint32_t height,
                               const uint16_t* samples) override;
  uint32_t GblDefThresholds(uint32_t width, uint32_t height, uint32_t width2, uint32_t height2,
                            const uint16_t* thresholds) override;
  void FlushHalftone(uint32_t halftone) override;
  void DefColor(int32_t index, const int32_t* colorants, const double* values) override;
  void SetColor(int32_t number, const int32_t* colorants, const double* values) override;
  void SetIdxColor(int32_t number, int32_t index) override;
  void SetShadingColor(ZRMShading* shading, const double m[6]) override;
  void BlendMode(int32_t mode) override;
  void OverPrint(int32_t flag) override;
  uint32_t GblDefProc(const char* kind, VURO_Object* params, ODL_TBase** body) override;
  void EndGblDefProc(uint32_t proc) override;
  int32_t ObjectImage(uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes, uint32_t request,
                      uint32_t instance, const OfferedDataMode* offered, RequestedDataMode* requested,
                      const ImageHints* hints) override;
  void Link(ODL_TBase* next) override;
  const char* ModuleName() const override { return "odl_colorantremappipeclass"; }

  // Entries in the table (tests).
  size_t RemapEntries() const { return table_.size(); }

  struct Halftone {
    int32_t kind = 0;  // ODL_HalftoneType
    std::string name;  // a screen's name; "None" is kept empty
    double frequency = 0, angle = 0;
    int32_t accuracy = 0;
    uint32_t width = 0, height = 0, width2 = 0, height2 = 0;
  };
  struct Key {
    std::string name, book;
    Halftone halftone;
  };
  struct Value {
    std::string name, book;
    ColorantAttributes attributes = {0, 0};
    uint32_t halftone = 0;  // the next component's id
    double cmyk[4] = {0, 0, 0, 0};
    double rgb[3] = {0, 0, 0};
  };
  // The key order: true when a sorts before b.
  static bool KeyLess(const Key& a, const Key& b);

 private:
  struct Entry {
    Key key;
    Value value;
  };
  enum : int32_t { kMapFailed = -1, kMapNothing = 0 };
  void ClearTable();
  bool BuildTable(VURO_Object* dict);
  void KeepRemap(VURO_Object* dict, int32_t type);
  void DropRemap();
  // Maps colorant index i downstream: i, kMapNothing or kMapFailed.
  int32_t MapColorant(int32_t index);
  // Maps a list (ended by 0); the kept colorants and values, ended by 0.
  void MapColour(const int32_t* colorants, const double* values, std::vector<int32_t>& keptColorants,
                 std::vector<double>& keptValues);
  bool MapSlot(int32_t number, std::vector<int32_t>& colorants, std::vector<double>& values, int32_t* first);
  void SendFallback();
  bool PaintsNothing() const;
  void ReportFailed(int32_t index);

  std::vector<Entry> table_;
  VURO_Object* remap_ = nullptr;  // the INKREMAP Dict, owned
  int32_t fallbackColor_ = 0, fallbackColorant_ = 0;
  bool fallbackActive_ = false;
};

// A new colorant-remap pipe joined to env (handed over), with one reference.
ODL_TPipeColorantRemap* ODL_TPipeColorantRemap_Create(ODL_TEnvironment* env);
