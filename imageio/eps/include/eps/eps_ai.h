// PostScript documents and EPS files of the host illustration program: their tickets carry the
// document's program version, creator, size and inks. Documents without an EPSF version are
// read too (the plain scan would stop at their header), and header comments written without a
// blank after the colon are understood. Acquisition, where allowed, is the plain producer's.
#pragma once

#include <eps/eps_ftd.h>

class EPS_AI_TParam : public EPS_TParam {
 public:
  // The version of the program that wrote the document, from "%AI5_FileFormat" or the creator.
  virtual std::string GetApplicationVersion();
  // At most 255 characters; null changes nothing.
  virtual void SetFileFormatVersion(const char* text);
  const std::string& GetFileFormatVersion() const { return fileFormatVersion; }

 private:
  std::string fileFormatVersion, applicationVersion;
};

class EPS_AI_TFTD : public EPS_TFTD {
  QX_DECLARE_CLASS(EPS_AI_TFTD)

 public:
  explicit EPS_AI_TFTD(const QX_TString& selection = QX_TString());
  ~EPS_AI_TFTD() override;
  static FTD_IPlugin* Creator(const QX_TString& key);
  FTD_IContextPlugin* CreateContextPlugin(const QX_TURL& url, IOB_IBuffer& buffer, QX_TInt32 level,
                                          QX_TInt32 imageTypes, const QX_TList& plugins) override;
  // Never stops the scan.
  int ParseComment(EPS_TBuffer& buffer, EPS_TParam& params, const std::string& line,
                   const std::string& keyword) override;
  static bool InitialiseClass();
};

class EPS_AI_TContextPlugin : public EPS_TContextPlugin {
  QX_DECLARE_CLASS(EPS_AI_TContextPlugin)

 public:
  EPS_AI_TContextPlugin() = default;  // refused by the base
  EPS_AI_TContextPlugin(EPS_AI_TFTD* plugin, const QX_TURL& url, const IOB_IBuffer& buffer, QX_TInt32 level,
                        QX_TInt32 imageTypes, const QX_TList& plugins, EPS_AI_TParam* params);
  ~EPS_AI_TContextPlugin() override;
  // 1 wherever no image is offered: position 0 is the document, position 1 a DOS header's preview.
  QX_TInt32 ImageInfo(IOB_TImageTicket& ticket, QX_TInt32 position) override;
  QX_TInt32 FillTicket(IOB_TImageTicket& ticket, QX_TInt32 level) override;
};
