// Starts the loopback colour-standards service (cloudserver.py) for one test: its own work
// folder, its own throw-away CA and certificate, its own free port on 127.0.0.1. The server
// stops when this object is destroyed (its standard input closes) or by itself after its
// lifetime.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace qxtest {

class CloudServer {
 public:
  CloudServer() = default;
  ~CloudServer();
  CloudServer(const CloudServer&) = delete;
  CloudServer& operator=(const CloudServer&) = delete;

  // Starts the server with workdir as its folder (created) and libraries as the folder of
  // CxF3 files it serves. False with a reason when it did not report ready within a minute.
  bool Start(const std::string& workdir, const std::string& libraries, std::string* error,
             const std::vector<std::string>& extraArguments = {}, double lifetimeSeconds = 300);
  void Stop();

  int port() const { return port_; }
  const std::string& caFile() const { return caFile_; }
  std::string baseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }
  const std::string& workdir() const { return workdir_; }

  // Replaces service.json (users, libraries, faults); the next request reads it.
  bool Configure(const std::string& json) const;
  // The requests received so far, one JSON line each.
  std::vector<std::string> Requests() const;
  void ClearRequests() const;

 private:
  pid_t pid_ = -1;
  int stdinFd_ = -1;
  int port_ = 0;
  std::string caFile_;
  std::string workdir_;
};

}  // namespace qxtest
