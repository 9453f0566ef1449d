// The text engine's wrapper classes: frames, lines and glyph runs of a text range, over the
// engine's suites. A plug-in that includes this header defines the suite variables (the plug-in
// framework's suite table does); a wrapper whose suite is missing answers "nothing".
#pragma once

#include <string>
#include <vector>

#include "qxhost/ai_suites.h"

extern ATETextRangeSuite* sATETextRangeSuite;
extern ATETextFramesIteratorSuite* sATETextFramesIteratorSuite;
extern ATETextFrameSuite* sATETextFrameSuite;
extern ATETextLinesIteratorSuite* sATETextLinesIteratorSuite;
extern ATETextLineSuite* sATETextLineSuite;
extern ATEGlyphRunsIteratorSuite* sATEGlyphRunsIteratorSuite;
extern ATEGlyphRunSuite* sATEGlyphRunSuite;
extern ATEArrayRealPointSuite* sATEArrayRealPointSuite;
extern ATEArrayGlyphIDSuite* sATEArrayGlyphIDSuite;
extern ATECharFeaturesSuite* sATECharFeaturesSuite;

namespace ATE {

// An engine iterator: owns its reference and releases it.
template <class Suite, class Ref, class ItemRef>
class IteratorOf {
 public:
  IteratorOf(Suite* suite, Ref ref) : suite_(suite), ref_(ref) {}
  IteratorOf(const IteratorOf&) = delete;
  IteratorOf& operator=(const IteratorOf&) = delete;
  IteratorOf(IteratorOf&& o) noexcept : suite_(o.suite_), ref_(o.ref_) { o.ref_ = nullptr; }
  ~IteratorOf() {
    if (suite_ && ref_) suite_->Release(ref_);
  }
  bool IsNull() const { return !suite_ || !ref_; }
  bool IsNotDone() const {
    AIBoolean more = false;
    return !IsNull() && suite_->IsNotDone(ref_, &more) == kNoErr && more;
  }
  void Next() {
    if (!IsNull()) suite_->Next(ref_);
  }
  ItemRef Item() const {
    ItemRef item = nullptr;
    if (IsNull() || suite_->Item(ref_, &item) != kNoErr) return nullptr;
    return item;
  }

 private:
  Suite* suite_;
  Ref ref_;
};

class ICharFeatures {
 public:
  explicit ICharFeatures(CharFeaturesRef r = nullptr) : r_(r) {}
  bool IsNull() const { return r_ == nullptr; }
  CharFeaturesRef GetRef() const { return r_; }
  // A real feature, fallback when the features do not assign it.
  AIReal GetFontSize(bool* assigned, AIReal fallback) const { return Real(0, assigned, fallback); }
  AIReal GetHorizontalScale(bool* assigned, AIReal fallback) const { return Real(1, assigned, fallback); }
  AIReal GetVerticalScale(bool* assigned, AIReal fallback) const { return Real(2, assigned, fallback); }
  bool GetUnderline(bool* assigned) const { return Flag(3, assigned); }
  bool GetStrikethrough(bool* assigned) const { return Flag(4, assigned); }
  bool FillColorAssigned() const {
    AIBoolean a = false;
    return r_ && sATECharFeaturesSuite && sATECharFeaturesSuite->GetFillColorAssigned(r_, &a) == kNoErr && a;
  }
  bool StrokeColorAssigned() const {
    AIBoolean a = false;
    return r_ && sATECharFeaturesSuite && sATECharFeaturesSuite->GetStrokeColorAssigned(r_, &a) == kNoErr && a;
  }

 private:
  AIReal Real(int which, bool* assigned, AIReal fallback) const {
    AIBoolean a = false;
    AIReal v = fallback;
    AIErr e = kBadParameterErr;
    if (r_ && sATECharFeaturesSuite) {
      if (which == 0) e = sATECharFeaturesSuite->GetFontSize(r_, &a, &v);
      if (which == 1) e = sATECharFeaturesSuite->GetHorizontalScale(r_, &a, &v);
      if (which == 2) e = sATECharFeaturesSuite->GetVerticalScale(r_, &a, &v);
    }
    const bool ok = e == kNoErr && a;
    if (assigned) *assigned = ok;
    return ok ? v : fallback;
  }
  bool Flag(int which, bool* assigned) const {
    AIBoolean a = false, v = false;
    AIErr e = kBadParameterErr;
    if (r_ && sATECharFeaturesSuite)
      e = which == 3 ? sATECharFeaturesSuite->GetUnderline(r_, &a, &v)
                     : sATECharFeaturesSuite->GetStrikethrough(r_, &a, &v);
    const bool ok = e == kNoErr && a;
    if (assigned) *assigned = ok;
    return ok && v;
  }
  CharFeaturesRef r_;
};

class IGlyphRun {
 public:
  explicit IGlyphRun(GlyphRunRef r = nullptr) : r_(r) {}
  bool IsNull() const { return r_ == nullptr; }
  GlyphRunRef GetRef() const { return r_; }
  ASInt32 GetSize() const { return Int(0); }
  ASInt32 GetCharacterCount() const { return Int(1); }
  // The glyph origins and glyph IDs as the engine lists them.
  std::vector<AIRealPoint> GetOrigins() const {
    std::vector<AIRealPoint> out;
    ArrayRealPointRef a = nullptr;
    ASInt32 n = 0;
    if (!r_ || !sATEGlyphRunSuite || !sATEArrayRealPointSuite || sATEGlyphRunSuite->GetOrigins(r_, &a) != kNoErr ||
        sATEArrayRealPointSuite->GetSize(a, &n) != kNoErr)
      return out;
    for (ASInt32 i = 0; i < n; ++i) {
      AIRealPoint p{};
      if (sATEArrayRealPointSuite->Item(a, i, &p) != kNoErr) break;
      out.push_back(p);
    }
    return out;
  }
  std::vector<ASUInt16> GetGlyphIDs() const {
    std::vector<ASUInt16> out;
    ArrayGlyphIDRef a = nullptr;
    ASInt32 n = 0;
    if (!r_ || !sATEGlyphRunSuite || !sATEArrayGlyphIDSuite || sATEGlyphRunSuite->GetGlyphIDs(r_, &a) != kNoErr ||
        sATEArrayGlyphIDSuite->GetSize(a, &n) != kNoErr)
      return out;
    for (ASInt32 i = 0; i < n; ++i) {
      ASUInt16 g = 0;
      if (sATEArrayGlyphIDSuite->Item(a, i, &g) != kNoErr) break;
      out.push_back(g);
    }
    return out;
  }
  AIRealMatrix GetMatrix() const {
    AIRealMatrix m{1, 0, 0, 1, 0, 0};
    if (r_ && sATEGlyphRunSuite) sATEGlyphRunSuite->GetMatrix(r_, &m);
    return m;
  }
  ICharFeatures GetCharFeatures() const {
    CharFeaturesRef f = nullptr;
    if (r_ && sATEGlyphRunSuite && sATEGlyphRunSuite->GetCharFeatures(r_, &f) != kNoErr) f = nullptr;
    return ICharFeatures(f);
  }
  ASInt32 GetGlyphOrientation() const { return Int(6); }
  AIReal GetTracking() const { return Real(7); }
  AIReal GetUnderlinePosition() const { return Real(8); }
  AIReal GetUnderlineThickness() const { return Real(9); }
  FontRef GetFlattenedFont() const {
    FontRef f = nullptr;
    if (r_ && sATEGlyphRunSuite && sATEGlyphRunSuite->GetFlattenedFont(r_, &f) != kNoErr) f = nullptr;
    return f;
  }
  // The run's characters as UTF-16 units.
  std::u16string GetContents() const {
    std::u16string out;
    ASInt32 n = 0;
    if (!r_ || !sATEGlyphRunSuite || sATEGlyphRunSuite->GetContents(r_, nullptr, 0, &n) != kNoErr || n <= 0) return out;
    std::vector<ASUnicode> units(static_cast<size_t>(n));
    ASInt32 got = 0;
    if (sATEGlyphRunSuite->GetContents(r_, units.data(), n, &got) != kNoErr) return out;
    out.assign(units.begin(), units.begin() + (got < n ? got : n));
    return out;
  }

 private:
  ASInt32 Int(int which) const {
    ASInt32 v = 0;
    if (!r_ || !sATEGlyphRunSuite) return 0;
    AIErr e = which == 0   ? sATEGlyphRunSuite->GetSize(r_, &v)
              : which == 1 ? sATEGlyphRunSuite->GetCharacterCount(r_, &v)
                           : sATEGlyphRunSuite->GetGlyphOrientation(r_, &v);
    return e == kNoErr ? v : 0;
  }
  AIReal Real(int which) const {
    AIReal v = 0;
    if (!r_ || !sATEGlyphRunSuite) return 0;
    AIErr e = which == 7   ? sATEGlyphRunSuite->GetTracking(r_, &v)
              : which == 8 ? sATEGlyphRunSuite->GetUnderlinePosition(r_, &v)
                           : sATEGlyphRunSuite->GetUnderlineThickness(r_, &v);
    return e == kNoErr ? v : 0;
  }
  GlyphRunRef r_;
};

using IGlyphRunsIterator = IteratorOf<ATEGlyphRunsIteratorSuite, GlyphRunsIteratorRef, GlyphRunRef>;

class ITextLine {
 public:
  explicit ITextLine(TextLineRef r = nullptr) : r_(r) {}
  bool IsNull() const { return r_ == nullptr; }
  IGlyphRunsIterator GetGlyphRunsIterator() const {
    GlyphRunsIteratorRef it = nullptr;
    if (r_ && sATETextLineSuite && sATETextLineSuite->GetGlyphRunsIterator(r_, &it) != kNoErr) it = nullptr;
    return IGlyphRunsIterator(sATEGlyphRunsIteratorSuite, it);
  }

 private:
  TextLineRef r_;
};

using ITextLinesIterator = IteratorOf<ATETextLinesIteratorSuite, TextLinesIteratorRef, TextLineRef>;

class ITextFrameEngine {
 public:
  explicit ITextFrameEngine(TextFrameRef r = nullptr) : r_(r) {}
  bool IsNull() const { return r_ == nullptr; }
  TextFrameRef GetRef() const { return r_; }
  ITextLinesIterator GetTextLinesIterator() const {
    TextLinesIteratorRef it = nullptr;
    if (r_ && sATETextFrameSuite && sATETextFrameSuite->GetTextLinesIterator(r_, &it) != kNoErr) it = nullptr;
    return ITextLinesIterator(sATETextLinesIteratorSuite, it);
  }
  AIRealMatrix GetMatrix() const {
    AIRealMatrix m{1, 0, 0, 1, 0, 0};
    if (r_ && sATETextFrameSuite) sATETextFrameSuite->GetMatrix(r_, &m);
    return m;
  }

 private:
  TextFrameRef r_;
};

using ITextFramesIterator = IteratorOf<ATETextFramesIteratorSuite, TextFramesIteratorRef, TextFrameRef>;

// A text range with its size and frames.
class ITextRangeEngine {
 public:
  explicit ITextRangeEngine(TextRangeRef r = nullptr) : r_(r) {}
  bool IsNull() const { return r_ == nullptr; }
  ASInt32 GetSize() const {
    ASInt32 n = 0;
    return r_ && sATETextRangeSuite && sATETextRangeSuite->GetSize(r_, &n) == kNoErr ? n : 0;
  }
  ITextFramesIterator GetTextFramesIterator() const {
    TextFramesIteratorRef it = nullptr;
    if (r_ && sATETextRangeSuite && sATETextRangeSuite->GetTextFrames(r_, &it) != kNoErr) it = nullptr;
    return ITextFramesIterator(sATETextFramesIteratorSuite, it);
  }

 private:
  TextRangeRef r_;
};

}  // namespace ATE
