// Pipe streams: forwarding with inline reads through the mirrored window, ownership, and
// the control pipe's reports of failed operations.
#include "vuro/stream_pipeclass.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "vuro/control_baseclass.h"

namespace {

// Reads a file through a pipe stream and compares the pipe's position with that of the stream
// behind it, then lets an open fail under a control pipe. TempFile writes 100 bytes, each equal to
// its offset, so a byte that is read also tells where it was read. The file is unlinked when the
// test leaves its scope.
struct TempFile {
  std::string path;
  TempFile() {
    char name[] = "/tmp/vuro_pipe_XXXXXX";
    // mkstemp creates the file and fills in the name; its descriptor is closed at once because the
    // file is reopened by name.
    close(mkstemp(name));
    path = name;
    FILE* f = std::fopen(name, "wb");
    for (int i = 0; i < 100; ++i) std::fputc(i, f);
    std::fclose(f);
  }
  ~TempFile() { unlink(path.c_str()); }
};

TEST(StreamPipe, ForwardsAndMirrorsTheWindow) {
  TempFile file;
  VURO_Object* s = VURO_New(VURO_StreamCLibClass());
  VURO_StSetName(s, file.path.c_str());
  VURO_Object* pipe = VURO_New(VURO_StreamPipeClass());
  EXPECT_EQ(VURO_StSetName(pipe, "x"), 0);  // unconnected: nothing
  ASSERT_EQ(VURO_PiConnect(pipe, s), 0);
  EXPECT_STREQ(VURO_StGetName(pipe), file.path.c_str());
  ASSERT_EQ(VURO_StOpenRead(pipe), 0);
  EXPECT_EQ(VURO_StReadByte(pipe), 0);
  // Read inline from the mirrored window, then a forwarded call sees the position.
  auto* p = reinterpret_cast<VURO_Stream*>(pipe);
  // Inline reads do no refill, so the window must hold the bytes before position is advanced by
  // hand. One forwarded read, two inline and one more forwarded make 4, which both the pipe and
  // the stream must report.
  ASSERT_LT(p->position + 3, p->windowEnd);
  EXPECT_EQ(*p->position++, 1);
  EXPECT_EQ(*p->position++, 2);
  EXPECT_EQ(VURO_StReadByte(pipe), 3);
  EXPECT_EQ(VURO_StTell(pipe), 4);
  EXPECT_EQ(VURO_StTell(s), 4);
  VURO_Destruct(pipe);  // owns the stream: ASan reports it if it is left

  VURO_Object* kept = VURO_New(VURO_StreamCLibClass());
  VURO_Object* other = VURO_New(VURO_StreamPipeClass());
  VURO_PiConnect(other, kept);
  // Without giving up ownership, destructing the pipe would take the stream with it, and the calls
  // on kept below would use a dead object.
  VURO_PiTransferOwnership(other, 0);
  VURO_Destruct(other);
  EXPECT_EQ(VURO_StSetName(kept, file.path.c_str()), 0);  // still alive
  VURO_Destruct(kept);
}

TEST(StreamControlPipe, FailedOperationsAreReported) {
  VURO_Object* control = VURO_New(VURO_ControlClass());
  const int32_t one = 1;
  VURO_CtlOption(control, "SILENT", &one, kVURO_Integer);
  const int32_t off = -1;
  VURO_CtlOption(control, "STOPLEVEL", &off, kVURO_Integer);
  VURO_CtlOption(control, "QUITLEVEL", &off, kVURO_Integer);
  VURO_Object* pipe = VURO_New(VURO_StreamControlPipeClass());
  ASSERT_NE(pipe, nullptr);
  EXPECT_EQ(VURO_CpOption(pipe, "CONTROLLER", control, kVURO_Object), 0);
  const int32_t seven = 7;
  EXPECT_EQ(VURO_CpOption(pipe, "ERRORLEVEL", &seven, kVURO_Integer), 3);
  VURO_Object* s = VURO_New(VURO_StreamCLibClass());
  VURO_StSetName(s, "/nonexistent/folder/file");
  VURO_PiConnect(pipe, s);
  // The failure takes two ways: the caller gets the stream's error code, and the control connected
  // as CONTROLLER counts one report.
  EXPECT_EQ(VURO_StOpenRead(pipe), kVURO_StOpenRefused);
  EXPECT_EQ(VURO_CtlGetCount(control, 5), 1);
  // The pipe goes before the control it reports to.
  VURO_Destruct(pipe);
  VURO_Destruct(control);
}

}  // namespace
