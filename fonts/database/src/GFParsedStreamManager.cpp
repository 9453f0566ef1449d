// Parsed-stream managers, their cache and the iterator over their registries.
#include "fontdb/GFParsedStreamManager.h"

#include "fontformats/GFException.h"
#include "fontformats/GFLimits.h"

#include <algorithm>
#include <filesystem>

template <class H>
bool GFParsedStreamManager::GetCMapWithParents(const std::string& name, const std::string& kind, H& out,
                                               int32_t depth)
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

template bool GFParsedStreamManager::GetCMapWithParents(const std::string&, const std::string&, GFCMap&, int32_t);
template bool GFParsedStreamManager::GetCMapWithParents(const std::string&, const std::string&, GFCMapCID&, int32_t);
template bool GFParsedStreamManager::GetCMapWithParents(const std::string&, const std::string&, GFCMapUnicode&,
                                                        int32_t);

// ---------------------------------------------------------------------------

GFParsedStream* GFCachePSMFDefault::Find(const GFFileInfoRef& record)
{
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
            idle_.push_back(inUse_[i]);
            inUse_.erase(inUse_.begin() + std::ptrdiff_t(i));
        }
    while (idle_.size() > 10) {
        size_t oldest = 0;
        uint32_t best = 0;
        for (size_t i = 0; i < idle_.size(); ++i) {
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
        std::string key = r->names.empty() ? std::string() : GFNormalizeFontName(r->names[0]);
        if (names_.insert(key).second)
            return true;
    }
}
