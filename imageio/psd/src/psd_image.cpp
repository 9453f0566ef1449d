// Photoshop layers and pixel rows: the layer records walked once and checked against the
// section, the channel data located inside it, and rows read raw or through PackBits with a
// row table whose every entry lies inside the data.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "psd/psd_file.h"

namespace {

std::uint32_t Be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

[[noreturn]] void Damaged(const char* text) { IOG_RAISE(PSD_EImage(QX_TString(text))); }
[[noreturn]] void Corrupted(const char* text) { IOG_RAISE(PSD_EImageCompressedDataCorrupted(QX_TString(text))); }

constexpr int kMaxLayerChannels = 56;

}  // namespace

PSD_TLayers::PSD_TLayers(const PSD_TFile& file) : sizeLimit_(PSD_SizeLimit(file.Version)) {
  const PSD_Span block = file.LayersBlock();
  if (block.size < 5 + 4) return;  // the length field and at least the layer information's
  content_ = block.data + 4;
  size_ = block.size - 4;
  if (size_ >= 6) rawCount_ = Be16(content_ + 4);
  // The layer information (its own length first) bounds the records and their pixel data.
  const std::uint32_t info = Be32(content_);
  if (info < 2)
    rawCount_ = 0;
  else
    size_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(size_, 4ull + info));
}

void PSD_TLayers::Walk() {
  if (!records_.empty() || Layers() == 0) return;
  std::uint32_t at = 6;
  for (int i = 0; i < Layers(); ++i) {
    if (at > size_ || size_ - at < 34) Damaged("a layer record passes the layer section");
    const auto channels = static_cast<std::int16_t>(Be16(content_ + at + 16));
    if (channels < 0 || channels > kMaxLayerChannels) Damaged("a layer record has a bad channel count");
    const std::uint32_t fixed = 34u + 6u * static_cast<std::uint32_t>(channels);
    if (size_ - at < fixed) Damaged("a layer record passes the layer section");
    const std::uint32_t extra = Be32(content_ + at + fixed - 4);
    if (extra > size_ - at - fixed) Damaged("a layer record's extra data pass the layer section");
    records_.push_back(Record{at, at + fixed + extra, channels});
    at += fixed + extra;
  }
  recordsEnd_ = at;
}

bool PSD_TLayers::Layer(std::uint16_t number) {
  if (content_ && number < Layers() && number == current_) return true;
  if (!content_ || number >= Layers()) return false;
  Walk();
  const Record& r = records_[number];
  const std::uint8_t* p = content_ + r.at;
  Top = static_cast<std::int32_t>(Be32(p));
  Left = static_cast<std::int32_t>(Be32(p + 4));
  Bottom = static_cast<std::int32_t>(Be32(p + 8));
  Right = static_cast<std::int32_t>(Be32(p + 12));
  if (std::int64_t{Bottom} - Top > sizeLimit_ || std::int64_t{Right} - Left > sizeLimit_) {
    char text[128];
    std::snprintf(text, sizeof text, "a layer of %lld x %lld pixels passes the format's limit of %u",
                  static_cast<long long>(std::int64_t{Right} - Left),
                  static_cast<long long>(std::int64_t{Bottom} - Top), sizeLimit_);
    Top = Left = Bottom = Right = 0;
    Damaged(text);
  }
  Channels = r.channels;
  const std::uint32_t after = 18u + 6u * static_cast<std::uint32_t>(r.channels);
  BlendKey.assign(reinterpret_cast<const char*>(p + after + 4), 4);
  Opacity = p[after + 8];
  Clipping = p[after + 9];
  Flags = p[after + 10];
  // Mask data, blending ranges and the name lie in the record's extra data.
  Name.clear();
  const std::uint32_t extraAt = after + 16, extraEnd = r.next - r.at;
  std::uint32_t at = extraAt;
  for (int part = 0; part < 2; ++part) {
    if (extraEnd - at < 4) break;
    const std::uint32_t length = Be32(p + at);
    if (length > extraEnd - at - 4) Damaged("a layer's mask or blending data pass its record");
    at += 4 + length;
  }
  if (at < extraEnd) Name = PSD_CountedString(p + at, extraEnd - at);
  current_ = number;
  return true;
}

bool PSD_TLayers::ChannelInfo(std::uint16_t index, std::int16_t& channel, std::uint32_t& length) const {
  if (current_ < 0 || index >= static_cast<std::uint16_t>(Channels)) return false;
  const std::uint8_t* p = content_ + records_[static_cast<std::size_t>(current_)].at + 18 + 6u * index;
  channel = static_cast<std::int16_t>(Be16(p));
  length = Be32(p + 2);
  return true;
}

const std::uint8_t* PSD_TLayers::ChannelData(std::uint8_t c, std::uint32_t& offset, std::uint32_t& length) {
  if (!content_ || Layers() == 0 || current_ < 0 || c >= Channels) return nullptr;
  Walk();
  std::uint64_t at = recordsEnd_;
  for (int i = 0; i <= current_; ++i) {
    const Record& r = records_[static_cast<std::size_t>(i)];
    for (int k = 0; k < r.channels; ++k) {
      const std::uint32_t len = Be32(content_ + r.at + 18 + 6u * k + 2);
      if (i == current_ && k == c) {
        if (at > size_ || len > size_ - at) Damaged("a layer channel's data pass the layer section");
        offset = static_cast<std::uint32_t>(at);
        length = len;
        return content_;
      }
      at += len;
    }
  }
  return nullptr;
}

std::uint32_t PSD_TImage::UnpackBits(const std::uint8_t* in, std::uint32_t available, std::uint8_t* out,
                                     std::uint32_t length, const void* owner) {
  // A run that would write past the row: nothing of it is written.
  const auto overshoot = [&](std::uint32_t left, std::uint32_t count) {
    const auto by = static_cast<QX_TInt32>(static_cast<std::int64_t>(left) - static_cast<std::int64_t>(count));
    char text[128];
    std::snprintf(text, sizeof text, "PSD_TImage::UnpackBits(this=%x,length=%d) - Incorrect length\n",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(owner)), static_cast<int>(by));
    LWQ_Report(2, text);
    IOG_RAISE(PSD_EImageCompressedDataCorrupted(QX_TString("Invalid uncompressed line size"), QX_TAny(by)));
  };
  std::uint32_t i = 0, o = 0;
  while (o < length) {
    if (i >= available) Corrupted("a PackBits row ends before its bytes");
    const int n = static_cast<std::int8_t>(in[i++]);
    if (n == -128) continue;
    if (n >= 0) {
      const std::uint32_t count = static_cast<std::uint32_t>(n) + 1;
      if (count > length - o) overshoot(length - o, count);
      if (count > available - i) Corrupted("a PackBits literal passes the row's data");
      std::memcpy(out + o, in + i, count);
      i += count;
      o += count;
    } else {
      const std::uint32_t count = static_cast<std::uint32_t>(1 - n);
      if (count > length - o) overshoot(length - o, count);
      if (i >= available) Corrupted("a PackBits run passes the row's data");
      std::memset(out + o, in[i++], count);
      o += count;
    }
  }
  return i;
}

void PSD_TImage::Prepare(const std::uint8_t* data, std::uint32_t size, std::uint32_t planes, std::uint32_t rows,
                         std::uint32_t bytesPerRow, bool exact) {
  data_ = data;
  size_ = size;
  Planes = planes;
  Rows = rows;
  BytesPerRow = bytesPerRow;
  const std::uint64_t count = std::uint64_t{rows} * planes;
  if (count == 0 || bytesPerRow == 0) return;
  if (size < 2) Damaged("the image data lack their compression field");
  const std::uint16_t compression = Be16(data);
  if (compression > 1) {
    char text[96];
    std::snprintf(text, sizeof text, "the image data use compression %u, which is not read", compression);
    Damaged(text);
  }
  PackBits = compression == 1;
  exact_ = exact;
  if (!PackBits) {
    // Raw rows fill their data exactly: other lengths mean the data start elsewhere.
    if (count * bytesPerRow > size - 2) Damaged("the image data are shorter than their rows");
    if (count * bytesPerRow < size - 2) Damaged("the image data are longer than their rows");
    return;
  }
  Reset();
}

void PSD_TImage::Reset() {
  LWQ_Trace(PSD_kTraceMask, 16, "PSD_TImage::Reset(this=%p)\n", static_cast<void*>(this));
  // Rows are read in place from the whole of the data, so there is no window to move back;
  // what a restart needs again is the row table.
  rowStart_.clear();
  const std::uint64_t count = std::uint64_t{Rows} * Planes;
  if (!PackBits || count == 0 || BytesPerRow == 0) return;
  const std::uint8_t* data = data_;
  const std::uint32_t size = size_, bytesPerRow = BytesPerRow;
  // The row table: one 16-bit byte count per row of every plane, inside the data. A PackBits
  // run gives at most 128 bytes for its two, so no row can be shorter than that allows.
  if (count > (size - 2) / 2) Corrupted("the PackBits row table passes the image data");
  const std::uint64_t shortest = (std::uint64_t{bytesPerRow} + 127) / 128 * 2;
  for (std::uint64_t k = 0; k < count; ++k)
    if (Be16(data + 2 + 2 * k) < shortest) Corrupted("a PackBits row is shorter than its row's bytes allow");
  // Built aside and kept only whole, so a table that fails leaves no row readable.
  std::vector<std::uint64_t> table(static_cast<std::size_t>(count) + 1);
  std::uint64_t at = 2 + 2 * count;
  for (std::uint64_t k = 0; k < count; ++k) {
    table[k] = at;
    at += Be16(data + 2 + 2 * k);
  }
  table[count] = at;
  if (at > size) Corrupted("the PackBits rows pass the image data");
  // A layer channel's length is its data's: rows that end before it mean another layout.
  if (exact_ && at != size) Corrupted("the PackBits rows end before the channel's data");
  rowStart_.swap(table);
}

PSD_TImage::PSD_TImage(const PSD_TFile& file) {
  std::uint32_t length = 0;
  const std::uint8_t* data = file.ImageBlock(length);
  swap_ = file.Depth == 16;
  const std::uint64_t bytes = (std::uint64_t{file.Depth} * file.Columns + 7) / 8;
  if (bytes > 0xFFFFFFFFu) Damaged("rows too long");
  Prepare(data, data ? length : 0, file.Channels, file.Rows, static_cast<std::uint32_t>(bytes), false);
}

PSD_TImage::PSD_TImage(PSD_TLayers& layers, std::uint8_t channel, std::uint16_t depth) {
  if (depth != 8 && depth != 16) Damaged("layer samples of an unsupported depth");
  std::uint32_t offset = 0, length = 0;
  const std::uint8_t* content = layers.ChannelData(channel, offset, length);
  if (!content) Damaged("no such layer channel");
  const std::int64_t rows = std::int64_t{layers.Bottom} - layers.Top,
                     columns = std::int64_t{layers.Right} - layers.Left;
  if (rows < 0 || columns < 0 || rows > 0xFFFFFFFFll || columns > 0xFFFFFFFFll) Damaged("a layer with a negative size");
  if (columns * (depth / 8) > 0xFFFFFFFFll) Damaged("rows too long");
  narrow_ = depth == 16;
  Prepare(content + offset, length, 1, static_cast<std::uint32_t>(rows),
          static_cast<std::uint32_t>(columns * (depth / 8)), true);
}

bool PSD_TImage::ReadLine(std::uint32_t row, std::uint32_t plane, std::uint8_t* out, bool invert) {
  LWQ_Trace(PSD_kTraceMask, 64, "PSD_TImage::ReadLine(this=%p,line=%u,plane=%u,buffer=%p)\n", static_cast<void*>(this),
            row, plane, static_cast<void*>(out));
  if (row >= Rows || plane >= Planes) Damaged("a row or plane outside the image");
  const std::uint64_t k = std::uint64_t{plane} * Rows + row;
  if (narrow_) scratch_.resize(BytesPerRow);
  std::uint8_t* row_ = narrow_ ? scratch_.data() : out;
  if (PackBits) {
    if (rowStart_.size() <= k + 1) Damaged("the PackBits row table is not built");
    const std::uint64_t start = rowStart_[k], end = rowStart_[k + 1];
    UnpackBits(data_ + start, static_cast<std::uint32_t>(end - start), row_, BytesPerRow, this);
  } else {
    std::memcpy(row_, data_ + 2 + k * BytesPerRow, BytesPerRow);
  }
  std::uint32_t bytes = BytesPerRow;
  if (narrow_) {
    // Big-endian 16-bit samples to 8 bits, rounded: v * 255 / 65535 = (v + 128) / 257.
    bytes = BytesPerRow / 2;
    for (std::uint32_t i = 0; i < bytes; ++i)
      out[i] = static_cast<std::uint8_t>(((std::uint32_t{row_[2 * i]} << 8 | row_[2 * i + 1]) + 128) / 257);
  } else if (swap_) {
    for (std::uint32_t i = 0; i + 1 < BytesPerRow; i += 2) std::swap(out[i], out[i + 1]);
  }
  if (invert)
    for (std::uint32_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(~out[i]);
  return true;
}
