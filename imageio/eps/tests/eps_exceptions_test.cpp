// The exception families of the EPS and DCS modules: what catches what, the class name as the
// message of a bare raise, casts by name, and a packed exception read back by its class.
#include <eps/eps_exceptions.h>
#include <eps/eps_ftd.h>

#include <QXTypes/qx_tdatastream.h>

#include <gtest/gtest.h>

namespace {

TEST(EpsExceptions, FamiliesCastsAndMessages) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_EPS_IMODULE__());
  try {
    IOG_RAISE(DCS_EAcqWrongImageType());
  } catch (const DCS_EAcq& e) {
    EXPECT_EQ(e.GetMessage(), QX_TString("DCS_EAcqWrongImageType"));
    EXPECT_EQ(e.CastByName("DCS_EAcqNoMemory"), nullptr);
    EXPECT_NE(e.CastByName("QX_IThrowable"), nullptr);
    EXPECT_EQ(e.CastByName("dcs_eacqwrongimagetype"), nullptr);
  }
  // Detection and parameter failures are plug-in failures; acquisition ones are not.
  EXPECT_THROW(IOG_RAISE(EPS_EFTDNoMemory()), FTD_EPlugin);
  EXPECT_THROW(IOG_RAISE(EPS_EParamsOffsetIsOverTheBuffer()), FTD_EPlugin);
  bool dcs = false;
  try {
    IOG_RAISE(EPS_EParamsNoMemory());
  } catch (const DCS_EAcq&) {
    dcs = true;
  } catch (const QX_EException&) {
  }
  EXPECT_FALSE(dcs);
  EPS_EFTDNoMemory m;
  EXPECT_NE(m.CastByName("FTD_EPlugin"), nullptr);
}

TEST(EpsExceptions, PackedAndReadBackByClass) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_EPS_IMODULE__());
  DCS_EAcqDifferentRotation e(QX_TString("plate 2"), QX_TAny("data"));
  e.SetRaisedAt(7, "raiser");
  QX_TPackage package;
  e.Pack(package);
  package.Flush();
  std::unique_ptr<QX_TObject> back(DCS_EAcqDifferentRotation::ClassDescriptor()->CreateInstance());
  auto* bx = static_cast<QX_EException*>(back->CastByName("QX_EException"));
  ASSERT_NE(bx, nullptr);
  package.Rewind();
  bx->Unpack(package);
  EXPECT_EQ(bx->GetMessage(), QX_TString("plate 2"));
  EXPECT_EQ(bx->GetRaisedAtLine(), 7u);
  EXPECT_STREQ(bx->GetClassName(), "DCS_EAcqDifferentRotation");
  // The never-raised classes exist and can be made by name.
  for (auto describe : {&EPS_EFTDInvalidData::ClassDescriptor, &EPS_EFTDInternal::ClassDescriptor,
                        &EPS_EParamsInternal::ClassDescriptor})
    EXPECT_NE(std::unique_ptr<QX_TObject>(describe()->CreateInstance()), nullptr);
  // A context plug-in exists only for an opened file.
  EXPECT_THROW(EPS_TContextPlugin(), FTD_EPluginInternal);
}

// The acquisition exceptions the producers never raise are registered by the module start: found
// by name, made, packed and read back as their own class, and caught as EPS acquisition failures.
TEST(EpsExceptions, RegisteredOnlyAcquisitionFailuresAreMadeByName) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_EPS_IMODULE__());
  for (const char* name : {"EPS_EAcqInvalidDuotoneFile", "EPS_EAcqWrongImageCoding", "EPS_EAcqInvalidNumberOfTiles"}) {
    SCOPED_TRACE(name);
    QX_TClassInfo* info = QX_TClassInfo::Find(name);
    ASSERT_NE(info, nullptr);
    std::unique_ptr<QX_TObject> made(info->CreateInstance());
    ASSERT_NE(made, nullptr);
    auto* e = static_cast<QX_EException*>(made->CastByName("QX_EException"));
    ASSERT_NE(e, nullptr);
    EXPECT_NE(made->CastByName("EPS_EAcq"), nullptr);
    e->SetRaisedAt(9, "raiser");
    QX_TPackage package;
    e->Pack(package);
    package.Flush();
    std::unique_ptr<QX_TObject> back(info->CreateInstance());
    auto* b = static_cast<QX_EException*>(back->CastByName("QX_EException"));
    ASSERT_NE(b, nullptr);
    package.Rewind();
    b->Unpack(package);
    EXPECT_EQ(b->GetRaisedAtLine(), 9u);
    EXPECT_STREQ(b->GetClassName(), name);
  }
  EXPECT_THROW(IOG_RAISE(EPS_EAcqInvalidDuotoneFile()), EPS_EAcq);
}

}  // namespace
