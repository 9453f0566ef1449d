// The art-level export of embedded raster art and of plug-in art: a raster becomes an image object
// of the graphics stream (its kept colour channels, one colour per plane, a name shared by equal
// rasters), plug-in art leaves as its result art, and path blends can reach the stream as one
// image clipped to the blend's outline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "aiodl/odlp_aiclass.h"
#include "qxhost/ai_types.h"
#include "vuro/vuro.h"

class ODL_TBase;

// What the raster handler needs of the exporter, in slot order: errors, pixel rows, the alpha
// mode, the art's transparency, colorants and colours, the consumer and the exporter.
class AIODLP_TAIReceiver {
 public:
  virtual ~AIODLP_TAIReceiver() = default;
  virtual void ReportError(const char* text) = 0;
  virtual void SendData(int64_t size, const uint8_t* bytes) = 0;
  virtual void SendAlphaIsShape(bool flag) = 0;
  virtual void ApplyTransparency(AIArtHandle art, bool overprint) = 0;
  // The colorant number of process plate 1 cyan, 2 magenta, 3 yellow, 4 black.
  virtual int32_t ProcessColorant(int32_t plate) = 0;
  // Colour index's colour: colorants and tints (percent), count entries each.
  virtual void SendColor(int32_t index, const int32_t* colorants, const double* tints, size_t count) = 0;
  // The art's own colour as colour 1; true when a colour was sent.
  virtual bool Colorize(AIArtHandle art, bool* overprint, bool alpha) = 0;
  virtual int32_t SpotColorant(AICustomColorHandle color) = 0;
  virtual ODL_TBase* GetConsumer() = 0;
  virtual ODLP_TAI* GetExporter() = 0;
};

// The receiver over the exporter: errors to the stream controller, data and colours to the
// current consumer, transparency and colorants through the colour converter.
class AIODLPAI_Receiver : public AIODLP_TAIReceiver {
 public:
  explicit AIODLPAI_Receiver(ODLP_TAI* exporter) : exporter_(exporter) {}
  void ReportError(const char* text) override;
  void SendData(int64_t size, const uint8_t* bytes) override;
  void SendAlphaIsShape(bool flag) override;
  void ApplyTransparency(AIArtHandle art, bool overprint) override;
  int32_t ProcessColorant(int32_t plate) override;
  void SendColor(int32_t index, const int32_t* colorants, const double* tints, size_t count) override;
  bool Colorize(AIArtHandle art, bool* overprint, bool alpha) override;
  int32_t SpotColorant(AICustomColorHandle color) override;
  ODL_TBase* GetConsumer() override;
  ODLP_TAI* GetExporter() override { return exporter_; }

 private:
  ODLP_TAI* exporter_;
};

// The exporter's image names: equal embedded rasters of one export share one name. Cleared by
// the exporter's reset.
struct ODLPAI_ImageNameEntry {
  AIRasterRecord record;
  AIArtHandle art;
  std::string name;
};
struct ODLPAI_ImageNameTable {
  int32_t counter = 0;
  std::vector<ODLPAI_ImageNameEntry> entries;
  void Clear() {
    counter = 0;
    entries.clear();
  }
};

// One embedded raster on its way to the stream (one per raster, on the caller's stack).
class AIODLRasterImageHandler {
 public:
  AIODLRasterImageHandler(AIArtHandle art, AIODLP_TAIReceiver* receiver, ODLPAI_ImageNameTable* names);

  // Reads and checks the raster; false refuses it (the reason went to the receiver).
  bool GetInfo();
  // The colours, the image matrix and the image; 0, '!MEM' when rows could not be delivered, or
  // the colour definition's failure ('skip' is answered 0 with its warning).
  int32_t Export();

  // Where one row of pixels goes.
  class DataReceiverFunction {
   public:
    virtual ~DataReceiverFunction() = default;
    virtual void deliver(size_t size, const uint8_t* row) = 0;
  };
  // Each row to the receiver's SendData.
  class DataReceiverODL : public DataReceiverFunction {
   public:
    explicit DataReceiverODL(AIODLP_TAIReceiver* receiver) : receiver_(receiver) {}
    void deliver(size_t size, const uint8_t* row) override;

   private:
    AIODLP_TAIReceiver* receiver_;
  };
  // Every row ORed into one accumulator, as 32-bit words of four bytes, the first byte the top
  // one (so a CMYK pixel's cyan lands in the top byte).
  class DataReceiverOR : public DataReceiverFunction {
   public:
    void deliver(size_t size, const uint8_t* row) override;
    uint32_t accumulator = 0;
  };

  // The matrix fields of the raster's host matrix.
  void ComputeImageMatrix();
  int32_t DefineColorants();
  int32_t SendImage();
  // Every row, top first, with or without alpha (alpha after the colour channels); the host's
  // error, '!MEM' when a delivery failed, else 0.
  int32_t ReadRows(bool withAlpha, DataReceiverFunction& out);

  // What GetInfo found (read by the tests and the fuzz target).
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int32_t ColourChannels() const { return channels_; }
  int32_t KeptChannels() const { return kept_; }
  bool HasAlpha() const { return alpha_; }
  bool IsMask() const { return mask_; }
  bool IsBlank() const { return blank_; }
  uint32_t KeptMask() const { return keptMask_; }
  const int32_t* ChannelMap() const { return map_; }
  const double* ImageMatrix() const { return imageMatrix_; }
  const double* Transformation() const { return transform_; }

 private:
  // One row of the host's pixels into buffer (all channels; alpha after the colours when wanted,
  // skipped when not), compacted by the channel map when channels were dropped. The bytes the
  // row delivers, or -1 with *error set to the host's error.
  int64_t ReadRow(AIArtHandle art, int32_t row, bool withAlpha, uint8_t* buffer, AIErr* error);
  // The full row of the host for comparisons (every channel as stored), into buffer.
  AIErr ReadRawRow(AIArtHandle art, int32_t row, uint8_t* buffer);
  std::string FindImageName();
  bool SameIndexedPalette(AIArtHandle other);
  void ScanProcessChannels();
  void MakeChannelMap();

  AIArtHandle art_;
  AIODLP_TAIReceiver* receiver_;
  ODLPAI_ImageNameTable* nameTable_;
  AIRasterRecord record_{};
  bool overprint_ = false;
  double sx_ = 0, sy_ = 0;
  double imageMatrix_[6] = {0, 0, 0, 0, 0, 0};
  double transform_[6] = {1, 0, 0, 1, 0, 0};
  double sizeH_ = 0, sizeV_ = 0;  // the image size in points
  int32_t width_ = 0, height_ = 0;
  int32_t bits_ = 0;
  int32_t space_ = 0;     // the colour space without the alpha flag
  int32_t channels_ = 0;  // colour channels (alpha not counted)
  int32_t kept_ = 0;
  bool alpha_ = false;
  bool mask_ = false;
  bool indexed_ = false;
  bool blank_ = false;
  bool oneByOne_ = false;
  uint32_t keptMask_ = 0xFFFFFFFFu;
  int32_t map_[32];
  // Process plate (1 to 4) of each colour channel, 0 for other channels.
  int32_t plate_[32];
  size_t rowBytes_ = 0;  // the row buffer: (bits per pixel x width + 7) / 8
  // A CMYK image none of whose process channels is kept sends its black channel as the one
  // plane of the colour the definition chose.
  bool substitute_ = false;
  // The channel names of separation and N-channel rasters, the base colorants of indexed ones.
  std::vector<std::string> channelNames_;
  std::vector<uint8_t> palette_;
  int32_t entrySize_ = 0;
};

// The raster art of the art walk: -3 when the raster is refused, else the result of the
// handler's export; with "SEND1x1RASTERS" the byte of "GET1x1RASTERSSENT" is set after a success.
int32_t ExportRasterArt(ODLP_TAI* exporter, AIArtHandle art);
// Plug-in art as its result art (framed by a transparency form, a form or a group with the private
// dictionary, handed over), or, with "RASTERIZEBLENDS" above 0, a path blend as one raster clipped
// to its outline. 0, the contents' result, or -2 when the host gives no result art.
int32_t ExportPluginArt(ODLP_TAI* exporter, AIArtHandle art, VURO_Object* privateDictionary);
// The art as one CMYK raster with alpha at the resolution, exported in its place: a host error, 0
// when nothing was rasterised, or the raster's export result.
int32_t RasterizeAndExportArt(ODLP_TAI* exporter, AIArtHandle art, double resolution);
// The process plate a raster channel name stands for ("Cyan" 1, "Magenta" 2, "Yellow" 3, "Black"
// and "Gray" 4, exact names), 0 for any other.
int32_t ODLPAI_PlateOfChannelName(const std::string& name);
// Installs the exporters of raster and plug-in art in the art walk's slots.
void ODLPAI_InstallRasterExporters();
