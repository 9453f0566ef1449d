// The start of file-type detection.
#include <ftd/ftd_module.h>

#include <ftd/ftd_core.h>
#include <ftd/ftd_magic.h>

#include <iobase/iob_module.h>
#include <iobase/iob_metadata.h>
#include <iobase/iob_ns.h>
#include <iobase/iob_typedefs.h>

#include <QXTypes/qx_module.h>

#include <atomic>

// The version list of this module's start, offered to the optional version registry.
#include <iobase/iob_version.h>
IOB_VERSION_LIST("FTD")
#include <iobase/iobase_version.h>
#include <ftd/ftd_version.h>
IOB_VERSION_REQUIRES("IOBASE", 2)

namespace {

std::atomic<bool> g_started{false};

bool RegisterClasses() {
  // The base classes detection uses, the detection exceptions, the plug-in contract before the
  // core and the plug-ins (so the providers exist before any creator is registered), the magic
  // exceptions, then the magic-table plug-in and its terms.
  QX_TClassInfo* (*const classes[])() = {
      &IOB_TTag::ClassDescriptor,
      &IOB_TReference::ClassDescriptor,
      &IOB_TKnot::ClassDescriptor,
      &IOB_TInk::ClassDescriptor,
      &IOB_IBuffer::ClassDescriptor,
      &IOB_TBuffer::ClassDescriptor,
      &IOB_IMetadata::ClassDescriptor,
      &IOB_TMetadata::ClassDescriptor,
      &IOB_TImageTicket::ClassDescriptor,
      &IOB_TImageProxy::ClassDescriptor,
      &FTD_EPlugin::ClassDescriptor,
      &FTD_EPluginInterfaceCalled::ClassDescriptor,
      &FTD_EPluginNoDefaultPluginList::ClassDescriptor,
      &FTD_EPluginNotFound::ClassDescriptor,
      &FTD_EPluginFileNotRecognized::ClassDescriptor,
      &FTD_EPluginListNotFound::ClassDescriptor,
      &FTD_EPluginCannotReadFile::ClassDescriptor,
      &FTD_EPluginCannotUpdateTicket::ClassDescriptor,
      &FTD_EPluginDataBufferEmpty::ClassDescriptor,
      &FTD_EPluginParentProxyUndefined::ClassDescriptor,
      &FTD_ENoContextPlugin::ClassDescriptor,
      &FTD_EPluginInternal::ClassDescriptor,
      &FTD_TPluginCache::ClassDescriptor,
      &FTD_IPlugin::ClassDescriptor,
      &FTD_TPlugin::ClassDescriptor,
      &FTD_IContextPlugin::ClassDescriptor,
      &FTD_TContextPlugin::ClassDescriptor,
      &FTD_TCore::ClassDescriptor,
      &FTD_TPluginUnknown::ClassDescriptor,
      &FTD_EMagic::ClassDescriptor,
      &FTD_EMagicInternal::ClassDescriptor,
      &FTD_EMagicFileNotGiven::ClassDescriptor,
      &FTD_EMagicFileNotFound::ClassDescriptor,
      &FTD_EMagicSelectionNotFound::ClassDescriptor,
      &FTD_EMagicDoubleMagicEntry::ClassDescriptor,
      &FTD_EMagicDoubleSelectionEntry::ClassDescriptor,
      &FTD_EMagicInvalidSelectionEntry::ClassDescriptor,
      &FTD_EMagicInvalidMagicEntry::ClassDescriptor,
      &FTD_EMagicMatchInterfaceCalled::ClassDescriptor,
      &FTD_TMagic::ClassDescriptor,
      &FTD_TMatch::ClassDescriptor,
      &FTD_TEqual::ClassDescriptor,
      &FTD_TLess::ClassDescriptor,
      &FTD_TMore::ClassDescriptor,
      &FTD_TNot::ClassDescriptor,
      &FTD_TTrue::ClassDescriptor,
      &FTD_TSet::ClassDescriptor,
      &FTD_TSearch::ClassDescriptor,
  };
  IOG_RegisterExceptionFamily();
  for (auto describe : classes)
    if (!describe()->Initialise()) return false;
  return true;
}

}  // namespace

extern "C" bool __QX_INITIALIZATION_FUNCTION_FTD__() {
  if (g_started) return true;
  if (!__QX_INITIALIZATION_FUNCTION_qxtypes__() || !__QX_INITIALIZATION_FUNCTION_IOBASE__() ||
      !__QX_INITIALIZATION_FUNCTION_IOB_NS__() || !RegisterClasses())
    return false;
  g_started = true;
  return true;
}
