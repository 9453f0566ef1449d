// Duo stores and fetchers: a proc body recorded by a duo store replays, three times, to the
// trace the body gives sent straight into the consumer; the store's refusals and the fetchers'
// parameters.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "odl/duofetch_baseclass.h"
#include "odl/duostore_baseclass.h"
#include "odl/odl_nullclass.h"
#include "odl/odl_recordclass.h"
#include "odl/zrm_function.h"
#include "odl/zrm_shading.h"
#include "odl_mutool_support.h"
#include "odl_test_support.h"
#include "vuro/array_baseclass.h"
#include "vuro/stream_baseclass.h"
#include "vuro/stream_memclass.h"

using odl_mutool::Tmp;

namespace {

// A test records a proc by calling GblDefProc on the plain consumer, drawing into the body it
// hands back, and then closing and releasing that body. The environment's duo registry yields a
// fetcher under the proc's id, and running the fetcher sends the recorded calls to a tracing pipe
// or to a collecting consumer. The pipe writes text to a file, which is read only after the pipe
// has been reset or destroyed. Chain holds the environment, consumer and trace these steps share
// and registers the factories before a proc is defined. References are counted by hand: what a
// test adds, looks up or receives as a body it also releases.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The trace without the matrix query a replay starts with and without addresses.
std::string Normalised(const std::string& trace) {
  std::string out, line;
  std::istringstream in(trace);
  // The flag reaches one line ahead: an answer directly after GetMatrix is dropped, an answer
  // after another call is kept. The lines GetMatrix, " ! Returns: ..." and "Moveto: 1 1" come down
  // to the Moveto alone.
  bool skip = false;
  while (std::getline(in, line)) {
    if (line == "GetMatrix") {
      skip = true;
      continue;
    }
    if (skip && line.rfind(" ! Returns:", 0) == 0) {
      skip = false;
      continue;
    }
    // Another line ends the wait, so a GetMatrix without an answer cannot swallow the answer of a
    // later call.
    skip = false;
    // Pointers differ from run to run and become a fixed word. Other return values stay in the
    // text and take part in the comparison.
    if (line.rfind(" ! Returns: 0x", 0) == 0) line = " ! Returns: <address>";
    out += line + "\n";
  }
  return out;
}

// A body of path objects, colours and an image, with the hints a duo store records (reuse
// "Several", no file names).
void Body(ODL_TBase* h, int groups) {
  static const int32_t kRed[2] = {1, 0};
  LineartHints hints{{0, 0, 0, 0}, 0, ODL_CONSUME_DONT_KNOW, ODL_REUSE_SEVERAL, 0, 0};
  for (int i = 0; i < groups; ++i) {
    // i / 50 divides integers, so the groups fill rows of fifty. Group 123 starts at x = 23, y = 2
    // with colour value 0.3 and stroke width 5.
    const double x = i % 50, y = i / 50, c = (i % 10) / 10.0;
    h->GstateSave();
    h->SetStrokeWidth(i % 7 + 1);
    h->ObjectLineart(0, 0, 0, &hints);
    h->Moveto(x, y);
    h->Lineto(x + 5, y + 3);
    h->SetColor(1, kRed, &c);
    h->Render(ODL_STROKE);
    h->GstateRestore();
  }
  const uint32_t index[1] = {1};
  OfferedDataMode offered{2, 2, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, index};
  RequestedDataMode requested = ODL_DefaultRequestedMode(offered);
  const double m[6] = {10, 0, 0, 10, 0, 0};
  const ImageHints imageHints{2, 2, ODL_REUSE_SEVERAL, nullptr, nullptr};
  // A negative answer refuses the image, and then neither data nor an end call may follow.
  if (h->ObjectImage(0, "img", ODL_SINGLE_TONE, m, 1, 0, 0, &offered, &requested, &imageHints) >= 0) {
    // Two columns by two rows of one plane at 8 bits make exactly these four bytes.
    h->Binary(4, "\x01\x02\x03\x04");
    h->EndObjectImage();
  }
}

// Owns one reference each to the environment, the consumer and the trace. The trace is linked to
// the consumer, so a test chooses by its receiver whether a call passes through the trace or goes
// to the consumer directly.
struct Chain {
  Chain(const std::string& file) {
    env = ODL_ContextAddRef(new ODL_TEnvironment());
    // The consumer takes over the reference it is given, so the environment is counted once more
    // here and env keeps its own.
    consumer = ODL_ConsumerAddRef(new ODL_TBase(ODL_ContextAddRef(env)));
    const int32_t all = 8191;
    consumer->Option("REGISTER_CC", &all, ODL_TYPE_INT);
    trace = ODL_RecordCreate(env);
    trace->Option("FILE", file.c_str(), ODL_TYPE_TEXT);
    trace->Link(ODL_ConsumerAddRef(consumer));
    // The registry comes as a counted reference and is given back at once. The environment keeps
    // it, so later calls to GetDuoRegistry see the same factories and filed fetchers.
    ODL_TDuoRegistry* registry = env->GetDuoRegistry();
    ODL_RegisterDuoFactories(registry, 15);
    ODL_RegistryRelease(registry);
  }
  ~Chain() {
    // Reset unlinks the consumer and finishes the file, so it comes before the releases. The
    // environment goes last because the other two were built on it.
    trace->Reset();
    ODL_ConsumerRelease(trace);
    ODL_ConsumerRelease(consumer);
    ODL_ContextRelease(env);
  }
  ODL_TEnvironment* env;
  ODL_TBase* consumer;
  ODL_TPipeRecord* trace;
};

// Sends Body straight to a consumer inside the ordinary BeginRun and EndRun bracket, which gives
// the trace a fetcher's replay is measured against.
class BodyProducer : public ODLP_TBase {
 public:
  BodyProducer(ODL_TEnvironment* env, int groups) : ODLP_TBase(env), groups_(groups) {}
  const char* ClassName() const override { return "BodyProducer"; }
  const char* Version() const override { return "1"; }
  void Run(ODL_TBase* c) override {
    // A non-zero answer means the run did not begin, so nothing is drawn and EndRun is not called.
    if (BeginRun(c)) return;
    // The traces are compared line by line, so this pair has to mirror the save and restore a
    // replay puts around the recorded calls.
    consumer_->GstateSave();
    Body(consumer_, groups_);
    consumer_->GstateRestore();
    EndRun(consumer_->RefCopy(nullptr));
  }

 private:
  int groups_;
};

// Records the body as a form proc of the chain's consumer, with an empty parameter dictionary
// when none is given; its id.
uint32_t RecordForm(Chain& chain, int groups, VURO_Object* params, const char* kind = ODL_PROC_FORM) {
  ODL_TBase* body = nullptr;
  // The dictionary is needed even when it holds nothing, because a null one keeps the store from
  // being installed. It is destroyed right after GblDefProc, so the recording does not depend on
  // the caller's copy.
  VURO_Object* empty = params ? nullptr : VURO_New(VURO_DictClass());
  const uint32_t id = chain.consumer->GblDefProc(kind, params ? params : empty, &body);
  if (empty) VURO_Destruct(empty);
  EXPECT_NE(body, nullptr);
  // EXPECT_NE reports but does not leave the function, so the null body is caught here. Id 0 tells
  // the caller that nothing was recorded.
  if (!body) return 0;
  Body(body, groups);
  // The recording is closed under its id while the caller still holds the body; the reference is
  // given up afterwards.
  body->EndGblDefProc(id);
  ODL_ConsumerRelease(body);
  return id;
}

}  // namespace

// Produces the direct and the replayed trace in two separate scopes, each with its own Chain. The
// files are compared after both scopes have closed, when the destructors have reset the traces.
TEST(OdlDuo, AFormReplayedThreeTimesTracesAsTheBodySentThreeTimes) {
  const std::string directPath = Tmp("duo.direct.txt"), replayPath = Tmp("duo.replay.txt");
  {
    Chain chain(directPath);
    for (int i = 0; i < 3; ++i) {
      BodyProducer p(ODL_ContextAddRef(chain.env), 400);
      p.Run(chain.trace->RefCopy(nullptr));
    }
  }
  {
    Chain chain(Tmp("duo.record.txt"));
    MessageLog log(chain.env);
    const uint32_t id = RecordForm(chain, 400, nullptr);
    ASSERT_NE(id, 0u);
    ODL_TDuoRegistry* registry = chain.env->GetDuoRegistry();
    ODLP_TBase* fetcher = registry->Lookup(id);
    ODL_RegistryRelease(registry);
    ASSERT_NE(fetcher, nullptr);
    EXPECT_STREQ(fetcher->ClassName(), "ODLP_TFetchDuoForm");
    // Changing the file after the recording leaves only the three replays in replayPath. What the
    // trace wrote earlier stays in the first file and out of the comparison.
    chain.trace->Option("FILE", replayPath.c_str(), ODL_TYPE_TEXT);
    for (int i = 0; i < 3; ++i) fetcher->Run(chain.trace->RefCopy(nullptr));
    // Lookup returns the general producer type, so the cast is needed to reach Stopped. It has to
    // be asked before the fetcher's reference is released.
    EXPECT_FALSE(static_cast<ODLP_TFetch*>(fetcher)->Stopped()) << log.Text();
    ODL_ObjectRelease(fetcher);
    EXPECT_EQ(log.Count(ODL_LEVEL_LIMIT), 0) << log.Text();
  }
  const std::string direct = Normalised(ReadFile(directPath)), replayed = Normalised(ReadFile(replayPath));
  // Two empty traces would also be equal; the lower bound on the size rules that out.
  EXPECT_GT(direct.size(), 10000u);
  // Comparing inside EXPECT_TRUE keeps a failure from printing both long traces in full, as
  // EXPECT_EQ would.
  EXPECT_TRUE(direct == replayed) << "traces differ";
}

// Records a form under a matrix that doubles the size and moves by 10 and 20, and checks what the
// store refuses or answers meanwhile and what the fetcher sends later.
TEST(OdlDuo, StoreRefusalsAndFormMatrix) {
  Chain chain(Tmp("duo.refusals.txt"));
  MessageLog log(chain.env);
  VURO_Object* params = VURO_New(VURO_DictClass());
  const double m[6] = {2, 0, 0, 2, 10, 20};
  VURO_DiPutStringKey(params, ODL_ArrayFromMatrix(m), kVURO_ObjectCopy, "Matrix");
  ODL_TBase* body = nullptr;
  const uint32_t id = chain.consumer->GblDefProc(ODL_PROC_FORM, params, &body);
  VURO_Destruct(params);
  ASSERT_NE(body, nullptr);
  body->JobStructure(ODL_BEGINPAGE, nullptr, 0);
  EXPECT_TRUE(log.Has("Jobstructure - <BEGINPAGE> not allowed"));
  double hw[6];
  // The body reports the identity as its resolution. The point recorded next stays in form units
  // and returns as "Moveto: 1 1", with the matrix sent apart from it as an Xfrm.
  ExpectMatrix(body->GetHWResolution(hw), {1, 0, 0, 1, 0, 0});
  body->Moveto(1, 1);
  body->EndGblDefProc(id);
  ODL_ConsumerRelease(body);
  // The form draws under its matrix.
  const std::string path = Tmp("duo.form.txt");
  chain.trace->Option("FILE", path.c_str(), ODL_TYPE_TEXT);
  chain.consumer->ExecProc(id, nullptr);
  ODL_TDuoRegistry* registry = chain.env->GetDuoRegistry();
  ODLP_TBase* fetcher = registry->Lookup(id);
  ODL_RegistryRelease(registry);
  ASSERT_NE(fetcher, nullptr);
  fetcher->Run(chain.trace->RefCopy(nullptr));
  ODL_ObjectRelease(fetcher);
  // The Chain is still alive here, so the trace must be reset by hand before its file is read.
  chain.trace->Reset();
  const std::string trace = ReadFile(path);
  EXPECT_NE(trace.find("Xfrm: [2 0 0 2 10 20]"), std::string::npos) << trace;
  EXPECT_NE(trace.find("Moveto: 1 1"), std::string::npos) << trace;
  // A store made without its factory has no page device.
  auto* lone = ODL_ConsumerAddRef(new ODL_TStoreDuoForm(ODL_ContextAddRef(chain.env)));
  EXPECT_EQ(lone->GetPageDevice(), nullptr);
  EXPECT_TRUE(log.Has("No pagedevice available while consumer is unknown")) << log.Text();
  ODL_ConsumerRelease(lone);
}

// Takes a pattern with an empty dictionary, then forms and patterns with none at all, and last a
// complete pattern that is replayed first tiled and then as a form.
TEST(OdlDuo, PatternsTileOrReportWithoutParameters) {
  {
    // With an empty parameter dictionary a pattern cannot tile.
    Chain chain(Tmp("duo.pattern.txt"));
    MessageLog log(chain.env);
    const uint32_t bare = RecordForm(chain, 1, nullptr, ODL_PROC_PATTERN);
    ODL_TDuoRegistry* registry = chain.env->GetDuoRegistry();
    ODLP_TBase* fetcher = registry->Lookup(bare);
    ODL_RegistryRelease(registry);
    ASSERT_NE(fetcher, nullptr);
    EXPECT_STREQ(fetcher->ClassName(), "ODLP_TFetchDuoPattern");
    fetcher->Run(chain.trace->RefCopy(nullptr));
    EXPECT_TRUE(log.Has("Cannot setup tiling mode for duo"));
    // An empty dictionary is enough to install the store, and the failure comes only when the
    // fetcher runs. The null dictionary below fails earlier, while the proc is being defined.
    EXPECT_FALSE(log.Has("Failed to install the duo store stream"));
    ODL_ObjectRelease(fetcher);
  }
  for (const char* kind : {ODL_PROC_FORM, ODL_PROC_PATTERN}) {
    // Without a parameter dictionary the recording cannot be installed: the store reports it, the
    // body is not recorded, no fetcher is filed and executing the id draws nothing.
    SCOPED_TRACE(kind);
    const std::string path = Tmp("duo.noparams.txt");
    Chain chain(path);
    MessageLog log(chain.env);
    ODL_TBase* body = nullptr;
    const uint32_t id = chain.consumer->GblDefProc(kind, nullptr, &body);
    // Even a failed installation hands back a body, so the caller can draw into it, close it and
    // release it in the usual order.
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(log.Has("Failed to install the duo store stream")) << log.Text();
    body->Moveto(3, 3);
    body->EndGblDefProc(id);
    ODL_ConsumerRelease(body);
    ODL_TDuoRegistry* registry = chain.env->GetDuoRegistry();
    ODLP_TBase* fetcher = registry->Lookup(id);
    ODL_RegistryRelease(registry);
    EXPECT_EQ(fetcher, nullptr);
    // Reached only when the expectation above has failed; it keeps the reference count balanced in
    // that case.
    if (fetcher) ODL_ObjectRelease(fetcher);
    // The call goes through the trace, so a Moveto drawn by this id would show up in the file.
    chain.trace->ExecProc(id, nullptr);
    chain.trace->Reset();
    EXPECT_EQ(ReadFile(path).find("Moveto: 3 3"), std::string::npos);
  }
  Chain chain(Tmp("duo.pattern2.txt"));
  ODL_TDuoRegistry* registry = chain.env->GetDuoRegistry();
  ODLP_TBase* fetcher = nullptr;
  // A cell of 10 × 10 with steps of 10 over a 30 × 20 area: 3 × 2 tiles (plus the half-pixel margins).
  VURO_Object* params = VURO_New(VURO_DictClass());
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  const double cell[4] = {0, 0, 10, 10};
  VURO_DiPutStringKey(params, ODL_ArrayFromMatrix(identity), kVURO_ObjectCopy, "Matrix");
  VURO_DiPutStringKey(params, ODL_ArrayFromBBox(cell), kVURO_ObjectCopy, "BBox");
  // The dictionary takes values by address with a kind beside them, so the variable's type must
  // match the kind: a double for the steps, an int32_t for the tiling type.
  double ten = 10;
  int32_t one = 1;
  VURO_DiPutStringKey(params, &ten, kVURO_Double, "XStep");
  VURO_DiPutStringKey(params, &ten, kVURO_Double, "YStep");
  VURO_DiPutStringKey(params, &one, kVURO_Integer, "TilingType");
  ODL_TBase* body = nullptr;
  const uint32_t id = chain.consumer->GblDefProc(ODL_PROC_PATTERN, params, &body);
  VURO_Destruct(params);
  ASSERT_NE(body, nullptr);
  body->Moveto(1, 1);
  body->EndGblDefProc(id);
  ODL_ConsumerRelease(body);
  fetcher = registry->Lookup(id);
  ODL_RegistryRelease(registry);
  ASSERT_NE(fetcher, nullptr);
  // ODL_TYPE_MEMORY_GIVEN hands the block over to the fetcher. It therefore comes from malloc, and
  // the test does not free it.
  auto* box = static_cast<double*>(std::malloc(4 * sizeof(double)));
  // The area in device space (the consumer's resolution maps pattern space to it).
  double hw[6];
  chain.consumer->GetHWResolution(hw);
  // Scaling the 30 by 20 area by the consumer's resolution keeps the expected number of tiles the
  // same whatever that resolution is.
  box[0] = 0, box[1] = 0, box[2] = 30 * hw[0], box[3] = 20 * hw[3];
  fetcher->Option("PATHBBOX", box, ODL_TYPE_MEMORY_GIVEN);
  const std::string path = Tmp("duo.tiles.txt");
  chain.trace->Option("FILE", path.c_str(), ODL_TYPE_TEXT);
  fetcher->Run(chain.trace->RefCopy(nullptr));
  chain.trace->Reset();
  std::string trace = ReadFile(path);
  size_t moves = 0;
  // Each tile repeats the recorded point unchanged, since the shift of a tile is not worked into
  // the coordinates. Counting this one line therefore counts the tiles.
  for (size_t at = trace.find("Moveto: 1 1"); at != std::string::npos; at = trace.find("Moveto: 1 1", at + 1)) ++moves;
  // Three steps across times two up make six; the margins must not bring in a further row or
  // column.
  EXPECT_EQ(moves, 6u) << trace;
  // As a form: once.
  const int32_t on = 1;
  // The same fetcher with the same PATHBBOX now replays the cell a single time without tiling.
  fetcher->Option("FETCHASFORM", &on, ODL_TYPE_BOOLEAN);
  chain.trace->Link(ODL_ConsumerAddRef(chain.consumer));  // Reset unlinked it
  // Reset ended the file, so it is named again. The expected count of 1, not 7, also relies on the
  // file being started afresh and not continued.
  chain.trace->Option("FILE", path.c_str(), ODL_TYPE_TEXT);
  fetcher->Run(chain.trace->RefCopy(nullptr));
  chain.trace->Reset();
  trace = ReadFile(path);
  moves = 0;
  for (size_t at = trace.find("Moveto: 1 1"); at != std::string::npos; at = trace.find("Moveto: 1 1", at + 1)) ++moves;
  EXPECT_EQ(moves, 1u) << trace;
  ODL_ObjectRelease(fetcher);
}

namespace {

// Notes the shadings it is given.
class ShadingSink : public ODL_TBase {
 public:
  explicit ShadingSink(ODL_TEnvironment* env) : ODL_TBase(env) {}
  // The shading arrives with a reference that the receiver must give back. The list keeps bare
  // pointers for comparison only, valid as long as the test holds its own references.
  int32_t ObjectShading(ZRMShading* s) override {
    got.push_back(s);
    ZRM_ShadingRelease(s);
    return 0;
  }
  void SetShadingColor(ZRMShading* s, const double m[6]) override {
    got.push_back(s);
    // m[4] is the horizontal shift of the matrix. Without a matrix the value seen last is kept.
    if (m) lastMatrix = m[4];
    ZRM_ShadingRelease(s);
  }
  std::vector<ZRMShading*> got;
  double lastMatrix = 0;
};

}  // namespace

// Follows two shadings by pointer and by reference count from the store through the fetcher to the
// sink. Neither the recording nor a replay may copy a shading or keep a reference too many.
TEST(OdlDuo, ShadingsAreKeptBesideTheRecordingAndPassedAgainAtEveryReplay) {
  Chain chain(Tmp("duo.shadings.txt"));
  // Two plain axial shadings (the stream passes any shading by its counted handle).
  auto axial = [] {
    const double unit[] = {0, 1}, c0[] = {0}, c1[] = {1}, coords[] = {0, 0, 100, 0};
    ZRMFunction* f = new ZRMExponentialFunction(1, 1, unit, c0, c1);
    return ZRM_ShadingAddRef(new ZRMAxialShading(1, coords, &f, 1));
  };
  ZRMShading* a = axial();
  ZRMShading* b = axial();
  ODL_TBase* body = nullptr;
  VURO_Object* params = VURO_New(VURO_DictClass());
  const uint32_t id = chain.consumer->GblDefProc(ODL_PROC_UNCOLOREDFORM, params, &body);
  VURO_Destruct(params);
  ASSERT_NE(body, nullptr);
  EXPECT_STREQ(body->ClassName(), "ODL_TStoreDuoUncoloredForm");
  // The body takes over the reference added here, and the test's own stays with a.
  body->ObjectShading(ZRM_ShadingAddRef(a));
  const double m[6] = {1, 0, 0, 1, 7, 0};
  body->SetShadingColor(ZRM_ShadingAddRef(b), m);
  body->EndGblDefProc(id);
  ODL_ConsumerRelease(body);
  ODL_TDuoRegistry* registry = chain.env->GetDuoRegistry();
  ODLP_TBase* fetcher = registry->Lookup(id);
  ODL_RegistryRelease(registry);
  ASSERT_NE(fetcher, nullptr);
  EXPECT_STREQ(fetcher->ClassName(), "ODLP_TFetchDuoUncoloredForm");
  auto* sink = new ShadingSink(ODL_ContextAddRef(chain.env));
  // The test takes its own reference first, so the sink outlives the runs, each of which is handed
  // a further one by RefCopy.
  ODL_ConsumerAddRef(sink);
  for (int i = 0; i < 3; ++i) fetcher->Run(sink->RefCopy(nullptr));
  // Comparing pointers shows both the order of the calls and that the replays pass the very
  // objects that were recorded.
  EXPECT_EQ(sink->got, (std::vector<ZRMShading*>{a, b, a, b, a, b}));
  EXPECT_EQ(sink->lastMatrix, 7);
  EXPECT_FALSE(static_cast<ODLP_TFetch*>(fetcher)->Stopped());
  // The fetcher holds one reference to each shading, the test the other.
  EXPECT_EQ(a->GetRefCount(), 2);
  ODL_ObjectRelease(fetcher);
  registry = chain.env->GetDuoRegistry();
  // Releasing the looked-up fetcher ends only the test's hold. The registry keeps it, and with it
  // the shadings, until the id is removed; only then do the counts fall to 1.
  registry->Remove(id);
  ODL_RegistryRelease(registry);
  EXPECT_EQ(a->GetRefCount(), 1);
  EXPECT_EQ(b->GetRefCount(), 1);
  ZRM_ShadingRelease(a);
  ZRM_ShadingRelease(b);
  ODL_ConsumerRelease(sink);
}

// Repeats the comparison of direct and replayed drawing with the paths of a PDF page that
// Ghostscript makes and mutool traces. Without either tool the test is skipped.
TEST(OdlDuo, TheTracedPathsPageRecordedAsAFormReplaysThreeTimes) {
  if (!odl_mutool::Have("gs") || !odl_mutool::Have("mutool")) GTEST_SKIP() << "Ghostscript or mutool missing";
  const std::string pdf = odl_mutool::PdfOf("paths", ".duo");
  ASSERT_FALSE(pdf.empty());
  const std::vector<odl_mutool::Element> elements =
      odl_mutool::ParseTrace(odl_mutool::Shell("mutool trace '" + pdf + "' 2>/dev/null"));
  const std::string directPath = Tmp("duo.paths.direct.txt"), replayPath = Tmp("duo.paths.replay.txt");
  {
    Chain chain(directPath);
    for (int i = 0; i < 3; ++i) {
      ODL_TBase* t = chain.trace;
      // The two saves are matched by two restores after the drawing, so each pass starts from the
      // same graphics state.
      t->GstateSave();
      t->GstateSave();
      odl_mutool::TracedPaths(t, elements);
      t->GstateRestore();
      t->GstateRestore();
    }
  }
  {
    Chain chain(Tmp("duo.paths.record.txt"));
    ODL_TBase* body = nullptr;
    VURO_Object* params = VURO_New(VURO_DictClass());
    const uint32_t id = chain.consumer->GblDefProc(ODL_PROC_FORM, params, &body);
    VURO_Destruct(params);
    ASSERT_NE(body, nullptr);
    odl_mutool::TracedPaths(body, elements);
    body->EndGblDefProc(id);
    ODL_ConsumerRelease(body);
    ODL_TDuoRegistry* registry = chain.env->GetDuoRegistry();
    ODLP_TBase* fetcher = registry->Lookup(id);
    ODL_RegistryRelease(registry);
    ASSERT_NE(fetcher, nullptr);
    chain.trace->Option("FILE", replayPath.c_str(), ODL_TYPE_TEXT);
    for (int i = 0; i < 3; ++i) fetcher->Run(chain.trace->RefCopy(nullptr));
    ODL_ObjectRelease(fetcher);
  }
  // The runs' own brackets (page device, lock) differ from the direct sends: compare the drawing.
  const auto drawing = [](const std::string& text) {
    // Keeps only lines that begin with a drawing call; rfind with position 0 tests the start of
    // the line without searching further.
    std::string out, line;
    std::istringstream in(Normalised(text));
    while (std::getline(in, line))
      if (line.rfind("Moveto", 0) == 0 || line.rfind("Lineto", 0) == 0 || line.rfind("Curveto", 0) == 0 ||
          line.rfind("Render", 0) == 0 || line.rfind("NZWClip", 0) == 0 || line.rfind("SetMatrix", 0) == 0 ||
          line.rfind("ClosePath", 0) == 0)
        out += line + "\n";
    return out;
  };
  const std::string direct = drawing(ReadFile(directPath)), replayed = drawing(ReadFile(replayPath));
  // Makes sure the page really brought curves into the trace, so that the equality below says
  // something about them.
  EXPECT_NE(direct.find("Curveto"), std::string::npos);
  EXPECT_TRUE(direct == replayed) << direct.size() << " " << replayed.size();
}

// A recording whose shading numbers do not follow the fetcher's count (here the second
// shading is numbered 2, or the list holds fewer shadings than the recording names) writes the
// line to standard error; the token then counts as unknown and the replay of that run ends.
TEST(OdlDuo, ShadingNumbersOutOfStepEndTheReplay) {
  const auto axial = [] {
    const double unit[] = {0, 1}, c0[] = {0}, c1[] = {1}, coords[] = {0, 0, 100, 0};
    ZRMFunction* f = new ZRMExponentialFunction(1, 1, unit, c0, c1);
    return ZRM_ShadingAddRef(new ZRMAxialShading(1, coords, &f, 1));
  };
  // Puts the most significant byte first: 258 becomes the bytes 0, 0, 1, 2.
  const auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  // In the tokens the letter h is followed by a four-byte shading number, which must equal the
  // fetcher's running count and lie within the list. The gap gives 2 where 1 is due, hence "2 1".
  // In the last case number 1 is due, but the list has a single entry, hence "1 1".
  const struct {
    const char* name;
    std::string tokens;
    size_t shadings;
    const char* line;
  } cases[] = {
      {"numbers in order", "h" + be32(0) + "h" + be32(1), 2, nullptr},
      {"a gap in the numbers", "h" + be32(0) + "h" + be32(2), 2, "index is not consecutive?! 2 1"},
      {"more numbers than shadings", "h" + be32(0) + "h" + be32(1), 1, "index is not consecutive?! 1 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Chain chain(Tmp("duo.gap.txt"));
    VURO_Object* stream = VURO_New(VURO_StreamMemClass());
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(VURO_StOpenWrite(stream), 0);
    VURO_Object* params = VURO_New(VURO_DictClass());
    // The stream is laid out by hand in the order the fetcher reads it: the class name and
    // contents of the parameter dictionary, then the tokens.
    ASSERT_EQ(VURO_WriteClassName(params, stream), 0);
    ASSERT_EQ(VURO_SaveToStream(params, stream, 0), 0);
    VURO_Destruct(params);
    // The closing zero byte is added as a counted string, because a plain literal would end before
    // it.
    const std::string tail = c.tokens + std::string(1, '\0');
    ASSERT_EQ(VURO_StWrite(stream, tail.data(), int32_t(tail.size())), int32_t(tail.size()));
    VURO_StClose(stream);
    std::vector<ZRMShading*> list, held;
    for (size_t i = 0; i < c.shadings; ++i) {
      held.push_back(axial());
      // The list's references move to the fetcher with SetSource. Those in held remain the test's
      // and are released at the end of the case.
      list.push_back(ZRM_ShadingAddRef(held.back()));
    }
    auto* fetcher = new ODLP_TFetchDuoForm(ODL_ContextAddRef(chain.env));
    ODL_ObjectAddRef(fetcher);
    fetcher->SetSource(stream, std::move(list));
    auto* sink = new ShadingSink(ODL_ContextAddRef(chain.env));
    ODL_ConsumerAddRef(sink);
    std::string text, err;
    {
      // The log lives only for the run. Its text is copied out before it goes, so the expectations
      // below are checked with both captures ended.
      MessageLog log(chain.env);
      testing::internal::CaptureStderr();
      fetcher->Run(sink->RefCopy(nullptr));
      err = testing::internal::GetCapturedStderr();
      text = log.Text();
    }
    if (c.line) {
      EXPECT_NE(err.find(c.line), std::string::npos) << err;
      // 104 is the character code of h, the shading token itself.
      EXPECT_NE(text.find("Unknown ODL token: 104"), std::string::npos) << text;
      EXPECT_TRUE(fetcher->Stopped());
      // The first shading, numbered 0, was in step and has already been sent when the second token
      // ends the run.
      EXPECT_EQ(sink->got.size(), 1u);
    } else {
      EXPECT_EQ(err.find("not consecutive"), std::string::npos) << err;
      EXPECT_FALSE(fetcher->Stopped()) << text;
      EXPECT_EQ(sink->got.size(), 2u);
    }
    ODL_ObjectRelease(fetcher);
    ODL_ConsumerRelease(sink);
    for (ZRMShading* s : held) ZRM_ShadingRelease(s);
  }
}

// Changes one entry of a working pattern dictionary at a time and expects either the drawing or
// the message, never both.
TEST(OdlDuo, PatternCellEntriesOfAnotherKindRefuseTheTiling) {
  // Steps are reals and the tiling type an integer; the box holds four numbers.
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  const struct {
    const char* name;
    bool integerStep, realType, shortBox;
    bool tiles;
  } cases[] = {
      {"reals, an integer type, four numbers", false, false, false, true},
      {"an integer step", true, false, false, false},
      {"a real tiling type", false, true, false, false},
      {"a box of three numbers", false, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Tmp("duo.kinds.txt");
    Chain chain(path);
    MessageLog log(chain.env);
    VURO_Object* params = VURO_New(VURO_DictClass());
    VURO_DiPutStringKey(params, ODL_ArrayFromMatrix(identity), kVURO_ObjectCopy, "Matrix");
    VURO_Object* box = VURO_New(VURO_ArrayClass());
    const double cell[4] = {0, 0, 10, 10};
    // The short box receives 0, 0 and 10 and lacks its fourth number.
    for (int i = 0; i < (c.shortBox ? 3 : 4); ++i) VURO_ArPutDoubleAt(box, cell[i], -2);
    VURO_DiPutStringKey(params, box, kVURO_ObjectCopy, "BBox");
    // tenInt and realType hold the same values as ten and one, so a refusal can come only from the
    // kind of the entry and not from its size.
    double ten = 10, realType = 1;
    int32_t tenInt = 10, one = 1;
    if (c.integerStep)
      VURO_DiPutStringKey(params, &tenInt, kVURO_Integer, "XStep");
    else
      VURO_DiPutStringKey(params, &ten, kVURO_Double, "XStep");
    VURO_DiPutStringKey(params, &ten, kVURO_Double, "YStep");
    if (c.realType)
      VURO_DiPutStringKey(params, &realType, kVURO_Double, "TilingType");
    else
      VURO_DiPutStringKey(params, &one, kVURO_Integer, "TilingType");
    ODL_TBase* body = nullptr;
    const uint32_t id = chain.consumer->GblDefProc(ODL_PROC_PATTERN, params, &body);
    VURO_Destruct(params);
    ASSERT_NE(body, nullptr);
    // Recording succeeds in all four cases. The entries are judged only when the fetcher sets up
    // its tiling during Run.
    body->Moveto(1, 1);
    body->EndGblDefProc(id);
    ODL_ConsumerRelease(body);
    ODL_TDuoRegistry* registry = chain.env->GetDuoRegistry();
    ODLP_TBase* fetcher = registry->Lookup(id);
    ODL_RegistryRelease(registry);
    ASSERT_NE(fetcher, nullptr);
    double hw[6];
    chain.consumer->GetHWResolution(hw);
    auto* area = static_cast<double*>(std::malloc(4 * sizeof(double)));
    area[0] = 0, area[1] = 0, area[2] = 30 * hw[0], area[3] = 20 * hw[3];
    fetcher->Option("PATHBBOX", area, ODL_TYPE_MEMORY_GIVEN);
    fetcher->Run(chain.trace->RefCopy(nullptr));
    chain.trace->Reset();
    // A refused tiling must leave no trace of the cell at all, not even a single untiled copy.
    const bool drew = ReadFile(path).find("Moveto: 1 1") != std::string::npos;
    EXPECT_EQ(drew, c.tiles);
    EXPECT_EQ(log.Has("Cannot setup tiling mode for duo"), !c.tiles) << log.Text();
    ODL_ObjectRelease(fetcher);
  }
}
