// The image sources and transforms of the PDF producer.
//
// Samples are unpacked from the most significant bit; 12-bit samples come in pairs of three
// bytes, 16-bit ones big-endian. Every transform reads at most the bytes it is given (samples
// past the end read as 0) and writes into its own buffer, made at the first block from its fixed
// sample and component counts.
#include "odlppdf_imagesource.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "odl/twm_colorconvertor.h"
#include "odlppdf_colorspace.h"
#include "odlppdf_zrm.h"

namespace {

constexpr const char* kModule = "odlppdf_imagesource";

// The widths the unpacking code handles. For another width ImageTransform_TBPS builds no tables,
// ImageTransform_TBitmap reads bytes, and a JPEG 2000 source chooses 8 or 16 from its own
// precision.
bool Packed(int32_t bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 12 || bits == 16; }

// Reads samples of one width from a block; samples past its end read as 0.
class SampleReader {
 public:
  // A null pointer is treated as an empty block, so At yields zeros instead of dereferencing it.
  // shift_ matters only for widths below 8, where it starts at the top bits of a byte.
  SampleReader(const uint8_t* data, int64_t length, int32_t bits)
      : data_(data), length_(data ? length : 0), bits_(bits), shift_(8 - bits) {}
  uint32_t Next() {
    switch (bits_) {
      case 1:
      case 2:
      case 4: {
        // The leftmost sample comes first: with 4 bits, the byte 0xA7 gives 0xA at shift 4, then 7
        // at shift 0, after which shift_ turns negative and the reader moves to the next byte.
        const uint32_t v = (At(pos_) >> shift_) & ((1u << bits_) - 1);
        shift_ -= bits_;
        if (shift_ < 0) {
          shift_ = 8 - bits_;
          ++pos_;
        }
        return v;
      }
      case 12:
        // Two samples share three bytes: 0xAB 0xCD 0xEF gives 0xABC, then 0xDEF. pos_ stays on the
        // first byte of the trio until the second sample has been taken, so half_ alone tells
        // which one is due.
        if (!half_) {
          half_ = true;
          return (At(pos_) << 4) | (At(pos_ + 1) >> 4);
        } else {
          const uint32_t v = ((At(pos_ + 1) & 0x0Fu) << 8) | At(pos_ + 2);
          pos_ += 3;
          half_ = false;
          return v;
        }
      case 16: {
        const uint32_t v = (At(pos_) << 8) | At(pos_ + 1);
        pos_ += 2;
        return v;
      }
      default:
        return At(pos_++);
    }
  }
  // The next row begins on a byte boundary: the padding bits of this one are skipped.
  void NextRow() {
    // A shift still at its starting value means the last row ended exactly on a byte boundary;
    // advancing then would skip a whole byte of real samples.
    if (bits_ < 8 && shift_ != 8 - bits_) {
      shift_ = 8 - bits_;
      ++pos_;
    } else if (bits_ == 12 && half_) {
      // After the first sample of a pair two bytes have been touched but pos_ has not moved. A row
      // of three 12-bit samples takes 5 bytes: the pair moves pos_ to 3, and this step moves it on
      // to 5.
      pos_ += 2;
      half_ = false;
    }
  }

 private:
  uint32_t At(int64_t i) const { return i < length_ ? data_[i] : 0; }
  const uint8_t* data_;
  int64_t length_;
  int32_t bits_;
  int32_t shift_;
  int64_t pos_ = 0;
  bool half_ = false;
};

// The row boundaries of a block of pixels.
struct RowCounter {
  // The pixels of a row, not its component samples, whatever the name suggests: callers ask once
  // per pixel. At 0 or less, Starts never reports a boundary and the block is read as one row.
  int32_t rowSamples;
  int32_t inRow = 0;
  // true when pixel p begins a new row after the first.
  bool Starts() {
    // Call it exactly once per pixel, before the pixel's samples are read, because it counts as it
    // answers. With rowSamples 3, pixels 0 to 2 answer false and pixel 3 answers true, restarting
    // the count at 1.
    if (rowSamples <= 0) return false;
    if (inRow == rowSamples) {
      inRow = 1;
      return true;
    }
    ++inRow;
    return false;
  }
};

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return std::min(std::max(v, lo), hi); }

}  // namespace

// ---------------------------------------------------------------------------- base transform

ImageTransform_TBase::ImageTransform_TBase(int32_t inComponents, int32_t outComponents, int32_t samples)
    : InComponents(Clamp(inComponents, 1, kImageMaxComponents)),
      OutComponents(Clamp(outComponents, 1, kImageMaxComponents)),
      Samples(std::max(samples, 0)) {}

// The qualified call runs this class's own Release, the one virtual dispatch would reach anyway
// once a derived part is gone. Release nulls Next, so an earlier explicit Release does no harm
// here.
ImageTransform_TBase::~ImageTransform_TBase() { ImageTransform_TBase::Release(); }

// Dropping the reference to Next can delete it, which releases its own successor in turn, so a
// whole chain unwinds from its first transform. Swapping with an empty vector gives the memory
// back, which clear() would not do.
void ImageTransform_TBase::Release() {
  if (Next) Next->DropRef();
  Next = nullptr;
  std::vector<uint8_t>().swap(Output);
}

// The new reference is taken before the old one is dropped, so linking the transform that is
// already linked cannot delete it in between.
void ImageTransform_TBase::SetNext(ImageTransform_TBase* next) {
  if (next) next->AddRef();
  if (Next) Next->DropRef();
  Next = next;
}

// The buffer only grows. A block of the same or a smaller size gets the previous block's bytes
// back, so a Process that does not write every byte must clear them itself, as
// ImageTransform_TBitmap does.
uint8_t* ImageTransform_TBase::OutputBuffer(int64_t bytes) {
  if (static_cast<int64_t>(Output.size()) < bytes) Output.assign(static_cast<size_t>(bytes), 0);
  return Output.data();
}

// The mask bytes travel beside the data, so each transform ahead of ImageTransform_TCombineSMask
// has to pass them on unchanged and keep the pixel count and order. At the end of a chain the
// block is dropped.
void ImageTransform_TBase::Forward(const uint8_t* data, int64_t length, const uint8_t* mask, int64_t maskLength) {
  if (Next) Next->Process(data, length, mask, maskLength);
}

// Call this once the chain is fully linked: a transform added later keeps its own RowSamples. A
// null chain is accepted and nothing happens.
void ImageTransform_SetRowSamples(ImageTransform_TBase* chain, int32_t rowSamples) {
  for (ImageTransform_TBase* t = chain; t; t = t->Next) t->RowSamples = rowSamples;
}

// ---------------------------------------------------------------------------- BPS

ImageTransform_TBPS::ImageTransform_TBPS(int32_t components, int32_t outComponents, int32_t samples, int32_t bits,
                                         const double* decode, int32_t indexedHival)
    : ImageTransform_TBase(components, outComponents, samples), Bits(bits) {
  // Decode is copied, so the caller's array need not outlive the constructor. It must hold two
  // values for each of the InComponents components.
  for (int32_t i = 0; i < InComponents; ++i) {
    Decode[2 * i] = decode ? decode[2 * i] : 0.0;
    Decode[2 * i + 1] = decode ? decode[2 * i + 1] : 1.0;
  }
  if (!Packed(Bits)) return;  // no table: the output stays as it was
  const int32_t levels = 1 << Bits;
  // All the arithmetic is done here once per possible sample value, which leaves Process one
  // lookup per sample. At 16 bits this means 65536 entries per component.
  Tables.assign(static_cast<size_t>(InComponents), std::vector<uint8_t>(static_cast<size_t>(levels)));
  for (int32_t i = 0; i < InComponents; ++i) {
    const double lo = Decode[2 * i], hi = Decode[2 * i + 1];
    std::vector<uint8_t>& t = Tables[static_cast<size_t>(i)];
    for (int32_t j = 0; j < levels; ++j) {
      // The last level takes hi itself rather than the interpolated value, since a rounding error
      // just below 1.0 would be truncated to 254 instead of 255. A Decode of [1 0] on 1-bit data
      // gives the table 255, 0.
      const double v = j == levels - 1 ? hi : lo + j * (hi - lo) / (levels - 1);
      if (indexedHival >= 0) {
        // An index: the decoded value rounded, within the table of the space.
        const double r = std::floor(v + 0.5);
        // The Decode range is in index units here. With 4 bits, Decode [0 15] and hival 9, sample
        // 7 stays 7 and sample 12 becomes 9, so no index points past the colour table. NaN becomes
        // 0.
        t[static_cast<size_t>(j)] =
            static_cast<uint8_t>(std::isnan(r) ? 0 : std::fmin(std::fmax(r, 0.0), static_cast<double>(indexedHival)));
      } else {
        t[static_cast<size_t>(j)] = static_cast<uint8_t>(std::trunc(std::fmin(std::fmax(v, 0.0), 1.0) * 255));
      }
    }
  }
}

// The output has one byte per sample and InComponents per pixel, whatever the input width. The
// size sent on comes from Samples, not from length, so a short block still yields a full one, its
// absent samples looked up as 0.
void ImageTransform_TBPS::Process(const uint8_t* data, int64_t length, const uint8_t* mask, int64_t maskLength) {
  const int64_t bytes = static_cast<int64_t>(Samples) * InComponents;
  uint8_t* out = OutputBuffer(bytes);
  if (!Tables.empty()) {
    SampleReader reader(data, length, Bits);
    RowCounter rows{RowSamples};
    const uint32_t top = (1u << Bits) - 1;
    for (int64_t p = 0; p < Samples; ++p) {
      // Rows have to be aligned before the pixel is read; otherwise the padding bits at the end of
      // the previous row would be decoded as samples and shift the rest of the block.
      if (rows.Starts()) reader.NextRow();
      for (int32_t c = 0; c < InComponents; ++c) *out++ = Tables[static_cast<size_t>(c)][std::min(reader.Next(), top)];
    }
  }
  Forward(Output.data(), bytes, mask, maskLength);
}

// ---------------------------------------------------------------------------- Matte

ImageTransform_TMatte::ImageTransform_TMatte(int32_t components, int32_t outComponents, int32_t samples,
                                             const std::vector<double>& matte)
    : ImageTransform_TBase(components, outComponents, samples) {
  for (size_t i = 0; i < matte.size() && i < static_cast<size_t>(kImageMaxComponents); ++i) Matte[i] = matte[i];
}

// Undoes the blending with the matte colour m for each component: c becomes (c - m) / a + m,
// clamped to 0 to 1. With m 0, mask byte 100 and data byte 10 the result is 0.1, stored as 25. The
// mask is only read here and goes on for the later alpha step.
void ImageTransform_TMatte::Process(const uint8_t* data, int64_t length, const uint8_t* mask, int64_t maskLength) {
  const int64_t bytes = static_cast<int64_t>(Samples) * InComponents;
  uint8_t* out = OutputBuffer(bytes);
  if (Bits == 8) {
    for (int64_t p = 0; p < Samples; ++p) {
      // A pixel with no mask byte counts as fully transparent.
      const double a = (mask && p < maskLength ? mask[p] : 0) / 255.0;
      for (int32_t k = 0; k < InComponents; ++k) {
        const int64_t at = p * InComponents + k;
        const double c = (at < length && data ? data[at] : 0) / 255.0;
        // At zero alpha the original colour cannot be recovered and the formula would divide by
        // zero, so the pixel is written as 0. Writing it also overwrites what the previous block
        // left in the buffer.
        if (a == 0) {
          out[at] = 0;
          continue;
        }
        const double v = std::fmin(std::fmax((c - Matte[k]) / a + Matte[k], 0.0), 1.0);
        out[at] = static_cast<uint8_t>(std::trunc(v * 255));
      }
    }
  }
  Forward(Output.data(), bytes, mask, maskLength);
}

// ---------------------------------------------------------------------------- colour conversion

ImageTransform_TColorConversion::ImageTransform_TColorConversion(TWMColorConvertor* convertor, int32_t inComponents,
                                                                 int32_t outComponents, int32_t samples)
    : ImageTransform_TBase(inComponents, outComponents, samples), Convertor(convertor) {}

// Input is 8 bits per sample with InComponents per pixel; output has OutComponents per pixel. This
// is the step where the number of components can change, so transforms behind it work with the
// output count.
void ImageTransform_TColorConversion::Process(const uint8_t* data, int64_t length, const uint8_t* mask,
                                              int64_t maskLength) {
  const int64_t in = static_cast<int64_t>(Samples) * InComponents;
  const int64_t bytes = static_cast<int64_t>(Samples) * OutComponents;
  uint8_t* out = OutputBuffer(bytes);
  const uint8_t* source = data;
  // Convert8 is asked for Samples pixels regardless of length, so a short block is first copied
  // into a zero-filled buffer of full size. Without that the converter would be given fewer bytes
  // than the pixel count calls for.
  if (length < in || !data) {
    staging_.assign(static_cast<size_t>(in), 0);
    if (data && length > 0) std::memcpy(staging_.data(), data, static_cast<size_t>(std::min(length, in)));
    source = staging_.data();
  }
  if (Convertor && Samples > 0) Convertor->Convert8(source, out, Samples);
  Forward(Output.data(), bytes, mask, maskLength);
}

// ---------------------------------------------------------------------------- transfer functions

ImageTransform_TTransferFunction::ImageTransform_TTransferFunction(ColorState_t* state, int32_t components,
                                                                   int32_t outComponents, int32_t samples, int32_t bits)
    : ImageTransform_TBase(components, outComponents, samples), Bits(bits), State(state) {
  // Tables of up to 4096 entries: 16-bit data reaches this transform narrowed to 8 bits.
  const bool packed = Bits == 1 || Bits == 2 || Bits == 4 || Bits == 12;
  // Widths other than 1, 2, 4 and 12 use 256 entries, matching Process, which reads those as
  // bytes. The two tests must stay the same, or samples would be looked up in tables made for
  // another width.
  const int32_t levels = packed ? 1 << Bits : 256;
  std::vector<CosObj> functions;
  std::string family;
  bool gray = false;
  if (state) {
    state->TransferFunctions(&functions);
    gray = state->Family(&family) && family == "DeviceGray";
  }
  Tables.assign(static_cast<size_t>(InComponents), std::vector<uint8_t>(static_cast<size_t>(levels)));
  for (int32_t i = 0; i < InComponents; ++i) {
    std::vector<uint8_t>& t = Tables[static_cast<size_t>(i)];
    // A component without a function of its own gets a null object, and with it the identity table
    // below.
    const CosObj f = static_cast<size_t>(i) < functions.size() ? functions[static_cast<size_t>(i)] : CosObj();
    std::unique_ptr<ZRMFunction> evaluator;
    if (wpdf::CosObjGetType(f) != CosNull) {
      // A transfer function no evaluator can be made of cancels the job, as one that fails to
      // evaluate does (and as the same function does for painted colours).
      evaluator.reset(ZRMFunction_FromCos(f));
      // Only the first output value is used, so more outputs are tolerated, but the function must
      // take exactly one input because Evaluate is handed the address of a single double.
      if (!evaluator || evaluator->GetInputDimension() != 1 || evaluator->GetOutputDimension() < 1) {
        if (state) {
          state->Producer()->Report(kModule, __LINE__, 4, "TINTTRF", "Error in tint transform function.");
          state->Producer()->Abort(1);
        }
        throw WPDFLibException(kPDFErrorReported);
      }
    }
    for (int32_t j = 0; j < levels; ++j) {
      if (!evaluator) {
        // The identity also narrows to 8 bits: for 12-bit data, sample 4095 gives 255 and sample
        // 2048 gives 127.
        t[static_cast<size_t>(j)] = static_cast<uint8_t>(j * 255 / (levels - 1));
        continue;
      }
      // Unless the family is DeviceGray, the sample is complemented before the function and the
      // result complemented back. Sample 0 is evaluated at 1.0, and a result of 0.5 is stored as
      // trunc(255 - 127.5) = 127. The input and output formulas must change together.
      const double x = gray ? static_cast<double>(j) / (levels - 1) : 1.0 - static_cast<double>(j) / (levels - 1);
      double y[ZRMFunction::kMaxDimension] = {};
      try {
        evaluator->Evaluate(&x, y);
      } catch (const std::exception&) {
        // state cannot be null here: an evaluator exists only if state supplied the function.
        state->Producer()->Report(kModule, __LINE__, 4, "TINTTRF", "Error in tint transform function.");
        state->Producer()->Abort(1);
        throw WPDFLibException(kPDFErrorReported);
      }
      const double v = std::isnan(y[0]) ? 0.0 : std::fmin(std::fmax(y[0], 0.0), 1.0);
      t[static_cast<size_t>(j)] = static_cast<uint8_t>(gray ? std::trunc(v * 255) : std::trunc(255 - v * 255));
    }
  }
}

void ImageTransform_TTransferFunction::Process(const uint8_t* data, int64_t length, const uint8_t* mask,
                                               int64_t maskLength) {
  const int64_t bytes = static_cast<int64_t>(Samples) * OutComponents;
  // The loop writes InComponents bytes per pixel while OutComponents per pixel are sent on, so the
  // buffer is made large enough for the larger of the two.
  uint8_t* out = OutputBuffer(std::max<int64_t>(bytes, static_cast<int64_t>(Samples) * InComponents));
  const bool packed = Bits == 1 || Bits == 2 || Bits == 4 || Bits == 12;
  SampleReader reader(data, length, packed ? Bits : 8);
  RowCounter rows{RowSamples};
  const uint32_t top = static_cast<uint32_t>(Tables.empty() ? 0 : Tables[0].size() - 1);
  for (int64_t p = 0; p < Samples; ++p) {
    if (rows.Starts()) reader.NextRow();
    for (int32_t c = 0; c < InComponents; ++c) *out++ = Tables[static_cast<size_t>(c)][std::min(reader.Next(), top)];
  }
  Forward(Output.data(), bytes, mask, maskLength);
}

// ---------------------------------------------------------------------------- soft mask as alpha

ImageTransform_TCombineSMask::ImageTransform_TCombineSMask(int32_t inComponents, int32_t outComponents, int32_t samples,
                                                           bool inverted)
    : ImageTransform_TBase(inComponents, outComponents, samples), Inverted(inverted ? 1 : 0) {}

// Interleaves one alpha byte after the components of each pixel: with three components, data 10 20
// 30 and mask 200 give 10 20 30 200, or 10 20 30 55 when inverted. The data must already be 8 bits
// with OutComponents per pixel, which is why this step sits right before the consumer.
void ImageTransform_TCombineSMask::Process(const uint8_t* data, int64_t length, const uint8_t* mask,
                                           int64_t maskLength) {
  const int64_t pixels = length / OutComponents;
  const int64_t bytes = (OutComponents + 1) * pixels;
  uint8_t* out = OutputBuffer(std::max<int64_t>(bytes, static_cast<int64_t>(Samples) * (OutComponents + 1)));
  const int64_t room = static_cast<int64_t>(Output.size());
  for (int64_t p = 0; p < pixels && data; ++p) {
    if (p >= maskLength || !mask || (p + 1) * (OutComponents + 1) > room) break;
    std::memcpy(out + p * (OutComponents + 1), data + p * OutComponents, static_cast<size_t>(OutComponents));
    out[p * (OutComponents + 1) + OutComponents] = Inverted ? static_cast<uint8_t>(255 - mask[p]) : mask[p];
  }
  Forward(Output.data(), bytes, mask, maskLength);
}

// ---------------------------------------------------------------------------- colour key

ImageTransform_TBitmap::ImageTransform_TBitmap(int32_t components, int32_t outComponents, int32_t samples, int32_t bits,
                                               const int32_t* ranges)
    : ImageTransform_TBase(components, outComponents, samples), Bits(bits) {
  // Ranges holds minimum and maximum pairs, compared with the raw samples at their own width, so
  // 4-bit data needs bounds from 0 to 15. Without ranges all bounds are 0 and only an all-zero
  // pixel lies inside.
  for (int32_t i = 0; i < 2 * InComponents && ranges; ++i) Ranges[i] = ranges[i];
}

void ImageTransform_TBitmap::Process(const uint8_t* data, int64_t length, const uint8_t* mask, int64_t maskLength) {
  // One bit a pixel, most significant first; each row of a block of rows on its own bytes.
  const int64_t rowPixels = RowSamples > 0 ? RowSamples : Samples;
  // Each row is rounded up to whole bytes: 10 pixels take 2 bytes, with the last 6 bits left at 0.
  const int64_t rowBytes = (rowPixels + 7) / 8;
  const int64_t rowCount = rowPixels > 0 ? (Samples + rowPixels - 1) / rowPixels : 0;
  const int64_t bytes = rowBytes * rowCount;
  uint8_t* out = OutputBuffer(bytes);
  // Bits are only ever set below and the buffer is reused from block to block, so bits of the
  // previous row would survive without this.
  std::memset(out, 0, static_cast<size_t>(bytes));
  SampleReader reader(data, length, Packed(Bits) ? Bits : 8);
  for (int64_t p = 0; p < Samples; ++p) {
    const int64_t row = p / rowPixels, column = p % rowPixels;
    if (row > 0 && column == 0) reader.NextRow();
    bool inside = true;
    for (int32_t c = 0; c < InComponents; ++c) {
      // Each component is read even once the pixel is known to be outside its range; stopping
      // early would leave the reader in the middle of a pixel.
      const int64_t v = reader.Next();
      inside = inside && v >= Ranges[2 * c] && v <= Ranges[2 * c + 1];
    }
    // A set bit marks a pixel with at least one component outside its range. For one component and
    // range 0 to 10, samples 5, 200, 8 give 0 1 0, the byte 0x40.
    if (!inside) out[row * rowBytes + column / 8] |= static_cast<uint8_t>(0x80u >> (column % 8));
  }
  Forward(Output.data(), bytes, mask, maskLength);
}

// ---------------------------------------------------------------------------- consumer

ImageTransform_TODL::ImageTransform_TODL(ODL_TBase* consumer, int32_t inComponents, int32_t outComponents,
                                         int32_t samples, bool useMaskData)
    : ImageTransform_TBase(inComponents, outComponents, samples), Consumer(consumer), UseMaskData(useMaskData) {}

// The end of the chain: nothing is forwarded to Next. The separate mask bytes are ignored, because
// a soft mask that is wanted as alpha has been merged into the data by then.
void ImageTransform_TODL::Process(const uint8_t* data, int64_t length, const uint8_t*, int64_t) {
  if (!Consumer) return;
  if (UseMaskData)
    Consumer->BinaryMask(length, data);
  else
    Consumer->Binary(length, data);
}

// ---------------------------------------------------------------------------- chains

ImageTransform_TBase* ImageTransform_BuildChain(ODL_TBase* consumer, ODLP_TPDF* convertorOwner, bool combineSoftMask,
                                                bool softMaskInverted, int32_t bits, const double* decode, int32_t nSrc,
                                                int32_t nOut, int32_t samples, bool maskData, ColorState_t* state,
                                                const std::vector<double>* matte, int32_t indexedHival) {
  TWMColorConvertor* convertor = convertorOwner ? convertorOwner->ColorConvertor() : nullptr;
  // Transfer tables hold at most 4096 entries: 16-bit samples are narrowed by an unpacking of
  // their own first.
  const bool narrow = state && bits == 16 && !decode && !convertor;
  // The chain is built backwards from the consumer: each link makes the new transform the head.
  // The new transform takes its own reference on the old head, and reset then drops the builder's.
  // If a later constructor throws, as the transfer function one can, head releases what has been
  // built.
  ImageRef<ImageTransform_TBase> head(new ImageTransform_TODL(consumer, nSrc, nOut, samples, maskData));
  auto link = [&](ImageTransform_TBase* t) {
    t->SetNext(head.get());
    head.reset(t);
  };
  if (combineSoftMask) link(new ImageTransform_TCombineSMask(nSrc, nOut, samples, softMaskInverted));
  if (state) {
    // Any of these three means that unpacking or conversion runs first, so the transfer step sees
    // 8-bit samples with nOut components. Otherwise it gets the raw data at its own width with
    // nSrc components.
    const bool eight = decode || convertor || narrow;
    const int32_t components = eight ? nOut : nSrc;
    link(new ImageTransform_TTransferFunction(state, components, nOut, samples, eight ? 8 : bits));
  }
  if (convertor) link(new ImageTransform_TColorConversion(convertor, nSrc, nOut, samples));
  // The converter takes 8-bit input, so data of another width is unpacked even without a Decode
  // array. 8-bit data with neither a Decode nor a need for narrowing skips this step.
  if (decode || (convertor && bits != 8) || narrow)
    link(new ImageTransform_TBPS(nSrc, nOut, samples, bits, decode, indexedHival));
  // Linked last and so run first: the matte is removed from the samples as stored, before Decode
  // changes them. It needs 8-bit data and a soft mask delivered along with it.
  if (matte && combineSoftMask && bits == 8) link(new ImageTransform_TMatte(nSrc, nOut, samples, *matte));
  ImageTransform_TBase* first = head.get();
  first->AddRef();
  return first;  // head's reference goes with it; the caller gets the one just added
}

ImageTransform_TBase* ImageTransform_BuildMaskChain(ODL_TBase* consumer, int32_t components, int32_t outComponents,
                                                    int32_t samples, int32_t bits, const int32_t* ranges) {
  // The local reference to the consumer transform is dropped on return, leaving the one SetNext
  // added. The bitmap transform keeps its creator's reference, which passes to the caller.
  ImageRef<ImageTransform_TBase> odl(new ImageTransform_TODL(consumer, components, outComponents, samples, true));
  auto* bitmap = new ImageTransform_TBitmap(components, outComponents, samples, bits, ranges);
  bitmap->SetNext(odl.get());
  return bitmap;
}

// ---------------------------------------------------------------------------- sources

ImageSrc_TBase::ImageSrc_TBase(PDEImage image, int32_t components)
    : Image(image), Components(Clamp(components, 1, kImageMaxComponents)) {
  PDEImageAttrs attrs;
  wpdf::PDEImageGetAttrs(image, &attrs);
  Columns_ = attrs.width;
  Rows_ = attrs.height;
  Bits_ = attrs.bitsPerComponent;
  // 16-bit samples count as 8 because the readers keep just their high bytes. Rows are rounded up
  // to whole bytes: 5 pixels of three 4-bit components are 60 bits, so 8 bytes.
  const int64_t b = Bits_ == 16 ? 8 : Bits_;
  RowBytes_ = (static_cast<int64_t>(Columns_) * b * Components + 7) / 8;
}

ImageSrc_TBase::~ImageSrc_TBase() { ImageSrc_TBase::Release(); }

void ImageSrc_TBase::Release() {
  for (ASStm* s : {&Stream, &SoftMaskStream}) {
    if (*s) {
      // Release also runs from the destructor, where an escaping exception would end the program,
      // so a failed close is swallowed and the stream forgotten.
      try {
        wpdf::ASStmClose(*s);
      } catch (const WPDFLibException&) {
      }
    }
    *s = nullptr;
  }
  std::vector<uint8_t>().swap(RowBuffer);
  std::vector<uint8_t>().swap(SoftMaskRow);
  Image = nullptr;
  SoftMaskImage = nullptr;
  if (Next) Next->DropRef();
  Next = nullptr;
}

void ImageSrc_TBase::SetNext(ImageTransform_TBase* next) {
  if (next) next->AddRef();
  if (Next) Next->DropRef();
  Next = next;
}

int64_t ImageSrc_TBase::ReadBytes(ASStm stream, uint8_t* buffer, int64_t count) {
  if (!stream || count <= 0) return 0;
  return static_cast<int64_t>(wpdf::ASStmRead(buffer, 1, static_cast<size_t>(count), stream));
}

ImageSrc_TXObject::ImageSrc_TXObject(PDEImage image, int32_t components) : ImageSrc_TBase(image, components) {}

void ImageSrc_TXObject::Run() { RunRows(); }

void ImageSrc_TXObject::RunRows() {
  if (Rows_ <= 0 || RowBytes_ <= 0) return;
  RowBuffer.assign(static_cast<size_t>(RowBytes_), 0);
  // The soft mask is read in step with the image, one byte per column and row, so it must have the
  // image's dimensions and 8-bit samples.
  if (SoftMaskImage) {
    SoftMaskStream = wpdf::PDEImageOpenDataStm(SoftMaskImage);
    SoftMaskRow.assign(static_cast<size_t>(Columns_), 0);
  }
  for (int32_t row = 0; row < Rows_; ++row) {
    int64_t n = ReadRow(RowBuffer.data());
    // Damaged data: a row cut short, or rows missing at the end, are completed with the
    // missing-sample byte (no ink) so that the consumer receives the rows it was offered.
    if (n < RowBytes_) {
      ++shortRows_;
      // A partial row sets the flag; rows that are missing altogether only raise the count.
      if (n > 0) cutRow_ = true;
      std::memset(RowBuffer.data() + std::max<int64_t>(n, 0), MissingSample,
                  static_cast<size_t>(RowBytes_ - std::max<int64_t>(n, 0)));
      n = RowBytes_;
    }
    int64_t m = 0;
    if (SoftMaskStream) {
      m = ReadBytes(SoftMaskStream, SoftMaskRow.data(), Columns_);
      // Absent mask bytes become 0, unlike absent image samples, which take MissingSample.
      if (m < Columns_) std::memset(SoftMaskRow.data() + m, 0, static_cast<size_t>(Columns_ - m));
      m = Columns_;
    }
    if (Next) Next->Process(RowBuffer.data(), n, SoftMaskStream ? SoftMaskRow.data() : nullptr, m);
  }
}

int64_t ImageSrc_TXObject::ReadRow(uint8_t* buffer) {
  // The stream is opened at the first row and kept open, so each further call continues where the
  // last one stopped.
  if (!Stream) Stream = wpdf::PDEImageOpenDataStm(Image);
  if (Bits_ != 16) return ReadBytes(Stream, buffer, RowBytes_);
  // 16-bit samples are read as their high bytes.
  wide_.resize(static_cast<size_t>(2 * RowBytes_));
  const int64_t got = ReadBytes(Stream, wide_.data(), 2 * RowBytes_);
  // The high byte comes first: 0x12 0x34 is stored as 0x12. An odd byte at the end of the data is
  // half a sample and is not counted.
  for (int64_t i = 0; 2 * i + 1 < got; ++i) buffer[i] = wide_[static_cast<size_t>(2 * i)];
  return got / 2;
}

ImageSrc_TXObjectJPX::ImageSrc_TXObjectJPX(PDEImage image, int32_t components, int32_t bits)
    : ImageSrc_TXObject(image, components) {
  JPXImage = wpdf::PDEImageAcquireJPXImage(image);
  if (!JPXImage) throw WPDFLibException(kPDFErrorMalformed);
  PDEJPXAttrs attrs;
  wpdf::PDEJPXImageGetAttrs(JPXImage, &attrs);
  jpxComponents_ = std::max<int32_t>(attrs.components, 1);
  precision_ = Clamp(attrs.bitsPerComponent[0], 1, 16);
  // Replaces the base class's width and row size. Here a 16-bit row really holds two bytes per
  // sample, since this class's ReadRow packs samples at full width instead of keeping high bytes.
  Bits_ = Packed(bits) ? bits : precision_ > 8 ? 16 : 8;
  RowBytes_ = (static_cast<int64_t>(Components) * Columns_ * Bits_ + 7) / 8;
}

ImageSrc_TXObjectJPX::~ImageSrc_TXObjectJPX() {
  if (JPXImage) {
    try {
      wpdf::PDERelease(JPXImage);
    } catch (const WPDFLibException&) {
    }
  }
}

int64_t ImageSrc_TXObjectJPX::ReadRow(uint8_t* buffer) {
  if (!Stream) Stream = wpdf::PDEJPXImageOpenDataStm(JPXImage);
  // The library gives 8 bits a sample up to 8 bits of precision, else 16 bits big-endian; the
  // row is packed again at the bits the chain was told, values scaled when they differ.
  const int64_t width = precision_ > 8 ? 2 : 1;
  const int64_t bytes = static_cast<int64_t>(Columns_) * jpxComponents_ * width;
  container_.resize(static_cast<size_t>(bytes));
  const int64_t got = ReadBytes(Stream, container_.data(), bytes);
  // Nothing is written to the buffer in this case; RunRows then fills the whole row with
  // MissingSample.
  if (got <= 0) return 0;
  if (got < bytes) std::memset(container_.data() + got, 0, static_cast<size_t>(bytes - got));
  // The packing loop only sets bits, so what the previous row left must be cleared first.
  std::memset(buffer, 0, static_cast<size_t>(RowBytes_));
  const uint32_t fromMax = (1u << precision_) - 1, toMax = (1u << Bits_) - 1;
  int64_t bit = 0;
  for (int64_t x = 0; x < Columns_; ++x)
    for (int32_t c = 0; c < Components; ++c) {
      uint32_t v = 0;
      // Components the image does not have stay 0, while extra ones in the decoded data, such as a
      // fourth when three are asked for, are passed over by the stride of jpxComponents_.
      if (c < jpxComponents_) {
        const uint8_t* s = container_.data() + (x * jpxComponents_ + c) * width;
        v = width == 2 ? (uint32_t{s[0]} << 8) | s[1] : s[0];
        v = std::min(v, fromMax);
        // Scaling is rounded to nearest and maps full scale to full scale. From 4 to 8 bits, 15
        // gives 255 and 7 gives (7 * 255 + 7) / 15 = 119. The product is taken in 64 bits because
        // two 16-bit values plus the rounding term can come close to the 32-bit limit.
        if (fromMax != toMax) v = static_cast<uint32_t>((uint64_t{v} * toMax + fromMax / 2) / fromMax);
      }
      for (int32_t k = Bits_ - 1; k >= 0; --k, ++bit)
        if ((v >> k) & 1u) buffer[bit / 8] |= static_cast<uint8_t>(0x80u >> (bit % 8));
    }
  // A short read is reported in proportion to the packed row, so that RunRows can tell where the
  // real samples end: half of the decoded bytes means half of RowBytes_.
  return got < bytes ? (RowBytes_ * got) / bytes : RowBytes_;
}

ImageSrc_TInline::ImageSrc_TInline(PDEImage image, int32_t components) : ImageSrc_TBase(image, components) {}

// The whole image goes through the chain as one block, so Samples must cover all its pixels and
// RowSamples its width, or padded rows would be unpacked out of step. No soft mask is passed. When
// no bytes can be read, no block is sent.
void ImageSrc_TInline::Run() {
  const int64_t total = RowBytes_ * Rows_;
  if (total <= 0) return;
  RowBuffer.assign(static_cast<size_t>(total), MissingSample);
  int64_t n = ReadRow(RowBuffer.data());
  if (n <= 0) return;
  if (n < total) {
    // Counted as the XObject's rows are: every row the data does not fill, the one it stops in
    // among them.
    shortRows_ = Rows_ - static_cast<int32_t>(n / RowBytes_);
    cutRow_ = n % RowBytes_ != 0;
    n = total;  // the rest stays at the missing-sample byte
  }
  if (Next) Next->Process(RowBuffer.data(), n, nullptr, 0);
}

int64_t ImageSrc_TInline::ReadRow(uint8_t* buffer) {
  // The whole data at once, decoded by the library. Inline data the library reports as encoded
  // is decoded when its data stream is opened; data whose filters it does not undo (an unknown
  // filter, JBIG2, JPEG 2000, data a filter rejects) stays encoded and gives no bytes, so that no
  // encoded bytes are taken for samples.
  if (!Stream) {
    if (!wpdf::PDEImageDataIsEncoded(Image)) {
      Stream = wpdf::PDEImageOpenDataStm(Image);
    } else {
      try {
        Stream = wpdf::PDEImageOpenDataStm(Image);
      } catch (const WPDFLibException& e) {
        const ASInt32 n = pdfl::ErrorNumberOf(e.Code());
        // Only these decoding failures are turned into an empty result; other errors still reach
        // the caller.
        if (n != pdfl::kErrFilter && n != pdfl::kErrJBIG2 && n != pdfl::kErrJPX && n != pdfl::kErrCCITT) throw;
        return 0;
      }
    }
  }
  // Despite the name, this fills the buffer for all rows, so the caller must provide RowBytes_ *
  // Rows_ bytes. A second call would continue at the end of the same stream.
  const int64_t total = RowBytes_ * Rows_;
  if (Bits_ != 16) return ReadBytes(Stream, buffer, total);
  std::vector<uint8_t> wide(static_cast<size_t>(2 * total));
  const int64_t got = ReadBytes(Stream, wide.data(), 2 * total);
  for (int64_t i = 0; 2 * i + 1 < got; ++i) buffer[i] = wide[static_cast<size_t>(2 * i)];
  return got / 2;
}

ImageSrc_TBase* ImageSrc_Create(PDEImage image, int32_t components, int32_t bits) {
  if (wpdf::PDEImageIsCosObj(image)) {
    // Serves only to find out whether the image is JPEG 2000. It is released at once, and the
    // source acquires its own reference, which its destructor gives back.
    PDEJPXImage probe = wpdf::PDEImageAcquireJPXImage(image);
    if (probe) {
      wpdf::PDERelease(probe);
      return new ImageSrc_TXObjectJPX(image, components, bits);
    }
    return new ImageSrc_TXObject(image, components);
  }
  return new ImageSrc_TInline(image, components);
}

void ImageSrc_Assign(ImageSrc_TBase** slot, ImageSrc_TBase* source) {
  // Adding before dropping keeps the object alive when the slot already holds this same source. A
  // null source just empties the slot.
  if (source) source->AddRef();
  if (*slot) (*slot)->DropRef();
  *slot = source;
}
