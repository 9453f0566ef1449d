// The image-file producer's exception classes, its raise step and its module start.
#include <QXTypes/qx_module.h>
#include <acqfilters/acqf_filters.h>
#include <acqfilters/acqf_optional.h>
#include <acquire/acq_transfer.h>
#include <dim/dim_twrap.h>
#include <ftd/ftd_module.h>
#include <iobase/iob_exceptions.h>
#include <iobase/iob_module.h>

#include "odl/odlp_acquireclass.h"

A2O_EXCEPTION_FAMILY(IOB_IMPLEMENT_EXCEPTION)

void A2O_Raise(QX_EException&& exception, QX_TUInt32 line) {
  exception.SetRaisedAt(line, "odlp_acquireclass");
  exception.Throw();
  __builtin_unreachable();
}

namespace {

// The modules the producer's pipes and display images need, in the order they start.
const std::vector<A2O_TInitStep> kSteps = {
    &__QX_INITIALIZATION_FUNCTION_qxtypes__,
    &__QX_INITIALIZATION_FUNCTION_IOBASE__,
    &__QX_INITIALIZATION_FUNCTION_FTD__,
    &__QX_INITIALIZATION_FUNCTION_ACQUIRE__,
    &__QX_INITIALIZATION_FUNCTION_ACQBASICFILTERS__,
    &__QX_INITIALIZATION_FUNCTION_ACQFILTERS__,
    &__QX_INITIALIZATION_FUNCTION_DIM__,
};
const std::vector<A2O_TInitStep>* g_steps = &kSteps;
// Unguarded: the start runs on the thread of the first producer run.
bool g_initialised = false;

}  // namespace

void A2O_SetInitStepsForTesting(const std::vector<A2O_TInitStep>* steps) { g_steps = steps ? steps : &kSteps; }
void A2O_ForgetInitialisationForTesting() { g_initialised = false; }

extern "C" bool __QX_INITIALIZATION_FUNCTION_ODLPACQUIRECLASS__() {
  if (g_initialised) return true;
  for (A2O_TInitStep step : *g_steps)
    if (!step()) return false;
      // The classes, parents first: the value errors under A2O_EInvalidValue, then the two that
      // derive from QX_EException directly.
#define A2O_DESCRIPTOR(C, P) &C::ClassDescriptor,
  for (auto describe : {A2O_EXCEPTION_FAMILY(A2O_DESCRIPTOR)}) {
#undef A2O_DESCRIPTOR
    QX_TClassInfo* info = describe();
    if (!info || !info->Initialise()) return false;
  }
  g_initialised = true;
  return true;
}
