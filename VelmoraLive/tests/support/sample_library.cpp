/*
 * Builds a colour-standards library as CxF3 XML from a name, an ink count, a revision and a seed.
 * Each ink gets a solid spectrum, from measured samples or a computed curve, and its tints are
 * derived from that solid and one shared paper spectrum. The text builder joins these into three
 * linked blocks, and the outer function passes the text through the CxF3 classes. No clock or
 * random source is used, so equal arguments give equal text while the sample file stays the same.
 */
#include "sample_library.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "cxf3_core.h"

namespace qxtest {
namespace {

constexpr int kBands = 36;  // 380 to 730 nm in 10 nm steps, the range of the ink models
const char* kTcsFile = "/usr/share/colord/ref/CIE-TCS.sp";

// The 15 CIE test colour samples at 380..730 nm, or nothing when the file is absent.
const std::vector<std::vector<double>>& TestColourSamples() {
  // The file is read once, on the first call, and the result serves the rest of the process. A
  // missing file simply yields no lines, hence an empty list.
  static const std::vector<std::vector<double>> samples = [] {
    std::vector<std::vector<double>> out;
    std::ifstream in(kTcsFile);
    std::string line;
    bool data = false;
    while (std::getline(in, line)) {
      // BEGIN_DATA_FORMAT starts with BEGIN_DATA too, so it is excluded, or the format lines would
      // be taken for data.
      if (line.rfind("BEGIN_DATA", 0) == 0 && line.rfind("BEGIN_DATA_FORMAT", 0) != 0) {
        data = true;
        continue;
      }
      if (line.rfind("END_DATA", 0) == 0) data = false;
      if (!data) continue;
      std::istringstream fields(line);
      std::string id;
      fields >> id;
      std::vector<double> all;
      for (double v; fields >> v;) all.push_back(v);
      if (all.size() != 95) continue;  // 360..830 nm in 5 nm steps
      std::vector<double> s;
      // Takes every second 5 nm value: band 0 (380 nm) is index 4 and band 35 (730 nm) is index
      // 74.
      for (int b = 0; b < kBands; ++b) s.push_back(all[std::size_t((380 + 10 * b - 360) / 5)]);
      out.push_back(s);
    }
    return out;
  }();
  return samples;
}

std::vector<double> InkSpectrum(int ink, unsigned seed) {
  const auto& tcs = TestColourSamples();
  std::vector<double> s(kBands);
  for (int b = 0; b < kBands; ++b) {
    double v;
    if (!tcs.empty()) {
      // Inks beyond the number of samples start again at the first one; the seed has no part in
      // this choice.
      v = tcs[std::size_t(ink) % tcs.size()][std::size_t(b)];
    } else {  // a smooth made-up curve: one absorption band per ink
      // With seed 1, ink 0 is centred at 443 nm and ink 1 at 604 nm, since (7 + 1) % 13 is 8.
      const double centre = 420 + 23.0 * ((ink * 7 + int(seed)) % 13);
      const double wl = 380 + 10.0 * b;
      v = 0.85 - 0.75 * std::exp(-std::pow((wl - centre) / 45.0, 2));
    }
    // A small, seeded variation so that inks of one library differ.
    v *= 1.0 + 0.03 * std::sin(0.37 * (ink + 1) * (b + 1) + double(seed));
    // The lower bound keeps the reflectance above zero, so a tint's ratio to paper is never zero.
    s[std::size_t(b)] = std::min(0.95, std::max(0.02, v));
  }
  return s;
}

std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string Spectrum(const std::vector<double>& v) {
  std::string out;
  // Reflectances stay below 1, so a value takes at most seven characters with its leading space.
  char buf[16];
  for (std::size_t i = 0; i < v.size(); ++i) {
    std::snprintf(buf, sizeof buf, i ? " %.4f" : "%.4f", v[i]);
    out += buf;
  }
  return out;
}

}  // namespace

std::string MakeSampleLibraryText(const std::string& name, int inks, int revision, unsigned seed) {
  static const int kTints[] = {25, 50, 75, 100};
  const std::vector<double> paper(kBands, 0.88);
  std::string objects, sets, colours;
  objects +=
      "<cc:Object ObjectType=\"Standard\" Name=\"Paper\" "
      "Id=\"1\"><cc:CreationDate>2026-01-15T09:30:00Z</cc:CreationDate><cc:ColorValues><cc:ReflectanceSpectrum "
      "ColorSpecification=\"CS1\" StartWL=\"380\">" +
      Spectrum(paper) +
      "</cc:ReflectanceSpectrum>"
      "</cc:ColorValues></cc:Object>\n";
  // Id 1 is the paper. Each ink then takes four consecutive ids, one per tint: 2 to 5 for the
  // first, 6 to 9 for the second.
  int id = 2;
  const std::string rev = std::to_string(revision);
  for (int i = 0; i < inks; ++i) {
    const std::string ink = Escape(name + " " + std::to_string(100 + i));
    const std::vector<double> solid = InkSpectrum(i, seed);
    // The solid is the last of the four tints, hence id + 3. A change to the number or order of
    // kTints must change this too.
    const int solidId = id + 3;
    std::string measurements = "<sic:Measurement ObjectRef=\"1\" TintLevel=\"0\"/>";
    for (int t : kTints) {
      std::vector<double> tint(kBands);
      // The exponent makes density linear in the tint: with paper 0.88 and solid 0.22, 50 % gives
      // 0.88 * sqrt(0.25) = 0.44.
      for (int b = 0; b < kBands; ++b)
        tint[std::size_t(b)] =
            paper[std::size_t(b)] * std::pow(solid[std::size_t(b)] / paper[std::size_t(b)], t / 100.0);
      const std::string sid = std::to_string(id), tt = std::to_string(t);
      objects += "<cc:Object ObjectType=\"Target\" Name=\"" + ink + " " + tt + "%\" Id=\"" + sid +
                 "\"><cc:CreationDate>2026-01-15T09:30:00Z</cc:CreationDate><cc:ColorValues><cc:ReflectanceSpectrum "
                 "ColorSpecification=\"CS1\" StartWL=\"380\">" +
                 Spectrum(tint) + "</cc:ReflectanceSpectrum></cc:ColorValues></cc:Object>\n";
      measurements += "<sic:Measurement ObjectRef=\"" + sid + "\" TintLevel=\"" + tt + "\"/>";
      colours += "<qd:QDColor ref=\"R" + sid + "\" Tint=\"" + tt + "\" Status=\"1\" Revision=\"" + rev + "\" Code=\"" +
                 std::to_string(100 + i) + "-" + tt + "\" stdref=\"R" + std::to_string(solidId) +
                 "\"><qd:MasterStandard name=\"Master\">" + ink +
                 "</qd:MasterStandard><qd:DependentStandard "
                 "name=\"Dependent\">" +
                 ink + " " + tt +
                 "</qd:DependentStandard><qd:Substrate name=\"Coated board\"/>"
                 "<qd:PrintingCondition name=\"PC1\" type=\"Offset\">ISO 12647-2 PC1</qd:PrintingCondition>"
                 "<qd:WorkingStandard name=\"WS\"/><qd:Finish name=\"Gloss\"/></qd:QDColor>\n";
      ++id;
    }
    sets += "<sic:SpotInkCharacterisationSet SpotInkName=\"" + ink +
            "\" SubstrateName=\"Coated board\" "
            "PrintProcess=\"OffsetLithography\"><sic:MeasurementSet Background=\"Substrate\">" +
            measurements + "</sic:MeasurementSet></sic:SpotInkCharacterisationSet>\n";
  }
  char guid[64];
  // Seed 1 and revision 5 end in 0001-4000-8000-000000000005. Only the low 16 bits of the seed
  // count, so seeds 65536 apart share a GUID at the same revision.
  std::snprintf(guid, sizeof guid, "6a1f2c3e-%04x-4000-8000-%012x", seed & 0xffff, unsigned(revision));
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<cc:CxF xmlns:cc=\"http://colorexchangeformat.com/CxF3-core\" "
         "xmlns:qd=\"http://colorexchangeformat.com/CxF3-VelmoraLive_V1\">\n"
         "<cc:FileInformation><cc:Creator>Quor sample library writer</cc:Creator>"
         "<cc:CreationDate>2026-01-15T09:30:00Z</cc:CreationDate></cc:FileInformation>\n"
         "<cc:Resources><cc:ObjectCollection>\n" +
         objects +
         "</cc:ObjectCollection></cc:Resources>\n"
         "<cc:CustomResources>\n<sic:SpotInkCharacterisation "
         "xmlns:sic=\"http://colorexchangeformat.com/CxF3-SpotInkCharacterisationV3\">\n" +
         sets + "</sic:SpotInkCharacterisation>\n<qd:VelmoraLive version=\"1.0\" Description=\"" + Escape(name) +
         "\"><qd:QDLibrary QDType=\"Library\" name=\"" + Escape(name) + "\" Status=\"1\" Revision=\"" + rev +
         "\" GUID=\"" + guid + "\" PublicName=\"" + Escape(name) + "\">\n" + colours +
         "</qd:QDLibrary></qd:VelmoraLive>\n</cc:CustomResources>\n</cc:CxF>\n";
}

std::string MakeSampleLibrary(const std::string& name, int inks, int revision, unsigned seed) {
  const std::string text = MakeSampleLibraryText(name, inks, revision, seed);
  lmx::elmx_error code = 0;
  cc::CxF doc(cc::CxF::ConstructFromString, text, &code);
  // Text that does not parse gives an empty result, as does a failed write below, so callers need
  // only test for empty.
  if (code != 0) return std::string();
  std::string written;
  if (doc.MarshalToString(written) != 0) return std::string();
  return written;
}

}  // namespace qxtest
