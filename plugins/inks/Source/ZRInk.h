// The inks one host colour prints with: grey and four-colour components, spot custom colours
// with their tint, global process colours, the registration colour, and the program's own
// custom colours, base inks "@QX:B%c:%s" and ink mixes "@QX:M:" followed by a mix spec of
// percentages and base-ink letters. A set holds at most 26 inks.
#pragma once

#include "ZRBaseInk.h"

class ZRInkRecordList;

constexpr int kZRMaxSetInks = 26;
// A colour mix holds at most 16 inks: a mix spec naming more is not one this program made.
constexpr int kZRMaxMixInks = 16;

class ZRInk {
 public:
  ZRInk(const AIColor& colour, ZRInkRecordList* owner, bool expandRegistration, ASUInt8* registrationMet,
        bool keepEmpty);
  ZRInk(AICustomColorHandle handle, ZRInkRecordList* owner, bool expandRegistration, ASUInt8* registrationMet,
        bool keepEmpty);
  // The inks of a gradient stop's colour.
  ZRInk(const AIGradientStop& stop, ZRInkRecordList* owner, bool expandRegistration, ASUInt8* registrationMet,
        bool keepEmpty);
  // The inks of a custom colour record (a mix spec read from its name, else the record itself
  // as one spot ink at full strength).
  ZRInk(const struct ZRW_CustomColorRecord& record, ZRInkRecordList* owner, bool expandRegistration,
        ASUInt8* registrationMet, bool keepEmpty);
  virtual ~ZRInk();
  ZRInk(const ZRInk&) = delete;
  ZRInk& operator=(const ZRInk&) = delete;

  int Count() const { return count_; }
  ZRBaseInk* At(int i) { return i >= 0 && i < count_ ? Slot(i) : nullptr; }
  ASUInt8 RegistrationMet() const { return registrationMet_ ? *registrationMet_ : 0; }

  // Reads a mix spec: (percentage, letter) pairs; false when the name is no mix or names more
  // than kZRMaxMixInks base inks (the parts are then left empty).
  static bool ParseMixSpec(const char* name, std::vector<std::pair<int, char>>& parts);
  // True for a mix name whose spec names more than kZRMaxMixInks base inks.
  static bool TooManyMixInks(const char* name);

 private:
  void AddColorInks(const AIColor& colour);
  void AddCustomColorInks(const AIColor* colour, AICustomColorHandle handle, double tint);
  bool AddMixInks(const char* name, const AIColor* colour);
  void AddRegistrationInks();
  static void ReportOversizedMix(const char* name);
  void ScaleProcessTints(double tint, int from);
  ZRBaseInk* AddProcess(int index, double tint);
  ZRBaseInk* Add(const char* name);

  // The records are made as they are filled: most colours are one or four inks, and a record
  // is large.
  ZRBaseInk* Slot(int i) { return reinterpret_cast<ZRBaseInk*>(storage_ + static_cast<size_t>(i) * sizeof(ZRBaseInk)); }
  int count_ = 0;
  alignas(ZRBaseInk) unsigned char storage_[kZRMaxSetInks * sizeof(ZRBaseInk)];
  bool expandRegistration_;
  ASUInt8* registrationMet_;
  bool keepEmpty_;
  ZRInkRecordList* owner_;
};

// The first swatch of the current document named "@QX:B<letter>..." : its ink name (from the
// eighth character) and colour.
bool FindBaseSwatch(char letter, char* name, AIColor* colour);
// Three values of a colour made four-colour through "AI Color Conversion Suite" (Lab by way of
// RGB); false when the host cannot convert.
bool ConvertRGBToCMYK(const AIFloat* rgb, AIFourColorStyle& out);
bool ConvertLabToCMYK(const AIFloat* lab, AIFourColorStyle& out);
