// What the cloud client needs of the colour database it works on: the place of its cache
// file in the data trees, the CxF3 import of a downloaded library into a temporary ink book,
// and the ink database's books.
//
// The colour-management facade (TCMSLibrary with its TIDB_ operations, TInk_ functions and
// the CxF3 import ZRCXF_Import_From_String) will implement this interface; each member names
// the operation it stands for. Until that facade is wired in, callers (and the tests) supply
// their own implementation. A handle is a shared reference that may be empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace VelmoraLive {

class InkBookStore {
 public:
  virtual ~InkBookStore() = default;

  // TCMSLibrary::GetCmsDataPath: the colour-management data folder of the library.
  virtual std::string GetCmsDataPath() const = 0;
  // TCMSLibrary::GetPath: folder/name.extension in tree "w" (writable) or "r" (read) into buffer
  // of size bytes; 0, or -1 when the path does not fit.
  virtual int32_t GetPath(char* buffer, int32_t size, const char* folder, const char* name, const char* extension,
                          const char* tree) = 0;
  // TCMSLibrary::SearchFile: the file in the writable tree, else the read tree; 0 with its path,
  // -1 when no path can be built, -2 when it is in neither tree.
  virtual int32_t SearchFile(char* buffer, int32_t size, const char* folder, const char* name,
                             const char* extension) = 0;

  // ZRCXF_Import_From_String: reads the CxF3 document (size bytes of text) and imports its
  // spot colours, with the spot-ink characterisation and colour-standards blocks, into a new
  // temporary ink book of the given kind, whose name ("_tmp%d_") it writes into bookName
  // (256 bytes). 0 on success; -1 when the import fails; the reader's positive code when the
  // text is no readable CxF3 document (bookName untouched). Nothing is left behind on failure.
  virtual int32_t ImportCxF3(const char* text, std::size_t size, int32_t kind, char* bookName) = 0;

  // TCMSLibrary::TIDB_GetBookIdByName: mode 2 the id of the stored CxF3 book bearing the title,
  // other modes first the fixed id of a classic standard book title; the title itself when none.
  virtual int32_t TIDB_GetBookIdByName(const char* title, std::string& id, int32_t mode) = 0;
  virtual bool TIDB_BookExists(const char* id) = 0;
  // Stores the source book's content as the book newId with the display name title; 0 on
  // success, -1 when the source does not exist or newId is refused, another value on failure.
  virtual int32_t TIDB_FlushBookAs(const char* source, const char* newId, const char* title) = 0;
  // TIDB_FlushBookAs for a book that is write-protected next: a store that can writes the
  // new book protected at once (the files are those the protection afterwards would leave),
  // so that it is not written twice. The default stores it as TIDB_FlushBookAs does.
  virtual int32_t TIDB_FlushBookAsWriteProtected(const char* source, const char* newId, const char* title) {
    return TIDB_FlushBookAs(source, newId, title);
  }
  // TIDB_FlushBookAsWriteProtected onto the stored book newId, which a store that can replaces
  // only once the new book is written, so that a book that cannot be stored leaves the old one
  // as it was. The default removes the old book first.
  virtual int32_t TIDB_ReplaceBookWriteProtected(const char* source, const char* newId, const char* title) {
    if (TIDB_BookExists(newId)) TIDB_RemoveBook(newId);
    return TIDB_FlushBookAsWriteProtected(source, newId, title);
  }
  virtual int32_t TIDB_RemoveBook(const char* id) = 0;  // 0, -1 when there is no such book
  virtual int32_t TIDB_CloseBook(const char* id) = 0;
  virtual int32_t TIDB_SetBookWriteProtected(const char* id, bool on) = 0;
  virtual int32_t TIDB_GetNumberOfInks(const char* book) = 0;  // -1 when there is no such book
  // TIDB_NextBookName walked to its end: the ids of the stored books of a kind (0 all,
  // 1 colour books, 2 the books the CxF3 import made), collected before anything is removed.
  virtual std::vector<std::string> TIDB_BookNames(int32_t kind) = 0;

  // TIDB_ListObjectsOfBook with TInk_GetNames and TInk_GetLab: the name and Lab values of the
  // ink at index of the book; false after the last ink or for an unknown book.
  virtual bool TIDB_InkAt(const char* book, int32_t index, std::string& name, double lab[3]) = 0;
  // The names and Lab values (three a name) of the book's inks in its order, the book walked
  // once; false for an unknown book. The default asks TIDB_InkAt for each index; a store whose
  // books are walked from their start overrides it, so that a listing is not quadratic.
  virtual bool TIDB_Inks(const char* book, std::vector<std::string>& names, std::vector<double>& labs) {
    names.clear();
    labs.clear();
    std::string name;
    double lab[3];
    for (int32_t i = 0; TIDB_InkAt(book, i, name, lab); ++i) {
      names.push_back(name);
      labs.insert(labs.end(), lab, lab + 3);
    }
    return !names.empty() || TIDB_GetNumberOfInks(book) >= 0;
  }
  // TInk_New with TInk_GetNrOfToneValues: the number of tone values of the ink, -1 without it.
  virtual int32_t TInk_NrOfToneValues(const char* book, const char* ink) = 0;
  // TInk_New: a new ink object of the book, deleted with TCMS_ObjDelete; null without it.
  virtual void* TInk_New(const char* book, const char* ink) = 0;
  virtual int32_t TCMS_ObjDelete(void* object) = 0;
};

using LibraryHandle = std::shared_ptr<InkBookStore>;

}  // namespace VelmoraLive
