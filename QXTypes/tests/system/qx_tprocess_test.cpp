// Child processes, for real.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_tprocess.h>
#include <QXTypes/qx_tsocket.h>
#include <QXTypes/qx_tstring.h>

#include <gtest/gtest.h>

#include "stream_support.h"

#include <memory>
#include <string>
#include <thread>

namespace {

// Starts real child processes and checks their pipes, arguments, exit codes and failures. The
// usual order is to start with flags for the wanted pipes, write and close the input, read the
// output to its end, then wait and ask for the exit code.
TEST(SystemProcess, PipesAndExitCode) {
  QX_TProcess p;
  p.Start(QX_TString("cat"), {}, QX_TProcess::kPipeInput | QX_TProcess::kPipeOutput);
  EXPECT_TRUE(p.IsRunning());
  EXPECT_THROW(p.Start(QX_TString("true"), {}), QX_EProcessAlreadyBound);
  p.GetInput().Write("through cat\n", 12);
  // cat ends only when its input does, so without this ReadAll would wait for ever.
  p.CloseInput();
  EXPECT_EQ(ReadAll(p.GetOutput()), "through cat\n");
  EXPECT_TRUE(p.Wait(5000));
  EXPECT_EQ(p.GetExitCode(), 0);

  // Arguments reach the program exactly, without a shell.
  QX_TProcess q;
  // The "sh" after the script becomes $0, so "$@" holds just the last two arguments.
  q.Start(QX_TString("/bin/sh"),
          {QX_TString("-c"), QX_TString("printf '%s|' \"$@\"; exit 3"), QX_TString("sh"), QX_TString("a b"),
           QX_TString("$HOME;*")},
          QX_TProcess::kPipeOutput);
  EXPECT_EQ(ReadAll(q.GetOutput()), "a b|$HOME;*|");
  q.Wait();
  EXPECT_EQ(q.GetExitCode(), 3);
}

TEST(SystemProcess, CommandLinesAndFailures) {
  // A backslash escapes only a quote, so "c:\dir\" stays whole, and "" counts as an empty word.
  auto words = QX_TProcess::SplitCommandLine(QX_TString("prog \"two words\" a\\\"b c:\\dir\\ \"\""));
  ASSERT_EQ(words.size(), 5u);
  EXPECT_EQ(words[1], QX_TString("two words"));
  EXPECT_EQ(words[2], QX_TString("a\"b"));
  EXPECT_EQ(words[3], QX_TString("c:\\dir\\"));
  EXPECT_EQ(words[4], QX_TString(""));

  QX_TProcess p;
  // exec: the killed process is the sleeper itself, so no orphan keeps the output pipes of the
  // test open for 30 s.
  p.Start(QX_TString("sh -c \"echo err >&2; exec sleep 30\""), QX_TProcess::kPipeError);
  char buffer[8] = {};
  p.GetError().Read(buffer, 4);
  EXPECT_STREQ(buffer, "err\n");
  EXPECT_FALSE(p.Wait(10));
  EXPECT_THROW(p.GetExitCode(), QX_EProcessException);
  p.Terminate(true);
  EXPECT_TRUE(p.Wait(5000));
  // A child ended by a signal reports 128 plus its number, here 9 for SIGKILL.
  EXPECT_EQ(p.GetExitCode(), 128 + 9);

  QX_TProcess none;
  EXPECT_THROW(none.Wait(), QX_EProcessNotBound);
  EXPECT_THROW(none.GetExitCode(), QX_EProcessNotBound);
  EXPECT_THROW(none.Start(QX_TString("/no/such/program"), {}), QX_ECouldNotCreateProcess);
}

}  // namespace
