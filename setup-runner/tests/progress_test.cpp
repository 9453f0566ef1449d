// The progress window's model (the eight messages, the continuous bar's cycle, the wait button),
// the window commands of the common view part, and the terminal form's progress line.
#include <fcntl.h>

#include "stagerun/progress.h"
#include "stagerun_test_support.h"

using namespace stagerun;

namespace {

// Puts a program path in front of the arguments, because ReadSettings expects the whole list
// including the program's own name. The check is EXPECT and not ASSERT because a fatal assertion
// can only stand in a function returning void; after a failed reading the test goes on with
// whatever the settings then hold.
Settings With(std::vector<std::string> args) {
  args.insert(args.begin(), "/opt/Stagerun");
  Environment env;
  Settings s;
  EXPECT_EQ(ReadSettings(args, "/opt/", env, s).status, ReadStatus::kOk);
  return s;
}

TEST(ProgressModel, TheEightMessages) {
  ProgressModel m(With({"-xa", "-va%d left"}));
  EXPECT_EQ(m.caption, "Info Dialog");
  EXPECT_FALSE(m.endEnabled);
  EXPECT_FALSE(m.waitVisible);
  EXPECT_FALSE(m.countdownVisible);
  EXPECT_EQ(m.countdownText, "Finishing in x seconds");
  m.Apply(Msg::kSetCaption, 0, "Setup");
  EXPECT_EQ(m.caption, "Setup");
  m.Apply(Msg::kAppendText, 0, "a\r\n");
  m.Apply(Msg::kAppendText, 0, "b");
  EXPECT_EQ(m.info, "a\r\nb");
  m.Apply(Msg::kEnableEnd, 0, {});
  EXPECT_TRUE(m.endEnabled);
  // The countdown brings the wait button along: one message makes both visible.
  m.Apply(Msg::kStartCountdown, 5, {});
  EXPECT_TRUE(m.countdownVisible);
  EXPECT_TRUE(m.waitVisible);
  std::vector<std::string> shown = {m.countdownText};
  for (int i = 0; i < 3; ++i) {
    m.Apply(Msg::kCountdownTick, 0, {});
    shown.push_back(m.countdownText);
  }
  // Four texts for three ticks: the first was already set by the start of the countdown, before
  // any tick. The "%d" of -va is filled in again each time, so 5 becomes 4, 3 and 2.
  EXPECT_EQ(shown, (std::vector<std::string>{"5 left", "4 left", "3 left", "2 left"}));
  // The window keeps the low 16 bits of the seconds.
  m.Apply(Msg::kStartCountdown, 65536 + 7, {});
  // 65543 is 0x10007, and its low 16 bits are 7.
  EXPECT_EQ(m.seconds, 7);
  m.PressWait();
  EXPECT_FALSE(m.countdownVisible);
  EXPECT_FALSE(m.waitVisible);
  EXPECT_TRUE(m.waitPressed);
}

// The bar has priority over the countdown: with -c in force the start message shows neither the
// countdown nor the wait button. Other tests clear continuousFlag first when they want the
// countdown to appear.
TEST(ProgressModel, CountdownHiddenWhileTheContinuousBarIsOn) {
  ProgressModel m(With({"-c"}));
  EXPECT_TRUE(m.barVisible);
  m.Apply(Msg::kStartCountdown, 3, {});
  EXPECT_FALSE(m.countdownVisible);
  EXPECT_FALSE(m.waitVisible);
  m.Apply(Msg::kStopBar, 0, {});
  EXPECT_FALSE(m.barVisible);
}

// With a step count of 3, ticks 1 to 3 move the bar to 1, 2 and 3. Tick 4 finds it full, puts it
// back to 0 and returns true, so a cycle lasts four ticks and the restarts fall on 4, 8 and 12.
TEST(ProgressModel, TheContinuousBarCyclesEveryStepCountPlusOneTicks) {
  ProgressModel m(With({"-c3"}));
  m.barTicks = 3;
  m.Apply(Msg::kRestartBar, 3, {});
  std::vector<int> restarts, positions;
  for (int tick = 1; tick <= 12; ++tick) {
    if (m.BarTimerTick()) restarts.push_back(tick);
    positions.push_back(static_cast<int>(m.barPos));
  }
  EXPECT_EQ(restarts, (std::vector<int>{4, 8, 12}));
  EXPECT_EQ(positions, (std::vector<int>{1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0}));
}

TEST(ProgressModel, InfoTextKeepsTheWholeOutputUpToItsBound) {
  ProgressModel m(With({"-xa"}));
  const std::string chunk(300000, 'x');
  for (int i = 0; i < 5; ++i) m.Apply(Msg::kAppendText, 0, chunk);
  m.Apply(Msg::kAppendText, 0, "end");
  // A few megabytes of output stay whole.
  EXPECT_EQ(m.info.size(), 1500003u);
  // 5 times 300000 characters plus the three of "end". The total and the kept size agree as long
  // as nothing has been dropped.
  EXPECT_EQ(m.infoTotal, 1500003u);
  // Beyond the bound the oldest output goes.
  const std::string big(ProgressModel::kInfoLimit, 'y');
  // This piece fills the bound by itself, so every earlier character has to go. The four of "last"
  // then push out four more from the front, which leaves a 'y' at index 0.
  m.Apply(Msg::kAppendText, 0, big);
  m.Apply(Msg::kAppendText, 0, "last");
  EXPECT_EQ(m.info.size(), ProgressModel::kInfoLimit);
  EXPECT_EQ(m.info.substr(m.info.size() - 4), "last");
  EXPECT_EQ(m.info[0], 'y');
  // The total counts everything ever appended, dropped text included, so from here on it is larger
  // than the kept size.
  EXPECT_EQ(m.infoTotal, 1500003u + ProgressModel::kInfoLimit + 4);
}

TEST(ModelView, CommandsAndTheBarTimer) {
  RecordingView view;
  SharedState state;
  ASSERT_TRUE(view.StartProgress(With({"-c1", "-vsNot yet"}), state));
  // The refused cancel is answered with the -vs text in a warning box, while the disabled end
  // button leaves no trace. The exact list of lines below proves both.
  view.Cancel();    // refused while the run goes on
  view.PressEnd();  // disabled: nothing
  EXPECT_FALSE(view.Closed());
  EXPECT_EQ(view.Lines(), (std::vector<std::string>{"window 104", "box warning Warning: Not yet"}));
  // From here the bar is moved by the view's own timer and not by messages of the test, hence the
  // real sleep below.
  view.StartBarTimer();
  view.Send(Msg::kRestartBar, 1, {});
  // One and a half seconds: three ticks of 500 ms, one restart after every two.
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
  EXPECT_FALSE(view.Snapshot().barVisible == false);
  view.Send(Msg::kStopBar, 0, {});
  state.cancelAllowed = true;
  view.Send(Msg::kEnableEnd, 0, {});
  view.PressEnd();
  EXPECT_TRUE(view.Closed());
  // With a wait of zero this can only succeed if the window has already closed.
  EXPECT_TRUE(view.WaitClosed(0));
  // A closed window takes no more messages.
  view.Send(Msg::kSetCaption, 0, "late");
  EXPECT_EQ(view.Snapshot().caption, "Info Dialog");
}

// The refusal stands on the cancel-allowed flag alone: an empty refusal text (-vs with nothing
// after it) gives an empty warning box, and the window stays open until cancelling is allowed.
TEST(ModelView, ACancelRefusedWithAnEmptyTextKeepsTheWindow) {
  RecordingView view;
  SharedState state;
  ASSERT_TRUE(view.StartProgress(With({"-vs"}), state));
  view.Cancel();
  EXPECT_FALSE(view.Closed());
  EXPECT_EQ(view.Lines(), (std::vector<std::string>{"window 104", "box warning Warning: "}));
  // The flag is the only thing that changes between the two Cancel calls, so it alone decides
  // between the warning box and closing.
  state.cancelAllowed = true;
  view.Cancel();
  EXPECT_TRUE(view.Closed());
}

TEST(TerminalView, ProgressLine) {
  ProgressModel m(With({"-tSetup", "-hInstall", "-sColour data", "-c", "-vpBusy"}));
  m.Apply(Msg::kSetCaption, 0, "Setup");
  m.Apply(Msg::kRestartBar, 20, {});
  // Ten steps of twenty are half the bar, drawn as five of its ten cells.
  for (int i = 0; i < 10; ++i) m.Apply(Msg::kStepBar, 0, {});
  // The line shows the last output line that is not empty, so the blank one at the end is passed
  // over. Each escape character becomes a space and the rest of its sequence stays as plain text,
  // which keeps child output from controlling the terminal.
  m.Apply(Msg::kAppendText, 0, "copying\r\nunpacking \x1b[31mred\x1b[0m\r\n\r\n");
  EXPECT_EQ(TerminalView::Line(m, 200), "Setup: Install - Colour data | unpacking  [31mred [0m [#####.....] Busy");
  m.Apply(Msg::kStopBar, 0, {});
  m.Apply(Msg::kEnableEnd, 0, {});
  // Stopping the bar is not enough for the countdown to show; this flag has to be off as well.
  m.continuousFlag = false;
  m.Apply(Msg::kStartCountdown, 9, {});
  EXPECT_EQ(
      TerminalView::Line(m, 200),
      "Setup: Install - Colour data | unpacking  [31mred [0m | Continuing in 9 seconds | [Enter] Finish [w] Wait");
  // Cut to the width, never inside a UTF-8 sequence.
  m.Apply(Msg::kSetCaption, 0, "Einrichtung \xC3\xA4");
  // The width counts bytes here: "Einrichtung " takes 12 and the last letter two more. At 13 only
  // half of that letter would fit, so it is left out whole; at 14 it fits.
  EXPECT_EQ(TerminalView::Line(m, 13), "Einrichtung ");
  EXPECT_EQ(TerminalView::Line(m, 14), "Einrichtung \xC3\xA4");
}

TEST(TerminalView, FullInfoWritesTheOutputAboveTheLine) {
  const std::string dir = sr_test::ScratchFolder();
  const int fd = open((dir + "term").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  {
    // With -1 as the second descriptor the view reports that it has no user.
    TerminalView view(fd, -1);
    EXPECT_FALSE(view.HasUser());
    SharedState state;
    view.StartProgress(With({"-i", "-tT", "-hH", "-s"}), state);
    view.Send(Msg::kAppendText, 0, "one\r\ntw");
    // Only complete lines are written above the progress line, so "tw" waits for its "o". "thr"
    // never gets a line end and is written out, with one added, when the view quits.
    view.Send(Msg::kAppendText, 0, "o\r\nthr");
    view.PostQuit();
  }
  close(fd);
  // Read after the view's scope has ended, so that anything it writes while quitting is in the
  // file too.
  const std::string text = sr_test::ReadFile(dir + "term");
  // The carriage return and the erase sequence clear the progress line first; without them the
  // output would be mixed with its remains.
  EXPECT_NE(text.find("\r\x1b[Kone\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\x1b[Ktwo\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Info Dialog: H"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\x1b[Kthr\n"), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 1), "\n");
}

TEST(TerminalView, AChangeTooSoonAfterTheLastIsDrawnSoonAfter) {
  const std::string dir = sr_test::ScratchFolder();
  const int fd = open((dir + "term").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  {
    TerminalView view(fd, -1);
    SharedState state;
    view.StartProgress(With({"-tT", "-hH", "-s"}), state);
    view.Send(Msg::kAppendText, 0, "copying part 1\r\n");
    view.Send(Msg::kAppendText, 0, "copying part 2\r\n");  // same length, at once: not drawn yet
    // Nothing is sent during this pause, so the second text can only appear if the view draws the
    // held-back change by itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // Read before PostQuit, so a last drawing at the end cannot pass for the delayed one.
    const std::string text = sr_test::ReadFile(dir + "term");
    EXPECT_NE(text.find("Info Dialog: H | copying part 2"), std::string::npos) << text;
    view.PostQuit();
  }
  close(fd);
}

}  // namespace
