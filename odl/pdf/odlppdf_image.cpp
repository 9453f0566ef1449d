// The image handler of the PDF producer.
#include "odlppdf_image.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "odl/twm_colorconvertor.h"
#include "odlppdf_colorspace.h"
#include "odlppdf_imagesource.h"
#include "odlppdf_utils.h"
#include "reuse/qx_file_utf8.h"
#include "vuro/array_baseclass.h"

namespace {

constexpr const char* kModule = "odlppdf_image";
// Small enough to tell the reduced Decode limit -1/254 (about -0.0039) in PlainDecode from 0, and
// wide enough for rounded numbers in a file.
constexpr double kTolerance = 5e-5;
// A consumer that keeps asking for other modes, or for more instances, is answered this often.
constexpr uint32_t kMaxRequests = 64;
constexpr uint32_t kMaxInstances = 256;
// The integers of a colour-key /Mask: two a component.
constexpr ASInt32 kMaxColorKeyIntegers = 2 * kImageMaxComponents;

bool Near(double a, double b) { return std::fabs(a - b) <= kTolerance; }

// The numbers of an image dictionary's entry (the full key, or an inline image's abbreviation);
// false when the entry is missing or no array of numbers.
bool ImageNumbers(PDEImage image, const char* key, const char* abbreviation, std::vector<double>* out) {
  // Cleared first, so that after a false result the caller sees an empty array, which the decode
  // methods treat as the default Decode. The abbreviated key is tried only for inline images.
  out->clear();
  const bool xobject = wpdf::PDEImageIsCosObj(image);
  CosObj dict = xobject ? wpdf::CosStreamDict(wpdf::PDEXObjectGetCosObj(image)) : wpdf::PDEImageGetInlineDict(image);
  if (wpdf::CosObjGetType(dict) != CosDict) return false;
  CosObj a = wpdf::CosDictGet(dict, wpdf::ASAtomFromString(key));
  if (wpdf::CosObjGetType(a) == CosNull && !xobject && abbreviation)
    a = wpdf::CosDictGet(dict, wpdf::ASAtomFromString(abbreviation));
  if (wpdf::CosObjGetType(a) != CosArray) return false;
  // An array longer than any valid one is read as one entry more than the longest, so that its
  // count matches no image.
  const ASInt32 n = std::min<ASInt32>(wpdf::CosArrayLength(a), 2 * kImageMaxComponents + 1);
  for (ASInt32 i = 0; i < n; ++i) {
    CosObj v = wpdf::CosArrayGet(a, i);
    const CosType t = wpdf::CosObjGetType(v);
    // An entry that is no number becomes 0 and is not skipped, so the later values keep their
    // positions and the count stays that of the file.
    out->push_back(t == CosInteger || t == CosFixed ? wpdf::CosFloatValue(v) : 0.0);
  }
  return true;
}

// The image transformation matrix of an image of w x h samples: row 0 at the top of the unit
// square.
void ImageMatrix(int32_t w, int32_t h, double m[6]) {
  // Sample position (x, y) goes to (x / w, 1 - y / h). For 200 x 100 samples the corner (0, 0)
  // lands on (0, 1) and (200, 100) on (1, 0). Neither w nor h may be 0.
  m[0] = 1.0 / w;
  m[1] = m[2] = 0;
  m[3] = -1.0 / h;
  m[4] = 0;
  m[5] = 1;
}

// The /Width and /Height an image dictionary declares (-1 for an entry that is no integer).
void DeclaredSize(PDEImage image, int32_t* w, int32_t* h) {
  // Reads the dictionary directly because it serves the case where PDEImageGetAttrs has refused
  // the image.
  const bool xobject = wpdf::PDEImageIsCosObj(image);
  CosObj dict = xobject ? wpdf::CosStreamDict(wpdf::PDEXObjectGetCosObj(image)) : wpdf::PDEImageGetInlineDict(image);
  auto get = [&](const char* key, const char* abbreviation) {
    CosObj v = wpdf::CosDictGet(dict, wpdf::ASAtomFromString(key));
    if (wpdf::CosObjGetType(v) == CosNull && !xobject) v = wpdf::CosDictGet(dict, wpdf::ASAtomFromString(abbreviation));
    return wpdf::CosObjGetType(v) == CosInteger ? wpdf::CosIntegerValue(v) : -1;
  };
  *w = get("Width", "W");
  *h = get("Height", "H");
}

// Tells a cancelled or aborted job from an ordinary library error. Handlers that swallow library
// errors ask this first and rethrow, since the job would otherwise run on after it was told to
// stop.
bool IsLibraryStop(ODLP_TPDF* producer, const WPDFLibException& e) {
  return e.Code() == producer->CancelCode() || e.Code() == producer->AbortCode() || producer->PendingAbortLevel() > 0;
}

}  // namespace

ImageHandler_t::ImageHandler_t(ImageWalker_t* walker) : Walker(walker) {}

void ImageHandler_t::Report(int32_t line, int32_t severity, const char* id, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Job()->Producer->VReport(kModule, line, severity, id, format, args);
  va_end(args);
}

// Collects what the dictionary and the colour state say about the image, then leaves the drawing
// to EmitImage. The mask and indexed flags must be set before the walker prepares the colours,
// since they choose between the fill paint and the planes of a colour space.
void ImageHandler_t::DrawImage(PDEImage image) {
  ODLP_TPDF* producer = Job()->Producer;
  Image = image;
  producer->CheckAbort(0);
  attrs_ = PDEImageAttrs{};
  try {
    wpdf::PDEImageGetAttrs(image, &attrs_);
  } catch (const WPDFLibException& e) {
    // The library refuses an image without area; it is only reported.
    if (IsLibraryStop(producer, e)) throw;
    int32_t w = -1, h = -1;
    DeclaredSize(image, &w, &h);
    // Only a declared 0 makes this an empty image. A size of -1, meaning missing or no integer,
    // says nothing about the area, so the error goes on to the caller.
    if (w != 0 && h != 0) throw;
    Report(__LINE__, 1, "IMGEMPTY", "Empty image (width %d, height %d). Not rendered.", static_cast<int>(w),
           static_cast<int>(h));
    return;
  }
  IsMask = (attrs_.flags & kPDEImageIsMask) != 0;
  indexed_ = !IsMask && (attrs_.flags & kPDEImageIsIndexed) != 0;
  Walker->ImageTransparency();
  TWMColorConvertor* convertor = producer->ColorConvertor();
  // Puts the convertor's flag back to 1 on every way out, exceptions included. It is 0 while the
  // image is being drawn.
  struct ValueFlag {
    TWMColorConvertor* c;
    ~ValueFlag() {
      if (c) c->SetValueFlag(1);
    }
  } valueFlag{convertor};
  if (convertor) convertor->SetValueFlag(0);
  if (IsMask) {
    Walker->ImagePaintFill();
  } else {
    // An image with colours of its own is not allowed in uncolored content; an image mask is,
    // because it takes the current paint.
    if (!Walker->ImageColored()) {
      Report(__LINE__, 4, "IMGUNCOL", "Trying to execute an image inside an uncolored content");
      producer->Abort(1);
    }
    PDEColorSpace space = wpdf::PDEImageGetColorSpace(image);
    if (wpdf::PDEImageIsCosObj(image)) {
      if (PDEJPXImage jpx = wpdf::PDEImageAcquireJPXImage(image)) {
        struct Release {
          PDEJPXImage j;
          ~Release() {
            try {
              wpdf::PDERelease(j);
            } catch (const WPDFLibException&) {
            }
          }
        } release{jpx};
        // A colour space stored inside the JPEG 2000 data takes precedence over the one of the
        // image dictionary.
        if (PDEColorSpace own = wpdf::PDEJPXImageGetColorSpace(jpx)) space = own;
      }
    }
    space_ = space;
    Walker->ImagePlanes(space);
  }
  ColorState_t& colors = Walker->ImageColors();
  family_.clear();
  if (!colors.Family(&family_)) family_.clear();
  if (indexed_) {
    // The highest index defaults to 255 and is clamped to 0 to 255. StreamImageData passes it to
    // the transform chain.
    hival_ = 255;
    PDEColorSpace space = space_;
    if (space && wpdf::PDEColorSpaceGetName(space) == PDFATOM("Indexed"))
      hival_ = std::min<ASInt32>(std::max<ASInt32>(wpdf::PDEColorSpaceGetHiVal(space), 0), 255);
  }
  EmitImage();
}

// The samples of an indexed image are palette positions and not colours, so they are excluded from
// the conversion sample by sample.
bool ImageHandler_t::IsConverted() { return !IsMask && !indexed_ && Walker->ImageColors().NeedsConversion(); }

// The number of components in the data as read, which can differ from the planes sent: a converted
// image has the components of the convertor's source space. The answer depends on converted_,
// which EmitImage sets.
int32_t ImageHandler_t::SourceComponents() {
  ColorState_t& colors = Walker->ImageColors();
  if (converted_) {
    TWMColorConvertor* c = Job()->Producer->ColorConvertor();
    if (c) return c->GetNumSourceColorComponents();
  }
  return IsMask ? 1 : colors.PlaneCount();
}

bool ImageHandler_t::HasTransferFunctions() {
  if (IsMask || indexed_ || Job()->Producer->Options().screen == 0) return false;
  std::vector<CosObj> functions;
  Walker->ImageColors().TransferFunctions(&functions);
  // Functions beyond the image's own components are ignored; a single non-null one among the rest
  // is enough. The answer makes EmitImage offer 8 bits and StreamImageData hand the colours to the
  // chain.
  const size_t n = static_cast<size_t>(std::max(SourceComponents(), 0));
  for (size_t i = 0; i < functions.size() && i < n; ++i)
    if (wpdf::CosObjGetType(functions[i]) != CosNull) return true;
  return false;
}

// ---------------------------------------------------------------------------- decode arrays

bool ImageHandler_t::ImageMaskDecode(int32_t* type) {
  // In PDF a 0 sample of an image mask paints under the default Decode [0 1], which goes out as
  // the inverted type, and [1 0] as the basic one. Any other array returns false, and EmitImage
  // then drops the image.
  std::vector<double> d;
  const bool has = ImageNumbers(Image, "Decode", "D", &d);
  if (!has || (d.size() == 2 && Near(d[0], 0) && Near(d[1], 1))) {
    *type = ODL_BASIC_INVERTED;
    return true;
  }
  if (d.size() == 2 && Near(d[0], 1) && Near(d[1], 0)) {
    *type = ODL_BASIC;
    return true;
  }
  Report(__LINE__, 3, "IMGMASKINVALIDDEC",
         "Encountered an imagemask with an invalid Decode array. The PDF file is invalid.");
  *type = ODL_BASIC;
  return false;
}

bool ImageHandler_t::IndexedDecode(int32_t* type, bool* chainDecodes) {
  *chainDecodes = false;
  *type = ODL_BASIC;
  std::vector<double> d;
  ImageNumbers(Image, "Decode", "D", &d);
  if (!d.empty() && d.size() != 2) {
    Report(__LINE__, 3, "INDEXEDIMGVALIDDEC",
           "Encountered an imagemask with an invalid Decode array. The PDF file is invalid.");
    return false;
  }
  // An indexed Decode is given in index units. With 4 bits m is 15, so [0 15] changes nothing and
  // [15 0] is the inverted type. Other pairs are left to the transform chain. BitsPerComponent
  // must already be set.
  const double m = std::ldexp(1.0, BitsPerComponent) - 1;
  if (d.empty() || (Near(d[0], 0) && Near(d[1], m))) return true;
  if (Near(d[0], m) && Near(d[1], 0)) {
    *type = ODL_BASIC_INVERTED;
    return true;
  }
  *chainDecodes = true;
  return true;
}

// Tries to express Decode by a data type and one percentage per plane, so that the samples can go
// out unchanged. Only an array that fits no such form sets chainDecodes, which makes the chain
// compute every sample. False means a wrong count of numbers.
bool ImageHandler_t::PlainDecode(int32_t* type, bool* chainDecodes, std::vector<double>* percentages) {
  ColorState_t& colors = Walker->ImageColors();
  const bool additive = colors.IsAdditive();
  // The same samples mean intensity in an additive space and ink in the others, so additive data
  // starts from the inverted type.
  const int32_t p = additive ? ODL_BASIC_INVERTED : ODL_BASIC;
  *chainDecodes = false;
  percentages->clear();
  std::vector<double> d;
  ImageNumbers(Image, "Decode", "D", &d);
  const size_t n = static_cast<size_t>(std::max(colors.PlaneCount(), 0));
  if (!d.empty() && d.size() != 2 * n) {
    Report(__LINE__, 3, "PLAINIMGINVALIDDEC",
           "Encountered an imagemask with an invalid Decode array. The PDF file is invalid.");
    *type = ODL_BASIC;
    return false;
  }
  *type = p;
  bool identity = true;
  for (size_t i = 0; i < n && !d.empty(); ++i) identity = identity && Near(d[2 * i], 0) && Near(d[2 * i + 1], 1);
  if (d.empty() || identity) return true;
  // A form counts only if all components have it. For four components [0 1 0 1 0 1 1 0] fits none
  // of the forms, since the last pair is reversed, and goes to the chain.
  auto every = [&](auto rule) {
    for (size_t i = 0; i < n; ++i)
      if (!rule(d[2 * i], d[2 * i + 1])) return false;
    return true;
  };
  const double reduced = -1.0 / 254;
  std::vector<double> pct(n);
  // The reduced form runs from slightly below 0 up to 1. The lower limit carries the percentage:
  // -1/254 gives 25400 / 254 = 100, and -1/508 gives 50.
  if (every([&](double lo, double hi) { return Near(hi, 1) && lo >= reduced - kTolerance && lo < 0; })) {
    *type = additive ? ODL_REDUCED_INVERTED : ODL_REDUCED;
    for (size_t i = 0; i < n; ++i) pct[i] = -25400 * d[2 * i];
  } else if (every([&](double lo, double hi) { return Near(lo, 1) && hi >= reduced - kTolerance && hi < 0; })) {
    *type = additive ? ODL_REDUCED : ODL_REDUCED_INVERTED;
    for (size_t i = 0; i < n; ++i) pct[i] = -25400 * d[2 * i + 1];
  } else if (every([&](double lo, double hi) { return Near(lo, 0) && hi >= 0; })) {
    if (additive) {
      if (!every([&](double, double hi) { return Near(hi, 0); })) {
        *chainDecodes = true;
        return true;
      }
      for (size_t i = 0; i < n; ++i) pct[i] = 100 * (1 - d[2 * i + 1]);
    } else {
      // For inks the upper limit scales the plane: [0 0.5] sends the samples unchanged at 50
      // percent.
      for (size_t i = 0; i < n; ++i) pct[i] = 100 * d[2 * i + 1];
    }
  } else if (every([&](double lo, double hi) { return Near(hi, 0) && lo >= 0; })) {
    *type = additive ? ODL_BASIC : ODL_BASIC_INVERTED;
    // The reversed counterpart: for inks [0.5 0] goes out as the inverted type at 50 percent.
    for (size_t i = 0; i < n; ++i) pct[i] = 100 * d[2 * i];
  } else {
    *chainDecodes = true;
    return true;
  }
  *percentages = pct;
  return true;
}

// ---------------------------------------------------------------------------- soft masks

bool ImageHandler_t::SoftMaskOf(PDEImage* mask) {
  // Two results must be told apart: true with a null mask means the image has none, false means it
  // has one the library cannot make.
  try {
    *mask = wpdf::PDEImageGetSMask(Image);
    return true;
  } catch (const WPDFLibException& e) {
    if (IsLibraryStop(Job()->Producer, e)) throw;
    *mask = nullptr;
    return false;  // a soft mask the library cannot make
  }
}

// Settles how the image's soft mask takes part. No mask leaves alpha at none, and a mask without
// Matte is normal alpha. A Matte makes the data either premultiplied or in need of matte removal.
// On false EmitImage reports the soft mask and ignores the image.
bool ImageHandler_t::GetMatte(int32_t* alpha, bool* removeMatte, std::vector<double>* matte) {
  *alpha = ODL_ALPHA_NONE;
  *removeMatte = false;
  matte->clear();
  PDEImage mask = nullptr;
  if (!SoftMaskOf(&mask)) return false;
  if (!mask) return true;
  CosObj cos = wpdf::PDEXObjectGetCosObj(mask);
  const CosType t = wpdf::CosObjGetType(cos);
  if (t != CosStream && t != CosDict) return false;
  CosObj dict = t == CosStream ? wpdf::CosStreamDict(cos) : cos;
  CosObj m = wpdf::CosDictGet(dict, wpdf::ASAtomFromString("Matte"));
  *alpha = ODL_ALPHA_NORMAL;
  if (wpdf::CosObjGetType(m) == CosNull) return true;
  if (wpdf::CosObjGetType(m) != CosArray) return false;
  const ASInt32 n = std::min<ASInt32>(wpdf::CosArrayLength(m), kImageMaxComponents);
  // Matte data holds m + alpha * (c - m). When all four components of m are 0 this is alpha * c,
  // which is premultiplied data already, so nothing has to be removed. Values up to 0.001 count as
  // 0, and other component counts take the general way.
  bool zeros = n == 4;
  for (ASInt32 i = 0; i < n; ++i) {
    CosObj v = wpdf::CosArrayGet(m, i);
    const CosType vt = wpdf::CosObjGetType(v);
    const double value = vt == CosInteger || vt == CosFixed ? wpdf::CosFloatValue(v) : 0.0;
    matte->push_back(value);
    zeros = zeros && value <= 0.001;
  }
  if (zeros) {
    *alpha = ODL_ALPHA_PREMULTIPLIED;
    matte->clear();
    return true;
  }
  *removeMatte = true;
  return true;
}

// False means that the mask's samples can travel with the image as its alpha. That needs equal
// sizes and 8 bits on both sides, so a 300 x 300 image with a 600 x 600 mask gets a separate one.
// BitsPerComponent is the width set by EmitImage, where 16 may already have become 8.
bool ImageHandler_t::NeedsSeparateSoftMask(bool* inverted) {
  *inverted = false;
  PDEImage mask = nullptr;
  if (!SoftMaskOf(&mask) || !mask) return false;
  PDEImageAttrs m;
  wpdf::PDEImageGetAttrs(mask, &m);
  if (m.width != attrs_.width || m.height != attrs_.height || m.bitsPerComponent != 8 || BitsPerComponent != 8)
    return true;
  std::vector<double> d;
  ImageNumbers(mask, "Decode", "D", &d);
  // A missing Decode, or one of the wrong length, is treated as the default [0 1].
  if (d.size() != 2) return false;
  if (Near(d[0], 0) && Near(d[1], 1)) return false;
  if (Near(d[0], 1) && Near(d[1], 0)) {
    *inverted = true;
    return false;
  }
  return true;
}

// Runs the dialogue with a consumer. open is repeated while it returns a negative value other than
// ODL_RefuseImage, a result of 0 or more accepts, then stream sends the data and close ends the
// object. Each further instance repeats all of this, so stream must be able to send the data again
// from the start.
template <class Open, class Stream, class Close>
void ImageHandler_t::Request(Open open, Stream stream, Close close) {
  for (uint32_t instance = 0; instance < kMaxInstances; ++instance) {
    RequestedDataMode request{};
    int32_t result = ODL_RefuseImage;
    for (uint32_t j = 0; j < kMaxRequests; ++j) {
      result = open(j, instance, &request);
      if (result >= 0 || result == ODL_RefuseImage) break;
    }
    if (result < 0) return;  // refused, or never settled
    try {
      stream();
    } catch (...) {
      // The object is ended even when the data fails, but with 0, which the close functions take
      // as nothing to flush.
      close(0);
      throw;
    }
    close(result);
    if (!request.anotherInstance) return;
  }
}

// bits is the width of the samples as read. With a decode array the caller has offered 8 bits, so
// the two widths may differ.
void ImageHandler_t::StreamSoftMaskData(PDEImage mask, int32_t bits, const std::vector<double>* decode) {
  ImageRef<ImageSrc_TBase> source(ImageSrc_Create(mask, 1, bits));
  PDEImageAttrs m;
  wpdf::PDEImageGetAttrs(mask, &m);
  ImageRef<ImageTransform_TBase> chain(ImageTransform_BuildChain(Consumer(), nullptr, false, false, bits,
                                                                 decode ? decode->data() : nullptr, 1, 1, m.width,
                                                                 false, nullptr, nullptr));
  // For an inline mask the chain is told the length of a row separately.
  if (!wpdf::PDEImageIsCosObj(mask)) ImageTransform_SetRowSamples(chain.get(), m.width);
  source->SetNext(chain.get());
  source->Run();
  ReportShortData(*source.get());
}

// Records the soft mask as a procedure of its own and returns its identifier, or 0 when there is
// nothing to use. The caller owns the identifier and must flush it, which EmitImage leaves to its
// Close object.
uint32_t ImageHandler_t::DrawSoftMaskProc(const double matrix[6], const double bbox[4]) {
  PDEImage mask = wpdf::PDEImageGetSMask(Image);
  if (!mask) return 0;
  PDEColorSpace space = wpdf::PDEImageGetColorSpace(mask);
  if (space && wpdf::PDEColorSpaceGetName(space) != PDFATOM("DeviceGray")) {
    Report(__LINE__, 3, "UNSUPPSMASK",
           "The PDF file contains an image construct with a softmask colorspace that is invalid.");
    return 0;
  }
  PDEImageAttrs m;
  wpdf::PDEImageGetAttrs(mask, &m);
  // 16-bit masks are read as 8-bit samples; the other widths stay as they are.
  int32_t bits = m.bitsPerComponent == 16 ? 8 : m.bitsPerComponent;
  int32_t type = ODL_BASIC_INVERTED;
  std::vector<double> d;
  ImageNumbers(mask, "Decode", "D", &d);
  bool applied = false;
  // [0 1] and [1 0] are expressed by the data type alone. Another pair is computed in the chain,
  // for which 8 bits are offered below. A wrong count is reported and the default used, so the
  // image is not lost.
  if (d.size() == 2) {
    if (Near(d[0], 1) && Near(d[1], 0)) {
      type = ODL_BASIC;
    } else if (!(Near(d[0], 0) && Near(d[1], 1))) {
      applied = true;
    }
  } else if (!d.empty()) {
    Report(__LINE__, 3, "SMASKIMGINVALIDDEC",
           "Encountered an image's softmask with an invalid Decode array. The PDF file is invalid.");
  }
  const int32_t dataBits = bits;
  if (applied) bits = 8;
  VURO_Object* options = VURO_New(VURO_DictClass());
  if (options) {
    VURO_Object* box = ODL_ArrayFromBBox(bbox);
    if (box && VURO_DiPutStringKey(options, box, kVURO_ObjectCopy, "BBox") != 0) VURO_Destruct(box);
    VURO_Object* group = VURO_New(VURO_DictClass());
    if (group) {
      const int32_t no = 0;
      if (space) VURO_DiPutStringKey(group, "DeviceGray", kVURO_StringCopy, "CS");
      VURO_DiPutStringKey(group, &no, kVURO_Boolean, "I");
      VURO_DiPutStringKey(group, &no, kVURO_Boolean, "K");
      if (VURO_DiPutStringKey(options, group, kVURO_ObjectCopy, "Group") != 0) VURO_Destruct(group);
    }
  }
  ODL_TBase* outer = Consumer();
  ODL_TBase* sink = nullptr;
  const uint32_t id = outer->GblDefProc("odlduosoftmask", options, &sink);
  if (options) VURO_Destruct(options);
  if (!sink) {
    Report(__LINE__, 4, "NOMEM", "Not enough memory to complete task");
    if (id) outer->FlushProc(id);
    Job()->Producer->Abort(1);
    return 0;
  }
  // From here on Consumer() must answer the procedure's consumer, because StreamSoftMaskData sends
  // its samples there. Both ways out put the outer consumer back before the sink is released, so
  // that the walker does not keep a released one.
  Walker->SetImageConsumer(sink);
  try {
    // The procedure carries the image's matrix itself, which places the unit square of the mask
    // exactly on that of the image.
    sink->Xfrm(matrix);
    // The mask is a picture of one plane: colorant 1 is defined as Black and set to 100 percent,
    // and the offered colour index names that one.
    sink->DefColorant(1, "process", "Black", nullptr);
    const int32_t list[2] = {1, 0};
    const double hundred = 100.0;
    sink->SetColor(1, list, &hundred);
    static const uint32_t kIndex[1] = {1};
    OfferedDataMode offered{static_cast<uint32_t>(m.height),
                            static_cast<uint32_t>(m.width),
                            static_cast<uint32_t>(bits),
                            ODL_ALPHA_NONE,
                            ODL_PIXEL_INTERLEAVED,
                            type,
                            kIndex};
    ImageHints hints{0, 0, ODL_REUSE_NEVER, nullptr, nullptr};
    double itm[6];
    ImageMatrix(m.width, m.height, itm);
    Request(
        [&](uint32_t j, uint32_t i, RequestedDataMode* request) {
          *request = ODL_DefaultRequestedMode(offered);
          return sink->ObjectImage(0, nullptr, ODL_SINGLE_TONE, itm, 1, j, i, &offered, request, &hints);
        },
        [&] { StreamSoftMaskData(mask, dataBits, applied ? &d : nullptr); },
        [&](int32_t result) {
          sink->EndObject();
          if (result > 0) sink->FlushObject(ODL_OBJ_IMAGE, static_cast<uint32_t>(result));
        });
  } catch (...) {
    sink->EndGblDefProc(id);
    Walker->SetImageConsumer(outer);
    ODL_ConsumerRelease(sink);
    throw;
  }
  // The normal end does the same steps as the handler above; the definition is closed before the
  // sink is given up.
  sink->EndGblDefProc(id);
  Walker->SetImageConsumer(outer);
  ODL_ConsumerRelease(sink);
  return id;
}

// ---------------------------------------------------------------------------- masks

bool ImageHandler_t::GetMask(std::vector<int32_t>* ranges, PDEImage* stencil) {
  // An array gives colour-key ranges and a stream gives a stencil, and true means that one of them
  // was found. An inline image is not searched for a mask. A stream whose image is not flagged as
  // an image mask is ignored.
  ranges->clear();
  *stencil = nullptr;
  if (!wpdf::PDEImageIsCosObj(Image)) return false;
  CosObj mask = wpdf::CosDictGet(wpdf::CosStreamDict(wpdf::PDEXObjectGetCosObj(Image)), PDFATOM("Mask"));
  const CosType t = wpdf::CosObjGetType(mask);
  if (t == CosArray) {
    const ASInt32 n = wpdf::CosArrayLength(mask);
    if (n > kMaxColorKeyIntegers) {
      Report(__LINE__, 2, "MASKRANGES", "A color key mask of %d integers is more than %d; the mask is ignored.",
             static_cast<int>(n), static_cast<int>(kMaxColorKeyIntegers));
      return false;
    }
    ranges->resize(static_cast<size_t>(n));
    wpdf::PDEImageGetColorKeyMask(Image, ranges->data(), n);
    return !ranges->empty();
  }
  if (t == CosStream) {
    PDEImage m = wpdf::PDEImageGetMask(Image);
    if (m) {
      PDEImageAttrs a;
      wpdf::PDEImageGetAttrs(m, &a);
      if (a.flags & kPDEImageIsMask) *stencil = m;
    }
  }
  return *stencil != nullptr;
}

// Sends the mask as an image path and clips to it, so that the image drawn next shows only inside.
// True obliges the caller to pop the clip. It must run after EmitImage has set dataBits_ and
// converted_, on which the colour-key branch depends.
bool ImageHandler_t::ClipByMask() {
  ODLP_TPDF* producer = Job()->Producer;
  ODL_TBase* consumer = Consumer();
  PDEImage stencil = nullptr;
  std::vector<int32_t> ranges;
  if (!GetMask(&ranges, &stencil)) return false;
  PDEImageAttrs sa{};
  int32_t type = ODL_BASIC;
  if (stencil) {
    wpdf::PDEImageGetAttrs(stencil, &sa);
    std::vector<double> d;
    ImageNumbers(stencil, "Decode", "D", &d);
    // As for image masks, a missing or default Decode is the inverted type. A colour key keeps the
    // basic type, since its chain makes the one-bit mask itself.
    type = d.empty() || (d.size() == 2 && Near(d[0], 0) && Near(d[1], 1)) ? ODL_BASIC_INVERTED : ODL_BASIC;
  }
  const int32_t w = stencil ? sa.width : attrs_.width, h = stencil ? sa.height : attrs_.height;
  // Whatever the image's own depth, the path is offered with one bit a sample, in the size of the
  // stencil if there is one and of the image otherwise.
  OfferedDataMode offered{
      static_cast<uint32_t>(h), static_cast<uint32_t>(w), 1, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, type, nullptr};
  ImageHints hints{0, 0, 0, nullptr, nullptr};
  double itm[6];
  ImageMatrix(w, h, itm);
  try {
    Request(
        [&](uint32_t j, uint32_t i, RequestedDataMode* request) {
          *request = ODL_DefaultRequestedMode(offered);
          return consumer->ObjectImagePath(0, nullptr, ODL_IMAGE_MASK, itm, 1, j, i, &offered, request, &hints);
        },
        [&] {
          if (stencil) {
            ImageRef<ImageSrc_TBase> source(ImageSrc_Create(stencil, 1));
            ImageRef<ImageTransform_TBase> chain(ImageTransform_BuildChain(consumer, nullptr, false, false, 1, nullptr,
                                                                           1, 1, w, true, nullptr, nullptr));
            source->SetNext(chain.get());
            source->Run();
            ReportShortData(*source.get());
          } else {
            const int32_t components = SourceComponents();
            // The chain gets a plain pointer without a count, so the array has the full size and
            // unused places are 0.
            std::vector<int32_t> scaled(2 * kImageMaxComponents, 0);
            // 16-bit samples reach the chain as their high bytes: so do the ranges.
            const bool narrowed = attrs_.bitsPerComponent == 16 && dataBits_ == 8;
            // For narrowed data a limit of 4660 (0x1234) becomes 18 (0x12), in step with the high
            // bytes it is compared with.
            for (size_t i = 0; i < ranges.size() && i < scaled.size(); ++i)
              scaled[i] = narrowed ? ranges[i] >> 8 : ranges[i];
            const int32_t bits = dataBits_;
            ImageRef<ImageSrc_TBase> source(ImageSrc_Create(Image, components, bits));
            ImageRef<ImageTransform_TBase> chain(
                ImageTransform_BuildMaskChain(consumer, components, 1, w, bits, scaled.data()));
            source->SetNext(chain.get());
            source->Run();
            ReportShortData(*source.get());
          }
        },
        [&](int32_t result) {
          consumer->EndObjectImagePath();
          if (result > 0) consumer->FlushObject(ODL_OBJ_IMAGE, static_cast<uint32_t>(result));
        });
  } catch (const WPDFLibException& e) {
    // A library error costs only the mask: it is reported and false returned, so the image is
    // drawn unclipped and the caller pops nothing. A stop of the job still passes through.
    if (IsLibraryStop(producer, e)) throw;
    ODLPPDF_ReportLibraryError(producer, e.Code());
    return false;
  }
  // A refused mask path still ends in the clip: what the mask should hide is not shown.
  consumer->NZWClip();
  return true;
}

// ---------------------------------------------------------------------------- data

void ImageHandler_t::ReportShortData(const ImageSrc_TBase& source) {
  // The source counts the missing rows while it runs, so this has to be called after Run. Complete
  // data is passed over in silence.
  const int32_t shortRows = source.ShortRows();
  if (shortRows <= 0) return;
  // Which image: the object number of an image XObject, else an inline image, and its size.
  char which[96];
  const bool xobject = Image && wpdf::PDEImageIsCosObj(Image);
  const CosObj cos = xobject ? wpdf::PDEXObjectGetCosObj(Image) : CosObj();
  if (xobject && wpdf::CosObjIsIndirect(cos))
    std::snprintf(which, sizeof which, "image object %d (%d x %d samples)", static_cast<int>(wpdf::CosObjGetID(cos)),
                  static_cast<int>(attrs_.width), static_cast<int>(attrs_.height));
  else
    std::snprintf(which, sizeof which, "inline image (%d x %d samples)", static_cast<int>(attrs_.width),
                  static_cast<int>(attrs_.height));
  // The rows counted in the decoded data (after every filter), of the data that was read: the
  // image's own samples, its soft mask's or its stencil mask's.
  const char* part = source.Image == Image ? "" : "mask of the ";
  // With 100 rows of which 40 are short, "60 of 100 rows arrived" is said. The lower bound of 0
  // keeps the number from becoming negative.
  const int32_t rows = source.Rows(), arrived = std::max(rows - shortRows, 0);
  const char* cut = source.CutRow() ? ", the next one cut" : "";
  Report(__LINE__, 2, "IMGSHORTDATA",
         "The image data of the %s%s ends before its last row (%d of %d rows arrived%s); the missing samples are "
         "sent as 0.",
         part, which, static_cast<int>(arrived), static_cast<int>(rows), cut);
  // Said on standard error too, whatever the host does with the job's messages: a page whose
  // image is cut short still opens, and its missing part shows no ink.
  std::fprintf(stderr,
               "PDF import: the image data of the %s%s ends early: %d of %d rows arrived%s, the rest left "
               "without ink\n",
               part, which, static_cast<int>(arrived), static_cast<int>(rows), cut);
}

// Sends the samples once through a source and a chain built for this call. Request may call it for
// several instances, so everything it builds is released at the end of each run.
void ImageHandler_t::StreamImageData(int32_t bits, bool separateSoftMask, const std::vector<double>* decode,
                                     bool softMaskInverted, const std::vector<double>* matte) {
  ODLP_TPDF* producer = Job()->Producer;
  TWMColorConvertor* convertor = producer->ColorConvertor();
  ColorState_t& colors = Walker->ImageColors();
  if (converted_ && convertor) {
    const int32_t d = convertor->GetDestinationColorSpace();
    const char* word = d == 0 ? "CMYK" : d == 1 ? "grayscale" : "Hifi";
    const int32_t n = convertor->GetNumSourceColorComponents();
    // These reports tell the user that colours will change. The grayscale and CMYK cases are
    // reported only when the convertor has the matching tag.
    if (family_ == "DeviceRGB") {
      Report(__LINE__, 2, "RGBIMGCONVERT", "Converting %dx%d pixels RGB image to %s", static_cast<int>(attrs_.height),
             static_cast<int>(attrs_.width), word);
    } else if (n == 3 || (n == 1 && convertor->GetGrayTag()) || (n == 4 && convertor->GetCMYKTag())) {
      Report(__LINE__, 2, "LABIMGCONVERT", "Converting %dx%d pixels %d channel color calibrated image to %s",
             static_cast<int>(attrs_.height), static_cast<int>(attrs_.width), static_cast<int>(n), word);
    }
    // The image's own intent is set only when it has one; otherwise the convertor keeps the intent
    // it already has.
    if (attrs_.intent != ASAtomNull) convertor->SetRenderingIntent(RenderingIntentNumber(attrs_.intent));
  } else if (indexed_ && colors.NeedsConversion() && convertor) {
    const int32_t d = convertor->GetDestinationColorSpace();
    Report(__LINE__, 2, "LABIMGCONVERT", "Converting %dx%d pixels indexed image to %s", static_cast<int>(attrs_.height),
           static_cast<int>(attrs_.width),
           d == 0   ? "CMYK"
           : d == 1 ? "grayscale"
                    : "Hifi");
  }
  // nSrc counts components read and nOut planes sent, without the alpha. They differ only for
  // converted images: RGB data sent as CMYK reads 3 and sends 4.
  const int32_t nOut = IsMask ? 1 : colors.PlaneCount();
  const int32_t nSrc = converted_ && convertor ? convertor->GetNumSourceColorComponents() : nOut;
  const bool inlined = !wpdf::PDEImageIsCosObj(Image);
  ImageRef<ImageSrc_TBase> source(ImageSrc_Create(Image, nSrc, bits));
  // Samples the data lacks carry no ink: white where the components are intensities, unless a
  // Decode array turns the values round.
  const bool reversed = decode && decode->size() >= 2 && (*decode)[0] > (*decode)[1];
  if (!IsMask && !indexed_ && colors.IsAdditive() && !reversed) source->MissingSample = 0xFF;
  // A separate soft mask is already in the graphics state at this point. Attaching it here as well
  // would apply it twice.
  PDEImage softMask = separateSoftMask ? nullptr : wpdf::PDEImageGetSMask(Image);
  source->SoftMaskImage = softMask;
  // An inline image comes as one block and an image XObject row by row. An inline image of 200 x
  // 50 is therefore 10000 samples with a row length of 200, which the chain is told below.
  const int32_t samples = inlined ? attrs_.width * attrs_.height : attrs_.width;
  ImageRef<ImageTransform_TBase> chain(
      ImageTransform_BuildChain(Consumer(), converted_ ? producer : nullptr, softMask != nullptr, softMaskInverted,
                                bits, decode ? decode->data() : nullptr, nSrc, nOut, samples, false,
                                HasTransferFunctions() ? &colors : nullptr, matte, indexed_ ? hival_ : -1));
  if (inlined) ImageTransform_SetRowSamples(chain.get(), attrs_.width);
  // The chain must be connected before Run, which sends all the data.
  source->SetNext(chain.get());
  source->Run();
  ReportShortData(*source.get());
}

// Copies the stream without undoing its filters, so DCT data arrives in the file as it stands,
// still compressed. Any failure gives false, and the caller goes on without the file.
bool ImageHandler_t::WriteStreamToFile(const std::string& path, CosObj stream) {
  // Written beside the target and renamed over it, so that a failed copy leaves no part file.
  const std::string temporary = path + ".part";
  std::FILE* f = QX_OpenFileUtf8(temporary.c_str(), "wb");
  if (!f) return false;
  bool ok = true;
  ASStm in = nullptr;
  try {
    in = wpdf::CosStreamOpenStm(stream, cosOpenUnfiltered);
    char block[1024];
    for (;;) {
      const size_t n = wpdf::ASStmRead(block, 1, sizeof block, in);
      if (n == 0) break;
      if (std::fwrite(block, 1, n, f) != n) {
        ok = false;
        break;
      }
    }
  } catch (const WPDFLibException&) {
    ok = false;
  }
  if (in) {
    try {
      wpdf::ASStmClose(in);
    } catch (const WPDFLibException&) {
    }
  }
  // Buffered bytes may fail to be written as late as fclose, so its result counts too. It stands
  // first in the expression so that the file is closed even when ok is already false.
  ok = std::fclose(f) == 0 && ok;
  std::error_code ec;
  if (ok) std::filesystem::rename(temporary, path, ec);
  // Covers a failed copy and a failed rename alike; the remains of the temporary file are deleted
  // in both cases.
  if (!ok || ec) {
    std::filesystem::remove(temporary, ec);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------- the image

void ImageHandler_t::EmitImage() {
  // Builds the offer for the consumer step by step (width of the samples, decode, colours, masks,
  // name) and then sends the image through Request. Early returns drop the image; what has been
  // changed in the consumer by then is undone by the local guard objects.
  ODLP_TPDF* producer = Job()->Producer;
  const PDFProducerOptions_t& options = producer->Options();
  ColorState_t& colors = Walker->ImageColors();
  const int32_t w = attrs_.width, h = attrs_.height;
  if (w <= 0 || h <= 0) {
    Report(__LINE__, 1, "IMGEMPTY", "Empty image (width %d, height %d). Not rendered.", static_cast<int>(w),
           static_cast<int>(h));
    return;
  }
  const bool xobject = wpdf::PDEImageIsCosObj(Image);
  CosObj cos = xobject ? wpdf::PDEXObjectGetCosObj(Image) : CosObj();
  CosObj dict = xobject ? wpdf::CosStreamDict(cos) : wpdf::PDEImageGetInlineDict(Image);
  BitsPerComponent = attrs_.bitsPerComponent;
  bool jpx = false;
  if (xobject) {
    if (PDEJPXImage view = wpdf::PDEImageAcquireJPXImage(Image)) {
      jpx = true;
      PDEJPXAttrs j;
      wpdf::PDEJPXImageGetAttrs(view, &j);
      wpdf::PDERelease(view);
      bool differ = false;
      // The components are compared with the first one, whose precision is then used for all of
      // them after the report.
      for (ASInt32 k = 1; k < j.components && k < kPDEMaxJPXComps; ++k)
        differ = differ || j.bitsPerComponent[k] != j.bitsPerComponent[0];
      if (differ)
        Report(__LINE__, 3, "DARAROZE:UNSUPIMG",
               "Unsupported Image(JPEG2000): The color components in the image have different numbers of bits per "
               "sample. ");
      const int32_t p = j.bitsPerComponent[0];
      // Precisions the unpacking has no tables for travel as the nearest width it has.
      BitsPerComponent = p == 1 || p == 2 || p == 4 || p == 8 || p == 12 || p == 16 ? p : p > 8 ? 16 : 8;
    }
  }
  // Only JPEG 2000 images keep 16 bits; others are read as 8. dataBits_ remembers the result for
  // ClipByMask, which must shift colour-key ranges to match.
  if (!jpx && BitsPerComponent == 16) BitsPerComponent = 8;
  dataBits_ = BitsPerComponent;
  double itm[6];
  ImageMatrix(w, h, itm);
  uint32_t planes = IsMask ? 1 : static_cast<uint32_t>(std::max(colors.PlaneCount(), 0));
  // The copy-dot entry below overrides this choice for an indirect image XObject, whatever its
  // type was.
  int32_t imageType = IsMask ? ODL_IMAGE_MASK : indexed_ ? ODL_INDEXED : ODL_SINGLE_TONE;
  if (xobject && wpdf::CosObjIsIndirect(cos)) {
    CosObj copyDot = wpdf::CosDictGet(dict, PDFATOM("VornPNCD"));
    if (wpdf::CosObjGetType(copyDot) == CosBoolean && wpdf::CosBooleanValue(copyDot)) imageType = ODL_COPYDOT;
  }
  // Blocks beyond the image path's limit are refused before anything is sent.
  const int64_t block = (xobject ? int64_t{w} : int64_t{w} * h) * (std::max<int64_t>(planes, SourceComponents()) + 1);
  if (block > kImageMaxBlockBytes || planes == 0) {
    Report(__LINE__, 3, "INVALIDIMG",
           "The PDF file contains an invalid image construct. The PDF file is invalid. The image will be ignored.");
    return;
  }
  OfferedDataMode offered{static_cast<uint32_t>(h),
                          static_cast<uint32_t>(w),
                          static_cast<uint32_t>(BitsPerComponent),
                          ODL_ALPHA_NONE,
                          ODL_PIXEL_INTERLEAVED,
                          ODL_BASIC,
                          nullptr};
  converted_ = IsConverted();
  if (converted_) offered.bitsPerSample = 8;

  // Decode.
  std::vector<double> decodeValues;
  const std::vector<double>* chainDecode = nullptr;
  std::vector<double> percentages;
  // The convertor works on the samples as they are in the file, so a converted image hands its
  // Decode over to it. It gets null when the count does not match its source components, so that
  // it does not read past the array.
  if (converted_) {
    offered.dataType = ODL_BASIC;
    std::vector<double> d;
    ImageNumbers(Image, "Decode", "D", &d);
    TWMColorConvertor* convertor = producer->ColorConvertor();
    if (convertor) {
      const size_t n = static_cast<size_t>(convertor->GetNumSourceColorComponents());
      convertor->SetDecode(d.size() == 2 * n ? d.data() : nullptr);
    }
  } else {
    bool chain = false, ok = true;
    int32_t type = ODL_BASIC;
    if (IsMask)
      ok = ImageMaskDecode(&type);
    else if (indexed_)
      ok = IndexedDecode(&type, &chain);
    else
      ok = PlainDecode(&type, &chain, &percentages);
    if (!ok) {
      Report(__LINE__, 3, "INVALIDIMG",
             "The PDF file contains an invalid image construct. The PDF file is invalid. The image will be ignored.");
      return;
    }
    // The offered width becomes 8 when the chain computes the decode, whatever width the file has.
    offered.dataType = type;
    if (chain) {
      ImageNumbers(Image, "Decode", "D", &decodeValues);
      decodeValues.resize(2 * static_cast<size_t>(kImageMaxComponents), 0.0);
      chainDecode = &decodeValues;
      offered.bitsPerSample = 8;
    }
  }
  // The percentages set below change the consumer's colours without the colour state knowing, so
  // the state is reset at the end. This object is declared before Close and is therefore destroyed
  // after it: clips and saved states are undone first.
  struct ResetColours {
    ColorState_t* colors;
    ~ResetColours() {
      if (colors) colors->Reset();
    }
  } resetColours{nullptr};
  if (!percentages.empty()) {
    const bool gray = family_ == "DeviceGray";
    for (uint32_t k = 1; k <= planes && k <= percentages.size(); ++k) {
      // A DeviceGray image sets colorant 4, other families the colorant with the number of the
      // plane.
      const int32_t list[2] = {gray ? 4 : static_cast<int32_t>(k), 0};
      const double value = percentages[k - 1];
      Consumer()->SetColor(static_cast<int32_t>(k), list, &value);
    }
    resetColours.colors = &colors;
  }
  if (HasTransferFunctions()) offered.bitsPerSample = 8;
  std::vector<uint32_t> colorIndex;
  // Planes are numbered from 1 before the alpha plane is added, so alpha has no entry here. The
  // offer keeps a pointer into this vector, which must not change until Request has returned.
  // Masks and indexed images offer no index.
  if (imageType == ODL_SINGLE_TONE || imageType == ODL_COPYDOT)
    for (uint32_t k = 1; k <= planes; ++k) colorIndex.push_back(k);
  offered.colorIndex = colorIndex.empty() ? nullptr : colorIndex.data();
  ImageHints hints{0, 0, ODL_REUSE_DONT_KNOW, nullptr, nullptr};

  // DCT data written as a JPEG file.
  std::string jpegPath;
  // Only a stream whose Filter is the single name DCTDecode qualifies; an array of filters does
  // not. The file is a hint beside the image data, which is streamed in any case.
  if (options.extractJpeg && options.imgDir[0] && xobject && (family_ == "DeviceGray" || family_ == "DeviceCMYK")) {
    CosObj filter = wpdf::CosDictGet(dict, PDFATOM("Filter"));
    if (wpdf::CosObjGetType(filter) == CosName && wpdf::CosNameValue(filter) == PDFATOM("DCTDecode")) {
      PageContext_t* page = Job()->PageWalk;
      char path[2048];
      const int written = std::snprintf(path, sizeof path, "%s/%s_%.3d_%.3d.jpg", options.imgDir, options.outputName,
                                        page ? static_cast<int>(page->PageNumber) : 0,
                                        page ? static_cast<int>(page->ExtractedImages) : 0);
      // A path cut off by snprintf is not used. The page's counter goes up only after a successful
      // copy, so the first image written on page 3 gets the ending _003_000.jpg.
      if (written > 0 && static_cast<size_t>(written) < sizeof path && WriteStreamToFile(path, cos)) {
        jpegPath = path;
        hints.masterFile = jpegPath.c_str();
        if (page) ++page->ExtractedImages;
      }
    }
  }

  int32_t alpha = ODL_ALPHA_NONE;
  bool removeMatte = false;
  std::vector<double> matte;
  if (!GetMatte(&alpha, &removeMatte, &matte)) {
    Report(__LINE__, 3, "INVALIDSMASK",
           "The PDF file contains an image construct with an invalid softmask. The image will be ignored.");
    return;
  }
  ODL_TBase* consumer = Consumer();
  // What is undone at the end, in this order, also when an exception passes.
  struct Close {
    ODL_TBase* consumer;
    bool clip = false, separate = false, cleared = false;
    uint32_t proc = 0;
    ~Close() {
      if (clip) consumer->PopClip();
      if (separate) {
        if (proc) consumer->FlushProc(proc);
        consumer->GstateRestore();
      }
      if (cleared) consumer->GstateRestore();
    }
  } close{consumer};
  // A soft mask takes precedence over the image's Mask entry, as PDF requires, so the mask is used
  // for clipping only when there is no alpha.
  if (alpha == ODL_ALPHA_NONE) close.clip = ClipByMask();
  bool inverted = false;
  const bool separate = alpha != ODL_ALPHA_NONE && NeedsSeparateSoftMask(&inverted);
  if (separate) {
    consumer->GstateSave();
    close.separate = true;
    double m[6];
    // The soft mask procedure already contains the image matrix, so that matrix is taken back
    // while the mask is set and applied again afterwards. For [200 0 0 100 50 60] the inverse is
    // [0.005 0 0 0.01 -0.25 -0.6].
    wpdf::PDEElementGetMatrixDouble(Image, m);
    double inverse[6];
    ODL_InvertMatrix(inverse, m);  // a singular matrix inverts to zeros
    consumer->Xfrm(inverse);
    ASFixedRect fixedBox;
    double box[4] = {0, 0, 0, 0};
    if (wpdf::PDEElementGetBBox(Image, &fixedBox)) ODLPPDF_FixedRectToRect(fixedBox, box);
    close.proc = DrawSoftMaskProc(m, box);
    // When no procedure could be made, the image is drawn without its soft mask.
    if (close.proc) {
      SoftMask record{ODL_SMASK_LUMINOSITY, close.proc, {1, 0, 0, 0}, 0};
      consumer->SMask(&record);
    }
    consumer->Xfrm(m);
    // The mask now acts through the graphics state, so the image goes out without alpha and its
    // samples keep the matte.
    alpha = ODL_ALPHA_NONE;
    removeMatte = false;
  } else if (alpha != ODL_ALPHA_NONE) {
    // The alpha travels as one more plane, so an image of four colour planes sends five.
    ++planes;
    const ODL_TStateRecord& state = consumer->State();
    // In PDF an image's own soft mask replaces the one of the graphics state. The current one is
    // therefore switched off for this image, and Close restores it.
    if (!Walker->ImageWrapper() && state.gs && state.gs->softMask.group != 0) {
      consumer->GstateSave();
      close.cleared = true;
      consumer->SMask(nullptr);
    }
  }
  offered.alpha = alpha;

  // The name under which the consumer may keep the image.
  std::string name;
  bool privateName = false;
  if (xobject && wpdf::CosObjIsIndirect(cos)) {
    CosObj own = wpdf::CosDictGet(dict, PDFATOM("VornPNName"));
    if (Job()->UseJobTicket && wpdf::CosObjGetType(own) == CosString) {
      ASInt32 n = 0;
      const char* s = wpdf::CosStringValue(own, &n);
      name.assign(s ? s : "", s ? static_cast<size_t>(std::max<ASInt32>(n, 0)) : 0);
      privateName = true;
    } else {
      // Object 12 with generation 0 becomes "xobject-12-0". Object numbers are unique only within
      // one file, which is why an embedded file adds its own name in front.
      char text[64];
      std::snprintf(text, sizeof text, "xobject-%d-%u", static_cast<int>(wpdf::CosObjGetID(cos)),
                    static_cast<unsigned>(wpdf::CosObjGetGeneration(cos) & 0xFFFFu));
      name = text;
    }
    if (options.embedded) name = std::string(options.infile) + "-" + name;
    if (converted_) {
      // The converted samples depend on the rendering intent, so it becomes part of the name.
      // Otherwise an image kept under one intent could be used again for another.
      const ASAtom intent = attrs_.intent != ASAtomNull ? attrs_.intent : Walker->ImageRenderingIntent();
      name += "-" + std::to_string(static_cast<uint32_t>(intent));
    }
  }
  // Inside a soft mask a name made from the object number is held back; only a private name from
  // the file is still passed.
  const bool passName = !name.empty() && (producer->SoftMaskDepth() == 0 || privateName);
  if (name.empty()) hints.reuse = ODL_REUSE_NEVER;  // an image without a name is never used again

  // The width of the data and not offered.bitsPerSample, which may have been raised to 8 for
  // converted or computed samples. The source has to read the samples in the width they are stored
  // in.
  const int32_t chainBits = BitsPerComponent;
  // Both names and hints are passed as pointers into local objects, which stay alive until the
  // last instance has been answered.
  Request(
      [&](uint32_t j, uint32_t i, RequestedDataMode* request) {
        *request = ODL_DefaultRequestedMode(offered);
        return consumer->ObjectImage(0, passName ? name.c_str() : nullptr, imageType, itm, planes, j, i, &offered,
                                     request, &hints);
      },
      [&] { StreamImageData(chainBits, separate, chainDecode, inverted, removeMatte ? &matte : nullptr); },
      [&](int32_t result) {
        consumer->EndObject();
        if (result > 0) consumer->FlushObject(ODL_OBJ_IMAGE, static_cast<uint32_t>(result));
      });
}
