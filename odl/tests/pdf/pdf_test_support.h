// Helpers of the PDF producer's tests: PDFs written at test time (objects with a correct cross
// reference, Ghostscript's pdfwrite, qpdf's encryption), a consumer that notes the operations a
// run sends, and the colour database the producer starts.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../colour_test_support.h"
#include "../odl_test_support.h"
#include "odl/odl_nullclass.h"
#include "odl/odlp_pdfclass.h"
#include "pdflib/pdflib_calls.h"
#include "vuro/array_baseclass.h"

namespace pdftest {

// The folder is named by process id and running test, so parallel runs and tests that use the same
// file name stay apart. Outside a running test, as in SetUpTestSuite, gtest gives no test info and
// the folder is "any". Within one test the same name gives the same path again.
inline std::string Scratch(const std::string& name) {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  const std::filesystem::path dir = std::filesystem::path(QX_TEST_TMP_DIR) / ("odlpdf-" + std::to_string(::getpid())) /
                                    (info ? std::string(info->test_suite_name()) + "." + info->name() : "any");
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

// The argument must hold no single quote of its own, since nothing is escaped.
inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Reads standard output only, so callers that want the error messages add 2>&1 to the command. The
// status is pclose's wait status, not the bare exit code (exit code 1 reads as 256 on Linux), so
// compare it with 0 only.
inline std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = pclose(p);
  if (status) *status = rc;
  return out;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  // The temporary stream is closed at the end of this statement, so the bytes are on file before a
  // tool started next opens it.
  std::ofstream(path, std::ios::binary) << bytes;
}
// A file that cannot be opened reads as an empty string.
inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// A PDF of the given objects (object i + 1 is objects[i]; object 1 is the catalog) with a
// correct cross-reference table.
inline std::string WritePdf(const std::string& name, const std::vector<std::string>& objects,
                            const std::string& trailerExtra = "") {
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, because a cross-reference entry points at the object's
    // number. The header lines take 9 + 6 bytes, so object 1 starts at offset 15.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  // Entry 0 heads the list of free objects, hence the extra one in the count here and in /Size:
  // four objects give "0 5".
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[32];
    // An entry must be exactly 20 bytes, as readers find entry n by multiplication: 10 digits, a
    // space, 5 digits, a space, the letter, a space and the newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R " + trailerExtra +
         " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  const std::string path = Scratch(name);
  WriteFile(path, out);
  return path;
}

// A stream object of the given dictionary entries and data.
inline std::string Stream(const std::string& entries, const std::string& data) {
  // The length counts the data alone, without the newline put before endstream.
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A one-page document with the page dictionary's extra entries (objects 1 catalog, 2 pages,
// 3 page, 4 content).
inline std::string OnePagePdf(const std::string& name, const std::string& pageEntries,
                              const std::string& catalogEntries = "", const std::vector<std::string>& more = {}) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R " + catalogEntries + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Contents 4 0 R " + pageEntries + " >>",
      Stream("", "0 0 1 rg 10 10 50 50 re f"),
  };
  // Objects are numbered by position, so the first of these becomes object 5, and the page or
  // catalog entries can refer to it as "5 0 R".
  objects.insert(objects.end(), more.begin(), more.end());
  return WritePdf(name, objects);
}

// A PDF made by Ghostscript's pdfwrite from a PostScript program.
inline std::string GhostscriptPdf(const std::string& name, const std::string& postscript) {
  // Both suffixes are added here, so the name is given without one: "lazy-inks" makes lazy-inks.ps
  // and lazy-inks.pdf.
  const std::string ps = Scratch(name + ".ps"), pdf = Scratch(name + ".pdf");
  WriteFile(ps, postscript);
  int rc = 0;
  // Without -dNOPAUSE and -dBATCH gs would wait for input after a page or at its prompt, and the
  // test would hang.
  Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile=" + Quote(pdf) + " " + Quote(ps) + " 2>&1",
        &rc);
  // An ASSERT would not compile in a function that returns a value, so a failure is recorded and
  // the path is returned all the same.
  EXPECT_EQ(rc, 0) << "gs failed on " << name;
  return pdf;
}

// A normalised PDF of the test script (testdata/odl/normalised_pdf.py: reportlab and qpdf) with
// the ticket packet and the script's kind and arguments; empty when the script fails.
inline std::string NormalisedScriptPdf(const std::string& name, const std::string& ticketPacket,
                                       const std::vector<std::string>& args) {
  const std::string xml = Scratch(name + ".xmp"), pdf = Scratch(name);
  WriteFile(xml, ticketPacket);
  // QX_PYTHON3 has to be a string literal, because it is joined to the next literal by standing
  // beside it.
  std::string command = QX_PYTHON3 " " + Quote(std::string(QX_TESTDATA_DIR) + "/odl/normalised_pdf.py") + " " +
                        Quote(pdf) + " " + Quote(xml);
  for (const std::string& a : args) command += " " + Quote(a);
  int rc = 0;
  const std::string out = Shell(command + " 2>&1", &rc);
  EXPECT_EQ(rc, 0) << out;
  return rc == 0 ? pdf : "";
}

// The messages the environment's Controller prints; what was captured is printed again when the
// test has failed, so that the failures gtest printed meanwhile are seen.
class Log {
 public:
  // gtest allows one capture of standard output at a time, so two of these must not be alive
  // together.
  explicit Log(ODL_TEnvironment* env) : env_(env) { testing::internal::CaptureStdout(); }
  ~Log() {
    text_ += testing::internal::GetCapturedStdout();
    if (testing::Test::HasFailure()) std::fputs(text_.c_str(), stdout);
  }
  // Fetching the captured output ends the capture, so a new one is started at once. The text is
  // accumulated, and each call returns everything since construction.
  std::string Text() {
    text_ += testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    return text_;
  }
  bool Has(const std::string& part) { return Text().find(part) != std::string::npos; }
  size_t Count(const std::string& part) {
    const std::string t = Text();
    size_t n = 0;
    for (size_t at = t.find(part); at != std::string::npos; at = t.find(part, at + 1)) ++n;
    return n;
  }
  // Without a Controller in the environment the count is 0.
  int32_t Level(int32_t level) {
    auto* control = static_cast<VURO_Object*>(env_->Get(ODL_ENTRY_CONTROLLER));
    return control ? VURO_CtlGetCount(control, level) : 0;
  }

 private:
  ODL_TEnvironment* env_;
  std::string text_;
};

// The operations a run sends, one text line each (the null consumer does the bookkeeping).
class Recorder : public ODL_TNull {
 public:
  explicit Recorder(ODL_TEnvironment* env) : ODL_TNull(env) {}
  // A line is the operation's name followed by its values, separated by blanks.
  std::vector<std::string> ops;
  // One entry for each "Xfrm" line, in the same order, since that line carries no numbers.
  std::vector<std::vector<double>> matrices;
  // Called at each BEGINPAGE (tests that stop or quit a job from inside).
  std::function<void()> onBeginPage;

  // Numbers and booleans are read through the pointer, which must not be null; for texts and
  // objects the pointer is the value itself and may be null.
  static std::string Value(void* value, int32_t type) {
    switch (type) {
      case ODL_TYPE_INT:
        return std::to_string(*static_cast<int32_t*>(value));
      case ODL_TYPE_BOOLEAN:
        return *static_cast<int32_t*>(value) ? "true" : "false";
      case ODL_TYPE_REAL: {
        char b[32];
        // %g keeps six significant digits, so 0.30000000000000004 is noted as 0.3 and 1234567 as
        // 1.23457e+06.
        std::snprintf(b, sizeof b, "%g", *static_cast<double*>(value));
        return b;
      }
      case ODL_TYPE_TEXT:
      case ODL_TYPE_TEXT2:
        return value ? std::string("(") + static_cast<const char*>(value) + ")" : "()";
      case ODL_TYPE_OBJECT:
      case ODL_TYPE_OBJECT_GIVEN:
        return Container(static_cast<VURO_Object*>(value));
      case ODL_TYPE_NONE:
        return "null";
      default:
        return "ptr";
    }
  }
  // Nested containers are written by recursion through Value. An array of 1 and 2 gives "[ 1 2 ]",
  // a Dict with A = 1 gives "<< /A 1 >>". Whatever is not a Dict is read as an array.
  static std::string Container(VURO_Object* o) {
    if (!o) return "null";
    const bool dict = VURO_IsA(o, "Dict");
    std::string s = dict ? "<<" : "[";
    const int32_t n = reinterpret_cast<VURO_Array*>(o)->size;
    for (int32_t i = 0; i < n; ++i) {
      void* v = nullptr;
      int32_t kind = 0;
      VURO_ArGetAt(o, &v, &kind, i);
      if (dict) s += std::string(" /") + (VURO_DiGetStringSymbol(o, i) ? VURO_DiGetStringSymbol(o, i) : "?");
      s += " " + Value(v, kind);
    }
    return s + (dict ? " >>" : " ]");
  }
  void JobStructure(const char* name, void* value, int32_t type) override {
    ops.push_back(std::string("JobStructure ") + name + " " + Value(value, type));
    ODL_TNull::JobStructure(name, value, type);
    // Called after the null consumer has handled the operation, so the page is already booked when
    // the hook stops the job.
    if (onBeginPage && std::string(name) == "BEGINPAGE") onBeginPage();
  }
  void JobInfo(const char* key, void* value, int32_t type) override {
    // The packet's text is left out, so the line is the same whatever the ticket holds.
    ops.push_back(std::string("JobInfo ") + key + " " + (std::string(key) == "XMP" ? "ticket" : Value(value, type)));
    ODL_TNull::JobInfo(key, value, type);
  }
  void Xfrm(const double m[6]) override {
    matrices.emplace_back(m, m + 6);
    ops.push_back("Xfrm");
    ODL_TNull::Xfrm(m);
  }
  void SetScreenRegister(double x, double y, double angle) override {
    char b[96];
    std::snprintf(b, sizeof b, "SetScreenRegister %g %g %g", x, y, angle);
    ops.push_back(b);
    ODL_TNull::SetScreenRegister(x, y, angle);
  }
  void DefColorant(int32_t index, const char* kind, const char* name, const ColorantAttributes* a) override {
    ops.push_back("DefColorant " + std::to_string(index) + " " + kind + " " + name);
    ODL_TNull::DefColorant(index, kind, name, a);
  }
  void SetColor(int32_t number, const int32_t* colorants, const double* values) override {
    ops.push_back("SetColor " + std::to_string(number) + " " + OpColour(colorants, values));
    ODL_TNull::SetColor(number, colorants, values);
  }
  int32_t ObjectImage(uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes, uint32_t request,
                      uint32_t instance, const OfferedDataMode* offered, RequestedDataMode* requested,
                      const ImageHints* hints) override {
    ops.push_back("ObjectImage " + std::to_string(planes));
    return ODL_TNull::ObjectImage(id, name, type, m, planes, request, instance, offered, requested, hints);
  }
  bool Has(const std::string& op) const {
    for (const auto& o : ops)
      if (o == op) return true;
    return false;
  }
  // Compares beginnings only: "SetColor 1" also counts "SetColor 12 ...", so end the prefix with a
  // blank where a number must match whole.
  size_t Count(const std::string& prefix) const {
    size_t n = 0;
    for (const auto& o : ops)
      if (o.rfind(prefix, 0) == 0) ++n;
    return n;
  }
  // The operations that begin with one of the prefixes, in order.
  std::vector<std::string> Only(const std::vector<std::string>& prefixes) const {
    std::vector<std::string> out;
    for (const auto& o : ops)
      for (const auto& p : prefixes)
        if (o.rfind(p, 0) == 0) {
          out.push_back(o);
          // An operation that fits several prefixes is listed once.
          break;
        }
    return out;
  }
};

inline Recorder* NewRecorder(ODL_TEnvironment* env) {
  auto* r = new Recorder(ODL_ContextAddRef(env));  // the constructor takes a reference handed over
  ODL_ConsumerAddRef(r);
  return r;
}

// The colour database the producer starts, open for a whole suite.
class PdfProducerTest : public testing::Test {
 public:
  // Public, so that fixtures not derived from this class, such as PlacedPdfTable, can call it from
  // their own suite set-up.
  static void SetUpTestSuite() {
    ColourDatabase::Open();
    // The PDF library's resource folders, in a data tree of the test's own.
    const std::filesystem::path root =
        std::filesystem::path(QX_TEST_TMP_DIR) / ("odlpdf-data-" + std::to_string(::getpid()));
    for (const char* sub : {"pdf/pdflib/Resource/Cmap", "pdf/pdflib/Resource/Font", "pdf/pdflib/Resource/Unicode"})
      std::filesystem::create_directories(root / sub);
    hadData() = std::getenv("QX_DAT") != nullptr;
    // Copied into a string, because the pointer getenv returns may no longer hold after the setenv
    // below.
    if (hadData()) savedData() = std::getenv("QX_DAT");
    setenv("QX_DAT", root.c_str(), 1);
  }
  static void TearDownTestSuite() {
    ColourDatabase::Close();
    // A variable that was absent is removed again, not left behind as an empty one.
    if (hadData())
      setenv("QX_DAT", savedData().c_str(), 1);
    else
      unsetenv("QX_DAT");
  }
  static bool& hadData() {
    static bool value = false;
    return value;
  }
  static std::string& savedData() {
    static std::string value;
    return value;
  }

 protected:
  void SetUp() override {
    env = ODL_ContextAddRef(new ODL_TEnvironment());
    recorder = NewRecorder(env);  // the recorder prepares the environment (its Controller)
    producer = ODLP_TPDF_Create(ODL_ContextAddRef(env));
    const int32_t none = 0;
    producer->SetOption("SCREEN", &none, ODL_TYPE_INT);
  }
  void TearDown() override {
    // Released in the reverse order of SetUp, the environment last.
    ODL_ObjectRelease(producer);
    ODL_ConsumerRelease(recorder);
    ODL_ContextRelease(env);
  }
  void Run(const std::string& file) {
    producer->SetOption("INFILE", file.c_str(), ODL_TYPE_TEXT2);
    // Emptied so that the lists hold this run's operations only; a hook in onBeginPage stays set
    // for later runs.
    recorder->ops.clear();
    recorder->matrices.clear();
    // Lets a test compare the depth after the run with this one, to see that saves and restores
    // balance.
    depthBefore = recorder->GstateDepth();
    // An added reference goes with the call; the test keeps its own until TearDown and can read
    // the recorder afterwards.
    producer->Run(ODL_ConsumerAddRef(recorder));
  }
  void SetInt(const char* name, int32_t v) { producer->SetOption(name, &v, ODL_TYPE_INT); }
  void SetText(const char* name, const std::string& v) { producer->SetOption(name, v.c_str(), ODL_TYPE_TEXT2); }

  ODL_TEnvironment* env = nullptr;
  Recorder* recorder = nullptr;
  ODLP_TPDF* producer = nullptr;
  int32_t depthBefore = 0;
};

}  // namespace pdftest
