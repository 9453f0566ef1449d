// A page of 300-ppi CMYK images through the PDF producer against MuPDF: an A4 page filled by four
// 1240 x 1754 DeviceCMYK images at 8 bits (Ghostscript's pdfwrite from a PostScript recipe; two
// kept as JPEG, two as Flate; their rows windows into a noisy gradient at scattered offsets, so
// neither coder finds them trivial).
// - ODLP_TPDF into the null consumer against MuPDF running the page into its bounding-box device:
//   the null consumer refuses images and the bounding-box device never asks for pixels, so
//   neither side decodes an image; MuPDF reads every image stream into memory as it loads it.
// - ODLP_TPDF into a consumer that accepts every image and takes its rows (all samples decoded
//   and sent) against MuPDF decoding every image to a pixmap as the bounding-box device gets it.
// Measured (release build, a shared machine): into the null consumer 0.42 ms against MuPDF's
// 12.6 ms (0.03x; callgrind 2.9 M instructions against 8.2 M, most of MuPDF's time is reading the
// 17 MB of image streams); rows taken 235 to 282 ms against MuPDF's 257 to 300 ms (0.92x to
// 0.94x; 1283 M instructions against 1594 M, 0.80x). Of the producer's instructions 42 % are
// zlib's inflate and its checksum, 34 % libjpeg, 15 % qpdf's PNG predictor.
#include <cstdint>
#include <string>

#include "pdf_producer_bench.h"

namespace {

const std::string& Document() {
  static const std::string path = PdfBenchMakeDocument(
      "image-page-bench",
      "<< /PageSize [595.28 841.89] >> setpagedevice\n"
      "/W 1240 def /H 1754 def /RB W 4 mul def\n"
      "/N 60000 def /base N string def\n"
      "0 1 N 1 sub { /i exch def base i i 97 mod 2 mul i 4 mod 40 mul add rand 31 and add 255 and put } for\n"
      "/img { /k exch def /r 0 def\n"
      "  gsave translate 297.6 420.96 scale /DeviceCMYK setcolorspace\n"
      "  << /ImageType 1 /Width W /Height H /BitsPerComponent 8 /Decode [0 1 0 1 0 1 0 1]\n"
      "     /ImageMatrix [W 0 0 H neg 0 H]\n"
      "     /DataSource { base r 7919 mul k add N RB sub mod RB getinterval /r r 1 add def } >> image\n"
      "  grestore } def\n"
      "<< /AutoFilterColorImages false /ColorImageFilter /DCTEncode /DownsampleColorImages false >> "
      "setdistillerparams\n"
      "0 420.93 11 img 297.6 420.93 23 img\n"
      "<< /AutoFilterColorImages false /ColorImageFilter /FlateEncode /DownsampleColorImages false >> "
      "setdistillerparams\n"
      "0 0 37 img 297.6 0 41 img\n"
      "showpage\n");
  return path;
}

void BM_PdfProducerImagePageIntoNull(benchmark::State& state) { PdfBenchRunProducer(state, Document(), 1); }
BENCHMARK(BM_PdfProducerImagePageIntoNull)->Unit(benchmark::kMillisecond);

// The samples of the four images.
constexpr int64_t kImageBytes = int64_t{4} * 1240 * 1754 * 4;

void BM_PdfProducerImagePageRowsTaken(benchmark::State& state) {
  PdfBenchRunProducer(state, Document(), 1, kImageBytes);
}
BENCHMARK(BM_PdfProducerImagePageRowsTaken)->Unit(benchmark::kMillisecond);

void BM_MuPDFImagePageIntoBBoxDevice(benchmark::State& state) { PdfBenchRunMuPDF(state, Document(), 1, false); }
BENCHMARK(BM_MuPDFImagePageIntoBBoxDevice)->Unit(benchmark::kMillisecond);

void BM_MuPDFImagePageDecodedIntoBBoxDevice(benchmark::State& state) { PdfBenchRunMuPDF(state, Document(), 1, true); }
BENCHMARK(BM_MuPDFImagePageDecodedIntoBBoxDevice)->Unit(benchmark::kMillisecond);

}  // namespace
