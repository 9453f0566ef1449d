// Shadings of types 1 to 7 through the shading pipe into a null consumer: random functions
// (exponential, sampled, stitching, calculator), packed mesh data, circles, axes, domains,
// matrices, backgrounds, boxes, clips, transparency and the paint that uses them (shading objects,
// shading-coloured lineart, text and image masks). The expansions refuse what they cannot do with
// the shading model's or the pipe's logic and runtime errors; nothing else may escape, and every
// operation returns.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "odl/odl_nullclass.h"
#include "odl/odl_shadingpipeclass.h"
#include "odl/zrm_function.h"
#include "odl/zrm_meshshading.h"
#include "odl/zrm_shading.h"
#include "odl_fuzz_env.h"

namespace {

// Each input builds a fresh pipe in front of a null consumer, then runs up to four random steps
// against it. Shadings come together from the bottom up: random functions go into a shading, and
// the shading goes into the pipe as an object or as the paint of a path. Pipe state such as clips,
// matrices, transparency and saved graphics states carries over from one step to the next.
// Functions are freed here only while no shading has been made from them. A refusal ends its own
// step, not the run.
double Coordinate(FuzzedDataProvider& in) { return in.ConsumeFloatingPointInRange<double>(-300, 300); }

// A matrix whose linear part lies within +-linear and whose offset is a coordinate.
void Matrix(FuzzedDataProvider& in, double m[6], double linear) {
  for (int i = 0; i < 4; ++i) m[i] = in.ConsumeFloatingPointInRange<double>(-linear, linear);
  m[4] = Coordinate(in);
  m[5] = Coordinate(in);
}

// A function of m inputs and n outputs (or one output, one of n functions).
ZRMFunction* MakeFunction(FuzzedDataProvider& in, int m, int n, int depth) {
  // Inputs and outputs both run from 0 to 1, one pair each, so m = 2 gives the domain {0, 1, 0,
  // 1}.
  std::vector<double> domain;
  for (int i = 0; i < m; ++i) domain.insert(domain.end(), {0, 1});
  std::vector<double> range;
  for (int i = 0; i < n; ++i) range.insert(range.end(), {0, 1});
  // Each call yields a function or throws. A kind that cannot serve the given m or depth breaks
  // out of the switch and falls back to the sampled function below.
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: {
      if (m != 1) break;
      std::vector<double> c0, c1;
      for (int i = 0; i < n; ++i) {
        c0.push_back(in.ConsumeFloatingPointInRange<double>(-0.5, 1.5));
        c1.push_back(in.ConsumeFloatingPointInRange<double>(-0.5, 1.5));
      }
      return new ZRMExponentialFunction(in.ConsumeFloatingPointInRange<double>(0, 4), n, domain.data(), c0.data(),
                                        c1.data());
    }
    case 1: {
      // Stitching may nest at depths 0, 1 and 2 only. With up to three parts a level that gives at
      // most 27 leaves, so the recursion stays small whatever the input says.
      if (m != 1 || depth > 2) break;
      const int k = in.ConsumeIntegralInRange<int>(1, 3);
      std::vector<std::unique_ptr<ZRMFunction>> parts;
      // k parts need k - 1 bounds between them and two encode values each: k = 3 gives 2 bounds
      // and 6 encode values, k = 1 gives no bounds, which is passed as null.
      std::vector<double> bounds, encode;
      for (int i = 0; i < k; ++i) {
        parts.emplace_back(MakeFunction(in, 1, n, depth + 1));
        if (i > 0) bounds.push_back(in.ConsumeFloatingPointInRange<double>(0, 1));
        encode.insert(encode.end(),
                      {in.ConsumeFloatingPointInRange<double>(0, 1), in.ConsumeFloatingPointInRange<double>(0, 1)});
      }
      // One pass is enough to sort, because there are never more than two bounds: 0.7, 0.2 becomes
      // 0.2, 0.7. Allowing more parts would need a real sort.
      for (size_t i = 1; i < bounds.size(); ++i)
        if (bounds[i] < bounds[i - 1]) std::swap(bounds[i], bounds[i - 1]);
      return new ZRMStitchingFunction(std::move(parts), domain.data(), bounds.empty() ? nullptr : bounds.data(),
                                      encode.data());
    }
    case 2: {
      // A program is picked without regard to m and n, so operand counts often do not fit: "{ mul
      // }" wants two operands but has one when m is 1. "{ 0 div }" divides by zero.
      static const char* const kPrograms[] = {"{ pop 0.5 }",  "{ add 2 div }",  "{ mul }", "{ dup mul }",
                                              "{ exch pop }", "{ 1 exch sub }", "{ sin }", "{ 0 div }"};
      std::string program = kPrograms[in.ConsumeIntegralInRange<int>(0, 7)];
      return new ZRMPSCalcFunction(m, n, domain.data(), range.data(), program);
    }
    default:
      break;
  }
  std::vector<int> size;
  // One byte per sample, n samples at each grid point. The largest table, four outputs over a 6 by
  // 6 grid, takes 144 bytes.
  int64_t count = n;
  for (int i = 0; i < m; ++i) {
    size.push_back(in.ConsumeIntegralInRange<int>(1, 6));
    count *= size.back();
  }
  std::vector<uint8_t> samples = in.ConsumeBytes<uint8_t>(static_cast<size_t>(count));
  // ConsumeBytes returns fewer bytes when the input runs out. The padding keeps the table as long
  // as the grid sizes promise.
  samples.resize(static_cast<size_t>(count), 0x80);
  return new ZRMSampledFunction(m, n, size.data(), 8, domain.data(), range.data(),
                                std::make_unique<ZRMStringDataSource>(samples.data(), samples.size(), 8));
}

// The shading's functions: none (meshes only), one of n outputs, or n of one output.
std::vector<ZRMFunction*> MakeFunctions(FuzzedDataProvider& in, int m, int n, bool optional) {
  std::vector<ZRMFunction*> functions;
  // Kind 0, no functions at all, can be drawn only when the caller allows it.
  const int kind = in.ConsumeIntegralInRange<int>(optional ? 0 : 1, 2);
  try {
    if (kind == 1) functions.push_back(MakeFunction(in, m, n, 0));
    if (kind == 2)
      for (int i = 0; i < n; ++i) functions.push_back(MakeFunction(in, m, 1, 0));
  } catch (const std::logic_error&) {
    // If the third of three functions is refused, the two already made are freed here, since the
    // caller never receives the vector.
    for (ZRMFunction* f : functions) delete f;
    throw;
  }
  return functions;
}

// Gives null when a shading constructor refuses its arguments. A refusal while making the
// functions leaves as an exception instead, because that call stands outside the try.
ZRMShading* MakeShading(FuzzedDataProvider& in) {
  const int type = in.ConsumeIntegralInRange<int>(1, 7);
  const int n = in.ConsumeIntegralInRange<int>(1, 4);
  // Type 1 is a function of a point, so its functions take two inputs; the other types use one.
  // Only the mesh types, 4 and up, can do without, as their vertices may carry colours directly.
  std::vector<ZRMFunction*> functions = MakeFunctions(in, type == 1 ? 2 : 1, n, type >= 4);
  ZRMShading* shading = nullptr;
  try {
    switch (type) {
      case 1: {
        auto* s = new ZRMFuncBasedShading(n, functions.data(), static_cast<int>(functions.size()));
        const double domain[4] = {Coordinate(in), Coordinate(in), Coordinate(in), Coordinate(in)};
        double m[6];
        Matrix(in, m, 3);
        // A refused domain or matrix must be caught here. The outer handler would free the
        // functions already handed to the shading and drop the shading itself. If the domain is
        // refused, the matrix is not tried.
        try {
          s->SetDomain(domain);
          s->SetMatrix(m);
        } catch (const std::logic_error&) {
        }
        shading = s;
        break;
      }
      case 2: {
        const double coords[4] = {Coordinate(in), Coordinate(in), Coordinate(in), Coordinate(in)};
        auto* s = new ZRMAxialShading(n, coords, functions.data(), static_cast<int>(functions.size()));
        s->SetExtend(in.ConsumeBool(), in.ConsumeBool());
        shading = s;
        break;
      }
      case 3: {
        // The third and sixth numbers are the radii, kept from 0 to 200; the centres may lie
        // anywhere in the coordinate range.
        const double coords[6] = {Coordinate(in), Coordinate(in), in.ConsumeFloatingPointInRange<double>(0, 200),
                                  Coordinate(in), Coordinate(in), in.ConsumeFloatingPointInRange<double>(0, 200)};
        auto* s = new ZRMRadialShading(n, coords, functions.data(), static_cast<int>(functions.size()));
        s->SetExtend(in.ConsumeBool(), in.ConsumeBool());
        try {
          // The ends are drawn separately and may come out reversed, such as 1.5 and 0.2. A
          // refusal leaves the shading in use.
          s->SetDomain(in.ConsumeFloatingPointInRange<double>(-1, 2), in.ConsumeFloatingPointInRange<double>(-1, 2));
        } catch (const std::logic_error&) {
        }
        shading = s;
        break;
      }
      default: {
        std::vector<double> decode = {-300, 300, -300, 300};
        // With functions a vertex carries one parameter, otherwise n colour components. For n = 3
        // the decode array therefore has 6 numbers with functions and 10 without.
        const int values = functions.empty() ? n : 1;
        for (int i = 0; i < values; ++i) decode.insert(decode.end(), {0, 1});
        const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 600));
        auto* source = new ZRMStringDataSource(bytes.data(), bytes.size(), 8);
        try {
          const int f = static_cast<int>(functions.size());
          if (type == 4)
            shading = new ZRMFreeFormGouraudTriangleMeshShading(n, source, 8, 8, 8, decode.data(), functions.data(), f);
          else if (type == 5)
            shading = new ZRMLatticeFormGouraudTriangleMeshShading(
                n, source, 8, 8, in.ConsumeIntegralInRange<int>(2, 5), decode.data(), functions.data(), f);
          else if (type == 6)
            shading = new ZRMCoonsPatchMeshShading(n, source, 8, 8, 8, decode.data(), functions.data(), f);
          else
            shading = new ZRMTensorProductPatchMeshShading(n, source, 8, 8, 8, decode.data(), functions.data(), f);
          // The downcast holds because all four classes made in this branch are mesh shadings.
          static_cast<ZRMMeshShading*>(shading)->SetNoClip(in.ConsumeBool());
        } catch (const std::logic_error&) {
          // The source is released here when construction fails, then the rethrow lets the outer
          // handler free the functions as well.
          delete source;
          throw;
        }
      }
    }
  } catch (const std::logic_error&) {
    for (ZRMFunction* f : functions) delete f;
    return nullptr;
  }
  if (in.ConsumeBool()) {
    std::vector<double> background;
    for (int i = 0; i < n; ++i) background.push_back(in.ConsumeFloatingPointInRange<double>(0, 1));
    shading->SetBackground(background.data());
  }
  if (in.ConsumeBool()) {
    // The corners are not sorted, so the box may be reversed or empty.
    const double box[4] = {Coordinate(in), Coordinate(in), Coordinate(in), Coordinate(in)};
    shading->SetBBox(box);
  }
  return ZRM_ShadingAddRef(shading);
}

// Sends a closed rectangle as path data, so the caller must have begun a lineart object first. The
// corners are free, so the path may run either way round or have no area.
void Square(ODL_TBase* c, FuzzedDataProvider& in) {
  const double x0 = Coordinate(in), y0 = Coordinate(in), x1 = Coordinate(in), y1 = Coordinate(in);
  c->Moveto(x0, y0);
  c->Lineto(x1, y0);
  c->Lineto(x1, y1);
  c->Lineto(x0, y1);
  c->ClosePath();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  ODL_TEnvironment* env = OdlFuzzEnvironment();
  ODL_TNull* sink = ODL_NullCreate(env);  // takes a reference of its own
  // The pipe gets its own references to the environment and, through Link, to the sink. The ones
  // held here are dropped at the end.
  ODL_TPipeShading* pipe = ODL_NewPipeShading(ODL_ContextAddRef(env));
  pipe->Link(ODL_ConsumerAddRef(sink));
  // A low resolution keeps the pieces few.
  const int32_t resolution = in.ConsumeIntegralInRange<int32_t>(36, 150);
  pipe->Option("LwResolution", &resolution, ODL_TYPE_INT);
  double hw[6];
  // hw stays in use after this: the text step passes the same array to AWidthShow.
  pipe->SetMatrix(pipe->GetHWResolution(hw));
  // Coordinates run from -300 to 300 but the page covers only 0 to 300, so much of what is drawn
  // falls partly or wholly outside it.
  const double media[4] = {0, 0, 300, 300};
  ODL_SetPageBox(pipe, "MediaBox", media);
  for (int i = 0; i < 4; ++i) {
    static const char* const kNames[] = {"Cyan", "Magenta", "Yellow", "Black"};
    pipe->DefColorant(i + 1, "process", kNames[i], nullptr);
    const int32_t c[2] = {i + 1, 0};
    const double v[2] = {100, 0};
    // One draw in eight leaves the colour unset, so later steps also meet a missing colour. Once
    // the input is used up the draw is 0 and the colour stays unset.
    if (in.ConsumeIntegralInRange<int>(0, 7) != 0) pipe->SetColor(i + 1, c, v);
  }
  // The try sits inside the loop, so the next step runs on whatever state a refused one left
  // behind.
  for (int step = 0; step < 4 && in.remaining_bytes() > 0; ++step) {
    try {
      switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
          // A refused shading arrives as null and is passed on as it is.
          pipe->ObjectShading(MakeShading(in));
          break;
        case 1: {
          ZRMShading* s = MakeShading(in);
          if (!s) break;
          double m[6];
          Matrix(in, m, 3);
          pipe->SetShadingColor(s, m);
          LineartHints hints = {{0, 0, 0, 0}, 4, ODL_CONSUME_NZW_FILL, ODL_REUSE_NEVER, 0, 1};
          // A negative answer means the object was not accepted, so no path may follow it.
          if (pipe->ObjectLineart(0, 0, 0, &hints) >= 0) {
            Square(pipe, in);
            pipe->Render(in.ConsumeIntegralInRange<int32_t>(0, 5));
          }
          break;
        }
        case 2: {
          // No step restores a graphics state, so this clip narrows everything drawn by the steps
          // after it.
          LineartHints hints = {{0, 0, 0, 0}, 4, ODL_CONSUME_NZW_CLIP, ODL_REUSE_NEVER, 0, 1};
          pipe->ObjectLineart(0, 0, 0, &hints);
          Square(pipe, in);
          pipe->NZWClip();
          break;
        }
        case 3:
          pipe->ConstantAlpha(in.ConsumeFloatingPointInRange<double>(0, 1));
          pipe->BlendMode(in.ConsumeIntegralInRange<int32_t>(0, 3));
          break;
        case 4: {
          double m[6];
          Matrix(in, m, 4);
          pipe->Xfrm(m);
          break;
        }
        case 5:
          pipe->AWidthShow(reinterpret_cast<const uint8_t*>("ab"), 2, 0, 0, 0, 0, ODL_CharCode{0, 1}, hw);
          break;
        case 6: {
          // Four columns of one bit fill half a byte, so each row takes one byte and the low four
          // bits are padding. When ODL_RLE is drawn, the same four bytes are offered as coded
          // data.
          OfferedDataMode offered = {
              4, 4, 1, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, in.ConsumeBool() ? ODL_BASIC : ODL_RLE, nullptr};
          RequestedDataMode requested = ODL_DefaultRequestedMode(offered);
          const double itm[6] = {50, 0, 0, 50, 10, 10};
          if (pipe->ObjectImage(0, "m", ODL_IMAGE_MASK, itm, 1, in.ConsumeIntegralInRange<uint32_t>(0, 2), 0, &offered,
                                &requested, nullptr) >= 0) {
            const uint8_t rows[4] = {0xF0, 0x0F, 0xF0, 0x0F};
            pipe->Binary(4, rows);
            pipe->EndObject();
          }
          break;
        }
        default:
          pipe->GstateSave();
          break;
      }
    } catch (const std::logic_error&) {
    } catch (const std::runtime_error&) {
    }
  }
  ODL_ConsumerRelease(pipe);
  ODL_ConsumerRelease(sink);
  ODL_ContextRelease(env);
  return 0;
}
