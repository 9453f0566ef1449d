// Helpers of the content walker's tests: a consumer that notes each fill, stroke and clip with
// its points in page space and its colour (by colorant number and by ink name), the same events
// read from `mutool trace`, and pages of one content stream written at test time.
#pragma once

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pdf_test_support.h"

namespace pdftest {

// Both sources fill this one record, so ExpectSameEvents can compare them field by field.
// MutoolEvents leaves masked, flatness and strokeAdjust at their defaults; only the recorder sets
// those.
struct PathEvent {
  std::string kind;  // fill, eofill, stroke, clip, eoclip
  // Flat x, y pairs in drawing order: a moveto or lineto adds one pair, a curveto three. Segment
  // kinds are not kept, so a curve and three lines through the same points look alike.
  std::vector<double> points;
  std::string colour;
  // The colour by ink name ("Cyan", a spot's name), tints in percent; mutool's own colour space
  // and values where it names no inks (converted spaces).
  std::map<std::string, double> inks;
  std::string space;
  std::vector<double> values;
  bool overprint = false;
  // The transparency it is painted with: constant alpha times the alphas of the groups around
  // it, the innermost blend mode other than Normal, whether a soft mask is in force.
  double alpha = 1;
  // 0 is Normal; the other numbers are compared directly with the positions in the kBlends table
  // of MutoolEvents.
  int32_t blend = 0;
  bool masked = false;
  // The flatness and the "StrokeAdjust" tag in force on the consumer when it was painted.
  double flatness = -1;
  std::string strokeAdjust;
};

// Notes the paths a run sends, their points through the consumer's CTM.
class PathRecorder : public Recorder {
 public:
  using Recorder::Recorder;
  std::vector<PathEvent> events;
  std::string colour;
  size_t xfrms = 0, pops = 0;
  // Each colorant definition's information: "name opacity type", or "name none".
  std::vector<std::string> attributes;

  // Only colour number 1 is followed. The colorant list ends at a 0 index, and the names come from
  // earlier DefColorant calls, so a colorant must be defined before it is used here. With 5
  // defined as "Gold", colorants {5, 0} and values {40} leave inks as {Gold: 40}.
  void SetColor(int32_t number, const int32_t* colorants, const double* values) override {
    if (number == 1) {
      colour = OpColour(colorants, values);
      inks.clear();
      for (int i = 0; colorants[i]; ++i) inks[names[colorants[i]]] = values[i];
    }
    Recorder::SetColor(number, colorants, values);
  }
  void DefColorant(int32_t index, const char* kind, const char* name, const ColorantAttributes* a) override {
    names[index] = name;
    attributes.push_back(std::string(name) + " " +
                         (a ? OpNumber(a->opacity) + " " + std::to_string(a->kind) : std::string("none")));
    Recorder::DefColorant(index, kind, name, a);
  }
  void ConstantAlpha(double a) override {
    alpha = a;
    Recorder::ConstantAlpha(a);
  }
  void BlendMode(int32_t mode) override {
    blend = mode;
    Recorder::BlendMode(mode);
  }
  // A null mask ends masking. Of the background, only the fourth component goes into the log line.
  void SetSoftMask(const SoftMask* mask) override {
    masked = mask != nullptr;
    if (mask)
      ops.push_back("SMask " + std::to_string(mask->type) + " " + OpNumber(mask->background[3]) + " " +
                    std::to_string(mask->inverted));
    else
      ops.push_back("SMask none");
    Recorder::SetSoftMask(mask);
  }
  uint32_t GblDefScreen(const char* name, double frequency, double angle, const char* spot) override {
    // The base call comes first because the logged line ends with the id it returns.
    const uint32_t id = Recorder::GblDefScreen(name, frequency, angle, spot);
    ops.push_back(std::string("GblDefScreen ") + (name ? name : "none") + " " + OpNumber(frequency) + " " +
                  OpNumber(angle) + " " + (spot ? spot : "none") + " = " + std::to_string(id));
    return id;
  }
  uint32_t GblDefSampledScreen(double frequency, double angle, int32_t kind, uint32_t width, uint32_t height,
                               const uint16_t* samples) override {
    const uint32_t id = Recorder::GblDefSampledScreen(frequency, angle, kind, width, height, samples);
    ops.push_back("GblDefSampledScreen " + OpNumber(frequency) + " " + OpNumber(angle) + " " + std::to_string(width) +
                  "x" + std::to_string(height) + " = " + std::to_string(id));
    lastSamples.assign(samples, samples + size_t(width) * height);
    return id;
  }
  uint32_t GblDefThresholds(uint32_t width, uint32_t height, uint32_t width2, uint32_t height2,
                            const uint16_t* values) override {
    const uint32_t id = Recorder::GblDefThresholds(width, height, width2, height2, values);
    ops.push_back("GblDefThresholds " + std::to_string(width) + " " + std::to_string(height) + " " +
                  std::to_string(width2) + " " + std::to_string(height2) + " = " + std::to_string(id));
    // Both rectangles lie one after the other in values, so 4x4 and 2x2 copy 16 + 4 = 20 numbers.
    // The size_t casts keep the products from wrapping at 32 bits.
    lastSamples.assign(values, values + size_t(width) * height + size_t(width2) * height2);
    return id;
  }
  void DefHalftone(int32_t index, uint32_t halftone) override {
    ops.push_back("DefHalftone " + names[index] + " " + std::to_string(halftone));
    Recorder::DefHalftone(index, halftone);
  }
  void FlushHalftone(uint32_t halftone) override {
    ops.push_back("FlushHalftone " + std::to_string(halftone));
    Recorder::FlushHalftone(halftone);
  }
  std::vector<uint16_t> lastSamples;
  void SetStrokeParams(int32_t cap, int32_t join, double angle) override {
    ops.push_back("SetStrokeParams " + std::to_string(cap) + " " + std::to_string(join) + " " + OpNumber(angle));
    Recorder::SetStrokeParams(cap, join, angle);
  }
  void SetStrokeWidth(double w) override {
    ops.push_back("SetStrokeWidth " + OpNumber(w));
    Recorder::SetStrokeWidth(w);
  }
  void SetDash(uint32_t count, const double* values, double phase) override {
    std::string op = "SetDash " + std::to_string(count);
    for (uint32_t i = 0; i < count; ++i) op += " " + OpNumber(values[i]);
    ops.push_back(op + " " + OpNumber(phase));
    Recorder::SetDash(count, values, phase);
  }
  void SetFlatness(double f) override {
    ops.push_back("SetFlatness " + OpNumber(f));
    Recorder::SetFlatness(f);
  }
  int32_t SetTag(int32_t type, const char* text) override {
    ops.push_back("SetTag " + std::to_string(type) + " " + (text ? text : "none"));
    return Recorder::SetTag(type, text);
  }
  double alpha = 1;
  int32_t blend = 0;
  bool masked = false;
  void OverPrint(int32_t flag) override {
    overprint = flag != 0;
    Recorder::OverPrint(flag);
  }
  void DefColorantSimulation(int32_t index, const char* simulation, const char* const* list,
                             const double* values) override {
    std::string op = std::string("Simulation ") + names[index] + " " + simulation;
    // The list ends at a null pointer and runs parallel to values. Rounding to two decimals keeps
    // the logged text stable: 33.3333 is written from 33.33.
    for (int i = 0; list[i]; ++i) op += std::string(" ") + list[i] + ":" + OpNumber(std::round(values[i] * 100) / 100);
    ops.push_back(op);
    Recorder::DefColorantSimulation(index, simulation, list, values);
  }
  void DefColor(int32_t index, const int32_t* colorants, const double* values) override {
    ops.push_back("DefColor " + std::to_string(index) + " " + OpColour(colorants, values));
    Recorder::DefColor(index, colorants, values);
  }
  void SetIdxColor(int32_t number, int32_t index) override {
    ops.push_back("SetIdxColor " + std::to_string(number) + " " + std::to_string(index));
    Recorder::SetIdxColor(number, index);
  }
  std::map<int32_t, std::string> names;
  std::map<std::string, double> inks;
  bool overprint = false;
  // Starts a new path by emptying open_. Render and the clip calls do not empty it, so one object
  // that is filled and then clipped with gives two events with the same points.
  int32_t ObjectLineart(uint32_t id, double x, double y, LineartHints* hints) override {
    open_ = PathEvent{};
    Recorder::ObjectLineart(id, x, y, hints);
    const int32_t given = ODL_TBase::ObjectLineart(id, x, y, hints);  // taken, unlike the null consumer
    // Only a request with id 0 that got a positive id counts as an object given out; calls that
    // pass an existing id do not raise the count.
    if (id == 0 && given > 0) ++lineartObjects;
    return given;
  }
  void FlushObject(int32_t kind, uint32_t id) override {
    if (kind == ODL_OBJ_LINEART) ++lineartFlushes;
    Recorder::FlushObject(kind, id);
  }
  // Line-art objects the consumer gave out and those given back.
  size_t lineartObjects = 0, lineartFlushes = 0;
  // Points in page space: through the CTM, then back through the page's own CTM.
  // Inside a procedure's definition, points are kept in device space and made page points when
  // the procedure is executed.
  void Point(double x, double y) {
    const double* m = GetMatrix();
    double d[2] = {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
    if (defining_.empty()) ToPage(d);
    open_.points.push_back(d[0]);
    open_.points.push_back(d[1]);
  }
  // Applies a matrix in PDF order, x' = a*x + c*y + e and y' = b*x + d*y + f, in place. {2, 0, 0,
  // 3, 10, 20} takes (1, 1) to (12, 23). Both inputs are copied first because p[0] is overwritten
  // before the second sum needs it.
  static void Apply(const double m[6], double p[2]) {
    const double x = p[0], y = p[1];
    p[0] = m[0] * x + m[2] * y + m[4];
    p[1] = m[1] * x + m[3] * y + m[5];
  }
  // The matrix must have a determinant other than 0, since it is divided by. {2, 0, 0, 4, 10, 20}
  // has determinant 8 and gives {0.5, 0, 0, 0.25, -5, -5}. out must not be the same array as m,
  // which is still read after out[0] is written.
  static void Invert(const double m[6], double out[6]) {
    const double det = m[0] * m[3] - m[1] * m[2];
    out[0] = m[3] / det;
    out[1] = -m[1] / det;
    out[2] = -m[2] / det;
    out[3] = m[0] / det;
    out[4] = -(m[4] * out[0] + m[5] * out[2]);
    out[5] = -(m[4] * out[1] + m[5] * out[3]);
  }
  // Undoes the page placement caught by the first Xfrm; before that page_ is the identity and
  // points pass unchanged.
  void ToPage(double p[2]) const {
    double inv[6];
    Invert(page_, inv);
    Apply(inv, p);
  }
  // Files an event under the page or, while a definition is open, under the innermost procedure.
  // The event is taken by value: stamping the copy leaves open_ with flatness -1, so the next
  // event from the same path reads the state afresh.
  void Keep(PathEvent e) {
    if (e.flatness < 0) {  // a procedure's event keeps the state it was defined with
      e.flatness = State().gs->flatness;
      const char* tag = GetTag(3);
      e.strokeAdjust = tag ? tag : "";
    }
    if (defining_.empty())
      events.push_back(e);
    else
      procs_[defining_.back()].body.push_back(e);
  }

  // Procedures as a consumer executes them: the body under the form's Matrix and the CTM of the
  // execution, clipped to the form's box.
  uint32_t GblDefProc(const char* kind, VURO_Object* params, ODL_TBase** body) override {
    const uint32_t id = Recorder::GblDefProc(kind, params, body);
    ops.push_back(std::string("GblDefProc ") + kind);
    // Pushed here and popped in EndGblDefProc, so a change of alpha, blend mode or mask inside the
    // body does not leak into what follows the definition.
    saved_.push_back({alpha, blend, masked});
    Proc& p = procs_[id];
    // A reused id starts over with an empty body, the identity Matrix and no box.
    p = Proc{};
    // The body's points are recorded in device space, so ExecProc needs the CTM of this moment to
    // take them back to form space.
    std::copy(GetMatrix(), GetMatrix() + 6, p.ctm);
    // Reads n numbers from an array entry of params, each stored as a double. Null params, a
    // missing key or a missing item gives false; without a Matrix the identity from Proc stays in
    // place.
    auto numbers = [&](const char* key, double* out, int n) {
      void* v = nullptr;
      int32_t k = 0;
      if (!params || VURO_DiGetStringKey(params, &v, &k, key) != 0 || !v) return false;
      for (int i = 0; i < n; ++i) {
        void* item = nullptr;
        int32_t ik = 0;
        if (VURO_ArGetAt(static_cast<VURO_Object*>(v), &item, &ik, i) != 0 || !item) return false;
        out[i] = *static_cast<double*>(item);
      }
      return true;
    };
    p.hasBox = numbers("BBox", p.box, 4);
    numbers("Matrix", p.matrix, 6);
    // From here on Point keeps device coordinates and Keep writes to this procedure. It is a stack
    // because a definition may open inside another.
    defining_.push_back(id);
    ++definitions;
    return id;
  }
  // Closes the innermost definition whatever id is given, so nested definitions must end in the
  // reverse order of their start.
  void EndGblDefProc(uint32_t id) override {
    // The body's transparency state ends with it.
    if (!saved_.empty()) {
      alpha = saved_.back().alpha;
      blend = saved_.back().blend;
      masked = saved_.back().masked;
      saved_.pop_back();
    }
    if (!defining_.empty()) defining_.pop_back();
    Recorder::EndGblDefProc(id);
  }
  void ExecProc(uint32_t id, VURO_Object* params) override {
    ++executions;
    // A copy, because Keep may append to a procedure's body during the loop below. An id that was
    // not defined gives an empty Proc and so no events.
    const Proc p = procs_[id];
    const double* ctm = GetMatrix();
    // Carries a point from the definition to the place of execution. Say the definition, execution
    // and page CTMs all scale by 2 and Matrix moves x by 10: the body point (3, 4) was kept as (6,
    // 8), goes back to (3, 4), becomes (13, 4) by Matrix, (26, 8) by the CTM and (13, 4) on the
    // page. Inside another definition the last step is left out, as that procedure's own execution
    // will do it.
    auto place = [&](double q[2], bool fromDevice) {
      if (fromDevice) {
        double inv[6];
        Invert(p.ctm, inv);
        Apply(inv, q);
      }
      Apply(p.matrix, q);
      Apply(ctm, q);
      if (defining_.empty()) ToPage(q);
    };
    if (p.hasBox) {
      PathEvent clip;
      clip.kind = "clip";
      // All four corners are transformed, since a rotating or skewing matrix makes the box
      // something two corners cannot describe.
      const double corners[4][2] = {
          {p.box[0], p.box[1]}, {p.box[2], p.box[1]}, {p.box[2], p.box[3]}, {p.box[0], p.box[3]}};
      for (const auto& c : corners) {
        double q[2] = {c[0], c[1]};
        // The box is already in form space, so the definition's CTM is not undone for it.
        place(q, false);
        clip.points.push_back(q[0]);
        clip.points.push_back(q[1]);
      }
      Keep(clip);
    }
    for (PathEvent e : p.body) {
      // The state at execution acts like a group around the body: alphas multiply, so 0.5 inside
      // 0.5 gives 0.25. The body's own blend mode wins and only Normal takes the outer one; a mask
      // on either side counts.
      e.alpha *= alpha;
      if (e.blend == 0) e.blend = blend;
      e.masked = e.masked || masked;
      for (size_t i = 0; i + 1 < e.points.size(); i += 2) {
        double q[2] = {e.points[i], e.points[i + 1]};
        place(q, true);
        e.points[i] = q[0];
        e.points[i + 1] = q[1];
      }
      Keep(e);
    }
    Recorder::ExecProc(id, params);
  }
  void FlushProc(uint32_t id) override {
    ++flushes;
    Recorder::FlushProc(id);
  }
  size_t definitions = 0, executions = 0, flushes = 0;
  void Moveto(double x, double y) override {
    Point(x, y);
    Recorder::Moveto(x, y);
  }
  void Lineto(double x, double y) override {
    Point(x, y);
    Recorder::Lineto(x, y);
  }
  void Curveto(double x1, double y1, double x2, double y2, double x3, double y3) override {
    Point(x1, y1);
    Point(x2, y2);
    Point(x3, y3);
    Recorder::Curveto(x1, y1, x2, y2, x3, y3);
  }
  void Render(int32_t mode) override {
    if (mode != ODL_NO_RENDER) {
      // Every mode other than the two fills and ODL_NO_RENDER is noted as a stroke.
      open_.kind = mode == ODL_EO_FILL ? "eofill" : mode == ODL_NZW_FILL ? "fill" : "stroke";
      // Paint state is read when the path is painted, so a colour set after the path was built
      // still applies to it.
      open_.colour = colour;
      open_.inks = inks;
      open_.overprint = overprint;
      open_.alpha = alpha;
      open_.blend = blend;
      open_.masked = masked;
      Keep(open_);
    }
    Recorder::Render(mode);
  }
  void NZWClip() override {
    open_.kind = "clip";
    Keep(open_);
    Recorder::NZWClip();
  }
  void EOClip() override {
    open_.kind = "eoclip";
    Keep(open_);
    Recorder::EOClip();
  }
  int32_t PopClip() override {
    ++pops;
    return Recorder::PopClip();
  }
  void Xfrm(const double m[6]) override {
    ++xfrms;
    // The base call goes first so that GetMatrix already includes this transform. The first Xfrm
    // of a run is taken as the page's placement; later ones belong to the content and leave page_
    // alone.
    Recorder::Xfrm(m);
    if (!pageSet_) std::copy(GetMatrix(), GetMatrix() + 6, page_);
    pageSet_ = true;
  }

 private:
  struct Proc {
    double ctm[6] = {1, 0, 0, 1, 0, 0}, matrix[6] = {1, 0, 0, 1, 0, 0}, box[4] = {};
    bool hasBox = false;
    std::vector<PathEvent> body;
  };
  std::map<uint32_t, Proc> procs_;
  struct Transparency {
    double alpha;
    int32_t blend;
    bool masked;
  };
  // One entry for each open definition, innermost last.
  std::vector<Transparency> saved_;
  // Ids of the open definitions, innermost last; empty means the page itself is being drawn.
  std::vector<uint32_t> defining_;
  PathEvent open_;
  double page_[6] = {1, 0, 0, 1, 0, 0};  // the CTM after the page's placement
  bool pageSet_ = false;
};

// Ink maps equal with tints within 0.5 percent: an ink missing on one side is at 0, and None
// prints nothing.
inline void ExpectSameInks(const std::map<std::string, double>& a, const std::map<std::string, double>& b, size_t at) {
  // The keys of both maps, so that an extra ink on either side is checked. {Cyan: 50} matches
  // {Cyan: 50.3, Black: 0}, but not {Cyan: 50, Black: 10}.
  std::map<std::string, double> all;
  for (const auto& [k, v] : a) all[k] = 0;
  for (const auto& [k, v] : b) all[k] = 0;
  for (const auto& [k, v] : all) {
    (void)v;
    if (k == "None") continue;
    const double x = a.count(k) ? a.at(k) : 0, y = b.count(k) ? b.at(k) : 0;
    EXPECT_NEAR(x, y, 0.5) << "ink " << k << " at " << at;
  }
}

// The events of `mutool trace`, points in PDF page space (mutool's device space flipped).
inline std::vector<PathEvent> MutoolEvents(const std::string& pdf) {
  std::vector<PathEvent> out;
  const std::string xml = Shell("mutool trace " + Quote(pdf) + " 2>/dev/null");
  double height = 0;
  std::vector<double> m;
  // The path whose segments are being read. It points into out, where push_back may move the
  // elements, so it is taken anew after each push.
  PathEvent* open = nullptr;
  // The value of one attribute, or an empty string if the tag lacks it. The leading space in the
  // search text stops the key x from matching the end of a longer name such as max.
  auto attr = [](const std::string& tag, const char* key) {
    const std::string k = std::string(" ") + key + "=\"";
    const size_t at = tag.find(k);
    if (at == std::string::npos) return std::string();
    const size_t end = tag.find('"', at + k.size());
    return tag.substr(at + k.size(), end - at - k.size());
  };
  // Reads numbers parted by white space until strtod can take no more; an empty string gives an
  // empty vector.
  auto nums = [](const std::string& s) {
    std::vector<double> v;
    const char* p = s.c_str();
    char* end;
    for (double x = std::strtod(p, &end); end != p; x = std::strtod(p, &end)) {
      v.push_back(x);
      p = end;
    }
    return v;
  };
  // The groups around the current element (alpha, blend mode) and the soft masks being drawn.
  struct Group {
    double alpha;
    std::string blend;
  };
  std::vector<Group> groups;
  int masks = 0;
  size_t pos = 0;
  while ((pos = xml.find('<', pos)) != std::string::npos) {
    const size_t end = xml.find('>', pos);
    const std::string tag = xml.substr(pos + 1, end - pos - 1);
    pos = end + 1;
    std::string name = tag.substr(0, tag.find_first_of(" >"));
    // A self-closing tag without attributes would otherwise keep its slash, as in "name/". Closing
    // tags keep their leading slash and are matched with it.
    if (!name.empty() && name.back() == '/') name.pop_back();
    // Groups are followed before the mask test below, so those opened and closed inside a mask
    // keep the stack balanced.
    if (name == "group") {
      const std::string a = attr(tag, "alpha");
      groups.push_back({a.empty() ? 1.0 : std::strtod(a.c_str(), nullptr), attr(tag, "blendmode")});
      continue;
    }
    if (name == "/group") {
      if (!groups.empty()) groups.pop_back();
      continue;
    }
    // A depth rather than a flag, so that nested masks work. Everything inside is skipped until
    // the outermost closing tag brings the count back to 0.
    if (name == "clip_mask") ++masks;
    if (name == "/clip_mask") --masks;
    if (masks > 0) continue;  // the mask's own drawing
    if (name == "page") {
      const std::vector<double> box = nums(attr(tag, "mediabox"));
      if (box.size() == 4) height = box[3] - box[1];
    } else if (name == "fill_path" || name == "stroke_path" || name == "clip_path") {
      PathEvent e;
      const std::string winding = attr(tag, "winding");
      if (name == "fill_path") e.kind = winding == "eofill" ? "eofill" : "fill";
      if (name == "stroke_path") e.kind = "stroke";
      if (name == "clip_path") e.kind = winding == "eofill" ? "eoclip" : "clip";
      const std::vector<double> c = nums(attr(tag, "color"));
      const std::string space = attr(tag, "colorspace");
      // Turns a 0 to 1 tint into percent with four decimals: 0.333333 becomes 33.3333.
      auto pct = [](double v) { return OpNumber(std::round(v * 1e6) / 1e4); };
      // Gray counts light and ink counts coverage, so gray 0.25 is 75 percent of colorant 4.
      if (space == "DeviceGray" && c.size() == 1) e.colour = "4:" + pct(1 - c[0]);
      if (space == "DeviceCMYK" && c.size() == 4)
        e.colour = "1:" + pct(c[0]) + " 2:" + pct(c[1]) + " 3:" + pct(c[2]) + " 4:" + pct(c[3]);
      e.space = space;
      e.values = c;
      e.overprint = attr(tag, "op") == "1";
      const std::string own = attr(tag, "alpha");
      e.alpha = own.empty() ? 1.0 : std::strtod(own.c_str(), nullptr);
      // The position of a name is its number in PathEvent::blend.
      static const char* const kBlends[] = {
          "Normal",    "Multiply",  "Screen",     "Overlay",   "Darken", "Lighten",    "ColorDodge", "ColorBurn",
          "HardLight", "SoftLight", "Difference", "Exclusion", "Hue",    "Saturation", "Color",      "Luminosity"};
      // Runs from the outermost group to the innermost, so the last named mode wins. The search
      // starts at 1, so a Normal group does not cancel the mode of a group around it. Alphas
      // multiply: a path at 0.5 in a group at 0.5 gives 0.25.
      for (const Group& g : groups) {
        e.alpha *= g.alpha;
        for (int32_t b = 1; b < 16; ++b)
          if (g.blend == kBlends[b]) e.blend = b;
      }
      if (space == "DeviceGray" && c.size() == 1) e.inks["Black"] = 100 * (1 - c[0]);
      static const char* const kProcess[4] = {"Cyan", "Magenta", "Yellow", "Black"};
      if (space == "DeviceCMYK" && c.size() == 4)
        for (int i = 0; i < 4; ++i) e.inks[kProcess[i]] = 100 * c[static_cast<size_t>(i)];
      // Separation(alternate,name) and DeviceN(n,alternate,name,...): the names after the
      // alternate, one per value.
      if (space.rfind("Separation(", 0) == 0 || space.rfind("DeviceN(", 0) == 0) {
        std::vector<std::string> parts;
        // Drops everything up to the opening bracket and the closing one at the end.
        std::string inner = space.substr(space.find('(') + 1, space.size() - space.find('(') - 2), part;
        std::istringstream in(inner);
        while (std::getline(in, part, ',')) parts.push_back(part);
        // DeviceN(2,DeviceCMYK,Cyan,Gold) splits into four parts and its inks start at part 2, so
        // Cyan takes c[0] and Gold c[1]. Separation(DeviceCMYK,Gold) has no count in front, so its
        // ink is part 1.
        const size_t first = space[0] == 'S' ? 1 : 2;
        for (size_t i = first; i < parts.size() && i - first < c.size(); ++i)
          e.inks[parts[i] == "All" ? "Registration" : parts[i]] = 100 * c[i - first];
      }
      // Kept for the segment elements that follow, whose coordinates are still untransformed.
      m = nums(attr(tag, "transform"));
      out.push_back(e);
      open = &out.back();
    } else if (name == "/fill_path" || name == "/stroke_path" || name == "/clip_path") {
      open = nullptr;
    } else if (open && m.size() == 6 && (name == "moveto" || name == "lineto" || name == "curveto")) {
      std::vector<const char*> keys = {"x", "y"};
      if (name == "curveto") keys = {"x1", "y1", "x2", "y2", "x3", "y3"};
      for (size_t i = 0; i < keys.size(); i += 2) {
        const double x = std::strtod(attr(tag, keys[i]).c_str(), nullptr);
        const double y = std::strtod(attr(tag, keys[i + 1]).c_str(), nullptr);
        open->points.push_back(m[0] * x + m[2] * y + m[4]);
        // Device y runs downward from the top of the page: on a page 200 high, 30 becomes 170.
        open->points.push_back(height - (m[1] * x + m[3] * y + m[5]));
      }
    }
  }
  return out;
}

class PdfContent : public PdfProducerTest {
 protected:
  // The base SetUp must run first, as it provides env and the recorder that is replaced here. That
  // recorder is released before its pointer is overwritten. paths and recorder then share one
  // object and the one reference added for it; paths only gives access to the PathRecorder
  // members.
  void SetUp() override {
    PdfProducerTest::SetUp();
    ODL_ConsumerRelease(recorder);
    paths = new PathRecorder(ODL_ContextAddRef(env));
    ODL_ConsumerAddRef(paths);
    recorder = paths;
  }
  PathRecorder* paths = nullptr;
};

// A page of one content stream and its resources (objects 5 on are `more`).
inline std::string ContentPdf(const std::string& name, const std::string& content, const std::string& resources,
                              const std::vector<std::string>& more = {}) {
  // References such as 4 0 R rely on the position in this list, counted from 1, so the order must
  // not change. resources is the inside of the dictionary, without its own brackets.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources << " + resources + " >> >>",
      Stream("", content)};
  objects.insert(objects.end(), more.begin(), more.end());
  return WritePdf(name, objects);
}

inline void ExpectSameEvents(const std::vector<PathEvent>& ours, const std::vector<PathEvent>& theirs) {
  // The loop indexes both lists with one counter, so a difference in length has to stop the
  // comparison here; the same holds for the point counts below.
  ASSERT_EQ(ours.size(), theirs.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    EXPECT_EQ(ours[i].kind, theirs[i].kind) << i;
    // Matches clip and eoclip. A clip paints nothing, and the recorder's clip events may still
    // carry paint state left by an earlier Render of the same path.
    if (ours[i].kind.find("clip") == std::string::npos) {
      // Without named inks on mutool's side, as with a converted colour space, there is nothing to
      // hold ours against, so the colour is passed over.
      if (!theirs[i].inks.empty()) ExpectSameInks(ours[i].inks, theirs[i].inks, i);
      EXPECT_NEAR(ours[i].alpha, theirs[i].alpha, 0.01) << i;
      EXPECT_EQ(ours[i].blend, theirs[i].blend) << i;
      EXPECT_EQ(ours[i].overprint, theirs[i].overprint) << i;
    }
    ASSERT_EQ(ours[i].points.size(), theirs[i].points.size()) << i;
    for (size_t k = 0; k < ours[i].points.size(); ++k) EXPECT_NEAR(ours[i].points[k], theirs[i].points[k], 0.01) << i;
  }
}

}  // namespace pdftest
