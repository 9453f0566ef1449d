// The document colour profile of a job: the XMP job ticket's profile of a normalised file, or
// the document's output intent as the options USEOUTPUTINTENT and SETDOCUMENTPROFILE direct;
// the consumer learns it through the job information "OUTPUTINTENT".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "odl/odlp_pdfclass.h"
#include "pdflib/pdflib_calls.h"

class XMPJobMeta;

// The raw bytes of an output intent's ICC profile (empty when it has no profile stream).
struct ODLPPDF_OutputIntent {
  std::vector<char> profile;
};

void ODLPPDF_SetDocumentProfile(ODLP_TPDF* producer, ODL_TBase* consumer, XMPJobMeta* ticket, PDDoc document,
                                bool useTicket);
bool ODLPPDF_DocumentProfileFromTicket(ODLP_TPDF* producer, XMPJobMeta* ticket, PDDoc document, std::string* name);
std::optional<ODLPPDF_OutputIntent> ODLPPDF_ReadOutputIntent(ODLP_TPDF* producer, PDDoc document);
// The file name of the colour-management process the ICC data describes; none when it has none.
std::optional<std::string> ODLPPDF_ProfileProcessName(const std::vector<char>& data);
