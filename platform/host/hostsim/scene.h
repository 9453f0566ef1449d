// Scene files: a JSON description of a host document that hostsim and the tests build
// documents from, and the form a document is dumped back in.
//
//   { "document": {"width": 612, "height": 792, "colorModel": "cmyk", "title": "..."},
//     "dictionary": {"AI12_SpotColorMode": 1, "key": "text", "r": {"real": 0.5}, ...},
//     "nonRecordedDictionary": {...} (the same form; changes to it are not undone),
//     "customColors": [{"name": "Velmora 185 C", "lab": [50, 60, 20], "spot": true}],
//     "gradients": [{"name": "G", "type": "linear", "stops": [{"at": 0, "mid": 50,
//                    "color": COLOUR, "opacity": 1}, ...]}],
//     "swatches": [{"name": "Red", "color": {"cmyk": [0, 1, 1, 0]}}],
//     "swatchGroups": [{"name": "Reds", "swatches": ["Red"]}] (named groups of those swatches),
//     "layers": [{"title": "Layer 1", "art": [ART, ...]}] }
//
// ART is an object with "kind": "path", "group", "compound", "raster", "placed", "text",
// "layer" (a sub-layer, directly in a layer's art, with the keys of a layer) or "instance" (a
// copy of the art with the given "id"), and per kind:
//   path      "points": [[x, y], ...] or "segments": [{"p": [x, y], "in": [..], "out": [..],
//             "corner": true}], "closed", "guide", "clip", "evenOdd", "fill": COLOUR,
//             "stroke": COLOUR with "width", "cap", "join", "miter", "dash", "dashOffset"
//             "effects": [{"kind": "transform" or "other", "values": [up to 8 numbers]}]
//             (live effects of the appearance; a transform's values: move h, move v,
//             rotation, vertical scale per cent)
//   group     "clipped", "children"; compound: "children" (paths); text: "children" (outlines)
//   raster    "space" (gray, rgb, cmyk, lab, separation, nchannel, indexed), "alpha", "bits",
//             "width", "height", "matrix": [a, b, c, d, tx, ty], "pixels" (hex) or "file"
//             (raw samples), "colorants", "overprint", "flags" (mask image 2, inverted bits
//             4, grey source 8, transparent 16)
//   placed    "file" (must exist unless "missing" is true), "bounds": [left, top, right,
//             bottom], "type", "customColors" (names of the custom colours the file uses),
//             "processInks" (bits of the process inks it uses: black 1, cyan 2, magenta 4,
//             yellow 8)
//   text      also the text engine's "lines": [[RUN, ...], ...] with "textKind" ("point",
//             "area", "path"), "matrix", "outlineFails", "copyWrapsLater", "threadNext" (the id
//             of the text frame that follows this one in its thread); RUN = {"font": a
//             name of "fonts", "text", "size", "origin": [x, y], "hScale", "vScale",
//             "tracking" and "kerns": [[index, amount], ...] in 1/1000 em, "orientation"
//             ("horizontal", "vertical", "rotated"), "underline", "strikethrough", "fill",
//             "stroke"}; "fonts" at the top: [{"name", "file", "face", "missing",
//             "substitute": an earlier font's name, "notOutline"}]
// and for every kind: "id", "name", "opacity", "blend", "isolated", "knockout", "hidden",
// "locked", "selected", "dictionary", "tags".
// COLOUR is "none" or {"gray": g} | {"cmyk": [c, m, y, k]} | {"rgb": [r, g, b]} |
// {"spot": "custom colour name", "tint": t} | {"gradient": "name", "origin": [x, y], "angle": a,
// "length": l, "matrix": [..], "hiliteAngle": a, "hiliteLength": l} (not in stops), each
// optionally with "overprint": true.
// Files named in a scene are relative to the scene's folder unless they are full paths.
#pragma once

#include <string>

#include "json.h"
#include "qxhost/host.h"

namespace qxhost::scene {

// Every bound the scene reader applies, in one place.
struct Limits {
  static constexpr double kMaxCoordinate = 1e7;       // points, either sign
  static constexpr double kMaxPageSide = 16384 * 72;  // points
  static constexpr int kMaxArtDepth = 32;
  static constexpr std::size_t kMaxArt = 1000000;
  static constexpr std::size_t kMaxSegments = 32767;
  static constexpr std::size_t kMaxEffects = 64;  // live effects of one path
  static constexpr std::size_t kMaxLayers = 1000;
  static constexpr std::size_t kMaxCustomColors = 10000;
  static constexpr std::size_t kMaxSwatches = 10000;
  static constexpr std::size_t kMaxDictEntries = 100000;
  static constexpr int kMaxDictDepth = 16;  // dictionaries and arrays of a dictionary inside each other
  static constexpr std::size_t kMaxNameBytes = 1024;
  static constexpr std::size_t kMaxFonts = 1000;
  static constexpr std::size_t kMaxTextLines = 10000;  // lines of a text frame, runs of a line
  static constexpr int kMaxRasterSide = 65535;
  static constexpr std::size_t kMaxRasterBytes = 256u << 20;
  static constexpr std::size_t kMaxPdfBytes = 256u << 20;  // a foreign object's PDF
};

// Builds a new document from a scene file. On failure the document is discarded and error
// says "FILE:LINE: what".
Document* loadScene(Host& host, const std::string& path, std::string& error);
Document* loadSceneText(Host& host, const std::string& text, const std::string& name, const std::string& baseDir,
                        std::string& error);

// The document as a scene; files lying below baseDir are written relative to it.
json::Value dumpScene(const Document& d, const std::string& baseDir);
// Writes the scene of d to path through a temporary file (the old file stays on failure).
bool writeScene(const Document& d, const std::string& path, std::string& error);

}  // namespace qxhost::scene
