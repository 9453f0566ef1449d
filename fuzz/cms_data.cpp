// Data files of the colour database. The first byte picks the reader, the rest is the data:
//   0 illuminant from memory (binary "QXIL" file or text spectrum), 1 illuminant file (also
//   through the illuminant list), 2 cms.cfg of an opened colour database (configuration,
//   link-table resolutions, the cache-file readers), 3 packed spectrum, 4 packed spectrum values
//   after a packed reference spectrum, 5 text spectrum.
// An illuminant that reads is written to a file, which must read again with the same name; a
// packed spectrum is packed again and must read back. Where the packed form keeps values
// exactly (a spectrum packed from a packed spectrum), the values must be the same.
//
// The colour database is a copy of the committed data tree (QXFUZZ_CMS_DATA, or the tree of
// this checkout) in a per-process scratch folder, opened once. QXFUZZ_MAKE_SEEDS=<dir> writes
// seed inputs made with the library into <dir> and exits.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <reuse/reuse_error.h>

#include "cms_tree.h"
#include "fuzz_util.h"
#include "tcachefile.h"
#include "tlibrary.h"
#include "tlinkresolutions.h"
#include "tspectrum.h"

namespace {

enum Mode : int { kIllMemory, kIllFile, kConfig, kPacked, kPackedValues, kTextSpectrum, kModes };

using qxfuzz::Check;

using Env = qxfuzz::CmsTree;
Env& TheEnv() { return qxfuzz::TheCmsTree(); }

bool SameSpectrum(const TSpectrum& a, const TSpectrum& b) {
  if (a.Kind() != b.Kind() || a.GridSet() != b.GridSet() || a.Wavelengths() != b.Wavelengths()) return false;
  auto same = [](const std::vector<double>& x, const std::vector<double>& y) {
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
      if (!(x[i] == y[i] || (std::isnan(x[i]) && std::isnan(y[i])))) return false;
    return true;
  };
  if (!same(a.SampleValues(), b.SampleValues())) return false;
  if (a.GridSet()) {
    std::vector<double> ga(a.GetValues(), a.GetValues() + kSpectrumGridCount);
    std::vector<double> gb(b.GetValues(), b.GetValues() + kSpectrumGridCount);
    if (!same(ga, gb)) return false;
  }
  return true;
}

// Uses a spectrum that read: values, resampling, densities.
void UseSpectrum(const TSpectrum& s) {
  if (!s.GridSet()) return;
  double start = 0, end = 0;
  int32_t count = 0;
  (void)s.GetValues(&start, &end, &count);
  double out[64];
  (void)s.Resample(400, 700, 31, out);
  double d[4];
  int32_t dominant = 0;
  (void)SpectrumDensity(&s, 0, d, &dominant);
  double dot = 0;
  (void)SpectrumDot(&s, &s, &dot);
}

// Packs a spectrum, reads the packing, packs that again: the second reading must equal the first.
void PackTwice(const TSpectrum& s) {
  TSpectrum copy(s);
  int32_t size = 0;
  const uint8_t* packed = copy.GetBinary(&size);
  if (!packed || size <= 0) return;
  std::vector<uint8_t> bytes(packed, packed + size);
  const uint8_t* after = nullptr;
  TSpectrum once(bytes.data(), bytes.data() + bytes.size(), &after);
  Check(once.Status() == 0, "a packed spectrum reads again");
  Check(after == bytes.data() + bytes.size(), "a packed spectrum is read to its end");
  int32_t size2 = 0;
  TSpectrum once_copy(once);
  const uint8_t* packed2 = once_copy.GetBinary(&size2);
  Check(packed2 && size2 > 0, "a read spectrum packs again");
  std::vector<uint8_t> bytes2(packed2, packed2 + size2);
  TSpectrum twice(bytes2.data(), bytes2.data() + bytes2.size(), &after);
  Check(twice.Status() == 0, "a spectrum packed twice reads again");
  Check(SameSpectrum(once, twice), "a spectrum packed from a packed spectrum keeps its values");
}

void Illuminant(TIlluminant& ill) {
  if (ill.Status() != 0) return;
  (void)ill.Name();
  if (ill.Spectrum()) {
    UseSpectrum(*ill.Spectrum());
    PackTwice(*ill.Spectrum());
  }
  const std::string path = qxfuzz::ScratchDir() + "/out.ill";
  if (ill.Write(path.c_str()) != 0) return;
  TIlluminant back(path.c_str());
  std::remove(path.c_str());
  Check(back.Status() == 0, "a written illuminant file reads again");
  Check(std::strcmp(back.Name(), ill.Name()) == 0, "a written illuminant keeps its name");
  // Written again from the file read: the same spectrum.
  Check(back.Write(path.c_str()) == 0, "a read illuminant can be written");
  TIlluminant again(path.c_str());
  std::remove(path.c_str());
  Check(again.Status() == 0 && back.Spectrum() && again.Spectrum(), "an illuminant written twice reads again");
  Check(SameSpectrum(*back.Spectrum(), *again.Spectrum()), "an illuminant written twice keeps its spectrum");
}

void IlluminantFile(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return;
  // The name decides whether the file is taken as an illuminant file.
  const std::string folder = qxfuzz::ScratchDir() + "/ill";
  qxos::MakeDirectories(folder);
  const std::string path = folder + (data[0] & 1 ? "/in.ill" : "/IN.ILL");
  qxfuzz::WriteFile(path, data + 1, size - 1);
  TIlluminant ill(path.c_str());
  Illuminant(ill);
  TIlluminantFactory factory;
  (void)factory.LoadFolder(folder.c_str());
  if (TIlluminant* found = factory.AddFromFile(path.c_str())) {
    (void)factory.GetIlluminant(found->Name());
    (void)factory.GetIlluminantByTemperature(5003);
  }
  std::remove(path.c_str());
}

void Config(const std::uint8_t* data, std::size_t size) {
  Env& env = TheEnv();
  const std::string path = env.root + "/w/cmn/cms.cfg";
  qxfuzz::WriteFile(path, data, size);
  TConfig config(env.library);
  int32_t v = 0;
  (void)config.GetInt("plfac", "nrcorrectinks", &v);
  (void)config.GetInt("resolutions", "accupri4", &v);
  TLinkResolutions resolutions;
  resolutions.Load(&config);
  for (int i = 0; i <= TLinkResolutions::kCount + 1; ++i) (void)resolutions.Get(i);

  // The cache-file readers over every topic and item of the file.
  TCacheFile file(path.c_str(), false, false);
  if (file.Status() != 0) return;
  // The topics are listed first, then the items of each.
  std::vector<std::string> topics;
  for (const char* topic = file.NextTopic(nullptr, true); topic && topics.size() < 64;
       topic = file.NextTopic(nullptr, false))
    topics.emplace_back(topic);
  for (const std::string& t : topics) {
    const char* value = nullptr;
    int items = 0;
    for (const char* item = file.NextItem(t.c_str(), &value, true); item && items < 64;
         item = file.NextItem(t.c_str(), &value, false), ++items) {
      const std::string name = item;
      int32_t ints[4];
      double doubles[4];
      char text[64];
      (void)file.GetInts(t.c_str(), name.c_str(), ints, 4, false);
      (void)file.GetDoubles(t.c_str(), name.c_str(), doubles, 4, false);
      (void)file.GetString(t.c_str(), name.c_str(), text, sizeof text, false, true);
    }
  }
}

void Packed(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  const std::uint8_t* end = copy.get() + size;
  const std::uint8_t* after = nullptr;
  TSpectrum s(copy.get(), end, &after);
  if (s.Status() != 0) return;
  Check(after != nullptr && after >= copy.get() && after <= end, "a packed spectrum is read within its bytes");
  UseSpectrum(s);
  PackTwice(s);
}

void PackedValues(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  const std::uint8_t* end = copy.get() + size;
  const std::uint8_t* after = nullptr;
  TSpectrum reference(copy.get(), end, &after);
  if (reference.Status() != 0 || !after) return;
  const std::uint8_t* rest = after;
  TSpectrum values(&reference, rest, end, &after);
  if (values.Status() != 0) return;
  Check(after != nullptr && after >= rest && after <= end, "packed values are read within their bytes");
  UseSpectrum(values);
  TSpectrum values_copy(values);
  int32_t n = 0;
  const uint8_t* packed = values_copy.GetBinaryValues(&reference, &n);
  if (packed && n > 0) {
    std::vector<uint8_t> bytes(packed, packed + n);
    TSpectrum back(&reference, bytes.data(), bytes.data() + bytes.size(), &after);
    Check(back.Status() == 0, "packed values read again after their reference");
  }
}

void TextSpectrum(const std::uint8_t* data, std::size_t size) {
  const std::string text = qxfuzz::AsText(data, size);
  TSpectrum s(text.c_str());
  if (s.Status() != 0) return;
  UseSpectrum(s);
  PackTwice(s);
}

std::string ReadFile(const std::string& path) {
  std::string out;
  qxos::ReadWholeFile(path, out, 1u << 20);  // the committed illuminants are a few kilobytes
  return out;
}

void MakeSeeds(const std::string& dir) {
  const double wl[] = {380, 500, 730}, v[] = {0.5, 1.25, 1.5};
  TSpectrum sampled(3, wl, v);
  const std::string ill = qxfuzz::ScratchDir() + "/seed.ill";
  TIlluminant(&sampled, "Press light").Write(ill.c_str());
  qxfuzz::WriteSeed(dir, "ill_binary", kIllMemory, ReadFile(ill));
  qxfuzz::WriteSeed(dir, "ill_text", kIllFile, std::string(1, '\1') + "QXILTEXT\r\nMy light\r\n2 380 730\n1 1\n");
  qxfuzz::WriteSeed(dir, "cms_cfg", kConfig, "[plfac]\nnrcorrectinks=3\n[resolutions]\naccupri4=12\nfastpri3=7\n");
  TSpectrum copy(sampled);
  int32_t size = 0;
  const uint8_t* packed = copy.GetBinary(&size);
  const std::string p(reinterpret_cast<const char*>(packed), size_t(size));
  qxfuzz::WriteSeed(dir, "packed", kPacked, p);
  TSpectrum values(3, wl, wl);
  int32_t n = 0;
  const uint8_t* pv = values.GetBinaryValues(&sampled, &n);
  qxfuzz::WriteSeed(dir, "packed_values", kPackedValues, p + std::string(reinterpret_cast<const char*>(pv), size_t(n)));
  qxfuzz::WriteSeed(dir, "text_spectrum", kTextSpectrum, "3 380 500 730 0.5 1.25 1.5\n");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)TheEnv();
  qxfuzz::MakeSeedsWhenAsked(MakeSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 1u << 16) return 0;
  (void)TheEnv();
  const int mode = data[0] % kModes;
  ++data;
  --size;
  switch (mode) {
    case kIllMemory: {
      std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
      if (size) std::memcpy(copy.get(), data, size);
      TIlluminant ill(copy.get(), size);
      Illuminant(ill);
      TIlluminantFactory factory;
      if (TIlluminant* added = factory.AddFromMemory(copy.get(), size)) (void)factory.GetIlluminant(added->Name());
      break;
    }
    case kIllFile:
      IlluminantFile(data, size);
      break;
    case kConfig:
      Config(data, size);
      break;
    case kPacked:
      Packed(data, size);
      break;
    case kPackedValues:
      PackedValues(data, size);
      break;
    case kTextSpectrum:
      TextSpectrum(data, size);
      break;
  }
  return 0;
}
