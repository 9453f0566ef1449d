// Collects the art of a document (or below one art object or layer) into a list and hands it
// out one by one, filtered by layer properties, art attributes, callbacks and traversal options
// (which compound art is entered, and whether the containers themselves are listed).
//
// The walk descends at most kZRW_MaxArtDepth levels; deeper art is not visited. Plug-in art is
// entered through its result (or edit) art, symbol instances through their definition's art
// and pattern-filled paths through the pattern's art when the options ask for it, and an
// envelope's object as well with option 0x10000.
#pragma once

#include <cstdint>
#include <vector>

#include "zrw_aiart.h"

constexpr int kZRW_MaxArtDepth = 2000;

using ZRW_ArtFilter = int (*)(AIArtHandle art, void* data);
using ZRW_LayerFilter = int (*)(AILayerHandle layer);

class ZRW_LayerWalker {
 public:
  ZRW_LayerWalker(uint32_t mustHave = 0, uint32_t mustNotHave = 0) : must_(mustHave), mustNot_(mustNotHave) {}
  void SetFilter(ZRW_LayerFilter f) { filter_ = f; }
  bool Next(AILayerHandle* layer);
  bool NextLayer(ZRW_AILayer& layer);
  static uint32_t Properties(AILayerHandle layer);

 private:
  AILayerHandle current_ = nullptr;
  bool started_ = false;
  uint32_t must_, mustNot_;
  ZRW_LayerFilter filter_ = nullptr;
};

// The name some plug-ins use for the layer walk.
using ZRW_LayerIterator = ZRW_LayerWalker;

class ZRW_ArtIterator {
 public:
  ZRW_ArtIterator() = default;
  explicit ZRW_ArtIterator(AIArtHandle root) : root_(root) {}
  explicit ZRW_ArtIterator(AILayerHandle layer);
  virtual ~ZRW_ArtIterator() = default;

  int SetLayerMasks(uint32_t mustHave, uint32_t mustNotHave);
  int SetArtMasks(uint32_t mustHave, uint32_t mustNotHave);
  int SetOptions(uint32_t options);
  int ClearOptions(uint32_t bits);
  uint32_t GetOptions() const { return options_; }
  void SetLayerFilter(ZRW_LayerFilter f) { layerFilter_ = f; }
  void SetArtFilter(ZRW_ArtFilter f, void* data) {
    artFilter_ = f;
    artFilterData_ = data;
  }

  bool Next(AIArtHandle* art);
  bool NextArt(ZRW_AIArt& art);
  bool Peek(AIArtHandle* art);
  int GetPosition();
  int GetCount();
  void Rewind();

 private:
  void Collect();
  void Visit(AIArtHandle art, int depth);
  void VisitChildren(AIArtHandle art, int depth);
  void Record(AIArtHandle art);

  std::vector<AIArtHandle> list_;
  size_t cursor_ = 0;
  AIArtHandle root_ = nullptr;
  bool collected_ = false;
  uint32_t layerMust_ = 0, layerMustNot_ = 0, artMust_ = 0, artMustNot_ = 0, options_ = 0;
  int position_ = 0;
  ZRW_ArtFilter artFilter_ = nullptr;
  void* artFilterData_ = nullptr;
  ZRW_LayerFilter layerFilter_ = nullptr;
};
