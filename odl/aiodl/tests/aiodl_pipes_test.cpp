// The exporter's pipes into a consumer that writes what reaches it as lines: rasters as bitmaps
// of their opaque pixels (and of their visible ones inside selection groups), 1-bit images as
// image paths filled even-odd, pattern-painted paths as the pattern's cells clipped to them, and
// the chain order of a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "aiodl/aiodl_pipes.h"
#include "aiodl/odlp_aiclass.h"
#include "odl/odl_nullclass.h"
#include "vuro/array_baseclass.h"

namespace {

std::string Hex(const void* data, int64_t length) {
  std::string out;
  const auto* p = static_cast<const uint8_t*>(data);
  for (int64_t i = 0; i < length; ++i) {
    char b[4];
    std::snprintf(b, sizeof b, "%02x", p[i]);
    out += b;
  }
  return out;
}

class Lines : public ODL_TNull {
 public:
  explicit Lines(ODL_TEnvironment* env) : ODL_TNull(env) {}
  int32_t ObjectImage(uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes, uint32_t request,
                      uint32_t instance, const OfferedDataMode* offered, RequestedDataMode* requested,
                      const ImageHints* hints) override {
    lines.push_back("Image planes " + std::to_string(planes) + " bits " + std::to_string(offered->bitsPerSample) +
                    " alpha " + std::to_string(offered->alpha) + " asked alpha " +
                    std::to_string(requested ? requested->alpha : -1));
    return ODL_TNull::ObjectImage(id, name, type, m, planes, request, instance, offered, requested, hints);
  }
  int32_t ObjectImagePath(uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes,
                          uint32_t request, uint32_t instance, const OfferedDataMode* offered,
                          RequestedDataMode* requested, const ImageHints* hints) override {
    // Traced outlines are the stream's business, not this consumer's: the path data is noted.
    (void)id, (void)name, (void)type, (void)m, (void)planes, (void)request, (void)instance, (void)requested,
        (void)hints;
    lines.push_back("ImagePath bits " + std::to_string(offered->bitsPerSample));
    return 0;
  }
  void Binary(int64_t length, const void* data) override { lines.push_back("Binary " + Hex(data, length)); }
  int32_t BinaryImagePath(int64_t length, const void* data) override {
    lines.push_back("PathData " + Hex(data, length));
    return 0;
  }
  void EndObjectImage() override { lines.push_back("EndImage"); }
  void EndObjectImagePath() override { lines.push_back("EndImagePath"); }
  void Render(int32_t mode) override {
    lines.push_back("Render " + std::to_string(mode));
    ODL_TNull::Render(mode);
  }
  int32_t ObjectLineart(uint32_t id, double x, double y, LineartHints* hints) override {
    lines.push_back("Lineart consume " + std::to_string(hints ? hints->consume : -1));
    ODL_TNull::ObjectLineart(id, x, y, hints);
    return 0;  // the geometry is wanted, so that it shows here
  }
  void Moveto(double x, double y) override {
    lines.push_back("Moveto " + std::to_string(int(x)) + " " + std::to_string(int(y)));
    ODL_TNull::Moveto(x, y);
  }
  void NZWClip() override {
    lines.push_back("NZWClip");
    ODL_TNull::NZWClip();
  }
  void EOClip() override {
    lines.push_back("EOClip");
    ODL_TNull::EOClip();
  }
  uint32_t GblDefProc(const char* kind, VURO_Object* params, ODL_TBase** body) override {
    lines.push_back(std::string("GblDefProc ") + kind);
    return ODL_TNull::GblDefProc(kind, params, body);
  }
  void SetColor(int32_t number, const int32_t* colorants, const double* values) override {
    lines.push_back("SetColor " + std::to_string(values ? values[0] : -1));
    ODL_TNull::SetColor(number, colorants, values);
  }
  std::vector<std::string> lines;
};

class Pipes : public ::testing::Test {
 protected:
  void SetUp() override {
    env = ODL_ContextAddRef(new ODL_TEnvironment());
    ODL_PrepareEnvironment(nullptr, nullptr, env);
    sink = static_cast<Lines*>(ODL_ConsumerAddRef(new Lines(ODL_ContextAddRef(env))));
  }
  void TearDown() override {
    ODL_ConsumerRelease(pipe);
    ODL_ConsumerRelease(sink);
    ODL_ContextRelease(env);
  }
  // The pipe made by its factory, linked to the sink.
  template <class Pipe>
  Pipe* Make(ODL_TBase* (*factory)(ODL_TEnvironment*)) {
    pipe = factory(env);
    auto* p = dynamic_cast<Pipe*>(pipe);
    p->Link(ODL_ConsumerAddRef(sink));
    return p;
  }
  // One image of width columns and one line, offered as Basic data.
  int32_t Image(ODL_TBase* to, int32_t type, uint32_t planes, uint32_t bits, int32_t alpha, int32_t organisation,
                uint32_t width, const std::vector<uint8_t>& line, int32_t dataType = ODL_BASIC) {
    const double m[6] = {1, 0, 0, 1, 0, 0};
    OfferedDataMode offered{1, width, bits, alpha, organisation, dataType, nullptr};
    RequestedDataMode requested{};
    requested.alpha = alpha;
    const int32_t r = to->ObjectImage(1, "image", type, m, planes, 1, 1, &offered, &requested, nullptr);
    if (r != -1) {
      to->Binary(static_cast<int64_t>(line.size()), line.data());
      to->EndObjectImage();
    }
    return r;
  }
  ODL_TEnvironment* env = nullptr;
  Lines* sink = nullptr;
  ODL_TBase* pipe = nullptr;
};

VURO_Object* SelectionGroup() {
  VURO_Object* d = VURO_New(VURO_DictClass());
  const int32_t yes = 1;
  VURO_DiPutStringKey(d, &yes, kVURO_Boolean, "Selection");
  return d;
}

}  // namespace

TEST_F(Pipes, RastersBecomeBitmapsOfTheirOpaquePixels) {
  auto* p = Make<ODL_TPipeRaster2Bitmap>(ODL_TPipeRaster2Bitmap_Create);
  EXPECT_STREQ(p->ClassName(), "ODL_TPipeRaster2Bitmap");
  // CMYK and alpha, pixel-interleaved, 9 pixels: alpha 255, 0, 128, 255, then 255 ... 255.
  std::vector<uint8_t> cmyka;
  const uint8_t alphas[9] = {255, 0, 128, 255, 255, 255, 255, 255, 1};
  for (uint8_t a : alphas) cmyka.insert(cmyka.end(), {10, 20, 30, 40, a});
  Image(p, ODL_SINGLE_TONE, 5, 8, ODL_ALPHA_NORMAL, ODL_PIXEL_INTERLEAVED, 9, cmyka);
  // Inside a selection group every pixel that is not fully transparent.
  p->JobStructure("BEGINGROUP", SelectionGroup(), ODL_TYPE_OBJECT_GIVEN);
  p->JobStructure("BEGINGROUP", nullptr, ODL_TYPE_NONE);
  EXPECT_EQ(p->SelectionDepth(), 2);
  Image(p, ODL_SINGLE_TONE, 5, 8, ODL_ALPHA_NORMAL, ODL_PIXEL_INTERLEAVED, 9, cmyka);
  p->JobStructure("ENDGROUP", nullptr, ODL_TYPE_NONE);
  p->JobStructure("ENDGROUP", nullptr, ODL_TYPE_NONE);
  EXPECT_EQ(p->SelectionDepth(), 0);
  // Without alpha: every pixel set, the unused bits of the last byte too.
  Image(p, ODL_SINGLE_TONE, 3, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, 9, std::vector<uint8_t>(27, 7));
  // Line-interleaved 16-bit grey and alpha: the alpha plane follows the grey plane.
  Image(p, ODL_SINGLE_TONE, 2, 16, ODL_ALPHA_NORMAL, ODL_LINE_INTERLEAVED, 2, {0, 1, 0, 2, 0xFF, 0xFF, 0x12, 0x34});
  // An image mask passes unchanged; data that is not Basic is refused.
  Image(p, ODL_IMAGE_MASK, 1, 1, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, 8, {0x5A});
  EXPECT_EQ(Image(p, ODL_SINGLE_TONE, 1, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, 1, {1}, ODL_BASIC + 4), -1);
  EXPECT_EQ(sink->lines,
            (std::vector<std::string>{"Image planes 1 bits 1 alpha 0 asked alpha 0", "Binary 9f00", "EndImage",
                                      "Image planes 1 bits 1 alpha 0 asked alpha 0", "Binary bf80", "EndImage",
                                      "Image planes 1 bits 1 alpha 0 asked alpha 0", "Binary ffff", "EndImage",
                                      "Image planes 1 bits 1 alpha 0 asked alpha 0", "Binary 80", "EndImage",
                                      "Image planes 1 bits 1 alpha 0 asked alpha 0", "Binary 5a", "EndImage"}));
}

TEST_F(Pipes, OneBitImagesBecomeImagePathsFilledEvenOdd) {
  auto* p = Make<ODL_TPipeContourizeBitmap>(ODL_TPipeContourizeBitmap_Create);
  EXPECT_STREQ(p->ClassName(), "ODL_TPipeContourizeBitmap");
  Image(p, ODL_SINGLE_TONE, 1, 1, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, 8, {0xC3});
  Image(p, ODL_SINGLE_TONE, 1, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, 2, {1, 2});
  EXPECT_EQ(sink->lines,
            (std::vector<std::string>{"ImagePath bits 1", "PathData c3", "EndImagePath", "Render 2",
                                      "Image planes 1 bits 8 alpha 0 asked alpha 0", "Binary 0102", "EndImage"}));
}

TEST_F(Pipes, PatternPaintIsReplacedByTheCellsClippedToThePath) {
  auto* p = Make<ODL_TPipeExpandPattern>(ODL_TPipeExpandPattern_Create);
  EXPECT_STREQ(p->ClassName(), "ODL_TPipeExpandPattern");
  // A pattern whose one cell is a filled square, defined through the pipe.
  VURO_Object* params = VURO_New(VURO_DictClass());
  VURO_Object* matrix = VURO_New(VURO_ArrayClass());
  for (double v : {1.0, 0.0, 0.0, 1.0, 0.0, 0.0}) VURO_ArPutDoubleAt(matrix, v, -2);
  VURO_Object* bbox = VURO_New(VURO_ArrayClass());
  for (double v : {0.0, 0.0, 10.0, 10.0}) VURO_ArPutDoubleAt(bbox, v, -2);
  VURO_DiPutStringKey(params, matrix, kVURO_ObjectCopy, "Matrix");
  VURO_DiPutStringKey(params, bbox, kVURO_ObjectCopy, "BBox");
  for (const char* key : {"XStep", "YStep"}) {
    const double ten = 10;
    VURO_DiPutStringKey(params, &ten, kVURO_Double, key);
  }
  // The tiling type is an integer, as the pattern store keeps it.
  const int32_t tiling = 0;
  VURO_DiPutStringKey(params, &tiling, kVURO_Integer, "TilingType");
  const uint32_t pattern = p->GblDefProc("odlduopattern", params, nullptr);
  ASSERT_NE(pattern, 0u);
  const int32_t colorants[2] = {1, 0};
  const double half[1] = {0.5};
  LineartHints fill{};
  fill.consume = ODL_CONSUME_NZW_FILL;
  p->SetColor(1, colorants, half);
  p->ObjectLineart(0, 0, 0, &fill);
  p->Moveto(1, 1);
  p->Lineto(5, 1);
  p->Lineto(5, 5);
  p->ClosePath();
  p->Render(ODL_NZW_FILL);
  p->EndGblDefProc(pattern);
  // The definition stayed with the pipe.
  EXPECT_TRUE(sink->lines.empty()) << sink->lines.front();
  // A path painted with the pattern: the cell clipped to it; then one painted plainly.
  p->SetProcColor(pattern);
  p->ObjectLineart(0, 0, 0, &fill);
  p->Moveto(0, 0);
  p->Lineto(10, 0);
  p->Lineto(10, 10);
  p->ClosePath();
  p->Render(ODL_NZW_FILL);
  const size_t patterned = sink->lines.size();
  const double full[1] = {1};
  p->SetColor(1, colorants, full);
  p->ObjectLineart(0, 0, 0, &fill);
  p->Moveto(20, 20);
  p->Lineto(30, 20);
  p->ClosePath();
  p->Render(ODL_NZW_FILL);
  const std::vector<std::string> before(sink->lines.begin(), sink->lines.begin() + static_cast<long>(patterned));
  const std::vector<std::string> after(sink->lines.begin() + static_cast<long>(patterned), sink->lines.end());
  // The outline as a clip (not painted), then the cell drawn inside it.
  ASSERT_GE(before.size(), 7u) << ::testing::PrintToString(sink->lines);
  EXPECT_EQ(std::vector<std::string>(before.begin(), before.begin() + 3),
            (std::vector<std::string>{"Lineart consume 0", "Moveto 0 0", "NZWClip"}));
  const std::vector<std::string> cell = {"SetColor 0.500000", "Lineart consume " + std::to_string(ODL_CONSUME_NZW_FILL),
                                         "Moveto 1 1", "Render 3"};
  EXPECT_NE(std::search(before.begin(), before.end(), cell.begin(), cell.end()), before.end())
      << ::testing::PrintToString(before);
  EXPECT_EQ(std::count(before.begin(), before.end(), "Render 3"),
            std::count(before.begin(), before.end(), "Moveto 1 1"));
  // A plain colour ends the pattern: the next path is painted as it comes.
  EXPECT_EQ(after,
            (std::vector<std::string>{"SetColor 1.000000", "Lineart consume " + std::to_string(ODL_CONSUME_NZW_FILL),
                                      "Moveto 20 20", "Render 3"}));
  for (const std::string& line : sink->lines) EXPECT_EQ(line.find("GblDefProc"), std::string::npos);
}

// The chain of a run with all three options: Raster2Bitmap, ContourizeBitmap, ExpandPattern,
// then the consumer; a raster with alpha reaches the consumer as a filled image path.
TEST_F(Pipes, TheChainOfARun) {
  ODL_TBase* expand = ODL_TPipeExpandPattern_Create(env);
  ODL_TBase* contour = ODL_TPipeContourizeBitmap_Create(env);
  ODL_TBase* raster = ODL_TPipeRaster2Bitmap_Create(env);
  dynamic_cast<ODL_TPipe*>(expand)->Link(ODL_ConsumerAddRef(sink));
  dynamic_cast<ODL_TPipe*>(contour)->Link(expand);
  dynamic_cast<ODL_TPipe*>(raster)->Link(contour);
  pipe = raster;
  Image(raster, ODL_SINGLE_TONE, 2, 8, ODL_ALPHA_NORMAL, ODL_PIXEL_INTERLEAVED, 2, {9, 255, 9, 0});
  EXPECT_EQ(sink->lines, (std::vector<std::string>{"ImagePath bits 1", "PathData 80", "EndImagePath", "Render 2"}));
}

// An exporter whose main export sends one raster with alpha to the current consumer.
class ImageExporter : public ODLP_TAI {
 public:
  using ODLP_TAI::ODLP_TAI;
  int32_t ExportMain() override {
    const double m[6] = {1, 0, 0, 1, 0, 0};
    const std::vector<uint8_t> line{9, 255, 9, 0};
    OfferedDataMode offered{1, 2, 8, ODL_ALPHA_NORMAL, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
    RequestedDataMode requested{};
    requested.alpha = ODL_ALPHA_NORMAL;
    if (Current()->ObjectImage(1, "image", ODL_SINGLE_TONE, m, 2, 1, 1, &offered, &requested, nullptr) != -1) {
      Current()->Binary(static_cast<int64_t>(line.size()), line.data());
      Current()->EndObjectImage();
    }
    return 0;
  }
};

// Run with the exporter's own pipes: without options the raster reaches the consumer as it was
// sent; with the three options it passes Raster2Bitmap (a bitmap of its opaque pixels), then
// ContourizeBitmap (an image path), so the consumer receives the outline; the stack is empty
// afterwards and the pipes are gone with the chain.
TEST_F(Pipes, TheRunOfTheExporterPutsItsPipesInFront) {
  auto* exporter = new ImageExporter(ODL_ContextAddRef(env));
  ODL_ObjectAddRef(exporter);
  exporter->Run(ODL_ConsumerAddRef(sink));
  EXPECT_EQ(sink->lines,
            (std::vector<std::string>{"Image planes 2 bits 8 alpha 1 asked alpha 1", "Binary 09ff0900", "EndImage"}));
  EXPECT_EQ(exporter->StackDepth(), 0u);

  sink->lines.clear();
  const int32_t on = 1;
  for (const char* name : {"EXPANDPATTERNS", "CONTOURIZEBITMAPS", "PREPARERASTERSFORWUP"})
    exporter->SetOption(name, &on, kVURO_Boolean);
  exporter->Run(ODL_ConsumerAddRef(sink));
  EXPECT_EQ(sink->lines, (std::vector<std::string>{"ImagePath bits 1", "PathData 80", "EndImagePath", "Render 2"}));
  EXPECT_EQ(exporter->StackDepth(), 0u);
  EXPECT_EQ(exporter->Current(), nullptr);
  ODL_ObjectRelease(exporter);
  EXPECT_EQ(sink->refCount, 1);
}
