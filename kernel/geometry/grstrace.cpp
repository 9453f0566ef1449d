// The trace printer of the native document reader.
#include "geometry/grstrace.h"

#include "document/grsapi.h"
#include "document/grssections.h"

namespace {

// Prints one indented line of text for each record a document reader reports, and looks up the
// names of record codes. Two tables, one for sections and one for fields, give each code a name
// and a string of letters that says how its values are printed. The public functions only choose
// the table; a shared printer does the lookup and the formatting. All output goes to one stream
// shared by the whole program, which is standard output until another is set.
struct TraceRow {
  int code;
  const char* format;  // argument letters, "" for none
  const char* name;
};

// The row with code 0 ends the table, because Find has no other way to know its length. New rows
// go before it, and their codes must not occur in kFields either, since GRS_trace_name looks here
// first.
constexpr TraceRow kSections[] = {
    {51, "", "PAINT_LIST"},
    {57, "", "INK_LIST"},
    {52, "", "LIBRARY_LIST"},
    {56, "", "STRING_TABLE"},
    {54, "", "TEXT_SECTION"},
    {53, "", "EXTENSIONS"},
    {55, "III", "GRS_INFO"},
    {112, "II", "DOCUMENT_OBJECT"},
    {101, "III", "PAGE_OBJECT"},
    {113, "I", "XPAGE_OBJECT"},
    {102, "I", "LAYER_OBJECT"},
    {103, "I", "COMBI_OBJECT"},
    {104, "II", "CONTOUR_OBJECT"},
    {141, "II", "LINE_TEXT_OBJECT"},
    {140, "IIIIIII", "BOX_TEXT_OBJECT"},
    {110, "II", "BOX_OBJECT"},
    {111, "IIIII", "GUIDE_OBJECT"},
    {142, "II", "CURVE_TEXT_OBJECT"},
    {143, "IIIII", "COMPOSED_TEXT_OBJECT"},
    {144, "II", "COMPOSED_CHARS"},
    {107, "I", "CT_OBJECT"},
    {106, "", "BMP_OBJECT"},
    {108, "I", "REF_OBJECT"},
    {109, "", "ARROW_OBJECT"},
    {120, "IIIIII", "LIBDEF"},
    {121, "III", "XLIBDEF"},
    {124, "IIII", "IMGDEF"},
    {130, "II", "CT_DEF"},
    {131, "", "CT_MULTISEP_DEF"},
    {132, "", "CT_SEPARATION"},
    {134, "", "CT_GRID"},
    {201, "IIII", "SOLID_PAINT"},
    {207, "II", "INK"},
    {202, "III", "VIGNETTE_PAINT"},
    {260, "", "MODIFIER"},
    {265, "I", "VIGNETTE_GEOMETRY"},
    {269, "", "ALPHA_VIGNET"},
    {210, "", "FILL_ATTRIBUTE"},
    {211, "", "STROKE_ATTRIBUTE"},
    {212, "", "FILL_MASK_ATTRIBUTE"},
    {223, "", "STROKE_MASK_ATTRIBUTE"},
    {252, "", "ATTR_FILL_PATTERN"},
    {253, "", "ATTR_STROKE_PATTERN"},
    {263, "", "DASH"},
    {227, "", "ANNOTATION_ATTRIBUTE"},
    {150, "", "DYN_OBJECT"},
    {151, "I", "DYN_EXPANSION"},
    {226, "", "GRO_EXPANSION"},
    {0, nullptr, nullptr},
};
// Adding or removing a section row means changing this number too.
static_assert(sizeof kSections / sizeof kSections[0] == 49, "48 section rows and the end row");

constexpr TraceRow kFields[] = {
    {10, "I", "REF"},
    {20, "IS", "EXTENSION"},
    {11, "S", "NAME"},
    {19, "IS", "STRINGID"},
    {21, "II", "ORIGIN"},
    {12, "I", "ENUM"},
    {13, "I", "FLAGS"},
    {14, "I", "IMG"},
    {15, "T", "TRAFO"},
    {18, "I", "SELECTION"},
    {16, "I", "FILENAME"},
    {17, "CCCC", "BOX"},
    {250, "IIA", "ATTR_PAINT"},
    {251, "CIIII", "ATTR_STROKE"},
    {255, "III", "ANNOTATION_VALUE"},
    {145, "IIIIIIIII", "COMPOSED_CHAR"},
    {135, "IIIIIIII", "CT_GRID_ATTRIBUTES"},
    {136, "II", "CT_VGRID"},
    {137, "IIIIIIIII", "CT_INFO"},
    {203, "", "VIGNETTE_PROFILE"},
    {204, "", "VIGNETTE_ALPHAVALUES"},
    {266, "IIIIII", "VIGGEOPAR"},
    {267, "", "VIGGEOPOINTS"},
    {264, "", "DASH_VALUES"},
    {262, "", "ARROW_MODIFIER"},
    {261, "", "ARROW_MODIFIER_1"},
    {206, "", "INKMAP"},
    {122, "IIIIIIII", "XLIB_INFO"},
    {123, "", "XLIB_INKTABLE"},
    {208, "IIIII", "INK_DEF"},
    {209, "IIII", "INK_ATTR"},
    {213, "S", "INK_BOOK"},
    {0, nullptr, nullptr},
};

// Null stands for standard output. The stream is borrowed: nothing here closes it, so it must stay
// open as long as tracing goes on.
std::FILE* gOut = nullptr;

std::FILE* Out() { return gOut ? gOut : stdout; }

// Code 0 is never found, as it marks the end row.
const TraceRow* Find(const TraceRow* table, int code) {
  for (const TraceRow* r = table; r->code != 0; ++r)
    if (r->code == code) return r;
  return nullptr;
}

void Indent(std::FILE* f, int depth) {
  for (int i = 0; i < depth; ++i) std::fputs("  ", f);
}

void Trace(const TraceRow* table, int depth, const char* label, int extension, int code, int count,
           const std::int32_t* values, const char* string) {
  std::FILE* f = Out();
  if (!label) label = "";
  // With no values the count becomes 0, so the loops below cannot read through a null pointer.
  if (count < 0 || !values) count = 0;
  Indent(f, depth);
  // An extension record is printed raw, without a table lookup: extension 3 with code 10 and value
  // 7 shows all three numbers. Its string is not printed.
  if (extension != 0) {
    if (*label)
      std::fprintf(f, "%s EXT=%d : ", label, extension);
    else
      std::fprintf(f, "EXT=%d : ", extension);
    std::fprintf(f, "%6d ", code);
    for (int i = 0; i < count; ++i) std::fprintf(f, "%6d ", values[i]);
    std::fputc('\n', f);
    return;
  }
  const TraceRow* row = Find(table, code);
  if (!row) {
    std::fprintf(f, "%s unknown %d\n", label, code);
    return;
  }
  if (*label)
    std::fprintf(f, "%s %s ", label, row->name);
  else
    std::fprintf(f, "%s ", row->name);
  const char* letter = row->format;
  int i = 0;
  // Stops at whichever runs out first, letters or values; surplus values are not printed. For "IS"
  // with one value, the walk ends on S and the string follows. With no values it stays on I, and
  // the string is left out.
  for (; *letter && i < count; ++letter) {
    if (*letter == 'I' || *letter == 'C') {
      std::fprintf(f, "%6d ", values[i++]);
    } else if (*letter == 'A') {
      std::fprintf(f, "%6.3f ", grs_angle_from_units(values[i++]));
    } else if (*letter == 'T') {
      double m[6];
      // Hands over all the values that remain, with their count, to be turned into the six matrix
      // numbers.
      grs_matrix_from_units(count - i, values + i, m);
      std::fprintf(f, "%8.3f %8.3f %8.3f %8.3f %8.3f %8.3f \n", m[0], m[1], m[2], m[3], m[4], m[5]);
      return;  // the transform ends the walk and its line
    } else {
      break;  // S: the string below
    }
  }
  if (*letter == 'S' && string) std::fputs(string, f);
  // The line holds the table's name and the values only; the warp-grid records (135, 136) are
  // printed like every other field.
  std::fputc('\n', f);
}

}  // namespace

// The name is a constant from the tables and must not be freed. An unknown code gives null.
const char* GRS_trace_name(int code) {
  if (const TraceRow* r = Find(kSections, code)) return r->name;
  if (const TraceRow* r = Find(kFields, code)) return r->name;
  return nullptr;
}

// Searches the section table only, so a field code such as 10 is printed as unknown here.
void GRS_trace_section(int depth, const char* label, int extension, int code, int count, const std::int32_t* values,
                       const char* string) {
  Trace(kSections, depth, label, extension, code, count, values, string);
}

// The counterpart for field codes; a section code such as 51 comes out as unknown.
void GRS_trace_field(int depth, const char* label, int extension, int code, int count, const std::int32_t* values,
                     const char* string) {
  Trace(kFields, depth, label, extension, code, count, values, string);
}

// Passing null switches back to standard output. The previous stream is neither flushed nor
// closed.
void GRS_trace_set_output(std::FILE* stream) { gOut = stream; }
