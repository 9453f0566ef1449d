// The typed text form of the class library (QX_THumanReadableStream): every value of the input
// is read with ReadAny until the end; any QX_EException ends the input. A value read is written
// in typed text again and must read back as a value that writes the same text.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <QXTypes/qx_thumanreadablestream.h>

#include "qx_classes.h"
#include "fuzz_util.h"

namespace {

using qxfuzz::Check;

// The typed text of a value, or empty when it has none.
std::string TextOf(QX_IInterface* value) {
  if (!value) return {};
  auto* readable = static_cast<QX_IHumanReadable*>(value->CastByName("QX_IHumanReadable"));
  QX_TMemoryStream memory;
  {
    QX_THumanReadableStream out(&memory);
    if (readable) {
      out.WriteHumanReadable(*readable);
    } else if (auto* packable = static_cast<QX_IPackable*>(value->CastByName("QX_IPackable"))) {
      out.WritePackable(*packable);
    } else {
      return {};
    }
    out.Flush();
  }
  return std::string(reinterpret_cast<const char*>(memory.GetData()), memory.GetSize());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1u << 20) return 0;
  qxfuzz::InitialiseQxClasses();
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  QX_TMemoryStream memory(copy.get(), static_cast<QX_TUInt32>(size));
  QX_THumanReadableStream in(&memory);
  for (std::size_t values = 0; values <= size; ++values) {
    std::unique_ptr<QX_IInterface> value;
    try {
      value.reset(in.ReadAny());
    } catch (const QX_EException&) {
      break;
    }
    const std::string text = TextOf(value.get());
    if (text.empty()) continue;
    // The written text reads back as a value with the same text.
    QX_TMemoryStream again(text.data(), static_cast<QX_TUInt32>(text.size()));
    QX_THumanReadableStream reader(&again);
    std::unique_ptr<QX_IInterface> back;
    try {
      back.reset(reader.ReadAny());
    } catch (const QX_EException&) {
      std::fprintf(stderr, "written text: %s\n", text.c_str());
      Check(false, "typed text written by the stream reads back");
    }
    const std::string second = TextOf(back.get());
    if (second != text) std::fprintf(stderr, "first: %s\nsecond: %s\n", text.c_str(), second.c_str());
    Check(second == text, "typed text written again is the same");
  }
  return 0;
}
