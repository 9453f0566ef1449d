// The colour-conversion pipe: transparency when off, process, spot, registration and technical
// colorants converted to CMYK, RGB and Gray, the page-device separation inks, the background,
// external objects, the palette and pixel paths of images (the pixel path against lcms2 on the
// same profiles) and the messages of the pipe.
#include "odl/odl_colorconversionpipeclass.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "colour_test_support.h"
#include "odl/colorprocessor.h"
#include "odl/zrm_function.h"
#include "odl/zrm_shading.h"
#include "odl_test_support.h"
#include "vuro/array_baseclass.h"
#include "vuro/pagedevice_baseclass.h"

namespace {

// Recorded operations and the strings built by Expected both format numbers through OpNumber, so
// equal values also compare equal as text.
std::string Num(double v) { return OpNumber(v); }

// The next component: the operations that matter as lines, and the image data it receives.
class Sink : public ODL_TBase {
 public:
  explicit Sink(ODL_TEnvironment* env) : ODL_TBase(env) {
    const int32_t all = 8191;
    Option("REGISTER_CC", &all, ODL_TYPE_INT);
  }
  std::vector<std::string> ops;
  std::vector<uint8_t> data;
  std::vector<std::vector<double>> defined;  // values of DefColor, by index - 1
  int32_t imageAnswer = 0;
  bool askAnotherInstance = false;  // the answer asks the producer for another instance
  RequestedDataMode lastRequest{};
  // A shallow copy: its colorIndex still points at the caller's array, so tests read the indices
  // from lastIndex instead.
  OfferedDataMode lastOffer{};
  std::string lastImageName;
  uint32_t lastPlanes = 0;
  int32_t lastType = 0;
  std::vector<uint32_t> lastIndex;

  void Add(std::string s) { ops.push_back(std::move(s)); }
  // The base class is called first so that its own state stays up to date. A null kind or name is
  // recorded as "-", because a null pointer must not reach the string concatenation.
  void DefColorant(int32_t i, const char* kind, const char* name, const ColorantAttributes* a) override {
    ODL_TBase::DefColorant(i, kind, name, a);
    Add("DefColorant " + std::to_string(i) + " " + (kind ? kind : "-") + "/" + (name ? name : "-"));
  }
  // Colour indices count from 1, so DefColor 5 lands in defined[4]; an index below 1 appears in
  // ops but gets no row. Values are stored by their position in the list, not by colorant number,
  // and the list ends at the first 0 or after four entries.
  void DefColor(int32_t i, const int32_t* c, const double* v) override {
    ODL_TBase::DefColor(i, c, v);
    Add("DefColor " + std::to_string(i) + " " + OpColour(c, v));
    if (i >= 1) {
      // The table only grows, so defining a low index after a high one keeps the higher rows.
      if (defined.size() < size_t(i)) defined.resize(size_t(i));
      std::vector<double>& row = defined[size_t(i - 1)];
      // Starting from four zeros keeps a redefinition with fewer colorants from leaving old values
      // behind.
      row.assign(4, 0);
      for (int k = 0; k < 4 && c[k]; ++k) row[size_t(k)] = v[k];
    }
  }
  void SetColor(int32_t n, const int32_t* c, const double* v) override {
    ODL_TBase::SetColor(n, c, v);
    Add("SetColor " + std::to_string(n) + " " + OpColour(c, v));
  }
  uint32_t GblDefScreen(const char* name, double f, double a, const char* spot) override {
    Add("Screen");
    return ODL_TBase::GblDefScreen(name, f, a, spot);
  }
  // The colour of the shading received, at t = 0, 0.25, 0.5, 0.75 and 1 of its function.
  std::vector<std::vector<double>> shadingColours;
  int shadingComponents = 0;
  // The shading is sampled before the base class receives it, so the recorded colours do not
  // depend on what the base does with it. A null shading records zero components and no colours.
  void SetShadingColor(ZRMShading* shading, const double m[6]) override {
    Add("SetShadingColor");
    shadingColours.clear();
    shadingComponents = shading ? shading->GetNumberOfColorComponents() : 0;
    // Sampling needs exactly one function that yields all components. With a null shading or
    // several functions shadingColours stays empty, which the shading test notices by expecting
    // five rows.
    for (int i = 0; shading && shading->GetNumberOfFunctions() == 1 && i <= 4; ++i) {
      const double t = i / 4.0;
      // Evaluate writes one value per component, hence a buffer of that size: four for CMYK, one
      // for Gray.
      std::vector<double> out(size_t(shadingComponents), 0);
      shading->GetFunction(0)->Evaluate(&t, out.data());
      shadingColours.push_back(out);
    }
    ODL_TBase::SetShadingColor(shading, m);
  }
  void GstateSave() override {
    ODL_TBase::GstateSave();
    Add("GstateSave");
  }
  void GstateRestore() override {
    ODL_TBase::GstateRestore();
    Add("GstateRestore");
  }
  // Records the offer without calling the base class and answers with imageAnswer. Type, planes
  // and bits go into ops; the rest is kept in the last... members, which each new image
  // overwrites.
  int32_t ObjectImage(uint32_t, const char* name, int32_t type, const double*, uint32_t planes, uint32_t, uint32_t,
                      const OfferedDataMode* offered, RequestedDataMode* requested, const ImageHints*) override {
    lastImageName = name ? name : "";
    lastPlanes = planes;
    lastType = type;
    lastOffer = *offered;
    lastIndex.clear();
    // A null colorIndex leaves lastIndex empty, so an image without an index can be told from one
    // whose index is given.
    for (uint32_t k = 0; offered->colorIndex && k < planes; ++k) lastIndex.push_back(offered->colorIndex[k]);
    // The flag is set before the copy below, so lastRequest shows the request as the producer's
    // side gets it back.
    if (requested && askAnotherInstance) requested->anotherInstance = 1;
    if (requested) lastRequest = *requested;
    Add("ObjectImage " + std::to_string(type) + " " + std::to_string(planes) + " " +
        std::to_string(offered->bitsPerSample));
    return imageAnswer;
  }
  // Bytes are appended, so data runs on across images and across chunks of one image until a test
  // clears it.
  void Binary(int64_t length, const void* bytes) override {
    const auto* b = static_cast<const uint8_t*>(bytes);
    data.insert(data.end(), b, b + length);
  }
  void EndObjectImage() override { Add("EndObjectImage"); }
  int32_t ObjectExternal(const char* name, const double*, int32_t, int32_t, const ColorantRemap* remap,
                         ExternalHints*) override {
    // The remap is noted by its presence alone; a test sees from the missing " remap" that none
    // was passed on.
    Add(std::string("ObjectExternal ") + (name ? name : "-") + (remap ? " remap" : ""));
    return 0;
  }
  int32_t ObjectLineart(uint32_t, double, double, LineartHints*) override {
    Add("ObjectLineart");
    // This answer is the object's id. The background test expects to find it again in "FlushObject
    // 1 3", so changing it here means changing it there.
    return 3;
  }
  void Moveto(double x, double y) override { Add("Moveto " + Num(x) + " " + Num(y)); }
  void Lineto(double x, double y) override { Add("Lineto " + Num(x) + " " + Num(y)); }
  void ClosePath() override { Add("ClosePath"); }
  void Render(int32_t mode) override { Add("Render " + std::to_string(mode)); }
  void FlushObject(int32_t kind, uint32_t id) override {
    Add("FlushObject " + std::to_string(kind) + " " + std::to_string(id));
  }
  void JobInfo(const char* key, void* value, int32_t type) override {
    // The value is read as a C string for the two text types alone; other types may carry a null
    // pointer or binary data, as the "PREVIEW" message does.
    Add(std::string("JobInfo ") + key +
        (type == ODL_TYPE_TEXT || type == ODL_TYPE_TEXT2 ? std::string(" ") + static_cast<const char*>(value)
                                                         : std::string()));
    ODL_TBase::JobInfo(key, value, type);
  }
  // Each operation ends with a newline, so one expected string such as
  // "EndObjectImage\nGstateRestore" can check that two operations follow each other directly.
  std::string Ops() const {
    std::string s;
    for (const std::string& op : ops) s += op + "\n";
    return s;
  }
  // A plain substring search: the start of a line is enough for a match, so "SetColor 1 1:100" is
  // also found in a line that goes on with further colorants.
  bool Has(const std::string& part) const { return Ops().find(part) != std::string::npos; }
};

// The colour database is opened once for the whole suite, not per test. When it could not be
// opened each test is skipped in SetUp, before its body creates a pipe.
class ColourConversionPipe : public testing::Test {
 protected:
  static void SetUpTestSuite() { ColourDatabase::Open(); }
  static void TearDownTestSuite() { ColourDatabase::Close(); }
  void SetUp() override {
    if (!ColourDatabase::opened()) GTEST_SKIP() << "colour database not available";
  }
};

// One pipe linked to a Sink, with the job and page already begun. Tests drive the pipe and read
// the result from the sink and the log.
struct Chain {
  // Declared first because the initialiser of log uses it; members are initialised in the order of
  // their declaration.
  ODL_TEnvironment* env = ODL_ContextAddRef(new ODL_TEnvironment());
  Sink* sink;
  ODL_TPipeColorConversion* pipe;
  MessageLog log{env};
  // output: -1 off, 0 CMYK, 1 RGB, 2 Gray; the page device filled before the job starts.
  explicit Chain(int32_t output, const std::function<void(VURO_Object*)>& pageDevice = nullptr,
                 const char* destination = nullptr) {
    ODL_PrepareEnvironment(nullptr, nullptr, env);
    // The sink gets an environment reference of its own, while the one in env stays with the
    // Chain.
    sink = static_cast<Sink*>(ODL_ConsumerAddRef(new Sink(ODL_ContextAddRef(env))));
    pipe = ODL_TPipeColorConversion_Create(ODL_ContextAddRef(env));
    pipe->Option("CCPOUTPUTCOLORSPACE", &output, ODL_TYPE_INT);
    const int32_t intent = 2;
    pipe->Option("CCPCMSRINTENT", &intent, ODL_TYPE_INT);
    // RGB and Gray outputs each get a destination by default. For CMYK and for off no CCPCMSDST is
    // sent, which leaves the pipe's own setting; the OUTPUTINTENT check sees it as "crom_offs".
    if (!destination) destination = output == 1 ? "calibrator" : output == 2 ? "crom_offs_k" : nullptr;
    if (destination) pipe->Option("CCPCMSDST", destination, ODL_TYPE_TEXT2);
    // A further reference is taken for the link, so that the Chain still owns one to give back in
    // its destructor.
    pipe->Link(ODL_ConsumerAddRef(sink));
    if (pageDevice) pageDevice(VURO_PdGetDict(sink->GetPageDevice()));
    pipe->JobStructure(ODL_BEGINJOB, nullptr, 0);
    pipe->JobStructure(ODL_BEGINPAGE, nullptr, 0);
    // Whatever the start of the job and page sent is dropped, so tests can count operations from
    // zero. The log is kept, since messages about the page device arise during that start.
    sink->ops.clear();
  }
  // The pipe is released before the sink it sends to, and the environment after both of them.
  ~Chain() {
    ODL_ConsumerRelease(pipe);
    ODL_ConsumerRelease(sink);
    ODL_ContextRelease(env);
  }
  // Defines colorant index and sets colour number to value percent of it. The two numbers are
  // separate: Colour(2, 3, "process", "Magenta", 100) makes colour 2 out of colorant 3, and image
  // planes refer to the colour, here 2.
  void Colour(int32_t number, int32_t index, const char* book, const char* name, double value) {
    pipe->DefColorant(index, book, name, nullptr);
    const int32_t c[2] = {index, 0};
    const double v[2] = {value, 0};
    pipe->SetColor(number, c, v);
  }
  // The processor's own conversion of one ink set.
  std::vector<double> Direct(const std::vector<const char*>& books, const std::vector<const char*>& inks,
                             const std::vector<double>& values, int32_t destination) {
    std::vector<const char*> b = books, i = inks;
    // The lists passed to the processor end with a null pointer, which is why copies are made and
    // extended.
    b.push_back(nullptr);
    i.push_back(nullptr);
    const int32_t id = CP_RegisterInkSet(pipe->Processor(), b.data(), i.data());
    // Starting from the output's paper, as the pipe does.
    std::vector<double> out(4, destination == kCP_InkSetRGB ? 100 : 0);
    // The processor's answer as it left it (the pipe uses those values on a failure too).
    CP_ConvertColor(pipe->Processor(), id, values.data(), destination, out.data());
    return out;
  }
};

// Output colorants are numbered from 1 whatever the input used: Expected(1, {100, 100, 100}, 3)
// gives "SetColor 1 1:100 2:100 3:100". The count may be smaller than values, which drops the
// unused entries of Direct's result.
std::string Expected(int32_t number, const std::vector<double>& values, int32_t count) {
  std::string s = "SetColor " + std::to_string(number) + " ";
  for (int32_t k = 0; k < count; ++k) s += (k ? " " : "") + std::to_string(k + 1) + ":" + Num(values[size_t(k)]);
  return s;
}

}  // namespace

// Off: every operation of a stream passes unchanged, apart from "PREVIEW" and the separation keys.
TEST_F(ColourConversionPipe, OffIsTransparent) {
  // The same calls go to the pipe and to a bare Sink, so the second recording serves as the
  // reference and no expected text has to be written out.
  auto run = [](ODL_TBase* head) {
    head->DefColorant(1, "process", "Cyan", nullptr);
    head->DefColorant(2, "Book", "Spot", nullptr);
    const int32_t c[3] = {1, 2, 0};
    const double v[3] = {30, 70, 0};
    head->SetColor(1, c, v);
    head->DefColor(4, c, v);
    head->GblDefScreen("Round", 100, 45, nullptr);
    head->Moveto(1, 2);
    head->Lineto(3, 4);
    head->ClosePath();
    head->Render(ODL_EO_FILL);
  };
  Chain chain(-1);
  ODL_TEnvironment* env = ODL_ContextAddRef(new ODL_TEnvironment());
  ODL_PrepareEnvironment(nullptr, nullptr, env);
  // The reference sink has its own environment, so nothing the pipe defined in the chain's
  // environment can influence it.
  Sink* direct = static_cast<Sink*>(ODL_ConsumerAddRef(new Sink(ODL_ContextAddRef(env))));
  run(chain.pipe);
  run(direct);
  EXPECT_EQ(chain.sink->Ops(), direct->Ops());
  ODL_ConsumerRelease(direct);
  ODL_ContextRelease(env);
  // Sent after the two recordings were compared, because the reference sink does not receive it.
  chain.pipe->JobInfo("PREVIEW", nullptr, ODL_TYPE_MEMORY);
  EXPECT_FALSE(chain.sink->Has("PREVIEW"));
  VURO_Object* dict = VURO_PdGetDict(chain.pipe->GetPageDevice());
  for (const char* key : {"SeparationZRInkNames", "SeparationZRGroupNames", "SeparationColorSimulations"}) {
    void* value = nullptr;
    int32_t kind = 0;
    EXPECT_EQ(VURO_DiGetStringKey(dict, &value, &kind, key), 0) << key;
  }
}

// Colours of every kind of colorant to the three output spaces, against the processor's own
// conversion of the same ink set.
TEST_F(ColourConversionPipe, ColoursOfEveryColorantKind) {
  struct Case {
    int32_t output;
    // The pipe's output numbers and the processor's ink set numbers run in opposite directions:
    // output 0 goes with ink set 3 and four values, output 1 with set 2 and three, output 2 with
    // set 1 and one.
    int32_t count, inkSet;
    std::vector<double> white;
  } cases[] = {{0, 4, 3, {0, 0, 0, 0}}, {1, 3, 2, {100, 100, 100}}, {2, 1, 1, {0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE("output " + std::to_string(c.output));
    Chain chain(c.output);
    // A DeviceCMYK colour: the output colorants are already defined for the page.
    const char* const process[] = {"Cyan", "Magenta", "Yellow", "Black"};
    // Numbers 10 to 13 differ from the output's 1 to 4, so a pipe that passed the input numbers
    // through would fail the comparison.
    for (int32_t k = 0; k < 4; ++k) chain.pipe->DefColorant(10 + k, "process", process[k], nullptr);
    const int32_t cmyk4[5] = {10, 11, 12, 13, 0};
    const double cmykValues[5] = {20, 40, 60, 10, 0};
    chain.pipe->SetColor(1, cmyk4, cmykValues);
    // Exactly one operation may arrive: the four input colorants are taken in by the pipe and must
    // not be defined downstream.
    ASSERT_EQ(chain.sink->ops.size(), 1u) << chain.sink->Ops();
    EXPECT_EQ(chain.sink->ops.back(),
              Expected(1,
                       chain.Direct({"process", "process", "process", "process"},
                                    {"Cyan", "Magenta", "Yellow", "Black"}, {20, 40, 60, 10}, c.inkSet),
                       c.count));
    // Direct starts from the paper values, so a conversion that failed on both sides would compare
    // equal. Requiring something other than paper rules that out.
    EXPECT_NE(chain.sink->ops.back(), Expected(1, c.white, c.count));
    // A spot with a process simulation, as a Separation colour.
    chain.pipe->DefColorant(2, "Inks", "Orange", nullptr);
    const char* const cmyk[] = {"Cyan", "Magenta", "Yellow", "Black", nullptr};
    const double orange[] = {0, 60, 100, 0};
    // The values run parallel to the names: full Orange is simulated by 60 Magenta and 100 Yellow.
    // The colour set below uses half of the ink.
    chain.pipe->DefColorantSimulation(2, "process", cmyk, orange);
    const int32_t spot[2] = {2, 0};
    const double half[2] = {50, 0};
    chain.pipe->SetColor(2, spot, half);
    EXPECT_EQ(chain.sink->ops.back(), Expected(2, chain.Direct({"Inks"}, {"Orange"}, {50}, c.inkSet), c.count));
    // A DeviceN colour of a process ink and the spot.
    chain.pipe->DefColorant(1, "process", "Cyan", nullptr);
    const int32_t deviceN[3] = {1, 2, 0};
    // Values follow the order of the colorant list, so this is 20 of Cyan and 50 of Orange.
    const double mix[3] = {20, 50, 0};
    chain.pipe->SetColor(3, deviceN, mix);
    EXPECT_EQ(chain.sink->ops.back(),
              Expected(3, chain.Direct({"process", "Inks"}, {"Cyan", "Orange"}, {20, 50}, c.inkSet), c.count));
    // Registration and an empty colour are the paper; one $display colorant sends nothing.
    chain.Colour(4, 3, "$special", "Registration", 100);
    EXPECT_EQ(chain.sink->ops.back(), Expected(4, c.white, c.count));
    // The terminator comes first, so the colour has no colorants and the null values pointer has
    // nothing to supply.
    const int32_t none[1] = {0};
    chain.pipe->SetColor(5, none, nullptr);
    EXPECT_EQ(chain.sink->ops.back(), Expected(5, c.white, c.count));
    const size_t before = chain.sink->ops.size();
    chain.Colour(6, 4, "$display", "Red", 100);
    EXPECT_EQ(chain.sink->ops.size(), before);
    // Technical None paints nothing.
    chain.Colour(1, 5, "$technical", "None", 100);
    chain.pipe->Render(ODL_EO_FILL);
    EXPECT_EQ(chain.sink->ops.back(), "Render 1");
    // Screens are answered but not defined downstream.
    EXPECT_EQ(chain.pipe->GblDefScreen("Round", 100, 45, nullptr), 1u);
    EXPECT_EQ(chain.pipe->GblDefScreen("Round", 100, 45, nullptr), 2u);
    EXPECT_FALSE(chain.sink->Has("Screen"));
  }
}

namespace {
VURO_Object* TextArray(const std::vector<const char*>& texts) {
  VURO_Object* a = VURO_New(VURO_ArrayClass());
  for (const char* t : texts) VURO_ArPutStringCopyAt(a, t, -2);
  return a;
}
// [[space v...] [opacity flag]]
VURO_Object* Simulation(const char* space, const std::vector<double>& values) {
  VURO_Object* colour = VURO_New(VURO_ArrayClass());
  VURO_ArPutStringCopyAt(colour, space, -2);
  for (double v : values) VURO_ArPutDoubleAt(colour, v, -2);
  VURO_Object* extra = VURO_New(VURO_ArrayClass());
  VURO_ArPutDoubleAt(extra, 0, -2);
  const int32_t no = 0;
  VURO_ArPutAt(extra, &no, kVURO_Boolean, -2);
  VURO_Object* e = VURO_New(VURO_ArrayClass());
  VURO_ArPutObjectCopyAt(e, colour, -2);
  VURO_ArPutObjectCopyAt(e, extra, -2);
  return e;
}
// Writes three arrays that belong together by position: entry j of each describes ink j. Names and
// books may differ in length, which the test for mismatched arrays relies on; there are always as
// many simulations as names.
void PageInks(VURO_Object* dict, const std::vector<const char*>& names, const std::vector<const char*>& books,
              bool badSimulation = false) {
  VURO_DiPutStringKey(dict, TextArray(names), kVURO_ObjectCopy, "SeparationZRInkNames");
  VURO_DiPutStringKey(dict, TextArray(books), kVURO_ObjectCopy, "SeparationZRGroupNames");
  VURO_Object* sims = VURO_New(VURO_ArrayClass());
  // With badSimulation the first entry names DeviceCMYK but carries three values instead of four.
  // The other entries stay valid, so one bad entry can be tested among good ones.
  for (size_t j = 0; j < names.size(); ++j)
    VURO_ArPutObjectCopyAt(
        sims, badSimulation && j == 0 ? Simulation("DeviceCMYK", {1, 0, 0}) : Simulation("DeviceRGB", {1, 0.5, 0}), -2);
  VURO_DiPutStringKey(dict, sims, kVURO_ObjectCopy, "SeparationColorSimulations");
}
}  // namespace

// With page inks every colour is a mix of exactly those inks: colorants outside them are
// reported and ignored, Registration raises every ink, two colorants of one ink take the larger.
TEST_F(ColourConversionPipe, PageDeviceInksMakeEveryColourTheirMix) {
  const std::vector<const char*> names = {"Cyan", "Magenta", "Orange"}, books = {"process", "process", "Inks"};
  Chain chain(0, [&](VURO_Object* dict) { PageInks(dict, names, books, true); });
  // The malformed first simulation is reported but does not stop the setup: the page ink set is
  // still registered, as the next check shows.
  EXPECT_TRUE(chain.log.Has("Wrong data for \"SeparationColorSimulations\" in PageDevice."));
  ASSERT_NE(chain.pipe->PageInkSet(), 0);
  const int32_t page = chain.pipe->PageInkSet();
  // Values are given in the order of names: Cyan, Magenta, Orange. The returned text is for colour
  // 1, so it can be compared only after a SetColor with number 1.
  auto direct = [&](std::vector<double> values) {
    std::vector<double> out(4, 0);
    CP_ConvertColor(chain.pipe->Processor(), page, values.data(), 3, out.data());
    return Expected(1, out, 4);
  };
  chain.Colour(1, 1, "$special", "Registration", 40);
  EXPECT_EQ(chain.sink->ops.back(), direct({40, 40, 40}));
  chain.pipe->DefColorant(2, "process", "Cyan", nullptr);
  chain.pipe->DefColorant(3, "Inks", "Orange", nullptr);
  // Cyan a second time under another number. In the colour below it brings 50 against 30 from
  // colorant 2, and the ink takes the larger, not the sum of 80. Green is outside the page inks
  // and its 90 is dropped, which leaves {50, 0, 60}.
  chain.pipe->DefColorant(4, "process", "Cyan", nullptr);
  chain.pipe->DefColorant(5, "Other", "Green", nullptr);
  const int32_t c[5] = {2, 3, 4, 5, 0};
  const double v[5] = {30, 60, 50, 90, 0};
  chain.pipe->SetColor(1, c, v);
  EXPECT_EQ(chain.sink->ops.back(), direct({50, 0, 60}));
  EXPECT_TRUE(chain.log.Has("Using <Green>/<Other> colorant which is not defined in PageDevice."));
  // An image with a plane of a colorant outside the page inks is refused.
  const int32_t cyan[2] = {2, 0}, green[2] = {5, 0};
  // Both planes use full colours, so a partial percentage, which ImageMessages covers, plays no
  // part in the refusal.
  const double full[2] = {100, 0};
  chain.pipe->SetColor(2, cyan, full);
  chain.pipe->SetColor(3, green, full);
  // These are the colour numbers set just above, not the colorant numbers 2 and 5.
  const uint32_t index[2] = {2, 3};
  const OfferedDataMode offer{1, 4, 8, ODL_ALPHA_NONE, ODL_LINE_INTERLEAVED, ODL_BASIC, index};
  RequestedDataMode request = ODL_DefaultRequestedMode(offer);
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  EXPECT_EQ(chain.pipe->ObjectImage(1, "im", ODL_SINGLE_TONE, identity, 2, 0, 0, &offer, &request, nullptr),
            ODL_RefuseImage);
  EXPECT_TRUE(
      chain.log.Has("Image has colorant <Green>/<Other> which is not mentioned in PageDevice.  Image <im> skipped."))
      << chain.log.Text();
}

// Arrays of different lengths keep the page ink set.
TEST_F(ColourConversionPipe, PageDeviceArraysOfDifferentLengths) {
  // Three names against two groups cannot be paired, so no page ink set comes about and its id
  // stays 0.
  Chain bad(0, [&](VURO_Object* dict) { PageInks(dict, {"A", "B", "C"}, {"x", "y"}); });
  EXPECT_TRUE(bad.log.Has("Number of ZR Inks and Groups does not match"));
  EXPECT_EQ(bad.pipe->PageInkSet(), 0);
}

// The background, external objects and the option messages.
TEST_F(ColourConversionPipe, BackgroundExternalsAndOptions) {
  Chain chain(0, [](VURO_Object* dict) {
    VURO_Object* size = VURO_New(VURO_ArrayClass());
    VURO_ArPutIntAt(size, 595, -2);
    VURO_ArPutIntAt(size, 842, -2);
    VURO_DiPutStringKey(dict, size, kVURO_ObjectCopy, "PageSize");
  });
  const int32_t on = 1;
  // Switched on after the page has begun, so the start of the page in the constructor has drawn no
  // background; erasing the page triggers it.
  chain.pipe->Option("CCPBACKGROUNDSIMUL", &on, ODL_TYPE_BOOLEAN);
  chain.pipe->JobStructure(ODL_ERASEPAGE, nullptr, 0);
  EXPECT_TRUE(
      chain.sink->Has("ObjectLineart\nMoveto 0 0\nLineto 0 842\nLineto 595 842\nLineto 595 0\nClosePath\n"
                      "Render 2\nFlushObject 1 3\n"))
      << chain.sink->Ops();
  EXPECT_TRUE(chain.sink->Has("SetColor 1 1:0 2:0 3:0 4:0"));
  chain.sink->ops.clear();
  // The option is still on, yet beginning a page must not draw the background. The list was
  // cleared first, because otherwise the rectangle of the erased page would be found again.
  chain.pipe->JobStructure(ODL_BEGINPAGE, nullptr, 0);
  EXPECT_FALSE(chain.sink->Has("ObjectLineart"));

  chain.pipe->DefColorant(5, "B", "Five", nullptr);
  chain.pipe->DefColorant(7, "B", "Seven", nullptr);
  const int32_t from[2] = {5, 0}, to[2] = {7, 0};
  const ColorantRemap remap{from, to};
  chain.pipe->ObjectExternal("a.pdf", nullptr, 1, 1, &remap, nullptr);
  const std::string first = chain.sink->ops.back();
  // The pipe appends "_CCP=" and 32 characters to the name. The exact length also proves that no
  // remap went downstream, since the sink would have added " remap" to the line.
  ASSERT_EQ(first.size(), std::string("ObjectExternal a.pdf_CCP=").size() + 32) << first;
  EXPECT_EQ(first.rfind("ObjectExternal a.pdf_CCP=", 0), 0u);
  // The same file, remap and settings must lead to the same name again, while the changed intent
  // below must lead to another. The suffix thus tells different conversions of one file apart.
  chain.pipe->ObjectExternal("a.pdf", nullptr, 1, 1, &remap, nullptr);
  EXPECT_EQ(chain.sink->ops.back(), first);
  const int32_t intent = 1;
  chain.pipe->Option("CCPCMSRINTENT", &intent, ODL_TYPE_INT);
  chain.pipe->ObjectExternal("a.pdf", nullptr, 1, 1, &remap, nullptr);
  EXPECT_NE(chain.sink->ops.back(), first);

  const int32_t big = 7;
  chain.pipe->Option("CCPOUTPUTCOLORSPACE", &big, ODL_TYPE_INT);
  EXPECT_TRUE(chain.log.Has("Option <CCPOUTPUTCOLORSPACE> value out of bounds in ODL_TPipeColorConversion"));
  chain.pipe->Option("CCPCMSDST", &big, ODL_TYPE_INT);
  EXPECT_TRUE(chain.log.Has("Option <CCPCMSDST> has wrong type in ODL_TPipeColorConversion"));
  // Longer than the pipe keeps for this option: the value is cut and the cut is reported.
  const std::string longName(80, 'x');
  chain.pipe->Option("CCPCMSSRC", longName.c_str(), ODL_TYPE_TEXT2);
  EXPECT_TRUE(chain.log.Has("Truncation of option <CCPCMSSRC> value occured by ODL_TPipeColorConversion"));
  // The text "x" does not get through; the pipe puts its own destination in its place. The
  // CCPCMSDST of the wrong type sent above has not changed that destination.
  chain.pipe->JobInfo("OUTPUTINTENT", const_cast<char*>("x"), ODL_TYPE_TEXT);
  EXPECT_EQ(chain.sink->ops.back(), "JobInfo OUTPUTINTENT crom_offs");
}

namespace {
// The index pointer is stored, not the array, so the array must live as long as the offer is used.
OfferedDataMode Offer(uint32_t rows, uint32_t columns, uint32_t bits, int32_t organisation, int32_t type,
                      const uint32_t* index) {
  return OfferedDataMode{rows, columns, bits, ODL_ALPHA_NONE, organisation, type, index};
}
}  // namespace

// Palette path: one 8-bit plane of a spot, and three 1-bit planes, as Indexed images of the
// per-index conversions.
TEST_F(ColourConversionPipe, PalettePathDefinesOneColourPerSample) {
  Chain chain(0);
  chain.Colour(1, 1, "Inks", "Orange", 100);
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  // No colour index is given. The palette expected below shows that the single plane then takes
  // colour 1, the Orange set above.
  OfferedDataMode offer = Offer(2, 2, 8, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr);
  RequestedDataMode request = ODL_DefaultRequestedMode(offer);
  chain.sink->defined.clear();
  EXPECT_EQ(chain.pipe->ObjectImage(1, "im", ODL_SINGLE_TONE, identity, 1, 0, 0, &offer, &request, nullptr), 0);
  EXPECT_EQ(chain.sink->lastType, ODL_INDEXED);
  EXPECT_EQ(chain.sink->lastPlanes, 1u);
  EXPECT_EQ(chain.sink->lastImageName.rfind("im_CCP=", 0), 0u);
  // One palette entry for each value that an 8-bit sample can have.
  ASSERT_EQ(chain.sink->defined.size(), 256u);
  for (int j : {0, 1, 128, 255}) {
    // Sample j counts as j/256 of the colour, not j/255: 128 gives exactly 50 percent, while 255
    // gives about 99.6 and not the full ink.
    const std::vector<double> want = chain.Direct({"Inks"}, {"Orange"}, {100.0 * j / 256}, 3);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(chain.sink->defined[size_t(j)][size_t(k)], want[size_t(k)], 1e-9) << j;
  }
  const uint8_t pixels[4] = {0, 1, 2, 3};
  chain.pipe->Binary(4, pixels);
  chain.pipe->EndObjectImage();
  // The samples pass unchanged, since the value of a sample is itself the index into the palette.
  // The conversion took place when the palette colours were defined.
  EXPECT_EQ(chain.sink->data, std::vector<uint8_t>(pixels, pixels + 4));
  EXPECT_TRUE(chain.sink->Has("EndObjectImage\nGstateRestore"));

  // Three 1-bit planes: value 5 (101) is the first and third plane's colours.
  chain.Colour(1, 2, "process", "Cyan", 100);
  chain.Colour(2, 3, "process", "Magenta", 100);
  // At 40 percent this plane is accepted here, because the palette can hold the partial amount.
  // The pixel path answers such a plane with a request to the producer instead, as ImageMessages
  // shows.
  chain.Colour(3, 4, "Inks", "Orange", 40);
  const uint32_t index[3] = {1, 2, 3};
  offer = Offer(1, 8, 1, ODL_PIXEL_INTERLEAVED, ODL_BASIC, index);
  request = ODL_DefaultRequestedMode(offer);
  chain.sink->defined.clear();
  EXPECT_EQ(chain.pipe->ObjectImage(2, nullptr, ODL_SINGLE_TONE, identity, 3, 0, 0, &offer, &request, nullptr), 0);
  // Three planes of one bit combine into one 3-bit index, so there are 2 x 2 x 2 = 8 colours, and
  // the downstream offer has a single sample of 3 bits.
  ASSERT_EQ(chain.sink->defined.size(), 8u);
  EXPECT_EQ(chain.sink->lastOffer.bitsPerSample, 3u);
  // In 101 the second plane is off, so Magenta is 0, while Cyan and Orange count with the full
  // amounts of their colours, 100 and 40.
  const std::vector<double> five =
      chain.Direct({"process", "process", "Inks"}, {"Cyan", "Magenta", "Orange"}, {100, 0, 40}, 3);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(chain.sink->defined[5][size_t(k)], five[size_t(k)], 1e-9);
  chain.pipe->EndObjectImage();

  // Run-length data is asked for as Basic data.
  offer = Offer(2, 2, 8, ODL_PIXEL_INTERLEAVED, ODL_RLE, nullptr);
  request = ODL_DefaultRequestedMode(offer);
  EXPECT_EQ(chain.pipe->ObjectImage(3, nullptr, ODL_SINGLE_TONE, identity, 1, 0, 0, &offer, &request, nullptr),
            ODL_RequestDataTypeChange);
  EXPECT_EQ(request.dataType, ODL_BASIC);
}

namespace {
// Takes RGB pixels of three bytes and returns CMYK pixels of four. If a profile cannot be opened
// or the transform cannot be created the result is empty, and the caller's comparison of sizes
// fails.
std::vector<uint8_t> Lcms2RgbToCmyk(const std::vector<uint8_t>& rgb) {
  const std::string srgb = "/usr/share/color/icc/colord/sRGB.icc",
                    cmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
  cmsHPROFILE a = cmsOpenProfileFromFile(srgb.c_str(), "r"), b = cmsOpenProfileFromFile(cmyk.c_str(), "r");
  std::vector<uint8_t> out;
  if (a && b) {
    cmsHTRANSFORM t =
        cmsCreateTransform(a, TYPE_RGB_8, b, TYPE_CMYK_8, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_HIGHRESPRECALC);
    if (t) {
      // Sizes are in bytes but cmsDoTransform counts pixels: 6 bytes of RGB are 2 pixels and need
      // 8 bytes of CMYK.
      out.resize(rgb.size() / 3 * 4);
      cmsDoTransform(t, rgb.data(), out.data(), cmsUInt32Number(rgb.size() / 3));
      cmsDeleteTransform(t);
    }
  }
  // Reached on every path, so a profile that did open is closed even when the other one failed.
  if (a) cmsCloseProfile(a);
  if (b) cmsCloseProfile(b);
  return out;
}
}  // namespace

// Pixel path: a line-interleaved RGB image to CMYK, in chunks that split rows, against lcms2 on
// the same profiles (sRGB to Ghostscript's default CMYK, relative colorimetric).
TEST_F(ColourConversionPipe, PixelPathAgainstLcms2) {
  if (!std::filesystem::exists("/usr/share/color/icc/colord/sRGB.icc")) GTEST_SKIP() << "profiles not installed";
  Chain chain(0);
  chain.Colour(1, 1, "$display", "Red", 100);
  chain.Colour(2, 2, "$display", "Green", 100);
  chain.Colour(3, 3, "$display", "Blue", 100);
  // 289 columns by 17 rows are 4913 pixels, one for each of the 17 x 17 x 17 grid colours.
  const uint32_t columns = 17 * 17, rows = 17;
  const uint32_t index[3] = {1, 2, 3};
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  OfferedDataMode offer = Offer(rows, columns, 8, ODL_LINE_INTERLEAVED, ODL_BASIC, index);
  RequestedDataMode request = ODL_DefaultRequestedMode(offer);
  ASSERT_EQ(chain.pipe->ObjectImage(1, "rgb", ODL_SINGLE_TONE, identity, 3, 0, 0, &offer, &request, nullptr), 0)
      << chain.log.Text();
  EXPECT_EQ(chain.sink->lastPlanes, 4u);
  EXPECT_EQ(chain.sink->lastIndex, (std::vector<uint32_t>{1, 2, 3, 4}));
  // Every colour of a 17-level grid: row r holds red level r, the columns green and blue.
  std::vector<uint8_t> lines, pixels;
  for (uint32_t r = 0; r < rows; ++r)
    for (int plane = 0; plane < 3; ++plane)
      for (uint32_t c = 0; c < columns; ++c) {
        // In column 20 green is at level 20 / 17 = 1 and blue at 20 % 17 = 3. Levels 0 to 16 are
        // spread over 0 to 255, so level 16 becomes 255 and level 8, at 127.5, rounds to 128.
        const uint32_t level = plane == 0 ? r : plane == 1 ? c / 17 : c % 17;
        lines.push_back(uint8_t(std::lround(255.0 * level / 16)));
      }
  // The same image with the three bytes of each pixel side by side, the layout that the processor
  // and lcms2 take. In lines, each row holds its red, green and blue lines one after another.
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t c = 0; c < columns; ++c)
      for (int plane = 0; plane < 3; ++plane) pixels.push_back(lines[(r * 3 + uint32_t(plane)) * columns + c]);
  // That is 1734 + 294 = 2028 bytes: the third row has its whole red line but only five bytes of
  // green.
  const size_t cut = columns * 3 * 2 + columns + 5;  // two rows and a piece
  chain.pipe->Binary(int64_t(cut), lines.data());
  // Only complete rows are converted and sent, 2 x 4 x 289 = 2312 bytes. The pipe has to keep the
  // 294 bytes of the third row until the next chunk completes it.
  EXPECT_EQ(chain.sink->data.size(), size_t(columns) * 4 * 2);
  chain.pipe->Binary(int64_t(lines.size() - cut), lines.data() + cut);
  chain.pipe->EndObjectImage();
  ASSERT_EQ(chain.sink->data.size(), size_t(columns) * rows * 4);
  // Line-interleaved output back to pixels.
  std::vector<uint8_t> ours(chain.sink->data.size());
  // Output row r has four lines of one ink each. Line k of it starts at (r * 4 + k) * columns, and
  // its bytes go to every fourth place in ours.
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t k = 0; k < 4; ++k)
      for (uint32_t c = 0; c < columns; ++c)
        ours[(r * columns + c) * 4 + k] = chain.sink->data[(r * 4 + k) * columns + c];
  // The pipe adds nothing to the processor's own conversion.
  std::vector<uint8_t> processor(ours.size());
  // The count is in pixels, and 0 means success. Equality with this result is exact, whereas the
  // comparison with lcms2 further down allows a tolerance.
  ASSERT_EQ(CP_ConvertInterleaved(chain.pipe->Processor(), kCP_InkSetRGB, pixels.data(), kCP_InkSetCMYK,
                                  processor.data(), int32_t(pixels.size() / 3)),
            0);
  EXPECT_EQ(ours, processor);
  const std::vector<uint8_t> peer = Lcms2RgbToCmyk(pixels);
  ASSERT_EQ(peer.size(), ours.size());
  size_t within = 0;
  double sum = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    const int d = std::abs(int(ours[i]) - int(peer[i]));
    within += d <= 2;
    sum += d;
  }
  const double share = double(within) / double(ours.size()), mean = sum / double(ours.size());
  std::printf("[ peer   ] RGB to CMYK through the pipe: %.1f %% of the bytes within two levels of lcms2, mean %.2f\n",
              100 * share, mean);
  // The colour management's own separation of RGB into four inks (black generation) bounds it.
  EXPECT_GE(share, 0.70);
  EXPECT_LE(mean, 2.5);
}

// The image messages and refusals.
TEST_F(ColourConversionPipe, ImageMessages) {
  Chain chain(0);
  chain.Colour(1, 1, "process", "Cyan", 100);
  chain.Colour(2, 2, "process", "Magenta", 50);
  chain.Colour(3, 3, "process", "Yellow", 100);
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  // Colours 1 and 3 are at 100 percent, colour 2 is at 50, and colour 9 is never set. Each index
  // therefore leads to a different answer with an otherwise acceptable offer.
  const uint32_t good[2] = {1, 3}, half[2] = {1, 2}, undefined[2] = {1, 9};
  struct Case {
    const char* what;
    int32_t type;
    // The request field counts how often the image was offered before: 199 is still accepted and
    // 200 is refused.
    uint32_t request, bits;
    int32_t organisation, dataType;
    const uint32_t* index;
    bool requested;
    // An answer of 0 accepts the image and -1 skips it, with a message in the log. The other
    // negative answers ask the producer for a different offer and log nothing, so they occur only
    // where a request is passed.
    int32_t answer;
    const char* message;
  } cases[] = {
      {"unknown type", 9, 0, 8, ODL_LINE_INTERLEAVED, ODL_BASIC, good, true, -1,
       "The colorconversionpipe got an image of unknown ODL image type. Image skipped."},
      {"too many requests", ODL_SINGLE_TONE, 200, 8, ODL_LINE_INTERLEAVED, ODL_BASIC, good, true, -1,
       "Too many image requests.  Image <im> skipped."},
      {"199 requests", ODL_SINGLE_TONE, 199, 8, ODL_LINE_INTERLEAVED, ODL_BASIC, good, true, 0, nullptr},
      {"16-bit samples", ODL_SINGLE_TONE, 0, 16, ODL_LINE_INTERLEAVED, ODL_BASIC, good, true, -1,
       "Cannot handle images with DataType 1 and 16 bits per sample. Image <im> skipped."},
      {"inverted, no request", ODL_SINGLE_TONE, 0, 8, ODL_LINE_INTERLEAVED, ODL_BASIC_INVERTED, good, false, -1,
       "Cannot handle images with DataType 2. Image <im> skipped."},
      {"inverted", ODL_SINGLE_TONE, 0, 8, ODL_LINE_INTERLEAVED, ODL_BASIC_INVERTED, good, true, -4, nullptr},
      {"pixels of two planes, no request", ODL_SINGLE_TONE, 0, 8, ODL_PIXEL_INTERLEAVED, ODL_BASIC, good, false, -1,
       "Cannot handle images with DataOrganisation 1. Image <im> skipped."},
      {"planes, no request", ODL_SINGLE_TONE, 0, 8, ODL_PLANE_INTERLEAVED, ODL_BASIC, good, false, -1,
       "Cannot handle images with DataOrganisation 3. Image <im> skipped."},
      {"pixels of two planes", ODL_SINGLE_TONE, 0, 8, ODL_PIXEL_INTERLEAVED, ODL_BASIC, good, true, -5, nullptr},
      {"half percentage", ODL_SINGLE_TONE, 0, 8, ODL_LINE_INTERLEAVED, ODL_BASIC, half, true, -9, nullptr},
      {"half percentage again", ODL_SINGLE_TONE, 1, 8, ODL_LINE_INTERLEAVED, ODL_BASIC, half, true, -1,
       "The ColorConversionPipe failed to convert an image. Image <im> skipped."},
      {"undefined colour", ODL_SINGLE_TONE, 0, 8, ODL_LINE_INTERLEAVED, ODL_BASIC, undefined, true, -1,
       "Could not determine the colorants in an image. Image <im> skipped."},
      {"copydot, no request", ODL_COPYDOT, 0, 8, ODL_LINE_INTERLEAVED, ODL_BASIC, good, false, -1,
       "Cannot convert CopyDot images to CMYK (no preview). Image <im> skipped."},
      {"copydot asks for a preview", ODL_COPYDOT, 0, 8, ODL_LINE_INTERLEAVED, ODL_BASIC, good, true, -7, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OfferedDataMode offer = Offer(1, 4, c.bits, c.organisation, c.dataType, c.index);
    RequestedDataMode request = ODL_DefaultRequestedMode(offer);
    EXPECT_EQ(chain.pipe->ObjectImage(1, "im", c.type, identity, 2, c.request, 0, &offer,
                                      c.requested ? &request : nullptr, nullptr),
              c.answer);
    if (c.message) {
      EXPECT_TRUE(chain.log.Has(c.message)) << chain.log.Text();
    }
    // An accepted image must be ended before the next case offers another; a refused or
    // re-requested one was never begun.
    if (c.answer == 0) chain.pipe->EndObjectImage();
  }
}

// A consumer further on that asks for another instance of the image cannot be answered when the
// producer gave no request to pass it on in: the pipe says so; with a request the producer is
// asked.
TEST_F(ColourConversionPipe, RequestsForAnotherInstanceNeedTheProducersRequest) {
  Chain chain(0);
  chain.Colour(1, 1, "process", "Cyan", 100);
  chain.Colour(2, 2, "process", "Magenta", 100);
  const uint32_t index[2] = {1, 2};
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  chain.sink->askAnotherInstance = true;
  OfferedDataMode offer = Offer(1, 4, 8, ODL_LINE_INTERLEAVED, ODL_BASIC, index);
  // The producer gives no request, yet the sink sets its flag only in a request it receives. The
  // message therefore shows that the pipe gave the sink one of its own and had nowhere to pass the
  // flag on.
  chain.pipe->ObjectImage(1, "im", ODL_SINGLE_TONE, identity, 2, 0, 0, &offer, nullptr, nullptr);
  EXPECT_TRUE(chain.log.Has("ODL request can't be passed on")) << chain.log.Text();
  chain.pipe->EndObjectImage();
  // The log keeps the message of the first image, so the search for the second starts where the
  // text ended before it.
  const size_t before = chain.log.Text().size();
  RequestedDataMode request = ODL_DefaultRequestedMode(offer);
  chain.pipe->ObjectImage(2, "im", ODL_SINGLE_TONE, identity, 2, 0, 0, &offer, &request, nullptr);
  EXPECT_EQ(chain.log.Text().find("ODL request can't be passed on", before), std::string::npos) << chain.log.Text();
  // With a request present, the flag set by the sink must come back to the producer in it.
  EXPECT_NE(request.anotherInstance, 0);
  chain.pipe->EndObjectImage();
}

// A row the processor cannot convert ends the image downstream at once and drops the rest of its
// data; the producer's own end of the image is then not sent downstream a second time.
TEST_F(ColourConversionPipe, AFailedConversionEndsTheImageOnce) {
  Chain chain(0);
  chain.Colour(1, 1, "process", "Cyan", 100);
  chain.Colour(3, 3, "process", "Yellow", 100);
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  const uint32_t index[2] = {1, 3};
  OfferedDataMode offer = Offer(2, 4, 8, ODL_LINE_INTERLEAVED, ODL_BASIC, index);
  RequestedDataMode request = ODL_DefaultRequestedMode(offer);
  // The image has to be accepted while its ink set is still registered; only then can the failure
  // occur at the first row instead of at the offer.
  ASSERT_EQ(chain.pipe->ObjectImage(1, "im", ODL_SINGLE_TONE, identity, 2, 0, 0, &offer, &request, nullptr), 0)
      << chain.log.Text();
  // The image's ink set leaves the processor: its rows can no longer be converted.
  VURO_Object* processor = chain.pipe->Processor();
  const char* books[] = {"process", "process", nullptr};
  const char* names[] = {"Cyan", "Yellow", nullptr};
  // Registering the same books and names again serves to learn the id of the image's ink set.
  // Since several references may be held, the loop releases until the set is gone, with at most
  // eight rounds so that it ends in any case.
  const int32_t id = CP_RegisterInkSet(processor, books, names);
  ASSERT_NE(id, 0);
  for (int i = 0; i < 8 && CP_GetInkSet(processor, id); ++i) CP_ReleaseInkSet(processor, id);
  ASSERT_EQ(CP_GetInkSet(processor, id), nullptr);
  chain.sink->ops.clear();
  chain.sink->data.clear();
  // Two rows of two planes with four samples make 16 bytes, so each call of Binary below brings
  // exactly one full row.
  const std::vector<uint8_t> rows(16, 128);
  chain.pipe->Binary(8, rows.data());
  EXPECT_TRUE(
      chain.log.Has("The colorconversionpipe encountered an error during 'convertpix' (destination ink set ID = "))
      << chain.log.Text();
  // The second row comes after the image was already ended downstream and must vanish without data
  // or another end.
  chain.pipe->Binary(8, rows.data() + 8);
  chain.pipe->EndObjectImage();
  EXPECT_TRUE(chain.sink->data.empty());
  EXPECT_EQ(std::count(chain.sink->ops.begin(), chain.sink->ops.end(), "EndObjectImage"), 1) << chain.sink->Ops();
  // The next image passes again.
  chain.sink->ops.clear();
  const uint32_t one[1] = {1};
  // A single 8-bit plane goes through the palette path, so the four samples come out as four index
  // bytes, not as sixteen bytes of CMYK. It also shows that the failed state does not outlast its
  // image.
  OfferedDataMode single = Offer(1, 4, 8, ODL_LINE_INTERLEAVED, ODL_BASIC, one);
  RequestedDataMode singleRequest = ODL_DefaultRequestedMode(single);
  ASSERT_EQ(chain.pipe->ObjectImage(2, "next", ODL_SINGLE_TONE, identity, 1, 0, 0, &single, &singleRequest, nullptr),
            0);
  chain.pipe->Binary(4, rows.data());
  chain.pipe->EndObjectImage();
  EXPECT_EQ(chain.sink->data.size(), 4u);
  EXPECT_EQ(std::count(chain.sink->ops.begin(), chain.sink->ops.end(), "EndObjectImage"), 1) << chain.sink->Ops();
}

// A copy-dot image is not converted itself: the producer is asked for a preview over the
// image's extent at 0.75 device units per sample, the second time with expensive resampling; a
// third copy-dot offer is refused, and the preview offered instead is converted with a note.
TEST_F(ColourConversionPipe, CopyDotImagesAskForAPreview) {
  Chain chain(0);
  chain.Colour(1, 1, "process", "Cyan", 100);
  chain.Colour(2, 2, "process", "Magenta", 100);
  const uint32_t index[2] = {1, 2};
  // 10000 x 10000 samples drawn 100 x 100 units large; the page device's 72 dpi is identity.
  const double large[6] = {0.01, 0, 0, 0.01, 0, 0};
  OfferedDataMode offer = Offer(10000, 10000, 8, ODL_LINE_INTERLEAVED, ODL_BASIC, index);
  RequestedDataMode request = ODL_DefaultRequestedMode(offer);
  EXPECT_EQ(chain.pipe->ObjectImage(1, "im", ODL_COPYDOT, large, 2, 0, 0, &offer, &request, nullptr),
            ODL_RequestSubOrSuperSampling);
  // The image covers 100 units, and 100 / 0.75 = 133.3 is rounded up to 134 samples.
  EXPECT_EQ(request.columns, 134u);
  EXPECT_EQ(request.rows, 134u);
  EXPECT_EQ(request.resamplingDelta, 300);
  EXPECT_EQ(request.expensiveResampling, 0);
  // The request is reset, so the expensive resampling found below can only come from this second
  // call, whose request number is 1.
  request = ODL_DefaultRequestedMode(offer);
  EXPECT_EQ(chain.pipe->ObjectImage(1, "im", ODL_COPYDOT, large, 2, 1, 0, &offer, &request, nullptr),
            ODL_RequestSubOrSuperSampling);
  EXPECT_EQ(request.columns, 134u);
  EXPECT_NE(request.expensiveResampling, 0);
  EXPECT_EQ(chain.pipe->ObjectImage(1, "im", ODL_COPYDOT, large, 2, 2, 0, &offer, &request, nullptr), ODL_RefuseImage);
  EXPECT_TRUE(chain.log.Has("Cannot convert CopyDot images to CMYK (no preview). Image <im> skipped."));
  // The preview, offered as a continuous-tone image, is converted.
  OfferedDataMode preview = Offer(134, 134, 8, ODL_LINE_INTERLEAVED, ODL_BASIC, index);
  // The preview has fewer samples, so each is drawn larger: 134 x 100/134 keeps the image at 100
  // units.
  const double scaled[6] = {100.0 / 134, 0, 0, 100.0 / 134, 0, 0};
  // The same image id with the next request number, so the pipe can tie this offer to its earlier
  // requests and log the note about the calculated preview.
  EXPECT_EQ(chain.pipe->ObjectImage(1, "im", ODL_SINGLE_TONE, scaled, 2, 3, 0, &preview, &request, nullptr), 0);
  chain.pipe->EndObjectImage();
  EXPECT_TRUE(chain.log.Has("Calculating preview for colorconversion of CopyDot image <im>")) << chain.log.Text();

  // After one preview request the preview offered is the existing one; a small image is asked
  // for at no more samples than it has.
  const double small[6] = {10, 0, 0, 10, 0, 0};
  OfferedDataMode few = Offer(20, 30, 8, ODL_LINE_INTERLEAVED, ODL_BASIC, index);
  request = ODL_DefaultRequestedMode(few);
  EXPECT_EQ(chain.pipe->ObjectImage(2, "dots", ODL_COPYDOT, small, 2, 0, 0, &few, &request, nullptr),
            ODL_RequestSubOrSuperSampling);
  EXPECT_EQ(request.columns, 30u);
  EXPECT_EQ(request.rows, 20u);
  // The preview arrives with request number 1, after one request instead of two, and that decides
  // which of the two notes is logged.
  EXPECT_EQ(chain.pipe->ObjectImage(2, "dots", ODL_SINGLE_TONE, small, 2, 1, 0, &few, &request, nullptr), 0);
  chain.pipe->EndObjectImage();
  EXPECT_TRUE(chain.log.Has("Using existing preview for colorconversion of CopyDot image <dots>")) << chain.log.Text();
}

// A shading of one spot component leaves with the output's components: its colour at t is the
// conversion of the spot at t (within the sampling of the converted function).
TEST_F(ColourConversionPipe, ShadingsConvertThroughTheTransformer) {
  for (int32_t output : {0, 1, 2}) {
    SCOPED_TRACE("output " + std::to_string(output));
    Chain chain(output);
    chain.Colour(1, 1, "Inks", "Orange", 100);
    const double domain[2] = {0, 1}, c0[1] = {0}, c1[1] = {1}, coords[4] = {0, 0, 100, 0};
    // The function rises evenly from 0 to 1 over its domain, so t = 0.25 stands for 25 percent of
    // the spot.
    ZRMFunction* f = new ZRMExponentialFunction(1, 1, domain, c0, c1);
    const double identity[6] = {1, 0, 0, 1, 0, 0};
    chain.pipe->SetShadingColor(new ZRMAxialShading(1, coords, &f, 1), identity);
    const int32_t m = output == 0 ? 4 : output == 1 ? 3 : 1;
    EXPECT_EQ(chain.sink->shadingComponents, m);
    ASSERT_EQ(chain.sink->shadingColours.size(), 5u) << chain.sink->Ops();
    // The components of the converted shading refer to output colours, so the pipe must have set
    // these as full single colorants. Checked are the fourth for CMYK and the first for RGB and
    // Gray.
    EXPECT_TRUE(chain.sink->Has(output == 0 ? "SetColor 4 4:100" : "SetColor 1 1:100")) << chain.sink->Ops();
    const int32_t inkSet = output == 0 ? kCP_InkSetCMYK : output == 1 ? kCP_InkSetRGB : kCP_InkSetGray;
    for (int i = 0; i <= 4; ++i) {
      // Sample i lies at t = i / 4, which is 25 * i percent. The processor works in percent and
      // the shading function from 0 to 1, hence the division by 100 below; the tolerance of 0.01
      // is one percent of ink.
      const std::vector<double> want = chain.Direct({"Inks"}, {"Orange"}, {25.0 * i}, inkSet);
      for (int32_t k = 0; k < m; ++k)
        EXPECT_NEAR(chain.sink->shadingColours[size_t(i)][size_t(k)], want[size_t(k)] / 100, 0.01) << i << " " << k;
    }
  }
}
