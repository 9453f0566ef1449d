// quor-cloudsync: logs in to the colour-standards service, synchronises every library into
// ink books of the colour database below the common-documents folder and looks a colour up.
//
//   quor-cloudsync --server URL --user NAME [--colour NAME] [--ca-file FILE] [--common-documents DIR]
//
// The password is read from the environment variable QX_CLOUD_PASSWORD (never from the
// command line, where other users could see it). The common-documents folder defaults to
// $QX_COMMON_DOCUMENTS.
#include "QuorCloudSync.h"

#include "platform/http/http.h"
#include "platform/os/os.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  VelmoraLive::CloudSyncOptions o;
  o.commonDocuments = qxos::CommonDocumentsFolder();
  std::string caFile;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--server" && hasValue) o.server = argv[++i];
    else if (a == "--user" && hasValue) o.user = argv[++i];
    else if (a == "--colour" && hasValue) o.colour = argv[++i];
    else if (a == "--ca-file" && hasValue) caFile = argv[++i];
    else if (a == "--common-documents" && hasValue) o.commonDocuments = argv[++i];
    else {
      std::cerr << "usage: quor-cloudsync --server URL --user NAME [--colour NAME] [--ca-file FILE]"
                   " [--common-documents DIR]\n(password in QX_CLOUD_PASSWORD)\n";
      return 2;
    }
  }
  const char* password = std::getenv("QX_CLOUD_PASSWORD");
  o.password = password ? password : "";
  if (o.server.empty() || o.user.empty()) {
    std::cerr << "quor-cloudsync: --server and --user are needed\n";
    return 2;
  }
  if (!caFile.empty()) qxhttp::SetExtraCaFile(caFile);
  return VelmoraLive::QuorCloudSync_Run(o, std::cout) == 0 ? 0 : 1;
}
