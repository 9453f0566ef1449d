// Helpers of the image-file producer's tests: a consumer that records what reaches it and
// answers image offers from a script, TIFF files written by libtiff, and the producer set up
// on a fresh environment.
#pragma once

#include <acqfilters/acqf_filters.h>
#include <acqfilters/acqf_optional.h>
#include <gtest/gtest.h>
#include <jpeg/jfif_acq.h>
#include <psd/psd_acq.h>
#include <tiff/tiff_acq.h>
#include <tiffio.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "odl/odl_nullclass.h"
#include "odl/odlp_acquire_application.h"
#include "odl/odlp_acquireclass.h"
#include "../odl_test_support.h"
#include "tiff_test_util.h"

namespace acqtest {

// Connects the acquire producer to a scripted consumer, so that tests can check which calls an
// image file leads to. Rig puts both on one environment, forwards options and runs, and gathers
// the messages. Recorder writes calls as lines into a trace shared with its nested proc bodies,
// lets the Script answer offers and keeps the data of accepted images. Input files come from
// WriteSpecTiff or WriteNativeRaster, with samples computed from their position so that a test can
// work them out again. StartModules stops at the first module that fails, but its assertion leaves
// only this function, so the caller runs on unless it checks.
inline void StartModules() {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__());
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PSD_IMODULE__());
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_JFIF_IMODULE__());
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQBASICFILTERS__());
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQFILTERS__());
}

// One image object as the consumer saw it.
struct SeenImage {
  std::string name;
  int32_t type = 0;
  uint32_t planes = 0, instance = 0;
  // A plain copy, so pointers inside it still belong to the sender and may be gone after the call.
  // The colour indices and the master file name are therefore copied into members of their own.
  OfferedDataMode offered{};
  std::vector<uint32_t> colorIndex;
  double matrix[6] = {0, 0, 0, 0, 0, 0};
  std::vector<uint8_t> data;
  // Counts the Binary calls, which shows whether the data came in one block or in several.
  int binaries = 0;
  std::string masterFile;
  double originalWidth = 0;
};

// Where sample c of pixel (x, y) lies in an image's rows, by the offered organisation.
inline size_t OfferedAt(const SeenImage& img, uint32_t x, uint32_t y, uint32_t c) {
  // The result counts samples, so an offset into 16-bit data is twice as large in bytes. With 4
  // columns, 3 rows and 3 planes, sample 1 of pixel (1, 2) lies at 28 pixel-interleaved, at 29
  // line-interleaved and at 21 plane by plane.
  const size_t w = img.offered.columns, h = img.offered.rows, n = img.planes;
  return img.offered.organisation == ODL_PIXEL_INTERLEAVED  ? (y * w + x) * n + c
         : img.offered.organisation == ODL_LINE_INTERLEAVED ? (y * n + c) * w + x
                                                            : (c * h + y) * w + x;
}

// The answer to one offer: the consumer may change the requested mode.
using Script = std::function<int32_t(uint32_t request, uint32_t instance, const OfferedDataMode& offered,
                                     RequestedDataMode& requested)>;

// Calls such as SetColor, Translate and Xfrm are noted and then passed on to ODL_TNull, whereas
// calls such as Render and BlendMode end here.
class Recorder : public ODL_TNull {
 public:
  Recorder(ODL_TEnvironment* env, std::shared_ptr<std::vector<std::string>> trace, std::string prefix)
      : ODL_TNull(env), trace_(std::move(trace)), prefix_(std::move(prefix)) {}
  void Log(const std::string& s) { trace_->push_back(prefix_ + s); }

  void JobStructure(const char* name, void* value, int32_t type) override {
    Log(std::string("JobStructure ") + name);
    ODL_TNull::JobStructure(name, value, type);
  }
  void DefColorant(int32_t index, const char* kind, const char* name, const ColorantAttributes* a) override {
    Log("DefColorant " + std::to_string(index) + " " + kind + " " + name + (a ? " attrs" : ""));
    if (a) attributes.push_back(*a);
    ODL_TNull::DefColorant(index, kind, name, a);
  }
  std::vector<ColorantAttributes> attributes;  // of the colorants defined with attributes
  void DefColorantSimulation(int32_t index, const char* sim, const char* const* names, const double* values) override {
    Log("DefColorantSimulation " + std::to_string(index) + " " + sim);
    ODL_TNull::DefColorantSimulation(index, sim, names, values);
  }
  void SetColor(int32_t number, const int32_t* colorants, const double* values) override {
    Log("SetColor " + std::to_string(number) + " " + OpColour(colorants, values));
    ODL_TNull::SetColor(number, colorants, values);
  }
  void DefColor(int32_t number, const int32_t* colorants, const double* values) override {
    Log("DefColor " + std::to_string(number));
    ODL_TNull::DefColor(number, colorants, values);
  }
  int32_t ObjectImage(uint32_t, const char* name, int32_t type, const double m[6], uint32_t planes, uint32_t request,
                      uint32_t instance, const OfferedDataMode* offered, RequestedDataMode* requested,
                      const ImageHints* hints) override {
    // Logged before the script is asked, so refused offers are in the trace as well, while images
    // holds only the accepted ones.
    Log("ObjectImage " + std::to_string(request) + "/" + std::to_string(instance) + " planes " +
        std::to_string(planes) + " alpha " + std::to_string(offered->alpha));
    const int32_t a = script ? script(request, instance, *offered, *requested) : ODL_AcceptImageAsIs;
    // Zero and above accept the offer. After a negative answer no image is added and the object is
    // not opened.
    if (a >= 0) {
      SeenImage s;
      s.name = name ? name : "";
      s.type = type;
      s.planes = planes;
      s.instance = instance;
      s.offered = *offered;
      // planes includes the alpha plane, but the colour indices do not cover it: five planes with
      // alpha have four indices to copy.
      const uint32_t colours = planes - (offered->alpha != ODL_ALPHA_NONE ? 1 : 0);
      if (offered->colorIndex) s.colorIndex.assign(offered->colorIndex, offered->colorIndex + colours);
      for (int i = 0; i < 6; ++i) s.matrix[i] = m[i];
      if (hints && hints->masterFile) s.masterFile = hints->masterFile;
      if (hints) s.originalWidth = hints->originalWidth;
      images.push_back(std::move(s));
      open_ = true;
    }
    return a;
  }
  void EndObjectImage() override {
    Log("EndObject");
    open_ = false;
  }
  void Binary(int64_t length, const void* data) override {
    // Data outside an open object is dropped, for example after a refused offer.
    if (!open_ || images.empty()) return;
    const auto* p = static_cast<const uint8_t*>(data);
    // Blocks are joined in the order they arrive, so the result does not depend on how the sender
    // divides the rows.
    images.back().data.insert(images.back().data.end(), p, p + length);
    ++images.back().binaries;
  }
  void FlushObject(int32_t kind, uint32_t id) override {
    Log("FlushObject " + std::to_string(kind) + " " + std::to_string(id));
  }
  int32_t ObjectLineart(uint32_t, double, double, LineartHints*) override {
    Log("ObjectLineart");
    return lineartAnswer;
  }
  // Points are collected and not written to the trace. Curveto raises knots without adding a
  // point, so knots can be larger than the number of points.
  void Moveto(double x, double y) override {
    ++knots;
    points.push_back({x, y});
  }
  void Lineto(double x, double y) override {
    ++knots;
    points.push_back({x, y});
  }
  void Translate(double x, double y) override {
    // A later call replaces the pair; nothing is accumulated across calls.
    translation = {x, y};
    ODL_TNull::Translate(x, y);
  }
  void Scale(double x, double y) override {
    scale = {x, y};
    ODL_TNull::Scale(x, y);
  }
  void Curveto(double, double, double, double, double, double) override { ++knots; }
  void EOClip() override { Log("EOClip"); }
  void NZWClip() override { Log("NZWClip"); }
  int32_t PopClip() override {
    Log("PopClip");
    return 0;
  }
  void Xfrm(const double m[6]) override {
    Log("Xfrm");
    ODL_TNull::Xfrm(m);
  }
  void BlendMode(int32_t mode) override { Log("BlendMode " + std::to_string(mode)); }
  void OverPrint(int32_t flag) override { Log("OverPrint " + std::to_string(flag)); }
  void SetSoftMask(const SoftMask* mask) override { Log(mask ? "SMask" : "SMask none"); }
  void Render(int32_t mode) override { Log("Render " + std::to_string(mode)); }
  // Each body is a further Recorder that writes to the same trace, indented by two more spaces, so
  // the nesting can be read from the text. Images and points drawn into it are kept by the child,
  // not by this object.
  uint32_t GblDefProc(const char* kind, VURO_Object*, ODL_TBase** body) override {
    Log(std::string("GblDefProc ") + kind);
    // Ids start at 1 and are counted per Recorder, so a proc defined inside a body begins at 1
    // again.
    const uint32_t id = ++procs;
    auto* child = new Recorder(ODL_ContextAddRef(Environment()), trace_, prefix_ + "  ");
    child->script = script;
    // This reference belongs to children and lasts until the destructor, so a test can still
    // inspect a body after the producer has released it. The caller gets a second one through
    // body.
    ODL_ConsumerAddRef(child);
    children.push_back(child);
    if (body) {
      // What the pointer held before is released, so the caller must own a reference to whatever
      // it passes in.
      ODL_ConsumerRelease(*body);
      *body = ODL_ConsumerAddRef(child);
    }
    return id;
  }
  void EndGblDefProc(uint32_t proc) override { Log("EndGblDefProc " + std::to_string(proc)); }
  void ExecProc(uint32_t proc, VURO_Object*) override { Log("ExecProc " + std::to_string(proc)); }
  void FlushProc(uint32_t proc) override { Log("FlushProc " + std::to_string(proc)); }
  ~Recorder() override {
    for (Recorder* c : children) ODL_ConsumerRelease(c);
  }

  // Copied into a body when the body is defined; a script set later does not reach bodies that
  // already exist.
  Script script;
  std::vector<SeenImage> images;
  std::vector<Recorder*> children;
  int32_t lineartAnswer = 0;
  int knots = 0;
  std::vector<std::pair<double, double>> points;             // of Moveto and Lineto, as given
  std::pair<double, double> translation{0, 0}, scale{1, 1};  // the last given
  uint32_t procs = 0;

 private:
  std::shared_ptr<std::vector<std::string>> trace_;
  std::string prefix_;
  bool open_ = false;
};

// A producer and a recording consumer on one environment.
struct Rig {
  // The log is opened before the producer is made, so messages from its construction are in text
  // too.
  Rig() {
    auto* env = ODL_ContextAddRef(new ODL_TEnvironment());
    trace = std::make_shared<std::vector<std::string>>();
    consumer = new Recorder(ODL_ContextAddRef(env), trace, "");
    ODL_ConsumerAddRef(consumer);
    log = std::make_unique<MessageLog>(env);
    producer = ODLP_NewAcquireProducer(ODL_ContextAddRef(env));
    env_ = env;
    Collect();
    // From here on env_ is an uncounted pointer. It stays valid through the references handed to
    // the consumer and the producer.
    ODL_ContextRelease(env);
  }
  // The messages so far go to `text`; the capture stops, so test failures are printed.
  void Collect() {
    // Nothing happens when no capture is running, so calling this twice neither fails nor adds a
    // message a second time.
    if (log) text += log->Text();
    log.reset();
  }
  void Capture() {
    if (!log) log = std::make_unique<MessageLog>(env_);
  }
  ~Rig() {
    // The log was made on the environment, so it goes while the producer and the consumer still
    // keep that alive.
    log.reset();
    ODL_ObjectRelease(producer);
    ODL_ConsumerRelease(consumer);
  }
  void Option(const char* name, const void* v, int32_t type) {
    Capture();
    producer->Option(name, v, type);
    Collect();
  }
  void Set(const char* name, int32_t v) { Option(name, &v, 1); }
  void SetBool(const char* name, bool v) {
    // The option is passed by address, so the bool is first widened to the same int32_t that Set
    // passes.
    const int32_t i = v;
    Option(name, &i, 9);
  }
  void SetText(const char* name, const std::string& v) { Option(name, v.c_str(), 4); }
  void Run() {
    Capture();
    // Run gets a reference of its own, and the Rig's remains for further runs. The trace and the
    // message text are not cleared in between.
    producer->Run(ODL_ConsumerAddRef(consumer));
    Collect();
  }
  bool Has(const std::string& s) const { return text.find(s) != std::string::npos; }
  // Compares whole lines including the indentation: "Render 1" does not match the "  Render 1" of
  // a nested proc. Has, in contrast, looks for a part of the message text.
  bool Traced(const std::string& s) const {
    for (const std::string& t : *trace)
      if (t == s) return true;
    return false;
  }

  std::shared_ptr<std::vector<std::string>> trace;
  Recorder* consumer = nullptr;
  ODLP_TAcquire* producer = nullptr;
  std::unique_ptr<MessageLog> log;
  std::string text;
  ODL_TEnvironment* env_ = nullptr;
};

// A TIFF written by libtiff: samples per pixel, extra samples (alpha first when asked), ink
// names for separated files, planar or chunky, 8 or 16 bits.
struct TiffSpec {
  uint32_t width = 37, height = 19;
  uint16_t spp = 1, bps = 8, photometric = PHOTOMETRIC_MINISBLACK;
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint16_t compression = COMPRESSION_NONE;
  uint16_t extraAlpha = 0;  // 1: the last sample is unassociated alpha
  std::string inkNames;     // NUL-separated
  uint32_t seed = 7;
  std::string xmp;  // an XMP packet, or none
};

inline uint16_t SampleValue(const TiffSpec& s, uint32_t x, uint32_t y, uint32_t c) {
  // With seed 7, the sample x = 2, y = 1, c = 0 gives 14 + 13 + 0 + 21 = 48. The remainder keeps
  // values at 250 or below.
  uint32_t v = (x * 7 + y * 13 + c * 51 + s.seed * 3) % 251;
  // Multiplying by 257 puts the value into both bytes, and x % 7 then changes the low one, so the
  // result is more than a widened 8-bit sample: 48 at x = 2 becomes 12338. The largest possible
  // value, 64256, still fits 16 bits.
  if (s.bps == 16) return static_cast<uint16_t>(v * 257 + (x % 7));
  return static_cast<uint16_t>(v);
}

inline bool WriteSpecTiff(const std::string& path, const TiffSpec& s) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, s.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.spp);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bps);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, s.planar);
  TIFFSetField(t, TIFFTAG_COMPRESSION, s.compression);
  // Strips of four rows split the default 19 rows into five strips, the last with three rows, so a
  // reader meets a short strip.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4u);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  const uint16_t colour = s.photometric == PHOTOMETRIC_SEPARATED                                    ? 4
                          : s.photometric == PHOTOMETRIC_RGB || s.photometric == PHOTOMETRIC_CIELAB ? 3
                                                                                                    : 1;
  // Samples beyond the colour model have to be declared as extra. A separated file with six
  // samples has two, and with extraAlpha the second of them is the alpha. Without a spare sample
  // extraAlpha declares nothing.
  if (s.spp > colour) {
    std::vector<uint16_t> extra(s.spp - colour, EXTRASAMPLE_UNSPECIFIED);
    if (s.extraAlpha) extra.back() = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(extra.size()), extra.data());
  }
  if (!s.xmp.empty()) TIFFSetField(t, TIFFTAG_XMLPACKET, static_cast<uint32_t>(s.xmp.size()), s.xmp.data());
  if (!s.inkNames.empty()) {
    // Alpha is not an ink: six samples with alpha make five inks.
    TIFFSetField(t, TIFFTAG_NUMBEROFINKS, static_cast<uint16_t>(s.spp - s.extraAlpha));
    // The length is passed along because the string holds several names with NULs between them.
    TIFFSetField(t, TIFFTAG_INKNAMES, static_cast<int>(s.inkNames.size()), s.inkNames.data());
  }
  const size_t bytes = s.bps / 8;
  // A chunky file is written in one pass with all samples of a pixel side by side, a planar one in
  // one pass per sample.
  const uint32_t per = s.planar == PLANARCONFIG_CONTIG ? s.spp : 1;
  std::vector<uint8_t> line(size_t{s.width} * per * bytes);
  const uint32_t passes = s.planar == PLANARCONFIG_CONTIG ? 1 : s.spp;
  for (uint32_t p = 0; p < passes; ++p)
    for (uint32_t y = 0; y < s.height; ++y) {
      for (uint32_t x = 0; x < s.width; ++x)
        for (uint32_t c = 0; c < per; ++c) {
          // per is also 1 for a chunky file with a single sample. There p and c are both 0, so
          // taking p is right in either case.
          const uint16_t v = SampleValue(s, x, y, per == 1 ? p : c);
          uint8_t* at = line.data() + (size_t{x} * per + c) * bytes;
          if (bytes == 2)
            std::memcpy(at, &v, 2);
          else
            *at = static_cast<uint8_t>(v);
        }
      // A failed row closes the file and returns false; the part already written stays on disk.
      if (TIFFWriteScanline(t, line.data(), y, static_cast<uint16_t>(p)) < 0) {
        TIFFClose(t);
        return false;
      }
    }
  TIFFClose(t);
  return true;
}

inline std::string TempPath(const std::string& name) { return tifftest::TmpDir() + "/acqprod_" + name; }

}  // namespace acqtest

#ifdef QX_TEST_NATIVE_RASTER
#include <lpct/lpct.h>

#include "libgro/ctlp.h"
#include "libgro/grodispatch.h"
#include "libgro/grofio.h"

namespace acqtest {

// A native CT (8 bits, `colours` planes: grey, RGB, CMYK or multichannel) or bi-level LP (1 bit, one colour) written by
// the kernel's CT/LP library, 100 pixels per inch; the sample of plane p at (x, y) is value(x, y, p), a bit of an LP is
// set where value is non-zero. 1: LP, 2: CT, -1: failure.
template <typename Value>
int WriteNativeRaster(const std::string& path, int32_t columns, int32_t rows, int32_t colours, int32_t bits,
                      Value value) {
  // The library keeps the open file to itself and no handle is passed on, so the header keys,
  // lines and close below refer to this file, and only one can be written at a time.
  const int kind = ct_lp_openw(path.c_str(), columns, bits, colours, 0);
  if (kind < 0) return -1;
  gro_set_header_key("GUPI", 1000);
  // Ten units per pixel at 1000 give the 100 pixels per inch: 300 columns become 3000, or three
  // inches.
  gro_set_header_key("HSIZE", columns * 10);
  gro_set_header_key("VSIZE", rows * 10);
  gro_set_header_key("NROWS", rows);
  gro_set_header_key("NCOLS", columns);
  if (kind == 2) {
    // The colour model: grey, RGB and CMYK by their plane counts, else multichannel.
    gro_set_header_key("LEVEL", colours == 1 ? 0 : colours == 3 ? 3 : colours == 4 ? 4 : 1);
    gro_set_header_key("COLORS", colours);
  }
  for (int32_t y = 0; y < rows; ++y) {
    if (bits == 1) {
      // Eight pixels share a byte, rounded up: 37 columns need 5 bytes. The leftmost pixel is the
      // highest bit, so x = 10 sets 0x20 in byte 1. The zeros at the start leave unset pixels and
      // the padding clear.
      std::vector<uint8_t> line((columns + 7) / 8, 0);
      for (int32_t x = 0; x < columns; ++x)
        if (value(x, y, 0)) line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      if (ct_lp_write_line(line.data(), static_cast<int32_t>(line.size())) != 0) {
        ct_lp_close();
        return -1;
      }
      continue;
    }
    // The planes of a row follow one another as separate lines before the next row begins, and the
    // library is given one line per call.
    for (int32_t p = 0; p < colours; ++p) {
      std::vector<uint8_t> line(columns);
      for (int32_t x = 0; x < columns; ++x) line[x] = static_cast<uint8_t>(value(x, y, p));
      if (ct_lp_write_line(line.data(), columns) != 0) {
        ct_lp_close();
        return -1;
      }
    }
  }
  // The kind is returned only when closing succeeds as well, so a failed close counts as a failed
  // file.
  return ct_lp_close() == 0 ? kind : -1;
}

}  // namespace acqtest
#endif
