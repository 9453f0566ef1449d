/*
 * Stores a growable string of bits, highest bit of each byte first, and reads or writes codes of 1
 * to 32 bits at any bit position. Cursor, item and decoded access all come down to GetBits and
 * SetBits, which hold the range checks. The length in use is bitLength_; data_ may be larger, so
 * byte counts, copies and comparisons go by the former. Cursor calls advance a position owned by
 * the caller, while item calls multiply an index by bitsPerItem_.
 */
#include "odl/zrm_stringdatasource.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

double MaxCode(uint32_t numbits) {
  return numbits >= 32 ? 4294967295.0 : static_cast<double>((uint64_t{1} << numbits) - 1);
}

// Item index times width, refused when it does not fit in a bit position.
uint64_t ItemPosition(uint64_t index, uint32_t width, const char* what) {
  // Tests by division because the product itself could wrap round and pass as a small, valid
  // position.
  if (width != 0 && index > std::numeric_limits<uint64_t>::max() / width) throw std::logic_error(what);
  return index * width;
}

}  // namespace

// Sets aside zeroed bytes, rounded up (12 bits take 2), without counting them as content:
// bitLength_ is not raised, so appending starts at the front.
ZRMStringDataSource::ZRMStringDataSource(uint64_t bitCapacity)
    : data_(static_cast<size_t>(bitCapacity / 8 + (bitCapacity % 8 != 0 ? 1 : 0)), 0) {}

ZRMStringDataSource::ZRMStringDataSource(const uint8_t* bytes, uint64_t byteCount, uint32_t bitsInLastByte) {
  if (bitsInLastByte < 1 || bitsInLastByte > 8)
    throw std::logic_error("ZRMStringDataSource::ZRMStringDataSource: bitsInLastByte must be >=1 and <=8");
  if (byteCount > 0) {
    data_.assign(bytes, bytes + byteCount);
    // Only the last byte may be partly used: 3 bytes with 5 bits in the last give 24 - 8 + 5 = 21
    // bits.
    bitLength_ = 8 * byteCount - 8 + bitsInLastByte;
  }
}

// Copies just the bytes in use, leaving spare capacity behind.
ZRMStringDataSource::ZRMStringDataSource(const ZRMStringDataSource& other)
    : data_(other.data_.begin(), other.data_.begin() + static_cast<std::ptrdiff_t>(other.GetByteCount())),
      bitLength_(other.bitLength_),
      bitsPerItem_(other.bitsPerItem_) {}

ZRMStringDataSource::~ZRMStringDataSource() = default;

uint32_t ZRMStringDataSource::ReadBits(uint64_t& position, uint32_t numbits) const {
  // A throw here leaves the caller's position unmoved.
  const uint32_t value = GetBits(position, numbits);
  position += numbits;
  return value;
}

uint32_t ZRMStringDataSource::GetBits(uint64_t position, uint32_t numbits) const {
  if (numbits < 1 || numbits > 32)
    throw std::logic_error("ZRMStringDataSource::GetBits(): numbits must be >= 1 and <= 32");
  // The first test keeps the subtraction in the second from wrapping below zero.
  if (numbits > bitLength_ || position > bitLength_ - numbits)
    throw std::logic_error("ZRMStringDataSource::GetBits(): out of range");
  uint64_t result = 0;
  uint32_t left = numbits;
  uint64_t p = position;
  while (left > 0) {
    const uint32_t offset = static_cast<uint32_t>(p % 8);
    const uint32_t take = std::min(left, 8 - offset);
    const uint32_t byte = data_[static_cast<size_t>(p / 8)];
    // Takes what this byte can give, then goes on in the next. Reading 4 bits at position 6 of
    // bytes 0x03 0x80 takes 3 from the first and 2 from the second: (3 << 2) | 2 = 14.
    const uint32_t bits = (byte >> (8 - offset - take)) & ((1u << take) - 1);
    result = (result << take) | bits;
    left -= take;
    p += take;
  }
  return static_cast<uint32_t>(result);
}

void ZRMStringDataSource::WriteBits(uint64_t& position, uint32_t numbits, uint32_t value) {
  SetBits(position, numbits, value);
  position += numbits;
}

void ZRMStringDataSource::SetBits(uint64_t position, uint32_t numbits, uint32_t value) {
  if (numbits < 1 || numbits > 32)
    throw std::logic_error("ZRMStringDataSource::SetBits(): numbits must be >= 1 and <= 32");
  // The extra 7 leaves room for rounding up to whole bytes below.
  if (position > std::numeric_limits<uint64_t>::max() - numbits - 7)
    throw std::logic_error("ZRMStringDataSource::SetBits(): out of range");
  const uint64_t end = position + numbits;
  const uint64_t bytesNeeded = (end + 7) / 8;
  if (bytesNeeded > data_.max_size()) throw std::logic_error("ZRMStringDataSource::SetBits(): out of range");
  if (data_.size() < bytesNeeded) data_.resize(static_cast<size_t>(bytesNeeded), 0);
  for (uint32_t i = 0; i < numbits; ++i) {
    const uint64_t p = position + i;
    const uint8_t mask = static_cast<uint8_t>(0x80u >> (p % 8));
    uint8_t& byte = data_[static_cast<size_t>(p / 8)];
    // Clears the bit first so that old content can be overwritten. Bits of value above numbits are
    // ignored.
    byte = static_cast<uint8_t>(byte & ~mask);
    if ((value >> (numbits - 1 - i)) & 1u) byte = static_cast<uint8_t>(byte | mask);
  }
  // Writing inside the string never shortens it.
  if (end > bitLength_) bitLength_ = end;
}

void ZRMStringDataSource::AppendBits(uint32_t value, uint32_t numbits) { SetBits(bitLength_, numbits, value); }

uint64_t ZRMStringDataSource::GetByteCount() const { return bitLength_ / 8 + (bitLength_ % 8 ? 1 : 0); }

const uint8_t* ZRMStringDataSource::GetData() const { return data_.data(); }

std::string ZRMStringDataSource::GetString() const {
  return std::string(reinterpret_cast<const char*>(data_.data()), static_cast<size_t>(GetByteCount()));
}

bool ZRMStringDataSource::IsEqual(const ZRMStringDataSource& other) const {
  if (bitLength_ != other.bitLength_) return false;
  const uint64_t count = GetByteCount();
  // With no bytes the data pointers may be null, so memcmp is not called.
  return count == 0 || std::memcmp(data_.data(), other.data_.data(), static_cast<size_t>(count)) == 0;
}

void ZRMStringDataSource::SetBitsPerItem(uint32_t bitsPerItem) {
  if (bitsPerItem < 1 || bitsPerItem > 32)
    throw std::logic_error("ZRMStringDataSource::SetBitsPerItem(): bitsPerItem must be >= 1 and <= 32");
  bitsPerItem_ = bitsPerItem;
}

uint32_t ZRMStringDataSource::GetItem(uint64_t index) const {
  return GetBits(ItemPosition(index, bitsPerItem_, "ZRMStringDataSource::GetBits(): out of range"), bitsPerItem_);
}

void ZRMStringDataSource::SetItem(uint64_t index, uint32_t value) {
  SetBits(ItemPosition(index, bitsPerItem_, "ZRMStringDataSource::SetBits(): out of range"), bitsPerItem_, value);
}

double ZRMStringDataSource::GetDecodedItem(uint64_t index, double lo, double hi) const {
  // Linear from code 0 at lo to the highest code at hi: 8-bit code 51 in 0..10 gives 2. A reversed
  // range works here, whereas Encode refuses one.
  return lo + GetItem(index) * (hi - lo) / MaxCode(bitsPerItem_);
}

void ZRMStringDataSource::SetEncodedItem(uint64_t index, double value, double lo, double hi) {
  SetItem(index, Encode(value, lo, hi, bitsPerItem_));
}

double ZRMStringDataSource::ReadDecoded(uint64_t& position, uint32_t numbits, double lo, double hi) const {
  const uint32_t code = ReadBits(position, numbits);
  return lo + code * (hi - lo) / MaxCode(numbits);
}

void ZRMStringDataSource::WriteEncoded(uint64_t& position, uint32_t numbits, double value, double lo, double hi) {
  WriteBits(position, numbits, Encode(value, lo, hi, numbits));
}

uint32_t ZRMStringDataSource::Encode(double value, double lo, double hi, uint32_t numbits) {
  if (lo > hi) throw std::logic_error("ZRMStringDataSource::Encode(): range values are inverted.");
  if (lo == hi) throw std::logic_error("ZRMStringDataSource::Encode(): singular range.");
  if (std::isnan(value)) return 0;
  if (value < lo) value = lo;
  if (value > hi) value = hi;
  // Adding 0.5 before the cast truncates rounds to the nearest code: 0.5 in 0..1 with 8 bits gives
  // 127.5 + 0.5 = 128. At hi the sum is 255.5, above the top code, hence the cap below.
  const double code = (value - lo) * MaxCode(numbits < 32 ? numbits : 32) / (hi - lo) + 0.5;
  const double top = MaxCode(numbits < 32 ? numbits : 32);
  // A range with a NaN or infinite bound has no code for the value (inf / inf): code 0.
  if (!(code >= 0)) return 0;
  return static_cast<uint32_t>(code > top ? top : code);
}
