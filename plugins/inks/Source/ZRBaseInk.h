// The ink manager's record of one ink: its name, share, screening, type, printing method, host
// colour, process or spot, library match, base-ink letter and its exceptional screenings, with
// the change tracking and the per-name preference record that give the same ink the same
// properties in the next document. The record's stored form in a document dictionary (the
// "VUD_INK%d_*" keys) is part of every document the ink manager saved: keys, value texts and
// their order never change.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "qxhost/ai_types.h"

constexpr int kZRNameBytes = 256;      // name and printing method fields (255 characters)
constexpr int kZRDotShapeBytes = 132;  // dot-shape code field (131 characters)

enum : ASInt32 { kZRInkNormalType = 0, kZRInkOpaqueType = 1, kZRInkVarnishType = 2, kZRInkTechnicalType = 3 };

// Writes one string entry of the ink database (scrambled, see zrw_arttags.h) and counts the
// writes the host refused, so that a caller can tell whether a whole database was written.
void ZRInkStorePut(AIDictionaryRef dict, const char* key, const char* value);
int ZRInkStoreWriteFailures();

extern const char* const kZRProcessInkNames[4];  // "Process Cyan" ... "Process Black"
// Colour index 0..3 of a process ink name (exact), -1 for any other name.
int ZRProcessIndex(const char* name);
// The same ignoring case.
int ZRProcessIndexIgnoringCase(const char* name);
// A four-colour host colour with 1.0 in one channel.
AIColor ZRUnitProcessColor(int index);

// Copies at most capacity - 1 bytes of text, cut back to whole UTF-8 sequences, and ends it.
void ZRCopyText(char* to, const char* from, size_t capacity);

struct ZRExceptionalInk {
  float ruling = 0;
  float angle = 0;
  std::string dotShape;
  ASInt32 matchState = 3;
  ASInt32 matchDetail = 0;
  bool inUse = false;
  bool found = false;
  ZRExceptionalInk() = default;
  ZRExceptionalInk(float r, float a, const char* shape, bool used)
      : ruling(r < 0 ? 0 : r), angle(a), dotShape(shape ? shape : ""), inUse(used) {}
  // Equal for look-up: rulings and angles within 0.0001, the same dot-shape code.
  bool SameScreening(float r, float a, const char* shape) const;
};

class ZRInkRecordList;

class ZRBaseInk {
 public:
  ZRBaseInk();
  ZRBaseInk(const ZRBaseInk& other);
  ZRBaseInk& operator=(const ZRBaseInk& other) {
    CopyFrom(other);
    return *this;
  }
  // No virtual destructor: records are never destroyed through a base pointer.
  ~ZRBaseInk() = default;

  // The stored form in a document dictionary (see the .cpp for the keys).
  virtual void WriteToDictionary(AIDictionaryRef dict, int position);
  virtual void ReadFromDictionary(AIDictionaryRef dict, int position, int version);
  void RemoveFromDictionary(AIDictionaryRef dict, int position);

  void CopyFrom(const ZRBaseInk& other);

  const char* GetName() const { return name_; }
  void SetName(const char* name);
  double GetTint() const { return tint_; }
  void SetTint(double v);
  double GetOpacity() const { return opacity_; }
  void SetOpacity(double v);
  ASInt32 GetType() const { return type_; }
  void SetType(ASInt32 v);
  float GetRuling() const { return ruling_; }
  void SetRuling(float v);
  ASUInt32 GetRulingUnits() const { return rulingUnits_; }
  void SetRulingUnits(ASUInt32 v);
  const char* GetDotShape() const { return dotShape_; }
  void SetDotShape(const char* code);
  const char* GetPrintingMethod() const { return printingMethod_; }
  void SetPrintingMethod(const char* method);
  float GetAngle() const { return angle_; }
  void SetAngle(float v);
  const AIColor& GetColor() const { return color_; }
  void SetColor(const AIColor& c);  // also process or spot: spot exactly for a custom colour
  ASUInt32 GetProcessOrSpot() const { return processOrSpot_; }
  void SetProcessOrSpot(ASUInt32 v) { processOrSpot_ = v; }
  bool IsProcess() const { return processOrSpot_ == 0; }
  // Computes the match state and detail against the print job's ink library (LibraryMatch.cpp).
  void UpdateLibraryMatch();
  ASUInt32 GetMatchState() const { return matchState_; }
  ASUInt32 GetMatchDetail() const { return matchDetail_; }
  void SetMatch(ASUInt32 state, ASUInt32 detail) {
    matchState_ = state;
    matchDetail_ = detail;
  }
  bool IsBaseInk() const { return isBase_ != 0; }
  char GetBaseLetter() const { return letter_; }
  void SetBaseLetter(char letter);
  void ClearBaseInk();
  void SetBaseLetterChecked(char letter);
  void SetIsBaseInk(bool flag);
  bool IsModified() const { return modified_ != 0; }
  void SetModified(bool v) { modified_ = v; }
  bool IsWriteThrough() const { return writeThrough_ != 0; }
  void SetWriteThrough(bool v) { writeThrough_ = v; }
  bool IsInUse() const { return inUse_ != 0; }
  void SetInUse(bool v) { inUse_ = v; }
  bool FoundWhileUnused() const { return foundUnused_ != 0; }
  bool FoundWhileUsed() const { return foundUsed_ != 0; }
  void SetFoundWhileUnused(bool v) { foundUnused_ = v; }
  void SetFoundWhileUsed(bool v) { foundUsed_ = v; }
  bool GetPrint() const { return print_ != 0; }
  void SetPrint(bool v) { print_ = v; }
  bool MainScreeningUsed() const { return mainUsed_ != 0; }
  void SetMainScreeningUsed(bool v) { mainUsed_ = v; }
  bool IsScanDiscovered() const { return scanDiscovered_ != 0; }
  void SetScanDiscovered(bool v) { scanDiscovered_ = v; }

  // Preferences under "VelmoraLIVE/InkManager/Inks/<name>".
  void WritePreferences() const;
  void LoadDefaults();

  // The four process values of a spot ink (outputs untouched otherwise).
  void GetSpotCMYK(double& c, double& m, double& y, double& k) const;
  bool IsRegistrationSwatch() const;
  bool EnsureBaseSwatch(bool create);
  bool IsMetallic() const;

  // Exceptional screenings.
  const std::map<ASInt32, ZRExceptionalInk>& Exceptionals() const { return exceptionals_; }
  // handle of an equal screening (its in-use flag set) or of a new one under freeHandle.
  ASInt32 FindOrAddExceptional(float ruling, float angle, const char* shape, ASInt32 freeHandle);
  void SetExceptional(ASInt32 handle, const ZRExceptionalInk& e) {
    if (handle > 0) exceptionals_[handle] = e;
  }
  bool RemoveExceptional(ASInt32 handle) { return exceptionals_.erase(handle) != 0; }
  bool HasExceptional(ASInt32 handle) const { return exceptionals_.count(handle) != 0; }
  ZRExceptionalInk* Exceptional(ASInt32 handle);
  const ZRExceptionalInk* Exceptional(ASInt32 handle) const;
  void GetExceptionalHandles(std::vector<ASInt32>& out, bool inUseOnly) const;
  int CountExceptionals(bool notFoundOnly) const;
  ASInt32 FindEqualExceptional(float ruling, float angle, const char* shape) const;
  ASInt32 PromoteFirstExceptional();
  void MergeDuplicateScreenings(std::vector<std::pair<ASInt32, ASInt32>>& pairs);
  bool RemoveUnusedExceptionals();

  std::vector<ASInt32>& MetHandles() { return met_; }

  static constexpr int kMaxNameLength = kZRNameBytes;

 private:
  void WriteExceptionalRecords(AIDictionaryRef dict, int position);
  void ReadExceptionalRecords(AIDictionaryRef dict, int position, int bound);
  void RemoveExceptionalRecords(AIDictionaryRef dict, int position);
  void WriteColorRecord(AIDictionaryRef dict, int position);
  void ReadColorRecord(AIDictionaryRef dict, int position, int version);
  void RemoveColorRecord(AIDictionaryRef dict, int position);
  template <typename T>
  void Track(T& field, T value);

  char name_[kZRNameBytes] = {};
  double tint_ = 1.0;
  double opacity_ = 1.0;
  ASInt32 type_ = 0;
  float ruling_ = 120.0f;
  ASUInt32 rulingUnits_ = 0;
  char dotShape_[kZRDotShapeBytes] = {};
  char printingMethod_[kZRNameBytes] = {};
  float angle_ = 45.0f;
  AIColor color_{};
  ASUInt32 processOrSpot_ = 0;
  ASUInt32 matchState_ = 3;
  ASUInt32 matchDetail_ = 0;
  ASUInt32 isBase_ = 0;
  char letter_ = 0;
  ASUInt32 modified_ = 0;
  ASUInt32 writeThrough_ = 0;
  ASUInt32 inUse_ = 1;
  ASUInt32 foundUnused_ = 0;
  ASUInt32 foundUsed_ = 0;
  ASUInt32 print_ = 1;
  std::map<ASInt32, ZRExceptionalInk> exceptionals_;
  std::vector<ASInt32> met_;
  ASUInt8 mainUsed_ = 1;
  ASUInt8 scanDiscovered_ = 0;
};

// The dot-shape table: 256 slots, each a code (1 to 8 upper-case letters and digits) or none,
// and a display name or none. Slot 0 is empty.
struct DotShapeSlot {
  const char* code;
  const char* name;
};
using DotShapeTable = DotShapeSlot[256];
const DotShapeTable& GetDotShapeTable();
int LookupDotShapeCode(const char* code);  // index ignoring case, -1 when none
bool GetDotShapeCodeByIndex(ASUInt32 index, char* out);
bool GetDotShapeDisplayNameByIndex(ASInt32 index, char* out);
bool GetDotShapeDisplayName(const char* code, char* out);
bool ParseDotShapeDisplayName(const char* text, char* code);
const char* DotShapeNameAt(ASUInt32 index);  // display name or null
// The slot's code or display name copied to out (kZRDotShapeBytes, kZRNameBytes); the empty text
// for an index above 255 or a slot without one.
void DotShapeCodeAt(ASUInt32 index, char* out);
void DotShapeNameAt(ASUInt32 index, char* out);

// Default technical ink names: "TL Technical Ink %d", "TL Ink %d", "TL Darkest Ink".
bool IsDefaultTechnicalName(const char* name);
// Metallic colour-standard names (see ZRBaseInk::IsMetallic).
bool IsMetallicName(const char* name);
