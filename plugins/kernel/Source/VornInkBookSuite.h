// The ink-book suite object: the colour database's books in three sorted lists (standard,
// write-protected, other) behind one flat index, the ink records of book positions, and the
// document's record of which book each colour name came from ("VB_InkBooksList").
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "QuorKernelSuites.h"

class QuorPlugin;

struct VornInkRecord {
  std::u16string wideName;
  std::string name;
  VornInkColorRecord colour;
  double opacity = -1;
};

class VornInkBookSuiteImpl {
 public:
  // The process-wide object: made and published once; a later plug-in object takes it over.
  static VornInkBookSuiteImpl* Create(QuorPlugin* owner);
  static VornInkBookSuiteImpl* Instance();
  // The plug-in object goes: its published block stays with the host, and the next plug-in
  // object of this module (a later load in the same process) publishes the suite anew.
  static void ForgetPublication(QuorPlugin* owner);
  virtual ~VornInkBookSuiteImpl() = default;

  bool IsPublished() const { return block_ != nullptr; }
  const VornInkBookSuite* Block() const { return block_; }
  int32_t LoadBookLists();
  void ClearBookLists();
  bool EnsureBookLists();

  int32_t CountBooks() const;
  const char* BookName(int32_t index) const;  // null for an index that names no book
  int32_t FindBook(const char* name) const;
  const std::u16string* BookWideName(int32_t index);
  VornInkRecord* GetInkRecord(const VornInkHandle* ink);
  const std::vector<std::string>* GetBookColorNames(int32_t index);
  const std::vector<std::string>& OtherBooks() const { return other_; }

  // The process list of GetProcessInk and its colour name.
  std::string processInkName;
  std::vector<std::string> processInkBooks;

 private:
  VornInkBookSuiteImpl() = default;
  void Publish(QuorPlugin* owner);

  QuorPlugin* owner_ = nullptr;
  VornInkBookSuite* block_ = nullptr;
  std::vector<std::string> standard_, protected_, other_;
  std::vector<std::u16string> wideNames_;
  std::map<std::string, std::vector<std::string>> colourNames_;
  std::map<int32_t, std::map<int32_t, std::map<int32_t, std::map<int32_t, VornInkRecord>>>> records_;
};

// The suite's procedures, for the tests of this plug-in (the other plug-ins go through the host).
const VornInkBookSuite& VornInkBookSuite_Procedures();

// The colour process that describes the host's working CMYK profile, for the working-space
// values of colours (GetColorWorkingCMYK); null or "" while none is known.
void VornInkBookSuite_SetWorkingCMYKProcess(const char* process);

// A new swatch's ink joins the document's ink list as an opaque ink (angle 45, ruling 120, no
// dot shape) through the ink manager's "QD Ink Suite" when the ink's opacity is above 0.02.
// True when the ink was handed to the suite; false while no plug-in publishes it.
bool VornInkBookSuite_AddOpaqueInk(const char* swatchName, double opacity);

// The ink manager's "QD Ink Suite", acquired once and kept; null while no plug-in publishes it.
struct ZR_InkSuite;
const ZR_InkSuite* VornInkBookSuite_InkSuite();
