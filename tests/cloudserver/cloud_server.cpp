/*
 * Runs the Python service as a child process over two pipes: one feeds its standard input and
 * stays open while the service should live, the other is read just until its ready line. That line
 * carries the port and the CA file's path, so both hold once Start returns true. Afterwards the
 * test steers and observes the service through files in the work folder.
 */
#include "cloud_server.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qxtest {

CloudServer::~CloudServer() { Stop(); }

bool CloudServer::Start(const std::string& workdir, const std::string& libraries, std::string* error,
                        const std::vector<std::string>& extraArguments, double lifetimeSeconds) {
  // Stop also ends a child already forked, so a failed Start leaves no process behind.
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    Stop();
    return false;
  };
  workdir_ = workdir;
  ::mkdir(workdir.c_str(), 0777);
  int in[2], out[2];
  // Close-on-exec keeps the child from holding the write end of its own input, which would hide
  // the end of file from it.
  if (::pipe2(in, O_CLOEXEC) != 0) return fail("pipe");
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return fail("pipe");
  }
  const std::string lifetime = std::to_string(lifetimeSeconds);
  std::vector<const char*> argv = {QX_PYTHON3,    QX_CLOUDSERVER_SCRIPT, "--workdir", workdir.c_str(),
                                   "--libraries", libraries.c_str(),     "--openssl", QX_OPENSSL_TOOL,
                                   "--lifetime",  lifetime.c_str()};
  for (const std::string& a : extraArguments) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::execv(argv[0], const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  stdinFd_ = in[1];
  if (pid_ < 0) {
    ::close(out[0]);
    return fail("fork");
  }
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The line may arrive in pieces; the time left is recomputed each round, so all pieces share the
  // one 60 second limit.
  while (line.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, int(left.count())) <= 0) break;
    char buf[512];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, size_t(n));
  }
  ::close(out[0]);
  char ca[4096] = {0};
  if (std::sscanf(line.c_str(), "READY %d %4095s", &port_, ca) != 2) return fail("server did not start: " + line);
  caFile_ = ca;
  return true;
}

void CloudServer::Stop() {
  if (stdinFd_ >= 0) {
    ::close(stdinFd_);
    stdinFd_ = -1;
  }
  if (pid_ > 0) {
    int status = 0;
    // 100 tries 50 ms apart give the child about 5 seconds to exit by itself before SIGKILL.
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
}

bool CloudServer::Configure(const std::string& json) const {
  const std::string target = workdir_ + "/service.json";
  // Renaming within one folder swaps the file in one step, so a reader never meets a half-written
  // configuration.
  const std::string temp = target + ".tmp";
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    f << json;
    if (!f.good()) return false;
  }
  return std::rename(temp.c_str(), target.c_str()) == 0;
}

std::vector<std::string> CloudServer::Requests() const {
  std::vector<std::string> lines;
  // A log that does not exist yields an empty list, as after ClearRequests.
  std::ifstream f(workdir_ + "/requests.log");
  for (std::string l; std::getline(f, l);) lines.push_back(l);
  return lines;
}

void CloudServer::ClearRequests() const { std::remove((workdir_ + "/requests.log").c_str()); }

}  // namespace qxtest
