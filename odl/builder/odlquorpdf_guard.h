// The system-exception guard of a build job: while a producer runs, processor faults of the
// running thread (SIGSEGV, SIGBUS, SIGFPE, SIGILL) reach the guard's filters on an alternate
// signal stack. In the preview-load variant the dump filter writes a report "dump_<pid>.dmp" into
// the temporary folder (the signal, the faulting address, the thread and its backtrace; no memory
// contents) and the run is left for its runner; otherwise the quiet filter passes the fault on.
// With QUOR_DEBUG set to a number other than 0 faults always pass on. Faults that pass on, and
// faults on other threads or outside a guarded run, go to the handlers that were installed before.
#pragma once

#include <csignal>
#include <cstdint>

// Filter results.
constexpr int32_t kODLQUORPDF_PassOn = 0;
constexpr int32_t kODLQUORPDF_Handle = 1;

// The filters, as the guard's signal handler asks them (async-signal-safe).
int32_t ODLQUORPDF_DumpFilter(int signal, const siginfo_t* info);
int32_t ODLQUORPDF_QuietFilter(int signal, const siginfo_t* info);

// Runs work(arg) on this thread under the guard, with the dump filter when preview is set, else
// the quiet filter. 0 when the work returned, 1 when a fault was taken and the work left (the
// exception-mode stack back at its depth before the work).
int32_t ODLQUORPDF_Guarded(bool preview, void (*work)(void*), void* arg);

// The report file of a fault in this process ("<temporary folder>/dump_<pid>.dmp").
const char* ODLQUORPDF_DumpFileName();
