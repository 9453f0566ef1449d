// Helpers shared by the tests of the image I/O base: the module start, temporary folders,
// typed-text round trips and file writing.
#pragma once

#include <iobase/iob_module.h>

#include <QXTypes/qx_streams.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_thumanreadablestream.h>
#include <QXTypes/qx_turl.h>

#include <gtest/gtest.h>
#include <vuro/control_baseclass.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace iobtest {

// Starts the image I/O base once for every test.
struct Started : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_IOBASE__()); }
};

// A fresh folder below the build's temporary folder, removed at the end.
struct TempDir {
  TempDir() {
    std::string pattern = std::string(QX_TEST_TMP_DIR) + "/iobXXXXXX";
    path = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string File(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline QX_TURL FileURL(const std::string& path) { return QX_TURL::FromLocalName(QX_TString(path.c_str())); }

// The typed text of an object.
inline std::string TextOf(const QX_IHumanReadable& object) {
  QX_TMemoryStream memory;
  QX_THumanReadableStream text(&memory);
  text.WriteHumanReadable(object);
  text.Flush();
  return std::string(reinterpret_cast<const char*>(memory.GetData()), memory.GetSize());
}

// Reads an object's typed text into `object`.
inline void ReadText(const std::string& text, QX_IHumanReadable& object) {
  QX_TMemoryStream memory(text.data(), static_cast<QX_TUInt32>(text.size()));
  QX_THumanReadableStream in(&memory);
  in.ReadHumanReadable(object);
}

// Packs an object and unpacks it as a new object (owned by the caller).
inline QX_IPackable* PackedCopy(const QX_IPackable& object) {
  QX_TPackage package;
  package.PackObject(object);
  package.Rewind();
  return package.GetObject(false);
}

// Every report that reaches the controller's error handler, as "<module> <code>: <message>",
// and the file, line and severity of each.
inline std::vector<std::string> g_reports;
struct ReportOrigin {
  std::string file;
  int32_t line;
  int32_t level;
};
inline std::vector<ReportOrigin> g_origins;

inline int32_t RecordReport(VURO_Object* control, const char* module, const char* file, int32_t line, int32_t level,
                            const char* code, const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  char message[512];
  std::vsnprintf(message, sizeof message, format, copy);
  va_end(copy);
  g_reports.push_back(std::string(module) + " " + code + ": " + message);
  g_origins.push_back({file, line, level});
  return VURO_ControlvErrorHand(control, module, file, line, level, code, format, args);
}

// A controller that records its reports, installed as the process's global controller before
// any test runs, so the name translation finds it as the one to report to.
inline VURO_Object* g_recorder = nullptr;
struct RecorderInstaller : ::testing::Environment {
  void SetUp() override {
    VURO_Class* cls = VURO_NewClass(VURO_ControlClass(), sizeof(VURO_Control), kVURO_ControlSlots * sizeof(VURO_Op));
    ASSERT_NE(cls, nullptr);
    VURO_SetSlot(cls, kVURO_CtlvErrorHand, RecordReport);
    g_recorder = VURO_New(cls);
    ASSERT_NE(g_recorder, nullptr);
    VURO_SetGlobalObject("DOVUDI_GBL_CONTROLLER", g_recorder);
  }
};
[[maybe_unused]] inline ::testing::Environment* const g_installer =
    ::testing::AddGlobalTestEnvironment(new RecorderInstaller);

}  // namespace iobtest
