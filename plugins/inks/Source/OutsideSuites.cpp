/*
 * Acquires the suites of other plug-ins on first use and keeps them in one shared block until they
 * are released. For the message centre, the server suites and the ink books a tried flag makes the
 * first answer stand, found or not; the list suite has no flag and is asked for again while it is
 * absent. Callers get null for what is missing and can go on without it. Posting a message goes
 * through the message centre's getter, which registers the client first.
 */
#include "OutsideSuites.h"

#include <string>

#include "QuorKernelSuites.h"
#include "zrw_ailanguage.h"
#include "zrw_suites.h"

namespace {

struct Bindings {
  bool centreTried = false;
  const VornMessageCenterSuite* centre = nullptr;
  ASInt32 client = 0;
  bool serverTried = false;
  const KTWDictSuite* dict = nullptr;
  const KTWArraySuite* array = nullptr;
  bool booksTried = false;
  const VornInkBookSuite* books = nullptr;
  const KTWListSuite* list = nullptr;
} gBind;

// AcquireSuite returns nonzero on failure, which becomes null here; each pointer returned needs
// one matching ReleaseSuite.
const void* Acquire(const char* name, ASInt32 version) {
  const void* block = nullptr;
  if (!sSPBasicSuite || sSPBasicSuite->AcquireSuite(name, version, &block)) return nullptr;
  return block;
}

// Null text becomes an empty string, and the limit counts bytes.
std::string Cut(const char* text, size_t n) {
  std::string s = text ? text : "";
  if (s.size() > n) s.resize(n);
  return s;
}

}  // namespace

const VornMessageCenterSuite* GetMessageCenter(ASInt32* client) {
  if (!gBind.centreTried) {
    // Set before the attempt, so a failed one is not repeated.
    gBind.centreTried = true;
    auto* s =
        static_cast<const VornMessageCenterSuite*>(Acquire(kVornMessageCenterSuite, kVornMessageCenterSuiteVersion));
    if (s && s->Register)
      gBind.client = s->Register("com.vorn.velmoralive.inkmanager", QX_TranslateText("Ink Manager"),
                                 QX_TranslateText("Ink Manager Plug-in"));
    if (s && gBind.client)
      gBind.centre = s;
    else if (s && sSPBasicSuite)  // no client: the centre counts as absent and is not held
      sSPBasicSuite->ReleaseSuite(kVornMessageCenterSuite, kVornMessageCenterSuiteVersion);
  }
  if (client) *client = gBind.client;
  return gBind.centre;
}

const KTWListSuite* AcquireListSuite() {
  if (!gBind.list) gBind.list = static_cast<const KTWListSuite*>(Acquire(kKTWListSuite, kKTWListSuiteVersion));
  return gBind.list;
}

void ReleaseListSuite() {
  if (gBind.list && sSPBasicSuite) sSPBasicSuite->ReleaseSuite(kKTWListSuite, kKTWListSuiteVersion);
  gBind.list = nullptr;
}

bool GetServerSuites(const KTWDictSuite** dict, const KTWArraySuite** array) {
  if (!gBind.serverTried) {
    gBind.serverTried = true;
    const void* server = Acquire(kKTWServerSuite, kKTWServerSuiteVersion);
    auto* d = static_cast<const KTWDictSuite*>(Acquire(kKTWDictSuite, kKTWDictSuiteVersion));
    auto* a = static_cast<const KTWArraySuite*>(Acquire(kKTWArraySuite, kKTWArraySuiteVersion));
    // The server suite itself is not stored; a bound dict stands for all three at release.
    if (server && d && a) {
      gBind.dict = d;
      gBind.array = a;
    } else if (sSPBasicSuite) {  // all three or none: the ones found are given back
      if (server) sSPBasicSuite->ReleaseSuite(kKTWServerSuite, kKTWServerSuiteVersion);
      if (d) sSPBasicSuite->ReleaseSuite(kKTWDictSuite, kKTWDictSuiteVersion);
      if (a) sSPBasicSuite->ReleaseSuite(kKTWArraySuite, kKTWArraySuiteVersion);
    }
  }
  if (dict) *dict = gBind.dict;
  if (array) *array = gBind.array;
  return gBind.dict != nullptr;
}

const VornInkBookSuite* GetInkBookSuite() {
  if (!gBind.booksTried) {
    gBind.booksTried = true;
    gBind.books = static_cast<const VornInkBookSuite*>(Acquire(kQDInkBookSuite, kQDInkBookSuiteVersion));
  }
  return gBind.books;
}

void ReleaseInkBookSuite() {
  if (gBind.books && sSPBasicSuite) sSPBasicSuite->ReleaseSuite(kQDInkBookSuite, kQDInkBookSuiteVersion);
  gBind.books = nullptr;
  // Clearing the flag lets the next GetInkBookSuite ask the host again.
  gBind.booksTried = false;
}

void PostInkMessage(const char* title, const char* text, AIArtHandle art, size_t textLimit) {
  ASInt32 client = 0;
  const VornMessageCenterSuite* centre = GetMessageCenter(&client);
  if (!centre || !centre->PostMessage) return;
  std::string t = Cut(QX_TranslateText(title), 255), x = Cut(QX_TranslateText(text), textLimit);
  // With a zero id there is no message to attach the art to.
  ASInt32 id = centre->PostMessage(client, 4, t.c_str(), x.c_str());
  if (art && id && centre->AttachArt) centre->AttachArt(id, art);
}

// Drops the pointers without giving the suites back to the host.
void ForgetOutsideSuites() { gBind = Bindings{}; }

void ReleaseOutsideSuites() {
  ReleaseInkBookSuite();
  ReleaseListSuite();
  if (sSPBasicSuite) {
    if (gBind.centre) sSPBasicSuite->ReleaseSuite(kVornMessageCenterSuite, kVornMessageCenterSuiteVersion);
    if (gBind.dict) {  // the three were acquired together
      sSPBasicSuite->ReleaseSuite(kKTWServerSuite, kKTWServerSuiteVersion);
      sSPBasicSuite->ReleaseSuite(kKTWDictSuite, kKTWDictSuiteVersion);
      sSPBasicSuite->ReleaseSuite(kKTWArraySuite, kKTWArraySuiteVersion);
    }
  }
  // The reset comes last, because these pointers decide what is released above.
  gBind = Bindings{};
}
