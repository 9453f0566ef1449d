// CT definitions and CT objects in native files, and the conversion of old CMY and MSK
// separation files (see ctogrs.h).
#include "document/ctogrs.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ZADaduBase/LWQRaise.h"
#include "model/alfvig.h"
#include "containers/darray.h"
#include "libgro/grodispatch.h"
#include "libgro/grofio.h"
#include "model/tags.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "geometry/objwarp.h"
#include "document/grsapi.h"
#include "containers/kheap.h"
#include "model/ink.h"
#include "document/iooptions.h"
#include "model/libobj.h"
#include "model/xlib.h"
#include "document/grshelpers.h"
#include "document/grsread.h"
#include "document/grssections.h"
#include "document/groout.h"
#include "document/grswrite.h"
#include "model/object.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "tools/ptb.h"
#include "platform/os/os.h"
#include "reuse/fdb.h"
#include "libgro/ctmgr.h"
#include "libgro/gro_imagetable.h"
#include "compositing/cttools.h"
#include "compositing/ict.h"
#include "document/ionames.h"
#include "libgro/gro_records.h"
#include "model/superclass.h"
#include "model/ptra.h"
#include "tools/solid.h"
#include "document/settings.h"
#include "model/control_quor.h"
#include "reuse/pfs.h"
#include "reuse/qx_messages.h"
#include "reuse/reuse_msg.h"

namespace {

std::string Resolve(const char* spec) {
  char out[4096];
  const int n = fdb_file_spec(out, spec, nullptr);
  return n > 0 ? std::string(out, static_cast<size_t>(n)) : std::string();
}

std::string WithType(const std::string& path, const char* type) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + type;
  return path.substr(0, dot) + type;
}

// The file type as written: ".CMY" is no CMY file (the file system tells the cases apart).
bool HasType(const std::string& path, const char* type) {
  const size_t n = std::strlen(type);
  return path.size() >= n && std::strcmp(path.c_str() + path.size() - n, type) == 0;
}

}  // namespace

int run_command(const std::string& program, const std::vector<std::string>& arguments) {
  if (program.empty()) return 0;
  qxos::ProcessOptions options;
  options.argv.reserve(arguments.size() + 1);
  options.argv.push_back(program);
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  qxos::Process p;
  if (!p.Start(options)) return 0;
  int code = -1;
  if (!p.Wait(-1, code)) return 0;
  return code == 0 ? 1 : 0;
}

int GRS_convert_cmy_file(const std::string& path, std::string* out) {
  const bool cmy = HasType(path, ".cmy");
  if (!cmy && !HasType(path, ".msk")) return 0;
  const std::string target = WithType(path, ".ct");
  if (::access(target.c_str(), R_OK) == 0) {
    QX_MessageInfo("INFO-REPLACING CMY FILE %s %s", path.c_str(), target.c_str());
    if (out) *out = target;
    return 1;
  }
  QX_MessageInfo("INFO-CONVERTING CMY FILE %s %s", path.c_str(), target.c_str());
  const std::string first = Resolve(cmy ? "QX_BIN:cmy6to7" : "QX_BIN:msk6to7");
  const std::string second = Resolve("QX_BIN:cvw_to_ct");
  const std::string temporary = Resolve("STRTMP:cmy2ct.cvw");
  if (first.empty() || second.empty() || temporary.empty()) return 0;
  if (::access(first.c_str(), X_OK) != 0 || ::access(second.c_str(), X_OK) != 0) return 0;
  if (!run_command(first, {path, temporary})) {
    ::unlink(temporary.c_str());
    return 0;
  }
  const int ran = run_command(second, {"-S", "-i", temporary, cmy ? "-p" : "-m", target});
  ::unlink(temporary.c_str());
  if (!ran) return 0;
  if (out) *out = target;
  return 1;
}

// ---------------------------------------------------------------- CT_DEF and CT_OBJECT

namespace {

// The definitions read by the current read, each with the reader's own reference, released
// when the read ends (a definition no object placed goes then).
std::vector<OBJ*> gReadDefs;
// The tag that holds a definition's warp grid (see CT_GRID below).
constexpr const char* kGridKey = "QUOR";
constexpr const char* kGridSubkey = "WarpGrid";

void CtDefOpen(GRS_SECTION* s, int count, const int32_t* args) {
  OBJ* def = CTDEF_ref(CTDEF_new());
  gReadDefs.push_back(def);
  s->object = def;
  s->word[0] = count > 0 ? args[0] : 0;
  uint32_t flags = 0;
  if (count > 1 && args[1]) flags |= 0x1;
  if (count > 3 && args[3]) flags |= 0x2;
  if (count > 4 && args[4]) flags |= 0x4;
  CTDEF_of(def)->flags = flags;
}

OBJ* InnermostDef() {
  GRS_SECTION* s = GRS_section_stack();
  OBJ* o = s ? static_cast<OBJ*>(s->object) : nullptr;
  return o && OBJ_is_ctdef(o) ? o : nullptr;
}

// The CT information record of each open CT_DEF section, for the check of the file's header
// at its close.
struct CtRecord {
  GRS_SECTION* section;
  int32_t resolution, vsize, hsize, storage_kind, channels, extra;
  float ref_x, ref_y;
};
std::vector<CtRecord> gRecords;

// The inks an INKMAP gave a definition index when they differ from its file's: the CT objects
// on that definition take their channel paints from them.
std::map<intptr_t, std::vector<INK*>> gInkMaps;

const std::vector<INK*>* InkMapOf(intptr_t index) {
  auto it = gInkMaps.find(index);
  return it == gInkMaps.end() ? nullptr : &it->second;
}

bool SameInk(const INK* a, const INK* b) {
  if (a == b) return true;
  return a && b && std::strcmp(a->name, b->name) == 0;
}

// INKMAP: one ink number a channel (0 keeps the file's ink). An offline placeholder takes the
// inks as its own; a definition with a file keeps its inks when the map names them, else the
// map is kept for the CT objects.
int CtInkMap(int count, const int32_t* args) {
  OBJ* o = InnermostDef();
  GRS_SECTION* s = GRS_section_stack();
  if (!o || !s) return 1;
  CTDEF* d = CTDEF_of(o);
  if (d->flags & 0x100) {
    if (count <= 0 || count != d->ink_count || !d->document_inks || !d->image_inks) return 1;
    for (int i = 0; i < count; ++i) {
      INK* ink = static_cast<INK*>(grs_ink_at(args[i]));
      d->document_inks[i] = ink;
      if (d->image_inks[i]) INK_release(&d->image_inks[i]);
      d->image_inks[i] = ink ? INK_copy(ink) : nullptr;
    }
    KRN_print("offline inktable\n");  // the kernel's debug output
    return 1;
  }
  if (!d->file_name[0] || !CTDEF_analyse(o)) return 1;
  const int n = d->ink_count;
  std::vector<INK*> list(static_cast<size_t>(n > 0 ? n : 0));
  bool same = true;
  for (int i = 0; i < n; ++i) {
    INK* file = d->document_inks && d->document_inks[i] ? d->document_inks[i]
                : d->image_inks                         ? d->image_inks[i]
                                                        : nullptr;
    INK* given = i < count && args[i] ? static_cast<INK*>(grs_ink_at(args[i])) : nullptr;
    if (given && !SameInk(given, file)) same = false;
    list[static_cast<size_t>(i)] = given ? given : file;
  }
  if (same)
    gInkMaps.erase(s->word[0]);
  else
    gInkMaps[s->word[0]] = std::move(list);
  return 1;
}

void ForgetRecord(GRS_SECTION* s) {
  std::erase_if(gRecords, [s](const CtRecord& r) { return r.section == s; });
}

// A native CT or LP file (the header kinds whose values the record repeats).
bool NativeImageFile(const char* path) {
  unsigned char h[2] = {};
  std::FILE* f = path && *path ? std::fopen(path, "rb") : nullptr;
  if (!f) return false;
  const size_t n = std::fread(h, 1, 2, f);
  std::fclose(f);
  const int ident = h[0] | h[1] << 8;  // little-endian, as the CT library writes it
  return n == 2 && (ident == 0x3149 || ident == 0x3148);
}

// The file of a definition must still be the image the record describes: the same sizes and
// resolution, the reference point within 0.0001 mm, and the same channel count.
void CheckHeader(OBJ* def, const CtRecord& r) {
  if (r.storage_kind != 0 && r.storage_kind != 4 && r.storage_kind != 7) return;
  CTDEF* d = CTDEF_of(def);
  if (!NativeImageFile(d->file_name) || !CTDEF_analyse(def)) return;
  if (d->resolution != r.resolution || d->vsize != r.vsize || d->hsize != r.hsize ||
      std::fabs(d->ref_x - r.ref_x) > 0.0001 || std::fabs(d->ref_y - r.ref_y) > 0.0001) {
    QX_MessageWarning("WARNING-CT DIMENSIONS CHANGED %s", d->file_name);
    return;
  }
  const int channels = CTDEF_ink_count(def);
  if (channels <= 0 || channels == r.channels) return;
  // An old record of a one-channel image with an extra channel counted no channels.
  if (r.channels == 0 && r.extra && channels == 1 && (d->flags & 0x8)) return;
  QX_MessageWarning("WARNING-CT INKS CHANGED %s", d->file_name);
}

int CtInfo(int count, const int32_t* args) {
  OBJ* o = InnermostDef();
  if (!o) return 1;
  // The sizes, pixel counts, mode, storage kind and channels are all needed: a shorter record
  // fails the field (the read stops) rather than leave a definition of unknown sizes.
  if (count < 9) return 0;
  CTDEF* d = CTDEF_of(o);
  d->resolution = args[0];
  d->vsize = args[1];
  d->hsize = args[2];
  d->rows = args[3];
  d->columns = args[4];
  d->colour_mode = static_cast<uint32_t>(args[5]);
  d->storage_kind = args[6] == 2 ? CTM_FOREIGN : args[6];  // kind 2 of old files is a foreign file
  // The channel count only describes the file; the inks come from the file when it is read.
  if (args[8]) d->flags |= 0x8;
  const double r = args[0] > 0 ? args[0] : kGRS_Resolution;
  d->ref_y = static_cast<float>(count > 9 ? grs_from_units(args[9]) : args[1] * 25.4 / r);
  d->ref_x = static_cast<float>(count > 10 ? grs_from_units(args[10]) : 0);
  GRS_SECTION* s = GRS_section_stack();
  ForgetRecord(s);
  gRecords.push_back(
      CtRecord{s, args[0], args[1], args[2], d->storage_kind, args[7], args[8] ? 1 : 0, d->ref_x, d->ref_y});
  return 1;
}

}  // namespace

int GRS_search_image_file(OBJ* def, const char* given, bool has_record, bool* dropped) {
  *dropped = false;
  if (!def || !given) return 1;
  std::string name = given;
  // Old CMY and MSK files are read as the CT files made of them.
  if (HasType(name, ".cmy") || HasType(name, ".msk")) {
    std::string converted;
    if (!GRS_convert_cmy_file(name, &converted)) return 0;
    name = converted;
  }
  auto io_error = [&] { KRN_error("ERROR-FILE IO ERROR [%d] %s %s", ENOENT, name.c_str(), std::strerror(ENOENT)); };
  const char* reading = grs_file_name();
  std::string folder = reading ? qxos::FolderOf(reading) : std::string();
  // Moved in rather than assigned from the literal: GCC 12 at -O2 warns (-Wrestrict) on the
  // assignment of a short literal here.
  if (folder.empty()) folder = std::string(".");
  char found[kPFS_FoundPathMax] = "";
  const int where = PFS_search_file(found, name.c_str(), folder.c_str());
  // The definition takes a file it finds; one whose path it cannot hold is an invalid file, and
  // the definition is dropped.
  auto take = [&](const char* path) {
    if (CTDEF_set_filename(def, path) || std::strcmp(CTDEF_of(def)->file_name, path) == 0) return 1;
    report_invalid_file_format(found);
    *dropped = true;
    return 0;
  };
  if (where == kPFS_FoundAsNamed) return take(found);
  if (where != kPFS_NotFound) {
    if (IO_get_confirm_if_image_not_found()) {
      const int answer = IO_confirm_missing_image(name.c_str(), found, qxos::FolderOf(found).c_str());
      if (answer == 0) {
        PFS_set_search_cancelled(true);
        io_error();
        *dropped = true;
        return 0;
      }
      PFS_set_search_cancelled(false);
      PFS_set_search_accepts(answer != 2);
    }
    if (!PFS_search_cancelled()) {
      const bool accepted = PFS_search_accepts();
      const int fail = IO_get_fail_if_image_not_found();
      if (fail == 2 && accepted)
        QX_MessageError("Image file %s not replaced by %s", name.c_str(), found);
      else if (fail == 2)
        QX_MessageError("Image file %s not loaded", name.c_str());
      else if (accepted)
        (fail == 1 ? QX_MessageWarning : QX_MessageInfo)("Image file %s found at %s", name.c_str(), found);
      else
        (fail == 1 ? QX_MessageWarning : QX_MessageInfo)("Image file %s not loaded", name.c_str());
      // A file not taken keeps the name the document gives it.
      return take(accepted ? found : name.c_str());
    }
  }
  // Not found (or its search cancelled before).
  if (PFS_search_cancelled()) {
    io_error();
    *dropped = true;
    return 0;
  }
  CTDEF_set_filename(def, name.c_str());
  if (PFS_search_accepts() && has_record) {
    // The definition stands for its file with the values the section gave it.
    CTDEF_of(def)->flags |= 0x100;
    QX_MessageWarning("WARNING-USING PLACEHOLDER FOR %s", name.c_str());
  } else if (PFS_search_accepts()) {
    // Without the values of its file there is no placeholder; the definition keeps the name,
    // so the document still names its image when it is saved again.
    QX_MessageWarning("WARNING-CANNOT ACCEPT %s", name.c_str());
  }
  if (IO_get_fail_if_image_not_found() != 0) io_error();
  return 1;
}

namespace {

// FILENAME of CT_DEF: the image file through the search; a definition the search drops leaves
// its section (nothing is registered for it).
int CtFileName(int, const int32_t*) {
  OBJ* o = InnermostDef();
  GRS_SECTION* s = GRS_section_stack();
  if (!o || !s) return 1;
  bool record = false;
  for (const CtRecord& r : gRecords) record = record || r.section == s;
  bool dropped = false;
  const std::string name = GRS_current_string();
  const int result = GRS_search_image_file(o, name.c_str(), record, &dropped);
  if (dropped) {
    ForgetRecord(s);
    s->object = nullptr;
  }
  return result;
}

// The CT image number index of the file being read, whole, as an internal image of its sizes,
// colour mode, inks and reference point; null when it cannot be read. With the definition's
// rows and columns (both above 0), an image whose header gives other sizes (in either order) is
// not read: one of the two is damaged, and a damaged size would be decoded in proportion.
ICT_Image* LoadEmbeddedImage(int index, int32_t rows = 0, int32_t columns = 0) {
  if (index <= 0) return nullptr;
  CTM_FILE* f = nullptr;
  ICT_Image* image = nullptr;
  try {
    f = CTM_open_embedded(index);
    if (f && rows > 0 && columns > 0 && !(f->rows == rows && f->cols == columns) &&
        !(f->rows == columns && f->cols == rows)) {
      grs_warning(1, "INTERNAL IMAGE SIZES DIFFER");
      CTM_close(&f);
    }
    if (f) {
      const uint8_t* h = f->header;
      auto word = [h](int at) { return h[at] | h[at + 1] << 8; };
      auto lng = [h](int at) {
        return static_cast<int32_t>(static_cast<uint32_t>(h[at]) | static_cast<uint32_t>(h[at + 1]) << 8 |
                                    static_cast<uint32_t>(h[at + 2]) << 16 | static_cast<uint32_t>(h[at + 3]) << 24);
      };
      // The rows are read before the image is made, so that a header claiming more than the
      // file holds costs no more memory than the rows there are. A line-work image (one bit
      // a pixel) stays one: its packed bit rows are read and put back as bits.
      const bool one_bit = CTM_is_one_bit(f) != 0;
      std::vector<uint8_t> row(one_bit ? (static_cast<size_t>(f->cols) + 7) / 8 : f->out_row.size());
      std::vector<uint8_t> rows;
      bool whole = f->rows > 0 && !row.empty();
      CTM_select_plane(f, 0);
      for (int y = 0; y < f->rows && whole; ++y) {
        whole = (one_bit ? CTM_read_bit_line(f, row.data()) : CTM_read_line_new(f, row.data())) != nullptr;
        if (whole) rows.insert(rows.end(), row.begin(), row.end());
      }
      PTRA* inks = nullptr;
      // Files written before images of their own inks named them left the image's ink table
      // empty: each channel the table does not name gets an empty ink, so that the pixels still
      // load.
      struct EmptyInks {
        std::vector<INK*> list;
        ~EmptyInks() {
          for (INK* ink : list) INK_free(&ink);
        }
      } empty;
      if (whole && (f->level & 0x0f) == 1) {
        inks = PTRA_new(4);
        for (int i = 0; i < CTM_get_ink_count(f); ++i) PTRA_push(inks, CTM_get_ink(f, i));
        for (int i = CTM_get_ink_count(f); i < f->colours; ++i) {
          empty.list.push_back(INK_create_empty());
          PTRA_push(inks, empty.list.back());
        }
      }
      if (whole && one_bit)
        // Line work, as the writer's one-bit images are (the embedded image holds no mark
        // of its own for it).
        image = ICT_new(lng(24), lng(28), lng(16), f->rows, f->cols, 0, 1, nullptr, 0, CTM_is_copydot(f));
      else if (whole)
        image = ICT_new(lng(24), lng(28), lng(16), f->rows, f->cols, f->level & 0x1f, 8, inks, f->copydot ? 0 : 1,
                        f->copydot);
      PTRA_delete(&inks);
      if (image && (one_bit ? ICT_get_planes(image) == 1 : ICT_get_planes(image) == f->out_planes)) {
        if (word(8) & 0x8000) {
          image->vref = lng(48);
          image->href = lng(52);
        }
        for (int y = 0; y < f->rows && image; ++y)
          if (!(one_bit ? ICT_put_bit_line(image, rows.data() + static_cast<size_t>(y) * row.size(), y, 0, 0)
                        : ICT_put_byte_line(image, rows.data() + static_cast<size_t>(y) * row.size(), y, 0, 0)))
            ICT_delete(&image);
      } else {
        ICT_delete(&image);
      }
    }
  } catch (const LWQ_EKernelError&) {
    ICT_delete(&image);
  } catch (const LWQ_TSystemException&) {
    ICT_delete(&image);
  }
  CTM_close(&f);
  return image;
}

// IMG: the definition's pixels are internal image number argument 1 of the file; an image that
// cannot be read fails the field.
int CtImage(int count, const int32_t* args) {
  OBJ* o = InnermostDef();
  if (!o || count < 1) return 1;
  const CTDEF* d = CTDEF_of(o);
  ICT_Image* image = LoadEmbeddedImage(args[0], d->rows, d->columns);
  if (!image) return 0;
  // The embedded image holds no mark of a one-bit image's content kind: the definition's FCP
  // (copydot) and FIM (a picture) flags give it.
  if (ICT_get_bits(image) == 1 && (d->flags & (0x2 | 0x4))) {
    image->copydot = (d->flags & 0x2) ? 1 : 0;
    image->contone = !(d->flags & 0x2) && (d->flags & 0x4) ? 1 : 0;
  }
  return CTDEF_set_image(o, image) ? 1 : 0;
}

int CtName(int, const int32_t*) {
  if (OBJ* o = InnermostDef()) OBJ_set_name(o, GRS_current_string());
  return 1;
}

int CtChannelSelector(int count, const int32_t* args) {
  OBJ* o = InnermostDef();
  if (o && count > 0) CTDEF_of(o)->channel_selector = args[0] > 0 ? args[0] : 0;
  return 1;
}

void CtDefClose(GRS_SECTION* s) {
  OBJ* def = static_cast<OBJ*>(s->object);
  s->object = nullptr;
  // A warped definition's sizes are the grid's, not the file's.
  const bool warped = def && (CTDEF_of(def)->warp || TAG_find(def, kGridKey, kGridSubkey));
  for (const CtRecord& r : gRecords)
    if (r.section == s && def && !warped) CheckHeader(def, r);
  ForgetRecord(s);
  if (!def) return;
  if (s->word[0] > 0) grs_register_object(def, static_cast<int>(s->word[0]));
  // Inside a CT object or an image vignette the definition is theirs at once.
  GRS_SECTION* outer = GRS_section_stack();
  void* owner = outer ? outer->object : nullptr;
  if (owner && OBJ_is_ctobj(owner) && !CTOBJ_of(static_cast<OBJ*>(owner))->definition)
    CTOBJ_set_definition(static_cast<OBJ*>(owner), def);
  else if (owner && VIG_is(owner))
    VIG_set_ct_definition(static_cast<VIG*>(owner), def);
}

// The reader's reference stays in gReadDefs; nothing more to free here.
void CtDefDiscard(GRS_SECTION* s) {
  ForgetRecord(s);
  s->object = nullptr;
}

void CtObjOpen(GRS_SECTION* s, int, const int32_t*) { s->object = CTOBJ_new_empty(); }

// A CT object whose definition is not there (dropped, or never given) is dropped with the rest
// of its section.
int CtObjRef(int count, const int32_t* args) {
  GRS_SECTION* s = GRS_section_stack();
  OBJ* o = s ? static_cast<OBJ*>(s->object) : nullptr;
  if (!o || !OBJ_is_ctobj(o) || count < 1) return 1;
  s->word[0] = args[0];
  OBJ* def = static_cast<OBJ*>(grs_object_at(args[0]));
  if (!def || !OBJ_is_ctdef(def)) {
    for (ATTR* a = o->attributes; a; a = a->next) GRS_forget_old_paint_mode(a);
    OBJ_delete(&o);
    s->object = nullptr;
    GRS_skip_section();
    return 1;
  }
  CTOBJ_set_definition(o, def);
  // Placed documents map the image's inks to the paints of the same numbers.
  if (IO_get_obj_mode() == 4) {
    const std::vector<INK*>* map = InkMapOf(args[0]);
    CTDEF* d = CTDEF_of(def);
    const int n = map ? static_cast<int>(map->size()) : d->document_inks ? d->ink_count : 0;
    for (int i = 0; i < n; ++i) {
      INK* ink = map ? (*map)[static_cast<size_t>(i)] : d->document_inks[i];
      PAINT_HANDLE* paint =
          ink && grs_ink_registered(ink) ? static_cast<PAINT_HANDLE*>(grs_paint_at(grs_ink_index(ink))) : nullptr;
      CTOBJ_set_channel_paint(o, i, paint);
    }
  }
  return 1;
}

// The copy with FA1 set that CT objects of a file before 410 overprinting an image with an
// extra channel use instead of its definition: one a definition for the read.
std::map<OBJ*, OBJ*> gOpaqueCopies;

OBJ* OpaqueCopy(OBJ* def) {
  if (auto it = gOpaqueCopies.find(def); it != gOpaqueCopies.end()) return it->second;
  CTDEF* from = CTDEF_of(def);
  OBJ* copy = nullptr;
  if (from->image) {
    copy = CTDEF_copy(def);
  } else {
    // The values the file gave the definition, without reading its image file again.
    copy = CTDEF_new();
    CTDEF_set_filename(copy, from->file_name);
    CTDEF* to = CTDEF_of(copy);
    to->image_index = from->image_index;
    to->storage_kind = from->storage_kind;
    to->resolution = from->resolution;
    to->vsize = from->vsize;
    to->hsize = from->hsize;
    to->rows = from->rows;
    to->columns = from->columns;
    to->colour_mode = from->colour_mode;
    to->ref_x = from->ref_x;
    to->ref_y = from->ref_y;
    to->flags = from->flags & (0x7f | 0x100);
  }
  copy = CTDEF_ref(copy);
  gReadDefs.push_back(copy);
  CTDEF* to = CTDEF_of(copy);
  to->flags |= (from->flags & 0x8) | 0x1;
  to->channel_selector = from->channel_selector;
  if (def->name) OBJ_set_name(copy, def->name);
  gOpaqueCopies[def] = copy;
  return copy;
}

// The old paint modes of a CT object's paint attributes, converted now that the object has its
// definition. The first fill's mode 1 (the image knocked out where it has ink) overprints it;
// before 410 an image with an extra channel overprinted (6) or blended (7) paints its extra
// channel as a mask (FA1).
void ConvertOldModes(OBJ* o) {
  bool first_fill = true;
  for (ATTR* a = o->attributes; a; a = a->next) {
    const int mode = GRS_old_paint_mode(a);
    const bool fill = ATTR_is_fillpaint(a);
    if (mode < 0) {
      if (fill) first_fill = false;
      continue;
    }
    PAINTREF* ref = ATTR_get_paint_ref(a);
    if (fill && first_fill && mode == 1 && ref) {
      GRS_forget_old_paint_mode(a);
      GRS_old_mode_flags(6, ref);
    } else {
      GRS_apply_old_mode_to(a);
    }
    if (fill && first_fill && grs_get_version() < 410 && (mode == 6 || mode == 7)) {
      OBJ* def = CTOBJ_of(o)->definition;
      if (def && (CTDEF_of(def)->flags & 0x8) && !(CTDEF_of(def)->flags & 0x1))
        CTOBJ_set_definition(o, OpaqueCopy(def));
    }
    if (fill) first_fill = false;
  }
}

// A CT object without channel paints whose definition's ink map differs from its file takes
// the document's paint of each mapped ink.
void CtObjClose(GRS_SECTION* s) {
  OBJ* o = static_cast<OBJ*>(s->object);
  if (o && OBJ_is_ctobj(o) && !CTOBJ_has_channel_paints(o)) {
    if (const std::vector<INK*>* map = InkMapOf(s->word[0])) {
      for (size_t i = 0; i < map->size(); ++i)
        CTOBJ_set_channel_paint(o, static_cast<int>(i), (*map)[i] ? PTB_find_palette_paint((*map)[i]) : nullptr);
    }
  }
  if (o && OBJ_is_ctobj(o)) ConvertOldModes(o);
  GRS_CLASS* base = GRS_object_base();
  if (base && base->close) base->close(s);
}

// One paint number a channel (0 for none); numbers that name no paint leave the channel empty.
// The channels of an image are few: a record naming more is cut.
constexpr int kMaxChannels = 1024;
int CtObjChannelPaints(int count, const int32_t* args) {
  GRS_SECTION* s = GRS_section_stack();
  OBJ* o = s ? static_cast<OBJ*>(s->object) : nullptr;
  if (!o || !OBJ_is_ctobj(o) || count < 1) return 1;
  const int n = std::min(count, kMaxChannels);
  CTOBJ_grow_channel_table(o, n);
  for (int i = 0; i < n; ++i)
    CTOBJ_set_channel_paint(o, i, args[i] > 0 ? static_cast<PAINT_HANDLE*>(grs_paint_at(args[i])) : nullptr);
  return 1;
}

int CtObjTrafo(int count, const int32_t* args) {
  GRS_SECTION* s = GRS_section_stack();
  OBJ* o = s ? static_cast<OBJ*>(s->object) : nullptr;
  if (!o || !OBJ_is_ctobj(o)) return 1;
  double m[6];
  grs_matrix_from_units(count, args, m);
  CTOBJ_of(o)->matrix = LWQ_TMatrix{m[0], m[1], m[2], m[3], m[4], m[5]};
  return 1;
}

void AddDef(std::vector<OBJ*>* defs, OBJ* def) {
  if (!def) return;
  for (OBJ* d : *defs)
    if (d == def) return;
  defs->push_back(def);
}

// The CT definitions of image vignettes: of a paint reference's geometry, of its alpha
// vignette's geometry and of a stroke's width vignette.
void AddVignetteDefs(std::vector<OBJ*>* defs, const PAINTREF* ref, const STROKE* stroke) {
  if (ref) {
    if (ref->vignette) AddDef(defs, VIG_get_ct_definition(static_cast<const VIG*>(ref->vignette)));
    if (const auto* a = static_cast<const ALFVIG*>(ref->alpha_vignette))
      if (a->vignette) AddDef(defs, VIG_get_ct_definition(a->vignette));
  }
  if (stroke && stroke->width_vignette) {
    const auto* a = static_cast<const ALFVIG*>(stroke->width_vignette);
    if (a->vignette) AddDef(defs, VIG_get_ct_definition(a->vignette));
  }
}

int CollectDef(OBJ* o, void* data) {
  auto* defs = static_cast<std::vector<OBJ*>*>(data);
  if (OBJ_is_ctobj(o)) AddDef(defs, CTOBJ_of(o)->definition);
  if (!OBJ_is_graphic(o)) return 1;
  AddVignetteDefs(defs, o->group, nullptr);
  for (ATTR* a = o->attributes; a; a = a->next) {
    if (ATTR_is_fillpaint(a)) AddVignetteDefs(defs, &reinterpret_cast<FILLPAINT*>(a)->ref, nullptr);
    if (ATTR_is_strokepaint(a))
      AddVignetteDefs(defs, &reinterpret_cast<STROKEPAINT*>(a)->ref, &reinterpret_cast<STROKEPAINT*>(a)->stroke);
    if (ATTR_is_strokemask(a)) AddVignetteDefs(defs, nullptr, &reinterpret_cast<STROKEMASK*>(a)->stroke);
  }
  // The images of the contents of its soft masks (written inside the vignette's section, their
  // CT objects name their definitions as any other does), at any depth.
  CTDEF_visit_uses(
      o, [](OBJ* def, void* list) { AddDef(static_cast<std::vector<OBJ*>*>(list), def); }, defs);
  return 1;
}

// ---------------------------------------------------------------- CT_GRID
// The warp grid of a CT definition is kept on the definition as a tag of doubles: mode, the
// origin (two coordinates), four further values, then per grid (two) its column and row counts
// and the points (x, y). Each grid travels in an internal image of literal bytes: the counts
// as 4-byte little-endian integers, then per point y and x in file units.
constexpr int64_t kMaxGridPoints = 1 << 20;

struct GridRecord {
  bool has_attributes = false;
  double values[7] = {};  // mode, O1, O2, G1..G4
  std::vector<int32_t> counts[2];
  std::vector<double> points[2];  // x, y pairs
};

GridRecord* GridOf(GRS_SECTION* s) { return s ? reinterpret_cast<GridRecord*>(s->word[0]) : nullptr; }

void GridOpen(GRS_SECTION* s, int, const int32_t*) {
  s->object = nullptr;
  s->word[0] = reinterpret_cast<intptr_t>(new GridRecord);
}

void GridDiscard(GRS_SECTION* s) {
  delete GridOf(s);
  s->word[0] = 0;
}

int GridAttributes(int count, const int32_t* args) {
  GridRecord* g = GridOf(GRS_section_stack());
  if (!g || count != 8 || args[0] != 1) return 0;
  g->values[0] = args[1];
  g->values[1] = grs_from_units(args[2]);
  g->values[2] = grs_from_units(args[3]);
  for (int i = 0; i < 4; ++i) g->values[3 + i] = args[4 + i];
  g->has_attributes = true;
  return 1;
}

int32_t GridLe32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// CT_VGRID: grid 1 or 2 from the grid image of that number; 0 when it cannot be read.
int GridImage(int count, const int32_t* args) {
  GridRecord* g = GridOf(GRS_section_stack());
  if (!g || count < 2 || (args[0] != 1 && args[0] != 2)) return 0;
  if (args[1] <= 0 || !grs_open_internal_image(args[1])) return 0;
  struct Close {
    ~Close() { gro_close(); }
  } close;
  uint8_t head[8];
  if (gro_read_bytes(8, head) != 8) return 0;
  const int32_t cols = GridLe32(head), rows = GridLe32(head + 4);
  if (cols <= 0 || rows <= 0 || static_cast<int64_t>(cols) * rows > kMaxGridPoints) return 0;
  const int k = args[0] - 1;
  std::vector<double> pts;
  pts.reserve(static_cast<size_t>(cols) * static_cast<size_t>(rows) * 2);
  for (int64_t i = 0; i < static_cast<int64_t>(cols) * rows; ++i) {
    uint8_t p[8];
    if (gro_read_bytes(8, p) != 8) return 0;
    pts.push_back(grs_from_units(GridLe32(p + 4)));
    pts.push_back(grs_from_units(GridLe32(p)));
  }
  g->counts[k] = {cols, rows};
  g->points[k] = std::move(pts);
  return 1;
}

// The warp a definition is displayed through, from the grids read: grid 1 the source, grid 2
// the destination, both points row by row; the mode is the half-width mode, O1 and O2 the two
// tolerances, G1 to G4 the flags flatten-first, follow-source, points-only and wrap. Null when
// either grid has fewer than 2 x 2 points (no warp can be evaluated over it): the grid is then
// kept as read and written back, but the image is shown unwarped.
VGRID* WarpFromGrid(const GridRecord& g) {
  for (int k = 0; k < 2; ++k)
    if (g.counts[k].size() != 2 || g.counts[k][0] < 2 || g.counts[k][1] < 2 ||
        g.points[k].size() != 2 * static_cast<size_t>(g.counts[k][0]) * static_cast<size_t>(g.counts[k][1]))
      return nullptr;
  VGRID* warp = VGRID_new();
  warp->half_width = grs_round(g.values[0]);
  warp->tolerance_a = g.values[1];
  warp->tolerance_b = g.values[2];
  warp->user_flags[0] = grs_round(g.values[3]);
  warp->user_flags[1] = grs_round(g.values[4]);
  warp->points_only = grs_round(g.values[5]);
  warp->periodic = grs_round(g.values[6]);
  LWQ_FPoint** points[2] = {&warp->source, &warp->destination};
  int32_t* sizes[2][2] = {{&warp->source_columns, &warp->source_rows},
                          {&warp->destination_columns, &warp->destination_rows}};
  for (int k = 0; k < 2; ++k) {
    const size_t n = g.points[k].size() / 2;
    auto* p = static_cast<LWQ_FPoint*>(LWQ_Malloc(n * sizeof(LWQ_FPoint)));
    if (!p) {
      VGRID_delete(&warp);
      LWQ_Raise("ctogrs", __LINE__, 4197);
    }
    for (size_t i = 0; i < n; ++i) {
      p[i].x = static_cast<float>(g.points[k][2 * i]);
      p[i].y = static_cast<float>(g.points[k][2 * i + 1]);
    }
    *points[k] = p;
    *sizes[k][0] = g.counts[k][0];
    *sizes[k][1] = g.counts[k][1];
  }
  return warp;
}

// The grids a definition's warp writes: the same fields as WarpFromGrid reads.
void GridFromWarp(const VGRID* warp, GridRecord* g) {
  g->has_attributes = true;
  g->values[0] = warp->half_width;
  g->values[1] = warp->tolerance_a;
  g->values[2] = warp->tolerance_b;
  g->values[3] = warp->user_flags[0];
  g->values[4] = warp->user_flags[1];
  g->values[5] = warp->points_only;
  g->values[6] = warp->periodic;
  const LWQ_FPoint* points[2] = {warp->source, warp->destination};
  const int32_t sizes[2][2] = {{warp->source_columns, warp->source_rows},
                               {warp->destination_columns, warp->destination_rows}};
  for (int k = 0; k < 2; ++k) {
    g->counts[k].clear();
    g->points[k].clear();
    if (!points[k] || sizes[k][0] <= 0 || sizes[k][1] <= 0) continue;
    g->counts[k] = {sizes[k][0], sizes[k][1]};
    const int64_t n = static_cast<int64_t>(sizes[k][0]) * sizes[k][1];
    for (int64_t i = 0; i < n; ++i) {
      g->points[k].push_back(points[k][i].x);
      g->points[k].push_back(points[k][i].y);
    }
  }
}

// The grid moves so that its points start at the origin, and goes to the definition or CT
// object being read.
void GridClose(GRS_SECTION* s) {
  std::unique_ptr<GridRecord> g(GridOf(s));
  s->word[0] = 0;
  GRS_SECTION* outer = GRS_section_stack();
  OBJ* owner = outer ? static_cast<OBJ*>(outer->object) : nullptr;
  if (!g || !g->has_attributes || !owner || !(OBJ_is_ctdef(owner) || OBJ_is_ctobj(owner))) return;
  double min_x = 0, min_y = 0;
  bool any = false;
  for (const auto& pts : g->points)
    for (size_t i = 0; i + 1 < pts.size(); i += 2) {
      min_x = any ? std::min(min_x, pts[i]) : pts[i];
      min_y = any ? std::min(min_y, pts[i + 1]) : pts[i + 1];
      any = true;
    }
  for (auto& pts : g->points)
    for (size_t i = 0; i + 1 < pts.size(); i += 2) {
      pts[i] -= min_x;
      pts[i + 1] -= min_y;
    }
  OBJ_remove_tags(owner, kGridKey, kGridSubkey);
  // A definition is displayed through its warp: it gets the grid as it was read, and the warp
  // is what a save writes. A grid that makes no warp is kept as a tag and written back as read.
  if (OBJ_is_ctdef(owner))
    if (VGRID* warp = WarpFromGrid(*g)) {
      CTDEF_set_warp(owner, warp);
      return;
    }
  DA* values = DA_new(sizeof(double), 16);
  DA_append(values, g->values, 7);
  for (int k = 0; k < 2; ++k) {
    const double c = g->counts[k].empty() ? 0 : g->counts[k][0], r = g->counts[k].empty() ? 0 : g->counts[k][1];
    DA_append(values, &c, 1);
    DA_append(values, &r, 1);
    const auto& pts = g->points[k];
    for (size_t i = 0; i + 1 < pts.size(); i += 2) DA_append(values, &pts[i], 2);
  }
  TAG_new(owner, kGridKey, kGridSubkey, TAG_DOUBLES, values);
}

// The grid of a definition as the tag holds it: false when there is none or it does not hold.
bool GridFromTag(OBJ* def, GridRecord* g) {
  TAG* t = TAG_find(def, kGridKey, kGridSubkey);
  if (!t || t->kind != TAG_DOUBLES || !t->value.doubles) return false;
  const int n = DA_count(t->value.doubles);
  const auto* v = static_cast<const double*>(DA_data(t->value.doubles));
  if (n < 7) return false;
  std::copy(v, v + 7, g->values);
  int at = 7;
  for (int k = 0; k < 2; ++k) {
    if (at + 2 > n) return false;
    const int64_t cols = static_cast<int64_t>(v[at]), rows = static_cast<int64_t>(v[at + 1]);
    at += 2;
    if (cols < 0 || rows < 0 || cols * rows > kMaxGridPoints || at + 2 * cols * rows > n) return false;
    g->counts[k] = {static_cast<int32_t>(cols), static_cast<int32_t>(rows)};
    g->points[k].assign(v + at, v + at + 2 * cols * rows);
    at += static_cast<int>(2 * cols * rows);
  }
  return true;
}

int WriteGridImage(const GridRecord& g, int k) {
  if (g.counts[k].empty() || g.counts[k][0] <= 0 || g.counts[k][1] <= 0) return 0;
  const int image = gro_create(nullptr, 0, 0, kGRO_DefaultBuffer, kGRO_Drawing);
  if (image <= 0) return 0;
  std::vector<uint8_t> bytes;
  auto put = [&bytes](int32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  };
  put(g.counts[k][0]);
  put(g.counts[k][1]);
  for (size_t i = 0; i + 1 < g.points[k].size(); i += 2) {
    put(grs_to_units(g.points[k][i + 1]));
    put(grs_to_units(g.points[k][i]));
  }
  const bool ok = gro_literal(bytes.data(), static_cast<int32_t>(bytes.size())) != 0;
  return gro_close() == 0 && ok ? image : 0;
}

// A name the definition was given: its default (the file's name, or "Internal Image" and its
// serial for an internal image) is not written, so that the definition read back is named by
// default again rather than after a serial of another process.
bool HasOwnName(OBJ* def) { return def->name && !CTDEF_has_default_name(def); }

// The number of the CT image of the file being written that holds an internal image: written
// once a write, as one more image of the file; kernel error 4398 when it cannot be.
int InternalImageIndex(ICT_Image* image) {
  if (grs_image_registered(image)) return grs_image_index(image);
  GRO_ImageTable* table = gro_current_images();
  const size_t before = table ? table->entries.size() : 0;
  if (!table || !ICT_write_to_gro(image)) LWQ_Raise("ctogrs", __LINE__, 4398);
  table = gro_current_images();
  if (!table || table->entries.size() != before + 1) LWQ_Raise("ctogrs", __LINE__, 4398);
  const int number = static_cast<int>(table->entries.size());
  grs_register_image(image, number);
  return number;
}

}  // namespace

ICT_Image* GRS_read_internal_ct(int index) { return LoadEmbeddedImage(index); }

ICT_Image* IMG_open_internal(int index, int flag) {
  ICT_Image* image = LoadEmbeddedImage(index);
  if (!image || flag < 1 || flag > 3) return image;
  // The marks as the kernel's image loader sets them: 1 none, 2 copydot only, 3 image mask only.
  const int mask = flag == 3 ? 1 : 0, copydot = flag == 2 ? 1 : 0;
  image->copydot = static_cast<uint8_t>(copydot);
  image->contone = static_cast<uint8_t>(ICT_get_bits(image) == 1 ? mask : !copydot);
  return image;
}

int GRS_internal_ct_index(ICT_Image* image) { return image ? InternalImageIndex(image) : 0; }

void GRS_register_ct_readers() {
  GRS_CLASS* def = GRS_register_class(nullptr, 130, CtDefOpen, CtDefClose, "CT_DEF");
  GRS_set_discard(def, CtDefDiscard);
  GRS_set_field_handler(def, 137, CtInfo);
  GRS_set_field_handler(def, 16, CtFileName);
  GRS_set_field_handler(def, 14, CtImage);
  GRS_set_field_handler(def, 11, CtName);
  GRS_set_field_handler(def, 12, CtChannelSelector);
  GRS_set_field_handler(def, 206, CtInkMap);
  GRS_CLASS* grid = GRS_register_class(nullptr, kGRS_CT_GRID, GridOpen, GridClose, "CT_GRID");
  GRS_set_discard(grid, GridDiscard);
  GRS_set_field_handler(grid, 135, GridAttributes);
  GRS_set_field_handler(grid, 136, GridImage);
  GRS_CLASS* obj = GRS_register_class(GRS_object_base(), 107, CtObjOpen, CtObjClose, "CT_OBJECT");
  GRS_set_field_handler(obj, 10, CtObjRef);
  GRS_set_field_handler(obj, 15, CtObjTrafo);
  GRS_set_field_handler(obj, 205, CtObjChannelPaints);
}

OBJ* GRS_new_read_ct_definition() {
  OBJ* def = CTDEF_ref(CTDEF_new());
  gReadDefs.push_back(def);
  return def;
}

void GRS_release_read_definitions() {
  for (OBJ* def : gReadDefs) CTDEF_release(&def);
  gReadDefs.clear();
  gRecords.clear();
  gInkMaps.clear();
  gOpaqueCopies.clear();
  GRS_forget_old_paint_modes();
}

namespace {
// A definition has its pixels when it is no offline placeholder and holds its image or can
// read its file.
bool HasPixelData(const CTDEF* d) { return !(d->flags & 0x100) && (d->image || ::access(d->file_name, R_OK) == 0); }
}  // namespace

void GRS_write_ct_definitions(OBJ* doc) {
  std::vector<OBJ*> defs;
  OBJ_for_all(CollectDef, doc, &defs);
  // And those of the objects inside the definitions the library list writes (the ones it
  // marked used, or all of them): a CT object only a form places would lose its definition.
  if (OBJ* forms = GRS_form_container(doc)) {
    const bool all = IO_get_save_all_defs() != 0 || grs_is_old_version();
    for (OBJ* d = forms->first_child; d; d = d->next)
      if (OBJ_is_libdef(d) && !LIBDEF_is_external(d) && (all || LIB_is_used(d))) OBJ_for_all(CollectDef, d, &defs);
  }
  for (OBJ* o : defs) GRS_write_ct_definition(o);
}

void GRS_write_ct_definition(OBJ* o) {
  {
    CTDEF* d = CTDEF_of(o);
    const int index = grs_register_object(o, 0);
    if (grs_get_version() < 400 && d->storage_kind == 7) {
      // Older readers know a linked LP image only as a link section of file type 7.
      const double r = d->resolution > 0 ? d->resolution : kGRS_Resolution;
      grs_open(121, 3, index, 0, 1);
      if (HasOwnName(o)) grs_field_name(o->name);
      grs_field(122, 9, grs_to_units(d->vsize * 25.4 / r), grs_to_units(d->hsize * 25.4 / r), 7, 0, 0, 1,
                grs_to_units(d->ref_y), grs_to_units(d->ref_x), 3);
      grs_field(123, 0);
      grs_put_string(d->file_name);
      grs_field(16, 0);
      GRS_note_external_file(d->file_name, GRS_FileKind::Image);
      grs_close(121);
      return;
    }
    GridRecord grid;
    int grid_images[2] = {0, 0};
    // The warp the definition is displayed through; a grid that could not be made one (kept as
    // read) as it came.
    bool has_grid = d->warp != nullptr;
    if (has_grid)
      GridFromWarp(d->warp, &grid);
    else
      has_grid = GridFromTag(o, &grid);
    if (has_grid)
      for (int k = 0; k < 2; ++k) grid_images[k] = WriteGridImage(grid, k);
    // An internal image goes into the file as one of its CT images first.
    const int image = d->image ? InternalImageIndex(d->image) : 0;
    // A one-bit internal image tells its content kind through FCP and FIM (its embedded image
    // has no mark of its own for it).
    const bool one_bit = d->image && ICT_get_bits(d->image) == 1;
    const bool copydot = (d->flags & 0x2) || (one_bit && ICT_is_copydot(d->image));
    const bool picture = (d->flags & 0x4) || (one_bit && !copydot && ICT_is_contone(d->image));
    // The third value records the "v2transp" setting the file was written under.
    grs_open(130, 5, index, (d->flags & 0x1) ? 1 : 0, IO_get_v2transp() != 0 ? 1 : 0, copydot ? 1 : 0, picture ? 1 : 0);
    grs_field(137, 11, d->resolution, d->vsize, d->hsize, d->rows, d->columns, static_cast<int32_t>(d->colour_mode),
              d->storage_kind, d->ink_count, (d->flags & 0x8) ? 1 : 0, grs_to_units(d->ref_y), grs_to_units(d->ref_x));
    if (image > 0) {
      grs_field(14, 2, image, 0);
    } else {
      grs_put_string(d->file_name);
      grs_field(16, 0);
      GRS_note_external_file(d->file_name, GRS_FileKind::Image);
    }
    if (HasOwnName(o)) grs_field_name(o->name);
    if (has_grid) {
      grs_open(kGRS_CT_GRID, 0);
      grs_field(135, 8, 1, grs_round(grid.values[0]), grs_to_units(grid.values[1]), grs_to_units(grid.values[2]),
                grs_round(grid.values[3]), grs_round(grid.values[4]), grs_round(grid.values[5]),
                grs_round(grid.values[6]));
      for (int k = 0; k < 2; ++k)
        if (grid_images[k] > 0) grs_field(136, 2, k + 1, grid_images[k]);
      grs_close(kGRS_CT_GRID);
    }
    if (d->channel_selector > 0) grs_field(12, 1, d->channel_selector);
    // Without its pixels (an offline placeholder, a file not there) the definition's inks go
    // with it, when the file registers all of them.
    if (!HasPixelData(d)) {
      std::vector<int32_t> inks;
      bool all = true;
      for (int i = 0; i < d->ink_count && all; ++i) {
        INK* ink = d->document_inks ? d->document_inks[i] : nullptr;
        all = ink && grs_ink_registered(ink);
        if (all) inks.push_back(grs_ink_index(ink));
      }
      if (all)
        grs_field_array(206, static_cast<int>(inks.size()), inks.data());
      else
        grs_field(206, 0);
    }
    grs_close(130);
  }
}

namespace {
// The definition of a CT object: its number when the file has it, else the definition itself
// in place (below version 400 not while GRS records are written, whose readers take no
// definition there).
void WriteCtReference(OBJ* def) {
  if (grs_object_registered(def)) {
    grs_field(10, 1, grs_object_index(def));
    return;
  }
  if (grs_get_version() < 400 && grs_records_on()) LWQ_Raise("ctogrs", __LINE__, 4398);
  GRS_write_ct_definition(def);
}
}  // namespace

void GRS_write_ct_object(OBJ* o) {
  CTOBJ* c = CTOBJ_of(o);
  if (!c->definition) return;
  const CTDEF* d = CTDEF_of(c->definition);
  if (grs_get_version() < 400 && d->storage_kind == 7) {
    // Older readers know a linked LP image only as a link section: its placement is a
    // reference to that section as to any linked file (opened without arguments, the leading
    // items, the attributes, the placement, then the link), without channel paints.
    grs_open(108, 0);
    GRS_write_leading_items(o);
    GRS_write_attributes(o);
    const double m[6] = {c->matrix.tx, c->matrix.ty, c->matrix.a, c->matrix.b, c->matrix.c, c->matrix.d};
    grs_field_trafo(m);
    WriteCtReference(c->definition);
    GRS_write_painting(o, 0);
    grs_close(108);
    return;
  }
  // The leading items and the attributes, the placement, then the definition.
  grs_open(107, 0);
  GRS_write_leading_items(o);
  GRS_write_attributes(o);
  const double m[6] = {c->matrix.tx, c->matrix.ty, c->matrix.a, c->matrix.b, c->matrix.c, c->matrix.d};
  grs_field_trafo(m);
  WriteCtReference(c->definition);
  if (CTOBJ_has_channel_paints(o)) {
    std::vector<int32_t> paints;
    for (int i = 0; i < c->channel_count; ++i) {
      PAINT_HANDLE* h = CTOBJ_get_channel_paint(o, i);
      if (h && h->paint && h->paint->mother) h = h->paint->mother;  // the paint-table slot
      paints.push_back(h && grs_paint_registered(h) ? grs_paint_index(h) : 0);
    }
    if (!paints.empty()) grs_field_array(205, static_cast<int>(paints.size()), paints.data());
  }
  GRS_write_painting(o, 0);
  grs_close(107);
}

// ---------------------------------------------------------------- GRO painting of CT objects
namespace {

// The content kind of a pixel placement: copydot, image or line art.
int ContentKind(const CTDEF* d) {
  if ((d->flags & 0x2) || (d->flags & 0x40)) return 2;
  if ((d->flags & 0x4) || (d->flags & 0x20)) return 0;
  return 1;
}

// One placement record of the image (by name, or by the number of an internal image) at the
// reference point, scale 1, by the image mode and storage kind.
void PlaceImageRecord(const CTDEF* d, const char* name, int number, int32_t y, int32_t x) {
  const int kind = d->storage_kind;
  if (d->colour_mode != 0) {
    if (kind == 5)
      gro_place_ct2(name, number, y, x, 1.0f, d->channel_selector, d->file_type);
    else
      gro_place_ct2(name, number, y, x, 1.0f, d->channel_selector, 0);
    return;
  }
  if (kind == 7 || (kind == 6 && d->bits == 1)) {
    gro_place_pix(name, number, y, x, 1.0f, 0, ContentKind(d), 0);
  } else if (kind == 5) {
    if (d->flags & 0x80)
      gro_place_pix(name, number, y, x, 1.0f, d->file_type, ContentKind(d), 0);
    else
      gro_place_ctm(name, number, y, x, 1.0f, d->file_type);
  } else {
    gro_place_ctm(name, number, y, x, 1.0f, 0);
  }
}

// The colour table of a placement without pixel data, colour i for channel i: from the channel
// paints (each ink entered once, every channel's colour its paint's inks at their values), or
// else one mapped ink per channel at full value.
// Without any ink (a table of no inks cannot be stored) the placement has no table (0).
int PlaceholderInkTable(OBJ* o, CTDEF* d) {
  bool any = false;
  if (CTOBJ_has_channel_paints(o)) {
    for (int i = 0; i < CTOBJ_of(o)->channel_count && !any; ++i) {
      PAINT_HANDLE* h = CTOBJ_get_channel_paint(o, i);
      any = h && h->paint && PAI_is_solid(h->paint) && SOLID_ink_count(h->paint) > 0;
    }
  } else {
    for (int i = 0; i < d->ink_count && !any; ++i) any = d->document_inks && d->document_inks[i];
  }
  if (!any) return 0;
  const int table = grs_begin_colour_tables();
  auto enter = [](INK* ink) { return grs_ink_registered(ink) ? grs_ink_index(ink) : GRS_register_ink_entry(ink); };
  if (CTOBJ_has_channel_paints(o)) {
    for (int i = 0; i < CTOBJ_of(o)->channel_count; ++i) {
      PAINT_HANDLE* h = CTOBJ_get_channel_paint(o, i);
      PAINT* p = h ? h->paint : nullptr;
      if (p && PAI_is_solid(p))
        for (int k = 0; k < SOLID_ink_count(p); ++k)
          if (SOLID_ENTRY* e = SOLID_entry(p, k); e && e->ink) enter(e->ink);
      GRS_write_paint_colour(i, p && PAI_is_solid(p) ? p : nullptr);
    }
  } else {
    for (int i = 0; i < d->ink_count; ++i)
      if (INK* ink = d->document_inks ? d->document_inks[i] : nullptr) GRO_colour_entry(i, enter(ink));
  }
  return table;
}

}  // namespace

void CTOBJ_write_gro(OBJ* o, ATTR* a) {
  if (!o || !OBJ_is_ctobj(o) || !a || !ATTR_is_fillpaint(a)) return;
  CTOBJ* c = CTOBJ_of(o);
  if (!c->definition) return;
  CTDEF* d = CTDEF_of(c->definition);
  // The file the output refers to, or the internal image's number in the file being written.
  std::string name;
  int number = 0;
  if (d->storage_kind == 6 || d->image) {
    if (!d->image || !grs_image_registered(d->image)) LWQ_Raise("ctogrs", __LINE__, 4398);
    number = grs_image_index(d->image);
  } else {
    char mapped[4096];
    name = GRS_map_output_path(mapped, sizeof mapped, d->file_name) ? mapped : d->file_name;
    GRO_list_refer(name.c_str());
  }
  const char* file = number > 0 ? nullptr : name.c_str();
  // A scope of its own ends the mask's clip after the placement, also when an error passes.
  struct ClipScope {
    bool open = false;
    ~ClipScope() {
      if (open) grs_pop_scope(1);
    }
  } clip;
  if (d->storage_kind == 0 && IO_get_v2transp() != 0) {
    // The image's transparent parts left out: its mask outline as a contour image, the clip.
    OBJ* mask = CT_get_mask_contour(o, 0);
    if (!mask) return;
    const int image = GRS_write_contour_image(mask);
    OBJ_delete(&mask);
    if (image <= 0) return;
    grs_push_scope();
    clip.open = true;
    gro_pathmode(-1);
    grs_place_image(image, 1);
    grs_begin_clip();
  }
  PAINTREF* r = ATTR_get_paint_ref(a);
  const int32_t y = grs_to_units(d->ref_y), x = grs_to_units(d->ref_x);
  if (HasPixelData(d)) {
    // Pixel data: the image placed in the paint mode the attribute's section says, as the
    // contours' paintings are; an overprinting SOLID first knocks out the inks it holds at 0.
    const auto place = [&] {
      GRS_TPlacementSection section(c->matrix);
      PlaceImageRecord(d, file, number, y, x);
    };
    if (GRS_write_gro_knockout(a, o)) place();
    GRS_write_gro_paint_mode(a, o, 0);
    place();
  } else if (grs_get_file_version() > 4) {
    // No pixel data (an offline placeholder, a file not there): one placement of the named file; white is
    // transparent for an image with its own alpha unless the paint says otherwise.
    const int blend = r ? static_cast<int>(r->flags & PAINTREF_BLEND_MASK) : 0;
    const bool overprint = r && (r->flags & PAINTREF_OVERPRINT);
    const bool white =
        (d->flags & 0x1) && (d->flags & 0x8) && !(blend == 0 && overprint) && !(blend == 2 && !overprint);
    const auto place = [&] {
      GRS_TPlacementSection section(c->matrix);
      // The inks of the placement in a colour table of its own scope.
      grs_push_scope();
      struct PopScope {
        ~PopScope() { grs_pop_scope(1); }
      } pop;
      const int table = PlaceholderInkTable(o, d);
      gro_place_ct(file, number, y, x, 1.0f, d->storage_kind == 5 ? d->file_type : 0, white ? 1 : 0, table);
    };
    // A single placement in the attribute's paint mode: no zero-ink knock-out before it.
    GRS_write_gro_paint_mode(a, o, 0);
    place();
  } else {
    // Stream version 4 and below: the attribute's paint mode, then the file named once, one
    // separation per painted channel in that channel's paint.
    GRS_write_gro_paint_mode(a, o, 0);
    GRS_TPlacementSection section(c->matrix);
    gro_structure(5, file ? file : "");
    const bool plain = !(r && PAINTREF_has_blend_or_overprint(r));
    bool first = true;
    for (int i = 0; i < c->channel_count; ++i) {
      PAINT_HANDLE* h = CTOBJ_get_channel_paint(o, i);
      if (!h) continue;
      PAI_write_gro(h, a);  // the channel's colour, by the paint class's drawing writer
      gro_pmode(first && plain ? 4 : 0);
      first = false;
      gro_place_ct2(file, number, y, x, 1.0f, i + 1, 0);
    }
    gro_structure(6, file ? file : "");
  }
}

// ---------------------------------------------------------------- image file kinds
namespace {

struct KindEntry {
  std::string path;
  int kind;
};
// The most recent answers, newest first.
std::vector<KindEntry> gKinds;
constexpr size_t kKindTable = 16;

int Le16(const unsigned char* p) { return p[0] | p[1] << 8; }

int DetectKind(const char* path) {
  unsigned char h[512] = {};
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return -1;
  const size_t n = std::fread(h, 1, sizeof h, f);
  std::fclose(f);
  if (n >= 6) {
    const int ident = Le16(h);
    if (ident == 0x3149) return Le16(h + 2) == 3 ? CTM_CT : CTM_CT_OLD;
    if (ident == 0x3148 && Le16(h + 4) == 0) return CTM_LP_BITMAP;
  }
  const CTM_FOREIGN_SOURCE* foreign = CTM_foreign_source();
  if (foreign && foreign->header) {
    CTM_FOREIGN_HEADER header;
    if (foreign->header(path, &header, 0)) return CTM_FOREIGN;
  }
  return -1;
}

}  // namespace

int GRS_image_file_kind(const char* path) {
  if (!path || !*path) return -1;
  for (size_t i = 0; i < gKinds.size(); ++i) {
    if (gKinds[i].path != path) continue;
    KindEntry hit = gKinds[i];
    gKinds.erase(gKinds.begin() + static_cast<long>(i));
    gKinds.insert(gKinds.begin(), hit);
    return hit.kind;
  }
  const int kind = DetectKind(path);
  gKinds.insert(gKinds.begin(), KindEntry{path, kind});
  if (gKinds.size() > kKindTable) gKinds.pop_back();
  return kind;
}

void GRS_forget_image_file_kinds() { gKinds.clear(); }

// ---------------------------------------------------------------- inks of image files
int GROCT_load_inks(const char* path, INK*** out) {
  if (out) *out = nullptr;
  if (!path || !*path || !out) return 0;
  CTM_FILE* f = nullptr;
  int n = 0;
  try {
    f = CTM_open(path);
    n = f ? CTM_get_ink_count(f) : 0;
    // A one-plane image (colour model 0) is printed in black.
    const bool grey = f && n == 0 && (f->level & 0x0f) == 0;
    if (grey) n = 1;
    if (n > 0) {
      *out = static_cast<INK**>(KRN_calloc(sizeof(INK*) * static_cast<size_t>(n)));
      for (int i = 0; i < n; ++i) {
        INK* ink = grey ? nullptr : CTM_get_ink(f, i);
        (*out)[i] = grey ? INK_create_process("K") : ink ? INK_copy(ink) : nullptr;
      }
    }
  } catch (const LWQ_EKernelError&) {
    n = 0;
  } catch (const LWQ_TSystemException&) {
    n = 0;
  }
  CTM_close(&f);
  if (n <= 0 && *out) {
    KRN_free(*out);
    *out = nullptr;
  }
  return n > 0 ? n : 0;
}

int GRS_ct_file_inks(const char* path, INK*** out) {
  if (out) *out = nullptr;
  const int kind = GRS_image_file_kind(path);
  if (kind < 0 || !out) return 0;
  // A native CT file names its inks by the colour model of its LEVEL.
  if (kind == CTM_CT_OLD || kind == CTM_CT) return GROCT_load_inks(path, out);
  OBJ* def = CTDEF_ref(CTDEF_new());
  struct Release {
    OBJ* def;
    ~Release() { CTDEF_release(&def); }
  } release{def};
  if (!CTDEF_set_filename(def, path)) return 0;
  if (!(kind == CTM_FOREIGN ? CTDEF_analyse_foreign(def) : CTDEF_analyse(def))) return 0;
  // A line-art file has inks only as a four-colour file.
  if (kind == CTM_LP_BITMAP && CTDEF_get_colour_mode(def) != 4) return 0;
  INK** inks = nullptr;
  const int n = CTDEF_get_inks(def, &inks);
  if (n <= 0 || !inks) return 0;
  *out = static_cast<INK**>(KRN_calloc(sizeof(INK*) * static_cast<size_t>(n)));
  for (int i = 0; i < n; ++i) (*out)[i] = inks[i] ? INK_copy(inks[i]) : nullptr;
  return n;
}

int GROCT_header_info(const char* path, uint8_t* header) {
  return path && header && CTM_read_file_header(path, header) ? 1 : 0;
}
