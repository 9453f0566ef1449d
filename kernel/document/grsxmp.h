// The writer's and reader's use of the job-ticket suite (DOCXMP_*, compositing/docservices.h):
// the ticket of one save is begun before the records are written (a reference context on a new
// ticket), images are noted while writing, and it ends as the serialised packet of record 122.
// Without the suite the record keeps the typed dictionary form.
#pragma once

#include <cstdint>

struct OBJ;

// The builder options the writer passes (32-bit fields in the suite's order).
struct GRS_XMP_OPTIONS {
  std::int32_t pageRangeMode, pageRangeCount, firstPage[100], lastPage[100], unused0, usePageRanges, usedInksOnly,
      coverageArea, unused1, mapReferencePaths, ownFileAsDerivedFrom, skipTechnicalInks, createDateNow, roundScreens,
      shortDesignerNames, includeSecondTree, drumvexVersion, exportMode, unused2, skipOmaskInks, mergeSourceMetadata,
      referenceFilter;
};

// False when the suite is absent.
bool GRS_xmp_begin(OBJ* document, const GRS_XMP_OPTIONS& options);
// The two halves of GRS_xmp_begin: the ticket (slot 1), which the writer makes the document's
// while it broadcasts message 600, then the reference context on it (slot 11).
bool GRS_xmp_create(OBJ* document, const GRS_XMP_OPTIONS& options);
void GRS_xmp_begin_references();
// The ticket of the save under way (the suite's metadata object), or null.
void* GRS_xmp_ticket();
void GRS_xmp_note_file(const char* path);
// The packet (the caller frees it with free; null when none was begun); ends the ticket.
bool GRS_xmp_end(char** text, std::int32_t* size);
void GRS_xmp_abandon();

// Whether a record-122 text is an XMP packet rather than a typed dictionary.
bool GRS_is_xmp_packet(const char* text);
// Reading: keeps the packet as the document's and takes its version number (slot 9) when the
// suite is there.
void GRS_xmp_read_packet(OBJ* document, const char* packet);
