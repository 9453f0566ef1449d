// The graphics stream's environment, proc registry and consumer base.
//
// Every component (producer, pipe, consumer) belongs to one ODL_TEnvironment for a job: its
// named entries ("Controller" receives every message, "IDRegistry" hands out object ids), the
// proc registry and a broadcaster through which changes reach every component. ODL_TBase
// declares the 82 operations of the stream in their fixed order and is a working consumer that
// keeps the state a PostScript interpreter keeps (graphics state and its stack, CTM ids, the
// current path and its box, clips, job brackets, the page device).
//
// Components do not throw: every problem goes to the Controller with the sender's class name,
// the source module, the line, a level and a code, and the operation returns its failure result.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "odl/bmtrace.h"
#include "odl/odl_types.h"

class GFFont;
class GFEncoding;
class GFGlyph;
class ZRMShading;
class ZRMColorInfo;
class ZRMGROVignetteParams;
class ODL_TBase;
class ODLP_TBase;

// The listener of an environment broadcast: (user data, sender, event, data) -> 0 accepts.
typedef int32_t (*ODL_ListenProc)(void* user, VURO_Object* sender, int32_t event, void* data);

class ODL_TDuoRegistry;

class ODL_TEnvironment {
 public:
  ODL_TEnvironment();
  ~ODL_TEnvironment();
  ODL_TEnvironment(const ODL_TEnvironment&) = delete;
  ODL_TEnvironment& operator=(const ODL_TEnvironment&) = delete;

  // Stores value under name; kind 6 also makes the environment its owner. Broadcasts 'Eset'
  // and returns the broadcast's answer (the value stays stored even when vetoed).
  int32_t Set(const char* name, void* value, int32_t kind);
  void* Get(const char* name) const;
  int32_t SetDuoRegistry(ODL_TDuoRegistry* registry);
  // The registry with one more reference, or null.
  ODL_TDuoRegistry* GetDuoRegistry();
  int32_t AddListener(void* user, ODL_ListenProc callback);
  void RemoveListener(void* user);
  VURO_Object* Broadcaster() const { return broadcaster_; }
  // The sender the environment's broadcasts carry.
  VURO_Object* AsSender() { return reinterpret_cast<VURO_Object*>(this); }

  int32_t refCount = 0;

 private:
  VURO_Object* broadcaster_;
  std::map<std::string, void*> entries_;
  std::set<void*> owned_;
  ODL_TDuoRegistry* duo_ = nullptr;
};

// A factory of proc stores: (requesting component handed over, parameters, new id) -> store.
typedef ODL_TBase* (*ODL_TDuoFactory)(ODL_TBase* requester, VURO_Object* params, uint32_t id);

class ODL_TDuoRegistry {
 public:
  ODL_TDuoRegistry() = default;
  ~ODL_TDuoRegistry();
  ODL_TDuoRegistry(const ODL_TDuoRegistry&) = delete;
  ODL_TDuoRegistry& operator=(const ODL_TDuoRegistry&) = delete;

  ODLP_TBase* Lookup(uint32_t id);
  ODL_TBase* Create(const char* kind, ODL_TBase* requester, VURO_Object* params, uint32_t* id);
  void RegisterFactory(const char* kind, ODL_TDuoFactory factory);
  // Both report at level 3 through controller (when given) and change nothing for an id the
  // registry never filed; the producer handed to SetFetcher is then left with its holder.
  void SetFetcher(uint32_t id, ODLP_TBase* producer, VURO_Object* controller = nullptr);
  void Remove(uint32_t id, VURO_Object* controller = nullptr);
  bool IsFiled(uint32_t id) const { return entries_.count(id) != 0; }

  int32_t refCount = 0;

 private:
  std::map<uint32_t, ODLP_TBase*> entries_;
  std::map<std::string, ODL_TDuoFactory> factories_;
  int32_t counter_ = 0;
};

// Counted lifetimes: drop one reference, destroy at zero.
void ODL_ContextRelease(ODL_TEnvironment* env);
ODL_TEnvironment* ODL_ContextAddRef(ODL_TEnvironment* env);
void ODL_RegistryRelease(ODL_TDuoRegistry* registry);
void ODL_ObjectRelease(ODLP_TBase* producer);
ODLP_TBase* ODL_ObjectAddRef(ODLP_TBase* producer);
void ODL_ConsumerRelease(ODL_TBase* consumer);
ODL_TBase* ODL_ConsumerAddRef(ODL_TBase* consumer);

// Makes env usable for a component that listens through callback with user data: a Controller,
// a duo registry and an IDRegistry are created when missing, and the component listens to the
// Controller. 0 on success.
int32_t ODL_PrepareEnvironment(void* user, ODL_ListenProc callback, ODL_TEnvironment* env);
// The same for a component that remembers the controller it listens to: when the environment's
// controller is another one than *listened, the component leaves the old one first (a controller
// replaced in the environment stays alive there, or with its owner), and *listened becomes the
// controller it now listens to.
int32_t ODL_PrepareEnvironmentFor(void* user, ODL_ListenProc callback, ODL_TEnvironment* env, VURO_Object** listened);
// The component leaves the controller it listens to and the environment's current one.
void ODL_LeaveController(void* user, ODL_TEnvironment* env, VURO_Object** listened);

// Sends one message to the environment's Controller (none: nothing is sent).
void ODL_Report(ODL_TEnvironment* env, const char* sender, const char* module, int32_t line, int32_t level,
                const char* code, const char* format, ...);
void ODL_VReport(ODL_TEnvironment* env, const char* sender, const char* module, int32_t line, int32_t level,
                 const char* code, const char* format, va_list args);

// The process-wide cache of CTM ids (64 entries, most recently used first).
uint32_t ODL_GetCTMIDCache(const double matrix[6], uint32_t value, int32_t flag);
// Empties the cache and its counter (tests).
void ODL_ResetCTMIDCache();

// Graphics state.
inline constexpr int ODL_COLOR_SLOTS = 64;
inline constexpr int ODL_COLOR_ENTRIES = 128;
inline constexpr int ODL_DASH_MAX = 11;
inline constexpr int ODL_GSTATE_MAX = 35;
inline constexpr int32_t ODL_CLIP_MAX = 65536;
inline constexpr double ODL_DEFAULT_MITER = 11.47834;

struct ODL_ColorSlot {
  int32_t entries[ODL_COLOR_ENTRIES + 1];  // ended by 0; negative: colorant, positive: defined colour
  double values[ODL_COLOR_ENTRIES];
  // The colour in the page group's own RGB space (0 to 1) when the producer gave it beside its
  // colorants (SetGroupColor); groupCount 0 without one. A new SetColor clears it.
  int32_t groupCount;
  double group[3];
};

struct ODL_TGstate {
  ODL_TGstate();
  ~ODL_TGstate();
  ODL_TGstate(const ODL_TGstate& other);
  ODL_TGstate& operator=(const ODL_TGstate& other);

  double ctm[6];
  double ictm[6];
  uint32_t ctmID;
  double screenX, screenY, screenAngle;
  int32_t colorMode;
  // The colour slots. Only the first colorSlotsUsed are kept up to date (a save copies those
  // alone: a whole state holds 64 slots of 1.5 KB): read them through Slot, write them through
  // SlotForWrite; the others read as fresh slots.
  ODL_ColorSlot colors[ODL_COLOR_SLOTS];
  int32_t colorSlotsUsed;
  const ODL_ColorSlot& Slot(int32_t index) const;
  ODL_ColorSlot& SlotForWrite(int32_t index);
  ZRMShading* shading;
  double patternMatrix[6];
  // The device-space form of the shading: its kernel vignette parameters (none when the shading
  // has no such form or its colours could not be read). Shared between saved states.
  std::shared_ptr<const ZRMGROVignetteParams> deviceShading;
  int32_t blendMode;
  int32_t ais;
  SoftMask softMask;
  double softMaskMatrix[6];
  double constantAlpha;
  int32_t overprint;
  uint32_t procColor;
  double strokeWidth;
  int32_t lineCap, lineJoin;
  double miterAngle;
  int32_t dashCount;
  double dash[ODL_DASH_MAX];
  double dashPhase;
  double sacValue;
  int32_t sacMode;
  double flatness;
  GFFont* font;  // a share of the handle given to SetFont, or null
  // The encoding given with SetFontEncoding (counted), or null: codes are then decoded and
  // mapped to glyphs through it instead of through the font's own encoding.
  GFEncoding* fontEncoding;

 private:
  void CopyFrom(const ODL_TGstate& other);
  void Drop();
};

// An append-only list of byte strings addressed by index; equal strings share one index.
struct ODL_TStringPool {
  std::vector<std::string> entries;
  // The index of an equal string (searched from the newest), else of the appended one.
  int32_t Add(const void* data, size_t length);
  int32_t AddText(const char* text) {
    return Add(text ? text : "", std::char_traits<char>::length(text ? text : "") + 1);
  }
  const std::string* At(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < entries.size() ? &entries[static_cast<size_t>(index)] : nullptr;
  }
  void CutBack(size_t count) {
    if (count < entries.size()) entries.resize(count);
  }
};

// A definition versioned by save level: the newest version is current.
template <typename T>
struct ODL_TVersioned {
  std::vector<std::pair<int32_t, T>> versions;  // (save level, definition)
  const T* Current() const { return versions.empty() ? nullptr : &versions.back().second; }
};

struct ODL_TSimulation {
  int32_t name = -1;                              // kind-text pool
  std::vector<std::pair<int32_t, double>> pairs;  // (colorant-name pool, value)
};
struct ODL_TColorantDef {
  int32_t kind = -1, name = -1;  // kind-text and colorant-name pools
  ColorantAttributes attributes = {0, 0};
  uint32_t halftone = 0;
  std::vector<ODL_TSimulation> simulations;
};
struct ODL_TColorDef {
  std::vector<int32_t> colorants;
  std::vector<double> values;
};
struct ODL_THalftone {
  int32_t type = 0;  // ODL_HalftoneType; 0 never used
  int32_t kind = 0;
  double frequency = 0, angle = 0;
  uint32_t width = 0, height = 0, width2 = 0, height2 = 0;
  int32_t name = -1, data = -1, spot = -1;
  int32_t uses = 0;
};

struct ODL_TStateRecord {
  bool pathFlag = false;
  int32_t clipDepth = 0;
  double cx = 0, cy = 0, sx = 0, sy = 0;
  double pathBox[4] = {0, 0, 0, 0};
  std::vector<double> clipBoxes;  // four reals per depth, depth 1 first
  ODL_TStringPool kindTexts, colorantNames, screenNames, sampleData;
  std::vector<ODL_TVersioned<ODL_TColorantDef>> colorants;  // index 0 unused
  std::vector<ODL_TVersioned<ODL_TColorDef>> colors;        // index 0 unused
  std::vector<ODL_THalftone> halftones;
  ODL_TVersioned<std::string> tags[3];
  std::deque<ODL_TGstate> gstates;
  ODL_TGstate* gs = nullptr;  // the top of the stack
};

// The clip depth and clip box stack taken out of a state record while a proc body runs.
struct ODL_TClipStack {
  int32_t depth = 0;
  std::vector<double> boxes;
};

class ODL_TBase {
 public:
  explicit ODL_TBase(ODL_TEnvironment* env);  // env handed over, may be null

  // The 82 operations, in their fixed order.
  virtual ~ODL_TBase();
  virtual void Reset();
  virtual const char* ClassName() const;
  virtual const char* Version() const;
  virtual ODL_TBase* RefCopy(ODL_TBase** out);
  virtual int32_t Listen(void* sender, uint32_t event, void* data);
  virtual bool SetEnvironment(ODL_TEnvironment* env);
  virtual void Option(const char* name, const void* value, int32_t type);
  virtual VURO_Object* GetPageDevice();
  // Stops listening to the page device and drops it (destroyed when this component made it);
  // the next GetPageDevice makes a new one.
  void ReleasePageDevice();
  virtual void JobInfo(const char* key, void* value, int32_t type);
  virtual void JobStructure(const char* name, void* value, int32_t type);
  virtual void Xfrm(const double m[6]);
  virtual void Translate(double tx, double ty);
  virtual void Rotate(double angle);
  virtual void Scale(double sx, double sy);
  virtual void Transform(double x, double y, double* ox, double* oy);
  virtual void DTransform(double dx, double dy, double* ox, double* oy);
  virtual void ITransform(double x, double y, double* ox, double* oy);
  virtual void IDTransform(double dx, double dy, double* ox, double* oy);
  virtual void SetMatrix(const double m[6]);
  virtual void GstateSave();
  virtual void GstateRestore();
  virtual const double* GetMatrix();
  virtual const double* GetIMatrix();
  virtual double* GetHWResolution(double out[6]);
  virtual const double* GetPathBBox();
  virtual uint32_t GetCTMID();
  virtual void DefColorant(int32_t index, const char* kind, const char* name, const ColorantAttributes* attributes);
  virtual void DefColorantSimulation(int32_t index, const char* simulation, const char* const* names,
                                     const double* values);
  virtual void DefHalftone(int32_t index, uint32_t halftone);
  virtual uint32_t GblDefScreen(const char* name, double frequency, double angle, const char* spot);
  virtual uint32_t GblDefSampledScreen(double frequency, double angle, int32_t kind, uint32_t width, uint32_t height,
                                       const uint16_t* samples);
  virtual uint32_t GblDefThresholds(uint32_t width, uint32_t height, uint32_t width2, uint32_t height2,
                                    const uint16_t* thresholds);
  virtual void FlushHalftone(uint32_t halftone);
  virtual void SetScreenRegister(double x, double y, double angle);
  virtual void DefColor(int32_t index, const int32_t* colorants, const double* values);
  virtual void SetColor(int32_t number, const int32_t* colorants, const double* values);
  virtual void SetIdxColor(int32_t number, int32_t index);
  virtual void SetInten(int32_t number, double intensity);
  virtual void SetProcColor(uint32_t proc);
  virtual void SetShadingColor(ZRMShading* shading, const double m[6]);
  virtual int32_t ObjectShading(ZRMShading* shading);
  virtual void BlendMode(int32_t mode);
  virtual void AIS(int32_t flag);
  virtual void SetSoftMask(const SoftMask* mask);
  virtual void ConstantAlpha(double alpha);
  virtual void OverPrint(int32_t flag);
  virtual uint32_t GblDefProc(const char* kind, VURO_Object* params, ODL_TBase** body);
  virtual void EndGblDefProc(uint32_t proc);
  virtual void FlushProc(uint32_t proc);
  virtual void ExecProc(uint32_t proc, VURO_Object* params);
  virtual int32_t ObjectLineart(uint32_t id, double x, double y, LineartHints* hints);
  virtual int32_t ObjectImage(uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes,
                              uint32_t request, uint32_t instance, const OfferedDataMode* offered,
                              RequestedDataMode* requested, const ImageHints* hints);
  virtual void EndObjectImage();
  virtual int32_t ObjectImagePath(uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes,
                                  uint32_t request, uint32_t instance, const OfferedDataMode* offered,
                                  RequestedDataMode* requested, const ImageHints* hints);
  virtual void EndObjectImagePath();
  virtual int32_t ObjectExternal(const char* name, const double* box, int32_t logicalPage, int32_t physicalPage,
                                 const ColorantRemap* remap, ExternalHints* hints);
  virtual void EndObjectExternal();
  virtual void Binary(int64_t length, const void* data);
  virtual int32_t BinaryImagePath(int64_t length, const void* data);
  virtual void FlushObject(int32_t kind, uint32_t id);
  virtual void Moveto(double x, double y);
  virtual void RMoveto(double dx, double dy);
  virtual void Lineto(double x, double y);
  virtual void RLineto(double dx, double dy);
  virtual void Curveto(double x1, double y1, double x2, double y2, double x3, double y3);
  virtual void RCurveto(double x1, double y1, double x2, double y2, double x3, double y3);
  virtual void ClosePath();
  virtual void SetStrokeWidth(double width);
  virtual void SetStrokeParams(int32_t cap, int32_t join, double miter);
  virtual void SetDash(uint32_t count, const double* lengths, double phase);
  virtual void SetSAC(double value, int32_t mode);
  virtual void SetFlatness(double flatness);
  virtual uint32_t StrokePath();
  virtual void Render(int32_t mode);
  virtual int32_t SetTag(int32_t type, const char* text);
  virtual void EOClip();
  virtual void NZWClip();
  virtual int32_t PopClip();
  virtual void SetFont(const GFFont* font);
  virtual void AWidthShow(const uint8_t* text, int32_t length, double ax, double ay, double cx, double cy,
                          ODL_CharCode code, const double m[6]);
  virtual int32_t AWidthCharPath(const uint8_t* text, int32_t length, double ax, double ay, double cx, double cy,
                                 ODL_CharCode code, const double m[6]);

  // Operations beyond the 82 of the stream, kept after them so that the 82 stay in their order
  // in the table of virtual operations.
  // True while a current path exists (a current point is set and no render, clip or object
  // has ended the path).
  virtual bool HasCurrentPath();
  // The colour just set in slot number as the page group's own RGB values (count 3, 0 to 1):
  // a consumer that blends the page in that space paints with these, its colorants elsewhere.
  virtual void SetGroupColor(int32_t number, const double* values, int32_t count);
  // The font of an encoding together with the encoding its text is shown with (a PDF font's
  // code mapping); the graphics state keeps a reference. Null is no font.
  virtual void SetFontEncoding(GFEncoding* encoding);

  // Other names of operations (thin, not virtual).
  int32_t Object(int32_t kind, uint32_t id, double x, double y, LineartHints* hints) {
    return kind == ODL_OBJ_LINEART ? ObjectLineart(id, x, y, hints) : -1;
  }
  int32_t Object(int32_t kind, uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes,
                 uint32_t request, uint32_t instance, const OfferedDataMode* offered, RequestedDataMode* requested,
                 const ImageHints* hints) {
    return kind == ODL_OBJ_IMAGE ? ObjectImage(id, name, type, m, planes, request, instance, offered, requested, hints)
                                 : ODL_RefuseImage;
  }
  // The end of the open image (the other names end an image object this way), or of the open
  // external object when kind says so.
  void EndObject(int32_t kind = ODL_OBJ_IMAGE) {
    if (kind == ODL_OBJ_EXTERNAL)
      EndObjectExternal();
    else
      EndObjectImage();
  }
  void SMask(const SoftMask* mask) { SetSoftMask(mask); }
  int32_t BinaryMask(int64_t length, const void* data) { return BinaryImagePath(length, data); }
  int32_t objectshading(ZRMShading* shading) { return ObjectShading(shading); }
  void endobjectexternal() { EndObjectExternal(); }

  // Helpers of derived classes.
  ODL_TEnvironment* Environment() const { return env_; }
  ODL_TStateRecord& State() { return *current_; }
  ODL_TStateRecord& OwnState() { return state_; }
  int32_t StopState() const { return stop_; }
  int32_t GstateDepth() const { return static_cast<int32_t>(current_->gstates.size()); }
  int32_t RegisterCC() const { return options_.registerCC; }
  bool TextCont() const { return options_.textCont != 0; }
  bool Vectorise() const { return options_.vectorise != 0; }
  bool InPage() const { return (pageFlags_ & 1) != 0; }
  // Queries of the registries (the current definitions); "none" outside the tables.
  const ODL_TColorantDef* ColorantDefinition(int32_t colorant) const;
  const ODL_THalftone* ColorantHalftone(int32_t colorant) const;
  int32_t GetColorantHalftoneType(int32_t colorant) const;
  double GetColorantScreenFrequency(int32_t colorant) const;
  double GetColorantScreenAngle(int32_t colorant) const;
  const char* GetColorantScreenName(int32_t colorant) const;
  const char* GetColorantSpotFunction(int32_t colorant) const;
  int32_t GetColorantScreenKind(int32_t colorant) const;
  uint32_t GetColorantHalftoneWidth(int32_t colorant) const;
  uint32_t GetColorantHalftoneHeight(int32_t colorant) const;
  uint32_t GetColorantHalftoneWidth2(int32_t colorant) const;
  uint32_t GetColorantHalftoneHeight2(int32_t colorant) const;
  const uint16_t* GetColorantHalftoneData(int32_t colorant) const;
  const char* const* GetColorantSimulationNames(int32_t colorant, const char* simulation) const;
  const double* GetColorantSimulationValues(int32_t colorant, const char* simulation) const;
  const char* GetColorantName(int32_t colorant) const;
  const char* GetColorantFamily(int32_t colorant) const;
  bool GetColorComponentCount(int32_t number, int32_t* count) const;
  // colorants and values hold at least ODL_COLOR_ENTRIES + 1 entries; both end with 0.
  bool GetColorComponents(int32_t number, int32_t* colorants, double* values) const;
  // The slot's colour in the page group's RGB space (three values); false when it has none.
  bool GetGroupColor(int32_t number, double* values) const;
  // The colorants and values (percent) of the colour DefColor defined as number (from 1); false
  // when none is defined.
  bool GetDefinedColor(int32_t number, std::vector<int32_t>& colorants, std::vector<double>& values) const;
  // Fills the colour info with colours 1..n of the current state: colorants equal (by name and
  // kind text) to an earlier distinct colorant are given that colorant's index. False when a colour
  // slot cannot be read.
  bool FillColorInfo(int32_t n, ZRMColorInfo& info) const;
  // The shading model's name for FillColorInfo.
  bool GetColorInfo(int32_t n, ZRMColorInfo& info) const { return FillColorInfo(n, info); }
  int32_t ColorantCompare(int32_t a, int32_t b) const;
  const char* GetTag(int32_t type) const;
  int32_t HalftoneUses(uint32_t halftone) const;
  uint32_t RegisterHalftone(const ODL_THalftone& record);

  // The clip box recorded for a depth (1 = outermost), or null.
  const double* ClipBox(int32_t depth) const;
  ODL_TClipStack SaveClipStack();
  // The replaying producer of a stored proc with one more reference, or null (reported).
  ODLP_TBase* FetchProc(uint32_t id);
  void RestoreClipStack(ODL_TClipStack&& stack);
  // The definition-state save and restore of a form or pattern definition: the same calls.
  ODL_TClipStack BeginDefinitionState() { return SaveClipStack(); }
  void EndDefinitionState(ODL_TClipStack&& stack) { RestoreClipStack(std::move(stack)); }
  // Resets the current graphics state to the fresh values (the CTM included).
  void ResetGstate();
  void Message(int32_t line, int32_t level, const char* code, const char* format, ...);
  virtual const char* ModuleName() const { return "odl_baseclass"; }

  int32_t refCount = 0;

 protected:
  // The base behaviours that derived classes call without the virtual table.
  void BaseSetMatrix(const double m[6]);
  void FlattenCurve(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3, int depth);
  static int32_t ListenThunk(void* user, VURO_Object* sender, int32_t event, void* data);
  void ResetStateRecord();
  void OptionMessage(int result, const char* name);
  void ExtendBox(double x, double y);
  int32_t SaveLevel() const { return static_cast<int32_t>(current_->gstates.size()) - 1; }
  // The version of a definition for the current save level (a copy of the current one, or a
  // fresh one when copy is false, when the newest belongs to another level).
  template <typename T>
  T* LevelVersion(ODL_TVersioned<T>& entry, bool copy);
  void DropLevel(int32_t level);

  struct Options {
    int32_t registerCC;
    int32_t textCont;
    int32_t vectorise;
  } options_ = {0, 0, 0};
  ODL_TEnvironment* env_ = nullptr;
  VURO_Object* controller_ = nullptr;  // the controller listened to
  VURO_Object* pageDevice_ = nullptr;
  int32_t stop_ = 0;
  uint8_t pageFlags_ = 0;
  ODL_TStateRecord state_;
  ODL_TStateRecord* current_ = &state_;
  struct ImagePath {
    bool invert = false;
    double matrix[6] = {1, 0, 0, 1, 0, 0};
    std::vector<int32_t> transitions;
    uint32_t columns = 0;
    bool open = false;
    std::unique_ptr<BMTracer> tracer;  // made on the first image path
  } imagePath_;
  // Sends one traced contour as a closed path through the image matrix.
  static void TracedContour(void* consumer, const bmtrace_node* first);
  uint8_t textFlag_ = 0;
  bool ownsPageDevice_ = false;
  // Nesting of proc replays (ExecProc, procedural colour); a proc that replays itself stops here.
  static constexpr int kExecDepthMax = 64;
  int execDepth_ = 0;
  // The glyph cache of TEXTCONT jobs: an entry per 15-bit hash of (font, glyph, linear part of
  // the text matrix times the CTM), empty outside a job.
  struct GlyphCacheEntry {
    const void* font = nullptr;
    int32_t glyph = -1;
    double linear[4] = {0, 0, 0, 0};
    int32_t id = -1;
  };
  std::vector<GlyphCacheEntry> glyphCache_;
  struct TextRun;
  // Decodes text through the current font's encoding (missing glyphs reported); false without a
  // usable font.
  bool DecodeText(const uint8_t* text, int32_t length, TextRun* run);
  static uint32_t GlyphHash(const void* font, int32_t glyph, const double linear[4]);
  // The cell of a predefined pattern drawn into a fresh uncoloured pattern proc.
  uint32_t PredefinedPattern(VURO_Object* params, ODL_TBase** body);

 public:
  // Sends one glyph's outline (1/1000 em, mapped by g = a, b, c, d, origin) as path operations,
  // opening a lineart object when no path is open: its id, 0 when appended to an open path, -1
  // for a glyph without outline, or the object's negative answer.
  virtual int32_t GlyphOutline(const GFGlyph& glyph, const double g[6], int32_t renderMode, bool cached);
};

// The encoding the graphics stream decodes a font's text with (the font file's own encoding, else
// one laid from its glyph names), with one reference (GRefCount::Release); null when the handle
// holds no usable font.
GFEncoding* ODL_FontEncoding(const GFFont* font);
// The font's PostScript name; empty when the handle holds no font.
std::string ODL_FontName(const GFFont* font);

// The device-space form of a shading under the matrix: the shading model's vignette parameters of
// the shading with the component's colour slots 1..n (n the shading's colour components). Null
// when the slots cannot be read or the shading has no such form; an exception of the shading model
// is reported as SHADVIGPAR (level 3) and gives null.
std::shared_ptr<const ZRMGROVignetteParams> ODL_MakeDeviceShading(ODL_TBase* component, const ZRMShading* shading,
                                                                  const double matrix[6]);

// Shared bookkeeping of the current-graphics-state pointer of a state record.
void ODL_StateRecordReset(ODL_TStateRecord& state);

// Hands the box to the consumer as job information "BOX" (a Dict holding an Array under the box
// name). The names are ArtBox, BleedBox, CropBox, MediaBox and TrimBox, in any case. False when
// handed over, true otherwise.
bool ODL_SetPageBox(ODL_TBase* consumer, const char* boxName, const double box[4]);
