// Device-link refinement store of a colour database: refinements are files "<name>.devlinkref"
// (version 1) or "<name>.dlr" (version 2) in the folder "devlinkref" of the writable tree; the
// store finds, lists, loads, saves and deletes them. Every refinement it hands out belongs to
// the caller.
#pragma once

#include "tobj.h"

#include <cstdint>
#include <string>
#include <vector>

class TDevLinkRefinement;

class TDevLinkRefinementFactory : public TCMSObjFac {
public:
    explicit TDevLinkRefinementFactory(TLibrary *library) { SetLibrary(library); }

    // A new refinement for the ink set (with a copy of the matrix when given); null when the
    // ink set is unknown or has fewer than four inks.
    TDevLinkRefinement *New(int32_t inkSet, const int32_t *matrix) const;
    // The stored refinement of that name (the "devlinkref" file first, then "dlr"); null when
    // there is none or it does not read.
    TDevLinkRefinement *Load(const char *name) const;
    // A four-ink refinement (version 1.0, ink set 0) read from a colour mixer file at that
    // full path; null when the file does not read or declares other counts.
    TDevLinkRefinement *LoadColorMixer(const char *path) const;
    // The refinement a process link names, for a link whose destination prints that many inks:
    // null when there is none, it does not read, or it corrects another number of inks (the
    // link then works without refinement).
    TDevLinkRefinement *LoadForLink(const char *name, int32_t destinationInks) const;
    // Writes the refinement under its own extension; the old file is replaced only by a
    // complete new one. 0 or -1.
    int32_t Save(const TDevLinkRefinement &refinement, const char *name) const;
    // 0 after deleting the file; -1 when no readable refinement of that name exists.
    int32_t Remove(const char *name) const;
    // Names of the stored refinements of ink set 0 / of an ink set (negative: all); the lists
    // stay valid until the next call of the same operation.
    const std::vector<std::string> &GetCMYKNames(int32_t *count);
    const std::vector<std::string> &GetNames(int32_t inkSet, int32_t *count);
    // The path of a refinement file; empty when it cannot be built.
    std::string FilePath(const char *name, const char *extension) const;

private:
    void List(int32_t inkSet, std::vector<std::string> &out) const;

    // The results of the last GetCMYKNames and GetNames with their counts.
    std::vector<std::string> cmykNames;
    int32_t cmykNameCount = 0;
    std::vector<std::string> names;
    int32_t nameCount = 0;
};
