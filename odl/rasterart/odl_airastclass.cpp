// The raster-art consumer: clipping paths and raster art written into a target group.
#include "rasterart/odl_airastclass.h"

#include <cstdarg>
#include <cstring>
#include <new>

#include "zrw_suites.h"

namespace {

// Turns path and clip operators into path art inside one target group and passes image data on to
// an image request list. Points are transformed by the current matrix as they arrive and gathered
// into subpaths with in and out handles. A clip closes the subpaths and writes them as clip masks
// into the group's first path or compound path; painting drops them without making path art. A
// clip empties the subpaths but keeps their places, which is how Moveto recognises a path already
// used. Reset disposes of an earlier run's art before setting the state up anew.
constexpr int32_t kEOFill = 2;
constexpr size_t kMaxSegments = 32767;  // the host's segment count is 16 bits

// A null art, an absent suite and a failed call all read as kUnknownArt, so callers compare the
// type without a separate error check.
ASInt16 TypeOf(AIArtHandle art) {
  ASInt16 type = kUnknownArt;
  if (!art || !sAIArtSuite || sAIArtSuite->GetArtType(art, &type) != kNoErr) return kUnknownArt;
  return type;
}

// Paths and rasters below art disposed (groups and compound paths stay).
void DisposeMadeArt(AIArtHandle art, int depth = 0) {
  AIArtHandle child = nullptr;
  if (!art || depth > 256 || sAIArtSuite->GetArtFirstChild(art, &child) != kNoErr) return;
  while (child) {
    // The sibling is asked for before the child may be disposed of, because the handle is no use
    // afterwards.
    AIArtHandle next = nullptr;
    if (sAIArtSuite->GetArtSibling(child, &next) != kNoErr) next = nullptr;
    const ASInt16 type = TypeOf(child);
    if (type == kPathArt || type == kRasterArt)
      sAIArtSuite->DisposeArt(child);
    else if (type == kGroupArt || type == kCompoundPathArt)
      DisposeMadeArt(child, depth + 1);
    child = next;
  }
}

// Counts from zero; null when the art has n or fewer children.
AIArtHandle NthChild(AIArtHandle art, size_t n) {
  AIArtHandle child = nullptr;
  if (sAIArtSuite->GetArtFirstChild(art, &child) != kNoErr) return nullptr;
  for (size_t i = 0; child && i < n; ++i)
    if (sAIArtSuite->GetArtSibling(child, &child) != kNoErr) return nullptr;
  return child;
}

void MarkClipMask(AIArtHandle art) { sAIArtSuite->SetArtUserAttr(art, kArtIsClipMask, kArtIsClipMask); }

}  // namespace

ODL_TAIRAST::ODL_TAIRAST(ODL_TEnvironment* env, AIArtHandle group, bool ignoreClipping)
    : ODL_TBase(env), group_(group), ignoreClipping_(ignoreClipping) {
  Initialise();
}

ODL_TAIRAST::~ODL_TAIRAST() = default;

// The caller gives up its environment reference even on failure: when the allocation fails it is
// released here, so a null answer needs no further release.
ODL_TAIRAST* ODL_TAIRAST_Create(ODL_TEnvironment* env, AIArtHandle group, bool ignoreClipping) {
  auto* consumer = new (std::nothrow) ODL_TAIRAST(env, group, ignoreClipping);
  if (!consumer) {
    ODL_ContextRelease(env);
    return nullptr;
  }
  return static_cast<ODL_TAIRAST*>(ODL_ConsumerAddRef(consumer));
}

// Shared by the constructor and Reset, so that a repeated run starts with no subpaths, no soft
// mask and a new image request list.
void ODL_TAIRAST::Initialise() {
  const int32_t off = 0, all = 8191;
  Option("BASEDEBUG", &off, ODL_TYPE_INT);
  Option("REGISTER_CC", &all, ODL_TYPE_INT);
  subpaths_.clear();
  softMask_ = false;
  images_ = std::make_unique<ImageRequestList>(this);
}

void ODL_TAIRAST::ImageMessage(int32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ODL_VReport(Environment(), ClassName(), "odlairast_image", __LINE__, level, "NOMNM", format, args);
  va_end(args);
}

const char* ODL_TAIRAST::ClassName() const { return "ODL_TAIRAST"; }
const char* ODL_TAIRAST::Version() const { return "1.0"; }
void ODL_TAIRAST::Option(const char* name, const void* value, int32_t type) { ODL_TBase::Option(name, value, type); }

void ODL_TAIRAST::Reset() {
  // A repeated run does not stack results: what an earlier one made goes first.
  if (sAIArtSuite) DisposeMadeArt(group_);
  ODL_TBase::Reset();
  Initialise();
}

// The body handed out is this consumer with one more reference, which the receiver has to give
// back.
uint32_t ODL_TAIRAST::GblDefProc(const char* kind, VURO_Object*, ODL_TBase** body) {
  // Procedure bodies run directly on this consumer.
  if (body) *body = ODL_ConsumerAddRef(this);
  if (kind && std::strcmp(kind, "odlduosoftmask") == 0) softMask_ = true;
  return 1;
}
void ODL_TAIRAST::EndGblDefProc(uint32_t) { softMask_ = false; }
void ODL_TAIRAST::FlushProc(uint32_t) {}
void ODL_TAIRAST::ExecProc(uint32_t, VURO_Object*) {}
void ODL_TAIRAST::SetSoftMask(const SoftMask*) {}

int32_t ODL_TAIRAST::ObjectImage(uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes,
                                 uint32_t request, uint32_t instance, const OfferedDataMode* offered,
                                 RequestedDataMode* requested, const ImageHints* hints) {
  return images_->Offer(id, name, type, m, planes, request, instance, offered, requested, hints);
}
void ODL_TAIRAST::EndObjectImage() {}
int32_t ODL_TAIRAST::ObjectExternal(const char*, const double*, int32_t, int32_t, const ColorantRemap*,
                                    ExternalHints*) {
  return 0;
}
void ODL_TAIRAST::EndObjectExternal() {}
void ODL_TAIRAST::Binary(int64_t length, const void* data) { images_->Write(length, data); }
void ODL_TAIRAST::FlushObject(int32_t, uint32_t) {}
void ODL_TAIRAST::Render(int32_t mode) {
  ODL_TBase::Render(mode);
  if (mode == kEOFill) {
    // The soft-mask rectangle of the last image takes current colour 1.
    std::vector<AIRASTOImage_TColorant> list;
    AIRASTOImage_ColourColorants(this, 1, &list);
    images_->ColourMask(list);
  }
  subpaths_.clear();  // painting ends the path
}

// The matrix in force now is applied, so a later matrix change does not move points already
// gathered. With the matrix 2, 0, 0, 3, 10, 20 the point (5, 4) becomes (20, 32).
void ODL_TAIRAST::Point(double x, double y, double out[2]) {
  const double* m = GetMatrix();
  out[0] = m[0] * x + m[2] * y + m[4];
  out[1] = m[1] * x + m[3] * y + m[5];
}

// A subpath emptied by a clip has no current point either, so a line or curve straight after a
// clip is reported and dropped until the next Moveto.
bool ODL_TAIRAST::NeedCurrentPoint() {
  if (!subpaths_.empty() && !subpaths_.back().empty()) return true;
  Message(__LINE__, ODL_LEVEL_ERROR, "NOCURPNT", "No current point.");
  return false;
}

void ODL_TAIRAST::Moveto(double x, double y) {
  ODL_TBase::Moveto(x, y);
  // A path a clip has taken (its subpaths emptied) gives way to the new one.
  bool consumed = !subpaths_.empty();
  for (const auto& path : subpaths_) consumed = consumed && path.empty();
  if (consumed) subpaths_.clear();
  Segment s{};
  Point(x, y, s.p);
  std::memcpy(s.in, s.p, sizeof s.p);
  std::memcpy(s.out, s.p, sizeof s.p);
  subpaths_.push_back({s});
}

void ODL_TAIRAST::Lineto(double x, double y) {
  if (!NeedCurrentPoint()) return;
  ODL_TBase::Lineto(x, y);
  std::vector<Segment>& path = subpaths_.back();
  // Further points are dropped here, which keeps the size within the 16-bit count that Clip casts
  // it to.
  if (path.size() >= kMaxSegments) return;
  Segment& last = path.back();
  last.corner = true;
  std::memcpy(last.out, last.p, sizeof last.p);
  Segment s{};
  Point(x, y, s.p);
  std::memcpy(s.in, s.p, sizeof s.p);
  std::memcpy(s.out, s.p, sizeof s.p);
  path.push_back(s);
}

void ODL_TAIRAST::Curveto(double x1, double y1, double x2, double y2, double x3, double y3) {
  if (!NeedCurrentPoint()) return;
  ODL_TBase::Curveto(x1, y1, x2, y2, x3, y3);
  std::vector<Segment>& path = subpaths_.back();
  if (path.size() >= kMaxSegments) return;
  // A curve's first control point belongs to the segment before it and its second to the new one.
  // The reference into path must be finished with before push_back, which may move the elements.
  Segment& last = path.back();
  Point(x1, y1, last.out);
  last.corner = false;
  Segment s{};
  Point(x2, y2, s.in);
  Point(x3, y3, s.p);
  std::memcpy(s.out, s.p, sizeof s.p);
  path.push_back(s);
}

void ODL_TAIRAST::EOClip() {
  ODL_TBase::EOClip();
  Clip(true);
}
void ODL_TAIRAST::NZWClip() {
  ODL_TBase::NZWClip();
  Clip(false);
}

// Clip calls this once per filled subpath with the same count: the first call makes or replaces
// the art, later ones find it again. One subpath uses a plain path, several use the children of a
// compound path. If a clip of one subpath is followed by one of two, the plain path is disposed of
// and a compound path takes its place.
AIArtHandle ODL_TAIRAST::TargetPath(size_t index, size_t count) {
  // The group's first path or compound path, reused when it fits the count.
  AIArtHandle found = nullptr;
  AIArtHandle child = nullptr;
  if (sAIArtSuite->GetArtFirstChild(group_, &child) == kNoErr)
    while (child) {
      const ASInt16 type = TypeOf(child);
      if (type == kPathArt || type == kCompoundPathArt) {
        found = child;
        break;
      }
      if (sAIArtSuite->GetArtSibling(child, &child) != kNoErr) break;
    }
  const ASInt16 wanted = count == 1 ? kPathArt : kCompoundPathArt;
  if (found && TypeOf(found) != wanted) {
    sAIArtSuite->DisposeArt(found);
    found = nullptr;
  }
  if (!found) {
    if (sAIArtSuite->NewArt(wanted, kPlaceInsideOnTop, group_, &found) != kNoErr || !found) return nullptr;
    if (sAIGroupSuite) sAIGroupSuite->SetGroupClipped(group_, true);
    MarkClipMask(found);
  }
  if (count == 1) return found;
  // The compound path's children: the index-th is the target, those past the count go.
  for (AIArtHandle extra = NthChild(found, count); extra; extra = NthChild(found, count))
    if (sAIArtSuite->DisposeArt(extra) != kNoErr) break;
  AIArtHandle target = NthChild(found, index);
  if (!target) {
    // Subpaths come in rising order, so adding at the bottom puts a missing child after those
    // already made.
    if (sAIArtSuite->NewArt(kPathArt, kPlaceInsideOnBottom, found, &target) != kNoErr || !target) return nullptr;
    MarkClipMask(target);
  }
  return target;
}

void ODL_TAIRAST::Clip(bool evenOdd) {
  if (subpaths_.empty() || ignoreClipping_ || !sAIArtSuite || !sAIPathSuite) return;
  const size_t count = subpaths_.size();
  for (size_t i = 0; i < count; ++i) {
    std::vector<Segment>& path = subpaths_[i];
    // An empty subpath was written by an earlier clip; it is skipped, but its index still counts,
    // so the others keep their own children.
    if (path.empty()) continue;
    Segment &first = path.front(), &last = path.back();
    // An open subpath gets a straight closing side. One that returns to its start, such as (0,0),
    // (10,0), (10,10), (0,0), loses the repeated point and becomes three segments, the first
    // taking over the last one's incoming handle so that a closing curve keeps its shape.
    if (last.p[0] != first.p[0] || last.p[1] != first.p[1]) {
      last.corner = true;
      std::memcpy(last.out, last.p, sizeof last.p);
      std::memcpy(first.in, first.p, sizeof first.p);
    } else if (path.size() > 1) {
      std::memcpy(first.in, last.in, sizeof last.in);
      path.pop_back();
    }
    AIArtHandle target = TargetPath(i, count);
    if (target) {
      std::vector<AIPathSegment> segments(path.size());
      for (size_t k = 0; k < path.size(); ++k) {
        segments[k].p = {path[k].p[0], path[k].p[1]};
        segments[k].in = {path[k].in[0], path[k].in[1]};
        segments[k].out = {path[k].out[0], path[k].out[1]};
        segments[k].corner = path[k].corner;
      }
      const auto n = static_cast<ASInt16>(segments.size());
      // The count comes first, so that the path has room for the segments set next.
      sAIPathSuite->SetPathSegmentCount(target, n);
      sAIPathSuite->SetPathSegments(target, 0, n, segments.data());
      sAIPathSuite->SetPathClosed(target, true);
      AIPathStyle style{};
      style.clip = true;
      style.evenodd = evenOdd;
      if (sAIPathStyleSuite) sAIPathStyleSuite->SetPathStyle(target, &style);
    }
    path.clear();  // the subpath stays, empty
  }
}
