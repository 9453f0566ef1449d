// Copydot detection: transition lines pass through unchanged while their screened spans go to
// the two data registers (solid and tint).
#include "acqf_common.h"

#include <acqfilters/acqf_copydot.h>
#include <iobase/iob_utils.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

// Watches transition lines on their way through and records where they look screened. Creator
// checks the parameters for the chosen detection and reporting methods, and the constructor turns
// lengths into pixels, builds two registers of the same kind and restarts the previous transfer.
// For each block read, GetNext unpacks the planes with ReadLine, runs one of four detectors on
// them and closes the plane and the line in both registers. Register 0 takes solid spans and
// register 1 tint spans. Edge detection also keeps the previous line of each plane, so that state
// has to be reset together with the registers.
QX_IMPLEMENT_CLASS(ACQF_TCopydot, ACQ_TFilter, &ACQF_TCopydot::InitialiseClass)

using acqf::kMask;

namespace {

acqf::FlagsRecord g_flags;

// Unit codes for IOB_ConvertLength. The pixel code 0 is also the default of Copydot.Units, so
// without that key lengths count as pixels.
constexpr QX_TInt32 kPixels = 0;
constexpr QX_TInt32 kInch = 3;

// Rounds halves up and stays within 32 bits: 2.5 gives 3, and values too large give the maximum.
// The negated comparison also sends NaN to 0, along with zero and negative values.
QX_TUInt32 Round(QX_TDouble x) {
  if (!(x > 0)) return 0;
  if (x >= 4294967295.0) return 4294967295u;
  return static_cast<QX_TUInt32>(x + 0.5);
}

bool Has(const QX_TDict& d, const char* key) { return d.Find(key) != nullptr; }
// This reader and the two below dereference the result of Find, so the key has to be present; use
// Has or ACQF_NEED first.
QX_TUInt8 U8(const QX_TDict& d, const char* key) { return d.Find(key)->GetUInt8(); }
QX_TUInt32 U32(const QX_TDict& d, const char* key) { return d.Find(key)->GetUInt32(); }
QX_TDouble Real(const QX_TDict& d, const char* key) { return d.Find(key)->GetDouble(); }

// File and line come from the macro, so that the exception names the place of the check and not
// this helper.
[[noreturn]] void Missing(const char* key, const char* file, QX_TUInt32 line) {
  IOG_Raise(ACQ_EFilterInvalidParameters(QX_TString("A mandatory parameter is missing: \"%s\""), QX_TAny(key)), file,
            line);
}
#define ACQF_NEED(d, key) \
  if (!Has((d), (key))) Missing((key), __FILE__, __LINE__)

// Records may start at any byte, so the word is copied and not read through a pointer.
QX_TUInt32 ReadU32LE(const QX_TUInt8* p) {
  QX_TUInt32 v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

// ---- Class, flags, parameters -----------------------------------------------------------------

const ACQ_TFilterFlags* ACQF_TCopydot::Flags() {
  return g_flags.Get(0x2B, {ACQ_cTransitions4, ACQ_cColorTransitions44, ACQ_cColorTransitionsN4}, {ACQ_cLineByLine},
                     {ACQ_cLineInterleaved}, {1, 2, 3, 4, 5, 10, 11, 15, 16}, {1, 8, 16, 32}, {0});
}

bool ACQF_TCopydot::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of ACQF_TCopydot\n");
  acqf::Register("ACQF_TCopydot", &ACQF_TCopydot::Creator, &ACQF_TCopydot::Flags, &ACQF_TCopydot::AddMandatoryParams);
  return true;
}

// Gives pixels per inch, from the pixels per image unit and the length of one unit in inches. For
// 2540 columns over 254 mm that is 10 per mm, divided by 1 / 25.4, which makes 254. An image
// without a real width counts as one pixel per unit.
QX_TDouble ACQF_TCopydot::Resolution(ACQ_TDataTransfer* previous) {
  const ACQ_TImageInfo& image = *previous->ImageInfo();
  const QX_TInt32 units = previous->DataInfo()->units;
  const QX_TDouble perunit = image.hrealsize > 0 ? image.columns / image.hrealsize : 1.0;
  const QX_TDouble inches = IOB_ConvertLength(1.0, units, kInch, 72.0);
  return inches > 0 ? perunit / inches : 72.0;
}

// Adds defaults for absent keys and leaves the caller's values alone. The order matters: core
// comes from the cell size, skin from the core and the frame width from the frame length, so each
// source must be in the dictionary first.
bool ACQF_TCopydot::AddMandatoryParams(ACQ_TDataTransfer* previous, const ACQ_TPipeTarget&, QX_TDict& d) {
  const QX_TDouble r = previous ? Resolution(previous) : 72.0;
  const QX_TInt32 u = acqf::ReadInt32(d, "Copydot.Units", 0);
  // Defaults are stored in the caller's units, because the constructor converts lengths from those
  // units back to pixels.
  auto inches = [&](QX_TDouble x) { return IOB_ConvertLength(x, kInch, u, r); };
  auto pixels = [&](QX_TDouble x) { return IOB_ConvertLength(x, kPixels, u, r); };
  auto real = [&](const char* key, const char* trace, QX_TDouble value) {
    if (Has(d, key)) return;
    d.Set(QX_TString(key), QX_TAny(value));
    LWQ_Trace(kMask, 16, trace, value);
  };
  auto count = [&](const char* key, const char* trace, QX_TUInt32 value) {
    if (Has(d, key)) return;
    d.Set(QX_TString(key), QX_TAny(value));
    LWQ_Trace(kMask, 16, trace, static_cast<unsigned>(value));
  };
  if (!Has(d, "Copydot.Detection")) {
    d.Set(QX_TString("Copydot.Detection"), QX_TAny(QX_TUInt8{0}));
    LWQ_Trace(kMask, 16, "ACQF_COPYDOT_DETECTION = %u\n", 0u);
  }
  // Read back from the dictionary, since a value set by the caller decides the reporting and core
  // defaults below.
  const QX_TUInt8 detection = U8(d, "Copydot.Detection");
  if (!Has(d, "Copydot.Reporting")) {
    const QX_TUInt8 reporting = detection == 3 ? 2 : 0;
    d.Set(QX_TString("Copydot.Reporting"), QX_TAny(reporting));
    LWQ_Trace(kMask, 16, "ACQF_COPYDOT_REPORTING = %u\n", static_cast<unsigned>(reporting));
  }
  real("Copydot.Cluster.Width", "ACQF_COPYDOT_CLUSTER_WIDTH = %f\n", pixels(r * 800.0 / 2540.0));
  real("Copydot.VScan.Window", "ACQF_COPYDOT_VSCAN_WINDOW = %f\n", inches(0.25));
  count("Copydot.VScan.Threshold", "ACQF_COPYDOT_VSCAN_THRESHOLD = %u\n", 75);
  real("Copydot.2D.CellSize", "ACQF_COPYDOT_2D_CELL_SIZE = %f\n", inches(0.05));
  if (!Has(d, "Copydot.2D.Core")) {
    // The core default depends on the method. At 2540 pixels per inch a cell of 0.05 inch is 127
    // pixels and gives 127 / 4 = 31, while edge detection gives 360; the skin is then 7 or 90.
    QX_TUInt32 core = 0;
    if (detection < 3)
      core = Round(IOB_ConvertLength(Real(d, "Copydot.2D.CellSize"), u, kPixels, r)) / 4;
    else if (detection == 3)
      core = Round(r * 360.0 / 2540.0);
    count("Copydot.2D.Core", "ACQF_COPYDOT_2D_CORE = %u\n", core);
  }
  count("Copydot.2D.Skin", "ACQF_COPYDOT_2D_SKIN = %u\n", U32(d, "Copydot.2D.Core") / 4);
  real("Copydot.2D.Distance", "ACQF_COPYDOT_2D_DISTANCE = %f\n", inches(0.25));
  real("Copydot.2D.MinSize", "ACQF_COPYDOT_2D_MIN_SIZE = %f\n", inches(0.25));
  real("Copydot.TrLen.Limit", "ACQF_COPYDOT_TRLEN_LIMIT = %f\n", 100.0);
  count("Copydot.TrCnt.Min", "ACQF_COPYDOT_TRCNT_MIN = %u\n", 20);
  count("Copydot.Frame.Length", "ACQF_COPYDOT_FRAME_LENGTH = %u\n", 15);
  // One hundredth of an inch is allowed per transition, so the default 15 transitions make a frame
  // of 0.15 inch, 381 pixels at 2540 pixels per inch.
  real("Copydot.Frame.Width", "ACQF_COPYDOT_FRAME_WIDTH = %f\n", inches(U32(d, "Copydot.Frame.Length") / 100.0));
  real("Copydot.AvgLen.Length", "ACQF_COPYDOT_AVGLEN_LIMIT = %f\n", pixels(r / 100.0));
  real("Copydot.Edge.RetypeLen", "ACQF_COPYDOT_EDGE_RETYPE_LEN = %f\n", pixels(r / 100.0));
  return true;
}

ACQ_TFilter* ACQF_TCopydot::Creator(ACQ_TDataTransfer* previous, const QX_TDict& d) {
  LWQ_Trace(kMask, 4, "ACQF_TCopydot::Creator(previous=%p)\n", static_cast<void*>(previous));
  ACQF_NEED(d, "Copydot.Detection");
  // Each method asks just for the keys its detector uses, so a dictionary need not hold the limits
  // of the other methods.
  switch (U8(d, "Copydot.Detection")) {
    case 0:
      ACQF_NEED(d, "Copydot.TrCnt.Min");
      ACQF_NEED(d, "Copydot.TrLen.Limit");
      break;
    case 1:
      ACQF_NEED(d, "Copydot.Frame.Length");
      ACQF_NEED(d, "Copydot.Frame.Width");
      break;
    case 2:
      ACQF_NEED(d, "Copydot.TrCnt.Min");
      ACQF_NEED(d, "Copydot.AvgLen.Length");
      break;
    case 3:
      ACQF_NEED(d, "Copydot.Edge.RetypeLen");
      break;
    // Refusing other values here lets the constructor and GetNext treat their default branch as
    // method 3.
    default:
      IOG_RAISE(ACQF_ECopydotInvalidMethod(QX_TString("Invalid detection method")));
  }
  ACQF_NEED(d, "Copydot.Reporting");
  const QX_TUInt8 reporting = U8(d, "Copydot.Reporting");
  if (reporting < 2) {
    ACQF_NEED(d, "Copydot.Cluster.Width");
    ACQF_NEED(d, "Copydot.VScan.Window");
    ACQF_NEED(d, "Copydot.VScan.Threshold");
  } else if (reporting == 2) {
    for (const char* key :
         {"Copydot.2D.CellSize", "Copydot.2D.Core", "Copydot.2D.Skin", "Copydot.2D.Distance", "Copydot.2D.MinSize"})
      ACQF_NEED(d, key);
  } else {
    IOG_RAISE(ACQF_ECopydotInvalidMethod(QX_TString("Invalid reporting method")));
  }
  return new ACQF_TCopydot(previous, d);
}

// ---- Construction -------------------------------------------------------------------------------

ACQF_TCopydot::ACQF_TCopydot(ACQ_TDataTransfer* previous_, const QX_TDict& d) : ACQ_TFilter(previous_) {
  LWQ_Trace(kMask, 4, "ACQF_TCopydot::ACQF_TCopydot(this=%p, previous=%p)\n", static_cast<void*>(this),
            static_cast<void*>(previous_));
  ACQ_TDataTransfer& prev = *Previous();
  if (const ACQ_TValidityFlags bad = prev.MatchFilterFlags(*Flags())) ACQF_REFUSE(bad);
  v.detection = U8(d, "Copydot.Detection");
  v.reporting = U8(d, "Copydot.Reporting");
  const QX_TInt32 u = acqf::ReadInt32(d, "Copydot.Units", 0);
  const QX_TDouble r = Resolution(&prev);
  auto topixels = [&](const char* key) { return IOB_ConvertLength(Real(d, key), u, kPixels, r); };

  const ACQ_TPlaneInfo& planes = *prev.PlaneInfo();
  const ACQ_TInkInfo& inks = *prev.InkInfo();
  // Sets the number of colour bytes before each position and the way IsTint judges them.
  // Transitions4 has bare positions and so no colour to test, ColorTransitions44 has a 4-byte
  // palette index, and ColorTransitionsN4 has one byte per ink.
  switch (planes.compression) {
    case ACQ_cTransitions4:
      colourbytes = 0;
      test = Test::None;
      break;
    case ACQ_cColorTransitions44:
      colourbytes = 4;
      test = Test::Palette;
      break;
    case ACQ_cColorTransitionsN4:
      colourbytes = inks.Count();
      test = Test::Ink;
      break;
    default:
      IOG_RAISE(ACQF_ECopydotUnsupportedCompression());
  }
  const ACQ_TImageInfo& image = *prev.ImageInfo();
  columns = image.columns;
  // Counted per unit of the image's real size, not per inch; DetectTrLen measures its density on
  // this scale.
  pixelsperunit = image.hrealsize > 0 ? image.columns / image.hrealsize : 1.0;

  switch (v.detection) {
    case 0:
      v.trlenlimit = topixels("Copydot.TrLen.Limit");
      LWQ_Trace(kMask, 4, "ACQF_TCopydot::iTrLenLimit = %f\n", v.trlenlimit);
      break;
    case 1:
      v.framelength = U32(d, "Copydot.Frame.Length");
      v.framewidth = Round(topixels("Copydot.Frame.Width"));
      LWQ_Trace(kMask, 4, "ACQF_TCopydot::iFrameLength = %u\n", static_cast<unsigned>(v.framelength));
      LWQ_Trace(kMask, 4, "ACQF_TCopydot::iFrameWidth = %u\n", static_cast<unsigned>(v.framewidth));
      break;
    case 2:
      v.avglenlimit = topixels("Copydot.AvgLen.Length");
      LWQ_Trace(kMask, 4, "ACQF_TCopydot::iAvgLenLimit = %f\n", v.avglenlimit);
      break;
    default:
      v.retypelen = Round(topixels("Copydot.Edge.RetypeLen"));
      LWQ_Trace(kMask, 4, "ACQF_TCopydot::iRetypeSize = %u\n", static_cast<unsigned>(v.retypelen));
      break;
  }
  if (v.detection == 0 || v.detection == 2) {
    const QX_TUInt32 m = U32(d, "Copydot.TrCnt.Min");
    // The detectors require more transitions than this number, so even the smallest setting needs
    // three of them.
    v.trcntmin = m < 3 ? 2 : m;
    LWQ_Trace(kMask, 4, "ACQF_TCopydot::iTrCntMin = %u\n", static_cast<unsigned>(v.trcntmin));
  }
  // Edge detection gets the islands register whatever the reporting value is; the other methods
  // follow that value.
  v.kind = v.detection == 3 ? 2 : v.reporting;
  if (v.kind < 2) {
    v.clusterwidth = Round(topixels("Copydot.Cluster.Width"));
    v.scanwindow = Round(topixels("Copydot.VScan.Window"));
    const QX_TUInt32 percent = U32(d, "Copydot.VScan.Threshold");
    // The percentage becomes a number of pixels of the window: 75 percent of 635 is 476.25, stored
    // as 476.
    v.scanthreshold = Round(static_cast<QX_TDouble>(static_cast<QX_TUInt32>(percent * v.scanwindow)) / 100.0);
    LWQ_Trace(kMask, 4, "ACQF_TCopydot::iClusterWidth = %u\n", static_cast<unsigned>(v.clusterwidth));
    LWQ_Trace(kMask, 4, "ACQF_TCopydot::iScanWindow = %u\n", static_cast<unsigned>(v.scanwindow));
    LWQ_Trace(kMask, 4, "ACQF_TCopydot::iScanThreshold = %u (%u%%)\n", static_cast<unsigned>(v.scanthreshold),
              static_cast<unsigned>(percent));
  } else {
    v.cellsize = Round(topixels("Copydot.2D.CellSize"));
    v.core = U32(d, "Copydot.2D.Core");
    v.skin = U32(d, "Copydot.2D.Skin");
    // A cell size that rounds to 0 is replaced by 1 for the divisions below. Distance and minimum
    // size are kept in cells: 635 pixels with cells of 127 give 5.
    const QX_TDouble cell = v.cellsize ? v.cellsize : 1.0;
    v.mindist = static_cast<QX_TInt32>(Round(topixels("Copydot.2D.Distance") / cell));
    v.minsize = static_cast<QX_TInt32>(Round(topixels("Copydot.2D.MinSize") / cell));
    LWQ_Trace(kMask, 4, "ACQF_TCopydot: cellSize = %u\n", static_cast<unsigned>(v.cellsize));
    LWQ_Trace(kMask, 4, "ACQF_TCopydot: coreLevel = %u\n", static_cast<unsigned>(v.core));
    LWQ_Trace(kMask, 4, "ACQF_TCopydot: skinLevel = %u\n", static_cast<unsigned>(v.skin));
    LWQ_Trace(kMask, 4, "ACQF_TCopydot: minDist = %u\n", static_cast<unsigned>(v.mindist));
    LWQ_Trace(kMask, 4, "ACQF_TCopydot: minSize = %u\n", static_cast<unsigned>(v.minsize));
  }

  // Both registers get the same settings, so solid and tint spans are reported by the same rules.
  for (auto& reg : registers) {
    if (v.kind == 0)
      reg = std::make_unique<ACQF_TDataErrorRegister>(v.clusterwidth, v.scanwindow, v.scanthreshold, planes.Count());
    else if (v.kind == 1)
      reg = std::make_unique<ACQF_TDataBBoxRegister>(v.clusterwidth, v.scanwindow, v.scanthreshold, planes.Count());
    else
      reg = NewIslandsRegister(v, planes.Count(), image.columns, image.rows);
  }

  if (test != Test::None) {
    tinttables.resize(inks.Count());
    for (QX_TUInt32 k = 0; k < inks.Count(); ++k) {
      // Taking minimum and maximum makes the table work for inks whose zero value is above their
      // hundred value. Only values strictly between the two are tints: with 0 and 255, the values
      // 1 to 254 are marked and both ends stay solid.
      const QX_TInt32 lo = std::min(inks[k].zero, inks[k].hundred), hi = std::max(inks[k].zero, inks[k].hundred);
      for (QX_TInt32 x = 0; x < 256; ++x) tinttables[k][static_cast<std::size_t>(x)] = x > lo && x < hi ? 1 : 0;
    }
  }
  if (test == Test::Palette) {
    const ACQ_TPaletteInfo& palette = *prev.PaletteInfo();
    // The entry count and the ink count below are both cut to the smaller side, so the loops stay
    // inside the colour table and the tint tables.
    const QX_TUInt32 entries = std::min(palette.colors, palette.maxcolors);
    const QX_TUInt32 n = std::min<QX_TUInt32>(palette.inks, static_cast<QX_TUInt32>(tinttables.size()));
    palettetint.assign(entries, 0);
    // Without a colour table the loop does not run and each palette entry stays solid. Otherwise a
    // single ink with a tint value marks the whole entry.
    for (QX_TUInt32 j = 0; j < entries && palette.HasColorTable(); ++j) {
      const QX_TUInt8* c = palette.GetColor(j);
      for (QX_TUInt32 k = 0; k < n; ++k)
        if (tinttables[k][c[k]]) palettetint[j] = 1;
    }
  }
  for (auto& reg : registers) reg->Reset();
  // Needs the detection method, the columns and the colour bytes, so it cannot move above the
  // places where they are set.
  ResetPreviousLines();
  prev.Restart();
}

ACQF_TCopydot::~ACQF_TCopydot() { LWQ_Trace(kMask, 4, "ACQF_TCopydot destructor of %p\n", static_cast<void*>(this)); }

void ACQF_TCopydot::ResetPreviousLines() {
  if (v.detection != 3) return;
  const QX_TUInt32 bytes = std::max<QX_TUInt32>(colourbytes, 1);
  // The line before the first is one run of colour 0 up to the columns, so the first line is
  // compared with a blank one. One-bit input has no colour bytes and keeps one on/off byte
  // instead.
  previouslines.assign(Previous()->PlaneInfo()->Count(), PrevLine{{columns}, std::vector<QX_TUInt8>(bytes, 0)});
}

bool ACQF_TCopydot::Restart() {
  // Spans and line memory of an earlier pass are dropped before the previous transfer starts
  // again, or they would mix with those of the new pass.
  for (auto& reg : registers) reg->Reset();
  ResetPreviousLines();
  return Previous()->Restart();
}

// ---- Lines ----------------------------------------------------------------------------------

bool ACQF_TCopydot::ReadLine(const ACQ_TBufferList& list, QX_TUInt32 plane, Line& line) const {
  const ACQ_TPlaneInfo& info = *Previous()->PlaneInfo();
  const QX_TUInt16 index = info[plane].index;
  const QX_TUInt8* data = list[index];
  // The bytes the plane's buffer holds from its start; the records must lie within them.
  std::size_t room = 0;
  // A plane with its own buffer may use all of it. If the planes share one buffer, only the bytes
  // from the plane's start to the buffer's end count. In other cases room stays 0 and the line is
  // refused.
  if (index < list.Buffers() && list.GetBuffer(index).Data() == data) {
    room = list.GetBuffer(index).Size();
  } else if (list.Buffers() == 1) {
    IOB_IBuffer& b = list.GetBuffer(0);
    if (data >= b.Data() && data <= b.Data() + b.Size()) room = static_cast<std::size_t>(b.Data() + b.Size() - data);
  }
  // Cleared before the checks, so that a refused plane does not leave the runs of the plane before
  // it in the reused line.
  line.pos.clear();
  line.colour.clear();
  if (room < 4) return false;
  const QX_TUInt32 n = ReadU32LE(data);
  const std::size_t record = colourbytes + 4u;
  // Dividing the room avoids a product that could overflow: 44 bytes with records of 8 allow (44 -
  // 4) / 8 = 5 records.
  if (n > (room - 4) / record) return false;
  line.pos.reserve(n);
  line.colour.reserve(n);
  for (QX_TUInt32 k = 0; k < n; ++k) {
    const QX_TUInt8* r = data + 4 + k * record;
    // The colour pointers lead into the buffer itself, so a Line is usable only while that buffer
    // is unchanged. DetectEdge copies the bytes it wants to keep for this reason.
    line.colour.push_back(r);
    line.pos.push_back(ReadU32LE(r + colourbytes));
  }
  return true;
}

bool ACQF_TCopydot::IsTint(const QX_TUInt8* colour) const {
  switch (test) {
    case Test::Palette: {
      // An index beyond the palette is a solid colour.
      const QX_TUInt32 j = ReadU32LE(colour);
      return j < palettetint.size() && palettetint[j];
    }
    // One ink with a tint value is enough to make the colour a tint, even if the others are solid.
    case Test::Ink:
      for (std::size_t k = 0; k < tinttables.size() && k < colourbytes; ++k)
        if (tinttables[k][colour[k]]) return true;
      return false;
    default:
      return false;
  }
}

QX_TInt32 ACQF_TCopydot::GetNext(ACQ_TBufferList*& bufferlist) {
  LWQ_Trace(kMask, 64, "ACQF_TCopydot::GetNext(this=%p, bufferlist=%p, line=%d)\n", static_cast<void*>(this),
            static_cast<void*>(bufferlist), static_cast<int>(NextRegion()->t));
  const QX_TInt32 result = Previous()->GetNext(bufferlist);
  // At the end of the data the registers are not told of another line.
  if (result == 0) return 0;
  const QX_TUInt16 planes = Previous()->PlaneInfo()->Count();
  Line line;
  for (QX_TUInt32 p = 0; p < planes; ++p) {
    // A plane whose records do not fit its buffer is not looked at.
    if (bufferlist && ReadLine(*bufferlist, p, line)) {
      switch (v.detection) {
        case 0:
          DetectTrLen(line);
          break;
        case 1:
          DetectFrame(line);
          break;
        case 2:
          DetectAvgLen(line);
          break;
        default:
          DetectEdge(line, p);
          break;
      }
    }
    // Both registers are told of each plane, even one that was not readable or had no spans, so
    // that their plane counts stay in step with the input.
    registers[0]->EndPlane();
    registers[1]->EndPlane();
  }
  registers[0]->EndLine();
  registers[1]->EndLine();
  return result;
}

// Treats the line as one span from first to last transition and reports it when the transitions
// per image unit exceed the limit. With 10 pixels per unit, 600 transitions between 100 and 400
// give 600 / 30 = 20 per unit. The span goes to the solid register without a look at the colour.
void ACQF_TCopydot::DetectTrLen(const Line& line) {
  const std::size_t n = line.pos.size();
  if (n <= v.trcntmin || n == 0) return;
  const QX_TUInt32 first = line.pos.front(), last = line.pos.back();
  // Rules out a division by zero and an unsigned difference that would wrap.
  if (last <= first) return;
  const QX_TDouble density = static_cast<QX_TDouble>(n) / ((last - first) / pixelsperunit);
  if (density > v.trlenlimit) registers[0]->AddSpan(first, last, 1);
}

// Reports the whole line as a solid span when its mean pixel distance per transition is below the
// limit: 30 transitions over 300 pixels have a mean of 10.
void ACQF_TCopydot::DetectAvgLen(const Line& line) {
  const std::size_t n = line.pos.size();
  if (n <= v.trcntmin || n == 0) return;
  const QX_TUInt32 first = line.pos.front(), last = line.pos.back();
  if (last < first) return;
  if (static_cast<QX_TDouble>(last - first) / static_cast<QX_TDouble>(n) < v.avglenlimit)
    registers[0]->AddSpan(first, last, 1);
}

// Steps through the line in frames of framelength transitions; a frame narrower than framewidth is
// dense. Steps are coarse, so both ends of a dense stretch are then refined one transition at a
// time. With length 2, width 10 and positions 0 50 53 56 59 100 150, the frame 53 to 59 is dense,
// the search back moves the start to 50, and the span becomes 50 to 59.
void ACQF_TCopydot::DetectFrame(const Line& line) {
  const std::size_t n = line.pos.size();
  const std::size_t l = v.framelength;
  // A frame of no transitions frames nothing.
  if (l == 0 || n < 2 * l || l >= n) return;
  const std::int64_t w = v.framewidth;
  // Signed 64-bit arithmetic gives a negative width for positions out of order, where unsigned
  // values would wrap to a huge one.
  auto width = [&](std::size_t a, std::size_t b) { return std::int64_t{line.pos[b]} - std::int64_t{line.pos[a]}; };
  bool open = false;
  int reg = 0;
  QX_TUInt32 start = 0, end = 0;
  for (std::size_t k = l; k < n; k += l) {
    const bool dense = width(k - l, k) < w;
    if (dense && !open) {
      // The colour at the frame that opens the span decides the register for the whole span, even
      // if later colours differ.
      reg = IsTint(line.colour[k]) ? 1 : 0;
      std::size_t j = k - l;
      // Looks for the earliest dense frame after the one tested a step before, which was not
      // dense. The condition keeps the unsigned start index from going below 0 near the line's
      // beginning.
      for (std::size_t i = k >= 2 * l - 1 ? k - 2 * l + 1 : 0; i <= k - l; ++i)
        if (width(i, i + l) < w) {
          j = i;
          break;
        }
      start = line.pos[j];
      end = line.pos[k];
      open = true;
    } else if (dense) {
      end = line.pos[k];
    } else if (open) {
      // Goes back from the failed frame to the last dense one. The frame of the step before is
      // dense, so the search ends there at the latest.
      for (std::size_t j = k - 1; j >= l; --j)
        if (width(j - l, j) < w) {
          end = line.pos[j];
          break;
        }
      registers[static_cast<std::size_t>(reg)]->AddSpan(start, end, 1);
      open = false;
    }
  }
  // A stretch still dense at the last step has met no wide frame to close it and is reported here.
  if (open) registers[static_cast<std::size_t>(reg)]->AddSpan(start, end, 1);
}

// Reports the parts of each run whose colour differs from the same pixels of the previous line in
// this plane, then stores the line for the next call. After a blank line, one-bit positions 20 and
// 60 give the span 20 to 60.
void ACQF_TCopydot::DetectEdge(const Line& line, QX_TUInt32 plane) {
  if (plane >= previouslines.size()) return;
  PrevLine& prev = previouslines[plane];
  const QX_TUInt32 bytes = std::max<QX_TUInt32>(colourbytes, 1);
  const bool onebit = colourbytes == 0;
  const std::size_t n = line.pos.size();
  // The colour bytes of current run k (one byte of on/off for one-bit input).
  std::vector<QX_TUInt8> parity(1);
  auto colour = [&](std::size_t k) -> const QX_TUInt8* {
    if (!onebit) return line.colour[k];
    // One-bit runs alternate and start with an off run up to the first position, so odd runs are
    // on. The returned pointer refers to one shared byte, which the next call overwrites.
    parity[0] = static_cast<QX_TUInt8>(k & 1);
    return parity.data();
  };
  // Both lines are walked once from left to right, so this index into the previous runs is never
  // set back.
  std::size_t p = 0;
  QX_TUInt32 start = 0;
  int reg = 0;
  bool retype = true;
  for (std::size_t k = 0; k < n; ++k) {
    // A position before the current one gives an empty run instead of a step backwards.
    const QX_TUInt32 end = std::max(line.pos[k], start);
    const QX_TUInt8* c = colour(k);
    const bool longrun = end - start >= v.retypelen;
    // A short run after another short run keeps the register, so small details do not switch
    // between solid and tint. With a limit of 25 and runs of 40, 5 and 3 pixels, the first two
    // choose by colour and the third follows the second.
    if (retype || longrun) reg = onebit ? 0 : (IsTint(c) ? 1 : 0);
    retype = longrun;  // the run after a long run chooses again
    QX_TUInt32 at = start;
    while (at < end) {
      while (p + 1 < prev.end.size() && prev.end[p] <= at) ++p;
      // The run is cut where the previous line changes colour, so each part is compared with a
      // single colour. Beyond the last previous run the rest is taken in one piece, which also
      // ensures that the loop advances.
      const QX_TUInt32 partend = prev.end[p] > at ? std::min(end, prev.end[p]) : end;
      if (std::memcmp(c, prev.colour.data() + p * bytes, bytes) != 0)
        registers[static_cast<std::size_t>(reg)]->AddSpan(at, partend, 1);
      at = partend;
    }
    start = end;
  }
  // This line becomes the previous one, ending with a run of colour 0 up to the columns.
  prev.end.assign(line.pos.begin(), line.pos.end());
  // One entry more than the runs, all zero; the copies below fill the first n and leave the last
  // as the colour of the closing run.
  prev.colour.assign(bytes * (n + 1), 0);
  for (std::size_t k = 0; k < n; ++k) std::memcpy(prev.colour.data() + k * bytes, colour(k), bytes);
  prev.end.push_back(columns);
}

std::unique_ptr<ACQF_TDataRegister> ACQF_TCopydot::NewIslandsRegister(const Values& values, QX_TUInt32 planes,
                                                                      QX_TUInt32 columns, QX_TUInt32 rows) {
  // The choice follows the plane count of the input; both kinds get the same cell settings and the
  // caller's reporting value.
  if (planes == 1)
    return std::make_unique<ACQF_TDataIslandsRegisterSingleplane>(
        columns, rows, values.cellsize, values.core, values.skin, values.mindist, values.minsize, values.reporting);
  return std::make_unique<ACQF_TDataIslandsRegisterMultiplane>(planes, columns, rows, values.cellsize, values.core,
                                                               values.skin, values.mindist, values.minsize,
                                                               values.reporting);
}
