// The raster-art producer ODLP_TAIRAST: one host raster art object emitted as one image object
// of a graphics stream through a raster handler, each colorant defined once per consumer. The
// handler reaches the stream only through the receiver interface.
//
// Host objects are valid only inside a host call on the user-interface thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "odl/odlp_baseclass.h"
#include "qxhost/ai_types.h"

// The handlers' way to the stream, in slot order.
class AIODLP_TAIRastReceiver {
 public:
  virtual void ReportError(const char* text) = 0;
  virtual void SendBinary(int64_t length, const void* data) = 0;
  virtual void SetAlphaIsShape(bool flag) = 0;
  virtual void SetArtState(AIArtHandle art, bool overprint) = 0;
  // The colorant id of process ink 1 to 4 (cyan, magenta, yellow, black).
  virtual int32_t ProcessColorant(int32_t index) = 0;
  virtual void SetColor(int32_t number, const int32_t* colorants, const double* tints) = 0;
  virtual int32_t SpotColorant(AICustomColorHandle colour) = 0;
  virtual ODL_TBase* GetConsumer() = 0;

 protected:
  ~AIODLP_TAIRastReceiver() = default;
};

// One raster art object as one image object: planes and colorants from the host's raster
// record, the rows as line-interleaved Binary data.
class AIODLRasterHandler {
 public:
  AIODLRasterHandler(AIODLP_TAIRastReceiver* receiver, AIArtHandle art);
  virtual ~AIODLRasterHandler() = default;

  // -3 when the raster cannot be read, else the result of the offer.
  int32_t Run();

  virtual bool IsInverted() const;
  virtual bool ReadRasterInfo();
  virtual int32_t DefineColorants();
  virtual void ComputeMatrices();
  // The row sink: byte count and data.
  using DataReceiverFunction = std::function<void(int64_t, const void*)>;
  // The sink that hands each row to the receiver's SendBinary.
  static DataReceiverFunction DataReceiverODL(AIODLP_TAIRastReceiver* receiver);
  virtual AIErr SendRows(const DataReceiverFunction& sink, bool alphaRequested);
  int32_t OfferImage();

  int32_t Planes() const { return planes_; }
  uint32_t UsageMask() const { return usage_; }

 protected:
  AIODLP_TAIRastReceiver* receiver_;
  AIArtHandle art_;
  double imageMatrix_[6] = {1, 0, 0, 1, 0, 0};
  double placement_[6] = {1, 0, 0, 1, 0, 0};
  int32_t rows_ = 0, columns_ = 0;
  ASInt16 bits_ = 0, space_ = 255;
  AIRect bounds_{};
  ASInt16 flags_ = 0;
  int32_t planes_ = 0, channels_ = 0;
  bool alpha_ = false, mask_ = false, indexed_ = false, overprint_ = false;
  uint32_t usage_ = 0xFFFFFFFFu;  // the kept process channels, C in the top byte; all: -1
  int16_t planeMap_[4] = {0, 1, 2, 3};
  double width_ = 0, height_ = 0;

 private:
  int32_t DefineIndexedColors();
};

// One layer of a composed image: its raster (or none for a blank layer), the channels it
// carries, how its bytes are read and where it lies in the image.
struct AIODLRasterLayer {
  enum : uint32_t {
    kGrey = 0x1,
    kAlpha = 0x2,
    kCyan = 0x4,
    kMagenta = 0x8,
    kYellow = 0x10,
    kBlack = 0x20,
    kSpot = 0x40,
  };
  AIArtHandle art = nullptr;
  uint32_t flags = 0;
  uint8_t invert = 0;
  AICustomColorHandle spot = nullptr;
  float opacity = 1;
  int32_t channel = 0;  // of a separation or N-channel raster
  int32_t kind = 0;     // 1: a blank layer
  int32_t offset = 0, firstRow = 0, rowCount = 0, width = 0;
};

// An 8-bit image composed of layers: each layer gives one plane per channel it carries, in
// layer order, and zeros outside its rows and columns.
class AIODLLayeredRasterHandler : public AIODLRasterHandler {
 public:
  AIODLLayeredRasterHandler(AIODLP_TAIRastReceiver* receiver, AIArtHandle art, const AIODLRasterLayer* layers,
                            size_t count);
  bool ReadRasterInfo() override;
  int32_t DefineColorants() override;
  void ComputeMatrices() override;
  AIErr SendRows(const DataReceiverFunction& sink, bool alphaRequested) override;
  bool IsInverted() const override { return false; }
  // The planes of one layer's row written at destination (all of them, or only plane); the
  // number of planes written. Raises std::runtime_error when the layer cannot be read.
  int32_t ReadLayerRow(const AIODLRasterLayer& layer, int32_t row, uint8_t* destination, int32_t plane);

 private:
  static int32_t PlanesOf(const AIODLRasterLayer& layer);
  const AIODLRasterLayer* layers_;
  size_t count_;
};

class ODLP_TAIRAST : public ODLP_TBase {
 public:
  ODLP_TAIRAST(ODL_TEnvironment* env, AIArtHandle art);  // env handed over
  ~ODLP_TAIRAST() override;
  void Reset() override;
  const char* ClassName() const override { return "ODLP_TAIRAST"; }
  const char* Version() const override { return "1.0"; }
  void Run(ODL_TBase* consumer) override;

  // The receiver's work on the current entry.
  ODL_TBase* Current() const { return current_; }
  int32_t ColorantId(uint64_t key, const char* book, const char* name);
  // With a layer list the image is composed of its layers (copied); without one the art is read.
  void SetLayers(const AIODLRasterLayer* layers, size_t count) {
    layers_.assign(layers, layers + (layers ? count : 0));
  }

 private:
  struct Entry {
    ODL_TBase* consumer;
    std::vector<uint64_t> keys;
  };
  void ClearStack();
  AIArtHandle art_;
  std::vector<AIODLRasterLayer> layers_;
  std::deque<Entry> stack_;
  ODL_TBase* current_ = nullptr;
};

// A new producer with one reference.
ODLP_TAIRAST* ODLP_TAIRAST_Create(ODL_TEnvironment* env, AIArtHandle art);
