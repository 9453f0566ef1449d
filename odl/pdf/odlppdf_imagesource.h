// The image data path of the PDF producer: a source reads the samples of one library image
// (inline image, image XObject, JPEG 2000 image XObject) and pushes them, block by block, through
// a chain of transforms (unpacking and Decode, Matte removal, colour conversion, transfer
// functions, the soft mask as an alpha byte, a colour-key bitmap) into the consumer as object
// data. One source and one chain serve one image instance; both are reference counted, each
// holding a reference of the next.
#pragma once

#include <cstdint>
#include <vector>

#include "odlppdf_job.h"
#include "pdflib/pdflib_calls.h"

class ColorState_t;
class TWMColorConvertor;

// Limits of the image path: the bytes one block (a row of an image XObject, the whole of an
// inline image) may take once it is unpacked to 8 bits with its alpha byte. Images beyond them
// are refused before any buffer is made.
inline constexpr int64_t kImageMaxBlockBytes = int64_t{1} << 28;
inline constexpr int32_t kImageMaxComponents = 32;

// An intrusive count: the holder that drops the last reference deletes the object.
class ImageRefCounted_t {
 public:
  ImageRefCounted_t() = default;
  virtual ~ImageRefCounted_t() = default;
  ImageRefCounted_t(const ImageRefCounted_t&) = delete;
  ImageRefCounted_t& operator=(const ImageRefCounted_t&) = delete;
  void AddRef() { ++RefCount; }
  void DropRef() {
    if (--RefCount == 0) delete this;
  }
  uint32_t RefCount = 1;  // the creator's
};

// A counted reference: adopts the one it is given, drops it at the end.
template <class T>
class ImageRef {
 public:
  ImageRef() = default;
  explicit ImageRef(T* adopted) : p_(adopted) {}
  ~ImageRef() { reset(); }
  ImageRef(const ImageRef&) = delete;
  ImageRef& operator=(const ImageRef&) = delete;
  ImageRef(ImageRef&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ImageRef& operator=(ImageRef&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = o.p_;
      o.p_ = nullptr;
    }
    return *this;
  }
  void reset(T* adopted = nullptr) {
    if (p_) p_->DropRef();
    p_ = adopted;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// ------------------------------------------------------------------------ transforms

class ImageTransform_TBase : public ImageRefCounted_t {
 public:
  ImageTransform_TBase(int32_t inComponents, int32_t outComponents, int32_t samples);
  ~ImageTransform_TBase() override;
  // Drops the next transform and frees the output buffer.
  virtual void Release();
  // Links the next transform (a reference of it is added; the old one is dropped).
  virtual void SetNext(ImageTransform_TBase* next);
  // One block of data: length bytes, with the soft-mask bytes of its pixels (or none).
  virtual void Process(const uint8_t* data, int64_t length, const uint8_t* mask, int64_t maskLength) = 0;

  ImageTransform_TBase* Next = nullptr;
  std::vector<uint8_t> Output;
  int32_t InComponents, OutComponents, Samples;
  // Pixels of one image row when a block holds several rows (an inline image): bit-packed rows
  // end on a byte boundary, so unpacking starts each row on a new byte. 0: one row per block.
  int32_t RowSamples = 0;

 protected:
  // The output buffer of bytes, zero-filled when first made.
  uint8_t* OutputBuffer(int64_t bytes);
  void Forward(const uint8_t* data, int64_t length, const uint8_t* mask, int64_t maskLength);
};

class ImageTransform_TBPS : public ImageTransform_TBase {
 public:
  // decode: two values per component (none: [0 1] for each). indexedHival >= 0: the samples are
  // indices of an Indexed space, decoded, rounded and kept within 0 to hival.
  ImageTransform_TBPS(int32_t components, int32_t outComponents, int32_t samples, int32_t bits, const double* decode,
                      int32_t indexedHival = -1);
  void Process(const uint8_t* data, int64_t length, const uint8_t* mask, int64_t maskLength) override;
  int32_t Bits;
  double Decode[2 * kImageMaxComponents] = {};
  std::vector<std::vector<uint8_t>> Tables;  // 2^Bits bytes per component
};

class ImageTransform_TMatte : public ImageTransform_TBase {
 public:
  // matte: one value per component; values missing from a short array are 0.
  ImageTransform_TMatte(int32_t components, int32_t outComponents, int32_t samples, const std::vector<double>& matte);
  void Process(const uint8_t* data, int64_t length, const uint8_t* mask, int64_t maskLength) override;
  int32_t Bits = 8;
  double Matte[kImageMaxComponents] = {};
  uint8_t Inverted = 0;
};

class ImageTransform_TColorConversion : public ImageTransform_TBase {
 public:
  ImageTransform_TColorConversion(TWMColorConvertor* convertor, int32_t inComponents, int32_t outComponents,
                                  int32_t samples);
  void Process(const uint8_t* data, int64_t length, const uint8_t* mask, int64_t maskLength) override;
  TWMColorConvertor* Convertor;  // the producer's

 private:
  std::vector<uint8_t> staging_;  // a short block completed with zeros
};

class ImageTransform_TTransferFunction : public ImageTransform_TBase {
 public:
  // Tables of 2^bits entries (bits at most 12) for the state's transfer functions; a function
  // the library cannot build reports TINTTRF and cancels the job; one that does not parse gives
  // the identity.
  ImageTransform_TTransferFunction(ColorState_t* state, int32_t components, int32_t outComponents, int32_t samples,
                                   int32_t bits);
  void Process(const uint8_t* data, int64_t length, const uint8_t* mask, int64_t maskLength) override;
  int32_t Bits;
  ColorState_t* State;
  std::vector<std::vector<uint8_t>> Tables;
};

class ImageTransform_TCombineSMask : public ImageTransform_TBase {
 public:
  ImageTransform_TCombineSMask(int32_t inComponents, int32_t outComponents, int32_t samples, bool inverted);
  void Process(const uint8_t* data, int64_t length, const uint8_t* mask, int64_t maskLength) override;
  uint8_t Inverted;
};

class ImageTransform_TBitmap : public ImageTransform_TBase {
 public:
  // ranges: minimum and maximum per component.
  ImageTransform_TBitmap(int32_t components, int32_t outComponents, int32_t samples, int32_t bits,
                         const int32_t* ranges);
  void Process(const uint8_t* data, int64_t length, const uint8_t* mask, int64_t maskLength) override;
  int32_t Ranges[2 * kImageMaxComponents] = {};
  int32_t Bits;
};

class ImageTransform_TODL : public ImageTransform_TBase {
 public:
  ImageTransform_TODL(ODL_TBase* consumer, int32_t inComponents, int32_t outComponents, int32_t samples,
                      bool useMaskData);
  void Process(const uint8_t* data, int64_t length, const uint8_t* mask, int64_t maskLength) override;
  ODL_TBase* Consumer;  // borrowed for the run
  uint8_t UseMaskData;
};

// The chain of one image: Matte -> BPS -> ColorConversion -> TransferFunction -> CombineSMask ->
// ODL, each present as its conditions say; the first transform with one reference for the caller.
ImageTransform_TBase* ImageTransform_BuildChain(ODL_TBase* consumer, ODLP_TPDF* convertorOwner, bool combineSoftMask,
                                                bool softMaskInverted, int32_t bits, const double* decode, int32_t nSrc,
                                                int32_t nOut, int32_t samples, bool maskData, ColorState_t* state,
                                                const std::vector<double>* matte, int32_t indexedHival = -1);
// The colour-key chain: a bitmap transform into the consumer's mask data.
ImageTransform_TBase* ImageTransform_BuildMaskChain(ODL_TBase* consumer, int32_t components, int32_t outComponents,
                                                    int32_t samples, int32_t bits, const int32_t* ranges);
// Sets the row width of every transform of a chain (inline images).
void ImageTransform_SetRowSamples(ImageTransform_TBase* chain, int32_t rowSamples);

// -------------------------------------------------------------------------- sources

class ImageSrc_TBase : public ImageRefCounted_t {
 public:
  ImageSrc_TBase(PDEImage image, int32_t components);
  ~ImageSrc_TBase() override;
  // Closes both streams, frees both row buffers, forgets the images and drops the chain.
  virtual void Release();
  virtual void SetNext(ImageTransform_TBase* next);
  virtual void Run() = 0;
  // Fills buffer (RowBytes() bytes) with the next row; the bytes read.
  virtual int64_t ReadRow(uint8_t* buffer) = 0;
  virtual int32_t Columns() const { return Columns_; }
  virtual int32_t Rows() const { return Rows_; }
  virtual int64_t RowBytes() const { return RowBytes_; }
  // Rows that arrived with fewer bytes than a row holds (completed with the missing-sample
  // byte) or none at all; of the rows that arrived, whether the last one was cut.
  int32_t ShortRows() const { return shortRows_; }
  bool CutRow() const { return cutRow_; }
  // The byte that stands for samples the data lacks: 0, or 0xFF where a component is an
  // intensity (grey, RGB), so that missing samples carry no ink.
  uint8_t MissingSample = 0;

  ImageTransform_TBase* Next = nullptr;
  PDEImage Image;  // not owned
  ASStm Stream = nullptr;
  int32_t Columns_ = 0, Rows_ = 0, Components = 0;
  int64_t RowBytes_ = 0;
  std::vector<uint8_t> RowBuffer;
  PDEImage SoftMaskImage = nullptr;  // not owned
  ASStm SoftMaskStream = nullptr;
  std::vector<uint8_t> SoftMaskRow;

 protected:
  // Reads up to count bytes of the stream; fewer at its end.
  static int64_t ReadBytes(ASStm stream, uint8_t* buffer, int64_t count);
  int32_t Bits_ = 8;  // bits per component of the image's data
  int32_t shortRows_ = 0;
  bool cutRow_ = false;
};

class ImageSrc_TXObject : public ImageSrc_TBase {
 public:
  ImageSrc_TXObject(PDEImage image, int32_t components);
  void Run() override;
  int64_t ReadRow(uint8_t* buffer) override;

 protected:
  void RunRows();
  std::vector<uint8_t> wide_;  // one row of 16-bit samples, narrowed to their high bytes
};

class ImageSrc_TXObjectJPX : public ImageSrc_TXObject {
 public:
  // bits: the bits per component the chain is told (the first component's precision).
  ImageSrc_TXObjectJPX(PDEImage image, int32_t components, int32_t bits);
  ~ImageSrc_TXObjectJPX() override;
  int64_t ReadRow(uint8_t* buffer) override;
  PDEJPXImage JPXImage = nullptr;

 private:
  int32_t jpxComponents_ = 0, precision_ = 8;
  std::vector<uint8_t> container_;  // one row as the library decodes it (8 or 16 bits a sample)
};

class ImageSrc_TInline : public ImageSrc_TBase {
 public:
  ImageSrc_TInline(PDEImage image, int32_t components);
  void Run() override;
  int64_t ReadRow(uint8_t* buffer) override;
};

// The source of an image with one reference for the caller: JPEG 2000 and other XObjects read
// their stream row by row, inline images their whole data at once. bits: the bits per component
// the chain is told (used by JPEG 2000 sources; others take their image's).
ImageSrc_TBase* ImageSrc_Create(PDEImage image, int32_t components, int32_t bits = 0);
// Stores a reference in a slot: the new one gains a reference, the old one loses one.
void ImageSrc_Assign(ImageSrc_TBase** slot, ImageSrc_TBase* source);

// ZRMStringDataSource_FromCos, the data source of a stream or string, is odlppdf_zrm.h's.
