// The simple-image requests and the negotiation of the simple-image pipe.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <typeinfo>

#include "simpleimage_test_support.h"

namespace {

// Intensity is a fraction of full tone here, unlike the percentages that the pipe tests pass to
// DefColor; 0.5 comes out as 128 of 255 after de-indexing. The attributes are fixed, so entries
// differ only in the four arguments.
SimpleImageColorant Entry(int32_t id, const char* name, const char* type, double intensity) {
  SimpleImageColorant e;
  e.colorant = id;
  e.name = name;
  e.type = type;
  e.intensity = intensity;
  e.attributes = {1, 0};
  return e;
}

// Builds an offered image without producer colour numbers, which is what the nullptr in the mode
// stands for. The defaults give a line-interleaved Basic image of 2 rows and 4 columns without
// alpha. The caller keeps planes, colours and alpha consistent: planes counts the alpha plane,
// colors does not list it.
SimpleImageDescription Describe(SimpleImageColors colors, int32_t type, uint32_t planes, uint32_t bits,
                                int32_t alpha = ODL_ALPHA_NONE, int32_t organisation = ODL_LINE_INTERLEAVED,
                                int32_t dataType = ODL_BASIC, uint32_t rows = 2, uint32_t columns = 4) {
  SimpleImageDescription d;
  d.colors = std::move(colors);
  d.type = type;
  d.planes = planes;
  d.mode = SimpleImageMode(Mode(rows, columns, bits, alpha, organisation, dataType, nullptr), 0);
  return d;
}

// Three process planes and an alpha plane, 8 bits.
SimpleImageDescription Rgba() {
  return Describe(
      {{Entry(1, "Red", "$display", 1)}, {Entry(2, "Green", "$display", 1)}, {Entry(3, "Blue", "$display", 1)}},
      ODL_SINGLE_TONE, 4, 8, ODL_ALPHA_NORMAL);
}
// A 1-bit palette over one colorant: index 0 is full Red and index 1 half Red. Both entries use
// colorant 1, so de-indexing yields a single plane although there are two palette entries.
SimpleImageDescription Palette() {
  return Describe({{Entry(1, "Red", "$display", 1)}, {Entry(1, "Red", "$display", 0.5)}}, ODL_INDEXED, 1, 1);
}
// Two planes that carry the same colorant, which gives a colour-simplifying request something to
// merge. It also serves as a plain two-plane image without alpha.
SimpleImageDescription SharedColorant() {
  return Describe({{Entry(4, "Spot", "designer", 1)}, {Entry(4, "Spot", "designer", 1)}}, ODL_SINGLE_TONE, 2, 8);
}

// Turns the outcome of a call into a value that a table can hold: the message of the out_of_range,
// or the empty result when nothing is thrown. Any other exception type passes through and fails
// the test.
std::string What(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::out_of_range& e) {
    return e.what();
  }
  return "";
}

// Planes whose lines the tests set; raw processes over them.
struct Planes {
  // The buffers get their final count before the loop, because each process receives the address
  // of its buffer and a later reallocation would move it. For the same reason a Planes object must
  // stay in place while its processes are in use.
  Planes(std::vector<std::vector<uint8_t>> lines, uint8_t bits, uint32_t columns) : buffers(lines.size()) {
    for (size_t i = 0; i < lines.size(); ++i) {
      buffers[i].bytes = lines[i];
      buffers[i].size = lines[i].size();
      list.emplace_back(new SimpleImageProcess_TRaw(bits, columns, &buffers[i], i));
    }
  }
  // Declared before the process list, so it is destroyed after the processes that were given
  // pointers into it.
  std::vector<SimpleImageLineBuffer> buffers;
  SimpleImageProcessList list;
};
// Copies one line from each process. The copy matters because callers mostly pass a temporary list
// from CreateProcesses, and the line pointers must not be used after those processes are gone.
std::vector<std::vector<uint8_t>> Lines(const SimpleImageProcessList& list) {
  std::vector<std::vector<uint8_t>> out;
  for (auto& p : list) {
    const uint8_t* l = p->ProcessLine();
    out.emplace_back(l, l + p->LineBytes());
  }
  return out;
}

// The order is the column order of the answer table and the row order of the Rebase table; both
// tests cast a loop counter to Kind. Moving an entry means moving the matching column and row.
enum Kind { kAlpha, kColors, kOrganisation, kType, kIndex, kPOI };
// Builds one request of each kind whose arguments really alter the image, for example Rgba() from
// normal alpha to none. HandleRequestTable asserts this, because the answers differ for a request
// that changes nothing.
SimpleImageRequest Make(Kind k) {
  switch (k) {
    case kAlpha:
      return new SimpleImageRequest_TAlpha(Rgba(), ODL_ALPHA_NONE);
    case kColors:
      return new SimpleImageRequest_TColors(SharedColorant(), ODL_RequestSimplifyColorantsInColors, {});
    case kOrganisation:
      return new SimpleImageRequest_TDataOrganisation(Rgba(), ODL_PIXEL_INTERLEAVED);
    case kType:
      return new SimpleImageRequest_TDataType(Rgba(), ODL_BASIC_INVERTED);
    case kIndex:
      return new SimpleImageRequest_TIndex(Palette());
    case kPOI: {
      // Swaps the first two planes and leaves blue and alpha in place, so the output still has
      // four planes and its alpha.
      const uint32_t poi[4] = {2, 1, 3, 4};
      return new SimpleImageRequest_TPOI(Rgba(), poi);
    }
  }
  // Reached only for a value outside the enumeration; the empty request then fails at the first
  // use.
  return {};
}

TEST(SimpleImageRequest, HandleRequestTable) {
  // Lies outside the answers 0 to 3, so an exception can share the table with ordinary results.
  constexpr int E = -100;  // raises "More than one image type change ?"
  // Columns: TAlpha, TColors, TDataOrganisation, TDataType, TIndex, TPOI; every request changes
  // data and the requested organisation is pixel-interleaved.
  const struct Row {
    // In the rows from -10 to -2, a 0 stands where the code asks for the kind of change that the
    // request itself makes, such as -6 for TAlpha. The unknown codes -12 and 0 give 3 in each
    // column.
    int32_t code;
    int answers[6];
  } table[] = {
      {-11, {1, 1, 3, 3, E, 3}}, {-10, {1, 0, 1, 1, 1, 2}}, {-9, {1, 0, 1, 1, 1, 2}},  {-8, {1, 0, 1, 1, 1, 2}},
      {-7, {1, 1, 1, 1, 1, 1}},  {-6, {0, 1, 1, 1, 1, 2}},  {-5, {2, 2, 0, 2, 2, 2}},  {-4, {1, 1, 1, 0, 1, 1}},
      {-3, {1, 1, 1, 1, 1, 1}},  {-2, {1, 2, 1, 1, 1, 0}},  {-12, {3, 3, 3, 3, 3, 3}}, {0, {3, 3, 3, 3, 3, 3}},
  };
  for (const Row& row : table)
    for (int k = 0; k < 6; ++k) {
      SimpleImageRequest req = Make(static_cast<Kind>(k));
      ASSERT_TRUE(req->ChangesData()) << k;
      // Starts from the default mode of the request's own output, since HandleRequest is asked on
      // behalf of a component that has seen that output and not the input.
      SimpleImageRequested r(ODL_DefaultRequestedMode(req->Output().mode.Offered()), req->Output().planes);
      r.mode.organisation = ODL_PIXEL_INTERLEAVED;
      r.mode.alpha = ODL_ALPHA_NORMAL;
      int answer;
      // Only the type-change row expects the exception, and only for TIndex, whose output has
      // already changed type once. The message is checked here and the sentinel then takes part in
      // the normal comparison.
      try {
        answer = req->HandleRequest(row.code, *r.Record());
      } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "More than one image type change ?");
        answer = E;
      }
      EXPECT_EQ(answer, row.answers[k]) << "code " << row.code << " kind " << k;
    }
  // X: a request that changes nothing passes an organisation request on; an organisation other
  // than pixel- or line-interleaved cannot be met.
  SimpleImageRequest same = new SimpleImageRequest_TDataType(Rgba(), ODL_BASIC);
  RequestedDataMode r = ODL_DefaultRequestedMode(Rgba().mode.Offered());
  r.organisation = ODL_LINE_INTERLEAVED;
  EXPECT_EQ(same->HandleRequest(-5, r), 1);
  r.organisation = ODL_PLANE_INTERLEAVED;
  EXPECT_EQ(same->HandleRequest(-5, r), 3);
  // Even the organisation request, which answers 0 to this code for pixel interleaving, gives 3
  // for plane interleaving.
  EXPECT_EQ(Make(kOrganisation)->HandleRequest(-5, r), 3);
  // The alpha request asks for a new request when the planes of interest drop its alpha plane.
  SimpleImageRequest alpha = new SimpleImageRequest_TAlpha(
      Describe({{Entry(1, "Red", "$display", 1)}}, ODL_SINGLE_TONE, 1, 8), ODL_ALPHA_NORMAL);
  // The output has two planes, Red and the added alpha. The map {1, 0} keeps the first and drops
  // the second, which is the alpha plane.
  const uint32_t drop[2] = {1, 0};
  RequestedDataMode p = ODL_DefaultRequestedMode(alpha->Output().mode.Offered());
  p.planesOfInterest = drop;
  p.alpha = ODL_ALPHA_NORMAL;
  EXPECT_EQ(alpha->HandleRequest(-2, p), 2);
  // With the same map, asking for no alpha changes the answer from 2 to 1, so the alpha field of
  // the requested mode decides between the two.
  p.alpha = ODL_ALPHA_NONE;
  EXPECT_EQ(alpha->HandleRequest(-2, p), 1);
}

TEST(SimpleImageRequest, RebaseTable) {
  // Stands for a call that throws nothing, matching what What() returns in that case.
  const char* ok = "";
  const char* imp = "Impossible as producer fulfilled request";
  const char* prod = "Request shouldn't come from producer";
  const char* other = "Can't deal with this request";
  // Codes -11 ... -2, then -1 and -12.
  const char* table[6][12] = {
      /* TAlpha */ {ok, ok, ok, ok, ok, imp, ok, ok, ok, ok, other, other},
      /* TColors */ {ok, imp, imp, imp, ok, ok, ok, ok, ok, prod, other, other},
      /* TDataOrganisation */ {other, ok, ok, ok, ok, ok, imp, ok, ok, ok, other, other},
      /* TDataType */ {other, ok, ok, ok, ok, ok, ok, imp, ok, ok, other, other},
      /* TIndex */ {imp, ok, ok, ok, ok, ok, prod, ok, ok, ok, other, other},
      /* TPOI */ {other, ok, ok, ok, ok, ok, ok, ok, ok, imp, other, other},
  };
  // Must stay in step with the columns above. The last two, -1 and -12, lie outside the range of
  // requests and are rejected by each kind with the same message.
  const int32_t codes[12] = {-11, -10, -9, -8, -7, -6, -5, -4, -3, -2, -1, -12};
  for (int k = 0; k < 6; ++k)
    for (int c = 0; c < 12; ++c) {
      // A new request for each cell keeps a Rebase under one code from influencing the result
      // under the next.
      SimpleImageRequest req = Make(static_cast<Kind>(k));
      // Rebasing onto a copy of the request's own input leaves the code as the only thing that can
      // cause a rejection.
      const SimpleImageDescription input = req->Input();
      EXPECT_EQ(What([&] { req->Rebase(codes[c], input); }), table[k][c]) << "kind " << k << " code " << codes[c];
    }
}

TEST(SimpleImageRequest, OutputsAsCases) {
  // Data type: Basic to Reduced on 4 bits is not accepted.
  SimpleImageRequest_TDataType t4(Describe({{Entry(1, "Black", "process", 1)}}, ODL_SINGLE_TONE, 1, 4), ODL_REDUCED);
  EXPECT_FALSE(t4.ChangesData());
  EXPECT_EQ(t4.Output().mode.dataType, ODL_BASIC);
  // Basic to Basic_Inverted on 1 bit inverts the colour planes, not the alpha plane.
  SimpleImageRequest_TDataType t1(
      Describe({{Entry(1, "Black", "process", 1)}}, ODL_SINGLE_TONE, 2, 1, ODL_ALPHA_NORMAL), ODL_BASIC_INVERTED);
  // Eight 1-bit pixels fit in one byte: 0xF0 inverts to 0x0F, while the alpha byte 0xCC must come
  // out as it went in.
  Planes bits({{0xF0}, {0xCC}}, 1, 8);
  EXPECT_EQ(Lines(t1.CreateProcesses(bits.list)), (std::vector<std::vector<uint8_t>>{{0x0F}, {0xCC}}));
  // Reduced (8 bits) to Basic: 0 and 1 give 0, 255 gives 255.
  SimpleImageRequest_TDataType r8(Describe({{Entry(1, "Black", "process", 1)}}, ODL_SINGLE_TONE, 1, 8, ODL_ALPHA_NONE,
                                           ODL_LINE_INTERLEAVED, ODL_REDUCED, 1, 4),
                                  ODL_BASIC);
  Planes reduced({{0, 1, 128, 255}}, 8, 4);
  EXPECT_EQ(Lines(r8.CreateProcesses(reduced.list))[0], (std::vector<uint8_t>{0, 0, 128, 255}));

  // Planes of interest: the map 2, 0, 1 gives input 2 first and input 0 second.
  const uint32_t poi[3] = {2, 0, 1};
  SimpleImageRequest_TPOI p(
      Describe(
          {{Entry(1, "Cyan", "process", 1)}, {Entry(2, "Magenta", "process", 1)}, {Entry(3, "Yellow", "process", 1)}},
          ODL_SINGLE_TONE, 3, 8),
      poi);
  EXPECT_EQ(p.Output().planes, 2u);
  EXPECT_EQ(p.Output().colors[0][0].name, "Yellow");
  EXPECT_EQ(p.Output().colors[1][0].name, "Cyan");
  EXPECT_EQ(p.ExtendName("img"), "img-poi(2,0,1)");
  Planes three({{10}, {20}, {30}}, 8, 1);
  EXPECT_EQ(Lines(p.CreateProcesses(three.list)), (std::vector<std::vector<uint8_t>>{{30}, {10}}));
  // 1, 3 over two output planes is ignored: 3 exceeds the count.
  const uint32_t bad[2] = {1, 3};
  SimpleImageRequest_TPOI q(SharedColorant(), bad);
  EXPECT_FALSE(q.ChangesData());
  EXPECT_EQ(q.Output().planes, 2u);
  const SimpleImageRequested def = q.DefaultRequestedMode();
  // The default map of a two-plane output is the identity 1, 2, followed by a 0 in the next place.
  EXPECT_EQ(std::vector<uint32_t>(def.poi.begin(), def.poi.begin() + 3), (std::vector<uint32_t>{1, 2, 0}));

  // Alpha: None drops the last plane and renames; Normal on an image without alpha adds 0xFF.
  SimpleImageRequest_TAlpha none(Rgba(), ODL_ALPHA_NONE);
  EXPECT_EQ(none.Output().planes, 3u);
  EXPECT_EQ(none.ExtendName("img"), "img-noalpha");
  Planes four({{1}, {2}, {3}, {200}}, 8, 1);
  // Four sources go in and three processes come out, so the alpha plane is removed from the list
  // and not merely blanked.
  EXPECT_EQ(Lines(none.CreateProcesses(four.list)).size(), 3u);
  SimpleImageRequest_TAlpha add(SharedColorant(), ODL_ALPHA_NORMAL);
  EXPECT_EQ(add.Output().planes, 3u);
  EXPECT_EQ(add.ExtendName("img"), "img");
  Planes two({{1, 2, 3, 4}, {5, 6, 7, 8}}, 8, 4);
  // The added alpha is fully opaque and comes after the two colour planes. Adding it leaves the
  // name unchanged, whereas dropping alpha appends a suffix.
  EXPECT_EQ(Lines(add.CreateProcesses(two.list))[2], (std::vector<uint8_t>{255, 255, 255, 255}));
  SimpleImageRequest_TAlpha pre(Rgba(), ODL_ALPHA_PREMULTIPLIED);
  // Alpha is 200 of 255: 1 gives 1, 2 gives 2 and 3 gives 2. These values agree with (value *
  // alpha + 128) / 256 rounded down; for 3 that is 728 / 256 = 2. The alpha plane itself is kept.
  EXPECT_EQ(Lines(pre.CreateProcesses(four.list)), (std::vector<std::vector<uint8_t>>{{1}, {2}, {2}, {200}}));

  // De-indexing: one 8-bit plane per colorant, named by the MD5 of the palette values.
  SimpleImageRequest_TIndex idx(Palette());
  EXPECT_EQ(idx.Output().planes, 1u);
  EXPECT_EQ(idx.Output().mode.bits, 8u);
  EXPECT_EQ(idx.Output().type, ODL_SINGLE_TONE);
  // The text that is hashed holds 127 for the half intensity, while the pixels below come out as
  // 128. Name and pixel values therefore round differently, and changing either one breaks an
  // expectation here.
  EXPECT_EQ(idx.ExtendName("p"), "p-deidx(51FC062B14690CC834F89CFCA8DC1E54)");  // MD5 of "[255 127]"
  // The high four bits of 0xA0 are 1, 0, 1, 0, read from the most significant bit. Index 1 is the
  // half tone and index 0 the full tone, which gives 128, 255, 128, 255.
  Planes index({{0xA0}}, 1, 4);
  EXPECT_EQ(Lines(idx.CreateProcesses(index.list))[0], (std::vector<uint8_t>{128, 255, 128, 255}));
  // The palette image has one index plane, so the two sources offered here are one too many.
  EXPECT_EQ(What([&] { idx.CreateProcesses(two.list); }), "Wrong number of sources for SimpleImageRequest_TIndex");
  // Two colorants over two palette entries.
  SimpleImageRequest_TIndex two2(
      Describe({{Entry(1, "Red", "$display", 1)}, {Entry(2, "Blue", "$display", 0.8)}}, ODL_INDEXED, 1, 1));
  EXPECT_EQ(two2.Output().planes, 2u);
  // One bracket per colorant with one number per palette entry: Red is 255 in entry 0 and absent
  // from entry 1, Blue is absent and then 0.8 * 255 = 204.
  EXPECT_EQ(two2.ExtendName("p"), "p-deidx(C2C639BAB94DE6A1ECF88094E80A7C63)");  // "[255 0][0 204]"

  // The same position twice: one output plane, the later input.
  const uint32_t twice[2] = {1, 1};
  SimpleImageRequest_TPOI dup(SharedColorant(), twice);
  EXPECT_EQ(dup.Output().planes, 1u);
  EXPECT_EQ(Lines(dup.CreateProcesses(two.list)), (std::vector<std::vector<uint8_t>>{{5, 6, 7, 8}}));
  // An indexed image with a 4-bit alpha plane: the de-indexed output is 8-bit, alpha included.
  SimpleImageDescription withAlpha = Palette();
  withAlpha.planes = 2;
  withAlpha.mode.alpha = ODL_ALPHA_NORMAL;
  withAlpha.mode.bits = 4;
  // Four bits can express 16 indices, so the palette gets an entry for each. The added entries
  // hold no colorants and the test data does not point at them.
  withAlpha.colors.resize(16);
  SimpleImageRequest_TIndex idxAlpha(withAlpha);
  // The index nibbles are 1, 0, 0, 0 and select half, full, full, full. The alpha nibbles F, 0, 8,
  // 0 are spread over the 8-bit range by a factor of 17: 15 * 17 = 255 and 8 * 17 = 136.
  Planes nibbles({{0x10, 0x00}, {0xF0, 0x80}}, 4, 4);
  const auto deidx = Lines(idxAlpha.CreateProcesses(nibbles.list));
  EXPECT_EQ(deidx, (std::vector<std::vector<uint8_t>>{{128, 255, 255, 255}, {255, 0, 136, 0}}));

  // Requests the pipe cannot create itself.
  EXPECT_FALSE(CreateRequest(Rgba(), -7, nullptr, {}));
  EXPECT_FALSE(SimpleImageCreateRequest(Rgba(), -3, nullptr, {}));
  RequestedDataMode plane = ODL_DefaultRequestedMode(Rgba().mode.Offered());
  plane.organisation = ODL_PLANE_INTERLEAVED;
  // The factory answers an organisation it cannot produce with an empty request, while the
  // constructor called directly, as in the last check of this test, throws.
  EXPECT_FALSE(SimpleImageCreateRequest(Rgba(), -5, &plane, {}));
  EXPECT_FALSE(SimpleImageCreateRequest(Describe({}, ODL_IMAGE_MASK, 1, 1), -8, nullptr, {}));
  EXPECT_EQ(What([] { SimpleImageRequest_TDataOrganisation(Rgba(), ODL_PLANE_INTERLEAVED); }),
            "Wrong request for SimpleImageRequest_TDataOrganisation()");
}

TEST(SimpleImageRequest, CreateRequestFromTheImageItIsOffered) {
  // The image as ObjectImage offers it: colours, type, planes and the producer's colour numbers.
  const SimpleImageDescription rgba = Rgba();
  // Chosen to differ from 1, 2, 3, so that a producer number carried into the request's input or
  // output would show up.
  const uint32_t producerNumbers[3] = {7, 8, 9};
  const OfferedDataMode offered = Mode(2, 4, 8, ODL_ALPHA_NORMAL, ODL_LINE_INTERLEAVED, ODL_BASIC, producerNumbers);
  RequestedDataMode asked = ODL_DefaultRequestedMode(offered);
  // Asks for several changes at once. Each case then proves that only the change named by its code
  // reaches the output; the organisation case, for instance, still has normal alpha and Basic
  // data.
  asked.alpha = ODL_ALPHA_NONE;
  asked.organisation = ODL_PIXEL_INTERLEAVED;
  asked.dataType = ODL_BASIC_INVERTED;
  // Reverses the three colour planes and drops alpha, which is why the planes-of-interest case
  // expects three planes and no alpha.
  const uint32_t poi[4] = {3, 2, 1, 0};
  asked.planesOfInterest = poi;
  const struct Case {
    int32_t code;
    // The dynamic_cast yields null for any other request class, and the pointer converts to the
    // bool that the case needs.
    std::function<bool(const SimpleImageRequest_TBase*)> isKind;
    uint32_t planes;  // of the output
    int32_t alpha, organisation, dataType;
    // Null means that the name is not compared with a literal; the two factory forms are still
    // compared with each other.
    const char* name;  // the output's name for "img"
  } cases[] = {
      {ODL_RequestAlphaPlaneChange, [](auto* r) { return dynamic_cast<const SimpleImageRequest_TAlpha*>(r); }, 3,
       ODL_ALPHA_NONE, ODL_LINE_INTERLEAVED, ODL_BASIC, "img-noalpha"},
      {ODL_RequestDataOrganisationChange,
       [](auto* r) { return dynamic_cast<const SimpleImageRequest_TDataOrganisation*>(r); }, 4, ODL_ALPHA_NORMAL,
       ODL_PIXEL_INTERLEAVED, ODL_BASIC, "img"},
      {ODL_RequestDataTypeChange, [](auto* r) { return dynamic_cast<const SimpleImageRequest_TDataType*>(r); }, 4,
       ODL_ALPHA_NORMAL, ODL_LINE_INTERLEAVED, ODL_BASIC_INVERTED, "img"},
      {ODL_RequestPlanesOfInterest, [](auto* r) { return dynamic_cast<const SimpleImageRequest_TPOI*>(r); }, 3,
       ODL_ALPHA_NONE, ODL_LINE_INTERLEAVED, ODL_BASIC, "img-poi(3,2,1,0)"},
      {ODL_RequestOneColorantPerColor, [](auto* r) { return dynamic_cast<const SimpleImageRequest_TColors*>(r); }, 4,
       ODL_ALPHA_NORMAL, ODL_LINE_INTERLEAVED, ODL_BASIC, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.code);
    SimpleImageRequest r = CreateRequest(rgba.colors, rgba.type, rgba.planes, offered, k.code, &asked, {});
    ASSERT_TRUE(r);
    EXPECT_TRUE(k.isKind(r.get()));
    // The input is the offered image without the producer's colour numbers.
    EXPECT_EQ(r->Input().planes, 4u);
    EXPECT_TRUE(r->Input().mode.colorIndex.empty());
    EXPECT_TRUE(SameColors(r->Input().colors, rgba.colors));
    EXPECT_TRUE(r->Input().mode.SameLayout(rgba.mode));
    // The output is computed at once and numbers its colour planes 1 ... n.
    EXPECT_EQ(r->Output().planes, k.planes);
    EXPECT_EQ(r->Output().mode.alpha, k.alpha);
    EXPECT_EQ(r->Output().mode.organisation, k.organisation);
    EXPECT_EQ(r->Output().mode.dataType, k.dataType);
    // Builds 1 to n for the colour planes only, since alpha has no colour number. The colour
    // request is exempt from this comparison.
    std::vector<uint32_t> numbered;
    for (uint32_t i = 1; i <= r->Output().ColourPlanes(); ++i) numbered.push_back(i);
    if (k.code != ODL_RequestOneColorantPerColor) {
      EXPECT_EQ(r->Output().mode.colorIndex, numbered);
    }
    if (k.name) {
      EXPECT_EQ(r->ExtendName("img"), k.name);
    }
    // The description form is the same factory.
    SimpleImageRequest same = SimpleImageCreateRequest(rgba, k.code, &asked, {});
    ASSERT_TRUE(same);
    // Dereferencing makes typeid report the dynamic class of the request, not the common base.
    EXPECT_EQ(typeid(*same), typeid(*r));
    EXPECT_EQ(same->Output().planes, r->Output().planes);
    EXPECT_EQ(same->ExtendName("img"), r->ExtendName("img"));
  }
  // An indexed image is de-indexed into one 8-bit plane per colorant of its palette.
  const SimpleImageDescription pal = Palette();
  const uint32_t one[1] = {5};
  const OfferedDataMode palMode = Mode(2, 4, 1, ODL_ALPHA_NONE, ODL_LINE_INTERLEAVED, ODL_BASIC, one);
  // The type change works without a requested mode, because the palette supplies all it needs. An
  // alpha change without one is refused in the table below.
  SimpleImageRequest idx = CreateRequest(pal.colors, ODL_INDEXED, 1, palMode, ODL_RequestImageTypeChange, nullptr, {});
  ASSERT_TRUE(dynamic_cast<SimpleImageRequest_TIndex*>(idx.get()));
  EXPECT_EQ(idx->Output().type, ODL_SINGLE_TONE);
  EXPECT_EQ(idx->Output().mode.bits, 8u);
  EXPECT_EQ(idx->Output().planes, 1u);
  // What the pipe leaves to the producer or to nobody: no request.
  RequestedDataMode planar = asked;
  planar.organisation = ODL_PLANE_INTERLEAVED;
  // Most rows spoil one condition of a call that would otherwise succeed. The data type change,
  // for example, is created for 4 planes in the cases above and refused here for 0 planes and for
  // one above the maximum.
  const struct Refused {
    const char* what;
    int32_t type;
    uint32_t planes;
    int32_t code;
    const RequestedDataMode* requested;
  } refused[] = {
      {"subsampling", ODL_SINGLE_TONE, 4, ODL_RequestSubOrSuperSampling, &asked},
      {"region of interest", ODL_SINGLE_TONE, 4, ODL_RequestRegionOfInterest, &asked},
      {"refusal is no request", ODL_SINGLE_TONE, 4, ODL_RefuseImage, &asked},
      {"plane interleaving", ODL_SINGLE_TONE, 4, ODL_RequestDataOrganisationChange, &planar},
      {"colours of a mask", ODL_IMAGE_MASK, 1, ODL_RequestOneColorantPerColor, &asked},
      {"type change of a plane image", ODL_SINGLE_TONE, 4, ODL_RequestImageTypeChange, &asked},
      {"alpha without a requested mode", ODL_SINGLE_TONE, 4, ODL_RequestAlphaPlaneChange, nullptr},
      {"no planes", ODL_SINGLE_TONE, 0, ODL_RequestDataTypeChange, &asked},
      {"more planes than colours", ODL_SINGLE_TONE, kSimpleImagePlanesMax + 1, ODL_RequestDataTypeChange, &asked},
  };
  for (const Refused& k : refused)
    EXPECT_FALSE(CreateRequest(rgba.colors, k.type, k.planes, offered, k.code, k.requested, {})) << k.what;
}

// ---------------------------------------------------------------- the pipe

struct PipeTest : SimpleImageChainFixture {
  // Declares colorants and colours 1 to 3, one colorant per colour at 100 percent. The largest
  // number seen is then 3, so the tests expect rewritten images to be numbered from 4.
  PipeTest() {
    Colorant(1, "process", "Cyan");
    Colorant(2, "process", "Magenta");
    Colorant(3, "process", "Yellow");
    Colour(1, {1}, {100});
    Colour(2, {2}, {100});
    Colour(3, {3}, {100});
  }
  const uint32_t index[3] = {1, 2, 3};
};

TEST(SimpleImagePipe, AnImageAcceptedAtOncePassesUntouched) {
  PipeTest t;
  const OfferedDataMode mode = Mode(2, 3, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, t.index);
  // Drops what the set-up itself logged, so the final check covers only the declarations caused by
  // the offer.
  t.sink->log.clear();
  EXPECT_EQ(t.Offer("img", ODL_SINGLE_TONE, 3, mode), 0);
  const std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  // The 18 bytes (2 rows, 3 columns, 3 planes) are cut into chunks of 7, which do not line up with
  // rows of 9 bytes. Chunks of 7, 7 and 4 at the sink show that the data was not regrouped by
  // line.
  t.Send(data, 7);
  ASSERT_EQ(t.sink->images.size(), 1u);
  EXPECT_EQ(t.sink->images[0].data, data);
  EXPECT_EQ(t.sink->images[0].chunks, (std::vector<int64_t>{7, 7, 4}));  // forwarded as they came
  EXPECT_EQ(t.sink->images[0].offer.name, "img");
  EXPECT_EQ(t.sink->images[0].offer.mode.colorIndex, (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_TRUE(t.sink->log.empty());  // no colours declared
}

TEST(SimpleImagePipe, RequestNumber200IsRefused) {
  PipeTest t;
  MessageLog log(t.env);
  const OfferedDataMode mode = Mode(2, 3, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, t.index);
  // The last argument is the producer's request number. At 200 the pipe refuses before the next
  // component sees the image, so the list of offers stays empty.
  EXPECT_EQ(t.Offer("img", ODL_SINGLE_TONE, 3, mode, nullptr, 200), -1);
  EXPECT_TRUE(t.sink->offers.empty());
  EXPECT_TRUE(log.Has("Maximum number of image requests reached.  Image <img> skipped."));
  // A next component that keeps asking for what nobody can do is stopped at the same bound.
  t.sink->script = [](const SinkOffer&, RequestedDataMode*) { return ODL_RequestRegionOfInterest; };
  EXPECT_EQ(t.Offer("img", ODL_SINGLE_TONE, 3, mode, nullptr, 0), -1);
  // The offers are numbered 0 to 199. Without this bound a component that repeats an impossible
  // request would keep the pipe in an endless loop.
  EXPECT_EQ(t.sink->offers.size(), 200u);
  EXPECT_EQ(t.sink->offers.back().request, 199u);
}

TEST(SimpleImagePipe, AlphaRequestGoesToTheProducerFirstWhenItCan) {
  PipeTest t;
  t.sink->script = [](const SinkOffer& o, RequestedDataMode* r) {
    if (o.mode.alpha == ODL_ALPHA_NONE) return 0;
    r->alpha = ODL_ALPHA_NONE;
    return int32_t(ODL_RequestAlphaPlaneChange);
  };
  const uint32_t idx[2] = {1, 2};
  const OfferedDataMode mode = Mode(1, 2, 8, ODL_ALPHA_NORMAL, ODL_PIXEL_INTERLEAVED, ODL_BASIC, idx);
  RequestedDataMode producer = ODL_DefaultRequestedMode(mode);
  // One entry for each of the three planes, alpha included, in writable storage. The pipe may fill
  // in the record, but its pointer must still lead to this array afterwards.
  uint32_t producerPoi[3] = {1, 2, 3};
  producer.planesOfInterest = producerPoi;
  // With a producer record and request number 0 the pipe hands the request back, giving the
  // producer the chance to make the image without alpha itself.
  EXPECT_EQ(t.Offer("img", ODL_SINGLE_TONE, 3, mode, &producer, 0), ODL_RequestAlphaPlaneChange);
  EXPECT_EQ(producer.alpha, ODL_ALPHA_NONE);  // R copied into the producer's record
  EXPECT_EQ(producer.planesOfInterest, producerPoi);
  // The producer cannot and re-sends the same image: the pipe takes the request on.
  RequestedDataMode again = ODL_DefaultRequestedMode(mode);
  again.planesOfInterest = producerPoi;
  t.sink->log.clear();
  // The same image arrives with request number 1, which tells the pipe that the producer did not
  // act on the request. The rewriting now happens in the pipe and the offer ends in 0.
  EXPECT_EQ(t.Offer("img", ODL_SINGLE_TONE, 3, mode, &again, 1), 0);
  const SinkOffer& o = t.sink->offers.back();
  EXPECT_EQ(o.name, "img-noalpha");
  EXPECT_EQ(o.planes, 2u);
  EXPECT_EQ(o.request, 1u);
  EXPECT_EQ(o.mode.colorIndex, (std::vector<uint32_t>{4, 5}));  // fresh colours after the largest seen
  EXPECT_EQ(t.sink->log, (std::vector<std::string>{"DefColorant 4 process Cyan", "SetColor 4 4@100",
                                                   "DefColorant 5 process Magenta", "SetColor 5 5@100"}));
  // Two pixels of three bytes each; the third byte of each pixel, 255 and 128, is the alpha that
  // must vanish.
  t.Send({1, 2, 255, 3, 4, 128}, 3);
  EXPECT_EQ(t.sink->images.back().data, (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(t.sink->images.back().ends, 1);
}

TEST(SimpleImagePipe, AlphaRequestIsTakenAtOnceWithoutProducerMode) {
  PipeTest t;
  t.sink->script = [](const SinkOffer& o, RequestedDataMode* r) {
    if (o.mode.alpha == ODL_ALPHA_PREMULTIPLIED) return 0;
    r->alpha = ODL_ALPHA_PREMULTIPLIED;
    return int32_t(ODL_RequestAlphaPlaneChange);
  };
  const uint32_t idx[1] = {1};
  const OfferedDataMode mode = Mode(1, 2, 8, ODL_ALPHA_NORMAL, ODL_LINE_INTERLEAVED, ODL_BASIC, idx);
  // There is no record through which the producer could learn the wanted alpha, so the pipe does
  // the work within the same call. The sink sees the original as request 0 and the rewritten image
  // as request 1.
  EXPECT_EQ(t.Offer("img", ODL_SINGLE_TONE, 2, mode), 0);
  ASSERT_EQ(t.sink->offers.size(), 2u);
  EXPECT_EQ(t.sink->offers[1].request, 1u);
  EXPECT_EQ(t.sink->offers[1].mode.alpha, ODL_ALPHA_PREMULTIPLIED);
  // Line-interleaved: two colour bytes, then two alpha bytes. 100 under alpha 128 gives 50, and
  // 255 under alpha 255 gives 254 and not 255, which agrees with (255 * 255 + 128) / 256 rounded
  // down.
  t.Send({255, 100, 255, 128}, 4);
  EXPECT_EQ(t.sink->images.back().data, (std::vector<uint8_t>{254, 50, 255, 128}));
  // Two rewritten images in a row get the same colorant and colour numbers.
  const auto first = t.sink->offers[1].mode.colorIndex;
  t.sink->log.clear();
  // Numbers for rewritten images do not grow from image to image: the second offer reuses 4 and
  // declares it again, although 4 was already used for the first.
  EXPECT_EQ(t.Offer("img", ODL_SINGLE_TONE, 2, mode), 0);
  EXPECT_EQ(t.sink->offers.back().mode.colorIndex, first);
  EXPECT_EQ(t.sink->log.front(), "DefColorant 4 process Cyan");
}

TEST(SimpleImagePipe, ColourRequestsGoBackToTheProducerFirst) {
  PipeTest t;
  // A second colour made of colorant 1 alone, so that an image using colours 1 and 4 has one
  // colorant in two planes.
  t.Colour(4, {1}, {100});
  t.sink->script = [](const SinkOffer& o, RequestedDataMode*) {
    return o.planes == 2 ? int32_t(ODL_RequestSimplifyColorantsInColors) : 0;
  };
  const uint32_t idx[2] = {1, 4};  // the same colorant in both planes
  const OfferedDataMode mode = Mode(1, 2, 8, ODL_ALPHA_NONE, ODL_LINE_INTERLEAVED, ODL_BASIC, idx);
  // Colour requests return to the producer even without a requested mode, unlike the alpha
  // request, which the pipe takes on at once in that situation.
  EXPECT_EQ(t.Offer("img", ODL_SINGLE_TONE, 2, mode), ODL_RequestSimplifyColorantsInColors);
  EXPECT_EQ(t.sink->offers.size(), 1u);
  EXPECT_EQ(t.Offer("img", ODL_SINGLE_TONE, 2, mode, nullptr, 1), 0);
  EXPECT_EQ(t.sink->offers.back().planes, 1u);
  EXPECT_EQ(t.sink->offers.back().name, "img-col(1+0,0,0)");
  // The planes are {10, 200} and {50, 20}. They are merged into one that holds the larger value of
  // each pixel: 50 and then 200.
  t.Send({10, 200, 50, 20}, 1);
  EXPECT_EQ(t.sink->images.back().data, (std::vector<uint8_t>{50, 200}));
}

TEST(SimpleImagePipe, AnotherInstanceWithoutProducerModeIsRefused) {
  PipeTest t;
  MessageLog log(t.env);
  // A positive result means acceptance, and the flag asks for the same image once more. Only the
  // producer can send it again, and the pipe can tell it so only through the requested mode.
  t.sink->script = [](const SinkOffer&, RequestedDataMode* r) {
    r->anotherInstance = 1;
    return 5;
  };
  const OfferedDataMode mode = Mode(1, 2, 8, ODL_ALPHA_NONE, ODL_LINE_INTERLEAVED, ODL_BASIC, t.index);
  EXPECT_EQ(t.Offer("img", ODL_SINGLE_TONE, 1, mode), -1);
  // The sink had already accepted the image, so the pipe must close it and flush it with the
  // number 5 before reporting -1.
  EXPECT_EQ(t.sink->images.back().ends, 1);
  EXPECT_EQ(t.sink->flushes, (std::vector<std::pair<int32_t, uint32_t>>{{ODL_OBJ_IMAGE, 5}}));
  EXPECT_TRUE(log.Has("Unable to to repeat image <img> more than once"));
  RequestedDataMode producer = ODL_DefaultRequestedMode(mode);
  // With a record to write to, the flag reaches the producer and the sink's 5 is returned
  // unchanged.
  EXPECT_EQ(t.Offer("img", ODL_SINGLE_TONE, 1, mode, &producer), 5);
  EXPECT_EQ(producer.anotherInstance, 1);
}

TEST(SimpleImagePipe, ChainedRequestsOfOneImage) {
  // De-indexing, then pixel interleaving, then planes of interest, all done by the pipe.
  PipeTest t;
  ColorantAttributes a{1, 0};
  t.pipe->DefColorant(5, "$display", "Red", &a);
  t.pipe->DefColorant(6, "$display", "Green", &a);
  // Colorant lists end with 0, so this list names two colorants, and the intensity arrays have one
  // percentage for each.
  const int32_t rg[3] = {5, 6, 0};
  const double c1[2] = {100, 0}, c2[2] = {0, 100}, c3[2] = {50, 50}, c4[2] = {100, 100};
  // Redefines colours 1 to 3 of the fixture and adds 4, forming a four-entry palette: Red, Green,
  // half of both, and full both.
  t.pipe->DefColor(1, rg, c1);
  t.pipe->DefColor(2, rg, c2);
  t.pipe->DefColor(3, rg, c3);
  t.pipe->DefColor(4, rg, c4);
  t.sink->script = [](const SinkOffer& o, RequestedDataMode* r) -> int32_t {
    if (o.type == ODL_INDEXED) return ODL_RequestImageTypeChange;
    if (o.mode.organisation != ODL_PIXEL_INTERLEAVED) {
      r->organisation = ODL_PIXEL_INTERLEAVED;
      return ODL_RequestDataOrganisationChange;
    }
    return 0;
  };
  // Only the first palette colour is given. With 2-bit indices the palette covers colours 1 to 4,
  // so they must be numbered without gaps.
  const uint32_t idx[1] = {1};
  const OfferedDataMode mode = Mode(1, 4, 2, ODL_ALPHA_NONE, ODL_LINE_INTERLEAVED, ODL_BASIC, idx);
  EXPECT_EQ(t.Offer("pal", ODL_INDEXED, 1, mode), ODL_RequestImageTypeChange);  // back to the producer first
  t.sink->log.clear();
  EXPECT_EQ(t.Offer("pal", ODL_INDEXED, 1, mode, nullptr, 1), 0);
  const SinkOffer& o = t.sink->offers.back();
  EXPECT_EQ(o.planes, 2u);
  EXPECT_EQ(o.mode.organisation, ODL_PIXEL_INTERLEAVED);
  // Number 1 came with the producer's second offer and stands for the de-indexed image. The
  // pixel-interleaving request was then met inside the pipe, which raised the number to 2.
  EXPECT_EQ(o.request, 2u);
  // 0x1B is 00 01 10 11 in binary. The four palette entries become the Red and Green pairs 255 0,
  // 0 255, 128 128 and 255 255.
  t.Send({0x1B}, 1);  // indices 0 1 2 3
  EXPECT_EQ(t.sink->images.back().data, (std::vector<uint8_t>{255, 0, 0, 255, 128, 128, 255, 255}));
}

}  // namespace

namespace {

// Request chains of one image: the next component asks in turn, the producer re-sends what
// it leaves to the pipe, and the rewritten pixels come out.
TEST(SimpleImagePipe, RequestChainsAsCases) {
  using Step = std::function<int32_t(RequestedDataMode*)>;
  // Each of these helpers returns a closure that outlives the call, so the argument has to be
  // captured by value.
  auto organisation = [](int32_t o) -> Step {
    return [o](RequestedDataMode* r) {
      r->organisation = o;
      return int32_t(ODL_RequestDataOrganisationChange);
    };
  };
  auto alpha = [](int32_t a) -> Step {
    return [a](RequestedDataMode* r) {
      r->alpha = a;
      return int32_t(ODL_RequestAlphaPlaneChange);
    };
  };
  auto poi = [](std::vector<uint32_t> p) -> Step {
    return [p](RequestedDataMode* r) {
      // The record exposes the map through a pointer to const, so the answer is written by casting
      // that away. The list must not hold more entries than the offered image has planes: four at
      // first, three once alpha is dropped.
      for (size_t i = 0; i < p.size(); ++i) const_cast<uint32_t*>(r->planesOfInterest)[i] = p[i];
      return int32_t(ODL_RequestPlanesOfInterest);
    };
  };
  auto type = [](int32_t t) -> Step {
    return [t](RequestedDataMode* r) {
      r->dataType = t;
      return int32_t(ODL_RequestDataTypeChange);
    };
  };
  auto code = [](int32_t c) -> Step { return [c](RequestedDataMode*) { return c; }; };
  // Cyan, magenta, yellow and a normal alpha plane, two pixels, pixel-interleaved.
  const std::vector<uint8_t> data = {10, 20, 30, 200, 40, 50, 60, 100};
  struct Case {
    const char* what;
    std::vector<Step> steps;
    uint32_t planes;
    std::string name;
    std::vector<uint8_t> want;
  } cases[] = {
      {"line-interleaved", {organisation(ODL_LINE_INTERLEAVED)}, 4, "img", {10, 40, 20, 50, 30, 60, 200, 100}},
      {"alpha dropped, then line-interleaved",
       {alpha(ODL_ALPHA_NONE), organisation(ODL_LINE_INTERLEAVED)},
       3,
       "img-noalpha",
       {10, 40, 20, 50, 30, 60}},
      {"premultiplied", {alpha(ODL_ALPHA_PREMULTIPLIED)}, 4, "img", {8, 16, 23, 200, 16, 20, 23, 100}},
      {"cyan and magenta swapped", {poi({2, 1, 3, 4})}, 4, "img-poi(2,1,3,4)", {20, 10, 30, 200, 50, 40, 60, 100}},
      {"alpha dropped, then magenta alone",
       {alpha(ODL_ALPHA_NONE), poi({0, 1, 0})},
       1,
       "img-noalpha-poi(0,1,0)",
       {20, 50}},
      {"swapped, then alpha dropped: a new request after the planes of interest",
       {poi({2, 1, 3, 4}), alpha(ODL_ALPHA_NONE)},
       3,
       "img-poi(2,1,3,4)-noalpha",
       {20, 10, 30, 50, 40, 60}},
      {"inverted, then line-interleaved",
       {type(ODL_BASIC_INVERTED), organisation(ODL_LINE_INTERLEAVED)},
       4,
       "img",
       {245, 215, 235, 205, 225, 195, 200, 100}},
      {"line-interleaved asked twice",
       {organisation(ODL_LINE_INTERLEAVED), organisation(ODL_PIXEL_INTERLEAVED)},
       4,
       "img",
       data},
      {"image type change of a plane image: nobody can", {code(ODL_RequestImageTypeChange)}, 4, "img", data},
      {"region: nobody can, offered again", {code(ODL_RequestRegionOfInterest)}, 4, "img", data},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    PipeTest t;
    // Counts across the producer's repeated offers, so a step that was handed back to the producer
    // is not asked a second time when the image returns.
    size_t next = 0;
    t.sink->script = [&](const SinkOffer&, RequestedDataMode* r) -> int32_t {
      return next < c.steps.size() ? c.steps[next++](r) : 0;
    };
    const uint32_t idx[3] = {1, 2, 3};
    const OfferedDataMode mode = Mode(1, 2, 8, ODL_ALPHA_NORMAL, ODL_PIXEL_INTERLEAVED, ODL_BASIC, idx);
    // Starts below -1 so that the loop runs at least once. Values under -1 are requests handed
    // back to the producer; 0 is acceptance and -1 refusal, and both end the loop.
    int32_t result = -2;
    // Plays a producer that meets no request: it re-sends the same image with the next request
    // number. The limit of 10 keeps a faulty chain from running on.
    for (uint32_t request = 0; request < 10 && result < -1; ++request)
      result = t.Offer("img", ODL_SINGLE_TONE, 4, mode, nullptr, request);
    ASSERT_EQ(result, 0);
    t.Send(data, 4);
    ASSERT_EQ(t.sink->images.size(), 1u);
    EXPECT_EQ(t.sink->images[0].offer.planes, c.planes);
    EXPECT_EQ(t.sink->images[0].offer.name, c.name);
    EXPECT_EQ(t.sink->images[0].data, c.want);
    EXPECT_EQ(t.sink->images[0].ends, 1);
    // Holds even for requests that nobody can meet: they leave the image unchanged but still use
    // up a round.
    EXPECT_EQ(t.sink->offers.back().request, c.steps.size());  // one round per request
  }
}

TEST(SimpleImagePipe, RequestsThatChangeNothingKeepTheProducersColours) {
  PipeTest t;
  int step = 0;
  t.sink->script = [&](const SinkOffer&, RequestedDataMode* r) -> int32_t {
    if (step++ == 2) return 0;
    // step has already been incremented, so 1 marks the first call, which asks for line
    // interleaving. The second asks for pixel interleaving, the layout the producer sent, and the
    // third accepts.
    r->organisation = step == 1 ? ODL_LINE_INTERLEAVED : ODL_PIXEL_INTERLEAVED;
    return ODL_RequestDataOrganisationChange;
  };
  // Deliberately out of order, so the producer's numbers cannot be mistaken for a fresh run.
  const uint32_t idx[3] = {3, 1, 2};
  const OfferedDataMode mode = Mode(1, 1, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, idx);
  t.sink->log.clear();
  EXPECT_EQ(t.Offer("img", ODL_SINGLE_TONE, 3, mode), 0);
  EXPECT_EQ(t.sink->offers.back().request, 2u);
  // Once the two organisation requests cancel out, the image equals the producer's again and gets
  // back the numbers 3, 1, 2 in place of the temporary 4, 5, 6.
  EXPECT_EQ(t.sink->offers.back().mode.colorIndex, (std::vector<uint32_t>{3, 1, 2}));
  EXPECT_EQ(t.sink->offers[1].mode.colorIndex, (std::vector<uint32_t>{4, 5, 6}));  // rewritten in between
  t.Send({1, 2, 3}, 3);
  EXPECT_EQ(t.sink->images.back().data, (std::vector<uint8_t>{1, 2, 3}));
}

// A next component that hands out itself as the store of proc definitions and notes options.
class ProcSink : public ImageSink {
 public:
  using ImageSink::ImageSink;
  uint32_t GblDefProc(const char* kind, VURO_Object*, ODL_TBase** body) override {
    log.push_back(std::string("GblDefProc ") + kind);
    // The added reference belongs to the caller, who has to release the body; a caller that does
    // not want it passes null.
    if (body) *body = ODL_ConsumerAddRef(this);
    return 17;
  }
  void EndGblDefProc(uint32_t) override { log.push_back("EndGblDefProc"); }
  void Option(const char* name, const void* value, int32_t type) override {
    // The base class still handles the option, so logging it here does not alter how the component
    // behaves.
    ODL_TBase::Option(name, value, type);
    log.push_back(std::string("Option ") + name);
  }
};

TEST(SimpleImagePipe, ProcDefinitionsAndReset) {
  // The test holds a reference of its own to the environment, sink and pipe, and each component is
  // handed a further one. That keeps the objects valid for the checks until the releases at the
  // end.
  ODL_TEnvironment* env = ODL_ContextAddRef(new ODL_TEnvironment());
  auto* sink = static_cast<ProcSink*>(ODL_ConsumerAddRef(new ProcSink(ODL_ContextAddRef(env))));
  ODL_TPipeSimpleImage* pipe = ODL_SimpleImageCreate(ODL_ContextAddRef(env));
  pipe->Link(ODL_ConsumerAddRef(sink));
  sink->log.clear();
  ODL_TBase* body = nullptr;
  EXPECT_EQ(pipe->GblDefProc("odlduouncoloredpattern", nullptr, &body), 17u);
  EXPECT_EQ(body, sink);  // straight from the next component
  ODL_ConsumerRelease(body);
  body = nullptr;
  EXPECT_EQ(sink->log, (std::vector<std::string>{"GblDefProc odlduouncoloredpattern"}));
  sink->log.clear();
  // For this kind the pipe puts itself in as the body, so the procedure's content passes through
  // it. The next component is still told of the definition and its number 17 is returned.
  EXPECT_EQ(pipe->GblDefProc("odlduopattern", nullptr, &body), 17u);
  EXPECT_EQ(body, pipe);
  EXPECT_EQ(sink->log, (std::vector<std::string>{"GblDefProc odlduopattern", "Option REGISTER_CC"}));
  pipe->EndGblDefProc(17);
  // The body is the pipe with an extra reference, so this release leaves the pipe alive for the
  // checks that follow.
  ODL_ConsumerRelease(body);
  // Reset: the largest numbers seen start again from 0.
  ColorantAttributes a{1, 0};
  pipe->DefColorant(9, "process", "Cyan", &a);
  const int32_t c[2] = {9, 0};
  const double v[1] = {100};
  // Using colour 5 is enough to raise the largest colour number; no DefColor has to come first.
  pipe->SetColor(5, c, v);
  EXPECT_EQ(pipe->MaxColorant(), 9);
  EXPECT_EQ(pipe->MaxColor(), 5u);
  pipe->Reset();
  EXPECT_EQ(pipe->MaxColorant(), 0);
  EXPECT_EQ(pipe->MaxColor(), 0u);
  EXPECT_STREQ(pipe->ClassName(), "ODL_TPipeSimpleImage");
  EXPECT_STREQ(pipe->Version(), "2.1");
  ODL_ConsumerRelease(pipe);
  ODL_ConsumerRelease(sink);
  ODL_ContextRelease(env);
}

}  // namespace
