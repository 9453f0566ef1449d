// Parsed-stream managers, their cache and the iterator over their registries.
#include "fontdb/GFParsedStreamManager.h"

#include "fontformats/GFException.h"
#include "fontformats/GFLimits.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

// Turns a name and kind, or a font record, into a parsed object, and walks the records behind a
// manager. The file-backed manager asks its registry for a record and loads it through a cache,
// the combined manager tries its first member and then its second, and the predefined-CMap manager
// generates or reads CMaps and remembers them by name. GetCMapWithParents sits on top of
// FindStream and recurses, so that a parent has its own parents attached before it is attached to
// its child.
template <class H>
bool GFParsedStreamManager::GetCMapWithParents(const std::string& name, const std::string& kind, H& out, int32_t depth)
{
    if (!FindStream(name, kind, out, 0))
        return false;
    std::string parent;
    if (!out.GetUseCMapName(parent) || parent.empty())
        return true;
    // The chain is bounded; a CMap that names itself (directly or through
    // others) ends here too, since each step goes one level deeper.
    if (depth + 1 >= GFLimits::kMaxUseCMapDepth || parent == name)
        return false;
    H p;
    if (!GetCMapWithParents(parent, kind, p, depth + 1))
        return false;
    out.SetUseCMap(p);
    return true;
}

// The template body lives in this source file, so other sources can link only to the types
// instantiated here; a new handle type needs its own line.
template bool GFParsedStreamManager::GetCMapWithParents(const std::string&, const std::string&, GFCMap&, int32_t);
template bool GFParsedStreamManager::GetCMapWithParents(const std::string&, const std::string&, GFCMapCID&, int32_t);
template bool GFParsedStreamManager::GetCMapWithParents(const std::string&, const std::string&, GFCMapUnicode&,
                                                        int32_t);

// ---------------------------------------------------------------------------

GFParsedStream* GFCachePSMFDefault::Find(const GFFileInfoRef& record)
{
    // A hit takes the current clock_ value as its stamp. The pointer returned refers to an element
    // of inUse_ and may go stale at the next Find or Store; LoadInfo copies the object at once.
    for (Entry& e : inUse_)
        if (e.record == record) {
            e.stamp = clock_++;
            return &e.stream;
        }
    for (size_t i = 0; i < idle_.size(); ++i)
        if (idle_[i].record == record) {
            Entry e = idle_[i];
            idle_.erase(idle_.begin() + std::ptrdiff_t(i));
            e.stamp = clock_++;
            inUse_.push_back(e);
            return &inUse_.back().stream;
        }
    return nullptr;
}

void GFCachePSMFDefault::Store(const GFFileInfoRef& record, const GFParsedStream& stream)
{
    // Objects nobody but the cache holds move to the idle table.
    for (size_t i = inUse_.size(); i-- > 0;)
        if (inUse_[i].stream.GetUseCount() == 1) {
            // The old stamp goes along, so idle age counts from the last lookup, not from this
            // move. Running the index downwards keeps erase from shifting entries still to be
            // visited.
            idle_.push_back(inUse_[i]);
            inUse_.erase(inUse_.begin() + std::ptrdiff_t(i));
        }
    while (idle_.size() > 10) {
        size_t oldest = 0;
        uint32_t best = 0;
        for (size_t i = 0; i < idle_.size(); ++i) {
            // Age is the unsigned distance from stamp to clock_. With clock_ at 9, stamps 3, 7 and
            // 5 give ages 6, 2 and 4, so the first goes. A stamp above clock_ means the counter
            // has wrapped: with clock_ at 2 and stamp 4294967290 the difference is 8, less 1 gives
            // 7.
            uint32_t age = clock_ - idle_[i].stamp - (idle_[i].stamp > clock_ ? 1 : 0);
            if (i == 0 || age > best) {
                best = age;
                oldest = i;
            }
        }
        idle_.erase(idle_.begin() + std::ptrdiff_t(oldest));
    }
    for (Entry& e : inUse_)
        if (e.record == record) {
            e.stream = stream;
            e.stamp = clock_++;
            return;
        }
    inUse_.push_back(Entry{record, stream, clock_++});
}

// ---------------------------------------------------------------------------

GFParsedStreamManagerFiles::GFParsedStreamManagerFiles(std::unique_ptr<GFFileManager> registry)
    : cache_(std::make_shared<GFCachePSMFDefault>()), registry_(std::move(registry))
{
}

bool GFParsedStreamManagerFiles::LoadStream(GFFileInfo* record, GFParsedStream& out)
{
    if (!record)
        return false;
    // The raw pointer is only compared by address until the registry's own reference to that
    // record is found; a pointer the registry does not list gives false.
    for (const GFFileInfoRef& r : registry_->GetAllRecords())
        if (r.get() == record)
            return registry_->Contains(r) && LoadInfo(r, out);
    return false;
}

bool GFParsedStreamManagerFiles::FindStream(const std::string& name, const std::string& kind, GFParsedStream& out,
                                            int32_t allowCID)
{
    GFFileInfoRef r;
    if (!registry_->FindInfo(name, kind, r, allowCID ? 1 : 0))
        return false;
    return LoadInfo(r, out);
}

// A cache hit skips parsing. Otherwise the object is stored under its record; if parsing throws,
// Store is not reached and nothing is remembered.
bool GFParsedStreamManagerFiles::LoadInfo(const GFFileInfoRef& r, GFParsedStream& out)
{
    if (GFParsedStream* cached = cache_->Find(r)) {
        out = *cached;
        return true;
    }
    auto path = [](const std::string& p) {
        GPathName n;
        n.SetFileSystemPath(p);
        return n;
    };
    if (r->collectionIndex < 0) {
        GFPathNameArray list;
        list.Append(path(r->path));
        if (r->kind == "FontType1") {
            // Metrics beside the font: an AFM file, else a PFM file.
            std::error_code ec;
            for (const char* ext : {".afm", ".pfm"}) {
                std::string m = std::filesystem::path(r->path).replace_extension(ext).string();
                if (std::filesystem::is_regular_file(m, ec)) {
                    list.Append(path(m));
                    break;
                }
            }
        }
        GFParsedStream s(list);
        // With a metrics file in the list the parse can come out as another kind than the record
        // states; the font file is then parsed again by itself.
        if (std::string(s.GetKind()->name) != r->kind && list.GetCount() >= 2)
            s = GFParsedStream(path(r->path));
        out = s;
    } else {
        GFFontCollection c{GFParsedStream(path(r->path))};
        out = c.GetFont(r->collectionIndex);
    }
    cache_->Store(r, out);
    return true;
}

bool GFParsedStreamManagerCombined::LoadStream(GFFileInfo* record, GFParsedStream& out)
{
    // Either member may be null; the second is asked only when the first fails.
    return (first_ && first_->LoadStream(record, out)) || (second_ && second_->LoadStream(record, out));
}

bool GFParsedStreamManagerCombined::FindStream(const std::string& name, const std::string& kind, GFParsedStream& out,
                                               int32_t allowCID)
{
    return (first_ && first_->FindStream(name, kind, out, allowCID)) ||
           (second_ && second_->FindStream(name, kind, out, allowCID));
}

// ---------------------------------------------------------------------------

GFFileInfoIterator::GFFileInfoIterator(GFParsedStreamManager* manager, bool unique) : unique_(unique)
{
    PushManager(manager);
}

void GFFileInfoIterator::PushManager(GFParsedStreamManager* m)
{
    // Follows first members in the loop and second members by recursion. Next works from the back
    // of stack_, so the second goes in before the first: for A combined with (B combined with C)
    // the pushes are C, B, A and the records come out in the order A, B, C.
    for (int32_t guard = 0; m && guard < 1000; ++guard) {
        std::string tag = m->GetClassTag();
        if (tag == "GFParsedStreamManagerFiles") {
            GFFileManager& fm = static_cast<GFParsedStreamManagerFiles*>(m)->GetFileManager();
            if (unique_)
                stack_.push_back(std::make_unique<GFFileManagerIteratorUnique>(fm));
            else
                stack_.push_back(std::make_unique<GFFileManagerIteratorAll>(fm));
            return;
        }
        if (tag != "GFParsedStreamManagerCombined")
            return;
        auto* c = static_cast<GFParsedStreamManagerCombined*>(m);
        PushManager(c->GetSecond());
        m = c->GetFirst();
    }
}

bool GFFileInfoIterator::Next()
{
    for (;;) {
        while (!stack_.empty() && !stack_.back()->Next())
            stack_.pop_back();
        if (stack_.empty())
            return false;
        if (!unique_)
            return true;
        GFFileInfoCached* r = Current();
        // names_ spans all the registries, so a font listed in two of them is returned once, from
        // the one walked first. Records without names share the empty key, and only the first of
        // them gets through.
        std::string key = r->names.empty() ? std::string() : GFNormalizeFontName(r->names[0]);
        if (names_.insert(key).second)
            return true;
    }
}

// ---------------------------------------------------------------------------

namespace {

// The kinds a CMap lookup may ask for, and whether a parsed object is of the kind asked.
bool IsCMapKind(const std::string& kind) { return kind == "CMap" || kind == "CMapCID" || kind == "CMapUnicode"; }

bool OfKind(const GFParsedStream& s, const std::string& kind)
{
    if (s.IsEmpty())
        return false;
    if (kind == "CMap")
        return s.GetImp()->IsKind(&kGFKindCMapCID) || s.GetImp()->IsKind(&kGFKindCMapUnicode);
    return std::string(s.GetKind()->name) == kind;
}

// A predefined CMap's name as a file name: letters, digits and ".+-_", not beginning with ".".
bool PlainCMapName(const std::string& name)
{
    // The name is later joined to a folder path. With no slash allowed it stays a single path
    // component, and the first-character test also turns away "." and "..".
    if (name.empty() || name.size() > 127 || name[0] == '.')
        return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == '+'))
            return false;
    return true;
}

constexpr size_t kMaxRememberedCMaps = GFLimits::kMaxRememberedCMaps;
constexpr uintmax_t kMaxCMapFileBytes = GFLimits::kMaxCMapFileBytes;

}  // namespace

std::string GFParsedStreamManagerPredefinedCMaps::SystemFolder()
{
    const char* v = std::getenv("QX_SYSTEM_CMAP_FOLDER");
    return v && *v ? std::string(v) : std::string("/usr/share/poppler/cMap");
}

std::string GFParsedStreamManagerPredefinedCMaps::IdentityText(int32_t writingMode)
{
    // Two-byte codes, each the CID of the same value; ranges vary in the last byte only, at
    // most 100 to a block, as the CMap format asks.
    const char* name = writingMode ? "Identity-V" : "Identity-H";
    std::string t = "%!PS-Adobe-3.0 Resource-CMap\n/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                    "/CIDSystemInfo 3 dict dup begin\n/Registry (Adobe) def\n/Ordering (Identity) def\n"
                    "/Supplement 0 def\nend def\n/CMapName /";
    t += name;
    t += " def\n/CMapVersion 10.003 def\n/CMapType 1 def\n/WMode ";
    t += writingMode ? "1" : "0";
    t += " def\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    char line[64];
    // The 256 leading bytes fall into blocks of 100, 100 and 56 ranges. Leading byte 18 gives
    // codes 1200 to 12FF starting at CID 18 * 256 = 4608.
    for (int first = 0; first < 256; first += 100) {
        const int n = std::min(100, 256 - first);
        t += std::to_string(n) + " begincidrange\n";
        for (int hi = first; hi < first + n; ++hi) {
            std::snprintf(line, sizeof line, "<%02X00> <%02XFF> %d\n", hi, hi, hi * 256);
            t += line;
        }
        t += "endcidrange\n";
    }
    t += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return t;
}

bool GFParsedStreamManagerPredefinedCMaps::Load(const std::string& name, GFParsedStream& out)
{
    // Cleared first, so a failed load leaves out empty and FindStream can remember the failure.
    out = GFParsedStream();
    try {
        if (name == "Identity-H" || name == "Identity-V") {
            const std::string text = IdentityText(name == "Identity-V" ? 1 : 0);
            GBuffer* buffer = new GBuffer(text.data(), int32_t(text.size()));
            out = GFParsedStream(buffer);
            delete buffer;  // left null when taken over
            return !out.IsEmpty();
        }
        namespace fs = std::filesystem;
        const fs::path folder = SystemFolder();
        std::error_code ec;
        fs::path file = folder / name;
        if (!fs::is_regular_file(file, ec)) {
            file.clear();
            // Searches one level down. is_regular_file may set ec for a subfolder that lacks the
            // file, but increment resets it before the loop condition reads it. Directory order is
            // unspecified, so a name present in two subfolders has no fixed winner.
            for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
                if (it->is_directory(ec) && fs::is_regular_file(it->path() / name, ec)) {
                    file = it->path() / name;
                    break;
                }
        }
        // file_size returns the largest uintmax_t on failure, so a file that cannot be measured is
        // refused like one over the limit.
        if (file.empty() || fs::file_size(file, ec) > kMaxCMapFileBytes || ec)
            return false;
        GPathName path;
        path.SetFileSystemPath(file.string());
        out = GFParsedStream(path);
    } catch (const GException&) {
        out = GFParsedStream();
    }
    return !out.IsEmpty();
}

bool GFParsedStreamManagerPredefinedCMaps::FindStream(const std::string& name, const std::string& kind,
                                                      GFParsedStream& out, int32_t allowCID)
{
    (void)allowCID;
    if (!IsCMapKind(kind) || !PlainCMapName(name))
        return false;
    // The key is the name alone, so requests for different kinds share one parse. A failed load is
    // kept as an empty stream, which OfKind rejects, and the folder is not searched again for it.
    auto it = parsed_.find(name);
    if (it == parsed_.end()) {
        GFParsedStream s;
        Load(name, s);
        // With the table full a CMap is still loaded and returned, but it is not remembered.
        if (parsed_.size() >= kMaxRememberedCMaps) {
            if (!OfKind(s, kind))
                return false;
            out = s;
            return true;
        }
        it = parsed_.emplace(name, s).first;
    }
    if (!OfKind(it->second, kind))
        return false;
    out = it->second;
    return true;
}
