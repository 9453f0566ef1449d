// Helpers shared by the graphics kernel's tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "containers/kheap.h"
#include "containers/sgenlist.h"
#include "model/control_quor.h"
#include "document/grsapi.h"
#include "document/grsread.h"
#include "document/grssections.h"
#include "document/grswrite.h"
#include "document/iooptions.h"
#include "model/ink.h"
#include "document/iotools.h"
#include "document/kmessage.h"
#include "reuse/qx_messages.h"
#include "reuse/reuse_msg.h"
#include "document/settings.h"
#include "tcms_base.h"
#include "tidb_base.h"
#include "compositing/worktime.h"

// The folder of the running test program (where the test modules are built).
inline std::string ProgramFolder() {
  char path[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  std::string p(path, n > 0 ? static_cast<size_t>(n) : 0);
  return p.substr(0, p.rfind('/'));
}

// The kernel error code that fn raises (in exception mode 1, or as a structured error of a
// module that raises in mode 0), or 0 when it returns.
inline int RaisedCode(const std::function<void()>& fn) {
  LWQ_TExceptionModeScope mode(1);
  try {
    fn();
  } catch (LWQ_EKernelError e) {
    return e;
  } catch (const LWQ_TSystemException& e) {
    return e.code;
  }
  return 0;
}

// Runs fn with the heap refusing after `successes` allocations; the raised code.
inline int RaisedWithHeapBudget(long successes, const std::function<void()>& fn) {
  KRN_set_alloc_budget(successes);
  const int code = RaisedCode(fn);
  KRN_set_alloc_budget(-1);
  return code;
}

// Puts the process-wide state that kernel tests change back to its start (each fixture pops
// the message handlers it pushed): the message callback and print hooks, the controller's error-handler and
// message-count stacks and counters, the numbered messages' switch,
// the load and save option blocks, the object filters, the GRS read and write options, the heap
// budget, the inks' screening defaults and comparison switches, the work-time stack, the GRS
// reader's pass state, point value, linked-file search and warning count, and the current
// document's folder, name and type. The handlers the kernel
// registers for numbered messages stay: the kernel adds some of them once per process.
inline void ResetKernelTestState() {
  KRN_reset_print_hooks();
  while (KRN_error_handler_depth() > 0) KRN_pop_error_handlers();
  while (KRN_message_count_depth() > 0) KRN_pop_message_counts(0);
  KRN_reset_messages();
  set_messages_enabled(1);
  while (IO_load_options_depth() > 0) IO_pop_load_options();
  while (IO_save_options_depth() > 0) IO_pop_save_options();
  IO_add_object_filter(nullptr);
  GRS_reset_write_options();
  GRS_reset_read_options();
  KRN_set_alloc_budget(-1);
  INK_reset_settings_for_tests();
  WT_reset_for_tests();
  GRS_reset_reader_state();
  GRS_reset_point_value();
  GRS_reset_file_search(0, 1);
  grs_reset_warning_count();
  // The current document's folder, name and type outlive the kernel; cleared without messages.
  set_messages_enabled(0);
  IO_set_document_folder(nullptr);
  IO_set_document_type(nullptr);
  IO_set_document_name("");
  set_messages_enabled(1);
}

// Makes folder afresh and copies the test colour database into it as the colour root, with an
// empty ink book folder; the root.
inline std::string CopyTestColourData(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  fs::remove_all(folder);
  const std::string root = (folder / "qx_data_cms_tarvel_v010").string();
  fs::create_directories(folder);
  fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
  fs::create_directories(root + "/w/idb");
  return root;
}

// Makes the main coated ink book "wqz1000c" in the colour system opened on a copy of the test
// data, holding (with red_ink) the spot ink "Test Red 123" of Lab 45 68 48 at its first
// position, and writes it out. Fails the test (fatally) when the colour system refuses a step:
// call it in ASSERT_NO_FATAL_FAILURE.
inline void MakeTestInkBook(bool red_ink = true) {
  ASSERT_EQ(TIDB_CreateBookEx("wqz1000c", nullptr, 1, 4, 4, 2), 0);
  if (red_ink) {
    const double lab[3] = {45, 68, 48};
    TInk* red = TInk_NewFromProcData("lab", lab, 100, "Test Red 123", nullptr);
    ASSERT_NE(red, nullptr);
    ASSERT_EQ(TIDB_PutInkAtPosition("wqz1000c", 0, 0, 0, red, "Test Red 123", false), 0);
    TCMS_ObjDelete(red);
  }
  ASSERT_EQ(TIDB_FlushBook("wqz1000c"), 0);
}

// Opens the kernel on the colour root; fails the test (fatally) when the kernel does not open:
// call it in ASSERT_NO_FATAL_FAILURE.
inline void OpenKernelOn(const std::string& root) { ASSERT_EQ(IO_kernel_open(root.c_str(), nullptr), 1); }

// Closes the kernel (which ends every colour-management session of its open), takes the print
// hooks back and removes folder: the end of a test that opened the kernel on a copy of the
// test data.
inline void CloseKernelAndRemove(const std::filesystem::path& folder) {
  IO_kernel_close();
  KRN_reset_print_hooks();
  std::filesystem::remove_all(folder);
}

// The folder of a fixture that opens the kernel on a copy of the test data (see
// CopyTestColourData), the colour root in it, and the paths of the fixture's files there.
struct KernelTestFolder {
  std::string Path(const std::string& name) const { return (folder / name).string(); }
  std::filesystem::path folder;
  std::string root;
};

// The base of the kernel tests' fixtures: every test starts from the reset state, whatever the
// tests before it left, and leaves it reset for the next one (the constructor runs before the
// fixture's SetUp, the destructor after its TearDown).
class KernelTest : public ::testing::Test {
 protected:
  KernelTest() { ResetKernelTestState(); }
  ~KernelTest() override { ResetKernelTestState(); }

  // Copies the test colour database into folder (made afresh) as the colour root, with an
  // empty ink book folder, and opens the kernel on it; the root, or "" when the kernel did not
  // open (the failure is recorded).
  static std::string OpenKernelOnTestData(const std::filesystem::path& folder) {
    const std::string root = CopyTestColourData(folder);
    if (IO_kernel_open(root.c_str(), nullptr) != 1) {
      ADD_FAILURE() << "the kernel did not open on " << root;
      return "";
    }
    return root;
  }
};

struct OBJ;
// The objects of a pointer list, in list order.
inline std::vector<OBJ*> SGL_objects(SGL* list) {
  std::vector<OBJ*> out;
  SGL_iterator it;
  SGL_iter_first(&it, list);
  void* p = nullptr;
  while (SGL_next_ptr(&it, &p)) out.push_back(static_cast<OBJ*>(p));
  return out;
}
