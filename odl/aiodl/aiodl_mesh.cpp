// Gradient meshes as tensor-product patch mesh shadings.
#include "aiodl/aiodl_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>

#include "ZRInkSuite.h"
#include "aiodl/aiodl_color.h"
#include "aiodl/aiodl_object.h"
#include "odl/odl_baseclass.h"
#include "odl/zrm_meshshading.h"
#include "odl/zrm_stringdatasource.h"
#include "zrw_suites.h"

namespace {

constexpr const char* kSource = "aiodl_mesh";
constexpr int32_t kLevelWarning = 2;  // the controller's "Warn"
constexpr double kInkThreshold = 1e-6;
constexpr const char kMixPrefix[] = "@QX:";
// Bounds of what the host's records may make us hold.
constexpr size_t kComponentsMax = 64;
constexpr size_t kPatchesMax = size_t(1) << 20;

bool IsMix(const std::string& name) { return name.compare(0, sizeof kMixPrefix - 1, kMixPrefix) == 0; }

std::string ColourName(AICustomColorHandle color) {
  ai::UnicodeString name;
  if (!sAICustomColorSuite || sAICustomColorSuite->GetCustomColorName(color, name) != kNoErr) return {};
  return name.as_UTF8();
}

bool CustomData(AICustomColorHandle color, AICustomColor* data) {
  return sAICustomColorSuite && sAICustomColorSuite->GetCustomColor(color, data) == kNoErr;
}

bool IsSpot(AICustomColorHandle color) {
  AICustomColor data{};
  return CustomData(color, &data) && (data.flags & kCustomSpotColor);
}

const ZR_InkSuite* MixInks() {
  if (!sSPBasicSuite) return nullptr;
  const void* block = nullptr;
  if (sSPBasicSuite->AcquireSuite(kQDInkSuite, kQDInkSuiteVersion, &block) != kNoErr || !block) return nullptr;
  sSPBasicSuite->ReleaseSuite(kQDInkSuite, kQDInkSuiteVersion);  // the ink manager lives as long as the host
  const auto* inks = static_cast<const ZR_InkSuite*>(block);
  if (!inks->NewColorInkIterator || !inks->NextIteratedInk || !inks->DisposeInkIterator || !inks->GetInkColor ||
      !inks->GetInkTint)
    return nullptr;
  return inks;
}

// One ink of a mixed colour: its colour (grey, four-colour or a spot) and its tint in the mix.
struct MixInk {
  AIColor colour;
  double tint;
};

std::vector<MixInk> InksOfMix(const ZR_InkSuite* inks, const AIColor& colour) {
  std::vector<MixInk> out;
  ZR_InkIteratorRef it = nullptr;
  if (!inks || inks->NewColorInkIterator(&colour, &it) != kNoErr || !it) return out;
  ZR_InkRef ink = nullptr;
  ASUInt8 registration = 0;
  while (out.size() < kComponentsMax && inks->NextIteratedInk(it, &ink, &registration)) {
    AIColor c{};
    if (!ink || inks->GetInkColor(ink, &c) != kNoErr) continue;
    out.push_back({c, std::clamp(inks->GetInkTint(ink), 0.0, 1.0)});
  }
  inks->DisposeInkIterator(it);
  return out;
}

const AIMeshAGMSuite* gAGM = nullptr;

const AIMeshAGMSuite* AGMSuite() {
  if (!gAGM && sSPBasicSuite) {
    const void* block = nullptr;
    if (sSPBasicSuite->AcquireSuite(kAIMeshAGMSuite, 2, &block) == kNoErr && block)
      gAGM = static_cast<const AIMeshAGMSuite*>(block);  // held for the process
  }
  return gAGM;
}

bool Harden(AIRealPoint* p) {
  if (!sAIHardSoftSuite) return true;
  AIRealPoint hard{};
  if (sAIHardSoftSuite->AIRealPointHarden(p, &hard) != kNoErr) return false;
  *p = hard;
  return true;
}

// What the vertex colours use: process plates, the grey and CMYK flags, the spot inks.
struct MeshInks {
  bool used[4] = {false, false, false, false};
  bool cmyk = false, gray = false;
  std::vector<AICustomColorHandle> spots;  // in order of first use, no duplicates
  void AddSpot(AICustomColorHandle h) {
    if (h && std::find(spots.begin(), spots.end(), h) == spots.end() && spots.size() < kComponentsMax)
      spots.push_back(h);
  }
  size_t Components() const { return size_t(std::count(used, used + 4, true)) + spots.size(); }
  bool GreyOnly() const { return gray && !cmyk && spots.empty(); }
};

// The mesh's vertex colours in vertex order, through the host's vertex-colour iteration; empty
// when the host cannot give them.
std::vector<AIColor> VertexColours(AIArtHandle mesh) {
  std::vector<AIColor> out;
  if (!sAIMeshSuite || !sAIMeshSuite->IterateVertexColors) return out;
  auto take = [](ASInt32, const AIColor* colour, void* user) -> AIErr {
    auto* list = static_cast<std::vector<AIColor>*>(user);
    if (!colour || list->size() >= (size_t(1) << 20)) return kBadParameterErr;
    list->push_back(*colour);
    return kNoErr;
  };
  if (sAIMeshSuite->IterateVertexColors(mesh, take, &out) != kNoErr) out.clear();
  return out;
}

MeshInks CountInks(AIArtHandle mesh) {
  MeshInks inks;
  for (const AIColor& c : VertexColours(mesh)) {
    if (c.kind == kGrayColor) {
      inks.gray = true;
      if (c.c.g.gray > kInkThreshold) inks.used[3] = true;
    } else if (c.kind == kFourColor) {
      inks.cmyk = true;
      const double v[4] = {c.c.f.cyan, c.c.f.magenta, c.c.f.yellow, c.c.f.black};
      for (int k = 0; k < 4; ++k)
        if (v[k] > kInkThreshold) inks.used[k] = true;
    } else if (c.kind == kCustomColor) {
      AICustomColor data{};
      if (!CustomData(c.c.c.color, &data)) continue;
      if (data.flags & kCustomSpotColor) {
        inks.AddSpot(c.c.c.color);
      } else if (data.kind == kCustomFourColor) {
        inks.cmyk = true;
        const double v[4] = {data.c.f.cyan, data.c.f.magenta, data.c.f.yellow, data.c.f.black};
        for (int k = 0; k < 4; ++k)
          if (v[k] > kInkThreshold) inks.used[k] = true;
      }
    }
  }
  return inks;
}

// The art's content as the host reports it: an item of the host's own kind 4 with a value.
AIErr MarkContent(const AIFOContentsItem* item, void* user) {
  if (item && item->kind == 4 && item->value != 0) *static_cast<bool*>(user) = true;
  return kNoErr;
}

struct Collect {
  ODLPAI_MeshPatchData* data;
  bool failed = false;
};

AIErr TakePatch(const AIReal* record, ASInt32 size, void* user) {
  auto* c = static_cast<Collect*>(user);
  if (size < 0 || !c->data->Add(record, size_t(size))) {
    c->failed = true;
    return kBadParameterErr;
  }
  return kNoErr;
}

// The outline of the mesh from its boundary patches, as a clip; false when none was sent.
bool SendOutlineClip(ODL_TBase* out, AIArtHandle mesh, const ODLPAI_MeshPatchData& data) {
  ASInt32 columns = 0, rows = 0;
  if (!sAIMeshSuite || sAIMeshSuite->GetSize(mesh, &columns, &rows) != kNoErr || columns < 1 || rows < 1 ||
      size_t(columns) * size_t(rows) != data.Patches())
    return false;
  // Boundary patches and the corners of their outer segment: row 0 left to right (corners 0 to 3),
  // the last column upwards (3 to 2), the last row right to left (2 to 1), column 0 downwards (1 to 0).
  // Corner k is point 3k of a patch; a segment runs over the points between.
  std::vector<std::pair<size_t, int>> walk;
  const auto at = [columns](ASInt32 r, ASInt32 c) { return size_t(r) * size_t(columns) + size_t(c); };
  for (ASInt32 c = 0; c < columns; ++c) walk.push_back({at(0, c), 0});
  for (ASInt32 r = 0; r < rows; ++r) walk.push_back({at(r, columns - 1), 3});
  for (ASInt32 c = columns - 1; c >= 0; --c) walk.push_back({at(rows - 1, c), 2});
  for (ASInt32 r = rows - 1; r >= 0; --r) walk.push_back({at(r, 0), 1});
  static const int kSegments[4][4] = {{0, 11, 10, 9}, {3, 2, 1, 0}, {6, 5, 4, 3}, {9, 8, 7, 6}};
  LineartHints hints{};
  hints.consume = ODL_CONSUME_NZW_CLIP;
  hints.reuse = ODL_REUSE_NEVER;
  if (out->ObjectLineart(0, 0, 0, &hints) < 0) return false;
  bool first = true;
  for (const auto& [patch, corner] : walk) {
    const int* s = kSegments[corner];
    if (first) out->Moveto(data.PointX(patch, size_t(s[0])), data.PointY(patch, size_t(s[0])));
    first = false;
    out->Curveto(data.PointX(patch, size_t(s[1])), data.PointY(patch, size_t(s[1])), data.PointX(patch, size_t(s[2])),
                 data.PointY(patch, size_t(s[2])), data.PointX(patch, size_t(s[3])), data.PointY(patch, size_t(s[3])));
  }
  out->NZWClip();
  return true;
}

// A component of the shading: a process plate (1 cyan to 4 black) or a spot ink.
struct Component {
  int plate = 0;
  AICustomColorHandle spot = nullptr;
  bool operator==(const Component& o) const { return plate == o.plate && spot == o.spot; }
};

}  // namespace

ODLPAI_MeshPatchData::ODLPAI_MeshPatchData(const double xy[4], size_t components) : components_(components) {
  std::copy(xy, xy + 4, xy_);
}

bool ODLPAI_MeshPatchData::Add(const AIReal* record, size_t size) {
  if (!record || Patches() >= kPatchesMax) return false;
  if (first_) {
    // The host gives what it holds (every process value): its record size settles the count.
    if (size < 33 + 4 || (size - 33) % 4 != 0 || (size - 33) / 4 > kComponentsMax) return false;
    components_ = (size - 33) / 4;
    first_ = false;
  } else if (size != 33 + 4 * components_) {
    return false;
  }
  for (size_t i = 0; i < 16; ++i) {
    AIRealPoint p{record[1 + 2 * i], record[2 + 2 * i]};
    if (!std::isfinite(p.h) || !std::isfinite(p.v)) return false;
    if (convert_ && !convert_(&p)) return false;
    const float x = float(p.h), y = float(p.v);
    xy_[0] = std::min<double>(xy_[0], x), xy_[1] = std::max<double>(xy_[1], x);
    xy_[2] = std::min<double>(xy_[2], y), xy_[3] = std::max<double>(xy_[3], y);
    points_.push_back(x);
    points_.push_back(y);
  }
  for (size_t i = 0; i < 4 * components_; ++i) {
    const double v = record[33 + i];
    bytes_.push_back(std::isfinite(v) ? uint8_t(std::clamp(v, 0.0, 1.0) * 255) : 0);
  }
  return true;
}

void ODLPAI_MeshPatchData::Remap(const std::vector<std::vector<Source>>& components) {
  std::vector<uint8_t> out;
  out.reserve(Patches() * 4 * components.size());
  for (size_t corner = 0; corner < Patches() * 4; ++corner)
    for (const auto& sources : components) {
      double v = 0;
      for (const Source& s : sources)
        if (s.component < components_) v = std::max(v, bytes_[corner * components_ + s.component] * s.weight);
      out.push_back(uint8_t(std::clamp(v, 0.0, 255.0)));
    }
  bytes_ = std::move(out);
  components_ = components.size();
}

std::vector<uint8_t> ODLPAI_MeshPatchData::Stream() const {
  std::vector<uint8_t> out;
  out.reserve(Patches() * (129 + 4 * components_));
  auto quantise = [](double v, double lo, double hi) -> uint32_t {
    if (!(hi > lo)) return 0;
    const double t = (std::clamp(v, lo, hi) - lo) / (hi - lo);
    return uint32_t(std::min(t * 4294967295.0, 4294967295.0));
  };
  for (size_t p = 0; p < Patches(); ++p) {
    out.push_back(0);
    for (size_t i = 0; i < 32; ++i) {
      const uint32_t q = quantise(points_[p * 32 + i], xy_[(i % 2) * 2], xy_[(i % 2) * 2 + 1]);
      for (int b = 3; b >= 0; --b) out.push_back(uint8_t(q >> (8 * b)));
    }
    out.insert(out.end(), bytes_.begin() + std::ptrdiff_t(p * 4 * components_),
               bytes_.begin() + std::ptrdiff_t((p + 1) * 4 * components_));
  }
  return out;
}

namespace {

// One mesh as one shading; forceContent takes the art as having content of its own (the
// recoloured copies of a split export), which keeps the inkless plate choice off.
int32_t ExportMeshShading(ODLP_TAI* exporter, ODL_TBase* out, const AIMeshAGMSuite* agm, AIArtHandle mesh,
                          bool forceContent) {
  const MeshInks inks = CountInks(mesh);
  const bool greyOnly = inks.GreyOnly();

  // Decode ranges from the art's bounds, grown by the points.
  AIRealRect bounds{0, 0, 0, 0};
  if (sAIArtSuite) sAIArtSuite->GetArtBounds(mesh, &bounds);
  const double xy[4] = {std::min(bounds.left, bounds.right), std::max(bounds.left, bounds.right),
                        std::min(bounds.top, bounds.bottom), std::max(bounds.top, bounds.bottom)};
  ODLPAI_MeshPatchData data(xy, inks.Components());
  data.SetPointConverter(Harden);
  Collect collect{&data};
  const AIErr converted = agm->ConvertToPatches(mesh, TakePatch, &collect);
  if (converted != kNoErr || collect.failed || data.Patches() == 0) {
    exporter->Report(kSource, __LINE__, kLevelWarning, "NOMESH",
                     "A gradient mesh could not be converted into patches and was left out");
    return ODLPAI_Code("err!");
  }

  bool content = forceContent;
  if (!content && sAIFOConversionSuite) sAIFOConversionSuite->EnumerateContents(mesh, MarkContent, &content);

  // The components the records carry: a grey-only mesh its lightness; otherwise the process
  // values (the host gives all four) and then the spot inks of the mesh.
  std::vector<Component> components;
  std::vector<std::vector<ODLPAI_MeshPatchData::Source>> sources;
  if (greyOnly) {
    components.push_back({4, nullptr});
    sources.push_back({{0, 1.0}});
  } else {
    const size_t present = data.Components();
    const size_t process = present > inks.spots.size() ? std::min<size_t>(4, present - inks.spots.size()) : 0;
    bool ink[4] = {false, false, false, false};
    for (size_t p = 0; p < data.Patches(); ++p)
      for (size_t corner = 0; corner < 4; ++corner)
        for (size_t k = 0; k < process; ++k)
          if (data.Byte(p, corner, k) > 0) ink[k] = true;
    bool keep[4] = {false, false, false, false};
    for (size_t k = 0; k < process; ++k) keep[k] = inks.used[k] || ink[k];
    if (process > 0 && inks.Components() == 0 && !content && std::none_of(ink, ink + 4, [](bool b) { return b; })) {
      // Nothing inks the mesh: the plates it is kept on, at 0, follow what the document prints.
      bool printed[4];
      for (int k = 0; k < 4; ++k) printed[k] = exporter->Colors().UsesProcessComponent(k + 1);
      if (printed[0] && printed[1] && printed[2] && printed[3]) {
        std::fill(keep, keep + 4, true);
      } else if (printed[3]) {
        keep[3] = true;
      } else if (printed[0] || printed[1] || printed[2]) {
        keep[printed[0] ? 0 : printed[1] ? 1 : 2] = true;
      } else {
        std::fill(keep, keep + 4, true);
      }
    }
    for (size_t k = 0; k < process; ++k)
      if (keep[k]) {
        components.push_back({int(k) + 1, nullptr});
        sources.push_back({{k, 1.0}});
      }
    for (size_t s = 0; s < inks.spots.size() && process + s < present; ++s) {
      components.push_back({0, inks.spots[s]});
      sources.push_back({{process + s, 1.0}});
    }
  }

  // Mixed inks: each "@QX:" spot becomes the inks it is made of, each value the largest of the
  // mix's values times the ink's tint; process plates first, then the spots in order.
  if (const ZR_InkSuite* mixInks = MixInks(); mixInks && !greyOnly) {
    std::vector<Component> mixed;
    std::vector<std::vector<ODLPAI_MeshPatchData::Source>> mixedSources;
    auto add = [&](const Component& c, const ODLPAI_MeshPatchData::Source& s) {
      auto it = std::find(mixed.begin(), mixed.end(), c);
      if (it == mixed.end()) {
        if (mixed.size() >= kComponentsMax) return;
        mixed.push_back(c);
        mixedSources.emplace_back();
        it = mixed.end() - 1;
      }
      mixedSources[size_t(it - mixed.begin())].push_back(s);
    };
    bool any = false;
    for (size_t i = 0; i < components.size(); ++i) {
      const Component& c = components[i];
      if (!c.spot || !IsMix(ColourName(c.spot))) {
        add(c, sources[i][0]);
        continue;
      }
      AIColor colour{};
      colour.kind = kCustomColor;
      colour.c.c.color = c.spot;
      colour.c.c.tint = 0;
      for (const MixInk& m : InksOfMix(mixInks, colour)) {
        any = true;
        const size_t from = sources[i][0].component;
        if (m.colour.kind == kGrayColor) {
          add({4, nullptr}, {from, m.tint});
        } else if (m.colour.kind == kFourColor) {
          const double v[4] = {m.colour.c.f.cyan, m.colour.c.f.magenta, m.colour.c.f.yellow, m.colour.c.f.black};
          for (int k = 0; k < 4; ++k)
            if (v[k] > kInkThreshold) add({k + 1, nullptr}, {from, m.tint * v[k]});
        } else if (m.colour.kind == kCustomColor && IsSpot(m.colour.c.c.color)) {
          add({0, m.colour.c.c.color}, {from, m.tint});
        }
      }
    }
    if (any) {
      std::vector<size_t> order(mixed.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int pa = mixed[a].plate ? mixed[a].plate : 5, pb = mixed[b].plate ? mixed[b].plate : 5;
        return pa < pb;
      });
      components.clear();
      sources.clear();
      for (size_t i : order) {
        components.push_back(mixed[i]);
        sources.push_back(mixedSources[i]);
      }
    }
  }
  if (components.empty()) {
    exporter->Report(kSource, __LINE__, kLevelWarning, "NOMESH",
                     "A gradient mesh could not be converted into patches and was left out");
    return ODLPAI_Code("err!");
  }
  data.Remap(sources);

  // The art's transparency, then one colour per component at full strength.
  AIBoolean overprint = false;
  if (sAIMeshSuite) sAIMeshSuite->GetOverprint(mesh, &overprint);
  exporter->Colors().SetBlendState(mesh, overprint != 0);
  for (size_t i = 0; i < components.size(); ++i) {
    AIColor colour{};
    if (greyOnly) {
      colour.kind = kGrayColor;
      colour.c.g.gray = 1;
    } else if (components[i].plate) {
      colour.kind = kFourColor;
      double* v[4] = {&colour.c.f.cyan, &colour.c.f.magenta, &colour.c.f.yellow, &colour.c.f.black};
      *v[components[i].plate - 1] = 1;
    } else {
      colour.kind = kCustomColor;
      colour.c.c.color = components[i].spot;
      colour.c.c.tint = 0;
    }
    exporter->Colors().SetHostColor(int32_t(i + 1), colour, overprint != 0);
  }

  const bool clipped = SendOutlineClip(out, mesh, data);
  std::vector<double> decode(data.XY(), data.XY() + 4);
  for (size_t i = 0; i < components.size(); ++i) {
    decode.push_back(greyOnly ? 1 : 0);
    decode.push_back(greyOnly ? 0 : 1);
  }
  const std::vector<uint8_t> stream = data.Stream();
  ZRMShading* shading = nullptr;
  auto* source = new ZRMStringDataSource(stream.data(), stream.size(), 8);
  try {
    auto* mesh7 =
        new ZRMTensorProductPatchMeshShading(int(components.size()), source, 32, 8, 8, decode.data(), nullptr, 0);
    mesh7->SetNoClip(clipped);
    shading = mesh7;
  } catch (const std::exception&) {
    delete source;  // the shading adopts its data only when it is made
  }
  if (shading) out->ObjectShading(shading);
  if (clipped) out->PopClip();
  return 0;
}

// The inks the vertex colours name, with mixes opened: the first ink of a mix joins the spot
// set, its further spot inks the secondary set.
struct InkSets {
  bool cmyk = false, gray = false;
  std::vector<AICustomColorHandle> spots, secondary;
};

void AddOnce(std::vector<AICustomColorHandle>& list, AICustomColorHandle h) {
  if (h && std::find(list.begin(), list.end(), h) == list.end() && list.size() < kComponentsMax) list.push_back(h);
}

InkSets ClassifyInks(AIArtHandle mesh, const ZR_InkSuite* mixInks) {
  InkSets sets;
  for (const AIColor& c : VertexColours(mesh)) {
    if (c.kind == kGrayColor) {
      sets.gray = true;
    } else if (c.kind == kFourColor) {
      sets.cmyk = true;
    } else if (c.kind == kCustomColor) {
      AICustomColor data{};
      if (!CustomData(c.c.c.color, &data)) continue;
      if (!(data.flags & kCustomSpotColor)) {
        sets.cmyk = true;
      } else if (!mixInks || !IsMix(ColourName(c.c.c.color))) {
        AddOnce(sets.spots, c.c.c.color);
      } else {
        bool first = true;
        for (const MixInk& m : InksOfMix(mixInks, c)) {
          if (m.colour.kind == kGrayColor) {
            sets.gray = true;
          } else if (m.colour.kind == kFourColor) {
            sets.cmyk = true;
          } else if (m.colour.kind == kCustomColor && IsSpot(m.colour.c.c.color)) {
            AddOnce(first ? sets.spots : sets.secondary, m.colour.c.c.color);
          }
          first = false;
        }
      }
    }
  }
  return sets;
}

// A vertex colour as amounts of every ink: process plates 0 to 3, then the spots in list order;
// the inks of a mix take the mix's amount times their tint, combined by the largest.
std::vector<double> InkVector(const AIColor& c, const std::vector<AICustomColorHandle>& spots,
                              const ZR_InkSuite* mixInks) {
  std::vector<double> v(4 + spots.size(), 0.0);
  auto put = [&](size_t k, double amount) { v[k] = std::max(v[k], std::clamp(amount, 0.0, 1.0)); };
  auto spotAt = [&](AICustomColorHandle h) { return size_t(std::find(spots.begin(), spots.end(), h) - spots.begin()); };
  if (c.kind == kGrayColor) {
    put(3, c.c.g.gray);
  } else if (c.kind == kFourColor) {
    put(0, c.c.f.cyan), put(1, c.c.f.magenta), put(2, c.c.f.yellow), put(3, c.c.f.black);
  } else if (c.kind == kCustomColor) {
    AICustomColor data{};
    if (!CustomData(c.c.c.color, &data)) return v;
    const double amount = 1 - c.c.c.tint;
    if (!(data.flags & kCustomSpotColor)) {
      if (data.kind == kCustomFourColor) {
        put(0, data.c.f.cyan * amount), put(1, data.c.f.magenta * amount);
        put(2, data.c.f.yellow * amount), put(3, data.c.f.black * amount);
      }
    } else if (!mixInks || !IsMix(ColourName(c.c.c.color))) {
      if (size_t k = spotAt(c.c.c.color); k < spots.size()) put(4 + k, amount);
    } else {
      AIColor full = c;
      full.c.c.tint = 0;
      for (const MixInk& m : InksOfMix(mixInks, full)) {
        const double a = amount * m.tint;
        if (m.colour.kind == kGrayColor) {
          put(3, a * m.colour.c.g.gray);
        } else if (m.colour.kind == kFourColor) {
          put(0, a * m.colour.c.f.cyan), put(1, a * m.colour.c.f.magenta);
          put(2, a * m.colour.c.f.yellow), put(3, a * m.colour.c.f.black);
        } else if (m.colour.kind == kCustomColor) {
          if (size_t k = spotAt(m.colour.c.c.color); k < spots.size()) put(4 + k, a);
        }
      }
    }
  }
  return v;
}

// The arc length of a mesh segment in document coordinates, as the host measures a Bezier at a
// flatness of 0.01 point; 0 when it cannot be measured.
double SegmentLength(AIRealBezier z) {
  for (AIRealPoint* p : {&z.p0, &z.p1, &z.p2, &z.p3})
    if (!Harden(p)) return 0;
  AIReal length = 0;
  if (!sAIRealBezierSuite || !sAIRealBezierSuite->Length || sAIRealBezierSuite->Length(&z, 0.01, &length) != kNoErr ||
      !std::isfinite(length) || length < 0)
    return 0;
  return length;
}

// One line of the grid (a row or a column): its vertices and the arc length reached at each.
struct GridLine {
  std::vector<size_t> vertices;
  std::vector<double> reached;
};

// Fills the inks missing at the vertices of a line from the vertices around them that carry the
// ink: a cubic Bezier between two carrying vertices, its inner values set by the slopes there,
// taken at the fraction of the arc length reached. Returns the filled values per vertex and ink.
std::vector<std::vector<double>> FillLine(const GridLine& line, const std::vector<std::vector<double>>& vectors,
                                          const std::vector<std::vector<bool>>& missing) {
  std::vector<std::vector<double>> out;
  for (size_t v : line.vertices) out.push_back(vectors[v]);
  if (out.empty()) return out;
  const size_t inks = out.front().size();
  for (size_t k = 0; k < inks; ++k) {
    std::vector<size_t> known;
    for (size_t i = 0; i < line.vertices.size(); ++i)
      if (!missing[line.vertices[i]][k]) known.push_back(i);
    if (known.size() < 2) continue;
    auto value = [&](size_t i) { return out[i][k]; };
    // The slope at each carrying vertex: towards the next at the first, 0 at the last (it has
    // no vertex after it), and between its neighbours only where they rise or fall through it.
    std::vector<double> slope(known.size(), 0.0);
    for (size_t j = 0; j + 1 < known.size(); ++j) {
      const double c = value(known[j]);
      if (j == 0) {
        slope[j] = 2 * (value(known[1]) - c);
      } else {
        const double a = value(known[j - 1]), b = value(known[j + 1]);
        if (a < c && c < b) slope[j] = 2 * std::sqrt((c - a) * (b - c));
        if (a > c && c > b) slope[j] = -2 * std::sqrt((a - c) * (c - b));
      }
    }
    for (size_t j = 0; j + 1 < known.size(); ++j) {
      const size_t from = known[j], to = known[j + 1];
      if (to == from + 1) continue;
      const double p0 = value(from), p3 = value(to), p1 = p0 + slope[j] / 3, p2 = p3 - slope[j + 1] / 3;
      const double span = line.reached[to] - line.reached[from];
      for (size_t m = from + 1; m < to; ++m) {
        const double t =
            span > 0 ? (line.reached[m] - line.reached[from]) / span : double(m - from) / double(to - from);
        const double u = 1 - t;
        out[m][k] = std::clamp(u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3, 0.0, 1.0);
      }
    }
  }
  return out;
}

// The grid's missing inks filled along its rows and columns: the outer lines first (their
// results settle the crossing lines), then the inner columns, then the inner rows (combined by
// the largest with what the columns gave). Grid vertex (r, c) is r * (columns + 1) + c; toRight
// and toUpper hold the arc length of its segment to the next column and to the next row.
void FillGrid(size_t columns, size_t rows, const std::vector<double>& toRight, const std::vector<double>& toUpper,
              std::vector<std::vector<double>>& vectors, std::vector<std::vector<bool>>& missing) {
  const size_t across = columns + 1;
  auto rowLine = [&](size_t r) {
    GridLine line;
    for (size_t c = 0; c <= columns; ++c) {
      line.vertices.push_back(r * across + c);
      line.reached.push_back(c == 0 ? 0 : line.reached.back() + toRight[r * across + c - 1]);
    }
    return line;
  };
  auto columnLine = [&](size_t c) {
    GridLine line;
    for (size_t r = 0; r <= rows; ++r) {
      line.vertices.push_back(r * across + c);
      line.reached.push_back(r == 0 ? 0 : line.reached.back() + toUpper[(r - 1) * across + c]);
    }
    return line;
  };
  auto settle = [&](const GridLine& line, const std::vector<std::vector<double>>& filled, bool largest) {
    for (size_t i = 0; i < line.vertices.size(); ++i) {
      std::vector<double>& v = vectors[line.vertices[i]];
      for (size_t k = 0; k < v.size(); ++k) v[k] = largest ? std::max(v[k], filled[i][k]) : filled[i][k];
    }
  };
  // The outer lines: what they fill counts as carried for the lines crossing them.
  std::vector<GridLine> outer{rowLine(0), rowLine(rows), columnLine(0), columnLine(columns)};
  for (const GridLine& line : outer) {
    const auto filled = FillLine(line, vectors, missing);
    settle(line, filled, false);
    for (size_t i = 0; i < line.vertices.size(); ++i)
      for (size_t k = 0; k < filled[i].size(); ++k)
        if (filled[i][k] > 1e-4) missing[line.vertices[i]][k] = false;
  }
  const std::vector<std::vector<bool>> settled = missing;
  for (size_t c = 1; c < columns; ++c) {
    const GridLine line = columnLine(c);
    settle(line, FillLine(line, vectors, settled), false);
  }
  for (size_t r = 1; r < rows; ++r) {
    const GridLine line = rowLine(r);
    settle(line, FillLine(line, vectors, settled), true);
  }
}

// The patches of a mesh for the split export: each corner's position in document coordinates
// and its values as the host's conversion gives them.
struct GridPatches {
  size_t values = 0;  // per corner
  std::vector<AIRealPoint> corners;
  std::vector<double> cornerValues;
  bool failed = false;
};

AIErr TakeGridPatch(const AIReal* record, ASInt32 size, void* user) {
  auto* g = static_cast<GridPatches*>(user);
  const size_t n = size > 33 && (size_t(size) - 33) % 4 == 0 ? (size_t(size) - 33) / 4 : 0;
  if (!record || n == 0 || n > kComponentsMax || (g->values != 0 && n != g->values) ||
      g->corners.size() >= 4 * kPatchesMax) {
    g->failed = true;
    return kBadParameterErr;
  }
  g->values = n;
  for (size_t k = 0; k < 4; ++k) {
    AIRealPoint p{record[1 + 6 * k], record[2 + 6 * k]};  // corner k is point 3k
    if (!std::isfinite(p.h) || !std::isfinite(p.v) || !Harden(&p)) {
      g->failed = true;
      return kBadParameterErr;
    }
    g->corners.push_back(p);
    for (size_t i = 0; i < n; ++i) {
      const double v = record[33 + k * n + i];
      g->cornerValues.push_back(std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0);
    }
  }
  return kNoErr;
}

// A corner's values (the process values, then the mesh's own spot colours) as amounts of every
// ink of the full list: process plates 0 to 3, then the spots of all; the inks of a mix take
// the mix's amount times their tint, combined by the largest.
std::vector<double> ExpandCorner(const double* values, size_t present,
                                 const std::vector<AICustomColorHandle>& meshSpots,
                                 const std::vector<AICustomColorHandle>& all, const ZR_InkSuite* mixInks) {
  std::vector<double> v(4 + all.size(), 0.0);
  auto put = [&](size_t k, double amount) { v[k] = std::max(v[k], std::clamp(amount, 0.0, 1.0)); };
  auto spotAt = [&](AICustomColorHandle h) { return size_t(std::find(all.begin(), all.end(), h) - all.begin()); };
  const size_t process = std::min<size_t>(4, present);
  for (size_t k = 0; k < process; ++k) put(k, values[k]);
  for (size_t s = 0; s < meshSpots.size() && 4 + s < present; ++s) {
    const double amount = values[4 + s];
    if (!mixInks || !IsMix(ColourName(meshSpots[s]))) {
      if (size_t k = spotAt(meshSpots[s]); k < all.size()) put(4 + k, amount);
      continue;
    }
    AIColor full{};
    full.kind = kCustomColor;
    full.c.c.color = meshSpots[s];
    full.c.c.tint = 0;
    for (const MixInk& m : InksOfMix(mixInks, full)) {
      const double a = amount * m.tint;
      if (m.colour.kind == kGrayColor) {
        put(3, a * m.colour.c.g.gray);
      } else if (m.colour.kind == kFourColor) {
        put(0, a * m.colour.c.f.cyan), put(1, a * m.colour.c.f.magenta);
        put(2, a * m.colour.c.f.yellow), put(3, a * m.colour.c.f.black);
      } else if (m.colour.kind == kCustomColor) {
        if (size_t k = spotAt(m.colour.c.c.color); k < all.size()) put(4 + k, a);
      }
    }
  }
  return v;
}

AIColor SpotAmount(AICustomColorHandle spot, double amount) {
  AIColor c{};
  c.kind = kCustomColor;
  c.c.c.color = spot;
  c.c.c.tint = amount > 0.001 ? 1 - amount : 1.0;  // the host's tint 0 is full ink
  return c;
}

// Mixes with further spot inks: the mesh in its base colour, then one recoloured copy per other
// spot ink, each carrying only that ink. The recolouring is done on temporary copies so the
// document's own mesh keeps its colours.
int32_t ExportSplitMesh(ODLP_TAI* exporter, ODL_TBase* out, const AIMeshAGMSuite* agm, AIArtHandle mesh,
                        const InkSets& sets, const ZR_InkSuite* mixInks) {
  std::vector<AICustomColorHandle> all = sets.spots;
  for (AICustomColorHandle h : sets.secondary) AddOnce(all, h);
  enum class Base {
    kProcess,
    kGray,
    kSpot
  } base = sets.cmyk                         ? Base::kProcess
           : sets.gray || sets.spots.empty() ? Base::kGray
                                             : Base::kSpot;
  AICustomColorHandle baseSpot = base == Base::kSpot ? sets.spots.front() : nullptr;

  const std::vector<AIColor> colours = VertexColours(mesh);
  const size_t n = colours.size();
  if (n == 0 || !sAIMeshSuite || !sAIMeshSuite->TransformVertexColors) {
    exporter->Report(kSource, __LINE__, kLevelWarning, "NOMESH",
                     "A gradient mesh could not be converted into patches and was left out");
    return ODLPAI_Code("err!");
  }
  // Each vertex's inks, at first from its own colour (a vertex the grid below does not find
  // keeps them).
  std::vector<std::vector<double>> vectors;
  for (const AIColor& c : colours) vectors.push_back(InkVector(c, all, mixInks));

  // The grid: the patches with their corner values, and for every vertex the patch corners at
  // its position, which take its grid position and the arc lengths of its two mesh segments.
  // The inks missing at some vertices are then filled along the grid's rows and columns.
  ASInt32 columns = 0, rows = 0;
  GridPatches grid;
  std::vector<size_t> gridOf(n, n);  // the grid vertex of each mesh vertex (n: not found)
  if (sAIMeshSuite->GetSize(mesh, &columns, &rows) == kNoErr && columns > 0 && rows > 0 &&
      size_t(columns + 1) * size_t(rows + 1) == n && agm->ConvertToPatches(mesh, TakeGridPatch, &grid) == kNoErr &&
      !grid.failed && grid.corners.size() == 4 * size_t(columns) * size_t(rows) && sAIMeshVertexSuite &&
      sAIMeshVertexSuite->GetVertexPoint && sAIMeshVertexSuite->GetVertexGridPosition && sAIMeshSegmentSuite &&
      sAIMeshSegmentSuite->GetVertexSegment) {
    const size_t across = size_t(columns) + 1;
    const std::vector<AICustomColorHandle> meshSpots = CountInks(mesh).spots;
    std::vector<std::vector<double>> nodes(n);
    std::vector<double> toRight(n, 0.0), toUpper(n, 0.0);
    bool complete = true;
    for (size_t i = 0; i < n && complete; ++i) {
      AIRealPoint at{};
      ASInt32 column = -1, row = -1;
      if (sAIMeshVertexSuite->GetVertexPoint(mesh, ASInt32(i), &at) != kNoErr || !Harden(&at) ||
          sAIMeshVertexSuite->GetVertexGridPosition(mesh, ASInt32(i), &column, &row) != kNoErr || column < 0 ||
          row < 0 || column > columns || row > rows) {
        complete = false;
        break;
      }
      const size_t node = size_t(row) * across + size_t(column);
      if (!nodes[node].empty()) {  // two vertices at one grid position
        complete = false;
        break;
      }
      bool found = false;
      for (size_t k = 0; k < grid.corners.size(); ++k) {
        if (std::fabs(grid.corners[k].h - at.h) > 1e-4 || std::fabs(grid.corners[k].v - at.v) > 1e-4) continue;
        if (!found)
          nodes[node] = ExpandCorner(&grid.cornerValues[k * grid.values], grid.values, meshSpots, all, mixInks);
        found = true;
      }
      if (!found) {
        complete = false;
        break;
      }
      gridOf[i] = node;
      AIRealBezier segment{};
      if (column < columns && sAIMeshSegmentSuite->GetVertexSegment(mesh, ASInt32(i), 0, &segment) == kNoErr)
        toRight[node] = SegmentLength(segment);
      if (row < rows && sAIMeshSegmentSuite->GetVertexSegment(mesh, ASInt32(i), 1, &segment) == kNoErr)
        toUpper[node] = SegmentLength(segment);
    }
    for (const auto& v : nodes)
      if (v.size() != 4 + all.size()) complete = false;  // a grid vertex no mesh vertex holds
    if (complete) {
      std::vector<std::vector<bool>> missing;
      for (const auto& v : nodes) {
        missing.emplace_back();
        for (double x : v) missing.back().push_back(!(x > 1e-4));
      }
      FillGrid(size_t(columns), size_t(rows), toRight, toUpper, nodes, missing);
      for (size_t i = 0; i < n; ++i) vectors[i] = nodes[gridOf[i]];
    } else {
      exporter->Report(kSource, __LINE__, kLevelWarning, "MESHGRID",
                       "The vertices of a gradient mesh do not match its patches: inks missing at some vertices "
                       "are not filled");
    }
  }
  bool used[4] = {false, false, false, false};
  for (const auto& v : vectors)
    for (size_t k = 0; k < 4; ++k)
      if (v[k] > 1e-4) used[k] = true;

  // The recoloured copy for one ink (null: the base colour); null when it cannot be made. The
  // host's colour transformation visits every vertex with its number.
  struct Recolour {
    const std::vector<std::vector<double>>* vectors;
    const std::vector<AICustomColorHandle>* all;
    const bool* used;
    Base base;
    AICustomColorHandle ink, baseSpot;
  };
  auto recoloured = [&](AICustomColorHandle ink) -> ODLPAI_CopyHandle {
    ODLPAI_CopyHandle copy = MakeTemporaryCopy(mesh);
    if (!copy) return nullptr;
    Recolour r{&vectors, &all, used, base, ink, baseSpot};
    auto transform = [](ASInt32 vertex, AIColor* colour, void* user) -> AIErr {
      const auto* r = static_cast<const Recolour*>(user);
      if (vertex < 0 || size_t(vertex) >= r->vectors->size() || !colour) return kBadParameterErr;
      const std::vector<double>& v = (*r->vectors)[size_t(vertex)];
      AIColor c{};
      AICustomColorHandle spot = r->ink ? r->ink : r->baseSpot;
      if (!r->ink && r->base == Base::kProcess) {
        c.kind = kFourColor;
        double* f[4] = {&c.c.f.cyan, &c.c.f.magenta, &c.c.f.yellow, &c.c.f.black};
        for (size_t k = 0; k < 4; ++k)
          if (r->used[k] && v[k] > 0.001) *f[k] = v[k];
      } else if (!r->ink && r->base == Base::kGray) {
        c.kind = kGrayColor;
        c.c.g.gray = v[3];
      } else {
        const size_t k = 4 + size_t(std::find(r->all->begin(), r->all->end(), spot) - r->all->begin());
        c = SpotAmount(spot, k < v.size() ? v[k] : 0);
      }
      *colour = c;
      return kNoErr;
    };
    if (sAIMeshSuite->TransformVertexColors(HandleArt(copy), transform, &r) != kNoErr) {
      ReleaseHandle(copy);
      return nullptr;
    }
    return copy;
  };

  std::vector<AICustomColorHandle> order{nullptr};
  for (AICustomColorHandle h : all)
    if (h != baseSpot) order.push_back(h);
  for (AICustomColorHandle ink : order) {
    ODLPAI_CopyHandle copy = recoloured(ink);
    if (!copy) {
      exporter->Report(kSource, __LINE__, kLevelWarning, "NOMESH",
                       "A gradient mesh could not be converted into patches and was left out");
      return ODLPAI_Code("err!");
    }
    const int32_t result = ExportMeshShading(exporter, out, agm, HandleArt(copy), ink != nullptr);
    ReleaseHandle(copy);
    if (result != 0) return result;
  }
  return 0;
}

}  // namespace

int32_t ExportMeshArt(ODLP_TAI* exporter, AIArtHandle mesh) {
  if (!exporter || exporter->Options().dummyConsumer) return 0;
  ODL_TBase* out = exporter->Current();
  if (!out || !mesh) return 0;
  const AIMeshAGMSuite* agm = AGMSuite();
  if (!agm || !agm->ConvertToPatches) {
    exporter->Report(kSource, __LINE__, kLevelWarning, "NOMESH",
                     "A gradient mesh could not be converted into patches and was left out");
    return ODLPAI_Code("err!");
  }
  const ZR_InkSuite* mixInks = MixInks();
  const InkSets sets = ClassifyInks(mesh, mixInks);
  if (!sets.secondary.empty()) return ExportSplitMesh(exporter, out, agm, mesh, sets, mixInks);
  return ExportMeshShading(exporter, out, agm, mesh, false);
}

void ODLPAI_ReleaseMeshSuite() {
  if (gAGM && sSPBasicSuite) sSPBasicSuite->ReleaseSuite(kAIMeshAGMSuite, 2);
  gAGM = nullptr;
}

void ODLPAI_InstallMeshExporter() {
  ODLPAI_SetArtExporter(kMeshArt, [](ODLP_TAI* exporter, AIArtHandle art, VURO_Object* privateDictionary) {
    if (privateDictionary) VURO_Destruct(privateDictionary);
    return ExportMeshArt(exporter, art);
  });
}
