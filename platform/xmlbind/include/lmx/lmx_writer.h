// The XML writer of the data-binding run time: writes elements, attributes and values
// straight into an output stream with a fixed layout (one tab per level, LF line ends,
// later attributes of a start tag on lines of their own).
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lmx/lmx_core.h"

namespace lmx {

using c_namespace_map = std::vector<std::pair<std::string, std::string>>;  // prefix, URI

class c_xml_writer {
public:
    // xml_decl: 0 no declaration, 1 the declaration, 2 the declaration with standalone="yes".
    explicit c_xml_writer(std::ostream& os, int xml_decl = 1);
    c_xml_writer(const c_xml_writer&) = delete;
    c_xml_writer& operator=(const c_xml_writer&) = delete;

    void StartElement(std::string_view name);
    void SelectNamespaces(const c_namespace_map& map) {
        if (!m_selected) {
            m_map = map;
            m_selected = true;
        }
    }
    // Schema locations for the outermost element ("xsi:schemaLocation", the pairs of
    // namespace URI and location as one text; "xsi:noNamespaceSchemaLocation"); set before
    // the first element is written, written only when not empty.
    void SetSchemaLocation(std::string_view pairs) { m_schema_location.assign(pairs); }
    void SetNoNamespaceSchemaLocation(std::string_view location) { m_no_ns_schema_location.assign(location); }
    // Writes the declarations of the selected map (and of the XML Schema instance
    // namespace when asked, or when a schema location is set) and the schema locations,
    // once per writer.
    void WriteNamespaceAttributes(bool with_xsi = true);
    bool NamespacesWritten() const { return m_ns_written; }
    // The bindings the writer has declared on its outermost element.
    const c_namespace_map& DeclaredNamespaces() const { return m_declared; }
    // One namespace declaration on the open start tag.
    void WriteNamespaceDeclaration(std::string_view prefix, std::string_view uri);
    // An attribute whose value is already in its text form (escaped here).
    void WriteAttribute(std::string_view name, std::string_view value_utf8);
    // An attribute written as given (already escaped).
    void WriteAttributeRaw(std::string_view name, std::string_view escaped);
    // One simple child element holding the text (escaped here); with empty_form and an
    // empty text the element is written as "<name/>".
    void WriteValueElement(std::string_view name, std::string_view text_utf8, bool empty_form);
    // Text content: closes the start tag with ">" when open and writes the text (escaped).
    void WriteSimpleContent(std::string_view text_utf8);
    // Stored XML text, unchanged, on a line of its own.
    void WriteRawElement(std::string_view xml);
    void EndElement(std::string_view name);

    elmx_error SetError(elmx_error code, std::string_view item, const char* file, int line);
    const ErrorDetails& GetErrorDetails() const { return m_details; }
    int Depth() const { return m_depth; }
    // The per-element state (depth and open elements) at a point of the writing, to go back
    // to when the write of an element ends by an exception.
    struct Level {
        int depth;
        std::size_t frames;
    };
    Level CurrentLevel() const { return {m_depth, m_frames.size()}; }
    void RestoreLevel(const Level& l) {
        m_depth = l.depth;
        if (m_frames.size() > l.frames) m_frames.resize(l.frames);
    }

private:
    struct Frame {
        bool attr_written = false;
        bool start_closed = false;
        bool has_children = false;
    };
    void Separator();
    void CloseStartTag() {
        if (!m_frames.back().start_closed) {
            m_os << '>';
            m_frames.back().start_closed = true;
        }
    }
    std::ostream& m_os;
    int m_depth = 0;
    std::vector<Frame> m_frames;
    c_namespace_map m_map;
    c_namespace_map m_declared;
    bool m_selected = false;
    bool m_ns_written = false;
    ErrorDetails m_details;
    std::string m_buf;
    std::string m_schema_location;
    std::string m_no_ns_schema_location;
};

}  // namespace lmx
