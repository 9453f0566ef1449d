// GDict: the library's open-addressing dictionary (a GHashTable that can be
// copied), keyed by GBuffer or GString. Entries are enumerated in slot order.
#pragma once

#include "foundation/GHashTable.h"
#include "foundation/GString.h"

#include <string>

class GBin2TextStream;

template <class K, class V>
class GDict : public GHashTable<K, V> {
public:
    using Base = GHashTable<K, V>;
    explicit GDict(int32_t capacity = 7) : Base(capacity) {}
    // A copy has the source's size and each entry in the same slot, so it lists and writes
    // its entries in the source's order.
    GDict(const GDict& o) : Base(o.GetSize()) { this->CopySlots(o); }
    GDict& operator=(const GDict& o)
    {
        this->CopySlots(o);
        return *this;
    }
    void Copy(const GDict& o) { *this = o; }
    void Set(const K& key, const V& value) { this->Insert(key, value); }
    // The number of iterations running over the dictionary.
    int32_t GetBusy() const { return busy_; }
    // One "#BEGINDICT" block (dictionaries of text values; see GReadDictText).
    bool ReadText(GBin2TextStream& in);
    void WriteText(std::u16string& text) const;
    // Calls f(key, value) for every entry in slot order.
    // The busy count is raised for the iteration's duration (also when f throws).
    template <class F>
    void ForEach(F&& f) const
    {
        const Busy busy(busy_);
        for (int32_t i = 0; i < this->GetSize(); ++i)
            if (this->IsOccupied(i))
                f(this->KeyAt(i), this->ValueAt(i));
    }
    template <class F>
    void ForEach(F&& f)
    {
        const Busy busy(busy_);
        for (int32_t i = 0; i < this->GetSize(); ++i)
            if (this->IsOccupied(i))
                f(this->KeyAt(i), this->ValueAt(i));
    }

private:
    struct Busy {
        explicit Busy(int32_t& count) : count_(count) { ++count_; }
        ~Busy() { --count_; }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;
        int32_t& count_;
    };
    mutable int32_t busy_ = 0;
};

class GBin2TextStream;
using GBufferStringDict = GDict<GBuffer, GString>;
using GStringStringDict = GDict<GString, GString>;
// A text to text dictionary (7 slots to begin with).
using GStringDictionary = GStringStringDict;

// One "#BEGINDICT" ... "#ENDDICT" block of quoted key and value pairs. ReadText
// clears the dictionary first and returns false when the block is damaged (what
// was read stays); keys are kept as ASCII bytes or as the text read.
bool GReadDictText(GBin2TextStream& in, GBufferStringDict& out);
bool GReadDictText(GBin2TextStream& in, GStringStringDict& out);
// Appends the block to text (UTF-16 units, line ends CR LF).
void GWriteDictText(const GBufferStringDict& dict, std::u16string& text);
void GWriteDictText(const GStringStringDict& dict, std::u16string& text);
// The escaped form of a text as written between double quotes.
void GAppendEscaped(const GString& s, std::u16string& text);

template <class K, class V>
bool GDict<K, V>::ReadText(GBin2TextStream& in)
{
    return GReadDictText(in, *this);
}

template <class K, class V>
void GDict<K, V>::WriteText(std::u16string& text) const
{
    GWriteDictText(*this, text);
}
