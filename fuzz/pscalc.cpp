// Calculator program texts for the evaluator of PostScript calculator functions. The first byte
// gives the number of inputs (0 to 15) and of outputs, the next bytes the inputs; the rest is
// the program, run bare and as a braced expression. Every run returns one of the evaluator's
// codes, never leaves more entries than its capacity, and a failed evaluation zeroes the outputs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "zrm_pscalc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int m = data[0] & 15;
  const int n = 1 + (data[0] >> 4);
  ++data;
  --size;
  double inputs[PSCALC_STACK_SIZE] = {};
  int k = 0;
  for (; k < m && std::size_t(k) < size; ++k) inputs[k] = (int(data[k]) - 64) / 32.0;
  const std::string_view text(reinterpret_cast<const char*>(data) + k, size - std::size_t(k));

  for (const int capacity : {PSCALC_STACK_SIZE, 3}) {
    double values[PSCALC_STACK_SIZE] = {};
    for (int j = 0; j < m; ++j) values[j] = inputs[j];
    int count = m;
    const int code = pscalc_evaluate(values, text, count, capacity);
    if (code < 0 || code > PSCALC_LIMITCHECK || code == 5) std::abort();
    if (count < 0 || count > PSCALC_STACK_SIZE) std::abort();
    if (code != PSCALC_NOMEMORY && code != PSCALC_STACKOVERFLOW && count > capacity) std::abort();
  }

  const std::string expression = "{" + std::string(text) + "}";
  double outputs[16];
  try {
    ZRM_PSCalcEvaluate(expression, inputs, m, outputs, n);
  } catch (const std::runtime_error&) {
    for (int j = 0; j < n; ++j) {
      if (outputs[j] != 0) std::abort();
    }
  }
  return 0;
}
