// Tonewright strategy: reading, curve loading and selection by context.
#include "ccurve_twpro.h"

#include "ccurve_dgc.h"
#include "ccurve_lib.h"
#include "ccurve_messages.h"
#include "ccurve_resource.h"
#include "ccurve_dud.h"
#include "ccurve_scrdgc.h"
#include "ccurve_vocab.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <strings.h>
#include <new>
#include <vector>

namespace CCurve {

namespace {

bool SameNoCase(const std::string &a, const std::string &b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

std::string Quoted(const std::string &s) { return "\"" + s + "\""; }

// Yields a value for each child so that a vector filled from it keeps the same indices as the
// child list. "45" gives 45.0. Where other attributes exist but this one is absent, the empty text
// gives 0.0, since atof returns 0 when it finds no number.
double NumberOr(const DOMElement *e, const char *name)
{
    // Children without attributes are skipped; an absent attribute reads as the empty text.
    if (!e->hasAttributes())
        return NAN;
    return std::atof(GetAttributeText(e, name).c_str());
}

} // namespace

namespace {

std::string Today()
{
    char date[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(date, sizeof date, Vocab::kDatePattern, &local);
    return date;
}

// Converts on construction into its own buffer of 255 units. As a temporary it lives to the end of
// the full expression, which covers the Xerces call it is passed to. The pointer from the
// conversion must not be kept beyond that.
struct WideText {
    XMLCh buf[255];
    explicit WideText(const char *t) { ToWideText(buf, t, 255); }
    operator const XMLCh *() const { return buf; }
};

} // namespace

// Builds the smallest usable strategy: a versioned root, the administration block, and a top node
// with one NONE leaf. With that leaf in place SelectLeaf has an answer for every context before a
// real level exists.
void DGC_TTWProStrategy::CreateDocument()
{
    xercesc::DOMImplementation *impl = xercesc::DOMImplementationRegistry::getDOMImplementation(WideText("Core"));
    AdoptDocument(impl->createDocument(nullptr, WideText(Vocab::kColDgcXml), nullptr));
    // AdoptDocument comes first because document_ and rootElement_ are used from here on.
    DOMDocument *d = document_;
    rootElement_->setAttribute(WideText(Vocab::kVersion), WideText(Vocab::kFormatVersion));
    DOMElement *admin = d->createElement(WideText(Vocab::kAdministration));
    DOMElement *created = d->createElement(WideText(Vocab::kCreationDate));
    created->appendChild(d->createTextNode(WideText(Today().c_str())));
    admin->appendChild(created);
    admin->appendChild(d->createElement(WideText(Vocab::kModificationDate)));
    DOMElement *note = d->createElement(WideText(Vocab::kAnnotation));
    note->appendChild(d->createTextNode(WideText("")));
    admin->appendChild(note);
    rootElement_->appendChild(admin);
    top_ = d->createElement(WideText(Vocab::kColDgc));
    top_->setAttribute(WideText(Vocab::kIsExpanded), WideText(Vocab::kTrue));
    top_->appendChild(d->createElement(WideText(Vocab::kNONE)));
    rootElement_->appendChild(top_);
}

DGC_TTWProStrategy::DGC_TTWProStrategy(CCurve_TLib *lib) : TXMLStrategyBase(lib, Vocab::kColDgcXml)
{
    major_ = 1;
    minor_ = 0;
    try {
        // An exception from Xerces does not leave the constructor. The object exists with status
        // kParseFailed and no resources loaded, so callers have to look at the status.
        CreateDocument();
    } catch (...) {
        status = kParseFailed;
        return;
    }
    const int32_t rc = LoadResources();
    if (rc < 0) {
        status = rc;
        if (lib_)
            lib_->SetLastError(rc);
    }
    modified = 0;
}

DGC_TTWProStrategy::DGC_TTWProStrategy(const DGC_TScrDGC &screenSet, CCurve_TLib *lib)
    : TXMLStrategyBase(lib, Vocab::kColDgcXml)
{
    major_ = 1;
    minor_ = 0;
    try {
        CreateDocument();
        // The order matters: the conversion needs the top_ made by CreateDocument, and
        // LoadResources below reads the names from the finished tree.
        ConvertScreenDGC(screenSet);
    } catch (...) {
        status = kParseFailed;
        return;
    }
    const int32_t rc = LoadResources();
    if (rc < 0) {
        status = rc;
        if (lib_)
            lib_->SetLastError(rc);
    }
    // A converted strategy starts as modified, unlike a newly created one, because its content
    // came from the screen set.
    modified = 1;
}

namespace {

// A node with exactly one element child takes that child's children in its place.
void Collapse(DOMElement *node)
{
    // The lone child must be a level node. A leaf has no children to hand up, so it would just
    // vanish. With no child or several, nothing changes.
    std::vector<DOMElement *> kids = ChildElements(node);
    if (kids.size() != 1)
        return;
    DOMElement *only = kids[0];
    // The grandchildren are moved before the release, because release() frees everything still
    // below the node.
    while (DOMNode *c = only->getFirstChild())
        node->appendChild(only->removeChild(c));
    node->removeChild(only)->release();
}

} // namespace

// Turns the flat entry list into a tree of dot shape, ruling, angle and, where needed, CT/LW, then
// removes levels that offer no choice. The entries must come grouped by shape and then by ruling,
// since a new node opens whenever the value changes. Example: ROUND 150 with angles 45 and 75
// loses its ruling level and keeps two angles. ELLIPSE 150 with angle 45 alone becomes a dot shape
// with the leaf directly below it.
void DGC_TTWProStrategy::ConvertScreenDGC(const DGC_TScrDGC &screenSet)
{
    const auto &entries = screenSet.Entries();
    if (entries.empty() || !top_)
        return;
    DOMDocument *d = document_;
    // Clears the placeholder NONE leaf. The loop runs over the list returned by ChildElements, so
    // removing nodes does not disturb it.
    for (DOMElement *c : ChildElements(top_))
        top_->removeChild(c)->release();
    auto element = [&](const char *tag, const char *attribute, const std::string &value) {
        DOMElement *e = d->createElement(WideText(tag));
        if (attribute)
            e->setAttribute(WideText(attribute), WideText(value.c_str()));
        e->setAttribute(WideText(Vocab::kIsExpanded), WideText(Vocab::kTrue));
        return e;
    };
    // The name "none", in exactly this lower case, becomes a NONE element. Any other name becomes
    // a file reference, so "abc" is stored as "abc.dgc".
    auto leaf = [&](const std::string &name) {
        if (name == "none")
            return d->createElement(WideText(Vocab::kNONE));
        DOMElement *e = d->createElement(WideText(Vocab::kDgc));
        e->setAttribute(WideText(Vocab::kFileName), WideText((name + ".dgc").c_str()));
        return e;
    };
    bool haveDefault = false;
    size_t i = 0;
    while (i < entries.size()) {
        const std::string shape = entries[i].dotShape;
        std::string label = shape;
        // The entry "def" serves all shapes not listed. It must carry exactly the kOtherDotshapes
        // text, because SelectDotShape compares that name with case.
        if (SameNoCase(shape, "def")) {
            label = Vocab::kOtherDotshapes;
            haveDefault = true;
        } else {
            for (char &ch : label)
                if (ch >= 'a' && ch <= 'z')
                    ch = static_cast<char>(ch - 'a' + 'A');
        }
        DOMElement *dot = element(Vocab::kDotshape, Vocab::kName, label);
        top_->appendChild(dot);
        // The comparison uses the original shape, not the relabelled text, or "def" would never
        // match its own entries. The entry at i matches on entry to both inner loops, so i moves
        // forward in every round.
        while (i < entries.size() && SameNoCase(entries[i].dotShape, shape)) {
            const int32_t ruling = entries[i].ruling;
            DOMElement *lpi = element(Vocab::kScreenRuling, Vocab::kLpi, std::to_string(ruling));
            dot->appendChild(lpi);
            while (i < entries.size() && SameNoCase(entries[i].dotShape, shape) && entries[i].ruling == ruling) {
                const auto &e = entries[i];
                DOMElement *angle = element(Vocab::kScreenAngle, Vocab::kDegrees, std::to_string(e.angle));
                lpi->appendChild(angle);
                // Equal names for CT and LW need a single leaf. Leaving out the level also means
                // that the context need not state the kind of graphic data here.
                if (!SameNoCase(e.ctName, e.lwName)) {
                    DOMElement *ct = element(Vocab::kCtLw, Vocab::kValue, Vocab::kCT);
                    ct->appendChild(leaf(e.ctName));
                    DOMElement *lw = element(Vocab::kCtLw, Vocab::kValue, Vocab::kLW);
                    lw->appendChild(leaf(e.lwName));
                    angle->appendChild(ct);
                    angle->appendChild(lw);
                } else {
                    angle->appendChild(leaf(e.ctName));
                }
                ++i;
            }
            // Collapsing runs from the bottom up: a ruling is reduced before its dot shape, so
            // that a leaf can rise through several levels in turn.
            Collapse(lpi);
        }
        Collapse(dot);
    }
    // With one shape in the set the dot shape level goes as well, whatever the shape is called,
    // and its curves then apply to every dot shape.
    if (ChildElements(top_).size() == 1) {
        Collapse(top_);
    } else if (!haveDefault) {
        // Several shapes without a default would leave other shapes unanswered. A deep copy of the
        // first shape is added under the catch-all name, and the first shape itself stays in
        // place.
        const std::vector<DOMElement *> kids = ChildElements(top_);
        if (!kids.empty()) {
            auto *copy = static_cast<DOMElement *>(kids[0]->cloneNode(true));
            copy->setAttribute(WideText(Vocab::kName), WideText(Vocab::kOtherDotshapes));
            copy->setAttribute(WideText(Vocab::kIsExpanded), WideText(Vocab::kTrue));
            top_->appendChild(copy);
        }
    }
    modified = 1;
}

// Saves each curve of the DUD strategy as its own file and builds an ink level that refers to
// these files. With base "job", the entry "Cyan" is first named "job_Cyan.dgc". A failure ends the
// import at once; files already written and nodes already inserted remain.
int32_t DGC_TTWProStrategy::ImportDUDStrategy(const DGC_TTEDStrategy &dud, const std::string &base)
{
    if (!top_ || !document_)
        return -1;
    auto fail = [&](int32_t rc) {
        if (lib_)
            lib_->SetLastError(rc);
        return rc;
    };
    // The vertical tab separates the parts of the node path put together by hand at the end.
    const std::string vt(1, '\x0B');
    std::string catchAll = Vocab::kNoneKey;
    bool anyInk = false;
    for (const auto &entry : dud.Curves()) {
        const std::string &s = entry.first;
        std::string file = base + "_" + s + ".dgc";
        if (entry.second) {
            // This resource object lasts for this block only. What remains is the saved file and
            // the name that goes into the tree.
            CCurve_TResource copy(*entry.second);
            if (copy.GetCurve() && copy.GetCurve()->GetKind() == kKindDGC)
                static_cast<DGC_TDGC *>(copy.GetCurve())->SetForm(DGC_TDGC::kBinaryForm);
            const int32_t rc = copy.Save(file.c_str());
            if (rc != 0)
                return fail(rc);
            // The name is read back after saving, so the tree holds what the resource reports and
            // not the text composed above.
            file = copy.GetName();
        } else {
            // An ink without a curve still gets its node, with the none key as its file, so it
            // does not fall through to the catch-all.
            file = Vocab::kNoneKey;
        }
        // The curve for all separations is only remembered here, since the catch-all node it
        // belongs to need not exist yet.
        if (SameNoCase(s, Vocab::kAll)) {
            catchAll = file;
            continue;
        }
        const bool process = SameNoCase(s, Vocab::kCyan) || SameNoCase(s, Vocab::kMagenta) ||
                             SameNoCase(s, Vocab::kYellow) || SameNoCase(s, "Black");
        // The book matters later: SelectInk matches book and ink together, and when the context
        // names no book it tries the designer book only.
        const std::string book = process ? Vocab::kProcessBook : Vocab::kDesignerBook;
        std::string path;
        int32_t rc = InsertNode("", 'I', book, s, "", &path);
        if (rc == 0)
            rc = SetNodeDgc(path, book, s, "", file, nullptr);
        if (rc != 0)
            return fail(rc);
        anyInk = true;
    }
    // The catch-all ink node, made with the first ink level, takes the curve of all
    // separations. A DUD strategy whose only curve is that one makes no ink level: its curve
    // becomes the leaf of the top node, so that it is not lost. One without any curve has no
    // catch-all node to set, and the import fails.
    const bool onlyAll = !anyInk && catchAll != Vocab::kNoneKey;
    // If inks were added but no curve for all separations was found, catchAll still holds the none
    // key and the catch-all node is set to that.
    const int32_t rc =
        onlyAll ? ChangeNode("", "", "", "", Vocab::kDgc, {catchAll}, nullptr)
                : SetNodeDgc("<I" + vt + vt + Vocab::kOtherInks + ">", "", Vocab::kOtherInks, "", catchAll, nullptr);
    if (rc != 0 && lib_)
        lib_->SetLastError(rc);
    return rc;
}

DGC_TTWProStrategy::DGC_TTWProStrategy(const DGC_TTWProStrategy &other) : TXMLStrategyBase(other)
{
    // The base made a deep copy of the document.
    if (other.document_ && !document_)
        return;
    // top_ and the name tables must refer to this object's own tree, so they are found again here
    // instead of being taken from the other object.
    if (rootElement_) {
        top_ = FindFirstElement(rootElement_, Vocab::kColDgc);
        CollectNames(rootElement_);
    }
    // File curves are copied from the resources the other strategy has loaded. An entry stays null
    // if the other one had no curve or if memory ran out, and lookups then return null.
    for (auto &e : dgc_) {
        auto it = other.dgc_.find(e.first);
        if (it != other.dgc_.end() && it->second)
            e.second = new (std::nothrow) CCurve_TResource(*it->second);
    }
    // Curvallo curves are described by their names: loaded now, so the copy answers at once.
    for (auto *table : {&cv_, &sets_}) {
        for (auto &e : *table) {
            auto *res = new (std::nothrow) CCurve_TResource(lib_, e.first.c_str(), false);
            // Same rule as in LoadResources: a missing reference is tolerated, any other negative
            // status drops the resource.
            if (res && res->Status() < 0 && res->Status() != kRefMissing) {
                delete res;
                res = nullptr;
            }
            e.second = res;
        }
    }
    modified = 1;
}

DGC_TTWProStrategy::DGC_TTWProStrategy(const char *text, size_t length, CCurve_TLib *lib)
    : TXMLStrategyBase(lib, Vocab::kColDgcXml)
{
    major_ = 1;
    minor_ = 0;
    xml_ = ParseCurveXml(text, length, true);
    if (!xml_.document || !xml_.document->getDocumentElement()) {
        // The XML strategy base's report of a file that does not parse.
        std::string error = xml_.firstError;
        if (error.size() > 255)
            error.resize(255);
        ReportMessage(0, 2,
                      error.empty() ? std::string("Unknown error while parsing XML file")
                                    : "Error while parsing XML file: " + error);
        status = kParseFailed;
        xml_.document = nullptr;
        return;
    }
    // The parsed document belongs to its parser (kept in xml_).
    document_ = xml_.document;
    if (lib_ && lib_->GetLastError() != 0)
        return;
    rootElement_ = document_->getDocumentElement();
    const std::string version = GetAttributeText(rootElement_, Vocab::kVersion);
    // Without a version attribute the format counts as 1.0. "1.2" reads as major 1, minor 2, and
    // "2" as major 2, minor 0, because sscanf leaves the unread number at its initial zero.
    if (!version.empty()) {
        unsigned major = 0, minor = 0;
        std::sscanf(version.c_str(), "%u.%u", &major, &minor);
        major_ = static_cast<int32_t>(major);
        minor_ = static_cast<int32_t>(minor);
        const std::string v = std::to_string(major) + "." + std::to_string(minor);
        // A higher major version ends the setup before top_ is looked up and before any curve is
        // loaded.
        if (major > 1) {
            ReportMessage(0, 2,
                          "Version of the strategy file (version " + v +
                              ") is higher than the version this software can handle (version 1.0).");
            status = kVersionTooNew;
            if (lib_)
                lib_->SetLastError(status);
            return;
        }
        if (minor != 0) {
            ReportMessage(0, 0,
                          "Minor version of the DGC strategy file (version " + v +
                              ") is higher than the current version of the software (version 1.0).");
            ReportMessage(0, 0, "This higher version is compatible and should give correct output.");
            // This is a warning status: loading continues. If LoadResources then fails, its code
            // replaces this one.
            status = kMinorNewer;
            if (lib_)
                lib_->SetLastError(status);
        }
    }
    top_ = FindFirstElement(rootElement_, Vocab::kColDgc);
    const int32_t rc = LoadResources();
    if (rc < 0) {
        status = rc;
        if (lib_)
            lib_->SetLastError(rc);
    }
    modified = 0;
}

DGC_TTWProStrategy::~DGC_TTWProStrategy()
{
    // The base releases a document made or copied here.
    ReleaseResources();
}

size_t DGC_TTWProStrategy::GetDocTypeLength() const { return Vocab::TonewrightDtdLength(); }

// Writes exactly GetDocTypeLength() bytes and adds no terminator, so the caller must provide at
// least that much room. A null buffer is ignored.
void DGC_TTWProStrategy::CopyDocType(char *buffer) const
{
    if (buffer)
        std::memcpy(buffer, Vocab::TonewrightDtd(), Vocab::TonewrightDtdLength());
}

// Replaces the annotation; null counts as empty text and clears it. The annotation element must
// already exist, as it is not created here.
int32_t DGC_TTWProStrategy::SetAnnotation(const char *text)
{
    DOMElement *a = rootElement_ ? FindFirstElement(rootElement_, Vocab::kAnnotation) : nullptr;
    if (!a) {
        ReportMessage(0, 2, "Unable to set the annotation text (XML element does not exist)");
        return -1;
    }
    modified = 1;
    const char *t = text ? text : "";
    XMLCh wide[255];
    ToWideText(wide, t, 255);
    // Non-empty input with an empty wide result is how a text that does not fit the 255 units is
    // recognised.
    if (*t && wide[0] == 0) {
        ReportMessage(0, 2, "Unable to set the annotation text (too long)");
        return -1;
    }
    // An existing text node is overwritten rather than joined by a second one, so that reading the
    // first text returns the new annotation.
    DOMNode *first = a->getFirstChild();
    if (first && first->getNodeType() == DOMNode::TEXT_NODE)
        first->setNodeValue(wide);
    else
        a->appendChild(a->getOwnerDocument()->createTextNode(wide));
    return 0;
}

// The tables own their resources, so pointers obtained from GetContextResource become invalid
// here, and therefore also at each LoadResources. Entries without a curve are null, which delete
// accepts.
void DGC_TTWProStrategy::ReleaseResources()
{
    for (auto *table : {&dgc_, &cv_, &sets_}) {
        for (auto &e : *table)
            delete e.second;
        table->clear();
    }
}

// Walks the tree and enters each leaf's name with a null resource, to be filled in later. emplace
// keeps an existing entry, so leaves with the same name share one resource. Elements that are not
// leaves are searched recursively.
void DGC_TTWProStrategy::CollectNames(DOMElement *node)
{
    for (DOMElement *c : ChildElements(node)) {
        const std::string t = ElementTag(c);
        if (t == Vocab::kDgc)
            dgc_.emplace(GetAttributeText(c, Vocab::kFileName), nullptr);
        else if (t == Vocab::kCVCurve)
            cv_.emplace(CurvalloLeafName(GetAttributeText(c, Vocab::kSeries), GetAttributeText(c, Vocab::kMidpoint),
                                         GetAttributeText(c, Vocab::kMinimum), GetAttributeText(c, Vocab::kMaximum),
                                         GetAttributeText(c, Vocab::kKeep0), GetAttributeText(c, Vocab::kShapeHL),
                                         GetAttributeText(c, Vocab::kKeep100), GetAttributeText(c, Vocab::kShapeSH)),
                        nullptr);
        else if (t == Vocab::kCVCurveSet)
            sets_.emplace(GetAttributeText(c, Vocab::kFileName), nullptr);
        else if (t == Vocab::kNONE)
            dgc_.emplace(Vocab::kNoneKey, nullptr);
        else
            CollectNames(c);
    }
}

// Rebuilds all three tables from the current tree. Returns 0 if every leaf has its curve;
// otherwise it reports one summary message, sets the library's last error and returns the code,
// while the curves that did load stay usable.
int32_t DGC_TTWProStrategy::LoadResources()
{
    ReleaseResources();
    if (rootElement_)
        CollectNames(rootElement_);
    int32_t result = 0;
    for (auto *table : {&dgc_, &cv_, &sets_}) {
        for (auto &e : *table) {
            CCurve_TResource *res = nullptr;
            if (e.first == Vocab::kNoneKey) {
                // A NONE leaf answers with an empty dot-gain curve (no compensation).
                auto *none = new (std::nothrow) DGC_TDGC(lib_);
                res = none ? CCurve_TResource::Adopt(lib_, "", none) : nullptr;
            } else {
                res = new (std::nothrow) CCurve_TResource(lib_, e.first.c_str(), false);
            }
            if (!res) {
                result = kNotAllLoaded;
                continue;
            }
            // A missing reference curve leaves the curve usable; any other failure (a Curvallo
            // curve whose parameters are out of range included) leaves the leaf without a curve.
            if (res->Status() == kRefMissing) {
                result = kRefMissing;
            } else if (res->Status() < 0) {
                result = kNotAllLoaded;
                delete res;
                res = nullptr;
            }
            // A null is stored on failure too, so the name stays in the table and ListFiles can
            // still name the file.
            e.second = res;
        }
    }
    if (result == kRefMissing)
        ReportMessage(0, 1, "Not all ref resources for the dgc resources in the strategy exist");
    else if (result == kNotAllLoaded)
        ReportMessage(0, 2, "Not all resources for the strategy could be loaded");
    if (result != 0 && lib_)
        lib_->SetLastError(result);
    return result;
}

// Descends one level per call: the tag of the first child decides which Select method handles the
// node, and that method calls back here with the chosen child. All children of a node must
// therefore be of one kind. A context field is demanded only when its level is met on the way, and
// a missing one raises ContextException. An empty node or an unknown tag gives null.
DOMElement *DGC_TTWProStrategy::SelectLeaf(DOMElement *node, const CCurve_TContext *context)
{
    const auto children = ChildElements(node);
    if (children.empty())
        return nullptr;
    const std::string t = ElementTag(children[0]);
    if (t == Vocab::kInk)
        return SelectInk(node, context);
    if (t == Vocab::kDotshape)
        return SelectDotShape(node, context);
    if (t == Vocab::kScreenRuling)
        return SelectRuling(node, context);
    if (t == Vocab::kScreenAngle)
        return SelectAngle(node, context);
    if (t == Vocab::kCtLw)
        return SelectCtLw(node, context);
    if (t == Vocab::kDgc || t == Vocab::kCVCurve || t == Vocab::kCVCurveSet || t == Vocab::kNONE)
        return children[0];
    return nullptr;
}

DOMElement *DGC_TTWProStrategy::SelectInk(DOMElement *node, const CCurve_TContext *c)
{
    if (!c || c->inkName.empty())
        throw ContextException("ink");
    const auto children = ChildElements(node);
    auto find = [&](const std::string &ink, const std::string *book) -> DOMElement * {
        for (DOMElement *e : children)
            if (SameNoCase(GetAttributeText(e, Vocab::kInkName), ink) &&
                (!book || SameNoCase(GetAttributeText(e, Vocab::kInkBookName), *book)))
                return e;
        return nullptr;
    };
    // The search goes from exact to general: ink with book, then the designer book if the context
    // names none, then the catch-all in any book. Once an ink matches, its branch decides; a null
    // from below is not retried with the catch-all.
    DOMElement *hit = find(c->inkName, &c->inkBookName);
    if (!hit && c->inkBookName.empty()) {
        const std::string designer = Vocab::kDesignerBook;
        hit = find(c->inkName, &designer);
    }
    if (!hit)
        hit = find(Vocab::kOtherInks, nullptr);
    return hit ? SelectLeaf(hit, c) : nullptr;
}

DOMElement *DGC_TTWProStrategy::SelectDotShape(DOMElement *node, const CCurve_TContext *c)
{
    if (!c || c->dotShape.empty())
        throw ContextException("dot");
    const auto children = ChildElements(node);
    for (DOMElement *e : children)
        if (SameNoCase(GetAttributeText(e, Vocab::kName), c->dotShape))
            return SelectLeaf(e, c);
    // A second pass, so that a shape listed by name wins even when the catch-all stands before it.
    for (DOMElement *e : children)
        if (GetAttributeText(e, Vocab::kName) == Vocab::kOtherDotshapes)
            return SelectLeaf(e, c);
    return nullptr;
}

DOMElement *DGC_TTWProStrategy::SelectRuling(DOMElement *node, const CCurve_TContext *c)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative rulings.
    if (!c || !(c->ruling > 0))
        throw ContextException("lpi");
    const auto children = ChildElements(node);
    std::vector<double> lpi;
    for (DOMElement *e : children)
        lpi.push_back(NumberOr(e, Vocab::kLpi));
    // The index refers to both lpi and children, which were filled in step. A negative index means
    // that no ruling fits.
    const int i = SelectRulingIndex(lpi, c->ruling);
    return i >= 0 ? SelectLeaf(children[i], c) : nullptr;
}

DOMElement *DGC_TTWProStrategy::SelectAngle(DOMElement *node, const CCurve_TContext *c)
{
    // The dot shape is needed even when the tree has no dot shape level, because it sets the
    // period used below.
    if (!c || c->dotShape.empty())
        throw ContextException("dot");
    // The small tolerance lets a zero that rounding made slightly negative pass, such as -1e-7.
    // NaN fails the test.
    if (!(c->angle > -1e-6))
        throw ContextException("angle");
    const auto children = ChildElements(node);
    std::vector<double> deg;
    for (DOMElement *e : children)
        deg.push_back(NumberOr(e, Vocab::kDegrees));
    // The period says after how many degrees a screen repeats. With 90, angles 15 and 105 are
    // equivalent; with 180 they are different.
    const double period = IsHalfTurnDotShape(c->dotShape.c_str()) ? 180 : 90;
    const int i = SelectAngleIndex(deg, c->angle, period);
    return i >= 0 ? SelectLeaf(children[i], c) : nullptr;
}

DOMElement *DGC_TTWProStrategy::SelectCtLw(DOMElement *node, const CCurve_TContext *c)
{
    // In the context 1 stands for CT and 2 for LW. This level has no catch-all, so a kind without
    // a node gives null.
    if (!c || (c->ctlw != 1 && c->ctlw != 2))
        throw ContextException("graphic data");
    const std::string want = c->ctlw == 1 ? Vocab::kCT : Vocab::kLW;
    for (DOMElement *e : ChildElements(node))
        if (SameNoCase(GetAttributeText(e, Vocab::kValue), want))
            return SelectLeaf(e, c);
    return nullptr;
}

// Finds the loaded resource for a leaf that SelectLeaf returned. The tables keep ownership, so the
// caller must not delete the result. It is null when the curve could not be loaded.
CCurve_TResource *DGC_TTWProStrategy::GetLeafResource(DOMElement *leaf, const CCurve_TContext *context)
{
    if (!leaf)
        return nullptr;
    const std::string t = ElementTag(leaf);
    auto lookup = [](std::map<std::string, CCurve_TResource *> &m, const std::string &k) -> CCurve_TResource * {
        auto it = m.find(k);
        return it == m.end() ? nullptr : it->second;
    };
    if (t == Vocab::kDgc || t == Vocab::kCVCurveSet) {
        const std::string name = GetAttributeText(leaf, Vocab::kFileName);
        if (name.empty()) {
            ReportMessage(0, 2, "The dgc resource " + Quoted(name) + " was not properly loaded!");
            if (lib_)
                lib_->SetLastError(kNotAllLoaded);
            return nullptr;
        }
        if (t == Vocab::kDgc)
            return lookup(dgc_, name);
        // A curve set is not yet the answer: it picks one of its own curves by the same context.
        CCurve_TResource *set = lookup(sets_, name);
        return set ? set->GetContextResource(context) : nullptr;
    }
    if (t == Vocab::kCVCurve)
        return lookup(
            cv_, CurvalloLeafName(GetAttributeText(leaf, Vocab::kSeries), GetAttributeText(leaf, Vocab::kMidpoint),
                                  GetAttributeText(leaf, Vocab::kMinimum), GetAttributeText(leaf, Vocab::kMaximum),
                                  GetAttributeText(leaf, Vocab::kKeep0), GetAttributeText(leaf, Vocab::kShapeHL),
                                  GetAttributeText(leaf, Vocab::kKeep100), GetAttributeText(leaf, Vocab::kShapeSH)));
    // A NONE leaf has no file name to look up; CollectNames entered it under the fixed none key.
    if (t == Vocab::kNONE) {
        auto it = dgc_.find(Vocab::kNoneKey);
        return it != dgc_.end() ? it->second : nullptr;
    }
    return nullptr;
}

CCurve_TResource *DGC_TTWProStrategy::GetContextResource(const CCurve_TContext *context)
{
    return GetLeafResource(SelectLeaf(top_, context), context);
}

// The buffer receives the none key first, so it holds a defined text even when no leaf is found
// and -1 is returned. An incomplete context can still raise ContextException from the selection.
int32_t DGC_TTWProStrategy::GetCompensationFileName(std::string *buffer, const CCurve_TContext *context)
{
    if (!buffer)
        return -1;
    *buffer = Vocab::kNoneKey;
    DOMElement *leaf = SelectLeaf(top_, context);
    if (!leaf)
        return -1;
    if (ElementTag(leaf) == Vocab::kNONE)
        return 0;
    // A loaded resource names its own file. Without one, the file name written in the leaf is
    // given together with the strategy's status.
    if (CCurve_TResource *r = GetLeafResource(leaf, context))
        return r->GetCompensationFileName(buffer, context);
    *buffer = GetAttributeText(leaf, Vocab::kFileName);
    return status;
}

int32_t DGC_TTWProStrategy::GetAnnotation(std::string *text)
{
    if (!text)
        return 1;
    DOMElement *a = rootElement_ ? FindFirstElement(rootElement_, Vocab::kAnnotation) : nullptr;
    *text = a ? GetFirstText(a) : "";
    return 0;
}

// The size includes the terminator: "abc" needs 4. A text that does not fit is not cut; the buffer
// is left empty and 1 is returned.
int32_t DGC_TTWProStrategy::GetAnnotation(char *buffer, int32_t size)
{
    if (!buffer || size < 1)
        return 1;
    buffer[0] = '\0';
    std::string text;
    GetAnnotation(&text);
    if (text.size() + 1 > static_cast<size_t>(size))
        return 1;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

void DGC_TTWProStrategy::ListFiles(std::vector<std::string> &files)
{
    for (auto &e : dgc_) {
        if (e.first == Vocab::kNoneKey)
            continue;
        // A curve that was not loaded is listed by the name in the tree, once, so that the list
        // also covers files that could not be read.
        if (e.second)
            e.second->ListFiles(files);
        else if (std::find(files.begin(), files.end(), e.first) == files.end())
            files.push_back(e.first);
    }
}

} // namespace CCurve
