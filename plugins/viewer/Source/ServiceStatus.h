// What the panel's bottom strip tells about the colour-standards service and the document's
// inks, and the message-centre task around a preview generation. The sections that show them
// are the panel's; this is the state and the calls behind them.
#pragma once

#include <cstdint>

#include "zrw_messagecenter.h"

// Lamp pictures by id (the light variants' file names).
constexpr int32_t kVelmoraLIVELampGreen = 16209;
constexpr int32_t kVelmoraLIVELampOrange = 16210;
constexpr int32_t kVelmoraLIVELampRed = 16211;
constexpr int32_t kInkWarningPicture = 16003;

// The service status: the kernel's short and long texts, the lamp and the time of the last
// fresh request. A fresh status is asked for at most once per 600 seconds of the host's clock.
struct VelmoraLIVEStatus {
  char shortText[256] = "No connection";
  char longText[256] =
      "Please check your Internet connection and/or your VelmoraLIVE account settings in Preferences > VelmoraLIVE.";
  char lampFile[256] = "QD_Led_Red.png";
  int32_t pictureId = kVelmoraLIVELampRed;
  uint32_t lastFreshRequest = 0;

  // Asks the kernel ("QD Quor QD Suite", acquired at the first call and again while it fails);
  // 0, or -1 with the texts of no connection when the suite is missing.
  int FetchStatus(int32_t cached);
  // The cached flag of a request at host time now (seconds): 0 (fresh, and now becomes the time
  // of the last fresh request) when now is more than 600 seconds after the last fresh request,
  // else 1.
  int32_t CachedFlag(uint32_t now);
  // The picture id of the lamp file.
  void PictureFromLamp();
  // The status at host time now: FetchStatus with CachedFlag, then PictureFromLamp.
  void Update(uint32_t now);
};
// The host's clock in seconds ("AI User Suite"); 0 without it.
uint32_t ViewerHostSeconds();
// Forgets the suites acquired for the status, the ink warning and the message centre (the
// plug-in object going; tests).
void ForgetServiceSuites();

// Whether some ink used in the active document cannot be traced to an ink book; false without
// "QD Ink Suite", "QD InkBook Suite" or a document.
bool InkWarningNeeded();
// The ink suites of the ink warning, acquired when its section is built (null when absent).
void AcquireInkWarningSuites();
constexpr const char* kInkWarningText =
    "Some colors in this document are not part of VelmoraLIVE.\nThese colors may not be accurately displayed.\nYou can "
    "open the VelmoraLIVE Color Manager to see a complete list of colors and\nremap them appropriately to colors which "
    "are part of VelmoraLIVE.";

// "Vorn Message Center Suite" 2 of another host plug-in, when installed: the viewer registers
// once per process and reports each preview generation as one task.
namespace MessageCenter {
const VornMessageCenterSuite* Suite();
int32_t AppHandle();
// A task "Viewer" (0 without the suite) and its end.
int32_t BeginTask();
void EndTask(int32_t task);
}  // namespace MessageCenter
