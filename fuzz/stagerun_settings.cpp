// Settings of the setup batch runner from outside text: a parameter file (first byte 0) or
// command-line arguments, one a line, with lines "=NAME=value" defining the environment first
// (first byte 1). Every value read is bounded by its field's limit; the countdown text that was
// accepted formats safely; path normalisation gives a result that normalises to itself; the
// Windows splitting gives arguments no longer than its input.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "stagerun/stagerun.h"

namespace {

using namespace stagerun;

// Input text becomes settings by one of two routes, a parameter file or an argument list, and
// accepted settings are held against the limits of their fields. The same text then goes raw
// through environment expansion, path normalisation, command-line splitting and countdown
// formatting. The environment is filled before the settings are read, because both the reader and
// the expansion use it.
void CheckSettings(const Settings& s) {
  qxfuzz::Check(s.batchFile.size() <= limits::kBatchFile, "batch file within its limit");
  qxfuzz::Check(s.parameters.size() <= limits::kParameters, "parameters within their limit");
  qxfuzz::Check(s.caption.size() <= limits::kCaption && s.title.size() <= limits::kCaption &&
                    s.subtitle.size() <= limits::kCaption,
                "captions within their limit");
  qxfuzz::Check(s.endText.size() <= limits::kButton && s.waitText.size() <= limits::kButton, "buttons");
  qxfuzz::Check(s.autoEndText.size() <= limits::kMessage && s.progressText.size() <= limits::kMessage &&
                    s.cancelText.size() <= limits::kMessage,
                "messages within their limit");
  qxfuzz::Check(s.welcomeTitle.size() <= limits::kWelcomeText && s.welcomeHeader.size() <= limits::kWelcomeText &&
                    s.welcomeSubheader.size() <= limits::kWelcomeText,
                "welcome texts within their limit");
  qxfuzz::Check(IsCountdownTemplate(s.autoEndText), "only a safe countdown template is kept");
  // The largest 32-bit value has ten digits, the longest number a countdown can show.
  const std::string shown = FormatCountdown(s.autoEndText, 4294967295u);
  qxfuzz::Check(shown.size() <= s.autoEndText.size() + 99 + 10, "countdown text bounded");
  qxfuzz::Check(s.parameters.find('|') == std::string::npos, "bars became quotes");
  qxfuzz::Check(!s.fullInfo || s.altTextFile.empty(), "full info shows the batch output");
}

void CheckTextRules(const std::string& text) {
  // A marker the call must leave alone when it refuses, which the else branch tests.
  std::string out = "unchanged";
  const int rc = NormalizePath(text, out, false);
  qxfuzz::Check(rc == 0 || rc == 2 || rc == 3, "normalisation result code");
  if (rc == 0) {
    std::string again;
    qxfuzz::Check(NormalizePath(out, again, false) == 0 && again == out, "a normalised path normalises to itself");
    qxfuzz::Check(out.size() <= text.size() + 1, "normalisation does not grow a path");
  } else {
    qxfuzz::Check(out == "unchanged", "a refused path leaves the output unchanged");
  }
  for (bool program : {false, true}) {
    std::size_t total = 0;
    // Only the arguments' own characters count, not blanks or quotes: a "b c" has 7 characters and
    // gives 1 + 3 = 4.
    for (const std::string& a : SplitCommandLine(text, program)) total += a.size();
    qxfuzz::Check(total <= text.size(), "split arguments are no longer than the line");
  }
  // This text has not passed the template check, and the result is dropped: the call only has to
  // return.
  FormatCountdown(text, 7);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 8192) return 0;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  Environment env;
  env.Set("TEMP", "/tmp");
  Settings settings;
  std::vector<std::string> args = {"/opt/setup/Stagerun"};
  if (data[0] == 0) {
    const std::string path = qxfuzz::WriteInput("params.txt", data + 1, size - 1);
    args.push_back("-f" + path);
  } else {
    std::size_t start = 0;
    // The index runs one past the end so that a last line without a newline is taken too: "a\nb"
    // gives a at index 1 and b at index 3. An empty body gives one empty argument.
    for (std::size_t i = 0; i <= body.size(); ++i)
      if (i == body.size() || body[i] == '\n') {
        const std::string line = body.substr(start, i - start);
        start = i + 1;
        if (!line.empty() && line[0] == '=')
          env.Put(line.substr(1));
        else
          args.push_back(line);
      }
  }
  const ReadResult r = ReadSettings(args, "/opt/setup/", env, settings);
  // Settings from a refused read are not judged.
  if (r.status == ReadStatus::kOk) CheckSettings(settings);
  std::string expanded;
  // The body is expanded as a whole, so on the argument route it can refer to names its own lines
  // have defined.
  if (ExpandEnvironment(body, env, expanded)) qxfuzz::Check(expanded.size() <= limits::kExpansion, "expansion bounded");
  CheckTextRules(body);
  return 0;
}
