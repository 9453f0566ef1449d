// The cloud road as one call: open the colour database below the common-documents folder,
// log in to the colour-standards service, synchronise every library into ink books and look
// a colour up by name. The command "cloud-sync" of the command-line host (hostsim) is a thin
// shell around it.
#pragma once

#include "tcms_base.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace VelmoraLive {

struct CloudSyncOptions {
  std::string commonDocuments;  // the common-documents folder (holds VelmoraLIVE/qx_data_cms_tarvel_v010)
  std::string server;           // service address, e.g. https://127.0.0.1:8443
  std::string user;
  std::string password;
  std::string colour;   // colour name to look up after the sync (none when empty)
  std::string process;  // press process for the colour's CMYK (empty: kDefaultPressProcess)
};

// The press process of the demo's colour database: an ICC device process over a CMYK output
// profile, registered in the database's process list.
inline constexpr const char* kDefaultPressProcess = "Press CMYK";

struct CloudSyncResult {
  int32_t login = 0;      // VelmoraLive_Init's result
  int32_t sync = 0;       // VelmoraLive_SyncAllLibraries's result
  int32_t libraries = 0;  // libraries the service lists
  std::string book;       // the book that holds the colour, its display name and the ink
  std::string bookDisplayName;
  std::string ink;
  double lab[3] = {0, 0, 0};      // CIELAB D50 of the colour
  double cmyk[4] = {0, 0, 0, 0};  // percent
  bool found = false;
  // The process the CMYK was made through; empty when there is no CMYK (the process is not in
  // the database, its profile cannot be read, it has not four inks or could not convert the
  // colour: the run then fails and says which).
  std::string process;
  double pressLab[3] = {0, 0, 0};  // Lab (D50, relative to the paper) of the CMYK on that press
  double pressDeltaE = 0;          // its CIE76 difference to the colour's Lab (the black point
                                   // compensation moves dark and saturated colours a few units)
  // The CIE76 difference between the colour and the nearest colour the press prints (the
  // process's own colorimetric inversion, printed back): 0 up to the inversion's rounding
  // inside the press's gamut.
  double gamutDeltaE = 0;
  bool outOfGamut = false;  // gamutDeltaE above kGamutToleranceDeltaE: the press cannot print it
};

// The largest CIE76 difference between a colour and the print of the process's own
// colorimetric inversion of it for a colour inside the press's gamut (the round trip stays well
// below it); a larger one means the colour lies outside the gamut.
inline constexpr double kGamutToleranceDeltaE = 1.0;

// The colour-database folder below a common-documents folder.
std::string CmsDataFolder(const std::string& commonDocuments);

// Runs the road, writing a progress line per library and the lookup's answer to out. 0 when
// the login, the sync and (when asked) the lookup succeeded; -1 otherwise (the reason is written).
// The colour's CMYK comes from the press process through the colour-management interface,
// relative colorimetric (the colour's Lab taken as relative to the paper, as an ICC PCS value)
// with black point compensation, by the Lab link a page's Lab colour takes (PressLabToCmyk);
// a colour outside the press's gamut is said to be. When the process is not available there is
// no CMYK: the run fails (-1), saying whether the database lacks the process (and which it has)
// or cannot read its profile. Spaces around the colour's name are not part of it.
// Errors go to err when it is given (else to out), each saying what failed beside the client's
// result code.
int32_t QuorCloudSync_Run(const CloudSyncOptions& options, std::ostream& out, CloudSyncResult* result = nullptr,
                          std::ostream* err = nullptr);

// The login's result (VelmoraLive_Init) in words: "no connection to the service", "the user id or
// password was not accepted", ...; with the client's last failure where the transport gave one.
std::string LoginFailureWords(int32_t result);

// The lines of a failed synchronisation: the result, then each library that could not be
// synchronised with what was wrong with it (or why the list of libraries could not be read),
// each line behind prefix.
void SyncFailureLines(std::ostream& err, const std::string& prefix, int32_t result);

// Progress lines of a synchronisation, one per library when its step ends: "[33%] synchronising
// Alpha: fetched" or "...: up to date". The client reports a library's name at the start and at
// the end of its step and empty texts in between while it downloads; a line is written when the
// next library's name or the final report arrives, so a run always ends with its last library at
// 100 % and counts one line per library whether the database had the books or not.
class SyncProgressLines {
 public:
  explicit SyncProgressLines(std::ostream& out) : out_(out) {}
  ~SyncProgressLines() { Finish(); }
  SyncProgressLines(const SyncProgressLines&) = delete;
  SyncProgressLines& operator=(const SyncProgressLines&) = delete;
  void Report(uint32_t percent, const char* text);
  // Writes the line of a library still open (a stopped run).
  void Finish();

 private:
  std::ostream& out_;
  std::string library_;
  uint32_t percent_ = 0;
  bool fetched_ = false;
};

// The names of the colour database's press processes (those of four inks it can open, which
// PressLabToCmyk takes), in its order.
std::vector<std::string> PressProcessNames(TCMSLibraryHandle library);

// Up to `most` names of the list near the wanted one, the nearest first: those that hold it
// (case ignored), then those a few typing mistakes away. Never the wanted name itself.
std::vector<std::string> NearestNames(const std::string& wanted, const std::vector<std::string>& names,
                                      std::size_t most = 3);

// CMYK (percent) of a CIELAB D50 colour through a four-ink process of the library, relative
// colorimetric, by the Lab link into the press that a page's Lab colour takes (black point
// compensation, the link's black generation; CMYK in steps of 1/255); also the Lab of that CMYK
// back through the process, and (gamutDeltaE, when given) how far the colour lies from the
// nearest colour the press prints (CloudSyncResult::gamutDeltaE). 0 on success; otherwise -1
// with the reason in *why.
int32_t PressLabToCmyk(TCMSLibraryHandle library, const std::string& process, const double lab[3], double cmyk[4],
                       double pressLab[3], std::string* why, double* gamutDeltaE = nullptr);

}  // namespace VelmoraLive
