// "QD ChannelMapping Suite" version 1, published by the kernel plug-in: the channel-mapping
// records of placed and raster images, with which the ink manager remaps the colour channels of
// an image to other inks during ink conversion. A record (TrelvoInfo) holds one channel
// (MappedChannelInfo) per colour channel of the image, in the image's order, each with the ink
// it prints in now (its source), the ink it is mapped to (its target) and a tint. Clients set
// pending targets and tints and apply them: a raster image is then re-rendered with its channels
// moved to their new inks, and the record answers the art that replaced the image.
//
// The virtual operations are called across the plug-in boundary: their order is the binary
// interface between the plug-ins and never changes. The records belong to the suite (one set
// per open document); a record lives until the next call that replaces or removes it, or until
// its document closes. Names are zero-terminated UTF-8 of at most 255 bytes.
#pragma once

#include "qxhost/ai_types.h"

struct ZR_Ink;  // an ink of "QD Ink Suite"

constexpr const char* kQDChannelMappingSuite = "QD ChannelMapping Suite";
constexpr ASInt32 kQDChannelMappingSuiteVersion = 1;

// The channel name of an image's alpha plane.
constexpr const char* ZRAlphaMaskChannel = "ZRAlphaMaskChannel";

// Result codes of the suite.
constexpr ASErr kTrelvoBadParameter = QXFourCC("PARM");  // null art
constexpr ASErr kTrelvoNoDocument = QXFourCC("NDoc");    // no current document, or no state of it
constexpr ASErr kTrelvoNoState = QXFourCC("!DOC");       // no state of the current document (removal)
constexpr ASErr kTrelvoNoKernel = QXFourCC("!CMS");      // the kernel could not be started
constexpr ASErr kTrelvoOneBit = QXFourCC("1BIT");        // the image has one bit per pixel

// Target kinds of MappedChannelInfo::GetTarget.
enum : ASInt32 { kTrelvoTargetInk = 0, kTrelvoTargetAlpha = -1, kTrelvoTargetNone = -2 };

// Plane kinds of a source record: exactly 64 is a spot plane named by its custom colour;
// otherwise the bits add process channels and mark alpha.
enum : ASInt32 {
  kTrelvoPlaneBlackBit = 1,
  kTrelvoPlaneAlpha = 2,
  kTrelvoPlaneCyan = 4,
  kTrelvoPlaneMagenta = 8,
  kTrelvoPlaneYellow = 16,
  kTrelvoPlaneBlack = 32,
  kTrelvoPlaneSpot = 64,
};

// The ink manager's record of one raster plane, as a client passes an array of them to
// SetTrelvoInfo (the suite keeps a copy). The fields past the plane kind and custom colour are
// compared, never read.
struct TrelvoSourceRecord {
  AIArtHandle planeArt;
  ASInt32 planeKind;
  ASUInt8 flag;
  AICustomColorHandle customColor;
  float value;
  ASInt32 number;
  ASUInt8 flag2;
  ASInt32 first, second;
};

class MappedChannelInfo {
 public:
  virtual AIBoolean IsValid() = 0;
  virtual ASInt32 GetIndex() = 0;
  virtual const char* GetSource() = 0;
  // The target after the image's stored mapping was read: its name, and a kind: alpha,
  // none ("None"), or an ink (with the document's ink of that name, null when there is none).
  virtual ASInt32 GetTarget(const char** name, ZR_Ink** ink) = 0;
  virtual double GetTint() = 0;
  virtual const char* GetPendingTarget() = 0;
  virtual double GetPendingTint() = 0;
  virtual ASErr SetPendingTarget(const char* name) = 0;
  virtual ASErr SetPendingTint(double tint) = 0;

 protected:
  ~MappedChannelInfo() = default;
};

class TrelvoInfo {
 public:
  virtual ASInt32 GetChannelCount() = 0;
  // No range check: callers stay below the count.
  virtual MappedChannelInfo* GetChannel(ASInt32 index) = 0;
  // Commits the pending targets and tints and maps the image (raster art only); 1 when the image
  // was re-rendered with its mapping, 0 when nothing was mapped.
  virtual ASUInt8 Apply() = 0;
  // Moves the content of mapped plug-in art out of it.
  virtual ASErr Release() = 0;
  virtual AIBoolean IsEmbedded() = 0;
  virtual AIBoolean GetOverprint() = 0;
  virtual void SetOverprint(AIBoolean overprint) = 0;
  virtual const char* GetFileName() = 0;
  // The image; after a successful Apply the art that replaced it.
  virtual AIArtHandle GetArt() = 0;
  virtual const char* GetFormatName() = 0;
  // The first source record (null when there are none) and their count.
  virtual ASInt32 GetSourceRecords(const TrelvoSourceRecord** first) = 0;
  // Apply under the name the ink manager calls.
  virtual ASUInt8 ApplyChanges() = 0;

 protected:
  ~TrelvoInfo() = default;
};

// The suite block: four functions in slot order (32 bytes).
struct ChannelMappingSuite {
  ASErr (*GetTrelvoInfo)(AIArtHandle art, TrelvoInfo** info);
  AIArtHandle (*GetSelectedRasterArt)();
  ASErr (*SetTrelvoInfo)(AIArtHandle art, const TrelvoSourceRecord* records, ASInt32 count, TrelvoInfo** info);
  ASErr (*RemoveTrelvoInfo)(AIArtHandle art);
};
static_assert(sizeof(ChannelMappingSuite) == 4 * sizeof(void*));
