// Helpers shared by the kernel's tests of documents written and read back: the capture of the
// print output and of the messages, the bytes of a file, and the current document's dump
// without its record serials.
//
// They live in an unnamed namespace on purpose: every test file gets its own capture buffers,
// as it had when each file carried its own copy, so no file sees what another one captured.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "document/grswrite.h"
#include "document/iooptions.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/object.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "tools/ptb.h"
#include "tools/solid.h"
#include "model/quor_docobj.h"
#include "reuse/qx_messages.h"
#include "reuse/reuse_msg.h"

namespace {

// The print output (the kernel's print callback, set with msg_set_callback).
inline std::string gOut;
inline int Collect(const char* text) {
  gOut += text;
  return 1;
}

// A print callback that drops the output.
inline int Quiet(const char*) { return 1; }

// A second capture of the print output, for tests that keep gOut for the dumps.
inline std::string gPrinted;
inline int Printed(const char* text) {
  gPrinted += text;
  return 1;
}

// The messages, one a line (a message handler, pushed with QX_PushMessageHandler). A message
// longer than BufferSize - 1 characters is cut there: some files' messages need the larger
// buffer.
inline std::string gMessages;
template <std::size_t BufferSize = 1024>
void CollectMessage(int32_t, const char* format, va_list args) {
  char buffer[BufferSize];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  gMessages += buffer;
  gMessages += "\n";
}

// Makes Collect the print callback and pushes CollectMessage, both buffers empty.
inline void CaptureOutputAndMessages() {
  msg_set_callback(&Collect);
  QX_PushMessageHandler(&CollectMessage);
  gOut.clear();
  gMessages.clear();
}

// How often what stands in text (overlapping counted).
inline int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The bytes of the file at path (none when it cannot be read).
inline std::vector<char> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// The dump of the current document without the record serials (ID, MOT, P, DEF, PAT), which
// count the records made in the process, and with runs of blanks as one (the fields are padded
// to the width of the serials). Captures through gOut: Collect must be the print callback.
inline std::string Dump() {
  gOut.clear();
  OBJ_dump(KRN_current_document(), 0);
  std::string out;
  for (size_t i = 0; i < gOut.size();) {
    size_t skip = 0;
    for (const char* key : {"ID=", "MOT=", "P=", "DEF=", "PAT="})
      if (gOut.compare(i, std::strlen(key), key) == 0) skip = std::strlen(key);
    if (!skip) {
      if (!(gOut[i] == ' ' && !out.empty() && out.back() == ' ')) out += gOut[i];
      ++i;
      continue;
    }
    out.append(gOut, i, skip);
    i += skip;
    while (i < gOut.size() && gOut[i] == ' ') ++i;
    while (i < gOut.size() && std::isxdigit(static_cast<unsigned char>(gOut[i]))) ++i;
    out += '#';
  }
  return out;
}

// A dump with the serial of each default image name ("Internal Image <serial>") as one mark: a
// definition read back is a new record with a serial of its own, and its default name follows.
inline std::string WithoutImageSerials(std::string out) {
  const std::string key = "Internal Image ";
  for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + key.size())) {
    size_t end = at + key.size();
    while (end < out.size() && std::isdigit(static_cast<unsigned char>(out[end]))) ++end;
    out.replace(at + key.size(), end - at - key.size(), "#");
  }
  return out;
}

// The dump once every CT definition is named (the first dump names unnamed ones by default),
// without the serials of default image names.
inline std::string NamedDump() {
  Dump();
  return WithoutImageSerials(Dump());
}

// Paints in the document's paint table, as the reader links them: paint is added to the table,
// and the caller gets a handle of its own, active, whose paint's mother is the table's slot.
inline PAINT_HANDLE* OwnPaint(PAINT* paint) {
  PAINT_HANDLE* h = PAI_handle_new(paint);
  PAINT_HANDLE* slot = PTB_add_paint(&h);
  PAINT_HANDLE* own = PAI_handle_copy(slot);
  own->paint->mother = slot;
  PAI_handle_activate(own);
  return own;
}
// The same for a solid paint of ink at tint.
inline PAINT_HANDLE* SolidHandle(INK* ink, double tint) {
  PAINT* paint = SOLID_new();
  SOLID_add_ink(paint, ink, tint);
  return OwnPaint(paint);
}
// A fill attribute of paint, or of ink at tint, linked in the same way.
inline ATTR* FillWith(PAINT* paint) { return FILLPAINT_new_with(OwnPaint(paint)); }
inline ATTR* SolidFill(INK* ink, double tint) { return FILLPAINT_new_with(SolidHandle(ink, tint)); }

// Writes the current document to path in the given format version, with the other write
// options at their defaults ("QUOR_SAVE_ICON" icon when it is 0 or more); path. A failed write
// fails the test, with the messages.
inline std::string WriteAt(const std::string& path, int version, int icon = -1) {
  GRS_reset_write_options();
  GRS_get_write_options("GRS_GRS_VERSION", 0, &version);
  if (icon >= 0) IO_set_save_option("QUOR_SAVE_ICON", 0, &icon);
  EXPECT_EQ(GRS_write_file(path.c_str(), nullptr), 1) << gMessages;
  return path;
}

// Copies a written file into the folder GRS_SEED_FOLDER names, as a seed of the native
// document fuzz target (nothing without the variable).
inline void KeepSeed(const std::string& path, const std::string& name) {
  if (const char* seeds = std::getenv("GRS_SEED_FOLDER"))
    std::filesystem::copy_file(path, std::filesystem::path(seeds) / name,
                               std::filesystem::copy_options::overwrite_existing);
}

// A new ink called name in book (none: nullptr), registered in the ink database; the
// database's ink.
inline INK* RegisteredInk(const char* name, INKBOOK* book = nullptr) {
  INK* ink = INK_create(book, name);
  return INKDB_register(&ink);
}

}  // namespace
