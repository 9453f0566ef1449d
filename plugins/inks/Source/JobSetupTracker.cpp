/*
 * Filters broker events down to ink setups of the tracked job and turns their array into library
 * ink records. An event must match the job ID and then the operation before the shared table is
 * touched. The table is then cleared and refilled in array order, with missing values taken from
 * the latest preceding "all" record.
 */
#include "JobSetupTracker.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "LibraryMatch.h"

bool JobSetupTracker::OnDocumentNotification(const char*, bool) {
  if (!trackDocument_ || !trackSave_) return false;
  return false;
}

bool JobSetupTracker::OnBrokerEvent(KTWDictRef event) {
  const KTWDictSuite* dict = nullptr;
  const KTWArraySuite* array = nullptr;
  if (!GetServerSuites(&dict, &array) || !event) return false;
  char text[64] = {};
  if (!dict->GetText || dict->GetText(event, "ID", text, sizeof text)) return false;
  text[sizeof text - 1] = 0;
  if (jobId_ != text) return false;
  char op[64] = {};
  if (dict->GetText(event, "Operation", op, sizeof op)) return false;
  op[sizeof op - 1] = 0;
  if (std::strcmp(op, "JobInksSet") != 0) return false;
  // Old records are dropped before the new array is fetched, so an event without JobInks returns
  // false and leaves the table empty.
  ClearLibraryInkRecords();
  KTWArrayRef inks = nullptr;
  if (!dict->GetArray || dict->GetArray(event, "JobInks", &inks) || !inks) return false;
  LoadJobInks(dict, array, inks);
  return true;
}

void LoadJobInks(const KTWDictSuite* dict, const KTWArraySuite* array, KTWArrayRef inks) {
  LibraryInkRecord defaults;
  ASInt32 count = 0;
  if (!array->Count || array->Count(inks, &count)) return;
  for (ASInt32 i = 0; i < count && i < 100000; ++i) {
    KTWDictRef e = nullptr;
    if (!array->GetDict || array->GetDict(inks, i, &e) || !e) continue;
    LibraryInkRecord r;
    auto text = [&](const char* key, size_t size, std::string& out) {
      char buf[257] = {};
      // At most 256 bytes are requested, leaving the last of the 257 for the terminator; a failed
      // read keeps the output string as it was.
      size_t n = size < sizeof buf ? size : sizeof buf - 1;
      if (!dict->GetText(e, key, buf, static_cast<ASInt32>(n))) {
        buf[n] = 0;
        out = buf;
      }
    };
    std::string name;
    text("ColorName", 256, name);
    text("ColorType", 128, r.colorType);
    text("ColorBook", 128, r.colorBook);
    text("SpotFunction", 128, r.spotFunction);
    text("PrintingMethod", 128, r.printingMethod);
    double v = 0;
    if (dict->GetDouble && !dict->GetDouble(e, "Frequency", &v)) r.frequency = v;
    if (dict->GetDouble && !dict->GetDouble(e, "Angle", &v)) r.angle = v;
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // A slash followed only by digits is cut off, so "spot red/2" becomes "spot red" while
    // "red/blue" stays whole.
    size_t slash = name.rfind('/');
    if (slash != std::string::npos &&
        name.find_first_not_of("0123456789", slash + 1) == std::string::npos)
      name.resize(slash);
    // This record is not added itself and affects only later entries, so it has to precede the
    // inks it completes.
    if (name == "all") {
      defaults = r;
      continue;
    }
    // An angle of -999 and a frequency of 0 count as not set; the tolerance absorbs floating-point
    // error. An angle of 0 is a real value and is kept.
    if (std::fabs(r.angle + 999) < 0.001) r.angle = defaults.angle;
    if (std::fabs(r.frequency) < 0.001) r.frequency = defaults.frequency;
    if (r.printingMethod.empty()) r.printingMethod = defaults.printingMethod;
    AddLibraryInkRecord(name, r);
  }
}
