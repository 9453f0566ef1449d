// Shared helpers of the document builder's tests: a producer that plays a table of operations,
// the messages the kernel's handlers receive, and environment variables set for one test.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "odl/odlp_baseclass.h"
#include "reuse/qx_messages.h"

// The folder of the tests' files in the build folder (made when missing).
inline std::string TestFolder() {
  const std::string folder = QX_TEST_TMP_DIR;
  std::filesystem::create_directories(folder);
  return folder;
}

// Plays its steps into the consumer it runs into, bracketed by BeginRun and EndRun (also when
// a step throws). The options it is given are kept by name.
class ScriptProducer : public ODLP_TBase {
 public:
  using Step = std::function<void(ODL_TBase*)>;
  ScriptProducer(ODL_TEnvironment* env, std::vector<Step> steps) : ODLP_TBase(env), steps_(std::move(steps)) {}
  const char* ClassName() const override { return "ScriptProducer"; }
  const char* Version() const override { return "1"; }
  int32_t Option(const char* name, const void* value, int32_t type) override {
    std::string text;
    if (type == 1 || type == 9) text = std::to_string(*static_cast<const int32_t*>(value));
    if (type == 2) text = std::to_string(*static_cast<const double*>(value));
    if (type == 3 || type == 4) text = static_cast<const char*>(value);
    options[name] = text;
    return ODLP_TBase::Option(name, value, type);
  }
  void Run(ODL_TBase* component) override {
    if (BeginRun(component)) return;
    try {
      for (const Step& s : steps_) s(Consumer());
    } catch (...) {
      EndRun(ODL_ConsumerAddRef(Consumer()));
      throw;
    }
    EndRun(ODL_ConsumerAddRef(Consumer()));
  }
  std::map<std::string, std::string> options;

 private:
  std::vector<Step> steps_;
};

// The messages of the kernel libraries while it lives (severity, text).
class KernelMessages {
 public:
  KernelMessages() {
    Log().clear();
    QX_PushMessageHandler(Handler);
  }
  ~KernelMessages() { QX_PopMessageHandler(Handler); }
  KernelMessages(const KernelMessages&) = delete;
  KernelMessages& operator=(const KernelMessages&) = delete;
  const std::vector<std::pair<int32_t, std::string>>& All() const { return Log(); }
  int Count(const std::string& text) const {
    int n = 0;
    for (const auto& m : Log()) n += m.second == text ? 1 : 0;
    return n;
  }
  bool Has(const std::string& part) const {
    for (const auto& m : Log())
      if (m.second.find(part) != std::string::npos) return true;
    return false;
  }

 private:
  static std::vector<std::pair<int32_t, std::string>>& Log() {
    static std::vector<std::pair<int32_t, std::string>> log;
    return log;
  }
  static void Handler(int32_t severity, const char* format, va_list args) {
    char text[2048];
    std::vsnprintf(text, sizeof text, format ? format : "", args);
    Log().emplace_back(severity, text);
  }
};

// Environment variables set (or removed, with a null value) for the life of the scope.
class EnvScope {
 public:
  EnvScope(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      if (value)
        setenv(name, value, 1);
      else
        unsetenv(name);
    }
  }
  ~EnvScope() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};
