// The image handler of the content walker: one PDF image element (image XObject or inline
// image) as graphics-stream operations: its offered mode (type, bits, polarity, alpha, planes,
// name), its Decode array, soft mask (with Matte), explicit or colour-key mask, the transfer
// functions and colour conversion in force, the extraction of DCT data to JPEG files, and its
// samples through the image sources and transforms.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "odlppdf_job.h"
#include "pdflib/pdflib_calls.h"

class ColorState_t;
class ImageSrc_TBase;

// What the image handler asks of the walker that owns it.
class ImageWalker_t {
 public:
  virtual ~ImageWalker_t() = default;
  virtual Job_t* ImageJob() = 0;
  virtual ODL_TBase* ImageConsumer() = 0;
  virtual void SetImageConsumer(ODL_TBase* consumer) = 0;
  virtual ColorState_t& ImageColors() = 0;
  // false inside uncoloured content (Type 3 glyphs, uncoloured pattern cells).
  virtual bool ImageColored() = 0;
  // The content is walked as a wrapper form.
  virtual bool ImageWrapper() = 0;
  // The transparency state of an object of kind image.
  virtual void ImageTransparency() = 0;
  // The fill colour of an image mask.
  virtual void ImagePaintFill() = 0;
  // The colour planes of an image in the space (the content's default space substituted).
  virtual void ImagePlanes(PDEColorSpace space) = 0;
  // The rendering intent in force (null: none set).
  virtual ASAtom ImageRenderingIntent() = 0;
};

struct ImageDecode_t;

class ImageHandler_t {
 public:
  explicit ImageHandler_t(ImageWalker_t* walker);
  ImageHandler_t(const ImageHandler_t&) = delete;
  ImageHandler_t& operator=(const ImageHandler_t&) = delete;

  void DrawImage(PDEImage image);

  ImageWalker_t* Walker;
  PDEImage Image = nullptr;
  bool IsMask = false;
  int32_t BitsPerComponent = 8;

  // The steps of an image, public for their tests.
  void EmitImage();
  bool ImageMaskDecode(int32_t* type);
  bool IndexedDecode(int32_t* type, bool* chainDecodes);
  bool PlainDecode(int32_t* type, bool* chainDecodes, std::vector<double>* percentages);
  // Alpha mode of the soft mask, whether a Matte is removed and its values; false: invalid.
  bool GetMatte(int32_t* alpha, bool* removeMatte, std::vector<double>* matte);
  bool NeedsSeparateSoftMask(bool* inverted);
  uint32_t DrawSoftMaskProc(const double matrix[6], const double bbox[4]);
  // A /Mask of the image: a colour key's ranges (two a component) or a stencil mask image.
  bool GetMask(std::vector<int32_t>* ranges, PDEImage* stencil);
  bool ClipByMask();
  bool HasTransferFunctions();
  bool IsConverted();
  static bool WriteStreamToFile(const std::string& path, CosObj stream);

 private:
  void Report(int32_t line, int32_t severity, const char* id, const char* format, ...);
  Job_t* Job() { return Walker->ImageJob(); }
  ODL_TBase* Consumer() { return Walker->ImageConsumer(); }
  // The samples of the image into the consumer.
  void StreamImageData(int32_t bits, bool separateSoftMask, const std::vector<double>* decode, bool softMaskInverted,
                       const std::vector<double>* matte);
  void StreamSoftMaskData(PDEImage mask, int32_t bits, const std::vector<double>* decode);
  // The request protocol of one image object: data sent by stream for each accepted instance.
  template <class Open, class Stream, class Close>
  void Request(Open open, Stream stream, Close close);
  int32_t SourceComponents();
  // The image's soft mask (null when none); false when the library cannot make it.
  bool SoftMaskOf(PDEImage* mask);
  // Says which image was cut short and how many of its rows arrived, when the source ran short.
  void ReportShortData(const ImageSrc_TBase& source);

  PDEImageAttrs attrs_{};
  PDEColorSpace space_ = nullptr;  // the space the planes were set up for
  bool converted_ = false;
  bool indexed_ = false;
  int32_t hival_ = 255;
  int32_t dataBits_ = 8;  // the bits per component the image's data reaches the chain with
  std::string family_;
};
