// The data-transfer protocol every stage of an acquisition pipe speaks (producers of the image
// modules, filters, the filter wrapper, the splitter), the three kinds of producer transfer,
// the producer factory of an image module, and the registration of factories and line-work
// mask transfers by name through the dynamic loader.
//
// A consumer reads the description through the accessors (any order, as often as needed; they
// never move the transfer), then calls GetNext until it answers 0, reading NextRegion before a
// call to learn which line and elements it delivers. GetNext takes a reference to the caller's
// buffer-list pointer: a null pointer gets a new list, which the caller owns from then on and
// passes back on every later call. A transfer refers to its factory without owning it, so the
// factory must outlive it. One thread at a time uses a transfer and the chain built on it.
#pragma once

#include <acquire/acq_bufferlist.h>
#include <acquire/acq_types.h>

#include <iobase/iob_image_ticket.h>

#include <QXTypes/qx_turl.h>

#include <memory>
#include <ostream>
#include <vector>

struct IOG_TGlueEntry;

class ACQ_TFactory;

// The trace mask of the image I/O.
constexpr QX_TUInt32 ACQ_kTraceMask = 1024;

// What the line-work GetNext fills: a knot kind, then three points (vertical, horizontal).
// Kinds 1, 3 and 4 use the first point, kinds 5 and 6 all three, the others none.
struct ACQ_TKnotRecord {
  QX_TInt32 kind = 0;
  QX_TDouble v1 = 0, h1 = 0, v2 = 0, h2 = 0, v3 = 0, h3 = 0;
};

class ACQ_TDataTransfer : public QX_TObject, public virtual QX_IPrintable {
  QX_DECLARE_CLASS(ACQ_TDataTransfer)

 public:
  ACQ_TDataTransfer() = default;
  ACQ_TDataTransfer(const ACQ_TDataTransfer&) = delete;
  ACQ_TDataTransfer& operator=(const ACQ_TDataTransfer&) = delete;
  ~ACQ_TDataTransfer() override;

  // The protocol, in slot order. The base raises ACQ_EProducerPureMethodCall from every one
  // except ProcessAllData and SkipNext, which work through GetNext.
  virtual ACQ_TFactory* Factory();
  virtual ACQ_TDataInfo* DataInfo();
  virtual ACQ_TImageInfo* ImageInfo();
  virtual QX_TUInt32 ChannelEncoding();
  virtual ACQ_TPlaneInfo* PlaneInfo();
  virtual ACQ_TInkInfo* InkInfo();
  virtual ACQ_TPaletteInfo* PaletteInfo();
  virtual ACQ_TRectangle* NextRegion();
  virtual QX_TUInt8 ImageFlags();
  // The image's embedded colour profile, or null; the transfer keeps it.
  virtual IOB_IBuffer* CMSProfile();
  // 0: no more data; non-zero: data delivered into `bufferlist`.
  virtual QX_TInt32 GetNext(ACQ_TBufferList*& bufferlist);
  // True when rewound to the first line; false when it cannot restart (and stays where it was).
  virtual bool Restart();
  // Lines of the producer that one delivered line consumes.
  virtual QX_TUInt32 SourceLinesPerLine();
  // Pulls every line into a list of its own, deleted at the end (also when GetNext raises).
  virtual void ProcessAllData();
  // Up to `nrlines` GetNext calls, stopping after the first that answers 0; the last result.
  virtual QX_TInt32 SkipNext(ACQ_TBufferList*& bufferlist, QX_TUInt32 nrlines);

  // A new list for this transfer's plane info, each buffer large enough for `nrelements`
  // (0: the plane info's maximum elements per line); the caller owns it. Buffers the list
  // makes itself may hold at most ACQ_BufferListLimit() bytes together: a larger list raises
  // ACQ_EProducerCannotSetRequestedParameters before any memory is asked for.
  ACQ_TBufferList* NewBufferList(QX_TUInt32 nrelements);
  // The same over buffers the caller supplies (QX_TPointer elements to IOB_IBuffer objects).
  ACQ_TBufferList* NewBufferList(const QX_TArray& buffers, QX_TUInt32 nrelements);
  ACQ_TBufferList* NewBufferList(IOB_IBuffer& buffer, QX_TUInt32 nrelements);
  // Whether the caller's list can take `nrelements` (0: the maximum) of this layout.
  bool InitBufferList(ACQ_TBufferList& bufferlist, QX_TUInt32 nrelements);
  bool CheckBufferList(ACQ_TBufferList& bufferlist, QX_TUInt32 nrelements) {
    return InitBufferList(bufferlist, nrelements);
  }
  // Bytes of the buffer of the plane whose index is `plane`.
  QX_TUInt32 BufferSize(QX_TUInt16 plane, QX_TUInt32 nrelements);
  // The ways this transfer's output differs from what a filter accepts (0: it fits).
  ACQ_TValidityFlags MatchFilterFlags(const ACQ_TFilterFlags& flags);
  // The same test against a filter's capability record.
  ACQ_TValidityFlags TestCapabilities(const ACQ_TFilterFlags& flags) { return MatchFilterFlags(flags); }

  // QX_IPrintable: the data-transfer form; values whose accessor raises an ACQ_EProducer
  // exception print as that exception's message.
  std::ostream& Print(std::ostream& out) const override;
  // The data-transfer form of any transfer (filters print with it).
  static std::ostream& PrintTransferForm(std::ostream& out, ACQ_TDataTransfer& transfer);
  // The producer form: the data-transfer form and the data info.
  static std::ostream& PrintProducerForm(std::ostream& out, ACQ_TDataTransfer& transfer);

 protected:
  // The description this transfer delivers; filled by a derived class, owned by the transfer.
  std::unique_ptr<ACQ_TImageInfo> imageinfo;
  QX_TUInt32 channelencoding = 0;
  std::unique_ptr<ACQ_TPlaneInfo> planeinfo;
  std::unique_ptr<ACQ_TInkInfo> inkinfo;
  std::unique_ptr<ACQ_TPaletteInfo> paletteinfo;
  std::unique_ptr<ACQ_TRectangle> nextregion;
  QX_TUInt8 imageflags = 0;
};

// The base of every transfer an image module makes.
class ACQ_TProducerTransfer : public ACQ_TDataTransfer {
  QX_DECLARE_CLASS(ACQ_TProducerTransfer)

 public:
  ACQ_TProducerTransfer() = default;
  explicit ACQ_TProducerTransfer(ACQ_TFactory* myfactory) : factory(myfactory) {}

  ACQ_TFactory* Factory() override;
  ACQ_TDataInfo* DataInfo() override { return &datainfo; }
  ACQ_TImageInfo* ImageInfo() override;
  QX_TUInt32 ChannelEncoding() override;
  ACQ_TPlaneInfo* PlaneInfo() override;
  ACQ_TInkInfo* InkInfo() override;
  ACQ_TPaletteInfo* PaletteInfo() override;
  ACQ_TRectangle* NextRegion() override;
  QX_TUInt8 ImageFlags() override { return imageflags; }
  IOB_IBuffer* CMSProfile() override { return nullptr; }
  bool Restart() override { return false; }
  QX_TUInt32 SourceLinesPerLine() override { return 1; }
  std::ostream& Print(std::ostream& out) const override;

 protected:
  ACQ_TFactory* factory = nullptr;  // not owned
  ACQ_TDataInfo datainfo;
};

class ACQ_TPixelDataTransfer : public ACQ_TProducerTransfer {
  QX_DECLARE_CLASS(ACQ_TPixelDataTransfer)

 public:
  ACQ_TPixelDataTransfer() : ACQ_TPixelDataTransfer(nullptr) {}
  explicit ACQ_TPixelDataTransfer(ACQ_TFactory* myfactory);
};

class ACQ_TPixelMaskTransfer : public ACQ_TProducerTransfer {
  QX_DECLARE_CLASS(ACQ_TPixelMaskTransfer)

 public:
  ACQ_TPixelMaskTransfer() : ACQ_TPixelMaskTransfer(nullptr) {}
  explicit ACQ_TPixelMaskTransfer(ACQ_TFactory* myfactory);
};

// Line-work masks: clipping paths delivered knot by knot. The pixel-only operations raise
// ACQ_EProducerNotApplicableToLWMask.
class ACQ_TLWMaskTransfer : public ACQ_TProducerTransfer {
  QX_DECLARE_CLASS(ACQ_TLWMaskTransfer)

 public:
  ACQ_TLWMaskTransfer() : ACQ_TLWMaskTransfer(nullptr) {}
  explicit ACQ_TLWMaskTransfer(ACQ_TFactory* myfactory);
  ~ACQ_TLWMaskTransfer() override;

  QX_TUInt32 ChannelEncoding() override;
  ACQ_TPlaneInfo* PlaneInfo() override;
  ACQ_TInkInfo* InkInfo() override;
  ACQ_TPaletteInfo* PaletteInfo() override;
  ACQ_TRectangle* NextRegion() override;
  QX_TUInt8 ImageFlags() override;
  IOB_IBuffer* CMSProfile() override;
  QX_TInt32 GetNext(ACQ_TBufferList*& bufferlist) override;
  void ProcessAllData() override;
  QX_TInt32 SkipNext(ACQ_TBufferList*& bufferlist, QX_TUInt32 nrlines) override;
  virtual ACQ_TLWMaskInfo* LWMaskInfo();
  // 0: no more knots; 1: one knot filled. The module supplies it.
  virtual QX_TInt32 GetNext(ACQ_TKnotRecord& knot);
  std::ostream& Print(std::ostream& out) const override;
  // Registers the loader's provider "ACQ_TLWMaskTransfer".
  static bool InitialiseClass();

 protected:
  std::unique_ptr<ACQ_TLWMaskInfo> lwmaskinfo;
};

// The producer factory of one image: a full copy of its ticket and what it offers as pixel
// data, pixel masks and line-work masks. Each image module supplies a subclass, registered
// under its class name with ACQ_RegisterFactory.
class ACQ_TFactory : public QX_TObject, public virtual QX_IPrintable {
  QX_DECLARE_CLASS(ACQ_TFactory)

 public:
  ACQ_TFactory() = default;
  // Copies the ticket at fill level 6, refreshes the copy against its file up to `level`
  // (a URL with an empty path is not refreshed) and raises ACQ_EProducerProcessorHasChanged
  // when the file now names another processor.
  ACQ_TFactory(const IOB_TImageTicket& ticket, QX_TInt32 level);
  ACQ_TFactory(const ACQ_TFactory&) = delete;
  ACQ_TFactory& operator=(const ACQ_TFactory&) = delete;
  ~ACQ_TFactory() override;

  // New transfers, owned by the caller. The base raises ACQ_EProducerNoPixelData,
  // ACQ_EProducerNoPixelMask and ACQ_EProducerNoLWMask; a module raises
  // ACQ_EProducerCannotSetRequestedParameters for a request it cannot serve.
  virtual ACQ_TPixelDataTransfer* PixelData(const ACQ_ProducerRequest& request);
  virtual ACQ_TPixelMaskTransfer* PixelMask(const ACQ_ProducerRequest& request);
  virtual ACQ_TLWMaskTransfer* LWMask(const ACQ_LWMaskRequest& request);

  const IOB_TImageTicket& Ticket() const { return ticket; }
  const ACQ_TProducerFlags& PixelDataFlags() const { return pixeldataflags; }
  const ACQ_TProducerFlags& PixelMaskFlags() const { return pixelmaskflags; }
  const ACQ_TLWProducerFlags& LWMaskFlags() const { return lwmaskflags; }

  std::ostream& Print(std::ostream& out) const override;
  static bool InitialiseClass();

 protected:
  IOB_TImageTicket ticket;
  ACQ_TProducerFlags pixeldataflags;
  ACQ_TProducerFlags pixelmaskflags;
  ACQ_TLWProducerFlags lwmaskflags;
};

// Creators kept by the dynamic loader under providers "ACQ_TFactory" and "ACQ_TLWMaskTransfer".
using ACQ_TFactoryCreator = ACQ_TFactory* (*)(const IOB_TImageTicket& ticket);
using ACQ_TLWMaskTransferCreator = ACQ_TLWMaskTransfer* (*)(ACQ_TFactory& factory, QX_TUInt32 index);

void ACQ_RegisterFactory(const QX_TString& name, ACQ_TFactoryCreator creator);
// By the ticket's processor name (ACQ_EProducerProcessorNotDefined when it has none); a module
// not yet loaded is loaded by name once. The caller owns the factory.
ACQ_TFactory* ACQ_CreateFactory(const IOB_TImageTicket& ticket);
// Runs file-type detection on the file first (fill level 3, image types 7).
ACQ_TFactory* ACQ_CreateFactory(const QX_TURL& url);
inline ACQ_TFactory* ACQ_CreateFactoryForURL(const QX_TURL& url) { return ACQ_CreateFactory(url); }
ACQ_TFactory* ACQ_CreateFactory(const IOB_TImageProxy& proxy);

void ACQ_RegisterLWMaskTransfer(const QX_TString& name, ACQ_TLWMaskTransferCreator creator);
ACQ_TLWMaskTransfer* ACQ_CreateLWMaskTransfer(const QX_TString& name, ACQ_TFactory& factory, QX_TUInt32 index);
bool ACQ_HasLWMaskTransfer(const QX_TString& name);
// The name the producer factories use for the same question.
inline bool ACQ_HasLWMaskTransferCreator(const QX_TString& name) { return ACQ_HasLWMaskTransfer(name); }

// The same two-step look-up for any provider: ask the loader, and when it has no such
// creator load the module by name and ask once more.
void* ACQ_FindCreator(const QX_TString& provider, const QX_TString& name);

// The glue entries of the pipe's classes, parents before children, with the interfaces each
// declares itself; the module start registers them in this order.
const std::vector<IOG_TGlueEntry>& ACQ_GlueTable();

// The module start: the base types, the image I/O base and file-type detection, then every
// class of the pipe in order. Remembers only success.
extern "C" bool __QX_INITIALIZATION_FUNCTION_ACQUIRE__();

// The bound of the pipe on the line buffers one buffer list makes (all its planes together),
// 256 MiB unless set: far above any line the image formats allow, far below what a damaged
// size would ask for. 0 restores the default.
QX_TUInt64 ACQ_BufferListLimit();
void ACQ_SetBufferListLimit(QX_TUInt64 bytes);
