// The file and section behind the URL of an EPS image.
#include <eps/eps_region.h>

#include <iobase/iob_typedefs.h>
#include <iobase/iob_utils.h>

#include <QXTypes/qx_tstring.h>

#include <filesystem>
#include <memory>
#include <system_error>

// Turns an image URL into a local path, base offset and length; an embedded section is cut at the
// file's end, so 1000 bytes at offset 4500 of a 5000-byte file become 500, and failures return the
// region as it was constructed.
EPS_TFileRegion EPS_FileRegionOfURL(const QX_TURL& url) {
  EPS_TFileRegion r;
  const bool embedded = url.GetScheme() == "embed";
  const QX_TURL file = embedded ? IOB_MakeFileURL(url) : url;
  if (file.GetPath().IsEmpty()) return r;
  const std::string path = file.GetLocalName().ToUTF8();
  std::error_code e;
  const std::uintmax_t size = std::filesystem::file_size(path, e);
  if (e) return r;
  if (!embedded) {
    r.path = path;
    r.size = size;
    return r;
  }
  const std::unique_ptr<IOB_TTag> tag(IOB_EmbeddedRegionOfURL(url));
  if (!tag || tag->Position() >= size) return r;
  r.path = path;
  r.base = tag->Position();
  r.size = std::min<std::uint64_t>(tag->Length(), size - r.base);
  return r;
}
