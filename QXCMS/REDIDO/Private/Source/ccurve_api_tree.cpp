// C interface of the curve library: Tonewright strategy tree editing.
#include "ccurve_api_tree.h"

#include "ccurve_cvstrategy.h"
#include "ccurve_vocab.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using CCurve::DGC_TTWProStrategy;
using CCurve::ReportMessage;

namespace {

// The curve of a resource after the handle checks, or null after the row's messages (a
// resource without a curve fails silently). The caller checks the kind.
CCurve::TCurve *Checked(CCurve_TLib *lib, bool needLib, CCurve_TResource *res, const char *nullMessage)
{
    if (needLib && !lib) {
        ReportMessage(0, 2, "Curve library was not properly initialized");
        return nullptr;
    }
    if (lib)
        lib->ClearLastError();
    if (!res) {
        ReportMessage(0, 2, nullMessage);
        return nullptr;
    }
    return res->GetCurve();
}

// The Tonewright strategy of a resource, or null after the row's messages.
DGC_TTWProStrategy *Strategy(CCurve_TLib *lib, bool needLib, CCurve_TResource *res, const char *nullMessage,
                             const char *wrongMessage)
{
    CCurve::TCurve *curve = Checked(lib, needLib, res, nullMessage);
    if (!curve)
        return nullptr;
    if (curve->GetKind() != CCurve::kKindTWPro) {
        ReportMessage(0, 2, wrongMessage);
        return nullptr;
    }
    return static_cast<DGC_TTWProStrategy *>(curve);
}

// The node-info rows serve both strategy kinds: the Tonewright strategy and the Curvallo
// curve set fill the same record.
template <typename Call>
int32_t NodeInfo(CCurve_TLib *lib, CCurve_TResource *res, const char *nullMessage, const char *wrongMessage,
                 Call call)
{
    CCurve::TCurve *curve = Checked(lib, true, res, nullMessage);
    if (!curve)
        return -1;
    switch (curve->GetKind()) {
    case CCurve::kKindTWPro:
        return call(static_cast<DGC_TTWProStrategy *>(curve));
    case CCurve::kKindCurvalloStrategy:
        return call(static_cast<CCurve::DGC_TCurvalloStrategy *>(curve));
    default:
        ReportMessage(0, 2, wrongMessage);
        return -1;
    }
}

std::string Text(const char *s) { return s ? s : ""; }

int32_t PutPath(int32_t rc, const std::string &path, char *buffer, int32_t length)
{
    if (!buffer)
        return rc;
    if (length < 1 || path.size() + 1 > static_cast<size_t>(length))
        return -1;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return rc;
}

const char kChangeNull[] = "Could not change the node: resourceHandle was not properly initialized ";
const char kChangeWrong[] = "Impossible to change a node for a non-dgcstrategy resourceHandle";

int32_t Change(CCurve_TLib *lib, CCurve_TResource *res, const char *path, const char *v1, const char *v2,
               const char *type, const std::vector<std::string> &values, char *newPath, int32_t length)
{
    DGC_TTWProStrategy *s = Strategy(lib, true, res, kChangeNull, kChangeWrong);
    if (!s)
        return -1;
    std::string out;
    const int32_t rc = s->ChangeNode(Text(path), Text(v1), Text(v2), "", type, values, &out);
    return PutPath(rc, out, newPath, length);
}

} // namespace

CCurve_TResource *CCurve_NewStrategyWithInks(CCurve_TLib *lib, const char *name, int32_t n, const char *const *books,
                                             const char *const *inks, const char *const *dgcs,
                                             const char *defaultDgc)
{
    CCurve_TResource *res = CCurve_NewStrategy(lib, name);
    if (!res)
        return nullptr;
    if (!res->GetCurve() || res->GetCurve()->GetKind() != CCurve::kKindTWPro) {
        ReportMessage(0, 2, "Impossible to add ink nodes to a non-strategy resourceHandle");
        delete res;
        return nullptr;
    }
    auto *s = static_cast<DGC_TTWProStrategy *>(res->GetCurve());
    if (n > 0 && (!books || !inks || !dgcs)) {
        ReportMessage(0, 2, "Error adding ink nodes");
        delete res;
        return nullptr;
    }
    const std::string vt(1, '\x0B');
    for (int32_t i = 0; i < n; ++i) {
        const std::string book = Text(books[i]), ink = Text(inks[i]);
        if (s->InsertNode("", 'I', book, ink, "", nullptr) != 0) {
            ReportMessage(0, 2, "Error adding ink nodes");
            delete res;
            return nullptr;
        }
        std::string path = "<I";  // built by appends (GCC 12 warns falsely on chained +)
        path.append(vt).append(book).append(vt).append(ink).append(">");
        if (s->SetNodeDgc(path, book, ink, "", Text(dgcs[i]), nullptr) != 0) {
            ReportMessage(0, 2, "Error while setting dgc name for ink nodes");
            delete res;
            return nullptr;
        }
    }
    if (defaultDgc && *defaultDgc) {
        std::string path = "<I";
        path.append(vt).append(vt).append(CCurve::Vocab::kOtherInks).append(">");
        if (s->SetNodeDgc(path, "", CCurve::Vocab::kOtherInks, "", defaultDgc, nullptr) != 0) {
            ReportMessage(0, 2, std::string("Error while setting default dgc for \"") + CCurve::Vocab::kOtherInks +
                                    "\" node");
            delete res;
            return nullptr;
        }
    }
    return res;
}

int32_t CCurve_InsertNode(CCurve_TLib *lib, CCurve_TResource *res, const char *parentPath, char letter,
                          const char *value1, const char *value2, char *path, int32_t length)
{
    DGC_TTWProStrategy *s = Strategy(lib, true, res,
                                     "Could retrieve the insertion types for the node: resourceHandle was not "
                                     "properly initialized ",
                                     "Impossible to insert a node for a non-dgcstrategy resourceHandle");
    if (!s)
        return -1;
    std::string out;
    const int32_t rc = s->InsertNode(Text(parentPath), letter, Text(value1), Text(value2), "", &out);
    return PutPath(rc, out, path, length);
}

int32_t CCurve_RemoveNode(CCurve_TLib *lib, CCurve_TResource *res, const char *path)
{
    DGC_TTWProStrategy *s =
        Strategy(lib, true, res, kChangeNull, "Impossible to remove a node for a non-dgcstrategy resourceHandle");
    return s ? s->RemoveNode(Text(path)) : -1;
}

int32_t CCurve_ChangeNodeDgc(CCurve_TLib *lib, CCurve_TResource *res, const char *path, const char *value1,
                             const char *value2, const char *dgc, char *newPath, int32_t length)
{
    return Change(lib, res, path, value1, value2, CCurve::Vocab::kDgc, {Text(dgc)}, newPath, length);
}

int32_t CCurve_ChangeNodeCurvalloSet(CCurve_TLib *lib, CCurve_TResource *res, const char *path, const char *value1,
                                     const char *value2, const char *set, char *newPath, int32_t length)
{
    return Change(lib, res, path, value1, value2, CCurve::Vocab::kCVCurveSet, {Text(set)}, newPath, length);
}

int32_t CCurve_ChangeNodeCurvalloCurve(CCurve_TLib *lib, CCurve_TResource *res, const char *path,
                                       const char *value1, const char *value2, char letter, int32_t number,
                                       double minimum, double maximum, char *newPath, int32_t length)
{
    char v[4][64];
    std::snprintf(v[0], sizeof v[0], "%c", letter);
    std::snprintf(v[1], sizeof v[1], "%02d", number);
    std::snprintf(v[2], sizeof v[2], "%.7lf", minimum);
    std::snprintf(v[3], sizeof v[3], "%.7lf", maximum);
    return Change(lib, res, path, value1, value2, CCurve::Vocab::kCVCurve, {v[0], v[1], v[2], v[3]}, newPath,
                  length);
}

int32_t CCurve_GetNodeLeafKind(CCurve_TResource *res, const char *path)
{
    DGC_TTWProStrategy *s = Strategy(nullptr, false, res, kChangeNull, kChangeWrong);
    return s ? s->GetLeafKind(Text(path)) : 0;
}

int32_t CCurve_GetRootNodeInfo(CCurve_TLib *lib, CCurve_TResource *res, CCurve_TNodeInfo *info)
{
    return NodeInfo(lib, res, "Could not retrieve the root info: resourceHandle was not properly initialized",
                    "Impossible to retrieve info about the root node for a non-dgcstrategy resourceHandle",
                    [&](auto *s) { return s->GetRootInfo(info); });
}

int32_t CCurve_GetChildNodeInfo(CCurve_TLib *lib, CCurve_TResource *res, const char *path, int32_t index,
                                CCurve_TNodeInfo *info)
{
    return NodeInfo(lib, res, "Could not retrieve the child node info: resourceHandle was not properly initialized ",
                    "Impossible to retrieve info about a child node for a non-dgcstrategy resourceHandle",
                    [&](auto *s) { return s->GetChildInfo(Text(path), index, info); });
}

int32_t CCurve_SetNodeExpanded(CCurve_TLib *lib, CCurve_TResource *res, const char *path, int32_t flag)
{
    DGC_TTWProStrategy *s = Strategy(
        lib, true, res, "Could not set the expanded state of the node: resourceHandle was not properly initialized ",
        "Impossible to set the expanded state of a node for a non-dgcstrategy resourceHandle");
    return s ? s->SetExpanded(Text(path), flag) : -1;
}

int32_t CCurve_GetInsertionTypes(CCurve_TLib *lib, CCurve_TResource *res, const char *path, char *buffer,
                                 int32_t length)
{
    CCurve::TCurve *curve =
        Checked(lib, true, res, "Could retrieve the insertion types for the node: resourceHandle was not properly "
                                "initialized ");
    if (!curve)
        return -1;
    std::string types;
    if (curve->GetKind() == CCurve::kKindTWPro)
        types = static_cast<DGC_TTWProStrategy *>(curve)->GetInsertionTypes(Text(path));
    else if (curve->GetKind() == CCurve::kKindCurvalloStrategy)
        types = static_cast<CCurve::DGC_TCurvalloStrategy *>(curve)->GetInsertionTypes(Text(path));
    else
        return -1;
    return PutPath(0, types, buffer, length);
}

int32_t CCurve_CollectStrategyDgcLeaves(CCurve_TResource *res, std::vector<CCurve::DOMElement *> &list)
{
    if (!res || !res->GetCurve() || res->GetCurve()->GetKind() != CCurve::kKindTWPro)
        return -1;
    return static_cast<DGC_TTWProStrategy *>(res->GetCurve())->CollectDgcLeaves(list);
}
