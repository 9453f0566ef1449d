// External references of normalised PDFs: a form whose Ref names a page of another file,
// announced as an external object and converted into the same consumer (through the remap pipe
// onto the job's inks), references that return to a page being expanded, a missing file, a
// consumer asking for the preview, and remap arrays of a wrong length. The files are written by
// the test script (reportlab and qpdf).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobmeta/xmp_jobmeta.h"
#include "odlppdf_extref.h"
#include "pdf_test_support.h"
#include "pdflib/pdflib_start.h"
#include "reuse/pfs.h"
#include "vuro/array_baseclass.h"
#include "vuro/vuro.h"

using namespace pdftest;

namespace {

// Notes the external objects and answers them with the id and mode a test sets.
class RefRecorder : public Recorder {
 public:
  using Recorder::Recorder;
  int32_t answerId = 0;
  int32_t answerMode = ODL_PREVIEW_POSSIBLE;
  std::vector<uint16_t> sampled;
  static std::string List(const int32_t* ids) {
    std::string s;
    for (; ids && *ids; ++ids) s += (s.empty() ? "" : ",") + std::to_string(*ids);
    return s.empty() ? "-" : s;
  }
  int32_t ObjectExternal(const char* name, const double* box, int32_t logical, int32_t physical,
                         const ColorantRemap* remap, ExternalHints* hints) override {
    ops.push_back("ObjectExternal " + std::string(name) + " page " + std::to_string(physical) + " from " +
                  List(remap ? remap->from : nullptr) + " to " + List(remap ? remap->to : nullptr) + " reuse " +
                  std::to_string(hints->reuse) + " mode " + std::to_string(hints->preview));
    boxes.emplace_back(box, box + 4);
    (void)logical;
    hints->preview = answerMode;
    return answerId;
  }
  void EndObjectExternal() override { ops.push_back("EndObjectExternal"); }
  uint32_t GblDefProc(const char* kind, VURO_Object* params, ODL_TBase** body) override {
    ++procedures;
    return Recorder::GblDefProc(kind, params, body);
  }
  int procedures = 0;  // procedure definitions
  void FlushObject(int32_t kind, uint32_t id) override {
    ops.push_back("FlushObject " + std::to_string(kind) + " " + std::to_string(id));
  }
  uint32_t GblDefSampledScreen(double frequency, double angle, int32_t kind, uint32_t width, uint32_t height,
                               const uint16_t* samples) override {
    sampled.assign(samples, samples + width * height);
    ops.push_back("GblDefSampledScreen " + std::to_string(width) + "x" + std::to_string(height));
    return Recorder::GblDefSampledScreen(frequency, angle, kind, width, height, samples);
  }
  std::vector<std::vector<double>> boxes;
};

// The form's own red box (the preview), converted to CMYK (sRGB red prints as full magenta and
// yellow on the press, as lcms2 separates it).
const char* const kRed = "SetColor 1 1:0 2:100 3:100 4:0";

// A Separation colour space of the remap array in qpdf's JSON notation.
std::string Separation(const std::string& name) {
  return R"(["/Separation", "/)" + name +
         R"(", "/DeviceCMYK", {"/FunctionType": 2, "/Domain": [0, 1], "/C0": [0, 0, 0, 0], "/C1": [1, 0, 0, 0], "/N": 1}])";
}

class PdfExternalRefs : public PdfProducerTest {
 protected:
  void SetUp() override {
    env = ODL_ContextAddRef(new ODL_TEnvironment());
    ref = new RefRecorder(ODL_ContextAddRef(env));
    ODL_ConsumerAddRef(ref);
    recorder = ref;
    producer = ODLP_TPDF_Create(ODL_ContextAddRef(env));
    const int32_t none = 0;
    producer->SetOption("SCREEN", &none, ODL_TYPE_INT);
  }
  RefRecorder* ref = nullptr;

  // A normalised file of the script: kind and its arguments, the ticket's inks (book TCS).
  std::string Scripted(const std::string& name, const std::vector<std::string>& args,
                       const std::vector<std::string>& inks) {
    XMPJobMeta ticket;
    EXPECT_TRUE(ticket.WriteVersion(202));
    std::vector<XMPInk> list;
    for (const std::string& n : inks) {
      XMPInk ink;
      ink.name = n;
      ink.type = "spot";
      ink.book = "TCS";
      ink.zrName = n;
      ink.attribute = "normal";
      list.push_back(ink);
    }
    if (!list.empty()) {
      EXPECT_TRUE(ticket.WriteInks(list, true));
    }
    return NormalisedScriptPdf(name, ticket.SerializeToString(), args);
  }
  std::string Ops() const { return testing::PrintToString(recorder->ops); }
  // The position of the first operation equal to op, or -1.
  int Index(const std::string& op) const {
    for (size_t i = 0; i < recorder->ops.size(); ++i)
      if (recorder->ops[i] == op) return static_cast<int>(i);
    return -1;
  }
  int IndexOfPrefix(const std::string& prefix) const {
    for (size_t i = 0; i < recorder->ops.size(); ++i)
      if (recorder->ops[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    return -1;
  }
};

}  // namespace

// The referenced page comes through the nested producer inside the external object, its ink
// remapped onto the job's: the pipe defines the job's ink under the referenced colorant's index.
TEST_F(PdfExternalRefs, ReferencedPageIsConvertedWithItsInksRemapped) {
  const std::string b = Scripted("b.pdf", {"plain", "--pages", "2", "--spot", "TCS01"}, {"TCS01"});
  ASSERT_FALSE(b.empty());
  const std::string remap = "[" + Separation("TCS01") + ", null, " + Separation("TCS02") + ", null]";
  const std::string a = Scripted("a.pdf", {"ref", b, "2", remap}, {"TCS02"});
  ASSERT_FALSE(a.empty());
  Log log(env);
  Run(a);
  const int external = Index("ObjectExternal " + b + " page 2 from 1 to 2 reuse 0 mode 1");
  ASSERT_GE(external, 0) << Ops() << log.Text();
  ASSERT_EQ(ref->boxes.size(), 1u);
  EXPECT_EQ(ref->boxes[0], (std::vector<double>{10, 10, 110, 60}));
  // The remap's colorants, defined before the object is announced.
  const int source = Index("DefColorant 1 TCS TCS01"), target = Index("DefColorant 2 TCS TCS02");
  EXPECT_TRUE(source >= 0 && source < external) << Ops();
  EXPECT_TRUE(target >= 0 && target < external) << Ops();
  // Inside the object: the referenced page's spot fill, in the job's ink.
  const int end = Index("EndObjectExternal");
  ASSERT_GT(end, external) << Ops();
  bool remapped = false, original = false;
  for (int i = external + 1; i < end; ++i) {
    const std::string& op = recorder->ops[static_cast<size_t>(i)];
    if (op.rfind("DefColorant", 0) == 0 && op.find("TCS TCS02") != std::string::npos) remapped = true;
    if (op.rfind("DefColorant", 0) == 0 && op.find("TCS TCS01") != std::string::npos) original = true;
  }
  EXPECT_TRUE(remapped) << Ops();
  EXPECT_FALSE(original) << Ops();
  EXPECT_FALSE(recorder->Has(kRed)) << Ops();
  EXPECT_FALSE(log.Has("-RECURSIVEREF-"));
  EXPECT_FALSE(log.Has("Failed to map colorant")) << log.Text();
  EXPECT_EQ(recorder->GstateDepth(), depthBefore);
  EXPECT_TRUE(producer->References().empty());
}

// Without a remap the referenced page's own inks reach the consumer; an id above 0 is flushed
// after the object.
TEST_F(PdfExternalRefs, ReferencedPageWithoutRemap) {
  const std::string b = Scripted("b.pdf", {"plain", "--spot", "TCS01"}, {"TCS01"});
  const std::string a = Scripted("a.pdf", {"ref", b, "0", "-"}, {"TCS02"});
  ASSERT_FALSE(a.empty() || b.empty());
  ref->answerId = 7;
  Log log(env);
  Run(a);
  const int external = Index("ObjectExternal " + b + " page 1 from - to - reuse 0 mode 1");
  ASSERT_GE(external, 0) << Ops() << log.Text();
  const int spot = IndexOfPrefix("DefColorant 1 TCS TCS01");
  EXPECT_GT(spot, external) << Ops();
  const int end = Index("EndObjectExternal"), flush = Index("FlushObject 3 7");
  EXPECT_GT(end, spot);
  EXPECT_GT(flush, end) << Ops();
  EXPECT_FALSE(recorder->Has(kRed));
}

// A page that refers to itself: the recursion is reported with its chain and the form's own
// content is drawn.
TEST_F(PdfExternalRefs, PageReferringToItself) {
  const std::string path = Scratch("self.pdf");
  const std::string a = Scripted("self.pdf", {"ref", path, "1", "-"}, {});
  ASSERT_FALSE(a.empty());
  Log log(env);
  Run(a);
  EXPECT_TRUE(log.Has("-RECURSIVEREF- External ref <" + path + "> is refering to itself.")) << log.Text();
  EXPECT_TRUE(log.Has("-RECURSIVECHAIN- Chain:  " + path + "(page 1) -->" + path + "(page 1).")) << log.Text();
  EXPECT_TRUE(recorder->Has(kRed)) << Ops();
  EXPECT_EQ(recorder->Count("ObjectExternal"), 1u);
  EXPECT_LT(Index("ObjectExternal " + path + " page 1 from - to - reuse 0 mode 1"), Index(kRed));
  EXPECT_EQ(recorder->GstateDepth(), depthBefore);
  // The form's own content, one filled box, is walked in line as a wrapper is: no procedure.
  EXPECT_EQ(ref->procedures, 0) << Ops();
}

// A page 1 refers to B page 2, which refers to A page 1: the nested producer for B finds A page 1
// in its chain and draws B's form content (its spot fill) instead.
TEST_F(PdfExternalRefs, TwoFilesReferringToEachOther) {
  const std::string aPath = Scratch("a.pdf"), bPath = Scratch("b.pdf");
  const std::string b = Scripted("b.pdf", {"ref", aPath, "1", "-", "--pages", "2", "--spot", "TCS01"}, {"TCS01"});
  const std::string a = Scripted("a.pdf", {"ref", bPath, "2", "-"}, {"TCS02"});
  ASSERT_FALSE(a.empty() || b.empty());
  Log log(env);
  Run(a);
  EXPECT_EQ(log.Count("-RECURSIVEREF-"), 1u) << log.Text();
  EXPECT_TRUE(log.Has("External ref <" + aPath + "> is refering to itself."));
  EXPECT_TRUE(log.Has("Chain:  " + aPath + "(page 1) -->" + bPath + "(page 2) -->" + aPath + "(page 1)."))
      << log.Text();
  // Only the outer reference is announced; B's preview comes inside it.
  EXPECT_EQ(recorder->Count("ObjectExternal"), 1u) << Ops();
  const int external = IndexOfPrefix("ObjectExternal " + bPath + " page 2");
  const int spot = IndexOfPrefix("DefColorant 1 TCS TCS01");
  EXPECT_GT(spot, external) << Ops();
  EXPECT_LT(spot, Index("EndObjectExternal"));
  EXPECT_FALSE(recorder->Has(kRed)) << Ops();
  EXPECT_EQ(recorder->GstateDepth(), depthBefore);
}

// A chain of references, each to another file, is expanded 8 deep; the reference below that is
// drawn as its form's own content, with a warning, so that the nested jobs stay within the
// consumer's graphics-state levels and the controller's progress levels.
TEST_F(PdfExternalRefs, ReferencesNestedBeyondTheLimitDrawTheirPreview) {
  const int files = 12;  // chain0 refers to chain1, ..., chain10 to chain11, which is plain
  std::vector<std::string> paths;
  for (int i = 0; i < files; ++i) paths.push_back(Scratch("chain" + std::to_string(i) + ".pdf"));
  for (int i = files - 1; i >= 0; --i) {
    const std::string name = "chain" + std::to_string(i) + ".pdf";
    const std::string made = i == files - 1 ? Scripted(name, {"plain", "--spot", "TCS01"}, {"TCS01"})
                                            : Scripted(name, {"ref", paths[i + 1], "1", "-"}, {});
    ASSERT_EQ(made, paths[i]);
  }
  Log log(env);
  Run(paths[0]);
  // chain8's reference is the ninth in the chain: chain9 is drawn as chain8's form content.
  EXPECT_EQ(log.Count("-REFDEPTH-"), 1u) << log.Text();
  EXPECT_TRUE(log.Has("External references nested more than 8 deep; <" + paths[9] + "> is drawn as its preview."))
      << log.Text();
  EXPECT_EQ(log.Level(4) + log.Level(5), 0u) << log.Text();
  EXPECT_FALSE(log.Has("-SYSLIMIT-"));
  EXPECT_FALSE(log.Has("Max. progress nesting reached"));
  EXPECT_FALSE(log.Has("Cannot end nested progress"));
  EXPECT_FALSE(log.Has("-PDFRENDERABORT-"));
  EXPECT_FALSE(recorder->Has("DefColorant 1 TCS TCS01")) << Ops();  // the last file is never converted
  EXPECT_EQ(recorder->GstateDepth(), depthBefore);
}

// A consumer that asks for the preview gets the form's own content inside the external object;
// a consumer that refuses the object gets nothing.
TEST_F(PdfExternalRefs, ConsumerChoosesThePreviewOrNothing) {
  const std::string b = Scripted("b.pdf", {"plain", "--spot", "TCS01"}, {"TCS01"});
  const std::string a = Scripted("a.pdf", {"ref", b, "1", "-"}, {});
  ASSERT_FALSE(a.empty() || b.empty());
  {
    ref->answerMode = ODL_PREVIEW_REQUESTED;
    Run(a);
    const int external = IndexOfPrefix("ObjectExternal "), red = Index(kRed), end = Index("EndObjectExternal");
    EXPECT_TRUE(external >= 0 && external < red && red < end) << Ops();
    EXPECT_EQ(IndexOfPrefix("DefColorant 1 TCS TCS01"), -1) << Ops();
  }
  {
    ref->answerMode = ODL_PREVIEW_POSSIBLE;
    ref->answerId = -1;
    Run(a);
    EXPECT_EQ(recorder->Count("ObjectExternal"), 1u);
    EXPECT_EQ(recorder->Count("EndObjectExternal"), 0u);
    EXPECT_FALSE(recorder->Has(kRed));
    EXPECT_EQ(IndexOfPrefix("DefColorant 1 TCS TCS01"), -1) << Ops();
  }
}

// A referenced file that is missing draws nothing for the form (the preview is wanted).
TEST_F(PdfExternalRefs, MissingFileDrawsNothing) {
  const std::string missing = Scratch("gone.pdf");
  const std::string a = Scripted("a.pdf", {"ref", missing, "1", "-"}, {});
  ASSERT_FALSE(a.empty());
  Log log(env);
  Run(a);
  EXPECT_TRUE(log.Has("-REFNOFILE- External referenced file <" + missing + "> not found")) << log.Text();
  EXPECT_EQ(recorder->Count("ObjectExternal"), 0u);
  EXPECT_FALSE(recorder->Has(kRed));
  EXPECT_TRUE(recorder->Has("JobStructure ENDPAGE true") || recorder->Count("JobStructure ENDPAGE") > 0) << Ops();
}

// Remap arrays of a wrong length: six entries fail the colorant set-up (the reference is
// announced without a remap), and the pipe leaves the incomplete group out with a warning.
TEST_F(PdfExternalRefs, RemapOfAWrongLength) {
  const std::string b = Scripted("b.pdf", {"plain", "--spot", "TCS01"}, {"TCS01"});
  const std::string remap =
      "[" + Separation("TCS01") + ", null, " + Separation("TCS02") + ", null, " + Separation("TCS03") + ", null]";
  const std::string a = Scripted("a.pdf", {"ref", b, "1", remap}, {"TCS02", "TCS03"});
  ASSERT_FALSE(a.empty() || b.empty());
  Log log(env);
  Run(a);
  EXPECT_TRUE(log.Has("-BDPDFNREMAP- Wrong length of colorant remap array")) << log.Text();
  EXPECT_TRUE(log.Has("-REFBDCOLR- External referenced file <" + b + "> could not setup colorant remap"));
  EXPECT_TRUE(log.Has("-REMAPINCOMPLETE-")) << log.Text();
  EXPECT_GE(Index("ObjectExternal " + b + " page 1 from - to - reuse 0 mode 1"), 0) << Ops();
  // The complete group still remaps the referenced page.
  const int external = IndexOfPrefix("ObjectExternal ");
  bool remapped = false;
  for (size_t i = static_cast<size_t>(external) + 1; i < recorder->ops.size(); ++i)
    if (recorder->ops[i].rfind("DefColorant", 0) == 0 && recorder->ops[i].find("TCS TCS02") != std::string::npos)
      remapped = true;
  EXPECT_TRUE(remapped) << Ops();
}

// A sampled spot function of the remap's halftones: samples high byte first, rows from the
// stream's last; the screen is given back when the reference is done.
TEST_F(PdfExternalRefs, SampledSpotFunctionOfTheRemap) {
  const std::string b = Scripted("b.pdf", {"plain", "--spot", "TCS01"}, {"TCS01"});
  ASSERT_FALSE(b.empty());
  XMPJobMeta ticket;
  ASSERT_TRUE(ticket.WriteVersion(202));
  auto separation = [](const std::string& name) {
    return "[/Separation /" + name +
           " /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0 0 0] /N 1 >>]";
  };
  const std::string remap = "[" + separation("TCS01") +
                            " << /HalftoneType 1 /Frequency 100 /Angle 45 /SpotFunction 7 0 R >> " +
                            separation("TCS02") + " null]";
  const std::string a = WritePdf(
      "a.pdf", {
                   "<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R >>",
                   "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Contents 4 0 R /Resources << /XObject << "
                   "/Fm 5 0 R >> >> >>",
                   Stream("", "q 1 0 0 1 20 30 cm /Fm Do Q"),
                   Stream("/Type /XObject /Subtype /Form /BBox [10 10 110 60] /Ref << /F (" + b +
                              ") /Page 1 /VornPNCRM " + remap + " >>",
                          "1 0 0 rg 10 10 100 50 re f"),
                   Stream("/Type /Metadata /Subtype /XML", ticket.SerializeToString()),
                   Stream("/FunctionType 0 /Domain [-1 1 -1 1] /Range [-1 1] /BitsPerSample 16 /Size [1 2]",
                          std::string("\x00\x01\x12\x80", 4)),
               });
  Log log(env);
  Run(a);
  ASSERT_TRUE(recorder->Has("GblDefSampledScreen 1x2")) << Ops() << log.Text();
  ASSERT_EQ(ref->sampled.size(), 2u);
  EXPECT_EQ(ref->sampled[0], 0x1280);
  EXPECT_EQ(ref->sampled[1], 0x0001);
  EXPECT_GE(IndexOfPrefix("ObjectExternal "), 0) << Ops();
}

// A producer that is itself expanding a reference (EMBEDDED) announces nothing: the page is
// converted in place, through the remap pipe.
TEST_F(PdfExternalRefs, EmbeddedProducerConvertsInPlace) {
  const std::string b = Scripted("b.pdf", {"plain", "--spot", "TCS01"}, {"TCS01"});
  const std::string remap = "[" + Separation("TCS01") + ", null, " + Separation("TCS02") + ", null]";
  const std::string a = Scripted("a.pdf", {"ref", b, "1", remap}, {"TCS02"});
  ASSERT_FALSE(a.empty() || b.empty());
  const int32_t yes = 1;
  producer->SetOption("EMBEDDED", &yes, ODL_TYPE_BOOLEAN);
  Log log(env);
  Run(a);
  EXPECT_EQ(recorder->Count("ObjectExternal"), 0u) << Ops();
  EXPECT_EQ(recorder->Count("EndObjectExternal"), 0u);
  bool remapped = false;
  for (const std::string& op : recorder->ops)
    if (op.rfind("DefColorant", 0) == 0 && op.find("TCS TCS02") != std::string::npos) remapped = true;
  EXPECT_TRUE(remapped) << Ops() << log.Text();
  EXPECT_FALSE(recorder->Has(kRed));
  EXPECT_EQ(recorder->GstateDepth(), depthBefore);
}

// A file named without a folder is found beside the referring file.
TEST_F(PdfExternalRefs, FileFoundBesideTheReferringFile) {
  const std::string b = Scripted("b.pdf", {"plain", "--spot", "TCS01"}, {"TCS01"});
  const std::string a = Scripted("a.pdf", {"ref", "b.pdf", "1", "-"}, {});
  ASSERT_FALSE(a.empty() || b.empty());
  Log log(env);
  Run(a);
  const int external = IndexOfPrefix("ObjectExternal ");
  ASSERT_GE(external, 0) << Ops() << log.Text();
  EXPECT_NE(recorder->ops[static_cast<size_t>(external)].find("b.pdf page 1"), std::string::npos);
  EXPECT_GT(IndexOfPrefix("DefColorant 1 TCS TCS01"), external) << Ops();
}

// The referenced file's ticket is read once per path and job: a file without XMP, one without a
// normalised version and one of a higher version than the referring file (202) are reported once
// each, however many pages refer to them, and still converted.
TEST_F(PdfExternalRefs, TicketsOfReferencedFiles) {
  XMPJobMeta unversioned, higher;
  ASSERT_TRUE(unversioned.WriteScreenReg(true));
  ASSERT_TRUE(higher.WriteVersion(302));
  struct Case {
    std::string file;
    std::string text;
  } cases[] = {
      {OnePagePdf("plain.pdf", ""), "does not have XMP data."},
      {NormalisedScriptPdf("unversioned.pdf", unversioned.SerializeToString(), {"plain"}),
       "is not a normalised PDF file."},
      {NormalisedScriptPdf("higher.pdf", higher.SerializeToString(), {"plain"}),
       "has a higher normalised PDF version than referring file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_FALSE(c.file.empty());
    const std::string a = Scripted("a.pdf", {"ref", c.file, "1", "-", "--pages", "2"}, {});
    ASSERT_FALSE(a.empty());
    Log log(env);
    Run(a);
    EXPECT_EQ(log.Count("-REFBDWRPDFN- External referenced file <" + c.file + "> " + c.text), 1u) << log.Text();
    EXPECT_EQ(recorder->Count("ObjectExternal"), 2u);
    EXPECT_EQ(recorder->Count("EndObjectExternal"), 2u);
  }
}

// A job with screen registration registers the screen at the reference's origin first.
TEST_F(PdfExternalRefs, ScreenRegistrationAtTheReference) {
  const std::string b = Scripted("b.pdf", {"plain"}, {});
  XMPJobMeta ticket;
  ASSERT_TRUE(ticket.WriteVersion(202));
  ASSERT_TRUE(ticket.WriteScreenReg(true));
  const std::string a = NormalisedScriptPdf("a.pdf", ticket.SerializeToString(), {"ref", b, "1", "-"});
  ASSERT_FALSE(a.empty() || b.empty());
  Run(a);
  const int external = IndexOfPrefix("ObjectExternal ");
  ASSERT_GT(external, 0) << Ops();
  EXPECT_EQ(recorder->ops[static_cast<size_t>(external - 1)], "SetScreenRegister 0 0 0") << Ops();
}

// The remap's targets against the referring file's ticket: a target the ticket does not list is
// told; a target that is no Separation fails the set-up and the pipe's arrays.
TEST_F(PdfExternalRefs, RemapTargetsAgainstTheTicket) {
  const std::string b = Scripted("b.pdf", {"plain", "--spot", "TCS01"}, {"TCS01"});
  ASSERT_FALSE(b.empty());
  const std::string gray = R"("/DeviceGray")";
  struct Case {
    std::string target;
    std::vector<std::string> ticketInks;
    std::vector<std::string> told;
    bool remapped;
  } cases[] = {
      {Separation("TCS09"), {"TCS02"}, {"-INKNOTFOUND- Ink <TCS09> is not found in the XMP"}, true},
      {gray,
       {"TCS02"},
       {"-REFBDCOLR- External referenced file <" + b + "> could not setup colorant remap",
        "-FAILINKS- Failed to setup ColorantRemap Pipe option."},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    recorder->ops.clear();
    const std::string remap = "[" + Separation("TCS01") + ", null, " + c.target + ", null]";
    const std::string a = Scripted("a.pdf", {"ref", b, "1", remap}, c.ticketInks);
    ASSERT_FALSE(a.empty());
    Log log(env);
    Run(a);
    for (const std::string& t : c.told) EXPECT_TRUE(log.Has(t)) << t << "\n" << log.Text();
    EXPECT_EQ(IndexOfPrefix("ObjectExternal " + b + " page 1 from 1 to 2") >= 0, c.remapped) << Ops();
    EXPECT_GE(IndexOfPrefix("ObjectExternal " + b + " page 1"), 0) << Ops();
  }
}

// A search for the referenced file that the user cancelled fails the job (the reported error,
// so no library error follows); nothing of the form is drawn and the producer stays usable.
TEST_F(PdfExternalRefs, CancelledSearchFailsTheJob) {
  const std::string missing = Scratch("cancelled.pdf");
  const std::string a = Scripted("a.pdf", {"ref", missing, "1", "-"}, {});
  ASSERT_FALSE(a.empty());
  const bool before = PFS_set_search_cancelled(true);
  Log log(env);
  Run(a);
  PFS_set_search_cancelled(before);
  EXPECT_TRUE(log.Has("-REFNOFILE- External referenced file <" + missing + "> not found")) << log.Text();
  EXPECT_TRUE(log.Has("-PDFRENDERFAIL- Error rendering job <" + a + ">. Job canceled.")) << log.Text();
  EXPECT_FALSE(log.Has("-ACROERR")) << log.Text();
  EXPECT_EQ(recorder->Count("ObjectExternal"), 0u);
  EXPECT_FALSE(recorder->Has(kRed));
  EXPECT_TRUE(recorder->Has("JobStructure ENDPAGE false")) << Ops();
  EXPECT_EQ(recorder->GstateDepth(), depthBefore);
  EXPECT_EQ(producer->State(), ODLP_TPDF::Idle);
}

// A destination that is neither CMYK nor gray cannot take the remap's simulations: the
// producer tells it and cancels this job only (it stays usable for the next).
TEST_F(PdfExternalRefs, RemapIntoAnUnexpectedDestination) {
  const std::string b = Scripted("b.pdf", {"plain", "--spot", "TCS01"}, {"TCS01"});
  const std::string remap = "[" + Separation("TCS01") + ", null, " + Separation("TCS02") + ", null]";
  const std::string a = Scripted("a.pdf", {"ref", b, "1", remap}, {"TCS02"});
  ASSERT_FALSE(a.empty() || b.empty());
  VURO_Object* colour = VURO_New(VURO_DictClass());
  ASSERT_NE(colour, nullptr);
  ASSERT_EQ(VURO_DiPutIntStringKey(colour, 2, "DESTINATIONCOLORSPACE"), 0);
  producer->SetOption("COLORMGT", colour, ODL_TYPE_OBJECT_GIVEN);
  Log log(env);
  Run(a);
  EXPECT_EQ(log.Count("-WRNDSTCOL- Unexpected destination colorspace."), 1u) << log.Text();
  EXPECT_TRUE(log.Has("-PDFRENDERCANCEL-")) << log.Text();
  EXPECT_FALSE(log.Has("-PDFRENDERABORT-")) << log.Text();
  EXPECT_EQ(recorder->Count("ObjectExternal"), 0u) << Ops();
  EXPECT_EQ(recorder->Count("DefColorantSimulation"), 0u) << Ops();
  EXPECT_EQ(recorder->GstateDepth(), depthBefore);
  EXPECT_EQ(producer->State(), ODLP_TPDF::Idle);
}

namespace {

// The remap pipe's option arrays of a remap array, filled for a job whose ticket lists the
// targets and a referenced file whose ticket lists the sources.
class RemapOptionArrays : public PdfProducerTest {
 protected:
  void SetUp() override {
    PdfProducerTest::SetUp();
    const char* failure = PDFLIB_Start();
    ASSERT_EQ(failure, nullptr) << failure;
  }
  void TearDown() override {
    for (VURO_Object* a : arrays)
      if (a) VURO_Destruct(a);
    if (doc) wpdf::PDDocClose(doc);
    PDFLIB_Stop();
    PdfProducerTest::TearDown();
  }
  // One entry of the ticket's ink list as the job holds it: the PDF colorant, its resolved ink.
  static JobInk_t Ink(const std::string& colorant, const std::string& name, const std::string& book,
                      const std::string& kind, double opacity, double r = 0, double g = 0, double b = 0) {
    JobInk_t ink;
    ink.DisplayName = colorant;
    ink.Name = ink.ResolvedName = name;
    ink.Book = ink.ResolvedBook = book;
    ink.Kind = kind;
    ink.Opacity = opacity;
    ink.R = r;
    ink.G = g;
    ink.B = b;
    return ink;
  }
  // The cells of an option array as text: strings quoted, numbers, null, sub-arrays in brackets
  // and the halftone arrays' descriptions (dictionaries) by their mode.
  static std::string Cells(VURO_Object* a, bool halftones = false) {
    std::string s;
    const int32_t n = VURO_ArGetSizes(a, nullptr, nullptr);
    for (int32_t i = 0; i < n; ++i) {
      void* v = nullptr;
      int32_t kind = kVURO_Null;
      if (VURO_ArGetAt(a, &v, &kind, i) != 0) kind = -1;
      if (!s.empty()) s += " ";
      if (!v || kind == kVURO_Null) {
        s += "null";
      } else if (kind == kVURO_String || kind == kVURO_StringCopy) {
        s += "'" + std::string(static_cast<const char*>(v)) + "'";
      } else if (kind == kVURO_Integer) {
        s += std::to_string(*static_cast<const int32_t*>(v));
      } else if (kind == kVURO_Double) {
        char t[32];
        std::snprintf(t, sizeof t, "%.4g", *static_cast<const double*>(v));
        s += t;
      } else if (kind == kVURO_Object || kind == kVURO_ObjectCopy) {
        auto* o = static_cast<VURO_Object*>(v);
        void* mode = nullptr;
        int32_t modeKind = 0;
        if (!halftones)
          s += "[" + Cells(o) + "]";
        else if (VURO_DiGetStringKey(o, &mode, &modeKind, "HTMODE") == 0 && mode && modeKind == kVURO_Integer)
          s += "HTMODE " + std::to_string(*static_cast<const int32_t*>(mode));
        else
          s += "?";
      } else {
        s += "?";
      }
    }
    return s;
  }
  PDDoc doc = nullptr;
  VURO_Object* arrays[9] = {};
};

}  // namespace

TEST_F(RemapOptionArrays, TwoPairsFillEveryArrayByGroup) {
  auto separation = [](const std::string& name, const std::string& c1) {
    return "[/Separation /" + name + " /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [" + c1 +
           "] /N 1 >>]";
  };
  const std::string remap = "[" + separation("SRC1", "1 0 0 0") +
                            " << /HalftoneType 1 /Frequency 150 /Angle 45 /SpotFunction /Round >> " +
                            separation("TGT1", "0 0.5 1 0") + " null " + separation("SRC2", "0 1 0 0") + " null " +
                            "[/Separation /TGT2 /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0 0 1] "
                            "/N 1 >>] << /HalftoneType 1 >>]";
  const std::string pdf =
      WritePdf("remap.pdf", {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>", remap});
  ASSERT_FALSE(pdf.empty());
  ASPathName name = utf8_make_path_name(pdf.c_str());
  ASSERT_NE(name, nullptr);
  doc = wpdf::PDDocOpenEx(name, PDFLIB_UnicodeFileSys(), nullptr, nullptr, true);
  ::ASFileSysReleasePath(PDFLIB_UnicodeFileSys(), name);
  ASSERT_NE(doc, nullptr);
  CosObj array = wpdf::CosDocGetObjByID(wpdf::PDDocGetCosDoc(doc), 3, 0);

  Job_t job(producer);
  job.UseJobTicket = true;
  job.Inks.NotLoaded = false;
  // A book-less varnish with its display colour, and an opaque ink of a book.
  job.Inks.Entries = {Ink("TGT1", "Job Blue", "", "varnish", 50, 0.2, 0.4, 0.6),
                      Ink("TGT2", "Gold", "TCS", "opaque", 0)};
  JobInkList_t referenced;
  referenced.NotLoaded = false;
  referenced.Entries = {Ink("SRC1", "Ref One", "TCS", "normal", 0), Ink("SRC2", "Ref Two", "", "normal", 0)};
  for (VURO_Object*& a : arrays) {
    a = VURO_New(VURO_ArrayClass());
    ASSERT_NE(a, nullptr);
  }
  Log log(env);
  ASSERT_TRUE(ODLPPDF_FillRemapOptions(&job, array, &referenced, arrays)) << log.Text();
  struct Case {
    const char* key;
    std::string cells;
  } cases[] = {
      {"FROMINKS", "'Ref One' 'Ref Two'"},
      {"TOINKS", "'Job Blue' 'Gold'"},
      {"INKATTRS", "[1 50] [0 100]"},
      {"TOGROUP", "'' 'TCS'"},
      {"FROMGROUP", "'TCS' ''"},
      {"TOHT", "null HTMODE 0"},
      {"FROMHT", "HTMODE 1 null"},
      // Only a DeviceCMYK alternate gives a simulation; only a book-less ink has its colour.
      {"TOCMYKSIMUL", "[0 50 100 0] null"},
      {"TORGBSIMUL", "[20 40 60] null"},
  };
  for (size_t i = 0; i < 9; ++i) {
    SCOPED_TRACE(cases[i].key);
    const std::string key = cases[i].key;
    EXPECT_EQ(Cells(arrays[i], key == "TOHT" || key == "FROMHT"), cases[i].cells);
  }
  EXPECT_FALSE(log.Has("-INKMISMATCH")) << log.Text();
}
