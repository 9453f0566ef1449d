// The art-level export of paths: path geometry and the flat-line rule.
#include "aiodl/aiodl_object.h"
#include "aiodl/aiodl_pattern.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <strings.h>

#include <exempi/xmp.h>

#include <ctime>
#include <map>
#include <stdexcept>
#include <string>

#include "QuorKernelSuites.h"
#include "ZRInkSuite.h"
#include "aiodl/aiodl_annotations.h"
#include "aiodl/aiodl_control.h"
#include "aiodl/bm_borders_margins.h"
#include "aiodl/aiodl_exportsuites.h"
#include "model/ink.h"
#include "odl/odl_keys.h"
#include "qxlocale/qx_text.h"
#include "tidb_base.h"
#include "vuro/array_baseclass.h"
#include "zrw_aiart.h"
#include "zrw_aipath.h"
#include "zrw_artiterator.h"
#include "zrw_ailanguage.h"
#include "zrw_suites.h"

namespace {

constexpr const char* kSource = "aiodl_object";
constexpr int32_t kLevelError = 3;

// Bitwise equality: a handle is straight only when it is exactly its anchor.
bool Same(const AIRealPoint& a, const AIRealPoint& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }
// Position and both handles must match bit for bit, which is how CountFlatSegments recognises a
// doubled end point.
bool SameSegment(const AIPathSegment& a, const AIPathSegment& b) {
  return Same(a.p, b.p) && Same(a.in, b.in) && Same(a.out, b.out);
}

// Only groups and compound paths are entered when geometry is gathered. A failing type query
// answers false, so the art is then treated as a single path.
bool IsContainer(AIArtHandle art) {
  ASInt16 type = 0;
  return sAIArtSuite && sAIArtSuite->GetArtType(art, &type) == kNoErr &&
         (type == kGroupArt || type == kCompoundPathArt);
}

// The children are returned in the host's sibling order, topmost first. A failing first query
// gives an empty list, while a failing sibling query keeps what was gathered so far. Callers check
// sAIArtSuite beforehand, since it is used here without a test.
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

// A missing suite, a failing query and a negative count all read as 0, so callers need one test
// for art that has no usable segments.
ASInt16 SegmentCount(AIArtHandle art) {
  ASInt16 count = 0;
  if (!sAIPathSuite || sAIPathSuite->GetPathSegmentCount(art, &count) != kNoErr || count < 0) return 0;
  return count;
}

// The non-throwing new turns exhausted memory into a null pointer, which ReadSegments reports as a
// memory failure. The block ends up in a unique_ptr to an array, so a replacement allocator must
// also hand out memory that delete[] can release.
AIPathSegment* DefaultSegmentAllocator(size_t count) { return new (std::nothrow) AIPathSegment[count]; }
ODLPAI_SegmentAllocator gSegmentAllocator = DefaultSegmentAllocator;

// All segments of the path in one block, sized from its count; false when the block cannot be
// had or the host refuses them.
bool ReadSegments(AIArtHandle art, ASInt16 count, std::unique_ptr<AIPathSegment[]>* out, bool* memoryFailed) {
  *memoryFailed = false;
  out->reset(gSegmentAllocator(static_cast<size_t>(count)));
  if (!*out) {
    *memoryFailed = true;
    return false;
  }
  return sAIPathSuite->GetPathSegments(art, 0, count, out->get()) == kNoErr;
}

}  // namespace

// The allocator is shared by every geometry read in the process; passing null puts the default one
// back.
void ODLPAI_SetSegmentAllocator(ODLPAI_SegmentAllocator allocator) {
  gSegmentAllocator = allocator ? allocator : DefaultSegmentAllocator;
}

// False means only that memory ran out. Missing arguments or suites, and paths the host refuses to
// read, give true with fewer blocks or none. On a memory failure the blocks already read are
// dropped, so half of a compound path cannot reach the stream.
bool ODLPAI_PathGeometry::Read(ODLP_TAI* exporter, AIArtHandle art) {
  blocks_.clear();
  if (!exporter || !art || !sAIArtSuite || !sAIPathSuite) return true;
  if (ReadArt(exporter, art)) return true;
  blocks_.clear();
  return false;
}

// Walks containers depth first and appends one block per path that has segments. A path the host
// refuses is passed over and its siblings are still read, while a memory failure ends the whole
// walk.
bool ODLPAI_PathGeometry::ReadArt(ODLP_TAI* exporter, AIArtHandle art) {
  if (IsContainer(art)) {
    for (AIArtHandle child : Children(art))
      if (!ReadArt(exporter, child)) return false;
    return true;
  }
  const ASInt16 count = SegmentCount(art);
  // A path without segments adds no block. Send relies on this, because it reads the first segment
  // of each block without testing the count.
  if (count == 0) return true;
  ODLPAI_PathBlock block;
  bool memoryFailed = false;
  if (!ReadSegments(art, count, &block.segments, &memoryFailed)) {
    if (!memoryFailed) return true;  // a refused read sends nothing of this path
    exporter->Report(kSource, __LINE__, kLevelError, "!MEM", "Not enough memory for the %d segments of a path",
                     static_cast<int>(count));
    return false;
  }
  block.count = count;
  AIBoolean closed = false;
  sAIPathSuite->GetPathClosed(art, &closed);
  block.closed = closed;
  blocks_.push_back(std::move(block));
  return true;
}

// Each block becomes a subpath of its own: a Moveto, one operator for each further segment and,
// when closed, a ClosePath. Three straight anchors of a closed path give Moveto, Lineto, Lineto,
// ClosePath. The result tells whether there was any block to send.
bool ODLPAI_PathGeometry::Send(ODL_TBase* out) const {
  if (!out) return false;
  for (const ODLPAI_PathBlock& block : blocks_) {
    const AIPathSegment* s = block.segments.get();
    const int32_t count = block.count;
    out->Moveto(s[0].p.h, s[0].p.v);
    for (int32_t i = 1; i < count; ++i) {
      const AIPathSegment& prev = s[i - 1];
      const AIPathSegment& seg = s[i];
      // An edge is shaped by the handle leaving the previous anchor and the handle entering this
      // one. When both lie on their anchors the edge is a line; the other two handles belong to
      // the neighbouring edges and do not matter here.
      if (Same(prev.out, prev.p) && Same(seg.in, seg.p))
        out->Lineto(seg.p.h, seg.p.v);
      else
        out->Curveto(prev.out.h, prev.out.v, seg.in.h, seg.in.v, seg.p.h, seg.p.v);
    }
    // The edge from the last anchor back to the first is sent only when it is curved. A straight
    // one is left to ClosePath.
    if (block.closed) {
      const AIPathSegment& last = s[count - 1];
      const AIPathSegment& first = s[0];
      if (!(Same(last.out, last.p) && Same(first.in, first.p)))
        out->Curveto(last.out.h, last.out.v, first.in.h, first.in.v, first.p.h, first.p.v);
      out->ClosePath();
    }
  }
  return !blocks_.empty();
}

// For callers that hold no geometry yet. The whole art is read before anything is sent, so a
// memory failure leaves the stream untouched.
bool EmitPathGeometry(ODLP_TAI* exporter, AIArtHandle art) {
  if (!exporter || !art || !sAIArtSuite || !sAIPathSuite) return false;
  ODL_TBase* out = exporter->Current();
  if (!out) return false;
  ODLPAI_PathGeometry geometry;
  return geometry.Read(exporter, art) && geometry.Send(out);
}

// ExportPathArt takes a result of 2 or less for a line that encloses no area. Four straight
// segments A A B B lose both doubled ends and give 2, while a two-point path with a real curve
// handle gives 3. A container gives the sum of its children, so two separate two-point lines count
// 4 and are not treated as flat.
int32_t CountFlatSegments(AIArtHandle art) {
  if (!art || !sAIArtSuite || !sAIPathSuite) return 0;
  if (IsContainer(art)) {
    int32_t sum = 0;
    for (AIArtHandle child : Children(art)) sum += CountFlatSegments(child);
    return sum;
  }
  const ASInt16 count = SegmentCount(art);
  // Outside 2 to 4 segments the count itself already settles the question, so the segments are not
  // read.
  if (count < 2 || count > 4) return count;
  std::unique_ptr<AIPathSegment[]> segments;
  bool memoryFailed = false;
  if (!ReadSegments(art, count, &segments, &memoryFailed)) return count;
  std::vector<AIPathSegment> s(segments.get(), segments.get() + count);
  if (s.size() > 2 && SameSegment(s[0], s[1])) s.erase(s.begin());
  if (s.size() > 2 && SameSegment(s[s.size() - 1], s[s.size() - 2])) s.pop_back();
  // Looking at the first two segments is enough: when only two are left they are the whole path,
  // and when more are left the answer is above 2 whether or not they are curved.
  for (size_t i = 0; i < 2; ++i)
    if (!Same(s[i].in, s[i].p) || !Same(s[i].out, s[i].p)) return 3;
  return static_cast<int32_t>(s.size());
}

// Offers the geometry to the consumer and sends it only when asked. An answer of 7 means send it,
// and 7 is stored in *id; a later operation passes 7 back and may get a negative answer, meaning
// the stored geometry serves again. A negative answer with no id in hand gives false, and the
// caller must then send no painting or clipping operator.
bool ODLPAI_LineartOperation(ODLP_TAI* exporter, AIArtHandle art, int32_t consume, int32_t reuse, uint32_t* id,
                             const ODLPAI_PathGeometry* geometry) {
  ODL_TBase* out = exporter ? exporter->Current() : nullptr;
  if (!out || !id) return false;
  LineartHints hints{};
  hints.consume = consume;
  hints.reuse = reuse;
  const int32_t answer = out->ObjectLineart(*id, 0, 0, &hints);
  bool done = false;
  if (answer >= 0) {
    // Geometry read beforehand is sent without asking the host again; otherwise the path is read
    // at this point.
    if (geometry)
      geometry->Send(out);
    else
      EmitPathGeometry(exporter, art);
    done = true;
    *id = answer > 0 ? static_cast<uint32_t>(answer) : 0;
  } else if (*id > 0) {
    // The consumer holds the geometry of id and reuses it: id stays, so that the geometry is
    // released with FlushObject when the art is done.
    done = true;
  }
  return done;
}

// A path with neither fill nor stroke still reaches the consumer, under the code for no rendering.
// Nothing follows that could use the geometry again, so reuse is ruled out and an id the consumer
// hands back is flushed at once.
void EmitUnpaintedPath(ODLP_TAI* exporter, AIArtHandle art, const ODLPAI_PathGeometry* geometry) {
  uint32_t id = 0;
  if (!ODLPAI_LineartOperation(exporter, art, ODL_CONSUME_NO_RENDER, ODL_REUSE_NEVER, &id, geometry)) return;
  ODL_TBase* out = exporter->Current();
  out->Render(ODL_CONSUME_NO_RENDER);
  if (id > 0) out->FlushObject(1, id);
}

// True means that a clip operator really went out. ExportPathArt counts openClips by this result,
// and each counted clip is later matched by one PopClip, so a true result without a clip would
// unbalance the stream.
bool EmitPathClip(ODLP_TAI* exporter, AIArtHandle art, bool evenOdd, int32_t reuse, uint32_t* id,
                  const ODLPAI_PathGeometry* geometry) {
  if (!ODLPAI_LineartOperation(exporter, art, evenOdd ? ODL_CONSUME_EO_CLIP : ODL_CONSUME_NZW_CLIP, reuse, id,
                               geometry))
    return false;
  if (evenOdd)
    exporter->Current()->EOClip();
  else
    exporter->Current()->NZWClip();
  return true;
}

// A solid stroke sends an empty dash explicitly instead of sending nothing, so that a dash set for
// an earlier path does not stay in force.
void EmitStrokeDash(ODLP_TAI* exporter, const AIDashStyle& dash) {
  ODL_TBase* out = exporter ? exporter->Current() : nullptr;
  if (!out) return;
  if (dash.length <= 0) {
    out->SetDash(0, nullptr, 0);
    return;
  }
  // The count is limited to kDashMax because both the style's array and the local one are read or
  // written up to this index.
  const int count = std::min<int>(dash.length, kDashMax);
  double lengths[kDashMax];
  for (int i = 0; i < count; ++i) lengths[i] = dash.array[i];
  out->SetDash(static_cast<uint32_t>(count), lengths, dash.offset);
}

// Cap and join values outside 0 to 2 fall back to 0, so a damaged style still gives values in
// range.
void EmitStrokeParams(ODLP_TAI* exporter, const AIStrokeStyle& stroke) {
  ODL_TBase* out = exporter ? exporter->Current() : nullptr;
  if (!out) return;
  out->SetStrokeWidth(stroke.width);
  const int32_t cap = stroke.cap >= 0 && stroke.cap <= 2 ? stroke.cap : 0;
  const int32_t join = stroke.join >= 0 && stroke.join <= 2 ? stroke.join : 0;
  // asin is defined up to 1: a limit below 1 (or not a number) is taken as 1, a right angle.
  const double limit = stroke.miterLimit >= 1 ? stroke.miterLimit : 1;
  // The miter limit is a ratio while the consumer takes an angle in degrees: twice the arc sine of
  // 1/limit. A limit of 1 gives 180, a limit of 4 about 28.96 and a limit of 10 about 11.48.
  out->SetStrokeParams(cap, join, std::asin(1 / limit) * 360 / M_PI);
}

void ODLP_TAI::ApplyPathPaint(AIArtHandle art, const AIPathStyle& style, bool fill, bool styled) {
  // The fill or stroke colour as colour 1, with the art's overprint, blend mode and opacity.
  const AIColor& color = fill ? style.fill.color : style.stroke.color;
  const bool overprint = fill ? style.fill.overprint : style.stroke.overprint;
  Colors().SetBlendState(art, overprint);
  // Without styled the colour comes from the path style itself. With it the colour comes from the
  // art's style, and the blend state set above applies in both cases.
  if (!styled) {
    Colors().SetHostColor(1, color, overprint);
    return;
  }
  // The paint of the art's style; without a style nothing is painted (not the path colour either).
  AIArtStyleHandle artStyle = nullptr;
  if (!sAIArtStyleSuite || sAIArtStyleSuite->GetArtStyle(art, &artStyle) != kNoErr || !artStyle) return;
  Colors().SetColorFromArtStyle(artStyle, fill);
}

namespace {

// Paints the fill either directly or inside a transparency form. The form route sets only the
// colour inside, sends the path, closes the form and then executes it under the art's blend state.
// The direct route sets blend state and colour together and shares the path id with the operations
// that follow.
void EmitPathFill(ODLP_TAI* exporter, AIArtHandle art, const AIPathStyle& style, uint32_t* id, int32_t reuse,
                  bool styled, const ODLPAI_PathGeometry* geometry) {
  if (SegmentCount(art) == 1 && !IsContainer(art)) return;  // one point is not filled
  // A transparent pattern fill with "EXPANDPATTERNS" is painted inside a transparency form that
  // carries the art's transparency, so the expanded cells composite as one.
  uint32_t form = 0;
  if (style.fill.color.kind == kPattern && exporter->Options().expandPatterns)
    form = OpenTransparentPatternForm(exporter, art);
  if (form == 0) {
    exporter->ApplyPathPaint(art, style, true, styled);
  } else if (!styled) {
    // Only the colour is set inside the form. The blend state is applied once, when the form is
    // executed; setting it here too would make the transparency count twice.
    exporter->Colors().SetHostColor(1, style.fill.color, style.fill.overprint);
  } else {
    AIArtStyleHandle artStyle = nullptr;
    if (sAIArtStyleSuite && sAIArtStyleSuite->GetArtStyle(art, &artStyle) == kNoErr && artStyle)
      exporter->Colors().SetColorFromArtStyle(artStyle, true);
  }
  const int32_t code = style.evenodd ? ODL_CONSUME_EO_FILL : ODL_CONSUME_NZW_FILL;
  // A pattern that could not be defined (refused, or art that is no group) paints nothing
  // rather than the colour that happens to be in force.
  const bool painted = styled || style.fill.color.kind != kPattern || exporter->Repeats().lastPatternId != 0;
  // The form's geometry is its own: the path outside it is sent afresh.
  uint32_t formId = 0;
  uint32_t* pathId = form ? &formId : id;
  if (painted && ODLPAI_LineartOperation(exporter, art, code, form ? ODL_REUSE_NEVER : reuse, pathId, geometry))
    exporter->Current()->Render(code);
  if (form == 0) return;
  // The order matters: the form's geometry is flushed and its definition ended while its own
  // consumer is current. Only after PopConsumer do the blend state and ExecProc go to the stream
  // outside the form.
  if (formId > 0) exporter->Current()->FlushObject(1, formId);
  exporter->Current()->EndGblDefProc(form);
  exporter->PopConsumer();
  exporter->Colors().SetBlendState(art, style.fill.overprint);
  exporter->Current()->ExecProc(form, nullptr);
}

// Colour, width, cap, join and miter angle are set before the path is offered. The dash is not
// sent here: ExportPathArt has done that before the fill.
void EmitPathStroke(ODLP_TAI* exporter, AIArtHandle art, const AIPathStyle& style, uint32_t* id, int32_t reuse,
                    bool styled, const ODLPAI_PathGeometry* geometry) {
  exporter->ApplyPathPaint(art, style, false, styled);
  EmitStrokeParams(exporter, style.stroke);
  if (ODLPAI_LineartOperation(exporter, art, ODL_CONSUME_STROKE, reuse, id, geometry))
    exporter->Current()->Render(ODL_CONSUME_STROKE);
}

// A path whose fill and stroke composite together: its duplicate with normal blending, full
// opacity and no mask as a transparency group, executed under the art's own transparency.
// True when the path is done: the group was sent, or its duplicate or group dictionary could
// not be made (reported; the path is left out rather than painted without the group it needs).
bool EmitPathGroup(ODLP_TAI* exporter, AIArtHandle art) {
  // The flags are read from the original art, because the duplicate loses its transparency below
  // and could no longer tell whether the group must be isolated or knock out.
  const int32_t flags = GetTransparencyFlags(exporter, art);
  ODLPAI_CopyHandle copy = MakeTemporaryCopy(art);
  if (!copy) {
    exporter->Report(kSource, __LINE__, kLevelError, "921", "A temporary copy of a path could not be made");
    return true;
  }
  // Every return below, and an exception thrown by a cancelled export, gives the temporary copy
  // back through this guard.
  struct Release {
    ODLPAI_CopyHandle handle;
    ~Release() { ReleaseHandle(handle); }
  } release{copy};
  AIArtHandle duplicate = HandleArt(copy);
  // The duplicate passes through the ordinary export again. Its transparency is reset so that it
  // is not applied both inside and outside the group, and so that ExportPathArt finds no reason to
  // wrap the path in yet another group.
  if (sAIBlendStyleSuite) {
    sAIBlendStyleSuite->SetBlendingMode(duplicate, 0);
    sAIBlendStyleSuite->SetOpacity(duplicate, 1.0);
    sAIBlendStyleSuite->SetKnockout(duplicate, 0);
    sAIBlendStyleSuite->SetIsolated(duplicate, false);
  }
  if (sAIMaskSuite) sAIMaskSuite->DeleteMask(duplicate);
  // The holder group holds only the duplicate: its contents are the duplicate.
  bool failed = false;
  const uint32_t procId = ExportGroupProcedure(exporter, HandleHolder(copy), (flags & kODLPAI_FlagIsolated) != 0,
                                               (flags & kODLPAI_FlagKnockout) != 0, nullptr, nullptr, &failed);
  if (failed) return true;
  // No id and no failure means that the consumer refused the form. Nothing has been sent then, and
  // false lets the caller paint the path directly.
  if (procId == 0) return false;
  ODL_TBase* out = exporter->Current();
  // The art's own blend state is set after the group has been defined, in the stream that executes
  // it, so it governs the finished group and not its parts.
  exporter->Colors().SetBlendState(art, false);
  out->AIS(sAIBlendStyleSuite && sAIBlendStyleSuite->GetAlphaIsShape(art) ? 1 : 0);
  out->ExecProc(procId, nullptr);
  return true;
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

// Exports one path in up to three operations, fill, stroke and clip, over geometry that is read
// once. paintMode narrows the style to the operations wanted in this pass. Each return gives 0, so
// a path that cannot be painted does not stop the loops that walk its siblings.
int32_t ExportPathArt(ODLP_TAI* exporter, AIArtHandle art, int32_t paintMode, bool styled) {
  ODL_TBase* out = exporter ? exporter->Current() : nullptr;
  if (!out || !art || !sAIPathStyleSuite) return 0;
  if (paintMode < kODLPAI_PaintStyle || paintMode > kODLPAI_PaintClip) return 0;
  // The segments first: a path that cannot be held sends nothing at all.
  ODLPAI_PathGeometry geometry;
  if (!geometry.Read(exporter, art)) return 0;
  if (sAIBlendStyleSuite && sAIBlendStyleSuite->GetAlphaIsShape(art)) out->AIS(1);
  // The style through the path wrapper: a gradient placement carried by the art style (a
  // transform effect on a radial fill) reaches the stream with it.
  AIPathStyle style{};
  if (ZRW_AIPath(art).GetPathStyle(&style, nullptr, false) != kNoErr) return 0;
  // The clip flag survives only in the clip mode. A clipping path is therefore painted by the fill
  // and stroke modes without clipping, and ExportGroupContents asks for the clip in a pass of its
  // own. In that mode a path whose style has no clip flag sends nothing.
  switch (paintMode) {
    case kODLPAI_PaintStyle:
      style.clip = false;
      if (!style.fillPaint && !style.strokePaint) {
        EmitUnpaintedPath(exporter, art, &geometry);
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
    default:  // clip
      style.fillPaint = false;
      style.strokePaint = false;
      break;
  }
  // A clip-only pass is never wrapped: a clip inside a form would not clip what follows it.
  const int32_t flags = GetTransparencyFlags(exporter, art);
  const bool painted = style.fillPaint || style.strokePaint;
  // With fill and stroke at 50% opacity painted one after the other, the fill would show through
  // the inner half of the stroke, so both go through a group first. A fill alone needs no group
  // for opacity, since its blend state carries it; an isolated path is grouped in either case.
  if (painted && ((style.fillPaint && style.strokePaint && flags != 0) || (flags & kODLPAI_FlagIsolated) != 0) &&
      EmitPathGroup(exporter, art))
    return 0;
  if (style.strokePaint) EmitStrokeDash(exporter, style.stroke.dash);
  // Counts the operations still to come, the current one included. With fill and stroke, the fill
  // sees 2 and asks the consumer to keep the path, and the stroke sees 1 and does not. A step that
  // sends nothing must lower the count too, or the last operation would ask for a reuse that has
  // no taker.
  int32_t remaining = (style.fillPaint ? 1 : 0) + (style.strokePaint ? 1 : 0) + (style.clip ? 1 : 0);
  auto reuse = [&remaining]() { return remaining > 1 ? ODL_REUSE_IMMEDIATE : ODL_REUSE_NEVER; };
  uint32_t id = 0;
  if (style.fillPaint) {
    // A gradient fill of a flat line is left out with a warning, while the stroke and clip of the
    // same path still follow.
    if (style.fill.color.kind == kGradient && CountFlatSegments(art) <= 2)
      WarnFlatGradient(exporter, art);
    else
      EmitPathFill(exporter, art, style, &id, reuse(), styled, &geometry);
    --remaining;
  }
  if (style.strokePaint) {
    EmitPathStroke(exporter, art, style, &id, reuse(), styled, &geometry);
    --remaining;
  }
  if (style.clip) {
    // The clip outlives this function. ExportGroupContents pops it after the clipped content, and
    // ExportLayers pops what is still open at the end of the page.
    if (EmitPathClip(exporter, art, style.evenodd, reuse(), &id, &geometry)) ++exporter->openClips;
    --remaining;
  }
  // The stored geometry is let go only now, because the fill, the stroke and the clip may each
  // have drawn on the same id.
  if (id > 0) out->FlushObject(1, id);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Scopes, helpers, the art walk, layers, groups and the job ticket.

namespace {

constexpr int32_t kLevelInfo = 1;
constexpr int32_t kLevelWarning = 4;
// The art handler's registration and the grid-content flag a handler sets.
constexpr int32_t kTextFrameHandlerPriority = -1010;
constexpr uint32_t kGridContentFlag = 0x10;
// A replacement chain is followed at most this far.
constexpr int kReplacementSteps = 10;
// Host names read into fixed buffers.
constexpr size_t kArtNameMax = 256;
constexpr size_t kPlacedPathMax = 1536;
constexpr size_t kLayerTitleMax = 1024;
constexpr size_t kInkNameMax = 1024;
// Variants of one ink the ticket takes at most (the ink manager's own handles are few).
constexpr int64_t kInkVariantsMax = 256;

VURO_Object* ControllerOf(ODLP_TAI* exporter) {
  ODL_TEnvironment* env = exporter ? exporter->Environment() : nullptr;
  return env ? static_cast<VURO_Object*>(env->Get(ODL_ENTRY_CONTROLLER)) : nullptr;
}

PDFExportMessagingInteface* Messages(ODLP_TAI* exporter) {
  return static_cast<PDFExportMessagingInteface*>(exporter->MessageInterface());
}
PDFExportMessagingInteface* Progress(ODLP_TAI* exporter) {
  return static_cast<PDFExportMessagingInteface*>(exporter->ProgressInterface());
}
// Without a progress interface there is nobody who could cancel, so the answer is false.
bool Cancelled(ODLP_TAI* exporter) {
  PDFExportMessagingInteface* progress = Progress(exporter);
  return progress && progress->IsCancelled();
}

// A localised message through the exporter's message interface (title cut to 128 bytes).
void Tell(ODLP_TAI* exporter, int32_t level, AIArtHandle art, const char* title, const char* text) {
  PDFExportMessagingInteface* messages = Messages(exporter);
  if (!messages) return;
  char t[128];
  std::snprintf(t, sizeof(t), "%s", QX_TranslateText(title));
  QX_TruncateInvalidUtf8(t);
  const char* body = QX_TranslateText(text);
  // Every level other than kLevelInfo goes out as a warning.
  if (level == kLevelInfo)
    messages->ReportInformation(art, t, body);
  else
    messages->ReportWarning(art, t, body);
}

// Stream dictionaries: puts with the stream's value kinds.
VURO_Object* NewDict() { return VURO_New(VURO_DictClass()); }
// A missing dictionary makes the put fail instead of crash, so callers can chain several puts with
// && and test for a failed allocation once at the end. PutBool and PutText follow the same rule.
bool PutInt(VURO_Object* d, const char* key, int32_t value) {
  return d && VURO_DiPutStringKey(d, &value, kVURO_Integer, key) == 0;
}
bool PutBool(VURO_Object* d, const char* key, bool on) {
  const int32_t value = on ? 1 : 0;
  return d && VURO_DiPutStringKey(d, &value, kVURO_Boolean, key) == 0;
}
bool PutText(VURO_Object* d, const char* key, const char* text) {
  return d && VURO_DiPutStringKey(d, text, kVURO_StringCopy, key) == 0;
}
// Hands value over; it is released when the put fails.
bool PutObject(VURO_Object* d, const char* key, VURO_Object* value) {
  // A null value is refused before the dictionary is touched, so the result of a failed allocation
  // can be passed in directly. After this call the caller no longer owns value, whatever the
  // result.
  if (!value) return false;
  if (d && VURO_DiPutStringKey(d, value, kVURO_ObjectCopy, key) == 0) return true;
  VURO_Destruct(value);
  return false;
}
// Entries of any other kind read as missing, so a number or text stored under the key is not
// mistaken for an object.
VURO_Object* GetObject(VURO_Object* d, const char* key) {
  void* value = nullptr;
  int32_t kind = 0;
  if (!d || VURO_DiGetStringKey(d, &value, &kind, key) != 0) return nullptr;
  return kind == kVURO_Object || kind == kVURO_ObjectCopy ? static_cast<VURO_Object*>(value) : nullptr;
}
// The dictionary under key, made and put when missing.
VURO_Object* EnsureDict(VURO_Object* d, const char* key) {
  // The returned dictionary belongs to d: callers fill it but must not destroy it.
  if (VURO_Object* existing = GetObject(d, key)) return existing;
  VURO_Object* made = NewDict();
  return PutObject(d, key, made) ? made : nullptr;
}

// A failing query gives -1, which matches none of the art kinds, so callers drop into their
// default branch.
ASInt16 TypeOfArt(AIArtHandle art) {
  ASInt16 type = -1;
  if (!art || !sAIArtSuite || sAIArtSuite->GetArtType(art, &type) != kNoErr) return -1;
  return type;
}
AIArtHandle Parent(AIArtHandle art) {
  AIArtHandle parent = nullptr;
  if (!sAIArtSuite || sAIArtSuite->GetArtParent(art, &parent) != kNoErr) return nullptr;
  return parent;
}
// A failing query reads as an attribute that is not set.
bool UserAttr(AIArtHandle art, ASInt32 which) {
  ASInt32 attr = 0;
  return art && sAIArtSuite && sAIArtSuite->GetArtUserAttr(art, which, &attr) == kNoErr && (attr & which) != 0;
}
// The styled art the art's style produces, null when it is the art itself or none.
AIArtHandle StyledArtOf(AIArtHandle art) {
  AIArtHandle styled = nullptr;
  if (!sAIArtStyleSuite || sAIArtStyleSuite->GetStyledArt(art, &styled) != kNoErr || styled == art) return nullptr;
  return styled;
}
// Groups and charts are walked child by child. A compound path is not among them, because it is
// exported as one path with all its parts.
bool IsGroupLike(ASInt16 type) { return type == kGroupArt || type == kChartArt; }

// An integer entry of the art's host dictionary; fallback when absent or unreadable.
ASInt32 ArtDictionaryInteger(AIArtHandle art, const char* key, ASInt32 fallback) {
  AIDictionaryRef dict = nullptr;
  if (!art || !sAIArtSuite || !sAIDictionarySuite || sAIArtSuite->GetDictionary(art, &dict) != kNoErr || !dict)
    return fallback;
  ASInt32 value = fallback;
  // A failed read may have touched value, so the fallback is put back. The dictionary reference is
  // released after the read in both cases.
  if (sAIDictionarySuite->GetIntegerEntry(dict, sAIDictionarySuite->Key(key), &value) != kNoErr) value = fallback;
  sAIDictionarySuite->Release(dict);
  return value;
}

// A level of the exporter's progress tracker around a collection the walk goes through.
class ProgressLevel {
 public:
  // Levels nest along with the recursion of the walk. The destructor takes the level away even
  // when a cancellation throws through the loop, so the tracker's stack stays in step with the
  // calls.
  ProgressLevel(ODLP_TAI* exporter, int32_t total) : tracker_(exporter->ProgressTracker()) {
    tracker_.PushLevel(total);
  }
  ~ProgressLevel() { tracker_.PopLevel(); }
  ProgressLevel(const ProgressLevel&) = delete;
  ProgressLevel& operator=(const ProgressLevel&) = delete;
  void Report(int32_t position) {
    tracker_.SetDone(position);
    tracker_.Report();
  }

 private:
  ODLPAI_ProgressTracker& tracker_;
};

}  // namespace

ASInt32 ODLPAI_ArtDictionaryInteger(AIArtHandle art, const char* key, ASInt32 fallback) {
  return ArtDictionaryInteger(art, key, fallback);
}

// Group scopes.

ODLPAI_GroupScope::~ODLPAI_GroupScope() {
  // Closes what was begun and then destroys the dictionaries still held here. Those already sent
  // were handed to the stream and their pointers cleared, so they are not destroyed a second time.
  EndGroupScope();
  for (VURO_Object* d : {ownDictionary_, givenDictionary_, markedContentDictionary_})
    if (d) VURO_Destruct(d);
}

// The scope takes ownership, and a dictionary set earlier but not yet sent is destroyed. Calling
// this after BeginGroupScope has no effect on the group already open.
void ODLPAI_GroupScope::SetGivenDictionary(VURO_Object* dictionary) {
  if (givenDictionary_) VURO_Destruct(givenDictionary_);
  givenDictionary_ = dictionary;
}

void ODLPAI_GroupScope::SetMarkedContentDictionary(VURO_Object* dictionary) {
  if (markedContentDictionary_) VURO_Destruct(markedContentDictionary_);
  markedContentDictionary_ = dictionary;
}

// Name and selection marks go into the handlers' dictionary when there is one, so that one group
// carries everything. The given dictionary must therefore be set before any tagging: once an own
// dictionary exists, BeginGroupScope sends that one and the given one stays unsent.
VURO_Object* ODLPAI_GroupScope::ScopeDictionary() {
  if (givenDictionary_) return givenDictionary_;
  if (!ownDictionary_) ownDictionary_ = NewDict();
  return ownDictionary_;
}

// Only a name that someone gave the art is written; the host's default names are left out. The
// name is cut to 255 bytes.
void ODLPAI_GroupScope::TagArtName(AIArtHandle art) {
  if (!art || !sAIArtSuite) return;
  ai::UnicodeString name;
  ASBoolean isDefault = true;
  if (sAIArtSuite->GetArtName(art, name, &isDefault) != kNoErr || isDefault) return;
  std::string text = name.as_UTF8();
  if (text.size() >= kArtNameMax) text.resize(kArtNameMax - 1);
  if (TypeOfArt(art) == kPlacedArt && sAIPlacedSuite) {
    // Only the last four bytes are compared, in effect the file extension. A placed art named
    // "logo.tif" whose path ends in ".tif" gets no name, while one named "Logo" keeps it.
    ai::FilePath file;
    if (sAIPlacedSuite->GetPlacedFileSpecification(art, file) == kNoErr) {
      std::string path = file.utf8();
      if (path.size() >= kPlacedPathMax) path.resize(kPlacedPathMax - 1);
      // A placed file named after its file carries no name of its own.
      if (text.size() > 3 && path.size() > 3 && text.compare(text.size() - 4, 4, path, path.size() - 4, 4) == 0) return;
    }
  }
  if (!Parent(art)) return;
  PutText(ScopeDictionary(), ODL_KEY_OBJECTNAME, text.c_str());
}

void ODLPAI_GroupScope::TagSelected() {
  VURO_Object* d = ScopeDictionary();
  PutBool(d, ODL_KEY_SELECTED, true);
  PutBool(d, "Selection", true);
  // The selection is noted a second time inside the annotated set, but only when the art handlers
  // supplied one; the set itself is not created for it.
  if (givenDictionary_) {
    if (VURO_Object* set = GetObject(givenDictionary_, ODL_KEY_ANNOTATEDSET))
      PutInt(EnsureDict(set, "aiodl"), "select", 1);
  }
}

// Marked content is opened first and the group inside it. JobStructure takes the dictionaries
// over, as their type code says, so the pointers are cleared at once. With no dictionary and no
// force nothing is sent, and EndGroupScope then has nothing to close.
void ODLPAI_GroupScope::BeginGroupScope(bool force) {
  ODL_TBase* out = exporter_->Current();
  if (!out) return;
  if (markedContentDictionary_) {
    out->JobStructure("BMC", markedContentDictionary_, ODL_TYPE_OBJECT_GIVEN);
    markedContentDictionary_ = nullptr;
    markedContentBegun_ = true;
  }
  VURO_Object** group = ownDictionary_ ? &ownDictionary_ : givenDictionary_ ? &givenDictionary_ : nullptr;
  if (group) {
    out->JobStructure("BEGINGROUP", *group, ODL_TYPE_OBJECT_GIVEN);
    *group = nullptr;
    groupBegun_ = true;
  } else if (force) {
    out->JobStructure("BEGINGROUP", nullptr, ODL_TYPE_NONE);
    groupBegun_ = true;
  }
}

// Closes in the reverse order of opening. The flags are cleared, so the destructor's call after an
// explicit one sends nothing. It writes to the current consumer, so any form begun inside the
// scope must have been ended first.
void ODLPAI_GroupScope::EndGroupScope() {
  ODL_TBase* out = exporter_->Current();
  if (groupBegun_ && out) out->JobStructure("ENDGROUP", nullptr, ODL_TYPE_NONE);
  if (markedContentBegun_ && out) out->JobStructure("EMC", nullptr, ODL_TYPE_NONE);
  groupBegun_ = markedContentBegun_ = false;
}

// Form scopes.

ODLPAI_FormScope::ODLPAI_FormScope(ODLP_TAI* exporter, AIArtHandle art, const AIRealMatrix* matrix)
    : exporter_(exporter), art_(art) {
  // The matrix is copied, so the caller's need not outlive the constructor.
  if (matrix) {
    hasMatrix_ = true;
    matrix_ = *matrix;
  }
}

// Ends a form that is still open, for instance after a cancellation. The form dictionary was only
// lent to GblDefProc and is destroyed here, after the definition is closed.
ODLPAI_FormScope::~ODLPAI_FormScope() {
  EndForm();
  if (formDictionary_) VURO_Destruct(formDictionary_);
}

// Starts a fresh form dictionary, so entries put into the old one are lost. The bounds must come
// before the transparency group and the private dictionary.
void ODLPAI_FormScope::SetFormBounds(double left, double top, double right, double bottom) {
  if (formDictionary_) VURO_Destruct(formDictionary_);
  formDictionary_ = NewDict();
  double box[4] = {left, bottom, right, top};
  // All four corners are transformed, since a rotation or skew can make any of them an extreme.
  // With a=0, b=1, c=-1, d=0 a box from (0,0) to (10,20) becomes -20, 0, 0, 10.
  if (hasMatrix_) {
    const AIRealMatrix& m = matrix_;
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    for (double x : {left, right})
      for (double y : {bottom, top}) {
        const double tx = m.a * x + m.c * y + m.tx, ty = m.b * x + m.d * y + m.ty;
        lo[0] = std::min(lo[0], tx), lo[1] = std::min(lo[1], ty);
        hi[0] = std::max(hi[0], tx), hi[1] = std::max(hi[1], ty);
      }
    box[0] = lo[0], box[1] = lo[1], box[2] = hi[0], box[3] = hi[1];
  }
  VURO_Object* array = VURO_New(VURO_ArrayClass());
  if (array)
    for (double v : box) VURO_ArPutDoubleAt(array, v, -2);
  PutObject(formDictionary_, ODL_PROC_KEY_BBOX, array);
}

// Made on first use with the art's bounds as its box. When the bounds cannot be had the dictionary
// stays without a box, but the form can still be begun.
VURO_Object* ODLPAI_FormScope::FormDictionary() {
  if (!formDictionary_) {
    AIRealRect r{};
    if (art_ && sAIArtSuite && sAIArtSuite->GetArtTransformBounds(art_, nullptr, 64, &r) == kNoErr)
      SetFormBounds(r.left, r.top, r.right, r.bottom);
    else
      formDictionary_ = NewDict();
  }
  return formDictionary_;
}

// Prepares the form dictionary for BeginForm. A false result has already been reported, and the
// caller should then leave the art out instead of painting it without its group.
bool ODLPAI_FormScope::MakeTransparencyGroup(bool isolated, bool knockout, const double* bounds) {
  VURO_Object* group = NewDict();
  const bool built =
      PutText(group, "CS", "DeviceCMYK") && PutBool(group, "I", isolated) && PutBool(group, "K", knockout);
  // Explicit bounds replace the whole form dictionary, so they are set before the group entry is
  // put into it.
  if (bounds) SetFormBounds(bounds[0], bounds[1], bounds[2], bounds[3]);
  if (!built || !PutObject(FormDictionary(), "Group", group)) {
    // When the put itself failed, PutObject has already destroyed the group. Only a group that was
    // never offered is destroyed here.
    if (!built && group) VURO_Destruct(group);
    // The group dictionary could not be made: the art is reported and left out, the export
    // goes on.
    exporter_->Report(kSource, __LINE__, kLevelError, "929", "Transparency group dictionary could not be made");
    // Without a form dictionary BeginForm refuses, so a form lacking its group cannot be begun by
    // mistake.
    if (formDictionary_) VURO_Destruct(formDictionary_);
    formDictionary_ = nullptr;
    return false;
  }
  return true;
}

// Ownership passes to the form dictionary. A null argument does nothing at all, not even create
// that dictionary.
void ODLPAI_FormScope::SetPrivateDictionary(VURO_Object* dictionary) {
  if (dictionary) PutObject(FormDictionary(), "Private", dictionary);
}

// Defines the form and makes its consumer current, so everything exported until EndForm lands
// inside it. The result is 0 when no form dictionary was prepared, when there is no consumer, when
// a form is already open in this scope or when the consumer refuses.
uint32_t ODLPAI_FormScope::BeginForm() {
  ODL_TBase* out = exporter_->Current();
  if (!formDictionary_ || !out || procId_ != 0) return 0;
  ODL_TBase* body = nullptr;
  procId_ = out->GblDefProc(ODL_PROC_FORM, formDictionary_, &body);
  if (procId_ == 0) {
    ODL_ConsumerRelease(body);
    return 0;
  }
  if (!body) body = ODL_ConsumerAddRef(out);  // a consumer that stores the form in itself
  exporter_->SwitchConsumer(body);
  // The matrix is the first thing in the form's content. The box was transformed by the same
  // matrix in SetFormBounds, so the two agree.
  if (hasMatrix_) {
    const double m[6] = {matrix_.a, matrix_.b, matrix_.c, matrix_.d, matrix_.tx, matrix_.ty};
    body->Xfrm(m);
  }
  return procId_;
}

// Clearing the id makes a second call harmless, which the destructor relies on after an explicit
// end. Each successful BeginForm is matched by exactly one RestoreConsumer.
void ODLPAI_FormScope::EndForm() {
  if (procId_ == 0) return;
  // The form's store closes the definition; then the consumer outside the form is current again.
  if (ODL_TBase* body = exporter_->Current()) body->EndGblDefProc(procId_);
  exporter_->RestoreConsumer();
  procId_ = 0;
}

// Transparency.

int32_t GetTransparencyFlags(ODLP_TAI* exporter, AIArtHandle art) {
  // The flags of the art and of the arts it was styled from are joined. Each step checks
  // isolation, knockout, opacity, blend mode and mask: 50% opacity together with a disabled mask
  // gives only the opacity flag. A result of 0 tells the callers that no transparency group is
  // needed.
  int32_t flags = 0;
  for (int depth = 0; art && depth <= kReplacementSteps; ++depth) {
    if (sAIBlendStyleSuite) {
      if (sAIBlendStyleSuite->GetIsolated(art)) flags |= kODLPAI_FlagIsolated;
      ASInt32 knockout = sAIBlendStyleSuite->GetKnockout(art);
      // A knockout of 2 does not answer the question itself, so the inherited value is asked for.
      // Only a final value of 1 sets the flag.
      if (knockout == 2) knockout = sAIBlendStyleSuite->GetInheritedKnockout(art);
      if (knockout == 1) flags |= kODLPAI_FlagKnockout;
      if (sAIBlendStyleSuite->GetOpacity(art) < 1) flags |= kODLPAI_FlagOpacity;
      if (sAIBlendStyleSuite->GetBlendingMode(art) != 0) flags |= kODLPAI_FlagBlending;
    }
    AIMaskRef mask = nullptr;
    if (sAIMaskSuite && sAIMaskSuite->GetMask(art, &mask) == kNoErr && mask) {
      if (!sAIMaskSuite->GetDisabled(mask)) flags |= kODLPAI_FlagOpacityMask;
      sAIMaskSuite->Release(mask);
    }
    // The flags of the art a styled art was made from count too (bounded: a map cannot loop us).
    auto it = exporter ? exporter->styledArtMap.find(art) : std::map<AIArtHandle, AIArtHandle>::iterator();
    if (!exporter || it == exporter->styledArtMap.end() || it->second == art) break;
    art = it->second;
  }
  return flags;
}

// Each entry must be present and neutral. The variables start with values that are not neutral,
// and one unreadable entry already makes the answer false, so doubt counts as transparency.
bool IsPlainTransparency(AIDictionaryRef dictionary) {
  if (!dictionary || !sAIDictionarySuite) return false;
  ASInt32 mode = -1, knockout = -1;
  AIReal opacity = 0;
  AIBoolean isolated = true, alphaIsShape = true;
  AIDictionarySuite* d = sAIDictionarySuite;
  if (d->GetIntegerEntry(dictionary, d->Key("Mode"), &mode) != kNoErr ||
      d->GetRealEntry(dictionary, d->Key("Opacity"), &opacity) != kNoErr ||
      d->GetBooleanEntry(dictionary, d->Key("Isolated"), &isolated) != kNoErr ||
      d->GetIntegerEntry(dictionary, d->Key("Knockout"), &knockout) != kNoErr ||
      d->GetBooleanEntry(dictionary, d->Key("AlphaIsShape"), &alphaIsShape) != kNoErr)
    return false;
  return mode == 0 && opacity == 1.0 && !isolated && knockout == 0 && !alphaIsShape;
}

// Maps the art and everything below its groups to the source. ExportArtObject follows this map to
// tell the art handlers which original a replacement stands for. A compound path is entered as one
// art, without its parts.
void RegisterReplacement(ODLP_TAI* exporter, AIArtHandle art, AIArtHandle source) {
  // An explicit stack: a deep replacement tree cannot exhaust the call stack.
  std::vector<AIArtHandle> pending{art};
  while (!pending.empty()) {
    AIArtHandle a = pending.back();
    pending.pop_back();
    exporter->replacementMap[a] = source;
    if (!IsGroupLike(TypeOfArt(a))) continue;
    std::vector<AIArtHandle> children = Children(a);
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
}

bool IsReplacement(ODLP_TAI* exporter, AIArtHandle art) { return exporter->replacementMap.count(art) != 0; }

namespace {
// The static local is built on first use and shared, so StopArtHandlers removes the same
// registration that StartArtHandlers made.
ODLPAI_ArtHandlerRegistration& TextFrameRegistration() {
  static ODLPAI_ArtHandlerRegistration registration;
  return registration;
}
}  // namespace

// Fills in a name only when the object's annotation already holds a text frame entry. Nothing is
// created, so other art passes through unchanged.
void ODLPAI_TextFrameHandler(void*, ODLPAI_HandlerMessage* message) {
  if (!message || !message->dictSuite || !message->objectDict) return;
  ODLPAI_DICT_Suite* dict = message->dictSuite;
  ODLPAI_DictHolder* note = dict->GetDict(message->objectDict, ODL_KEY_ANNOTATION);
  ODLPAI_DictHolder* frame = note ? dict->GetDict(note, "TextFrame") : nullptr;
  if (frame) dict->SetString(frame, "name", "AI Text Frame");
}

// The last argument is a mask with one bit for each art type; only the text frame bit is set.
void StartArtHandlers() {
  TextFrameRegistration().Register(ODLPAI_TextFrameHandler, kTextFrameHandlerPriority, 1u << kTextFrameArt);
}

void StopArtHandlers() { TextFrameRegistration().Remove(); }

// Temporary copies.

class ODLPAI_TemporaryCopy {
 public:
  // The copy lies inside the holder group, or is the holder itself when the handle was made
  // without a source art. Neither is released on its own.
  AIArtHandle copy = nullptr;
  AIArtHandle holder = nullptr;
  AIDictionaryRef dictionary = nullptr;
  // Starts at 1 for whoever called MakeTemporaryCopy and owes one ReleaseHandle. CopyHandle adds a
  // reference that must be released in the same way.
  int32_t references = 1;
};

// The copy lives in a group kept by a private host dictionary, apart from the layers of the
// document. A failure on the way releases the dictionary, and with it whatever was made, and gives
// null.
ODLPAI_CopyHandle MakeTemporaryCopy(AIArtHandle art) {
  if (!sAIDictionarySuite || !sAIArtSuite) return nullptr;
  auto handle = std::make_unique<ODLPAI_TemporaryCopy>();
  if (sAIDictionarySuite->CreateDictionary(&handle->dictionary) != kNoErr || !handle->dictionary) return nullptr;
  if (sAIDictionarySuite->NewArtEntry(handle->dictionary, sAIDictionarySuite->Key("A"), kGroupArt, &handle->holder) !=
          kNoErr ||
      !handle->holder) {
    sAIDictionarySuite->Release(handle->dictionary);
    return nullptr;
  }
  // Without a source art the handle is an empty group that the caller can fill.
  if (!art) {
    handle->copy = handle->holder;
    return handle.release();
  }
  if (sAIArtSuite->DuplicateArt(art, kPlaceInsideOnTop, handle->holder, &handle->copy) != kNoErr || !handle->copy) {
    sAIDictionarySuite->Release(handle->dictionary);
    return nullptr;
  }
  return handle.release();
}

ODLPAI_CopyHandle CopyHandle(ODLPAI_CopyHandle handle) {
  if (handle) ++handle->references;
  return handle;
}

void ReleaseHandle(ODLPAI_CopyHandle handle) {
  if (!handle || --handle->references > 0) return;
  // The dictionary holds the holder group and the copy: they go with it.
  if (sAIDictionarySuite && handle->dictionary) sAIDictionarySuite->Release(handle->dictionary);
  delete handle;
}

void AssignHandle(ODLPAI_CopyHandle* target, ODLPAI_CopyHandle source) {
  if (!target || *target == source) return;
  // The new reference is taken before the old one is given back, so target does not pass through a
  // state in which it holds a released handle.
  ODLPAI_CopyHandle old = *target;
  *target = CopyHandle(source);
  ReleaseHandle(old);
}

AIArtHandle HandleArt(ODLPAI_CopyHandle handle) { return handle ? handle->copy : nullptr; }
AIArtHandle HandleHolder(ODLPAI_CopyHandle handle) { return handle ? handle->holder : nullptr; }

// Style predicates.

namespace {

// The paint fields of the art's style through the style parser; false when it cannot be parsed.
class StyleFields {
 public:
  // A missing suite, style or parser leaves ok() false. The parser is disposed of in the
  // destructor even when parsing the style failed.
  explicit StyleFields(AIArtHandle art) {
    AIArtStyleHandle style = nullptr;
    if (!sAIArtStyleSuite || !sAIArtStyleParserSuite || sAIArtStyleSuite->GetArtStyle(art, &style) != kNoErr || !style)
      return;
    if (sAIArtStyleParserSuite->NewParser(&parser_) != kNoErr || !parser_) return;
    ok_ = sAIArtStyleParserSuite->ParseStyle(parser_, style) == kNoErr;
  }
  ~StyleFields() {
    if (parser_) sAIArtStyleParserSuite->DisposeParser(parser_);
  }
  StyleFields(const StyleFields&) = delete;
  StyleFields& operator=(const StyleFields&) = delete;
  bool ok() const { return ok_; }
  AIArtStyleParser parser() const { return parser_; }
  // A style that could not be parsed counts no fields, so loops over the fields do nothing. Field
  // uses the suite without a test and must be called only with an index below this count.
  int32_t Count() const { return ok_ ? sAIArtStyleParserSuite->CountPaintFields(parser_) : 0; }
  void* Field(int32_t n) const {
    void* field = nullptr;
    if (sAIArtStyleParserSuite->GetNthPaintField(parser_, n, &field) != kNoErr) return nullptr;
    return field;
  }

 private:
  AIArtStyleParser parser_ = nullptr;
  bool ok_ = false;
};

bool RadialPaint(const AIColor& color) {
  if (color.kind != kGradient || !sAIGradientSuite || !color.c.b.gradient) return false;
  ASInt16 type = -1;
  return sAIGradientSuite->GetGradientType(color.c.b.gradient, &type) == kNoErr && type == kRadialGradient;
}

bool IsRegistration(const AIColor& color) {
  if (color.kind != kCustomColor || !sAICustomColorSuite || !color.c.c.color) return false;
  AICustomColor record{};
  return sAICustomColorSuite->GetCustomColor(color.c.c.color, &record) == kNoErr &&
         (record.flags & kCustomRegistrationColor) != 0;
}

// The field's blending is copied into a scratch dictionary for the check. A failure at any step
// counts as not plain, so IsPaintOnlyStyle then leaves the path to the host's styled art.
bool PaintFieldBlendPlain(void* field) {
  if (!sAIDictionarySuite) return false;
  AIDictionaryRef dict = nullptr;
  if (sAIDictionarySuite->CreateDictionary(&dict) != kNoErr || !dict) return false;
  const bool plain =
      sAIArtStyleParserSuite->GetPaintBlendDictionary(field, dict) == kNoErr && IsPlainTransparency(dict);
  sAIDictionarySuite->Release(dict);
  return plain;
}

// Widths and dash lengths may differ by up to 0.001, so 1.0 and 1.0005 count as the same. The
// miter limit is compared only for join 0 and the dash offset only when there are dashes, because
// otherwise they change nothing in the picture.
bool SameStroke(const AIStrokeStyle& a, const AIStrokeStyle& b) {
  if (std::fabs(a.width - b.width) > 0.001 || a.cap != b.cap || a.join != b.join) return false;
  if (a.join == 0 && a.miterLimit != b.miterLimit) return false;
  if (a.dash.length != b.dash.length) return false;
  if (a.dash.length > 0 && a.dash.offset != b.dash.offset) return false;
  const int n = std::min<int>(std::max<int>(a.dash.length, 0), kDashMax);
  for (int i = 0; i < n; ++i)
    if (std::fabs(a.dash.array[i] - b.dash.array[i]) > 0.001) return false;
  return true;
}

}  // namespace

bool HasPatternFill(AIArtHandle art) {
  // The art and what it holds as the framework's iterator lists them: containers listed, styled
  // art in place of its source, compound paths entered, guides left out.
  constexpr uint32_t kPatternScanOptions = 1522;
  if (!art || !sAIArtSuite) return false;
  ZRW_ArtIterator iterator(art);
  iterator.SetOptions(kPatternScanOptions);
  for (AIArtHandle a = nullptr; iterator.Next(&a);) {
    StyleFields fields(a);
    // Only fills are looked at: a pattern on a stroke does not count. The walk stops at the first
    // pattern found.
    for (int32_t i = 0, n = fields.Count(); i < n; ++i) {
      void* field = fields.Field(i);
      AIFillStyle fill{};
      if (field && sAIArtStyleParserSuite->IsFill(field) &&
          sAIArtStyleParserSuite->GetFill(field, &fill, nullptr) == kNoErr && fill.color.kind == kPattern)
        return true;
    }
  }
  return false;
}

// Checks fills and strokes of the art's own style only; children are not visited. ExportArtObject
// uses the answer for groups, to decide whether to take the styled art from a temporary copy.
bool HasRadialGradient(AIArtHandle art) {
  StyleFields fields(art);
  for (int32_t i = 0, n = fields.Count(); i < n; ++i) {
    void* field = fields.Field(i);
    if (!field) continue;
    AIFillStyle fill{};
    AIStrokeStyle stroke{};
    if (sAIArtStyleParserSuite->IsFill(field) && sAIArtStyleParserSuite->GetFill(field, &fill, nullptr) == kNoErr &&
        RadialPaint(fill.color))
      return true;
    if (sAIArtStyleParserSuite->IsStroke(field) &&
        sAIArtStyleParserSuite->GetStroke(field, &stroke, nullptr) == kNoErr && RadialPaint(stroke.color))
      return true;
  }
  return false;
}

// True when painting the path with its fill and stroke gives the same picture as the art style, so
// ExportArtObject can skip the styled art. Effects, an invisible style, blending on a field,
// patterns and gradients all rule this out. When in doubt the answer is false, and the styled art
// is exported instead.
bool IsPaintOnlyStyle(AIArtHandle art) {
  StyleFields fields(art);
  if (!fields.ok()) return false;
  AIArtStyleParserSuite* p = sAIArtStyleParserSuite;
  if (p->CountPreEffects(fields.parser()) != 0 || p->CountPostEffects(fields.parser()) != 0) return false;
  bool haveFill = false, haveStroke = false, lastFillNone = false, lastStrokeNone = false;
  AIFillStyle firstFill{}, previousFill{};
  AIStrokeStyle firstStroke{}, previousStroke{};
  int32_t firstFillPosition = 0;
  for (int32_t i = 0, n = fields.Count(); i < n; ++i) {
    void* field = fields.Field(i);
    if (!field) continue;
    void* focusField = nullptr;
    void* focusEffect = nullptr;
    if (p->CountEffectsOfPaintField(field) != 0) return false;
    if (p->GetFocusInfo(fields.parser(), &focusField, &focusEffect) == kNoErr && (focusField || focusEffect))
      return false;
    if (!p->IsStyleVisible(fields.parser())) return false;
    if (!PaintFieldBlendPlain(field)) return false;
    if (p->IsFill(field)) {
      AIFillStyle fill{};
      if (p->GetFill(field, &fill, nullptr) != kNoErr) continue;
      // A field without colour is skipped, but it is remembered when it is the last of its kind.
      // The test at the end needs this.
      lastFillNone = fill.color.kind == kNoneColor;
      if (lastFillNone) continue;
      if (fill.color.kind == kPattern || fill.color.kind == kGradient) return false;
      if (!haveFill) {
        haveFill = true;
        firstFill = previousFill = fill;
        firstFillPosition = p->GetPaintFieldPosition(field);
        continue;
      }
      // Several fills can be merged into one only when the earlier one overprints, they sit at the
      // same position and no registration colour is involved. Otherwise the later fill knocks out
      // or reorders what one fill operation would paint.
      if (!previousFill.overprint || p->GetPaintFieldPosition(field) != firstFillPosition ||
          IsRegistration(firstFill.color) || IsRegistration(fill.color))
        return false;
      previousFill = fill;
    } else if (p->IsStroke(field)) {
      // ExportPathArt paints the fill first and the stroke over it. Fields listed as stroke, then
      // fill pass this test, while a stroke listed after a fill does not.
      if (haveFill) return false;
      AIStrokeStyle stroke{};
      if (p->GetStroke(field, &stroke, nullptr) != kNoErr) continue;
      lastStrokeNone = stroke.color.kind == kNoneColor;
      if (lastStrokeNone) continue;
      if (stroke.color.kind == kPattern || stroke.color.kind == kGradient) return false;
      if (!haveStroke) {
        haveStroke = true;
        firstStroke = previousStroke = stroke;
        continue;
      }
      if (!SameStroke(firstStroke, stroke) || !previousStroke.overprint || IsRegistration(firstStroke.color) ||
          IsRegistration(stroke.color))
        return false;
      previousStroke = stroke;
    }
  }
  // A painted field followed by an empty one of the same kind cannot be expressed by the single
  // fill and stroke of the path, so it is left to the styled art.
  if ((haveFill && lastFillNone) || (haveStroke && lastStrokeNone)) return false;
  return true;
}

// A compound path has no guide flag of its own to ask for here, so the first child at the deepest
// level answers for it. The loop is limited to 256 levels. A failing query means that the art is
// not a guide.
bool IsGuide(AIArtHandle art, ASInt16 type) {
  if (!sAIPathSuite) return false;
  if (type == kCompoundPathArt) {
    // Down the first children as far as they go.
    for (int depth = 0; depth < 256; ++depth) {
      AIArtHandle child = nullptr;
      if (!sAIArtSuite || sAIArtSuite->GetArtFirstChild(art, &child) != kNoErr || !child) break;
      art = child;
    }
  }
  AIBoolean guide = false;
  return sAIPathSuite->GetPathIsGuide(art, &guide) == kNoErr && guide;
}

// A path with fewer than two segments has no extent. A container is degenerate when all its
// children are, so an empty group counts too; art of any other kind is not degenerate.
bool IsDegenerate(AIArtHandle art) {
  const ASInt16 type = TypeOfArt(art);
  if (type == kPathArt) return SegmentCount(art) < 2;
  if (type != kGroupArt && type != kCompoundPathArt) return false;
  std::vector<AIArtHandle> children = Children(art);
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    if (!IsDegenerate(*it)) return false;
  return true;
}

int32_t CountChildren(AIArtHandle art) {
  if (!sAIArtSuite) return 0;
  return static_cast<int32_t>(Children(art).size());
}

namespace {
ODLPAI_GradientSplitter gGradientSplitter = nullptr;
// The expansion of a gradient fill into paths (Expand Suite flags).
constexpr ASInt32 kExpandGradientToPaths = 0x20;

// The two results are written only when the function returns true, so callers must initialise
// them. An unreadable stop count reads as 0 and cannot by itself lead to an expansion.
bool GradientPaint(const AIColor& color, bool* transparent, ASInt16* stops) {
  if (color.kind != kGradient || !color.c.b.gradient || !sAIGradientSuite) return false;
  *transparent = sAIGradientSuite->HasStopOpacity(color.c.b.gradient);
  ASInt16 n = 0;
  if (sAIGradientSuite->GetGradientStopCount(color.c.b.gradient, &n) != kNoErr) n = 0;
  *stops = n;
  return true;
}
}  // namespace

// May be null. PreprocessPath then still separates fill and stroke but leaves the transparent
// gradients unsplit.
void ODLPAI_SetGradientSplitter(ODLPAI_GradientSplitter splitter) { gGradientSplitter = splitter; }

namespace {
// Marks the arts of a path substitute: exporting the substitute must not make another one of
// them (an expansion or split the host leaves undone would otherwise recurse without end).
constexpr const char* kPreprocessedKey = "ODLPAI_PreprocessedPath";
void MarkPreprocessed(AIArtHandle art) {
  AIDictionaryRef dict = nullptr;
  if (!art || !sAIDictionarySuite || sAIArtSuite->GetDictionary(art, &dict) != kNoErr || !dict) return;
  sAIDictionarySuite->SetBooleanEntry(dict, sAIDictionarySuite->Key(kPreprocessedKey), true);
  sAIDictionarySuite->Release(dict);
}
bool Preprocessed(AIArtHandle art) {
  AIDictionaryRef dict = nullptr;
  if (!sAIDictionarySuite || sAIArtSuite->GetDictionary(art, &dict) != kNoErr || !dict) return false;
  // The presence of the key is what counts, not the value stored under it.
  const bool known = sAIDictionarySuite->IsKnown(dict, sAIDictionarySuite->Key(kPreprocessedKey));
  sAIDictionarySuite->Release(dict);
  return known;
}
}  // namespace

// Makes a substitute for a path whose gradient has transparent stops or more than 62 stops. Null
// with leaveOut false means that the path can go out as it is; null with leaveOut true means that
// it was reported and must be skipped. Otherwise the caller owns the returned handle, and *parent
// is the group to export in place of the path.
ODLPAI_CopyHandle PreprocessPath(ODLP_TAI* exporter, AIArtHandle art, void* gradientCache, AIArtHandle* parent,
                                 bool* leaveOut) {
  if (leaveOut) *leaveOut = false;
  const ASInt16 type = TypeOfArt(art);
  if (StyledArtOf(art) || (type != kPathArt && type != kCompoundPathArt) || IsDegenerate(art) || !sAIPathStyleSuite ||
      Preprocessed(art))
    return nullptr;
  AIPathStyle style{};
  AIBoolean advanced = false;
  if (sAIPathStyleSuite->GetPathStyle(art, &style, &advanced) != kNoErr) return nullptr;
  bool fillTransparent = false, strokeTransparent = false;
  ASInt16 fillStops = 0, strokeStops = 0;
  const bool fillGradient = style.fillPaint && GradientPaint(style.fill.color, &fillTransparent, &fillStops);
  const bool strokeGradient = style.strokePaint && GradientPaint(style.stroke.color, &strokeTransparent, &strokeStops);
  if (!fillGradient && !strokeGradient) return nullptr;
  // Picks the stop count that decides about the expansion. A fill with 80 stops wins over a stroke
  // with 70, a fill with 10 gives way to a stroke gradient of 70, and a fill gradient on its own
  // is taken with any count.
  const ASInt16 stops = fillGradient && (fillStops >= 63 || !strokeGradient) ? fillStops : strokeStops;
  const bool transparent = (fillGradient && fillTransparent) || (strokeGradient && strokeTransparent);
  if (!transparent && stops <= 62) return nullptr;
  ODLPAI_CopyHandle copy = MakeTemporaryCopy(art);
  if (!copy) {
    // Reported; the art is left out.
    exporter->Report(kSource, __LINE__, kLevelError, "921", "A temporary copy of a path could not be made");
    if (leaveOut) *leaveOut = true;
    return nullptr;
  }
  AIArtHandle holder = HandleHolder(copy);
  if (parent) *parent = holder;
  AIArtHandle fillArt = HandleArt(copy), strokeArt = HandleArt(copy);
  MarkPreprocessed(fillArt);
  // With opaque stops the ramp only has to be broken up. A gradient of 80 stops is expanded into
  // 400 steps.
  if (!transparent) {
    // Only too many stops: the ramp is expanded into steps, five per stop.
    if (sAIExpandSuite) sAIExpandSuite->Expand(fillArt, kExpandGradientToPaths, stops * 5);
    return copy;
  }
  // The opacity mask goes to the holder group, so that it masks fill and stroke together.
  AIMaskRef mask = nullptr;
  if (sAIMaskSuite && sAIMaskSuite->GetMask(art, &mask) == kNoErr && mask) {
    // Only the existence of the mask mattered, so the reference is given back at once.
    sAIMaskSuite->Release(mask);
    // The path's mask is deleted only after the copy to the holder succeeded. Deleting it
    // regardless would lose the mask, and keeping both would apply it twice.
    if (sAIMaskSuite->Copy(art, holder) == kNoErr) sAIMaskSuite->DeleteMask(fillArt);
  }
  if (style.fillPaint && style.strokePaint && sAIArtSuite) {
    // The stroke on a duplicate above the fill: the transparent ramp can then be split alone.
    AIArtHandle duplicate = nullptr;
    if (sAIArtSuite->DuplicateArt(fillArt, kPlaceAbove, fillArt, &duplicate) == kNoErr && duplicate) {
      // The lower path keeps the fill and the duplicate above it keeps the stroke, which preserves
      // the painting order. When the duplicate cannot be made, strokeArt still names the first
      // path and both splits work on that one.
      AIPathStyle fillOnly = style, strokeOnly = style;
      fillOnly.strokePaint = false;
      strokeOnly.fillPaint = false;
      sAIPathStyleSuite->SetPathStyle(fillArt, &fillOnly);
      sAIPathStyleSuite->SetPathStyle(duplicate, &strokeOnly);
      strokeArt = duplicate;
    }
  }
  if (gGradientSplitter) {
    // The last argument tells the splitter which paint to work on: 1 for the fill, 0 for the
    // stroke.
    if (fillGradient && fillTransparent) gGradientSplitter(exporter, fillArt, gradientCache, 1);
    if (strokeGradient && strokeTransparent) gGradientSplitter(exporter, strokeArt, gradientCache, 0);
  }
  return copy;
}

namespace {
constexpr const char* kExpandedMeshKey = "AI15_ExpandedMesh";
// Vertices of a mesh the host answers for (bounded: a mesh has at most a few thousand).
constexpr ASInt32 kMeshVerticesMax = 1 << 20;

ASInt32 MeshVertices(AIArtHandle mesh) {
  ASInt32 n = 0;
  if (!sAIMeshVertexSuite || sAIMeshVertexSuite->CountVertices(mesh, &n) != kNoErr || n < 0) return 0;
  return std::min(n, kMeshVerticesMax);
}

// Marks a mesh as made by the preprocessing, so that it is not processed again.
void MarkExpandedMesh(AIArtHandle mesh) {
  AIDictionaryRef dict = nullptr;
  if (!sAIDictionarySuite || sAIArtSuite->GetDictionary(mesh, &dict) != kNoErr || !dict) return;
  sAIDictionarySuite->SetBooleanEntry(dict, sAIDictionarySuite->Key(kExpandedMeshKey), true);
  sAIDictionarySuite->Release(dict);
}
}  // namespace

// Replaces a mesh that has translucent vertices by an opaque copy masked with a grey mesh. The
// results follow PreprocessPath: null leaves the mesh as it is unless leaveOut is set, and
// otherwise the caller owns the handle and exports *parent.
ODLPAI_CopyHandle PreprocessMesh(ODLP_TAI* exporter, AIArtHandle art, AIArtHandle* parent, bool* leaveOut) {
  if (leaveOut) *leaveOut = false;
  if (StyledArtOf(art) || TypeOfArt(art) != kMeshArt || !sAIMeshVertexSuite || !sAIDictionarySuite) return nullptr;
  {
    AIDictionaryRef dict = nullptr;
    // Without its dictionary the mesh cannot be checked for the mark, so it is exported unchanged.
    if (sAIArtSuite->GetDictionary(art, &dict) != kNoErr || !dict) return nullptr;
    const bool expanded = sAIDictionarySuite->IsKnown(dict, sAIDictionarySuite->Key(kExpandedMeshKey));
    sAIDictionarySuite->Release(dict);
    if (expanded) return nullptr;
  }
  const ASInt32 vertices = MeshVertices(art);
  bool translucent = false;
  for (ASInt32 i = 0; i < vertices && !translucent; ++i) {
    AIReal opacity = 1;
    // Opacities from 0.999 upwards count as opaque, which keeps rounding in the host from causing
    // a needless substitute. The loop ends at the first translucent vertex.
    translucent = sAIMeshVertexSuite->GetVertexOpacity(art, i, &opacity) == kNoErr && opacity < 0.999;
  }
  if (!translucent) return nullptr;
  ODLPAI_CopyHandle copy = MakeTemporaryCopy(art);
  if (!copy) {
    // Reported; the mesh is left out.
    exporter->Report(kSource, __LINE__, kLevelError, "943", "A temporary copy of a mesh could not be made");
    if (leaveOut) *leaveOut = true;
    return nullptr;
  }
  AIArtHandle holder = HandleHolder(copy), mesh = HandleArt(copy);
  if (parent) *parent = holder;
  // The art's opacity mask masks the whole substitute.
  AIMaskRef mask = nullptr;
  if (sAIMaskSuite && sAIMaskSuite->GetMask(art, &mask) == kNoErr && mask) {
    sAIMaskSuite->Release(mask);
    if (sAIMaskSuite->Copy(art, holder) == kNoErr) sAIMaskSuite->DeleteMask(mesh);
  }
  // The vertex opacity becomes the grey of a duplicate that masks the copy: opaque mesh, grey mask.
  AIArtHandle grey = nullptr;
  if (sAIArtSuite->DuplicateArt(mesh, kPlaceBelow, mesh, &grey) != kNoErr || !grey) return copy;
  if (sAIBlendStyleSuite) {
    sAIBlendStyleSuite->SetOpacity(grey, 1);
    sAIBlendStyleSuite->SetBlendingMode(grey, 0);
  }
  AIArtHandle maskArt = nullptr;
  if (sAIMaskSuite && sAIMaskSuite->CreateMask(mesh) == kNoErr && sAIMaskSuite->GetMask(mesh, &mask) == kNoErr &&
      mask) {
    sAIMaskSuite->SetLinked(mask, true);
    sAIMaskSuite->SetClipping(mask, true);
    sAIMaskSuite->SetDisabled(mask, false);
    // The mask's art is fetched before the mask reference is released. It is the place the grey
    // duplicate is moved to.
    maskArt = sAIMaskSuite->GetArt(mask);
    sAIMaskSuite->Release(mask);
  }
  if (maskArt) sAIArtSuite->ReorderArt(grey, kPlaceInsideOnBottom, maskArt);
  for (ASInt32 i = 0; i < vertices; ++i) {
    // The opacity must be read from the mesh before it is set to 1 further down. A vertex with
    // opacity 0.3 becomes grey 0.7 in the mask and opaque in both meshes, and a vertex that cannot
    // be read counts as opaque.
    AIReal opacity = 1;
    if (sAIMeshVertexSuite->GetVertexOpacity(mesh, i, &opacity) != kNoErr) opacity = 1;
    AIColor g{};
    g.kind = kGrayColor;
    // Grey 0 is white: an opaque vertex shows fully through the mask.
    g.c.g.gray = 1 - opacity;
    sAIMeshVertexSuite->SetVertexColor(grey, i, &g);
    sAIMeshVertexSuite->SetVertexOpacity(grey, i, 1);
    sAIMeshVertexSuite->SetVertexOpacity(mesh, i, 1);
  }
  // Both meshes pass through ExportPathLike again when the holder is exported. The marks make the
  // next PreprocessMesh return null for them, which ends the recursion.
  MarkExpandedMesh(grey);
  MarkExpandedMesh(mesh);
  return copy;
}

// Gathers blend mode and overprint facts over an art and its groups into state, which the caller
// initialises. True means that overprinting art, non-overprinting art and a flagged raster have
// all been seen, and the scan then stops early. The recorded mode covers only the art visited up
// to that point.
bool BlendScan(AIArtHandle art, ODLPAI_BlendScanState* state) {
  if (!art || !state) return false;
  if (AIArtHandle styled = StyledArtOf(art)) art = styled;
  const ASInt16 type = TypeOfArt(art);
  // The mode runs from -1, nothing seen yet, to the one common mode, to -2 for mixed modes. A path
  // with mode 3 followed by one with mode 5 ends at -2 and stays there. A group with mode 0 does
  // not set the first value, so its children decide.
  if (state->mode != -2 && sAIBlendStyleSuite) {
    const ASInt32 mode = sAIBlendStyleSuite->GetBlendingMode(art);
    if (state->mode == -1) {
      if (!(IsGroupLike(type) && mode == 0)) state->mode = mode;
    } else if (state->mode != mode) {
      state->mode = -2;
    }
  }
  // Each call sets one of the two flags and clears neither. A path with an overprinting fill and a
  // stroke that knocks out sets both.
  auto mark = [state](bool overprint) { (overprint ? state->overprint : state->nonOverprint) = true; };
  if (IsGroupLike(type)) {
    for (AIArtHandle child : Children(art))
      if (BlendScan(child, state)) return true;
  } else if ((type == kPathArt || type == kCompoundPathArt) && sAIPathStyleSuite) {
    AIPathStyle style{};
    AIBoolean advanced = false;
    if (sAIPathStyleSuite->GetPathStyle(art, &style, &advanced) == kNoErr) {
      if (style.fillPaint) mark(style.fill.overprint);
      if (style.strokePaint) mark(style.stroke.overprint);
    }
  } else if (type == kRasterArt && sAIRasterSuite) {
    // The raster's own overprint, as the raster suite holds it.
    AIBoolean overprint = false;
    if (sAIRasterSuite->GetOverprint(art, &overprint) == kNoErr) mark(overprint != 0);
    AIRasterRecord record{};
    if (sAIRasterSuite->GetRasterInfo(art, &record) == kNoErr && (record.flags & 0x10)) state->transparentRaster = true;
  } else if (type == kMeshArt && sAIMeshSuite) {
    AIBoolean overprint = false;
    if (sAIMeshSuite->GetOverprint(art, &overprint) == kNoErr) mark(overprint != 0);
  }
  return state->overprint && state->nonOverprint && state->transparentRaster;
}

// Looks for the ink in three steps, stopping at the first hit: the suite's own lookup by name, a
// walk comparing names, and a walk comparing the name a colour book would display. Null is
// returned when all three fail or the suite cannot be used.
ZR_InkRef FindDocumentInk(const char* name, const char* kind) {
  if (!name || !sSPBasicSuite) return nullptr;
  const void* block = nullptr;
  if (sSPBasicSuite->AcquireSuite(kQDInkSuite, kQDInkSuiteVersion, &block) != kNoErr || !block) return nullptr;
  const auto* inks = static_cast<const ZR_InkSuite*>(block);
  // Each of these procedures is called further down without another test. A suite lacking one is
  // given back here, because every successful acquisition needs its release.
  if (!inks->FindInkByName || !inks->ResetInkIterator || !inks->NextInk || !inks->GetInkName) {
    sSPBasicSuite->ReleaseSuite(kQDInkSuite, kQDInkSuiteVersion);
    return nullptr;
  }
  ZR_InkRef found = nullptr;
  if (inks->FindInkByName(name, &found) != kNoErr) found = nullptr;
  const bool process = kind && strcasecmp(kind, "Process") == 0;
  if (!found) {
    inks->ResetInkIterator(nullptr);
    ZR_InkRef ink = nullptr;
    while (!found && inks->NextInk(nullptr, &ink)) {
      char inkName[kInkNameMax] = {0};
      if (inks->GetInkName(ink, inkName) != kNoErr) continue;
      inkName[kInkNameMax - 1] = 0;
      // For process inks the prefix may be missing from the request: "Cyan" with kind "Process"
      // finds the ink "Process Cyan", in any letter case.
      if (std::strcmp(inkName, name) == 0 ||
          (process && strncasecmp(inkName, "Process ", 8) == 0 && strcasecmp(inkName + 8, name) == 0))
        found = ink;
    }
  }
  // An ink whose book name the colour database shows as the name asked for.
  inks->ResetInkIterator(nullptr);
  ZR_InkRef ink = nullptr;
  // This walk does nothing when an earlier step has found the ink.
  while (!found && inks->NextInk(nullptr, &ink)) {
    char inkName[kInkNameMax] = {0};
    if (inks->GetInkName(ink, inkName) != kNoErr) continue;
    inkName[kInkNameMax - 1] = 0;
    char book[256] = {0}, inBook[256] = {0};
    TIDB_FindInkByName(inkName, nullptr, book, inBook);
    book[sizeof(book) - 1] = inBook[sizeof(inBook) - 1] = 0;
    if (!book[0]) continue;  // no book: the name comes back as itself
    char display[sizeof(inBook) + 16] = {0};
    if (INKDB_format_book_ink_name(book, inBook, display, sizeof(display)) == 0 && std::strcmp(display, name) == 0)
      found = ink;
  }
  sSPBasicSuite->ReleaseSuite(kQDInkSuite, kQDInkSuiteVersion);
  return found;
}

namespace {
// "BM Borders Margins Suite" from its process-wide slot; empty when the plug-in that publishes
// it was not there when the exporter was made.
class BordersMargins {
 public:
  const BMBordersMarginsSuite* operator->() const { return suite_; }
  explicit operator bool() const { return suite_ != nullptr; }

 private:
  const BMBordersMarginsSuite* suite_ = ODLPAI_HeldBordersMarginsSuite();
};
}  // namespace

bool ODLPAI_HaveBordersMargins() { return static_cast<bool>(BordersMargins()); }

bool ODLPAI_BordersMargins(AIRealRect* box, AIRealRect* margins) {
  BordersMargins suite;
  return suite && suite->GetBordersMargins && suite->GetBordersMargins(box, margins) == kNoErr;
}

// With ignorePageBoxes set, the kinds 4, 8 and 16 read as absent. The box must be readable and
// also reported as present. It may have been written even when the result is false, so callers
// must go by the result.
bool GetExportPageBox(ODLP_TAI* exporter, int32_t kind, AIRealRect* box) {
  if (!box || (exporter->Options().ignorePageBoxes && (kind == 4 || kind == 8 || kind == 16))) return false;
  BordersMargins suite;
  ASUInt8 present = 0;
  return suite && suite->GetPageBox && suite->HasPageBox && suite->GetPageBox(kind, box) == kNoErr &&
         suite->HasPageBox(kind, 1, &present) == kNoErr && present != 0;
}

// Applies the same option as GetExportPageBox but passes the caller's argument on, where that
// function uses 1, and reads no coordinates.
bool HasPageBox(ODLP_TAI* exporter, int32_t kind, int32_t argument) {
  if (exporter->Options().ignorePageBoxes && (kind == 4 || kind == 8 || kind == 16)) return false;
  BordersMargins suite;
  ASUInt8 present = 0;
  return suite && suite->HasPageBox && suite->HasPageBox(kind, argument, &present) == kNoErr && present != 0;
}

ArtExitGuard::ArtExitGuard(VURO_Object* control, ODLP_TAI* exporter, AIArtHandle art)
    : control_(control), exporter_(exporter) {
  // Art is pushed on entry and popped in the destructor, so the controller's stack stays balanced
  // over early returns and over a cancellation that throws.
  ControlAi::PushArt(control_, art);
}

ArtExitGuard::~ArtExitGuard() {
  ControlAi::PopArt(control_);
  // screens is filled in by ExportArtObject after the scan. An art that leaves before that point
  // pops none.
  if (screens > 0) exporter_->Colors().PopVariantScreens(screens);
}

// The art walk.

namespace {

// The exporters of the kinds part of the exporter brings elsewhere, by host art type.
constexpr int kArtTypes = kChartArt + 1;
// The table is indexed by art type, and an empty slot means that the kind has no exporter.
// ODLPAI_SetArtExporter and ODLPAI_GetArtExporter check the range before using it.
ODLPAI_ArtExporter gArtExporters[kArtTypes] = {};
ODLPAI_ArtExporter gGridContentExporter = nullptr;
ODLPAI_SoftMaskStarter gSoftMaskStarter = nullptr;

int32_t UnknownArt(ODLP_TAI* exporter) {
  exporter->Report(kSource, 942, kLevelWarning, "UnkArt", "Unknown type of artwork was encountered");
  return ODLPAI_Code("UNAT");
}

// An installed exporter of the art's kind, or the unknown-art answer; the private dictionary
// is the callee's.
int32_t HandOn(ODLP_TAI* exporter, AIArtHandle art, ASInt16 type, VURO_Object* privateDictionary) {
  ODLPAI_ArtExporter export_ = ODLPAI_GetArtExporter(type);
  if (!export_) {
    // With no exporter to hand the dictionary to, it has to be destroyed here.
    if (privateDictionary) VURO_Destruct(privateDictionary);
    return UnknownArt(exporter);
  }
  return export_(exporter, art, privateDictionary);
}

// The art exported in place of another: the controller maps it, the origin stack names the
// source art meanwhile.
int32_t ExportInPlace(ODLP_TAI* exporter, AIArtHandle substitute, AIArtHandle art, bool asContents) {
  // The copy mapping and the origin entry exist only while the substitute is exported. The guard
  // removes them in reverse order, also when a cancellation throws. While the origin stack is not
  // empty, ExportGroupArt adds no plain group frame around groups.
  VURO_Object* control = ControllerOf(exporter);
  ControlAi::MapCopy(control, art, substitute);
  exporter->artOrigins.push_back({art, 3});
  struct Unwind {
    ODLP_TAI* exporter;
    VURO_Object* control;
    AIArtHandle substitute;
    ~Unwind() {
      exporter->artOrigins.pop_back();
      ControlAi::UnmapCopy(control, substitute);
    }
  } unwind{exporter, control, substitute};
  // Going through the group contents sorts a clipping path into the clipping list, so it receives
  // its separate fill, clip and stroke passes. Exporting it directly would paint it in the current
  // mode only.
  return asContents ? ExportGroupContents(exporter, substitute) : ExportArtObject(exporter, substitute, false);
}

// Paths, compound paths and meshes with a possible substitute.
int32_t ExportPathLike(ODLP_TAI* exporter, AIArtHandle art, ASInt16 type) {
  if (type != kMeshArt && IsGuide(art, type)) return 0;
  // Substitutes are made only for passes that can fill. The clip pass and the separate stroke pass
  // use the original path.
  if (exporter->paintMode == kODLPAI_PaintStyle || exporter->paintMode == kODLPAI_PaintFill) {
    AIArtHandle holder = nullptr;
    bool leaveOut = false;
    ODLPAI_CopyHandle substitute = type == kMeshArt ? PreprocessMesh(exporter, art, &holder, &leaveOut)
                                                    : PreprocessPath(exporter, art, nullptr, &holder, &leaveOut);
    if (leaveOut) return 0;
    if (substitute) {
      struct Release {
        ODLPAI_CopyHandle handle;
        ~Release() { ReleaseHandle(handle); }
      } release{substitute};
      // The holder is preferred over the copy, because the opacity mask was moved to it and
      // because it contains both paths when fill and stroke were separated.
      return ExportInPlace(exporter, holder ? holder : HandleArt(substitute), art, false);
    }
  }
  if (type == kMeshArt) return HandOn(exporter, art, type, nullptr);
  return ExportPathArt(exporter, art, exporter->paintMode, false);
}

// The kinds without a dictionary of their own get none; which kinds get the private one.
bool TakesPrivateDictionary(ASInt16 type) {
  return type == kGroupArt || type == kPluginArt || type == kTextFrameArt || type == kSymbolArt || type == kChartArt;
}

}  // namespace

void ODLPAI_SetArtExporter(ASInt16 artType, ODLPAI_ArtExporter exporter) {
  // A type outside the table is ignored. Passing null empties the slot.
  if (artType >= 0 && artType < kArtTypes) gArtExporters[artType] = exporter;
}
ODLPAI_ArtExporter ODLPAI_GetArtExporter(ASInt16 artType) {
  return artType >= 0 && artType < kArtTypes ? gArtExporters[artType] : nullptr;
}
void ODLPAI_SetGridContentExporter(ODLPAI_ArtExporter exporter) { gGridContentExporter = exporter; }
void ODLPAI_SetSoftMaskStarter(ODLPAI_SoftMaskStarter starter) { gSoftMaskStarter = starter; }

// Exports one art with all that surrounds it: the handlers' annotations, the group and marked
// content scopes, the opacity mask and then either the styled art or the art itself by its kind.
// Scopes open before the content and close after it in reverse order. It calls itself through
// groups, substitutes and styled art, so nothing it leaves on the exporter may depend on being the
// outermost call.
int32_t ExportArtObject(ODLP_TAI* exporter, AIArtHandle art, bool fromLayer) {
  ODL_TBase* out = exporter ? exporter->Current() : nullptr;
  if (!out || !art || !sAIArtSuite) return 0;
  VURO_Object* control = ControllerOf(exporter);
  // Placed before the first test that can leave the function after the arguments are known to be
  // valid, so that hidden art and a cancellation also pop what was pushed.
  ArtExitGuard guard(control, exporter, art);
  const ODLP_TAIOptions& options = exporter->Options();
  if (UserAttr(art, kArtHidden) && options.exportHiddenObjects != 1) return 0;
  if (Cancelled(exporter)) {
    exporter->Report(kSource, 634, kLevelWarning, "Canc", "User cancelled operation");
    // The exception unwinds the whole walk. The guards for scopes, forms, copies, maps and
    // progress levels undo their part on the way, so new state added to the walk needs such a
    // guard too.
    throw std::runtime_error("User cancelled operation");
  }
  guard.screens = exporter->Colors().ScanVariantScreens(art);
  const ASInt16 type = TypeOfArt(art);

  // The art handlers of other plug-ins annotate the object.
  ODLPAI_GroupScope scope(exporter);
  ODLPAI_DictHolder groupHolder, privateHolder, markedHolder;
  ODLPAI_HandlerMessage& message = exporter->HandlerMessage();
  message.art = art;
  message.groupDict = &groupHolder;
  message.objectDict = TakesPrivateDictionary(type) ? &privateHolder : nullptr;
  message.dictSuite = ODLPAI_GetDictSuite();
  message.objectFlags = 0;
  message.extraDict = &markedHolder;
  message.walkFlag = 0;
  AIArtHandle source = art;
  // Follows replacements of replacements to the first original: with A made from B and B made from
  // C, the handlers get C for A. The step limit ends the loop even if the map contains a circle.
  for (int step = 0; step < kReplacementSteps; ++step) {
    auto it = exporter->replacementMap.find(source);
    if (it == exporter->replacementMap.end()) break;
    source = it->second;
  }
  message.originalArt = source;
  if (options.skipObjectMetadata != 1)
    if (ODLPAI_NotifierRegistry* registry = ODLPAI_GetNotifierRegistry()) registry->CallArtHandlers(&message);
  // The message object belongs to the exporter and is filled again by every nested call. What is
  // needed later is copied out now, before any child is exported.
  const uint32_t handlerFlags = static_cast<uint32_t>(message.objectFlags);
  const bool privateAsMarkedContent = message.walkFlag != 0;
  // The builders live on this frame: nothing outside this call may keep them.
  message.art = nullptr;
  message.groupDict = message.objectDict = message.extraDict = nullptr;
  if (VURO_Object* d = groupHolder.TakeContainer()) scope.SetGivenDictionary(d);
  if (VURO_Object* d = markedHolder.TakeContainer()) scope.SetMarkedContentDictionary(d);
  VURO_Object* privateDictionary = privateHolder.TakeContainer();

  // The top group of a layer gets no name here, because the layer's title is written by
  // ExportLayer.
  if (!fromLayer) scope.TagArtName(art);
  if (options.keepSelection && UserAttr(art, kArtFullySelected)) {
    // Only the outermost fully selected art is marked. A child of a group that is itself fully
    // selected adds no mark of its own.
    AIArtHandle parent = Parent(art);
    if (!parent || !UserAttr(parent, kArtFullySelected)) scope.TagSelected();
  }
  scope.BeginGroupScope(false);
  ODLPAI_GroupScope markedScope(exporter);
  // On the handlers' request the private dictionary becomes marked content inside the group scope.
  // It then belongs to markedScope, so the pointer is cleared to keep the end of this function
  // from destroying it again.
  if (privateAsMarkedContent && privateDictionary) {
    markedScope.SetMarkedContentDictionary(privateDictionary);
    privateDictionary = nullptr;
    markedScope.BeginGroupScope(false);
  }

  // The opacity mask.
  bool softMask = false;
  AIMaskRef mask = nullptr;
  if (sAIMaskSuite && sAIMaskSuite->GetMask(art, &mask) == kNoErr && mask) {
    // The mask is started before any content of the art. Only when the starter reports success is
    // the mask switched off again after the content.
    if (!sAIMaskSuite->GetDisabled(mask) && gSoftMaskStarter)
      softMask = gSoftMaskStarter(exporter, art, sAIMaskSuite->GetArt(mask), sAIMaskSuite->GetClipping(mask),
                                  sAIMaskSuite->GetInverted(mask));
    sAIMaskSuite->Release(mask);
  }

  int32_t result = 0;
  bool done = false;
  // The styled art, where the art style changes the appearance.
  if (AIArtHandle styled = StyledArtOf(art)) {
    done = true;
    // A style that merely paints is drawn from the original path with the style's colours. This
    // avoids a detour through the styled art, and it applies only in the full style mode, not in
    // the separate passes of a clipping path.
    if ((type == kPathArt || type == kCompoundPathArt) && exporter->paintMode == kODLPAI_PaintStyle &&
        IsPaintOnlyStyle(art) && !IsGuide(art, type)) {
      result = ExportPathArt(exporter, art, exporter->paintMode, true);
    } else {
      ODLPAI_CopyHandle copy = nullptr;
      // For a group with a radial gradient in its style the styled art is taken from a temporary
      // copy. When that cannot be had, the one found above stays in use.
      if (type == kGroupArt && HasRadialGradient(art)) {
        copy = MakeTemporaryCopy(art);
        AIArtHandle copyStyled = nullptr;
        if (copy && sAIArtStyleSuite->GetStyledArtForCopy(HandleArt(copy), &copyStyled) == kNoErr && copyStyled)
          styled = copyStyled;
      }
      // The map entry and the copy go however the export ends (a cancellation unwinds it).
      struct StyledHold {
        ODLP_TAI* exporter;
        AIArtHandle styled;
        ODLPAI_CopyHandle copy;
        ~StyledHold() {
          exporter->styledArtMap.erase(styled);
          ReleaseHandle(copy);
        }
      } hold{exporter, styled, copy};
      // GetTransparencyFlags follows this entry from the styled art back to the source, so the
      // source's opacity, blend mode and mask count for the styled art as well. The entry must
      // exist before the export starts.
      exporter->styledArtMap[styled] = art;
      const ASInt16 styledType = TypeOfArt(styled);
      result = ExportInPlace(exporter, styled, art, styledType == kPathArt || styledType == kCompoundPathArt);
    }
  }
  if (!done) {
    switch (type) {
      case kUnknownArt:
        // Children are walked from the last to the first, which is bottom to top. The results of
        // the children are dropped, and the host's last query decides the result.
        if (sAIArtSuite->ArtHasChildren(art)) {
          AIArtHandle child = nullptr;
          AIErr error = sAIArtSuite->GetArtLastChild(art, &child);
          while (error == kNoErr && child) {
            ExportArtObject(exporter, child, false);
            error = sAIArtSuite->GetArtPriorSibling(child, &child);
          }
          result = error;
        } else {
          result = UnknownArt(exporter);
        }
        break;
      case kGroupArt:
      case kChartArt:
        // When the grid export gives anything but 0, the group is exported in the ordinary way.
        // The private dictionary has not been handed on at that point, so it is still available
        // for that.
        if ((handlerFlags & kGridContentFlag) && gGridContentExporter) {
          // The grid content export takes the private dictionary only when it succeeds.
          result = gGridContentExporter(exporter, art, nullptr);
          if (result == 0) break;
        }
        result = ExportGroupArt(exporter, art, fromLayer, privateDictionary);
        privateDictionary = nullptr;
        break;
      case kPathArt:
      case kCompoundPathArt:
      case kMeshArt:
        result = ExportPathLike(exporter, art, type);
        break;
      case kForeignArt:
        if (Messages(exporter))
          Tell(exporter, kLevelWarning, art, "Foreign art encountered", "Encountered a non-native PDF object");
        result = HandOn(exporter, art, type, nullptr);
        break;
      case kLegacyTextArt:
        result = 0;
        break;
      case kPlacedArt:
      case kRasterArt:
        result = HandOn(exporter, art, type, nullptr);
        break;
      case kPluginArt:
      case kTextFrameArt:
      case kSymbolArt:
        result = HandOn(exporter, art, type, privateDictionary);
        privateDictionary = nullptr;
        break;
      default:
        result = UnknownArt(exporter);
        break;
    }
  }
  // Each branch that hands the dictionary on clears the pointer. What is left here was taken by
  // nobody.
  if (privateDictionary) VURO_Destruct(privateDictionary);
  if (softMask) exporter->Current()->SMask(nullptr);
  // The marked content was opened inside the group, so it is closed first. The destructors would
  // close them as well, and after these calls they send nothing more.
  markedScope.EndGroupScope();
  scope.EndGroupScope();
  return result;
}

// Exports the page: document handlers, page scopes, the layers, and then everything that closes
// the page. The clips still open and the halftones are finished before the scopes end, and the
// piece info and notes are sent after them. The first layer with a result other than 0 ends the
// loop, but the closing steps still run.
int32_t ExportLayers(ODLP_TAI* exporter) {
  ODL_TBase* out = exporter ? exporter->Current() : nullptr;
  if (!out) return 0;
  // The page's scope and the export handlers' dictionaries.
  ODLPAI_GroupScope scope(exporter);
  ODLPAI_DictHolder pieceHolder, notesHolder, groupHolder, markedHolder;
  ODLPAI_HandlerMessage& message = exporter->HandlerMessage();
  message.art = nullptr;
  message.pieceInfoDict = &pieceHolder;
  message.documentDict = &notesHolder;
  message.groupDict = &groupHolder;
  message.extraDict = &markedHolder;
  message.objectDict = nullptr;
  message.dictSuite = ODLPAI_GetDictSuite();
  message.objectFlags = 0;
  message.walkFlag = 0;
  // The handlers fill the local holders through pointers in the shared message. The pointers are
  // cleared right after the call, because each exported art uses the same message again.
  if (ODLPAI_NotifierRegistry* registry = ODLPAI_GetNotifierRegistry()) registry->CallDocumentHandlers(&message, 0);
  const bool pieceAsMarkedContent = message.walkFlag != 0;
  message.pieceInfoDict = message.documentDict = message.groupDict = message.extraDict = nullptr;
  if (VURO_Object* d = groupHolder.TakeContainer()) scope.SetGivenDictionary(d);
  if (VURO_Object* d = markedHolder.TakeContainer()) scope.SetMarkedContentDictionary(d);
  scope.BeginGroupScope(false);
  ODLPAI_GroupScope pieceScope(exporter);
  VURO_Object* pieceInfo = pieceHolder.TakeContainer();
  if (pieceAsMarkedContent && pieceInfo) {
    pieceScope.SetMarkedContentDictionary(pieceInfo);
    pieceInfo = nullptr;
    pieceScope.BeginGroupScope(false);
  }

  int32_t result = 0;
  ASInt32 count = 0;
  if (sAILayerSuite && sAILayerSuite->CountLayers(&count) != kNoErr) count = 0;
  {
    ProgressLevel level(exporter, count);
    // Starts at the last layer and goes towards the first, so that lower layers are painted before
    // those above them. With three layers the order is 2, 1, 0.
    if (count > 0) {
      AILayerHandle layer = nullptr;
      AIErr error = sAILayerSuite->GetNthLayer(count - 1, &layer);
      for (int32_t done = 0; error == kNoErr && layer; ++done) {
        result = ExportLayer(exporter, layer);
        if (result != 0) break;
        AILayerHandle next = nullptr;
        error = sAILayerSuite->GetPrevLayer(layer, &next);
        layer = next;
        level.Report(done + 1);
      }
      if (result == 0 && error != kNoErr) result = error;
    }
    // Brings the level to its end even when the loop stopped early or there were no layers.
    level.Report(count);
  }
  if (exporter->NormalisedMode()) {
    // The NormPDF page clip the main export opened.
    exporter->Current()->PopClip();
    exporter->Current()->JobStructure("ENDGROUP", nullptr, ODL_TYPE_NONE);
  }
  // Clips opened by clipping paths outside any group's own clean-up are popped here, so the page
  // ends with as many pops as clips.
  for (; exporter->openClips > 0; --exporter->openClips) exporter->Current()->PopClip();
  exporter->FlushPageHalftones();
  pieceScope.EndGroupScope();
  scope.EndGroupScope();
  // The type code differs from the one used for scope dictionaries: here the stream does not take
  // the object over, and it is destroyed on the next line.
  if (pieceInfo) exporter->Current()->JobInfo("PAGEPIECEINFO", pieceInfo, ODL_TYPE_OBJECT);
  if (pieceInfo) VURO_Destruct(pieceInfo);
  if (VURO_Object* notes = notesHolder.TakeContainer()) {
    for (int32_t i = 0;; ++i) {
      void* value = nullptr;
      int32_t kind = 0;
      // The array is read until an index fails, so its length is not asked for. Entries that are
      // no objects are passed over.
      if (VURO_ArGetAt(notes, &value, &kind, i) != 0) break;
      if (kind == kVURO_Object || kind == kVURO_ObjectCopy)
        exporter->Current()->JobInfo("NOTE", value, ODL_TYPE_OBJECT);
    }
    VURO_Destruct(notes);
  }
  return result;
}

// Layers.

namespace {

// The trap layers' title prefixes.
bool TrapLayerByName(const std::string& title) {
  // Only the beginning is compared, in any letter case: "trap layer 2" matches, while "My Trap
  // Layer" does not.
  for (const char* prefix : {"Kavrl Layer", "Quelbrinator Layer", "Trap Layer"})
    if (strncasecmp(title.c_str(), prefix, std::strlen(prefix)) == 0) return true;
  return false;
}

// The tag must be present, not empty and different from the guide layer's value. The result is
// kept in the exporter's layerTypeFlag for the layer.
bool HasLayerType(AIArtHandle group) {
  if (!group || !sAITagSuite) return false;
  const void* value = nullptr;
  if (sAITagSuite->GetTag(group, "VUD_CG_LayerType", "string", &value) != kNoErr || !value) return false;
  const char* text = static_cast<const char*>(value);
  return text[0] != '\0' && std::strcmp(text, "ZR_3DGuideLayer") != 0;
}

// The two annotation dictionaries of a tagged trap layer.
VURO_Object* TrapLayerAnnotation(bool normalised, int32_t session) {
  // The inner dictionary is handed to the outer one, so the caller owns only the returned top. The
  // key in between depends on the mode, and a failed allocation makes the puts fail quietly
  // instead of stopping the export.
  VURO_Object* top = NewDict();
  VURO_Object* trap = NewDict();
  PutInt(trap, "traplayer", 1);
  PutInt(trap, "trapping", 1);
  PutInt(trap, "trapsession", session);
  PutInt(trap, "version", 2);
  PutInt(trap, "revision", 0);
  PutInt(trap, "interactive", 1);
  PutInt(trap, "startutc", static_cast<int32_t>(std::time(nullptr)));
  PutInt(trap, "endutc", static_cast<int32_t>(std::time(nullptr)));
  PutObject(EnsureDict(top, normalised ? ODL_KEY_NORMALISEDLAYER : ODL_KEY_ANNOTATEDLAYER), "trapbltin", trap);
  return top;
}
VURO_Object* TrapSetAnnotation(bool normalised) {
  VURO_Object* top = NewDict();
  VURO_Object* trap = NewDict();
  PutText(trap, "name", "Trap");
  PutObject(EnsureDict(top, normalised ? ODL_KEY_NORMALISEDSET : ODL_KEY_ANNOTATEDSET), "trapbltin", trap);
  return top;
}

}  // namespace

// Writes the layer's properties, opens the layer in the stream, exports its single top group and
// closes the layer. Hidden layers are left out with a warning unless the option asks for them. The
// job ticket learns of the layer only after its top art has proved to be a group.
int32_t ExportLayer(ODLP_TAI* exporter, AILayerHandle layer) {
  ODL_TBase* out = exporter ? exporter->Current() : nullptr;
  if (!out || !layer || !sAILayerSuite) return 0;
  ZRW_AILayer wrapped(layer);
  const bool exportHidden = exporter->Options().exportHiddenObjects == 1;
  if (!wrapped.IsVisible()) {
    if (!exportHidden) {
      Tell(exporter, kLevelWarning, nullptr, "Hidden layer not exported", "The contents of hidden layer will be lost");
      return 0;
    }
    Tell(exporter, kLevelInfo, nullptr, "Hidden layer exported", "The hidden layer will be visible in exported file");
  }
  VURO_Object* dict = NewDict();
  std::string title;
  {
    ai::UnicodeString text;
    if (sAILayerSuite->GetLayerTitle(layer, text) == kNoErr) {
      title = text.as_UTF8();
      if (title.size() >= kLayerTitleMax) title.resize(kLayerTitleMax - 1);
      // The title is cut to 1023 bytes first, which may split a character. The repair works inside
      // the buffer, so the string's length is then set anew from its terminator.
      QX_TruncateInvalidUtf8(title.data());
      title.resize(std::strlen(title.c_str()));
      PutText(dict, "NAME", title.c_str());
    }
  }
  bool trap = TrapLayerByName(title);
  AIArtHandle top = nullptr;
  if (sAIArtSuite->GetFirstArtOfLayer(layer, &top) != kNoErr) top = nullptr;
  exporter->layerTypeFlag = HasLayerType(top);
  AIBoolean printed = false, visible = false, editable = true;
  const bool havePrinted = sAILayerSuite->GetLayerPrinted(layer, &printed) == kNoErr;
  if (havePrinted && sAILayerSuite->GetLayerVisible(layer, &visible) == kNoErr) {
    // A layer that is set to print but is hidden counts as not printable. Both entries are left
    // out when either property cannot be read.
    PutBool(dict, "PRINTABLE", printed && visible);
    PutBool(dict, "VISIBLE", visible);
  }
  if (sAILayerSuite->GetLayerEditable(layer, &editable) == kNoErr) PutBool(dict, "LOCKED", !editable);
  out->JobStructure("BEGINLAYER", dict, ODL_TYPE_OBJECT_GIVEN);
  int32_t result = 0;
  if (TypeOfArt(top) != kGroupArt) {
    // Every layer keeps its art in one top group; anything else is reported and the layer left
    // empty, the export goes on.
    exporter->Report(kSource, __LINE__, kLevelError, "918", "The art of a layer is not a group");
    // The layer has already been begun, so it must be ended here as well to keep the structure
    // balanced.
    out->JobStructure("ENDLAYER", nullptr, ODL_TYPE_NONE);
    return 0;
  }
  int32_t session = ArtDictionaryInteger(top, "QuelbrinatorLayer", -1);
  // An entry of 0 or more in the top group's dictionary makes a trap layer of one whose title does
  // not say so. The value -1 stands for no entry.
  if (!trap && session >= 0) trap = true;
  exporter->JobTicket().AddLayer(title.c_str(), printed, !editable, trap);
  ODLPAI_ColorConverter& colors = exporter->Colors();
  if (trap) ++colors.trapLayerDepth;
  // The depth is lowered in a destructor, so that a cancelled export does not leave the colour
  // converter treating later art as trap art.
  struct TrapDepth {
    ODLPAI_ColorConverter& colors;
    bool trap;
    ~TrapDepth() {
      if (trap) --colors.trapLayerDepth;
    }
  } depth{colors, trap};
  if (trap && exporter->Options().tagTrapLayer) {
    // The layer's annotation encloses the set's annotation, and both groups are forced open so
    // that they frame the content in any case. A layer recognised by title alone has no session
    // number and gets 0.
    ODLPAI_GroupScope outer(exporter), inner(exporter);
    outer.SetGivenDictionary(TrapLayerAnnotation(exporter->NormalisedMode(), session < 0 ? 0 : session));
    outer.BeginGroupScope(true);
    inner.SetGivenDictionary(TrapSetAnnotation(exporter->NormalisedMode()));
    inner.BeginGroupScope(true);
    result = ExportArtObject(exporter, top, true);
    inner.EndGroupScope();
    outer.EndGroupScope();
  } else {
    result = ExportArtObject(exporter, top, true);
  }
  exporter->Current()->JobStructure("ENDLAYER", nullptr, ODL_TYPE_NONE);
  return result;
}

// Groups.

namespace {
void AppendTo(std::vector<AIArtHandle>* list, AIArtHandle art) { list->push_back(art); }

bool ArtClipping(AIArtHandle art) { return sAIArtSuite->IsArtClipping(art); }

// A disabled mask does not count, so such a group is still taken apart.
bool MaskedGroup(AIArtHandle art) {
  AIMaskRef mask = nullptr;
  if (!sAIMaskSuite || sAIMaskSuite->GetMask(art, &mask) != kNoErr || !mask) return false;
  const bool active = !sAIMaskSuite->GetDisabled(mask);
  sAIMaskSuite->Release(mask);
  return active;
}
}  // namespace

// Breaks clipping art down into the paths that do the clipping, bottom first, and puts the rest
// into content. When both arguments are the same list, nothing is sorted and all art lands in it.
// The recursion goes through groups and through the result art of plug-in and styled art.
void CollectClippingArt(ODLP_TAI* exporter, AIArtHandle art, std::vector<AIArtHandle>* clipping,
                        std::vector<AIArtHandle>* content) {
  if (!ArtClipping(art) && clipping != content) {
    AppendTo(content, art);
    return;
  }
  const ASInt16 type = TypeOfArt(art);
  if (IsGroupLike(type)) {
    if (MaskedGroup(art)) {
      AppendTo(content, art);  // a masked group is never taken apart
      return;
    }
    std::vector<AIArtHandle> children = Children(art);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      // A cancellation only ends the collecting. The exception itself is thrown when the next art
      // is exported.
      if (Cancelled(exporter)) break;
      CollectClippingArt(exporter, *it, clipping, content);
    }
    return;
  }
  AIArtHandle result = nullptr;
  if (type == kPluginArt) {
    if (!sAIPluginGroupSuite || sAIPluginGroupSuite->GetPluginArtResultArt(art, &result) != kNoErr) result = nullptr;
  } else {
    result = StyledArtOf(art);
  }
  if (!result) {
    AppendTo(clipping, art);
    return;
  }
  std::vector<AIArtHandle> collected;
  // For clipping art both lists are the same, so the paths of the result count as clipping even
  // when the host does not mark them so.
  CollectClippingArt(exporter, result, &collected, ArtClipping(art) ? &collected : content);
  const int32_t flags = GetTransparencyFlags(exporter, art);
  for (AIArtHandle e : collected) {
    // The plug-in or styled art is replaced by its result and is not exported itself. Its blend
    // mode and opacity are therefore copied to each collected path, or they would be lost.
    if (flags != 0 && sAIBlendStyleSuite) {
      sAIBlendStyleSuite->SetBlendingMode(e, sAIBlendStyleSuite->GetBlendingMode(art));
      sAIBlendStyleSuite->SetOpacity(e, sAIBlendStyleSuite->GetOpacity(art));
    }
    AppendTo(clipping, e);
  }
}

// Empties both lists and fills them with the art's children, split into clipping and content. An
// art that is no group is treated as its own only child, which lets ExportGroupContents handle a
// single styled path as well.
void CollectGroupChildren(ODLP_TAI* exporter, AIArtHandle art, std::vector<AIArtHandle>* clipping,
                          std::vector<AIArtHandle>* content) {
  clipping->clear();
  content->clear();
  if (!IsGroupLike(TypeOfArt(art))) {
    if (ArtClipping(art))
      CollectClippingArt(exporter, art, clipping, content);
    else
      AppendTo(content, art);
    return;
  }
  const bool clippingGroup = ArtClipping(art);
  // The host lists a group's children topmost first; they are exported bottom first, so that
  // each paints over those below it.
  std::vector<AIArtHandle> children = Children(art);
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    AIArtHandle child = *it;
    // When the group as a whole is clipping art, its children are not sorted out: all of them are
    // content of the group.
    if (clippingGroup || !ArtClipping(child))
      AppendTo(content, child);
    else
      CollectClippingArt(exporter, child, clipping, content);
  }
}

// The clipping art is painted in passes around the content: its fill first, then its clip, then
// the content in the full style mode, and last its stroke. A clipping path with a yellow fill and
// a red stroke thus lies behind the content with its fill and in front of it with its stroke. The
// first result other than 0 ends the remaining passes.
int32_t ExportGroupContents(ODLP_TAI* exporter, AIArtHandle art) {
  std::vector<AIArtHandle> clipping, content;
  CollectGroupChildren(exporter, art, &clipping, &content);
  const int32_t mode = exporter->paintMode;
  // The mode is shared by the whole walk and is changed for each pass. The guard puts the caller's
  // mode back, also when a cancellation throws.
  struct RestoreMode {
    ODLP_TAI* exporter;
    int32_t mode;
    ~RestoreMode() { exporter->paintMode = mode; }
  } restore{exporter, mode};
  // Remembers how many clips were open outside this group, so that only the group's own clips are
  // popped.
  const int32_t clipsBefore = exporter->openClips;
  int32_t result = 0;
  auto pass = [&](int32_t paint) {
    exporter->paintMode = paint;
    for (AIArtHandle a : clipping) {
      result = ExportArtObject(exporter, a, false);
      if (result != 0) break;
    }
  };
  if (!clipping.empty()) {
    if (mode == kODLPAI_PaintStyle || mode == kODLPAI_PaintFill) pass(kODLPAI_PaintFill);
    if ((mode == kODLPAI_PaintStyle || mode == kODLPAI_PaintClip) && result == 0) pass(kODLPAI_PaintClip);
  }
  exporter->paintMode = kODLPAI_PaintStyle;
  if (result == 0) {
    ProgressLevel level(exporter, static_cast<int32_t>(content.size()));
    for (size_t i = 0; i < content.size(); ++i) {
      result = ExportArtObject(exporter, content[i], false);
      level.Report(static_cast<int32_t>(i));
      if (result != 0) break;
    }
  }
  // The clips go before the stroke pass. Otherwise the clipping path would cut off the outer half
  // of its own stroke.
  if (!clipping.empty()) {
    for (; exporter->openClips > clipsBefore; --exporter->openClips) exporter->Current()->PopClip();
    if (result == 0) pass(kODLPAI_PaintStroke);
  }
  return result;
}

namespace {
// The group as a transparency form; *failed when its group dictionary could not be made (the
// art is then left out, reported).
uint32_t GroupProcedure(ODLP_TAI* exporter, AIArtHandle art, bool isolated, bool knockout,
                        VURO_Object* privateDictionary, const AIRealMatrix* matrix, bool* failed) {
  // Wraps the contents in a transparency form but does not execute it; the caller does that under
  // its own blend state. The private dictionary is used up on every route, by the form or by
  // destroying it.
  ODLPAI_FormScope form(exporter, art, matrix);
  if (!form.MakeTransparencyGroup(isolated, knockout, nullptr)) {
    if (privateDictionary) VURO_Destruct(privateDictionary);
    *failed = true;
    return 0;
  }
  form.SetPrivateDictionary(privateDictionary);
  const uint32_t id = form.BeginForm();
  // The form was refused and nothing has been exported. *failed stays untouched, which lets
  // callers tell this case from a missing group dictionary.
  if (id == 0) return 0;
  ExportGroupContents(exporter, art);
  form.EndForm();
  return id;
}
}  // namespace

uint32_t ExportGroupProcedure(ODLP_TAI* exporter, AIArtHandle art, bool isolated, bool knockout,
                              VURO_Object* privateDictionary, const AIRealMatrix* matrix, bool* failed) {
  bool dictionaryFailed = false;
  const uint32_t id = GroupProcedure(exporter, art, isolated, knockout, privateDictionary, matrix, &dictionaryFailed);
  if (failed) *failed = dictionaryFailed;
  return id;
}

// Chooses how to frame a group: a transparency form when any flag is set, a plain form when there
// is only a private dictionary, a bare group scope for an ordinary group, and no frame otherwise.
// When a form is refused the contents are exported once without one.
int32_t ExportGroupArt(ODLP_TAI* exporter, AIArtHandle art, bool fromLayer, VURO_Object* privateDictionary) {
  const int32_t flags = GetTransparencyFlags(exporter, art);
  if (flags != 0) {
    // A refused form sent nothing of the contents: they are exported once, unframed, below.
    bool failed = false;
    const uint32_t id = GroupProcedure(exporter, art, (flags & kODLPAI_FlagIsolated) != 0,
                                       (flags & kODLPAI_FlagKnockout) != 0, privateDictionary, nullptr, &failed);
    // GroupProcedure has disposed of the dictionary whatever it returned, so it must not be used
    // again below.
    privateDictionary = nullptr;
    if (failed) return 0;  // reported; the art is left out
    if (id != 0) {
      ODL_TBase* out = exporter->Current();
      // Set after the form's contents, because exporting them changes the colour and blend state.
      // From here the state applies to the group as a whole.
      exporter->Colors().SetBlendState(art, false);
      out->AIS(sAIBlendStyleSuite && sAIBlendStyleSuite->GetAlphaIsShape(art) ? 1 : 0);
      out->ExecProc(id, nullptr);
      return 0;
    }
  } else if (privateDictionary) {
    // No transparency group is made here: the form dictionary exists only because the private
    // dictionary is put into it.
    ODLPAI_FormScope form(exporter, art, nullptr);
    form.SetPrivateDictionary(privateDictionary);
    const uint32_t id = form.BeginForm();
    if (id != 0) {
      const int32_t result = ExportGroupContents(exporter, art);
      form.EndForm();
      exporter->Current()->ExecProc(id, nullptr);
      return result;
    }
    // Refused: the contents once, unframed.
  } else if (!fromLayer && exporter->artOrigins.empty()) {
    // The frame is left out for the top group of a layer, which the layer already frames, and for
    // groups exported in place of other art, which do not exist as groups in the document.
    ODLPAI_GroupScope scope(exporter);
    scope.BeginGroupScope(true);
    const int32_t result = ExportGroupContents(exporter, art);
    scope.EndGroupScope();
    return result;
  }
  return ExportGroupContents(exporter, art);
}

// The job ticket.

const char* const kODLPAI_CreatorBanner = "Quor Prepress 19.0 (build 2026-12-30)";

namespace {

// "QD Ink Suite" for the ticket: every procedure the collector calls must be there (a block of
// an older ink manager with empty slots counts as none).
const ZR_InkSuite* AcquireInkSuite() {
  const void* block = nullptr;
  if (!sSPBasicSuite || sSPBasicSuite->AcquireSuite(kQDInkSuite, kQDInkSuiteVersion, &block) != kNoErr || !block)
    return nullptr;
  const auto* s = static_cast<const ZR_InkSuite*>(block);
  if (s->ResetInkIterator && s->NextUsedInk && s->GetInkName && s->IsProcessInk && s->GetInkColor && s->GetInkType &&
      s->GetInkDotShape && s->GetInkLPI && s->GetInkAngle && s->GetInkPrintingMethod && s->GetUnknownPrintingMethod &&
      s->GetInkDefaults && s->FindInkByName && s->GetExceptionalInkHandleArray && s->GetExceptionalInkAngle &&
      s->GetExceptionalInkLPI && s->GetExceptionalInkDotShape)
    return s;
  sSPBasicSuite->ReleaseSuite(kQDInkSuite, kQDInkSuiteVersion);
  return nullptr;
}
// Must be called once for every suite AcquireInkSuite returned; null is ignored.
void ReleaseInkSuite(const ZR_InkSuite* suite) {
  if (suite) sSPBasicSuite->ReleaseSuite(kQDInkSuite, kQDInkSuiteVersion);
}

std::string Lower(std::string text) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 have where char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}
// Rounds to three decimals, so 133.33333 becomes 133.333. AddInk compares whole records, and small
// float differences would otherwise list one ink twice.
double Round3(double x) { return std::floor(x * 1000 + 0.5) / 1000; }

// The ink's book and its name in the book from "QD InkBook Suite"; false when it has none.
bool BookOf(const std::string& name, std::string* book, std::string* inBook) {
  const void* suite = nullptr;
  if (!sSPBasicSuite || sSPBasicSuite->AcquireSuite(kQDInkBookSuite, kQDInkBookSuiteVersion, &suite) != kNoErr ||
      !suite)
    return false;
  char b[256] = {0}, m[256] = {0};
  const bool found = static_cast<const VornInkBookSuite*>(suite)->FindBookOfColorPreferNamed(name.c_str(), b, m) == 0;
  // The results are already in the local buffers, so the suite can be given back before they are
  // looked at.
  sSPBasicSuite->ReleaseSuite(kQDInkBookSuite, kQDInkBookSuiteVersion);
  if (!found) return false;
  b[sizeof(b) - 1] = m[sizeof(m) - 1] = 0;
  *book = b;
  *inBook = m;
  return true;
}

// Kind 1 is RGB and is copied, kind 2 is Lab and kind 0 is CMYK. The last two go through the
// host's conversion, and a colour outside the RGB gamut is logged but still used.
void ToRgb(ODLP_TAI* exporter, const ODLPAI_InkColor& color, double rgb[3]) {
  if (color.kind == 1) {
    std::copy(color.v, color.v + 3, rgb);
    return;
  }
  AIFloat in[4] = {color.v[0], color.v[1], color.v[2], color.v[3]};
  AIFloat out[4] = {0, 0, 0, 0};
  AIBoolean inGamut = true;
  const ASInt32 space = color.kind == 2 ? kAILabColorSpace : kAICMYKColorSpace;
  if (sAIColorConversionSuite &&
      sAIColorConversionSuite->ConvertSampleColor(space, in, kAIRGBColorSpace, out, &inGamut) == kNoErr) {
    if (!inGamut) ODLPAI_DiagLog(1, "Custom color out of RGB gamut");
    for (int i = 0; i < 3; ++i) rgb[i] = out[i];
    return;
  }
  (void)exporter;
  // Without the host's conversion CMYK is reckoned by hand: cyan 1 with black 0.5 gives 0, 0.5,
  // 0.5. Lab has no such substitute here and becomes black.
  if (color.kind == 0) {
    const double c = color.v[0], m = color.v[1], y = color.v[2], k = color.v[3];
    rgb[0] = (1 - c) * (1 - k), rgb[1] = (1 - m) * (1 - k), rgb[2] = (1 - y) * (1 - k);
  } else {
    rgb[0] = rgb[1] = rgb[2] = 0;
  }
}

// The XMP packet with the top-level properties of the namespaces 'drop' accepts deleted, as
// text without the packet wrapper; false when the packet cannot be parsed. Properties are
// collected first and deleted after the walk (the toolkit's iterator must not see its tree
// change under it).
// The toolkit's iterator marks a schema node with this option bit (its header names it only in
// a comment).
constexpr uint32_t kXmpSchemaNode = 0x80000000u;

bool FilterXmp(const std::string& packet, bool (*drop)(const std::string& ns), std::string* out) {
  // The toolkit is initialised once for the process, at the first call, and the outcome is kept.
  static const bool initialised = xmp_init();
  if (!initialised) return false;
  // Owns every toolkit object, so each early return below frees what was made so far.
  struct Owned {
    XmpPtr xmp = xmp_new_empty();
    XmpIteratorPtr iterator = nullptr;
    XmpStringPtr schema = xmp_string_new(), name = xmp_string_new(), value = xmp_string_new();
    ~Owned() {
      if (iterator) xmp_iterator_free(iterator);
      for (XmpStringPtr s : {schema, name, value})
        if (s) xmp_string_free(s);
      if (xmp) xmp_free(xmp);
    }
  } o;
  if (!o.xmp || !o.schema || !o.name || !o.value) return false;
  if (!xmp_parse(o.xmp, packet.data(), packet.size())) return false;
  o.iterator = xmp_iterator_new(o.xmp, nullptr, nullptr, XMP_ITER_PROPERTIES);
  if (!o.iterator) return false;
  std::vector<std::pair<std::string, std::string>> doomed;
  uint32_t options = 0;
  while (xmp_iterator_next(o.iterator, o.schema, o.name, o.value, &options)) {
    const std::string ns = xmp_string_cstr(o.schema) ? xmp_string_cstr(o.schema) : "";
    if (options & kXmpSchemaNode) {
      // A schema that is kept is passed over whole.
      if (!drop(ns)) xmp_iterator_skip(o.iterator, XMP_ITER_SKIPSUBTREE);
      continue;
    }
    const std::string path = xmp_string_cstr(o.name) ? xmp_string_cstr(o.name) : "";
    // A slash or bracket in the path marks a part of a larger property. It needs no entry of its
    // own, because it goes when the property at the top is deleted.
    if (!path.empty() && path.find_first_of("/[") == std::string::npos) doomed.emplace_back(ns, path);
  }
  xmp_iterator_free(o.iterator);
  // Cleared after the release so that the destructor does not free the iterator a second time.
  o.iterator = nullptr;
  for (const auto& [ns, path] : doomed) xmp_delete_property(o.xmp, ns.c_str(), path.c_str());
  if (!xmp_serialize(o.xmp, o.value, XMP_SERIAL_OMITPACKETWRAPPER, 0)) return false;
  *out = xmp_string_cstr(o.value) ? xmp_string_cstr(o.value) : "";
  return true;
}

// The system's own schemas (the namespace base anywhere in the URI).
bool OwnNamespace(const std::string& ns) { return ns.find(XMPJobMeta_NamespaceBase) != std::string::npos; }
// The schemas the ticket writes itself: XMP basic and its relatives, Photoshop, DICOM, the
// host's own, PDF, the Dublin Core family and the system's.
bool StandardNamespace(const std::string& ns) {
  static const char* const kRoots[] = {"http://ns.adobe.com/xap/",
                                       "http://ns.adobe.com/xmp/",
                                       "http://ns.adobe.com/photoshop/",
                                       "http://ns.adobe.com/DICOM/",
                                       "http://ns.adobe.com/illustrator/",
                                       "http://ns.adobe.com/pdf/",
                                       "http://purl.org/"};
  for (const char* root : kRoots)
    if (strncasecmp(ns.c_str(), root, std::strlen(root)) == 0) return true;
  return strncasecmp(ns.c_str(), XMPJobMeta_NamespaceBase, std::strlen(XMPJobMeta_NamespaceBase)) == 0;
}

// The document's XMP packet from the host; false when there is none.
bool DocumentXmp(std::string* packet) {
  const char* text = nullptr;
  if (!sAIDocumentSuite || sAIDocumentSuite->GetDocumentXMP(&text) != kNoErr || !text || !*text) return false;
  *packet = text;
  return true;
}

}  // namespace

bool ODLPAI_FindInkBook(const std::string& name, std::string* book, std::string* inBook) {
  return BookOf(name, book, inBook);
}

bool ODLPAI_ImportDocumentXmp(XMPJobMeta* ticket, const std::string& packet, bool foreign) {
  std::string kept;
  // foreign selects the wider filter, which drops every schema the ticket writes itself; otherwise
  // only the system's own schemas are dropped. False covers a missing ticket, an unreadable packet
  // and a filtered text the ticket cannot parse.
  if (!ticket || !FilterXmp(packet, foreign ? StandardNamespace : OwnNamespace, &kept)) return false;
  return ticket->ParseFromBuffer(kept);
}

void ODLPAI_JobTicketCollector::ResetJobTicket() {
  ticket_.reset();
  inks_.clear();
  maskInks_.clear();
  layers_.clear();
  images_.clear();
  trapped_ = false;
  hasSizes_ = false;
}

// Starts a new ticket and fills it with the inks the document uses. Layers, images and page sizes
// are added during the export, and FinishJobTicket writes everything out. When the ink suite is
// not available the ticket simply starts without inks.
void ODLPAI_JobTicketCollector::BeginJobTicket(bool updateDocumentXmp, bool normalised) {
  ResetJobTicket();
  ticket_ = std::make_unique<XMPJobMeta>();
  // The document's XMP goes into the ticket with "UPDATEAIDOCUMENTXMP" (less the system's own
  // records, which the ticket writes afresh) or in NormPDF mode (less every schema the ticket
  // writes); a packet that cannot be read leaves the ticket empty.
  std::string packet;
  if ((updateDocumentXmp || normalised) && DocumentXmp(&packet)) {
    // When both flags are set the document update decides, and only the system's own records are
    // filtered out.
    if (!(updateDocumentXmp ? ImportDocumentXmp(ticket_.get(), packet) : ImportForeignXmp(ticket_.get(), packet)))
      ODLPAI_DiagLog(1, "The document's XMP could not be read");
  }
  ticket_->WriteTrapped(false);
  ticket_->WriteNrPages(1);
  ticket_->WriteStartLogPage(1);
  const ZR_InkSuite* inks = AcquireInkSuite();
  if (!inks) return;
  if (inks->ResetInkIterator(nullptr) == 0) {
    ZR_InkRef ink = nullptr;
    while (inks->NextUsedInk(nullptr, &ink)) {
      char buffer[kInkNameMax] = {0};
      if (inks->GetInkName(ink, buffer) != kNoErr) continue;
      buffer[kInkNameMax - 1] = 0;
      std::string name = buffer;
      // "Process Cyan" becomes "Cyan", but only when the suite confirms a process ink. Another ink
      // whose name happens to begin that way keeps its full name.
      if (name.compare(0, 8, "Process ") == 0 && inks->IsProcessInk(ink)) name.erase(0, 8);
      AIColor host{};
      if (inks->GetInkColor(ink, &host) != kNoErr) continue;
      ODLPAI_InkColor color;
      // Brings the host's colour into the kinds ToRgb knows. Grey goes into the black component
      // and stays kind 0. A continue inside the switch skips to the next ink, so an ink whose
      // colour cannot be read is not listed.
      switch (host.kind) {
        case kGrayColor:
          color.v[3] = host.c.g.gray;
          break;
        case kFourColor:
          color.v[0] = host.c.f.cyan, color.v[1] = host.c.f.magenta, color.v[2] = host.c.f.yellow,
          color.v[3] = host.c.f.black;
          break;
        case kCustomColor: {
          AICustomColor record{};
          ai::UnicodeString colourName;
          if (!sAICustomColorSuite || sAICustomColorSuite->GetCustomColor(host.c.c.color, &record) != kNoErr) continue;
          // The custom colour's own name replaces the ink's name when it can be read. The book
          // lookup and the ticket both use the result.
          if (sAICustomColorSuite->GetCustomColorName(host.c.c.color, colourName) == kNoErr)
            name = colourName.as_UTF8();
          if (record.kind == kCustomFourColor) {
            color.v[0] = record.c.f.cyan, color.v[1] = record.c.f.magenta, color.v[2] = record.c.f.yellow,
            color.v[3] = record.c.f.black;
          } else if (record.kind == kCustomThreeColor) {
            color.kind = 1;
            color.v[0] = record.c.rgb.red, color.v[1] = record.c.rgb.green, color.v[2] = record.c.rgb.blue;
          } else {
            color.kind = 2;
            color.v[0] = record.c.lab.l, color.v[1] = record.c.lab.a, color.v[2] = record.c.lab.b;
          }
          break;
        }
        case kThreeColor:
          // No conversion is defined for an RGB ink: reported, and recorded with its RGB values,
          // which is what the ticket stores anyway.
          exporter_->Report(kSource, __LINE__, kLevelError, "940", "The ink \"%s\" has an RGB colour", name.c_str());
          color.kind = 1;
          color.v[0] = host.c.rgb.red, color.v[1] = host.c.rgb.green, color.v[2] = host.c.rgb.blue;
          break;
        default:
          continue;
      }
      std::string book, inBook;
      if (!BookOf(name, &book, &inBook)) continue;  // an ink of no book is left out
      AddInk(name.c_str(), book.c_str(), inBook.c_str(), color, ink, false);
    }
  }
  ReleaseInkSuite(inks);
}

// Builds one ticket record from the ink's book, screening and colour, and files it unless an equal
// one is known. Without an ink handle the screening comes from the ink manager's defaults for the
// name, and without the suite from the fixed values below.
void ODLPAI_JobTicketCollector::AddInk(const char* documentName, const char* book, const char* nameInBook,
                                       const ODLPAI_InkColor& color, ZR_InkRef ink, bool inMask) {
  const std::string b = book ? book : "", inBook = nameInBook ? nameInBook : "";
  XMPInk record;
  // The book decides how the ink is named. Process inks are stored in lower case and inks of the
  // three listed books by their name in the book, while every other ink keeps the document's name
  // and holds the book's name beside it.
  if (b == "process") {
    record.book = "process";
    record.type = "process";
    record.name = record.zrName = Lower(inBook);
  } else if (b == "wqz1000c" || b == "wqz1000u" || b == "wqz1000m") {
    record.book = b;
    record.type = "velmora";
    record.name = record.zrName = inBook;
  } else {
    record.book = b.empty() ? "none" : b;
    record.type = "designer";
    record.name = documentName ? documentName : "";
    record.zrName = inBook;
  }
  const ZR_InkSuite* inks = AcquireInkSuite();
  // These values stay when neither the ink nor the ink manager's defaults supply others.
  record.frequency = 120;
  record.angle = 45;
  if (ink && inks) {
    record.frequency = Round3(inks->GetInkLPI(ink));
    record.angle = Round3(inks->GetInkAngle(ink));
    if (const char* dot = inks->GetInkDotShape(ink)) record.dotShape = dot;
    if (const char* method = inks->GetInkPrintingMethod(ink, true)) record.printingMethod = method;
  } else if (inks) {
    float angle = 0, ruling = 0;
    ASInt32 units = 0, type = 0;
    char dot[kInkNameMax] = {0};
    // The ink manager's defaults are kept by the document's colour name.
    if (inks->GetInkDefaults(documentName ? documentName : "", &angle, &ruling, &units, &type, dot) == kNoErr) {
      dot[kInkNameMax - 1] = 0;
      record.angle = Round3(angle);
      record.frequency = Round3(ruling);
      record.dotShape = dot;
    }
    if (const char* method = inks->GetUnknownPrintingMethod(true)) record.printingMethod = method;
  }
  ODLPAI_InkColor display = color;
  if (record.type == "process") {
    // A process ink's colour is its unit colour.
    display = ODLPAI_InkColor{};
    const char first = record.name.empty() ? 0 : record.name[0];
    // The first letter of the name picks the component: "cyan" gives 1, 0, 0, 0 and "black" gives
    // 0, 0, 0, 1. Any other name leaves all components as they are in an empty colour.
    const int k = first == 'c' ? 0 : first == 'm' ? 1 : first == 'y' ? 2 : first == 'b' ? 3 : -1;
    if (k >= 0) display.v[k] = 1;
  }
  double rgb[3];
  ToRgb(exporter_, display, rgb);
  record.red = rgb[0], record.green = rgb[1], record.blue = rgb[2];
  const int32_t inkType = ink && inks ? inks->GetInkType(ink) : 0;
  record.attribute = inkType == 1 ? "opaque" : inkType == 2 ? "varnish" : inkType == 3 ? "technical" : "normal";
  std::vector<XMPInk>& list = inMask ? maskInks_ : inks_;
  // A record counts as known when the page's inks hold it, or when the mask inks do. In the second
  // case it is moved over if it has now turned up outside a mask.
  bool known = std::find(inks_.begin(), inks_.end(), record) != inks_.end();
  auto masked = std::find(maskInks_.begin(), maskInks_.end(), record);
  if (!known && masked != maskInks_.end()) {
    // An ink seen in an opacity mask first and then outside one is an ink of the page, not a
    // mask-only ink: it moves to the page's inks, with the records of its screening variants.
    if (!inMask) {
      // Angle, ruling and dot shape are not compared, so the variants of the ink match as well and
      // move together with it.
      auto sameInk = [&record](const XMPInk& r) {
        return r.name == record.name && r.book == record.book && r.zrName == record.zrName && r.type == record.type;
      };
      for (auto it = maskInks_.begin(); it != maskInks_.end();) {
        // erase gives the next valid position, so the iterator is advanced only in the other
        // branch.
        if (sameInk(*it)) {
          inks_.push_back(*it);
          it = maskInks_.erase(it);
        } else {
          ++it;
        }
      }
    }
    known = true;
  }
  if (!known) {
    list.push_back(record);
    if (ink && inks) {
      int64_t count = 0;
      // The first call, without an array, asks only for the number of variants. The second fills
      // an array of that size, limited to kInkVariantsMax.
      if (inks->GetExceptionalInkHandleArray(ink, nullptr, &count) == kNoErr && count > 0) {
        count = std::min(count, kInkVariantsMax);
        std::vector<ASInt32> handles(static_cast<size_t>(count));
        int64_t got = count;
        if (inks->GetExceptionalInkHandleArray(ink, handles.data(), &got) == kNoErr) {
          // The second call may report another number than the first, and reading beyond the array
          // has to be ruled out.
          got = std::min(got, count);
          for (int64_t i = 0; i < got; ++i) {
            // A variant differs from the ink's own record only in angle, ruling and dot shape;
            // name, book and colour stay the same.
            XMPInk variant = record;
            variant.angle = Round3(inks->GetExceptionalInkAngle(ink, handles[i]));
            variant.frequency = Round3(inks->GetExceptionalInkLPI(ink, handles[i]));
            const char* dot = inks->GetExceptionalInkDotShape(ink, handles[i]);
            variant.dotShape = dot ? dot : "";
            list.push_back(variant);
          }
        }
      }
    }
  }
  ReleaseInkSuite(inks);
}

// Adds the four process inks, whether or not the document has them. An ink the document lacks is
// added without a handle, with default screening, and any number of missing inks leads to one
// warning.
void ODLPAI_JobTicketCollector::AddProcessInks() {
  static const char* const kInks[4][2] = {{"Process Cyan", "Cyan"},
                                          {"Process Magenta", "Magenta"},
                                          {"Process Yellow", "Yellow"},
                                          {"Process Black", "Black"}};
  const ZR_InkSuite* inks = AcquireInkSuite();
  bool missing = false;
  for (const auto& names : kInks) {
    ZR_InkRef ink = nullptr;
    if (!inks || inks->FindInkByName(names[0], &ink) != kNoErr) ink = nullptr;
    if (!ink) missing = true;
    AddInk(names[0], "process", names[1], ODLPAI_InkColor{}, ink, false);
  }
  ReleaseInkSuite(inks);
  if (missing)
    Tell(exporter_, kLevelWarning, nullptr, "Non-white preserving blend modes will add process inks",
         "Using non-white preserving blend modes (Difference, Exclusion, Hue, Saturation, Color, Luminosity) adds "
         "all process inks to the ink list of the document.");
}

void ODLPAI_JobTicketCollector::AddLayer(const char* title, bool printable, bool locked, bool trap) {
  XMPLayer layer;
  layer.name = title ? title : "";
  layer.printable = printable;
  layer.locked = locked;
  // The layers arrive bottom first, and inserting at the front turns the order round. After C, B
  // and A, with C the lowest, the list reads A, B, C.
  layers_.insert(layers_.begin(), layer);
  // Only ever set here, so one trap layer marks the whole ticket as trapped until the next reset.
  if (trap) trapped_ = true;
}

// The file name identifies the image. A file placed three times gives one record with a count of
// 3, which keeps the type and the index of the first use. Images without a file name share one
// record under the empty name.
void ODLPAI_JobTicketCollector::AddImage(const char* fileName, const char* mimeType, int32_t index) {
  const std::string name = fileName ? fileName : "";
  for (XMPExtRef& image : images_)
    if (image.instanceID == name) {
      ++image.count;
      return;
    }
  XMPExtRef image;
  image.instanceID = name;
  image.type = mimeType ? mimeType : "";
  image.pageNr = index - 1;
  image.renditionClass = "image";
  image.count = 1;
  images_.push_back(image);
}

// Converts points to millimetres: 72 becomes 25.4 and 841.89 becomes about 297. The lengths are
// expected in the order height, width, then the top, bottom, left and right margins. A later call
// replaces the sizes of an earlier one.
void ODLPAI_JobTicketCollector::AddPageBox(const double lengths[6]) {
  double mm[6];
  for (int i = 0; i < 6; ++i) mm[i] = lengths[i] * 25.4 / 72;
  sizes_ = XMPSizes{};
  sizes_.vsize = mm[0], sizes_.hsize = mm[1], sizes_.margtop = mm[2], sizes_.margbot = mm[3];
  sizes_.margleft = mm[4], sizes_.margright = mm[5];
  sizes_.vshrink = sizes_.hshrink = 1.0;
  hasSizes_ = true;
}

// Writes what was collected and hands the ticket over. Null is returned when no ticket was begun
// or when it has already been finished.
std::unique_ptr<XMPJobMeta> ODLPAI_JobTicketCollector::FinishJobTicket() {
  if (!ticket_) return nullptr;
  // An ink met only in opacity masks joins the list under its own attribute, while one the page
  // also uses is not listed twice. This has to happen before the inks and the page's ink numbers
  // are written.
  for (const XMPInk& ink : maskInks_)
    if (std::find(inks_.begin(), inks_.end(), ink) == inks_.end()) {
      XMPInk masked = ink;
      masked.attribute = "omask";
      inks_.push_back(masked);
    }
  maskInks_.clear();
  ticket_->WriteTrapped(trapped_);
  ticket_->WriteNrPages(1);
  ticket_->WriteStartLogPage(1);
  ticket_->WriteInks(inks_, true);
  ticket_->WriteLayers(layers_);
  ticket_->WriteExtFiles(images_);
  XMPPageRange page;
  page.start = page.end = 1;
  // The page refers to the inks by position, counted from 1: three inks give 1, 2, 3. The numbers
  // hold only for the order in which WriteInks received the list.
  for (size_t i = 0; i < inks_.size(); ++i) page.inks.push_back(static_cast<int32_t>(i + 1));
  ticket_->WritePageList({page});
  if (hasSizes_) ticket_->WriteSizes(sizes_);
  XMPBasic basic;
  basic.creatorTool = kODLPAI_CreatorBanner;
  ticket_->WriteBasic(basic);
  // Ownership passes to the caller and ticket_ becomes null, so a second call gives null until
  // BeginJobTicket runs again.
  return std::move(ticket_);
}
