// Helpers of the colour-database tests: a scratch colour-database tree with its library, inks
// made from Lab values, and file snapshots that show what a failed operation left on disk.
#pragma once

#include "qxcms_test_util.h"

#include "idb_ink.h"
#include "tidb.h"
#include "tlibrary.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace cdbtest {

namespace fs = std::filesystem;

// A colour-database tree with empty read ("r") and writable ("w") trees, and its library.
struct DbTree {
    qxtest::ScratchDir dir;
    std::string root;
    TLibraryRef lib;
    DbTree()
    {
        root = dir / "cms";
        for (const char *sub : {"r/idb", "w/idb", "r/pit", "w/pit"})
            fs::create_directories(root + "/" + sub);
        lib = TLibrary::Create(root, "");
    }
    std::string path(const std::string &rel) const { return root + "/" + rel; }
    void write(const std::string &rel, const std::string &text) const
    {
        fs::create_directories(fs::path(path(rel)).parent_path());
        std::ofstream(path(rel), std::ios::binary) << text;
    }
    std::string read(const std::string &rel) const
    {
        std::ifstream in(path(rel), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool exists(const std::string &rel) const { return fs::exists(path(rel)); }
    // Every file of the tree with its content.
    std::map<std::string, std::string> snapshot() const
    {
        std::map<std::string, std::string> m;
        for (const auto &e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file())
                m[fs::relative(e.path(), root).string()] = read(fs::relative(e.path(), root).string());
        return m;
    }
};

inline TInk lab_ink(const TLibraryRef &lib, double l, double a, double b, const char *name = nullptr)
{
    TInkColor c{"lab", {l, a, b}};
    TInk ink(lib.get(), c);
    if (name)
        ink.SetName(name);
    return ink;
}

} // namespace cdbtest
