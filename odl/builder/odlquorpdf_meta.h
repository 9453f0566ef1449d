// The job metadata of the document builder: the native version, creator and page sizes of the
// job's metadata, the document's descriptive fields, the inks of the metadata's ink list (which
// the palettes index), the ink parameters they lend to colorants (INKSFROMXMP) and the ink
// types completed at the end of the job.
#pragma once

#include <string>
#include <cstdint>

class ODL_TQUORPDF;
class XMPJobMeta;
struct INK;

// JobInfo "XMP": the metadata object (kind 7, lent) or its packet as text (kinds 3 and 4).
void ODLQUORPDF_JobInfoXmp(ODL_TQUORPDF* builder, const void* value, int32_t kind);
void ODLQUORPDF_EvaluateXmp(ODL_TQUORPDF* builder, XMPJobMeta& meta);
// Registers the inks of the metadata's ink list; false without an ink list.
bool ODLQUORPDF_InksFromXmp(ODL_TQUORPDF* builder, XMPJobMeta& meta, bool documentPresent);
// Whether an ink of the metadata answers for the ink (with INKSFROMXMP); a match by name lends
// its parameters to the ink by the creator kind.
bool ODLQUORPDF_InkFromXmp(ODL_TQUORPDF* builder, INK* ink);
// At the last end of the job: the ink types and printing methods of the ink-property list.
void ODLQUORPDF_CompleteInkTypes(ODL_TQUORPDF* builder);
// The major and minor version of a creator tool's text ("Maker 12.3 (Linux)" gives 12 and 3): the
// first number of the text, with the number after its point; false without a number.
bool ODLQUORPDF_CreatorVersion(const std::string& creatorTool, int32_t& major, int32_t& minor);
