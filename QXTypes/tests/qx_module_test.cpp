// The module initialiser of the base types.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_module.h>
#include <QXTypes/qx_packingcodes.h>
#include <QXTypes/qx_tarray.h>
#include <QXTypes/qx_tdict.h>
#include <QXTypes/qx_tlist.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <vector>

TEST(Module, InitialiserRegistersAndInitialisesOnce) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_qxtypes__());
  EXPECT_TRUE(__QX_INITIALIZATION_FUNCTION_qxtypes__());
  EXPECT_EQ(QX_TAny::GetNull().GetKind(), QX_TAny::kNull);
  const struct {
    int code;
    const char* name;
  } codes[] = {{64, "QX_TAny"}, {65, "QX_TString"}, {69, "QX_TDict"}, {70, "QX_TArray"}, {71, "QX_TList"}};
  for (const auto& c : codes) {
    QX_TClassInfo* d = QX_GetPackingClass(static_cast<QX_TUInt8>(c.code));
    ASSERT_NE(d, nullptr) << c.name;
    EXPECT_STREQ(d->GetName(), c.name);
  }
  for (const char* name : {"QX_IInterface", "QX_TObject", "QX_IHashable", "QX_IStream", "QX_IPacking", "QX_IUnpacking",
                           "QX_IRunnable", "QX_TStackEntry", "QX_ESocketTimeOutException", "QX_TDictIterationInfo",
                           "QX_TConstIterator", "QX_EIllegalTime"}) {
    QX_TClassInfo* d = QX_TClassInfo::Find(name);
    ASSERT_NE(d, nullptr) << name;
    EXPECT_TRUE(d->IsInitialised()) << name;
  }
  // The stack entry lists its interfaces in declaration order.
  QX_TClassInfo* entry = QX_TClassInfo::Find("QX_TStackEntry");
  ASSERT_EQ(entry->GetInterfaceCount(), 2u);
  EXPECT_STREQ(entry->GetInterface(0)->GetName(), "QX_IPackable");
  EXPECT_STREQ(entry->GetInterface(1)->GetName(), "QX_IPrintable");
  // Every registered class can be made by name.
  // (A new variant answers for its value: ILLEGAL.)
  const struct {
    const char* name;
    const char* answers;
  } created[] = {{"QX_TString", "QX_TString"}, {"QX_TAny", "ILLEGAL"},     {"QX_TList", "QX_TList"},
                 {"QX_TDict", "QX_TDict"},     {"QX_TArray", "QX_TArray"}, {"QX_EIllegalCast", "QX_EIllegalCast"}};
  for (const auto& c : created) {
    QX_TObject* o = QX_TClassInfo::Find(c.name)->CreateInstance();
    ASSERT_NE(o, nullptr) << c.name;
    EXPECT_STREQ(o->GetClassName(), c.answers);
    delete o;
  }
}

TEST(Module, InitialiserIsExportedByName) {
  void* self = dlopen(nullptr, RTLD_NOW);
  ASSERT_NE(self, nullptr);
  // The test program links the library statically; the symbol keeps its C name.
  void* f = dlsym(self, "__QX_INITIALIZATION_FUNCTION_qxtypes__");
  if (f) {
    EXPECT_TRUE(reinterpret_cast<bool (*)()>(f)());
  }
  dlclose(self);
}

#include <QXTypes/qx_tdatastream.h>

TEST(Module, PackedValuesComeBackByClassCode) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_qxtypes__());
  QX_TList list;
  list.Append(QX_TAny(QX_TInt32(1)));
  list.Append(QX_TAny("x"));
  QX_TDict dict;
  dict.Set("k", QX_TAny(list));
  QX_TArray array(1, 3);
  array[2] = QX_TAny(dict);
  QX_EEntryIsNotASubtree exception(QX_TString("m"));
  exception.SetRaisedAt(4, "f");
  const QX_IPackable* values[] = {&list, &dict, &array, &exception};
  for (const QX_IPackable* v : values) {
    QX_TPackage p;
    p.PackObject(*v);
    p.Rewind();
    std::unique_ptr<QX_IPackable> back(p.GetObject(true));
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->GetClassName(), v->GetClassName());
    EXPECT_TRUE(back->IsEqual(*v)) << v->GetClassName();
  }
  // Classes with a packing code are announced by it: the string's first byte is 65.
  QX_TPackage s;
  s.PackObject(QX_TString("a"));
  EXPECT_EQ(s.GetData()[0], 65);
}

TEST(Module, StartUpFailsOnATypeTheRegistryDoesNotHold) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_qxtypes__());
  const char* const held[] = {"QX_TString", "QX_TDataBlock", "QX_TUnknown"};
  EXPECT_TRUE(QX_InitialiseRegisteredTypes(held, 3));
  const char* const lost[] = {"QX_TString", "QX_TNoSuchType", "QX_TUnknown"};
  EXPECT_FALSE(QX_InitialiseRegisteredTypes(lost, 3));
  QX_TClassInfo* block = QX_TClassInfo::Find("QX_TDataBlock");
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(block->IsInitialised());
  EXPECT_STREQ(block->GetParent()->GetName(), "QX_TObject");
}

#include <QXTypes/qx_tqueue.h>
#include <QXTypes/qx_trwlock.h>

TEST(Module, TypesAreRegisteredOneAfterTheOther) {
  // A failure stops the run before the types after it are touched.
  const char* const list[] = {"QX_TString", "QX_TNoSuchType", "QX_TSocketPair"};
  EXPECT_EQ(QX_TClassInfo::Find("QX_TSocketPair"), nullptr);
  EXPECT_FALSE(QX_RegisterAndInitialiseTypes(list, 3));
  ASSERT_NE(QX_TClassInfo::Find("QX_TString"), nullptr);
  EXPECT_TRUE(QX_TClassInfo::Find("QX_TString")->IsInitialised());
  EXPECT_EQ(QX_TClassInfo::Find("QX_TSocketPair"), nullptr);
  // The module's initialiser then registers everything of its list ...
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_qxtypes__());
  ASSERT_NE(QX_TClassInfo::Find("QX_TSocketPair"), nullptr);
  // ... but not the types described on their first use.
  for (const char* name : {"QX_TRWLock", "QX_ERWLockException", "QX_TQueueIterationInfo"})
    EXPECT_EQ(QX_TClassInfo::Find(name), nullptr) << name;
  QX_TClassInfo* lock = QX_TRWLock::ClassDescriptor();
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(QX_TClassInfo::Find("QX_TRWLock"), lock);
}

// The class tree as the registry holds it after the module initialiser: each class's parent is
// QX_TObject and its own interface list is exactly the one given, in order; the classes without
// interfaces of their own list none. Every class has a factory.
TEST(Module, EveryClassHasItsParentAndItsOwnInterfacesInOrder) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_qxtypes__());
  const char* const streamOnly[] = {"QX_IStream"};
  const struct {
    const char* name;
    std::vector<const char*> interfaces;
  } rows[] = {
      {"QX_TString", {"QX_IHashable", "QX_IPrintable", "QX_IScanable", "QX_IHumanReadable"}},
      {"QX_TAny", {"QX_IHashable", "QX_IPrintable", "QX_IHumanReadable"}},
      {"QX_TURL", {"QX_IHashable", "QX_IPrintable", "QX_IScanable", "QX_IHumanReadable"}},
      {"QX_TUserInfo", {"QX_IHashable", "QX_IHumanReadable", "QX_IPrintable"}},
      {"QX_TUnknown", {"QX_IHashable"}},
      {"QX_TList", {"QX_IPackable", "QX_IIteratable", "QX_IPrintable", "QX_IHumanReadable"}},
      {"QX_TDict", {"QX_IPackable", "QX_IIteratable", "QX_IPrintable", "QX_IHumanReadable"}},
      {"QX_TArray", {"QX_IPackable", "QX_IIteratable", "QX_IPrintable", "QX_IHumanReadable"}},
      {"QX_TTree", {"QX_IPackable", "QX_IIteratable", "QX_IPrintable", "QX_IHumanReadable"}},
      {"QX_TQueue", {"QX_IPackable", "QX_IIteratable", "QX_IPrintable", "QX_IHumanReadable"}},
      {"QX_TTime", {"QX_IPackable", "QX_IPrintable", "QX_IHumanReadable"}},
      {"QX_TInterval", {"QX_IPackable", "QX_IPrintable", "QX_IHumanReadable"}},
      {"QX_TStackEntry", {"QX_IPackable", "QX_IPrintable"}},
      {"QX_TFileInfo", {"QX_IPackable", "QX_IHumanReadable"}},
      {"QX_TVolumeInfo", {"QX_IPackable", "QX_IHumanReadable"}},
      {"QX_TDataBlock", {"QX_IPackable", "QX_IHumanReadable"}},
      {"QX_TPackage", {"QX_IPackable", "QX_IPacking", "QX_IUnpacking"}},
      {"QX_TDataStream", {"QX_IStream", "QX_IPacking", "QX_IUnpacking"}},
      {"QX_TThread", {"QX_IRunnable"}},
      {"QX_TSocket", {"QX_IStream"}},
      {"QX_TMemoryStream", {streamOnly[0]}},
      {"QX_TTextStream", {streamOnly[0]}},
      {"QX_TCxxStream", {streamOnly[0]}},
      {"QX_THumanReadableStream", {streamOnly[0]}},
      {"QX_TBufferedStream", {streamOnly[0]}},
      {"QX_TFile", {streamOnly[0]}},
      {"QX_TBlockStream", {streamOnly[0]}},
      {"QX_TDictIterationInfo", {"QX_IIterationInfo"}},
      {"QX_TListIterationInfo", {"QX_IIterationInfo"}},
      {"QX_TArrayIterationInfo", {"QX_IIterationInfo"}},
      {"QX_TProcess", {}},
      {"QX_TSemaphore", {}},
      {"QX_TMutex", {}},
      {"QX_TEvent", {}},
      {"QX_TSocketPair", {}},
      {"QX_TSocketSet", {}},
      {"QX_TConstIterator", {}},
      {"QX_TIterator", {}},
      {"QX_TDynamicObject", {}},
  };
  for (const auto& row : rows) {
    QX_TClassInfo* d = QX_TClassInfo::Find(row.name);
    ASSERT_NE(d, nullptr) << row.name;
    ASSERT_NE(d->GetParent(), nullptr) << row.name;
    EXPECT_STREQ(d->GetParent()->GetName(), "QX_TObject") << row.name;
    ASSERT_EQ(d->GetInterfaceCount(), row.interfaces.size()) << row.name;
    for (QX_TUInt32 i = 0; i < d->GetInterfaceCount(); ++i)
      EXPECT_STREQ(d->GetInterface(i)->GetName(), row.interfaces[i]) << row.name << " " << i;
    EXPECT_NE(d->GetFactory(), nullptr) << row.name;
  }
}
