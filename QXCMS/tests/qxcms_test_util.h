// Helpers shared by the colour-management tests.
#pragma once

#include "tidb.h"
#include "tlibrary.h"
#include "tproclinkpl.h"

#include <reuse/reuse_error.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#ifdef QX_SCRATCH_IN_BENCH
// A benchmark program's own scratch folder (bench/common/bench_scratch.h), removed when the
// program ends, also when a signal stops it.
const std::string &QX_BenchScratch();
#endif

namespace qxtest {

// Collects every line the central reporter prints while it lives. The colour database
// applies the interface's reporting switches when it is built, so the capture asks for
// printed errors (TCMS_ENABLE_ERROR) and takes them through the message callback.
class ErrorCapture {
public:
    ErrorCapture()
    {
        setenv("TCMS_ENABLE_ERROR", "1", 1);
        lines().clear();
        old_mode_ = reuse_set_error_mode(REUSE_ERRMODE_PRINT);
        old_fn_ = reuse_set_message_callback([](const char *line) { lines().emplace_back(line); });
    }
    ~ErrorCapture()
    {
        reuse_set_message_callback(old_fn_);
        reuse_set_error_mode(old_mode_);
    }
    // Lines collected since the last take (the collection is emptied).
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(lines());
        seen_.insert(seen_.end(), out.begin(), out.end());
        return out;
    }
    // Whether any line so far (taken or not) holds the text.
    bool saw(const std::string &needle)
    {
        take();
        for (const auto &m : seen_)
            if (m.find(needle) != std::string::npos)
                return true;
        return false;
    }

private:
    static std::vector<std::string> &lines()
    {
        static std::vector<std::string> l;
        return l;
    }
    std::vector<std::string> seen_;
    int old_mode_;
    reuse_message_fn old_fn_;
};

// Files can grow to at most the given size while it lives (a stand-in for a full disk): a
// write beyond it fails instead of raising SIGXFSZ, which is ignored meanwhile. ok() tells
// whether the limit is in force.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0 || ::sigaction(SIGXFSZ, &ignore, &previous_) != 0)
            return;
        handler_saved_ = true;
        struct rlimit limited = saved_;
        limited.rlim_cur = bytes;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        if (ok_)
            ::setrlimit(RLIMIT_FSIZE, &saved_);
        if (handler_saved_)
            ::sigaction(SIGXFSZ, &previous_, nullptr);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool ok() const { return ok_; }

private:
    struct rlimit saved_ {};
    struct sigaction previous_ {};
    bool handler_saved_ = false, ok_ = false;
};

// A fresh scratch folder below the test build folder (in a benchmark program, below the
// program's own scratch folder), removed with the object.
class ScratchDir {
public:
    ScratchDir()
    {
#ifdef QX_SCRATCH_IN_BENCH
        const std::string base = QX_BenchScratch();
#else
        const std::string base = QX_TEST_TMP_DIR;
#endif
        std::filesystem::create_directories(base);
        std::string tmpl = base + "/qxcmsXXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        path_ = mkdtemp(buf.data());
    }
    ~ScratchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A writable copy of the committed colour-database tree in a scratch folder, opened as a
// library unless asked not to (a test may add files first and then call open()).
class CmsTree {
public:
    struct Options {
        std::string folder = "qx_data_cms_v010"; // the copy's name in the scratch folder
        bool open = true;
        // An empty curves tree beside the copy (the curve root with its reference folder), so
        // that opening the library reports nothing about curves.
        bool curves = false;
    };
    CmsTree() : CmsTree(Options{}) {}
    explicit CmsTree(const Options &o)
    {
        root = dir / o.folder;
        std::filesystem::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root,
                              std::filesystem::copy_options::recursive);
        const std::string curves = TLibrary::DgcRootFromCmsRoot(root);
        if (o.curves && !curves.empty())
            std::filesystem::create_directories(curves + "/refdgc");
        if (o.open)
            open();
    }
    // Opens (again) the copy; an open library is dropped first.
    void open()
    {
        facade.reset();
        int32_t st = 0;
        facade = TLibraryFactory::Instance().Open(root, "", &st, false, true);
    }
    TLibrary *lib() const { return facade ? facade->GetLibrary().get() : nullptr; }
    TProcFac *fac() const { return lib() ? lib()->GetProcFac() : nullptr; }
    std::string operator/(const std::string &rel) const { return root + "/" + rel; }
    // An ink of the copy's ink database, owned by the caller; null when there is none.
    std::unique_ptr<TInk> ink(const char *book, const char *name) const
    {
        TIdb *idb = lib() ? dynamic_cast<TIdb *>(lib()->GetIdb()) : nullptr;
        return std::unique_ptr<TInk>(idb ? idb->GetInk(book, name) : nullptr);
    }

    ScratchDir dir;
    std::string root;
    std::shared_ptr<TCMSLibrary> facade;
};

// Whether a stored link holds a table (its conversion's or multi-colour tables).
inline bool LinkHasTables(TProcLink *link)
{
    auto *pl = dynamic_cast<TProcLinkPl *>(link);
    return pl && pl->HoldsTables();
}

} // namespace qxtest
