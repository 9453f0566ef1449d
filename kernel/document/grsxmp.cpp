// The writer's ticket of one save and the reader's packet, through the job-ticket suite.
#include "document/grsxmp.h"

#include <cstdlib>
#include <cstring>

#include "compositing/docservices.h"
#include "model/quor_docobj.h"

namespace {

// State of the one save that can be under way: the context is opened on meta, so it has to end
// before meta is disposed of.
struct Save {
  void* meta = nullptr;
  void* context = nullptr;
} gSave;

void* AsPointer(std::intptr_t v) { return reinterpret_cast<void*>(v); }

}  // namespace

bool GRS_xmp_create(OBJ* document, const GRS_XMP_OPTIONS& options) {
  // Drops a ticket still held from an earlier save, which the assignment to gSave.meta would
  // otherwise leak.
  GRS_xmp_abandon();
  if (!DOCXMP_acquire(nullptr)) return false;
  gSave.meta = AsPointer(DOCXMP_CreateForDocument(document, const_cast<GRS_XMP_OPTIONS*>(&options)));
  return gSave.meta != nullptr;
}

void GRS_xmp_begin_references() {
  // Does nothing without a ticket or with a context already open, so a repeated call cannot lose
  // the first context.
  if (gSave.meta && !gSave.context) gSave.context = AsPointer(DOCXMP_BeginReferences(gSave.meta));
}

bool GRS_xmp_begin(OBJ* document, const GRS_XMP_OPTIONS& options) {
  if (!GRS_xmp_create(document, options)) return false;
  GRS_xmp_begin_references();
  return true;
}

void* GRS_xmp_ticket() { return gSave.meta; }

void GRS_xmp_note_file(const char* path) {
  if (gSave.context) DOCXMP_AddImageReference(gSave.context, path);
}

bool GRS_xmp_end(char** text, std::int32_t* size) {
  *text = nullptr;
  *size = 0;
  if (!gSave.meta) return false;
  // The context ends while its ticket still exists; both pointers are then cleared, so a later
  // GRS_xmp_abandon finds nothing to release twice.
  if (gSave.context) DOCXMP_EndReferences(gSave.context);
  gSave.context = nullptr;
  DOCXMP_Serialize(gSave.meta, size, text);
  DOCXMP_Dispose(gSave.meta);
  gSave.meta = nullptr;
  // False also when serialising gave no text; the ticket is gone either way.
  return *text != nullptr;
}

void GRS_xmp_abandon() {
  if (gSave.context) DOCXMP_EndReferences(gSave.context);
  if (gSave.meta) DOCXMP_Dispose(gSave.meta);
  gSave = Save{};
}

bool GRS_is_xmp_packet(const char* text) {
  if (!text) return false;
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
  return std::strncmp(text, "<?xpacket", 9) == 0 || std::strncmp(text, "<x:xmpmeta", 10) == 0;
}

void GRS_xmp_read_packet(OBJ* document, const char* packet) {
  if (!document || !packet) return;
  // Stored before the suite is tried, so the document keeps the packet even when the suite is
  // absent or parsing fails.
  DOC_set_metadata_packet(document, packet, std::strlen(packet));
  if (!DOCXMP_acquire(nullptr)) return;
  // The length travels as a pointer-sized first argument and counts the terminating null: 500
  // characters pass 501.
  void* meta = AsPointer(
      DOCXMP_Parse(AsPointer(static_cast<std::intptr_t>(std::strlen(packet) + 1)), const_cast<char*>(packet)));
  if (!meta) return;
  // The creation date is kept as the document's, the version as its revision.
  char date[128];
  if (META_get_text(meta, date)) DOC_set_property(document, "XMP", "CreateDate", date);
  std::int32_t version = 0;
  if (META_get_number(meta, &version)) DOC_set_revision(document, version);
  DOCXMP_Dispose(meta);
}
