// The command "cloud-sync" of the command-line host: logs in to the colour-standards service,
// synchronises every library into ink books of the colour database below the common-documents
// folder and looks a colour up by name, with its CMYK on a press process of the database.
//
//   hostsim cloud-sync --server URL --user NAME [--colour NAME] [--process NAME] [--ca-file FILE]
//                      [--common-documents DIR] [--plugins DIR | --plugin FILE...]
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
// command line, where other users could see it). The common-documents folder defaults to
// $QX_COMMON_DOCUMENTS.
#include "QuorCloudSync.h"
#include "VelmoraLIVESuite.h"
#include "VelmoraLiveLog.h"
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

int32_t PrintSyncLine(int32_t kind, int32_t value, const char* text) {
  if (kind == 0 && g_lines)
    g_lines->Report(uint32_t(std::max(0, value)), text);
  else if (kind == 2 && text)
    std::cerr << "hostsim cloud-sync: error: " << text << "\n";
  return 0;
}

// Checks what can be known before any request, so that each mistake gets its own message: the
// service's address (an absolute https URL: the login sends the password's digest), the CA file
// (readable) and the password (set). 0, or the exit code with the message written.
int CheckSettings(const std::string& server, const std::string& caFile, const char* password) {
  qxhttp::Url url;
  if (!qxhttp::SplitUrl(server, url)) {
    std::cerr << "hostsim cloud-sync: malformed URL: --server \"" << server
              << "\" is not an absolute https URL such as https://host:port\n";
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
      } else {
        VelmoraLive::SyncFailureLines(std::cerr, "hostsim cloud-sync: error: ", sync);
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

// The usage of the command, printed for --help and after every wrong use.
const char* const kCloudSyncUsage =
    "usage: hostsim cloud-sync --server URL --user NAME [--colour NAME] [--process NAME]"
    " [--ca-file FILE] [--common-documents DIR] [--plugins DIR | --plugin FILE...]\n"
    "(password in QX_CLOUD_PASSWORD)\n";

int CloudSync(const std::vector<std::string>& args) {
  VelmoraLive::CloudSyncOptions o;
  o.commonDocuments = qxos::CommonDocumentsFolder();
  std::string caFile, pluginsDir;
  std::vector<std::string> plugins;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--server" && hasValue)
      o.server = args[++i];
    else if (a == "--user" && hasValue)
      o.user = args[++i];
    else if (a == "--colour" && hasValue)
      o.colour = args[++i];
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
      const bool asked = a == "--help" || a == "-h";
      if (!asked) {
        static const char* const kValued[] = {"--server",           "--user",    "--colour", "--process", "--ca-file",
                                              "--common-documents", "--plugins", "--plugin"};
        bool valued = false;
        for (const char* v : kValued) valued = valued || a == v;
        std::cerr << "hostsim cloud-sync: " << (valued ? "missing value of " + a : "unknown option \"" + a + "\"")
                  << "\n";
      }
      (asked ? std::cout : std::cerr) << kCloudSyncUsage;
      return asked ? 0 : 2;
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
  if (const int bad = CheckSettings(o.server, caFile, password)) return bad;
  if (!caFile.empty()) qxhttp::SetExtraCaFile(caFile);
  if (!pluginsDir.empty() || !plugins.empty()) {
    if (!o.colour.empty() || !o.process.empty()) {
      std::cerr << "hostsim cloud-sync: with the kernel plug-in, colours are looked up through its ink-book suite"
                   " (hostsim run)\n";
      return 2;
    }
    // The plug-in reads the common-documents folder and the CA file from the environment.
    ::setenv("QX_COMMON_DOCUMENTS", o.commonDocuments.c_str(), 1);
    if (!caFile.empty()) ::setenv("QX_HTTP_CA_FILE", caFile.c_str(), 1);
    return CloudSyncThroughKernel(o, pluginsDir, plugins);
  }
  const int32_t r = VelmoraLive::QuorCloudSync_Run(o, std::cout, nullptr, &std::cerr);
  std::cout.flush();
  return r == 0 ? 0 : 1;
}

const bool registered = qxhost::RegisterHostsimCommand("cloud-sync", &CloudSync);

}  // namespace
