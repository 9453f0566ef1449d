// The image ticket: copies by level, comparison, serial forms and checks against the file;
// the image proxy and the ticket iteration.
#include <iobase/iob_image_ticket.h>
#include <iobase/iob_utils.h>

#include "iob_private.h"

#include <reuse/lwq_messages.h>

#include <QXTypes/qx_tarray.h>
#include <QXTypes/qx_thumanreadablestream.h>

#include <atomic>
#include <ostream>
#include <string>
#include <unordered_map>

// Describes images by tickets and groups the tickets of one URL in a proxy. A ticket's FillLevel
// says which groups of its fields count, from kEmpty through kFileAssigned, kFileType,
// kImageProcessor, kBasicInfo and kExtendedInfo to kFullInfo, and copying, comparing, packing,
// text output and printing follow it. The proxy holds a ticket list and a pointer to the current
// node of that list, which is saved and copied as a position. The iteration classes wrap a
// container's own iteration and stop at tickets of a wanted type or relation.
QX_IMPLEMENT_INTERFACE(IOB_IRelocatable, QX_IInterface)
QX_IMPLEMENT_CLASS(IOB_TImageTicket, QX_TObject, nullptr, QX_IPackable, QX_IHumanReadable, QX_IPrintable)
QX_IMPLEMENT_CLASS(IOB_TImageProxy, QX_TObject, nullptr, QX_IPackable, QX_IHumanReadable, QX_IPrintable, QX_IIteratable,
                   IOB_IRelocatable)
QX_IMPLEMENT_CLASS(IOB_TIPIterationInfo, QX_TObject, nullptr, QX_IIterationInfo)
QX_IMPLEMENT_CLASS(IOB_TIPIterator, QX_TObject, nullptr, QX_IIteratable)

void IOB_RegisterTicketClasses() {
  // The descriptors themselves are not used; the calls are made for their effect. The interface
  // comes before the proxy class that implements it.
  IOB_IRelocatable::ClassDescriptor();
  IOB_TImageTicket::ClassDescriptor();
  IOB_TImageProxy::ClassDescriptor();
  IOB_TIPIterationInfo::ClassDescriptor();
  IOB_TIPIterator::ClassDescriptor();
}

// ---- Copies, comparison, clearing -----------------------------------------------------------

IOB_TImageTicket::IOB_TImageTicket() { InternalInfo.Set("version", QX_TAny(kVersion)); }

// Adds the version only where it is missing. A copied ticket thus keeps the version of its source,
// and IsTicketValid can still turn it down, whereas Clear overwrites the entry.
void IOB_TImageTicket::EnsureVersion() {
  if (!InternalInfo.HasKey("version")) InternalInfo.Set("version", QX_TAny(kVersion));
}

// The tests are cumulative: a level brings its own group and the groups of the lower levels.
// Groups above `level` are left untouched, so the caller must set FillLevel to match and drop old
// optional parts itself. The two optional parts are duplicated, so the tickets do not share them,
// and a part missing in the source becomes null here.
void IOB_TImageTicket::CopyLevels(const IOB_TImageTicket& o, QX_TInt32 level) {
  if (level >= kFullInfo) ExternalRefs.reset(o.ExternalRefs ? new QX_TList(*o.ExternalRefs) : nullptr);
  if (level >= kExtendedInfo) ExtendedInfoDict.reset(o.ExtendedInfoDict ? new QX_TDict(*o.ExtendedInfoDict) : nullptr);
  if (level >= kBasicInfo) {
    ImageType = o.ImageType;
    ImageSubtype = o.ImageSubtype;
    MeasurementUnits = o.MeasurementUnits;
    VResolution = o.VResolution;
    HResolution = o.HResolution;
    VRealSize = o.VRealSize;
    HRealSize = o.HRealSize;
    NrRows = o.NrRows;
    NrColumns = o.NrColumns;
    MarginTop = o.MarginTop;
    MarginLeft = o.MarginLeft;
    MarginBottom = o.MarginBottom;
    MarginRight = o.MarginRight;
    ChannelEncoding = o.ChannelEncoding;
    AlphaPlane = o.AlphaPlane;
    NrInks = o.NrInks;
    Rotation = o.Rotation;
    NrPages = o.NrPages;
    RelatedIndex = o.RelatedIndex;
  }
  if (level >= kImageProcessor) ImageProcessor = o.ImageProcessor;
  if (level >= kFileType) {
    FileFormat = o.FileFormat;
    FileFormatVersion = o.FileFormatVersion;
  }
  if (level >= kFileAssigned) {
    ImageTypes = o.ImageTypes;
    ImagePosition = o.ImagePosition;
    File = o.File;
    FileTimeStamp = o.FileTimeStamp;
    FileSize = o.FileSize;
  }
}

IOB_TImageTicket::IOB_TImageTicket(const IOB_TImageTicket& o, QX_TInt32 level)
    : QX_IInterface(o), QX_IPackable(o), QX_IHumanReadable(o), QX_IPrintable(o), QX_TObject(o) {
  // The lower of the two levels wins. A kFullInfo source copied at kBasicInfo gives a kBasicInfo
  // ticket without dictionary or references; a kFileType source copied at kFullInfo stays at
  // kFileType.
  FillLevel = o.FillLevel < level ? o.FillLevel : level;
  // InternalInfo follows the source's level, not the requested one.
  if (o.FillLevel > kEmpty) InternalInfo = o.InternalInfo;
  CreatorId = o.CreatorId;
  CopyLevels(o, FillLevel);
  // An empty source has passed on no InternalInfo, so the version entry is added here.
  EnsureVersion();
}

IOB_TImageTicket& IOB_TImageTicket::operator=(const IOB_TImageTicket& o) {
  // Without this test, assigning a ticket to itself would destroy its optional parts before they
  // are copied.
  if (&o == this) return *this;
  // CopyLevels does not touch these two when the source's level is below theirs, so they must be
  // dropped first or the old ones would survive.
  ExtendedInfoDict.reset();
  ExternalRefs.reset();
  FillLevel = o.FillLevel;
  InternalInfo = o.InternalInfo;
  CreatorId = o.CreatorId;
  CopyLevels(o, FillLevel);
  EnsureVersion();
  return *this;
}

namespace {

template <class T>
bool SameOptional(const std::unique_ptr<T>& a, const std::unique_ptr<T>& b) {
  // Two missing parts are equal, one missing part makes a difference, and two present parts are
  // compared by value.
  if (!a || !b) return !a && !b;
  return *a == *b;
}

}  // namespace

// Compares group by group from the lowest level up and stops at the level both tickets share, so
// leftovers in fields above it have no influence. InternalInfo takes part at each level, so a
// different version or "Acquire" entry alone makes tickets unequal.
bool IOB_TImageTicket::IsEqual(const IOB_TImageTicket& o) const {
  if (FillLevel != o.FillLevel || CreatorId != o.CreatorId || InternalInfo != o.InternalInfo) return false;
  if (FillLevel <= kEmpty) return true;
  if (File != o.File || FileTimeStamp != o.FileTimeStamp || FileSize != o.FileSize || ImagePosition != o.ImagePosition)
    return false;
  if (FillLevel <= kFileAssigned) return true;
  if (FileFormat != o.FileFormat || FileFormatVersion != o.FileFormatVersion) return false;
  if (FillLevel <= kFileType) return true;
  if (ImageProcessor != o.ImageProcessor) return false;
  if (FillLevel <= kImageProcessor) return true;
  // Doubles compare exactly (a NaN equals nothing); ImageType and ImageSubtype take no part.
  if (MeasurementUnits != o.MeasurementUnits || !(VResolution == o.VResolution) || !(HResolution == o.HResolution) ||
      !(VRealSize == o.VRealSize) || !(HRealSize == o.HRealSize) || NrRows != o.NrRows || NrColumns != o.NrColumns ||
      !(MarginTop == o.MarginTop) || !(MarginLeft == o.MarginLeft) || !(MarginRight == o.MarginRight) ||
      !(MarginBottom == o.MarginBottom) || ChannelEncoding != o.ChannelEncoding || AlphaPlane != o.AlphaPlane ||
      NrInks != o.NrInks || Rotation != o.Rotation || NrPages != o.NrPages || RelatedIndex != o.RelatedIndex)
    return false;
  if (FillLevel <= kBasicInfo) return true;
  if (!SameOptional(ExtendedInfoDict, o.ExtendedInfoDict)) return false;
  if (FillLevel >= kFullInfo && !SameOptional(ExternalRefs, o.ExternalRefs)) return false;
  return true;
}

// An object of another class is unequal, not an error.
bool IOB_TImageTicket::IsEqual(const QX_IPackable& other) const {
  const auto* o = static_cast<const IOB_TImageTicket*>(other.DynamicCast("IOB_TImageTicket"));
  return o && IsEqual(*o);
}

// A ticket without its optional parts raises where the missing part was asked for.
QX_TList& IOB_TImageTicket::GetExternalReferences() {
  if (!ExternalRefs) IOB_RAISE_STEP(IOB_EImageTicketNoExternalRefs());
  return *ExternalRefs;
}

const QX_TList& IOB_TImageTicket::GetExternalReferences() const {
  if (!ExternalRefs) IOB_RAISE_STEP(IOB_EImageTicketNoExternalRefs());
  return *ExternalRefs;
}

QX_TDict& IOB_TImageTicket::ExtendedInfo() {
  if (!ExtendedInfoDict) IOB_RAISE_STEP(IOB_EImageTicketNoExtendedInfo());
  return *ExtendedInfoDict;
}

const QX_TDict& IOB_TImageTicket::ExtendedInfo() const {
  if (!ExtendedInfoDict) IOB_RAISE_STEP(IOB_EImageTicketNoExtendedInfo());
  return *ExtendedInfoDict;
}

// The reference points into the dictionary, so the caller can change the value in place. A missing
// dictionary and a missing key raise different exceptions, and no entry is created.
QX_TAny& IOB_TImageTicket::Get(const QX_TString& key) {
  QX_TDict& info = ExtendedInfo();
  QX_TAny* value = info.Find(key);
  if (!value) IOB_RAISE_STEP(IOB_EImageTicketKeyNotFound(QX_TString::Format("Missing key : \"%s\"", key.ToUTF8())));
  return *value;
}

// Reverses SetAcquireLevel: "none" gives 1, "limited" 2 and "full" 3. A missing entry, a value
// that is no string and an unknown word give 0, which means that no level is set.
QX_TInt32 IOB_TImageTicket::GetAcquireLevel() const {
  const QX_TAny* v = InternalInfo.Find("Acquire");
  if (!v) return 0;
  const auto* text = static_cast<const QX_TString*>(v->DynamicCast("QX_TString"));
  if (!text) return 0;
  if (*text == "none") return 1;
  if (*text == "limited") return 2;
  if (*text == "full") return 3;
  return 0;
}

namespace {

void SetLevelEntry(QX_TDict& info, const char* key, QX_TInt32 level) {
  static const char* const texts[] = {"none", "limited", "full"};
  // Level 2 stores texts[1], "limited". A level outside 1 to 3 removes the entry, so that reading
  // it back gives 0.
  if (level >= 1 && level <= 3)
    info.Set(key, QX_TAny(texts[level - 1]));
  else if (info.Find(key))
    info.Remove(key);
}

}  // namespace

void IOB_TImageTicket::SetAcquireLevel(QX_TInt32 level) { SetLevelEntry(InternalInfo, "Acquire", level); }
void IOB_TImageTicket::SetODLLevel(QX_TInt32 level) { SetLevelEntry(InternalInfo, "ODL", level); }

// Takes the ticket back to what is known from the file assignment: File, time stamp, size and
// position stay, as do CreatorId and the other InternalInfo entries. The optional parts go in any
// case, but an empty ticket stays empty and is not lifted to kFileAssigned.
void IOB_TImageTicket::Clear() {
  ExtendedInfoDict.reset();
  ExternalRefs.reset();
  if (FillLevel == kEmpty) return;
  FillLevel = kFileAssigned;
  ImageType = ImageSubtype = 0;
  ImageProcessor = FileFormat = FileFormatVersion = QX_TString();
  MeasurementUnits = 0;
  VResolution = HResolution = VRealSize = HRealSize = 0;
  MarginTop = MarginLeft = MarginBottom = MarginRight = 0;
  NrRows = NrColumns = 0;
  ChannelEncoding = AlphaPlane = 0;
  NrInks = 0;
  Rotation = 0;
  // Here -1 stands for not known or not related, since 0 could be a real index. SetRelatedIndex
  // uses the same value for a ticket without a link.
  NrPages = RelatedIndex = -1;
  // The ticket is filled again by this build, so it carries this build's version.
  InternalInfo.Set("version", QX_TAny(kVersion));
}

namespace {
// Null until SetRefillUpdater installs a function. It is atomic because one thread may install it
// while another runs Refill.
std::atomic<IOB_TImageTicket::RefillUpdater> g_refillUpdater{nullptr};
}  // namespace

void IOB_TImageTicket::SetRefillUpdater(RefillUpdater updater) { g_refillUpdater = updater; }

void IOB_TImageTicket::Refill(QX_TInt32 position, QX_TInt32 level) {
  LWQ_Trace(IOB_kTraceMask, IOB_kTraceOperation, "IOB_TImageTicket::Refill(this=%p, position=%d, level=%d)\n",
            static_cast<void*>(this), position, level);
  // Read once, so that the test and the call below use the same function even if another is
  // installed meanwhile. The test comes before any change, so a refill without an updater raises
  // and leaves the ticket as it was.
  const RefillUpdater updater = g_refillUpdater;
  if (!updater)
    IOB_RAISE_STEP(IOB_EImageTicketCannotCreateTicket(QX_TString("No file-type detection to refill the ticket")));
  // Clear would delete the dictionary, so it is moved out and put back for the updater to work on.
  // The external references are not kept this way.
  std::unique_ptr<QX_TDict> info = std::move(ExtendedInfoDict);
  Clear();
  ExtendedInfoDict = std::move(info);
  // Keeps the low eight bits, as the field is 8 bits wide: position 257 becomes 1.
  ImagePosition = static_cast<QX_TUInt8>(position & 0xFF);
  // The updater starts from a ticket at kFileAssigned, or at kEmpty if it was empty before. If it
  // raises, the earlier details are already gone.
  updater(*this, level);
}

QX_IInterface* IOB_TImageTicket::FTDLink() const {
  const QX_TAny* v = InternalInfo.Find("ftd link");
  if (!v || *v == QX_TAny::GetNull()) return nullptr;
  return v->GetObjectPointer();
}

// A null link is ignored and does not remove an existing one; RemoveFTDLink does that.
void IOB_TImageTicket::SetFTDLink(QX_IInterface* link) {
  if (link) InternalInfo.Set("ftd link", QX_TAny(link));
}

void IOB_TImageTicket::SetRelatedIndex() {
  // The entry is stored as an interface pointer but is read here as the address of an FTD_TLink,
  // hence the reinterpret_cast. Whatever is passed to SetFTDLink must therefore be such a link,
  // and it must still exist when this runs.
  const auto* link = reinterpret_cast<const FTD_TLink*>(FTDLink());
  RelatedIndex = link ? link->parentPosition : -1;
}

// An entry holding null is left in place, which does no harm because FTDLink reads it as no link.
void IOB_TImageTicket::RemoveFTDLink() {
  const QX_TAny* v = InternalInfo.Find("ftd link");
  if (v && *v != QX_TAny::GetNull()) InternalInfo.Remove("ftd link");
}

// ---- Checks and file information ------------------------------------------------------------

bool IOB_TImageTicket::IsTicketValid() const {
  LWQ_Trace(IOB_kTraceMask, IOB_kTraceLife, "IOB_TImageTicket::IsTicketValid() checking for empty ticket (%p)\n",
            static_cast<const void*>(this));
  // The version is checked first because it needs no file access; a ticket without one is
  // rejected.
  const QX_TAny* version = InternalInfo.Find("version");
  if (!version) {
    LWQ_Trace(IOB_kTraceMask, IOB_kTraceLife,
              "IOB_TImageTicket::IsTicketValid() failed due to the incompatible versions\n");
    return false;
  }
  QX_TInt32 v = 0;
  try {
    v = version->GetInt32();
  } catch (const QX_EException&) {
    v = -1;  // a version entry that is no 32-bit number is foreign too
  }
  // The version must match exactly, so both older and newer tickets are refused.
  if (v != kVersion) {
    LWQ_Trace(IOB_kTraceMask, IOB_kTraceLife,
              "IOB_TImageTicket::IsTicketValid() failed due to the incompatible versions (ticket: %d, library: %d)\n",
              v, kVersion);
    return false;
  }
  // A ticket without a path has no file to compare with and passes on its version alone. Otherwise
  // a time stamp that differs in either direction makes it stale; the size is not compared.
  if (!File.GetPath().IsEmpty()) {
    const QX_TTime written = IOB_GetFileInfo(File).GetModificationTime();
    if (written != FileTimeStamp) {
      LWQ_Trace(IOB_kTraceMask, IOB_kTraceLife,
                "IOB_TImageTicket::IsTicketValid() failed because the file has different time stamp\n");
      return false;
    }
  }
  return true;
}

// Takes over time stamp, size and URL for "file" and "embed" URLs and raises for another scheme
// before any member has changed. FillLevel is not raised here, so the caller has to set it.
void IOB_TImageTicket::SetFileInformation(const QX_TURL& url, const QX_TFileInfo& info) {
  if (url.GetScheme() == "embed") {
    const QX_TUInt32 length = static_cast<QX_TUInt32>(IOB_EmbedParameter(url, "embed.length"));
    // An embedded image states its own length, and that wins: with embed.length 5000 FileSize
    // becomes 5000, whatever size `info` reports. Without a length the size is 0 if the high part
    // of the position is set, else it is asked for by URL.
    QX_TUInt64 size;
    if (length != 0)
      size = length;
    else if (IOB_EmbedParameter(url, "embed.position_high") != 0)
      size = 0;
    else
      size = static_cast<QX_TUInt64>(IOB_GetFileInfo(url).GetSize());
    FileTimeStamp = info.GetModificationTime();
    FileSize = size;
  } else if (url.GetScheme() == "file") {
    FileTimeStamp = info.GetModificationTime();
    const QX_TDouble size = info.GetSize();
    // The size comes as a double. Converting a negative one to an unsigned integer is undefined in
    // C++, so it is taken as 0.
    FileSize = size > 0 ? static_cast<QX_TUInt64>(size) : 0;
  } else {
    IOB_RAISE_STEP(IOB_EImageTicketUnsupprotedFileFormat());
  }
  File = url;
}

QX_TUInt16 IOB_TImageTicket::GROCode() const {
  // Up to kBasicInfo the answer is 0, even if the file format is already known.
  if (FillLevel <= kBasicInfo) return 0;
  // The stored code is taken as a 16-bit number whatever integer kind holds it; a value that is
  // no integer gives the format's code (this never raises).
  if (ExtendedInfoDict)
    if (const QX_TAny* code = ExtendedInfoDict->Find("GROcode")) switch (code->GetKind()) {
        // Signed and unsigned kinds need their own 64-bit getter. The cast then keeps the low 16
        // bits: 65541 gives 5, and -1 gives 65535.
        case QX_TAny::kInt8:
        case QX_TAny::kInt16:
        case QX_TAny::kInt32:
        case QX_TAny::kInt64:
          return static_cast<QX_TUInt16>(code->GetInt64());
        case QX_TAny::kUInt8:
        case QX_TAny::kUInt16:
        case QX_TAny::kUInt32:
        case QX_TAny::kUInt64:
          return static_cast<QX_TUInt16>(code->GetUInt64());
        default:
          break;
      }
  // Built once, on the first call that gets this far. The lookup is exact in case, some formats
  // share a code, as TIFF and TIFF_IT share 1, and an unknown format gives 0.
  static const std::unordered_map<std::string, QX_TUInt16> kCodes = {
      {"GRO", 12614}, {"QX_LC", 12615}, {"QX_LP", 12616}, {"QX_CT", 12617}, {"CTD", 12618},
      {"SLC", 12619}, {"TIFF", 1},      {"TIFF_IT", 1},   {"EPS", 2},       {"PSD", 3},
      {"IID", 4},     {"JPEG", 5},      {"JFIF", 5},      {"DCS", 7},       {"PICT", 8}};
  const auto it = kCodes.find(FileFormat.ToUTF8());
  return it == kCodes.end() ? 0 : it->second;
}

bool IOB_TImageTicket::IsKernelReadable() const {
  // Below kExtendedInfo the details tested further down are not part of the ticket, so nothing
  // rules the image out.
  if (FillLevel < kExtendedInfo) return true;
  switch (ChannelEncoding) {
    case 1:
    case 2:
    case 6:
    case 7:
    case 8:
    case 11:
    case 16:
      break;
    default:
      return false;
  }
  // ExtendedInfo() raises if the ticket has reached this level without a dictionary. A dictionary
  // without this entry is accepted, and the remaining tests decide.
  if (const QX_TAny* bits = ExtendedInfo().Find("BitsPerPlane")) {
    // Detection stores the bits as an 8-bit value; any integer kind is taken.
    QX_TInt64 b = -1;
    switch (bits->GetKind()) {
      case QX_TAny::kUInt8:
        b = bits->GetUInt8();
        break;
      case QX_TAny::kUInt16:
        b = bits->GetUInt16();
        break;
      case QX_TAny::kUInt32:
        b = bits->GetUInt32();
        break;
      case QX_TAny::kInt8:
        b = bits->GetInt8();
        break;
      case QX_TAny::kInt16:
        b = bits->GetInt16();
        break;
      case QX_TAny::kInt32:
        b = bits->GetInt32();
        break;
      case QX_TAny::kInt64:
        b = bits->GetInt64();
        break;
      case QX_TAny::kUInt64:
        // Values above 8 become -1 before the narrowing to a signed number. The test below refuses
        // -1 just as it would refuse the value itself.
        b = bits->GetUInt64() > 8 ? -1 : static_cast<QX_TInt64>(bits->GetUInt64());
        break;
      default:
        return false;
    }
    // One or eight bits per plane pass; 16, for example, does not.
    if (b != 1 && b != 8) return false;
  }
  if (ImageProcessor.IsEmpty()) return false;
  // Level 1, the word "none", refuses the image. A ticket without the entry gives 0 and passes.
  return GetAcquireLevel() != 1;
}

// ---- Packed form ----------------------------------------------------------------------------

namespace {

// Enumerations travel as a QX_TAny holding a 32-bit number, not as a bare integer like NrPages. A
// field written with PackEnum must be read with UnpackEnum, or the stream goes out of step.
void PackEnum(QX_IPacking& s, QX_TInt32 v) { s.PackObject(QX_TAny(v)); }

QX_TInt32 UnpackEnum(QX_IUnpacking& s) {
  QX_TAny any;
  s.UnpackObject(any);
  return any.GetInt32();
}

// A new object from the stream that must be of `className`; owned by the caller.
template <class T>
T* UnpackNew(QX_IUnpacking& s) {
  std::unique_ptr<QX_IPackable> object(s.GetObject(false));
  if (!object) IOB_RAISE_STEP(QX_EIllegalCast(QX_TString("null object")));
  // CastTo raises for an object of the wrong class while the unique_ptr still owns it, so the
  // object is freed. Ownership is given up only after the cast has succeeded.
  T* typed = static_cast<T*>(object->CastTo(T::StaticClassName(), __FILE__, __LINE__));
  object.release();
  return typed;
}

}  // namespace

// FillLevel goes first because it tells Unpack which groups follow. The groups run from the
// highest level down to the file data, and Unpack must read the same items in the same order and
// with the same types.
QX_IPacking& IOB_TImageTicket::Pack(QX_IPacking& s) const {
  PackEnum(s, FillLevel);
  s.PackObject(InternalInfo);
  s.PackObject(CreatorId);
  if (FillLevel >= kFullInfo) {
    // A ticket can have the level without having the part, so a flag goes ahead of it and tells
    // the reader whether an object follows.
    s.PackBool(ExternalRefs != nullptr);
    if (ExternalRefs) s.PackObject(*ExternalRefs);
  }
  if (FillLevel >= kExtendedInfo) {
    s.PackBool(ExtendedInfoDict != nullptr);
    if (ExtendedInfoDict) s.PackObject(*ExtendedInfoDict);
  }
  if (FillLevel >= kBasicInfo) {
    s.PackInt32(NrPages).PackInt32(RelatedIndex);
    PackEnum(s, ImageType);
    PackEnum(s, ImageSubtype);
    PackEnum(s, MeasurementUnits);
    s.PackDouble(VResolution).PackDouble(HResolution).PackDouble(VRealSize).PackDouble(HRealSize);
    s.PackUInt32(NrRows).PackUInt32(NrColumns);
    s.PackDouble(MarginTop).PackDouble(MarginLeft).PackDouble(MarginBottom).PackDouble(MarginRight);
    PackEnum(s, ChannelEncoding);
    PackEnum(s, AlphaPlane);
    s.PackUInt16(NrInks);
    PackEnum(s, Rotation);
  }
  if (FillLevel >= kImageProcessor) s.PackObject(ImageProcessor);
  if (FillLevel >= kFileType) s.PackObject(FileFormat).PackObject(FileFormatVersion);
  if (FillLevel >= kFileAssigned) {
    s.PackUInt8(ImagePosition);
    s.PackObject(File).PackObject(FileTimeStamp);
    s.PackUInt64(FileSize);
  }
  return s;
}

QX_IUnpacking& IOB_TImageTicket::Unpack(QX_IUnpacking& s) {
  // A stream of a lower level carries neither part, so the old ones are dropped before reading.
  ExtendedInfoDict.reset();
  ExternalRefs.reset();
  // From here on the level read from the stream steers the reading. Values go straight into the
  // members, so an exception halfway leaves a partly filled ticket.
  FillLevel = UnpackEnum(s);
  s.UnpackObject(InternalInfo);
  s.UnpackObject(CreatorId);
  bool present = false;
  if (FillLevel >= kFullInfo) {
    s.UnpackBool(present);
    if (present) ExternalRefs.reset(UnpackNew<QX_TList>(s));
  }
  if (FillLevel >= kExtendedInfo) {
    s.UnpackBool(present);
    if (present) ExtendedInfoDict.reset(UnpackNew<QX_TDict>(s));
  }
  if (FillLevel >= kBasicInfo) {
    s.UnpackInt32(NrPages).UnpackInt32(RelatedIndex);
    ImageType = UnpackEnum(s);
    ImageSubtype = UnpackEnum(s);
    MeasurementUnits = UnpackEnum(s);
    s.UnpackDouble(VResolution).UnpackDouble(HResolution).UnpackDouble(VRealSize).UnpackDouble(HRealSize);
    s.UnpackUInt32(NrRows).UnpackUInt32(NrColumns);
    s.UnpackDouble(MarginTop).UnpackDouble(MarginLeft).UnpackDouble(MarginBottom).UnpackDouble(MarginRight);
    ChannelEncoding = UnpackEnum(s);
    AlphaPlane = UnpackEnum(s);
    s.UnpackUInt16(NrInks);
    Rotation = UnpackEnum(s);
  }
  // The lower groups follow in the order Pack wrote them, so a new field has to be added at the
  // same place in both methods.
  if (FillLevel >= kImageProcessor) s.UnpackObject(ImageProcessor);
  if (FillLevel >= kFileType) s.UnpackObject(FileFormat).UnpackObject(FileFormatVersion);
  if (FillLevel >= kFileAssigned) {
    s.UnpackUInt8(ImagePosition);
    s.UnpackObject(File).UnpackObject(FileTimeStamp);
    s.UnpackUInt64(FileSize);
  }
  return s;
}

// ---- Typed text form ------------------------------------------------------------------------

namespace {

// A word of an enumeration read exactly; a word that names no value is a syntax error.
QX_TInt32 ReadEnumWord(QX_THumanReadableStream& s, QX_TString (*name)(QX_TInt32), QX_TInt32 first, QX_TInt32 last,
                       const char* alias = nullptr, QX_TInt32 aliasValue = 0) {
  const QX_TString word = IOB_ReadWord(s);
  // Asks the naming function for the text of each value in the range, so reader and writer share
  // one set of words. The optional alias admits a second spelling for one value. RaiseSyntaxError
  // does not return.
  for (QX_TInt32 v = first; v <= last; ++v)
    if (word == name(v)) return v;
  if (alias && word == alias) return aliasValue;
  s.RaiseSyntaxError();
}

void ExpectWord(QX_THumanReadableStream& s, const char* word) {
  if (IOB_ReadWord(s) != word) s.RaiseSyntaxError();
}

}  // namespace

// Writes the same groups in the same order as Pack, but with words for enumerations and items
// separated by line breaks. ReadBody depends on this order and on the labels RES, PIX and MAR.
bool IOB_TImageTicket::WriteBody(QX_THumanReadableStream& s) const {
  s.WriteText(IOB_FillLevelName(FillLevel));
  s.NewLine();
  s.WriteHumanReadable(InternalInfo);
  s.NewLine();
  s.WriteHumanReadable(CreatorId);
  // Marks an optional part by a leading "*" and a missing one by "NULL", so the reader knows from
  // one word whether an object follows.
  auto optional = [&s](const QX_IHumanReadable* object) {
    s.NewLine();
    if (object) {
      s.WriteText("* ");
      s.WriteHumanReadable(*object);
    } else {
      s.WriteText("NULL");
    }
  };
  if (FillLevel >= kFullInfo) optional(ExternalRefs.get());
  if (FillLevel >= kExtendedInfo) optional(ExtendedInfoDict.get());
  if (FillLevel >= kBasicInfo) {
    s.NewLine();
    s.WriteInt32(NrPages);
    s.NewLine();
    s.WriteInt32(RelatedIndex);
    s.NewLine();
    s.WriteText(IOB_ImageTypeName(ImageType));
    s.NewLine();
    s.WriteText(IOB_ImageSubtypeName(ImageSubtype));
    s.NewLine();
    s.WriteText(IOB_UnitsName(MeasurementUnits));
    s.NewLine();
    s.WriteText("RES ").WriteDouble(VResolution).WriteText(", ").WriteDouble(HResolution);
    s.NewLine();
    // The real size carries no label; ReadBody expects these two numbers directly after the
    // resolution.
    s.WriteDouble(VRealSize).WriteText(", ").WriteDouble(HRealSize);
    s.NewLine();
    s.WriteText("PIX ").WriteUInt32(NrRows).WriteText(", ").WriteUInt32(NrColumns);
    s.NewLine();
    s.WriteText("MAR ").WriteDouble(MarginTop).WriteText(", ").WriteDouble(MarginLeft).WriteText(", ");
    s.WriteDouble(MarginBottom).WriteText(", ").WriteDouble(MarginRight);
    s.NewLine();
    s.WriteText(IOB_ChannelEncodingName(ChannelEncoding));
    s.NewLine();
    s.WriteText(IOB_AlphaTypeName(AlphaPlane));
    s.NewLine();
    s.WriteUInt16(NrInks);
    s.NewLine();
    s.WriteText(IOB_RotationName(Rotation));
  }
  if (FillLevel >= kImageProcessor) {
    s.NewLine();
    s.WriteHumanReadable(ImageProcessor);
  }
  if (FillLevel >= kFileType) {
    s.NewLine();
    s.WriteHumanReadable(FileFormat);
    s.WriteText(" ");
    s.WriteHumanReadable(FileFormatVersion);
  }
  if (FillLevel >= kFileAssigned) {
    s.NewLine();
    s.WriteUInt8(ImagePosition);
    s.NewLine();
    s.WriteHumanReadable(File);
    s.NewLine();
    s.WriteHumanReadable(FileTimeStamp);
    s.NewLine();
    s.WriteUInt64(FileSize);
  }
  return true;
}

bool IOB_TImageTicket::ReadBody(QX_THumanReadableStream& s) {
  // Read first, as it decides which of the groups below the text must contain.
  FillLevel = ReadEnumWord(s, &IOB_FillLevelName, kEmpty, kFullInfo);
  IOB_ReadInto(s, InternalInfo);
  IOB_ReadInto(s, CreatorId);
  // T follows from the member passed in, so the class name asked of the reader always fits the
  // pointer that receives the object. A word other than "NULL" or "*" is a syntax error.
  auto optional = [&s]<class T>(std::unique_ptr<T>& member) {
    member.reset();
    const QX_TString word = IOB_ReadWord(s);
    if (word == "NULL") return;
    if (word != "*") s.RaiseSyntaxError();
    member.reset(static_cast<T*>(IOB_ReadObjectOf(s, T::StaticClassName())));
  };
  if (FillLevel >= kFullInfo) optional(ExternalRefs);
  if (FillLevel >= kExtendedInfo) optional(ExtendedInfoDict);
  if (FillLevel >= kBasicInfo) {
    s.ReadInt32(NrPages);
    s.ReadInt32(RelatedIndex);
    // The last two arguments are the lowest and highest value tried. A value added to an
    // enumeration is not recognised until its upper bound here is raised too.
    ImageType = ReadEnumWord(s, &IOB_ImageTypeName, 0, 5);
    ImageSubtype = ReadEnumWord(s, &IOB_ImageSubtypeName, 0, 5);
    MeasurementUnits = ReadEnumWord(s, &IOB_UnitsName, 0, 4);
    ExpectWord(s, "RES");
    s.ReadDouble(VResolution);
    // With `false` the comma must follow the number directly, without blanks.
    IOB_ExpectChar(s, ',', false);
    s.ReadDouble(HResolution);
    s.ReadDouble(VRealSize);
    IOB_ExpectChar(s, ',');
    s.ReadDouble(HRealSize);
    ExpectWord(s, "PIX");
    s.ReadUInt32(NrRows);
    IOB_ExpectChar(s, ',');
    s.ReadUInt32(NrColumns);
    ExpectWord(s, "MAR");
    s.ReadDouble(MarginTop);
    IOB_ExpectChar(s, ',', false);  // blanks may stand only before the later two
    s.ReadDouble(MarginLeft);
    IOB_ExpectChar(s, ',');
    s.ReadDouble(MarginBottom);
    IOB_ExpectChar(s, ',');
    s.ReadDouble(MarginRight);
    ChannelEncoding = ReadEnumWord(s, &IOB_ChannelEncodingName, 0, 17);
    // Value 4 is accepted under its regular name and also as "UnknownAlpha".
    AlphaPlane = ReadEnumWord(s, &IOB_AlphaTypeName, 0, 4, "UnknownAlpha", 4);
    s.ReadUInt16(NrInks);
    Rotation = ReadEnumWord(s, &IOB_RotationName, 0, 7);
  }
  if (FillLevel >= kImageProcessor) IOB_ReadInto(s, ImageProcessor);
  if (FillLevel >= kFileType) {
    IOB_ReadInto(s, FileFormat);
    IOB_ReadInto(s, FileFormatVersion);
  }
  if (FillLevel >= kFileAssigned) {
    s.ReadUInt8(ImagePosition);
    IOB_ReadInto(s, File);
    IOB_ReadInto(s, FileTimeStamp);
    s.ReadUInt64(FileSize);
  }
  return false;
}

// ---- Printed form ---------------------------------------------------------------------------

namespace {

// Prints a value: an 8-bit integer as a decimal number, anything else through its printed form.
void PrintValue(std::ostream& out, const QX_TAny& value) {
  if (value.GetKind() == QX_TAny::kInt8 || value.GetKind() == QX_TAny::kUInt8) {
    // The cast to int is needed because an ostream writes a char-sized integer as a character: 65
    // would come out as "A".
    out << static_cast<int>(value.GetKind() == QX_TAny::kInt8 ? value.GetInt8() : value.GetUInt8());
    return;
  }
  value.Print(out);
}

// Deepens the printing indentation for the length of a scope. The indentation is set through
// static functions and so outlives a single Print call; the destructor takes back the same number
// of steps, also when printing raises.
struct Indented {
  explicit Indented(int steps) : m_steps(steps) {
    for (int i = 0; i < m_steps; ++i) QX_IPrintable::IncreaseIndentation();
  }
  ~Indented() {
    for (int i = 0; i < m_steps; ++i) QX_IPrintable::DecreaseIndentation();
  }
  int m_steps;
};

}  // namespace

// Prints from the file data upwards, the reverse of the packed order. The tests name the level
// below the group, so `> kEmpty` means kFileAssigned or higher.
std::ostream& IOB_TImageTicket::Print(std::ostream& out) const {
  out << "IOB_TImageTicket\n" << QX_IPrintable::GetIndentationString() << "{\n";
  {
    Indented inside(1);
    // Fetched after the indentation has been deepened, since it is the prefix for the lines inside
    // the braces.
    const std::string ind = QX_IPrintable::GetIndentationString();
    out << ind << "FillLevel: " << IOB_FillLevelName(FillLevel) << "\n";
    out << ind << "InternalInfo: ";
    InternalInfo.Print(out);
    out << "\n" << ind << "CreatorId: ";
    CreatorId.Print(out);
    out << "\n";
    if (FillLevel > kEmpty) {
      out << ind << "File: ";
      File.Print(out);
      out << "\n" << ind << "FileTimeStamp: ";
      FileTimeStamp.Print(out);
      out << "\n" << ind << "FileSize: " << FileSize << "\n";
      out << ind << "ImagePosition: " << static_cast<unsigned>(ImagePosition) << "\n";
    }
    if (FillLevel > kFileAssigned) {
      out << ind << "FileFormat: ";
      FileFormat.Print(out);
      out << "\n" << ind << "FileFormatVersion: ";
      FileFormatVersion.Print(out);
      out << "\n";
    }
    if (FillLevel > kFileType) {
      out << ind << "ImageProcessor: ";
      ImageProcessor.Print(out);
      out << "\n";
    }
    if (FillLevel > kImageProcessor) {
      out << ind << "ImageType: " << IOB_ImageTypeName(ImageType) << "\n";
      out << ind << "ImageSubtype: " << IOB_ImageSubtypeName(ImageSubtype) << "\n";
      out << ind << "MeasurementUnits: " << IOB_UnitsName(MeasurementUnits) << "\n";
      out << ind << "VResolution: " << VResolution << "\n" << ind << "HResolution: " << HResolution << "\n";
      out << ind << "VRealSize:  " << VRealSize << "\n" << ind << "HRealSize: " << HRealSize << "\n";
      out << ind << "NrRows:  " << NrRows << "\n" << ind << "NrColumns: " << NrColumns << "\n";
      out << ind << "MarginTop: " << MarginTop << "\n" << ind << "MarginLeft: " << MarginLeft << "\n";
      out << ind << "MarginBottom: " << MarginBottom << "\n" << ind << "MarginRight: " << MarginRight << "\n";
      out << ind << "ChannelEncoding: " << IOB_ChannelEncodingName(ChannelEncoding) << "\n";
      out << ind << "AlphaPlane: " << IOB_AlphaTypeName(AlphaPlane) << "\n";
      out << ind << "NrInks: " << NrInks << "\n" << ind << "Rotation: " << IOB_RotationName(Rotation) << "\n";
      out << ind << "NrPages: " << NrPages << "\n" << ind << "RelatedIndex: " << RelatedIndex << "\n";
    }
    if (FillLevel > kBasicInfo && ExtendedInfoDict) {
      out << ind << "ExtendedInfo: DICT\n" << ind << "{\n";
      std::unique_ptr<QX_IIterationInfo> it(ExtendedInfoDict->CreateIterationInfo());
      for (; !it->IsAfterLast(); it->Next()) {
        out << ind << "[";
        {
          // Two steps deeper, so that a key or value printing over several lines is indented below
          // its entry. The scope ends before the next entry starts.
          Indented deeper(2);
          const QX_IPackable* key = it->GetKey();
          if (const auto* printable =
                  key ? static_cast<const QX_IPrintable*>(key->DynamicCast("QX_IPrintable")) : nullptr)
            printable->Print(out);
          else
            out << "<NON-PRINTABLE>";
          out << "] = ";
          PrintValue(out, *it->GetCurrent());
        }
        out << "\n";
      }
      out << ind << "}\n";
    }
    if (FillLevel > kExtendedInfo && ExternalRefs) {
      out << ind << "ExternalRefs: LIST\n" << ind << "{\n";
      // The first node is requested only from a list that has entries; the loops of the proxy take
      // the same care.
      for (const QX_TListNode* n = ExternalRefs->IsEmpty() ? nullptr : ExternalRefs->GetFirstNode(); n; n = n->next) {
        Indented deeper(1);
        PrintValue(out, n->value);
        out << "\n";
      }
      out << ind << "}\n";
    }
  }
  // The indentation is back to the outer one here, so the brace lines up with the opening one. No
  // line feed follows, unlike in the proxy's Print.
  return out << QX_IPrintable::GetIndentationString() << "}";
}

// ---- The proxy ------------------------------------------------------------------------------

IOB_TImageProxy::IOB_TImageProxy(const IOB_TImageProxy& o)
    : QX_IInterface(o),
      QX_IPackable(o),
      QX_IIteratable(o),
      QX_IHumanReadable(o),
      QX_IPrintable(o),
      IOB_IRelocatable(o),
      QX_TObject(o),
      m_url(o.m_url),
      m_tickets(o.m_tickets) {
  // m_current points to a node of the proxy's own list, so o's pointer cannot be taken over. The
  // copy finds the node at the same position in its own list.
  SetCurrentFromIndex(o.CurrentIndex());
}

IOB_TImageProxy& IOB_TImageProxy::Assign(const IOB_TImageProxy& o) {
  if (&o == this) return *this;
  // The position is read while o is unchanged, and m_current is cleared before the list is
  // replaced, so it does not point to a node of the old list.
  const QX_TUInt32 index = o.CurrentIndex();
  m_current = nullptr;
  m_tickets = o.m_tickets;
  m_url = o.m_url;
  SetCurrentFromIndex(index);
  return *this;
}

// A position past the end raises before anything changes, so a failed selection keeps the
// current ticket it found.
void IOB_TImageProxy::SetCurrentFromIndex(QX_TUInt32 index) {
  // With an empty list the index is ignored and no exception is raised, so an empty proxy can be
  // copied and unpacked with position 0.
  if (m_tickets.IsEmpty()) {
    m_current = nullptr;
    return;
  }
  if (index >= m_tickets.GetCount()) IOB_RAISE_STEP(QX_EOutOfBoundsOfList());
  m_current = m_tickets.GetNodeAt(index);
}

bool IOB_TImageProxy::IsEqual(const IOB_TImageProxy& o) const {
  // Positions are compared, not node pointers. A proxy without a selection therefore equals one
  // that has its first ticket selected.
  return m_url == o.m_url && m_tickets == o.m_tickets && CurrentIndex() == o.CurrentIndex();
}

bool IOB_TImageProxy::IsEqual(const QX_IPackable& other) const {
  const auto* o = static_cast<const IOB_TImageProxy*>(other.DynamicCast("IOB_TImageProxy"));
  return o && IsEqual(*o);
}

QX_TUInt32 IOB_TImageProxy::CurrentIndex() const {
  QX_TUInt32 i = 0;
  for (const QX_TListNode* n = m_tickets.IsEmpty() ? nullptr : m_tickets.GetFirstNode(); n; n = n->next, ++i)
    if (n == m_current) return i;
  // No selection also gives 0. A copy or a saved proxy thus comes back with its first ticket
  // selected, which is the ticket GetCurrentTicket falls back to as well.
  return 0;
}

QX_TListNode* IOB_TImageProxy::SelectTicket(QX_TUInt32 index) {
  SetCurrentFromIndex(index);
  return m_current;
}

void IOB_TImageProxy::SetCurrentIndex(QX_TUInt32 index) {
  // An index past the end clears the selection, where SelectTicket raises. With three tickets,
  // index 3 leaves m_current null here, while SelectTicket(3) raises and keeps the earlier
  // selection.
  if (index < m_tickets.GetCount())
    SetCurrentFromIndex(index);
  else
    m_current = nullptr;
}

QX_TListNode* IOB_TImageProxy::SelectTicketAtPosition(QX_TUInt8 position) {
  // Cleared first, so a search without a match returns null and leaves no ticket selected.
  m_current = nullptr;
  for (QX_TListNode* n = m_tickets.IsEmpty() ? nullptr : m_tickets.GetFirstNode(); n; n = n->next) {
    const IOB_TImageTicket* t = TicketOfNode(n);
    // The position alone is not enough: tickets in the list may belong to another file, so the URL
    // must match the proxy's own. The first match is taken.
    if (t->File == m_url && t->ImagePosition == position) {
      m_current = n;
      break;
    }
  }
  return m_current;
}

// Looks at a ticket without changing the current one.
IOB_TImageTicket* IOB_TImageProxy::GetTicket(QX_TUInt32 index) { return TicketOfNode(m_tickets.GetNodeAt(index)); }

IOB_TImageTicket* IOB_TImageProxy::TicketOfNode(QX_TListNode* node) {
  // Turns a null node into an exception for the callers that pass on what they were given. A node
  // whose value is no ticket raises in CastTo.
  if (!node) IOB_RAISE_STEP(QX_EOutOfBoundsOfList());
  return static_cast<IOB_TImageTicket*>(node->value.CastTo("IOB_TImageTicket", __FILE__, __LINE__));
}

const IOB_TImageTicket& IOB_TImageProxy::GetCurrentTicket() const {
  // Reports a fixed raise point and line taken from constants, not this place in the source as
  // IOB_RAISE_STEP would.
  if (m_tickets.IsEmpty()) IOB_Raise(IOB_EImageProxyEmpty(), kIOB_ProxyRaisePoint, kIOB_ProxyEmptyRaiseLine);
  // Without a selection the first ticket stands in, but m_current stays null. The const_cast is
  // there to get a node of the type that TicketOfNode takes.
  QX_TListNode* node = m_current ? m_current : const_cast<QX_TList&>(m_tickets).GetFirstNode();
  return *TicketOfNode(node);
}

// The packed proxy: the ticket list, the URL, then the position of the current ticket.
QX_IPacking& IOB_TImageProxy::Pack(QX_IPacking& s) const {
  return s.PackObject(m_tickets).PackObject(m_url).PackUInt32(CurrentIndex());
}

QX_IUnpacking& IOB_TImageProxy::Unpack(QX_IUnpacking& s) {
  m_current = nullptr;
  QX_TUInt32 index = 0;
  // The position comes last because it can be resolved only when the list is present. If it lies
  // past the end of a filled list, SetCurrentFromIndex raises, with list and URL already replaced
  // and nothing selected.
  s.UnpackObject(m_tickets).UnpackObject(m_url).UnpackUInt32(index);
  SetCurrentFromIndex(index);
  return s;
}

// The text form starts with the URL and then gives the tickets, while the packed form has the list
// first. ReadBody follows this order.
bool IOB_TImageProxy::WriteBody(QX_THumanReadableStream& s) const {
  s.WriteHumanReadable(m_url);
  s.NewLine();
  s.WriteHumanReadable(m_tickets);
  s.NewLine();
  s.WriteUInt32(CurrentIndex());
  s.NewLine();
  return false;
}

bool IOB_TImageProxy::ReadBody(QX_THumanReadableStream& s) {
  m_current = nullptr;
  QX_TUInt32 index = 0;
  IOB_ReadInto(s, m_url);
  IOB_ReadInto(s, m_tickets);
  s.ReadUInt32(index);
  SetCurrentFromIndex(index);
  return false;
}

std::ostream& IOB_TImageProxy::Print(std::ostream& out) const {
  out << "IOB_TImageProxy\n";
  {
    Indented inside(1);
    const std::string ind = QX_IPrintable::GetIndentationString();
    out << ind << "{\n" << ind << "URL ";
    m_url.Print(out);
    out << "\n" << ind << "Selected " << CurrentIndex() << "\n" << ind << "Tickets ";
    m_tickets.Print(out);
  }
  return out << "\n" << QX_IPrintable::GetIndentationString() << "}\n";
}

// ---- Ticket iteration -----------------------------------------------------------------------

IOB_TIPIterationInfo::IOB_TIPIterationInfo(QX_IIterationInfo* inner, QX_TInt32 wantedType, QX_TInt32 wantedRelatedIndex)
    : m_wantedType(wantedType), m_wantedRelatedIndex(wantedRelatedIndex), m_inner(inner) {}

// The inner iteration is cloned, so original and copy move independently. An uninitialised one is
// copied as null.
IOB_TIPIterationInfo::IOB_TIPIterationInfo(const IOB_TIPIterationInfo& o)
    : QX_IInterface(o),
      QX_IIterationInfo(o),
      QX_TObject(o),
      m_wantedType(o.m_wantedType),
      m_wantedRelatedIndex(o.m_wantedRelatedIndex),
      m_inner(o.m_inner ? o.m_inner->Clone() : nullptr) {}

// The single way to the inner iteration for the methods below, so using an uninitialised one
// raises instead of following a null pointer.
QX_IIterationInfo& IOB_TIPIterationInfo::Inner() const {
  if (!m_inner) IOB_RAISE_STEP(QX_EIteratorNotInitialized());
  return *m_inner;
}

bool IOB_TIPIterationInfo::Matches(const IOB_TImageTicket& t) const {
  // A negative wanted index switches the second test off. Without that guard, -1 would match the
  // tickets that have no relation, because their RelatedIndex is -1 too.
  return t.ImageType == m_wantedType || (m_wantedRelatedIndex >= 0 && t.RelatedIndex == m_wantedRelatedIndex);
}

// Stays put if the current ticket matches, else moves on to the next match or past the end. An
// entry that is no ticket raises.
void IOB_TIPIterationInfo::SkipForward() {
  QX_IIterationInfo& in = Inner();
  while (!in.IsAfterLast()) {
    if (Matches(*static_cast<IOB_TImageTicket*>(in.GetCurrent()->CastTo("IOB_TImageTicket", __FILE__, __LINE__))))
      return;
    in.Next();
  }
}

void IOB_TIPIterationInfo::SkipBackward() {
  QX_IIterationInfo& in = Inner();
  while (!in.IsBeforeFirst()) {
    if (Matches(*static_cast<IOB_TImageTicket*>(in.GetCurrent()->CastTo("IOB_TImageTicket", __FILE__, __LINE__))))
      return;
    in.Previous();
  }
}

QX_IIterationInfo& IOB_TIPIterationInfo::First() {
  Inner().First();
  SkipForward();
  return *this;
}
QX_IIterationInfo& IOB_TIPIterationInfo::Next() {
  // The inner step must come before the skipping, which would otherwise stay on the current match.
  // With the types 1, 2, 2, 1 and type 1 wanted, First stops at index 0, and Next steps to 1,
  // skips 2 and stops at 3.
  Inner().Next();
  SkipForward();
  return *this;
}
QX_IIterationInfo& IOB_TIPIterationInfo::Previous() {
  // Mirrors Next: one step back, then further back to a match or before the first entry.
  Inner().Previous();
  SkipBackward();
  return *this;
}
QX_IIterationInfo& IOB_TIPIterationInfo::Last() {
  Inner().Last();
  SkipBackward();
  return *this;
}
bool IOB_TIPIterationInfo::IsBeforeFirst() const { return Inner().IsBeforeFirst(); }
bool IOB_TIPIterationInfo::IsAfterLast() const { return Inner().IsAfterLast(); }
QX_IPackable* IOB_TIPIterationInfo::GetKey() const { return Inner().GetKey(); }
QX_TAny* IOB_TIPIterationInfo::GetCurrent() const { return Inner().GetCurrent(); }
QX_IIterationInfo& IOB_TIPIterationInfo::Remove() {
  Inner().Remove();
  // No extra step is made; the search for a match starts wherever the inner iteration stands after
  // the removal.
  SkipForward();
  return *this;
}

QX_IIterationInfo* IOB_TIPIterator::CreateIterationInfo() const {
  if (!m_container) IOB_RAISE_STEP(QX_EIteratorNotInitialized());
  auto* info = new IOB_TIPIterationInfo(m_container->CreateIterationInfo(), m_wantedType, m_wantedRelatedIndex);
  try {
    // Moves to the first match before handing the object out, so that a caller can start its loop
    // without calling First. If this raises, the object is deleted, as the caller has not received
    // it yet.
    info->First();
  } catch (...) {
    delete info;
    throw;
  }
  return info;
}

// ---- List-valued keys -----------------------------------------------------------------------

bool IOB_ReadList(const QX_TAny* value, QX_TList& out) {
  // Returning false leaves `out` unchanged; for a list or an array its former contents are
  // replaced.
  if (!value) return false;
  if (const auto* list = static_cast<const QX_TList*>(value->DynamicCast("QX_TList"))) {
    out = *list;
    return true;
  }
  const auto* array = static_cast<const QX_TArray*>(value->DynamicCast("QX_TArray"));
  if (!array) return false;
  out.Clear();
  // Both bounds are included and the lower one need not be 0: bounds 1 to 3 give three entries.
  // The 64-bit counter can pass the largest 32-bit bound without overflowing.
  for (QX_TInt64 i = array->GetLowerBound(); i <= array->GetUpperBound(); ++i)
    out.Append((*array)[static_cast<QX_TInt32>(i)]);
  return true;
}

QX_TList IOB_ListOf(const QX_TAny* value) {
  QX_TList out;
  // The result is ignored on purpose: a missing value or one of another type leaves the list
  // empty.
  IOB_ReadList(value, out);
  return out;
}

QX_TList IOB_TicketList(const IOB_TImageTicket& ticket, const char* key) {
  // A ticket without a dictionary gives an empty list here, where ExtendedInfo() would raise.
  return IOB_ListOf(ticket.ExtendedInfoDict ? ticket.ExtendedInfoDict->Find(key) : nullptr);
}
