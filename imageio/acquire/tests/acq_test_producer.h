// A producer of synthetic images for the pipe's tests: every sample is a function of its line,
// column and plane, delivered in the interleaving, depth and bit order asked for, with a
// factory that offers what the test says.
#pragma once

#include <acquire/acq_transfer.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace acqtest {

// The sample of plane p at (row, col), kept within `bits` bits; `run` columns share a value.
inline QX_TUInt32 Sample(QX_TUInt32 row, QX_TUInt32 col, QX_TUInt32 plane, QX_TUInt32 bits, QX_TUInt32 run = 1) {
  // Integer division folds neighbouring columns together, so run must not be 0; with run 2,
  // columns 2 and 3 both become 1.
  col /= run;
  // Unsigned arithmetic wraps instead of overflowing, so large images stay well defined. Sample(2,
  // 0, 1, 4) adds 14 and 61 to 75, and the 4-bit mask leaves 11.
  const QX_TUInt32 v = row * 7u + col * 13u + plane * 61u + ((row * col) >> 2) + ((col * col * 2654435761u) >> 7);
  // Shifting a 32-bit value by 32 is undefined, so full-width samples skip the mask.
  return bits >= 32 ? v : v & ((1u << bits) - 1);
}

// Writes `value` as a `bits`-wide field at bit offset `bit` of `line`.
inline void PutBits(QX_TUInt8* line, QX_TUInt64 bit, QX_TUInt32 bits, QX_TUInt32 value, bool msbfirst) {
  // On this path msbfirst has no effect. The copies go through memcpy because a sample's address
  // need not be aligned for its type.
  if (bits % 8 == 0 && bit % 8 == 0) {  // samples of whole bytes lie in native order
    if (bits == 8) line[bit / 8] = static_cast<QX_TUInt8>(value);
    if (bits == 16) {
      const std::uint16_t v = static_cast<std::uint16_t>(value);
      std::memcpy(line + bit / 8, &v, 2);
    }
    if (bits == 32) std::memcpy(line + bit / 8, &value, 4);
    return;
  }
  // The value's highest bit goes to the lowest offset; msbfirst just picks which end of the byte
  // that offset counts from. Value 1010 at offset 4 gives 0x0A with msbfirst and 0x50 without.
  // Zero bits are cleared too, so old contents don't show through and neighbouring fields stay
  // intact.
  for (QX_TUInt32 i = 0; i < bits; ++i) {
    const QX_TUInt64 at = bit + i;
    const bool on = (value >> (bits - 1 - i)) & 1u;
    const QX_TUInt8 mask = msbfirst ? static_cast<QX_TUInt8>(0x80u >> (at % 8)) : static_cast<QX_TUInt8>(1u << (at % 8));
    if (on)
      line[at / 8] |= mask;
    else
      line[at / 8] &= static_cast<QX_TUInt8>(~mask);
  }
}

// Inverse of PutBits: the same bits, offset and msbfirst must be passed to get the written value
// back.
inline QX_TUInt32 GetBits(const QX_TUInt8* line, QX_TUInt64 bit, QX_TUInt32 bits, bool msbfirst) {
  if (bits % 8 == 0 && bit % 8 == 0) {
    QX_TUInt32 v = 0;
    if (bits == 8) v = line[bit / 8];
    if (bits == 16) {
      std::uint16_t s;
      std::memcpy(&s, line + bit / 8, 2);
      v = s;
    }
    if (bits == 32) std::memcpy(&v, line + bit / 8, 4);
    return v;
  }
  QX_TUInt32 v = 0;
  for (QX_TUInt32 i = 0; i < bits; ++i) {
    const QX_TUInt64 at = bit + i;
    const QX_TUInt8 mask = msbfirst ? static_cast<QX_TUInt8>(0x80u >> (at % 8)) : static_cast<QX_TUInt8>(1u << (at % 8));
    v = (v << 1) | ((line[at / 8] & mask) ? 1u : 0u);
  }
  return v;
}

struct Shape {
  QX_TUInt32 rows = 3, columns = 5;
  QX_TUInt16 planes = 4;
  QX_TUInt8 bits = 8;
  QX_TInt32 interleave = ACQ_cLineInterleaved;
  QX_TInt32 encoding = 11;  // Cmyk
  QX_TInt32 alpha = 0;
  bool msbfirst = true;
  QX_TUInt32 run = 1;        // columns that share a sample value
  bool colorN4 = false;      // deliver ColorTransitionsN4 records of `planes` colour bytes
};

class TestFactory;

// Delivers the synthetic image line by line; plane-interleaved data delivers every line of
// plane 0, then of plane 1, and so on, numbered from 0 again for each plane.
class TestProducer : public ACQ_TPixelDataTransfer {
 public:
  TestProducer(ACQ_TFactory* factory, const Shape& s) : ACQ_TPixelDataTransfer(factory), shape(s) {
    imageinfo = std::make_unique<ACQ_TImageInfo>();
    imageinfo->rows = s.rows;
    imageinfo->columns = s.columns;
    imageinfo->transfers = s.rows;
    channelencoding = static_cast<QX_TUInt32>(s.encoding);
    // The increment is the distance in bits between two samples of one plane. Pixel-interleaved
    // data steps over the whole pixel, so four 8-bit planes give 32, while other layouts step by
    // one sample.
    const QX_TUInt16 inc = s.interleave == ACQ_cPixelInterleaved ? static_cast<QX_TUInt16>(s.bits * s.planes) : s.bits;
    // A record is one colour byte per plane plus a four-byte end, hence 8 * (planes + 4) bits;
    // Drain takes the record size from this increment.
    if (s.colorN4)
      planeinfo = std::make_unique<ACQ_TPlaneInfo>(1, 8, static_cast<QX_TUInt16>(8 * (s.planes + 4)), s.alpha,
                                                   ACQ_cLineInterleaved, ACQ_cColorTransitionsN4, s.columns, s.msbfirst);
    else
      planeinfo = std::make_unique<ACQ_TPlaneInfo>(s.planes, s.bits, inc, s.alpha, s.interleave, ACQ_cNoCompress,
                                                   s.columns, s.msbfirst);
    // The highest ink value must fit a signed 32-bit number, so from 31 bits on it is capped; 8
    // bits give 255.
    inkinfo = std::make_unique<ACQ_TInkInfo>(s.planes, s.bits, 0, s.bits >= 31 ? 0x7FFFFFFF : static_cast<QX_TInt32>((1u << s.bits) - 1));
    nextregion = std::make_unique<ACQ_TRectangle>();
    nextregion->h = 1;
    nextregion->w = s.columns;
    datainfo.transfertype = ACQ_cLineByLine;
    datainfo.name = QX_TString("test");
  }

  // Makes the list when the caller passes null, and the caller then owns it. Counting calls before
  // anything can raise or return lets tests count failed and final calls too. nextregion->t is the
  // line cursor and moves after the line is written, so a refused call leaves the same line due.
  QX_TInt32 GetNext(ACQ_TBufferList*& list) override {
    ++calls;
    if (failAt >= 0 && static_cast<QX_TInt32>(delivered) == failAt) IOG_RAISE(ACQ_EProducerCannotSetRequestedParameters());
    if (nextregion->t >= shape.rows) return 0;
    if (!list)
      list = NewBufferList(0);
    else if (!InitBufferList(*list, nextregion->w))
      IOG_RAISE(ACQ_EProducerBufferListToSmall());
    const QX_TUInt32 row = nextregion->t;
    // Clearing first gives padding bits and spare bytes a fixed value, which byte comparisons of
    // whole lines depend on.
    for (QX_TUInt32 b = 0; b < list->Buffers(); ++b) std::memset(list->GetBuffer(b).Data(), 0, list->GetBuffer(b).Size());
    if (shape.colorN4) {
      // Records of N colour bytes and an end, one per run of equal pixels.
      QX_TUInt8* out = (*list)[0];
      std::uint32_t records = 0;
      const QX_TUInt32 n = shape.planes;
      for (QX_TUInt32 c = 0; c < shape.columns; ++c) {
        // The last column closes a record whatever its value, so the line is fully covered. Equal
        // neighbours merge even with run 1: row 0 of plane 0 starts 0, 0, 231, 181, 106, so its
        // records end at 2, 3, 4 and 5.
        const bool last = c + 1 == shape.columns;
        bool differs = last;
        for (QX_TUInt32 p = 0; p < n && !differs; ++p)
          differs = Sample(row, c, p, 8, shape.run) != Sample(row, c + 1, p, 8, shape.run);
        if (!differs) continue;
        // Records start after the four-byte count, which is known and written once the loop is
        // done. With four planes, record 2 starts at byte 4 + 2 * 8 = 20.
        QX_TUInt8* rec = out + 4 + std::size_t{records} * (n + 4);
        for (QX_TUInt32 p = 0; p < n; ++p) rec[p] = static_cast<QX_TUInt8>(Sample(row, c, p, 8, shape.run));
        const std::uint32_t end = c + 1;
        std::memcpy(rec + n, &end, 4);
        ++records;
      }
      std::memcpy(out, &records, 4);
    }
    for (QX_TUInt32 c = 0; c < shape.columns && !shape.colorN4; ++c) {
      if (shape.interleave == ACQ_cPlaneInterleaved) {
        PutBits((*list)[0], QX_TUInt64{c} * shape.bits, shape.bits, Sample(row, c, plane, shape.bits, shape.run), shape.msbfirst);
        continue;
      }
      for (QX_TUInt16 p = 0; p < shape.planes; ++p) {
        // Pixel-interleaved samples share buffer 0: column 1, plane 2 of four 8-bit planes lands
        // at bit (4 + 2) * 8 = 48. Otherwise each plane has its own buffer.
        if (shape.interleave == ACQ_cPixelInterleaved)
          PutBits((*list)[0], (QX_TUInt64{c} * shape.planes + p) * shape.bits, shape.bits,
                  Sample(row, c, p, shape.bits, shape.run), shape.msbfirst);
        else
          PutBits((*list)[p], QX_TUInt64{c} * shape.bits, shape.bits, Sample(row, c, p, shape.bits, shape.run), shape.msbfirst);
      }
    }
    ++delivered;
    ++nextregion->t;
    // The last plane leaves t at the row count, which is what ends the data; three rows of four
    // planes give twelve lines before the 0.
    if (shape.interleave == ACQ_cPlaneInterleaved && nextregion->t >= shape.rows && plane + 1u < shape.planes) {
      ++plane;
      nextregion->t = 0;
    }
    return 1;
  }

  // Rewinds the position but not calls or delivered, so failAt keeps counting across restarts.
  bool Restart() override {
    nextregion->t = 0;
    plane = 0;
    return true;
  }

  Shape shape;
  QX_TUInt32 plane = 0;
  QX_TUInt32 calls = 0;
  QX_TUInt32 delivered = 0;
  // Number of delivered lines after which GetNext raises; a negative value turns this off. Since
  // delivered then stands still, later calls raise again.
  QX_TInt32 failAt = -1;
  ACQ_TPaletteInfo* MutablePalette() { return paletteinfo.get(); }
  void SetPalette(std::unique_ptr<ACQ_TPaletteInfo> p) { paletteinfo = std::move(p); }
  void SetImageFlags(QX_TUInt8 flags) { imageflags = flags; }
};

// Offers one pixel-data producer with the interleavings and compressions of the test.
class TestFactory : public ACQ_TFactory {
 public:
  explicit TestFactory(const Shape& s, std::initializer_list<QX_TInt32> interleavings = {},
                       std::initializer_list<QX_TInt32> compressions = {ACQ_cNoCompress}, QX_TUInt8 canflags = 0)
      : shape(s) {
    pixeldataflags.number = 1;
    pixeldataflags.names.Append(QX_TAny("test"));
    for (QX_TInt32 c : compressions) pixeldataflags.compressions.Append(QX_TAny(c));
    pixeldataflags.transfertypes.Append(QX_TAny(static_cast<QX_TInt32>(ACQ_cLineByLine)));
    // Without a list of its own, the factory offers just the interleaving of its shape.
    if (interleavings.size() == 0)
      pixeldataflags.interleavings.Append(QX_TAny(s.interleave));
    for (QX_TInt32 i : interleavings) pixeldataflags.interleavings.Append(QX_TAny(i));
    pixeldataflags.canflags = canflags;
  }

  ACQ_TPixelDataTransfer* PixelData(const ACQ_ProducerRequest& request) override {
    lastRequest.index = request.index;
    lastRequest.compression = request.compression;
    lastRequest.interleaving = request.interleaving;
    lastRequest.transfertype = request.transfertype;
    lastRequest.parameters = request.parameters;
    Shape s = shape;
    // An interleaving of 0 in the request keeps the one from the shape.
    if (request.interleaving) s.interleave = request.interleaving;
    return new TestProducer(this, s);
  }

  ACQ_TProducerFlags& Flags() { return pixeldataflags; }

  Shape shape;
  ACQ_ProducerRequest lastRequest;
};

// Every line of a transfer, concatenated: the bytes of each buffer of each line, cut to the
// bytes the line's width needs.
inline std::vector<QX_TUInt8> Drain(ACQ_TDataTransfer& t) {
  std::vector<QX_TUInt8> out;
  ACQ_TBufferList* list = nullptr;
  try {
    for (;;) {
      // The width must be read before GetNext, which moves the region on to the following line.
      const QX_TUInt32 width = t.NextRegion()->w;
      if (t.GetNext(list) == 0) break;
      const ACQ_TPlaneInfo& info = *t.PlaneInfo();
      for (QX_TUInt32 b = 0; b < list->Buffers(); ++b) {
        const QX_TUInt32 bits = info.interleave == ACQ_cLineInterleaved ? info[info.GetPosition(static_cast<QX_TUInt16>(b))].inc
                                                                        : info.GetMaxIncrement();
        const QX_TUInt8* d = list->GetBuffer(b).Data();
        std::uint32_t count = 0;
        // The first four bytes are read for any compression but mean a count just for the
        // compressed forms. Three entries give 16 bytes for ACQ_cTransitions4 and 28 for
        // ACQ_cColorTransitions44.
        std::memcpy(&count, d, 4);
        QX_TUInt32 n = 0;
        switch (info.compression) {
          case ACQ_cNoCompress: n = ACQ_BufferSize(ACQ_cNoCompress, width, bits); break;
          case ACQ_cTransitions4: n = 4 * (count + 1); break;
          case ACQ_cColorTransitions44: n = 4 + 8 * count; break;
          default: n = 4 + count * (bits / 8); break;
        }
        out.insert(out.end(), d, d + n);
      }
    }
  } catch (...) {
    delete list;
    throw;
  }
  delete list;
  return out;
}

// The reference bytes that the numpy script computes for the synthetic image of `shape`
// (arguments: the operation and its values).
inline std::vector<QX_TUInt8> Reference(const Shape& shape, const std::string& operation) {
  // The shell splits the command, so operation can carry several arguments. Interleaving, bit
  // order and alpha are not passed on. A pipe that can't be opened gives an empty result.
  const std::string command = std::string(QX_PYTHON3 " ") + ACQ_TEST_SOURCE_DIR + "/acq_reference.py " +
                              std::to_string(shape.rows) + " " + std::to_string(shape.columns) + " " +
                              std::to_string(shape.planes) + " " + std::to_string(unsigned(shape.bits)) + " " +
                              std::to_string(shape.run) + " " + operation;
  std::vector<QX_TUInt8> out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  unsigned char chunk[4096];
  std::size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.insert(out.end(), chunk, chunk + got);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

}  // namespace acqtest
