// The subsample pipe: the new sizes of its axes, the negotiation with a scripted next component,
// and the resampled data of every organisation against a transcription of the triangle filter
// (exactly) and against ImageMagick's -filter Triangle -resize of the same pixels (within one
// level).
#include "odl/odl_subsamplepipeclass.h"

#include <gtest/gtest.h>
#include <magick/MagickCore.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "odl_test_support.h"

namespace {

// The next component: records the offers and the data, answers as scripted.
class ImageSink : public ODL_TBase {
 public:
  explicit ImageSink(ODL_TEnvironment* env) : ODL_TBase(env) {}
  struct Offer {
    std::string name;
    bool named;
    double m[6];
    uint32_t planes, request;
    OfferedDataMode offered;
    RequestedDataMode requested;
  };
  std::vector<Offer> offers;
  std::vector<uint8_t> data;
  std::vector<int64_t> chunks;
  int ends = 0;
  // (offer index, the requested mode to change) -> answer; accept when empty.
  std::function<int32_t(size_t, RequestedDataMode*)> answer;

  int32_t ObjectImage(uint32_t, const char* name, int32_t, const double m[6], uint32_t planes, uint32_t request,
                      uint32_t, const OfferedDataMode* offered, RequestedDataMode* requested,
                      const ImageHints*) override {
    Offer o{name ? name : "", name != nullptr, {}, planes, request, *offered, *requested};
    std::memcpy(o.m, m, sizeof o.m);
    offers.push_back(o);
    return answer ? answer(offers.size() - 1, requested) : ODL_AcceptImageAsIs;
  }
  void EndObjectImage() override { ++ends; }
  void Binary(int64_t length, const void* bytes) override {
    chunks.push_back(length);
    const auto* b = static_cast<const uint8_t*>(bytes);
    data.insert(data.end(), b, b + length);
  }
};

struct Chain {
  ODL_TEnvironment* env = ODL_ContextAddRef(new ODL_TEnvironment());
  ImageSink* sink;
  ODL_TPipeSubSample* pipe;
  // controller, when given, is the environment's "Controller" (handed over) instead of the default.
  explicit Chain(VURO_Object* controller = nullptr) {
    if (controller) env->Set(ODL_ENTRY_CONTROLLER, controller, ODL_TYPE_OBJECT_GIVEN);
    ODL_PrepareEnvironment(nullptr, nullptr, env);
    sink = static_cast<ImageSink*>(ODL_ConsumerAddRef(new ImageSink(ODL_ContextAddRef(env))));
    pipe = ODL_NewPipeSubSample(ODL_ContextAddRef(env));
    pipe->Link(ODL_ConsumerAddRef(sink));
    // In a page the matrix maps to device pixels; the resolutions are taken in points.
    pipe->JobStructure(ODL_BEGINJOB, nullptr, 0);
    pipe->JobStructure(ODL_BEGINPAGE, nullptr, 0);
  }
  ~Chain() {
    ODL_ConsumerRelease(pipe);
    ODL_ConsumerRelease(sink);
    ODL_ContextRelease(env);
  }
  void Set(const char* option, int32_t value) { pipe->Option(option, &value, ODL_TYPE_INT); }
};

// An image matrix placing columns x rows pixels at the resolutions given (pixels per inch).
std::vector<double> Placement(double columnRes, double rowRes) { return {72 / columnRes, 0, 0, 72 / rowRes, 0, 0}; }

OfferedDataMode Offered(uint32_t rows, uint32_t columns, uint32_t bits = 8,
                        int32_t organisation = ODL_PIXEL_INTERLEAVED, int32_t type = ODL_BASIC) {
  return {rows, columns, bits, ODL_ALPHA_NONE, organisation, type, nullptr};
}

int32_t Offer(Chain& c, const OfferedDataMode& o, uint32_t planes, double columnRes, double rowRes,
              uint32_t request = 0, RequestedDataMode* requested = nullptr, const char* name = "img",
              int32_t type = ODL_SINGLE_TONE) {
  RequestedDataMode local = ODL_DefaultRequestedMode(o);
  const std::vector<double> m = Placement(columnRes, rowRes);
  return c.pipe->ObjectImage(1, name, type, m.data(), planes, request, 0, &o, requested ? requested : &local, nullptr);
}

// The triangle filter as the image zoom defines it, evaluated directly: the weights of output
// sample i of an axis of n inputs scaled to m, truncated to 1/65536.
std::vector<std::pair<int, int64_t>> Weights(int n, int m, int i) {
  const double s = static_cast<double>(n) / m, c = (i + 0.5) * s;
  auto F = [&](double x) {  // the integral of the triangle up to x
    if (x <= c - s) return 0.0;
    if (x <= c) return (x - c + s) * (x - c + s) / (2 * s);
    if (x < c + s) return s - (c + s - x) * (c + s - x) / (2 * s);
    return s;
  };
  const int lo = std::max(0, static_cast<int>(std::floor((i - 0.5) * s)));
  const int hi = std::min(n - 1, static_cast<int>(std::floor((i + 1.5) * s)));
  double sum = 0;
  for (int k = lo; k <= hi; ++k) sum += F(k + 1) - F(k);
  std::vector<std::pair<int, int64_t>> w;
  for (int k = lo; k <= hi; ++k) w.push_back({k, static_cast<int64_t>(65536.0 * (F(k + 1) - F(k)) / sum)});
  if (w.size() == 1) w[0].second = 65536;
  return w;
}

// One plane (rows x columns, row-major) resampled to newRows x newColumns: along the columns,
// rounded to 8 bits, then along the rows.
std::vector<uint8_t> Formula(const std::vector<uint8_t>& plane, int rows, int columns, int newRows, int newColumns) {
  std::vector<uint8_t> across(static_cast<size_t>(rows) * newColumns), out(static_cast<size_t>(newRows) * newColumns);
  for (int j = 0; j < newColumns; ++j) {
    const auto w = Weights(columns, newColumns, j);
    for (int y = 0; y < rows; ++y) {
      int64_t sum = 32768;
      for (auto [k, v] : w) sum += v * plane[static_cast<size_t>(y) * columns + k];
      across[static_cast<size_t>(y) * newColumns + j] = static_cast<uint8_t>(std::min<int64_t>(sum >> 16, 255));
    }
  }
  for (int i = 0; i < newRows; ++i) {
    const auto w = Weights(rows, newRows, i);
    for (int x = 0; x < newColumns; ++x) {
      int64_t sum = 32768;
      for (auto [k, v] : w) sum += v * across[static_cast<size_t>(k) * newColumns + x];
      out[static_cast<size_t>(i) * newColumns + x] = static_cast<uint8_t>(std::min<int64_t>(sum >> 16, 255));
    }
  }
  return out;
}

// A test picture: smooth gradients and waves with a little noise, per plane.
std::vector<std::vector<uint8_t>> Picture(int rows, int columns, int planes, bool noisy = false) {
  std::mt19937 random(7);
  std::vector<std::vector<uint8_t>> p(static_cast<size_t>(planes), std::vector<uint8_t>(size_t(rows) * columns));
  for (int c = 0; c < planes; ++c)
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < columns; ++x) {
        double v =
            127.5 + 60 * std::sin(x * (0.05 + 0.01 * c)) * std::cos(y * 0.037) + 60.0 * (x + y) / (rows + columns) - 30;
        if (noisy) v += static_cast<int>(random() % 41) - 20;
        p[size_t(c)][size_t(y) * columns + x] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
      }
  return p;
}

// The planes in an organisation's byte order.
std::vector<uint8_t> Organise(const std::vector<std::vector<uint8_t>>& planes, int rows, int columns,
                              int32_t organisation) {
  const size_t n = planes.size();
  std::vector<uint8_t> out;
  out.reserve(n * size_t(rows) * columns);
  if (organisation == ODL_PIXEL_INTERLEAVED) {
    for (size_t i = 0; i < size_t(rows) * columns; ++i)
      for (size_t c = 0; c < n; ++c) out.push_back(planes[c][i]);
  } else if (organisation == ODL_LINE_INTERLEAVED) {
    for (int y = 0; y < rows; ++y)
      for (size_t c = 0; c < n; ++c)
        out.insert(out.end(), planes[c].begin() + y * columns, planes[c].begin() + (y + 1) * columns);
  } else {
    for (size_t c = 0; c < n; ++c) out.insert(out.end(), planes[c].begin(), planes[c].end());
  }
  return out;
}

void Send(ODL_TBase* head, const std::vector<uint8_t>& data, size_t chunk) {
  for (size_t at = 0; at < data.size(); at += chunk)
    head->Binary(static_cast<int64_t>(std::min(chunk, data.size() - at)), data.data() + at);
}

// ImageMagick's triangle-filter resize of one 8-bit plane.
std::vector<uint8_t> MagickResize(const std::vector<uint8_t>& plane, int rows, int columns, int newRows,
                                  int newColumns) {
  static const bool started = [] {
    MagickCoreGenesis(nullptr, MagickFalse);
    return true;
  }();
  (void)started;
  ExceptionInfo* exception = AcquireExceptionInfo();
  Image* image = ConstituteImage(size_t(columns), size_t(rows), "I", CharPixel, plane.data(), exception);
  Image* resized =
      image ? ResizeImage(image, size_t(newColumns), size_t(newRows), TriangleFilter, 1.0, exception) : nullptr;
  std::vector<uint8_t> out(size_t(newRows) * newColumns);
  if (resized)
    ExportImagePixels(resized, 0, 0, size_t(newColumns), size_t(newRows), "I", CharPixel, out.data(), exception);
  EXPECT_NE(resized, nullptr);
  if (resized) DestroyImage(resized);
  if (image) DestroyImage(image);
  DestroyExceptionInfo(exception);
  return out;
}

}  // namespace

TEST(SubSamplePipe, NewSizesOfAnAxis) {
  struct Case {
    uint32_t n;
    double r;
    int32_t m;
    uint32_t want;
  } cases[] = {
      {3000, 300, 300, 3000},  // at the maximum: passes
      {3000, 600, 300, 1500},  // twice the maximum: halved
      {100, 312.5, 300, 100},  // 96 is within 5 % of 100
      {100, 750, 300, 70},     // 40 is raised to 70
      {60, 600, 300, 30},      // small axes are not raised
      {3000, 600, 0, 3000},    // no maximum
      {3000, 200, 300, 3000},  // below the maximum: never enlarged by it
  };
  for (const Case& c : cases)
    EXPECT_EQ(ODL_TPipeSubSample::NewCount(c.n, c.r, c.m, 0, 0, false, 0), c.want) << c.n << " at " << c.r;
  // A target outside its tolerance sets the size, upwards too; inside it the maximum rules.
  EXPECT_EQ(ODL_TPipeSubSample::NewCount(100, 100, 0, 200, 10, false, 0), 200u);
  EXPECT_EQ(ODL_TPipeSubSample::NewCount(100, 195, 0, 200, 10, false, 0), 100u);
  EXPECT_EQ(ODL_TPipeSubSample::NewCount(100, 400, 0, 200, 10, false, 0), 70u);
  // Degenerate resolutions keep the axis.
  EXPECT_EQ(ODL_TPipeSubSample::NewCount(100, HUGE_VAL, 300, 0, 0, false, 0), 100u);
  EXPECT_EQ(ODL_TPipeSubSample::NewCount(100, NAN, 300, 0, 0, false, 0), 100u);
}

TEST(SubSamplePipe, FixedPointFriendlySizes) {
  auto err = [](int64_t k) { return std::fabs(k * std::floor(65536.0 / k + 0.5) / 65536 - 1) * 100; };
  // A power of two is exact and stays.
  EXPECT_EQ(ODL_TPipeSubSample::PdfillCount(64, 1000, nullptr), 64u);
  EXPECT_EQ(ODL_TPipeSubSample::PdfillCount(1, 1000, nullptr), 1u);
  for (uint32_t s : {100u, 300u, 1500u, 5000u}) {
    const uint32_t k = ODL_TPipeSubSample::PdfillCount(s, 720, nullptr);
    if (err(s) * 7.2 <= 0.1 && err(s) <= 0.05) {
      EXPECT_EQ(k, s);
      continue;
    }
    // Near s, and either good for the extent or the power of two that bounds the search.
    EXPECT_LE(std::fabs(double(k) - s) / s, 1.0) << s;
    EXPECT_TRUE(err(k) * 7.2 < 0.1 || (k & (k - 1)) == 0) << s << " -> " << k;
  }
}

TEST(SubSamplePipe, NegotiatesSizesNamesAndMatrices) {
  Chain c;
  c.Set("CTPPI", 300);
  const OfferedDataMode o = Offered(3000, 3000);
  EXPECT_EQ(Offer(c, o, 1, 300, 300), ODL_AcceptImageAsIs);
  ASSERT_EQ(c.sink->offers.size(), 1u);
  EXPECT_EQ(c.sink->offers[0].name, "img");
  EXPECT_EQ(c.sink->offers[0].offered.rows, 3000u);
  EXPECT_EQ(c.pipe->Mode(), 0);
  c.pipe->EndObjectImage();

  EXPECT_EQ(Offer(c, o, 1, 600, 600), ODL_AcceptImageAsIs);
  ASSERT_EQ(c.sink->offers.size(), 2u);
  const ImageSink::Offer& got = c.sink->offers[1];
  EXPECT_EQ(got.name, "img-sbsmpl(0.500000,0.500000)");
  EXPECT_EQ(got.offered.rows, 1500u);
  EXPECT_EQ(got.offered.columns, 1500u);
  EXPECT_EQ(got.requested.rows, 1500u);
  EXPECT_EQ(got.requested.bottom, 1500);
  EXPECT_EQ(got.requested.right, 1500);
  ExpectMatrix(got.m, {0.24, 0, 0, 0.24, 0, 0}, 1e-12);
  EXPECT_EQ(c.pipe->Mode(), 1);
  c.pipe->EndObjectImage();
  EXPECT_EQ(c.pipe->Mode(), 0);
  EXPECT_EQ(c.sink->ends, 2);

  // No name stays no name; the default options resample nothing.
  RequestedDataMode r = ODL_DefaultRequestedMode(o);
  const std::vector<double> m = Placement(600, 600);
  c.pipe->ObjectImage(1, nullptr, ODL_SINGLE_TONE, m.data(), 1, 0, 0, &o, &r, nullptr);
  EXPECT_FALSE(c.sink->offers.back().named);
  c.pipe->EndObjectImage();
  c.pipe->Reset();
  c.pipe->Link(ODL_ConsumerAddRef(c.sink));
  Offer(c, o, 1, 6000, 6000);
  EXPECT_EQ(c.sink->offers.back().offered.rows, 3000u);
  c.pipe->EndObjectImage();
}

TEST(SubSamplePipe, AnswersAndRefusals) {
  Chain c;
  MessageLog log(c.env);
  c.Set("CTPPI", 300);
  const OfferedDataMode o = Offered(600, 600);
  // Indexed: the pipe asks for the type change itself; the next offer reaches downstream as 0.
  EXPECT_EQ(Offer(c, o, 1, 600, 600, 0, nullptr, "ix", ODL_INDEXED), ODL_RequestImageTypeChange);
  EXPECT_TRUE(c.sink->offers.empty());
  EXPECT_EQ(Offer(c, o, 1, 600, 600, 1), ODL_AcceptImageAsIs);
  ASSERT_EQ(c.sink->offers.size(), 1u);
  EXPECT_EQ(c.sink->offers[0].request, 0u);
  c.pipe->EndObjectImage();
  Offer(c, o, 1, 600, 600, 0, nullptr, "ix", ODL_INDEXED);
  EXPECT_EQ(Offer(c, o, 1, 600, 600, 1, nullptr, "ix", ODL_INDEXED), ODL_RefuseImage);
  EXPECT_TRUE(log.Has("Can't subsample indexed images.  Image <ix> skipped."));

  // Run-length data: the pipe asks for Basic.
  const OfferedDataMode rle = Offered(600, 600, 8, ODL_PIXEL_INTERLEAVED, ODL_RLE);
  RequestedDataMode r = ODL_DefaultRequestedMode(rle);
  EXPECT_EQ(Offer(c, rle, 1, 600, 600, 0, &r), ODL_RequestDataTypeChange);
  EXPECT_EQ(r.dataType, ODL_BASIC);
  EXPECT_EQ(Offer(c, rle, 1, 600, 600, 1, &r, "rle"), ODL_RefuseImage);
  EXPECT_TRUE(log.Has("Can't transform image in correct datatype.  Image <rle> skipped."));

  // Request 200 is refused, 199 is not.
  EXPECT_EQ(Offer(c, o, 1, 600, 600, 200, nullptr, "many"), ODL_RefuseImage);
  EXPECT_TRUE(log.Has("Too many image requests.  Image <many> skipped."));
  EXPECT_EQ(Offer(c, o, 1, 600, 600, 199), ODL_AcceptImageAsIs);
  c.pipe->EndObjectImage();

  // Depths the pipe does not resample pass with a warning.
  const size_t before = c.sink->offers.size();
  c.Set("LPPPI", 300);
  EXPECT_EQ(Offer(c, Offered(600, 600, 1), 2, 600, 600, 0, nullptr, "two"), ODL_AcceptImageAsIs);
  EXPECT_TRUE(log.Has("Can not subsample multichannel non-8 bit image <two>."));
  EXPECT_EQ(c.sink->offers.back().offered.rows, 600u);
  c.pipe->EndObjectImage();
  EXPECT_EQ(Offer(c, Offered(600, 600, 4), 1, 600, 600, 0, nullptr, "four"), ODL_AcceptImageAsIs);
  EXPECT_TRUE(log.Has("Subsampling non 1-bit/8-bit image <four> is not supported."));
  EXPECT_EQ(c.sink->offers.back().offered.columns, 600u);
  EXPECT_EQ(c.sink->offers.size(), before + 2);
  c.pipe->EndObjectImage();

  // A zoom that refuses its factor: EndObjectImage goes downstream and the image is refused.
  const int32_t one = 1;
  c.pipe->Option("PDFILL", &one, ODL_TYPE_BOOLEAN);
  c.Set("CTPPI", 1);
  const int ends = c.sink->ends;
  EXPECT_EQ(Offer(c, Offered(1000, 1000), 1, 1000, 1000), ODL_RefuseImage);
  EXPECT_TRUE(log.Has("Subsample initialisation failed"));
  EXPECT_EQ(c.sink->ends, ends + 1);

  // Options of the wrong type.
  c.pipe->Option("CTPPI", "x", ODL_TYPE_TEXT);
  EXPECT_TRUE(log.Has("Option <CTPPI> has wrong type in ODL_TPipeSubSample"));
}

TEST(SubSamplePipe, RegionsAndRequestedResampling) {
  Chain c;
  c.Set("CTPPI", 300);
  // Rows 10 to 20 of an image halved in height are rows 20 to 40 of the original.
  c.sink->answer = [](size_t i, RequestedDataMode* r) {
    if (i > 0) return int32_t(ODL_AcceptImageAsIs);
    r->top = 10;
    r->bottom = 20;
    r->left = 5;
    r->right = 7;
    return int32_t(ODL_RequestRegionOfInterest);
  };
  const OfferedDataMode o = Offered(200, 200);
  RequestedDataMode r = ODL_DefaultRequestedMode(o);
  EXPECT_EQ(Offer(c, o, 1, 600, 600, 0, &r), ODL_RequestRegionOfInterest);
  EXPECT_EQ(c.sink->offers[0].offered.rows, 100u);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.bottom, 40);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.right, 14);
  EXPECT_EQ(r.rows, 200u);
  EXPECT_EQ(r.columns, 200u);

  // Without a maximum, a requested resampling marked expensive is done by the pipe.
  Chain d;
  d.sink->answer = [](size_t i, RequestedDataMode* q) {
    if (i > 0) return int32_t(ODL_AcceptImageAsIs);
    q->rows = 200;
    q->columns = 160;
    q->expensiveResampling = 1;
    q->resamplingDelta = 1;
    return int32_t(ODL_RequestSubOrSuperSampling);
  };
  const OfferedDataMode big = Offered(400, 320);
  RequestedDataMode q = ODL_DefaultRequestedMode(big);
  EXPECT_EQ(Offer(d, big, 1, 300, 300, 0, &q), ODL_RequestSubOrSuperSampling);
  q = ODL_DefaultRequestedMode(big);
  EXPECT_EQ(Offer(d, big, 1, 300, 300, 1, &q), ODL_AcceptImageAsIs);
  ASSERT_EQ(d.sink->offers.size(), 2u);
  EXPECT_EQ(d.sink->offers[1].offered.rows, 200u);
  EXPECT_EQ(d.sink->offers[1].offered.columns, 160u);
  EXPECT_EQ(d.sink->offers[1].request, 1u);
  EXPECT_EQ(d.pipe->Mode(), 1);
  d.pipe->EndObjectImage();
}

// Every organisation, plane count and scale, the data whole or in odd chunks: the rows downstream
// equal the formula evaluated directly, one Binary call per row of the declared size.
TEST(SubSamplePipe, ResampledDataEqualTheFormula) {
  struct Scale {
    double res;  // placed at; the maximum is 300
    double target;
  } scales[] = {{600, 0}, {900, 0}, {811, 0}, {300, 500}};  // halves, thirds, 0.37, enlarged 5/3
  const int rows = 90, columns = 75;
  for (int32_t organisation : {ODL_PIXEL_INTERLEAVED, ODL_LINE_INTERLEAVED, ODL_PLANE_INTERLEAVED})
    for (uint32_t planes : {1u, 3u, 4u})
      for (const Scale& s : scales)
        for (size_t chunk : {size_t(1) << 30, size_t(7)}) {
          SCOPED_TRACE(testing::Message() << "organisation " << organisation << " planes " << planes << " at " << s.res
                                          << " target " << s.target << " chunk " << chunk);
          Chain c;
          if (s.target == 0) c.Set("CTPPI", 300);
          const OfferedDataMode o = Offered(rows, columns, 8, organisation);
          if (s.target > 0) {
            const double target = s.target;
            c.sink->answer = [target, &o](size_t i, RequestedDataMode* q) {
              if (i > 0) return int32_t(ODL_AcceptImageAsIs);
              q->rows = static_cast<uint32_t>(o.rows * target / 300);
              q->columns = static_cast<uint32_t>(o.columns * target / 300);
              q->expensiveResampling = 1;
              return int32_t(ODL_RequestSubOrSuperSampling);
            };
            ASSERT_EQ(Offer(c, o, planes, s.res, s.res), ODL_RequestSubOrSuperSampling);
            ASSERT_EQ(Offer(c, o, planes, s.res, s.res, 1), ODL_AcceptImageAsIs);
          } else {
            ASSERT_EQ(Offer(c, o, planes, s.res, s.res), ODL_AcceptImageAsIs);
          }
          const OfferedDataMode& down = c.sink->offers.back().offered;
          const int newRows = int(down.rows), newColumns = int(down.columns);
          ASSERT_NE(newRows, rows);
          const auto picture = Picture(rows, columns, int(planes));
          Send(c.pipe, Organise(picture, rows, columns, organisation), chunk);
          c.pipe->EndObjectImage();
          std::vector<std::vector<uint8_t>> want;
          for (const auto& p : picture) want.push_back(Formula(p, rows, columns, newRows, newColumns));
          const std::vector<uint8_t> expected = Organise(want, newRows, newColumns, organisation);
          ASSERT_EQ(c.sink->data.size(), expected.size());
          EXPECT_TRUE(c.sink->data == expected);
          const int64_t row = organisation == ODL_PIXEL_INTERLEAVED ? int64_t(newColumns) * planes : newColumns;
          for (int64_t n : c.sink->chunks) ASSERT_EQ(n, row);
        }
}

TEST(SubSamplePipe, LineArtIsResampledAsBytesAndThresholded) {
  const int rows = 120, columns = 101;
  Chain c;
  c.Set("LPPPI", 600);
  const OfferedDataMode o = Offered(rows, columns, 1);
  ASSERT_EQ(Offer(c, o, 1, 1500, 1500), ODL_AcceptImageAsIs);
  const int newRows = int(c.sink->offers.back().offered.rows), newColumns = int(c.sink->offers.back().offered.columns);
  EXPECT_EQ(newRows, 70);  // 48 raised to 70
  EXPECT_EQ(newColumns, 70);
  EXPECT_EQ(c.pipe->Mode(), 2);
  // A disc and stripes, packed most significant bit first.
  const int stride = (columns + 7) / 8;
  std::vector<uint8_t> packed(size_t(rows) * stride), bytes(size_t(rows) * columns);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < columns; ++x) {
      const bool set = (x - 50) * (x - 50) + (y - 60) * (y - 60) < 1600 || (x / 9) % 3 == 0;
      bytes[size_t(y) * columns + x] = set ? 255 : 0;
      if (set) packed[size_t(y) * stride + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
  Send(c.pipe, packed, 5);
  c.pipe->EndObjectImage();
  const std::vector<uint8_t> grey = Formula(bytes, rows, columns, newRows, newColumns);
  const int outStride = (newColumns + 7) / 8;
  std::vector<uint8_t> want(size_t(newRows) * outStride);
  for (int y = 0; y < newRows; ++y)
    for (int x = 0; x < newColumns; ++x)
      if (grey[size_t(y) * newColumns + x] >= 128) want[size_t(y) * outStride + x / 8] |= uint8_t(0x80 >> (x % 8));
  EXPECT_TRUE(c.sink->data == want);
}

TEST(SubSamplePipe, AgreesWithImageMagickWithinOneLevel) {
  const int rows = 600, columns = 800;
  const auto picture = Picture(rows, columns, 1);
  for (double res : {600.0, 900.0, 1234.0}) {
    Chain c;
    c.Set("CTPPI", 300);
    const OfferedDataMode o = Offered(rows, columns);
    ASSERT_EQ(Offer(c, o, 1, res, res), ODL_AcceptImageAsIs);
    const int newRows = int(c.sink->offers.back().offered.rows),
              newColumns = int(c.sink->offers.back().offered.columns);
    Send(c.pipe, picture[0], size_t(1) << 20);
    c.pipe->EndObjectImage();
    const std::vector<uint8_t> peer = MagickResize(picture[0], rows, columns, newRows, newColumns);
    ASSERT_EQ(c.sink->data.size(), peer.size());
    int worst = 0;
    for (size_t i = 0; i < peer.size(); ++i) worst = std::max(worst, std::abs(int(c.sink->data[i]) - int(peer[i])));
    EXPECT_LE(worst, 1) << "at " << res << " ppi to " << newColumns << " x " << newRows;
  }
}

// Four planes (CMYK) reduced to a third: every plane within one level of ImageMagick's resize of
// the same plane, with noise that the two filters weigh slightly differently.
TEST(SubSamplePipe, FourPlanesAgreeWithImageMagickWithinOneLevel) {
  const int rows = 300, columns = 400;
  const auto picture = Picture(rows, columns, 4, true);
  Chain c;
  c.Set("CTPPI", 300);
  ASSERT_EQ(Offer(c, Offered(rows, columns), 4, 900, 900), ODL_AcceptImageAsIs);
  const int newRows = int(c.sink->offers.back().offered.rows), newColumns = int(c.sink->offers.back().offered.columns);
  EXPECT_EQ(newColumns, 134);
  Send(c.pipe, Organise(picture, rows, columns, ODL_PIXEL_INTERLEAVED), 4096);
  c.pipe->EndObjectImage();
  ASSERT_EQ(c.sink->data.size(), size_t(newRows) * newColumns * 4);
  for (int p = 0; p < 4; ++p) {
    const std::vector<uint8_t> peer = MagickResize(picture[size_t(p)], rows, columns, newRows, newColumns);
    int worst = 0;
    for (size_t i = 0; i < peer.size(); ++i)
      worst = std::max(worst, std::abs(int(c.sink->data[i * 4 + size_t(p)]) - int(peer[i])));
    EXPECT_LE(worst, 1) << "plane " << p;
  }
}

// Enlarging line-interleaved data with a held-back buffer that cannot grow: the rows it cannot
// keep go out as zeros, so the declared size still holds.
TEST(SubSamplePipe, HeldBackRowsThatCannotBeKeptArePadded) {
  const int64_t saved = ODL_TPipeSubSample::heldGroupsMax;
  ODL_TPipeSubSample::heldGroupsMax = 1;
  Chain c;
  MessageLog log(c.env);
  c.sink->answer = [](size_t i, RequestedDataMode* q) {
    if (i > 0) return int32_t(ODL_AcceptImageAsIs);
    q->rows = 30;  // three output rows per input row
    q->columns = 20;
    q->expensiveResampling = 1;
    return int32_t(ODL_RequestSubOrSuperSampling);
  };
  const OfferedDataMode o = Offered(10, 20, 8, ODL_LINE_INTERLEAVED);
  Offer(c, o, 2, 300, 300);
  ASSERT_EQ(Offer(c, o, 2, 300, 300, 1), ODL_AcceptImageAsIs);
  const auto picture = Picture(10, 20, 2);
  Send(c.pipe, Organise(picture, 10, 20, ODL_LINE_INTERLEAVED), 1 << 20);
  c.pipe->EndObjectImage();
  ODL_TPipeSubSample::heldGroupsMax = saved;
  EXPECT_EQ(c.sink->data.size(), size_t(30 * 20 * 2));
  EXPECT_TRUE(log.Has("Out of memory"));
  // The rows it kept are right: the first two that each input row yields (the first goes out at
  // once, the second is the one group the buffer holds).
  std::vector<std::vector<uint8_t>> want;
  for (const auto& p : picture) want.push_back(Formula(p, 10, 20, 30, 20));
  auto last = [](int i) { return Weights(10, 30, i).back().first; };
  for (int y = 0, k = 0; y < 30; ++y, ++k) {
    if (y > 0 && last(y) != last(y - 1)) k = 0;
    for (int p = 0; p < 2; ++p) {
      const uint8_t* got = c.sink->data.data() + (size_t(y) * 2 + p) * 20;
      if (k >= 2)
        EXPECT_EQ(std::count(got, got + 20, 0), 20) << y;
      else
        EXPECT_EQ(std::memcmp(got, want[size_t(p)].data() + y * 20, 20), 0) << y;
    }
  }
}

TEST(SubSamplePipe, ReportsCarryTheirSourceLines) {
  Chain c(NewLineRecordingControl());
  c.Set("CTPPI", 300);
  const OfferedDataMode o = Offered(600, 600);
  // Options.
  c.pipe->Option("CTPPI", "x", ODL_TYPE_TEXT);
  EXPECT_EQ(ReportedLineOf("Option <CTPPI> has wrong type"), 237);
  // Requests and refusals of the negotiation.
  EXPECT_EQ(Offer(c, o, 1, 600, 600, 200, nullptr, "many"), ODL_RefuseImage);
  EXPECT_EQ(ReportedLineOf("Too many image requests"), 264);
  c.Set("LPPPI", 300);
  Offer(c, Offered(600, 600, 1), 2, 600, 600, 0, nullptr, "two");
  c.pipe->EndObjectImage();
  EXPECT_EQ(ReportedLineOf("Can not subsample multichannel"), 282);
  Offer(c, Offered(600, 600, 4), 1, 600, 600, 0, nullptr, "four");
  c.pipe->EndObjectImage();
  EXPECT_EQ(ReportedLineOf("Subsampling non 1-bit/8-bit"), 276);
  Offer(c, o, 1, 600, 600, 0, nullptr, "ix", ODL_INDEXED);
  Offer(c, o, 1, 600, 600, 1, nullptr, "ix", ODL_INDEXED);
  EXPECT_EQ(ReportedLineOf("Can't subsample indexed images"), 327);
  const OfferedDataMode rle = Offered(600, 600, 8, ODL_PIXEL_INTERLEAVED, ODL_RLE);
  RequestedDataMode r = ODL_DefaultRequestedMode(rle);
  Offer(c, rle, 1, 600, 600, 0, &r);
  Offer(c, rle, 1, 600, 600, 1, &r, "rle");
  EXPECT_EQ(ReportedLineOf("Can't transform image in correct datatype"), 345);
  // A zoom that refuses its factor, for each kind of resampling.
  const int32_t one = 1;
  c.pipe->Option("PDFILL", &one, ODL_TYPE_BOOLEAN);
  c.Set("CTPPI", 1);
  c.Set("LPPPI", 1);
  EXPECT_EQ(Offer(c, Offered(1000, 1000), 1, 1000, 1000), ODL_RefuseImage);
  EXPECT_EQ(ReportedLineOf("Subsample initialisation failed"), 511);
  EXPECT_EQ(Offer(c, Offered(1000, 1000, 8, ODL_LINE_INTERLEAVED), 2, 1000, 1000), ODL_RefuseImage);
  EXPECT_EQ(ReportedLineOf("Subsample initialisation failed"), 519);
  EXPECT_EQ(Offer(c, Offered(1000, 1000, 1), 1, 1000, 1000), ODL_RefuseImage);
  EXPECT_EQ(ReportedLineOf("Subsample initialisation failed"), 550);
  // Every report came at its level.
  for (const ReportedLine& report : ReportedLines())
    EXPECT_TRUE(report.level == ODL_LEVEL_WARNING || report.level == ODL_LEVEL_ERROR) << report.text;
}
