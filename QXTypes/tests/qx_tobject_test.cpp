// Object model and class registry: names, is-a and implements tests, casts by name, checked
// casts, registration and initialisation of descriptors.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_tlist.h>
#include <QXTypes/qx_tstring.h>

#include <gtest/gtest.h>

#include <memory>

#include <cstring>

// A small class hierarchy registered with the generic glue.
class QX_TTestBase : public QX_TObject, public virtual QX_IPrintable {
  // Pairs with the QX_IMPLEMENT_CLASS line for the same class further down, which supplies the
  // parent, the initialisation function and the declared interfaces.
  QX_DECLARE_CLASS(QX_TTestBase)
 public:
  std::ostream& Print(std::ostream& out) const override { return out << "base"; }
};
class QX_TTestDerived : public QX_TTestBase {
  QX_DECLARE_CLASS(QX_TTestDerived)
};
class QX_TTestPlain : public QX_TObject {
  QX_DECLARE_CLASS(QX_TTestPlain)
};

static int g_initCalls = 0;
// Lets a test make the initialisation fail first and succeed later without touching the
// descriptor.
static bool g_initResult = false;
static bool FailingInit() {
  // Counted before the result is known, so failed attempts show too, and a repeated attempt can be
  // told from a remembered answer.
  ++g_initCalls;
  return g_initResult;
}
class QX_TTestInit : public QX_TObject {
  QX_DECLARE_CLASS(QX_TTestInit)
};
class QX_TTestChildOfInit : public QX_TTestInit {
  QX_DECLARE_CLASS(QX_TTestChildOfInit)
};
static int g_childInitCalls = 0;
static bool ChildInit() {
  // This function cannot fail, so when initialising the child answers false, the cause lies in its
  // parent.
  ++g_childInitCalls;
  return true;
}

// The arguments are the class, its parent, an initialisation function or null, and then the
// interfaces. Only the base class declares one here; the casts and Implements tests below depend
// on that.
QX_IMPLEMENT_CLASS(QX_TTestBase, QX_TObject, nullptr, QX_IPrintable)
QX_IMPLEMENT_CLASS(QX_TTestDerived, QX_TTestBase, nullptr)
QX_IMPLEMENT_CLASS(QX_TTestPlain, QX_TObject, nullptr)
QX_IMPLEMENT_CLASS(QX_TTestInit, QX_TObject, &FailingInit)
QX_IMPLEMENT_CLASS(QX_TTestChildOfInit, QX_TTestInit, &ChildInit)

TEST(ClassRegistry, NameHashAndBuckets) {
  EXPECT_EQ(QX_TClassInfo::HashName("A") & 0xFFF, 65u);
  // 65 * 65521 + 66 = 4258931, and its low twelve bits are 3187. This agrees with
  // QX_TString::Hash(0) for the same text.
  EXPECT_EQ(QX_TClassInfo::HashName("AB") & 0xFFF, 3187u);
  // As a signed char the byte is -23, and 4096 - 23 = 4073.
  EXPECT_EQ(QX_TClassInfo::HashName("\xE9") & 0xFFF, 4073u);  // the byte counts with its sign
}

TEST(ClassRegistry, GetIsGetOrCreateAndCaseSensitive) {
  QX_TClassInfo* a = QX_TClassInfo::Get(QX_TClassInfo::kClass, "QX_TRegistryProbe", 8, nullptr, nullptr, nullptr);
  // The name alone decides: since it is already registered, the other kind, the size 99 and the
  // parent are ignored and the first descriptor comes back unchanged.
  QX_TClassInfo* b = QX_TClassInfo::Get(QX_TClassInfo::kInterface, "QX_TRegistryProbe", 99,
                                        QX_TObject::ClassDescriptor(), nullptr, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(b->GetInstanceSize(), 8);
  EXPECT_EQ(b->GetKind(), QX_TClassInfo::kClass);
  EXPECT_EQ(b->GetParent(), nullptr);
  EXPECT_EQ(QX_TClassInfo::Find("QX_TRegistryProbe"), a);
  EXPECT_EQ(QX_TClassInfo::Find("qx_tregistryprobe"), nullptr);
  // Makes sure that QX_TObject is registered, so that the miss below is due to the letter case and
  // not to a class that has not been used yet.
  QX_TObject::ClassDescriptor();
  EXPECT_EQ(QX_TClassInfo::Find("qx_tobject"), nullptr);
  EXPECT_EQ(QX_TClassInfo::Find("\xE9\xE9\xE9 unknown"), nullptr);
}

// CreateInstance calls the factory with the descriptor it is registered in, and answers null
// for a descriptor without one (an interface, QX_TObject).
namespace {
const QX_TClassInfo* g_factoryArgument = nullptr;
QX_TObject* ProbeFactory(const QX_TClassInfo* descriptor) {
  // Recorded for the test to compare. The object returned is a QX_TString whatever name the
  // descriptor has, as only the argument matters here.
  g_factoryArgument = descriptor;
  return new QX_TString("made");
}
}  // namespace

TEST(ClassRegistry, TheFactoryIsCalledWithItsDescriptor) {
  QX_TClassInfo* d = QX_TClassInfo::Get(QX_TClassInfo::kClass, "QX_TFactoryProbe", 8, nullptr, &ProbeFactory, nullptr);
  // The caller owns what CreateInstance returns, hence the unique_ptr.
  std::unique_ptr<QX_TObject> made(d->CreateInstance());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(g_factoryArgument, d);
  EXPECT_EQ(QX_IPackable::ClassDescriptor()->CreateInstance(), nullptr);
  EXPECT_EQ(QX_TObject::ClassDescriptor()->CreateInstance(), nullptr);
  std::unique_ptr<QX_TObject> list(QX_TList::ClassDescriptor()->CreateInstance());
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->GetClassName(), "QX_TList");
}

TEST(ClassRegistry, DescriptorsOfClassesAndInterfaces) {
  QX_TClassInfo* d = QX_TString::ClassDescriptor();
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->GetName(), "QX_TString");
  EXPECT_EQ(d->GetParent(), QX_TObject::ClassDescriptor());
  // Only directly declared interfaces are counted. QX_IPackable is not among the four, because
  // QX_TString reaches it through QX_IHashable. The indices below follow a fixed order, so
  // reordering the declaration breaks them.
  ASSERT_EQ(d->GetInterfaceCount(), 4u);
  EXPECT_STREQ(d->GetInterface(0)->GetName(), "QX_IHashable");
  EXPECT_STREQ(d->GetInterface(1)->GetName(), "QX_IPrintable");
  EXPECT_STREQ(d->GetInterface(2)->GetName(), "QX_IScanable");
  EXPECT_STREQ(d->GetInterface(3)->GetName(), "QX_IHumanReadable");
  // Calling again adds nothing.
  QX_TString::ClassDescriptor();
  EXPECT_EQ(d->GetInterfaceCount(), 4u);

  QX_TClassInfo* h = QX_IHashable::ClassDescriptor();
  EXPECT_EQ(h->GetKind(), QX_TClassInfo::kInterface);
  ASSERT_EQ(h->GetInterfaceCount(), 1u);
  EXPECT_STREQ(h->GetInterface(0)->GetName(), "QX_IPackable");

  // IsA looks at classes and Implements at interfaces, so each answers false for a name of the
  // other sort. Implements also follows inherited interfaces: QX_TString to QX_IHashable to
  // QX_IPackable.
  EXPECT_FALSE(d->IsA("QX_IHashable"));
  EXPECT_FALSE(d->Implements("QX_TString"));
  EXPECT_TRUE(d->Implements("QX_IPackable"));
  EXPECT_TRUE(d->Implements("QX_IInterface"));
  EXPECT_EQ(h->CreateInstance(), nullptr);
}

TEST(ClassRegistry, CreateInstanceByName) {
  QX_TClassInfo* d = QX_TClassInfo::Find("QX_TList");
  // Find sees only descriptors that exist already, and ClassDescriptor creates a missing one. With
  // both, the test does not depend on which tests ran before it.
  if (!d) d = QX_TList::ClassDescriptor();
  QX_TObject* o = d->CreateInstance();
  ASSERT_NE(o, nullptr);
  EXPECT_STREQ(o->GetClassName(), "QX_TList");
  delete o;
  EXPECT_EQ(QX_TObject::ClassDescriptor()->CreateInstance(), nullptr);
}

TEST(ClassRegistry, InitialiseRetriesAfterFailureAndStopsAtFailingParent) {
  // The counters are reset, but a success stays recorded in the descriptor. The expected failures
  // therefore need both classes to be uninitialised at this point of the process.
  g_initCalls = 0;
  g_initResult = false;
  QX_TClassInfo* d = QX_TTestInit::ClassDescriptor();
  QX_TClassInfo* child = QX_TTestChildOfInit::ClassDescriptor();
  EXPECT_FALSE(child->Initialise());
  EXPECT_EQ(g_childInitCalls, 0);  // the parent failed first
  EXPECT_EQ(g_initCalls, 1);
  EXPECT_FALSE(d->Initialise());
  EXPECT_EQ(g_initCalls, 2);  // a failure is not remembered
  EXPECT_FALSE(d->IsInitialised());
  EXPECT_TRUE(QX_TClassInfo::AnyInitialised());
  g_initResult = true;
  // Third call of the parent's function, now successful, so the child's own function runs for the
  // first time.
  EXPECT_TRUE(child->Initialise());
  EXPECT_EQ(g_childInitCalls, 1);
  EXPECT_TRUE(d->Initialise());
  EXPECT_EQ(g_initCalls, 3);  // kept once true
}

TEST(ObjectModel, ViewsAnswerForTheWholeObject) {
  QX_TList list;
  QX_IPrintable* printable = &list;
  QX_IIteratable* iteratable = &list;
  // Calls through an interface pointer still report the class of the complete object, and
  // GetObject leads from the interface back to its QX_TObject part.
  EXPECT_STREQ(printable->GetClassName(), "QX_TList");
  EXPECT_STREQ(iteratable->GetClassName(), "QX_TList");
  EXPECT_EQ(printable->GetObject(), static_cast<QX_TObject*>(&list));
  EXPECT_TRUE(list.IsA("QX_TObject"));
  EXPECT_FALSE(list.IsA("QX_IPackable"));
  EXPECT_TRUE(list.Implements("QX_IPackable"));
  EXPECT_FALSE(list.Implements("QX_TList"));
  // IsKindOf asks the complete object, whichever part it is reached from.
  EXPECT_TRUE(list.IsKindOf("QX_TList"));
  EXPECT_TRUE(list.IsKindOf("QX_TObject"));
  EXPECT_FALSE(list.IsKindOf("QX_TDict"));
  EXPECT_TRUE(printable->GetObject()->IsKindOf("QX_TList"));
  EXPECT_EQ(list.DynamicCast(nullptr), nullptr);
  EXPECT_EQ(list.GetClassDescriptor(), QX_TList::ClassDescriptor());
  // A null name yields the class descriptor, not a part of the object, whereas DynamicCast answers
  // null for it.
  EXPECT_EQ(list.CastByName(nullptr), QX_TList::ClassDescriptor());
}

TEST(ObjectModel, CastByNameGivesTheRightSubobject) {
  QX_TTestDerived d;
  // CastByName returns an untyped pointer that is already adjusted to the named part. The
  // static_cast has to name the same type as the string, since parts of one object can lie at
  // different addresses.
  EXPECT_EQ(static_cast<QX_TTestDerived*>(d.CastByName("QX_TTestDerived")), &d);
  EXPECT_EQ(static_cast<QX_TTestBase*>(d.CastByName("QX_TTestBase")), static_cast<QX_TTestBase*>(&d));
  EXPECT_EQ(static_cast<QX_TObject*>(d.CastByName("QX_TObject")), static_cast<QX_TObject*>(&d));
  EXPECT_EQ(static_cast<QX_IPrintable*>(d.CastByName("QX_IPrintable")), static_cast<QX_IPrintable*>(&d));
  EXPECT_EQ(static_cast<QX_IInterface*>(d.CastByName("QX_IInterface")), static_cast<QX_IInterface*>(&d));
  EXPECT_EQ(d.CastByName("qx_ttestderived"), nullptr);
  EXPECT_EQ(d.CastByName("QX_IPackable"), nullptr);
  // The derived class declares no interface of its own.
  EXPECT_FALSE(d.Implements("QX_IPrintable"));
  // Implements asks the class's own declaration and leaves out the parent class, so base and
  // derived differ here, although CastByName above finds QX_IPrintable in the derived object.
  EXPECT_TRUE(QX_TTestBase::ClassDescriptor()->Implements("QX_IPrintable"));

  QX_TTestPlain plain;
  // The class does derive from QX_IInterface in C++, but it declares no interface, and the lookup
  // by name finds none.
  EXPECT_EQ(plain.CastByName("QX_IInterface"), nullptr);
}

TEST(ObjectModel, CheckedCastRaisesWithMessageAndPlace) {
  QX_TString s("x");
  EXPECT_EQ(QX_CAST(QX_IPackable, &s), static_cast<QX_IPackable*>(&s));
  try {
    // File and line passed by the caller are what the exception reports as its place, and the
    // message names the object's actual class.
    s.CastTo("QX_TList", "caller/file", 77);
    FAIL() << "no exception";
  } catch (const QX_EIllegalCast& e) {
    EXPECT_EQ(e.GetMessage(), "Illegal cast from \"QX_TString\" to \"QX_TList\"");
    EXPECT_EQ(e.GetRaisedAtLine(), 77u);
    EXPECT_EQ(e.GetRaisedAtFile(), "caller/file");
  }
  QX_TList list;
  EXPECT_THROW(list.CastTo("qx_tlist", __FILE__, __LINE__), QX_EIllegalCast);
  QX_TTestPlain plain;
  EXPECT_THROW(plain.CastTo("QX_IInterface"), QX_EIllegalCast);
  try {
    // The cast to the interface selects its own CastToConst. No place is passed, so the exception
    // carries the library's default one.
    static_cast<QX_IInterface&>(plain).CastToConst("QX_TList");
    FAIL() << "no exception";
  } catch (const QX_EException& e) {
    EXPECT_EQ(e.GetRaisedAtFile(), "QXTypes/Private/Source/qx_iinterface");
  }
}
