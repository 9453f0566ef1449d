// The channel-mapping records of the kernel plug-in: TrelvoInfoImp (one image) and
// MappedChannelInfoImp (one channel of it), the implementations of "QD ChannelMapping Suite"'s
// record interfaces. A record is made from an image's art (its channels discovered from the
// image) or from the ink manager's source records of a group of raster planes; it reads back a
// mapping stored in the image's art dictionary, commits pending targets and tints and maps a
// raster image into new raster art, and sets or reads the image's overprint.
//
// Host objects are valid only inside a host call on the user-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TrelvoSuite.h"
#include "qxhost/ai_types.h"

struct ZR_InkSuite;
class TrelvoInfoImp;

// The ink manager's "QD Ink Suite" as the channel mapping holds it (null while not acquired):
// channel discovery lists an art's inks through it and targets resolve to its inks.
void TrelvoSetInkSuite(const ZR_InkSuite* suite);
const ZR_InkSuite* TrelvoInkSuite();

class MappedChannelInfoImp : public MappedChannelInfo {
 public:
  MappedChannelInfoImp(TrelvoInfoImp* owner, int32_t index, const char* source, double tint = 1.0);
  virtual ~MappedChannelInfoImp() = default;

  AIBoolean IsValid() override;
  ASInt32 GetIndex() override;
  const char* GetSource() override;
  ASInt32 GetTarget(const char** name, ZR_Ink** ink) override;
  double GetTint() override;
  const char* GetPendingTarget() override;
  double GetPendingTint() override;
  ASErr SetPendingTarget(const char* name) override;
  ASErr SetPendingTint(double tint) override;

  // The committed target without reading the stored mapping.
  const char* Target() const { return target_; }
  void SetTarget(const char* name);
  void SetTint(double tint) { tint_ = tint; }
  // Pending target and tint become the committed ones.
  void Commit();

 private:
  TrelvoInfoImp* owner_;  // not owned
  int32_t index_;
  char source_[256] = {};
  char target_[256] = {};
  char pending_[256] = {};
  double tint_, pendingTint_;
};

class TrelvoInfoImp : public TrelvoInfo {
 public:
  // From an image's art: raster art is embedded, raster and placed art get their channels
  // discovered; other art has none.
  explicit TrelvoInfoImp(AIArtHandle art);
  // From the ink manager's source records (copied): channels only when art is a group.
  TrelvoInfoImp(AIArtHandle art, const TrelvoSourceRecord* records, int32_t count);
  virtual ~TrelvoInfoImp() = default;
  TrelvoInfoImp(const TrelvoInfoImp&) = delete;
  TrelvoInfoImp& operator=(const TrelvoInfoImp&) = delete;

  ASInt32 GetChannelCount() override;
  MappedChannelInfo* GetChannel(ASInt32 index) override;
  ASUInt8 Apply() override;
  ASErr Release() override;
  AIBoolean IsEmbedded() override;
  AIBoolean GetOverprint() override;
  void SetOverprint(AIBoolean overprint) override;
  const char* GetFileName() override;
  AIArtHandle GetArt() override;
  const char* GetFormatName() override;
  ASInt32 GetSourceRecords(const TrelvoSourceRecord** first) override;
  ASUInt8 ApplyChanges() override;

  // Reads the mapping stored in the art dictionary when its generation changed.
  void ReadStoredMapping();
  // True when every channel's target is its source and its tint 1 (within 0.001).
  bool IsIdentity();
  // Whether the record's source records equal these (a NaN compares unequal).
  bool SameSourceRecords(const TrelvoSourceRecord* records, int32_t count) const;
  // False (with the message "Cannot map the image because it is locked") when the image or an
  // ancestor is locked or hidden, or cannot be asked.
  bool PassesLockTest();
  bool IsOneBit() const { return oneBit_; }
  int32_t Generation() const { return generation_; }

  // Building the record (channel discovery and its tests).
  MappedChannelInfoImp* AddChannel(const char* name, double tint = 1.0);
  void SetFileName(std::string name) { fileName_ = std::move(name); }
  void SetFormatName(std::string name) { formatName_ = std::move(name); }
  void SetOneBit(bool on) { oneBit_ = on; }
  // Finds the image's channels, file and format names and one-bit flag.
  void DiscoverChannels();
  // The placed image's file name and the format name of its linked file.
  void ReadPlacedFileName();
  void ReadPlacedFormatName();

 private:
  void BuildFromSourceRecords();
  // True when the image was replaced by its mapped art (false also when an unchanged copy
  // replaced it).
  bool MapRaster();

  std::vector<std::unique_ptr<MappedChannelInfoImp>> channels_;
  std::vector<TrelvoSourceRecord> sources_;
  AIArtHandle art_ = nullptr;
  int32_t generation_ = 0;
  bool embedded_ = false;
  std::string fileName_, formatName_;
  bool oneBit_ = false;
};
