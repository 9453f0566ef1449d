// Character classes and one-to-one case mapping of UTF-16 units.
//
// Classes come from per-block tables for U+0000-U+00FF, U+0100-U+01FF, U+0300-U+03FF,
// U+0400-U+04FF and U+2400-U+24FF; units of other blocks have no class. The unit 0 counts as
// space. Case mapping moves a unit of the matching class by a per-unit offset of its page
// (pages U+00, U+01, U+03, U+04) and maps the circled letters U+24B6-U+24CF <-> U+24D0-U+24E9;
// every other unit is returned unchanged. One unit always maps to one unit.
#pragma once

#include <QXTypes/qx_types.h>

enum : QX_TUInt8 {
  QX_kCharUpper = 1,
  QX_kCharLower = 2,
  QX_kCharPunctuation = 4,
  QX_kCharSpace = 8,
  QX_kCharDigit = 64,
};

// The class bits of a unit (0 for units outside the tables).
QX_TUInt8 QX_CharClass(QX_TUnit unit);
bool QX_IsUpper(QX_TUnit unit);
bool QX_IsLower(QX_TUnit unit);
bool QX_IsDigit(QX_TUnit unit);
bool QX_IsPunctuation(QX_TUnit unit);
bool QX_IsSpace(QX_TUnit unit);
QX_TUnit QX_ToUpper(QX_TUnit unit);
QX_TUnit QX_ToLower(QX_TUnit unit);
