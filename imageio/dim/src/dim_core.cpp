// The display-image manager core: paths, unique names, the records stored in display images,
// the search for existing ones and their creation through the generator.
#include <dim/dim_core.h>

#include <dig/dig_core.h>
#include <ftd/ftd_core.h>
#include <iobase/iob_buffer.h>
#include <iobase/iob_metadata.h>
#include <iobase/iob_utils.h>

#include <QXTypes/qx_tany.h>
#include <QXTypes/qx_streams.h>
#include <QXTypes/qx_tarray.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_tfileinfo.h>
#include <QXTypes/qx_trwlock.h>

#include <reuse/lwq_messages.h>
#include <reuse/reuse_utf8.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

DIM_CORE_EXCEPTION_FAMILY(IOB_IMPLEMENT_EXCEPTION)
QX_IMPLEMENT_CLASS(DIM_TCore, QX_TObject, &DIM_TCore::InitialiseClass, DIM_IWrap)

namespace {

constexpr QX_TUInt32 kMask = DIM_kTraceMask;
constexpr const char kSource[] = "dim_core";

std::string U8(const QX_TString& s) { return s.ToUTF8(); }
QX_TString Q(const std::string& s) { return QX_TString(s.c_str()); }
std::string TextOf(const QX_TURL& url) { return U8(url.GetText()); }
std::string LocalOf(const QX_TURL& url) { return U8(url.GetLocalName()); }

template <class E>
[[noreturn]] void Raise(E&& e, QX_TUInt32 line) {
  QX_Raise(std::forward<E>(e), kSource, line);
}
#define DIM_RAISE(E) Raise(E(QX_TString(E::StaticClassName())), __LINE__)
#define DIM_RAISE_WITH(E, message, data) Raise(E(QX_TString(message), QX_TAny(data)), __LINE__)

// The names handed out and not yet released: URL text -> whether this process created the
// empty placeholder file that reserves the name on disk.
QX_TRWLock& ReservationLock() {
  static QX_TRWLock lock;
  return lock;
}
std::map<std::string, bool>& Reservations() {
  static std::map<std::string, bool> table;
  return table;
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// A placeholder holds "DIM reservation <pid>\n", the process that reserved the name; an empty
// file is a placeholder of an earlier release, whose owner is not known.
constexpr char kPlaceholderTag[] = "DIM reservation ";

// Whether the file is a placeholder; `owner` is its process (0 when not known).
bool ReadPlaceholder(const std::string& local, pid_t& owner) {
  owner = 0;
  struct stat st {};
  if (utf8_stat(local.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 64) return false;
  if (st.st_size == 0) return true;
  const int fd = utf8_open(local.c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  char text[65] = {};
  const ssize_t n = ::read(fd, text, 64);
  ::close(fd);
  const std::size_t tag = sizeof kPlaceholderTag - 1;
  if (n <= static_cast<ssize_t>(tag) || std::string(text, tag) != kPlaceholderTag) return false;
  char* end = nullptr;
  const long pid = std::strtol(text + tag, &end, 10);
  if (pid <= 0 || !end || *end != '\n' || end + 1 != text + n) return false;  // the line and nothing else
  owner = static_cast<pid_t>(pid);
  return true;
}

// Whether the process is gone (a process of another user still counts as there).
bool ProcessGone(pid_t pid) { return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH; }

// Frees a name held by the placeholder of a process that has ended. The placeholder is first
// renamed to a name of this process's own, so that a placeholder another process made in the
// meantime is never deleted: that one is put back (without replacing anything).
void ReclaimAbandoned(const std::string& local) {
  pid_t owner = 0;
  if (!ReadPlaceholder(local, owner) || !ProcessGone(owner)) return;
  const std::string mine = local + ".reclaim." + std::to_string(::getpid());
  if (::rename(local.c_str(), mine.c_str()) != 0) return;
  pid_t now = 0;
  if (!ReadPlaceholder(mine, now) || !ProcessGone(now)) {
    if (::link(mine.c_str(), local.c_str()) != 0) LWQ_Log(("DIM Warning: cannot put back " + local).c_str());
  } else {
    LWQ_Trace(DIM_kTraceMask, 16, "DIM_TCore: name %s of ended process %d reclaimed\n", local.c_str(),
              static_cast<int>(now));
  }
  ::unlink(mine.c_str());
}

std::string ReplaceAll(std::string s, const std::string& what, const std::string& with) {
  for (std::size_t at = 0; (at = s.find(what, at)) != std::string::npos; at += with.size())
    s.replace(at, what.size(), with);
  return s;
}

// A configured template in the configuration's own form (folders separated by '\\' as well as
// '/') as a POSIX path template: every '\\' becomes '/'. The configuration keeps its text.
std::string PosixTemplate(std::string s) {
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

// The folders of a path relative to the job folder, "." and ".." resolved lexically; false when
// it climbs out of the job folder (or is absolute).
bool InsideJob(const std::string& rel, std::string* out) {
  if (!rel.empty() && rel[0] == '/') return false;
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= rel.size()) {
    std::size_t end = rel.find('/', at);
    if (end == std::string::npos) end = rel.size();
    const std::string part = rel.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  out->clear();
  for (const std::string& p : parts) *out += (out->empty() ? "" : "/") + p;
  return true;
}

bool NoCaseEqual(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

void ValidateOrRaise(const QX_TDict& configuration) {
  if (!DIM_IWrap::ValidateConfiguration(configuration)) DIM_RAISE(DIM_EInvalidConfiguration);
}

std::string ConfigText(const QX_TDict& d, const char* key) {
  const QX_TAny* v = d.Find(key);
  if (!v) throw QX_EIllegalCastFromAny(QX_TString(key));
  return reinterpret_cast<const char*>(v->GetUTF8Text());
}

}  // namespace

bool DIM_TCore::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of DIM_TCore\n");
  ReservationLock();
  return true;
}

bool DIM_RegisterCoreClasses() {
#define DIM_REGISTER(C, P) C::ClassDescriptor()->Initialise()&&
  return DIM_CORE_EXCEPTION_FAMILY(DIM_REGISTER) DIM_TFileInfo::ClassDescriptor()->Initialise() &&
         DIM_TCore::ClassDescriptor()->Initialise();
#undef DIM_REGISTER
}

// ---- Paths and names -----------------------------------------------------------------------------

QX_TString DIM_TCore::ResolvePath(const QX_TString& path_, const QX_TString& base_, const QX_TURL& job,
                                  const QX_TString& dip_) {
  const std::string path = PosixTemplate(U8(path_)), base = U8(base_), dip = U8(dip_);
  if (path.empty()) DIM_RAISE(DIM_EEmptyCFGEntry);
  if (StartsWith(path, "%DIP%")) {
    if (dip.empty()) DIM_RAISE(DIM_EDIPNotDefined);
    return Q(ReplaceAll(path, "%DIP%", dip));
  }
  if (StartsWith(path, "%BASE%")) return Q(ReplaceAll(path, "%BASE%", base));
  if (StartsWith(path, "%JOB%")) {
    if (job.GetPath().IsEmpty()) DIM_RAISE(DIM_EJOBNotDefined);
    const std::string joblocal = LocalOf(job);
    LWQ_Trace(kMask, 64, "DIM_TCore::ResolvePath - job_local=%s\n", joblocal.c_str());
    const std::string r = ReplaceAll(path, "%JOB%", joblocal);
    LWQ_Trace(kMask, 64, "DIM_TCore::ResolvePath - repl_job=%s\n", r.c_str());
    const std::size_t m = r.find("%RELPATH%");
    if (m == std::string::npos) return Q(r);
    std::size_t n = joblocal.size();
    while (n > 1 && joblocal[n - 1] == '/') --n;
    // The image's folder must lie in the job folder: "/job2" is not inside "/job", and a
    // relative path that climbs out of it ("/job/../other") gets no display-image folder.
    if (base.size() < n || !NoCaseEqual(base.substr(0, n), joblocal.substr(0, n)) ||
        (base.size() > n && base[n] != '/' && joblocal[n - 1] != '/'))
      DIM_RAISE(DIM_EInvalidJOBPath);
    std::string below = base.substr(n);
    if (!below.empty() && below[0] == '/') below.erase(0, 1);
    std::string rel;
    if (!InsideJob(below, &rel)) DIM_RAISE(DIM_EInvalidJOBPath);
    return Q(r.substr(0, m) + rel + r.substr(m + 9));
  }
  return Q(path);
}

QX_TString DIM_TCore::DIBaseFileName(const DIM_TFileInfo& record) {
  const std::string stem = U8(record.File.GetBaseName());
  if (record.ImageType == 1) return Q(stem + "_di_p_");
  if (record.ImageType == 2) return Q(stem + "_di_i_");
  return Q(stem);
}

QX_TString DIM_TCore::BaseFolder(const QX_TURL& file) { return IOB_MakeFileURL(file).GetParent().GetLocalName(); }

QX_TString DIM_TCore::DIPOf(const QX_TDict& configuration, const QX_TURL& file, const QX_TURL& job) {
  return ResolvePath(Q(ConfigText(configuration, "DIP")), BaseFolder(file), job, QX_TString());
}

bool DIM_TCore::CreateDir(const QX_TURL& folder) {
  if (QX_TFileInfo::Exists(folder) || QX_TFileInfo::CreateDirectory(folder)) return true;
  if (folder.GetPath().IsEmpty()) return false;
  const QX_TURL parent = folder.GetParent();
  if (!(parent == folder)) CreateDir(parent);
  return QX_TFileInfo::CreateDirectory(folder);
}

bool DIM_TCore::IsReserved(const QX_TURL& url) {
  QX_TWriteLock guard(ReservationLock());
  return Reservations().count(TextOf(url)) != 0;
}

QX_TURL DIM_TCore::GetUniqueFileName(const QX_TString& dip, const DIM_TFileInfo& record) {
  const std::string base = U8(DIBaseFileName(record));
  LWQ_Trace(kMask, 64, "DIM_TCore::GetUniqueFileName - base_name=%s\n", base.c_str());
  QX_TURL candidate = QX_TURL::FromLocalName(dip).GetChild(Q(base));
  LWQ_Trace(kMask, 64, "DIM_TCore::GetUniqueFileName - try_file=%s\n", TextOf(candidate).c_str());
  QX_TWriteLock guard(ReservationLock());
  if (!CreateDir(candidate.GetParent()))
    DIM_RAISE_WITH(DIM_ECanNotCreateDIP, "Cannot create DIP directory %s", QX_TString(dip));
  for (int i = 0; i <= 998; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "%03d", i);
    candidate.SetFileName(Q(base + number));
    const std::string key = TextOf(candidate);
    if (Reservations().count(key)) continue;
    const std::string local = LocalOf(candidate);
    if (QX_TFileInfo::Exists(candidate)) {
      ReclaimAbandoned(local);
      if (QX_TFileInfo::Exists(candidate)) continue;
    }
    // A placeholder created exclusively reserves the name against other processes too; when
    // another process took the name first, the next number is tried.
    const int fd = utf8_open(local.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      const std::string why = "Cannot reserve the display-image name " + local + ": " + std::strerror(errno);
      DIM_RAISE_WITH(DIM_ECanNotCreateDIP, why.c_str(), QX_TString(dip));
    }
    const std::string owner = kPlaceholderTag + std::to_string(::getpid()) + "\n";
    const bool written = ::write(fd, owner.data(), owner.size()) == static_cast<ssize_t>(owner.size());
    const int error = errno;
    ::close(fd);
    if (!written) {
      ::unlink(local.c_str());
      const std::string why = "Cannot reserve the display-image name " + local + ": " + std::strerror(error);
      DIM_RAISE_WITH(DIM_ECanNotCreateDIP, why.c_str(), QX_TString(dip));
    }
    Reservations()[key] = true;
    return candidate;
  }
  DIM_RAISE_WITH(DIM_ETooManyImages, "Too many display images for one file %s", record.File.GetText());
}

void DIM_TCore::ReleaseUniqueFileName(const QX_TURL& url) {
  try {
    QX_TWriteLock guard(ReservationLock());
    auto it = Reservations().find(TextOf(url));
    if (it == Reservations().end()) return;
    // A placeholder nothing was written into goes with its reservation.
    if (it->second) {
      const std::string local = LocalOf(url);
      pid_t owner = 0;
      if (ReadPlaceholder(local, owner) && (owner == 0 || owner == ::getpid())) ::unlink(local.c_str());
    }
    Reservations().erase(it);
  } catch (...) {
    // Releasing never fails the caller.
  }
}

// ---- Records ---------------------------------------------------------------------------------------

QX_TInt32 DIM_TCore::ValidateMetadataInfo(const QX_TURL& candidate, const DIM_TFileInfo& record) {
  try {
    IOB_TMetadata metadata(candidate);
    if (metadata.CheckTimestamp(QX_TString("DIM_INFO")) != 2) return 0;
    // The packed record is read into a record of ours: the metadata layer creates objects only
    // of the classes it knows, and the stream checks that the stored class is this one.
    std::unique_ptr<IOB_IBuffer> value(metadata.GetValue(QX_TString("DIM_INFO")));
    if (!value || value->Size() == 0) return 0;
    QX_TMemoryStream memory(value->Data(), value->Size());
    QX_TDataStream data(&memory);
    DIM_TFileInfo stored;
    data.UnpackObject(stored);
    return stored.IsEqual(record);
  } catch (const QX_EException& e) {
    LWQ_Trace(kMask, 4, "DIM_TCore::ValidateMetadataInfo - exception caught: %s\n",
              U8(IOB_ExceptionToText(e, false, 0)).c_str());
    return 0;
  }
}

bool DIM_TCore::AddMetadataInfo(const QX_TURL& displayimage, const DIM_TFileInfo& record) {
  bool ok = false;
  try {
    IOB_TMetadata metadata(displayimage);
    ok = metadata.SetObject(QX_TString("DIM_INFO"), record);
    if (ok) ok = metadata.UpdateTimestamp(QX_TString("DIM_INFO"));
    if (!ok) DIM_RAISE_WITH(DIM_ECanNotWriteMetadata, "Cannot write metadata %s", displayimage.GetText());
  } catch (const QX_EException& e) {
    LWQ_Trace(kMask, 4, "DIM_TCore::AddMetadataInfo - exception caught: %s\n",
              U8(IOB_ExceptionToText(e, false, 0)).c_str());
    ok = false;
  }
  LWQ_Trace(kMask, 64, "DIM_TCore::AddMetadataInfo - result=%d\n", ok ? 1 : 0);
  return ok;
}

void DIM_TCore::EnumerateDI(const QX_TDict& configuration, QX_TList& accurate, QX_TList& other,
                            const DIM_TFileInfo& record, const QX_TURL& job) {
  const std::string pattern = U8(DIBaseFileName(record)) + "*";
  LWQ_Trace(kMask, 64, "DIM_TCore::EnumerateDI - base_name=%s\n", pattern.c_str());
  const QX_TString base = BaseFolder(record.File);
  QX_TString dip;
  try {
    dip = DIPOf(configuration, record.File, job);
  } catch (const DIM_ECore&) {
    dip = QX_TString();
  }
  LWQ_Trace(kMask, 64, "DIM_TCore::EnumerateDI - dip=%s\n", U8(dip).c_str());
  const QX_TAny* search = configuration.Find("SearchPath");
  const auto* list = search ? static_cast<const QX_TList*>(search->DynamicCast("QX_TList")) : nullptr;
  if (!list) throw QX_EIllegalCastFromAny(QX_TString("SearchPath"));
  for (QX_TUInt32 i = 0; i < list->GetCount(); ++i) {
    const std::string element = reinterpret_cast<const char*>((*list)[i].GetUTF8Text());
    QX_TString folder;
    try {
      folder = ResolvePath(Q(element), base, job, dip);
    } catch (const DIM_ECore& e) {
      const std::string line =
          "DIM Info: The \"" + element + "\" search path entry is invalid (" + U8(e.GetMessage()) + ")\n";
      LWQ_Log(line.c_str());
      continue;
    }
    LWQ_Trace(kMask, 64, "DIM_TCore::EnumerateDI - path=%s\n", U8(folder).c_str());
    QX_TURL probe = QX_TURL::FromLocalName(folder).GetChild(Q(pattern));
    const std::string local = LocalOf(probe);
    LWQ_Trace(kMask, 64, "DIM_TCore::EnumerateDI - try_file=%s\n", local.c_str());
    std::vector<std::string> names;
    UTF8_FIND_DATA data{};
    if (UTF8_FIND* find = utf8_find_first(local.c_str(), &data)) {
      do {
        names.emplace_back(data.name);
      } while (utf8_find_next(find, &data));
      utf8_find_close(find);
    }
    for (const std::string& name : names) {
      QX_TURL candidate(probe);
      candidate.SetFileName(Q(name));
      const QX_TInt32 r = ValidateMetadataInfo(candidate, record);
      if (r == 2)
        accurate.Append(QX_TAny(static_cast<const QX_IPackable&>(candidate)));
      else if (r == 1)
        other.Append(QX_TAny(static_cast<const QX_IPackable&>(candidate)));
    }
  }
}

// ---- Creation --------------------------------------------------------------------------------------

bool DIM_TCore::CreateDisplayImage(const QX_TDict& configuration, QX_TURL& displayimage, IOB_TImageProxy& proxy,
                                   const QX_TDict& options, QX_TInt32 type, bool accurate, bool skipin,
                                   const QX_TURL& requested, const QX_TURL& job) {
  const IOB_TImageTicket& current = proxy.GetCurrentTicket();
  DIM_TFileInfo record(type, current);
  displayimage = requested;
  if (displayimage.GetPath().IsEmpty())
    displayimage = GetUniqueFileName(DIPOf(configuration, record.File, job), record);
  LWQ_Trace(kMask, 64, "DIM_TCore::CreateDisplayImage - difile=%s\n", TextOf(displayimage).c_str());
  bool result = false;
  // The reservation goes at every return, also when something below raises.
  struct Release {
    const QX_TURL& url;
    ~Release() { DIM_TCore::ReleaseUniqueFileName(url); }
  } release{displayimage};
  if (displayimage.GetPath().IsEmpty()) return false;
  // The placeholder of a name this process reserved is not an existing display image.
  if (QX_TFileInfo::Exists(displayimage)) {
    pid_t owner = 0;
    const bool placeholder = IsReserved(displayimage) && ReadPlaceholder(LocalOf(displayimage), owner) &&
                             (owner == 0 || owner == ::getpid());
    if (!placeholder) DIM_RAISE_WITH(DIM_EFileExists, "File %s already exists", displayimage.GetText());
  }
  const QX_TAny* iconsize = configuration.Find("IconSize");
  DIG_TParameters parameters;
  DIM_IWrap::GetParameters(parameters, current, options,
                           iconsize ? static_cast<QX_TUInt32>(ACQ_IntegerOf(*iconsize)) : 0u);
  QX_TList encodings;
  encodings.Append(QX_TAny(current.ChannelEncoding));
  const IOB_TImageTicket* source = &current;
  if (!accurate)
    source = IOB_TImageProxy::TicketAt(DIM_IWrap::FindBest(parameters, proxy, skipin, encodings, type, true));
  const QX_TInt32 level = source->GetAcquireLevel();
  if (level != 3 && level != 2)
    DIM_RAISE_WITH(DIM_EUnknownInputFormat, "Unsupported input file format %s", source->FileFormat);
  DIG_TCore generator(parameters, options, QX_TDict());
  bool made = false;
  if (type == DIM_IWrap::kIcon) {
    const std::string format = ConfigText(configuration, "IconFormat");
    if (format == "QX_CT")
      made = generator.CreateIcon_CT(displayimage, *source);
    else if (format == "JPEG")
      made = generator.CreateIcon_JPEG(displayimage, *source);
    else
      DIM_RAISE_WITH(DIM_EUnknownDIFormat, "Unknown icon format specified %s", Q(format));
  } else {
    const std::string format = ConfigText(configuration, "PreviewFormat");
    if (format == "QX_CT")
      made = generator.CreateDisplayImage_CT(displayimage, *source, false);
    else
      DIM_RAISE_WITH(DIM_EUnknownDIFormat, "Unknown preview format specified %s", Q(format));
  }
  if (!made) {
    if (QX_TFileInfo::Exists(displayimage)) ::unlink(LocalOf(displayimage).c_str());
    result = false;
  } else {
    record.SourceImage = source->File;
    if (!AddMetadataInfo(displayimage, record)) {
      const std::string line = "DIM Warning: Cannot add metadata info - " + TextOf(displayimage) + "\n";
      LWQ_Log(line.c_str());
    }
    if (record.File.IsEqual(record.SourceImage)) {
      try {
        IOB_TMetadata metadata(IOB_MakeFileURL(record.File));
        if (!metadata.UpdateTimestamp(QX_TString("IOB HiresRead")))
          LWQ_Trace(kMask, 4, "DIM_TCore::CreateDisplayImage - cannot write IOB_HIRES_DATA_READ, ret\n");
      } catch (const QX_EException& e) {
        LWQ_Trace(kMask, 4, "DIM_TCore::CreateDisplayImage - cannot write IOB_HIRES_DATA_READ, %s\n",
                  U8(IOB_ExceptionToText(e, false, 0)).c_str());
      }
    }
    result = true;
  }
  LWQ_Trace(kMask, 64, "DIM_TCore::CreateDisplayImage - result=%d\n", result ? 1 : 0);
  return result;
}

// ---- The interface ---------------------------------------------------------------------------------

bool DIM_TCore::AddDisplayImagesP(const QX_TDict& configuration, QX_TList& result, const QX_TURL& file,
                                  QX_TUInt32 position, bool accurate, QX_TInt32 type, const QX_TURL& job) {
  LWQ_Trace(kMask, 16, "DIM_TCore::AddDisplayImagesP(file=%s, position=%u, accurate=%d, type=%d)\n",
            TextOf(file).c_str(), static_cast<unsigned>(position), accurate ? 1 : 0, type);
  ValidateOrRaise(configuration);
  const DIM_TFileInfo record(type, file, position);
  QX_TList other;
  EnumerateDI(configuration, result, other, record, job);
  if (!accurate)
    for (QX_TUInt32 i = 0; i < other.GetCount(); ++i) result.Append(other[i]);
  return true;
}

bool DIM_TCore::AddDisplayImagesP(const QX_TDict& configuration, IOB_TImageProxy& proxy, bool accurate, QX_TInt32 type,
                                  const QX_TURL& job) {
  LWQ_Trace(kMask, 16, "DIM_TCore::AddDisplayImagesP(proxy=%p, accurate=%d, type=%d)\n", static_cast<void*>(&proxy),
            accurate ? 1 : 0, type);
  ValidateOrRaise(configuration);
  const DIM_TFileInfo record(type, proxy.GetCurrentTicket());
  QX_TList exact, other;
  EnumerateDI(configuration, exact, other, record, job);
  DIM_IWrap::AddImageTickets(proxy, exact, type);
  if (!accurate) DIM_IWrap::AddImageTickets(proxy, other, type);
  return true;
}

bool DIM_TCore::CreateDisplayImageP(const QX_TDict& configuration, QX_TURL& out, const QX_TURL& file,
                                    QX_TUInt32 position, const QX_TDict& options, bool accurate, bool skipin,
                                    QX_TInt32 type, const QX_TURL& requested, const QX_TString&, const QX_TURL& job) {
  LWQ_Trace(kMask, 16, "DIM_TCore::CreateDisplayImageP(file=%s, position=%u, accurate=%d, skipin=%d, type=%d)\n",
            TextOf(file).c_str(), static_cast<unsigned>(position), accurate ? 1 : 0, skipin ? 1 : 0, type);
  IOB_TImageProxy proxy;
  FTD_TCore core;
  core.FillImageProxyFromURL(proxy, file, IOB_TImageTicket::kFullInfo, 7);
  const QX_TUInt8 at = static_cast<QX_TUInt8>(position & 0xFF);
  if (!proxy.SetCurrentByPosition(at)) {
    QX_TArray data;
    data.Append(QX_TAny(static_cast<QX_TInt32>(position)));  // the position asked for
    data.Append(QX_TAny(file.GetText()));
    DIM_RAISE_WITH(DIM_EImageNotFound, "Image at position %d not found in file %s",
                   static_cast<const QX_IPackable&>(data));
  }
  if (!accurate) {
    AddDisplayImagesP(configuration, proxy, false, DIM_IWrap::kPreview, job);
    if (type == DIM_IWrap::kIcon) AddDisplayImagesP(configuration, proxy, false, DIM_IWrap::kIcon, job);
  } else {
    ValidateOrRaise(configuration);
  }
  const bool made = CreateDisplayImage(configuration, out, proxy, options, type, accurate, skipin, requested, job);
  if (!made) out = QX_TURL();
  return made;
}

bool DIM_TCore::CreateDisplayImageP(const QX_TDict& configuration, IOB_TImageProxy& proxy, const QX_TDict& options,
                                    bool accurate, bool skipin, QX_TInt32 type, const QX_TURL& requested,
                                    const QX_TString&, const QX_TURL& job) {
  LWQ_Trace(kMask, 16, "DIM_TCore::CreateDisplayImageP(proxy=%p, accurate=%d, skipin=%d, type=%d)\n",
            static_cast<void*>(&proxy), accurate ? 1 : 0, skipin ? 1 : 0, type);
  QX_TURL made;
  bool ok = false;
  if (accurate) {
    ValidateOrRaise(configuration);
    ok = CreateDisplayImage(configuration, made, proxy, options, type, true, skipin, requested, job);
  } else {
    IOB_TImageProxy copy(proxy);
    FTD_TCore::UpdateImageProxy(copy, IOB_TImageTicket::kFullInfo);
    AddDisplayImagesP(configuration, copy, false, DIM_IWrap::kPreview, job);
    if (type == DIM_IWrap::kIcon) AddDisplayImagesP(configuration, copy, false, DIM_IWrap::kIcon, job);
    ok = CreateDisplayImage(configuration, made, copy, options, type, false, skipin, requested, job);
  }
  if (ok) {
    if (QX_TListNode* node = DIM_IWrap::AddImageTicket(proxy, made, type)) {
      QX_TUInt32 index = 0;
      for (QX_TListNode* n = proxy.Tickets().GetFirstNode(); n && n != node; n = n->next) ++index;
      proxy.SelectTicket(index);
    }
  }
  return ok;
}

bool DIM_TCore::GetUniqueFileNameP(const QX_TDict& configuration, QX_TURL& out, const QX_TURL& file,
                                   QX_TUInt32 position, QX_TInt32 type, const QX_TURL& job) {
  LWQ_Trace(kMask, 16, "DIM_TCore::GetUniqueFileNameP(file=%s, position=%u, type=%d)\n", TextOf(file).c_str(),
            static_cast<unsigned>(position), type);
  ValidateOrRaise(configuration);
  const DIM_TFileInfo record(type, file, position);
  const QX_TString dip = DIPOf(configuration, file, job);
  LWQ_Trace(kMask, 64, "DIM_TCore::GetUniqueFileNameP - dip=%s\n", U8(dip).c_str());
  out = GetUniqueFileName(dip, record);
  LWQ_Trace(kMask, 64, "DIM_TCore::GetUniqueFileNameP - result=%s\n", TextOf(out).c_str());
  return true;
}

bool DIM_TCore::ReleaseUniqueFileNameP(const QX_TURL& displayimage) {
  LWQ_Trace(kMask, 16, "DIM_TCore::ReleaseUniqueFileNameP(url=%s)\n", TextOf(displayimage).c_str());
  ReleaseUniqueFileName(displayimage);
  return true;
}
