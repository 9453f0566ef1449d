// Photoshop files: the header, the four sections checked against the file, the palette and the
// duotone specification of the colour-mode data, and the expansion of transfer curves.
#include <QXTypes/qx_module.h>
#include <iobase/iob_module.h>
#include <QXTypes/qx_turl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "psd/psd_file.h"
#include "reuse/reuse_utf8.h"

// The version list of this module's start, offered to the optional version registry.
#include <iobase/iob_version.h>
IOB_VERSION_LIST("PSD_FILE")
#include <iobase/iobase_version.h>
#include <psd/psd_file_version.h>
IOB_VERSION_REQUIRES("IOBASE", 2)

namespace {

std::uint32_t Be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

[[noreturn]] void Damaged(const char* text) { IOG_RAISE(PSD_EImage(QX_TString(text))); }

}  // namespace

std::string PSD_CountedString(const std::uint8_t* p, std::size_t available) {
  if (!p || available == 0 || p[0] == 0) return {};
  const std::size_t n = std::min<std::size_t>(p[0], available - 1);
  char out[1024];
  const int got = text_acp_to_utf8(reinterpret_cast<const char*>(p + 1), static_cast<int>(n), out, sizeof out);
  return std::string(out, got > 0 ? static_cast<std::size_t>(got) : 0);
}

PSD_TFile::PSD_TFile(const QX_TURL& url) : buffer_(std::make_unique<IOB_TBuffer>(url, 0, 0, 0)), url_(url) {
  LWQ_Trace(PSD_kTraceMask, 4, "PSD_TFile::PSD_TFile(this=%p,url=%s)\n", static_cast<void*>(this),
            url.GetText().ToUTF8());
  FileSize = buffer_->Size();
  Parse();
}

PSD_TFile::PSD_TFile(const std::uint8_t* data, std::uint32_t size) {
  FileSize = data ? size : 0;
  if (FileSize) buffer_ = std::make_unique<IOB_TBuffer>(new IOB_TMemoryRef(FileSize, data));
  Parse();
}

// The sections go before the file buffer they are slices of.
PSD_TFile::~PSD_TFile() {
  for (auto& section : sections_) section.reset();
}

IOB_IBuffer& PSD_TFile::FileBuffer() const {
  if (!buffer_) Damaged("no Photoshop file");
  return *buffer_;
}

void PSD_TFile::Parse() {
  if (FileSize < 26 + 12) Damaged("Photoshop file shorter than its header and section lengths");
  // Each section: a 32-bit length, read through a 4-byte window, then that many bytes, all
  // inside the file.
  auto section = [&](std::uint32_t start, std::uint32_t& extent) {
    if (start > FileSize || FileSize - start < 4) Damaged("a Photoshop section starts past the end of the file");
    const std::uint32_t length = Be32(buffer_->GetRegion(start, 4));
    if (length > FileSize - start - 4) Damaged("a Photoshop section passes the end of the file");
    extent = length + 4;
    return start + extent;
  };
  ResourcesStart = section(ColorModeDataStart, ColorModeDataLength);
  LayersStart = section(ResourcesStart, ResourcesLength);
  ImageDataStart = section(LayersStart, LayersLength);
  ImageDataLength = FileSize - ImageDataStart;
  // The header: a window over bytes 0 to 25.
  std::uint8_t header[26];
  std::memcpy(header, buffer_->GetRegion(0, 26), sizeof header);
  buffer_->ReleaseRegion();
  Version = Be16(header + 4);
  Channels = Be16(header + 12);
  Rows = Be32(header + 14);
  Columns = Be32(header + 18);
  Depth = Be16(header + 22);
  ColorMode = Be16(header + 24);
  // Photoshop documents hold 1 to 30,000 rows and columns, the large document format 1 to
  // 300,000: another size is damage, and a larger one would size every line buffer after it.
  const std::uint32_t limit = PSD_SizeLimit(Version);
  if (Rows == 0 || Columns == 0 || Rows > limit || Columns > limit) {
    char text[128];
    std::snprintf(text, sizeof text, "an image of %u x %u pixels lies outside the format's sizes (1 to %u)", Columns,
                  Rows, limit);
    Damaged(text);
  }
}

IOB_TBuffer& PSD_TFile::Section(int k) const {
  if (!sections_[k]) {
    static const std::uint32_t PSD_TFile::*const starts[4] = {&PSD_TFile::ColorModeDataStart,
                                                              &PSD_TFile::ResourcesStart, &PSD_TFile::LayersStart,
                                                              &PSD_TFile::ImageDataStart};
    static const std::uint32_t PSD_TFile::*const extents[4] = {&PSD_TFile::ColorModeDataLength,
                                                               &PSD_TFile::ResourcesLength, &PSD_TFile::LayersLength,
                                                               &PSD_TFile::ImageDataLength};
    sections_[k] = std::make_unique<IOB_TBuffer>(*buffer_, this->*starts[k], this->*extents[k]);
  }
  return *sections_[k];
}

const std::uint8_t* PSD_TFile::ColourModeData() const {
  if (ColorModeDataLength <= 4) return nullptr;
  if (!colourMode_) colourMode_ = Section(kColourMode).GetRegion(0, ColorModeDataLength);
  return colourMode_;
}

const std::uint8_t* PSD_TFile::ResourceBlock(std::uint32_t& length) const {
  if (ResourcesLength <= 4) return nullptr;
  // The resources are read in place: the section is mapped once and stays so.
  if (!resources_) resources_ = Section(kResources).GetRegion(0, ResourcesLength);
  length = ResourcesLength - 4;
  return resources_ + 4;
}

std::uint64_t PSD_TFile::ResourceOffset(const std::uint8_t* p) const {
  std::uint32_t length = 0;
  const std::uint8_t* block = ResourceBlock(length);
  return block && p >= block && p <= block + length ? std::uint64_t{ResourcesStart} + 4 + (p - block) : 0;
}

IOB_IBuffer* PSD_TFile::LayersBlock() const { return LayersLength ? &Section(kLayers) : nullptr; }

const std::uint8_t* PSD_TFile::ImageBlock(std::uint32_t& length) const {
  if (ImageDataLength == 0) return nullptr;
  const std::uint8_t* p = Section(kImageData).GetRegion(0, std::min<std::uint32_t>(ImageDataLength, 0x10000));
  length = ImageDataLength;
  return p;
}

const std::uint8_t* PSD_TFile::Palette(std::uint8_t plane) const {
  // 768 bytes after the length field: reds, greens, blues.
  if (plane > 2 || ColorModeDataLength < 4 + 768) return nullptr;
  return ColourModeData() + 4 + 256u * plane;
}

// The duotone specification: ink count at 6, inks at 8 + 10i, names at 48 + 64i, curves at
// 304 + 28i (offsets from the section's length field); four inks at most.
std::uint16_t PSD_TFile::DuoInkCount() const {
  if (ColorModeDataLength < 8) return 0;
  const std::uint16_t n = std::min<std::uint16_t>(Be16(ColourModeData() + 6), 4);
  // Every ink's curve must lie inside the section.
  return ColorModeDataLength >= 304u + 28u * n ? n : 0;
}

int PSD_TFile::DuoInkColorSpace(std::uint16_t index) const {
  if (index >= DuoInkCount()) return -1;
  return Be16(ColourModeData() + 8 + 10u * index);
}

const std::uint8_t* PSD_TFile::DuoInkData(std::uint16_t index) const {
  if (index >= DuoInkCount()) return nullptr;
  return ColourModeData() + 10 + 10u * index;
}

std::string PSD_TFile::DuoInkName(std::uint16_t index) const {
  if (index >= DuoInkCount()) return {};
  return PSD_CountedString(ColourModeData() + 48 + 64u * index, 64);
}

void PSD_TFile::DuoInkTransfer(std::uint16_t index, std::uint8_t table[256]) const {
  LWQ_Trace(PSD_kTraceMask, 4, "PSD_TFile::DuoInkTransfer(this=%p,#=%u,buffer=%p)\n", static_cast<const void*>(this),
            static_cast<unsigned>(index), static_cast<void*>(table));
  std::memset(table, 0, 256);
  if (index < DuoInkCount()) ExpandTransferCurve(ColourModeData() + 304 + 28u * index, table);
}

void ExpandTransferCurve(const std::uint8_t* curve, std::uint8_t table[256]) {
  static const double positions[13] = {0, 0.05, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 0.95, 1.0};
  std::vector<double> x, y;
  for (int k = 0; k < 13; ++k) {
    const auto v = static_cast<std::int16_t>(Be16(curve + 2 * k));
    if (v == -1) continue;
    x.push_back(positions[k]);
    y.push_back(v / 1000.0);
  }
  if (x.size() < 2) return;
  auto store = [&](int i, double v) {
    v = v * 255 + 0.5;
    table[i] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
  };
  const int n = static_cast<int>(x.size()) - 1;
  if (n == 1) {
    for (int i = 0; i < 256; ++i) store(i, (y[1] - y[0]) / 255 * i + y[0]);
    return;
  }
  // The inner control values f0, g0, f1, g1, ... of a cubic Bezier per interval.
  const int m = 2 * n;
  std::vector<double> a(static_cast<std::size_t>(m) * m, 0.0), b(static_cast<std::size_t>(m), 0.0);
  auto A = [&](int r, int c) -> double& { return a[static_cast<std::size_t>(r) * m + c]; };
  std::vector<double> h(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j) h[j] = x[j + 1] - x[j];
  int row = 0;
  A(row, 0) = 2;
  A(row, 1) = -1;
  b[row++] = y[0];
  for (int k = 1; k < n; ++k) {
    A(row, 2 * (k - 1) + 1) = h[k];
    A(row, 2 * k) = h[k - 1];
    b[row++] = (h[k] + h[k - 1]) * y[k];
    A(row, 2 * (k - 1)) = -h[k];
    A(row, 2 * (k - 1) + 1) = 2 * h[k];
    A(row, 2 * k) = -2 * h[k - 1];
    A(row, 2 * k + 1) = h[k - 1];
    b[row++] = (h[k] - h[k - 1]) * y[k];
  }
  A(row, 2 * (n - 1)) = -1;
  A(row, 2 * (n - 1) + 1) = 2;
  b[row] = y[n];
  // Gaussian elimination, rows exchanged when a pivot is exactly 0.
  for (int c = 0; c < m; ++c) {
    if (A(c, c) == 0) {
      int r = c + 1;
      while (r < m && A(r, c) == 0) ++r;
      if (r == m) {
        // A singular system: the curve is made of what the elimination left, and the standard
        // output says so.
        std::fputs("big bad error\n", stdout);
        continue;
      }
      for (int k = 0; k < m; ++k) std::swap(A(c, k), A(r, k));
      std::swap(b[c], b[r]);
    }
    for (int r = c + 1; r < m; ++r) {
      const double f = A(r, c) / A(c, c);
      if (f == 0) continue;
      for (int k = c; k < m; ++k) A(r, k) -= f * A(c, k);
      b[r] -= f * b[c];
    }
  }
  std::vector<double> s(static_cast<std::size_t>(m), 0.0);
  for (int r = m - 1; r >= 0; --r) {
    double v = b[r];
    for (int k = r + 1; k < m; ++k) v -= A(r, k) * s[k];
    s[r] = A(r, r) != 0 ? v / A(r, r) : 0;
  }
  for (int i = 0; i < 256; ++i) {
    const double d = i / 255.0;
    for (int j = 0; j < n; ++j) {
      if (x[j] <= d && d <= x[j + 1]) {
        const double t = (d - x[j]) / h[j];
        const double u = 1 - t;
        store(i, u * u * u * y[j] + 3 * t * u * u * s[2 * j] + 3 * t * t * u * s[2 * j + 1] + t * t * t * y[j + 1]);
        break;
      }
    }
  }
}

QX_IMPLEMENT_CLASS(PSD_TFile, QX_TObject, nullptr)
QX_IMPLEMENT_CLASS(PSD_TResource, QX_TObject, nullptr)
QX_IMPLEMENT_CLASS(PSD_TLayers, QX_TObject, nullptr)
QX_IMPLEMENT_CLASS(PSD_TImage, QX_TObject, nullptr)
QX_IMPLEMENT_CLASS(PSD_TResWriter, QX_TObject, nullptr)

extern "C" bool __QX_INITIALIZATION_FUNCTION_PSD_FILE__() {
  static bool started = false;
  if (started) return true;
  if (!__QX_INITIALIZATION_FUNCTION_qxtypes__() || !__QX_INITIALIZATION_FUNCTION_IOBASE__()) return false;
  // The library's classes in their order; the first that fails stops the start (which a later
  // call tries again).
  for (auto describe : {&PSD_TFile::ClassDescriptor, &PSD_TResource::ClassDescriptor, &PSD_TLayers::ClassDescriptor,
                        &PSD_EImage::ClassDescriptor, &PSD_EImageCompressedDataCorrupted::ClassDescriptor,
                        &PSD_TImage::ClassDescriptor, &PSD_TResWriter::ClassDescriptor}) {
    QX_TClassInfo* info = describe();
    if (!info || !info->Initialise()) return false;
  }
  started = true;
  return true;
}
