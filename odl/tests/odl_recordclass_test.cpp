// The trace pipe, and the chain check: the trace of a stream sent straight into the consumer
// equals the trace of the same stream through three pipes.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fontformats/GFFont.h"
#include "fontformats/GFLibrary.h"
#include "foundation/GPathName.h"
#include "odl/odl_nullclass.h"
#include "odl/odl_pipeclass.h"
#include "odl/odl_recordclass.h"
#include "odl/zrm_function.h"
#include "odl/zrm_meshshading.h"
#include "odl/zrm_shading.h"
#include "odl/zrm_stringdatasource.h"
#include "odl_test_support.h"

namespace {

// A file that cannot be opened gives an empty string, not an error, so a missing trace shows up in
// the searches and size checks of the tests. Callers first let the pipe close its output, by Reset
// or by its last release, because text still buffered in the stream would not be read here.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The names are fixed, so two tests that ran at the same time with one name would write over each
// other. The string comes back by value: keep it in a local for as long as its c_str() is in use.
std::string TracePath(const char* name) { return std::string(QX_TEST_TMP_DIR) + "/" + name; }

// A chain: trace pipe at the head, n pipes between it and the consumer.
struct TracedChain {
  // Builds from the consumer upwards: each new pipe is linked to the current head and then becomes
  // the head. With pipes = 3 a call runs trace, third pipe, second pipe, first pipe, consumer;
  // with pipes = 0 the trace is linked straight to the consumer.
  TracedChain(int pipes, bool own, const std::string& file) {
    env = ODL_ContextAddRef(new ODL_TEnvironment());
    // The constructors are handed an added reference to the environment, so the one kept in env
    // still belongs to this struct and is released in its destructor.
    consumer = ODL_ConsumerAddRef(new ODL_TBase(ODL_ContextAddRef(env)));
    const int32_t all = 8191;
    consumer->Option("REGISTER_CC", &all, ODL_TYPE_INT);
    // The chain gets its own reference to the consumer, apart from the one in the field. Without
    // it the release of the trace and the release of the consumer would both count against the
    // same reference.
    ODL_TBase* head = ODL_ConsumerAddRef(consumer);
    for (int i = 0; i < pipes; ++i) {
      auto* pipe = static_cast<ODL_TPipe*>(ODL_ConsumerAddRef(new ODL_TPipe(ODL_ContextAddRef(env))));
      const int32_t on = own ? 1 : 0;
      pipe->Option("OWNGSTATE", &on, ODL_TYPE_BOOLEAN);
      pipe->Link(head);
      // The local reference to the pipe moves up the chain: it is passed on by the next Link,
      // either to the next pipe or to the trace. That is why the struct has no field for the pipes
      // and the destructor does not release them.
      head = pipe;
    }
    trace = ODL_RecordCreate(env);
    trace->Option("FILE", file.c_str(), ODL_TYPE_TEXT);
    trace->Link(head);
  }
  // One release for each reference held in a field. The pipes in between hang on the trace's link,
  // and the environment goes last because the objects above were created with it.
  ~TracedChain() {
    ODL_ConsumerRelease(trace);
    ODL_ConsumerRelease(consumer);
    ODL_ContextRelease(env);
  }
  ODL_TEnvironment* env;
  ODL_TBase* consumer;
  ODL_TPipeRecord* trace;
};

// Every operation family once, with the answers the trace writes.
void Stream(ODL_TBase* h) {
  h->JobStructure(ODL_BEGINJOB, nullptr, 0);
  h->JobStructure(ODL_BEGINPAGE, nullptr, 0);
  ColorantAttributes a{1, ODL_COLORANT_NORMAL};
  h->DefColorant(1, "process", "Cyan", &a);
  h->DefColorant(2, "Book", "Orange", nullptr);
  // The null pointer ends the name list. The values in sim run parallel to the names before it:
  // Red 1, Green 0.5.
  const char* names[] = {"Red", "Green", nullptr};
  const double sim[] = {1, 0.5};
  h->DefColorantSimulation(2, "$display", names, sim);
  const uint32_t ht = h->GblDefScreen("Round", 150, 45, "Round");
  // Four samples for a screen of 2 by 2.
  const uint16_t samples[4] = {1, 2, 3, 4};
  const uint32_t ht2 = h->GblDefSampledScreen(100, 15, ODL_SCREEN_RATIONAL, 2, 2, samples);
  // The sizes passed below are 2, 2, 1, 1, and 2 x 2 + 1 x 1 = 5 thresholds. Change the sizes and
  // the array together.
  const uint16_t thresholds[5] = {1, 2, 3, 4, 5};
  const uint32_t ht3 = h->GblDefThresholds(2, 2, 1, 1, thresholds);
  h->DefHalftone(1, ht);
  h->DefHalftone(2, ht2);
  h->SetScreenRegister(1, 2, 3);
  // The zero ends the colorant list, and v holds one value for each number before it: colorant 1
  // at 20 and colorant 2 at 80. Both numbers were defined further up, and the same pair serves
  // DefColor and SetColor.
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
  // Null takes the mask off again; this call gives the "SMask: None" line that the test looks for.
  h->SetSoftMask(nullptr);
  h->ConstantAlpha(0.5);
  h->OverPrint(1);
  h->Translate(10, 20);
  h->Rotate(30);
  h->Scale(2, 3);
  const double m[6] = {1, 0, 0.5, 1, 3, 4};
  h->Xfrm(m);
  // Only places for the answers: nothing here reads them back. What counts is that the four calls
  // run on the matrix built up by Translate, Rotate, Scale and Xfrm, so a pipe that answered from
  // a different matrix would change the trace.
  double x, y;
  h->Transform(1, 1, &x, &y);
  h->DTransform(1, 1, &x, &y);
  h->ITransform(1, 1, &x, &y);
  h->IDTransform(1, 1, &x, &y);
  h->GetMatrix();
  h->GetIMatrix();
  h->GetCTMID();
  // Matched by the GstateRestore near the end. Stroke settings, the tag and both clip and pop
  // pairs fall between the two, so the saves and clips stay nested properly.
  h->GstateSave();
  h->SetStrokeWidth(2);
  h->SetStrokeParams(ODL_CAP_ROUND, ODL_JOIN_BEVEL, 20);
  const double dash[2] = {3, 1};
  h->SetDash(2, dash, 0);
  h->SetSAC(0.5, ODL_SAC_OVERPRINT);
  h->SetFlatness(0.5);
  h->SetTag(ODL_TAG_COLOR, "spot");
  // The hints go with the first object only. The second ObjectLineart passes null, so the trace
  // covers both forms.
  LineartHints hints{{0, 0, 10, 10}, 5, ODL_CONSUME_NZW_FILL, ODL_REUSE_NEVER, 1, 0};
  h->ObjectLineart(0, 0, 0, &hints);
  h->Moveto(0, 0);
  h->RLineto(10, 0);
  h->Lineto(10, 10);
  h->Curveto(5, 15, 0, 15, 0, 10);
  // Relative to the current point (0, 10), so the curve ends at (-3, 10).
  h->RCurveto(-1, -1, -2, -1, -3, 0);
  h->ClosePath();
  h->GetPathBBox();
  // Takes the path just closed as the clip and raises the clip level to 1; the PopClip after the
  // stroked object brings it back to 0. The test looks for both levels in the trace.
  h->NZWClip();
  h->ObjectLineart(0, 0, 0, nullptr);
  h->Moveto(1, 1);
  h->RMoveto(1, 1);
  h->Lineto(4, 4);
  h->StrokePath();
  h->Render(ODL_STROKE);
  h->PopClip();
  // 2 by 3 pixels of 8 bits in a single tone make 6 bytes. The two Binary calls below send 4 and
  // 2, which the trace must add up to "#bytes = 6 (ok)"; a different size here needs different
  // chunks.
  OfferedDataMode offered{2, 3, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
  RequestedDataMode requested = ODL_DefaultRequestedMode(offered);
  const double itm[6] = {30, 0, 0, 20, 0, 0};
  h->ObjectImage(0, "pic", ODL_SINGLE_TONE, itm, 1, 0, 0, &offered, &requested, nullptr);
  const uint8_t pixels[6] = {1, 2, 3, 4, 5, 6};
  h->Binary(4, pixels);
  h->Binary(2, pixels + 4);
  h->EndObjectImage();
  const double box[4] = {0, 0, 100, 200};
  // Two parallel lists, each ended by zero: colorant 1 of the placed file becomes colorant 2,
  // written as "1  ->  2" under the remap heading.
  const int32_t from[] = {1, 0}, to[] = {2, 0};
  ColorantRemap remap{from, to};
  ExternalHints eh{ODL_PREVIEW_POSSIBLE, ODL_REUSE_SEVERAL};
  h->ObjectExternal("placed.pdf", box, 1, 1, &remap, &eh);
  h->EndObjectExternal();
  h->FlushObject(ODL_OBJ_LINEART, 5);
  h->EOClip();  // no open object: reported, traced and forwarded all the same
  h->PopClip();
  h->GstateRestore();
  const double set[6] = {1, 0, 0, 1, 5, 5};
  h->SetMatrix(set);
  // ht3 is the one screen not bound by DefHalftone, so the flush does not touch a halftone that
  // the stream has put to use.
  h->FlushHalftone(ht3);
  h->JobStructure(ODL_ENDPAGE, nullptr, 0);
  h->JobStructure(ODL_ENDJOB, nullptr, 0);
}

}  // namespace

// The chain without pipes gives the reference trace. Three pipes, first without and then with
// their own graphics state, must reproduce it: a pipe that swallowed, repeated or altered a call
// or an answer would show as a difference.
TEST(OdlTrace, ThreePipesLeaveTheTraceUnchanged) {
  std::string traces[3];
  const struct {
    int pipes;
    bool own;
  } chains[] = {{0, false}, {3, false}, {3, true}};
  for (int i = 0; i < 3; ++i) {
    // The cache is shared by the whole process while the stream asks for a CTM id. Without a fresh
    // start, ids left by the chain before could make the traces differ for no reason that lies in
    // the pipes.
    ODL_ResetCTMIDCache();
    const std::string path = TracePath(("chain" + std::to_string(i) + ".txt").c_str());
    {
      TracedChain chain(chains[i].pipes, chains[i].own, path);
      // Must be in place before Stream runs, since the message checked below is raised in the
      // middle of it.
      MessageLog log(chain.env);
      Stream(chain.trace);
      chain.trace->Reset();                                                       // closes the trace file
      EXPECT_TRUE(log.Has("Current object type is invalid (is 3, expected 1)"));  // after the external object
    }
    traces[i] = ReadFile(path);
  }
  // Three empty strings would compare equal. A minimum size makes sure that the comparison below
  // has real traces to work on, as ReadFile returns an empty string when no file was written.
  EXPECT_GT(traces[0].size(), 2000u);
  // Both sides go through NumberHalftoneIds, so the traces are compared after that step and not as
  // the raw text of the files.
  EXPECT_EQ(NumberHalftoneIds(traces[1]), NumberHalftoneIds(traces[0]));
  EXPECT_EQ(NumberHalftoneIds(traces[2]), NumberHalftoneIds(traces[0]));
  // A few lines in their exact form.
  const std::string& t = traces[0];
  // Equality alone would still hold if the chains shared the same wrong wording. These lines pin
  // the wording itself, and searching the first trace is enough because the other two were
  // compared with it above.
  for (const char* line :
       {"JobStructure: \"BEGINPAGE\"", "DefColorant: 1 \"process\" \"Cyan\" \n  { /opacity/ 1  /type/ Normal }",
        "GblDefScreen: \"Round\" 150 45 Round", "GblDefSampledScreen: 100 15 Rational 2 2", "Rotate: 30",
        "Object: Lineart", " /consume/ NZW_Fill  /reuse/ Never", "NZWClip  level 1", "PopClip  level 0",
        "#bytes = 6 (ok)", "EndObject: Image", " /colorant remap/ :\n   1  ->  2", "SetSAC: 0.5 Overprint",
        "BlendMode: Multiply", " ! Returns: 0 (AcceptImageAsIs)", "SMask: None", "Render: Stroke",
        "SetStrokeParams: /cap/ Round  /join/ Bevel  /miter/ 20"})
    EXPECT_NE(t.find(line), std::string::npos) << line;
}

TEST(OdlTrace, LineModelDepthAndOutput) {
  // Standard output, no options: one line with the device point.
  ODL_TNull* null = ODL_NullCreate(nullptr);
  ODL_TPipeRecord* trace = ODL_RecordCreate(null->Environment());
  // RefCopy supplies the reference that the link takes, so the test still owns null and releases
  // it at the end.
  trace->Link(null->RefCopy(nullptr));
  testing::internal::CaptureStdout();
  trace->Moveto(10, 20);
  std::string out = testing::internal::GetCapturedStdout();
  // No transform was set, so the device point after PTRF equals the user point 10 20.
  EXPECT_NE(out.find("Moveto: 10 20   % PTRF: 10 20\n"), std::string::npos) << out;
  // Moveto came without an open object. The complaint is looked for in the captured standard
  // output, next to the traced line.
  EXPECT_NE(out.find("Current object type is invalid (is 0, expected 1)"), std::string::npos);
  // After Reset nothing is written until an output is set again.
  trace->Reset();
  testing::internal::CaptureStdout();
  trace->Option("BINARY", nullptr, ODL_TYPE_NONE);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("Option"), std::string::npos);
  ODL_ConsumerRelease(trace);
  ODL_ConsumerRelease(null);

  // OWNGSTATE behind the trace: the pipe's own GstateSave for BEGINPAGE comes back through
  // nothing; a trace in front of an OWNGSTATE trace sees the nested save with "> ".
  ODL_TNull* consumer = ODL_NullCreate(nullptr);
  ODL_TPipeRecord* own = ODL_RecordCreate(consumer->Environment());
  const int32_t on = 1;
  own->Option("OWNGSTATE", &on, ODL_TYPE_BOOLEAN);
  const std::string path = TracePath("own.txt");
  own->Option("FILE", path.c_str(), ODL_TYPE_TEXT);
  own->Link(consumer->RefCopy(nullptr));
  own->JobStructure(ODL_BEGINPAGE, nullptr, 0);
  // A proc body raises the prefix by one until its end.
  ODL_TBase* body = nullptr;
  const uint32_t id = own->GblDefProc("odlduoform", nullptr, &body);
  // An assert and not an expect: body is used on the next line and is only known to be filled in
  // when the definition succeeded.
  ASSERT_NE(id, 0u);
  body->SetStrokeWidth(3);
  body->EndGblDefProc(id);
  ODL_ConsumerRelease(body);
  // Comes after the end of the proc, so it must be written without the prefix, unlike the width 3
  // set through body.
  own->SetStrokeWidth(4);
  // Unknown options leave no line; binary chunks are counted against the data mode.
  own->Option("VECTORISE", &on, ODL_TYPE_BOOLEAN);
  // 1 by 4 pixels of 8 bits ask for 4 bytes. The 14 bytes sent below are therefore 14 - 4 = 10 too
  // many, the number expected in the trace.
  OfferedDataMode offered{1, 4, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
  own->ObjectImage(7, "", ODL_SINGLE_TONE, nullptr, 1, 0, 0, &offered, nullptr, nullptr);
  const uint8_t data[14] = {};
  own->Binary(14, data);
  own->EndObjectImage();
  own->Reset();
  const std::string text = ReadFile(path);
  EXPECT_NE(text.find("JobStructure: \"BEGINPAGE\""), std::string::npos);
  // The leading newline in these searches ties the text to the start of a line. That is what tells
  // "> SetStrokeWidth" from "SetStrokeWidth": without it the unprefixed search would also match a
  // nested line.
  EXPECT_NE(text.find("\n> GstateSave 0 -> 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n> SetStrokeWidth: 3\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nSetStrokeWidth: 4\n"), std::string::npos) << text;
  // The body that came back is the trace pipe itself, linked to the store.
  EXPECT_NE(text.find("storage done by <ODL_TPipeRecord> <- <ODL_TNull> \n"), std::string::npos) << text;
  EXPECT_EQ(text.find("VECTORISE"), std::string::npos);
  EXPECT_NE(text.find("#bytes = 14 (10 bytes too much !!!)"), std::string::npos) << text;
  EXPECT_NE(text.find("  /name/ \"\" (no name supplied)"), std::string::npos);
  ODL_ConsumerRelease(own);
  ODL_ConsumerRelease(consumer);
}

TEST(OdlTrace, SharedFilesAndOptions) {
  const std::string path = TracePath("shared.txt");
  ODL_TNull* consumer = ODL_NullCreate(nullptr);
  ODL_TPipeRecord* a = ODL_RecordCreate(consumer->Environment());
  ODL_TPipeRecord* b = ODL_RecordCreate(consumer->Environment());
  a->Option("FILE", path.c_str(), ODL_TYPE_TEXT);
  b->Option("FILE", path.c_str(), ODL_TYPE_TEXT);
  // One path opened by two pipes gives one stream. Two separate streams on the same file would
  // each keep their own position and overwrite the other's lines.
  EXPECT_EQ(a->Output(), b->Output());
  a->Link(consumer->RefCopy(nullptr));
  // b sits in front of a, so a call made on b is traced by b first and then by a, both into the
  // shared file.
  b->Link(a->RefCopy(nullptr));
  const int32_t bits = 1;
  b->Option("RECORDDEBUG", &bits, ODL_TYPE_INT);
  a->Option("RECORDDEBUG", &bits, ODL_TYPE_INT);
  // Too large for this option. The value is refused with a message, and that message is itself
  // part of the trace text checked below.
  const int32_t big = 70000;
  a->Option("RECORDDEBUG", &big, ODL_TYPE_INT);
  const double real = 1;
  a->Option("SAM", &real, ODL_TYPE_REAL);
  // The name is given in lower case on purpose: the option line must repeat it as the caller
  // spelled it.
  const int32_t ten = 10;
  a->Option("bin", &ten, ODL_TYPE_INT);
  b->Translate(1, 2);
  // Closing the stream here would leave b with a dead handle. The line for 3 4 that follows shows
  // that the stream lasts until its last user lets go.
  a->Reset();
  b->Translate(3, 4);  // the file stays open for b
  b->Reset();
  const std::string text = ReadFile(path);
  EXPECT_NE(text.find("Option: \"RECORDDEBUG\" -Integer- <1>\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Option <RECORDDEBUG> value out of range"), std::string::npos);
  EXPECT_NE(text.find("Option <SAM> has an incompatible type (was 2)"), std::string::npos);
  EXPECT_NE(text.find("Option: \"bin\" -Integer- <10>\n"), std::string::npos);
  EXPECT_NE(text.find("Translate: 1 2\nTranslate: 1 2\n"), std::string::npos) << text;  // depth is per pipe
  EXPECT_NE(text.find("Translate: 3 4\n"), std::string::npos);
  // "FILE" and "FILEHANDLE" switch the output only when written exactly so; another spelling
  // stores the value and writes the "Option:" line.
  {
    const std::string spelled = TracePath("spelled.txt");
    ODL_TPipeRecord* d = ODL_RecordCreate(consumer->Environment());
    d->Option("FILE", spelled.c_str(), ODL_TYPE_TEXT);
    // Taken after the switch to the file, as the value that the calls below must leave alone.
    std::FILE* before = d->Output();
    d->Option("file", "elsewhere.txt", ODL_TYPE_TEXT);
    d->Option("FileHandle", stderr, ODL_TYPE_MEMORY);
    EXPECT_EQ(d->Output(), before);
    // A name longer than 256 characters is refused and the output stays.
    const std::string longName = TracePath(std::string(300, 'n').c_str());
    d->Option("FILE", longName.c_str(), ODL_TYPE_TEXT);
    EXPECT_EQ(d->Output(), before);
    d->Reset();
    const std::string lines = ReadFile(spelled);
    EXPECT_NE(lines.find("Option: \"file\" -String- <elsewhere.txt>\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Option: \"FileHandle\" -Pointer- <"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Option <FILE> is truncated\n"), std::string::npos) << lines;
    // If "file" had switched the output, this file would now exist in the working directory. A
    // file of that name left there by something else also makes the check fail.
    EXPECT_FALSE(std::ifstream("elsewhere.txt").good());
    ODL_ConsumerRelease(d);
  }
  // "stderr" writes to the standard error stream.
  ODL_TPipeRecord* c = ODL_RecordCreate(consumer->Environment());
  c->Option("FILE", "stderr", ODL_TYPE_TEXT);
  EXPECT_EQ(c->Output(), stderr);
  // Set up just before the option that fails, so that the message about the unopened file is
  // caught.
  MessageLog log(consumer->Environment());
  c->Option("FILE", "/nonexistent-folder/x/trace.txt", ODL_TYPE_TEXT);
  EXPECT_EQ(c->Output(), stdout);
  EXPECT_TRUE(log.Has("Can't open record file - using stdout"));
  ODL_ConsumerRelease(c);
  ODL_ConsumerRelease(b);
  ODL_ConsumerRelease(a);
  ODL_ConsumerRelease(consumer);
}

TEST(OdlTrace, PathIdsAreClaimedCheckedAndReported) {
  ODL_TNull* consumer = ODL_NullCreate(nullptr);
  ODL_TPipeRecord* trace = ODL_RecordCreate(consumer->Environment());
  const std::string path = TracePath("pathid.txt");
  trace->Option("FILE", path.c_str(), ODL_TYPE_TEXT);
  trace->Link(consumer->RefCopy(nullptr));
  const int32_t on = 1;
  trace->Option("PATHID", &on, ODL_TYPE_BOOLEAN);
  // Id 0 asks for a new one, and the pipe answers with an id from the block it claimed when PATHID
  // was switched on.
  const int32_t a = trace->ObjectLineart(0, 0, 0, nullptr);
  const int32_t b = trace->ObjectLineart(0, 0, 0, nullptr);
  const int32_t c = trace->ObjectLineart(0, 0, 0, nullptr);
  EXPECT_GT(a, 0);
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
  EXPECT_EQ(trace->ObjectLineart(static_cast<uint32_t>(a), 0, 0, nullptr),
            -1);  // a reused id is not the pipe's to give
  // a and c are given back and b is not, so b is the id that the report in Reset has to name.
  trace->FlushObject(ODL_OBJ_LINEART, static_cast<uint32_t>(a));
  trace->FlushObject(ODL_OBJ_LINEART, static_cast<uint32_t>(c));
  MessageLog log(consumer->Environment());
  trace->FlushObject(ODL_OBJ_LINEART, 0x1234);
  EXPECT_TRUE(log.Has("Can't flush Lineart ID 0x1234: is not in the ID registry."));
  trace->Reset();
  const std::string text = ReadFile(path);
  char want[64];
  // The heading must be followed directly by b. If a were still registered and listed ahead of it,
  // the text would not match.
  std::snprintf(want, sizeof want, "List of non-flushed Lineart IDs:\n  0x%x\n", static_cast<unsigned>(b));
  EXPECT_NE(text.find(want), std::string::npos) << text;
  EXPECT_NE(text.find(" ! Parent class returns: ffffffff"), std::string::npos);  // the null consumer refuses id 0
  ODL_ConsumerRelease(trace);
  ODL_ConsumerRelease(consumer);
}

// A pipe destroyed without a Reset still lists the ids left and gives its block back.
TEST(OdlTrace, DestroyingThePipeResetsIt) {
  ODL_TNull* consumer = ODL_NullCreate(nullptr);
  const std::string path = TracePath("destroyed.txt");
  // Declared outside the block because the expected text is built from it after the pipe is gone.
  int32_t id = 0;
  {
    ODL_TPipeRecord* trace = ODL_RecordCreate(consumer->Environment());
    trace->Option("FILE", path.c_str(), ODL_TYPE_TEXT);
    trace->Link(consumer->RefCopy(nullptr));
    const int32_t on = 1;
    trace->Option("PATHID", &on, ODL_TYPE_BOOLEAN);
    id = trace->ObjectLineart(0, 0, 0, nullptr);
    EXPECT_GT(id, 0);
    // Drops the test's only reference, so the destructor runs here and has written and closed the
    // file before it is read below.
    ODL_ConsumerRelease(trace);
  }
  char want[64];
  std::snprintf(want, sizeof want, "List of non-flushed Lineart IDs:\n  0x%x\n", static_cast<unsigned>(id));
  const std::string text = ReadFile(path);
  EXPECT_NE(text.find(want), std::string::npos) << text;
  // The block went back: a new pipe claims a block and ids again.
  ODL_TPipeRecord* again = ODL_RecordCreate(consumer->Environment());
  again->Option("FILE", "/dev/null", ODL_TYPE_TEXT);
  again->Link(consumer->RefCopy(nullptr));
  const int32_t on = 1;
  again->Option("PATHID", &on, ODL_TYPE_BOOLEAN);
  EXPECT_GT(again->ObjectLineart(0, 0, 0, nullptr), 0);
  ODL_ConsumerRelease(again);
  ODL_ConsumerRelease(consumer);
}

// The id blocks are claimed again when the pipe joins an environment or hears 'Eset' after a
// Reset forgot them; a block of an environment left behind goes back to its registry.
TEST(OdlTrace, IdBlocksFollowTheEnvironment) {
  ODL_TNull* consumer = ODL_NullCreate(nullptr);
  ODL_TPipeRecord* trace = ODL_RecordCreate(consumer->Environment());
  trace->Option("FILE", "/dev/null", ODL_TYPE_TEXT);
  trace->Link(consumer->RefCopy(nullptr));
  const int32_t on = 1, quiet = 0;
  trace->Option("RECORDDEBUG", &quiet, ODL_TYPE_INT);
  trace->Option("PATHID", &on, ODL_TYPE_BOOLEAN);
  EXPECT_GT(trace->ObjectLineart(0, 0, 0, nullptr), 0);
  trace->Reset();  // the block is reported and forgotten
  // Reset leaves the pipe without an output, so the file is set again, and the consumer is linked
  // anew before the next object.
  trace->Option("FILE", "/dev/null", ODL_TYPE_TEXT);
  trace->Link(consumer->RefCopy(nullptr));
  EXPECT_EQ(trace->ObjectLineart(0, 0, 0, nullptr), 0);  // no block
  // The registry was forgotten: setting the option again claims nothing until it is found.
  trace->Option("PATHID", &on, ODL_TYPE_BOOLEAN);
  EXPECT_EQ(trace->ObjectLineart(0, 0, 0, nullptr), 0);
  // An 'Eset' of the environment: the block is claimed again.
  ODL_TEnvironment* env = trace->Environment();
  // The entry's name and its null value do not matter. Setting an entry is what sends the notice
  // through the environment to the pipe.
  env->Set("SomeEntry", nullptr, ODL_TYPE_OBJECT);
  const int32_t again = trace->ObjectLineart(0, 0, 0, nullptr);
  EXPECT_GT(again, 0);
  // Handing the id back empties the block before the pipe moves to another environment.
  trace->FlushObject(ODL_OBJ_LINEART, static_cast<uint32_t>(again));
  // Joining another environment claims a block from its registry.
  auto* other = ODL_ContextAddRef(new ODL_TEnvironment());
  // The false answer does not mean that the change was refused: the next check finds the new
  // environment in place.
  EXPECT_FALSE(trace->SetEnvironment(ODL_ContextAddRef(other)));
  EXPECT_EQ(trace->Environment(), other);
  const int32_t there = trace->ObjectLineart(0, 0, 0, nullptr);
  EXPECT_GT(there, 0);
  trace->FlushObject(ODL_OBJ_LINEART, static_cast<uint32_t>(there));
  ODL_ConsumerRelease(trace);
  ODL_ContextRelease(other);
  ODL_ConsumerRelease(consumer);
}

// The samples dump: a line ended before every tenth value; a last value that opened a line of its
// own shares it with the closing bracket.
TEST(OdlTrace, SamplesDumpLines) {
  struct Case {
    uint32_t width;
    int32_t max;
    const char* text;
  } cases[] = {
      {1, 8, "  % Total samples: 1  -  Recording max.: 8\n [\n 0 ]\n  % End of samples\n"},
      {3, 8, "  % Total samples: 3  -  Recording max.: 8\n [\n 0 1 2\n ]\n  % End of samples\n"},
      {11, 20, "  % Total samples: 11  -  Recording max.: 20\n [\n 0 1 2 3 4 5 6 7 8 9\n 10 ]\n  % End of samples\n"},
      {12, 20,
       "  % Total samples: 12  -  Recording max.: 20\n [\n 0 1 2 3 4 5 6 7 8 9\n 10 11\n ]\n  % End of "
       "samples\n"},
      {12, 10, "  % Total samples: 12  -  Recording max.: 10\n [\n 0 1 2 3 4 5 6 7 8 9\n ]\n  % End of samples\n"},
  };
  for (const Case& c : cases) {
    ODL_TNull* consumer = ODL_NullCreate(nullptr);
    const int32_t bits = 0xF0;
    consumer->Option("REGISTER_CC", &bits, ODL_TYPE_INT);
    ODL_TPipeRecord* trace = ODL_RecordCreate(consumer->Environment());
    const std::string path = TracePath("samples.txt");
    trace->Option("FILE", path.c_str(), ODL_TYPE_TEXT);
    const int32_t quiet = 0;
    trace->Option("RECORDDEBUG", &quiet, ODL_TYPE_INT);
    trace->Option("SAMPLES", &c.max, ODL_TYPE_INT);
    trace->Link(consumer->RefCopy(nullptr));
    std::vector<uint16_t> values(c.width);
    // Each sample equals its index, so the dumped text shows directly which samples were written
    // and where the line broke.
    for (uint32_t i = 0; i < c.width; ++i) values[i] = static_cast<uint16_t>(i);
    trace->GblDefSampledScreen(100, 0, ODL_SCREEN_RATIONAL, c.width, 1, values.data());
    trace->Reset();
    const std::string text = ReadFile(path);
    EXPECT_NE(text.find(c.text), std::string::npos) << c.width << "\n" << text;
    ODL_ConsumerRelease(trace);
    ODL_ConsumerRelease(consumer);
  }
}

TEST(OdlTrace, FontsTextAndPageDeviceDumps) {
  GFInitialize();
  {
    GPathName p;
    // The test depends on this font being installed at this path; the name expected after SetFont
    // comes from it.
    p.SetFileSystemPath("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf");
    GFFont font(p);
    ODL_TNull* consumer = ODL_NullCreate(nullptr);
    ODL_TPipeRecord* trace = ODL_RecordCreate(consumer->Environment());
    const std::string path = TracePath("text.txt");
    trace->Option("FILE", path.c_str(), ODL_TYPE_TEXT);
    trace->Link(consumer->RefCopy(nullptr));
    const double m[6] = {12, 0, 0, 12, 0, 0};
    // Without a font the text cannot be decoded.
    trace->AWidthShow(reinterpret_cast<const uint8_t*>("AB"), 2, 0, 0, 0, 0, {0x41, 1}, m);
    trace->SetFont(nullptr);
    trace->GstateSave();
    trace->SetFont(&font);
    // Same string as before, now with a font: the bytes appear as 41 42, the codes of A and B,
    // with a total length of 2.
    trace->AWidthShow(reinterpret_cast<const uint8_t*>("AB"), 2, 1, 0, 0, 0, {0x41, 1}, m);
    trace->GstateRestore();  // the font set inside the save is gone again
    trace->AWidthCharPath(reinterpret_cast<const uint8_t*>("C"), 1, 0, 0, 0, 0, {0x43, 1}, m);
    // Page-device dumps with bit 2 of RECORDDEBUG, none without it.
    trace->GetPageDevice();
    const int32_t results = 1;
    trace->Option("RECORDDEBUG", &results, ODL_TYPE_INT);
    trace->GetPageDevice();
    trace->Reset();
    const std::string text = ReadFile(path);
    EXPECT_NE(text.find("SetFont: \"\" *** NO FONT ***\n"), std::string::npos) << text;
    EXPECT_NE(text.find("SetFont: \"NimbusSans-Regular\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("AWidthShow:\n *** NO CURRENT FONT\n /ax/ 0  /ay/ 0  /cx/ 0  /cy/ 0  /cid/ 0x41 (length 1 "
                        "bytes)\n /ftm/ [12 0 0 12 0 0]\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("AWidthShow:\n 41 42 (total string length 0x2)\n /ax/ 1"), std::string::npos) << text;
    EXPECT_NE(text.find("AWidthCharPath:\n *** NO CURRENT FONT\n"), std::string::npos) << text;
    // GetPageDevice is called twice, but the dump is switched on only before the second call.
    // Finding the heading once and not again after that place proves both halves.
    const size_t first = text.find("  % Existing page device (full):\n");
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("  % Existing page device (full):", first + 1), std::string::npos) << text;
    ODL_ConsumerRelease(trace);
    ODL_ConsumerRelease(consumer);
  }
  // Follows the inner block, so the font and the path object are destroyed while the font library
  // is still running.
  GFTerminate();
}

TEST(OdlTrace, TheLineFormatterWritesWhatPrintfWrites) {
  // The expected text comes from the C library and not from literals. The buffer holds 511
  // characters and longer text would be cut, so keep new formats below that.
  auto printfText = [](const char* format, auto... args) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return std::string(buffer);
  };
  // Chosen around the points where %g changes form. It keeps six significant digits, so 123456
  // stays whole while 1234567 becomes 1.23457e+06; 1e-4 is written 0.0001 but 1e-5 as 1e-05.
  // Negative zero, a subnormal and the largest double cover the ends of the range.
  const double reals[] = {0,        -0.0,       1,     -1,    0.5,     0.1,   1.0 / 3,   123456,
                          1234567,  -999999,    1e-5,  1e-4,  2.5e-7,  1e300, -1e-300,   6.02e23,
                          99999.95, 0.00012345, 595.0, 842.0, 72.0001, 1e15,  4.94e-324, 1.7976931348623157e308};
  for (double v : reals) {
    EXPECT_EQ(ODL_TraceFormat("%g", v), printfText("%g", v)) << v;
    EXPECT_EQ(ODL_TraceFormat(" %g %g", v, -v), printfText(" %g %g", v, -v)) << v;
  }
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(ODL_TraceFormat("%g %g", inf, -inf), printfText("%g %g", inf, -inf));
  EXPECT_EQ(ODL_TraceFormat("%g", std::nan("")), printfText("%g", std::nan("")));
  // The smallest int is written as a subtraction because 2147483648 does not fit an int, so its
  // negation would not be one either.
  const int ints[] = {0, 1, -1, 42, 2147483647, -2147483647 - 1};
  for (int v : ints) {
    // For v = 1 the text is 1|1|1|1|00001|01|01|1, four blanks, a bar, two blanks and 1. That
    // covers zero fill, precision, left alignment and right alignment; negative values also show
    // the wrap to unsigned.
    EXPECT_EQ(ODL_TraceFormat("%d|%u|%x|%X|%05u|%02X|%.02x|%-5d|%3d", v, unsigned(v), unsigned(v), unsigned(v),
                              unsigned(v), unsigned(v), unsigned(v), v, v),
              printfText("%d|%u|%x|%X|%05u|%02X|%.02x|%-5d|%3d", v, unsigned(v), unsigned(v), unsigned(v), unsigned(v),
                         unsigned(v), unsigned(v), v, v));
  }
  const uint64_t big = 18446744073709551615ull;
  EXPECT_EQ(ODL_TraceFormat("%" PRIu64 " %lld %zu", big, -5ll, size_t{7}),
            printfText("%" PRIu64 " %lld %zu", big, -5ll, size_t{7}));
  // The text for a null pointer is left to the C library, so it is compared with the output of
  // snprintf and not with a fixed string.
  EXPECT_EQ(ODL_TraceFormat("%s \"%s\" %c %% %p", "text", "", 'Z', static_cast<void*>(nullptr)),
            printfText("%s \"%s\" %c %% %p", "text", "", 'Z', static_cast<void*>(nullptr)));
  // Conversions the formatter does not take go to printf itself.
  EXPECT_EQ(ODL_TraceFormat("%8.3f %e", 3.14159, 2.5), printfText("%8.3f %e", 3.14159, 2.5));
}

TEST(OdlTrace, ShadingsAndFunctionsAreDescribed) {
  ODL_TNull* consumer = ODL_NullCreate(nullptr);
  ODL_TPipeRecord* trace = ODL_RecordCreate(consumer->Environment());
  const std::string path = TracePath("shading.txt");
  trace->Option("FILE", path.c_str(), ODL_TYPE_TEXT);
  trace->Link(consumer->RefCopy(nullptr));
  // An axial shading whose function stitches an exponential and a sampled function.
  const double unit[] = {0, 1}, c0[] = {0}, c1[] = {1}, bounds[] = {0.5}, encode[] = {0, 1, 0, 1};
  std::vector<std::unique_ptr<ZRMFunction>> parts;
  parts.push_back(std::make_unique<ZRMExponentialFunction>(2, 1, unit, c0, c1));
  const int size[] = {3};
  const uint8_t samples[] = {0x00, 0x80, 0xFF};
  parts.push_back(std::make_unique<ZRMSampledFunction>(1, 1, size, 8, unit, unit,
                                                       std::make_unique<ZRMStringDataSource>(samples, 3, 8)));
  // The parts are moved in, so the vector must not be used afterwards. The stitching function then
  // goes to the shading by address, and the test does not delete it.
  ZRMFunction* stitched = new ZRMStitchingFunction(std::move(parts), unit, bounds, encode);
  const double coords[] = {0, 0, 100, 50};
  auto* axial = new ZRMAxialShading(1, coords, &stitched, 1);
  axial->SetExtend(true, false);
  const double m[6] = {1, 0, 0, 1, 5, 5};
  trace->SetShadingColor(ZRM_ShadingAddRef(axial), m);
  // A triangle mesh of one triangle with a calculator function.
  ZRMFunction* calc = new ZRMPSCalcFunction(1, 1, unit, unit, "{ 1 exch sub }");
  const double decode[] = {0, 100, 0, 100, 0, 1};
  auto* data = new ZRMStringDataSource();
  // Nothing in the loop changes it by hand: WriteBits moves it on, which is why the twelve fields
  // end up one after the other and not on top of each other.
  uint64_t at = 0;
  for (int v = 0; v < 3; ++v) {
    data->WriteBits(at, 8, 0);
    // Four bytes per vertex: flag, x, y and colour. For v = 1 they are 0, 100, 50 and 255, dumped
    // as 00 64 32 FF; for v = 2 the coordinates are 200 and 100, dumped as C8 64. The widths 8, 8,
    // 8 passed to the mesh have to agree with these writes.
    data->WriteBits(at, 8, v * 100);
    data->WriteBits(at, 8, v * 50);
    data->WriteBits(at, 8, 255);
  }
  auto* mesh = new ZRMFreeFormGouraudTriangleMeshShading(1, data, 8, 8, 8, decode, &calc, 1);
  trace->ObjectShading(ZRM_ShadingAddRef(mesh));
  trace->Reset();
  const std::string text = ReadFile(path);
  for (const char* line :
       {"SetShadingColor: \n /Matrix/ [1 0 0 1 5 5]\n /Shading/ {\n   /ShadingType/ 2 \n   /NumColorComponents/ 1\n"
        "   /Background/ None\n   /BBox/ None\n   /AntiAlias/ false\n   /Coords/ [X0=0 Y0=0 X1=100 Y1=50]\n"
        "   /Domain/ [0 1]\n   /Function/ {\n     /FunctionType/ 3 \n",
        "     /Bounds/ [0.5]\n     /Encode/ [0 1 0 1]\n     /Function/ [\n    {\n       /FunctionType/ 2 \n",
        "       /N/ 2\n       /C0/ [0]\n       /C1/ [1]\n    }\n",
        "       /Size/ [3]\n       /BitsPerSample/ 8\n       /Order/ 1\n", "       /DataStream/ 00 80 FF \n",
        "   /Extend/ [true false]\n}\n", "Object: Shading\n /ShadingType/ 4 \n",
        " /BitsPerFlag/ 8\n /Decode/ [0 100 0 100 0 1]\n", "   /Expression/ { 1 exch sub }\n   /ZRInfo/ None \n",
        " /DataStream/ 00 00 00 FF 00 64 32 FF 00 C8 64 FF \n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n---\n" << text;
  }
  ODL_ConsumerRelease(trace);
  ODL_ConsumerRelease(consumer);
}

TEST(OdlTrace, PreviewJobInformationListsItsPlanesAndData) {
  ODL_TNull* consumer = ODL_NullCreate(nullptr);
  ODL_TPipeRecord* trace = ODL_RecordCreate(consumer->Environment());
  const std::string path = TracePath("preview.txt");
  trace->Option("FILE", path.c_str(), ODL_TYPE_TEXT);
  // A limit of 64 lies above the 12 bytes of data, so the dump shows the pixels in full.
  const int32_t dump = 64;
  trace->Option("BINARY", &dump, ODL_TYPE_INT);
  trace->Link(consumer->RefCopy(nullptr));
  static const double kNormal[3] = {1, 0, 0};
  // The first channel has attributes and gets opacity and type in the list; the null pointer of
  // the second must come out as empty braces.
  const ODL_PreviewChannel channels[2] = {{"Cyan", "process", kNormal, {1, 0, 0, 0}},
                                          {"Orange", "Book", nullptr, {0, 1, 0, 0}}};
  // 2 rows x 3 columns x 2 planes at 8 bits make the 12 bytes that the dump reports.
  const uint8_t pixels[2 * 3 * 2] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  static const int32_t numbers[32] = {1, 2};
  ODL_PreviewRecord preview{channels, 2, 2, 3, 8, {1, 1}, numbers, pixels};
  trace->JobInfo(ODL_JOBINFO_PREVIEW, &preview, ODL_TYPE_MEMORY);
  trace->Reset();
  const std::string text = ReadFile(path);
  for (const char* line :
       {" Nr planes: 2 (no alpha channel)\n", " 00 : \"Cyan\" \"process\"  { /opacity/ 1  /type/ Normal }\n",
        " 01 : \"Orange\" \"Book\" {}\n", "   /rows/ 2  /columns/ 3  /bits/ 8\n",
        "  % Total binary: 12 bytes -  Recording max.: 64 bytes\n", "  01 02 03 04 05 06 07 08 09 0A 0B 0C \n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n---\n" << text;
  ODL_ConsumerRelease(trace);
  ODL_ConsumerRelease(consumer);
}
