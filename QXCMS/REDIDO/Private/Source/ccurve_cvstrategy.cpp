// Curvallo curve-set strategy: reading and writing ".cvset" files, the curve resources of
// the ink nodes and the selection of a curve for a context.
#include "ccurve_cvstrategy.h"

#include "ccurve_dgc.h"
#include "ccurve_lib.h"
#include "ccurve_messages.h"
#include "ccurve_resource.h"
#include "ccurve_twpro_select.h"
#include "ccurve_vocab.h"

#include <reuse/reuse_env.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <strings.h>
#include <vector>

namespace CCurve {

namespace {

// Keeps a set of Curvallo curves as an XML document and selects one of them for a context. A
// constructor creates or takes over the document, settles the version and calls LoadResources,
// which walks the strategy element and fills curves_, a map from curve name to owned resource. A
// selection runs from FindContextNode through FindInk, level by level, down to a curve element,
// and GetNodeResource forms the name from its attributes to look up the resource. The remaining
// methods read and write the annotation and convert between curve names, their text parts and
// their numeric values.
constexpr char kOldRoot[] = "curvalloStrat_xml";
constexpr char kVersionVariable[] = "DIALSMITH_CURVALLO_SHOWADVDGCFIT";

std::string Today()
{
    char date[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's own structure, so no static buffer is shared with other
    // threads.
    localtime_r(&now, &local);
    std::strftime(date, sizeof date, Vocab::kDatePattern, &local);
    return date;
}

// Numeric attributes are single-precision; an absent or empty one reads as 0.
float Number(const DOMElement *e, const char *name)
{
    const std::string t = GetAttributeText(e, name);
    // atof gives 0 for text that is not a number, so such an attribute reads the same as an absent
    // one.
    return t.empty() ? 0.0f : static_cast<float>(std::atof(t.c_str()));
}

// Only the first character counts, in upper case; a missing attribute gives the null character.
char SeriesLetter(const DOMElement *e)
{
    const std::string s = GetAttributeText(e, Vocab::kSeries);
    return static_cast<char>(std::toupper(static_cast<unsigned char>(s.empty() ? '\0' : s[0])));
}

bool IsCurveTag(const std::string &t)
{
    return t == Vocab::kDgc || t == Vocab::kCVCurve || t == Vocab::kCVCurveAdv || t == Vocab::kNONE;
}

// Attribute values of one curve element. The four keep and shape fields have a meaning only while
// advanced is set.
struct CurveParams {
    char series = 0;
    int32_t midpoint = 0;
    float minimum = 0, maximum = 0;
    bool advanced = false;
    float keep0 = 0, keep100 = 0;
    int32_t shapeHL = 0, shapeSH = 0;
};

CurveParams ReadParams(const DOMElement *e)
{
    CurveParams p;
    p.series = SeriesLetter(e);
    // Whole numbers are read as float and cut toward zero: "50.9" gives 50.
    p.midpoint = static_cast<int32_t>(Number(e, Vocab::kMidpoint));
    p.minimum = Number(e, Vocab::kMinimum);
    p.maximum = Number(e, Vocab::kMaximum);
    // The presence of keep0 alone makes a curve advanced. The other three are then read as well,
    // with 0 for those that are absent; without keep0 they are not looked at.
    if (HasAttributeNamed(e, Vocab::kKeep0)) {
        p.advanced = true;
        p.keep0 = Number(e, Vocab::kKeep0);
        p.shapeHL = static_cast<int32_t>(Number(e, Vocab::kShapeHL));
        p.keep100 = Number(e, Vocab::kKeep100);
        p.shapeSH = static_cast<int32_t>(Number(e, Vocab::kShapeSH));
    }
    return p;
}

// The canonical text serves as the key in curves_, so nodes with equal values share one resource.
// A text is returned for refused values too, and valid tells the difference. Advanced values are
// tried only after the basic ones were accepted.
std::string ParamsName(const CurveParams &p, bool *valid = nullptr)
{
    CCurvalloDefinition d(5.0, 85.0);
    if (d.SetBasic(p.series, p.midpoint, p.minimum, p.maximum) == 0 && p.advanced)
        d.SetAdvanced(p.keep0, p.shapeHL, p.keep100, p.shapeSH);
    if (valid)
        *valid = d.IsValid();
    return d.GetCanonicalText();
}

} // namespace

int32_t DGC_TCurvalloStrategy::SoftwareVersion(int32_t *major, int32_t *minor)
{
    // The variable only switches the version number: its integer value, leading blanks
    // allowed, anything after the number ignored, limited to the 32-bit range; a value that
    // is not a number, unset or too long to be read counts as 0.
    const char *v = getenv_utf8(kVersionVariable);
    // Base 10 is fixed, so "010" means ten. A value of "2" or "7x" gives version 2.0; "0", "-3" or
    // "abc" gives 1.0.
    long parsed = v ? std::strtol(v, nullptr, 10) : 0;
    // The clamp has to come before the cast: where long has 64 bits, 4294967297 would otherwise
    // turn into 1, while here it becomes the largest 32-bit value.
    parsed = std::clamp<long>(parsed, INT32_MIN, INT32_MAX);
    const auto value = static_cast<int32_t>(parsed);
    *major = value > 0 ? 2 : 1;
    *minor = 0;
    return value;
}

size_t DGC_TCurvalloStrategy::GetDocTypeLength() const { return Vocab::CurvalloDtdLength(); }

void DGC_TCurvalloStrategy::CopyDocType(char *buffer) const
{
    // The terminating zero is copied too, so the buffer needs GetDocTypeLength() + 1 bytes.
    std::memcpy(buffer, Vocab::CurvalloDtd(), Vocab::CurvalloDtdLength() + 1);
}

// Records the code in the object and, when there is a library, as its last error, so that callers
// can find it in either place.
void DGC_TCurvalloStrategy::Fail(int32_t code)
{
    status = code;
    if (lib_)
        lib_->SetLastError(code);
}

// Builds the tree of a new file from the root down. Exceptions from the XML library are not caught
// here; the constructor turns them into kParseFailed.
void DGC_TCurvalloStrategy::CreateDocument()
{
    const WideName core("Core");
    xercesc::DOMImplementation *impl = xercesc::DOMImplementationRegistry::getDOMImplementation(core);
    // The steps below work through document_, so the document has to be adopted before anything is
    // added to it.
    AdoptDocument(impl->createDocument(nullptr, WideName(Vocab::kColDgcXml), nullptr));
    DOMDocument *d = document_;
    rootElement_ = d->getDocumentElement();
    const std::string version = std::to_string(major_) + "." + std::to_string(minor_);
    rootElement_->setAttribute(WideName(Vocab::kVersion), WideName(version.c_str()));
    DOMElement *admin = d->createElement(WideName(Vocab::kAdministration));
    DOMElement *created = d->createElement(WideName(Vocab::kCreationDate));
    created->appendChild(d->createTextNode(WideName(Today().c_str())));
    admin->appendChild(created);
    admin->appendChild(d->createElement(WideName(Vocab::kModificationDate)));
    DOMElement *note = d->createElement(WideName(Vocab::kAnnotation));
    // The empty text node gives SetAnnotation a node whose value it can replace.
    note->appendChild(d->createTextNode(WideName("")));
    admin->appendChild(note);
    // The declaration requires "tags" in the administration: an empty list keeps new files valid.
    DOMElement *tags = d->createElement(WideName("tags"));
    tags->appendChild(d->createElement(WideName(Vocab::kNONE)));
    admin->appendChild(tags);
    rootElement_->appendChild(admin);
    contextElement_ = d->createElement(WideName(Vocab::kStrategy));
    contextElement_->setAttribute(WideName(Vocab::kIsExpanded), WideName(Vocab::kTrue));
    // A new set holds no node yet (the content model (NONE|ink*) admits an empty strategy):
    // no context finds a curve until inks or a curve are added.
    rootElement_->appendChild(contextElement_);
}

DGC_TCurvalloStrategy::DGC_TCurvalloStrategy(CCurve_TLib *lib) : TXMLStrategyBase(lib, Vocab::kColDgcXml)
{
    contextName_ = Vocab::kStrategy;
    // An error already pending in the library ends construction here, before there is a document;
    // methods that need the root or strategy element therefore test those pointers first.
    if (lib_ && lib_->GetLastError() != 0)
        return;
    // This resource answers for NONE nodes. It must exist before LoadResources runs, because
    // CollectResources copies it for the map.
    auto *none = new (std::nothrow) DGC_TDGC(lib_);
    noCurve_ = none ? CCurve_TResource::Adopt(lib_, "", none) : nullptr;
    SoftwareVersion(&major_, &minor_);
    try {
        CreateDocument();
    } catch (...) {
        Fail(kParseFailed);
        return;
    }
    const int32_t rc = LoadResources();
    if (rc < 0)
        Fail(rc);
    // Building the set is no change by the user, so the flag is cleared last.
    modified = 0;
}

void DGC_TCurvalloStrategy::RenameOldElements()
{
    // Old curve sets used other element names; they are renamed in place, document order.
    // A "dgc" is renamed only as the curve of an ink or strategy node: the one of a setup's
    // reference curve keeps its name, which the declaration requires there.
    std::vector<DOMElement *> stack{rootElement_};
    // An explicit stack takes the place of recursion, so deep trees do not use up the call stack.
    while (!stack.empty()) {
        DOMElement *e = stack.back();
        stack.pop_back();
        const std::string t = ElementTag(e);
        std::string parent;
        if (e->getParentNode() && e->getParentNode()->getNodeType() == DOMNode::ELEMENT_NODE)
            parent = ElementTag(static_cast<const DOMElement *>(e->getParentNode()));
        // A parent is renamed before its children are taken from the stack, so the present
        // strategy name has to be accepted here as well.
        const bool treeCurve =
            parent == Vocab::kInk || parent == Vocab::kCurvalloStratOld || parent == Vocab::kStrategy;
        const char *to = t == kOldRoot                     ? Vocab::kColDgcXml
                         : t == Vocab::kCurvalloStratOld   ? Vocab::kStrategy
                         : (t == Vocab::kDgc && treeCurve) ? Vocab::kCVCurve
                                                           : nullptr;
        DOMElement *now = e;
        // The DOM allows renameNode to return a new node in place of the old one; from here on
        // only the returned pointer is used.
        if (to)
            now = static_cast<DOMElement *>(document_->renameNode(e, e->getNamespaceURI(), WideName(to)));
        std::vector<DOMElement *> kids = ChildElements(now);
        // Children are pushed last to first, so that the first one is popped next and document
        // order is kept.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            stack.push_back(*it);
    }
    // The root may have been renamed and replaced too, so the member is read again.
    rootElement_ = document_->getDocumentElement();
}

// Loads a set from text, which the base class turns into a document. The version is settled first,
// then old element names are replaced, and only then are the resources loaded, because loading
// starts from the strategy element under its present name.
DGC_TCurvalloStrategy::DGC_TCurvalloStrategy(const char *text, size_t length, CCurve_TLib *lib)
    : TXMLStrategyBase(text, length, lib, Vocab::kColDgcXml, true)
{
    contextName_ = Vocab::kStrategy;
    if (!document_) {
        status = kParseFailed;
        return;
    }
    if (lib_ && lib_->GetLastError() != 0)
        return;
    int32_t swMajor = 1, swMinor = 0;
    SoftwareVersion(&swMajor, &swMinor);
    major_ = swMajor;
    minor_ = swMinor;
    int32_t major = 0, minor = 0;
    // The version in the file takes precedence; the one from SoftwareVersion stays only when the
    // file gives none.
    if (ReadVersion(rootElement_, &major, &minor)) {
        major_ = major;
        minor_ = minor;
        const std::string v = std::to_string(major) + "." + std::to_string(minor);
        // Version 3.0 ends loading here with no resources. For 2.1 or 1.2 the test below only
        // records kMinorNewer and loading goes on.
        if (major > 2) {
            ReportMessage(0, 2,
                          "Version of the Curvallo curve set file (version " + v +
                              ") is higher than the version this software can handle (version 1.0).");
            Fail(kVersionTooNew);
            return;
        }
        if (minor > 0) {
            ReportMessage(0, 0,
                          "Minor version of the Curvallo curve set file (version " + v +
                              ") is higher than the current version of the software (version 1.0).");
            ReportMessage(0, 0, "This higher version is compatible and should give correct output.");
            // This does not end the constructor. If loading the resources fails later, that code
            // replaces this one.
            Fail(kMinorNewer);
        }
    }
    try {
        contextElement_ = FindFirstElement(rootElement_, Vocab::kStrategy);
        // Renaming runs only when the present strategy name is absent and the old one is there.
        // The search is then repeated, since the element can be found under its new name only
        // afterwards.
        if (!contextElement_ && FindFirstElement(rootElement_, Vocab::kCurvalloStratOld)) {
            RenameOldElements();
            contextElement_ = FindFirstElement(rootElement_, Vocab::kStrategy);
        }
    } catch (...) {
        Fail(kParseFailed);
        return;
    }
    auto *none = new (std::nothrow) DGC_TDGC(lib_);
    noCurve_ = none ? CCurve_TResource::Adopt(lib_, "", none) : nullptr;
    const int32_t rc = LoadResources();
    if (rc < 0)
        Fail(rc);
    modified = 0;
}

// Each resource is copied, so both objects can delete their own; an entry that is null in other
// stays null. The strategy element is looked up again by name instead of taking over the pointer
// held by other.
DGC_TCurvalloStrategy::DGC_TCurvalloStrategy(const DGC_TCurvalloStrategy &other)
    : TXMLStrategyBase(other), invalid_(other.invalid_)
{
    if (other.noCurve_)
        noCurve_ = new (std::nothrow) CCurve_TResource(*other.noCurve_);
    for (const auto &e : other.curves_)
        curves_.emplace(e.first, e.second ? new (std::nothrow) CCurve_TResource(*e.second) : nullptr);
    // A copy counts as modified, whereas a newly created or loaded set does not.
    modified = 1;
    if (!document_)
        return;
    // The strategy element under its name, else under the name of old files.
    if (!SelectContextElement(Vocab::kStrategy) && SelectContextElement(Vocab::kCurvalloStratOld))
        contextName_ = Vocab::kStrategy;
}

DGC_TCurvalloStrategy::~DGC_TCurvalloStrategy()
{
    // The map holds a copy of this resource for NONE nodes, not the resource itself, so deleting
    // both frees nothing twice.
    delete noCurve_;
    ReleaseResources();
}

// Pointers handed out by GetNodeResource from the map are dead after this call, and so after each
// LoadResources as well.
void DGC_TCurvalloStrategy::ReleaseResources()
{
    for (auto &e : curves_)
        delete e.second;
    curves_.clear();
    invalid_.clear();
}

// Walks the tree below node and enters one resource per distinct curve name. Elements that are no
// curve, such as inks, are searched in turn, so curves at any depth are found.
void DGC_TCurvalloStrategy::CollectResources(DOMElement *node)
{
    for (DOMElement *c : ChildElements(node)) {
        const std::string t = ElementTag(c);
        if (t == Vocab::kCVCurve || t == Vocab::kCVCurveAdv) {
            CurveParams p = ReadParams(c);
            if (t == Vocab::kCVCurve)
                p.advanced = false;
            bool valid = true;
            const std::string name = ParamsName(p, &valid);
            // The name is remembered as invalid but the curve is still created; LoadResources
            // reports it afterwards.
            if (!valid)
                invalid_.insert(name);
            auto it = curves_.find(name);
            // A name already loaded is shared. An entry that is still null gets another try and is
            // then filled in place, because emplace would not overwrite an existing key.
            if (it != curves_.end() && it->second)
                continue;
            // The curve is built from the values themselves (keep100 is a fraction).
            auto *curve = p.advanced ? new (std::nothrow) DGC_TCVDGC(p.series, p.midpoint, p.minimum, p.maximum,
                                                                     p.keep0, p.shapeHL, p.keep100, p.shapeSH, lib_)
                                     : new (std::nothrow) DGC_TCVDGC(p.series, p.midpoint, p.minimum, p.maximum, lib_);
            // An allocation that failed is entered as null, so that LoadResources sees the gap and
            // reports it.
            CCurve_TResource *res = curve ? CCurve_TResource::Adopt(lib_, name.c_str(), curve) : nullptr;
            if (it != curves_.end())
                it->second = res;
            else
                curves_.emplace(name, res);
        } else if (t == Vocab::kNONE) {
            auto it = curves_.find(Vocab::kNoneKey);
            if (it != curves_.end() && it->second)
                continue;
            // The map needs its own copy, since ReleaseResources deletes every entry while
            // noCurve_ must live on.
            CCurve_TResource *res = noCurve_ ? new (std::nothrow) CCurve_TResource(*noCurve_) : nullptr;
            if (it != curves_.end())
                it->second = res;
            else
                curves_.emplace(Vocab::kNoneKey, res);
        } else if (t != Vocab::kDgc) {
            CollectResources(c);
        }
    }
}

// Starts from an empty map, so it can be run again on the same object. The result is 0 when all
// entries are in order, otherwise the code of the last faulty entry in the order of the map: a
// missing resource followed by an invalid one returns kInvalidParameters.
int32_t DGC_TCurvalloStrategy::LoadResources()
{
    ReleaseResources();
    if (contextElement_)
        CollectResources(contextElement_);
    int32_t result = 0;
    for (auto &e : curves_) {
        // A reference to the map's own pointer, so that setting it to null below changes the entry
        // and not a local copy.
        CCurve_TResource *&res = e.second;
        int32_t code = 0;
        if (!res) {
            ReportMessage(0, 2, "Not all resources for the strategy could be loaded");
            code = kNotAllLoaded;
        } else if (res->Status() == kRefMissing) {
            ReportMessage(0, 1, "Not all ref resources for the dgc resources in the strategy exist");
            // Invalid parameters are likewise reported only, whether the resource carries that
            // status or the name was noted while collecting.
            code = kRefMissing;
        } else if (res->Status() == kInvalidParameters || invalid_.count(e.first) != 0) {
            ReportMessage(0, 2, "Node with invalid Curvallo parameters");
            code = kInvalidParameters;
        } else if (res->Status() < 0 && !IsUsableStatus(res->Status())) {
            ReportMessage(0, 2, "Not all resources for the strategy could be loaded");
            // An unusable resource is dropped but its key stays with a null pointer, so a later
            // lookup of that name finds no resource.
            delete res;
            res = nullptr;
            code = kNotAllLoaded;
        }
        if (code != 0) {
            result = code;
            if (lib_)
                lib_->SetLastError(code);
        }
    }
    return result;
}

// Returns the first child that matches, ignoring case. The second and third attribute are
// optional: a null or empty name leaves that test out. Children with no attributes at all are
// passed over, while one that has attributes but lacks a requested name ends the search with null.
DOMElement *DGC_TCurvalloStrategy::FindChildBy3Attributes(DOMElement *node, const char *name1,
                                                          const std::string &value1, const char *name2,
                                                          const std::string &value2, const char *name3,
                                                          const std::string &value3) const
{
    const bool use2 = name2 && *name2, use3 = name3 && *name3;
    for (DOMElement *c : ChildElements(node)) {
        if (!c->hasAttributes())
            continue;
        if (!HasAttributeNamed(c, name1) || (use2 && !HasAttributeNamed(c, name2)) ||
            (use3 && !HasAttributeNamed(c, name3)))
            return nullptr;
        if (strcasecmp(GetAttributeText(c, name1).c_str(), value1.c_str()) != 0)
            continue;
        if (use2 && strcasecmp(GetAttributeText(c, name2).c_str(), value2.c_str()) != 0)
            continue;
        if (use3 && strcasecmp(GetAttributeText(c, name3).c_str(), value3.c_str()) != 0)
            continue;
        return c;
    }
    return nullptr;
}

// Tries three matches, from narrow to wide: ink, book and row name as given; the same with the
// designer book if the context names no book; and last the entry for other inks, by ink name
// alone. A context without ink name or general ink name raises ContextException, so callers must
// be ready for it.
DOMElement *DGC_TCurvalloStrategy::FindInk(DOMElement *node, const CCurve_TContext *context)
{
    if (!context || !context->HasInkName() || !context->HasGeneralInkName())
        throw ContextException(Vocab::kInk);
    DOMElement *n = FindChildBy3Attributes(node, Vocab::kInkName, context->inkName, Vocab::kInkBookName,
                                           context->inkBookName, Vocab::kInkRowName, context->generalInkName);
    if (!n && context->inkBookName.empty())
        n = FindChildBy3Attributes(node, Vocab::kInkName, context->inkName, Vocab::kInkBookName, Vocab::kDesignerBook,
                                   Vocab::kInkRowName, context->generalInkName);
    if (!n)
        n = FindChildBy3Attributes(node, Vocab::kInkName, Vocab::kOtherInks, nullptr, "", nullptr, "");
    // Inks can be nested. The match is therefore resolved further, and FindContextNode comes back
    // here while it meets more inks.
    return n ? FindContextNode(n, context) : nullptr;
}

DOMElement *DGC_TCurvalloStrategy::FindContextNode(DOMElement *node, const CCurve_TContext *context)
{
    const auto kids = ChildElements(node);
    if (kids.empty())
        return nullptr;
    // The first child speaks for all its siblings: an ink means that the context chooses among
    // them, a curve element means that this curve applies whatever the context says. Any other
    // tag, like an empty node, gives null.
    const std::string t = ElementTag(kids[0]);
    if (t == Vocab::kInk)
        return FindInk(node, context);
    return IsCurveTag(t) ? kids[0] : nullptr;
}

std::string DGC_TCurvalloStrategy::GetCurveName(const DOMElement *curve)
{
    return curve ? ParamsName(ReadParams(curve)) : std::string();
}

// The strategy keeps ownership of the returned resource. A NONE element is answered with noCurve_
// directly, without a lookup in the map.
CCurve_TResource *DGC_TCurvalloStrategy::GetNodeResource(DOMElement *curve, const CCurve_TContext *)
{
    if (!curve)
        return nullptr;
    const std::string t = ElementTag(curve);
    if (t == Vocab::kNONE)
        return noCurve_;
    if (t != Vocab::kDgc && t != Vocab::kCVCurve && t != Vocab::kCVCurveAdv)
        return nullptr;
    const std::string name = GetCurveName(curve);
    if (name.empty()) {
        ReportMessage(0, 2, "The dgc resource \"" + name + "\" was not properly loaded!");
        if (lib_)
            lib_->SetLastError(kNotAllLoaded);
        return nullptr;
    }
    auto it = curves_.find(name);
    // Null can mean an unknown name or an entry whose resource was not usable.
    return it == curves_.end() ? nullptr : it->second;
}

int32_t DGC_TCurvalloStrategy::GetCurveNameForContext(std::string *name, const CCurve_TContext *context)
{
    *name = Vocab::kNoneKey;
    // The name already holds the NONE key at this point, so it is set on failure too; only the
    // return value separates "no node found" (-1) from a node that says NONE (0).
    DOMElement *c = contextElement_ ? FindContextNode(contextElement_, context) : nullptr;
    if (!c)
        return -1;
    if (ElementTag(c) != Vocab::kNONE)
        *name = GetCurveName(c);
    return 0;
}

// Returns 1 and leaves text alone when there is no annotation element. Otherwise text is replaced,
// with an empty string if the element does not begin with a text node.
int32_t DGC_TCurvalloStrategy::GetAnnotation(std::string *text) const
{
    DOMElement *a = rootElement_ ? FindFirstElement(rootElement_, Vocab::kAnnotation) : nullptr;
    if (!a)
        return 1;
    DOMNode *first = a->getFirstChild();
    text->clear();
    if (first && first->getNodeType() == DOMNode::TEXT_NODE) {
        char buf[1024];
        *text = ToNarrowText(buf, first->getNodeValue(), sizeof buf);
        if (text->size() > 255)
            text->resize(255);
    }
    return 0;
}

// The size counts the terminating zero. A missing annotation is delivered as an empty string with
// result 0; 1 is returned only when there is no buffer to write to.
int32_t DGC_TCurvalloStrategy::GetAnnotation(char *buffer, int32_t size) const
{
    if (!buffer || size < 1)
        return 1;
    std::string text;
    if (GetAnnotation(&text) != 0)
        text.clear();
    // One byte is kept back for the zero. For an "a" followed by a two-byte character and a size
    // of 3, n starts at 2, which points at the second byte of that character; n drops to 1 and
    // only "a" is copied.
    size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
    // A text cut to the buffer ends before a whole character, never inside one.
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return 0;
}

int32_t DGC_TCurvalloStrategy::SetAnnotation(const char *text)
{
    DOMElement *a = rootElement_ ? FindFirstElement(rootElement_, Vocab::kAnnotation) : nullptr;
    if (!a) {
        ReportMessage(0, 2, "Unable to set the annotation text (XML element does not exist)");
        return -1;
    }
    modified = 1;
    // The limit is in bytes, not characters, and matches the 255 bytes that GetAnnotation returns
    // at most.
    if (text && std::strlen(text) > 255) {
        ReportMessage(0, 2, "Unable to set the annotation text (too long)");
        return -1;
    }
    XMLCh wide[512];
    // A null text is treated as empty, so it clears the annotation.
    ToWideText(wide, text ? text : "", 512);
    // An existing text node is changed in place; appending a second one would go unnoticed, as
    // GetAnnotation reads the first child only.
    DOMNode *first = a->getFirstChild();
    if (first && first->getNodeType() == DOMNode::TEXT_NODE)
        first->setNodeValue(wide);
    else
        a->appendChild(document_->createTextNode(wide));
    return 0;
}

// Finds the curve name below a given node instead of the strategy element, with the same order of
// matches as FindInk. An empty result means that no ink matched; the NONE key means that an ink
// matched but its first child is no curve, or it has no child.
std::string DGC_TCurvalloStrategy::GetInkCurveName(DOMElement *node, const CCurve_TContext *context)
{
    if (!context || !context->HasInkName() || !context->HasGeneralInkName())
        throw ContextException(Vocab::kInk);
    // Each ink level is searched like FindInk; a bounded depth guards against odd trees.
    for (int depth = 0; node && depth < 64; ++depth) {
        DOMElement *n = FindChildBy3Attributes(node, Vocab::kInkName, context->inkName, Vocab::kInkBookName,
                                               context->inkBookName, Vocab::kInkRowName, context->generalInkName);
        if (!n && context->inkBookName.empty())
            n = FindChildBy3Attributes(node, Vocab::kInkName, context->inkName, Vocab::kInkBookName,
                                       Vocab::kDesignerBook, Vocab::kInkRowName, context->generalInkName);
        if (!n)
            n = FindChildBy3Attributes(node, Vocab::kInkName, Vocab::kOtherInks, nullptr, "", nullptr, "");
        if (!n)
            return "";
        const auto kids = ChildElements(n);
        const std::string t = kids.empty() ? std::string() : ElementTag(kids[0]);
        // A first child that is an ink means one more level, so the search goes on among the
        // children of the ink just found.
        if (t == Vocab::kInk) {
            node = n;
            continue;
        }
        if (t == Vocab::kDgc || t == Vocab::kCVCurve || t == Vocab::kCVCurveAdv)
            return GetCurveName(kids[0]);
        return Vocab::kNoneKey;
    }
    return "";
}

namespace {

// A null or empty series gives the null character, which is left to SetBasic to judge.
char FirstUpper(const char *series)
{
    return static_cast<char>(std::toupper(static_cast<unsigned char>(series && *series ? *series : '\0')));
}

// Three decimals are the form used for the text parts: 0.25 becomes "0.250".
std::string Fixed3(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

double Within(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The head "<Lnn>" of a name and the '|'-separated values after it.
int32_t SplitName(const char *name, DGC_TCurvalloStrategy::NameParts *parts, std::vector<std::string> *values)
{
    // The results tell where splitting stopped: -1 without '<', -2 without '>' after it, -3 when
    // the head is too short, -4 when the midpoint is refused. The series is already stored when -4
    // is returned.
    const std::string text = name ? name : "";
    const size_t lt = text.find('<');
    if (lt == std::string::npos)
        return -1;
    const size_t gt = text.find('>', lt + 1);
    if (gt == std::string::npos)
        return -2;
    // The head needs a letter and at least two more characters: "A50" has three and passes, "A5"
    // does not.
    if (gt - lt - 1 < 3)
        return -3;
    parts->series = text.substr(lt + 1, 1);
    const int32_t midpoint = std::atoi(text.substr(lt + 2, gt - lt - 2).c_str());
    if (!CCurvalloDefinition::IsMidpointValid(midpoint))
        return -4;
    // Written back from the number, so leading zeros vanish: "050" becomes "50".
    parts->midpoint = std::to_string(midpoint);
    const std::string rest = text.substr(gt + 1);
    if (!rest.empty()) {
        size_t from = 0;
        for (;;) {
            // "0.02|0.98" yields two values. An empty field between two bars is kept as an empty
            // string, so the values after it hold their positions.
            const size_t bar = rest.find('|', from);
            values->push_back(rest.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
            if (bar == std::string::npos)
                break;
            from = bar + 1;
        }
    }
    return 0;
}

} // namespace

// The name is written whether or not the values are accepted; the returned code has to be checked
// before it is used.
int32_t DGC_TCurvalloStrategy::MakeCurvalloName(const char *series, int32_t midpoint, double minimum, double maximum,
                                                std::string *name)
{
    CCurvalloDefinition d(5.0, 85.0);
    const int32_t rc = d.SetBasic(FirstUpper(series), midpoint, minimum, maximum);
    *name = d.GetCanonicalText();
    return rc;
}

int32_t DGC_TCurvalloStrategy::MakeAdvancedCurvalloName(const char *series, int32_t midpoint, double minimum,
                                                        double maximum, double keep0, int32_t shapeHL, double keep100,
                                                        int32_t shapeSH, std::string *name)
{
    CCurvalloDefinition d(5.0, 85.0);
    int32_t rc = d.SetBasic(FirstUpper(series), midpoint, minimum, maximum);
    // A failure of the basic values is returned as it is, and the advanced ones are then not
    // applied.
    if (rc == 0)
        rc = d.SetAdvanced(keep0, shapeHL, keep100, shapeSH);
    *name = d.GetCanonicalText();
    return rc;
}

int32_t DGC_TCurvalloStrategy::MakeCurvalloNameFromText(const char *series, const char *midpoint, const char *minimum,
                                                        const char *maximum, std::string *name)
{
    // A null text counts as 0, and atof stops at the first character that does not fit, so "0.02x"
    // reads as 0.02.
    auto num = [](const char *t) { return t ? std::atof(t) : 0.0; };
    return MakeCurvalloName(series, midpoint ? std::atoi(midpoint) : 0, num(minimum), num(maximum), name);
}

int32_t DGC_TCurvalloStrategy::MakeAdvancedCurvalloNameFromText(const char *series, const char *midpoint,
                                                                const char *minimum, const char *maximum,
                                                                const char *keep0, const char *shapeHL,
                                                                const char *keep100, const char *shapeSH,
                                                                std::string *name)
{
    auto num = [](const char *t) { return t ? std::atof(t) : 0.0; };
    auto whole = [](const char *t) { return t ? std::atoi(t) : 0; };
    return MakeAdvancedCurvalloName(series, whole(midpoint), num(minimum), num(maximum), num(keep0), whole(shapeHL),
                                    num(keep100), whole(shapeSH), name);
}

// Parts start from their defaults, and fields after the second are ignored. A failure returns the
// negative code of SplitName.
int32_t DGC_TCurvalloStrategy::SplitCurvalloName(const char *name, NameParts *parts)
{
    *parts = NameParts();
    std::vector<std::string> values;
    const int32_t rc = SplitName(name, parts, &values);
    if (rc != 0)
        return rc;
    parts->maximum = "1.000";
    // Values outside the range are moved to its nearest end without an error: a minimum of 0.3
    // becomes "0.250", a maximum of 0.5 becomes "0.750".
    if (!values.empty())
        parts->minimum = Fixed3(Within(std::atof(values[0].c_str()), 0.0, 0.25));
    if (values.size() > 1)
        parts->maximum = Fixed3(Within(std::atof(values[1].c_str()), 0.75, 1.0));
    return 0;
}

// Returns 1 when the advanced values were filled in and 0 when the name gave only basic ones, so a
// plain test for nonzero would mix success with the negative codes.
int32_t DGC_TCurvalloStrategy::SplitAdvancedCurvalloName(const char *name, NameParts *parts)
{
    *parts = NameParts();
    std::vector<std::string> values;
    const int32_t rc = SplitName(name, parts, &values);
    if (rc != 0)
        return rc;
    parts->minimum = "0.000";
    parts->maximum = "1.000";
    if (!values.empty())
        parts->minimum = Fixed3(Within(std::atof(values[0].c_str()), 0.0, 0.25));
    if (values.size() > 1)
        parts->maximum = Fixed3(Within(std::atof(values[1].c_str()), 0.75, 1.0));
    // The four advanced values are taken together or not at all: a name with five fields is read
    // like one with two. They are not limited to a range, unlike minimum and maximum.
    if (values.size() < 6)
        return 0;
    parts->keep0 = Fixed3(std::atof(values[2].c_str()));
    parts->shapeHL = std::to_string(std::atoi(values[3].c_str()));
    parts->keep100 = Fixed3(std::atof(values[4].c_str()));
    parts->shapeSH = std::to_string(std::atoi(values[5].c_str()));
    return 1;
}

// The numbers come from the split text parts, so they are limited and rounded in the same way:
// 0.1234 arrives as 0.123. After a failure values holds its defaults, not what was there before.
int32_t DGC_TCurvalloStrategy::ParseCurvalloName(const char *name, NameValues *values)
{
    NameParts parts;
    const int32_t rc = SplitCurvalloName(name, &parts);
    *values = NameValues();
    if (rc < 0)
        return rc;
    values->series = parts.series.empty() ? '\0' : parts.series[0];
    values->midpoint = std::atoi(parts.midpoint.c_str());
    values->minimum = std::atof(parts.minimum.c_str());
    values->maximum = std::atof(parts.maximum.c_str());
    return rc;
}

// Passes on the 1 or 0 of SplitAdvancedCurvalloName, which tells whether the name itself carried
// the advanced values.
int32_t DGC_TCurvalloStrategy::ParseAdvancedCurvalloName(const char *name, NameValues *values)
{
    NameParts parts;
    const int32_t rc = SplitAdvancedCurvalloName(name, &parts);
    *values = NameValues();
    if (rc < 0)
        return rc;
    values->series = parts.series.empty() ? '\0' : parts.series[0];
    values->midpoint = std::atoi(parts.midpoint.c_str());
    values->minimum = std::atof(parts.minimum.c_str());
    values->maximum = std::atof(parts.maximum.c_str());
    values->keep0 = std::atof(parts.keep0.c_str());
    values->shapeHL = std::atoi(parts.shapeHL.c_str());
    values->keep100 = std::atof(parts.keep100.c_str());
    values->shapeSH = std::atoi(parts.shapeSH.c_str());
    return rc;
}

// The attributes were read in single precision and are widened here: "0.1" arrives as about
// 0.1000000015, so compare with a tolerance. Without a curve, values is not touched.
bool DGC_TCurvalloStrategy::ReadCurveAttributes(const DOMElement *curve, NameValues *values)
{
    if (!curve || !values)
        return false;
    const CurveParams p = ReadParams(curve);
    values->series = p.series;
    values->midpoint = p.midpoint;
    values->minimum = p.minimum;
    values->maximum = p.maximum;
    return true;
}

// Unlike ReadCurveAttributes, a null curve still writes the fields, as zeros, and returns false.
// The basic fields of values are left as they were.
bool DGC_TCurvalloStrategy::ReadAdvancedAttributes(const DOMElement *curve, NameValues *values)
{
    if (!values)
        return false;
    const CurveParams p = curve ? ReadParams(curve) : CurveParams();
    values->keep0 = p.keep0;
    values->shapeHL = p.shapeHL;
    values->keep100 = p.keep100;
    values->shapeSH = p.shapeSH;
    return p.advanced;
}

// Ink is the only element with a letter; other names give the null character.
char DGC_TCurvalloStrategy::GetTypeLetter(const std::string &elementName)
{
    return elementName == Vocab::kInk ? 'I' : '\0';
}

// Zero means ink and -1 any other element, so the result must not be read as true for an ink.
int32_t DGC_TCurvalloStrategy::IsOtherThanInk(const std::string &elementName)
{
    return elementName == Vocab::kInk ? 0 : -1;
}

// Each output pointer may be null when the caller does not need that name.
void DGC_TCurvalloStrategy::GetInkAttributeNames(std::string *book, std::string *ink, std::string *general)
{
    if (book)
        *book = Vocab::kInkBookName;
    if (ink)
        *ink = Vocab::kInkName;
    if (general)
        *general = Vocab::kName;
}

} // namespace CCurve
