// Pull reader over Xerces-C's progressive SAX2 parse (parseFirst / parseNext): each
// parse step fires a few callbacks, which are queued as events; the binding pulls them.
//
// Safety: no DTD is loaded from outside, every external entity is refused (code 17) before
// anything is opened, internal entity expansion is capped in count and in the length of
// each replacement text (code 33), and a text longer
// than the configured limit is refused (code 29). Nothing in a document leads to file or
// network access.
#include "lmx/lmx_reader.h"

#include <platform/os/os.h>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLErrorCodes.hpp>
#include <xercesc/framework/XMLPScanToken.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/parsers/SAX2XMLReaderImpl.hpp>
#include <xercesc/sax/EntityResolver.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/ContentHandler.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/validators/DTD/DTDEntityDecl.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLExceptMsgs.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace lmx {

const char* const XSI_NAMESPACE_URI = "http://www.w3.org/2001/XMLSchema-instance";
const char* const XML_NAMESPACE_URI = "http://www.w3.org/XML/1998/namespace";

namespace {

namespace X = XERCES_CPP_NAMESPACE;

void InitXerces() {
    static std::once_flag once;
    std::call_once(once, [] { X::XMLPlatformUtils::Initialize(); });
}

std::string U8(const XMLCh* s) {
    if (!s) return {};
    return ToUtf8(std::u16string_view(s));
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// Maps an exception of the parser's reader layer (encodings, bytes) to a result code.
elmx_error MapException(unsigned code) {
    using M = X::XMLExcepts;
    switch (code) {
    case M::Trans_CantCreateCvtrFor:
    case M::Reader_BadAutoEncoding:
    case M::Reader_EncodingStrRequired:
        return ELMX_ENCODING_NOT_SUPPORTED;
    case M::Trans_Unrepresentable:
    case M::Trans_BadSrcSeq:
    case M::Trans_BadSrcCP:
    case M::Trans_BadTrailingSurrogate:
    case M::Reader_CouldNotDecodeFirstLine:
    case M::UTF8_FormatError:
    case M::UTF8_Invalid_3BytesSeq:
    case M::UTF8_Irregular_3BytesSeq:
    case M::UTF8_Invalid_4BytesSeq:
    case M::UTF8_Exceeds_BytesLimit:
        return ELMX_BAD_CHAR_ENCODING;
    default:
        return ELMX_BADLY_FORMED;
    }
}

// True when the input holds nothing but white space, the XML declaration, comments,
// processing instructions and a document type declaration: no element at all.
bool HoldsNoElement(std::string_view s) {
    std::size_t i = 0;
    for (;;) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
        if (i >= s.size()) return true;
        std::string_view rest = s.substr(i);
        std::size_t end;
        if (rest.substr(0, 4) == "<!--")
            end = rest.find("-->", 4), end = end == std::string_view::npos ? end : end + 3;
        else if (rest.substr(0, 2) == "<?")
            end = rest.find("?>", 2), end = end == std::string_view::npos ? end : end + 2;
        else if (rest.substr(0, 9) == "<!DOCTYPE")
            end = rest.find('>'), end = end == std::string_view::npos ? end : end + 1;
        else
            return false;
        if (end == std::string_view::npos) return false;
        i += end;
    }
}

// Maps a fatal error of the parser to a result code.
elmx_error MapFatal(unsigned code, const std::string& text) {
    using E = X::XMLErrs;
    switch (code) {
    case E::EntityExpansionLimitExceeded:
        return ELMX_UNEXPECTED_ENTITY;
    case E::RecursiveEntity:
        return ELMX_RECURSIVE_ENTITY;
    case E::EntityNotFound:
        return ELMX_ENTITY_NOT_FOUND;
    case E::NoUnparsedEntityRefs:
    case E::NoExtRefsInAttValue:
        return ELMX_EXTERNAL_ENTITY;
    case E::ExpectedCommentOrCDATA:
    case E::CommentsMustStartWith:
    case E::UnterminatedComment:
    case E::ExpectedComment:
    case E::IllegalSequenceInComment:
        return ELMX_BAD_COMMENT;
    case E::BadXMLVersion:
    case E::UnsupportedXMLVersion:
        return ELMX_BAD_XML_VERSION;
    case E::UnterminatedXMLDecl:
    case E::BadStandalone:
    case E::XMLDeclMustBeLowerCase:
    case E::XMLDeclMustBeFirst:
    case E::XMLVersionRequired:
    case E::DeclStringRep:
    case E::DeclStringsInWrongOrder:
    case E::NoPIStartsWithXML:
        return ELMX_BAD_XML_DECL;
    case E::BadXMLEncoding:
    case E::EncodingRequired:
        return ELMX_ENCODING_NOT_SUPPORTED;
    case E::ExpectedEndOfTagX:
    case E::UnterminatedEndTag:
    case E::MoreEndThanStartTags:
        return ELMX_BAD_CLOSE_TAG_SYNTAX;
    case E::AttrAlreadyUsedInSTag:
        return ELMX_ATTRIBUTE_ALREADY_READ;
    // A prefix used without a declaration (Parser::error lets the scanner's report of it
    // pass; this is for one that reaches the reader otherwise): the name lies in no
    // namespace the binding knows, so the element sought is not there.
    case E::UnknownPrefix:
        return ELMX_ELEMENT_NOT_FOUND;
    case E::EndedWithTagsOnStack:
    case E::EmptyMainEntity:
    case E::UnexpectedEOE:
        return ELMX_UNEXPECTED_END_OF_MESSAGE;
    case E::UnterminatedDOCTYPE:
    case E::InvalidCharacterInIntSubset:
    case E::ExpectedMarkupDecl:
    case E::UnterminatedEntityDecl:
    case E::UnterminatedElementDecl:
    case E::UnterminatedNotationDecl:
    case E::NoRootElemInDOCTYPE:
    case E::DuplicateDocTypeDecl:
    case E::ConditionalSectInIntSubset:
    case E::PERefInMarkupInIntSubset:
        return ELMX_BAD_DTD;
    case E::XMLException_Fatal:
        if (text.find("encoding") != std::string::npos || text.find("Encoding") != std::string::npos) {
            if (text.find("not supported") != std::string::npos || text.find("unsupported") != std::string::npos ||
                text.find("not recognized") != std::string::npos || text.find("could not") != std::string::npos)
                return ELMX_ENCODING_NOT_SUPPORTED;
        }
        return ELMX_BAD_CHAR_ENCODING;
    default:
        return ELMX_BADLY_FORMED;
    }
}

// An input made of a few byte ranges read one after the other, none of them copied: a
// fragment read with the bindings of its context is parsed where its bytes lie, with only
// the small wrapper that declares those bindings around it.
class SegmentedStream : public X::BinInputStream {
public:
    explicit SegmentedStream(std::vector<std::string_view> parts) : m_parts(std::move(parts)) {}
    XMLFilePos curPos() const override { return m_pos; }
    XMLSize_t readBytes(XMLByte* const to, const XMLSize_t max) override {
        XMLSize_t done = 0;
        while (done < max && m_part < m_parts.size()) {
            std::string_view part = m_parts[m_part];
            const std::size_t n = std::min<std::size_t>(max - done, part.size() - m_offset);
            std::memcpy(to + done, part.data() + m_offset, n);
            done += n;
            m_offset += n;
            if (m_offset == part.size()) {
                ++m_part;
                m_offset = 0;
            }
        }
        m_pos += done;
        return done;
    }
    const XMLCh* getContentType() const override { return nullptr; }

private:
    std::vector<std::string_view> m_parts;
    std::size_t m_part = 0, m_offset = 0;
    XMLFilePos m_pos = 0;
};

class SegmentedInputSource : public X::InputSource {
public:
    explicit SegmentedInputSource(std::vector<std::string_view> parts)
        : X::InputSource(u"document"), m_parts(std::move(parts)) {}
    X::BinInputStream* makeStream() const override { return new SegmentedStream(m_parts); }

private:
    std::vector<std::string_view> m_parts;
};

struct Event {
    c_xml_reader::Kind kind = c_xml_reader::K_NONE;
    int ns = NS_NONE;
    std::string uri, local, qname;
    std::vector<c_xml_attribute> attrs;
    std::vector<std::pair<std::string, std::string>> decls;
    bool self_closed = false;
    unsigned long step = 0;
    int line = -1;
    std::u16string text;
};

}  // namespace

struct c_xml_reader::Impl : public X::DefaultHandler {
    // The parser, with the two hooks the binding needs: the code of a fatal error, and
    // whether a start tag closed itself.
    struct Parser : public X::SAX2XMLReaderImpl {
        Impl* owner = nullptr;
        using X::SAX2XMLReaderImpl::SAX2XMLReaderImpl;
        void error(const unsigned int errCode, const XMLCh* const msgDomain,
                   const X::XMLErrorReporter::ErrTypes errType, const XMLCh* const errorText,
                   const XMLCh* const systemId, const XMLCh* const publicId, const XMLFileLoc lineNum,
                   const XMLFileLoc colNum) override {
            if (errType != X::XMLErrorReporter::ErrType_Fatal) return;
            // A prefix used without a declaration: the scanner goes on with the name in a
            // namespace of its own, which matches none of the binding's, so that the element
            // or attribute is one that nothing takes where it stands.
            if (errCode == X::XMLErrs::UnknownPrefix && msgDomain &&
                X::XMLString::equals(msgDomain, X::XMLUni::fgXMLErrDomain))
                return;
            if (msgDomain && X::XMLString::equals(msgDomain, X::XMLUni::fgExceptDomain))
                owner->OnFatalCode(MapException(errCode), static_cast<int>(lineNum));
            else
                owner->OnFatal(errCode, U8(errorText), static_cast<int>(lineNum));
            (void)msgDomain;
            (void)systemId;
            (void)publicId;
            (void)colNum;
        }
        // An internal entity with a long replacement text is refused where it is declared:
        // each of the allowed expansions could otherwise copy it into one attribute value.
        void entityDecl(const X::DTDEntityDecl& decl, const bool isPEDecl, const bool isIgnored) override {
            if (!decl.isExternal() && decl.getValueLen() > owner->limits.max_entity_value_units)
                owner->SetFatal(ELMX_UNEXPECTED_ENTITY);
            X::SAX2XMLReaderImpl::entityDecl(decl, isPEDecl, isIgnored);
        }
        void startElement(const X::XMLElementDecl& elemDecl, const unsigned int urlId, const XMLCh* const elemPrefix,
                          const X::RefVectorOf<X::XMLAttr>& attrList, const XMLSize_t attrCount, const bool isEmpty,
                          const bool isRoot) override {
            owner->m_next_empty = isEmpty;
            X::SAX2XMLReaderImpl::startElement(elemDecl, urlId, elemPrefix, attrList, attrCount, isEmpty, isRoot);
        }
    };

    c_xml_reader& r;
    c_reader_limits limits;
    std::unique_ptr<Parser> parser;
    X::SecurityManager security;
    X::XMLPScanToken token;
    std::unique_ptr<X::InputSource> source;
    const X::Locator* locator = nullptr;

    const char* data = nullptr;
    std::size_t size = 0;
    std::string wrapper_head;  // start tag of the wrapper declaring the fragment's bindings
    bool wrap = false;
    int sax_depth = 0;

    bool started = false, finished = false;
    elmx_error fatal = 0;  // first fatal parse error
    int fatal_line = -1;
    bool m_next_empty = false;
    bool seen_element = false;
    unsigned long step = 0;  // parse steps taken (one markup item each)

    std::deque<Event> queue;
    std::vector<std::pair<std::string, std::string>> pending_decls;
    std::size_t text_units = 0;         // text gathered in the current element so far
    std::size_t captured_bindings = 0;  // bindings copied into captured elements so far

    std::unordered_map<std::string, int> ns_ids;
    int next_ns_id = 100001;

    // Namespace scopes as consumed by the reader: bindings with a mark per open element.
    std::vector<std::pair<std::string, std::string>> scope;
    std::vector<std::size_t> scope_marks;
    std::vector<std::pair<std::string, std::string>> declared;  // DeclarePrefix bindings
    std::unordered_map<std::string, std::size_t> declared_at;   // prefix -> index in declared

    explicit Impl(c_xml_reader& owner, const c_reader_limits& l) : r(owner), limits(l) {
        ns_ids[""] = NS_NONE;
        ns_ids[XML_NAMESPACE_URI] = NS_XML;
        ns_ids[XSI_NAMESPACE_URI] = NS_XSI;
    }

    int IdOf(const std::string& uri) {
        auto it = ns_ids.find(uri);
        if (it != ns_ids.end()) return it->second;
        int id = next_ns_id++;
        ns_ids.emplace(uri, id);
        return id;
    }

    void OnFatal(unsigned code, const std::string& text, int line) {
        if (fatal) return;
        fatal = MapFatal(code, text);
        if (code == X::XMLErrs::InvalidDocumentStructure && !seen_element &&
            HoldsNoElement(std::string_view(data ? data : "", size)))
            fatal = ELMX_UNEXPECTED_END_OF_MESSAGE;
        fatal_line = line;
    }
    void OnFatalCode(elmx_error code, int line) {
        if (fatal) return;
        fatal = code;
        fatal_line = line;
    }
    void SetFatal(elmx_error code) {
        if (fatal) return;
        fatal = code;
        fatal_line = locator ? static_cast<int>(locator->getLineNumber()) : -1;
    }

    // ---- SAX callbacks ------------------------------------------------------
    void setDocumentLocator(const X::Locator* const l) override { locator = l; }

    void startPrefixMapping(const XMLCh* const prefix, const XMLCh* const uri) override {
        if (fatal) return;
        if (wrap && sax_depth == 0) return;  // the wrapper's own bindings are declared already
        pending_decls.emplace_back(U8(prefix), U8(uri));
    }

    static bool IsUnknownUri(const XMLCh* uri) { return uri && X::XMLString::equals(uri, X::XMLUni::fgUnknownURIName); }

    void startElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname,
                      const X::Attributes& attrs) override {
        if (fatal) return;
        text_units = 0;
        seen_element = true;
        ++sax_depth;
        if (wrap && sax_depth == 1) return;
        Event e;
        e.kind = K_START;
        e.uri = U8(uri);
        e.local = U8(localname);
        e.qname = U8(qname);
        // An undeclared prefix resolves to no namespace in the parser; it must match nothing.
        if (e.qname.find(':') != std::string::npos && (e.uri.empty() || IsUnknownUri(uri))) {
            e.ns = NS_UNBOUND;
            e.uri.clear();
        } else
            e.ns = IdOf(e.uri);
        e.self_closed = m_next_empty;
        e.step = step;
        e.line = locator ? static_cast<int>(locator->getLineNumber()) : -1;
        const XMLSize_t n = attrs.getLength();
        e.attrs.reserve(n);
        for (XMLSize_t i = 0; i < n; ++i) {
            c_xml_attribute a;
            a.uri = U8(attrs.getURI(i));
            a.local = U8(attrs.getLocalName(i));
            a.qname = U8(attrs.getQName(i));
            if (a.qname.find(':') != std::string::npos && (a.uri.empty() || IsUnknownUri(attrs.getURI(i)))) {
                a.ns = NS_UNBOUND;
                a.uri.clear();
            } else
                a.ns = IdOf(a.uri);
            a.value.assign(attrs.getValue(i));
            e.attrs.push_back(std::move(a));
        }
        e.decls.swap(pending_decls);
        queue.push_back(std::move(e));
    }

    void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname) override {
        if (fatal) return;
        text_units = 0;
        // The scanner reports an empty-element tag as a start and an end within the same
        // parse step; a start tag followed by an end tag takes two steps.
        if (!queue.empty() && queue.back().kind == K_START && queue.back().step == step)
            queue.back().self_closed = true;
        --sax_depth;
        if (wrap && sax_depth == 0) {
            finished = true;
            return;
        }
        Event e;
        e.kind = K_END;
        e.qname = U8(qname);
        e.line = locator ? static_cast<int>(locator->getLineNumber()) : -1;
        queue.push_back(std::move(e));
    }

    void characters(const XMLCh* const chars, const XMLSize_t length) override {
        if (fatal) return;
        text_units += length;
        if (text_units > limits.max_text_units) {
            SetFatal(ELMX_UNABLE_TO_READ_ELEMENT_VALUE);
            return;
        }
        if (!queue.empty() && queue.back().kind == K_TEXT) {
            queue.back().text.append(chars, length);
            return;
        }
        Event e;
        e.kind = K_TEXT;
        e.line = locator ? static_cast<int>(locator->getLineNumber()) : -1;
        e.text.assign(chars, length);
        queue.push_back(std::move(e));
    }
    void ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length) override { characters(chars, length); }

    // Every external entity (general or parameter, DTD subsets included) is refused here,
    // before anything is opened.
    X::InputSource* resolveEntity(const XMLCh* const, const XMLCh* const) override {
        SetFatal(ELMX_EXTERNAL_ENTITY);
        static const XMLByte nothing[1] = {0};
        return new X::MemBufInputSource(nothing, 0, u"refused", false);
    }

    // Xerces reports through these as well; the codes come from Parser::error.
    void fatalError(const X::SAXParseException&) override {}
    void error(const X::SAXParseException&) override {}
    void warning(const X::SAXParseException&) override {}

    // ---- driving ----------------------------------------------------------------
    void Start() {
        started = true;
        InitXerces();
        parser.reset(new Parser(X::XMLPlatformUtils::fgMemoryManager));
        parser->owner = this;
        parser->setFeature(X::XMLUni::fgSAX2CoreNameSpaces, true);
        parser->setFeature(X::XMLUni::fgSAX2CoreNameSpacePrefixes, false);
        parser->setFeature(X::XMLUni::fgSAX2CoreValidation, false);
        parser->setFeature(X::XMLUni::fgXercesSchema, false);
        parser->setFeature(X::XMLUni::fgXercesLoadSchema, false);
        parser->setFeature(X::XMLUni::fgXercesLoadExternalDTD, false);
        parser->setFeature(X::XMLUni::fgXercesDisableDefaultEntityResolution, true);
        // The scanner goes on after a fatal error only so that an undeclared prefix (which
        // Parser::error lets pass) does not end the input; after any other fatal error the
        // reader takes no further event and asks for no further step.
        parser->setFeature(X::XMLUni::fgXercesContinueAfterFatalError, true);
        security.setEntityExpansionLimit(limits.max_entity_expansions);
        parser->setProperty(X::XMLUni::fgXercesSecurityManager, &security);
        parser->setContentHandler(this);
        parser->setErrorHandler(this);
        parser->setEntityResolver(this);
        // Installs the parser's DTD declaration hook, through which entityDecl above sees
        // every entity declaration (the handler's own callbacks do nothing).
        parser->setDeclarationHandler(this);

        static const char empty_doc[1] = {0};
        const char* p = data ? data : empty_doc;
        if (!declared.empty()) {
            // The fragment's bindings are declared on a wrapper element, written on the
            // fragment's first line so that line numbers stay those of the fragment. The
            // fragment's bytes are read where they lie: its XML declaration (after a byte
            // order mark) stays in front, so that the encoding it names still holds.
            wrap = true;
            wrapper_head = "<_";
            for (const auto& [prefix, uri] : declared) {
                if (prefix == "xml" || prefix == "xmlns") continue;
                wrapper_head += prefix.empty() ? " xmlns=\"" : " xmlns:" + prefix + "=\"";
                AppendEscaped(wrapper_head, uri, true);
                wrapper_head += '"';
            }
            wrapper_head += '>';
            std::string_view body(p, size);
            std::size_t lead = body.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
            if (body.substr(lead, 5) == "<?xml") {
                const auto end = body.find("?>", lead);
                if (end != std::string_view::npos) lead = end + 2;
            }
            static constexpr std::string_view kWrapperEnd = "</_>";
            source.reset(
                new SegmentedInputSource({body.substr(0, lead), wrapper_head, body.substr(lead), kWrapperEnd}));
        } else {
            source.reset(new X::MemBufInputSource(reinterpret_cast<const XMLByte*>(p), size, u"document", false));
        }
        try {
            ++step;
            if (!parser->parseFirst(*source, token)) {
                if (!fatal) SetFatal(ELMX_BADLY_FORMED);
                finished = true;
            }
        } catch (...) {
            if (!fatal) SetFatal(ELMX_BADLY_FORMED);
            finished = true;
        }
    }

    // Makes at least one event available; false at the end of the input or on an error.
    bool Pump() {
        if (!started) Start();
        while (queue.empty() && !finished && !fatal) {
            bool more = false;
            try {
                ++step;
                more = parser->parseNext(token);
            } catch (...) {
                if (!fatal) SetFatal(ELMX_BADLY_FORMED);
            }
            if (!more) finished = true;
        }
        return !queue.empty();
    }

    // The next event, or null at the end or on a fatal error (events queued before the
    // error are still given in order).
    bool Pop(Event& out) {
        if (queue.empty() && !Pump()) return false;
        out = std::move(queue.front());
        queue.pop_front();
        return true;
    }
};

c_xml_reader::c_xml_reader(const c_reader_limits& limits) : m_impl(new Impl(*this, limits)) {}
c_xml_reader::~c_xml_reader() {
    // The parser must go before the handler it calls back.
    if (m_impl) {
        m_impl->parser.reset();
        m_impl->source.reset();
    }
}

void c_xml_reader::StartMemory(const void* data, std::size_t size) {
    m_impl->data = static_cast<const char*>(data);
    m_impl->size = size;
}

void c_xml_reader::AddNamespace(std::string_view uri, int id) { m_impl->ns_ids.emplace(std::string(uri), id); }

void c_xml_reader::DeclarePrefix(std::string_view prefix, std::string_view uri) {
    Impl& im = *m_impl;
    // Before the first element the scope holds exactly the declared bindings, in the same
    // order, so one index serves both (a fragment may carry very many bindings).
    if (!im.started && im.scope.size() == im.declared.size()) {
        auto [it, fresh] = im.declared_at.emplace(std::string(prefix), im.declared.size());
        if (!fresh) {
            im.declared[it->second].second.assign(uri);
            im.scope[it->second].second.assign(uri);
            return;
        }
        im.declared.emplace_back(std::string(prefix), std::string(uri));
        im.scope.emplace_back(std::string(prefix), std::string(uri));
        return;
    }
    for (auto& d : im.declared)
        if (d.first == prefix) {
            d.second.assign(uri);
            goto scoped;
        }
    im.declared.emplace_back(std::string(prefix), std::string(uri));
scoped:
    for (auto& s : im.scope)
        if (s.first == prefix) {
            s.second.assign(uri);
            return;
        }
    im.scope.emplace_back(std::string(prefix), std::string(uri));
}

int c_xml_reader::GetNamespaceId(std::string_view uri) const { return m_impl->IdOf(std::string(uri)); }

elmx_error c_xml_reader::NextElement() {
    Impl& im = *m_impl;
    if (m_pop_scope_pending) {
        m_pop_scope_pending = false;
        if (!im.scope_marks.empty()) {
            im.scope.resize(im.scope_marks.back());
            im.scope_marks.pop_back();
        }
        if (m_depth > 0) --m_depth;
    }
    Event e;
    for (;;) {
        if (!im.Pop(e)) {
            m_kind = K_EOF;
            m_attrs.clear();
            if (im.fatal) {
                m_line = im.fatal_line;
                return im.fatal;
            }
            return ELMX_UNEXPECTED_END_OF_MESSAGE;
        }
        if (e.kind == K_TEXT) {
            // Text runs split by comments or entity boundaries count as one.
            while (!im.queue.empty() || im.Pump()) {
                if (im.queue.front().kind != K_TEXT) break;
                e.text += im.queue.front().text;
                im.queue.pop_front();
            }
            bool blank = true;
            for (char16_t c : e.text)
                if (!IsBlank(c)) {
                    blank = false;
                    break;
                }
            if (blank) continue;
            m_kind = K_TEXT;
            m_line = e.line;
            m_attrs.clear();
            m_item.clear();
            return 0;
        }
        break;
    }
    m_kind = e.kind;
    m_line = e.line;
    if (e.kind == K_START) {
        im.scope_marks.push_back(im.scope.size());
        for (auto& d : e.decls) im.scope.push_back(std::move(d));
        ++m_depth;
        m_ns = e.ns;
        m_uri = std::move(e.uri);
        m_local = std::move(e.local);
        m_qname = std::move(e.qname);
        m_self_closed = e.self_closed;
        m_attrs = std::move(e.attrs);
        m_item = m_qname;
    } else {  // end tag
        m_qname = std::move(e.qname);
        m_local.clear();
        m_ns = NS_NONE;
        m_attrs.clear();
        m_self_closed = false;
        m_pop_scope_pending = true;
        m_item = m_qname;
    }
    return 0;
}

elmx_error c_xml_reader::ReadElementText(std::u16string& out, bool& child_found) {
    Impl& im = *m_impl;
    out.clear();
    child_found = false;
    Event e;
    for (;;) {
        if (!im.Pop(e)) {
            m_kind = K_EOF;
            if (im.fatal) {
                m_line = im.fatal_line;
                return im.fatal;
            }
            return ELMX_UNEXPECTED_END_OF_MESSAGE;
        }
        if (e.kind == K_TEXT) {
            out += e.text;
            continue;
        }
        if (e.kind == K_START) {
            // A child element inside a value: hand it back as the current start tag.
            child_found = true;
            im.queue.push_front(std::move(e));
            elmx_error c = NextElement();
            return c ? c : ELMX_UNABLE_TO_READ_ELEMENT_VALUE;
        }
        // Our own end tag.
        m_kind = K_END;
        m_line = e.line;
        m_qname = std::move(e.qname);
        m_local.clear();
        m_attrs.clear();
        m_pop_scope_pending = true;
        return 0;
    }
}

namespace {
void AppendCaptureText(std::string& out, std::u16string_view t) {
    std::string u = ToUtf8(t);
    for (char c : u) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '\r':
            out += "&#13;";
            break;
        default:
            out += c;
        }
    }
}
}  // namespace

elmx_error c_xml_reader::CaptureElement(c_any_info& out) {
    Impl& im = *m_impl;
    if (m_kind != K_START) return ELMX_UNABLE_TO_READ_ELEMENT_VALUE;
    out.ns = m_uri;
    out.name = m_qname;
    out.namespaces = NamespaceContext();
    im.captured_bindings += out.namespaces.size();
    if (im.captured_bindings > im.limits.max_captured_bindings) {
        out.namespaces.clear();
        return ELMX_UNABLE_TO_READ_ELEMENT_VALUE;
    }
    std::string& t = out.text;
    t.clear();
    // Writes one start tag with its own declarations and attributes.
    auto start_tag = [&](const std::string& qname, const std::vector<std::pair<std::string, std::string>>& decls,
                         const std::vector<c_xml_attribute>& attrs) {
        t += '<';
        t += qname;
        for (const auto& [p, u] : decls) {
            t += p.empty() ? " xmlns=\"" : " xmlns:" + p + "=\"";
            AppendEscaped(t, u, true);
            t += '"';
        }
        for (const auto& a : attrs) {
            t += ' ';
            t += a.qname;
            t += "=\"";
            AppendEscaped(t, ToUtf8(a.value), true);
            t += '"';
        }
    };
    // The element's own declarations are the last ones of the current scope.
    std::vector<std::pair<std::string, std::string>> own;
    if (!im.scope_marks.empty())
        own.assign(im.scope.begin() + static_cast<std::ptrdiff_t>(im.scope_marks.back()), im.scope.end());
    start_tag(m_qname, own, m_attrs);
    std::vector<std::string> open{m_qname};
    std::vector<bool> has_content{false};
    Event e;
    while (!open.empty()) {
        if (!im.Pop(e)) {
            m_kind = K_EOF;
            if (im.fatal) {
                m_line = im.fatal_line;
                return im.fatal;
            }
            return ELMX_UNABLE_TO_READ_ELEMENT_VALUE;
        }
        if (e.kind == K_TEXT) {
            if (!has_content.back()) {
                t += '>';
                has_content.back() = true;
            }
            AppendCaptureText(t, e.text);
        } else if (e.kind == K_START) {
            if (!has_content.back()) {
                t += '>';
                has_content.back() = true;
            }
            start_tag(e.qname, e.decls, e.attrs);
            open.push_back(e.qname);
            has_content.push_back(false);
        } else {
            if (has_content.back()) {
                t += "</";
                t += open.back();
                t += '>';
            } else
                t += "/>";
            open.pop_back();
            has_content.pop_back();
            if (open.empty()) {
                m_kind = K_END;
                m_line = e.line;
                m_qname = std::move(e.qname);
                m_local.clear();
                m_attrs.clear();
                m_pop_scope_pending = true;
            }
        }
    }
    return 0;
}

std::vector<std::pair<std::string, std::string>> c_xml_reader::NamespaceContext() const {
    // One entry per prefix, in the order of its outermost binding; the innermost URI wins.
    std::vector<std::pair<std::string, std::string>> out;
    std::unordered_map<std::string_view, std::size_t> at;  // prefix -> index in out
    for (const auto& b : m_impl->scope) {
        auto [it, fresh] = at.emplace(b.first, out.size());
        if (fresh)
            out.push_back(b);
        else
            out[it->second].second = b.second;
    }
    return out;
}

elmx_error c_xml_reader::ReportError(elmx_error code, std::string_view item, const char* file, int line) {
    if (!m_error_recorded) {
        m_error_recorded = true;
        m_details.code = code;
        m_details.item.assign(item);
        m_details.program_file = file;
        m_details.program_line = line;
        m_details.xml_line = m_line;
    }
    return HandleError(code, item, file, line);
}

elmx_error c_xml_reader::HandleError(elmx_error code, std::string_view, const char*, int) { return code; }

// ---- concrete readers -------------------------------------------------------------

c_xml_reader_memory::c_xml_reader_memory(const void* data, std::size_t size, const c_reader_limits& limits)
    : c_xml_reader(limits) {
    StartMemory(data, size);
}

c_xml_reader_memory::c_xml_reader_memory(const c_any_info& fragment, const c_reader_limits& limits)
    : c_xml_reader(limits) {
    StartMemory(fragment.text.data(), fragment.text.size());
    for (const auto& [prefix, uri] : fragment.namespaces) DeclarePrefix(prefix, uri);
}

c_xml_reader_file::c_xml_reader_file(const std::string& file_name, const c_reader_limits& limits)
    : c_xml_reader(limits) {
    Open(file_name, limits.max_file_bytes);
}

c_xml_reader_file::c_xml_reader_file(const std::u16string& file_name, const c_reader_limits& limits)
    : c_xml_reader(limits) {
    Open(ToUtf8(file_name), limits.max_file_bytes);
}

void c_xml_reader_file::Open(const std::string& file_name, std::size_t max_bytes) {
    // Only a regular file is a document (a folder, device or pipe counts as not opened), and
    // one larger than the limit is not read.
    if (!qxos::ReadWholeFile(file_name, m_content, max_bytes)) return;
    m_open = true;
    StartMemory(m_content.data(), m_content.size());
}

}  // namespace lmx
