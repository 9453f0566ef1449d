// Test double of the colour database for the cloud client: data trees in a folder, ink books
// as two files each: "<root>/w/books/<id>.book" (title, kind, protection and ink names, one
// "key=value" line each) and "<id>.cxf" beside it (the book's CxF3 text). The
// CxF3 import reads the document with the real CxF3 binding and counts its spot inks (the
// sets of the spot-ink characterisation block, else the objects).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "InkBookStore.h"

namespace qxtest {

struct StoredBook {
  std::string title;
  int kind = 0;
  bool writeProtected = false;
  std::vector<std::string> inks;
  std::string cxf3;
};

class FolderInkBookStore : public VelmoraLive::InkBookStore {
 public:
  explicit FolderInkBookStore(const std::string& root);

  std::string GetCmsDataPath() const override { return root_; }
  int32_t GetPath(char* buffer, int32_t size, const char* folder, const char* name, const char* extension,
                  const char* tree) override;
  int32_t SearchFile(char* buffer, int32_t size, const char* folder, const char* name, const char* extension) override;
  int32_t ImportCxF3(const char* text, std::size_t size, int32_t kind, char* bookName) override;
  int32_t TIDB_GetBookIdByName(const char* title, std::string& id, int32_t mode) override;
  bool TIDB_BookExists(const char* id) override;
  int32_t TIDB_FlushBookAs(const char* source, const char* newId, const char* title) override;
  // The stored book is replaced only once the new one is written, as the colour database does.
  int32_t TIDB_ReplaceBookWriteProtected(const char* source, const char* newId, const char* title) override {
    return TIDB_FlushBookAs(source, newId, title);
  }
  int32_t TIDB_RemoveBook(const char* id) override;
  int32_t TIDB_CloseBook(const char* id) override;
  int32_t TIDB_SetBookWriteProtected(const char* id, bool on) override;
  int32_t TIDB_GetNumberOfInks(const char* book) override;
  std::vector<std::string> TIDB_BookNames(int32_t kind) override;
  bool TIDB_InkAt(const char* book, int32_t index, std::string& name, double lab[3]) override;
  int32_t TInk_NrOfToneValues(const char* book, const char* ink) override;
  void* TInk_New(const char* book, const char* ink) override;
  int32_t TCMS_ObjDelete(void* object) override;

  // Test helpers.
  bool ReadBook(const std::string& id, StoredBook& out, bool withText = true) const;
  bool WriteBook(const std::string& id, const StoredBook& book, bool withText = true) const;
  std::vector<std::string> AllBooks() const;          // every book id, sorted
  std::string BookPath(const std::string& id) const;  // the header file
  std::string TextPath(const std::string& id) const { return root_ + "/w/books/" + id + ".cxf"; }
  std::string CacheFilePath() const { return root_ + "/w/velmoraLIVE/VelmoraLiveCache.res"; }
  // Classic standard book titles and their fixed ids (mode 0 of TIDB_GetBookIdByName).
  std::map<std::string, std::string> classicBooks;
  bool failFlush = false;
  bool parseCxF3 = true;  // false: the import only counts "<cc:Object " (benchmarks of the transport)
  int imports = 0;

 private:
  bool WriteHeader(const std::string& id, const StoredBook& book) const;
  bool ReadTitleAndKind(const std::string& id, std::string& title, int& kind) const;
  bool ShareText(const std::string& from, const std::string& to) const;
  std::string root_;
};

}  // namespace qxtest
