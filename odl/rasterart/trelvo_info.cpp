// The channel-mapping records: channels, stored mappings, the lock test, Apply, Release and the
// overprint of images.
#include "rasterart/trelvo_info.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "ZRInkSuite.h"
#include "rasterart/trelvo_mapraster.h"
#include "rasterart/trelvo_messages.h"
#include "zrw_ailanguage.h"
#include "zrw_suites.h"

namespace {

// Null until TrelvoSetInkSuite is called. Until then DiscoverChannels finds no channels and
// GetTarget can give no ink.
const ZR_InkSuite* gInkSuite = nullptr;

constexpr ASInt32 kLockedOrHidden = kArtLocked | kArtHidden;  // user-attribute mask 6
constexpr ASInt32 kTransferStyle = 6;                         // attribute transfer selector

// Takes the array by reference so that sizeof is the field's full size. Null becomes an empty
// name, and longer text is cut to 255 bytes and terminated.
void CopyName(char (&field)[256], const char* text) { std::snprintf(field, sizeof field, "%s", text ? text : ""); }

// A missing suite, null art or failed call all come back as kUnknownArt, so callers need only
// compare the type.
ASInt16 TypeOfArt(AIArtHandle art) {
  ASInt16 type = kUnknownArt;
  if (!art || !sAIArtSuite || sAIArtSuite->GetArtType(art, &type) != kNoErr) return kUnknownArt;
  return type;
}

// The art's dictionary, released with the holder.
class ArtDictionary {
 public:
  explicit ArtDictionary(AIArtHandle art) {
    // A failed call resets the pointer, so the destructor releases only a dictionary that was
    // really obtained.
    if (art && sAIArtSuite && sAIDictionarySuite && sAIArtSuite->GetDictionary(art, &dict_) != kNoErr) dict_ = nullptr;
  }
  ~ArtDictionary() {
    if (dict_) sAIDictionarySuite->Release(dict_);
  }
  // A copy would release the same reference twice.
  ArtDictionary(const ArtDictionary&) = delete;
  ArtDictionary& operator=(const ArtDictionary&) = delete;
  AIDictionaryRef get() const { return dict_; }
  explicit operator bool() const { return dict_ != nullptr; }

 private:
  AIDictionaryRef dict_ = nullptr;
};

// The suite function is optional; where it is absent, nothing is treated as clipping.
bool IsClipping(AIArtHandle art) { return sAIArtSuite->IsArtClipping && sAIArtSuite->IsArtClipping(art); }

// Every path and raster below art (depth first, clipping art skipped).
template <class Visit>
void WalkPaintedArt(AIArtHandle art, Visit visit, int depth = 0) {
  // Bounds the recursion. The starting art itself is never visited, only what lies below it.
  if (!art || depth > 256) return;
  AIArtHandle child = nullptr;
  if (sAIArtSuite->GetArtFirstChild(art, &child) != kNoErr) return;
  while (child) {
    // Skipping a clipping object skips everything inside it as well.
    if (!IsClipping(child)) {
      const ASInt16 type = TypeOfArt(child);
      if (type == kPathArt || type == kRasterArt) visit(child, type);
      // Containers are entered but not passed to visit, which sees just paths and rasters.
      if (type == kGroupArt || type == kCompoundPathArt || type == kPluginArt) WalkPaintedArt(child, visit, depth + 1);
    }
    if (sAIArtSuite->GetArtSibling(child, &child) != kNoErr) break;
  }
}

bool PathOverprint(AIArtHandle path, bool* overprint) {
  AIPathStyle style{};
  AIBoolean advanced = false;
  if (!sAIPathStyleSuite || sAIPathStyleSuite->GetPathStyle(path, &style, &advanced) != kNoErr) return false;
  // The fill's overprint stands for the path's.
  *overprint = style.fill.overprint != 0;
  return true;
}

void SetPathOverprint(AIArtHandle path, bool overprint) {
  AIPathStyle style{};
  AIBoolean advanced = false;
  // The whole style is read first because it is written back as a whole; only the fill's overprint
  // changes and the stroke keeps its own.
  if (!sAIPathStyleSuite || sAIPathStyleSuite->GetPathStyle(path, &style, &advanced) != kNoErr) return;
  style.fill.overprint = overprint;
  sAIPathStyleSuite->SetPathStyle(path, &style);
}

void SetRasterOverprint(AIArtHandle raster, bool overprint) {
  if (sAIRasterSuite) sAIRasterSuite->SetOverprint(raster, overprint);
}

// The art's style reset and its mask removed after its attributes went to other art.
void ClearStyleAndMask(AIArtHandle art) {
  if (sAIArtStyleSuite) sAIArtStyleSuite->SetArtStyle(art, nullptr);
  if (sAIMaskSuite) sAIMaskSuite->DeleteMask(art);
}

}  // namespace

void TrelvoSetInkSuite(const ZR_InkSuite* suite) { gInkSuite = suite; }
const ZR_InkSuite* TrelvoInkSuite() { return gInkSuite; }

// ---------------------------------------------------------------- channels

MappedChannelInfoImp::MappedChannelInfoImp(TrelvoInfoImp* owner, int32_t index, const char* source, double tint)
    : owner_(owner), index_(index), tint_(tint), pendingTint_(tint) {
  // Target and pending target both start as the source, so a new channel maps to itself until
  // something else is stored or committed.
  CopyName(source_, source);
  CopyName(target_, source);
  CopyName(pending_, source);
}

AIBoolean MappedChannelInfoImp::IsValid() { return true; }
ASInt32 MappedChannelInfoImp::GetIndex() { return index_; }
const char* MappedChannelInfoImp::GetSource() { return source_; }
double MappedChannelInfoImp::GetTint() { return tint_; }
const char* MappedChannelInfoImp::GetPendingTarget() { return pending_; }
double MappedChannelInfoImp::GetPendingTint() { return pendingTint_; }
void MappedChannelInfoImp::SetTarget(const char* name) { CopyName(target_, name); }

// Refreshes the mapping from the art's dictionary before answering. The returned name points into
// this channel, so it changes with the next new target. "None" and the alpha channel are told
// apart by name; for the ink case *ink can still be null when the lookup fails.
ASInt32 MappedChannelInfoImp::GetTarget(const char** name, ZR_Ink** ink) {
  if (owner_) owner_->ReadStoredMapping();
  if (name) *name = target_;
  if (ink) *ink = nullptr;
  if (std::strcmp(target_, ZRAlphaMaskChannel) == 0) return kTrelvoTargetAlpha;
  if (std::strcmp(target_, "None") == 0) return kTrelvoTargetNone;
  ZR_InkRef found = nullptr;
  // The lookup is made only for callers that pass ink, so IsIdentity does without it.
  if (ink && gInkSuite && gInkSuite->FindInkByName && gInkSuite->FindInkByName(target_, &found) == kNoErr) *ink = found;
  return kTrelvoTargetInk;
}

// Pending values do not affect GetTarget or GetTint until Commit copies them over.
ASErr MappedChannelInfoImp::SetPendingTarget(const char* name) {
  CopyName(pending_, name);
  return kNoErr;
}

ASErr MappedChannelInfoImp::SetPendingTint(double tint) {
  pendingTint_ = tint;
  return kNoErr;
}

void MappedChannelInfoImp::Commit() {
  // Both fields have the same size, so the whole array, terminator included, can be copied.
  std::memcpy(target_, pending_, sizeof target_);
  tint_ = pendingTint_;
}

// ---------------------------------------------------------------- records

TrelvoInfoImp::TrelvoInfoImp(AIArtHandle art) : art_(art) {
  const ASInt16 type = TypeOfArt(art);
  if (type == kRasterArt) embedded_ = true;
  // Other art types get an empty record: no channels, no file name.
  if (type == kRasterArt || type == kPlacedArt) DiscoverChannels();
}

TrelvoInfoImp::TrelvoInfoImp(AIArtHandle art, const TrelvoSourceRecord* records, int32_t count)
    : art_(art), embedded_(true) {
  // The records are copied, so the caller's array need not outlive this call.
  if (records && count > 0) sources_.assign(records, records + count);
  if (TypeOfArt(art) == kGroupArt) BuildFromSourceRecords();
}

MappedChannelInfoImp* TrelvoInfoImp::AddChannel(const char* name, double tint) {
  // The size before the push is the new channel's index. Each channel is allocated separately, so
  // pointers handed out stay valid when the vector grows. Equal names are not merged.
  channels_.push_back(std::make_unique<MappedChannelInfoImp>(this, static_cast<int32_t>(channels_.size()), name, tint));
  return channels_.back().get();
}

void TrelvoInfoImp::BuildFromSourceRecords() {
  static const struct {
    ASInt32 bits;
    const char* name;
  } kProcess[] = {{kTrelvoPlaneCyan, "Process Cyan"},
                  {kTrelvoPlaneMagenta, "Process Magenta"},
                  {kTrelvoPlaneYellow, "Process Yellow"},
                  {kTrelvoPlaneBlack | kTrelvoPlaneBlackBit, "Process Black"}};
  bool alpha = false;
  for (const TrelvoSourceRecord& r : sources_) {
    // A spot is recognised by the exact kind, while process planes are tested bit by bit. One
    // record with the cyan and black bits therefore adds two channels, in the table's order.
    if (r.planeKind == kTrelvoPlaneSpot) {
      char name[256] = {0};
      ai::UnicodeString hostName;
      if (sAICustomColorSuite && r.customColor &&
          sAICustomColorSuite->GetCustomColorName(r.customColor, hostName) == kNoErr)
        std::snprintf(name, sizeof name, "%s", hostName.as_UTF8().c_str());
      // A spot whose name cannot be read still gets a channel, with an empty name, so later
      // channels keep their places.
      AddChannel(name);
    } else {
      for (const auto& p : kProcess)
        if (r.planeKind & p.bits) AddChannel(p.name);
    }
    AIRasterRecord info{};
    // One plane with 1 bit per pixel is enough to mark the whole record.
    if (sAIRasterSuite && r.planeArt && sAIRasterSuite->GetRasterInfo(r.planeArt, &info) == kNoErr &&
        info.bitsPerPixel == 1)
      oneBit_ = true;
    if (r.planeKind != kTrelvoPlaneSpot && (r.planeKind & kTrelvoPlaneAlpha)) alpha = true;
  }
  // Alpha is gathered over all records and added once at the end, however many planes carry it.
  if (alpha) AddChannel(ZRAlphaMaskChannel);
}

bool TrelvoInfoImp::SameSourceRecords(const TrelvoSourceRecord* records, int32_t count) const {
  // The sign is tested before the cast, which would turn a negative count into a huge one. Two
  // empty lists are equal, and records is then never read.
  if (count < 0 || static_cast<size_t>(count) != sources_.size()) return false;
  for (size_t i = 0; i < sources_.size(); ++i) {
    const TrelvoSourceRecord &a = sources_[i], &b = records[i];
    // A NaN on either side is unequal, as the comparison of floats gives.
    if (a.planeArt != b.planeArt || a.planeKind != b.planeKind || a.flag != b.flag || a.customColor != b.customColor ||
        !(a.value == b.value) || a.number != b.number || a.flag2 != b.flag2 || a.first != b.first ||
        a.second != b.second)
      return false;
  }
  return true;
}

ASInt32 TrelvoInfoImp::GetChannelCount() { return static_cast<ASInt32>(channels_.size()); }
// There is no range check: index must lie between 0 and GetChannelCount() - 1, and the record
// keeps ownership of the channel.
MappedChannelInfo* TrelvoInfoImp::GetChannel(ASInt32 index) { return channels_[static_cast<size_t>(index)].get(); }
AIBoolean TrelvoInfoImp::IsEmbedded() { return embedded_; }
const char* TrelvoInfoImp::GetFileName() { return fileName_.c_str(); }
AIArtHandle TrelvoInfoImp::GetArt() { return art_; }
const char* TrelvoInfoImp::GetFormatName() { return formatName_.c_str(); }

ASInt32 TrelvoInfoImp::GetSourceRecords(const TrelvoSourceRecord** first) {
  // The pointer refers to the record's own storage and is null when there are no records.
  if (first) *first = sources_.empty() ? nullptr : sources_.data();
  return static_cast<ASInt32>(sources_.size());
}

// Brings the channels up to date with the mapping stored on the art. A generation number beside it
// tells whether it has changed since the last read, which keeps the frequent calls from GetTarget
// cheap.
void TrelvoInfoImp::ReadStoredMapping() {
  if (!sAIDictionarySuite) return;
  ArtDictionary dict(art_);
  if (!dict) return;
  ASInt32 generation = 0;
  if (sAIDictionarySuite->GetIntegerEntry(dict.get(), sAIDictionarySuite->Key("ZR_trelvoGeneration"), &generation) !=
      kNoErr)
    return;
  if (generation == generation_) return;
  AIArrayRef array = nullptr;
  if (sAIArraySuite &&
      sAIDictionarySuite->GetArrayEntry(dict.get(), sAIDictionarySuite->Key("ZR_trelvo"), &array) == kNoErr && array) {
    const ASInt32 size = sAIArraySuite->Size(array);
    const AIDictKey sourceKey = sAIDictionarySuite->Key("kMapEntrySource");
    const AIDictKey targetKey = sAIDictionarySuite->Key("kMapEntryTarget");
    const AIDictKey tintKey = sAIDictionarySuite->Key("kMapEntryTint");
    // Entries and channels are paired by position, and the source name must agree as well. An
    // entry naming another source is passed over and its channel keeps its target and tint.
    for (ASInt32 i = 0; i < size && static_cast<size_t>(i) < channels_.size(); ++i) {
      AIDictionaryRef entry = nullptr;
      if (sAIArraySuite->GetDictEntry(array, i, &entry) != kNoErr || !entry) continue;
      MappedChannelInfoImp& channel = *channels_[static_cast<size_t>(i)];
      const char* source = nullptr;
      if (sAIDictionarySuite->GetStringEntry(entry, sourceKey, &source) == kNoErr && source &&
          std::strcmp(source, channel.GetSource()) == 0) {
        const char* target = nullptr;
        if (sAIDictionarySuite->GetStringEntry(entry, targetKey, &target) == kNoErr && target)
          channel.SetTarget(target);
        AIReal tint = 1.0;
        // A missing tint means full tint, so the default is set again after a failed read.
        if (sAIDictionarySuite->GetRealEntry(entry, tintKey, &tint) != kNoErr) tint = 1.0;
        channel.SetTint(tint);
      }
      // SetTarget has already copied the target text, so the entry can go.
      sAIDictionarySuite->Release(entry);
    }
    sAIArraySuite->Release(array);
  }
  // Remembered even if no array was found, so the same generation is not read again.
  generation_ = generation;
}

bool TrelvoInfoImp::IsIdentity() {
  for (const auto& channel : channels_) {
    const char* target = nullptr;
    // This call refreshes the stored mapping, so it has to come before GetTint is compared.
    channel->GetTarget(&target, nullptr);
    // A tint of 0.9995 still counts as unchanged, 0.99 does not. A record without channels is an
    // identity.
    if (std::strcmp(target, channel->GetSource()) != 0 || std::fabs(channel->GetTint() - 1.0) > 0.001) return false;
  }
  return true;
}

bool TrelvoInfoImp::PassesLockTest() {
  bool refused = !art_ || !sAIArtSuite;
  // Climbs from the art through its parents, since a locked or hidden container blocks the image
  // too. Attributes that cannot be read count as a refusal, while a failed parent call ends the
  // climb without one.
  for (AIArtHandle a = art_; a && !refused;) {
    ASInt32 attributes = 0;
    if (sAIArtSuite->GetArtUserAttr(a, kLockedOrHidden, &attributes) != kNoErr || (attributes & kLockedOrHidden)) {
      refused = true;
      break;
    }
    AIArtHandle parent = nullptr;
    if (sAIArtSuite->GetArtParent(a, &parent) != kNoErr) break;
    a = parent;
  }
  if (!refused) return true;
  const std::string text = QX_TranslateText("Cannot map the image because it is locked");
  TrelvoPostMessage(kTrelvoWarning, text.c_str(), text.c_str(), art_);
  return false;
}

ASUInt8 TrelvoInfoImp::ApplyChanges() { return Apply(); }

ASUInt8 TrelvoInfoImp::Apply() {
  if (!PassesLockTest()) return 0;
  // Placed art gets no further than this; the lock test has already posted its warning if there
  // was cause.
  if (TypeOfArt(art_) != kRasterArt) return 0;
  // 1 only when the image was re-rendered with its mapping: a copy in its place is no mapping.
  return MapRaster() ? 1 : 0;
}

bool TrelvoInfoImp::MapRaster() {
  AIArtHandle group = nullptr;
  // The group collects the output just below the image. If it cannot be made, the pending values
  // are still uncommitted.
  if (sAIArtSuite->NewArt(kGroupArt, kPlaceBelow, art_, &group) != kNoErr || !group) return false;
  // Must precede the rendering, which is given this record and is meant to work with the new
  // targets.
  for (const auto& channel : channels_) channel->Commit();
  bool mapped = false;
  MapRasterImage(art_, group, kRasterArt, this, &mapped);
  AIArtHandle only = nullptr, second = nullptr;
  const bool hasChild = sAIArtSuite->GetArtFirstChild(group, &only) == kNoErr && only;
  if (!hasChild) {
    // Neither new art nor a copy: the image stays as it was.
    sAIArtSuite->DisposeArt(group);
    return false;
  }
  // A lone result replaces the image directly; with several, the group itself takes the image's
  // place.
  const bool single = hasChild && sAIArtSuite->GetArtSibling(only, &second) == kNoErr && !second;
  AIArtHandle replacement = group;
  if (single) {
    // Attributes have to move while the image still exists, before it is disposed below.
    sAIArtSuite->TransferAttributes(art_, only, kTransferStyle);
    ClearStyleAndMask(art_);
    sAIArtSuite->ReorderArt(only, kPlaceBelow, art_);
    replacement = only;  // the group stays in place, empty
  } else {
    sAIArtSuite->TransferAttributes(art_, group, kTransferStyle);
    ClearStyleAndMask(art_);
  }
  sAIArtSuite->DisposeArt(art_);
  // The record answers the art that replaced the image; the disposed handle is not kept.
  art_ = replacement;
  return mapped;
}

// Moves the plug-in group's edit art out next to the group and hands each piece the group's
// attributes and ink entries. The group art itself is not disposed here. Each path returns kNoErr,
// including a refused lock test.
ASErr TrelvoInfoImp::Release() {
  if (!PassesLockTest()) return kNoErr;
  AIArtHandle edit = nullptr;
  if (!sAIPluginGroupSuite || sAIPluginGroupSuite->GetPluginArtEditArt(art_, &edit) != kNoErr || !edit) return kNoErr;
  AIArtHandle child = nullptr;
  if (sAIArtSuite->GetArtFirstChild(edit, &child) != kNoErr) return kNoErr;
  ArtDictionary own(art_);
  const AIDictKey keys[2] = {sAIDictionarySuite ? sAIDictionarySuite->Key("NV_Exc_Inks") : nullptr,
                             sAIDictionarySuite ? sAIDictionarySuite->Key("NV_Inks_Desc") : nullptr};
  while (child) {
    AIArtHandle next = nullptr;
    // Fetched before the move, because afterwards the child's sibling would be one in its new
    // place.
    if (sAIArtSuite->GetArtSibling(child, &next) != kNoErr) next = nullptr;
    // Each child goes directly above art_ and so below those moved earlier, which keeps their
    // order: A, B ends as A, B, art_.
    if (sAIArtSuite->ReorderArt(child, kPlaceAbove, art_) != kNoErr) break;
    sAIArtSuite->TransferAttributes(art_, child, kTransferStyle);
    ClearStyleAndMask(art_);
    ArtDictionary theirs(child);
    if (theirs && sAIDictionarySuite) {
      for (AIDictKey key : keys) {
        // The child's own entry goes first, so a key that the group lacks ends up absent on the
        // child too.
        sAIDictionarySuite->DeleteEntry(theirs.get(), key);
        AIEntryRef entry = nullptr;
        if (own && sAIDictionarySuite->Get(own.get(), key, &entry) == kNoErr && entry) {
          sAIDictionarySuite->Set(theirs.get(), key, entry);
          // Get hands over a reference that has to be released once the entry is set.
          if (sAIEntrySuite) sAIEntrySuite->Release(entry);
        }
      }
    }
    child = next;
  }
  return kNoErr;
}

// Reads the flag where each art type keeps it: on the raster itself, in the plug-in art's
// dictionary, or on the art within a group. Any other type, placed art included, reports false.
AIBoolean TrelvoInfoImp::GetOverprint() {
  const ASInt16 type = TypeOfArt(art_);
  AIBoolean overprint = false;
  if (type == kRasterArt) {
    if (!sAIRasterSuite || sAIRasterSuite->GetOverprint(art_, &overprint) != kNoErr) return false;
    return overprint;
  }
  if (type == kPluginArt) {
    ArtDictionary dict(art_);
    if (!dict || sAIDictionarySuite->GetBooleanEntry(dict.get(), sAIDictionarySuite->Key("ZR_trelvooverprint"),
                                                     &overprint) != kNoErr)
      return false;
    return overprint;
  }
  if (type == kGroupArt) {
    bool answer = false;
    WalkPaintedArt(art_, [&](AIArtHandle a, ASInt16 t) {
      bool value = false;
      // Every readable object overwrites the answer, so the last one visited decides: true
      // followed by false reports false.
      if (t == kPathArt && PathOverprint(a, &value)) answer = value;
      AIBoolean raster = false;
      if (t == kRasterArt && sAIRasterSuite && sAIRasterSuite->GetOverprint(a, &raster) == kNoErr) answer = raster;
    });
    return answer;
  }
  return false;
}

void TrelvoInfoImp::SetOverprint(AIBoolean overprint) {
  const ASInt16 type = TypeOfArt(art_);
  if (type == kRasterArt) {
    SetRasterOverprint(art_, overprint);
  } else if (type == kPlacedArt) {
    if (overprint) Apply();  // for placed art only the lock test
  } else if (type == kPluginArt) {
    {
      // The inner block releases this dictionary before Release() below may open the same one
      // again.
      ArtDictionary dict(art_);
      if (dict)
        sAIDictionarySuite->SetBooleanEntry(dict.get(), sAIDictionarySuite->Key("ZR_trelvooverprint"), overprint);
    }
    AIArtHandle result = nullptr;
    if (sAIPluginGroupSuite && sAIPluginGroupSuite->GetPluginArtResultArt(art_, &result) == kNoErr && result)
      WalkPaintedArt(result, [&](AIArtHandle a, ASInt16 t) {
        if (t == kRasterArt) SetRasterOverprint(a, overprint);
      });
    // With overprint off and every channel mapped to itself at full tint, the plug-in art has
    // nothing left to change, so its content is let out.
    if (!overprint && IsIdentity()) Release();
  } else {
    WalkPaintedArt(art_, [&](AIArtHandle a, ASInt16 t) {
      if (t == kPathArt) SetPathOverprint(a, overprint);
      if (t == kRasterArt) SetRasterOverprint(a, overprint);
    });
  }
}
