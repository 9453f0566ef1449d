// Import of device-link archives: a FilePacker archive that carries one stored device link (its
// link-list entry, table file, companion files and refinement file) from another colour
// database. The stored link is made in this database under the given name and the archived
// files are written into the writable tree under that name; archive entry names never choose
// a path.
#pragma once

#include <cstddef>
#include <cstdint>

class TLibrary;
struct FilePacker;

// Opens the archive, checks that its description begins with the kind text, reads the product
// from it and imports the entries. 0, or -1 with the reason in the message buffer (at most size
// bytes, terminated).
int32_t ImportDeviceLinkArchive(TLibrary *library, const char *archive_path, const char *link_name, const char *kind,
                                char *message, size_t size);
// Imports the entries of an opened archive; with table_only the import ends after the table file.
int32_t ImportDeviceLinkEntries(TLibrary *library, FilePacker *archive, const char *link_name, const char *product,
                                char *message, size_t size, int32_t table_only);

// Imports an ICC device-link profile (for example one made by another colour-management system)
// as a permanent stored device link of the product between the named processes, whose ink
// counts must match the link's channels: its table is sampled from the profile on the
// stored-link grid, written as the link's multi-table file, and the entry goes into the link
// list. 0, or -1 with the reason in the message buffer.
int32_t ImportICCDeviceLink(TLibrary *library, const char *icc_path, const char *product, const char *link_name,
                            const char *source, const char *destination, char *message, size_t size);
