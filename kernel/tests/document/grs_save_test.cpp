// Saving native files: what each save mode writes (read back through the real reader), kernel
// errors raised inside a write (raised again after the clean-up, the old file kept), the
// metadata handlers of a write, the colour entries of paints, the output buffer size, the GRO
// and CT opens and closes of the writer's layer, and the save bracket's checks and messages.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "containers/egenlist.h"
#include "model/control_quor.h"
#include "document/grsapi.h"
#include "document/grssections.h"
#include "document/grswrite.h"
#include "document/ionames.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "document/iooptions.h"
#include "document/iotools.h"
#include "libgro/ctmgr.h"
#include "kernel_test_util.h"
#include "document/kmessage.h"
#include "model/layer.h"
#include "libgro/ctlp.h"
#include "libgro/grodispatch.h"
#include "libgro/gro_icoltable.h"
#include "libgro/grofio.h"
#include "model/object.h"
#include "model/pagobj.h"
#include "model/paint.h"
#include "model/klist.h"
#include "model/libobj.h"
#include "model/paintattr.h"
#include "model/patdef.h"
#include "model/refobj.h"
#include "tools/ptb.h"
#include "model/quor_docobj.h"
#include "reuse/qx_messages.h"
#include "reuse/reuse_msg.h"
#include "document/settings.h"
#include "tools/solid.h"
#include "model/superclass.h"
#include "tcms_base.h"
#include "tidb_base.h"
#include "grs_test_util.h"

namespace fs = std::filesystem;

namespace {

class GrsSave : public ::testing::Test, public KernelTestFolder {
 protected:
  void SetUp() override {
    folder = fs::path(QX_TEST_TMP_DIR) / ("grssave-" + std::to_string(::getpid()));
    root = CopyTestColourData(folder);
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(root.c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(MakeTestInkBook(false));
    TCMS_Exit();  // the set-up's own session: the kernel opens its own
    ASSERT_NO_FATAL_FAILURE(OpenKernelOn(root));
    msg_set_callback(&Printed);
    QX_PushMessageHandler(&CollectMessage);
    gMessages.clear();
    gPrinted.clear();
    load_options = IO_load_options_depth();
    save_options = IO_save_options_depth();
    GRS_reset_write_options();
    GRS_reset_read_options();
    exception_depth = LWQ_ExceptionModeDepth();
  }
  void TearDown() override {
    QX_PopMessageHandler(&CollectMessage);
    EXPECT_EQ(grs_context_depth(), 0);
    EXPECT_EQ(IO_load_depth(), 0);
    EXPECT_EQ(IO_save_depth(), 0);
    EXPECT_EQ(LWQ_ExceptionModeDepth(), exception_depth);
    // The option blocks this test pushed and no load or save ended.
    while (IO_load_options_depth() > load_options) IO_pop_load_options();
    while (IO_save_options_depth() > save_options) IO_pop_save_options();
    CloseKernelAndRemove(folder);
  }
  // The files of the folder whose names begin with prefix.
  int FilesStartingWith(const std::string& prefix) const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().filename().string().rfind(prefix, 0) == 0) ++n;
    return n;
  }
  int exception_depth = 0;
  int load_options = 0, save_options = 0;
};

INK* Process(const char* text) {
  char name[256];
  INKBOOK* b = INK_resolve_name(text, name, "process");
  INK* ink = INK_create(b, name);
  return INKDB_register(&ink);
}

OBJ* Box(const char* name, double x, INK* ink) {
  OBJ* o = CNTOBJ_new_rectangle(x, 10, 5, 5);
  OBJ_append_attribute(o, SolidFill(ink, 0.5));
  OBJ_set_name(o, name);
  return o;
}

void Select(OBJ* o) {
  o->flags |= 0x800;
  for (OBJ* c = o->first_child; c; c = c->next) Select(c);
}

// Page 1: layer A (current) with a (selected) and b; layer B with c and a group holding d.
// Page 2 (number 2): e.
struct Document {
  OBJ *page1, *page2, *layerA, *layerB, *c, *group;
};
Document Build() {
  OBJ* doc = KRN_current_document();
  DOC_set_page_size(doc, 100, 120);
  INK* cyan = Process("Cyan");
  INK* black = Process("Black");
  Document d{};
  d.page1 = DOC_get_current_page(doc);
  d.layerA = PAGE_current_layer(d.page1);
  OBJ* a = Box("a", 10, cyan);
  OBJ_insert_last(d.layerA, a);
  OBJ_insert_last(d.layerA, Box("b", 20, black));
  Select(a);
  d.layerB = LAYER_new();
  OBJ_insert_last(d.page1, d.layerB);
  LAYER_set_name(d.layerB, "B");
  LAYER_of(d.layerB)->layer_flags |= 1;
  d.c = Box("c", 30, cyan);
  OBJ_insert_last(d.layerB, d.c);
  d.group = COMBI_new();
  OBJ_insert_last(d.group, Box("d", 40, black));
  OBJ_insert_last(d.layerB, d.group);
  PAGE_renumber_layers(d.page1);
  d.page2 = PAGE_new(1);
  DOC_add_page(doc, d.page2, 0);
  PAGE_set_number(d.page2, 2);
  OBJ_insert_last(PAGE_current_layer(d.page2), Box("e", 50, black));
  return d;
}

// The names of the named objects of the current document, in tree order.
std::string Names() {
  std::string out;
  OBJ_for_all(
      [](OBJ* o, void* data) {
        if (o->name && !OBJ_is_layer(o) && !OBJ_is_page(o)) *static_cast<std::string*>(data) += o->name;
        return 1;
      },
      KRN_current_document(), &out);
  std::sort(out.begin(), out.end());
  return out;
}

int SaveMode(const std::string& path, int mode, OBJ* root) {
  GRS_reset_write_options();
  IO_init_save_options();
  IO_set_save_option("QUOR_SAVE_SELECTION", kIO_Integer, &mode);
  IO_set_save_root(root);
  return GRS_write_file(path.c_str(), nullptr);
}

}  // namespace

// Every save mode writes only its part of the document; read back, each file holds exactly
// that part, and GRS_count_objects counts what the mode writes.
TEST_F(GrsSave, EachSaveModeWritesItsPartOfTheDocument) {
  const Document d = Build();
  OBJ* doc = KRN_current_document();
  struct Case {
    const char* file;
    int mode;
    OBJ* root;
    const char* names;  // sorted
    int pages;
    int first_page_number;
    int count;  // GRS_count_objects for the case, -1 not checked
  };
  const Case cases[] = {
      {"all.grs", 0, nullptr, "abcde", 2, 1, GRS_count_writable(doc)},
      {"selection.grs", 1, nullptr, "a", 1, 1, -1},
      {"current.grs", 2, nullptr, "ab", 1, 1, GRS_count_writable(d.layerA)},
      {"page2.grs", 5, d.page2, "e", 1, 2, GRS_count_writable(d.page2)},
      {"group.grs", 5, d.group, "d", 1, 1, GRS_count_writable(d.group)},
      {"object.grs", 6, d.c, "c", 1, 1, 0},
      {"underpage.grs", 6, d.group, "d", 1, 1, 0},
      {"layer.grs", 6, nullptr, "ab", 1, 1, 0},
  };
  for (const Case& c : cases) {
    GRS_reset_write_options();
    IO_init_save_options();
    IO_set_save_option("QUOR_SAVE_SELECTION", kIO_Integer, &c.mode);
    IO_set_save_root(c.root);
    if (c.count >= 0) {
      EXPECT_EQ(GRS_count_objects(c.mode), c.count) << c.file;
    }
    IO_pop_save_options();
    ASSERT_EQ(SaveMode(Path(c.file), c.mode, c.root), 1) << c.file << gMessages;
  }
  // A selection save counts the selected object.
  IO_init_save_options();
  EXPECT_EQ(GRS_count_objects(1), GRS_count_writable(d.layerA->first_child));
  IO_pop_save_options();
  for (const Case& c : cases) {
    ASSERT_EQ(GRS_read_file(Path(c.file).c_str(), 1), 1) << c.file << gMessages;
    EXPECT_EQ(Names(), c.names) << c.file;
    EXPECT_EQ(DOC_page_count(KRN_current_document()), c.pages) << c.file;
    EXPECT_EQ(PAGE_get_number(KRN_current_document()->first_child), c.first_page_number) << c.file;
  }
  // A page saved as a document has a page table when its number is not 1; parts without
  // pages have none.
  for (const auto& [file, table] : {std::pair<const char*, int>{"page2.grs", 1},
                                    {"group.grs", 0},
                                    {"selection.grs", 0},
                                    {"current.grs", 0},
                                    {"object.grs", 0}}) {
    ASSERT_EQ(grs_open_read(Path(file).c_str(), nullptr), 1) << file;
    EXPECT_EQ(gro_page_count(), table) << file;
    grs_end();
  }
  // A saved selection carries the document icon: an internal image of 200 pixels on the longer
  // side, readable by the CT file manager.
  for (const char* file : {"selection.grs", "current.grs"}) {
    ASSERT_EQ(grs_open_read(Path(file).c_str(), nullptr), 1) << file;
    CTM_FILE* icon = CTM_open_embedded(1);
    ASSERT_NE(icon, nullptr) << file;
    int rows = 0, cols = 0;
    CTM_get_size(icon, &rows, &cols, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::max(rows, cols), 200) << file;
    std::vector<std::uint8_t> line(std::size_t(4 * cols));
    for (int r = 0; r < rows; ++r) ASSERT_NE(CTM_read_line(icon, line.data()), nullptr) << r;
    CTM_close(&icon);
    grs_end();
  }
  // The page saved as a document is a document: written again whole it reads the same.
  ASSERT_EQ(GRS_read_file(Path("page2.grs").c_str(), 1), 1);
  ASSERT_EQ(SaveMode(Path("again.grs"), 0, nullptr), 1) << gMessages;
  ASSERT_EQ(GRS_read_file(Path("again.grs").c_str(), 1), 1);
  EXPECT_EQ(Names(), "e");
  EXPECT_EQ(PAGE_get_number(KRN_current_document()->first_child), 2);
}

// A page marked as a double page is page 2n - 1 of the file's page table; the others keep
// their numbers, and the page itself reads back with its own number.
TEST_F(GrsSave, DoublePagesTakeTheOddNumberOfTheirFirstHalf) {
  const Document d = Build();
  PAGE_set_rsp(d.page2, 1);
  ASSERT_EQ(SaveMode(Path("double.grs"), 0, nullptr), 1) << gMessages;
  ASSERT_EQ(grs_open_read(Path("double.grs").c_str(), nullptr), 1);
  ASSERT_EQ(gro_page_count(), 2);
  EXPECT_EQ(gro_page_number(0), 1);
  EXPECT_EQ(gro_page_number(1), 3);
  grs_end();
  ASSERT_EQ(GRS_read_file(Path("double.grs").c_str(), 1), 1) << gMessages;
  ASSERT_EQ(DOC_page_count(KRN_current_document()), 2);
  EXPECT_EQ(PAGE_get_number(KRN_current_document()->first_child->next), 2);
}

// A save root that is not in the document is not written: the page being saved is the
// current page again.
TEST_F(GrsSave, AForeignSaveRootFallsBackToTheCurrentPage) {
  const Document d = Build();
  OBJ* stray = COMBI_new();
  OBJ_insert_last(stray, CNTOBJ_new_rectangle(1, 1, 1, 1));
  IO_init_save_options();
  IO_set_save_root(stray);
  EXPECT_EQ(GRS_save_page(), d.page1);
  const int five = 5;
  IO_set_save_option("QUOR_SAVE_SELECTION", kIO_Integer, &five);
  EXPECT_EQ(GRS_save_object(5), d.page1);
  IO_set_save_root(d.group);
  EXPECT_EQ(GRS_save_page(), d.page1);
  EXPECT_EQ(GRS_save_object(5), d.group);
  EXPECT_EQ(GRS_save_object(2), d.layerA);
  EXPECT_EQ(GRS_save_object(3), nullptr);
  IO_pop_save_options();
  OBJ_delete(&stray);
}

namespace {
int gRaise = 0;
std::string gCompleted;
void RaiseOnXmp(void* argument) {
  if (argument && !std::strcmp(static_cast<const char*>(argument), "XMPUpdated") && gRaise)
    LWQ_Raise("handler", 77, gRaise);
}
void ThrowOnXmp(void*) { throw std::runtime_error("host handler failed"); }
int gModeDuringWrite = -1;
void RecordModeOnXmp(void*) { gModeDuringWrite = LWQ_GetExceptionMode(); }
void CompleteXmp(void* argument) {
  if (!argument || std::strcmp(static_cast<const char*>(argument), "XMPUpdated") != 0) return;
  DICT* m = GRS_write_metadata();
  if (!m) return;
  DICT_value v{};
  v.type = DICT_STRING;
  v.v.s = const_cast<char*>("completed by a handler");
  DICT_set(m, "Note", &v);
  gCompleted = DOC_get_metadata(KRN_current_document()) == m ? "yes" : "not the document's";
}
}  // namespace

// Every save counts the image files it names from 1 again.
TEST_F(GrsSave, EverySaveCountsItsImageFilesFrom1) {
  Build();
  IO_begin_save_names(folder.string().c_str(), "job.grs");
  char image[kIO_NameRecord];
  IO_make_image_file_name(image, sizeof image, ".ct");
  IO_make_image_file_name(image, sizeof image, ".ct");
  EXPECT_EQ(fs::path(image).filename(), "job_002.ct");
  IO_init_save_options();
  IO_begin_save_document(Path("counted.grs").c_str(), 1, nullptr);
  IO_make_image_file_name(image, sizeof image, ".ct");
  EXPECT_EQ(fs::path(image).filename(), "job_001.ct");
  IO_save_document(0);
}

// The write runs under exception mode 0, whatever the caller's mode, and gives the caller's mode
// back at its end.
TEST_F(GrsSave, TheWriteRunsUnderExceptionMode0) {
  Build();
  const std::string path = Path("mode.grs");
  add_message_handler(600, RecordModeOnXmp);
  for (int outer : {1, 0}) {
    SCOPED_TRACE(outer);
    LWQ_TExceptionModeScope mode(outer);
    gModeDuringWrite = -1;
    EXPECT_EQ(SaveMode(path, 0, nullptr), 1) << gMessages;
    EXPECT_EQ(gModeDuringWrite, 0);
    EXPECT_EQ(LWQ_GetExceptionMode(), outer);
  }
  remove_message_handler(600, RecordModeOnXmp);
}

// A kernel error the write does not handle, raised inside it, is raised again to the caller
// once the write is undone: the old file stays, no temporary is left, no context, save
// bracket or option block stays open. Handled codes give 0 with their message.
TEST_F(GrsSave, UnhandledKernelErrorsAreRaisedAgainAfterTheCleanUp) {
  Build();
  const std::string path = Path("keep.grs");
  ASSERT_EQ(SaveMode(path, 0, nullptr), 1) << gMessages;
  const std::vector<char> before = Bytes(path);
  const int options = IO_save_options_depth();
  add_message_handler(600, RaiseOnXmp);
  for (int code : {4399, 4301, 4397}) {
    gRaise = code;
    gMessages.clear();
    EXPECT_EQ(RaisedCode([&] { SaveMode(path, 0, nullptr); }), code);
    EXPECT_EQ(LWQ_LastRaise()->line, 77);
    EXPECT_STREQ(LWQ_LastRaise()->file, "handler");
    EXPECT_EQ(Bytes(path), before);
    EXPECT_EQ(FilesStartingWith("keep.grs"), 1);
    EXPECT_EQ(grs_context_depth(), 0);
    EXPECT_EQ(IO_save_depth(), 0);
    EXPECT_EQ(IO_save_options_depth(), options);
    int version = -1;
    EXPECT_EQ(GRS_get_write_version(&version), 0);
    EXPECT_EQ(gMessages.find("ERROR-FILE IO ERROR"), std::string::npos) << gMessages;
    EXPECT_EQ(DICT_get_sub(DOC_of(KRN_current_document())->properties, "LAYERS.ZADADU"), nullptr);
  }
  // Outside exception mode 1 the error comes as the system-level form.
  gRaise = 4399;
  bool system = false;
  {
    LWQ_TExceptionModeScope mode(0);
    try {
      SaveMode(path, 0, nullptr);
    } catch (const LWQ_TSystemException& e) {
      system = e.code == 4399;
    }
  }
  EXPECT_TRUE(system);
  // Handled codes: a result of 0, the message of the code, nothing raised.
  struct Handled {
    int code;
    const char* message;
  };
  for (const Handled& h : {Handled{4197, "Not Enough Memory to save GRS"}, Handled{4300, ""},
                           Handled{4297, "DEBUG ERROR line 77 file handler"}}) {
    gRaise = h.code;
    gMessages.clear();
    int result = -1;
    EXPECT_EQ(RaisedCode([&] { result = SaveMode(path, 0, nullptr); }), 0) << h.code;
    EXPECT_EQ(result, 0);
    if (*h.message) {
      EXPECT_NE(gMessages.find(h.message), std::string::npos) << gMessages;
    } else {
      EXPECT_EQ(gMessages.find("ERROR"), std::string::npos) << gMessages;
    }
    EXPECT_EQ(Bytes(path), before);
    EXPECT_EQ(FilesStartingWith("keep.grs"), 1);
  }
  remove_message_handler(600, RaiseOnXmp);
  EXPECT_EQ(message_handler_count(600), 0);
  // Another exception of a handler passes on as well, after the same clean-up.
  add_message_handler(600, ThrowOnXmp);
  bool thrown = false;
  try {
    SaveMode(path, 0, nullptr);
  } catch (const std::runtime_error& e) {
    thrown = std::string(e.what()) == "host handler failed";
  }
  remove_message_handler(600, ThrowOnXmp);
  EXPECT_TRUE(thrown);
  EXPECT_EQ(Bytes(path), before);
  EXPECT_EQ(FilesStartingWith("keep.grs"), 1);
  EXPECT_EQ(grs_context_depth(), 0);
  EXPECT_EQ(IO_save_depth(), 0);
  EXPECT_EQ(IO_save_options_depth(), options);
  EXPECT_EQ(GRS_write_metadata(), nullptr);
  // The raise left the message layer usable: a handler completes the metadata of the next
  // write, which the file then carries.
  add_message_handler(600, CompleteXmp);
  ASSERT_EQ(SaveMode(path, 0, nullptr), 1) << gMessages;
  remove_message_handler(600, CompleteXmp);
  EXPECT_EQ(gCompleted, "yes");
  EXPECT_EQ(message_handler_count(600), 0);
  EXPECT_EQ(GRS_write_metadata(), nullptr);
  ASSERT_EQ(grs_open_read(path.c_str(), nullptr), 1);
  DICT* read = grs_get_metadata();
  grs_end();
  ASSERT_NE(read, nullptr);
  const DICT_value* note = DICT_get(read, "Note");
  ASSERT_NE(note, nullptr);
  EXPECT_STREQ(note->v.s, "completed by a handler");
  DICT_delete(&read);
  // A load gives the document the file's job metadata; the next save's handlers see that save's
  // own metadata as the document's, and the document's comes back after it.
  ASSERT_EQ(GRS_read_file(path.c_str(), 1), 1) << gMessages;
  OBJ* doc = KRN_current_document();
  DICT* loaded = DOC_get_metadata(doc);
  ASSERT_NE(loaded, nullptr);
  const DICT_value* creator = DICT_get(loaded, "Creator");
  ASSERT_NE(creator, nullptr);
  EXPECT_STREQ(creator->v.s, "QUOR KERNEL");
  ASSERT_NE(DICT_get(loaded, "Note"), nullptr);
  EXPECT_STREQ(DICT_get(loaded, "Note")->v.s, "completed by a handler");
  gCompleted.clear();
  add_message_handler(600, CompleteXmp);
  ASSERT_EQ(SaveMode(Path("again.grs"), 0, nullptr), 1) << gMessages;
  remove_message_handler(600, CompleteXmp);
  EXPECT_EQ(gCompleted, "yes");
  EXPECT_EQ(DOC_get_metadata(doc), loaded);
  // A job reset forgets it.
  IO_reset_job();
  EXPECT_EQ(DOC_get_metadata(KRN_current_document()), nullptr);
}

// Colour entries of paints: a SOLID by its inks, the registration (all-inks) form by every
// written document ink at its value, and anything else empty.
TEST_F(GrsSave, PaintColoursListTheirInksOnTheTableScale) {
  INK* cyan = Process("Cyan");
  INK* magenta = Process("Magenta");
  PAINT* registration = SOLID_new_registration(0.8, nullptr);
  ASSERT_EQ(SOLID_ink_count(registration), 2);
  INK* black = Process("Black");  // an ink the registration paint has no entry for
  PAINT* solid = SOLID_new();
  SOLID_add_ink(solid, cyan, 0.5);
  SOLID_add_ink(solid, magenta, 0.25);

  ASSERT_EQ(grs_create(Path("colours.grs").c_str(), 6, 0, 0, kGRS_GenIdent), 1);
  grs_begin_colour_tables();
  GRS_write_ink_list(KRN_current_document());
  const int c = grs_ink_index(cyan), m = grs_ink_index(magenta), k = grs_ink_index(black);
  ASSERT_GT(c, 0);
  ASSERT_GT(m, 0);
  ASSERT_GT(k, 0);
  GRO_ColourPair pairs[16] = {};
  auto Entry = [&](int index) {
    std::set<std::pair<int, int>> out;
    const int n = gro_get_colour_def(index, pairs);
    for (int i = 0; i < n && i < 16; ++i) out.insert({pairs[i].ink, pairs[i].intensity});
    return out;
  };
  GRS_write_paint_colour(40, solid);
  EXPECT_EQ(Entry(40), (std::set<std::pair<int, int>>{{c, 5000}, {m, 2500}}));
  GRS_write_paint_colour(41, registration);
  EXPECT_EQ(Entry(41), (std::set<std::pair<int, int>>{{c, 8000}, {m, 8000}, {k, 8000}}));
  GRS_write_paint_colour(42, nullptr);
  EXPECT_TRUE(Entry(42).empty());
  // Each ink's own colour entry is the ink alone at full strength.
  EXPECT_EQ(Entry(c), (std::set<std::pair<int, int>>{{c, 10000}}));
  grs_abandon();
  PAI_delete(&solid);
  PAI_delete(&registration);
  EXPECT_FALSE(fs::exists(Path("colours.grs")));
}

// With the process inks asked for, a document without inks gets the four of them in its ink
// table and the file's INK_LIST.
TEST_F(GrsSave, ColourTablesCanAddTheProcessInks) {
  ASSERT_EQ(INKDB_count(), 0);
  ASSERT_EQ(grs_create(Path("process.grs").c_str(), 6, 0, 0, kGRS_GenIdent), 1);
  GRS_write_colour_tables(1);
  EXPECT_EQ(INKDB_count(), 4);
  EXPECT_FALSE(grs_get_nocolours_flag());
  EXPECT_EQ(gro_inks_used(), 5);
  grs_abandon();
}

namespace {
std::string gHooked;
int HookPrint(const char* format, ...) {
  char text[256];
  va_list values;
  va_start(values, format);
  const int n = std::vsnprintf(text, sizeof text, format, values);
  va_end(values);
  gHooked += text;
  return n;
}
}  // namespace

// GROBUFSIZE replaces the buffer size only with a whole positive number of KiB up to 1 GiB.
TEST_F(GrsSave, TheBufferSizeOverrideIsBounded) {
  const char* saved = std::getenv("GROBUFSIZE");
  const std::string keep = saved ? saved : "";
  struct Case {
    const char* value;
    long size;
  };
  for (const Case& c : {Case{"2048", 2048L * 1024}, Case{"1048576", 1L << 30}, Case{"1048577", 0x100000},
                        Case{"0", 0x100000}, Case{"-5", 0x100000}, Case{"12x", 0x100000}, Case{"", 0x100000},
                        Case{"abc", 0x100000}, Case{"99999999999999999999", 0x100000}}) {
    setenv("GROBUFSIZE", c.value, 1);
    gPrinted.clear();
    EXPECT_EQ(grs_buffer_size(0, 2), c.size) << c.value;
    if (c.size != 0x100000) {
      EXPECT_EQ(gPrinted, std::string("GROBUFSIZE=") + c.value + " K\n");
    } else {
      EXPECT_EQ(gPrinted, "") << c.value;
    }
  }
  // The override is reported through the kernel's installed print hook.
  const KRN_print_fn previous = KRN_print;
  gHooked.clear();
  KRN_print = &HookPrint;
  setenv("GROBUFSIZE", "300", 1);
  gPrinted.clear();
  EXPECT_EQ(grs_buffer_size(0, 2), 300L * 1024);
  KRN_print = previous;
  EXPECT_EQ(gHooked, "GROBUFSIZE=300 K\n");
  EXPECT_EQ(gPrinted, "");
  if (saved)
    setenv("GROBUFSIZE", keep.c_str(), 1);
  else
    unsetenv("GROBUFSIZE");
  EXPECT_EQ(grs_buffer_size(0, 200), 0x2000000);
  EXPECT_EQ(grs_buffer_size(0, -3), 0x100000);
}

namespace {
int gFontMessages = 0;
int32_t CountFont(const char*, const char*, va_list) {
  ++gFontMessages;
  return 2;
}
const KRN_ErrorHandler kCountingHandlers[] = {{"FONTNOTFOUND", CountFont}, {nullptr, nullptr}};
}  // namespace

// A GRO file opened with a handler table of its own keeps that table on the handler stack for
// the life of the context; a file that cannot be opened leaves nothing behind.
TEST_F(GrsSave, GroFilesOpenWithTheGivenHandlers) {
  Build();
  const std::string path = Path("plain.grs");
  ASSERT_EQ(SaveMode(path, 0, nullptr), 1) << gMessages;
  const int handlers = KRN_error_handler_depth();
  EXPECT_EQ(grs_open_gro_handlers(Path("missing.gro").c_str(), kCountingHandlers), 0);
  EXPECT_EQ(KRN_error_handler_depth(), handlers);
  EXPECT_EQ(grs_context_depth(), 0);
  ASSERT_EQ(grs_open_gro_handlers(path.c_str(), kCountingHandlers), 1);
  EXPECT_EQ(KRN_error_handler_depth(), handlers + 1);
  EXPECT_EQ(grs_get_mode(), kGRS_Reading);
  EXPECT_EQ(grs_get_resolution(), kGRS_Resolution);
  gFontMessages = 0;
  gro_report("LIBGRO", "test", 1, 3, "FONTNOTFOUND", "font Missing");
  EXPECT_EQ(gFontMessages, 1);
  grs_end();
  EXPECT_EQ(KRN_error_handler_depth(), handlers);
  // Without a table none is pushed.
  ASSERT_EQ(grs_open_gro_handlers(path.c_str(), nullptr), 1);
  EXPECT_EQ(KRN_error_handler_depth(), handlers);
  grs_end();
  ASSERT_EQ(grs_open_gro(path.c_str()), 1);
  EXPECT_EQ(KRN_error_handler_depth(), handlers + 1);
  grs_end();
}

// The guarded CT close: a CT written in full closes quietly; one whose write fails (the file
// size limit) raises 4398 and leaves no file.
TEST_F(GrsSave, TheGuardedCtCloseRaisesOnAFailedWrite) {
  // Noise, which no row coding makes smaller.
  std::vector<unsigned char> row(400);
  uint32_t seed = 12345;
  auto Noise = [&] {
    for (unsigned char& b : row) {
      seed = seed * 1664525u + 1013904223u;
      b = static_cast<unsigned char>(seed >> 24);
    }
  };
  const std::string good = Path("good.ct");
  ASSERT_EQ(ct_lp_openw(good.c_str(), 400, 8, 1, 0), 2);
  for (int r = 0; r < 20; ++r) {
    Noise();
    ASSERT_EQ(ct_lp_write_line(row.data(), 400), 0);
  }
  EXPECT_EQ(RaisedCode([] { grs_close_ct_guarded(); }), 0);
  EXPECT_GT(fs::file_size(good), 8000u);

  const std::string bad = Path("bad.ct");
  ASSERT_EQ(ct_lp_openw(bad.c_str(), 400, 8, 1, 0), 2);
  for (int r = 0; r < 200; ++r) {
    Noise();
    ASSERT_EQ(ct_lp_write_line(row.data(), 400), 0);
  }
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int code = RaisedCode([] { grs_close_ct_guarded(); });
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  std::signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(code, 4398);
  EXPECT_NE(LWQ_LastRaise()->osError, 0);
  EXPECT_EQ(FilesStartingWith("bad.ct"), 0);
}

namespace {
std::vector<std::string> gSaveMessages;
void Saved(void* path) { gSaveMessages.push_back(std::string("221 ") + static_cast<const char*>(path)); }
void Saving(void*) { gSaveMessages.push_back("184"); }
}  // namespace

// The save bracket: a target that is there but cannot be written ends the save before anything
// is written; a good save sends 184 before and 221 with the path after; a save of the job
// names the document after the target and clears its modified flag; invisible objects and
// invisible printable layers are reported.
TEST_F(GrsSave, TheSaveBracketChecksTheTargetAndTellsTheDocument) {
  const Document d = Build();
  add_message_handler(184, Saving);
  add_message_handler(221, Saved);
  // A folder at the target's name.
  const std::string folder_target = Path("taken.grs");
  fs::create_directories(folder_target);
  EXPECT_EQ(SaveMode(folder_target, 0, nullptr), 0);
  EXPECT_NE(gMessages.find("ERROR-FILE IO ERROR [21]"), std::string::npos) << gMessages;
  EXPECT_TRUE(fs::is_directory(folder_target));
  EXPECT_TRUE(fs::is_empty(folder_target));
  EXPECT_EQ(FilesStartingWith("taken.grs"), 1);
  EXPECT_TRUE(gSaveMessages.empty());

  // A save of the job.
  d.c->flags &= ~static_cast<uint32_t>(OBJ_VISIBLE);
  DOC_set_modified(1);
  gMessages.clear();
  const std::string job = Path("job.grs");
  GRS_reset_write_options();
  IO_init_save_options();
  const int on = 1;
  IO_set_save_option("QUOR_SETJOBNAME", kIO_Integer, &on);
  ASSERT_EQ(GRS_write_file(job.c_str(), nullptr), 1) << gMessages;
  EXPECT_EQ(gSaveMessages, (std::vector<std::string>{"184", "221 " + job}));
  EXPECT_STREQ(IO_get_document_name(), "job");
  EXPECT_STREQ(IO_get_document_type(), ".grs");
  EXPECT_EQ(fs::path(IO_get_document_folder()), fs::path(folder.string()));
  EXPECT_EQ(DOC_is_modified(KRN_current_document()), 0);
  EXPECT_NE(gMessages.find("INFO-LAYER_HAS_INVISIBLE_OBJECTS"), std::string::npos) << gMessages;
  EXPECT_EQ(gMessages.find("INFO-DOC_HAS_INVISIBLE_PRINTABLE_LAYER"), std::string::npos) << gMessages;

  // An export (no job name) of the selection leaves the identity and the modified flag alone.
  DOC_set_modified(1);
  d.layerB->flags &= ~static_cast<uint32_t>(OBJ_VISIBLE);
  gSaveMessages.clear();
  gMessages.clear();
  ASSERT_EQ(SaveMode(Path("export.grs"), 1, nullptr), 1) << gMessages;
  EXPECT_EQ(gSaveMessages, (std::vector<std::string>{"184", "221 " + Path("export.grs")}));
  EXPECT_STREQ(IO_get_document_name(), "job");
  EXPECT_EQ(DOC_is_modified(KRN_current_document()), 1);
  EXPECT_NE(gMessages.find("INFO-DOC_HAS_INVISIBLE_PRINTABLE_LAYER"), std::string::npos) << gMessages;
  // A failed save sends no 221.
  gSaveMessages.clear();
  EXPECT_EQ(SaveMode(Path("no/such/folder/x.grs"), 0, nullptr), 0);
  EXPECT_EQ(gSaveMessages, std::vector<std::string>{"184"});
  remove_message_handler(184, Saving);
  remove_message_handler(221, Saved);
}

namespace {
// The names of the inks of a file's ink table, in table order.
std::vector<std::string> FileInks(const std::string& path) {
  std::vector<std::string> out;
  if (grs_open_read(path.c_str(), nullptr) != 1) return out;
  std::vector<GRS_FILE_INK> inks = GRS_read_file_inks(1);
  for (GRS_FILE_INK& f : inks) {
    out.push_back(f.ink->name);
    INK_free(&f.ink);
  }
  grs_end();
  return out;
}
}  // namespace

// With "QUOR_SAVE_ALL_INKS" off only the inks in use go into the file: those of the document,
// or of the page being saved; the objects read back keep their inks.
TEST_F(GrsSave, OnlyTheInksInUseAreWrittenWhenAsked) {
  const Document d = Build();
  Process("Magenta");  // in the ink table, used by nothing
  ASSERT_EQ(SaveMode(Path("all-inks.grs"), 0, nullptr), 1) << gMessages;
  const int off = 0, five = 5;
  GRS_reset_write_options();
  IO_init_save_options();
  IO_set_save_option("QUOR_SAVE_ALL_INKS", kIO_Integer, &off);
  ASSERT_EQ(GRS_write_file(Path("used.grs").c_str(), nullptr), 1) << gMessages;
  EXPECT_EQ(gMessages.find("UNREGISTERED"), std::string::npos) << gMessages;
  GRS_reset_write_options();
  IO_init_save_options();
  IO_set_save_option("QUOR_SAVE_ALL_INKS", kIO_Integer, &off);
  IO_set_save_option("QUOR_SAVE_SELECTION", kIO_Integer, &five);
  IO_set_save_root(d.page2);
  ASSERT_EQ(GRS_write_file(Path("page-inks.grs").c_str(), nullptr), 1) << gMessages;

  EXPECT_EQ(FileInks(Path("all-inks.grs")), (std::vector<std::string>{"C", "K", "M"}));
  EXPECT_EQ(FileInks(Path("used.grs")), (std::vector<std::string>{"C", "K"}));
  EXPECT_EQ(FileInks(Path("page-inks.grs")), std::vector<std::string>{"K"});
  // The metadata names the inks written and, for a part of the document, its page.
  struct Meta {
    const char* file;
    int inks, pages, selected_page;
  };
  for (const Meta& m : {Meta{"all-inks.grs", 3, 2, 0}, Meta{"used.grs", 2, 2, 0}, Meta{"page-inks.grs", 1, 1, 2}}) {
    ASSERT_EQ(grs_open_read(Path(m.file).c_str(), nullptr), 1);
    DICT* meta = grs_get_metadata();
    grs_end();
    ASSERT_NE(meta, nullptr) << m.file;
    DICT* inks = DICT_get_sub(meta, "Inks");
    EXPECT_EQ(inks ? static_cast<int>(inks->count) : 0, m.inks) << m.file;
    const DICT_value* pages = DICT_get(meta, "Pages");
    EXPECT_EQ(pages ? pages->v.i : -1, m.pages) << m.file;
    const DICT_value* page = DICT_get(meta, "SelectedPage");
    EXPECT_EQ(page ? page->v.i : 0, m.selected_page) << m.file;
    DICT_delete(&meta);
  }
  EXPECT_EQ(gMessages.find("UNREGISTERED"), std::string::npos) << gMessages;
  for (const char* file : {"used.grs", "page-inks.grs"}) {
    ASSERT_EQ(GRS_read_file(Path(file).c_str(), 1), 1) << file << gMessages;
    // Every fill still names an ink of the document.
    OBJ_for_all(
        [](OBJ* o, void*) {
          for (ATTR* a = o->attributes; a; a = a->next)
            if (ATTR_is_fillpaint(a)) {
              PAINT* p = PAI_handle_solid(reinterpret_cast<FILLPAINT*>(a)->ref.paint);
              EXPECT_NE(p, nullptr);
              if (p) {
                EXPECT_EQ(SOLID_ink_count(p), 1) << (o->name ? o->name : "");
              }
            }
          return 1;
        },
        KRN_current_document(), nullptr);
  }
  EXPECT_EQ(Names(), "e");
}

namespace {
// The inks of the solid fills of o's subtree, as "name@tint" texts in walk order.
std::string FillInks(OBJ* o) {
  std::string out;
  OBJ_for_all(
      [](OBJ* x, void* data) {
        for (ATTR* a = x->attributes; a; a = a->next)
          if (ATTR_is_fillpaint(a))
            if (PAINT* p = PAI_handle_solid(reinterpret_cast<FILLPAINT*>(a)->ref.paint))
              for (int i = 0; i < SOLID_ink_count(p); ++i)
                if (SOLID_ENTRY* e = SOLID_entry(p, i); e && e->ink)
                  *static_cast<std::string*>(data) +=
                      std::string(e->ink->name) + "@" + std::to_string(static_cast<int>(e->tint * 100 + 0.5)) + " ";
        return 1;
      },
      o, &out);
  return out;
}
// The fill inks of every definition of the current document (forms and library definitions,
// then patterns).
std::string DefinitionInks() {
  std::string out;
  DOC* d = DOC_of(KRN_current_document());
  for (OBJ* container : {d->containers[1], d->containers[2]})
    for (OBJ* def = container ? container->first_child : nullptr; def; def = def->next) {
      if (OBJ_is_libdef(def) && LIBDEF_of(def)->contents) out += FillInks(LIBDEF_of(def)->contents);
      if (OBJ_is_patdef(def) && PATDEF_get_contents(def)) out += FillInks(PATDEF_get_contents(def));
    }
  return out;
}
}  // namespace

// With "QUOR_SAVE_ALL_INKS" off an ink that only a definition's contents use is still written:
// a form placed on the saved page, a library definition placed on the other page (the page's
// save writes it too) and a pattern given its tiles. The inks follow the document ink table,
// the write warns of no unregistered ink, and the form read back keeps its paints.
TEST_F(GrsSave, InksUsedOnlyInsideDefinitionsAreWritten) {
  for (const char* kind : {"form", "library", "pattern"}) {
    SCOPED_TRACE(kind);
    OBJ* doc = KRN_current_document();
    DOC_clear(doc);
    for (int i : {1, 2})
      if (OBJ* container = DOC_of(doc)->containers[i]) OBJ_delete_children(container);
    INKDB_remove_unused();
    const Document d = Build();
    char name[256];
    INK* red = INK_create(INK_resolve_name("Test Red 123", name, nullptr), name);
    red = INKDB_register(&red);
    ASSERT_NE(red, nullptr);
    OBJ* box = CNTOBJ_new_rectangle(0, 0, 4, 4);
    OBJ_append_attribute(box, SolidFill(red, 0.4));
    const LWQ_TMatrix m;
    const bool pattern = std::strcmp(kind, "pattern") == 0;
    if (pattern) {
      OBJ* p = PATDEF_new();
      PATDEF_set_contents(p, box, 2, 2);
      PATDEF_register_in(p, doc);
      ATTR_set_definition(PAGE_current_layer(d.page2)->first_child->attributes, p);
    } else {
      OBJ* def = nullptr;
      if (kind[0] == 'f') {
        OBJ* group = COMBI_new();
        OBJ_insert_last(group, box);
        def = FORMDEF_new(group);
      } else {
        def = LIBDEF_new(box);
      }
      OBJ_set_name(def, kind);
      OBJ*& forms = DOC_of(doc)->containers[1];
      if (!forms) forms = COMBI_new();
      OBJ_insert_last(forms, def);
      OBJ_insert_last(kind[0] == 'f' ? PAGE_current_layer(d.page2) : d.layerA, REFOBJ_new(&m, def));
    }
    const std::string before = DefinitionInks();
    ASSERT_EQ(before, "Test Red 123@40 ");
    // The names of the document ink table among names, in table order.
    const auto InTableOrder = [](std::set<std::string> names) {
      std::vector<std::string> out;
      KLIST_ITER it;
      INKDB_iter_inks(&it);
      for (void* r = nullptr; KLIST_iter_next(&it, &r);)
        if (names.count(static_cast<INK*>(r)->name)) out.push_back(static_cast<INK*>(r)->name);
      return out;
    };
    const std::vector<std::string> whole = InTableOrder({"C", "K", "Test Red 123"});
    const std::vector<std::string> page = InTableOrder({"K", "Test Red 123"});
    ASSERT_EQ(whole.size(), 3u);
    const int off = 0, five = 5;
    gMessages.clear();
    GRS_reset_write_options();
    IO_init_save_options();
    IO_set_save_option("QUOR_SAVE_ALL_INKS", kIO_Integer, &off);
    ASSERT_EQ(GRS_write_file(Path("whole.grs").c_str(), nullptr), 1) << gMessages;
    GRS_reset_write_options();
    IO_init_save_options();
    IO_set_save_option("QUOR_SAVE_ALL_INKS", kIO_Integer, &off);
    IO_set_save_option("QUOR_SAVE_SELECTION", kIO_Integer, &five);
    IO_set_save_root(d.page2);
    ASSERT_EQ(GRS_write_file(Path("page.grs").c_str(), nullptr), 1) << gMessages;
    EXPECT_EQ(gMessages.find("UNREGISTERED"), std::string::npos) << gMessages;
    EXPECT_EQ(FileInks(Path("whole.grs")), whole);
    EXPECT_EQ(FileInks(Path("page.grs")), page);
    for (const char* file : {"whole.grs", "page.grs"}) {
      SCOPED_TRACE(file);
      gMessages.clear();
      ASSERT_EQ(GRS_read_file(Path(file).c_str(), 1), 1) << gMessages;
      EXPECT_EQ(gMessages.find("UNREGISTERED"), std::string::npos) << gMessages;
      // A pattern's tiles travel as contour images without paints; a form keeps its paints,
      // and so does a library definition whose contour carries a fill of its own.
      if (kind[0] != 'p') {
        EXPECT_EQ(DefinitionInks(), before);
      }
    }
  }
}

// A job reset leaves nothing of the last job: after loading A (a spot ink and a pattern), a
// reset and a load of B, B's saves hold neither A's ink, pattern nor page, and the save options
// of the last job are gone without the option stack growing.
TEST_F(GrsSave, AJobResetCarriesNothingIntoTheNextJob) {
  OBJ* doc = KRN_current_document();
  OBJ_set_name(PAGE_current_layer(DOC_get_current_page(doc)), nullptr);
  OBJ_insert_last(PAGE_current_layer(DOC_get_current_page(doc)), Box("b", 20, Process("Black")));
  GRS_reset_write_options();
  ASSERT_EQ(GRS_write_file(Path("b.grs").c_str(), nullptr), 1) << gMessages;

  IO_reset_job();
  char name[256];
  INK* red = INK_create(INK_resolve_name("Test Red 123", name, nullptr), name);
  red = INKDB_register(&red);
  OBJ* a = Box("a", 10, red);
  OBJ* pattern = PATDEF_new();
  PATDEF_set_contents(pattern, CNTOBJ_new_rectangle(0, 0, 1, 1), 2, 2);
  PATDEF_set_name(pattern, "A weave");
  PATDEF_register_in(pattern, doc);
  ATTR_set_definition(a->attributes, pattern);
  OBJ_insert_last(PAGE_current_layer(DOC_get_current_page(doc)), a);
  GRS_reset_write_options();
  ASSERT_EQ(GRS_write_file(Path("a.grs").c_str(), nullptr), 1) << gMessages;

  ASSERT_EQ(GRS_read_file(Path("a.grs").c_str(), 1), 1) << gMessages;
  ASSERT_EQ(Names(), "a");
  // The last job's save options, set in the block in use.
  const int depth = IO_save_options_depth();
  const int five = 5, off = 0;
  IO_set_save_option("QUOR_SAVE_SELECTION", kIO_Integer, &five);
  IO_set_save_option("QUOR_SAVE_ALL_INKS", kIO_Integer, &off);
  IO_reset_job();
  EXPECT_EQ(IO_save_options_depth(), depth);
  EXPECT_EQ(IO_get_save_selection(), 0);
  EXPECT_EQ(IO_get_only_used_inks(), 0);
  EXPECT_EQ(DOC_page_count(doc), 1);
  EXPECT_EQ(Names(), "");
  OBJ* patterns = DOC_of(doc)->containers[kDOC_PatternContainer];
  EXPECT_TRUE(!patterns || !patterns->first_child);
  const auto HasInk = [](const char* ink) {
    KLIST_ITER it;
    INKDB_iter_inks(&it);
    for (void* r = nullptr; KLIST_iter_next(&it, &r);)
      if (std::strcmp(static_cast<INK*>(r)->name, ink) == 0) return true;
    return false;
  };
  EXPECT_FALSE(HasInk("Test Red 123"));

  ASSERT_EQ(GRS_read_file(Path("b.grs").c_str(), 1), 1) << gMessages;
  // B saved as a page (with every ink of the table) and whole, as the options of this save say.
  IO_set_save_option("QUOR_SAVE_SELECTION", kIO_Integer, &five);
  IO_set_save_root(DOC_get_current_page(doc));
  ASSERT_EQ(GRS_write_file(Path("b-page.grs").c_str(), nullptr), 1) << gMessages;
  GRS_reset_write_options();
  ASSERT_EQ(GRS_write_file(Path("b-whole.grs").c_str(), nullptr), 1) << gMessages;
  for (const char* file : {"b-page.grs", "b-whole.grs"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(FileInks(Path(file)), std::vector<std::string>{"K"});
    IO_reset_job();
    ASSERT_EQ(GRS_read_file(Path(file).c_str(), 1), 1) << gMessages;
    EXPECT_EQ(Names(), "b");
    EXPECT_EQ(DOC_page_count(doc), 1);
    patterns = DOC_of(doc)->containers[kDOC_PatternContainer];
    EXPECT_TRUE(!patterns || !patterns->first_child);
  }
}

// Layers named by default keep their names with their contents through a write and a read: the
// names follow the page's layer order, as when the layers were made.
TEST_F(GrsSave, DefaultLayerNamesFollowTheLayerOrder) {
  OBJ* doc = KRN_current_document();
  OBJ* page = DOC_get_current_page(doc);
  // Layers added on top, each named as it comes (the first free "Layer n").
  for (int i = 0; i < 2; ++i) {
    OBJ* layer = LAYER_new();
    OBJ_insert_first(page, layer);
    LAYER_set_default_name(layer);
  }
  INK* black = Process("Black");
  std::vector<std::string> before;
  int x = 0;
  for (OBJ* layer = page->first_child; layer; layer = layer->next, ++x) {
    const std::string object(1, static_cast<char>('a' + x));
    OBJ_insert_last(layer, Box(object.c_str(), 10.0 * x, black));
    before.push_back(std::string(layer->name ? layer->name : "") + "=" + object);
  }
  ASSERT_EQ(before.size(), 3u);
  GRS_reset_write_options();
  ASSERT_EQ(GRS_write_file(Path("layers.grs").c_str(), nullptr), 1) << gMessages;
  ASSERT_EQ(GRS_read_file(Path("layers.grs").c_str(), 1), 1) << gMessages;
  std::vector<std::string> after;
  for (OBJ* layer = DOC_get_current_page(doc)->first_child; layer; layer = layer->next)
    after.push_back(std::string(layer->name ? layer->name : "") + "=" +
                    (layer->first_child && layer->first_child->name ? layer->first_child->name : ""));
  EXPECT_EQ(after, before);
}

// A save of a native document below version 400 during a host import warns when the old
// format cannot hold the document (here a transparent overprinting fill) and still writes it;
// a document the old format holds, a version of 400 or more and a save outside a host import
// give no warning.
TEST_F(GrsSave, AnOldFormatSaveOfAnIncompatibleDocumentWarns) {
  const Document d = Build();
  struct Case {
    int host, version;
    bool transparent;
    bool warned;
  };
  int n = 0;
  for (const Case& c :
       {Case{1, 310, true, true}, Case{1, 310, false, false}, Case{1, 400, true, false}, Case{0, 310, true, false}}) {
    PAINTREF* r = ATTR_get_paint_ref(OBJ_get_attributes(d.c));
    ASSERT_NE(r, nullptr);
    r->opacity = c.transparent ? 0.5f : 1.0f;
    r->flags |= PAINTREF_OVERPRINT;
    gMessages.clear();
    GRS_reset_write_options();
    IO_init_save_options();
    GRS_get_write_options("GRS_GRS_VERSION", 0, &c.version);
    IO_set_host_import(c.host);
    const std::string path = Path("old" + std::to_string(n++) + ".grs");
    EXPECT_EQ(GRS_write_file(path.c_str(), nullptr), 1) << gMessages;
    IO_set_host_import(0);
    EXPECT_EQ(gMessages.find("INFO-SAVE_NOT_GRS_COMPATIBLE") != std::string::npos, c.warned)
        << c.host << " " << c.version << " " << c.transparent << " " << gMessages;
    EXPECT_TRUE(fs::exists(path));
  }
}

// A list file that cannot be created loses its lines while the list stays open: the kernel's I/O
// error is said once, and the list reports the failure until it is opened again.
TEST_F(GrsSave, AListFileThatCannotBeMadeIsReportedOnce) {
  IO_push_save_options();
  const std::string bad = Path("missing-folder/out.lis");
  IO_set_save_option("QUOR_LIS_FILE", kIO_Text, bad.c_str());
  gMessages.clear();
  GRO_list_open();
  EXPECT_EQ(GRO_list_refer("file:./a.tif"), 0);
  EXPECT_EQ(GRO_list_copy("t", "s"), 0);
  GRO_list_close();
  EXPECT_EQ(GRO_list_failed(), 1);
  const std::size_t first = gMessages.find("ERROR-FILE IO ERROR [2] " + bad);
  EXPECT_NE(first, std::string::npos) << gMessages;
  EXPECT_EQ(gMessages.find("ERROR-FILE IO ERROR", first + 1), std::string::npos) << gMessages;
  // A list that can be made again writes its lines and reports nothing.
  const std::string good = Path("out.lis");
  IO_set_save_option("QUOR_LIS_FILE", kIO_Text, good.c_str());
  gMessages.clear();
  GRO_list_open();
  EXPECT_EQ(GRO_list_failed(), 0);
  EXPECT_EQ(GRO_list_refer("file:./a.tif"), 1);
  GRO_list_close();
  EXPECT_EQ(gMessages.find("ERROR-FILE IO ERROR"), std::string::npos) << gMessages;
  IO_pop_save_options();
}

// A selection of a page numbered 3 is one page of the file with that number: read back, the
// page keeps it. A selection from page 1 needs no page table.
TEST_F(GrsSave, ASelectionKeepsTheNumberOfItsPage) {
  const Document d = Build();
  PAGE_set_number(d.page2, 3);
  OBJ* e = PAGE_current_layer(d.page2)->first_child;
  Select(e);
  ASSERT_EQ(SaveMode(Path("page3.grs"), 1, e), 1) << gMessages;
  ASSERT_EQ(grs_open_read(Path("page3.grs").c_str(), nullptr), 1);
  EXPECT_EQ(gro_page_count(), 1);
  grs_end();
  ASSERT_EQ(GRS_read_file(Path("page3.grs").c_str(), 1), 1) << gMessages;
  EXPECT_EQ(Names(), "e");
  ASSERT_EQ(DOC_page_count(KRN_current_document()), 1);
  EXPECT_EQ(PAGE_get_number(KRN_current_document()->first_child), 3);
}

// A save of one object counts one page, the page it comes from: from page 2 that sets
// GRS_FORCE_PAGETABLE, which holds until the write options are reset, so that a page numbered
// 1 written next as a document without a reset gets a page table; after a reset it has none.
TEST_F(GrsSave, AnObjectSavedFromPageTwoForcesThePageTable) {
  const Document d = Build();
  ASSERT_EQ(SaveMode(Path("object2.grs"), 2, d.page2), 1) << gMessages;
  const auto pages_of = [](const std::string& path) {
    EXPECT_EQ(grs_open_read(path.c_str(), nullptr), 1) << path;
    const int n = gro_page_count();
    grs_end();
    return n;
  };
  EXPECT_EQ(pages_of(Path("object2.grs")), 0);  // no page begun: the index stays empty
  // The page-1 group as a document, with the options left as the object's save left them.
  int five = 5;
  IO_init_save_options();
  IO_set_save_option("QUOR_SAVE_SELECTION", kIO_Integer, &five);
  IO_set_save_root(d.group);
  ASSERT_EQ(GRS_write_file(Path("forced.grs").c_str(), nullptr), 1) << gMessages;
  EXPECT_EQ(pages_of(Path("forced.grs")), 1);
  ASSERT_EQ(SaveMode(Path("plain.grs"), 5, d.group), 1) << gMessages;
  EXPECT_EQ(pages_of(Path("plain.grs")), 0);
}
