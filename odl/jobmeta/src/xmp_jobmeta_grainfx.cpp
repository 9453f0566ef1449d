// Screened output: its version, structure and dimensions, inks, screens and dot-gain curves,
// used files, references and the metadata list. Toolkit errors of these operations reach the
// caller as XMP_Error, except in the version, structure and original-ink-count writers;
// failures of their own text and list handling become the error text.
#include "jobmeta/xmp_jobmeta.h"
#include "xmp_jobmeta_internal.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

using namespace xmp_jobmeta_detail;

bool XMPJobMeta::WriteGrainfxVersion(std::int32_t version) {
  // Ready clears the error text of the previous call before it checks for a toolkit object, so
  // after a false answer the text belongs to this call.
  if (!Ready()) return false;
  return Caught([&] {
    SetInt("zrGrainfx", "version", version);
    return true;
  });
}

// The version decides whether the structure counts as present. Without it the answer is false with
// no error text, out.version is 0, and out.structure and out.type keep what the caller passed in.
// A missing structure or type is only cleared and does not fail the read.
bool XMPJobMeta::ReadGrainfxStructure(XMPGrainfxStructure& out) {
  if (!Ready()) return false;
  return Own([&] {
    if (!Int("zrGrainfx", "version", out.version)) {
      out.version = 0;
      return false;
    }
    if (!Text("zrGrainfx", "structure", out.structure)) out.structure.clear();
    if (!Text("zrGrainfx", "type", out.type)) out.type.clear();
    return true;
  });
}

// The three properties are set one after another with no rollback: if the toolkit refuses the
// second, the version already set stays in the object.
bool XMPJobMeta::WriteGrainfxStructure(const XMPGrainfxStructure& structure) {
  if (!Ready()) return false;
  return Caught([&] {
    SetInt("zrGrainfx", "version", structure.version);
    SetText("zrGrainfx", "structure", structure.structure);
    SetText("zrGrainfx", "type", structure.type);
    return true;
  });
}

// The dimensions under 'base' (empty for the top level, else a structure path ending in "/").
void XMPJobMeta::PutDimensions(const char* ns, const std::string& base, const XMPGrainfxDimensions& d) {
  // The name is appended directly to 'base', so its closing slash matters:
  // "metadataList[1]/zrGrainfxMetaData:dimdata/" becomes
  // "metadataList[1]/zrGrainfxMetaData:dimdata/zrGr:units".
  SetText(ns, base + "zrGr:units", d.units);
  const auto real = [&](const char* name, double value) { SetReal(ns, base + "zrGr:" + name, value); };
  real("vsize", d.vsize);
  real("hsize", d.hsize);
  real("vresolution", d.vresolution);
  real("hresolution", d.hresolution);
  // A merged film carries only its units, sizes and resolutions. This return comes before the
  // margin test, so margins are left out here even when hasMargins is set.
  if (d.mergedfilm) return;
  real("vdist", d.vdist);
  real("hdist", d.hdist);
  real("vscale", d.vscale);
  real("hscale", d.hscale);
  SetBool(ns, base + "zrGr:reverse", d.reverse);
  SetInt(ns, base + "zrGr:scanlinedirection", d.scanlinedirection);
  if (!d.hasMargins) return;
  real("margtop", d.margtop);
  real("margbot", d.margbot);
  real("margleft", d.margleft);
  real("margright", d.margright);
}

bool XMPJobMeta::WriteGrainfxDimensions(const XMPGrainfxDimensions& d) {
  if (!Ready()) return false;
  return Own([&] {
    // Top-level properties of the graphics-info schema are addressed by their bare names.
    SetText("zrGr", "units", d.units);
    const auto real = [&](const char* name, double value) { SetReal("zrGr", name, value); };
    real("vsize", d.vsize);
    real("hsize", d.hsize);
    real("vresolution", d.vresolution);
    real("hresolution", d.hresolution);
    // Skipping does not remove anything: distances, scales or margins that the object already
    // holds from an earlier write stay as they were. The same goes for the margin test below.
    if (d.mergedfilm) return true;
    real("vdist", d.vdist);
    real("hdist", d.hdist);
    real("vscale", d.vscale);
    real("hscale", d.hscale);
    SetBool("zrGr", "reverse", d.reverse);
    SetInt("zrGr", "scanlinedirection", d.scanlinedirection);
    if (!d.hasMargins) return true;
    real("margtop", d.margtop);
    real("margbot", d.margbot);
    real("margleft", d.margleft);
    real("margright", d.margright);
    return true;
  });
}

// The field list must stay in step with what ReadGrainfxInks expects, since MergeGrainfxPackets
// reads inks from several packets and writes the combined list back through here. The book and
// zrname fields appear only when the caller asks for them.
bool XMPJobMeta::WriteGrainfxInks(const std::vector<XMPGrainfxInk>& inks, bool withBookNames) {
  if (!Ready()) return false;
  return Own([&] {
    NewArray("zrGr", "inks", XMP_PROP_VALUE_IS_ARRAY | XMP_PROP_ARRAY_IS_ORDERED);
    for (std::size_t i = 0; i < inks.size(); ++i) {
      const XMPGrainfxInk& ink = inks[i];
      // XMP arrays count from 1 and the vector from 0, so inks[0] goes to "inks[1]". Items have to
      // be written in ascending order, because the toolkit appends only at the index directly
      // after the last item.
      const std::string item = ItemPath("inks", i + 1);
      // The empty value with the struct option creates the item as a structure, which the field
      // paths below then fill.
      SetText("zrGr", item, "", XMP_PROP_VALUE_IS_STRUCT);
      SetText("zrGr", item + "/zrInk:name", ink.name);
      SetText("zrGr", item + "/zrInk:type", ink.type);
      if (withBookNames) {
        SetText("zrGr", item + "/zrInk:book", ink.book);
        SetText("zrGr", item + "/zrInk:zrname", ink.zrName);
      }
      SetReal("zrGr", item + "/zrInk:r", ink.red);
      SetReal("zrGr", item + "/zrInk:g", ink.green);
      SetReal("zrGr", item + "/zrInk:b", ink.blue);
      SetText("zrGr", item + "/zrInk:attribute", ink.attribute);
      SetText("zrGr", item + "/zrInk:printingmethod", ink.printingMethod);
      SetReal("zrGr", item + "/zrInk:opacity", ink.opacity);
      if (!ink.inknrsoriginal.empty()) SetText("zrGr", item + "/zrInk:inknrsoriginal", ink.inknrsoriginal);
    }
    return true;
  });
}

// Screens.

bool XMPJobMeta::ReadScreensAt(std::int32_t container, std::vector<XMPScreen>& out) {
  out.clear();
  if (!Ready()) return false;
  return Own([&] {
    // Without containers there is nothing to find. With them the item path is the toolkit's to
    // judge: an index below 1 is refused with its error, which reaches the caller.
    if (!Has("zrScreenC", "screenContainer")) return false;
    const std::string base = "screenContainer/*[" + std::to_string(container) + "]/zrScreenL:screens";
    for (std::uint32_t j = 1; j <= kMaxItems; ++j) {
      XMPScreen screen;
      if (!ReadScreen("zrScreenC", base + "/*[" + std::to_string(j) + "]/", screen)) break;
      out.push_back(std::move(screen));
    }
    return !out.empty();
  });
}

// Reads container after container until one yields no screen. No empty container is stored, so
// out[c - 1] is container c; MergeGrainfxPackets relies on this position when it pairs screens[k]
// with inks[k].
bool XMPJobMeta::ReadScreens(std::vector<std::vector<XMPScreen>>& out) {
  out.clear();
  if (!Ready()) return false;
  return Own([&] {
    std::size_t total = 0;
    // The limit applies to the screens of all containers together, not to each one. If it were 10
    // and the first two containers held 6 and 3 screens, total would be 9, the third container
    // could add one screen, and the outer loop would then end.
    for (std::uint32_t c = 1; c <= kMaxItems && total < kMaxItems; ++c) {
      const std::string base = Item("screenContainer", c) + "zrScreenL:screens";
      // From the second container on, the first screen must have a readable autoplateDGCreq, or
      // the list ends there. WriteScreenList sets that property on each screen even when its text
      // is empty, because it passes skipEmpty as false.
      if (c > 1) {
        std::string probe;
        if (!Text("zrScreenC", base + "/*[1]/zrScreen:autoplateDGCreq", probe)) break;
      }
      std::vector<XMPScreen> screens;
      for (std::uint32_t j = 1; total + screens.size() < kMaxItems; ++j) {
        XMPScreen screen;
        if (!ReadScreen("zrScreenC", base + "/*[" + std::to_string(j) + "]/", screen)) break;
        screens.push_back(std::move(screen));
      }
      if (screens.empty()) break;
      total += screens.size();
      out.push_back(std::move(screens));
    }
    return !out.empty();
  });
}

// Writes one screen below 'item', which comes without a closing slash, unlike the base of
// PutDimensions. With skipEmpty false each text is written, empty or not; with true the empty ones
// are left out, and a screen may then write nothing at all.
void XMPJobMeta::PutScreen(const char* ns, const std::string& item, const XMPScreen& s, bool skipEmpty) {
  const std::pair<const char*, const std::string*> texts[] = {{"singlepressDGC", &s.singlepressDGC},
                                                              {"autoplateDGCreq", &s.autoplateDGCreq},
                                                              {"autoplateDGCLW", &s.autoplateDGCLW},
                                                              {"autoplateDGCCT", &s.autoplateDGCCT},
                                                              {"autopressDGCreq", &s.autopressDGCreq},
                                                              {"autopressDGCLW", &s.autopressDGCLW},
                                                              {"autopressDGCCT", &s.autopressDGCCT},
                                                              {"totalDGCLW", &s.totalDGCLW},
                                                              {"totalDGCCT", &s.totalDGCCT},
                                                              {"gamma", &s.gamma},
                                                              {"usedrefs", &s.usedrefs}};
  for (const auto& [name, value] : texts)
    if (!skipEmpty || !value->empty()) SetText(ns, item + "/zrScreen:" + name, *value);
  // An unscreened entry ends here with its curve names, gamma and references; its frequencies,
  // angles and dot shapes are ignored even if they are filled in.
  if (!s.screened) return;
  // The dot name falls back to the shape: an empty dotname with the dotshape "Round" is written as
  // "Round".
  const std::string dotname = s.dotname.empty() ? s.dotshape : s.dotname;
  if (!skipEmpty) {
    SetReal(ns, item + "/zrScreen:frequencyreq", s.frequencyreq);
    SetReal(ns, item + "/zrScreen:frequency", s.frequency);
    SetReal(ns, item + "/zrScreen:anglereq", s.anglereq);
    SetReal(ns, item + "/zrScreen:angle", s.angle);
    SetText(ns, item + "/zrScreen:dotshapereq", s.dotshapereq);
    SetText(ns, item + "/zrScreen:dotshape", s.dotshape);
    SetText(ns, item + "/zrScreen:dotname", dotname);
    return;
  }
  if (!s.dotshapereq.empty()) SetText(ns, item + "/zrScreen:dotshapereq", s.dotshapereq);
  // In this mode the dot name depends on the shape: with an empty dotshape, even a filled dotname
  // is not written.
  if (!s.dotshape.empty()) {
    SetText(ns, item + "/zrScreen:dotshape", s.dotshape);
    SetText(ns, item + "/zrScreen:dotname", dotname);
  }
  // The four numbers are written in both modes, zeros included, so a screened entry leaves at
  // least these fields in its item.
  SetReal(ns, item + "/zrScreen:frequencyreq", s.frequencyreq);
  SetReal(ns, item + "/zrScreen:frequency", s.frequency);
  SetReal(ns, item + "/zrScreen:anglereq", s.anglereq);
  SetReal(ns, item + "/zrScreen:angle", s.angle);
}

bool XMPJobMeta::WriteScreenList(const std::vector<std::vector<XMPScreen>>& containers) {
  if (!Ready()) return false;
  return Own([&] {
    NewArray("zrScreenC", "screenContainer", XMP_PROP_VALUE_IS_ARRAY | XMP_PROP_ARRAY_IS_ORDERED);
    for (std::size_t m = 0; m < containers.size(); ++m) {
      const std::string screens = ItemPath("screenContainer", m + 1) + "/zrScreenL:screens";
      // The container item gets no call of its own; setting the array below it makes the toolkit
      // create it. This happens for an empty container too, so the next container still finds its
      // index directly after the last one.
      SetText("zrScreenC", screens, "", XMP_PROP_VALUE_IS_ARRAY);
      for (std::size_t n = 0; n < containers[m].size(); ++n) {
        const std::string item = ItemPath(screens, n + 1);
        SetText("zrScreenC", item, "", XMP_PROP_VALUE_IS_STRUCT);
        PutScreen("zrScreenC", item, containers[m][n], false);
      }
    }
    return true;
  });
}

// All screens go into a single container, "screenContainer[1]". An empty list still produces that
// container, with an empty screens array.
bool XMPJobMeta::WriteScreens(const std::vector<XMPScreen>& screens) { return WriteScreenList({screens}); }

// Dot-gain curves.

namespace {

// The numbers of a curve's values text, two at a time; empty tokens (a leading space, two
// spaces in a row) are skipped, and a pair without its second number gets 0.
std::vector<double> CurveValues(const std::string& text, std::size_t most) {
  std::vector<double> values;
  std::size_t at = 0;
  const auto next = [&](double& value) {
    while (at < text.size() && text[at] == ' ') ++at;
    if (at >= text.size()) return false;
    const std::size_t space = text.find(' ', at);
    const std::string token = text.substr(at, space == std::string::npos ? std::string::npos : space - at);
    at = space == std::string::npos ? text.size() : space + 1;
    // Text that is no number converts to 0 but still takes its place, so the pairs after it stay
    // aligned. Only a space separates tokens: "1" and "2" joined by a tab are one token and give
    // 1.
    value = std::strtod(token.c_str(), nullptr);
    return true;
  };
  double first = 0;
  // The room for a whole pair is checked before a token is taken, so the result has an even length
  // of at most 'most'. With most = 4, " 1  2 3" gives 1 and 2, then 3 with a 0 in place of the
  // missing second number.
  while (values.size() + 2 <= most && next(first)) {
    double second = 0;
    next(second);
    values.push_back(first);
    values.push_back(second);
  }
  return values;
}

}  // namespace

bool XMPJobMeta::ReadDGCs(std::vector<XMPDGC>& out) {
  out.clear();
  if (!Ready()) return false;
  return Own([&] {
    for (std::uint32_t n = 1; n <= kMaxItems; ++n) {
      const std::string item = Item("dgcs", n);
      XMPDGC curve;
      std::string values;
      // A curve needs both its name and its values; the first item lacking either ends the list,
      // and later items are not looked at.
      if (!Text("zrDGCL", item + "zrDGC:name", curve.name) || !Text("zrDGCL", item + "zrDGC:values", values)) break;
      // The limit counts single numbers, so 2 * kMaxItems allows kMaxItems pairs.
      curve.values = CurveValues(values, 2 * kMaxItems);
      out.push_back(std::move(curve));
    }
    return !out.empty();
  });
}

bool XMPJobMeta::WriteDGCs(const std::vector<XMPDGC>& curves) {
  if (!Ready()) return false;
  return Own([&] {
    NewArray("zrDGCL", "dgcs", XMP_PROP_VALUE_IS_ARRAY);
    for (std::size_t n = 0; n < curves.size(); ++n) {
      const std::string item = ItemPath("dgcs", n + 1);
      SetText("zrDGCL", item, "", XMP_PROP_VALUE_IS_STRUCT);
      SetText("zrDGCL", item + "/zrDGC:name", curves[n].name);
      std::string values;
      for (const double v : curves[n].values) {
        // The longest finite double in "%f " form takes a sign, 309 digits, the point, six
        // decimals and the space, 318 characters, so the buffer holds any value with its
        // terminator.
        char number[400];
        // Six decimals are kept: 0 and 0.5 become "0.000000 0.500000 ", and 0.1234567 becomes
        // "0.123457 ". CurveValues splits at the spaces and ignores the last one. A curve with an
        // odd count reads back with a 0 added.
        std::snprintf(number, sizeof number, "%f ", v);
        values += number;
      }
      SetText("zrDGCL", item + "/zrDGC:values", values);
    }
    return true;
  });
}

// Used files, the original ink count, references and the metadata list.

bool XMPJobMeta::WriteUsedFiles(const std::vector<XMPUsedFile>& files) {
  if (!Ready()) return false;
  return Own([&] {
    NewArray("zrUsedFL", "files", XMP_PROP_VALUE_IS_ARRAY | XMP_PROP_ARRAY_IS_ORDERED);
    for (std::size_t n = 0; n < files.size(); ++n) {
      const std::string item = ItemPath("files", n + 1);
      SetText("zrUsedFL", item, "", XMP_PROP_VALUE_IS_STRUCT);
      SetText("zrUsedFL", item + "/zrUsedF:instanceID", files[n].instanceID);
      SetText("zrUsedFL", item + "/zrUsedF:renditionClass", files[n].renditionClass);
      SetInt("zrUsedFL", item + "/zrUsedF:pagenr", files[n].pageNr);
    }
    return true;
  });
}

// The count is stored as given and is not compared with the length of the inks array.
bool XMPJobMeta::WriteNrInksOriginal(std::int32_t count) {
  if (!Ready()) return false;
  return Caught([&] {
    SetInt("zrGr", "nrinksoriginal", count);
    return true;
  });
}

bool XMPJobMeta::ReadGrainfxRefs(std::vector<XMPGrainfxRef>& out) {
  out.clear();
  if (!Ready()) return false;
  return Own([&] {
    for (std::uint32_t n = 1; n <= kMaxItems; ++n) {
      const std::string item = Item("files", n);
      XMPGrainfxRef ref;
      if (!Text("zrGrainfxRefs", item + "zrUsedF:instanceID", ref.instanceID) ||
          !Text("zrGrainfxRefs", item + "zrUsedF:renditionClass", ref.renditionClass))
        break;
      out.push_back(std::move(ref));
    }
    return !out.empty();
  });
}

bool XMPJobMeta::WriteGrainfxRefs(const std::vector<XMPGrainfxRef>& refs) {
  if (!Ready()) return false;
  return Own([&] {
    // The property is also called "files" in WriteUsedFiles, but under another schema, so the two
    // lists do not overwrite each other.
    NewArray("zrGrainfxRefs", "files", XMP_PROP_VALUE_IS_ARRAY | XMP_PROP_ARRAY_IS_ORDERED);
    for (std::size_t n = 0; n < refs.size(); ++n) {
      const std::string item = ItemPath("files", n + 1);
      SetText("zrGrainfxRefs", item, "", XMP_PROP_VALUE_IS_STRUCT);
      SetText("zrGrainfxRefs", item + "/zrGrainfxRef:instanceID", refs[n].instanceID);
      SetText("zrGrainfxRefs", item + "/zrGrainfxRef:renditionClass", refs[n].renditionClass);
    }
    return true;
  });
}

bool XMPJobMeta::WriteGrainfxMetadataList(const std::vector<XMPGrainfxMetaData>& entries) {
  if (!Ready()) return false;
  return Own([&] {
    const char* s = "zrGrainfxMetaDataList";
    NewArray(s, "metadataList", XMP_PROP_VALUE_IS_ARRAY | XMP_PROP_ARRAY_IS_ORDERED);
    for (std::size_t e = 0; e < entries.size(); ++e) {
      const XMPGrainfxMetaData& entry = entries[e];
      const std::string item = ItemPath("metadataList", e + 1);
      SetText(s, item, "", XMP_PROP_VALUE_IS_STRUCT);
      PutDimensions(s, item + "/zrGrainfxMetaData:dimdata/", entry.dimdata);
      // This prefix ends in the namespace prefix of the field, so a bare name completes it:
      // "metadataList[1]/zrGrainfxMetaData:ink/zrInk:name". The toolkit creates the ink structure
      // in between with the first field set.
      const std::string ink = item + "/zrGrainfxMetaData:ink/zrInk:";
      SetText(s, ink + "name", entry.ink.name);
      SetText(s, ink + "type", entry.ink.type);
      if (!entry.ink.attribute.empty()) SetText(s, ink + "attribute", entry.ink.attribute);
      SetReal(s, ink + "r", entry.ink.red);
      SetReal(s, ink + "g", entry.ink.green);
      SetReal(s, ink + "b", entry.ink.blue);
      SetReal(s, ink + "opacity", entry.ink.opacity);
      if (!entry.ink.inknrsoriginal.empty()) SetText(s, ink + "nrinksoriginal", entry.ink.inknrsoriginal);
      // A screen or used file that would write no field would leave a hole in its array, which
      // the toolkit refuses for the next item: such items are left out and the following ones
      // numbered on.
      const std::string screens = item + "/zrGrainfxMetaData:screens";
      SetText(s, screens, "", XMP_PROP_VALUE_IS_ARRAY | XMP_PROP_ARRAY_IS_ORDERED);
      std::size_t n = 0;
      for (const XMPScreen& screen : entry.screens) {
        // This test has to mirror PutScreen with skipEmpty true: a text added to the table there
        // must be added here too, or a screen holding only that text would be dropped. The dot
        // shapes and names need no test, since PutScreen reaches them only for a screened entry.
        const bool writesNothing =
            !screen.screened && screen.singlepressDGC.empty() && screen.autoplateDGCreq.empty() &&
            screen.autoplateDGCLW.empty() && screen.autoplateDGCCT.empty() && screen.autopressDGCreq.empty() &&
            screen.autopressDGCLW.empty() && screen.autopressDGCCT.empty() && screen.totalDGCLW.empty() &&
            screen.totalDGCCT.empty() && screen.gamma.empty() && screen.usedrefs.empty();
        if (writesNothing) continue;
        // The counter advances only for items that are written: if the second of three screens
        // writes nothing, the first and third become items 1 and 2.
        PutScreen(s, ItemPath(screens, ++n) + "/zrGrainfxMetaData:screen", screen, true);
      }
      const std::string refs = item + "/zrGrainfxMetaData:uRefs";
      SetText(s, refs, "", XMP_PROP_VALUE_IS_ARRAY);
      n = 0;
      for (const XMPUsedFile& f : entry.uRefs) {
        // The instance id alone decides: a file with a rendition class and a page number but no id
        // is left out, and the next one takes its number.
        if (f.instanceID.empty()) continue;
        const std::string ref = ItemPath(refs, ++n) + "/zrGrainfxMetaData:uRef/zrUsedF:";
        SetText(s, ref + "renditionClass", f.renditionClass);
        SetText(s, ref + "instanceID", f.instanceID);
        SetInt(s, ref + "pagenr", f.pageNr);
      }
    }
    return true;
  });
}
