// The job metadata of the document builder: the native version (not of a derived file), the
// inks of the metadata's ink list, the press-screen test that lends screening or only types by
// the creator tool, and the ink types completed at the end of the job.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "builder_kernel_test.h"
#include "builder_test_support.h"
#include "document/iotools.h"
#include "jobmeta/xmp_jobmeta.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/klist.h"
#include "model/quor_docobj.h"
#include "odl/odl_keys.h"
#include "odlquorpdf_meta.h"
#include "odlquorpdf_utils.h"
#include "tests/kernel_test_util.h"

namespace {

XMPInk Ink(const char* name, const char* type, const char* attribute = "", double frequency = 0, double angle = 0) {
  XMPInk i;
  i.name = name;
  i.type = type;
  i.attribute = attribute;
  i.frequency = frequency;
  i.angle = angle;
  i.printingMethod = "flexo";
  return i;
}

class OdlQuorPdfMeta : public BuilderKernelTest {
 protected:
  OdlQuorPdfMeta() : BuilderKernelTest("odlquorpdf-meta") {}
  void SetUp() override {
    BuilderKernelTest::SetUp();
    job = StartBuilderJob(0);
    b = job->builder;
  }
  void TearDown() override {
    EndBuilderJob(job);
    BuilderKernelTest::TearDown();
  }
  void Send(XMPJobMeta& meta) { b->JobInfo("XMP", &meta, kVURO_Ptr); }
  static INK* DocInk(const char* name) {
    KLIST_ITER it;
    void* e = nullptr;
    INKDB_iter_inks(&it);
    while (KLIST_iter_next(&it, &e))
      if (std::strcmp(static_cast<INK*>(e)->name, name) == 0) return static_cast<INK*>(e);
    return nullptr;
  }
  ODLQUORPDF_Job* job = nullptr;
  ODL_TQUORPDF* b = nullptr;
};

}  // namespace

TEST_F(OdlQuorPdfMeta, NativeVersionAndInks) {
  KernelMessages messages;
  XMPJobMeta meta;
  ASSERT_TRUE(meta.WriteVersion(300));
  ASSERT_TRUE(meta.WriteInks({Ink("Black", "process"), Ink("Green", "process"),
                              Ink("Gold", "normal", "Varnish", 150, 30), Ink("White", "normal", "opaque")},
                             false));
  Send(meta);
  EXPECT_EQ(b->NativeVersion(), 300);
  EXPECT_TRUE(messages.Has("unknown Process ink Green"));
  const std::vector<INK*>& inks = b->Palettes().inkList;
  ASSERT_EQ(inks.size(), 4u);  // slot 0, then three inks: the green record was skipped
  EXPECT_EQ(INK_process_index(inks[1], 0), 4);
  EXPECT_EQ(inks[2]->type, INK_TYPE_VARNISH);  // the attribute's case is ignored
  EXPECT_DOUBLE_EQ(inks[2]->lineature, 150);
  EXPECT_DOUBLE_EQ(inks[2]->angle, 30);
  EXPECT_STREQ(inks[2]->method, "flexo");
  EXPECT_EQ(inks[3]->type, INK_TYPE_OPAQUE);
}

// The document's description and creation date (cut at 128 characters) come from the
// metadata; a description that is not UTF-8 (a packet of another encoding, sent as text) is read
// in the ANSI code page.
TEST_F(OdlQuorPdfMeta, DescriptionAsUtf8) {
  const struct {
    const char* written;
    const char* sent;  // the byte that replaces "#" in the packet sent
    const char* expected;
  } cases[] = {{"Plain", "", "Plain"}, {"Caf\xC3\xA9", "", "Caf\xC3\xA9"}, {"Caf#", "\xE9", "Caf\xC3\xA9"}};
  for (const auto& c : cases) {
    XMPJobMeta meta;
    ASSERT_TRUE(meta.WriteVersion(300));
    XMPBasic basic;
    basic.description = c.written;
    basic.createDate = std::string(200, '7');
    ASSERT_TRUE(meta.WriteBasic(basic));
    std::string packet = meta.SerializeToString();
    const size_t hash = packet.find("Caf#");
    if (*c.sent) {
      ASSERT_NE(hash, std::string::npos);
      packet.replace(hash + 3, 1, c.sent);
    }
    XMPJobMeta parsed;
    if (*c.sent && (!parsed.ParseFromBuffer(packet) || !parsed.HasMetadata()))
      GTEST_SKIP() << "the metadata reader refuses a packet that is not UTF-8";
    b->JobInfo("XMP", packet.data(), kVURO_String);
    OBJ* doc = KRN_current_document();
    ASSERT_NE(DOC_get_property(doc, "XMP", "Description"), nullptr) << c.written;
    EXPECT_STREQ(DOC_get_property(doc, "XMP", "Description"), c.expected) << c.written;
    EXPECT_EQ(std::strlen(DOC_get_property(doc, "XMP", "CreateDate")), 128u);
  }
}

TEST_F(OdlQuorPdfMeta, DerivedFilesAreNotNative) {
  XMPJobMeta meta;
  ASSERT_TRUE(meta.WriteVersion(300));
  XMPExtRef from;
  from.instanceID = "uuid:1";
  from.renditionClass = "default";
  ASSERT_TRUE(meta.WriteDerivedFrom(from));
  ASSERT_TRUE(meta.WriteInks({Ink("Gold", "normal")}, false));
  Send(meta);
  EXPECT_EQ(b->NativeVersion(), 0);
  EXPECT_TRUE(b->Palettes().inkList.empty());  // inks only with INKSFROMXMP
}

// The press-screen test lends by the creator tool: screening for the maker's files, only the
// type and printing method for another tool's.
TEST_F(OdlQuorPdfMeta, InksLendTheirParameters) {
  struct Case {
    const char* tool;
    bool screening;
  };
  for (const Case& c : {Case{"Vorn Packager 12", true}, Case{"Writer 3", false}}) {
    IO_reset_job();
    ODLQUORPDF_Job* j = ODLQUORPDF_NewJob();
    ODL_TQUORPDF* x = j->builder;
    int32_t one = 1;
    x->Option("INKSFROMXMP", &one, kVURO_Integer);
    x->JobStructure(ODL_BEGINJOB, nullptr, 0);
    XMPJobMeta meta;
    XMPBasic basic;
    basic.creatorTool = c.tool;
    ASSERT_TRUE(meta.WriteBasic(basic));
    ASSERT_TRUE(meta.WriteInks({Ink("Gold", "normal", "technical", 150, 45)}, false));
    x->JobInfo("XMP", &meta, kVURO_Ptr);
    ASSERT_EQ(x->Palettes().xmpInks.size(), 1u) << c.tool;
    INK* other = INK_create(nullptr, "Gold");
    const double own = other->lineature;
    EXPECT_TRUE(ODLQUORPDF_InkFromXmp(x, other)) << c.tool;
    EXPECT_DOUBLE_EQ(other->lineature, c.screening ? 150 : own) << c.tool;
    EXPECT_EQ(other->type, INK_TYPE_TECHNICAL) << c.tool;
    EXPECT_STREQ(other->method, "flexo") << c.tool;
    INK* unknown = INK_create(nullptr, "Silver");
    EXPECT_FALSE(ODLQUORPDF_InkFromXmp(x, unknown)) << c.tool;
    INK_free(&other);
    INK_free(&unknown);
    x->JobStructure(ODL_ENDJOB, nullptr, 0);
    ODLQUORPDF_FreeJob(j);
  }
}

TEST_F(OdlQuorPdfMeta, InkTypesAtTheEndOfTheJob) {
  INK* gold = IO_register_ink(INK_create(nullptr, "Gold"));
  INK* tech = IO_register_ink(INK_create(nullptr, "Cut"));
  XMPJobMeta meta;
  XMPInkProperty opaque, technical;
  opaque.name = "Gold";
  opaque.type = "opaque";
  opaque.printingMethod = "screen";
  technical.name = "Cut";
  technical.type = "Technical";  // the comparison is exact: nothing changes
  ASSERT_TRUE(meta.WriteInkProperties({opaque, technical}));
  Send(meta);
  b->JobStructure(ODL_ENDJOB, nullptr, 0);
  EXPECT_EQ(gold->type, INK_TYPE_OPAQUE);
  EXPECT_STREQ(gold->method, "screen");
  EXPECT_NE(tech->type, INK_TYPE_TECHNICAL);
  ODLQUORPDF_FreeJob(job);
  job = nullptr;
}

// A native file's metadata: the document keeps the packet and takes the screen registration
// (2 registered, 1 not; left as it was when the metadata does not say).
TEST_F(OdlQuorPdfMeta, ScreenRegistrationAndPacket) {
  OBJ* doc = KRN_current_document();
  EXPECT_EQ(DOC_get_screen_registration(doc), 0);
  const struct {
    int written;  // -1 not written
    int expected;
  } cases[] = {{1, 2}, {0, 1}, {-1, 1}};
  for (const auto& c : cases) {
    XMPJobMeta meta;
    ASSERT_TRUE(meta.WriteVersion(300));
    if (c.written >= 0) {
      ASSERT_TRUE(meta.WriteScreenReg(c.written == 1));
    }
    const std::string packet = meta.SerializeToString();
    Send(meta);
    EXPECT_EQ(DOC_get_screen_registration(doc), c.expected) << c.written;
    ASSERT_NE(DOC_get_metadata_packet(doc), nullptr);
    EXPECT_EQ(DOC_get_metadata_packet(doc), packet);
    // The copy reads back as the same metadata.
    XMPJobMeta again;
    ASSERT_TRUE(again.ParseFromBuffer(DOC_get_metadata_packet(doc)));
    int32_t version = 0;
    EXPECT_TRUE(again.GetVersion(version));
    EXPECT_EQ(version, 300);
  }
}

TEST(OdlQuorPdfMetaCreator, VersionOfTheCreatorTool) {
  const struct {
    const char* tool;
    bool found;
    int32_t major, minor;
  } cases[] = {{"Maker 12.3 (Linux)", true, 12, 3},
               {"Vorn Designer 24", true, 24, 0},
               {"Tool 7.", true, 7, 0},
               {"v2.10.5", true, 2, 10},
               {"No number", false, 0, 0},
               {"", false, 0, 0},
               {"Huge 99999999999999999999.1", true, 999999999, 1}};
  for (const auto& c : cases) {
    int32_t major = -1, minor = -1;
    EXPECT_EQ(ODLQUORPDF_CreatorVersion(c.tool, major, minor), c.found) << c.tool;
    if (!c.found) continue;
    EXPECT_EQ(major, c.major) << c.tool;
    EXPECT_EQ(minor, c.minor) << c.tool;
  }
}
