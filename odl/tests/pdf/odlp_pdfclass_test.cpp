// The PDF producer: factory, run, the job structure of a run, stop, quit, cancel and abort.
#include "odl/odlp_pdfclass.h"

#include <gtest/gtest.h>

#include <thread>

#include "odl/decode_control.h"
#include "odl/odl_keys.h"
#include "odl/odl_shadingpipeclass.h"
#include "pdf_test_support.h"
#include "pdflib/pdflib_start.h"
#include "vuro/broadcaster.h"

using namespace pdftest;

namespace {

class PdfClass : public PdfProducerTest {};

std::string TwoPages() {
  return GhostscriptPdf("two",
                        "<< /PageSize [200 300] >> setpagedevice\n0 0 1 setrgbcolor 10 10 50 50 rectfill showpage\n"
                        "1 0 0 setrgbcolor 20 20 40 40 rectfill showpage\n");
}

void Send(ODL_TEnvironment* env, int32_t level, const char* code) {
  ODL_Report(env, "test", "test", 1, level, code, "%s", "a message of the chain");
}

}  // namespace

TEST_F(PdfClass, FactoryOnEveryEnvironment) {
  // Any environment registers the class, so the builder finds it by name.
  ODLP_TBase* made = ODLP_CreateByClass("ODLP_TPDF", ODL_ContextAddRef(env));
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(made->ClassName(), "ODLP_TPDF");
  EXPECT_STREQ(made->Version(), "2.8");
  EXPECT_EQ(made->refCount, 1);
  ODL_ObjectRelease(made);
  EXPECT_EQ(producer->State(), ODLP_TPDF::Idle);
  EXPECT_NE(producer->CancelCode(), producer->AbortCode());
  const double* m = producer->PatternMatrix();
  ExpectMatrix(m, {1, 0, 0, 1, 0, 0});
}

TEST_F(PdfClass, RunEmitsTheJobAndItsPages) {
  const std::string pdf = TwoPages();
  Log log(env);
  Run(pdf);
  const auto structure = recorder->Only({"JobStructure", "JobInfo PAGES", "JobInfo PAGE "});
  ASSERT_EQ(structure.size(), 9u) << log.Text();
  EXPECT_EQ(structure[0], "JobStructure BEGINJOB (" + pdf + ")");
  EXPECT_EQ(structure[1], "JobInfo PAGES 2");
  EXPECT_EQ(structure[2], "JobStructure BEGINPAGE 1");
  EXPECT_EQ(structure[3], "JobInfo PAGE [ (1) 1 ]");
  EXPECT_EQ(structure[4], "JobStructure ENDPAGE true");
  EXPECT_EQ(structure[5], "JobStructure BEGINPAGE 2");
  EXPECT_EQ(structure[7], "JobStructure ENDPAGE true");
  EXPECT_EQ(structure[8], "JobStructure ENDJOB null");
  EXPECT_TRUE(log.Has("-PAGE- Parsing page 2."));
  EXPECT_EQ(producer->State(), ODLP_TPDF::Idle);
  EXPECT_EQ(recorder->GstateDepth(), depthBefore);
  EXPECT_EQ(producer->Consumer(), nullptr);
  EXPECT_EQ(producer->Job(), nullptr);
  EXPECT_EQ(producer->ColorConvertor(), nullptr);
}

TEST_F(PdfClass, StopCancelsTheJobAndTheNextRunConverts) {
  const std::string pdf = TwoPages();
  Log log(env);
  // A Cancel message of the chain (the controller's stop level) while page 1 opens.
  recorder->onBeginPage = [this] {
    recorder->onBeginPage = nullptr;
    Send(env, 4, "SOMECANCEL");
  };
  Run(pdf);
  EXPECT_TRUE(log.Has("-JOBABRTNG- Job aborting..."));
  EXPECT_TRUE(log.Has("-PDFRENDERCANCEL- Job " + pdf + " canceled"));
  EXPECT_EQ(recorder->Count("JobStructure BEGINPAGE"), 1u);  // stopped at the next page's check point
  EXPECT_TRUE(recorder->Has("JobStructure ENDJOB null"));
  EXPECT_EQ(producer->State(), ODLP_TPDF::Idle);
  EXPECT_EQ(recorder->GstateDepth(), depthBefore);
  Run(pdf);
  EXPECT_EQ(recorder->Count("JobStructure BEGINPAGE"), 2u);
}

TEST_F(PdfClass, QuitAbortsThisAndEveryLaterJob) {
  const std::string pdf = TwoPages();
  Log log(env);
  recorder->onBeginPage = [this] {
    recorder->onBeginPage = nullptr;
    Send(env, 5, "SOMESEVERE");
  };
  Run(pdf);
  EXPECT_TRUE(log.Has("-INTABRTNG- PDF parser aborting..."));
  EXPECT_TRUE(log.Has("-PDFRENDERABORT- Job " + pdf + " (and all following conversions) aborted"));
  EXPECT_EQ(producer->State(), ODLP_TPDF::AbortedAll);
  Run(pdf);
  EXPECT_TRUE(recorder->ops.empty());
  producer->Reset();  // does not clear it
  Run(pdf);
  EXPECT_TRUE(recorder->ops.empty());
}

TEST_F(PdfClass, RequestsBetweenJobs) {
  const std::string pdf = TwoPages();
  Log log(env);
  // A stop between jobs is forgotten by the next run.
  Send(env, 4, "BETWEEN");
  Run(pdf);
  EXPECT_EQ(recorder->Count("JobStructure BEGINPAGE"), 2u);
  // A quit between jobs: the next run emits nothing, and the producer stays aborted.
  Send(env, 5, "BETWEEN");
  Run(pdf);
  EXPECT_TRUE(recorder->ops.empty());
  EXPECT_EQ(producer->State(), ODLP_TPDF::AbortedAll);
}

TEST_F(PdfClass, StopAfterTheLastCheckPointStillCancels) {
  const std::string pdf = TwoPages();
  Log log(env);
  int pages = 0;
  recorder->onBeginPage = [&] {
    if (++pages == 2) Send(env, 4, "LATE");
  };
  Run(pdf);
  EXPECT_TRUE(log.Has("-PDFRENDERCANCEL-"));
  EXPECT_EQ(recorder->Count("JobStructure BEGINPAGE"), 2u);
  EXPECT_EQ(recorder->GstateDepth(), depthBefore);
}

// A thread whose library start fails (no resource folder can be found) makes no producer: the
// start's text is reported as a severe message and the construction throws.
TEST_F(PdfClass, AFailedLibraryStartMakesNoProducer) {
  Log log(env);
  bool thrown = false;
  std::thread other([&] {
    PDFLIB_SetPathResolver([](const std::string&, std::string&) { return false; });
    try {
      ODLP_TPDF* made = ODLP_TPDF_Create(ODL_ContextAddRef(env));
      ODL_ObjectRelease(made);
    } catch (const WPDFLibException&) {
      thrown = true;
    }
    PDFLIB_SetPathResolver(&PDFLIB_DefaultResolvePath);
  });
  other.join();
  EXPECT_TRUE(thrown);
  EXPECT_TRUE(log.Has("-INITF- PDFLib initialization failed (QX_DAT_PDF:[pdflib.Resource.Cmap] not found)"))
      << log.Text();
  // The library of this thread is untouched: a producer made here starts.
  ODLP_TPDF* here = ODLP_TPDF_Create(ODL_ContextAddRef(env));
  ASSERT_NE(here, nullptr);
  EXPECT_EQ(here->State(), ODLP_TPDF::Idle);
  ODL_ObjectRelease(here);
}

TEST_F(PdfClass, AbortLevels) {
  EXPECT_EQ(producer->Abort(0), 0);
  EXPECT_EQ(producer->Abort(3), 0);
  try {
    producer->Abort(1);
    FAIL();
  } catch (const WPDFLibException& e) {
    EXPECT_EQ(e.Code(), producer->CancelCode());
  }
  try {
    producer->Abort(2);
    FAIL();
  } catch (const WPDFLibException& e) {
    EXPECT_EQ(e.Code(), producer->AbortCode());
  }
  EXPECT_NO_THROW(producer->CheckAbort(0));
}

TEST_F(PdfClass, ShadingPipeOnlyWhenScreeningAndNoneDownTheChain) {
  const std::string pdf = TwoPages();
  // With SCREEN 1 the run goes through a shading pipe; the consumer still gets the job.
  SetInt("SCREEN", 1);
  Run(pdf);
  EXPECT_EQ(recorder->Count("JobStructure BEGINPAGE"), 2u);
  EXPECT_EQ(recorder->refCount, 1);  // the own shading pipe holds nothing between runs
  // A chain that has one already: the consumer's own pipe is used as given.
  ODL_TPipeShading* pipe = ODL_NewPipeShading(ODL_ContextAddRef(env));
  pipe->Link(ODL_ConsumerAddRef(recorder));
  recorder->ops.clear();
  producer->SetOption("INFILE", pdf.c_str(), ODL_TYPE_TEXT2);
  producer->Run(ODL_ConsumerAddRef(pipe));
  EXPECT_EQ(recorder->Count("JobStructure BEGINPAGE"), 2u);
  pipe->Link(nullptr);
  ODL_ConsumerRelease(pipe);
}

namespace {
class NoDevice : public ODL_TNull {
 public:
  using ODL_TNull::ODL_TNull;
  VURO_Object* GetPageDevice() override { return nullptr; }
  void JobStructure(const char*, void*, int32_t) override { ++calls; }
  int calls = 0;
};
}  // namespace

TEST_F(PdfClass, ConsumerWithoutPageDeviceGetsNothing) {
  const std::string pdf = TwoPages();
  auto* consumer = new NoDevice(ODL_ContextAddRef(env));
  ODL_ConsumerAddRef(consumer);
  Log log(env);
  const int32_t before = log.Level(1) + log.Level(2) + log.Level(3);
  producer->SetOption("INFILE", pdf.c_str(), ODL_TYPE_TEXT2);
  producer->Run(ODL_ConsumerAddRef(consumer));
  EXPECT_EQ(consumer->calls, 0);
  EXPECT_EQ(producer->State(), ODLP_TPDF::Idle);
  EXPECT_EQ(log.Level(1) + log.Level(2) + log.Level(3), before);
  EXPECT_EQ(consumer->refCount, 1);
  ODL_ConsumerRelease(consumer);
}

TEST_F(PdfClass, LibraryErrorsAreReportedOnce) {
  // A page whose content cannot be had: the site's cancelling message, then the cancel.
  Log log(env);
  Run(Scratch("missing.pdf"));
  EXPECT_TRUE(log.Has("-FILENOTFOUND- file: " + Scratch("missing.pdf") + " is not found."));
  EXPECT_TRUE(recorder->ops.empty());
  EXPECT_TRUE(log.Has("-PDFRENDERCANCEL-"));
}

TEST_F(PdfClass, LibraryErrorsEndTheJob) {
  const std::string pdf = TwoPages();
  struct Case {
    int32_t code;
    bool reported;
  } cases[] = {{pdfl::ErrorCode(pdfl::kSysCos, pdfl::kErrBadObject), true}, {kPDFErrorReported, false}};
  for (const Case& c : cases) {
    Log log(env);
    recorder->onBeginPage = [&] {
      recorder->onBeginPage = nullptr;
      throw WPDFLibException(c.code);
    };
    Run(pdf);
    EXPECT_TRUE(log.Has("-PDFRENDERFAIL- Error rendering job <" + pdf + ">. Job canceled.")) << c.code;
    EXPECT_EQ(log.Has("-ACROERR"), c.reported) << c.code;
    // The page and the job are closed on the way out; the producer stays usable.
    EXPECT_TRUE(recorder->Has("JobStructure ENDPAGE false"));
    EXPECT_TRUE(recorder->Has("JobStructure ENDJOB null"));
    EXPECT_EQ(producer->State(), ODLP_TPDF::Idle);
    EXPECT_EQ(recorder->GstateDepth(), depthBefore);
  }
  Run(pdf);
  EXPECT_EQ(recorder->Count("JobStructure BEGINPAGE"), 2u);
}

TEST_F(PdfClass, UnexpectedExceptionsAbortAndAreThrownOnWhenAsked) {
  const std::string pdf = TwoPages();
  Log log(env);
  recorder->onBeginPage = [] { throw std::runtime_error("consumer failure"); };
  Run(pdf);
  EXPECT_TRUE(log.Has("-PDFRENDERABORT- Job " + pdf + " (and all following conversions) aborted"));
  EXPECT_EQ(producer->State(), ODLP_TPDF::AbortedAll);
  EXPECT_EQ(recorder->GstateDepth(), depthBefore);
  EXPECT_EQ(producer->Job(), nullptr);

  ODLP_TPDF* other = ODLP_TPDF_Create(ODL_ContextAddRef(env));
  const int32_t yes = 1, none = 0;
  other->SetOption("THROWEXCEPTIONS", &yes, ODL_TYPE_BOOLEAN);
  other->SetOption("SCREEN", &none, ODL_TYPE_INT);
  other->SetOption("INFILE", pdf.c_str(), ODL_TYPE_TEXT2);
  EXPECT_THROW(other->Run(ODL_ConsumerAddRef(recorder)), std::runtime_error);
  EXPECT_EQ(other->State(), ODLP_TPDF::AbortedAll);
  EXPECT_EQ(recorder->refCount, 1);
  ODL_ObjectRelease(other);
}

TEST_F(PdfClass, DecodersReportToTheControllerDuringARun) {
  const std::string pdf = TwoPages();
  Log log(env);
  bool bound = false;
  recorder->onBeginPage = [&] {
    recorder->onBeginPage = nullptr;
    odl::Control* control = PDFLIB_DecodeControl();
    bound = control != nullptr;
    odl::Control_Message(control, "DECODE", "decoder", 1, 2, "BADCCITT", "%s", "a decoder's message");
  };
  Run(pdf);
  EXPECT_TRUE(bound);
  EXPECT_TRUE(log.Has("-BADCCITT- a decoder's message"));
  EXPECT_EQ(PDFLIB_DecodeControl(), nullptr);  // unbound after the run
}
