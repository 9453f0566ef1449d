// The line processes of the simple-image pipe, and its receivers and senders.
#include <gtest/gtest.h>

#include <stdexcept>

#include "simpleimage_test_support.h"

namespace {

// A plane whose line the test sets.
struct Plane {
  // The process keeps a pointer to this object's buffer, so a Plane has to stay where it was
  // built: the process in a copy would still read the first object's line. index is the plane
  // number by which IsSameAs() tells raw processes apart.
  Plane(uint8_t bits, uint64_t pixels, std::vector<uint8_t> line, uint64_t index = 0) {
    buffer.bytes = std::move(line);
    buffer.size = buffer.bytes.size();
    process = SimpleImageProcess(new SimpleImageProcess_TRaw(bits, pixels, &buffer, index));
  }
  // Declared before process and so destroyed after it, which keeps the pointer inside the process
  // valid to the end.
  SimpleImageLineBuffer buffer;
  SimpleImageProcess process;
};

// Runs one line through the process and copies the result. Taking the handle by value lets a
// caller pass a bare new expression and holds the process until its bytes are copied.
std::vector<uint8_t> Line(SimpleImageProcess p) {
  const uint8_t* l = p->ProcessLine();
  return std::vector<uint8_t>(l, l + p->LineBytes());
}

// Returns the text of the std::out_of_range that f throws, or an empty string when nothing is
// thrown. Another type of exception passes through and fails the test.
std::string What(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::out_of_range& e) {
    return e.what();
  }
  return "";
}

TEST(SimpleImageProcess, AlphaTablesAsCases) {
  struct Case {
    // pre is colour * alpha / 256 rounded half up: 50 * 100 / 256 = 19.5 gives 20, and 255 * 255 /
    // 256 gives 254, not 255. de is colour * 255 / alpha with the fraction dropped: 100 * 255 /
    // 200 = 127.5 gives 127. An alpha of 0 gives 0 instead of a division by zero.
    uint8_t colour, alpha, pre, de;
  } cases[] = {
      {255, 255, 254, 255}, {0, 255, 0, 0}, {128, 0, 0, 0}, {100, 200, 78, 127},  {200, 100, 78, 255},
      {50, 100, 20, 127},   {1, 1, 0, 255}, {0, 0, 0, 0},   {255, 128, 128, 255},
  };
  for (const Case& c : cases) {
    Plane colour(8, 1, {c.colour}), alpha(8, 1, {c.alpha});
    EXPECT_EQ(Line(new SimpleImageProcess_TPreMultiply(colour.process, alpha.process))[0], c.pre)
        << int(c.colour) << "*" << int(c.alpha);
    // Colour above alpha saturates at 255 (200/100 would wrap to 254).
    EXPECT_EQ(Line(new SimpleImageProcess_TDePreMultiply(colour.process, alpha.process))[0], c.de)
        << int(c.colour) << "/" << int(c.alpha);
  }
}

TEST(SimpleImageProcess, RefusalsAsCases) {
  // p8 and p8b differ in pixel count but not in bits, p8, p4 and p1 in bits but not in pixel
  // count, so a pair that is refused has one cause.
  Plane p8(8, 4, {1, 2, 3, 4}), p8b(8, 3, {1, 2, 3}), p4(4, 4, {0x12, 0x34}), p1(1, 4, {0xA0});
  struct Case {
    std::function<void()> make;
    const char* text;
  } cases[] = {
      {[&] { SimpleImageProcess_TPreMultiply(p8.process, p4.process); },
       "Different BPS for image data and alpha values"},
      {[&] { SimpleImageProcess_TPreMultiply(p4.process, p4.process); },
       "De-premultiply of non 8 bit is not supported"},
      {[&] { SimpleImageProcess_TPreMultiply(p8.process, p8b.process); },
       "Number of pixels difference between image data and alpha data"},
      {[&] { SimpleImageProcess_TDePreMultiply(p8.process, p8b.process); },
       "Size difference between image data and alpha data"},
      {[&] { SimpleImageProcess_TConst(1, 8, 0.5); }, "BPS not supported in TConst"},
      {[&] { SimpleImageProcess_TMax m(p4.process); }, "Unsupported BPS"},
      {[&] {
         // A 1-bit source is accepted by the constructor, so the throw comes from adding the 8-bit
         // one.
         SimpleImageProcess_TMax m(p1.process);
         m.AddSource(p8.process);
       },
       "Unequal BPS values for our sources"},
      {[&] {
         // Equal bits, but 4 pixels against 3.
         SimpleImageProcess_TMax m(p8.process);
         m.AddSource(p8b.process);
       },
       "Size mismatch and it matters"},
      {[&] {
         // A table needs one intensity per pixel value, which is 2 for a 1-bit source.
         const double v[3] = {0, 0.5, 1};
         SimpleImageProcess_TScale s(v, 3, p1.process);
       },
       "Number of intensities do not match with BPS."},
      {[&] {
         // Scaling turns the 1-bit source into 8-bit data, so the two sides no longer match
         // although both start from the same plane.
         SimpleImageProcess_MergeProcessWithMinMax(p1.process, 1, new SimpleImageProcess_TScale(0.5, false, p1.process),
                                                   1, ODL_BASIC);
       },
       "Unequal BPS values for our sources"},
      {[&] { SimpleImageProcess_MergeProcessWithMinMax(p8.process, 1, p8.process, 1, ODL_RLE); },
       "Unsupported data type for SimpleImageProcess_MergeProcessWithMinMax()"},
  };
  // A refusal that no longer happens yields an empty string and fails here as well.
  for (const Case& c : cases) EXPECT_EQ(What(c.make), c.text);
}

TEST(SimpleImageProcess, LinesAsCases) {
  Plane a(8, 4, {0, 100, 200, 255}, 0), b(8, 4, {50, 50, 250, 0}, 1);
  // Pixels are packed from the highest bit down. 0xA5 0x40 is 1010010101 followed by six unused
  // bits; 0x0F 0x8A is 0, 15, 8, 10, which times 17 gives the 8-bit values 0, 255, 136, 170.
  Plane bits(1, 10, {0xA5, 0x40}), nibbles(4, 4, {0x0F, 0x8A});
  Plane twelve(12, 2, {0xFF, 0xF0, 0x00});  // 4095, 0
  // Pixel value 0 becomes 0.25 * 255 = 63.75, rounded to 64; 2.0 is more than full and is held at
  // 255.
  const double two[2] = {0.25, 2.0};
  std::vector<double> ramp(4096);
  // 4096 entries, one per 12-bit value, rising from 0 to 1: value 4095 gives 255 and value 0 gives
  // 0.
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = double(i) / 4095;
  // The constructor takes the first source and AddSource() a further one. The handle is of the
  // base type, so AddSource() needs the cast.
  auto max = SimpleImageProcess(new SimpleImageProcess_TMax(a.process));
  static_cast<SimpleImageProcess_TMax*>(max.get())->AddSource(b.process);
  auto min = SimpleImageProcess(new SimpleImageProcess_TMin(a.process));
  static_cast<SimpleImageProcess_TMin*>(min.get())->AddSource(b.process);
  Plane bits2(1, 10, {0x0F, 0xC0});
  // On 1-bit data the maximum is the OR of the packed bytes and the minimum the AND: for the first
  // byte 0xA5 | 0x0F = 0xAF and 0xA5 & 0x0F = 0x05.
  auto orBits = SimpleImageProcess(new SimpleImageProcess_TMax(bits.process));
  static_cast<SimpleImageProcess_TMax*>(orBits.get())->AddSource(bits2.process);
  auto andBits = SimpleImageProcess(new SimpleImageProcess_TMin(bits.process));
  static_cast<SimpleImageProcess_TMin*>(andBits.get())->AddSource(bits2.process);
  struct Case {
    const char* what;
    SimpleImageProcess p;
    // Plain scaling rounds half up: 255 * 0.5 = 127.5 gives 128. The inverted scale works on the
    // distance from 255: 100 is 155 away, half of that rounds to 78, and 255 - 78 = 177. Constants
    // fill whole bytes, so the unused bits of the 10-pixel line are set too.
    std::vector<uint8_t> line;
  } cases[] = {
      {"invert 8", new SimpleImageProcess_TInvert(a.process), {255, 155, 55, 0}},
      {"invert 4", new SimpleImageProcess_TInvert(nibbles.process), {0xF0, 0x75}},
      {"scale 1", new SimpleImageProcess_TScale(1, false, a.process), {0, 100, 200, 255}},
      {"scale 0.5", new SimpleImageProcess_TScale(0.5, false, a.process), {0, 50, 100, 128}},
      {"inverted 0.5", new SimpleImageProcess_TScale(0.5, true, a.process), {127, 177, 227, 255}},
      {"scale 1-bit", new SimpleImageProcess_TScale(1, false, bits.process), {255, 0, 255, 0, 0, 255, 0, 255, 0, 255}},
      {"scale 4-bit", new SimpleImageProcess_TScale(1, false, nibbles.process), {0, 255, 136, 170}},
      {"table 1-bit",
       new SimpleImageProcess_TScale(two, 2, bits.process),
       {255, 64, 255, 64, 64, 255, 64, 255, 64, 255}},
      {"table 12-bit", new SimpleImageProcess_TScale(ramp.data(), ramp.size(), twelve.process), {255, 0}},
      {"max", max, {50, 100, 250, 255}},
      {"min", min, {0, 50, 200, 0}},
      {"or", orBits, {0xAF, 0xC0}},
      {"and", andBits, {0x05, 0x40}},
      {"const 1", new SimpleImageProcess_TConst(1, 10, 1), {0xFF, 0xFF}},
      {"const 0", new SimpleImageProcess_TConst(4, 3, 0), {0, 0}},
      {"const 0.5", new SimpleImageProcess_TConst(8, 2, 0.5), {128, 128}},
      // A 12-bit line is longer than its pixel count: the whole line is filled.
      {"const 1 at 12 bits", new SimpleImageProcess_TConst(12, 3, 1), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (auto& c : cases) {
    std::vector<uint8_t> got = Line(c.p);
    EXPECT_EQ(got, c.line) << c.what;
  }
}

TEST(SimpleImageProcess, SamenessAndMerges) {
  // a and a2 differ in content but share index 0; a and b have equal content but different
  // indices. Sameness of raw processes therefore follows the plane and not the bytes that happen
  // to be in the buffer.
  Plane a(8, 4, {0, 0, 0, 0}, 0), a2(8, 4, {1, 1, 1, 1}, 0), b(8, 4, {0, 0, 0, 0}, 1);
  EXPECT_TRUE(a.process->IsSameAs(a2.process.get()));  // the same plane index
  EXPECT_FALSE(a.process->IsSameAs(b.process.get()));
  // Two separate inverters are the same when their sources are; an inverter is never the same as
  // its own source.
  SimpleImageProcess i1 = new SimpleImageProcess_TInvert(a.process), i2 = new SimpleImageProcess_TInvert(a2.process);
  EXPECT_TRUE(i1->IsSameAs(i2.get()));
  EXPECT_FALSE(i1->IsSameAs(a.process.get()));
  SimpleImageProcess s1 = new SimpleImageProcess_TScale(0.5, false, a.process);
  SimpleImageProcess s2 = new SimpleImageProcess_TScale(0.5, true, a.process);
  EXPECT_FALSE(s1->IsSameAs(s2.get()));
  // 0.999 * 255 = 254.7 rounds to 255 as well, yet the two differ: the intensity is compared and
  // not the byte it leads to.
  SimpleImageProcess c1 = new SimpleImageProcess_TConst(8, 4, 1), c2 = new SimpleImageProcess_TConst(8, 4, 0.999);
  EXPECT_FALSE(c1->IsSameAs(c2.get()));
  SimpleImageProcess pm = new SimpleImageProcess_TPreMultiply(a.process, b.process);
  SimpleImageProcess dm = new SimpleImageProcess_TDePreMultiply(a.process, b.process);
  // Same two sources, opposite operations. The question is put both ways because each class
  // answers it for itself.
  EXPECT_FALSE(pm->IsSameAs(dm.get()));
  EXPECT_FALSE(dm->IsSameAs(pm.get()));

  // Intensity 0 on either side creates nothing.
  auto m0 = SimpleImageProcess_MergeProcessWithMinMax(a.process, 0, b.process, 0.7, ODL_BASIC);
  // Comparing the pointers shows that the very object passed in comes back, together with its own
  // intensity.
  EXPECT_EQ(m0.first.get(), b.process.get());
  EXPECT_EQ(m0.second, 0.7);
  auto m1 = SimpleImageProcess_MergeProcessWithMinMax(a.process, 0.3, b.process, 0, ODL_BASIC);
  EXPECT_EQ(m1.first.get(), a.process.get());
  // Basic data: a maximum, the 50 % side scaled first; a second merge adds to the same maximum.
  Plane x(8, 2, {200, 10}, 0), y(8, 2, {20, 30}, 1), z(8, 2, {0, 90}, 2);
  // x at 0.5 is {100, 5}; the maximum with {20, 30} is {100, 30}. The scaling is now part of the
  // process, so the merged intensity is 1.
  auto m2 = SimpleImageProcess_MergeProcessWithMinMax(x.process, 0.5, y.process, 1, ODL_BASIC);
  EXPECT_EQ(m2.second, 1);
  EXPECT_EQ(Line(m2.first), (std::vector<uint8_t>{100, 30}));
  // z joins the maximum that m2 already holds, so m2.first changes as well. Its two-source line
  // has to be read before this call.
  auto m3 = SimpleImageProcess_MergeProcessWithMinMax(m2.first, m2.second, z.process, 1, ODL_BASIC);
  EXPECT_EQ(m3.first.get(), m2.first.get());
  EXPECT_EQ(static_cast<SimpleImageProcess_TMax*>(m3.first.get())->SourceCount(), 3u);
  EXPECT_EQ(Line(m3.first), (std::vector<uint8_t>{100, 90}));
  // Inverted data: a minimum with inverted scales.
  auto m4 = SimpleImageProcess_MergeProcessWithMinMax(x.process, 1, y.process, 1, ODL_BASIC_INVERTED);
  // Inverted values are smallest where there is most ink, so merging takes the minimum: {200, 10}
  // and {20, 30} give {20, 10}.
  EXPECT_TRUE(static_cast<SimpleImageProcess_TMax*>(m4.first.get())->IsMin());
  EXPECT_EQ(Line(m4.first), (std::vector<uint8_t>{20, 10}));
}

// Senders and receivers, through a pipe linked to a sink.
struct Transport : SimpleImageChainFixture {
  // Shared by both ends: the receiver writes the incoming lines here and the raw processes of the
  // sender read them from here.
  std::vector<SimpleImageLineBuffer> buffers;
  SimpleImageProcessList Raw(uint32_t n, uint8_t bits, uint32_t columns) {
    // All buffers must exist before their addresses are taken, since growing the vector later
    // would move them. A further call to Raw() with a larger n invalidates the processes of the
    // earlier one.
    buffers.resize(n);
    SimpleImageProcessList list;
    for (uint32_t i = 0; i < n; ++i) {
      // Rounded up to whole bytes: 10 pixels at 1 bit need (10 + 7) / 8 = 2.
      buffers[i].size = (uint64_t(columns) * bits + 7) / 8;
      buffers[i].bytes.assign(buffers[i].size, 0);
      list.emplace_back(new SimpleImageProcess_TRaw(bits, columns, &buffers[i], i));
    }
    return list;
  }
  // The sink's bytes after sending data through receiver (received mode) and sender (output).
  std::vector<uint8_t> Run(const SimpleImageMode& in, const SimpleImageMode& out, uint32_t n,
                           const std::vector<uint8_t>& data, size_t chunk, std::vector<int64_t>* chunks = nullptr) {
    // No ObjectImage() call is made here, so the image that collects the data is set up by hand.
    // Clearing first lets one Transport serve several runs.
    sink->images.clear();
    sink->images.push_back(SinkImage{});
    sink->open = true;
    auto processes = Raw(n, static_cast<uint8_t>(in.bits), in.columns);
    auto sender = SimpleImageCreateSender(pipe, processes, out);
    EXPECT_TRUE(sender);
    // The receiver gets a bare pointer to the sender, so the sender has to live longer; being
    // declared first, it is destroyed last.
    auto receiver = SimpleImageCreateReceiver(in, sender.get(), &buffers);
    EXPECT_TRUE(receiver);
    // EXPECT doesn't stop the function, so a missing end is caught here before it is used.
    if (!sender || !receiver) return {};
    for (size_t i = 0; i < data.size(); i += chunk)
      receiver->Receive(data.data() + i, std::min(chunk, data.size() - i));
    // Finishing the receiver also has to end the image at the sink, which is checked below.
    receiver->Finish();
    if (chunks) *chunks = sink->images.back().chunks;
    EXPECT_EQ(sink->images.back().ends, 1);
    return sink->images.back().data;
  }
  static SimpleImageMode M(uint32_t rows, uint32_t columns, uint32_t bits, int32_t organisation) {
    return SimpleImageMode(Mode(rows, columns, bits, 0, organisation, ODL_BASIC, nullptr), 0);
  }
};

TEST(SimpleImageTransport, ReorganisationsAsCases) {
  Transport t;
  // 2 rows of 3 planes x 2 pixels, 8 bits.
  const std::vector<uint8_t> line = {1, 2, 11, 12, 21, 22, 3, 4, 13, 14, 23, 24};
  const std::vector<uint8_t> pixel = {1, 11, 21, 2, 12, 22, 3, 13, 23, 4, 14, 24};
  // 2 planes x 10 pixels, 1 bit: plane 0 = 1010110011, plane 1 = 0111000001.
  const std::vector<uint8_t> bitLines = {0xAC, 0xC0, 0x70, 0x40};
  // Interleaved, p0 p1 per pixel: 10 01 11 01 10 10 00 00 10 11.
  const std::vector<uint8_t> bitPixels = {0x9D, 0xA0, 0xB0};
  struct Case {
    const char* what;
    SimpleImageMode in, out;
    uint32_t n;
    std::vector<uint8_t> data, want;
    // Bytes handed over per call. 1 and 5 cut line-interleaved data at arbitrary places. For
    // pixel-interleaved data 3 is one whole pixel of three 8-bit samples, or one whole row at 1
    // bit, where 10 pixels of 2 planes take 20 bits in 3 bytes.
    size_t chunk;
  } cases[] = {
      {"line to pixel, 1 byte chunks", Transport::M(2, 2, 8, ODL_LINE_INTERLEAVED),
       Transport::M(2, 2, 8, ODL_PIXEL_INTERLEAVED), 3, line, pixel, 1},
      {"pixel to line, half rows", Transport::M(2, 2, 8, ODL_PIXEL_INTERLEAVED),
       Transport::M(2, 2, 8, ODL_LINE_INTERLEAVED), 3, pixel, line, 3},
      {"line to line", Transport::M(2, 2, 8, ODL_LINE_INTERLEAVED), Transport::M(2, 2, 8, ODL_LINE_INTERLEAVED), 3,
       line, line, 5},
      {"1-bit line to pixel", Transport::M(1, 10, 1, ODL_LINE_INTERLEAVED),
       Transport::M(1, 10, 1, ODL_PIXEL_INTERLEAVED), 2, bitLines, bitPixels, 1},
      {"1-bit pixel to line", Transport::M(1, 10, 1, ODL_PIXEL_INTERLEAVED),
       Transport::M(1, 10, 1, ODL_LINE_INTERLEAVED), 2, bitPixels, bitLines, 3},
  };
  for (auto& c : cases) EXPECT_EQ(t.Run(c.in, c.out, c.n, c.data, c.chunk), c.want) << c.what;
}

TEST(SimpleImageTransport, RowsAreSentWhenComplete) {
  Transport t;
  auto processes = t.Raw(3, 8, 2);
  auto out = Transport::M(1, 2, 8, ODL_PIXEL_INTERLEAVED);
  t.sink->images.push_back(SinkImage{});
  t.sink->open = true;
  auto sender = SimpleImageCreateSender(t.pipe, processes, out);
  auto receiver = SimpleImageCreateReceiver(Transport::M(1, 2, 8, ODL_LINE_INTERLEAVED), sender.get(), &t.buffers);
  const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
  // A pixel needs a sample from each plane, so nothing can go out before the third plane's line is
  // full.
  receiver->Receive(data, 5);
  EXPECT_TRUE(t.sink->images.back().data.empty());  // the third plane's line is not complete
  receiver->Receive(data + 5, 1);
  EXPECT_EQ(t.sink->images.back().data, (std::vector<uint8_t>{1, 3, 5, 2, 4, 6}));
}

TEST(SimpleImageTransport, IncompleteUnitsAreRefused) {
  Transport t;
  // Two planes of 8 bits make a pixel of 2 bytes, so the 7 bytes sent below end inside one.
  auto processes = t.Raw(2, 8, 4);
  auto sender = SimpleImageCreateSender(t.pipe, processes, Transport::M(1, 4, 8, ODL_LINE_INTERLEAVED));
  auto pixels = SimpleImageCreateReceiver(Transport::M(1, 4, 8, ODL_PIXEL_INTERLEAVED), sender.get(), &t.buffers);
  const uint8_t data[8] = {};
  EXPECT_EQ(What([&] { pixels->Receive(data, 7); }), "Can't work with incomplete pixels");
  auto bits = SimpleImageCreateReceiver(Transport::M(1, 5, 1, ODL_PIXEL_INTERLEAVED), sender.get(), &t.buffers);
  EXPECT_EQ(What([&] { bits->Receive(data, 3); }), "Can't work with incomplete image lines");  // rows of 2 bytes
  // Pairs that have none.
  EXPECT_FALSE(SimpleImageCreateSender(t.pipe, processes, Transport::M(1, 4, 8, ODL_PLANE_INTERLEAVED)));
  // The output asks for 4 bits while the processes deliver 8.
  EXPECT_FALSE(SimpleImageCreateSender(t.pipe, processes, Transport::M(1, 4, 4, ODL_LINE_INTERLEAVED)));
  EXPECT_FALSE(SimpleImageCreateSender(t.pipe, {}, Transport::M(1, 4, 8, ODL_LINE_INTERLEAVED)));
  // Uses the same two buffers again, now with lines of 2 bytes. From here on the ends are only
  // created and no data is sent through them.
  auto p4 = t.Raw(2, 4, 4);
  EXPECT_FALSE(SimpleImageCreateSender(t.pipe, p4, Transport::M(1, 4, 4, ODL_PIXEL_INTERLEAVED)));
  EXPECT_FALSE(SimpleImageCreateReceiver(Transport::M(1, 4, 4, ODL_PIXEL_INTERLEAVED), sender.get(), &t.buffers));
  EXPECT_FALSE(SimpleImageCreateReceiver(Transport::M(1, 4, 8, ODL_PLANE_INTERLEAVED), sender.get(), &t.buffers));
}

TEST(SimpleImageTransport, DeclaredSizeAlwaysHolds) {
  // Too many bytes: reported once and cut at the declared size; Finish adds nothing.
  {
    Transport t;
    // Set up before the sender is used, so that its messages are caught.
    MessageLog log(t.env);
    auto processes = t.Raw(1, 8, 4);
    t.sink->images.push_back(SinkImage{});
    t.sink->open = true;
    auto sender = SimpleImageCreateSender(t.pipe, processes, Transport::M(1, 4, 8, ODL_LINE_INTERLEAVED));
    const uint8_t five[5] = {1, 2, 3, 4, 5};
    // The declared size is 1 row of 4 bytes: the fifth byte is cut off, and the second call comes
    // when nothing is left to send. Only the first one is reported.
    sender->SendBytes(five, 5);
    sender->SendBytes(five, 2);
    sender->Finish();
    EXPECT_EQ(t.sink->images.back().data, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(t.sink->images.back().ends, 1);
    EXPECT_EQ(log.Count(ODL_LEVEL_ERROR), 1);
    EXPECT_TRUE(log.Has("Wrong number of image bytes (too many)"));
  }
  // Too few: reported once, then zeros in chunks of at most 131072 bytes.
  {
    Transport t;
    MessageLog log(t.env);
    auto processes = t.Raw(1, 8, 1000);
    t.sink->images.push_back(SinkImage{});
    t.sink->open = true;
    auto sender = SimpleImageCreateSender(t.pipe, processes, Transport::M(301, 1000, 8, ODL_LINE_INTERLEAVED));
    std::vector<uint8_t> row(1000, 7);
    // One row of 301 is sent, so 300000 bytes are missing: 131072 + 131072 + 37856. The rows are
    // filled with 7, which sets them apart from the zeros that Finish() adds.
    sender->SendBytes(row.data(), row.size());
    sender->Finish();
    EXPECT_EQ(t.sink->images.back().chunks, (std::vector<int64_t>{1000, 131072, 131072, 37856}));
    EXPECT_EQ(t.sink->images.back().data.size(), 301000u);
    EXPECT_EQ(t.sink->images.back().data.back(), 0);
    EXPECT_TRUE(log.Has("Wrong number of image bytes (too few)"));
    EXPECT_EQ(log.Count(ODL_LEVEL_ERROR), 1);
  }
}

}  // namespace
