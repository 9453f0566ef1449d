// Base inks and ink mixes: the plug-in's table of up to 26 base inks (letters a to z) read from
// the document's "@QX:B%c:%s" swatches, and the arithmetic on mix names "@QX:M:" + a spec of
// components (an amount of 1 to 99 and a letter, or a letter alone for 100 %).
#pragma once

#include <cstdint>
#include <string>

#include "qxhost/ai_types.h"

constexpr int kZRBaseInkCount = 26;
constexpr int kZRBaseInkNameChars = 35;
constexpr size_t kZRMixNameMax = 255;  // a longer mix name would be another mix: refused

constexpr ASErr kZRDuplicateBaseInk = QXFourCC("DBLI");
constexpr ASErr kZRAlreadyBaseInk = QXFourCC("INAA");
constexpr ASErr kZRNameTooLong = QXFourCC("NTLG");
constexpr ASErr kZRBaseInksFull = QXFourCC("LSFL");
// An ink of a mix has no colour definition in the document (its base-ink colour is missing and
// it is no process name): the mix's values cannot be computed.
constexpr ASErr kZRNoBaseInkColour = QXFourCC("NBIC");

// One entry of the process-wide base-ink table: letter 'a' + index, meaningful only when the
// name is not empty (an empty name marks a free entry). Filled entries run from entry 0.
struct BaseInkEntry {
  char letter = 0;
  int32_t index = 0;
  char name[kZRBaseInkNameChars + 1] = {};
};
// The table itself: one for the plug-in process, 26 entries in letter order.
using BaseInkTable = BaseInkEntry[kZRBaseInkCount];
const BaseInkTable& GetBaseInkTable();

ASErr LoadBaseInks();
int CountBaseInks();
// The name of entry index ("" for a free entry or an index outside 0..25).
std::string BaseInkName(int index);
// The letter of the base ink of that name, 0 when none.
char BaseInkLetter(const char* name);
void ClearBaseInks();
// Makes the ink a base ink: its "@QX:B" colour and swatch, then its entry. An ink whose colour
// the host does not create gets no entry: a letter without a colour could not be computed in a
// mix, and the next load of the table would give it to another ink.
ASErr AddBaseInk(const char* name);
// The fixed definition of a process name ("Process Cyan" ... "Polytinta Orange"); false otherwise.
bool ProcessNameDefinition(const char* name, AICustomColor* def);

bool NormaliseMixName(std::string& name);
bool MixHasNonProcessInk(const std::string& name);
// Adds amount (a fraction) of base ink letter to the mix name; false when the name would grow
// beyond kZRMixNameMax (the name is left as it was).
bool AddAmountToMix(std::string& name, char letter, double amount);
