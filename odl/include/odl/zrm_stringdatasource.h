// The bit-packed byte string of the shading model: owned bytes read and written most significant
// bit first, at any bit position, in items of 1 to 32 bits. Bit positions and lengths are 64-bit,
// so that sources beyond 512 MiB neither wrap nor slip past the range check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ZRMStringDataSource {
 public:
  // An empty source whose data already holds (bitCapacity + 7) / 8 zero bytes.
  explicit ZRMStringDataSource(uint64_t bitCapacity = 0);
  // Copies byteCount bytes; the bit length is 8 * byteCount - 8 + bitsInLastByte (0 for no bytes).
  ZRMStringDataSource(const uint8_t* bytes, uint64_t byteCount, uint32_t bitsInLastByte);
  ZRMStringDataSource(const ZRMStringDataSource& other);
  ZRMStringDataSource& operator=(const ZRMStringDataSource&) = delete;

  virtual ~ZRMStringDataSource();
  virtual uint32_t ReadBits(uint64_t& position, uint32_t numbits) const;
  virtual uint32_t GetBits(uint64_t position, uint32_t numbits) const;
  virtual void WriteBits(uint64_t& position, uint32_t numbits, uint32_t value);
  virtual void SetBits(uint64_t position, uint32_t numbits, uint32_t value);
  virtual void AppendBits(uint32_t value, uint32_t numbits);
  virtual uint64_t GetByteCount() const;
  virtual const uint8_t* GetData() const;
  virtual std::string GetString() const;
  virtual bool IsEqual(const ZRMStringDataSource& other) const;

  uint64_t GetBitLength() const { return bitLength_; }
  uint32_t GetBitsPerItem() const { return bitsPerItem_; }
  void SetBitsPerItem(uint32_t bitsPerItem);
  uint32_t GetItem(uint64_t index) const;
  void SetItem(uint64_t index, uint32_t value);
  double GetDecodedItem(uint64_t index, double lo, double hi) const;
  void SetEncodedItem(uint64_t index, double value, double lo, double hi);
  double ReadDecoded(uint64_t& position, uint32_t numbits, double lo, double hi) const;
  void WriteEncoded(uint64_t& position, uint32_t numbits, double value, double lo, double hi);
  // The numbits-bit code of value in [lo, hi], rounded half up; a NaN value, or a range with a NaN
  // or infinite bound that leaves no code, gives code 0.
  static uint32_t Encode(double value, double lo, double hi, uint32_t numbits);

 private:
  std::vector<uint8_t> data_;
  uint64_t bitLength_ = 0;
  uint32_t bitsPerItem_ = 8;
};
