// The subsample pipe: the new size of an image from its resolution on the page, the negotiation
// with the next component, and the row by row resampling of the data through one image zoom per
// plane.
#include "odl/odl_subsamplepipeclass.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "ZADaduBase/izat.h"

namespace {

// A row buffer above this many bytes is taken as memory that cannot be had.
constexpr int64_t kRowBytesMax = int64_t(1) << 30;
// An enlarged axis never grows beyond this many pixels.
constexpr uint32_t kUpwardMax = 32767;

// The source lines the pipe's reports carry, one per report, as its message log has always
// named them.
constexpr int32_t kLineOptionTruncated = 231;
constexpr int32_t kLineOptionOutOfBounds = 234;
constexpr int32_t kLineOptionWrongType = 237;
constexpr int32_t kLineTooManyRequests = 264;
constexpr int32_t kLineUnsupportedDepth = 276;
constexpr int32_t kLineMultichannel = 282;
constexpr int32_t kLineIndexed = 327;
constexpr int32_t kLineDataType = 345;
constexpr int32_t kLineNameMemory = 360;
constexpr int32_t kLineUpwardLimit = 918;
// The set-up of each kind of resampling (8-bit pixel-interleaved, 8-bit line- or
// plane-interleaved, 1-bit): its row buffers, its other memory, a zoom that refuses its sizes.
struct SetUpLines {
  int32_t rows, memory, zoom;
};
constexpr SetUpLines kLinesPixel = {473, 484, 511};
constexpr SetUpLines kLinesPlanes = {493, 503, 519};
constexpr SetUpLines kLinesLineArt = {537, 545, 550};

// VURO_SetTypedField fills this plain struct through the byte offsets in kSubSampleOptions. Each
// field must therefore stay an int32_t, matching the size of 4 given there.
struct SubSampleOptions {
  int32_t ctppi, lpppi, pdfill;
};
const VURO_Option kSubSampleOptions[] = {
    {"CTPPI", kVURO_Integer, 0, offsetof(SubSampleOptions, ctppi), 4, 0, 0, 0},
    {"LPPPI", kVURO_Integer, 0, offsetof(SubSampleOptions, lpppi), 4, 0, 0, 0},
    {"PDFILL", kVURO_Boolean, 0, offsetof(SubSampleOptions, pdfill), 4, 0, 0, 1},
    {nullptr, 0, 0, 0, 0, 0, 0, 0},
};

// The error in percent of the 16.16 reciprocal of k.
double FixedError(int64_t k) {
  if (k <= 0) return HUGE_VAL;
  // Rounds 65536/k to the nearest integer, as a fixed-point step would be. For k = 1000 that is
  // 66, and 1000 * 66 / 65536 is about 1.0071, an error of 0.71 percent. A power of two up to
  // 65536 gives no error.
  const double reciprocal = std::floor(65536.0 / static_cast<double>(k) + 0.5);
  return std::fabs(static_cast<double>(k) * reciprocal / 65536.0 - 1.0) * 100.0;
}

// A count is good when its error, spread over the extent e, stays under 0.1 and is strictly
// smaller than that of both neighbours. For k = 1 the lower neighbour is 0, for which FixedError
// returns HUGE_VAL, so the comparison still works.
bool GoodCount(int64_t k, double e) {
  const double err = FixedError(k);
  return err / 100.0 * e < 0.1 && err < FixedError(k - 1) && err < FixedError(k + 1);
}

bool IsResamplableType(int32_t t) {
  return t == ODL_BASIC || t == ODL_BASIC_INVERTED || t == ODL_REDUCED || t == ODL_REDUCED_INVERTED;
}

// Allocation of a buffer as the pipe does it: false when the size is beyond the bound or the
// heap cannot give it.
bool Allocate(std::vector<uint8_t>& buffer, int64_t size) {
  // A size of zero succeeds and leaves the buffer empty. The bound is tested before the cast to
  // size_t, so a negative size cannot turn into a huge one.
  if (size < 0 || size > kRowBytesMax) return false;
  try {
    buffer.assign(static_cast<size_t>(size), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

// Ceiling on the groups of held-back rows; GrowGroups fails when more are needed, even if their
// bytes would fit under kRowBytesMax.
int64_t ODL_TPipeSubSample::heldGroupsMax = int64_t(1) << 20;

ODL_TPipeSubSample::ODL_TPipeSubSample(ODL_TEnvironment* env) : ODL_TPipe(env) {}

ODL_TPipeSubSample::~ODL_TPipeSubSample() { EndResampling(); }

ODL_TPipeSubSample* ODL_NewPipeSubSample(ODL_TEnvironment* env) {
  auto* pipe = new (std::nothrow) ODL_TPipeSubSample(env);
  if (!pipe) {
    // With no pipe to take env over, it is released here before null is returned.
    ODL_ContextRelease(env);
    return nullptr;
  }
  return static_cast<ODL_TPipeSubSample*>(ODL_ConsumerAddRef(pipe));
}

const char* ODL_TPipeSubSample::ClassName() const { return "ODL_TPipeSubSample"; }
const char* ODL_TPipeSubSample::Version() const { return "2.1"; }

void ODL_TPipeSubSample::Reset() {
  // Must free the zooms while the vectors still list them; it also sets mode_ to 0, so Binary goes
  // back to passing data to the base class.
  EndResampling();
  heldCount_ = 0;
  heldCapacity_ = 0;
  options_ = {0, 0, 0};
  ClearRequestState();
  ODL_TPipe::Reset();
}

void ODL_TPipeSubSample::Option(const char* name, const void* value, int32_t type) {
  if (!name) return;
  // Works on a copy, so options_ changes only when the result is 0. A truncated, out-of-bounds or
  // wrongly typed value leaves the earlier setting in force and is merely reported.
  SubSampleOptions o{options_.ctppi, options_.lpppi, options_.pdfill};
  const int result = VURO_SetTypedField(ClassName(), kSubSampleOptions, &o, name, value, type);
  // Result 1 hands the option to the base class and reports nothing here.
  if (result == 1) {
    ODL_TPipe::Option(name, value, type);
    return;
  }
  if (result == 0) {
    options_ = {o.ctppi, o.lpppi, o.pdfill};
  } else if (result == 2) {
    Message(kLineOptionTruncated, ODL_LEVEL_WARNING, "NOMNM", "Truncation of option <%s> value occured by %s", name,
            ClassName());
  } else if (result == 3) {
    Message(kLineOptionOutOfBounds, ODL_LEVEL_WARNING, "NOMNM", "Option <%s> value out of bounds in %s", name,
            ClassName());
  } else {
    Message(kLineOptionWrongType, ODL_LEVEL_WARNING, "NOMNM", "Option <%s> has wrong type in %s", name, ClassName());
  }
}

// Sizes.

uint32_t ODL_TPipeSubSample::PdfillCount(uint32_t s, double e, ODL_TPipeSubSample* reporter) {
  if (s == 0) return s;
  const double err = FixedError(s);
  // A count whose reciprocal is already accurate enough is kept, which covers the powers of two up
  // to 65536.
  if (err / 100.0 * e <= 0.1 && err <= 0.05) return s;
  // p becomes the first power of two not below s, starting from 2. It bounds both searches: up
  // stops at p and down at p / 2, whether or not a good count was found on the way.
  int64_t p = 2;
  while (p < s) p *= 2;
  int64_t up = int64_t(s) + 1;
  while (!GoodCount(up, e) && up < p) ++up;
  int64_t down = int64_t(s) - 1;
  while (down > p / 2 && !GoodCount(down, e)) --down;
  const double ds = static_cast<double>(s);
  // Compares the relative changes. With s = 1000 and e = 300, the searches stop at 993 and 1008;
  // the steps are 0.007 and 0.008, so 993 is returned. Going down is chosen on a tie, but not when
  // it would lose more than 5 percent of the pixels.
  const double downStep = (ds - static_cast<double>(down)) / ds, upStep = (static_cast<double>(up) - ds) / ds;
  if (down >= 1 && !(downStep > upStep) && !(downStep > 0.05)) return static_cast<uint32_t>(down);
  // Reached when going down was rejected. The cap applies whatever s was, and a null reporter just
  // means that no warning is issued.
  if (up > int64_t(kUpwardMax)) {
    if (reporter)
      reporter->Message(kLineUpwardLimit, ODL_LEVEL_WARNING, "NOMNM", "Image subsampled to 32767 (original: %d)",
                        static_cast<int>(s));
    return kUpwardMax;
  }
  return static_cast<uint32_t>(up);
}

uint32_t ODL_TPipeSubSample::NewCount(uint32_t n, double r, int32_t m, double target, double tolerance, bool pdfill,
                                      double e, ODL_TPipeSubSample* reporter) {
  // A degenerate axis (no extent, or not a number) keeps its pixels.
  if (n == 0 || !std::isfinite(r) || r <= 0) return n;
  // A target set by the next component comes first and may enlarge the axis. When there is none,
  // or r lies within the tolerance around it, the maximum m applies and can only reduce: n = 3000
  // at r = 600 with m = 300 gives 1500.
  double wanted = n;
  if (target > 0 && (r < target * (1 - tolerance / 100) || r > target * (1 + tolerance / 100)))
    wanted = std::ceil(n * target / r);
  else if (m > 0)
    wanted = std::min<double>(n, std::ceil(n * static_cast<double>(m) / r));
  // Written as a negation so that a NaN also ends up as 1, which keeps the cast to uint32_t below
  // defined.
  if (!(wanted >= 1)) wanted = 1;
  // The cap is the larger of n and kUpwardMax, so an axis that already has more than 32767 pixels
  // is not shrunk by it.
  if (wanted > n && wanted > kUpwardMax) wanted = std::max<double>(n, kUpwardMax);
  uint32_t count = static_cast<uint32_t>(wanted);
  // With PDFILL the count chosen for its reciprocal is final; the floor of 70 and the snap back to
  // n below would undo that choice.
  if (pdfill) return std::max<uint32_t>(1, PdfillCount(count, e, reporter));
  // An axis of more than 70 pixels is not reduced below 70, and a change of less than 5 percent is
  // dropped. For n = 1000, a count of 960 gives 1000 / 960 - 1 = 0.042 and returns 1000, while 950
  // gives 0.053 and stays.
  if (n > 70 && count < 70) count = 70;
  if (std::fabs(static_cast<double>(n) / count - 1) < 0.05) count = n;
  return count;
}

void ODL_TPipeSubSample::Resolutions(const double m[6], double* columnStep, double* rowStep) {
  double hw[6], inverse[6], user[6], device[6];
  GetHWResolution(hw);
  ODL_InvertMatrix(inverse, hw);
  ODL_ConcatMatrix(user, m, GetMatrix());
  // The lengths of the first two row vectors of this product are the steps of one column and one
  // row, so a rotated image gets the same resolutions as an upright one. A zero step gives an
  // infinite resolution in ObjectImage, which NewCount answers by keeping the pixels.
  ODL_ConcatMatrix(device, user, inverse);
  *columnStep = std::hypot(device[0], device[1]);
  *rowStep = std::hypot(device[2], device[3]);
}

// Holds what must survive from one request to the next for the same image. ObjectImage calls it at
// request 0, so that neither a target nor an already asked question carries over to the next
// image.
void ODL_TPipeSubSample::ClearRequestState() {
  askedType_ = askedData_ = false;
  ownRequests_ = 0;
  target_ = targetLineArt_ = false;
  targetRowRes_ = targetColumnRes_ = targetTolerance_ = 0;
}

// Negotiation.

int32_t ODL_TPipeSubSample::ObjectImage(uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes,
                                        uint32_t request, uint32_t instance, const OfferedDataMode* offered,
                                        RequestedDataMode* requested, const ImageHints* hints) {
  if (StopState()) return ODL_RefuseImage;
  if (!next_ || !offered || !m)
    return ODL_TPipe::ObjectImage(id, name, type, m, planes, request, instance, offered, requested, hints);
  const char* text = hints && hints->masterFile ? hints->masterFile : name ? name : "unknown";
  if (request == 0) ClearRequestState();
  if (request > 199) {
    Message(kLineTooManyRequests, ODL_LEVEL_ERROR, "NOMNM", "Too many image requests.  Image <%s> skipped.", text);
    return ODL_RefuseImage;
  }
  // ownRequests_ is lowered by one for each change this pipe asks for itself, so the next
  // component sees numbering without those rounds. If request 0 was answered here with a type
  // change, request 1 goes down as 0.
  const uint32_t downRequest = static_cast<uint32_t>(static_cast<int64_t>(request) + ownRequests_);

  // The steps of one column and one row in points, and the resolutions they give.
  double columnStep = 0, rowStep = 0;
  Resolutions(m, &columnStep, &rowStep);
  const double columnRes = 72 / columnStep, rowRes = 72 / rowStep;
  const bool lineArt = offered->bitsPerSample == 1;
  // A target is used only for the depth it was given for; if a 1-bit offer comes back as 8-bit, it
  // is ignored and the maximum option decides.
  const bool aimed = target_ && targetLineArt_ == lineArt;
  const int32_t maximum = lineArt ? options_.lpppi : options_.ctppi;
  const uint32_t rows = offered->rows, columns = offered->columns;
  const uint32_t newRows = NewCount(rows, rowRes, maximum, aimed ? targetRowRes_ : 0, targetTolerance_,
                                    options_.pdfill != 0, rows * columnStep, this);
  const uint32_t newColumns = NewCount(columns, columnRes, maximum, aimed ? targetColumnRes_ : 0, targetTolerance_,
                                       options_.pdfill != 0, columns * rowStep, this);
  // Resampling starts when at least one axis changes by 0.5 percent or more. The depth checks that
  // follow run only then, so an image that already fits passes without a warning.
  bool resample = rows > 0 && columns > 0 && newRows > 0 && newColumns > 0 &&
                  (std::fabs(static_cast<double>(rows) / newRows - 1) >= 0.005 ||
                   std::fabs(static_cast<double>(columns) / newColumns - 1) >= 0.005);
  if (resample && offered->bitsPerSample == 1 && planes > 1) {
    Message(kLineMultichannel, ODL_LEVEL_WARNING, "NOMNM", "Can not subsample multichannel non-8 bit image <%s>.",
            text);
    resample = false;
  } else if (resample && offered->bitsPerSample != 1 && offered->bitsPerSample != 8) {
    Message(kLineUnsupportedDepth, ODL_LEVEL_WARNING, "NOMNM",
            "Subsampling non 1-bit/8-bit image <%s> is not supported.", text);
    resample = false;
  }
  // An image without planes has nothing to resample and passes. A 1-bit image mask is line art
  // like any other 1-bit image: its set and clear bits survive the thresholded resampling.
  if (resample && planes == 0) resample = false;

  // The image goes down untouched and no resampling is started, so mode_ is not set here.
  if (!resample) {
    const int32_t answer =
        next_->ObjectImage(id, name, type, m, planes, downRequest, instance, offered, requested, hints);
    // Turns the size asked for into a resolution and remembers it for the next request. At 600
    // with 3000 columns, a wish for 1500 gives a target of 300. The answer still goes back to the
    // caller, whose repeated offer then meets the target.
    if (answer == ODL_RequestSubOrSuperSampling && requested) {
      target_ = requested->expensiveResampling != 0;
      if (target_) {
        targetLineArt_ = lineArt;
        targetColumnRes_ = columns ? columnRes * requested->columns / columns : 0;
        targetRowRes_ = rows ? rowRes * requested->rows / rows : 0;
        targetTolerance_ = requested->resamplingDelta;
      }
    }
    return answer;
  }

  // Palette indices cannot be averaged like colour values, so the caller is asked once for another
  // image type. askedType_ ends the exchange: a second indexed offer is refused.
  if (type == ODL_INDEXED) {
    if (!askedType_) {
      askedType_ = true;
      --ownRequests_;
      return ODL_RequestImageTypeChange;
    }
    Message(kLineIndexed, ODL_LEVEL_ERROR, "NOMNM", "Can't subsample indexed images.  Image <%s> skipped.", text);
    return ODL_RefuseImage;
  }
  if (!IsResamplableType(offered->dataType)) {
    // The wish is passed back in requested, so without that structure there is no way to ask and
    // the image is refused at once.
    if (!askedData_ && requested) {
      askedData_ = true;
      --ownRequests_;
      requested->dataType = ODL_BASIC;
      return ODL_RequestDataTypeChange;
    }
    Message(kLineDataType, ODL_LEVEL_ERROR, "NOMNM", "Can't transform image in correct datatype.  Image <%s> skipped.",
            text);
    return ODL_RefuseImage;
  }

  std::string newName;
  if (name) {
    try {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "-sbsmpl(%f,%f)", static_cast<double>(newColumns) / columns,
                    static_cast<double>(newRows) / rows);
      newName = std::string(name) + buffer;
    } catch (const std::bad_alloc&) {
      Message(kLineNameMemory, ODL_LEVEL_LIMIT, "NOMNM", "Out of memory");
      return ODL_RefuseImage;
    }
  }
  // Fewer pixels must cover the same area, so each step grows by the ratio. From 3000 to 1500
  // columns fc is 2, and 1500 doubled steps span what 3000 did; the origin in m[4] and m[5] stays.
  const double fc = static_cast<double>(columns) / newColumns, fr = static_cast<double>(rows) / newRows;
  const double newMatrix[6] = {m[0] * fc, m[1] * fc, m[2] * fr, m[3] * fr, m[4], m[5]};
  OfferedDataMode newOffered = *offered;
  newOffered.rows = newRows;
  newOffered.columns = newColumns;
  RequestedDataMode newRequested = requested ? *requested : ODL_DefaultRequestedMode(*offered);
  newRequested.rows = newRows;
  newRequested.columns = newColumns;
  newRequested.top = 0;
  newRequested.left = 0;
  newRequested.bottom = static_cast<int32_t>(newRows);
  newRequested.right = static_cast<int32_t>(newColumns);
  const int32_t answer = next_->ObjectImage(id, name ? newName.c_str() : nullptr, type, newMatrix, planes, downRequest,
                                            instance, &newOffered, &newRequested, hints);
  RequestedDataMode local = ODL_DefaultRequestedMode(*offered);
  RequestedDataMode& back = requested ? *requested : local;
  // Copies back everything the next component filled in. The sizes and region in it are still in
  // resampled pixels, so the branches below convert them to source pixels, except for the rows and
  // columns of a resampling request, which are the wish itself.
  back = newRequested;
  if (answer == ODL_RequestSubOrSuperSampling) {
    target_ = back.expensiveResampling != 0;
    if (target_) {
      targetLineArt_ = lineArt;
      targetColumnRes_ = columnRes * back.columns / columns;
      targetRowRes_ = rowRes * back.rows / rows;
      targetTolerance_ = back.resamplingDelta;
    }
    back.top = 0;
    back.left = 0;
    back.bottom = static_cast<int32_t>(rows);
    back.right = static_cast<int32_t>(columns);
    return answer;
  }
  if (answer == ODL_RequestRegionOfInterest) {
    // Scales the region back to source pixels, rounding outwards and clamping to the image so that
    // no needed pixel is cut off. With 1000 rows reduced to 300, rows 10 to 20 become 33 to 67.
    const double sr = static_cast<double>(rows) / newRows, sc = static_cast<double>(columns) / newColumns;
    back.top = static_cast<int32_t>(std::max(0.0, std::floor(back.top * sr)));
    back.bottom = static_cast<int32_t>(std::min<double>(rows, std::ceil(back.bottom * sr)));
    back.left = static_cast<int32_t>(std::max(0.0, std::floor(back.left * sc)));
    back.right = static_cast<int32_t>(std::min<double>(columns, std::ceil(back.right * sc)));
    back.rows = rows;
    back.columns = columns;
    return answer;
  }
  back.rows = rows;
  back.columns = columns;
  back.top = 0;
  back.left = 0;
  back.bottom = static_cast<int32_t>(rows);
  back.right = static_cast<int32_t>(columns);
  // Negative answers go back as they are; the resampling state is set up only once the next
  // component has taken the image.
  if (answer < 0) return answer;

  // Must come before the assignments, because it resets mode_ and drops whatever an earlier image
  // left.
  EndResampling();
  rows_ = rows;
  columns_ = columns;
  planes_ = planes;
  newRows_ = newRows;
  newColumns_ = newColumns;
  organisation_ = offered->organisation;
  mode_ = lineArt ? 2 : 1;
  if (!StartResampling()) {
    EndResampling();
    // The next component has already accepted the image, so it is told that the image ends before
    // the caller gets a refusal.
    next_->EndObjectImage();
    return ODL_RefuseImage;
  }
  return answer;
}

bool ODL_TPipeSubSample::StartResampling() {
  // 8-bit data get one zoom per plane, and 1-bit data a single one. In pixel-interleaved rows the
  // samples of one plane lie planes_ bytes apart, which is the stride given to the zoom for both
  // input and output.
  const bool pixel = mode_ == 1 && organisation_ == ODL_PIXEL_INTERLEAVED;
  const int32_t zooms = mode_ == 1 ? static_cast<int32_t>(planes_) : 1;
  const int64_t samples = pixel ? planes_ : 1;
  const SetUpLines& lines = mode_ == 2 ? kLinesLineArt : pixel ? kLinesPixel : kLinesPlanes;
  if (mode_ == 2) {
    // Line art is packed eight pixels to the byte on input, but the zoom works on one byte per
    // pixel. outRowSize_ is thus the unpacked width, while packed_ holds the row that is sent.
    inRowSize_ = (int64_t(columns_) + 7) / 8;
    outRowSize_ = newColumns_;
  } else {
    inRowSize_ = int64_t(columns_) * samples;
    outRowSize_ = int64_t(newColumns_) * samples;
  }
  if (int64_t(planes_) > kRowBytesMax || !Allocate(inRow_, inRowSize_) || !Allocate(outRow_, outRowSize_) ||
      (mode_ == 2 && (!Allocate(unpacked_, columns_) || !Allocate(packed_, (int64_t(newColumns_) + 7) / 8)))) {
    Message(lines.rows, ODL_LEVEL_LIMIT, "NOMNM", "Out of memory");
    return false;
  }
  try {
    zooms_.assign(static_cast<size_t>(zooms), nullptr);
    // Sized in full before any zoom starts: each zoom keeps the address of its sink as callback
    // data, and a later reallocation would leave that address dangling.
    sinks_.resize(static_cast<size_t>(zooms));
    holders_.assign(static_cast<size_t>(zooms), nullptr);
    yielded_.assign(static_cast<size_t>(zooms), 0);
  } catch (const std::bad_alloc&) {
    Message(lines.memory, ODL_LEVEL_LIMIT, "NOMNM", "Out of memory");
    return false;
  }
  // Line-interleaved data hold back the further rows a fed row yields: one group to start.
  heldCount_ = 0;
  heldCapacity_ = 0;
  if (mode_ == 1 && organisation_ == ODL_LINE_INTERLEAVED && planes_ > 1 && !GrowGroups(1, lines.memory)) return false;
  for (int32_t p = 0; p < zooms; ++p) {
    sinks_[static_cast<size_t>(p)] = {this, p};
    IZAT_CONTEXT* zoom = izat_new(0);
    if (!zoom) {
      Message(lines.memory, ODL_LEVEL_LIMIT, "NOMNM", "Out of memory");
      return false;
    }
    // Stored before it is started, so that EndResampling also frees a zoom whose start fails.
    zooms_[static_cast<size_t>(p)] = zoom;
    const int stride = static_cast<int>(samples);
    // The zoom takes its sizes as int, so larger ones are refused before the casts.
    if (rows_ > INT32_MAX || columns_ > INT32_MAX ||
        izat_start_with_data(zoom, 1, static_cast<int>(rows_), static_cast<int>(columns_), static_cast<int>(newRows_),
                             static_cast<int>(newColumns_), &sinks_[static_cast<size_t>(p)], RowDone, stride,
                             stride) != 1) {
      Message(lines.zoom, ODL_LEVEL_ERROR, "NOMNM", "Subsample initialisation failed");
      return false;
    }
  }
  received_ = 0;
  fill_ = 0;
  return true;
}

// Can be called at any time and repeatedly, also after a set-up that stopped halfway. The zooms go
// first because they refer to sinks_.
void ODL_TPipeSubSample::EndResampling() {
  for (IZAT_CONTEXT* zoom : zooms_) izat_free(zoom);
  zooms_.clear();
  sinks_.clear();
  holders_.clear();
  yielded_.clear();
  inRow_ = {};
  outRow_ = {};
  unpacked_ = {};
  packed_ = {};
  held_ = {};
  heldCapacity_ = heldCount_ = 0;
  inRowSize_ = outRowSize_ = 0;
  received_ = fill_ = 0;
  mode_ = 0;
}

void ODL_TPipeSubSample::EndObjectImage() {
  // The base class ends the image first. Bytes of an incomplete last row still in inRow_ are then
  // discarded without output.
  ODL_TPipe::EndObjectImage();
  if (mode_ != 0) EndResampling();
}

// Data.

bool ODL_TPipeSubSample::GrowGroups(int64_t groups, int32_t line) {
  if (groups <= heldCapacity_) return true;
  // Doubles the capacity to keep reallocations rare: from 1, a need for 5 groups gives 8. A group
  // is one row when pixel-interleaved, since that row holds all planes, and otherwise one row per
  // plane.
  int64_t capacity = std::max<int64_t>(1, heldCapacity_);
  while (capacity < groups) capacity *= 2;
  const int64_t groupSize = (organisation_ == ODL_PIXEL_INTERLEAVED ? 1 : int64_t(planes_)) * outRowSize_;
  if (capacity > heldGroupsMax || groupSize > kRowBytesMax / capacity) {
    // If doubling overshoots a limit, the largest allowed capacity is tried before giving up. With
    // groups of 300,000,000 bytes, 3 still fit under kRowBytesMax though 4 do not. The division
    // also avoids an overflowing product.
    capacity = std::min<int64_t>(heldGroupsMax, kRowBytesMax / std::max<int64_t>(1, groupSize));
    if (capacity < groups) {
      Message(line, ODL_LEVEL_LIMIT, "NOMNM", "Out of memory");
      return false;
    }
  }
  try {
    // Keeps the rows already stored but may move them, so pointers from GroupRow must be fetched
    // again after a growth.
    held_.resize(static_cast<size_t>(capacity * groupSize));
  } catch (const std::bad_alloc&) {
    Message(line, ODL_LEVEL_LIMIT, "NOMNM", "Out of memory");
    return false;
  }
  heldCapacity_ = capacity;
  return true;
}

// Group g (from 1) of the held-back rows, at the place of plane p; null when not stored.
uint8_t* ODL_TPipeSubSample::GroupRow(int64_t group, int32_t plane) {
  if (group < 1 || group > heldCapacity_) return nullptr;
  // Here plane is an offset in samples within a shared row; below it counts whole rows. With
  // outRowSize_ = 300 and three planes, group 2, plane 1 starts at byte 301 here and at byte 1200
  // there.
  if (organisation_ == ODL_PIXEL_INTERLEAVED) return held_.data() + (group - 1) * outRowSize_ + plane;
  return held_.data() + ((group - 1) * planes_ + plane) * outRowSize_;
}

void ODL_TPipeSubSample::RowDone(void* user) {
  // The zoom knows only an opaque pointer; the sink leads back to the pipe and tells which plane
  // produced the row.
  auto* sink = static_cast<PlaneSink*>(user);
  sink->pipe->OutputRow(sink->plane);
}

void ODL_TPipeSubSample::SendRow(const uint8_t* row) {
  if (mode_ == 2)
    SendLineArt(row);
  else
    next_->Binary(outRowSize_, row);
}

void ODL_TPipeSubSample::SendLineArt(const uint8_t* row) {
  // The loop only sets bits, so the previous row must be cleared first; this also leaves the
  // padding bits of the last byte at 0. The leftmost pixel takes the highest bit: x = 10 sets 0x20
  // in byte 1.
  std::fill(packed_.begin(), packed_.end(), 0);
  for (uint32_t x = 0; x < newColumns_; ++x)
    if (row[x] >= 128) packed_[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
  next_->Binary(static_cast<int64_t>(packed_.size()), packed_.data());
}

// Plane p's zoom has written one output row where its holder pointed.
void ODL_TPipeSubSample::OutputRow(int32_t plane) {
  // k counts the rows this plane has already yielded for the current input row, since FeedRow sets
  // the counter back to 0 before each one.
  const int64_t k = yielded_[static_cast<size_t>(plane)]++;
  if (mode_ == 1 && organisation_ == ODL_PIXEL_INTERLEAVED && planes_ > 1) {
    // Row k of every plane is assembled in place; the next one goes to group k + 1.
    uint8_t* nextRow = GrowGroups(k + 1) ? GroupRow(k + 1, plane) : nullptr;
    holders_[static_cast<size_t>(plane)] = nextRow;
    return;
  }
  if (mode_ == 1 && organisation_ == ODL_LINE_INTERLEAVED && planes_ > 1) {
    // The first row can go out at once because the planes are fed in turn. A second row must wait
    // until every plane has sent its first: at double height with three planes, the output is
    // three first rows, then group 1 with the three second ones.
    if (k == 0) {
      next_->Binary(outRowSize_, outRow_.data());
      return;
    }
    // Raised even if the row cannot be stored, so that FlushGroups still sends a row of zeros in
    // its place.
    heldCount_ = std::max(heldCount_, k);
    if (GrowGroups(k))
      if (uint8_t* slot = GroupRow(k, plane)) std::memcpy(slot, outRow_.data(), static_cast<size_t>(outRowSize_));
    return;
  }
  // One-plane and plane-interleaved data, as well as line art, need no reordering. The row leaves
  // before the zoom can write the next one into the same outRow_.
  SendRow(outRow_.data());
}

void ODL_TPipeSubSample::FlushGroups() {
  for (int64_t g = 1; g <= heldCount_; ++g)
    for (uint32_t p = 0; p < planes_; ++p) {
      const uint8_t* row = GroupRow(g, static_cast<int32_t>(p));
      if (row) {
        next_->Binary(outRowSize_, row);
      } else {
        // Not stored: the declared size still holds.
        std::fill(outRow_.begin(), outRow_.end(), 0);
        next_->Binary(outRowSize_, outRow_.data());
      }
    }
  heldCount_ = 0;
}

void ODL_TPipeSubSample::FeedRow(const uint8_t* row) {
  if (mode_ == 2) {
    // Spreads the bits to 0 and 255, the ends of the 8-bit range, so the zoom can blend them and
    // SendLineArt can split the result at 128.
    for (uint32_t x = 0; x < columns_; ++x) unpacked_[x] = (row[x >> 3] & (0x80u >> (x & 7))) ? 0xFF : 0x00;
    holders_[0] = outRow_.data();
    yielded_[0] = 0;
    izat_put_line(zooms_[0], unpacked_.data(), &holders_[0], 0);
  } else if (organisation_ == ODL_PIXEL_INTERLEAVED) {
    for (uint32_t p = 0; p < planes_; ++p) {
      yielded_[p] = 0;
      // The first output row of all planes is assembled in outRow_, each plane writing from its
      // own offset; OutputRow moves the holder on to the held groups for further rows.
      holders_[p] = outRow_.data() + p;
      izat_put_line(zooms_[p], row + p, &holders_[p], static_cast<int>(p));
    }
    if (planes_ > 1) {
      // A row is complete only when every plane has written its samples, so the smallest count
      // decides how many are sent. With one plane OutputRow has already sent them.
      const int64_t made = *std::min_element(yielded_.begin(), yielded_.end());
      for (int64_t k = 0; k < made; ++k) {
        const uint8_t* out = k == 0 ? outRow_.data() : GroupRow(k, 0);
        if (!out) {
          // A row whose group could not be stored goes out as zeros (row 0 is already sent).
          std::fill(outRow_.begin(), outRow_.end(), 0);
          out = outRow_.data();
        }
        next_->Binary(outRowSize_, out);
      }
    }
  } else {
    // Derives the plane from the bytes received before this row. With three interleaved planes the
    // fifth row gives 4 % 3 = 1; with separate planes of 100 by 50, byte 5000 starts plane 1. Rows
    // beyond the last plane are counted but not resampled.
    const int64_t plane = organisation_ == ODL_LINE_INTERLEAVED
                              ? (received_ / inRowSize_) % planes_
                              : received_ / (int64_t(columns_) * std::max<uint32_t>(1, rows_));
    if (plane < int64_t(planes_)) {
      const auto p = static_cast<size_t>(plane);
      yielded_[p] = 0;
      holders_[p] = outRow_.data();
      izat_put_line(zooms_[p], row, &holders_[p], static_cast<int>(plane));
      if (organisation_ == ODL_LINE_INTERLEAVED && planes_ > 1 && plane == int64_t(planes_) - 1 && heldCount_ > 0)
        FlushGroups();
    }
  }
  // Added after the row is handled, because the plane index above needs the offset at which the
  // row began.
  received_ += inRowSize_;
}

void ODL_TPipeSubSample::Binary(int64_t length, const void* data) {
  if (mode_ == 0 || !next_) {
    ODL_TPipe::Binary(length, data);
    return;
  }
  if (length <= 0 || !data) return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Input may be cut anywhere. With rows of 100 bytes, a call with 250 feeds two rows straight
  // from the caller's memory and keeps 50, which the next call completes first. The loop ends
  // because inRowSize_ is above 0: ObjectImage resamples only images with columns and planes.
  while (length > 0) {
    if (fill_ == 0 && length >= inRowSize_) {
      FeedRow(bytes);
      bytes += inRowSize_;
      length -= inRowSize_;
      continue;
    }
    const int64_t take = std::min(inRowSize_ - fill_, length);
    std::memcpy(inRow_.data() + fill_, bytes, static_cast<size_t>(take));
    fill_ += take;
    bytes += take;
    length -= take;
    if (fill_ == inRowSize_) {
      fill_ = 0;
      FeedRow(inRow_.data());
    }
  }
}
