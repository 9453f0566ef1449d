#include "fontdb/QxFontFile.h"

#include <cstring>
#include <algorithm>
#include <fstream>

#include "fontformats/GFLimits.h"
#include "reuse/reuse_misc.h"

namespace {

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
int16_t S16(const uint8_t* p) { return static_cast<int16_t>(U16(p)); }
uint32_t U32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// The largest file read: QX fonts are small; a larger one is no font.
constexpr size_t kMaxQxFile = GFLimits::kMaxQxFileBytes;

const char* const kStandardNames[35] = {"Times-Roman",
                                        "Times-Italic",
                                        "Times-Bold",
                                        "Times-BoldItalic",
                                        "Helvetica",
                                        "Helvetica-Oblique",
                                        "Helvetica-Bold",
                                        "Helvetica-BoldOblique",
                                        "Courier",
                                        "Courier-Oblique",
                                        "Courier-Bold",
                                        "Courier-BoldOblique",
                                        "Symbol",
                                        "Palatino-Roman",
                                        "Palatino-Italic",
                                        "Palatino-Bold",
                                        "Palatino-BoldItalic",
                                        "AvantGarde-Book",
                                        "AvantGarde-BookOblique",
                                        "AvantGarde-Demi",
                                        "AvantGarde-DemiOblique",
                                        "Bookman-Light",
                                        "Bookman-LightItalic",
                                        "Bookman-Demi",
                                        "Bookman-DemiItalic",
                                        "Helvetica-Narrow",
                                        "Helvetica-Narrow-Oblique",
                                        "Helvetica-Narrow-Bold",
                                        "Helvetica-Narrow-BoldOblique",
                                        "ZapfChancery-MediumItalic",
                                        "ZapfDingbats",
                                        "NewCenturySchlbk-Roman",
                                        "NewCenturySchlbk-Italic",
                                        "NewCenturySchlbk-Bold",
                                        "NewCenturySchlbk-BoldItalic"};

int NameEmpty(const void* key, void*) { return key == nullptr; }

}  // namespace

unsigned long qxGlyphNameHash(const void* key, void*)
{
    const char* s = static_cast<const char*>(key);
    const size_t n = std::strlen(s);
    if (n == 0)
        return 0;
    return static_cast<unsigned long>(n) * static_cast<unsigned char>(s[n - 1]) * static_cast<unsigned char>(s[0]);
}

int qxGlyphNameEqual(const void* a, const void* b, void*)
{
    return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b)) == 0;
}

void qxScrambleStream(uint8_t* words, size_t wordCount, int16_t seed)
{
    uint32_t state = static_cast<uint32_t>(static_cast<int32_t>(seed)) + kQxSeedConstant;
    for (size_t i = 0; i < wordCount; ++i) {
        state = state * kQxScrambleMultiplier + kQxScrambleIncrement;
        words[2 * i] ^= static_cast<uint8_t>(state);
        words[2 * i + 1] ^= static_cast<uint8_t>(state >> 8);
    }
}

void stripNameSuffix(std::string& name)
{
    size_t cut = std::string::npos;
    if (!name.empty() && name.back() == '(') {
        cut = name.size() - 1;
    } else if (name.size() >= 3 && name.compare(name.size() - 3, 3, "TTM") == 0) {
        cut = name.size() - 3;
    } else if (name.size() >= 2 && name.compare(name.size() - 2, 2, "TT") == 0) {
        cut = name.size() - 2;
    }
    if (cut == std::string::npos)
        return;
    if (cut > 0 && name[cut - 1] == ' ')
        --cut;
    name.resize(cut);
}

QxFontFile::QxFontFile(const std::vector<uint8_t>& image) : image_(image) { valid_ = Load(); }

bool QxFontFile::Load()
{
    namesBuilt_ = pairsBuilt_ = widthsBuilt_ = infoBuilt_ = false;
    const std::vector<uint8_t>& f = image_;
    if (f.size() <= 256 || f[0] != 'Y' || f[1] != 'S' || U16(&f[2]) != 3 || f[6] >= 2 || f[7] >= 4)
        return false;
    version_ = U16(&f[2]);
    layout_ = f[6];
    split_ = f[7];
    qxNumber_ = static_cast<int32_t>(U32(&f[8]));
    vendor_.assign(reinterpret_cast<const char*>(&f[12]), 4);
    fullName_.assign(reinterpret_cast<const char*>(&f[16]), strnlen(reinterpret_cast<const char*>(&f[16]), 50));
    stripNameSuffix(fullName_);
    styleFlags_ = U16(&f[68]);
    charsetCode_ = U16(&f[70]);
    metricUnits_ = U16(&f[72]);
    outlineUnits_ = U16(&f[74]);
    nameCount_ = U16(&f[130]);
    dCount_ = U16(&f[134]);
    pairCount_ = U16(&f[138]);
    Section* sections[8] = {&names_, &index_, &c_, &widthsSection_, &d_, &pairs_, &f_, &info_};
    for (int i = 0; i < 8; ++i) {
        sections[i]->offset = U32(&f[176 + 8 * i]);
        sections[i]->length = U32(&f[180 + 8 * i]);
        if (sections[i]->offset > f.size() || sections[i]->length > f.size() - sections[i]->offset)
            return false;
    }
    if (names_.length < 4u * static_cast<uint32_t>(nameCount_))
        return false;
    if (index_.length % 8 != 0)
        return false;
    if (widthsSection_.length != 512)
        return false;
    if (d_.length != 6u * static_cast<uint32_t>(dCount_))
        return false;
    if (pairs_.length != 8u * static_cast<uint32_t>(pairCount_)) {
        if (pairs_.length != 0)
            return false;
        pairCount_ = 0;
    }
    // The header view.
    header_.assign(kQxHeaderViewSize, 0);
    std::memcpy(&header_[0], &f[2], 2);
    std::memcpy(&header_[2], &f[4], 2);
    std::memcpy(&header_[4], &f[8], 4);
    std::memcpy(&header_[8], &f[12], 4);
    std::memcpy(&header_[12], fullName_.data(), fullName_.size());
    if (!DerivePostScriptName())
        return false;
    std::memcpy(&header_[63], postScriptName_.data(), postScriptName_.size());
    std::memcpy(&header_[114], &f[66], 54);
    std::memcpy(&header_[168], &f[120], 10);
    header_[178] = static_cast<uint8_t>(pairCount_);
    header_[179] = static_cast<uint8_t>(pairCount_ >> 8);
    return ReadIndex();
}

bool QxFontFile::DerivePostScriptName()
{
    postScriptName_.clear();
    if (qxNumber_ >= 1200 && qxNumber_ <= 1234) {
        postScriptName_ = kStandardNames[qxNumber_ - 1200];
        return true;
    }
    const char* info = GetInfoText();
    if (info) {
        const std::string text = info;
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string::npos)
                end = text.size();
            const std::string line = text.substr(pos, end - pos);
            pos = end + 1;
            if (line.compare(0, 9, "FontName ") != 0)
                continue;
            std::string value = line.substr(9);
            while (!value.empty() && value.back() == ' ')
                value.pop_back();
            if (value.size() > 50)
                value.resize(50);
            if (!value.empty()) {
                postScriptName_ = value;
                return true;
            }
            break;
        }
    }
    std::string full = fullName_;
    const size_t tm = full.find("(TM)");
    if (tm != std::string::npos)
        full.resize(tm);
    if (full.size() > 50)
        full.resize(50);
    static const char kRun[] = "\t\n\f\r %()/[]{}";
    for (char c : full) {
        if (std::strchr(kRun, c) && c != 0) {
            if (postScriptName_.empty() || postScriptName_.back() != '_')
                postScriptName_ += '_';
        } else {
            postScriptName_ += c;
        }
    }
    if (!postScriptName_.empty() && postScriptName_.back() == '_')
        postScriptName_.pop_back();
    return !postScriptName_.empty();
}

bool QxFontFile::ReadIndex()
{
    const std::vector<uint8_t>& f = image_;
    auto inside = [&](uint32_t offset, uint32_t length) { return offset <= f.size() && length <= f.size() - offset; };
    first_.clear();
    second_.clear();
    const uint32_t count = index_.length / 8;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = &f[index_.offset + 8 * i];
        Entry e{U32(p), U16(p + 4)};
        if (!inside(e.offset, e.length))
            return false;
        first_.push_back(e);
    }
    std::vector<Entry*> records;
    if (layout_ == 1) {
        for (Entry& e : first_) {
            if (e.length % 8 != 0)
                return false;
            const uint32_t start = static_cast<uint32_t>(second_.size()), n = e.length / 8;
            for (uint32_t j = 0; j < n; ++j) {
                const uint8_t* p = &f[e.offset + 8 * j];
                Entry s{U32(p), U16(p + 4)};
                if (!inside(s.offset, s.length))
                    return false;
                second_.push_back(s);
            }
            e = Entry{start, n};
        }
        for (Entry& s : second_)
            records.push_back(&s);
    } else {
        for (Entry& e : first_)
            records.push_back(&e);
    }
    size_t longest = 0;
    for (Entry* e : records) {
        if (e->length == 0)
            continue;
        if (e->length < 24)
            return false;
        uint8_t* r = &image_[e->offset];
        const uint32_t words = U16(r + 2), prefix = U16(r + 22);
        if (24u + prefix + 2u * words != e->length)
            return false;
        longest = std::max<size_t>(longest, e->length);
    }
    // Unscrambled in place once every record is known good; a record shared by two codes is
    // unscrambled once.
    std::vector<uint32_t> done;
    for (Entry* e : records) {
        if (e->length == 0 || std::find(done.begin(), done.end(), e->offset) != done.end())
            continue;
        uint8_t* r = &image_[e->offset];
        qxScrambleStream(r + 24 + U16(r + 22), U16(r + 2), S16(r));
        done.push_back(e->offset);
    }
    glyph_.assign(longest, 0);
    return true;
}

const uint8_t* QxFontFile::GetGlyph(uint32_t code, size_t* length)
{
    if (!valid_)
        return nullptr;
    const Entry* e = nullptr;
    if (layout_ == 0) {
        if (code < first_.size())
            e = &first_[code];
    } else {
        uint32_t hi = 0, lo = 0;
        if (split_ == 1) {
            hi = code >> 8;
            lo = code & 0xFF;
        } else if (split_ == 2 || split_ == 3) {
            hi = code >> 7;
            lo = code & 0x7F;
        } else {
            return nullptr;
        }
        if (hi >= first_.size() || lo >= first_[hi].length)
            return nullptr;
        e = &second_[first_[hi].offset + lo];
    }
    if (!e || e->length == 0)
        return nullptr;
    std::memcpy(glyph_.data(), &image_[e->offset], e->length);
    if (length)
        *length = e->length;
    return glyph_.data();
}

const std::vector<uint8_t>* QxFontFile::GetNameTable()
{
    if (!valid_ || names_.length == 0)
        return nullptr;
    if (!namesBuilt_) {
        nameTable_.clear();
        const uint32_t slots = 4u * static_cast<uint32_t>(nameCount_), rest = names_.length - slots;
        for (uint32_t v : {static_cast<uint32_t>(nameCount_), slots, rest}) {
            nameTable_.push_back(static_cast<uint8_t>(v));
            nameTable_.push_back(static_cast<uint8_t>(v >> 8));
        }
        nameTable_.insert(nameTable_.end(), image_.begin() + names_.offset,
                          image_.begin() + names_.offset + names_.length);
        namesBuilt_ = true;
    }
    return &nameTable_;
}

int32_t QxFontFile::LookupGlyphName(const std::string& name)
{
    const std::vector<uint8_t>* t = GetNameTable();
    if (!t || nameCount_ == 0)
        return -1;
    const uint8_t* slots = t->data() + 6;
    const size_t slotBytes = 4u * static_cast<size_t>(nameCount_);
    HASH_TAB* h = Hash_tab_open(nameCount_, -1, 2, qxGlyphNameHash, qxGlyphNameEqual, NameEmpty, slots,
                                slots + slotBytes, t->size() - 6 - slotBytes);
    if (!h)
        return -1;
    uint8_t data[2] = {0, 0};
    const int found = hash_tab_find(h, name.c_str(), data);
    hash_tab_release(h);
    return found < 0 ? -1 : U16(data);
}

std::vector<std::pair<std::string, int32_t>> QxFontFile::GetNameEntries()
{
    std::vector<std::pair<std::string, int32_t>> out;
    const std::vector<uint8_t>* t = GetNameTable();
    if (!t)
        return out;
    const size_t slotBytes = 4u * static_cast<size_t>(nameCount_);
    const uint8_t* slots = t->data() + 6;
    const uint8_t* area = slots + slotBytes;
    const size_t areaSize = t->size() - 6 - slotBytes;
    for (int32_t i = 0; i < nameCount_; ++i) {
        const uint32_t at = U32(slots + 4 * i);
        if (at == 0xFFFFFFFFu || at >= areaSize)
            continue;
        const void* end = std::memchr(area + at, 0, areaSize - at);
        if (!end)
            continue;
        const size_t n = static_cast<const uint8_t*>(end) - (area + at);
        if (areaSize - at - n - 1 < 2)
            continue;
        out.emplace_back(std::string(reinterpret_cast<const char*>(area + at), n), U16(area + at + n + 1));
    }
    return out;
}

int32_t QxFontFile::HeaderField(size_t offset) const
{
    return offset + 2 <= header_.size() ? S16(&header_[offset]) : 0;
}

const std::vector<int16_t>* QxFontFile::GetPairTable()
{
    if (!valid_ || pairCount_ == 0)
        return nullptr;
    if (!pairsBuilt_) {
        pairTable_.clear();
        for (uint32_t i = 0; i < 4u * static_cast<uint32_t>(pairCount_); ++i)
            pairTable_.push_back(S16(&image_[pairs_.offset + 2 * i]));
        pairsBuilt_ = true;
    }
    return &pairTable_;
}

const std::vector<int16_t>* QxFontFile::GetWidths()
{
    if (!valid_)
        return nullptr;
    if (!widthsBuilt_) {
        widths_.clear();
        for (uint32_t i = 0; i < 256; ++i)
            widths_.push_back(S16(&image_[widthsSection_.offset + 2 * i]));
        widthsBuilt_ = true;
    }
    return &widths_;
}

const char* QxFontFile::GetInfoText()
{
    // Also used while loading, before the file is known valid (the section is checked by then).
    if (info_.length == 0)
        return nullptr;
    if (!infoBuilt_) {
        infoText_.assign(reinterpret_cast<const char*>(&image_[info_.offset]), info_.length);
        infoText_ = infoText_.substr(0, infoText_.find('\0'));
        infoBuilt_ = true;
    }
    return infoText_.c_str();
}

std::unique_ptr<QxFontFile> loadQxFontFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return nullptr;
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<uint64_t>(size) > kMaxQxFile)
        return nullptr;
    std::vector<uint8_t> image(static_cast<size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(image.data()), size);
    if (in.gcount() != size)
        return nullptr;
    auto f = std::make_unique<QxFontFile>(image);
    if (!f->IsValid())
        return nullptr;
    return f;
}

bool decodeOutlineCommand(const uint8_t* s, size_t size, QxOutlineCommand* out)
{
    out->operands.clear();
    out->consumed = 0;
    if (size < 2)
        return false;
    size_t p = 0;
    int32_t count = 0;
    if (s[p] == 23) {
        ++p;
        const int n = get_varint7(s + p, size - p, &count);
        if (n == 0 || count < 0)
            return false;
        p += static_cast<size_t>(n);
    } else {
        if (s[p] < 16 || s[p] > 22)
            return false;
        count = s[p++] - 16;
    }
    if (p >= size)
        return false;
    out->opcode = s[p++];
    if (static_cast<size_t>(count) > size - p)
        return false;  // every operand takes a byte at least
    for (int32_t i = 0; i < count; ++i) {
        if (out->opcode == '!') {
            out->operands.push_back(s[p++]);
            continue;
        }
        int32_t v = 0;
        const int n = get_varint7(s + p, size - p, &v);
        if (n == 0)
            return false;
        p += static_cast<size_t>(n);
        out->operands.push_back(v);
    }
    out->consumed = p;
    return true;
}

void encodeOutlineCommand(int32_t opcode, const std::vector<int32_t>& operands, std::vector<uint8_t>* out)
{
    unsigned char buf[8];
    const size_t n = operands.size();
    if (n <= 6) {
        out->push_back(static_cast<uint8_t>(16 + n));
    } else {
        out->push_back(23);
        const int k = put_varint7(buf, static_cast<int32_t>(n));
        out->insert(out->end(), buf, buf + k);
    }
    out->push_back(static_cast<uint8_t>(opcode));
    for (int32_t v : operands) {
        if (opcode == '!') {
            out->push_back(static_cast<uint8_t>(v));
            continue;
        }
        const int k = put_varint7(buf, v);
        out->insert(out->end(), buf, buf + k);
    }
}
