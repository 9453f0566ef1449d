// Link-table files (".pl") from outside: read from the bytes; a file that reads converts a few
// samples, is written again and must read back to the same table, and is mirrored into the
// inverted code convention.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "md_tetra.h"
#include "reuse/reuse_error.h"
#include "tproclinkrep.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int quiet = reuse_set_error_mode(REUSE_ERRMODE_KEEP_LAST);
  (void)quiet;
  std::unique_ptr<TProcLinkRep> rep(TProcLinkRep::FromBytes(data, size));
  if (!rep || rep->status() != 0) return 0;

  uint8_t in[4 * 8], out[4 * 8];
  for (size_t i = 0; i < sizeof in; ++i) in[i] = uint8_t(i * 37);
  rep->ConvertInterleaved(in, 1, out, 1, 8);
  const uint8_t* planes[4] = {in, in + 1, in + 2, in + 3};
  uint8_t g = 0;
  rep->ConvertGamut(planes, &g, 1);

  const std::vector<uint8_t> bytes = rep->Serialise();
  std::unique_ptr<TProcLinkRep> again(TProcLinkRep::FromBytes(bytes.data(), bytes.size()));
  if (!again || again->status() != 0) __builtin_trap();
  int32_t a = 0, b = 0;
  const uint8_t* na = md_tetrab_data(rep->table(), &a);
  const uint8_t* nb = md_tetrab_data(again->table(), &b);
  if (a != b || std::memcmp(na, nb, size_t(a)) != 0) __builtin_trap();

  LinkMirrorRequest r;
  r.nr_inputs = rep->header().nr_inputs;
  r.nr_outputs = rep->header().nr_outputs;
  r.ic1 = 0, r.ic0 = 255, r.oc1 = 0, r.oc0 = 255;
  std::memcpy(r.input_map, rep->header().input_map, 4);
  std::memcpy(r.output_map, rep->header().output_map, 4);
  std::unique_ptr<TProcLinkRep> m(rep->Mirror(r, 1));
  if (m) m->ConvertInterleaved(in, 1, out, 1, 8);
  return 0;
}
