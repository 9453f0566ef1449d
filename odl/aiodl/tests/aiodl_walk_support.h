// Shared pieces of the art walk's tests: a consumer that writes every structure, form, clip and
// painted path of the stream as one line, and the host document the walk runs in.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "aiodl/aiodl_object.h"
#include "odl/odl_nullclass.h"
#include "odl/zrm_shading.h"
#include "odlpai_test_support.h"
#include "qxhost/document.h"
#include "vuro/array_baseclass.h"
#include "zrw_aisuitemanager.h"
#include "zrw_suites.h"

namespace walktest {

// A stream dictionary or array as text: {key=value,...}, [v,...]; integers and booleans as
// numbers, reals with three decimals.
inline std::string Dump(VURO_Object* object, int depth = 0);
// Calls back into Dump for nested objects, so the two recurse into each other. The kind decides
// how the untyped pointer is read, and a kind without a case prints as "?" instead of being
// dereferenced.
inline std::string DumpValue(void* value, int32_t kind, int depth) {
  char t[48];
  switch (kind) {
    case kVURO_Integer:
    case kVURO_Boolean:
      return std::to_string(*static_cast<int32_t*>(value));
    case kVURO_Double:
      std::snprintf(t, sizeof(t), "%.3f", *static_cast<double*>(value));
      return t;
    case kVURO_String:
    case kVURO_StringCopy:
      return static_cast<const char*>(value);
    case kVURO_Object:
    case kVURO_ObjectCopy:
      return Dump(static_cast<VURO_Object*>(value), depth + 1);
    default:
      return "?";
  }
}
// Null objects and nesting deeper than 8 both print as "null"; the depth limit also ends the
// recursion when an object contains itself. Anything that is not a "Dict" is read as an array.
inline std::string Dump(VURO_Object* object, int depth) {
  if (!object || depth > 8) return "null";
  std::string out;
  if (VURO_IsA(object, "Dict")) {
    out = "{";
    for (int32_t i = 0;; ++i) {
      // Keys are fetched by position until the host returns none, so the text follows the host's
      // key order rather than an alphabetical one.
      const char* key = VURO_DiGetStringSymbol(object, i);
      if (!key) break;
      void* v = nullptr;
      int32_t kind = 0;
      VURO_DiGetStringKey(object, &v, &kind, key);
      if (i) out += ",";
      out += std::string(key) + "=" + DumpValue(v, kind, depth);
    }
    return out + "}";
  }
  out = "[";
  for (int32_t i = 0;; ++i) {
    void* v = nullptr;
    int32_t kind = 0;
    // The length is not asked for: a failing read or a null entry ends the list.
    if (VURO_ArGetAt(object, &v, &kind, i) != 0 || kind == kVURO_Null) break;
    if (i) out += ",";
    out += DumpValue(v, kind, depth);
  }
  return out + "]";
}

// Magnitudes below 5e-10 print as plain 0, so rounding residue such as -1e-17 cannot make two
// equal lines differ. %g keeps six significant digits: 123.45678 becomes 123.457.
inline std::string Num(double v) {
  char t[32];
  std::snprintf(t, sizeof(t), "%g", std::fabs(v) < 5e-10 ? 0.0 : v);
  return t;
}

// One painted or clipping path of the stream, with its paint.
struct Element {
  std::string op;                           // "fill", "eofill", "stroke", "clip", "eoclip"
  // Runs parallel to segments: a path with the ops "mlllh" has five entries here, the last one
  // empty because closing takes no coordinates.
  std::vector<std::vector<double>> points;  // per segment: the op letter's coordinates
  std::string segments;                     // the ops in order (m, l, c, h)
  std::vector<double> cmyk;                 // process tints 0..1, empty for a spot
  std::string spot;
  // Fraction 0..1 of the spot. It is not reset when a process colour follows, so it means
  // something only while spot is not empty.
  double tint = 0;
  double alpha = 1;
  int32_t blend = 0;
  bool overprint = false;
  double width = 0;
  int32_t cap = 0, join = 0;
  std::vector<double> dash;
  double phase = 0;
  // A shading paint: its type (2 axial, 3 radial, else 0) and its geometry on the page (x0, y0,
  // x1, y1, or x0, y0, r0, x1, y1, r1).
  int shadingType = 0;
  std::vector<double> shadingGeometry;
  // The shading's CMYK tints (0..1) at 101 even steps of its domain, from its function and the
  // colorant of each output; empty when an output is not a process colorant.
  std::vector<std::vector<double>> shadingCmyk;
  // A shading of one spot colorant: its name and its tints at the same steps.
  std::string shadingSpot;
  std::vector<double> shadingSpotTints;
};

// Consumer that records instead of writing output. The running state lives in two elements: path
// gathers the geometry since the last ObjectLineart, paint holds the current colour and stroke
// settings, and each painting or clipping call merges both into a new entry of elements plus one
// text line. Overrides that pass the call on to the base do so in addition to recording it.
class StreamLog : public ODL_TNull {
 public:
  explicit StreamLog(ODL_TEnvironment* env) : ODL_TNull(env) {}
  // The object is turned into text before the base gets it, so the line does not depend on what
  // the base does with the object. Other value types log the name alone.
  void JobStructure(const char* name, void* value, int32_t type) override {
    std::string line = name;
    if (type == ODL_TYPE_OBJECT_GIVEN && value) line += " " + Dump(static_cast<VURO_Object*>(value));
    lines.push_back(line);
    ODL_TNull::JobStructure(name, value, type);
  }
  void JobInfo(const char* key, void* value, int32_t type) override {
    lines.push_back(std::string("JobInfo ") + key +
                    (type == ODL_TYPE_OBJECT && value ? " " + Dump(static_cast<VURO_Object*>(value)) : ""));
    ODL_TNull::JobInfo(key, value, type);
  }
  // The log hands itself out as the body of the form, so whatever is drawn into the form lands in
  // the same lines and elements, between its DefProc and EndDefProc entries. Ids count up from 1,
  // because 0 is the answer for a refused form.
  uint32_t GblDefProc(const char* kind, VURO_Object* params, ODL_TBase** body) override {
    lines.push_back(std::string("DefProc ") + kind + " " + Dump(params));
    if (refuseForms) {
      if (body) *body = nullptr;
      return 0;
    }
    // The caller receives a reference of its own, separate from those already held on the log.
    if (body) *body = ODL_ConsumerAddRef(this);
    return ++procs;
  }
  void EndGblDefProc(uint32_t id) override { lines.push_back("EndDefProc " + std::to_string(id)); }
  void ExecProc(uint32_t id, VURO_Object*) override { lines.push_back("ExecProc " + std::to_string(id)); }
  void AIS(int32_t flag) override { lines.push_back("AIS " + std::to_string(flag)); }
  int32_t PopClip() override {
    lines.push_back("PopClip");
    return 0;
  }
  void SetSoftMask(const SoftMask* mask) override { lines.push_back(mask ? "SMask" : "SMask none"); }
  // Stored as kind, slash, name. The later lookups rely on that slash to tell where the name
  // begins.
  void DefColorant(int32_t index, const char* kind, const char* name, const ColorantAttributes* a) override {
    colorants[index] = std::string(kind) + "/" + name;
    ODL_TNull::DefColorant(index, kind, name, a);
  }
  void SetColor(int32_t number, const int32_t* colorants_, const double* values) override {
    // The colours stay known to the base: a shading is made from them.
    ODL_TNull::SetColor(number, colorants_, values);
    // Kept for every colour number, not just the painting one, because SampleShading later looks
    // up which colorant each output of a shading stands for.
    std::vector<int32_t>& slot = slotColorants[number];
    slot.clear();
    // The list ends at a zero, so 0 can never be a colorant index; values runs parallel to it.
    for (int i = 0; colorants_[i]; ++i) slot.push_back(colorants_[i]);
    // Only colour number 1 becomes the paint of the recorded elements; higher numbers serve
    // shadings alone.
    if (number != 1) return;
    // A plain colour replaces a shading paint. The old geometry and samples stay in place until
    // the next SetShadingColor, so shadingType has to be checked before reading them.
    paint.shadingType = 0;
    paint.cmyk.assign(4, 0.0);
    paint.spot.clear();
    bool process = true;
    for (int i = 0; colorants_[i]; ++i) {
      const std::string& c = colorants[colorants_[i]];
      static const char* kProcess[4] = {"Cyan", "Magenta", "Yellow", "Black"};
      bool found = false;
      // The name must fill everything after a slash: "X/Cyan" matches, "X/Light Cyan" does not,
      // since a space precedes its "Cyan". The size test comes first and keeps the index of that
      // preceding character in range.
      for (int k = 0; k < 4; ++k)
        if (c.size() > std::string(kProcess[k]).size() &&
            c.compare(c.size() - std::string(kProcess[k]).size(), std::string::npos, kProcess[k]) == 0 &&
            c[c.size() - std::string(kProcess[k]).size() - 1] == '/') {
          // Values arrive in percent: 50 is stored as 0.5.
          paint.cmyk[k] = values[i] / 100;
          found = true;
        }
      if (!found) {
        process = false;
        paint.spot = c.substr(c.find('/') + 1);
        paint.tint = values[i] / 100;
      }
    }
    // A single colorant outside the four process names empties the whole CMYK list, even when
    // process colorants were set beside it. An empty list is thus the mark of a spot paint.
    if (!process) paint.cmyk.clear();
  }
  // Needs the colours to have been set before, since the sampling reads slotColorants. A null
  // shading passes through the casts as null and ends up with type 0, as does any kind other than
  // axial and radial.
  void SetShadingColor(ZRMShading* shading, const double m[6]) override {
    paint.shadingGeometry.clear();
    paint.shadingCmyk.clear();
    paint.shadingSpot.clear();
    paint.shadingSpotTints.clear();
    paint.shadingType = shading ? shading->GetShadingType() : 0;
    const double* coords = nullptr;
    const double* domain = nullptr;
    if (auto* axial = dynamic_cast<ZRMAxialShading*>(shading)) coords = axial->GetCoords(), domain = axial->GetDomain();
    if (auto* radial = dynamic_cast<ZRMRadialShading*>(shading))
      coords = radial->GetCoords(), domain = radial->GetDomain();
    if (coords) SampleShading(*shading, domain);
    if (!coords) {
      paint.shadingType = 0;
      return ODL_TNull::SetShadingColor(shading, m);
    }
    // Applies the matrix to a point: with m = {2, 0, 0, 2, 10, 20}, the point (5, 5) lands on (20,
    // 30).
    auto onPage = [&](double x, double y) {
      paint.shadingGeometry.push_back(m[0] * x + m[2] * y + m[4]);
      paint.shadingGeometry.push_back(m[1] * x + m[3] * y + m[5]);
    };
    // Length of the transformed x unit vector, used for the radii. It is exact for rotation and
    // even scaling: {0, 2, -2, 0, 0, 0} gives 2.
    const double scale = std::hypot(m[0], m[1]);
    for (int end = 0; end < 2; ++end) {
      // Axial coordinates come in pairs and radial ones in triples with the radius last, so the
      // second end starts at index 2 or 3.
      const double* c = paint.shadingType == 2 ? coords + 2 * end : coords + 3 * end;
      onPage(c[0], c[1]);
      if (paint.shadingType == 3) paint.shadingGeometry.push_back(c[2] * scale);
    }
    ODL_TNull::SetShadingColor(shading, m);
  }
  // This and the following setters change only the running paint. Their values hold for later
  // elements until set again, while recorded elements keep their own copies.
  void ConstantAlpha(double alpha) override { paint.alpha = alpha; }
  void BlendMode(int32_t mode) override { paint.blend = mode; }
  void OverPrint(int32_t flag) override { paint.overprint = flag != 0; }
  void SetStrokeWidth(double w) override { paint.width = w; }
  void SetStrokeParams(int32_t cap, int32_t join, double) override { paint.cap = cap, paint.join = join; }
  void SetDash(uint32_t count, const double* lengths, double phase) override {
    paint.dash.assign(lengths, lengths + count);
    paint.phase = phase;
  }
  // The only place where the path is emptied. Filling and then stroking one object therefore
  // records two elements with the same geometry.
  int32_t ObjectLineart(uint32_t, double, double, LineartHints*) override {
    path = Element{};
    return 0;
  }
  void Moveto(double x, double y) override { Seg('m', {x, y}); }
  void Lineto(double x, double y) override { Seg('l', {x, y}); }
  void Curveto(double a, double b, double c, double d, double e, double f) override { Seg('c', {a, b, c, d, e, f}); }
  void ClosePath() override { Seg('h', {}); }
  // Modes other than these three leave no element and no line.
  void Render(int32_t mode) override {
    const char* op = mode == ODL_CONSUME_EO_FILL    ? "eofill"
                     : mode == ODL_CONSUME_NZW_FILL ? "fill"
                     : mode == ODL_CONSUME_STROKE   ? "stroke"
                                                    : nullptr;
    if (op) Paint(op);
  }
  // A clip is recorded like a paint, so its element also carries whatever colour and stroke
  // settings are current.
  void EOClip() override { Paint("eoclip"); }
  void NZWClip() override { Paint("clip"); }

  std::vector<std::string> lines;
  std::vector<Element> elements;
  std::map<int32_t, std::string> colorants;
  std::map<int32_t, std::vector<int32_t>> slotColorants;  // the colorants of each colour number
  // Set by a test before the walk to make GblDefProc turn down every form.
  bool refuseForms = false;
  uint32_t procs = 0;

 private:
  // Returns the position in the cmyk lists, 0 to 3, or -1 for any other colorant.
  static int ProcessIndex(const std::string& c) {
    static const char* kProcess[4] = {"Cyan", "Magenta", "Yellow", "Black"};
    for (int k = 0; k < 4; ++k) {
      const std::string name = std::string("/") + kProcess[k];
      if (c.size() >= name.size() && c.compare(c.size() - name.size(), std::string::npos, name) == 0) return k;
    }
    return -1;
  }
  // Output j of the shading is colour j + 1 at 100 % of one colorant.
  void SampleShading(const ZRMShading& shading, const double* domain) {
    const int n = shading.GetNumberOfColorComponents();
    std::vector<int> channel(static_cast<size_t>(n), -1);
    std::vector<double> out(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
      const auto it = slotColorants.find(j + 1);
      // An output whose colour was never set, or is mixed from several colorants, cannot be
      // assigned to one channel; the samples then stay empty.
      if (it == slotColorants.end() || it->second.size() != 1) return;
      const std::string& colorant = colorants[it->second[0]];
      channel[static_cast<size_t>(j)] = ProcessIndex(colorant);
      if (channel[static_cast<size_t>(j)] >= 0) continue;
      // One spot colorant alone: its tints.
      if (n != 1) return;
      paint.shadingSpot = colorant.substr(colorant.rfind('/') + 1);
      for (int k = 0; k <= 100; ++k) {
        // Both ends of the domain are included: for a domain of 2 to 4, k = 0 gives 2, k = 25
        // gives 2.5 and k = 100 gives 4.
        const double t = domain[0] + (domain[1] - domain[0]) * k / 100.0;
        shading.EvalFunction(&t, out.data());
        paint.shadingSpotTints.push_back(out[0]);
      }
      return;
    }
    // Every channel is 0 to 3 here, as the loop above returns at the first one that is not.
    for (int k = 0; k <= 100; ++k) {
      const double t = domain[0] + (domain[1] - domain[0]) * k / 100.0;
      shading.EvalFunction(&t, out.data());
      std::vector<double> cmyk(4, 0.0);
      // Adds rather than assigns, so two outputs on the same process colorant sum up.
      for (int j = 0; j < n; ++j)
        cmyk[static_cast<size_t>(channel[static_cast<size_t>(j)])] += out[static_cast<size_t>(j)];
      paint.shadingCmyk.push_back(cmyk);
    }
  }
  void Seg(char op, std::vector<double> v) {
    path.segments += op;
    path.points.push_back(std::move(v));
  }
  // Starts from a copy of the running paint and then puts in the op and geometry. The path itself
  // is kept for a further paint of the same object.
  void Paint(const char* op) {
    Element e = paint;
    e.op = op;
    e.segments = path.segments;
    e.points = path.points;
    elements.push_back(e);
    std::string line = std::string(op) + " " + path.segments;
    // The line names just the first point: a rectangle starting at (10, 20) may read "fill mlllh
    // 10,20". The check covers a path that is empty or begins with a close.
    if (!path.points.empty() && !path.points[0].empty())
      line += " " + Num(path.points[0][0]) + "," + Num(path.points[0][1]);
    lines.push_back(line);
  }
  Element path;
  Element paint;
};

// Anchor and both handles coincide, so segments between such corners are straight.
inline AIPathSegment Corner(double x, double y) { return {{x, y}, {x, y}, {x, y}, true}; }

// A spot colour of the document, simulated as CMYK 0, 100, 100, 0; null when the host refuses it.
inline AICustomColorHandle NewSpot(const char* name) {
  AICustomColor red{};
  red.kind = kCustomFourColor;
  red.c.f = {0, 1, 1, 0};
  red.flags = kCustomSpotColor;
  AICustomColorHandle spot = nullptr;
  if (sAICustomColorSuite->NewCustomColor(&red, ai::UnicodeString(name), &spot) != kNoErr) return nullptr;
  return spot;
}

// The host with the suites of the art walk and a CMYK document; the exporter with its consumer.
class WalkFixture : public ::testing::Test {
 protected:
  // Reads settings, width and height, so a derived fixture has to change them before calling this.
  void SetUp() override {
    doc = &StartHostDocument(settings,
                             {kSPBasicSuite,
                              kSPSuitesSuite,
                              kSPBlocksSuite,
                              kAIArtSuite,
                              kAILayerSuite,
                              kAIPathSuite,
                              kAIPathStyleSuite,
                              kAIBlendStyleSuite,
                              kAIMaskSuite,
                              kAIArtStyleSuite,
                              kAIArtStyleParserSuite,
                              kAIDictionarySuite,
                              kAIDictionaryIteratorSuite,
                              kAITagSuite,
                              kAIPlacedSuite,
                              kAICustomColorSuite,
                              kAIGradientSuite,
                              kAIDocumentSuite,
                              kAIPluginGroupSuite,
                              kAIColorConversionSuite,
                              kAIUserSuite,
                              kAINotifierSuite,
                              kAIUndoSuite,
                              kAIContextSuite,
                              kAIArtboardSuite,
                              kAILegacyTextConversionSuite,
                              kAIRasterSuite,
                              kAIExpandSuite,
                              kAIMeshSuite,
                              kAIMeshVertexSuite,
                              kAIPatternSuite,
                              kAISymbolSuite,
                              kAIHardSoftSuite},
                             width, height);
    // The walk's scenes are built from scratch: the new document's own layer goes.
    for (qxhost::Layer* l : std::vector<qxhost::Layer*>(doc->layers)) doc->deleteLayer(l);
    exporter = new ODLP_TAI(nullptr);
    ODL_ObjectAddRef(exporter);
    log = new StreamLog(ODL_ContextAddRef(exporter->Environment()));
    // The fixture's own reference keeps the log readable after Walk has cleared the consumers.
    ODL_ConsumerAddRef(log);
  }
  // The log is released before the exporter whose environment it was given, and the suites go
  // last.
  void TearDown() override {
    exporter->ClearConsumers();
    ODL_ConsumerRelease(log);
    ODL_ObjectRelease(exporter);
    ZRW_AISuiteManager::Instance().ReleaseAll();
  }
  // The walk alone, into the log.
  int32_t Walk() {
    // Adds a reference for the exporter. The log is not emptied between walks, so a second walk
    // appends to the first one's lines and elements.
    exporter->PushConsumer(ODL_ConsumerAddRef(log));
    exporter->Colors().PushColorantScope();
    // The result is held back so that the colorant scope is closed and the consumers are cleared
    // for a failed walk too.
    const int32_t result = ExportLayers(exporter);
    exporter->Colors().PopColorantScope();
    exporter->ClearConsumers();
    return result;
  }
  // Both colours and the stroke width are set even when the paint is off, so a test can switch the
  // stroke on later through strokePaint alone. The returned art can be adjusted further before the
  // walk.
  qxhost::Art& Rect(qxhost::Art& parent, double l, double t, double r, double b, bool fill = true,
                    bool stroke = false) {
    qxhost::Art& a = doc->addRect(parent, l, t, r, b);
    a.style.fillPaint = fill;
    a.style.fill.color.kind = kFourColor;
    a.style.fill.color.c.f = {0, 1, 1, 0};
    a.style.strokePaint = stroke;
    a.style.stroke.color.kind = kFourColor;
    a.style.stroke.color.c.f = {0, 0, 0, 1};
    a.style.stroke.width = 2;
    a.style.stroke.miterLimit = 4;
    return a;
  }
  qxhost::HostSettings settings;
  double width = 200, height = 200;
  qxhost::Document* doc = nullptr;
  ODLP_TAI* exporter = nullptr;
  StreamLog* log = nullptr;
};

}  // namespace walktest
