#include "QuorCloudSync.h"

#include "CmsInkBookStore.h"
#include "VelmoraLiveConnectAPI.h"
#include "VelmoraLiveLog.h"
#include "idb_ink.h"
#include "tcms_base.h"
#include "tcms_lablink.h"
#include "tcms_proc.h"
#include "tcms_proclink.h"
#include "tidb_base.h"
#include "tcachefile.h"
#include "tlibrary.h"
#include "tprocfac.h"
#include <reuse/reuse_text.h>

#include <algorithm>
#include <cctype>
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

// Whether a process list of the database (the writable tree's, then the read tree's
// "cmn/qxcms_proc.res") registers the name: a registered process that is not loaded is one the
// database could not build, its profile missing or unreadable.
bool RegisteredInProcessList(TCMSLibraryHandle library, const std::string& name) {
  for (const char* tree : {"w", "r"}) {
    char path[2048] = {};
    if (TCMSLibrary::TCMS_LibraryGetPath(library, path, int32_t(sizeof path), "cmn", "qxcms_proc", "res", tree, false,
                                         nullptr) != 0 ||
        !TLibrary::FileExists(path))
      continue;
    TCacheFile list(path, false, false);
    if (list.Status() != 0) continue;
    for (const char* topic = list.NextTopic(nullptr, true); topic; topic = list.NextTopic(nullptr, false))
      if (reuse_strcmp_nocase(topic, name.c_str()) == 0) return true;
  }
  return false;
}

// The names of a list joined for a message: "\"A\", \"B\"", at most `most` of them and the
// count of the others.
std::string Quoted(const std::vector<std::string>& names, std::size_t most = 12) {
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < most; ++i) text += (i ? ", \"" : "\"") + names[i] + "\"";
  if (names.size() > most) text += " and " + std::to_string(names.size() - most) + " more";
  return text;
}

std::string Lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The edit distance of two texts (insertions, deletions and changes of one byte each), in
// linear memory; the texts are names of a few dozen bytes.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// What the colour database holds, for the message of a colour it does not know: each stored
// book's id, display name and ink names.
struct StoredBook {
  std::string id, title;
  std::vector<std::string> inks;
};

std::vector<StoredBook> StoredBooks(CmsInkBookStore& store) {
  std::vector<StoredBook> books;
  for (const std::string& id : store.TIDB_BookNames(0)) {
    StoredBook b;
    b.id = id;
    char display[256] = {};
    b.title = TIDB_GetBookDisplayName(id.c_str(), display) == 0 && display[0] ? display : id;
    std::vector<double> labs;
    store.TIDB_Inks(id.c_str(), b.inks, labs);
    books.push_back(std::move(b));
    if (books.size() >= 1000) break;  // a message names a few of them
  }
  return books;
}

// The lines that follow "not found in any book": the book the name is the title of, else the
// nearest colour names, and the books there are.
void UnknownColourLines(std::ostream& err, const std::string& colour, CmsInkBookStore& store) {
  const std::vector<StoredBook> books = StoredBooks(store);
  const std::string wanted = Lower(colour);
  for (const StoredBook& b : books) {
    if (Lower(b.title) != wanted && Lower(b.id) != wanted) continue;
    err << "  \"" << colour << "\" is a book (" << b.id << ", \"" << b.title
        << "\"), not a colour; its colours: " << (b.inks.empty() ? std::string("none") : Quoted(b.inks)) << "\n";
    return;
  }
  std::vector<std::string> names;
  for (const StoredBook& b : books) names.insert(names.end(), b.inks.begin(), b.inks.end());
  const std::vector<std::string> near = NearestNames(colour, names);
  err << "  "
      << (near.empty() ? std::string("no colour of the books has a name near it") : "nearest names: " + Quoted(near))
      << "\n";
  std::string titles;
  for (std::size_t i = 0; i < books.size() && i < 20; ++i)
    titles += (i ? ", \"" : "\"") + books[i].title + "\" (" + books[i].id + ", " +
              std::to_string(books[i].inks.size()) + (books[i].inks.size() == 1 ? " colour)" : " colours)");
  if (books.size() > 20) titles += " and " + std::to_string(books.size() - 20) + " more";
  err << "  the books: " << (titles.empty() ? std::string("none (the colour database holds no ink book)") : titles)
      << "\n";
}

}  // namespace

std::vector<std::string> NearestNames(const std::string& wanted, const std::vector<std::string>& names,
                                      std::size_t most) {
  // A name that holds the wanted text (case ignored) comes first, the shortest first; then the
  // names within an edit distance of a third of the wanted text (at least 2), the nearest first.
  const std::string w = Lower(wanted);
  if (w.empty()) return {};
  const std::size_t limit = std::max<std::size_t>(2, w.size() / 3);
  std::vector<std::pair<std::size_t, std::string>> ranked;
  for (const std::string& name : names) {
    const std::string n = Lower(name);
    if (n == w) continue;
    std::size_t rank;
    if (n.find(w) != std::string::npos)
      rank = n.size() - w.size();
    else if (const std::size_t d = EditDistance(w, n); d <= limit)
      rank = 1000 + d;
    else
      continue;
    ranked.emplace_back(rank, name);
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (const auto& r : ranked) {
    if (std::find(out.begin(), out.end(), r.second) != out.end()) continue;
    out.push_back(r.second);
    if (out.size() >= most) break;
  }
  return out;
}

int32_t PressLabToCmyk(TCMSLibraryHandle library, const std::string& process, const double lab[3], double cmyk[4],
                       double pressLab[3], std::string* why, double* gamutDeltaE) {
  auto fail = [&](std::string text) {
    if (why) *why = std::move(text);
    return -1;
  };
  if (!library) return fail("no colour database");
  if (!std::isfinite(lab[0]) || !std::isfinite(lab[1]) || !std::isfinite(lab[2]))
    return fail("the colour has no valid Lab values");
  const ProcRef p{TCMSLibrary::TCMS_ProcOpen(library, process.c_str())};
  if (!p.p) {
    // Two failures, told apart: the database has no process of the name, or it has one whose
    // profile (or process file) cannot be read.
    if (TCMSLibrary::TCMS_ProcExists(library, process.c_str()) == 0 && !RegisteredInProcessList(library, process)) {
      // Only what --process can take is offered: the processes of four inks (no grey or RGB
      // profile, no measurement space such as "lab").
      const std::vector<std::string> presses = PressProcessNames(library);
      const std::vector<std::string> near = NearestNames(process, presses);
      return fail("the colour database has no press process \"" + process +
                  "\" (its press processes: " + (presses.empty() ? std::string("none") : Quoted(presses)) + ")" +
                  (near.empty() ? std::string() : "; nearest: " + Quoted(near)));
    }
    return fail("the press process \"" + process + "\" is in the colour database, but its profile cannot be read");
  }
  const int32_t inks = TCMS_ProcGetNrOfInks(p.p);
  if (inks != 4)
    return fail("the process \"" + process + "\" has " + std::to_string(inks) + (inks == 1 ? " ink" : " inks") +
                ", not the four of CMYK");
  // Relative colorimetric, through the same Lab link into the press as the separation of a
  // page's Lab colour takes (black point compensation, the link's black generation), so that
  // a cloud colour and the same Lab on a page get the same inks.
  TProc* labProcess = TCMSLibrary::TCMS_ProcGetLab(library, 5000.0);
  if (!labProcess) return fail("the colour database could not make its Lab process");
  TProcLink* link = TCMS_LabLinkNew(library, labProcess, p.p, 0);
  TCMS_ProcRelease(labProcess);
  if (!link) return fail("the process \"" + process + "\" has no Lab link");
  const bool prepared = TCMS_ProcIsICC(p.p) == 0;
  if (prepared) TCMS_ProcLinkPrepare(link);
  double device[4] = {0, 0, 0, 0};
  const int32_t converted = TCMS_LabLinkConvertColour(link, prepared, lab, device, 4);
  TCMS_ProcLinkRelease(link);
  if (converted != 0) return fail("the process \"" + process + "\" could not convert the colour");
  double back[3] = {0, 0, 0};
  if (TCMS_ProcDevToLab(p.p, 1, device, back, nullptr, 1, nullptr) != 0)
    return fail("the process \"" + process + "\" could not convert the CMYK back");
  if (gamutDeltaE) {
    // Whether the press reaches the colour is a matter of the colour and the press alone: the
    // print of the process's own colorimetric inversion (no compensation), against the colour.
    double nearest[4] = {0, 0, 0, 0}, error = 0, printed[3] = {0, 0, 0};
    if (TCMS_ProcLabToDev(p.p, 1, lab, nearest, &error, nullptr, 0, nullptr, 1, nullptr, 0, 0.0, 0) != 0 ||
        TCMS_ProcDevToLab(p.p, 1, nearest, printed, nullptr, 1, nullptr) != 0)
      return fail("the process \"" + process + "\" could not tell whether it prints the colour");
    *gamutDeltaE =
        std::sqrt((printed[0] - lab[0]) * (printed[0] - lab[0]) + (printed[1] - lab[1]) * (printed[1] - lab[1]) +
                  (printed[2] - lab[2]) * (printed[2] - lab[2]));
  }
  // A printing process's device value is the fraction of paper left uncovered (1: no ink).
  for (int i = 0; i < 4; ++i) cmyk[i] = 100 - 100 * device[i];
  for (int i = 0; i < 3; ++i) pressLab[i] = back[i];
  return 0;
}

std::vector<std::string> PressProcessNames(TCMSLibraryHandle library) {
  std::vector<std::string> names;
  TLibraryRef lib = library ? library->GetLibrary() : nullptr;
  const TProcFac* factory = lib ? lib->GetProcFac() : nullptr;
  if (!factory) return names;
  std::vector<std::string> all;
  int32_t at = 0;
  // Bounded: a listing never holds more than a few thousand processes.
  while (const char* name = factory->NextProcName(&at, nullptr, 0)) {
    all.emplace_back(name);
    if (all.size() >= 10000) break;
  }
  // A press process makes CMYK: one of four inks that the database can open.
  for (const std::string& name : all) {
    const ProcRef p{TCMSLibrary::TCMS_ProcOpen(library, name.c_str())};
    if (p.p && TCMS_ProcGetNrOfInks(p.p) == 4) names.push_back(name);
  }
  return names;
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
  // A library whose download or import failed was neither fetched nor is it up to date: the
  // client has recorded its failure (the error lines that follow say why).
  const std::string failure = "library \"" + library_ + "\" (";
  bool failed = false;
  for (const std::string& line : VelmoraLive_LibraryFailures()) failed = failed || line.rfind(failure, 0) == 0;
  out_ << "[" << percent_ << "%] synchronising " << library_
       << (failed     ? ": failed"
           : fetched_ ? ": fetched"
                      : ": up to date")
       << "\n";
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

int32_t QuorCloudSync_Run(const CloudSyncOptions& options, std::ostream& out, CloudSyncResult* result,
                          std::ostream* errStream) {
  std::ostream& err = errStream ? *errStream : out;
  CloudSyncResult local;
  CloudSyncResult& r = result ? *result : local;
  try {
    const std::string root = CmsDataFolder(options.commonDocuments);
    CmsSession cms(root);
    if (cms.status != 0) {
      // The colour management's own statuses in words: -2 the trees are missing, -3 the
      // process list (a folder that is no colour database at all gives both).
      const char* why = cms.status == -2   ? "the folder or its trees r and w are missing"
                        : cms.status == -3 ? "it has no process list (cmn/qxcms_proc.res)"
                                           : "it could not be opened";
      err << "error: no colour database in " << root << ": " << why << " (status " << cms.status
          << "); hostsim cloud-sync makes one where there is none\n";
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

    // A name as the user typed it: spaces around it are not part of it.
    std::string colour = options.colour;
    colour.erase(0, std::min(colour.size(), colour.find_first_not_of(" \t")));
    colour.erase(colour.find_last_not_of(" \t") + 1);
    if (!colour.empty()) {
      char book[256] = {}, ink[256] = {};
      TIDB_FindInkByName(colour.c_str(), nullptr, book, ink);
      TInk* found = book[0] ? TInk_New(book, ink) : nullptr;
      if (!found) {
        err << "error: colour \"" << colour << "\": not found in any book\n";
        UnknownColourLines(err, colour, *store);
        return -1;
      }
      r.found = TInk_GetLab(found, r.lab) == 0;
      TCMS_ObjDelete(found);
      if (!r.found) {
        err << "error: colour \"" << colour << "\": no Lab values\n";
        return -1;
      }
      char display[256] = {};
      TIDB_GetBookDisplayName(book, display);
      r.book = book;
      r.bookDisplayName = display;
      r.ink = ink;
      const std::string process = options.process.empty() ? kDefaultPressProcess : options.process;
      std::string why;
      double gamut = 0;
      const bool pressed = PressLabToCmyk(library, process, r.lab, r.cmyk, r.pressLab, &why, &gamut) == 0;
      if (pressed) {
        r.process = process;
        r.pressDeltaE = std::sqrt((r.pressLab[0] - r.lab[0]) * (r.pressLab[0] - r.lab[0]) +
                                  (r.pressLab[1] - r.lab[1]) * (r.pressLab[1] - r.lab[1]) +
                                  (r.pressLab[2] - r.lab[2]) * (r.pressLab[2] - r.lab[2]));
        r.gamutDeltaE = gamut;
        r.outOfGamut = gamut > kGamutToleranceDeltaE;
      } else {
        std::fill(std::begin(r.cmyk), std::end(r.cmyk), 0.0);
      }
      out << "colour \"" << colour << "\": book " << book << " (\"" << display << "\"), ink \"" << ink << "\"\n";
      char line[512];
      std::snprintf(line, sizeof line, "  Lab (D50/2 degree): L*=%.2f a*=%.2f b*=%.2f\n", r.lab[0], r.lab[1], r.lab[2]);
      out << line;
      if (!pressed) {
        // No CMYK made some other way: the colour's CMYK is the press process's or none.
        err << "error: no CMYK for colour \"" << colour << "\": " << why << "\n";
        return -1;
      }
      std::snprintf(line, sizeof line, "  CMYK: C=%.1f%% M=%.1f%% Y=%.1f%% K=%.1f%% (", r.cmyk[0], r.cmyk[1], r.cmyk[2],
                    r.cmyk[3]);
      out << line;
      std::snprintf(line, sizeof line,
                    "\", relative colorimetric with black point compensation; printed L*=%.2f a*=%.2f b*=%.2f, dE76 "
                    "%.2f from the colour)\n",
                    r.pressLab[0], r.pressLab[1], r.pressLab[2], r.pressDeltaE);
      out << "press process \"" << r.process << line;
      if (r.outOfGamut) {
        std::snprintf(line, sizeof line,
                      "  outside the gamut of \"%s\": the press cannot print this colour; the CMYK prints the nearest "
                      "colour it can, dE76 %.2f away\n",
                      r.process.c_str(), r.gamutDeltaE);
        out << line;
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
