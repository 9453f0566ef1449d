// The cloud road as one call: open the colour database below the common-documents folder,
// log in to the colour-standards service, synchronise every library into ink books and look
// a colour up by name. The command "cloud-sync" of the command-line host (hostsim) is a thin
// shell around it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace VelmoraLive {

struct CloudSyncOptions {
  std::string commonDocuments;  // the common-documents folder (holds VelmoraLIVE/qx_data_cms_tarvel_v010)
  std::string server;           // service address, e.g. https://127.0.0.1:8443
  std::string user;
  std::string password;
  std::string colour;           // colour name to look up after the sync (none when empty)
};

struct CloudSyncResult {
  int32_t login = 0;            // VelmoraLive_Init's result
  int32_t sync = 0;             // VelmoraLive_SyncAllLibraries's result
  int32_t libraries = 0;        // libraries the service lists
  std::string book;             // the book that holds the colour, its display name and the ink
  std::string bookDisplayName;
  std::string ink;
  double lab[3] = {0, 0, 0};    // CIELAB D50 of the colour
  double cmyk[4] = {0, 0, 0, 0};
  bool found = false;
};

// The colour-database folder below a common-documents folder.
std::string CmsDataFolder(const std::string& commonDocuments);

// Runs the road, writing a progress line per library and the lookup's answer to out. 0 when
// the login, the sync and (when asked) the lookup succeeded; -1 otherwise (the reason is written).
int32_t QuorCloudSync_Run(const CloudSyncOptions& options, std::ostream& out, CloudSyncResult* result = nullptr);

// CMYK (percent) of a CIELAB D50 colour by the plain formula the demo documents: Lab to XYZ
// (D50), to sRGB through the Bradford-adapted sRGB matrix, then C = 1 - R, M = 1 - G,
// Y = 1 - B with full grey-component replacement (K = min(C, M, Y)). No press is modelled.
void NaiveLabToCmyk(const double lab[3], double cmyk[4]);

}  // namespace VelmoraLive
