// The transparency look-ups of the PDF import: blend-mode numbers, the backdrop of a luminosity
// soft mask and the reading of a soft mask's transfer function.
#include "odlppdf_transparency.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "odl/odlp_pdfclass.h"
#include "odl/twm_colorconvertor.h"
#include "odlppdf_zrm.h"

namespace {
// Turns three transparency entries of a PDF into values the import can use: a blend-mode name
// becomes its number, a soft mask's backdrop array becomes four components, and its transfer
// function becomes a yes or no to inversion. The three functions do not call one another. The two
// soft-mask readers report bad entries and then go on with a default, and the backdrop reader
// borrows the import's colour convertor for one colour.
constexpr const char* kModule = "odlppdf_transparency";
}  // namespace

int32_t BlendModeNumber(ASAtom mode) {
  // The index in this table is the answer, so the order of the names must stay: ColorBurn gives 7.
  static const char* const kModes[] = {"Normal",     "Multiply",   "Screen",    "Overlay",   "Darken",     "Lighten",
                                       "ColorDodge", "ColorBurn",  "HardLight", "SoftLight", "Difference", "Exclusion",
                                       "Hue",        "Saturation", "Color",     "Luminosity"};
  if (mode == ASAtomNull) return 0;
  const char* name = wpdf::ASAtomGetString(mode);
  if (!name) return 0;
  for (int32_t i = 0; i < 16; ++i)
    if (!std::strcmp(name, kModes[i])) return i;
  return 0;  // Compatible and unknown names blend as Normal
}

void ODLP_TPDF::SoftMaskBackdrop(CosObj bc, const ZRMColorSpace* groupSpace, bool gray, double background[4]) {
  background[0] = background[1] = background[2] = 0;
  // The backdrop used without a usable array is 0 0 0 0 for gray and 0 0 0 1 otherwise. It is set
  // first so that the early returns below leave all four values filled.
  background[3] = gray ? 0 : 1;
  const CosType type = wpdf::CosObjGetType(bc);
  if (type == CosNull) return;
  if (type != CosArray) {
    Report(kModule, __LINE__, PDF_ERROR, "ILLSMASKBCCS",
           "Encountered a soft-mask with a backdrop color entry that is not a PDF array object. The PDF file is "
           "invalid.");
    return;
  }
  std::vector<double> values;
  CosNumberArray(bc, &values);
  if (groupSpace && convertor_) {
    // Converted as one colour of the group's space; the convertor's source is put back after.
    const int32_t previous = convertor_->GetSourceColorSpaceID();
    const int32_t id = convertor_->RegisterSourceColorSpace(groupSpace->Clone());
    convertor_->SetSourceColorSpace(id);
    const size_t n = static_cast<size_t>(convertor_->GetNumSourceColorComponents());
    // The convertor gets at least n values: an array of two numbers in a three-component space
    // gains a third of 0.
    values.resize(std::max(n, values.size()), 0.0);
    double out[4] = {0, 0, 0, 0};
    convertor_->Convert(values.data(), out, 1);
    const int32_t m = convertor_->GetNumDestinationColorComponents();
    for (int32_t i = 0; i < 4; ++i) background[i] = i < m ? out[i] : 0;
    if (previous) convertor_->SetSourceColorSpace(previous);
    return;
  }
  for (size_t i = 0; i < 4; ++i) background[i] = i < values.size() ? values[i] : 0;
}

bool ODLP_TPDF::SoftMaskTransferInverted(CosObj tr) {
  const CosType type = wpdf::CosObjGetType(tr);
  if (type == CosNull) return false;
  if (type == CosName) {
    if (wpdf::CosNameValue(tr) == PDFATOM("Identity")) return false;
    Report(kModule, __LINE__, PDF_ERROR, "WRONGTR", "Invalid TR name in SMask. The PDF file is invalid.");
    return false;
  }
  if (type != CosDict && type != CosStream) {
    Report(kModule, __LINE__, PDF_ERROR, "WRONGTR", "Invalid TR object in SMask. The PDF file is invalid.");
    return false;
  }
  std::unique_ptr<ZRMFunction> f(ZRMFunction_FromCos(tr));
  if (!f) {
    Report(kModule, __LINE__, PDF_ERROR, "WRONGTR", "Could not parse TR function in SMask. The PDF file is invalid.");
    return false;
  }
  // The slack of 0.01 lets a slightly rounded domain pass, such as 0.005 to 1, while the samples
  // below still run from 0 to 1.
  if (f->GetInputDimension() != 1 || f->GetOutputDimension() != 1 || f->GetDomainLo(0) > 0.01 ||
      f->GetDomainHi(0) < 0.99) {
    Report(kModule, __LINE__, PDF_ERROR, "WRONGTR", "Invalid TR function in SMask. The PDF file is invalid.");
    return false;
  }
  // Both guesses start true and a sample can only disprove them. At x = 0.2 an output of 0.795
  // keeps inverse, being 0.005 from 0.8, and rules out identity.
  bool identity = true, inverse = true;
  for (int i = 0; i <= 5; ++i) {
    const double x = i * 0.2;
    double y = 0;
    try {
      f->Evaluate(&x, &y);
    } catch (const std::exception&) {
      identity = inverse = false;
      break;
    }
    // Clamped before comparing, so an output of 1.3 at x = 1 counts as 1.
    y = std::fmin(1.0, std::fmax(0.0, y));
    identity = identity && std::fabs(y - x) <= 0.01;
    inverse = inverse && std::fabs(y - (1 - x)) <= 0.01;
  }
  if (identity) return false;
  if (inverse) return true;
  Report(kModule, __LINE__, PDF_ERROR, "DARAROZE:WRONGTR", "Unsupported TR function in SMask.");
  return false;  // not reached: the message cancels the job
}
