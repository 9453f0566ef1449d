// Tonewright strategy tree editing: path IDs, inserting, removing and changing selector
// nodes and leaves, node information for display.
#include "ccurve_twpro.h"

#include "ccurve_lib.h"
#include "ccurve_messages.h"
#include "ccurve_resource.h"
#include "ccurve_vocab.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <strings.h>

namespace CCurve {

namespace {

constexpr char kVT = '\x0B';

struct Row {
    const char *element;
    char letter;
    const char *a1, *a2, *a3;
};
// Attribute 3 of ink nodes is never used.
const Row kRows[5] = {
    {Vocab::kInk, 'I', Vocab::kInkBookName, Vocab::kInkName, ""},
    {Vocab::kDotshape, 'D', Vocab::kName, "", ""},
    {Vocab::kScreenRuling, 'L', Vocab::kLpi, "", ""},
    {Vocab::kScreenAngle, 'A', Vocab::kDegrees, "", ""},
    {Vocab::kCtLw, 'C', Vocab::kValue, "", ""},
};

bool IsLeafName(const std::string &t)
{
    return t == Vocab::kDgc || t == Vocab::kCVCurve || t == Vocab::kCVCurveSet || t == Vocab::kNONE;
}

bool Same(const std::string &a, const std::string &b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

bool HasAttr(const DOMElement *e, const char *name) { return *name && HasAttributeNamed(e, name); }

double Number(const std::string &s) { return std::atof(s.c_str()); }

std::string NumberText(double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

void MoveChildrenUp(DOMElement *from, DOMElement *into, DOMNode *before)
{
    while (DOMNode *c = from->getFirstChild())
        into->insertBefore(from->removeChild(c), before);
}

int TextCompare(const std::string &a, const std::string &b)
{
    const int c = strcasecmp(a.c_str(), b.c_str());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CompareNumbers(DOMElement *a, DOMElement *b, const char *name)
{
    const double x = Number(GetAttributeText(a, name)), y = Number(GetAttributeText(b, name));
    return std::fabs(x - y) < 1e-4 ? 0 : (x < y ? -1 : 1);
}

std::string Successor(char letter, double x)
{
    if (letter == 'A') {
        static const double kSets[6][4] = {{7.5, 22.5, 52.5, 82.5}, {7.5, 37.5, 67.5, 82.5}, {7, 22, 52, 82},
                                           {7, 37, 67, 82},         {0, 15, 30, 60},         {15, 45, 75, 90}};
        for (int i = 0; i < 3; ++i)
            for (const auto &s : kSets)
                if (std::fabs(x - s[i]) < 1e-4)
                    return NumberText(s[i + 1]);
        return NumberText(x + 1);
    }
    static const double kRulings[8] = {65, 85, 100, 110, 120, 133, 150, 175};
    for (int i = 0; i < 7; ++i)
        if (std::fabs(x - kRulings[i]) < 1e-4)
            return NumberText(kRulings[i + 1]);
    return NumberText(x + 1);
}

void SetValues(DOMElement *e, int row, const std::string v[3], bool create)
{
    const char *names[3] = {kRows[row].a1, kRows[row].a2, kRows[row].a3};
    for (int k = 0; k < 3; ++k) {
        if (!*names[k])
            continue;
        if (create || HasAttributeNamed(e, names[k]))
            SetAttributeText(e, names[k], v[k].c_str());
    }
}

// The sibling of `except` below `parent` that carries these values, by the row's rule.
DOMElement *SameValues(DOMElement *parent, DOMElement *except, int row, const std::string v[3])
{
    const Row &r = kRows[row];
    for (DOMElement *c = parent->getFirstElementChild(); c; c = c->getNextElementSibling()) {
        if (c == except || ElementTag(c) != r.element)
            continue;
        if (r.letter == 'L' || r.letter == 'A') {
            if (HasAttributeNamed(c, r.a1) && std::fabs(Number(GetAttributeText(c, r.a1)) - Number(v[0])) < 1e-4)
                return c;
        } else if (Same(GetAttributeText(c, r.a1), v[0]) && (!*r.a2 || Same(GetAttributeText(c, r.a2), v[1]))) {
            return c;
        }
    }
    return nullptr;
}

int32_t ExistsCode(char letter)
{
    switch (letter) {
    case 'I':
        return DGC_TTWProStrategy::kInkExists;
    case 'D':
        return DGC_TTWProStrategy::kDotExists;
    case 'L':
        return DGC_TTWProStrategy::kRulingExists;
    case 'A':
        return DGC_TTWProStrategy::kAngleExists;
    default:
        return -1;
    }
}

void Copy(char *to, size_t size, const std::string &from) { std::snprintf(to, size, "%s", from.c_str()); }

void NoMatch(const std::string &path, int severity = 2)
{
    ReportMessage(0, severity, "No matching node found for path ID: \"" + path + "\"");
}

} // namespace

char DGC_TTWProStrategy::TypeOfElement(const std::string &name)
{
    const int row = RowOfElement(name);
    return row >= 0 ? kRows[row].letter : '\0';
}

int DGC_TTWProStrategy::RowOfElement(const std::string &name)
{
    for (int i = 0; i < 5; ++i)
        if (name == kRows[i].element)
            return i;
    return -1;
}

int DGC_TTWProStrategy::RowOfType(char letter)
{
    for (int i = 0; i < 5; ++i)
        if (kRows[i].letter == letter)
            return i;
    return -1;
}

// Ink nodes: process inks (cyan, magenta, yellow first), the second book, designer inks,
// other books, inks without a book last.
int DGC_TTWProStrategy::CompareInks(DOMElement *a, DOMElement *b) const
{
    const std::string A = GetAttributeText(a, Vocab::kInkBookName), B = GetAttributeText(b, Vocab::kInkBookName);
    const std::string X = GetAttributeText(a, Vocab::kInkName), Y = GetAttributeText(b, Vocab::kInkName);
    const bool bp = Same(B, Vocab::kProcessBook), bs = Same(B, Vocab::kSecondBook), bd = Same(B, Vocab::kDesignerBook);
    if (Same(A, Vocab::kProcessBook))
        return bp ? CompareProcessInks(X, Y) : -1;
    if (Same(A, Vocab::kSecondBook))
        return bp ? 1 : (bs ? TextCompare(X, Y) : -1);
    if (Same(A, Vocab::kDesignerBook))
        return (bp || bs) ? 1 : (bd ? TextCompare(X, Y) : -1);
    if (A.empty())
        return B.empty() ? 0 : 1;
    if (bp || bs || bd)
        return 1;
    if (B.empty())
        return -1;
    return !Same(A, B) ? TextCompare(A, B) : TextCompare(X, Y);
}

// Ordinary names in text order, then "Other Dotshapes", then "undefined".
int DGC_TTWProStrategy::CompareDotShapes(DOMElement *a, DOMElement *b)
{
    const std::string x = GetAttributeText(a, Vocab::kName), y = GetAttributeText(b, Vocab::kName);
    auto rank = [](const std::string &s) {
        return Same(s, Vocab::kUndefined) ? 2 : (Same(s, Vocab::kOtherDotshapes) ? 1 : 0);
    };
    const int rx = rank(x), ry = rank(y);
    if (rx != ry)
        return rx < ry ? -1 : 1;
    return rx ? 0 : TextCompare(x, y);
}

int DGC_TTWProStrategy::CompareRulings(DOMElement *a, DOMElement *b) { return CompareNumbers(a, b, Vocab::kLpi); }

int DGC_TTWProStrategy::CompareAngles(DOMElement *a, DOMElement *b) { return CompareNumbers(a, b, Vocab::kDegrees); }

int DGC_TTWProStrategy::CompareCtLw(DOMElement *a, DOMElement *b)
{
    return TextCompare(GetAttributeText(a, Vocab::kValue), GetAttributeText(b, Vocab::kValue));
}

void DGC_TTWProStrategy::GetDefaultValues(std::string *v1, std::string *v2, std::string *v3, DOMElement *parent,
                                          char letter)
{
    std::string v[3];
    DOMElement *first = parent ? parent->getFirstElementChild() : nullptr;
    const int row = RowOfType(letter);
    const bool sibling = first && row >= 0 && ElementTag(first) == kRows[row].element;
    switch (letter) {
    case 'I':
        v[1] = Vocab::kUndefined;
        v[2] = Vocab::kUndefined;
        break;
    case 'D':
        v[0] = Vocab::kUndefined;
        break;
    case 'C':
        if (!sibling)
            v[0] = Vocab::kCT;
        break;
    case 'A':
    case 'L':
        if (!sibling) {
            v[0] = letter == 'A' ? "7.5" : "100";
        } else {
            DOMElement *last = parent->getLastElementChild();
            const char *attr = letter == 'A' ? Vocab::kDegrees : Vocab::kLpi;
            const double x = last && last->hasAttributes() ? Number(GetAttributeText(last, attr)) : 0.0;
            v[0] = Successor(letter, x);
        }
        break;
    default:
        break;
    }
    if (v1)
        *v1 = v[0];
    if (v2)
        *v2 = v[1];
    if (v3)
        *v3 = v[2];
}

std::string DGC_TTWProStrategy::GetPathId(DOMElement *node) const
{
    if (!node || node == top_ || ElementTag(node) == Vocab::kColDgc)
        return "";
    const std::string t = ElementTag(node);
    auto *parent = static_cast<DOMElement *>(node->getParentNode());
    if (t == Vocab::kDgc || t == Vocab::kNONE)
        return parent && parent->getNodeType() == DOMNode::ELEMENT_NODE ? GetPathId(parent) : "";
    std::string part;
    const int row = RowOfElement(t);
    if (row >= 0 && node->hasAttributes()) {
        part += kRows[row].letter;
        part += kVT;
        if (row == 0) {
            part += GetAttributeText(node, Vocab::kInkBookName);
            part += kVT;
            part += GetAttributeText(node, Vocab::kInkName);
        } else {
            part += GetAttributeText(node, kRows[row].a1);
        }
    }
    const std::string up = parent && parent->getNodeType() == DOMNode::ELEMENT_NODE ? GetPathId(parent) : std::string();
    return up + "<" + part + ">";
}

DOMElement *DGC_TTWProStrategy::FindNode(const std::string &path) const { return FindNodeUnder(top_, path); }

DOMElement *DGC_TTWProStrategy::FindNodeUnder(DOMElement *node, const std::string &path) const
{
    if (!node)
        return nullptr;
    if (path.find('>') == std::string::npos)
        return node;
    if (path.size() < 2 || path[0] != '<')
        return nullptr;
    size_t end = path.find('>');
    if (path[1] == 'I' && end + 1 < path.size() && path[end + 1] != '<') {
        // Ink texts may hold '>': the element ends before the next selector element.
        size_t found = std::string::npos;
        for (size_t p = path.find('>'); p != std::string::npos; p = path.find('>', p + 1)) {
            if (p + 3 < path.size() && path[p + 1] == '<' && std::strchr("DLAC", path[p + 2]) && path[p + 3] == kVT) {
                found = p;
                break;
            }
        }
        end = found != std::string::npos ? found : path.rfind('>');
    }
    const std::string element = path.substr(1, end - 1);
    const std::string rest = path.substr(end + 1);
    if (element.empty())
        return nullptr;
    const char letter = element[0];
    const std::string value = element.size() > 2 ? element.substr(2) : "";
    const int row = RowOfType(letter);
    DOMElement *first = node->getFirstElementChild();
    if (row < 0 || !first || ElementTag(first) != kRows[row].element)
        return nullptr;
    DOMElement *child = nullptr;
    switch (letter) {
    case 'A':
        child = FindChildByNumber(node, Vocab::kDegrees, Number(value));
        break;
    case 'L':
        child = FindChildByNumber(node, Vocab::kLpi, Number(value));
        break;
    case 'D':
        child = FindChildByText(node, Vocab::kName, value);
        break;
    case 'C':
        child = FindChildByText(node, Vocab::kValue, value);
        break;
    case 'I': {
        const size_t vt = value.find(kVT);
        const std::string book = vt == std::string::npos ? value : value.substr(0, vt);
        const std::string ink = vt == std::string::npos ? "" : value.substr(vt + 1);
        child = FindChildByTwoValues(node, Vocab::kInkName, ink, Vocab::kInkBookName, book);
        break;
    }
    default:
        break;
    }
    return child ? FindNodeUnder(child, rest) : nullptr;
}

void DGC_TTWProStrategy::MarkBlockedTypes(DOMElement *node, bool blocked[5]) const
{
    for (DOMNode *p = node->getParentNode(); p && p->getNodeType() == DOMNode::ELEMENT_NODE; p = p->getParentNode()) {
        const int row = RowOfElement(ElementTag(static_cast<DOMElement *>(p)));
        if (row >= 0)
            blocked[row] = true;
    }
    DOMElement *first = node->getFirstElementChild();
    if (ElementTag(node) == Vocab::kCtLw || (first && ElementTag(first) == Vocab::kCtLw))
        blocked[4] = true;
    // Types used two or more levels below.
    for (DOMElement *c = first; c; c = c->getNextElementSibling())
        MarkDescendantTypes(c, blocked);
}

void DGC_TTWProStrategy::MarkDescendantTypes(DOMElement *node, bool blocked[5])
{
    DOMElement *first = node ? node->getFirstElementChild() : nullptr;
    if (!first)
        return;
    const int row = RowOfElement(ElementTag(first));
    if (row >= 0)
        blocked[row] = true;
    for (DOMElement *c = first; c; c = c->getNextElementSibling())
        MarkDescendantTypes(c, blocked);
}

int32_t DGC_TTWProStrategy::InsertSorted(DOMElement *node, char letter, DOMElement *parent)
{
    if (RowOfType(letter) < 0)
        return -1;
    auto compare = [&](DOMElement *a, DOMElement *b) {
        switch (letter) {
        case 'A':
            return CompareAngles(a, b);
        case 'L':
            return CompareRulings(a, b);
        case 'C':
            return CompareCtLw(a, b);
        case 'D':
            return CompareDotShapes(a, b);
        default:
            return CompareInks(a, b);
        }
    };
    for (DOMElement *c = parent->getFirstElementChild(); c; c = c->getNextElementSibling()) {
        if (c != node && compare(c, node) > 0) {
            parent->insertBefore(node, c);
            return 0;
        }
    }
    parent->appendChild(node);
    return 0;
}

int32_t DGC_TTWProStrategy::InsertNode(const std::string &parentPath, char letter, const std::string &v1,
                                       const std::string &v2, const std::string &v3, std::string *newPath)
{
    DOMElement *node = FindNode(parentPath);
    if (!node) {
        NoMatch(parentPath);
        return -1;
    }
    modified = 1;
    bool blocked[5] = {false, false, false, false, false};
    MarkBlockedTypes(node, blocked);
    const int row = RowOfType(letter);
    if (row < 0 || blocked[row]) {
        ReportMessage(0, 2, "No insertion of this type allowed for the selected node");
        return -1;
    }
    DOMDocument *d = document_;
    std::string v[3] = {v1, v2, v3};
    if (row == 0)
        v[2].clear();
    DOMElement *first = node->getFirstElementChild();
    DOMElement *ref = ElementTag(node) == kRows[row].element
                          ? node
                          : (first && ElementTag(first) == kRows[row].element ? first : nullptr);
    if (ref) {
        auto *parent = static_cast<DOMElement *>(ref->getParentNode());
        if (v[0].empty() && v[1].empty() && v[2].empty())
            GetDefaultValues(&v[0], &v[1], &v[2], parent, letter);
        if (SameValues(parent, nullptr, row, v))
            return ExistsCode(letter);
        DOMElement *e = ref == node ? static_cast<DOMElement *>(node->cloneNode(true))
                                    : d->createElement(WideName(kRows[row].element));
        SetValues(e, row, v, true);
        SetAttributeText(e, Vocab::kIsExpanded, Vocab::kTrue);
        if (ref != node)
            e->appendChild(d->createElement(WideName(Vocab::kNONE)));
        InsertSorted(e, letter, parent);
        if (newPath)
            *newPath = GetPathId(e);
        return LoadResources();
    }
    if (letter == 'C' && v[0] != Vocab::kCT && v[0] != Vocab::kLW) {
        ReportMessage(0, 2, std::string("No insertion of '") + letter + "'allowed with value\"" + v[0] + "\"");
        return -1;
    }
    if (v[0].empty() && v[1].empty() && v[2].empty())
        GetDefaultValues(&v[0], &v[1], &v[2], nullptr, letter); // a new level
    DOMElement *k = d->createElement(WideName(kRows[row].element));
    SetValues(k, row, v, true);
    SetAttributeText(k, Vocab::kIsExpanded, Vocab::kTrue);
    MoveChildrenUp(node, k, nullptr);
    node->appendChild(k);
    if (newPath)
        *newPath = GetPathId(k);
    DOMElement *twin = nullptr;
    if (letter == 'C') {
        twin = static_cast<DOMElement *>(k->cloneNode(true));
        SetAttributeText(twin, Vocab::kValue, v[0] == Vocab::kCT ? Vocab::kLW : Vocab::kCT);
    } else if (letter == 'D' && v[0] != Vocab::kOtherDotshapes) {
        twin = static_cast<DOMElement *>(k->cloneNode(true));
        SetAttributeText(twin, Vocab::kName, Vocab::kOtherDotshapes);
    } else if (letter == 'I' && v[1] != Vocab::kOtherInks) {
        twin = static_cast<DOMElement *>(k->cloneNode(true));
        SetAttributeText(twin, Vocab::kInkBookName, "");
        SetAttributeText(twin, Vocab::kInkName, Vocab::kOtherInks);
    }
    if (twin) {
        SetAttributeText(twin, Vocab::kIsExpanded, Vocab::kTrue);
        InsertSorted(twin, letter, node);
    }
    return 0;
}

int32_t DGC_TTWProStrategy::RemoveNode(const std::string &path)
{
    DOMElement *node = FindNode(path);
    if (node == top_) {
        ReportMessage(0, 2, "The root node cannot be removed");
        return -1;
    }
    if (!node) {
        NoMatch(path);
        return -1;
    }
    modified = 1;
    auto *parent = static_cast<DOMElement *>(node->getParentNode());
    if (parent->getChildElementCount() == 1) {
        MoveChildrenUp(node, parent, node);
        parent->removeChild(node)->release();
        return LoadResources();
    }
    const std::string t = ElementTag(node);
    if (t == Vocab::kCtLw) {
        if (parent->getChildElementCount() != 2)
            return -1;
        DOMElement *a = parent->getFirstElementChild();
        DOMElement *b = a->getNextElementSibling();
        DOMElement *keep = node == a ? b : a;
        SetAttributeText(b, Vocab::kValue, GetAttributeText(a, Vocab::kValue).c_str());
        const bool equal = a->isEqualNode(b);
        MoveChildrenUp(equal ? a : keep, parent, a);
        parent->removeChild(a)->release();
        parent->removeChild(b)->release();
        return equal ? 0 : LoadResources();
    }
    if (t == Vocab::kInk || t == Vocab::kDotshape) {
        if (!node->hasAttributes())
            return -1;
        if (t == Vocab::kInk && GetAttributeText(node, Vocab::kInkName) == Vocab::kOtherInks)
            return kKeepOtherInks;
        if (t == Vocab::kDotshape && GetAttributeText(node, Vocab::kName) == Vocab::kOtherDotshapes)
            return kKeepOtherDotshapes;
    } else if (t != Vocab::kScreenRuling && t != Vocab::kScreenAngle) {
        return -1;
    }
    parent->removeChild(node)->release();
    return LoadResources();
}

int32_t DGC_TTWProStrategy::SetLeaf(DOMElement *node, const std::string &leafType,
                                    const std::vector<std::string> &values)
{
    DOMElement *old = node->getFirstElementChild();
    if (!old) {
        ReportMessage(0, 2, "Corrupt strategy tree structure");
        return -1;
    }
    const std::string oldName = ElementTag(old);
    if (!IsLeafName(oldName))
        return 0;
    int32_t r = ReplaceLeaf(node, old, oldName, leafType, values);
    if (r != 0)
        return r;
    r = LoadResources();
    if (r != 0) {
        auto it = dgc_.find(values[0]);
        if (it != dgc_.end() && it->second) {
            r = it->second->Status();
            if (r == 0 && lib_)
                lib_->ClearLastError();
        }
    }
    return r;
}

int32_t DGC_TTWProStrategy::ReplaceLeaf(DOMElement *node, DOMElement *oldLeaf, const std::string &oldName,
                                        const std::string &leafType, const std::vector<std::string> &values)
{
    if (values.empty() || values[0].empty()) {
        ReportMessage(0, 2, "Corrupt strategy tree structure");
        return -1;
    }
    const bool toNone = values[0] == Vocab::kNoneKey;
    if (oldName != Vocab::kNONE && toNone) {
        node->removeChild(oldLeaf)->release();
        node->appendChild(document_->createElement(WideName(Vocab::kNONE)));
    } else if (oldName == leafType && !toNone) {
        SetLeafAttributes(oldLeaf, leafType, values, false);
    } else if (oldName == leafType || toNone) {
        // nothing changes
    } else {
        node->removeChild(oldLeaf)->release();
        DOMElement *leaf = document_->createElement(WideName(leafType.c_str()));
        SetLeafAttributes(leaf, leafType, values, true);
        node->appendChild(leaf);
    }
    return 0;
}

int32_t DGC_TTWProStrategy::SetLeafAttributes(DOMElement *leaf, const std::string &leafType,
                                              const std::vector<std::string> &values, bool create)
{
    if (!leaf || values.empty())
        return 0;
    if (leafType == Vocab::kDgc || leafType == Vocab::kCVCurveSet) {
        SetAttributeValue(leaf, Vocab::kFileName, values[0].c_str(), create);
    } else if (leafType == Vocab::kCVCurve && values.size() >= 4) {
        const char *names[8] = {Vocab::kSeries, Vocab::kMidpoint, Vocab::kMinimum, Vocab::kMaximum,
                                Vocab::kKeep0,  Vocab::kShapeHL,  Vocab::kKeep100, Vocab::kShapeSH};
        const size_t n = values.size() >= 8 ? 8 : 4;
        for (size_t k = 0; k < n; ++k)
            SetAttributeValue(leaf, names[k], values[k].c_str(), create);
    }
    return 0;
}

int32_t DGC_TTWProStrategy::ChangeNode(const std::string &path, const std::string &v1, const std::string &v2,
                                       const std::string &v3, const std::string &leafType,
                                       const std::vector<std::string> &leafValues, std::string *newPath)
{
    DOMElement *node = FindNode(path);
    if (!node) {
        NoMatch(path);
        return -1;
    }
    modified = 1;
    if (node == top_) {
        if (newPath)
            newPath->clear();
        return SetLeaf(node, leafType, leafValues);
    }
    const int row = RowOfElement(ElementTag(node));
    if (row < 0) {
        ReportMessage(0, 2, "A node of element type: \"" + ElementTag(node) + "\" cannot be changed");
        return -1;
    }
    if (!node->hasAttributes())
        return -1;
    auto *parent = static_cast<DOMElement *>(node->getParentNode());
    std::string v[3] = {v1, v2, row == 0 ? std::string() : v3};
    if (SameValues(parent, node, row, v)) {
        ReportMessage(0, 2, "A node with these values already exists");
        return ExistsCode(kRows[row].letter);
    }
    parent->removeChild(node);
    SetValues(node, row, v, false);
    InsertSorted(node, kRows[row].letter, parent);
    const int32_t result = SetLeaf(node, leafType, leafValues);
    DOMDocument *d = document_;
    auto catchAll = [&](const char *element, const char *n1, const char *v1c, const char *n2) {
        DOMElement *e = d->createElement(WideName(element));
        if (n2)
            SetAttributeText(e, n2, "");
        SetAttributeText(e, n1, v1c);
        SetAttributeText(e, Vocab::kIsExpanded, Vocab::kTrue);
        e->appendChild(d->createElement(WideName(Vocab::kNONE)));
        parent->appendChild(e);
    };
    if (row == 0 && !FindChildByTwoValues(parent, Vocab::kInkBookName, "", Vocab::kInkName, Vocab::kOtherInks))
        catchAll(Vocab::kInk, Vocab::kInkName, Vocab::kOtherInks, Vocab::kInkBookName);
    if (row == 1 && !FindChildByText(parent, Vocab::kName, Vocab::kOtherDotshapes))
        catchAll(Vocab::kDotshape, Vocab::kName, Vocab::kOtherDotshapes, nullptr);
    if (newPath)
        *newPath = GetPathId(node);
    return result;
}

int32_t DGC_TTWProStrategy::SetNodeDgc(const std::string &path, const std::string &v1, const std::string &v2,
                                       const std::string &v3, const std::string &curve, std::string *newPath)
{
    return ChangeNode(path, v1, v2, v3, Vocab::kDgc, {curve}, newPath);
}

void DGC_TTWProStrategy::FillInfo(DOMElement *node, DOMElement *first, NodeInfo *info)
{
    const std::string t = ElementTag(first);
    auto loaded = [&](const std::string &key) {
        auto it = dgc_.find(key);
        return it != dgc_.end() && it->second ? "true" : "false";
    };
    if (t == Vocab::kDgc) {
        info->childCount = 0;
        const std::string name = GetAttributeText(first, Vocab::kFileName);
        Copy(info->curveName, sizeof info->curveName, name);
        Copy(info->loaded, sizeof info->loaded, loaded(name));
    } else if (t == Vocab::kNONE) {
        info->childCount = 0;
        Copy(info->curveName, sizeof info->curveName, Vocab::kNoneKey);
        Copy(info->loaded, sizeof info->loaded, loaded(Vocab::kNoneKey));
    } else {
        info->childCount = static_cast<int32_t>(node->getChildElementCount());
        info->curveName[0] = '\0';
        Copy(info->loaded, sizeof info->loaded, "false");
    }
    const std::string expanded = HasAttributeNamed(node, Vocab::kIsExpanded)
                                     ? GetAttributeText(node, Vocab::kIsExpanded)
                                     : std::string(Vocab::kTrue);
    Copy(info->expanded, sizeof info->expanded, expanded);
}

int32_t DGC_TTWProStrategy::GetRootInfo(NodeInfo *info)
{
    if (!info || !top_)
        return -1;
    *info = NodeInfo();
    info->type = 'T';
    FillInfo(top_, top_->getFirstElementChild(), info);
    return 0;
}

int32_t DGC_TTWProStrategy::GetChildInfo(const std::string &parentPath, int32_t index, NodeInfo *info)
{
    DOMElement *parent = FindNode(parentPath);
    if (!parent || !info || index < 0)
        return -1;
    DOMElement *child = parent->getFirstElementChild();
    for (int32_t i = 0; child && i < index; ++i)
        child = child->getNextElementSibling();
    if (!child)
        return -1;
    const int row = RowOfElement(ElementTag(child));
    if (row < 0 || !HasAttr(child, kRows[row].a1) || (*kRows[row].a2 && !HasAttr(child, kRows[row].a2)) ||
        !child->getFirstElementChild())
        return -1;
    NodeInfo out;
    out.type = kRows[row].letter;
    Copy(out.pathId, sizeof out.pathId, GetPathId(child));
    Copy(out.value1, sizeof out.value1, GetAttributeText(child, kRows[row].a1));
    if (*kRows[row].a2)
        Copy(out.value2, sizeof out.value2, GetAttributeText(child, kRows[row].a2));
    FillInfo(child, child->getFirstElementChild(), &out);
    *info = out;
    return 0;
}

int32_t DGC_TTWProStrategy::SetExpanded(const std::string &path, int32_t flag)
{
    DOMElement *node = FindNode(path);
    if (!node) {
        NoMatch(path);
        return -1;
    }
    modified = 1;
    SetAttributeText(node, Vocab::kIsExpanded, flag ? Vocab::kTrue : Vocab::kFalse);
    return 0;
}

std::string DGC_TTWProStrategy::GetInsertionTypes(const std::string &path) const
{
    bool blocked[5] = {false, false, false, false, false};
    if (DOMElement *node = FindNode(path))
        MarkBlockedTypes(node, blocked);
    std::string out;
    for (int i = 0; i < 5; ++i)
        if (!blocked[i])
            out += kRows[i].letter;
    return out;
}

int32_t DGC_TTWProStrategy::GetLeafKind(const std::string &path) const
{
    DOMElement *node = FindNode(path);
    if (!node) {
        NoMatch(path, 1);
        return 0;
    }
    for (DOMElement *c = node->getFirstElementChild(); c; c = c->getNextElementSibling()) {
        const std::string t = ElementTag(c);
        if (t == Vocab::kDgc)
            return 1;
        if (t == Vocab::kCVCurve)
            return 3;
        if (t == Vocab::kCVCurveSet)
            return 2;
        if (t == Vocab::kNONE)
            return 4;
    }
    ReportMessage(0, 1, "No curve node under: \"" + path + "\"");
    return 0;
}

int32_t DGC_TTWProStrategy::CollectDgcLeaves(std::vector<DOMElement *> &list) const
{
    struct Walk {
        static void Visit(DOMElement *node, std::vector<DOMElement *> &out)
        {
            for (DOMElement *c = node->getFirstElementChild(); c; c = c->getNextElementSibling()) {
                if (ElementTag(c) == Vocab::kDgc)
                    out.push_back(c);
                else
                    Visit(c, out);
            }
        }
    };
    if (rootElement_)
        Walk::Visit(rootElement_, list);
    return static_cast<int32_t>(list.size());
}

} // namespace CCurve
