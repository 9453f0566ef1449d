// The exporter's messaging interface and progress tracker.
#include "aiodl/aiodl_messaging.h"

#include <cstdio>

#include "qxlocale/qx_text.h"
#include "zrw_ailanguage.h"
#include "zrw_messagecenter.h"
#include "zrw_suites.h"

const char* const kODLPAI_MessageCenterClient = "com.vorn.velmoralive.quorkernel.odlpai";

// suite_ stays null when the basic suite is missing, the acquisition fails or the block comes back
// empty. Post and the destructor test it, so such an object sends no messages but still drives the
// progress bar through sAIUserSuite.
ODLPAI_MessagingInteface::ODLPAI_MessagingInteface() {
  const void* block = nullptr;
  if (!sSPBasicSuite ||
      sSPBasicSuite->AcquireSuite(kVornMessageCenterSuite, kVornMessageCenterSuiteVersion, &block) != kNoErr || !block)
    return;
  suite_ = static_cast<const VornMessageCenterSuite*>(block);
  if (suite_->Register)
    clientId = suite_->Register(kODLPAI_MessageCenterClient, "AI Synchronize", "Illustrator Objects Synchronizer");
  char title[128];
  // snprintf keeps at most 127 bytes and can stop inside a multi-byte character, so the cut buffer
  // is repaired before the message centre gets it.
  std::snprintf(title, sizeof title, "%s", QX_TranslateText("AI to QUOR sync task"));
  QX_TruncateInvalidUtf8(title);
  if (suite_->OpenGroup)
    taskId = suite_->OpenGroup(clientId, title, QX_TranslateText("Send Illustrator document to QUOR kernel"));
}

ODLPAI_MessagingInteface::~ODLPAI_MessagingInteface() {
  // The group is closed before the suite is released, because CloseGroup is a procedure of that
  // suite's block. The progress bar belongs to another suite and is closed below in either case.
  if (suite_) {
    if (suite_->CloseGroup) suite_->CloseGroup(taskId);
    if (sSPBasicSuite) sSPBasicSuite->ReleaseSuite(kVornMessageCenterSuite, kVornMessageCenterSuiteVersion);
    suite_ = nullptr;
  }
  if (sAIUserSuite) sAIUserSuite->CloseProgress();
}

void ODLPAI_MessagingInteface::SetProgressLabel(const char* text) {
  // The label is a key of the localisation tables; a text that is no key (a label the exporter
  // translated already) shows as it is.
  if (sAIUserSuite) sAIUserSuite->SetProgressText(ai::UnicodeString(QX_TranslateText(text ? text : "")));
}

void ODLPAI_MessagingInteface::SetProgress(int32_t current) {
  if (sAIUserSuite) sAIUserSuite->UpdateProgress(current, 100);
}

bool ODLPAI_MessagingInteface::IsCancelled() { return sAIUserSuite && sAIUserSuite->Cancel(); }

void ODLPAI_MessagingInteface::Post(int32_t level, AIArtHandle art, const char* title, const char* text) {
  if (!suite_ || !suite_->PostMessage) return;
  suite_->PostMessage(clientId, level, title ? title : "", text ? text : "");
  if (art && suite_->HandOverArt) suite_->HandOverArt(art);
}

void ODLPAI_MessagingInteface::ReportInformation(AIArtHandle art, const char* title, const char* text) {
  Post(1, art, title, text);
}
void ODLPAI_MessagingInteface::ReportWarning(AIArtHandle art, const char* title, const char* text) {
  Post(4, art, title, text);
}
void ODLPAI_MessagingInteface::ReportLevel7(AIArtHandle art, const char* title, const char* text) {
  Post(7, art, title, text);
}

// Each level narrows the interval left by the levels outside it to the share of its current item.
// With 1 of 4 done outside and 1 of 2 done inside, start goes from 0 to 0.25 and then to 0.375.
bool ODLPAI_ProgressTracker::Report() {
  double start = 0, end = 1;
  for (const Level& level : levels_) {
    if (level.total == 0) continue;
    const double width = (end - start) / level.total;
    start = start + width * level.done;
    end = start + width;
  }
  const auto value = static_cast<int32_t>(start * 100000);
  // The position is compared in hundred-thousandths but shown in percent: 0.375 becomes 37500 and
  // reaches SetProgress as 37.
  if (value == lastReported_) return true;
  lastReported_ = value;
  if (progress_) progress_->SetProgress(value / 1000);
  return true;
}
