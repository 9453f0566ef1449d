// Curvallo curve-set strategy: path IDs, ink order and the editing of ink nodes.
#include "ccurve_cvstrategy.h"

#include "ccurve_messages.h"
#include "ccurve_resource.h"
#include "ccurve_vocab.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

namespace CCurve {

namespace {

// Separates the fields of a path ID segment. XML 1.0 does not allow this control character in a
// document, so a name parsed from such a file cannot contain it and split a segment in the wrong
// place.
constexpr char kVT = '\x0B';
// Book name that CompareInkNodes ranks after the process book and before the designer book; it is
// matched without regard to case.
constexpr char kWqzBook[] = "wqz1000c";

// Returns the first child that is an element, or null when there is none. Text nodes such as
// indentation are skipped, which DOM's getFirstChild would not do.
DOMElement *FirstChildElement(DOMElement *node)
{
    const auto kids = ChildElements(node);
    return kids.empty() ? nullptr : kids[0];
}

// Ink and book names are compared without regard to case, whereas element tags in this code are
// compared exactly with ==. b must not be null.
bool Same(const std::string &a, const char *b) { return strcasecmp(a.c_str(), b) == 0; }

// The tags that ChangeNode lets ApplyCurveName replace. NONE counts as a curve here, so an ink
// without a curve can be given one; a kDgc element or a nested ink is not in the set and is left
// as it stands.
bool IsCurve(const std::string &t) { return t == Vocab::kNONE || t == Vocab::kCVCurve || t == Vocab::kCVCurveAdv; }

// pattern must hold exactly one conversion for a double. With "%.7lf" the value 0.5 becomes
// "0.5000000".
std::string Format(const char *pattern, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, pattern, v);
    return buf;
}

// Pads to at least two digits: 5 gives "05", 50 gives "50" and 100 gives "100".
std::string Midpoint(int32_t m)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d", m);
    return buf;
}

// Process colours in press order, then the others by name.
int CompareInPressOrder(const std::string &a, const std::string &b)
{
    // Ranks 0 to 2 are the three named process inks and 3 is everything else. Yellow (2) therefore
    // precedes any ink of rank 3, whatever its name, and two inks of rank 3 fall through to the
    // name comparison.
    auto rank = [](const std::string &n) {
        return Same(n, Vocab::kCyan) ? 0 : Same(n, Vocab::kMagenta) ? 1 : Same(n, Vocab::kYellow) ? 2 : 3;
    };
    const int ra = rank(a), rb = rank(b);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    // strcasecmp promises only the sign of its result, so it is reduced to -1, 0 or 1 here.
    const int c = strcasecmp(a.c_str(), b.c_str());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Writes the value when the element already has the attribute.
void Overwrite(DOMElement *e, const char *name, const std::string &value)
{
    SetExistingAttribute(e, name, value.c_str());
}

// Writes the four attributes shared by both Curvallo curve elements. With create set, each
// attribute is added if need be, as a newly created element requires. Without it, only attributes
// already on the element change, so editing an existing curve does not widen its attribute set.
void SetBasicAttributes(DOMElement *e, char series, int32_t midpoint, double minimum, double maximum, bool create)
{
    const std::string s(1, series);
    auto put = [&](const char *n, const std::string &v) {
        if (create)
            SetAttributeText(e, n, v.c_str());
        else
            Overwrite(e, n, v);
    };
    put(Vocab::kSeries, s);
    put(Vocab::kMidpoint, Midpoint(midpoint));
    put(Vocab::kMinimum, Format("%.7lf", minimum));
    put(Vocab::kMaximum, Format("%.7lf", maximum));
}

// The four attributes that kCVCurveAdv has beyond the basic ones. They are always created, so this
// suits a new element that SetBasicAttributes has filled with create set.
void SetAdvancedAttributes(DOMElement *e, double keep0, int32_t shapeHL, double keep100, int32_t shapeSH)
{
    SetAttributeText(e, Vocab::kKeep0, Format("%.7lf", keep0).c_str());
    SetAttributeText(e, Vocab::kShapeHL, std::to_string(shapeHL).c_str());
    SetAttributeText(e, Vocab::kKeep100, Format("%.7lf", keep100).c_str());
    SetAttributeText(e, Vocab::kShapeSH, std::to_string(shapeSH).c_str());
}

} // namespace

// Order of the inks within one level: process book, then kWqzBook, then the designer book, then
// the other books by name. The result is negative when a comes first, positive when b does.
// InsertSorted passes the existing child as a and the new node as b, so each branch answers
// whether the child has to stand behind the new node.
int DGC_TCurvalloStrategy::CompareInkNodes(const DOMElement *a, const DOMElement *b)
{
    const std::string ab = GetAttributeText(a, Vocab::kInkBookName), bb = GetAttributeText(b, Vocab::kInkBookName);
    const std::string ai = GetAttributeText(a, Vocab::kInkName), bi = GetAttributeText(b, Vocab::kInkName);
    const bool bProcess = Same(bb, Vocab::kProcessBook), bWqz = Same(bb, kWqzBook),
               bDesigner = Same(bb, Vocab::kDesignerBook);
    if (Same(ab, Vocab::kProcessBook))
        return bProcess ? CompareInPressOrder(ai, bi) : -1;
    if (Same(ab, kWqzBook))
        return bProcess ? 1 : (bWqz ? strcasecmp(ai.c_str(), bi.c_str()) : -1);
    if (Same(ab, Vocab::kDesignerBook))
        return (bProcess || bWqz) ? 1 : (bDesigner ? strcasecmp(ai.c_str(), bi.c_str()) : -1);
    // b has no book, as with the catch-all ink, and a belongs to none of the three ranked books.
    // The tie makes InsertSorted pass over a, and the ranked books return -1 against such a b
    // above, so a node without a book ends up last in its level.
    if (bb.empty())
        return 0;
    if (bProcess || bWqz || bDesigner)
        return 1;
    // Same book on both sides, so the ink name decides.
    if (Same(ab, bb.c_str()))
        return strcasecmp(ai.c_str(), bi.c_str());
    return strcasecmp(ab.c_str(), bb.c_str());
}

// Builds the text key by which callers address a node: one segment per element from below
// contextElement_ down to node. An ink "Red" of book "B" with row name "R" directly under the root
// gives "<I", VT, "B", VT, "Red", VT, "R>". The root itself gives an empty string, which
// FindNodeByPath resolves back to the root. Because the names are part of the key, renaming an ink
// changes its ID and that of every ink below it.
std::string DGC_TCurvalloStrategy::MakePathId(DOMElement *node) const
{
    std::vector<DOMElement *> chain;
    // Climbs from the node towards the root, so the chain is collected in reverse and read
    // backwards below. The node type is checked before the cast because the parent of the top
    // element is the document, not an element.
    for (DOMElement *n = node; n && n != contextElement_;) {
        chain.push_back(n);
        DOMNode *p = n->getParentNode();
        n = p && p->getNodeType() == DOMNode::ELEMENT_NODE ? static_cast<DOMElement *>(p) : nullptr;
    }
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        // An element without attributes yields an empty segment, which FindNodeByPath does not
        // resolve.
        if (!(*it)->hasAttributes()) {
            path += "<>";
            continue;
        }
        path += std::string("<I") + kVT + GetAttributeText(*it, Vocab::kInkBookName) + kVT +
                GetAttributeText(*it, Vocab::kInkName) + kVT + GetAttributeText(*it, Vocab::kInkRowName) + ">";
    }
    return path;
}

// Inverse of MakePathId: takes one segment at a time off the front of the path and steps down to
// the child with those three names. An empty path returns contextElement_, which may be null. A
// malformed segment or a name without a match returns null.
DOMElement *DGC_TCurvalloStrategy::FindNodeByPath(const std::string &path) const
{
    DOMElement *node = contextElement_;
    std::string rest = path;
    while (node && rest.find('>') != std::string::npos) {
        const size_t lt = rest.find('<');
        if (lt == std::string::npos)
            return nullptr;
        size_t gt = rest.find('>', lt + 1);
        if (gt == std::string::npos)
            return nullptr;
        // A ">" inside a name: the segment then runs to the next "><" or the end.
        if (lt + 1 < rest.size() && rest[lt + 1] == 'I' && gt + 1 < rest.size() && rest[gt + 1] != '<') {
            // For an ink named "a>b" the first ">" is followed by "b" rather than "<", so it
            // cannot close the segment. The search then goes on to the next "><", or to the last
            // ">" when this is the final segment.
            const size_t next = rest.find("><", gt + 1);
            gt = next == std::string::npos ? rest.rfind('>') : next;
        }
        const std::string segment = rest.substr(lt + 1, gt - lt - 1);
        rest.erase(0, gt + 1);
        // Two characters, the letter and the first VT, are cut off next; this check keeps
        // substr(2) from throwing on a shorter segment.
        if (segment.size() < 2)
            return nullptr;
        const std::string names = segment.substr(2);
        // Two separators must remain to split book, ink and row name. The row name is whatever
        // follows the second one.
        const size_t t1 = names.find(kVT);
        const size_t t2 = t1 == std::string::npos ? std::string::npos : names.find(kVT, t1 + 1);
        if (t2 == std::string::npos)
            return nullptr;
        // A level holds either inks or a curve. If its first element is not an ink, there is
        // nothing further down that a segment could name.
        DOMElement *first = FirstChildElement(node);
        if (!first || ElementTag(first) != Vocab::kInk)
            return nullptr;
        node = FindChildBy3Attributes(node, Vocab::kInkBookName, names.substr(0, t1), Vocab::kInkName,
                                      names.substr(t1 + 1, t2 - t1 - 1), Vocab::kInkRowName, names.substr(t2 + 1));
    }
    return node;
}

// Shared failure exit of the path-based edits: reports the path and gives the -1 that the caller
// passes on.
int32_t DGC_TCurvalloStrategy::NotFound(const std::string &path) const
{
    ReportMessage(0, 2, "No matching node found for path ID: \"" + path + "\"");
    return -1;
}

// Lookup for the calls that name an ink directly instead of by path; it starts at contextElement_.
// A null name is treated as empty, so null and "" find the same ink. Returns null when there is no
// root.
DOMElement *DGC_TCurvalloStrategy::InkNode(const char *book, const char *ink, const char *general) const
{
    return contextElement_
               ? FindChildBy3Attributes(contextElement_, Vocab::kInkName, ink ? ink : "", Vocab::kInkBookName,
                                        book ? book : "", Vocab::kInkRowName, general ? general : "")
               : nullptr;
}

// The element belongs to document_ but has no parent and no curve yet. The caller must attach it
// and give it a curve element, NONE at the least.
DOMElement *DGC_TCurvalloStrategy::NewInk(const std::string &book, const std::string &ink, const std::string &general)
{
    DOMElement *e = document_->createElement(WideName(Vocab::kInk));
    SetAttributeText(e, Vocab::kInkName, ink.c_str());
    SetAttributeText(e, Vocab::kInkBookName, book.c_str());
    SetAttributeText(e, Vocab::kInkRowName, general.c_str());
    return e;
}

// Puts node before the first ink that sorts after it, or at the end if there is none. An ink that
// compares equal does not stop the search, so the new node goes behind it. The names must be set
// beforehand, since they decide the place, and a node already in the tree is taken out first by
// ChangeNode.
int32_t DGC_TCurvalloStrategy::InsertSorted(DOMElement *node, char letter, DOMElement *parent)
{
    if (letter != 'I')
        return -1;
    for (DOMElement *c : ChildElements(parent)) {
        if (ElementTag(c) == Vocab::kInk && CompareInkNodes(c, node) > 0) {
            parent->insertBefore(node, c);
            return 0;
        }
    }
    parent->appendChild(node);
    return 0;
}

// Removes an ink and keeps its level usable: the outcome depends on whether it is the last element
// there, whether it carries a curve and whether it is the catch-all ink. The catch-all can go only
// when it is alone and has no curve; otherwise kKeepOtherInks is returned and the tree stays
// unchanged.
int32_t DGC_TCurvalloStrategy::RemoveNode(const std::string &path)
{
    DOMElement *node = FindNodeByPath(path);
    // The second test separates the root from a missing tree: without a root both pointers are
    // null, and that case belongs to the not-found exit.
    if (node == contextElement_ && contextElement_) {
        ReportMessage(0, 2, "The root node cannot be removed");
        return -1;
    }
    if (!node)
        return NotFound(path);
    auto *parent = static_cast<DOMElement *>(node->getParentNode());
    if (ElementTag(node) != Vocab::kInk || !HasAttributeNamed(node, Vocab::kInkName))
        return -1;
    const bool otherInks = Same(GetAttributeText(node, Vocab::kInkName), Vocab::kOtherInks);
    // Last element of its level. What happens next depends on whether the ink holds anything other
    // than NONE.
    if (ChildElements(parent).size() == 1) {
        DOMElement *curve = FirstChildElement(node);
        if (curve && ElementTag(curve) != Vocab::kNONE) {
            // A curve directly below the strategy element would not be a valid file: the
            // last ink becomes the catch-all ink with the same curve, which serves every context.
            if (otherInks)
                return kKeepOtherInks;
            modified = 1;
            SetAttributeText(node, Vocab::kInkBookName, "");
            SetAttributeText(node, Vocab::kInkName, Vocab::kOtherInks);
            SetAttributeText(node, Vocab::kInkRowName, Vocab::kOtherInks);
            return LoadResources();
        }
        // Only NONE, or no element at all, is left below the ink. Its children move up to the
        // parent first, so NONE then stands directly in the level, which is the form InsertNode
        // expects for a level without inks.
        modified = 1;
        while (DOMNode *c = node->getFirstChild())
            parent->appendChild(node->removeChild(c));
        // Xerces refuses to release a node that still has a parent, so each deletion detaches
        // first and then releases.
        parent->removeChild(node)->release();
        return LoadResources();
    }
    // While other inks remain, the catch-all ink must stay to serve the contexts they do not
    // match.
    if (otherInks)
        return kKeepOtherInks;
    modified = 1;
    parent->removeChild(node)->release();
    return LoadResources();
}

// Deletes an ink by name without the catch-all handling of RemoveNode. A null contextElement_ is
// covered, since InkNode then returns null and the call ends with -1.
int32_t DGC_TCurvalloStrategy::RemoveInk(const char *book, const char *ink, const char *general)
{
    DOMElement *node = InkNode(book, ink, general);
    if (!node)
        return -1;
    contextElement_->removeChild(node)->release();
    CollectResources(contextElement_);
    modified = 1;
    return 0;
}

// Sets the basic curve of an ink and creates the ink if necessary. An existing Curvallo curve is
// changed in place and keeps its tag, so an advanced curve stays advanced with its keep and shape
// values. Use SetInkAdvancedCurve to set those as well.
int32_t DGC_TCurvalloStrategy::SetInkCurve(const char *book, const char *ink, const char *general, char series,
                                           int32_t midpoint, double minimum, double maximum)
{
    if (!contextElement_)
        return -1;
    DOMElement *node = InkNode(book, ink, general);
    DOMElement *curve = node ? FirstChildElement(node) : nullptr;
    if (curve && (ElementTag(curve) == Vocab::kCVCurve || ElementTag(curve) == Vocab::kCVCurveAdv)) {
        SetBasicAttributes(curve, series, midpoint, minimum, maximum, false);
    } else {
        // A new ink, or one without a Curvallo curve: it gets a new "CVCurve".
        if (!node) {
            node = NewInk(book ? book : "", ink ? ink : "", general ? general : "");
            contextElement_->appendChild(node);
        } else if (curve) {
            // The ink holds something other than a Curvallo curve, for instance NONE. It has to go
            // first, or the ink would end up with two curve elements.
            node->removeChild(curve)->release();
        }
        DOMElement *c = document_->createElement(WideName(Vocab::kCVCurve));
        SetBasicAttributes(c, series, midpoint, minimum, maximum, true);
        node->appendChild(c);
    }
    // Run after the tree change, so that the resources are gathered from the new state.
    CollectResources(contextElement_);
    modified = 1;
    return 0;
}

// Unlike SetInkCurve, this replaces whatever element the ink held instead of editing it, so all
// eight attributes are created anew and nothing of the old curve survives.
int32_t DGC_TCurvalloStrategy::SetInkAdvancedCurve(const char *book, const char *ink, const char *general, char series,
                                                   int32_t midpoint, double minimum, double maximum, double keep0,
                                                   int32_t shapeHL, double keep100, int32_t shapeSH)
{
    if (!contextElement_)
        return -1;
    DOMElement *node = InkNode(book, ink, general);
    if (!node) {
        node = NewInk(book ? book : "", ink ? ink : "", general ? general : "");
        contextElement_->appendChild(node);
    }
    // The ink's curve becomes an advanced curve with all eight values given.
    if (DOMElement *old = FirstChildElement(node))
        node->removeChild(old)->release();
    DOMElement *c = document_->createElement(WideName(Vocab::kCVCurveAdv));
    SetBasicAttributes(c, series, midpoint, minimum, maximum, true);
    SetAdvancedAttributes(c, keep0, shapeHL, keep100, shapeSH);
    node->appendChild(c);
    CollectResources(contextElement_);
    modified = 1;
    return 0;
}

// Gives the ink the NONE element in place of its curve. An ink that does not exist yet is created,
// so the call also serves to add an ink without a curve.
int32_t DGC_TCurvalloStrategy::SetInkNoCurve(const char *book, const char *ink, const char *general)
{
    if (!contextElement_)
        return -1;
    DOMElement *node = InkNode(book, ink, general);
    if (node) {
        if (DOMElement *old = FirstChildElement(node))
            node->removeChild(old)->release();
    } else {
        node = NewInk(book ? book : "", ink ? ink : "", general ? general : "");
        contextElement_->appendChild(node);
    }
    node->appendChild(document_->createElement(WideName(Vocab::kNONE)));
    modified = 1;
    return 0;
}

// Adds an ink in one of three ways. If path names an ink, the new one becomes its sibling with a
// copy of its content. If path names a level that already has inks, the new one joins them with
// NONE. Otherwise it becomes the first ink of that level and takes over its curve. newPath, if
// given, receives the ID of the new ink.
int32_t DGC_TCurvalloStrategy::InsertNode(const std::string &path, char letter, const std::string &bookIn,
                                          const std::string &inkIn, const std::string &generalIn, std::string *newPath)
{
    DOMElement *node = FindNodeByPath(path);
    if (!node)
        return NotFound(path);
    modified = 1;
    std::string book = bookIn, ink = inkIn, general = generalIn;
    // An ink needs some name to be addressed by. A second insertion without names in the same
    // level meets this same name again and is refused as a duplicate.
    if (letter == 'I' && book.empty() && ink.empty() && general.empty())
        ink = general = Vocab::kUndefined;
    DOMElement *first = FirstChildElement(node);
    const bool sibling = letter == 'I' && ElementTag(node) == Vocab::kInk;
    const bool child = letter == 'I' && first && ElementTag(first) == Vocab::kInk;
    if (sibling || child) {
        auto *parent = sibling ? static_cast<DOMElement *>(node->getParentNode()) : node;
        // The three names together form the key within a level; two inks with equal names would
        // share one path ID, and FindNodeByPath could not tell them apart.
        if (FindChildBy3Attributes(parent, Vocab::kInkBookName, book, Vocab::kInkName, ink, Vocab::kInkRowName,
                                   general)) {
            ReportMessage(0, 2, "No insertion of duplicate node allowed");
            return kDuplicate;
        }
        DOMElement *fresh;
        if (sibling) {
            // The deep copy brings the curve along, and with it the old names, which are
            // overwritten before sorting.
            fresh = static_cast<DOMElement *>(node->cloneNode(true));
        } else {
            fresh = document_->createElement(WideName(Vocab::kInk));
            fresh->appendChild(document_->createElement(WideName(Vocab::kNONE)));
        }
        SetAttributeText(fresh, Vocab::kInkBookName, book.c_str());
        SetAttributeText(fresh, Vocab::kInkName, ink.c_str());
        SetAttributeText(fresh, Vocab::kInkRowName, general.c_str());
        SetAttributeText(fresh, Vocab::kIsExpanded, Vocab::kTrue);
        InsertSorted(fresh, 'I', parent);
        // MakePathId climbs the parents, so it gives the full path only once the ink is in the
        // tree.
        if (newPath)
            *newPath = MakePathId(fresh);
        return LoadResources();
    }
    if (letter != 'I')
        return -1;
    // The first ink of a level takes over the level's curve (or NONE when it has none), so
    // that it holds exactly one curve element.
    DOMElement *fresh = document_->createElement(WideName(Vocab::kInk));
    SetAttributeText(fresh, Vocab::kInkBookName, book.c_str());
    SetAttributeText(fresh, Vocab::kInkName, ink.c_str());
    SetAttributeText(fresh, Vocab::kInkRowName, general.c_str());
    SetAttributeText(fresh, Vocab::kIsExpanded, Vocab::kTrue);
    // Every child node moves, text included, but only an element counts as a curve. A level
    // holding nothing but whitespace therefore still gets NONE.
    bool moved = false;
    while (DOMNode *c = node->getFirstChild()) {
        moved = moved || c->getNodeType() == DOMNode::ELEMENT_NODE;
        fresh->appendChild(node->removeChild(c));
    }
    if (!moved)
        fresh->appendChild(document_->createElement(WideName(Vocab::kNONE)));
    node->appendChild(fresh);
    if (newPath)
        *newPath = MakePathId(fresh);
    // Once a level has inks it also needs the catch-all, which gets a copy of the same curve, so
    // contexts that the new ink does not match keep the curve they had. If the new ink is itself
    // the catch-all, no second one is made.
    if (!Same(ink, Vocab::kOtherInks)) {
        auto *other = static_cast<DOMElement *>(fresh->cloneNode(true));
        SetAttributeText(other, Vocab::kInkBookName, "");
        SetAttributeText(other, Vocab::kInkName, Vocab::kOtherInks);
        SetAttributeText(other, Vocab::kInkRowName, Vocab::kOtherInks);
        SetAttributeText(other, Vocab::kIsExpanded, Vocab::kTrue);
        InsertSorted(other, 'I', node);
    }
    return 0;
}

// Makes the curve below owner match a curve name: an empty name or kNoneKey puts NONE in place of
// a curve, any other name is split into its attributes. The name is parsed before anything is
// removed, so an invalid one leaves the old curve in place. c may be released here and must not be
// used by the caller afterwards.
int32_t DGC_TCurvalloStrategy::ApplyCurveName(DOMElement *owner, DOMElement *c, const std::string &name)
{
    const std::string t = ElementTag(c);
    if ((name.empty() || name == Vocab::kNoneKey) && t != Vocab::kNONE) {
        owner->removeChild(c)->release();
        owner->appendChild(document_->createElement(WideName(Vocab::kNONE)));
        return 0;
    }
    NameParts parts;
    const int32_t rc = SplitAdvancedCurvalloName(name.c_str(), &parts);
    if (rc < 0) {
        ReportMessage(0, 2, "Invalid Curvallo curve attributes");
        return rc;
    }
    // A result of 1 means the name carries the keep and shape values; the other non-negative
    // results lead to the basic element.
    const char *want = rc == 1 ? Vocab::kCVCurveAdv : Vocab::kCVCurve;
    // With the right tag already there, the element is kept and only its existing attributes are
    // overwritten. Otherwise a new one is built and attached once it is complete.
    const bool keep = t == want;
    DOMElement *e = c;
    if (!keep) {
        owner->removeChild(c)->release();
        e = document_->createElement(WideName(want));
    }
    auto put = [&](const char *n, const std::string &v) {
        if (keep)
            Overwrite(e, n, v);
        else
            SetAttributeText(e, n, v.c_str());
    };
    put(Vocab::kSeries, parts.series);
    put(Vocab::kMidpoint, parts.midpoint);
    put(Vocab::kMinimum, parts.minimum);
    put(Vocab::kMaximum, parts.maximum);
    if (rc == 1) {
        put(Vocab::kKeep0, parts.keep0);
        put(Vocab::kShapeHL, parts.shapeHL);
        put(Vocab::kKeep100, parts.keep100);
        put(Vocab::kShapeSH, parts.shapeSH);
    }
    if (!keep)
        owner->appendChild(e);
    return 0;
}

// Renames an ink, moves it to its new place in the order and sets its curve. For the root, the
// names are ignored and only the curve is set.
int32_t DGC_TCurvalloStrategy::ChangeNode(const std::string &path, const std::string &book, const std::string &ink,
                                          const std::string &general, const std::string &curveName,
                                          std::string *newPath)
{
    DOMElement *node = FindNodeByPath(path);
    if (!node)
        return NotFound(path);
    modified = 1;
    if (node == contextElement_) {
        DOMElement *c = FirstChildElement(node);
        if (!c) {
            ReportMessage(0, 2, "Corrupt strategy tree structure");
            return -1;
        }
        if (newPath)
            newPath->clear();
        // The root holds inks or another kind of element, so there is no Curvallo curve to set,
        // and that is not an error.
        if (!IsCurve(ElementTag(c)))
            return 0;
        const int32_t rc = ApplyCurveName(node, c, curveName);
        return rc < 0 ? rc : LoadResources();
    }
    if (ElementTag(node) != Vocab::kInk) {
        ReportMessage(0, 2, "A node of element type: \"" + ElementTag(node) + "\" not supported for Curvallo curves");
        return -1;
    }
    auto *parent = static_cast<DOMElement *>(node->getParentNode());
    DOMElement *d =
        FindChildBy3Attributes(parent, Vocab::kInkBookName, book, Vocab::kInkName, ink, Vocab::kInkRowName, general);
    // Finding the node itself is fine: the names are unchanged and only the curve is being edited.
    if (d && d != node) {
        ReportMessage(0, 2, "A node with these values already exists");
        return kDuplicate;
    }
    // The attributes are checked before the node leaves its place, so a failure loses nothing.
    if (!node->hasAttributes()) {
        ReportMessage(0, 2, "Corrupt file - Node has no attributes");
        return -1;
    }
    for (const char *n : {Vocab::kInkBookName, Vocab::kInkName, Vocab::kInkRowName}) {
        if (!HasAttributeNamed(node, n)) {
            ReportMessage(0, 2, "Corrupt file - could not replace 1st attribute");
            return -1;
        }
    }
    // The order depends on the names, so the node is taken out, renamed and sorted in again. It is
    // not released, because the same element goes back into the tree.
    parent->removeChild(node);
    Overwrite(node, Vocab::kInkBookName, book);
    Overwrite(node, Vocab::kInkName, ink);
    Overwrite(node, Vocab::kInkRowName, general);
    InsertSorted(node, 'I', parent);
    DOMElement *c = FirstChildElement(node);
    if (!c) {
        ReportMessage(0, 2, "Corrupt strategy tree structure");
        return -1;
    }
    int32_t r = 0;
    if (IsCurve(ElementTag(c))) {
        r = ApplyCurveName(node, c, curveName);
        if (r < 0)
            return r;
        r = LoadResources();
    }
    // Renaming may have turned the catch-all into an ordinary ink. The level is searched for one
    // with an empty book and both names equal to kOtherInks, and if there is none, a new one with
    // NONE is appended.
    bool haveOther = false;
    for (DOMElement *k : ChildElements(parent))
        if (ElementTag(k) == Vocab::kInk && GetAttributeText(k, Vocab::kInkBookName).empty() &&
            Same(GetAttributeText(k, Vocab::kInkName), Vocab::kOtherInks) &&
            Same(GetAttributeText(k, Vocab::kInkRowName), Vocab::kOtherInks))
            haveOther = true;
    if (!haveOther) {
        DOMElement *other = NewInk("", Vocab::kOtherInks, Vocab::kOtherInks);
        SetAttributeText(other, Vocab::kIsExpanded, Vocab::kTrue);
        other->appendChild(document_->createElement(WideName(Vocab::kNONE)));
        parent->appendChild(other);
    }
    // The ID has to be built after the rename, since the old path no longer finds this ink.
    if (newPath)
        *newPath = MakePathId(node);
    return r;
}

// Any non-zero value means expanded. An empty path addresses the root. The state is stored in the
// tree itself, hence the modified mark.
int32_t DGC_TCurvalloStrategy::SetNodeExpanded(const std::string &path, int32_t expanded)
{
    DOMElement *node = FindNodeByPath(path);
    if (!node)
        return NotFound(path);
    modified = 1;
    SetAttributeText(node, Vocab::kIsExpanded, expanded ? Vocab::kTrue : Vocab::kFalse);
    return 0;
}

// Fills in the part of the record shared by the root and the inks. If the first element is a curve
// or NONE, the record gets its name and childCount stays 0. Otherwise the name is empty and
// childCount is the number of child elements, so a level with three inks reports 3.
void DGC_TCurvalloStrategy::FillCurveInfo(DOMElement *node, NodeInfo *info)
{
    DOMElement *c = FirstChildElement(node);
    const std::string t = c ? ElementTag(c) : std::string();
    std::string name;
    bool loaded = false;
    info->childCount = 0;
    if (t == Vocab::kDgc || t == Vocab::kCVCurve || t == Vocab::kCVCurveAdv || t == Vocab::kNONE) {
        name = t == Vocab::kNONE ? std::string(Vocab::kNoneKey) : GetCurveName(c);
        auto it = curves_.find(name);
        // An entry in curves_ is not enough; it must also hold a curve. The lookup uses the full
        // name, while the copy in the record may be cut to its buffer.
        loaded = it != curves_.end() && it->second;
    } else {
        info->childCount = static_cast<int32_t>(ChildElements(node).size());
    }
    std::snprintf(info->curveName, sizeof info->curveName, "%s", name.c_str());
    std::snprintf(info->loaded, sizeof info->loaded, "%s", loaded ? Vocab::kTrue : Vocab::kFalse);
}

// Without a tree this still succeeds, with a default record of type 'T', so a caller can show an
// empty root.
int32_t DGC_TCurvalloStrategy::GetRootInfo(NodeInfo *info)
{
    if (!info)
        return -1;
    *info = NodeInfo();
    info->type = 'T';
    if (!contextElement_)
        return 0;
    const std::string e = GetAttributeText(contextElement_, Vocab::kIsExpanded);
    // No stored state counts as expanded.
    std::snprintf(info->expanded, sizeof info->expanded, "%s", e.empty() ? Vocab::kTrue : e.c_str());
    FillCurveInfo(contextElement_, info);
    return 0;
}

// Reads one child of a level for callers that walk the tree by index. The index starts at 0 and
// counts elements only. The checks all come before the record is written, so on -1 the caller's
// record is unchanged.
int32_t DGC_TCurvalloStrategy::GetChildInfo(const std::string &parentPath, int32_t index, NodeInfo *info)
{
    DOMElement *parent = info && index >= 0 ? FindNodeByPath(parentPath) : nullptr;
    if (!parent)
        return -1;
    const auto kids = ChildElements(parent);
    if (static_cast<size_t>(index) >= kids.size())
        return -1;
    DOMElement *child = kids[static_cast<size_t>(index)];
    if (ElementTag(child) != Vocab::kInk || !child->hasAttributes())
        return -1;
    const std::string path = MakePathId(child);
    // The comparison is >= because the terminating zero needs a place too. A shortened ID would
    // not lead FindNodeByPath back to this ink, so the call fails instead; the names below are for
    // display and may be cut.
    if (path.size() >= sizeof info->pathId)
        return -1; // the record cannot hold the whole path ID
    *info = NodeInfo();
    info->type = 'I';
    std::snprintf(info->pathId, sizeof info->pathId, "%s", path.c_str());
    std::snprintf(info->value1, sizeof info->value1, "%s", GetAttributeText(child, Vocab::kInkBookName).c_str());
    std::snprintf(info->value2, sizeof info->value2, "%s", GetAttributeText(child, Vocab::kInkName).c_str());
    std::snprintf(info->value3, sizeof info->value3, "%s", GetAttributeText(child, Vocab::kInkRowName).c_str());
    const std::string e = GetAttributeText(child, Vocab::kIsExpanded);
    std::snprintf(info->expanded, sizeof info->expanded, "%s", e.empty() ? Vocab::kTrue : e.c_str());
    FillCurveInfo(child, info);
    return 0;
}

} // namespace CCurve
