// The command "cloud-sync" of the command-line host: logs in to the colour-standards service,
// synchronises every library into ink books of the colour database below the common-documents
// folder and looks a colour up by name.
//
//   hostsim cloud-sync --server URL --user NAME [--colour NAME] [--ca-file FILE] [--common-documents DIR]
//
// The password is read from the environment variable QX_CLOUD_PASSWORD (never from the
// command line, where other users could see it). The common-documents folder defaults to
// $QX_COMMON_DOCUMENTS.
#include "QuorCloudSync.h"
#include "hostsim_commands.h"

#include "platform/http/http.h"
#include "platform/os/os.h"

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

int CloudSync(const std::vector<std::string>& args) {
  VelmoraLive::CloudSyncOptions o;
  o.commonDocuments = qxos::CommonDocumentsFolder();
  std::string caFile;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--server" && hasValue) o.server = args[++i];
    else if (a == "--user" && hasValue) o.user = args[++i];
    else if (a == "--colour" && hasValue) o.colour = args[++i];
    else if (a == "--ca-file" && hasValue) caFile = args[++i];
    else if (a == "--common-documents" && hasValue) o.commonDocuments = args[++i];
    else {
      std::cerr << "usage: hostsim cloud-sync --server URL --user NAME [--colour NAME] [--ca-file FILE]"
                   " [--common-documents DIR]\n(password in QX_CLOUD_PASSWORD)\n";
      return 2;
    }
  }
  const char* password = std::getenv("QX_CLOUD_PASSWORD");
  o.password = password ? password : "";
  if (o.server.empty() || o.user.empty()) {
    std::cerr << "hostsim cloud-sync: --server and --user are needed\n";
    return 2;
  }
  if (!caFile.empty()) qxhttp::SetExtraCaFile(caFile);
  return VelmoraLive::QuorCloudSync_Run(o, std::cout) == 0 ? 0 : 1;
}

const bool registered = qxhost::RegisterHostsimCommand("cloud-sync", &CloudSync);

}  // namespace
