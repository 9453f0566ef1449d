// "QD ChannelMapping Suite" version 1 as the ink manager calls it: the mapping of a placed or
// raster image's channels to inks. The suite belongs to the raster-art support, which is not
// part of this plug-in; when it is missing, image channels are not mapped.
#pragma once

#include "qxhost/ai_types.h"

constexpr const char* kQDChannelMappingSuite = "QD ChannelMapping Suite";
constexpr ASInt32 kQDChannelMappingSuiteVersion = 1;

// One image channel: the name of the ink it is mapped to, which can be changed.
class TrelvoChannel {
 public:
  virtual const char* GetInkName() = 0;
  virtual void SetInkName(const char* name) = 0;

 protected:
  ~TrelvoChannel() = default;
};

// The channel mapping of one image, owned by the suite for the document. Apply writes the
// mapping to the document and may replace the art object (GetArt then answers the new one).
class TrelvoInfo {
 public:
  virtual ASInt32 CountChannels() = 0;
  virtual TrelvoChannel* GetChannel(ASInt32 index) = 0;
  virtual AIArtHandle GetArt() = 0;
  virtual const char* GetKindText() = 0;
  virtual ASErr Apply() = 0;

 protected:
  ~TrelvoInfo() = default;
};

struct TrelvoSuite {
  // The channel-mapping info of an image of the current document; 0 on success.
  ASErr (*GetTrelvoInfo)(AIArtHandle art, TrelvoInfo** info);
};
