// The descriptors the registry holds for the root class, the interfaces, the exception base and
// the plain classes of the base types: kind, parent, size, factory, initialiser and interfaces.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_tarray.h>
#include <QXTypes/qx_tdatablock.h>
#include <QXTypes/qx_tdict.h>
#include <QXTypes/qx_titerator.h>
#include <QXTypes/qx_tlist.h>
#include <QXTypes/qx_tprocess.h>
#include <QXTypes/qx_tdatastream.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Interfaces(const QX_TClassInfo* d) {
  std::vector<std::string> names;
  for (QX_TUInt32 i = 0; i < d->GetInterfaceCount(); ++i) names.push_back(d->GetInterface(i)->GetName());
  return names;
}

TEST(Descriptors, RootClassAndInterfaces) {
  QX_TClassInfo* object = QX_TObject::ClassDescriptor();
  EXPECT_STREQ(object->GetName(), "QX_TObject");
  EXPECT_EQ(object->GetKind(), QX_TClassInfo::kClass);
  EXPECT_EQ(object->GetParent(), nullptr);
  EXPECT_EQ(object->GetFactory(), nullptr);
  EXPECT_EQ(object->GetInitialiser(), nullptr);
  for (QX_TClassInfo* d :
       {QX_IHumanReadable::ClassDescriptor(), QX_IIteratable::ClassDescriptor(), QX_IPackable::ClassDescriptor(),
        QX_IPrintable::ClassDescriptor(), QX_IThrowable::ClassDescriptor(), QX_IIterationInfo::ClassDescriptor(),
        QX_IPacking::ClassDescriptor(), QX_IUnpacking::ClassDescriptor(), QX_IStream::ClassDescriptor(),
        QX_IRunnable::ClassDescriptor()}) {
    SCOPED_TRACE(d->GetName());
    EXPECT_EQ(d->GetKind(), QX_TClassInfo::kInterface);
    EXPECT_EQ(d->GetInstanceSize(), 0);
    EXPECT_EQ(d->GetParent(), nullptr);
    EXPECT_EQ(d->GetFactory(), nullptr);
    EXPECT_EQ(Interfaces(d), std::vector<std::string>{"QX_IInterface"});
  }
  // A second call adds nothing.
  QX_IStream::ClassDescriptor();
  EXPECT_EQ(QX_IStream::ClassDescriptor()->GetInterfaceCount(), 1u);
}

TEST(Descriptors, ExceptionBase) {
  QX_TClassInfo* d = QX_EException::ClassDescriptor();
  EXPECT_EQ(d->GetParent(), QX_TObject::ClassDescriptor());
  EXPECT_EQ(d->GetInstanceSize(), static_cast<QX_TInt32>(sizeof(QX_EException)));
  EXPECT_EQ(Interfaces(d), (std::vector<std::string>{"QX_IThrowable", "QX_IPackable", "QX_IPrintable"}));
  EXPECT_EQ(d->GetInitialiser(), nullptr);
  std::unique_ptr<QX_TObject> made(d->CreateInstance());
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(made->GetClassName(), "QX_EException");
  // A class of the family carries no interfaces of its own, has the base's size and asks the
  // base's interfaces by name.
  QX_TClassInfo* info = QX_EFileInfoException::ClassDescriptor();
  EXPECT_EQ(info->GetParent(), d);
  EXPECT_EQ(info->GetInterfaceCount(), 0u);
  EXPECT_EQ(info->GetInstanceSize(), d->GetInstanceSize());
  for (QX_TClassInfo* child :
       {QX_ECouldNotCheckFileExistence::ClassDescriptor(), QX_ECouldNotCreateDirectory::ClassDescriptor(),
        QX_ECouldNotGetFileInfo::ClassDescriptor(), QX_ENotADirectory::ClassDescriptor()})
    EXPECT_EQ(child->GetParent(), info);
  QX_EFileInfoException e;
  EXPECT_NE(e.CastByName("QX_IPrintable"), nullptr);
  EXPECT_EQ(e.CastByName("QX_IHumanReadable"), nullptr);
  // A direct child of the base packs one section named "QX_EException".
  QX_TPackage p;
  e.Pack(p);
  ASSERT_GT(p.GetSize(), 18u);
  EXPECT_EQ(p.GetData()[0], 14);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.GetData()) + 5, 13), "QX_EException");
  EXPECT_EQ(p.GetData()[p.GetSize() - 1], 0xFF);
}

TEST(Descriptors, PlainClassesOfTheBaseTypes) {
  struct Case {
    QX_TClassInfo* d;
    std::vector<std::string> interfaces;
  } cases[] = {{QX_TListIterationInfo::ClassDescriptor(), {"QX_IIterationInfo"}},
               {QX_TDictIterationInfo::ClassDescriptor(), {"QX_IIterationInfo"}},
               {QX_TArrayIterationInfo::ClassDescriptor(), {"QX_IIterationInfo"}},
               {QX_TConstIterator::ClassDescriptor(), {}},
               {QX_TIterator::ClassDescriptor(), {}},
               {QX_TDataBlock::ClassDescriptor(), {"QX_IPackable", "QX_IHumanReadable"}},
               {QX_TStackEntry::ClassDescriptor(), {"QX_IPackable", "QX_IPrintable"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d->GetName());
    EXPECT_EQ(c.d->GetParent(), QX_TObject::ClassDescriptor());
    EXPECT_EQ(Interfaces(c.d), c.interfaces);
    EXPECT_EQ(c.d->GetInitialiser(), nullptr);
    std::unique_ptr<QX_TObject> made(c.d->CreateInstance());
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->GetClassName(), c.d->GetName());
  }
  QX_TClassInfo* process = QX_TProcess::ClassDescriptor();
  ASSERT_NE(process->GetInitialiser(), nullptr);
  EXPECT_TRUE(process->GetInitialiser()());
}

}  // namespace
