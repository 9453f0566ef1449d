// Detection of EPS files: the module's magic table hands plain EPS files (with or without a DOS
// binary header) to EPS_TFTD, whose context plug-in scans the DSC comments and image operators
// into an EPS_TParam and fills the image ticket that names "EPS_TFactory" as its processor.
#pragma once

#include <eps/eps_param.h>

#include <ftd/ftd_plugin.h>

#include <memory>
#include <string>

struct IOG_TGlueEntry;

// The fields of a DOS binary EPS header that the module uses, validated against the file size:
// a section that does not lie inside the file counts as absent.
struct EPS_DosHeader {
  std::uint32_t psOffset = 0, psLength = 0;
  std::uint32_t wmfOffset = 0, wmfLength = 0;
  std::uint32_t tiffOffset = 0, tiffLength = 0;
  // False when the bytes are no DOS header or its PostScript section lies outside the file.
  static bool Read(const std::uint8_t* bytes, std::uint32_t count, std::uint64_t fileSize, EPS_DosHeader& out);
};

class EPS_TFTD : public FTD_TPlugin {
  QX_DECLARE_CLASS(EPS_TFTD)

 public:
  explicit EPS_TFTD(const QX_TString& selection = QX_TString());
  ~EPS_TFTD() override;
  static FTD_IPlugin* Creator(const QX_TString& key);
  FTD_IContextPlugin* CreateContextPlugin(const QX_TURL& url, IOB_IBuffer& buffer, QX_TInt32 level,
                                          QX_TInt32 imageTypes, const QX_TList& plugins) override;
  // One scanned line; non-zero stops the scan.
  virtual int ParseComment(EPS_TBuffer& buffer, EPS_TParam& params, const std::string& line,
                           const std::string& keyword);
  // Reads through the end of the current line and its line end; the characters consumed.
  static std::uint32_t SkipLineEnd(EPS_TBuffer& buffer);
  // Registers the plug-in "EPS_TFTD", its extension map and the magic table "EPS".
  static bool InitialiseClass();

  std::string copydotCreators;
  std::string dataStart;  // the text that marks the line before binary data
  bool onceEob = false, onceEba = false, onceEol = false;

 private:
  void LocateBinary(EPS_TBuffer& buffer, EPS_TParam& params, const std::string& line);
  void LocateData(EPS_TBuffer& buffer, EPS_TParam& params, const std::string& line);
  // Whether a line starts the data: the whole data-start text stands at its start.
  bool IsDataStart(const std::string& line) const;
};

class EPS_TContextPlugin : public FTD_TFormatContext {
  QX_DECLARE_CLASS(EPS_TContextPlugin)

 public:
  EPS_TContextPlugin();  // refused by the base
  // Scans the file; takes the parameters.
  EPS_TContextPlugin(EPS_TFTD* plugin, const QX_TURL& url, const IOB_IBuffer& buffer, QX_TInt32 level,
                     QX_TInt32 imageTypes, const QX_TList& plugins, EPS_TParam* params);
  ~EPS_TContextPlugin() override;
  QX_TInt32 ImageInfo(IOB_TImageTicket& ticket, QX_TInt32 position) override;
  virtual QX_TInt32 FillTicket(IOB_TImageTicket& ticket, QX_TInt32 level);
  virtual QX_TInt32 AlternateImageInfo(IOB_TImageTicket& ticket, QX_TInt32 level);
  EPS_TParam& Params() { return *params; }

 protected:
  // The image type and related index the detector's link record gives an image found inside
  // another one (type 3, Image, and -1 without a link or with type 0).
  static QX_TInt32 LinkedImageType(const IOB_TImageTicket& ticket);
  static QX_TInt32 LinkedRelatedIndex(const IOB_TImageTicket& ticket);
  bool HasDosHeader() const { return hasDos; }
  const EPS_DosHeader& DosHeader() const { return dos; }
  std::uint64_t FileSize() const { return fileSize; }

 private:
  void Scan(EPS_TFTD& plugin);
  void ScanLines(EPS_TFTD& plugin, EPS_TBuffer& buffer, std::string& previous, bool& ended);

  std::unique_ptr<EPS_TParam> params;
  EPS_DosHeader dos;
  bool hasDos = false;
  std::uint64_t fileSize = 0;
};

// The module start: the base, detection, pipe and Photoshop file modules, then every class of
// the module. Remembers only success.
extern "C" bool __QX_INITIALIZATION_FUNCTION_EPS_IMODULE__();
const std::vector<IOG_TGlueEntry>& EPS_GlueTable();
