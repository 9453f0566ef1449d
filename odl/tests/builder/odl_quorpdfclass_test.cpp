// The document builder object: debug words, options, the job and page brackets, traces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "builder_test_support.h"
#include "odl_quorpdfclass.h"
#include "odlquorpdf_proc.h"
#include "document/settings.h"
#include "odlquorpdf_image.h"
#include "odlquorpdf_settings.h"
#include "odlquorpdf_text.h"
#include "odl/odl_keys.h"
#include "odlquorpdf_page.h"
#include "odlquorpdf_path.h"
#include "odlquorpdf_utils.h"
#include "pdfdict.h"
#include "reuse/reuse_msg.h"
#include "reuse/reuse_text.h"
#include "vuro/array_baseclass.h"

namespace {

std::vector<std::string>& Console() {
  static std::vector<std::string> lines;
  return lines;
}
int ConsoleSink(const char* text) {
  Console().push_back(text);
  return 1;
}

// The kernel's console lines while it lives.
class ConsoleCapture {
 public:
  ConsoleCapture() : previous_(msg_set_callback(ConsoleSink)) { Console().clear(); }
  ~ConsoleCapture() { msg_set_callback(previous_); }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

 private:
  msg_callback_fn previous_;
};

ODL_TQUORPDF* NewBuilder() { return static_cast<ODL_TQUORPDF*>(ODL_ConsumerAddRef(new ODL_TQUORPDF(nullptr))); }

}  // namespace

TEST(OdlQuorPdf, DebugWords) {
  struct Case {
    const char* value;
    int32_t mask;
  };
  const std::string many = std::string(600, ',') + "INFO";  // past the working copy
  // Every word of the working copy counts, also after many unknown or empty ones.
  std::string words;
  for (int i = 0; i < 120; ++i) words += "X,";
  const std::string late = words + "INFO", empties = std::string(500, ',') + "PATH";
  const Case cases[] = {
      {"INFO,PATH", 129},     {"info,path", 0},  {"8192", 8192},
      {"12abc", 12},          {"", 0},           {"GSTATE,NOPE,FILEMGR", 16 | 8192},
      {"META", 4096},         {many.c_str(), 0}, {late.c_str(), 1},
      {empties.c_str(), 128},
  };
  for (const Case& c : cases) EXPECT_EQ(ODLQUORPDF_ParseDebugValue(c.value), c.mask) << c.value;
  EXPECT_EQ(ODLQUORPDF_ParseDebugValue(nullptr), 0);

  EnvScope env({{"ODLQUORPDF_DEBUG", "INFO,PATH"}});
  ODL_TQUORPDF* b = NewBuilder();
  EXPECT_EQ(b->DebugMask(), 129);
  ODL_ConsumerRelease(b);
}

TEST(OdlQuorPdf, NamesAndDefaults) {
  EnvScope env({{"ODLQUORPDF_DEBUG", nullptr}});
  ODL_TQUORPDF* b = NewBuilder();
  EXPECT_STREQ(b->ClassName(), "ODL_TQUORPDF");
  EXPECT_STREQ(b->Version(), "5.0");
  const ODLQUORPDF_Options& o = b->Options();
  EXPECT_EQ(o.keepExternal, 1);
  EXPECT_EQ(o.keepImagesOnFail, 1);
  EXPECT_EQ(o.preferInternalCt, 1);
  EXPECT_EQ(o.colorantSimulationMode, 1);
  EXPECT_EQ(o.scopeVersion, 4);
  EXPECT_EQ(o.offsetPageNumber, 1);
  EXPECT_EQ(o.splitPages, 0);
  EXPECT_EQ(o.debugMask, 0);
  EXPECT_EQ(b->RegisterCC(), 8191);
  // Reset returns to the state after construction.
  const int32_t two = 2;
  b->Option("NONATIVE", &two, kVURO_Integer);
  b->Reset();
  EXPECT_EQ(b->Options().noNative, 0);
  ODL_ConsumerRelease(b);
}

// Reset makes the sub-records anew: what the last job left in them is gone.
TEST(OdlQuorPdf, ResetRecreatesTheSubRecords) {
  EnvScope env({{"ODLQUORPDF_DEBUG", nullptr}});
  ODL_TQUORPDF* b = NewBuilder();
  b->JobInfo("DOCUMENTSETTINGS", ParseDictText("<< /Marker (Last job) >>"), kVURO_ObjectCopy);
  ASSERT_NE(b->Palettes().privateDict, nullptr);
  b->Palettes().paintCount = 3;
  int32_t one = 1;
  b->Option("SILENT", &one, kVURO_Integer);
  b->JobStructure(ODL_BEGINJOB, nullptr, 0);
  b->RegisterValid(1);
  ASSERT_NE(b->PageState(), nullptr);
  ASSERT_NE(b->Images(), nullptr);
  ASSERT_NE(b->FileMgr(), nullptr);
  b->Reset();
  EXPECT_EQ(b->Palettes().privateDict, nullptr);
  EXPECT_EQ(b->Palettes().paintCount, 0);
  // The page state, the image handler and the file manager are made again by the next job.
  EXPECT_EQ(b->PageState(), nullptr);
  EXPECT_EQ(b->Images(), nullptr);
  EXPECT_EQ(b->FileMgr(), nullptr);
  EXPECT_EQ(b->PathStore().Stored(), 0u);
  EXPECT_TRUE(b->Procedures().Describe().empty()) << b->Procedures().Describe();
  ODL_ConsumerRelease(b);
}

TEST(OdlQuorPdf, Options) {
  ODL_TQUORPDF* b = NewBuilder();
  ConsoleCapture console;
  const int32_t big = 1000, most = 999, twelve = 12, one = 1;
  b->Option("SPLITPAGES", &big, kVURO_Integer);
  EXPECT_EQ(b->Options().splitPages, 0);
  ASSERT_EQ(Console().size(), 1u);
  EXPECT_EQ(Console()[0], "Option value out of bounds. (SPLITPAGES).\n");
  b->Option("SPLITPAGES", &most, kVURO_Integer);
  EXPECT_EQ(b->Options().splitPages, 999);
  b->Option("HOFFSET", &twelve, kVURO_Integer);
  EXPECT_DOUBLE_EQ(b->Options().hOffset, 12.0);
  const double minus = -9999.5;
  b->Option("VOFFSET", &minus, kVURO_Double);
  EXPECT_DOUBLE_EQ(b->Options().vOffset, 0);
  ASSERT_EQ(Console().size(), 2u);
  EXPECT_EQ(Console()[1], "Option value out of bounds. (VOFFSET).\n");
  b->Option("debug", &one, kVURO_Integer);
  EXPECT_EQ(b->DebugMask(), 1);
  // A key the builder does not have reaches the base.
  b->Option("VECTORISE", &one, kVURO_Integer);
  EXPECT_TRUE(b->Vectorise());
  // A handed-over dictionary for the default screens is taken (and freed) by the builder.
  b->Option("DEFAULTSCREEN", VURO_New(VURO_DictClass()), kVURO_ObjectCopy);
  EXPECT_EQ(Console().size(), 2u);
  // A value of a kind the member does not take is the kernel error 4297.
  {
    LWQ_TExceptionModeScope mode(1);
    int32_t code = 0;
    try {
      b->Option("SPLITPAGES", "3", kVURO_StringCopy);
    } catch (LWQ_EKernelError e) {
      code = e;
    }
    EXPECT_EQ(code, 4297);
    EXPECT_STREQ(LWQ_LastRaise()->file, "odl_quorpdfclass");
    EXPECT_EQ(LWQ_LastRaise()->line, 123);
  }
  ODL_ConsumerRelease(b);
}

TEST(OdlQuorPdf, JobAndPageBrackets) {
  ODL_TQUORPDF* b = NewBuilder();
  b->JobStructure("BEGINJOB", nullptr, 0);
  b->JobStructure("BEGINJOB", nullptr, 0);
  EXPECT_EQ(b->JobStarts(), 1);
  EXPECT_EQ(b->JobDepth(), 2);
  const double real = 3.7;
  b->JobStructure("BEGINPAGE", const_cast<double*>(&real), kVURO_Double);
  EXPECT_EQ(b->LastPageNumber(), 3);
  const int32_t zero = 0;
  b->JobStructure("ENDPAGE", const_cast<int32_t*>(&zero), kVURO_Integer);
  EXPECT_EQ(b->LastConsolidate(), 0);
  b->JobStructure("BEGINPAGE", const_cast<char*>("x"), kVURO_StringCopy);
  EXPECT_EQ(b->LastPageNumber(), 0);
  b->JobStructure("ENDPAGE", const_cast<char*>("no"), kVURO_StringCopy);
  EXPECT_EQ(b->LastConsolidate(), 1);
  b->JobStructure("ENDJOB", nullptr, 0);
  EXPECT_EQ(b->JobEnds(), 0);
  b->JobStructure("ENDJOB", nullptr, 0);
  EXPECT_EQ(b->JobEnds(), 1);
  EXPECT_EQ(b->JobStarts(), 1);
  ODL_ConsumerRelease(b);
}

// Every job of a builder starts its handlers with the options it starts with: a second job
// after NONATIVE changed has a text handler and an image handler out of the native mode.
TEST(OdlQuorPdf, EachJobStartsItsHandlersWithItsOptions) {
  ODL_TQUORPDF* b = NewBuilder();
  b->JobStructure("BEGINJOB", nullptr, 0);
  ASSERT_NE(b->TextHandler(), nullptr);
  EXPECT_EQ(b->TextHandler()->Native(), 1);
  b->JobStructure("ENDJOB", nullptr, 0);
  const int32_t one = 1;
  b->Option("NONATIVE", &one, kVURO_Integer);
  b->JobStructure("BEGINJOB", nullptr, 0);
  EXPECT_EQ(b->JobStarts(), 2);
  ASSERT_NE(b->TextHandler(), nullptr);
  EXPECT_EQ(b->TextHandler()->Native(), 0);
  ASSERT_NE(b->Images(), nullptr);
  EXPECT_FALSE(b->Images()->Settings().native);
  b->JobStructure("ENDJOB", nullptr, 0);
  ODL_ConsumerRelease(b);
}

// An import into the open document turns the special image forms on for the job's images.
TEST(OdlQuorPdf, AnImportIntoTheOpenDocumentGivesTheImagesTheirSpecialForms) {
  struct Case {
    int import;
    int32_t noNative;
    int32_t special;
  };
  for (const Case c : {Case{1, 1, 1}, Case{0, 1, 0}, Case{1, 0, 0}}) {
    ODL_TQUORPDF* b = NewBuilder();
    b->Option("NONATIVE", &c.noNative, kVURO_Integer);
    IO_set_kernel_import(c.import);
    b->JobStructure("BEGINJOB", nullptr, 0);
    IO_set_kernel_import(0);
    EXPECT_EQ(b->Options().vudMode, c.import);
    ASSERT_NE(b->Images(), nullptr);
    EXPECT_EQ(b->Images()->Settings().specialForms, c.special) << c.import << " " << c.noNative;
    b->JobStructure("ENDJOB", nullptr, 0);
    ODL_ConsumerRelease(b);
  }
}

TEST(OdlQuorPdf, TracesUnderTheirWords) {
  ODL_TQUORPDF* b = NewBuilder();
  const int32_t words = kODLQUORPDF_INFO | kODLQUORPDF_GSTATE;
  b->Option("DEBUG", &words, kVURO_Integer);
  testing::internal::CaptureStdout();
  b->JobStructure("BEGINJOB", nullptr, 0);
  b->JobInfo("FOO", nullptr, 0);
  b->JobInfo("PREVIEW", nullptr, 0);
  b->JobStructure("SOMETHING", nullptr, 0);
  b->SetIdxColor(1, 7);
  ODLQUORPDF_TraceIndented(b, kODLQUORPDF_INFO, 2, "deep\n");
  ODLQUORPDF_Trace(b, kODLQUORPDF_PATH, "not shown\n");
  b->JobStructure("ENDJOB", nullptr, 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("ODLQUORPDF:BEGIN JOB\n"), std::string::npos) << out;
  EXPECT_NE(out.find("JOBINFO : FOO\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("PREVIEW"), std::string::npos) << out;
  EXPECT_NE(out.find("JOBSTRUCTURE SOMETHING\n"), std::string::npos) << out;
  EXPECT_NE(out.find("setidxcolor 7\n"), std::string::npos) << out;
  EXPECT_NE(out.find("    deep\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("not shown"), std::string::npos) << out;
  EXPECT_NE(out.find("END JOB\n"), std::string::npos) << out;
  ODL_ConsumerRelease(b);
}

TEST(OdlQuorPdf, MessagesGoToTheController) {
  ODLQUORPDF_Job* job = ODLQUORPDF_NewJob();
  KernelMessages messages;
  ODLQUORPDF_Error(job->builder, "e %d", 1);
  ODLQUORPDF_Warning(job->builder, "w %d", 2);
  ODLQUORPDF_Info(job->builder, "i %d", 3);
  EXPECT_EQ(KRN_message_count(3), 1);
  EXPECT_EQ(KRN_message_count(2), 2);
  EXPECT_EQ(KRN_message_count(1), 3);
  EXPECT_TRUE(messages.Has("e 1"));
  EXPECT_TRUE(messages.Has("w 2"));
  // Without a recorder the record channel writes nothing (and does not fail).
  ODLQUORPDF_Record(job->builder, "%s", "nothing");
  // The bounded copy cuts at its field.
  char small[8];
  ODLQUORPDF_FreeJob(job);
  CopyText128(small, "0123456789", sizeof small);
  EXPECT_STREQ(small, "0123456");
}
