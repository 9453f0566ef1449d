// Tone-curve files of the curve library. The first byte picks the kind, the rest is the file:
//   0 dot-gain curve (binary ".dgc" or XML ".dgcx"), 1 old Dotra curve record, 2 DGC record
//   file, 3 DGC record text block, 4 screen set, 5 Tonewright strategy, 6 Curvallo curve set,
//   7 transfer-curve set, 8 patch file (rows of 1..4 values), 9 patch curve, 10 measured-value
//   text file (decimal point), 11 the same with decimal comma, 12 measured-value text in memory.
// A curve that loads is evaluated at a few tones and written out again into the curve root
// (temporary file and rename); the written file must load again. Where the file form keeps the
// values exactly (a curve written from a written curve, DGC records and their text blocks),
// the reloaded curve must evaluate the same.
//
// The curve root is a per-process scratch folder holding two dot-gain curves made at start
// ("a.dgc", "refdgc/r.dgc"), so that strategies naming them load a curve. QXFUZZ_MAKE_SEEDS=<dir>
// writes seed inputs made with the library into <dir> and exits; QXFUZZ_TRACE=1 prints the status
// of every curve loaded, QXFUZZ_WRITTEN=<path> keeps the images a round trip wrote (<path>.1, .2).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <reuse/reuse_error.h>

#include "ccurve_api.h"
#include "ccurve_api_tree.h"
#include "ccurve_curve.h"
#include "ccurve_cvstrategy.h"
#include "ccurve_dgc.h"
#include "ccurve_dgcv0.h"
#include "ccurve_dud.h"
#include "ccurve_lib.h"
#include "ccurve_messages.h"
#include "ccurve_scrdgc.h"
#include "ccurve_twpro.h"
#include "ccurve_twpro_select.h"
#include "ccurve_vocab.h"
#include "dgcif.h"
#include "file_double.h"
#include "fuzz_util.h"
#include "patch_curve.h"

using namespace CCurve;

namespace {

enum Mode : int {
  kDgc,
  kDgcV0,
  kRecordFile,
  kRecordText,
  kScreenSet,
  kTonewright,
  kCurvalloSet,
  kTransferSet,
  kPatchFile,
  kPatchCurve,
  kMeasuredPoint,
  kMeasuredComma,
  kMeasuredText,
  kModes
};

using qxfuzz::Check;

const double kTones[] = {0, 0.5, 12.5, 37.5, 50, 81, 99.5, 100};

// A dot-gain curve with a few measured pairs, in the given form.
std::string MakeDgcImage(CCurve_TLib* lib, DGC_TDGC::FileForm form) {
  DGC_TDGC dgc(lib);
  const double nominal[] = {10, 50, 90}, measured[] = {14, 62, 94};
  dgc.AddMeasuredValues(3, nominal, measured, false);
  dgc.SetForm(form);
  char* bytes = nullptr;
  const int32_t n = dgc.GetBytestream(&bytes);
  std::string image = n > 0 && bytes ? std::string(bytes, size_t(n)) : std::string();
  std::free(bytes);
  return image;
}

struct Env {
  CCurve_TLib* lib = nullptr;
  std::string root;  // ends with '/'
};

Env& TheEnv() {
  static Env env = [] {
    Env e;
    reuse_set_error_mode(REUSE_ERRMODE_KEEP_LAST);
    SetMessageSink(nullptr);
    e.root = qxfuzz::ScratchDir() + "/dgc/";
    qxos::MakeDirectories(e.root + "refdgc");
    e.lib = CCurve_InitWithRootDir(e.root.c_str());
    if (!e.lib) std::abort();
    e.lib->SetCurvalloEnabled(1);
    const std::string a = MakeDgcImage(e.lib, DGC_TDGC::kBinaryForm);
    const std::string r = MakeDgcImage(e.lib, DGC_TDGC::kXmlForm);
    if (a.empty() || r.empty() || e.lib->WriteResourceBytes("a.dgc", kKindRoot, a.data(), a.size()) != 0 ||
        e.lib->WriteResourceBytes("r.dgc", kKindReference, r.data(), r.size()) != 0)
      std::abort();
    return e;
  }();
  return env;
}

// Values of a curve at the test tones for a cyan separation (NaN where it cannot answer).
std::vector<double> Evaluate(TCurve& c) {
  CCurve_TContext ctx;
  ctx.inkName = ctx.generalInkName = "Cyan";
  ctx.inkBookName = "process";
  ctx.dotShape = "Round";
  ctx.ruling = 133;
  ctx.angle = 45;
  std::vector<double> out;
  try {
    for (double t : kTones) out.push_back(c.GetCompensationValue(t, &ctx));
    for (double t : kTones) out.push_back(c.GetDotGainValue(t, &ctx));
    double table[11];
    if (c.GetCompensationTable(11, table, &ctx) == 0) out.insert(out.end(), table, table + 11);
    if (c.GetDotGainTable(11, table, &ctx) == 0) out.insert(out.end(), table, table + 11);
    (void)c.GetTone(42.0, &ctx);
    double values[3];
    (void)c.GetCompensationValues(3, kTones + 2, values, &ctx);
    (void)c.GetDotGainValues(3, kTones + 2, values, &ctx);
    if (auto* seg = static_cast<CCurve_TSegment*>(c.GetCurveSegments(0, &ctx))) CCurve_FreeSegmentList(seg);
  } catch (const ContextException&) {
  }
  std::vector<std::string> files;
  c.ListFiles(files);
  return out;
}

bool SameValues(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i]))) continue;
    if (!(std::fabs(a[i] - b[i]) <= 1e-9 * (1 + std::fabs(a[i])))) {
      std::fprintf(stderr, "value %zu: %.17g vs %.17g\n", i, a[i], b[i]);
      return false;
    }
  }
  return true;
}

// The curve's file image, or "" when it gives none.
std::string Image(TCurve& c) {
  char* bytes = nullptr;
  const int32_t n = c.GetBytestream(&bytes);
  std::string image = n > 0 && bytes ? std::string(bytes, size_t(n)) : std::string();
  std::free(bytes);
  return image;
}

// Writes the image into the curve root and reads it back through the library.
std::string WriteAndReadBack(const std::string& image, const char* name) {
  Env& env = TheEnv();
  Check(env.lib->WriteResourceBytes(name, kKindRoot, image.data(), image.size()) == 0,
        "a curve image can be written into the curve root");
  size_t length = 0;
  char* bytes = env.lib->ReadResourceBytes(name, kKindRoot, &length);
  Check(bytes != nullptr, "a written curve file can be read");
  std::string back(bytes, length);
  std::free(bytes);
  std::remove((env.root + name).c_str());
  Check(back == image, "a written curve file holds the image");
  return back;
}

using Loader = std::unique_ptr<TCurve> (*)(const std::string&);

template <class T>
std::unique_ptr<TCurve> Load(const std::string& image) {
  // An exact-size copy, so that a read past the end is seen.
  std::unique_ptr<char[]> copy(new char[image.size() ? image.size() : 1]);
  std::memcpy(copy.get(), image.data(), image.size());
  std::unique_ptr<TCurve> curve(new T(copy.get(), image.size(), TheEnv().lib));
  static const bool trace = std::getenv("QXFUZZ_TRACE") != nullptr;
  if (trace) std::fprintf(stderr, "curve of kind %d: status %d\n", curve->GetKind(), curve->status);
  return curve;
}

// Evaluates a loaded curve, writes it, loads the written file (which must load), and checks
// that a curve written from the written file evaluates as the first reload did.
void RoundTrip(TCurve& c, Loader load, const char* name) {
  (void)Evaluate(c);
  const std::string first = Image(c);
  if (first.empty()) return;
  const std::string back = WriteAndReadBack(first, name);
  std::unique_ptr<TCurve> again = load(back);
  if (!IsUsableStatus(again->status)) std::fprintf(stderr, "reload status %d\n", again->status);
  Check(IsUsableStatus(again->status), "a curve file the library wrote loads again");
  Check(again->GetKind() == c.GetKind(), "a written curve loads as the same kind");
  const std::vector<double> v1 = Evaluate(*again);
  const std::string second = Image(*again);
  Check(!second.empty(), "a reloaded curve can be written again");
  qxfuzz::KeepWritten(first, ".1");  // both written images, where QXFUZZ_WRITTEN says
  qxfuzz::KeepWritten(second, ".2");
  std::unique_ptr<TCurve> third = load(WriteAndReadBack(second, name));
  Check(IsUsableStatus(third->status), "a curve written twice loads again");
  Check(SameValues(v1, Evaluate(*third)), "a curve written from a written file evaluates the same");
}

void DgcCurve(const std::string& image) {
  std::unique_ptr<TCurve> c = Load<DGC_TDGC>(image);
  if (!IsUsableStatus(c->status)) return;
  auto& dgc = static_cast<DGC_TDGC&>(*c);
  const int32_t pairs = dgc.MeasuredCount();
  char* text = nullptr;
  if (dgc.WriteAscii(&text, ',') > 0) std::free(text);
  RoundTrip(*c, &Load<DGC_TDGC>, dgc.Form() == DGC_TDGC::kBinaryForm ? "out.dgc" : "out.dgcx");
  // The other form as well.
  dgc.SetForm(dgc.Form() == DGC_TDGC::kBinaryForm ? DGC_TDGC::kXmlForm : DGC_TDGC::kBinaryForm);
  const std::string other = Image(dgc);
  if (!other.empty()) {
    std::unique_ptr<TCurve> back = Load<DGC_TDGC>(WriteAndReadBack(other, "other.dgc"));
    Check(IsUsableStatus(back->status), "a curve written in the other form loads again");
    (void)pairs;
    (void)Evaluate(*back);
  }
}

void OldDgc(const std::string& image) {
  std::unique_ptr<TCurve> c = Load<DGC_TDGCV0>(image);
  if (!IsUsableStatus(c->status)) return;
  (void)Evaluate(*c);
  auto& old = static_cast<DGC_TDGCV0&>(*c);
  (void)old.MeasuredPairs();
  (void)old.ReferenceName();
  (void)old.UsedMeasuredBytes();
  // Saving converts to a current curve.
  DGC_TDGC converted(old, TheEnv().lib);
  if (IsUsableStatus(converted.status)) RoundTrip(converted, &Load<DGC_TDGC>, "conv.dgc");
}

struct RecordFree {
  void operator()(dgcif_record* r) const { dgcif_free(r); }
};
using Record = std::unique_ptr<dgcif_record, RecordFree>;

void CheckRecord(const dgcif_record* r) {
  double in[5] = {0, 25, 50, 75, 100}, out[5];
  (void)dgcif_table(r, in, out, 5);
  double y = 0;
  (void)dgcif_value(r, 37.5, &y);
  (void)dgcif_value(r, -3, &y);
  (void)dgcif_value(r, 1e300, &y);
  Record inv(dgcif_invert(r));
  Record copy(dgcif_copy(r));
  // A copy holds lineature, angle and values (the rest of a record is unused).
  Check(copy && dgcif_lineature(copy.get()) == dgcif_lineature(r) && dgcif_angle(copy.get()) == dgcif_angle(r) &&
            std::memcmp(dgcif_values(copy.get()), dgcif_values(r), DGCIF_STEPS) == 0,
        "a copied record is the same");
  // Text block and file forms keep the record.
  char text[DGCIF_TEXT_SIZE + 1] = {};
  size_t position = 0;
  if (dgcif_to_text(r, text, &position) == 0) {
    size_t consumed = 0;
    std::unique_ptr<char[]> exact(new char[DGCIF_TEXT_SIZE]);
    std::memcpy(exact.get(), text, DGCIF_TEXT_SIZE);
    Record back(dgcif_new2(exact.get(), DGCIF_TEXT_SIZE, &consumed));
    Check(back != nullptr, "a written record text block reads again");
    Check(dgcif_lineature(back.get()) == dgcif_lineature(r) && dgcif_angle(back.get()) == dgcif_angle(r) &&
              std::memcmp(dgcif_values(back.get()), dgcif_values(r), DGCIF_STEPS) == 0,
          "a record text block keeps lineature, angle and values");
  }
  const std::string dir = qxfuzz::ScratchDir();
  const std::string file = dir + "/rec.dgc", patch = dir + "/rec.patch", grad = dir + "/rec.txt";
  if (dgcif_write(r, file.c_str()) == 0) {
    Record back(dgcif_read(file.c_str()));
    Check(back != nullptr, "a written record file reads again");
    Check(dgcif_lineature(back.get()) == dgcif_lineature(r) && dgcif_angle(back.get()) == dgcif_angle(r) &&
              std::memcmp(dgcif_values(back.get()), dgcif_values(r), DGCIF_STEPS) == 0,
          "a record file keeps lineature, angle and values");
    if (dgcif_to_patch_file(file.c_str(), patch.c_str()) == 0) {
      PATCH_CURVE* pc = patch_curve_new(patch.c_str(), 0, 0, 100);
      Check(pc != nullptr, "the patch file of a record opens as a patch curve");
      double v = 0;
      (void)patch_curve_eval(pc, 50, &v);
      patch_curve_free(pc);
    }
  }
  (void)dgcif_write_ascii_gradation(r, grad.c_str());
  std::remove(file.c_str());
  std::remove(patch.c_str());
  std::remove(grad.c_str());
}

void RecordFile(const std::uint8_t* data, std::size_t size) {
  const std::string path = qxfuzz::WriteInput("in.dgc", data, size);
  Record r(dgcif_read(path.c_str()));
  if (r) CheckRecord(r.get());
}

void RecordText(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<char[]> exact(new char[size ? size : 1]);
  if (size) std::memcpy(exact.get(), data, size);
  size_t consumed = 0;
  Record r(dgcif_new2(exact.get(), size, &consumed));
  if (!r) return;
  Check(consumed <= size, "a text block is read within its text");
  CheckRecord(r.get());
}

void PatchFile(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return;
  const int per_row = 1 + data[0] % 4;
  const std::string path = qxfuzz::WriteInput("in.patch", data + 1, size - 1);
  PATCH_FILE* pf = patch_file_open(path.c_str(), per_row, 0);
  if (!pf) return;
  (void)patch_file_count(pf);
  const std::string out = qxfuzz::ScratchDir() + "/out.patch";
  PATCH_FILE* written = patch_file_open(out.c_str(), per_row, 1);
  Check(written != nullptr, "a new patch file can be made");
  std::map<std::string, std::vector<double>> rows;
  int state = 0;
  std::vector<double> row(size_t(per_row) + 1, 0.0);
  while (const char* name = patch_file_next_row(pf, &state, row.data())) {
    if (patch_file_add_row(written, name, row.data()) == 0) rows[name] = row;
  }
  patch_file_close(pf);
  Check(patch_file_flush(written) == 0, "a patch file can be written");
  patch_file_close(written);
  PATCH_FILE* again = patch_file_open(out.c_str(), per_row, 0);
  Check(again != nullptr, "a written patch file opens again");
  state = 0;
  size_t count = 0;
  while (const char* name = patch_file_next_row(again, &state, row.data())) {
    Check(rows.count(name) != 0, "a written patch file holds only the patches added");
    ++count;
  }
  Check(count == rows.size(), "every patch written reads again");
  patch_file_close(again);
  std::remove(out.c_str());
}

void PatchCurve(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return;
  const double low = data[0] & 1 ? 100 : 0, high = data[0] & 1 ? 0 : 100;
  const std::string path = qxfuzz::WriteInput("in.patch", data + 1, size - 1);
  PATCH_CURVE* pc = patch_curve_new(path.c_str(), 0, low, high);
  if (!pc) return;
  double y = 0;
  for (double x : kTones) (void)patch_curve_eval(pc, x, &y);
  (void)patch_curve_count(pc);
  (void)patch_curve_add(pc, 33, 44);
  (void)patch_curve_write(pc);
  patch_curve_free(pc);
  PATCH_CURVE* again = patch_curve_new(path.c_str(), 0, low, high);
  Check(again != nullptr, "a written patch curve opens again");
  patch_curve_free(again);
}

void MeasuredFile(const std::uint8_t* data, std::size_t size, char separator) {
  const std::string path = qxfuzz::WriteInput("in.txt", data, size);
  std::unique_ptr<TCurve> c(DGC_TDGC::ImportMeasuredValuesFile(path.c_str(), separator, TheEnv().lib));
  if (c && IsUsableStatus(c->status)) RoundTrip(*c, &Load<DGC_TDGC>, "imported.dgcx");
}

void MeasuredText(const std::uint8_t* data, std::size_t size) {
  const std::string text = qxfuzz::AsText(data, size);
  std::unique_ptr<TCurve> c(DGC_TDGC::ImportMeasuredValuesText(text.c_str(), TheEnv().lib));
  if (c && IsUsableStatus(c->status)) RoundTrip(*c, &Load<DGC_TDGC>, "imported.dgcx");
}

void MakeSeeds(const std::string& dir) {
  CCurve_TLib* lib = TheEnv().lib;
  qxfuzz::WriteSeed(dir, "dgc_binary", kDgc, MakeDgcImage(lib, DGC_TDGC::kBinaryForm));
  {
    dgcif_record* r = dgcif_new(133, 45, nullptr, 0, 1);
    char text[DGCIF_TEXT_SIZE + 1] = {};
    size_t position = 0;
    dgcif_to_text(r, text, &position);
    dgcif_free(r);
    qxfuzz::WriteSeed(dir, "record_text", kRecordText, std::string(text, DGCIF_TEXT_SIZE));
  }
  qxfuzz::WriteSeed(dir, "screen_set", kScreenSet,
                    "[general]\ndots=Round\n[round]\nnum=2\nmodulo=90\n1=133,45,a,a\n2=150,15,a,NONE\n");
  qxfuzz::WriteSeed(dir, "transfer_set", kTransferSet,
                    "<?xml version=\"1.0\"?>\n<TransferCurveSet version=\"1.0\">\n"
                    "<TransferCurve Separation=\"Cyan\" Curve=\"0 0 0.5 0.6 1 1\"/>\n"
                    "<TransferCurve Separation=\"All\" Curve=\"0 0 50 40 100 100\"/>\n</TransferCurveSet>\n");
  {
    // A Tonewright strategy with one ink node naming the curve "a".
    CCurve_TResource* tw = CCurve_NewStrategy(lib, "tw");
    char path[300];
    if (!tw || CCurve_InsertNode(lib, tw, "", 'I', "process", "Cyan", path, sizeof path) != 0) std::abort();
    qxfuzz::WriteSeed(dir, "tonewright", kTonewright, Image(*tw->GetCurve()));
    CCurve_FreeResource(lib, tw);
  }
  // A curve set with the part of the document type its elements need (the whole one is
  // several kilobytes).
  qxfuzz::WriteSeed(dir, "curvallo_set", kCurvalloSet,
                    std::string(Vocab::kXmlDeclaration) +
                        "<!DOCTYPE colDgc_xml [\n"
                        "<!ELEMENT colDgc_xml (administration, strategy)>\n"
                        "<!ATTLIST colDgc_xml version CDATA #REQUIRED>\n"
                        "<!ELEMENT administration (creationDate, modificationDate, annotation, tags)>\n"
                        "<!ELEMENT creationDate (#PCDATA)>\n<!ELEMENT modificationDate (#PCDATA)>\n"
                        "<!ELEMENT annotation (#PCDATA)>\n<!ELEMENT tags (NONE)>\n"
                        "<!ELEMENT strategy (NONE | ink*)>\n"
                        "<!ATTLIST strategy isExpanded (true|false) \"true\">\n"
                        "<!ELEMENT ink (NONE | CVCurve | CVCurveAdv)>\n"
                        "<!ATTLIST ink name CDATA #REQUIRED inkBookName CDATA #REQUIRED inkName CDATA #REQUIRED>\n"
                        "<!ELEMENT CVCurve EMPTY>\n"
                        "<!ATTLIST CVCurve series CDATA #REQUIRED midpoint CDATA #REQUIRED minimum CDATA #REQUIRED "
                        "maximum CDATA #REQUIRED>\n"
                        "<!ELEMENT CVCurveAdv EMPTY>\n"
                        "<!ATTLIST CVCurveAdv series CDATA #REQUIRED midpoint CDATA #REQUIRED minimum CDATA #REQUIRED "
                        "maximum CDATA #REQUIRED keep0 CDATA #IMPLIED shapeHL CDATA #IMPLIED keep100 CDATA #IMPLIED "
                        "shapeSH CDATA #IMPLIED>\n"
                        "<!ELEMENT NONE EMPTY>\n]>\n"
                        "<colDgc_xml version=\"1.0\"><administration><creationDate>01Jan2026</creationDate>"
                        "<modificationDate>02Jan2026</modificationDate><annotation>x</annotation>"
                        "<tags><NONE/></tags></administration><strategy isExpanded=\"false\">"
                        "<ink name=\"Cyan\" inkBookName=\"process\" inkName=\"Cyan\"><CVCurve series=\"b\" "
                        "midpoint=\"30\" minimum=\"0.0000000\" maximum=\"1.0000000\"/></ink>"
                        "<ink name=\"Other Inks\" inkBookName=\"\" inkName=\"Other Inks\">"
                        "<CVCurveAdv series=\"e\" midpoint=\"55\" minimum=\"0.05\" maximum=\"0.95\" keep0=\"0.1\" "
                        "shapeHL=\"10\" keep100=\"0.5\" shapeSH=\"20\"/></ink>"
                        "</strategy></colDgc_xml>\n");
  // Extra seeds for a work corpus (not committed: at most six seeds are kept per target).
  if (std::getenv("QXFUZZ_MORE_SEEDS")) {
    qxfuzz::WriteSeed(dir, "patch_file", kPatchFile,
                      std::string(1, '\1') + "[patches]\np0= 0.000  1.000 \np50= 0.400  0.500 \n");
    qxfuzz::WriteSeed(dir, "measured", kMeasuredPoint, "tone measured\n10 14.5\n50 62\n90 94.25\nend\n");
  }
}

}  // namespace

// The system's Xerces-C DTD scanner leaks the content-model nodes it had built when a malformed
// element declaration ends the scan (inside the parse call; the parser itself is deleted).
// Allocation stacks are taken by the slow unwinder, which walks through Xerces-C (built without
// frame pointers) and so sees the scanner's frame; eight frames keep it fast enough (replay a
// leak with ASAN_OPTIONS=malloc_context_size=30 for the whole stack).
extern "C" const char* __lsan_default_suppressions() { return "leak:xercesc_3_2::DTDScanner::scanChildren\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0:malloc_context_size=8"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)TheEnv();
  qxfuzz::MakeSeedsWhenAsked(MakeSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 1u << 16) return 0;
  (void)TheEnv();
  const int mode = data[0] % kModes;
  ++data;
  --size;
  const std::string image(reinterpret_cast<const char*>(data), size);
  switch (mode) {
    case kDgc:
      DgcCurve(image);
      break;
    case kDgcV0:
      OldDgc(image);
      break;
    case kRecordFile:
      RecordFile(data, size);
      break;
    case kRecordText:
      RecordText(data, size);
      break;
    case kScreenSet: {
      std::unique_ptr<TCurve> c = Load<DGC_TScrDGC>(image);
      if (IsUsableStatus(c->status)) {
        (void)Evaluate(*c);
        // Screen sets are read only; they convert to a Tonewright strategy.
        DGC_TTWProStrategy tw(static_cast<DGC_TScrDGC&>(*c), TheEnv().lib);
        if (IsUsableStatus(tw.status)) RoundTrip(tw, &Load<DGC_TTWProStrategy>, "conv.twpro");
      }
      break;
    }
    case kTonewright: {
      std::unique_ptr<TCurve> c = Load<DGC_TTWProStrategy>(image);
      if (IsUsableStatus(c->status)) RoundTrip(*c, &Load<DGC_TTWProStrategy>, "out.twpro");
      break;
    }
    case kCurvalloSet: {
      std::unique_ptr<TCurve> c = Load<DGC_TCurvalloStrategy>(image);
      if (IsUsableStatus(c->status)) RoundTrip(*c, &Load<DGC_TCurvalloStrategy>, "out.cvset");
      break;
    }
    case kTransferSet: {
      std::unique_ptr<TCurve> c = Load<DGC_TTEDStrategy>(image);
      if (IsUsableStatus(c->status)) RoundTrip(*c, &Load<DGC_TTEDStrategy>, "out.dud");
      break;
    }
    case kPatchFile:
      PatchFile(data, size);
      break;
    case kPatchCurve:
      PatchCurve(data, size);
      break;
    case kMeasuredPoint:
      MeasuredFile(data, size, '.');
      break;
    case kMeasuredComma:
      MeasuredFile(data, size, ',');
      break;
    case kMeasuredText:
      MeasuredText(data, size);
      break;
  }
  return 0;
}
