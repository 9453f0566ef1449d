// File buffers over read-only mappings, the process-wide mapping cache, the guard that turns
// pages lost by a truncated file into a buffer error, and the openers for paths and URLs.
#include <iobase/iob_buffer.h>
#include <iobase/iob_typedefs.h>
#include <iobase/iob_utils.h>

#include "iob_private.h"

#include <reuse/lwq_messages.h>

#include <QXTypes/qx_trwlock.h>

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

QX_IMPLEMENT_CLASS(IOB_TFileBuffer, IOB_TBuffPriv, &IOB_TFileBuffer::InitialiseClass)

// ---- Lost pages of truncated files ----------------------------------------------------------
//
// Reading a page of a mapping whose file was cut shorter raises SIGBUS. Every mapped view is
// entered in a fixed table that the signal handler reads without locks. A fault inside a view
// marks it damaged; inside a guarded copy of this library the copy is abandoned (and raises
// IOB_EBufferCannotReadFile), anywhere else the lost page is replaced by a page of zeros so the
// reader goes on, and the buffer's next operation raises the error.

namespace {

constexpr int kViewSlots = 4096;

struct ViewSlot {
  std::atomic<std::uintptr_t> start{0};
  std::atomic<std::size_t> length{0};
  std::atomic<bool> damaged{false};
};

ViewSlot g_views[kViewSlots];
struct sigaction g_previousBus;
std::atomic<bool> g_handlerInstalled{false};
// The bus-error handler of this thread jumps here. The pointer is volatile: the copy it guards is
// a plain memcpy, which the optimiser knows cannot read it, so an ordinary store arming the guard
// before the copy would be removed as dead (only the reset after it would remain).
thread_local sigjmp_buf* volatile t_guard = nullptr;

// A slot being filled holds this start, which no view has.
constexpr std::uintptr_t kReserved = 1;

int FindView(std::uintptr_t address) {
  for (int i = 0; i < kViewSlots; ++i) {
    const std::uintptr_t s = g_views[i].start.load(std::memory_order_acquire);
    if (s > kReserved && address >= s && address - s < g_views[i].length.load(std::memory_order_relaxed)) return i;
  }
  return -1;
}

void OnBusError(int signal, siginfo_t* info, void* context) {
  const int slot = FindView(reinterpret_cast<std::uintptr_t>(info->si_addr));
  if (slot >= 0) {
    g_views[slot].damaged.store(true, std::memory_order_release);
    if (t_guard) siglongjmp(*t_guard, 1);
    const long page = sysconf(_SC_PAGESIZE);
    void* start = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(info->si_addr) &
                                          ~static_cast<std::uintptr_t>(page - 1));
    if (mmap(start, static_cast<std::size_t>(page), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
        MAP_FAILED)
      return;
  }
  // Not ours (or the page could not be replaced): what would have happened without us.
  if (g_previousBus.sa_flags & SA_SIGINFO) {
    if (g_previousBus.sa_sigaction) return g_previousBus.sa_sigaction(signal, info, context);
  } else if (g_previousBus.sa_handler != SIG_DFL && g_previousBus.sa_handler != SIG_IGN) {
    return g_previousBus.sa_handler(signal);
  }
  struct sigaction restore {};
  restore.sa_handler = SIG_DFL;
  sigaction(SIGBUS, &restore, nullptr);
}

void InstallBusHandler() {
  bool expected = false;
  if (!g_handlerInstalled.compare_exchange_strong(expected, true)) return;
  struct sigaction action {};
  action.sa_sigaction = &OnBusError;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &g_previousBus);
}

int EnterView(const void* start, std::size_t length) {
  for (int i = 0; i < kViewSlots; ++i) {
    std::uintptr_t empty = 0;
    // Reserve the slot first, so its length and flag are never those of another view.
    if (!g_views[i].start.compare_exchange_strong(empty, kReserved, std::memory_order_acq_rel)) continue;
    g_views[i].length.store(length, std::memory_order_relaxed);
    g_views[i].damaged.store(false, std::memory_order_relaxed);
    g_views[i].start.store(reinterpret_cast<std::uintptr_t>(start), std::memory_order_release);
    return i;
  }
  return -1;  // table full: the view is not guarded
}

void LeaveView(int slot) {
  if (slot >= 0) g_views[slot].start.store(0, std::memory_order_release);
}

// Copies from a mapped view; false when the file lost the bytes while they were copied.
bool GuardedCopy(void* to, const void* from, std::size_t n) {
  sigjmp_buf here;
  sigjmp_buf* outer = t_guard;
  if (sigsetjmp(here, 1)) {
    t_guard = outer;
    return false;
  }
  t_guard = &here;
  // Keeps the copy between the arming and the reset as the signal handler sees them.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(to, from, n);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_guard = outer;
  return true;
}

}  // namespace

// ---- The mapping cache ----------------------------------------------------------------------

// One mapped view, shared by every buffer ring of the same file and window.
struct IOB_FileMapping {
  IOB_FileMapping* next = nullptr;
  QX_TUInt32 windowLength = 0;  // as asked after clipping; 0 for the whole file
  QX_TUInt32 offsetLow = 0, offsetHigh = 0;
  QX_TUInt32 references = 0;
  QX_TString fileName;
  int fd = -1;
  void* view = nullptr;  // the page-aligned start of the mapping
  std::size_t viewLength = 0;
  QX_TUInt8* data = nullptr;  // the window's first byte inside the view
  int slot = -1;
  // The file the view was made of: a file replaced under the same name is not reused.
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified {};

  bool Damaged() const { return slot >= 0 && g_views[slot].damaged.load(std::memory_order_acquire); }
  void Close() {
    LeaveView(slot);
    slot = -1;
    if (view) munmap(view, viewLength);
    view = nullptr;
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

namespace {

QX_TRWLock& CacheLock() {
  static QX_TRWLock* const lock = new QX_TRWLock();  // lives for the process
  return *lock;
}

IOB_FileMapping* g_cache = nullptr;
QX_TUInt32 g_granularity = 65536;
bool g_wholeFileFails = false;

constexpr int kOpenRetries = 5;
constexpr int kRetryPauseMs = 100;

}  // namespace

void IOB_SetWholeFileMappingFailsForTesting(bool fails) { g_wholeFileFails = fails; }

bool IOB_TFileBuffer::InitialiseClass() {
  CacheLock();
  InstallBusHandler();
  const long page = sysconf(_SC_PAGESIZE);
  if (page > 0 && static_cast<QX_TUInt32>(page) > g_granularity) g_granularity = static_cast<QX_TUInt32>(page);
  return true;
}

QX_TUInt32 IOB_TFileBuffer::Granularity() { return g_granularity; }

QX_TUInt32 IOB_TFileBuffer::CacheEntryCount() {
  QX_TReadLock hold(CacheLock());
  QX_TUInt32 n = 0;
  for (IOB_FileMapping* m = g_cache; m; m = m->next) ++n;
  return n;
}

QX_TUInt32 IOB_TFileBuffer::CacheReferences() const {
  QX_TReadLock hold(CacheLock());
  return m_mapping ? m_mapping->references : 0;
}

IOB_TFileBuffer::IOB_TFileBuffer() { IOB_RAISE_STEP(IOB_EBufferInternal()); }

IOB_TFileBuffer::IOB_TFileBuffer(const QX_TString& fileName, QX_TUInt32 windowLength, QX_TUInt32 offsetLow,
                                 QX_TUInt32 offsetHigh) {
  InitialiseClass();
  const std::string name = fileName.ToUTF8();
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  // A file that is being replaced or locked may answer "busy" for a moment.
  for (int retries = kOpenRetries; fd < 0 && (errno == EBUSY || errno == ETXTBSY) && retries > 0; --retries) {
    LWQ_Log(QX_TString::Format("IOB_TFileBuffer - file open attempt failed due to sharing violation (%s), "
                               "remaining attempts: %d",
                               name.c_str(), retries)
                .ToUTF8());
    std::this_thread::sleep_for(std::chrono::milliseconds(kRetryPauseMs));
    fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) IOB_RAISE_SYSTEM(IOB_EBufferCannotOpenFile, errno, &fileName);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int code = errno;
    close(fd);
    IOB_RAISE_SYSTEM(IOB_EBufferCannotDetermineFileSize, code, &fileName);
  }
  // Sizes are 32-bit: a file of 4 GiB or more cannot be described and is refused (instead of
  // keeping the low 32 bits, which would make a file of a multiple of 4 GiB look empty).
  if (static_cast<QX_TUInt64>(st.st_size) > 0xFFFFFFFFull) {
    close(fd);
    IOB_RAISE_SYSTEM(IOB_EBufferCannotDetermineFileSize, EFBIG, &fileName);
  }
  const QX_TUInt32 size = static_cast<QX_TUInt32>(st.st_size);
  if (size == 0) {
    close(fd);
    IOB_RAISE_STEP(IOB_EBufferEmptyFile(QX_TString("IOB_EBufferEmptyFile"), QX_TAny(fileName)));
  }
  const QX_TUInt64 windowStart = static_cast<QX_TUInt64>(offsetHigh) << 32 | offsetLow;
  if (windowStart >= size) {
    close(fd);
    IOB_RAISE_STEP(IOB_EBufferSliceStartsAfterEnd());
  }
  if (static_cast<QX_TUInt64>(offsetLow) + windowLength > size) windowLength = size - offsetLow;

  IOB_FileMapping* mapping = nullptr;
  {
    QX_TWriteLock hold(CacheLock());
    for (IOB_FileMapping* m = g_cache; m; m = m->next) {
      if (m->windowLength == windowLength && m->offsetLow == offsetLow && m->offsetHigh == offsetHigh &&
          m->fileName == fileName && m->references != 0 && !m->Damaged() && m->device == st.st_dev &&
          m->inode == st.st_ino && m->size == st.st_size && m->modified.tv_sec == st.st_mtim.tv_sec &&
          m->modified.tv_nsec == st.st_mtim.tv_nsec) {
        mapping = m;
        break;
      }
    }
    if (mapping) {
      close(fd);
      ++mapping->references;
    } else {
      // The view starts on a page boundary; the window's first byte lies `lead` bytes into it.
      const long page = sysconf(_SC_PAGESIZE);
      const QX_TUInt64 aligned = windowStart & ~static_cast<QX_TUInt64>(page - 1);
      const QX_TUInt64 lead = windowStart - aligned;
      const QX_TUInt64 mapped = (windowLength ? windowLength : size - windowStart) + lead;
      void* view =
          g_wholeFileFails && windowLength == 0 && windowStart == 0
              ? MAP_FAILED
              : mmap(nullptr, static_cast<std::size_t>(mapped), PROT_READ, MAP_SHARED, fd, static_cast<off_t>(aligned));
      if (view == MAP_FAILED) {
        const int code = g_wholeFileFails ? ENOMEM : errno;
        close(fd);
        IOB_RAISE_SYSTEM(IOB_EBufferCannotMapFile, code, nullptr);
      }
      mapping = new IOB_FileMapping();
      mapping->windowLength = windowLength;
      mapping->offsetLow = offsetLow;
      mapping->offsetHigh = offsetHigh;
      mapping->references = 1;
      mapping->fileName = fileName;
      mapping->fd = fd;
      mapping->view = view;
      mapping->viewLength = static_cast<std::size_t>(mapped);
      mapping->data = static_cast<QX_TUInt8*>(view) + lead;
      mapping->slot = EnterView(view, static_cast<std::size_t>(mapped));
      mapping->device = st.st_dev;
      mapping->inode = st.st_ino;
      mapping->size = st.st_size;
      mapping->modified = st.st_mtim;
      mapping->next = g_cache;
      g_cache = mapping;
    }
  }
  m_mapping = mapping;
  m_data = mapping->data;
  m_size = size;
  m_sizeHigh = 0;
  m_windowLength = windowLength ? windowLength : size - windowStart;
  m_windowOffset = windowStart;
}

IOB_TFileBuffer::IOB_TFileBuffer(const IOB_TFileBuffer& other)
    : QX_IInterface(other),
      IOB_IBuffer(other),
      IOB_TBuffPriv(other),
      m_mapping(other.m_mapping),
      m_sizeHigh(other.m_sizeHigh),
      m_windowOffset(other.m_windowOffset),
      m_windowLength(other.m_windowLength) {}

IOB_TFileBuffer::~IOB_TFileBuffer() {
  if (m_data && m_mapping && IsAlone()) {
    QX_TWriteLock hold(CacheLock());
    IOB_FileMapping** link = &g_cache;
    while (*link && *link != m_mapping) link = &(*link)->next;
    if (*link && m_mapping->references > 1) {
      --m_mapping->references;
    } else {
      if (*link) *link = m_mapping->next;
      m_mapping->Close();
      delete m_mapping;
    }
  }
  m_mapping = nullptr;
  m_data = nullptr;
}

void IOB_TFileBuffer::CheckIntact() const {
  if (m_mapping && m_mapping->Damaged()) IOB_RAISE_SYSTEM(IOB_EBufferCannotReadFile, EIO, nullptr);
}

bool IOB_TFileBuffer::IsValid() const {
  return m_windowLength == m_size && m_data && m_size && !(m_mapping && m_mapping->Damaged());
}

QX_TUInt8* IOB_TFileBuffer::Data() const {
  CheckIntact();
  return IOB_TBuffPriv::Data();
}

const QX_TUInt8* IOB_TFileBuffer::PointerAt(QX_TUInt32 offset) const {
  CheckIntact();
  // Only addresses inside the mapped window (one past its end allowed).
  if (!m_data || offset > m_windowLength)
    IOB_RAISE_STEP(
        IOB_EBufferRegionTooLarge(QX_TString(), QX_TAny(QX_TString::Format("offset = %u, size = %u", offset, m_size))));
  return m_data + offset;
}

IOB_IBuffer* IOB_TFileBuffer::ReadFromFile(QX_TUInt64 offset, QX_TUInt32 length) const {
  std::unique_ptr<IOB_IBuffer> region(new IOB_TMemoryBuffer(length, nullptr));
  QX_TUInt8* out = region->Data();
  QX_TUInt32 done = 0;
  const int fd = m_mapping ? m_mapping->fd : -1;
  while (done < length) {
    const ssize_t n = pread(fd, out + done, length - done, static_cast<off_t>(m_windowOffset + offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      IOB_RAISE_SYSTEM(IOB_EBufferCannotReadFile, errno, nullptr);
    }
    if (n == 0) break;
    done += static_cast<QX_TUInt32>(n);
  }
  // Bytes the file does not have read as zeros.
  if (done < length) std::memset(out + done, 0, length - done);
  return region.release();
}

IOB_IBuffer* IOB_TFileBuffer::Slice(QX_TUInt32 offset, QX_TUInt32 length, bool copy) const {
  CheckIntact();
  CheckRange(offset, length, m_size);
  const QX_TUInt64 end = static_cast<QX_TUInt64>(offset) + (length ? length : m_size - offset);
  if (end <= m_windowLength) {
    if (!copy) return new IOB_TSliceBuffer(*this, offset, length);
    if (length == 0) return new IOB_TMemoryBuffer(0, nullptr);
    std::unique_ptr<IOB_IBuffer> bytes(new IOB_TMemoryBuffer(length, nullptr));
    if (!GuardedCopy(bytes->Data(), m_data + offset, length)) IOB_RAISE_SYSTEM(IOB_EBufferCannotReadFile, EIO, nullptr);
    return bytes.release();
  }
  // A slice reaching past the window would point outside it: its bytes come from the file.
  if (copy && length == 0) return new IOB_TMemoryBuffer(0, nullptr);
  return ReadFromFile(offset, static_cast<QX_TUInt32>(end - offset));
}

IOB_IBuffer* IOB_TFileBuffer::Clone(bool deep) const {
  if (!deep) return new IOB_TFileBuffer(*this);
  CheckIntact();
  // The window's bytes from the view, any rest from the file.
  const QX_TUInt32 inWindow = static_cast<QX_TUInt32>(m_windowLength < m_size ? m_windowLength : m_size);
  std::unique_ptr<IOB_IBuffer> copy(new IOB_TMemoryBuffer(m_size, nullptr));
  if (!GuardedCopy(copy->Data(), m_data, inWindow)) IOB_RAISE_SYSTEM(IOB_EBufferCannotReadFile, EIO, nullptr);
  if (inWindow < m_size) {
    std::unique_ptr<IOB_IBuffer> rest(ReadFromFile(inWindow, m_size - inWindow));
    std::memcpy(copy->Data() + inWindow, rest->Data(), m_size - inWindow);
  }
  return copy.release();
}

const QX_TUInt8* IOB_TFileBuffer::GetRegion(QX_TUInt64 offset, QX_TUInt64 length) {
  CheckIntact();
  if (length == 0) {
    if (offset > m_size) IOB_RAISE_STEP(IOB_EBufferSliceTooLarge());
    length = m_size - offset;
  }
  // No region is larger than the file: a damaged length cannot make a huge allocation.
  CheckRange(offset, length, m_size);
  if (offset + length <= m_windowLength)
    return SetRegion(new IOB_TSliceBuffer(*this, static_cast<QX_TUInt32>(offset), static_cast<QX_TUInt32>(length)));
  return SetRegion(ReadFromFile(offset, static_cast<QX_TUInt32>(length)));
}

IOB_IBuffer& IOB_TFileBuffer::CopyFrom(const void*, QX_TUInt32) {
  IOB_RAISE_STEP(IOB_EBufferInternal(QX_TString("IOB_EBufferInternal: read-only buffer")));
}

// ---- Openers --------------------------------------------------------------------------------

namespace {

// Steps 4 and 5 of the path opener: the buffer itself, or a slice of the wanted region.
IOB_IBuffer* Region(std::unique_ptr<IOB_TFileBuffer> buffer, QX_TUInt64 offset, QX_TUInt64 length) {
  if (offset == 0 && length == 0) return buffer.release();
  const QX_TUInt64 size = buffer->Size();
  if (offset >= size) IOB_RAISE_STEP(IOB_EBufferSliceStartsAfterEnd());
  if (length == 0 || offset + length >= size) length = size - offset;
  return buffer->Slice(static_cast<QX_TUInt32>(offset), static_cast<QX_TUInt32>(length), false);
}

}  // namespace

IOB_IBuffer* IOB_OpenPathBuffer(const QX_TString& path, QX_TUInt32 offsetLow, QX_TUInt32 offsetHigh, QX_TUInt32 length,
                                QX_TUInt32 fallbackWindow) {
  if (path.Find("://") >= 0) {
    try {
      return IOB_OpenURLBuffer(QX_TURL(path), offsetLow, offsetHigh, length, fallbackWindow);
    } catch (...) {
      // Not usable as a URL: a plain path.
    }
  }
  const QX_TUInt64 offset = static_cast<QX_TUInt64>(offsetHigh) << 32 | offsetLow;
  std::unique_ptr<IOB_TFileBuffer> whole;
  try {
    whole.reset(new IOB_TFileBuffer(path, 0, 0, 0));
  } catch (const IOB_EBuffer&) {
    // One retry with a window around the request.
    const QX_TUInt32 g = IOB_TFileBuffer::Granularity();
    const QX_TUInt32 lead = offsetLow % g;
    const QX_TUInt64 window =
        length != 0 && offsetLow != 0
            ? (static_cast<QX_TUInt64>(lead) + length) / g * g + g
            : static_cast<QX_TUInt64>(fallbackWindow ? fallbackWindow : IOB_kDefaultFallbackWindow);
    std::unique_ptr<IOB_TFileBuffer> part(new IOB_TFileBuffer(
        path, static_cast<QX_TUInt32>(window < 0xFFFFFFFFull ? window : 0xFFFFFFFFull), offsetLow - lead, offsetHigh));
    if (offsetLow == 0 && length == 0) return part.release();
    QX_TUInt64 wanted = length;
    const QX_TUInt64 rest = part->Size() > offsetLow ? part->Size() - offsetLow : 0;
    if (wanted == 0 || wanted > rest) wanted = rest;
    if (wanted == 0) IOB_RAISE_STEP(IOB_EBufferSliceStartsAfterEnd());
    return part->Slice(lead, static_cast<QX_TUInt32>(wanted), false);
  }
  return Region(std::move(whole), offset, length);
}

IOB_IBuffer* IOB_OpenURLBuffer(const QX_TURL& url, QX_TUInt32 offsetLow, QX_TUInt32 offsetHigh, QX_TUInt32 length,
                               QX_TUInt32 fallbackWindow) {
  const QX_TString& scheme = url.GetScheme();
  if (scheme == "file") return IOB_OpenPathBuffer(url.GetLocalName(), offsetLow, offsetHigh, length, fallbackWindow);
  if (scheme == "embed") {
    const QX_TURL file = IOB_MakeFileURL(url);
    const QX_TUInt32 low = static_cast<QX_TUInt32>(IOB_EmbedParameter(url, "embed.position_low"));
    const QX_TUInt32 high = static_cast<QX_TUInt32>(IOB_EmbedParameter(url, "embed.position_high"));
    const QX_TUInt32 embedLength = static_cast<QX_TUInt32>(IOB_EmbedParameter(url, "embed.length"));
    const QX_TUInt64 start =
        ((static_cast<QX_TUInt64>(high) << 32) | low) + ((static_cast<QX_TUInt64>(offsetHigh) << 32) | offsetLow);
    const QX_TUInt32 wanted = length != 0 && length <= embedLength ? length : embedLength;
    return IOB_OpenURLBuffer(file, static_cast<QX_TUInt32>(start), static_cast<QX_TUInt32>(start >> 32), wanted,
                             fallbackWindow);
  }
  if (scheme == "extern") IOB_RAISE_STEP(IOB_EBufferInternal());
  IOB_RAISE_STEP(IOB_EBufferUnknownProtocol());
}

IOB_IBuffer* IOB_OpenFileBuffer(const QX_TString& nameOrURL) {
  if (nameOrURL.IsEmpty()) return nullptr;
  try {
    return IOB_OpenPathBuffer(nameOrURL, 0, 0, 0);
  } catch (const QX_EException&) {
    return nullptr;
  }
}

IOB_IBuffer* IOB_OpenURLBuffer(const QX_TURL& url, const IOB_TTag& region) {
  return IOB_OpenURLBuffer(url, region.PositionLow(), region.PositionHigh(), region.LengthLow());
}
