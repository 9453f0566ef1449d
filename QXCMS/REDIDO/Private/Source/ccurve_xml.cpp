// XML services of the curve library.
#include "ccurve_xml.h"

#include "ccurve_messages.h"

#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLString.hpp>

#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

// Wraps Xerces DOM parsing, editing and serializing so that callers can work with narrow UTF-8
// strings. InitXmlPlatform has to succeed before the other functions are used, and
// TerminateXmlPlatform closes the library afterwards. ParseCurveXml turns bytes into a DOM tree
// owned by its parser, the element and attribute helpers read and change such a tree, and
// SerializeElement turns an element back into bytes. Names and attribute values pass through fixed
// buffers in ToNarrowText and ToWideText, which store a text whole or leave the buffer empty.
XERCES_CPP_NAMESPACE_USE

namespace CCurve {

namespace {

// Room for 254 units and the terminator. A longer text comes out empty, not cut.
constexpr size_t kTextUnits = 255;
// Curve files are small; this bounds entity expansion of hostile documents.
constexpr XMLSize_t kEntityExpansionLimit = 10000;

std::string Narrow(const XMLCh *wide)
{
    char buf[kTextUnits];
    ToNarrowText(buf, wide, sizeof buf);
    return buf;
}

// Converts a UTF-8 argument for a Xerces call. The buffer lives inside the object, so the pointer
// taken from a temporary is valid only until the end of the full expression and must not be kept.
struct Wide {
    XMLCh buf[kTextUnits];
    explicit Wide(const char *text) { ToWideText(buf, text, kTextUnits); }
    operator const XMLCh *() const { return buf; }
};

} // namespace

// Warnings are reported but not counted, and the parse goes on.
void DOMTreeErrorReporter::warning(const SAXParseException &e) { ReportMessage(0, 1, Text(e)); }

// Recoverable errors, such as validity errors, end the parse just like fatal ones, because Fail
// throws.
void DOMTreeErrorReporter::error(const SAXParseException &e) { Fail(e); }

void DOMTreeErrorReporter::fatalError(const SAXParseException &e) { Fail(e); }

std::string DOMTreeErrorReporter::Text(const SAXParseException &e)
{
    char message[kTextUnits];
    ToNarrowText(message, e.getMessage(), sizeof message);
    return "XML parse exception, line " + std::to_string(e.getLineNumber()) + ", column " +
           std::to_string(e.getColumnNumber()) + ", message: " + message;
}

void DOMTreeErrorReporter::Fail(const SAXParseException &e)
{
    ReportMessage(0, 2, Text(e));
    // Only the first message is kept; ParseCurveXml prefers it to the text of a caught exception.
    if (count_++ == 0) {
        char message[kTextUnits];
        first_ = ToNarrowText(message, e.getMessage(), sizeof message);
    }
    // Ends the parse: the first error decides.
    throw SAXParseException(e);
}

// Gives 0 on success and 1 after reporting a failure. A successful call is to be paired with
// TerminateXmlPlatform.
int InitXmlPlatform()
{
    try {
        XMLPlatformUtils::Initialize("en_US");
    } catch (const XMLException &e) {
        char buf[kTextUnits];
        ToNarrowText(buf, e.getMessage(), sizeof buf);
        ReportMessage(0, 2, std::string("Error during initialization of Xerces XML lib: ") + buf);
        return 1;
    } catch (...) {
        ReportMessage(0, 2, "Unknown error during initialization of Xerces XML lib");
        return 1;
    }
    return 0;
}

void TerminateXmlPlatform() { XMLPlatformUtils::Terminate(); }

char *ToNarrowText(char *buffer, const XMLCh *wide, size_t size)
{
    if (!buffer || size == 0)
        return buffer;
    // Emptied first, so that the early return and a text that does not fit both leave a valid
    // empty string.
    buffer[0] = '\0';
    if (!wide)
        return buffer;
    TranscodeToStr utf8(wide, "UTF-8");
    const XMLSize_t n = utf8.length();
    // n counts bytes, not characters. With a 255 byte buffer n = 254 still fits, while n = 255
    // leaves "". Copying all or nothing also means that no multi-byte character is split.
    if (n + 1 <= size) {
        std::memcpy(buffer, utf8.str(), n);
        buffer[n] = '\0';
    }
    return buffer;
}

// Here size counts XMLCh units, not bytes, so callers pass the element count of the buffer and not
// its sizeof. The text must be null-terminated UTF-8.
XMLCh *ToWideText(XMLCh *buffer, const char *text, size_t size)
{
    if (!buffer || size == 0)
        return buffer;
    buffer[0] = 0;
    if (!text)
        return buffer;
    TranscodeFromStr wide(reinterpret_cast<const XMLByte *>(text), std::strlen(text), "UTF-8");
    const XMLSize_t n = wide.length();
    if (n + 1 <= size) {
        std::memcpy(buffer, wide.str(), n * sizeof(XMLCh));
        buffer[n] = 0;
    }
    return buffer;
}

// Searches all descendants in document order, not just the children, and does not test the element
// itself.
DOMElement *FindFirstElement(DOMElement *element, const char *tag)
{
    if (!element || !tag)
        return nullptr;
    DOMNodeList *list = element->getElementsByTagName(Wide(tag));
    return list && list->getLength() > 0 ? static_cast<DOMElement *>(list->item(0)) : nullptr;
}

// Returns a snapshot of the direct children, so the caller can move or remove nodes while walking
// the vector. A null node gives an empty one.
std::vector<DOMElement *> ChildElements(DOMElement *node)
{
    std::vector<DOMElement *> out;
    for (DOMNode *c = node ? node->getFirstChild() : nullptr; c; c = c->getNextSibling())
        if (c->getNodeType() == DOMNode::ELEMENT_NODE)
            out.push_back(static_cast<DOMElement *>(c));
    return out;
}

std::string ElementTag(const DOMElement *element)
{
    char buf[255];
    // The std::string is built from buf before buf goes out of scope.
    return element ? ToNarrowText(buf, element->getTagName(), sizeof buf) : "";
}

int CountChildElements(const DOMNode *node)
{
    int n = 0;
    if (!node)
        return 0;
    for (const DOMNode *c = node->getFirstChild(); c; c = c->getNextSibling())
        n += c->getNodeType() == DOMNode::ELEMENT_NODE;
    return n;
}

// A missing attribute and an empty one both give "". Use HasAttributeNamed where the difference
// matters.
std::string GetAttributeText(const DOMElement *element, const char *name)
{
    if (!element || !name || !element->getAttributes())
        return "";
    const DOMAttr *a = element->getAttributeNode(Wide(name));
    return a ? Narrow(a->getValue()) : "";
}

void SetAttributeText(DOMElement *element, const char *name, const char *value)
{
    if (element && name)
        element->setAttribute(Wide(name), Wide(value ? value : ""));
}

// Changes an attribute only if it is already there and tells whether it was; it adds none.
bool SetExistingAttribute(DOMElement *element, const char *name, const char *value)
{
    if (!HasAttributeNamed(element, name))
        return false;
    element->setAttribute(Wide(name), Wide(value ? value : ""));
    return true;
}

void SetAttributeValue(DOMElement *element, const char *name, const char *value, bool create)
{
    if (create)
        SetAttributeText(element, name, value);
    else
        SetExistingAttribute(element, name, value);
}

double GetAttributeFloat(const DOMElement *element, const char *name)
{
    const std::string text = GetAttributeText(element, name);
    if (text.empty())
        return 0.0;
    float f = 0.0f;
    // Reads the leading number and ignores what follows, so "12.5 %" gives 12.5. The value has
    // float precision, about seven digits, even though it is returned as double.
    if (std::sscanf(text.c_str(), "%g", &f) != 1)
        return 0.0;
    return static_cast<double>(f);
}

void SetAttributeNumber(DOMElement *element, const char *name, double value)
{
    std::ostringstream s;
    // Ten significant digits, trailing zeros dropped: 1234.56789012 is written as 1234.56789.
    s.precision(10);
    s << value;
    SetAttributeText(element, name, s.str().c_str());
}

bool HasAttributeNamed(const DOMElement *element, const char *name)
{
    return element && name && element->hasAttributes() && element->getAttributeNode(Wide(name)) != nullptr;
}

// Looks at the first child only. If that is an element, a comment or a CDATA section, the result
// is "" even when text follows.
std::string GetFirstText(const DOMNode *node)
{
    const DOMNode *c = node ? node->getFirstChild() : nullptr;
    if (!c || c->getNodeType() != DOMNode::TEXT_NODE)
        return "";
    return Narrow(c->getNodeValue());
}

// The tree belongs to out.parser, so the returned XmlDocument must be kept as long as any node is
// in use. The document is handed out only when errors is 0.
XmlDocument ParseCurveXml(const char *bytes, size_t length, bool validate)
{
    XmlDocument out;
    if (!bytes)
        return out;
    out.parser = std::make_unique<XercesDOMParser>();
    XercesDOMParser &p = *out.parser;
    // Internal subsets only: never load an external DTD or resolve an external entity.
    p.setLoadExternalDTD(false);
    p.setDisableDefaultEntityResolution(true);
    // Entity text goes straight into the tree; a reference node as first child would make
    // GetFirstText return "".
    p.setCreateEntityReferenceNodes(false);
    p.setDoNamespaces(false);
    p.setDoSchema(false);
    p.setValidationScheme(validate ? XercesDOMParser::Val_Always : XercesDOMParser::Val_Never);
    // Static because the parser keeps the pointer and is returned to the caller, outliving this
    // call.
    static SecurityManager security;
    security.setEntityExpansionLimit(kEntityExpansionLimit);
    p.setSecurityManager(&security);
    DOMTreeErrorReporter handler;
    p.setErrorHandler(&handler);
    MemBufInputSource src(reinterpret_cast<const XMLByte *>(bytes), length, "curve");
    int failures = 0;
    std::string failure;
    try {
        p.parse(src);
    } catch (const SAXParseException &) {
        ++failures;
    } catch (const XMLException &e) {
        ++failures;
        char message[kTextUnits];
        failure = ToNarrowText(message, e.getMessage(), sizeof message);
    } catch (const DOMException &e) {
        ++failures;
        char message[kTextUnits];
        failure = ToNarrowText(message, e.getMessage(), sizeof message);
    } catch (...) {
        ++failures;
    }
    // The handler is a local object while the parser lives on in out, so the pointer must be
    // cleared before returning.
    p.setErrorHandler(nullptr);
    failures += handler.Count();
    // Read this as zero or nonzero, not as a tally: one error reported through the handler gives
    // 2, 1 from the catch and 1 from handler.Count(). The parser's own count matters only if
    // nothing else was noticed.
    out.errors = failures + static_cast<int>(p.getErrorCount() > 0 && failures == 0);
    out.firstError = handler.Count() ? handler.First() : failure;
    if (out.errors == 0)
        out.document = p.getDocument();
    return out;
}

// Replaces the whole content, child elements included. The converted text is allocated, so the 254
// unit limit of Wide does not apply, and it has to be given back with XMLString::release.
void SetElementText(DOMElement *element, const char *text)
{
    if (!element)
        return;
    XMLCh *wide = XMLString::transcode(text ? text : "");
    element->setTextContent(wide);
    XMLString::release(&wide);
}

// On failure *out is left as it was and *error may stay empty, so callers need a fallback message.
// error may be null, out may not.
bool SerializeElement(DOMElement *element, std::string *out, std::string *error)
{
    try {
        DOMImplementation *impl = DOMImplementationRegistry::getDOMImplementation(Wide("Core"));
        auto *ls = static_cast<DOMImplementationLS *>(impl);
        // Released on every way out: the writer throws for a text XML cannot hold (such as a
        // control character read from a screen set).
        struct Release {
            void operator()(DOMLSSerializer *p) const { p->release(); }
            void operator()(DOMLSOutput *p) const { p->release(); }
        };
        std::unique_ptr<DOMLSSerializer, Release> ser(ls->createLSSerializer());
        if (ser->getDomConfig()->canSetParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true))
            ser->getDomConfig()->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true);
        // The initial capacity, not a limit; the target grows. It is declared before lso, which
        // points to it, and so is destroyed after it.
        MemBufFormatTarget target(1023);
        std::unique_ptr<DOMLSOutput, Release> lso(ls->createLSOutput());
        lso->setEncoding(Wide("UTF-8"));
        lso->setByteStream(&target);
        // Writing the element and not the document leaves out the XML declaration and the doctype,
        // which GetBytestream puts in front itself.
        const bool ok = ser->write(element, lso.get());
        if (!ok)
            return false;
        out->assign(reinterpret_cast<const char *>(target.getRawBuffer()), target.getLen());
        return true;
    } catch (const XMLException &e) {
        if (error)
            *error = Narrow(e.getMessage());
    } catch (const DOMException &e) {
        if (error)
            *error = Narrow(e.getMessage());
    } catch (...) {
    }
    return false;
}

// The caller owns the new document and has to release it or pass it to AdoptDocument. Null means
// that it could not be created.
DOMDocument *CreateCurveDocument(const char *root)
{
    try {
        DOMImplementation *impl = DOMImplementationRegistry::getDOMImplementation(Wide("Core"));
        return impl ? impl->createDocument(nullptr, Wide(root), nullptr) : nullptr;
    } catch (...) {
        return nullptr;
    }
}

} // namespace CCurve
