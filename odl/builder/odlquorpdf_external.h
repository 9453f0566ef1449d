// External objects of the stream: a placed page of another file becomes a reference to an
// external library definition of the kernel document (the producer then skips its content);
// the document's own file is refused as "Recursive Reference" ("RECREF").
#pragma once

#include <cstdint>
#include <vector>

#include "odl/odl_types.h"

struct INK;
struct OBJ;
class ODL_TQUORPDF;

class ODLQUORPDF_ExternalHandler {
 public:
  explicit ODLQUORPDF_ExternalHandler(ODL_TQUORPDF& builder) : builder_(builder) {}
  // The settings of the job, fixed when the job starts: external objects kept, their trace,
  // the native mode and PDF files accepted. Until a job starts the handler follows the
  // builder's options as they are.
  void Start(bool keepExternal, bool trace, bool native, int32_t acceptPdf);
  // -1 placed (or dropped), 0 refused (the content follows in the stream).
  int32_t ObjectExternal(const char* name, int32_t logicalPage, int32_t physicalPage, const ColorantRemap* remap);
  // The ink map of a remap onto a library's inks (native rules with native set): false when it
  // is invalid. Exposed for tests.
  bool InkMap(const ColorantRemap* remap, INK* const* libraryInks, int32_t count, bool native,
              std::vector<INK*>* map) const;

 private:
  void Trace(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  bool Tracing() const;
  bool KeepExternal() const;
  bool Native() const;
  int32_t AcceptPdf() const;
  ODL_TQUORPDF& builder_;
  bool started_ = false;
  bool keepExternal_ = true, trace_ = false, native_ = true;
  int32_t acceptPdf_ = 0;
};

// The handler under the name the builder's external-object interface gives it.
using ExternalObjectHandler = ODLQUORPDF_ExternalHandler;
