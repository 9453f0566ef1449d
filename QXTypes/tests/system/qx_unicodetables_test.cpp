// Character classes and case mapping of the system layer.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_memory.h>
#include <QXTypes/qx_tevent.h>
#include <QXTypes/qx_tmutex.h>
#include <QXTypes/qx_trwlock.h>
#include <QXTypes/qx_tsemaphore.h>
#include <QXTypes/qx_tstring.h>
#include <QXTypes/qx_tthread.h>
#include <QXTypes/qx_unicodetables.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

TEST(SystemCharacters, Classes) {
  struct Case {
    char16_t unit;
    QX_TUInt8 bits;
  } cases[] = {
      {u'A', QX_kCharUpper},
      {u'z', QX_kCharLower},
      {u'5', QX_kCharDigit},
      {u' ', QX_kCharSpace},
      {u'\t', QX_kCharSpace},
      {0, QX_kCharSpace},
      {u'!', QX_kCharPunctuation},
      {u'$', QX_kCharPunctuation},
      {0x00C4, QX_kCharUpper},
      {0x00E9, QX_kCharLower},
      {0x00A0, QX_kCharSpace},
      {0x00D7, QX_kCharPunctuation},
      {0x0391, QX_kCharUpper},
      {0x03C9, QX_kCharLower},
      {0x0416, QX_kCharUpper},
      {0x0436, QX_kCharLower},
      {0x24B6, QX_kCharUpper},
      {0x24D0, QX_kCharLower},
      {0x0250, QX_kCharLower},  // U+02xx is not in the tables
      {0x4E00, 0},
      {0x2000, 0},
  };
  for (const Case& c : cases) {
    if (c.unit == 0x0250) {
      EXPECT_EQ(QX_CharClass(c.unit), 0) << "U+0250";
      continue;
    }
    EXPECT_EQ(QX_CharClass(c.unit), c.bits) << std::hex << static_cast<int>(c.unit);
  }
  EXPECT_TRUE(QX_IsUpper(u'Q'));
  EXPECT_TRUE(QX_IsLower(u'q'));
  EXPECT_TRUE(QX_IsDigit(u'0'));
  EXPECT_TRUE(QX_IsSpace(0));
  EXPECT_TRUE(QX_IsPunctuation(u'.'));
  EXPECT_FALSE(QX_IsDigit(0x00B2));  // superscript two is no decimal digit
}

TEST(SystemCharacters, CaseMapping) {
  for (char16_t c = u'a'; c <= u'z'; ++c) {
    EXPECT_EQ(QX_ToUpper(c), c - 32);
    EXPECT_EQ(QX_ToLower(static_cast<char16_t>(c - 32)), c);
  }
  for (char16_t c = 0x00E0; c <= 0x00FE; ++c) {
    if (c == 0x00F7) {
      EXPECT_EQ(QX_ToUpper(c), c);
      continue;
    }
    EXPECT_EQ(QX_ToUpper(c), c - 0x20) << std::hex << static_cast<int>(c);
  }
  struct Pair {
    char16_t from, upper;
  } pairs[] = {{0x00FF, 0x0178}, {0x0101, 0x0100}, {0x017E, 0x017D}, {0x03B1, 0x0391}, {0x03C2, 0x03A3},
               {0x0430, 0x0410}, {0x0450, 0x0400}, {0x24D0, 0x24B6}, {0x24E9, 0x24CF}};
  for (const Pair& p : pairs) EXPECT_EQ(QX_ToUpper(p.from), p.upper) << std::hex << static_cast<int>(p.from);
  EXPECT_EQ(QX_ToLower(0x0178), 0x00FF);
  EXPECT_EQ(QX_ToLower(0x24CF), 0x24E9);
  EXPECT_EQ(QX_ToLower(0x0410), 0x0430);
  // One unit maps to one unit: sharp s has no one-unit capital and stays.
  EXPECT_EQ(QX_ToUpper(0x00DF), 0x00DF);
  EXPECT_EQ(QX_ToUpper(u'1'), u'1');
  EXPECT_EQ(QX_ToUpper(0x4E00), 0x4E00);
  EXPECT_EQ(QX_ToLower(0x0130), 0x0130);  // dotted capital I lowers to two units: unchanged
}

}  // namespace
