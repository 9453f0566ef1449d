// The trace printer of the native document reader: its lines for records formatted by their
// argument letters, and the trace of a document written by the writer's record calls and read
// back by the real reader.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "document/grsapi.h"
#include "document/grsread.h"
#include "document/grssections.h"
#include "document/grswrite.h"
#include "geometry/grstrace.h"
#include "model/cntobj.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/tags.h"
#include "containers/darray.h"
#include "model/object.h"
#include "model/quor_docobj.h"
#include "reuse/qx_messages.h"
#include "kernel_test_util.h"
#include "grs_test_util.h"
#include "grs_handmade_util.h"

namespace fs = std::filesystem;

namespace {

// Captures the trace lines of body.
template <typename Fn>
std::string Traced(Fn body) {
  char* data = nullptr;
  size_t size = 0;
  std::FILE* f = open_memstream(&data, &size);
  GRS_trace_set_output(f);
  body();
  GRS_trace_set_output(nullptr);
  std::fclose(f);
  std::string out(data, size);
  std::free(data);
  return out;
}

TEST(GrsTrace, LinesByArgumentLetters) {
  const struct {
    bool field;
    int depth;
    const char* label;
    int ext;
    int code;
    std::vector<int32_t> values;
    const char* string;
    const char* line;
  } cases[] = {
      {false, 1, "BEGIN", 0, 101, {1, 2, 3}, nullptr, "  BEGIN PAGE_OBJECT      1      2      3 \n"},
      {false, 0, "", 0, 51, {}, nullptr, "PAINT_LIST \n"},
      // More values than letters: the walk stops at the end of the letters.
      {false, 0, "END", 0, 113, {7, 8}, nullptr, "END XPAGE_OBJECT      7 \n"},
      // The blend object has no row: unknown.
      {false, 2, "BEGIN", 0, 114, {1}, nullptr, "    BEGIN unknown 114\n"},
      {true, 0, "", 0, 20, {4}, "Ext name", "EXTENSION      4 Ext name\n"},
      {true, 0, "", 0, 11, {}, "Title", "NAME Title\n"},
      {true, 0, "", 0, 17, {-1, 2, 30, 400}, nullptr, "BOX     -1      2     30    400 \n"},
      // 128 units are a degree.
      {true, 0, "", 0, 250, {3, 0, 128 * 90}, nullptr, "ATTR_PAINT      3      0  1.571 \n"},
      {true, 1, "", 0, 999, {}, nullptr, "   unknown 999\n"},
      {true, 0, "x", 3, 40, {5, 6}, nullptr, "x EXT=3 :     40      5      6 \n"},
      {true, 0, "", 2, 40, {}, nullptr, "EXT=2 :     40 \n"},
      // A section code is not a field.
      {true, 0, "", 0, 101, {}, nullptr, " unknown 101\n"},
      // The warp-grid records print their table name and values like every other field.
      {true,
       0,
       "",
       0,
       135,
       {1, 0, 5, 6, 0, 0, 0, 0},
       nullptr,
       "CT_GRID_ATTRIBUTES      1      0      5      6      0      0      0      0 \n"},
      {true, 1, "", 0, 136, {1, 4}, nullptr, "  CT_VGRID      1      4 \n"},
      {true, 1, "", 0, 136, {2, 5}, nullptr, "  CT_VGRID      2      5 \n"},
      {true, 1, "", 0, 136, {3, 5}, nullptr, "  CT_VGRID      3      5 \n"},
  };
  for (const auto& c : cases) {
    const std::string out = Traced([&] {
      (c.field ? GRS_trace_field : GRS_trace_section)(c.depth, c.label, c.ext, c.code,
                                                      static_cast<int>(c.values.size()), c.values.data(), c.string);
    });
    EXPECT_EQ(out, c.line) << c.code;
  }
  EXPECT_STREQ(GRS_trace_name(104), "CONTOUR_OBJECT");
  EXPECT_STREQ(GRS_trace_name(15), "TRAFO");
  EXPECT_EQ(GRS_trace_name(114), nullptr);
  EXPECT_EQ(GRS_trace_name(0), nullptr);
  const int32_t source[] = {1, 4}, destination[] = {2, 4};
  EXPECT_STREQ(GRS_record_label(kGRS_CT_GRID_ATTRIBUTES, 0, nullptr), "VGRID SETTINGS");
  EXPECT_STREQ(GRS_record_label(kGRS_CT_VGRID, 2, source), "VGRID SOURCE");
  EXPECT_STREQ(GRS_record_label(kGRS_CT_VGRID, 2, destination), "VGRID DESTINATION");
  EXPECT_EQ(GRS_record_label(kGRS_CT_VGRID, 0, nullptr), nullptr);
  EXPECT_EQ(GRS_record_label(kGRS_CT_INFO, 2, source), nullptr);
}

class GrsTraceRead : public KernelTest, public KernelTestFolder {
 protected:
  void SetUp() override {
    folder = fs::path(QX_TEST_TMP_DIR) / ("grstrace-" + std::to_string(::getpid()));
    root = CopyTestColourData(folder);
    ASSERT_NO_FATAL_FAILURE(OpenKernelOn(root));
    CaptureOutputAndMessages();
    GRS_reset_write_options();
    GRS_reset_read_options();
    GRS_register_readers();
  }
  void TearDown() override {
    GRS_set_trace(0);
    QX_PopMessageHandler(&CollectMessage);
    CloseKernelAndRemove(folder);
  }
};

// The reader traces every open, close and field of a written file, indented by nesting; the
// transform the writer stored comes back on one line.
TEST_F(GrsTraceRead, ReadingTracesTheWrittenRecords) {
  HandMade(Path("t.grs"), 500, [] {
    grs_open(kGRS_EXTENSIONS, 0);
    grs_put_string("Someone's");
    grs_field(kGRS_EXTENSION, 1, 4);
    grs_close(kGRS_EXTENSIONS);
    grs_open(114, 1, 9);  // a blend object: no trace row
    const double m[6] = {10, 20, 1, 0, 0, 1};
    grs_field_trafo(m);
    grs_close(114);
  });
  ASSERT_EQ(grs_open_read(Path("t.grs").c_str(), nullptr), 1);
  GRS_install_classes();
  GRS_set_trace(1);
  const std::string out = Traced([] { EXPECT_EQ(GRS_read_document(0), 1); });
  GRS_set_trace(0);
  EXPECT_EQ(grs_end(), 1);
  EXPECT_EQ(out,
            "BEGIN GRS_INFO    500    500      0 \n"
            "END GRS_INFO \n"
            "BEGIN EXTENSIONS \n"
            "  EXTENSION      4 Someone's\n"
            "END EXTENSIONS \n"
            "BEGIN unknown 114\n"
            "  TRAFO   10.000   20.000    1.000    0.000    0.000    1.000 \n"
            "END unknown 114\n");
}

// A whole document written by the document writer and read back under the trace: every
// section's open and close at the same indentation, properly nested, the document, page and
// contour sections named, no field of the file unnamed.
TEST_F(GrsTraceRead, AWrittenDocumentTracesNestedSections) {
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(KRN_current_document()));
  ASSERT_NE(layer, nullptr);
  OBJ_insert_last(layer, CNTOBJ_new_rectangle(0, 0, 10, 10));
  WriteAt(Path("d.grs"), 500);
  GRS_set_trace(1);
  const std::string out = Traced([&] { EXPECT_EQ(GRS_read_file(Path("d.grs").c_str(), 1), 1) << gMessages; });
  GRS_set_trace(0);
  std::istringstream lines(out);
  std::string line;
  std::vector<std::string> open;  // names of the open sections
  int begins = 0;
  bool page = false, contour = false, document = false;
  while (std::getline(lines, line)) {
    size_t indent = line.find_first_not_of(' ');
    ASSERT_NE(indent, std::string::npos) << "an empty line";
    // A field without a row prints its empty label before "unknown": one blank more.
    if (line.compare(indent, 7, "unknown") == 0) --indent;
    ASSERT_EQ(indent % 2, 0u) << line;
    const std::string body = line.substr(indent);
    std::istringstream words(body);
    std::string label, name;
    words >> label >> name;
    if (label == "BEGIN") {
      EXPECT_EQ(indent / 2, open.size()) << line;
      open.push_back(name);
      ++begins;
      page |= name == "PAGE_OBJECT";
      contour |= name == "CONTOUR_OBJECT";
      document |= name == "DOCUMENT_OBJECT";
    } else if (label == "END") {
      ASSERT_FALSE(open.empty()) << line;
      EXPECT_EQ(name, open.back()) << line;
      open.pop_back();
      EXPECT_EQ(indent / 2, open.size()) << line;
    } else {
      EXPECT_EQ(indent / 2, open.size()) << line;
    }
  }
  EXPECT_TRUE(open.empty());
  EXPECT_GT(begins, 3);
  EXPECT_TRUE(document);
  EXPECT_TRUE(page);
  EXPECT_TRUE(contour);
}

// A CT object's warp grid written by the document writer and read back under the trace: its
// settings record and its source and destination grid records each give one line of the
// field table's name and values (the grid number, then the grid image holding its points),
// with nothing after the values.
TEST_F(GrsTraceRead, AWarpGridTracesItsSettingsSourceDestinationAndData) {
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(KRN_current_document()));
  ASSERT_NE(layer, nullptr);
  OBJ* def = CTDEF_new();
  CTDEF_set_filename(def, "/nonexistent/warped.ct");
  CTDEF* cd = CTDEF_of(def);
  cd->resolution = 254000;
  cd->vsize = 200000;
  cd->hsize = 200000;
  cd->rows = 20;
  cd->columns = 20;
  cd->colour_mode = 1;
  cd->storage_kind = 4;
  // Seven settings, then a 2 x 2 source grid and a 1 x 3 destination grid.
  DA* grid = DA_new(sizeof(double), 32);
  for (double v : {2.0, 1.5,  -2.0, 1.0,  2.0, 3.0, 4.0, 2.0, 2.0, 0.0, 0.0, 10.0, 0.0,
                   0.0, 10.0, 10.0, 10.0, 1.0, 3.0, 0.0, 0.5, 5.0, 5.0, 9.5, 0.25})
    DA_append(grid, &v, 1);
  TAG_new(def, "QUOR", "WarpGrid", TAG_DOUBLES, grid);
  LWQ_TMatrix place;
  place.tx = 10;
  place.ty = 10;
  OBJ_insert_last(layer, CTOBJ_new(&place, def));
  WriteAt(Path("w.grs"), 500);
  GRS_set_trace(1);
  const std::string out = Traced([&] { GRS_read_file(Path("w.grs").c_str(), 1); });
  GRS_set_trace(0);
  std::istringstream lines(out);
  std::string line;
  int settings = 0, source = 0, destination = 0;
  while (std::getline(lines, line)) {
    // Every value is printed as "%6d ": the line ends in a blank after the last one.
    const bool valuesOnly = line.find(" VGRID") == std::string::npos && !line.empty() && line.back() == ' ';
    if (line.find("CT_GRID_ATTRIBUTES ") != std::string::npos) {
      EXPECT_TRUE(valuesOnly) << line;
      ++settings;
    } else if (line.find("CT_VGRID      1 ") != std::string::npos) {
      EXPECT_TRUE(valuesOnly) << line;
      ++source;
    } else if (line.find("CT_VGRID      2 ") != std::string::npos) {
      EXPECT_TRUE(valuesOnly) << line;
      ++destination;
    }
  }
  EXPECT_EQ(settings, 1) << out;
  EXPECT_EQ(source, 1) << out;
  EXPECT_EQ(destination, 1) << out;
}

}  // namespace
