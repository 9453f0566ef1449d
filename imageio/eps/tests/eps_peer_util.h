// Ghostscript's rendering of an EPS file at 72 dpi (one device pixel per image pixel), and a
// whole image read through the pipe from a ticket or a factory.
#pragma once

#include "eps_test_util.h"

namespace epstest {

// The samples of Ghostscript's grey (planes 1) or RGB (planes 3) rendering. Grey is taken from
// the RGB device, whose grey values are exactly the image's (its grey device rounds them). A
// document that is no EPS is rendered on a page of `width` x `height` points.
inline std::vector<std::uint8_t> GsRender(const std::string& eps, int planes, int width = 0, int height = 0) {
  const std::string out = eps + ".ppm";
  const std::string page = width ? "-dDEVICEWIDTHPOINTS=" + std::to_string(width) +
                                       " -dDEVICEHEIGHTPOINTS=" + std::to_string(height) + " -dFIXEDMEDIA"
                                 : std::string("-dEPSCrop");
  if (Shell("gs -q -dSAFER -dBATCH -dNOPAUSE " + page +
            " -r72 -dGraphicsAlphaBits=1 -dTextAlphaBits=1 -dInterpolateControl=0 -sDEVICE=ppmraw -sOutputFile=" + out +
            " " + eps) != 0)
    return {};
  std::vector<std::uint8_t> v = Slurp(out);
  // The three header lines of the netpbm file, and the comment lines among them.
  std::size_t pos = 0;
  for (int lines = 0; lines < 3 && pos < v.size();) {
    const bool comment = v[pos] == '#';
    while (pos < v.size() && v[pos] != '\n') ++pos;
    ++pos;
    if (!comment) ++lines;
  }
  std::vector<std::uint8_t> rgb(v.begin() + static_cast<long>(std::min(pos, v.size())), v.end());
  if (planes == 3) return rgb;
  std::vector<std::uint8_t> grey;
  for (std::size_t i = 0; i < rgb.size(); i += 3) grey.push_back(rgb[i]);
  return grey;
}

// Every line of the pipe's producer, each plane into a buffer of its own (packed bytes for
// 1-bit planes).
inline Read ThroughPipe(ACQ_TPipeFactory& pipes, bool pixel = false) {
  Read r;
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
  request.interleaving = pixel ? ACQ_cPixelInterleaved : ACQ_cLineInterleaved;
  ACQ_TDataTransfer* transfer = pipes.GetPipe(pipes.CreatePixelData(request, 1, 0));
  const int n = transfer->PlaneInfo()->Count();
  const int w = static_cast<int>(transfer->ImageInfo()->columns);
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

// The tickets of every image detection finds in a file.
inline std::vector<IOB_TImageTicket> Detect(const std::string& path) {
  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, Url(path), IOB_TImageTicket::kFullInfo, 7);
  std::vector<IOB_TImageTicket> out;
  for (QX_TUInt32 i = 0; i < proxy.Tickets().GetCount(); ++i) out.push_back(*proxy.GetTicket(i));
  return out;
}

inline std::string Text(const QX_TString& s) { return std::string(s.ToUTF8()); }

inline const QX_TAny* Key(const IOB_TImageTicket& t, const char* key) {
  return t.ExtendedInfoDict ? t.ExtendedInfoDict->Find(key) : nullptr;
}

inline std::string TextKey(const IOB_TImageTicket& t, const char* key) {
  const QX_TAny* a = Key(t, key);
  const QX_TString* s = a ? static_cast<const QX_TString*>(a->DynamicCast("QX_TString")) : nullptr;
  return s ? Text(*s) : std::string();
}

inline std::vector<QX_TInt64> Integers(const IOB_TImageTicket& t, const char* key) {
  std::vector<QX_TInt64> v;
  const QX_TAny* a = Key(t, key);
  const QX_TArray* array = a ? static_cast<const QX_TArray*>(a->DynamicCast("QX_TArray")) : nullptr;
  if (array)
    for (int i = array->GetLowerBound(); i <= array->GetUpperBound(); ++i) v.push_back(ACQ_IntegerOf((*array)[i]));
  return v;
}

inline std::vector<std::string> Texts(const IOB_TImageTicket& t, const char* key) {
  std::vector<std::string> v;
  const QX_TAny* a = Key(t, key);
  const QX_TArray* array = a ? static_cast<const QX_TArray*>(a->DynamicCast("QX_TArray")) : nullptr;
  if (array)
    for (int i = array->GetLowerBound(); i <= array->GetUpperBound(); ++i) {
      const QX_TString* s = static_cast<const QX_TString*>(((*array)[i]).DynamicCast("QX_TString"));
      v.push_back(s ? Text(*s) : std::string());
    }
  return v;
}

}  // namespace epstest
