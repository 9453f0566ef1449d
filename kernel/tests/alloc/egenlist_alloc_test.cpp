// The kernel's entries that build their results with the standard library's containers, when
// the C++ heap runs out: the failure leaves them as kernel error 4197 (as the kernel heap's
// own failures do), never as a C++ exception, and nothing built on the way is left behind (the
// program's leak check; the GRO contexts and error handlers they took are given back); and the
// straightening's memory zone, whose failures name their place by the raised line. The
// allocator of this program is replaced to fail on demand.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "../../../imageio/tiff/tests/alloc_probe.h"
#include "containers/egenlist.h"
#include "document/grsread.h"
#include "document/grswrite.h"
#include "document/iooptions.h"
#include "grs_handmade_util.h"
#include "document/ionames.h"
#include "document/iotools.h"
#include "libgro/grofio.h"
#include "model/control_quor.h"
#include "document/settings.h"
#include "geometry/straight.h"
#include "model/cntobj.h"
#include "model/superclass.h"
#include "tools/contour.h"
#include "kernel_test_util.h"

namespace {

DICT_value Text(const char* s) {
  DICT_value v{};
  v.type = DICT_STRING;
  v.v.s = const_cast<char*>(s);
  return v;
}

TEST(DictionaryTextOutOfMemory, WritingRaises4197) {
  const std::string big(4096, 'b');
  DICT* d = DICT_new();
  const DICT_value v = Text(big.c_str());
  DICT_set(d, "k", &v);
  allocprobe::FailAllocationsFrom(1024);  // the text being built, never the kernel heap's
  EXPECT_EQ(RaisedCode([&] { DICT_to_text(d, nullptr, nullptr); }), kLWQ_ErrorAllocation);
  EXPECT_EQ(RaisedCode([&] { DICT_print(d, 0, [](const char*) {}); }), kLWQ_ErrorAllocation);
  EXPECT_TRUE(allocprobe::Failed());
  allocprobe::Disarm();
  // With memory the same call succeeds.
  int length = 0;
  char* text = DICT_to_text(d, nullptr, &length);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(length, static_cast<int>(std::string(text).size()) + 1);
  KRN_free(text);
  DICT_delete(&d);
}

TEST(DictionaryTextOutOfMemory, ReadingRaises4197AndLeavesNothing) {
  // Keys longer than a short string's own room are built on the C++ heap; the first entries
  // are read (into the kernel heap) before the failing one.
  const std::string key(200, 'k');
  const std::string text = "DICT{ [a] = 1 [b] = \"two\" [" + key + "] = 3 }";
  allocprobe::FailAllocationsFrom(150);
  DICT* got = nullptr;
  EXPECT_EQ(RaisedCode([&] { got = DICT_from_text(text.c_str()); }), kLWQ_ErrorAllocation);
  EXPECT_EQ(got, nullptr);
  DICT_value value{};
  EXPECT_EQ(RaisedCode([&] { DICT_parse_value(text.c_str(), &value, nullptr); }), kLWQ_ErrorAllocation);
  allocprobe::Disarm();
  got = DICT_from_text(text.c_str());
  ASSERT_NE(got, nullptr);
  const DICT_value* three = DICT_get(got, key.c_str());
  ASSERT_NE(three, nullptr);
  EXPECT_EQ(three->v.i, 3);
  DICT_delete(&got);
}

// The GRO contexts taken, one bit each.
int ContextsInUse() {
  int mask = 0;
  for (int i = 1; i <= kGRO_Contexts; ++i) mask |= gro_context_in_use(i) << (i - 1);
  return mask;
}

// A file path longer than any short-string room, in a folder of its own below the test folder.
std::string LongPath(const std::string& name) {
  const std::filesystem::path folder = std::filesystem::path(QX_TEST_TMP_DIR) / std::string(200, 'f');
  std::filesystem::create_directories(folder);
  return (folder / name).string();
}

// The entries that read a file's header in a GRO context of their own give the context, the
// error handlers and the caller's current context back when the heap runs out inside them.
TEST(FileProbesOutOfMemory, TheirGroContextIsGivenBack) {
  const std::string path = LongPath("admin.grs");
  {
    GRO_OwnContext writer;
    ASSERT_GT(writer.number(), 0);
    ASSERT_EQ(gro_create_file(path.c_str(), 0, 0), -1);
    const std::string admin(5000, 'a');  // beyond the failing size below
    ASSERT_EQ(gro_set_admin(static_cast<int32_t>(admin.size()), admin.data(), 1), 1);
    ASSERT_EQ(gro_close(), 0);
  }
  GRO_OwnContext callers;
  ASSERT_GT(callers.number(), 0);
  const int contexts = ContextsInUse();
  const int handlers = KRN_error_handler_depth();
  struct Case {
    const char* what;
    size_t fails_from;
    std::function<int()> call;
  };
  const Case cases[] = {
      {"conversion check", 4096, [&] { return IO_is_conversion_current(path.c_str(), path.c_str(), nullptr, "cmy"); }},
      {"file version", 200, [&] { return GRS_get_file_version(path.c_str()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    allocprobe::FailAllocationsFrom(c.fails_from);
    EXPECT_EQ(RaisedCode([&] { c.call(); }), kLWQ_ErrorAllocation);
    EXPECT_TRUE(allocprobe::Failed());
    allocprobe::Disarm();
    EXPECT_EQ(ContextsInUse(), contexts);
    EXPECT_EQ(KRN_error_handler_depth(), handlers);
    EXPECT_EQ(gro_set_context(-1), callers.number());
    EXPECT_EQ(c.call(), 0);  // with memory: no administration text of a conversion, no version
    EXPECT_EQ(ContextsInUse(), contexts);
  }
  std::filesystem::remove(path);
}

// The document's folder, name and type are built before they change: out of memory, the old
// values stay.
TEST(DocumentNamesOutOfMemory, TheOldValuesStay) {
  const std::string path = LongPath("job.grs");
  ASSERT_EQ(RaisedCode([] { IO_set_document_folder("/tmp/folder"); }), 0);
  ASSERT_EQ(RaisedCode([] { IO_set_document_name("/tmp/folder/old.grs"); }), 0);
  const std::string long_type = path + std::string(300, 'x');
  const std::string long_name = std::string(300, 'n') + ".grs";
  allocprobe::FailAllocationsFrom(200);
  EXPECT_EQ(RaisedCode([&] { IO_set_document_folder(path.c_str()); }), kLWQ_ErrorAllocation);
  EXPECT_EQ(RaisedCode([&] { IO_set_document_type(long_type.c_str()); }), kLWQ_ErrorAllocation);
  EXPECT_EQ(RaisedCode([&] { IO_set_document_name(long_name.c_str()); }), kLWQ_ErrorAllocation);
  allocprobe::Disarm();
  EXPECT_STREQ(IO_get_document_folder(), "/tmp/folder");
  EXPECT_STREQ(IO_get_document_name(), "old");
  EXPECT_STREQ(IO_get_document_type(), ".grs");
  IO_set_document_folder(nullptr);
  IO_set_document_type(nullptr);
  IO_set_document_name("");
}

// A native document read while the C++ heap refuses blocks from a size on ends as after any
// read error: no C++ exception leaves it, its GRS and GRO contexts are given back, and the same
// read succeeds once memory is there again.
TEST(DocumentReadOutOfMemory, TheReadFailsCleanlyAndSucceedsLater) {
  const std::filesystem::path folder = std::filesystem::path(QX_TEST_TMP_DIR) / "read_oom";
  OpenKernelOn(CopyTestColourData(folder));
  const std::string path = (folder / "hand.grs").string();
  HandMade(path, 500, [&] {
    InksAndPaints();
    PageWithFill([] { grs_field(10, 1, 2); });
  });
  const int contexts = ContextsInUse();
  // The first read registers the reader's classes: cut short, it raises 4197, and the next
  // read registers them whole. (The checks wait until memory is there again: a failed check
  // builds its message on the heap.)
  allocprobe::FailAllocationsFrom(1);
  int code = RaisedCode([&] { GRS_read_file(path.c_str(), 1); });
  allocprobe::Disarm();
  EXPECT_EQ(code, kLWQ_ErrorAllocation);
  EXPECT_EQ(IO_load_options_depth(), 0);
  ASSERT_EQ(GRS_read_file(path.c_str(), 1), 1);
  // Later reads fail where the heap first refuses: before the load begins (4197, nothing
  // begun) or inside it (answer 0, the read's contexts given back).
  for (size_t from : {size_t{1}, size_t{64}, size_t{256}, size_t{1024}}) {
    SCOPED_TRACE(from);
    int result = -1;
    allocprobe::FailAllocationsFrom(from);
    code = RaisedCode([&] { result = GRS_read_file(path.c_str(), 1); });
    const bool failed = allocprobe::Failed();
    allocprobe::Disarm();
    EXPECT_TRUE(code == 0 || code == kLWQ_ErrorAllocation) << code;
    if (code == 0 && failed) {
      EXPECT_EQ(result, 0);
    }
    EXPECT_EQ(IO_load_depth(), 0);
    EXPECT_EQ(IO_load_options_depth(), 0);
    EXPECT_EQ(grs_context_depth(), 0);
    EXPECT_EQ(ContextsInUse(), contexts);
  }
  EXPECT_EQ(GRS_read_file(path.c_str(), 1), 1);
  EXPECT_EQ(ContextsInUse(), contexts);
  IO_kernel_close();
  std::filesystem::remove_all(folder);
}

// The names of linked and written files are built before the caller's buffer or the link
// table changes: out of memory they raise 4197 and leave both as they were.
TEST(FileNamesOutOfMemory, TheBufferAndTheTablesStay) {
  const std::string folder = "/links/" + std::string(300, 'd');
  const std::string linked = "PRE:" + std::string(300, 'n') + ".grc";
  std::string compressed = std::string(300, 'c');
  ASSERT_EQ(IO_add_link_entry("PRE:", "/links/short"), 1);
  char buffer[64] = "untouched";
  allocprobe::FailAllocationsFrom(200);
  const int map = RaisedCode([&] { IO_map_link_name(buffer, sizeof buffer, linked.c_str()); });
  const int add = RaisedCode([&] { IO_add_link_entry("OTHER:", folder.c_str()); });
  const int compress = RaisedCode([&] { IO_compress_name(compressed.data(), 20); });
  const int begin = RaisedCode([&] { IO_begin_save_names(folder.c_str(), "job"); });
  allocprobe::Disarm();
  EXPECT_EQ(map, kLWQ_ErrorAllocation);
  EXPECT_EQ(add, kLWQ_ErrorAllocation);
  EXPECT_EQ(compress, kLWQ_ErrorAllocation);
  EXPECT_EQ(begin, kLWQ_ErrorAllocation);
  EXPECT_STREQ(buffer, "untouched");
  EXPECT_EQ(compressed, std::string(300, 'c'));
  // The table holds the one entry: a name of the other prefix is not mapped.
  EXPECT_EQ(IO_map_link_name(buffer, sizeof buffer, "OTHER:x.grs"), 0);
  EXPECT_EQ(IO_map_link_name(buffer, sizeof buffer, "PRE:x.grs"), 1);
  EXPECT_STREQ(buffer, "/links/short/x.grs");
  IO_free_link_table();
}

// Straightening out of memory: kernel error 4197 (source straight) with the line that names
// where it failed: the point set of a single contour (180) or of a contour object (127), a
// point of a contour (221), the fit of a single contour (187) or of a contour object (148). The
// zone takes its blocks of 8192 bytes from operator new.
TEST(StraightOutOfMemory, TheRaisedLineNamesThePlace) {
  KERNEL_setup_classes();
  const auto staircase = [](int n) {
    OBJ* c = CNT_new_vector(2 * n + 2);
    CNT_moveto(c, LWQ_FPoint{0, 0});
    CNT_lineto(c, LWQ_FPoint{float(n), 0});
    for (int k = 0; k < n; ++k) {
      CNT_lineto(c, LWQ_FPoint{float(n - k), float(k + 1)});
      CNT_lineto(c, LWQ_FPoint{float(n - k - 1), float(k + 1)});
    }
    CNT_set_closed(c);
    return c;
  };
  struct Case {
    const char* name;
    bool object;  // a contour object holding the contour, else the contour alone
    int steps;
    int ordinal;  // the failing block of 8192 bytes: 0 every one
    int line;
  } cases[] = {{"set of a contour", false, 8, 0, 180},
               {"set of an object", true, 8, 0, 127},
               {"point of a contour", false, 2000, 2, 221},
               {"fit of a contour", false, 8, 2, 187},
               {"fit of an object", true, 8, 2, 148}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OBJ* shape = staircase(c.steps);
    if (c.object) {
      OBJ* holder = CNTOBJ_new();
      CNTOBJ_add_contour(holder, shape);
      shape = holder;
    }
    OBJ* got = nullptr;
    if (c.ordinal == 0)
      allocprobe::FailAllocationsFrom(8192);
    else
      allocprobe::FailAllocation(8192, c.ordinal);
    // Straightening runs in exception mode 0: the error leaves as the system-level exception.
    int code = 0;
    try {
      got = STRAIGHT_object(shape, 1.0, 1.0);
    } catch (const LWQ_TSystemException& e) {
      code = e.code;
    }
    allocprobe::Disarm();
    EXPECT_TRUE(allocprobe::Failed());
    EXPECT_EQ(code, kLWQ_ErrorAllocation);
    EXPECT_EQ(got, nullptr);
    EXPECT_STREQ(LWQ_LastRaise()->file, "straight");
    EXPECT_EQ(LWQ_LastRaise()->line, c.line);
    // Memory back, the same shape straightens.
    got = STRAIGHT_object(shape, 1.0, 1.0);
    EXPECT_NE(got, nullptr);
    OBJ_delete(&got);
    OBJ_delete(&shape);
  }
}

}  // namespace
