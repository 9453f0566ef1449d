// The readers of the job-metadata object. The system's schemas are registered with the
// toolkit once per process under their preferred prefixes, so that the readers' item paths,
// which name fields by prefix ("inks/*[1]/zrInk:name"), find fields written under any prefix of
// the same URI.
#include "jobmeta/xmp_jobmeta.h"
#include "xmp_jobmeta_internal.h"

using namespace xmp_jobmeta_detail;

#include <exempi/xmp.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <strings.h>

// Returns true and writes out only when the property exists. Callers rely on out being untouched
// otherwise: ReadDrumvexVersion presets "undetermined" and expects it to survive an absent
// property, and the list readers leave an optional field at its default.
bool XMPJobMeta::Text(const char* prefix, const std::string& path, std::string& out) {
  const std::string uri = UriOf(prefix);
  Str value;
  std::uint32_t bits = 0;
  if (!xmp_get_property(static_cast<XmpPtr>(meta_), uri.c_str(), path.c_str(), value.s, &bits)) {
    // The toolkit returns false both for an absent property and for a failure, and only the error
    // code separates them. Absence becomes a plain false, which ends lists and clears fields; a
    // failure becomes an exception, so a malformed value is not taken for the end of a list.
    if (xmp_get_error() != 0) throw XMP_Error(xmp_get_error());
    return false;
  }
  out = value.text();
  return true;
}

// Works as Text does, but the toolkit converts the value to a number. Text that does not convert
// is therefore an error and throws, unlike an absent property, which returns false and leaves out
// alone.
bool XMPJobMeta::Real(const char* prefix, const std::string& path, double& out) {
  const std::string uri = UriOf(prefix);
  std::uint32_t bits = 0;
  double value = 0;
  if (!xmp_get_property_float(static_cast<XmpPtr>(meta_), uri.c_str(), path.c_str(), &value, &bits)) {
    if (xmp_get_error() != 0) throw XMP_Error(xmp_get_error());
    return false;
  }
  out = value;
  return true;
}

// The value goes through a local, so out changes only after the toolkit has found and converted
// the property. Callers that set 0 beforehand keep that 0 on absence and when the conversion
// throws.
bool XMPJobMeta::Int(const char* prefix, const std::string& path, std::int32_t& out) {
  const std::string uri = UriOf(prefix);
  std::uint32_t bits = 0;
  std::int32_t value = 0;
  if (!xmp_get_property_int32(static_cast<XmpPtr>(meta_), uri.c_str(), path.c_str(), &value, &bits)) {
    if (xmp_get_error() != 0) throw XMP_Error(xmp_get_error());
    return false;
  }
  out = value;
  return true;
}

// Presence is the return value and the flag itself is in out, so a stored false gives a true
// return with out set to false. Code that needs both must test both, as ReadInks does for omask.
bool XMPJobMeta::Bool(const char* prefix, const std::string& path, bool& out) {
  const std::string uri = UriOf(prefix);
  std::uint32_t bits = 0;
  bool value = false;
  if (!xmp_get_property_bool(static_cast<XmpPtr>(meta_), uri.c_str(), path.c_str(), &value, &bits)) {
    if (xmp_get_error() != 0) throw XMP_Error(xmp_get_error());
    return false;
  }
  out = value;
  return true;
}

// The block readers fill the caller's record field by field in the order of the block: a
// property that is absent empties its field, and a toolkit error stops the read with the fields
// before it filled and those after it as the caller had them. Without a toolkit object the
// record is not touched.
bool XMPJobMeta::ReadBasic(XMPBasic& out) {
  // The test comes before any field is touched, which is what keeps the record intact when there
  // is no toolkit object.
  if (!Ready()) return false;
  return Caught([&] {
    // The block is split in two because the description sits between these fields and needs a
    // fallback that ReadBlock does not offer. Merging the arrays would change which fields are
    // already filled when an error stops the read.
    const BlockField before[] = {{kXmpBasic, "BaseURL", &out.baseURL},
                                 {kXmpBasic, "CreateDate", &out.createDate},
                                 {kXmpBasic, "CreatorTool", &out.creatorTool}};
    bool any = ReadBlock(before, std::size(before));
    // The basic schema's description (the toolkit keeps it as Dublin Core's, its alias).
    if (Text(kXmpBasic, "Description[?xml:lang=\"x-default\"]", out.description))
      any = true;
    else if (Text(kDublinCore, "description[?xml:lang=\"x-default\"]", out.description))
      any = true;
    else
      out.description.clear();
    const BlockField after[] = {{kXmpBasic, "MetadataDate", &out.metadataDate},
                                {kXmpBasic, "ModifyDate", &out.modifyDate}};
    // The |= evaluates ReadBlock whatever any already holds. A short-circuiting || would skip the
    // two dates as soon as an earlier field was found, leaving old values in the caller's record.
    any |= ReadBlock(after, std::size(after));
    return any;
  });
}

bool XMPJobMeta::ReadJobRef(XMPJobRef& out) {
  if (!Ready()) return false;
  return Caught([&] {
    // last() picks the final JobRef item, so with three references in the array the name, id and
    // url all come from the third. The zrJob properties stand outside that array and do not depend
    // on how many references there are.
    const BlockField fields[] = {{kBasicJob, "JobRef/*[last()]/stLoc:name", &out.name},
                                 {kBasicJob, "JobRef/*[last()]/stLoc:id", &out.id},
                                 {kBasicJob, "JobRef/*[last()]/stLoc:url", &out.url},
                                 {"zrJob", "description", &out.description},
                                 {"zrJob", "orderid", &out.orderId},
                                 {"zrJob", "suborderid", &out.subOrderId}};
    return ReadBlock(fields, std::size(fields));
  });
}

bool XMPJobMeta::ReadGrainfxVersion(std::int32_t& version) {
  version = 0;
  // error_ is reset and meta_ tested directly here, as in the other two Grainfx readers, so a
  // missing toolkit object is reported with its own text. The version is already 0 by then and
  // stays 0 on each path that does not find the property.
  error_.clear();
  if (!meta_) {
    error_ = "Illegal XAP";
    return false;
  }
  return Own([&] { return Int("zrGrainfx", "version", version); });
}

// Collects inks until the first incomplete one and returns true when at least one was complete.
// With five inks of which the third lacks its opacity, the result is the first two; the fourth and
// fifth are not looked at.
bool XMPJobMeta::ReadGrainfxInks(std::vector<XMPGrainfxInk>& out) {
  out.clear();
  error_.clear();
  if (!meta_) {
    error_ = "Illegal XAP";
    return false;
  }
  return Own([&] {
    // Array items in these paths count from 1, so the loop starts there. The list has no length to
    // ask for: it ends at the first item without a required field, and kMaxItems bounds it, items
    // beyond that being dropped without an error.
    for (std::uint32_t n = 1; n <= kMaxItems; ++n) {
      const std::string item = "inks/*[" + std::to_string(n) + "]/";
      XMPGrainfxInk ink;
      // The required fields in order: the first one missing ends the list.
      if (!Text("zrGr", item + "zrInk:name", ink.name) || !Text("zrGr", item + "zrInk:type", ink.type)) break;
      // The result is ignored because the book is optional, and absence leaves the field as the
      // new ink had it. A toolkit error in it still throws and ends the whole read.
      Text("zrGr", item + "zrInk:book", ink.book);
      Text("zrGr", item + "zrInk:zrname", ink.zrName);
      if (!Real("zrGr", item + "zrInk:r", ink.red) || !Real("zrGr", item + "zrInk:g", ink.green) ||
          !Real("zrGr", item + "zrInk:b", ink.blue) || !Text("zrGr", item + "zrInk:attribute", ink.attribute))
        break;
      Text("zrGr", item + "zrInk:printingmethod", ink.printingMethod);
      if (!Real("zrGr", item + "zrInk:opacity", ink.opacity)) break;
      Text("zrGr", item + "zrInk:inknrsoriginal", ink.inknrsoriginal);
      // The ink is built in a local and added only here, after the last required field, so a break
      // above discards the partial ink and keeps the complete ones before it.
      out.push_back(std::move(ink));
    }
    return !out.empty();
  });
}

// Reads three groups of decreasing importance. Without the complete first group (units, sizes,
// resolutions) the result is false; with it but without the complete second group it is true and
// mergedfilm is set; with both, mergedfilm is false and the margins are looked for. The record is
// not reset first, so a field that was not reached keeps the caller's value.
bool XMPJobMeta::ReadGrainfxDimensions(XMPGrainfxDimensions& out) {
  error_.clear();
  if (!meta_) {
    error_ = "Illegal XAP";
    return false;
  }
  return Own([&] {
    // Both early exits share this, so a merged film is reported without margins and with zeros in
    // the four margin fields, not with whatever the caller had there.
    auto merged = [&out] {
      out.mergedfilm = true;
      out.hasMargins = false;
      out.margtop = out.margbot = out.margleft = out.margright = 0;
    };
    if (!Text("zrGr", "units", out.units) || !Real("zrGr", "vsize", out.vsize) || !Real("zrGr", "hsize", out.hsize) ||
        !Real("zrGr", "vresolution", out.vresolution) || !Real("zrGr", "hresolution", out.hresolution)) {
      merged();
      return false;
    }
    // The chain stops at the first absent property, so vdist and hdist may already be filled when
    // vscale is missing. On a true return, check mergedfilm before using this group.
    if (!Real("zrGr", "vdist", out.vdist) || !Real("zrGr", "hdist", out.hdist) || !Real("zrGr", "vscale", out.vscale) ||
        !Real("zrGr", "hscale", out.hscale) || !Bool("zrGr", "reverse", out.reverse) ||
        !Int("zrGr", "scanlinedirection", out.scanlinedirection)) {
      merged();
      return true;
    }
    out.mergedfilm = false;
    out.hasMargins = Real("zrGr", "margtop", out.margtop) && Real("zrGr", "margbot", out.margbot) &&
                     Real("zrGr", "margleft", out.margleft) && Real("zrGr", "margright", out.margright);
    // Margins count as a set of four. If margtop is 5 and margbot is absent, the chain above has
    // already stored the 5, and this line returns it to 0 so that no half-filled set remains.
    if (!out.hasMargins) out.margtop = out.margbot = out.margleft = out.margright = 0;
    return true;
  });
}

bool XMPJobMeta::GetVersion(std::int32_t& version) {
  // The 0 is set before Ready(), so a caller that ignores the return value sees 0 and not an old
  // number when there is no toolkit object or no version.
  version = 0;
  if (!Ready()) return false;
  return Caught([&] {
    std::int32_t v = 0;
    if (!Int("zrPDFNat", "version", v)) return false;
    version = v;
    return true;
  });
}

bool XMPJobMeta::ReadType(std::string& type) {
  type.clear();
  if (!Ready()) return false;
  return Caught([&] { return Text("zrPDFNat", "type", type); });
}

bool XMPJobMeta::ReadDrumvexVersion(std::string& version) {
  // This default survives a missing object and an absent property alike, because Text assigns only
  // what it finds. The return value tells a stored version from the default.
  version = "undetermined";
  if (!Ready()) return false;
  return Caught([&] { return Text("zrPDFNat", "drumvexversion", version); });
}

bool XMPJobMeta::ReadVDPVersion(std::int32_t& version) {
  version = 0;
  if (!Ready()) return false;
  return Caught([&] {
    std::int32_t v = 0;
    if (!Int("vornVDP", "version", v)) return false;
    version = v;
    return true;
  });
}

bool XMPJobMeta::ReadFormat() {
  if (!Ready()) return false;
  return Caught([&] {
    std::string format;
    // The comparison is exact and case-sensitive. False covers an absent format as well as a
    // different one, so it cannot be used to test whether a format is present.
    return Text(kDublinCore, "format", format) && format == "application/vnd.adobe.illustrator";
  });
}

bool XMPJobMeta::ReadDerivedFrom(XMPExtRef& ref) {
  if (!Ready()) return false;
  return Caught([&] {
    std::string id, rendition;
    if (!Text("zrPrF", "DerivedFrom/stRef:instanceID", id)) return false;
    // The instance id is stored before the rendition class is looked up. If only the id is
    // present, the method returns false with the new id in ref and the caller's old rendition
    // class beside it.
    ref.instanceID = id;
    if (!Text("zrPrF", "DerivedFrom/stRef:renditionClass", rendition)) return false;
    ref.renditionClass = rendition;
    return true;
  });
}

namespace {

// Reads into a fresh value and copies it to out only on success, so neither a false return nor an
// exception from read disturbs what the caller had. The readers that preset a default and the
// chains in ReadSizes and ReadCADRegistration build on this.
template <class T, class Read>
bool Single(T& out, Read read) {
  T value{};
  if (!read(value)) return false;
  out = value;
  return true;
}

}  // namespace

bool XMPJobMeta::ReadNrPages(std::int32_t& count) {
  count = 0;
  if (!Ready()) return false;
  // The count is 0 both for a document that states 0 and for one that states nothing; the return
  // value is true only in the first case.
  return Caught([&] { return Single(count, [&](std::int32_t& v) { return Int("zrGr", "nrpages", v); }); });
}

bool XMPJobMeta::ReadStartLogPage(std::int32_t& number) {
  number = 0;
  if (!Ready()) return false;
  return Caught([&] { return Single(number, [&](std::int32_t& v) { return Int("zrGr", "startlogpage", v); }); });
}

bool XMPJobMeta::ReadTrapped(bool& trapped) {
  trapped = false;
  if (!Ready()) return false;
  return Caught([&] { return Single(trapped, [&](bool& v) { return Bool("zrGr", "trapped", v); }); });
}

bool XMPJobMeta::ReadScreenReg(bool& screenReg) {
  screenReg = false;
  if (!Ready()) return false;
  return Caught([&] { return Single(screenReg, [&](bool& v) { return Bool("zrGr", "screenreg", v); }); });
}

// An absent smart id leaves the caller's text as it was.
bool XMPJobMeta::ReadSmartID(std::string& id) {
  if (!Ready()) return false;
  return Caught([&] { return Single(id, [&](std::string& v) { return Text("zrSmartID", "id", v); }); });
}

bool XMPJobMeta::ReadNrInksOriginal(std::int32_t& count) {
  count = 0;
  if (!Ready()) return false;
  // Like the other screened-output readers: a toolkit error (a count that is not an integer)
  // reaches the caller.
  return Own([&] { return Single(count, [&](std::int32_t& v) { return Int("zrGr", "nrinksoriginal", v); }); });
}

bool XMPJobMeta::ReadSizes(XMPSizes& sizes) {
  if (!Ready()) return false;
  return Caught([&] {
    // In this order; the first property missing ends the read.
    double* const reals[] = {&sizes.vsize,    &sizes.hsize,     &sizes.margbot, &sizes.margtop,
                             &sizes.margleft, &sizes.margright, &sizes.vshrink, &sizes.hshrink};
    static const char* const kNames[] = {"vsize",    "hsize",     "margbot", "margtop",
                                         "margleft", "margright", "vshrink", "hshrink"};
    for (std::size_t i = 0; i < 8; ++i)
      if (!Single(*reals[i], [&](double& v) { return Real("zrGr", kNames[i], v); })) return false;
    if (!Single(sizes.units, [&](std::string& v) { return Text("zrGr", "units", v); })) return false;
    return Single(sizes.readerSpread, [&](bool& v) { return Bool("zrGr", "readerspread", v); });
  });
}

bool XMPJobMeta::ReadPageList(std::vector<XMPPageRange>& out) {
  out.clear();
  if (!Ready()) return false;
  return Caught([&] {
    std::int32_t first = 0;
    // A probe whose value is dropped: it separates having no page list (false) from having one
    // (true). Once the first item has a start, the method returns true even if that item lacks its
    // end and the list comes back empty.
    if (!Int("zrPagL", Item("pagelist", 1) + "zrPag:start", first)) return false;
    for (std::uint32_t n = 1; n <= kMaxItems; ++n) {
      const std::string item = Item("pagelist", n);
      XMPPageRange range;
      const bool complete =
          Int("zrPagL", item + "zrPag:start", range.start) && Int("zrPagL", item + "zrPag:end", range.end);
      // The inks are read also for an incomplete item, so a malformed ink there is still an error.
      for (std::uint32_t k = 1; k <= kMaxItems; ++k) {
        std::int32_t ink = 0;
        // The inks are plain numbers in an array inside the item, so the path ends at the index
        // with no field name after it. The first absent index ends them, and a range without inks
        // is valid.
        if (!Int("zrPagL", item + "zrPag:inks/*[" + std::to_string(k) + "]", ink)) break;
        range.inks.push_back(ink);
      }
      if (!complete) break;
      out.push_back(std::move(range));
    }
    return true;
  });
}

bool XMPJobMeta::ReadLayers(std::vector<XMPLayer>& out) {
  out.clear();
  if (!Ready()) return false;
  return Caught([&] {
    for (std::uint32_t n = 1; n <= kMaxItems; ++n) {
      const std::string item = Item("layers", n);
      XMPLayer layer;
      // All three fields are required, so a layer without its locked flag ends the list there. The
      // flags are not defaulted, and later layers are not read.
      if (!Text("zrLayL", item + "zrLay:name", layer.name) ||
          !Bool("zrLayL", item + "zrLay:printable", layer.printable) ||
          !Bool("zrLayL", item + "zrLay:locked", layer.locked))
        break;
      out.push_back(std::move(layer));
    }
    return !out.empty();
  });
}

bool XMPJobMeta::ReadColorProfile(XMPColorProfile& out) {
  // The record is reset before Ready(), so unlike the block readers this one does not preserve the
  // caller's values when there is no toolkit object.
  out = XMPColorProfile();
  if (!Ready()) return false;
  return Caught([&] {
    Text("zrGr", "colorprofloc", out.location);
    Text("zrGr", "colorprofname", out.name);
    // The return value reports the description alone. Location and name can be filled while the
    // result is false, so look at the fields themselves to see whether a profile was named.
    return Text("zrGr", "colorprofdesc", out.description);
  });
}

bool XMPJobMeta::ReadInks(std::vector<XMPInk>& out, bool skipOmask) {
  out.clear();
  if (!Ready()) return false;
  return Caught([&] {
    const std::string gr = XMPJobMeta_NamespaceURI("zrGr");
    // The existence of the array decides the result: without it the method returns false, and with
    // it true, even if no ink is complete or skipOmask removes them all. Most other list readers
    // return whether the list is non-empty.
    if (!xmp_has_property(static_cast<XmpPtr>(meta_), gr.c_str(), "inks")) return false;
    for (std::uint32_t n = 1; n <= kMaxItems; ++n) {
      const std::string item = Item("inks", n);
      XMPInk ink;
      if (!Text("zrGr", item + "zrInk:name", ink.name) || !Text("zrGr", item + "zrInk:type", ink.type)) break;
      Text("zrGr", item + "zrInk:book", ink.book);
      Text("zrGr", item + "zrInk:zrname", ink.zrName);
      // Frequency and angle are required here, whereas ReadGrainfxInks does not ask for them and
      // requires an opacity instead. The same stored inks can therefore give lists of different
      // lengths in the two readers.
      if (!Real("zrGr", item + "zrInk:frequency", ink.frequency) || !Real("zrGr", item + "zrInk:angle", ink.angle))
        break;
      Text("zrGr", item + "zrInk:dotshape", ink.dotShape);
      if (!Real("zrGr", item + "zrInk:r", ink.red) || !Real("zrGr", item + "zrInk:g", ink.green) ||
          !Real("zrGr", item + "zrInk:b", ink.blue) || !Text("zrGr", item + "zrInk:attribute", ink.attribute))
        break;
      Text("zrGr", item + "zrInk:printingmethod", ink.printingMethod);
      bool omask = false;
      // A set omask flag replaces the attribute text just read, so the skip test further down
      // needs to look at the attribute only. An ink whose stored attribute is already "omask" is
      // treated the same way.
      if (Bool("zrGr", item + "zrInk:omask", omask) && omask) ink.attribute = "omask";
      // A coverage that does not convert only leaves the ink without coverage.
      try {
        // Coverage lives in a separate list and is matched by the ink's position in the document.
        // The index must stay n and not the size of out: if ink 2 is skipped as an omask, ink 3
        // still takes coverage 3 although it becomes the second entry.
        const std::string cov = Item("coverage", n);
        ink.hasCoverage = Real("zrInkCovL", cov + "zrInkCov:pct", ink.coveragePct) &&
                          Real("zrInkCovL", cov + "zrInkCov:mm2", ink.coverageMm2);
      } catch (const XMPJobMeta_Error&) {
        ink.hasCoverage = false;
      }
      // Both figures are needed. A percentage read before the area turned out to be missing or
      // malformed is set back to 0 here.
      if (!ink.hasCoverage) ink.coveragePct = ink.coverageMm2 = 0;
      // This must be continue and not break, since inks after a skipped one still belong in the
      // list.
      if (skipOmask && ink.attribute == "omask") continue;
      out.push_back(std::move(ink));
    }
    return true;
  });
}

bool XMPJobMeta::ReadInkProperties(std::vector<XMPInkProperty>& out) {
  out.clear();
  if (!Ready()) return false;
  return Caught([&] {
    const std::string gr = XMPJobMeta_NamespaceURI("zrGr");
    if (!xmp_has_property(static_cast<XmpPtr>(meta_), gr.c_str(), "inkproperties")) return false;
    for (std::uint32_t n = 1; n <= kMaxItems; ++n) {
      const std::string item = Item("inkproperties", n);
      XMPInkProperty p;
      // The name is the only required field, so an entry lacking book, type and printing method is
      // still returned, and an entry without a name ends the list. As in ReadInks, a present but
      // empty array gives true.
      if (!Text("zrGr", item + "zrInk:name", p.name)) break;
      Text("zrGr", item + "zrInk:book", p.book);
      Text("zrGr", item + "zrInk:type", p.type);
      Text("zrGr", item + "zrInk:printingmethod", p.printingMethod);
      out.push_back(std::move(p));
    }
    return true;
  });
}

// A list of stRef items (the first-generation external files, the CAD files).
bool XMPJobMeta::ReadRefList(const char* schema, std::vector<XMPExtRef>& out) {
  for (std::uint32_t n = 1; n <= kMaxItems; ++n) {
    const std::string item = Item("files", n);
    XMPExtRef ref;
    if (!Text(schema, item + "stRef:instanceID", ref.instanceID) ||
        !Text(schema, item + "stRef:renditionClass", ref.renditionClass))
      break;
    out.push_back(std::move(ref));
  }
  return !out.empty();
}

// Chooses between two generations of the list by looking for the first item's instance id in the
// newer schema, and reads only the chosen one. With raw set, entries are returned as stored;
// otherwise "files:" patterns are replaced by the files they name.
bool XMPJobMeta::ReadExtFiles(std::vector<XMPExtRef>& out, bool raw) {
  out.clear();
  if (!Ready()) return false;
  bool second = false;
  try {
    std::string probe;
    second = Text("zrExtFL2", Item("files", 1) + "zrExtF:instanceID", probe);
  } catch (const XMPJobMeta_Error&) {
    // A failure while probing counts as not having the newer list, and the older schema is then
    // read.
    second = false;
  }
  // Patterns expand in place of the list read; a bad one leaves the list as read.
  auto expand = [&](bool read) {
    // A failed read is passed on without expanding, although out may hold the items read before it
    // stopped.
    if (!read || raw) return read;
    try {
      // The expansion returns a new vector and the assignment happens only if it did not throw,
      // which is why out still holds the unexpanded entries when the pattern is bad.
      out = XMPExpandExtRefs(out, kMaxItems);
    } catch (const std::logic_error& e) {
      error_ = e.what();
      return false;
    }
    return true;
  };
  if (!second) return expand(Caught([&] { return ReadRefList("zrExtFL", out); }));
  return expand(Caught([&] {
    for (std::uint32_t n = 1; n <= kMaxItems; ++n) {
      const std::string item = Item("files", n);
      XMPExtRef ref;
      if (!Text("zrExtFL2", item + "zrExtF:instanceID", ref.instanceID) ||
          !Text("zrExtFL2", item + "zrExtF:renditionClass", ref.renditionClass) ||
          !Int("zrExtFL2", item + "zrExtF:pagenr", ref.pageNr))
        break;
      Text("zrExtFL2", item + "zrExtF:type", ref.type);
      // Page number and count are required in this generation, type is not. An entry without a
      // count ends the list even though its other fields were read.
      if (!Int("zrExtFL2", item + "zrExtF:count", ref.count)) break;
      out.push_back(std::move(ref));
    }
    return !out.empty();
  }));
}

// Replaces a pattern by one entry per number and copies other entries unchanged.
// "files:page*.pdf#08-11" gives "file:page08.pdf", "file:page09.pdf", "file:page10.pdf" and
// "file:page11.pdf". The result never exceeds most entries in total: a pattern or plain entry that
// would pass the limit throws, as does a malformed pattern, and nothing is returned then.
std::vector<XMPExtRef> XMPExpandExtRefs(const std::vector<XMPExtRef>& in, std::size_t most) {
  std::vector<XMPExtRef> out;
  auto bad = [] { return std::logic_error("bad extref"); };
  for (const XMPExtRef& ref : in) {
    const std::string& id = ref.instanceID;
    // The scheme is matched without regard to case. "file:a.pdf" fails the match at its fifth
    // character and is copied with its own page number and count.
    if (id.size() < 6 || strncasecmp(id.c_str(), "files:", 6) != 0) {
      if (out.size() >= most) throw bad();
      out.push_back(ref);
      continue;
    }
    if (id.size() > 1023) throw bad();
    // The last '#' and the last '*' are the ones that count, so earlier ones stay part of the
    // prefix as literal characters. A '*' after the last '#' is rejected.
    const std::size_t hash = id.rfind('#'), star = id.rfind('*');
    if (hash == std::string::npos || star == std::string::npos || star < 6 || star > hash) throw bad();
    // The search starts at the '#', so dashes in the file name do no harm. A second dash in the
    // range ends up in lastText and fails the digit test.
    const std::size_t dash = id.find('-', hash);
    if (dash == std::string::npos) throw bad();
    const std::string firstText = id.substr(hash + 1, dash - hash - 1), lastText = id.substr(dash + 1);
    // Numbers of at most nine digits, as the writer makes them.
    auto number = [&](const std::string& t) {
      // Nine digits at most keep the value within a 32-bit long, so stol cannot overflow, and they
      // also fit the 16-byte buffer used below. Signs and spaces are refused because stol would
      // accept them.
      if (t.empty() || t.size() > 9 || t.find_first_not_of("0123456789") != std::string::npos) throw bad();
      return std::stol(t);
    };
    const long first = number(firstText), last = number(lastText);
    // The first number's length sets the zero padding: 08-11 gives 08, 09, 10, 11, while 8-11
    // gives 8, 9, 10, 11. The width is a minimum, so longer numbers are not cut.
    const int width = static_cast<int>(firstText.size());
    const std::string prefix = id.substr(6, star - 6), extension = id.substr(star + 1, hash - star - 1);
    // The whole range is checked before anything is added, so a huge range costs no memory. With
    // most at 10 and 7 entries present, 3 places remain and the range 1-4 throws. The min keeps
    // the unsigned subtraction from wrapping below zero.
    if (last >= first && static_cast<std::size_t>(last - first) + 1 > most - std::min(most, out.size())) throw bad();
    // A range whose last number is below its first, such as 20-10, adds no entries and raises no
    // error.
    for (long n = first; n <= last; ++n) {
      char digits[16];
      std::snprintf(digits, sizeof digits, "%0*ld", width, n);
      XMPExtRef file;
      file.instanceID = "file:" + prefix + digits + extension;
      file.renditionClass = ref.renditionClass;
      file.type = ref.type;
      // The pattern's own page number and count are not carried over, since each generated entry
      // stands for one file. Rendition class and type are.
      file.pageNr = 0;
      file.count = 1;
      out.push_back(std::move(file));
    }
  }
  return out;
}

bool XMPJobMeta::ReadCADFiles(std::vector<XMPExtRef>& out) {
  out.clear();
  if (!Ready()) return false;
  // Uses the same item layout as the older external files but does not expand patterns, so a
  // "files:" entry comes back as stored.
  return Caught([&] { return ReadRefList("zrCadL", out); });
}

bool XMPJobMeta::ReadUsedFiles(std::vector<XMPUsedFile>& out) {
  out.clear();
  if (!Ready()) return false;
  return Own([&] {
    for (std::uint32_t n = 1; n <= kMaxItems; ++n) {
      const std::string item = Item("files", n);
      XMPUsedFile file;
      if (!Text("zrUsedFL", item + "zrUsedF:instanceID", file.instanceID) ||
          !Text("zrUsedFL", item + "zrUsedF:renditionClass", file.renditionClass))
        break;
      // The page number is optional: its absence keeps the default and the file is still listed. A
      // page number that is present but not an integer is an error, not an absence.
      Int("zrUsedFL", item + "zrUsedF:pagenr", file.pageNr);
      out.push_back(std::move(file));
    }
    return !out.empty();
  });
}

namespace {

// The text after the last ';', or nothing when there is none.
bool FontFileKey(const std::string& fontFile, std::string& key) {
  const std::size_t semi = fontFile.rfind(';');
  if (semi == std::string::npos) return false;
  key = fontFile.substr(semi + 1);
  return true;
}

}  // namespace

bool XMPJobMeta::ReadFonts(std::vector<XMPFont>& out, bool raw) {
  out.clear();
  if (!Ready()) return false;
  const bool read = Caught([&] {
    for (std::uint32_t n = 1; n <= kMaxItems; ++n) {
      const std::string item = Item("fonts", n);
      XMPFont font;
      if (!Text("zrFontL", item + "zrFont:name", font.name) || !Text("zrFontL", item + "zrFont:type", font.type) ||
          !Text("zrFontL", item + "zrFont:location", font.location) ||
          !Text("zrFontL", item + "zrFont:fontfile", font.fontFile) ||
          !Bool("zrFontL", item + "zrFont:protection", font.protection))
        break;
      out.push_back(std::move(font));
    }
    return !out.empty();
  });
  // With raw set the caller gets embedded duplicates too. A failed read also leaves here, before
  // the filter.
  if (!read || raw) return read;
  // An embedded copy of a font that another location also supplies is left out.
  std::vector<std::string> others;
  // The keys from other locations are collected in a pass of their own, because an embedded copy
  // may stand before the font that makes it redundant.
  for (const XMPFont& f : out) {
    std::string key;
    if (f.location != "embedded" && FontFileKey(f.fontFile, key)) others.push_back(key);
  }
  std::vector<XMPFont> kept;
  for (XMPFont& f : out) {
    std::string key;
    // An embedded font is dropped only if its key matches one collected above. One without a ';'
    // in its font file has no key and is kept, and two embedded copies of the same font do not
    // remove each other.
    if (f.location == "embedded" && FontFileKey(f.fontFile, key) &&
        std::find(others.begin(), others.end(), key) != others.end())
      continue;
    kept.push_back(std::move(f));
  }
  out = std::move(kept);
  // The list cannot have become empty: an embedded font is dropped only for the sake of a font
  // from another location, and those are always kept.
  return true;
}

bool XMPJobMeta::ReadRepeats(std::vector<XMPRepeat>& out) {
  out.clear();
  if (!Ready()) return false;
  return Caught([&] {
    const char* s = "zrSrLayout";
    for (std::uint32_t n = 1; n <= kMaxItems; ++n) {
      const std::string item = Item("repeats", n);
      XMPRepeat r;
      if (!Text(s, item + "zrSRRep:type", r.type) || !Text(s, item + "zrSRRep:name", r.name)) break;
      // Some fields are required only for certain types: a die needs its station name and a grid
      // both its counts. Other types skip these tests, and stationName, vnr and hnr then keep
      // their defaults.
      if (r.type == "die" && !Text(s, item + "zrSRRep:stationname", r.stationName)) break;
      if (r.type == "grid" && (!Int(s, item + "zrSRRep:vnr", r.vnr) || !Int(s, item + "zrSRRep:hnr", r.hnr))) break;
      if (!Text(s, item + "zrSRRep:front", r.front) || !Int(s, item + "zrSRRep:frontpage", r.frontPage) ||
          !Text(s, item + "zrSRRep:back", r.back) || !Int(s, item + "zrSRRep:backpage", r.backPage) ||
          !Int(s, item + "zrSRRep:count", r.count))
        break;
      out.push_back(std::move(r));
    }
    return !out.empty();
  });
}

// One screen at the item path; false for an incomplete screen.
bool XMPJobMeta::ReadScreen(const char* schema, const std::string& item, XMPScreen& out) {
  XMPScreen s;
  std::string* const curves[] = {&s.singlepressDGC,  &s.autoplateDGCreq, &s.autoplateDGCLW, &s.autoplateDGCCT,
                                 &s.autopressDGCreq, &s.autopressDGCLW,  &s.autopressDGCCT};
  static const char* const kCurves[] = {"singlepressDGC",  "autoplateDGCreq", "autoplateDGCLW", "autoplateDGCCT",
                                        "autopressDGCreq", "autopressDGCLW",  "autopressDGCCT"};
  // The curve reads stop at the first absent one, but the two totals are still read before the
  // method gives up. A toolkit error in a total is therefore raised even for a screen that is
  // incomplete.
  bool curvesPresent = true;
  for (std::size_t i = 0; i < 7 && curvesPresent; ++i)
    curvesPresent = Text(schema, item + "zrScreen:" + kCurves[i], *curves[i]);
  Text(schema, item + "zrScreen:totalDGCLW", s.totalDGCLW);
  Text(schema, item + "zrScreen:totalDGCCT", s.totalDGCCT);
  if (!curvesPresent || !Text(schema, item + "zrScreen:gamma", s.gamma) ||
      !Text(schema, item + "zrScreen:usedrefs", s.usedrefs))
    return false;
  // All six values are needed. If the actual angle is missing, screened is false although both
  // frequencies and the requested angle are already filled, so test screened before using them.
  s.screened = Real(schema, item + "zrScreen:frequencyreq", s.frequencyreq) &&
               Real(schema, item + "zrScreen:frequency", s.frequency) &&
               Real(schema, item + "zrScreen:anglereq", s.anglereq) && Real(schema, item + "zrScreen:angle", s.angle) &&
               Text(schema, item + "zrScreen:dotshapereq", s.dotshapereq) &&
               Text(schema, item + "zrScreen:dotshape", s.dotshape);
  // An absent dot name is replaced by the dot shape, and only for a screened entry; otherwise the
  // name keeps its default.
  if (s.screened && !Text(schema, item + "zrScreen:dotname", s.dotname)) s.dotname = s.dotshape;
  out = std::move(s);
  return true;
}

bool XMPJobMeta::ReadScreenList(std::vector<XMPScreen>& out) {
  out.clear();
  if (!Ready()) return false;
  return Own([&] {
    // The containers; one without a screen ends the scan. All containers together give at most
    // kMaxItems screens.
    for (std::uint32_t c = 1; c <= kMaxItems && out.size() < kMaxItems; ++c) {
      const std::string container = Item("screenContainer", c) + "zrScreenL:screens";
      if (c > 1) {
        std::string probe;
        // From the second container on, this looks for one curve of the first screen and stops the
        // scan if it is absent. The first container is tried without the probe.
        if (!Text("zrScreenC", container + "/*[1]/zrScreen:autoplateDGCreq", probe)) break;
      }
      const std::size_t before = out.size();
      // The loop needs no bound of its own on j, since each pass either adds a screen towards the
      // shared limit or breaks. An incomplete screen ends its container only; the scan then moves
      // on to the next one.
      for (std::uint32_t j = 1; out.size() < kMaxItems; ++j) {
        XMPScreen screen;
        if (!ReadScreen("zrScreenC", container + "/*[" + std::to_string(j) + "]/", screen)) break;
        out.push_back(std::move(screen));
      }
      if (out.size() == before) break;
    }
    // The flat list in the other schema is a fallback, consulted only if the containers gave
    // nothing, so the two sources are never mixed.
    if (out.empty()) {
      for (std::uint32_t k = 1; k <= kMaxItems; ++k) {
        XMPScreen screen;
        if (!ReadScreen("zrScreenL", Item("screens", k), screen)) break;
        out.push_back(std::move(screen));
      }
    }
    return !out.empty();
  });
}

// Appends the items of one array to out, leaving out those equal to one of the first known
// entries. known must not exceed out.size(). Duplicates within the array itself are kept: with
// known at 3, a new item is compared with those three and not with the ones added during this
// call.
void XMPJobMeta::ReadTarnodeList(const char* schema, const char* array, const std::string& field,
                                 std::vector<XMPTarnode>& out, std::size_t known) {
  const auto present = [&](const XMPTarnode& t) {
    // The range is taken from out.begin() at each call, because push_back below may move the
    // vector's storage.
    return std::any_of(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(known),
                       [&](const XMPTarnode& have) { return have == t; });
  };
  for (std::uint32_t n = 1; n <= kMaxItems; ++n) {
    const std::string item = Item(array, n) + field;
    XMPTarnode t;
    if (!Text(schema, item + "Type", t.type)) break;
    Text(schema, item + "Code", t.code);
    // Presence is recorded apart from the value, so that a stated reduction of 0 differs from none
    // stated.
    t.hasBarWidthReduction = Real(schema, item + "BarWidthReduction", t.barWidthReduction);
    t.hasDeviceCompensation = Real(schema, item + "DeviceCompensation", t.deviceCompensation);
    Real(schema, item + "Resolution", t.resolution);
    t.magnificationSpecified = Real(schema, item + "Magnification", t.magnification);
    // Narrow and Ratio are looked up only if no magnification is given, so when both forms are
    // stored the magnification wins and the other two keep their defaults.
    if (!t.magnificationSpecified) {
      Real(schema, item + "Narrow", t.narrow);
      Real(schema, item + "Ratio", t.ratio);
    }
    Text(schema, item + "SymbolType", t.symbolType);
    Text(schema, item + "Code2", t.code2);
    if (!present(t)) out.push_back(std::move(t));
  }
}

bool XMPJobMeta::ReadTarnodes(std::vector<XMPTarnode>& out) {
  out.clear();
  if (!Ready()) return false;
  return Caught([&] {
    // With known at 0 nothing is compared, so repeated entries in this first list are all
    // returned.
    ReadTarnodeList("zrBarcL", "tarnodes", "zrBarc:", out, 0);
    // The exporter's spelling. Its item schema has a prefix in force only when the toolkit knows
    // the URI (a parsed packet that uses it registers it); without one there is no such field.
    const std::string list = std::string(XMPJobMeta_NamespaceBase) + kXMPBarcodeListPath;
    const std::string fields = std::string(XMPJobMeta_NamespaceBase) + kXMPBarcodeItemPath;
    Str prefix;
    if (xmp_namespace_prefix(fields.c_str(), prefix.s)) {
      std::string field = prefix.text();
      // The colon is added only if the prefix came without one, because the field names are
      // appended to it directly.
      if (!field.empty() && field.back() != ':') field += ':';
      // out.size() is taken by value before the call, so it marks the end of the first list.
      // Entries found in both lists thus appear once, in the form and place of the first. The
      // schema argument here is a full URI built above, where the first call passes a short
      // prefix.
      ReadTarnodeList(list.c_str(), kXMPBarcodeListArray, field, out, out.size());
    }
    return !out.empty();
  });
}

bool XMPJobMeta::ReadCADRegistration(XMPCADRegistration& reg) {
  if (!Ready()) return false;
  return Caught([&] {
    const char* s = "zrCadReg";
    // The chain stops at the first absent property. The fields before it have already been
    // replaced and the rest keep the caller's values, so reg is complete only on a true return.
    return Single(reg.instanceID, [&](std::string& v) { return Text(s, "instanceID", v); }) &&
           Single(reg.renditionClass, [&](std::string& v) { return Text(s, "renditionClass", v); }) &&
           Single(reg.stationName, [&](std::string& v) { return Text(s, "stationname", v); }) &&
           Single(reg.orientation, [&](std::int32_t& v) { return Int(s, "orientation", v); }) &&
           Single(reg.orgX, [&](double& v) { return Real(s, "orgX", v); }) &&
           Single(reg.orgY, [&](double& v) { return Real(s, "orgY", v); });
  });
}

// A presence test: the text is read into a local and dropped, so it goes through the same path and
// the same error handling as the overload that returns it.
bool XMPJobMeta::ReadSmartID() {
  std::string id;
  return ReadSmartID(id);
}

bool XMPJobMeta::ReadSides(std::string& sides) {
  if (!Ready()) return false;
  // Absent sides leave the caller's text alone, since Single writes only on success and nothing is
  // cleared beforehand.
  return Caught([&] { return Single(sides, [&](std::string& v) { return Text("zrGr", "sides", v); }); });
}

bool XMPJobMeta::ReadSides() {
  std::string sides;
  return ReadSides(sides);
}

bool XMPJobMeta::ReadPageSizeList(std::vector<XMPPageSizeRange>& out) {
  out.clear();
  if (!Ready()) return false;
  return Caught([&] {
    std::int32_t first = 0;
    // As in ReadPageList, the first item's start decides between false for no list and true for a
    // list. A first item that lacks one of its sizes or margins gives true with an empty result.
    if (!Int("zrPagL", Item("pagesizelist", 1) + "zrPag:start", first)) return false;
    for (std::uint32_t n = 1; n <= kMaxItems; ++n) {
      const std::string item = Item("pagesizelist", n);
      XMPPageSizeRange r;
      if (!Int("zrPagL", item + "zrPag:start", r.start) || !Int("zrPagL", item + "zrPag:end", r.end) ||
          !Real("zrPagL", item + "zrGr:vsize", r.vsize) || !Real("zrPagL", item + "zrGr:hsize", r.hsize) ||
          !Real("zrPagL", item + "zrGr:margtop", r.margtop) || !Real("zrPagL", item + "zrGr:margbot", r.margbot) ||
          !Real("zrPagL", item + "zrGr:margleft", r.margleft) || !Real("zrPagL", item + "zrGr:margright", r.margright))
        break;
      out.push_back(std::move(r));
    }
    return true;
  });
}

// A block reader: every field present is copied, every absent one emptied; true when any was
// present.
bool XMPJobMeta::ReadBlock(const BlockField* fields, std::size_t count) {
  bool any = false;
  for (std::size_t i = 0; i < count; ++i) {
    std::string value;
    if (Text(fields[i].ns, fields[i].path, value)) {
      *fields[i].field = std::move(value);
      any = true;
    } else {
      fields[i].field->clear();
    }
  }
  return any;
}

bool XMPJobMeta::ReadProduct(XMPProduct& out) {
  if (!Ready()) return false;
  return Caught([&] {
    // One present property is enough for a true result, and the absent ones among the seven are
    // emptied. An old product in the record is thus not mixed with the new one after a completed
    // read.
    const BlockField fields[] = {{"zrProd", "id", &out.id},
                                 {"zrProd", "prodname", &out.prodName},
                                 {"zrProd", "prodid", &out.prodId},
                                 {"zrProd", "proddescription", &out.prodDescription},
                                 {"zrProd", "partid", &out.partId},
                                 {"zrProd", "prodpartname", &out.prodPartName},
                                 {"zrProd", "prodpartid", &out.prodPartId}};
    return ReadBlock(fields, std::size(fields));
  });
}

bool XMPJobMeta::ReadComments(XMPComments& out) {
  if (!Ready()) return false;
  return Caught([&] {
    const BlockField fields[] = {{kVersionType, "comments", &out.comments},
                                 {kVersionType, "modifyDate", &out.modifyDate},
                                 {kVersionType, "modifier", &out.modifier},
                                 {kVersionType, "version", &out.version}};
    return ReadBlock(fields, std::size(fields));
  });
}

bool XMPJobMeta::ReadDigJobVersion(std::int32_t& version) {
  version = 0;
  if (!Ready()) return false;
  // Exceptions derived from std::exception that leave Caught end here as a false result with their
  // text in error_, so callers of this reader need no handler for them. The version is put back to
  // 0.
  try {
    return Caught([&] { return Single(version, [&](std::int32_t& v) { return Int("zrDigJob", "version", v); }); });
  } catch (const std::exception& e) {
    error_ = e.what();
    version = 0;
    return false;
  }
}

bool XMPJobMeta::ReadSmartNames(std::vector<XMPSmartName>& out) {
  out.clear();
  if (!Ready()) return false;
  return Caught([&] {
    for (std::uint32_t n = 1; n <= kMaxItems; ++n) {
      const std::string item = Item("smartnames", n);
      XMPSmartName name;
      // A name without a value ends the list. A value that is present but empty is accepted,
      // because Text reports presence and not content.
      if (!Text("zrSmNameL", item + "zrSmName:name", name.name) ||
          !Text("zrSmNameL", item + "zrSmName:value", name.value))
        break;
      out.push_back(std::move(name));
    }
    return !out.empty();
  });
}

bool XMPJobMeta::ReadSurfaces(std::vector<XMPSurface>& out) {
  out.clear();
  if (!Ready()) return false;
  return Caught([&] {
    const char* s = "zrImp";
    for (std::uint32_t n = 1; n <= kMaxItems; ++n) {
      const std::string item = Item("surfaces", n);
      XMPSurface f;
      // Every field is read, so that a malformed value is reported also in an incomplete item.
      bool complete = true;
      const std::pair<const char*, double*> reals[] = {{"sheetOrgX", &f.sheetOrgX},   {"sheetOrgY", &f.sheetOrgY},
                                                       {"sheetSizeX", &f.sheetSizeX}, {"sheetSizeY", &f.sheetSizeY},
                                                       {"plateOrgX", &f.plateOrgX},   {"plateOrgY", &f.plateOrgY},
                                                       {"plateSizeX", &f.plateSizeX}, {"plateSizeY", &f.plateSizeY}};
      // &= evaluates the read each time, where && would stop at the first absent value. The item
      // after the last surface is also read in full, finds nothing, and ends the loop.
      for (const auto& [name, field] : reals) complete &= Real(s, item + "zrSurf:" + name, *field);
      complete &= Text(s, item + "zrSurf:signature", f.signature);
      complete &= Text(s, item + "zrSurf:sheet", f.sheet);
      complete &= Text(s, item + "zrSurf:side", f.side);
      for (std::uint32_t m = 1; m <= kMaxItems; ++m) {
        const std::string plate = item + "zrSurf:plates/*[" + std::to_string(m) + "]/";
        XMPPlate p;
        // Name and book are kept as flags and tested after the versions, so that errors in the
        // rest of an incomplete plate are still raised. An incomplete plate ends the plates but
        // does not make the surface incomplete, and a surface without plates is valid.
        const bool name = Text(s, plate + "zrPlate:inkname", p.inkName);
        const bool book = Text(s, plate + "zrPlate:inkbook", p.inkBook);
        Text(s, plate + "zrPlate:plateid", p.plateId);
        Text(s, plate + "zrPlate:ftplateid", p.ftPlateId);
        for (std::uint32_t k = 1; k <= kMaxItems; ++k) {
          std::string version;
          if (!Text(s, plate + "zrPlate:versions/*[" + std::to_string(k) + "]", version)) break;
          p.versions.push_back(std::move(version));
        }
        if (!name || !book) break;
        f.plates.push_back(std::move(p));
      }
      if (!complete) break;
      out.push_back(std::move(f));
    }
    return !out.empty();
  });
}

bool XMPJobMeta::ReadVDPVersion(XMPVDPInfo& info) { return ReadVDPVersion(info.version); }

bool XMPJobMeta::ReadDataSources(XMPDynamicContent& out) {
  if (!Ready()) return false;
  // The reset comes after Ready(), so without a toolkit object the caller keeps the old content.
  // In any other case the old content is gone, also when the result is false.
  out = XMPDynamicContent();
  return Caught([&] {
    const char* s = "zrDynCont";
    const bool poa = Text(s, "POA", out.poa);
    // The copy elements are counted also without a POA, so that a property of another form is
    // reported.
    const std::string uri = UriOf(s);
    std::uint32_t count = 0;
    {
      Str value;
      std::uint32_t bits = 0;
      // The call is made for the option bits, which tell whether the property is an array; the
      // text is not used. An absent property leaves count at 0.
      if (xmp_get_property(static_cast<XmpPtr>(meta_), uri.c_str(), "copyelements", value.s, &bits)) {
        if (!(bits & XMP_PROP_VALUE_IS_ARRAY)) throw XMP_Error(XMPErr_BadXPath, "The named property is not an array");
        // The number of elements has to be known in advance because the loop below skips
        // incomplete ones and so cannot take a missing field as the end of the list.
        while (count < kMaxItems &&
               xmp_has_property(static_cast<XmpPtr>(meta_), uri.c_str(), ItemPath("copyelements", count + 1).c_str()))
          ++count;
      }
    }
    // Without a POA the result is false and the lists stay empty. With one it is true, however few
    // entries follow.
    if (!poa) return false;
    for (std::uint32_t n = 1; n <= kMaxItems; ++n) {
      const std::string item = Item("datasources", n);
      XMPDataSource d;
      if (!Text(s, item + "zrDynDat:instanceID", d.instanceID) ||
          !Text(s, item + "zrDynDat:RevisionNumber", d.revisionNumber))
        break;
      Text(s, item + "zrDynDat:Name", d.name);
      out.dataSources.push_back(std::move(d));
    }
    // With four elements of which the second has no Body, this yields the first, third and fourth.
    // The lower bound of 1 means the first element is tried even at a count of 0, which adds
    // nothing if its fields are absent.
    for (std::uint32_t n = 1; n <= std::max<std::uint32_t>(count, 1); ++n) {
      const std::string item = Item("copyelements", n);
      XMPCopyElement c;
      if (!Text(s, item + "zrCpEl:ID", c.id) || !Int(s, item + "zrCpEl:DynDatNr", c.dynDatNr) ||
          !Text(s, item + "zrCpEl:CopyElementType", c.copyElementType) || !Text(s, item + "zrCpEl:Body", c.body))
        continue;  // an incomplete element is skipped
      Text(s, item + "zrCpEl:Locale", c.locale);
      Text(s, item + "zrCpEl:Panels", c.panels);
      Text(s, item + "zrCpEl:LinkedState", c.linkedState);
      out.copyElements.push_back(std::move(c));
    }
    for (std::uint32_t n = 1; n <= kMaxItems; ++n) {
      const std::string item = Item("dyntarnodes", n);
      XMPDynTarnode t;
      // The data source number is looked up only when there is an ID, otherwise it keeps its
      // default. Neither is required: Code alone decides whether the entry exists, and the first
      // entry without one ends the list.
      if (Text(s, item + "zrBCEl:ID", t.id)) Int(s, item + "zrBCEl:DynDatNr", t.dynDatNr);
      Text(s, item + "zrBCEl:Type", t.type);
      if (!Text(s, item + "zrBCEl:Code", t.code)) break;
      Text(s, item + "zrBCEl:SymbolType", t.symbolType);
      Text(s, item + "zrBCEl:Panels", t.panels);
      Text(s, item + "zrBCEl:Code2", t.code2);
      out.dynTarnodes.push_back(std::move(t));
    }
    for (std::uint32_t n = 1; n <= kMaxItems; ++n) {
      const std::string item = Item("nutfacts", n);
      XMPNutFacts f;
      if (Text(s, item + "zrNFEl:ID", f.id)) Int(s, item + "zrNFEl:DynDatNr", f.dynDatNr);
      // Body plays the part that Code has above: without it the list ends, while an entry with a
      // Body but no ID is kept.
      if (!Text(s, item + "zrNFEl:Body", f.body)) break;
      Text(s, item + "zrNFEl:Locale", f.locale);
      Text(s, item + "zrNFEl:Panels", f.panels);
      Text(s, item + "zrNFEl:RegulatoryStandard", f.regulatoryStandard);
      Text(s, item + "zrNFEl:RegulatoryBody", f.regulatoryBody);
      Text(s, item + "zrNFEl:LabelFormat", f.labelFormat);
      out.nutFacts.push_back(std::move(f));
    }
    return true;
  });
}
