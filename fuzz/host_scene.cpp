// Scene files of the command-line host: the JSON reader and the scene builder. A scene that
// loads is dumped, loaded again from the dump, and must dump the same; every document is
// discarded again so that the host stays small.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "scene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  qxhost::Host& host = qxhost::Host::instance();
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  qxhost::Document* d = qxhost::scene::loadSceneText(host, text, "fuzz.json", "/nonexistent", error);
  if (!d) {
    if (error.rfind("fuzz.json:", 0) != 0) std::abort();  // every error names the file
    return 0;
  }
  std::string first = qxhost::json::write(qxhost::scene::dumpScene(*d, "/nonexistent"));
  qxhost::Document* again = qxhost::scene::loadSceneText(host, first, "dump.json", "/nonexistent", error);
  if (!again) {
    std::fprintf(stderr, "a dumped scene does not load: %s\n", error.c_str());
    std::abort();
  }
  if (qxhost::json::write(qxhost::scene::dumpScene(*again, "/nonexistent")) != first) std::abort();
  host.discardDocument(*again);
  host.discardDocument(*d);
  return 0;
}
