// Detection of DCS masters: the plate comments, the plate checks and the ticket fill.
#include <dcs/dcs.h>

#include <eps/eps_exceptions.h>
#include <ftd/ftd_core.h>
#include <ftd/ftd_plugin.h>
#include <psd/psd_file.h>
#include <psd/psd_ink.h>
#include <iobase/iob_utils.h>
#include <reuse/lwq_messages.h>
#include <reuse/reuse_utf8.h>

#include <QXTypes/qx_tarray.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

// Recognises an EPS file that is the master of a set of colour plates and fills tickets for the
// separated image, its composite preview, its extra channels and its clipping paths. As the EPS
// base class reads the master, ParseComment collects plate references and inks in a DCS_TParam;
// AdjustFromResources then corrects these from the Photoshop resources and numbers the paths and
// channels that ImageInfo looks up. Checking a plate runs the detection core again, which can lead
// back here on the same thread, so the masters being read are kept on a thread-local list. The
// references, names and types of the separations are parallel lists, and GetChannelEncoding may
// reorder them, so it has to run before they are written to a ticket.
QX_IMPLEMENT_CLASS(DCS_TFTD, EPS_TARNO_TFTD, &DCS_TFTD::InitialiseClass, FTD_IPlugin)
QX_IMPLEMENT_CLASS(DCS_TContextPlugin, FTD_TContextPlugin, nullptr, FTD_IContextPlugin)

namespace {

constexpr QX_TUInt32 kMask = ACQ_kTraceMask;

QX_TArray Strings(const std::vector<std::string>& v) {
  QX_TArray a;
  for (const std::string& s : v) a.Append(QX_TAny(QX_TString(s.c_str())));
  return a;
}

// Brings a path to one spelling, with links and dot segments resolved, so that paths can be
// compared as text. The file need not exist; when the lookup fails the path comes back unchanged
// instead of throwing.
std::string Canonical(const std::string& path) {
  std::error_code e;
  const std::filesystem::path p = std::filesystem::weakly_canonical(path, e);
  return e ? path : p.string();
}

// The masters whose plates this thread is checking: a plate that names one of them (directly
// or through further masters) would be read without end.
thread_local std::vector<std::string> t_open;

// Keeps a master on t_open for the lifetime of the guard, also when an exception ends the scope.
// The destructor pops the last entry, whichever it is, so guards must end in reverse order of
// their making; a copy would pop an entry that it never pushed.
struct OpenGuard {
  explicit OpenGuard(const std::string& path) { t_open.push_back(path); }
  ~OpenGuard() { t_open.pop_back(); }
  OpenGuard(const OpenGuard&) = delete;
  OpenGuard& operator=(const OpenGuard&) = delete;
};

// Compares text exactly, so the path passed in must have gone through Canonical, as the entries of
// t_open have.
bool IsOpen(const std::string& path) { return std::find(t_open.begin(), t_open.end(), path) != t_open.end(); }

// Gives an empty string for a URL without scheme or path; callers take that as having no local
// file to compare.
std::string LocalOf(const QX_TURL& url) {
  if (url.GetScheme().IsEmpty() || url.GetPath().IsEmpty()) return std::string();
  return std::string(url.GetLocalName().ToUTF8());
}

void Log(const std::string& text) { LWQ_Log(text.c_str()); }

}  // namespace

// Text that is already UTF-8 comes back whole, whatever its length. Other text is converted from
// its first 256 bytes and then cut to at most 255 bytes.
std::string DCS_PlateNameAsUtf8(const std::string& text) {
  if (text_is_utf8(text.c_str())) return text;
  // Not UTF-8: the bytes are taken from the ANSI code page, each giving at most three bytes.
  char out[3 * 256 + 1];
  // The limit of 256 input bytes matches the size of out: 256 * 3 + 1 = 769 bytes. A longer input
  // would not be sure to fit.
  const int n = text_acp_to_utf8(text.data(), static_cast<int>(std::min<std::size_t>(text.size(), 256)), out,
                                 static_cast<int>(sizeof out));
  // A failed conversion, reported as zero or less, gives an empty name.
  std::string utf8(out, n > 0 ? static_cast<std::size_t>(n) : 0);
  if (utf8.size() > 255) {
    // The cut moves back to the start of a character so that none is split. If a three-byte
    // character occupies bytes 253 to 255, bytes 255 and 254 are continuation bytes, the loop
    // stops at 253 and the name keeps 253 bytes.
    std::size_t cut = 255;
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
    utf8.resize(cut);
  }
  return utf8;
}

namespace {

// The name search lives for the reading of one file, however that reading ends.
struct DropSearchAtEnd {
  explicit DropSearchAtEnd(DCS_TFTD& p) : plugin(p) {}
  ~DropSearchAtEnd() { plugin.DropNameSearch(); }
  DropSearchAtEnd(const DropSearchAtEnd&) = delete;
  DropSearchAtEnd& operator=(const DropSearchAtEnd&) = delete;
  DCS_TFTD& plugin;
};

// A URL's text for the log, with the value of a "password" parameter replaced (a plate inside
// the master carries the master's parameters).
std::string LogText(const QX_TURL& url) {
  // The password is replaced in a copy, so the URL that is used to open the plate keeps the real
  // one.
  QX_TURL copy(url);
  QX_TString password;
  if (IOB_GetURLPassword(copy, password)) copy.SetParameter(QX_TString("password"), QX_TString("*"));
  return copy.GetText().ToUTF8();
}

}  // namespace

// Gives the URL under which a plate is opened. A "file" URL is rebuilt from its local name alone;
// an embedded section, or the empty URL of a plate that was not found, passes through unchanged,
// so callers still have to test for an empty scheme.
QX_TURL DCS_PlateURL(const IOB_TReference& reference) {
  const QX_TURL& url = reference.File();
  if (QX_TString(url.GetScheme()).ToUTF8() != std::string("file")) return url;
  return QX_TURL::FromLocalName(url.GetLocalName());
}

// ---- Parameters -------------------------------------------------------------------------------

void DCS_TParam::AddSeparation(const IOB_TReference& reference, const std::string& ink, const std::string& type) {
  // The reference is stored first, so that separations.size() is the one-based number of this
  // plate in the fallback below. A plate that was not found is stored too, which keeps the three
  // lists in step.
  separations.push_back(reference);
  std::string n = ink, t = type;
  // A plate without an ink name takes the one at its own position in the master's ink list: the
  // third plate gets GetInkNames()[2]. Its type comes from the same position, or stays empty when
  // the type list is shorter.
  if (n.empty() && GetInkNames().size() >= separations.size()) {
    n = GetInkNames()[separations.size() - 1];
    t = separations.size() <= GetInkTypes().size() ? GetInkTypes()[separations.size() - 1] : std::string();
  }
  if (t.empty() && !n.empty()) {
    // The name as it stands (already read from its comment): no second unescaping, so a
    // backslash or an unbalanced parenthesis in it is kept.
    std::string split, splitType;
    IOB_NormalizeInkName(n, split, splitType, true, nullptr, true);
    n = split;
    t = splitType;
  }
  names.push_back(n);
  types.push_back(t);
  AddInkColor(n, t);
}

// Searches the ink previews for the line whose colour has this name and returns the whole line,
// which AddInkColor passes on to GetInkRGB. No match gives an empty string.
std::string DCS_TParam::FindCustomColorComment(const std::string& name) const {
  // The comment's name as PostScript string text, compared exactly.
  for (const std::string& line : GetInkPreviews()) {
    std::string raw;
    EPS_CopyToken(GetCustomColorName(line), 0, raw);
    if (EPS_UnescapeStringA(raw) == name) return line;
  }
  return std::string();
}

// Records the RGB value of an ink under its name. A name that is already listed has its value
// replaced, so colours holds one entry per name even when Reorder adds the same separations again.
void DCS_TParam::AddInkColor(const std::string& name, const std::string& type) {
  const std::vector<double> rgb = GetInkRGB(name, type, FindCustomColorComment(name));
  // Without exactly three components nothing is stored, and GetSeparationInkComponents may look
  // for the ink again on its next call.
  if (rgb.size() != 3) return;
  for (auto& c : colours)
    if (c.first == name) {
      c.second = {rgb[0], rgb[1], rgb[2]};
      return;
    }
  colours.push_back({name, {rgb[0], rgb[1], rgb[2]}});
}

// Returns one colour component of each separation, in plate order: index 0 is red, 1 green and 2
// blue, and other values are clamped into that range. An ink without a known colour gives 0.0, so
// the result keeps one value per separation.
std::vector<double> DCS_TParam::GetSeparationInkComponents(int index) {
  // Missing colours are added before the lookup loop starts. That loop holds pointers into
  // colours, which an insertion could invalidate.
  for (std::size_t i = 0; i < GetNrSeparations(); ++i)
    if (std::none_of(colours.begin(), colours.end(), [&](const auto& c) { return c.first == names[i]; }))
      AddInkColor(names[i], types[i]);
  std::vector<double> out;
  const std::size_t k = static_cast<std::size_t>(std::clamp(index, 0, 2));
  for (std::size_t i = 0; i < GetNrSeparations(); ++i) {
    // An exact name wins; the looser comparison runs when none was found. It needs equal lengths
    // and equal ASCII bytes, so "Gr\x81n" matches "Gr\xFCn", while a name with a different number
    // of bytes does not match.
    const std::string& n = names[i];
    const std::array<double, 3>* found = nullptr;
    for (const auto& c : colours)
      if (c.first == n) found = &c.second;
    // Names that differ only outside ASCII (one text in two encodings) count as the same ink.
    for (auto c = colours.begin(); !found && c != colours.end(); ++c)
      if (c->first.size() == n.size() && std::equal(n.begin(), n.end(), c->first.begin(), [](char a, char b) {
            return a == b || (static_cast<unsigned char>(a) >= 0x80 && static_cast<unsigned char>(b) >= 0x80);
          }))
        found = &c->second;
    out.push_back(found ? (*found)[k] : 0.0);
  }
  return out;
}

// Tells whether the creator contains an entry of the comma-separated list. The comparison is
// case-sensitive, and blanks around an entry count as part of it.
bool DCS_TParam::IsCopydot() const {
  const std::string& list = GetCopydotCreators();
  for (std::size_t at = 0; at <= list.size();) {
    // When no comma is left the end of the list closes the entry. For "A,B" the entries start at 0
    // and 2, and the next start, 4, lies past the length of 3 and ends the loop.
    const std::size_t comma = std::min(list.find(',', at), list.size());
    const std::string entry = list.substr(at, comma - at);
    // Empty entries, as from "A,,B" or an empty list, are passed over: find on an empty string
    // succeeds at once and would make any creator match.
    if (!entry.empty() && GetCreator().find(entry) != std::string::npos) return true;
    at = comma + 1;
  }
  return false;
}

// The depth taken from a checked plate goes before the master's own; 0 means that no plate has
// supplied one yet.
std::uint8_t DCS_TParam::GetPlateBits() { return plateBits ? plateBits : GetBitsPerPlane(); }

// Gives 2 for an opaque ink and 1 for any other, one value per name in plate order. Without any
// opaque ink the result is empty, and FillTicket then writes no "Ink.Attrs".
std::vector<QX_TInt32> DCS_TParam::GetInkAttributes() const {
  std::vector<QX_TInt32> out;
  if (opaque.empty()) return out;
  for (const std::string& n : names) {
    bool isOpaque = false;
    for (const std::string& o : opaque)
      isOpaque = isOpaque ||
                 (o.size() == n.size() && std::equal(o.begin(), o.end(), n.begin(), [](char a, char b) {
                    // The cast to unsigned char is needed because tolower is undefined for the
                    // negative values that a plain char can hold.
                    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                  }));
    out.push_back(isOpaque ? 2 : 1);
  }
  return out;
}

bool DCS_TParam::HasInkName(const std::string& name) const {
  for (std::size_t i = 0; i < GetNrSeparations(); ++i)
    if (names[i] == name) return true;
  return false;
}

// Rebuilds the separations in the order of the model, a list ended by a null pointer, and gives
// them all the passed type. A plate whose name is not in the model would be dropped, so the caller
// must first make sure that names and model match one to one.
void DCS_TParam::Reorder(const char* const* model, const char* type) {
  std::vector<IOB_TReference> refs;
  std::vector<std::string> keptNames;
  // The old lists are moved out before AddSeparation fills the members again. It works with
  // separations.size(), so the lists have to start empty.
  refs.swap(separations);
  keptNames.swap(names);
  types.clear();
  for (const char* const* m = model; *m; ++m) ReorderSeparation(*m, type, keptNames, refs);
}

// Adds again the first kept plate with this name and returns false when there is none. The loop
// stops at the shorter of the two lists.
bool DCS_TParam::ReorderSeparation(const std::string& name, const std::string& type,
                                   const std::vector<std::string>& keptNames,
                                   const std::vector<IOB_TReference>& keptReferences) {
  for (std::size_t i = 0; i < keptNames.size() && i < keptReferences.size(); ++i)
    if (keptNames[i] == name) {
      AddSeparation(keptReferences[i], name, type);
      return true;
    }
  return false;
}

// Tests whether the separations form the colour model of this encoding. This is more than a
// question: plates that are complete but in another order are put into the model's order, and
// their types are set. An encoding without a case of its own is accepted unchecked.
bool DCS_TParam::IsColorModel(std::int32_t encoding) {
  static const char* const rgb[] = {"red", "green", "blue", nullptr};
  static const char* const cmyk[] = {"cyan", "magenta", "yellow", "black", nullptr};
  static const char* const lab[] = {"L", "a", "b", nullptr};
  const std::size_t n = GetNrSeparations();
  auto inOrder = [&](const char* const* m) {
    for (std::size_t i = 0; m[i]; ++i)
      if (i >= n || names[i] != m[i]) return false;
    return true;
  };
  auto all = [&](const char* const* m) {
    for (std::size_t i = 0; m[i]; ++i)
      if (!HasInkName(m[i])) return false;
    return true;
  };
  switch (encoding) {
    case 7:
      return n == 1 && names[0] == "black";
    case 10:
      if (n != 3) return false;
      // Opaque inks matter here: an RGB set that has them goes through Reorder even when its order
      // is right, whereas the CMYK and Lab cases accept the right order as it is and refuse to
      // reorder once opaque inks are present.
      if (opaque.empty() && inOrder(rgb)) return true;
      if (!all(rgb)) return false;
      // There are three plates and each of the three model names was found, so every plate matches
      // one name and Reorder loses none. The four plates and the three Lab plates below rest on
      // the same count.
      Reorder(rgb, "display");
      return true;
    case 11:
      if (n != 4) return false;
      if (inOrder(cmyk)) return true;
      if (!opaque.empty() || !all(cmyk)) return false;
      Reorder(cmyk, "process");
      return true;
    case 12:
      if (n != 3) return false;
      if (inOrder(lab)) return true;
      if (!opaque.empty() || !all(lab)) return false;
      Reorder(lab, "designer");
      return true;
    default:
      return true;
  }
}

// Derives the encoding from the number of plates and, for three or four, from their ink names.
// Through IsColorModel it can reorder the separations, so call it before reading the names, types
// or references that must agree with the result.
std::int32_t DCS_TParam::GetChannelEncoding(std::uint32_t nrInks) {
  switch (nrInks) {
    case 0:
      return 0;
    case 1: {
      const std::uint8_t b = GetPlateBits();
      // A single plate is judged by depth and not by its ink: 1 bit gives 2, 8 bits give 8, and
      // any other depth gives 16.
      return b == 1 ? 2 : b == 8 ? 8 : 16;
    }
    case 3:
      // RGB is tried before Lab; three plates that are neither, such as cyan, magenta and a spot
      // colour, give 16.
      return IsColorModel(10) ? 10 : IsColorModel(12) ? 12 : 16;
    case 4:
      return IsColorModel(11) ? 11 : 16;
    default:
      return 16;
  }
}

// ---- Detection plug-in ------------------------------------------------------------------------

FTD_IPlugin* DCS_TFTD::Creator(const QX_TString& key) { return new DCS_TFTD(key); }

bool DCS_TFTD::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of DCS_TFTD\n");
  FTD_RegisterPlugin(QX_TString("DCS_TFTD"), &DCS_TFTD::Creator);
  return true;
}

FTD_IContextPlugin* DCS_TFTD::CreateContextPlugin(const QX_TURL& url, IOB_IBuffer& buffer, QX_TInt32 level,
                                                  QX_TInt32 imageTypes, const QX_TList& plugins) {
  LWQ_Trace(kMask, 4, "DCS_TFTD::CreateContextPlugin(This = %p)\n", static_cast<void*>(this));
  PrepareMaster(url);
  // The guard is a local object, so its destructor runs after the new expression on the next line.
  // The name search thus lasts through the whole construction and is dropped even when the
  // constructor throws.
  const DropSearchAtEnd drop(*this);
  return new DCS_TContextPlugin(this, url, buffer, level, imageTypes, plugins, new DCS_TParam());
}

// Creates the name search when it is first needed and then reuses it until DropNameSearch. Running
// out of memory gives a null pointer, which FindPlate turns into an exception; a later call tries
// again.
IOB_TNameSearch* DCS_TFTD::NameSearch() {
  if (!nameSearch) {
    try {
      nameSearch = std::make_unique<IOB_TNameSearch>(QX_TString("Default"));
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  return nameSearch.get();
}

IOB_TReference DCS_TFTD::FindPlate(const QX_TURL& masterUrl, const std::string& name) {
  IOB_TNameSearch* search = NameSearch();
  if (!search) IOG_RAISE(EPS_EFTDNoMemory());
  QX_TURL url;
  // After a failed search the URL is reset to an empty one, since an empty scheme is the sign by
  // which ParseComment and FillTicket recognise a missing plate. The reference still carries the
  // name as the master gave it.
  if (!search->FindExternalRefURL(QX_TString(name.c_str()), url, masterUrl, QX_TString())) url = QX_TURL();
  return IOB_TReference(url, 3, 0.0, 0.0, MakeOriginalReference(name).c_str());
}

// A path with a drive, of at least four characters such as "C:\a", becomes the text of a URL.
// Other text just has its backslashes turned round: "plates\a.eps" becomes "plates/a.eps".
std::string DCS_TFTD::MakeOriginalReference(const std::string& text) {
  if (text.size() >= 4 && text[1] == ':' && (text[2] == '/' || text[2] == '\\'))
    return std::string(QX_TURL::FromLocalName(QX_TString(text.c_str())).GetText().ToUTF8());
  std::string out = text;
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// Turns the text of a plate comment into a reference, either to a section inside the master or to
// a separate file. A text that names nothing usable gives a reference with an empty URL; this
// function does not log it or mark it, which is left to ParseComment.
IOB_TReference DCS_TFTD::MakePlateReference(const QX_TURL& masterUrl, const std::string& text) {
  // text: "(name) type" then "#offset length" or "location path".
  std::string skipped;
  // The ink name is read as one token because it can contain blanks; the file type behind it is
  // skipped without being checked.
  std::size_t pos = EPS_CopyToken(text, 0, skipped);
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  while (pos < text.size() && text[pos] != ' ' && text[pos] != '\t') ++pos;  // the file type
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  const std::string rest = text.substr(pos);
  if (!rest.empty() && rest[0] == '#') {
    const std::string numbers = rest.substr(1);
    // strtoll stops at the blank behind the offset and gives 0 when there are no digits, which the
    // range check then rejects.
    const long long offset = std::strtoll(numbers.c_str(), nullptr, 10);
    const long long length = EPS_ParseIntToken(" " + numbers, 1);
    const std::uint64_t size = static_cast<std::uint64_t>(IOB_GetFileInfo(masterUrl).GetSize());
    // A section that does not lie inside the master is no plate.
    if (offset <= 0 || length <= 0 || static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(length) > size)
      return IOB_TReference(QX_TURL(), 3, 0.0, 0.0);
    return IOB_TReference(
        IOB_MakeEmbedURL(masterUrl, static_cast<QX_TUInt32>(length), static_cast<QX_TUInt32>(offset), 0), 3, 0.0, 0.0);
  }
  std::string location, path;
  EPS_CopyWord(rest, 0, location);
  EPS_CopyRest(rest, 1, path);
  while (!path.empty() && (path.back() == '\r' || path.back() == '\n' || path.back() == ' ')) path.pop_back();
  if (path.empty()) return IOB_TReference(QX_TURL(), 3, 0.0, 0.0);
  std::error_code e;
  const std::filesystem::path p(path);
  // A location other than "Local" is taken as written, without looking whether the file exists. An
  // absolute "Local" path is used directly when it names a regular file and otherwise goes on to
  // the name search.
  if (location != "Local" || (p.is_absolute() && std::filesystem::is_regular_file(p, e)))
    return IOB_TReference(QX_TURL::FromLocalName(QX_TString(path.c_str())), 3, 0.0, 0.0, path.c_str());
  // A relative local path names a file beside the master (never one of the working directory).
  const std::string masterFile = LocalOf(masterUrl);
  if (p.is_relative() && !masterFile.empty()) {
    // For a master /jobs/a/m.eps the path "../p/c.eps" gives /jobs/p/c.eps once normalised. The
    // reference keeps the path as the comment wrote it beside the resolved URL.
    const std::filesystem::path beside = std::filesystem::path(masterFile).parent_path() / p;
    if (std::filesystem::is_regular_file(beside, e))
      return IOB_TReference(QX_TURL::FromLocalName(QX_TString(beside.lexically_normal().string().c_str())), 3, 0.0, 0.0,
                            path.c_str());
  }
  // Any other local plate is looked up by the name search ("%BASE%" being the master's folder).
  return FindPlate(masterUrl, path);
}

// An embedded plate lies in the master by design and so does not count as the master itself. Other
// references are compared as canonical paths, so a link or a detour through ".." is recognised
// too; an empty local name never matches.
bool DCS_TFTD::IsMasterItself(const IOB_TReference& ref) const {
  if (ref.File().GetScheme().IsEmpty() || QX_TString(ref.File().GetScheme()).ToUTF8() == std::string("embed"))
    return false;
  const std::string a = Canonical(LocalOf(ref.File())), m = Canonical(LocalOf(master));
  return !a.empty() && a == m;
}

int DCS_TFTD::ParseComment(EPS_TBuffer& b, EPS_TParam& base, const std::string& line, const std::string& k) {
  // The EPS handler sees each comment first, and a non-zero answer from it ends the parsing. The
  // cases below therefore add to what it has already stored, or overwrite it.
  if (const int stop = EPS_TARNO_TFTD::ParseComment(b, base, line, k)) return stop;
  DCS_TParam& p = static_cast<DCS_TParam&>(base);
  // Logs the reason and marks the separations as missing, but does not stop the parsing: the plate
  // is still added by the branch that found it, so later plates keep their positions.
  auto unusable = [&](const char* why, const std::string& text) {
    Log(std::string("DCS_TFTD: ") + why + text);
    p.SetSeparationMissing();
  };
  auto checkReference = [&](const IOB_TReference& ref, const std::string& text) {
    if (ref.File().GetScheme().IsEmpty()) return unusable("Unknown separation: ", text);
    if (IsMasterItself(ref)) unusable("Separation is the master file itself: ", text);
  };
  if (k == "%%PlateFile:") {
    std::string text;
    EPS_CopyRest(line, 1, text, 256);
    // The ink is read before the text is converted to UTF-8, so it is compared with the ink list
    // in the bytes of the file.
    std::string ink, type;
    EPS_ReadInkName(text, 0, ink, type);
    bool known = false;
    // A plate counts as a separation when its ink is already listed at this point; otherwise it is
    // kept as an extra channel. The result thus depends on the ink comments that came before this
    // line.
    for (auto i = p.GetInkNames().rbegin(); i != p.GetInkNames().rend() && !known; ++i) known = *i == ink;
    text = DCS_PlateNameAsUtf8(text);
    const IOB_TReference ref = MakePlateReference(master, text);
    checkReference(ref, text);
    if (known) {
      p.AddSeparation(ref, ink, type);
    } else {
      p.maskReferences.push_back(ref);
      p.maskNames.push_back(ink);
    }
    p.SetVersion("2.0");
  } else if (k.size() >= 8 && k.find("Plate:") != std::string::npos && k.size() - 8 < 256) {
    // Any keyword holding "Plate:" names a plate, also one that runs into its file name: the
    // plate is then one that is not found, rather than a plate left out unnoticed.
    const std::string colour = k.substr(2, k.size() - 8);
    std::string ink, type;
    // The colour is put in parentheses because EPS_ReadInkName is used here on PostScript string
    // text, as in the other comments.
    EPS_ReadInkName("(" + colour + ")", 0, ink, type);
    std::string file;
    EPS_CopyRest(line, 1, file, 256);
    while (!file.empty() && (file.back() == '\r' || file.back() == '\n' || file.back() == ' ')) file.pop_back();
    file = DCS_PlateNameAsUtf8(file);
    // Every DCS 1.0 plate goes to the name search, whatever its path.
    const IOB_TReference ref = file.empty() ? IOB_TReference(QX_TURL(), 3, 0.0, 0.0) : FindPlate(master, file);
    checkReference(ref, file);
    // Unlike a "%%PlateFile:" entry, this plate becomes a separation whether or not its ink was
    // listed before.
    p.AddSeparation(ref, ink, type);
    p.SetVersion("1.0");
  } else if (k == "%CreoScannerResolution:") {
    // One number sets both resolutions; a second one, when not 0, the horizontal.
    p.SetVResolution(EPS_ParseNumberToken(line, 1));
    const double h = EPS_ParseNumberToken(line, 2);
    // "300 600" gives 300 vertically and 600 horizontally; "300 0" gives 300 for both.
    p.SetHResolution(h != 0 ? h : p.GetVResolution());
  } else if (k == "/cols") {
    // The image dictionary's width (the EPS handler took it as the fax row size).
    p.SetNrColumns(EPS_ParseIntToken(line, 1));
  } else if (k == "/rows") {
    p.SetNrRows(EPS_ParseIntToken(line, 1));
  } else if (k == "/CIEBasedDEFG" || k == "[/CIEBasedABC" || k == "[/CIEBasedA") {
    // A calibrated colour space names the composite's inks.
    p.SetCalibrated(true);
    p.SetStandardInks(k == "/CIEBasedDEFG" ? 11 : k == "[/CIEBasedABC" ? 10 : 6, true);
  } else if (k == "%%BNQOpaqueInks:") {
    std::string text, ink, type;
    EPS_CopyRest(line, 1, text, 256);
    EPS_ReadInkName(text, 0, ink, type);
    // One opaque ink is enough to change later results: GetInkAttributes then returns a value for
    // each separation, and IsColorModel becomes stricter about reordering.
    if (!ink.empty()) p.AddOpaqueInk(ink);
  }
  return 0;
}

// ---- Context plug-in --------------------------------------------------------------------------

DCS_TContextPlugin::DCS_TContextPlugin() { IOG_RAISE(FTD_EPluginInternal()); }

DCS_TContextPlugin::DCS_TContextPlugin(DCS_TFTD* plugin, const QX_TURL& url, const IOB_IBuffer& buffer, QX_TInt32 level,
                                       QX_TInt32 imageTypes, const QX_TList& plugins, DCS_TParam* params)
    : EPS_TARNO_TContextPlugin(plugin, url, buffer, level, imageTypes, plugins, params) {
  LWQ_Trace(kMask, 4, "DCS_TContextPlugin::DCS_TContextPlugin(This = %p)\n", static_cast<void*>(this));
  // The adjustment runs in the body because it needs the parameters and resources that the base
  // class holds.
  AdjustFromResources();
}

// Brings the parsed comments into line with the Photoshop resources and gives paths and extra
// channels their image positions. The order matters: channels are removed before positions are
// counted, and the shift for the composite comes last. Without resources it returns at once and
// assigns no positions.
void DCS_TContextPlugin::AdjustFromResources() {
  DCS_TParam& p = static_cast<DCS_TParam&>(Params());
  if (Resources().empty()) return;
  PSD_TResource res(Resources().data(), static_cast<std::uint32_t>(Resources().size()));
  // The resolution then follows from the geometry.
  if (res.ResolutionInfo()) {
    p.SetHResolution(0);
    p.SetVResolution(0);
  }
  if (res.AlphaPlaneInfo()) {
    // An extra channel stays only when an alpha channel of its name is a kept channel.
    for (std::size_t k = p.maskNames.size(); k-- > 0;) {
      bool kept = false;
      for (std::size_t a = 0; a < res.NrAlphaPlanes() && a < 256 && !kept; ++a) {
        PSD_DisplayInfoRecord info;
        // A matching name is not enough; the display record of the same channel must be readable
        // and have Kind 1.
        kept = res.AlphaPlane(static_cast<std::uint8_t>(a)) == p.maskNames[k] &&
               res.DisplayInfo(static_cast<std::uint8_t>(a), info) && info.Kind == 1;
      }
      if (kept) continue;
      Log("DCS_TFTD: Unknown separation: (" + p.maskNames[k] + ")  " + LogText(p.maskReferences[k].File()));
      p.maskNames.erase(p.maskNames.begin() + static_cast<long>(k));
      p.maskReferences.erase(p.maskReferences.begin() + static_cast<long>(k));
    }
    // The channel names replace the ink list when both have the same length. With different
    // lengths they could not be matched by position, and the inks from the comments stay.
    if (p.GetSeparationInkNames().size() == res.NrAlphaPlanes()) {
      p.ClearInks();
      for (std::size_t a = 0; a < res.NrAlphaPlanes() && a < 256; ++a) {
        std::string name = res.AlphaPlane(static_cast<std::uint8_t>(a));
        // EPS_ReadInkName gets a name in parentheses, so a bare one is wrapped first; one that
        // already has both is left alone.
        if (!(name.size() >= 2 && name.front() == '(' && name.back() == ')')) name = "(" + name + ")";
        std::string ink, type;
        EPS_ReadInkName(name, 0, ink, type);
        if (!ink.empty()) p.AppendInk(ink, type, false);
      }
    }
  }
  // The clipping paths come first: path n at position n + 1 in a PostScript-text master, n + 2
  // behind a DOS binary header (position 1 is then its preview).
  std::string clipName;
  const bool named = res.ClippingPathInfo(clipName);
  p.pathPositions.clear();
  p.pathNames.clear();
  p.clipIndex = -1;
  res.GetNextReset();
  std::uint16_t id = 0;
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  std::string name;
  QX_TInt32 number = 0;
  while (res.GetNext(id, data, size, name) && number < 999) {
    // Just the resources in this range are paths and advance the number. LWMaskInfo counts with
    // the same range, and both must agree or a position would lead to another path.
    if (id < 2000 || id > 2998) continue;
    p.pathPositions.push_back(number + (HasDosHeader() ? 2 : 1));
    p.pathNames.push_back(name);
    // The clip index counts paths from 0 and is not an image position; -1 stays when no path has
    // the clipping name.
    if (named && name == clipName) p.clipIndex = number;
    ++number;
  }
  // The extra channels follow the paths.
  const QX_TInt32 base = p.pathPositions.empty() ? (HasDosHeader() ? 2 : 1) : p.pathPositions.back() + 1;
  p.maskPositions.clear();
  for (std::size_t k = 0; k < p.maskNames.size(); ++k) p.maskPositions.push_back(base + static_cast<QX_TInt32>(k));
  // A composite image in the master comes before them all.
  if (p.GetDataOffset() != 0) {
    // With a DOS header, two paths and one channel, the positions are first 2, 3 and 4, and become
    // 3, 4 and 5 when there is a composite, which ImageInfo then answers at position 2. Without
    // the header they are 1, 2, 3 and then 2, 3, 4.
    for (QX_TInt32& v : p.pathPositions) ++v;
    for (QX_TInt32& v : p.maskPositions) ++v;
  }
}

// Fills the ticket of one clipping path, with index counting paths from 0. It returns 0 on success
// and 4 when the path or its geometry is not available; the ticket is not touched until all these
// checks have passed.
QX_TInt32 DCS_TContextPlugin::LWMaskInfo(IOB_TImageTicket& t, QX_TInt32 index) {
  LWQ_Trace(kMask, 16, "DCS_TContextPlugin::LWMaskInfo(This = %p, Index = %d)\n", static_cast<void*>(this), index);
  DCS_TParam& p = static_cast<DCS_TParam&>(Params());
  if (!p.IsSeparated() || Resources().empty() || index < 0) return 4;
  // The geometry comes from the first plate; a plate that cannot be read gives no path.
  IOB_TImageTicket plate;
  try {
    const QX_TURL url = DCS_PlateURL(p.GetSeparations()[0]);
    // An embedded plate has no file of its own to look up in t_open, so its local name is left
    // empty. The limit on the depth still applies to it.
    const std::string local =
        QX_TString(url.GetScheme()).ToUTF8() == std::string("embed") ? std::string() : Canonical(LocalOf(url));
    if (url.GetScheme().IsEmpty() || (!local.empty() && IsOpen(local)) ||
        t_open.size() > static_cast<std::size_t>(kDCSMaxDepth))
      return 4;
    // The master goes on the list while its plate is read, so that a plate leading back to it is
    // stopped by the test above. That test has to come first, before this entry is added.
    const OpenGuard guard(Canonical(LocalOf(p.GetURL())));
    IOB_TImageProxy proxy;
    FTD_TCore core;
    core.FillImageProxyFromURL(proxy, url, IOB_TImageTicket::kFullInfo, 7);
    if (!proxy.GetTicket(proxy.CurrentIndex())) return 4;
    // The ticket is copied because the proxy ends with this block.
    plate = *proxy.GetTicket(proxy.CurrentIndex());
  } catch (const QX_EException&) {
    return 4;
  }
  if (!(plate.VResolution > 0 && plate.HResolution > 0 && plate.NrRows && plate.NrColumns)) return 4;
  PSD_TResource res(Resources().data(), static_cast<std::uint32_t>(Resources().size()));
  if (index >= res.PathCount()) return 4;
  res.GetNextReset();
  std::uint16_t id = 0;
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  std::string name;
  // Starting at -1, seen reaches index exactly when id holds the wanted path. With resources 1005,
  // 2000 and 2001 and index 1 it goes to 0 at 2000 and to 1 at 2001, and id is used further below.
  QX_TInt32 seen = -1;
  while (seen < index && res.GetNext(id, data, size, name))
    if (id >= 2000 && id <= 2998) ++seen;
  if (seen != index) return 4;
  const QX_TInt32 level = GetFillLevel();
  // The position is saved because Clear would lose it.
  const QX_TUInt8 position = t.ImagePosition;
  t.Clear();
  t.ImagePosition = position;
  t.FillLevel = level;
  t.FileFormat = QX_TString("EPS");
  t.FileFormatVersion = QX_TString();
  if (level > IOB_TImageTicket::kFileType) t.ImageProcessor = QX_TString("EPS_TFactory");
  if (level > IOB_TImageTicket::kImageProcessor) {
    t.SetODLLevel(3);
    t.SetAcquireLevel(2);
    t.ImageType = 4;
    t.ImageSubtype = 3;
    t.MeasurementUnits = 3;
    if (res.ResolutionInfo() && res.VRes && res.HRes) {
      // The resource holds its resolution as a 16.16 fixed-point number: 19660800 / 65536 = 300.
      // The size follows from the plate, so 3000 rows at 300 give 10.
      t.VResolution = res.VRes / 65536.0;
      t.HResolution = res.HRes / 65536.0;
      t.VRealSize = plate.NrRows / t.VResolution;
      t.HRealSize = plate.NrColumns / t.HResolution;
    } else {
      t.VResolution = plate.VResolution;
      t.HResolution = plate.HResolution;
      t.VRealSize = plate.VRealSize;
      t.HRealSize = plate.HRealSize;
    }
    t.Rotation = 0;
    t.ChannelEncoding = 0;
    t.AlphaPlane = 0;
    t.NrInks = 0;
    t.NrPages = 1;
  }
  if (level > IOB_TImageTicket::kBasicInfo) {
    if (!t.ExtendedInfoDict) t.ExtendedInfoDict = std::make_unique<QX_TDict>();
    t.ExtendedInfoDict->Set("PSD.Resource", QX_TAny(IOB_TTag(QX_TUInt64{p.GetPhotoshopResourceOffset()},
                                                             QX_TUInt64{p.GetPhotoshopResourceLength()})));
    // id still has the value at which the search loop stopped, the resource number of this path.
    t.ExtendedInfoDict->Set("PSD.MaskToShow", QX_TAny(static_cast<QX_TUInt16>(id)));
    t.ExtendedInfoDict->Set("PSD.HexFile", QX_TAny(QX_TBool(true)));
  }
  return 0;
}

// Chooses what a position means: the composite first, then an extra channel if image types include
// 8, then a path if they include 16. A position that none of these claims goes to the EPS base
// class.
QX_TInt32 DCS_TContextPlugin::ImageInfo(IOB_TImageTicket& t, QX_TInt32 position) {
  LWQ_Trace(kMask, 16, "DCS_TContextPlugin::ImageInfo(This = %p, FillLevel = %d, Position = %d, ImageTypes = 0x%x)\n",
            static_cast<void*>(this), GetFillLevel(), position, GetImageTypes());
  DCS_TParam& p = static_cast<DCS_TParam&>(Params());
  // The master's own image data (the composite) is a preview of the separated image: position
  // 1 of a PostScript-text master, 2 behind a DOS binary header (1 is then its binary preview).
  if (p.GetDataOffset() != 0 && position == (HasDosHeader() ? 2 : 1)) return CompositeInfo(t);
  if (GetImageTypes() & 8)
    for (std::size_t k = 0; k < p.maskPositions.size(); ++k) {
      if (p.maskPositions[k] != position) continue;
      const QX_TURL url = DCS_PlateURL(p.maskReferences[k]);
      const std::string local =
          QX_TString(url.GetScheme()).ToUTF8() == std::string("embed") ? std::string() : Canonical(LocalOf(url));
      // A plate that is a master being read would be read without end.
      if (url.GetScheme().IsEmpty() || (!local.empty() && IsOpen(local)) ||
          t_open.size() > static_cast<std::size_t>(kDCSMaxDepth))
        return 4;
      // While the channel's file is read this master is listed as open. An exception from that
      // reading passes on to the caller, and the guard still removes the entry.
      const OpenGuard guard(Canonical(LocalOf(p.GetURL())));
      IOB_TImageProxy proxy;
      FTD_TCore core;
      core.FillImageProxyFromURL(proxy, url, IOB_TImageTicket::kFullInfo, 7);
      const IOB_TImageTicket* mask = proxy.GetTicket(proxy.CurrentIndex());
      if (!mask) return 4;
      // The position asked for is saved, since copying the plate's ticket over t replaces it with
      // the position inside the plate's file.
      const QX_TInt32 wanted = t.ImagePosition;
      t = *mask;
      t.ImagePosition = static_cast<QX_TUInt8>(wanted);
      t.ImageType = 4;
      return 0;
    }
  if (GetImageTypes() & 16)
    for (std::size_t k = 0; k < p.pathPositions.size(); ++k)
      if (p.pathPositions[k] == position) return LWMaskInfo(t, static_cast<QX_TInt32>(k));
  return EPS_TARNO_TContextPlugin::ImageInfo(t, position);
}

QX_TInt32 DCS_TContextPlugin::CompositeInfo(IOB_TImageTicket& t) {
  LWQ_Trace(kMask, 16, "DCS_TContextPlugin::CompositeInfo(This = %p)\n", static_cast<void*>(this));
  DCS_TParam& p = static_cast<DCS_TParam&>(Params());
  const QX_TInt32 level = GetFillLevel();
  // The master read as the Tarno EPS file it is, described as the preview of the separations.
  EPS_TARNO_TContextPlugin::FillTicket(t, level);
  if (level <= IOB_TImageTicket::kImageProcessor) return 0;
  t.ImageType = 1;
  // The inks of the master's own data: the EPS mapping, not the one of the separations.
  t.ChannelEncoding = p.EPS_TARNO_TParam::GetChannelEncoding(p.GetNrInks());
  t.RelatedIndex = 0;
  if (level <= IOB_TImageTicket::kBasicInfo) return 0;
  // These entries come from the shared parameters of the master, and the composite's ticket is not
  // to carry its paths, resources, profile or ink previews.
  if (t.ExtendedInfoDict)
    for (const char* key : {"EPS.InkPreviews", "CMSProfile", "CMSProfile.Tag", "LWMasks", "LWMasks.Names",
                            "LWMasks.ClipID", "PSD.Resource"})
      t.ExtendedInfoDict->Remove(key);
  return 0;
}

// Fills the ticket of the separated image in three steps: check the plates, let the EPS base class
// describe the master, then overwrite what the plates define. Each higher level adds fields. The
// result is 0 for a separated master whose located plates are all embedded and whose margins are
// zero; otherwise it is 7.
QX_TInt32 DCS_TContextPlugin::FillTicket(IOB_TImageTicket& t, QX_TInt32 level) {
  LWQ_Trace(kMask, 16, "DCS_TContextPlugin::FillTicket(This = %p, FillLevel = %d)\n", static_cast<void*>(this), level);
  DCS_TParam& p = static_cast<DCS_TParam&>(Params());
  QX_TInt32 result = 7;
  IOB_TImageTicket plate;
  bool havePlate = false;
  QX_TInt32 subtype = 1;
  // The plates are checked at every fill level, so that the processor a ticket names at a low
  // level is the one its refill to the full information names.
  if (p.IsSeparated()) {
    result = 0;
    // The ticket's own file stands in when the parameters hold no URL. It has to be read here,
    // before the base class fills the ticket.
    const std::string self = Canonical(LocalOf(p.GetURL().GetScheme().IsEmpty() ? t.File : p.GetURL()));
    OpenGuard guard(self);
    const std::vector<IOB_TReference>& seps = p.GetSeparations();
    // The plates are visited from last to first, so that plate ends up holding the first one that
    // could be read: with four plates k runs 3, 2, 1, 0. Geometry and depth are taken from it
    // further below.
    for (std::size_t k = p.GetNrSeparations(); k-- > 0;) {
      const QX_TURL url = DCS_PlateURL(seps[k]);
      if (url.GetScheme().IsEmpty()) {
        p.SetSeparationMissing();
        continue;
      }
      const bool embedded = QX_TString(url.GetScheme()).ToUTF8() == std::string("embed");
      if (!embedded) result = 7;
      const std::string local = embedded ? std::string() : Canonical(LocalOf(url));
      // The test comes before the plate is opened; the master itself is already listed by the
      // guard above, so a plate that names it is caught here as well.
      if ((!local.empty() && IsOpen(local)) || t_open.size() > static_cast<std::size_t>(kDCSMaxDepth)) {
        Log("DCS_TFTD: Separation names a file already open: " + LogText(url));
        p.SetSeparationMissing();
        continue;
      }
      IOB_TImageProxy proxy;
      FTD_TCore core;
      // A plate that cannot be detected is treated as one that cannot be found: logged, the
      // separations marked missing. Passing the failure on would make the detection core refuse
      // the whole master, its composite preview and other images with it.
      try {
        core.FillImageProxyFromURL(proxy, url, IOB_TImageTicket::kFullInfo, 7);
      } catch (const QX_EException& e) {
        Log("DCS_TFTD: Unknown separation: " + LogText(url) + "\n" + IOB_ExceptionToText(e, false, 0).ToUTF8());
        p.SetSeparationMissing();
        continue;
      }
      const IOB_TImageTicket* pt = proxy.GetTicket(0);
      if (!pt) {
        p.SetSeparationMissing();
        continue;
      }
      plate = *pt;
      havePlate = true;
      // The subtype is the highest among the plates that were read, and at least 1.
      subtype = std::max<QX_TInt32>(subtype, plate.ImageSubtype);
      const QX_TAny* planes = plate.ExtendedInfoDict ? plate.ExtendedInfoDict->Find(QX_TString("NrPlanes")) : nullptr;
      const QX_TAny* bits = plate.ExtendedInfoDict ? plate.ExtendedInfoDict->Find(QX_TString("BitsPerPlane")) : nullptr;
      // A usable plate has positive resolutions, a size, a known depth, exactly one plane and
      // acquire level 3. One that fails still supplies geometry through havePlate, but marks the
      // separations as missing.
      if (!(plate.VResolution > 0 && plate.HResolution > 0 && plate.NrRows && plate.NrColumns && bits && planes &&
            ACQ_IntegerOf(*planes) == 1 && plate.GetAcquireLevel() == 3))
        p.SetSeparationMissing();
    }
  }
  // Usable as the plates left it: the master's own fill below judges its own image data, not
  // the separations.
  const bool usable = p.IsSeparated();
  EPS_TARNO_TContextPlugin::FillTicket(t, level);
  t.FileFormat = QX_TString("DCS");
  std::string creator;
  EPS_CopyWord(p.GetCreator(), 0, creator);
  // The creator can be a PostScript string, so its first word may start with a parenthesis.
  // Version "2.0" and the word "(Maker" give "2.0 Maker".
  if (!creator.empty() && creator[0] == '(') creator.erase(0, 1);
  t.FileFormatVersion = QX_TString((p.GetVersion() + " " + creator).substr(0, 255).c_str());
  if (level <= IOB_TImageTicket::kFileType) return result;
  // The processor stays empty when the plates cannot be used as a whole.
  t.ImageProcessor = QX_TString(usable ? "DCS_TFactory" : "");
  const QX_TAny* plateBits =
      havePlate && plate.ExtendedInfoDict ? plate.ExtendedInfoDict->Find(QX_TString("BitsPerPlane")) : nullptr;
  // The depth must be set before GetChannelEncoding is called, which decides by it when there is a
  // single plate.
  if (usable && plateBits) p.SetPlateBits(static_cast<int>(ACQ_IntegerOf(*plateBits)));
  if (level <= IOB_TImageTicket::kImageProcessor) return result;
  const std::size_t n = p.GetNrSeparations();
  t.ImageSubtype = static_cast<QX_TUInt8>(subtype);
  // This call can reorder the separations, so it stands before the loops that copy references,
  // names, types and colours into the dictionary. Their number n does not change.
  t.ChannelEncoding = p.GetChannelEncoding(static_cast<std::uint32_t>(n));
  t.NrInks = static_cast<QX_TUInt16>(n);
  if (usable && havePlate) {
    t.MeasurementUnits = plate.MeasurementUnits;
    t.VResolution = plate.VResolution;
    t.HResolution = plate.HResolution;
    t.VRealSize = plate.VRealSize;
    t.HRealSize = plate.HRealSize;
    t.Rotation = plate.Rotation;
  }
  t.SetAcquireLevel(usable && havePlate ? 3 : 1);
  t.NrRows = havePlate ? plate.NrRows : 0;
  t.NrColumns = havePlate ? plate.NrColumns : 0;
  t.MarginTop = havePlate ? plate.MarginTop : 0;
  t.MarginLeft = havePlate ? plate.MarginLeft : 0;
  t.MarginBottom = havePlate ? plate.MarginBottom : 0;
  t.MarginRight = havePlate ? plate.MarginRight : 0;
  // A margin beyond rounding error lowers the acquire level to 1 unless EPS_ALLOW_MARGINS is set
  // in the environment. The result becomes 7 in either case.
  for (double m : {t.MarginTop, t.MarginLeft, t.MarginBottom, t.MarginRight})
    if (std::abs(m) > 1e-6) {
      if (!std::getenv("EPS_ALLOW_MARGINS")) t.SetAcquireLevel(1);
      result = 7;
    }
  if (level == 4) return result;
  if (!t.ExtendedInfoDict) t.ExtendedInfoDict = std::make_unique<QX_TDict>();
  QX_TDict& x = *t.ExtendedInfoDict;
  // References, names, types and colour components are written in the same plate order, so entry i
  // describes one plate in each list.
  if (n) {
    QX_TArray refs;
    for (std::size_t i = 0; i < n; ++i) refs.Append(QX_TAny(p.GetSeparations()[i]));
    x.Set("Separations", QX_TAny(refs));
    x.Set("Ink.Names",
          QX_TAny(Strings(std::vector<std::string>(p.GetSeparationInkNames().begin(),
                                                   p.GetSeparationInkNames().begin() + static_cast<long>(n)))));
    x.Set("Ink.Types",
          QX_TAny(Strings(std::vector<std::string>(p.GetSeparationInkTypes().begin(),
                                                   p.GetSeparationInkTypes().begin() + static_cast<long>(n)))));
    for (int c = 0; c < 3; ++c) {
      QX_TArray a;
      for (double v : p.GetSeparationInkComponents(c)) a.Append(QX_TAny(v));
      x.Set(c == 0 ? "Ink.R" : c == 1 ? "Ink.G" : "Ink.B", QX_TAny(a));
    }
    const std::vector<QX_TInt32> attrs = p.GetInkAttributes();
    if (!attrs.empty()) {
      QX_TArray a;
      for (QX_TInt32 v : attrs) a.Append(QX_TAny(v));
      x.Set("Ink.Attrs", QX_TAny(a));
    }
  } else {
    x.Remove("Ink.Names");
    x.Remove("Ink.Types");
  }
  // These entries describe the master's own image data. They must go before the next block, which
  // puts the compression and fax entries back with the values of the plate.
  for (const char* key : {"EPS.Calibrated", "ImageData", "EPS.TypeCoding", "EPS.Interleave", "Compression",
                          "EPS.CCITT.RowSize", "EPS.CCITT.K", "EPS.CCITT.Eob", "EPS.CCITT.Eol", "EPS.CCITT.Eba"})
    x.Remove(key);
  if (usable) {
    x.Set("NrPlanes", QX_TAny(static_cast<QX_TUInt8>(n ? n : 1)));
    x.Set("BitsPerPlane", QX_TAny(static_cast<QX_TUInt8>(p.GetPlateBits())));
    if (!p.maskPositions.empty()) {
      QX_TList positions, names;
      for (std::size_t k = 0; k < p.maskPositions.size(); ++k) {
        positions.Append(QX_TAny(p.maskPositions[k]));
        names.Append(QX_TAny(QX_TString(p.maskNames[k].c_str())));
      }
      x.Set("PixelMasks", QX_TAny(static_cast<const QX_IPackable&>(positions)));
      x.Set("PixelMasks.Names", QX_TAny(static_cast<const QX_IPackable&>(names)));
    }
    if (!p.pathPositions.empty()) {
      QX_TList positions, names;
      for (std::size_t k = 0; k < p.pathPositions.size(); ++k) {
        positions.Append(QX_TAny(p.pathPositions[k]));
        names.Append(QX_TAny(QX_TString(p.pathNames[k].c_str())));
      }
      x.Set("LWMasks", QX_TAny(positions));
      x.Set("LWMasks.Names", QX_TAny(names));
      // The clip entry is an index from 0 into the path lists just written, not an image position.
      if (p.clipIndex >= 0) x.Set("LWMasks.ClipID", QX_TAny(static_cast<QX_TUInt32>(p.clipIndex)));
    }
    // What the plates share about their data, as the first plate states it.
    const IOB_TImageTicket* first = havePlate ? &plate : nullptr;
    const QX_TAny* bits1 =
        first && first->ExtendedInfoDict ? first->ExtendedInfoDict->Find(QX_TString("BitsPerPlane")) : nullptr;
    // The creator alone does not make a copydot image; the plate must also have 1 bit per plane.
    if (p.IsCopydot() && bits1 && ACQ_IntegerOf(*bits1) == 1) x.Set("Copydot", QX_TAny(QX_TBool(true)));
    if (first && first->ExtendedInfoDict)
      for (const char* key :
           {"Compression", "EPS.CCITT.RowSize", "EPS.CCITT.K", "EPS.CCITT.Eob", "EPS.CCITT.Eol", "EPS.CCITT.Eba"})
        if (const QX_TAny* v = first->ExtendedInfoDict->Find(QX_TString(key))) x.Set(key, *v);
  } else {
    // Without usable plates, entries about planes and depth left by the base class would describe
    // the master's data as if it were the separated image.
    for (const char* key : {"NrPlanes", "EPS.NrPadPlanes", "BitsPerPlane", "ImageData", "EPS.TypeCoding", "Copydot"})
      x.Remove(key);
  }
  return result;
}
