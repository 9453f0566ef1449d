// Screen records and screen filters: the record file's layout and its MD5 identifier (against
// Python's hashlib), each sampled screen written once to the custom screens folder, and filters
// that swap a screen, declare it an error or leave it, with the malformed filters and items.
#include <cstdlib>
#include <filesystem>

#include "odlppdf_screenfilter.h"
#include "pdf_content_support.h"

using namespace pdftest;

namespace {

class ScreenFilters : public PdfContent {
 protected:
  void SetUp() override {
    PdfContent::SetUp();
    folder = Scratch("screens");
    std::filesystem::create_directories(folder);
    const char* before = std::getenv("QX_CUSTOM_DAT_SCRNS");
    had = before != nullptr;
    if (had) saved = before;
    setenv("QX_CUSTOM_DAT_SCRNS", folder.c_str(), 1);
    const int32_t bits = 0x00F4;
    paths->Option("REGISTER_CC", &bits, ODL_TYPE_INT);
  }
  void TearDown() override {
    if (had)
      setenv("QX_CUSTOM_DAT_SCRNS", saved.c_str(), 1);
    else
      unsetenv("QX_CUSTOM_DAT_SCRNS");
    PdfContent::TearDown();
  }
  // A named record in the folder.
  void Record(const std::string& name, int32_t kind, const std::string& dot, std::vector<uint16_t> samples = {}) {
    auto r = ScreenRecord_New();
    r->kind = kind;
    r->name = name;
    r->dotShape = dot;
    if (!samples.empty()) {
      r->width = r->height = static_cast<uint32_t>(std::lround(std::sqrt(samples.size())));
      r->samples = samples;
    }
    ASSERT_EQ(ScreenRecord_Write(folder + "/" + name + ".scrn", *r), 1);
  }
  // A page whose halftone has a sampled spot function (the function's x) at 150 lpi.
  std::string SampledPage(const std::string& name) {
    return ContentPdf(
        name, "/H gs 0 0 0 1 k 0 0 5 5 re f",
        "/ExtGState << /H << /HT << /HalftoneType 1 /Frequency 150 /Angle 30 /SpotFunction 5 0 R >> >> >>",
        {Stream("/FunctionType 4 /Domain [-1 1 -1 1] /Range [-1 1]", "{ pop }")});
  }
  std::string folder, saved;
  bool had = false;
};

}  // namespace

TEST_F(ScreenFilters, ARecordFileHasItsFieldsAndItsMD5) {
  const std::vector<uint16_t> samples = {0x0102, 0x0304, 0xFFFE, 0, 1, 2, 3, 4, 0xABCD};
  auto r = ScreenRecord_NewSampled(3, 3, samples.data());
  ASSERT_EQ(ScreenRecord_Register(r.get()), 1);
  ASSERT_EQ(r->identifier.size(), 32u);
  const std::string path = folder + "/" + r->identifier + ".scrn";
  const std::string bytes = ReadFile(path);
  ASSERT_EQ(bytes.size(), 1152u + 18u);
  EXPECT_EQ(bytes.substr(44, 2), std::string("2\0", 2));
  EXPECT_EQ(bytes.substr(8, 32), r->identifier);
  EXPECT_EQ(static_cast<unsigned char>(bytes[1152]), 0x01);  // high byte first
  EXPECT_EQ(static_cast<unsigned char>(bytes[1153]), 0x02);
  if (!Shell("command -v " QX_PYTHON3).empty()) {
    // The identifier is the MD5 of the samples taken low byte first.
    std::string hex;
    for (uint16_t s : samples) {
      char b[8];
      std::snprintf(b, sizeof b, "%02x%02x", s & 0xFF, s >> 8);
      hex += b;
    }
    const std::string peer = Shell(QX_PYTHON3 " -c \"import hashlib;print(hashlib.md5(bytes.fromhex('" + hex +
                                   "')).hexdigest().upper(),end='')\"");
    EXPECT_EQ(peer, r->identifier);
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_TRUE(f);
  auto back = ScreenRecord_Read(f);
  std::fclose(f);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->kind, 2);
  EXPECT_EQ(back->samples, samples);
  EXPECT_EQ(back->identifier, r->identifier);
  // A record cut short is refused.
  WriteFile(folder + "/cut.scrn", bytes.substr(0, 1160));
  EXPECT_EQ(ScreenRecord_Load("cut"), nullptr);
  EXPECT_EQ(ScreenRecord_Load("missing"), nullptr);
}

TEST_F(ScreenFilters, ARecordNameNeverLeavesTheScreensFolder) {
  Record("inside", 1, "Round");
  std::filesystem::create_directories(folder + "/sub");
  std::filesystem::copy_file(folder + "/inside.scrn", folder + "/../outside.scrn",
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(folder + "/inside.scrn", folder + "/sub/below.scrn",
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_NE(ScreenRecord_Load("inside"), nullptr);
  for (const char* name : {"../outside", "sub/below", "..\\outside", "."})
    EXPECT_EQ(ScreenRecord_Load(name), nullptr) << name;
}

TEST_F(ScreenFilters, EachSampledScreenIsWrittenOnce) {
  SetInt("SCREEN", 2);
  Run(SampledPage("once.pdf"));
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(folder)) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].extension(), ".scrn");
  EXPECT_EQ(std::filesystem::file_size(files[0]), 1152u + 2u * 33 * 33);
  const auto written = std::filesystem::last_write_time(files[0]);
  Run(SampledPage("once.pdf"));
  EXPECT_EQ(std::filesystem::last_write_time(files[0]), written);
}

TEST_F(ScreenFilters, FiltersSwapLeaveOrRefuseScreens) {
  SetInt("SCREEN", 2);
  Run(SampledPage("id.pdf"));
  std::string id;
  for (const auto& e : std::filesystem::directory_iterator(folder)) id = e.path().stem().string();
  ASSERT_EQ(id.size(), 32u);
  Record("Dots", 1, "Euclid");
  Record("Fine", 2, "", {1, 2, 3, 4, 5, 6, 7, 8, 9});
  auto filter = [&](const std::string& name, const std::string& items, const std::string& rule) {
    WriteFile(folder + "/" + name + ".xml", "<?xml version=\"1.0\"?>\n<screenFilter type=\"1\"><default>" + rule +
                                                "</default>" + items + "</screenFilter>\n");
  };
  auto item = [](const std::string& from, const std::string& to) {
    return "<filterItem><htFrom sampled=\"1\">" + from + "</htFrom><htTo sampled=\"0\">" + to + "</htTo></filterItem>";
  };
  struct Case {
    std::string items, rule, expect, message;
  } cases[] = {
      // Swapped to a named screen: its dot shape.
      {item(id, "Dots"), "NO_SWAP", "GblDefScreen Euclid 150 30 none", "swapping unknown screen to screen 'Dots'"},
      // Left: the sampled screen itself.
      {item(id, "NO_SWAP"), "Dots", "GblDefSampledScreen 150 30 33x33", "unknown screen not swapped"},
      // Another screen's item: the default rule swaps to a sampled record's own samples.
      {item("0123", "NO_SWAP"), "Fine", "GblDefSampledScreen 150 30 3x3", "(default rule)"},
      // An error, then a later item of the same screen swaps it.
      {item(id, "GIVE_ERROR") + item(id, "Dots"), "NO_SWAP", "GblDefScreen Euclid 150 30 none", "give error"},
      // Letter case matters.
      {item(id.substr(0, 31) + static_cast<char>(std::tolower(id[31])), "Dots"), "NO_SWAP",
       "GblDefSampledScreen 150 30 33x33", "don't swap"},
      // A target that cannot be loaded leaves the default rule to decide.
      {item(id, "Nowhere"), "Dots", "GblDefScreen Euclid 150 30 none", "(default rule)"},
      // The "sampled" values are not needed for an item to apply.
      {"<filterItem><htFrom>" + id + "</htFrom><htTo>Dots</htTo></filterItem>", "NO_SWAP",
       "GblDefScreen Euclid 150 30 none", "swapping unknown screen to screen 'Dots'"},
      // Malformed items are refused with a message; a name never cut into another's.
      {"<filterItem><htFrom sampled=\"1\">" + id + "</htFrom></filterItem>" + item(id, std::string(64, 'D')), "NO_SWAP",
       "GblDefSampledScreen 150 30 33x33", "is not used"},
  };
  for (const Case& c : cases) {
    filter("F", c.items, c.rule);
    SetText("SCREENFILTER", "F");
    Log log(env);
    Run(SampledPage("filtered.pdf"));
    EXPECT_EQ(paths->Count(c.expect), 1u) << c.items;
    EXPECT_TRUE(log.Has(c.message)) << c.items;
  }
  // A filter that is not there, and one that is no XML.
  SetText("SCREENFILTER", "Absent");
  {
    Log log(env);
    Run(SampledPage("absent.pdf"));
    EXPECT_TRUE(log.Has("ScreenFilter Absent.xml not found."));
    EXPECT_EQ(paths->Count("GblDefSampledScreen 150 30 33x33"), 1u);
  }
  WriteFile(folder + "/Broken.xml", "<screenFilter type=\"1\"><default>NO_SWAP</default>");
  SetText("SCREENFILTER", "Broken");
  {
    Log log(env);
    Run(SampledPage("broken.pdf"));
    EXPECT_TRUE(log.Has("could not be read."));
    EXPECT_EQ(paths->Count("GblDefSampledScreen 150 30 33x33"), 1u);
  }
}

TEST(ScreenFilterCursor, NextWalksTheItemsAndComesBack) {
  ScreenFilter f;
  f.items.resize(3);
  f.items[1].deleted = 1;
  f.items[0].from = "a";
  f.items[2].from = "c";
  f.last = 2;
  EXPECT_EQ(ScreenFilter_From(&f), "a");
  EXPECT_EQ(ScreenFilter_Next(&f), 0);
  EXPECT_EQ(ScreenFilter_From(&f), "c");  // the deleted item skipped
  EXPECT_EQ(ScreenFilter_Next(&f), 1);
  EXPECT_EQ(ScreenFilter_From(&f), "a");
}

// Without a custom screens folder a sampled screen is not registered: nothing is written and its
// identifier stays empty; with one, the identifier is computed and the record written there.
TEST_F(ScreenFilters, WithoutAFolderNothingIsRegistered) {
  const uint16_t samples[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  unsetenv("QX_CUSTOM_DAT_SCRNS");
  std::unique_ptr<ScreenRecord> record = ScreenRecord_NewSampled(3, 3, samples);
  EXPECT_EQ(ScreenRecord_Register(record.get()), 0);
  EXPECT_TRUE(record->identifier.empty());
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  setenv("QX_CUSTOM_DAT_SCRNS", folder.c_str(), 1);
  EXPECT_EQ(ScreenRecord_Register(record.get()), 1);
  ASSERT_FALSE(record->identifier.empty());
  EXPECT_TRUE(std::filesystem::exists(folder + "/" + record->identifier + ".scrn"));
}

// A filter named while the custom screens folder is not set still decides for every sampled
// screen (whose identifier stays empty): here it is looked up and reported as not found.
TEST_F(ScreenFilters, AFilterIsAskedEvenWithoutAFolder) {
  SetInt("SCREEN", 2);
  SetText("SCREENFILTER", "F");
  unsetenv("QX_CUSTOM_DAT_SCRNS");
  Log log(env);
  Run(SampledPage("nofolder.pdf"));
  EXPECT_TRUE(log.Has("ScreenFilter F.xml not found."));
  EXPECT_EQ(paths->Count("GblDefSampledScreen 150 30 33x33"), 1u);
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// A filter without a default rule: a screen that no item names is left, and the filter says
// nothing of a rule it does not have.
TEST_F(ScreenFilters, WithoutADefaultRuleNothingIsSwappedSilently) {
  SetInt("SCREEN", 2);
  WriteFile(folder + "/Bare.xml", "<?xml version=\"1.0\"?>\n<screenFilter type=\"1\"></screenFilter>\n");
  SetText("SCREENFILTER", "Bare");
  Log log(env);
  Run(SampledPage("bare.pdf"));
  EXPECT_EQ(paths->Count("GblDefSampledScreen 150 30 33x33"), 1u);
  EXPECT_FALSE(log.Has("don't swap"));
  EXPECT_FALSE(log.Has("swapping"));
}
