// The exporter's messaging interface over the host's progress bar and the message centre of
// "Vorn Message Center Suite" (another host plug-in, used when present), and the progress
// tracker that turns nested counts of done work into one percentage.
#pragma once

#include <cstdint>
#include <vector>

#include "aiodl/aiodl_control.h"
#include "qxhost/ai_types.h"

struct VornMessageCenterSuite;

// The one implementation of the messaging interface: registers the exporter with the message
// centre and begins one task when made, ends the task and closes the host's progress bar when
// destroyed. Without the message centre the messages are dropped; progress and cancellation
// still go through the host ("AI User Suite").
class ODLPAI_MessagingInteface : public PDFExportMessagingInteface {
 public:
  ODLPAI_MessagingInteface();
  ~ODLPAI_MessagingInteface();
  ODLPAI_MessagingInteface(const ODLPAI_MessagingInteface&) = delete;
  ODLPAI_MessagingInteface& operator=(const ODLPAI_MessagingInteface&) = delete;

  void SetProgressLabel(const char* text) override;
  void SetProgress(int32_t current) override;
  bool IsCancelled() override;
  void ReportInformation(AIArtHandle art, const char* title, const char* text) override;
  void ReportWarning(AIArtHandle art, const char* title, const char* text) override;
  void ReportLevel7(AIArtHandle art, const char* title, const char* text) override;

  int32_t clientId = 0;
  int32_t taskId = 0;

 private:
  void Post(int32_t level, AIArtHandle art, const char* title, const char* text);
  const VornMessageCenterSuite* suite_ = nullptr;
};

// The identifier the exporter registers with the message centre.
extern const char* const kODLPAI_MessageCenterClient;

// Nested counts of done work, outermost first, reported as one percentage through a progress
// interface (none: computed, not reported).
class ODLPAI_ProgressTracker {
 public:
  explicit ODLPAI_ProgressTracker(PDFExportMessagingInteface* progress = nullptr) : progress_(progress) {}
  void SetProgressInterface(PDFExportMessagingInteface* progress) { progress_ = progress; }
  PDFExportMessagingInteface* ProgressInterface() const { return progress_; }
  void PushLevel(int32_t total) { levels_.push_back({total, 0}); }
  void SetDone(int32_t done) {
    if (!levels_.empty()) levels_.back().done = done;
  }
  void PopLevel() {
    if (!levels_.empty()) levels_.pop_back();
  }
  // Reports the position when it moved since the last report (in units of 1/100000); true.
  bool Report();
  bool Cancelled() { return progress_ && progress_->IsCancelled(); }
  int32_t Depth() const { return static_cast<int32_t>(levels_.size()); }
  int32_t LastReported() const { return lastReported_; }

 private:
  struct Level {
    int32_t total, done;
  };
  std::vector<Level> levels_;
  int32_t lastReported_ = 0;
  PDFExportMessagingInteface* progress_;
};
