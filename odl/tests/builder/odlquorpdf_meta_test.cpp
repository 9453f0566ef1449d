// The job metadata of the document builder: the native version (not of a derived file), the
// inks of the metadata's ink list, the press-screen test that lends screening or only types by
// the creator tool, and the ink types completed at the end of the job.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../pdf/pdf_test_support.h"
#include "builder_kernel_test.h"
#include "builder_test_support.h"
#include "document/iooptions.h"
#include "document/iotools.h"
#include "jobmeta/xmp_jobmeta.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/klist.h"
#include "model/kpdf.h"
#include "model/quor_docobj.h"
#include "odl/odl_keys.h"
#include "odlquorpdf_meta.h"
#include "odlquorpdf_utils.h"
#include "pdfext_table.h"
#include "pdfinfo.h"
#include "pdflib/pdflib_start.h"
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

// The PDF library with the library's data folder laid out as the PDF producer's tests lay it
// out, and the placed-PDF table installed, for the life of the scope.
struct PlacedPdfSupport {
  PlacedPdfSupport() {
    const std::filesystem::path data =
        std::filesystem::path(QX_TEST_TMP_DIR) / ("odlquorpdf-meta-data-" + std::to_string(::getpid()));
    for (const char* sub : {"pdf/pdflib/Resource/Cmap", "pdf/pdflib/Resource/Font", "pdf/pdflib/Resource/Unicode"})
      std::filesystem::create_directories(data / sub);
    const char* had = std::getenv("QX_DAT");
    hadData = had != nullptr;
    savedData = had ? had : "";
    setenv("QX_DAT", data.c_str(), 1);
    const char* failed = PDFLIB_Start();
    error = failed ? failed : "";
    started = failed == nullptr;
    PDFINFO_Init();
    PDFINFO_FlushAll();
    KPDF_set_tables(&_PDFEXT_AcquireSuite, nullptr);
  }
  ~PlacedPdfSupport() {
    KPDF_set_tables(nullptr, nullptr);
    PDFINFO_FlushAll();
    if (started) PDFLIB_Stop();
    if (hadData)
      setenv("QX_DAT", savedData.c_str(), 1);
    else
      unsetenv("QX_DAT");
  }
  PlacedPdfSupport(const PlacedPdfSupport&) = delete;
  PlacedPdfSupport& operator=(const PlacedPdfSupport&) = delete;
  bool hadData = false;
  bool started = false;
  std::string savedData;
  std::string error;
};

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
    // Equal in all but the printing method: not the same ink, the method is lent again.
    INK_set_method(other, "offset");
    EXPECT_TRUE(ODLQUORPDF_InkFromXmp(x, other)) << c.tool;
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

// The input file's output intent orders the document's inks at the end of the job: the list
// begins with the inks it names in its printing order, an ink of no book that it calls opaque
// becomes opaque, and the ink clean-up setting 2 is lowered to 1. Inks of a file without an
// output intent keep their order.
TEST_F(OdlQuorPdfMeta, TheOutputIntentOrdersTheInksAtTheEndOfTheJob) {
  PlacedPdfSupport support;
  ASSERT_TRUE(support.started) << support.error;
  struct Restore {
    int cleanup;
    ~Restore() { IO_set_cleanup_inks(cleanup); }
  } restore{IO_get_cleanup_inks()};
  const std::string intent =
      "<< /Type /OutputIntent /S /GTS_PDFX /MixingHints << /PrintingOrder [/Gold /Cyan (Varnish)] "
      "/Solidities << /Cyan 0.2 /Gold 1 /Varnish 0.1 >> >> >>";
  struct Case {
    const char* name;
    std::string catalog;
    std::vector<std::string> order;  // the first inks of the list afterwards
    bool goldOpaque;
    int cleanup;
  } cases[] = {
      {"intent", "/OutputIntents [5 0 R]", {"Gold", "Cyan", "Varnish"}, true, 1},
      {"none", "", {"Varnish", "Silver", "Gold"}, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = pdftest::WritePdf(
        std::string("order-") + c.name + ".pdf",
        {"<< /Type /Catalog /Pages 2 0 R " + c.catalog + " >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>",
         pdftest::Stream("", "0 0 1 rg 10 10 50 50 re f"), intent});
    INKDB_clear();
    INK* varnish = IO_register_ink(INK_create(nullptr, "Varnish"));
    INK* silver = IO_register_ink(INK_create(nullptr, "Silver"));
    INK* gold = IO_register_ink(INK_create(nullptr, "Gold"));
    INK* cyan = IO_register_ink(INK_create_process("Cyan"));
    ASSERT_TRUE(varnish && silver && gold && cyan);
    INKDB_move_to_back(cyan);
    INKDB_move_to_front(gold);
    INKDB_move_to_front(silver);
    INKDB_move_to_front(varnish);
    IO_set_cleanup_inks(2);
    b->SetInputPath(pdf.c_str());
    b->JobStructure(ODL_ENDJOB, nullptr, 0);
    std::vector<std::string> names;
    KLIST_ITER it;
    void* e = nullptr;
    INKDB_iter_inks(&it);
    while (KLIST_iter_next(&it, &e)) {
      const INK* ink = static_cast<const INK*>(e);
      names.push_back(INK_process_index(ink, 1) ? "Cyan" : ink->name);
    }
    ASSERT_GE(names.size(), c.order.size());
    for (size_t i = 0; i < c.order.size(); ++i) EXPECT_EQ(names[i], c.order[i]) << testing::PrintToString(names);
    EXPECT_EQ(gold->type == INK_TYPE_OPAQUE, c.goldOpaque);
    if (c.goldOpaque) {
      EXPECT_DOUBLE_EQ(gold->opacity, 1.0);
    }
    EXPECT_EQ(IO_get_cleanup_inks(), c.cleanup);
    ODLQUORPDF_FreeJob(job);
    job = StartBuilderJob(0);
    b = job->builder;
  }
}

// The inks the output intent names come first, and the colorants of the pages follow them in
// the file's ink list, so a spot that a page uses and the intent does not name is moved to the
// front after the intent's inks (the file's pages are read for it, the intent being there).
TEST_F(OdlQuorPdfMeta, ThePagesSpotsFollowTheOutputIntentsInks) {
  PlacedPdfSupport support;
  ASSERT_TRUE(support.started) << support.error;
  struct Restore {
    int cleanup;
    ~Restore() { IO_set_cleanup_inks(cleanup); }
  } restore{IO_get_cleanup_inks()};
  const std::string pdf = pdftest::WritePdf(
      "order-page-spot.pdf",
      {"<< /Type /Catalog /Pages 2 0 R /OutputIntents [5 0 R] >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R "
       "/Resources << /ColorSpace << /CS0 [/Separation /Silver /DeviceCMYK 6 0 R] >> >> >>",
       pdftest::Stream("", "/CS0 cs 1 scn 10 10 50 50 re f"),
       "<< /Type /OutputIntent /S /GTS_PDFX /MixingHints << /PrintingOrder [/Gold (Varnish)] >> >>",
       "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 0.4] /N 1 >>"});
  INKDB_clear();
  INK* varnish = IO_register_ink(INK_create(nullptr, "Varnish"));
  INK* silver = IO_register_ink(INK_create(nullptr, "Silver"));
  INK* gold = IO_register_ink(INK_create(nullptr, "Gold"));
  INK* bronze = IO_register_ink(INK_create(nullptr, "Bronze"));
  ASSERT_TRUE(varnish && silver && gold && bronze);
  INKDB_move_to_front(gold);
  INKDB_move_to_front(silver);
  INKDB_move_to_front(varnish);
  INKDB_move_to_front(bronze);  // Bronze, Varnish, Silver, Gold
  b->SetInputPath(pdf.c_str());
  b->JobStructure(ODL_ENDJOB, nullptr, 0);
  std::vector<std::string> names;
  KLIST_ITER it;
  void* e = nullptr;
  INKDB_iter_inks(&it);
  while (KLIST_iter_next(&it, &e)) names.push_back(static_cast<const INK*>(e)->name);
  EXPECT_EQ(names, (std::vector<std::string>{"Gold", "Varnish", "Silver", "Bronze"}));
}

// The producer of the input file comes from its PDF document information when the stream is
// not the host exporter's: 2 for the maker's PDF exporter, 1 for its artwork editor, 0 for any
// other or a file without information.
TEST_F(OdlQuorPdfMeta, TheInputProducerComesFromTheDocumentInformation) {
  PlacedPdfSupport support;
  ASSERT_TRUE(support.started) << support.error;
  struct Case {
    const char* name;
    const char* producer;  // none: no information dictionary
    int32_t odlpai;
    int32_t inputProducer;
  } cases[] = {
      {"exporter", "Ravelle v3.8", 0, 2}, {"editor", "Plentor 7.1", 0, 1},
      {"other", "Another Maker", 0, 0},   {"bare", nullptr, 0, 0},
      {"host", "Ravelle v3.8", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>",
                                        pdftest::Stream("", "0 0 1 rg 10 10 50 50 re f")};
    if (c.producer) objects.push_back(std::string("<< /Producer (") + c.producer + ") >>");
    const std::string pdf =
        pdftest::WritePdf(std::string("producer-") + c.name + ".pdf", objects, c.producer ? "/Info 5 0 R" : "");
    ODLQUORPDF_Job* other = ODLQUORPDF_NewJob();
    ODL_TQUORPDF* builder = other->builder;
    const int32_t one = 1;
    builder->Option("SILENT", &one, kVURO_Integer);
    builder->Option("ODLPAIMODE", &c.odlpai, kVURO_Integer);
    builder->SetInputPath(pdf.c_str());
    builder->JobStructure(ODL_BEGINJOB, nullptr, 0);
    EXPECT_EQ(builder->Options().inputProducer, c.inputProducer);
    // The early versions of the maker's PDF exporter (above 0, up to 12.0) are known by it.
    struct Version {
      int32_t major, minor;
      bool early;
    };
    for (const Version& v : {Version{11, 0, true}, Version{12, 0, true}, Version{12, 1, false}, Version{0, 0, false},
                             Version{0, 5, true}}) {
      builder->SetCreatorVersion(v.major, v.minor);
      EXPECT_EQ(builder->ColorState().EarlyExporterFile(), v.early && c.inputProducer == 2)
          << v.major << "." << v.minor;
    }
    builder->SetCreatorVersion(0, 0);
    builder->JobStructure(ODL_ENDJOB, nullptr, 0);
    ODLQUORPDF_FreeJob(other);
  }
}
