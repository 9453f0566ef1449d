// GBuffer: the foundation library's byte buffer, and GDynamicArray, its array
// template with iterators that survive insertions and removals.
//
// A buffer is empty, owned (storage from GFastAllocator, capacity >= length + 2 so
// that two zero bytes always fit behind the data) or borrowed (storage belongs to
// someone else and is never freed; the capacity is what the lender declared).
// Bytes are not kept terminated; GetCString writes the two zero bytes on demand,
// so the same bytes read as narrow or as UTF-16 text.
#pragma once

#include "foundation/GAllocator.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

class GSmallByteString;
class GString;
class GEncoding;
template <class T>
class GDynamicArray;
class GBufferArray;

class GBuffer : public GFastAllocatable {
public:
    static constexpr uint32_t kOwnedFlag = 0x80000000u;

    GBuffer() : data_(nullptr), length_(0), cap_(0) {}
    GBuffer(const char* text);
    GBuffer(const void* bytes, int32_t n);
    GBuffer(const GBuffer& other);
    GBuffer(GBuffer&& other) noexcept : data_(other.data_), length_(other.length_), cap_(other.cap_)
    {
        other.data_ = nullptr;
        other.length_ = 0;
        other.cap_ = 0;
    }
    explicit GBuffer(int32_t value) : GBuffer() { SetInt(value); }
    explicit GBuffer(uint32_t value) : GBuffer() { SetUInt(value); }
    explicit GBuffer(int64_t value) : GBuffer() { SetInt64(value); }
    explicit GBuffer(double value) : GBuffer() { SetReal(value); }
    GBuffer(double value, const GBuffer& format) : GBuffer() { SetReal(value, format); }
    ~GBuffer();

    // Primitive copy: copies min(n + 2, copyLimit) bytes, length becomes n.
    void Copy(const void* bytes, int32_t n, int32_t copyLimit);
    // Primitive borrow; a capacity of -1 stands for n + 1.
    void Borrow(const void* data, int32_t n, int32_t capacity);
    void Assign(const void* data, int32_t n, int32_t capacity) { Borrow(data, n, capacity); }
    void SetBorrowed(const char* text);
    void Set(const void* bytes, int32_t n) { Copy(bytes, n, n); }
    GBuffer& operator=(const char* text);
    GBuffer& operator=(const GBuffer& other);
    GBuffer& operator=(GBuffer&& other) noexcept;
    void Swap(GBuffer& other) noexcept;
    void SetLength(int32_t n);
    void Reserve(int32_t n);
    int32_t GetCapacity() const;
    bool IsOwned() const { return (cap_ & kOwnedFlag) != 0; }
    int32_t GetCapacityWord() const { return int32_t(cap_ & ~kOwnedFlag); }

    const unsigned char* GetData() const { return data_; }
    unsigned char* GetData() { return data_; }
    int32_t GetLength() const { return length_; }
    bool IsEmpty() const { return length_ == 0; }
    int32_t GetUnitCount() const { return length_ / 2; }
    uint16_t GetUnit(int32_t i) const
    {
        uint16_t u;
        std::memcpy(&u, data_ + 2 * i, 2);
        return u;
    }
    void SetUnit(int32_t i, uint16_t u) { std::memcpy(data_ + 2 * i, &u, 2); }
    const char* GetCString() const;
    unsigned char* Detach();

    // Appending and replacing.
    void Append(const void* bytes, int32_t n);
    void Append(const GBuffer& other) { Append(other.data_, other.length_); }
    void Append(const char* text)
    {
        if (text)
            Append(text, int32_t(std::strlen(text)));
    }
    void Append(const GSmallByteString& s);
    void AppendByte(unsigned char b);
    void AppendUnit(uint16_t u);
    void Replace(int32_t pos, int32_t count, const void* bytes, int32_t n);
    void Replace(int32_t pos, int32_t count, const GBuffer& b) { Replace(pos, count, b.data_, b.length_); }
    void Remove(int32_t pos, int32_t count) { Replace(pos, count, nullptr, 0); }
    bool ReplaceAll(int32_t start, const GBuffer& pattern, const GBuffer& replacement);
    bool ReplaceByte(int32_t start, unsigned char from, unsigned char to);
    GBuffer Mid(int32_t pos, int32_t count) const;
    void Mid(GBuffer& target, int32_t pos, int32_t count) const;

    // Searching.
    int32_t FindByte(unsigned char b, int32_t start) const;
    int32_t FindAnyByte(const void* set, int32_t setSize, int32_t start) const;
    int32_t FindOtherByte(const void* set, int32_t setSize, int32_t start) const;
    int32_t FindLastByte(unsigned char b, int32_t limit) const;
    int32_t FindUnit(uint16_t u, int32_t start) const;
    int32_t FindAnyUnit(const uint16_t* set, int32_t setSize, int32_t start) const;
    int32_t FindOtherUnit(const uint16_t* set, int32_t setSize, int32_t start) const;
    int32_t FindLastUnit(uint16_t u, int32_t limit) const;
    int32_t Find(const GBuffer& pattern, int32_t start, bool inUnits) const;
    // The index of the first byte (16-bit unit) that is, or is not, in the set; -1 when none.
    int32_t FindFirstIn(const void* set, int32_t setSize, int32_t start = 0) const
    {
        return FindAnyByte(set, setSize, start);
    }
    int32_t FindFirstNotIn(const void* set, int32_t setSize, int32_t start = 0) const
    {
        return FindOtherByte(set, setSize, start);
    }
    int32_t FindFirstIn(const uint16_t* set, int32_t setSize, int32_t start = 0) const
    {
        return FindAnyUnit(set, setSize, start);
    }
    int32_t FindFirstNotIn(const uint16_t* set, int32_t setSize, int32_t start = 0) const
    {
        return FindOtherUnit(set, setSize, start);
    }

    // Comparison and hashing.
    bool operator==(const GBuffer& o) const;
    bool operator!=(const GBuffer& o) const { return !(*this == o); }
    bool Equals(const GBuffer& o) const { return *this == o; }
    // a + b as a new buffer.
    static GBuffer Concat(const GBuffer& a, const GBuffer& b);
    // Gives an owned buffer's storage back to the small-block allocator; the
    // buffer is then empty. A borrowed buffer is left as it is.
    static void FreeStorage(GBuffer& b)
    {
        b.GiveBack();
        if (!b.data_)
            b.length_ = 0;
    }
    static int Compare(const GBuffer& a, const GBuffer& b);
    uint32_t Hash() const;

    // Numbers.
    void SetInt(int32_t value);
    void SetUInt(uint32_t value);
    void SetInt(int32_t value, int32_t digits);
    void SetInt64(int64_t value);
    void SetReal(double value);
    void SetReal(double value, int32_t digits);
    void SetReal(double value, const GBuffer& format);
    void SetRealGeneral(double value);
    int32_t ToInt() const;
    int64_t ToInt64() const;
    double ToReal() const;

    // Text utilities (escaping, line ends, byte order, lists, bits).
    void Escape(const GBuffer& bytes);
    void EscapeUnicode(const GBuffer& units);
    void Unescape(const GBuffer& bytes);
    void UnescapeUnicode(const GBuffer& units);
    void ConvertLineEnds(const GBuffer& bytes);
    void ConvertLineEndsUnicode(const GBuffer& units);
    void LineEndsToReplacementChar(const GBuffer& units);
    unsigned char* SwapBytePairs();
    // SwapBytePairs under its other name: the two bytes of every 16-bit unit exchanged.
    unsigned char* SwapBytes16() { return SwapBytePairs(); }
    // In UTF-16 units: every CR, LF and CR LF becomes the platform's line end.
    void ToPlatformLineEnds16()
    {
        const GBuffer units(*this);
        ConvertLineEndsUnicode(units);
    }
    // "WinAnsiEncoding", "MacRomanEncoding", "UnicodeEncoding", and
    // "ShiftJISEncoding" (code page 932); null for any other name.
    static GEncoding* GetEncodingByName(const GBuffer& name);
    // Append of a whole buffer under its other name.
    void AppendBuffer(const GBuffer& other) { Append(other); }
    void SwapUnits();
    void TrimTrailingZeros(bool unicode);
    const char* ToLengthPrefixed();
    void Split(const GBuffer& separators, GBufferArray& out, bool keepEmpty) const;
    void AppendListEscaped(GBuffer& out) const;
    void CopyBits(int32_t srcBit, int32_t count, GBuffer& out, int32_t dstBit) const;
    void FixUnicodeByteOrder();
    // Bytes to a string: byte-order marks, then the first candidate encoding that
    // converts exactly (null: the default list). False with an empty out when none fits.
    bool DecodeText(GString& out, const GDynamicArray<GEncoding*>* candidates) const;
    void SetUnicodeFromText(const char* text, GEncoding* e);

protected:
    void GiveBack();

    mutable unsigned char* data_;
    mutable int32_t length_;
    mutable uint32_t cap_;
};

inline bool operator<(const GBuffer& a, const GBuffer& b) { return GBuffer::Compare(a, b) < 0; }
inline bool operator>(const GBuffer& a, const GBuffer& b) { return GBuffer::Compare(a, b) > 0; }
inline bool operator<=(const GBuffer& a, const GBuffer& b) { return GBuffer::Compare(a, b) <= 0; }
inline bool operator>=(const GBuffer& a, const GBuffer& b) { return GBuffer::Compare(a, b) >= 0; }
GBuffer operator+(const GBuffer& a, const GBuffer& b);
inline GBuffer GBuffer::Concat(const GBuffer& a, const GBuffer& b) { return a + b; }

// ---------------------------------------------------------------------------
// GDynamicArray: elements in storage from GFastAllocator; attached iterators are
// moved by insertions and removals so that a walk stays on the right element.
template <class T>
class GDynamicArray {
public:
// An attached iterator links itself into its array's list and unlinks itself in
// its destructor; GCC's dangling-pointer check cannot see the unlinking.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
    class Iterator {
    public:
        enum { kPositioned = 0, kDetached = 1, kRemoved = 2 };
        explicit Iterator(GDynamicArray& a, bool reverse = false)
            : array_(&a), reverse_(reverse), index_(reverse ? a.count_ : -1), state_(kPositioned), next_(a.iterators_)
        {
            a.iterators_ = this;
        }
        ~Iterator() { Detach(); }
        Iterator(const Iterator&) = delete;
        Iterator& operator=(const Iterator&) = delete;
        // Steps once; false at the end or when the array was destroyed.
        bool Step()
        {
            if (state_ == kDetached)
                return false;
            state_ = kPositioned;
            if (!reverse_) {
                ++index_;
                if (index_ >= array_->count_) {
                    index_ = array_->count_;
                    return false;
                }
            } else {
                --index_;
                if (index_ < 0) {
                    index_ = -1;
                    return false;
                }
            }
            return true;
        }
        T& Get() const { return array_->data_[index_]; }
        int32_t GetIndex() const { return index_; }
        int32_t GetState() const { return state_; }
        void Detach()
        {
            if (state_ == kDetached || !array_)
                return;
            for (Iterator** l = &array_->iterators_; *l; l = &(*l)->next_)
                if (*l == this) {
                    *l = next_;
                    break;
                }
            array_ = nullptr;
            state_ = kDetached;
        }

    private:
        friend class GDynamicArray;
        GDynamicArray* array_;
        bool reverse_;
        int32_t index_;
        int32_t state_;
        Iterator* next_;
    };
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif

    GDynamicArray() = default;
    GDynamicArray(const GDynamicArray& o)
    {
        Reserve(o.count_);
        for (int32_t i = 0; i < o.count_; ++i)
            Append(o.data_[i]);
    }
    GDynamicArray& operator=(const GDynamicArray& o)
    {
        if (this != &o) {
            DestroyElements();
            Reserve(o.count_);
            for (int32_t i = 0; i < o.count_; ++i)
                Append(o.data_[i]);
        }
        return *this;
    }
    ~GDynamicArray()
    {
        if (capacity_ != 0) {
            DestroyElements();
            GFastAllocator::GetInstance()->Free(data_, uint64_t(capacity_) * sizeof(T));
            data_ = nullptr;
            capacity_ = 0;
        }
        for (Iterator* it = iterators_; it; it = it->next_) {
            it->index_ = -1;
            it->state_ = Iterator::kDetached;
            it->array_ = nullptr;
        }
        iterators_ = nullptr;
    }

    int32_t GetCount() const { return count_; }
    int32_t GetCapacity() const { return capacity_; }
    bool HasIterators() const { return iterators_ != nullptr; }
    T& operator[](int32_t i) { return data_[i]; }
    const T& operator[](int32_t i) const { return data_[i]; }
    T* begin() { return data_; }
    T* end() { return data_ + count_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + count_; }

    void Reserve(int32_t n)
    {
        if (capacity_ >= n)
            return;
        T* nd = static_cast<T*>(GFastAllocator::GetInstance()->Allocate(uint64_t(n) * sizeof(T)));
        for (int32_t i = 0; i < count_; ++i) {
            ::new (nd + i) T(std::move(data_[i]));
            data_[i].~T();
        }
        if (data_)
            GFastAllocator::GetInstance()->Free(data_, uint64_t(capacity_) * sizeof(T));
        data_ = nd;
        capacity_ = n;
    }

    T& Insert(int32_t i, const T& value)
    {
        T copy(value);  // value may live inside this array
        if (count_ == capacity_)
            Reserve(count_ == 0 ? 2 : 2 * count_);
        if (i < count_) {
            ::new (data_ + count_) T(std::move(data_[count_ - 1]));
            for (int32_t k = count_ - 1; k > i; --k)
                data_[k] = std::move(data_[k - 1]);
            data_[i] = std::move(copy);
        } else {
            ::new (data_ + count_) T(std::move(copy));
        }
        ++count_;
        for (Iterator* it = iterators_; it; it = it->next_) {
            if (it->state_ == Iterator::kDetached)
                continue;
            if (it->state_ == Iterator::kRemoved && i == (it->reverse_ ? it->index_ : it->index_ + 1)) {
                if (!it->reverse_)
                    ++it->index_;
            } else if (i <= it->index_) {
                ++it->index_;
            }
        }
        return data_[i];
    }
    T& Append(const T& value) { return Insert(count_, value); }
    // Appends count values. With iterators attached they go in one by one, so that the
    // iterators follow; otherwise the storage grows once (to twice the old capacity or
    // the size needed, whichever is larger) and the values are copied.
    void Append(const T* values, int32_t count)
    {
        if (!values || count <= 0)
            return;
        // Values inside this array would move when it grows: those go in one by one too.
        const bool inside = data_ && values >= data_ && values < data_ + capacity_;
        if (iterators_ || inside) {
            for (int32_t i = 0; i < count; ++i)
                Append(T(values[i]));
            return;
        }
        const int64_t needed = int64_t(count_) + count;
        if (needed > INT32_MAX)
            throw std::bad_alloc();
        if (needed > capacity_) {
            const int64_t doubled = 2 * int64_t(capacity_);
            const int64_t grown = doubled > needed ? doubled : needed;
            Reserve(int32_t(grown > INT32_MAX ? INT32_MAX : grown));
        }
        for (int32_t i = 0; i < count; ++i)
            ::new (data_ + count_ + i) T(values[i]);
        count_ += count;
    }

    void RemoveAt(int32_t i)
    {
        if (i < 0 || i >= count_)
            return;
        --count_;
        for (int32_t k = i; k < count_; ++k)
            data_[k] = std::move(data_[k + 1]);
        data_[count_].~T();
        for (Iterator* it = iterators_; it; it = it->next_) {
            if (it->state_ == Iterator::kDetached)
                continue;
            if (i < it->index_)
                --it->index_;
            else if (i == it->index_) {
                it->state_ = Iterator::kRemoved;
                it->index_ = it->reverse_ ? i : i - 1;
            }
        }
    }
    // Removes the first element equal to value (or the one an attached iterator
    // stands on, when that element is equal). Returns whether one was removed.
    bool RemoveValue(const T& value)
    {
        for (Iterator* it = iterators_; it; it = it->next_)
            if (it->state_ == Iterator::kPositioned && it->index_ >= 0 && it->index_ < count_ &&
                data_[it->index_] == value) {
                RemoveAt(it->index_);
                return true;
            }
        int32_t k = IndexOf(value);
        if (k < 0)
            return false;
        RemoveAt(k);
        return true;
    }
    int32_t IndexOf(const T& value) const
    {
        for (int32_t k = 0; k < count_; ++k)
            if (data_[k] == value)
                return k;
        return -1;
    }
    // Destroys every element from the last to the first; storage and iterators stay.
    void DestroyAll() { DestroyElements(); }

private:
    void DestroyElements()
    {
        while (count_ > 0) {
            --count_;
            data_[count_].~T();
        }
    }

    T* data_ = nullptr;
    int32_t capacity_ = 0;
    int32_t count_ = 0;
    Iterator* iterators_ = nullptr;
};
// The growable array under its other name.
template <class T>
using GArray = GDynamicArray<T>;

using GIndexArray = GDynamicArray<int32_t>;

class GPointerArray : public GDynamicArray<void*> {
public:
    // For arrays that own heap GBuffer objects.
    void DeleteAll();
};

// An array of byte buffers with the list helpers of the text utilities.
class GBufferArray : public GDynamicArray<GBuffer> {
public:
    // The elements with the separator between them.
    void Join(const GBuffer& separator, GBuffer& out) const;
    // "#|" then the elements separated by "|", with "#" before every "|" and "#" inside.
    void ToListText(GBuffer& out) const;
};
