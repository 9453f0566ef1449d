// Kernel glue: element lists, the planar-map calls (a missing table, failures as kernel errors),
// the built-ins module (missing, bound by full path from its folder, never by a bare name),
// tasks (argument vectors without a shell, redirection files owner-only, the command-line
// split) and grid outlines.
#include "geometry/kglue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include <ADT/Exception.h>

#include "ZADaduBase/LWQRaise.h"
#include "bridge/quor2gma.h"
#include "compositing/warppoint.h"
#include "kernel_test_util.h"
#include "containers/sgenlist.h"
#include "document/settings.h"
#include "reuse/reuse_msg.h"
#include "geometry/setop_i.h"
#include "model/cntobj.h"
#include "setop_objects.h"
#include "model/superclass.h"
#include "tools/contour.h"

namespace {

namespace fs = std::filesystem;

// Both setters write settings that outlive a single test, so TearDown passes null to each. A table
// or module folder chosen in one test then does not reach the next, even when an ASSERT ends the
// test early.
class Glue : public KernelTest {
 protected:
  void SetUp() override { KERNEL_setup_classes(); }
  void TearDown() override {
    gma_set_table_source(nullptr);
    BLTINS_set_module_folder(nullptr);
  }
};

// The folder is emptied before use, so files of an earlier run cannot affect a result. The path
// holds only the given name: two uses of one name share a folder, and the second wipes the first.
fs::path TempFolder(const char* name) {
  const fs::path p = fs::path(QX_TEST_TMP_DIR) / "kglue" / name;
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

// /proc/self/exe links to the running program on Linux, so the result does not depend on the
// working folder. The tests below expect the module in a bltins folder beside the program.
fs::path ProgramFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// A file that cannot be opened reads as an empty string, so a missing file shows up as a text
// mismatch in the caller.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), {}};
}

// ---------------------------------------------------------------- element lists

TEST_F(Glue, ElementListsOfPoints) {
  ELIST* list = EL_new_points();
  EXPECT_EQ(EL_is_empty(list), 1);
  LWQ_FBox box;
  EL_points_bbox(&box, list);
  // The empty box is recognised by xmin being greater than xmax.
  EXPECT_GT(box.xmin, box.xmax);
  const EL_POINT a{1, 2}, b{-3, 5}, c{4, -1};
  ELIST_cell* ca = EL_append(list, &a);
  EL_points_bbox(&box, list);
  EXPECT_GT(box.xmin, box.xmax) << "one point gives the empty box";
  ELIST_cell* cc = EL_append(list, &c);
  EL_insert_before(list, cc, &b);  // a b c
  EXPECT_EQ(EL_is_empty(list), 0);
  // The range includes both end cells: a, b and c make 3.
  EXPECT_EQ(EL_count_range(list, ca, cc), 3);
  // The limits come from different points: x runs from b's -3 to c's 4, y from c's -1 to b's 5.
  EL_points_bbox(&box, list);
  EXPECT_EQ(box.xmin, -3);
  EXPECT_EQ(box.xmax, 4);
  EXPECT_EQ(box.ymin, -1);
  EXPECT_EQ(box.ymax, 5);

  std::vector<double> xs;
  ELIST_iterator it;
  genlist_iter_init(&it, list);
  void* data = nullptr;
  while (EL_next(&it, &data)) xs.push_back(static_cast<EL_POINT*>(data)->x);
  EXPECT_EQ(xs, (std::vector<double>{1, -3, 4}));
  xs.clear();
  // The range is still given in list order, first cell then last. Only the walk is reversed, so
  // the x values come as 4, -3, 1.
  EL_iter_range_back(&it, list, ca, cc);
  ELIST_cell* cell = nullptr;
  while (EL_next_element(&it, &cell)) xs.push_back(static_cast<EL_POINT*>(ELIST_element(cell))->x);
  EXPECT_EQ(xs, (std::vector<double>{4, -3, 1}));

  EL_remove(list, ca);
  EXPECT_EQ(ELIST_count(list), 2);
  EL_prepend(list, &a);
  EL_remove_range(list, list->first, list->last);
  EXPECT_EQ(EL_is_empty(list), 1);
  ELIST_destroy(&list);
}

// ---------------------------------------------------------------- planar-map calls

const QUOR2GMA_TOperationTable* NoTable() { return nullptr; }

// These functions have the signature of the table's normalize entry and ignore their argument.
// Each one throws a different kind of exception for KernelCode to observe.
OBJ* ThrowMemory(OBJ*) { throw ADT::TMemoryException("out of memory"); }
OBJ* ThrowCancel(OBJ*) { throw ADT::TCancelException(""); }
OBJ* ThrowAccess(OBJ*) { throw ADT::TAccessException("access violation"); }
OBJ* ThrowBadAlloc(OBJ*) { throw std::bad_alloc(); }
OBJ* ThrowKernel(OBJ*) { LWQ_Raise("elsewhere", 1, 4398); }

// The table source is a plain function that returns a pointer, so the changed table needs static
// storage to be still there when the planar-map call reads it.
QUOR2GMA_TOperationTable gFailing;
const QUOR2GMA_TOperationTable* FailingTable() { return &gFailing; }

// Copies the real operation table, swaps in the given normalize and reports how its failure leaves
// gma_normalize: the kernel error's code, -1 for an exception of another type, 0 if nothing was
// thrown. With ThrowMemory the result is 4197. The failing table stays installed on return; the
// fixture's TearDown takes it out.
int KernelCode(OBJ* (*normalize)(OBJ*)) {
  gFailing = *QUOR2GMA_GetOperations();
  gFailing.normalize = normalize;
  gma_set_table_source(&FailingTable);
  try {
    // Null is enough here because the replacement functions throw without looking at the object.
    gma_normalize(nullptr);
  } catch (const LWQ_EKernelError& e) {
    return e;
  } catch (const LWQ_TSystemException& e) {
    return e.code;
  } catch (...) {
    return -1;
  }
  return 0;
}

TEST_F(Glue, PlanarMapCallsWithoutTableAnswerNullAndTryAgain) {
  gma_set_table_source(&NoTable);
  OBJ* a = CNTOBJ_new_rectangle(0, 0, 10, 10);
  EXPECT_EQ(gma_normalize(a), nullptr);
  EXPECT_EQ(gma_union(a, a), nullptr);
  // The earlier null answer must not be remembered: once the source is reset, the next call has to
  // look for a table again and succeed.
  gma_set_table_source(nullptr);
  OBJ* n = gma_normalize(a);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(CNTOBJ_contour_count(n), 1);
  OBJ_delete(&n);
  OBJ_delete(&a);
}

// Two different memory exceptions, the ADT one and std::bad_alloc, must end in the same code 4197.
TEST_F(Glue, PlanarMapFailuresBecomeKernelErrors) {
  EXPECT_EQ(KernelCode(&ThrowMemory), 4197);
  EXPECT_EQ(KernelCode(&ThrowBadAlloc), 4197);
  EXPECT_EQ(KernelCode(&ThrowCancel), 4300);
  EXPECT_EQ(KernelCode(&ThrowAccess), 4297);
  EXPECT_EQ(KernelCode(&ThrowKernel), 4398) << "kernel errors pass unchanged";
}

// ---------------------------------------------------------------- the built-ins module

TEST_F(Glue, BuiltinsMissingGiveTheirMissingResults) {
  BLTINS_set_module_folder(TempFolder("empty").c_str());
  EXPECT_EQ(BLTINS_new_context(), nullptr);
  void* context = nullptr;
  // Releasing a context that was never created has to be accepted, since a caller without the
  // module holds null.
  BLTINS_release_context(&context);
  const double accuracy = 0.01;
  // Without the module the calls that return a number answer 1. The bound module answers 12, 14,
  // 15 and 16 in the next test, so the two cases cannot be confused.
  EXPECT_EQ(BLTINS_set_option(nullptr, "accuracy", 1, &accuracy), 1);
  EXPECT_EQ(BLTINS_add_object(nullptr, nullptr), 1);
  EXPECT_EQ(BLTINS_process(nullptr), 1);
  EXPECT_EQ(BLTINS_next(nullptr), 1);
  EXPECT_EQ(BLTINS_resolve_object(nullptr, nullptr), nullptr);
}

// Each call of the module answers with its own number, so a function bound to the wrong slot would
// show up as a wrong value.
TEST_F(Glue, BuiltinsBoundByFullPathFromTheirFolder) {
  const fs::path folder = ProgramFolder() / "bltins";
  ASSERT_TRUE(fs::exists(folder / kBLTINS_ModuleFile));
  BLTINS_set_module_folder(folder.c_str());
  void* context = BLTINS_new_context();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(BLTINS_add_object(context, nullptr), 12);
  EXPECT_EQ(BLTINS_process(context), 14);
  EXPECT_EQ(BLTINS_next(context), 15);
  const double accuracy = 0.01;
  EXPECT_EQ(BLTINS_set_option(context, "accuracy", 1, &accuracy), 16);
  OBJ* o = CNTOBJ_new();
  // The module hands back the object it was given, so there is one object and it is deleted once.
  EXPECT_EQ(BLTINS_resolve_object(context, o), o);
  OBJ_delete(&o);
  // The context is passed by address so that the release can also set the caller's pointer to
  // null.
  BLTINS_release_context(&context);
  EXPECT_EQ(context, nullptr);
}

// The flattener's names reach the same slots of the bound module, and the missing results
// without it.
TEST_F(Glue, FlattenerNamesAreTheBuiltinsCalls) {
  BLTINS_set_module_folder(TempFolder("none").c_str());
  EXPECT_EQ(FLAT_new(), nullptr);
  FLAT_free(nullptr);
  const std::int32_t on = 1;
  // In these calls the argument before the value is 0 for a 32-bit integer and 1 for a double, and
  // the value itself is passed by address.
  EXPECT_EQ(FLAT_set_option(nullptr, "locktechnicalobjects", 0, &on), 1);
  const double accuracy = 0.01;
  EXPECT_EQ(FLAT_set_object(nullptr, nullptr), 1);
  EXPECT_EQ(FLAT_run(nullptr), 1);
  EXPECT_EQ(FLAT_reset(nullptr), 1);
  BLTINS_set_module_folder((ProgramFolder() / "bltins").c_str());
  void* flattener = FLAT_new();
  ASSERT_NE(flattener, nullptr);
  EXPECT_EQ(FLAT_set_object(flattener, nullptr), 12);
  EXPECT_EQ(FLAT_run(flattener), 14);
  EXPECT_EQ(FLAT_reset(flattener), 15);
  EXPECT_EQ(FLAT_set_option(flattener, "accuracy", 1, &accuracy), 16);
  FLAT_free(flattener);
}

// The contour tools' names of the front end's intersection and union of a list.
TEST_F(Glue, ContourToolNamesOfTheSetOperations) {
  // Corner, width and height: [0, 10]² and [5, 15]².
  OBJ* a = CNTOBJ_new_rectangle(0, 0, 10, 10);
  OBJ* b = CNTOBJ_new_rectangle(5, 5, 10, 10);
  // Adds absolute areas, so the direction of a contour does not matter. A hole would be added
  // rather than subtracted, which is fine here because neither result has one.
  auto area = [](OBJ* o) {
    double sum = 0;
    for (const setoptest::Contour& c : setoptest::Read(o)) sum += std::fabs(setoptest::SignedArea(c));
    return sum;
  };
  OBJ* i = CNT_intersect(a, b);
  ASSERT_NE(i, nullptr);
  // The squares overlap in [5, 10]², which is 5 x 5 = 25.
  EXPECT_NEAR(area(i), 25.0, 1e-6);
  SGL* list = SGL_new_ptrlist();
  SGL_add_ptr(list, a);
  SGL_add_ptr(list, b);
  OBJ* u = CNT_union_list(list);
  // Freeing the list leaves its objects alone: a and b are still deleted at the end of the test.
  SGL_free_ptrlist(&list);
  ASSERT_NE(u, nullptr);
  // 100 + 100 less the shared 25 gives 175.
  EXPECT_NEAR(area(u), 175.0, 1e-6);
  EXPECT_EQ(ELIST_is_empty(nullptr), 1);
  for (OBJ* o : {a, b, i, u}) OBJ_delete(&o);
}

TEST_F(Glue, ModulesLoadOnlyByFullPathInsideTheirFolder) {
  const fs::path folder = ProgramFolder() / "bltins";
  const std::string full = (folder / kBLTINS_ModuleFile).string();
  EXPECT_EQ(KRN_open_module_in_folder(kBLTINS_ModuleFile, folder.c_str()), nullptr) << "a bare name";
  // A relative path is refused even though it names a folder as well as a file.
  EXPECT_EQ(KRN_open_module_in_folder("bltins/reso2_bltins.so", ProgramFolder().c_str()), nullptr);
  EXPECT_EQ(KRN_open_module_in_folder(full.c_str(), ProgramFolder().c_str()), nullptr) << "a sub-folder";
  // A copy elsewhere, and a path that leaves the folder and comes back through "..".
  const fs::path other = TempFolder("other");
  // copy_file throws if the target exists, so this depends on TempFolder having emptied the
  // folder.
  fs::copy_file(full, other / kBLTINS_ModuleFile);
  EXPECT_EQ(KRN_open_module_in_folder((other / kBLTINS_ModuleFile).c_str(), folder.c_str()), nullptr);
  // This path contains ".." but ends in the permitted folder, so it must be accepted: the place
  // the path leads to counts, not its spelling.
  void* module = KRN_open_module_in_folder((folder / ".." / "bltins" / kBLTINS_ModuleFile).c_str(), folder.c_str());
  EXPECT_NE(module, nullptr);
  // With the working folder holding the module, a bare-named module is still not bound.
  const fs::path before = fs::current_path();
  fs::current_path(other);
  BLTINS_set_module_folder(".");
  // The working folder belongs to the whole process. EXPECT lets the test run on after a failure,
  // so the next line still restores it.
  EXPECT_EQ(BLTINS_new_context(), nullptr);
  fs::current_path(before);
  EXPECT_NE(KRN_own_folder()[0], '\0');
}

// ---------------------------------------------------------------- tasks

TEST_F(Glue, CommandLinesSplitByTheWindowsRules) {
  // Backslashes are special only in front of a quote. Three of them and a quote give one backslash
  // and a literal quote; two and a quote give one backslash and open a quoted part. Elsewhere they
  // stay as written, as in \\server. Inside quotes a doubled quote gives one quote, and an empty
  // pair of quotes is an empty argument.
  struct Case {
    const char* line;
    std::vector<std::string> args;
  } cases[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"  prog   a\tb  ", {"prog", "a", "b"}},
      {"\"C:\\Program Files\\x.exe\" \"a b\" c", {"C:\\Program Files\\x.exe", "a b", "c"}},
      {"p a\\\\\\\"b", {"p", "a\\\"b"}},
      {"p a\\\\\"b c\"", {"p", "a\\b c"}},
      {"p a\\b \\\\server", {"p", "a\\b", "\\\\server"}},
      {"p \"\"", {"p", ""}},
      {"p \"a\"\"b\"", {"p", "a\"b"}},
      {"p ;rm -rf x", {"p", ";rm", "-rf", "x"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    char** argv = StartTask_split_command_line(c.line);
    std::vector<std::string> got;
    // The array ends with a null entry. An empty line must therefore give an array holding just
    // that entry, not a null pointer.
    for (char** a = argv; *a != nullptr; ++a) got.emplace_back(*a);
    EXPECT_EQ(got, c.args) << c.line;
    StartTask_free_args(argv);
  }
}

TEST_F(Glue, StartTaskRedirectsIntoOwnerOnlyFilesWithoutAShell) {
  const fs::path dir = TempFolder("tasks");
  const std::string out = (dir / "out.txt").string(), err = (dir / "err.txt").string();
  // The argument reaches the program as one text: no shell expands or splits it.
  const std::string line = "/bin/echo \"a;b $HOME\" `x`";
  EXPECT_EQ(StartTask(line.c_str(), out.c_str(), err.c_str(), 1, nullptr), 0);
  // echo receives two arguments, the quoted text without its quotes and the backquoted word, and
  // joins them with one space.
  EXPECT_EQ(ReadFile(out), "a;b $HOME `x`\n");
  struct stat st {};
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The error file is created with the same mode although echo writes nothing to it.
  ASSERT_EQ(stat(err.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Exit codes come back when waited; not waited, the process id.
  const char* const fail[] = {"/bin/sh", "-c", "exit 3", nullptr};
  // The shell is itself the program started here, used only to produce a chosen exit code.
  EXPECT_EQ(StartTaskArgs(fail, nullptr, nullptr, 1, nullptr), 3);
  pid_t pid = 0;
  const char* const ok[] = {"/bin/true", nullptr};
  EXPECT_EQ(StartTaskArgs(ok, nullptr, nullptr, 0, &pid), 0);
  EXPECT_GT(pid, 0);
  int status = 0;
  // A task that is not waited for remains the caller's child, so the caller has to collect it with
  // waitpid.
  EXPECT_EQ(waitpid(pid, &status, 0), pid);

  // A program that does not exist cannot be made; an error file that cannot be created gives
  // the system's error (the output file made before it is closed again).
  EXPECT_EQ(StartTask("/nonexistent/program", nullptr, nullptr, 1, nullptr), -1);
  // The folder "missing" is never created, so opening the error file fails with ENOENT.
  const std::string badErr = (dir / "missing" / "err.txt").string();
  EXPECT_EQ(StartTask("/bin/true", out.c_str(), badErr.c_str(), 1, nullptr), ENOENT);
}

// The result is inverted compared with StartTask: 1 for exit code 0, and 0 for another exit code
// or a program that cannot be started.
TEST_F(Glue, RunProgramRunsItsArgumentsAndAnswersSuccess) {
  const char* const three[] = {"sh", "-c", "exit 3", nullptr};
  EXPECT_EQ(RunProgram("/bin/sh", three), 0);
  // With sh -c the argument after the script becomes $0. The test passes only if "a b" arrives as
  // a single argument.
  const char* const zero[] = {"sh", "-c", "test \"$0\" = 'a b'", "a b", nullptr};
  EXPECT_EQ(RunProgram("/bin/sh", zero), 1);
  const char* const none[] = {"true", nullptr};
  EXPECT_EQ(RunProgram("/bin/true", none), 1);
  // Keeps whatever the failed start prints out of the test log. Both captures must be fetched
  // again to end them, though their text is not checked.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunProgram("/nonexistent/program", none), 0);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
}

// With the kernel's trace on, each start prints its command line and redirection files through
// the message callback ("NULL" for none); with it off, nothing.
std::vector<std::string>* gTraced = nullptr;
// The callback receives nothing but the text, so the destination goes through gTraced. Set gTraced
// before installing the callback, and clear it only after the previous callback is back.
int CollectTrace(const char* text) {
  gTraced->emplace_back(text);
  return 1;
}

TEST_F(Glue, TimingMarksAreLinesOfTheTraceOnly) {
  std::vector<std::string> traced;
  gTraced = &traced;
  const msg_callback_fn previous = msg_set_callback(&CollectTrace);
  // The setter returns the earlier setting, which is put back at the end so that later tests see
  // the trace as it was.
  const int was = IO_set_image_trace(0);
  IO_timing_mark("before load");
  EXPECT_TRUE(traced.empty());
  IO_set_image_trace(1);
  IO_timing_mark("before load");
  IO_timing_mark(nullptr);
  IO_set_image_trace(was);
  msg_set_callback(previous);
  gTraced = nullptr;
  EXPECT_EQ(traced, (std::vector<std::string>{"---- before load\n", "---- \n"}));
}

TEST_F(Glue, TaskStartsAreTracedWhileTheTraceIsOn) {
  const fs::path dir = TempFolder("traced");
  const std::string out = (dir / "out.txt").string();
  std::vector<std::string> traced;
  gTraced = &traced;
  const msg_callback_fn previous = msg_set_callback(&CollectTrace);
  EXPECT_EQ(StartTask("/bin/true", out.c_str(), nullptr, 1, nullptr), 0);
  // This relies on the trace being off when the test begins.
  EXPECT_TRUE(traced.empty());
  const int was = IO_set_image_trace(1);
  EXPECT_EQ(StartTask("/bin/true x", out.c_str(), nullptr, 1, nullptr), 0);
  pid_t pid = 0;
  EXPECT_EQ(StartTask("/bin/true", nullptr, out.c_str(), 0, &pid), 0);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  const char* const args[] = {"true", "a", nullptr};
  EXPECT_EQ(RunProgram("/bin/true", args), 1);
  IO_set_image_trace(was);
  msg_set_callback(previous);
  gTraced = nullptr;
  // The prefix tells a waited start from one that is not. RunProgram prints the program path in
  // place of its first argument and a blank after each further one, hence the two blanks before
  // "1>".
  const std::vector<std::string> expected = {
      "StartTaskWait : /bin/true x 1> " + out + " 2> NULL\n",
      "StartTask : /bin/true 1> NULL 2> " + out + "\n",
      "StartTaskWait : /bin/true a  1> NULL 2> NULL\n",
  };
  EXPECT_EQ(traced, expected);
}

// ---------------------------------------------------------------- grid outlines

TEST_F(Glue, GridOutlineRunsRoundTheBorderOnce) {
  // 3 rows of 4 points, value 10 * row + column, with a stride of 5.
  std::vector<LWQ_FPoint> pts(15);
  // The point at row r and column c is (c, 10r); index 1 * 5 + 2 = 7 holds (2, 10). The fifth
  // point of each row, with x = 4, lies outside the 4 columns and must not appear in the outline.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 5; ++c) pts[r * 5 + c] = LWQ_FPoint{static_cast<float>(c), static_cast<float>(10 * r)};
  const GRID_POINTS grid{3, 4, 5, pts.data()};
  OBJ* o = GRID_outline(&grid);
  ASSERT_EQ(CNTOBJ_contour_count(o), 1);
  OBJ_ITER it;
  CNTOBJ_contour_iter_first(&it, o);
  OBJ* c = nullptr;
  ASSERT_TRUE(CNTOBJ_contour_iter_next(&it, &c));
  EXPECT_TRUE(CNT_is_closed(c));
  CNT_SEG_ITER si;
  CNT_seg_iter_init(&si, c);
  LWQ_FPoint p{};
  ASSERT_TRUE(CNT_seg_iter_point(&si, &p));
  // The walk is the start point followed by the end of each segment. A 3 x 4 grid has 10 border
  // points, and the return to the first makes 11 entries.
  std::vector<std::pair<float, float>> walk{{p.x, p.y}};
  CNT_SEGMENT seg;
  while (CNT_seg_iter_next(&si, &seg)) walk.emplace_back(seg.p[1].x, seg.p[1].y);
  // From (0, 0) down the first column, along the last row, up the last column, back along the
  // first row, and closed.
  const std::vector<std::pair<float, float>> expected{{0, 0},  {0, 10}, {0, 20}, {1, 20}, {2, 20}, {3, 20},
                                                      {3, 10}, {3, 0},  {2, 0},  {1, 0},  {0, 0}};
  EXPECT_EQ(walk, expected);
  OBJ_delete(&o);

  // Only the source grid is filled in; the destination stays zero, so the single contour has to
  // come from the source points.
  VGRID warp{};
  warp.source_rows = 2;
  warp.source_columns = 2;
  LWQ_FPoint four[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  warp.source = four;
  o = GRID_outline(&warp);
  EXPECT_EQ(CNTOBJ_contour_count(o), 1);
  OBJ_delete(&o);
  // A single row encloses no area. The result is still an object, but without contours, and it
  // must be deleted like the others.
  const GRID_POINTS thin{1, 4, 4, pts.data()};
  o = GRID_outline(&thin);
  EXPECT_EQ(CNTOBJ_contour_count(o), 0);
  OBJ_delete(&o);
}

}  // namespace
