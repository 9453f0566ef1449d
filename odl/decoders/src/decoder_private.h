// Shared pieces of the decoder implementations.
#pragma once

#include <algorithm>

#include "odl/decoders.h"

namespace odl {

// Reports a decoder message with the sender name "DECODE".
#define ODL_DECODE_MESSAGE(d, severity, id, ...) \
  Control_Message((d)->controller, "DECODE", __FILE__, __LINE__, severity, id, __VA_ARGS__)

inline long NonNegative(long n) { return std::max(n, 0L); }

// The common accessors of a decoder type T deriving from DecoderState.
#define ODL_DECODER_COMMON_IMPL(P, T)                                           \
  long P##_Consumed(const T* d) { return d ? d->consumed : 0; }                 \
  long P##_Produced(const T* d) { return d ? d->produced : 0; }                 \
  bool P##_IsFinished(const T* d) { return d && d->status == DECODE_FINISHED; } \
  bool P##_IsFailed(const T* d) { return d && d->status == DECODE_FAILED; }     \
  int P##_StopKind(const T* d) { return d ? d->stop : DECODE_STOP_NONE; }       \
  long P##_StopCode(const T* d) { return d ? d->stopCode : 0; }                 \
  void P##_Free(T* d) { delete d; }

}  // namespace odl
