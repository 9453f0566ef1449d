// Settings from the command line, the parameter file and the environment; path normalisation;
// expansion; countdown templates; the exit-status mapping; the template choice.
#include <cstdlib>

#include "stagerun/stagerun.h"
#include "stagerun_test_support.h"

using namespace stagerun;

namespace {

const std::string kStart = "/opt/setup/";

// Reads settings from "Stagerun ARGS..." with a clean environment plus the given definitions.
ReadResult Read(std::vector<std::string> args, Settings& s, Environment& env) {
  args.insert(args.begin(), "/opt/setup/Stagerun");
  return ReadSettings(args, kStart, env, s);
}

Settings ReadOk(std::vector<std::string> args, std::vector<std::string> defs = {}) {
  Environment env;
  for (const std::string& d : defs) env.Put(d);
  Settings s;
  const ReadResult r = Read(std::move(args), s, env);
  EXPECT_EQ(r.status, ReadStatus::kOk) << r.detail;
  return s;
}

TEST(Settings, DefaultsAndStartFolder) {
  Environment env;
  Settings s;
  ASSERT_EQ(Read({"-xrun.sh"}, s, env).status, ReadStatus::kOk);
  EXPECT_EQ(s.caption, "Vorn");
  EXPECT_EQ(s.title, "Vorn Setup Procedure");
  EXPECT_EQ(s.subtitle, "Executing setup procedure");
  EXPECT_EQ(s.endText, "Finish");
  EXPECT_EQ(s.waitText, "Wait");
  EXPECT_EQ(s.autoEndText, "Continuing in %d seconds");
  EXPECT_EQ(s.cancelText, "The procedure cannot be interrupted at this moment");
  EXPECT_EQ(s.logBaseName, "stagerun");
  EXPECT_EQ(s.logFolder, "/opt/setup");  // no trailing separator
  EXPECT_EQ(s.barSteps, 20u);
  EXPECT_FALSE(s.logWanted);
  ASSERT_NE(env.Find("STAGERUN_STARTDIR"), nullptr);
  EXPECT_EQ(*env.Find("STAGERUN_STARTDIR"), "STAGERUN_STARTDIR=/opt/setup/");
}

TEST(Settings, WithoutArgumentsTheUsageText) {
  Environment env;
  Settings s;
  EXPECT_EQ(ReadSettings({"/opt/setup/Stagerun"}, kStart, env, s).status, ReadStatus::kUsage);
  EXPECT_EQ(LinuxExitStatus(kExitUsage), 2);
}

struct OptionCase {
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::function<void(const Settings&)> check;
  const char* what;
};

TEST(Settings, EdgeCasesOfTheOptions) {
  const OptionCase cases[] = {
      {{"-pa", "-pb"}, {}, [](const Settings& s) { EXPECT_EQ(s.parameters, "a b"); }, "-p appends with a blank"},
      {{"-p|two words|"}, {}, [](const Settings& s) { EXPECT_EQ(s.parameters, "\"two words\""); }, "bars become quotes"},
      {{"-c"}, {}, [](const Settings& s) { EXPECT_TRUE(s.continuousBar); EXPECT_EQ(s.barSteps, 20u); }, "-c alone"},
      {{"-c5"}, {}, [](const Settings& s) { EXPECT_EQ(s.barSteps, 5u); }, "-c5"},
      {{"-cabc"}, {}, [](const Settings& s) { EXPECT_TRUE(s.continuousBar); EXPECT_EQ(s.barSteps, 0u); }, "-c letters"},
      {{"-xa"}, {"STAGERUN_FULLINFO=true"}, [](const Settings& s) { EXPECT_TRUE(s.fullInfo); }, "TRUE any case"},
      {{"-xa"}, {"STAGERUN_FULLINFO=yes"}, [](const Settings& s) { EXPECT_FALSE(s.fullInfo); }, "yes changes nothing"},
      {{"-i"}, {"STAGERUN_FULLINFO=False"}, [](const Settings& s) { EXPECT_FALSE(s.fullInfo); }, "FALSE overrides -i"},
      {{"-a9"}, {"STAGERUN_AUTOEND=abc"}, [](const Settings& s) { EXPECT_EQ(s.autoEndSeconds, 0u); }, "AUTOEND abc"},
      {{"-a"}, {"STAGERUN_AUTOEND=12"}, [](const Settings& s) { EXPECT_EQ(s.autoEndSeconds, 12u); }, "AUTOEND 12"},
      {{"-i", "-rinfo.txt"}, {}, [](const Settings& s) { EXPECT_EQ(s.altTextFile, ""); }, "-i clears -r"},
      {{"-rinfo.txt"}, {"STAGERUN_ALTERNATIVETEXT=FALSE"}, [](const Settings& s) { EXPECT_EQ(s.altTextFile, ""); },
       "ALTERNATIVETEXT FALSE"},
      {{"-xa"}, {"STAGERUN_ALTERNATIVETEXT=notes.txt"}, [](const Settings& s) { EXPECT_EQ(s.altTextFile, "notes.txt"); },
       "ALTERNATIVETEXT names a file"},
      {{"-y10"}, {}, [](const Settings& s) { EXPECT_EQ(s.displaceV, 10); EXPECT_EQ(s.displaceH, 0); }, "-y10"},
      {{"-y,20"}, {}, [](const Settings& s) { EXPECT_EQ(s.displaceV, 20); EXPECT_EQ(s.displaceH, 0); }, "-y,20"},
      {{"-y0,20"}, {}, [](const Settings& s) { EXPECT_EQ(s.displaceV, 0); EXPECT_EQ(s.displaceH, 20); }, "-y0,20"},
      {{"-y-5,-7"}, {}, [](const Settings& s) { EXPECT_EQ(s.displaceV, -5); EXPECT_EQ(s.displaceH, -7); }, "signs"},
      {{"-is"}, {}, [](const Settings& s) { EXPECT_TRUE(s.fullInfo); EXPECT_TRUE(s.fullInfoSmall); }, "-is"},
      {{"-ix"}, {}, [](const Settings& s) { EXPECT_TRUE(s.fullInfo); EXPECT_FALSE(s.fullInfoSmall); }, "-ix"},
      {{"-l"}, {}, [](const Settings& s) { EXPECT_TRUE(s.logWanted); EXPECT_EQ(s.logFolder, "/opt/setup"); }, "-l empty"},
      {{"-l/var/log/setup", "-l"}, {}, [](const Settings& s) { EXPECT_EQ(s.logFolder, "/opt/setup"); },
       "a later empty -l is the current folder again"},
      {{"-b"}, {}, [](const Settings& s) { EXPECT_TRUE(s.logWanted); EXPECT_EQ(s.logBaseName, "stagerun"); }, "-b empty"},
      {{"-binstall"}, {}, [](const Settings& s) { EXPECT_EQ(s.logBaseName, "install"); }, "-b name"},
      {{"-tOne", "-tTwo"}, {}, [](const Settings& s) { EXPECT_EQ(s.caption, "Two"); }, "last value wins"},
      {{"-WHello|World", "-HA|B"}, {}, [](const Settings& s) {
         EXPECT_TRUE(s.welcome);
         EXPECT_EQ(s.welcomeTitle, "Hello\n\rWorld");
         EXPECT_EQ(s.welcomeHeader, "A\n\rB");
       }, "welcome bars"},
      {{"-W"}, {}, [](const Settings& s) { EXPECT_TRUE(s.welcome); EXPECT_EQ(s.welcomeTitle, ""); }, "-W empty"},
      {{"-vaLeft %d s", "-vpBusy", "-vsNo"}, {}, [](const Settings& s) {
         EXPECT_EQ(s.autoEndText, "Left %d s");
         EXPECT_EQ(s.progressText, "Busy");
         EXPECT_EQ(s.cancelText, "No");
       }, "-v texts"},
      {{"-vxIgnored", "-k", "plain", "-fnot-first"}, {}, [](const Settings& s) { EXPECT_EQ(s.caption, "Vorn"); },
       "unknown letters, non-options and a late -f are ignored"},
      {{"-u", "-q", "-C", "-Q", "-o", "-m", "-z"}, {}, [](const Settings& s) {
         EXPECT_TRUE(s.useExitCode && s.immediateQuit && s.closeButton && s.cancelAllowed && s.oversize && s.minimal &&
                     s.debugBox);
       }, "flags"},
      {{"-xa"}, {"STAGERUN_IMMEDIATEQUIT=TRUE", "STAGERUN_OVERSIZE=TRUE", "STAGERUN_MINIMALSIZE=true",
                 "STAGERUN_FULLINFOSMALL=TRUE", "STAGERUN_CONTINUOUSPROGRESSBAR=TRUE"},
       [](const Settings& s) {
         EXPECT_TRUE(s.immediateQuit && s.oversize && s.minimal && s.fullInfoSmall && s.continuousBar);
         EXPECT_EQ(s.barSteps, 20u);
       }, "environment switches"},
      {{"-c7"}, {"STAGERUN_CONTINUOUSPROGRESSBAR=FALSE"}, [](const Settings& s) {
         EXPECT_FALSE(s.continuousBar);
         EXPECT_EQ(s.barSteps, 7u);
       }, "bar off keeps its steps"},
      {{"-xa"}, {"STAGERUN_EXTRAOPTIONS=-tExtra -a3"}, [](const Settings& s) {
         EXPECT_EQ(s.caption, "Extra");
         EXPECT_EQ(s.autoEndSeconds, 3u);
       }, "extra options are read as options"},
      {{"-D/srv//inst/./a/../b/"}, {}, [](const Settings& s) { EXPECT_EQ(s.currentFolder, "/srv/inst/b"); }, "-D"},
      {{"-Ipic<1>.bmp"}, {}, [](const Settings& s) { EXPECT_EQ(s.welcomeImage, "pic<1>.bmp"); }, "-I kept as written"},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.what);
    c.check(ReadOk(c.args, c.env));
  }
}

TEST(Settings, DefinitionsGoToTheEnvironmentAtOnce) {
  Environment env;
  env.Set("TEMP", "/var/tmp");
  env.Set("NAME", "old");
  env.Set("KEEP", "yes");
  Settings s;
  ASSERT_EQ(Read({"-dTARGET=%TEMP%/x//y", "-dNAME=", "-dNOEQUALS", "-dPATHS=/a:/b", "-dREF=%TARGET%/z"}, s, env).status,
            ReadStatus::kOk);
  ASSERT_NE(env.Find("TARGET"), nullptr);
  EXPECT_EQ(*env.Find("TARGET"), "TARGET=/var/tmp/x/y");
  EXPECT_EQ(env.Find("NAME"), nullptr);
  EXPECT_EQ(env.Find("NOEQUALS"), nullptr);
  EXPECT_EQ(*env.Find("KEEP"), "KEEP=yes");
  // A value that cannot be normalised (a colon) stays as written, unexpanded.
  EXPECT_EQ(*env.Find("PATHS"), "PATHS=/a:/b");
  // Each definition is applied before the next one is read.
  EXPECT_EQ(*env.Find("REF"), "REF=/var/tmp/x/y/z");
}

TEST(Settings, ParameterFile) {
  const std::string dir = sr_test::ScratchFolder();
  sr_test::WriteFile(dir + "params.txt", "-xrun.bat\r\n-a5\n");
  Environment env;
  Settings fromFile, direct;
  ASSERT_EQ(ReadSettings({"/opt/setup/Stagerun", "-f" + dir + "params.txt", "-tIgnored"}, kStart, env, fromFile).status,
            ReadStatus::kOk);
  ASSERT_EQ(ReadSettings({"/opt/setup/Stagerun", "-xrun.bat", "-a5"}, kStart, env, direct).status, ReadStatus::kOk);
  EXPECT_EQ(fromFile.batchFile, direct.batchFile);
  EXPECT_EQ(fromFile.autoEndSeconds, direct.autoEndSeconds);
  EXPECT_EQ(fromFile.caption, "Vorn");  // the real arguments are replaced entirely

  // Quoted arguments with blanks, and a name through an environment reference.
  sr_test::WriteFile(dir + "quoted.txt", "\xEF\xBB\xBF\"-tTwo words\" -p\"a b\"\n");
  env.Set("PARAMDIR", dir);
  Settings q;
  ASSERT_EQ(ReadSettings({"/opt/setup/Stagerun", "-f%PARAMDIR%quoted.txt"}, kStart, env, q).status, ReadStatus::kOk);
  EXPECT_EQ(q.caption, "Two words");
  EXPECT_EQ(q.parameters, "a b");

  // An empty file leaves the real arguments in force.
  sr_test::WriteFile(dir + "empty.txt", "");
  Settings e;
  ASSERT_EQ(ReadSettings({"/opt/setup/Stagerun", "-f" + dir + "empty.txt", "-tReal"}, kStart, env, e).status,
            ReadStatus::kOk);
  EXPECT_EQ(e.caption, "Real");

  // The text ends at a NUL byte.
  sr_test::WriteFile(dir + "nul.txt", std::string("-tBefore\0 -tAfter", 17));
  Settings n;
  ASSERT_EQ(ReadSettings({"/opt/setup/Stagerun", "-f" + dir + "nul.txt"}, kStart, env, n).status, ReadStatus::kOk);
  EXPECT_EQ(n.caption, "Before");

  Settings m;
  ReadResult r = ReadSettings({"/opt/setup/Stagerun", "-f" + dir + "missing.txt"}, kStart, env, m);
  EXPECT_EQ(r.status, ReadStatus::kError);
  EXPECT_EQ(r.detail, "Parameter file not found");
  env.Set("LONG", std::string(300, 'a'));
  r = ReadSettings({"/opt/setup/Stagerun", "-f%LONG%"}, kStart, env, m);
  EXPECT_EQ(r.status, ReadStatus::kError);
  EXPECT_EQ(r.detail, "Error during translation of parameter filename");
}

TEST(Settings, ParameterFileLongerThanItsLimitIsRefused) {
  const std::string dir = sr_test::ScratchFolder();
  const std::string program = "/opt/setup/Stagerun";
  // Program path, one blank and the text: exactly 2047 bytes is taken, one more is refused.
  const std::size_t room = limits::kParameterFile - program.size() - 1;
  std::string fits = "-t" + std::string(120, 'c') + " ";
  while (fits.size() + 10 <= room) fits += "xxxxxxxxx ";
  fits += std::string(room - fits.size(), 'x');
  ASSERT_EQ(fits.size(), room);
  sr_test::WriteFile(dir + "fits.txt", fits);
  sr_test::WriteFile(dir + "long.txt", fits + "y");
  Environment env;
  Settings s;
  EXPECT_EQ(ReadSettings({program, "-f" + dir + "fits.txt"}, kStart, env, s).status, ReadStatus::kOk);
  EXPECT_EQ(s.caption, "c" + std::string(119, 'c'));
  EXPECT_EQ(ReadSettings({program, "-f" + dir + "long.txt"}, kStart, env, s).status, ReadStatus::kUsage);
}

TEST(Settings, OverLongValuesGiveTheUsageError) {
  struct Limit {
    std::string option;
    std::size_t limit;
  };
  const Limit table[] = {
      {"-x", limits::kBatchFile},    {"-t", limits::kCaption},      {"-h", limits::kCaption},
      {"-s", limits::kCaption},      {"-e", limits::kButton},       {"-w", limits::kButton},
      {"-vp", limits::kMessage},     {"-vs", limits::kMessage},     {"-va", limits::kMessage},
      {"-l", limits::kLogFolder},    {"-b", limits::kLogBaseName},  {"-r", limits::kAltTextFile},
      {"-D", limits::kCurrentFolder}, {"-W", limits::kWelcomeText}, {"-H", limits::kWelcomeText},
      {"-S", limits::kWelcomeText},  {"-I", limits::kWelcomeImage},
  };
  for (const Limit& l : table) {
    SCOPED_TRACE(l.option);
    Environment env;
    Settings s;
    EXPECT_EQ(Read({l.option + std::string(l.limit, 'v')}, s, env).status, ReadStatus::kOk);
    const ReadResult r = Read({l.option + std::string(l.limit + 1, 'v')}, s, env);
    EXPECT_EQ(r.status, ReadStatus::kUsage);
    EXPECT_NE(r.detail.find("too long"), std::string::npos) << r.detail;
  }
  Environment env;
  Settings s;
  // Appended parameters over the limit, a definition over its limit, bars that double past the
  // limit, a displacement argument, a whole argument, numbers beyond 32 bits.
  EXPECT_EQ(Read({"-p" + std::string(600, 'a'), "-p" + std::string(422, 'b')}, s, env).status, ReadStatus::kOk);
  EXPECT_EQ(s.parameters.size(), limits::kParameters);
  EXPECT_EQ(Read({"-p" + std::string(600, 'a'), "-p" + std::string(423, 'b')}, s, env).status, ReadStatus::kUsage);
  EXPECT_EQ(Read({"-dX=" + std::string(262, 'v')}, s, env).status, ReadStatus::kUsage);
  EXPECT_EQ(Read({"-W" + std::string(300, '|')}, s, env).status, ReadStatus::kUsage);
  EXPECT_EQ(Read({"-y" + std::string(32, '1')}, s, env).status, ReadStatus::kUsage);
  EXPECT_EQ(Read({"-z" + std::string(1020, 'z')}, s, env).status, ReadStatus::kOk);
  EXPECT_EQ(Read({"-z" + std::string(1021, 'z')}, s, env).status, ReadStatus::kUsage);
  EXPECT_EQ(Read({"-a4294967295"}, s, env).status, ReadStatus::kOk);
  EXPECT_EQ(Read({"-a4294967296"}, s, env).status, ReadStatus::kUsage);
  env.Set("TEMP", std::string(200, 't'));
  // An expansion over 259 characters keeps the value as written (it cannot be normalised), and
  // the definition is then still within its limit.
  EXPECT_EQ(Read({"-dX=%TEMP%%TEMP%"}, s, env).status, ReadStatus::kOk);
  EXPECT_EQ(*env.Find("X"), "X=%TEMP%%TEMP%");
}

TEST(Settings, CountdownTemplates) {
  struct Case {
    const char* text;
    bool accepted;
    const char* five;  // formatted with 5
  };
  const Case cases[] = {
      {"Continuing in %d seconds", true, "Continuing in 5 seconds"},
      {"%i left", true, "5 left"},
      {"%u", true, "5"},
      {"%03d%%", true, "005%"},
      {"%-4d|", true, "5   |"},
      {"no number", true, "no number"},
      {"100%% sure in %d", true, "100% sure in 5"},
      {"%s", false, "Continuing in 5 seconds"},
      {"%d and %d", false, "Continuing in 5 seconds"},
      {"%n", false, "Continuing in 5 seconds"},
      {"%999999d", false, "Continuing in 5 seconds"},
      {"%ld", false, "Continuing in 5 seconds"},
      {"%.3d", false, "Continuing in 5 seconds"},
      {"trailing %", false, "Continuing in 5 seconds"},
      {"%*d", false, "Continuing in 5 seconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsCountdownTemplate(c.text), c.accepted);
    EXPECT_EQ(FormatCountdown(c.text, 5), c.five);
    Environment env;
    Settings s;
    EXPECT_EQ(Read({std::string("-va") + c.text}, s, env).status, c.accepted ? ReadStatus::kOk : ReadStatus::kUsage);
  }
}

TEST(NormalizePath, Table) {
  struct Case {
    const char* in;
    int rc;
    const char* out;
  };
  const Case cases[] = {
      {"", 0, ""},
      {"c:/a//b/./c/../d\\", 0, "c:\\a\\b\\d"},
      {"\\\\srv\\share\\x\\..\\y", 0, "\\\\srv\\share\\y"},
      {"a\\..\\..\\b", 0, "b"},
      {"..\\x", 0, "x"},
      {"c:\\", 0, "c:\\"},
      {"c:", 0, "c:"},
      {"c:a\\b", 0, "c:a\\b"},
      {"C:\\..\\..\\x", 0, "C:\\x"},
      {"/", 0, "\\"},
      {"//x", 0, "\\x"},
      {".", 0, ""},
      {"a/b/", 0, "a\\b"},
      {"\\\\srv\\share", 0, "\\\\srv\\share"},
      {"\\\\srv\\share\\..\\..", 0, "\\\\srv\\share\\"},
      {"\\\\srv", 2, nullptr},
      {"\\\\srv\\", 2, nullptr},
      {"\\\\srv\\\\x", 2, nullptr},
      {"\\\\\\srv\\share", 2, nullptr},
      {"\\\\s<v\\share", 2, nullptr},
      {"\\\\srv\\sh?re", 2, nullptr},
      {"a<b", 3, nullptr},
      {"c:\\a:b", 3, nullptr},
      {"1:x", 3, nullptr},
      {"x*", 3, nullptr},
      {"x\"", 3, nullptr},
      {"x|y", 3, nullptr},
      {"x>y", 3, nullptr},
      {"//srv/share", 0, "\\srv\\share"},  // UNC names only with two backslashes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::string out = "unchanged";
    EXPECT_EQ(NormalizePath(c.in, out, false), c.rc);
    EXPECT_EQ(out, c.out != nullptr ? c.out : "unchanged");
  }
  std::string out;
  EXPECT_EQ(NormalizePath("\\\\srv", out, true), 0);
  EXPECT_EQ(out, "\\\\srv");
}

TEST(Expansion, References) {
  Environment env;
  env.Set("A", "alpha");
  env.Set("B", "");
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"%A%", "alpha"},          {"x%A%y%A%", "xalphayalpha"}, {"%UNDEF%", "%UNDEF%"},
      {"%UNDEF%A%", "%UNDEFalpha"}, {"100%", "100%"},           {"%%", "%%"},
      {"%B%|", "|"},
  };
  for (const Case& c : cases) {
    std::string out;
    ASSERT_TRUE(ExpandEnvironment(c.in, env, out)) << c.in;
    EXPECT_EQ(out, c.out) << c.in;
  }
  env.Set("LONG", std::string(259, 'l'));
  std::string out;
  EXPECT_TRUE(ExpandEnvironment("%LONG%", env, out));
  EXPECT_FALSE(ExpandEnvironment("%LONG%x", env, out));
}

TEST(Environment, PutFollowsThePutEnvironmentCall) {
  Environment env;
  env.Put("A=1");
  env.Put("A=2");
  env.Put("B=x=y");
  env.Put("=nothing");
  env.Put("plain");
  ASSERT_EQ(env.Entries().size(), 2u);
  EXPECT_EQ(*env.Find("A"), "A=2");
  EXPECT_EQ(*env.Find("B"), "B=x=y");
  env.Put("A=");
  EXPECT_EQ(env.Find("A"), nullptr);
}

TEST(Settings, TemplateChoice) {
  struct Case {
    std::vector<std::string> args;
    int id;
  };
  const Case cases[] = {
      {{"-m", "-i", "-o"}, 105}, {{"-is", "-o"}, 107}, {{"-is"}, 106}, {{"-i", "-o"}, 101},
      {{"-i"}, 102},             {{"-o"}, 103},        {{"-xa"}, 104}, {{"-m"}, 105},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgressTemplate(ReadOk(c.args)), c.id) << c.args[0];
}

TEST(ExitStatus, Mapping) {
  EXPECT_EQ(LinuxExitStatus(kExitUsage), 2);
  EXPECT_EQ(LinuxExitStatus(kExitRunFailed), 125);
  EXPECT_EQ(LinuxExitStatus(kExitWelcomeLeft), 124);
  EXPECT_EQ(LinuxExitStatus(0), 0);
  EXPECT_EQ(LinuxExitStatus(3), 3);
  EXPECT_EQ(LinuxExitStatus(kExitNoCountdown), kStatusNoCountdown);
}

TEST(UsageText, PiecesInOrder) {
  const std::string text = UsageText();
  EXPECT_EQ(text.rfind("Usage\n\n-f<file> File with command line\n\n-x<file> Batch file to execute\n", 0), 0u);
  EXPECT_NE(text.find("-va<text> Auto-end text\n-vp<text> Progress text\n\n-l<folder>"), std::string::npos);
  EXPECT_NE(text.find("-D Current directory\n\n-W<text> Use welcome window with title\n"), std::string::npos);
  EXPECT_EQ(text.find("-vs"), std::string::npos);
  const std::string last = "-I<text> Image file for welcome window\n";
  EXPECT_EQ(text.substr(text.size() - last.size()), last);
}

}  // namespace
