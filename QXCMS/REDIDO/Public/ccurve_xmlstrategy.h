// Base of the curve strategies stored as XML documents (the Curvallo curve set and the DUD
// transfer curves): it keeps the parsed document, the element that carries the selection
// tree and the format version, writes the strategy file (declaration, the strategy's
// document type, the pretty-printed root element with today's modification date), and
// offers the child searches the strategies walk their trees with.
//
// Documents are parsed by the curve library's hardened parser: internal document types
// only, no external entity or document type is ever fetched.
#pragma once

#include "ccurve_curve.h"
#include "ccurve_xml.h"

#include <cstdint>
#include <string>

namespace CCurve {

// Moves every child of `from` under `to`, in order.
void MoveChildren(DOMElement *from, DOMElement *to);
// Debug print of an element subtree to standard output.
void DumpNode(const DOMNode *node);
// First and last element child, and the first element among the siblings after a node.
DOMElement *FirstChildElement(const DOMNode *node);
DOMElement *LastChildElement(const DOMNode *node);
DOMElement *NextSiblingElement(const DOMNode *node);
// In-place case changes of the ASCII letters only.
void ToLowerAscii(std::string &text);
void ToUpperAscii(std::string &text);

class TXMLStrategyBase : public TStrategyBase {
public:
    TXMLStrategyBase() = default;
    // An empty strategy: no document yet (a derived strategy builds one in memory).
    TXMLStrategyBase(CCurve_TLib *lib, const char *rootName);
    // Parses `length` bytes of a strategy file, validating against its own document type when
    // `validate` is set. A parse failure is reported and leaves status -1 and no document.
    TXMLStrategyBase(const char *bytes, size_t length, CCurve_TLib *lib, const char *rootName, bool validate);
    // Deep copy of the other document (owned here, no parser); marked modified. The context
    // element is selected again by the derived copy.
    TXMLStrategyBase(const TXMLStrategyBase &other);
    TXMLStrategyBase &operator=(const TXMLStrategyBase &) = delete;
    ~TXMLStrategyBase() override;

    // The strategy file: a newly allocated buffer (freed by the caller) of the declaration,
    // the document type and the root element; its length, or -1 (reported).
    int32_t GetBytestream(char **buffer) override;
    int32_t Serialize(char **buffer) { return GetBytestream(buffer); }
    int32_t IsStrategy() override { return 1; }
    void GetVersion(int32_t *major, int32_t *minor) override
    {
        *major = major_;
        *minor = minor_;
    }
    // The resource of the node FindContextNode selects below the context element.
    CCurve_TResource *GetContextResource(const CCurve_TContext *context) override;

    virtual size_t GetDocTypeLength() const = 0;
    virtual void CopyDocType(char *buffer) const = 0;
    // Sets the document's XML version "1.0", standalone, and the element's "version"
    // attribute to major.minor; -1 without a document.
    virtual int32_t WriteVersion(DOMDocument *document, DOMElement *element);
    // 1 with major and minor from the root's "version" attribute (major, one separator
    // character, minor); 0 with both unchanged when there is none.
    virtual int32_t ReadVersion(DOMElement *element, int32_t *major, int32_t *minor);
    virtual DOMElement *FindContextNode(DOMElement *node, const CCurve_TContext *context) = 0;
    virtual CCurve_TResource *GetNodeResource(DOMElement *node, const CCurve_TContext *context);
    // Stores the name; the first element of that name becomes the context element. False
    // when there is no document or no such element.
    virtual bool SelectContextElement(const char *name);
    // 0 the candidate is the requested colour, 1 it may stand in, -1 it must not be used.
    virtual int CompareColourNames(const std::string &requested, const std::string &candidate) const;
    // Child searches over the element children that carry attributes: the first child with
    // attributes that lacks a named attribute ends the search with null. Values compare
    // ignoring case; numbers match within 0.0001.
    virtual DOMElement *FindChildBy3Attributes(DOMElement *node, const char *name1, const std::string &value1,
                                               const char *name2, const std::string &value2, const char *name3,
                                               const std::string &value3) const;
    virtual DOMElement *FindChildBy2Attributes(DOMElement *node, const char *name1, const std::string &value1,
                                               const char *name2, const std::string &value2) const;
    virtual DOMElement *FindChildByNumber(DOMElement *node, const char *name, double number) const;
    virtual DOMElement *FindChildByAttribute(DOMElement *node, const char *name, const std::string &value) const;

    // The same operations under the names the curve library's interface gives them.
    size_t GetDTDLength() const { return GetDocTypeLength(); }
    void WriteDTD(char *buffer) const { CopyDocType(buffer); }
    bool SetTopNode(const char *name) { return SelectContextElement(name); }
    DOMElement *FindChildByTwoValues(DOMElement *node, const char *name1, const std::string &value1, const char *name2,
                                     const std::string &value2) const
    {
        return FindChildBy2Attributes(node, name1, value1, name2, value2);
    }
    DOMElement *FindChildByValues(DOMElement *node, const char *name1, const std::string &value1, const char *name2,
                                  const std::string &value2, const char *name3, const std::string &value3) const
    {
        return TXMLStrategyBase::FindChildBy3Attributes(node, name1, value1, name2, value2, name3, value3);
    }
    DOMElement *FindChildByText(DOMElement *node, const char *name, const std::string &text) const
    {
        return FindChildByAttribute(node, name, text);
    }
    int CompareProcessInks(const std::string &a, const std::string &b) const { return CompareColourNames(a, b); }

    DOMDocument *Document() const { return document_; }
    DOMElement *RootElement() const { return rootElement_; }
    DOMElement *ContextElement() const { return contextElement_; }
    const std::string &RootElementName() const { return rootName_; }
    const std::string &ContextElementName() const { return contextName_; }
    // The parser that owns the document; null for copies and documents made in memory.
    xercesc::XercesDOMParser *Parser() const { return xml_.parser.get(); }
    // Prints the context element's subtree.
    void DumpContextElement() const { DumpNode(contextElement_); }

protected:
    // Takes a document made in memory into the strategy's ownership.
    void AdoptDocument(DOMDocument *document);

    CCurve_TLib *lib_ = nullptr;
    XmlDocument xml_; // parser (owning its document) and parse results
    DOMDocument *document_ = nullptr;
    DOMDocument *owned_ = nullptr; // a document made or copied here
    DOMElement *rootElement_ = nullptr;
    DOMElement *contextElement_ = nullptr;
    std::string rootName_;
    std::string contextName_;
    int32_t major_ = 0, minor_ = 0;
};

} // namespace CCurve
