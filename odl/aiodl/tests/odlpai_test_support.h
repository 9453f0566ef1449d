// Shared helpers of the exporter's tests: the exporter's message interface as the host's
// message centre would see it.
#pragma once

#include <string>
#include <vector>

#include "aiodl/aiodl_control.h"

class RecordingMessages : public PDFExportMessagingInteface {
 public:
  void SetProgressLabel(const char* text) override { label = text; }
  void SetProgress(int32_t) override {}
  bool IsCancelled() override { return false; }
  void ReportInformation(AIArtHandle art, const char*, const char* text) override { Note("info", art, text); }
  void ReportWarning(AIArtHandle art, const char*, const char* text) override { Note("warning", art, text); }
  void ReportLevel7(AIArtHandle art, const char*, const char* text) override { Note("error", art, text); }
  struct Entry {
    std::string kind;
    AIArtHandle art;
    std::string text;
  };
  std::vector<Entry> entries;
  std::string label;

 private:
  void Note(const char* kind, AIArtHandle art, const char* text) { entries.push_back({kind, art, text}); }
};
