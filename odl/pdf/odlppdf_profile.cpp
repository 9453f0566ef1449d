// The document colour profile: from the job ticket (colour database or embedded private data)
// or from the output intent, and the job information "OUTPUTINTENT".
#include "odlppdf_profile.h"

#include <cstring>
#include <stdexcept>

#include "jobmeta/xmp_jobmeta.h"
#include "odl/odl_types.h"
#include "odl/twm_colorconvertor.h"
#include "odlppdf_utils.h"
#include "tcms_proc.h"
#include "tcms_procinfo.h"
#include "tcms_processwide.h"

namespace {
constexpr const char* kModule = "odlppdf_profile";
}

// Returns an empty optional for empty data, for data the library can't read as a tag list, for a
// list with no process at index 0 and for a process without a file name, so callers need only one
// test for "not recognised".
std::optional<std::string> ODLPPDF_ProfileProcessName(const std::vector<char>& data) {
  // The library takes a 32-bit length. Larger data is refused here, because the cast below would
  // otherwise cut its size without notice.
  if (data.empty() || data.size() > UINT32_MAX) return std::nullopt;
  TTagList* list =
      TCMS_TagListNewFromData(reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint32_t>(data.size()));
  if (!list) return std::nullopt;
  std::optional<std::string> result;
  if (TProc* process = TCMS_TagListGetProc(list, 0)) {
    const char* name = TCMS_ProcGetFileName(process);
    // The name is copied into the result before the process is released, so what is returned
    // doesn't depend on the life of the process or the list.
    if (name && *name) result = std::string(name);
    TCMS_ProcRelease(process);
  }
  TCMS_TagListDelete(list);
  return result;
}

// An empty result means that the intent is ignored. A result with empty profile bytes means that
// the intent itself is valid but carries no profile stream; callers must keep the two apart.
std::optional<ODLPPDF_OutputIntent> ODLPPDF_ReadOutputIntent(ODLP_TPDF* p, PDDoc document) {
  CosObj root = wpdf::CosDocGetRoot(wpdf::PDDocGetCosDoc(document));
  CosObj intents = wpdf::CosDictGet(root, PDFATOM("OutputIntents"));
  // A document without the array is ordinary, so this exit reports nothing, unlike the ones below.
  if (wpdf::CosObjGetType(intents) != CosArray) return std::nullopt;
  const ASInt32 n = wpdf::CosArrayLength(intents);
  if (n >= 2) {
    p->Report(kModule, __LINE__, PDF_WARN, "OUTPUTINTENTSTOOMANY",
              "The PDF file has more than one OutputIntent. This is not supported. All OutputIntents will be ignored.");
    return std::nullopt;
  }
  // An empty array is turned into a null object, so the one type test below covers both an empty
  // array and an entry that is not a dictionary.
  CosObj intent = n == 1 ? wpdf::CosArrayGet(intents, 0) : wpdf::CosNewNull();
  if (wpdf::CosObjGetType(intent) != CosDict) {
    p->Report(kModule, __LINE__, PDF_WARN, "OUTPUTINTENTEMPTY",
              "The PDF OutputIntent array is empty. This is invalid. The OutputIntent will be ignored.");
    return std::nullopt;
  }
  CosObj type = wpdf::CosDictGet(intent, PDFATOM("Type"));
  // Type may be absent, but when present it must be the name OutputIntent; a value that is not a
  // name is refused as well.
  if (wpdf::CosObjGetType(type) != CosNull) {
    const char* text = ODLPPDF_OptionalName(type);
    if (!text || std::strcmp(text, "OutputIntent") != 0) {
      p->Report(kModule, __LINE__, PDF_WARN, "OUTPUTINTENTTYPE",
                "The PDF file has an unexpected OutputIntent type. The OutputIntent will be ignored.");
      return std::nullopt;
    }
  }
  const char* s = ODLPPDF_OptionalName(wpdf::CosDictGet(intent, PDFATOM("S")));
  if (!s) {
    p->Report(kModule, __LINE__, PDF_WARN, "OUTPUTINTENTSKEY",
              "The PDF OutputIntent does not have the mandatory S key. The OutputIntent is invalid.");
    return std::nullopt;
  }
  if (std::strcmp(s, "GTS_PDFX") != 0 && std::strcmp(s, "GTS_PDFA") != 0 && std::strcmp(s, "GTS_PDFA1") != 0) {
    p->Report(kModule, __LINE__, PDF_WARN, "OUTPUTINTENTGTS",
              "Only GTS_PDFX, GTS_PDFA and GTS_PDFA1 OutputIntents are supported. The OutputIntent will be ignored.");
    return std::nullopt;
  }
  ODLPPDF_OutputIntent record;
  CosObj profile = wpdf::CosDictGet(intent, PDFATOM("DestOutputProfile"));
  if (wpdf::CosObjGetType(profile) != CosStream) return record;
  CosObj components = wpdf::CosDictGet(wpdf::CosStreamDict(profile), PDFATOM("N"));
  // An N that is missing or not an integer counts as 0 and so fails the test below together with
  // unsupported counts. N = 4 passes, while N = 3 is reported and the whole intent dropped.
  const int32_t count = wpdf::CosObjGetType(components) == CosInteger ? wpdf::CosIntegerValue(components) : 0;
  if (count != 1 && count != 4) {
    p->Report(kModule, __LINE__, PDF_WARN, "OUTPUTINTENTDIM",
              "The PDF file contains an OutputIntent that is not a Gray nor a CMYK profile. This is not supported. The "
              "OutputIntent will be ignored.");
    return std::nullopt;
  }
  if (ODLPPDF_ReadStream(profile, 0, &record.profile) < 0) {
    p->Report(kModule, __LINE__, PDF_WARN, "OUTPUTINTENTDIM",
              "The PDF file's OutputIntent ICC profile could not be read. The OutputIntent will be ignored.");
    return std::nullopt;
  }
  return record;
}

// Writes name only when it returns true. A false result means "untagged", whether the ticket says
// so, has no profile, or names one that can't be had; the last case also leaves a warning.
bool ODLPPDF_DocumentProfileFromTicket(ODLP_TPDF* p, XMPJobMeta* ticket, PDDoc document, std::string* name) {
  XMPColorProfile profile;
  if (!ticket || !ticket->ReadColorProfile(profile)) return false;
  if (profile.location == "Untagged") return false;
  if (profile.location == "ZRDatabase") {
    // Opening the process only proves that the database still has it. It is released at once, and
    // the name from the ticket is the result.
    if (TProc* process = TCMS_ProcOpen(profile.name.c_str())) {
      TCMS_ProcRelease(process);
      *name = profile.name;
      return true;
    }
    p->Report(kModule, __LINE__, PDF_WARN, "ZREMBEDDEDDOC",
              "PDF file refers to document color profile '%s' which is no longer available on the system.  We treat "
              "this document as untagged.",
              profile.name.c_str());
    return false;
  }
  if (profile.location == "ZREmbedded") {
    CosObj stream;
    // Walks from the document root through PieceInfo, VornPNPDFO and Private to
    // DocumentColorProfile. A link that is absent or not a dictionary ends the search without a
    // message; only a library exception is reported. The stream is declared outside the block
    // because it is read after it.
    try {
      CosObj root = wpdf::CosDocGetRoot(wpdf::PDDocGetCosDoc(document));
      CosObj link = wpdf::CosDictGetKeyString(root, "PieceInfo");
      if (wpdf::CosObjGetType(link) != CosDict) return false;
      link = wpdf::CosDictGet(link, PDFATOM("VornPNPDFO"));
      if (wpdf::CosObjGetType(link) != CosDict) return false;
      link = wpdf::CosDictGet(link, PDFATOM("Private"));
      if (wpdf::CosObjGetType(link) != CosDict) return false;
      stream = wpdf::CosDictGetKeyString(link, "DocumentColorProfile");
      if (wpdf::CosObjGetType(stream) == CosNull) return false;
    } catch (const WPDFLibException&) {
      p->Report(kModule, __LINE__, PDF_WARN, "ZREMBEDDEDDOC",
                "A problem occurred while checking if the PDF file has an embedded document color profile. We treat "
                "the document as untagged.");
      return false;
    }
    std::vector<char> data;
    // Null was already handled above, so a wrong type here means that the entry exists but is not
    // a stream, which is worth a warning.
    if (wpdf::CosObjGetType(stream) != CosStream || ODLPPDF_ReadStream(stream, 0, &data) < 0) {
      p->Report(kModule, __LINE__, PDF_WARN, "ZREMBEDDEDCOS",
                "This PDF file has an embedded document color profile, but that profile could not be read. We treat "
                "the document as untagged.");
      return false;
    }
    if (auto process = ODLPPDF_ProfileProcessName(data)) {
      *name = *process;
      return true;
    }
    p->Report(kModule, __LINE__, PDF_WARN, "ZREMBEDDEDCMS",
              "This PDF file should have an embedded document color profile, but it is not recognised by the Lumivex "
              "Color Management System. We treat the document as untagged.");
    return false;
  }
  p->Report(kModule, __LINE__, PDF_WARN, "XMLCSINVALID",
            "This PDF file has an invalid XML colorspace tag. We treat the document as untagged.");
  return false;
}

// Chooses one source and tells the consumer at most one profile name. With useTicket the ticket
// alone decides: if it yields nothing, the output intent is not tried.
void ODLPPDF_SetDocumentProfile(ODLP_TPDF* p, ODL_TBase* consumer, XMPJobMeta* ticket, PDDoc document, bool useTicket) {
  auto send = [consumer](const std::string& name) {
    consumer->JobInfo("OUTPUTINTENT", const_cast<char*>(name.c_str()), ODL_TYPE_TEXT2);
  };
  if (useTicket) {
    std::string name;
    if (ODLPPDF_DocumentProfileFromTicket(p, ticket, document, &name)) send(name);
    return;
  }
  // The intent is read before the options are looked at, so its warnings appear even when
  // useOutputIntent is not 1.
  const std::optional<ODLPPDF_OutputIntent> intent = ODLPPDF_ReadOutputIntent(p, document);
  const int32_t d = p->Options().setDocumentProfile;
  // An intent without a profile stream is still usable here. It then fails in adopt, where its
  // empty bytes give no process name, and the warning there is reported.
  const bool usable = intent.has_value() && p->Options().useOutputIntent == 1;
  // Adopting makes the output intent's profile the destination profile of this run.
  auto adopt = [&]() -> std::optional<std::string> {
    std::optional<std::string> name = ODLPPDF_ProfileProcessName(intent->profile);
    if (!name) {
      p->Report(kModule, __LINE__, PDF_WARN, "OUTPUTINTENTICCBLOB",
                "This PDF file has an OutputIntent ICC profile, but it is not recognised by the Lumivex Color "
                "Management System. We ignore the OutputIntent and leave the document untagged.");
      return std::nullopt;
    }
    p->EnsureColorConvertor()->SetDestinationProfile(*name);
    return name;
  };
  // With 1 and no usable intent, the consumer is told the convertor's current destination profile
  // instead.
  if (d == 1 && !usable) {
    send(p->EnsureColorConvertor()->GetDestinationProfile());
  } else if ((d == 1 || d == 2) && usable) {
    // With 1 or 2 the intent's profile becomes the destination and is announced. If it is not
    // recognised, nothing is sent and the destination stays as it was.
    if (auto name = adopt()) send(*name);
  } else if (d == 0 && usable) {
    // With 0 the destination profile changes but the consumer is not told, so the returned name is
    // dropped on purpose.
    adopt();
  } else if ((d == 0 || d == 2) && !usable) {
    // nothing
  } else {
    // The branches above cover 0, 1 and 2 with and without a usable intent, so only another option
    // value, such as 3, gets here.
    throw std::logic_error("ODLPPDF_SetDocumentProfile(): some combination of options was not anticipated.");
  }
}
