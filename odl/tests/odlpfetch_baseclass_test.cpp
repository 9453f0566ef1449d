// The store and the fetch together: a stream recorded into an ODLF file and replayed into a
// traced consumer gives the trace the stream gives sent straight into it; the byte forms of
// small jobs; and damaged files, each of which stops the replay with its report in bounded time.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "odl/duostore_baseclass.h"
#include "odl/odl_nullclass.h"
#include "odl/odl_recordclass.h"
#include "odl/odlpfetch_baseclass.h"
#include "odl/odlstore_baseclass.h"
#include "odl_mutool_support.h"
#include "odl_test_support.h"
#include "vuro/array_baseclass.h"
#include "vuro/idregistry_baseclass.h"
#include "vuro/stream_baseclass.h"

using odl_mutool::Tmp;

namespace {

// Records operator streams into ODLF files and replays them, comparing traces, bytes and reports.
// The recording tests hand a Script to Record, which runs it into a store; ReplayTrace fetches the
// file into a traced consumer, and DirectTrace gives the text to compare with. The damage tests
// put files together byte by byte and replay them into a null consumer, a base consumer or
// Answering, which counts what arrives. Consumers and environments are passed as counted
// references, and traces are read after the objects writing them are gone.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// An existing file is replaced, which the damage test relies on when it writes one path again with
// more bytes. The stream closes on return, so a fetch that opens the file next finds it whole.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

using Script = std::function<void(ODL_TBase*)>;

// A producer that runs a script into its consumer, bracketed like every producer's run.
class ScriptProducer : public ODLP_TBase {
 public:
  // The callers pass an added reference to the environment, which the base takes over; the script
  // is moved in and can be run again by a further Run.
  ScriptProducer(ODL_TEnvironment* env, Script script) : ODLP_TBase(env), script_(std::move(script)) {}
  const char* ClassName() const override { return "ScriptProducer"; }
  const char* Version() const override { return "1"; }
  void Run(ODL_TBase* component) override {
    // A true answer means that no run was opened, so neither the script nor EndRun may follow.
    if (BeginRun(component)) return;
    // The script gets the attached consumer without a reference of its own. It must not release
    // it; a script that needs a reference takes one with RefCopy, as Procs does.
    script_(consumer_);
    EndRun(consumer_->RefCopy(nullptr));
  }

 private:
  Script script_;
};

// A trace pipe in front of a base consumer, both in env.
struct TracedConsumer {
  // Builds the chain from its end: first the consumer, then the pipe with its output file, then
  // the link between them. Both pointers hold one reference, which the destructor gives back.
  TracedConsumer(ODL_TEnvironment* env, const std::string& file) {
    ODL_TDuoRegistry* registry = nullptr;
    consumer = new ODL_TBase(ODL_ContextAddRef(env));
    ODL_ConsumerAddRef(consumer);
    const int32_t all = 8191;
    consumer->Option("REGISTER_CC", &all, ODL_TYPE_INT);
    trace = ODL_RecordCreate(env);
    trace->Option("FILE", file.c_str(), ODL_TYPE_TEXT);
    // The pipe gets a reference of its own, apart from the one this struct keeps for its
    // destructor.
    trace->Link(ODL_ConsumerAddRef(consumer));
    registry = env->GetDuoRegistry();
    // Procedures depend on the registry: a base consumer without one sets up no procedure, and the
    // Procs script would then trace no bodies. GetDuoRegistry hands out a counted reference, so
    // the release has to follow.
    ODL_RegisterDuoFactories(registry, 15);
    ODL_RegistryRelease(registry);
  }
  // The pipe is reset while the consumer is still held, and then both references go. DirectTrace
  // and ReplayTrace read the trace file after this has run.
  ~TracedConsumer() {
    trace->Reset();
    ODL_ConsumerRelease(trace);
    ODL_ConsumerRelease(consumer);
  }
  ODL_TBase* consumer;
  ODL_TPipeRecord* trace;
};

// Holds the first reference to a new environment. Declare it before the logs, producers and
// consumers that use it: locals are destroyed in reverse order, so the environment's reference
// then goes last.
struct Env {
  Env() { env = ODL_ContextAddRef(new ODL_TEnvironment()); }
  ~Env() { ODL_ContextRelease(env); }
  ODL_TEnvironment* env;
};

// Runs the script straight into a traced consumer; the trace text.
std::string DirectTrace(const Script& script, const std::string& name) {
  // ReplayTrace does the same. The cache outlives a single run, so without this the two traces to
  // be compared would start from different states.
  ODL_ResetCTMIDCache();
  Env e;
  const std::string path = Tmp(name + ".direct.txt");
  {
    TracedConsumer t(e.env, path);
    // Declared after the traced consumer and therefore destroyed before it. The closing brace
    // below ends both, and the file is read after that.
    ScriptProducer p(ODL_ContextAddRef(e.env), script);
    p.Run(t.trace->RefCopy(nullptr));
  }
  return ReadFile(path);
}

// Records the script into an ODLF file with a store.
void Record(const Script& script, const std::string& file, ODL_TEnvironment* env) {
  // Created without a reference and given one at once, which the release at the end pays back. The
  // options have to be set before the run, since the store opens its work with the script's first
  // records.
  auto* store = new ODL_TStore(ODL_ContextAddRef(env));
  ODL_ConsumerAddRef(store);
  store->Option("FILE", file.c_str(), ODL_TYPE_TEXT);
  const int32_t on = 1;
  store->Option("ALLIMAGEPARAMS", &on, ODL_TYPE_BOOLEAN);
  ScriptProducer p(ODL_ContextAddRef(env), script);
  p.Run(store->RefCopy(nullptr));
  // The run has returned its own references by now, so this is the one taken at creation. The
  // tests look at the file after Record has returned.
  ODL_ConsumerRelease(store);
}

// Replays the file into a traced consumer; the trace text.
std::string ReplayTrace(const std::string& file, const std::string& name, ODL_TEnvironment* env,
                        bool* stopped = nullptr) {
  ODL_ResetCTMIDCache();
  const std::string path = Tmp(name + ".replay.txt");
  {
    TracedConsumer t(env, path);
    ODLP_TFetch fetch(ODL_ContextAddRef(env));
    fetch.Option("FILE", file.c_str(), ODL_TYPE_TEXT);
    fetch.Run(t.trace->RefCopy(nullptr));
    // Asked while the fetch still exists. Callers that look at the trace alone pass no pointer.
    if (stopped) *stopped = fetch.Stopped();
  }
  return ReadFile(path);
}

// A stream with every recorded family once (no queries, no spot function names and texts
// handed as kind 4, which is how a replay delivers them).
void Everything(ODL_TBase* h) {
  h->JobStructure(ODL_BEGINJOB, nullptr, 0);
  const int32_t one = 1;
  h->JobInfo("PAGES", const_cast<int32_t*>(&one), ODL_TYPE_INT);
  h->JobInfo("TITLE", const_cast<char*>("a title"), ODL_TYPE_TEXT2);
  VURO_Object* dict = VURO_New(VURO_DictClass());
  VURO_DiPutStringKey(dict, const_cast<char*>("v"), kVURO_StringCopy, "k");
  h->JobInfo("META", dict, ODL_TYPE_OBJECT);
  // An object passed as ODL_TYPE_OBJECT stays with the caller, unlike one passed as
  // ODL_TYPE_OBJECT_GIVEN, so the dictionary is freed here.
  VURO_Destruct(dict);
  h->JobStructure(ODL_BEGINPAGE, nullptr, 0);
  ColorantAttributes a{1, ODL_COLORANT_NORMAL};
  h->DefColorant(1, "process", "Cyan", &a);
  h->DefColorant(2, "Book", "Orange", nullptr);
  // The null pointer ends the list, and the amounts run parallel to the names: Red 1 and Green
  // 0.5.
  const char* names[] = {"Red", "Green", nullptr};
  const double sim[] = {1, 0.5};
  h->DefColorantSimulation(2, "$display", names, sim);
  const uint32_t ht = h->GblDefScreen("Round", 150, 45, nullptr);
  const uint16_t samples[4] = {1, 2, 3, 4};
  const uint32_t ht2 = h->GblDefSampledScreen(100, 15, ODL_SCREEN_RATIONAL, 2, 2, samples);
  // The counts describe two rectangles, 2 x 2 and 1 x 1, so the array has 4 + 1 = 5 thresholds.
  // The sampled screen above has a single rectangle and 2 x 2 = 4 samples.
  const uint16_t thresholds[5] = {1, 2, 3, 4, 5};
  const uint32_t ht3 = h->GblDefThresholds(2, 2, 1, 1, thresholds);
  h->DefHalftone(1, ht);
  h->DefHalftone(2, ht2);
  h->SetScreenRegister(1, 2, 3);
  // Colorant lists end with a 0 that has no partner among the values: colorant 1 gets 20 and
  // colorant 2 gets 80.
  const int32_t k[] = {1, 2, 0};
  const double v[] = {20, 80};
  h->DefColor(1, k, v);
  h->SetColor(1, k, v);
  h->SetIdxColor(2, 1);
  h->SetInten(2, 50);
  h->SetProcColor(0);
  h->BlendMode(ODL_BM_MULTIPLY);
  h->AIS(1);
  SoftMask mask{ODL_SMASK_ALPHA, 0, {0, 0, 0, 0}, 0};
  h->SetSoftMask(&mask);
  h->SetSoftMask(nullptr);
  h->ConstantAlpha(0.5);
  h->OverPrint(1);
  h->Translate(10, 20);
  h->Rotate(30);
  h->Scale(2, 3);
  const double m[6] = {1, 0, 0.5, 1, 3, 4};
  h->Xfrm(m);
  h->GstateSave();
  h->SetStrokeWidth(2);
  h->SetStrokeParams(ODL_CAP_ROUND, ODL_JOIN_BEVEL, 20);
  const double dash[2] = {3, 1};
  h->SetDash(2, dash, 0);
  // An empty dash list with a null pointer is a case of its own for the record, whose count is
  // then 0.
  h->SetDash(0, nullptr, 1);
  h->SetSAC(0.5, ODL_SAC_OVERPRINT);
  h->SetFlatness(0.5);
  h->SetTag(ODL_TAG_COLOR, "spot");
  LineartHints hints{{0, 0, 10, 10}, 5, ODL_CONSUME_NZW_FILL, ODL_REUSE_NEVER, 1, 0};
  // This path ends in a clip and has no Render, while the next one is stroked and passes no hints.
  // Both forms of the line-art record are covered that way, and PopClip below takes the clip off
  // again.
  h->ObjectLineart(0, 0, 0, &hints);
  h->Moveto(0, 0);
  h->RLineto(10, 0);
  h->Lineto(10, 10);
  h->Curveto(5, 15, 0, 15, 0, 10);
  h->RCurveto(-1, -1, -2, -1, -3, 0);
  h->ClosePath();
  h->NZWClip();
  h->ObjectLineart(0, 0, 0, nullptr);
  h->Moveto(1, 1);
  h->RMoveto(1, 1);
  h->Lineto(4, 4);
  h->StrokePath();
  h->Render(ODL_STROKE);
  h->PopClip();
  // Images of each organisation, with and without alpha.
  for (int32_t organisation : {ODL_PIXEL_INTERLEAVED, ODL_LINE_INTERLEAVED, ODL_PLANE_INTERLEAVED}) {
    for (int32_t alpha : {ODL_ALPHA_NONE, ODL_ALPHA_NORMAL}) {
      // Colours are named for the two colour planes only. With alpha there are three planes, and
      // the third has no entry here.
      const uint32_t index[2] = {1, 2};
      OfferedDataMode offered{2, 3, 8, alpha, organisation, ODL_BASIC, index};
      RequestedDataMode requested = ODL_DefaultRequestedMode(offered);
      const double itm[6] = {30, 0, 0, 20, 0, 0};
      const uint32_t planes = alpha ? 3 : 2;
      int32_t answer = -2;
      // An answer below -1 asks for the image in another form, so the offer is repeated with the
      // next request number, five times at most. An answer of -1 ends the loop and skips the
      // image; 0 or more accepts it. The requested mode is filled anew for every round because the
      // consumer may have written into it.
      for (uint32_t r = 0; answer < -1 && r < 5; ++r) {
        requested = ODL_DefaultRequestedMode(offered);
        answer = h->ObjectImage(0, "pic", ODL_SINGLE_TONE, itm, planes, r, 0, &offered, &requested, nullptr);
      }
      if (answer < 0) continue;
      std::vector<uint8_t> pixels(static_cast<size_t>(ODL_ImageDataSize(offered, planes)));
      // Multiplying by 7 and keeping the low byte gives different values for any 256 neighbouring
      // bytes, so lost or swapped data shows in the trace.
      for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
      // The data goes in two pieces, 4 bytes and the rest, since a producer may cut it anywhere.
      h->Binary(4, pixels.data());
      h->Binary(static_cast<int64_t>(pixels.size() - 4), pixels.data() + 4);
      h->EndObjectImage();
    }
  }
  const double box[4] = {0, 0, 100, 200};
  // Both lists end with 0 and are read in pairs: colorant 1 of the placed file becomes colorant 2.
  const int32_t from[] = {1, 0}, to[] = {2, 0};
  ColorantRemap remap{from, to};
  ExternalHints eh{ODL_PREVIEW_POSSIBLE, ODL_REUSE_SEVERAL};
  h->ObjectExternal("placed.pdf", box, 1, 1, &remap, &eh);
  h->EndObjectExternal();
  h->GstateRestore();
  const double set[6] = {1, 0, 0, 1, 5, 5};
  h->SetMatrix(set);
  // The three screens are flushed by the stream itself. A fetch releases at its end what the
  // recording left defined, and such flushes would stand in the replayed trace but not in the
  // direct one.
  h->FlushHalftone(ht);
  h->FlushHalftone(ht2);
  h->FlushHalftone(ht3);
  h->JobStructure(ODL_ENDPAGE, nullptr, 0);
  h->JobStructure(ODL_ENDJOB, nullptr, 0);
}

// The million-operator page's groups (q w m l RG S Q), fewer of them.
void PageGroups(ODL_TBase* h, int groups) {
  static const int32_t kRed[2] = {1, 0};
  h->JobStructure(ODL_BEGINJOB, nullptr, 0);
  h->JobStructure(ODL_BEGINPAGE, nullptr, 0);
  for (int i = 0; i < groups; ++i) {
    // For i = 1234 the line starts at x = 234, y = 2, the colour value is 0.4 and the stroke width
    // 1234 % 7 + 1 = 3. Neighbouring groups thus differ, and a group lost or sent twice changes
    // the trace.
    const double x = i % 500, y = (i / 500) % 700, c = (i % 10) / 10.0;
    h->GstateSave();
    h->SetStrokeWidth(i % 7 + 1);
    h->ObjectLineart(0, 0, 0, nullptr);
    h->Moveto(x, y);
    h->Lineto(x + 5, y + 3);
    h->SetColor(1, kRed, &c);
    h->Render(ODL_STROKE);
    h->GstateRestore();
  }
  h->JobStructure(ODL_ENDPAGE, nullptr, 0);
  h->JobStructure(ODL_ENDJOB, nullptr, 0);
}

// The trace without what differs between runs for reasons outside the stream: addresses that
// queries return and the matrix query a replay starts with.
std::string Normalised(const std::string& trace) {
  std::string out;
  std::istringstream in(trace);
  std::string line;
  // Set by a GetMatrix line and valid for the next line only. If that line is the answer it is
  // dropped too; anything else is kept and clears the flag, so an answer to another query is not
  // lost.
  bool skipAnswer = false;
  while (std::getline(in, line)) {
    if (line == "GetMatrix") {
      skipAnswer = true;
      continue;
    }
    if (skipAnswer && line.rfind(" ! Returns:", 0) == 0) {
      skipAnswer = false;
      continue;
    }
    skipAnswer = false;
    // An answer such as " ! Returns: 0x7f10" becomes " ! Returns: <address>", so that the line
    // still counts in the comparison though its value does not.
    if (line.rfind(" ! Returns: 0x", 0) == 0) line = " ! Returns: <address>";
    out += line;
    out += '\n';
  }
  return out;
}

// Equal traces, or the first line where they differ (a diff of large traces is too costly).
::testing::AssertionResult SameTrace(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  const size_t from = want.rfind('\n', at) == std::string::npos ? 0 : want.rfind('\n', at) + 1;
  return ::testing::AssertionFailure() << "traces differ at byte " << at << ":\n got: " << got.substr(from, 200)
                                       << "\n want: " << want.substr(from, 200);
}

// A form and a pattern defined (the pattern's body defines a form of its own) and used.
void Procs(ODL_TBase* h) {
  h->JobStructure(ODL_BEGINJOB, nullptr, 0);
  h->JobStructure(ODL_BEGINPAGE, nullptr, 0);
  ODL_TBase* body = h->RefCopy(nullptr);
  // A form with an empty parameter dictionary (a duo store needs one to record).
  VURO_Object* formParams = VURO_New(VURO_DictClass());
  // body goes in as a counted reference to h and comes back as the component that receives the
  // definition's drawing, or as null when the procedure is refused. What comes back is drawn into,
  // closed with EndGblDefProc and released here.
  const uint32_t form = h->GblDefProc(ODL_PROC_FORM, formParams, &body);
  VURO_Destruct(formParams);
  if (body) {
    const int32_t line = body->ObjectLineart(0, 0, 0, nullptr);
    body->Moveto(1, 1);
    body->Lineto(2, 2);
    body->Render(ODL_STROKE);
    // An id above 0 means that the component keeps the path, so it is flushed before the
    // definition ends. An answer of 0 leaves nothing to flush.
    if (line > 0) body->FlushObject(ODL_OBJ_LINEART, static_cast<uint32_t>(line));
    body->EndGblDefProc(form);
    ODL_ConsumerRelease(body);
  }
  for (int i = 0; i < 3; ++i) h->ExecProc(form, nullptr);
  VURO_Object* params = VURO_New(VURO_DictClass());
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  const double cell[4] = {0, 0, 10, 10};
  VURO_DiPutStringKey(params, ODL_ArrayFromMatrix(identity), kVURO_ObjectCopy, "Matrix");
  VURO_DiPutStringKey(params, ODL_ArrayFromBBox(cell), kVURO_ObjectCopy, "BBox");
  double ten = 10;
  int32_t one = 1;
  VURO_DiPutStringKey(params, &ten, kVURO_Double, "XStep");
  VURO_DiPutStringKey(params, &ten, kVURO_Double, "YStep");
  VURO_DiPutStringKey(params, &one, kVURO_Integer, "TilingType");
  // The reference from before was released with the form's body, so the pattern needs a new one to
  // hand in.
  body = h->RefCopy(nullptr);
  const uint32_t pattern = h->GblDefProc(ODL_PROC_PATTERN, params, &body);
  VURO_Destruct(params);
  if (body) {
    body->Moveto(3, 3);
    body->EndGblDefProc(pattern);
    ODL_ConsumerRelease(body);
  }
  h->SetProcColor(pattern);
  const int32_t filled = h->ObjectLineart(0, 0, 0, nullptr);
  h->Moveto(0, 0);
  h->Lineto(30, 0);
  h->Lineto(30, 30);
  h->ClosePath();
  h->Render(ODL_NZW_FILL);
  if (filled > 0) h->FlushObject(ODL_OBJ_LINEART, static_cast<uint32_t>(filled));
  // The pattern is deselected before it is flushed, so the current colour does not go on naming a
  // procedure that is gone.
  h->SetProcColor(0);
  h->FlushProc(form);
  h->FlushProc(pattern);
  h->JobStructure(ODL_ENDPAGE, nullptr, 0);
  h->JobStructure(ODL_ENDJOB, nullptr, 0);
}

// Makes differing bytes readable in a failed comparison: "P1" gives "50 31 ". The loop variable is
// unsigned, since a byte such as D2 in a signed char would be widened to a negative number and
// printed with leading Fs. The buffer holds two digits, a space and the closing zero.
std::string Hex(const std::string& bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02X ", c);
    out += b;
  }
  return out;
}

}  // namespace

TEST(OdlFetch, RecordedStreamsReplayToTheSameTrace) {
  const struct {
    const char* name;
    Script script;
  } cases[] = {
      {"everything", Everything},
      {"page", [](ODL_TBase* h) { PageGroups(h, 3000); }},
      {"procs", Procs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made in an environment of its own, before the one that recording and replay share, so
    // nothing the recording registers can reach this trace.
    const std::string direct = DirectTrace(c.script, c.name);
    Env e;
    MessageLog log(e.env);
    const std::string file = Tmp(std::string(c.name) + ".odl");
    Record(c.script, file, e.env);
    // Starts as true, so a replay that did not report back would fail the check below.
    bool stopped = true;
    const std::string replayed = ReplayTrace(file, c.name, e.env, &stopped);
    EXPECT_FALSE(stopped) << log.Text();
    // Two empty traces would compare equal too; this makes sure that the script was traced at all.
    EXPECT_GT(direct.size(), 1000u);
    // Both sides go through the same two steps. Halftone identifiers depend on what was handed out
    // earlier in an environment, so they are numbered before the texts are compared.
    EXPECT_TRUE(SameTrace(NumberHalftoneIds(Normalised(replayed)), NumberHalftoneIds(Normalised(direct))));
    EXPECT_EQ(log.Count(ODL_LEVEL_LIMIT), 0) << log.Text();
  }
}

TEST(OdlStore, ByteFormsOfSmallJobs) {
  Env e;
  MessageLog log(e.env);
  // The length is given because the bytes contain zeros: read as a C string, this would end after
  // three bytes. The third byte, 0x64, is the version, 100; the damage test puts 101 there and is
  // refused.
  const std::string header("P1\x64\x00\x00\x00\xD2\x04", 8);
  // A job of only "BEGINJOB" and "ENDJOB".
  const std::string jobFile = Tmp("job.odl");
  Record(
      [](ODL_TBase* h) {
        h->JobStructure(ODL_BEGINJOB, nullptr, 0);
        h->JobStructure(ODL_ENDJOB, nullptr, 0);
      },
      jobFile, e.env);
  // After the header come a token, a name length in two bytes, the name, and a zero for no value:
  // 0D, 00 08, BEGINJOB, 00. ENDJOB follows in the same way with length 6, and the last zero ends
  // the file, 31 bytes in all. The names stand in literals of their own because a B or E directly
  // after \x08 would be taken as part of the escape.
  EXPECT_EQ(Hex(ReadFile(jobFile)), Hex(header + std::string("\x0D\x00\x08", 3) + "BEGINJOB" +
                                        std::string("\x00\x0D\x00\x06", 4) + "ENDJOB" + std::string("\x00\x00", 2)));
  // The smallest file: a job without records.
  const std::string emptyFile = Tmp("empty.odl");
  Record(
      [](ODL_TBase* h) {
        const int32_t on = 1;
        // The script's h is the store itself, so it can set options too. This one keeps both job
        // records out of the file, which leaves the header and the end token: 9 bytes.
        h->Option("NOJOBSTRUCTURE", &on, ODL_TYPE_BOOLEAN);
        h->JobStructure(ODL_BEGINJOB, nullptr, 0);
        h->JobStructure(ODL_ENDJOB, nullptr, 0);
      },
      emptyFile, e.env);
  EXPECT_EQ(Hex(ReadFile(emptyFile)), Hex(header + std::string(1, '\0')));
  // Save and restore.
  const std::string saveFile = Tmp("save.odl");
  Record(
      [](ODL_TBase* h) {
        const int32_t on = 1;
        h->Option("NOJOBSTRUCTURE", &on, ODL_TYPE_BOOLEAN);
        h->JobStructure(ODL_BEGINJOB, nullptr, 0);
        h->GstateSave();
        h->GstateRestore();
        h->JobStructure(ODL_ENDJOB, nullptr, 0);
      },
      saveFile, e.env);
  // One byte per operator: 1E saves, 1F restores, and 00 ends the file.
  EXPECT_EQ(Hex(ReadFile(saveFile)), Hex(header + std::string("\x1E\x1F\x00", 3)));
  // A lineart definition: its end offset points at the rendering record after the marker.
  const std::string lineFile = Tmp("line.odl");
  Record(
      [](ODL_TBase* h) {
        const int32_t on = 1;
        h->Option("NOJOBSTRUCTURE", &on, ODL_TYPE_BOOLEAN);
        h->JobStructure(ODL_BEGINJOB, nullptr, 0);
        EXPECT_GT(h->ObjectLineart(0, 0, 0, nullptr), 0);
        h->Moveto(0, 0);
        h->Lineto(1, 1);
        h->ClosePath();
        h->Render(ODL_EO_FILL);
        // A reference goes by its identifier and brings no path; -1 tells the producer to send
        // none. The store wrote no definition for 7 here and records the reference all the same.
        EXPECT_EQ(h->ObjectLineart(7, 0, 0, nullptr), -1);
        h->Render(ODL_EO_FILL);
        h->JobStructure(ODL_ENDJOB, nullptr, 0);
      },
      lineFile, e.env);
  const std::string line = ReadFile(lineFile);
  ASSERT_GT(line.size(), 60u);
  // The definition starts right after the 8 header bytes: the token at 8, the identifier at 9, the
  // end offset at 13, then x and y with 8 bytes each and the hints byte at 33. The path begins at
  // 34.
  EXPECT_EQ(line[8], 'd');
  // Reads four bytes, highest first. The casts to uint8_t come before the widening, as a char with
  // its top bit set would otherwise spread ones over the higher bytes.
  const auto be32 = [&](size_t at) {
    return (uint32_t(uint8_t(line[at])) << 24) | (uint32_t(uint8_t(line[at + 1])) << 16) |
           (uint32_t(uint8_t(line[at + 2])) << 8) | uint8_t(line[at + 3]);
  };
  // A definition stores its identifier negated, and a reference stores it as it is. The sign tells
  // a reader whether an end offset follows.
  EXPECT_LT(static_cast<int32_t>(be32(9)), 0);
  const uint32_t end = be32(13);
  // The offset counts from the start of the file, so it can be used as an index here. The byte
  // before it is the marker that closes the path, and a fetch that skips the path goes on at the
  // render record.
  ASSERT_LT(end, line.size());
  EXPECT_EQ(line[end], '~');
  EXPECT_EQ(line[end - 1], '\x02');
  // The render record is the token and a four-byte operator, 5 bytes together, so the next record
  // is at end + 5.
  EXPECT_EQ(be32(end + 1), 2u);
  EXPECT_EQ(line[end + 5], 'd');  // the reference: identifier 7 and no end offset
  EXPECT_EQ(be32(end + 6), 7u);
  EXPECT_EQ(line.back(), '\0');
}

TEST(OdlStore, ImagesArePaddedAndCutToTheirDeclaredSize) {
  Env e;
  MessageLog log(e.env);
  const std::string file = Tmp("pad.odl");
  Record(
      [](ODL_TBase* h) {
        h->JobStructure(ODL_BEGINJOB, nullptr, 0);
        OfferedDataMode offered{1024, 1024, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
        const double m[6] = {1, 0, 0, 1, 0, 0};
        RequestedDataMode requested = ODL_DefaultRequestedMode(offered);
        // 3 planes: 3 MiB declared; 524288 bytes given, the rest padded.
        EXPECT_GE(h->ObjectImage(0, nullptr, ODL_SINGLE_TONE, m, 3, 0, 0, &offered, &requested, nullptr), 0);
        // Filled with ones so that the bytes given differ from the zeros of the padding. The
        // padding comes to 3145728 - 524288 = 2621440 bytes.
        std::vector<uint8_t> some(524288, 1);
        h->Binary(static_cast<int64_t>(some.size()), some.data());
        h->EndObjectImage();
        // An Indexed image is asked once to change its type.
        EXPECT_EQ(h->ObjectImage(0, nullptr, ODL_INDEXED, m, 1, 0, 0, &offered, &requested, nullptr),
                  ODL_RequestImageTypeChange);
        // The same offer under request number 200 is beyond what the store will discuss. It
        // refuses the image and writes the report checked below, while a first request gets an
        // answer the producer can act on.
        EXPECT_EQ(h->ObjectImage(0, nullptr, ODL_INDEXED, m, 1, 200, 0, &offered, &requested, nullptr),
                  ODL_RefuseImage);
        // Too much data is cut.
        OfferedDataMode small{1, 2, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
        // One plane of 1 x 2 pixels at 8 bits makes 2 bytes, so of the six letters the store keeps
        // "ab".
        EXPECT_GE(h->ObjectImage(0, nullptr, ODL_SINGLE_TONE, m, 1, 0, 0, &small, &requested, nullptr), 0);
        h->Binary(6, "abcdef");
        h->EndObjectImage();
        h->JobStructure(ODL_ENDJOB, nullptr, 0);
      },
      file, e.env);
  EXPECT_TRUE(log.Has("Too many image requests (image <Unknown>)"));
  const std::string bytes = ReadFile(file);
  // Chunks: 524288 given, then 1048576, 1048576 and 524288 of zeros; the small image keeps 2 bytes.
  const std::string cut = std::string("\x00\x00\x00\x02", 4) + "ab";
  EXPECT_NE(bytes.find(cut), std::string::npos);
  EXPECT_EQ(bytes.find("abc"), std::string::npos);
  // 00 10 00 00 is 1048576, the length of a full chunk of padding.
  EXPECT_NE(bytes.find(std::string("\x00\x10\x00\x00", 4)), std::string::npos);
  // The whole thing replays without a report.
  bool stopped = true;
  ReplayTrace(file, "pad", e.env, &stopped);
  EXPECT_FALSE(stopped) << log.Text();
}

namespace {

// Big-endian bytes of v.
std::string Be32(uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
// Doubles keep the byte order of the machine, while the integers are big-endian. On a
// little-endian machine 1.0 gives six zero bytes, F0 and 3F.
std::string Real(double v) { return std::string(reinterpret_cast<const char*>(&v), 8); }
const std::string kHeader("P1\x64\x00\x00\x00\xD2\x04", 8);

}  // namespace

namespace {

// A consumer that answers objects as told and counts what it receives.
class Answering : public ODL_TBase {
 public:
  explicit Answering(ODL_TEnvironment* env) : ODL_TBase(env) {
    const int32_t all = 8191;
    Option("REGISTER_CC", &all, ODL_TYPE_INT);
  }
  const char* ClassName() const override { return "Answering"; }
  // An id other than 0 is a reference and is answered with itself. A new object gets lineAnswer,
  // which then counts up: starting at 5 the paths get 5, 6 and so on, while 0 stays 0 and means
  // that nothing is kept. With -1 the first path is refused and the next one answered with 0.
  int32_t ObjectLineart(uint32_t id, double x, double y, LineartHints* hints) override {
    ODL_TBase::ObjectLineart(id, x, y, hints);
    lines.push_back(id);
    return id != 0 ? static_cast<int32_t>(id) : lineAnswer ? lineAnswer++ : 0;
  }
  int32_t ObjectImage(uint32_t id, const char*, int32_t, const double*, uint32_t, uint32_t request, uint32_t instance,
                      const OfferedDataMode*, RequestedDataMode* requested, const ImageHints*) override {
    // Noted before any answer is chosen, so offers that are sent back or repeated for another
    // instance count as well.
    offers.push_back({id, request, instance});
    if (id != 0) return static_cast<int32_t>(id);
    // With requestsBeforeAccept at 2, the requests 0 and 1 are sent back and request 2 is
    // accepted, which makes three offers for one image.
    if (request < requestsBeforeAccept) return ODL_RequestDataTypeChange;
    // With extraInstances at 1, instance 0 asks for another one and instance 1 does not, so the
    // image and its data come twice.
    if (requested && instance < extraInstances) requested->anotherInstance = 1;
    return imageAnswer ? imageAnswer++ : 0;
  }
  void Binary(int64_t length, const void*) override { bytes += length; }
  // Counting movetos is how the tests see whether a path was sent: the paths they record or build
  // begin with one.
  void Moveto(double x, double y) override {
    ++moves;
    ODL_TBase::Moveto(x, y);
  }
  uint32_t GblDefScreen(const char* name, double f, double a, const char* spot) override {
    ++screens;
    return ODL_TBase::GblDefScreen(name, f, a, spot);
  }
  void FlushObject(int32_t kind, uint32_t id) override { flushes.push_back({kind, id}); }
  void FlushHalftone(uint32_t id) override {
    ++halftoneFlushes;
    ODL_TBase::FlushHalftone(id);
  }
  void SetMatrix(const double m[6]) override {
    // The size is taken from the member because the parameter m is a pointer in spite of its [6].
    std::memcpy(lastMatrix, m, sizeof lastMatrix);
    ODL_TBase::SetMatrix(m);
  }
  struct Offer {
    uint32_t id, request, instance;
  };
  // The tests set these four before a replay to choose the answers; the members after them collect
  // what was received and are cleared by hand between runs.
  int32_t lineAnswer = 0, imageAnswer = 0;
  uint32_t requestsBeforeAccept = 0, extraInstances = 0;
  std::vector<uint32_t> lines;
  std::vector<Offer> offers;
  std::vector<std::pair<int32_t, uint32_t>> flushes;
  int64_t bytes = 0;
  int moves = 0, screens = 0, halftoneFlushes = 0;
  double lastMatrix[6] = {0, 0, 0, 0, 0, 0};
};

}  // namespace

TEST(OdlFetch, DamagedFilesStopTheReplayWithTheirReport) {
  const std::string move = "n" + Real(1) + Real(2);
  // A lineart definition at offset 8: 'd', id -1, end offset, x, y, no hints; path; marker; render.
  const auto lineart = [&](uint32_t end) {
    // The record takes 1 + 4 + 4 + 8 + 8 + 1 = 26 bytes.
    return std::string("d") + Be32(uint32_t(-1)) + Be32(end) + Real(0) + Real(0) + std::string(1, '\0');
  };
  const std::string defBody = move + "\x02";
  // The moveto has 17 bytes and the marker 1, so the end offset is 8 + 26 + 18 = 52, where the
  // render token of the valid file stands.
  const uint32_t goodEnd = 8 + 26 + static_cast<uint32_t>(defBody.size());
  const std::string good = kHeader + lineart(goodEnd) + defBody + "~" + Be32(2) + std::string(1, '\0');
  // A null message marks the file that has to replay without a report; the others name the text
  // expected in the log. The sizes are chosen so that a plain product would mislead: 65536 x 65536
  // x 2 bytes is 2^33, which is 0 in 32 bits.
  const struct {
    const char* name;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"valid", good, nullptr},
      {"version 101", std::string("P1\x65\x00\x00\x00\xD2\x04", 8) + std::string(1, '\0'), "Incompatible ODLF version"},
      {"byte 4 set", std::string("P1\x64\x00\x01\x00\xD2\x04", 8) + std::string(1, '\0'), "unable to read"},
      {"no end token", kHeader + "\x1E\x1F", "Unexpected end of stream or stream invalid"},
      {"cut in a record", good.substr(0, good.size() - 4), "Unexpected end of stream or stream invalid"},
      {"token 3", kHeader + "\x03" + std::string(1, '\0'), "Unknown ODL token: 3"},
      {"end offset backwards", kHeader + "\xFF" + "d" + Be32(0) + Be32(4) + Real(0) + Real(0) + std::string(1, '\0'),
       "Corrupt ODLF data"},
      {"end offset past the end", kHeader + "d" + Be32(0) + Be32(1u << 30) + Real(0) + Real(0) + std::string(1, '\0'),
       "Corrupt ODLF data"},
      {"sampled screen of 2^33 bytes",
       kHeader + "+" + Be32(0) + Be32(1) + Real(1) + Real(2) + Be32(0) + Be32(65536) + Be32(65536) + "xx",
       "Corrupt ODLF data"},
      {"thresholds overflowing 32 bits",
       kHeader + "," + Be32(0) + Be32(1) + Be32(0xFFFFFFFF) + Be32(0xFFFFFFFF) + Be32(2) + Be32(2) + "xxxx",
       "Corrupt ODLF data"},
      {"image data overflowing 64 bits",
       kHeader + "e" + std::string(1, '\0') + Be32(0) + Be32(0) + Be32(1) + std::string(48, '\0') + Be32(0xFFFFFFFF) +
           std::string(
               "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x20\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00", 24) +
           std::string(8, '\0') + std::string(64, '\0'),
       "Corrupt ODLF data"},
      {"colour count beyond the bytes left", kHeader + "3" + Be32(1) + Be32(100) + Be32(1), "Corrupt ODLF data"},
      {"colour count of 2^31", kHeader + "2" + Be32(1) + Be32(0x80000000u), "Corrupt ODLF data"},
      {"dash count beyond the bytes left", kHeader + "z" + Be32(0x7FFFFFFF) + Real(0), "Corrupt ODLF data"},
      {"simulation count beyond the bytes left",
       kHeader + ")" + Be32(1) + std::string("\x00\x01x", 3) + Be32(0xFFFFFFF0) + std::string(20, '\0'),
       "Corrupt ODLF data"},
      {"remap count beyond the bytes left",
       kHeader + "f" + std::string("\x00\x00", 2) + std::string(1, '\0') + Be32(1) + Be32(1) + "\x01" +
           Be32(0x20000000) + std::string(16, '\0'),
       "Corrupt ODLF data"},
      {"unknown class name",
       kHeader + "\x0C" + std::string("\x00\x01k", 3) + "\x05" + "\x07" + "NoClass" + std::string(1, '\0') +
           std::string(8, '\0'),
       "Cannot read DOVUDI object class"},
      {"typed value of code 7", kHeader + "\x0C" + std::string("\x00\x01k", 3) + "\x07" + std::string(4, '\0'),
       "Corrupt ODLF data"},
      {"flush of kind 3", kHeader + "i" + Be32(3) + Be32(1) + std::string(1, '\0'), "Corrupt ODLF data"},
      {"reference never defined", kHeader + "d" + Be32(5) + Real(0) + Real(0) + std::string(1, '\0') + "~" + Be32(2),
       "Corrupt ODLF data"},
      {"definition referring to itself",
       kHeader + lineart(0) + "d" + Be32(1) + Real(0) + Real(0) + std::string(1, '\0') + "~" + Be32(2) +
           std::string(1, '\0'),
       "Corrupt ODLF data"},
      {"proc end without a definition", kHeader + "G" + Be32(1) + std::string(1, '\0'), "Corrupt ODLF data"},
      {"procs nested without end",
       [] {
         std::string s = kHeader;
         // Opens a definition inside the one before, 200 deep, and closes none. The replay has to
         // end with a report and not go on nesting.
         for (int i = 0; i < 200; ++i) s += std::string("F\x00\x01x\x00", 5) + Be32(uint32_t(i + 1));
         return s + std::string(1, '\0');
       }(),
       "Corrupt ODLF data"},
  };
  int stoppedAgain = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Env e;
    std::string text;
    int32_t limits = 0, depth = 0, moved = 0;
    bool stopped = false;
    {
      MessageLog log(e.env);
      const std::string file = Tmp("damaged.odl");
      WriteFile(file, c.bytes);
      // A consumer that answers 0 for every object.
      ODL_TNull* null = ODL_NullCreate(e.env);
      ODLP_TFetch fetch(ODL_ContextAddRef(e.env));
      fetch.Option("FILE", file.c_str(), ODL_TYPE_TEXT);
      fetch.Run(null->RefCopy(nullptr));
      // Records after the damage are never sent: a stop ends the replay.
      if (c.message && c.bytes.size() > kHeader.size()) {
        Answering counter(ODL_ContextAddRef(e.env));
        // The object lives on the stack, so the test holds a reference of its own: the count
        // cannot fall to 0 when the replay gives back the one it was handed.
        ODL_ConsumerAddRef(&counter);
        // The damaged bytes get a moveto and an end token behind them. If the replay stops at the
        // damage, that moveto does not arrive and the count stays 0.
        WriteFile(file, c.bytes + "n" + Real(1) + Real(1) + std::string(1, '\0'));
        ODLP_TFetch again(ODL_ContextAddRef(e.env));
        again.Option("FILE", file.c_str(), ODL_TYPE_TEXT);
        again.Run(counter.RefCopy(nullptr));
        if (again.Stopped()) {
          moved = counter.moves;
          ++stoppedAgain;
        }
        again.Reset();
      }
      // The results are copied out before the scope ends, because log, fetch and consumer are gone
      // when they are checked.
      text = log.Text();
      limits = log.Count(ODL_LEVEL_LIMIT);
      stopped = fetch.Stopped();
      depth = null->GstateDepth();
      ODL_ConsumerRelease(null);
    }
    if (c.message) {
      EXPECT_NE(text.find(c.message), std::string::npos) << text;
      EXPECT_GT(limits, 0);
    } else {
      EXPECT_FALSE(stopped) << text;
      EXPECT_EQ(limits, 0) << text;
    }
    EXPECT_EQ(depth, 1);  // the run ended and restored what it saved
    EXPECT_EQ(moved, 0);
  }
  // Every case stops inside the replay again but the refused headers and the files whose damage
  // is their missing end (the appended records complete them).
  EXPECT_GE(stoppedAgain, 16);
}

// Identifiers of the file that do not translate stop the replay with the error that names them:
// a procedure the consumer refused to set up, flushes and ends of identifiers the file never
// defined, a halftone of a screen the consumer refused, and procedure parameters that are not
// a dictionary.
TEST(OdlFetch, UntranslatableIdentifiersStopTheReplay) {
  // A definition of class "x", id 1, without parameters; its end.
  const std::string define = std::string("F\x00\x01x\x00", 5) + Be32(1);
  const std::string end = "G" + Be32(1);
  // In the last case 8 + 27 is the offset just behind the screen record: the header, then 1 + 4 +
  // 4 + 2 + 8 + 8 bytes. Its screen has the identifier 5, which the halftone record after it uses.
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> messages;
  } cases[] = {
      {"execution of a procedure the consumer refused",
       kHeader + define + end + "I" + Be32(1) + std::string(1, '\0') + std::string(1, '\0'),
       {"Can not setup proc x", "Invalid proc id 0x1 (execproc)"}},
      {"flush of an identifier never defined",
       kHeader + "H" + Be32(9) + std::string(1, '\0'),
       {"Invalid proc id 0x9 (flushproc)"}},
      {"end of another identifier",
       kHeader + define + "G" + Be32(2) + std::string(1, '\0'),
       {"Invalid proc id 0x2 (endgbldefproc)"}},
      {"flush of a halftone never defined",
       kHeader + "\x2E" + Be32(7) + std::string(1, '\0'),
       {"Invalid halftone id 0x7 (flushhalftone)"}},
      {"halftone of a screen the consumer refused",
       kHeader + "*" + Be32(8 + 27) + Be32(5) + std::string("\x00\x00", 2) + Real(150) + Real(45) + "-" + Be32(1) +
           Be32(5) + std::string(1, '\0'),
       {"Odd halftone id (5) from cache"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Env e;
    std::string text;
    bool stopped = false;
    {
      MessageLog log(e.env);
      const std::string file = Tmp("ids.odl");
      WriteFile(file, c.bytes);
      // A base consumer: without a duo registry it sets up no procedure.
      auto* null = new ODL_TBase(ODL_ContextAddRef(e.env));
      ODL_ConsumerAddRef(null);
      ODLP_TFetch fetch(ODL_ContextAddRef(e.env));
      fetch.Option("FILE", file.c_str(), ODL_TYPE_TEXT);
      fetch.Run(null->RefCopy(nullptr));
      text = log.Text();
      stopped = fetch.Stopped();
      // Also after a stop the run is closed properly, so the state saved at its start has been
      // restored.
      EXPECT_EQ(null->GstateDepth(), 1);
      ODL_ConsumerRelease(null);
    }
    for (const std::string& m : c.messages) EXPECT_NE(text.find(m), std::string::npos) << m << "\n" << text;
    EXPECT_TRUE(stopped) << text;
  }
}

// Page-device parameters or procedure parameters read whole but of another class than a
// dictionary are reported and skipped: the records after them are still replayed.
TEST(OdlFetch, ParametersOfAnotherClassAreSkipped) {
  // An object value starts with the length of its class name, 5 here. The length stands in a
  // literal of its own because an A directly after \x05 would be read as a further hex digit.
  const std::string array = "\x05" + std::string("Array") + std::string(1, '\0') + Be32(0);
  const struct {
    const char* name;
    std::string record;
    const char* message;
  } cases[] = {
      {"page device", "\x0A" + array, "Cannot read page device dict"},
      {"executed procedure", "\x49" + Be32(3) + "\x01" + array, "Cannot read proc params dict"},
      // The body of a definition whose parameters are refused reaches no component.
      {"defined procedure",
       std::string("\x46\x00\x04", 3) + "Form\x01" + array + Be32(7) + "n" + Real(5) + Real(5) + "\x47" + Be32(7),
       "Cannot read proc params dict"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Env e;
    MessageLog log(e.env);
    const std::string file = Tmp("notdict.odl");
    // The moveto at (1, 1) follows whatever the case holds. A count of exactly 1 shows that the
    // replay went on and, in the last case, that the moveto inside the refused definition was left
    // out.
    WriteFile(file, kHeader + c.record + "n" + Real(1) + Real(1) + std::string(1, '\0'));
    Answering consumer(ODL_ContextAddRef(e.env));
    ODL_ConsumerAddRef(&consumer);
    ODLP_TFetch fetch(ODL_ContextAddRef(e.env));
    fetch.Option("FILE", file.c_str(), ODL_TYPE_TEXT);
    fetch.Run(consumer.RefCopy(nullptr));
    const std::string text = log.Text();
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    EXPECT_EQ(text.find("Corrupt ODLF data"), std::string::npos) << text;
    EXPECT_FALSE(fetch.Stopped()) << text;
    EXPECT_EQ(consumer.moves, 1);
    fetch.Reset();
  }
}

// A line-art object the consumer refuses skips to the record's end, where the render operator
// must follow; anything else stops the replay.
TEST(OdlFetch, ARefusedLineartNeedsItsRenderOperator) {
  const std::string move = "n" + Real(1) + Real(2);
  // The offset is 8 + 26 + 17 = 51, just behind the moveto. The two files differ in the record
  // that stands there.
  const uint32_t end = 8 + 26 + static_cast<uint32_t>(move.size());
  const std::string lineart = "d" + Be32(0) + Be32(end) + Real(0) + Real(0) + std::string(1, '\0') + move;
  for (const bool render : {true, false}) {
    SCOPED_TRACE(render ? "render follows" : "a moveto follows");
    Env e;
    MessageLog log(e.env);
    const std::string file = Tmp("refused.odl");
    WriteFile(file, kHeader + lineart + (render ? "~" + Be32(2) : "n" + Real(1) + Real(1)) + std::string(1, '\0'));
    Answering consumer(ODL_ContextAddRef(e.env));
    ODL_ConsumerAddRef(&consumer);
    // The first path is answered with -1, so the fetch leaves out the moveto and goes on at the
    // end offset.
    consumer.lineAnswer = -1;
    ODLP_TFetch fetch(ODL_ContextAddRef(e.env));
    fetch.Option("FILE", file.c_str(), ODL_TYPE_TEXT);
    fetch.Run(consumer.RefCopy(nullptr));
    EXPECT_EQ(log.Has("Missing render operator"), !render) << log.Text();
    EXPECT_EQ(fetch.Stopped(), !render) << log.Text();
    fetch.Reset();
  }
}

// A fetch without input, of a file that is not there, or of a stream without a file name sends
// nothing and reports why; the consumer it was given is released each time.
TEST(OdlFetch, FetchesWithoutInputAreRefused) {
  VURO_Object* nameless = VURO_New(VURO_StreamCLibClass());
  ASSERT_NE(nameless, nullptr);
  const std::string missing = Tmp("no-such-stream.odl");
  // A file left there under this name would turn the missing-file case into a replay.
  std::remove(missing.c_str());
  const struct {
    const char* name;
    std::function<void(ODLP_TFetch&)> set;
    std::string message;
  } cases[] = {
      {"nothing to read", [](ODLP_TFetch&) {}, "Fetch failed: no stream or filespec defined"},
      {"missing file", [&](ODLP_TFetch& f) { f.Option("FILE", missing.c_str(), ODL_TYPE_TEXT); },
       "Fetch failed : file <" + missing + "> not found"},
      {"stream without a name", [&](ODLP_TFetch& f) { f.Option("STREAM", nameless, ODL_TYPE_OBJECT); },
       "Fetch failed, no file spec specified in stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Env e;
    MessageLog log(e.env);
    Answering counter(ODL_ContextAddRef(e.env));
    ODL_ConsumerAddRef(&counter);
    // Taken before the run. The reference passed to Run has to be given back even though no record
    // is sent, so the count must be the same afterwards.
    const int32_t references = counter.refCount;
    {
      ODLP_TFetch fetch(ODL_ContextAddRef(e.env));
      c.set(fetch);
      fetch.Run(counter.RefCopy(nullptr));
      EXPECT_NE(log.Text().find(c.message), std::string::npos) << log.Text();
      EXPECT_GT(log.Count(ODL_LEVEL_LIMIT), 0);
      EXPECT_EQ(counter.refCount, references);
      EXPECT_EQ(counter.moves, 0);
    }
  }
  // The cases share this stream, and the fetch that was given it has been destroyed inside the
  // loop, so it can be freed now.
  VURO_Destruct(nameless);
}

TEST(OdlFetch, DefinitionsReplayedFromTheirPositionsAndIdsReleased) {
  // A definition and two references; a consumer answering 0 gets the path three times.
  Env e;
  MessageLog log(e.env);
  const std::string file = Tmp("refs.odl");
  Record(
      [](ODL_TBase* h) {
        h->JobStructure(ODL_BEGINJOB, nullptr, 0);
        const int32_t id = h->ObjectLineart(0, 0, 0, nullptr);
        h->Moveto(3, 4);
        h->Lineto(5, 6);
        h->Render(ODL_NZW_FILL);
        for (int i = 0; i < 2; ++i) {
          // The reference names the path by the identifier the store answered for the definition,
          // and no path follows it. On replay the consumer keeps nothing, so the fetch has to go
          // back to the definition's place in the file for both references: 1 + 2 = 3 movetos.
          h->ObjectLineart(static_cast<uint32_t>(id), 0, 0, nullptr);
          h->Render(ODL_NZW_FILL);
        }
        h->JobStructure(ODL_ENDJOB, nullptr, 0);
      },
      file, e.env);
  const std::string trace = ReplayTrace(file, "refs", e.env);
  size_t moves = 0;
  for (size_t at = trace.find("Moveto: 3 4"); at != std::string::npos; at = trace.find("Moveto: 3 4", at + 1)) ++moves;
  EXPECT_EQ(moves, 3u) << trace;
  EXPECT_EQ(log.Count(ODL_LEVEL_LIMIT), 0) << log.Text();
}

namespace {

// The file name stays set in the fetch, so a caller may run the same fetch again without this
// helper. A run uses up the reference made for it here.
void Replay(const std::string& file, Answering* consumer, ODLP_TFetch* fetch) {
  fetch->Option("FILE", file.c_str(), ODL_TYPE_TEXT);
  fetch->Run(consumer->RefCopy(nullptr));
}

// A definition with two references, an image defined and referred to, a screen twice.
void Objects(ODL_TBase* h) {
  h->JobStructure(ODL_BEGINJOB, nullptr, 0);
  const int32_t line = h->ObjectLineart(0, 0, 0, nullptr);
  h->Moveto(1, 2);
  h->Lineto(3, 4);
  h->Render(ODL_NZW_FILL);
  for (int i = 0; i < 2; ++i) {
    h->ObjectLineart(static_cast<uint32_t>(line), 0, 0, nullptr);
    h->Render(ODL_NZW_FILL);
  }
  const uint32_t index[1] = {1};
  OfferedDataMode offered{2, 3, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, index};
  RequestedDataMode requested = ODL_DefaultRequestedMode(offered);
  const double m[6] = {1, 0, 0, 1, 0, 0};
  const int32_t image = h->ObjectImage(0, "i", ODL_SINGLE_TONE, m, 1, 0, 0, &offered, &requested, nullptr);
  // Six bytes are one plane of 2 x 3 pixels at 8 bits. The offer after it names the image by its
  // identifier and brings no data.
  h->Binary(6, "abcdef");
  h->EndObjectImage();
  h->ObjectImage(static_cast<uint32_t>(image), "i", ODL_SINGLE_TONE, m, 1, 0, 0, &offered, &requested, nullptr);
  h->GblDefScreen("s", 100, 45, nullptr);
  const double set[6] = {1, 0, 0, 1, 0, 0};
  h->SetMatrix(set);
  h->JobStructure(ODL_ENDJOB, nullptr, 0);
}

}  // namespace

TEST(OdlFetch, ObjectsHeldByTheComponentAreNotSentAgain) {
  Env e;
  const std::string file = Tmp("objects.odl");
  Record(Objects, file, e.env);
  // A component answering positive ids: the path is sent once, references send the mapped id.
  {
    Answering a(ODL_ContextAddRef(e.env));
    ODL_ConsumerAddRef(&a);
    a.lineAnswer = 5;
    a.imageAnswer = 9;
    const double m[6] = {2, 0, 0, 2, 10, 10};
    // Calls the base directly and so goes past the override: lastMatrix stays at zeros until the
    // replay sets a matrix.
    a.ODL_TBase::SetMatrix(m);
    ODLP_TFetch fetch(ODL_ContextAddRef(e.env));
    Replay(file, &a, &fetch);
    EXPECT_EQ(a.moves, 1);
    // The definition arrives as a new object with id 0 and is answered with 5; both references
    // then carry 5 and not the identifier from the file.
    EXPECT_EQ(a.lines, (std::vector<uint32_t>{0, 5, 5}));
    EXPECT_EQ(a.bytes, 6);
    ASSERT_EQ(a.offers.size(), 2u);
    EXPECT_EQ(a.offers[1].id, 9u);
    // The recorded identity arrives as the matrix the component had when the replay began.
    ExpectMatrix(a.lastMatrix, {2, 0, 0, 2, 10, 10});
    // What the recording left defined is released at the end.
    EXPECT_EQ(a.flushes, (std::vector<std::pair<int32_t, uint32_t>>{{ODL_OBJ_LINEART, 5}, {ODL_OBJ_IMAGE, 9}}));
    EXPECT_EQ(a.halftoneFlushes, 1);
    // With IDREUSEACROSSEXECS nothing is released and a second run sends no path, data or screen.
    const int32_t on = 1;
    // The run before released its objects, so two more are needed: the first sends everything
    // again and keeps it, and the second is the one measured.
    fetch.Option("IDREUSEACROSSEXECS", &on, ODL_TYPE_BOOLEAN);
    a.lines.clear();
    a.flushes.clear();
    fetch.Run(a.RefCopy(nullptr));
    // These counters are cleared between the two runs, but flushes was cleared before the first,
    // so finding it empty covers both.
    a.moves = 0;
    a.bytes = 0;
    a.screens = 0;
    a.offers.clear();
    fetch.Run(a.RefCopy(nullptr));
    EXPECT_EQ(a.moves, 0);
    EXPECT_EQ(a.bytes, 0);
    EXPECT_EQ(a.screens, 0);
    EXPECT_TRUE(a.flushes.empty());
    // The image is still offered twice, now with a known id for the former definition too, and
    // that is why no data follows.
    ASSERT_EQ(a.offers.size(), 2u);
    EXPECT_NE(a.offers[0].id, 0u);
    fetch.Reset();
    EXPECT_EQ(a.refCount, 1);
  }
  // A component answering 0 gets the definition replayed for each reference, and the image
  // offered three times with request numbers 0, 1 and 2 when it asks twice.
  {
    Answering a(ODL_ContextAddRef(e.env));
    ODL_ConsumerAddRef(&a);
    a.requestsBeforeAccept = 2;
    ODLP_TFetch fetch(ODL_ContextAddRef(e.env));
    Replay(file, &a, &fetch);
    EXPECT_EQ(a.moves, 3);
    // Three offers for the definition and three for the reference, with the request numbers 0, 1,
    // 2 and again 0, 1, 2. Index 2 is the one that was accepted first.
    ASSERT_EQ(a.offers.size(), 6u);
    EXPECT_EQ(a.offers[2].request, 2u);
    EXPECT_EQ(a.bytes, 12);  // the reference replays the definition's data
    fetch.Reset();
  }
  // Another instance: offered again with instance number 1 and the data sent again.
  {
    Answering a(ODL_ContextAddRef(e.env));
    ODL_ConsumerAddRef(&a);
    a.extraInstances = 1;
    ODLP_TFetch fetch(ODL_ContextAddRef(e.env));
    Replay(file, &a, &fetch);
    ASSERT_GE(a.offers.size(), 2u);
    EXPECT_EQ(a.offers[1].instance, 1u);
    // Two instances of 6 bytes for the definition and the same for the reference, as nothing is
    // kept: 4 x 6 = 24.
    EXPECT_EQ(a.bytes, 24);
    fetch.Reset();
  }
  // A component asking for ever more instances or changes is bounded.
  {
    Answering a(ODL_ContextAddRef(e.env));
    ODL_ConsumerAddRef(&a);
    // Far more than the fetch will try. It gives up after kRequestMax offers for the definition
    // and again for the reference, and sends no data.
    a.requestsBeforeAccept = 1000000;
    ODLP_TFetch fetch(ODL_ContextAddRef(e.env));
    Replay(file, &a, &fetch);
    EXPECT_EQ(a.offers.size(), 2 * static_cast<size_t>(ODLP_TFetch::kRequestMax));
    EXPECT_EQ(a.bytes, 0);
    fetch.Reset();
  }
  auto* control = static_cast<VURO_Object*>(e.env->Get(ODL_ENTRY_CONTROLLER));
  // The recording and the four components share this environment, so the count covers them
  // together: giving up on an image is no report of this level.
  EXPECT_EQ(VURO_CtlGetCount(control, ODL_LEVEL_LIMIT), 0);
}

TEST(OdlStore, ValuesTheFileCannotHoldAreReportedAndTheFileStaysReadable) {
  Env e;
  const std::string file = Tmp("values.odl");
  std::string text;
  {
    MessageLog log(e.env);
    Record(
        [](ODL_TBase* h) {
          h->JobStructure(ODL_BEGINJOB, nullptr, 0);
          static char block[4] = {1, 2, 3, 4};
          // A pointer means nothing in a file. The job structure record is kept with an empty
          // value, which the trace shows as -Null-, whereas the JobInfo after it is left out as a
          // whole.
          h->JobStructure("MARK", block, ODL_TYPE_MEMORY);
          h->JobInfo("BLOCK", block, ODL_TYPE_MEMORY);
          // Text lengths take two bytes in the file, so 65535 is the longest that fits and 4465 of
          // these characters are dropped.
          const std::string longText(70000, 'x');
          h->JobInfo("LONG", const_cast<char*>(longText.c_str()), ODL_TYPE_TEXT2);
          // The script defined no procedure, so 3 stands for nothing; the file must still replay
          // without a stop.
          h->ExecProc(3, nullptr);
          h->JobStructure(ODL_ENDJOB, nullptr, 0);
        },
        file, e.env);
    bool stopped = true;
    ReplayTrace(file, "values", e.env, &stopped);
    EXPECT_FALSE(stopped);
    text = log.Text();
  }
  EXPECT_NE(text.find("Invalid type: cannot store pointer values"), std::string::npos) << text;
  EXPECT_NE(text.find("Text value cut to 65535 bytes"), std::string::npos) << text;
  const std::string trace = ReadFile(Tmp("values.replay.txt"));
  EXPECT_NE(trace.find("JobStructure: \"MARK\" -Null-"), std::string::npos) << trace.substr(0, 600);
  EXPECT_EQ(trace.find("BLOCK"), std::string::npos);
}

TEST(OdlFetch, TestPagesTracedByMuPDFRoundTrip) {
  if (!odl_mutool::Have("gs") || !odl_mutool::Have("mutool")) GTEST_SKIP() << "Ghostscript or mutool missing";
  const std::string pdf = odl_mutool::PdfOf("paths", ".fetch");
  ASSERT_FALSE(pdf.empty());
  const std::vector<odl_mutool::Element> elements =
      odl_mutool::ParseTrace(odl_mutool::Shell("mutool trace '" + pdf + "' 2>/dev/null"));
  // One script serves the direct trace and the recording, so both get the same calls from the
  // parsed elements.
  const Script page = [&](ODL_TBase* h) {
    h->JobStructure(ODL_BEGINJOB, nullptr, 0);
    h->JobStructure(ODL_BEGINPAGE, nullptr, 0);
    odl_mutool::TracedPaths(h, elements);
    h->JobStructure(ODL_ENDPAGE, nullptr, 0);
    h->JobStructure(ODL_ENDJOB, nullptr, 0);
  };
  const std::string direct = DirectTrace(page, "paths");
  // Makes sure that the page had curves in it, since a comparison of two empty pages would say
  // nothing.
  EXPECT_NE(direct.find("Curveto"), std::string::npos);
  Env e;
  const std::string file = Tmp("paths.odl");
  Record(page, file, e.env);
  bool stopped = true;
  const std::string replayed = ReplayTrace(file, "paths", e.env, &stopped);
  EXPECT_FALSE(stopped);
  EXPECT_TRUE(SameTrace(NumberHalftoneIds(Normalised(replayed)), NumberHalftoneIds(Normalised(direct))));
}

TEST(OdlStore, NoIdentifierIsHandedOutOfAFailedReservation) {
  Env e;
  ODL_TNull* null = ODL_NullCreate(e.env);  // prepares the environment's IDRegistry
  auto* registry = static_cast<VURO_Object*>(e.env->Get(ODL_ENTRY_IDREGISTRY));
  ASSERT_NE(registry, nullptr);
  // Takes groups until the registry answers with a negative number. The store shares this
  // environment and finds none left for its line art.
  while (VURO_IdNewGroup(registry, ODL_OBJ_LINEART) >= 0) {
  }
  std::string text;
  // A value the test does not expect, so a script that was not run cannot pass for an answer of 0.
  int32_t answer = -5;
  {
    MessageLog log(e.env);
    const std::string file = Tmp("noids.odl");
    Record(
        [&](ODL_TBase* h) {
          h->JobStructure(ODL_BEGINJOB, nullptr, 0);
          answer = h->ObjectLineart(0, 0, 0, nullptr);
          h->Moveto(0, 0);
          h->Render(ODL_NZW_FILL);
          h->JobStructure(ODL_ENDJOB, nullptr, 0);
        },
        file, e.env);
    text = log.Text();
  }
  // 0 is the answer for an object that cannot be referred to later, so the producer may draw it
  // but has no identifier to use.
  EXPECT_EQ(answer, 0);
  EXPECT_NE(text.find("No identifier block for lineart objects"), std::string::npos) << text;
  ODL_ConsumerRelease(null);
}

// A plane coloured by the technical "None" colorant is asked away once: the store writes the
// wanted planes into the producer's own list, an alpha plane keeping its place as the last.
TEST(OdlStore, PlanesOfInterestAreWrittenIntoTheProducersList) {
  Env e;
  std::string messages;
  // One entry per plane, counted from 1. Plane 1 has colour 2, Cyan, and stays; plane 2 has colour
  // 1, None, and becomes 0; plane 3 is alpha and keeps its 3.
  std::vector<uint32_t> poi = {1, 2, 3};
  int32_t first = 0, second = 0;
  const uint32_t* given = nullptr;
  {
    MessageLog log(e.env);
    Record(
        [&](ODL_TBase* h) {
          h->JobStructure(ODL_BEGINJOB, nullptr, 0);
          h->DefColorant(1, "$technical", "None", nullptr);
          h->DefColorant(2, "process", "Cyan", nullptr);
          const int32_t none[] = {1, 0}, cyan[] = {2, 0};
          const double full[] = {100};
          h->SetColor(1, none, full);
          h->SetColor(2, cyan, full);
          const uint32_t colours[] = {2, 1};
          OfferedDataMode offered{2, 2, 8, ODL_ALPHA_NORMAL, ODL_PIXEL_INTERLEAVED, ODL_BASIC, colours};
          const double m[6] = {1, 0, 0, 1, 0, 0};
          RequestedDataMode requested = ODL_DefaultRequestedMode(offered);
          requested.planesOfInterest = poi.data();
          first = h->ObjectImage(0, "pic", ODL_SINGLE_TONE, m, 3, 0, 0, &offered, &requested, nullptr);
          // Kept to show that the store wrote into this list and did not put another one in its
          // place.
          given = requested.planesOfInterest;
          // The second request passes the same requested mode, whose list now has the 0 in it, and
          // that is accepted.
          second = h->ObjectImage(0, "pic", ODL_SINGLE_TONE, m, 3, 1, 0, &offered, &requested, nullptr);
          if (second >= 0) h->EndObjectImage();
          h->JobStructure(ODL_ENDJOB, nullptr, 0);
        },
        Tmp("poi.odl"), e.env);
    messages = log.Text();
  }
  EXPECT_EQ(messages.find("IMGNTCOL"), std::string::npos) << messages;
  EXPECT_EQ(first, ODL_RequestPlanesOfInterest) << messages;
  EXPECT_EQ(given, poi.data());
  EXPECT_EQ(poi, (std::vector<uint32_t>{1, 0, 3}));
  EXPECT_GE(second, 0);
}
