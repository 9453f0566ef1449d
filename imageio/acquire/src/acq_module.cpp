// The start of the acquisition module: the modules it builds on, then every class of the
// pipe in order (parents and interfaces first). Remembers only success.
#include <acquire/acq_pipe.h>
#include <acquire/acq_splitter.h>

#include <ftd/ftd_module.h>
#include <ioglue/iog_classes.h>
#include <iobase/iob_module.h>

#include <QXTypes/qx_module.h>

namespace {

bool g_initialised = false;

bool InitialiseAll(std::initializer_list<QX_TClassInfo* (*)()> describe) {
  for (auto d : describe) {
    QX_TClassInfo* info = d();
    if (!info || !info->Initialise()) return false;
  }
  return true;
}

}  // namespace

extern "C" bool __QX_INITIALIZATION_FUNCTION_ACQUIRE__() {
  if (g_initialised) return true;
  if (!__QX_INITIALIZATION_FUNCTION_qxtypes__() || !__QX_INITIALIZATION_FUNCTION_IOBASE__() ||
      !__QX_INITIALIZATION_FUNCTION_FTD__())
    return false;
  // The image I/O base classes and the exception families come from the one glue table.
  if (!IOG_RegisterClasses()) return false;
  if (!InitialiseAll({&ACQ_TRRectangle::ClassDescriptor, &ACQ_TDataTransfer::ClassDescriptor,
                      &ACQ_TProducerTransfer::ClassDescriptor, &ACQ_TPixelDataTransfer::ClassDescriptor,
                      &ACQ_TPixelMaskTransfer::ClassDescriptor, &ACQ_TLWMaskTransfer::ClassDescriptor,
                      &ACQ_TFactory::ClassDescriptor, &ACQ_TFilter::ClassDescriptor,
                      &ACQ_TPipeFactory::ClassDescriptor, &ACQ_TFilterWrapper::ClassDescriptor,
                      &ACQ_TDataSplitter::ClassDescriptor}))
    return false;
  g_initialised = true;
  return true;
}
