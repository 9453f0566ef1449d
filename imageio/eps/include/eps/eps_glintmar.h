// The Glintmar flavour of EPS: files of Glintmar and Scitex separation systems, which store one
// data block per separation ("%SepInfo" comments locate them), may carry a colour preview as hex
// text between "%%StartPreview" and "%%EndPreview", a trim box, and the CCITT parameters of
// their separations as PostScript operands. The flavour reads no pixels itself: its ticket keys
// lead the plain factory to its plane-by-plane producers, which ask EPS_GLINTMAR_PlaneTicket for
// a one-separation ticket per plane; the preview is a further image with a ticket of its own.
#pragma once

#include <eps/eps_ftd.h>

#include <cstdint>
#include <string>
#include <vector>

class EPS_GLINTMAR_TParam : public EPS_TParam {
 public:
  // The pixels per line rounded up to whole bytes of bits, in bits; 0 while either is unset.
  std::uint32_t GetCCITTRowSize() const override;
  bool IsInverted() override;
  bool HasAlternateImage() const override;

  virtual std::uint32_t GetPreviewRows() const { return previewRows; }
  virtual void SetPreviewRows(std::int64_t r) { previewRows = Clamp(r); }
  virtual std::uint32_t GetPreviewColumns() const { return previewColumns; }
  virtual void SetPreviewColumns(std::int64_t c) { previewColumns = Clamp(c); }
  virtual void SetPreviewSamples(std::int64_t s) { previewSamples = static_cast<std::uint8_t>(s & 0xFF); }
  // Rgb (10) for 3 samples, Cmyk (11) for 4, otherwise 0.
  virtual std::int32_t GetPreviewChannelEncoding() const;
  // Appends the preview's inks; answers the number of names.
  virtual std::uint32_t GetPreviewInks(std::vector<std::string>& names, std::vector<std::string>& types) const;
  virtual std::uint32_t GetPreviewOffset() const { return previewOffset; }
  virtual void SetPreviewOffset(std::uint32_t o) { previewOffset = o; }
  virtual void SetPreviewLength(std::int64_t l) { previewLength = Clamp(l); }
  std::uint32_t GetPreviewLength() const { return previewLength; }
  // The preview's (offset, length).
  virtual std::pair<std::uint32_t, std::uint32_t> GetPreviewImageData() const { return {previewOffset, previewLength}; }
  // Per ink (in the order of `inks`) the offset or length of its separation's data.
  virtual std::vector<std::int32_t> GetSeparationOffsets(const std::vector<std::string>& inks) const;
  virtual std::vector<std::int32_t> GetSeparationSizes(const std::vector<std::string>& inks) const;
  // Records a "%SepInfo" line that names an offset and a length.
  virtual void AddSeparationLine(const std::string& line);
  // The CCITT settings from the operand lines before a procedure definition.
  virtual void SetCCITTFromOperands(const std::vector<std::string>& lines);
  const std::vector<std::string>& GetSeparationLines() const { return separations; }

 private:
  static std::uint32_t Clamp(std::int64_t v) {
    return v <= 0 ? 0u : static_cast<std::uint32_t>(std::min<std::int64_t>(v, UINT32_MAX));
  }
  std::vector<std::int32_t> Separations(const std::vector<std::string>& inks, int token) const;

  std::uint32_t previewRows = 0, previewColumns = 0, previewOffset = 0, previewLength = 0;
  std::uint8_t previewSamples = 0;
  std::vector<std::string> separations;
};

class EPS_GLINTMAR_TFTD : public EPS_TFTD {
  QX_DECLARE_CLASS(EPS_GLINTMAR_TFTD)

 public:
  explicit EPS_GLINTMAR_TFTD(const QX_TString& selection = QX_TString());
  ~EPS_GLINTMAR_TFTD() override;
  static FTD_IPlugin* Creator(const QX_TString& key);
  FTD_IContextPlugin* CreateContextPlugin(const QX_TURL& url, IOB_IBuffer& buffer, QX_TInt32 level,
                                          QX_TInt32 imageTypes, const QX_TList& plugins) override;
  int ParseComment(EPS_TBuffer& buffer, EPS_TParam& params, const std::string& line,
                   const std::string& keyword) override;
  // Up to seven lines after the current one, the buffer left where it was.
  std::vector<std::string> ReadOperandLines(EPS_TBuffer& buffer) const;
  static bool InitialiseClass();
};

class EPS_GLINTMAR_TContextPlugin : public EPS_TContextPlugin {
  QX_DECLARE_CLASS(EPS_GLINTMAR_TContextPlugin)

 public:
  EPS_GLINTMAR_TContextPlugin() = default;  // refused by the base
  EPS_GLINTMAR_TContextPlugin(EPS_GLINTMAR_TFTD* plugin, const QX_TURL& url, const IOB_IBuffer& buffer, QX_TInt32 level,
                              QX_TInt32 imageTypes, const QX_TList& plugins, EPS_GLINTMAR_TParam* params);
  ~EPS_GLINTMAR_TContextPlugin() override;
  QX_TInt32 FillTicket(IOB_TImageTicket& ticket, QX_TInt32 level) override;
  // The preview's ticket.
  QX_TInt32 AlternateImageInfo(IOB_TImageTicket& ticket, QX_TInt32 level) override;
};

// A new ticket (the caller owns it) for separation `plane` of a Glintmar image: a one-plane image
// of the main image's size over that separation's data. A ticket without separation keys, or a
// plane outside them, gives an unchanged copy at fill level FullInfo.
IOB_TImageTicket* EPS_GLINTMAR_PlaneTicket(const IOB_TImageTicket& ticket, QX_TInt32 plane);
// The planes' sections the ticket lists ("EPS.Vorn.Offsets", "EPS.Vorn.Sizes", arrays or lists of
// integers); false when either key is missing.
bool EPS_GLINTMAR_PlaneSections(const IOB_TImageTicket& ticket, std::vector<QX_TInt64>& offsets,
                                std::vector<QX_TInt64>& sizes);
