// The function visitors: gray to CMYK, composition with a colour transformer, slicing.
#include "odl/zrm_functionvisitor.h"

#include <functional>
#include <stdexcept>
#include <string>

#include "odl/zrm_calcformula.h"
#include "odl/zrm_stringdatasource.h"

namespace {

// The calculator code without its closing brace.
std::string Open(const std::string& code) {
  // Cuts at the last brace, so that code appended by a visitor still runs inside the outermost
  // pair: "{dup mul}" becomes "{dup mul". The caller must add the closing brace again.
  const size_t end = code.find_last_of('}');
  return end == std::string::npos ? code : code.substr(0, end);
}

// Counts grid points, not samples: sizes 4 and 3 give 12, whatever the number of outputs.
int64_t PointCount(const ZRMSampledFunction& f) {
  int64_t points = 1;
  for (int i = 0; i < f.GetInputDimension(); ++i) points *= f.GetSize(i);
  return points;
}

// A sampled function like f (inputs, size, bits, domain, order, encode) with new outputs, range,
// decode (none when empty) and samples.
ZRMSampledFunction* SampledLike(const ZRMSampledFunction& f, int outputs, const std::vector<double>& range,
                                const std::vector<double>& decode, std::unique_ptr<ZRMStringDataSource> samples) {
  auto* out = new ZRMSampledFunction(f.GetInputDimension(), outputs, f.GetSize(), f.GetBitsPerSample(), f.GetDomain(),
                                     range.data(), std::move(samples));
  out->SetOrder(f.GetOrder());
  // Copies the encode in effect, so a default one becomes explicit in the result with the same
  // values.
  out->SetEncode(f.GetEncode());
  // When decode is left unset, the new function decodes over its range.
  if (!decode.empty()) out->SetDecode(decode.data());
  return out;
}

// The range or decode pair of one output made that of the black output of gray to CMYK.
std::vector<double> CMYKRange(double lo, double hi) { return {0, 1, 0, 1, 0, 1, 1 - hi, 1 - lo}; }

// A missing array on either side counts as different, which sends the transform visitor to
// sampling where it relies on this test.
bool SameRanges(const double* a, const double* b, int n) { return a && b && ZRMDoubleArraysEqual(a, b, 2 * n); }

// The callback must return a new function on each call, since the vector takes ownership of it.
// The order is kept, because the bounds and encode pairs belong to the sub-functions by position.
std::vector<std::unique_ptr<ZRMFunction>> VisitEach(const ZRMStitchingFunction& f,
                                                    const std::function<ZRMFunction*(ZRMFunction&)>& visit) {
  std::vector<std::unique_ptr<ZRMFunction>> parts;
  for (int i = 0; i < f.GetNumberOfFunctions(); ++i) parts.emplace_back(visit(*f.GetFunction(i)));
  return parts;
}

// A new component pair: the formula cloned and the profile visited by a fresh visitor.
std::unique_ptr<ZRMPSCalcComponents> VisitPair(const ZRMPSCalcComponents& pair,
                                               const std::function<ZRMFunction*(ZRMFunction&)>& visit) {
  // Either member may be absent and then stays null in the new pair. The formula goes over
  // unchanged because the visitors alter output values, and those are produced by the profile.
  auto out = std::make_unique<ZRMPSCalcComponents>();
  if (pair.formula) out->formula.reset(pair.formula->Clone());
  if (pair.profile) out->profile.reset(visit(*pair.profile));
  return out;
}

}  // namespace

// Gray to CMYK.

namespace {
void RequireGray(const ZRMFunction& f, const char* kind) {
  if (f.GetOutputDimension() != 1)
    throw std::logic_error(std::string("ZRMFunctionGrayToCMYKVisitor::Visit(): the visited ") + kind +
                           " should have output dimension 1.");
}
// Each sub-function gets its own visitor, so its result does not mix with the one the outer
// visitor holds. Ownership passes to the caller.
ZRMFunction* GrayToCMYK(ZRMFunction& f) {
  ZRMFunctionGrayToCMYKVisitor v;
  f.Accept(v);
  return v.TakeFunction();
}
}  // namespace

// Black is 1 - gray and the other three inks are 0. Because the function is linear in its power,
// inverting C0 and C1 inverts every value between them: C0 = 0.2 and C1 = 1 become 0.8 and 0.
void ZRMFunctionGrayToCMYKVisitor::Visit(ZRMExponentialFunction& f) {
  RequireGray(f, "exponential interpolation function");
  const double c0[4] = {0, 0, 0, 1 - f.GetC0(0)}, c1[4] = {0, 0, 0, 1 - f.GetC1(0)};
  auto* out = new ZRMExponentialFunction(f.GetN(), 4, f.GetDomain(), c0, c1);
  // Inversion swaps the ends of the pair: a gray range of [0.2 1] becomes [0 0.8] for black.
  // Unswapped, it would be reversed and SetRange would throw.
  if (f.HasRange()) out->SetRange(CMYKRange(f.GetRangeLo(0), f.GetRangeHi(0)).data());
  Hold(out);
}

// The raw gray samples are copied bit for bit as the black samples, and the inversion is left to
// the decode array, so no precision is lost.
void ZRMFunctionGrayToCMYKVisitor::Visit(ZRMSampledFunction& f) {
  RequireGray(f, "sampled function");
  const int bits = f.GetBitsPerSample();
  const int64_t points = PointCount(f);
  // Rounded up to whole bytes: 3 points of 1 bit with 4 outputs need 12 bits and get 2 bytes.
  const uint64_t bytes = (static_cast<uint64_t>(bits) * static_cast<uint64_t>(points) * 4 + 7) / 8;
  auto samples = std::make_unique<ZRMStringDataSource>(bytes * 8);
  const ZRMStringDataSource* source = f.GetDataSource();
  uint64_t in = 0, out = 0;
  for (int64_t p = 0; p < points; ++p) {
    // Three zero samples for cyan, magenta and yellow come before each black one, since the
    // outputs of a grid point are stored side by side.
    for (int k = 0; k < 3; ++k) samples->WriteBits(out, static_cast<uint32_t>(bits), 0);
    samples->WriteBits(out, static_cast<uint32_t>(bits), source->ReadBits(in, static_cast<uint32_t>(bits)));
  }
  const double* decode = f.GetDecode();
  // Unlike the range, the decode pair keeps its order: raw 0 must now give 1 - decode[0]. With
  // decode [0 1] and 8 bits, raw 51 meant gray 0.2 and now decodes over [1 0] to black 0.8.
  Hold(SampledLike(f, 4, CMYKRange(f.GetRangeLo(0), f.GetRangeHi(0)), {0, 1, 0, 1, 0, 1, 1 - decode[0], 1 - decode[1]},
                   std::move(samples)));
}

void ZRMFunctionGrayToCMYKVisitor::Visit(ZRMStitchingFunction& f) {
  RequireGray(f, "stitching function");
  // Domain, bounds and encode concern the input only, so they carry over while each sub-function
  // is converted on its own.
  auto* out = new ZRMStitchingFunction(VisitEach(f, GrayToCMYK), f.GetDomain(), f.GetBounds(), f.GetEncode());
  if (f.HasRange()) out->SetRange(CMYKRange(f.GetRangeLo(0), f.GetRangeHi(0)).data());
  Hold(out);
}

void ZRMFunctionGrayToCMYKVisitor::Visit(ZRMPSCalcFunction& f) {
  RequireGray(f, "PostScript calculator function");
  const std::vector<double> range =
      f.HasRange() ? CMYKRange(f.GetRangeLo(0), f.GetRangeHi(0)) : std::vector<double>{0, 1, 0, 1, 0, 1, 0, 1};
  // The appended code turns the gray g on top of the stack into four values: pushing gives g 0 0 0
  // 1.0, the roll moves g to the top, and sub leaves 0 0 0 1 - g. A gray of 0.3 ends as 0 0 0 0.7.
  auto* out = new ZRMPSCalcFunction(f.GetInputDimension(), 4, f.GetDomain(), range.data(),
                                    Open(f.GetExpression()) + " 0 0 0 1.0 5 -1 roll sub}");
  out->TakeFirstResults(f.TakesFirstResults());
  // The pair is converted along with the code, so a later transform that works from the components
  // starts from the same CMYK colours.
  if (f.GetComponents()) out->SetComponents(VisitPair(*f.GetComponents(), GrayToCMYK));
  Hold(out);
}

// Transform.

namespace {
void RequireInputs(const ZRMFunction& f, const ZRMTransformer& t, const char* kind) {
  if (f.GetOutputDimension() != t.GetInputDimension())
    throw std::logic_error(std::string("ZRMFunctionTransformVisitor::Visit(): the visited ") + kind +
                           " should have an output dimension that corresponds to the input space of the color "
                           "conversion.");
}
std::vector<double> OutputRanges(const ZRMTransformer& t) {
  const double* r = t.GetOutputRanges();
  return std::vector<double>(r, r + 2 * t.GetOutputDimension());
}
}  // namespace

// Replaces the functions and the colour conversion after them by one sampled function: at each
// grid point the functions run, their outputs are joined and converted, and the result is stored.
// Only the first function's input dimension is read, so the others must take the same number of
// inputs.
void ZRMFunctionTransformVisitor::SampleFunctions(const ZRMFunction* const* functions, int count,
                                                  const double* domain) {
  if (count < 1 || !functions[0])
    throw std::logic_error("ZRMFunctionTransformVisitor::SampleFunctions(): no function.");
  const int m = functions[0]->GetInputDimension();
  // A calculator may have 0 inputs, which leaves nothing to sample over.
  if (m < 1 || m > ZRMSampledFunction::kMaxInputs)
    throw std::logic_error("ZRMFunctionTransformVisitor::SampleFunctions(): unsupported input dimension.");
  const int grid = m == 1 ? 256 : m == 2 ? 16 : 8;
  std::vector<int> size(static_cast<size_t>(m), grid);
  int64_t points = 1;
  for (int i = 0; i < m; ++i) {
    points *= grid;
    // Tested inside the loop, before the product can grow out of hand. With 8 steps per input, 8
    // inputs give exactly 2^24 points and pass; 9 inputs throw.
    if (points > (int64_t{1} << 24))
      throw std::logic_error("ZRMFunctionTransformVisitor::SampleFunctions(): too many sample points.");
  }
  int inputs = 0;
  // The outputs are counted together, so three functions with one output each suit a conversion
  // with three inputs.
  for (int f = 0; f < count; ++f) inputs += functions[f]->GetOutputDimension();
  if (inputs != transformer_->GetInputDimension())
    throw std::logic_error(
        "ZRMFunctionTransformVisitor::SampleFunctions(): the functions' outputs do not match the input space of the "
        "color conversion.");
  const int n = transformer_->GetOutputDimension();
  const std::vector<double> range = OutputRanges(*transformer_);
  auto samples = std::make_unique<ZRMStringDataSource>(static_cast<uint64_t>(points) * static_cast<uint64_t>(n) * 32);
  std::vector<double> point(static_cast<size_t>(m)), values(static_cast<size_t>(inputs)), out(static_cast<size_t>(n));
  uint64_t position = 0;
  for (int64_t p = 0; p < points; ++p) {
    int64_t rest = p;
    for (int j = 0; j < m; ++j) {
      // Splits the point number into one index per input, the first varying fastest, as GetSample
      // expects. For two inputs of 16 steps, p = 35 gives 35 % 16 = 3 and then 2.
      const int64_t i = j + 1 < m ? rest % size[static_cast<size_t>(j)] : rest;
      rest /= size[static_cast<size_t>(j)];
      const int s = size[static_cast<size_t>(j)];
      if (i < 0 || i >= s) throw std::logic_error("Interpolate(): input value of of bounds");
      const double lo = domain[2 * j], hi = domain[2 * j + 1];
      // Dividing by s - 1 puts the first and last grid points exactly on the domain ends; 256
      // points make 255 steps.
      point[static_cast<size_t>(j)] = s == 1 ? (lo + hi) / 2 : lo + (hi - lo) * static_cast<double>(i) / (s - 1);
    }
    int at = 0;
    for (int f = 0; f < count; ++f) {
      // Each function writes behind the outputs of the one before it, so the order of the
      // functions is the order of the colour components.
      functions[f]->Evaluate(point.data(), values.data() + at);
      at += functions[f]->GetOutputDimension();
    }
    transformer_->Transform(values.data(), out.data());
    // Values are scaled against the output ranges, which the new function also gets as its range
    // and so decodes with.
    for (int k = 0; k < n; ++k)
      samples->WriteBits(position, 32,
                         ZRMStringDataSource::Encode(out[static_cast<size_t>(k)], range[static_cast<size_t>(2 * k)],
                                                     range[static_cast<size_t>(2 * k + 1)], 32));
  }
  std::vector<double> encode;
  for (int j = 0; j < m; ++j) encode.insert(encode.end(), {0, static_cast<double>(size[static_cast<size_t>(j)] - 1)});
  auto* result = new ZRMSampledFunction(m, n, size.data(), 32, domain, range.data(), std::move(samples));
  result->SetOrder(1);
  result->SetEncode(encode.data());
  Hold(result);
}

void ZRMFunctionTransformVisitor::Visit(ZRMExponentialFunction& f) {
  RequireInputs(f, *transformer_, "exponential interpolation function");
  const int n = f.GetOutputDimension();
  // A range other than the converter's own input ranges can cut colours off before the conversion,
  // which two converted end colours cannot express, so the function is sampled instead.
  if (force_ || (f.HasRange() && !SameRanges(f.GetRange(), transformer_->GetInputRanges(), n))) {
    const ZRMFunction* one[1] = {&f};
    SampleFunctions(one, 1, f.GetDomain());
    return;
  }
  const int outputs = transformer_->GetOutputDimension();
  std::vector<double> c0(static_cast<size_t>(outputs)), c1(static_cast<size_t>(outputs));
  // Only the two end colours are converted. Colours between them are then interpolated in the
  // output space, which can differ from converting each one; force_ selects sampling instead.
  transformer_->Transform(f.GetC0(), c0.data());
  transformer_->Transform(f.GetC1(), c1.data());
  auto* out = new ZRMExponentialFunction(f.GetN(), outputs, f.GetDomain(), c0.data(), c1.data());
  if (f.HasRange()) out->SetRange(transformer_->GetOutputRanges());
  Hold(out);
}

void ZRMFunctionTransformVisitor::Visit(ZRMStitchingFunction& f) {
  RequireInputs(f, *transformer_, "stitching function");
  if (force_ || (f.HasRange() && !SameRanges(f.GetRange(), transformer_->GetInputRanges(), f.GetOutputDimension()))) {
    const ZRMFunction* one[1] = {&f};
    SampleFunctions(one, 1, f.GetDomain());
    return;
  }
  const ZRMTransformer& t = *transformer_;
  auto* out = new ZRMStitchingFunction(VisitEach(f,
                                                 [&t](ZRMFunction& part) {
                                                   // The forced case has already returned above, so the
                                                   // parts are visited without force; each part still
                                                   // decides for itself whether it must be sampled.
                                                   ZRMFunctionTransformVisitor v(t, false);
                                                   part.Accept(v);
                                                   return v.TakeFunction();
                                                 }),
                                       f.GetDomain(), f.GetBounds(), f.GetEncode());
  if (f.HasRange()) out->SetRange(t.GetOutputRanges());
  Hold(out);
}

void ZRMFunctionTransformVisitor::Visit(ZRMSampledFunction& f) {
  RequireInputs(f, *transformer_, "sampled function");
  const int n = f.GetOutputDimension();
  const double* inputRanges = transformer_->GetInputRanges();
  // Samples can be converted in place on the grid only if they decode to exactly the converter's
  // input ranges; otherwise the function is sampled anew.
  if (force_ || !SameRanges(f.GetRange(), inputRanges, n) || !SameRanges(f.GetDecode(), f.GetRange(), n)) {
    const ZRMFunction* one[1] = {&f};
    SampleFunctions(one, 1, f.GetDomain());
    return;
  }
  const int bits = f.GetBitsPerSample(), outputs = transformer_->GetOutputDimension();
  const int64_t points = PointCount(f);
  const std::vector<double> range = OutputRanges(*transformer_);
  auto samples = std::make_unique<ZRMStringDataSource>(static_cast<uint64_t>(points) * static_cast<uint64_t>(outputs) *
                                                       static_cast<uint64_t>(bits));
  const ZRMStringDataSource* source = f.GetDataSource();
  const double* decode = f.GetDecode();
  std::vector<double> in(static_cast<size_t>(n)), out(static_cast<size_t>(outputs));
  uint64_t read = 0, write = 0;
  for (int64_t p = 0; p < points; ++p) {
    // A conversion needs all components of a grid point together, so they are gathered before
    // Transform runs.
    for (int k = 0; k < n; ++k)
      in[static_cast<size_t>(k)] =
          source->ReadDecoded(read, static_cast<uint32_t>(bits), decode[2 * k], decode[2 * k + 1]);
    transformer_->Transform(in.data(), out.data());
    for (int k = 0; k < outputs; ++k)
      samples->WriteBits(
          write, static_cast<uint32_t>(bits),
          ZRMStringDataSource::Encode(out[static_cast<size_t>(k)], range[static_cast<size_t>(2 * k)],
                                      range[static_cast<size_t>(2 * k + 1)], static_cast<uint32_t>(bits)));
  }
  // No decode is passed, so the new function decodes over its range, the same intervals Encode
  // used above. Grid, bit depth and input encode stay as they were.
  Hold(SampledLike(f, outputs, range, {}, std::move(samples)));
}

void ZRMFunctionTransformVisitor::Visit(ZRMPSCalcFunction& f) {
  const ZRMPSCalcComponents* pair = f.GetComponents();
  // Without both halves of the pair the code cannot be converted piece by piece, so its results
  // are sampled. The output count is checked by SampleFunctions here, or else by the visit to the
  // profile.
  if (force_ || !pair || !pair->formula || !pair->profile) {
    const ZRMFunction* one[1] = {&f};
    SampleFunctions(one, 1, f.GetDomain());
    return;
  }
  const ZRMTransformer& t = *transformer_;
  std::unique_ptr<ZRMPSCalcComponents> converted = VisitPair(*pair, [&t](ZRMFunction& part) {
    ZRMFunctionTransformVisitor v(t, false);
    part.Accept(v);
    return v.TakeFunction();
  });
  // These pointers borrow from converted, so the functions are composed while it still owns them.
  // The formula comes first and the converted profile second.
  const ZRMFunction* parts[2] = {converted->formula.get(), converted->profile.get()};
  std::unique_ptr<ZRMPSCalcFunction> composed = ComposeFunctions(parts, 2);
  composed->SetDomain(f.GetDomain());
  // The new function keeps the converted pair, so a further visitor can again work on the profile
  // instead of sampling.
  composed->SetComponents(std::move(converted));
  Hold(composed.release());
}

// Slicing.

namespace {
void RequireMask(const ZRMFunction& f, const std::vector<bool>& mask, const char* kind) {
  if (static_cast<int>(mask.size()) != f.GetOutputDimension())
    throw std::logic_error(std::string("ZRMFunctionSlicingVisitor::Visit(): the dimensions of the function visitor "
                                       "and the visited ") +
                           kind + " are not compatible.");
}
// Copies per consecutive values for each selected output: mask {1, 0, 1} with per = 2 turns {0 1 0
// 2 0 3} into {0 1 0 3}. Use 1 for C0 and C1, and 2 for range and decode pairs.
std::vector<double> Pick(const double* values, const std::vector<bool>& mask, int per) {
  std::vector<double> out;
  for (size_t j = 0; j < mask.size(); ++j)
    if (mask[j]) out.insert(out.end(), values + per * j, values + per * (j + 1));
  return out;
}
// An empty selection gives 0, which the ZRMFunction constructor refuses as an output count.
int Selected(const std::vector<bool>& mask) {
  int n = 0;
  for (bool b : mask) n += b;
  return n;
}
ZRMFunction* Slice(const std::vector<bool>& mask, ZRMFunction& f) {
  std::vector<bool> copy = mask;
  ZRMFunctionSlicingVisitor v(copy);
  f.Accept(v);
  return v.TakeFunction();
}
}  // namespace

void ZRMFunctionSlicingVisitor::Visit(ZRMExponentialFunction& f) {
  RequireMask(f, mask_, "exponential interpolation function");
  // Outputs do not depend on one another, so dropping entries of C0 and C1 leaves the remaining
  // outputs unchanged.
  const std::vector<double> c0 = Pick(f.GetC0(), mask_, 1), c1 = Pick(f.GetC1(), mask_, 1);
  auto* out = new ZRMExponentialFunction(f.GetN(), Selected(mask_), f.GetDomain(), c0.data(), c1.data());
  if (f.HasRange()) out->SetRange(Pick(f.GetRange(), mask_, 2).data());
  Hold(out);
}

void ZRMFunctionSlicingVisitor::Visit(ZRMSampledFunction& f) {
  RequireMask(f, mask_, "sampled function");
  const int bits = f.GetBitsPerSample(), n = f.GetOutputDimension(), selected = Selected(mask_);
  const int64_t points = PointCount(f);
  const uint64_t bytes =
      (static_cast<uint64_t>(bits) * static_cast<uint64_t>(points) * static_cast<uint64_t>(selected) + 7) / 8;
  auto samples = std::make_unique<ZRMStringDataSource>(bytes * 8);
  const ZRMStringDataSource* source = f.GetDataSource();
  uint64_t in = 0, out = 0;
  for (int64_t p = 0; p < points; ++p)
    for (int k = 0; k < n; ++k) {
      // Read for unselected outputs too, since the read position has to move past them. Selected
      // values are copied raw and keep their meaning through the decode pairs picked below.
      const uint32_t raw = source->ReadBits(in, static_cast<uint32_t>(bits));
      if (mask_[static_cast<size_t>(k)]) samples->WriteBits(out, static_cast<uint32_t>(bits), raw);
    }
  Hold(SampledLike(f, selected, Pick(f.GetRange(), mask_, 2), Pick(f.GetDecode(), mask_, 2), std::move(samples)));
}

void ZRMFunctionSlicingVisitor::Visit(ZRMStitchingFunction& f) {
  RequireMask(f, mask_, "stitching function");
  const std::vector<bool>& mask = mask_;
  auto* out = new ZRMStitchingFunction(VisitEach(f, [&mask](ZRMFunction& part) { return Slice(mask, part); }),
                                       f.GetDomain(), f.GetBounds(), f.GetEncode());
  if (f.HasRange()) out->SetRange(Pick(f.GetRange(), mask_, 2).data());
  Hold(out);
}

void ZRMFunctionSlicingVisitor::Visit(ZRMPSCalcFunction& f) {
  RequireMask(f, mask_, "PostScript calculator function");
  const int n = f.GetOutputDimension(), selected = Selected(mask_);
  std::string code = Open(f.GetExpression());
  // Copies of the selected outputs, in order, then the source's outputs rolled above them and
  // popped.
  int e = n - 1;
  // e is the depth of output j below the top of the stack. A copy pushes everything one deeper
  // while the next output lies one nearer the top, so e stays the same after a copy and drops only
  // when an output is skipped.
  for (int j = 0; j < n; ++j) {
    if (!mask_[static_cast<size_t>(j)]) {
      --e;
      continue;
    }
    code.append(" ").append(std::to_string(e)).append(" index ");
  }
  // For outputs a b c d and mask {1, 0, 0, 1} the copies give a b c d a d. Then 6 -4 roll makes it
  // a d a b c d, and four pops leave a d.
  code.append(std::to_string(n + selected)).append(" ").append(std::to_string(-n)).append(" roll ");
  for (int j = 0; j < n; ++j) code += "pop ";
  code += "}";
  const std::vector<double> range = f.HasRange() ? Pick(f.GetRange(), mask_, 2) : std::vector<double>{};
  auto* out = new ZRMPSCalcFunction(f.GetInputDimension(), selected, f.GetDomain(),
                                    range.empty() ? nullptr : range.data(), code);
  // The extra code works on the top n values alone, so the setting for spare results must carry
  // over from the source.
  out->TakeFirstResults(f.TakesFirstResults());
  if (f.GetComponents()) {
    const std::vector<bool>& mask = mask_;
    out->SetComponents(VisitPair(*f.GetComponents(), [&mask](ZRMFunction& part) { return Slice(mask, part); }));
  }
  Hold(out);
}
