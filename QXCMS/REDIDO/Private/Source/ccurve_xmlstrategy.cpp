// Base of the XML curve strategies: document ownership, version, file image, child searches.
#include "ccurve_xmlstrategy.h"

#include "ccurve_lib.h"
#include "ccurve_messages.h"
#include "ccurve_vocab.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>

namespace CCurve {

namespace {

// Keeps one curve strategy as a DOM tree and turns it back into a file image. The tree is either
// parsed, and then belongs to the parser in xml_, or cloned or adopted, and then belongs to
// owned_; document_ and rootElement_ point into whichever is in use. SelectContextElement picks
// the part of the tree that GetContextResource later searches, so it has to run first. The sibling
// walkers and attribute searches find single elements, and GetBytestream joins declaration,
// doctype and serialized root.
std::string Today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[32];
    // Day, short month name and year without separators, nine characters in the C locale.
    std::strftime(buf, sizeof buf, "%d%b%Y", &local);
    return buf;
}

// Ignores case, and with it so do the colour comparison and the attribute searches.
bool SameText(const std::string &a, const std::string &b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// Prints opening tags, attributes and text for diagnosis; closing tags are left out, so the output
// is not XML. The depth limit bounds the recursion: nodes at depth 256 are still printed, deeper
// ones are not.
void DumpTo(const DOMNode *node, int depth)
{
    if (!node || depth > 256)
        return;
    if (node->getNodeType() == DOMNode::TEXT_NODE) {
        char buf[1024];
        // Text goes through fputs and not printf as a format, because it may contain percent
        // signs.
        std::fputs(ToNarrowText(buf, node->getNodeValue(), sizeof buf), stdout);
        return;
    }
    if (node->getNodeType() != DOMNode::ELEMENT_NODE)
        return;
    const auto *e = static_cast<const DOMElement *>(node);
    std::printf("\n<%s>", ElementTag(e).c_str());
    if (const xercesc::DOMNamedNodeMap *attrs = e->getAttributes()) {
        for (XMLSize_t i = 0; i < attrs->getLength(); ++i) {
            char name[256], value[256];
            const DOMNode *a = attrs->item(i);
            std::printf("\n %s=\"%s\"", ToNarrowText(name, a->getNodeName(), sizeof name),
                        ToNarrowText(value, a->getNodeValue(), sizeof value));
        }
    }
    for (const DOMNode *c = e->getFirstChild(); c; c = c->getNextSibling())
        DumpTo(c, depth + 1);
}

} // namespace

void MoveChildren(DOMElement *from, DOMElement *to)
{
    if (!from || !to)
        return;
    // Taking the first child each time empties the source and keeps the order; the nodes land
    // behind those already in the target. The two must be different elements of one document: DOM
    // refuses nodes of another document, and moving to the same element would never empty it.
    while (DOMNode *c = from->getFirstChild())
        to->appendChild(from->removeChild(c));
}

void DumpNode(const DOMNode *node)
{
    DumpTo(node, 0);
    std::fputs("\n", stdout);
}

// Skips the whitespace text and comments that usually stand between elements. Together with
// NextSiblingElement it forms the loop used by the child searches.
DOMElement *FirstChildElement(const DOMNode *node)
{
    for (DOMNode *c = node ? node->getFirstChild() : nullptr; c; c = c->getNextSibling()) {
        if (c->getNodeType() == DOMNode::ELEMENT_NODE)
            return static_cast<DOMElement *>(c);
    }
    return nullptr;
}

DOMElement *LastChildElement(const DOMNode *node)
{
    for (DOMNode *c = node ? node->getLastChild() : nullptr; c; c = c->getPreviousSibling()) {
        if (c->getNodeType() == DOMNode::ELEMENT_NODE)
            return static_cast<DOMElement *>(c);
    }
    return nullptr;
}

// Get the next element before removing the current one, since a removed node has no siblings.
DOMElement *NextSiblingElement(const DOMNode *node)
{
    for (DOMNode *c = node ? node->getNextSibling() : nullptr; c; c = c->getNextSibling()) {
        if (c->getNodeType() == DOMNode::ELEMENT_NODE)
            return static_cast<DOMElement *>(c);
    }
    return nullptr;
}

// Changes A to Z only, independent of the locale, so the bytes of multi-byte UTF-8 characters stay
// intact.
void ToLowerAscii(std::string &text)
{
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
}

void ToUpperAscii(std::string &text)
{
    for (char &c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
}

// ---- construction ---------------------------------------------------------------------

TXMLStrategyBase::TXMLStrategyBase(CCurve_TLib *lib, const char *rootName)
    : lib_(lib), rootName_(rootName ? rootName : "")
{
}

TXMLStrategyBase::TXMLStrategyBase(const char *bytes, size_t length, CCurve_TLib *lib, const char *rootName,
                                   bool validate)
    : lib_(lib), rootName_(rootName ? rootName : "")
{
    xml_ = ParseCurveXml(bytes, length, validate);
    // A parse can fail outright or give no root element; both end in status -1 with document_ and
    // rootElement_ not set, which the methods below test for.
    if (!xml_.document || !xml_.document->getDocumentElement()) {
        std::string error = xml_.firstError;
        if (error.size() > 255)
            error.resize(255);
        ReportMessage(0, 2,
                      error.empty() ? std::string("Unknown error while parsing XML file")
                                    : "Error while parsing XML file: " + error);
        status = -1;
        xml_.document = nullptr;
        return;
    }
    // Only borrowed from the parser in xml_. owned_ is not set, so the destructor does not release
    // the document a second time.
    document_ = xml_.document;
    rootElement_ = document_->getDocumentElement();
}

TXMLStrategyBase::TXMLStrategyBase(const TXMLStrategyBase &other)
    : TStrategyBase(other), lib_(other.lib_), rootName_(other.rootName_), contextName_(other.contextName_),
      major_(other.major_), minor_(other.minor_)
{
    status = other.status;
    // A copy counts as modified from the start, even if there is no document to clone.
    modified = 1;
    if (!other.document_)
        return;
    try {
        // The deep clone is independent of the other strategy's parser, so this object must
        // release it itself. contextElement_ is not taken over, as it points into the other tree;
        // SelectContextElement has to find it again in the clone.
        owned_ = static_cast<DOMDocument *>(other.document_->cloneNode(true));
    } catch (...) {
        owned_ = nullptr;
    }
    if (!owned_) {
        status = -1;
        return;
    }
    document_ = owned_;
    rootElement_ = owned_->getDocumentElement();
}

TXMLStrategyBase::~TXMLStrategyBase()
{
    // A parsed document belongs to its parser, released with xml_.
    if (owned_)
        owned_->release();
}

// Takes ownership: the caller must not release the document afterwards. Null drops the current
// one.
void TXMLStrategyBase::AdoptDocument(DOMDocument *document)
{
    // Adopting the document already owned must not release it, or the pointers set below would
    // dangle.
    if (owned_ && owned_ != document)
        owned_->release();
    owned_ = document;
    document_ = document;
    rootElement_ = document ? document->getDocumentElement() : nullptr;
    // The old context element belonged to the previous tree.
    contextElement_ = nullptr;
}

// ---- file image -----------------------------------------------------------------------

int32_t TXMLStrategyBase::GetBytestream(char **buffer)
{
    *buffer = nullptr;
    // A strategy whose file could not be read has nothing to write.
    if (!document_ || !rootElement_)
        return 0;
    std::string body, error;
    try {
        // The date of the last save goes into the first modificationDate element.
        if (DOMElement *m = FindFirstElement(rootElement_, Vocab::kModificationDate)) {
            // removeChild only detaches a node; release frees it, where otherwise it would stay
            // allocated until the document goes.
            while (DOMNode *c = m->getFirstChild())
                m->removeChild(c)->release();
            m->appendChild(document_->createTextNode(WideName(Today().c_str())));
        }
        // This runs after the date has been set, so that the new date is part of the body.
        if (!SerializeElement(rootElement_, &body, &error)) {
            ReportMessage(0, 2,
                          error.empty() ? std::string("Unknown error while streaming XML DGC strategy to file")
                                        : "Error while streaming XML DGC strategy to file: " + error);
            return -1;
        }
    } catch (...) {
        ReportMessage(0, 2, "Unknown error while streaming XML DGC strategy to file");
        return -1;
    }
    const size_t head = std::strlen(Vocab::kXmlDeclaration);
    const size_t dtd = GetDocTypeLength();
    const size_t total = head + dtd + body.size();
    // The length is returned as int32_t, so a larger image cannot be reported.
    if (total > static_cast<size_t>(INT32_MAX))
        return -1;
    // One byte more for the terminator that CopyDocType may write; it is not counted.
    auto *out = static_cast<char *>(std::malloc(total + 1));
    if (!out) {
        ReportMessage(0, 2, "Memory allocation failed");
        return -1;
    }
    std::memcpy(out, Vocab::kXmlDeclaration, head);
    // Must come before the body is copied. CopyDocType may put a terminator right behind its text,
    // and that is the first byte of the body, which the next copy overwrites. The text has to be
    // exactly GetDocTypeLength() bytes long.
    CopyDocType(out + head);
    std::memcpy(out + head + dtd, body.data(), body.size());
    out[total] = '\0';
    *buffer = out;
    // The caller gets the malloc block and has to free it with free. With 40 bytes of declaration,
    // 100 of doctype and 1000 of body, 1141 bytes are allocated and 1140 returned.
    return static_cast<int32_t>(total);
}

// ---- version and context --------------------------------------------------------------

int32_t TXMLStrategyBase::WriteVersion(DOMDocument *document, DOMElement *element)
{
    if (!document)
        return -1;
    // These settings stay on the DOM document. GetBytestream serializes the root element only and
    // takes its declaration from Vocab::kXmlDeclaration.
    document->setXmlVersion(WideName("1.0"));
    document->setXmlStandalone(true);
    if (element) {
        const std::string v = std::to_string(major_) + "." + std::to_string(minor_);
        element->setAttribute(WideName(Vocab::kVersion), WideName(v.c_str()));
    }
    return 0;
}

// Reads the root element whatever element is passed. Gives 1 if a version was found; on 0 *major
// and *minor are left unchanged.
int32_t TXMLStrategyBase::ReadVersion(DOMElement *, int32_t *major, int32_t *minor)
{
    if (!rootElement_ || !rootElement_->hasAttributes() || !HasAttributeNamed(rootElement_, Vocab::kVersion))
        return 0;
    const std::string text = GetAttributeText(rootElement_, Vocab::kVersion);
    unsigned a = 0, b = 0;
    // Any single character may separate the numbers: "2.5" and "2,5" both give 2 and 5. One number
    // is enough, so "3" gives 3 and 0.
    if (std::sscanf(text.c_str(), "%u%*c%u", &a, &b) < 1)
        return 0;
    *major = static_cast<int32_t>(a);
    *minor = static_cast<int32_t>(b);
    return 1;
}

bool TXMLStrategyBase::SelectContextElement(const char *name)
{
    contextName_ = name ? name : "";
    if (!document_ || !rootElement_)
        return false;
    // The root is tested separately, because FindFirstElement looks at descendants only.
    if (ElementTag(rootElement_) == contextName_) {
        contextElement_ = rootElement_;
        return true;
    }
    DOMElement *e = FindFirstElement(rootElement_, contextName_.c_str());
    // On false, contextElement_ keeps its earlier value although contextName_ already holds the
    // new name, so callers must go by the result.
    if (!e)
        return false;
    contextElement_ = e;
    return true;
}

CCurve_TResource *TXMLStrategyBase::GetContextResource(const CCurve_TContext *context)
{
    if (!contextElement_)
        return nullptr;
    return GetNodeResource(FindContextNode(contextElement_, context), context);
}

CCurve_TResource *TXMLStrategyBase::GetNodeResource(DOMElement *, const CCurve_TContext *) { return nullptr; }

// Ranks Cyan, Magenta, Yellow, then everything else: Magenta against Cyan gives 1, Magenta against
// Black gives -1. Names outside the three are not ranked among themselves; Black against Orange
// gives 1 either way round.
int TXMLStrategyBase::CompareColourNames(const std::string &a, const std::string &b) const
{
    if (SameText(a, "Cyan"))
        return SameText(b, "Cyan") ? 0 : -1;
    if (SameText(a, "Magenta"))
        return SameText(b, "Cyan") ? 1 : SameText(b, "Magenta") ? 0 : -1;
    if (SameText(a, "Yellow"))
        return (SameText(b, "Cyan") || SameText(b, "Magenta")) ? 1 : SameText(b, "Yellow") ? 0 : -1;
    return SameText(a, b) ? 0 : 1;
}

// ---- child searches -------------------------------------------------------------------

DOMElement *TXMLStrategyBase::FindChildBy3Attributes(DOMElement *node, const char *name1, const std::string &value1,
                                                     const char *name2, const std::string &value2, const char *,
                                                     const std::string &) const
{
    // This base search decides by the first two pairs; the third has no influence.
    return FindChildBy2Attributes(node, name1, value1, name2, value2);
}

DOMElement *TXMLStrategyBase::FindChildBy2Attributes(DOMElement *node, const char *name1, const std::string &value1,
                                                     const char *name2, const std::string &value2) const
{
    // A null or empty second name turns the second condition off.
    const bool use2 = name2 && *name2;
    for (DOMElement *c = FirstChildElement(node); c; c = NextSiblingElement(c)) {
        if (!c->hasAttributes())
            continue;
        // Children without attributes are passed over, but one that has attributes and lacks a
        // wanted name ends the search. The children are thus expected to share the same
        // attributes.
        if (!HasAttributeNamed(c, name1) || (use2 && !HasAttributeNamed(c, name2)))
            return nullptr;
        if (!SameText(GetAttributeText(c, name1), value1))
            continue;
        if (use2 && !SameText(GetAttributeText(c, name2), value2))
            continue;
        return c;
    }
    return nullptr;
}

// Compares by value, so 1.5 also finds "1.50", which a text search would miss.
DOMElement *TXMLStrategyBase::FindChildByNumber(DOMElement *node, const char *name, double number) const
{
    for (DOMElement *c = FirstChildElement(node); c; c = NextSiblingElement(c)) {
        if (!c->hasAttributes())
            continue;
        if (!HasAttributeNamed(c, name))
            return nullptr;
        // Read as double and not through GetAttributeFloat: near 12345 a float moves in steps of
        // about 0.001, coarser than the tolerance below. Text without a number counts as 0.
        const double v = std::strtod(GetAttributeText(c, name).c_str(), nullptr);
        // Looking for 1.5, "1.50005" matches and "1.5002" does not. The first match in document
        // order wins.
        if (std::fabs(number - v) < 0.0001)
            return c;
    }
    return nullptr;
}

DOMElement *TXMLStrategyBase::FindChildByAttribute(DOMElement *node, const char *name, const std::string &value) const
{
    return FindChildBy2Attributes(node, name, value, nullptr, std::string());
}

} // namespace CCurve
