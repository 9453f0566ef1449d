// The Creo flavour of EPS: scanner files whose header carries the scan in "%CreoScanner..."
// comments and whose raster is a grid of tiles, each a data block of its own located through a
// tile table in the file, stored uncompressed or as CCITT Group 3 or Group 4 data. Detection
// writes the tile layout into the ticket; the producers assemble every image line from the
// matching line of each tile of the current row of tiles, one row of tiles in memory at a time.
//
// A factory must outlive the producers it made. A producer owns its tile table and its row and
// tile decompressors; a tile decompressor owns its file window, buffers and decoders.
#pragma once

#include <eps/eps_ftd.h>

#include <acquire/acq_transfer.h>

#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace odl {
struct CcittDecoder;
struct TransitionsDecoder;
struct Control;
}  // namespace odl

class EPS_CREO_TParam : public EPS_TParam {
 public:
  std::string GetCustomColorName(const std::string& line) const override;
  std::int32_t GetInterleave() const override { return interleave; }
  // Acquirable, not calibrated and with a tile table; no data offset is needed.
  bool CanAcquire() const override;

  virtual std::int32_t TileHeight() const { return tileHeight; }
  virtual void SetTileHeight(std::int32_t v) { tileHeight = v; }
  virtual std::int32_t TileWidth() const { return tileWidth; }
  virtual void SetTileWidth(std::int32_t v) { tileWidth = v; }
  virtual std::int32_t TileRows() const { return tileRows; }
  virtual void SetTileRows(std::int32_t v) { tileRows = v; }
  virtual std::int32_t TileColumns() const { return tileColumns; }
  virtual void SetTileColumns(std::int32_t v) { tileColumns = v; }
  virtual std::int32_t TileOffsets() const { return tileOffsets; }
  virtual void SetTileOffsets(std::int32_t v) { tileOffsets = v; }
  virtual bool IsTiled() const { return tileHeight && tileWidth && tileRows && tileColumns && tileOffsets; }
  virtual void SetOrientation(std::int32_t v) { orientation = v; }
  virtual void SetMirrored(bool m) { mirrored = m ? 1 : 0; }
  virtual void SetInterleave(std::int32_t v) { interleave = v; }
  // The ticket's rotation code: the orientation, plus 4 when mirrored.
  virtual std::int32_t Rotation() const { return (orientation & 3) + (mirrored ? 4 : 0); }

 private:
  std::int32_t mirrored = 0, tileHeight = 0, tileWidth = 0, tileRows = 0, tileColumns = 0, tileOffsets = 0,
               orientation = 0, interleave = 2;
};

class EPS_CREO_TFTD : public EPS_TFTD {
  QX_DECLARE_CLASS(EPS_CREO_TFTD)

 public:
  explicit EPS_CREO_TFTD(const QX_TString& selection = QX_TString());
  ~EPS_CREO_TFTD() override;
  static FTD_IPlugin* Creator(const QX_TString& key);
  FTD_IContextPlugin* CreateContextPlugin(const QX_TURL& url, IOB_IBuffer& buffer, QX_TInt32 level,
                                          QX_TInt32 imageTypes, const QX_TList& plugins) override;
  // Raises EPS_EFTDCreoUnknownCompression or EPS_EFTDCreoUnknownOrientation for values it does
  // not know (the scan ends there).
  int ParseComment(EPS_TBuffer& buffer, EPS_TParam& params, const std::string& line,
                   const std::string& keyword) override;
  static bool InitialiseClass();
};

class EPS_CREO_TContextPlugin : public EPS_TContextPlugin {
  QX_DECLARE_CLASS(EPS_CREO_TContextPlugin)

 public:
  EPS_CREO_TContextPlugin() = default;  // refused by the base
  EPS_CREO_TContextPlugin(EPS_CREO_TFTD* plugin, const QX_TURL& url, const IOB_IBuffer& buffer, QX_TInt32 level,
                          QX_TInt32 imageTypes, const QX_TList& plugins, EPS_CREO_TParam* params);
  ~EPS_CREO_TContextPlugin() override;
  QX_TInt32 FillTicket(IOB_TImageTicket& ticket, QX_TInt32 level) override;

 private:
  std::string fileCreator;
  bool creatorKept = false;
};

class EPS_CREO_TFactory : public ACQ_TFactory {
  QX_DECLARE_CLASS(EPS_CREO_TFactory)

 public:
  EPS_CREO_TFactory();  // the registry's creator: a factory of an empty ticket
  explicit EPS_CREO_TFactory(const IOB_TImageTicket& ticket);
  static ACQ_TFactory* Creator(const IOB_TImageTicket& ticket);
  ACQ_TPixelDataTransfer* PixelData(const ACQ_ProducerRequest& request) override;
  static bool InitialiseClass();
};

// One tile: its window of the file and, for coded tiles, its decoders.
class EPS_CREO_TDataDecomp {
 public:
  // Raises EPS_EAcqInvalidData for a tile outside the file, EPS_EAcqCannotInitialize...Object
  // when a decoder cannot be made.
  EPS_CREO_TDataDecomp(odl::Control* controller, const IOB_TImageTicket& ticket, std::uint64_t offset,
                       std::uint64_t length);
  virtual ~EPS_CREO_TDataDecomp();
  EPS_CREO_TDataDecomp(const EPS_CREO_TDataDecomp&) = delete;
  EPS_CREO_TDataDecomp& operator=(const EPS_CREO_TDataDecomp&) = delete;

  // Makes further lines available; EPS_EAcqInvalidData when none can be.
  void Reallocate();
  // Decodes CCITT data into packed lines after the unfinished line of the last round; answers
  // the source bytes consumed.
  long DecodeCCITTToBin(const std::uint8_t* source, long length, std::uint8_t* destination, long size);

  // The next line of the tile (L bytes), EPS_EAcqInvalidData when the tile has run dry.
  const std::uint8_t* NextLine();
  std::size_t LineLength() const { return lineLength; }

 private:
  // Makes the transitions and CCITT decoders of a coded tile for the ticket's "Compression":
  // EPS_EAcqCannotInitializeTransObject or EPS_EAcqCannotInitializeCCITTObject when one cannot
  // be made or the compression is none of the CCITT ones.
  void InitDecoders(odl::Control* controller, const IOB_TImageTicket& ticket, std::uint64_t bits, std::uint64_t width);
  void MapWindow();

  std::ifstream file;
  std::uint64_t offset = 0, remaining = 0;  // of the window's start
  std::size_t windowSize = 0, lineLength = 0;
  std::vector<std::uint8_t> window;  // window.size() bytes mapped at `offset`
  std::size_t readPos = 0;
  const std::uint8_t* nextLine = nullptr;
  std::uint64_t madeAvailable = 0, consumed = 0;
  std::string compression;
  odl::CcittDecoder* ccitt = nullptr;
  odl::TransitionsDecoder* trans = nullptr;
  std::vector<std::uint8_t> output;
  std::size_t outputFill = 0, unfinished = 0;
  std::vector<std::uint32_t> transitions;
  std::size_t transFill = 0;
};

// One row of tiles of one plane.
class EPS_CREO_TRowDecomp {
 public:
  EPS_CREO_TRowDecomp(odl::Control* controller, const IOB_TImageTicket& ticket,
                      const std::vector<std::pair<std::uint32_t, std::uint32_t>>& tiles, std::int32_t tileRow);
  virtual ~EPS_CREO_TRowDecomp();
  // One image line of this plane: the current lines of the row's tiles, cut at the image width.
  void GetLine(std::uint8_t* destination);

 private:
  std::uint32_t bits = 1, columns = 0, tileWidth = 0, tiles = 0;
  std::size_t lineBytes = 0;
  std::vector<std::unique_ptr<EPS_CREO_TDataDecomp>> decomps;
  std::uint32_t lines = 0;
};

class EPS_CREO_TPixelDataTransfer : public ACQ_TPixelDataTransfer {
  QX_DECLARE_CLASS(EPS_CREO_TPixelDataTransfer)

 public:
  EPS_CREO_TPixelDataTransfer() = default;
  EPS_CREO_TPixelDataTransfer(ACQ_TFactory* factory, QX_TInt32 interleave);
  ~EPS_CREO_TPixelDataTransfer() override;
  QX_TInt32 GetNext(ACQ_TBufferList*& bufferlist) override;
  bool Restart() override;
  // Frees the tile table, the row decompressors and the controller.
  virtual void ReleaseDecoders();

 protected:
  // Fills the list with the current line (the plain form: planes copied per plane).
  virtual void FillLine(ACQ_TBufferList& list);
  void StartTileRow(std::int32_t row);

  std::int32_t tileRows = 0, tileColumns = 0, tileHeight = 0, currentTileRow = 0;
  std::uint32_t planes = 1, bits = 1;
  std::size_t lineBytes = 0;
  // Per plane, row by row, tile by tile: (offset, length).
  std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> table;
  std::vector<std::unique_ptr<EPS_CREO_TRowDecomp>> rows;
  std::unique_ptr<odl::Control> controller;
};

class EPS_CREO_TPixelDataTransfer_Pixel : public EPS_CREO_TPixelDataTransfer {
  QX_DECLARE_CLASS(EPS_CREO_TPixelDataTransfer_Pixel)

 public:
  EPS_CREO_TPixelDataTransfer_Pixel() = default;
  EPS_CREO_TPixelDataTransfer_Pixel(ACQ_TFactory* factory, QX_TInt32 interleave);
  void ReleaseDecoders() override;

 protected:
  void FillLine(ACQ_TBufferList& list) override;
  std::vector<std::vector<std::uint8_t>> lineBuffers;
};

class EPS_CREO_TPixelDataTransfer_Plane : public EPS_CREO_TPixelDataTransfer_Pixel {
  QX_DECLARE_CLASS(EPS_CREO_TPixelDataTransfer_Plane)

 public:
  EPS_CREO_TPixelDataTransfer_Plane() = default;
  EPS_CREO_TPixelDataTransfer_Plane(ACQ_TFactory* factory, QX_TInt32 interleave);

 protected:
  void FillLine(ACQ_TBufferList& list) override;
};
