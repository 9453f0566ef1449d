// The pipe base, and chains: a producer's stream straight into a consumer and through pipes.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "odl/odl_nullclass.h"
#include "odl/odl_pipeclass.h"
#include "odl/odlp_baseclass.h"
#include "odl_test_support.h"

namespace {

// A consumer that writes one line per operation it receives, with the state it holds after it.
class Recorder : public ODL_TBase {
 public:
  explicit Recorder(ODL_TEnvironment* env) : ODL_TBase(env) {}
  const char* ClassName() const override { return "Recorder"; }
  std::vector<std::string> lines;

  // Builds the line from the base's state. Precision 17 is enough to tell two different doubles
  // apart, so tests may compare the text instead of the numbers. The labels and their order
  // matter: tests below cut lines at " ctm=", " box=" and " depth=".
  void Note(const std::string& op) {
    std::ostringstream s;
    s.precision(17);
    const double* m = ODL_TBase::GetMatrix();
    const double* b = ODL_TBase::GetPathBBox();
    s << op << " ctm=" << m[0] << "," << m[1] << "," << m[2] << "," << m[3] << "," << m[4] << "," << m[5]
      << " box=" << b[0] << "," << b[1] << "," << b[2] << "," << b[3] << " path=" << State().pathFlag
      << " clip=" << State().clipDepth << " depth=" << GstateDepth();
    lines.push_back(s.str());
  }
  // The base runs first and the note follows, so the line shows the state after the operation.
  // Operations that the base issues through virtual calls on the way therefore stand before the
  // line of the operation that caused them.
  void JobStructure(const char* name, void* value, int32_t type) override {
    ODL_TBase::JobStructure(name, value, type);
    Note(std::string("JobStructure ") + name);
  }
  void Xfrm(const double m[6]) override {
    ODL_TBase::Xfrm(m);
    Note("Xfrm");
  }
  void Translate(double x, double y) override {
    ODL_TBase::Translate(x, y);
    Note("Translate");
  }
  void Rotate(double a) override {
    ODL_TBase::Rotate(a);
    Note("Rotate");
  }
  void Scale(double x, double y) override {
    ODL_TBase::Scale(x, y);
    Note("Scale");
  }
  void SetMatrix(const double m[6]) override {
    ODL_TBase::SetMatrix(m);
    Note("SetMatrix");
  }
  void GstateSave() override {
    ODL_TBase::GstateSave();
    Note("GstateSave");
  }
  void GstateRestore() override {
    ODL_TBase::GstateRestore();
    Note("GstateRestore");
  }
  // The id is part of the line, so runs that are to be compared reset the CTM id cache first.
  uint32_t GetCTMID() override {
    const uint32_t id = ODL_TBase::GetCTMID();
    Note("GetCTMID " + std::to_string(id));
    return id;
  }
  void Moveto(double x, double y) override {
    ODL_TBase::Moveto(x, y);
    Note("Moveto");
  }
  void Lineto(double x, double y) override {
    ODL_TBase::Lineto(x, y);
    Note("Lineto");
  }
  void Curveto(double a, double b, double c, double d, double e, double f) override {
    ODL_TBase::Curveto(a, b, c, d, e, f);
    Note("Curveto");
  }
  void RCurveto(double a, double b, double c, double d, double e, double f) override {
    ODL_TBase::RCurveto(a, b, c, d, e, f);
    Note("RCurveto");
  }
  void ClosePath() override {
    ODL_TBase::ClosePath();
    Note("ClosePath");
  }
  void Render(int32_t mode) override {
    ODL_TBase::Render(mode);
    Note("Render " + std::to_string(mode));
  }
  void NZWClip() override {
    ODL_TBase::NZWClip();
    Note("NZWClip");
  }
  void EOClip() override {
    ODL_TBase::EOClip();
    Note("EOClip");
  }
  int32_t PopClip() override {
    const int32_t r = ODL_TBase::PopClip();
    Note("PopClip " + std::to_string(r));
    return r;
  }
  uint32_t StrokePath() override {
    const uint32_t r = ODL_TBase::StrokePath();
    Note("StrokePath");
    return r;
  }
  int32_t ObjectLineart(uint32_t id, double x, double y, LineartHints* h) override {
    const int32_t r = ODL_TBase::ObjectLineart(id, x, y, h);
    Note("ObjectLineart " + std::to_string(r));
    return r;
  }
  void SetDash(uint32_t n, const double* l, double p) override {
    ODL_TBase::SetDash(n, l, p);
    Note("SetDash " + std::to_string(State().gs->dashCount));
  }
  void SetColor(int32_t n, const int32_t* c, const double* v) override {
    ODL_TBase::SetColor(n, c, v);
    Note("SetColor " + std::to_string(State().gs->colors[n - 1].entries[0]));
  }
  // Noted before the base runs, unlike the other operations, so that the replayed operations
  // follow the ExecProc line. The store test finds the replay by its position after this line.
  void ExecProc(uint32_t id, VURO_Object* params) override {
    Note("ExecProc");
    ODL_TBase::ExecProc(id, params);
  }
};

// A producer whose stream is a function of the head it runs into.
class ScriptProducer : public ODLP_TBase {
 public:
  ScriptProducer(ODL_TEnvironment* env, std::function<void(ODL_TBase*)> script)
      : ODLP_TBase(env), script_(std::move(script)) {}
  const char* ClassName() const override { return "ScriptProducer"; }
  const char* Version() const override { return "1"; }
  // A true answer from BeginRun ends the run before the script, and EndRun is then not called. The
  // script writes to Consumer() once BeginRun has been given head; EndRun is handed a reference
  // added for it.
  void Run(ODL_TBase* head) override {
    if (BeginRun(head)) return;
    script_(Consumer());
    EndRun(ODL_ConsumerAddRef(Consumer()));
  }

 private:
  std::function<void(ODL_TBase*)> script_;
};

// A proc store that keeps the body's path operations and files a replaying producer.
class PathStore : public ODL_TBase {
 public:
  // The path overrides below append to ops without calling the base, so the body builds no path
  // here. The id is kept to name the proc when its fetcher is filed.
  PathStore(ODL_TEnvironment* env, uint32_t id) : ODL_TBase(env), id_(id) {}
  const char* ClassName() const override { return "PathStore"; }
  void Moveto(double x, double y) override { ops.push_back({0, x, y}); }
  void Lineto(double x, double y) override { ops.push_back({1, x, y}); }
  void Render(int32_t mode) override { ops.push_back({2, double(mode), 0}); }
  // Turns the stored body into a producer and files it in the registry under the id given at
  // construction. ended keeps the id the caller passed, so that a test can check it.
  void EndGblDefProc(uint32_t id) override {
    ended = id;
    // The producer captures a copy, so the replay does not depend on the store being alive, and
    // ops stays filled for the test to count.
    auto body = ops;
    auto* producer = new ScriptProducer(ODL_ContextAddRef(Environment()), [body](ODL_TBase* head) {
      for (const Op& op : body) {
        if (op.kind == 0) head->Moveto(op.x, op.y);
        if (op.kind == 1) head->Lineto(op.x, op.y);
        if (op.kind == 2) head->Render(static_cast<int32_t>(op.x));
      }
    });
    ODL_TDuoRegistry* registry = Environment()->GetDuoRegistry();
    registry->SetFetcher(id_, producer);
    ODL_RegistryRelease(registry);
  }
  // One stored operation: kind 0 is a moveto and 1 a lineto at x, y; 2 is a render with its mode
  // in x, which a double holds exactly.
  struct Op {
    int kind;
    double x, y;
  };
  std::vector<Op> ops;
  uint32_t ended = 0;

 private:
  uint32_t id_;
};

// Owns a reference to the store made last. The tests release it and set it back to null when done;
// a further definition before that makes the factory release the earlier store.
PathStore* gLastStore = nullptr;
ODL_TBase* PathStoreFactory(ODL_TBase* requester, VURO_Object*, uint32_t id) {
  auto* store = new PathStore(ODL_ContextAddRef(requester->Environment()), id);
  // The requester comes with a reference that the factory gives back, after its environment has
  // been read.
  ODL_ConsumerRelease(requester);
  ODL_ConsumerRelease(gLastStore);
  // One reference is for the global and another, in the return below, for the caller, so the store
  // can still be read after its definition has ended.
  gLastStore = static_cast<PathStore*>(ODL_ConsumerAddRef(store));  // the test reads it afterwards
  return ODL_ConsumerAddRef(store);
}

// A chain: the recorder, and n pipes in front of it.
struct Chain {
  // Builds from the consumer outwards: with pipes = 2 the first pipe links to the recorder, the
  // second links to the first, and head is the second. With 0 pipes head is the recorder itself.
  Chain(int pipes, bool own) {
    env = ODL_ContextAddRef(new ODL_TEnvironment());
    recorder = static_cast<Recorder*>(ODL_ConsumerAddRef(new Recorder(ODL_ContextAddRef(env))));
    // A second reference, since the destructor releases head and recorder separately even when
    // they are one object.
    head = ODL_ConsumerAddRef(recorder);
    for (int i = 0; i < pipes; ++i) {
      auto* pipe = static_cast<ODL_TPipe*>(ODL_ConsumerAddRef(new ODL_TPipe(ODL_ContextAddRef(env))));
      const int32_t on = own ? 1 : 0;
      pipe->Option("OWNGSTATE", &on, ODL_TYPE_BOOLEAN);
      pipe->Link(head);  // hands the reference to the previous head over
      head = pipe;
    }
  }
  ~Chain() {
    ODL_ConsumerRelease(head);
    ODL_ConsumerRelease(recorder);
    ODL_ContextRelease(env);
  }
  // The added reference keeps the producer alive through its Run. The run is handed a reference to
  // head of its own, so the chain keeps its one for further calls.
  void Run(std::function<void(ODL_TBase*)> script) {
    auto* producer = new ScriptProducer(ODL_ContextAddRef(env), std::move(script));
    ODL_ObjectAddRef(producer);
    producer->Run(ODL_ConsumerAddRef(head));
    ODL_ObjectRelease(producer);
  }
  ODL_TEnvironment* env;
  Recorder* recorder;
  ODL_TBase* head;
};

// The page every chain test sends: brackets, matrices, saves, paths, clips, dashes, colours.
std::vector<std::string> answers;
// Sends one fixed stream and collects in answers what the head replied. answers is cleared at the
// start, so a test copies it before running the page again. Saves, clips and job brackets are
// balanced, which lets a test expect a gstate depth of 1 afterwards.
void Page(ODL_TBase* h) {
  answers.clear();
  h->JobStructure(ODL_BEGINJOB, nullptr, 0);
  h->JobStructure(ODL_BEGINPAGE, nullptr, 0);
  h->Translate(10, 20);
  h->Rotate(90);
  h->Scale(2, 3);
  answers.push_back("ctmid " + std::to_string(h->GetCTMID()));
  h->GstateSave();
  const double m[6] = {1, 0.5, 0, 1, 3, 4};
  h->Xfrm(m);
  LineartHints hints{};
  hints.consume = ODL_CONSUME_NZW_FILL;
  answers.push_back("lineart " + std::to_string(h->ObjectLineart(0, 0, 0, &hints)));
  h->Moveto(0, 0);
  h->Lineto(10, 0);
  h->Curveto(10, 5, 5, 10, 0, 10);
  h->RCurveto(-1, -1, -2, -2, -3, 0);
  h->ClosePath();
  const double* b = h->GetPathBBox();
  std::ostringstream s;
  s.precision(17);
  s << "box " << b[0] << " " << b[1] << " " << b[2] << " " << b[3];
  answers.push_back(s.str());
  h->NZWClip();
  h->Moveto(1, 1);
  h->Lineto(2, 2);
  h->EOClip();
  const double dash[2] = {3, -1};
  h->SetDash(2, dash, 0);
  const int32_t colorants[] = {3, 0};
  const double values[] = {40};
  h->SetColor(2, colorants, values);
  h->Moveto(5, 5);
  h->Lineto(6, 9);
  answers.push_back("stroke " + std::to_string(h->StrokePath()));
  h->Render(ODL_STROKE);
  answers.push_back("pop " + std::to_string(h->PopClip()));
  answers.push_back("pop " + std::to_string(h->PopClip()));
  h->GstateRestore();
  // An absolute matrix, set while the translate, rotate and scale from the page's start are in
  // force. It replaces them, so (1, 1) is answered as 101, 101.
  const double set[6] = {1, 0, 0, 1, 100, 100};
  h->SetMatrix(set);
  double x, y;
  h->Transform(1, 1, &x, &y);
  answers.push_back("transform " + std::to_string(x) + " " + std::to_string(y));
  h->JobStructure(ODL_ENDPAGE, nullptr, 0);
  h->JobStructure(ODL_ENDJOB, nullptr, 0);
}

}  // namespace

// Compares whole lines, state included, so a bare pipe may not add, drop, reorder or change an
// operation.
TEST(OdlPipe, ThreeBarePipesChangeNothingTheConsumerSees) {
  ODL_ResetCTMIDCache();
  Chain direct(0, false);
  direct.Run(Page);
  const auto directAnswers = answers;
  // Both runs start from a reset cache; entries left by the first could change the ids in the
  // second one's answers and lines.
  ODL_ResetCTMIDCache();
  Chain piped(3, false);
  piped.Run(Page);
  EXPECT_EQ(answers, directAnswers);
  ASSERT_EQ(piped.recorder->lines.size(), direct.recorder->lines.size());
  for (size_t i = 0; i < direct.recorder->lines.size(); ++i)
    EXPECT_EQ(piped.recorder->lines[i], direct.recorder->lines[i]) << i;
  EXPECT_GT(direct.recorder->lines.size(), 30u);
}

TEST(OdlPipe, OwnGstatePipesAnswerFromTheirOwnStateAndTheConsumerFollows) {
  ODL_ResetCTMIDCache();
  Chain direct(0, false);
  direct.Run(Page);
  const auto directAnswers = answers;
  const auto& d = direct.recorder->lines;
  ODL_ResetCTMIDCache();
  Chain own(3, true);
  own.Run(Page);
  EXPECT_EQ(answers, directAnswers);
  // The consumer sees the same geometry; the own states add their page saves and restores.
  // The own states answer the CTM id themselves, a SetMatrix reaches the consumer as the
  // relative Xfrm (so its CTM is compared within rounding), and the own states add saves.
  auto strip = [](const std::vector<std::string>& lines) {
    std::vector<std::string> kept;
    for (const std::string& l : lines) {
      if (l.rfind("GstateSave", 0) == 0 || l.rfind("GstateRestore", 0) == 0 || l.rfind("GetCTMID", 0) == 0) continue;
      std::string op = l.substr(0, l.find(" ctm="));
      if (op == "SetMatrix") op = "Xfrm";
      // Keeps the operation, box, path flag and clip depth: "Moveto ctm=1,0,0,1,0,0 box=1,2,1,2
      // path=1 clip=0 depth=2" becomes "Moveto box=1,2,1,2 path=1 clip=0". CTM and gstate depth
      // are cut because they may differ between the two chains.
      kept.push_back(op + l.substr(l.find(" box="), l.find(" depth=") - l.find(" box=")));
    }
    return kept;
  };
  EXPECT_EQ(strip(own.recorder->lines), strip(d));
  EXPECT_EQ(own.recorder->GstateDepth(), 1);
  for (size_t i = 0; i < own.recorder->lines.size(); ++i) {
    const std::string& l = own.recorder->lines[i];
    if (l.rfind("Xfrm", 0) == 0 && i + 1 < own.recorder->lines.size() &&
        own.recorder->lines[i + 1].rfind("JobStructure ENDPAGE", 0) == 0) {
      // The last digit comes from reaching the matrix by a relative step from the rotated CTM. It
      // is compared as text, so a change in the order of the matrix arithmetic can shift it and
      // fail the test.
      EXPECT_EQ(l.substr(0, l.find(" box=")), "Xfrm ctm=1,0,0,1,100,100.00000000000001");
    }
  }
  auto* pipe = static_cast<ODL_TPipe*>(own.head);
  EXPECT_EQ(pipe->OwnState().gstates.size(), 1u);
  EXPECT_EQ(pipe->RegisterCC(), 240);
}

TEST(OdlPipe, MatrixAnswersWithAndWithoutOwnState) {
  Chain bare(1, false);
  bare.head->Translate(5, 6);
  // Compares addresses, not values: without a state of its own the pipe passes on the consumer's
  // matrix pointer.
  EXPECT_EQ(bare.head->GetMatrix(), bare.recorder->ODL_TBase::GetMatrix());
  Chain own(1, true);
  const double start[6] = {2, 0, 0, 2, 0, 0};
  own.recorder->SetMatrix(start);  // the consumer's CTM differs from the pipe's
  // From the pipe's identity to scale 2 the relative step is a scale by 2, so the consumer,
  // already at 2, goes to 4. The Translate(1, 1) that follows moves the pipe's origin by 2 and the
  // consumer's by 4.
  own.head->SetMatrix(start);      // the consumer changes by the same relative transformation
  ExpectMatrix(own.head->GetMatrix(), {2, 0, 0, 2, 0, 0});
  ExpectMatrix(own.recorder->ODL_TBase::GetMatrix(), {4, 0, 0, 4, 0, 0});
  own.head->Translate(1, 1);
  ExpectMatrix(own.head->GetMatrix(), {2, 0, 0, 2, 2, 2});
  ExpectMatrix(own.recorder->ODL_TBase::GetMatrix(), {4, 0, 0, 4, 4, 4});
}

TEST(OdlPipe, LinkRules) {
  Chain chain(1, false);
  auto* pipe = static_cast<ODL_TPipe*>(chain.head);
  MessageLog log(chain.env);
  // A pipe may not be its own next. The refused link still gives back the reference handed in, as
  // the count of 1 below shows, and the old next stays linked.
  pipe->Link(pipe->RefCopy(nullptr));
  EXPECT_TRUE(log.Has("Failed to link to next ODL component"));
  EXPECT_EQ(log.Count(4), 1);
  ODL_TBase* next = pipe->Next();
  EXPECT_EQ(next, chain.recorder);
  // Next() answers with an added reference, which the caller releases.
  ODL_ConsumerRelease(next);
  EXPECT_EQ(pipe->refCount, 1);
  // The page device is the consumer's.
  EXPECT_EQ(pipe->GetPageDevice(), chain.recorder->GetPageDevice());
  pipe->Reset();
  EXPECT_EQ(pipe->Next(), nullptr);
  // Unlinked: operations are reported and answer failure.
  EXPECT_EQ(pipe->ObjectLineart(0, 0, 0, nullptr), -1);
  EXPECT_TRUE(log.Has("No next ODL component linked"));
}

TEST(OdlPipe, ProcDefinedThroughPipesLandsInItsStoreAndReplays) {
  Chain chain(3, false);
  ODL_TDuoRegistry* registry = chain.env->GetDuoRegistry();
  registry->RegisterFactory("paths", PathStoreFactory);
  ODL_RegistryRelease(registry);
  uint32_t id = 0;
  chain.Run([&](ODL_TBase* head) {
    ODL_TBase* body = nullptr;
    // The factory registered as "paths" makes the store, and from here to EndGblDefProc the
    // operations sent to body end there instead of in the recorder.
    id = head->GblDefProc("paths", nullptr, &body);
    ASSERT_EQ(id, 0x40000001u);
    ASSERT_EQ(body, head);  // the body goes through the pipes
    body->Moveto(1, 2);
    body->Lineto(3, 4);
    body->Render(ODL_NZW_FILL);
    body->EndGblDefProc(id);
    ODL_ConsumerRelease(body);
    // The replay runs under the CTM in force at ExecProc, so the stored (1, 2) lands at (101, 2).
    head->Translate(100, 0);
    head->ExecProc(id, nullptr);
  });
  ASSERT_NE(gLastStore, nullptr);
  EXPECT_EQ(gLastStore->ops.size(), 3u);
  EXPECT_EQ(gLastStore->ended, id);
  // Nothing of the body reached the consumer; the replay did, after ExecProc.
  const auto& lines = chain.recorder->lines;
  size_t exec = 0;
  while (exec < lines.size() && lines[exec].rfind("ExecProc", 0) != 0) ++exec;
  ASSERT_LT(exec, lines.size());
  for (size_t i = 0; i < exec; ++i) EXPECT_EQ(lines[i].rfind("Moveto", 0), std::string::npos) << lines[i];
  // After the ExecProc line come the GstateSave of the replaying run, then the stored moveto and
  // lineto, which is why the checks look at exec + 2 and exec + 3.
  ASSERT_GE(lines.size(), exec + 4);
  EXPECT_EQ(lines[exec + 2].rfind("Moveto ctm=1,0,0,1,100,0 box=101,2,101,2", 0), 0u) << lines[exec + 2];
  EXPECT_EQ(lines[exec + 3].rfind("Lineto", 0), 0u);
  // A flushed proc is gone: executing it reports and draws nothing.
  MessageLog log(chain.env);
  chain.head->FlushProc(id);
  const size_t before = lines.size();
  chain.head->ExecProc(id, nullptr);
  EXPECT_TRUE(log.Has("Cannot set up for proc to be fetched"));
  EXPECT_EQ(lines.size(), before + 1);  // only the ExecProc note
  // An unmatched end of a proc is reported and changes no link.
  chain.head->EndGblDefProc(0x40000009u);
  EXPECT_TRUE(log.Has("does not match an open proc definition"));
  ODL_TBase* next = static_cast<ODL_TPipe*>(chain.head)->Next();
  EXPECT_NE(next, nullptr);
  ODL_ConsumerRelease(next);
  ODL_ConsumerRelease(gLastStore);
  gLastStore = nullptr;
}

TEST(OdlPipe, ProcThatReplaysItselfStopsAtTheNestingCap) {
  Chain chain(1, false);
  ODL_TDuoRegistry* registry = chain.env->GetDuoRegistry();
  ODL_TBase* body = nullptr;
  // A proc whose producer runs ExecProc of its own id.
  uint32_t id = 0;
  registry->RegisterFactory("paths", PathStoreFactory);
  id = chain.head->GblDefProc("paths", nullptr, &body);
  // An empty body is enough to get a valid id. The producer that the store files here is then
  // replaced by one that executes the same id.
  body->EndGblDefProc(id);
  ODL_ConsumerRelease(body);
  auto* looping =
      new ScriptProducer(ODL_ContextAddRef(chain.env), [id](ODL_TBase* head) { head->ExecProc(id, nullptr); });
  registry->SetFetcher(id, looping);
  ODL_RegistryRelease(registry);
  MessageLog log(chain.env);
  chain.head->ExecProc(id, nullptr);
  EXPECT_TRUE(log.Has("Maximum nesting of procs reached"));
  // The saves of the nested runs were taken back as the recursion unwound.
  EXPECT_EQ(chain.recorder->GstateDepth(), 1);
  ODL_ConsumerRelease(gLastStore);
  gLastStore = nullptr;
}

TEST(OdlPipe, ProceduralColourReplaysTheProcInsideTheClippedPath) {
  Chain chain(2, false);
  ODL_TDuoRegistry* registry = chain.env->GetDuoRegistry();
  registry->RegisterFactory("paths", PathStoreFactory);
  ODL_RegistryRelease(registry);
  chain.Run([&](ODL_TBase* head) {
    ODL_TBase* body = nullptr;
    const uint32_t id = head->GblDefProc("paths", nullptr, &body);
    body->Moveto(0, 0);
    body->Lineto(1, 1);
    body->Render(ODL_NZW_FILL);
    body->EndGblDefProc(id);
    ODL_ConsumerRelease(body);
    // Drops the lines of the run's start and the definition, so that want begins with the painted
    // path.
    chain.recorder->lines.clear();
    head->SetProcColor(id);
    head->Moveto(0, 0);
    head->Lineto(50, 50);
    head->Render(ODL_EO_FILL);
  });
  std::vector<std::string> ops;
  for (const std::string& l : chain.recorder->lines) ops.push_back(l.substr(0, l.find(" ctm=")));
  // The clip and save of the proc colour, inside them the replaying producer's run bracket.
  const std::vector<std::string> want = {"Moveto",        "Lineto",        "EOClip",    "GstateSave",
                                         "GstateSave",    "Moveto",        "Lineto",    "Render 3",
                                         "GstateRestore", "GstateRestore", "PopClip 0", "Render 2"};
  // Render 2 comes last because the recorder notes it after the base returns, and the clip, the
  // replay and the pop happen inside that call. A longer recording passes, since lines of the
  // outer run's end may follow.
  ASSERT_GE(ops.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(ops[i], want[i]) << i;
  EXPECT_EQ(chain.recorder->GstateDepth(), 1);  // the run's bracket took the proc colour back
  EXPECT_EQ(chain.recorder->State().clipDepth, 0);
  ODL_ConsumerRelease(gLastStore);
  gLastStore = nullptr;
}
