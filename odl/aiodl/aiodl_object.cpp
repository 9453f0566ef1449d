// The art-level export of paths: path geometry and the flat-line rule.
#include "aiodl/aiodl_object.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "aiodl/aiodl_control.h"
#include "qxlocale/qx_text.h"
#include "zrw_ailanguage.h"
#include "zrw_suites.h"

namespace {

constexpr const char* kSource = "aiodl_object";
constexpr int32_t kLevelError = 3;

// Bitwise equality: a handle is straight only when it is exactly its anchor.
bool Same(const AIRealPoint& a, const AIRealPoint& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }
bool SameSegment(const AIPathSegment& a, const AIPathSegment& b) {
  return Same(a.p, b.p) && Same(a.in, b.in) && Same(a.out, b.out);
}

bool IsContainer(AIArtHandle art) {
  ASInt16 type = 0;
  return sAIArtSuite && sAIArtSuite->GetArtType(art, &type) == kNoErr &&
         (type == kGroupArt || type == kCompoundPathArt);
}

std::vector<AIArtHandle> Children(AIArtHandle art) {
  std::vector<AIArtHandle> children;
  AIArtHandle child = nullptr;
  if (sAIArtSuite->GetArtFirstChild(art, &child) != kNoErr) return children;
  while (child) {
    children.push_back(child);
    AIArtHandle next = nullptr;
    if (sAIArtSuite->GetArtSibling(child, &next) != kNoErr) break;  // a failing query ends the walk
    child = next;
  }
  return children;
}

ASInt16 SegmentCount(AIArtHandle art) {
  ASInt16 count = 0;
  if (!sAIPathSuite || sAIPathSuite->GetPathSegmentCount(art, &count) != kNoErr || count < 0) return 0;
  return count;
}

// All segments of the path in one block, sized from its count; false when the block cannot be
// had or the host refuses them.
bool ReadSegments(AIArtHandle art, ASInt16 count, std::unique_ptr<AIPathSegment[]>* out, bool* memoryFailed) {
  *memoryFailed = false;
  out->reset(new (std::nothrow) AIPathSegment[static_cast<size_t>(count)]);
  if (!*out) {
    *memoryFailed = true;
    return false;
  }
  return sAIPathSuite->GetPathSegments(art, 0, count, out->get()) == kNoErr;
}

}  // namespace

bool EmitPathGeometry(ODLP_TAI* exporter, AIArtHandle art) {
  if (!exporter || !art || !sAIArtSuite || !sAIPathSuite) return false;
  ODL_TBase* out = exporter->Current();
  if (!out) return false;
  if (IsContainer(art)) {
    bool sent = false;
    for (AIArtHandle child : Children(art)) sent = EmitPathGeometry(exporter, child) || sent;
    return sent;
  }
  const ASInt16 count = SegmentCount(art);
  if (count == 0) return false;
  std::unique_ptr<AIPathSegment[]> segments;
  bool memoryFailed = false;
  if (!ReadSegments(art, count, &segments, &memoryFailed)) {
    if (memoryFailed)
      exporter->Report(kSource, __LINE__, kLevelError, "!MEM", "Not enough memory for the %d segments of a path",
                       static_cast<int>(count));
    return false;
  }
  AIBoolean closed = false;
  sAIPathSuite->GetPathClosed(art, &closed);
  const AIPathSegment* s = segments.get();
  out->Moveto(s[0].p.h, s[0].p.v);
  for (ASInt16 i = 1; i < count; ++i) {
    const AIPathSegment& prev = s[i - 1];
    const AIPathSegment& seg = s[i];
    if (Same(prev.out, prev.p) && Same(seg.in, seg.p))
      out->Lineto(seg.p.h, seg.p.v);
    else
      out->Curveto(prev.out.h, prev.out.v, seg.in.h, seg.in.v, seg.p.h, seg.p.v);
  }
  if (closed) {
    const AIPathSegment& last = s[count - 1];
    const AIPathSegment& first = s[0];
    if (!(Same(last.out, last.p) && Same(first.in, first.p)))
      out->Curveto(last.out.h, last.out.v, first.in.h, first.in.v, first.p.h, first.p.v);
    out->ClosePath();
  }
  return true;
}

int32_t CountFlatSegments(AIArtHandle art) {
  if (!art || !sAIArtSuite || !sAIPathSuite) return 0;
  if (IsContainer(art)) {
    int32_t sum = 0;
    for (AIArtHandle child : Children(art)) sum += CountFlatSegments(child);
    return sum;
  }
  const ASInt16 count = SegmentCount(art);
  if (count < 2 || count > 4) return count;
  std::unique_ptr<AIPathSegment[]> segments;
  bool memoryFailed = false;
  if (!ReadSegments(art, count, &segments, &memoryFailed)) return count;
  std::vector<AIPathSegment> s(segments.get(), segments.get() + count);
  if (s.size() > 2 && SameSegment(s[0], s[1])) s.erase(s.begin());
  if (s.size() > 2 && SameSegment(s[s.size() - 1], s[s.size() - 2])) s.pop_back();
  for (size_t i = 0; i < 2; ++i)
    if (!Same(s[i].in, s[i].p) || !Same(s[i].out, s[i].p)) return 3;
  return static_cast<int32_t>(s.size());
}

bool ODLPAI_LineartOperation(ODLP_TAI* exporter, AIArtHandle art, int32_t consume, int32_t reuse, uint32_t* id) {
  ODL_TBase* out = exporter ? exporter->Current() : nullptr;
  if (!out || !id) return false;
  LineartHints hints{};
  hints.consume = consume;
  hints.reuse = reuse;
  const int32_t answer = out->ObjectLineart(*id, 0, 0, &hints);
  bool done = false;
  if (answer >= 0) {
    EmitPathGeometry(exporter, art);
    done = true;
  } else if (*id > 0) {
    done = true;  // the consumer holds the geometry of id
  }
  *id = answer > 0 ? static_cast<uint32_t>(answer) : 0;
  return done;
}

void EmitUnpaintedPath(ODLP_TAI* exporter, AIArtHandle art) {
  uint32_t id = 0;
  if (!ODLPAI_LineartOperation(exporter, art, ODL_CONSUME_NO_RENDER, ODL_REUSE_NEVER, &id)) return;
  ODL_TBase* out = exporter->Current();
  out->Render(ODL_CONSUME_NO_RENDER);
  if (id > 0) out->FlushObject(1, id);
}

bool EmitPathClip(ODLP_TAI* exporter, AIArtHandle art, bool evenOdd, int32_t reuse, uint32_t* id) {
  if (!ODLPAI_LineartOperation(exporter, art, evenOdd ? ODL_CONSUME_EO_CLIP : ODL_CONSUME_NZW_CLIP, reuse, id))
    return false;
  if (evenOdd)
    exporter->Current()->EOClip();
  else
    exporter->Current()->NZWClip();
  return true;
}

void EmitStrokeDash(ODLP_TAI* exporter, const AIDashStyle& dash) {
  ODL_TBase* out = exporter ? exporter->Current() : nullptr;
  if (!out) return;
  if (dash.length <= 0) {
    out->SetDash(0, nullptr, 0);
    return;
  }
  const int count = std::min<int>(dash.length, kDashMax);
  double lengths[kDashMax];
  for (int i = 0; i < count; ++i) lengths[i] = dash.array[i];
  out->SetDash(static_cast<uint32_t>(count), lengths, dash.offset);
}

void EmitStrokeParams(ODLP_TAI* exporter, const AIStrokeStyle& stroke) {
  ODL_TBase* out = exporter ? exporter->Current() : nullptr;
  if (!out) return;
  out->SetStrokeWidth(stroke.width);
  const int32_t cap = stroke.cap >= 0 && stroke.cap <= 2 ? stroke.cap : 0;
  const int32_t join = stroke.join >= 0 && stroke.join <= 2 ? stroke.join : 0;
  // asin is defined up to 1: a limit below 1 (or not a number) is taken as 1, a right angle.
  const double limit = stroke.miterLimit >= 1 ? stroke.miterLimit : 1;
  out->SetStrokeParams(cap, join, std::asin(1 / limit) * 360 / M_PI);
}

void ODLP_TAI::ApplyPathPaint(AIArtHandle art, const AIPathStyle& style, bool fill, bool) {
  // The fill or stroke colour as colour 1, with the art's overprint, blend mode and opacity.
  const AIColor& color = fill ? style.fill.color : style.stroke.color;
  const bool overprint = fill ? style.fill.overprint : style.stroke.overprint;
  Colors().SetBlendState(art, overprint);
  Colors().SetHostColor(1, color, overprint);
}

namespace {

void EmitPathFill(ODLP_TAI* exporter, AIArtHandle art, const AIPathStyle& style, uint32_t* id, int32_t reuse,
                  bool styled) {
  if (SegmentCount(art) == 1 && !IsContainer(art)) return;  // one point is not filled
  // ADAPTER (pattern forms): a pattern fill with "EXPANDPATTERNS" opens its transparent form here.
  exporter->ApplyPathPaint(art, style, true, styled);
  const int32_t code = style.evenodd ? ODL_CONSUME_EO_FILL : ODL_CONSUME_NZW_FILL;
  if (ODLPAI_LineartOperation(exporter, art, code, reuse, id)) exporter->Current()->Render(code);
}

void EmitPathStroke(ODLP_TAI* exporter, AIArtHandle art, const AIPathStyle& style, uint32_t* id, int32_t reuse,
                    bool styled) {
  exporter->ApplyPathPaint(art, style, false, styled);
  EmitStrokeParams(exporter, style.stroke);
  if (ODLPAI_LineartOperation(exporter, art, ODL_CONSUME_STROKE, reuse, id))
    exporter->Current()->Render(ODL_CONSUME_STROKE);
}

void WarnFlatGradient(ODLP_TAI* exporter, AIArtHandle art) {
  auto* messages = static_cast<PDFExportMessagingInteface*>(exporter->MessageInterface());
  if (!messages) return;
  char text[128];
  std::snprintf(text, sizeof(text), "%s", QX_TranslateText("Flat line with gradient fill skipped"));
  QX_TruncateInvalidUtf8(text);
  messages->ReportWarning(art, text, text);
}

}  // namespace

int32_t ExportPathArt(ODLP_TAI* exporter, AIArtHandle art, int32_t paintMode, bool styled) {
  ODL_TBase* out = exporter ? exporter->Current() : nullptr;
  if (!out || !art || !sAIPathStyleSuite) return 0;
  if (sAIBlendStyleSuite && sAIBlendStyleSuite->GetAlphaIsShape(art)) out->AIS(1);
  AIPathStyle style{};
  AIBoolean advanced = false;
  if (sAIPathStyleSuite->GetPathStyle(art, &style, &advanced) != kNoErr) return 0;
  switch (paintMode) {
    case kODLPAI_PaintStyle:
      style.clip = false;
      if (!style.fillPaint && !style.strokePaint) {
        EmitUnpaintedPath(exporter, art);
        return 0;
      }
      break;
    case kODLPAI_PaintFill:
      style.clip = false;
      style.strokePaint = false;
      break;
    case kODLPAI_PaintStroke:
      style.clip = false;
      style.fillPaint = false;
      break;
    case kODLPAI_PaintClip:
      style.fillPaint = false;
      style.strokePaint = false;
      break;
    default:
      return 0;
  }
  // ADAPTER (transparency groups): a path whose fill and stroke composite together goes out as
  // a group of its normal-blended duplicate here.
  if (style.strokePaint) EmitStrokeDash(exporter, style.stroke.dash);
  int32_t remaining = (style.fillPaint ? 1 : 0) + (style.strokePaint ? 1 : 0) + (style.clip ? 1 : 0);
  auto reuse = [&remaining]() { return remaining > 1 ? ODL_REUSE_IMMEDIATE : ODL_REUSE_NEVER; };
  uint32_t id = 0;
  if (style.fillPaint) {
    if (style.fill.color.kind == kGradient && CountFlatSegments(art) <= 2)
      WarnFlatGradient(exporter, art);
    else
      EmitPathFill(exporter, art, style, &id, reuse(), styled);
    --remaining;
  }
  if (style.strokePaint) {
    EmitPathStroke(exporter, art, style, &id, reuse(), styled);
    --remaining;
  }
  if (style.clip) {
    if (EmitPathClip(exporter, art, style.evenodd, reuse(), &id)) ++exporter->openClips;
    --remaining;
  }
  if (id > 0) out->FlushObject(1, id);
  return 0;
}
