// The exception classes of the image I/O base. Every class is registered by name with its
// parent and packs its parent's part inside a base section, like the base types' family.
#pragma once

#include <QXTypes/qx_eexception.h>

#include <memory>
#include <new>
#include <string>
#include <type_traits>

// The family, parents before children: X(class, parent).
#define IOB_EXCEPTION_FAMILY(X)                              \
  X(IOB_EIOBASE, QX_EException)                              \
  X(IOB_EUnsupportedProtocol, IOB_EIOBASE)                   \
  X(IOB_EEmbedRegionTooLarge, IOB_EIOBASE)                   \
  X(IOB_ENotEmbeddedFile, IOB_EIOBASE)                       \
  X(IOB_ESystemError, IOB_EIOBASE)                           \
  X(IOB_EWrongInkPreviewType, IOB_EIOBASE)                   \
  X(IOB_EIllegalRGBInkPreviewValues, IOB_EIOBASE)            \
  X(IOB_EIllegalCMYKInkPreviewValues, IOB_EIOBASE)           \
  X(IOB_EUnicodePSStringNotSupported, IOB_EIOBASE)           \
  X(IOB_EWrongInkName, IOB_EIOBASE)                          \
  X(IOB_EAssertFailed, QX_EException)                        \
  X(IOB_EBuffer, QX_EException)                              \
  X(IOB_EBufferNotEnoughMemory, IOB_EBuffer)                 \
  X(IOB_EBufferSliceTooLarge, IOB_EBuffer)                   \
  X(IOB_EBufferSliceStartsAfterEnd, IOB_EBuffer)             \
  X(IOB_EBufferRegionTooLarge, IOB_EBuffer)                  \
  X(IOB_EBufferCannotLink, IOB_EBuffer)                      \
  X(IOB_EBufferCannotOpenFile, IOB_EBuffer)                  \
  X(IOB_EBufferCannotReadFile, IOB_EBuffer)                  \
  X(IOB_EBufferCannotCreateMapping, IOB_EBuffer)             \
  X(IOB_EBufferCannotMapFile, IOB_EBuffer)                   \
  X(IOB_EBufferCannotDetermineFileSize, IOB_EBuffer)         \
  X(IOB_EBufferEmptyFile, IOB_EBuffer)                       \
  X(IOB_EBufferEmptyBuffer, IOB_EBuffer)                     \
  X(IOB_EBufferUnknownProtocol, IOB_EBuffer)                 \
  X(IOB_EBufferDestinationTooSmall, IOB_EBuffer)             \
  X(IOB_EBufferNotEmbeddedFile, IOB_EBuffer)                 \
  X(IOB_EBufferInternal, IOB_EBuffer)                        \
  X(IOB_EMetadataException, QX_EException)                   \
  X(IOB_EMetadataNotImplemented, IOB_EMetadataException)     \
  X(IOB_EMetadataInterfaceCalled, IOB_EMetadataException)    \
  X(IOB_EMetadataFileDoesNotExist, IOB_EMetadataException)   \
  X(IOB_EMetadataCouldNotRead, IOB_EMetadataException)       \
  X(IOB_EMetadataCouldNotWrite, IOB_EMetadataException)      \
  X(IOB_EMetadataKeyDoesNotExist, IOB_EMetadataException)    \
  X(IOB_EMetadataInternal, IOB_EMetadataException)           \
  X(IOB_EImageTicket, QX_EException)                         \
  X(IOB_EImageTicketNoExtendedInfo, IOB_EImageTicket)        \
  X(IOB_EImageTicketKeyNotFound, IOB_EImageTicket)           \
  X(IOB_EImageTicketCannotCheckValidity, IOB_EImageTicket)   \
  X(IOB_EImageTicketCannotGetDependencies, IOB_EImageTicket) \
  X(IOB_EImageTicketFileCorrupted, IOB_EImageTicket)         \
  X(IOB_EImageMemoryAllocationError, IOB_EImageTicket)       \
  X(IOB_EImageTicketCannotCreateTicket, IOB_EImageTicket)    \
  X(IOB_EImageTicketUnkownFileFormat, IOB_EImageTicket)      \
  X(IOB_EImageTicketUnsupprotedFileFormat, IOB_EImageTicket) \
  X(IOB_EImageTicketInternalError, IOB_EImageTicket)         \
  X(IOB_EImageTicketNoExternalRefs, IOB_EImageTicket)        \
  X(IOB_EImageProxy, QX_EException)                          \
  X(IOB_EImageProxyEmpty, IOB_EImageProxy)                   \
  X(IOB_EImageProxyNotImplemented, IOB_EImageProxy)          \
  X(IOB_EImageProxyInternal, IOB_EImageProxy)                \
  X(IOB_EDynamicLoader, QX_EException)                       \
  X(IOB_EDynamicLoaderInternal, IOB_EDynamicLoader)          \
  X(IOB_EDynamicLoaderAlreadyLoaded, IOB_EDynamicLoader)     \
  X(IOB_EDynamicLoaderNoSuchProvider, IOB_EDynamicLoader)    \
  X(IOB_EDynamicLoaderNoSuchPlugin, IOB_EDynamicLoader)      \
  X(IOB_EDynamicLoaderNoSuchCreator, IOB_EDynamicLoader)     \
  X(IOB_EDynamicLoaderDoubleInstance, IOB_EDynamicLoader)    \
  X(IOB_EDynamicLoaderDoubleProvider, IOB_EDynamicLoader)    \
  X(IOB_EDynamicLoaderDoubleCreator, IOB_EDynamicLoader)     \
  X(IOB_ECfsWrap, QX_EException)

IOB_EXCEPTION_FAMILY(QX_DECLARE_EXCEPTION)

// The generated operations of the image I/O families: those of the base types' families, with a
// copy that answers null when no memory is left for it (the raise step then raises the object it
// was given).
#define IOB_IMPLEMENT_EXCEPTION(C, P) QX_IMPLEMENT_EXCEPTION_WITH(C, P, new (std::nothrow))

// Registers every class of the family with the class registry.
void IOB_RegisterExceptionFamily();

// The raising source file as the raise step records it: its name without folder and extension
// ("iob_image_ticket").
std::string IOB_SourceName(const char* file);

// The raise step of the whole image I/O: the exception is copied to the heap, an empty message
// becomes the class name (so that no system error text is ever appended and the system error
// number is left as it was), the raise point (the source file's name and the line) becomes its
// one stack entry, and a copy is thrown.
template <class E>
[[noreturn]] void IOB_Raise(E&& exception, const char* file, QX_TUInt32 line) {
  std::unique_ptr<QX_IPackable> held(exception.Clone());
  QX_EException* held_exception = held ? dynamic_cast<QX_EException*>(held.get()) : nullptr;
  if (!held_exception) {
    // No memory for the heap copy: the object given is stamped and thrown instead (a const one
    // is thrown as it is).
    if constexpr (std::is_const_v<std::remove_reference_t<E>>)
      exception.Throw();
    else
      held_exception = &exception;
  }
  QX_EException& e = *held_exception;
  if (e.GetMessage().IsEmpty()) e.GetMessage() = QX_TString(e.GetClassName());
  e.SetRaisedAt(line, IOB_SourceName(file).c_str());
  e.Throw();
  __builtin_unreachable();
}
#define IOB_RAISE_STEP(exception) IOB_Raise((exception), __FILE__, __LINE__)

// Raises an exception of the family with a message template and its data, stamped with the
// raising statement's place.
#define IOB_RAISE(E, message, data) IOB_Raise(E(QX_TString(message), QX_TAny(data)), __FILE__, __LINE__)
