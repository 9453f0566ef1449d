// The link-remapping pipe: it rewrites the file name of every placed image object on its way to
// the consumer into the path-layer name under which the consumer reads the file (copied into a
// destination folder first, or with a local share of a known machine mapped to its server
// share, or empty when the document is exported embedded without link information). The
// exporter's XMP utility interface asks it for the same remapped form of a path.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "aiodl/odlp_aiclass.h"
#include "odl/odl_pipeclass.h"

class ODL_TPipeRemapImageLink : public ODL_TPipe {
 public:
  // env handed over. map and destination are the exporter's (shared, not copied).
  ODL_TPipeRemapImageLink(ODL_TEnvironment* env, ODLP_TAI* exporter, bool dropLinks, bool mapLinkPaths,
                          const std::vector<LinkPathMapEntry>* map, const char* destination, bool copyLinkedFile);
  ~ODL_TPipeRemapImageLink() override;
  void Reset() override;  // forgets the remapped links; the copies made stay known
  const char* ClassName() const override { return "ODL_TPipeRemapImageLink"; }
  const char* Version() const override { return "1.0"; }
  int32_t ObjectImage(uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes, uint32_t request,
                      uint32_t instance, const OfferedDataMode* offered, RequestedDataMode* requested,
                      const ImageHints* hints) override;

  // The remapped text of a path (kind 0: image links and the utility interface's first function,
  // kind 1: its second), computed once and kept; copied into buffer (size bytes, terminated)
  // when one is given.
  void RemapLinkPath(const char* path, char* buffer, int32_t kind, int32_t size);
  // Copies source into folder under its own name and type, once per source; true when the copy
  // exists afterwards. A copy that another source's copy already holds the name of is not made.
  bool CopyLinkedFile(const std::string& source, const std::string& folder);
  const std::map<std::string, std::string>& CopiedFiles() const { return copiedFiles_; }

  // Takes the exporter's current options (each job begins with it).
  void Configure();
  void SetArt(AIArtHandle art) {
    art_ = art;
    refused16Bit = 0;
  }
  uint8_t refused16Bit = 0;

 private:
  struct LinkEntry {
    std::string text;
    uint8_t remapped = 0;
  };
  ODLP_TAI* exporter_;
  AIArtHandle art_ = nullptr;
  bool dropLinks_, mapLinkPaths_, copyLinkedFile_;
  const std::vector<LinkPathMapEntry>* map_;
  const char* destination_;
  std::map<std::string, LinkEntry> imageLinkCache_, xmpLinkCache_;
  std::map<std::string, std::string> copiedFiles_;
};

// The escaping of a share name before it is compared with path-layer names.
std::string EscapeForPfs(const std::string& text);

// A new pipe with one reference, set up from the exporter's options.
ODL_TBase* ODL_TPipeRemapImageLink_Create(ODL_TEnvironment* env, ODLP_TAI* exporter);
// Installs the pipe as the placed-art handler's remapping pipe (the exporter does at its start).
void ODLPAI_InstallRemapPipe();
// The utility interface's link mapper over a pipe.
bool ODLPAI_RemapLinkMapper(void* pipe, const char* path, bool copy, char* buffer, int32_t size);
