/*
 * Writes an XML document straight to a stream, tag by tag, indented with tabs and with no tree in
 * memory. StartElement leaves its tag open so that attributes can follow; the next child, text or
 * end tag then decides whether it ends in '>' or '/>'. A stack of frames, one for each open
 * element above one for the document, records that state. Attributes and namespace declarations
 * must therefore come before the element's first child or text. m_buf is scratch space shared by
 * the methods that escape.
 */
#include "lmx/lmx_writer.h"

#include <locale>

#include "lmx/lmx_reader.h"

namespace lmx {

c_xml_writer::c_xml_writer(std::ostream& os, int xml_decl) : m_os(os) {
    m_os.imbue(std::locale::classic());
    Frame doc;
    // The document frame counts as closed, so the root's StartElement finds no pending '>' to
    // write.
    doc.start_closed = true;
    m_frames.push_back(doc);
    if (xml_decl) {
        m_os << "<?xml version=\"1.0\" encoding=\"UTF-8\"";
        if (xml_decl == 2) m_os << " standalone=\"yes\"";
        m_os << "?>\n";
    }
}

void c_xml_writer::StartElement(std::string_view name) {
    Frame& parent = m_frames.back();
    if (!parent.start_closed) {
        m_os << ">\n";
        parent.start_closed = true;
        parent.has_children = true;
    }
    for (int i = 0; i < m_depth; ++i) m_os << '\t';
    m_os << '<' << name;
    ++m_depth;
    // The push comes last because it may move the stack's storage, which would leave parent
    // dangling.
    m_frames.push_back(Frame{});
}

void c_xml_writer::Separator() {
    Frame& f = m_frames.back();
    if (!f.attr_written) {
        m_os << ' ';
        f.attr_written = true;
        return;
    }
    // m_depth already counts the open element, so a root's second attribute gets 1 + 1 = 2 tabs,
    // one more than its children.
    m_os << '\n';
    for (int i = 0; i < m_depth + 1; ++i) m_os << '\t';
}

void c_xml_writer::WriteNamespaceDeclaration(std::string_view prefix, std::string_view uri) {
    Separator();
    m_os << "xmlns";
    if (!prefix.empty()) m_os << ':' << prefix;
    m_buf.clear();
    AppendEscaped(m_buf, uri, true);
    m_os << "=\"" << m_buf << '"';
}

void c_xml_writer::WriteNamespaceAttributes(bool with_xsi) {
    // Declarations go out once per writer, on the first element that asks; later calls write
    // nothing.
    if (m_ns_written) return;
    m_ns_written = true;
    for (const auto& [prefix, uri] : m_map) {
        WriteNamespaceDeclaration(prefix, uri);
        m_declared.emplace_back(prefix, uri);
    }
    const bool locations = !m_schema_location.empty() || !m_no_ns_schema_location.empty();
    if (with_xsi || locations) {
        WriteNamespaceDeclaration("xsi", XSI_NAMESPACE_URI);
        m_declared.emplace_back("xsi", XSI_NAMESPACE_URI);
    }
    if (!m_schema_location.empty()) WriteAttribute("xsi:schemaLocation", m_schema_location);
    if (!m_no_ns_schema_location.empty()) WriteAttribute("xsi:noNamespaceSchemaLocation", m_no_ns_schema_location);
}

void c_xml_writer::WriteAttribute(std::string_view name, std::string_view value) {
    m_buf.clear();
    AppendEscaped(m_buf, value, true);
    WriteAttributeRaw(name, m_buf);
}

// The value goes out as it stands, so the caller must have escaped it.
void c_xml_writer::WriteAttributeRaw(std::string_view name, std::string_view escaped) {
    Separator();
    m_os << name << "=\"" << escaped << '"';
}

void c_xml_writer::WriteValueElement(std::string_view name, std::string_view text, bool empty_form) {
    StartElement(name);
    // For empty text, empty_form chooses between a self-closed tag (true) and a start and end tag
    // with nothing between (false).
    if (!(empty_form && text.empty())) {
        CloseStartTag();
        m_buf.clear();
        AppendEscaped(m_buf, text, false);
        m_os << m_buf;
    }
    EndElement(name);
}

void c_xml_writer::WriteSimpleContent(std::string_view text) {
    CloseStartTag();
    m_buf.clear();
    AppendEscaped(m_buf, text, false);
    m_os << m_buf;
}

void c_xml_writer::WriteRawElement(std::string_view xml) {
    // The stored text stands on a line of its own, like a child element: the open start tag
    // is closed with its line end, and the end tag then goes on a line of its own too.
    Frame& f = m_frames.back();
    if (!f.start_closed) {
        m_os << ">\n";
        f.start_closed = true;
    }
    f.has_children = true;
    for (int i = 0; i < m_depth; ++i) m_os << '\t';
    m_os << xml << '\n';
}

void c_xml_writer::EndElement(std::string_view name) {
    // Lowered before indenting, so the end tag lines up with its start tag. After text alone there
    // is no indent, since tabs there would become part of the content.
    if (m_depth > 0) --m_depth;
    Frame& f = m_frames.back();
    if (f.start_closed) {
        if (f.has_children)
            for (int i = 0; i < m_depth; ++i) m_os << '\t';
        m_os << "</" << name << '>';
    } else {
        m_os << "/>";
    }
    m_os << '\n';
    // The document frame is never popped, so back() stays valid after the root has ended.
    if (m_frames.size() > 1) m_frames.pop_back();
}

elmx_error c_xml_writer::SetError(elmx_error code, std::string_view item, const char* file, int line) {
    m_details.code = code;
    m_details.item.assign(item);
    m_details.program_file = file;
    m_details.program_line = line;
    m_details.xml_line = -1;
    return code;
}

}  // namespace lmx
