// A colour-database tree for the colour-database tests: a copy of the committed tree with a
// few device processes registered, and a small device model behind the link factory so that
// colours convert between those processes and Lab or XYZ.
#pragma once

#include "cdbi.h"
#include "qxcms_test_util.h"
#include "tlibrary.h"
#include "tprocfac.h"
#include "tproclinkfac.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace qxtest {

// Device processes of the tests (values in their own encodings):
//   "cmyk"   print, 4 channels, black 3, white 0, black 100 (percent of ink), cdb support
//   "rgbmon" mon, 3 channels, no black, white 255, black 0, cdb support
//   "hexa"   print, 12 channels, white 0, black 100, cdb support
//   "nosupp" print, 3 channels, white 0, black 100, no cdb support
//   "deca", "many" print, 10 and 25 channels, white 0, black 100, cdb support
//   "crom_offs" print, 4 channels: the default print process whose paper is the print white
inline const char kTestProcList[] =
    "[cmyk]\ntype=print\nnrinks=4\nkink=3\nwenc=0\nbenc=100\ncdb_supp=1\n"
    "[rgbmon]\ntype=mon\nnrinks=3\nkink=-1\nwenc=255\nbenc=0\ncdb_supp=1\n"
    "[hexa]\ntype=print\nnrinks=12\nkink=-1\nwenc=0\nbenc=100\ncdb_supp=1\n"
    "[nosupp]\ntype=print\nnrinks=3\nkink=-1\nwenc=0\nbenc=100\ncdb_supp=0\n"
    "[deca]\ntype=print\nnrinks=10\nkink=-1\nwenc=0\nbenc=100\ncdb_supp=1\n"
    "[many]\ntype=print\nnrinks=25\nkink=-1\nwenc=0\nbenc=100\ncdb_supp=1\n"
    "[crom_offs]\ntype=print\nnrinks=4\nkink=3\nwenc=0\nbenc=100\ncdb_supp=0\n";

// The toy model: normalised device values d (1 paper, 0 solid) give XYZ = white x d of the
// first three channels, times the fourth channel where there is one (black). The monitor
// process has a bluer white so that monitor and print XYZ differ.
struct ToyModel {
    static void White(const char *proc, double *w)
    {
        if (std::strcmp(proc, "rgbmon") == 0) {
            w[0] = 95.05, w[1] = 100.0, w[2] = 108.9;
        } else {
            w[0] = 96.42, w[1] = 100.0, w[2] = 82.49;
        }
    }
    static int32_t Convert(void *, TLibrary *library, const char *source, const double *in, const char *destination,
                           double *out, const TMap *)
    {
        TProcFac *f = library->GetProcFac();
        TProcDescription from, to;
        if (!f->Describe(source, &from) || !f->Describe(destination, &to))
            return -1;
        double xyz[3];
        if (from.type == "print" || from.type == "mon") {
            double w[3];
            White(source, w);
            const double k = from.nr_inks >= 4 ? in[3] : 1.0;
            for (int i = 0; i < 3; ++i)
                xyz[i] = w[i] * in[i % from.nr_inks] * k;
        } else if (library->GetProcLinkFac()->ConvertColour(source, in, "xyz", xyz, nullptr, 0, nullptr) != 0) {
            return -1;
        }
        if (to.type == "print" || to.type == "mon") {
            double w[3];
            White(destination, w);
            for (int i = 0; i < to.nr_inks; ++i)
                out[i] = i < 3 ? xyz[i] / w[i] : (i == 3 ? 1.0 : xyz[i % 3] / w[i % 3]);
            return 0;
        }
        return library->GetProcLinkFac()->ConvertColour("xyz", xyz, destination, out, nullptr, 0, nullptr);
    }
};

// A writable copy of the committed colour-database tree with the test processes registered
// and the toy model installed, opened as a library.
class ColourDbTree {
public:
    ColourDbTree()
    {
        root_ = dir_ / "qx_data_cms_v010";
        std::filesystem::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root_,
                              std::filesystem::copy_options::recursive);
        std::ofstream(root_ + "/w/cmn/qxcms_proc.res", std::ios::app) << kTestProcList;
        TProcLinkFac::SetDeviceConverter(&ToyModel::Convert, nullptr);
        int32_t status = 0;
        facade_ = TLibraryFactory::Instance().Open(root_, "", &status, false, true);
        if (facade_)
            library_ = facade_->GetLibrary();
    }
    ~ColourDbTree()
    {
        TProcLinkFac::SetDeviceConverter(nullptr, nullptr);
        library_.reset();
        facade_.reset();
    }
    const TLibraryRef &library() const { return library_; }
    const std::string &root() const { return root_; }
    std::string operator/(const std::string &rel) const { return root_ + "/" + rel; }

private:
    ScratchDir dir_;
    std::string root_;
    std::shared_ptr<TCMSLibrary> facade_;
    TLibraryRef library_;
};

} // namespace qxtest

namespace qxtest {

// The classic colour database of a folder of a test tree.
struct ClassicDb {
    ColourDbTree tree;
    CDB_DATA *cdb = nullptr;
    std::string folder;
    explicit ClassicDb(const std::string &folder_name = "cdbtest") : folder(folder_name)
    {
        cdb = cdb_data_new(tree.library(), folder.c_str());
    }
    ~ClassicDb() { cdb_data_release(cdb); }
    // Path of a file of the database in a tree ("w" or "r").
    std::string file(const std::string &name, const char *t = "w") const
    {
        std::string f = folder;
        for (char &c : f)
            if (c == '.')
                c = '/';
        return tree / (std::string(t) + "/" + f + "/" + name);
    }
    // Reopens the database from disk (the old holder is closed without writing).
    void reopen()
    {
        cdb_data_release(cdb);
        cdb = cdb_data_new(tree.library(), folder.c_str());
    }
};

inline std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace qxtest
