// Start and end of the PDF library per thread: counted starts, the resource folders and
// font-list cache files handed to the library, the lock that serialises the start between
// processes, the loading of the library's function tables, and UTF-8 path objects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pdflib/pdfl.h"

// ------------------------------------------------------------ the library's start entries
// The initialisation record (our layout; size is sizeof the record).
struct PDFLMemCallbacks {
  void* (*allocate)(std::size_t) = nullptr;
  void* (*reallocate)(void*, std::size_t) = nullptr;
  void (*release)(void*) = nullptr;
  std::size_t largestBlock = 0;
};
struct PDFLInitRecord {
  ASUns32 size = 0;
  ASUns32 flags = 0;
  PDFLMemCallbacks memory;
  std::vector<std::u16string> resourceFolders;  // at most kMaxResourceFolders
  std::vector<std::u16string> fontListCaches;   // parallel to resourceFolders
  ASInt32 count = 0;
  std::u16string cmapFolder;
  std::u16string unicodeFolder;
};
inline constexpr std::size_t kMaxResourceFolders = 66;
inline constexpr ASUns32 kPDFLInitFlags = 0x4001;

ASErrorCode PDFLInit(const PDFLInitRecord* record);
void PDFLTerm();

// A function table of the library: its name and version.
struct PDFLTable {
  const char* name;
  ASUns32 version;
};
// The tables in the order of the per-thread record.
enum PDFLTableIndex : int {
  kTabCore,
  kTabAcroSupport,
  kTabPDFLibrary,
  kTabCos,
  kTabPDModel,
  kTabPDFEditRead,
  kTabPDFEditWrite,
  kTabPDSysFont,
  kTabPagePDEContent,
  kTabPDSWrite,
  kTabPDSRead,
  kTabASExtra,
  kTabPDMetadata,
  kTabCount
};
struct PDFLThreadRecord {
  struct Entry {
    const PDFLTable* table = nullptr;
    ASUns32 version = 0;
  } tables[kTabCount];
};
// The extension manager: the table of that name at the version or later, else null.
const PDFLTable* PDFLFindTable(const char* name, ASUns32 version);
// The version a table reports (its own), or 0xFFFFFFFF when it is no table of the library.
ASUns32 PDFLTableVersion(const PDFLTable* table);
const PDFLTable* PDFLGetCoreHFT();
// Allocates the calling thread's record (size must be sizeof(PDFLThreadRecord)); null on failure.
PDFLThreadRecord* PDFLInitThreadLocalData(std::size_t size);

// --------------------------------------------------------------------------- start-up
// null, or the text of the failure.
const char* PDFLIB_Start();
// null, or "PDF library is not initialised and can not be terminated".
const char* PDFLIB_Stop();
int PDFLIB_Terminate();
// The kernel's end of its use of the library: the use count of the calling thread's start is
// cleared and, unless the start was on the common thread, the library is terminated; 0.
inline int PDFL_end() { return PDFLIB_Terminate(); }
void PDFLIB_SetCommonThread();
int PDFLIB_LockInit();  // 0 or the system error number
// The step of the start that takes the named semaphore: the same as PDFLIB_LockInit.
inline int PDFLIB_InitSemaphore() { return PDFLIB_LockInit(); }
void PDFLIB_UnlockInit();
// The calling thread's function-table record; null when the thread has not started.
const PDFLThreadRecord* PDFLIB_ThreadCoreHFT();
// The library's file system for UTF-8 paths, created once; none when the environment
// variable PDFLIBUTF8FS_DISABLE is "1".
ASFileSys PDFLIB_UnicodeFileSys();
inline ASFileSys utf8_file_system() { return PDFLIB_UnicodeFileSys(); }
inline ASFileSys PDFLIB_Utf8FileSystem() { return PDFLIB_UnicodeFileSys(); }
ASPathName utf8_make_path_name(const char* path);

// Resolves a file specification of the path layer ("QX_DAT:[pdf.pdflib.Resource.Cmap]", or a
// plain folder with '\' or '/' separators) to an existing folder. The default resolver takes
// the device from the environment variable of that name; the application installs the one of
// its path layer.
using PDFLIB_PathResolver = bool (*)(const std::string& spec, std::string& folder);
void PDFLIB_SetPathResolver(PDFLIB_PathResolver resolver);
bool PDFLIB_DefaultResolvePath(const std::string& spec, std::string& folder);
// The UTF-8 record of the last successful initialisation of this process (tests, diagnostics).
struct PDFLIB_Resources {
  std::vector<std::string> folders, caches;
  std::string cmapFolder, unicodeFolder;
};
PDFLIB_Resources PDFLIB_LastResources();
// The controller the stream decoders the library runs on this thread report to (null: their
// messages are dropped); the PDF import binds its environment's controller for a job. Returns
// the previous one.
namespace odl {
struct Control;
}
odl::Control* PDFLIB_SetDecodeControl(odl::Control* control);
odl::Control* PDFLIB_DecodeControl();

// Set when an allocation through the library's memory callbacks failed.
bool PDFLIB_OutOfMemory();
