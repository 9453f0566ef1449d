// The data registers of the copydot detection fed a stream of operations, by first byte:
// 0 bounding-box register, 1 error register, 2 single-plane islands, 3 multi-plane islands.
// Header (bytes 1-8): columns and rows (16 bits each), then cluster width or cell size, window
// or core, threshold or skin, distance and size packed in a byte (4 bits each), reporting and
// planes packed in a byte. Then operations of 5 bytes: kind (0 span, 1 end of plane, 2 end of
// line, 3 report, 4 reset) and a span's start and end (16 bits each). Reported areas lie inside
// the image's grid; the only exception is the screened-data one of reporting 0.
#include <acqfilters/acqf_copydot.h>
#include <ioglue/iog_exceptions.h>

#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_util.h"

namespace {

std::uint32_t U16(const std::uint8_t* p) { return p[0] | (std::uint32_t{p[1]} << 8); }

std::string Op(int kind, std::uint16_t start, std::uint16_t end) {
  std::string s(1, static_cast<char>(kind));
  s.push_back(static_cast<char>(start & 0xFF));
  s.push_back(static_cast<char>(start >> 8));
  s.push_back(static_cast<char>(end & 0xFF));
  s.push_back(static_cast<char>(end >> 8));
  return s;
}

void MakeSeeds(const std::string& dir) {
  // 64 x 64 pixels; each line a wide span, then the end of the plane and of the line.
  std::string lines;
  for (int y = 0; y < 20; ++y) lines += Op(0, 4, 60) + Op(1, 0, 0) + Op(2, 0, 0);
  lines += Op(3, 0, 0);
  const std::string bbox = std::string("\x40\x00\x40\x00\x08\x04\x01\x00\x01", 9) + lines;
  qxfuzz::WriteSeed(dir, "bbox", 0, bbox);
  qxfuzz::WriteSeed(dir, "error", 1, std::string("\x40\x00\x40\x00\x08\x04\x01\x00\x01", 9) + lines);
  // Cells of 4 pixels, core 3, skin 1, distance 1 and size 2 cells, reporting 2 and 1.
  qxfuzz::WriteSeed(dir, "islands", 2, std::string("\x40\x00\x40\x00\x04\x03\x01\x21\x02", 9) + lines);
  qxfuzz::WriteSeed(dir, "islands_union", 2, std::string("\x40\x00\x40\x00\x04\x03\x01\x21\x01", 9) + lines);
  qxfuzz::WriteSeed(dir, "islands_error", 2, std::string("\x40\x00\x40\x00\x04\x03\x01\x21\x00", 9) + lines);
  qxfuzz::WriteSeed(dir, "multiplane", 3, std::string("\x20\x00\x30\x00\x02\x02\x01\x11\x32", 9) + lines);
}

void Run(int kind, const std::uint8_t* data, std::size_t size) {
  if (size < 9) return;
  const std::uint32_t columns = U16(data), rows = U16(data + 2);
  const std::uint32_t a = data[4], b = data[5], c = data[6];
  const std::int32_t distance = data[7] & 0x0F, minsize = data[7] >> 4;
  const std::int32_t reporting = (data[8] & 0x0F) % 3;
  const std::uint32_t planes = 1 + (data[8] >> 4);
  std::unique_ptr<ACQF_TDataRegister> reg;
  if (kind == 0)
    reg = std::make_unique<ACQF_TDataBBoxRegister>(a, b, c, static_cast<QX_TUInt16>(planes));
  else if (kind == 1)
    reg = std::make_unique<ACQF_TDataErrorRegister>(a, b, c, static_cast<QX_TUInt16>(planes));
  else if (kind == 2)
    reg = std::make_unique<ACQF_TDataIslandsRegisterSingleplane>(columns, rows, a, b, c, distance, minsize, reporting);
  else
    reg = std::make_unique<ACQF_TDataIslandsRegisterMultiplane>(planes, columns, rows, a, b, c, distance, minsize,
                                                                reporting);
  reg->Reset();
  const bool raises = kind == 1 || (kind >= 2 && reporting == 0);
  const QX_TUInt32 cell = a ? a : 1;
  const double width = kind >= 2 ? double((columns + cell - 1) / cell * cell) : 65536.0;
  const double height = kind >= 2 ? double((rows + cell - 1) / cell * cell) : 1e9;
  try {
    for (std::size_t at = 9; at + 5 <= size; at += 5) {
      const std::uint8_t* op = data + at;
      switch (op[0] % 5) {
        case 0:
          reg->AddSpan(U16(op + 1), U16(op + 3), 1);
          break;
        case 1:
          reg->EndPlane();
          break;
        case 2:
          reg->EndLine();
          break;
        case 3: {
          QX_TList list;
          const bool any = reg->Report(list);
          qxfuzz::Check(any == (list.GetCount() > 0), "a report answers whether it listed an area");
          for (QX_TUInt32 i = 0; i < list.GetCount(); ++i) {
            const auto* r = dynamic_cast<const ACQ_TRRectangle*>(list[i].GetPackable());
            qxfuzz::Check(r != nullptr, "areas are rectangles");
            qxfuzz::Check(r->height >= 1 && r->width >= 1, "areas are not empty");
            qxfuzz::Check(r->top >= 0 && r->left >= 0, "areas start inside the image");
            qxfuzz::Check(r->top + r->height <= height && r->left + r->width <= width, "areas end inside the grid");
          }
          break;
        }
        default:
          reg->Reset();
          break;
      }
    }
  } catch (const ACQF_ECopydotTransferContainsScreenedData&) {
    qxfuzz::Check(raises, "only reporting 0 raises");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qxfuzz::MakeSeedsWhenAsked(&MakeSeeds);
  if (size < 1) return 0;
  try {
    Run(data[0] % 4, data + 1, size - 1);
  } catch (const ACQF_ECopydotInvalidMethod&) {
    // A grid too large for the image is refused.
  }
  return 0;
}
