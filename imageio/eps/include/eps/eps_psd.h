// The Photoshop flavour of EPS: files whose PostScript section names "Photoshop" carry the
// image's Photoshop resources as hex text ("%BeginPhotoshop:"), optionally an ICC profile, and
// duotone inks. The flavour takes the resolution and the duotone inks from the resources and
// writes the profile, resource and duotone keys into the ticket.
#pragma once

#include <eps/eps_ftd.h>

#include <algorithm>
#include <string>
#include <vector>

class PSD_TResource;

class EPS_PSD_TParam : public EPS_TParam {
 public:
  void EndPhotoshopSetup() { inSetup = false; }
  bool InPhotoshopSetup() const { return inSetup; }
  void SetNegativeProc() { negproc = true; }
  std::uint32_t GetPhotoshopResourceOffset() const { return resourceOffset; }
  void SetPhotoshopResourceOffset(std::uint32_t o) { resourceOffset = o; }
  std::uint32_t GetPhotoshopResourceLength() const { return resourceLength; }
  void SetPhotoshopResourceLength(std::int64_t l) {
    resourceLength = l > 0 ? static_cast<std::uint32_t>(std::min<std::int64_t>(l, UINT32_MAX)) : 0;
  }
  IOB_TTag GetPhotoshopResources() const { return IOB_TTag(QX_TUInt64{resourceOffset}, QX_TUInt64{resourceLength}); }
  bool HasPhotoshopResources() const { return resourceOffset && resourceLength; }
  std::uint32_t GetICCProfileOffset() const { return iccOffset; }
  void SetICCProfileOffset(std::uint32_t o) { iccOffset = o; }
  std::uint32_t GetICCProfileLength() const { return iccLength; }
  void SetICCProfileLength(std::uint32_t l) { iccLength = l; }
  IOB_TTag GetICCProfile() const { return IOB_TTag(QX_TUInt64{iccOffset}, QX_TUInt64{iccLength}); }
  bool HasICCProfile() const { return iccOffset && iccLength; }
  void CountDuotoneInks() {
    if (duotone < 255) ++duotone;
  }
  std::uint8_t GetDuotoneInkCount() const { return duotone; }
  void SetDuotoneInkCount(std::uint32_t n) {
    if (n) duotone = static_cast<std::uint8_t>(std::min<std::uint32_t>(n, 255));
  }
  bool IsNonImageMask() { return GetNrInks() < 2 && GetBitsPerPlane() == 1 && nonImageMask; }
  void SetNonImageMask(bool m) { nonImageMask = m; }

  // The clipping paths of the resources (ids 2000 to 2998): their image positions and names,
  // and the index of the one the resources name as the clipping path (-1 for none).
  const std::vector<QX_TInt32>& GetPathPositions() const { return pathPositions; }
  const std::vector<std::string>& GetPathNames() const { return pathNames; }
  QX_TInt32 GetClippingPathIndex() const { return clipIndex; }
  void SetClippingPathIndex(QX_TInt32 index) { clipIndex = index; }

  bool IsInverted() override;
  std::int32_t GetChannelEncoding(std::uint32_t nrInks) override;

  std::vector<QX_TInt32> pathPositions;
  std::vector<std::string> pathNames;
  QX_TInt32 clipIndex = -1;

 private:
  bool inSetup = true, negproc = false, nonImageMask = false;
  std::uint32_t resourceOffset = 0, resourceLength = 0, iccOffset = 0, iccLength = 0;
  std::uint8_t duotone = 0;
};

class EPS_PSD_TFTD : public EPS_TFTD {
  QX_DECLARE_CLASS(EPS_PSD_TFTD)

 public:
  explicit EPS_PSD_TFTD(const QX_TString& selection = QX_TString()) : EPS_TFTD(selection) {}
  static FTD_IPlugin* Creator(const QX_TString& key);
  FTD_IContextPlugin* CreateContextPlugin(const QX_TURL& url, IOB_IBuffer& buffer, QX_TInt32 level,
                                          QX_TInt32 imageTypes, const QX_TList& plugins) override;
  int ParseComment(EPS_TBuffer& buffer, EPS_TParam& params, const std::string& line,
                   const std::string& keyword) override;
  // Registers the creator "EPS_PSD_TFTD" (the magic entries name it).
  static bool InitialiseClass();
};

class EPS_PSD_TContextPlugin : public EPS_TContextPlugin {
  QX_DECLARE_CLASS(EPS_PSD_TContextPlugin)

 public:
  EPS_PSD_TContextPlugin() = default;  // refused by the base
  EPS_PSD_TContextPlugin(EPS_PSD_TFTD* plugin, const QX_TURL& url, const IOB_IBuffer& buffer, QX_TInt32 level,
                         QX_TInt32 imageTypes, const QX_TList& plugins, EPS_PSD_TParam* params);
  QX_TInt32 ImageInfo(IOB_TImageTicket& ticket, QX_TInt32 position) override;
  QX_TInt32 FillTicket(IOB_TImageTicket& ticket, QX_TInt32 level) override;
  // The ticket of clipping path `index` (counted among the resources' paths) as a line-work
  // mask of the image: 0, or 4 when there is no such path.
  virtual QX_TInt32 LWMaskInfo(IOB_TImageTicket& ticket, PSD_TResource& resources, QX_TInt32 index);
  // The decoded resource block (empty when the file has none).
  const std::vector<std::uint8_t>& Resources() const { return resources; }

 private:
  std::vector<std::uint8_t> resources;
};
