// The classes of the image I/O and of the acquisition pipe that every image module registers
// when it starts, in the order the modules walk them (after IOB_EIOBASE, which each module
// registers first): the image I/O exceptions, ink records, buffers, metadata, image tickets and
// proxies and the dynamic loader, then the pipe's producers, buffer lists, rectangles,
// transfers, factories, filters, pipe factories, wrappers and splitters. A module places its own
// classes between or after these lists as its initialiser gives them. Every entry has a
// ClassDescriptor.
#pragma once

#include <acquire/acq_filter.h>
#include <acquire/acq_pipe.h>
#include <acquire/acq_splitter.h>
#include <acquire/acq_transfer.h>
#include <acquire/acq_types.h>
#include <iobase/iob_buffer.h>
#include <iobase/iob_cfswrap.h>
#include <iobase/iob_dynamic_loader.h>
#include <iobase/iob_exceptions.h>
#include <iobase/iob_image_ticket.h>
#include <iobase/iob_metadata.h>
#include <iobase/iob_typedefs.h>
#include <ioglue/iog_exceptions.h>

#include <QXTypes/qx_classinfo.h>

#include <initializer_list>

// The image I/O's classes, X(class).
#define ACQ_MODULE_IMAGEIO_CLASSES(X)      \
  X(IOB_EUnsupportedProtocol)              \
  X(IOB_EEmbedRegionTooLarge)              \
  X(IOB_ENotEmbeddedFile)                  \
  X(IOB_ESystemError)                      \
  X(IOB_EWrongInkPreviewType)              \
  X(IOB_EIllegalRGBInkPreviewValues)       \
  X(IOB_EIllegalCMYKInkPreviewValues)      \
  X(IOB_EUnicodePSStringNotSupported)      \
  X(IOB_EWrongInkName)                     \
  X(IOB_TTag)                              \
  X(IOB_TReference)                        \
  X(IOB_TKnot)                             \
  X(IOB_TInk)                              \
  X(IOB_EAssertFailed)                     \
  X(IOB_EBuffer)                           \
  X(IOB_EBufferNotEnoughMemory)            \
  X(IOB_EBufferSliceTooLarge)              \
  X(IOB_EBufferSliceStartsAfterEnd)        \
  X(IOB_EBufferRegionTooLarge)             \
  X(IOB_EBufferCannotLink)                 \
  X(IOB_EBufferCannotOpenFile)             \
  X(IOB_EBufferCannotReadFile)             \
  X(IOB_EBufferCannotCreateMapping)        \
  X(IOB_EBufferCannotMapFile)              \
  X(IOB_EBufferCannotDetermineFileSize)    \
  X(IOB_EBufferEmptyFile)                  \
  X(IOB_EBufferEmptyBuffer)                \
  X(IOB_EBufferUnknownProtocol)            \
  X(IOB_EBufferDestinationTooSmall)        \
  X(IOB_EBufferNotEmbeddedFile)            \
  X(IOB_EBufferInternal)                   \
  X(IOB_IBuffer)                           \
  X(IOB_TBuffer)                           \
  X(IOB_EMetadataException)                \
  X(IOB_EMetadataNotImplemented)           \
  X(IOB_EMetadataInterfaceCalled)          \
  X(IOB_EMetadataFileDoesNotExist)         \
  X(IOB_EMetadataCouldNotRead)             \
  X(IOB_EMetadataCouldNotWrite)            \
  X(IOB_EMetadataKeyDoesNotExist)          \
  X(IOB_EMetadataInternal)                 \
  X(IOB_IRelocatable)                      \
  X(IOB_IMetadata)                         \
  X(IOB_TMetadata)                         \
  X(IOB_EImageTicket)                      \
  X(IOB_EImageTicketNoExtendedInfo)        \
  X(IOB_EImageTicketKeyNotFound)           \
  X(IOB_EImageTicketCannotCheckValidity)   \
  X(IOB_EImageTicketCannotGetDependencies) \
  X(IOB_EImageTicketFileCorrupted)         \
  X(IOB_EImageMemoryAllocationError)       \
  X(IOB_EImageTicketCannotCreateTicket)    \
  X(IOB_EImageTicketUnkownFileFormat)      \
  X(IOB_EImageTicketUnsupprotedFileFormat) \
  X(IOB_EImageTicketInternalError)         \
  X(IOB_EImageTicketNoExternalRefs)        \
  X(IOB_TImageTicket)                      \
  X(IOB_EImageProxy)                       \
  X(IOB_EImageProxyEmpty)                  \
  X(IOB_EImageProxyNotImplemented)         \
  X(IOB_EImageProxyInternal)               \
  X(IOB_TImageProxy)                       \
  X(IOB_EDynamicLoader)                    \
  X(IOB_EDynamicLoaderInternal)            \
  X(IOB_EDynamicLoaderAlreadyLoaded)       \
  X(IOB_EDynamicLoaderNoSuchProvider)      \
  X(IOB_EDynamicLoaderNoSuchPlugin)        \
  X(IOB_EDynamicLoaderNoSuchCreator)       \
  X(IOB_EDynamicLoaderDoubleInstance)      \
  X(IOB_EDynamicLoaderDoubleProvider)      \
  X(IOB_EDynamicLoaderDoubleCreator)       \
  X(IOB_TDynamicLoader)                    \
  X(IOB_ICfs)

// The acquisition pipe's classes, X(class).
#define ACQ_MODULE_PIPE_CLASSES(X)             \
  X(ACQ_EProducer)                             \
  X(ACQ_EProducerPureMethodCall)               \
  X(ACQ_EProducerNotApplicableToLWMask)        \
  X(ACQ_EProducerProcessorNotDefined)          \
  X(ACQ_EProducerProcessorHasChanged)          \
  X(ACQ_EProducerNoPixelData)                  \
  X(ACQ_EProducerNoPixelMask)                  \
  X(ACQ_EProducerNoLWMask)                     \
  X(ACQ_EProducerInvalidImageTicket)           \
  X(ACQ_EProducerCannotSetRequestedParameters) \
  X(ACQ_EProducerImageInfoNotDefined)          \
  X(ACQ_EProducerChannelEncodingNotDefined)    \
  X(ACQ_EProducerPlaneInfoNotDefined)          \
  X(ACQ_EProducerInkInfoNotDefined)            \
  X(ACQ_EProducerPaletteInfoNotDefined)        \
  X(ACQ_EProducerNextRegionNotDefined)         \
  X(ACQ_EProducerFactoryNotDefined)            \
  X(ACQ_EProducerLWMaskInfoNotDefined)         \
  X(ACQ_EProducerInterleavedTypeNotDefined)    \
  X(ACQ_EProducerPlaneIndexOutOfBounds)        \
  X(ACQ_EProducerBufferIndexOutOfBounds)       \
  X(ACQ_EProducerColorIndexOutOfBounds)        \
  X(ACQ_EProducerInkIndexOutOfBounds)          \
  X(ACQ_EProducerBufferListToSmall)            \
  X(ACQ_EProducerNotSupportedCompression)      \
  X(ACQ_EBufferListInvalidBufferArray)         \
  X(ACQ_EBufferListInvalidBufferList)          \
  X(ACQ_TRRectangle)                           \
  X(ACQ_TDataTransfer)                         \
  X(ACQ_TProducerTransfer)                     \
  X(ACQ_TPixelDataTransfer)                    \
  X(ACQ_TPixelMaskTransfer)                    \
  X(ACQ_TLWMaskTransfer)                       \
  X(ACQ_TFactory)                              \
  X(ACQ_EFilter)                               \
  X(ACQ_EFilterNoPrevious)                     \
  X(ACQ_EFilterInvalidParameters)              \
  X(ACQ_EFilterInvalidPrevious)                \
  X(ACQ_TFilter)                               \
  X(ACQ_EPipeFactory)                          \
  X(ACQ_EPipeNoFactory)                        \
  X(ACQ_EPipeProducerCreationFailed)           \
  X(ACQ_EPipeFilterCreationFailed)             \
  X(ACQ_EPipeFactoryCreationFailed)            \
  X(ACQ_EPipeTooManyProducers)                 \
  X(ACQ_EPipeNotValidIndex)                    \
  X(ACQ_EPipeInvalidParameter)                 \
  X(ACQ_EPipeNoAvailableBasicFilter)           \
  X(ACQ_TPipeFactory)                          \
  X(ACQ_EWrapper)                              \
  X(ACQ_EWrapperBufferOverrun)                 \
  X(ACQ_EWrapperBufferUnderrun)                \
  X(ACQ_TFilterWrapper)                        \
  X(ACQ_ESplitter)                             \
  X(ACQ_ESplitterNoPrevious)                   \
  X(ACQ_ESplitterRestartNotImplemented)        \
  X(ACQ_ESplitterBadBufferList)                \
  X(ACQ_ESplitterInputError)                   \
  X(ACQ_TDataSplitter)

// Registers IOB_EIOBASE as a module's first class: its descriptor got or made (parent
// QX_EException, a default-constructed IOB_EIOBASE as creator, no class initialiser), completed
// and initialised. False when the initialisation fails.
bool ACQ_RegisterModuleRoot();

// Initialises each descriptor in turn; false at the first that fails (those before stay
// initialised).
bool ACQ_InitialiseDescriptors(std::initializer_list<QX_TClassInfo* (*)()> descriptors);
