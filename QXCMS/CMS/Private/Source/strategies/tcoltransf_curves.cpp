// Dot-gain simulation and tuning curves of a strategy, per ink, and the curve files missing
// from the curve folder.
#include "tcoltransf.h"

#include "dgcif.h"

#include "tcorrectionpit.h"
#include "tlibrary.h"

#include <new>

namespace {

// The curve's correction printing technique is made from its file now, once: the conversion
// builds its tables from what was read here, and a file that cannot be read still gives the
// entry (its technique has no curve; the missing-file queries list its name).
int32_t set_curve(TLibrary *library, std::vector<DgcEntry> &list, const char *book, const char *ink, const char *curve)
{
    const InkId id(ink ? ink : "", book ? book : "");
    const std::string name = curve ? curve : "";
    std::shared_ptr<TCorrectionPit> pit;
    if (!name.empty())
        pit.reset(new (std::nothrow) TCorrectionPit(library, id.ink.c_str(), id.book.c_str(), name.c_str()));
    for (DgcEntry &e : list)
        if (e.ink.Same(id)) {
            e.ink = id;
            e.curve = name;
            e.pit = std::move(pit);
            return 0;
        }
    list.push_back({id, name, std::move(pit)});
    return 0;
}

int32_t get_curve(const std::vector<DgcEntry> &list, int32_t index, std::string *book, std::string *ink,
                  std::string *curve)
{
    for (std::string *s : {book, ink, curve})
        if (s)
            s->clear();
    if (index < 0 || index >= int32_t(list.size()))
        return -1;
    const DgcEntry &e = list[size_t(index)];
    if (book)
        *book = e.ink.book;
    if (ink)
        *ink = e.ink.ink;
    if (curve)
        *curve = e.curve;
    return 0;
}

} // namespace

int32_t ColTransf::AddInkBasedDGC(const char *book, const char *ink, const char *curve)
{
    return set_curve(library_, dgcs, book, ink, curve);
}

int32_t ColTransf::GetDGC(int32_t index, std::string *book, std::string *ink, std::string *curve) const
{
    return get_curve(dgcs, index, book, ink, curve);
}

int32_t ColTransf::AddTuningCurve(const char *book, const char *ink, const char *curve)
{
    return set_curve(library_, tuningCurves, book, ink, curve);
}

int32_t ColTransf::GetTuningCurve(int32_t index, std::string *book, std::string *ink, std::string *curve) const
{
    return get_curve(tuningCurves, index, book, ink, curve);
}

bool ColTransf::CurveFileReadable(const std::string &curve) const
{
    // Readable means it reads as a dot-gain curve, not merely that the file opens.
    char path[1024];
    if (library_)
        library_->GetCurveFilePath(path, int32_t(sizeof path), curve.c_str(), "dgc");
    else
        TLibrary::GetDgcPath(nullptr, path, int32_t(sizeof path), curve.c_str(), "dgc");
    dgcif_record *read = dgcif_read(path);
    if (!read)
        return false;
    dgcif_free(read);
    return true;
}

std::vector<std::string> ColTransf::GetMissingDGCFiles() const
{
    std::vector<std::string> out;
    if (!generalDgc.empty() && !CurveFileReadable(generalDgc))
        out.push_back(generalDgc);
    for (const DgcEntry &e : dgcs)
        if (!e.curve.empty() && !CurveFileReadable(e.curve))
            out.push_back(e.curve);
    return out;
}

std::vector<std::string> ColTransf::GetMissingTuningCurveFiles() const
{
    std::vector<std::string> out;
    for (const DgcEntry &e : tuningCurves)
        if (!CurveFileReadable(e.curve))
            out.push_back(e.curve);
    return out;
}
