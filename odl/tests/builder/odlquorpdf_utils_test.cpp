// Build jobs: the chain and its switches, the duo registry, the recorder, option routing, running
// a producer and the status, the import of a file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ZADaduBase/LWQRaise.h"
#include "builder_kernel_test.h"
#include "builder_test_support.h"
#include "document/iooptions.h"
#include "model/control_quor.h"
#include "odl/odl_keys.h"
#include "odl/odl_subsamplepipeclass.h"
#include "odlquorpdf_utils.h"
#include "containers/kheap.h"
#include "document/settings.h"
#include "model/xlib.h"
#include "odl/odlp_pdfclass.h"
#include "document/iotools.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/attr.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "tools/solid.h"
#include "model/quor_docobj.h"
#include "model/cntobj.h"
#include "model/pdfext_table.h"
#include "odl_quorpdfclass.h"
#include "odlquorpdf_settings.h"
#include "pdfext_table.h"
#include "platform/os/os.h"
#include "vuro/array_baseclass.h"
#include "vuro/broadcaster.h"
#include "vuro/control_baseclass.h"
#include "vuro/pagedevice_baseclass.h"

namespace {

// Jobs whose chain does not matter to a test leave the shading pipe out.
constexpr const char* kNoShading = "0";

ODL_TBase* NextOf(ODL_TBase* c) {
  auto* pipe = dynamic_cast<ODL_TPipe*>(c);
  if (!pipe) return nullptr;
  ODL_TBase* next = pipe->Next();
  ODL_ConsumerRelease(next);
  return next;
}

// The chain from the head, by class name.
std::vector<std::string> Chain(ODLQUORPDF_Job* job) {
  std::vector<std::string> names;
  for (ODL_TBase* c = job->head; c; c = NextOf(c)) names.push_back(c->ClassName());
  return names;
}

// Runs steps through a job as its producer; the status.
int32_t RunSteps(ODLQUORPDF_Job* job, std::vector<ScriptProducer::Step> steps, ScriptProducer** keep = nullptr) {
  auto* producer = new ScriptProducer(ODL_ContextAddRef(job->environment), std::move(steps));
  ODL_ObjectAddRef(producer);
  const int32_t status = ODLQUORPDF_RunJob("input.pdf", job, producer);
  if (keep)
    *keep = producer;
  else
    ODL_ObjectRelease(producer);
  return status;
}

void Report(ODL_TBase* c, int32_t level, const char* code, const char* text) {
  ODL_Report(c->Environment(), "test", "test", 1, level, code, "%s", text);
}

}  // namespace

TEST(OdlQuorPdfJob, PipeSwitches) {
  struct Case {
    const char* shading;
    const char* subsample;
    const char* simpleImage;
    std::vector<std::string> chain;
  };
  const std::string si = "ODL_TPipeSimpleImage", ss = "ODL_TPipeSubSample", sh = "ODL_TPipeShading", b = "ODL_TQUORPDF";
  const Case cases[] = {
      {nullptr, nullptr, nullptr, {si, ss, sh, b}},
      {"1", "1", "1", {si, ss, sh, b}},
      {"10", "10", "10", {si, ss, sh, b}},
      {"01", "1", "1", {si, ss, b}},
      {"", "1", "1", {si, ss, b}},
      {"1", "01", "1", {si, sh, b}},
      {"1", "", "1", {si, sh, b}},
      {"1", "1", "01", {ss, sh, b}},
      {"1", "1", "", {ss, sh, b}},
      {"0", "0", "", {b}},
  };
  for (const Case& c : cases) {
    EnvScope env({{"ODLQUORPDF_USE_SHADINGPIPE", c.shading},
                  {"ODLQUORPDF_USE_SUBSAMPLEPIPE", c.subsample},
                  {"ODLQUORPDF_USE_SIMPLEIMAGEPIPE", c.simpleImage},
                  {"ODLQUORPDF_USE_DUOREGISTRY", nullptr},
                  {"ODLQUORPDF_RECORD", nullptr}});
    ODLQUORPDF_Job* job = ODLQUORPDF_NewJob();
    const std::string label = std::string(c.shading ? c.shading : "unset") + " " +
                              (c.subsample ? c.subsample : "unset") + " " + (c.simpleImage ? c.simpleImage : "unset");
    EXPECT_EQ(Chain(job), c.chain) << label;
    EXPECT_EQ(job->controller, KRN_get_controller());
    EXPECT_EQ(job->environment->Get(ODL_ENTRY_CONTROLLER), job->controller);
    EXPECT_EQ(job->shadingPipe != nullptr, c.shading == nullptr || c.shading[0] == '1') << label;
    ODLQUORPDF_FreeJob(job);
  }
}

TEST(OdlQuorPdfJob, DuoRegistry) {
  struct Case {
    const char* value;
    bool registry;
    int32_t option;
    bool form;
  };
  const Case cases[] = {{"15", true, 15, true}, {"abc", true, 0, false}, {"1", true, 1, false}, {"", false, 0, false}};
  for (const Case& c : cases) {
    EnvScope env({{"ODLQUORPDF_USE_SHADINGPIPE", kNoShading}, {"ODLQUORPDF_USE_DUOREGISTRY", c.value}});
    ODLQUORPDF_Job* job = ODLQUORPDF_NewJob();
    ODL_TDuoRegistry* registry = job->environment->GetDuoRegistry();
    EXPECT_EQ(job->builder->Options().useDuoRegistry, c.option) << c.value;
    if (c.registry) {
      ASSERT_NE(registry, nullptr) << c.value;
      uint32_t id = 0;
      ODL_TBase* store = registry->Create(ODL_PROC_FORM, ODL_ConsumerAddRef(job->builder), nullptr, &id);
      EXPECT_EQ(store != nullptr, c.form) << c.value;
      ODL_ConsumerRelease(store);
    }
    ODL_RegistryRelease(registry);
    ODLQUORPDF_FreeJob(job);
  }
}

TEST(OdlQuorPdfJob, RecorderPositions) {
  const std::string file = TestFolder() + "/odlquorpdf_rec_" + std::to_string(getpid()) + ".txt";
  struct Case {
    const char* position;
    std::vector<std::string> chain;
    bool told;
  };
  const std::string si = "ODL_TPipeSimpleImage", ss = "ODL_TPipeSubSample", sh = "ODL_TPipeShading", b = "ODL_TQUORPDF",
                    r = "odl_record_t";
  // Three pipes: 1 in front of the builder, 3 behind the simple-image pipe (the first), 4 and
  // more at the head, 0 not linked at all.
  const Case cases[] = {
      {"1", {si, ss, sh, r, b}, true},  {nullptr, {si, ss, sh, r, b}, true}, {"2", {si, ss, r, sh, b}, false},
      {"3", {si, r, ss, sh, b}, false}, {"4", {r, si, ss, sh, b}, true},     {"9", {r, si, ss, sh, b}, true},
      {"0", {si, ss, sh, b}, false},
  };
  for (const Case& c : cases) {
    EnvScope env({{"ODLQUORPDF_USE_SHADINGPIPE", nullptr},
                  {"ODLQUORPDF_USE_SUBSAMPLEPIPE", nullptr},
                  {"ODLQUORPDF_USE_SIMPLEIMAGEPIPE", nullptr},
                  {"ODLQUORPDF_RECORD", file.c_str()},
                  {"ODLQUORPDF_RECPOS", c.position}});
    ODLQUORPDF_Job* job = ODLQUORPDF_NewJob();
    ASSERT_NE(job->recorder, nullptr);
    std::vector<std::string> want = c.chain;
    for (std::string& n : want)
      if (n == "odl_record_t") n = job->recorder->ClassName();
    EXPECT_EQ(Chain(job), want) << (c.position ? c.position : "unset");
    EXPECT_EQ(job->builder->Recorder() == job->recorder, c.told) << (c.position ? c.position : "unset");
    ODLQUORPDF_Record(job->builder, "page %d", 1);
    ODLQUORPDF_FreeJob(job);
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("***ODLQUORPDF : page 1") != std::string::npos, c.told) << text;
  }
  std::remove(file.c_str());
}

TEST(OdlQuorPdfJob, OptionRouting) {
  for (const char* subsample : {"1", "0"}) {
    EnvScope env({{"ODLQUORPDF_USE_SHADINGPIPE", kNoShading}, {"ODLQUORPDF_USE_SUBSAMPLEPIPE", subsample}});
    ODLQUORPDF_Job* job = ODLQUORPDF_NewJob();
    auto* producer = new ScriptProducer(ODL_ContextAddRef(job->environment), {});
    ODL_ObjectAddRef(producer);
    VURO_Object* options = VURO_New(VURO_DictClass());
    const int32_t four = 4, two = 2, five = 5, ppi = 150, lineArtPpi = 1200, one = 1;
    VURO_DiPutStringKey(options, &two, kVURO_Integer, "quor_obj_mode");
    VURO_DiPutStringKey(options, &four, kVURO_Integer, "QUOR_OBJ_MODE");
    VURO_DiPutStringKey(options, &five, kVURO_Integer, "ODLQUORPDF_SPLITPAGES");
    VURO_DiPutStringKey(options, &one, kVURO_Integer, "odlquorpdf_silent");
    VURO_DiPutStringKey(options, &ppi, kVURO_Integer, "ODLQUORPDF_CTSUBSAMPLERESOLUTION");
    VURO_DiPutStringKey(options, &lineArtPpi, kVURO_Integer, "ODLQUORPDF_LPSUBSAMPLERESOLUTION");
    VURO_DiPutStringKey(options, "bar", kVURO_StringCopy, "pdf_FOO");
    VURO_DiPutStringKey(options, &one, kVURO_Integer, "OTHER_KEY");
    KernelMessages messages;
    IO_push_load_options();
    const int32_t before = IO_get_obj_mode();
    ODLQUORPDF_ApplyOptions(producer, job, options);
    EXPECT_EQ(IO_get_obj_mode(), 4);
    EXPECT_NE(before, 4);
    IO_pop_load_options();
    EXPECT_EQ(job->builder->Options().splitPages, 5);
    EXPECT_EQ(job->builder->Options().silent, 1);
    EXPECT_EQ(producer->options["FOO"], "bar");
    // The subsample resolutions go to the subsample pipe, when the job has one.
    EXPECT_EQ(job->subsamplePipe != nullptr, std::string(subsample) == "1");
    if (auto* pipe = dynamic_cast<ODL_TPipeSubSample*>(job->subsamplePipe)) {
      EXPECT_EQ(pipe->CtPpi(), 150);
      EXPECT_EQ(pipe->LpPpi(), 1200);
    }
    // Exactly one message: the key of no prefix.
    ASSERT_EQ(messages.All().size(), 1u) << subsample;
    EXPECT_EQ(messages.All()[0].second, "Unhandled option OTHER_KEY");
    EXPECT_EQ(KRN_message_count(2), 1);
    EXPECT_EQ(KRN_message_count(3), 0);
    VURO_Destruct(options);
    ODL_ObjectRelease(producer);
    ODLQUORPDF_FreeJob(job);
  }
}

TEST(OdlQuorPdfJob, StatusOfARun) {
  struct Case {
    const char* name;
    ScriptProducer::Step step;
    int32_t status;
    const char* message;
  };
  const Case cases[] = {
      {"clean", [](ODL_TBase* c) { c->Translate(1, 1); }, 1, nullptr},
      {"info", [](ODL_TBase* c) { Report(c, 1, "NOMNM", "just so"); }, 1, "just so"},
      {"warning", [](ODL_TBase* c) { Report(c, 2, "NOMNM", "careful"); }, 2, "careful"},
      {"error", [](ODL_TBase* c) { Report(c, 3, "NOMNM", "broken"); }, 0, "broken"},
      {"4397", [](ODL_TBase*) { LWQ_Raise("somewhere", 7, 4397); }, 0, "ERROR-FILE input.pdf INVALID FORMAT"},
      {"4398",
       [](ODL_TBase*) {
         errno = EACCES;
         LWQ_Raise("somewhere", 8, 4398);
       },
       0, "ERROR-FILE IO ERROR [13] input.pdf Permission denied"},
      {"4297", [](ODL_TBase*) { LWQ_Raise("odl_thing", 42, 4297); }, 0, "Unhandled Exception Line 42 Module odl_thing"},
      {"std", [](ODL_TBase*) { throw std::runtime_error("boom"); }, 0, "Unhandled Exception during import : boom"},
  };
  for (const Case& c : cases) {
    EnvScope env({{"ODLQUORPDF_USE_SHADINGPIPE", kNoShading}});
    ODLQUORPDF_Job* job = ODLQUORPDF_NewJob();
    KernelMessages messages;
    EXPECT_EQ(RunSteps(job, {c.step}), c.status) << c.name;
    if (c.message) {
      EXPECT_EQ(messages.Count(c.message), 1) << c.name;
    }
    if (c.status == 0) {
      EXPECT_GE(KRN_message_count(3), 1) << c.name;
    }
    ODLQUORPDF_FreeJob(job);
  }
}

namespace {

std::vector<ScriptProducer::Step>& ImportSteps() {
  static std::vector<ScriptProducer::Step> steps;
  return steps;
}
ScriptProducer* gImportProducer = nullptr;
ODLP_TBase* NewImportProducer(ODL_TEnvironment* env) {
  gImportProducer = new ScriptProducer(env, ImportSteps());
  ODL_ObjectAddRef(gImportProducer);
  ODL_ObjectAddRef(gImportProducer);  // kept by the test
  return gImportProducer;
}

}  // namespace

TEST(OdlQuorPdfJob, ImportFile) {
  EnvScope env({{"ODLQUORPDF_USE_SHADINGPIPE", kNoShading}});
  KernelMessages messages;
  // Not found: the IO error, status 0, no job.
  const std::string missing = TestFolder() + "/odlquorpdf_missing_" + std::to_string(getpid()) + ".pdf";
  EXPECT_EQ(ODLQUORPDF_ImportFile(missing.c_str(), nullptr), 0);
  EXPECT_EQ(messages.Count("ERROR-FILE IO ERROR [2] " + missing + " No such file or directory"), 1);

  const std::string path = TestFolder() + "/odlquorpdf_import_" + std::to_string(getpid()) + ".pdf";
  std::ofstream(path) << "%PDF-1.4\n";
  // A producer that cannot be made (here the PDF library finds no resource folders) ends the
  // import with its message.
  EXPECT_EQ(ODLQUORPDF_ImportFile(path.c_str(), nullptr), 0);
  EXPECT_TRUE(messages.Has("ODLP_TPDF"));

  // Through a registered producer: its options, the message decisions and the counters.
  ODLP_RegisterClass("TEST_IMPORT", NewImportProducer);
  ODL_TQUORPDF* seen = nullptr;
  int32_t innerWarnings = -1, otherKey = -1, laterKey = -1;
  double resolution = 0;
  ImportSteps() = {
      [&](ODL_TBase* c) {
        seen = ODLQUORPDF_RunningBuilder();
        innerWarnings = KRN_message_count(2);
        VURO_Object* device = c->GetPageDevice();
        void* value = nullptr;
        int32_t kind = 0;
        if (VURO_DiGetStringKey(VURO_PdGetDict(device), &value, &kind, ODL_PD_HWRESOLUTION) == 0 && value) {
          void* x = nullptr;
          VURO_ArGetAt(static_cast<VURO_Object*>(value), &x, &kind, 0);
          resolution = kind == kVURO_Integer ? *static_cast<int32_t*>(x) : *static_cast<double*>(x);
        }
        Report(c, 3, "PAGE", "dropped page message");
        Report(c, 1, "NOTPDFSCO", "an information");
        Report(c, 3, "GSINHNSUP", "made an information");
        otherKey = ODLQUORPDF_DecideNoHalftone("OTHER");  // another key decides nothing of the run
        Report(c, 2, "NOHT", "first halftone");
        Report(c, 2, "NOHT", "second halftone");
        laterKey = ODLQUORPDF_DecideNoHalftone("noht");  // later ones of the run, without case
      },
  };
  KRN_reset_message_counts();
  ODLQUORPDF_Warning(nullptr, "unused");  // no builder: nothing is sent
  KRN_warning("an outer warning");
  VURO_Object* options = VURO_New(VURO_DictClass());
  const int32_t two = 2;
  VURO_DiPutStringKey(options, &two, kVURO_Integer, "ODLQUORPDF_NONATIVE");
  VURO_DiPutStringKey(options, "x", kVURO_StringCopy, "PDF_SELECT");
  const int32_t status = ODLQUORPDF_ImportFileWith(path.c_str(), options, "TEST_IMPORT");
  VURO_Destruct(options);
  // The first NOHT with NONATIVE is a warning, the second is dropped: status 2.
  EXPECT_EQ(status, 2);
  ASSERT_NE(gImportProducer, nullptr);
  EXPECT_NE(seen, nullptr);
  EXPECT_EQ(ODLQUORPDF_RunningBuilder(), nullptr);
  EXPECT_EQ(innerWarnings, 0);  // the outer counts were pushed away
  EXPECT_DOUBLE_EQ(resolution, 4800.0);
  EXPECT_EQ(gImportProducer->options["INFILE"], path);
  EXPECT_EQ(gImportProducer->options["SELECT"], "x");
  EXPECT_EQ(gImportProducer->options["THROWEXCEPTIONS"], "1");
  EXPECT_EQ(gImportProducer->options.count("JOBDIR"), 1u);
  EXPECT_FALSE(messages.Has("dropped page message"));
  EXPECT_TRUE(messages.Has("first halftone"));
  EXPECT_FALSE(messages.Has("second halftone"));
  EXPECT_EQ(otherKey, 3);
  EXPECT_EQ(laterKey, 0);
  // Popped and merged: the outer warning, the import's warning and its two informations.
  EXPECT_EQ(KRN_message_count(3), 0);
  EXPECT_EQ(KRN_message_count(2), 2);
  EXPECT_EQ(KRN_message_count(1), 4);
  EXPECT_EQ(KRN_error_handler_depth(), 0);
  ODL_ObjectRelease(gImportProducer);
  gImportProducer = nullptr;

  // An error decision makes the import fail.
  ImportSteps() = {[](ODL_TBase* c) { Report(c, 1, "FILENORD", "cannot read"); }};
  EXPECT_EQ(ODLQUORPDF_ImportFileWith(path.c_str(), nullptr, "TEST_IMPORT"), 0);
  EXPECT_TRUE(messages.Has("cannot read"));
  ODL_ObjectRelease(gImportProducer);
  gImportProducer = nullptr;

  // The builder's page device ends with the import, even while the builder is still held (here
  // by the test).
  ODL_TQUORPDF* held = nullptr;
  int32_t kills = 0;
  ImportSteps() = {[&](ODL_TBase*) {
    held = ODLQUORPDF_RunningBuilder();
    held->RefCopy(nullptr);
    VURO_AddCListener(held->GetPageDevice(), &kills, [](void* k, VURO_Object*, int32_t message, void*) -> int32_t {
      if (message == kVURO_MsgKill) ++*static_cast<int32_t*>(k);
      return 0;
    });
  }};
  ODLQUORPDF_ImportFileWith(path.c_str(), nullptr, "TEST_IMPORT");
  EXPECT_EQ(kills, 1);
  ODL_ObjectRelease(gImportProducer);
  gImportProducer = nullptr;
  ASSERT_NE(held, nullptr);
  ODL_ConsumerRelease(held);
  EXPECT_EQ(kills, 1);
  ODLP_RegisterClass("TEST_IMPORT", nullptr);
  std::remove(path.c_str());
}

// An import into the kernel's document: the object filters installed for other loads are
// cleared before it runs, and the document takes the job's folder as its job folder.
namespace {
class ImportIntoTheDocument : public BuilderKernelTest {
 protected:
  ImportIntoTheDocument() : BuilderKernelTest("import-into-the-document") {}
};
int gFiltered = 0;
OBJ* CountingFilter(OBJ* object) {
  ++gFiltered;
  return object;
}
}  // namespace

TEST_F(ImportIntoTheDocument, FiltersClearedAndJobFolderKept) {
  EnvScope env({{"ODLQUORPDF_USE_SHADINGPIPE", kNoShading}});
  const std::string path = TestFolder() + "/odlquorpdf_folder_" + std::to_string(getpid()) + ".pdf";
  std::ofstream(path) << "%PDF-1.4\n";
  ASSERT_NE(KRN_current_document(), nullptr);
  ASSERT_EQ(IO_add_object_filter(&CountingFilter), 1);
  gFiltered = 0;
  ImportSteps() = {};
  ODLP_RegisterClass("TEST_IMPORT", NewImportProducer);
  // The job folder: the output folder the import's options give.
  const std::string jobs = Path("jobs") + "/";  // a folder setting ends with its separator
  qxos::MakeDirectories(jobs);
  VURO_Object* options = VURO_New(VURO_DictClass());
  VURO_DiPutStringKey(options, jobs.c_str(), kVURO_StringCopy, "QUOR_OUTDIR");
  ODLQUORPDF_ImportFileWith(path.c_str(), options, "TEST_IMPORT");
  VURO_Destruct(options);
  ASSERT_NE(gImportProducer, nullptr);
  EXPECT_EQ(gImportProducer->options["JOBDIR"], jobs);
  ODL_ObjectRelease(gImportProducer);
  gImportProducer = nullptr;
  ODLP_RegisterClass("TEST_IMPORT", nullptr);
  EXPECT_STREQ(DOC_of(KRN_current_document())->file_spec, jobs.c_str());
  std::vector<OBJ*> objects = {CNTOBJ_new_rectangle(0, 0, 1, 1)};
  DOC_add_objects(objects);
  EXPECT_EQ(gFiltered, 0);
  IO_add_object_filter(nullptr);
  std::remove(path.c_str());
}

// An import whose colorants equal inks the document has from an earlier load takes those inks:
// a colorant of another screen makes no second ink of its name, and the switch of the ink
// table ends with the import.
TEST_F(ImportIntoTheDocument, ColorantsTakeTheEqualInksOfAnEarlierLoad) {
  EnvScope env({{"ODLQUORPDF_USE_SHADINGPIPE", kNoShading}});
  const std::string path = TestFolder() + "/odlquorpdf_inks_" + std::to_string(getpid()) + ".pdf";
  std::ofstream(path) << "%PDF-1.4\n";
  INK* gold = INK_create_by_book_name("normal", "Gold");
  ASSERT_NE(gold, nullptr);
  gold->lineature = 133;
  gold->angle = 15;
  gold = IO_register_ink(gold);
  ASSERT_NE(gold, nullptr);
  const auto countNamed = [](const char* name) {
    int n = 0;
    for (int i = 0; i < INKDB_count(); ++i) n += std::strcmp(INKDB_get(i)->name, name) == 0 ? 1 : 0;
    return n;
  };
  ASSERT_EQ(countNamed("Gold"), 1);
  ImportSteps() = {
      [](ODL_TBase* c) { c->JobStructure(ODL_BEGINJOB, nullptr, 0); },
      [](ODL_TBase* c) { c->JobStructure(ODL_BEGINPAGE, nullptr, 0); },
      [](ODL_TBase* c) {
        c->DefColorant(1, "normal", "Gold", nullptr);
        c->DefColorant(2, "normal", "Copper", nullptr);
        for (int32_t slot : {1, 2}) c->DefHalftone(slot, c->GblDefScreen("Round", 150, 45, nullptr));
        for (int32_t slot : {1, 2}) {
          const int32_t colorants[2] = {slot, 0};
          const double values[1] = {100};
          c->SetColor(1, colorants, values);
          RenderRect(c, 10.0 * slot, 10, 5, 5);
        }
      },
      [](ODL_TBase* c) { c->JobStructure(ODL_ENDPAGE, nullptr, 0); },
      [](ODL_TBase* c) { c->JobStructure(ODL_ENDJOB, nullptr, 0); },
  };
  ODLP_RegisterClass("TEST_IMPORT", NewImportProducer);
  EXPECT_GE(ODLQUORPDF_ImportFileWith(path.c_str(), nullptr, "TEST_IMPORT"), 1);
  ODL_ObjectRelease(gImportProducer);
  gImportProducer = nullptr;
  ODLP_RegisterClass("TEST_IMPORT", nullptr);
  EXPECT_EQ(countNamed("Gold"), 1);
  EXPECT_EQ(countNamed("Copper"), 1);
  EXPECT_TRUE(gold->state & INK_ACTIVE);
  EXPECT_DOUBLE_EQ(gold->lineature, 133);  // the document's ink keeps its screen
  // The gold object paints with the document's ink.
  std::vector<INK*> painted;
  OBJ_for_all(
      [](OBJ* o, void* data) {
        ATTR* a = OBJ_is_cntobj(o) ? OBJ_find_attribute(o, &ATTR_is_fillpaint) : nullptr;
        PAINT* p = a ? PAI_handle_solid(reinterpret_cast<FILLPAINT*>(a)->ref.paint) : nullptr;
        if (p && SOLID_ink_count(p) == 1) static_cast<std::vector<INK*>*>(data)->push_back(SOLID_entry(p, 0)->ink);
        return 1;
      },
      KRN_current_document(), &painted);
  EXPECT_NE(std::find(painted.begin(), painted.end(), gold), painted.end());
  // The ink table's switch is off again.
  EXPECT_EQ(INKDB_set_reuse_earlier(0), 0);
  std::remove(path.c_str());
}

// The placed-PDF paint lookup (the PDFIN table the kernel plug-in exports): inside an import it
// answers the running builder's registered paints, reports "Unregistered Paint" for a non-zero
// index without one and gives null; outside an import null without a message.
namespace {
class PlacedPdfPaints : public BuilderKernelTest {
 protected:
  PlacedPdfPaints() : BuilderKernelTest("placed-pdf-paints") {}
};
}  // namespace

TEST_F(PlacedPdfPaints, TheLookupAnswersTheRunningImportsPaints) {
  EnvScope env({{"ODLQUORPDF_USE_SHADINGPIPE", kNoShading}});
  KernelMessages messages;
  const std::string path = TestFolder() + "/odlquorpdf_paints_" + std::to_string(getpid()) + ".pdf";
  std::ofstream(path) << "%PDF-1.4\n";
  PDFIN_TABLE* table = _PDFIN_AcquireSuite();
  ASSERT_NE(table, nullptr);
  ASSERT_NE(table->findRegisteredPaint, nullptr);
  EXPECT_EQ(table->findRegisteredPaint(1, nullptr, nullptr, nullptr), nullptr);
  EXPECT_FALSE(messages.Has("Unregistered Paint"));

  ODLP_RegisterClass("TEST_IMPORT", NewImportProducer);
  PAINT_HANDLE* registered = nullptr;
  PAINT_HANDLE* found = nullptr;
  PAINT_HANDLE* missing = reinterpret_cast<PAINT_HANDLE*>(&found);
  PAINT_HANDLE* zero = reinterpret_cast<PAINT_HANDLE*>(&found);
  bool reportedBefore = true, reportedAfter = false;
  ImportSteps() = {
      [&](ODL_TBase*) {
        ODL_TQUORPDF* b = ODLQUORPDF_RunningBuilder();
        ASSERT_NE(b, nullptr);
        INK* cyan = IO_register_ink(INK_create_process("Cyan"));
        b->Palettes().inkList = {nullptr, cyan};
        b->JobInfo("DOCUMENTSETTINGS", strdup("<< /PDB [ [0 [[1 0.5]] (Half)] ] >>"), kVURO_PtrCopy);
        registered = ODLQUORPDF_FindPaint(b, 1);
        found = table->findRegisteredPaint(1, nullptr, nullptr, nullptr);
        zero = table->findRegisteredPaint(0, nullptr, nullptr, nullptr);
        reportedBefore = messages.Has("Unregistered Paint");
        missing = table->findRegisteredPaint(7, nullptr, nullptr, nullptr);
        reportedAfter = messages.Has("Unregistered Paint");
      },
  };
  // The lookup's error is the import's: its status is 0.
  EXPECT_EQ(ODLQUORPDF_ImportFileWith(path.c_str(), nullptr, "TEST_IMPORT"), 0);
  ASSERT_NE(registered, nullptr);
  EXPECT_EQ(found, registered);
  EXPECT_EQ(zero, nullptr);
  EXPECT_FALSE(reportedBefore);  // index 0 asks for no paint
  EXPECT_EQ(missing, nullptr);
  EXPECT_TRUE(reportedAfter);
  EXPECT_EQ(table->findRegisteredPaint(1, nullptr, nullptr, nullptr), nullptr);  // the import ended
  ODL_ObjectRelease(gImportProducer);
  gImportProducer = nullptr;
  ODLP_RegisterClass("TEST_IMPORT", nullptr);
  std::remove(path.c_str());
}

// The import of a placed PDF's selected page (slot 3 of the placed-PDF table), as the producer
// is given it: the physical page of the selected number with the page selection, the fixed
// options, and for a plain PDF (kind 19) the kernel's colour and halftone settings.
TEST_F(PlacedPdfPaints, TheSelectedPageIsImportedWithTheTablesOptions) {
  EnvScope env({{"ODLQUORPDF_USE_SHADINGPIPE", kNoShading}});
  const std::string path = TestFolder() + "/odlquorpdf_placed_" + std::to_string(getpid()) + ".pdf";
  std::ofstream(path) << "%PDF-1.4\n";
  // The import runs the producer class of PDFs: the script stands in for it here (after the
  // class's own registration, which happens once).
  ODLP_TPDF_RegisterClass();
  ODLP_RegisterClass("ODLP_TPDF", NewImportProducer);
  ImportSteps() = {};
  IO_set_object_setting("COLORMGT", VURO_New(VURO_DictClass()));
  IO_set_object_setting("DEFAULTHALFTONE", VURO_New(VURO_DictClass()));
  OBJ* placed = XLIB_new(nullptr, 0);
  XLIB* x = XLIB_of(placed);
  std::snprintf(x->path, sizeof x->path, "%s", path.c_str());
  x->page_count = 3;
  x->page_numbers = static_cast<std::int32_t*>(KRN_calloc(3 * sizeof(std::int32_t)));
  for (int i = 0; i < 3; ++i) x->page_numbers[i] = i + 3;
  const auto import = PDFEXT_slot<PDFEXT_ImportPageFn>(_PDFEXT_AcquireSuite(), PDFEXT_SLOT_IMPORT_PAGE);
  ASSERT_NE(import, nullptr);
  struct Case {
    std::int32_t kind, page;
    const char* physical;  // the PAGE option, null: none
    bool settings;
  };
  for (const Case c : {Case{19, 4, "2", true}, Case{17, 5, "3", false}, Case{19, 9, nullptr, true}}) {
    x->file_kind = c.kind;
    x->page = c.page;
    gImportProducer = nullptr;
    EXPECT_EQ(import(placed), 1) << c.page;
    ASSERT_NE(gImportProducer, nullptr);
    const auto& o = gImportProducer->options;
    if (c.physical) {
      EXPECT_EQ(o.count("PAGE") ? o.at("PAGE") : "", c.physical) << c.page;
      EXPECT_EQ(o.count("PHYSICALPAGESELECTION") ? o.at("PHYSICALPAGESELECTION") : "", "1") << c.page;
    } else {
      EXPECT_EQ(o.count("PAGE"), 0u) << c.page;
      EXPECT_EQ(o.count("PHYSICALPAGESELECTION"), 0u) << c.page;
    }
    EXPECT_EQ(o.count("COLORMGT"), c.settings ? 1u : 0u) << c.page;
    EXPECT_EQ(o.count("DEFAULTHALFTONE"), c.settings ? 1u : 0u) << c.page;
    EXPECT_EQ(o.count("NONPRINTABLE") ? o.at("NONPRINTABLE") : "", "1") << c.page;
    EXPECT_EQ(o.count("MAXIMUMSUPPORTEDPDFNVERSION") ? o.at("MAXIMUMSUPPORTEDPDFNVERSION") : "", "300") << c.page;
    ODL_ObjectRelease(gImportProducer);
    gImportProducer = nullptr;
  }
  // The settings stay the kernel's.
  EXPECT_NE(IO_object_setting("COLORMGT"), nullptr);
  OBJ_delete(&placed);
  IO_set_object_setting("COLORMGT", nullptr);
  IO_set_object_setting("DEFAULTHALFTONE", nullptr);
  EXPECT_EQ(IO_object_setting("COLORMGT"), nullptr);
  // The class's own factory again (a failed construction is no producer).
  ODLP_RegisterClass("ODLP_TPDF", [](ODL_TEnvironment* e) -> ODLP_TBase* {
    try {
      return ODLP_TPDF_Create(e);
    } catch (...) {
      return nullptr;
    }
  });
  std::remove(path.c_str());
}

TEST(OdlQuorPdfJob, AStreamThroughTheChain) {
  EnvScope env({{"ODLQUORPDF_USE_SHADINGPIPE", nullptr},
                {"ODLQUORPDF_USE_SUBSAMPLEPIPE", nullptr},
                {"ODLQUORPDF_USE_SIMPLEIMAGEPIPE", nullptr}});
  ODLQUORPDF_Job* job = ODLQUORPDF_NewJob();
  const int32_t silent = 1;
  job->builder->Option("SILENT", &silent, kVURO_Integer);
  KernelMessages messages;
  const int32_t status =
      RunSteps(job, {
                        [](ODL_TBase* c) {
                          c->JobStructure(ODL_BEGINJOB, nullptr, 0);
                          c->JobStructure(ODL_BEGINPAGE, nullptr, 0);
                          const double trim[4] = {10, 10, 200, 300};
                          ODL_SetPageBox(c, "TrimBox", trim);
                          // Handed-over values the builder does not read are freed.
                          c->JobInfo("DOCUMENTSETTINGS", VURO_New(VURO_DictClass()), kVURO_ObjectCopy);
                          c->JobInfo("PREVIEW", VURO_New(VURO_DictClass()), kVURO_ObjectCopy);
                          c->JobInfo("OTHER", VURO_New(VURO_DictClass()), kVURO_ObjectCopy);
                          c->Moveto(0, 0);
                          c->Lineto(10, 10);
                          c->JobStructure(ODL_ENDPAGE, nullptr, 0);
                          c->JobStructure(ODL_ENDJOB, nullptr, 0);
                        },
                    });
  EXPECT_EQ(status, 1);
  const ODLQUORPDF_PageState* p = job->builder->PageState();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->pagesInJob, 1);
  EXPECT_EQ(p->refRank, 4);
  EXPECT_EQ(p->refBox[2], 200);
  EXPECT_EQ(job->builder->JobEnds(), 1);
  EXPECT_EQ(job->builder->FileMgr()->valid, 1);
  EXPECT_FALSE(messages.Has("Page Not Found"));
  ODLQUORPDF_FreeJob(job);
}
