// External image file names, announcements, OPI texts and the OPI list of the builder.
#include "odlquorpdf_imagefiles.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libgro/gro_tagtable.h"
#include "libgro/grofio.h"
#include "reuse/pfs_path.h"
#include "reuse/reuse_utf8.h"

namespace {

// Counts the characters "%03d" prints, so that names can be measured before they are built: 7
// prints as 007 and gives 3, 1234 gives 4.
int Digits(int32_t counter) { return counter < 1000 ? 3 : counter < 10000 ? 4 : 5; }

// The base cut so that it and `rest` characters fit in maxLength (at least one character kept).
std::string Fit(const std::string& base, std::size_t rest, int32_t maxLength) {
  if (maxLength <= 0 || base.size() + rest <= static_cast<std::size_t>(maxLength)) return base;
  // The sizes are unsigned, so the comparison must come before the subtraction, which would
  // otherwise wrap to a huge room. When rest alone fills maxLength, one character stays and the
  // name exceeds the limit.
  const std::size_t room = static_cast<std::size_t>(maxLength) > rest ? static_cast<std::size_t>(maxLength) - rest : 1;
  return base.substr(0, std::max<std::size_t>(room, 1));
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char buf[4096];
  va_list args;
  va_start(args, format);
  // Text beyond 4095 bytes is cut, and the result is still terminated.
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

bool AllDigits(const std::string& s) {
  // all_of is true for an empty range, hence the separate test for an empty string.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool ModTime(const std::string& path, int32_t* time) {
  struct stat st {};
  // On failure the caller's value stays untouched; ODLQUORPDF_OpiText relies on this for its time
  // of 0.
  if (utf8_stat(path.c_str(), &st) != 0) return false;
  *time = static_cast<int32_t>(static_cast<int64_t>(st.st_mtime));
  return true;
}

std::string NamePart(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string ODLQUORPDF_GeneratedName(const ODLQUORPDF_NameParts& p) {
  const char* ext = p.lp ? "lp" : "ct";
  const int digits = Digits(p.counter);
  if (p.style == 1 || p.style == 2) {
    // "base_N.ext" / "baseN.ext"
    const std::size_t rest = (p.style == 1 ? 1 : 0) + static_cast<std::size_t>(digits) + 3;
    // The 3 in rest is the dot and the two letters of ext. Style 1 with base "picture", counter 12
    // and maxLength 12 reserves 7 characters, leaving "pictu_12.ct".
    const std::string base = Fit(p.base, rest, p.maxLength);
    return p.style == 1 ? Format("%s_%d.%s", base.c_str(), p.counter, ext)
                        : Format("%s%d.%s", base.c_str(), p.counter, ext);
  }
  const std::string& d = p.docExtension;
  if (!p.pageLabel.empty()) {
    // A numeric label is padded, so "7" becomes "007", while "iv" stays as it is. The padded form
    // must exist before rest is summed, since its length counts.
    const std::string label = AllDigits(p.pageLabel) ? Format("%03d", std::atoi(p.pageLabel.c_str())) : p.pageLabel;
    const std::size_t rest = 1 + d.size() + 1 + label.size() + 1 + static_cast<std::size_t>(digits) + 3;
    const std::string base = Fit(p.base, rest, p.maxLength);
    return Format("%s_%s_%s_%03d.%s", base.c_str(), d.c_str(), label.c_str(), p.counter, ext);
  }
  if (p.pageNumber == 0) {
    const std::size_t rest = 1 + d.size() + 1 + static_cast<std::size_t>(digits) + 3;
    const std::string base = Fit(p.base, rest, p.maxLength);
    return Format("%s_%s_%03d.%s", base.c_str(), d.c_str(), p.counter, ext);
  }
  // For extension "pdf", page 12 and counter 3 the tail is "_pdf_012_003.ct", and the sum gives
  // its 15 characters.
  const std::size_t rest =
      1 + d.size() + 1 + static_cast<std::size_t>(Digits(p.pageNumber)) + 1 + static_cast<std::size_t>(digits) + 3;
  const std::string base = Fit(p.base, rest, p.maxLength);
  return Format("%s_%s_%03d_%03d.%s", base.c_str(), d.c_str(), p.pageNumber, p.counter, ext);
}

std::string ODLQUORPDF_OpiCopyName(const std::string& original, int32_t index, bool lp, int32_t maxLength) {
  const char* ext = lp ? "lp" : "ct";
  std::string name = NamePart(original), type;
  // Only the last dot separates the type: "a.b.tif" gives the name "a.b" and the type "tif".
  const auto dot = name.rfind('.');
  if (dot != std::string::npos) {
    type = name.substr(dot + 1);
    name = name.substr(0, dot);
  }
  // Captures by reference, so the second call builds from the shortened name.
  const auto make = [&] {
    if (type.empty())
      return index == 0 ? Format("%s_.%s", name.c_str(), ext) : Format("%s_%d.%s", name.c_str(), index, ext);
    return index == 0 ? Format("%s_%s.%s", name.c_str(), type.c_str(), ext)
                      : Format("%s_%s_%d.%s", name.c_str(), type.c_str(), index, ext);
  };
  std::string out = make();
  if (maxLength > 0 && out.size() > static_cast<std::size_t>(maxLength)) {
    // Shortened in the name part, so that the type, index and extension stay.
    const std::size_t cut = out.size() - static_cast<std::size_t>(maxLength);
    // With maxLength 12, "photograph_tif.ct" is 5 too long and becomes "photo_tif.ct". A name no
    // longer than the cut keeps one character, and the result may then still be too long.
    name = name.substr(0, name.size() > cut ? name.size() - cut : 1);
    out = make();
  }
  return out;
}

ODLQUORPDF_WriteAnnouncer::Result ODLQUORPDF_WriteAnnouncer::Next(int32_t c) {
  if (c < 10) return kAnnounce;
  if (c >= 1000) {
    if (reported_) return kQuiet;
    reported_ = true;
    return kReportThousand;
  }
  const int32_t step = c < 100 ? 10 : 100;
  // A last count from a smaller step restarts at 0, so after 90 the next announcement comes at
  // 100, not at 190. Within a step the distance counts: after 15 the next is 25.
  const int32_t a = last_ < step ? 0 : last_;
  if (c < a + step) return kQuiet;
  last_ = c;
  return kAnnounce;
}

std::string ODLQUORPDF_PortableName(const std::string& path) {
  if (path.empty()) return {};
  char out[PFS_NAME_MAX];
  return PFS_make_pfs(out, path.c_str(), nullptr) && out[0] ? std::string(out) : path;
}

std::string ODLQUORPDF_OpiText(const std::string& original) {
  if (original.empty()) return {};
  int32_t time = 0;
  ModTime(original, &time);
  return Format("OPINAME:%s\nOPITIME:%d\n", ODLQUORPDF_PortableName(original).c_str(), time);
}

bool ODLQUORPDF_ParseOpiText(const std::string& text, std::string* name, int32_t* time) {
  if (text.rfind("OPINAME:", 0) != 0) return false;
  const auto end = text.find('\n');
  // A text cut before its second line is rejected here, so a name without a time is never
  // returned.
  if (end == std::string::npos || text.compare(end + 1, 8, "OPITIME:") != 0) return false;
  if (name) *name = text.substr(8, end - 8);
  // The 9 skips the newline and the eight characters of "OPITIME:". In
  // "OPINAME:a.tif\nOPITIME:5\n" the newline is at 13 and the number starts at 22.
  if (time) *time = static_cast<int32_t>(std::strtol(text.c_str() + end + 9, nullptr, 10));
  return true;
}

int ODLQUORPDF_WriteOpiTag(const std::string& text) {
  // A text over the limit is refused whole, not cut; ODLQUORPDF_ReadOpiText applies the same limit
  // to the stored size.
  if (text.empty() || text.size() > kODLQUORPDF_OpiTextMax) return 0;
  return gro_add_tag(kODLQUORPDF_OpiTag, 0, static_cast<int32_t>(text.size()), text.data(), 1) > 0 ? 1 : 0;
}

std::string ODLQUORPDF_ReadOpiText(const std::string& file) {
  // The file is read in a context of its own, so that the caller's open files stay current.
  GRO_OwnContext context;
  if (context.number() == 0 || !gro_open(file.c_str(), 1, 0, -1)) return {};
  std::string text;
  if (const int n = gro_find_tag(kODLQUORPDF_OpiTag); n > 0) {
    uint16_t tag = 0, sub = 0;
    // The first call passes no buffer and only asks for the size, which is checked before the
    // string grows to it.
    const int32_t size = gro_get_tag(n, &tag, &sub, nullptr, -1, nullptr);
    if (size > 0 && size_t(size) <= kODLQUORPDF_OpiTextMax) {
      text.resize(size_t(size));
      // A read of another length discards the text, which leads to the header field below.
      if (gro_get_tag(n, &tag, &sub, text.data(), size, nullptr) != size) text.clear();
    }
  }
  if (text.empty()) {
    // Files without the tag carry the text only in the header's field, cut to its 63 bytes.
    const uint8_t* header = gro_header();
    if (header) {
      const char* field = reinterpret_cast<const char*>(header + kGRO_hEXTPATH);
      // The length is bounded because a full field may have no terminating zero.
      text.assign(field, strnlen(field, 64));
    }
  }
  gro_close();
  return text;
}

bool ODLQUORPDF_IsOpiCopy(const std::string& file, const std::string& original, bool checkTimes) {
  const std::string opi = ODLQUORPDF_ReadOpiText(file);
  std::string name;
  int32_t time = 0;
  // The text names the original in its portable form; files of earlier versions named it as
  // given.
  if (!ODLQUORPDF_ParseOpiText(opi, &name, &time)) return false;
  if (name != ODLQUORPDF_PortableName(original) && name != original) return false;
  if (!checkTimes) return true;
  int32_t fileTime = 0, originalTime = 0;
  if (!ModTime(file, &fileTime) || !ModTime(original, &originalTime)) return false;
  // Both tests are needed. If an original of time 100 is replaced by one of time 90, it is still
  // older than the file, but the recorded 100 no longer matches. Equal times of original and file
  // are refused.
  return originalTime < fileTime && time == originalTime;
}

void ODLQUORPDF_OpiList::Register(const std::string& original, const std::string& written, bool deleteFile) {
  // Inserting at the front lets Find meet the newest entry first when an original was registered
  // twice. The registration counts as the first use.
  entries_.insert(entries_.begin(), Entry{original, written, 1, deleteFile});
}

const char* ODLQUORPDF_OpiList::Find(const std::string& original) {
  for (Entry& e : entries_)
    if (strcasecmp(e.original.c_str(), original.c_str()) == 0) {
      ++e.uses;
      // The pointer belongs to the entry, so it must not be kept across a later Register or Clear.
      return e.written.c_str();
    }
  return nullptr;
}

void ODLQUORPDF_OpiList::Clear() {
  for (const Entry& e : entries_)
    if (e.deleteFile) utf8_remove(e.written.c_str());
  entries_.clear();
}

std::string ODLQUORPDF_FindReusable(const std::string& folder, const std::string& original, int32_t maxLength) {
  for (bool lp : {false, true}) {
    std::string candidate = folder;
    if (!candidate.empty() && candidate.back() != '/') candidate += '/';
    candidate += ODLQUORPDF_OpiCopyName(original, 0, lp, maxLength);
    // A candidate that does not exist yields an empty OPI text and is refused, so no separate
    // existence test is needed.
    if (ODLQUORPDF_IsOpiCopy(candidate, original, true)) return candidate;
  }
  return {};
}
