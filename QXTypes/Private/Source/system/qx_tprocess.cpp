// Child processes.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_tprocess.h>

#include <platform/os/os.h>

#include <unistd.h>

#include <cerrno>

namespace {
// Starts child processes and connects their standard streams to pipe stream objects. Start builds
// the option set, launches the child and hands the pipe descriptors to m_input, m_output and
// m_error, whose ReadSome and WriteAll do the transfer. Wait is the one place that learns of the
// child's end: it records m_ended and m_exitCode, and IsRunning and GetExitCode go through it.
// System failures are read from errno, which is then cleared, and raised as exceptions.
const char kSourceFile[] = "QXTypes/Private/Source/qx_tprocess";
}

QX_IMPLEMENT_CLASS(QX_TProcess, QX_TObject, &QX_TProcess::InitialiseClass)

QX_TUInt32 QX_TPipeStream::ReadSome(void* buffer, QX_TUInt32 maximum) {
  if (m_fd < 0) QX_RAISE_AT(QX_EStreamIsNotBound(), kSourceFile);
  if (m_writing) QX_RAISE_AT(QX_EStreamIsNotReadable(), kSourceFile);
  // An interrupted read is repeated. A result of 0 is returned as it is and means end of input
  // when maximum is above 0.
  for (;;) {
    ssize_t n = ::read(m_fd, buffer, maximum);
    if (n >= 0) return static_cast<QX_TUInt32>(n);
    if (errno != EINTR) {
      // The code is saved first because building the message may itself change errno.
      int e = errno;
      errno = 0;
      QX_RAISE_AT(QX_EStreamIOError(QX_TString(qxos::ErrorText(e).c_str())), kSourceFile);
    }
  }
}

void QX_TPipeStream::WriteAll(const void* data, QX_TUInt32 length) {
  if (m_fd < 0) QX_RAISE_AT(QX_EStreamIsNotBound(), kSourceFile);
  if (!m_writing) QX_RAISE_AT(QX_EStreamIsNotWritable(), kSourceFile);
  const char* p = static_cast<const char*>(data);
  // A pipe may take only part of the data. If 4096 of 10000 bytes are taken, p moves on by 4096
  // and the loop goes round again for the remaining 5904.
  while (length > 0) {
    ssize_t n = ::write(m_fd, p, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      errno = 0;
      QX_RAISE_AT(QX_EStreamIOError(QX_TString(qxos::ErrorText(e).c_str())), kSourceFile);
    }
    p += n;
    length -= static_cast<QX_TUInt32>(n);
  }
}

QX_TProcess::QX_TProcess() = default;

QX_TProcess::~QX_TProcess() = default;

bool QX_TProcess::IsBound() const { return m_process && m_process->IsBound(); }

QX_TInt32 QX_TProcess::GetId() const { return IsBound() ? m_process->Pid() : 0; }

void QX_TProcess::CheckBound() const {
  if (!IsBound()) QX_RAISE_AT(QX_EProcessNotBound(), kSourceFile);
}

void QX_TProcess::Start(const QX_TString& program, const std::vector<QX_TString>& arguments, QX_TUInt32 pipes,
                        const QX_TString& workingFolder, const std::vector<QX_TString>& environment) {
  if (IsBound()) QX_RAISE_AT(QX_EProcessAlreadyBound(), kSourceFile);
  qxos::ProcessOptions options;
  // By convention argv[0] is the program itself, so the arguments follow from index 1.
  options.argv.push_back(program.ToUTF8());
  for (const QX_TString& a : arguments) options.argv.push_back(a.ToUTF8());
  options.workingDirectory = workingFolder.ToUTF8();
  for (const QX_TString& e : environment) options.environment.push_back(e.ToUTF8());
  options.pipeStdin = (pipes & kPipeInput) != 0;
  options.pipeStdout = (pipes & kPipeOutput) != 0;
  options.pipeStderr = (pipes & kPipeError) != 0;
  options.stderrToStdout = (pipes & kErrorToOutput) != 0;
  // The new process stays in a local until it has started, so a failure leaves the members of this
  // object as they were.
  auto process = std::make_unique<qxos::Process>();
  if (!process->Start(options)) {
    int e = errno;
    errno = 0;
    QX_RAISE_AT(QX_ECouldNotCreateProcess(program + ": " + qxos::ErrorText(e).c_str()), kSourceFile);
  }
  m_process = std::move(process);
  // A leftover m_ended would make Wait return at once with the exit code of an earlier run.
  m_ended = false;
  m_exitCode = 0;
  m_input.SetDescriptor(m_process->StdinFd(), true);
  m_output.SetDescriptor(m_process->StdoutFd(), false);
  m_error.SetDescriptor(m_process->StderrFd(), false);
}

// Splits at blanks and tabs outside double quotes. Nothing else is interpreted, so wildcards and
// variables stay literal text. A quote left open runs to the end of the line without an error.
std::vector<QX_TString> QX_TProcess::SplitCommandLine(const QX_TString& commandLine) {
  std::vector<QX_TString> words;
  std::string line = commandLine.ToUTF8();
  std::string word;
  bool inWord = false, quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\\') {
      // Backslashes are literal unless they precede a double quote.
      std::size_t n = 0;
      while (i < line.size() && line[i] == '\\') {
        ++n;
        ++i;
      }
      // Before a quote, each pair of backslashes gives one. Three backslashes and a quote give one
      // backslash and a literal quote; two give one backslash, and the quote then opens or closes
      // quoting.
      if (i < line.size() && line[i] == '"') {
        word.append(n / 2, '\\');
        if (n % 2) {
          word.push_back('"');
        } else {
          quoted = !quoted;
        }
      } else {
        word.append(n, '\\');
        // The scan stopped on a character not yet handled; stepping back lets the loop's ++i land
        // on it again.
        --i;
      }
      inWord = true;
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
      // Marks a word even if nothing follows between the quotes, so a "" b yields three words, the
      // middle one empty.
      inWord = true;
      continue;
    }
    if ((c == ' ' || c == '\t') && !quoted) {
      if (inWord) words.emplace_back(word.c_str(), static_cast<int>(word.size()));
      word.clear();
      inWord = false;
      continue;
    }
    word.push_back(c);
    inWord = true;
  }
  if (inWord) words.emplace_back(word.c_str(), static_cast<int>(word.size()));
  return words;
}

void QX_TProcess::Start(const QX_TString& commandLine, QX_TUInt32 pipes) {
  std::vector<QX_TString> words = SplitCommandLine(commandLine);
  if (words.empty()) QX_RAISE_AT(QX_ECouldNotCreateProcess(QX_TString("empty command line")), kSourceFile);
  QX_TString program = words.front();
  words.erase(words.begin());
  Start(program, words, pipes);
}

// Returns false only when the time-out runs out; other failures raise. Once the end is recorded,
// later calls answer from m_ended without asking the system.
bool QX_TProcess::Wait(QX_TInt32 timeoutMs) {
  CheckBound();
  if (m_ended) return true;
  int code = 0;
  if (!m_process->Wait(timeoutMs, code)) {
    if (errno == ETIMEDOUT) {
      errno = 0;
      return false;
    }
    int e = errno;
    errno = 0;
    QX_RAISE_AT(QX_EProcessException(QX_TString(qxos::ErrorText(e).c_str())), kSourceFile);
  }
  m_ended = true;
  m_exitCode = code;
  return true;
}

bool QX_TProcess::IsRunning() { return IsBound() && !Wait(0); }

// The Wait(0) call also collects a child that has just ended, so no earlier Wait is needed.
QX_TInt32 QX_TProcess::GetExitCode() {
  CheckBound();
  if (!Wait(0)) QX_RAISE_AT(QX_EProcessException(QX_TString("the process is still running")), kSourceFile);
  return m_exitCode;
}

void QX_TProcess::Terminate(bool force) {
  CheckBound();
  // Skipped once the end is recorded, as the system may give the id of a collected process to
  // another one.
  if (!m_ended) m_process->Terminate(force);
}

void QX_TProcess::CloseInput() {
  if (m_process) m_process->CloseStdin();
  // Later writes then raise QX_EStreamIsNotBound instead of reaching a descriptor number that may
  // be in use for something else.
  m_input.SetDescriptor(-1, true);
}
