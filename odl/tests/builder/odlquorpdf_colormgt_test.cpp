// The colour-conversion options ("COLORMGT") and the object-based conversion of the finished
// document: the keys of the option dictionary, which inks are kept, the process arithmetic of
// solid paints, a document's paints converted, saved and loaded, and the end of a conversion
// without a valid intent. (The kernel's ink table always holds the four process inks, so the
// destination inks the conversion adds when missing are there already.)
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "builder_kernel_test.h"
#include "builder_test_support.h"
#include "document/grswrite.h"
#include "flatten_probe.h"
#include "geometry/kglue.h"
#include "model/layer.h"
#include "model/pagobj.h"
#include "compositing/ict.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/ink.h"
#include "model/ptra.h"
#include "tools/ctlist.h"
#include "model/inkdb.h"
#include "model/paintattr.h"
#include "model/tags.h"
#include "model/quor_docobj.h"
#include "odlquorpdf_colormgt.h"
#include "odlquorpdf_halftone.h"
#include "odlquorpdf_utils.h"
#include "reuse/reuse_msg.h"
#include "pdfdict.h"
#include "tcms_base.h"
#include "tidb_base.h"
#include "tools/solid.h"

namespace {

class OdlQuorPdfColorMgt : public BuilderPageTest {
 protected:
  explicit OdlQuorPdfColorMgt(bool processBook = true)
      : BuilderPageTest("odlquorpdf-colormgt", false), processBook_(processBook) {}
  // The ink book "process" of the four process inks, which a conversion by colour strategy makes
  // the process inks of its source ink set from (the test colour data hold none): each ink the
  // colour of its solid on the press process.
  void AddColourData() override {
    if (!processBook_) return;
    const std::filesystem::path from = std::filesystem::path(QX_TESTDATA_DIR) / "qxcms" / "process-book";
    for (const char* file : {"idb_process_gen.res", "cb_process_pos.res"})
      ASSERT_TRUE(std::filesystem::copy_file(from / file, std::filesystem::path(root) / "r" / "idb" / file)) << file;
  }
  void Options(const char* text) {
    VURO_Object* dict = ParseDictText(text);
    ASSERT_NE(dict, nullptr) << text;
    b->Option("COLORMGT", dict, kVURO_ObjectCopy);
  }
  // A bookless spot ink of the document with its CMYK equivalents (0..1).
  static INK* Spot(const char* name, float c, float m, float y, float k) {
    INK* ink = INK_create(nullptr, name);
    ink->cmyk[0] = c;
    ink->cmyk[1] = m;
    ink->cmyk[2] = y;
    ink->cmyk[3] = k;
    ink->colour_flags |= INK_CMYK_VALID;
    return INKDB_register(&ink);
  }
  static INK* Process(const char* name) {
    INK* ink = INK_create_process(name);
    return INKDB_register(&ink);
  }
  // A conversion to CMYK through the press process of the test colour data (an ICC device
  // process over Ghostscript's CMYK output profile). Images are converted by a colour strategy
  // between the named source and destination processes: a conversion without a destination
  // profile names none and converts no image.
  static constexpr const char* kToPress =
      "<< /DESTINATIONCOLORSPACE 0 /DESIGNERKEEPWHICH 1 /DESTINATIONPROFILE (crom_offs) >>";
  static double Tint(PAINT* solid, const INK* ink) {
    for (int i = 0; i < SOLID_ink_count(solid); ++i)
      if (SOLID_entry(solid, i)->ink == ink) return SOLID_entry(solid, i)->tint;
    return 0;
  }

 private:
  bool processBook_;
};

}  // namespace

TEST_F(OdlQuorPdfColorMgt, OptionKeys) {
  KernelMessages messages;
  EXPECT_EQ(b->ColorMgt().Converter(), nullptr);
  Options(
      "<< /objectBasedColorConversion 1 /VELMORAKEEPWHICH 1 /DESIGNERKEEPWHICH 7 /DESIGNERKEEPLIST [(Gold) (Mint) "
      "(Lake)] "
      "/DESTINATIONPROFILE (press.icc) /CONVERTMETHOD 0 /RENDERINGINTENT 3 "
      "/VELMORAMETHODNAME (best) /MAPVELMORATO (U) /USEOUTPUTINTENT 1 /UNKNOWN 5 "
      "/VELMORAKEEPLIST [(no such colour anywhere) (Process Cyan)] >>");
  const ColorSpaceConverter* c = b->ColorMgt().Converter();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->objectBased, 1);
  EXPECT_EQ(c->velmoraKeepWhich, 2);
  EXPECT_EQ(c->designerKeepWhich, 1);  // 7 is refused and the default stays
  EXPECT_TRUE(messages.Has("Invalid value for DESIGNERKEEPWHICH"));
  EXPECT_EQ(c->designerKeepList, (std::vector<std::string>{"Gold", "Mint", "Lake"}));
  // A name that resolves to no colour is dropped; a known one gives its ink name.
  EXPECT_EQ(c->velmoraKeepList, (std::vector<std::string>{"Cyan"}));
  EXPECT_EQ(c->destinationProfile, "press.icc");
  EXPECT_TRUE(messages.Has("non CMS based color conversion not supported anymore"));
  EXPECT_EQ(c->renderingIntent, 3);
  EXPECT_EQ(c->velmoraMethodName, "best");
  EXPECT_EQ(c->mapVelmoraTo, "U");
  EXPECT_EQ(c->useOutputIntent, 1);
  EXPECT_EQ(c->toCmyk, 1);
  EXPECT_FALSE(b->ColorMgt().DestinationCmyk());
  b->JobInfo("OUTPUTINTENT", const_cast<char*>("intent.icc"), kVURO_String);
  EXPECT_EQ(c->outputIntentProfile, "intent.icc");

  // A second option replaces the record (the first is freed); 64 names a list, more refused.
  std::string many = "<< /DESTINATIONCOLORSPACE 1 /VELMORAKEEPWHICH 3 /DESIGNERKEEPLIST [";
  for (int i = 0; i < 66; ++i) many += "(Ink" + std::to_string(i) + ") ";
  Options((many + "] >>").c_str());
  c = b->ColorMgt().Converter();
  EXPECT_EQ(c->toCmyk, 0);
  EXPECT_TRUE(b->ColorMgt().DestinationGray());
  EXPECT_TRUE(messages.Has("Invalid value for VELMORAKEEPWHICH"));
  EXPECT_EQ(c->designerKeepList.size(), 64u);
  EXPECT_EQ(c->designerKeepList.back(), "Ink63");
  EXPECT_TRUE(messages.Has("Ink64 ignored"));
  EXPECT_TRUE(c->destinationProfile.empty());
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

// The conversion follows the document's output intent as the document holds it: cut to the
// document's length, cleared with it, and untouched by an intent recorded for another
// document's input file.
TEST_F(OdlQuorPdfColorMgt, OutputIntentBeforeTheOptions) {
  // An intent given before the options is the converter's too; a second set of options keeps it.
  b->JobInfo("OUTPUTINTENT", const_cast<char*>("FOGRA39"), kVURO_String);
  Options("<< /USEOUTPUTINTENT 1 >>");
  ASSERT_NE(b->ColorMgt().Converter(), nullptr);
  EXPECT_EQ(b->ColorMgt().Converter()->outputIntentProfile, "FOGRA39");
  Options("<< /DESTINATIONCOLORSPACE 0 >>");
  EXPECT_EQ(b->ColorMgt().Converter()->outputIntentProfile, "FOGRA39");
  // Cleared, the next options have none.
  b->JobInfo("OUTPUTINTENT", const_cast<char*>(""), kVURO_String);
  Options("<< /DESTINATIONCOLORSPACE 0 >>");
  EXPECT_TRUE(b->ColorMgt().Converter()->outputIntentProfile.empty());
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

TEST_F(OdlQuorPdfColorMgt, OutputIntentFromTheDocument) {
  Options("<< /USEOUTPUTINTENT 1 >>");
  const ColorSpaceConverter* c = b->ColorMgt().Converter();
  ASSERT_NE(c, nullptr);
  OBJ* doc = KRN_current_document();
  ASSERT_NE(doc, nullptr);
  const std::string longName(300, 'p');
  b->JobInfo("OUTPUTINTENT", const_cast<char*>(longName.c_str()), kVURO_String);
  EXPECT_EQ(c->outputIntentProfile, DOC_of(doc)->print_process);
  EXPECT_EQ(c->outputIntentProfile, longName.substr(0, 255));
  b->JobInfo("OUTPUTINTENT", const_cast<char*>("FOGRA39"), kVURO_String);
  EXPECT_EQ(c->outputIntentProfile, "FOGRA39");
  KRN_set_current_document(nullptr);
  b->JobInfo("OUTPUTINTENT", const_cast<char*>("SWOP"), kVURO_String);
  KRN_set_current_document(doc);
  EXPECT_EQ(c->outputIntentProfile, "FOGRA39");
  EXPECT_STREQ(DOC_of(doc)->print_process, "FOGRA39");
  b->JobInfo("OUTPUTINTENT", const_cast<char*>(""), kVURO_String);
  EXPECT_TRUE(c->outputIntentProfile.empty());
  b->JobInfo("OUTPUTINTENT", const_cast<char*>("FOGRA39"), kVURO_String);
  b->JobInfo("OUTPUTINTENT", nullptr, kVURO_Null);
  EXPECT_TRUE(c->outputIntentProfile.empty());
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

TEST_F(OdlQuorPdfColorMgt, KeptInks) {
  INK* gold = Spot("Gold", 0, 0.3f, 1, 0);
  INK* cyan = Process("Cyan");
  INK* reg = INK_create(nullptr, "Registration");
  reg->state |= INK_KEPT;
  ColorSpaceConverter c;
  ColorSpaceConverter_Init(&c);
  struct Case {
    int toCmyk, designerWhich;
    std::vector<std::string> list;
    INK* ink;
    bool kept;
  };
  const Case cases[] = {
      {1, 1, {}, gold, true},        {1, 2, {"GOLD"}, gold, true}, {1, 2, {"Silver"}, gold, false},
      {1, 3, {"Gold"}, gold, false}, {1, 1, {}, cyan, false},      {0, 1, {}, gold, false},
      {0, 1, {}, reg, true},         {1, 3, {}, reg, true},
  };
  for (const Case& k : cases) {
    c.toCmyk = k.toCmyk;
    c.designerKeepWhich = k.designerWhich;
    c.designerKeepList = k.list;
    EXPECT_EQ(ColorSpaceConverter_IsKept(&c, k.ink), k.kept) << k.ink->name << " " << k.toCmyk << k.designerWhich;
  }
  INK_free(&reg);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

// The process arithmetic: a tint of a bookless spot over process values, and grey destinations.
TEST_F(OdlQuorPdfColorMgt, ProcessArithmetic) {
  KernelMessages messages;
  INK* orange = Spot("Orange", 0.2f, 1, 0, 0);
  INK* ash = Spot("Ash", 0, 0, 0, 0.5f);
  INK* kept = Spot("Kept", 0, 0, 1, 0);
  INK* cmyk[4] = {Process("Cyan"), Process("Magenta"), Process("Yellow"), Process("Black")};
  ColorSpaceConverter c;
  ColorSpaceConverter_Init(&c);
  c.sourceInks = {orange, ash, cmyk[0], cmyk[1], cmyk[2], cmyk[3]};
  c.destinationInks = {cmyk[0], cmyk[1], cmyk[2], cmyk[3]};

  PAINT* p = SOLID_new();
  SOLID_add_ink(p, orange, 0.4);
  SOLID_add_ink(p, cmyk[0], 0.1);
  SOLID_add_ink(p, kept, 0.7);
  ASSERT_EQ(ColorSpaceConverter_ConvertSolid(&c, p), 1);
  EXPECT_NEAR(Tint(p, cmyk[0]), 0.172, 1e-6);
  EXPECT_NEAR(Tint(p, cmyk[1]), 0.4, 1e-6);
  EXPECT_EQ(Tint(p, orange), 0);
  EXPECT_NEAR(Tint(p, kept), 0.7, 1e-9);  // an ink outside the source set is carried over
  EXPECT_EQ(SOLID_ink_count(p), 3);
  // Only destination inks: nothing to convert.
  EXPECT_EQ(ColorSpaceConverter_ConvertSolid(&c, p), 0);
  // Two spot inks and no processor: the paint stays, with the failure on the console.
  PAINT* two = SOLID_new();
  SOLID_add_ink(two, orange, 1);
  SOLID_add_ink(two, ash, 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(ColorSpaceConverter_ConvertSolid(&c, two), 0);
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_NE(console.find("colorprocessor_convert failed"), std::string::npos) << console;
  EXPECT_EQ(SOLID_ink_count(two), 2);

  // Grey: a spot of pure black equivalents over process black, and process black alone.
  c.toCmyk = 0;
  c.destinationInks = {cmyk[3]};
  PAINT* g = SOLID_new();
  SOLID_add_ink(g, ash, 1);
  SOLID_add_ink(g, cmyk[3], 0.2);
  ASSERT_EQ(ColorSpaceConverter_ConvertSolid(&c, g), 1);
  EXPECT_NEAR(Tint(g, cmyk[3]), 0.6, 1e-6);
  EXPECT_EQ(SOLID_ink_count(g), 1);
  // Orange has cyan in its equivalents: no arithmetic for grey.
  PAINT* o = SOLID_new();
  SOLID_add_ink(o, orange, 1);
  EXPECT_EQ(ColorSpaceConverter_ConvertSolid(&c, o), 0);
  for (PAINT* x : {p, two, g, o}) PAI_delete(&x);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

// A job whose spot inks are converted to CMYK, except the one it keeps; the converted document
// is saved and loaded again.
TEST_F(OdlQuorPdfColorMgt, JobConvertedSavedAndLoaded) {
  const std::string input = Path("converted.pdf");
  b->SetInputPath(input.c_str());
  Options(
      "<< /DESTINATIONCOLORSPACE 0 /DESIGNERKEEPWHICH 1 /DESIGNERKEEPLIST [(lake)] /OBJECTBASEDCOLORCONVERSION 1 >>");
  INK* orange = Spot("Orange", 0.2f, 1, 0, 0);
  INK* lake = Spot("Lake", 1, 0.5f, 0, 0);
  INK* black = Process("Black");
  OBJ* page = DOC_get_current_page(KRN_current_document());
  ASSERT_NE(page, nullptr);
  ASSERT_NE(black, nullptr);
  // Two paints of the document's table: 40 % orange, and lake with 30 % orange.
  PAINT_HANDLE* first = SOLID_new_handle(orange, 0.4);
  PAINT_HANDLE* second = SOLID_new_handle(lake, 1.0);
  SOLID_add_ink(second->paint, orange, 0.3);
  PAINT_HANDLE* r1 = IO_register_paint(&first);
  PAINT_HANDLE* r2 = IO_register_paint(&second);
  ASSERT_NE(r1, nullptr);
  ASSERT_NE(r2, nullptr);
  b->ColorMgt().ConvertDocument();
  PAINT* s1 = PAI_handle_solid(r1);
  PAINT* s2 = PAI_handle_solid(r2);
  ASSERT_NE(s1, nullptr);
  ASSERT_NE(s2, nullptr);
  EXPECT_EQ(Tint(s1, orange), 0);
  EXPECT_NEAR(Tint(s1, INKDB_process_ink("C")), 0.08, 1e-6);
  EXPECT_NEAR(Tint(s1, INKDB_process_ink("M")), 0.4, 1e-6);
  EXPECT_NEAR(Tint(s2, lake), 1.0, 1e-9);
  EXPECT_NEAR(Tint(s2, INKDB_process_ink("M")), 0.3, 1e-6);
  EXPECT_EQ(Tint(s2, orange), 0);
  const std::string file = Path("converted.grs");
  ASSERT_EQ(GRS_write_file(file.c_str(), nullptr), 1);
  ASSERT_EQ(GRS_read_file(file.c_str(), 1), 1);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

// The process inks a conversion to CMYK adds to a document that lacks them take the default
// screens of DEFAULTSCREEN (Gray standing for Black); a process colour without one keeps the
// kernel's own default.
TEST_F(OdlQuorPdfColorMgt, AddedProcessInksTakeTheDefaultScreens) {
  b->Option("DEFAULTSCREEN", ParseDictText("<< /Gray [45 150] /Cyan [15 175] >>"), kVURO_ObjectCopy);
  Options("<< /DESTINATIONCOLORSPACE 0 /DESIGNERKEEPWHICH 1 >>");
  for (const char* name : {"Cyan", "Magenta", "Yellow", "Black"}) {
    INK* probe = INK_create_process(name);
    ASSERT_EQ(INKDB_find_active(probe), nullptr) << name << " is in the document already";
    INK_free(&probe);
  }
  b->ColorMgt().ConvertDocument();
  INK* cyan = INKDB_process_ink("C");
  INK* magenta = INKDB_process_ink("M");
  INK* black = INKDB_process_ink("K");
  ASSERT_NE(cyan, nullptr);
  ASSERT_NE(magenta, nullptr);
  ASSERT_NE(black, nullptr);
  EXPECT_DOUBLE_EQ(cyan->lineature, 175);
  EXPECT_DOUBLE_EQ(cyan->angle, 15);
  EXPECT_DOUBLE_EQ(black->lineature, 150);
  EXPECT_DOUBLE_EQ(black->angle, 45);
  EXPECT_NE(magenta->lineature, 175);
  EXPECT_NE(magenta->lineature, 150);
  // Asked again, the inks the document has stay as they are.
  ODLQUORPDF_AddProcessInks(b, false);
  EXPECT_EQ(INKDB_process_ink("C"), cyan);
  EXPECT_DOUBLE_EQ(INKDB_process_ink("C")->lineature, 175);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

// To grey, the document takes the process black alone (with the Gray default screen) before the
// conversion, and a spot of black equivalents becomes black by the process arithmetic; a spot with
// chromatic equivalents goes to the processor.
TEST_F(OdlQuorPdfColorMgt, GreyDestinationAddsBlackAloneAndConvertsToIt) {
  b->Option("DEFAULTSCREEN", ParseDictText("<< /Gray [45 150] >>"), kVURO_ObjectCopy);
  Options("<< /DESTINATIONCOLORSPACE 1 >>");
  INK* grey = Spot("Shadow", 0, 0, 0, 0.6f);
  PAINT_HANDLE* half = SOLID_new_handle(grey, 0.5);
  PAINT_HANDLE* r = IO_register_paint(&half);
  ASSERT_NE(r, nullptr);
  // The black the set-up adds for a grey destination, alone.
  ODLQUORPDF_AddProcessInks(b, true);
  for (const char* name : {"Cyan", "Magenta", "Yellow", "Black"}) {
    INK* probe = INK_create_process(name);
    EXPECT_EQ(INKDB_find_active(probe) != nullptr, std::strcmp(name, "Black") == 0) << name;
    INK_free(&probe);
  }
  b->ColorMgt().ConvertDocument();
  INK* black = INKDB_process_ink("K");
  ASSERT_NE(black, nullptr);
  EXPECT_DOUBLE_EQ(black->lineature, 150);
  EXPECT_DOUBLE_EQ(black->angle, 45);
  PAINT* solid = PAI_handle_solid(r);
  ASSERT_NE(solid, nullptr);
  EXPECT_EQ(Tint(solid, grey), 0);
  EXPECT_NEAR(Tint(solid, black), 0.3, 1e-6);
  EXPECT_EQ(SOLID_ink_count(solid), 1);
  // Asked again with black only, the document's black stays.
  ODLQUORPDF_AddProcessInks(b, true);
  EXPECT_EQ(INKDB_process_ink("K"), black);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

// A conversion whose intent is not valid ends the job through the kernel's error 4297.
TEST_F(OdlQuorPdfColorMgt, InvalidIntentIsTheKernelError) {
  Options("<< /DESTINATIONCOLORSPACE 0 /DESIGNERKEEPWHICH 1 >>");
  Spot("Orange", 0.2f, 1, 0, 0);
  b->ColorMgt().Converter()->intentValid = 0;
  LWQ_TExceptionModeScope mode(1);
  int32_t code = 0;
  try {
    b->ColorMgt().ConvertDocument();
  } catch (LWQ_EKernelError e) {
    code = e;
  }
  EXPECT_EQ(code, 4297);
  EXPECT_STREQ(LWQ_LastRaise()->file, "odlquorpdf_colormgt");
  // The job's end converts the document again: with a valid intent this time.
  b->ColorMgt().Converter()->intentValid = 1;
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

// An internal CT image of a spot plane and a process plane is converted plane by plane into
// C, M, Y and K through the colour processor.
TEST_F(OdlQuorPdfColorMgt, ImagesConvertedPlaneByPlane) {
  KernelMessages messages;
  INK* orange = Spot("Orange", 0.2f, 1, 0, 0);
  INK* cyan = Process("Cyan");
  PTRA* inks = PTRA_new(2);
  PTRA_push(inks, orange);
  PTRA_push(inks, cyan);
  ICT_Image* image = ICT_new(2, 4, 72, 2, 4, 1, 8, inks, 1, 0);
  PTRA_delete(&inks);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(ICT_get_planes(image), 2);
  const uint8_t spot[4] = {0, 255, 0, 255}, process[4] = {0, 0, 255, 255};
  for (int r = 0; r < 2; ++r) {
    ASSERT_TRUE(ICT_put_byte_line(image, spot, r, 1, 0));
    ASSERT_TRUE(ICT_put_byte_line(image, process, r, 2, 0));
  }
  OBJ* def = CTDEF_new_from_image(image);
  ASSERT_NE(def, nullptr);
  CTLIST_add_to_document(def, KRN_current_document());
  INK** docInks = nullptr;
  ASSERT_EQ(CTDEF_get_document_inks(def, &docInks), 2);
  Options(kToPress);
  b->ColorMgt().ConvertDocument();
  ICT_Image* out = CTDEF_get_image(def);
  ASSERT_NE(out, nullptr);
  EXPECT_FALSE(messages.Has("CMS error"));
  ASSERT_EQ(ICT_get_planes(out), 4);
  std::vector<uint8_t> planes[4];
  for (int p = 0; p < 4; ++p) {
    planes[p].resize(4);
    ASSERT_TRUE(ICT_get_byte_line(out, 0, p + 1, 0, planes[p].data()));
  }
  // Paper stays paper; the spot at full strength is mostly magenta; process cyan stays cyan.
  for (int p = 0; p < 4; ++p) EXPECT_LE(planes[p][0], 8) << p;
  EXPECT_GE(planes[1][1], 200);
  EXPECT_GE(planes[0][2], 200);
  EXPECT_LE(planes[1][2], 40);
}

namespace {

std::vector<std::string>& Printed() {
  static std::vector<std::string> printed;
  return printed;
}
int KeepPrinted(const char* text) {
  Printed().emplace_back(text ? text : "");
  return 1;
}

}  // namespace

// With the debug level above 1 a converted CT definition is printed before and after its
// conversion: first with its two source planes, then with the four process planes.
TEST_F(OdlQuorPdfColorMgt, ConvertedImagesArePrintedBeforeAndAfterAtDebugLevelTwo) {
  INK* orange = Spot("Orange", 0.2f, 1, 0, 0);
  INK* cyan = Process("Cyan");
  PTRA* inks = PTRA_new(2);
  PTRA_push(inks, orange);
  PTRA_push(inks, cyan);
  ICT_Image* image = ICT_new(2, 4, 72, 2, 4, 1, 8, inks, 1, 0);
  PTRA_delete(&inks);
  ASSERT_NE(image, nullptr);
  const uint8_t spot[4] = {0, 255, 0, 255};
  for (int r = 0; r < 2; ++r) {
    ASSERT_TRUE(ICT_put_byte_line(image, spot, r, 1, 0));
    ASSERT_TRUE(ICT_put_byte_line(image, spot, r, 2, 0));
  }
  OBJ* def = CTDEF_new_from_image(image);
  ASSERT_NE(def, nullptr);
  CTLIST_add_to_document(def, KRN_current_document());
  Options(kToPress);
  b->ColorMgt().Converter()->debugLevel = 2;
  Printed().clear();
  const msg_callback_fn previous = msg_set_callback(&KeepPrinted);
  b->ColorMgt().ConvertDocument();
  msg_set_callback(previous);
  b->ColorMgt().Converter()->debugLevel = 0;
  ASSERT_EQ(ICT_get_planes(CTDEF_get_image(def)), 4);
  std::vector<std::string> sizes;
  for (const std::string& t : Printed())
    if (t.find("2 x 4 x ") != std::string::npos) sizes.push_back(t);
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_NE(sizes[0].find("2 x 4 x 2"), std::string::npos) << sizes[0];
  EXPECT_NE(sizes[1].find("2 x 4 x 4"), std::string::npos) << sizes[1];
}

// Only a whole colour image is converted: one separation of a colour image (its image number
// above 0) takes its colour from the paint, which the paint conversion converts; its pixels and
// inks stay.
TEST_F(OdlQuorPdfColorMgt, SeparationsOfColourImagesAreNotConverted) {
  INK* orange = Spot("Orange", 0.2f, 1, 0, 0);
  INK* cyan = Process("Cyan");
  PTRA* inks = PTRA_new(2);
  PTRA_push(inks, orange);
  PTRA_push(inks, cyan);
  ICT_Image* image = ICT_new(2, 4, 72, 2, 4, 1, 8, inks, 1, 0);
  PTRA_delete(&inks);
  ASSERT_NE(image, nullptr);
  const uint8_t spot[4] = {0, 255, 0, 255};
  for (int r = 0; r < 2; ++r) {
    ASSERT_TRUE(ICT_put_byte_line(image, spot, r, 1, 0));
    ASSERT_TRUE(ICT_put_byte_line(image, spot, r, 2, 0));
  }
  OBJ* def = CTDEF_new_from_image(image);
  ASSERT_NE(def, nullptr);
  CTLIST_add_to_document(def, KRN_current_document());
  INK** docInks = nullptr;
  ASSERT_EQ(CTDEF_get_document_inks(def, &docInks), 2);
  // The separation's number, as a placed file's separation carries it.
  CTDEF_of(def)->image_index = 1;
  ASSERT_EQ(CTDEF_has_data(def), 1);
  Options(kToPress);
  b->ColorMgt().ConvertDocument();
  EXPECT_EQ(CTDEF_get_image(def), image);
  EXPECT_EQ(ICT_get_planes(CTDEF_get_image(def)), 2);
}

// The plane paints of a placed image are resolved into its definition before the conversion:
// a plane painted with one ink converts as that ink; a plane whose paint is not one ink marks the
// definition (0x20000), which stays unconverted.
TEST_F(OdlQuorPdfColorMgt, PlaneMapsOfPlacedImagesResolveBeforeTheConversion) {
  KernelMessages messages;
  INK* orange = Spot("Orange", 0.2f, 1, 0, 0);
  INK* cyan = Process("Cyan");
  INK* magenta = Process("Magenta");
  const auto image = [&] {
    PTRA* inks = PTRA_new(2);
    PTRA_push(inks, orange);
    PTRA_push(inks, cyan);
    ICT_Image* i = ICT_new(2, 4, 72, 2, 4, 1, 8, inks, 1, 0);
    PTRA_delete(&inks);
    const uint8_t spot[4] = {0, 255, 0, 255}, process[4] = {0, 0, 255, 255};
    for (int r = 0; r < 2; ++r) {
      EXPECT_TRUE(ICT_put_byte_line(i, spot, r, 1, 0));
      EXPECT_TRUE(ICT_put_byte_line(i, process, r, 2, 0));
    }
    return i;
  };
  OBJ* page = DOC_get_current_page(KRN_current_document());
  ASSERT_TRUE(page && page->first_child);
  LWQ_TMatrix m;
  // The process plane painted with magenta.
  OBJ* mapped = CTDEF_new_from_image(image());
  CTLIST_add_to_document(mapped, KRN_current_document());
  OBJ* mappedObject = CTOBJ_new(&m, mapped);
  CTOBJ_set_channel_paint(mappedObject, 1, SOLID_new_handle(magenta, 1));
  OBJ_insert_last(page->first_child, mappedObject);
  // The spot plane painted with two inks at once.
  OBJ* unresolved = CTDEF_new_from_image(image());
  CTLIST_add_to_document(unresolved, KRN_current_document());
  OBJ* unresolvedObject = CTOBJ_new(&m, unresolved);
  PAINT* two = SOLID_new();
  SOLID_add_ink(two, cyan, 1);
  SOLID_add_ink(two, magenta, 1);
  CTOBJ_set_channel_paint(unresolvedObject, 0, PAI_handle_new(two));
  OBJ_insert_last(page->first_child, unresolvedObject);

  Options(kToPress);
  b->ColorMgt().ConvertDocument();
  EXPECT_FALSE(messages.Has("CMS error"));
  // Resolved: the definition's inks are the plane paints' and the object keeps no plane map.
  EXPECT_FALSE(CTOBJ_has_channel_paints(mappedObject));
  EXPECT_EQ(CTDEF_of(mapped)->flags & 0x20000, 0u);
  ICT_Image* out = CTDEF_get_image(mapped);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(ICT_get_planes(out), 4);
  std::vector<uint8_t> planes[4];
  for (int p = 0; p < 4; ++p) {
    planes[p].resize(4);
    ASSERT_TRUE(ICT_get_byte_line(out, 0, p + 1, 0, planes[p].data()));
  }
  // The process plane went to magenta, not to cyan.
  EXPECT_GE(planes[1][2], 200);
  EXPECT_LE(planes[0][2], 40);
  // Unresolved: marked, and its two planes stay as they were.
  EXPECT_NE(CTDEF_of(unresolved)->flags & 0x20000, 0u);
  EXPECT_TRUE(CTOBJ_has_channel_paints(unresolvedObject));
  ASSERT_NE(CTDEF_get_image(unresolved), nullptr);
  EXPECT_EQ(ICT_get_planes(CTDEF_get_image(unresolved)), 2);
}

// An image the builder extracted into a CT file of its own is converted and written back to that
// file: the definition refers to the file again, which now holds the process planes.
TEST_F(OdlQuorPdfColorMgt, ExtractedImagesAreWrittenBackToTheirFiles) {
  KernelMessages messages;
  INK* orange = Spot("Orange", 0.2f, 1, 0, 0);
  INK* cyan = Process("Cyan");
  PTRA* inks = PTRA_new(2);
  PTRA_push(inks, orange);
  PTRA_push(inks, cyan);
  ICT_Image* image = ICT_new(2, 4, 72, 2, 4, 1, 8, inks, 1, 0);
  PTRA_delete(&inks);
  ASSERT_NE(image, nullptr);
  const uint8_t spot[4] = {0, 255, 0, 255}, process[4] = {0, 0, 255, 255};
  for (int r = 0; r < 2; ++r) {
    ASSERT_TRUE(ICT_put_byte_line(image, spot, r, 1, 0));
    ASSERT_TRUE(ICT_put_byte_line(image, process, r, 2, 0));
  }
  OBJ* def = CTDEF_new_from_image(image);
  ASSERT_NE(def, nullptr);
  const std::string file = Path("extracted.ct");
  ASSERT_EQ(CTDEF_save_internal(def, file.c_str()), 1);
  ASSERT_FALSE(CTDEF_is_internal(def));
  TAG_new_int(def, "ODLQUORPDF", "EXTRACTEDIMAGE", 1);
  CTLIST_add_to_document(def, KRN_current_document());
  Options(kToPress);
  b->ColorMgt().ConvertDocument();
  EXPECT_FALSE(messages.Has("CMS error"));
  EXPECT_FALSE(CTDEF_is_internal(def));
  ASSERT_NE(CTDEF_get_filename(def), nullptr);
  EXPECT_EQ(std::string(CTDEF_get_filename(def)), file);
  OBJ* back = CTDEF_new();
  ASSERT_TRUE(CTDEF_set_filename(back, file.c_str()));
  ASSERT_TRUE(CTDEF_analyse(back));
  EXPECT_EQ(CTDEF_of(back)->ink_count, 4);
  OBJ_delete(&back);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

namespace {

// The colour-standards books of a test database, written through the colour library: the main
// coated book holding a red and a blue, and its uncoated variant holding a lighter red of the
// same name.
class OdlQuorPdfColorMgtBooks : public OdlQuorPdfColorMgt {
 protected:
  // Without the process book: the separations below are compared with lcms2 on the ICC profile
  // alone.
  OdlQuorPdfColorMgtBooks() : OdlQuorPdfColorMgt(false) {}
  struct BookColour {
    const char* name;
    double lab[3];
  };
  void SetUp() override {
    OdlQuorPdfColorMgt::SetUp();
    if (HasFatalFailure()) return;
    if (!std::filesystem::exists(kPressProfile)) GTEST_SKIP() << "the press profile is not installed";
    ASSERT_NO_FATAL_FAILURE(Book("wqz1000c", {{"Test Red 123", {45, 68, 48}}, {"Test Blue 456", {35, 10, -50}}}));
    ASSERT_NO_FATAL_FAILURE(Book("wqz1000u", {{"Test Red 123", {85, 20, 10}}}));
    ASSERT_NO_FATAL_FAILURE(Book("tqbsc", {{"Test Green 789", {55, -50, 30}}}));
  }
  static void Book(const char* book, const std::vector<BookColour>& colours) {
    ASSERT_EQ(TIDB_CreateBookEx(book, nullptr, 1, 4, 4, 2), 0) << book;
    int32_t column = 0;
    for (const BookColour& c : colours) {
      TInk* ink = TInk_NewFromProcData("lab", c.lab, 100, c.name, nullptr);
      ASSERT_NE(ink, nullptr) << c.name;
      ASSERT_EQ(TIDB_PutInkAtPosition(book, 0, column++, 0, ink, c.name, false), 0) << c.name;
      TCMS_ObjDelete(ink);
    }
    ASSERT_EQ(TIDB_FlushBook(book), 0) << book;
  }
  // The document's ink of the book colour.
  static INK* BookInk(const char* book, const char* name) {
    INKBOOK* b = INKBOOK_find(book);
    EXPECT_NE(b, nullptr) << book;
    INK* ink = INK_create(b, name);
    return INKDB_register(&ink);
  }
  // The colour management's own values of the book colour in the process, one per process ink
  // (0 full ink, 1 paper); empty when it cannot convert the colour.
  static std::vector<double> Values(const char* book, const char* name, const char* process) {
    TInk* ink = TInk_New(book, name);
    if (!ink) return {};
    double v[16] = {};
    int32_t n = 0;
    const int32_t rc = TInk_GetValue(ink, process, v, &n, 0, nullptr, 0, 0, 0, 0, nullptr, 0);
    TCMS_ObjDelete(ink);
    if (rc != 0 || n != 4) return {};
    return {v, v + 4};
  }
  // The converter of a CMYK destination over the source inks, as the conversion sets it up.
  static void SetUpConverter(ColorSpaceConverter& c, const std::vector<INK*>& sources, INK* const (&cmyk)[4]) {
    ColorSpaceConverter_Init(&c);
    for (INK* ink : sources) {
      c.sourceInks.push_back(ink);
      const int k = INK_process_index(ink, 0);
      static const char* const kProcess[4] = {"Cyan", "Magenta", "Yellow", "Black"};
      const char* book = INKDB_book_name(ink->book);
      c.sourceBooks.emplace_back(k ? "process" : book ? book : "");
      c.sourceNames.emplace_back(k ? kProcess[k - 1] : ink->name);
    }
    c.destinationInks.assign(cmyk, cmyk + 4);
  }
  // The press process of the test database: an ICC device process over Ghostscript's CMYK
  // output profile.
  static constexpr const char* kMethod = "Press CMYK";
  static constexpr const char* kPressProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
};

}  // namespace

// One book ink alone at a few tints, of the main book and of another colour-standards book: the
// process tints are the colour management's conversion of the named colour with the method, each
// (1 - q) times the tint; lcms2 agrees on the colour.
TEST_F(OdlQuorPdfColorMgtBooks, BookMethodConvertsTheNamedColourOfTheBook) {
  KernelMessages messages;
  INK* red = BookInk("wqz1000c", "Test Red 123");
  INK* blue = BookInk("wqz1000c", "Test Blue 456");
  INK* green = BookInk("tqbsc", "Test Green 789");
  INK* cmyk[4] = {Process("Cyan"), Process("Magenta"), Process("Yellow"), Process("Black")};
  ASSERT_TRUE(red && blue && green);
  const std::vector<double> qGreen = Values("tqbsc", "Test Green 789", kMethod);
  ASSERT_EQ(qGreen.size(), 4u);
  const std::vector<double> qRed = Values("wqz1000c", "Test Red 123", kMethod);
  const std::vector<double> qBlue = Values("wqz1000c", "Test Blue 456", kMethod);
  ASSERT_EQ(qRed.size(), 4u);
  ASSERT_EQ(qBlue.size(), 4u);
  // A red of the press: full magenta and yellow, little cyan.
  EXPECT_GT(1 - qRed[1], 0.8);
  EXPECT_GT(1 - qRed[2], 0.8);
  EXPECT_LT(1 - qRed[0], 0.3);
  // The peer: lcms2 from Lab D50 into the profile of the process.
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHPROFILE press = cmsOpenProfileFromFile(kPressProfile, "r");
  ASSERT_TRUE(lab && press);
  cmsHTRANSFORM t = cmsCreateTransform(lab, TYPE_Lab_DBL, press, TYPE_CMYK_DBL, INTENT_PERCEPTUAL, 0);
  ASSERT_NE(t, nullptr);
  const cmsCIELab redLab = {45, 68, 48};
  double peer[4] = {};
  cmsDoTransform(t, &redLab, peer, 1);
  cmsDeleteTransform(t);
  cmsCloseProfile(press);
  cmsCloseProfile(lab);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(1 - qRed[static_cast<size_t>(k)], peer[k] / 100, 0.03) << k;

  ColorSpaceConverter c;
  SetUpConverter(c, {red, blue, green, cmyk[0], cmyk[1], cmyk[2], cmyk[3]}, cmyk);
  c.velmoraMethodName = kMethod;
  struct Case {
    INK* ink;
    const std::vector<double>* q;
    double tint;
  };
  const Case cases[] = {
      {red, &qRed, 1.0}, {red, &qRed, 0.5}, {red, &qRed, 0.2}, {blue, &qBlue, 0.75}, {green, &qGreen, 0.4}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.ink->name) + " " + std::to_string(k.tint));
    PAINT* p = SOLID_new();
    SOLID_add_ink(p, k.ink, k.tint);
    ASSERT_EQ(ColorSpaceConverter_ConvertSolid(&c, p), 1);
    EXPECT_EQ(Tint(p, k.ink), 0);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(Tint(p, cmyk[i]), (1 - (*k.q)[static_cast<size_t>(i)]) * k.tint, 1e-6) << i;
    PAI_delete(&p);
  }
  EXPECT_FALSE(messages.Has("colorprocessor_convert failed"));
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

// The book method answers only for one non-zero book ink, a CMYK destination and a method the
// colour management knows: otherwise the other rules convert (here no processor: the paint
// stays, with the failure on the console).
TEST_F(OdlQuorPdfColorMgtBooks, BookMethodFallsBackToTheOtherRules) {
  INK* red = BookInk("wqz1000c", "Test Red 123");
  INK* blue = BookInk("wqz1000c", "Test Blue 456");
  INK* orange = Spot("Orange", 0.2f, 1, 0, 0);
  INK* cmyk[4] = {Process("Cyan"), Process("Magenta"), Process("Yellow"), Process("Black")};
  ASSERT_TRUE(red && blue);
  struct Case {
    const char* what;
    const char* method;
    int toCmyk;
    std::vector<std::pair<INK*, double>> entries;
  };
  const Case cases[] = {
      {"two book inks", kMethod, 1, {{red, 0.5}, {blue, 0.5}}},
      {"book ink over process cyan", kMethod, 1, {{red, 0.5}, {cmyk[0], 0.2}}},
      {"grey destination", kMethod, 0, {{red, 0.5}}},
      {"no method", "", 1, {{red, 0.5}}},
      {"unknown method", "No Such Process", 1, {{red, 0.5}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ColorSpaceConverter c;
    SetUpConverter(c, {red, blue, orange, cmyk[0], cmyk[1], cmyk[2], cmyk[3]}, cmyk);
    c.velmoraMethodName = k.method;
    c.toCmyk = k.toCmyk;
    if (!k.toCmyk) c.destinationInks = {cmyk[3]};
    PAINT* p = SOLID_new();
    for (const auto& [ink, tint] : k.entries) SOLID_add_ink(p, ink, tint);
    EXPECT_EQ(ColorSpaceConverter_ConvertSolid(&c, p), 0);
    EXPECT_EQ(SOLID_ink_count(p), static_cast<int>(k.entries.size()));
    for (const auto& [ink, tint] : k.entries) EXPECT_NEAR(Tint(p, ink), tint, 1e-9);
    PAI_delete(&p);
  }
  // A bookless spot with the method set still takes the process arithmetic.
  ColorSpaceConverter c;
  SetUpConverter(c, {red, blue, orange, cmyk[0], cmyk[1], cmyk[2], cmyk[3]}, cmyk);
  c.velmoraMethodName = kMethod;
  PAINT* p = SOLID_new();
  SOLID_add_ink(p, orange, 0.4);
  ASSERT_EQ(ColorSpaceConverter_ConvertSolid(&c, p), 1);
  EXPECT_NEAR(Tint(p, cmyk[0]), 0.08, 1e-6);
  EXPECT_NEAR(Tint(p, cmyk[1]), 0.4, 1e-6);
  PAI_delete(&p);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

// MAPVELMORATO: the book inks of the document move to the variant of the suffix before the
// conversion. A kept book ink ends as the variant's ink; a converted one takes the variant's
// colour; a colour the variant lacks stays in its book.
class OdlQuorPdfColorMgtVariants : public OdlQuorPdfColorMgtBooks {
 protected:
  // Converts a document of 60 % red and 100 % blue of the coated book, with a bookless spot
  // for the conversion to run; the two solid paints after it.
  void Convert(const char* options, PAINT** red, PAINT** blue) {
    Options(options);
    INK* r = BookInk("wqz1000c", "Test Red 123");
    INK* bl = BookInk("wqz1000c", "Test Blue 456");
    Spot("Orange", 0.2f, 1, 0, 0);
    ASSERT_TRUE(r && bl);
    coatedBlue = bl;
    PAINT_HANDLE* first = SOLID_new_handle(r, 0.6);
    PAINT_HANDLE* second = SOLID_new_handle(bl, 1.0);
    PAINT_HANDLE* r1 = IO_register_paint(&first);
    PAINT_HANDLE* r2 = IO_register_paint(&second);
    ASSERT_TRUE(r1 && r2);
    b->ColorMgt().ConvertDocument();
    *red = PAI_handle_solid(r1);
    *blue = PAI_handle_solid(r2);
    ASSERT_TRUE(*red && *blue);
  }
  INK* coatedBlue = nullptr;
};

TEST_F(OdlQuorPdfColorMgtVariants, KeptBookInksEndInTheVariant) {
  PAINT *red = nullptr, *blue = nullptr;
  ASSERT_NO_FATAL_FAILURE(
      Convert("<< /DESTINATIONCOLORSPACE 0 /DESIGNERKEEPWHICH 1 /MAPVELMORATO (u) /OBJECTBASEDCOLORCONVERSION 1 >>",
              &red, &blue));
  ASSERT_EQ(SOLID_ink_count(red), 1);
  INK* moved = SOLID_entry(red, 0)->ink;
  ASSERT_NE(moved, nullptr);
  ASSERT_NE(moved->book, nullptr);
  EXPECT_STREQ(INKDB_book_name(moved->book), "wqz1000u");
  EXPECT_STREQ(moved->name, "Test Red 123");
  EXPECT_NEAR(SOLID_entry(red, 0)->tint, 0.6, 1e-9);
  ASSERT_EQ(SOLID_ink_count(blue), 1);
  EXPECT_EQ(SOLID_entry(blue, 0)->ink, coatedBlue);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

// Every family of colour-standards books moves to its variant of the suffix: the main book
// between its coated, uncoated and matte books, and the two other families between their coated
// and uncoated books; a colour the variant lacks, or a family without a book of the suffix,
// stays where it is.
TEST_F(OdlQuorPdfColorMgtVariants, EveryBookFamilyMovesToItsVariant) {
  ASSERT_NO_FATAL_FAILURE(Book("wqz1000m", {{"Test Red 123", {50, 60, 40}}}));
  ASSERT_NO_FATAL_FAILURE(Book("tqbsu", {{"Test Green 789", {70, -30, 20}}}));
  ASSERT_NO_FATAL_FAILURE(Book("jyxc", {{"Test Violet 321", {30, 40, -40}}, {"Test Grey 10", {60, 0, 0}}}));
  ASSERT_NO_FATAL_FAILURE(Book("jyxu", {{"Test Violet 321", {50, 30, -30}}}));
  struct Case {
    const char* suffix;
    const char* from;
    const char* name;
    const char* to;
  };
  const Case cases[] = {
      {"u", "wqz1000c", "Test Red 123", "wqz1000u"}, {"m", "wqz1000c", "Test Red 123", "wqz1000m"},
      {"m", "wqz1000u", "Test Red 123", "wqz1000m"}, {"c", "wqz1000m", "Test Red 123", "wqz1000c"},
      {"u", "tqbsc", "Test Green 789", "tqbsu"},     {"c", "tqbsu", "Test Green 789", "tqbsc"},
      {"u", "jyxc", "Test Violet 321", "jyxu"},      {"c", "jyxu", "Test Violet 321", "jyxc"},
      {"u", "jyxc", "Test Grey 10", "jyxc"},         {"m", "tqbsc", "Test Green 789", "tqbsc"},
      {"m", "jyxu", "Test Violet 321", "jyxu"},
  };
  Spot("Orange", 0.2f, 1, 0, 0);
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.from) + " " + k.name + " to " + k.suffix);
    const std::string options = std::string("<< /DESTINATIONCOLORSPACE 0 /DESIGNERKEEPWHICH 1 /MAPVELMORATO (") +
                                k.suffix + ") /OBJECTBASEDCOLORCONVERSION 1 >>";
    Options(options.c_str());
    INK* ink = BookInk(k.from, k.name);
    ASSERT_NE(ink, nullptr);
    PAINT_HANDLE* made = SOLID_new_handle(ink, 0.7);
    PAINT_HANDLE* registered = IO_register_paint(&made);
    ASSERT_NE(registered, nullptr);
    b->ColorMgt().ConvertDocument();
    PAINT* paint = PAI_handle_solid(registered);
    ASSERT_NE(paint, nullptr);
    ASSERT_EQ(SOLID_ink_count(paint), 1);
    INK* moved = SOLID_entry(paint, 0)->ink;
    ASSERT_NE(moved, nullptr);
    ASSERT_NE(moved->book, nullptr);
    EXPECT_STREQ(INKDB_book_name(moved->book), k.to);
    EXPECT_STREQ(moved->name, k.name);
    EXPECT_NEAR(SOLID_entry(paint, 0)->tint, 0.7, 1e-9);
  }
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

TEST_F(OdlQuorPdfColorMgtVariants, ConvertedBookInksTakeTheVariantsColour) {
  const std::vector<double> qUncoated = Values("wqz1000u", "Test Red 123", kMethod);
  const std::vector<double> qCoated = Values("wqz1000c", "Test Red 123", kMethod);
  const std::vector<double> qBlue = Values("wqz1000c", "Test Blue 456", kMethod);
  ASSERT_EQ(qUncoated.size(), 4u);
  ASSERT_EQ(qCoated.size(), 4u);
  ASSERT_EQ(qBlue.size(), 4u);
  ASSERT_GT(std::fabs(qUncoated[1] - qCoated[1]), 0.02) << "the variants must differ to tell them apart";
  PAINT *red = nullptr, *blue = nullptr;
  ASSERT_NO_FATAL_FAILURE(
      Convert("<< /DESTINATIONCOLORSPACE 0 /VELMORAKEEPWHICH 1 /VELMORAMETHODNAME (Press CMYK) /MAPVELMORATO (u) "
              "/OBJECTBASEDCOLORCONVERSION 1 >>",
              &red, &blue));
  INK* cmyk[4] = {INKDB_process_ink("C"), INKDB_process_ink("M"), INKDB_process_ink("Y"), INKDB_process_ink("K")};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(Tint(red, cmyk[i]), (1 - qUncoated[static_cast<size_t>(i)]) * 0.6, 1e-6) << i;
    EXPECT_NEAR(Tint(blue, cmyk[i]), 1 - qBlue[static_cast<size_t>(i)], 1e-6) << i;
  }
  for (PAINT* s : {red, blue})
    for (int i = 0; i < SOLID_ink_count(s); ++i) EXPECT_NE(INK_process_index(SOLID_entry(s, i)->ink, 0), 0);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

// A document of book spot inks converted to CMYK with the press method: every converted spot's
// CMYK, taken back to Lab through the press profile by lcms2, lies within 1 delta E (1976) of
// the spot's Lab taken through the profile and back by lcms2 the same way (relative
// colorimetric).
TEST_F(OdlQuorPdfColorMgtBooks, ConvertedSpotsMatchTheirColourThroughThePressProfile) {
  Options(
      "<< /DESTINATIONCOLORSPACE 0 /VELMORAKEEPWHICH 1 /VELMORAMETHODNAME (Press CMYK) "
      "/OBJECTBASEDCOLORCONVERSION 1 >>");
  struct Spot {
    const char* book;
    BookColour colour;
    PAINT_HANDLE* paint = nullptr;
  };
  std::vector<Spot> spots = {{"wqz1000c", {"Test Red 123", {45, 68, 48}}},
                             {"wqz1000c", {"Test Blue 456", {35, 10, -50}}},
                             {"wqz1000u", {"Test Red 123", {85, 20, 10}}},
                             {"tqbsc", {"Test Green 789", {55, -50, 30}}}};
  for (Spot& s : spots) {
    INK* ink = BookInk(s.book, s.colour.name);
    ASSERT_NE(ink, nullptr) << s.colour.name;
    PAINT_HANDLE* solid = SOLID_new_handle(ink, 1.0);
    s.paint = IO_register_paint(&solid);
    ASSERT_NE(s.paint, nullptr);
  }
  b->ColorMgt().ConvertDocument();

  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHPROFILE press = cmsOpenProfileFromFile(kPressProfile, "r");
  ASSERT_TRUE(lab && press);
  cmsHTRANSFORM toPress = cmsCreateTransform(lab, TYPE_Lab_DBL, press, TYPE_CMYK_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  cmsHTRANSFORM toLab = cmsCreateTransform(press, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  ASSERT_TRUE(toPress && toLab);
  INK* cmyk[4] = {INKDB_process_ink("C"), INKDB_process_ink("M"), INKDB_process_ink("Y"), INKDB_process_ink("K")};
  for (const Spot& s : spots) {
    SCOPED_TRACE(std::string(s.book) + " " + s.colour.name);
    PAINT* converted = PAI_handle_solid(s.paint);
    ASSERT_NE(converted, nullptr);
    for (int i = 0; i < SOLID_ink_count(converted); ++i)
      EXPECT_NE(INK_process_index(SOLID_entry(converted, i)->ink, 0), 0) << "a spot left";
    double ours[4];
    for (int i = 0; i < 4; ++i) ours[i] = Tint(converted, cmyk[i]) * 100;
    const cmsCIELab want = {s.colour.lab[0], s.colour.lab[1], s.colour.lab[2]};
    double peer[4] = {};
    cmsDoTransform(toPress, &want, peer, 1);
    cmsCIELab back{}, got{};
    cmsDoTransform(toLab, peer, &back, 1);
    cmsDoTransform(toLab, ours, &got, 1);
    EXPECT_LT(cmsDeltaE(&got, &back), 1.0)
        << "ours C " << ours[0] << " M " << ours[1] << " Y " << ours[2] << " K " << ours[3] << "; lcms2 C " << peer[0]
        << " M " << peer[1] << " Y " << peer[2] << " K " << peer[3];
  }
  cmsDeleteTransform(toPress);
  cmsDeleteTransform(toLab);
  cmsCloseProfile(press);
  cmsCloseProfile(lab);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

namespace {

// The flattening before a conversion goes through the built-ins module of the test's folder.
class OdlQuorPdfColorMgtFlatten : public OdlQuorPdfColorMgt {
 protected:
  void SetUp() override {
    OdlQuorPdfColorMgt::SetUp();
    const std::filesystem::path folder =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "bltins_flatten";
    module = dlopen((folder / kBLTINS_ModuleFile).c_str(), RTLD_NOW);
    ASSERT_NE(module, nullptr) << dlerror();
    auto entry = reinterpret_cast<FLATTEN_PROBE_FN>(dlsym(module, "FlattenProbe"));
    ASSERT_NE(entry, nullptr);
    probe = entry();
    *probe = FLATTEN_PROBE{};
    probe->flatten = &Flattened;
    BLTINS_set_module_folder(folder.c_str());
  }
  void TearDown() override {
    if (probe) probe->flatten = nullptr;
    BLTINS_set_module_folder(nullptr);
    if (module) dlclose(module);
    OdlQuorPdfColorMgt::TearDown();
  }
  // The stand-in's flattening: a new layer named "flattened" in front of the page's layers.
  static void Flattened(OBJ* page) {
    OBJ* layer = LAYER_new();
    LAYER_set_name(layer, "flattened");
    OBJ_insert_first(page, layer);
  }
  static std::vector<std::string> Options(bool cmyk) {
    return {"option accuracy 1 0.01",
            "option locktechnicalobjects 0 1",
            "option expandexternalreferences 0 1",
            "option useinternalimages 0 1",
            "option removedummymasks 0 0",
            "option blendmodelevel 2 All",
            "option transparencygrouplevel 2 All",
            "option opacitymasklevel 2 All",
            "option allowblackoverprint 0 1",
            cmyk ? "option colormodel 2 DeviceCmyk" : "option colormodel 2 DeviceGray"};
  }
  using OdlQuorPdfColorMgt::Options;
  void* module = nullptr;
  FLATTEN_PROBE* probe = nullptr;
};

}  // namespace

// Before a conversion that is not object-based, every page is flattened with the options in their
// order: the page's first child, the flattened result, becomes its current layer under the empty
// name and every other child of the page goes; the flattener is reset after each page and freed.
TEST_F(OdlQuorPdfColorMgtFlatten, PagesAreFlattenedBeforeTheConversion) {
  Options("<< /DESTINATIONCOLORSPACE 0 /DESIGNERKEEPWHICH 1 >>");
  INK* orange = Spot("Orange", 0.2f, 1, 0, 0);
  PAINT_HANDLE* first = SOLID_new_handle(orange, 0.4);
  PAINT_HANDLE* r1 = IO_register_paint(&first);
  ASSERT_NE(r1, nullptr);
  OBJ* page = DOC_get_current_page(KRN_current_document());
  ASSERT_NE(page, nullptr);
  ASSERT_GE(OBJ_child_count(page), 1);
  b->ColorMgt().ConvertDocument();
  std::vector<std::string> expected = Options(true);
  for (const char* call : {"page", "run", "reset", "free"}) expected.emplace_back(call);
  EXPECT_EQ(probe->calls, expected);
  EXPECT_EQ(probe->contexts, 1);
  ASSERT_EQ(OBJ_child_count(page), 1);
  OBJ* result = OBJ_first_child(page);
  EXPECT_STREQ(OBJ_get_name(result), "");
  EXPECT_EQ(PAGE_current_layer(page), result);
  // The paints are converted after the flattening.
  EXPECT_EQ(Tint(PAI_handle_solid(r1), orange), 0);
  EXPECT_NEAR(Tint(PAI_handle_solid(r1), INKDB_process_ink("M")), 0.4, 1e-6);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

// To grey, the flattener's colour model is DeviceGray; an object-based conversion flattens nothing.
TEST_F(OdlQuorPdfColorMgtFlatten, GreyModelAndObjectBasedConversion) {
  Options("<< /DESTINATIONCOLORSPACE 1 >>");
  Spot("Orange", 0.2f, 1, 0, 0);
  b->ColorMgt().ConvertDocument();
  ASSERT_GE(probe->calls.size(), 10u);
  EXPECT_EQ(probe->calls[9], Options(false)[9]);
  *probe = FLATTEN_PROBE{};
  probe->flatten = &Flattened;
  Options("<< /DESTINATIONCOLORSPACE 1 /OBJECTBASEDCOLORCONVERSION 1 >>");
  b->ColorMgt().ConvertDocument();
  EXPECT_TRUE(probe->calls.empty());
  EXPECT_EQ(probe->contexts, 0);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

// With the original objects kept, the pages are flattened but keep every child, and no colour
// changes; without the module nothing is flattened and the conversion goes on.
TEST_F(OdlQuorPdfColorMgtFlatten, KeptOriginalsAndAbsentModule) {
  Options("<< /DESTINATIONCOLORSPACE 0 /DESIGNERKEEPWHICH 1 >>");
  b->ColorMgt().Converter()->keepOriginal = 1;
  INK* orange = Spot("Orange", 0.2f, 1, 0, 0);
  PAINT_HANDLE* first = SOLID_new_handle(orange, 0.4);
  PAINT_HANDLE* r1 = IO_register_paint(&first);
  OBJ* page = DOC_get_current_page(KRN_current_document());
  const int before = OBJ_child_count(page);
  b->ColorMgt().ConvertDocument();
  EXPECT_EQ(OBJ_child_count(page), before + 1);
  EXPECT_STREQ(OBJ_get_name(OBJ_first_child(page)), "flattened");
  EXPECT_NEAR(Tint(PAI_handle_solid(r1), orange), 0.4, 1e-9);
  // No module in the folder: the page stays and the paint is converted.
  const std::filesystem::path empty = std::filesystem::path(Path("nomodule"));
  std::filesystem::create_directories(empty);
  BLTINS_set_module_folder(empty.c_str());
  b->ColorMgt().Converter()->keepOriginal = 0;
  probe->calls.clear();
  b->ColorMgt().ConvertDocument();
  EXPECT_TRUE(probe->calls.empty());
  EXPECT_EQ(OBJ_child_count(page), before + 1);
  EXPECT_EQ(Tint(PAI_handle_solid(r1), orange), 0);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}
