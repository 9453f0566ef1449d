// The art walk against MuPDF: a host scene of layers (one hidden, one locked), groups with
// clips, compound paths with holes, curves, open and closed strokes with caps, joins and dashes,
// spot fills with tints, overprint, opacity and blend modes, a trap layer, a linear and a radial
// gradient is exported into a recording
// consumer; the same scene is written as a twin PDF by reportlab (twin_pdf.py) and traced by
// `mutool trace`. Both must list the same fills, strokes and clips in the same order, with the
// same coordinates after the page matrix, CMYK values, spot names and tints, opacity, overprint,
// blend modes and stroke parameters; gradients as shadings with the same start and end points and
// the same colours at their stops.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "QuorKernelSuites.h"
#include "aiodl/aiodl_color.h"
#include "aiodl_walk_support.h"
#include "odl_mutool_support.h"

using walktest::Corner;
using walktest::Element;

namespace {

// The ink books' answer for the scene's spot colour.
ASInt32 FindBook(const char* colour, char* book, char* name) {
  if (std::strcmp(colour, "Test Red 123") != 0) return 1;
  std::strcpy(book, "QX Test Book");
  std::strcpy(name, "Test Red 123");
  return 0;
}

const char* const kPdfBlend[16] = {"Normal",     "Multiply",   "Screen",    "Overlay",   "Darken",     "Lighten",
                                   "ColorDodge", "ColorBurn",  "HardLight", "SoftLight", "Difference", "Exclusion",
                                   "Hue",        "Saturation", "Color",     "Luminosity"};

// The scene in paint order as the twin's operations: an independent walk of the host document
// (layers bottom first, children bottom first, clip groups as save, clip, content, restore and
// the clipping paths' strokes).
class TwinWriter {
 public:
  explicit TwinWriter(AICustomColorHandle spot) : spot_(spot) {}
  std::string Scene(const qxhost::Document& doc) {
    out_ << "{\"page\":[" << doc.width << "," << doc.height << "],\"ops\":[";
    for (auto it = doc.layers.rbegin(); it != doc.layers.rend(); ++it)
      if ((*it)->visible) Children(*(*it)->group);
    out_ << "]}";
    return out_.str();
  }

 private:
  void Op(const std::string& text) {
    out_ << (first_ ? "" : ",") << text;
    first_ = false;
  }
  void Children(const qxhost::Art& group) {
    for (auto it = group.children.rbegin(); it != group.children.rend(); ++it) Art(**it);
  }
  static bool Clipping(const qxhost::Art& a) { return (a.attrs & kArtIsClipMask) || a.style.clip; }
  void Art(const qxhost::Art& a) {
    if (a.attrs & kArtHidden) return;
    if (a.type == kGroupArt) {
      std::vector<const qxhost::Art*> clips;
      for (auto it = a.children.rbegin(); it != a.children.rend(); ++it)
        if (Clipping(**it)) clips.push_back(*it);
      if (clips.empty()) return Children(a);
      Op("{\"op\":\"save\"}");
      for (const qxhost::Art* c : clips)
        Op("{\"op\":\"clip\",\"path\":" + Path(*c) + ",\"evenodd\":" + (c->style.evenodd ? "true" : "false") + "}");
      for (auto it = a.children.rbegin(); it != a.children.rend(); ++it)
        if (!Clipping(**it)) Art(**it);
      Op("{\"op\":\"restore\"}");
      for (const qxhost::Art* c : clips)
        if (c->style.strokePaint) Draw(*c, false, true);
      return;
    }
    const AIPathStyle& s = a.type == kCompoundPathArt ? a.children.front()->style : a.style;
    if (s.fillPaint && s.fill.color.kind == kGradient) {
      Shade(a, s);
      if (s.strokePaint) Draw(a, false, true);
      return;
    }
    Draw(a, s.fillPaint, s.strokePaint);
  }
  // A gradient fill: the path as a clip around the shading, its geometry from the gradient's
  // origin, angle and length through its matrix (stops from 0 to 100 %, no highlight).
  void Shade(const qxhost::Art& a, const AIPathStyle& s) {
    const AIGradientStyle& g = s.fill.color.c.b;
    const auto* gradient = reinterpret_cast<const qxhost::Gradient*>(g.gradient);
    const AIRealMatrix& m = g.matrix;
    auto page = [&](double x, double y) {
      return std::to_string(m.a * x + m.c * y + m.tx) + "," + std::to_string(m.b * x + m.d * y + m.ty);
    };
    std::ostringstream o;
    o << "{\"op\":\"shade\",\"path\":" << Path(a) << ",\"evenodd\":" << (s.evenodd ? "true" : "false");
    const double ox = g.gradientOrigin.h, oy = g.gradientOrigin.v, l = g.gradientLength;
    if (gradient->type == kRadialGradient) {
      o << ",\"radial\":[" << page(ox, oy) << "," << l * std::hypot(m.a, m.b) << "]";
    } else {
      const double t = g.gradientAngle * M_PI / 180;
      o << ",\"linear\":[" << page(ox, oy) << "," << page(ox + l * std::cos(t), oy + l * std::sin(t)) << "]";
    }
    // Stops of one spot: the spot with its simulation, each stop its position and density.
    if (!gradient->stops.empty() && gradient->stops[0].color.kind == kCustomColor) {
      o << ",\"spot\":{\"name\":\"Test Red 123\",\"sim\":[0,1,1,0]},\"stops\":[";
      for (size_t i = 0; i < gradient->stops.size(); ++i)
        o << (i ? "," : "") << "[" << gradient->stops[i].rampPoint / 100 << "," << 1 - gradient->stops[i].color.c.c.tint
          << "]";
      o << "]}";
      Op(o.str());
      return;
    }
    o << ",\"stops\":[";
    for (size_t i = 0; i < gradient->stops.size(); ++i) {
      const AIFourColorStyle& f = gradient->stops[i].color.c.f;
      o << (i ? "," : "") << "[" << gradient->stops[i].rampPoint / 100 << "," << f.cyan << "," << f.magenta << ","
        << f.yellow << "," << f.black << "]";
    }
    o << "]}";
    Op(o.str());
  }
  void Draw(const qxhost::Art& a, bool fill, bool stroke) {
    const AIPathStyle& s = a.type == kCompoundPathArt ? a.children.front()->style : a.style;
    std::ostringstream o;
    o << "{\"op\":\"draw\",\"path\":" << Path(a) << ",\"evenodd\":" << (s.evenodd ? "true" : "false")
      << ",\"alpha\":" << a.opacity << ",\"blend\":\"" << kPdfBlend[ODLPAI_MapBlendMode(a.blendMode).code] << "\"";
    if (fill) o << ",\"fill\":" << Paint(s.fill.color, s.fill.overprint, nullptr);
    if (stroke) o << ",\"stroke\":" << Paint(s.stroke.color, s.stroke.overprint, &s.stroke);
    o << "}";
    Op(o.str());
  }
  std::string Paint(const AIColor& c, bool overprint, const AIStrokeStyle* stroke) {
    std::ostringstream o;
    o << "{\"overprint\":" << (overprint ? "true" : "false");
    if (c.kind == kCustomColor) {
      o << ",\"spot\":\"Test Red 123\",\"tint\":" << 1 - c.c.c.tint << ",\"sim\":[0,1,1,0]";
      (void)spot_;
    } else {
      o << ",\"cmyk\":[" << c.c.f.cyan << "," << c.c.f.magenta << "," << c.c.f.yellow << "," << c.c.f.black << "]";
    }
    if (stroke) {
      o << ",\"width\":" << stroke->width << ",\"cap\":" << stroke->cap << ",\"join\":" << stroke->join
        << ",\"miter\":" << stroke->miterLimit << ",\"phase\":" << stroke->dash.offset << ",\"dash\":[";
      for (int i = 0; i < stroke->dash.length; ++i) o << (i ? "," : "") << stroke->dash.array[i];
      o << "]";
    }
    return o.str() + "}";
  }
  static std::string Path(const qxhost::Art& a) {
    std::ostringstream o;
    o.precision(17);
    o << "[";
    bool firstSeg = true;
    auto seg = [&](const std::string& s) {
      o << (firstSeg ? "" : ",") << s;
      firstSeg = false;
    };
    std::vector<const qxhost::Art*> paths;
    if (a.type == kCompoundPathArt)
      for (const qxhost::Art* c : a.children) paths.push_back(c);
    else
      paths.push_back(&a);
    for (const qxhost::Art* p : paths) {
      const auto& s = p->segments;
      auto pt = [](const AIRealPoint& q) { return std::to_string(q.h) + "," + std::to_string(q.v); };
      auto straight = [](const AIPathSegment& x, const AIPathSegment& y) {
        return x.out.h == x.p.h && x.out.v == x.p.v && y.in.h == y.p.h && y.in.v == y.p.v;
      };
      seg("[\"m\"," + pt(s[0].p) + "]");
      for (size_t i = 1; i < s.size(); ++i)
        seg(straight(s[i - 1], s[i]) ? "[\"l\"," + pt(s[i].p) + "]"
                                     : "[\"c\"," + pt(s[i - 1].out) + "," + pt(s[i].in) + "," + pt(s[i].p) + "]");
      if (p->closed) {
        if (!straight(s.back(), s.front()))
          seg("[\"c\"," + pt(s.back().out) + "," + pt(s.front().in) + "," + pt(s.front().p) + "]");
        seg("[\"h\"]");
      }
    }
    return o.str() + "]";
  }
  std::ostringstream out_;
  bool first_ = true;
  AICustomColorHandle spot_;
};

// One traced element of MuPDF with the blend mode of the group around it.
struct Traced {
  odl_mutool::Element head;
  std::string blend = "Normal";
  std::vector<odl_mutool::Element> segments;
};

std::vector<Traced> TracedElements(const std::vector<odl_mutool::Element>& trace) {
  std::vector<Traced> out;
  std::vector<std::string> groups{"Normal"};
  for (size_t i = 0; i < trace.size(); ++i) {
    const odl_mutool::Element& e = trace[i];
    if (e.tag == "group") {
      if (e.closing)
        groups.pop_back();
      else
        groups.push_back(e.a.count("blendmode") ? e.a.at("blendmode") : "Normal");
      continue;
    }
    if ((e.tag != "fill_path" && e.tag != "stroke_path" && e.tag != "clip_path") || e.closing) continue;
    Traced t{e, groups.back(), {}};
    for (++i; i < trace.size() && !(trace[i].closing && trace[i].tag == e.tag); ++i) t.segments.push_back(trace[i]);
    // A clip that only bounds a shading is the shading's fill of that path.
    if (e.tag == "clip_path" && i + 1 < trace.size() && trace[i + 1].tag == "fill_shade") t.head = trace[++i];
    out.push_back(t);
  }
  return out;
}

// The twin's shading objects in object order, as MuPDF shows them, and their functions: the
// exponential (type 2) and stitching (type 3) kinds that the twin's writer uses.
class TwinShadings {
 public:
  explicit TwinShadings(const std::string& pdf) : pdf_(pdf) {
    for (int n = 1; n < 80; ++n) {
      const std::string text = Show(n);
      if (text.find("/ShadingType") != std::string::npos) shadings.push_back(text);
    }
  }
  // The colour of shading i at t, or empty when its function is of another kind.
  std::vector<double> Colour(size_t i, double t) const {
    const std::vector<int> f = Refs(shadings.at(i), "/Function");
    return f.size() == 1 ? Evaluate(f[0], t, 0) : std::vector<double>{};
  }
  std::vector<std::string> shadings;

 private:
  std::string Show(int n) const {
    return odl_mutool::Shell("mutool show '" + pdf_ + "' " + std::to_string(n) + " 2>/dev/null");
  }
  // The text after key up to the end of its value (an array, a reference or a number).
  static std::string Value(const std::string& text, const std::string& key) {
    size_t at = text.find(key + " ");
    if (at == std::string::npos) at = text.find(key + "[");
    if (at == std::string::npos) return "";
    at += key.size();
    const size_t open = text.find_first_not_of(' ', at);
    if (open == std::string::npos) return "";
    const size_t end = text[open] == '[' ? text.find(']', open) : text.find('\n', open);
    return text.substr(open, end == std::string::npos ? std::string::npos : end - open + 1);
  }
  static std::vector<double> Numbers(const std::string& text, const std::string& key) {
    std::string v = Value(text, key);
    for (char& c : v)
      if (c == '[' || c == ']') c = ' ';
    std::istringstream in(v);
    std::vector<double> out;
    for (double x; in >> x;) out.push_back(x);
    return out;
  }
  // Object numbers referenced by key ("n 0 R" pairs).
  static std::vector<int> Refs(const std::string& text, const std::string& key) {
    std::string v = Value(text, key);
    for (char& c : v)
      if (c == '[' || c == ']') c = ' ';
    std::istringstream in(v);
    std::vector<int> out;
    for (std::string a, b, r; in >> a >> b >> r && r == "R";) out.push_back(std::stoi(a));
    return out;
  }
  std::vector<double> Evaluate(int object, double t, int depth) const {
    if (depth > 4) return {};
    const std::string f = Show(object);
    const std::vector<double> kind = Numbers(f, "/FunctionType");
    std::vector<double> domain = Numbers(f, "/Domain");
    if (kind.size() != 1 || domain.size() != 2) return {};
    t = std::clamp(t, domain[0], domain[1]);
    if (kind[0] == 2) {
      std::vector<double> c0 = Numbers(f, "/C0"), c1 = Numbers(f, "/C1");
      const std::vector<double> n = Numbers(f, "/N");
      if (c0.empty()) c0 = {0};
      if (c1.empty()) c1 = {1};
      if (c0.size() != c1.size() || n.size() != 1) return {};
      const double x = std::pow(t, n[0]);
      for (size_t k = 0; k < c0.size(); ++k) c0[k] += x * (c1[k] - c0[k]);
      return c0;
    }
    if (kind[0] != 3) return {};
    const std::vector<int> parts = Refs(f, "/Functions");
    const std::vector<double> bounds = Numbers(f, "/Bounds"), encode = Numbers(f, "/Encode");
    if (parts.empty() || bounds.size() + 1 != parts.size() || encode.size() != 2 * parts.size()) return {};
    size_t k = 0;
    while (k < bounds.size() && t >= bounds[k]) ++k;
    const double lo = k == 0 ? domain[0] : bounds[k - 1], hi = k == bounds.size() ? domain[1] : bounds[k];
    const double u = hi > lo ? (t - lo) / (hi - lo) : 0;
    return Evaluate(parts[k], encode[2 * k] + u * (encode[2 * k + 1] - encode[2 * k]), depth + 1);
  }
  std::string pdf_;
};

class TwinScene : public walktest::WalkFixture {};

}  // namespace

TEST_F(TwinScene, StreamEqualsMuPDFsTraceOfTheTwin) {
  if (!odl_mutool::Have("mutool") || std::system(QX_PYTHON3 " -c 'import reportlab' 2>/dev/null") != 0)
    GTEST_SKIP() << "mutool or reportlab missing";
  // The ink books, as the kernel plug-in publishes them (once per process).
  const void* books = nullptr;
  if (sSPBasicSuite->AcquireSuite(kQDInkBookSuite, kQDInkBookSuiteVersion, &books) != kNoErr) {
    static VornInkBookSuite suite{};
    suite.FindBookOfColorInDocument = FindBook;
    ASSERT_EQ(sSPSuitesSuite->AddSuite(nullptr, nullptr, kQDInkBookSuite, kQDInkBookSuiteVersion, 1, &suite, nullptr),
              kNoErr);
  }
  AICustomColorHandle spot = walktest::NewSpot("Test Red 123");
  ASSERT_NE(spot, nullptr);

  doc->addLayer("Art");
  doc->addLayer("Clips");
  doc->addLayer("Hidden");
  doc->addLayer("Locked");
  doc->addLayer("trap layer 2");
  doc->addLayer("Shades");
  qxhost::Layer& art = *doc->layers[0];
  qxhost::Layer& clips = *doc->layers[1];
  qxhost::Layer& hidden = *doc->layers[2];
  qxhost::Layer& locked = *doc->layers[3];
  qxhost::Layer& trap = *doc->layers[4];
  qxhost::Layer& shades = *doc->layers[5];
  // Art: a filled and dashed-stroked rectangle, an open curve with round caps, a compound path
  // with a hole in a spot tint, a transparent multiply rectangle with overprint.
  qxhost::Art& rect = Rect(*art.group, 10, 60, 60, 10, true, true);
  rect.style.stroke.cap = 1;
  rect.style.stroke.join = 1;
  rect.style.stroke.dash.length = 2;
  rect.style.stroke.dash.array[0] = 4;
  rect.style.stroke.dash.array[1] = 2;
  rect.style.stroke.dash.offset = 1;
  qxhost::Art& curve = doc->addPath(
      *art.group,
      {AIPathSegment{{70, 20}, {70, 20}, {80, 50}, false}, AIPathSegment{{120, 20}, {110, 50}, {120, 20}, false}},
      false);
  curve.style.fillPaint = false;
  curve.style.strokePaint = true;
  curve.style.stroke.color.kind = kFourColor;
  curve.style.stroke.color.c.f = {1, 0, 0, 0.2};
  curve.style.stroke.width = 3;
  curve.style.stroke.cap = 2;
  curve.style.stroke.miterLimit = 10;
  qxhost::Art& compound = doc->addCompound(*art.group);
  for (const auto& box : std::vector<std::vector<double>>{{130, 190, 190, 130}, {145, 175, 175, 145}}) {
    qxhost::Art& p = doc->addRect(compound, box[0], box[1], box[2], box[3]);
    p.style.fillPaint = true;
    p.style.evenodd = true;
    p.style.fill.color.kind = kCustomColor;
    p.style.fill.color.c.c = {spot, 0.6};
  }
  qxhost::Art& faded = Rect(*art.group, 30, 110, 90, 70);
  faded.opacity = 0.5;
  faded.blendMode = 1;
  faded.style.fill.color.c.f = {1, 0, 0, 0};
  faded.style.fill.overprint = true;
  // Clips: a clip group whose clipping path is stroked, over two rectangles; a plain group.
  qxhost::Art& group = doc->addGroup(*clips.group);
  group.clipped = true;
  qxhost::Art& clip = Rect(group, 20, 180, 100, 120, false, true);
  clip.style.clip = true;
  clip.attrs |= kArtIsClipMask;
  Rect(group, 0, 200, 60, 140).style.fill.color.c.f = {0, 0, 1, 0};
  Rect(group, 50, 170, 120, 100).style.fill.color.c.f = {0.3, 0.3, 0, 0};
  Rect(doc->addGroup(*clips.group), 150, 100, 170, 80);
  Rect(*hidden.group, 0, 10, 10, 0);
  hidden.visible = false;
  Rect(*locked.group, 180, 20, 195, 5).style.fill.color.c.f = {0, 0, 0, 0.5};
  locked.editable = false;
  // A trap layer, tagged as such, whose art is exported as any other.
  const int32_t tagTrap = 1;
  exporter->Option("TAGTRAPLAYER", &tagTrap, kVURO_Boolean);
  Rect(*trap.group, 100, 30, 120, 10).style.fill.color.c.f = {0, 0.5, 0, 0};
  // Shades: a linear gradient of three stops at an angle, a radial one of two stops whose first
  // stop mixes two inks and whose second is a third ink.
  auto stop = [](float at, AIFourColorStyle f) {
    AIGradientStop s{};
    s.midPoint = 50;
    s.rampPoint = at;
    s.color.kind = kFourColor;
    s.color.c.f = f;
    s.opacity = 1;
    return s;
  };
  qxhost::Art& linear = Rect(*shades.group, 20, 195, 120, 150);
  linear.style.fill.color.kind = kGradient;
  linear.style.fill.color.c.b.gradient = reinterpret_cast<AIGradientHandle>(&doc->addGradient(
      "Linear", kLinearGradient, {stop(0, {0, 0, 0, 0}), stop(40, {0, 1, 0, 0}), stop(100, {1, 0, 0.5f, 0})}));
  linear.style.fill.color.c.b.gradientOrigin = {20, 160};
  linear.style.fill.color.c.b.gradientAngle = 30;
  linear.style.fill.color.c.b.gradientLength = 90;
  linear.style.fill.color.c.b.matrix = {1, 0, 0, 1, 0, 0};
  qxhost::Art& radial = Rect(*shades.group, 130, 195, 195, 130);
  radial.style.fill.color.kind = kGradient;
  radial.style.fill.color.c.b.gradient = reinterpret_cast<AIGradientHandle>(
      &doc->addGradient("Radial", kRadialGradient, {stop(0, {0, 1, 1, 0}), stop(100, {0, 0, 0, 0.2f})}));
  radial.style.fill.color.c.b.gradientOrigin = {160, 165};
  radial.style.fill.color.c.b.gradientLength = 30;
  radial.style.fill.color.c.b.matrix = {1, 0, 0, 1, 0, 0};
  // A linear gradient of the spot from a fifth of its density to all of it.
  auto spotStop = [spot](float at, AIReal tint) {
    AIGradientStop s{};
    s.midPoint = 50;
    s.rampPoint = at;
    s.color.kind = kCustomColor;
    s.color.c.c = {spot, tint};
    s.opacity = 1;
    return s;
  };
  qxhost::Art& spotRamp = Rect(*shades.group, 20, 140, 120, 125);
  spotRamp.style.fill.color.kind = kGradient;
  spotRamp.style.fill.color.c.b.gradient = reinterpret_cast<AIGradientHandle>(
      &doc->addGradient("Spot ramp", kLinearGradient, {spotStop(0, 0.8f), spotStop(100, 0)}));
  spotRamp.style.fill.color.c.b.gradientOrigin = {20, 130};
  spotRamp.style.fill.color.c.b.gradientLength = 100;
  spotRamp.style.fill.color.c.b.matrix = {1, 0, 0, 1, 0, 0};

  ASSERT_EQ(Walk(), 0);

  const std::string dir = odl_mutool::Tmp("");
  const std::string json = dir + "/twin_scene.json", pdf = dir + "/twin_scene.pdf";
  std::ofstream(json) << TwinWriter(spot).Scene(*doc);
  ASSERT_EQ(
      std::system((::qx_test::Join(QX_PYTHON3, " '", QX_ODLPAI_TWIN_SCRIPT, "' '") + json + "' '" + pdf + "'").c_str()),
      0);
  TwinShadings twinShadings(pdf);
  ASSERT_EQ(twinShadings.shadings.size(), 3u);
  size_t shadingIndex = 0;
  const std::vector<Traced> traced =
      TracedElements(odl_mutool::ParseTrace(odl_mutool::Shell("mutool trace '" + pdf + "' 2>/dev/null")));
  const std::vector<Element>& ours = log->elements;
  ASSERT_EQ(ours.size(), traced.size());
  // The three gradients, the trap layer's fill, the art layer's five paints, the clip group's
  // clip, two fills and the clipping path's stroke, the plain group's fill and the locked layer's.
  ASSERT_EQ(ours.size(), 15u);
  const double h = height;
  for (size_t i = 0; i < ours.size(); ++i) {
    const Element& e = ours[i];
    const Traced& t = traced[i];
    SCOPED_TRACE("element " + std::to_string(i) + " " + e.op);
    const std::string tag = e.op == "stroke"                         ? "stroke_path"
                            : e.op.find("clip") != std::string::npos ? "clip_path"
                            : e.shadingType != 0                     ? "fill_shade"
                                                                     : "fill_path";
    ASSERT_EQ(t.head.tag, tag);
    if (tag == "clip_path" || tag == "fill_path") {
      EXPECT_EQ(t.head.a.at("winding"), e.op.rfind("eo", 0) == 0 ? "eofill" : "nonzero");
    }
    // Geometry after the page matrix: ours in PDF user space, MuPDF's through its transform.
    const std::vector<double> m = t.head.Nums("transform");
    ASSERT_EQ(m.size(), 6u);
    ASSERT_EQ(e.segments.size(), t.segments.size());
    for (size_t s = 0; s < t.segments.size(); ++s) {
      const odl_mutool::Element& ts = t.segments[s];
      const char op = e.segments[s];
      const std::string want = op == 'm' ? "moveto" : op == 'l' ? "lineto" : op == 'c' ? "curveto" : "closepath";
      ASSERT_EQ(ts.tag, want) << s;
      std::vector<double> theirs;
      if (op == 'm' || op == 'l') theirs = {ts.Num("x"), ts.Num("y")};
      if (op == 'c') theirs = {ts.Num("x1"), ts.Num("y1"), ts.Num("x2"), ts.Num("y2"), ts.Num("x3"), ts.Num("y3")};
      ASSERT_EQ(theirs.size(), e.points[s].size());
      for (size_t k = 0; k + 1 < theirs.size(); k += 2) {
        const double dx = m[0] * theirs[k] + m[2] * theirs[k + 1] + m[4];
        const double dy = m[1] * theirs[k] + m[3] * theirs[k + 1] + m[5];
        EXPECT_NEAR(dx, e.points[s][k], 1e-3);
        EXPECT_NEAR(dy, h - e.points[s][k + 1], 1e-3);
      }
    }
    if (tag == "clip_path") continue;
    if (tag == "fill_shade") {
      // The shading's kind and space, its start and end on the page, its colours at the stops.
      EXPECT_EQ(t.head.a.at("colorspace"),
                e.shadingSpot.empty() ? "DeviceCMYK" : "Separation(DeviceCMYK," + e.shadingSpot + ")");
      EXPECT_EQ(t.head.a.at("type"), e.shadingType == 3 ? "radial" : "linear");
      std::vector<double> theirs = t.head.Nums(e.shadingType == 3 ? "inner" : "start");
      for (double v : t.head.Nums(e.shadingType == 3 ? "outer" : "end")) theirs.push_back(v);
      ASSERT_EQ(theirs.size(), e.shadingGeometry.size());
      const size_t step = e.shadingType == 3 ? 3 : 2;
      for (size_t k = 0; k < theirs.size(); k += step) {
        const double dx = m[0] * theirs[k] + m[2] * theirs[k + 1] + m[4];
        const double dy = m[1] * theirs[k] + m[3] * theirs[k + 1] + m[5];
        EXPECT_NEAR(dx, e.shadingGeometry[k], 1e-3) << k;
        EXPECT_NEAR(dy, h - e.shadingGeometry[k + 1], 1e-3) << k;
        if (step == 3) {
          EXPECT_NEAR(theirs[k + 2], e.shadingGeometry[k + 2], 1e-3) << k;
        }
      }
      const std::string& object = twinShadings.shadings.at(shadingIndex);
      EXPECT_NE(object.find(e.shadingType == 3 ? "/ShadingType 3" : "/ShadingType 2"), std::string::npos);
      // The colours at the stops (0, 40 and 100 %) and every tenth between them (the mid points
      // are halfway): ours from the shading's function, the twin's from its function objects;
      // a spot's tints alike.
      if (!e.shadingSpot.empty()) {
        EXPECT_EQ(e.shadingSpot, "Test Red 123");
        ASSERT_EQ(e.shadingSpotTints.size(), 101u);
        for (int at = 0; at <= 100; at += 10) {
          const std::vector<double> theirTint = twinShadings.Colour(shadingIndex, at / 100.0);
          ASSERT_EQ(theirTint.size(), 1u) << at;
          EXPECT_NEAR(e.shadingSpotTints[static_cast<size_t>(at)], theirTint[0], 1e-3) << "stop at " << at;
        }
        ++shadingIndex;
        continue;
      }
      ASSERT_EQ(e.shadingCmyk.size(), 101u);
      for (int at = 0; at <= 100; at += 10) {
        const std::vector<double> theirColour = twinShadings.Colour(shadingIndex, at / 100.0);
        ASSERT_EQ(theirColour.size(), 4u) << at;
        for (size_t k = 0; k < 4; ++k)
          EXPECT_NEAR(e.shadingCmyk[static_cast<size_t>(at)][k], theirColour[k], 1e-3)
              << "stop at " << at << " ink " << k;
      }
      ++shadingIndex;
      continue;
    }
    // Paint.
    const std::string space = t.head.a.at("colorspace");
    const std::vector<double> colour = t.head.Nums("color");
    if (e.spot.empty()) {
      EXPECT_EQ(space, "DeviceCMYK");
      ASSERT_EQ(colour.size(), 4u);
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(colour[k], e.cmyk[k], 1e-3) << k;
    } else {
      EXPECT_EQ(space, "Separation(DeviceCMYK," + e.spot + ")");
      ASSERT_EQ(colour.size(), 1u);
      EXPECT_NEAR(colour[0], e.tint, 1e-3);
    }
    const double alpha = t.head.a.count("alpha") ? t.head.Num("alpha") : 1.0;
    EXPECT_NEAR(alpha, e.alpha, 1e-3);
    EXPECT_EQ(t.head.Num("op") != 0, e.overprint);
    EXPECT_EQ(t.blend, kPdfBlend[e.blend]);
    if (tag == "stroke_path") {
      EXPECT_NEAR(t.head.Num("linewidth"), e.width, 1e-3);
      EXPECT_EQ(static_cast<int32_t>(t.head.Nums("linecap").at(0)), e.cap);
      EXPECT_EQ(static_cast<int32_t>(t.head.Num("linejoin")), e.join);
      const std::vector<double> dash = t.head.Nums("dash");
      ASSERT_EQ(dash.size(), e.dash.size());
      for (size_t k = 0; k < dash.size(); ++k) EXPECT_NEAR(dash[k], e.dash[k], 1e-3);
      if (!dash.empty()) {
        EXPECT_NEAR(t.head.Num("dash_phase"), e.phase, 1e-3);
      }
    }
  }
}
