#include "CmsInkBookStore.h"

#include "ZRCxF_Import.h"
#include "idb_ink.h"
#include "tidb_base.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace VelmoraLive {

std::string CmsInkBookStore::GetCmsDataPath() const { return TCMSLibrary::TCMS_LibraryGetCMSRoot(library_); }

// The client's files have fixed names; they are used as they are.
int32_t CmsInkBookStore::GetPath(char* buffer, int32_t size, const char* folder, const char* name,
                                 const char* extension, const char* tree) {
  return TCMSLibrary::TCMS_LibraryGetPath(library_, buffer, size, folder, name, extension, tree, false, nullptr);
}

int32_t CmsInkBookStore::SearchFile(char* buffer, int32_t size, const char* folder, const char* name,
                                    const char* extension) {
  return TCMSLibrary::TCMS_LibrarySearchFile(library_, buffer, size, folder, name, extension, false, nullptr);
}

// A failed import leaves its temporary book behind in the ink database; the store removes it,
// so that nothing of a failed download stays (the temporary names that were books before the
// import are left alone).
int32_t CmsInkBookStore::ImportCxF3(const char* text, std::size_t size, int32_t kind, char* bookName) {
  if (!text || !bookName) return -1;
  auto temporaryNames = [this] {
    std::vector<std::string> names;
    for (int i = 0; i <= 100; ++i) {
      const std::string name = "_tmp" + std::to_string(i) + "_";
      if (TCMSLibrary::TIDB_BookExists(library_, name.c_str())) names.push_back(name);
    }
    return names;
  };
  try {
    const std::vector<std::string> before = temporaryNames();
    const int32_t result = ZRCXF_Import_From_String(library_, std::string_view(text, size), kind, bookName);
    if (result != 0) {
      for (const std::string& name : temporaryNames())
        if (std::find(before.begin(), before.end(), name) == before.end())
          TCMSLibrary::TIDB_RemoveBook(library_, name.c_str());
    }
    return result;
  } catch (const std::exception&) {  // no memory for the names of the temporary books
    return -1;
  }
}

// The colour database's own mapping: mode 2 the stored CxF3 book whose display name is the
// title; other modes first the fixed standard id of a classic book title. The title itself
// when no book bears it (or the database cannot answer).
int32_t CmsInkBookStore::TIDB_GetBookIdByName(const char* title, std::string& id, int32_t mode) {
  id = title ? title : "";
  char found[256] = {};
  if (title && TCMSLibrary::TIDB_GetBookIdByName(library_, title, found, mode) == 0) id = found;
  return 0;
}

bool CmsInkBookStore::TIDB_BookExists(const char* id) { return TCMSLibrary::TIDB_BookExists(library_, id); }

int32_t CmsInkBookStore::TIDB_FlushBookAs(const char* source, const char* newId, const char* title) {
  if (!TCMSLibrary::TIDB_BookExists(library_, source)) return -1;
  const int32_t r = TCMSLibrary::TIDB_FlushBookAs(library_, source, newId, title, nullptr, nullptr);
  return r == 0 ? 0 : (r == -1 ? -2 : r);
}

int32_t CmsInkBookStore::TIDB_FlushBookAsWriteProtected(const char* source, const char* newId, const char* title) {
  if (!TCMSLibrary::TIDB_BookExists(library_, source)) return -1;
  const int32_t r = TCMSLibrary::TIDB_FlushBookAsWriteProtected(library_, source, newId, title);
  return r == 0 ? 0 : (r == -1 ? -2 : r);
}

int32_t CmsInkBookStore::TIDB_ReplaceBookWriteProtected(const char* source, const char* newId, const char* title) {
  if (!TCMSLibrary::TIDB_BookExists(library_, source)) return -1;
  const int32_t r = TCMSLibrary::TIDB_ReplaceBookWriteProtected(library_, source, newId, title);
  return r == 0 ? 0 : (r == -1 ? -2 : r);
}

int32_t CmsInkBookStore::TIDB_RemoveBook(const char* id) { return TCMSLibrary::TIDB_RemoveBook(library_, id); }
int32_t CmsInkBookStore::TIDB_CloseBook(const char* id) { return TCMSLibrary::TIDB_CloseBook(library_, id); }

int32_t CmsInkBookStore::TIDB_SetBookWriteProtected(const char* id, bool on) {
  return TCMSLibrary::TIDB_SetWriteProtected(library_, id, on);
}

int32_t CmsInkBookStore::TIDB_GetNumberOfInks(const char* book) {
  return TCMSLibrary::TIDB_GetNrOfObjects(library_, book);
}

std::vector<std::string> CmsInkBookStore::TIDB_BookNames(int32_t kind) {
  std::vector<std::string> out;
  int32_t state = 0;
  for (const char* b = TCMSLibrary::TIDB_NextBookName(library_, &state, kind); b;
       b = TCMSLibrary::TIDB_NextBookName(library_, &state, kind))
    out.emplace_back(b);
  return out;
}

bool CmsInkBookStore::TIDB_InkAt(const char* book, int32_t index, std::string& name, double lab[3]) {
  if (index < 0) return false;
  int32_t state = 0;
  for (int32_t i = 0;; ++i) {
    TObj* o = TCMSLibrary::TIDB_ListObjectsOfBook(library_, book, &state);
    if (!o) return false;
    if (i == index) {
      const TInk* ink = dynamic_cast<const TInk*>(o);
      const char* n = nullptr;
      ::TInk_GetNames(ink, nullptr, &n);
      name = n ? n : "";
      const bool ok = ink && ::TInk_GetLab(ink, lab) == 0;
      ::TCMS_ObjDelete(o);
      return ok;
    }
    ::TCMS_ObjDelete(o);
  }
}

// One walk over the book: each object is copied once. An object that is no ink or has no Lab
// values is left out and the walk goes on.
bool CmsInkBookStore::TIDB_Inks(const char* book, std::vector<std::string>& names, std::vector<double>& labs) {
  names.clear();
  labs.clear();
  if (!book || !TCMSLibrary::TIDB_BookExists(library_, book)) return false;
  int32_t state = 0;
  for (TObj* o = TCMSLibrary::TIDB_ListObjectsOfBook(library_, book, &state); o;
       o = TCMSLibrary::TIDB_ListObjectsOfBook(library_, book, &state)) {
    const TInk* ink = dynamic_cast<const TInk*>(o);
    const char* n = nullptr;
    double lab[3];
    if (ink && ::TInk_GetNames(ink, nullptr, &n) == 0 && ::TInk_GetLab(ink, lab) == 0) {
      names.emplace_back(n ? n : "");
      labs.insert(labs.end(), lab, lab + 3);
    }
    ::TCMS_ObjDelete(o);
  }
  return true;
}

int32_t CmsInkBookStore::TInk_NrOfToneValues(const char* book, const char* ink) {
  TInk* i = TCMSLibrary::TInk_New(library_, book, ink);
  if (!i) return -1;
  int32_t n = -1;
  if (::TInk_GetNrOfToneValues(i, &n) != 0) n = -1;
  ::TCMS_ObjDelete(i);
  return n;
}

void* CmsInkBookStore::TInk_New(const char* book, const char* ink) {
  return static_cast<TObj*>(TCMSLibrary::TInk_New(library_, book, ink));
}

int32_t CmsInkBookStore::TCMS_ObjDelete(void* object) { return ::TCMS_ObjDelete(static_cast<TObj*>(object)); }

}  // namespace VelmoraLive
