// Follows the workflow server's job events and loads the ink setup of the tracked job into the
// library table the ink match compares with.
#pragma once

#include <string>

#include "OutsideSuites.h"

class JobSetupTracker {
 public:
  JobSetupTracker() = default;
  // Tracking the active document's job is not switched on in this system: always false.
  bool OnDocumentNotification(const char* type, bool saved);
  // True when the event carried a new job ink setup for the tracked job.
  bool OnBrokerEvent(KTWDictRef event);
  void SetJobId(const std::string& id) { jobId_ = id; }

 private:
  std::string jobId_;
  bool trackDocument_ = false, trackSave_ = false;
};

// Reads the job inks of an array into the library table ("all" completes the later records).
void LoadJobInks(const KTWDictSuite* dict, const KTWArraySuite* array, KTWArrayRef inks);
