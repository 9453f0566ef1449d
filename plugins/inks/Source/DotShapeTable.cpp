// The dot-shape table: 256 slots of a dot-shape code (1 to 8 upper-case letters and digits) and
// an optional display name. Slot 0 is empty. Codes are compared without regard to case.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "ZRBaseInk.h"

namespace {

// A slot's position is the index that the functions below take and return, so inserting or
// reordering rows changes what an index means. Rows with a code but no name are valid codes
// without a display name; rows with neither are free.
const DotShapeTable kDotShapes = {
    {nullptr, nullptr},
    {"R", "Round"},
    {"E", "Elliptical"},
    {"S", "Square"},
    {"L", "Line"},
    {"D", "Diamond"},
    {"C", "Cross"},
    {"RE", "Round Elliptical"},
    {"ES", "Euclidean Square"},
    {"SR", "Square Round"},
    {"LI", "Line Inverted"},
    {"CR", "Circle"},
    {"CE", "Chain Elliptical"},
    {"OV", "Oval"},
    {"TR", "Triangle"},
    {"HX", "Hexagon"},
    {"RS", "Rhomboid"},
    {"DC", "Double Dot"},
    {"GR", "Grain"},
    {"SW", "Swirl"},
    {"WV", "Wave"},
    {"LR", "Line Round"},
    {"LS", "Line Square"},
    {"CL", "Cosine Line"},
    {"EL", "Ellipse Linear"},
    {"ER", "Elliptical Round"},
    {"DS", "Diamond Square"},
    {"SQ", "Simple Square"},
    {"SD", "Simple Dot"},
    {"IR", "Inverted Round"},
    {"IE", "Inverted Elliptical"},
    {"IS", "Inverted Square"},
    {"ID", "Inverted Diamond"},
    {"HR", "Hybrid Round"},
    {"HE", "Hybrid Elliptical"},
    {"HS", "Hybrid Square"},
    {"FM", "Frequency Modulated"},
    {"FM2", "Frequency Modulated 2"},
    {"SFM", "Second Order FM"},
    {"XR", "Cross Round"},
    {"XE", "Cross Elliptical"},
    {"TB", "Top Beam"},
    {"BB", "Bottom Beam"},
    {"PR", "Pearl Round"},
    {"PE", "Pearl Elliptical"},
    {"CCR", "Concentric Round"},
    {"CCS", "Concentric Square"},
    {"STR", "Star"},
    {"OCT", "Octagon"},
    {"GRD", "Grid"},
    {"BRK", "Brick"},
    {"MOS", "Mosaic"},
    {"STC", "Stochastic"},
    {"QRS1", nullptr},
    {"QRE1", nullptr},
    {"QRC1", nullptr},
    {"QRL1", nullptr},
    {"QHR1", nullptr},
    {"QHE1", nullptr},
    {"QHS1", nullptr},
    {"QXR1", nullptr},
    {"QXE1", nullptr},
    {"QXS1", nullptr},
    {"QFM1", nullptr},
    {"QST1", nullptr},
    {"QRS2", nullptr},
    {"QRE2", nullptr},
    {"QRC2", nullptr},
    {"QRL2", nullptr},
    {"QHR2", nullptr},
    {"QHE2", nullptr},
    {"QHS2", nullptr},
    {"QXR2", nullptr},
    {"QXE2", nullptr},
    {"QXS2", nullptr},
    {"QFM2", nullptr},
    {"QST2", nullptr},
    {"QRS3", nullptr},
    {"QRE3", nullptr},
    {"QRC3", nullptr},
    {"QRL3", nullptr},
    {"QHR3", nullptr},
    {"QHE3", nullptr},
    {"QHS3", nullptr},
    {"QXR3", nullptr},
    {"QXE3", nullptr},
    {"QXS3", nullptr},
    {"QFM3", nullptr},
    {"QST3", nullptr},
    {"QRS4", nullptr},
    {"QRE4", nullptr},
    {"QRC4", nullptr},
    {"QRL4", nullptr},
    {"QHR4", nullptr},
    {"QHE4", nullptr},
    {"QHS4", nullptr},
    {"QXR4", nullptr},
    {"QXE4", nullptr},
    {"QXS4", nullptr},
    {"QFM4", nullptr},
    {"QST4", nullptr},
    {"QRS5", nullptr},
    {"QRE5", nullptr},
    {"QRC5", nullptr},
    {"QRL5", nullptr},
    {"QHR5", nullptr},
    {"QHE5", nullptr},
    {"QHS5", nullptr},
    {"QXR5", nullptr},
    {"QXE5", nullptr},
    {"QXS5", nullptr},
    {"QFM5", nullptr},
    {"QST5", nullptr},
    {"QRS6", nullptr},
    {"QRE6", nullptr},
    {"QRC6", nullptr},
    {"QRL6", nullptr},
    {"QHR6", nullptr},
    {"QHE6", nullptr},
    {"QHS6", nullptr},
    {"QXR6", nullptr},
    {"QXE6", nullptr},
    {"QXS6", nullptr},
    {"QFM6", nullptr},
    {"QST6", nullptr},
    {"QRS7", nullptr},
    {"QRE7", nullptr},
    {"QRC7", nullptr},
    {"QRL7", nullptr},
    {"QHR7", nullptr},
    {"QHE7", nullptr},
    {"QHS7", nullptr},
    {"QXR7", nullptr},
    {"QXE7", nullptr},
    {"QXS7", nullptr},
    {"QFM7", nullptr},
    {"QST7", nullptr},
    {"QRS8", nullptr},
    {"QRE8", nullptr},
    {"QRC8", nullptr},
    {"QRL8", nullptr},
    {"QHR8", nullptr},
    {"QHE8", nullptr},
    {"QHS8", nullptr},
    {"QXR8", nullptr},
    {"QXE8", nullptr},
    {"QXS8", nullptr},
    {"QFM8", nullptr},
    {"QST8", nullptr},
    {"QRS9", nullptr},
    {"QRE9", nullptr},
    {"QRC9", nullptr},
    {"QRL9", nullptr},
    {"QHR9", nullptr},
    {"QHE9", nullptr},
    {"QHS9", nullptr},
    {"QXR9", nullptr},
    {"QXE9", nullptr},
    {"QXS9", nullptr},
    {"QFM9", nullptr},
    {"QST9", nullptr},
    {"QRS10", nullptr},
    {"QRE10", nullptr},
    {"QRC10", nullptr},
    {"QRL10", nullptr},
    {"QHR10", nullptr},
    {"QHE10", nullptr},
    {"QHS10", nullptr},
    {"QXR10", nullptr},
    {"QXE10", nullptr},
    {"QXS10", nullptr},
    {"QFM10", nullptr},
    {"QST10", nullptr},
    {"QRS11", nullptr},
    {"QRE11", nullptr},
    {"QRC11", nullptr},
    {"QRL11", nullptr},
    {"QHR11", nullptr},
    {"QHE11", nullptr},
    {"QHS11", nullptr},
    {"QXR11", nullptr},
    {"QXE11", nullptr},
    {"QXS11", nullptr},
    {"QFM11", nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
};

}  // namespace

const DotShapeTable& GetDotShapeTable() { return kDotShapes; }

// Returns the slot of a code, or -1 for null or an unknown code. The whole text must match, so
// "re" gives slot 7 and does not stop at "R" in slot 1.
int LookupDotShapeCode(const char* code) {
  if (!code) return -1;
  // Free slots have a null code and must be skipped before the comparison. No code in the table is
  // empty, so an empty text finds nothing.
  for (int i = 0; i < 256; ++i)
    if (kDotShapes[i].code && strcasecmp(kDotShapes[i].code, code) == 0) return i;
  return -1;
}

// The buffer must hold kZRDotShapeBytes. It is emptied first, so a failed call leaves an empty
// string and not old contents.
bool GetDotShapeCodeByIndex(ASUInt32 index, char* out) {
  out[0] = 0;
  // The index is unsigned, so a negative value converted by a caller turns into a large one and
  // fails this test as well.
  if (index > 255 || !kDotShapes[index].code) return false;
  std::snprintf(out, kZRDotShapeBytes, "%s", kDotShapes[index].code);
  return true;
}

// Null means either an index out of range or a slot without a display name; the caller can't tell
// the two apart.
const char* DotShapeNameAt(ASUInt32 index) { return index > 255 ? nullptr : kDotShapes[index].name; }

void DotShapeCodeAt(ASUInt32 index, char* out) { GetDotShapeCodeByIndex(index, out); }

// The buffer must hold kZRNameBytes. A slot without a name gives an empty string, not the code.
void DotShapeNameAt(ASUInt32 index, char* out) {
  const char* name = DotShapeNameAt(index);
  std::snprintf(out, kZRNameBytes, "%s", name ? name : "");
}

// Slot 7 gives "Round Elliptical (RE)". A slot that has a code but no name gives false and an
// empty string, so a caller that wants some text for it has to ask for the code.
bool GetDotShapeDisplayNameByIndex(ASInt32 index, char* out) {
  out[0] = 0;
  // This index is signed, unlike in the functions above, so negative values need their own test
  // before the table is read.
  if (index < 0 || index > 255 || !kDotShapes[index].code || !kDotShapes[index].name) return false;
  std::snprintf(out, kZRNameBytes, "%s (%s)", kDotShapes[index].name, kDotShapes[index].code);
  return true;
}

// Always leaves some text for a given code: the display form with true, or the code itself with
// false when it is unknown or has no name. The buffer must hold kZRNameBytes.
bool GetDotShapeDisplayName(const char* code, char* out) {
  int i = LookupDotShapeCode(code);
  if (i >= 0 && kDotShapes[i].name) {
    // The caller's spelling goes into the brackets, not the table's: "re" gives "Round Elliptical
    // (re)". ParseDotShapeDisplayName still reads that back, since the lookup ignores case.
    std::snprintf(out, kZRNameBytes, "%s (%s)", kDotShapes[i].name, code);
    return true;
  }
  ZRCopyText(out, code, kZRDotShapeBytes);
  return false;
}

// The reverse of the display form: "Round Elliptical (re)" gives "RE" and true. True means that a
// bracketed code was recognised; a bare code such as "re" is also turned into "RE", but the result
// is false. The code buffer must hold kZRDotShapeBytes.
bool ParseDotShapeDisplayName(const char* text, char* code) {
  if (!text) text = "";
  // The last bracket is taken because the code stands at the end, after a name that may have
  // brackets of its own. A bracket at the very start has no name before it and is not read as a
  // display form.
  const char* open = std::strrchr(text, '(');
  if (open && open != text) {
    const char* close = std::strchr(open + 1, ')');
    // Without a closing bracket, everything after the opening one is taken as the code.
    size_t n = close ? static_cast<size_t>(close - open - 1) : std::strlen(open + 1);
    // A part longer than a code field is no code.
    if (n < kZRDotShapeBytes) {
      char part[kZRDotShapeBytes];
      std::memcpy(part, open + 1, n);
      part[n] = 0;
      int i = LookupDotShapeCode(part);
      if (i >= 0) {
        // Copying from the table rather than from the text gives the code in the table's own upper
        // case.
        GetDotShapeCodeByIndex(static_cast<ASUInt32>(i), code);
        return true;
      }
    }
  }
  // Reached when no bracketed code was recognised: the whole text is tried as a code, and text
  // that is no code is handed back as it is, within the size of a code field.
  int i = LookupDotShapeCode(text);
  if (i >= 0)
    GetDotShapeCodeByIndex(static_cast<ASUInt32>(i), code);
  else
    ZRCopyText(code, text, kZRDotShapeBytes);
  return false;
}
