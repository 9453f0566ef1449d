// Helpers of the EPS tests: files made at test time, the peers' output, and a whole image read
// through detection and the pipe.
#pragma once

#include <eps/eps_acq.h>
#include <eps/eps_ftd.h>

#include <acquire/acq_pipe.h>
#include <ftd/ftd_core.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace epstest {

inline std::string Dir() {
  const std::string dir = std::string(QX_TEST_TMP_DIR) + "/eps";
  std::filesystem::create_directories(dir);
  return dir;
}

inline std::vector<std::uint8_t> Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline int Shell(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()); }

inline QX_TURL Url(const std::string& path) { return QX_TURL::FromLocalName(QX_TString(path.c_str())); }

// A source image: w x h samples of `planes` channels, a pattern that differs in every channel.
inline std::vector<std::uint8_t> Pattern(int w, int h, int planes) {
  std::vector<std::uint8_t> v;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < planes; ++k)
        v.push_back(static_cast<std::uint8_t>((x * (5 + k) + y * 13 + k * 60 + ((x * y) & 7)) & 0xFF));
  return v;
}

inline std::string Ascii85(const std::vector<std::uint8_t>& data) {
  std::string out;
  int column = 0;
  for (std::size_t i = 0; i < data.size(); i += 4) {
    const std::size_t n = std::min<std::size_t>(4, data.size() - i);
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) v = v << 8 | (k < n ? data[i + k] : 0);
    if (n == 4 && v == 0) {
      out += 'z';
    } else {
      char c[5];
      for (int k = 4; k >= 0; --k) c[k] = static_cast<char>('!' + v % 85), v /= 85;
      out.append(c, n + 1);
    }
    if (++column % 15 == 0) out += '\n';
  }
  return out + "~>";
}

inline std::string Hex(const std::vector<std::uint8_t>& data) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < data.size(); ++i) {
    out += d[data[i] >> 4];
    out += d[data[i] & 15];
    if (i % 32 == 31) out += '\n';
  }
  return out;
}

struct Read {
  IOB_TImageTicket ticket;
  std::vector<std::vector<std::uint8_t>> planes;  // per plane, rows x columns samples
  int rows = 0;
  int zero = 0, hundred = 0;
};

// Detects the file and reads every line, each plane into a buffer of its own.
inline Read ThroughThePipe(const std::string& path, bool pixel = false) {
  Read r;
  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, Url(path), IOB_TImageTicket::kFullInfo, 7);
  if (!proxy.GetTicket(0)) return r;
  r.ticket = *proxy.GetTicket(0);
  if (r.ticket.ImageProcessor.IsEmpty()) return r;
  ACQ_TPipeFactory pipes(Url(path), 1);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
  request.interleaving = pixel ? ACQ_cPixelInterleaved : ACQ_cLineInterleaved;
  ACQ_TDataTransfer* transfer = pipes.GetPipe(pipes.CreatePixelData(request, 1, 0));
  const int n = transfer->PlaneInfo()->Count();
  const int w = static_cast<int>(transfer->ImageInfo()->columns);
  if (transfer->InkInfo()) {
    r.zero = transfer->InkInfo()->zero;
    r.hundred = transfer->InkInfo()->hundred;
  }
  r.planes.resize(static_cast<std::size_t>(n));
  const bool chunky = transfer->PlaneInfo()->interleave == ACQ_cPixelInterleaved;
  const bool bitmap = (*transfer->PlaneInfo())[0].nrbits == 1;
  const int bytes = bitmap ? (w + 7) / 8 : w;
  ACQ_TBufferList* list = nullptr;
  try {
    while (transfer->GetNext(list)) {
      ++r.rows;
      for (int p = 0; p < n; ++p) {
        std::vector<std::uint8_t>& plane = r.planes[static_cast<std::size_t>(p)];
        for (int x = 0; x < bytes; ++x) plane.push_back(chunky ? (*list)[0][x * n + p] : (*list)[p][x]);
      }
    }
  } catch (...) {
    delete list;
    throw;
  }
  delete list;
  return r;
}

// The samples of `planes` channels interleaved per pixel, as the peers write them.
inline std::vector<std::uint8_t> Interleaved(const Read& r) {
  std::vector<std::uint8_t> v;
  if (r.planes.empty()) return v;
  for (std::size_t i = 0; i < r.planes[0].size(); ++i)
    for (const auto& p : r.planes) v.push_back(p[i]);
  return v;
}

}  // namespace epstest
