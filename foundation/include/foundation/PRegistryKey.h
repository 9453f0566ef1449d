// Registry access: one key class that opens a key below a root, reads and
// writes its values and enumerates its sub-keys and values, with typed value
// objects. On this platform the registry is the small typed store of the
// operating-system layer; a root is named by its usual text ("HKEY_CURRENT_USER",
// "HKEY_LOCAL_MACHINE", ...), and a key's path below it uses "\" separators.
// Nothing here raises: failures show as false or null and as the key's status.
#pragma once

#include "foundation/GString.h"

#include <memory>
#include <string>
#include <vector>

enum : int32_t {
    kRegNoneType = 0,
    kRegSz = 1,
    kRegExpandSz = 2,
    kRegBinaryType = 3,
    kRegDwordType = 4,
    kRegMultiSz = 7
};
enum : int32_t { kRegStatusOK = 0, kRegStatusNotFound = 2, kRegStatusNoMoreItems = 259, kRegStatusNotReady = 21 };

class PRegistryData {
public:
    explicit PRegistryData(int32_t type) : type_(type) {}
    virtual ~PRegistryData() = default;
    virtual int32_t GetType() const { return type_; }

private:
    int32_t type_;
};

struct PRegistryDataNone : PRegistryData {
    explicit PRegistryDataNone(const GBuffer& b) : PRegistryData(kRegNoneType), bytes(b) {}
    GBuffer bytes;
};
struct PRegistryDataString : PRegistryData {
    explicit PRegistryDataString(const GString& t) : PRegistryData(kRegSz), text(t) {}
    GString text;
};
struct PRegistryDataBinary : PRegistryData {
    explicit PRegistryDataBinary(const GBuffer& b) : PRegistryData(kRegBinaryType), bytes(b) {}
    GBuffer bytes;
};
struct PRegistryDataInt32 : PRegistryData {
    explicit PRegistryDataInt32(int32_t v) : PRegistryData(kRegDwordType), value(v) {}
    int32_t value;
};
struct PRegistryDataStringTable : PRegistryData {
    PRegistryDataStringTable() : PRegistryData(kRegMultiSz) {}
    GStringArray texts;
};

// A running enumeration of a key's sub-keys or values: the index of the next
// item, the status of the last step, and the latest item's name and data.
class PEnumerate {
public:
    virtual ~PEnumerate() = default;
    virtual int32_t GetIndex() const { return index; }
    virtual void Advance() { ++index; }
    virtual int32_t GetStatus() const { return status; }
    // "More data" (234) counts as success.
    virtual void SetStatus(int32_t s) { status = s == 234 ? 0 : s; }
    virtual GBuffer& GetName() { return name; }
    virtual unsigned char* GetNameBytes() { return name.GetData(); }
    virtual void SetNameSize(int32_t bytes) { name.SetLength(bytes < 0 ? 0 : bytes); }
    virtual GBuffer& GetData() { return data; }
    virtual unsigned char* GetDataBytes() { return data.GetData(); }
    virtual void SetDataSize(int32_t bytes) { data.SetLength(bytes < 0 ? 0 : bytes); }

    int32_t index = 0;
    int32_t status = 0;
    GBuffer name;
    GBuffer data;
    std::vector<std::string> items;  // the names listed when the enumeration began
};

class PEnumerateRegistryKey : public PEnumerate {
public:
    explicit PEnumerateRegistryKey(uint32_t subKeyAccess) : access(subKeyAccess) {}
    uint32_t access;            // the rights the sub-keys are opened with
    int64_t lastWriteTime = 0;  // of the latest sub-key (the store keeps none: 0)
};

class PEnumerateValue : public PEnumerate {
public:
    int32_t type = 0;  // of the latest value
};

class PRegistryKey {
public:
    PRegistryKey() = default;
    PRegistryKey(const GString& root, const GString& path, uint32_t access = 0x20019);
    PRegistryKey(const PRegistryKey& o);
    PRegistryKey(const PRegistryKey& under, const GString& path, uint32_t access);
    bool operator=(const PRegistryKey& o);
    ~PRegistryKey() { Close(); }

    bool Open();
    bool Create(const GString& keyClass = GString(), uint32_t options = 0);
    bool IsOpen() const { return status_ == kRegStatusOK; }
    int32_t GetStatus() const { return status_; }
    void Close();
    const std::string& GetFullPath() const { return full_; }

    std::unique_ptr<PRegistryData> ReadValue(const GString& name);
    bool ReadInt32(const GString& name, int32_t& out);
    bool ReadRaw(const GString& name, GBuffer& data, int32_t& type);
    // The value's bytes into room for size bytes (in: the room, out: the value's size); a
    // value that does not fit is not read. The buffer is emptied on failure.
    bool ReadRaw(const GString& name, GBuffer& data, int32_t& size, int32_t& type);
    // Reads a value of at most limit bytes (below 0: any size); a longer one gives false.
    bool ReadString(const GString& name, GString& out, int32_t limit, int32_t& type);
    bool WriteInt32(const GString& name, int32_t value);
    bool WriteBytes(const GString& name, const GBuffer& bytes, int32_t type);
    bool WriteString(const GString& name, const GString& text, int32_t type = kRegSz);
    // The raw value: its type, and with data its bytes when size (in: room in
    // bytes, out: the value's size) holds them; false when the key is closed,
    // the value is missing or the room is too small (size then tells the need).
    bool QueryValue(const GString& name, int32_t& type, void* data, int32_t& size);
    // Writes size bytes of data as a value of the type.
    bool SetValue(const GString& name, int32_t type, const void* data, int32_t size);
    // The encodings the texts read are decoded with, in turn (the first that
    // decodes the bytes wins); empty, the default: the store's UTF-8, else the
    // platform's code page. Process-wide.
    static GDynamicArray<GEncoding*>& TextEncodings();

    bool BeginKeyEnumeration(uint32_t access);
    bool NextKey(PRegistryKey& out);
    void EndKeyEnumeration() { keyEnumerator.reset(); }
    bool BeginValueEnumeration();
    // The next value (null for a type without a value object); name empty at the end.
    std::unique_ptr<PRegistryData> NextValue(GString& name);
    bool HasMoreValues() const;
    void EndValueEnumeration() { valueEnumerator.reset(); }

    // Splits REG_MULTI_SZ data: UTF-16 when even and ending in four zero bytes.
    static void SplitMultiString(const GBuffer& data, GStringArray& out);

private:
    std::unique_ptr<PRegistryData> MakeData(int32_t type, const GBuffer& bytes);
    GString root_, path_;
    std::string full_;
    uint32_t access_ = 0x20019;
    int32_t status_ = kRegStatusNotReady;
    std::unique_ptr<PEnumerateRegistryKey> keyEnumerator;
    std::unique_ptr<PEnumerateValue> valueEnumerator;
};
