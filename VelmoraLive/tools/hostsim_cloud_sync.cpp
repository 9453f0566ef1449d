// The command "cloud-sync" of the command-line host: logs in to the colour-standards service,
// synchronises every library into ink books of the colour database below the common-documents
// folder and looks a colour up by name, with its CMYK on a press process of the database.
//
//   hostsim cloud-sync --server URL --user NAME [--colour NAME] [--process NAME] [--ca-file FILE]
//                      [--common-documents DIR] [--timeout SECONDS] [--verbose]
//                      [--plugins DIR | --plugin FILE...]
//
// --process names the press process that makes the colour's CMYK (default "Press CMYK"); the
// output line names the process used; without a usable process the colour gets no CMYK and
// the command fails (exit 1), saying why.
//
// Given the kernel plug-in (--plugins or --plugin), the command loads it into the host, starts
// the host and logs in and synchronises through the plug-in's cloud suite "QD Quor QD Suite";
// colours are then looked up through the ink-book suite ("hostsim run"), so --colour is not
// taken. Without plug-ins it runs the cloud road directly.
//
// The password is read from the environment variable QX_CLOUD_PASSWORD (never from the
// command line, where other users could see it). The common-documents folder is hostsim's
// (colour_database.h): --common-documents, else $QX_COMMON_DOCUMENTS, else $XDG_DATA_HOME/quor,
// else ~/.local/share/quor; a colour database is made there when it has none.
//
// Standard output has the progress and the colour; errors go to standard error, once each, in
// words. The client's own log and error lines ("VelmoraLIVE - ...") are written only with
// --verbose, to standard error.
#include "QuorCloudSync.h"
#include "VelmoraLIVESuite.h"
#include "VelmoraLiveLog.h"
#include "colour_database.h"
#include "hostsim_commands.h"
#include "qxhost/host.h"

#include "platform/http/http.h"
#include "platform/os/os.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

// The procedures of "QD Quor QD Suite" 1 that the command calls, in their slots.
using LoginProc = int32_t (*)(const char*, const char*, const char*, int32_t*, int32_t*, const char*, uint16_t,
                              const char*, const char*);
using LogoutProc = int32_t (*)();
using SyncAllProc = int32_t (*)(VelmoraLIVESuite::SyncCallback);

VelmoraLive::SyncProgressLines* g_lines = nullptr;

// The kernel's client relays each library it failed to fetch or store as an error line in its
// words ("library \"NAME\" (ID): why"): kept as this process's failure of that library, so that
// its progress line says "failed" and the failures are listed once, with the result, at the end.
int32_t PrintSyncLine(int32_t kind, int32_t value, const char* text) {
  if (kind == 0 && g_lines)
    g_lines->Report(uint32_t(std::max(0, value)), text);
  else if (kind == 2 && text && std::strncmp(text, "library \"", 9) == 0)
    VelmoraLive_AddLibraryFailure(text);
  else if (kind == 2 && text)
    std::cerr << "hostsim cloud-sync: error: " << text << "\n";
  return 0;
}

// Why a --server that SplitUrl refuses is no service address, in words.
std::string UrlProblem(const std::string& server) {
  const std::size_t sep = server.find("://");
  if (sep != std::string::npos) {
    const std::size_t start = sep + 3;
    std::size_t end = server.find_first_of("/?#", start);
    if (end == std::string::npos) end = server.size();
    const std::string authority = server.substr(start, end - start);
    const std::size_t close = authority.rfind(']');
    const std::size_t colon = authority.find(':', close == std::string::npos ? 0 : close);
    if (colon != std::string::npos && colon > 0) {
      const std::string port = authority.substr(colon + 1);
      const bool digits =
          !port.empty() && std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
      if (digits && (port.size() > 5 || std::stol(port) < 1 || std::stol(port) > 65535))
        return "the port " + port + " is out of range (1 to 65535)";
      if (!digits) return "the port \"" + port + "\" is not a number (1 to 65535)";
    }
  }
  return "it is not an absolute https URL such as https://host:port";
}

// Checks what can be known before any request, so that each mistake gets its own message: the
// service's address (an absolute https URL: the login sends the password's digest), the CA file
// (readable) and the password (set). 0, or the exit code with the message written.
int CheckSettings(const std::string& server, const std::string& caFile, const char* password) {
  qxhttp::Url url;
  if (!qxhttp::SplitUrl(server, url)) {
    std::cerr << "hostsim cloud-sync: malformed URL: --server \"" << server << "\": " << UrlProblem(server) << "\n";
    return 2;
  }
  if (url.scheme != "https") {
    std::cerr << "hostsim cloud-sync: TLS required: --server \"" << server
              << "\" uses plain http; the service is reached only over https (the login sends the password's digest)\n";
    return 2;
  }
  if (!caFile.empty()) {
    std::FILE* f = std::fopen(caFile.c_str(), "rb");
    if (!f) {
      std::cerr << "hostsim cloud-sync: CA file unreadable: --ca-file \"" << caFile << "\": " << std::strerror(errno)
                << "\n";
      return 2;
    }
    std::fclose(f);
  }
  if (!password) {
    std::cerr << "hostsim cloud-sync: QX_CLOUD_PASSWORD is unset: the password is read from that environment"
                 " variable (never from the command line)\n";
    return 2;
  }
  return 0;
}

// Logs in and synchronises through the kernel plug-in's cloud suite.
int CloudSyncThroughKernel(const VelmoraLive::CloudSyncOptions& o, const std::string& pluginsDir,
                           const std::vector<std::string>& plugins) {
  qxhost::Host& host = qxhost::Host::instance();
  qxhost::HostSettings s;
  std::string pluginFolder = pluginsDir;
  if (pluginFolder.empty() && plugins[0].find('/') != std::string::npos)
    pluginFolder = plugins[0].substr(0, std::max<std::size_t>(plugins[0].find_last_of('/'), 1));
  if (!pluginFolder.empty()) {
    s.folders.emplace(kAIPluginsFolderType, pluginFolder);
    s.folders.emplace(kAIPluginDataFolderType, pluginFolder);
  }
  const char* tmp = std::getenv("TMPDIR");
  s.folders.emplace(kAITemporaryFolderType, tmp && tmp[0] == '/' ? tmp : "/tmp");
  host.configure(s);
  qxhost::installMessageGuards(70);
  std::string error;
  if (!pluginsDir.empty() && !host.loadPluginFolder(pluginsDir, error)) {
    std::cerr << "hostsim cloud-sync: " << error << "\n";
    return 1;
  }
  for (const std::string& p : plugins)
    if (!host.loadPlugin(p, error)) {
      std::cerr << "hostsim cloud-sync: " << error << "\n";
      return 1;
    }
  int rc = host.startApplication().empty() ? 0 : 3;
  auto* suite = static_cast<void* const*>(host.findSuite("QD Quor QD Suite", 1));
  if (!suite) {
    std::cerr << "hostsim cloud-sync: no plug-in publishes \"QD Quor QD Suite\" 1\n";
    rc = 1;
  } else {
    const auto login = reinterpret_cast<LoginProc>(suite[0]);
    const auto logout = reinterpret_cast<LogoutProc>(suite[1]);
    const auto syncAll = reinterpret_cast<SyncAllProc>(suite[5]);
    int32_t r1 = 0, r2 = 0;
    const int32_t l = login(o.user.c_str(), o.password.c_str(), o.server.c_str(), &r1, &r2, "", 0, "", "");
    if (l != 0) {
      // The suite gives its own status; the client's words say what went wrong.
      std::cerr << "hostsim cloud-sync: error: login of " << o.user << " at " << o.server
                << " through the kernel failed (" << l << ")";
      const std::string why = VelmoraLive_LastFailure();
      if (!why.empty()) std::cerr << ": " << why;
      std::cerr << "\n";
      rc = 1;
    } else {
      std::printf("logged in as %s through the kernel\n", o.user.c_str());
      int32_t sync = 0;
      {
        VelmoraLive::SyncProgressLines lines(std::cout);
        g_lines = &lines;
        VelmoraLive_ClearFailure();
        sync = syncAll(&PrintSyncLine);
        g_lines = nullptr;
      }
      if (sync == 0) {
        std::cout << "synchronised every library\n";
      } else if (!VelmoraLive_LibraryFailures().empty()) {
        VelmoraLive::SyncFailureLines(std::cerr, "hostsim cloud-sync: error: ", sync);
        rc = 1;
      } else {
        // The plug-in's client keeps its reasons to itself: say what is known, and where to
        // see more, rather than guess at a reason.
        std::cerr << "hostsim cloud-sync: error: the synchronisation through the kernel failed (" << sync
                  << "): not every library could be synchronised; the kernel's cloud suite names none (hostsim"
                     " cloud-sync without --plugin says which and why, --verbose shows the client's own lines)\n";
        rc = 1;
      }
      logout();
    }
  }
  std::fflush(stdout);
  host.shutdownApplication();
  for (auto& a : host.alerts()) std::cerr << "hostsim cloud-sync: alert: " << a << "\n";
  return rc;
}

// The usage of the command, printed after every wrong use and at the end of --help.
const char* const kCloudSyncUsage =
    "usage: hostsim cloud-sync --server URL --user NAME [--colour NAME] [--process NAME]\n"
    "                          [--ca-file FILE] [--common-documents DIR] [--timeout SECONDS] [--verbose]\n"
    "                          [--plugins DIR | --plugin FILE...]\n"
    "(password in QX_CLOUD_PASSWORD; hostsim cloud-sync --help says more)\n";

// The help: what the command does, each option, where the colour database is, the exit codes.
void PrintHelp() {
  std::cout << "hostsim cloud-sync: logs in to the colour-standards service, synchronises every library the\n"
               "service lists for the user into an ink book of the colour database (a new revision replaces\n"
               "the book, a withdrawn library loses it) and, with --colour, looks a colour up by name.\n"
               "Standard output: the database, the login, one line per library when its step ends\n"
               "(\"[33%] synchronising NAME: fetched\", \"up to date\" or \"failed\"), then the colour.\n"
               "Errors go to standard error, each once, saying what failed beside the client's result code.\n"
               "\n"
               "  --server URL          the service's address, an https URL (https://host:port)\n"
               "  --user NAME           the user of the service; the password is read from QX_CLOUD_PASSWORD\n"
               "  --colour NAME         after the synchronisation, look the colour up by name and print its\n"
               "                        book, its Lab (D50, 2 degree observer) and its CMYK on the press process;\n"
               "                        an unknown name is answered with the nearest names and the books\n"
               "  --process NAME        the press process of the colour database that makes the CMYK (default\n"
               "                        \"Press CMYK\"); the line gives the CMYK, the Lab it prints and its\n"
               "                        difference from the colour, or says the colour is outside the gamut\n"
               "  --ca-file FILE        a CA certificate trusted beside the system's (a test service's)\n"
               "  --common-documents DIR  the common-documents folder (the colour database below it)\n"
               "  --timeout SECONDS     the longest wait for the service, 1 to 3600: for a connection, and for\n"
               "                        the next bytes of an answer that stopped coming (default: 60 s for a\n"
               "                        connection, 30 s for a file, 30 min for an answer to a request)\n"
               "  --verbose             also the client's own log and error lines, on standard error\n"
               "  --plugins DIR, --plugin FILE  synchronise through the kernel plug-in's cloud suite instead\n"
               "                        (--colour and --process are then not taken: hostsim run looks colours up)\n"
               "\n"
            << qxhost::colourdb::HelpLines("", true)
            << "--common-documents DIR takes the place of that folder.\n"
               "\n"
               "Exit codes: 0 every library synchronised (and the colour found, with its CMYK), 1 an error\n"
               "(named on standard error: no connection, login refused, a library not stored, the colour\n"
               "not found, no CMYK), 2 wrong usage, 3 a plug-in refused to start.\n\n"
            << kCloudSyncUsage;
}

int CloudSync(const std::vector<std::string>& args) {
  VelmoraLive::CloudSyncOptions o;
  o.commonDocuments = qxhost::colourdb::CommonDocuments();
  std::string caFile, pluginsDir, timeout;
  std::vector<std::string> plugins;
  bool colourGiven = false, verbose = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--server" && hasValue)
      o.server = args[++i];
    else if (a == "--user" && hasValue)
      o.user = args[++i];
    else if (a == "--colour" && hasValue) {
      o.colour = args[++i];
      colourGiven = true;
    } else if (a == "--timeout" && hasValue)
      timeout = args[++i];
    else if (a == "--verbose")
      verbose = true;
    else if (a == "--process" && hasValue)
      o.process = args[++i];
    else if (a == "--ca-file" && hasValue)
      caFile = args[++i];
    else if (a == "--common-documents" && hasValue)
      o.commonDocuments = args[++i];
    else if (a == "--plugins" && hasValue)
      pluginsDir = args[++i];
    else if (a == "--plugin" && hasValue)
      plugins.push_back(args[++i]);
    else {
      // --help asks for the usage (standard output, exit 0); anything else is a wrong use, named.
      if (a == "--help" || a == "-h") {
        PrintHelp();
        return 0;
      }
      static const char* const kValued[] = {"--server",           "--user",    "--colour",
                                            "--process",          "--ca-file", "--timeout",
                                            "--common-documents", "--plugins", "--plugin"};
      bool valued = false;
      for (const char* v : kValued) valued = valued || a == v;
      std::cerr << "hostsim cloud-sync: " << (valued ? "missing value of " + a : "unknown option \"" + a + "\"") << "\n"
                << kCloudSyncUsage;
      return 2;
    }
  }
  const char* password = std::getenv("QX_CLOUD_PASSWORD");
  o.password = password ? password : "";
  if (o.server.empty() || o.user.empty()) {
    std::cerr << "hostsim cloud-sync: "
              << (o.server.empty() && o.user.empty() ? "--server and --user are needed"
                  : o.server.empty()                 ? "--server is needed (the service's https address)"
                                                     : "--user is needed (the user of the service)")
              << "\n"
              << kCloudSyncUsage;
    return 2;
  }
  // A colour is named by at least one character other than blanks.
  if (colourGiven && o.colour.find_first_not_of(" \t") == std::string::npos) {
    std::cerr << "hostsim cloud-sync: --colour needs a colour name (such as \"Alpha Coated 100\"), not \"" << o.colour
              << "\"\n"
              << kCloudSyncUsage;
    return 2;
  }
  if (o.commonDocuments.empty()) {
    std::cerr << "hostsim cloud-sync: --common-documents needs a folder\n" << kCloudSyncUsage;
    return 2;
  }
  long waitLimit = 0;
  if (!timeout.empty()) {
    char* end = nullptr;
    errno = 0;
    waitLimit = std::strtol(timeout.c_str(), &end, 10);
    if (*end || errno || waitLimit < 1 || waitLimit > 3600) {
      std::cerr << "hostsim cloud-sync: --timeout takes whole seconds from 1 to 3600, not \"" << timeout << "\"\n"
                << kCloudSyncUsage;
      return 2;
    }
  }
  if ((!pluginsDir.empty() || !plugins.empty()) && (colourGiven || !o.process.empty())) {
    std::cerr << "hostsim cloud-sync: with the kernel plug-in, colours are looked up through its ink-book suite"
                 " (hostsim run)\n";
    return 2;
  }
  if (const int bad = CheckSettings(o.server, caFile, password)) return bad;
  if (!caFile.empty()) qxhttp::SetExtraCaFile(caFile);
  if (waitLimit > 0) qxhttp::SetWaitLimit(waitLimit);
  // Standard output keeps the progress: the client's own lines go to standard error when asked
  // for, else nowhere (its failures are said in words below, once each).
  VelmoraLive_SetLogOutput(verbose ? stderr : nullptr);
  // The books go to the writable tree: a database that cannot take them stops the run before
  // the login.
  std::string problem;
  if (!qxhost::colourdb::Prepare(o.commonDocuments, "cloud-sync", true, problem)) {
    std::cerr << "hostsim cloud-sync: error: " << problem << "\n";
    return 1;
  }
  if (!pluginsDir.empty() || !plugins.empty()) {
    // The plug-in reads the common-documents folder and the CA file from the environment.
    ::setenv("QX_COMMON_DOCUMENTS", o.commonDocuments.c_str(), 1);
    if (!caFile.empty()) ::setenv("QX_HTTP_CA_FILE", caFile.c_str(), 1);
    if (waitLimit > 0) ::setenv("QX_HTTP_TIMEOUT", std::to_string(waitLimit).c_str(), 1);
    // The plug-in's own client writes its lines where this one does.
    ::setenv("VELMORALIVE_LOG_OUTPUT", verbose ? "stderr" : "none", 1);
    return CloudSyncThroughKernel(o, pluginsDir, plugins);
  }
  const int32_t r = VelmoraLive::QuorCloudSync_Run(o, std::cout, nullptr, &std::cerr);
  std::cout.flush();
  return r == 0 ? 0 : 1;
}

const bool registered = qxhost::RegisterHostsimCommand(
    "cloud-sync", &CloudSync, "synchronise the colour-standards service's libraries into ink books, look a colour up");

}  // namespace
