// The system-exception guard: signal handlers on an alternate stack, armed on the thread that
// runs a producer for the length of the run, and the report of a fault.
#include "odlquorpdf_guard.h"

#include <execinfo.h>
#include <pthread.h>
#include <fcntl.h>
#include <setjmp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ZADaduBase/LWQExceptionMode.h"
#include "document/settings.h"
#include "platform/os/os.h"

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kSignalCount = 4;
constexpr size_t kAltStackSize = 64 * 1024;
constexpr int kBacktraceMax = 64;

// One guarded run of a thread; runs nest (a producer run inside a run).
struct Frame {
  sigjmp_buf jump;
  bool preview = false;
  Frame* outer = nullptr;
};

// The running frame of each thread inside a guarded run, in a fixed table that the signal
// handler reads without allocating (a thread that never ran a guarded producer finds none).
// Not thread storage: a module loaded at run time gets initial-exec storage only from the small
// static reserve (its load fails once its storage outgrows it), and other thread storage may
// allocate on its first use in a thread.
constexpr int kThreadSlots = 64;
struct ThreadSlot {
  std::atomic<pthread_t> owner{0};
  std::atomic<Frame*> frame{nullptr};
};
ThreadSlot gSlots[kThreadSlots];

Frame* CurrentFrame() {
  const pthread_t self = pthread_self();
  for (ThreadSlot& slot : gSlots)
    if (slot.owner.load(std::memory_order_acquire) == self) return slot.frame.load(std::memory_order_acquire);
  return nullptr;
}

// Sets this thread's frame (null leaves the table); false when the table has no free slot.
bool SetCurrentFrame(Frame* frame) {
  const pthread_t self = pthread_self();
  for (ThreadSlot& slot : gSlots)
    if (slot.owner.load(std::memory_order_acquire) == self) {
      slot.frame.store(frame, std::memory_order_release);
      if (!frame) slot.owner.store(0, std::memory_order_release);
      return true;
    }
  if (!frame) return true;
  for (ThreadSlot& slot : gSlots) {
    pthread_t none = 0;
    if (slot.owner.load(std::memory_order_relaxed) != 0) continue;
    // The slot is claimed first, so two threads claiming it at once cannot leave one's frame under
    // the other's name; only this thread (and its own signal handler) reads the frame afterwards.
    if (slot.owner.compare_exchange_strong(none, self, std::memory_order_acq_rel)) {
      slot.frame.store(frame, std::memory_order_release);
      return true;
    }
  }
  return false;
}

// Process-wide: the handlers that were there before the first guard was armed, how many guards
// are armed, and what the filters read (computed when arming, as a signal handler may not).
struct sigaction gPrevious[kSignalCount];
int gArmed = 0;
int gQuorDebug = 0;
char gDumpName[600] = {};

// Async-signal-safe output.
void Put(int fd, const char* text) {
  size_t n = std::strlen(text);
  while (n > 0) {
    const ssize_t w = write(fd, text, n);
    if (w <= 0) return;
    text += w;
    n -= static_cast<size_t>(w);
  }
}

// Hexadecimal digits of v, at least width of them.
void PutHex(int fd, uintptr_t v, int width) {
  char buffer[2 + sizeof(uintptr_t) * 2 + 1];
  int i = static_cast<int>(sizeof buffer) - 1;
  buffer[i] = '\0';
  int digits = 0;
  do {
    buffer[--i] = "0123456789ABCDEF"[v & 15];
    v >>= 4;
    ++digits;
  } while ((v != 0 || digits < width) && i > 0);
  Put(fd, buffer + i);
}

void PutDecimal(int fd, long v) {
  char buffer[24];
  int i = static_cast<int>(sizeof buffer) - 1;
  buffer[i] = '\0';
  const bool negative = v < 0;
  unsigned long u = negative ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
  do {
    buffer[--i] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0 && i > 1);
  if (negative) buffer[--i] = '-';
  Put(fd, buffer + i);
}

void SystemErrorLine(int signal) {
  Put(2, "SYSTEM ERROR ");
  PutHex(2, static_cast<uintptr_t>(signal), 8);
  Put(2, " \n");
}

// The report of the fault: what happened and where, never the process's memory.
void WriteReport(int signal, const siginfo_t* info) {
  // Replaces an existing file without following a link in its place.
  unlink(gDumpName);
  const int fd = open(gDumpName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  Put(fd, "signal ");
  PutDecimal(fd, signal);
  Put(fd, "\ncode ");
  PutDecimal(fd, info ? info->si_code : 0);
  Put(fd, "\naddress 0x");
  PutHex(fd, reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr), 1);
  Put(fd, "\nprocess ");
  PutDecimal(fd, static_cast<long>(getpid()));
  Put(fd, "\nthread ");
  PutDecimal(fd, static_cast<long>(syscall(SYS_gettid)));
  Put(fd, "\nbacktrace\n");
  void* frames[kBacktraceMax];
  const int n = backtrace(frames, kBacktraceMax);
  for (int i = 0; i < n; ++i) {
    Put(fd, "  0x");
    PutHex(fd, reinterpret_cast<uintptr_t>(frames[i]), 1);
    Put(fd, "\n");
  }
  close(fd);
}

// Hands the signal to the handler that was there before the guard.
void PassOn(int signal, siginfo_t* info, void* context) {
  int slot = 0;
  while (slot < kSignalCount && kSignals[slot] != signal) ++slot;
  const struct sigaction& previous = gPrevious[slot];
  if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) {
    previous.sa_sigaction(signal, info, context);
    return;
  }
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
    return;
  }
  // The default action: put it back and deliver the signal again once this handler returns
  // (a fault of an instruction comes back by itself).
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

void Handler(int signal, siginfo_t* info, void* context) {
  Frame* frame = CurrentFrame();
  if (frame) {
    const int32_t r = frame->preview ? ODLQUORPDF_DumpFilter(signal, info) : ODLQUORPDF_QuietFilter(signal, info);
    if (r == kODLQUORPDF_Handle) siglongjmp(frame->jump, 1);
  }
  PassOn(signal, info, context);
}

void Arm() {
  if (gArmed++ > 0) return;
  const char* debug = std::getenv("QUOR_DEBUG");
  gQuorDebug = debug && *debug ? std::atoi(debug) : 0;
  const std::string name = qxos::TempFolder() + "/dump_" + std::to_string(getpid()) + ".dmp";
  std::strncpy(gDumpName, name.c_str(), sizeof gDumpName - 1);
  // backtrace loads its unwinder on first use; that must not happen inside a handler.
  void* warm[2];
  backtrace(warm, 2);
  struct sigaction action {};
  action.sa_sigaction = Handler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &action, &gPrevious[i]);
}

void Disarm() {
  if (--gArmed > 0) return;
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &gPrevious[i], nullptr);
}

// The alternate stack of this thread for the length of the outermost guarded run.
class AltStack {
 public:
  AltStack() {
    stack_.ss_sp = std::malloc(kAltStackSize);
    stack_.ss_size = kAltStackSize;
    stack_.ss_flags = 0;
    if (stack_.ss_sp && sigaltstack(&stack_, &previous_) == 0) installed_ = true;
  }
  ~AltStack() {
    if (installed_) {
      if (previous_.ss_flags & SS_DISABLE) {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
      } else {
        sigaltstack(&previous_, nullptr);
      }
    }
    std::free(stack_.ss_sp);
  }
  AltStack(const AltStack&) = delete;
  AltStack& operator=(const AltStack&) = delete;

 private:
  stack_t stack_{};
  stack_t previous_{};
  bool installed_ = false;
};

}  // namespace

int32_t ODLQUORPDF_DumpFilter(int signal, const siginfo_t* info) {
  SystemErrorLine(signal);
  if (gQuorDebug != 0) return kODLQUORPDF_PassOn;
  Put(2, "Creating MiniDump ");
  Put(2, gDumpName);
  Put(2, "\n");
  WriteReport(signal, info);
  return kODLQUORPDF_Handle;
}

int32_t ODLQUORPDF_QuietFilter(int signal, const siginfo_t* /*info*/) {
  if (!KRN_preview_load_flag()) return kODLQUORPDF_PassOn;
  if (gQuorDebug > 0) return kODLQUORPDF_PassOn;
  SystemErrorLine(signal);
  return kODLQUORPDF_Handle;
}

const char* ODLQUORPDF_DumpFileName() {
  static std::string name;
  name = qxos::TempFolder() + "/dump_" + std::to_string(getpid()) + ".dmp";
  return name.c_str();
}

int32_t ODLQUORPDF_Guarded(bool preview, void (*work)(void*), void* arg) {
  Frame frame;
  frame.preview = preview;
  frame.outer = CurrentFrame();
  const int modeDepth = LWQ_ExceptionModeDepth();
  AltStack* stack = frame.outer ? nullptr : new AltStack();
  Arm();
  // Written through a volatile so that its value survives the jump.
  volatile int32_t faulted = 0;
  if (sigsetjmp(frame.jump, 1) == 0) {
    // A thread the table has no room for runs unguarded: its faults pass on.
    SetCurrentFrame(&frame);
    work(arg);
  } else {
    faulted = 1;
    // The modes the work pushed and never popped.
    while (LWQ_ExceptionModeDepth() > modeDepth) LWQ_PopExceptionMode();
  }
  SetCurrentFrame(frame.outer);
  Disarm();
  delete stack;
  return faulted;
}
