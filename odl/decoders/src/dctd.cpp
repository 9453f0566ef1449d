// DCT (JPEG) through the JPEG library, fed from memory: the unread input is kept in the
// decoder's buffer; when the library needs more than is buffered it suspends and the call
// returns. Whole scanlines are written into the caller's output.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <jpeglib.h>

#include "decoder_private.h"

namespace odl {

namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf unwind;
  DctDecoder* owner;
};

void Report(DctDecoder* d, int severity, const char* id, const char* text);

}  // namespace

struct DctDecoder : DecoderState {
  jpeg_decompress_struct cinfo{};
  ErrorManager errors{};
  jpeg_source_mgr source{};
  std::vector<std::uint8_t> buffer;
  std::size_t skip = 0;  // bytes the library skipped beyond the buffered input
  int stage = 0;         // 0 header, 1 start, 2 scanlines, 3 finishing, 4 done
  bool created = false;
};

namespace {

constexpr long kMaxMemory = 512L << 20;  // bytes the library may allocate for one image

void Report(DctDecoder* d, int severity, const char* id, const char* text) {
  if (d->controller) ODL_DECODE_MESSAGE(d, severity, id, "%s", text);
  else std::fprintf(stderr, "%s\n", text);
}

void ErrorExit(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  Report(errors->owner, 3, "JPEGERR", text);
  std::longjmp(errors->unwind, 1);
}

void OutputMessage(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  Report(errors->owner, 1, "JPEGINFO", text);
}

void InitSource(j_decompress_ptr) {}
boolean FillInput(j_decompress_ptr) { return FALSE; }  // suspend until the next call
void TermSource(j_decompress_ptr) {}
void SkipInput(j_decompress_ptr cinfo, long n) {
  if (n <= 0) return;
  auto* d = reinterpret_cast<ErrorManager*>(cinfo->err)->owner;
  jpeg_source_mgr* src = cinfo->src;
  const auto count = static_cast<std::size_t>(n);
  if (count <= src->bytes_in_buffer) {
    src->next_input_byte += count;
    src->bytes_in_buffer -= count;
  } else {
    d->skip += count - src->bytes_in_buffer;
    src->next_input_byte += src->bytes_in_buffer;
    src->bytes_in_buffer = 0;
  }
}

// The library's part of one call; only plain data lives here, as errors unwind by longjmp.
long Work(DctDecoder* d, std::uint8_t* out, long capacity) {
  jpeg_decompress_struct* cinfo = &d->cinfo;
  // The running count lives in the decoder, which an unwinding longjmp leaves intact.
  long& produced = d->produced;
  produced = 0;
  if (setjmp(d->errors.unwind)) {
    d->status = DECODE_FAILED;
    return -1;
  }
  if (d->stage == 0) {
    if (jpeg_read_header(cinfo, TRUE) == JPEG_SUSPENDED) return 0;
    if (cinfo->jpeg_color_space == JCS_GRAYSCALE) cinfo->out_color_space = JCS_GRAYSCALE;
    d->stage = 1;
  }
  if (d->stage == 1) {
    if (!jpeg_start_decompress(cinfo)) return 0;
    d->stage = 2;
  }
  if (d->stage == 2) {
    const long row = static_cast<long>(cinfo->output_width) * cinfo->output_components;
    if (capacity / row < 1) {
      Report(d, 3, "JPEGERR", "Output buffer too small (must be at least 100 x size input row)");
      d->status = DECODE_FAILED;
      return -1;
    }
    while (cinfo->output_scanline < cinfo->output_height && capacity - produced >= row) {
      JSAMPROW line = out + produced;
      if (jpeg_read_scanlines(cinfo, &line, 1) != 1) break;
      produced += row;
    }
    if (cinfo->output_scanline >= cinfo->output_height) d->stage = 3;
  }
  if (d->stage == 3 && jpeg_finish_decompress(cinfo)) {
    d->stage = 4;
    d->status = DECODE_FINISHED;
  }
  return produced;
}

}  // namespace

DctDecoder* DCTD_New(Control* controller) {
  auto* d = new (std::nothrow) DctDecoder;
  if (!d) return nullptr;
  d->controller = controller;
  d->cinfo.err = jpeg_std_error(&d->errors.base);
  d->errors.base.error_exit = ErrorExit;
  d->errors.base.output_message = OutputMessage;
  d->errors.owner = d;
  if (setjmp(d->errors.unwind)) {
    DCTD_Free(d);
    return nullptr;
  }
  jpeg_create_decompress(&d->cinfo);
  d->created = true;
  d->cinfo.mem->max_memory_to_use = kMaxMemory;
  d->source.init_source = InitSource;
  d->source.fill_input_buffer = FillInput;
  d->source.skip_input_data = SkipInput;
  d->source.resync_to_restart = jpeg_resync_to_restart;
  d->source.term_source = TermSource;
  d->cinfo.src = &d->source;
  return d;
}

long DCTD_Decode(DctDecoder* d, const std::uint8_t* in, long count, std::uint8_t* out, long capacity) {
  if (!d) return -1;
  d->consumed = d->produced = 0;
  if (d->status == DECODE_FAILED) {
    Report(d, 3, "JPEGERR", "An error occurred in the previous pass. Cannot continue.");
    return -1;
  }
  if (d->status == DECODE_FINISHED) return 0;
  d->status = DECODE_RUNNING;
  count = in ? NonNegative(count) : 0;
  capacity = out ? NonNegative(capacity) : 0;
  // Unread input to the front, then this call's input after it (less what was skipped).
  const std::size_t unread = d->source.bytes_in_buffer;
  std::size_t from = 0;
  const auto n = static_cast<std::size_t>(count);
  if (d->skip > 0) {
    from = std::min(d->skip, n);
    d->skip -= from;
  }
  if (d->buffer.empty()) d->buffer.resize(std::max<std::size_t>(2 * n, 131072));
  if (unread > 0 && d->source.next_input_byte != d->buffer.data())
    std::memmove(d->buffer.data(), d->source.next_input_byte, unread);
  std::size_t size = d->buffer.size();
  while (unread + (n - from) > size) size *= 2;
  if (size != d->buffer.size()) d->buffer.resize(size);
  if (n > from) std::memcpy(d->buffer.data() + unread, in + from, n - from);
  d->source.next_input_byte = d->buffer.data();
  d->source.bytes_in_buffer = unread + (n - from);
  d->consumed = count;
  return Work(d, out, capacity);
}

long DCTD_Consumed(const DctDecoder* d) { return d ? d->consumed : 0; }
long DCTD_Produced(const DctDecoder* d) { return d ? d->produced : 0; }
bool DCTD_IsFinished(const DctDecoder* d) { return d && d->status == DECODE_FINISHED; }
bool DCTD_IsFailed(const DctDecoder* d) { return d && d->status == DECODE_FAILED; }
void DCTD_Free(DctDecoder* d) {
  if (!d) return;
  if (d->created) jpeg_destroy_decompress(&d->cinfo);
  delete d;
}

}  // namespace odl
