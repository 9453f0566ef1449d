// QX_EException, the raise idiom, printing, packing and the generated exception family.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_tdatastream.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sstream>

namespace {

std::string Printed(const QX_IPrintable& p) {
  std::ostringstream out;
  p.Print(out);
  return out.str();
}

std::string PackedBytes(const QX_IPackable& p) {
  QX_TPackage package;
  p.Pack(package);
  return std::string(reinterpret_cast<const char*>(package.GetData()), package.GetSize());
}

}  // namespace

TEST(Exception, DefaultAndStamped) {
  QX_EException e;
  EXPECT_EQ(e.GetRaisedAtLine(), 0u);
  EXPECT_EQ(e.GetRaisedAtFile(), "");
  EXPECT_EQ(e.GetStackTrace().GetCount(), 1u);
  EXPECT_EQ(Printed(e),
            "Exception of class QX_EException\n"
            "raised at line 0 of file \"\"\n"
            "Additional message:\n"
            "  \n"
            "Stack trace:\n"
            "  [1] <unnamed>\n");
  errno = 0;
  QX_EIllegalTime t;
  t.SetRaisedAt(102, "F");
  t.SetRaisedAt(103, "G");
  EXPECT_EQ(t.GetStackTrace().GetCount(), 1u);
  EXPECT_EQ(t.GetRaisedAtLine(), 103u);
  EXPECT_EQ(Printed(t),
            "Exception of class QX_EIllegalTime\n"
            "raised at line 103 of file \"G\"\n"
            "Additional message:\n"
            "  QX_EIllegalTime\n"
            "Stack trace:\n"
            "  [1] <unnamed> in G at line 103\n");
}

TEST(Exception, MessageFromErrno) {
  errno = ENOENT;
  QX_ECouldNotOpenFile e;
  e.SetRaisedAt(1, "f");
  EXPECT_EQ(e.GetMessage(), QX_TString("QX_ECouldNotOpenFile: ") + std::strerror(ENOENT));
  EXPECT_EQ(errno, 0);
  errno = ENOENT;
  QX_ECouldNotOpenFile given(QX_TString("given"));
  given.SetRaisedAt(1, "f");
  EXPECT_EQ(given.GetMessage(), "given");
  EXPECT_EQ(errno, ENOENT);  // not read, not reset
  errno = 0;
}

TEST(Exception, ThrownAsMostDerivedClass) {
  errno = 0;
  try {
    QX_RAISE(QX_ECouldNotBindSocket());
  } catch (const QX_ECouldNotCreateSocket&) {
    FAIL() << "caught by a sibling";
  } catch (const QX_ESocketException& e) {
    EXPECT_STREQ(e.GetClassName(), "QX_ECouldNotBindSocket");
    EXPECT_EQ(e.GetMessage(), "QX_ECouldNotBindSocket");
    EXPECT_EQ(e.GetRaisedAtFile(), __FILE__);
  }
  try {
    QX_ESocketTimeOutException e;
    const QX_IThrowable& view = e;
    view.Throw();
  } catch (const QX_EException& e) {
    EXPECT_TRUE(Printed(e).find("Exception of class QX_ESocketTimeOutException") == 0);
  }
  try {
    QX_RAISE(QX_EOutOfMemory());
  } catch (const QX_IPackable& p) {
    EXPECT_STREQ(p.GetClassName(), "QX_EOutOfMemory");
  }
}

TEST(Exception, FamilyCastsAndDescriptors) {
  QX_ECouldNotBindSocket e;
  QX_TClassInfo* d = static_cast<QX_TClassInfo*>(e.CastByName(nullptr));
  EXPECT_EQ(d, QX_ECouldNotBindSocket::ClassDescriptor());
  EXPECT_EQ(d->GetParent(), QX_ESocketException::ClassDescriptor());
  EXPECT_EQ(d->GetInterfaceCount(), 0u);
  EXPECT_EQ(d->GetInstanceSize(), QX_EException::ClassDescriptor()->GetInstanceSize());
  for (const char* name : {"QX_ECouldNotBindSocket", "QX_ESocketException", "QX_EException", "QX_TObject"})
    EXPECT_EQ(e.CastByName(name), static_cast<void*>(static_cast<QX_TObject*>(&e))) << name;
  EXPECT_EQ(e.CastByName("QX_IPackable"), static_cast<void*>(static_cast<QX_IPackable*>(&e)));
  EXPECT_EQ(e.CastByName("QX_ECouldNotCreateSocket"), nullptr);
  EXPECT_EQ(e.CastByName("qx_esocketexception"), nullptr);
  QX_ESocketException parent;
  EXPECT_EQ(parent.CastByName("QX_ECouldNotBindSocket"), nullptr);
  EXPECT_FALSE(QX_EIllegalCast().Implements("QX_IPackable"));
  EXPECT_NE(QX_EIllegalCast().CastByName("QX_IPackable"), nullptr);

  QX_TObject* created = QX_EStreamEndReached::ClassDescriptor()->CreateInstance();
  ASSERT_NE(created, nullptr);
  auto* ex = static_cast<QX_EException*>(created->CastTo("QX_EException"));
  EXPECT_TRUE(ex->GetMessage().IsEmpty());
  EXPECT_TRUE(ex->GetData().Equals(QX_TAny::GetIllegal()));
  EXPECT_EQ(ex->GetStackTrace().GetCount(), 1u);
  delete created;
}

TEST(Exception, EqualityIgnoresDataAndClass) {
  QX_EException a(QX_TString("m"), QX_TAny(QX_TInt32(1)));
  QX_EException b(QX_TString("m"), QX_TAny(QX_TInt32(2)));
  EXPECT_TRUE(a.IsEqual(b));
  QX_EIllegalCast c(QX_TString("m"));
  EXPECT_TRUE(a.IsEqual(c));
  EXPECT_FALSE(a.IsEqual(QX_TString("m")));
  std::unique_ptr<QX_IPackable> clone(QX_ESocketTimeOutException(QX_TString("x")).Clone());
  EXPECT_STREQ(clone->GetClassName(), "QX_ESocketTimeOutException");
}

TEST(Exception, PackedAsNestedBaseSections) {
  QX_ESocketTimeOutException e(QX_TString("late"), QX_TAny("data"));
  e.SetRaisedAt(7, "socket.cpp");
  const std::string bytes = PackedBytes(e);
  const size_t a = bytes.find("QX_ECouldNotReadFromSocket");
  const size_t b = bytes.find("QX_ESocketException");
  const size_t c = bytes.find("QX_EException");
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  ASSERT_NE(c, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);

  QX_TPackage p(bytes.data(), static_cast<QX_TUInt32>(bytes.size()));
  QX_ESocketTimeOutException back;
  back.Unpack(p);
  EXPECT_EQ(back.GetMessage(), "late");
  EXPECT_EQ(back.GetRaisedAtLine(), 7u);
  EXPECT_EQ(back.GetRaisedAtFile(), "socket.cpp");
  EXPECT_TRUE(back.GetData().Equals(QX_TAny("data")));

  QX_TPackage p2(bytes.data(), static_cast<QX_TUInt32>(bytes.size()));
  QX_ECouldNotBindSocket wrong;
  EXPECT_THROW(wrong.Unpack(p2), QX_EWrongPackedType);

  // A direct child of QX_EException packs one section.
  const std::string direct = PackedBytes(QX_EIllegalCast());
  EXPECT_EQ(direct.find("QX_EException"), 5u);
}

// The exceptions of one parent pack through the parent's shared routine: a class record named
// after the parent around the parent's packing, and unpack through its counterpart.
TEST(Exception, SubclassesPackThroughTheirParentsSharedRoutine) {
  QX_EIllegalCast root(QX_TString("cast"));
  root.SetRaisedAt(3, "cast.cpp");
  QX_TPackage shared;
  static_cast<const QX_EException&>(root).PackSubclass(shared);
  const std::string sharedBytes(reinterpret_cast<const char*>(shared.GetData()), shared.GetSize());
  EXPECT_EQ(sharedBytes, PackedBytes(root));
  ASSERT_GT(sharedBytes.size(), 19u);
  EXPECT_EQ(sharedBytes.substr(0, 18), std::string("\x0E\0\0\0\x0DQX_EException", 18));
  EXPECT_EQ(static_cast<unsigned char>(sharedBytes.back()), 0xFFu);

  QX_ESocketTimeOutException e(QX_TString("late"));
  e.SetRaisedAt(9, "socket.cpp");
  QX_TPackage viaParent;
  static_cast<const QX_ECouldNotReadFromSocket&>(e).PackSubclass(viaParent);
  const std::string viaParentBytes(reinterpret_cast<const char*>(viaParent.GetData()), viaParent.GetSize());
  EXPECT_EQ(viaParentBytes, PackedBytes(e));
  EXPECT_EQ(viaParentBytes.find("QX_ECouldNotReadFromSocket"), 5u);

  QX_TPackage in(viaParentBytes.data(), static_cast<QX_TUInt32>(viaParentBytes.size()));
  QX_ESocketTimeOutException back;
  static_cast<QX_ECouldNotReadFromSocket&>(back).UnpackSubclass(in);
  EXPECT_EQ(back.GetMessage(), "late");
  EXPECT_EQ(back.GetRaisedAtLine(), 9u);
  // Data packed for another parent fails at the first class record.
  QX_TPackage other(sharedBytes.data(), static_cast<QX_TUInt32>(sharedBytes.size()));
  EXPECT_THROW(static_cast<QX_ECouldNotReadFromSocket&>(back).UnpackSubclass(other), QX_EWrongPackedType);
}

// NewInstance is the factory the descriptor records: a new default object of the class.
TEST(Exception, NewInstanceMakesADefaultObjectOfItsClass) {
  std::unique_ptr<QX_TObject> made(QX_ESocketTimeOutException::NewInstance());
  ASSERT_TRUE(made);
  EXPECT_STREQ(made->GetClassName(), "QX_ESocketTimeOutException");
  std::unique_ptr<QX_TObject> viaDescriptor(QX_ESocketTimeOutException::ClassDescriptor()->CreateInstance());
  ASSERT_TRUE(viaDescriptor);
  EXPECT_STREQ(viaDescriptor->GetClassName(), "QX_ESocketTimeOutException");
  EXPECT_TRUE(QX_DynamicCast<QX_EException>(made.get())->GetMessage().IsEmpty());
}

TEST(Exception, PackedObjectIsRecreatedByClassName) {
  QX_EIllegalTime e(QX_TString("bad time"));
  e.SetRaisedAt(12, "t.cpp");
  QX_TPackage p;
  p.PackObject(e);
  p.Rewind();
  std::unique_ptr<QX_IPackable> back(p.GetObject(true));
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->GetClassName(), "QX_EIllegalTime");
  EXPECT_TRUE(back->IsEqual(e));
  try {
    static_cast<const QX_IThrowable*>(back->CastTo("QX_IThrowable"))->Throw();
  } catch (const QX_EIllegalTime& caught) {
    EXPECT_EQ(caught.GetMessage(), "bad time");
  }
}

TEST(Exception, TruncatedOrCorruptPackedExceptionRaises) {
  QX_EIllegalTime e(QX_TString("bad time"));
  e.SetRaisedAt(12, "t.cpp");
  QX_TPackage p;
  p.PackObject(e);
  const std::string bytes(reinterpret_cast<const char*>(p.GetData()), p.GetSize());
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    QX_TPackage t(bytes.data(), static_cast<QX_TUInt32>(cut));
    EXPECT_THROW(delete t.GetObject(true), QX_EException) << cut;
  }
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::string corrupt = bytes;
    corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
    QX_TPackage t(corrupt.data(), static_cast<QX_TUInt32>(corrupt.size()));
    try {
      delete t.GetObject(true);
    } catch (const QX_EException&) {
    }
  }
}

TEST(Exception, EmptiedStackTrace) {
  QX_EException e(QX_TString("m"));
  e.GetStackTrace().Clear();
  EXPECT_EQ(e.GetRaisedAtLine(), 0u);
  EXPECT_EQ(e.GetRaisedAtFile(), "");
  EXPECT_EQ(Printed(e).find("Stack trace:"), std::string::npos);
}

TEST(Exception, ForeignFirstStackElementRaisesIllegalCast) {
  QX_EException e(QX_TString("m"));
  e.GetStackTrace().Prepend(QX_TAny(QX_TInt32(5)));
  EXPECT_THROW(e.GetRaisedAtLine(), QX_EIllegalCast);
  EXPECT_THROW(e.GetRaisedAtFile(), QX_EIllegalCast);
  try {
    e.GetRaisedAtLine();
  } catch (const QX_EIllegalCast& c) {
    EXPECT_EQ(c.GetMessage(), "Illegal cast from \"QX_TInt32\" to \"QX_TStackEntry\"");
    EXPECT_EQ(c.GetRaisedAtFile(), "QXTypes/Private/Source/qx_eexception");
  }
}

TEST(StackEntry, PrintPackCompare) {
  const QX_TStackEntry full("name", "file.cpp", 9);
  EXPECT_EQ(Printed(full), "name in file.cpp at line 9");
  EXPECT_EQ(Printed(QX_TStackEntry()), "<unnamed>");
  EXPECT_EQ(Printed(QX_TStackEntry(nullptr, nullptr, 3)), "<unnamed> at line 3");
  QX_TPackage p;
  full.Pack(p);
  p.Rewind();
  QX_TStackEntry back;
  back.Unpack(p);
  EXPECT_TRUE(back == full);
  EXPECT_TRUE(back.IsEqual(full));
  EXPECT_FALSE(back.IsEqual(QX_TString("name")));
  QX_TStackEntry assigned;
  assigned.Assign(full);
  EXPECT_FALSE(assigned != full);
}
