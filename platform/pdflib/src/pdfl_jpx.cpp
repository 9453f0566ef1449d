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

}  // namespace

std::string DecodeJPX(const std::string& data) {
  if (data.size() < 12) Raise(ErrorCode(kSysFilter, kErrFilter));
  // A JP2 file begins with its signature box; anything else is taken as a bare codestream.
  const bool jp2 = std::memcmp(data.data() + 4, "jP  ", 4) == 0;
  Session s;
  s.codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  opj_set_info_handler(s.codec, Quiet, nullptr);
  opj_set_warning_handler(s.codec, Quiet, nullptr);
  opj_set_error_handler(s.codec, Quiet, nullptr);
  opj_dparameters_t params;
  opj_set_default_decoder_parameters(&params);
  if (!opj_setup_decoder(s.codec, &params)) Raise(ErrorCode(kSysFilter, kErrFilter));
  Source src{&data};
  s.stream = opj_stream_default_create(OPJ_TRUE);
  opj_stream_set_user_data(s.stream, &src, nullptr);
  opj_stream_set_user_data_length(s.stream, data.size());
  opj_stream_set_read_function(s.stream, Read);
  opj_stream_set_skip_function(s.stream, Skip);
  opj_stream_set_seek_function(s.stream, Seek);
  if (!opj_read_header(s.stream, s.codec, &s.image) || !s.image || s.image->numcomps == 0)
    Raise(ErrorCode(kSysFilter, kErrFilter));
  // Refuse sizes beyond the limit before openjpeg allocates its planes.
  const opj_image_comp_t& c0 = s.image->comps[0];
  const unsigned long long w = c0.w, h = c0.h, n = s.image->numcomps;
  if (w == 0 || h == 0 || n > 32 || w * h > DecodeLimit() / (4 * n)) Raise(ErrorCode(kSysFilter, kErrTooLarge));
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
