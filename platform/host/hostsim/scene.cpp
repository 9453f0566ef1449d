// Reading and writing scene files (see scene.h for the format).
#include "scene.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "placed_pdf.h"
#include "platform/os/atomic_file.h"

namespace qxhost::scene {
namespace {

using json::Value;

// The position of a name in this table is the colour space number that raster() and foreign()
// store and art() in the writer turns back into a name. The code also tests positions directly: 0
// for 1-bit grey, 4 for a separation, 5 for N-channel. A new name therefore goes at the end, and
// needs an entry in kChannels and a new value for the literal 7 in the loops and range checks.
const char* kSpaces[] = {"gray", "rgb", "cmyk", "lab", "separation", "nchannel", "indexed"};
// Runs parallel to kSpaces, without alpha. For example "rgb" is at position 1 and has 3 channels,
// so an 8-bit rgb raster takes 24 bits per pixel, or 32 with alpha.
const int kChannels[] = {1, 3, 4, 3, 1, 0, 1};  // nchannel: from its colorants

// Builds a document in the host from a parsed scene. The methods that read return false as soon as
// something is wrong, and the first message recorded by fail() travels up unchanged to run(). The
// reader keeps pointers into the JSON tree (ids_, threads_), so the tree must outlive it, and its
// state is filled by one run, so each scene needs a reader of its own.
class Reader {
 public:
  // The file name is used in error messages and as the document's path. The base is the folder
  // relative file names start from, given without a trailing slash because resolve() adds one.
  Reader(Host& h, std::string file, std::string base) : host_(h), file_(std::move(file)), base_(std::move(base)) {}

  // Returns the finished document, or null with the first error. A failure can come before the
  // document exists, as with an unknown colour model, or halfway through its art; in the second
  // case the partly built document is handed back to the host to discard, so a caller never sees
  // it.
  Document* run(const Value& root, std::string& error) {
    if (!build(root)) {
      error = error_;
      if (doc_) host_.discardDocument(*doc_);
      return nullptr;
    }
    return doc_;
  }

 private:
  // Always returns false, so a caller can record an error and leave in one statement. Only the
  // first message is kept: an outer method may call fail() again with a vaguer text after an inner
  // one has failed, and the precise inner message still wins. The line comes from the JSON value
  // at fault, as in "a.json:12: ...".
  bool fail(const Value& at, const std::string& msg) {
    if (error_.empty()) error_ = file_ + ":" + std::to_string(at.line) + ": " + msg;
    return false;
  }
  // Must come before a value's n, s, b, items or members are used, since those belong to one kind
  // each. The message names both the kind wanted and the kind found.
  bool expect(const Value& v, Value::Kind k, const std::string& what) {
    if (v.kind == k) return true;
    return fail(v, what + " must be " + (k == Value::Array ? "an " : "a ") + Value::kindName(k) + ", not " +
                       Value::kindName(v.kind));
  }
  // Rejects names outside the allowed list, so a misspelt optional key is an error and does not
  // silently leave its default in place. It does not check that a key is present or what it holds;
  // the caller does that. A new key must be added to the list of its object as well as to the code
  // that reads it.
  bool keys(const Value& obj, const std::string& what, std::initializer_list<const char*> allowed) {
    for (auto& [k, v] : obj.members) {
      bool ok = false;
      for (const char* a : allowed) ok = ok || k == a;
      if (!ok) return fail(v, "unknown key \"" + k + "\" in " + what);
    }
    return true;
  }
  // The bounds are inclusive. The test is written as "not inside" because a NaN fails both
  // comparisons and is thus refused too. On failure out keeps its old value.
  bool num(const Value& v, const std::string& what, double lo, double hi, double& out) {
    if (!expect(v, Value::Number, what)) return false;
    if (!(v.n >= lo && v.n <= hi)) {
      char b[120];
      std::snprintf(b, sizeof b, " is %.17g, outside %g to %g", v.n, lo, hi);
      return fail(v, what + b);
    }
    out = v.n;
    return true;
  }
  // The range is checked before the conversion, so the cast to long cannot overflow for the bounds
  // given. A fraction is refused, not rounded: 3 and 3.0 pass, 2.5 differs from its floor 2 and
  // fails.
  bool integer(const Value& v, const std::string& what, long lo, long hi, long& out) {
    double d = 0;
    if (!num(v, what, double(lo), double(hi), d)) return false;
    if (d != std::floor(d)) return fail(v, what + " must be a whole number");
    out = long(d);
    return true;
  }
  // A missing key is a success that leaves out untouched, so the caller must have put the default
  // there first.
  bool optNum(const Value& obj, const char* key, double lo, double hi, double& out) {
    const Value* v = obj.find(key);
    return !v || num(*v, std::string("\"") + key + "\"", lo, hi, out);
  }
  // Works like optNum(): without the key, out keeps the value it had. Many callers pass a field of
  // the art or layer directly, and then the default is whatever that object was created with.
  bool optBool(const Value& obj, const char* key, bool& out) {
    const Value* v = obj.find(key);
    if (!v) return true;
    if (!expect(*v, Value::Bool, std::string("\"") + key + "\"")) return false;
    out = v->b;
    return true;
  }
  // The limit counts bytes, not characters. Long content such as "xmp", hex pixels and dictionary
  // strings is checked with expect() instead and is not held to this length.
  bool text(const Value& v, const std::string& what, std::string& out) {
    if (!expect(v, Value::String, what)) return false;
    if (v.s.size() > Limits::kMaxNameBytes)
      return fail(v, what + " is longer than " + std::to_string(Limits::kMaxNameBytes) + " bytes");
    out = v.s;
    return true;
  }
  // Needs exactly n items, and out must have room for n. When an item is bad, the ones before it
  // have already been written, so out must not be used after a failure.
  bool numbers(const Value& v, const std::string& what, std::size_t n, double lo, double hi, double* out) {
    if (!expect(v, Value::Array, what)) return false;
    if (v.items.size() != n) return fail(v, what + " needs " + std::to_string(n) + " numbers");
    for (std::size_t i = 0; i < n; ++i)
      if (!num(v.items[i], what, lo, hi, out[i])) return false;
    return true;
  }
  // With the base "/scenes", "img/a.pdf" becomes "/scenes/img/a.pdf", while "/tmp/a.pdf" stays as
  // it is. The writer's fileName() is the reverse step.
  std::string resolve(const std::string& f) const { return f.empty() || f[0] == '/' ? f : base_ + "/" + f; }

  // Reads the sections in the order of their dependencies, whatever their order in the file.
  // Gradient stops look up custom colours by name, pattern art can use fonts and gradients,
  // swatches can use any of these, groups name swatches, and layers may use everything before
  // them. Moving a section ahead of one it refers to makes valid scenes fail with a "no ... named"
  // error.
  bool build(const Value& root) {
    if (!expect(root, Value::Object, "a scene")) return false;
    if (!keys(root, "the scene",
              {"document", "dictionary", "nonRecordedDictionary", "customColors", "gradients", "patterns", "swatches",
               "swatchGroups", "fonts", "layers"}))
      return false;
    // These values stand when the scene has no "document" object, or when the object leaves the
    // key out.
    double w = 612, h = 792;
    AIDocumentColorModel model = kDocCMYKColor;
    std::string title = "Untitled-1";
    const Value* d = root.find("document");
    if (d) {
      if (!expect(*d, Value::Object, "\"document\"") ||
          !keys(*d, "\"document\"", {"width", "height", "colorModel", "title", "rulerOrigin", "xmp"}) ||
          !optNum(*d, "width", 1, Limits::kMaxPageSide, w) || !optNum(*d, "height", 1, Limits::kMaxPageSide, h))
        return false;
      if (const Value* m = d->find("colorModel")) {
        std::string s;
        if (!text(*m, "\"colorModel\"", s)) return false;
        if (s == "cmyk")
          model = kDocCMYKColor;
        else if (s == "rgb")
          model = kDocRGBColor;
        else if (s == "gray")
          model = kDocGrayColor;
        else
          return fail(*m, "unknown colour model \"" + s + "\" (cmyk, rgb or gray)");
      }
      if (const Value* t = d->find("title"); t && !text(*t, "\"title\"", title)) return false;
    }
    // The size, colour model and title are needed to create the document, so they are read before
    // this point and the other properties after it. Once doc_ is set, each later failure makes
    // run() discard the document.
    doc_ = &host_.newDocument(w, h, model, title);
    doc_->path = file_;
    if (d) {
      if (const Value* o = d->find("rulerOrigin")) {
        double p[2];
        if (!numbers(*o, "\"rulerOrigin\"", 2, -Limits::kMaxCoordinate, Limits::kMaxCoordinate, p)) return false;
        doc_->rulerOrigin = AIRealPoint{p[0], p[1]};
      }
      // Uses expect() and not text(), because a metadata packet may well be longer than the limit
      // for names.
      if (const Value* x = d->find("xmp")) {
        if (!expect(*x, Value::String, "\"xmp\"")) return false;
        doc_->xmp = x->s;
      }
    }
    if (const Value* v = root.find("dictionary")) {
      if (!dictionary(*v, doc_->dictionary(), 0)) return false;
    }
    if (const Value* v = root.find("nonRecordedDictionary")) {
      if (!dictionary(*v, doc_->nonRecordedDictionary(), 0)) return false;
    }
    if (const Value* v = root.find("customColors")) {
      if (!expect(*v, Value::Array, "\"customColors\"")) return false;
      if (v->items.size() > Limits::kMaxCustomColors)
        return fail(*v, "more than " + std::to_string(Limits::kMaxCustomColors) + " custom colours");
      for (auto& c : v->items)
        if (!customColor(c)) return false;
    }
    if (const Value* v = root.find("fonts")) {
      if (!fonts(*v)) return false;
    }
    if (const Value* v = root.find("gradients")) {
      if (!expect(*v, Value::Array, "\"gradients\"")) return false;
      if (v->items.size() > Limits::kMaxSwatches)
        return fail(*v, "more than " + std::to_string(Limits::kMaxSwatches) + " gradients");
      for (auto& g : v->items)
        if (!gradient(g)) return false;
    }
    // Patterns are added one at a time, so the art of a later pattern can find the earlier ones by
    // name.
    if (const Value* v = root.find("patterns")) {
      if (!expect(*v, Value::Array, "\"patterns\"")) return false;
      if (v->items.size() > Limits::kMaxSwatches)
        return fail(*v, "more than " + std::to_string(Limits::kMaxSwatches) + " patterns");
      for (auto& x : v->items)
        if (!pattern(x)) return false;
    }
    if (const Value* v = root.find("swatches")) {
      if (!expect(*v, Value::Array, "\"swatches\"")) return false;
      if (v->items.size() > Limits::kMaxSwatches)
        return fail(*v, "more than " + std::to_string(Limits::kMaxSwatches) + " swatches");
      for (auto& s : v->items) {
        std::string name;
        AIColor c{};
        if (!expect(s, Value::Object, "a swatch") || !keys(s, "a swatch", {"name", "color"})) return false;
        const Value* n = s.find("name");
        const Value* col = s.find("color");
        if (!n || !col) return fail(s, "a swatch needs \"name\" and \"color\"");
        // colour() reports an overprint flag, but a swatch stores just a name and a colour, so the
        // flag is read and dropped here.
        bool op = false;
        if (!text(*n, "a swatch name", name) || !colour(*col, c, op)) return false;
        doc_->addSwatch(name, c);
      }
    }
    if (const Value* v = root.find("swatchGroups")) {
      if (!expect(*v, Value::Array, "\"swatchGroups\"")) return false;
      if (v->items.size() > Limits::kMaxSwatches)
        return fail(*v, "more than " + std::to_string(Limits::kMaxSwatches) + " swatch groups");
      for (auto& g : v->items) {
        std::string name;
        if (!expect(g, Value::Object, "a swatch group") || !keys(g, "a swatch group", {"name", "swatches"}))
          return false;
        const Value* n = g.find("name");
        const Value* members = g.find("swatches");
        // When the name is present but bad, text() has already recorded why, and this second
        // fail() does not replace that message. The new text shows up only when "name" is missing.
        if (!n || !text(*n, "a swatch group name", name)) return fail(g, "a swatch group needs \"name\"");
        auto grp = std::make_unique<SwatchGroup>();
        grp->name = name;
        if (members) {
          if (!expect(*members, Value::Array, "a group's \"swatches\"")) return false;
          for (auto& m : members->items) {
            std::string member;
            if (!text(m, "a swatch name", member)) return false;
            // The loop does not stop at a match, so if two swatches share a name the group gets
            // the later one. A name without a match is an error, not an empty place in the group.
            Swatch* found = nullptr;
            for (Swatch* sw : doc_->swatches())
              if (sw->name == member) found = sw;
            if (!found) return fail(m, "the group's swatch \"" + member + "\" is not in \"swatches\"");
            grp->swatches.push_back(found);
          }
        }
        doc_->swatchGroups.push_back(std::move(grp));
      }
    }
    if (const Value* v = root.find("layers")) {
      if (!expect(*v, Value::Array, "\"layers\"")) return false;
      if (v->items.size() > Limits::kMaxLayers)
        return fail(*v, "more than " + std::to_string(Limits::kMaxLayers) + " layers");
      // The ids are gathered before any layer is built, so an instance may name art that stands
      // later in the file or in another layer. The walk returns nothing, which is why the error
      // text is tested right after it.
      collectIds(*v, 0);
      if (!error_.empty()) return false;
      // The first layer of the scene fills the layer the new document already has; the others are
      // added. The threads are linked after the last layer, because a frame may name one that is
      // built later.
      for (std::size_t i = 0; i < v->items.size(); ++i)
        if (!layer(v->items[i], i == 0)) return false;
      if (!threadText()) return false;
    }
    // Building the document must not count as an edit, so the flag is cleared after the last step
    // that changes it.
    doc_->modified = false;
    return true;
  }

  // Text frames threaded by "threadNext": the frame with that id follows the frame naming it.
  bool threadText() {
    // Each entry pairs a frame and the JSON value of its "threadNext" with the id it names. The
    // JSON value is kept so that an error can point at the line of the key, long after the frame
    // itself was read.
    for (const auto& [frame, next] : threads_) {
      const Value* t = frame.second;
      // Looks in built_, which holds real art, and not in ids_, which holds JSON. The type is
      // checked before linking, as an id may belong to art of a different kind.
      auto it = built_.find(next);
      if (it == built_.end()) return fail(*t, "no art with id \"" + next + "\"");
      if (it->second->type != kTextFrameArt) return fail(*t, "\"threadNext\" names art that is not a text frame");
      if (doc_->linkText(*frame.first, *it->second) != kNoErr)
        return fail(*t, "\"threadNext\" \"" + next +
                            "\" cannot follow this frame (one frame before and one after each, no loop)");
    }
    return true;
  }

  // Ids of art, for instances; the walk is bounded by the art depth.
  void collectIds(const Value& v, int depth) {
    // Art deeper than the limit is merely skipped here; art() reports it with a proper message
    // when it gets there. The two extra levels keep this walk from stopping before art() does.
    if (depth > Limits::kMaxArtDepth + 2 || !error_.empty()) return;
    if (v.kind == Value::Object) {
      const Value* id = v.find("id");
      // Only an object with both a "kind" and a string "id" is entered. An id of another JSON kind
      // is passed over here and refused by art() when the piece is built.
      if (id && id->kind == Value::String && v.find("kind")) {
        if (ids_.count(id->s)) {
          fail(*id, "art id \"" + id->s + "\" given twice");
          return;
        }
        // Stores the address of the JSON object, not a copy. An instance later reads this object
        // again to build its own art.
        ids_[id->s] = &v;
      }
      // Goes down through "art" and "children" alone, so an id under another key, such as "edit",
      // "result" or "dynamic", cannot be named by an instance.
      for (auto& [k, c] : v.members)
        if (k == "art" || k == "children") collectIds(c, depth + 1);
    } else if (v.kind == Value::Array) {
      // An array adds no depth of its own, so the count follows nested objects: a layer is at 0
      // and its art at 1, the same numbers that layer() and art() use.
      for (auto& c : v.items) collectIds(c, depth);
    }
  }

  // Handles a top-level layer; a nested one arrives through art() with the kind "layer". The title
  // is read here because addLayer() needs it, and once more in layerProps(), which is what sets it
  // on the document's existing first layer.
  bool layer(const Value& v, bool first) {
    if (!expect(v, Value::Object, "a layer") ||
        !keys(v, "a layer",
              {"title", "visible", "preview", "editable", "printed", "template", "dimPlaced", "color", "art"}))
      return false;
    std::string title = "Layer";
    if (const Value* t = v.find("title"); t && !text(*t, "\"title\"", title)) return false;
    Layer* l = first ? doc_->layers.front() : &doc_->addLayer(title);
    return layerProps(v, *l, 1);
  }

  // A layer's title, options and contents; sub-layers come as art of kind "layer".
  bool layerProps(const Value& v, Layer& l, int depth) {
    // The flags are read straight into the layer, so a missing key keeps the value the layer was
    // created with. This method and art() call each other, and depth carries the nesting level
    // across both.
    if (const Value* t = v.find("title"); t && !text(*t, "\"title\"", l.title)) return false;
    if (!optBool(v, "visible", l.visible) || !optBool(v, "preview", l.preview) || !optBool(v, "printed", l.printed) ||
        !optBool(v, "template", l.isTemplate) || !optBool(v, "dimPlaced", l.dimPlaced))
      return false;
    // Read early but held in a local until the contents are in place, since the layer has to
    // accept new art while it is being filled.
    bool editable = true;
    if (!optBool(v, "editable", editable)) return false;
    if (const Value* c = v.find("color")) {
      double rgb[3];
      if (!numbers(*c, "a layer \"color\"", 3, 0, 65535, rgb)) return false;
      // The cast drops a fraction, so 1000.7 is stored as 1000. numbers() has already held the
      // value to 0 to 65535, which fits the 16-bit field.
      for (int i = 0; i < 3; ++i) l.color[i] = ASUInt16(rgb[i]);
    }
    if (const Value* a = v.find("art")) {
      if (!expect(*a, Value::Array, "\"art\"")) return false;
      for (auto& x : a->items)
        if (!art(x, *l.group, depth)) return false;
    }
    l.editable = editable;  // after the art went in
    return true;
  }

  // Each colour must be unique by name, because fills, strokes and stops refer to it that way. It
  // needs exactly one of the three colour definitions; "spot" and "registration" are separate
  // flags that may be combined.
  bool customColor(const Value& v) {
    if (!expect(v, Value::Object, "a custom colour") ||
        !keys(v, "a custom colour", {"name", "lab", "cmyk", "rgb", "spot", "registration"}))
      return false;
    std::string name;
    const Value* n = v.find("name");
    if (!n) return fail(v, "a custom colour needs a \"name\"");
    if (!text(*n, "a custom colour name", name)) return false;
    // The length is counted in characters after conversion, so a name with accents may take more
    // than 31 bytes and still pass.
    if (name.empty() || ai::UnicodeString(name).length() > 31)
      return fail(*n, "a custom colour name has 1 to 31 characters");
    for (auto& c : doc_->customColors)
      if (c->name == name) return fail(*n, "custom colour \"" + name + "\" given twice");
    AICustomColor c{};
    double x[4];
    int kinds = 0;
    if (const Value* lab = v.find("lab")) {
      ++kinds;
      // L and the two other components share one call with the wide range -128 to 128, and L is
      // then narrowed to 0 to 100. So [120, 0, 0] passes numbers() and fails here. The test on
      // error_ tells that case from one where numbers() has already reported the fault.
      if (!numbers(*lab, "\"lab\"", 3, -128, 128, x) || !(x[0] >= 0 && x[0] <= 100))
        return error_.empty() ? fail(*lab, "L of \"lab\" lies in 0 to 100") : false;
      c.kind = kCustomLabColor;
      c.c.lab = {x[0], x[1], x[2]};
    }
    if (const Value* cmyk = v.find("cmyk")) {
      ++kinds;
      if (!numbers(*cmyk, "\"cmyk\"", 4, 0, 1, x)) return false;
      c.kind = kCustomFourColor;
      c.c.f = {x[0], x[1], x[2], x[3]};
    }
    if (const Value* rgb = v.find("rgb")) {
      ++kinds;
      if (!numbers(*rgb, "\"rgb\"", 3, 0, 1, x)) return false;
      c.kind = kCustomThreeColor;
      c.c.rgb = {x[0], x[1], x[2]};
    }
    // Checked after all three keys were read. With two of them present the later one has
    // overwritten the record, which does no harm because the scene is refused here.
    if (kinds != 1) return fail(v, "a custom colour needs exactly one of \"lab\", \"cmyk\" and \"rgb\"");
    bool spot = false, reg = false;
    if (!optBool(v, "spot", spot) || !optBool(v, "registration", reg)) return false;
    c.flags = (spot ? kCustomSpotColor : 0) | (reg ? kCustomRegistrationColor : 0);
    CustomColor& cc = doc_->addCustomColor(name, c);
    // If several colours carry the flag, the last one read becomes the document's registration
    // colour.
    if (reg) doc_->registrationColor = &cc;
    return true;
  }

  // Adds the gradient after all its stops were read, so a bad stop never leaves half a gradient in
  // the list. The names must be unique, since colours find a gradient by name.
  bool gradient(const Value& v) {
    if (!expect(v, Value::Object, "a gradient") || !keys(v, "a gradient", {"name", "type", "stops"})) return false;
    const Value* n = v.find("name");
    const Value* st = v.find("stops");
    if (!n || !st) return fail(v, "a gradient needs \"name\" and \"stops\"");
    std::string name, type = "linear";
    if (!text(*n, "a gradient name", name)) return false;
    for (auto& g : doc_->gradients)
      if (g->name == name) return fail(*n, "gradient \"" + name + "\" given twice");
    if (const Value* t = v.find("type")) {
      if (!text(*t, "\"type\"", type)) return false;
      if (type != "linear" && type != "radial") return fail(*t, "a gradient is \"linear\" or \"radial\"");
    }
    if (!expect(*st, Value::Array, "\"stops\"")) return false;
    if (st->items.size() < 2 || st->items.size() > 1000) return fail(*st, "a gradient has 2 to 1000 stops");
    std::vector<AIGradientStop> stops;
    for (auto& x : st->items) {
      if (!expect(x, Value::Object, "a stop") || !keys(x, "a stop", {"at", "mid", "color", "opacity"})) return false;
      // Sets the defaults of a stop: a midpoint of 50 and full opacity. "at" has no default and is
      // required below. The writer leaves out "mid" at 50 and "opacity" at 1, so these values must
      // agree with the tests in Writer::run().
      AIGradientStop s{50, 0, {}, 1};
      const Value* at = x.find("at");
      const Value* col = x.find("color");
      if (!at || !col) return fail(x, "a stop needs \"at\" and \"color\"");
      bool op = false;
      // The last argument of colour() is false, so a stop cannot itself be painted with a gradient
      // or a pattern.
      if (!num(*at, "\"at\"", 0, 100, s.rampPoint) || !optNum(x, "mid", 13, 87, s.midPoint) ||
          !optNum(x, "opacity", 0, 1, s.opacity) || !colour(*col, s.color, op, false))
        return false;
      stops.push_back(s);
    }
    doc_->addGradient(name, type == "radial" ? kRadialGradient : kLinearGradient, std::move(stops));
    return true;
  }

  // A pattern or symbol definition: {"name": n, "symbol": bool, "tile": [l, t, r, b], "art": [...]}
  // (a pattern's tile with top above bottom). Its art may paint with patterns given before it only.
  bool pattern(const Value& v) {
    if (!expect(v, Value::Object, "a pattern") || !keys(v, "a pattern", {"name", "symbol", "tile", "art"}))
      return false;
    const Value* n = v.find("name");
    std::string name;
    if (!n || !text(*n, "a pattern name", name)) return error_.empty() ? fail(v, "a pattern needs \"name\"") : false;
    // Patterns and symbols share one set of names here: a symbol cannot take the name of a
    // pattern, even though findPattern() tells them apart.
    for (auto& p : doc_->patterns)
      if (p->name == name) return fail(*n, "pattern \"" + name + "\" given twice");
    bool symbol = false;
    if (!optBool(v, "symbol", symbol)) return false;
    // Without a "tile" the rectangle stays all zero, and the writer takes an all-zero tile to mean
    // that none was given.
    double tile[4] = {0, 0, 0, 0};
    if (const Value* t = v.find("tile")) {
      if (symbol) return fail(*t, "a symbol has no \"tile\"");
      if (!numbers(*t, "\"tile\"", 4, -Limits::kMaxCoordinate, Limits::kMaxCoordinate, tile)) return false;
    }
    // The definition is created first because its art needs p.art as a parent to go into.
    Pattern& p = doc_->addPattern(name, symbol);
    p.tile = AIRealRect{tile[0], tile[1], tile[2], tile[3]};
    if (const Value* a = v.find("art")) {
      if (!expect(*a, Value::Array, "a pattern's \"art\"")) return false;
      // Pattern art is read before the ids are collected from the layers, so an instance inside a
      // pattern finds no art to copy and is reported as an error.
      for (auto& x : a->items)
        if (!art(x, *p.art, 1)) return false;
    }
    return true;
  }
  // The definition must be alive and of the kind asked for, so a fill that names a symbol fails
  // with "no pattern named", and a symbol instance that names a pattern fails the other way round.
  // A null result means the error is already recorded at where.
  Pattern* findPattern(const Value& where, const std::string& name, bool symbol) {
    for (auto& p : doc_->patterns)
      if (p->alive && p->name == name && p->symbol == symbol) return p.get();
    fail(where, std::string(symbol ? "no symbol named \"" : "no pattern named \"") + name + "\"");
    return nullptr;
  }

  // Reads a colour given as "none" or as an object. The keys are tried in a fixed order and the
  // first one found decides the kind, so names that do not belong are not noticed here; paints()
  // checks them for fills and strokes. The overprint flag is written only on success with an
  // object, so the caller must set it beforehand. With gradients false, "gradient" and "pattern"
  // are treated as missing.
  bool colour(const Value& v, AIColor& c, bool& overprint, bool gradients = true) {
    c = AIColor{};
    if (v.kind == Value::String) {
      if (v.s != "none") return fail(v, "unknown colour \"" + v.s + "\"");
      c.kind = kNoneColor;
      return true;
    }
    if (!expect(v, Value::Object, "a colour")) return false;
    double x[4];
    if (const Value* g = v.find("gray")) {
      if (!num(*g, "\"gray\"", 0, 1, x[0])) return false;
      c.kind = kGrayColor;
      c.c.g.gray = x[0];
    } else if (const Value* f = v.find("cmyk")) {
      if (!numbers(*f, "\"cmyk\"", 4, 0, 1, x)) return false;
      c.kind = kFourColor;
      c.c.f = {x[0], x[1], x[2], x[3]};
    } else if (const Value* r = v.find("rgb")) {
      if (!numbers(*r, "\"rgb\"", 3, 0, 1, x)) return false;
      c.kind = kThreeColor;
      c.c.rgb = {x[0], x[1], x[2]};
    } else if (const Value* s = v.find("spot")) {
      std::string name;
      if (!text(*s, "\"spot\"", name)) return false;
      CustomColor* found = nullptr;
      for (auto& cc : doc_->customColors)
        if (cc->name == name && cc->alive) found = cc.get();
      if (!found) return fail(*s, "no custom colour named \"" + name + "\"");
      // A missing "tint" means 0, and the writer leaves "tint" out when it is 0, so the two must
      // change together.
      double tint = 0;
      if (!optNum(v, "tint", 0, 1, tint)) return false;
      c.kind = kCustomColor;
      // The handle is the address of the document's own record in disguise. Writer::colour() casts
      // it back, and asks the document whether it is still live before it reads the name.
      c.c.c = {reinterpret_cast<AICustomColorHandle>(found), tint};
    } else if (const Value* pv = v.find("pattern"); pv && gradients) {
      std::string name;
      if (!text(*pv, "\"pattern\"", name)) return false;
      Pattern* found = findPattern(*pv, name, false);
      if (!found) return false;
      c.kind = kPattern;
      c.c.p.pattern = reinterpret_cast<AIPatternHandle>(found);
      // A scene has no keys for the scale or the transform of a pattern fill, so each one starts
      // with unit scale and the identity matrix.
      c.c.p.scale = AIRealPoint{1, 1};
      c.c.p.transform = AIRealMatrix{1, 0, 0, 1, 0, 0};
    } else if (const Value* gv = v.find("gradient"); gv && gradients) {
      std::string name;
      if (!text(*gv, "\"gradient\"", name)) return false;
      Gradient* found = nullptr;
      for (auto& g : doc_->gradients)
        if (g->name == name && g->alive) found = g.get();
      if (!found) return fail(*gv, "no gradient named \"" + name + "\"");
      c.kind = kGradient;
      AIGradientStyle& b = c.c.b;
      b.gradient = reinterpret_cast<AIGradientHandle>(found);
      // The identity matrix has to be set by hand because the cleared colour would hold zeros. The
      // origin, angles and lengths keep their zeros when their keys are missing, which is also
      // when the writer omits them.
      b.matrix = AIRealMatrix{1, 0, 0, 1, 0, 0};
      const double kMax = Limits::kMaxCoordinate;
      if (const Value* o = v.find("origin")) {
        double p[2];
        if (!numbers(*o, "\"origin\"", 2, -kMax, kMax, p)) return false;
        b.gradientOrigin = AIRealPoint{p[0], p[1]};
      }
      if (const Value* m = v.find("matrix")) {
        // A separate array of six, since the outer x has room for four numbers only.
        double x[6];
        if (!numbers(*m, "\"matrix\"", 6, -kMax, kMax, x)) return false;
        b.matrix = AIRealMatrix{x[0], x[1], x[2], x[3], x[4], x[5]};
      }
      if (!optNum(v, "angle", -360, 360, b.gradientAngle) || !optNum(v, "length", 0, kMax, b.gradientLength) ||
          !optNum(v, "hiliteAngle", -360, 360, b.hiliteAngle) || !optNum(v, "hiliteLength", 0, kMax, b.hiliteLength))
        return false;
    } else {
      return fail(v, gradients ? "a colour needs \"gray\", \"cmyk\", \"rgb\", \"spot\", \"gradient\" or \"pattern\""
                               : "a stop colour needs \"gray\", \"cmyk\", \"rgb\" or \"spot\"");
    }
    bool op = false;
    if (!optBool(v, "overprint", op)) return false;
    overprint = op;
    return true;
  }

  // Fills d entry by entry and calls itself through entry() for nested dictionaries. The depth and
  // size limits are tested before any entry of this level is made, which bounds the recursion for
  // a scene that nests without end.
  bool dictionary(const Value& v, Dict& d, int depth) {
    if (!expect(v, Value::Object, "a dictionary")) return false;
    if (depth > Limits::kMaxDictDepth)
      return fail(v, "dictionaries nested deeper than " + std::to_string(Limits::kMaxDictDepth));
    if (v.members.size() > Limits::kMaxDictEntries)
      return fail(v, "a dictionary with more than " + std::to_string(Limits::kMaxDictEntries) + " entries");
    for (auto& [k, x] : v.members) {
      Entry* e = nullptr;
      if (!entry(x, e, depth)) return false;
      dictSet(d, k, e);
    }
    return true;
  }

  // Maps JSON to typed entries. Booleans, strings, numbers and arrays map directly; types JSON
  // cannot tell apart are written as an object with one key, such as {"real": 5} or {"binary":
  // "00ff"}. Writer::entry() is the reverse and must use the same forms.
  bool entry(const Value& x, Entry*& e, int depth) {
    switch (x.kind) {
      case Value::Bool:
        e = newEntry(BooleanType);
        e->i = x.b;
        return true;
      case Value::String:
        e = newEntry(StringType);
        e->s = x.s;
        return true;
      case Value::Number:
        // A whole number within 2147483647 either way becomes an integer entry, any other number a
        // real one. So 5 is an integer, while 5.5 and 3000000000 are reals. A real entry that
        // holds 5 has to be given as {"real": 5}.
        if (x.n == std::floor(x.n) && std::fabs(x.n) <= 2147483647.0) {
          e = newEntry(IntegerType);
          e->i = int64_t(x.n);
        } else {
          e = newEntry(RealType);
          e->r = x.n;
        }
        return true;
      case Value::Array: {
        // Arrays count as a level like dictionaries do, because they too can be nested in each
        // other; the items are read at depth + 1.
        if (depth > Limits::kMaxDictDepth)
          return fail(x, "dictionaries nested deeper than " + std::to_string(Limits::kMaxDictDepth));
        Array* a = newArray();
        e = newEntry(ArrayType);
        e->array = a;
        for (auto& i : x.items) {
          Entry* c = nullptr;
          if (!entry(i, c, depth + 1)) return false;
          a->items.push_back(c);
        }
        return true;
      }
      case Value::Object: {
        if (x.members.size() != 1)
          return fail(x, "a typed entry has one key: \"real\", \"unicode\", \"dict\" or \"binary\"");
        // Taking the first member is valid only because the size was just checked to be one. The
        // same check refuses an empty object.
        auto& [k, y] = x.members.front();
        if (k == "real") {
          double r;
          if (!num(y, "\"real\"", -1e300, 1e300, r)) return false;
          e = newEntry(RealType);
          e->r = r;
          return true;
        }
        if (k == "unicode") {
          if (!expect(y, Value::String, "\"unicode\"")) return false;
          e = newEntry(UnicodeStringType);
          e->s = y.s;
          return true;
        }
        if (k == "dict") {
          e = newEntry(DictType);
          e->dict = newDict();
          return dictionary(y, *e->dict, depth + 1);
        }
        if (k == "binary") {
          std::string bytes;
          // The value is confirmed to be a string before its text is decoded, and hexBytes()
          // reports its own errors at the same line.
          if (!expect(y, Value::String, "\"binary\"") || !hexBytes(y, y.s, bytes)) return false;
          e = newEntry(BinaryType);
          e->s = bytes;
          return true;
        }
        return fail(x, "unknown typed entry \"" + k + "\"");
      }
      case Value::Null:
        return fail(x, "a dictionary entry cannot be null");
    }
    return false;
  }

  // Turns two hex digits into one byte, in upper or lower case: "4f" gives 4 * 16 + 15 = 79. Empty
  // text gives no bytes and succeeds. On a bad digit out is left partly filled and must not be
  // used.
  bool hexBytes(const Value& at, const std::string& hex, std::string& out) {
    if (hex.size() % 2) return fail(at, "hex text has an odd number of digits");
    auto digit = [](char c) {
      return c >= '0' && c <= '9'   ? c - '0'
             : c >= 'a' && c <= 'f' ? c - 'a' + 10
             : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                    : -1;
    };
    out.resize(hex.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
      int hi = digit(hex[2 * i]);
      int lo = digit(hex[2 * i + 1]);
      if (hi < 0 || lo < 0) return fail(at, "hex text holds a character that is not a hex digit");
      out[i] = char(hi * 16 + lo);
    }
    return true;
  }

  bool point(const Value& v, AIRealPoint& p) {
    double x[2];
    if (!numbers(v, "a point", 2, -Limits::kMaxCoordinate, Limits::kMaxCoordinate, x)) return false;
    p = AIRealPoint{x[0], x[1]};
    return true;
  }

  // Builds one piece of art and everything inside it. Sub-layers and instances are dealt with
  // first and return early; other kinds create the art in the parent, read the shared keys with
  // common() and then go to the method for their type. Methods that hold art call back here with
  // depth + 1.
  bool art(const Value& v, Art& parent, int depth) {
    if (depth > Limits::kMaxArtDepth)
      return fail(v, "art nested deeper than " + std::to_string(Limits::kMaxArtDepth) + " levels");
    // Counts each call, including the repeated ones made for instances. A few instances that nest
    // in one another can multiply quickly, and this total stops them even when the file itself is
    // small.
    if (++artCount_ > Limits::kMaxArt)
      return fail(v, "more than " + std::to_string(Limits::kMaxArt) + " pieces of art");
    if (!expect(v, Value::Object, "art")) return false;
    const Value* k = v.find("kind");
    if (!k) return fail(v, "art needs a \"kind\"");
    std::string kind;
    if (!text(*k, "\"kind\"", kind)) return false;
    if (kind == "layer") {
      // Only the group that belongs to a layer has its layer field set, so a sub-layer inside an
      // ordinary group or a pattern is refused.
      if (!parent.layer) return fail(*k, "a sub-layer goes directly into a layer's art");
      if (!keys(
              v, "a sub-layer",
              {"kind", "title", "visible", "preview", "editable", "printed", "template", "dimPlaced", "color", "art"}))
        return false;
      return layerProps(v, doc_->addSublayer(*parent.layer, "Layer"), depth + 1);
    }
    // An instance leaves no trace in the document: the JSON of the named art is read again with
    // this parent, which gives an independent copy. The copy takes all its properties from the
    // original, so the instance has no keys beyond "of".
    if (kind == "instance") {
      if (!keys(v, "an instance", {"kind", "of"})) return false;
      const Value* of = v.find("of");
      std::string id;
      if (!of || !text(*of, "\"of\"", id)) return error_.empty() ? fail(v, "an instance needs \"of\"") : false;
      auto it = ids_.find(id);
      if (it == ids_.end()) return fail(*of, "no art with id \"" + id + "\"");
      // expanding_ holds the ids of the art being built at this moment. If the group "g" contains
      // an instance of "g", the id is still in the set when the instance is reached, and the load
      // stops here with a clear message instead of running into the depth limit.
      if (expanding_.count(id)) return fail(*of, "instance of \"" + id + "\" makes a cycle: the art contains itself");
      // The inner call inserts the same id once more, which a set ignores, and removes it at its
      // end. The erase below covers the cases where the inner call returns before it gets that
      // far.
      expanding_.insert(id);
      bool ok = art(*it->second, parent, depth + 1);
      expanding_.erase(id);
      return ok;
    }
    static const std::map<std::string, ASInt16> kKinds = {{"path", kPathArt},
                                                          {"group", kGroupArt},
                                                          {"compound", kCompoundPathArt},
                                                          {"raster", kRasterArt},
                                                          {"placed", kPlacedArt},
                                                          {"text", kTextFrameArt},
                                                          {"mesh", kMeshArt},
                                                          {"plugin", kPluginArt},
                                                          {"symbol", kSymbolArt},
                                                          {"legacyText", kLegacyTextArt},
                                                          {"foreign", kForeignArt}};
    auto kt = kKinds.find(kind);
    if (kt == kKinds.end())
      return fail(*k, "unknown art kind \"" + kind +
                          "\" (path, group, compound, raster, placed, text, mesh, plugin, symbol, legacyText, "
                          "foreign, layer or instance)");
    // Instances were resolved above, so an instance of a path is allowed in a compound path, while
    // an instance of a group fails when the inner call reaches this test.
    if (parent.type == kCompoundPathArt && kt->second != kPathArt) return fail(v, "a compound path holds paths only");
    std::string id;
    if (const Value* i = v.find("id"); i && !text(*i, "\"id\"", id)) return false;
    // Entered before the contents are read, so that an instance anywhere below can see that it
    // lies within this art. Every path to the end of the method must erase it again; the one early
    // return below ends the whole load.
    if (!id.empty()) expanding_.insert(id);

    Art* a = nullptr;
    // Each piece goes in beneath those already in the parent, so art listed first ends up on top
    // and the order in the file is the stacking order.
    if (doc_->newArt(kt->second, kPlaceInsideOnBottom, &parent, &a) != kNoErr) return fail(v, "art cannot go there");
    // The art first made for an id (not an instance's copy of it) is the one threads name.
    if (!id.empty()) built_.emplace(id, a);
    bool ok = common(v, *a);
    if (ok) {
      // The types without a case of their own are groups, compound paths and text frames, which
      // container() handles together.
      switch (a->type) {
        case kPathArt:
          ok = path(v, *a);
          break;
        case kRasterArt:
          ok = raster(v, *a);
          break;
        case kPlacedArt:
          ok = placed(v, *a);
          break;
        case kMeshArt:
          ok = mesh(v, *a);
          break;
        case kPluginArt:
          ok = plugin(v, *a, depth);
          break;
        case kSymbolArt:
          ok = symbolInstance(v, *a, depth);
          break;
        case kLegacyTextArt:
          ok = legacyText(v, *a);
          break;
        case kForeignArt:
          ok = foreign(v, *a);
          break;
        default:
          ok = container(v, *a, depth);
          break;
      }
    }
    if (!id.empty()) expanding_.erase(id);
    return ok;
  }

  // Reads the keys that all kinds share. It does not look for unknown names, as it cannot know the
  // keys of the kind; each type's method does that with QX_COMMON_KEYS.
  bool common(const Value& v, Art& a) {
    if (const Value* n = v.find("name"); n && !text(*n, "\"name\"", a.name)) return false;
    double x;
    // x has no starting value, so it may be used only when the key exists. Without the key the art
    // keeps the opacity it was created with.
    if (v.find("opacity")) {
      if (!optNum(v, "opacity", 0, 1, x)) return false;
      a.opacity = x;
    }
    if (v.find("blend")) {
      long m;
      if (!integer(*v.find("blend"), "\"blend\"", 0, 15, m)) return false;
      a.blendMode = ASInt32(m);
    }
    if (v.find("knockout")) {
      long m;
      if (!integer(*v.find("knockout"), "\"knockout\"", 0, 2, m)) return false;
      a.knockout = ASInt32(m);
    }
    if (!optBool(v, "isolated", a.isolated)) return false;
    bool hidden = false, locked = false, selected = false;
    if (!optBool(v, "hidden", hidden) || !optBool(v, "locked", locked) || !optBool(v, "selected", selected))
      return false;
    // Replaces all attribute bits of the new art at once. With "hidden" and "selected" true and
    // "locked" missing, the result is kArtHidden | kArtSelected.
    a.attrs = (hidden ? kArtHidden : 0) | (locked ? kArtLocked : 0) | (selected ? kArtSelected : 0);
    if (const Value* d = v.find("dictionary")) {
      // The dictionary is created only when the scene has one, so the pointer stays as newArt()
      // left it for other art. The writer tests it for null.
      a.dict = newDict();
      if (!dictionary(*d, *a.dict, 0)) return false;
    }
    if (const Value* t = v.find("tags")) {
      if (!expect(*t, Value::Object, "\"tags\"")) return false;
      for (auto& [k, s] : t->members) {
        std::string val;
        if (!text(s, "a tag", val)) return false;
        a.tags[k] = val;
      }
    }
    return true;
  }

// Must list the same names that common() reads, plus "kind" and "id", which art() reads. It
// expands inside the lists passed to keys(), so a name added here is accepted for all kinds that
// use it.
#define QX_COMMON_KEYS \
  "kind", "id", "name", "opacity", "blend", "knockout", "isolated", "hidden", "locked", "selected", "dictionary", "tags"

  // "effects": [{"kind": "transform" | "other", "values": [up to eight numbers]}, ...]
  bool effects(const Value& list, Art& a) {
    if (!expect(list, Value::Array, "\"effects\"")) return false;
    if (list.items.size() > Limits::kMaxEffects)
      return fail(list, "a path has at most " + std::to_string(Limits::kMaxEffects) + " effects");
    for (auto& e : list.items) {
      if (!expect(e, Value::Object, "an effect") || !keys(e, "an effect", {"kind", "values"})) return false;
      ArtEffect effect;
      const Value* kind = e.find("kind");
      // The kind is inspected directly instead of through text(), so a missing key, a wrong JSON
      // kind and an unknown word all give the same message.
      if (!kind || kind->kind != Value::String || (kind->s != "transform" && kind->s != "other"))
        return fail(e, "an effect needs \"kind\": \"transform\" or \"other\"");
      effect.kind = kind->s == "transform" ? kAIStyleEffectTransform : kAIStyleEffectOther;
      if (const Value* vals = e.find("values")) {
        if (!expect(*vals, Value::Array, "\"values\"")) return false;
        if (vals->items.size() > std::size_t(kAIStyleEffectValueCount))
          return fail(*vals, "an effect has at most " + std::to_string(kAIStyleEffectValueCount) + " values");
        for (auto& x : vals->items) {
          double d = 0;
          if (!num(x, "an effect value", -Limits::kMaxCoordinate, Limits::kMaxCoordinate, d)) return false;
          effect.values.push_back(d);
        }
      }
      a.effects.push_back(std::move(effect));
    }
    return true;
  }

  // Accepts two forms of outline. "points" is short for corners joined by straight lines;
  // "segments" gives each anchor with its handles. Both end as the same AIPathSegment list, and
  // the writer picks the short form again when no segment needs the long one.
  bool path(const Value& v, Art& a) {
    if (!keys(v, "a path",
              {QX_COMMON_KEYS, "points", "segments", "closed", "guide", "clip", "evenOdd", "fill", "stroke", "effects",
               "appearance"}))
      return false;
    if (const Value* e = v.find("effects"); e && !effects(*e, a)) return false;
    const Value* pts = v.find("points");
    const Value* segs = v.find("segments");
    // Comparing the two negations is true when both keys are missing and also when both are given,
    // so exactly one must be present.
    if (!pts == !segs) return fail(v, "a path needs either \"points\" or \"segments\"");
    const Value& list = pts ? *pts : *segs;
    if (!expect(list, Value::Array, pts ? "\"points\"" : "\"segments\"")) return false;
    if (list.items.size() > Limits::kMaxSegments)
      return fail(list, "a path with more than " + std::to_string(Limits::kMaxSegments) + " segments");
    for (auto& s : list.items) {
      AIPathSegment seg{};
      seg.corner = true;
      if (pts) {
        if (!point(s, seg.p)) return false;
        seg.in = seg.out = seg.p;
      } else {
        if (!expect(s, Value::Object, "a segment") || !keys(s, "a segment", {"p", "in", "out", "corner"})) return false;
        const Value* p = s.find("p");
        if (!p) return fail(s, "a segment needs \"p\"");
        if (!point(*p, seg.p)) return false;
        // Both handles start on the anchor point, which means a straight side; "in" and "out"
        // replace them one by one. This has to follow the reading of "p" and precede the reading
        // of the handles.
        seg.in = seg.out = seg.p;
        if (const Value* i = s.find("in"); i && !point(*i, seg.in)) return false;
        if (const Value* o = s.find("out"); o && !point(*o, seg.out)) return false;
        bool corner = true;
        if (!optBool(s, "corner", corner)) return false;
        seg.corner = corner;
      }
      a.segments.push_back(seg);
    }
    if (!optBool(v, "closed", a.closed) || !optBool(v, "guide", a.guide)) return false;
    bool clip = false, evenOdd = false;
    if (!optBool(v, "clip", clip) || !optBool(v, "evenOdd", evenOdd)) return false;
    AIPathStyle& st = a.style;
    st.clip = clip;
    st.evenodd = evenOdd;
    if (!paints(v, st)) return false;
    if (const Value* ap = v.find("appearance"); ap && !appearance(*ap, a)) return false;
    return true;
  }

  // "appearance": every paint field of a style of several fills or strokes, in style order:
  // [{"fill": ..., "evenOdd": b} or {"stroke": ...}, ...]; the path's "fill" and "stroke" are its
  // last fill and last stroke.
  bool appearance(const Value& list, Art& a) {
    if (!expect(list, Value::Array, "\"appearance\"")) return false;
    if (list.items.size() > Limits::kMaxEffects)
      return fail(list, "an appearance has at most " + std::to_string(Limits::kMaxEffects) + " fills and strokes");
    for (auto& item : list.items) {
      if (!expect(item, Value::Object, "a paint field") || !keys(item, "a paint field", {"fill", "stroke", "evenOdd"}))
        return false;
      // True when the item has neither key or both, so each item describes one fill or one stroke.
      if (!item.find("fill") == !item.find("stroke"))
        return fail(item, "a paint field is either a \"fill\" or a \"stroke\"");
      // A scratch style lets paints() do the work for a single field. One of its two halves stays
      // at its cleared value, and f.fill below records which half counts.
      AIPathStyle t{};
      bool evenOdd = false;
      if (!paints(item, t) || !optBool(item, "evenOdd", evenOdd)) return false;
      PaintField f;
      f.fill = item.find("fill") != nullptr;
      f.fillStyle = t.fill;
      f.strokeStyle = t.stroke;
      f.evenOdd = evenOdd;
      a.paintFields.push_back(f);
    }
    return true;
  }

  // The "fill" and "stroke" of a path or paint field.
  bool paints(const Value& v, AIPathStyle& st) {
    // Both flags are cleared first, so a missing key means no paint. "fill": "none" also ends with
    // the flag false, because the colour kind is then kNoneColor.
    st.fillPaint = false;
    st.strokePaint = false;
    if (const Value* f = v.find("fill")) {
      bool op = false;
      if (!colour(*f, st.fill.color, op)) return false;
      // The names are checked after colour(), so a fill without any colour is reported as that.
      // The test for an object is needed because "none" is a plain string with no keys.
      if (f->kind == Value::Object && !keys(*f, "a fill",
                                            {"gray", "cmyk", "rgb", "spot", "tint", "overprint", "gradient", "pattern",
                                             "origin", "angle", "length", "matrix", "hiliteAngle", "hiliteLength"}))
        return false;
      st.fill.overprint = op;
      st.fillPaint = st.fill.color.kind != kNoneColor;
    }
    if (const Value* s = v.find("stroke")) {
      bool op = false;
      if (!colour(*s, st.stroke.color, op)) return false;
      if (s->kind == Value::Object) {
        if (!keys(*s, "a stroke", {"gray",    "cmyk",   "rgb",   "spot",   "tint",   "overprint",   "gradient",
                                   "pattern", "origin", "angle", "length", "matrix", "hiliteAngle", "hiliteLength",
                                   "width",   "cap",    "join",  "miter",  "dash",   "dashOffset"}))
          return false;
        // Defaults for a stroke given as an object. strokeValue() in the writer leaves out
        // attributes with exactly these values, so a change here needs the same change there.
        double w = 1, miter = 4, off = 0;
        long cap = 0, join = 0;
        if (!optNum(*s, "width", 0, 10000, w) || !optNum(*s, "miter", 1, 500, miter) ||
            !optNum(*s, "dashOffset", -1e6, 1e6, off))
          return false;
        if (s->find("cap") && !integer(*s->find("cap"), "\"cap\"", 0, 2, cap)) return false;
        if (s->find("join") && !integer(*s->find("join"), "\"join\"", 0, 2, join)) return false;
        st.stroke.width = w;
        st.stroke.miterLimit = miter;
        st.stroke.cap = ASInt16(cap);
        st.stroke.join = ASInt16(join);
        st.stroke.dash.offset = off;
        if (const Value* d = s->find("dash")) {
          if (!expect(*d, Value::Array, "\"dash\"")) return false;
          // The dash array has a fixed size, so the count must be checked before the loop writes
          // into it.
          if (d->items.size() > kDashMax)
            return fail(*d, "a dash has at most " + std::to_string(kDashMax) + " lengths");
          for (std::size_t i = 0; i < d->items.size(); ++i) {
            double x;
            if (!num(d->items[i], "a dash length", 0, 1e6, x)) return false;
            st.stroke.dash.array[i] = x;
          }
          st.stroke.dash.length = ASInt16(d->items.size());
        }
      }
      st.stroke.overprint = op;
      st.strokePaint = st.stroke.color.kind != kNoneColor;
    }
    return true;
  }

  // "vertices": the colour of every vertex of a gradient mesh; "columns" and "rows": its patches
  // per row and rows of patches, and "patches": the 16 control points of each patch, row by row;
  // "vertexGrid": the grid position (row * (columns + 1) + column) of every vertex when they are
  // not numbered row by row.
  bool mesh(const Value& v, Art& a) {
    // A mesh may give its vertex colours alone, or its full geometry as well. The checks tie the
    // counts together before the grid size is stored, so art with meshColumns and meshRows set has
    // the right number of points and colours.
    if (!keys(v, "a mesh", {QX_COMMON_KEYS, "vertices", "columns", "rows", "patches", "vertexGrid"})) return false;
    const Value* list = v.find("vertices");
    if (!list) return fail(v, "a mesh needs \"vertices\"");
    if (!expect(*list, Value::Array, "\"vertices\"")) return false;
    if (list->items.size() > Limits::kMaxSegments)
      return fail(*list, "a mesh with more than " + std::to_string(Limits::kMaxSegments) + " vertices");
    for (auto& x : list->items) {
      AIColor c{};
      bool op = false;
      if (!colour(x, c, op, false)) return false;
      a.meshColors.push_back(c);
    }
    long grid[2] = {0, 0};
    const char* names[2] = {"columns", "rows"};
    for (int i = 0; i < 2; ++i)
      if (const Value* n = v.find(names[i]); n && !integer(*n, std::string("\"") + names[i] + "\"", 0, 4096, grid[i]))
        return false;
    const Value* patches = v.find("patches");
    // Without "patches" the mesh keeps only its colours. "columns" and "rows" are still checked
    // for their range, but they are not stored.
    if (!patches) return true;
    if (!expect(*patches, Value::Array, "\"patches\"")) return false;
    // For 2 columns and 1 row there must be 2 patches, and the next test wants (2 + 1) x (1 + 1) =
    // 6 vertices, as neighbouring patches share their corners.
    if (std::size_t(grid[0]) * std::size_t(grid[1]) != patches->items.size())
      return fail(*patches, "a mesh needs \"columns\" x \"rows\" patches");
    if ((std::size_t(grid[0]) + 1) * (std::size_t(grid[1]) + 1) != a.meshColors.size())
      return fail(*list, "a mesh needs (\"columns\" + 1) x (\"rows\" + 1) vertices");
    for (auto& patch : patches->items) {
      if (!expect(patch, Value::Array, "a patch")) return false;
      // The points of all patches go into one flat list, so patch i starts at 16 * i. The writer
      // cuts the list up again by the same number.
      if (patch.items.size() != 16) return fail(patch, "a patch needs 16 points");
      for (auto& x : patch.items) {
        AIRealPoint p{};
        if (!point(x, p)) return false;
        a.meshPoints.push_back(p);
      }
    }
    a.meshColumns = ASInt32(grid[0]);
    a.meshRows = ASInt32(grid[1]);
    if (const Value* order = v.find("vertexGrid")) {
      if (!expect(*order, Value::Array, "\"vertexGrid\"")) return false;
      if (order->items.size() != a.meshColors.size()) return fail(*order, "a mesh needs one grid position per vertex");
      // There are as many entries as vertices, each in range and none used twice, so the list must
      // cover every grid position once. With one patch, [0, 1, 3, 2] puts the third vertex at
      // position 3, which is row 1, column 1: 1 * 2 + 1.
      std::vector<bool> taken(a.meshColors.size(), false);
      for (auto& x : order->items) {
        long g = 0;
        if (!integer(x, "a grid position", 0, long(a.meshColors.size()) - 1, g)) return false;
        if (taken[std::size_t(g)]) return fail(x, "two vertices at one grid position");
        taken[std::size_t(g)] = true;
        a.meshVertexGrid.push_back(std::size_t(g));
      }
    }
    return true;
  }

  // "plugin": the plug-in group's name; "edit" and "result": its edit art and result art.
  bool plugin(const Value& v, Art& a, int depth) {
    if (!keys(v, "plug-in art", {QX_COMMON_KEYS, "plugin", "edit", "result"})) return false;
    if (const Value* n = v.find("plugin"); n && !text(*n, "\"plugin\"", a.pluginName)) return false;
    // Part 0 is the edit art and part 1 the result art. New plug-in art must already have these
    // two child groups, in this order, because the items are put straight into them.
    for (int part = 0; part < 2; ++part)
      if (const Value* c = v.find(part == 0 ? "edit" : "result")) {
        if (!expect(*c, Value::Array, part == 0 ? "\"edit\"" : "\"result\"")) return false;
        for (auto& x : c->items)
          if (!art(x, *a.children[std::size_t(part)], depth + 1)) return false;
      }
    return true;
  }

  // Legacy text: "runs" and its own appearance, as a text frame's.
  bool legacyText(const Value& v, Art& a) {
    return keys(v, "legacy text", {QX_COMMON_KEYS, "runs", "fill", "stroke", "appearance"}) && textPaint(v, a);
  }

  // "symbol": the name of the symbol definition the instance places; "dynamic": the art of an
  // instance whose appearance is its own (a dynamic symbol).
  bool symbolInstance(const Value& v, Art& a, int depth) {
    // The symbol definition is found by name among the "patterns" entries marked as symbols, which
    // were all read before the layers.
    if (!keys(v, "a symbol instance", {QX_COMMON_KEYS, "symbol", "matrix", "dynamic"})) return false;
    if (const Value* m = v.find("matrix")) {
      double x[6];
      if (!numbers(*m, "\"matrix\"", 6, -Limits::kMaxCoordinate, Limits::kMaxCoordinate, x)) return false;
      a.symbolMatrix = AIRealMatrix{x[0], x[1], x[2], x[3], x[4], x[5]};
    }
    const Value* n = v.find("symbol");
    std::string name;
    // When text() has failed its message stands and false is enough; the message about the missing
    // key is for the case where there is no "symbol" at all.
    if (!n || !text(*n, "\"symbol\"", name)) return error_.empty() ? fail(v, "an instance needs \"symbol\"") : false;
    a.symbol = findPattern(*n, name, true);
    if (!a.symbol) return false;
    if (const Value* d = v.find("dynamic")) {
      if (!expect(*d, Value::Array, "\"dynamic\"")) return false;
      // The document supplies the group that holds the instance's own art, and it is asked for
      // only when the key exists. An instance without "dynamic" draws on its definition alone.
      Art& group = doc_->dynamicSymbolArt(a);
      for (auto& x : d->items)
        if (!art(x, group, depth + 1)) return false;
    }
    return true;
  }

  // A foreign object's "contents", as the host reports them: {"inks": ["cyan", ...]},
  // {"spot": name}, {"image": space} or {"value": n}; "fails": the report cannot be made; "pdf":
  // the file of the one-page PDF the host writes for it and "bounds" (left, top, right, bottom).
  bool foreign(const Value& v, Art& a) {
    if (!keys(v, "a foreign object", {QX_COMMON_KEYS, "contents", "fails", "pdf", "bounds"}) ||
        !optBool(v, "fails", a.foreignFails))
      return false;
    if (const Value* b = v.find("bounds")) {
      double r[4];
      if (!numbers(*b, "\"bounds\"", 4, -Limits::kMaxCoordinate, Limits::kMaxCoordinate, r)) return false;
      // The top is the second number and the larger one, as the y axis points up. Equal edges are
      // refused as well, so the box has a real width and height.
      if (!(r[0] < r[2] && r[3] < r[1]))
        return fail(*b, "\"bounds\" are left, top, right, bottom with left < right and bottom < top");
      a.placedBox = AIRealRect{r[0], r[1], r[2], r[3]};
    }
    if (const Value* f = v.find("pdf")) {
      std::string name;
      if (!text(*f, "\"pdf\"", name)) return false;
      const std::string full = resolve(name);
      // stat() gives both the type and the size, so a directory is turned away and the size limit
      // applies before any memory is taken for the contents.
      struct stat st;
      if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail(*f, "the foreign object's PDF " + full + " does not exist");
      if (std::size_t(st.st_size) > Limits::kMaxPdfBytes)
        return fail(*f, "the foreign object's PDF " + full + " is too large");
      std::ifstream in(full, std::ios::binary);
      if (!in) return fail(*f, "cannot open the foreign object's PDF " + full);
      std::string bytes(std::size_t(st.st_size), '\0');
      in.read(bytes.data(), std::streamsize(bytes.size()));
      // Fewer bytes than stat() promised means the file could not be read in full or became
      // shorter in between; a partial PDF is not kept.
      if (std::size_t(in.gcount()) != bytes.size()) return fail(*f, "cannot read the foreign object's PDF " + full);
      a.foreignPdf = std::move(bytes);
      // The bytes are what the art uses; the path is kept beside them so that the writer can name
      // the file again.
      a.file = full;
    }
    const Value* list = v.find("contents");
    if (!list) return true;
    if (!expect(*list, Value::Array, "\"contents\"")) return false;
    if (list->items.size() > Limits::kMaxSegments) return fail(*list, "a foreign object with too many contents");
    for (auto& x : list->items) {
      if (!expect(x, Value::Object, "a content item") || !keys(x, "a content item", {"inks", "spot", "image", "value"}))
        return false;
      ForeignItem item;
      // The first key found decides what the item is. An item with "inks" sets no kind and keeps
      // the one a new ForeignItem has, and the writer accordingly treats it as its last case.
      if (const Value* inks = x.find("inks")) {
        if (!expect(*inks, Value::Array, "\"inks\"")) return false;
        // One bit for each process ink: ["cyan", "black"] gives 2 | 1 = 3. The writer repeats
        // these numbers in its own list, so both places must agree.
        static const std::map<std::string, ASInt32> kBits = {{"cyan", 2}, {"magenta", 4}, {"yellow", 8}, {"black", 1}};
        for (auto& i : inks->items) {
          std::string ink;
          if (!text(i, "an ink", ink)) return false;
          auto it = kBits.find(ink);
          if (it == kBits.end()) return fail(i, "an ink is \"cyan\", \"magenta\", \"yellow\" or \"black\"");
          item.processInks |= it->second;
        }
      } else if (const Value* spot = x.find("spot")) {
        item.kind = kAIFOContentsCustomColor;
        if (!text(*spot, "\"spot\"", item.customColor)) return false;
      } else if (const Value* image = x.find("image")) {
        std::string space;
        if (!text(*image, "\"image\"", space)) return false;
        int found = -1;
        for (int i = 0; i < 7; ++i)
          if (space == kSpaces[i]) found = i;
        if (found < 0) return fail(*image, "unknown image colour space \"" + space + "\"");
        item.kind = kAIFOContentsImage;
        item.image.colorSpace = static_cast<ASInt16>(found);
        item.image.bitsPerPixel = static_cast<ASInt16>(8 * kChannels[found]);
      } else if (x.find("value")) {
        double n = 0;
        if (!optNum(x, "value", -2147483648.0, 2147483647.0, n)) return false;
        item.kind = kAIFOContentsValue;
        // The range was held to that of a signed 32-bit integer, so the cast cannot overflow. A
        // fraction is cut off: 2.9 becomes 2.
        item.value = static_cast<ASInt32>(n);
      } else {
        return fail(x, "a content item needs \"inks\", \"spot\", \"image\" or \"value\"");
      }
      a.foreign.push_back(item);
    }
    return true;
  }

  // "fonts": [{"name": PostScript name, "file": font file, "face": n, "missing": true,
  // "substitute": name of an earlier font, "notOutline": true}] (fonts of the text engine).
  bool fonts(const Value& v) {
    // Adds the fonts one after another, so a substitute can be found only if it stands earlier in
    // the list. Text runs look fonts up by name later, which is why this is done before patterns
    // and layers.
    if (!expect(v, Value::Array, "\"fonts\"")) return false;
    if (v.items.size() > Limits::kMaxFonts) return fail(v, "more than " + std::to_string(Limits::kMaxFonts) + " fonts");
    for (const Value& f : v.items) {
      if (!expect(f, Value::Object, "a font") ||
          !keys(f, "a font", {"name", "file", "face", "missing", "substitute", "notOutline"}))
        return false;
      std::string name, file, substitute;
      const Value* n = f.find("name");
      const Value* p = f.find("file");
      double face = 0;
      bool missing = false, notOutline = false;
      // Read before the other keys because it decides whether "file" is required.
      if (!optBool(f, "missing", missing)) return false;
      // A missing font has no file: its text is laid out in its substitute.
      if (!n || (!p && !missing)) return fail(f, "a font needs \"name\" and \"file\"");
      if (!text(*n, "a font name", name) || (p && !text(*p, "a font file", file)) ||
          !optNum(f, "face", 0, 65535, face) || !optBool(f, "notOutline", notOutline))
        return false;
      if (p && !std::filesystem::is_regular_file(resolve(file))) return fail(*p, "no font file \"" + file + "\"");
      Font& font = p ? doc_->addFontFile(name, resolve(file), static_cast<ASInt32>(face)) : doc_->addFont(name, -1);
      font.info.missing = missing;
      font.info.notOutline = notOutline;
      if (const Value* sub = f.find("substitute")) {
        if (!text(*sub, "\"substitute\"", substitute)) return false;
        const Font* found = findFont(substitute);
        // The new font is already in the document, so a font that names itself would be found;
        // comparing the addresses refuses that.
        if (!found || found == &font) return fail(*sub, "no earlier font \"" + substitute + "\"");
        // The font record refers to its substitute by its position in the document's list, so the
        // pointer is turned into an index here. The writer turns the index back into a name.
        for (size_t i = 0; i < doc_->fonts.size(); ++i)
          if (doc_->fonts[i].get() == found) font.info.substituteIndex = static_cast<ASInt32>(i);
      }
    }
    return true;
  }
  // Passes over fonts that have neither a file nor the missing flag, since a scene did not declare
  // them in that form. The first match wins. The writer leaves out the same fonts in fontsOf().
  Font* findFont(const std::string& name) const {
    for (auto& f : doc_->fonts)
      if (f->name == name && (!f->files.empty() || f->info.missing)) return f.get();
    return nullptr;
  }
  // UTF-8 into UTF-16 units; false for text that is not UTF-8.
  static bool utf16(const std::string& in, std::u16string& out) {
    out.clear();
    for (size_t i = 0; i < in.size();) {
      const auto c = static_cast<unsigned char>(in[i]);
      // The high bits of the first byte give the length of the sequence. 0xC3 has the top bits
      // 110, so n is 2. A byte that cannot start a sequence, such as 0x80, gives 0 and the text is
      // refused, as is a sequence that runs past the end.
      const int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
      if (n == 0 || i + static_cast<size_t>(n) > in.size()) return false;
      // Masks the length bits off the first byte; each following byte adds six bits. For 0xC3 0xA9
      // the mask is 0x1F, which leaves 3, and (3 << 6) | 0x29 is 0xE9, the letter é.
      char32_t cp = n == 1 ? c : c & (0x7F >> n);
      for (int k = 1; k < n; ++k) {
        const auto t = static_cast<unsigned char>(in[i + static_cast<size_t>(k)]);
        if ((t & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (t & 0x3F);
      }
      if (cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
      // A code point above 0xFFFF takes two UTF-16 units. For U+1F600 the rest is 0xF600; its
      // upper part 0x3D gives 0xD83D and its lower ten bits 0x200 give 0xDE00. Kerns count these
      // units, so such a character takes up two positions.
      if (cp >= 0x10000) {
        out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        out += static_cast<char16_t>(cp);
      }
      i += static_cast<size_t>(n);
    }
    return true;
  }

  // A text frame's text of the text engine: "textKind" ("point", "area", "path"), "matrix", and
  // "lines": [[RUN, ...], ...], RUN = {"font": name, "text": t, "size", "origin": [x, y],
  // "hScale", "vScale", "tracking" and "kerns": [[index, amount], ...] in 1/1000 em,
  // "orientation" ("horizontal", "vertical", "rotated"), "underline", "strikethrough", "fill",
  // "stroke"}.
  bool textLines(const Value& v, Art& a) {
    // The numbers 0, 1 and 2 are positions in the kKinds table of the writer's linesOf(). Without
    // the key the frame keeps the kind it was created with.
    if (const Value* k = v.find("textKind")) {
      std::string kind;
      if (!text(*k, "\"textKind\"", kind)) return false;
      if (kind == "point")
        a.text.kind = 0;
      else if (kind == "area")
        a.text.kind = 1;
      else if (kind == "path")
        a.text.kind = 2;
      else
        return fail(*k, "unknown text kind \"" + kind + "\" (point, area or path)");
    }
    if (const Value* m = v.find("matrix")) {
      double x[6];
      if (!numbers(*m, "\"matrix\"", 6, -Limits::kMaxCoordinate, Limits::kMaxCoordinate, x)) return false;
      a.text.matrix = AIRealMatrix{x[0], x[1], x[2], x[3], x[4], x[5]};
    }
    if (!optBool(v, "outlineFails", a.text.outlineFails) || !optBool(v, "copyWrapsLater", a.text.copyWrapsLater))
      return false;
    const Value* lines = v.find("lines");
    if (!lines) return true;
    if (!expect(*lines, Value::Array, "\"lines\"")) return false;
    if (lines->items.size() > Limits::kMaxTextLines)
      return fail(*lines, "more than " + std::to_string(Limits::kMaxTextLines) + " lines");
    // The index is passed on to layoutRun(), which files the run under that line of the frame.
    for (size_t line = 0; line < lines->items.size(); ++line) {
      const Value& runs = lines->items[line];
      if (!expect(runs, Value::Array, "a line")) return false;
      if (runs.items.size() > Limits::kMaxTextLines)
        return fail(runs, "more than " + std::to_string(Limits::kMaxTextLines) + " runs in a line");
      for (const Value& r : runs.items) {
        if (!expect(r, Value::Object, "a glyph run") ||
            !keys(r, "a glyph run",
                  {"font", "text", "size", "origin", "hScale", "vScale", "tracking", "kerns", "orientation",
                   "underline", "strikethrough", "fill", "stroke"}))
          return false;
        TextRunSpec spec;
        std::string fontName, characters;
        const Value* f = r.find("font");
        const Value* t = r.find("text");
        if (!f || !t) return fail(r, "a glyph run needs \"font\" and \"text\"");
        if (!text(*f, "\"font\"", fontName) || !text(*t, "\"text\"", characters)) return false;
        if (characters.size() > Limits::kMaxSegments) return fail(*t, "a glyph run of too many characters");
        if (!utf16(characters, spec.text)) return fail(*t, "a glyph run's text that is not UTF-8");
        spec.font = findFont(fontName);
        if (!spec.font) return fail(*f, "no font \"" + fontName + "\" in \"fonts\"");
        // Defaults for a run; the writer omits the scales at 1 and the tracking at 0 but writes
        // the size each time.
        double size = 12, h = 1, vs = 1, tracking = 0;
        if (!optNum(r, "size", 0.01, 10000, size) || !optNum(r, "hScale", 0.01, 100, h) ||
            !optNum(r, "vScale", 0.01, 100, vs) || !optNum(r, "tracking", -10000, 10000, tracking) ||
            !optBool(r, "underline", spec.underline) || !optBool(r, "strikethrough", spec.strikethrough))
          return false;
        spec.size = size;
        spec.hScale = h;
        spec.vScale = vs;
        spec.tracking = tracking;
        if (const Value* o = r.find("origin"); o && !point(*o, spec.origin)) return false;
        if (const Value* o = r.find("orientation")) {
          std::string orientation;
          if (!text(*o, "\"orientation\"", orientation)) return false;
          if (orientation == "horizontal")
            spec.orientation = 0;
          else if (orientation == "vertical")
            spec.orientation = 1;
          else if (orientation == "rotated")
            spec.orientation = 2;
          else
            return fail(*o, "unknown orientation \"" + orientation + "\" (horizontal, vertical or rotated)");
        }
        if (const Value* k = r.find("kerns")) {
          if (!expect(*k, Value::Array, "\"kerns\"")) return false;
          if (k->items.size() > Limits::kMaxSegments) return fail(*k, "too many kerns");
          for (const Value& pair : k->items) {
            double x[2];
            if (!numbers(pair, "a kern", 2, -10000, 10000, x)) return false;
            // The index must be a whole number below the count of UTF-16 units, so a run of three
            // units takes 0, 1 and 2. It is tested before the cast to size_t, where a negative
            // number would turn into a huge one.
            if (x[0] < 0 || x[0] >= static_cast<double>(spec.text.size()) || x[0] != std::floor(x[0]))
              return fail(pair, "a kern after a character the run does not have");
            spec.kerns.push_back({static_cast<size_t>(x[0]), static_cast<AIReal>(x[1])});
          }
        }
        AIPathStyle paint{};
        if (!paints(r, paint)) return false;
        // The spec keeps its own default colour when the run has no "fill"; copying the cleared
        // paint over it would lose that default.
        if (r.find("fill")) spec.fill = paint.fill.color;
        spec.strokeOn = paint.strokePaint;
        spec.stroke = paint.stroke.color;
        spec.strokeWidth = paint.stroke.width;
        if (!doc_->layoutRun(a, line, spec)) return fail(r, "the font of a glyph run cannot be read");
        // layoutRun() has just appended the run to this line, so the last one is the one to
        // complete. The spec carries only the colour and width of the stroke; the dash, caps,
        // joins and overprint are added to the laid-out run here.
        GlyphRun& laid = a.text.lines[line].runs.back();
        // A run with no "fill" key is still filled, with the default colour, unlike a path. Only
        // an explicit "none" turns the fill off.
        laid.paint.fillPaint = paint.fillPaint || !r.find("fill");
        laid.paint.fill.overprint = paint.fill.overprint;
        laid.paint.stroke = paint.stroke;
      }
    }
    return true;
  }

  // A text frame's "runs": [{"text": t, "fill": ..., "stroke": ...}, ...] and its own appearance
  // ("fill", "stroke", "appearance" as for a path).
  bool textPaint(const Value& v, Art& a) {
    // Serves text frames and legacy text alike. The object's own paint goes into a.style, and each
    // run gets a paint of its own. These runs are separate from the glyph runs under "lines": they
    // hold text and colour, but no font or position.
    if (!paints(v, a.style)) return false;
    if (const Value* ap = v.find("appearance"); ap && !appearance(*ap, a)) return false;
    const Value* list = v.find("runs");
    if (!list) return true;
    if (!expect(*list, Value::Array, "\"runs\"")) return false;
    if (list->items.size() > Limits::kMaxSegments)
      return fail(*list, "a text with more than " + std::to_string(Limits::kMaxSegments) + " runs");
    for (auto& x : list->items) {
      if (!expect(x, Value::Object, "a run") || !keys(x, "a run", {"text", "fill", "stroke"})) return false;
      TextRun r;
      if (const Value* t = x.find("text"); t && !text(*t, "\"text\"", r.text)) return false;
      AIPathStyle st{};
      if (!paints(x, st)) return false;
      r.fillOn = st.fillPaint;
      r.fill = st.fill;
      r.strokeOn = st.strokePaint;
      r.stroke = st.stroke;
      a.textRuns.push_back(r);
    }
    return true;
  }

  // Covers the three kinds that take "children". Each has its own list of allowed keys, so
  // "clipped" on a text frame, for example, is an error.
  bool container(const Value& v, Art& a, int depth) {
    const char* what = a.type == kGroupArt          ? "a group"
                       : a.type == kCompoundPathArt ? "a compound path"
                                                    : "a text frame";
    if (a.type == kGroupArt) {
      if (!keys(v, what, {QX_COMMON_KEYS, "clipped", "children"}) || !optBool(v, "clipped", a.clipped)) return false;
    } else if (a.type == kTextFrameArt) {
      if (!keys(v, what,
                {QX_COMMON_KEYS, "children", "runs", "fill", "stroke", "appearance", "lines", "textKind", "matrix",
                 "outlineFails", "copyWrapsLater", "threadNext"}) ||
          !textPaint(v, a) || !textLines(v, a))
        return false;
      // The frame is only noted here, as the one it names may not exist yet; threadText() links
      // them later. The address of the JSON value identifies the entry: an instance reads the same
      // value again, so its copy is recognised and left out.
      if (const Value* t = v.find("threadNext")) {
        std::string next;
        if (!text(*t, "\"threadNext\"", next)) return false;
        // Only the frame of the scene itself is threaded, not an instance's copy of it.
        if (std::none_of(threads_.begin(), threads_.end(), [&](const auto& p) { return p.first.second == t; }))
          threads_.push_back({{&a, t}, next});
      }
    } else if (!keys(v, what, {QX_COMMON_KEYS, "children"})) {
      return false;
    }
    Art* into = a.type == kTextFrameArt ? a.children.front() : &a;  // outlines go into the frame's own art
    if (const Value* c = v.find("children")) {
      if (!expect(*c, Value::Array, "\"children\"")) return false;
      for (auto& x : c->items)
        if (!art(x, *into, depth + 1)) return false;
    }
    return true;
  }

  // Describes the pixels fully before any are read, because the number of bytes to expect follows
  // from the size, space, depth and alpha. The pixels come either as hex in the scene or from a
  // raw file, and the count must match exactly.
  bool raster(const Value& v, Art& a) {
    if (!keys(v, "a raster",
              {QX_COMMON_KEYS, "space", "alpha", "bits", "width", "height", "matrix", "pixels", "file", "colorants",
               "overprint", "flags"}))
      return false;
    std::string space = "cmyk";
    if (const Value* s = v.find("space"); s && !text(*s, "\"space\"", space)) return false;
    int si = -1;
    for (int i = 0; i < 7; ++i)
      if (space == kSpaces[i]) si = i;
    // Looking the key up without a null test is sound here: the default "cmyk" is in the table, so
    // an unknown space can only come from the file.
    if (si < 0) return fail(*v.find("space"), "unknown raster space \"" + space + "\"");
    bool alpha = false;
    if (!optBool(v, "alpha", alpha) || !optBool(v, "overprint", a.overprint)) return false;
    long bits = 8, w = 0, h = 0;
    if (v.find("bits") && !integer(*v.find("bits"), "\"bits\"", 1, 8, bits)) return false;
    if (bits != 1 && bits != 8) return fail(*v.find("bits"), "a raster has 1 or 8 bits per sample");
    // Position 0 is grey. One-bit samples are allowed for that space alone, and not with an alpha
    // channel.
    if (bits == 1 && (si != 0 || alpha)) return fail(*v.find("bits"), "1-bit rasters are grey without alpha");
    const Value* wv = v.find("width");
    const Value* hv = v.find("height");
    if (!wv || !hv) return fail(v, "a raster needs \"width\" and \"height\"");
    if (!integer(*wv, "\"width\"", 1, Limits::kMaxRasterSide, w) ||
        !integer(*hv, "\"height\"", 1, Limits::kMaxRasterSide, h))
      return false;
    if (const Value* c = v.find("colorants")) {
      if (!expect(*c, Value::Array, "\"colorants\"")) return false;
      if (c->items.size() > 32) return fail(*c, "more than 32 colorants");
      for (auto& n : c->items) {
        std::string s;
        if (!text(n, "a colorant", s)) return false;
        a.colorants.push_back(s);
      }
    }
    // N-channel has no fixed count, so its channels are the colorants listed. Colorants are
    // therefore read first. The alpha flag then adds 1.
    long channels = si == 5 ? long(a.colorants.size()) : kChannels[si];
    if (si == 5 && channels == 0) return fail(v, "an N-channel raster needs \"colorants\"");
    if (si == 4 && a.colorants.size() != 1) return fail(v, "a separation raster needs one colorant");
    channels += alpha;
    uint64_t bpp = uint64_t(channels) * uint64_t(bits);
    // Rows are padded to whole bytes. A 1-bit raster 10 pixels wide takes (10 + 7) / 8 = 2 bytes a
    // row; an rgb raster with alpha at that width takes 10 * 32 bits, which is 40 bytes.
    uint64_t byteWidth = (uint64_t(w) * bpp + 7) / 8;
    uint64_t size = byteWidth * uint64_t(h);
    // Tested before the pixels are read, so an oversized raster never leads to the matching
    // allocation.
    if (size > Limits::kMaxRasterBytes)
      return fail(v, "a raster of " + std::to_string(size) + " bytes is larger than " +
                         std::to_string(Limits::kMaxRasterBytes));
    // "flags": the raster record's flags (mask image 2, inverted bits 4, grey source 8, transparent 16).
    long flags = 0;
    if (v.find("flags") && !integer(*v.find("flags"), "\"flags\"", 0, 0x1E, flags)) return false;
    if ((flags & kRasterMaskImageType) && bits != 1) return fail(*v.find("flags"), "a mask image has 1 bit per sample");
    a.raster.flags = ASInt16(flags);
    // The low bits hold the position in kSpaces and the alpha flag is added on top. The writer
    // masks the two apart again.
    a.raster.colorSpace = ASInt16(si + (alpha ? kColorSpaceHasAlpha : 0));
    a.raster.originalColorSpace = a.raster.colorSpace;
    a.raster.bitsPerPixel = ASInt16(bpp);
    a.raster.byteWidth = ASInt32(byteWidth);
    a.raster.bounds = AIRect{0, 0, ASInt32(w), ASInt32(h)};
    a.matrix = AIRealMatrix{1, 0, 0, 1, 0, 0};
    if (const Value* m = v.find("matrix")) {
      double x[6];
      if (!numbers(*m, "\"matrix\"", 6, -Limits::kMaxCoordinate, Limits::kMaxCoordinate, x)) return false;
      a.matrix = AIRealMatrix{x[0], x[1], x[2], x[3], x[4], x[5]};
    }
    const Value* px = v.find("pixels");
    const Value* file = v.find("file");
    if (!px == !file) return fail(v, "a raster needs either \"pixels\" or \"file\"");
    std::string bytes;
    if (px) {
      if (!expect(*px, Value::String, "\"pixels\"")) return false;
      // Two hex digits make one byte, so the length is known in advance and a wrong one is
      // reported in bytes before anything is decoded.
      if (px->s.size() != size * 2)
        return fail(*px, "\"pixels\" holds " + std::to_string(px->s.size() / 2) + " bytes; the raster needs " +
                             std::to_string(size));
      if (!hexBytes(*px, px->s, bytes)) return false;
    } else {
      std::string f;
      if (!text(*file, "\"file\"", f)) return false;
      std::string full = resolve(f);
      std::ifstream in(full, std::ios::binary);
      if (!in) return fail(*file, "cannot open the raster file " + full);
      bytes.resize(std::size_t(size));
      in.read(bytes.data(), std::streamsize(size));
      // The read must deliver all the bytes, and the next one must be the end of the file. A
      // longer file is refused too, as it would mean that the size or the space given does not fit
      // the data.
      if (std::size_t(in.gcount()) != size || in.peek() != EOF)
        return fail(*file, "the raster file " + full + " does not hold exactly " + std::to_string(size) + " bytes");
      a.file = full;
    }
    a.pixels.assign(bytes.begin(), bytes.end());
    return true;
  }

  // Records a link to a file; the contents are not loaded. A plain file keeps its bounds and a
  // simple matrix, and a readable PDF also gets the box of its first page through placedPdf().
  bool placed(const Value& v, Art& a) {
    if (!keys(v, "placed art", {QX_COMMON_KEYS, "file", "bounds", "type", "customColors", "processInks", "missing"}))
      return false;
    const Value* f = v.find("file");
    const Value* b = v.find("bounds");
    if (!f || !b) return fail(v, "placed art needs \"file\" and \"bounds\"");
    std::string name;
    if (!text(*f, "\"file\"", name)) return false;
    std::string full = resolve(name);
    // A link whose file is gone is kept only when the scene says so.
    bool missing = false;
    if (!optBool(v, "missing", missing)) return false;
    struct stat st;
    // With "missing" set the file is not looked at, so a scene can hold a broken link on purpose.
    // Otherwise the path must lead to a regular file.
    if (!missing && (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)))
      return fail(*f, "the placed file " + full + " does not exist");
    if (const Value* c = v.find("customColors")) {
      if (!expect(*c, Value::Array, "\"customColors\"")) return false;
      if (c->items.size() > 64) return fail(*c, "more than 64 custom colours");
      for (auto& n : c->items) {
        std::string s;
        if (!text(n, "a custom colour", s)) return false;
        a.placedColors.push_back(s);
      }
    }
    long inks = 0;
    if (v.find("processInks") && !integer(*v.find("processInks"), "\"processInks\"", 0, 15, inks)) return false;
    a.placedProcessInks = ASInt32(inks);
    double r[4];
    if (!numbers(*b, "\"bounds\"", 4, -Limits::kMaxCoordinate, Limits::kMaxCoordinate, r)) return false;
    if (!(r[0] < r[2] && r[3] < r[1]))
      return fail(*b, "\"bounds\" are left, top, right, bottom with left < right and bottom < top");
    long type = 1;
    if (v.find("type") && !integer(*v.find("type"), "\"type\"", 0, 1, type)) return false;
    a.file = full;
    a.placedBox = AIRealRect{r[0], r[1], r[2], r[3]};
    // No scaling, moved to the left and bottom edges of the bounds.
    a.matrix = AIRealMatrix{1, 0, 0, 1, r[0], r[3]};
    a.placedType = ASInt16(type);
    // Must follow the setting of placedBox, from which placedPdf() works out the scale.
    if (!missing) placedPdf(full, a);
    return true;
  }

  // A placed PDF file: the host knows its first page's box (its CropBox, else its MediaBox, as
  // the page tree gives them, wherever the file keeps its objects) and places that box on the
  // bounds, upright. A PDF whose box cannot be read is placed as any other file, which the job then draws without the
  // page's own coordinates: that is said on standard error.
  static void placedPdf(const std::string& full, Art& a) {
    std::ifstream in(full, std::ios::binary);
    char magic[5] = {};
    // Looks at the contents and not at the name of the file. A file shorter than five bytes fails
    // the read and counts as an ordinary placed file, without a warning.
    if (!in.read(magic, sizeof magic) || std::memcmp(magic, "%PDF-", sizeof magic) != 0) return;
    in.close();
    double box[4];
    std::string why;
    if (!PlacedPdfPageBox(full, box, why)) {
      std::fprintf(stderr,
                   "hostsim: warning: the page box of the placed PDF %s cannot be read (%s); it is placed as a file "
                   "without one\n",
                   full.c_str(), why.c_str());
      return;
    }
    // Neither can be zero, since PlacedPdfPageBox() succeeds only for a box with right beyond left
    // and top beyond bottom. The divisions below rely on that.
    const double w = box[2] - box[0], h = box[3] - box[1];
    const AIRealRect& r = a.placedBox;
    // The two directions are scaled separately, so the page fills the bounds even if the
    // proportions differ. A page box of 200 by 100 on bounds of 100 by 100 gives sx = 0.5 and sy =
    // 1.
    const double sx = (r.right - r.left) / w, sy = (r.top - r.bottom) / h;
    a.placedPdf = true;
    // The order changes: the page box comes as left, bottom, right, top, while the rectangle wants
    // left, top, right, bottom, so elements 1 and 3 trade places.
    a.placedPdfBox = AIRealRect{AIReal(box[0]), AIReal(box[3]), AIReal(box[2]), AIReal(box[1])};
    a.placedPdfMatrix =
        AIRealMatrix{AIReal(sx), 0, 0, AIReal(-sy), AIReal(r.left - sx * box[0]), AIReal(r.bottom + sy * box[1])};
  }

  Host& host_;
  std::string file_, base_;
  // Empty as long as nothing has failed. Several methods test it to learn whether a call that
  // returned false has already explained itself.
  std::string error_;
  // Null until build() has created the document. The host owns it, and run() either returns it or
  // asks the host to discard it.
  Document* doc_ = nullptr;
  std::size_t artCount_ = 0;
  // From an id to the JSON of the art in the layers, filled by collectIds() before any layer is
  // built.
  std::map<std::string, const Value*> ids_;
  // From an id to the first art built for it. emplace() does not replace an entry, so the copies
  // made by instances never take the place of the original.
  std::map<std::string, Art*> built_;
  // Each frame with the JSON value of its "threadNext" and the id given there, waiting for
  // threadText().
  std::vector<std::pair<std::pair<Art*, const Value*>, std::string>> threads_;
  std::set<std::string> expanding_;
};

// ------------------------------------------------------------------ writing
class Writer {
 public:
  // Keeps a reference, so the document must outlive the writer. The base folder has no trailing
  // slash, as for the reader.
  Writer(const Document& d, std::string base) : d_(d), base_(std::move(base)) {}

  // Produces the JSON that Reader::build() accepts. Values equal to the reader's defaults are
  // mostly left out to keep the scene short, and definitions no longer alive are skipped. The
  // sections need no particular order for loading, because the reader looks them up by name.
  Value run() {
    Value root = json::object();
    Value doc = json::object();
    json::set(doc, "width", json::number(d_.width));
    json::set(doc, "height", json::number(d_.height));
    json::set(doc, "colorModel",
              json::string(d_.colorModel == kDocCMYKColor  ? "cmyk"
                           : d_.colorModel == kDocRGBColor ? "rgb"
                                                           : "gray"));
    json::set(doc, "title", json::string(d_.title));
    if (d_.rulerOrigin.h != 0 || d_.rulerOrigin.v != 0)
      json::set(doc, "rulerOrigin", nums({d_.rulerOrigin.h, d_.rulerOrigin.v}));
    if (!d_.xmp.empty()) json::set(doc, "xmp", json::string(d_.xmp));
    json::set(root, "document", doc);
    // The accessor is not const, hence the cast; the entries are only read here. An empty
    // dictionary is left out.
    if (Value dd = dict(const_cast<Document&>(d_).dictionary()); !dd.members.empty()) json::set(root, "dictionary", dd);
    if (Value dd = dict(const_cast<Document&>(d_).nonRecordedDictionary()); !dd.members.empty())
      json::set(root, "nonRecordedDictionary", dd);
    Value ccs = json::array();
    for (auto& c : d_.customColors) {
      if (!c->alive) continue;
      Value o = json::object();
      json::set(o, "name", json::string(c->name));
      switch (c->rec.kind) {
        case kCustomLabColor:
          json::set(o, "lab", nums({c->rec.c.lab.l, c->rec.c.lab.a, c->rec.c.lab.b}));
          break;
        case kCustomThreeColor:
          json::set(o, "rgb", nums({c->rec.c.rgb.red, c->rec.c.rgb.green, c->rec.c.rgb.blue}));
          break;
        default:
          json::set(o, "cmyk", nums({c->rec.c.f.cyan, c->rec.c.f.magenta, c->rec.c.f.yellow, c->rec.c.f.black}));
      }
      if (c->rec.flags & kCustomSpotColor) json::set(o, "spot", json::boolean(true));
      if (c->rec.flags & kCustomRegistrationColor) json::set(o, "registration", json::boolean(true));
      ccs.items.push_back(o);
    }
    if (!ccs.items.empty()) json::set(root, "customColors", ccs);
    Value grads = json::array();
    for (auto& g : d_.gradients) {
      if (!g->alive) continue;
      Value o = json::object();
      json::set(o, "name", json::string(g->name));
      if (g->type == kRadialGradient) json::set(o, "type", json::string("radial"));
      Value stops = json::array();
      for (auto& st : g->stops) {
        Value x = json::object();
        json::set(x, "at", json::number(st.rampPoint));
        if (st.midPoint != 50) json::set(x, "mid", json::number(st.midPoint));
        // A stop has no overprint setting, so false is passed and no "overprint" key appears.
        json::set(x, "color", colour(st.color, false));
        if (st.opacity != 1) json::set(x, "opacity", json::number(st.opacity));
        stops.items.push_back(x);
      }
      json::set(o, "stops", stops);
      grads.items.push_back(o);
    }
    if (!grads.items.empty()) json::set(root, "gradients", grads);
    fontsOf(root);
    Value patterns = json::array();
    for (auto& p : d_.patterns) {
      if (!p->alive) continue;
      Value o = json::object();
      json::set(o, "name", json::string(p->name));
      if (p->symbol) json::set(o, "symbol", json::boolean(true));
      const AIRealRect& t = p->tile;
      if (t.left != 0 || t.top != 0 || t.right != 0 || t.bottom != 0)
        json::set(o, "tile", nums({t.left, t.top, t.right, t.bottom}));
      Value arts = json::array();
      for (Art* a : p->art->children)
        if (a->alive) arts.items.push_back(art(*a));
      json::set(o, "art", arts);
      patterns.items.push_back(o);
    }
    if (!patterns.items.empty()) json::set(root, "patterns", patterns);
    Value sws = json::array();
    // Written from the whole list of swatches, whose names the groups below refer to.
    for (Swatch* s : const_cast<Document&>(d_).swatches()) {
      Value o = json::object();
      json::set(o, "name", json::string(s->name));
      json::set(o, "color", colour(s->color, false));
      sws.items.push_back(o);
    }
    if (!sws.items.empty()) json::set(root, "swatches", sws);
    // The named groups (group 0 is the whole list) by their swatches' names.
    Value groups = json::array();
    for (std::size_t i = 1; i < d_.swatchGroups.size(); ++i) {
      Value o = json::object();
      json::set(o, "name", json::string(d_.swatchGroups[i]->name));
      Value members = json::array();
      for (Swatch* sw : d_.swatchGroups[i]->swatches) members.items.push_back(json::string(sw->name));
      json::set(o, "swatches", members);
      groups.items.push_back(o);
    }
    if (!groups.items.empty()) json::set(root, "swatchGroups", groups);
    Value layers = json::array();
    // The first layer written is the one that will fill the new document's own layer when the
    // scene is loaded again.
    for (Layer* l : d_.layers) layers.items.push_back(layer(*l, false));
    json::set(root, "layers", layers);
    return root;
  }

 private:
  static Value nums(std::initializer_list<double> v) {
    Value a = json::array();
    for (double d : v) a.items.push_back(json::number(d));
    return a;
  }
  // The slash is part of the prefix, so with the base "/s" the file "/s/a.pdf" becomes "a.pdf",
  // while "/sub/a.pdf" is left whole. A file outside the base keeps its full path.
  std::string fileName(const std::string& f) const {
    std::string b = base_ + "/";
    return f.compare(0, b.size(), b) == 0 ? f.substr(b.size()) : f;
  }
  // The fill, stroke and appearance of a path or text frame.
  void paintsOf(const Art& a, Value& o) const {
    if (a.style.fillPaint) json::set(o, "fill", colour(a.style.fill.color, a.style.fill.overprint));
    if (a.style.strokePaint) json::set(o, "stroke", strokeValue(a.style.stroke));
    // A style with a single fill and stroke has no paint fields and is complete without an
    // "appearance".
    if (a.paintFields.empty()) return;
    Value list = json::array();
    for (const PaintField& f : a.paintFields) {
      Value x = json::object();
      if (f.fill) {
        json::set(x, "fill", colour(f.fillStyle.color, f.fillStyle.overprint));
        if (f.evenOdd) json::set(x, "evenOdd", json::boolean(true));
      } else {
        json::set(x, "stroke", strokeValue(f.strokeStyle));
      }
      list.items.push_back(x);
    }
    json::set(o, "appearance", list);
  }

  // Writes only fonts that Reader::findFont() could find again, those with a file or marked as
  // missing.
  void fontsOf(Value& root) const {
    Value list = json::array();
    for (size_t i = 0; i < d_.fonts.size(); ++i) {
      const Font& f = *d_.fonts[i];
      if (f.files.empty() && !f.info.missing) continue;
      Value x = json::object();
      json::set(x, "name", json::string(f.name));
      if (!f.files.empty()) json::set(x, "file", json::string(f.files[0]));
      if (f.faceIndex) json::set(x, "face", json::number(f.faceIndex));
      if (f.info.missing) json::set(x, "missing", json::boolean(true));
      if (f.info.notOutline) json::set(x, "notOutline", json::boolean(true));
      // The index is checked at both ends before it is used, as a font without a substitute may
      // hold a number outside the list.
      if (f.info.substituteIndex >= 0 && static_cast<size_t>(f.info.substituteIndex) < d_.fonts.size())
        json::set(x, "substitute", json::string(d_.fonts[static_cast<size_t>(f.info.substituteIndex)]->name));
      list.items.push_back(x);
    }
    if (!list.items.empty()) json::set(root, "fonts", list);
  }

  // The reverse of Reader::utf16(). The value decides the number of bytes: 0xE9 lies below 0x800
  // and becomes 0xC3 0xA9.
  static std::string utf8(const std::u16string& in) {
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
      char32_t c = in[i];
      // Joins a high surrogate with the unit after it and steps over that unit. 0xD83D 0xDE00
      // gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A high surrogate at the very end is encoded on
      // its own.
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < in.size()) c = 0x10000 + ((c - 0xD800) << 10) + (in[++i] - 0xDC00);
      if (c < 0x80) {
        out += static_cast<char>(c);
      } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    return out;
  }

  // The id a threaded frame is written with (threads name their frames by id).
  std::string threadId(const Art& a) const {
    // Names are given out on first request, numbered from 0. A frame may be asked for first by the
    // one before it in the thread or by its own entry; both go through this map, so both see the
    // same name.
    auto it = threadIds_.find(&a);
    if (it == threadIds_.end()) it = threadIds_.emplace(&a, "thread-frame-" + std::to_string(threadIds_.size())).first;
    return it->second;
  }

  void linesOf(const Art& a, Value& o) const {
    static const char* const kKinds[] = {"point", "area", "path"};
    // "point" is not written, as it is the kind with the number 0. The range test also guards the
    // table lookup.
    if (a.text.kind > 0 && a.text.kind < 3) json::set(o, "textKind", json::string(kKinds[a.text.kind]));
    const AIRealMatrix& m = a.text.matrix;
    if (m.a != 1 || m.b != 0 || m.c != 0 || m.d != 1 || m.tx != 0 || m.ty != 0) {
      Value x = json::array();
      for (AIReal v : {m.a, m.b, m.c, m.d, m.tx, m.ty}) x.items.push_back(json::number(v));
      json::set(o, "matrix", x);
    }
    if (a.text.outlineFails) json::set(o, "outlineFails", json::boolean(true));
    if (a.text.copyWrapsLater) json::set(o, "copyWrapsLater", json::boolean(true));
    if (a.text.threadNext) json::set(o, "threadNext", json::string(threadId(*a.text.threadNext)));
    if (a.text.lines.empty()) return;
    static const char* const kOrientations[] = {"horizontal", "vertical", "rotated"};
    Value lines = json::array();
    for (const TextLine& line : a.text.lines) {
      Value runs = json::array();
      for (const GlyphRun& run : line.runs) {
        const TextRunSpec& r = run.layout;
        // Without a font the run could not be read back, since the reader requires "font".
        if (!r.font) continue;
        Value x = json::object();
        json::set(x, "font", json::string(r.font->name));
        json::set(x, "text", json::string(utf8(r.text)));
        json::set(x, "size", json::number(r.size));
        Value origin = json::array();
        origin.items.push_back(json::number(r.origin.h));
        origin.items.push_back(json::number(r.origin.v));
        json::set(x, "origin", origin);
        if (r.hScale != 1) json::set(x, "hScale", json::number(r.hScale));
        if (r.vScale != 1) json::set(x, "vScale", json::number(r.vScale));
        if (r.tracking != 0) json::set(x, "tracking", json::number(r.tracking));
        if (!r.kerns.empty()) {
          Value kerns = json::array();
          for (const auto& [index, amount] : r.kerns) {
            Value pair = json::array();
            pair.items.push_back(json::number(static_cast<double>(index)));
            pair.items.push_back(json::number(amount));
            kerns.items.push_back(pair);
          }
          json::set(x, "kerns", kerns);
        }
        if (r.orientation > 0 && r.orientation < 3)
          json::set(x, "orientation", json::string(kOrientations[r.orientation]));
        if (r.underline) json::set(x, "underline", json::boolean(true));
        if (r.strikethrough) json::set(x, "strikethrough", json::boolean(true));
        if (run.paint.fillPaint) json::set(x, "fill", colour(run.paint.fill.color, run.paint.fill.overprint));
        if (run.paint.strokePaint) json::set(x, "stroke", strokeValue(run.paint.stroke));
        runs.items.push_back(x);
      }
      lines.items.push_back(runs);
    }
    json::set(o, "lines", lines);
  }

  // Writes the text and paint runs that textPaint() reads; the glyph runs with fonts and positions
  // come from linesOf().
  void runsOf(const Art& a, Value& o) const {
    if (a.textRuns.empty()) return;
    Value runs = json::array();
    for (const TextRun& r : a.textRuns) {
      Value x = json::object();
      if (!r.text.empty()) json::set(x, "text", json::string(r.text));
      if (r.fillOn) json::set(x, "fill", colour(r.fill.color, r.fill.overprint));
      if (r.strokeOn) json::set(x, "stroke", strokeValue(r.stroke));
      runs.items.push_back(x);
    }
    json::set(o, "runs", runs);
  }

  // A stroke: its colour and the attributes that differ from the defaults.
  Value strokeValue(const AIStrokeStyle& st) const {
    Value s = colour(st.color, st.overprint);
    // colour() returns the plain string "none" when there is no colour, and a string cannot take
    // the width, caps or dash as members.
    if (s.kind != Value::Object) return s;
    if (st.width != 1) json::set(s, "width", json::number(st.width));
    if (st.cap) json::set(s, "cap", json::number(st.cap));
    if (st.join) json::set(s, "join", json::number(st.join));
    if (st.miterLimit != 4) json::set(s, "miter", json::number(st.miterLimit));
    if (st.dash.length > 0 && st.dash.length <= kDashMax) {
      Value d = json::array();
      for (int i = 0; i < st.dash.length; ++i) d.items.push_back(json::number(st.dash.array[i]));
      json::set(s, "dash", d);
    }
    if (st.dash.offset != 0) json::set(s, "dashOffset", json::number(st.dash.offset));
    return s;
  }

  // The reverse of Reader::colour(). Named colours, gradients and patterns are held as handles, so
  // the document is asked whether each is still live before its name is read; one that is gone is
  // written as "?".
  Value colour(const AIColor& c, bool overprint) const {
    Value o = json::object();
    switch (c.kind) {
      case kGrayColor:
        json::set(o, "gray", json::number(c.c.g.gray));
        break;
      case kFourColor:
        json::set(o, "cmyk", nums({c.c.f.cyan, c.c.f.magenta, c.c.f.yellow, c.c.f.black}));
        break;
      case kThreeColor:
        json::set(o, "rgb", nums({c.c.rgb.red, c.c.rgb.green, c.c.rgb.blue}));
        break;
      case kCustomColor: {
        auto* cc = reinterpret_cast<const CustomColor*>(c.c.c.color);
        json::set(o, "spot", json::string(d_.isLiveCustomColor(cc) ? cc->name : "?"));
        if (c.c.c.tint != 0) json::set(o, "tint", json::number(c.c.c.tint));
        break;
      }
      case kGradient: {
        auto* g = reinterpret_cast<const Gradient*>(c.c.b.gradient);
        const AIGradientStyle& b = c.c.b;
        json::set(o, "gradient", json::string(d_.isLiveGradient(g) ? g->name : "?"));
        if (b.gradientOrigin.h != 0 || b.gradientOrigin.v != 0)
          json::set(o, "origin", nums({b.gradientOrigin.h, b.gradientOrigin.v}));
        if (b.gradientAngle != 0) json::set(o, "angle", json::number(b.gradientAngle));
        if (b.gradientLength != 0) json::set(o, "length", json::number(b.gradientLength));
        const AIRealMatrix& m = b.matrix;
        if (!(m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 && m.tx == 0 && m.ty == 0))
          json::set(o, "matrix", nums({m.a, m.b, m.c, m.d, m.tx, m.ty}));
        if (b.hiliteAngle != 0) json::set(o, "hiliteAngle", json::number(b.hiliteAngle));
        if (b.hiliteLength != 0) json::set(o, "hiliteLength", json::number(b.hiliteLength));
        break;
      }
      case kPattern: {
        auto* p = reinterpret_cast<const Pattern*>(c.c.p.pattern);
        json::set(o, "pattern", json::string(d_.isLivePattern(p) ? p->name : "?"));
        break;
      }
      default:
        // Returns at once, so a missing colour never gets an "overprint" key.
        return json::string("none");
    }
    if (overprint) json::set(o, "overprint", json::boolean(true));
    return o;
  }
  Value entry(const Entry& e) const {
    switch (e.type) {
      case IntegerType:
        return json::number(double(e.i));
      case BooleanType:
        return json::boolean(e.i != 0);
      case StringType:
        return json::string(e.s);
      case RealType: {
        Value o = json::object();
        // The wrapper keeps the type: a bare 5 would come back as an integer entry.
        json::set(o, "real", json::number(e.r));
        return o;
      }
      case UnicodeStringType: {
        Value o = json::object();
        json::set(o, "unicode", json::string(e.s));
        return o;
      }
      case DictType: {
        Value o = json::object();
        json::set(o, "dict", dict(*e.dict));
        return o;
      }
      case ArrayType: {
        Value a = json::array();
        for (Entry* x : e.array->items) a.items.push_back(entry(*x));
        return a;
      }
      case BinaryType: {
        std::string hex;
        char b[3];
        // Each byte is taken as unsigned, so 0xff is printed as "ff". As a signed char it would
        // widen to a negative number and print more than two digits.
        for (unsigned char c : e.s) {
          std::snprintf(b, sizeof b, "%02x", c);
          hex += b;
        }
        Value o = json::object();
        json::set(o, "binary", json::string(hex));
        return o;
      }
      default:
        return json::string("?");  // art and style entries are not written
    }
  }
  // Entries a scene cannot hold (art, fill and stroke styles) are left out of the dump.
  static bool writable(const Entry& e) {
    // An array is dropped whole if any item in it, at any depth of arrays, cannot be written,
    // because leaving one item out would shift the others. A nested dictionary counts as writable,
    // since dict() filters its entries one by one.
    switch (e.type) {
      case IntegerType:
      case BooleanType:
      case StringType:
      case RealType:
      case UnicodeStringType:
      case DictType:
      case BinaryType:
        return true;
      case ArrayType:
        for (Entry* x : e.array->items)
          if (!writable(*x)) return false;
        return true;
      default:
        return false;
    }
  }
  Value dict(const Dict& d) const {
    Value o = json::object();
    for (auto& [k, e] : d.entries)
      if (writable(*e)) json::set(o, k, entry(*e));
    return o;
  }
  // Used for both levels: sub adds the "kind" that art() in the reader needs to recognise a nested
  // layer. The flags appear only where they differ from the usual setting, which is on for the
  // first four and off for "template" and "dimPlaced".
  Value layer(const Layer& l, bool sub) const {
    Value o = json::object();
    if (sub) json::set(o, "kind", json::string("layer"));
    json::set(o, "title", json::string(l.title));
    if (!l.visible) json::set(o, "visible", json::boolean(false));
    if (!l.preview) json::set(o, "preview", json::boolean(false));
    if (!l.editable) json::set(o, "editable", json::boolean(false));
    if (!l.printed) json::set(o, "printed", json::boolean(false));
    if (l.isTemplate) json::set(o, "template", json::boolean(true));
    if (l.dimPlaced) json::set(o, "dimPlaced", json::boolean(true));
    Value arts = json::array();
    for (Art* a : l.group->children) {
      if (!a->alive) continue;
      // A child with its layer field set is a sub-layer. It is written in its place among the
      // other art, so the stacking order survives.
      arts.items.push_back(a->layer ? layer(*a->layer, true) : art(*a));
    }
    json::set(o, "art", arts);
    return o;
  }

  // Writes one piece of art with its live contents. Copies made from instances are ordinary art by
  // now and are written out in full, with neither "instance" nor the ids of the loaded scene.
  Value art(const Art& a) const {
    Value o = json::object();
    static const std::map<ASInt16, const char*> kNames = {{kPathArt, "path"},
                                                          {kGroupArt, "group"},
                                                          {kCompoundPathArt, "compound"},
                                                          {kRasterArt, "raster"},
                                                          {kPlacedArt, "placed"},
                                                          {kTextFrameArt, "text"},
                                                          {kMeshArt, "mesh"},
                                                          {kPluginArt, "plugin"},
                                                          {kSymbolArt, "symbol"},
                                                          {kLegacyTextArt, "legacyText"},
                                                          {kForeignArt, "foreign"}};
    auto it = kNames.find(a.type);
    json::set(o, "kind", json::string(it == kNames.end() ? "unknown" : it->second));
    // Only threaded text frames get an id, because "threadNext" needs something to name. The last
    // frame of a thread has no next one but still needs its id, hence the test of both ends.
    if (a.type == kTextFrameArt && (a.text.threadPrev || a.text.threadNext))
      json::set(o, "id", json::string(threadId(a)));
    if (!a.name.empty()) json::set(o, "name", json::string(a.name));
    if (a.opacity != 1) json::set(o, "opacity", json::number(a.opacity));
    if (a.blendMode) json::set(o, "blend", json::number(a.blendMode));
    if (a.knockout) json::set(o, "knockout", json::number(a.knockout));
    if (a.isolated) json::set(o, "isolated", json::boolean(true));
    if (a.attrs & kArtHidden) json::set(o, "hidden", json::boolean(true));
    if (a.attrs & kArtLocked) json::set(o, "locked", json::boolean(true));
    if (a.attrs & kArtSelected) json::set(o, "selected", json::boolean(true));
    if (a.dict) {
      if (Value dd = dict(*a.dict); !dd.members.empty()) json::set(o, "dictionary", dd);
    }
    if (!a.tags.empty()) {
      Value t = json::object();
      for (auto& [k, v] : a.tags) json::set(t, k, json::string(v));
      json::set(o, "tags", t);
    }
    switch (a.type) {
      case kPathArt: {
        bool plain = true;
        // The short form works only if every segment is a corner with both handles on its anchor.
        // A single curved segment makes the whole path use "segments".
        for (auto& s : a.segments)
          plain = plain && s.corner && s.in.h == s.p.h && s.in.v == s.p.v && s.out.h == s.p.h && s.out.v == s.p.v;
        Value list = json::array();
        for (auto& s : a.segments) {
          if (plain) {
            list.items.push_back(nums({s.p.h, s.p.v}));
            continue;
          }
          Value seg = json::object();
          json::set(seg, "p", nums({s.p.h, s.p.v}));
          json::set(seg, "in", nums({s.in.h, s.in.v}));
          json::set(seg, "out", nums({s.out.h, s.out.v}));
          if (!s.corner) json::set(seg, "corner", json::boolean(false));
          list.items.push_back(seg);
        }
        json::set(o, plain ? "points" : "segments", list);
        if (a.closed) json::set(o, "closed", json::boolean(true));
        if (a.guide) json::set(o, "guide", json::boolean(true));
        if (a.style.clip) json::set(o, "clip", json::boolean(true));
        if (a.style.evenodd) json::set(o, "evenOdd", json::boolean(true));
        if (!a.effects.empty()) {
          Value list = json::array();
          for (const ArtEffect& e : a.effects) {
            Value x = json::object();
            json::set(x, "kind", json::string(e.kind == kAIStyleEffectTransform ? "transform" : "other"));
            Value vals = json::array();
            for (AIReal d : e.values) vals.items.push_back(json::number(d));
            json::set(x, "values", vals);
            list.items.push_back(x);
          }
          json::set(o, "effects", list);
        }
        paintsOf(a, o);
        break;
      }
      case kMeshArt: {
        Value list = json::array();
        for (const AIColor& c : a.meshColors) list.items.push_back(colour(c, false));
        json::set(o, "vertices", list);
        if (a.meshColumns > 0 && a.meshRows > 0) {
          json::set(o, "columns", json::number(a.meshColumns));
          json::set(o, "rows", json::number(a.meshRows));
          Value patches = json::array();
          // Stops when fewer than 16 points are left, so an incomplete patch is not written.
          for (std::size_t i = 0; i + 16 <= a.meshPoints.size(); i += 16) {
            Value patch = json::array();
            for (std::size_t k = i; k < i + 16; ++k) {
              Value p = json::array();
              p.items.push_back(json::number(a.meshPoints[k].h));
              p.items.push_back(json::number(a.meshPoints[k].v));
              patch.items.push_back(p);
            }
            patches.items.push_back(patch);
          }
          json::set(o, "patches", patches);
          if (!a.meshVertexGrid.empty()) {
            Value order = json::array();
            for (std::size_t g : a.meshVertexGrid) order.items.push_back(json::number(double(g)));
            json::set(o, "vertexGrid", order);
          }
        }
        break;
      }
      case kPluginArt: {
        json::set(o, "plugin", json::string(a.pluginName));
        for (std::size_t part = 0; part < 2 && part < a.children.size(); ++part) {
          Value kids = json::array();
          for (Art* c : a.children[part]->children)
            if (c->alive) kids.items.push_back(art(*c));
          json::set(o, part == 0 ? "edit" : "result", kids);
        }
        break;
      }
      case kGroupArt:
      case kCompoundPathArt:
      case kTextFrameArt: {
        if (a.type == kGroupArt && a.clipped) json::set(o, "clipped", json::boolean(true));
        // The art of a text frame lies in its first child, the same place the reader fills. A
        // frame without that child is written with an empty "children" list.
        const Art* from = a.type == kTextFrameArt ? (a.children.empty() ? nullptr : a.children.front()) : &a;
        Value kids = json::array();
        if (from)
          for (Art* c : from->children)
            if (c->alive) kids.items.push_back(art(*c));
        json::set(o, "children", kids);
        if (a.type == kTextFrameArt) {
          paintsOf(a, o);
          runsOf(a, o);
          linesOf(a, o);
        }
        break;
      }
      case kRasterArt: {
        int space = a.raster.colorSpace & 0x0F;
        bool alpha = (a.raster.colorSpace & kColorSpaceHasAlpha) != 0;
        json::set(o, "space", json::string(space < 7 ? kSpaces[space] : "gray"));
        if (alpha) json::set(o, "alpha", json::boolean(true));
        // Gets the bits per sample back from the bits per pixel. For cmyk with alpha that is 40 /
        // 5 = 8, which is the default and is left out; for a 1-bit grey raster it is 1 / 1 = 1 and
        // is written. The test for channels > 0 prevents a division by zero when an N-channel
        // raster has no colorants.
        int channels = (space == 5 ? int(a.colorants.size()) : kChannels[space < 7 ? space : 0]) + alpha;
        if (channels > 0 && a.raster.bitsPerPixel / channels != 8)
          json::set(o, "bits", json::number(a.raster.bitsPerPixel / channels));
        json::set(o, "width", json::number(a.raster.bounds.right - a.raster.bounds.left));
        json::set(o, "height", json::number(a.raster.bounds.bottom - a.raster.bounds.top));
        const AIRealMatrix& m = a.matrix;
        if (!(m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 && m.tx == 0 && m.ty == 0))
          json::set(o, "matrix", nums({m.a, m.b, m.c, m.d, m.tx, m.ty}));
        if (!a.colorants.empty()) {
          Value c = json::array();
          for (auto& n : a.colorants) c.items.push_back(json::string(n));
          json::set(o, "colorants", c);
        }
        if (a.overprint) json::set(o, "overprint", json::boolean(true));
        if (a.raster.flags) json::set(o, "flags", json::number(a.raster.flags));
        std::string hex;
        // The pixels are written into the scene itself even if they came from a file, so the
        // raster no longer depends on that file. Two digits per byte make the final length known
        // in advance.
        hex.reserve(a.pixels.size() * 2);
        char b[3];
        for (uint8_t c : a.pixels) {
          std::snprintf(b, sizeof b, "%02x", c);
          hex += b;
        }
        json::set(o, "pixels", json::string(hex));
        break;
      }
      case kSymbolArt: {
        json::set(o, "symbol", json::string(a.symbol && d_.isLivePattern(a.symbol) ? a.symbol->name : "?"));
        const AIRealMatrix& m = a.symbolMatrix;
        if (m.a != 1 || m.b != 0 || m.c != 0 || m.d != 1 || m.tx != 0 || m.ty != 0)
          json::set(o, "matrix", nums({m.a, m.b, m.c, m.d, m.tx, m.ty}));
        // The group of a dynamic symbol is written only while the document still counts it as
        // live; the pointer alone does not prove that.
        if (a.dynamicArt && d_.isLiveArt(a.dynamicArt)) {
          Value kids = json::array();
          for (Art* c : a.dynamicArt->children)
            if (c->alive) kids.items.push_back(art(*c));
          json::set(o, "dynamic", kids);
        }
        break;
      }
      case kLegacyTextArt:
        paintsOf(a, o);
        runsOf(a, o);
        break;
      case kForeignArt: {
        if (a.foreignFails) json::set(o, "fails", json::boolean(true));
        if (!a.file.empty() && !a.foreignPdf.empty()) json::set(o, "pdf", json::string(a.file));
        const AIRealRect& b = a.placedBox;
        if (b.left != 0 || b.top != 0 || b.right != 0 || b.bottom != 0)
          json::set(o, "bounds", nums({b.left, b.top, b.right, b.bottom}));
        Value list = json::array();
        for (const ForeignItem& x : a.foreign) {
          Value item = json::object();
          if (x.kind == kAIFOContentsCustomColor) {
            json::set(item, "spot", json::string(x.customColor));
          } else if (x.kind == kAIFOContentsImage) {
            const int space = x.image.colorSpace & 0x0F;
            json::set(item, "image", json::string(space < 7 ? kSpaces[space] : "gray"));
          } else if (x.kind == kAIFOContentsValue) {
            json::set(item, "value", json::number(x.value));
          } else {
            Value inks = json::array();
            // The bit values are those of kBits in Reader::foreign(). The inks come out in this
            // fixed order, whatever order they were read in.
            for (auto [bit, name] : {std::pair{2, "cyan"}, {4, "magenta"}, {8, "yellow"}, {1, "black"}})
              if (x.processInks & bit) inks.items.push_back(json::string(name));
            json::set(item, "inks", inks);
          }
          list.items.push_back(item);
        }
        json::set(o, "contents", list);
        break;
      }
      case kPlacedArt:
        json::set(o, "file", json::string(fileName(a.file)));
        json::set(o, "bounds", nums({a.placedBox.left, a.placedBox.top, a.placedBox.right, a.placedBox.bottom}));
        if (a.placedType != 1) json::set(o, "type", json::number(a.placedType));
        if (!a.placedColors.empty()) {
          Value c = json::array();
          for (const std::string& n : a.placedColors) c.items.push_back(json::string(n));
          json::set(o, "customColors", c);
        }
        if (a.placedProcessInks != 0) json::set(o, "processInks", json::number(a.placedProcessInks));
        {
          struct stat st;
          // Asks the disk at the time of writing and not what the scene once said. A file that has
          // vanished since loading is marked as missing, without which the reader would refuse the
          // new scene.
          if (::stat(a.file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) json::set(o, "missing", json::boolean(true));
        }
        break;
      default:
        break;
    }
    return o;
  }

  const Document& d_;
  std::string base_;
  // Mutable because the const methods that write art fill it as they meet threaded frames.
  mutable std::map<const Art*, std::string> threadIds_;
};

// "a.json" gives ".", "/a.json" gives "/", and "/x/a.json" gives "/x". The result is never empty,
// so a relative name joined to it does not turn into an absolute path.
std::string folderOf(const std::string& path) {
  auto k = path.find_last_of('/');
  if (k == std::string::npos) return ".";
  return k == 0 ? "/" : path.substr(0, k);
}

}  // namespace

// The parsed tree lives in this function until the reader is done, as the reader keeps pointers
// into it. A syntax error ends here, before the host has been asked for a document.
Document* loadSceneText(Host& host, const std::string& text, const std::string& name, const std::string& baseDir,
                        std::string& error) {
  json::Value root;
  if (!json::parse(text, name, root, error)) return nullptr;
  Reader r(host, name, baseDir);
  return r.run(root, error);
}

Document* loadScene(Host& host, const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open the scene file";
    return nullptr;
  }
  json::Limits lim;
  std::string text;
  char buf[65536];
  // The last block is usually shorter than the buffer. read() then reports failure although bytes
  // have arrived, so the count is tested as well; the next round gets none and ends the loop.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    text.append(buf, std::size_t(in.gcount()));
    // Tested after each block, so a huge file is given up at most one buffer past the limit and is
    // not read to its end.
    if (text.size() > lim.maxBytes) {
      error = path + ": the scene file is larger than " + std::to_string(lim.maxBytes) + " bytes";
      return nullptr;
    }
  }
  // The path serves as the name in error messages, and its folder is where relative file names in
  // the scene begin.
  return loadSceneText(host, text, path, folderOf(path), error);
}

json::Value dumpScene(const Document& d, const std::string& baseDir) { return Writer(d, baseDir).run(); }

// The whole text is made before the file is opened. Placed files are named relative to the folder
// of the scene, the same folder loadScene() resolves them from. The steps stop at the first
// failure, and the message takes its reason from errno, so nothing that could change errno should
// come between them.
bool writeScene(const Document& d, const std::string& path, std::string& error) {
  std::string text = json::write(dumpScene(d, folderOf(path)));
  qxos::AtomicFile f;
  if (!f.open(path) || !f.write(text.data(), text.size()) || !f.commit(false)) {
    error = path + ": cannot write the scene: " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace qxhost::scene
