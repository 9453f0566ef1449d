// Mac resource forks: the header, the resource map with its type list, the
// references of each type and the resource data, read lazily from a stream that
// holds the fork's bytes (big-endian numbers). Every position and count read is
// checked against the stream: a fork that points past its end raises
// GSimpleException 2453 ("Unexpected end of data"), now and on every later call.
//
// On this platform forks usually travel as AppleDouble files ("._name" beside
// the file, or a file of its own); GOpenAppleDoubleResourceFork finds the fork
// inside one.
#pragma once

#include "foundation/GDict.h"
#include "foundation/GInStream.h"

struct GMacResourceHeader {
    int32_t state = 1;  // 1 not read, 2 read, 0 reading failed
    uint32_t dataOffset = 0, dataLength = 0, mapOffset = 0, mapLength = 0;
};

struct GMacResourceMapInfo {
    int32_t state = 1;
    uint32_t typeListStart = 0, nameListStart = 0;
    uint16_t typeCount = 0;  // stored value + 1 (16 bits)
};

struct GMacResourceType {
    uint32_t typeCode = 0;  // the four bytes as stored
    int32_t resourceCount = 0;
    uint32_t referenceListStart = 0;
};

struct GMacResourceEntry {
    int16_t id = 0;
    GBuffer name;
    uint32_t dataOffset = 0;  // first data byte, after the length word
    uint32_t dataLength = 0;
    const GBuffer& GetName() const { return name; }
    bool operator==(const GMacResourceEntry& o) const
    {
        return id == o.id && dataOffset == o.dataOffset && dataLength == o.dataLength && name == o.name;
    }
};

class GMacResourceFork {
public:
    explicit GMacResourceFork(GInStream* stream);  // adopts the stream
    explicit GMacResourceFork(const GInStream& stream);
    GMacResourceFork(const GMacResourceFork& o);
    GMacResourceFork& operator=(const GMacResourceFork&) = delete;
    ~GMacResourceFork();

    const GMacResourceHeader& GetHeader();
    const GMacResourceMapInfo& GetMapInfo();
    int32_t GetTypeCount();
    GMacResourceType GetType(int32_t index);
    // typeCode as a native number ('POST' = 0x504F5354); an empty record when absent.
    GMacResourceType FindType(uint32_t typeCode);
    GMacResourceEntry GetEntry(const GMacResourceType& type, int32_t index);
    // The reader's other names of the map and of a type's entries.
    const GMacResourceMapInfo& GetMap() { return GetMapInfo(); }
    GMacResourceEntry GetReference(const GMacResourceType& type, int32_t index) { return GetEntry(type, index); }
    GMacResourceEntry FindEntry(const GMacResourceType& type, int32_t id);
    GMacResourceEntry GetEntry(uint32_t typeCode, int32_t index);
    GMacResourceEntry FindEntry(uint32_t typeCode, int32_t id);
    bool operator==(GMacResourceFork& o);
    int64_t SeekTo(int64_t position);

private:
    void ReadExact(int64_t position, int32_t count, GBuffer& out);
    GInStream* stream_;
    GMacResourceHeader header_;
    GMacResourceMapInfo map_;
};

// The reader of a fork under its other name.
using GMacResourceForkReader = GMacResourceFork;

void GMacResourceEntryToDict(const GMacResourceEntry& entry, GStringStringDict& dict);
void GMacResourceEntryFromDict(GMacResourceEntry& entry, const GStringStringDict& dict);

// The resource fork held in an AppleDouble (or AppleSingle) stream: a stream of
// the fork's bytes (adopting source), or null when the stream holds no fork.
// A damaged entry table raises GSimpleException 2453.
GInStream* GOpenAppleDoubleResourceFork(GInStream* source);
