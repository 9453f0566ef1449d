// The seam between the page walk and the content walker: the walker of a page is made by the
// installed factory, or is the producer's own walker when none is installed.
#include <atomic>

#include "odlppdf_job.h"

namespace {
std::atomic<ContentWalkerFactory> gFactory{nullptr};
// Walkers alive in the process: the nesting a walk's progress level is named by.
std::atomic<int32_t> gLiveWalkers{0};
}  // namespace

ContentWalker_t::ContentWalker_t(Job_t* job, ODL_TBase* consumer, ContentKind kind)
    : job_(job), consumer_(consumer), kind_(kind) {
  ++gLiveWalkers;
}

ContentWalker_t::~ContentWalker_t() { --gLiveWalkers; }

int32_t ContentWalker_t::LiveWalkers() { return gLiveWalkers.load(); }

void ContentWalker_t::Walk(PDEContent content) {
  if (!content) return;
  const ASInt32 n = wpdf::PDEContentGetNumElems(content);
  for (ASInt32 i = 0; i < n; ++i) job_->Producer->CheckAbort(0);
}

void ContentWalker_t::WalkSingleForm(PDEForm form) {
  if (form) Walk(wpdf::PDEFormGetContent(form));
}

void ContentWalker_t::SaveState() {}
void ContentWalker_t::RestoreState() {}

void ODLPPDF_SetContentWalkerFactory(ContentWalkerFactory factory) { gFactory = factory; }

std::unique_ptr<ContentWalker_t> ODLPPDF_NewContentWalker(Job_t* job, ODL_TBase* consumer, ContentKind kind) {
  if (ContentWalkerFactory factory = gFactory.load()) return factory(job, consumer, kind);
  return ODLPPDF_NewPdfContentWalker(job, consumer, kind);
}
