// The module initialiser of the image I/O base: after the base types and the version-check
// module, every class and interface of the module is registered and initialised in a fixed
// order (which runs the five class initialisers: metadata, dynamic loader, side-file store,
// file buffers, configuration store).
#include <iobase/iob_buffer.h>
#include <iobase/iob_cfswrap.h>
#include <iobase/iob_dynamic_loader.h>
#include <iobase/iob_image_ticket.h>
#include <iobase/iob_metadata.h>
#include <iobase/iob_module.h>
#include <iobase/iob_typedefs.h>
#include <iobase/iob_version.h>

#include <QXTypes/qx_module.h>

IOB_VERSION_LIST("IOBASE")
#include <iobase/iobase_version.h>

namespace {

struct Registration {
  const char* name;
  QX_TClassInfo* (*describe)();
};

#define IOB_ENTRY(C) {#C, &C::ClassDescriptor}

// The module's types in their order of initialisation.
const Registration kRegistrations[] = {
    IOB_ENTRY(IOB_EIOBASE),
    IOB_ENTRY(IOB_EUnsupportedProtocol),
    IOB_ENTRY(IOB_EEmbedRegionTooLarge),
    IOB_ENTRY(IOB_ENotEmbeddedFile),
    IOB_ENTRY(IOB_ESystemError),
    IOB_ENTRY(IOB_EWrongInkPreviewType),
    IOB_ENTRY(IOB_EIllegalRGBInkPreviewValues),
    IOB_ENTRY(IOB_EIllegalCMYKInkPreviewValues),
    IOB_ENTRY(IOB_EUnicodePSStringNotSupported),
    IOB_ENTRY(IOB_EWrongInkName),
    IOB_ENTRY(IOB_TTag),
    IOB_ENTRY(IOB_TReference),
    IOB_ENTRY(IOB_TKnot),
    IOB_ENTRY(IOB_TInk),
    IOB_ENTRY(IOB_EAssertFailed),
    IOB_ENTRY(IOB_EBuffer),
    IOB_ENTRY(IOB_EBufferNotEnoughMemory),
    IOB_ENTRY(IOB_EBufferSliceTooLarge),
    IOB_ENTRY(IOB_EBufferSliceStartsAfterEnd),
    IOB_ENTRY(IOB_EBufferRegionTooLarge),
    IOB_ENTRY(IOB_EBufferCannotLink),
    IOB_ENTRY(IOB_EBufferCannotOpenFile),
    IOB_ENTRY(IOB_EBufferCannotReadFile),
    IOB_ENTRY(IOB_EBufferCannotCreateMapping),
    IOB_ENTRY(IOB_EBufferCannotMapFile),
    IOB_ENTRY(IOB_EBufferCannotDetermineFileSize),
    IOB_ENTRY(IOB_EBufferEmptyFile),
    IOB_ENTRY(IOB_EBufferEmptyBuffer),
    IOB_ENTRY(IOB_EBufferUnknownProtocol),
    IOB_ENTRY(IOB_EBufferDestinationTooSmall),
    IOB_ENTRY(IOB_EBufferNotEmbeddedFile),
    IOB_ENTRY(IOB_EBufferInternal),
    IOB_ENTRY(IOB_IBuffer),
    IOB_ENTRY(IOB_TBuffer),
    IOB_ENTRY(IOB_EMetadataException),
    IOB_ENTRY(IOB_EMetadataNotImplemented),
    IOB_ENTRY(IOB_EMetadataInterfaceCalled),
    IOB_ENTRY(IOB_EMetadataFileDoesNotExist),
    IOB_ENTRY(IOB_EMetadataCouldNotRead),
    IOB_ENTRY(IOB_EMetadataCouldNotWrite),
    IOB_ENTRY(IOB_EMetadataKeyDoesNotExist),
    IOB_ENTRY(IOB_EMetadataInternal),
    IOB_ENTRY(IOB_IRelocatable),
    IOB_ENTRY(IOB_IMetadata),
    IOB_ENTRY(IOB_TMetadata),
    IOB_ENTRY(IOB_EImageTicket),
    IOB_ENTRY(IOB_EImageTicketNoExtendedInfo),
    IOB_ENTRY(IOB_EImageTicketKeyNotFound),
    IOB_ENTRY(IOB_EImageTicketCannotCheckValidity),
    IOB_ENTRY(IOB_EImageTicketCannotGetDependencies),
    IOB_ENTRY(IOB_EImageTicketFileCorrupted),
    IOB_ENTRY(IOB_EImageMemoryAllocationError),
    IOB_ENTRY(IOB_EImageTicketCannotCreateTicket),
    IOB_ENTRY(IOB_EImageTicketUnkownFileFormat),
    IOB_ENTRY(IOB_EImageTicketUnsupprotedFileFormat),
    IOB_ENTRY(IOB_EImageTicketInternalError),
    IOB_ENTRY(IOB_EImageTicketNoExternalRefs),
    IOB_ENTRY(IOB_TImageTicket),
    IOB_ENTRY(IOB_EImageProxy),
    IOB_ENTRY(IOB_EImageProxyEmpty),
    IOB_ENTRY(IOB_EImageProxyNotImplemented),
    IOB_ENTRY(IOB_EImageProxyInternal),
    IOB_ENTRY(IOB_TImageProxy),
    IOB_ENTRY(IOB_EDynamicLoader),
    IOB_ENTRY(IOB_EDynamicLoaderInternal),
    IOB_ENTRY(IOB_EDynamicLoaderAlreadyLoaded),
    IOB_ENTRY(IOB_EDynamicLoaderNoSuchProvider),
    IOB_ENTRY(IOB_EDynamicLoaderNoSuchPlugin),
    IOB_ENTRY(IOB_EDynamicLoaderNoSuchCreator),
    IOB_ENTRY(IOB_EDynamicLoaderDoubleInstance),
    IOB_ENTRY(IOB_EDynamicLoaderDoubleProvider),
    IOB_ENTRY(IOB_EDynamicLoaderDoubleCreator),
    IOB_ENTRY(IOB_TDynamicLoader),
    IOB_ENTRY(IOB_ICfs),
    IOB_ENTRY(IOB_TEA),
    IOB_ENTRY(IOB_TFileMetadata),
    IOB_ENTRY(IOB_TBuffPriv),
    IOB_ENTRY(IOB_TMemoryBuffer),
    IOB_ENTRY(IOB_TMemoryRef),
    IOB_ENTRY(IOB_TFileBuffer),
    IOB_ENTRY(IOB_TSliceBuffer),
    IOB_ENTRY(IOB_TIPIterationInfo),
    IOB_ENTRY(IOB_TIPIterator),
    IOB_ENTRY(IOB_ECfsWrap),
    IOB_ENTRY(IOB_TCfsWrap),
};

const char* const* MakeOrder(int* count) {
  static const char* names[sizeof kRegistrations / sizeof kRegistrations[0]];
  static const bool filled = [] {
    for (std::size_t i = 0; i < sizeof kRegistrations / sizeof kRegistrations[0]; ++i)
      names[i] = kRegistrations[i].name;
    return true;
  }();
  (void)filled;
  *count = static_cast<int>(sizeof kRegistrations / sizeof kRegistrations[0]);
  return names;
}

bool g_ready = false;

}  // namespace

const char* const* IOB_RegistrationOrder(int* count) { return MakeOrder(count); }

extern "C" __attribute__((visibility("default"))) bool __QX_INITIALIZATION_FUNCTION_IOBASE__() {
  if (g_ready) return true;
  if (!__QX_INITIALIZATION_FUNCTION_qxtypes__() || !__QX_INITIALIZATION_FUNCTION_IOB_VER__()) return false;
  // The first initialisation that fails ends the registration; the next call tries again.
  for (const Registration& r : kRegistrations)
    if (!r.describe()->Initialise()) return false;
  g_ready = true;
  return true;
}
