// The PDF module's acquisition side: the producer factory "PDF_TFactory", the line transfer
// over a decoded raster, the raster itself (a page's thumbnail, its preview stream, or the page
// drawn by the PDF library into an RGB raster of a requested size), and the module start.
#pragma once

#include <acquire/acq_transfer.h>

#include <pdflib/pdfl.h>

#include <pdf/pdf_ftd_context.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The library's drawing of a page into memory: DeviceRGB, 8 bits, rows of
// ((width x 24 + 31) / 32) x 4 bytes, the page mapped by the matrix (a, b, c, d, e, f) into the
// destination rectangle (left, top, right, bottom in pixels). With no buffer it answers the
// bytes it needs; errors are raised as library errors.
using PDF_PageDrawer = std::size_t (*)(PDPage page, ASCab cabinet, const double matrix[6],
                                       const ASFixedRect& destination, std::uint8_t* buffer, std::size_t size);
// Installs the drawing (null: none). Without one, pages without a thumbnail or preview stream
// give no raster: PDF_RenderPagePreview answers PDF_NoDrawingError().
void PDF_SetPageDrawer(PDF_PageDrawer drawer);
ASErrorCode PDF_NoDrawingError();

// Renders the page into an RGB raster of W x H pixels (0 for either: from the other and the
// page's shape; both 0: 64 on the longer side), centred, grey 127 where the shape differs. 0,
// a library error code, or -1 when the page has none of the boxes.
ASErrorCode PDF_RenderPagePreview(PDPage page, std::vector<std::uint8_t>& raster, std::uint32_t& size,
                                  std::int32_t& width, std::int32_t& height);

class PDF_TImage : public QX_TObject {
  QX_DECLARE_CLASS(PDF_TImage)

 public:
  PDF_TImage() = default;
  PDF_TImage(const std::string& path, std::int32_t page, std::int32_t planes, std::int32_t kind);
  ~PDF_TImage() override;

  // Stores the size of a rendered preview, only for a thumbnail image not yet sized.
  void SetRenderSize(std::int32_t width, std::int32_t height);
  bool Load();
  // Plane `plane` of line `line` into out (at most `capacity` samples); false without a raster
  // or past it.
  bool ReadLine(std::uint32_t line, std::uint32_t plane, std::uint8_t* out, std::uint32_t capacity) const;
  void Rewind() { readPosition = 0; }
  const std::vector<std::uint8_t>& ColourTable() const { return colourTable; }
  std::int32_t HiVal() const { return hival; }
  std::int32_t Width() const { return width; }
  std::int32_t Height() const { return height; }
  bool HasRaster() const { return !raster.empty(); }

  int LoadPage(PDDoc document);

 private:
  std::vector<std::uint8_t> raster;
  std::uint32_t readPosition = 0;
  std::int32_t width = 0, height = 0;
  std::uint32_t size = 0;
  std::int32_t planes = 0, page = 0, kind = 0;
  std::string path;
  std::vector<std::uint8_t> colourTable;
  std::int32_t hival = 0;
};

class PDF_TFactory : public ACQ_TFactory {
  QX_DECLARE_CLASS(PDF_TFactory)

 public:
  PDF_TFactory();  // the registry's creator: a factory of an empty ticket
  explicit PDF_TFactory(const IOB_TImageTicket& ticket);
  static ACQ_TFactory* Creator(const IOB_TImageTicket& ticket);
  ACQ_TPixelDataTransfer* PixelData(const ACQ_ProducerRequest& request) override;
  static bool InitialiseClass();
};

class PDF_TPixelDataTransfer : public ACQ_TPixelDataTransfer {
  QX_DECLARE_CLASS(PDF_TPixelDataTransfer)

 public:
  PDF_TPixelDataTransfer();  // refused: ACQ_EProducerInvalidImageTicket
  PDF_TPixelDataTransfer(ACQ_TFactory* factory, std::uint32_t page, const QX_TDict& parameters);
  ~PDF_TPixelDataTransfer() override;
  QX_TInt32 GetNext(ACQ_TBufferList*& bufferlist) override;
  bool Restart() override;

 private:
  std::string path;
  std::unique_ptr<PDF_TImage> image;
  bool loaded = false;
  std::uint32_t page = 0;
  QX_TInt32 units = 0;
};
