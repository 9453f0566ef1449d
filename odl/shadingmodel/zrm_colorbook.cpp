#include "odl/zrm_colorbook.h"

#include <cstring>

#include "libgro/gro_spottable.h"

namespace {

// The book's number of a row: the spot table marks colours known only by name with bit 15.
int32_t BookNumber(int32_t stored) { return (stored & kGRO_SpotNameOnly) ? 0 : stored; }

// The first row matching, by index; -1 when none.
template <class Match>
int FindRow(Match match) {
  int32_t code = 0, number = 0;
  char name[kGRO_SpotNameMax + 1];
  for (int i = 0; gro_spot_table_row(i, &code, &number, name); ++i)
    if (match(code, BookNumber(number), name)) return i;
  return -1;
}

}  // namespace

char ZRM_ColorBookLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int32_t ZRM_ColorBookNameOfId(int32_t id, char* name) {
  const int32_t wanted = id & 0xFFFF;
  const int row = FindRow([&](int32_t code, int32_t, const char*) { return code == wanted; });
  if (row < 0) return -1;
  int32_t number = 0;
  char found[kGRO_SpotNameMax + 1];
  gro_spot_table_row(row, nullptr, &number, found);
  if (name) std::memcpy(name, found, std::strlen(found) + 1);
  return BookNumber(number);
}

int32_t ZRM_ColorBookNumberOfId(int32_t id) { return ZRM_ColorBookNameOfId(id, nullptr); }

int32_t ZRM_ColorBookIdOfNumber(int32_t number) {
  const int32_t wanted = number & 0xFFFF;
  int32_t code = -1;
  const int row = FindRow([&](int32_t c, int32_t n, const char*) {
    code = c;
    return n == wanted;
  });
  return row < 0 ? -1 : code;
}

int32_t ZRM_ColorBookNameOfNumber(int32_t number, char* name) {
  const int32_t wanted = number & 0xFFFF;
  const int row = FindRow([&](int32_t, int32_t n, const char*) { return n == wanted; });
  if (row < 0) {
    if (name) std::memcpy(name, "???", 4);
    return -1;
  }
  if (name) gro_spot_table_row(row, nullptr, nullptr, name);
  return wanted;
}

namespace {

// Whole names equal but for the case of A to Z.
bool SameName(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (ZRM_ColorBookLower(*a) != ZRM_ColorBookLower(*b)) return false;
  return *a == *b;
}

int32_t IdOfWholeName(const char* name) {
  int32_t code = -1;
  const int row = FindRow([&](int32_t c, int32_t, const char* n) {
    code = c;
    return SameName(n, name);
  });
  return row < 0 ? -1 : code;
}

}  // namespace

int32_t ZRM_ColorBookIdOfName(const char* name) {
  if (!name) return -1;
  if (const int32_t id = IdOfWholeName(name); id != -1) return id;
  // A name no row has is tried as a whole abbreviation; one without a full name finds nothing.
  char shortName[kGRO_SpotNameMax + 1], full[kGRO_SpotNameMax + 1];
  for (int i = 0; gro_spot_abbreviation(i, shortName, full); ++i)
    if (SameName(shortName, name)) return *full ? IdOfWholeName(full) : -1;
  return -1;
}
