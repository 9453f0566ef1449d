// Helpers shared by the tests of the image I/O base: the module start, temporary folders,
// typed-text round trips and file writing.
#pragma once

#include <iobase/iob_module.h>

#include <QXTypes/qx_streams.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_thumanreadablestream.h>
#include <QXTypes/qx_turl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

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

}  // namespace iobtest
