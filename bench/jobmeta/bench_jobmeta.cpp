// A job ticket of 2 000 inks with coverage, 2 000 external files and 500 fonts: written,
// serialised, parsed into a new object and read back, through the job-metadata object and,
// as the peer, through exempi's C interface directly (the same properties and paths, reals in
// the same text form), so that the figure is the object's overhead as a ratio.
#include <benchmark/benchmark.h>

#include <jobmeta/xmp_jobmeta.h>

#include <exempi/xmp.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Both benchmarks compare what they read back with these counts, so a list that comes back short
// is reported as an error.
constexpr int kInks = 2000, kFiles = 2000, kFonts = 500;

struct Ticket {
  std::vector<XMPInk> inks;
  std::vector<XMPExtRef> files;
  std::vector<XMPFont> fonts;
};

// Built at the first call, which both benchmarks make ahead of their timed loop; later calls
// return the same object.
const Ticket& TheTicket() {
  static const Ticket t = [] {
    Ticket t;
    for (int i = 0; i < kInks; ++i) {
      XMPInk ink;
      ink.name = "Ink " + std::to_string(i);
      ink.type = "designer";
      ink.book = "Book";
      ink.zrName = "Name " + std::to_string(i);
      // Runs from 0 to 0.9995 in steps of 0.0005, so the reals to be formatted and parsed differ
      // from ink to ink.
      ink.red = i / 2000.0;
      ink.green = 0.5;
      ink.blue = 0.25;
      ink.attribute = "normal";
      ink.printingMethod = "offset";
      ink.frequency = 150;
      ink.angle = 45;
      ink.dotShape = "round";
      // The direct benchmark writes a coverage item for each ink without looking at this flag, so
      // it has to be true throughout for the two to do equal work.
      ink.hasCoverage = true;
      ink.coveragePct = 12.5;
      ink.coverageMm2 = 1000 + i;
      t.inks.push_back(ink);
    }
    // The initialisers are positional and must follow the member order of XMPExtRef. The page
    // number cycles through 0 to 6: file 6 gets 6 and file 7 gets 0 again.
    for (int i = 0; i < kFiles; ++i)
      t.files.push_back({"file:/jobs/placed/file" + std::to_string(i) + ".pdf", "default", i % 7, "graphic", 1});
    // Starting at 1000 keeps the names equally long, from Font1000 to Font1499.
    for (int i = 0; i < kFonts; ++i)
      t.fonts.push_back({"Font" + std::to_string(1000 + i), "Type 1", false, "embedded", "x;Font" + std::to_string(i)});
    return t;
  }();
  return t;
}

void BM_JobMetaObject(benchmark::State& state) {
  const Ticket& t = TheTicket();
  for (auto _ : state) {
    XMPJobMeta meta;
    // The first write that fails skips the ones after it.
    if (!meta.WriteInks(t.inks, true) || !meta.WriteExtFiles(t.files, true) || !meta.WriteFonts(t.fonts))
      state.SkipWithError("write");
    const std::string packet = meta.SerializeToString();
    // A second object, so what is read below can only come from the parsed packet and not from the
    // values written above.
    XMPJobMeta back;
    back.ParseFromBuffer(packet);
    std::vector<XMPInk> inks;
    std::vector<XMPExtRef> files;
    std::vector<XMPFont> fonts;
    back.ReadInks(inks);
    back.ReadExtFiles(files, true);
    back.ReadFonts(fonts, true);
    // Reports the error but does not leave the loop body, so the rest of the pass still runs.
    if (inks.size() != kInks || files.size() != kFiles || fonts.size() != kFonts) state.SkipWithError("read");
    benchmark::DoNotOptimize(inks.data());
  }
}
BENCHMARK(BM_JobMetaObject)->Unit(benchmark::kMillisecond);

// The peer: exempi's C interface, property by property.
const std::string kGr = XMPJobMeta_NamespaceURI("zrGr"), kCov = XMPJobMeta_NamespaceURI("zrInkCovL"),
                  kExt2 = XMPJobMeta_NamespaceURI("zrExtFL2"), kExt1 = XMPJobMeta_NamespaceURI("zrExtFL"),
                  kFontL = XMPJobMeta_NamespaceURI("zrFontL");

// With an empty value and array or struct bits this creates a container; with the default bits it
// sets a plain text value. A failure ends the program, so no half-written ticket is ever timed.
void Set(XmpPtr x, const std::string& ns, const std::string& path, const std::string& value, std::uint32_t bits = 0) {
  if (!xmp_set_property(x, ns.c_str(), path.c_str(), value.c_str(), bits)) std::abort();
}

// Copies the text out of s, so one exempi string can serve call after call. When the property is
// missing, out keeps its old value and the false result is what ends the reading loops.
bool Get(XmpPtr x, XmpStringPtr s, const std::string& ns, const std::string& path, std::string& out) {
  std::uint32_t bits = 0;
  if (!xmp_get_property(x, ns.c_str(), path.c_str(), s, &bits)) return false;
  out = xmp_string_cstr(s);
  return true;
}

bool Real(XmpPtr x, const std::string& ns, const std::string& path, double& out) {
  std::uint32_t bits = 0;
  return xmp_get_property_float(x, ns.c_str(), path.c_str(), &out, &bits);
}

void BM_ExempiDirect(benchmark::State& state) {
  const Ticket& t = TheTicket();
  { XMPJobMeta registers; }  // the namespaces, registered as the object does
  // An ordered array needs both flags; the array flag alone makes an unordered one. Inks and
  // coverage are ordered because they are matched by position, while files and fonts are plain
  // bags.
  const std::uint32_t seq = XMP_PROP_VALUE_IS_ARRAY | XMP_PROP_ARRAY_IS_ORDERED, bag = XMP_PROP_VALUE_IS_ARRAY;
  for (auto _ : state) {
    XmpPtr x = xmp_new_empty();
    // The arrays are created with their form first, as the items below are addressed by index
    // inside them.
    Set(x, kGr, "inks", "", seq);
    Set(x, kCov, "coverage", "", seq);
    for (std::size_t i = 0; i < t.inks.size(); ++i) {
      const XMPInk& ink = t.inks[i];
      // XMP counts array items from 1, so ink 0 goes to inks[1] and its coverage to coverage[1].
      // The shared index is the only link between the two.
      const std::string item = "inks[" + std::to_string(i + 1) + "]", cov = "coverage[" + std::to_string(i + 1) + "]";
      // The item is made a struct before its fields are set beneath it.
      Set(x, kGr, item, "", XMP_PROP_VALUE_IS_STRUCT);
      Set(x, kCov, cov, "", XMP_PROP_VALUE_IS_STRUCT);
      Set(x, kGr, item + "/zrInk:name", ink.name);
      Set(x, kGr, item + "/zrInk:type", ink.type);
      Set(x, kGr, item + "/zrInk:book", ink.book);
      Set(x, kGr, item + "/zrInk:zrname", ink.zrName);
      Set(x, kGr, item + "/zrInk:frequency", XMPFormatReal(ink.frequency));
      Set(x, kGr, item + "/zrInk:angle", XMPFormatReal(ink.angle));
      Set(x, kGr, item + "/zrInk:dotshape", ink.dotShape);
      Set(x, kGr, item + "/zrInk:r", XMPFormatReal(ink.red));
      Set(x, kGr, item + "/zrInk:g", XMPFormatReal(ink.green));
      Set(x, kGr, item + "/zrInk:b", XMPFormatReal(ink.blue));
      Set(x, kGr, item + "/zrInk:attribute", ink.attribute);
      Set(x, kGr, item + "/zrInk:printingmethod", ink.printingMethod);
      Set(x, kCov, cov + "/zrInkCov:pct", XMPFormatReal(ink.coveragePct));
      Set(x, kCov, cov + "/zrInkCov:mm2", XMPFormatReal(ink.coverageMm2));
    }
    // Each file is written twice, under two namespaces: in full here, and with only its instance
    // ID and rendition class in the other. The reading loop below uses the full list alone, so the
    // short one adds to the cost of writing, serialising and parsing only.
    Set(x, kExt2, "files", "", bag);
    Set(x, kExt1, "files", "", bag);
    for (std::size_t i = 0; i < t.files.size(); ++i) {
      const XMPExtRef& f = t.files[i];
      const std::string item = "files[" + std::to_string(i + 1) + "]";
      Set(x, kExt2, item, "", XMP_PROP_VALUE_IS_STRUCT);
      Set(x, kExt2, item + "/zrExtF:instanceID", f.instanceID);
      Set(x, kExt2, item + "/zrExtF:renditionClass", f.renditionClass);
      xmp_set_property_int32(x, kExt2.c_str(), (item + "/zrExtF:pagenr").c_str(), f.pageNr, 0);
      Set(x, kExt2, item + "/zrExtF:type", f.type);
      xmp_set_property_int32(x, kExt2.c_str(), (item + "/zrExtF:count").c_str(), f.count, 0);
      Set(x, kExt1, item, "", XMP_PROP_VALUE_IS_STRUCT);
      Set(x, kExt1, item + "/stRef:instanceID", f.instanceID);
      Set(x, kExt1, item + "/stRef:renditionClass", f.renditionClass);
    }
    Set(x, kFontL, "fonts", "", bag);
    for (std::size_t i = 0; i < t.fonts.size(); ++i) {
      const XMPFont& f = t.fonts[i];
      const std::string item = "fonts[" + std::to_string(i + 1) + "]";
      Set(x, kFontL, item, "", XMP_PROP_VALUE_IS_STRUCT);
      Set(x, kFontL, item + "/zrFont:name", f.name);
      Set(x, kFontL, item + "/zrFont:type", f.type);
      Set(x, kFontL, item + "/zrFont:location", f.location);
      Set(x, kFontL, item + "/zrFont:fontfile", f.fontFile);
      xmp_set_property_bool(x, kFontL.c_str(), (item + "/zrFont:protection").c_str(), f.protection, 0);
    }
    XmpStringPtr packet = xmp_string_new();
    xmp_serialize(x, packet, 0, 0);
    // A fresh document, so that the reads below go through the parsed packet.
    XmpPtr back = xmp_new_empty();
    xmp_parse(back, xmp_string_cstr(packet), xmp_string_len(packet));
    // One string reused by all the text reads of this pass, which saves an allocation for each
    // property.
    XmpStringPtr s = xmp_string_new();
    std::vector<XMPInk> inks;
    // The loop has no upper bound: it ends at the first index without a name or a type. With 2000
    // inks that is n = 2001, so each pass also pays for one failed look-up.
    for (int n = 1;; ++n) {
      const std::string item = "inks/*[" + std::to_string(n) + "]/", cov = "coverage/*[" + std::to_string(n) + "]/";
      XMPInk ink;
      if (!Get(back, s, kGr, item + "zrInk:name", ink.name) || !Get(back, s, kGr, item + "zrInk:type", ink.type)) break;
      // From here on a missing field does not end the loop; the ink just keeps its initial value
      // for it.
      Get(back, s, kGr, item + "zrInk:book", ink.book);
      Get(back, s, kGr, item + "zrInk:zrname", ink.zrName);
      Real(back, kGr, item + "zrInk:frequency", ink.frequency);
      Real(back, kGr, item + "zrInk:angle", ink.angle);
      Get(back, s, kGr, item + "zrInk:dotshape", ink.dotShape);
      Real(back, kGr, item + "zrInk:r", ink.red);
      Real(back, kGr, item + "zrInk:g", ink.green);
      Real(back, kGr, item + "zrInk:b", ink.blue);
      Get(back, s, kGr, item + "zrInk:attribute", ink.attribute);
      Get(back, s, kGr, item + "zrInk:printingmethod", ink.printingMethod);
      // Both numbers must be present for the ink to count as having coverage; without the
      // percentage the area is not even looked up.
      ink.hasCoverage = Real(back, kCov, cov + "zrInkCov:pct", ink.coveragePct) &&
                        Real(back, kCov, cov + "zrInkCov:mm2", ink.coverageMm2);
      inks.push_back(std::move(ink));
    }
    std::vector<XMPExtRef> files;
    for (int n = 1;; ++n) {
      const std::string item = "files/*[" + std::to_string(n) + "]/";
      XMPExtRef f;
      std::uint32_t bits = 0;
      // Instance ID, rendition class and page number are required, and the first one missing ends
      // the list. Type and count are read afterwards and may be absent.
      if (!Get(back, s, kExt2, item + "zrExtF:instanceID", f.instanceID) ||
          !Get(back, s, kExt2, item + "zrExtF:renditionClass", f.renditionClass) ||
          !xmp_get_property_int32(back, kExt2.c_str(), (item + "zrExtF:pagenr").c_str(), &f.pageNr, &bits))
        break;
      Get(back, s, kExt2, item + "zrExtF:type", f.type);
      xmp_get_property_int32(back, kExt2.c_str(), (item + "zrExtF:count").c_str(), &f.count, &bits);
      files.push_back(std::move(f));
    }
    std::vector<XMPFont> fonts;
    for (int n = 1;; ++n) {
      const std::string item = "fonts/*[" + std::to_string(n) + "]/";
      XMPFont f;
      std::uint32_t bits = 0;
      // All five font fields are required, so a font lacking any of them ends the list and shows
      // up in the count check below.
      if (!Get(back, s, kFontL, item + "zrFont:name", f.name) || !Get(back, s, kFontL, item + "zrFont:type", f.type) ||
          !Get(back, s, kFontL, item + "zrFont:location", f.location) ||
          !Get(back, s, kFontL, item + "zrFont:fontfile", f.fontFile) ||
          !xmp_get_property_bool(back, kFontL.c_str(), (item + "zrFont:protection").c_str(), &f.protection, &bits))
        break;
      fonts.push_back(std::move(f));
    }
    if (inks.size() != kInks || files.size() != kFiles || fonts.size() != kFonts) state.SkipWithError("read");
    benchmark::DoNotOptimize(inks.data());
    // Exempi's handles have no destructors, so both strings and both documents are released by
    // hand in every pass. That falls inside the timing, as the destruction of the two XMPJobMeta
    // objects does in the other benchmark.
    xmp_string_free(s);
    xmp_string_free(packet);
    xmp_free(back);
    xmp_free(x);
  }
}
BENCHMARK(BM_ExempiDirect)->Unit(benchmark::kMillisecond);

}  // namespace
