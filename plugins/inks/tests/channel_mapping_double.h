// Test double of "QD ChannelMapping Suite" (the raster-art support's channel mapping, which is
// not part of the ink manager): the channels of a separation raster are its colorant names;
// applying writes them back to the raster. A placed file's channels are its custom colours;
// one whose file name ends in ".pdf" answers the image kind "PDF document".
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ChannelMapping.h"
#include "qxhost/document.h"
#include "qxhost/host.h"

namespace doubles {

class MappingChannel : public TrelvoChannel {
 public:
  explicit MappingChannel(std::string n) : name(std::move(n)) {}
  const char* GetInkName() override { return name.c_str(); }
  void SetInkName(const char* n) override { name = n; }
  std::string name;
};

class MappingInfo : public TrelvoInfo {
 public:
  explicit MappingInfo(qxhost::Art* a) : art(a) {}
  ASInt32 CountChannels() override { return static_cast<ASInt32>(channels.size()); }
  TrelvoChannel* GetChannel(ASInt32 i) override {
    return i >= 0 && static_cast<size_t>(i) < channels.size() ? &channels[static_cast<size_t>(i)] : nullptr;
  }
  AIArtHandle GetArt() override { return reinterpret_cast<AIArtHandle>(art); }
  const char* GetKindText() override {
    const std::string& f = art->file;
    const bool pdf = f.size() >= 4 && f.compare(f.size() - 4, 4, ".pdf") == 0;
    return art->type != kPlacedArt ? "TIFF image" : pdf ? "PDF document" : "EPS image";
  }
  ASErr Apply() override {
    ++applied;
    auto& names = art->type == kPlacedArt ? art->placedColors : art->colorants;
    names.clear();
    for (auto& c : channels) names.push_back(c.name);
    return kNoErr;
  }
  qxhost::Art* art;
  std::vector<MappingChannel> channels;
  int applied = 0;
};

inline std::map<AIArtHandle, std::unique_ptr<MappingInfo>>& MappingInfos() {
  static std::map<AIArtHandle, std::unique_ptr<MappingInfo>> m;
  return m;
}

inline void InstallChannelMapping() {
  static TrelvoSuite suite{};
  suite.GetTrelvoInfo = [](AIArtHandle art, TrelvoInfo** out) -> ASErr {
    if (!art || !out) return QXFourCC("PARM");
    auto* a = reinterpret_cast<qxhost::Art*>(art);
    if (a->type != kRasterArt && a->type != kPlacedArt) return QXFourCC("PARM");
    auto& slot = MappingInfos()[art];
    if (!slot) {
      slot = std::make_unique<MappingInfo>(a);
      for (const std::string& n : a->type == kPlacedArt ? a->placedColors : a->colorants)
        slot->channels.emplace_back(n);
    }
    *out = slot.get();
    return kNoErr;
  };
  const void* suites = nullptr;
  qxhost::Host::instance().basicSuite()->AcquireSuite(kSPSuitesSuite, 2, &suites);
  static_cast<const SPSuitesSuite*>(suites)->AddSuite(nullptr, nullptr, kQDChannelMappingSuite,
                                                      kQDChannelMappingSuiteVersion, 1, &suite, nullptr);
}

}  // namespace doubles
