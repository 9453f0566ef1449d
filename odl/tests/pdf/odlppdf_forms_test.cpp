// Forms as procedures by their private data, OPI entries, wrappers and the regenerate option,
// and the private data of a soft mask's group: one-page files written at test time, with and
// without a job ticket, whose procedure definitions are recorded with their options.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "jobmeta/xmp_jobmeta.h"
#include "pdf_test_support.h"

using namespace pdftest;

namespace {

// Notes each procedure definition with its options, executions, flushes and save levels.
class ProcRecorder : public Recorder {
 public:
  using Recorder::Recorder;
  uint32_t GblDefProc(const char* kind, VURO_Object* params, ODL_TBase** body) override {
    ops.push_back(std::string("GblDefProc ") + kind + " " + Container(params));
    return Recorder::GblDefProc(kind, params, body);
  }
  void ExecProc(uint32_t id, VURO_Object* params) override {
    ops.push_back("ExecProc");
    Recorder::ExecProc(id, params);
  }
  void GstateSave() override {
    ops.push_back("GstateSave");
    Recorder::GstateSave();
  }
  void GstateRestore() override {
    ops.push_back("GstateRestore");
    Recorder::GstateRestore();
  }
};

class PdfForms : public PdfProducerTest {
 protected:
  void SetUp() override {
    PdfProducerTest::SetUp();
    ODL_ConsumerRelease(recorder);
    procs = new ProcRecorder(ODL_ContextAddRef(env));
    ODL_ConsumerAddRef(procs);
    recorder = procs;
  }
  // A one-page file drawing form 5 (entries and content as given) by `page`; with a ticket
  // the file is the system's own (its private data apply).
  std::string FormPdf(const std::string& name, bool ticketed, const std::string& entries, const std::string& content,
                      const std::string& page = "/F Do") {
    XMPJobMeta ticket;
    EXPECT_TRUE(ticket.WriteVersion(202));
    std::vector<std::string> objects = {
        std::string("<< /Type /Catalog /Pages 2 0 R") + (ticketed ? " /Metadata 6 0 R" : "") + " >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /XObject << /F 5 0 R "
        ">> >> >>",
        Stream("", page),
        Stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] " + entries, content),
        Stream("/Type /Metadata /Subtype /XML", ticket.SerializeToString()),
    };
    return WritePdf(name, objects);
  }
  std::vector<std::string> Definitions() const { return procs->Only({"GblDefProc"}); }
  ProcRecorder* procs = nullptr;
};

}  // namespace

// Private data, OPI entries and wrappers by the road each takes.
TEST_F(PdfForms, PrivateDataGivesTheProcedureOptions) {
  const std::string twoFills = "0 0 1 1 re f 2 2 1 1 re f";
  struct Case {
    const char* name;
    bool ticketed;
    std::string entries;
    std::string content;
    int definitions;      // "odlduoform" definitions
    const char* option;   // in the definition's options, or null
    const char* absent;   // not in them, or null
    bool screenRegister;  // SetScreenRegister 0 0 0 before the body
    const char* message;  // in the log, or null
    bool drawn;           // the form's fill reaches the consumer
  } cases[] = {
      {"plain", false, "", "0 0 5 5 re f", 1, "/BBox [ 0 0 10 10 ]", "/Private", false, nullptr, true},
      {"opi", false, "/OPI << /2.0 << /F (a.tif) >> >>", "0 0 5 5 re f", 1, nullptr, nullptr, false,
       "-OPIFOUND- Encountered a PDF form with an OPI entry. Such OPI links are not supported. The OPI link will be "
       "ignored.",
       true},
      {"opiticketed", true, "/OPI << /2.0 << /F (a.tif) >> >>", "0 0 5 5 re f", 1, nullptr, nullptr, false, nullptr,
       true},
      {"opinotdict", false, "/OPI 3", "0 0 5 5 re f", 0, nullptr, nullptr, false, nullptr, false},
      {"quor", true, "/PieceInfo << /VornPNQuor << /Private << /Kind (art) /OneUp 1 >> >> >>", "0 0 5 5 re f", 1,
       "/Private << /VornPNQuor << /Kind (art) /OneUp 1 >> >>", "/OneUp true", true, nullptr, true},
      {"quornotoneup", true, "/PieceInfo << /VornPNQuor << /Private << /OneUp 0 >> >> >>", "0 0 5 5 re f", 1,
       "/Private << /VornPNQuor << /OneUp 0 >> >>", nullptr, false, nullptr, true},
      {"quorscalar", true, "/PieceInfo << /VornPNQuor << /Private 7 >> >>", "0 0 5 5 re f", 1,
       "/Private << /VornPNQuor 7 >>", nullptr, false, nullptr, true},
      {"quorunticketed", false, "/PieceInfo << /VornPNQuor << /Private << /OneUp 1 >> >> >>", "0 0 5 5 re f", 1,
       nullptr, "/Private", false, nullptr, true},
      {"stp", true,
       "/PieceInfo << /VornPNPStp << /Private << /OneUp true >> >> /VornPNQuor << /Private << /A 1 >> >> >>",
       "0 0 5 5 re f", 1, "/OneUp true", "/Private", true, nullptr, true},
      {"stpoff", true, "/PieceInfo << /VornPNPStp << /Private << /OneUp false >> >> >>", "0 0 5 5 re f", 1,
       "/OneUp false", nullptr, false, nullptr, true},
      {"stpnotdict", true, "/PieceInfo << /VornPNPStp << /Private 3 >> >>", "0 0 5 5 re f", 0, nullptr, nullptr, false,
       nullptr, false},
      {"pieceinfonotdict", true, "/PieceInfo 4", "0 0 5 5 re f", 0, nullptr, nullptr, false, nullptr, false},
      {"privatenotdict", true, "/PieceInfo << /VornPNPDFO << /Private 1 >> >>", "0 0 5 5 re f", 0, nullptr, nullptr,
       false, nullptr, false},
      // A wrapper of one element is walked in line; of two it is a procedure without private data.
      {"wrapperone", true,
       "/PieceInfo << /VornPNPDFO << /Private << /Type /Wrapper >> >> /VornPNQuor << /Private << /A 1 >> >> >>",
       "0 0 5 5 re f", 0, nullptr, nullptr, false, nullptr, true},
      {"wrappertwo", true,
       "/PieceInfo << /VornPNPDFO << /Private << /Type /Wrapper >> >> /VornPNQuor << /Private << /A 1 >> >> >>",
       twoFills, 1, "/BBox", "/Private", false, nullptr, true},
      // Not the system's own file: a wrapper is an ordinary form.
      {"wrapperunticketed", false, "/PieceInfo << /VornPNPDFO << /Private << /Type /Wrapper >> >> >>", "0 0 5 5 re f",
       1, nullptr, nullptr, false, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = FormPdf(std::string(c.name) + ".pdf", c.ticketed, c.entries, c.content);
    Log log(env);
    Run(pdf);
    const std::vector<std::string> defs = Definitions();
    EXPECT_EQ(defs.size(), static_cast<size_t>(c.definitions)) << testing::PrintToString(defs);
    for (const std::string& d : defs) {
      if (c.option) {
        EXPECT_NE(d.find(c.option), std::string::npos) << d;
      }
      if (c.absent) {
        EXPECT_EQ(d.find(c.absent), std::string::npos) << d;
      }
      EXPECT_EQ(d.find("/HintGeoTranslateOnly"), std::string::npos) << d;
    }
    EXPECT_EQ(procs->Has("SetScreenRegister 0 0 0"), c.screenRegister) << testing::PrintToString(procs->ops);
    if (c.message) {
      EXPECT_TRUE(log.Has(c.message)) << log.Text();
    }
    EXPECT_EQ(procs->Count("SetColor 1 4:100") > 0, c.drawn) << testing::PrintToString(procs->ops);
    EXPECT_EQ(procs->GstateDepth(), depthBefore);
  }
}

// A wrapper walked in line keeps its drawing inside one save level of the page.
TEST_F(PdfForms, AWrapperOfOneElementIsWalkedInLineInsideASaveLevel) {
  const std::string pdf = FormPdf(
      "wrapper.pdf", true, "/Matrix [1 0 0 1 30 40] /PieceInfo << /VornPNPDFO << /Private << /Type /Wrapper >> >> >>",
      "0 0 5 5 re f");
  // The save depth at the fill: one level deeper than the same fill drawn by the page itself.
  auto depthAtFill = [&] {
    int depth = 0;
    for (const std::string& op : procs->ops) {
      if (op == "GstateSave") ++depth;
      if (op == "GstateRestore") --depth;
      if (op == "SetColor 1 4:100") return depth;
    }
    return -100;
  };
  Run(FormPdf("direct.pdf", true, "", "", "0 0 5 5 re f"));
  const int direct = depthAtFill();
  Run(pdf);
  EXPECT_EQ(depthAtFill(), direct + 1) << testing::PrintToString(procs->ops);
  EXPECT_EQ(procs->Count("GblDefProc"), 0u);
  EXPECT_EQ(procs->Count("GstateSave"), procs->Count("GstateRestore"));
  // The form's Matrix is applied in line, as a procedure's consumer would apply it.
  bool placed = false;
  for (const auto& m : procs->matrices) placed |= m.size() == 6 && m[4] == 30 && m[5] == 40;
  EXPECT_TRUE(placed) << testing::PrintToString(procs->matrices);
}

// A wrapper walked in line paints with a colour state of its own: its colorants are defined
// inside its save level, and the page's colour state, defined before the save, still holds
// after the restore, so the page's next fill in the same colour defines nothing again.
TEST_F(PdfForms, AWrapperWalkedInLineDefinesItsOwnColoursAndLeavesThePagesInForce) {
  Run(FormPdf("wrappercolour.pdf", true, "/PieceInfo << /VornPNPDFO << /Private << /Type /Wrapper >> >> >>",
              "0 0 0 1 k 0 0 5 5 re f", "0 0 0 1 k 0 0 5 5 re f /F Do 0 0 5 5 re f"));
  // The definitions of Black at each save depth, in order.
  std::vector<int> depths, colours;
  int depth = 0;
  for (const std::string& op : procs->ops) {
    if (op == "GstateSave") ++depth;
    if (op == "GstateRestore") --depth;
    if (op.rfind("DefColorant", 0) == 0 && op.find("Black") != std::string::npos) depths.push_back(depth);
    if (op == "SetColor 1 4:100") colours.push_back(depth);
  }
  ASSERT_EQ(depths.size(), 2u) << testing::PrintToString(procs->ops);
  EXPECT_EQ(depths[1], depths[0] + 1) << testing::PrintToString(procs->ops);
  // The wrapper's fill sets its colour inside the save level.
  ASSERT_GE(colours.size(), 2u) << testing::PrintToString(procs->ops);
  EXPECT_EQ(colours[1], depths[1]) << testing::PrintToString(procs->ops);
}

// With REGENERATE the key of a form's procedure holds the scale and rotation it was defined
// under, and its options the hint that it is placed by translation only.
TEST_F(PdfForms, RegeneratedFormsAreKeptPerScaleAndRotation) {
  struct Case {
    const char* name;
    int regenerate;
    const char* page;
    size_t definitions;
    size_t executions;
  } cases[] = {
      {"moved", 1, "/F Do 1 0 0 1 50 0 cm /F Do", 1, 2},
      {"scaled", 1, "/F Do 2 0 0 2 0 0 cm /F Do", 2, 2},
      {"rotated", 1, "/F Do 0 1 -1 0 100 0 cm /F Do 1 0 0 1 10 10 cm /F Do", 2, 3},
      {"scaledplain", 0, "/F Do 2 0 0 2 0 0 cm /F Do", 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetInt("REGENERATE", c.regenerate);
    Run(FormPdf(std::string(c.name) + ".pdf", false, "", "0 0 0 1 k 0 0 5 5 re f", c.page));
    const std::vector<std::string> defs = Definitions();
    EXPECT_EQ(defs.size(), c.definitions) << testing::PrintToString(defs);
    for (const std::string& d : defs)
      EXPECT_EQ(d.find("/HintGeoTranslateOnly true") != std::string::npos, c.regenerate != 0) << d;
    EXPECT_EQ(procs->Count("ExecProc"), c.executions);
  }
}

// The private data of a soft mask's group form pass on with its procedure.
TEST_F(PdfForms, ASoftMasksGroupPassesItsPrivateDataOn) {
  struct Case {
    const char* name;
    std::string pieceInfo;
    const char* expected;  // in the "odlduosoftmask" options, or null for no "Private"
  } cases[] = {
      {"private", "/PieceInfo << /VornPNQuor << /Private << /Mask (m1) /N 2 >> >> >>",
       "/Private << /VornPNQuor << /Mask (m1) /N 2 >> >>"},
      {"none", "", nullptr},
      {"notdict", "/PieceInfo << /VornPNQuor << /Private 5 >> >>", nullptr},
      {"otherkey", "/PieceInfo << /Other << /Private << /A 1 >> >> >>", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /ExtGState << /M 5 0 R "
        ">> >> >>",
        Stream("", "/M gs 0 0 0 1 k 10 10 50 50 re f"),
        "<< /Type /ExtGState /SMask << /S /Luminosity /G 6 0 R >> >>",
        Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency /CS /DeviceGray >> " +
                   c.pieceInfo,
               "0.5 g 0 0 100 100 re f"),
    };
    Run(WritePdf(std::string("smask-") + c.name + ".pdf", objects));
    const std::vector<std::string> defs = procs->Only({"GblDefProc odlduosoftmask"});
    ASSERT_EQ(defs.size(), 1u) << testing::PrintToString(procs->ops);
    if (c.expected)
      EXPECT_NE(defs[0].find(c.expected), std::string::npos) << defs[0];
    else
      EXPECT_EQ(defs[0].find("/Private"), std::string::npos) << defs[0];
  }
}

// Forms drawn in turn, each again and again (their strokes take the colour around them, so none
// is kept as a procedure): every definition carries the BBox and Matrix of its own form, the
// numbers of a malformed one as it gives them (an item that is no number reads 0, an array of
// the wrong length is left out).
TEST_F(PdfForms, EveryDefinitionTakesTheFrameOfItsOwnForm) {
  const std::string stroke = "0.5 w 0 0 m 4 4 l S";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /XObject << /F 5 0 R "
      "/G 6 0 R /H 7 0 R >> >> >>",
      Stream("", "0 0 1 RG /F Do /G Do /H Do /F Do /G Do /H Do"),
      Stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Matrix [1 0 0 1 2 2]", stroke),
      Stream("/Type /XObject /Subtype /Form /BBox [1 2 4.5 8]", stroke),
      Stream("/Type /XObject /Subtype /Form /BBox [0 /x 4 (y)] /Matrix [1 0 0 1 3]", stroke),
  };
  Run(WritePdf("frames.pdf", objects));
  const std::string f = "GblDefProc odlduoform << /BBox [ 0 0 10 10 ] /Matrix [ 1 0 0 1 2 2 ] >>";
  const std::string g = "GblDefProc odlduoform << /BBox [ 1 2 4.5 8 ] >>";
  const std::string h = "GblDefProc odlduoform << /BBox [ 0 0 4 0 ] >>";
  EXPECT_EQ(Definitions(), (std::vector<std::string>{f, g, h, f, g, h}));
  EXPECT_EQ(procs->Count("ExecProc"), 6u);
}
