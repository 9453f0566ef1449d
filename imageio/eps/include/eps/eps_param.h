// What the comment scan of an EPS file learns, and what the ticket fill derives from it:
// geometry and resolution, inks and their previews, channel encoding, where the image data lies
// and how it is coded and compressed, and whether the image can be acquired at all.
#pragma once

#include <eps/eps_buffer.h>

#include <QXTypes/qx_turl.h>
#include <iobase/iob_typedefs.h>
#include <iobase/iob_xmp_extractor.h>

#include <array>
#include <memory>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class EPS_TParam {
 public:
  // Starts one more use of the process-wide colour database, which the ink look-ups need, for as
  // long as the parameters live; raises EPS_EParamsCMSInitializationFailed when it cannot start.
  EPS_TParam();
  virtual ~EPS_TParam() = default;

  // The CCITT decoder's flags as the image's comments give them.
  bool GetCCITTEndOfBlock() const { return ccittEndOfBlock; }
  void SetCCITTEndOfBlock(bool v) { ccittEndOfBlock = v; }
  bool GetCCITTEncodedByteAlign() const { return ccittEncodedByteAlign; }
  void SetCCITTEncodedByteAlign(bool v) { ccittEncodedByteAlign = v; }
  bool GetCCITTEndOfLine() const { return ccittEndOfLine; }
  void SetCCITTEndOfLine(bool v) { ccittEndOfLine = v; }
  bool GetCCITTBlackIs1() const { return ccittBlackIs1; }
  void SetCCITTBlackIs1(bool v) { ccittBlackIs1 = v; }
  std::int32_t GetCCITTK() const { return ccittK; }
  void SetCCITTK(std::int32_t k) { ccittK = k; }
  bool GetCalibrated() const { return calibrated; }
  void SetCalibrated(bool c) { calibrated = c; }
  std::uint32_t GetPostScriptOffset() const { return postScriptOffset; }
  void SetPostScriptOffset(std::uint32_t o) { postScriptOffset = o; }

  virtual std::uint32_t GetNrRows() const;
  void SetNrRows(std::int64_t r);
  virtual std::uint32_t GetNrColumns() const;
  void SetNrColumns(std::int64_t c);
  void SetBlockSize(std::uint32_t b) { blockSize = b; }
  virtual std::uint32_t GetCCITTRowSize() const { return ccittRowSize; }
  void SetCCITTRowSize(std::int64_t s);
  // The values as the comments set them, without the fallbacks of the getters (0 when unset).
  std::uint32_t StoredColumns() const { return columns; }
  std::uint8_t StoredBitsPerPlane() const { return bitsPerPlane; }
  void SetBoundingBoxSize(double height, double width, bool hires);
  double GetVRealSize() const { return GetVFullSize() - (GetMarginBottom() + GetMarginTop()); }
  double GetHRealSize() const { return GetHFullSize() - (GetMarginRight() + GetMarginLeft()); }
  double GetVResolution() const;
  void SetVResolution(double r) { vResolution = r; }
  double GetHResolution() const;
  void SetHResolution(double r) { hResolution = r; }
  std::uint32_t GetDataOffset() const { return dataOffset; }
  // The image data's place in the file: (data offset, data length).
  IOB_TTag GetImageData() const { return IOB_TTag(QX_TUInt64{dataOffset}, QX_TUInt64{dataLength}); }
  void SetDataOffset(std::uint32_t o) { dataOffset = o; }
  std::uint32_t GetDataLength() const { return dataLength; }
  void SetDataLength(std::int64_t l) {
    dataLength = l > 0 ? static_cast<std::uint32_t>(std::min<std::int64_t>(l, UINT32_MAX)) : 0;
  }
  std::uint8_t GetNrPadPlanes() const { return padPlanes; }
  void SetNrPadPlanes(std::int64_t p);
  std::uint8_t GetBitsPerPlane();
  void SetBitsPerPlane(std::int64_t bits, bool force);
  std::uint8_t GetColorMode() const { return colorMode; }
  virtual void SetColorMode(std::int64_t mode);

  // Adds an ink; with `unique`, a name already present changes nothing (answers false).
  bool AddInk(const std::string& name, const std::string& type, const std::string& line, bool unique);
  void SetInkPreview(const std::string& name, const std::string& type, const std::string& line);
  void SetInkPreviewFromType(const std::string& name, const std::string& type) { SetInkPreview(name, type, ""); }
  void AddCustomColor(const std::string& line);
  // Three preview values in 0..1, or empty.
  std::vector<double> GetInkRGB(const std::string& name, const std::string& type, const std::string& line) const;
  // The colour name of a recorded custom-colour line.
  virtual std::string GetCustomColorName(const std::string& line) const;
  const std::vector<std::string>& GetInkNames() const { return inkNames; }
  const std::vector<std::string>& GetInkTypes() const { return inkTypes; }
  const std::vector<std::string>& GetInkPreviews() const { return inkPreviews; }
  std::vector<double> GetInkComponent(int index) const;
  std::vector<double> GetInkR() const { return GetInkComponent(0); }
  std::vector<double> GetInkG() const { return GetInkComponent(1); }
  std::vector<double> GetInkB() const { return GetInkComponent(2); }
  std::vector<double> GetInkRGBFromType(const std::string& name, const std::string& type) const {
    return GetInkRGB(name, type, "");
  }
  std::uint32_t GetNrInks() const;
  void SetStandardInks(int encoding, bool replace);

  const std::string& GetCreator() const { return creator; }
  void SetCreator(const std::string& t) { creator = t.substr(0, EPS_kMaxText); }
  const std::string& GetCompression() const { return compression; }
  void SetCompression(const std::string& t) { compression = t.substr(0, EPS_kMaxText); }
  const std::string& GetDSCVersion() const { return dscVersion; }
  void SetDSCVersion(const std::string& t) { dscVersion = t.substr(0, EPS_kMaxText); }
  const std::string& GetEPSFVersion() const { return epsfVersion; }
  void SetEPSFVersion(const std::string& t) { epsfVersion = t.substr(0, EPS_kMaxText); }
  void SetDecode(const std::string& text);
  const std::string& GetDecode() const { return decode; }
  const std::string& GetCopydotCreators() const { return copydotCreators; }
  void SetCopydotCreators(const std::string& t) { copydotCreators = t; }
  std::int32_t GetTypeCoding() const { return typeCoding; }
  void SetTypeCoding(std::int32_t t) { typeCoding = t; }
  virtual std::int32_t GetInterleave() const { return blockSize == 1 && GetNrInks() > 1 ? 1 : 2; }

  virtual bool CanAcquire() const;
  virtual bool IsInverted();
  bool IsCopydot();
  // Whether the image is still marked acquirable (no comment or fill refused it).
  bool IsAcquirable() const { return acquirable; }
  void SetNotAcquirable() { acquirable = false; }
  virtual std::int32_t GetChannelEncoding(std::uint32_t nrInks);
  std::int32_t GetImageSubtype();
  const QX_TURL& GetURL() const { return url; }
  void SetURL(const QX_TURL& u) { url = u; }
  void SetContainsXMP() { containsXMP = true; }
  bool GetContainsXMP() const { return containsXMP; }
  // Keeps the packet and the extractor made from it.
  void SetXMPPacket(const std::string& text) {
    xmp = text;
    xmpExtractor = std::make_shared<IOB_TXMPExtractor>(QX_TString(xmp.c_str()));
    containsXMP = false;
  }
  const std::string& GetXMPPacket() const { return xmp; }
  // The extractor of the packet read, or null.
  IOB_TXMPExtractor* GetXMPExtractor() const { return xmpExtractor.get(); }

  // Reads a "%ImageData:" line; the data-start text goes to `dataStart`.
  virtual void ParseImageData(const std::string& line, std::string& dataStart);
  virtual bool HasAlternateImage() const { return false; }

  void SetTrimTop(double v, bool px) { trimTop = v, trimInPixels = px; }
  void SetTrimLeft(double v, bool px) { trimLeft = v, trimInPixels = px; }
  void SetTrimHeight(double v, bool px) { trimHeight = v, trimInPixels = px; }
  void SetTrimWidth(double v, bool px) { trimWidth = v, trimInPixels = px; }
  double GetMarginTop() const;
  double GetMarginLeft() const;
  double GetMarginBottom() const;
  double GetMarginRight() const;
  bool HasTrim() const { return trimTop >= 0 && trimLeft >= 0 && trimHeight >= 0 && trimWidth != 0; }
  double GetVFullSize() const;
  double GetHFullSize() const;

 protected:
  // The decode check: false when a value lies outside 0..1; may empty the decode text.
  bool DecodeCheck(std::vector<double>& values);

 private:
  bool ccittEndOfBlock = true, ccittEncodedByteAlign = false, ccittEndOfLine = false, ccittBlackIs1 = false;
  bool StandardSet(const char* const* names, int encoding);

  bool calibrated = false, acquirable = true, trimInPixels = false, containsXMP = false;
  std::int32_t ccittK = 0;
  std::uint32_t rows = 0, columns = 0, blockSize = 0, ccittRowSize = 0, dataOffset = 0, dataLength = 0,
                postScriptOffset = 0;
  std::uint8_t padPlanes = 0, bitsPerPlane = 0, colorMode = 0;
  double bboxHeight = 0, bboxWidth = 0, vResolution = 0, hResolution = 0;
  double trimTop = -1, trimLeft = -1, trimHeight = -1, trimWidth = -1;
  std::string creator, compression, dscVersion, epsfVersion, decode, copydotCreators;
  std::vector<std::string> inkNames, inkTypes, inkPreviews;
  std::map<std::string, std::array<double, 3>> previews;
  std::int32_t typeCoding = 1;
  QX_TURL url;
  std::string xmp;
  std::shared_ptr<IOB_TXMPExtractor> xmpExtractor;

  // The parameters' use of the colour database: ended when they go, so that each start has its
  // stop and the database a kernel shut-down stops closes; a copy holds a use of its own.
  struct ColourManagementUse {
    ColourManagementUse() = default;
    ColourManagementUse(const ColourManagementUse& other);
    ColourManagementUse& operator=(const ColourManagementUse&) { return *this; }
    ~ColourManagementUse();
    bool held = false;
  };
  ColourManagementUse cmsUse;
};
