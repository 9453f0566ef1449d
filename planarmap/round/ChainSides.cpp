// Side helpers of the rounding sweep: cutting the link at a chain's start, and the test that one
// chain continues another straight on.
#include "graph/Records.h"

namespace GeoMapper {

// Unlinks neighbour p from its follower a in the ring at the chain's start: for side 1 this chain
// is the follower, for side 0 it comes first. The contour is looked up before the links and slots
// are cleared, since it is found through them. On side 0 it restarts at the follower, on side 1 it
// is left alone while a neighbour precedes; with no such neighbour it is detached and deleted.
void TRatCutChain::CutStartLink(int s, TItemPool& contourPool) {
  s &= 1;
  TChainSideRef p, a;
  if (s == 1) {
    p = PrevOf(1);
    a = {this, 1};
  } else {
    p = {this, 0};
    a = NextOf(0);
  }
  TRatContour* b = nullptr;
  if (p.chain != nullptr && p.chain->HoldsContour(p.side)) {
    b = p.chain->Contour(p.side);
  } else if (a.chain != nullptr && a.chain->HoldsContour(a.side)) {
    b = a.chain->Contour(a.side);
  }
  if (p.chain != nullptr) p.chain->side[p.side].next = nullptr;
  if (a.chain != nullptr) a.chain->side[a.side].prev = nullptr;
  auto release = [&] {
    if (b == nullptr) return;
    b->Detach();
    contourPool.Delete(b);
  };
  if (s == 0) {
    side[0].slot = nullptr;
    side[0].flags |= 4u;
    if (a.chain != nullptr) {
      if (b != nullptr) {
        b->startChain = a.chain;
        b->startSide = static_cast<std::uint8_t>(a.side);
      }
    } else {
      release();
    }
  } else {
    side[1].slot = nullptr;
    side[1].flags |= 4u;
    if (p.chain == nullptr) release();
  }
}

bool TRatCutChain::Continues(const TRatCutChain& a, const TRatCutChain& b) {
  if (&a == &b) return false;
  // The link must hold on both sides: a follows b on side 0 and precedes it on side 1.
  if (b.side[0].next != &a || b.NextSide(0) != 0) return false;
  if (b.side[1].prev != &a || b.PrevSide(1) != 1) return false;
  if (a.CutKind() != 2 || b.CutKind() == 0) return false;
  constexpr std::uint32_t kNoPoints = 1u << 9;
  if (a.pointChain == nullptr || b.pointChain == nullptr || (a.flags & kNoPoints) != 0 || (b.flags & kNoPoints) != 0) {
    return false;
  }
  if (a.OriginCode() != b.OriginCode()) return false;
  // Equal coordinates are not enough: b must begin at the same index of the same point chain where
  // a ends.
  return a.pointChain == b.pointChain && b.first == a.last;
}

}  // namespace GeoMapper
