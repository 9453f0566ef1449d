// Ink-only image declarations: the inks of a placed image declared with a token image of one
// pixel, plain or (spot inks of an image with alpha) as masked squares, and the token image's
// negotiation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aiodl/aiodl_placed.h"
#include "aiodl/odlp_aiclass.h"
#include "odl/odl_keys.h"
#include "odl/odl_nullclass.h"
#include "odlpai_test_support.h"
#include "qxhost/document.h"
#include "qxhost/host.h"
#include "zrw_aisuitemanager.h"
#include "zrw_suites.h"

namespace {

// Stands at the end of the exporter's consumer chain and turns the calls it receives into short
// text lines, in the order they arrive, so a test can compare a whole declaration with a list of
// strings. Colorant and colour calls are also passed on to the base class; the others are answered
// here alone. The fixture's Declare puts this object on the exporter for one call, and the tests
// then read the log through Only.
class DeclLog : public ODL_TNull {
 public:
  explicit DeclLog(ODL_TEnvironment* env) : ODL_TNull(env) {}
  void DefColorant(int32_t index, const char* kind, const char* name, const ColorantAttributes* a) override {
    lines.push_back("def " + std::to_string(index) + " " + kind + " " + name);
    ODL_TNull::DefColorant(index, kind, name, a);
  }
  // Only the first colorant and its value, cut to an integer, are logged: "color 2 63:100" is
  // colour number 2 made of colorant 63 at 100.
  void SetColor(int32_t number, const int32_t* colorants, const double* values) override {
    lines.push_back("color " + std::to_string(number) + " " + std::to_string(colorants[0]) + ":" +
                    std::to_string(int(values[0])));
    ODL_TNull::SetColor(number, colorants, values);
  }
  int32_t ObjectImage(uint32_t, const char*, int32_t type, const double*, uint32_t planes, uint32_t, uint32_t,
                      const OfferedDataMode* offered, RequestedDataMode* requested, const ImageHints*) override {
    // Refuses an offer with alpha by writing the wanted mode into requested and returning the
    // request code. The repeated offer carries no alpha, so it passes this test and is logged as
    // an accepted image.
    if (dropAlpha && offered->alpha != ODL_ALPHA_NONE) {
      requested->alpha = ODL_ALPHA_NONE;
      lines.push_back("image asks without alpha");
      return ODL_RequestAlphaPlaneChange;
    }
    // The plane count includes the alpha plane: two inks with alpha are logged as "planes=3
    // alpha=1".
    lines.push_back("image type=" + std::to_string(type) + " planes=" + std::to_string(planes) +
                    " alpha=" + std::to_string(offered->alpha) + " " + std::to_string(offered->rows) + "x" +
                    std::to_string(offered->columns));
    return 0;
  }
  // Bytes are written as decimals with no separator, so four bytes of 1 read "1111". Values of
  // more than one digit could not be told apart.
  void Binary(int64_t length, const void* data) override {
    std::string bytes;
    for (int64_t i = 0; i < length; ++i) bytes += std::to_string(static_cast<const uint8_t*>(data)[i]);
    lines.push_back("data " + bytes);
  }
  uint32_t GblDefProc(const char*, VURO_Object*, ODL_TBase** body) override {
    // The form is stored in this consumer itself.
    if (body) {
      // The reference the caller passed in is released before it is replaced by a new one to this
      // object, which keeps both counts balanced. The form's content then lands in the same log,
      // between "form n" and "end form n".
      ODL_ConsumerRelease(*body);
      *body = ODL_ConsumerAddRef(this);
    }
    lines.push_back("form " + std::to_string(++procs));
    return procs;
  }
  void EndGblDefProc(uint32_t proc) override { lines.push_back("end form " + std::to_string(proc)); }
  // A null mask ends the masking and is logged as "smask none"; otherwise the group is the number
  // that GblDefProc gave the mask's form.
  void SetSoftMask(const SoftMask* mask) override {
    lines.push_back(mask ? "smask " + std::to_string(mask->group) : "smask none");
  }
  void BlendMode(int32_t mode) override { lines.push_back("blend " + std::to_string(mode)); }
  void ExecProc(uint32_t proc, VURO_Object*) override { lines.push_back("exec " + std::to_string(proc)); }
  int32_t ObjectLineart(uint32_t, double, double, LineartHints*) override {
    lines.push_back("square");
    return 0;
  }
  std::vector<std::string> lines;
  bool dropAlpha = false;
  // The last form number given out. Numbers start at 1, and a form opened inside form 1 gets 2.
  uint32_t procs = 0;
};

// Keeps the lines that start with one of the prefixes, in their logged order. A prefix is plain
// text: "color 6" would also match "color 62", so a trailing blank is needed to pick out one
// number.
std::vector<std::string> Only(const std::vector<std::string>& lines, std::initializer_list<const char*> prefixes) {
  std::vector<std::string> out;
  for (const std::string& l : lines)
    for (const char* p : prefixes)
      if (l.rfind(p, 0) == 0) {
        // A line is taken once even if several prefixes match it.
        out.push_back(l);
        break;
      }
  return out;
}

// Holds one reference each to the exporter and the log, while the placed art belongs to the host
// document.
class InkDeclarations : public ::testing::Test {
 protected:
  void SetUp() override {
    doc = &StartHostDocument(
        {},
        {kSPBasicSuite, kSPSuitesSuite, kAIArtSuite, kAIPlacedSuite, kAIRasterSuite, kAIBlendStyleSuite,
         kAICustomColorSuite, kAIDocumentSuite, kAIArtStyleSuite, kAIMaskSuite, kAIDictionarySuite},
        200, 200);
    exporter = new ODLP_TAI(nullptr);
    ODL_ObjectAddRef(exporter);
    // The log is built on the exporter's environment, so the exporter has to exist first.
    log = new DeclLog(ODL_ContextAddRef(exporter->Environment()));
    ODL_ConsumerAddRef(log);
    placed = &doc->addPlaced(*doc->layers[0]->group, "/images/x.tif", AIRealRect{0, 10, 10, 0});
  }
  void TearDown() override {
    // Released in the reverse order of SetUp, with the host suites last.
    ODL_ConsumerRelease(log);
    ODL_ObjectRelease(exporter);
    ZRW_AISuiteManager::Instance().ReleaseAll();
  }
  // The placed content holds a raster with alpha.
  void GiveAlpha() {
    AIRasterRecord rec{};
    rec.bounds = AIRect{0, 0, 1, 1};
    // One pixel of four CMYK bytes and one alpha byte: 5 bytes, 40 bits.
    rec.byteWidth = 5;
    rec.bitsPerPixel = 40;
    rec.colorSpace = kCMYKColorSpace | kColorSpaceHasAlpha;
    doc->addRaster(*placed->children[0], rec, {0, 0, 0, 0, 255}, AIRealMatrix{1, 0, 0, 1, 0, 0});
  }
  // Runs one declaration with the log as consumer and returns its result code. The exporter gets a
  // reference of its own, so the log can still be read after the pop.
  int32_t Declare(const std::vector<ODLPAI_ImageInk>& inks, int32_t space = 255) {
    exporter->PushConsumer(ODL_ConsumerAddRef(log));
    const int32_t result = exporter->PlacedHandler().DeclareImageInks(
        reinterpret_cast<AIArtHandle>(placed), "/images/x.tif", false, space, false, inks, false);
    exporter->PopConsumer();
    return result;
  }
  static ODLPAI_ImageInk Ink(const char* name, const char* type) {
    ODLPAI_ImageInk ink;
    ink.name = name;
    ink.type = type;
    return ink;
  }
  qxhost::Document* doc = nullptr;
  qxhost::Art* placed = nullptr;
  ODLP_TAI* exporter = nullptr;
  DeclLog* log = nullptr;
};

}  // namespace

TEST_F(InkDeclarations, ProcessInksWithOneTokenPixel) {
  EXPECT_EQ(
      Declare({Ink("Cyan", "process"), Ink("Magenta", "process"), Ink("Yellow", "process"), Ink("Black", "process")}),
      0);
  // Four inks make four planes, and the single pixel has a 1 in each, hence "1111". With "form"
  // among the prefixes, the comparison also shows that no form was opened.
  EXPECT_EQ(Only(log->lines, {"def", "color 1", "color 2", "color 3", "color 4", "image", "data", "form"}),
            (std::vector<std::string>{"def 1 process Cyan", "color 1 1:100", "def 2 process Magenta", "color 2 2:100",
                                      "def 3 process Yellow", "color 3 3:100", "def 4 process Black", "color 4 4:100",
                                      "image type=1 planes=4 alpha=0 1x1", "data 1111"}));
}

TEST_F(InkDeclarations, GreyWithoutInksAndNothingToDeclare) {
  // The grey colour space alone is enough for one plane, and no colorant is defined for it.
  EXPECT_EQ(Declare({}, kGrayColorSpace), 0);
  EXPECT_EQ(Only(log->lines, {"def", "image", "data"}),
            (std::vector<std::string>{"image type=1 planes=1 alpha=0 1x1", "data 1"}));
  log->lines.clear();
  // With neither inks nor a grey space there is nothing to declare, and the result is the same
  // code as for too many inks.
  EXPECT_EQ(Declare({}, 255), ODLPAI_Code("ncol"));
  EXPECT_TRUE(Only(log->lines, {"def", "image"}).empty());
}

TEST_F(InkDeclarations, AlphaDroppedWhenTheConsumerAsks) {
  GiveAlpha();
  log->dropAlpha = true;
  EXPECT_EQ(Declare({Ink("Black", "process")}), 0);
  // The refused offer is followed by no data; the single byte belongs to the second offer, which
  // has the ink's plane only.
  EXPECT_EQ(Only(log->lines, {"image", "data"}),
            (std::vector<std::string>{"image asks without alpha", "image type=1 planes=1 alpha=0 1x1", "data 1"}));
}

TEST_F(InkDeclarations, SpotInksOfAnImageWithAlphaAsMaskedSquares) {
  GiveAlpha();
  // "Gold" has no colour in the document (no ink book knows it): the simulation pipe between the
  // declaration and the consumer gives it the technical "None", with a warning.
  RecordingMessages messages;
  // The exporter is given the address of a local object, so the option is set back to null before
  // the test can leave this scope.
  exporter->SetOption("MESSAGINGINTERFACE_MESSAGES", &messages, kVURO_Ptr);
  EXPECT_EQ(Declare({Ink("Cyan", "process"), Ink("Gold", "QX Test Book")}), 0);
  exporter->SetOption("MESSAGINGINTERFACE_MESSAGES", nullptr, kVURO_Ptr);
  ASSERT_FALSE(messages.entries.empty());
  EXPECT_EQ(messages.entries[0].kind, "warning");
  // The prefix "blend 1" leaves lines for other blend modes out of the comparison.
  EXPECT_EQ(
      Only(log->lines, {"def", "color", "image", "data", "form", "end form", "smask", "blend 1", "square", "exec"}),
      (std::vector<std::string>{// The declarations of the inks on the page.
                                "def 1 process Cyan", "color 1 1:100", "def 63 $technical None", "color 2 63:100",
                                // The outer group: Cyan as itself, the spot ink as None, with the alpha plane.
                                "form 1", "def 1 process Cyan", "color 1 1:100", "def 63 $technical None",
                                "color 2 63:100", "image type=1 planes=3 alpha=1 1x1", "data 111",
                                // The mask of the spot ink: it as Black, everything else None.
                                "form 2", "def 63 $technical None", "color 1 63:100", "def 64 process Black",
                                "color 2 64:100", "image type=1 planes=2 alpha=0 1x1", "data 11", "end form 2",
                                // The square in the spot ink through that mask, multiplied.
                                "smask 2", "blend 1", "def 63 $technical None", "color 1 63:100", "square",
                                "smask none", "end form 1", "exec 1"}));
}

// Colorants 63 and 64 are the technical None and the process Black: an image of 62 inks is
// declared, one of more is refused before anything is sent.
TEST_F(InkDeclarations, AtMostSixtyTwoInks) {
  // The highest accepted count, the first refused one and one far beyond it.
  for (size_t count : {size_t(62), size_t(63), size_t(200)}) {
    SCOPED_TRACE(count);
    std::vector<ODLPAI_ImageInk> inks;
    // Sized in advance so that the strings never move and the c_str() pointers handed to Ink stay
    // valid until Declare returns.
    std::vector<std::string> names(count);
    for (size_t i = 0; i < count; ++i) {
      names[i] = "Ink " + std::to_string(i + 1);
      inks.push_back(Ink(names[i].c_str(), "process"));
    }
    log->lines.clear();
    const int32_t result = Declare(inks);
    const std::vector<std::string> images = Only(log->lines, {"image"});
    if (count <= 62) {
      EXPECT_EQ(result, 0);
      ASSERT_EQ(images.size(), 1u);
      EXPECT_EQ(images[0], "image type=1 planes=62 alpha=0 1x1");
      // No ink of the image takes the reserved numbers.
      for (const std::string& line : Only(log->lines, {"def 63 "})) EXPECT_EQ(line, "def 63 $technical None");
      // These loops also pass when no such line was logged; they only demand that numbers 63 and
      // 64, if defined, have their reserved meaning.
      for (const std::string& line : Only(log->lines, {"def 64 "})) EXPECT_EQ(line, "def 64 process Black");
      EXPECT_TRUE(Only(log->lines, {"color 63 ", "color 64 "}).empty());
      EXPECT_EQ(Only(log->lines, {"color 62 "}).size(), 1u);
    } else {
      EXPECT_EQ(result, ODLPAI_Code("ncol"));
      // The whole log is checked, not just the images, because a refusal must come before the
      // first colorant is defined.
      EXPECT_TRUE(log->lines.empty());
    }
  }
}
