// Photoshop paths as line-work masks: records to flattened subpaths, subpaths to a boolean
// expression on the planar map, the map's filled regions to knots.
#include <psd/psd_paths.h>

#include <psd/psd_file.h>

#include <ioglue/iog_classes.h>
#include <ioglue/iog_exceptions.h>
#include <iobase/iob_image_ticket.h>
#include <iobase/iob_buffer.h>
#include <iobase/iob_typedefs.h>

#include <reuse/lwq_messages.h>

#include "build/Graph.h"
#include "input/Attributes.h"
#include "input/Stack.h"

#include <QXTypes/qx_tany.h>
#include <QXTypes/qx_tarray.h>
#include <QXTypes/qx_tdict.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

// InitialiseClass, passed here, registers Creator under the class's name, which is how a factory
// can reach this producer.
QX_IMPLEMENT_CLASS(PSD_TLWMaskTransfer, ACQ_TLWMaskTransfer, &PSD_TLWMaskTransfer::InitialiseClass)

namespace {

constexpr QX_TUInt32 kMask = ACQ_kTraceMask;
// Lines a whole mask may be flattened into; a path beyond it is refused rather than let run
// for hours (a real clipping path needs a few thousand).
constexpr std::uint64_t kMaxLines = 4000000;

// A ticket without the dictionary gives null, which the callers treat like a missing entry.
const QX_TAny* Find(const IOB_TImageTicket& t, const char* key) {
  return t.ExtendedInfoDict ? t.ExtendedInfoDict->Find(QX_TString(key)) : nullptr;
}

// The bound is inclusive, and a NaN on either side compares as not near.
bool Near(double a, double b, double eps) { return std::fabs(a - b) <= eps; }

// The path objects of one mask and the expression over them.
class TMaskBuilder {
 public:
  // The universe is the whole page as a rectangle in scaled map units. Combine needs it as the
  // left operand when the very first path is a subtraction.
  TMaskBuilder(double scale, double width, double height) : scale_(scale) {
    universe_ = factory_.NewPath();
    universe_->SetWindingRule(10);
    universe_->MoveTo(0.0, 0.0);
    universe_->LineTo(width, 0.0);
    universe_->LineTo(width, height);
    universe_->LineTo(0.0, height);
    universe_->LineTo(0.0, 0.0);
  }

  // A new path object with the fill rule (10 even-odd, 11 non-zero winding).
  void Begin(std::int32_t rule, std::int32_t operation) {
    path_ = factory_.NewPath();
    path_->SetWindingRule(rule);
    operation_ = operation;
    // With no start point yet, the first Line in the new path object turns into a move.
    started_ = false;
  }
  // True between Begin and Combine, which is how AddRecords tells whether a subpath can join a
  // path object already begun.
  bool Open() const { return path_ != nullptr; }

  // A knot in real-size units.
  void Add(const ACQ_TKnotRecord& k) {
    // Knots that arrive while no path object is begun are dropped.
    if (!path_) return;
    switch (k.kind) {
      case PSD_kKnotMoveTo:
        // Real sizes become map units here: 2.5 inches at a scale of 600 is 1500.
        // PSD_PathGenerator divides by the same scale on the way out.
        To(k.h1 * scale_, k.v1 * scale_, true);
        break;
      case PSD_kKnotClose:
        // Every contour of the map is closed; a gap left open is closed by a straight edge.
        if (started_ && (x_ != startX_ || y_ != startY_)) Line(startX_, startY_);
        break;
      case PSD_kKnotLinkLineTo:
      case PSD_kKnotNormLineTo:
        Line(k.h1 * scale_, k.v1 * scale_);
        break;
      case PSD_kKnotLinkCurveTo:
      case PSD_kKnotNormCurveTo:
        Curve(k.h1 * scale_, k.v1 * scale_, k.h2 * scale_, k.v2 * scale_, k.h3 * scale_, k.v3 * scale_);
        break;
      default:
        break;
    }
  }

  // The finished path object into the expression.
  void Combine() {
    // A second call, or one before any Begin, does nothing, so AddRecords can end with Combine
    // even when there were no records.
    if (!path_) return;
    const GeoMapper::TExpression* m = factory_.Leaf(path_);
    if (!expression_) {
      // The first path has nothing to its left. A subtraction therefore starts from the full page
      // and leaves everything outside the path; with the other operations the path itself is the
      // start.
      expression_ = operation_ == 2 ? factory_.AndNot(factory_.Leaf(universe_), m) : m;
    } else if (operation_ == 0) {
      // Operations apply strictly in record order, left to right: A, then B with 1, then C with 2
      // gives (A or B) minus C. 0 is exclusive or, 2 subtract, 3 intersect, and other values
      // unite.
      expression_ = factory_.Xor(expression_, m);
    } else if (operation_ == 2) {
      expression_ = factory_.AndNot(expression_, m);
    } else if (operation_ == 3) {
      expression_ = factory_.And(expression_, m);
    } else {
      expression_ = factory_.Or(expression_, m);
    }
    // Clearing the pointer is what makes Open report false until the next Begin.
    path_ = nullptr;
  }

  // Null until a path has been combined; BuildMask takes that as an empty mask.
  const GeoMapper::TExpression* Expression() const { return expression_; }
  GeoMapper::TExpressionFactory& Factory() { return factory_; }

 private:
  void To(double x, double y, bool move) {
    // Moves count towards the limit as well as lines.
    Count();
    if (move) {
      path_->MoveTo(x, y);
      startX_ = x;
      startY_ = y;
      started_ = true;
    } else {
      path_->LineTo(x, y);
    }
    // The current point is the start of the next curve and the point the close test compares with
    // the contour's start.
    x_ = x;
    y_ = y;
  }
  void Line(double x, double y) {
    // A line with no start point has nowhere to come from, so its end becomes the start of the
    // contour.
    if (!started_) {
      To(x, y, true);
      return;
    }
    To(x, y, false);
  }
  void Curve(double x1, double y1, double x2, double y2, double x3, double y3) {
    // The start is copied because each Line below overwrites x_ and y_, while the formula needs
    // the original start for all steps.
    const double x0 = x_, y0 = y_;
    const double e = 1e-5;
    const bool p01 = Near(x0, x1, e) && Near(y0, y1, e), p12 = Near(x1, x2, e) && Near(y1, y2, e),
               p23 = Near(x2, x3, e) && Near(y2, y3, e);
    // If two of the three legs of the control polygon have no length, the curve runs straight from
    // start to end, so one line replaces the flattening. For example, both handles lying on their
    // own anchors give p01 and p23.
    if ((p01 && (p12 || p23)) || (p12 && p23)) {
      Line(x3, y3);
      return;
    }
    const double steps = PSD_CurveSteps(x0, y0, x1, y1, x2, y2, x3, y3);
    // The test is made on the double, before the conversion, because an infinite or huge step
    // count does not fit an int. It also refuses the curve before any of its points are added.
    if (steps > static_cast<double>(kMaxLines)) IOG_RAISE(PSD_EACQ(QX_TString("Path too large to flatten")));
    const int n = static_cast<int>(steps);
    const double dt = 1.0 / n;
    double t = 0;
    for (int i = 1; i <= n; ++i) {
      // t is a running sum, so on the last step it can differ from 1 by rounding and the end point
      // from (x3, y3) by as little. The next segment starts at the point actually reached, so the
      // contour stays connected, and the close knot bridges what is left at the end.
      t += dt;
      const double u = 1 - t;
      // The four Bernstein weights add up to 1; at t = 0.5 they are 0.125, 0.375, 0.375 and 0.125.
      const double b0 = u * u * u, b1 = 3 * t * u * u, b2 = 3 * t * t * u, b3 = t * t * t;
      Line(b0 * x0 + b1 * x1 + b2 * x2 + b3 * x3, b0 * y0 + b1 * y1 + b2 * y2 + b3 * y3);
    }
  }
  void Count() {
    // Begin does not reset the counter, so the limit covers all path objects of the mask together.
    if (++lines_ > kMaxLines) IOG_RAISE(PSD_EACQ(QX_TString("Path too large to flatten")));
  }

  double scale_;
  GeoMapper::TExpressionFactory factory_;
  GeoMapper::Input::TPath* universe_ = nullptr;
  GeoMapper::Input::TPath* path_ = nullptr;
  std::int32_t operation_ = 1;
  const GeoMapper::TExpression* expression_ = nullptr;
  double x_ = 0, y_ = 0, startX_ = 0, startY_ = 0;
  bool started_ = false;
  std::uint64_t lines_ = 0;
};

// Selectors 1 and 4 are linked knots, 2 and 5 unlinked ones. The difference only picks the knot
// kind; TMaskBuilder::Add draws both kinds alike.
bool Linked(std::uint32_t selector) { return selector == 1 || selector == 4; }

// KnotsToCurve without the transfer: the real sizes scale the fractions.
bool KnotToCurve(const PSD_KnotRecord& p, const PSD_KnotRecord& c, ACQ_TKnotRecord& out, int step, double v, double h) {
  // Step 1 starts a contour at c, step 2 closes it by a segment back to its first knot c, and
  // other values continue from p to c. The record is reset first, so a refused close leaves no old
  // coordinates in it.
  out = ACQ_TKnotRecord();
  // The first knot of an open subpath has selector 4 or 5, and such a contour gets no closing
  // segment.
  if (step == 2 && c.Selector > 2) return false;
  if (step == 1) {
    out.kind = PSD_kKnotMoveTo;
    // Index 1 of a point is vertical and index 0 horizontal, both as fractions of the page: 0.5 on
    // a page 10 inches high is 5.
    out.v1 = c.Anchor[1] * v;
    out.h1 = c.Anchor[0] * h;
    return true;
  }
  const double e = 1e-6;
  // The segment is straight when the handle leaving p and the handle entering c both lie on their
  // anchors. The tolerance applies to page fractions, before scaling.
  const bool straight = Near(p.Leaving[0], p.Anchor[0], e) && Near(p.Leaving[1], p.Anchor[1], e) &&
                        Near(c.Preceding[0], c.Anchor[0], e) && Near(c.Preceding[1], c.Anchor[1], e);
  if (straight) {
    out.kind = Linked(c.Selector) ? PSD_kKnotLinkLineTo : PSD_kKnotNormLineTo;
    out.v1 = c.Anchor[1] * v;
    out.h1 = c.Anchor[0] * h;
    return true;
  }
  out.kind = Linked(c.Selector) ? PSD_kKnotLinkCurveTo : PSD_kKnotNormCurveTo;
  // The curve's start is not stored; it is the point the builder has reached. The three points are
  // the handle leaving p, the handle entering c and c's anchor.
  out.v1 = p.Leaving[1] * v;
  out.h1 = p.Leaving[0] * h;
  out.v2 = c.Preceding[1] * v;
  out.h2 = c.Preceding[0] * h;
  out.v3 = c.Anchor[1] * v;
  out.h3 = c.Anchor[0] * h;
  return true;
}

// The records of one path into the builder: subpaths, their operations and fill rules.
void AddRecords(TMaskBuilder& b, const std::uint8_t* records, std::uint32_t size, double v, double h) {
  // Both values outlive a path object: a later subpath that leaves the rule at 0 or the operation
  // at -1 inherits the last one given. The start values are even-odd and union.
  std::int32_t rule = 10, u = 1;
  // State is 0 before any subpath record, 1 after a subpath record whose first knot is still to
  // come, and 3 once a knot has been added.
  int state = 0;
  PSD_KnotRecord first, previous, knot;
  bool firstClosed = false;
  ACQ_TKnotRecord out;
  auto closeSubpath = [&]() {
    // The segment from the last knot back to the first is not in the records, so it is made here,
    // and only for a closed subpath that has at least one knot.
    if (state == 3 && firstClosed && KnotToCurve(previous, first, out, 2, v, h)) b.Add(out);
  };
  // A tail shorter than a record is ignored: 60 bytes give the records at 0 and 26.
  for (std::uint32_t at = 0; at + 26 <= size; at += 26) {
    PSD_DecodeKnot(records + at, knot);
    const std::uint32_t s = knot.Selector;
    if (s == 0 || s == 3) {
      // The signed reading turns 0xFFFF into -1, the mark for no operation of its own.
      const auto operation = static_cast<std::int16_t>(knot.Words[1]);
      const auto r = static_cast<std::int16_t>(knot.Words[2]);
      // This has to come before anything below, as the closing segment belongs to the path object
      // still in progress and state and firstClosed still describe the old subpath.
      closeSubpath();
      bool fresh = !b.Open();
      if (b.Open()) {
        ACQ_TKnotRecord close;
        close.kind = PSD_kKnotClose;
        b.Add(close);
        // A subpath with rule 0 and operation -1 stays in the current path object, so its contours
        // are filled together; under even-odd an inner contour then cuts a hole. Anything else
        // finishes that object and begins a new one.
        if (r != 0 || operation != -1) {
          b.Combine();
          fresh = true;
        }
      }
      if (fresh) {
        // Rule 1 in the record is the builder's 10, even-odd, and 2 is its 11, non-zero winding.
        // Other values keep the rule in force.
        if (r == 1) rule = 10;
        if (r == 2) rule = 11;
        if (operation != -1) u = operation;
        b.Begin(rule, u);
      }
      state = 1;
    } else if (s == 1 || s == 2 || s == 4 || s == 5) {
      // Knots before the first subpath record belong to no contour and are passed over.
      if (state == 0) continue;
      if (state == 1) {
        first = knot;
        // Whether the contour closes is taken from its first knot's selector, not from the subpath
        // record.
        firstClosed = s == 1 || s == 2;
        KnotToCurve(knot, knot, out, 1, v, h);
        state = 3;
      } else {
        KnotToCurve(previous, knot, out, 3, v, h);
      }
      b.Add(out);
      // Each segment needs the handle leaving the knot before it, so the decoded knot is kept for
      // the next round.
      previous = knot;
    }
  }
  // No subpath record follows the last contour, so it is finished here in the same way as in the
  // loop.
  if (state == 3) {
    closeSubpath();
    ACQ_TKnotRecord close;
    close.kind = PSD_kKnotClose;
    b.Add(close);
  }
  b.Combine();
}

}  // namespace

// The number of lines grows with the fourth root of l, the larger squared second difference of the
// control points. For (0,0), (0,100), (100,100), (100,0) l is 20000; l / 0.1 has the root 447.2,
// times 0.75 is 335.4, and its root 18.3 gives 18 lines. Evenly spaced points on a line give 1.
double PSD_CurveSteps(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3) {
  const double ax = x0 - 2 * x1 + x2, ay = y0 - 2 * y1 + y2;
  const double bx = x1 - 2 * x2 + x3, by = y1 - 2 * y2 + y3;
  const double l = std::max(ax * ax + ay * ay, bx * bx + by * by);
  const double steps = std::floor(std::sqrt(0.75 * std::sqrt(l / 0.1)));
  return steps >= 1 ? steps : 1;  // also for NaN
}

// ---- The contour sink -----------------------------------------------------------------------

PSD_PathGenerator::PSD_PathGenerator(double scale, std::vector<PSD_TKnotList>& regions)
    : scale_(scale), regions_(regions) {
  LWQ_Trace(kMask, 4, "PSD_PathGenerator::PSD_PathGenerator(this=%p)\n", static_cast<void*>(this));
}

PSD_PathGenerator::~PSD_PathGenerator() {
  LWQ_Trace(kMask, 4, "PSD_PathGenerator::~PSD_PathGenerator(this=%p)\n", static_cast<void*>(this));
}

void PSD_PathGenerator::Start() {
  LWQ_Trace(kMask, 64, "PSD_PathGenerator::Start(this=%p)\n", static_cast<void*>(this));
}

// Knots and the filled flag belong to one region, so both are cleared before its contours arrive;
// otherwise the previous region's would be repeated.
void PSD_PathGenerator::NewRegion(bool universe) {
  LWQ_Trace(kMask, 64, "PSD_PathGenerator::NewRegion(this=%p, universe=%d)\n", static_cast<void*>(this),
            universe ? 1 : 0);
  knots_.clear();
  filled_ = false;
}

void PSD_PathGenerator::NewFill(std::int32_t fill) {
  LWQ_Trace(kMask, 64, "PSD_PathGenerator::NewFill(this=%p, fill=%d)\n", static_cast<void*>(this), fill);
  // One positive fill is enough to mark the region, and a later fill of 0 does not take that back.
  if (fill > 0) filled_ = true;
}

void PSD_PathGenerator::EndFill(std::int32_t fill) {
  LWQ_Trace(kMask, 64, "PSD_PathGenerator::EndFill(this=%p, fill=%d)\n", static_cast<void*>(this), fill);
}

void PSD_PathGenerator::MoveTo(std::int32_t x, std::int32_t y) {
  LWQ_Trace(kMask, 64, "PSD_PathGenerator::MoveTo(this=%p, x=%d, y=%d)\n", static_cast<void*>(this), x, y);
  ACQ_TKnotRecord k;
  k.kind = PSD_kKnotMoveTo;
  // Dividing by the scale undoes the multiplication in TMaskBuilder::Add: 1500 at a scale of 600
  // is 2.5 again.
  k.v1 = y / scale_;
  k.h1 = x / scale_;
  knots_.push_back(k);
}

void PSD_PathGenerator::LineTo(std::int32_t x, std::int32_t y) {
  LWQ_Trace(kMask, 64, "PSD_PathGenerator::LineTo(this=%p, x=%d, y=%d)\n", static_cast<void*>(this), x, y);
  ACQ_TKnotRecord k;
  // The map holds curves already flattened, so what comes out consists of straight lines only.
  k.kind = PSD_kKnotLinkLineTo;
  k.v1 = y / scale_;
  k.h1 = x / scale_;
  knots_.push_back(k);
}

void PSD_PathGenerator::Close() {
  LWQ_Trace(kMask, 64, "PSD_PathGenerator::Close(this=%p)\n", static_cast<void*>(this));
  ACQ_TKnotRecord k;
  // A close knot carries no coordinates of its own.
  k.kind = PSD_kKnotClose;
  knots_.push_back(k);
}

void PSD_PathGenerator::EndRegion() {
  LWQ_Trace(kMask, 64, "PSD_PathGenerator::EndRegion(this=%p)\n", static_cast<void*>(this));
  // Unfilled regions, such as holes and the surroundings, are dropped here. The knots are copied
  // into the caller's list, which must outlive this object.
  if (filled_) regions_.push_back(knots_);
}

void PSD_PathGenerator::End() { LWQ_Trace(kMask, 64, "PSD_PathGenerator::End(this=%p)\n", static_cast<void*>(this)); }

// ---- The producer ---------------------------------------------------------------------------

PSD_TLWMaskTransfer::PSD_TLWMaskTransfer() { IOG_RAISE(ACQ_EProducerInvalidImageTicket()); }

// The constructor does all the work: it finds the mask's ticket, locates the resources and builds
// every region. GetNext afterwards only reads from memory. Failures leave as exceptions, so an
// object that exists has its mask complete.
PSD_TLWMaskTransfer::PSD_TLWMaskTransfer(ACQ_TFactory* myfactory, QX_TUInt32 index) : ACQ_TLWMaskTransfer(myfactory) {
  LWQ_Trace(kMask, 4, "PSD_TLWMaskTransfer::PSD_TLWMaskTransfer(this=%p, factory=%p, index=%u)\n",
            static_cast<void*>(this), static_cast<void*>(myfactory), index);
  if (!myfactory) IOG_RAISE(ACQ_EProducerInvalidImageTicket());
  // The mask's own ticket: the position the main image's "LWMasks" list gives, refilled; a
  // ticket of the mask itself is taken as it is.
  IOB_TImageTicket t(myfactory->Ticket());
  if (Find(t, "LWMasks")) {
    // The list is taken out of the ticket before Refill changes that ticket.
    const QX_TList list = IOB_TicketList(t, "LWMasks");
    if (index >= list.GetCount()) IOG_RAISE(PSD_EACQWrongMaskID());
    const QX_TInt64 position = ACQ_IntegerOf(list.GetAt(index));
    // The range test precedes the narrowing to 32 bits, so an oversized value cannot wrap into a
    // valid position.
    if (position < 0 || position > 255) IOG_RAISE(PSD_EACQWrongMaskID());
    t.Refill(static_cast<QX_TInt32>(position), IOB_TImageTicket::kFullInfo);
  }
  const QX_TAny* show = Find(t, "PSD.MaskToShow");
  if (!show) IOG_RAISE(PSD_EACQWrongPathID(QX_TString("No path with matching ID found")));
  const QX_TInt64 id = ACQ_IntegerOf(*show);
  // Resource numbers have 16 bits; a larger id would otherwise be cut down to some other path's
  // number.
  if (id < 0 || id > 0xFFFF) IOG_RAISE(PSD_EACQWrongPathID(QX_TString("No path with matching ID found")));
  pathId_ = static_cast<std::uint16_t>(id);
  vRealSize_ = t.VRealSize;
  hRealSize_ = t.HRealSize;
  // The map works on whole numbers, two to each unit of the finer resolution: 300 per inch gives
  // 600 units an inch, and a pixel ticket with resolution 1 gives half-pixel steps.
  scale_ = 2 * std::max(t.HResolution, t.VResolution);
  // The negated comparison also catches NaN, which a test for scale_ <= 0 would let through.
  if (!(scale_ > 0) || !std::isfinite(scale_)) scale_ = 2;

  datainfo.index = index;
  datainfo.transfertype = ACQ_cKnotByKnot;
  datainfo.units = t.MeasurementUnits;
  lwmaskinfo = std::make_unique<ACQ_TLWMaskInfo>();
  imageinfo = std::make_unique<ACQ_TImageInfo>();
  imageinfo->rows = 0;
  imageinfo->columns = 0;
  imageinfo->vrealsize = t.VRealSize;
  imageinfo->hrealsize = t.HRealSize;
  imageinfo->rotation = t.Rotation;

  // The resource block: a tagged range of the file, stored as hexadecimal text or as bytes,
  // else the Photoshop file's own block.
  std::unique_ptr<PSD_TResource> resources;
  // The resource object points into this file's block, so the file has to stay alive until Build
  // returns. Nothing of it is needed later, as regions_ holds its own knots.
  std::unique_ptr<PSD_TFile> file;
  if (const QX_TAny* tagged = Find(t, "PSD.Resource")) {
    const IOB_TTag* tag = static_cast<const IOB_TTag*>(tagged->DynamicCast("IOB_TTag"));
    if (!tag) IOG_RAISE(PSD_EACQWrongPathID(QX_TString("No path with matching ID found")));
    block_.reset(IOB_OpenURLBuffer(t.File, 0, 0, 0));
    const QX_TUInt64 available = block_->Size();
    const QX_TUInt64 offset = tag->Position(), length = tag->Length();
    // Past this test available - offset cannot wrap below. An offset equal to the size passes and
    // leaves no bytes to read.
    if (offset > available) IOG_RAISE(PSD_EACQWrongPathID(QX_TString("No path with matching ID found")));
    const std::uint8_t* at = block_->PointerAt(static_cast<QX_TUInt32>(offset));
    if (Find(t, "PSD.HexFile")) {
      // Two digits a byte and some line ends: at most three text bytes per byte are read.
      const QX_TUInt64 want = std::min<QX_TUInt64>(std::max<QX_TUInt64>(3 * length, 16384), available - offset);
      // The decoded block is capped at 64 MiB whatever length the tag claims, and is cut to the
      // bytes really decoded after the loop.
      hexBlock_.assign(static_cast<std::size_t>(std::min<QX_TUInt64>(length, 64u << 20)), 0);
      std::size_t n = 0;
      // high holds the first digit of a pair, or -1 when none is waiting.
      int high = -1;
      for (QX_TUInt64 i = 0; i < want && n < hexBlock_.size(); ++i) {
        const int c = at[i];
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        // Characters that are not digits are skipped even inside a pair, so "3", a line end and
        // "8" still make 0x38.
        if (d < 0) continue;
        if (high < 0) {
          high = d;
        } else {
          hexBlock_[n++] = static_cast<std::uint8_t>(high << 4 | d);
          high = -1;
        }
      }
      // A last digit without a partner has not been stored and falls away here.
      hexBlock_.resize(n);
      resources = std::make_unique<PSD_TResource>(hexBlock_.data(), static_cast<std::uint32_t>(hexBlock_.size()));
    } else {
      const QX_TUInt64 n = std::min<QX_TUInt64>(length, available - offset);
      resources = std::make_unique<PSD_TResource>(at, static_cast<std::uint32_t>(n));
    }
  } else {
    file = std::make_unique<PSD_TFile>(t.File);
    resources = std::make_unique<PSD_TResource>(*file);
  }
  // Build reads pathId_, both real sizes and scale_, so it must come after they are set.
  Build(*resources);
  region_ = knot_ = 0;
}

PSD_TLWMaskTransfer::~PSD_TLWMaskTransfer() {
  LWQ_Trace(kMask, 4, "PSD_TLWMaskTransfer::~PSD_TLWMaskTransfer(this=%p)\n", static_cast<void*>(this));
}

void PSD_TLWMaskTransfer::Build(PSD_TResource& resources) {
  std::string name;
  if (!resources.PathInfo(pathId_, name)) IOG_RAISE(PSD_EACQWrongPathID(QX_TString("No path with matching ID found")));
  datainfo.name = QX_TString(name.c_str());
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  std::string ignored;
  // The result needs no test: PathInfo has just found the same number by the same search.
  resources.Find(pathId_, data, size, ignored);
  regions_ = BuildMask(data, size, vRealSize_, hRealSize_, scale_);
}

std::vector<PSD_TKnotList> PSD_TLWMaskTransfer::BuildMask(const std::uint8_t* records, std::uint32_t size,
                                                          double vRealSize, double hRealSize, double scale) {
  std::vector<PSD_TKnotList> regions;
  // Adding 0.5 before the cut rounds to whole map units: 600 * 8.268 = 4960.8 becomes 4961.
  const double width = static_cast<double>(static_cast<std::int64_t>(scale * hRealSize + 0.5));
  const double height = static_cast<double>(static_cast<std::int64_t>(scale * vRealSize + 0.5));
  try {
    TMaskBuilder b(scale, width, height);
    if (records) AddRecords(b, records, size, vRealSize, hRealSize);
    // Leaves before a graph is built, since there is no expression to give it.
    if (!b.Expression()) return regions;  // no knot records: an empty mask
    GeoMapper::TGraph graph(b.Expression());
    // The generator appends to regions by reference while graph.Output runs, so the list is
    // complete when Output returns.
    PSD_PathGenerator out(scale, regions);
    graph.Output(out);
  } catch (const GeoMapper::Input::TRangeException&) {
    // The planar map's own exception is turned into this module's, so callers need not know the
    // map's types.
    IOG_RAISE(PSD_EACQ(QX_TString("Path coordinates outside the range of the planar map")));
  }
  return regions;
}

// Gives KnotToCurve this mask's real sizes; false means that no closing segment is due.
bool PSD_TLWMaskTransfer::KnotsToCurve(const PSD_KnotRecord& previous, const PSD_KnotRecord& current,
                                       ACQ_TKnotRecord& out, int step) const {
  LWQ_Trace(kMask, 64, "PSD_TLWMaskTransfer::KnotsToCurve(this=%p, kind=%d)\n", static_cast<const void*>(this), step);
  return KnotToCurve(previous, current, out, step, vRealSize_, hRealSize_);
}

QX_TInt32 PSD_TLWMaskTransfer::GetNext(ACQ_TKnotRecord& knot) {
  LWQ_Trace(kMask, 64, "PSD_TLWMaskTransfer::GetNext(this=%p)\n", static_cast<void*>(this));
  // A loop rather than a single test, so that empty regions are stepped over.
  while (region_ < regions_.size() && knot_ >= regions_[region_].size()) {
    ++region_;
    knot_ = 0;
  }
  // At the end the result is 0 and knot is left as it was; further calls give the same until
  // Restart.
  if (region_ >= regions_.size()) return 0;
  knot = regions_[region_][knot_++];
  LWQ_Trace(kMask, 64, "%1u:(%.6f,%.6f):(%.6f,%.6f):(%.6f,%.6f)\n", static_cast<unsigned>(knot.kind), knot.h1, knot.v1,
            knot.h2, knot.v2, knot.h3, knot.v3);
  return 1;
}

bool PSD_TLWMaskTransfer::Restart() {
  LWQ_Trace(kMask, 16, "PSD_TLWMaskTransfer::Restart(this=%p)\n", static_cast<void*>(this));
  // Only the two positions go back; the regions stay in memory and are not built again.
  region_ = knot_ = 0;
  return true;
}

ACQ_TLWMaskTransfer* PSD_TLWMaskTransfer::Creator(ACQ_TFactory& factory, QX_TUInt32 index) {
  // The new object passes to the caller, and the constructor's exceptions go through unchanged.
  return new PSD_TLWMaskTransfer(&factory, index);
}

bool PSD_TLWMaskTransfer::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of PSD_TLWMaskTransfer\n");
  ACQ_RegisterLWMaskTransfer(QX_TString("PSD_TLWMaskTransfer"), &PSD_TLWMaskTransfer::Creator);
  return true;
}
