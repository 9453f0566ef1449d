// Shared helpers of the simple-image tests: a next component that records the images it is
// offered and answers them from a script, and a chain pipe -> sink on one environment.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "odl/simpleimage.h"
#include "odl_test_support.h"

// One offer the sink received.
struct SinkOffer {
  std::string name;
  // Tells a null name from an empty one, since both leave name as "".
  bool named = false;
  int32_t type = 0;
  uint32_t planes = 0, request = 0;
  SimpleImageMode mode;
  // The request as it arrived, before the script could change it. Its planesOfInterest is still
  // the caller's pointer, so read the plane values from poi instead.
  RequestedDataMode requested{};
  std::vector<uint32_t> poi;
};

// One image's data as the sink received it.
struct SinkImage {
  SinkOffer offer;
  std::vector<uint8_t> data;
  // The length of each Binary call in order, so a test can see how the data was split as well as
  // what it held.
  std::vector<int64_t> chunks;
  int ends = 0;
};

// Stands at the end of the chain and records what reaches it. ObjectImage logs each offer and lets
// the script answer; an accepted one opens an entry in images, which Binary fills and
// EndObjectImage closes. Colour calls go on to ODL_TBase and also leave a line of text in log.
class ImageSink : public ODL_TBase {
 public:
  // Answers an offer; may change the requested mode (the script of a next component).
  using Script = std::function<int32_t(const SinkOffer&, RequestedDataMode*)>;
  explicit ImageSink(ODL_TEnvironment* env) : ODL_TBase(env) {
    const int32_t all = 8191;
    Option("REGISTER_CC", &all, ODL_TYPE_INT);
  }
  const char* ClassName() const override { return "ImageSink"; }

  int32_t ObjectImage(uint32_t, const char* name, int32_t type, const double*, uint32_t planes, uint32_t request,
                      uint32_t, const OfferedDataMode* offered, RequestedDataMode* requested,
                      const ImageHints*) override {
    SinkOffer o;
    o.named = name != nullptr;
    o.name = name ? name : "";
    o.type = type;
    o.planes = planes;
    o.request = request;
    // The planes count includes the alpha plane, so 5 planes with alpha give 4 colour planes.
    // Testing planes keeps an offer of 0 planes from wrapping around below zero.
    const uint32_t colourPlanes = planes - (offered->alpha != ODL_ALPHA_NONE && planes ? 1 : 0);
    o.mode = SimpleImageMode(*offered, type == ODL_IMAGE_MASK ? 0 : colourPlanes);
    if (requested) {
      o.requested = *requested;
      // Copies one entry per plane, alpha included, so the caller's array must hold at least
      // planes entries.
      if (requested->planesOfInterest) o.poi.assign(requested->planesOfInterest, requested->planesOfInterest + planes);
    }
    // Stored before the script runs, so refused offers are listed here too and positions in offers
    // and images can differ.
    offers.push_back(o);
    // Without a script each offer is accepted with 0. A script must expect a null requested, which
    // is passed on as it came.
    const int32_t answer = script ? script(o, requested) : 0;
    if (answer >= 0) {
      images.push_back(SinkImage{o, {}, {}, 0});
      open = true;
    }
    return answer;
  }
  void Binary(int64_t length, const void* data) override {
    // Bytes that arrive while no image is open are only counted in stray, so they cannot end up in
    // an earlier image.
    if (!open || images.empty()) {
      stray += length;
      return;
    }
    auto* b = static_cast<const uint8_t*>(data);
    images.back().data.insert(images.back().data.end(), b, b + length);
    images.back().chunks.push_back(length);
  }
  void EndObjectImage() override {
    // Counts even when the image is already closed, so a second end shows up as 2.
    if (!images.empty()) ++images.back().ends;
    open = false;
  }
  void FlushObject(int32_t kind, uint32_t id) override { flushes.emplace_back(kind, id); }
  void DefColorant(int32_t index, const char* kind, const char* name, const ColorantAttributes* a) override {
    ODL_TBase::DefColorant(index, kind, name, a);
    log.push_back("DefColorant " + std::to_string(index) + " " + (kind ? kind : "-") + " " + (name ? name : "-"));
  }
  void SetColor(int32_t number, const int32_t* colorants, const double* values) override {
    ODL_TBase::SetColor(number, colorants, values);
    std::string s = "SetColor " + std::to_string(number);
    // The colorant list ends at the first 0, and a null list logs the number alone. Adding 0.5
    // before the cast rounds values that aren't negative: 49.6 is logged as 50.
    for (int i = 0; colorants && colorants[i]; ++i)
      s += " " + std::to_string(colorants[i]) + "@" + std::to_string(static_cast<int>(values[i] + 0.5));
    log.push_back(s);
  }
  void DefColor(int32_t index, const int32_t* colorants, const double* values) override {
    ODL_TBase::DefColor(index, colorants, values);
    std::string s = "DefColor " + std::to_string(index);
    for (int i = 0; colorants && colorants[i]; ++i)
      s += " " + std::to_string(colorants[i]) + "@" + std::to_string(static_cast<int>(values[i] + 0.5));
    log.push_back(s);
  }
  void DefColorantSimulation(int32_t index, const char* simulation, const char* const* names,
                             const double* values) override {
    ODL_TBase::DefColorantSimulation(index, simulation, names, values);
    log.push_back("DefColorantSimulation " + std::to_string(index) + " " + simulation);
  }

  Script script;
  std::vector<SinkOffer> offers;
  std::vector<SinkImage> images;
  std::vector<std::pair<int32_t, uint32_t>> flushes;
  std::vector<std::string> log;
  int64_t stray = 0;
  bool open = false;
};

// The pipe in front of a sink.
struct SimpleImageChainFixture {
  SimpleImageChainFixture() {
    env = ODL_ContextAddRef(new ODL_TEnvironment());
    sink = static_cast<ImageSink*>(ODL_ConsumerAddRef(new ImageSink(ODL_ContextAddRef(env))));
    pipe = ODL_SimpleImageCreate(ODL_ContextAddRef(env));
    pipe->Link(ODL_ConsumerAddRef(sink));
  }
  // Drops the fixture's own references in the reverse order of construction, the environment last.
  ~SimpleImageChainFixture() {
    ODL_ConsumerRelease(pipe);
    ODL_ConsumerRelease(sink);
    ODL_ContextRelease(env);
  }
  // Colorant d of a book, and current colour v holding it at value (percent).
  void Colorant(int32_t d, const char* book, const char* name) {
    ColorantAttributes a{1, ODL_COLORANT_NORMAL};
    pipe->DefColorant(d, book, name, &a);
  }
  void Colour(int32_t v, std::vector<int32_t> colorants, std::vector<double> values) {
    // Both lists are copies, so adding the closing 0 leaves the caller's vectors alone; values
    // gets one too and stays as long as colorants.
    colorants.push_back(0);
    values.push_back(0);
    pipe->SetColor(v, colorants.data(), values.data());
  }
  // An image offered through the pipe, then its data in chunks of the given size.
  int32_t Offer(const char* name, int32_t type, uint32_t planes, const OfferedDataMode& mode,
                RequestedDataMode* requested = nullptr, uint32_t request = 0) {
    const double m[6] = {1, 0, 0, 1, 0, 0};
    return pipe->ObjectImage(7, name, type, m, planes, request, 0, &mode, requested, nullptr);
  }
  void Send(const std::vector<uint8_t>& data, size_t chunk) {
    // The last chunk may be short: 10 bytes in chunks of 4 go out as 4, 4 and 2. Empty data sends
    // only the end call. The chunk size must be above 0 or the loop would not advance.
    for (size_t i = 0; i < data.size(); i += chunk)
      pipe->Binary(static_cast<int64_t>(std::min(chunk, data.size() - i)), data.data() + i);
    pipe->EndObjectImage();
  }
  ODL_TEnvironment* env;
  ImageSink* sink;
  ODL_TPipeSimpleImage* pipe;
};

// Fields not set here stay zero. The index table is kept by pointer, so it must outlive the
// returned mode.
inline OfferedDataMode Mode(uint32_t rows, uint32_t columns, uint32_t bits, int32_t alpha, int32_t organisation,
                            int32_t dataType, const uint32_t* index) {
  OfferedDataMode o{};
  o.rows = rows;
  o.columns = columns;
  o.bitsPerSample = bits;
  o.alpha = alpha;
  o.organisation = organisation;
  o.dataType = dataType;
  o.colorIndex = index;
  return o;
}
