// Font info cache files: a registry opened on any text reads the records its
// header admits and nothing else; every record read writes back as a
// dictionary that reads back to the same record.
#include <cstdint>
#include <fstream>
#include <string>

#include "fontdb/GFFileManager.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::map<std::string, std::string>> dicts;
  GFReadCacheText(text, dicts);
  qxfuzz::Check(dicts.size() <= size / 10 + 1, "dictionaries come from the text");
  std::string path = qxfuzz::ScratchDir() + "/cache.dat";
  std::ofstream(path, std::ios::binary).write(text.data(), std::streamsize(text.size()));
  GPathName p;
  p.SetFileSystemPath(path);
  GFFileManager manager(p);
  manager.ReadAllCacheRecords();
  for (const GFFileInfoRef& r : manager.GetAllRecords()) {
    qxfuzz::Check(!r->IsPresent(), "records of the cache are absent until a scan sees them");
    std::vector<std::pair<std::string, std::string>> d;
    r->WriteTo(d);
    std::string again;
    GFWriteCacheDict(d, again);
    std::vector<std::map<std::string, std::string>> back;
    qxfuzz::Check(GFReadCacheText(again, back) && back.size() == 1, "a written record reads back");
    GFFileInfoCached copy;
    copy.ReadFrom(back[0]);
    qxfuzz::Check(copy.path == r->path && copy.names == r->names && copy.kind == r->kind &&
                      copy.collectionIndex == r->collectionIndex && copy.isCIDFont == r->isCIDFont,
                  "a record keeps its values through the cache");
  }
  return 0;
}
