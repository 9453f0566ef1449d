// Readers of a list of named dictionaries ("#BEGINDICT" blocks, each after
// its quoted section name) between a begin and an end marker word, into a
// dictionary of dictionaries. A missing begin marker fails with an empty
// target; a damaged block drops its own section and ends the reading, the
// sections before it staying; an unknown word ends it with failure.
#pragma once

#include "foundation/GDict.h"
#include "foundation/GPathName.h"

#include <memory>

class GInStream;
class GEncoding;

// One preferences or settings file is read whole; a longer one is refused.
constexpr int64_t kGPrefMaxFileBytes = int64_t(64) << 20;

// A section name as the ASCII bytes of its key.
GBuffer GDictSectionKey(const GString& name);

// The text scanning every list reader shares: a buffered text reader over the
// stream (1024 bytes) and the words and section names of the list.
class GDictListScanner {
public:
    GDictListScanner(GInStream& in, GEncoding* encoding);
    ~GDictListScanner();
    GDictListScanner(const GDictListScanner&) = delete;
    GDictListScanner& operator=(const GDictListScanner&) = delete;
    bool ReadWord(GString& out);
    enum Item { kName, kWord, kBrokenName, kEndOfText };
    // After whitespace: a quoted section name, a word, an unterminated name or
    // the end of the text.
    Item Next(GString& out);
    GBin2TextStream& Text() { return *text_; }
    // The file as a stream, null when the path names no file (a shortcut to one
    // counts); a file longer than kGPrefMaxFileBytes raises.
    static std::unique_ptr<GInStream> OpenFile(const GPathName& path);

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
    GBin2TextStream* text_ = nullptr;
};

template <class ListKey, class DictKey, class Value>
class GDictListReader {
public:
    using Section = GDict<DictKey, Value>;
    using Target = GDict<ListKey, Section>;
    explicit GDictListReader(Target& target) : target_(target) {}
    virtual ~GDictListReader() = default;
    virtual ListKey ConvertKey(const GString& name) = 0;
    virtual bool IsBegin(const GString& word) = 0;
    virtual bool IsEnd(const GString& word) = 0;

    // False when the begin marker is missing (the target is empty then) or an
    // unknown word ends the list; WasDamaged tells whether reading ended early.
    bool Read(GInStream& in, GEncoding* encoding)
    {
        damaged_ = false;
        target_.Clear();
        GDictListScanner scan(in, encoding);
        GString word;
        if (!scan.ReadWord(word) || !IsBegin(word)) {
            target_.Clear();
            return false;
        }
        for (;;) {
            GString name;
            switch (scan.Next(name)) {
            case GDictListScanner::kBrokenName:  // an unterminated name: the rest is lost
            case GDictListScanner::kEndOfText:   // the end marker is missing: the text was cut short
                damaged_ = true;
                return true;
            case GDictListScanner::kWord:
                if (IsEnd(name))
                    return true;
                damaged_ = true;
                return false;
            case GDictListScanner::kName:
                break;
            }
            const ListKey key = ConvertKey(name);
            Section& section = target_.Insert(key, Section());
            bool ok = false;
            try {
                ok = section.ReadText(scan.Text());
            } catch (...) {
                target_.Remove(key);
                throw;
            }
            if (!ok) {
                target_.Remove(key);
                damaged_ = true;
                return true;
            }
        }
    }
    // A path that names no file clears the target and succeeds.
    bool ReadFile(const GPathName& path, GEncoding* encoding)
    {
        damaged_ = false;
        std::unique_ptr<GInStream> in = GDictListScanner::OpenFile(path);
        if (!in) {
            target_.Clear();
            return true;
        }
        return Read(*in, encoding);
    }
    bool WasDamaged() const { return damaged_; }

protected:
    Target& target_;
    bool damaged_ = false;
};

// The list reader with byte keys for the sections (their names as ASCII) and
// two marker words.
template <class DictKey, class Value>
class GDictBufferReader : public GDictListReader<GBuffer, DictKey, Value> {
public:
    using Base = GDictListReader<GBuffer, DictKey, Value>;
    GDictBufferReader(typename Base::Target& target, const GString& begin, const GString& end)
        : Base(target), begin_(begin), end_(end)
    {
    }
    GBuffer ConvertKey(const GString& name) override { return GDictSectionKey(name); }
    bool IsBegin(const GString& word) override { return word == begin_; }
    bool IsEnd(const GString& word) override { return word == end_; }

private:
    GString begin_, end_;
};
// CTAD: GDictBufferReader reader(sections, begin, end).
template <class DictKey, class Value>
GDictBufferReader(GDict<GBuffer, GDict<DictKey, Value>>&, const GString&, const GString&)
    -> GDictBufferReader<DictKey, Value>;
