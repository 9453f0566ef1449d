// The library match of inks and screenings against the ink library of the current print job,
// and the consistency check that drops screenings no art uses any more.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ZRBaseInk.h"

struct LibraryInkRecord {
  std::string colorBook, colorType;
  double angle = -999, frequency = 0;
  std::string spotFunction, printingMethod;
};

void AddLibraryInkRecord(const std::string& key, const LibraryInkRecord& record);
using LibraryInkRecordRange = std::pair<std::multimap<std::string, LibraryInkRecord>::const_iterator,
                                        std::multimap<std::string, LibraryInkRecord>::const_iterator>;
// The records stored under exactly that key, in the order they were added.
LibraryInkRecordRange FindLibraryInkRecords(const std::string& key);
void ClearLibraryInkRecords();
void SetLibraryMatchingEnabled(bool on);
bool LibraryMatchingEnabled();
// The library key of an ink: its name without "Process " for process inks, in lower case.
std::string LibraryKey(const ZRBaseInk& ink);
void UpdateInkLibraryMatch(ZRBaseInk& ink);
void UpdateExceptionalLibraryMatch(ZRBaseInk& ink, ASInt32 handle);  // 0: every screening
void RecomputeAllLibraryMatches();
// Drops the screenings no art of the document is tagged with, from the inks and the database.
std::vector<AIArtHandle> ScreeningWalkArt();
void CheckInkConsistency();
void RemoveExceptionalInkRecord(const char* name, ASInt32 handle);
