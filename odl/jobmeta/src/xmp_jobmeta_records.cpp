// Equality and order of the job-metadata records that the merges and the sorted writers use.
#include "jobmeta/xmp_jobmeta.h"

#include <algorithm>
#include <tuple>

// Compares five fields, the first difference deciding; with equal name, type and location an
// unprotected font comes before a protected one. WriteFonts sorts by this.
bool XMPFont::operator<(const XMPFont& o) const {
  return std::tie(name, type, location, protection, fontFile) <
         std::tie(o.name, o.type, o.location, o.protection, o.fontFile);
}

// The page number decides last, so the records of one file and rendition class stand together in
// page order.
bool XMPUsedFile::operator<(const XMPUsedFile& o) const {
  return std::tie(instanceID, renditionClass, pageNr) < std::tie(o.instanceID, o.renditionClass, o.pageNr);
}

// An optional value counts only when its flag is set. The flags are compared first, so below it is
// enough to test this side's flag.
bool XMPTarnode::operator==(const XMPTarnode& o) const {
  if (type != o.type || symbolType != o.symbolType || code != o.code || code2 != o.code2 ||
      resolution != o.resolution || hasBarWidthReduction != o.hasBarWidthReduction ||
      hasDeviceCompensation != o.hasDeviceCompensation || magnificationSpecified != o.magnificationSpecified)
    return false;
  if (hasBarWidthReduction && barWidthReduction != o.barWidthReduction) return false;
  if (hasDeviceCompensation && deviceCompensation != o.deviceCompensation) return false;
  // A given magnification replaces narrow and ratio, as in WriteTarnodes, so a difference in those
  // two does not matter then.
  if (magnificationSpecified) return magnification == o.magnification;
  return narrow == o.narrow && ratio == o.ratio;
}

namespace {

// The eleven texts of a screen in field order.
auto Curves(const XMPScreen& s) {
  return std::tie(s.singlepressDGC, s.autoplateDGCreq, s.autoplateDGCLW, s.autoplateDGCCT, s.autopressDGCreq,
                  s.autopressDGCLW, s.autopressDGCCT, s.totalDGCCT, s.totalDGCLW, s.gamma, s.usedrefs);
}

// The dot name counts only when both screens name a dot other than their dot shape.
bool DotNamesCount(const XMPScreen& a, const XMPScreen& b) {
  return a.dotname != a.dotshape && b.dotname != b.dotshape;
}

}  // namespace

bool XMPScreen::operator==(const XMPScreen& o) const {
  if (Curves(*this) != Curves(o) || screened != o.screened || frequencyreq != o.frequencyreq ||
      frequency != o.frequency || anglereq != o.anglereq || angle != o.angle || dotshapereq != o.dotshapereq ||
      dotshape != o.dotshape)
    return false;
  // With shape Round on both sides, the names Round and R20 still compare equal, because the first
  // only repeats its shape.
  return !DotNamesCount(*this, o) || dotname == o.dotname;
}

bool XMPScreen::operator<(const XMPScreen& o) const {
  // Screened records come first.
  if (screened != o.screened) return screened;
  if (screened) {
    if (dotshape != o.dotshape) return dotshape < o.dotshape;
    if (frequency != o.frequency) return frequency < o.frequency;
    if (angle != o.angle) return angle < o.angle;
    if (dotshapereq != o.dotshapereq) return dotshapereq < o.dotshapereq;
    if (frequencyreq != o.frequencyreq) return frequencyreq < o.frequencyreq;
    if (anglereq != o.anglereq) return anglereq < o.anglereq;
    if (DotNamesCount(*this, o) && dotname != o.dotname) return dotname < o.dotname;
  }
  // Two unscreened records get here directly: their screen fields play no part in the order.
  return Curves(*this) < Curves(o);
}

bool XMPDGC::operator<(const XMPDGC& o) const {
  if (name != o.name) return name < o.name;
  // The shorter list comes first, so {9, 9} precedes {1, 1, 1}; past this test one index fits both
  // lists.
  if (values.size() != o.values.size()) return values.size() < o.values.size();
  for (std::size_t i = 0; i < values.size(); ++i)
    if (values[i] != o.values[i]) return values[i] < o.values[i];
  return false;
}
