// The in-memory document of the host: layers, the art tree, styles, colours, swatches,
// custom colours, dictionaries, tags, undo transactions and artboards.
//
// The suites and the builder API below change the document through the same functions, so
// what a plug-in sees is what a test built. Handles given to plug-ins are the addresses of
// these objects; art that is disposed stays allocated (marked dead) until its document closes,
// so a stale handle is answered with an error instead of a crash.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>
#include <string>
#include <vector>

#include "qxhost/ai_types.h"

namespace qxhost {

struct Art;
struct Dict;
struct Array;

// A dictionary value. Entries, dictionaries and arrays are reference counted: each Get that
// hands one to a plug-in adds a reference that the plug-in releases.
struct UidRecord;
struct Entry {
  int refs = 1;
  AIEntryType type = UnknownType;
  int64_t i = 0;
  double r = 0;
  std::string s;           // StringType (UTF-8), UnicodeStringType (UTF-8), BinaryType
  Dict* dict = nullptr;    // DictType (holds a reference)
  Array* array = nullptr;  // ArrayType (holds a reference)
  Art* art = nullptr;      // ArtType: art owned by the dictionary
  AIFillStyle fill{};
  AIStrokeStyle stroke{};
  UidRecord* uid = nullptr;  // UIDREFType: the art's identity, of which the entry holds one count
};
struct Dict {
  int refs = 1;
  std::map<std::string, Entry*> entries;  // each holds one reference
};
struct Array {
  int refs = 1;
  std::vector<Entry*> items;
};
Entry* newEntry(AIEntryType t);
void addRef(Entry* e);
void release(Entry* e);
Dict* newDict();
void addRef(Dict* d);
void release(Dict* d);
Array* newArray();
void addRef(Array* a);
void release(Array* a);
void dictSet(Dict& d, const std::string& key, Entry* e);  // takes over the caller's reference
Entry* dictFind(const Dict& d, const std::string& key);   // no reference added

struct Layer;
class Document;

// A live effect of an art's appearance as the style parser reports it: a kind and up to eight
// real values. A transform effect (kAIStyleEffectTransform) holds move horizontal and vertical
// (points), rotation (degrees) and vertical scale (per cent) in its first four values.
struct ArtEffect {
  ASInt32 kind = 0;
  std::vector<AIReal> values;  // at most kAIStyleEffectValueCount
};
// The parameters of a live effect as its parameter dictionary gives them: colours (a drop
// shadow's) and flags (the skip keys a user may set there).
struct EffectParams {
  std::map<std::string, AIFillStyle> fills;
  std::map<std::string, AIStrokeStyle> strokes;
  std::map<std::string, bool> flags;
};

// A fill or stroke of an art's appearance, as the style parser gives it: its paint, its blend
// dictionary (transparency whose parameters may hold colours and skip keys), whether it blends
// by default (normal mode, full opacity) and its own live effects' parameters.
struct PaintField {
  PaintField() = default;
  PaintField(bool isFill, const AIFillStyle& f, const AIStrokeStyle& s, bool eo)
      : fill(isFill), fillStyle(f), strokeStyle(s), evenOdd(eo) {}
  bool fill = true;
  AIFillStyle fillStyle{};
  AIStrokeStyle strokeStyle{};
  bool evenOdd = false;
  EffectParams blend;
  bool defaultBlend = true;
  std::vector<EffectParams> effects;
  bool plain() const {
    return defaultBlend && effects.empty() && blend.fills.empty() && blend.strokes.empty() && blend.flags.empty();
  }
};

// A run of a text frame's characters that share one paint.
struct TextRun {
  std::string text;
  bool fillOn = true;
  AIFillStyle fill{};
  bool strokeOn = false;
  AIStrokeStyle stroke{};
};

struct Font;

// What the text engine lays out: one run of characters in one font along a line from an origin.
// Kerning adds to the advance after the character of the index (1/1000 em); tracking is in
// 1/1000 em. Vertical runs (orientation 1) advance downwards by the glyphs' vertical advances.
struct TextRunSpec {
  Font* font = nullptr;
  std::u16string text;
  AIReal size = 12, hScale = 1, vScale = 1;
  ASInt32 orientation = 0;
  AIReal tracking = 0;
  std::vector<std::pair<size_t, AIReal>> kerns;
  AIRealPoint origin{0, 0};
  bool underline = false, strikethrough = false;
  AIColor fill{};
  bool strokeOn = false;
  AIColor stroke{};
  AIReal strokeWidth = 1;
};

// One glyph run of the stand-in's text engine: glyphs of one font and one paint on one line.
// Lengths are in points; the engine's vertical offsets (underline position) are positive below
// the baseline. The glyph count, origins and glyph IDs are the engine's answers as they are (a
// test may make them disagree).
struct GlyphRun {
  Font* font = nullptr;
  AIReal size = 12, hScale = 1, vScale = 1;
  bool sizeAssigned = true, hScaleAssigned = true, vScaleAssigned = true;
  ASInt32 orientation = 0;  // 1 vertical upright glyphs, 2 vertical with rotated roman glyphs
  AIReal tracking = 0;      // extra space after every glyph
  bool underline = false, strikethrough = false;
  AIReal underlinePosition = 0, underlineThickness = 0;
  // the paint of the characters as "AIATE Paint Suite" gives it
  AIPathStyle paint{};
  AIPathStyleMap paintMap{true, true, true, true};
  bool fillAssigned = true, strokeAssigned = false;
  ASInt32 blendMode = 0;
  AIReal opacity = 1;
  ASInt32 glyphCount = 0;
  std::vector<ASUInt16> glyphs;
  std::vector<AIRealPoint> origins;
  std::vector<ASUnicode> contents;
  AIRealMatrix matrix{1, 0, 0, 1, 0, 0};
  // what the engine laid out (a scene writes it back)
  TextRunSpec layout;
};
struct TextLine {
  std::vector<GlyphRun> runs;
};
// The text of a text frame: its kind (0 point text, 1 area text, 2 text on a path), its matrix
// and its lines; outlineFails makes "AI Text Frame Suite" CreateOutline fail; copyWrapsLater
// plays the host's defect of copies whose second line wraps one glyph later than the text.
struct TextContent {
  ASInt16 kind = 0;
  AIRealMatrix matrix{1, 0, 0, 1, 0, 0};
  std::vector<TextLine> lines;
  bool outlineFails = false;
  bool copyWrapsLater = false;
  // threaded text: the frames before and after this one in its thread (null at the ends); each
  // frame holds the lines laid out in it. A copy of a frame is not threaded.
  Art* threadPrev = nullptr;
  Art* threadNext = nullptr;
};

struct Pattern;

// One item of what a foreign object holds (see AIFOContentsItem); a custom colour by name.
struct ForeignItem {
  ASInt32 kind = kAIFOContentsProcessInks;
  ASInt32 processInks = 0;
  std::string customColor;
  AIRasterRecord image{};
  ASInt32 value = 0;
};

struct Art {
  ASInt16 type = kUnknownArt;
  Document* doc = nullptr;
  Art* parent = nullptr;
  std::vector<Art*> children;
  Layer* layer = nullptr;  // set on a layer's group
  bool alive = true;
  bool centerPointVisible = false;  // the art's centre point shows when selected
  bool detached = false;            // held by a dictionary entry, not in a layer
  ASInt32 attrs = 0;
  std::string name;
  std::string note;
  Dict* dict = nullptr;  // created on first request
  std::map<std::string, std::string> tags;
  uint32_t stamp = 0;  // modification stamp
  // path
  std::vector<AIPathSegment> segments;
  bool closed = false;
  bool guide = false;
  AIPathStyle style{};
  // group
  bool clipped = false;
  // blend
  ASInt32 blendMode = 0;
  AIReal opacity = 1.0;
  bool isolated = false;
  ASInt32 knockout = 0;
  bool alphaIsShape = false;
  // the art its style produces when that is another art (a detached art the test makes), else null
  Art* styledArt = nullptr;
  // opacity mask: the mask's art (a group the document holds outside the layers) and its flags
  Art* mask = nullptr;
  bool maskDisabled = false, maskClipping = false, maskInverted = false, maskLinked = false;
  // the expansions asked of the art (Expand Suite): flags and steps of each call, in order
  std::vector<std::pair<ASInt32, ASInt32>> expansions;
  // raster
  AIRasterRecord raster{};
  std::vector<uint8_t> pixels;
  std::vector<std::string> colorants;  // separation and N-channel rasters
  // indexed rasters: the base colour space (a space the colour-space suite made) and the lookup
  // table, entries of indexEntrySize bytes each
  AIColorSpaceHandle indexBase = nullptr;
  ASInt32 indexEntrySize = 0;
  std::vector<uint8_t> indexTable;
  bool overprint = false;
  // raster and placed
  AIRealMatrix matrix{1, 0, 0, 1, 0, 0};
  std::string file;
  AIRealRect placedBox{};  // placed art, and the bounds of a foreign object
  // A placed PDF as the host reports it to the placed-file suite: the page's box in the file's
  // own coordinates (left, top, right, bottom, y up) and the matrix that puts that box on
  // placedBox (its y axis negated, as the host's placed matrices of PDF pages are).
  bool placedPdf = false;
  AIRealRect placedPdfBox{};
  AIRealMatrix placedPdfMatrix{1, 0, 0, 1, 0, 0};
  ASInt16 placedType = 1;                 // 0 = EPS
  ASInt32 placeMethod = 0;                // placed: how the content fits its box (0-4)
  ASInt32 placeAlignment = 4;             // placed: nine-point alignment, 4 = centre
  bool placeClip = false;                 // placed: the content is clipped to its box
  std::vector<std::string> placedColors;  // placed: the custom colours its file uses
  ASInt32 placedProcessInks = 0;          // placed: process inks its file uses (K 1, C 2, M 4, Y 8)
  // appearance: live effects of the art's style, in style order (see ArtEffect)
  std::vector<ArtEffect> effects;
  std::vector<EffectParams> effectParams;  // of effects[i], where given
  EffectParams styleBlend;                 // the dictionary of the style's blend field
  // plug-in art (a blend and other plug-in groups): its plug-in's name; its children are the
  // edit art (the key objects) and then the result art (what is drawn)
  std::string pluginName;
  // text frame: its runs of characters with their paint (the frame's own style is its
  // object appearance)
  std::vector<TextRun> textRuns;
  // and its text of the text engine (empty: the frame's own art stands for it)
  TextContent text;
  // gradient mesh: the colour of every vertex, in vertex order
  std::vector<AIColor> meshColors;
  // and its opacity (vertices beyond the list are opaque); a mesh's overprint is `overprint`
  std::vector<AIReal> meshOpacity;
  // its grid: patches per row and rows of patches (the vertices, row by row, number
  // (columns + 1) x (rows + 1)), and the 16 control points of every patch, row by row, each
  // patch's in the order of a tensor-product patch from its corner at vertex (row, column)
  ASInt32 meshColumns = 0, meshRows = 0;
  std::vector<AIRealPoint> meshPoints;
  // the grid position of every vertex, row * (columns + 1) + column, in vertex order, for a
  // mesh whose vertices are not numbered row by row (empty: row by row)
  std::vector<std::size_t> meshVertexGrid;
  // appearance with more than one fill or more than one stroke: every paint field in style
  // order (style then holds the last fill and the last stroke); empty for a plain path style
  std::vector<PaintField> paintFields;
  // symbol instance: its symbol definition; for an instance whose appearance is its own (a
  // dynamic symbol), the art "AI Dynamic Symbol Suite" gives for it, a group held by the
  // document outside the layers
  Pattern* symbol = nullptr;
  Art* dynamicArt = nullptr;
  // symbol instance: the transformation from its definition's art to the instance in art
  // coordinates (y up); "AI Symbol Suite" gives it as is (28th function) and in the host's
  // hard coordinates with y down (26th function)
  AIRealMatrix symbolMatrix{1, 0, 0, 1, 0, 0};
  // foreign object: what it holds, in report order; foreignFails makes the report fail
  std::vector<ForeignItem> foreign;
  bool foreignFails = false;
  // foreign object: the one-page PDF "AI PDF Filter Suite" writes for it (its origin at the
  // object's lower-left bounds corner); empty: the host cannot write the object
  std::string foreignPdf;
};

// A pattern or a symbol definition: a name and its art, a group held by the document outside
// the layers. A symbol's art lies in art coordinates (y up). A pattern's art lies, like the
// transform of a pattern paint, in the host's hard coordinates (y down: the exporter flips it
// into the tile's space); its tile is given in the tile's space, top above bottom.
struct Pattern {
  std::string name;
  Art* art = nullptr;
  // a pattern's tile (left, top, right, bottom; top above bottom)
  AIRealRect tile{0, 0, 0, 0};
  bool symbol = false;
  bool alive = true;
};

struct Layer {
  std::string title;
  ASUInt16 color[3] = {0x4F00, 0x8000, 0xFF00};
  bool visible = true, preview = true, editable = true, printed = true, dimPlaced = false, isTemplate = false,
       selected = false;
  ASInt32 dimPercent = 50;
  Art* group = nullptr;  // the layer's group art (type group); a sub-layer's lies in its parent's
  Layer* parent = nullptr;
  std::vector<Layer*> sublayers;  // paint order: first is the topmost
  bool alive = true;
};

struct CustomColor {
  std::string name;
  AICustomColor rec{};
  bool alive = true;
};

struct Swatch {
  std::string name;
  AIColor color{};
};
struct SwatchGroup {
  std::string name;
  ASInt32 kind = 1;
  std::vector<Swatch*> swatches;
};

// A font of the host: its key is its address. The number is the host's 16-bit font number,
// -1 for a font that has none; requests and open count the suite's lookups and the objects not
// yet released.
struct Font {
  std::string name;
  ASInt32 number = -1;
  int requests = 0;
  int open = 0;
  // the font's files (by path) and the face of the first one the text engine reads; the
  // information "AI Font Suite" gives
  std::vector<std::string> files;
  ASInt32 faceIndex = 0;
  AIFontInfo info{0, false, -1, false};
};

struct Gradient {
  std::string name;
  ASInt16 type = kLinearGradient;
  std::vector<AIGradientStop> stops;
  bool alive = true;
};

// The whole state of a document that undo puts back: the art tree (every object's fields and
// its dictionary), layers, colours, gradients, swatches and both document dictionaries.
// Handles stay the same objects: a restore writes the saved values into them.
struct DocumentState;

struct Transaction {
  std::string tagText;
  ASInt32 tagInt = 0;
  std::shared_ptr<DocumentState> before;  // the document as it was when the transaction began
};

class Document {
 public:
  Document(AIReal width, AIReal height, AIDocumentColorModel model, std::string title);
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // ---- builder API (also what the suites call)
  Layer& addLayer(const std::string& title);                    // below the existing layers
  Layer& addSublayer(Layer& parent, const std::string& title);  // at the bottom of parent
  Art& addPath(Art& parent, const std::vector<AIPathSegment>& segs, bool closed);
  Art& addRect(Art& parent, AIReal left, AIReal top, AIReal right, AIReal bottom);
  Art& addGroup(Art& parent);
  Art& addCompound(Art& parent);
  Art& addRaster(Art& parent, const AIRasterRecord& rec, std::vector<uint8_t> pixels, const AIRealMatrix& m);
  Art& addPlaced(Art& parent, const std::string& file, const AIRealRect& box);
  Art& addTextFrame(Art& parent);                                 // a text frame whose own art is its first child group
  Art& addPluginArt(Art& parent, const std::string& pluginName);  // with empty edit and result groups
  Art& addMesh(Art& parent, std::vector<AIColor> vertexColors);
  // A pattern (symbol false) or symbol definition with an empty art group to fill.
  Pattern& addPattern(const std::string& name, bool symbol);
  Art& addSymbolInstance(Art& parent, Pattern& symbol);
  // The empty art group of a dynamic symbol instance (made on the first call).
  Art& dynamicSymbolArt(Art& instance);
  // Text of the old text engine: its runs of characters, which conversion to native text
  // ("AI Legacy Text Conversion Suite") turns into a text frame.
  Art& addLegacyText(Art& parent, std::vector<TextRun> runs);
  Art& addForeign(Art& parent, std::vector<ForeignItem> contents);
  CustomColor& addCustomColor(const std::string& name, const AICustomColor& c);
  Swatch& addSwatch(const std::string& name, const AIColor& c);
  Gradient& addGradient(const std::string& name, ASInt16 type, std::vector<AIGradientStop> stops);
  Font& addFont(const std::string& name, ASInt32 number);
  // A font of the text engine: its PostScript name, its file and face (technology from the
  // file: 1 for TrueType outlines, else 0). A missing font names the index of its substitute.
  Font& addFontFile(const std::string& name, const std::string& file, ASInt32 face = 0);
  // The text engine: lays out one run as a glyph run (false when its font cannot be read) and
  // appends it to the line of a text frame (lines are made as needed).
  bool layoutRun(Art& frame, size_t line, const TextRunSpec& spec);
  // Threads two text frames: second follows first (first ends its thread, second starts its
  // own, and they are not of one thread already); kBadParameterErr otherwise.
  AIErr linkText(Art& first, Art& second);
  // The font the host shows a font's text in: the substitute of a missing font, else the font.
  const Font& shownFont(const Font& f) const;
  bool isLiveFont(const Font* f) const;
  Dict& dictionary() { return *recorded_; }
  Dict& nonRecordedDictionary() { return *nonRecorded_; }

  // ---- tree operations (suite semantics; results are suite result codes)
  // Makes art of a type placed relative to prep (null prep: inside the current layer).
  AIErr newArt(ASInt16 type, ASInt16 paintOrder, Art* prep, Art** out);
  AIErr disposeArt(Art* a);
  AIErr reorderArt(Art* a, ASInt16 paintOrder, Art* prep);
  AIErr duplicateArt(Art* a, ASInt16 paintOrder, Art* prep, Art** out);
  Art* newDetachedArt(ASInt16 type);  // art held by a dictionary
  AIErr detachArt(Art* a);            // takes art out of its layer to be held by a dictionary
  // Placed art: a new empty content group in place of the old content (which is disposed).
  AIErr setPlacedContent(Art* placed, Art** group);
  // Placed art becomes its content: the content group takes the placed art's place in its
  // parent and the placed art is disposed.
  AIErr makePlacedNative(Art* placed, Art** native);
  bool isLiveArt(const Art* a) const { return live_.count(const_cast<Art*>(a)) != 0; }
  bool isLiveLayer(const Layer* l) const;
  bool isLiveCustomColor(const CustomColor* c) const;
  bool isLiveGradient(const Gradient* g) const;
  bool isLivePattern(const Pattern* p) const;
  AIRealRect bounds(const Art& a) const;
  Art* layerGroupOf(const Art& a) const;     // the group of the innermost layer holding a
  Layer* layerOf(const Art& a) const;        // the innermost layer holding a
  bool layerEditable(const Layer* l) const;  // l and every layer above it are editable
  std::vector<Layer*>& siblingsOf(Layer* l) { return l->parent ? l->parent->sublayers : layers; }
  // Inserts a new layer relative to rel (kPlaceAbove / kPlaceBelow at rel's level,
  // kPlaceInsideOnTop / kPlaceInsideOnBottom among its sub-layers) or, without rel, at the top
  // or bottom of the document.
  Layer& insertLayer(Layer* rel, ASInt16 paintOrder, const std::string& title);
  void deleteLayer(Layer* l);
  void touch(Art& a);  // new modification stamp, modified flag

  // ---- state (read and written by the suites)
  std::string title;
  std::string path;
  AIReal width, height;
  AIDocumentColorModel colorModel;
  ASInt16 rulerUnits = 2;  // points
  AIRealPoint rulerOrigin{0, 0};
  bool modified = false;
  std::string xmp;
  std::vector<Layer*> layers;  // top-level layers in paint order: first is the topmost
  Layer* currentLayer = nullptr;
  std::vector<AIArtboardRecord> artboards;
  ASInt32 activeArtboard = 0;
  std::vector<std::unique_ptr<CustomColor>> customColors;
  CustomColor* registrationColor = nullptr;
  std::vector<std::unique_ptr<Gradient>> gradients;
  std::vector<std::unique_ptr<Font>> fonts;
  std::vector<std::unique_ptr<Pattern>> patterns;  // patterns and symbol definitions
  std::vector<std::unique_ptr<Swatch>> swatchStore;
  std::vector<std::unique_ptr<SwatchGroup>> swatchGroups;  // group 0 is the main list
  std::vector<Transaction> undo;                           // past transactions, newest last
  ASInt32 redoCount = 0;
  bool silent = false;
  std::string undoText, redoText;
  AIRealPoint viewCenter{0, 0};
  AIReal viewZoom = 1.0;
  // the flattenings asked of "AI Mask Flattener Suite", in order: the options, the paint order
  // and how many arts the set held
  struct Flattening {
    AIFlatteningOptions options{};
    ASInt16 paintOrder = 0;
    std::size_t arts = 0;
  };
  std::vector<Flattening> flattenings;

  std::vector<Swatch*>& swatches() { return swatchGroups.front()->swatches; }
  // Ends the transaction in progress: it is recorded with the state as it was when it began,
  // and the next one begins with the state as it is now.
  void beginTransaction();
  // Begins the next transaction now (a command starts): changes since the last boundary belong
  // to no transaction.
  void markTransactionStart();
  std::shared_ptr<DocumentState> snapshot() const;
  void restore(const DocumentState& s);
  // The user's undo and redo: false when there is nothing to undo or redo.
  bool undoLast();
  bool redoLast();
  static constexpr std::size_t kMaxUndoSnapshots = 64;

 private:
  Art* make(ASInt16 type);
  AIErr insert(Art* a, ASInt16 paintOrder, Art* prep);
  void unlink(Art* a);
  void kill(Art* a);
  Art* copyTree(const Art& src);
  void wrapCopiedText(Art& copy);
  void unthread(Art& a);

  std::vector<std::unique_ptr<Art>> arena_;
  std::unordered_set<Art*> live_;  // asked about on every art call: hashed
  std::vector<std::unique_ptr<Layer>> layerStore_;
  Dict* recorded_;
  Dict* nonRecorded_;
  uint32_t stamp_ = 0;
  std::shared_ptr<DocumentState> checkpoint_;               // the state the current transaction began with
  std::vector<std::shared_ptr<DocumentState>> redoStates_;  // states undone, newest last
};

// Colour conversion of this host. Simple documented formulas, no profiles:
//  RGB -> CMYK: k = 1 - max(r,g,b); c = (1-r-k)/(1-k) (0 when k = 1), likewise m and y.
//  CMYK -> RGB: r = (1-c)(1-k), g = (1-m)(1-k), b = (1-y)(1-k).
//  RGB <-> Lab: sRGB companding, sRGB primaries with the D50 white (Bradford-adapted matrix),
//  CIE L*a*b*. Grey is 1 - K of CMYK, or the mean of RGB.
// Samples are 0..1 for grey, RGB and CMYK, and L 0..100, a/b -128..127 for Lab. inGamut is
// false when a Lab colour falls outside the RGB cube before clipping.
bool convertSample(ASInt32 src, const AIFloat* in, ASInt32 dst, AIFloat* out, bool* inGamut);

}  // namespace qxhost
