/*
 * Fetches the service status for the panel, looks for document inks without an ink book and
 * reports tasks to the message centre. Each part depends on suites of other plug-ins, kept in
 * pointers where null means not acquired yet, so a suite that was absent is asked for again at the
 * next acquiring call. ForgetServiceSuites returns this file's pointers to that state. For the
 * status, Update decides between cached and fresh, fetches, then derives the picture from the lamp
 * file.
 */
#include "ServiceStatus.h"

#include <cstdio>
#include <cstring>

#include "QuorKernelSuites.h"
#include "ViewerSuites.h"
#include "zrw_ailanguage.h"
#include "zrw_suites.h"

namespace {

// "QD Quor QD Suite" 1: procedure 8 gives the connection texts and the lamp.
using ConnectionStatusProc = int32_t (*)(char*, int32_t, char*, int32_t, int32_t*, int32_t);
const void* const* gQuorQDSuite = nullptr;
const VornInkBookSuite* gInkBookSuite = nullptr;
const VornMessageCenterSuite* gMessageCenter = nullptr;
int32_t gAppHandle = 0;

// The size is fixed, so every destination must hold 256 bytes, as the three text fields of
// VelmoraLIVEStatus do. Longer text is cut and still terminated.
void Copy(char* out, const char* text) { std::snprintf(out, 256, "%s", text ? text : ""); }

}  // namespace

void ForgetServiceSuites() {
  gQuorQDSuite = nullptr;
  gInkBookSuite = nullptr;
  gMessageCenter = nullptr;
  // The handle came from the suite dropped above, so both are cleared together.
  gAppHandle = 0;
}

int VelmoraLIVEStatus::FetchStatus(int32_t cached) {
  if (!gQuorQDSuite)
    gQuorQDSuite = static_cast<const void* const*>(ViewerAcquireSuite(kQDQuorQDSuite, kQDQuorQDSuiteVersion));
  auto proc = gQuorQDSuite ? reinterpret_cast<ConnectionStatusProc>(const_cast<void*>(gQuorQDSuite[8])) : nullptr;
  if (!proc) {
    Copy(shortText, "No connection");
    Copy(longText,
         "Please check your Internet connection and/or your VelmoraLIVE account settings in Preferences > "
         "VelmoraLIVE.");
    Copy(lampFile, "QD_Led_Red.png");
    return -1;
  }
  // Starting at 2 gives the red lamp if the procedure leaves the code unset; only 0 and 1 choose
  // another colour.
  int32_t code = 2;
  proc(shortText, sizeof shortText, longText, sizeof longText, &code, cached);
  // The terminators are set here so that a text filling its whole buffer still ends inside it.
  shortText[sizeof shortText - 1] = '\0';
  longText[sizeof longText - 1] = '\0';
  Copy(lampFile, code == 0 ? "QD_Led_Green.png" : code == 1 ? "QD_Led_Orange.png" : "QD_Led_Red.png");
  return 0;
}

int32_t VelmoraLIVEStatus::CachedFlag(uint32_t now) {
  // After a fresh request at 1000, a call at 1600 is answered from the cache, while one at 1601 is
  // fresh and restarts the interval. A host clock that reads 0 always gives the cached flag.
  if (now <= lastFreshRequest + 600u) return 1;
  lastFreshRequest = now;
  return 0;
}

void VelmoraLIVEStatus::PictureFromLamp() {
  pictureId = std::strcmp(lampFile, "QD_Led_Green.png") == 0    ? kVelmoraLIVELampGreen
              : std::strcmp(lampFile, "QD_Led_Orange.png") == 0 ? kVelmoraLIVELampOrange
                                                                : kVelmoraLIVELampRed;
}

void VelmoraLIVEStatus::Update(uint32_t now) {
  FetchStatus(CachedFlag(now));
  PictureFromLamp();
}

uint32_t ViewerHostSeconds() {
  AIReal seconds = 0;
  if (!sAIUserSuite || sAIUserSuite->GetDateAndTime(&seconds) || seconds < 0) return 0;
  // Going through 64 bits keeps the conversion defined for a clock value beyond 32 bits, which
  // then wraps; a direct cast to uint32_t would be undefined.
  return static_cast<uint32_t>(static_cast<uint64_t>(seconds));
}

void AcquireInkWarningSuites() {
  if (!gInkBookSuite)
    gInkBookSuite = static_cast<const VornInkBookSuite*>(ViewerAcquireSuite(kQDInkBookSuite, kQDInkBookSuiteVersion));
  if (!gViewerInkSuite)
    gViewerInkSuite = static_cast<const ZR_InkSuite*>(ViewerAcquireSuite(kQDInkSuite, kQDInkSuiteVersion));
}

bool InkWarningNeeded() {
  AIDocumentHandle document = nullptr;
  if (!sAIDocumentSuite || sAIDocumentSuite->GetDocument(&document) || !document) return false;
  if (!gInkBookSuite || !gViewerInkSuite) return false;
  // The suite keeps the position of the walk, so it is reset before each one. That also allows the
  // early return below to leave a walk half done.
  gViewerInkSuite->ResetInkIterator(nullptr);
  ZR_InkRef ink = nullptr;
  while (gViewerInkSuite->NextUsedInk(nullptr, &ink)) {
    char name[256] = "";
    gViewerInkSuite->GetInkName(ink, name);
    name[sizeof name - 1] = '\0';
    ASUnicode book[256] = {};
    if (!gInkBookSuite->GetBookUnicodeNameOfColor(name, book, 256)) return true;
  }
  return false;
}

namespace MessageCenter {

namespace {
void AcquireAndRegister() {
  gMessageCenter = static_cast<const VornMessageCenterSuite*>(
      ViewerAcquireSuite(kVornMessageCenterSuite, kVornMessageCenterSuiteVersion));
  if (gMessageCenter && gMessageCenter->RegisterApplication)
    gAppHandle = gMessageCenter->RegisterApplication("com.vornbrennick.velmoralive.viewer", "VelmoraLIVE Viewer",
                                                     "VelmoraLIVE Viewer");
}
}  // namespace

const VornMessageCenterSuite* Suite() {
  // Registration happens only together with acquisition, so this test also keeps the viewer from
  // registering twice.
  if (!gMessageCenter) AcquireAndRegister();
  return gMessageCenter;
}

int32_t AppHandle() {
  if (!gMessageCenter) AcquireAndRegister();
  return gAppHandle;
}

int32_t BeginTask() {
  const VornMessageCenterSuite* s = Suite();
  if (!s || !s->BeginTask) return 0;
  return s->BeginTask(AppHandle(), QX_TranslateText("Viewer"), "Viewer");
}

void EndTask(int32_t task) {
  const VornMessageCenterSuite* s = Suite();
  if (s && s->EndTask) s->EndTask(task);
}

}  // namespace MessageCenter
