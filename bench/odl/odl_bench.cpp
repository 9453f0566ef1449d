// The graphics stream against MuPDF:
// - the page of one million operators (the PDF library benchmark's page) held as an operation
//   list and sent through three bare pipes into the trace pipe writing to /dev/null, against
//   MuPDF running the same page from its display list into its trace device writing to
//   /dev/null;
// - the page recorded into a duo form and replayed from memory into the null consumer, against
//   MuPDF running its display list into a device that does nothing;
// - a calculator function of about forty tokens evaluated at 10^6 points, against MuPDF's
//   evaluation of the same function object;
// - 10^7 CMYK samples converted from the offset process to the press process "crom_offs" of the
//   test colour database by the colour processor (its default intent, link made and cached by
//   the first conversion), against lcms2's 8-bit transform between the same two profiles at
//   relative colorimetric with black point compensation. Instruction counts:
//     valgrind --tool=callgrind --toggle-collect='*BM_*Cmyk*' odl_bench
//       --benchmark_filter=Cmyk --benchmark_min_time=0
//   measured (release build): 752 ms against lcms2's 1652 ms (0.46x), and one iteration of
//   3.83 * 10^9 instructions against 8.46 * 10^9 (both with the samples made and the link or
//   transform built)
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <unistd.h>

#include <filesystem>

#include "../pdflib/million_page.h"
#include "bench_colour_data.h"
#include "odl/colorprocessor.h"
#include "odl/odl_colorconversionpipeclass.h"
#include "odl/odl_keys.h"
#include "odl/odl_nullclass.h"
#include "odl/odl_pipeclass.h"
#include "odl/odl_recordclass.h"
#include "odl/duostore_baseclass.h"
#include "odl/odlp_baseclass.h"
#include "odl/zrm_function.h"
#include "vuro/array_baseclass.h"
#include "tcms_base.h"
#include "tcms_proc.h"

namespace {

// One operation of the page: q w m l RG S Q become save, width, a lineart object with its move and
// line, colour, stroke and restore; the numbers are those of the page's content.
struct Operation {
  enum Kind : uint8_t { kSave, kWidth, kObject, kMove, kLine, kColor, kStroke, kRestore } kind;
  double a = 0, b = 0;
};

const std::vector<Operation>& PageOperations() {
  static const std::vector<Operation> ops = [] {
    std::vector<Operation> list;
    list.reserve(1'142'864);
    // The same groups as the page: seven of its operators each, until a million.
    for (int i = 0, pageOps = 0; pageOps < 1'000'000; ++i, pageOps += 7) {
      const int x = i % 500, y = (i / 500) % 700;
      list.push_back({Operation::kSave});
      list.push_back({Operation::kWidth, double(i % 7 + 1)});
      list.push_back({Operation::kObject});
      list.push_back({Operation::kMove, double(x), double(y)});
      list.push_back({Operation::kLine, double(x + 5), double(y + 3)});
      list.push_back({Operation::kColor, (i % 10) / 10.0});
      list.push_back({Operation::kStroke});
      list.push_back({Operation::kRestore});
    }
    return list;
  }();
  return ops;
}

__attribute__((noinline)) void Send(ODL_TBase* head, const std::vector<Operation>& ops, bool page = true) {
  static const int32_t kRed[2] = {1, 0};
  if (page) head->JobStructure(ODL_BEGINPAGE, nullptr, 0);
  for (const Operation& op : ops) {
    switch (op.kind) {
      case Operation::kSave:
        head->GstateSave();
        break;
      case Operation::kWidth:
        head->SetStrokeWidth(op.a);
        break;
      case Operation::kObject:
        head->ObjectLineart(0, 0, 0, nullptr);
        break;
      case Operation::kMove:
        head->Moveto(op.a, op.b);
        break;
      case Operation::kLine:
        head->Lineto(op.a, op.b);
        break;
      case Operation::kColor:
        head->SetColor(1, kRed, &op.a);
        break;
      case Operation::kStroke:
        head->Render(ODL_STROKE);
        break;
      case Operation::kRestore:
        head->GstateRestore();
        break;
    }
  }
  if (page) head->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

void BM_OdlThreePipesIntoTrace(benchmark::State& state) {
  const std::vector<Operation>& ops = PageOperations();
  ODL_TNull* consumer = ODL_NullCreate(nullptr);
  ODL_TEnvironment* env = consumer->Environment();
  ODL_TPipeRecord* trace = ODL_RecordCreate(env);
  trace->Option("FILE", "/dev/null", ODL_TYPE_TEXT);
  trace->Link(consumer->RefCopy(nullptr));
  ODL_TBase* head = trace->RefCopy(nullptr);
  for (int i = 0; i < 3; ++i) {
    auto* pipe = static_cast<ODL_TPipe*>(ODL_ConsumerAddRef(new ODL_TPipe(ODL_ContextAddRef(env))));
    pipe->Link(head);
    head = pipe;
  }
  ColorantAttributes red{1, ODL_COLORANT_NORMAL};
  head->DefColorant(1, "process", "Red", &red);
  for (auto _ : state) Send(head, ops);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ops.size()));
  ODL_ConsumerRelease(head);
  ODL_ConsumerRelease(trace);
  ODL_ConsumerRelease(consumer);
}
BENCHMARK(BM_OdlThreePipesIntoTrace)->Unit(benchmark::kMillisecond);

void BM_MuPDFDisplayListIntoTrace(benchmark::State& state) {
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_UNLIMITED);
  fz_register_document_handlers(ctx);
  fz_document* doc = fz_open_document(ctx, MillionOperatorFile().c_str());
  fz_page* page = fz_load_page(ctx, doc, 0);
  fz_display_list* list = fz_new_display_list_from_page(ctx, page);
  fz_output* out = fz_new_output_with_path(ctx, "/dev/null", 0);
  fz_device* dev = fz_new_trace_device(ctx, out);
  for (auto _ : state) fz_run_display_list(ctx, list, dev, fz_identity, fz_infinite_rect, nullptr);
  state.SetItemsProcessed(state.iterations() * 1'000'000);
  fz_close_device(ctx, dev);
  fz_drop_device(ctx, dev);
  fz_close_output(ctx, out);
  fz_drop_output(ctx, out);
  fz_drop_display_list(ctx, list);
  fz_drop_page(ctx, page);
  fz_drop_document(ctx, doc);
  fz_drop_context(ctx);
}
BENCHMARK(BM_MuPDFDisplayListIntoTrace)->Unit(benchmark::kMillisecond);

// The page recorded once into a duo form and replayed from memory into the null consumer, against
// MuPDF running its display list of the same page into a device that does nothing.
void BM_OdlDuoReplayIntoNull(benchmark::State& state) {
  ODL_TEnvironment* env = ODL_ContextAddRef(new ODL_TEnvironment());
  ODL_TBase* definer = ODL_ConsumerAddRef(new ODL_TBase(ODL_ContextAddRef(env)));
  ODL_TDuoRegistry* registry = env->GetDuoRegistry();
  ODL_RegisterDuoFactories(registry, 15);
  ODL_TBase* body = nullptr;
  // A duo store records a form only with a parameter dictionary: an empty one here.
  VURO_Object* params = VURO_New(VURO_DictClass());
  const uint32_t id = definer->GblDefProc(ODL_PROC_FORM, params, &body);
  VURO_Destruct(params);
  ODLP_TBase* fetcher = nullptr;
  if (body) {
    ColorantAttributes red{1, ODL_COLORANT_NORMAL};
    body->DefColorant(1, "process", "Red", &red);
    Send(body, PageOperations(), false);
    body->EndGblDefProc(id);
    ODL_ConsumerRelease(body);
    fetcher = registry->Lookup(id);
  }
  if (!fetcher) {
    ODL_RegistryRelease(registry);
    ODL_ConsumerRelease(definer);
    ODL_ContextRelease(env);
    return state.SkipWithError("the page was not recorded into a duo form");
  }
  ODL_TNull* null = ODL_NullCreate(env);
  for (auto _ : state) fetcher->Run(null->RefCopy(nullptr));
  state.SetItemsProcessed(state.iterations() * 1'000'000);
  ODL_ObjectRelease(fetcher);
  ODL_RegistryRelease(registry);
  ODL_ConsumerRelease(null);
  ODL_ConsumerRelease(definer);
  ODL_ContextRelease(env);
}
BENCHMARK(BM_OdlDuoReplayIntoNull)->Unit(benchmark::kMillisecond);

void BM_MuPDFDisplayListIntoNullDevice(benchmark::State& state) {
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_UNLIMITED);
  fz_register_document_handlers(ctx);
  fz_document* doc = fz_open_document(ctx, MillionOperatorFile().c_str());
  fz_page* page = fz_load_page(ctx, doc, 0);
  fz_display_list* list = fz_new_display_list_from_page(ctx, page);
  fz_device* dev = fz_new_device_of_size(ctx, sizeof(fz_device));
  for (auto _ : state) fz_run_display_list(ctx, list, dev, fz_identity, fz_infinite_rect, nullptr);
  state.SetItemsProcessed(state.iterations() * 1'000'000);
  fz_close_device(ctx, dev);
  fz_drop_device(ctx, dev);
  fz_drop_display_list(ctx, list);
  fz_drop_page(ctx, page);
  fz_drop_document(ctx, doc);
  fz_drop_context(ctx);
}
BENCHMARK(BM_MuPDFDisplayListIntoNullDevice)->Unit(benchmark::kMillisecond);

// About forty tokens: a radial falloff of (x, y) modulated by a sine, clamped at 0.
const char* const kProgram =
    "{ 2 copy dup mul exch dup mul add sqrt 1 exch sub dup 0 lt { pop 0 } if 3 1 roll 360 mul exch 180 mul "
    "add sin 0.5 mul 0.5 add mul dup 1 gt { pop 1 } if }";
constexpr int kPoints = 1'000'000;

void BM_OdlCalculatorFunction(benchmark::State& state) {
  const double unit[] = {0, 1}, domain[] = {0, 1, 0, 1};
  const ZRMPSCalcFunction function(2, 1, domain, unit, kProgram);
  double sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < kPoints; ++i) {
      const double in[2] = {(i % 1000) / 1000.0, (i / 1000) / 1000.0};
      double out = 0;
      function.Evaluate(in, &out);
      sum += out;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_OdlCalculatorFunction)->Unit(benchmark::kMillisecond);

void BM_MuPDFCalculatorFunction(benchmark::State& state) {
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_UNLIMITED);
  pdf_document* doc = pdf_create_document(ctx);
  pdf_obj* dict = pdf_new_dict(ctx, doc, 4);
  pdf_dict_put_int(ctx, dict, PDF_NAME(FunctionType), 4);
  pdf_obj* domain = pdf_dict_put_array(ctx, dict, PDF_NAME(Domain), 4);
  for (int i = 0; i < 4; ++i) pdf_array_push_real(ctx, domain, i % 2);
  pdf_obj* range = pdf_dict_put_array(ctx, dict, PDF_NAME(Range), 2);
  pdf_array_push_real(ctx, range, 0);
  pdf_array_push_real(ctx, range, 1);
  fz_buffer* program = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(kProgram),
                                                      std::char_traits<char>::length(kProgram));
  pdf_obj* ref = pdf_add_stream(ctx, doc, program, dict, 0);
  pdf_function* function = pdf_load_function(ctx, ref, 2, 1);
  double sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < kPoints; ++i) {
      const float in[2] = {(i % 1000) / 1000.0f, (i / 1000) / 1000.0f};
      float out = 0;
      pdf_eval_function(ctx, function, in, 2, &out, 1);
      sum += out;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kPoints);
  pdf_drop_function(ctx, function);
  pdf_drop_obj(ctx, ref);
  fz_drop_buffer(ctx, program);
  pdf_drop_obj(ctx, dict);
  pdf_drop_document(ctx, doc);
  fz_drop_context(ctx);
}
BENCHMARK(BM_MuPDFCalculatorFunction)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- colour processor

constexpr int kCmykSamples = 10'000'000;

// Bytes of a linear congruential generator from the seed.
std::vector<uint8_t> PseudoRandomBytes(size_t count, uint32_t seed) {
  std::vector<uint8_t> v(count);
  uint32_t x = seed;
  for (uint8_t& b : v) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 24);
  }
  return v;
}

const std::vector<uint8_t>& CmykSamples() {
  static const std::vector<uint8_t> samples = PseudoRandomBytes(size_t(kCmykSamples) * 4, 12345);
  return samples;
}

std::string OffsetProfile() { return std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata/r/icc/offset_cmyk.icc"; }

}  // namespace

const std::string& BenchColourRoot() {
  static const std::string root = [] {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("odl_bench_cms_" + std::to_string(::getpid()));
    const std::string r = (folder / "qx_data_cms_tarvel_v010").string();
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", r, fs::copy_options::recursive, ec);
    fs::create_directories(r + "/w/idb", ec);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(
          std::filesystem::temp_directory_path() / ("odl_bench_cms_" + std::to_string(::getpid())), ignored);
    });
    return ec ? std::string() : r;
  }();
  return root;
}

namespace {

// The test colour database, copied once into a folder of this run and opened.
bool OpenColourDatabase() {
  static const bool opened = !BenchColourRoot().empty() && TCMS_InitCMSRootDirSpec(BenchColourRoot().c_str()) == 0;
  return opened;
}

void BM_OdlColorProcessorCmykToCmyk(benchmark::State& state) {
  VURO_Class* cls = ColorProcessorCDB_Class();
  VURO_Object* p = OpenColourDatabase() && cls ? VURO_New(cls) : nullptr;
  if (!p) {
    state.SkipWithError("the colour processor cannot be made on the test colour database");
    return;
  }
  ColorProcessorProcName source{kCP_InkSetCMYK, "Offset CMYK"};
  CP_SetOption(p, "SOURCEPROC", &source, kVURO_Ptr);
  const std::vector<uint8_t>& in = CmykSamples();
  std::vector<uint8_t> out(in.size());
  // The first conversion makes the link; it is outside the timing as lcms2's transform is.
  if (CP_ConvertInterleaved(p, kCP_InkSetCMYK, in.data(), kCP_InkSetCMYK, out.data(), 1) != 0) {
    state.SkipWithError("no link from the offset process to crom_offs");
    VURO_Destruct(p);
    return;
  }
  for (auto _ : state) {
    CP_ConvertInterleaved(p, kCP_InkSetCMYK, in.data(), kCP_InkSetCMYK, out.data(), kCmykSamples);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCmykSamples);
  VURO_Destruct(p);
}
BENCHMARK(BM_OdlColorProcessorCmykToCmyk)->Unit(benchmark::kMillisecond);

void BM_Lcms2CmykToCmyk(benchmark::State& state) {
  cmsHPROFILE a = cmsOpenProfileFromFile(OffsetProfile().c_str(), "r");
  cmsHPROFILE b = cmsOpenProfileFromFile("/usr/share/color/icc/ghostscript/default_cmyk.icc", "r");
  cmsHTRANSFORM t = a && b ? cmsCreateTransform(a, TYPE_CMYK_8, b, TYPE_CMYK_8, INTENT_RELATIVE_COLORIMETRIC,
                                                cmsFLAGS_BLACKPOINTCOMPENSATION)
                           : nullptr;
  if (!t) {
    state.SkipWithError("lcms2 cannot open the profiles");
  } else {
    const std::vector<uint8_t>& in = CmykSamples();
    std::vector<uint8_t> out(in.size());
    for (auto _ : state) {
      cmsDoTransform(t, in.data(), out.data(), cmsUInt32Number(kCmykSamples));
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCmykSamples);
    cmsDeleteTransform(t);
  }
  if (a) cmsCloseProfile(a);
  if (b) cmsCloseProfile(b);
}
BENCHMARK(BM_Lcms2CmykToCmyk)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- colour-conversion pipe

// A 12-megapixel RGB image (4000 x 3000, line-interleaved 8-bit planes) converted to CMYK through
// the pipe's pixel path into the null consumer, against lcms2 converting the same pixels between
// the same two profiles (sRGB, the "calibrator" RGB, to Ghostscript's default CMYK, "crom_offs"),
// relative colorimetric.
constexpr uint32_t kImageColumns = 4000, kImageRows = 3000;

const std::vector<uint8_t>& RgbLines() {
  static const std::vector<uint8_t> lines = PseudoRandomBytes(size_t(kImageColumns) * kImageRows * 3, 987654321);
  return lines;
}

void BM_OdlColorConversionPipeRgbImageToCmyk(benchmark::State& state) {
  ODL_TNull* consumer = OpenColourDatabase() ? ODL_NullCreate(nullptr) : nullptr;
  if (!consumer) {
    state.SkipWithError("the test colour database cannot be opened");
    return;
  }
  ODL_TEnvironment* env = consumer->Environment();
  ODL_TPipeColorConversion* pipe = ODL_TPipeColorConversion_Create(ODL_ContextAddRef(env));
  const int32_t cmyk = 0, intent = 2;
  pipe->Option("CCPOUTPUTCOLORSPACE", &cmyk, ODL_TYPE_INT);
  pipe->Option("CCPCMSRINTENT", &intent, ODL_TYPE_INT);
  pipe->Link(ODL_ConsumerAddRef(consumer));
  pipe->JobStructure(ODL_BEGINJOB, nullptr, 0);
  pipe->JobStructure(ODL_BEGINPAGE, nullptr, 0);
  const char* const rgb[3] = {"Red", "Green", "Blue"};
  for (int32_t k = 1; k <= 3; ++k) {
    pipe->DefColorant(k, "$display", rgb[k - 1], nullptr);
    const int32_t c[2] = {k, 0};
    const double v[2] = {100, 0};
    pipe->SetColor(k, c, v);
  }
  const uint32_t index[3] = {1, 2, 3};
  const OfferedDataMode offer{kImageRows, kImageColumns, 8, ODL_ALPHA_NONE, ODL_LINE_INTERLEAVED, ODL_BASIC, index};
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  const std::vector<uint8_t>& lines = RgbLines();
  for (auto _ : state) {
    RequestedDataMode request = ODL_DefaultRequestedMode(offer);
    if (pipe->ObjectImage(1, nullptr, ODL_SINGLE_TONE, identity, 3, 0, 0, &offer, &request, nullptr) < 0) {
      state.SkipWithError("the pipe refused the image");
      break;
    }
    pipe->Binary(int64_t(lines.size()), lines.data());
    pipe->EndObjectImage();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kImageColumns) * kImageRows);
  pipe->JobStructure(ODL_ENDPAGE, nullptr, 0);
  pipe->JobStructure(ODL_ENDJOB, nullptr, 0);
  ODL_ConsumerRelease(pipe);
  ODL_ConsumerRelease(consumer);
}
BENCHMARK(BM_OdlColorConversionPipeRgbImageToCmyk)->Unit(benchmark::kMillisecond);

void BM_Lcms2RgbImageToCmyk(benchmark::State& state) {
  cmsHPROFILE a = cmsOpenProfileFromFile("/usr/share/color/icc/colord/sRGB.icc", "r");
  cmsHPROFILE b = cmsOpenProfileFromFile("/usr/share/color/icc/ghostscript/default_cmyk.icc", "r");
  cmsHTRANSFORM t =
      a && b ? cmsCreateTransform(a, TYPE_RGB_8_PLANAR, b, TYPE_CMYK_8_PLANAR, INTENT_RELATIVE_COLORIMETRIC, 0)
             : nullptr;
  if (!t) {
    state.SkipWithError("lcms2 cannot open the profiles");
  } else {
    // Row by row over the same line-interleaved planes, as the pipe reads them.
    const std::vector<uint8_t>& lines = RgbLines();
    std::vector<uint8_t> out(size_t(kImageColumns) * 4);
    for (auto _ : state) {
      for (uint32_t r = 0; r < kImageRows; ++r)
        cmsDoTransformLineStride(t, lines.data() + size_t(r) * kImageColumns * 3, out.data(), kImageColumns, 1,
                                 kImageColumns * 3, kImageColumns * 4, kImageColumns, kImageColumns);
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kImageColumns) * kImageRows);
    cmsDeleteTransform(t);
  }
  if (a) cmsCloseProfile(a);
  if (b) cmsCloseProfile(b);
}
BENCHMARK(BM_Lcms2RgbImageToCmyk)->Unit(benchmark::kMillisecond);

}  // namespace
