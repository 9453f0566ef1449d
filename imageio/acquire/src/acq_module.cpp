// The start of the acquisition module: the modules it builds on, then every class of the
// pipe in order (parents and interfaces first). Remembers only success.
#include <acquire/acq_module_classes.h>
#include <acquire/acq_pipe.h>
#include <acquire/acq_splitter.h>

#include <ftd/ftd_module.h>
#include <ioglue/iog_classes.h>
#include <iobase/iob_module.h>

#include <QXTypes/qx_module.h>

// The version list of this module's start, offered to the optional version registry.
#include <iobase/iob_version.h>
IOB_VERSION_LIST("ACQUIRE")
#include <iobase/iobase_version.h>
#include <acquire/acquire_version.h>
IOB_VERSION_REQUIRES("IOBASE", 2)

namespace {

bool g_initialised = false;

}  // namespace

const std::vector<IOG_TGlueEntry>& ACQ_GlueTable() {
  // X(class, parent, "declared interfaces"), in the order the module start initialises them:
  // the line-work transfer's provider, then the factories', then the filters'.
#define ACQ_PIPE_CLASSES(X)                                                      \
  X(ACQ_TRRectangle, QX_TObject, "QX_IPackable QX_IHumanReadable QX_IPrintable") \
  X(ACQ_TDataTransfer, QX_TObject, "QX_IPrintable")                              \
  X(ACQ_TProducerTransfer, ACQ_TDataTransfer, "QX_IPrintable")                   \
  X(ACQ_TPixelDataTransfer, ACQ_TProducerTransfer, "")                           \
  X(ACQ_TPixelMaskTransfer, ACQ_TProducerTransfer, "")                           \
  X(ACQ_TLWMaskTransfer, ACQ_TProducerTransfer, "QX_IPrintable")                 \
  X(ACQ_TFactory, QX_TObject, "QX_IPrintable")                                   \
  X(ACQ_TFilter, ACQ_TDataTransfer, "")                                          \
  X(ACQ_TPipeFactory, QX_TObject, "")                                            \
  X(ACQ_TFilterWrapper, ACQ_TProducerTransfer, "")                               \
  X(ACQ_TDataSplitter, ACQ_TFilter, "")
#define ACQ_CLASS_ENTRY(C, P, IL) {IOG_TGlueEntry::kClass, #C, #P, IL, &C::ClassDescriptor},
  static const std::vector<IOG_TGlueEntry> table = {ACQ_PIPE_CLASSES(ACQ_CLASS_ENTRY)};
#undef ACQ_CLASS_ENTRY
#undef ACQ_PIPE_CLASSES
  return table;
}

bool ACQ_RegisterModuleRoot() {
  // The family root's descriptor is got or made with QX_EException as parent and its factory,
  // and completed, by its own glue.
  QX_TClassInfo* root = IOB_EIOBASE::ClassDescriptor();
  return root && root->Initialise();
}

bool ACQ_InitialiseDescriptors(std::initializer_list<QX_TClassInfo* (*)()> descriptors) {
  for (auto describe : descriptors) {
    QX_TClassInfo* info = describe();
    if (!info || !info->Initialise()) return false;
  }
  return true;
}

extern "C" bool __QX_INITIALIZATION_FUNCTION_ACQUIRE__() {
  if (g_initialised) return true;
  if (!__QX_INITIALIZATION_FUNCTION_qxtypes__() || !__QX_INITIALIZATION_FUNCTION_IOBASE__() ||
      !__QX_INITIALIZATION_FUNCTION_FTD__())
    return false;
  // The image I/O base classes and the exception families come from the one glue table.
  if (!IOG_RegisterClasses()) return false;
  if (!IOG_RegisterTable(ACQ_GlueTable())) return false;
  g_initialised = true;
  return true;
}
