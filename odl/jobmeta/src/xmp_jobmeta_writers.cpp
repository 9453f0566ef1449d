// The writing side of the job-metadata object: the typed setters every writer uses, the
// standard properties of the document (PDF/X, identity) and the external-file patterns.
#include "jobmeta/xmp_jobmeta.h"
#include "xmp_jobmeta_internal.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>

using namespace xmp_jobmeta_detail;

namespace {

XmpPtr Meta(void* meta) { return static_cast<XmpPtr>(meta); }

// Turns a failed toolkit call into an exception. It must run directly after that call, since
// xmp_get_error reports the latest error and another call could replace it.
void Check(bool done) {
  if (!done) throw XMP_Error(xmp_get_error());
}

// Writes n in decimal with leading zeros up to width: 7 at width 3 gives 007. The width is a
// minimum, so 1234 at width 3 stays 1234.
std::string Padded(long n, int width) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%0*ld", width, n);
  return digits;
}

}  // namespace

// Besides plain texts this also makes the containers: an empty value with array or struct bits
// creates an empty array or structure, which later calls fill by path.
void XMPJobMeta::SetText(const char* ns, const std::string& path, const std::string& value, std::uint32_t bits) {
  const std::string uri = UriOf(ns);
  Check(xmp_set_property(Meta(meta_), uri.c_str(), path.c_str(), value.c_str(), bits));
}

void XMPJobMeta::SetBool(const char* ns, const std::string& path, bool value) {
  const std::string uri = UriOf(ns);
  Check(xmp_set_property_bool(Meta(meta_), uri.c_str(), path.c_str(), value, 0));
}

void XMPJobMeta::SetInt(const char* ns, const std::string& path, std::int32_t value) {
  const std::string uri = UriOf(ns);
  Check(xmp_set_property_int32(Meta(meta_), uri.c_str(), path.c_str(), value, 0));
}

// Unlike the setters around it, this one goes through SetRealProperty, so a failure is thrown as
// XMPErr_BadObject with the text in error_ and not with the toolkit's last error code.
void XMPJobMeta::SetReal(const char* ns, const std::string& path, double value) {
  if (!SetRealProperty(UriOf(ns), path, value)) throw XMP_Error(XMPErr_BadObject, error_);
}

void XMPJobMeta::SetFloat(const char* ns, const std::string& path, double value) {
  const std::string uri = UriOf(ns);
  Check(xmp_set_property_float(Meta(meta_), uri.c_str(), path.c_str(), value, 0));
}

void XMPJobMeta::Delete(const char* ns, const std::string& path) {
  const std::string uri = UriOf(ns);
  // Deleting what is not there is no error; a bad path is.
  if (!xmp_delete_property(Meta(meta_), uri.c_str(), path.c_str()) && xmp_get_error() != 0)
    throw XMP_Error(xmp_get_error());
}

// Starts an array afresh. Without the delete, writing three items over five would leave the old
// fourth and fifth in place. With no items to follow, an empty array remains, which is how the
// callers store an empty list.
void XMPJobMeta::NewArray(const char* ns, const std::string& path, std::uint32_t bits) {
  Delete(ns, path);
  SetText(ns, path, "", bits);
}

bool XMPJobMeta::Has(const char* ns, const std::string& path) {
  const std::string uri = UriOf(ns);
  return xmp_has_property(Meta(meta_), uri.c_str(), path.c_str());
}

void XMPJobMeta::SetDefaultText(const char* ns, const std::string& path, const std::string& value) {
  // The x-default item is set in place when there is one, so that the other languages keep
  // their texts (the toolkit's own setter may copy the value into another language).
  // The item is set by its index: set through a language selector, the toolkit also changes
  // items that held the same text.
  const std::uint32_t n = DefaultItem(ns, path);
  if (n > 0) {
    SetText(ns, ItemPath(path, n), value);
    return;
  }
  // No default text yet: here the toolkit adds the x-default item, and the array as well if the
  // property is missing.
  const std::string uri = UriOf(ns);
  Check(xmp_set_localized_text(Meta(meta_), uri.c_str(), path.c_str(), "", "x-default", value.c_str(), 0));
}

// The index of the x-default item of an alternative-language array, 0 when there is none.
std::uint32_t XMPJobMeta::DefaultItem(const char* ns, const std::string& path) {
  const std::string uri = UriOf(ns);
  // Indexes start at 1 and have no gaps, so the first missing item marks the end and 0 is free to
  // mean none; kMaxItems bounds the walk in any case.
  for (std::uint32_t n = 1; n <= kMaxItems; ++n) {
    const std::string item = ItemPath(path, n);
    if (!Has(ns, item)) break;
    Str lang;
    std::uint32_t bits = 0;
    // The language is a qualifier of the item, hence the ?xml:lang step in the path. An item
    // without a readable language is passed over.
    if (xmp_get_property(Meta(meta_), uri.c_str(), (item + "/?xml:lang").c_str(), lang.s, &bits) &&
        lang.text() == "x-default")
      return n;
  }
  return 0;
}

void XMPJobMeta::DeleteDefaultText(const char* ns, const std::string& path) {
  const std::uint32_t n = DefaultItem(ns, path);
  if (n == 0) return;
  // The items after n move down by one, so testing item 1 afterwards tells whether any language is
  // left. An array of x-default and de keeps de; with x-default alone the whole property goes.
  Delete(ns, ItemPath(path, n));
  if (!Has(ns, ItemPath(path, 1))) Delete(ns, path);  // no language left
}

// The record is taken as the complete state: an empty text, or trapped without hasTrapped, removes
// its property rather than leaving the old value. That differs from the block writers, where empty
// means no change.
bool XMPJobMeta::WritePDFX(const XMPPDFXInfo& info) {
  if (!Ready()) return false;
  // The lambda can only return true or throw, so a false result comes from Caught. The writers
  // below share this form.
  return Caught([&] {
    if (!info.producer.empty())
      SetText(kPdf, "Producer", info.producer);
    else
      Delete(kPdf, "Producer");
    if (!info.gtsPDFXVersion.empty())
      SetText(kPdfxId, "GTS_PDFXVersion", info.gtsPDFXVersion);
    else
      Delete(kPdfxId, "GTS_PDFXVersion");
    // A new title replaces the x-default text alone, whereas an empty one removes the title in all
    // its languages.
    if (!info.title.empty())
      SetDefaultText(kDublinCore, "title", info.title);
    else
      Delete(kDublinCore, "title");
    // The separate flag tells an explicit false, which is stored, from no statement at all, which
    // deletes the property.
    if (info.hasTrapped)
      SetBool(kPdf, "Trapped", info.trapped);
    else
      Delete(kPdf, "Trapped");
    return true;
  });
}

// Each of the four identity properties is either set or, when its text is empty, deleted, so a
// successful write leaves no identifier of an earlier one.
bool XMPJobMeta::WriteDocumentID(const XMPDocumentIdentity& identity) {
  if (!Ready()) return false;
  return Caught([&] {
    const std::pair<const char*, const std::string*> fields[] = {{"DocumentID", &identity.documentID},
                                                                 {"VersionID", &identity.versionID},
                                                                 {"DerivedFrom", &identity.derivedFrom},
                                                                 {"RenditionClass", &identity.renditionClass}};
    for (const auto& [name, value] : fields) {
      if (!value->empty())
        SetText(kMediaManagement, name, *value);
      else
        Delete(kMediaManagement, name);
    }
    return true;
  });
}

// The output is emptied before the Ready() test, so entries from an earlier read are gone even
// when the call fails.
bool XMPJobMeta::ReadExtFilesV1(std::vector<XMPExtRef>& out) {
  out.clear();
  if (!Ready()) return false;
  return Caught([&] { return ReadRefList("zrExtFL", out); });
}

// Writes the short form of the list: instance ID and rendition class, without type, page number
// and count. WriteExtFiles calls it after its own list with the same entries.
bool XMPJobMeta::WriteExtFilesV1(const std::vector<XMPExtRef>& files) {
  if (!Ready()) return false;
  return Caught([&] {
    NewArray("zrExtFL", "files", XMP_PROP_VALUE_IS_ARRAY);
    for (std::size_t i = 0; i < files.size(); ++i) {
      // Items are added in rising order from 1, since the toolkit makes a new item only right
      // behind the last one. The structure is made before its fields.
      const std::string item = ItemPath("files", i + 1);
      SetText("zrExtFL", item, "", XMP_PROP_VALUE_IS_STRUCT);
      SetText("zrExtFL", item + "/stRef:instanceID", files[i].instanceID);
      SetText("zrExtFL", item + "/stRef:renditionClass", files[i].renditionClass);
    }
    return true;
  });
}

// Folds numbered image files into patterns, one for each run of consecutive numbers with the same
// prefix, digit count and extension. The images file:/a/p_001.tif, file:/a/p_002.tif and
// file:/a/p_005.tif give files:/a/p_*.tif#001-002 with count 2 and file:/a/p_005.tif with count 1.
// Entries that do not qualify come first in the result, in input order; the groups follow in order
// of first appearance.
std::vector<XMPExtRef> XMPCompressExtRefs(const std::vector<XMPExtRef>& in) {
  struct Group {
    std::string prefix, extension;
    int width;
    XMPExtRef first;
    std::vector<long> numbers;
  };
  std::vector<XMPExtRef> out;
  std::vector<Group> groups;
  for (const XMPExtRef& ref : in) {
    const std::string& id = ref.instanceID;
    const std::size_t under = id.rfind('_');
    // Only images with page number 0 are folded, because the folded entry is given page 0;
    // everything else goes through unchanged.
    if (ref.type != "image" || ref.pageNr != 0 || under == std::string::npos) {
      out.push_back(ref);
      continue;
    }
    // The digits must lie between the last underscore and the only dot after it. In p_001.tar.gz
    // the first and last dot differ, so the name is not folded.
    const std::size_t dot = id.find('.', under), lastDot = id.rfind('.');
    // A missing dot gives width 0, which fails the next test before dot is used as an offset.
    const std::size_t width = dot == std::string::npos ? 0 : dot - under - 1;
    // Nine digits reach at most 999999999, which fits even a 32-bit long, so stol below cannot
    // overflow.
    const bool digits = width >= 3 && width <= 9 && dot == lastDot &&
                        std::all_of(id.begin() + static_cast<long>(under) + 1, id.begin() + static_cast<long>(dot),
                                    [](char c) { return c >= '0' && c <= '9'; });
    // A name whose prefix or extension passes the group's capacity is left as it is.
    if (!digits || under + 1 > 511 || id.size() - dot > 15) {
      out.push_back(ref);
      continue;
    }
    // The prefix keeps its underscore and the extension its dot, so joining prefix, padded number
    // and extension gives back the exact name.
    const std::string prefix = id.substr(0, under + 1), extension = id.substr(dot);
    const long number = std::stol(id.substr(under + 1, width));
    // The width is part of the key: p_001.tif and p_0002.tif fall into different groups, since a
    // pattern has one number width for all its files.
    auto group = std::find_if(groups.begin(), groups.end(), [&](const Group& g) {
      return g.width == static_cast<int>(width) && g.prefix == prefix && g.extension == extension;
    });
    if (group == groups.end()) {
      groups.push_back(Group{prefix, extension, static_cast<int>(width), ref, {}});
      group = groups.end() - 1;
    }
    group->numbers.push_back(number);
  }
  for (Group& g : groups) {
    std::sort(g.numbers.begin(), g.numbers.end());
    // The pattern has files: as its own scheme, so a leading file: has to go; a single file below
    // keeps the full prefix.
    const std::string bare = g.prefix.rfind("file:", 0) == 0 ? g.prefix.substr(5) : g.prefix;
    for (std::size_t i = 0; i < g.numbers.size();) {
      // j ends one past the run. The numbers 1, 2, 3, 7 give the runs 1-3 and 7. A repeated number
      // ends a run too, so 5, 5, 6 gives 5 and then 5-6.
      std::size_t j = i + 1;
      while (j < g.numbers.size() && g.numbers[j] == g.numbers[j - 1] + 1) ++j;
      XMPExtRef ref;
      ref.renditionClass = g.first.renditionClass;
      ref.type = g.first.type;
      ref.pageNr = 0;
      const long first = g.numbers[i], last = g.numbers[j - 1];
      if (j - i == 1) {
        ref.instanceID = g.prefix + Padded(first, g.width) + g.extension;
        ref.count = 1;
      } else {
        ref.instanceID =
            "files:" + bare + "*" + g.extension + "#" + Padded(first, g.width) + "-" + Padded(last, g.width);
        ref.count = static_cast<std::int32_t>(last - first + 1);
      }
      out.push_back(std::move(ref));
      i = j;
    }
  }
  return out;
}

// Inks with their coverage, ink properties and the colour profile.

bool XMPJobMeta::WriteColorProfile(const XMPColorProfile& profile) {
  if (!Ready()) return false;
  static const char* const kLocations[] = {"Untagged", "PDFOutputIntent", "ZREmbedded", "ZRDatabase", "System"};
  // The check comes before the first write, so a location outside the list leaves the stored
  // profile as it was. The comparison is exact, including case.
  if (std::find_if(std::begin(kLocations), std::end(kLocations),
                   [&](const char* l) { return profile.location == l; }) == std::end(kLocations)) {
    error_ = "Illegal value for profile location";
    return false;
  }
  return Caught([&] {
    SetText("zrGr", "colorprofloc", profile.location);
    // For Untagged a name the caller passed along is dropped and an empty text is stored, which
    // also overwrites the name of an earlier profile.
    SetText("zrGr", "colorprofname", profile.location == "Untagged" ? std::string() : profile.name);
    SetText("zrGr", "colorprofdesc", profile.description);
    return true;
  });
}

// Fills two ordered arrays side by side, the inks and their coverage; entries with the same index
// belong together.
bool XMPJobMeta::WriteInks(const std::vector<XMPInk>& inks, bool withBookNames) {
  if (!Ready()) return false;
  return Caught([&] {
    NewArray("zrGr", "inks", XMP_PROP_VALUE_IS_ARRAY | XMP_PROP_ARRAY_IS_ORDERED);
    NewArray("zrInkCovL", "coverage", XMP_PROP_VALUE_IS_ARRAY | XMP_PROP_ARRAY_IS_ORDERED);
    for (std::size_t i = 0; i < inks.size(); ++i) {
      const XMPInk& ink = inks[i];
      const std::string item = ItemPath("inks", i + 1), cov = ItemPath("coverage", i + 1);
      SetText("zrGr", item, "", XMP_PROP_VALUE_IS_STRUCT);
      // The coverage item is made even for an ink without coverage. If the first of two inks has
      // none, the second still lands in coverage item 2 and the indexes match.
      SetText("zrInkCovL", cov, "", XMP_PROP_VALUE_IS_STRUCT);
      SetText("zrGr", item + "/zrInk:name", ink.name);
      SetText("zrGr", item + "/zrInk:type", ink.type);
      if (withBookNames) {
        SetText("zrGr", item + "/zrInk:book", ink.book);
        SetText("zrGr", item + "/zrInk:zrname", ink.zrName);
      }
      SetReal("zrGr", item + "/zrInk:frequency", ink.frequency);
      SetReal("zrGr", item + "/zrInk:angle", ink.angle);
      SetText("zrGr", item + "/zrInk:dotshape", ink.dotShape);
      SetReal("zrGr", item + "/zrInk:r", ink.red);
      SetReal("zrGr", item + "/zrInk:g", ink.green);
      SetReal("zrGr", item + "/zrInk:b", ink.blue);
      // The attribute omask is not stored under that name: it becomes normal plus a separate omask
      // flag. For other attributes the flag is left out rather than set to false.
      if (ink.attribute != "omask") {
        SetText("zrGr", item + "/zrInk:attribute", ink.attribute);
      } else {
        SetText("zrGr", item + "/zrInk:attribute", "normal");
        SetBool("zrGr", item + "/zrInk:omask", true);
      }
      SetText("zrGr", item + "/zrInk:printingmethod", ink.printingMethod);
      if (ink.hasCoverage) {
        SetReal("zrInkCovL", cov + "/zrInkCov:pct", ink.coveragePct);
        SetReal("zrInkCovL", cov + "/zrInkCov:mm2", ink.coverageMm2);
      }
    }
    return true;
  });
}

// Rewrites the whole list. Each item has a name, even an empty one, while an empty book, type or
// printing method gets no property.
bool XMPJobMeta::WriteInkProperties(const std::vector<XMPInkProperty>& properties) {
  if (!Ready()) return false;
  return Caught([&] {
    NewArray("zrGr", "inkproperties", XMP_PROP_VALUE_IS_ARRAY | XMP_PROP_ARRAY_IS_ORDERED);
    for (std::size_t i = 0; i < properties.size(); ++i) {
      const XMPInkProperty& p = properties[i];
      const std::string item = ItemPath("inkproperties", i + 1);
      SetText("zrGr", item, "", XMP_PROP_VALUE_IS_STRUCT);
      SetText("zrGr", item + "/zrInk:name", p.name);
      if (!p.book.empty()) SetText("zrGr", item + "/zrInk:book", p.book);
      if (!p.type.empty()) SetText("zrGr", item + "/zrInk:type", p.type);
      if (!p.printingMethod.empty()) SetText("zrGr", item + "/zrInk:printingmethod", p.printingMethod);
    }
    return true;
  });
}

// External files, fonts, CAD files and the CAD registration.

bool XMPJobMeta::WriteExtFiles(const std::vector<XMPExtRef>& files, bool raw) {
  if (!Ready()) return false;
  // With raw the caller's entries are stored one for one; otherwise numbered images are folded
  // first, so the stored list can be shorter than files and in another order.
  const std::vector<XMPExtRef> entries = raw ? files : XMPCompressExtRefs(files);
  const bool written = Caught([&] {
    NewArray("zrExtFL2", "files", XMP_PROP_VALUE_IS_ARRAY);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const XMPExtRef& f = entries[i];
      const std::string item = ItemPath("files", i + 1);
      SetText("zrExtFL2", item, "", XMP_PROP_VALUE_IS_STRUCT);
      SetText("zrExtFL2", item + "/zrExtF:instanceID", f.instanceID);
      SetText("zrExtFL2", item + "/zrExtF:renditionClass", f.renditionClass);
      SetInt("zrExtFL2", item + "/zrExtF:pagenr", f.pageNr);
      SetText("zrExtFL2", item + "/zrExtF:type", f.type);
      SetInt("zrExtFL2", item + "/zrExtF:count", f.count);
    }
    return true;
  });
  if (!written) return false;
  // The second list gets the same entries, folded or not, so both match item for item. It is
  // written only after the first has succeeded; if it fails, the call returns false although the
  // first list was already written.
  return WriteExtFilesV1(entries);
}

bool XMPJobMeta::WriteFonts(const std::vector<XMPFont>& fonts) {
  if (!Ready()) return false;
  // Sorts a copy and leaves the caller's list alone. The stored order then follows from the fonts
  // and not from how they were collected; duplicates are kept.
  std::vector<XMPFont> sorted = fonts;
  std::stable_sort(sorted.begin(), sorted.end());
  return Caught([&] {
    NewArray("zrFontL", "fonts", XMP_PROP_VALUE_IS_ARRAY);
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      const XMPFont& f = sorted[i];
      const std::string item = ItemPath("fonts", i + 1);
      SetText("zrFontL", item, "", XMP_PROP_VALUE_IS_STRUCT);
      SetText("zrFontL", item + "/zrFont:name", f.name);
      SetText("zrFontL", item + "/zrFont:type", f.type);
      SetText("zrFontL", item + "/zrFont:location", f.location);
      SetText("zrFontL", item + "/zrFont:fontfile", f.fontFile);
      SetBool("zrFontL", item + "/zrFont:protection", f.protection);
    }
    return true;
  });
}

bool XMPJobMeta::WriteCADFiles(const std::vector<XMPExtRef>& files) {
  if (!Ready()) return false;
  return Caught([&] {
    NewArray("zrCadL", "files", XMP_PROP_VALUE_IS_ARRAY);
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string item = ItemPath("files", i + 1);
      SetText("zrCadL", item, "", XMP_PROP_VALUE_IS_STRUCT);
      SetText("zrCadL", item + "/stRef:instanceID", files[i].instanceID);
      SetText("zrCadL", item + "/stRef:renditionClass", files[i].renditionClass);
    }
    return true;
  });
}

// There is one registration, so its properties are overwritten in place; empty texts and zeros are
// stored as such.
bool XMPJobMeta::WriteCADRegistration(const XMPCADRegistration& reg) {
  if (!Ready()) return false;
  return Caught([&] {
    SetText("zrCadReg", "instanceID", reg.instanceID);
    SetText("zrCadReg", "renditionClass", reg.renditionClass);
    SetText("zrCadReg", "stationname", reg.stationName);
    SetInt("zrCadReg", "orientation", reg.orientation);
    SetReal("zrCadReg", "orgX", reg.orgX);
    SetReal("zrCadReg", "orgY", reg.orgY);
    return true;
  });
}

// Tarnodes and the smart id.

bool XMPJobMeta::WriteTarnodes(const std::vector<XMPTarnode>& tarnodes) {
  if (!Ready()) return false;
  return Caught([&] {
    const char* s = "zrBarcL";
    // The array is replaced as a whole, so a property left out below is truly absent and cannot be
    // a leftover of an earlier item.
    NewArray(s, "tarnodes", XMP_PROP_VALUE_IS_ARRAY);
    for (std::size_t i = 0; i < tarnodes.size(); ++i) {
      const XMPTarnode& t = tarnodes[i];
      const std::string item = ItemPath("tarnodes", i + 1);
      SetText(s, item, "", XMP_PROP_VALUE_IS_STRUCT);
      SetText(s, item + "/zrBarc:Type", t.type);
      if (!t.symbolType.empty()) SetText(s, item + "/zrBarc:SymbolType", t.symbolType);
      SetText(s, item + "/zrBarc:Code", t.code);
      if (!t.code2.empty()) SetText(s, item + "/zrBarc:Code2", t.code2);
      // Here 0 stands for no resolution and is not stored. The two corrections have flags instead,
      // so a correction of 0 can be stored.
      if (t.resolution != 0) SetReal(s, item + "/zrBarc:Resolution", t.resolution);
      if (t.hasBarWidthReduction) SetReal(s, item + "/zrBarc:BarWidthReduction", t.barWidthReduction);
      if (t.hasDeviceCompensation) SetReal(s, item + "/zrBarc:DeviceCompensation", t.deviceCompensation);
      // An item has either the magnification or narrow and ratio, never both; the equality of
      // XMPTarnode follows the same split.
      if (t.magnificationSpecified) {
        SetReal(s, item + "/zrBarc:Magnification", t.magnification);
      } else {
        SetReal(s, item + "/zrBarc:Narrow", t.narrow);
        SetReal(s, item + "/zrBarc:Ratio", t.ratio);
      }
    }
    return true;
  });
}

// An empty id is stored as an empty text; the property is not deleted.
bool XMPJobMeta::WriteSmartID(const std::string& id) {
  if (!Ready()) return false;
  return Caught([&] {
    SetText("zrSmartID", "id", id);
    return true;
  });
}

// Sides, layers, page ranges and page sizes.

bool XMPJobMeta::WriteSides(const std::string& sides) {
  if (!Ready()) return false;
  return Caught([&] {
    SetText("zrGr", "sides", sides);
    return true;
  });
}

// The array is an ordered one, so the sequence of layers is part of the data: layers[0] becomes
// item 1.
bool XMPJobMeta::WriteLayers(const std::vector<XMPLayer>& layers) {
  if (!Ready()) return false;
  return Caught([&] {
    NewArray("zrLayL", "layers", XMP_PROP_VALUE_IS_ARRAY | XMP_PROP_ARRAY_IS_ORDERED);
    for (std::size_t i = 0; i < layers.size(); ++i) {
      const std::string item = ItemPath("layers", i + 1);
      SetText("zrLayL", item, "", XMP_PROP_VALUE_IS_STRUCT);
      SetText("zrLayL", item + "/zrLay:name", layers[i].name);
      SetBool("zrLayL", item + "/zrLay:printable", layers[i].printable);
      SetBool("zrLayL", item + "/zrLay:locked", layers[i].locked);
    }
    return true;
  });
}

bool XMPJobMeta::WritePageList(const std::vector<XMPPageRange>& ranges) {
  if (!Ready()) return false;
  return Caught([&] {
    NewArray("zrPagL", "pagelist", XMP_PROP_VALUE_IS_ARRAY | XMP_PROP_ARRAY_IS_ORDERED);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      const std::string item = ItemPath("pagelist", i + 1);
      SetText("zrPagL", item, "", XMP_PROP_VALUE_IS_STRUCT);
      SetInt("zrPagL", item + "/zrPag:start", ranges[i].start);
      SetInt("zrPagL", item + "/zrPag:end", ranges[i].end);
      // The inner array is made even for a range without inks, so such a range has an empty list.
      // It needs no delete, as the outer array was made anew.
      SetText("zrPagL", item + "/zrPag:inks", "", XMP_PROP_VALUE_IS_ARRAY | XMP_PROP_ARRAY_IS_ORDERED);
      for (std::size_t k = 0; k < ranges[i].inks.size(); ++k)
        SetInt("zrPagL", ItemPath(item + "/zrPag:inks", k + 1), ranges[i].inks[k]);
    }
    return true;
  });
}

bool XMPJobMeta::WritePageSizeList(const std::vector<XMPPageSizeRange>& ranges) {
  if (!Ready()) return false;
  return Caught([&] {
    NewArray("zrPagL", "pagesizelist", XMP_PROP_VALUE_IS_ARRAY | XMP_PROP_ARRAY_IS_ORDERED);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      const XMPPageSizeRange& r = ranges[i];
      const std::string item = ItemPath("pagesizelist", i + 1);
      SetText("zrPagL", item, "", XMP_PROP_VALUE_IS_STRUCT);
      SetInt("zrPagL", item + "/zrPag:start", r.start);
      SetInt("zrPagL", item + "/zrPag:end", r.end);
      // The size fields keep the zrGr prefix inside a zrPagL structure. They have the names that
      // WriteSizes uses at the top level, apart from unit, which is units there.
      SetFloat("zrPagL", item + "/zrGr:vsize", r.vsize);
      SetFloat("zrPagL", item + "/zrGr:hsize", r.hsize);
      SetFloat("zrPagL", item + "/zrGr:margtop", r.margtop);
      SetFloat("zrPagL", item + "/zrGr:margbot", r.margbot);
      SetFloat("zrPagL", item + "/zrGr:margleft", r.margleft);
      SetFloat("zrPagL", item + "/zrGr:margright", r.margright);
      SetText("zrPagL", item + "/zrGr:unit", r.units);
    }
    return true;
  });
}

// Identity, derivation, job reference, product, basic and comment properties.

namespace {

// The current local time as an XMP date ("%4d-%02d-%02dT%02d:%02d:%02d" and the zone offset).
std::string Now() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  const long offset = local.tm_gmtoff / 60;
  // The sign is printed on its own, so hours and minutes must come from a positive number. An
  // offset of -12600 seconds is -210 minutes and prints as -03:30; at -30 minutes the division
  // alone would give hour 0 and lose the sign.
  const long zone = offset < 0 ? -offset : offset;
  char text[64];
  // tm_year counts from 1900 and tm_mon from 0, hence the additions.
  std::snprintf(text, sizeof text, "%4d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, offset < 0 ? '-' : '+', zone / 60, zone % 60);
  return text;
}

}  // namespace

// The block writers' rule for one text: empty leaves the property, one blank deletes it, "now"
// in a date field is the call's instant, any other text is stored.
void XMPJobMeta::BlockText(const char* ns, const std::string& path, const std::string& text, const std::string* now) {
  if (text.empty()) return;
  if (text == " ") {
    Delete(ns, path);
    return;
  }
  // The callers pass the instant for date fields alone, so in other fields the word now is stored
  // as ordinary text. Two blanks would be stored too, as only a single one deletes.
  SetText(ns, path, now && text == "now" ? *now : text);
}

// Version 0 means none and removes the property; other numbers are stored.
bool XMPJobMeta::WriteVersion(std::int32_t version) {
  if (!Ready()) return false;
  return Caught([&] {
    if (version == 0)
      Delete("zrPDFNat", "version");
    else
      SetInt("zrPDFNat", "version", version);
    return true;
  });
}

bool XMPJobMeta::WriteType(const std::string& type) {
  if (!Ready()) return false;
  return Caught([&] {
    SetText("zrPDFNat", "type", type);
    return true;
  });
}

// This text stands beside the number of WriteVersion in the same namespace, and neither writer
// touches the other's property.
bool XMPJobMeta::WriteDrumvexVersion(const std::string& version) {
  if (!Ready()) return false;
  return Caught([&] {
    SetText("zrPDFNat", "drumvexversion", version);
    return true;
  });
}

// Updates the structure in place: it is created only when missing, so fields other than the two
// set here are kept. It is separate from the plain DerivedFrom text that WriteDocumentID sets in
// the kMediaManagement namespace.
bool XMPJobMeta::WriteDerivedFrom(const XMPExtRef& ref) {
  if (!Ready()) return false;
  return Caught([&] {
    if (!Has("zrPrF", "DerivedFrom")) SetText("zrPrF", "DerivedFrom", "", XMP_PROP_VALUE_IS_STRUCT);
    SetText("zrPrF", "DerivedFrom/stRef:instanceID", ref.instanceID);
    SetText("zrPrF", "DerivedFrom/stRef:renditionClass", ref.renditionClass);
    return true;
  });
}

// Updates only the first job of the JobRef array; further items stay. The order ids and the
// description go to zrJob. All six texts follow the BlockText rule, so empty ones change nothing.
bool XMPJobMeta::WriteJobRef(const XMPJobRef& job) {
  if (!Ready()) return false;
  return Caught([&] {
    const std::string item = ItemPath("JobRef", 1);
    // Array and item are made before the fields are set. The second branch covers an array that is
    // present but empty; when item 1 is there, nothing is created and its other fields remain.
    if (!Has(kBasicJob, "JobRef")) {
      SetText(kBasicJob, "JobRef", "", XMP_PROP_VALUE_IS_ARRAY);
      SetText(kBasicJob, item, "", XMP_PROP_VALUE_IS_STRUCT);
    } else if (!Has(kBasicJob, item)) {
      SetText(kBasicJob, item, "", XMP_PROP_VALUE_IS_STRUCT);
    }
    BlockText(kBasicJob, item + "/stLoc:name", job.name);
    BlockText(kBasicJob, item + "/stLoc:id", job.id);
    BlockText(kBasicJob, item + "/stLoc:url", job.url);
    BlockText("zrJob", "orderid", job.orderId);
    BlockText("zrJob", "suborderid", job.subOrderId);
    BlockText("zrJob", "description", job.description);
    return true;
  });
}

// The texts go through BlockText, so a record with just prodName filled changes that one property,
// and a single blank in partId deletes partid alone.
bool XMPJobMeta::WriteProduct(const XMPProduct& product) {
  if (!Ready()) return false;
  return Caught([&] {
    BlockText("zrProd", "id", product.id);
    BlockText("zrProd", "prodname", product.prodName);
    BlockText("zrProd", "prodid", product.prodId);
    BlockText("zrProd", "proddescription", product.prodDescription);
    BlockText("zrProd", "partid", product.partId);
    BlockText("zrProd", "prodpartname", product.prodPartName);
    BlockText("zrProd", "prodpartid", product.prodPartId);
    return true;
  });
}

bool XMPJobMeta::WriteBasic(const XMPBasic& basic) {
  // The instant is taken once, so create, metadata and modify dates that all say now get the same
  // second even if the clock moves on during the writes.
  const std::string now = Now();
  if (!Ready()) return false;
  return Caught([&] {
    BlockText(kXmpBasic, "BaseURL", basic.baseURL);
    BlockText(kXmpBasic, "CreateDate", basic.createDate, &now);
    BlockText(kXmpBasic, "CreatorTool", basic.creatorTool);
    // The description is the x-default item; the other languages are kept.
    if (basic.description == " ")
      DeleteDefaultText(kXmpBasic, "Description");
    else if (!basic.description.empty())
      SetDefaultText(kXmpBasic, "Description", basic.description);
    BlockText(kXmpBasic, "MetadataDate", basic.metadataDate, &now);
    BlockText(kXmpBasic, "ModifyDate", basic.modifyDate, &now);
    return true;
  });
}

// Partial updates work as in WriteBasic, but here modifyDate is the one field in which now stands
// for the time.
bool XMPJobMeta::WriteComments(const XMPComments& comments) {
  const std::string now = Now();
  if (!Ready()) return false;
  return Caught([&] {
    BlockText(kVersionType, "comments", comments.comments);
    BlockText(kVersionType, "modifyDate", comments.modifyDate, &now);
    BlockText(kVersionType, "modifier", comments.modifier);
    BlockText(kVersionType, "version", comments.version);
    return true;
  });
}

// Graphics information: pages, trapping, screen registration and the page size.

bool XMPJobMeta::WriteNrPages(std::int32_t count) {
  if (!Ready()) return false;
  // A count of 0 is stored as 0, not removed as in WriteVersion.
  return Caught([&] {
    SetInt("zrGr", "nrpages", count);
    return true;
  });
}

bool XMPJobMeta::WriteStartLogPage(std::int32_t number) {
  if (!Ready()) return false;
  return Caught([&] {
    SetInt("zrGr", "startlogpage", number);
    return true;
  });
}

// Sets the flag in zrGr. The Trapped property in the kPdf namespace belongs to WritePDFX and is
// not changed here, so a caller that needs both has to make both calls.
bool XMPJobMeta::WriteTrapped(bool trapped) {
  if (!Ready()) return false;
  return Caught([&] {
    SetBool("zrGr", "trapped", trapped);
    return true;
  });
}

bool XMPJobMeta::WriteScreenReg(bool screenReg) {
  if (!Ready()) return false;
  return Caught([&] {
    SetBool("zrGr", "screenreg", screenReg);
    return true;
  });
}

// The properties are set in place and zeros are stored, so a record filled only in part still
// overwrites all the earlier values.
bool XMPJobMeta::WriteSizes(const XMPSizes& sizes) {
  if (!Ready()) return false;
  return Caught([&] {
    SetText("zrGr", "units", sizes.units);
    const std::pair<const char*, double> reals[] = {{"vsize", sizes.vsize},       {"hsize", sizes.hsize},
                                                    {"margtop", sizes.margtop},   {"margbot", sizes.margbot},
                                                    {"margleft", sizes.margleft}, {"margright", sizes.margright},
                                                    {"vshrink", sizes.vshrink},   {"hshrink", sizes.hshrink}};
    for (const auto& [name, value] : reals) SetReal("zrGr", name, value);
    SetBool("zrGr", "readerspread", sizes.readerSpread);
    return true;
  });
}

// The digital-job version and smart names.

bool XMPJobMeta::WriteDigJobVersion(std::int32_t version) {
  if (!Ready()) return false;
  // Version 0 is stored here, in contrast to WriteVersion and WriteVDPVersion, where it deletes
  // the property.
  return Caught([&] {
    SetInt("zrDigJob", "version", version);
    return true;
  });
}

// Names are not used as keys: two entries with the same name give two items.
bool XMPJobMeta::WriteSmartNames(const std::vector<XMPSmartName>& names) {
  if (!Ready()) return false;
  return Caught([&] {
    NewArray("zrSmNameL", "smartnames", XMP_PROP_VALUE_IS_ARRAY);
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string item = ItemPath("smartnames", i + 1);
      SetText("zrSmNameL", item, "", XMP_PROP_VALUE_IS_STRUCT);
      SetText("zrSmNameL", item + "/zrSmName:name", names[i].name);
      SetText("zrSmNameL", item + "/zrSmName:value", names[i].value);
    }
    return true;
  });
}

// Step-and-repeat and imposition surfaces.

bool XMPJobMeta::WriteRepeats(const std::vector<XMPRepeat>& repeats) {
  if (!Ready()) return false;
  return Caught([&] {
    const char* s = "zrSrLayout";
    NewArray(s, "repeats", XMP_PROP_VALUE_IS_ARRAY);
    for (std::size_t i = 0; i < repeats.size(); ++i) {
      const XMPRepeat& r = repeats[i];
      const std::string item = ItemPath("repeats", i + 1);
      SetText(s, item, "", XMP_PROP_VALUE_IS_STRUCT);
      SetText(s, item + "/zrSRRep:type", r.type);
      SetText(s, item + "/zrSRRep:name", r.name);
      // The type decides which extra fields an item has: die gets a station name, grid gets vnr
      // and hnr, and any other type gets neither. A die with vnr 4 therefore stores no vnr.
      if (r.type == "die") {
        SetText(s, item + "/zrSRRep:stationname", r.stationName);
      } else if (r.type == "grid") {
        SetInt(s, item + "/zrSRRep:vnr", r.vnr);
        SetInt(s, item + "/zrSRRep:hnr", r.hnr);
      }
      SetText(s, item + "/zrSRRep:front", r.front);
      SetInt(s, item + "/zrSRRep:frontpage", r.frontPage);
      SetText(s, item + "/zrSRRep:back", r.back);
      SetInt(s, item + "/zrSRRep:backpage", r.backPage);
      SetInt(s, item + "/zrSRRep:count", r.count);
    }
    return true;
  });
}

// Builds a tree three arrays deep: surfaces, the plates of each, and the versions of each plate.
// In XMP path form a version is surfaces[1]/zrSurf:plates[2]/zrPlate:versions[1], and the loops
// make each container before what it holds.
bool XMPJobMeta::WriteSurfaces(const std::vector<XMPSurface>& surfaces) {
  if (!Ready()) return false;
  return Caught([&] {
    const char* s = "zrImp";
    NewArray(s, "surfaces", XMP_PROP_VALUE_IS_ARRAY | XMP_PROP_ARRAY_IS_ORDERED);
    for (std::size_t i = 0; i < surfaces.size(); ++i) {
      const XMPSurface& f = surfaces[i];
      const std::string item = ItemPath("surfaces", i + 1);
      SetText(s, item, "", XMP_PROP_VALUE_IS_STRUCT);
      const std::pair<const char*, double> reals[] = {{"sheetOrgX", f.sheetOrgX},   {"sheetOrgY", f.sheetOrgY},
                                                      {"sheetSizeX", f.sheetSizeX}, {"sheetSizeY", f.sheetSizeY},
                                                      {"plateOrgX", f.plateOrgX},   {"plateOrgY", f.plateOrgY},
                                                      {"plateSizeX", f.plateSizeX}, {"plateSizeY", f.plateSizeY}};
      for (const auto& [name, value] : reals) SetReal(s, item + "/zrSurf:" + name, value);
      SetText(s, item + "/zrSurf:signature", f.signature);
      SetText(s, item + "/zrSurf:sheet", f.sheet);
      SetText(s, item + "/zrSurf:side", f.side);
      const std::string plates = item + "/zrSurf:plates";
      // Plates are ordered, the versions below are not. Neither needs a delete first, because
      // NewArray removed the old surfaces with all they held.
      SetText(s, plates, "", XMP_PROP_VALUE_IS_ARRAY | XMP_PROP_ARRAY_IS_ORDERED);
      for (std::size_t m = 0; m < f.plates.size(); ++m) {
        const XMPPlate& p = f.plates[m];
        const std::string plate = ItemPath(plates, m + 1);
        SetText(s, plate, "", XMP_PROP_VALUE_IS_STRUCT);
        SetText(s, plate + "/zrPlate:inkname", p.inkName);
        SetText(s, plate + "/zrPlate:inkbook", p.inkBook);
        SetText(s, plate + "/zrPlate:plateid", p.plateId);
        SetText(s, plate + "/zrPlate:ftplateid", p.ftPlateId);
        const std::string versions = plate + "/zrPlate:versions";
        SetText(s, versions, "", XMP_PROP_VALUE_IS_ARRAY);
        for (std::size_t k = 0; k < p.versions.size(); ++k) SetText(s, ItemPath(versions, k + 1), p.versions[k]);
      }
    }
    return true;
  });
}

// Variable data: the dynamic-content block and the variable-data version.

bool XMPJobMeta::WriteDataSources(const XMPDynamicContent& content) {
  if (!Ready()) return false;
  // The four lists share one pattern: delete the old array, then make a new one only if there is
  // something to put in it. An empty list thus leaves no property at all, whereas NewArray would
  // leave an empty array.
  return Caught([&] {
    const char* s = "zrDynCont";
    // Fields set directly are present even when empty; those passed through this helper appear
    // only when they have a text.
    const auto optional = [&](const std::string& path, const std::string& text) {
      if (!text.empty()) SetText(s, path, text);
    };
    SetText(s, "POA", content.poa);
    Delete(s, "datasources");
    if (!content.dataSources.empty()) {
      // Of the four arrays this is the one marked as ordered, so the position of a data source is
      // part of the data.
      SetText(s, "datasources", "", XMP_PROP_VALUE_IS_ARRAY | XMP_PROP_ARRAY_IS_ORDERED);
      for (std::size_t i = 0; i < content.dataSources.size(); ++i) {
        const XMPDataSource& d = content.dataSources[i];
        const std::string item = ItemPath("datasources", i + 1);
        SetText(s, item, "", XMP_PROP_VALUE_IS_STRUCT);
        SetText(s, item + "/zrDynDat:instanceID", d.instanceID);
        SetText(s, item + "/zrDynDat:RevisionNumber", d.revisionNumber);
        optional(item + "/zrDynDat:Name", d.name);
      }
    }
    Delete(s, "copyelements");
    if (!content.copyElements.empty()) {
      SetText(s, "copyelements", "", XMP_PROP_VALUE_IS_ARRAY);
      for (std::size_t i = 0; i < content.copyElements.size(); ++i) {
        const XMPCopyElement& c = content.copyElements[i];
        const std::string item = ItemPath("copyelements", i + 1);
        SetText(s, item, "", XMP_PROP_VALUE_IS_STRUCT);
        SetInt(s, item + "/zrCpEl:DynDatNr", c.dynDatNr);
        SetText(s, item + "/zrCpEl:ID", c.id);
        SetText(s, item + "/zrCpEl:CopyElementType", c.copyElementType);
        SetText(s, item + "/zrCpEl:Body", c.body);
        optional(item + "/zrCpEl:Locale", c.locale);
        optional(item + "/zrCpEl:Panels", c.panels);
        optional(item + "/zrCpEl:LinkedState", c.linkedState);
      }
    }
    Delete(s, "dyntarnodes");
    if (!content.dynTarnodes.empty()) {
      SetText(s, "dyntarnodes", "", XMP_PROP_VALUE_IS_ARRAY);
      for (std::size_t i = 0; i < content.dynTarnodes.size(); ++i) {
        const XMPDynTarnode& t = content.dynTarnodes[i];
        const std::string item = ItemPath("dyntarnodes", i + 1);
        SetText(s, item, "", XMP_PROP_VALUE_IS_STRUCT);
        SetInt(s, item + "/zrBCEl:DynDatNr", t.dynDatNr);
        SetText(s, item + "/zrBCEl:ID", t.id);
        SetText(s, item + "/zrBCEl:Type", t.type);
        SetText(s, item + "/zrBCEl:Code", t.code);
        optional(item + "/zrBCEl:Panels", t.panels);
        optional(item + "/zrBCEl:SymbolType", t.symbolType);
        optional(item + "/zrBCEl:Code2", t.code2);
      }
    }
    Delete(s, "nutfacts");
    if (!content.nutFacts.empty()) {
      SetText(s, "nutfacts", "", XMP_PROP_VALUE_IS_ARRAY);
      for (std::size_t i = 0; i < content.nutFacts.size(); ++i) {
        const XMPNutFacts& f = content.nutFacts[i];
        const std::string item = ItemPath("nutfacts", i + 1);
        SetText(s, item, "", XMP_PROP_VALUE_IS_STRUCT);
        SetInt(s, item + "/zrNFEl:DynDatNr", f.dynDatNr);
        SetText(s, item + "/zrNFEl:ID", f.id);
        SetText(s, item + "/zrNFEl:Body", f.body);
        optional(item + "/zrNFEl:Locale", f.locale);
        optional(item + "/zrNFEl:Panels", f.panels);
        optional(item + "/zrNFEl:RegulatoryStandard", f.regulatoryStandard);
        optional(item + "/zrNFEl:RegulatoryBody", f.regulatoryBody);
        optional(item + "/zrNFEl:LabelFormat", f.labelFormat);
      }
    }
    return true;
  });
}

// Works as WriteVersion does, in the vornVDP namespace: 0 removes the property, and any other
// number is stored.
bool XMPJobMeta::WriteVDPVersion(std::int32_t version) {
  if (!Ready()) return false;
  return Caught([&] {
    if (version == 0)
      Delete("vornVDP", "version");
    else
      SetInt("vornVDP", "version", version);
    return true;
  });
}
