// JPEG 2000 (JPXDecode) data decoded with openjpeg: component samples interleaved, 8 bits per
// sample up to 8 bits of precision, else 16 bits big-endian.
#include <cstring>

#include <openjpeg.h>

#include "pdfl_internal.h"

namespace pdfl {
namespace {

struct Source {
  const std::string* data;
  std::size_t pos = 0;
};

OPJ_SIZE_T Read(void* buffer, OPJ_SIZE_T n, void* user) {
  auto* s = static_cast<Source*>(user);
  if (s->pos >= s->data->size()) return static_cast<OPJ_SIZE_T>(-1);
  const std::size_t k = std::min<std::size_t>(n, s->data->size() - s->pos);
  std::memcpy(buffer, s->data->data() + s->pos, k);
  s->pos += k;
  return k;
}
OPJ_OFF_T Skip(OPJ_OFF_T n, void* user) {
  auto* s = static_cast<Source*>(user);
  const auto left = static_cast<OPJ_OFF_T>(s->data->size() - s->pos);
  const OPJ_OFF_T k = std::max<OPJ_OFF_T>(-static_cast<OPJ_OFF_T>(s->pos), std::min(n, left));
  s->pos = static_cast<std::size_t>(static_cast<OPJ_OFF_T>(s->pos) + k);
  return k;
}
OPJ_BOOL Seek(OPJ_OFF_T n, void* user) {
  auto* s = static_cast<Source*>(user);
  if (n < 0 || static_cast<std::size_t>(n) > s->data->size()) return OPJ_FALSE;
  s->pos = static_cast<std::size_t>(n);
  return OPJ_TRUE;
}
void Quiet(const char*, void*) {}

// Frees openjpeg's objects however the decoding ends.
struct Session {
  opj_codec_t* codec = nullptr;
  opj_stream_t* stream = nullptr;
  opj_image_t* image = nullptr;
  ~Session() {
    if (image) opj_image_destroy(image);
    if (stream) opj_stream_destroy(stream);
    if (codec) opj_destroy_codec(codec);
  }
};

// Opens the data and reads its main header into s.image.
void OpenJPX(Session& s, const std::string& data, Source& src) {
  if (data.size() < 12) Raise(ErrorCode(kSysFilter, kErrFilter));
  // A JP2 file begins with its signature box; anything else is taken as a bare codestream.
  const bool jp2 = std::memcmp(data.data() + 4, "jP  ", 4) == 0;
  s.codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  opj_set_info_handler(s.codec, Quiet, nullptr);
  opj_set_warning_handler(s.codec, Quiet, nullptr);
  opj_set_error_handler(s.codec, Quiet, nullptr);
  opj_dparameters_t params;
  opj_set_default_decoder_parameters(&params);
  if (!opj_setup_decoder(s.codec, &params)) Raise(ErrorCode(kSysFilter, kErrFilter));
  s.stream = opj_stream_default_create(OPJ_TRUE);
  opj_stream_set_user_data(s.stream, &src, nullptr);
  opj_stream_set_user_data_length(s.stream, data.size());
  opj_stream_set_read_function(s.stream, Read);
  opj_stream_set_skip_function(s.stream, Skip);
  opj_stream_set_seek_function(s.stream, Seek);
  if (!opj_read_header(s.stream, s.codec, &s.image) || !s.image || s.image->numcomps == 0)
    Raise(ErrorCode(kSysFilter, kErrFilter));
}

}  // namespace

JPXInfo ReadJPXHeader(const std::string& data) {
  Session s;
  Source src{&data};
  OpenJPX(s, data, src);
  JPXInfo info;
  info.width = s.image->x1 > s.image->x0 ? static_cast<ASInt32>(std::min<OPJ_UINT32>(s.image->x1 - s.image->x0, INT32_MAX)) : 0;
  info.height = s.image->y1 > s.image->y0 ? static_cast<ASInt32>(std::min<OPJ_UINT32>(s.image->y1 - s.image->y0, INT32_MAX)) : 0;
  info.components = static_cast<ASInt32>(std::min<OPJ_UINT32>(s.image->numcomps, 16384));
  for (OPJ_UINT32 k = 0; k < s.image->numcomps; ++k) {
    info.precision.push_back(static_cast<ASInt32>(s.image->comps[k].prec));
    info.isSigned = info.isSigned || s.image->comps[k].sgnd;
  }
  switch (s.image->color_space) {
    case OPJ_CLRSPC_GRAY: info.space = "DeviceGray"; break;
    case OPJ_CLRSPC_SRGB: info.space = "DeviceRGB"; break;
    case OPJ_CLRSPC_CMYK: info.space = "DeviceCMYK"; break;
    default: break;  // unknown, sYCC, e-YCC: by the component count
  }
  return info;
}

std::string DecodeJPX(const std::string& data) {
  Session s;
  Source src{&data};
  OpenJPX(s, data, src);
  // Refuse sizes beyond the limit before openjpeg allocates its planes: every component (a
  // small first one says nothing of the others), 4 bytes a sample as openjpeg keeps them, and
  // the image area the header gives.
  const opj_image_comp_t& c0 = s.image->comps[0];
  const unsigned long long w = c0.w, h = c0.h, n = s.image->numcomps;
  if (n > 32) Raise(ErrorCode(kSysFilter, kErrTooLarge));
  const unsigned long long limit = DecodeLimit() / 4;
  unsigned long long samples = 0;
  for (unsigned k = 0; k < n; ++k) {
    const opj_image_comp_t& c = s.image->comps[k];
    const unsigned long long cw = c.w, ch = c.h;
    if (cw == 0 || ch == 0) Raise(ErrorCode(kSysFilter, kErrFilter));
    if (cw > limit / ch || cw * ch > limit - samples) Raise(ErrorCode(kSysFilter, kErrTooLarge));
    samples += cw * ch;
    if (c.prec == 0 || c.prec > 16) Raise(ErrorCode(kSysFilter, kErrFilter));
  }
  const unsigned long long iw = s.image->x1 > s.image->x0 ? s.image->x1 - s.image->x0 : 0;
  const unsigned long long ih = s.image->y1 > s.image->y0 ? s.image->y1 - s.image->y0 : 0;
  if (iw == 0 || ih == 0) Raise(ErrorCode(kSysFilter, kErrFilter));
  if (iw > limit / ih) Raise(ErrorCode(kSysFilter, kErrTooLarge));
  if (!opj_decode(s.codec, s.stream, s.image) || !opj_end_decompress(s.codec, s.stream))
    Raise(ErrorCode(kSysFilter, kErrFilter));
  unsigned prec = 0;
  for (unsigned k = 0; k < n; ++k) {
    const opj_image_comp_t& c = s.image->comps[k];
    // Components of other sizes (subsampled chroma) are not resampled here.
    if (c.w != c0.w || c.h != c0.h || !c.data || c.prec == 0 || c.prec > 16) Raise(ErrorCode(kSysFilter, kErrFilter));
    prec = std::max(prec, c.prec);
  }
  const std::size_t bytes = prec > 8 ? 2 : 1;
  std::string out(static_cast<std::size_t>(w * h * n) * bytes, '\0');
  unsigned char* o = reinterpret_cast<unsigned char*>(out.data());
  for (unsigned long long i = 0; i < w * h; ++i)
    for (unsigned k = 0; k < n; ++k) {
      const opj_image_comp_t& c = s.image->comps[k];
      long long v = c.data[i] + (c.sgnd ? (1ll << (c.prec - 1)) : 0);
      const long long max = (1ll << c.prec) - 1;
      v = std::clamp(v, 0ll, max);
      if (c.prec != prec) v = v * ((1ll << prec) - 1) / max;  // to the common precision
      if (bytes == 2) *o++ = static_cast<unsigned char>(v >> 8);
      *o++ = static_cast<unsigned char>(v & 0xFF);
    }
  return out;
}

}  // namespace pdfl
