// Shared helpers of the shading pipe's tests: a next component that records what reaches it as
// text lines (and the proc stores it hands out, whose lines are indented), a chain of a shading
// pipe in front of it, and makers of shadings and functions.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "odl/odl_shadingpipeclass.h"
#include "odl/zrm_function.h"
#include "odl/zrm_meshshading.h"
#include "odl/zrm_shading.h"
#include "../odl_test_support.h"
#include "vuro/array_baseclass.h"

namespace shadingtest {

// Colorants 1 to n as the process plates Cyan, Magenta, Yellow and Black in turn, and colour i
// as 100 % of colorant i.
inline void DefineProcessColours(ODL_TBase* c, int n) {
  // The names repeat after four, so with n = 6 colorants 5 and 6 are again called Cyan and
  // Magenta, under their own numbers.
  static const char* const kNames[] = {"Cyan", "Magenta", "Yellow", "Black"};
  for (int i = 0; i < n; ++i) {
    c->DefColorant(i + 1, "process", kNames[i % 4], nullptr);
    // A colorant list ends at the first 0, which is why numbering starts at 1. The 0 in the value
    // array only keeps the two arrays the same length.
    const int32_t colorant[2] = {i + 1, 0};
    const double v[2] = {100, 0};
    c->SetColor(i + 1, colorant, v);
  }
}

inline std::string Num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.6g", v);
  if (std::string(b) == "-0") return "0";
  return b;
}

// The next component: every operation that matters as a line. A proc store it hands out is a
// recorder of the same lines, indented.
class Recorder : public ODL_TBase {
 public:
  // The list is borrowed and must outlive the recorder. The environment reference goes on to the
  // base class, so callers take one with ODL_ContextAddRef for each recorder they make.
  Recorder(ODL_TEnvironment* env, std::vector<std::string>* ops, std::string indent = "")
      : ODL_TBase(env), ops_(ops), indent_(std::move(indent)) {
    // Calling the base class by name keeps this option out of the recorded lines.
    const int32_t all = 8191;
    ODL_TBase::Option("REGISTER_CC", &all, ODL_TYPE_INT);
  }
  const char* ClassName() const override { return "Recorder"; }
  // With a null list nothing is recorded, while the operations still run and give their answers.
  void Add(const std::string& s) {
    if (ops_) ops_->push_back(indent_ + s);
  }
  // The answer to lineart objects (the object id, or a refusal).
  int32_t lineartAnswer = 7;
  int32_t imagePathAnswer = 3;
  // The id given for each proc, so two procs share it unless a test changes it in between. 0 makes
  // GblDefProc refuse and hand out a null body.
  uint32_t procAnswer = 40;
  // A negative value is a refusal: AWidthCharPath then adds no outline.
  int32_t charPathAnswer = 5;

  // Options of other types reach the base class but leave no line. For an integer option the value
  // is dereferenced, so it must not be null.
  void Option(const char* name, const void* value, int32_t type) override {
    ODL_TBase::Option(name, value, type);
    if (type == ODL_TYPE_INT) Add(std::string("Option ") + name + " " + std::to_string(*(const int32_t*)value));
  }
  void GstateSave() override {
    ODL_TBase::GstateSave();
    Add("GstateSave");
  }
  void GstateRestore() override {
    ODL_TBase::GstateRestore();
    Add("GstateRestore");
  }
  void Xfrm(const double m[6]) override {
    ODL_TBase::Xfrm(m);
    Add("Xfrm " + Num(m[0]) + " " + Num(m[1]) + " " + Num(m[2]) + " " + Num(m[3]) + " " + Num(m[4]) + " " + Num(m[5]));
  }
  void DefColorant(int32_t i, const char* kind, const char* name, const ColorantAttributes* a) override {
    ODL_TBase::DefColorant(i, kind, name, a);
    Add("DefColorant " + std::to_string(i) + " " + (kind ? kind : "-") + "/" + (name ? name : "-"));
  }
  // The list is read up to its closing 0: colour 2 with colorants {2, 0} and values {100, 0}
  // becomes "SetColor 2 2:100". A null list leaves just the colour number.
  void SetColor(int32_t n, const int32_t* c, const double* v) override {
    ODL_TBase::SetColor(n, c, v);
    std::string s = "SetColor " + std::to_string(n);
    for (int i = 0; c && c[i] != 0; ++i) s += " " + std::to_string(c[i]) + ":" + Num(v[i]);
    Add(s);
  }
  void SetShadingColor(ZRMShading* s, const double m[6]) override {
    Add("SetShadingColor " + std::to_string(s ? s->GetShadingType() : 0));
    if (s) {
      // The copy is taken before the base class gets the shading, because that call takes over the
      // reference. Tests can then inspect lastShading however long the shading itself lives.
      lastShading.reset(s->Clone());
      // A null matrix is stored as the identity, 1 0 0 1 0 0.
      for (int i = 0; i < 6; ++i) lastShadingMatrix[i] = m ? m[i] : (i == 0 || i == 3);
    }
    ODL_TBase::SetShadingColor(s, m);
  }
  int32_t ObjectShading(ZRMShading* s) override {
    Add("ObjectShading");
    return ODL_TBase::ObjectShading(s);
  }
  void SetSoftMask(const SoftMask* m) override {
    ODL_TBase::SetSoftMask(m);
    Add(m ? "SMask" : "SMask none");
  }
  void ConstantAlpha(double a) override {
    ODL_TBase::ConstantAlpha(a);
    Add("ConstantAlpha " + Num(a));
  }
  void BlendMode(int32_t mode) override {
    ODL_TBase::BlendMode(mode);
    Add("BlendMode " + std::to_string(mode));
  }
  // The line names the kind, then the box and the presence of a group if the dictionary has them,
  // as in "GblDefProc Form BBox 0 0 10 10 Group". A null kind is written as "-".
  uint32_t GblDefProc(const char* kind, VURO_Object* params, ODL_TBase** body) override {
    std::string s = std::string("GblDefProc ") + (kind ? kind : "-");
    if (params && VURO_IsA(params, "Dict")) {
      void* value = nullptr;
      int32_t k = 0;
      if (VURO_DiGetStringKey(params, &value, &k, "BBox") == 0 && value) {
        double box[4];
        ODL_BBoxFromArray(box, static_cast<VURO_Object*>(value));
        s += " BBox " + Num(box[0]) + " " + Num(box[1]) + " " + Num(box[2]) + " " + Num(box[3]);
      }
      if (VURO_DiGetStringKey(params, &value, &k, "Group") == 0 && value) s += " Group";
    }
    Add(s);
    if (body) {
      // Whatever the caller's pointer holds is released first, so it must be null or an owned
      // reference on entry. The new recorder writes to the same list with two more spaces of
      // indent, so a proc within a proc is indented by four. It starts with the default answers,
      // not with those set on this recorder.
      ODL_ConsumerRelease(*body);
      *body = procAnswer ? ODL_ConsumerAddRef(new Recorder(ODL_ContextAddRef(Environment()), ops_, indent_ + "  "))
                         : nullptr;
    }
    return procAnswer;
  }
  void EndGblDefProc(uint32_t id) override { Add("EndGblDefProc " + std::to_string(id)); }
  void ExecProc(uint32_t id, VURO_Object*) override { Add("ExecProc " + std::to_string(id)); }
  void FlushProc(uint32_t id) override { Add("FlushProc " + std::to_string(id)); }
  int32_t ObjectLineart(uint32_t id, double x, double y, LineartHints* h) override {
    ODL_TBase::ObjectLineart(id, x, y, h);
    if (h)
      Add("ObjectLineart " + std::to_string(h->length) + " " + std::to_string(h->consume) + " " +
          std::to_string(h->reuse) + " " + std::to_string(h->vector) + (h->boxPresent ? " box" : ""));
    else
      Add("ObjectLineart");
    return lineartAnswer;
  }
  // The base class is not called and the result is 0 whatever is offered, so only the line shows
  // that the image arrived.
  int32_t ObjectImage(uint32_t, const char* name, int32_t type, const double*, uint32_t planes, uint32_t request,
                      uint32_t, const OfferedDataMode*, RequestedDataMode*, const ImageHints*) override {
    Add("ObjectImage " + std::string(name ? name : "-") + " " + std::to_string(type) + " " + std::to_string(planes) +
        " " + std::to_string(request));
    return 0;
  }
  void EndObjectImage() override { Add("EndObjectImage"); }
  int32_t ObjectImagePath(uint32_t id, const char* name, int32_t type, const double* m, uint32_t planes,
                          uint32_t request, uint32_t instance, const OfferedDataMode* offered,
                          RequestedDataMode* requested, const ImageHints* hints) override {
    Add("ObjectImagePath " + std::to_string(type) + " " + std::to_string(request));
    ODL_TBase::ObjectImagePath(id, name, type, m, planes, request, instance, offered, requested, hints);
    return imagePathAnswer;
  }
  // The path is built through the base class by name, so its segments leave no Moveto, Lineto or
  // ClosePath lines and tests see only the closing line.
  void EndObjectImagePath() override {
    // The traced mask outline as a path: a unit square.
    ODL_TBase::Moveto(0, 0);
    ODL_TBase::Lineto(10, 0);
    ODL_TBase::Lineto(10, 10);
    ODL_TBase::ClosePath();
    Add("EndObjectImagePath");
  }
  void Binary(int64_t length, const void*) override { Add("Binary " + std::to_string(length)); }
  int32_t BinaryImagePath(int64_t length, const void*) override {
    Add("BinaryImagePath " + std::to_string(length));
    return 0;
  }
  void FlushObject(int32_t kind, uint32_t id) override {
    Add("FlushObject " + std::to_string(kind) + " " + std::to_string(id));
  }
  void Moveto(double x, double y) override {
    ODL_TBase::Moveto(x, y);
    Add("Moveto " + Num(x) + " " + Num(y));
  }
  void Lineto(double x, double y) override {
    ODL_TBase::Lineto(x, y);
    Add("Lineto " + Num(x) + " " + Num(y));
  }
  void Curveto(double x1, double y1, double x2, double y2, double x3, double y3) override {
    ODL_TBase::Curveto(x1, y1, x2, y2, x3, y3);
    Add("Curveto " + Num(x1) + " " + Num(y1) + " " + Num(x2) + " " + Num(y2) + " " + Num(x3) + " " + Num(y3));
  }
  void ClosePath() override {
    ODL_TBase::ClosePath();
    Add("ClosePath");
  }
  uint32_t StrokePath() override {
    Add("StrokePath");
    return ODL_TBase::StrokePath();
  }
  void Render(int32_t mode) override {
    ODL_TBase::Render(mode);
    Add("Render " + std::to_string(mode));
  }
  void EOClip() override {
    ODL_TBase::EOClip();
    Add("EOClip");
  }
  void NZWClip() override {
    ODL_TBase::NZWClip();
    Add("NZWClip");
  }
  int32_t PopClip() override {
    Add("PopClip");
    return ODL_TBase::PopClip();
  }
  int32_t AWidthCharPath(const uint8_t*, int32_t length, double, double, double, double, ODL_CharCode,
                         const double*) override {
    Add("AWidthCharPath " + std::to_string(length));
    if (charPathAnswer >= 0) {
      // These also go straight to the base class, so the glyph outline leaves no lines of its own.
      ODL_TBase::Moveto(0, 0);
      ODL_TBase::Lineto(5, 0);
      ODL_TBase::Lineto(5, 5);
      ODL_TBase::ClosePath();
    }
    return charPathAnswer;
  }
  void AWidthShow(const uint8_t*, int32_t length, double, double, double, double, ODL_CharCode,
                  const double*) override {
    Add("AWidthShow " + std::to_string(length));
  }

  // Stays null until a shading arrives, and a later null shading leaves the previous copy in
  // place. A shading set inside a proc is kept by that proc's recorder, not by this one.
  std::unique_ptr<ZRMShading> lastShading;
  double lastShadingMatrix[6] = {1, 0, 0, 1, 0, 0};

 private:
  std::vector<std::string>* ops_;
  std::string indent_;
};

// A shading pipe in front of a recorder, the CTM at the page device's scaling, with process colorants 1..4 (Cyan,
// Magenta, Yellow, Black) and colours 1..4 set to 100 % of each.
struct Chain {
  std::vector<std::string> ops;
  ODL_TEnvironment* env = ODL_ContextAddRef(new ODL_TEnvironment());
  Recorder* sink;
  ODL_TPipeShading* pipe;
  Chain() {
    ODL_PrepareEnvironment(nullptr, nullptr, env);
    // This reference belongs to the chain, and Link below is given a second one, so tests can use
    // sink for as long as the chain lives.
    sink = static_cast<Recorder*>(ODL_ConsumerAddRef(new Recorder(ODL_ContextAddRef(env), &ops)));
    pipe = ODL_NewPipeShading(ODL_ContextAddRef(env));
    pipe->Link(ODL_ConsumerAddRef(sink));
    // The CTM of a page: the page device's resolution scaling (600 dpi).
    double hw[6];
    pipe->SetMatrix(pipe->GetHWResolution(hw));
    DefineProcessColours(pipe, 4);
    // Clearing comes last, so lines caused by the matrix and colour setup are dropped and a test
    // starts with an empty list.
    ops.clear();
  }
  ~Chain() {
    ODL_ConsumerRelease(pipe);
    ODL_ConsumerRelease(sink);
    ODL_ContextRelease(env);
  }
  void Rasterising(bool on) {
    const int32_t v = on ? 1 : 0;
    pipe->Option("ALWAYSRASTERIZING", &v, ODL_TYPE_BOOLEAN);
  }
  // The lines from the first that begins with `from` on.
  bool Has(const std::string& line) const {
    // The whole line must match, indent included: "ExecProc 40" does not find "  ExecProc 40"
    // recorded inside a proc.
    for (const auto& s : ops)
      if (s == line) return true;
    return false;
  }
  int Count(const std::string& prefix) const {
    int n = 0;
    // Matches only at the start of a line, so indented proc lines need their spaces in the prefix.
    // "ObjectImage" also counts ObjectImagePath lines; a trailing space, "ObjectImage ", keeps
    // them out.
    for (const auto& s : ops) n += s.rfind(prefix, 0) == 0;
    return n;
  }
};

// Shadings are made with one reference, handed over by the call that takes them.

// An exponential function of one input from c0 to c1 (n outputs).
inline ZRMFunction* Exponential(std::vector<double> c0, std::vector<double> c1, double exponent = 1) {
  // The number of outputs is taken from c0, so c1 needs at least as many values.
  const double domain[2] = {0, 1};
  return new ZRMExponentialFunction(exponent, static_cast<int>(c0.size()), domain, c0.data(), c1.data());
}

inline ZRMShading* Axial(double x0, double y0, double x1, double y1, bool e0, bool e1, int n = 1) {
  const double coords[4] = {x0, y0, x1, y1};
  // Every component runs from 0 to 1, through one function with n outputs rather than n functions
  // of one output.
  std::vector<double> a(static_cast<size_t>(n), 0.0), b(static_cast<size_t>(n), 1.0);
  ZRMFunction* f = Exponential(a, b);
  auto* s = new ZRMAxialShading(n, coords, &f, 1);
  s->SetExtend(e0, e1);
  return ZRM_ShadingAddRef(s);
}

inline ZRMShading* Radial(double x0, double y0, double r0, double x1, double y1, double r1, bool e0, bool e1, int n = 1,
                          double exponent = 1) {
  // Each circle is given as centre x, centre y and radius, the starting circle first.
  const double coords[6] = {x0, y0, r0, x1, y1, r1};
  std::vector<double> a(static_cast<size_t>(n), 0.0), b(static_cast<size_t>(n), 1.0);
  ZRMFunction* f = Exponential(a, b, exponent);
  auto* s = new ZRMRadialShading(n, coords, &f, 1);
  s->SetExtend(e0, e1);
  return ZRM_ShadingAddRef(s);
}

// A sampled function of two inputs over [0 1]^2 with 8-bit samples (first input fastest).
inline ZRMFunction* Sampled2D(int sx, int sy, const std::vector<uint8_t>& samples, int outputs = 1) {
  // With sx = sy = 2 and one output, the samples {a, b, c, d} put b at (1, 0) and c at (0, 1). The
  // vector needs sx * sy * outputs bytes.
  const int size[2] = {sx, sy};
  const double domain[4] = {0, 1, 0, 1};
  std::vector<double> range;
  // One 0 to 1 pair per output: three outputs give {0, 1, 0, 1, 0, 1}.
  for (int i = 0; i < outputs; ++i) range.insert(range.end(), {0, 1});
  auto data = std::make_unique<ZRMStringDataSource>(samples.data(), samples.size(), 8);
  return new ZRMSampledFunction(2, outputs, size, 8, domain, range.data(), std::move(data));
}

// Packs records of 32-bit coordinates and 8-bit components (optionally an 8-bit flag first).
struct Packer {
  std::vector<uint8_t> bytes;
  // The fraction is cut off, not rounded, so 127.9 is stored as 127. Values must lie within 0 to
  // 255.
  void U8(double v) { bytes.push_back(static_cast<uint8_t>(v)); }
  void Coordinate(double v, double lo, double hi) {
    const uint32_t code = ZRMStringDataSource::Encode(v, lo, hi, 32);
    // The most significant byte goes first: code 0x01020304 is stored as 01 02 03 04.
    for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<uint8_t>(code >> s));
  }
  // Each call makes a new source over the bytes packed so far, and the caller takes ownership of
  // it, so pack everything first.
  ZRMStringDataSource* Source() const { return new ZRMStringDataSource(bytes.data(), bytes.size(), 8); }
};

}  // namespace shadingtest
