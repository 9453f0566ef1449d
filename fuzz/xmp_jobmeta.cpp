// Job metadata: the input is an XMP packet. It is parsed and every reader runs over it; a value
// the toolkit cannot convert is an error (raised by the screened-output, screen and used-file
// readers, the error text of the others), and the lists stay within the item cap.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "jobmeta/xmp_jobmeta.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  XMPJobMeta meta;
  if (!meta.ParseFromBuffer(std::string(reinterpret_cast<const char*>(data), size))) return 0;
  try {
    XMPBasic basic;
    meta.ReadBasic(basic);
    XMPJobRef job;
    meta.ReadJobRef(job);
    std::int32_t version = 0;
    meta.ReadGrainfxVersion(version);
    std::vector<XMPGrainfxInk> inks;
    meta.ReadGrainfxInks(inks);
    if (inks.size() > XMPJobMeta::kMaxItems) std::abort();
    XMPGrainfxDimensions dimensions;
    meta.ReadGrainfxDimensions(dimensions);
    if (!dimensions.mergedfilm && dimensions.hasMargins == false &&
        (dimensions.margtop != 0 || dimensions.margright != 0))
      std::abort();
  } catch (const XMPJobMeta_Error&) {
  }
  // The readers of document, page, ink, reference and layout data catch the toolkit's errors;
  // only the screen and used-file lists raise them.
  std::int32_t n = 0;
  std::string text;
  bool flag = false;
  meta.GetVersion(n);
  meta.ReadType(text);
  meta.ReadDrumvexVersion(text);
  meta.ReadVDPVersion(n);
  meta.ReadFormat();
  XMPExtRef derived;
  meta.ReadDerivedFrom(derived);
  meta.ReadNrPages(n);
  meta.ReadStartLogPage(n);
  meta.ReadTrapped(flag);
  meta.ReadScreenReg(flag);
  meta.ReadSmartID(text);
  meta.ReadNrInksOriginal(n);
  XMPSizes sizes;
  meta.ReadSizes(sizes);
  std::vector<XMPPageRange> ranges;
  meta.ReadPageList(ranges);
  for (const XMPPageRange& r : ranges)
    if (r.inks.size() > XMPJobMeta::kMaxItems) std::abort();
  std::vector<XMPLayer> layers;
  meta.ReadLayers(layers);
  XMPColorProfile profile;
  meta.ReadColorProfile(profile);
  std::vector<XMPInk> inks;
  meta.ReadInks(inks, (size & 1) != 0);
  std::vector<XMPInkProperty> properties;
  meta.ReadInkProperties(properties);
  std::vector<XMPExtRef> files;
  meta.ReadExtFiles(files);
  meta.ReadCADFiles(files);
  std::vector<XMPFont> fonts;
  meta.ReadFonts(fonts, false);
  std::vector<XMPRepeat> repeats;
  meta.ReadRepeats(repeats);
  std::vector<XMPTarnode> codes;
  meta.ReadTarnodes(codes);
  if (inks.size() > XMPJobMeta::kMaxItems || files.size() > XMPJobMeta::kMaxItems ||
      codes.size() > XMPJobMeta::kMaxItems)
    std::abort();
  try {
    std::vector<XMPScreen> screens;
    meta.ReadScreenList(screens);
    if (screens.size() > XMPJobMeta::kMaxItems) std::abort();
    std::vector<XMPUsedFile> used;
    meta.ReadUsedFiles(used);
  } catch (const XMPJobMeta_Error&) {
  }
  return 0;
}
