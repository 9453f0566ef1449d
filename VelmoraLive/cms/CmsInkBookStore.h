// The cloud client's colour database: the ink books of a colour-management library, reached
// through the library-handle forms of the colour-management interface, with the CxF3 import
// of downloaded libraries.
#pragma once

#include "InkBookStore.h"
#include "tcms_base.h"

#include <memory>
#include <string>
#include <vector>

namespace VelmoraLive {

class CmsInkBookStore : public InkBookStore {
 public:
  // The store keeps its own reference to the library for its life.
  explicit CmsInkBookStore(TCMSLibraryHandle library) : library_(std::move(library)) {}

  std::string GetCmsDataPath() const override;
  int32_t GetPath(char* buffer, int32_t size, const char* folder, const char* name, const char* extension,
                  const char* tree) override;
  int32_t SearchFile(char* buffer, int32_t size, const char* folder, const char* name, const char* extension) override;
  int32_t ImportCxF3(const char* text, std::size_t size, int32_t kind, char* bookName) override;
  int32_t TIDB_GetBookIdByName(const char* title, std::string& id, int32_t mode) override;
  bool TIDB_BookExists(const char* id) override;
  int32_t TIDB_FlushBookAs(const char* source, const char* newId, const char* title) override;
  int32_t TIDB_FlushBookAsWriteProtected(const char* source, const char* newId, const char* title) override;
  int32_t TIDB_ReplaceBookWriteProtected(const char* source, const char* newId, const char* title) override;
  int32_t TIDB_RemoveBook(const char* id) override;
  int32_t TIDB_CloseBook(const char* id) override;
  int32_t TIDB_SetBookWriteProtected(const char* id, bool on) override;
  int32_t TIDB_GetNumberOfInks(const char* book) override;
  std::vector<std::string> TIDB_BookNames(int32_t kind) override;
  bool TIDB_InkAt(const char* book, int32_t index, std::string& name, double lab[3]) override;
  bool TIDB_Inks(const char* book, std::vector<std::string>& names, std::vector<double>& labs) override;
  int32_t TInk_NrOfToneValues(const char* book, const char* ink) override;
  void* TInk_New(const char* book, const char* ink) override;
  int32_t TCMS_ObjDelete(void* object) override;

  const TCMSLibraryHandle& Library() const { return library_; }

 private:
  TCMSLibraryHandle library_;
};

}  // namespace VelmoraLive
