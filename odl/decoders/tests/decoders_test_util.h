// Helpers of the decoder tests: files, the peer tools, a recording controller and a driver that
// feeds a decoder in pieces.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "odl/decoders.h"

namespace odltest {

using Bytes = std::vector<std::uint8_t>;

inline std::string TmpPath(const std::string& name) { return std::string(QX_TEST_TMP_DIR) + "/" + name; }

inline void WriteBytes(const std::string& path, const Bytes& data) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                              static_cast<std::streamsize>(data.size()));
}

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a shell command; true when it exits with 0.
inline bool RunTool(const std::string& command) { return std::system(command.c_str()) == 0; }

inline std::string PeerTools() { return std::string(QX_PYTHON3 " ") + ODL_TEST_SOURCE_DIR + "/peer_tools.py"; }

// qpdf's decoding of one stream with the given filter (empty when qpdf fails).
inline Bytes QpdfDecode(const std::string& filter, const Bytes& encoded, const std::string& tag) {
  const std::string data = TmpPath(tag + ".enc"), pdf = TmpPath(tag + ".pdf"), out = TmpPath(tag + ".dec");
  WriteBytes(data, encoded);
  std::remove(out.c_str());
  if (!RunTool(PeerTools() + " pdf " + pdf + " " + filter + " " + data)) return {};
  // Exit 3 means warnings only (qpdf reports a stream that ends without its end mark so).
  std::system(("qpdf --show-object=4 --filtered-stream-data " + pdf + " > " + out + " 2>/dev/null").c_str());
  return ReadBytes(out);
}

// Sample bytes with runs, ramps and noise, as images have.
inline Bytes ImageLike(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b;
  while (b.size() < n) {
    const int kind = static_cast<int>(rng() % 3);
    const std::size_t len = 1 + rng() % 300;
    const auto v = static_cast<std::uint8_t>(rng());
    for (std::size_t i = 0; i < len && b.size() < n; ++i)
      b.push_back(kind == 0 ? v : kind == 1 ? static_cast<std::uint8_t>(v + i) : static_cast<std::uint8_t>(rng()));
  }
  return b;
}

struct SentMessage {
  int severity;
  std::string id, text;
};

// The kernel's controller is outside this library: this stand-in records what it is sent.
struct RecordingControl : odl::Control {
  std::vector<SentMessage> messages;
  void Message(const char* sender, const char*, int, int severity, const char* id,
               const char* text) override {
    EXPECT_STREQ(sender, "DECODE");
    messages.push_back({severity, id, text});
  }
  bool Has(const std::string& id, const std::string& text) const {
    for (const auto& m : messages)
      if (m.id == id && m.text == text) return true;
    return false;
  }
};

// Feeds a byte decoder 'piece' more bytes per call (after the input it did not consume,
// presented again) into an output area of 'room' bytes, until it finishes, fails or stops
// moving. Returns the output; *failed tells a negative result. atEnd is called before the call
// that presents the last byte.
template <typename D, typename In, typename Decode, typename Consumed, typename Done>
Bytes DriveT(D* d, Decode decode, Consumed consumed, Done done, const std::vector<In>& in,
             std::size_t piece, std::size_t room, bool* failed = nullptr, void (*atEnd)(D*) = nullptr) {
  Bytes out, buffer(room);
  std::size_t pos = 0, end = 0;
  int idle = 0;
  if (failed) *failed = false;
  while (!done(d) && idle < 4) {
    end = std::min(in.size(), std::max(end, pos) + piece);
    if (atEnd && end == in.size()) atEnd(d);
    const long got = decode(d, in.data() + pos, static_cast<long>(end - pos), buffer.data(), static_cast<long>(room));
    if (got < 0) {
      if (failed) *failed = true;
      break;
    }
    out.insert(out.end(), buffer.begin(), buffer.begin() + got);
    pos += static_cast<std::size_t>(consumed(d));
    idle = (got == 0 && consumed(d) == 0 && end == in.size()) ? idle + 1 : 0;
  }
  return out;
}

template <typename D, typename Decode, typename Consumed, typename Done>
Bytes Drive(D* d, Decode decode, Consumed consumed, Done done, const Bytes& in, std::size_t piece,
            std::size_t room, bool* failed = nullptr, void (*atEnd)(D*) = nullptr) {
  return DriveT(d, decode, consumed, done, in, piece, room, failed, atEnd);
}

}  // namespace odltest
