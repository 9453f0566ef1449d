#include "foundation/PRegistryKey.h"

#include "platform/os/os.h"

#include <algorithm>
#include <cstring>

namespace {
std::string Join(const GString& root, const GString& path)
{
    std::string r = root.ToUTF8(), p = path.ToUTF8();
    if (r.empty())
        return p;
    return p.empty() ? r : r + "\\" + p;
}

std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// A key exists when its parent lists it (roots always exist).
bool KeyExists(const std::string& full)
{
    size_t cut = full.find_last_of('\\');
    if (cut == std::string::npos)
        return !full.empty();
    std::string parent = full.substr(0, cut), name = Lower(full.substr(cut + 1));
    for (const std::string& k : qxos::RegistrySubKeys(parent))
        if (Lower(k) == name)
            return true;
    return false;
}

GString DecodeText(const GBuffer& bytes)
{
    GString s;
    if (PRegistryKey::TextEncodings().GetCount() > 0) {
        GString::DecodeGuessing(bytes, s, &PRegistryKey::TextEncodings());
        return s;
    }
    s.Assign(bytes, GUTF8Encoding::GetInstance());
    GBuffer units;
    if (GUTF8Encoding::GetInstance()->ConvertToUnicode(bytes, GUnicodeEncoding::GetInstance(), units) & kGConvertFailed)
        s.Assign(bytes, GGetPlatformEncoding());
    return s;
}

GBuffer Bytes(const std::string& s) { return GBuffer(s.data(), int32_t(s.size())); }
}  // namespace

PRegistryKey::PRegistryKey(const GString& root, const GString& path, uint32_t access)
    : root_(root), path_(path), full_(Join(root, path)), access_(access)
{
    Open();
}

PRegistryKey::PRegistryKey(const PRegistryKey& o) : root_(o.root_), path_(o.path_), full_(o.full_), access_(o.access_)
{
    Open();
}

PRegistryKey::PRegistryKey(const PRegistryKey& under, const GString& path, uint32_t access)
    : root_(under.root_), path_(path), full_(Join(under.root_, path)), access_(access)
{
    Open();
}

bool PRegistryKey::operator=(const PRegistryKey& o)
{
    Close();
    root_ = o.root_;
    path_ = o.path_;
    full_ = o.full_;
    access_ = o.access_;
    return Open();
}

bool PRegistryKey::Open()
{
    status_ = KeyExists(full_) ? kRegStatusOK : kRegStatusNotFound;
    return IsOpen();
}

bool PRegistryKey::Create(const GString&, uint32_t)
{
    if (IsOpen())
        return true;
    // The store makes a key together with a value: a value is written and taken
    // away again, which leaves the key (and its missing parents) in place.
    const std::string marker = "\x01";
    qxos::RegistryValue v;
    v.type = qxos::kRegNone;
    if (qxos::RegistrySet(full_, marker, v))
        qxos::RegistryDelete(full_, marker);
    return Open();
}

void PRegistryKey::Close()
{
    keyEnumerator.reset();
    valueEnumerator.reset();
    status_ = kRegStatusNotReady;
}

std::unique_ptr<PRegistryData> PRegistryKey::MakeData(int32_t type, const GBuffer& bytes)
{
    switch (type) {
    case kRegNoneType:
        return std::make_unique<PRegistryDataNone>(bytes);
    case kRegBinaryType:
        return std::make_unique<PRegistryDataBinary>(bytes);
    case kRegSz: {
        GBuffer b(bytes);
        while (b.GetLength() > 0 && b.GetData()[b.GetLength() - 1] == 0)
            b.SetLength(b.GetLength() - 1);
        return std::make_unique<PRegistryDataString>(DecodeText(b));
    }
    case kRegDwordType: {
        if (bytes.GetLength() < 4)
            return nullptr;
        uint32_t v = uint32_t(bytes.GetData()[0]) | (uint32_t(bytes.GetData()[1]) << 8) |
                     (uint32_t(bytes.GetData()[2]) << 16) | (uint32_t(bytes.GetData()[3]) << 24);
        return std::make_unique<PRegistryDataInt32>(int32_t(v));
    }
    case kRegMultiSz: {
        auto t = std::make_unique<PRegistryDataStringTable>();
        SplitMultiString(bytes, t->texts);
        return t;
    }
    default:
        return nullptr;
    }
}

bool PRegistryKey::ReadRaw(const GString& name, GBuffer& data, int32_t& type)
{
    data.SetLength(0);
    if (!IsOpen())
        return false;
    qxos::RegistryValue v;
    if (!qxos::RegistryGet(full_, name.ToUTF8(), v))
        return false;
    type = int32_t(v.type);
    data = Bytes(v.data);
    return true;
}

bool PRegistryKey::ReadRaw(const GString& name, GBuffer& data, int32_t& size, int32_t& type)
{
    const int32_t room = size < 0 ? 0 : size;
    data.SetLength(room);
    if (!QueryValue(name, type, room > 0 ? data.GetData() : nullptr, size) || (room == 0 && size > 0)) {
        data.SetLength(0);
        return false;
    }
    data.SetLength(size);
    return true;
}

std::unique_ptr<PRegistryData> PRegistryKey::ReadValue(const GString& name)
{
    GBuffer data;
    int32_t type = 0;
    if (!ReadRaw(name, data, type))
        return nullptr;
    return MakeData(type, data);
}

bool PRegistryKey::ReadInt32(const GString& name, int32_t& out)
{
    std::unique_ptr<PRegistryData> d = ReadValue(name);
    if (!d || d->GetType() != kRegDwordType)
        return false;
    out = static_cast<PRegistryDataInt32*>(d.get())->value;
    return true;
}

bool PRegistryKey::ReadString(const GString& name, GString& out, int32_t limit, int32_t& type)
{
    GBuffer data;
    if (!ReadRaw(name, data, type)) {
        out.Clear();
        return false;
    }
    // The value is read into room for limit bytes: one that does not fit is not read (the
    // system reports more data), so the caller never takes a cut text for the whole one.
    if (limit >= 0 && data.GetLength() > limit) {
        out.Clear();
        return false;
    }
    while (data.GetLength() > 0 && data.GetData()[data.GetLength() - 1] == 0)
        data.SetLength(data.GetLength() - 1);
    out = DecodeText(data);
    return true;
}

bool PRegistryKey::WriteInt32(const GString& name, int32_t value)
{
    const unsigned char b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return WriteBytes(name, GBuffer(b, 4), kRegDwordType);
}

bool PRegistryKey::WriteBytes(const GString& name, const GBuffer& bytes, int32_t type)
{
    if (!IsOpen())
        return false;
    qxos::RegistryValue v;
    v.type = static_cast<qxos::RegistryType>(type);
    v.data.assign(reinterpret_cast<const char*>(bytes.GetData()), size_t(bytes.GetLength()));
    return qxos::RegistrySet(full_, name.ToUTF8(), v);
}

bool PRegistryKey::WriteString(const GString& name, const GString& text, int32_t type)
{
    std::string utf8 = text.ToUTF8();
    return WriteBytes(name, Bytes(utf8), type);
}

GDynamicArray<GEncoding*>& PRegistryKey::TextEncodings()
{
    static GDynamicArray<GEncoding*> list;
    return list;
}

bool PRegistryKey::QueryValue(const GString& name, int32_t& type, void* data, int32_t& size)
{
    GBuffer bytes;
    if (!ReadRaw(name, bytes, type))
        return false;
    const int32_t room = size;
    size = bytes.GetLength();
    if (!data)
        return true;
    if (room < bytes.GetLength())
        return false;
    std::memcpy(data, bytes.GetData(), size_t(bytes.GetLength()));
    return true;
}

bool PRegistryKey::SetValue(const GString& name, int32_t type, const void* data, int32_t size)
{
    if (size < 0 || (size > 0 && !data))
        return false;
    return WriteBytes(name, GBuffer(data, size), type);
}

bool PRegistryKey::BeginKeyEnumeration(uint32_t access)
{
    if (!IsOpen())
        return false;
    keyEnumerator = std::make_unique<PEnumerateRegistryKey>(access);
    keyEnumerator->items = qxos::RegistrySubKeys(full_);
    return true;
}

bool PRegistryKey::NextKey(PRegistryKey& out)
{
    PEnumerateRegistryKey* e = keyEnumerator.get();
    if (!e || e->GetIndex() >= int32_t(e->items.size())) {
        if (e)
            e->SetStatus(kRegStatusNoMoreItems);
        return false;
    }
    const std::string& item = e->items[size_t(e->GetIndex())];
    e->name = GBuffer(item.data(), int32_t(item.size()));
    e->SetStatus(kRegStatusOK);
    GString sub = GString::FromUTF8(path_.ToUTF8().empty() ? item : path_.ToUTF8() + "\\" + item);
    out = PRegistryKey(*this, sub, e->access);
    e->Advance();
    return true;
}

bool PRegistryKey::BeginValueEnumeration()
{
    if (!IsOpen())
        return false;
    valueEnumerator = std::make_unique<PEnumerateValue>();
    valueEnumerator->items = qxos::RegistryValueNames(full_);
    return true;
}

bool PRegistryKey::HasMoreValues() const
{
    return valueEnumerator && valueEnumerator->GetIndex() < int32_t(valueEnumerator->items.size());
}

std::unique_ptr<PRegistryData> PRegistryKey::NextValue(GString& name)
{
    name.Clear();
    if (!IsOpen() || !HasMoreValues()) {
        if (valueEnumerator)
            valueEnumerator->SetStatus(kRegStatusNoMoreItems);
        return nullptr;
    }
    PEnumerateValue* e = valueEnumerator.get();
    const std::string n = e->items[size_t(e->GetIndex())];
    e->Advance();
    name = GString::FromUTF8(n);
    e->name = GBuffer(n.data(), int32_t(n.size()));
    GBuffer data;
    int32_t type = 0;
    if (!ReadRaw(name, data, type)) {
        e->SetStatus(kRegStatusNotFound);
        return nullptr;
    }
    e->SetStatus(kRegStatusOK);
    e->type = type;
    e->data = data;
    return MakeData(type, data);
}

void PRegistryKey::SplitMultiString(const GBuffer& data, GStringArray& out)
{
    const unsigned char* p = data.GetData();
    const int32_t n = data.GetLength();
    const bool wide = n >= 4 && n % 2 == 0 && p[n - 1] == 0 && p[n - 2] == 0 && p[n - 3] == 0 && p[n - 4] == 0;
    int32_t i = 0;
    while (i < n) {
        int32_t start = i;
        if (wide) {
            while (i + 1 < n && (p[i] || p[i + 1]))
                i += 2;
            out.Append(GString(GBuffer(p + start, i - start), GUnicodeEncoding::GetInstance()));
            i += 2;
        } else {
            while (i < n && p[i])
                ++i;
            out.Append(DecodeText(GBuffer(p + start, i - start)));
            i += 1;
        }
    }
}
