// Helpers shared by the basic filters: flags records, the refusal of a previous transfer and
// parameter reading.
#pragma once

#include <acqfilters/acqf_filters.h>

#include <reuse/lwq_messages.h>

#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>

namespace acqf {

constexpr QX_TUInt32 kMask = ACQ_kTraceMask;

// Fills a flags record once per process (the first caller fills it, the others wait).
struct FlagsRecord {
  ACQ_TFilterFlags flags;
  std::once_flag once;
  const ACQ_TFilterFlags* Get(QX_TUInt32 imageflags, std::initializer_list<QX_TInt32> compressions,
                              std::initializer_list<QX_TInt32> transfertypes,
                              std::initializer_list<QX_TInt32> interleavings,
                              std::initializer_list<QX_TInt32> encodings, std::initializer_list<QX_TUInt8> bits,
                              std::initializer_list<QX_TInt32> alphas) {
    std::call_once(once, [&] {
      for (QX_TInt32 v : compressions) flags.compressions.Append(QX_TAny(v));
      for (QX_TInt32 v : transfertypes) flags.transfertypes.Append(QX_TAny(v));
      for (QX_TInt32 v : interleavings) flags.interleavings.Append(QX_TAny(v));
      for (QX_TInt32 v : encodings) flags.encodings.Append(QX_TAny(v));
      for (QX_TUInt8 v : bits) flags.bits.Append(QX_TAny(v));
      for (QX_TInt32 v : alphas) flags.alphas.Append(QX_TAny(v));
      flags.imageflags = imageflags;
    });
    return &flags;
  }
};

// ACQ_EFilterInvalidPrevious whose message is the text of the failed checks.
[[noreturn]] inline void RefusePrevious(ACQ_TValidityFlags v, const char* file, QX_TUInt32 line) {
  IOG_Raise(ACQ_EFilterInvalidPrevious(QX_TString(ACQ_ValidityFlagsText(v).c_str())), file, line);
}
// The same with "Invalid previous: %s" and the checks' text as data.
[[noreturn]] inline void RefusePreviousWith(const std::string& what, const char* file, QX_TUInt32 line) {
  IOG_Raise(ACQ_EFilterInvalidPrevious(QX_TString("Invalid previous: %s"), QX_TAny(what.c_str())), file, line);
}
#define ACQF_REFUSE(v) acqf::RefusePrevious((v), __FILE__, __LINE__)
#define ACQF_REFUSE_WITH(text) acqf::RefusePreviousWith((text), __FILE__, __LINE__)

// A description object, or null when memory for it cannot be had (the filter then raises its
// own out-of-memory exception at the call site).
template <class T, class... A>
std::unique_ptr<T> TryNew(A&&... args) {
  try {
    return std::unique_ptr<T>(new T(std::forward<A>(args)...));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

inline const QX_TAny* Param(const QX_TDict& params, const char* key) { return params.Find(key); }

// Registers a filter's creator and flags under its class name.
inline void Register(const char* name, ACQ_TFilterCreator creator, ACQ_TFilterFlagsGetter flags) {
  ACQ_RegisterFilter(QX_TString(name), creator);
  ACQ_RegisterFilterFlags(QX_TString(name), flags);
}

// Registers all three: creator, flags and mandatory-parameter provider.
inline void Register(const char* name, ACQ_TFilterCreator creator, ACQ_TFilterFlagsGetter flags,
                     ACQ_TFilterParamsFunction params) {
  Register(name, creator, flags);
  ACQ_RegisterFilterParams(QX_TString(name), params);
}

// Typed reads of an optional key: the default when the dictionary lacks it, the variant's own
// getter (which raises QX_EIllegalCastFromAny for another kind) when it has it.
inline QX_TInt32 ReadInt32(const QX_TDict& params, const char* key, QX_TInt32 fallback) {
  const QX_TAny* v = params.Find(key);
  return v ? v->GetInt32() : fallback;
}
inline QX_TUInt8 ReadUInt8(const QX_TDict& params, const char* key, QX_TUInt8 fallback) {
  const QX_TAny* v = params.Find(key);
  return v ? v->GetUInt8() : fallback;
}
inline bool ReadBool(const QX_TDict& params, const char* key, bool fallback) {
  const QX_TAny* v = params.Find(key);
  return v ? v->GetBool() : fallback;
}

// The mandatory-parameter provider of a filter that needs none.
inline bool NoMandatoryParams(ACQ_TDataTransfer*, const ACQ_TPipeTarget&, QX_TDict&) { return true; }

}  // namespace acqf
