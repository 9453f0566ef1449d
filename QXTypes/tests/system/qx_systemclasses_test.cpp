// The interfaces of the user, file information, queue and package classes: what casts by name
// answer, their packed and typed text round trips, and how a variant holding one prints and
// writes it.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_systemclasses.h>
#include <QXTypes/qx_tany.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_tdict.h>
#include <QXTypes/qx_tfileinfo.h>
#include <QXTypes/qx_thumanreadablestream.h>
#include <QXTypes/qx_tqueue.h>
#include <QXTypes/qx_streams.h>
#include <QXTypes/qx_tstring.h>
#include <QXTypes/qx_tuserinfo.h>

#include <gtest/gtest.h>

#include "system_support.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

class SystemInterfaces : public SystemClassesTest {};

std::string TypedText(const QX_IHumanReadable& object) {
  QX_TMemoryStream out;
  QX_THumanReadableStream writer(&out);
  writer.WriteHumanReadable(object);
  return std::string(reinterpret_cast<const char*>(out.GetData()), out.GetSize());
}

std::unique_ptr<QX_IInterface> ReadOne(const std::string& text) {
  QX_TMemoryStream in(text.data(), static_cast<QX_TUInt32>(text.size()));
  QX_THumanReadableStream reader(&in);
  return std::unique_ptr<QX_IInterface>(reader.ReadAny());
}

std::unique_ptr<QX_IPackable> PackedRoundTrip(const QX_IPackable& object) {
  QX_TPackage p;
  p.PackObject(object);
  p.Rewind();
  return std::unique_ptr<QX_IPackable>(p.GetObject(true));
}

std::string Printed(const QX_IPrintable& object) {
  std::ostringstream out;
  object.Print(out);
  return out.str();
}

QX_TUserInfo CurrentUser() { return QX_TUserInfo::GetCurrent(); }

// The names every cast by name answers, and the descriptor's own list, in order.
TEST_F(SystemInterfaces, DescriptorsListTheirInterfaces) {
  struct Case {
    const char* cls;
    std::vector<const char*> interfaces;
    std::vector<const char*> absent;
  };
  const Case cases[] = {
      {"QX_TUserInfo", {"QX_IHashable", "QX_IHumanReadable", "QX_IPrintable"}, {"QX_IIteratable", "QX_IStream"}},
      {"QX_TFileInfo", {"QX_IPackable", "QX_IHumanReadable"}, {"QX_IPrintable", "QX_IHashable"}},
      {"QX_TQueue", {"QX_IPackable", "QX_IIteratable", "QX_IPrintable", "QX_IHumanReadable"}, {"QX_IHashable"}},
      {"QX_TPackage", {"QX_IPackable", "QX_IPacking", "QX_IUnpacking"}, {"QX_IPrintable", "QX_IHumanReadable"}},
  };
  for (const Case& c : cases) {
    QX_TClassInfo* d = QX_TClassInfo::Find(c.cls);
    ASSERT_NE(d, nullptr) << c.cls;
    ASSERT_EQ(d->GetInterfaceCount(), static_cast<QX_TUInt32>(c.interfaces.size())) << c.cls;
    std::unique_ptr<QX_TObject> made(d->CreateInstance());
    for (size_t i = 0; i < c.interfaces.size(); ++i) {
      EXPECT_STREQ(d->GetInterface(static_cast<QX_TUInt32>(i))->GetName(), c.interfaces[i]) << c.cls;
      EXPECT_NE(made->DynamicCast(c.interfaces[i]), nullptr) << c.cls << " as " << c.interfaces[i];
    }
    for (const char* name : c.absent) EXPECT_EQ(made->DynamicCast(name), nullptr) << c.cls << " as " << name;
  }
  // A hashable user record is packable through its hashable view.
  QX_TUserInfo user;
  EXPECT_NE(user.DynamicCast("QX_IPackable"), nullptr);
}

TEST_F(SystemInterfaces, UserInfoForms) {
  const QX_TUserInfo me = CurrentUser();
  // Packed round trip under its class code, and a hash that follows equality.
  std::unique_ptr<QX_IPackable> back = PackedRoundTrip(me);
  ASSERT_STREQ(back->GetClassName(), "QX_TUserInfo");
  EXPECT_TRUE(back->IsEqual(me));
  const auto* hashed = static_cast<const QX_IHashable*>(back->DynamicCast("QX_IHashable"));
  ASSERT_NE(hashed, nullptr);
  EXPECT_EQ(hashed->Hash(0), me.Hash(0));
  EXPECT_EQ(hashed->Hash(3), me.Hash(3));
  EXPECT_NE(QX_TUserInfo().Hash(0), me.Hash(0));

  // Typed text: one line, the strings quoted, then the id; read back equal.
  const std::string text = TypedText(me);
  const std::string expected = "QX_TUserInfo { " + TypedText(me.GetName()) + ", " + TypedText(me.GetFullName()) + ", " +
                               TypedText(me.GetHomeFolder()) + ", " + TypedText(me.GetDomain()) + ", " +
                               std::to_string(me.GetId()) + "U }";
  EXPECT_EQ(text, expected);
  std::unique_ptr<QX_IInterface> read = ReadOne(text);
  ASSERT_NE(read, nullptr);
  const auto* user = QX_DynamicCast<QX_TUserInfo>(read.get());
  ASSERT_NE(user, nullptr);
  EXPECT_TRUE(user->IsEqual(me));

  // Printed on one line, qualified by the domain.
  EXPECT_EQ(Printed(me), std::string(me.GetDomain().ToUTF8()) + "\\" + me.GetName().ToUTF8() + " (" +
                             me.GetFullName().ToUTF8() + ", " + me.GetHomeFolder().ToUTF8() + ", " +
                             std::to_string(me.GetId()) + ")");

  // A syntax error leaves the record as it was.
  QX_TUserInfo kept = me;
  QX_TMemoryStream in("QX_TUserInfo { \"x\" \"y\" }", 24);
  QX_THumanReadableStream reader(&in);
  EXPECT_THROW(reader.ReadHumanReadable(kept), QX_EHRSyntaxError);
  EXPECT_TRUE(kept.IsEqual(me));
}

TEST_F(SystemInterfaces, FileInfoTypedText) {
  std::string pattern = std::string(QX_TEST_TMP_DIR) + "/fileinfoXXXXXX";
  char* folder = pattern.data();
  ASSERT_NE(mkdtemp(folder), nullptr);
  const QX_TFileInfo info{QX_TString(folder), 7};
  const std::string text = TypedText(info);
  EXPECT_EQ(text.rfind("QX_TFileInfo { " + TypedText(info.GetName()) + ", 7U, ", 0), 0u) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos);
  std::unique_ptr<QX_IInterface> read = ReadOne(text);
  ASSERT_NE(read, nullptr);
  const auto* back = QX_DynamicCast<QX_TFileInfo>(read.get());
  ASSERT_NE(back, nullptr);
  // Sizes are written with six decimals: a folder's size is a whole number, kept exactly.
  EXPECT_TRUE(back->IsEqual(info)) << text;
  EXPECT_TRUE(back->IsDirectory());
  std::unique_ptr<QX_IPackable> packed = PackedRoundTrip(info);
  EXPECT_TRUE(packed->IsEqual(info));
  QX_TFileInfo(QX_TString(folder)).Delete(true);
}

QX_TQueue SampleQueue() {
  QX_TQueue q;
  q.Push(QX_TAny(QX_TString("low")), -2);
  q.Push(QX_TAny(static_cast<QX_TInt32>(42)), 5);
  q.Push(QX_TAny(2.5), 0);
  q.Push(QX_TAny(QX_TString("urgent")), 5);  // after the earlier element of priority 5
  return q;
}

TEST_F(SystemInterfaces, QueueForms) {
  const QX_TQueue q = SampleQueue();
  std::unique_ptr<QX_IPackable> back = PackedRoundTrip(q);
  ASSERT_STREQ(back->GetClassName(), "QX_TQueue");
  EXPECT_TRUE(back->IsEqual(q));
  const auto* bq = QX_DynamicCast<QX_TQueue>(static_cast<QX_IInterface*>(back.get()));
  ASSERT_NE(bq, nullptr);
  ASSERT_EQ(bq->GetCount(), 4u);
  EXPECT_EQ((*bq)[0].GetInt32(), 42);
  EXPECT_EQ((*bq)[1], QX_TAny(QX_TString("urgent")));

  const std::string text = TypedText(q);
  EXPECT_EQ(text,
            "QX_TQueue {\n"
            "  [ 5 ] = 42\n"
            "  [ 5 ] = \"urgent\"\n"
            "  [ 0 ] = 2.500000\n"
            "  [ -2 ] = \"low\"\n"
            "}");
  std::unique_ptr<QX_IInterface> read = ReadOne(text);
  ASSERT_NE(read, nullptr);
  const auto* rq = QX_DynamicCast<QX_TQueue>(read.get());
  ASSERT_NE(rq, nullptr);
  EXPECT_TRUE(rq->IsEqual(q));
  EXPECT_EQ(TypedText(QX_TQueue()), "QX_TQueue {  }");
  EXPECT_NE(ReadOne("QX_TQueue {  }"), nullptr);

  EXPECT_EQ(Printed(q), "QUEUE\n{\n  [5] = 42\n  [5] = urgent\n  [0] = 2.5\n  [-2] = low\n}");

  // Different priorities or order are different queues.
  QX_TQueue other;
  other.Push(QX_TAny(static_cast<QX_TInt32>(42)), 4);
  EXPECT_FALSE(other.IsEqual(q));
  // A damaged text or a count beyond the input raises and leaves the queue as it was.
  QX_TQueue kept = SampleQueue();
  for (const char* bad :
       {"QX_TQueue { [ 5 = 1 }", "QX_TQueue { [ x ] = 1 }", "QX_TQueue { [ 1 ] 1 }", "QX_TQueue { [ 1 ] = 1"}) {
    QX_TMemoryStream in(bad, static_cast<QX_TUInt32>(std::strlen(bad)));
    QX_THumanReadableStream reader(&in);
    EXPECT_THROW(reader.ReadHumanReadable(kept), QX_EException) << bad;
    EXPECT_TRUE(kept.IsEqual(q)) << bad;
  }
  QX_TPackage corrupt;
  corrupt.PackUInt32(1000000u).PackInt32(1);
  corrupt.Rewind();
  EXPECT_THROW(corrupt.UnpackObject(kept), QX_EException);
  corrupt.Rewind();
  EXPECT_THROW(kept.Unpack(corrupt), QX_EWrongPacketSize);
  EXPECT_TRUE(kept.IsEqual(q));
}

TEST_F(SystemInterfaces, PackageIsPackable) {
  QX_TPackage inner;
  inner.PackInt32(-7).PackObject(QX_TString("inside"));
  std::unique_ptr<QX_IPackable> back = PackedRoundTrip(inner);
  ASSERT_STREQ(back->GetClassName(), "QX_TPackage");
  EXPECT_TRUE(back->IsEqual(inner));
  // The copy is rewound: its content unpacks from the start.
  auto* copy = QX_DynamicCast<QX_TPackage>(static_cast<QX_IInterface*>(back.get()));
  ASSERT_NE(copy, nullptr);
  QX_TInt32 n = 0;
  QX_TString s;
  copy->UnpackInt32(n).UnpackObject(s);
  EXPECT_EQ(n, -7);
  EXPECT_EQ(s, QX_TString("inside"));
  std::unique_ptr<QX_IPackable> clone(inner.Clone());
  EXPECT_TRUE(clone->IsEqual(inner));
  EXPECT_TRUE(std::unique_ptr<QX_IPackable>(QX_TPackage().Clone())->IsEqual(QX_TPackage()));
  EXPECT_TRUE(QX_TPackage().IsEqual(*std::unique_ptr<QX_IPackable>(PackedRoundTrip(QX_TPackage()))));

  // A recorded size beyond the input raises before anything is reserved.
  QX_TPackage corrupt;
  corrupt.PackUInt32(0xFFFFFFF0u);
  corrupt.Rewind();
  QX_TPackage target;
  EXPECT_THROW(target.Unpack(corrupt), QX_EWrongPacketSize);
  // A size that disagrees with its block raises too.
  QX_TPackage mismatch;
  mismatch.PackUInt32(2).PackBytes("abc", 3);
  mismatch.Rewind();
  EXPECT_THROW(target.Unpack(mismatch), QX_EWrongPacketSize);
}

// A variant holding one of these objects prints it and writes its typed text (the package, which
// is neither printable nor typed text, as its packed bytes).
TEST_F(SystemInterfaces, VariantsHoldingThem) {
  const QX_TUserInfo me = CurrentUser();
  const QX_TQueue q = SampleQueue();
  const QX_TAny user(static_cast<const QX_IPackable&>(me));
  const QX_TAny queue(static_cast<const QX_IPackable&>(q));
  EXPECT_EQ(Printed(user), Printed(me));
  EXPECT_EQ(Printed(queue), Printed(q));
  EXPECT_EQ(TypedText(user), TypedText(me));
  EXPECT_EQ(TypedText(queue), TypedText(q));

  std::string pattern = std::string(QX_TEST_TMP_DIR) + "/fileinfoXXXXXX";
  char* folder = pattern.data();
  ASSERT_NE(mkdtemp(folder), nullptr);
  const QX_TFileInfo info{QX_TString(folder)};
  const QX_TAny file(static_cast<const QX_IPackable&>(info));
  EXPECT_EQ(TypedText(file), TypedText(info));
  EXPECT_EQ(Printed(file), "<NON-PRINTABLE>");
  QX_TFileInfo(QX_TString(folder)).Delete(true);

  QX_TPackage p;
  p.PackUInt8(1);
  const QX_TAny package(static_cast<const QX_IPackable&>(p));
  EXPECT_EQ(TypedText(package).rfind("QX_IPackable {", 0), 0u);
  EXPECT_EQ(Printed(package), "<NON-PRINTABLE>");

  // Read back through the variant: the held objects come back equal.
  for (const QX_TAny* v : {&user, &queue, &file}) {
    QX_TAny again;
    const std::string text = TypedText(*v);
    QX_TMemoryStream in(text.data(), static_cast<QX_TUInt32>(text.size()));
    QX_THumanReadableStream reader(&in);
    reader.ReadHumanReadable(again);
    ASSERT_NE(again.GetHeldObject(), nullptr) << text;
    EXPECT_TRUE(again.GetHeldObject()->IsEqual(*v->GetHeldObject())) << text;
  }
}

}  // namespace
