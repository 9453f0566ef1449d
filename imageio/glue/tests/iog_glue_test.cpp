// Walks the glue table: every descriptor's parent and interfaces, every exception's packed
// sections, unpacking, copies, throwing and casts; then the raise step.
#include <ioglue/iog_classes.h>

#include <QXTypes/qx_tarray.h>
#include <QXTypes/qx_tdatastream.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Words(const char* text) {
  std::vector<std::string> out;
  std::istringstream in(text ? text : "");
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The names of the class sections in packed bytes, in order (a section begins with 0x0E and
// a 32-bit big-endian length).
std::vector<std::string> SectionNames(const QX_TUInt8* data, QX_TUInt32 size, std::size_t count) {
  std::vector<std::string> names;
  QX_TUInt32 at = 0;
  while (names.size() < count && at + 5 <= size && data[at] == 0x0E) {
    const QX_TUInt32 n = (QX_TUInt32(data[at + 1]) << 24) | (QX_TUInt32(data[at + 2]) << 16) |
                         (QX_TUInt32(data[at + 3]) << 8) | data[at + 4];
    if (at + 5 + n > size) break;
    names.emplace_back(reinterpret_cast<const char*>(data + at + 5), n);
    at += 5 + n;
  }
  return names;
}

std::vector<std::string> Ancestors(const QX_TClassInfo* d) {
  std::vector<std::string> chain;
  for (const QX_TClassInfo* p = d->GetParent(); p && std::strcmp(p->GetName(), "QX_TObject") != 0; p = p->GetParent())
    chain.emplace_back(p->GetName());
  return chain;
}

}  // namespace

TEST(GlueTable, RegistersEveryEntryWithItsParentAndInterfaces) {
  ASSERT_TRUE(IOG_RegisterClasses());
  ASSERT_TRUE(IOG_RegisterClasses());  // a second walk changes nothing
  std::size_t exceptions = 0;
  for (const IOG_TGlueEntry& e : IOG_GlueTable()) {
    SCOPED_TRACE(e.name);
    const QX_TClassInfo* d = QX_TClassInfo::Find(e.name);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d, e.describe());
    EXPECT_TRUE(d->m_initialisedFlag);
    if (e.kind == IOG_TGlueEntry::kInterface) {
      EXPECT_EQ(d->GetKind(), QX_TClassInfo::kInterface);
      EXPECT_EQ(d->GetParent(), nullptr);
      EXPECT_EQ(d->GetInstanceSize(), 0);
    } else {
      EXPECT_EQ(d->GetKind(), QX_TClassInfo::kClass);
      ASSERT_NE(d->GetParent(), nullptr);
      EXPECT_STREQ(d->GetParent()->GetName(), e.parent);
      EXPECT_GT(d->GetInstanceSize(), 0);
    }
    const std::vector<std::string> declared = Words(e.interfaces);
    ASSERT_EQ(d->GetInterfaceCount(), declared.size());
    for (QX_TUInt32 i = 0; i < d->GetInterfaceCount(); ++i) EXPECT_EQ(declared[i], d->GetInterface(i)->GetName());
    if (e.kind == IOG_TGlueEntry::kException) ++exceptions;
  }
  // The base's family and the 173 classes of the pipe, filters, detection and PSD module.
  EXPECT_GE(exceptions, 173u);
}

TEST(GlueTable, EveryExceptionPacksItsAncestryCastsAndThrowsAsItsFamily) {
  ASSERT_TRUE(IOG_RegisterClasses());
  for (const IOG_TGlueEntry& e : IOG_GlueTable()) {
    if (e.kind != IOG_TGlueEntry::kException) continue;
    SCOPED_TRACE(e.name);
    const QX_TClassInfo* d = e.describe();
    std::unique_ptr<QX_TObject> object(d->CreateInstance());
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(object->GetClassName(), e.name);
    auto* ex = static_cast<QX_EException*>(object->CastByName("QX_EException"));
    ASSERT_NE(ex, nullptr);
    ex->GetMessage() = QX_TString("message of ") + QX_TString(e.name);
    ex->GetData() = QX_TAny(QX_TInt32(7));
    ex->SetRaisedAt(12, "raiser");

    // Casts: own name, every ancestor, the interfaces of QX_EException; no case folding.
    EXPECT_EQ(object->CastByName(e.name), object.get());
    const std::vector<std::string> chain = Ancestors(d);
    for (const std::string& a : chain) EXPECT_NE(object->CastByName(a.c_str()), nullptr) << a;
    EXPECT_EQ(object->CastByName("QX_TObject"), object.get());
    for (const char* i : {"QX_IInterface", "QX_IThrowable", "QX_IPackable", "QX_IPrintable"})
      EXPECT_NE(object->CastByName(i), nullptr) << i;
    std::string lower(e.name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(object->CastByName(lower.c_str()), nullptr);
    EXPECT_EQ(object->CastByName(nullptr), d);

    // Packing: one section per ancestor, parent outermost, "QX_EException" innermost.
    QX_TPackage package;
    ex->Pack(package);
    package.Flush();
    EXPECT_EQ(SectionNames(package.GetData(), package.GetSize(), chain.size() + 1), chain);
    std::unique_ptr<QX_TObject> back(d->CreateInstance());
    auto* bx = static_cast<QX_EException*>(back->CastByName("QX_EException"));
    package.Rewind();
    bx->Unpack(package);
    EXPECT_EQ(bx->GetMessage(), ex->GetMessage());
    EXPECT_EQ(bx->GetRaisedAtLine(), 12u);
    EXPECT_EQ(bx->GetRaisedAtFile(), QX_TString("raiser"));

    // A copy is independent of its source.
    std::unique_ptr<QX_IPackable> copy(ex->Clone());
    auto* cx = dynamic_cast<QX_EException*>(copy.get());
    ASSERT_NE(cx, nullptr);
    EXPECT_STREQ(cx->GetClassName(), e.name);
    ex->GetMessage() = QX_TString("changed");
    EXPECT_EQ(cx->GetMessage(), QX_TString("message of ") + QX_TString(e.name));

    // Thrown, it is caught as QX_EException and as QX_IThrowable with its own class.
    try {
      cx->Throw();
    } catch (const QX_EException& caught) {
      EXPECT_STREQ(caught.GetClassName(), e.name);
      EXPECT_NE(caught.CastByName(e.parent), nullptr);
    }
    try {
      cx->Throw();
    } catch (const QX_IThrowable& caught) {
      EXPECT_STREQ(caught.GetClassName(), e.name);
    }
  }
}

// The subclasses of FTD_EPlugin share its packing routine: FTD_EPlugin's part inside a section
// named "FTD_EPlugin"; its counterpart reads that back and refuses another family's bytes.
TEST(GlueTable, PluginExceptionsShareThePluginFamilysPacking) {
  PSD_EFTD e(QX_TString("plug-in"));
  e.SetRaisedAt(5, "psd");
  QX_TPackage own, shared;
  e.Pack(own);
  static_cast<const FTD_EPlugin&>(e).PackSubclass(shared);
  own.Flush();
  shared.Flush();
  ASSERT_EQ(own.GetSize(), shared.GetSize());
  EXPECT_EQ(std::memcmp(own.GetData(), shared.GetData(), own.GetSize()), 0);
  EXPECT_EQ(SectionNames(shared.GetData(), shared.GetSize(), 3),
            (std::vector<std::string>{"FTD_EPlugin", "QX_EException"}));
  QX_TPackage internal;
  PSD_EFTDInternal().Pack(internal);
  internal.Flush();
  EXPECT_EQ(SectionNames(internal.GetData(), internal.GetSize(), 4),
            (std::vector<std::string>{"PSD_EFTD", "FTD_EPlugin", "QX_EException"}));
  shared.Rewind();
  PSD_EFTD back;
  static_cast<FTD_EPlugin&>(back).UnpackSubclass(shared);
  EXPECT_EQ(back.GetMessage(), QX_TString("plug-in"));
  EXPECT_EQ(back.GetRaisedAtLine(), 5u);
  QX_TPackage other;
  ACQ_EFilterNoPrevious().Pack(other);
  other.Flush();
  other.Rewind();
  EXPECT_THROW(static_cast<FTD_EPlugin&>(back).UnpackSubclass(other), QX_EWrongPackedType);
}

TEST(GlueTable, UnpackingAnotherFamilysBytesFails) {
  QX_TPackage package;
  ACQ_EFilterNoPrevious().Pack(package);
  package.Flush();
  // 0E, length 11, "ACQ_EFilter", 0E, length 13, "QX_EException" ...
  const std::string head(reinterpret_cast<const char*>(package.GetData()), 34);
  EXPECT_EQ(head, std::string("\x0E\x00\x00\x00\x0B" "ACQ_EFilter" "\x0E\x00\x00\x00\x0D" "QX_EException", 34));
  package.Rewind();
  ACQ_EBufferListInvalidBufferArray other;
  EXPECT_THROW(other.Unpack(package), QX_EWrongPackedType);
  QX_TPackage magic;
  FTD_EMagicInternal().Pack(magic);
  magic.Flush();
  EXPECT_EQ(SectionNames(magic.GetData(), magic.GetSize(), 4),
            (std::vector<std::string>{"FTD_EMagic", "FTD_EPlugin", "QX_EException"}));
}

TEST(RaiseStep, EmptyMessageBecomesTheClassNameAndTheFamilyCatchesIt) {
  errno = ENOENT;  // a pending system error is neither appended nor cleared
  int line = 0;
  bool caughtAsFamily = false;
  try {
    line = __LINE__ + 1;
    IOG_RAISE(ACQ_EPipeTooManyProducers());
  } catch (const ACQ_EProducer&) {
    FAIL() << "caught by another family";
  } catch (const ACQ_EPipeFactory& e) {
    caughtAsFamily = true;
    EXPECT_EQ(e.GetMessage(), QX_TString("ACQ_EPipeTooManyProducers"));
    EXPECT_EQ(e.GetRaisedAtLine(), static_cast<QX_TUInt32>(line));
    EXPECT_EQ(e.GetRaisedAtFile(), QX_TString("iog_glue_test"));
    EXPECT_EQ(e.GetStackTrace().GetCount(), 1u);
  }
  EXPECT_TRUE(caughtAsFamily);
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
}

TEST(RaiseStep, PlaceholdersStayAndDataTravels) {
  QX_TArray values;
  values.Append(QX_TAny(QX_TInt32(5)));
  values.Append(QX_TAny(QX_TInt32(4)));
  try {
    IOG_RAISE(ACQF_EPlaneSelectionWrongPlane(QX_TString("Plane number %d out of range (image planes=%d)"),
                                             QX_TAny(static_cast<const QX_IPackable&>(values))));
  } catch (const QX_EException& e) {
    EXPECT_EQ(e.GetMessage(), QX_TString("Plane number %d out of range (image planes=%d)"));
    std::ostringstream out;
    e.Print(out);
    EXPECT_NE(out.str().find("Additional data:"), std::string::npos);
  }
  bool compressFamily = false;
  try {
    IOG_RAISE(ACQ_ECompressColorTransitions44TooMuchPlanes());
  } catch (const ACQF_ECompressColorTransitions44&) {
    FAIL();
  } catch (const ACQF_ECompress&) {
    compressFamily = true;
  }
  EXPECT_TRUE(compressFamily);
}
