// QX_TProcess: a child process, started without a shell, with optional pipes to its standard
// input and output.
//
// Failures: QX_ECouldNotCreateProcess (the program cannot be started), QX_EProcessAlreadyBound
// (starting a second process on one object), QX_EProcessNotBound (waiting for, terminating or
// reading the exit code of an object that holds no process).
#pragma once

#include <QXTypes/qx_streams.h>
#include <QXTypes/qx_tstring.h>

#include <memory>
#include <vector>

namespace qxos {
class Process;
}

// A byte stream over one end of a pipe (borrowed from its process).
class QX_TPipeStream : public QX_TStreamBase {
 public:
  QX_TPipeStream() = default;
  void SetDescriptor(int fd, bool writing) {
    m_fd = fd;
    m_writing = writing;
  }
  bool IsReadable() const override { return m_fd >= 0 && !m_writing; }
  bool IsWritable() const override { return m_fd >= 0 && m_writing; }

 protected:
  QX_TUInt32 ReadSome(void* buffer, QX_TUInt32 maximum) override;
  void WriteAll(const void* data, QX_TUInt32 length) override;

 private:
  int m_fd = -1;
  bool m_writing = false;
};

class QX_TProcess : public QX_TObject {
  QX_DECLARE_CLASS(QX_TProcess)

 public:
  enum Pipes : QX_TUInt32 {
    kNoPipes = 0,
    kPipeInput = 1,       // the caller writes the child's standard input
    kPipeOutput = 2,      // the caller reads the child's standard output
    kPipeError = 4,       // the caller reads the child's error output
    kErrorToOutput = 8,   // the child's error output joins its standard output
  };

  QX_TProcess();
  QX_TProcess(const QX_TProcess&) = delete;
  QX_TProcess& operator=(const QX_TProcess&) = delete;
  ~QX_TProcess() override;

  // Starts the program (a path, or a name looked up on PATH) with its arguments; no shell is
  // involved, so arguments reach the program exactly as given. An empty working folder keeps
  // the caller's; an empty environment inherits the caller's ("NAME=value" entries otherwise).
  virtual void Start(const QX_TString& program, const std::vector<QX_TString>& arguments,
                     QX_TUInt32 pipes = kNoPipes, const QX_TString& workingFolder = QX_TString(),
                     const std::vector<QX_TString>& environment = {});
  // Starts a command line, split into program and arguments with the usual quoting rules
  // (blanks separate, double quotes group, backslashes escape quotes).
  virtual void Start(const QX_TString& commandLine, QX_TUInt32 pipes = kNoPipes);
  bool IsBound() const;
  QX_TInt32 GetId() const;
  // Waits at most timeoutMs (negative: no limit); true when the process has ended.
  virtual bool Wait(QX_TInt32 timeoutMs = -1);
  virtual bool IsRunning();
  // The exit status (128 + signal when a signal ended it); raises QX_EProcessNotBound when no
  // process is held and QX_EProcessException while it still runs.
  virtual QX_TInt32 GetExitCode();
  virtual void Terminate(bool force = false);

  QX_TPipeStream& GetInput() { return m_input; }
  QX_TPipeStream& GetOutput() { return m_output; }
  QX_TPipeStream& GetError() { return m_error; }
  // Closes the child's standard input (it reads the end of its input).
  virtual void CloseInput();

  static bool InitialiseClass() { return true; }
  static std::vector<QX_TString> SplitCommandLine(const QX_TString& commandLine);

 private:
  void CheckBound() const;
  std::unique_ptr<qxos::Process> m_process;
  QX_TPipeStream m_input, m_output, m_error;
  bool m_ended = false;
  QX_TInt32 m_exitCode = 0;
};
