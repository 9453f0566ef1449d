// The channel mapping's message centre and diagnostics link.
#include "rasterart/trelvo_messages.h"

#include <cstdio>
#include <string>

#include "qxlocale/qx_text.h"
#include "zrw_ailanguage.h"
#include "zrw_ktwdiag.h"
#include "zrw_messagecenter.h"
#include "zrw_suites.h"

// Keeps the process's single link to the message centre and the diagnostics suite, and passes
// messages on to them. TrelvoSuite_InitMessageCenter fills the link and
// TrelvoSuite_ResetMessageCenter empties it. In between, the other functions check the suite and
// the function pointer they need and do nothing if either is missing. Errors are first turned into
// localised text and then take the same way as other messages.
const char* const kTrelvoMessageCenterClient = "com.vorn.velmoralive.quorkernel.channelmapping";

namespace {

// Process-wide, used on the host's user-interface thread only.
struct Link {
  const VornMessageCenterSuite* centre = nullptr;
  const KTWDiagSuite* diagnostics = nullptr;
  // Given by Register and passed with each group and message; 0 until then.
  int32_t client = 0;
};
Link& L() {
  static Link link;
  return link;
}

}  // namespace

void TrelvoSuite_InitMessageCenter() {
  Link& l = L();
  if (!sSPBasicSuite) return;
  // Each suite is tested on its own, so a repeated call acquires only what is still missing and
  // doesn't register the client twice.
  if (!l.centre) {
    const void* block = nullptr;
    if (sSPBasicSuite->AcquireSuite(kVornMessageCenterSuite, kVornMessageCenterSuiteVersion, &block) == kNoErr &&
        block) {
      l.centre = static_cast<const VornMessageCenterSuite*>(block);
      if (l.centre->Register) {
        // The registration keeps its own copies of the texts.
        std::string name = QX_TranslateText("Channel Mapping");
        std::string description = QX_TranslateText("Illustrator Channel Mapping Plugin");
        l.client = l.centre->Register(kTrelvoMessageCenterClient, name.c_str(), description.c_str());
      }
    }
  }
  if (!l.diagnostics) {
    const void* block = nullptr;
    if (sSPBasicSuite->AcquireSuite(kKTWDiagSuite, kKTWDiagSuiteVersion, &block) == kNoErr && block)
      l.diagnostics = static_cast<const KTWDiagSuite*>(block);
  }
}

void TrelvoSuite_ResetMessageCenter() {
  Link& l = L();
  if (sSPBasicSuite) {
    if (l.centre) sSPBasicSuite->ReleaseSuite(kVornMessageCenterSuite, kVornMessageCenterSuiteVersion);
    if (l.diagnostics) sSPBasicSuite->ReleaseSuite(kKTWDiagSuite, kKTWDiagSuiteVersion);
  }
  // Clearing the pointers after the release lets a later initialisation acquire and register
  // again.
  l = Link{};
}

bool TrelvoHasMessageCenter() { return L().centre != nullptr; }
int32_t TrelvoMessageClient() { return L().client; }

int32_t TrelvoOpenMessageGroup(const char* title) {
  const Link& l = L();
  // 0 stands for no group opened.
  if (!l.centre || !l.centre->OpenGroup) return 0;
  return l.centre->OpenGroup(l.client, title ? title : "", title ? title : "");
}

void TrelvoCloseMessageGroup(int32_t group) {
  const Link& l = L();
  if (l.centre && l.centre->CloseGroup) l.centre->CloseGroup(group);
}

void TrelvoPostMessage(int32_t level, const char* message, const char* detail, AIArtHandle art) {
  const Link& l = L();
  if (!l.centre || !l.centre->PostMessage) return;
  l.centre->PostMessage(l.client, level, message ? message : "", detail ? detail : "");
  if (art && l.centre->HandOverArt) l.centre->HandOverArt(art);
}

// Rebuilds the localised format so that at most one "%s" remains a conversion, matching the one
// argument passed. "%d of %s %s" becomes "%%d of %s %%s" and, with "Logo", prints as "%d of Logo
// %s".
void TrelvoReportError(AIArtHandle art, const char* format, const char* argument) {
  if (!L().centre) return;
  char text[1024];
  // The localised format takes one text argument; it is never the format itself.
  const std::string localised = QX_TranslateText(format ? format : "");
  std::string pattern;
  bool used = false;
  for (size_t i = 0; i < localised.size(); ++i) {
    if (localised[i] != '%') {
      pattern += localised[i];
      continue;
    }
    if (i + 1 < localised.size() && localised[i + 1] == 's' && !used) {
      pattern += "%s";
      used = true;
      ++i;
    } else {
      pattern += "%%";  // any other conversion is shown as written
      // An escaped percent sign is taken as a pair, so that it prints once and not twice.
      if (i + 1 < localised.size() && localised[i + 1] == '%') ++i;
    }
  }
  // Longer text is cut to 1023 bytes, which can split a multi-byte character; the UTF-8 step after
  // it deals with such an end.
  std::snprintf(text, sizeof text, pattern.c_str(), argument ? argument : "");
  QX_TruncateInvalidUtf8(text);
  TrelvoPostMessage(kTrelvoError, text, text, art);
}

void TrelvoDiagnostic(const char* module, const char* level, const char* text) {
  const Link& l = L();
  if (l.diagnostics && l.diagnostics->Log)
    l.diagnostics->Log(module ? module : "", level ? level : "", text ? text : "");
}
