#include "QuorCloudSync.h"

#include "CmsInkBookStore.h"
#include "VelmoraLiveConnectAPI.h"
#include "VelmoraLiveLog.h"
#include "idb_ink.h"
#include "tcms_base.h"
#include "tcms_proc.h"
#include "tidb_base.h"
#include "tlibrary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

namespace VelmoraLive {
namespace {

SyncProgressLines* g_progress = nullptr;

int32_t PrintProgress(uint32_t percent, const char* text) {
  if (g_progress) g_progress->Report(percent, text);
  return 0;
}

// The process-wide colour database for the length of the run.
struct CmsSession {
  int32_t status;
  explicit CmsSession(const std::string& root) : status(TCMS_InitCMSRootDirSpec(root.c_str())) {}
  ~CmsSession() {
    if (status == 0) TCMS_Exit();
  }
};

struct CloudSession {
  bool active = false;
  ~CloudSession() {
    if (active) VelmoraLive_End();
  }
};

// Gives an opened process back to its factory.
struct ProcRef {
  TProc* p;
  ~ProcRef() {
    if (p) TCMS_ProcRelease(p);
  }
};

}  // namespace

int32_t PressLabToCmyk(TCMSLibraryHandle library, const std::string& process, const double lab[3], double cmyk[4],
                       double pressLab[3], std::string* why) {
  auto fail = [&](std::string text) {
    if (why) *why = std::move(text);
    return -1;
  };
  if (!library) return fail("no colour database");
  if (!std::isfinite(lab[0]) || !std::isfinite(lab[1]) || !std::isfinite(lab[2]))
    return fail("the colour has no valid Lab values");
  const ProcRef p{TCMSLibrary::TCMS_ProcOpen(library, process.c_str())};
  if (!p.p) return fail("no press process \"" + process + "\" in the colour database, or its profile cannot be read");
  const int32_t inks = TCMS_ProcGetNrOfInks(p.p);
  if (inks != 4)
    return fail("the process \"" + process + "\" has " + std::to_string(inks) + " inks, not the four of CMYK");
  // Relative colorimetric: the colour's Lab is taken against the process white (the paper),
  // as an ICC PCS value, and the CMYK's Lab is read back the same way.
  double device[4] = {0, 0, 0, 0}, error = 0;
  if (TCMS_ProcLabToDev(p.p, 1, lab, device, &error, nullptr, 0, nullptr, 1, nullptr, 0, 0.0, 0) != 0)
    return fail("the process \"" + process + "\" could not convert the colour");
  for (double v : device)
    if (!std::isfinite(v) || v < 0 || v > 1) return fail("the process \"" + process + "\" gave no valid CMYK");
  double back[3] = {0, 0, 0};
  if (TCMS_ProcDevToLab(p.p, 1, device, back, nullptr, 1, nullptr) != 0)
    return fail("the process \"" + process + "\" could not convert the CMYK back");
  // A printing process's device value is the fraction of paper left uncovered (1: no ink).
  for (int i = 0; i < 4; ++i) cmyk[i] = 100 - 100 * device[i];
  for (int i = 0; i < 3; ++i) pressLab[i] = back[i];
  return 0;
}

void SyncProgressLines::Report(uint32_t percent, const char* text) {
  if (!text || !*text) {
    if (library_.empty()) return;
    // The run's final report (no download report reaches 100) closes the last library's step.
    if (percent >= 100) {
      percent_ = 100;
      return Finish();
    }
    fetched_ = true;  // the library's download goes on
    return;
  }
  if (library_ != text) {
    Finish();
    library_ = text;
    fetched_ = false;
  }
  percent_ = std::max(percent_, percent);
}

void SyncProgressLines::Finish() {
  if (library_.empty()) return;
  out_ << "[" << percent_ << "%] synchronising " << library_ << (fetched_ ? ": fetched" : ": up to date") << "\n";
  library_.clear();
  fetched_ = false;
}

std::string LoginFailureWords(int32_t result) {
  std::string words;
  switch (result) {
    case -1:
      words = "the service refused the login";
      break;
    case -2:
      words = "the service asks for a change of password";
      break;
    case -3:
      words = "the registration is not approved yet";
      break;
    case -4:
      words = "the user is locked out";
      break;
    case -5:
      words = "the user id or password was not accepted";
      break;
    case -6:
      words = "the service gave no list of libraries";
      break;
    case -7:
      words = "another user logged in before on this machine: the local cache should be cleared";
      break;
    case -8:
      words = "the account is not activated yet";
      break;
    case -9:
      words = "no connection to the service";
      break;
    default:
      words = "the login failed";
      break;
  }
  // The transport's reason where the service was not reached or answered with an error page.
  const std::string why = VelmoraLive_LastFailure();
  // An error page is an answer: the service was reached.
  if (result == -9 && why.rfind("the service answered", 0) == 0) words = "the service refused the user-details request";
  if ((result == -9 || result == -6 || result == -1) && !why.empty()) words += ": " + why;
  return words;
}

void SyncFailureLines(std::ostream& err, const std::string& prefix, int32_t result) {
  const std::vector<std::string>& libraries = VelmoraLive_LibraryFailures();
  err << prefix << "the synchronisation failed (" << result << ")";
  if (libraries.empty()) {
    const std::string why = VelmoraLive_LastFailure();
    err << ": the service's list of libraries could not be read" << (why.empty() ? "" : ": " + why) << "\n";
    return;
  }
  err << " for " << libraries.size() << (libraries.size() == 1 ? " library" : " libraries") << "\n";
  for (const std::string& line : libraries) err << prefix << line << "\n";
}

std::string CmsDataFolder(const std::string& commonDocuments) {
  return commonDocuments + "/VelmoraLIVE/qx_data_cms_tarvel_v010";
}

void NaiveLabToCmyk(const double lab[3], double cmyk[4]) {
  const double white[3] = {96.422, 100.0, 82.521};
  const double fy = (lab[0] + 16) / 116, fx = fy + lab[1] / 500, fz = fy - lab[2] / 200;
  auto finv = [](double t) { return t > 6.0 / 29 ? t * t * t : 3 * (6.0 / 29) * (6.0 / 29) * (t - 4.0 / 29); };
  const double x = white[0] * finv(fx) / 100, y = white[1] * finv(fy) / 100, z = white[2] * finv(fz) / 100;
  const double m[3][3] = {
      {3.1338561, -1.6168667, -0.4906146}, {-0.9787684, 1.9161415, 0.0334540}, {0.0719453, -0.2289914, 1.4052427}};
  double rgb[3];
  for (int i = 0; i < 3; ++i) {
    double v = std::clamp(m[i][0] * x + m[i][1] * y + m[i][2] * z, 0.0, 1.0);
    rgb[i] = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
  }
  const double c = 1 - rgb[0], mm = 1 - rgb[1], yy = 1 - rgb[2];
  const double k = std::min({c, mm, yy});
  const double rest = 1 - k;
  cmyk[0] = rest > 1e-9 ? 100 * (c - k) / rest : 0;
  cmyk[1] = rest > 1e-9 ? 100 * (mm - k) / rest : 0;
  cmyk[2] = rest > 1e-9 ? 100 * (yy - k) / rest : 0;
  cmyk[3] = 100 * k;
}

int32_t QuorCloudSync_Run(const CloudSyncOptions& options, std::ostream& out, CloudSyncResult* result,
                          std::ostream* errStream) {
  std::ostream& err = errStream ? *errStream : out;
  CloudSyncResult local;
  CloudSyncResult& r = result ? *result : local;
  try {
    const std::string root = CmsDataFolder(options.commonDocuments);
    CmsSession cms(root);
    if (cms.status != 0) {
      err << "error: no colour database in " << root << " (status " << cms.status << ")\n";
      return -1;
    }
    TCMSLibraryHandle library;
    TCMS_GetLibrary(library);
    auto store = std::make_shared<CmsInkBookStore>(library);
    out << "colour database: " << root << "\n";

    CloudSession cloud;
    VelmoraLive_ClearFailure();
    r.login = VelmoraLive_Init(store, options.user.c_str(), options.password.c_str(), options.server.c_str(),
                               "QKV-CBVNEW", "", 0, "", "", false, false);
    if (r.login != 0) {
      // The user was known but the list of libraries did not come: no failed login to the user.
      if (r.login == -6)
        err << "error: no list of libraries from " << options.server << " for " << options.user << ": "
            << LoginFailureWords(r.login) << " (login result " << r.login << ")\n";
      else
        err << "error: login of " << options.user << " at " << options.server
            << " failed: " << LoginFailureWords(r.login) << " (" << r.login << ")\n";
      return -1;
    }
    cloud.active = true;
    r.libraries = VelmoraLive_Get_NumberOfLibraries();
    out << "logged in as " << options.user << ": " << r.libraries << " libraries\n";

    {
      SyncProgressLines lines(out);
      g_progress = &lines;
      VelmoraLive_ClearFailure();
      r.sync = VelmoraLive_SyncAllLibraries(&PrintProgress);
      g_progress = nullptr;
    }
    if (r.sync == 0) {
      out << "synchronised every library\n";
    } else {
      SyncFailureLines(err, "error: ", r.sync);
    }

    if (!options.colour.empty()) {
      char book[256] = {}, ink[256] = {};
      TIDB_FindInkByName(options.colour.c_str(), nullptr, book, ink);
      TInk* found = book[0] ? TInk_New(book, ink) : nullptr;
      if (!found) {
        err << "error: colour \"" << options.colour << "\": not found in any book\n";
        return -1;
      }
      r.found = TInk_GetLab(found, r.lab) == 0;
      TCMS_ObjDelete(found);
      if (!r.found) {
        err << "error: colour \"" << options.colour << "\": no Lab values\n";
        return -1;
      }
      char display[256] = {};
      TIDB_GetBookDisplayName(book, display);
      r.book = book;
      r.bookDisplayName = display;
      r.ink = ink;
      const std::string process = options.process.empty() ? kDefaultPressProcess : options.process;
      std::string why;
      if (PressLabToCmyk(library, process, r.lab, r.cmyk, r.pressLab, &why) == 0) {
        r.process = process;
        r.pressDeltaE = std::sqrt((r.pressLab[0] - r.lab[0]) * (r.pressLab[0] - r.lab[0]) +
                                  (r.pressLab[1] - r.lab[1]) * (r.pressLab[1] - r.lab[1]) +
                                  (r.pressLab[2] - r.lab[2]) * (r.pressLab[2] - r.lab[2]));
      } else {
        r.process.clear();
        NaiveLabToCmyk(r.lab, r.cmyk);  // the road still answers, and says how
      }
      out << "colour \"" << options.colour << "\": book " << book << " (\"" << display << "\"), ink \"" << ink
          << "\"\n";
      char line[512];
      std::snprintf(line, sizeof line, "  Lab (D50/2 degree): L*=%.2f a*=%.2f b*=%.2f\n", r.lab[0], r.lab[1], r.lab[2]);
      out << line;
      std::snprintf(line, sizeof line, "  CMYK: C=%.1f%% M=%.1f%% Y=%.1f%% K=%.1f%% (", r.cmyk[0], r.cmyk[1], r.cmyk[2],
                    r.cmyk[3]);
      out << line;
      if (!r.process.empty()) {
        std::snprintf(line, sizeof line,
                      "\", relative colorimetric; printed L*=%.2f a*=%.2f b*=%.2f, dE76 %.2f from the colour)\n",
                      r.pressLab[0], r.pressLab[1], r.pressLab[2], r.pressDeltaE);
        out << "press process \"" << r.process << line;
      } else {
        out << "no press process: " << why << "; plain Lab->sRGB->CMYK formula with full grey replacement)\n";
      }
    }
    return r.sync == 0 ? 0 : -1;
  } catch (const std::exception& e) {
    g_progress = nullptr;
    err << "error: " << e.what() << "\n";
    return -1;
  }
}

}  // namespace VelmoraLive
