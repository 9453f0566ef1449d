// The exception classes of the acquisition pipe, its filters, file-type detection and the PSD
// module, and the raise step every raise site of the image I/O goes through. Each class is a
// name and a parent: family bases derive from QX_EException, members from their family base.
#pragma once

#include <iobase/iob_exceptions.h>

#include <string>
#include <utility>

// Every class, parents before children: X(class, parent). The family of a class is given here,
// not by its name.
#define IOG_EXCEPTION_FAMILY(X)                                       \
  X(ACQ_EProducer, QX_EException)                                     \
  X(ACQ_EBufferListInvalidBufferArray, ACQ_EProducer)                 \
  X(ACQ_EBufferListInvalidBufferList, ACQ_EProducer)                  \
  X(ACQ_EProducerBufferIndexOutOfBounds, ACQ_EProducer)               \
  X(ACQ_EProducerBufferListToSmall, ACQ_EProducer)                    \
  X(ACQ_EProducerCannotSetRequestedParameters, ACQ_EProducer)         \
  X(ACQ_EProducerChannelEncodingNotDefined, ACQ_EProducer)            \
  X(ACQ_EProducerColorIndexOutOfBounds, ACQ_EProducer)                \
  X(ACQ_EProducerFactoryNotDefined, ACQ_EProducer)                    \
  X(ACQ_EProducerImageInfoNotDefined, ACQ_EProducer)                  \
  X(ACQ_EProducerInkIndexOutOfBounds, ACQ_EProducer)                  \
  X(ACQ_EProducerInkInfoNotDefined, ACQ_EProducer)                    \
  X(ACQ_EProducerInterleavedTypeNotDefined, ACQ_EProducer)            \
  X(ACQ_EProducerInvalidImageTicket, ACQ_EProducer)                   \
  X(ACQ_EProducerLWMaskInfoNotDefined, ACQ_EProducer)                 \
  X(ACQ_EProducerNextRegionNotDefined, ACQ_EProducer)                 \
  X(ACQ_EProducerNoLWMask, ACQ_EProducer)                             \
  X(ACQ_EProducerNoPixelData, ACQ_EProducer)                          \
  X(ACQ_EProducerNoPixelMask, ACQ_EProducer)                          \
  X(ACQ_EProducerNotApplicableToLWMask, ACQ_EProducer)                \
  X(ACQ_EProducerNotSupportedCompression, ACQ_EProducer)              \
  X(ACQ_EProducerPaletteInfoNotDefined, ACQ_EProducer)                \
  X(ACQ_EProducerPlaneIndexOutOfBounds, ACQ_EProducer)                \
  X(ACQ_EProducerPlaneInfoNotDefined, ACQ_EProducer)                  \
  X(ACQ_EProducerProcessorHasChanged, ACQ_EProducer)                  \
  X(ACQ_EProducerProcessorNotDefined, ACQ_EProducer)                  \
  X(ACQ_EProducerPureMethodCall, ACQ_EProducer)                       \
  X(ACQ_EPipeFactory, QX_EException)                                  \
  X(ACQ_EPipeFactoryCreationFailed, ACQ_EPipeFactory)                 \
  X(ACQ_EPipeFilterCreationFailed, ACQ_EPipeFactory)                  \
  X(ACQ_EPipeInvalidParameter, ACQ_EPipeFactory)                      \
  X(ACQ_EPipeNoAvailableBasicFilter, ACQ_EPipeFactory)                \
  X(ACQ_EPipeNoFactory, ACQ_EPipeFactory)                             \
  X(ACQ_EPipeNotValidIndex, ACQ_EPipeFactory)                         \
  X(ACQ_EPipeProducerCreationFailed, ACQ_EPipeFactory)                \
  X(ACQ_EPipeTooManyProducers, ACQ_EPipeFactory)                      \
  X(ACQ_EFilter, QX_EException)                                       \
  X(ACQ_EFilterInvalidParameters, ACQ_EFilter)                        \
  X(ACQ_EFilterInvalidPrevious, ACQ_EFilter)                          \
  X(ACQ_EFilterNoPrevious, ACQ_EFilter)                               \
  X(ACQ_ESplitter, QX_EException)                                     \
  X(ACQ_ESplitterBadBufferList, ACQ_ESplitter)                        \
  X(ACQ_ESplitterInputError, ACQ_ESplitter)                           \
  X(ACQ_ESplitterNoPrevious, ACQ_ESplitter)                           \
  X(ACQ_ESplitterRestartNotImplemented, ACQ_ESplitter)                \
  X(ACQ_EWrapper, QX_EException)                                      \
  X(ACQ_EWrapperBufferOverrun, ACQ_EWrapper)                          \
  X(ACQ_EWrapperBufferUnderrun, ACQ_EWrapper)                         \
  X(ACQ_ECTConsumer, QX_EException)                                   \
  X(ACQ_ECTConsumerAlphaChannelNotSupported, ACQ_ECTConsumer)         \
  X(ACQ_ECTConsumerColorEncNotSupported, ACQ_ECTConsumer)             \
  X(ACQ_ECTConsumerCompressionNotSupported, ACQ_ECTConsumer)          \
  X(ACQ_ECTConsumerEmbeddedURLNotAllowed, ACQ_ECTConsumer)            \
  X(ACQ_ECTConsumerInterleaveNotSupported, ACQ_ECTConsumer)           \
  X(ACQ_ECTConsumerInvalidEncodingAndCompression, ACQ_ECTConsumer)    \
  X(ACQ_ECTConsumerInvalidInkDotValues, ACQ_ECTConsumer)              \
  X(ACQ_ECTConsumerInvalidPlaneWidth, ACQ_ECTConsumer)                \
  X(ACQ_ECTConsumerInvalidTransferMode, ACQ_ECTConsumer)              \
  X(ACQ_ECTConsumerLWMaskCantBeMainImage, ACQ_ECTConsumer)            \
  X(ACQ_ECTConsumerPixelMaskCantBeMainImage, ACQ_ECTConsumer)         \
  X(ACQ_ECTConsumerTOROutOfRange, ACQ_ECTConsumer)                    \
  X(ACQ_ECTConsumerTransferSegmentsNotSupported, ACQ_ECTConsumer)     \
  X(ACQ_EJPEGConsumer, QX_EException)                                 \
  X(ACQ_EJPEGConsumerAlphaNotSupported, ACQ_EJPEGConsumer)            \
  X(ACQ_EJPEGConsumerCantCreateOutputFile, ACQ_EJPEGConsumer)         \
  X(ACQ_EJPEGConsumerCoderInitFailure, ACQ_EJPEGConsumer)             \
  X(ACQ_EJPEGConsumerColorEncNotSupported, ACQ_EJPEGConsumer)         \
  X(ACQ_EJPEGConsumerCompressionNotSupported, ACQ_EJPEGConsumer)      \
  X(ACQ_EJPEGConsumerEmbeddedURLNotSupported, ACQ_EJPEGConsumer)      \
  X(ACQ_EJPEGConsumerInterleaveNotSupported, ACQ_EJPEGConsumer)       \
  X(ACQ_EJPEGConsumerInternal, ACQ_EJPEGConsumer)                     \
  X(ACQ_EJPEGConsumerInvalidPlaneWidth, ACQ_EJPEGConsumer)            \
  X(ACQ_EJPEGConsumerInvalidTransferMode, ACQ_EJPEGConsumer)          \
  X(ACQ_EJPEGConsumerNotEnoughMemory, ACQ_EJPEGConsumer)              \
  X(ACQ_EJPEGConsumerTransferSegmentsNotSupported, ACQ_EJPEGConsumer) \
  X(ACQF_EPlaneSelection, QX_EException)                              \
  X(ACQF_EPlaneSelectionNoPlane, ACQF_EPlaneSelection)                \
  X(ACQF_EPlaneSelectionOutOfMemory, ACQF_EPlaneSelection)            \
  X(ACQF_EPlaneSelectionWrongAlpha, ACQF_EPlaneSelection)             \
  X(ACQF_EPlaneSelectionWrongInterleaved, ACQF_EPlaneSelection)       \
  X(ACQF_EPlaneSelectionWrongPlane, ACQF_EPlaneSelection)             \
  X(ACQF_EInterleaved, QX_EException)                                 \
  X(ACQF_EInterleavedNoMode, ACQF_EInterleaved)                       \
  X(ACQF_EInterleavedOutOfMemory, ACQF_EInterleaved)                  \
  X(ACQF_EInterleavedWrongMode, ACQF_EInterleaved)                    \
  X(ACQF_EInvalidNumberOfPlanes, ACQF_EInterleaved)                   \
  X(ACQF_EIndex2TrueColor, QX_EException)                             \
  X(ACQF_EIndex2TrueColorInvalidPalette, ACQF_EIndex2TrueColor)       \
  X(ACQF_EIndex2TrueColorOutOfMemory, ACQF_EIndex2TrueColor)          \
  X(ACQF_EIndex2TrueColorWrongAlpha, ACQF_EIndex2TrueColor)           \
  X(ACQF_EIndex2TrueColorWrongIndex, ACQF_EIndex2TrueColor)           \
  X(ACQF_EIndex2TrueColorWrongInterleaveMode, ACQF_EIndex2TrueColor)  \
  X(ACQF_ECompress, QX_EException)                                    \
  X(ACQF_ECompressWrongCompressType, ACQF_ECompress)                  \
  X(ACQ_ECompressColorTransitions44TooMuchPlanes, ACQF_ECompress)     \
  X(ACQ_ECompressTransitions4TooMuchPlanes, ACQF_ECompress)           \
  X(ACQ_ECompressTransitions4UnsupportedBitsPerPlane, ACQF_ECompress) \
  X(ACQF_ECompressColorTransitions44, QX_EException)                  \
  X(ACQF_ERectSelection, QX_EException)                               \
  X(ACQF_ERectSelectionInvalidInputValue, ACQF_ERectSelection)        \
  X(ACQF_ERectSelectionInvalidInterleavedMode, ACQF_ERectSelection)   \
  X(ACQF_ERectSelectionInvalidParameters, ACQF_ERectSelection)        \
  X(ACQF_ERectSelectionOutOfMemory, ACQF_ERectSelection)              \
  X(ACQF_EAlphaPlane, QX_EException)                                  \
  X(ACQF_EAlphaPlaneNoInkPlanes, ACQF_EAlphaPlane)                    \
  X(ACQF_EAddBorder, QX_EException)                                   \
  X(ACQF_EAddBorderInvalidColor, ACQF_EAddBorder)                     \
  X(ACQF_EAddBorderInvalidParameters, ACQF_EAddBorder)                \
  X(ACQF_EAddBorderInvalidSize, ACQF_EAddBorder)                      \
  X(ACQF_EAddBorderOutOfMemory, ACQF_EAddBorder)                      \
  X(ACQF_EAverage8x8, QX_EException)                                  \
  X(ACQF_EWrongBmpEncoding, ACQF_EAverage8x8)                         \
  X(ACQF_EQxcms, QX_EException)                                       \
  X(ACQF_EQxcmsNoCMSProfile, ACQF_EQxcms)                             \
  X(ACQF_EQxcmsNoPalette, ACQF_EQxcms)                                \
  X(ACQF_EQxcmsTCMSInitializationFailed, ACQF_EQxcms)                 \
  X(ACQF_EQxcmsTCMSInvalidCMSProfile, ACQF_EQxcms)                    \
  X(ACQF_EQxcmsTCMSUnknownProcType, ACQF_EQxcms)                      \
  X(ACQF_EQxcmsTCMSWrongDstCMSProfile, ACQF_EQxcms)                   \
  X(ACQF_EQxcmsTCMSWrongDstProcess, ACQF_EQxcms)                      \
  X(ACQF_EQxcmsTCMSWrongProcessLink, ACQF_EQxcms)                     \
  X(ACQF_EQxcmsTCMSWrongSrcCMSProfile, ACQF_EQxcms)                   \
  X(ACQF_EQxcmsTCMSWrongSrcProcess, ACQF_EQxcms)                      \
  X(ACQF_EQxcmsWrongSrcChannelEnc, ACQF_EQxcms)                       \
  X(ACQF_EBmp2Index, QX_EException)                                   \
  X(ACQF_EBmp2IndexMissingInkInfo, ACQF_EBmp2Index)                   \
  X(ACQF_EBmp2IndexOutOfMemory, ACQF_EBmp2Index)                      \
  X(ACQF_EBmp2IndexTooManyPlanes, ACQF_EBmp2Index)                    \
  X(ACQF_EBuffer, QX_EException)                                      \
  X(ACQF_EBufferNotSupported, ACQF_EBuffer)                           \
  X(ACQF_ECopydot, QX_EException)                                     \
  X(ACQF_ECopydotInvalidMethod, ACQF_ECopydot)                        \
  X(ACQF_ECopydotTransferContainsScreenedData, ACQF_ECopydot)         \
  X(ACQF_ECopydotUnsupportedCompression, ACQF_ECopydot)               \
  X(ACQF_EGradation, QX_EException)                                   \
  X(ACQF_EGradationNoGammaTable, ACQF_EGradation)                     \
  X(ACQF_EGradationOutOfMemory, ACQF_EGradation)                      \
  X(ACQF_EGradationTooManyOptions, ACQF_EGradation)                   \
  X(ACQF_EGradationWrongGammaTable, ACQF_EGradation)                  \
  X(ACQF_EPixelPick, QX_EException)                                   \
  X(ACQF_EPixelPickNegativeStepValue, ACQF_EPixelPick)                \
  X(FTD_EPlugin, QX_EException)                                       \
  X(FTD_EMagic, FTD_EPlugin)                                          \
  X(FTD_ENoContextPlugin, FTD_EPlugin)                                \
  X(FTD_EPluginCannotReadFile, FTD_EPlugin)                           \
  X(FTD_EPluginCannotUpdateTicket, FTD_EPlugin)                       \
  X(FTD_EPluginDataBufferEmpty, FTD_EPlugin)                          \
  X(FTD_EPluginFileNotRecognized, FTD_EPlugin)                        \
  X(FTD_EPluginInterfaceCalled, FTD_EPlugin)                          \
  X(FTD_EPluginInternal, FTD_EPlugin)                                 \
  X(FTD_EPluginListNotFound, FTD_EPlugin)                             \
  X(FTD_EPluginNoDefaultPluginList, FTD_EPlugin)                      \
  X(FTD_EPluginNotFound, FTD_EPlugin)                                 \
  X(FTD_EPluginParentProxyUndefined, FTD_EPlugin)                     \
  X(PSD_EFTD, FTD_EPlugin)                                            \
  X(FTD_EMagicDoubleMagicEntry, FTD_EMagic)                           \
  X(FTD_EMagicDoubleSelectionEntry, FTD_EMagic)                       \
  X(FTD_EMagicFileNotFound, FTD_EMagic)                               \
  X(FTD_EMagicFileNotGiven, FTD_EMagic)                               \
  X(FTD_EMagicInternal, FTD_EMagic)                                   \
  X(FTD_EMagicInvalidMagicEntry, FTD_EMagic)                          \
  X(FTD_EMagicInvalidSelectionEntry, FTD_EMagic)                      \
  X(FTD_EMagicMatchInterfaceCalled, FTD_EMagic)                       \
  X(FTD_EMagicSelectionNotFound, FTD_EMagic)                          \
  X(PSD_EACQ, QX_EException)                                          \
  X(PSD_EACQNoChannelInfoAvailable, PSD_EACQ)                         \
  X(PSD_EACQWrongImageType, PSD_EACQ)                                 \
  X(PSD_EACQWrongLayerID, PSD_EACQ)                                   \
  X(PSD_EACQWrongMaskID, PSD_EACQ)                                    \
  X(PSD_EACQWrongPathID, PSD_EACQ)                                    \
  X(PSD_EImage, QX_EException)                                        \
  X(PSD_EImageCompressedDataCorrupted, PSD_EImage)                    \
  X(PSD_EFTDInternal, PSD_EFTD)

IOG_EXCEPTION_FAMILY(QX_DECLARE_EXCEPTION)

// The colour-conversion family under the names of the pipe's class table.
using ACQF_EVuriz = ACQF_EQxcms;
using ACQF_EVurizNoCMSProfile = ACQF_EQxcmsNoCMSProfile;
using ACQF_EVurizNoPalette = ACQF_EQxcmsNoPalette;
using ACQF_EVurizTCMSInitializationFailed = ACQF_EQxcmsTCMSInitializationFailed;
using ACQF_EVurizTCMSInvalidCMSProfile = ACQF_EQxcmsTCMSInvalidCMSProfile;
using ACQF_EVurizTCMSUnknownProcType = ACQF_EQxcmsTCMSUnknownProcType;
using ACQF_EVurizTCMSWrongDstCMSProfile = ACQF_EQxcmsTCMSWrongDstCMSProfile;
using ACQF_EVurizTCMSWrongDstProcess = ACQF_EQxcmsTCMSWrongDstProcess;
using ACQF_EVurizTCMSWrongProcessLink = ACQF_EQxcmsTCMSWrongProcessLink;
using ACQF_EVurizTCMSWrongSrcCMSProfile = ACQF_EQxcmsTCMSWrongSrcCMSProfile;
using ACQF_EVurizTCMSWrongSrcProcess = ACQF_EQxcmsTCMSWrongSrcProcess;
using ACQF_EVurizWrongSrcChannelEnc = ACQF_EQxcmsWrongSrcChannelEnc;

// Registers every class of the family with the class registry (parents first).
void IOG_RegisterExceptionFamily();

// The raising source file as recorded: its name without folder and extension ("acq_pipe").
inline std::string IOG_SourceName(const char* file) { return IOB_SourceName(file); }

// The raise step (one body, in the image I/O base): an empty message becomes the class name (so
// no system error text is ever appended), the raise point becomes the one stack entry, and a
// copy is thrown.
template <class E>
[[noreturn]] void IOG_Raise(E&& exception, const char* file, QX_TUInt32 line) {
  IOB_Raise(std::forward<E>(exception), file, line);
}
#define IOG_RAISE(exception) IOG_Raise((exception), __FILE__, __LINE__)
