// Stagerun, the setup batch runner: the run settings read from the command line, a parameter file
// and the STAGERUN_ environment variables, the text rules of its paths, the Windows argument
// splitting it keeps for parameter files and the batch file's command line, and the exit codes.
// Nothing here throws; errors come back as a status and a message.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace stagerun {

// ---------------------------------------------------------------- exit codes
// The program's own codes are signed 32-bit values; Linux exit statuses have 8 bits, so
// LinuxExitStatus maps them: -2000 (usage text, setting errors) to 2, -2001 (the batch file could
// not be run or its exit code not read) to 125, -2002 (welcome window left without "Next >") to
// 124. Every other code keeps its low 8 bits.
constexpr int kExitUsage = -2000;
constexpr int kExitRunFailed = -2001;
constexpr int kExitWelcomeLeft = -2002;
// A batch file ending with this code counts as 0 and switches the countdown off. A Linux script
// cannot return it (its exit status has 8 bits); the status 246, its low 8 bits, stands for it.
constexpr int kExitNoCountdown = -6666;
constexpr int kStatusNoCountdown = 246;
int LinuxExitStatus(int code);

// ---------------------------------------------------------------- limits
// The longest value (in bytes) each text field holds. Longer values are refused with the usage
// error, never cut.
namespace limits {
constexpr std::size_t kArgument = 1022;       // one command-line argument
constexpr std::size_t kParameterFile = 2047;  // program path, one blank and the file's text
constexpr std::size_t kBatchFile = 259;       // also after expansion
constexpr std::size_t kParameters = 1023;
constexpr std::size_t kDefinition = 263;  // one -d definition
constexpr std::size_t kCaption = 127;     // -t, -h, -s
constexpr std::size_t kButton = 63;       // -e, -w
constexpr std::size_t kMessage = 255;     // -va, -vp, -vs
constexpr std::size_t kLogFolder = 267;
constexpr std::size_t kLogBaseName = 263;
constexpr std::size_t kAltTextFile = 259;
constexpr std::size_t kDisplacement = 31;  // the -y argument
constexpr std::size_t kCurrentFolder = 263;
constexpr std::size_t kWelcomeText = 511;  // -W, -H, -S (after the bars became line breaks)
constexpr std::size_t kWelcomeImage = 259;
constexpr std::size_t kExpansion = 259;    // any environment expansion
constexpr std::size_t kCommandLine = 527;  // the batch file's command line
constexpr std::size_t kLogFileName = 267;
constexpr std::size_t kAltTextLine = 1023;  // one line of the alternative text file
}  // namespace limits

// ---------------------------------------------------------------- the settings
struct Settings {
  std::string batchFile;                                                          // -x
  std::string parameters;                                                         // -p, appended
  bool useExitCode = false;                                                       // -u
  std::string caption = "Vorn";                                                   // -t
  std::string title = "Vorn Setup Procedure";                                     // -h
  std::string subtitle = "Executing setup procedure";                             // -s
  std::string endText = "Finish";                                                 // -e
  std::string waitText = "Wait";                                                  // -w
  std::string autoEndText = "Continuing in %d seconds";                           // -va
  std::string progressText;                                                       // -vp
  std::string cancelText = "The procedure cannot be interrupted at this moment";  // -vs
  bool logWanted = false;                                                         // -l or -b
  std::string logFolder;                                                          // -l; default: the start folder
  std::string logBaseName = "stagerun";                                           // -b
  bool immediateQuit = false;                                                     // -q
  std::uint32_t autoEndSeconds = 0;                                               // -a
  bool continuousBar = false;                                                     // -c
  std::uint32_t barSteps = 20;                                                    // -c<number>
  bool closeButton = false;                                                       // -C
  bool cancelAllowed = false;                                                     // -Q
  bool fullInfo = false;                                                          // -i
  bool fullInfoSmall = false;                                                     // -is
  bool oversize = false;                                                          // -o
  std::string altTextFile;                                                        // -r
  bool minimal = false;                                                           // -m
  int displaceV = 0;                                                              // -y<v,h>
  int displaceH = 0;
  bool debugBox = false;      // -z
  std::string currentFolder;  // -D
  bool welcome = false;       // -W
  std::string welcomeTitle;
  std::string welcomeHeader;     // -H
  std::string welcomeSubheader;  // -S
  std::string welcomeImage;      // -I
  // The program's own folder, ending in "/": relative names are taken from it.
  std::string startFolder;
  // Values read as the command line's rules take them but not as written (a number with other
  // characters after its digits, or none, a displacement of more than two numbers): what was
  // taken, one sentence each, for standard error.
  std::vector<std::string> warnings;
};

// The progress window's template, chosen from the settings (105, 107, 106, 101, 102, 103, 104).
int ProgressTemplate(const Settings& settings);

// ---------------------------------------------------------------- the environment
// The program's environment as NAME=value entries, handed whole to the batch file. Put follows
// the C run time's put-environment call: "NAME=value" sets, "NAME=" removes, text without "="
// changes nothing.
class Environment {
 public:
  static Environment FromProcess();
  const std::string* Find(std::string_view name) const;  // null when not defined
  void Set(std::string_view name, std::string_view value);
  void Remove(std::string_view name);
  void Put(std::string_view definition);
  const std::vector<std::string>& Entries() const { return entries_; }

 private:
  std::vector<std::string> entries_;
};

// Replaces every %NAME% of a defined variable by its value; a reference to an undefined name and
// a lone "%" stay as written. False when the result would be longer than limits::kExpansion.
bool ExpandEnvironment(std::string_view text, const Environment& env, std::string& out);

// ---------------------------------------------------------------- paths
// The text rules of path normalisation: returns 0 and writes the normalised path (backslashes,
// drive "c:" or UNC prefix "\\server\share" kept, "." and ".." resolved, runs of separators
// shrunk), 2 for a bad drive or UNC prefix, 3 for a character not allowed (: * ? " < > |), and
// then leaves out unchanged. shareOptional makes the share of a UNC name optional.
int NormalizePath(std::string_view in, std::string& out, bool shareOptional);
// A value of -d, -D or -I: expanded and normalised; the Linux form of the normalised text has
// forward slashes. When expansion or normalisation fails the value stays as written.
std::string NormalizedValue(std::string_view value, const Environment& env);

// ---------------------------------------------------------------- command lines
// Splits a command line by the Windows rules: arguments are separated by blanks and tabs; double
// quotes group; 2n backslashes before a quote give n backslashes and the quote groups, 2n+1 give
// n backslashes and a literal quote; other backslashes are literal; inside quotes "" gives one
// literal quote. With firstIsProgram the first argument is read as a program name: up to the next
// quote when it starts with one, else up to a blank, backslashes literal.
std::vector<std::string> SplitCommandLine(std::string_view line, bool firstIsProgram);

// ---------------------------------------------------------------- countdown text
// True when the template holds at most one integer conversion (%d, %i or %u with flags "-+ 0#"
// and a width of at most two digits) and no other conversion ("%%" is a literal percent sign).
bool IsCountdownTemplate(std::string_view text);
// The countdown text with the remaining seconds; a template that IsCountdownTemplate refuses
// gives the default template's text.
std::string FormatCountdown(std::string_view text, unsigned seconds);

// ---------------------------------------------------------------- reading the settings
enum class ReadStatus {
  kOk,     // run with the settings
  kUsage,  // show the usage text (detail says why, when there is more to say) and end with -2000
  kError,  // show detail in a "STAGERUN Error" box and end with -2000
};
struct ReadResult {
  ReadStatus status = ReadStatus::kOk;
  std::string detail;
  // A line for standard error beside the box's text, which the program's rules fix: which
  // file was looked for (empty when there is nothing to add).
  std::string note;
};

// Reads the settings from the program's arguments (args[0] is the program), given the program's
// own folder (ending in "/"). Defines STAGERUN_STARTDIR and every -d definition in env.
ReadResult ReadSettings(const std::vector<std::string>& args, const std::string& startFolder, Environment& env,
                        Settings& settings);

// The usage text (the help of the options), exactly as the message box shows it, followed by the
// Linux notes (exit statuses, the status 246).
std::string UsageText();
// Writes the usage text to the given stream (standard error for the usage error, standard output
// for --help, which asks for it and is given a sentence of what the program is for first).
void ShowUsage(std::FILE* stream, bool asked = false);

// The folder of the running program, ending in "/".
std::string ProgramFolder();
// A file name as the program takes it: a relative name from the program's own folder (startFolder,
// ending in "/"), where the program runs; an absolute or empty name as it is.
std::string ResolveName(const std::string& startFolder, const std::string& name);

}  // namespace stagerun
