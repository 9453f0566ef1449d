// Packed data streams of the class library (QX_TDataStream over a memory block): every value
// of the input is read in turn, objects through the class registry (unknown classes become
// placeholders), plain values by their type byte. Any QX_EException ends the input; nothing
// may read past it. Every object read packs again and reads back equal to itself.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "qx_classes.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property violated: %s\n", what);
    __builtin_trap();
  }
}

// Packs the object, reads it back and compares.
void RoundTrip(const QX_IPackable& object) {
  QX_TPackage out;
  out.PackObject(object);
  out.Rewind();
  std::unique_ptr<QX_IPackable> back(out.GetObject(true));
  Check(back != nullptr, "a packed object reads back");
  // Values holding NaN never compare equal, not even to themselves: those are not compared.
  if (object.IsEqual(object))
    Check(back->IsEqual(object) && object.IsEqual(*back), "a packed object reads back equal");
  // Packing what was read gives as many bytes (not the same bytes: a dictionary packs its
  // entries in the order of its hash table, which need not be the order they were read in).
  QX_TPackage again;
  again.PackObject(*back);
  Check(again.GetSize() == out.GetSize(), "re-packing gives as many bytes");
}

void ReadAll(QX_TDataStream& s) {
  for (int values = 0; values < 100000 && s.RemainingBound() > 0; ++values) {
    const int type = s.PeekType();
    switch (type) {
      case QX_kPackInt8: { QX_TInt8 v; s.UnpackInt8(v); break; }
      case QX_kPackInt16: { QX_TInt16 v; s.UnpackInt16(v); break; }
      case QX_kPackInt32: { QX_TInt32 v; s.UnpackInt32(v); break; }
      case QX_kPackInt64: { QX_TInt64 v; s.UnpackInt64(v); break; }
      case QX_kPackUInt8: { QX_TUInt8 v; s.UnpackUInt8(v); break; }
      case QX_kPackUInt16: { QX_TUInt16 v; s.UnpackUInt16(v); break; }
      case QX_kPackUInt32: { QX_TUInt32 v; s.UnpackUInt32(v); break; }
      case QX_kPackUInt64: { QX_TUInt64 v; s.UnpackUInt64(v); break; }
      case QX_kPackBool: { QX_TBool v; s.UnpackBool(v); break; }
      case QX_kPackChar: { QX_TChar v; s.UnpackChar(v); break; }
      case QX_kPackFloat: { QX_TFloat v; s.UnpackFloat(v); break; }
      case QX_kPackDouble: { QX_TDouble v; s.UnpackDouble(v); break; }
      case QX_kPackBytes: {
        char buffer[64];
        s.UnpackBytes(buffer, 0, sizeof buffer);
        break;
      }
      case QX_kPackBase:
        s.SkipValue();
        break;
      default: {
        std::unique_ptr<QX_IPackable> object(s.GetObject(true));
        if (object) RoundTrip(*object);
        break;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1u << 20) return 0;
  qxfuzz::InitialiseQxClasses();
  // An exact-size copy, so that the address sanitizer sees any read past the end.
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  try {
    QX_TMemoryStream memory(copy.get(), static_cast<QX_TUInt32>(size));
    QX_TDataStream s(&memory);
    ReadAll(s);
  } catch (const QX_EException&) {
  }
  // Skipping value by value accepts what reading accepts.
  try {
    QX_TPackage p(copy.get(), static_cast<QX_TUInt32>(size));
    for (int values = 0; values < 100000 && p.RemainingBound() > 0; ++values) p.SkipValue();
  } catch (const QX_EException&) {
  }
  return 0;
}
