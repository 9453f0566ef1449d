// Update of a colour-management data tree from another: the steps that carry files of the read
// tree of a source library into the read tree of a destination library (layout database files,
// test images, illuminants). Each step writes one line per file to standard output ("+ - "
// done, "- - " skipped or failed).
//
// A file is copied to a temporary name beside its target and renamed over it, so a step cut
// short at any file leaves every target either old or new and complete; the copy keeps the
// source's modification time, so a step run again finds nothing newer and copies nothing.
#pragma once

#include "tcms_base.h"

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

// The two libraries of an update, the source first.
struct TCMSLibraryPair {
    TCMSLibraryHandle source;
    TCMSLibraryHandle destination;
};

// The file-status call on a path; 0, or non-zero when the file has no status.
int32_t TCMS_GetFileStatus(const char *path, struct stat *status);

// The names of the regular files of the read tree's folder tim.
// TCMSLibrary::ListTestImages(h)
// The *.ill files of the read tree's folder cmn, with their extension.
// TCMSLibrary::ListIlluminants(h)
// Those of the layout database files of cmn that the library has in either tree, in the order
// "calib.res", "gradation.res", "location.res", "page.res", "pattern.res", "spectros.res",
// "table.res".
std::vector<std::string> ListLayoutDbFiles(TCMSLibraryHandle h);

// The books of a tree ("r" or "w"): the ids named by its position files idb/cb_<book>_pos.res
// (unescaped).
// TCMSLibrary::ListInkBooks(h, tree)
// Deletes the lock files (*.lock) of a folder of the writable tree, one line each. 0.
// TCMSLibrary::RemoveLocks(h, folder)
// Copies one book's ink-group files, position file and colour folder from a tree of the source
// into the same tree of the destination. 0 or -1.
int32_t CopyInkBookFiles(TCMSLibraryHandle source, TCMSLibraryHandle destination, const char *book, const char *tree);
// Adds the inks of the source's book to the destination's book of the same name (grown to the
// source's size, never made smaller): an ink whose name is there already is kept unless
// replace is set; an ink whose place is taken goes to the first free place. 0.
// TCMSLibrary::MergeInkBook(source, destination, book, replace)
// Books of a tree of the source: a book the destination lacks is copied; one it has is merged
// when the tree is "w"; the colour-standards book "wqz1000c" of the read tree is copied when
// the source's is newer. 0; -1 when a path of that book's colour files cannot be built.
int32_t TCMS_UpdateInkBooks(TCMSLibraryPair pair, const char *tree, int32_t replace);

// Each copies the files of its list that the destination lacks or holds in an older form
// (modification time earlier than the source's). 0; 0 at once when either handle is empty.
int32_t TCMS_UpdateLayoutDbFiles(TCMSLibraryPair pair);
int32_t TCMS_UpdateTestImages(TCMSLibraryPair pair);
int32_t TCMS_UpdateIlluminants(TCMSLibraryPair pair);

// Removes the registrations of the built-in processes from the destination's writable process
// list (cmn/qxcms_proc.res), lowering the counts of "proc_global" (never below 0), and copies
// the source's read-tree process list over the destination's unless it is older. 0; -1 when
// the writable list cannot be opened or a read-tree path cannot be built.
int32_t TCMS_UpdateDefaultProcessList(TCMSLibraryPair pair);

// Names the product "drvxu" in place of "drvxdw" and "drvxr" (items cms_product and cms_prod)
// in the destination's process list. 0; -1 when the list is missing or cannot be opened.
int32_t TCMS_UpdateProductOfProfiles(TCMSLibraryPair pair);

// Adds every ink of one book of the library to another from a start position on (the next
// free place after each ink; one more page when the book is full). An ink whose name is there
// already is kept unless replace is set. 0 or -1.
// TCMSLibrary::AddInksOfBook(h, book_to_read, book_to_fill, page, column, row, replace)
// Appends the inks of one book of the destination library to another after its last ink
// (one page more when it is full). 0; -1 (reported); 0 at once without destination.
// TCMSLibrary::TIDB_MergeBooks(pair, source_book, destination_book, replace)
// The same on the process-wide library.
int32_t TIDB_MergeBooks(const char *source_book, const char *destination_book, int32_t replace);

// Carries the source's processes (other than the built-in ones) that the destination lacks
// into the destination's writable process list, through a transfer file in the destination's
// writable folder cmn that is removed afterwards. 0; 0 at once when either handle is empty.
int32_t TCMS_UpdateProfiles(TCMSLibraryPair pair);

// The names of the link files (*.pl) of a product's folder of a tree, without extension.
// TCMSLibrary::ListLinkFiles(h, tree, product)
// Merges the link lists of the products drvxr and drvxdw into that of drvxu (topics drvxu
// lacks) and copies their link files into drvxu's folders. 0; -1 for an empty destination, a
// missing or unopenable link list, or a folder that can be neither found nor made.
int32_t TCMS_UpdateProductLinkLists(TCMSLibraryPair pair);

// Carries the source's stored links (with their table files) of the 16 known products into
// the destination through a transfer archive per product, with a "+ - " or "- - " line per
// link. The links of this library export no archives yet, so every link is reported and left
// out. 0; 0 at once when either handle is empty.
int32_t TCMS_UpdateProfileLinks(TCMSLibraryPair pair);
// Carries the source's strategies into the destination; strategies cannot be opened by this
// library yet, so each is reported ("load failed") and left out. 0.
int32_t TCMS_UpdateStrategies(TCMSLibraryPair pair);
