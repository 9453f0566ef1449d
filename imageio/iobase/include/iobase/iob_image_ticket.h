// IOB_TImageTicket, the keyed description of one image of a file, filled level by level
// (0 "Empty" to 6 "FullInfo"), and IOB_TImageProxy, one file with the tickets found in it
// and a current ticket, with IOB_TIPIterator walking the tickets of one kind.
#pragma once

#include <iobase/iob_exceptions.h>

#include <QXTypes/qx_tdict.h>
#include <QXTypes/qx_tfileinfo.h>
#include <QXTypes/qx_tlist.h>
#include <QXTypes/qx_ttime.h>
#include <QXTypes/qx_turl.h>

#include <memory>

// A class that can be moved to another location (a marker; it has no operations of its own).
// An object that holds file references which could follow a moved file.
class IOB_IRelocatable : public virtual QX_IInterface {
  QX_DECLARE_INTERFACE(IOB_IRelocatable)
 public:
  virtual bool Relocate(const QX_TURL& from, const QX_TURL& to) = 0;
  virtual bool CanRelocate() const = 0;
};

class IOB_TImageProxy;

// What a ticket filled on behalf of another proxy carries to the detector's plug-ins (the
// ticket's "ftd link"): the position of the image it relates to, that image's proxy and type.
struct FTD_TLink {
  QX_TInt32 parentPosition = -1;
  IOB_TImageProxy* proxy = nullptr;
  QX_TInt32 parentImageType = 0;
};

class IOB_TImageTicket : public QX_TObject,
                         public virtual QX_IPackable,
                         public virtual QX_IHumanReadable,
                         public virtual QX_IPrintable {
  QX_DECLARE_CLASS(IOB_TImageTicket)

 public:
  static constexpr QX_TInt32 kVersion = 7030;
  enum FillLevel : QX_TInt32 {
    kEmpty = 0,
    kFileAssigned = 1,
    kFileType = 2,
    kImageProcessor = 3,
    kBasicInfo = 4,
    kExtendedInfo = 5,
    kFullInfo = 6,
  };

  IOB_TImageTicket();
  IOB_TImageTicket(const IOB_TImageTicket& other) : IOB_TImageTicket(other, kFullInfo) {}
  // A copy up to the lower of the source's fill level and `level`.
  IOB_TImageTicket(const IOB_TImageTicket& other, QX_TInt32 level);
  ~IOB_TImageTicket() override = default;
  IOB_TImageTicket& operator=(const IOB_TImageTicket& other);

  bool IsEqual(const IOB_TImageTicket& other) const;
  // The value of an ExtendedInfo key: IOB_EImageTicketNoExtendedInfo without ExtendedInfo,
  // IOB_EImageTicketKeyNotFound ("Missing key : \"%s\"") for a missing key.
  QX_TAny& Get(const QX_TString& key);
  QX_TDict& ExtendedInfo();
  const QX_TDict& ExtendedInfo() const;
  // ExtendedInfo() under the name the placed-image export and the readability test call.
  QX_TDict& GetExtendedInfo() { return ExtendedInfo(); }
  const QX_TDict& GetExtendedInfo() const { return ExtendedInfo(); }
  // The list of external references; IOB_EImageTicketNoExternalRefs when the ticket has none
  // (it was not filled to kFullInfo).
  QX_TList& GetExternalReferences();
  const QX_TList& GetExternalReferences() const;
  QX_TInt32 GetAcquireLevel() const;
  // The internal-information entries "Acquire" (may the pixels be acquired) and "ODL" (may the
  // image enter the graphics stream): 1 "none", 2 "limited", 3 "full"; any other level removes
  // the entry, which then reads as 0.
  void SetAcquireLevel(QX_TInt32 level);
  void SetODLLevel(QX_TInt32 level);
  // Back to level 1 (a level-0 ticket stays at 0), keeping what identifies the file.
  void Clear();
  // Fills the ticket again for the image at `position` (its low 8 bits) up to `level`: cleared,
  // keeping its extended information and with it the detection's plug-in queue, then brought
  // to the level by the updater file-type detection installs at its start
  // (IOB_EImageTicketCannotCreateTicket before that).
  void Refill(QX_TInt32 position, QX_TInt32 level);
  typedef void (*RefillUpdater)(IOB_TImageTicket& ticket, QX_TInt32 level);
  static void SetRefillUpdater(RefillUpdater updater);
  QX_IInterface* FTDLink() const;
  void SetFTDLink(QX_IInterface* link);
  void RemoveFTDLink();
  void ClearFTDLink() { RemoveFTDLink(); }
  // RelatedIndex from the detector's link (the related image's position), -1 without a link.
  void SetRelatedIndex();

  // Checks against the file, and the file's information.
  bool IsTicketValid() const;
  void SetFileInformation(const QX_TURL& url, const QX_TFileInfo& info);
  void AssignFile(const QX_TURL& url, const QX_TFileInfo& info) { SetFileInformation(url, info); }
  QX_TUInt16 GROCode() const;
  QX_TUInt16 GetFileTypeCode() const { return GROCode(); }
  bool IsKernelReadable() const;
  bool IsAcquirable() const { return IsKernelReadable(); }

  // QX_IPackable
  QX_IPacking& Pack(QX_IPacking& stream) const override;
  QX_IUnpacking& Unpack(QX_IUnpacking& stream) override;
  QX_IPackable* Clone() const override { return new IOB_TImageTicket(*this, kFullInfo); }
  bool IsEqual(const QX_IPackable& other) const override;
  // QX_IHumanReadable
  bool WriteBody(QX_THumanReadableStream& stream) const override;
  bool ReadBody(QX_THumanReadableStream& stream) override;
  bool IsMultiLine() const override { return true; }
  // QX_IPrintable
  std::ostream& Print(std::ostream& out) const override;

  // The fields, public as in the image modules' use of the ticket.
  QX_TInt32 FillLevel = kEmpty;
  // The image types the ticket was asked for (Image 0x01, Preview 0x02, Icon 0x04, Internal
  // 0x78, Production 0x40); kept in memory only, not packed.
  QX_TInt32 ImageTypes = 0x7F;
  QX_TUInt8 ImagePosition = 0;
  QX_TInt32 ImageType = 0;
  QX_TInt32 ImageSubtype = 0;
  QX_TDict InternalInfo;
  QX_TString CreatorId;
  QX_TString ImageProcessor;
  QX_TURL File;
  QX_TTime FileTimeStamp;
  QX_TUInt64 FileSize = 0;
  QX_TString FileFormat;
  QX_TString FileFormatVersion;
  QX_TInt32 MeasurementUnits = 0;
  QX_TDouble VResolution = 0, HResolution = 0, VRealSize = 0, HRealSize = 0;
  QX_TInt32 ChannelEncoding = 0;
  QX_TInt32 AlphaPlane = 0;
  QX_TUInt16 NrInks = 0;
  QX_TInt32 Rotation = 0;
  std::unique_ptr<QX_TDict> ExtendedInfoDict;  // owned, may be absent
  QX_TInt32 NrPages = 0;
  QX_TInt32 RelatedIndex = -1;
  std::unique_ptr<QX_TList> ExternalRefs;  // owned, may be absent
  QX_TDouble MarginTop = 0, MarginLeft = 0, MarginBottom = 0, MarginRight = 0;
  QX_TUInt32 NrRows = 0, NrColumns = 0;

 private:
  void CopyLevels(const IOB_TImageTicket& other, QX_TInt32 level);
  void EnsureVersion();
};

// The raise point of IOB_EImageProxyEmpty as the proxy's peers know it: the source
// "iob_image_ticket", line 484.
inline constexpr const char* kIOB_ProxyRaisePoint = "iob_image_ticket";
inline constexpr QX_TUInt32 kIOB_ProxyEmptyRaiseLine = 484;

class IOB_TImageProxy : public QX_TObject,
                        public virtual QX_IPackable,
                        public virtual QX_IIteratable,
                        public virtual QX_IHumanReadable,
                        public virtual QX_IPrintable,
                        public virtual IOB_IRelocatable {
  QX_DECLARE_CLASS(IOB_TImageProxy)

 public:
  IOB_TImageProxy() = default;
  IOB_TImageProxy(const IOB_TImageProxy& other);
  IOB_TImageProxy& operator=(const IOB_TImageProxy& other) { return Assign(other); }
  virtual IOB_TImageProxy& Assign(const IOB_TImageProxy& other);
  virtual QX_TList& Tickets() { return m_tickets; }
  const QX_TList& Tickets() const { return m_tickets; }

  const QX_TURL& URL() const { return m_url; }
  void SetURL(const QX_TURL& url) { m_url = url; }
  bool IsEqual(const IOB_TImageProxy& other) const;
  QX_TUInt32 CurrentIndex() const;
  QX_TListNode* Current() const { return m_current; }
  QX_TListNode* SelectTicket(QX_TUInt32 index);
  QX_TListNode* SelectTicketAtPosition(QX_TUInt8 position);
  IOB_TImageTicket* GetTicket(QX_TUInt32 index);
  static IOB_TImageTicket* TicketOfNode(QX_TListNode* node);
  // The current ticket, or the first when none is current; IOB_EImageProxyEmpty without tickets.
  const IOB_TImageTicket& GetCurrentTicket() const;

  // The names other image modules use for the same operations.
  virtual QX_TList& GetTicketList() { return Tickets(); }
  static IOB_TImageTicket* GetNodeTicket(QX_TListNode* node) { return TicketOfNode(node); }
  static IOB_TImageTicket* TicketAt(QX_TListNode* node) { return TicketOfNode(node); }
  QX_TListNode* SetCurrent(QX_TUInt32 index) { return SelectTicket(index); }
  QX_TListNode* SetCurrentByPosition(QX_TUInt8 position) { return SelectTicketAtPosition(position); }
  // The ticket of the index becomes current; an index out of range leaves none current (no
  // exception, unlike SetCurrent).
  void SetCurrentIndex(QX_TUInt32 index);

  // IOB_IRelocatable: a proxy is never relocated.
  bool Relocate(const QX_TURL&, const QX_TURL&) override { return false; }
  bool CanRelocate() const override { return false; }

  // QX_IPackable
  QX_IPacking& Pack(QX_IPacking& stream) const override;
  QX_IUnpacking& Unpack(QX_IUnpacking& stream) override;
  QX_IPackable* Clone() const override { return new IOB_TImageProxy(*this); }
  bool IsEqual(const QX_IPackable& other) const override;
  // QX_IIteratable: the positions of the ticket list.
  QX_IIterationInfo* CreateIterationInfo() const override { return m_tickets.CreateIterationInfo(); }
  // QX_IHumanReadable
  bool WriteBody(QX_THumanReadableStream& stream) const override;
  bool ReadBody(QX_THumanReadableStream& stream) override;
  bool IsMultiLine() const override { return true; }
  // QX_IPrintable
  std::ostream& Print(std::ostream& out) const override;

 private:
  // Current becomes the node at `index` (the list's index exception beyond its end), or null
  // for an empty list.
  void SetCurrentFromIndex(QX_TUInt32 index);

  QX_TURL m_url;
  QX_TList m_tickets;
  QX_TListNode* m_current = nullptr;
};

// A position over the tickets of one kind: the ImageType equals the wanted type, or (when the
// wanted related index is 0 or more) the RelatedIndex equals it.
class IOB_TIPIterationInfo : public QX_TObject, public virtual QX_IIterationInfo {
  QX_DECLARE_CLASS(IOB_TIPIterationInfo)

 public:
  IOB_TIPIterationInfo() = default;
  // Takes over `inner`.
  IOB_TIPIterationInfo(QX_IIterationInfo* inner, QX_TInt32 wantedType, QX_TInt32 wantedRelatedIndex);
  IOB_TIPIterationInfo(const IOB_TIPIterationInfo& other);

  QX_IIterationInfo* Clone() const override { return new IOB_TIPIterationInfo(*this); }
  QX_IIterationInfo& First() override;
  QX_IIterationInfo& Next() override;
  QX_IIterationInfo& Previous() override;
  QX_IIterationInfo& Last() override;
  bool IsBeforeFirst() const override;
  bool IsAfterLast() const override;
  QX_IPackable* GetKey() const override;
  QX_TAny* GetCurrent() const override;
  QX_IIterationInfo& Remove() override;

  bool Matches(const IOB_TImageTicket& ticket) const;

 private:
  void SkipForward();
  void SkipBackward();
  QX_IIterationInfo& Inner() const;

  QX_TInt32 m_wantedType = 0;
  QX_TInt32 m_wantedRelatedIndex = -1;
  std::unique_ptr<QX_IIterationInfo> m_inner;
};

class IOB_TIPIterator : public QX_TObject, public virtual QX_IIteratable {
  QX_DECLARE_CLASS(IOB_TIPIterator)

 public:
  IOB_TIPIterator() = default;
  // `container` is borrowed: it must outlive the iterator and its positions.
  IOB_TIPIterator(const QX_IIteratable* container, QX_TInt32 wantedType, QX_TInt32 wantedRelatedIndex = -1)
      : m_wantedType(wantedType), m_wantedRelatedIndex(wantedRelatedIndex), m_container(container) {}
  // A new position on the first matching ticket; owned by the caller.
  QX_IIterationInfo* CreateIterationInfo() const override;

 private:
  QX_TInt32 m_wantedType = 0;
  QX_TInt32 m_wantedRelatedIndex = -1;
  const QX_IIteratable* m_container = nullptr;
};

// Registers the ticket, proxy and iteration classes.
void IOB_RegisterTicketClasses();

// The list an ExtendedInfo key of a ticket holds, element by element: the mask lists
// "LWMasks" and "PixelMasks", their "LWMasks.Names" and "PixelMasks.Names", and "ImageLayers"
// with "ImageLayers.Names" are QX_TList values; tickets cached by earlier builds hold them as
// QX_TArray values, which are read from their lower to their upper bound. Empty without
// ExtendedInfo, without the key or for a value of another kind. Every reader of those keys
// reads them through this.
QX_TList IOB_TicketList(const IOB_TImageTicket& ticket, const char* key);
// The same for one value (null gives the empty list).
QX_TList IOB_ListOf(const QX_TAny* value);
// Whether a value is such a list (a list or an array); when it is, `out` gets its elements.
bool IOB_ReadList(const QX_TAny* value, QX_TList& out);
