// The Tarno flavour of EPS: Photoshop-style files written by the maker's own prepress systems
// (their PostScript names "Tarno", "Vorn-Graphics" or "VornBrennick"), with comments of their own
// for the compression of the image data, the CCITT parameters, a preview's image data and a trim
// rectangle. The colour mode of "%ImageData:" decides the inks. The DCS plug-ins build on it.
#pragma once

#include <eps/eps_psd.h>

class EPS_TARNO_TParam : public EPS_PSD_TParam {
 public:
  // Mode 1 (bitmap or grey) empties the ink lists after the plain handling.
  void SetColorMode(std::int64_t mode) override;
  bool IsInverted() override;
  // The depth of "%ImageData:" always replaces an earlier bits-per-plane value.
  void ParseImageData(const std::string& line, std::string& dataStart) override;
  virtual std::uint8_t GetColorMode() const { return EPS_PSD_TParam::GetColorMode(); }
};

class EPS_TARNO_TFTD : public EPS_PSD_TFTD {
  QX_DECLARE_CLASS(EPS_TARNO_TFTD)

 public:
  explicit EPS_TARNO_TFTD(const QX_TString& selection = QX_TString());
  ~EPS_TARNO_TFTD() override;
  static FTD_IPlugin* Creator(const QX_TString& key);
  FTD_IContextPlugin* CreateContextPlugin(const QX_TURL& url, IOB_IBuffer& buffer, QX_TInt32 level,
                                          QX_TInt32 imageTypes, const QX_TList& plugins) override;
  int ParseComment(EPS_TBuffer& buffer, EPS_TParam& params, const std::string& line,
                   const std::string& keyword) override;
  // Registers the creator "EPS_TARNO_TFTD" (the magic entries name it).
  static bool InitialiseClass();
};

class EPS_TARNO_TContextPlugin : public EPS_PSD_TContextPlugin {
  QX_DECLARE_CLASS(EPS_TARNO_TContextPlugin)

 public:
  EPS_TARNO_TContextPlugin() = default;  // refused by the base
  EPS_TARNO_TContextPlugin(EPS_TARNO_TFTD* plugin, const QX_TURL& url, const IOB_IBuffer& buffer, QX_TInt32 level,
                           QX_TInt32 imageTypes, const QX_TList& plugins, EPS_TARNO_TParam* params);
  ~EPS_TARNO_TContextPlugin() override;
  QX_TInt32 FillTicket(IOB_TImageTicket& ticket, QX_TInt32 level) override;
};
