// The job of one producer run: the file, the page selection, the document and its ticket, the
// version check, the document colour profile, document settings and live text, then the pages.
#include "odlppdf_job.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "jobmeta/xmp_jobmeta.h"
#include "odl/odl_colorantremappipeclass.h"
#include "odl/odl_imagecheckpipeclass.h"
#include "odl/odl_keys.h"
#include "odl/odl_layeredseppipeclass.h"
#include "odl/odl_types.h"
#include "odlppdf_profile.h"
#include "odlppdf_utils.h"
#include "reuse/pfs.h"

namespace {
// Runs one PDF file through the consumer: finds the file, parses the page selection, opens the
// document, reads its ticket, then sends settings, live text and pages. Run drives this order and
// stores what it learns in the job's fields, which the page walk reaches through its job pointer.
// NextSelectedPage steps through the ranges that ParsePageSelection left. Helper pipes and
// producers are made on demand and held until the job is destroyed. Unless the run is embedded,
// job begin and end are sent as a pair, even when an exception passes through.
constexpr const char* kModule = "odlppdf_job";
// Stands for the last page of an open range. The document's page count plays no part in the
// selection, so whoever calls NextSelectedPage must stop at the document's end.
constexpr int32_t kOpenEnd = INT32_MAX;
}  // namespace

bool FormProcKeyLess::operator()(const FormProcKey_t& a, const FormProcKey_t& b) const {
  if (a.object != b.object) return a.object < b.object;
  if (a.generation != b.generation) return a.generation < b.generation;
  constexpr double kEqual = 1.1754943508222875e-38;  // 2^-126
  // Components closer than the tolerance are skipped and the next one decides; if all four are
  // that close, the keys are equal and share one procedure.
  for (int i = 0; i < 4; ++i)
    if (std::fabs(a.m[i] - b.m[i]) >= kEqual) return a.m[i] < b.m[i];
  return false;
}

// Flushes the cached procedures at the consumer before their ids are forgotten. With a null
// consumer the entries are only dropped, and ids of 0 are not flushed.
void ProcCache_Clear(ProcCache_t* cache, ODL_TBase* consumer) {
  if (!cache) return;
  for (const auto& entry : cache->procs)
    if (entry.second > 0 && consumer) consumer->FlushProc(entry.second);
  cache->procs.clear();
  cache->frames.clear();
}

// Accepts an empty pointer, so it can run again after the cache is gone, as when Run fails after
// its normal cleanup.
void ProcCache_Delete(std::unique_ptr<ProcCache_t>& cache, ODL_TBase* consumer) {
  ProcCache_Clear(cache.get(), consumer);
  cache.reset();
}

bool ODLPPDF_IsTicketOriginal(XMPJobMeta& ticket) {
  int32_t version = 0;
  if (!ticket.GetVersion(version) || version == 0) return false;
  XMPExtRef derived;
  // A DerivedFrom record with an empty instance id counts the same as none.
  return !ticket.ReadDerivedFrom(derived) || derived.instanceID.empty();
}

Job_t::Job_t(ODLP_TPDF* producer) : Producer(producer) {
  // The nothrow form gives null instead of an exception, so the shortage can be reported through
  // the producer.
  ProcCache.reset(new (std::nothrow) ProcCache_t());
  if (!ProcCache) {
    Producer->Report(kModule, __LINE__, PDF_CANCEL, "NOMEM", "Not enough memory to complete task");
    Producer->Abort(1);
  }
}

Job_t::~Job_t() {
  // Gives back only the job's own references; callers of the getters hold and release theirs.
  if (layeredSepPipe_) ODL_ConsumerRelease(layeredSepPipe_);
  if (imageCheckPipe_) ODL_ConsumerRelease(imageCheckPipe_);
  if (colorantRemapPipe_) ODL_ConsumerRelease(colorantRemapPipe_);
  if (acquireProducer_) ODL_ObjectRelease(acquireProducer_);
  if (nestedPDFProducer_) ODL_ObjectRelease(nestedPDFProducer_);
}

// Needs Next to be set, since the new pipe is linked to it once, on creation. Returns null if the
// pipe cannot be made, and the next call tries again.
ODL_TPipeLayeredSep* Job_t::LayeredSepPipe() {
  if (!layeredSepPipe_) {
    layeredSepPipe_ = ODL_NewPipeLayeredSep(ODL_ContextAddRef(Producer->Environment()));
    if (!layeredSepPipe_) return nullptr;
    layeredSepPipe_->Link(ODL_ConsumerAddRef(Next));
  }
  ODL_ConsumerAddRef(layeredSepPipe_);
  return layeredSepPipe_;
}

// Unlike the layered-separation pipe, this one is not linked to Next here.
ODL_TPipeImageCheck* Job_t::ImageCheckPipe() {
  if (!imageCheckPipe_) imageCheckPipe_ = ODL_NewPipeImageCheck(ODL_ContextAddRef(Producer->Environment()));
  if (imageCheckPipe_) ODL_ConsumerAddRef(imageCheckPipe_);
  return imageCheckPipe_;
}

ODL_TPipeColorantRemap* Job_t::ColorantRemapPipe() {
  if (!colorantRemapPipe_)
    colorantRemapPipe_ = ODL_TPipeColorantRemap_Create(ODL_ContextAddRef(Producer->Environment()));
  if (colorantRemapPipe_) ODL_ConsumerAddRef(colorantRemapPipe_);
  return colorantRemapPipe_;
}

ODLP_TBase* Job_t::AcquireProducer() {
  // The image-file producer, when its class is registered.
  if (!acquireProducer_)
    acquireProducer_ = ODLP_CreateByClass("ODLP_TAcquire", ODL_ContextAddRef(Producer->Environment()));
  if (acquireProducer_) ODL_ObjectAddRef(acquireProducer_);
  return acquireProducer_;
}

ODLP_TPDF* Job_t::NestedPDFProducer() {
  if (!nestedPDFProducer_) {
    // Any exception while creating the producer becomes a null result, which callers must check
    // for.
    try {
      nestedPDFProducer_ = ODLP_TPDF_Create(ODL_ContextAddRef(Producer->Environment()));
    } catch (...) {
      nestedPDFProducer_ = nullptr;
    }
  }
  if (nestedPDFProducer_) ODL_ObjectAddRef(nestedPDFProducer_);
  return nestedPDFProducer_;
}

// ------------------------------------------------------------------------ page selection

void Job_t::ParsePageSelection(const char* text) {
  // The cursor of NextSelectedPage is reset along with the ranges, so a new selection starts at
  // its first page.
  PageRanges.clear();
  range_ = 0;
  index_ = 0;
  AllPages = false;
  const std::string s = text ? text : "";
  // An empty or null selection means all pages, held as one open range from page 1.
  if (s.empty()) {
    AllPages = true;
    PageRanges.emplace_back(1, kOpenEnd);
    return;
  }
  // Clearing the ranges drops the items already parsed, so NextSelectedPage would find nothing of
  // a selection that is partly wrong.
  auto fail = [this]() {
    PageRanges.clear();
    Producer->Report(kModule, __LINE__, PDF_CANCEL, "BDPGRG", "Incorrect page selection");
    Producer->Abort(1);
  };
  // An unsigned decimal number at i; false without one (or beyond the integer range).
  auto number = [&s](size_t& i, int32_t* out) {
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
    int64_t v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      v = v * 10 + (s[i] - '0');
      // Checked after each digit, so the 64-bit value stays far from overflow however long the
      // number is.
      if (v > kOpenEnd) return false;
      ++i;
    }
    *out = static_cast<int32_t>(v);
    return true;
  };
  size_t i = 0;
  int32_t previousLast = 0;
  // Each pass takes one item: "-4,6,8-" gives the ranges 1 to 4, 6 to 6 and 8 to the open end.
  while (i < s.size()) {
    int32_t first = 0, last = 0;
    if (s[i] == '-') {
      ++i;
      first = 1;
      // The end may be left out only at the end of the text: "3-" is open, while "3-,5" fails
      // because a number must follow the hyphen.
      if (i == s.size()) {
        last = kOpenEnd;
      } else if (!number(i, &last)) {
        return fail();
      }
    } else {
      if (!number(i, &first)) return fail();
      last = first;
      if (i < s.size() && s[i] == '-') {
        ++i;
        if (i == s.size())
          last = kOpenEnd;
        else if (!number(i, &last))
          return fail();
      }
    }
    // Ranges must ascend, but one may begin on the page where the previous one ended: "1-3,3-5"
    // passes and selects page 3 twice, whereas "1-3,2" fails.
    if (last < first || first < previousLast) return fail();
    PageRanges.emplace_back(first, last);
    previousLast = last;
    if (i == s.size()) break;
    if (s[i] != ',') return fail();
    ++i;  // a comma after the last item is allowed
  }
}

// Returns the next page number of the selection and moves the cursor, or -1 once the ranges are
// used up.
int32_t Job_t::NextSelectedPage() {
  for (;;) {
    if (range_ >= PageRanges.size()) return -1;
    const auto [first, last] = PageRanges[range_];
    // The index counts from 0 within the range, so 3 to 5 uses 0, 1 and 2. The 64-bit arithmetic
    // leaves room for the index to pass the end of an open range.
    if (index_ > static_cast<int64_t>(last) - first) {
      ++range_;
      index_ = 0;
      continue;
    }
    const int64_t r = first + index_;
    if (Producer->Options().physicalPageSelection || !ReaderSpread) {
      ++index_;
      return static_cast<int32_t>(r);
    }
    // With reader spreads an even page and the odd page after it count as one spread, named by the
    // odd number. The range 2 to 5 gives 3 and 5; the range 1 to 4 gives 1, 3 and 5, the last one
    // lying past the range's end.
    if (r % 2 == 1) {
      ++index_;
      return static_cast<int32_t>(r);
    }
    // Steps over both pages of the spread.
    index_ += 2;
    return r + 1 > kOpenEnd ? -1 : static_cast<int32_t>(r + 1);
  }
}

// ----------------------------------------------------------------------------- the run

void Job_t::VersionCheck(int32_t v, const char* unresolved) {
  // Versions hold the major number in the hundreds and the minor in the last two digits. With a
  // supported version of 201, a file of 300 is an error, 205 is only an information message, and
  // 201 or lower passes silently.
  int32_t m = Producer->Options().maximumSupportedPDFNVersion;
  if (m > 300) m = 300;
  if (v - v % 100 > m - m % 100)
    Producer->Report(kModule, __LINE__, PDF_ERROR, "PDFNAT2NEW",
                     "Normalized PDF file <%s> has a too new version number (%d vs %d).  Output might be incorrect.",
                     unresolved, v, m);
  else if (v / 100 == m / 100 && v % 100 > m % 100)
    Producer->Report(kModule, __LINE__, PDF_INFO, "PDFNATMNDFF",
                     "Normalized PDF file <%s> has a minor version number difference (%d vs %d).", unresolved, v, m);
}

void Job_t::LiveText(PDDoc, CosObj catalog) {
  CosObj stream = wpdf::CosDictGet(catalog, PDFATOM("VornPNLT2"));
  // The older key is read only when the newer one is absent.
  if (wpdf::CosObjGetType(stream) == CosNull) stream = wpdf::CosDictGet(catalog, PDFATOM("VornPNLT"));
  if (wpdf::CosObjGetType(stream) == CosNull) return;
  std::vector<char> data;
  if (ODLPPDF_ReadStream(stream, 0, &data) <= 0) return;
  char name[kPFS_FoundPathMax] = {};
  // The consumer gets the live text as a file name, so the stream is first copied to a temporary
  // file.
  FILE* file = PFS_make_temp(name, "livetxt") ? std::fopen(name, "w+b") : nullptr;
  if (!file) {
    Producer->Report(kModule, __LINE__, PDF_CANCEL, "LVTXTPR1", "Failed to extract the live text data");
  } else {
    const size_t written = std::fwrite(data.data(), 1, data.size(), file);
    // Buffered bytes may reach the disk only on closing, so a failed close counts as a failed
    // write.
    const bool closed = std::fclose(file) == 0;
    if (written == data.size() && closed) {
      // The file is removed below, so the consumer has to read it during this call.
      Next->JobInfo("LIVETEXT", name, ODL_TYPE_TEXT2);
    } else {
      Producer->Report(kModule, __LINE__, PDF_CANCEL, "LVTXTPR2", "Failed to write the live text data");
    }
  }
  // Runs on the failure paths as well, since a name may exist even if opening failed. A file that
  // is already gone is no error.
  if (name[0] && ::unlink(name) != 0 && errno != ENOENT)
    Producer->Report(kModule, __LINE__, PDF_CANCEL, "LVTXTPR3", "Failed to remove temp file for live text data");
}

void Job_t::Run(ODL_TBase* consumer, const char* fileName) {
  Next = consumer;
  const char* unresolved = fileName ? fileName : "";
  char resolved[kPFS_FoundPathMax] = {};
  // Leaves before the job has begun at the consumer, so no job end is due.
  if (!*unresolved || std::strlen(unresolved) >= kPFS_PathMax || !PFS_find_file(resolved, unresolved, nullptr)) {
    Producer->Report(kModule, __LINE__, PDF_CANCEL, "FILENOTFOUND", "file: %s is not found.", unresolved);
    return;
  }
  FileName = resolved;
  // Done before the job begin is sent, so an exception from here leaves no open job at the
  // consumer.
  ParsePageSelection(Producer->Options().pagelist);
  Producer->CheckAbort(0);
  const bool embedded = Producer->Options().embedded != 0;
  // An embedded run sends neither job begin and end nor the XMP ticket.
  if (!embedded) Next->JobStructure(ODL_BEGINJOB, const_cast<char*>(FileName.c_str()), ODL_TYPE_TEXT2);
  PDDoc document = nullptr;
  std::unique_ptr<PageContext_t> pages;
  try {
    pages = std::make_unique<PageContext_t>(this);
    // A plain pointer to what pages owns; it has to be cleared before pages is reset.
    PageWalk = pages.get();
    document = ODLPPDF_OpenDocument(Producer, FileName.c_str(), false);
    Creator = ODLPPDF_GetCreator(document);
    CosObj catalog = wpdf::CosDocGetRoot(wpdf::PDDocGetCosDoc(document));
    std::string packet;
    if (ODLPPDF_ReadMetadata(document, &packet)) {
      XMPJobMeta ticket;
      ticket.ParseFromBuffer(packet);
      // Unusable XMP is only a warning: the run goes on and the reads below take whatever the
      // ticket yields.
      if (!ticket.GetErrorText().empty())
        Producer->Report(kModule, __LINE__, PDF_WARN, "BADXMP", "Unable to use XMP data: %s",
                         ticket.GetErrorText().c_str());
      else if (!embedded)
        Next->JobInfo("XMP", &ticket, ODL_TYPE_MEMORY);
      int32_t version = 0;
      if (!ticket.GetVersion(version)) version = 0;
      if (version != 0) {
        VersionCheck(version, unresolved);
        NormalizedMajor = version / 100;
        // A file of version 200 sets this flag and one of 201 does not; without a version it stays
        // false.
        NormalizedBefore201 = version < 201;
      }
      bool screenReg = false;
      if (ticket.ReadScreenReg(screenReg)) ScreenRegistration = screenReg;
      ExternalFiles = ODLPPDF_ReadExternalFiles(Producer, ticket);
      XMPSizes sizes;
      if (ticket.ReadSizes(sizes)) ReaderSpread = sizes.readerSpread;
      UseJobTicket = ODLPPDF_IsTicketOriginal(ticket);
      // Inks of a derived ticket are not loaded, so colorants are then resolved from the ink
      // database alone.
      if (UseJobTicket) Inks.LoadFromTicket(ticket);
      ODLPPDF_SetDocumentProfile(Producer, Next, &ticket, document, UseJobTicket);
    } else {
      ODLPPDF_SetDocumentProfile(Producer, Next, nullptr, document, false);
    }
    CosObj settings = wpdf::CosDictGet(catalog, PDFATOM("VornPNDS"));
    if (wpdf::CosObjGetType(settings) != CosNull) {
      // The value stays in scope across the JobInfo call, because kinds other than a given object
      // are passed as a pointer obtained from it.
      ODLPPDF_Value value;
      ODLPPDF_CosToValue(settings, &value);
      if (value.kind == ODL_TYPE_OBJECT_GIVEN)
        Next->JobInfo("DOCUMENTSETTINGS", value.Release(), ODL_TYPE_OBJECT_GIVEN);
      else
        Next->JobInfo("DOCUMENTSETTINGS", const_cast<void*>(value.Pointer()), value.kind);
    }
    LiveText(document, catalog);
    pages->RunPages(document);
    wpdf::PDDocClose(document);
    // Keeps the handler below from closing the document a second time if a later step throws.
    document = nullptr;
    // The procedures are flushed while the job is still open at the consumer, ahead of the job
    // end.
    ProcCache_Delete(ProcCache, Next);
    PageWalk = nullptr;
    pages.reset();
  } catch (...) {
    if (document) {
      // A library error on closing is swallowed so that the first exception is the one that
      // reaches the caller.
      try {
        wpdf::PDDocClose(document);
      } catch (const WPDFLibException&) {
      }
    }
    ProcCache_Delete(ProcCache, Next);
    PageWalk = nullptr;
    pages.reset();
    // Closes the job at the consumer before the exception is passed on, matching the begin sent
    // above.
    if (!embedded) Next->JobStructure(ODL_ENDJOB, nullptr, ODL_TYPE_NONE);
    throw;
  }
  if (!embedded) Next->JobStructure(ODL_ENDJOB, nullptr, ODL_TYPE_NONE);
}
