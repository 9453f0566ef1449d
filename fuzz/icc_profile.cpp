// ICC profiles of the colour management: a profile is opened from memory, its tags listed and
// parsed, every tag and the device methods evaluated on a few values; a profile that opens is
// written to memory (rebuilt from its tags) and must open again with the tags that were read;
// the same bytes are then opened as a file, saved and opened again.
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

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property violated: %s\n", what);
    __builtin_trap();
  }
}

const double kValues[][16] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0.5, 0.25, 0.75, 0.1, 0.9, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {-1, 2, 1e30, -1e30, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5},
};

std::vector<std::uint32_t> TagSignatures(TICCProf& p) {
  std::vector<std::uint32_t> sigs;
  if (!p.Table()) return sigs;
  for (TObjEl* e = p.Table()->At(0); e; e = p.Table()->After(e)) sigs.push_back(static_cast<TTagEl*>(e)->Entry()->signature);
  return sigs;
}

// The tags a write keeps: stored tags whose data was read. A tag whose data does not read is
// reported when it is read and left out of a profile written from its tags (by design).
std::vector<std::uint32_t> WrittenSignatures(TICCProf& p) {
  std::vector<std::uint32_t> sigs;
  if (!p.Table()) return sigs;
  for (TObjEl* el = p.Table()->At(0); el; el = p.Table()->After(el)) {
    TICCTagTEntry* e = static_cast<TTagEl*>(el)->Entry();
    if (e->GetTag() && e->GetTag()->Stored() && e->GetTag()->GetStatus() == 0) sigs.push_back(e->signature);
  }
  return sigs;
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
  const int32_t kinds[] = {ICC_DEV2XYZ, ICC_DEV2PCSXYZ, ICC_XYZ2DEV, ICC_PCSXYZ2DEV, ICC_DEV2DEV,
                           ICC_DEVNORM, ICC_LABNORM,   ICC_DEVDENORM, ICC_LAB2DEV};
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
  std::vector<std::uint32_t> sigs;  // the tags as first read
  std::vector<std::uint32_t> kept;  // those a write keeps
  {
    TICCDeviceProf p(copy.get(), static_cast<std::uint32_t>(size), false);
    if (p.GetStatus() != 0) return 0;
    sigs = TagSignatures(p);
    char name[256];
    p.GetProfileName(name, sizeof name);
    (void)p.GetChannelCount();
    (void)p.GetKindName();
    double a, b;
    p.GetDeviceValueRange(&a, &b);
    EvaluateTags(p, sigs);
    EvaluateMethods(p);
    kept = WrittenSignatures(p);
    // Written from the parsed tags (the image was not kept).
    std::ostringstream os;
    int32_t status = 0;
    p.Write(os, &status);
    if (status != 0) return 0;
    written = os.str();
    if (const char* keep = std::getenv("QXFUZZ_WRITTEN")) {  // where to keep the written profile
      if (std::FILE* f = std::fopen(keep, "wb")) {
        std::fwrite(written.data(), 1, written.size(), f);
        std::fclose(f);
      }
    }
  }
  std::unique_ptr<std::uint8_t[]> again(new std::uint8_t[written.size() ? written.size() : 1]);
  if (!written.empty()) std::memcpy(again.get(), written.data(), written.size());
  TICCDeviceProf q(again.get(), static_cast<std::uint32_t>(written.size()), false);
  if (q.GetStatus() != 0) std::fprintf(stderr, "reopen status %u, %zu bytes written\n", q.GetStatus(), written.size());
  Check(q.GetStatus() == 0, "a written profile opens again");
  const std::vector<std::uint32_t> reopened = TagSignatures(q);
  if (reopened != kept) {
    for (const std::vector<std::uint32_t>* list : {static_cast<const std::vector<std::uint32_t>*>(&kept), &reopened}) {
      for (std::uint32_t sig : *list)
        std::fprintf(stderr, "%c%c%c%c ", char(sig >> 24), char(sig >> 16), char(sig >> 8), char(sig));
      std::fprintf(stderr, "\n");
    }
  }
  Check(reopened == kept, "a written profile has the tags that were read");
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
