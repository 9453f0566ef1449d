// Job metadata: the input is an XMP packet. It is parsed and every reader runs over it; a value
// the toolkit cannot convert is an error (raised by the screened-output, screen and used-file
// readers, the error text of the others), and the lists stay within the item cap. What was read
// is written back into a new object, serialised and parsed again; the two halves of the input
// are merged as two packets, their foreign properties copied, and both merged as films.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "jobmeta/xmp_jobmeta.h"

namespace {

// Reads every list of the readers added with the writers and writes it back into 'out'.
void ReadAndWriteBack(XMPJobMeta& meta, XMPJobMeta& out) {
  std::vector<XMPInk> inks;
  if (meta.ReadInks(inks)) out.WriteInks(inks, true);
  std::vector<XMPInkProperty> properties;
  if (meta.ReadInkProperties(properties)) out.WriteInkProperties(properties);
  XMPColorProfile profile;
  meta.ReadColorProfile(profile);
  out.WriteColorProfile(profile);
  std::vector<XMPExtRef> files;
  if (meta.ReadExtFiles(files, true)) out.WriteExtFiles(files, false);
  if (meta.ReadCADFiles(files)) out.WriteCADFiles(files);
  std::vector<XMPFont> fonts;
  if (meta.ReadFonts(fonts)) out.WriteFonts(fonts);
  XMPCADRegistration reg;
  if (meta.ReadCADRegistration(reg)) out.WriteCADRegistration(reg);
  std::vector<XMPTarnode> tarnodes;
  if (meta.ReadTarnodes(tarnodes)) out.WriteTarnodes(tarnodes);
  std::string text;
  if (meta.ReadSides(text)) out.WriteSides(text);
  std::vector<XMPLayer> layers;
  if (meta.ReadLayers(layers)) out.WriteLayers(layers);
  std::vector<XMPPageRange> ranges;
  if (meta.ReadPageList(ranges)) out.WritePageList(ranges);
  std::vector<XMPPageSizeRange> sizes;
  if (meta.ReadPageSizeList(sizes)) out.WritePageSizeList(sizes);
  XMPSizes dims;
  if (meta.ReadSizes(dims)) out.WriteSizes(dims);
  XMPJobRef job;
  if (meta.ReadJobRef(job)) out.WriteJobRef(job);
  XMPProduct product;
  if (meta.ReadProduct(product)) out.WriteProduct(product);
  XMPBasic basic;
  if (meta.ReadBasic(basic)) out.WriteBasic(basic);
  XMPComments comments;
  if (meta.ReadComments(comments)) out.WriteComments(comments);
  std::int32_t n = 0;
  if (meta.ReadDigJobVersion(n)) out.WriteDigJobVersion(n);
  std::vector<XMPSmartName> names;
  if (meta.ReadSmartNames(names)) out.WriteSmartNames(names);
  std::vector<XMPRepeat> repeats;
  if (meta.ReadRepeats(repeats)) out.WriteRepeats(repeats);
  std::vector<XMPSurface> surfaces;
  if (meta.ReadSurfaces(surfaces)) out.WriteSurfaces(surfaces);
  XMPDynamicContent content;
  if (meta.ReadDataSources(content)) out.WriteDataSources(content);
  try {
    XMPGrainfxStructure structure;
    if (meta.ReadGrainfxStructure(structure)) out.WriteGrainfxStructure(structure);
    XMPGrainfxDimensions d;
    if (meta.ReadGrainfxDimensions(d)) out.WriteGrainfxDimensions(d);
    std::vector<XMPGrainfxInk> grainfxInks;
    if (meta.ReadGrainfxInks(grainfxInks)) out.WriteGrainfxInks(grainfxInks, true);
    std::vector<std::vector<XMPScreen>> screens;
    if (meta.ReadScreens(screens)) out.WriteScreenList(screens);
    std::vector<XMPDGC> curves;
    if (meta.ReadDGCs(curves)) out.WriteDGCs(curves);
    std::vector<XMPUsedFile> used;
    if (meta.ReadUsedFiles(used)) out.WriteUsedFiles(used);
    std::vector<XMPGrainfxRef> refs;
    if (meta.ReadGrainfxRefs(refs)) out.WriteGrainfxRefs(refs);
  } catch (const XMP_Error&) {
  }
}

}  // namespace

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

  // What was read, written back, serialised and read again.
  XMPJobMeta written;
  ReadAndWriteBack(meta, written);
  XMPJobMeta again;
  if (!again.ParseFromBuffer(written.SerializeToString()) || !again.GetErrorText().empty()) std::abort();
  XMPJobMeta twice;
  ReadAndWriteBack(again, twice);

  // The two halves of the input as two packets: merged, foreign properties copied, films.
  const std::string text2(reinterpret_cast<const char*>(data), size);
  const std::string first = text2.substr(0, size / 2), second = text2.substr(size / 2);
  XMPJobMeta base;
  if (base.ParseFromBuffer(first)) {
    base.MergeFromPacket(second, (size & 2) != 0);
    XMPJobMeta other;
    if (other.ParseFromBuffer(second)) {
      try {
        base.CopyForeignProperties(other);
      } catch (const XMP_Error&) {
      }
    }
    base.SerializeNoWrapper();
  }
  XMPJobMeta films;
  films.MergeGrainfxPackets({text2, first, second}, static_cast<std::int32_t>(size % 3), (size & 4) != 0);
  return 0;
}
