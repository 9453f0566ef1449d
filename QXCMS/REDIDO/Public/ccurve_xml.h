// XML services of the curve library over Xerces-C: platform start and end, UTF-8 <-> UTF-16
// text conversion, DOM element helpers, and a parser set up for curve files (internal DTD
// subsets only: no external DTD or entity is ever fetched, and entity expansion is bounded).
#pragma once

#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace CCurve {

using xercesc::DOMDocument;
using xercesc::DOMElement;
using xercesc::DOMNode;

// 0 on success, 1 on failure (reported).
int InitXmlPlatform();
void TerminateXmlPlatform();

// Buffers of `size` units including the terminator; a text that does not fit whole becomes "".
char *ToNarrowText(char *buffer, const XMLCh *wide, size_t size);
XMLCh *ToWideText(XMLCh *buffer, const char *text, size_t size);

// A UTF-16 copy of a short name (at most 254 units; longer ones become "") for Xerces calls.
struct WideName {
    XMLCh buf[255];
    explicit WideName(const char *text) { ToWideText(buf, text, 255); }
    operator const XMLCh *() const { return buf; }
};

DOMElement *FindFirstElement(DOMElement *element, const char *tag);
int CountChildElements(const DOMNode *node);
// The element children of a node, in order (none for null).
std::vector<DOMElement *> ChildElements(DOMElement *node);
// The tag name of an element as UTF-8 ("" for null or a name of 255 units or more).
std::string ElementTag(const DOMElement *element);
std::string GetAttributeText(const DOMElement *element, const char *name);
void SetAttributeText(DOMElement *element, const char *name, const char *value);
bool SetExistingAttribute(DOMElement *element, const char *name, const char *value);
void SetAttributeValue(DOMElement *element, const char *name, const char *value, bool create);
double GetAttributeFloat(const DOMElement *element, const char *name);
void SetAttributeNumber(DOMElement *element, const char *name, double value);
bool HasAttributeNamed(const DOMElement *element, const char *name);
std::string GetFirstText(const DOMNode *node);
// Sets (or adds) the text content of an element.
void SetElementText(DOMElement *element, const char *text);
// Pretty-printed UTF-8 form of an element; false (message in *error) when it fails.
bool SerializeElement(DOMElement *element, std::string *out, std::string *error);
// A new empty document with the named root element (released by the caller), or null.
DOMDocument *CreateCurveDocument(const char *root);

// The element helpers under the names the curve formats are described with.
inline void CCurve_XmlSetText(DOMElement *element, const char *name, const char *text)
{
    SetAttributeText(element, name, text);
}
inline bool CCurve_XmlReplaceAttribute(DOMElement *element, const char *name, const char *text)
{
    return SetExistingAttribute(element, name, text);
}
inline void CCurve_XmlSetNumber(DOMElement *element, const char *name, double value)
{
    SetAttributeNumber(element, name, value);
}
inline std::string CCurve_XmlGetText(const DOMElement *element, const char *name)
{
    return GetAttributeText(element, name);
}
inline double CCurve_XmlGetNumber(const DOMElement *element, const char *name)
{
    return GetAttributeFloat(element, name);
}
inline bool CCurve_XmlHasAttribute(const DOMElement *element, const char *name)
{
    return HasAttributeNamed(element, name);
}
inline DOMElement *CCurve_XmlFindChild(DOMElement *element, const char *name)
{
    return FindFirstElement(element, name);
}
inline int CCurve_XmlCountChildren(const DOMNode *node) { return CountChildElements(node); }
inline std::string CCurve_XmlGetContent(const DOMNode *node) { return GetFirstText(node); }

// Error handler of the curve-file parsers: a warning is reported ("XML parse exception, line L,
// column C, message: M", warning) and parsing goes on; an error or fatal error is reported the
// same way as an error and ends the parse by raising a copy of the exception.
class DOMTreeErrorReporter : public xercesc::HandlerBase {
public:
    void warning(const xercesc::SAXParseException &e) override;
    void error(const xercesc::SAXParseException &e) override;
    void fatalError(const xercesc::SAXParseException &e) override;
    void resetErrors() override {}
    int Count() const { return count_; }
    // The message of the first error, for the reader's own report.
    const std::string &First() const { return first_; }

private:
    static std::string Text(const xercesc::SAXParseException &e);
    [[noreturn]] void Fail(const xercesc::SAXParseException &e);
    int count_ = 0;
    std::string first_;
};

// A parsed curve document; the parser owns the document.
struct XmlDocument {
    std::unique_ptr<xercesc::XercesDOMParser> parser;
    DOMDocument *document = nullptr;
    int errors = 0;
    std::string firstError;
};
// Parses bytes (validating against the internal DTD subset when `validate` is set);
// document null when the text is not well formed or, with validation, not valid.
XmlDocument ParseCurveXml(const char *bytes, size_t length, bool validate);

} // namespace CCurve
