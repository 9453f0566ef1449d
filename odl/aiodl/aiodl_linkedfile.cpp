// Linked-file classification: the class, channels, colour code and associated alpha of a placed
// art's linked file from its first bytes.
#include "aiodl/aiodl_linkedfile.h"

#include <sys/types.h>

#include <cstring>
#include <memory>

#include "reuse/fdb.h"
#include "reuse/pfs.h"
#include "reuse/qx_file_utf8.h"
#include "zrw_aiart.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Leaves the file positioned at its end, so a caller that needs the current position must take it
// first. A failure counts as size 0, after which ReadAt delivers nothing.
long long FileSize(std::FILE* file) {
  if (fseeko(file, 0, SEEK_END) != 0) return 0;
  const off_t size = ftello(file);
  return size < 0 ? 0 : size;
}

// Reads up to n bytes at a position; what lies past the file's end is not read. The bytes read.
size_t ReadAt(std::FILE* file, long long size, long long position, void* buffer, size_t n) {
  if (position < 0 || position >= size) return 0;
  // The request is cut to what remains: 32 bytes asked at position 90 of a 100-byte file give 10.
  if (static_cast<long long>(n) > size - position) n = static_cast<size_t>(size - position);
  if (fseeko(file, static_cast<off_t>(position), SEEK_SET) != 0) return 0;
  return std::fread(buffer, 1, n, file);
}

// Reads exactly n bytes at a position, or nothing.
bool ReadExactly(std::FILE* file, long long size, long long position, void* buffer, size_t n) {
  // Comparing n with size - position, rather than adding n to position, keeps large offsets from
  // the file from overflowing the check.
  if (position < 0 || position > size || static_cast<long long>(n) > size - position) return false;
  return ReadAt(file, size, position, buffer, n) == n;
}

// The bytes are widened to unsigned before shifting, since a byte of 0x80 or more shifted by 24
// would not fit a signed int.
uint32_t Big32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t Big16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Little32(const uint8_t* p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }

void Set(int32_t* out, int32_t value) {
  if (out) *out = value;
}

// The EPS branch: a plate-file comment in the PostScript text (after the binary header of a DOS
// EPS) makes a DCS master.
int32_t ClassifyEps(std::FILE* file, long long size) {
  constexpr size_t kText = 2048;
  char buffer[kText] = {};
  ReadAt(file, size, 0, buffer, kText);
  const auto* bytes = reinterpret_cast<const uint8_t*>(buffer);
  // These four bytes open a DOS EPS, whose header gives the PostScript section's offset as a
  // little-endian number at byte 4.
  if (bytes[0] == 0xC5 && bytes[1] == 0xD0 && bytes[2] == 0xD3 && bytes[3] == 0xC6) {
    const uint32_t offset = Little32(bytes + 4);
    // The second read may deliver fewer bytes than the first or none, and the binary header must
    // not remain behind them as text.
    std::memset(buffer, 0, kText);
    ReadAt(file, size, offset, buffer, kText);
  }
  // strstr needs a terminator, so at most 2047 bytes are searched; a plate comment further on is
  // not seen.
  buffer[kText - 1] = 0;
  const char* text = buffer;
  if (buffer[0] != '%') {
    // Starting at the PostScript signature steps over leading bytes, among them zeros that would
    // end the string search early.
    for (size_t i = 0; i < 64; ++i)
      if (std::memcmp(buffer + i, "%!PS", 4) == 0) {
        text = buffer + i;
        break;
      }
  }
  return std::strstr(text, "%%PlateFile:") ? kLinkedPlateFile : kLinkedPostScript;
}

}  // namespace

// ------------------------------------------------------------------ TIFF directory

TIFFInfoReader::TIFFInfoReader(std::FILE* file, bool bigEndian) : file_(file), bigEndian_(bigEndian) {}

// Reads up to wanted values of an entry (BYTE, SHORT and LONG only) from the entry's own field
// when the whole value fits in 4 bytes, else from its offset; values outside the file are not
// read.
bool TIFFInfoReader::ReadValues(uint16_t type, uint32_t count, const uint8_t* field, uint32_t wanted,
                                uint32_t* values) {
  size_t width = 0;
  if (type == 1)
    width = 1;
  else if (type == 3)
    width = 2;
  else if (type == 4)
    width = 4;
  else
    return false;
  if (count == 0) return false;
  // wanted must not exceed 64, the number of 4-byte values that data can hold.
  const uint32_t n = count < wanted ? count : wanted;
  uint8_t data[64 * 4];
  // The full count decides where the values lie, even if fewer are wanted: two SHORTs (4 bytes)
  // sit in the field, three (6 bytes) at the offset. The product is 64-bit because 0x40000001
  // LONGs would wrap to 4 in 32 bits and pass for an inline value.
  const uint64_t total = uint64_t(count) * width;
  if (total <= 4) {
    std::memcpy(data, field, 4);
  } else {
    const uint32_t offset = bigEndian_ ? Big32(field) : Little32(field);
    // Only the n values wanted have to lie in the file, not the whole array.
    if (!ReadExactly(file_, size_, offset, data, n * width)) return false;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* p = data + i * width;
    if (width == 1)
      values[i] = p[0];
    else if (width == 2)
      values[i] = bigEndian_ ? Big16(p) : static_cast<uint16_t>(p[1] << 8 | p[0]);
    else
      values[i] = bigEndian_ ? Big32(p) : Little32(p);
  }
  return true;
}

// Walks the first directory only. False means the header or the entry count could not be read; a
// directory cut short still gives true with the entries found so far. The byte-order signature is
// the caller's to check, and size_ must be set before ReadValues uses it.
bool TIFFInfoReader::Read() {
  size_ = FileSize(file_);
  uint8_t header[8];
  if (!ReadExactly(file_, size_, 0, header, sizeof header)) return false;
  const uint32_t directory = bigEndian_ ? Big32(header + 4) : Little32(header + 4);
  uint8_t countBytes[2];
  if (!ReadExactly(file_, size_, directory, countBytes, 2)) return false;
  const uint16_t count = bigEndian_ ? Big16(countBytes) : static_cast<uint16_t>(countBytes[1] << 8 | countBytes[0]);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t entry[12];
    // The directory ends where the file does: entries past it are not there.
    if (!ReadExactly(file_, size_, directory + 2 + 12LL * i, entry, sizeof entry)) break;
    const uint16_t tag = bigEndian_ ? Big16(entry) : static_cast<uint16_t>(entry[1] << 8 | entry[0]);
    const uint16_t type = bigEndian_ ? Big16(entry + 2) : static_cast<uint16_t>(entry[3] << 8 | entry[2]);
    const uint32_t n = bigEndian_ ? Big32(entry + 4) : Little32(entry + 4);
    uint32_t values[64];
    switch (tag) {
      case 258:  // BitsPerSample: its first value
        // One value per sample is usual here, so unlike the single-valued tags below this one
        // accepts any count above 0: 8, 8, 8 gives 8.
        if (ReadValues(type, n, entry + 8, 1, values)) {
          hasBitsPerSample = true;
          bitsPerSample = values[0];
        }
        break;
      case 262:  // PhotometricInterpretation
        if (n == 1 && ReadValues(type, n, entry + 8, 1, values)) {
          // RGB (2) and other values not listed leave colorCode as it was.
          switch (values[0]) {
            case 0:
              colorCode = kLinkedColorGrayWhite;
              break;
            case 1:
              colorCode = kLinkedColorGray;
              break;
            case 3:
              colorCode = kLinkedColorPalette;
              break;
            case 5:
              colorCode = kLinkedColorCMYK;
              break;
            case 6:
              colorCode = kLinkedColorYCbCr;
              break;
            default:
              break;
          }
        }
        break;
      case 277:  // SamplesPerPixel
        if (n == 1 && ReadValues(type, n, entry + 8, 1, values)) samplesPerPixel = static_cast<int32_t>(values[0]);
        break;
      case 338:  // ExtraSamples: associated alpha among the first 64 values
        if (ReadValues(type, n, entry + 8, 64, values)) {
          const uint32_t m = n < 64 ? n : 64;
          for (uint32_t k = 0; k < m; ++k)
            if (values[k] == 1) associatedAlpha = true;
        }
        break;
      default:
        break;
    }
  }
  return true;
}

// ------------------------------------------------------------------ PSD resources

bool PSDHasMergedData(std::FILE* file) {
  // The file must stand at the length field of the image resources. The position is taken before
  // FileSize, which moves it to the end.
  const off_t position = ftello(file);
  const long long size = FileSize(file);
  if (position < 0) return false;
  uint8_t lengthBytes[4];
  if (!ReadExactly(file, size, position, lengthBytes, 4)) return false;
  const long long start = position + 4LL;
  const long long end = start + Big32(lengthBytes);
  // The section as its header declares it must lie in the file.
  if (end > size) return false;
  long long at = start;
  // A resource spends at least 12 bytes before its data, and the one sought needs 5 bytes of data,
  // padded to 6. With fewer than 18 bytes left it cannot follow.
  while (end - at >= 18) {
    uint8_t head[7];
    if (!ReadExactly(file, size, at, head, sizeof head) || std::memcmp(head, "8BIM", 4) != 0) return false;
    const uint16_t id = Big16(head + 4);
    // The name: a length byte and its characters, padded to an even length.
    const long long nameBytes = (1LL + head[6] + 1) & ~1LL;
    // An empty name takes 2 bytes, a name of 3 characters 4, and one of 4 characters 6. The data
    // size follows the signature, the id and this name.
    const long long sizeAt = at + 6 + nameBytes;
    if (sizeAt + 4 > end) return false;
    uint8_t sizeBytes[4];
    if (!ReadExactly(file, size, sizeAt, sizeBytes, 4)) return false;
    const long long dataSize = Big32(sizeBytes);
    const long long dataAt = sizeAt + 4;
    if (dataSize > end - dataAt) return false;
    // The flag for merged data is the fifth byte, after a 4-byte version number, so shorter data
    // cannot hold it and is passed over.
    if (id == 0x0421 && dataSize > 4) {
      uint8_t version[5];
      if (!ReadExactly(file, size, dataAt, version, sizeof version)) return false;
      return version[4] != 0;
    }
    // Data is padded to an even length as well: 5 bytes advance by 6. Each round moves forward by
    // at least 12 bytes, so the loop ends.
    at = dataAt + ((dataSize + 1) & ~1LL);
  }
  return false;
}

// ------------------------------------------------------------------ classification

int32_t ODLPAI_ClassifyOpenFile(std::FILE* file, const char* linkPath, int32_t placedType, int32_t* channels,
                                int32_t* colorCode, bool* associatedAlpha) {
  // The outputs are optional and are cleared first, so every early return leaves defined values.
  Set(channels, 0);
  Set(colorCode, 0);
  if (associatedAlpha) *associatedAlpha = false;
  if (!file) return kLinkedUnknown;
  const long long size = FileSize(file);
  // Type 0 is judged as EPS whatever its first bytes are, and its channels and colour code stay 0.
  if (placedType == 0) return ClassifyEps(file, size);

  // Zero filling lets a file shorter than 32 bytes be compared and indexed below like any other.
  uint8_t head[32] = {};
  ReadAt(file, size, 0, head, sizeof head);
  if (std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0) {
    TIFFInfoReader reader(file, head[0] == 'M');
    // The result is not needed: a directory that cannot be read leaves the reader's initial
    // values, and the signature alone still makes the file a TIFF.
    reader.Read();
    Set(channels, reader.samplesPerPixel);
    Set(colorCode, reader.colorCode);
    if (associatedAlpha) *associatedAlpha = reader.associatedAlpha;
    if (reader.hasBitsPerSample && reader.bitsPerSample == 16) return kLinkedTiff16;
    if (reader.hasBitsPerSample && reader.bitsPerSample == 1) return kLinkedTiff1;
    return kLinkedTiff;
  }
  if (std::memcmp(head, "%PDF-", 5) == 0) return kLinkedPdf;
  if (std::memcmp(head, "%!PS", 4) == 0) return kLinkedPostScript;
  if (std::memcmp(head, "8BPS", 4) == 0) {
    // The image resources follow the colour-mode data, whose length is at bytes 26 to 29.
    const long long resources = 30LL + Big32(head + 26);
    bool merged = false;
    // PSDHasMergedData starts from the current position, hence the seek. With 768 bytes of
    // colour-mode data the resources start at 30 + 768 = 798.
    if (resources < size && fseeko(file, static_cast<off_t>(resources), SEEK_SET) == 0) merged = PSDHasMergedData(file);
    // Bytes 23, 13 and 25 are the low halves of the big-endian 16-bit depth, channel count and
    // colour mode. Depths 16 and 1 return before the outputs are set, so channels and colour code
    // remain 0 for them.
    if (head[23] == 16) return kLinkedPsd16;
    if (head[23] == 1) return kLinkedPsd1;
    Set(channels, head[13]);
    Set(colorCode, head[25] == 1   ? kLinkedColorGray
                   : head[25] == 4 ? kLinkedColorCMYK
                   : head[25] == 8 ? kLinkedColorDuotone
                                   : kLinkedColorOther);
    return merged ? kLinkedPsdMerged : kLinkedPsdUnmerged;
  }
  const size_t pathLength = linkPath ? std::strlen(linkPath) : 0;
  // The extension is compared case-sensitively, and the length check keeps the pointer inside the
  // path.
  if (pathLength >= 5 && head[0] == 'I' && head[1] == '1' && std::strcmp(linkPath + pathLength - 3, ".ct") == 0)
    return kLinkedNativeCT;
  return kLinkedUnknown;
}

int32_t ClassifyLinkedFile(AIArtHandle placed, int32_t* channels, int32_t* colorCode, bool* associatedAlpha) {
  Set(channels, 0);
  Set(colorCode, 0);
  if (associatedAlpha) *associatedAlpha = false;
  if (!placed) return kLinkedUnknown;
  ZRW_AIPlaced art(placed);
  char link[kLinkedPathMax] = {};
  if (art.GetFileSpecification(link, sizeof link) != kNoErr || !link[0]) return kLinkedUnknown;
  const int32_t placedType = art.GetPlacedType();
  // The link resolved by the path layer to a local file that exists.
  char resolved[FDB_SPEC_MAX] = {};
  if (!PFS_find_file(resolved, link, nullptr)) return kLinkedUnknown;
  // Closes the file on every return, after the classification below has finished with it.
  std::unique_ptr<std::FILE, FileCloser> file(QX_OpenFileUtf8(resolved, "rb"));
  if (!file) return kLinkedUnknown;
  // The link as the art gives it, not the resolved path, is what the extension test sees.
  return ODLPAI_ClassifyOpenFile(file.get(), link, placedType, channels, colorCode, associatedAlpha);
}
