// The DCS image-input module: a DCS master file (an EPS file whose comments name one plate per
// ink, in files beside it or as sections inside it) read as one multi-plane image. Detection
// ("DCS_TFTD") reads the plate comments into a DCS_TParam and checks each plate; the producer
// "DCS_TFactory" opens every plate through its own pipe and hands its lines out as one plane.
#pragma once

#include <eps/eps_psd.h>
#include <eps/eps_tarno.h>

#include <acquire/acq_pipe.h>
#include <acquire/acq_transfer.h>
#include <iobase/iob_ns.h>
#include <iobase/iob_typedefs.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

// The parameters of a DCS master: those of a Tarno EPS file and the separations.
class DCS_TParam : public EPS_TARNO_TParam {
 public:
  ~DCS_TParam() override = default;
  void SetSeparationMissing() { allSeparations = false; }
  // Appends a plate; an empty ink name takes the n-th document ink.
  void AddSeparation(const IOB_TReference& reference, const std::string& ink, const std::string& type);
  const std::vector<IOB_TReference>& GetSeparations() const { return separations; }
  const std::vector<std::string>& GetSeparationInkNames() const { return names; }
  const std::vector<std::string>& GetSeparationInkTypes() const { return types; }
  void AddOpaqueInk(const std::string& name) { opaque.push_back(name); }
  const std::vector<std::string>& GetOpaqueInks() const { return opaque; }
  std::size_t GetNrOpaqueInks() const { return opaque.size(); }
  std::size_t GetNrSeparations() const { return std::min(separations.size(), names.size()); }
  std::uint8_t GetPlateBits();
  void SetPlateBits(int value) {
    if (plateBits == 0 && (value == 1 || value == 8)) plateBits = static_cast<std::uint8_t>(value);
  }
  std::vector<QX_TInt32> GetInkAttributes() const;
  // The display colour of an ink: its standard colour, else the values of its custom-colour
  // comment; nothing is kept for an ink without either.
  void AddInkColor(const std::string& name, const std::string& type);
  // The custom-colour comment line that names the ink (exactly), or the empty string.
  std::string FindCustomColorComment(const std::string& name) const;
  // One component (0 red, 1 green, 2 blue) of every separation's colour; 0 without a colour.
  // A custom-colour comment that follows the plate's line in the file still counts.
  std::vector<double> GetSeparationInkComponents(int index);
  std::vector<double> GetSeparationInkR() { return GetSeparationInkComponents(0); }
  std::vector<double> GetSeparationInkG() { return GetSeparationInkComponents(1); }
  std::vector<double> GetSeparationInkB() { return GetSeparationInkComponents(2); }
  // Tests the separations against a colour model, putting them in its order where it can.
  bool IsColorModel(std::int32_t encoding);
  std::int32_t GetChannelEncoding(std::uint32_t nrInks) override;
  const std::string& GetVersion() const { return version; }
  void SetVersion(const std::string& v) { version = v.substr(0, 255); }
  // Whether a copydot creator made the file; the plates' bit depth is checked by the caller.
  bool IsCopydot() const;
  // A usable DCS file: the EPS model still takes the master as acquirable (no refused creator,
  // compression or set-up), no plate is missing and there are separations, counted as a byte as
  // the ticket's plane count is.
  bool IsSeparated() const {
    return IsAcquirable() && allSeparations && static_cast<std::uint8_t>(GetNrSeparations()) != 0;
  }
  // Extra channels: plates whose ink is none of the document's, and their image positions
  // (given only when the master's Photoshop resources list them as alpha channels).
  std::vector<IOB_TReference> maskReferences;
  std::vector<std::string> maskNames;
  std::vector<QX_TInt32> maskPositions;
  const std::vector<QX_TInt32>& GetPixelMaskPositions() const { return maskPositions; }
  const std::vector<std::string>& GetPixelMaskNames() const { return maskNames; }
  const std::vector<IOB_TReference>& GetPixelMaskReferences() const { return maskReferences; }
  // The clipping paths (pathPositions, pathNames, clipIndex) are the Photoshop flavour's; a
  // master places them after its composite image.
  // Replaces the inks by those of the Photoshop alpha channels, in their order.
  void ClearInks() {
    names.clear();
    types.clear();
  }
  // Appends an ink name and type (no plate); with `checkDuplicates` an ink of that name
  // (case-sensitive) already there is not added again.
  void AppendInk(const std::string& name, const std::string& type, bool checkDuplicates) {
    if (checkDuplicates && std::find(names.begin(), names.end(), name) != names.end()) return;
    names.push_back(name);
    types.push_back(type);
  }

 private:
  bool HasInkName(const std::string& name) const;
  // Takes the separations out of the record and adds them back in the model's order.
  void Reorder(const char* const* model, const char* type);
  // Adds back the first kept separation whose ink name is `name` (case-sensitive), under that
  // name and `type`; false when none of the kept names is `name`.
  bool ReorderSeparation(const std::string& name, const std::string& type, const std::vector<std::string>& keptNames,
                         const std::vector<IOB_TReference>& keptReferences);

  std::vector<IOB_TReference> separations;
  std::vector<std::string> names, types, opaque;
  std::vector<std::pair<std::string, std::array<double, 3>>> colours;  // in the order first added
  bool allSeparations = true;
  std::uint8_t plateBits = 0;
  std::string version;
};

// A Scitex DCS master states the pixel size of its plates ("/WidthPIX", "/HeightPIX"); 0 means
// not stated, and the EPS geometry holds.
class DCS_SCITEX_TParam : public DCS_TParam {
 public:
  std::uint32_t GetNrRows() const override { return heightPixels ? heightPixels : DCS_TParam::GetNrRows(); }
  std::uint32_t GetNrColumns() const override { return widthPixels ? widthPixels : DCS_TParam::GetNrColumns(); }
  void SetWidthPixels(std::uint32_t v) { widthPixels = v; }
  void SetHeightPixels(std::uint32_t v) { heightPixels = v; }

 private:
  std::uint32_t widthPixels = 0, heightPixels = 0;
};

// A DCS master is read as a Tarno EPS file first; the plate comments come on top.
class DCS_TFTD : public EPS_TARNO_TFTD {
  QX_DECLARE_CLASS(DCS_TFTD)

 public:
  explicit DCS_TFTD(const QX_TString& selection = QX_TString()) : EPS_TARNO_TFTD(selection) {}
  static FTD_IPlugin* Creator(const QX_TString& key);
  FTD_IContextPlugin* CreateContextPlugin(const QX_TURL& url, IOB_IBuffer& buffer, QX_TInt32 level,
                                          QX_TInt32 imageTypes, const QX_TList& plugins) override;
  int ParseComment(EPS_TBuffer& buffer, EPS_TParam& params, const std::string& line,
                   const std::string& keyword) override;
  // The DCS name of the comment handler.
  int ReadComment(EPS_TBuffer& buffer, EPS_TParam& params, const std::string& line, const std::string& keyword) {
    return ParseComment(buffer, params, line, keyword);
  }
  // The reference of a "%%PlateFile:" plate: "#" offset length inside the master, else a file.
  IOB_TReference MakePlateReference(const QX_TURL& master, const std::string& text);
  static std::string MakeOriginalReference(const std::string& text);
  static bool InitialiseClass();
  // The name search of the file being read, made on first need (null when memory runs out);
  // every file gets a fresh one.
  IOB_TNameSearch* NameSearch();
  bool HasNameSearch() const { return nameSearch != nullptr; }
  // Ends the reading of one file: its name search goes.
  void DropNameSearch() { nameSearch.reset(); }

 protected:
  const QX_TURL& Master() const { return master; }
  // Starts a new file: its URL, and the once-only warnings of the comment scan.
  void PrepareMaster(const QX_TURL& url) {
    onceEob = onceEba = onceEol = false;
    master = url;
  }
  // A plate file that is the master itself (same folder and name), not a section of it.
  bool IsMasterItself(const IOB_TReference& reference) const;
  // A plate named by a file name: found through the name search, relative to the master.
  IOB_TReference FindPlate(const QX_TURL& master, const std::string& name);

 private:
  QX_TURL master;
  std::unique_ptr<IOB_TNameSearch> nameSearch;
};

// A plate name as UTF-8: kept when it is valid UTF-8, else read as the ANSI code page
// (Windows-1252); at most 255 bytes, cut at a character boundary.
std::string DCS_PlateNameAsUtf8(const std::string& text);

// Scitex DCS: the plates are the entries of a "/HRFileNameType [ ... ]" array, each a line
// "(name!..."; they take the document's inks in order.
class DCS_SCITEX_TFTD : public DCS_TFTD {
  QX_DECLARE_CLASS(DCS_SCITEX_TFTD)

 public:
  explicit DCS_SCITEX_TFTD(const QX_TString& selection = QX_TString()) : DCS_TFTD(selection) {}
  static FTD_IPlugin* Creator(const QX_TString& key);
  FTD_IContextPlugin* CreateContextPlugin(const QX_TURL& url, IOB_IBuffer& buffer, QX_TInt32 level,
                                          QX_TInt32 imageTypes, const QX_TList& plugins) override;
  int ParseComment(EPS_TBuffer& buffer, EPS_TParam& params, const std::string& line,
                   const std::string& keyword) override;
  static bool InitialiseClass();

 private:
  bool inList = false;  // inside the "/HRFileNameType" array
};

class DCS_TContextPlugin : public EPS_TARNO_TContextPlugin {
  QX_DECLARE_CLASS(DCS_TContextPlugin)

 public:
  DCS_TContextPlugin();  // refused
  DCS_TContextPlugin(DCS_TFTD* plugin, const QX_TURL& url, const IOB_IBuffer& buffer, QX_TInt32 level,
                     QX_TInt32 imageTypes, const QX_TList& plugins, DCS_TParam* params);
  QX_TInt32 FillTicket(IOB_TImageTicket& ticket, QX_TInt32 level) override;
  // The extra channels at their positions (when alpha masks are asked for), else the EPS rules.
  QX_TInt32 ImageInfo(IOB_TImageTicket& ticket, QX_TInt32 position) override;
  // The ticket of clipping path `index` (counting the path resources): 0, or 4 without one.
  QX_TInt32 LWMaskInfo(IOB_TImageTicket& ticket, QX_TInt32 index);

 private:
  // The Photoshop resources' say on resolution, extra channels and inks.
  void AdjustFromResources();
  // The master's own image data as the preview of the separated image.
  QX_TInt32 CompositeInfo(IOB_TImageTicket& ticket);
};

class DCS_SCITEX_TContextPlugin : public DCS_TContextPlugin {
  QX_DECLARE_CLASS(DCS_SCITEX_TContextPlugin)

 public:
  DCS_SCITEX_TContextPlugin();  // refused
  DCS_SCITEX_TContextPlugin(DCS_SCITEX_TFTD* plugin, const QX_TURL& url, const IOB_IBuffer& buffer, QX_TInt32 level,
                            QX_TInt32 imageTypes, const QX_TList& plugins, DCS_SCITEX_TParam* params)
      : DCS_TContextPlugin(plugin, url, buffer, level, imageTypes, plugins, params) {}
};

class DCS_TFactory : public ACQ_TFactory {
  QX_DECLARE_CLASS(DCS_TFactory)

 public:
  DCS_TFactory();  // the registry's creator: a factory of an empty ticket
  explicit DCS_TFactory(const IOB_TImageTicket& ticket);
  static ACQ_TFactory* Creator(const IOB_TImageTicket& ticket);
  ACQ_TPixelDataTransfer* PixelData(const ACQ_ProducerRequest& request) override;
  // An extra channel: the pixel data of its own plate, marked as a mask.
  ACQ_TPixelMaskTransfer* PixelMask(const ACQ_ProducerRequest& request) override;
  // A clipping path of the master, through the Photoshop path transfer when one is loaded.
  ACQ_TLWMaskTransfer* LWMask(const ACQ_LWMaskRequest& request) override;
  static bool InitialiseClass();

 private:
  std::vector<std::unique_ptr<ACQ_TFactory>> masks;
};

// Every plate through a pipe of its own; one call gives one line of every plate, each into its
// own plane buffer.
class DCS_TPixelDataTransfer : public ACQ_TPixelDataTransfer {
  QX_DECLARE_CLASS(DCS_TPixelDataTransfer)

 public:
  DCS_TPixelDataTransfer() = default;
  DCS_TPixelDataTransfer(ACQ_TFactory* factory, QX_TInt32 interleave, QX_TInt32 compression, QX_TInt32 plane);
  ~DCS_TPixelDataTransfer() override;
  QX_TInt32 GetNext(ACQ_TBufferList*& bufferlist) override;
  // Skips lines of every plate; 0, skipping nothing, when that would reach the last line.
  QX_TInt32 SkipNext(ACQ_TBufferList*& bufferlist, QX_TUInt32 nrlines) override;
  bool Restart() override;
  // The master's embedded ICC profile (hex text at "CMSProfile.Tag"), read once; null without.
  IOB_IBuffer* CMSProfile() override;

 protected:
  std::unique_ptr<IOB_IBuffer> profile;
  ACQ_TDataTransfer* Plate(std::size_t i) const { return pipes[i]->GetPipe(indexes[i]); }
  std::vector<std::unique_ptr<ACQ_TPipeFactory>> pipes;
  std::vector<QX_TUInt8> indexes;
  std::vector<std::unique_ptr<ACQ_TBufferList>> plateLists;
  // The caller's buffer (object and bytes) each plate list wraps.
  std::vector<std::pair<IOB_IBuffer*, const void*>> wrapped;
  std::size_t count = 0;
  QX_TInt32 compression = 0;
  QX_TInt32 plane = -1;
  std::size_t lineBytes = 0;
};

// All lines of one plane, then of the next (or of the selected plane only).
class DCS_TPixelDataTransfer_Plane : public DCS_TPixelDataTransfer {
  QX_DECLARE_CLASS(DCS_TPixelDataTransfer_Plane)

 public:
  DCS_TPixelDataTransfer_Plane() = default;
  DCS_TPixelDataTransfer_Plane(ACQ_TFactory* factory, QX_TInt32 interleave, QX_TInt32 compression, QX_TInt32 plane);
  QX_TInt32 GetNext(ACQ_TBufferList*& bufferlist) override;
  QX_TInt32 SkipNext(ACQ_TBufferList*& bufferlist, QX_TUInt32 nrlines) override;
  bool Restart() override { return false; }

 private:
  bool fixed = false;
  QX_TInt32 current = 0;
};

// An extra channel's lines: the pixel-data transfer of its own plate, answered as a mask.
class DCS_TPixelMaskTransfer : public ACQ_TPixelMaskTransfer {
  QX_DECLARE_CLASS(DCS_TPixelMaskTransfer)

 public:
  DCS_TPixelMaskTransfer() = default;
  DCS_TPixelMaskTransfer(ACQ_TFactory* factory, std::unique_ptr<ACQ_TPixelDataTransfer> plate);
  ACQ_TImageInfo* ImageInfo() override { return plate->ImageInfo(); }
  QX_TUInt32 ChannelEncoding() override { return plate->ChannelEncoding(); }
  ACQ_TPlaneInfo* PlaneInfo() override { return plate->PlaneInfo(); }
  ACQ_TInkInfo* InkInfo() override { return plate->InkInfo(); }
  ACQ_TPaletteInfo* PaletteInfo() override { return plate->PaletteInfo(); }
  ACQ_TRectangle* NextRegion() override { return plate->NextRegion(); }
  QX_TUInt8 ImageFlags() override { return plate->ImageFlags(); }
  QX_TInt32 GetNext(ACQ_TBufferList*& list) override { return plate->GetNext(list); }
  QX_TInt32 SkipNext(ACQ_TBufferList*& list, QX_TUInt32 n) override { return plate->SkipNext(list, n); }
  bool Restart() override { return plate->Restart(); }

 private:
  std::unique_ptr<ACQ_TPixelDataTransfer> plate;
};

// The file a plate reference names, without the reference's own query entries.
QX_TURL DCS_PlateURL(const IOB_TReference& reference);

// The deepest nesting of DCS masters (a plate that is itself a master) that is read.
constexpr int kDCSMaxDepth = 4;

extern "C" bool __QX_INITIALIZATION_FUNCTION_DCS_IMODULE__();
