// A consumer of the repeated-content tests: procedures, matrices, colours and paints as lines,
// every painted path on the page, procedure bodies placed under the matrix of each ExecProc.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "aiodl_walk_support.h"

namespace walktest {

// One painted path on the page: its operation, its points after the matrix in force, and its
// process tints.
struct Painted {
  std::string op;
  std::vector<std::pair<double, double>> points;
  std::vector<double> cmyk;
};

// A consumer that writes the procedures, matrices, colours and paints of the stream as lines
// and keeps every painted path on the page; a procedure's body is a consumer of its own whose
// paths are placed under the matrix of each ExecProc.
class RepeatLog : public ODL_TNull {
 public:
  // The matrix starts as a page's: the device resolution.
  explicit RepeatLog(ODL_TEnvironment* env) : ODL_TNull(env), env_(env) {
    double hw[6];
    SetMatrix(GetHWResolution(hw));
  }
  ~RepeatLog() override {
    for (auto& [id, body] : bodies) ODL_ConsumerRelease(body);
  }
  uint32_t GblDefProc(const char* kind, VURO_Object* params, ODL_TBase** body) override {
    lines.push_back(std::string("DefProc ") + kind + " " + Dump(params));
    if (refuse) {
      if (body) *body = nullptr;
      return 0;
    }
    const uint32_t id = ++*counter;
    auto* b = new RepeatLog(ODL_ContextAddRef(env_));
    b->counter = counter;
    ODL_ConsumerAddRef(b);
    bodies[id] = b;
    if (body) *body = ODL_ConsumerAddRef(b);
    return id;
  }
  void EndGblDefProc(uint32_t id) override { lines.push_back("EndDefProc " + std::to_string(id)); }
  void ExecProc(uint32_t id, VURO_Object*) override {
    lines.push_back("ExecProc " + std::to_string(id));
    RepeatLog* b = Body(id);
    if (!b) return;
    for (const Painted& p : b->painted) {
      Painted q = p;
      for (auto& pt : q.points) pt = ToPage(pt.first, pt.second);
      painted.push_back(q);
    }
  }
  // Screens get ids, as a real consumer gives them (a recording's halftones refer to them).
  uint32_t GblDefScreen(const char*, double, double, const char*) override { return ++screens; }
  void SetProcColor(uint32_t id) override { lines.push_back("SetProcColor " + std::to_string(id)); }
  void Xfrm(const double m[6]) override {
    lines.push_back("Xfrm " + Num(m[0]) + " " + Num(m[1]) + " " + Num(m[2]) + " " + Num(m[3]) + " " + Num(m[4]) + " " +
                    Num(m[5]));
    ODL_TNull::Xfrm(m);
  }
  void Translate(double x, double y) override {
    lines.push_back("Translate " + Num(x) + " " + Num(y));
    ODL_TNull::Translate(x, y);
  }
  void GstateSave() override {
    lines.push_back("GstateSave");
    ODL_TNull::GstateSave();
  }
  void GstateRestore() override {
    lines.push_back("GstateRestore");
    ODL_TNull::GstateRestore();
  }
  void DefColorant(int32_t index, const char* kind, const char* name, const ColorantAttributes* a) override {
    colorants[index] = name;
    ODL_TNull::DefColorant(index, kind, name, a);
  }
  void SetColor(int32_t number, const int32_t* c, const double* values) override {
    std::string line = "SetColor " + std::to_string(number);
    cmyk.assign(4, 0.0);
    static const char* kProcess[4] = {"Cyan", "Magenta", "Yellow", "Black"};
    for (int i = 0; c[i]; ++i) {
      line += " " + colorants[c[i]] + "=" + Num(values[i]);
      for (int k = 0; k < 4; ++k)
        if (colorants[c[i]] == kProcess[k]) cmyk[static_cast<size_t>(k)] = values[i] / 100;
    }
    lines.push_back(line);
    ODL_TNull::SetColor(number, c, values);
  }
  // The path operations reach the base too: a pipe in front shares this consumer's state.
  int32_t ObjectLineart(uint32_t id, double x, double y, LineartHints* hints) override {
    path.clear();
    ODL_TNull::ObjectLineart(id, x, y, hints);
    return 0;
  }
  void Moveto(double x, double y) override {
    Point(x, y);
    ODL_TNull::Moveto(x, y);
  }
  void Lineto(double x, double y) override {
    Point(x, y);
    ODL_TNull::Lineto(x, y);
  }
  void Curveto(double a, double b, double c, double d, double x, double y) override {
    Point(x, y);
    ODL_TNull::Curveto(a, b, c, d, x, y);
  }
  void Render(int32_t mode) override {
    if (mode == ODL_CONSUME_NZW_FILL || mode == ODL_CONSUME_EO_FILL) Paint("fill");
    if (mode == ODL_CONSUME_STROKE) Paint("stroke");
    ODL_TNull::Render(mode);
  }
  void NZWClip() override {
    Paint("clip");
    ODL_TNull::NZWClip();
  }
  void EOClip() override {
    Paint("eoclip");
    ODL_TNull::EOClip();
  }
  int32_t PopClip() override {
    lines.push_back("PopClip");
    return 0;
  }
  // A point of user space in device space, then back to points of the page through the device
  // resolution (the matrix a page starts with).
  std::pair<double, double> ToPage(double x, double y) {
    double dx = 0, dy = 0;
    Transform(x, y, &dx, &dy);
    double hw[6];
    GetHWResolution(hw);
    const double det = hw[0] * hw[3] - hw[1] * hw[2];
    const double px = dx - hw[4], py = dy - hw[5];
    return {(hw[3] * px - hw[2] * py) / det, (hw[0] * py - hw[1] * px) / det};
  }
  RepeatLog* Body(uint32_t id) {
    auto it = bodies.find(id);
    return it == bodies.end() ? nullptr : it->second;
  }
  std::vector<std::string> Lines(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& l : lines)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }

  std::vector<std::string> lines;
  std::vector<Painted> painted;
  std::map<uint32_t, RepeatLog*> bodies;
  std::map<int32_t, std::string> colorants;
  bool refuse = false;
  uint32_t screens = 0;
  std::shared_ptr<uint32_t> counter = std::make_shared<uint32_t>(0);

 private:
  void Point(double x, double y) { path.push_back(ToPage(x, y)); }
  void Paint(const char* op) {
    painted.push_back(Painted{op, path, cmyk});
    std::string line = op;
    if (!path.empty()) line += " " + Num(path[0].first) + "," + Num(path[0].second);
    lines.push_back(line);
  }
  ODL_TEnvironment* env_;
  std::vector<std::pair<double, double>> path;
  std::vector<double> cmyk = std::vector<double>(4, 0.0);
};

}  // namespace walktest
