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

// Where the row decoder records a damaged row's exception.
constexpr const char* kPSD_UnpackBitsRaisePoint = "psd_image";
constexpr QX_TUInt32 kPSD_UnpackBitsRaiseLine = 159;

}  // namespace

PSD_TLayers::PSD_TLayers(const PSD_TFile& file) : sizeLimit_(PSD_SizeLimit(file.Version)) {
  IOB_IBuffer* block = file.LayersBlock();
  if (!block || block->Size() < 5 + 4) return;  // the length field and at least the layer information's
  content_ = std::make_unique<IOB_TBuffer>(*block, 4, block->Size() - 4);
  size_ = block->Size() - 4;
  // The layer information's length (a 4-byte window at the start) and the count after it.
  const std::uint8_t* p = Window(0, std::min<std::uint32_t>(size_, 6));
  const std::uint32_t info = Be32(p);
  if (size_ >= 6) rawCount_ = Be16(p + 4);
  // The layer information (its own length first) bounds the records and their pixel data.
  if (info < 2)
    rawCount_ = 0;
  else
    size_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(size_, 4ull + info));
}

PSD_TLayers::~PSD_TLayers() = default;

const std::uint8_t* PSD_TLayers::Window(std::uint64_t at, std::uint32_t n) {
  if (at > size_ || n > size_ - at) Damaged("a layer record passes the layer section");
  return content_->GetRegion(at, n);
}

void PSD_TLayers::Walk() {
  if (!records_.empty() || Layers() == 0) return;
  std::uint32_t at = 6;
  std::vector<Record> records;
  for (int i = 0; i < Layers(); ++i) {
    if (at > size_ || size_ - at < 34) Damaged("a layer record passes the layer section");
    const auto channels = static_cast<std::int16_t>(Be16(Window(at + 16, 2)));
    if (channels < 0 || channels > kMaxLayerChannels) Damaged("a layer record has a bad channel count");
    const std::uint32_t fixed = 34u + 6u * static_cast<std::uint32_t>(channels);
    if (size_ - at < fixed) Damaged("a layer record passes the layer section");
    Record r;
    r.at = at;
    r.channels = channels;
    const std::uint8_t* p = Window(at, fixed);
    r.fixed.assign(p, p + fixed);
    const std::uint32_t extra = Be32(r.fixed.data() + fixed - 4);
    if (extra > size_ - at - fixed) Damaged("a layer record's extra data pass the layer section");
    r.next = at + fixed + extra;
    at = r.next;
    records.push_back(std::move(r));
  }
  content_->ReleaseRegion();
  records_.swap(records);
  recordsEnd_ = at;
}

bool PSD_TLayers::Layer(std::uint16_t number) {
  if (content_ && number < Layers() && number == current_) return true;
  // The last selection's channels, mask and blending data go first: a selection that fails
  // leaves no layer selected, so no channel of another layer answers for it.
  current_ = -1;
  locatedChannel_ = -1;
  MaskData.clear();
  BlendingRanges.clear();
  if (!content_ || number >= Layers()) return false;
  Walk();
  const Record& r = records_[number];
  const std::uint8_t* p = r.fixed.data();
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
  // Mask data and blending ranges (each a length and its bytes), then the name, in the record's
  // extra data: read through small windows.
  Name.clear();
  const std::uint32_t extraEnd = r.next;
  std::uint32_t at = r.at + after + 16;
  for (int part = 0; part < 2; ++part) {
    if (extraEnd - at < 4) break;
    const std::uint32_t length = Be32(Window(at, 4));
    if (length > extraEnd - at - 4) Damaged("a layer's mask or blending data pass its record");
    if (length > 0) {
      // Kept with their length field, as the callers read them.
      const std::uint8_t* data = Window(at, 4 + length);
      (part == 0 ? MaskData : BlendingRanges).assign(data, data + 4 + length);
    }
    at += 4 + length;
  }
  if (at < extraEnd) {
    const std::uint32_t n = std::min<std::uint32_t>(extraEnd - at, 256);
    Name = PSD_CountedString(Window(at, n), n);
  }
  content_->ReleaseRegion();
  current_ = number;
  return true;
}

bool PSD_TLayers::ChannelInfo(std::uint16_t index, std::int16_t& channel, std::uint32_t& length) const {
  if (current_ < 0 || index >= static_cast<std::uint16_t>(Channels)) return false;
  const std::uint8_t* p = records_[static_cast<std::size_t>(current_)].fixed.data() + 18 + 6u * index;
  channel = static_cast<std::int16_t>(Be16(p));
  length = Be32(p + 2);
  return true;
}

IOB_IBuffer* PSD_TLayers::ChannelData(std::uint8_t c, std::uint32_t& offset, std::uint32_t& length) {
  if (!content_ || Layers() == 0 || current_ < 0 || c >= Channels) return nullptr;
  if (c == locatedChannel_) {
    offset = locatedOffset_;
    length = locatedLength_;
    return content_.get();
  }
  Walk();
  // The pixel data follow the records: layer by layer, channel by channel in record order.
  std::uint64_t at = recordsEnd_;
  for (int i = 0; i <= current_; ++i) {
    const Record& r = records_[static_cast<std::size_t>(i)];
    for (int k = 0; k < r.channels; ++k) {
      const std::uint32_t len = Be32(r.fixed.data() + 18 + 6u * k + 2);
      if (i == current_ && k == c) {
        if (at > size_ || len > size_ - at) Damaged("a layer channel's data pass the layer section");
        offset = locatedOffset_ = static_cast<std::uint32_t>(at);
        length = locatedLength_ = len;
        locatedChannel_ = c;
        return content_.get();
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
    LWQ_Message(2, "PSD_TImage::UnpackBits(this=%x,length=%d) - Incorrect length\n",
                static_cast<int>(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(owner))), static_cast<int>(by));
    // Raised from the row decoder's recorded raise point, which callers' reports name.
    IOG_Raise(PSD_EImageCompressedDataCorrupted(QX_TString("Invalid uncompressed line size"), QX_TAny(by)),
              kPSD_UnpackBitsRaisePoint, kPSD_UnpackBitsRaiseLine);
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

void PSD_TImage::Prepare(std::uint16_t compression, std::uint32_t rows, std::uint32_t bytesPerRow) {
  Rows = rows;
  BytesPerRow = bytesPerRow;
  const std::uint64_t count = std::uint64_t{rows} * Planes;
  if (count == 0 || bytesPerRow == 0) return;
  if (compression > 1) {
    // ZIP and the other compressions: read as raw rows they would give noise, so the image is
    // refused with a clear error instead.
    char text[96];
    std::snprintf(text, sizeof text, "the image data use compression %u, which is not read", compression);
    Damaged(text);
  }
  PackBits = compression == 1;
  // Raw rows follow the compression field, plane after plane, and fill the data exactly: other
  // lengths mean the data start elsewhere (a damaged section length), and their rows would be
  // noise.
  if (!PackBits && count * bytesPerRow > size_ - 2) Damaged("the image data are shorter than their rows");
  if (!PackBits && count * bytesPerRow < size_ - 2) Damaged("the image data are longer than their rows");
  Reset();
}

PSD_TImage::~PSD_TImage() = default;

const std::uint8_t* PSD_TImage::Bytes(std::uint32_t p, std::uint64_t at, std::uint32_t n) {
  static const std::uint8_t kNone = 0;
  if (n == 0) return &kNone;  // an empty row: nothing to map
  Plane& plane = planes_[p];
  if (!plane.window || at < plane.windowStart || at - plane.windowStart + n > plane.windowLength) {
    // A window of 1 MiB from these bytes on (a longer row: its length), inside the data.
    const std::uint64_t left = size_ - at;
    plane.windowLength = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, std::max(n, kWindow)));
    plane.windowStart = at;
    plane.window = plane.buffer->GetRegion(at, plane.windowLength);
  }
  return plane.window + (at - plane.windowStart);
}

void PSD_TImage::Reset() {
  LWQ_Trace(PSD_kTraceMask, 16, "PSD_TImage::Reset(this=%p)\n", static_cast<void*>(this));
  for (Plane& plane : planes_) {
    plane.windowStart = 0;
    plane.windowLength = 0;
    plane.window = nullptr;
  }
  rowStart_.clear();
  const std::uint64_t count = std::uint64_t{Rows} * Planes;
  if (!PackBits || count == 0 || BytesPerRow == 0) return;
  // The row table: one 16-bit byte count per row of every plane after the compression field,
  // inside the data; each row's offset counted from the data's start.
  if (count > (size_ - 2) / 2) Corrupted("the PackBits row table passes the image data");
  // A PackBits run gives at most 128 bytes for its two, so no row can be shorter than that
  // allows: a shorter count, rows passing the data or (a layer channel, whose length is its
  // data's) rows ending before it mean a table read from the wrong place. The table is built
  // aside and kept only whole.
  const std::uint64_t shortest = (std::uint64_t{BytesPerRow} + 127) / 128 * 2;
  std::vector<std::uint64_t> table(static_cast<std::size_t>(count) + 1);
  std::uint64_t at = 2 + 2 * count;
  for (std::uint64_t k = 0; k < count;) {
    // The counts through plane 0's window, a window's worth at a time.
    const std::uint64_t n = std::min<std::uint64_t>(count - k, kWindow / 2);
    const std::uint8_t* counts = Bytes(0, 2 + 2 * k, static_cast<std::uint32_t>(2 * n));
    for (std::uint64_t j = 0; j < n; ++j, ++k) {
      const std::uint16_t bytes = Be16(counts + 2 * j);
      if (bytes < shortest) Corrupted("a PackBits row is shorter than its row's bytes allow");
      table[k] = at;
      at += bytes;
    }
  }
  table[count] = at;
  if (at > size_) Corrupted("the PackBits rows pass the image data");
  if (exact_ && at != size_) Corrupted("the PackBits rows end before the channel's data");
  rowStart_.swap(table);
}

PSD_TImage::PSD_TImage(const PSD_TFile& file) {
  std::uint32_t length = 0;
  const std::uint8_t* data = file.ImageBlock(length);
  swap_ = file.Depth == 16;
  const std::uint64_t bytes = (std::uint64_t{file.Depth} * file.Columns + 7) / 8;
  if (bytes > 0xFFFFFFFFu) Damaged("rows too long");
  Planes = file.Channels;
  Rows = file.Rows;
  BytesPerRow = static_cast<std::uint32_t>(bytes);
  if (Planes == 0 || bytes == 0) return;  // no rows
  if (!data || length < 2) Damaged("the image data lack their compression field");
  size_ = length;
  const std::uint16_t compression = Be16(data);
  // Every plane reads the image data through a buffer and a window of its own.
  planes_.resize(Planes);
  for (Plane& plane : planes_)
    plane.buffer = std::make_unique<IOB_TBuffer>(file.FileBuffer(), file.ImageDataStart, file.ImageDataLength);
  Prepare(compression, file.Rows, static_cast<std::uint32_t>(bytes));
}

PSD_TImage::PSD_TImage(PSD_TLayers& layers, std::uint8_t channel, std::uint16_t depth) {
  if (depth != 8 && depth != 16) Damaged("layer samples of an unsupported depth");
  std::uint32_t offset = 0, length = 0;
  IOB_IBuffer* content = layers.ChannelData(channel, offset, length);
  if (!content) Damaged("no such layer channel");
  const std::int64_t rows = std::int64_t{layers.Bottom} - layers.Top,
                     columns = std::int64_t{layers.Right} - layers.Left;
  if (rows < 0 || columns < 0 || rows > 0xFFFFFFFFll || columns > 0xFFFFFFFFll) Damaged("a layer with a negative size");
  if (columns * (depth / 8) > 0xFFFFFFFFll) Damaged("rows too long");
  narrow_ = depth == 16;
  Planes = 1;
  if (rows == 0 || columns == 0) {
    Rows = static_cast<std::uint32_t>(rows);
    BytesPerRow = static_cast<std::uint32_t>(columns * (depth / 8));
    return;
  }
  if (length < 2) Damaged("the image data lack their compression field");
  // The channel's own slice of the layer content: the image keeps reading it whatever layer is
  // selected afterwards.
  planes_.resize(1);
  planes_[0].buffer = std::make_unique<IOB_TBuffer>(*content, offset, length);
  size_ = length;
  exact_ = true;
  const std::uint16_t compression = Be16(Bytes(0, 0, 2));
  Prepare(compression, static_cast<std::uint32_t>(rows), static_cast<std::uint32_t>(columns * (depth / 8)));
}

bool PSD_TImage::ReadLine(std::uint32_t row, std::uint32_t plane, std::uint8_t* out, bool invert) {
  LWQ_Trace(PSD_kTraceMask, 64, "PSD_TImage::ReadLine(this=%p,line=%u,plane=%u,buffer=%p)\n", static_cast<void*>(this),
            row, plane, static_cast<void*>(out));
  if (row >= Rows || plane >= Planes || planes_.empty()) Damaged("a row or plane outside the image");
  const std::uint64_t k = std::uint64_t{plane} * Rows + row;
  if (narrow_) scratch_.resize(BytesPerRow);
  std::uint8_t* row_ = narrow_ ? scratch_.data() : out;
  if (PackBits) {
    if (rowStart_.size() <= k + 1) Damaged("the PackBits row table is not built");
    const std::uint64_t start = rowStart_[k], end = rowStart_[k + 1];
    if (end > size_) Corrupted("a PackBits row passes the image data");
    UnpackBits(Bytes(plane, start, static_cast<std::uint32_t>(end - start)), static_cast<std::uint32_t>(end - start),
               row_, BytesPerRow, this);
  } else {
    std::memcpy(row_, Bytes(plane, 2 + k * BytesPerRow, BytesPerRow), BytesPerRow);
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
