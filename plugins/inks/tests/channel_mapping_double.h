// Test double of "QD ChannelMapping Suite" (the kernel plug-in's channel mapping, over its
// record interfaces): the channels of a separation raster are its colorant names; applying
// writes the pending names back to the raster. A placed file's channels are its custom colours;
// one whose file name ends in ".pdf" answers the format "PDF".
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TrelvoSuite.h"
#include "qxhost/document.h"
#include "qxhost/host.h"

namespace doubles {

class MappingChannel : public MappedChannelInfo {
 public:
  // The name is copied into the first member before the parameter is moved into the second. This
  // relies on name being declared ahead of pending, because members are initialised in declaration
  // order.
  explicit MappingChannel(std::string n) : name(n), pending(std::move(n)) {}
  AIBoolean IsValid() override { return true; }
  ASInt32 GetIndex() override { return 0; }
  const char* GetSource() override { return name.c_str(); }
  // Either output may be null. The text returned belongs to the channel and holds only until
  // Apply() changes the name.
  ASInt32 GetTarget(const char** n, ZR_Ink** ink) override {
    if (n) *n = name.c_str();
    if (ink) *ink = nullptr;
    return kTrelvoTargetInk;
  }
  double GetTint() override { return 1.0; }
  const char* GetPendingTarget() override { return pending.c_str(); }
  double GetPendingTint() override { return 1.0; }
  ASErr SetPendingTarget(const char* n) override {
    pending = n;
    return kNoErr;
  }
  ASErr SetPendingTint(double) override { return kNoErr; }
  std::string name, pending;
};

class MappingInfo : public TrelvoInfo {
 public:
  explicit MappingInfo(qxhost::Art* a) : art(a) {}
  ASInt32 GetChannelCount() override { return static_cast<ASInt32>(channels.size()); }
  // The index must lie in 0 to GetChannelCount() - 1, as nothing checks it here. The pointer goes
  // into the vector, so adding channels can invalidate it.
  MappedChannelInfo* GetChannel(ASInt32 i) override { return &channels[static_cast<size_t>(i)]; }
  // Rebuilds the art's whole name list in channel order: channels Cyan and Gold with "Target"
  // pending on Gold leave {Cyan, Target}. Two channels given the same pending name leave it in the
  // list twice.
  ASUInt8 Apply() override {
    ++applied;
    auto& names = art->type == kPlacedArt ? art->placedColors : art->colorants;
    names.clear();
    for (auto& c : channels) {
      c.name = c.pending;
      names.push_back(c.name);
    }
    return 1;
  }
  // The object stays alive because MappingInfos() owns it.
  ASErr Release() override { return kNoErr; }
  AIBoolean IsEmbedded() override { return art->type != kPlacedArt; }
  AIBoolean GetOverprint() override { return false; }
  void SetOverprint(AIBoolean) override {}
  const char* GetFileName() override { return art->file.c_str(); }
  AIArtHandle GetArt() override { return reinterpret_cast<AIArtHandle>(art); }
  const char* GetFormatName() override {
    const std::string& f = art->file;
    // The length test comes first so that size() - 4 cannot wrap on a short name. The match is
    // case-sensitive: "a.pdf" gives "PDF", "a.PDF" gives "EPS".
    const bool pdf = f.size() >= 4 && f.compare(f.size() - 4, 4, ".pdf") == 0;
    return art->type != kPlacedArt ? "" : pdf ? "PDF" : "EPS";
  }
  ASInt32 GetSourceRecords(const TrelvoSourceRecord** first) override {
    if (first) *first = nullptr;
    return 0;
  }
  ASUInt8 ApplyChanges() override { return Apply(); }
  qxhost::Art* art;
  std::vector<MappingChannel> channels;
  int applied = 0;
};

// Keyed by the art's address and kept between calls, so a test can look up an art's record and
// read its applied count.
inline std::map<AIArtHandle, std::unique_ptr<MappingInfo>>& MappingInfos() {
  static std::map<AIArtHandle, std::unique_ptr<MappingInfo>> m;
  return m;
}

inline void InstallChannelMapping() {
  // Static because the host is given its address and uses it after this function returns.
  static ChannelMappingSuite suite{};
  suite.GetTrelvoInfo = [](AIArtHandle art, TrelvoInfo** out) -> ASErr {
    if (!art || !out) return QXFourCC("PARM");
    auto* a = reinterpret_cast<qxhost::Art*>(art);
    if (a->type != kRasterArt && a->type != kPlacedArt) return QXFourCC("PARM");
    // The first request creates an empty slot, filled below from the art's names. Later requests
    // return the same object with its pending names, without reading the art again.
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
