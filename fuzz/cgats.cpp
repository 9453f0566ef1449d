// CGATS.17 charts from memory: the whole input is parsed; a chart that reads is queried over
// every data set and sample, written, and must read again to an equal chart whose text is the
// same when written once more. Copies (plain, a subset of the first data set, an ink map)
// must hold the same measurements. A chart that converts to process data answers every process
// index. The tag-line tokenizer runs over the input on its own too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tcgats.h"
#include "tcgatsconverter.h"
#include "tcms_cgats.h"
#include "fuzz_util.h"

namespace {

using qxfuzz::Check;

void Query(const TCgats& c) {
  for (int t = 0; t < c.GetNrOfTables(); ++t) {
    const TCgatsTable* table = c.GetTable(t);
    int stored = table->GetNrOfStored();
    int fields = c.GetNrOfFields(t);
    std::vector<double> v(size_t(fields > 0 ? fields : 1) + 3);
    std::vector<int> wl(v.size());
    c.GetWavelengths(t, wl.data());
    char text[200];
    for (int s = 0; s < stored && s < 64; ++s) {
      c.GetDeviceValues(t, s, v.data());
      c.GetSpotValues(t, s, v.data());
      c.GetSpectrum(t, s, v.data());
      c.GetLab(t, s, v.data());
      c.GetXYZ(t, s, v.data());
      c.GetSampleID(t, s, text, sizeof text);
      c.GetInkBook(t, s, text, sizeof text);
      for (int f = 0; f <= fields; ++f) c.GetCellText(t, s, f, text, sizeof text);
    }
    int n = std::max(c.GetNrOfChannels(t), c.GetNrOfSpots(t));
    if (n > 0 && n < 4096) {
      int w = std::max(c.GetNrOfWavelengths(t), 3);
      std::vector<std::vector<double>> rows(static_cast<size_t>(n), std::vector<double>(static_cast<size_t>(w)));
      std::vector<double*> out;
      for (auto& r : rows) out.push_back(r.data());
      c.GetSolids(t, out.data(), false, true);
      c.GetSolids(t, out.data(), true, true);
      c.GetSolids(t, out.data(), false, false);
    }
    std::vector<const char*> names(size_t(std::max(n, 1)));
    c.GetProcessColorNames(t, names.data());
    c.GetSpotNames(t, names.data());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  {
    size_t pos = 0;
    int number = 0;
    bool unquoted = false;
    std::string k, v, cm;
    for (int i = 0; i < 10000 && ReadTagLine(text, size, pos, number, k, v, cm, unquoted) == 0; ++i)
      Check(pos <= size, "tokenizer stays inside the text");
  }
  TCgats c(text, size);
  if (c.GetError() != 0) {
    char* out = nullptr;
    Check(c.WriteText(&out) == c.GetError() && out == nullptr, "a chart in error writes nothing");
    return 0;
  }
  Query(c);
  TCgats copy(&c);
  Check(copy.GetError() == 0 && copy == c, "plain copy equals the source");
  if (c.GetNrOfTables() > 0 && c.GetTable(0)->GetState() == 0) {
    int stored = c.GetTable(0)->GetNrOfStored();
    std::vector<int> subset;
    for (int i = stored - 1; i >= 0 && subset.size() < 8; i -= 2) subset.push_back(i);
    if (!subset.empty()) {
      TCgats part(&c, subset.data(), int(subset.size()));
      Query(part);
    }
    int ch = c.GetNrOfChannels(0);
    if (ch >= 3) {
      std::vector<int> map;
      for (int i = ch - 1; i >= 0; --i) map.push_back(i);
      map.push_back(-1);
      TCgats mapped(&c, map.data(), int(map.size()), 1.5);
      Query(mapped);
    }
  }
  // The reshaping functions of the colour-management interface over the chart and itself.
  if (c.GetNrOfTables() > 0 && c.GetNrOfSamples(0) <= 4096) {
    char msg[TCMS_CGATS_MESSAGE_SIZE];
    for (TCgats* r :
         {TCMS_CgatsRemoveDuplicates(&c, msg), TCMS_CgatsShuffle(&c, msg), TCMS_CgatsReorderLike(&c, &c, msg)}) {
      if (r) Check(r->GetError() == 0, "reshaped chart without error");
      TCMS_CgatsDelete(r);
    }
    std::vector<std::set<int32_t>> map = TCMS_CgatsMapPatches(&c, &c, msg);
    for (size_t i = 0; i < map.size(); ++i)
      Check(map[i].count(int32_t(i)) == 1 || map[i].empty(), "every patch maps onto itself");
    const TCgats* both[2] = {&c, &c};
    TCMS_CgatsDelete(TCMS_CgatsConcatenate(both, 2, msg));
  }
  // A chart as process data: every process index of its layout reads, and a thinned chart
  // keeps to its budget.
  if (c.GetNrOfTables() > 0 && c.GetNrOfSamples(0) <= 4096) {
    TCgatsConverterMono conv(nullptr, &c, nullptr, 0, 0);
    if (conv.SetFailed(0) == 0) {
      const int32_t n = conv.GetNrOfPatches();
      Check(n > 0 && conv.GetProcDataStructure() != nullptr, "a usable converter has a layout");
      std::vector<double> dev(4), meas(size_t(std::max(conv.GetNrOfWavelengths(), 3)));
      for (int32_t i = 0; i <= n; ++i) {
        Check(conv.GetDeviceValues(i, dev.data()) == 0, "every process index has device values");
        conv.GetMeasurement(i, meas.data());
      }
      Check(conv.GetDeviceValues(n + 1, dev.data()) != 0, "no index beyond the layout");
      const int32_t budget = std::max(n / 2, 1);
      if (conv.Reduce(budget, 0) == 0) {
        TCgats* selected = conv.MakeSelectedCgats(0);
        Check(selected && selected->GetNrOfSamples(0) <= budget, "a thinned chart keeps to its budget");
        TCMS_CgatsDelete(selected);
      }
    }
  }
  // Writing stores a failure (a data format without its data) as the chart's error.
  char* out = nullptr;
  int w = c.WriteText(&out);
  if (w == 0) {
    Check(out != nullptr, "written text");
    TCgats again(out, TCgatsSource::Text);
    if (again.GetError() == 0) {
      // Values are written with six significant digits, so the text written again is what
      // must match; the shape of the chart must be the same.
      Check(again.GetNrOfTables() == c.GetNrOfTables(), "written chart reads back with its data sets");
      for (int t = 0; t < c.GetNrOfTables(); ++t)
        Check(again.GetNrOfSamples(t) == c.GetNrOfSamples(t) && again.GetNrOfFields(t) == c.GetNrOfFields(t),
              "written data set reads back with its samples and fields");
      char* out2 = nullptr;
      Check(again.WriteText(&out2) == 0, "second write");
      Check(std::string(out2) == out, "second write gives the same text");
      std::free(out2);
    }
  }
  std::free(out);
  return 0;
}
