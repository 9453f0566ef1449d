// ICC profiles of the colour management: a profile is opened from memory, its tags listed and
// parsed, every tag and the device methods evaluated on a few values; a profile that opens is
// written to memory (rebuilt from its tags) and must open again with every tag that had data in
// the input, in the same order; a tag whose data did not read is written back with the bytes it
// was read from. The same bytes are then opened as a file, saved and opened again.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <reuse/reuse_error.h>

#include "fuzz_util.h"
#include "ticcdeviceprof.h"

namespace {

using qxfuzz::Check;

const double kValues[][16] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0.5, 0.25, 0.75, 0.1, 0.9, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {-1, 2, 1e30, -1e30, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5},
};

std::vector<std::uint32_t> TagSignatures(TICCProf& p) {
  std::vector<std::uint32_t> sigs;
  if (!p.Table()) return sigs;
  for (TObjEl* e = p.Table()->At(0); e; e = p.Table()->After(e))
    sigs.push_back(static_cast<TTagEl*>(e)->Entry()->signature);
  return sigs;
}

// Where an entry's data lay in the input, as its table recorded it when the profile was opened.
struct Placement {
  const TICCTagTEntry* entry;
  std::uint32_t offset, size;
};

std::vector<Placement> Placements(TICCProf& p) {
  std::vector<Placement> out;
  if (!p.Table()) return out;
  for (TObjEl* el = p.Table()->At(0); el; el = p.Table()->After(el)) {
    const TICCTagTEntry* e = static_cast<TTagEl*>(el)->Entry();
    out.push_back({e, e->offset, e->size});
  }
  return out;
}

// The tags a profile written from its tags must hold: every entry with at least one byte of
// data inside the input (a valid tag is written from the tag, a damaged one from its bytes).
std::vector<std::uint32_t> ExpectedSignatures(const std::vector<Placement>& read, std::size_t size) {
  std::vector<std::uint32_t> sigs;
  for (const Placement& at : read)
    if (at.size > 0 && at.offset < size) sigs.push_back(at.entry->signature);
  return sigs;
}

bool ValidTag(const TICCTagTEntry* e) { return e->GetTag() && e->GetTag()->GetStatus() == 0; }

void PrintSignatures(const std::vector<std::uint32_t>& list) {
  for (std::uint32_t sig : list)
    std::fprintf(stderr, "%c%c%c%c ", char(sig >> 24), char(sig >> 16), char(sig >> 8), char(sig));
  std::fprintf(stderr, "\n");
}

// Every tag written from the bytes it was read from (no valid stored tag could be made of them)
// holds in the written profile exactly the part of its data that lay inside the input.
void CheckRawTags(TICCProf& written_from, const std::vector<Placement>& read, const std::uint8_t* input,
                  std::size_t size, const std::string& written, TICCProf& reopened) {
  std::vector<const TICCTagTEntry*> again;
  for (TObjEl* el = reopened.Table()->At(0); el; el = reopened.Table()->After(el))
    again.push_back(static_cast<TTagEl*>(el)->Entry());
  std::size_t index = 0;  // position among the written entries
  for (TObjEl* el = written_from.Table()->At(0); el; el = written_from.Table()->After(el)) {
    const TICCTagTEntry* e = static_cast<TTagEl*>(el)->Entry();
    const bool stored = ValidTag(e) && e->GetTag()->Stored();
    const bool raw = !stored && e->raw;
    if (!raw && !stored) continue;
    const std::size_t at = index++;
    if (!raw) continue;
    const Placement* from = nullptr;
    for (const Placement& p : read)
      if (p.entry == e) from = &p;
    Check(from != nullptr, "only entries read from the input are kept as bytes");
    Check(from->offset < size, "an entry kept as bytes had data in the input");
    const std::size_t length = std::min<std::size_t>(from->size, size - from->offset);
    if (e->size != length || std::uint64_t(e->offset) + e->size > written.size() ||
        std::memcmp(written.data() + e->offset, input + from->offset, length) != 0) {
      std::fprintf(stderr, "raw tag %08x: read at %u+%u (%zu inside), written at %u+%u of %zu\n", e->signature,
                   from->offset, from->size, length, e->offset, e->size, written.size());
      Check(false, "a tag kept as bytes is written with the bytes it was read from");
    }
    Check(at < again.size() && again[at]->signature == e->signature && again[at]->offset == e->offset &&
              again[at]->size == e->size,
          "a tag kept as bytes is listed where it was written");
  }
}

void EvaluateTags(TICCDeviceProf& p, const std::vector<std::uint32_t>& sigs) {
  for (std::uint32_t sig : sigs) {
    TICCTag* tag = p.Table()->GetTag(sig, 0);
    if (!tag) continue;
    (void)tag->GetSize();
    (void)tag->GetGridPointCount();
    for (const auto& in : kValues) {
      double out[64] = {}, aux = 0;
      tag->Evaluate(in, out, &aux, 0);
      double back[64] = {};
      tag->EvaluateInverse(out, back);
    }
  }
}

void EvaluateMethods(TICCDeviceProf& p) {
  const int32_t kinds[] = {ICC_DEV2XYZ, ICC_DEV2PCSXYZ, ICC_XYZ2DEV,   ICC_PCSXYZ2DEV, ICC_DEV2DEV,
                           ICC_DEVNORM, ICC_LABNORM,    ICC_DEVDENORM, ICC_LAB2DEV};
  for (int32_t kind : kinds) {
    for (int32_t intent = -1; intent <= 3; intent += 2) {
      TICCDeviceMethod* m = p.GetMethod(TICCMethodContext(kind, intent, -1));
      if (!m) continue;
      (void)m->InputChannels();
      (void)m->OutputChannels();
      for (const auto& in : kValues) {
        double out[64] = {}, aux = 0;
        m->Evaluate(in, out, &aux, 0);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1u << 20) return 0;
  static const bool quiet = [] {
    reuse_set_error_mode(REUSE_ERRMODE_KEEP_LAST);
    return true;
  }();
  (void)quiet;
  // An exact-size copy, so that the address sanitizer sees any read past the end.
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  std::string written;
  std::vector<std::uint32_t> sigs;      // the tags as first read
  std::vector<std::uint32_t> expected;  // those a profile written from the tags holds
  std::unique_ptr<TICCDeviceProf> p(new TICCDeviceProf(copy.get(), static_cast<std::uint32_t>(size), false));
  if (p->GetStatus() != 0) return 0;
  sigs = TagSignatures(*p);
  const std::vector<Placement> read = Placements(*p);
  {
    char name[256];
    p->GetProfileName(name, sizeof name);
    (void)p->GetChannelCount();
    (void)p->GetKindName();
    double a, b;
    p->GetDeviceValueRange(&a, &b);
    EvaluateTags(*p, sigs);
    EvaluateMethods(*p);
    expected = ExpectedSignatures(read, size);
    // Written from the parsed tags (the image was not kept).
    std::ostringstream os;
    int32_t status = 0;
    p->Write(os, &status);
    if (status != 0) return 0;
    written = os.str();
    qxfuzz::KeepWritten(written);  // the written profile, where QXFUZZ_WRITTEN says
  }
  std::unique_ptr<std::uint8_t[]> again(new std::uint8_t[written.size() ? written.size() : 1]);
  if (!written.empty()) std::memcpy(again.get(), written.data(), written.size());
  TICCDeviceProf q(again.get(), static_cast<std::uint32_t>(written.size()), false);
  if (q.GetStatus() != 0) std::fprintf(stderr, "reopen status %u, %zu bytes written\n", q.GetStatus(), written.size());
  Check(q.GetStatus() == 0, "a written profile opens again");
  const std::vector<std::uint32_t> reopened = TagSignatures(q);
  if (reopened != expected) {
    PrintSignatures(expected);
    PrintSignatures(reopened);
  }
  Check(reopened.size() == expected.size(), "a written profile has as many tags as had data");
  Check(reopened == expected, "a written profile has the tags that had data, in order");
  CheckRawTags(*p, read, copy.get(), size, written, q);
  p.reset();
  EvaluateTags(q, reopened);

  // The same bytes as a file: tags are read lazily (bounded by the file's size), then the
  // profile is saved beside it (temporary file and rename) and opened again.
  const std::string path = qxfuzz::WriteInput("in.icc", data, size);
  TICCDeviceProf f(path.c_str());
  if (f.GetStatus() != 0) return 0;
  f.LoadTagData();
  EvaluateTags(f, TagSignatures(f));
  const std::string saved = qxfuzz::ScratchDir() + "/saved.icc";
  if (f.Save(saved.c_str()) == 0) {
    TICCDeviceProf g(saved.c_str());
    Check(g.GetStatus() == 0, "a saved profile opens again");
    g.LoadTagData();
    EvaluateTags(g, TagSignatures(g));
  }
  std::remove(saved.c_str());
  return 0;
}
