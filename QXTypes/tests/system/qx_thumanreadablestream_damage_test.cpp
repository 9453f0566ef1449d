// Hostile typed text: deep nesting and random damage never crash or read out of bounds; they end
// in an exception of the family.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_module.h>
#include <QXTypes/qx_streams.h>
#include <QXTypes/qx_tarray.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_tdict.h>
#include <QXTypes/qx_thumanreadablestream.h>
#include <QXTypes/qx_tlist.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Feeds hostile typed text to the list reader and accepts only a finished read or an exception of
// the family. The whole module is initialised first, because the text names several classes. One
// test nests lists very deeply; the other writes a nested value, proves that the sound text reads
// back, and then reads many damaged copies of it.
class HostileTypedText : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_qxtypes__()); }
};

}  // namespace

TEST_F(HostileTypedText, DeeplyNestedTypedTextIsRefused) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "QX_TList { ";
  QX_TMemoryStream m(text.data(), static_cast<QX_TUInt32>(text.size()));
  QX_THumanReadableStream s(&m);
  QX_TList list;
  EXPECT_THROW(s.ReadHumanReadable(list), QX_EException);
}

TEST_F(HostileTypedText, RandomDamageOfTypedText) {
  QX_TList inner;
  inner.Append(QX_TAny(u"q\"uote \xE9"));
  inner.Append(QX_TAny(QX_TDouble(2.5)));
  inner.Append(QX_TAny(QX_TInt64(-7)));
  QX_TDict dict;
  dict.Set("list", QX_TAny(inner));
  QX_TArray array(0, 2);
  array[1] = QX_TAny(dict);
  QX_TList outer;
  outer.Append(QX_TAny(array));
  outer.Append(QX_TAny('x'));
  QX_TMemoryStream memory;
  {
    QX_THumanReadableStream writer(&memory);
    writer.WriteHumanReadable(outer);
  }
  const std::string good(reinterpret_cast<const char*>(memory.GetData()), memory.GetSize());
  {
    QX_TMemoryStream m(good.data(), static_cast<QX_TUInt32>(good.size()));
    QX_THumanReadableStream s(&m);
    QX_TList back;
    s.ReadHumanReadable(back);
    // Without this check the rounds below might start from text that was unreadable already and
    // prove little.
    EXPECT_TRUE(back == outer) << good;
  }
  // The fixed seed repeats the same damage on each run, so a failure can be reproduced.
  std::mt19937 random(99);
  const char alphabet[] = "{}[]=\"\\ \n0123456789-.abcQX_TListDictArrayUXBS'";
  for (int round = 0; round < 2000; ++round) {
    std::string bad = good;
    const int edits = 1 + static_cast<int>(random() % 3);
    // The characters come from the format itself, which keeps the damage close to valid syntax;
    // the "- 1" leaves out the terminating null.
    for (int e = 0; e < edits; ++e) bad[random() % bad.size()] = alphabet[random() % (sizeof alphabet - 1)];
    // About one round in four is also cut to between 0 and size - 1 characters, so empty text can
    // occur.
    if (random() % 4 == 0) bad.resize(random() % bad.size());
    QX_TMemoryStream m(bad.data(), static_cast<QX_TUInt32>(bad.size()));
    QX_THumanReadableStream s(&m);
    QX_TList target;
    try {
      // Damaged text may still be valid, so a successful read passes too.
      s.ReadHumanReadable(target);
    } catch (const QX_EException&) {
    }
  }
}
