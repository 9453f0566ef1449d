// The simulation pipe of placed content: it stands between a placed file's producer and the
// exporter's consumer and makes the content behave as if drawn with the document's own inks.
// Each colorant of the placed content is mapped onto the colorant the colour converter defines
// for the matching document ink (the same ink gets the same number everywhere); process plates
// the document excludes and colorants the file's descriptors drop become the technical "None";
// halftones and layer markers of the file are dropped; tints are scaled by the descriptors'
// factors; soft masks that use colour and hue-family blend modes are noted.
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "QuorKernelSuites.h"
#include "ZRInkSuite.h"
#include "aiodl/aiodl_object.h"
#include "aiodl/aiodl_placed.h"
#include "aiodl/odlp_aiclass.h"
#include "odl/odl_keys.h"
#include "odl/odl_pipeclass.h"
#include "qxhost/ai_support.h"
#include "zrw_ailanguage.h"
#include "zrw_suites.h"

namespace {

// Colorant number under which MapToTechnical defines the technical None; a colour made of it
// prints nothing.
constexpr int32_t kNone = 63;
// Black keeps this number on both sides of the pipe: RegisterColorant maps it to itself without
// asking the colour converter.
constexpr int32_t kBlack = 64;
// Size of the remap table; Map passes colorant numbers from here upwards through unchanged.
constexpr int32_t kRemapSize = 128;
constexpr int kMaxColorants = 64;

bool Equal(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Equal without regard to case, or, for names of 31 characters or more, the same first 31
// characters (the names are UTF-8: counted and compared as Unicode text, not as bytes).
bool SameInkName(const std::string& a, const std::string& b) {
  if (strcasecmp(a.c_str(), b.c_str()) == 0) return true;
  constexpr std::size_t kSignificant = 31;
  // A cheap first test: UTF-8 text never has fewer bytes than characters, so a name under 31 bytes
  // cannot have 31 characters.
  if (a.size() < kSignificant || b.size() < kSignificant) return false;
  const ai::UnicodeString ua(a), ub(b);
  return ua.length() >= kSignificant && ub.length() >= kSignificant &&
         ua.substr(0, kSignificant) == ub.substr(0, kSignificant);
}

}  // namespace

// Two streams run through this pipe: the placed file's calls, and the calls the colour converter
// makes in answer, marked by own_. A colorant of the file goes from DefColorant to
// RegisterColorant, which has the converter define the document's ink; that definition re-enters
// DefColorant and SetColor and fills remap_. Later colours of the file are translated with that
// table by Map. The colorant table must be set after a Reset, which clears it, and before the
// file's colorants arrive.
class ODL_TPipeSimulation : public ODL_TPipe {
 public:
  ODL_TPipeSimulation(ODL_TEnvironment* env, ODLP_TAI* exporter) : ODL_TPipe(env), exporter_(exporter) {
    // remap_ and process_ have no initialisers of their own, so this call gives them their first
    // values.
    ClearState();
    const int32_t yes = 1, all = 8191;
    ODL_TPipe::Option("OWNGSTATE", &yes, kVURO_Boolean);
    ODL_TPipe::Option("REGISTER_CC", &all, kVURO_Integer);
  }
  void Reset() override {
    ODL_TPipe::Reset();
    ClearState();
  }
  const char* ClassName() const override { return "ODL_TPipeSimulation"; }
  const char* Version() const override { return "1.0"; }

  // Prepares the pipe for one placed file. Descriptors and factors run in parallel by index; where
  // factors is shorter, the factor is 1. placedArt is cleared here, so the art has to be set after
  // this call for warnings to point at it.
  void SetColorantTable(const std::vector<ODLPAI_ColorantDescriptor>& descriptors, const std::vector<double>& factors) {
    descriptors_ = descriptors;
    factors_ = factors;
    nextFree_ = 0;
    maskFound_ = dropped_ = false;
    placedArt = nullptr;
    // All four plates count as printing if the ink suite cannot be had or its call fails.
    std::fill(process_, process_ + 4, 1);
    const void* block = nullptr;
    if (sSPBasicSuite && sSPBasicSuite->AcquireSuite(kQDInkSuite, kQDInkSuiteVersion, &block) == kNoErr && block) {
      const auto* inks = static_cast<const ZR_InkSuite*>(block);
      ASUInt8 c = 1, m = 1, y = 1, k = 1;
      if (inks->GetNoProcessInkInImagesFlags && inks->GetNoProcessInkInImagesFlags(&c, &m, &y, &k) == kNoErr) {
        process_[0] = c, process_[1] = m, process_[2] = y, process_[3] = k;
      }
      sSPBasicSuite->ReleaseSuite(kQDInkSuite, kQDInkSuiteVersion);
    }
    static const char* const kProcess[4] = {"Cyan", "Magenta", "Yellow", "Black"};
    // A process ink that a descriptor sends to None is switched off here; RegisterColorant then
    // drops that plate outside a placed PDF.
    for (const ODLPAI_ColorantDescriptor& d : descriptors_)
      if (d.sourceBook == "process" && d.targetBook == "$technical" && d.targetName == "None")
        for (int i = 0; i < 4; ++i)
          if (Equal(d.sourceName, kProcess[i])) process_[i] = 0;
  }

  void JobStructure(const char* name, void* value, int32_t type) override {
    if (name && (std::strcmp(name, "BEGINLAYER") == 0 || std::strcmp(name, "ENDLAYER") == 0)) {
      // A handed-over dictionary or block of the file's layer stays here: it is freed.
      ODL_DisposeTypedValue(value, type);
      return;
    }
    ODL_TPipe::JobStructure(name, value, type);
  }

  // Called for both streams. For the document's own colorant it notes the tint factor and
  // forwards; for one of the file it looks for a descriptor and registers the colorant under its
  // target name, or under its own name if none matches.
  void DefColorant(int32_t index, const char* kind, const char* name, const ColorantAttributes* a) override {
    const std::string book = kind ? kind : "", ink = name ? name : "";
    if (own_) {
      // Keeps nextFree_ above the ordinary numbers seen so far; the fixed numbers 63 and 64 must
      // not push it up.
      if (index < 60) nextFree_ = std::max(nextFree_, index + 1);
      // currentBook_ and currentName_ still name the file's colorant that caused this definition,
      // so its descriptor's factor is tied to the document's number. With several matching
      // descriptors the last one counts.
      for (size_t i = 0; i < descriptors_.size(); ++i) {
        const ODLPAI_ColorantDescriptor& d = descriptors_[i];
        if (d.sourceBook == currentBook_ && Equal(d.sourceName, currentName_.c_str()) &&
            !(d.targetBook == "$technical" && d.targetName == "None"))
          factorMap_[index] = i < factors_.size() ? factors_[i] : 1.0;
      }
      RegisterColorant(index, book, ink, a, false);
      return;
    }
    ODL_TBase::DefColorant(index, kind, name, a);
    if (index < 60) nextFree_ = std::max(nextFree_, index + 1);
    // Remembered for the converter's answer, which carries the document's names, and for the
    // warning in SetColor.
    currentBook_ = book;
    currentName_ = ink;
    // Has to be cleared before the search, or the factor of the previous colorant would scale this
    // one.
    matched_ = -1;
    if (index == kBlack) {
      // The document's process black: the job ticket lists it.
      if (Equal(book, "process") && Equal(ink, "Black") && exporter_->JobTicket().Active()) {
        ODLPAI_InkColor black;
        black.kind = 0;
        black.v[3] = 1;
        ZR_InkRef found = nullptr;
        const void* block = nullptr;
        if (sSPBasicSuite && sSPBasicSuite->AcquireSuite(kQDInkSuite, kQDInkSuiteVersion, &block) == kNoErr && block) {
          const auto* inks = static_cast<const ZR_InkSuite*>(block);
          // A failed search leaves found null; the ticket still gets the ink, only without a
          // reference to it.
          if (inks->FindInkByName && inks->FindInkByName("Process Black", &found) != kNoErr) found = nullptr;
          sSPBasicSuite->ReleaseSuite(kQDInkSuite, kQDInkSuiteVersion);
        }
        exporter_->JobTicket().AddInk("Process Black", book.c_str(), ink.c_str(), black, found,
                                      exporter_->Colors().duoSoftMaskDepth > 0);
      }
      RegisterColorant(index, book, ink, a, false);
      return;
    }
    for (size_t i = 0; i < descriptors_.size(); ++i) {
      const ODLPAI_ColorantDescriptor& d = descriptors_[i];
      // An empty book matches a descriptor of any book. The first match decides, so the order of
      // the descriptors counts.
      if (!(d.sourceBook == book || book.empty()) || !SameInkName(d.sourceName, ink)) continue;
      if (d.targetBook == "$technical" && d.targetName == "None") {
        MapToTechnical(index, a);
        return;
      }
      matched_ = int32_t(i);
      // The last argument tells whether the descriptor really changes the ink. If it does, an
      // excluded process plate does not apply: the user of the descriptor asked for that target by
      // name.
      RegisterColorant(index, d.targetBook, d.targetName, a, !(d.targetBook == book && d.targetName == ink));
      return;
    }
    RegisterColorant(index, book, ink, a, false);
  }

  // The file's own simulation goes to ODL_TBase only; the next component gets just the one that
  // comes with the document's ink.
  void DefColorantSimulation(int32_t index, const char* simulation, const char* const* names,
                             const double* values) override {
    if (own_)
      ODL_TPipe::DefColorantSimulation(index, simulation, names, values);
    else
      ODL_TBase::DefColorantSimulation(index, simulation, names, values);
  }
  // Halftones of the file are swallowed; only those set while own_ is on go further.
  void DefHalftone(int32_t index, uint32_t halftone) override {
    if (own_) ODL_TPipe::DefHalftone(index, halftone);
  }
  // The file's screens get 0 as their number, and DefHalftone does not forward what refers to
  // them.
  uint32_t GblDefScreen(const char* name, double frequency, double angle, const char* spot) override {
    return own_ ? ODL_TPipe::GblDefScreen(name, frequency, angle, spot) : 0;
  }
  uint32_t GblDefSampledScreen(double frequency, double angle, int32_t kind, uint32_t width, uint32_t height,
                               const uint16_t* samples) override {
    return own_ ? ODL_TPipe::GblDefSampledScreen(frequency, angle, kind, width, height, samples) : 0;
  }
  uint32_t GblDefThresholds(uint32_t width, uint32_t height, uint32_t width2, uint32_t height2,
                            const uint16_t* thresholds) override {
    return own_ ? ODL_TPipe::GblDefThresholds(width, height, width2, height2, thresholds) : 0;
  }

  // ODL_TBase receives the file's own numbers, the next component the mapped ones. Outside a
  // placed PDF no translation takes place here.
  void DefColor(int32_t index, const int32_t* colorants, const double* values) override {
    ODL_TBase::DefColor(index, colorants, values);
    if (!PdfMode() || !colorants) {
      ODL_TPipe::DefColor(index, colorants, values);
      return;
    }
    std::vector<int32_t> mapped;
    std::vector<double> tints;
    Map(colorants, values, &mapped, &tints);
    ODL_TPipe::DefColor(index, mapped.data(), tints.data());
  }

  // In the converter's answer this scales the ink and completes the remap entry; for the file's
  // own colours it translates them. The list ends with a 0, as every colorant list here does.
  void SetColor(int32_t number, const int32_t* colorants, const double* values) override {
    if (!colorants) return;
    if (!own_) {
      ODL_TBase::SetColor(number, colorants, values);
      // Outside a placed PDF the converter has already sent the solid colour of this colorant;
      // forwarding the file's version would overwrite it.
      if (colorants[0] != kNone && colorants[0] != kBlack && !PdfMode()) return;
    }
    int n = 0;
    while (n < kRemapSize && colorants[n] != 0) ++n;
    std::vector<int32_t> list(colorants, colorants + n);
    std::vector<double> tints(values, values + n);
    for (int i = 0; i < n; ++i) {
      double factor = 1.0;
      // The descriptor found for the current colorant comes first, then the factor noted for the
      // document's number. A tint of 100 with factor 0.8 goes on as 80.
      if (matched_ >= 0 && size_t(matched_) < factors_.size())
        factor = factors_[size_t(matched_)];
      else if (auto it = factorMap_.find(list[size_t(i)]); it != factorMap_.end())
        factor = it->second;
      tints[size_t(i)] *= factor;
    }
    list.push_back(0);
    // Reached only inside a placed PDF, as the early return above has taken the other cases.
    if (!own_ && list[0] != kNone && list[0] != kBlack) {
      std::vector<int32_t> mapped;
      std::vector<double> scaled;
      Map(list.data(), tints.data(), &mapped, &scaled);
      ODL_TPipe::SetColor(number, mapped.data(), scaled.data());
      return;
    }
    if (own_ && PdfMode() && n > 1) {
      // The document's colour for one placed colorant is made of several: it cannot stand for
      // that colorant, which then prints nothing.
      Warn("The colorant %s of a placed file maps onto several inks of the document; it is left out", currentName_);
      // Later colours that use this colorant are thereby sent to None as well, not only the solid
      // one.
      if (currentPlaced_ > 0 && currentPlaced_ < kRemapSize) remap_[currentPlaced_] = kNone;
      MapToTechnical(number, nullptr);
      return;
    }
    // The number actually used in the colour replaces the one noted at the definition, in case the
    // two differ.
    if (own_ && PdfMode() && currentPlaced_ > 0 && currentPlaced_ < kRemapSize && list[0] > 0 && list[0] < kRemapSize)
      remap_[currentPlaced_] = list[0];
    ODL_TPipe::SetColor(number, list.data(), tints.data());
  }

  int32_t ObjectImage(uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes, uint32_t request,
                      uint32_t instance, const OfferedDataMode* offered, RequestedDataMode* requested,
                      const ImageHints* hints) override {
    if (!offered)
      return ODL_TPipe::ObjectImage(id, name, type, m, planes, request, instance, offered, requested, hints);
    // Worked on as a copy, because the colour index may be replaced below and the caller's
    // structure must stay as it is.
    OfferedDataMode image = *offered;
    // Gives the progress level its length: Binary opens the level at the first block and
    // EndObjectImage closes it.
    imageRows_ = int32_t(std::min<uint32_t>(image.rows, INT32_MAX));
    blocks_ = -1;
    if (request == 0) dropped_ = false;
    maskFound_ = false;
    // A 1-bit mask of the file that its descriptors name: an image of that colorant, or nothing.
    if (type == ODL_IMAGE_MASK) {
      bool drop = false;
      int32_t colour = 0;
      if (FindMaskColorant(&drop, &colour)) {
        maskFound_ = true;
        if (drop) {
          // The next component never sees this request. The flag makes later requests count one
          // less, so that request 1 of the producer arrives there as request 0.
          dropped_ = true;
          return ODL_RequestAlphaPlaneChange;
        }
        // The mask becomes a one-plane image whose single plane is painted with the registered
        // colour.
        type = ODL_SINGLE_TONE;
        planes = 1;
        maskColour_[0] = uint32_t(colour);
        maskColour_[1] = 0;
        // The pointer goes to the next component, so the index lives in a member and not on the
        // stack.
        image.colorIndex = maskColour_;
      }
    }
    // An image painted only in the technical None prints nothing: it is not sent.
    if (!PdfMode() && type != ODL_IMAGE_MASK && instance == 0 && OnlyNone(image, planes)) return ODL_RefuseImage;
    if (dropped_ && request > 0) --request;
    return ODL_TPipe::ObjectImage(id, name, type, m, planes, request, instance, &image, requested, hints);
  }
  void EndObjectImage() override {
    // A level exists only if Binary was called; an image without data must not pop one that
    // belongs to someone else.
    if (blocks_ >= 0) exporter_->ProgressTracker().PopLevel();
    blocks_ = -1;
    ODL_TPipe::EndObjectImage();
  }
  void Binary(int64_t length, const void* data) override {
    ODLPAI_ProgressTracker& progress = exporter_->ProgressTracker();
    // blocks_ is -1 before the first block, which opens the level. For 3 rows sent row by row the
    // reported values are 0, 1 and 2.
    if (blocks_ < 0) progress.PushLevel(std::max(imageRows_, 1));
    if (blocks_ < INT32_MAX) ++blocks_;
    progress.SetDone(blocks_);
    progress.Report();
    ODL_TPipe::Binary(length, data);
  }

  void BlendMode(int32_t mode) override {
    if (mode == 12 || mode == 14 || mode == 15) hueBlend = true;
    ODL_TPipe::BlendMode(mode);
  }
  void SetSoftMask(const SoftMask* mask) override {
    // A group enters coloured_ when its definition ends, so the group has to be closed before it
    // is used as a mask.
    if (mask && coloured_.count(mask->group)) colouredSoftMask = true;
    ODL_TPipe::SetSoftMask(mask);
  }
  // Opens a nested definition. Colorants defined inside must not leak out, so the remap table is
  // saved here and put back by EndGblDefProc. An entry is stacked only for the two group kinds and
  // a non-zero id.
  uint32_t GblDefProc(const char* kind, VURO_Object* params, ODL_TBase** body) override {
    exporter_->Colors().PushColorantScope();
    const uint32_t id = ODL_TPipe::GblDefProc(kind, params, body);
    // The new definition starts with the current overprint setting, which is sent again here.
    if (!PdfMode()) ODL_TPipe::OverPrint(overprint_);
    const bool form = kind && std::strcmp(kind, "odlduoform") == 0;
    const bool softMask = kind && std::strcmp(kind, "odlduosoftmask") == 0;
    if (id && (form || softMask)) {
      procs_.push_back({id, false});
      // Pushed together with procs_ and popped together with it; the two stacks must keep the same
      // depth.
      savedRemaps_.push_back(std::vector<int32_t>(remap_, remap_ + kRemapSize));
      if (softMask) {
        ++exporter_->Colors().duoSoftMaskDepth;
        softMasks_.push_back(id);
      }
    }
    return id;
  }
  void EndGblDefProc(uint32_t id) override {
    if (!softMasks_.empty() && softMasks_.back() == id) {
      softMasks_.pop_back();
      --exporter_->Colors().duoSoftMaskDepth;
    }
    const bool was = own_;
    // Whatever comes back through this pipe while the scope is popped counts as the document's
    // own. The previous value is restored, since the call may come with own_ already on.
    own_ = true;
    exporter_->Colors().PopColorantScope();
    own_ = was;
    ODL_TPipe::EndGblDefProc(id);
    // Definitions of other kinds were not stacked, so only a matching id restores the table.
    // Groups therefore have to end in the reverse order of their start.
    if (!procs_.empty() && procs_.back().id == id) {
      std::copy(savedRemaps_.back().begin(), savedRemaps_.back().end(), remap_);
      savedRemaps_.pop_back();
      if (procs_.back().coloured) coloured_.insert(id);
      procs_.pop_back();
    }
  }
  void ExecProc(uint32_t proc, VURO_Object* params) override {
    // Colour is passed upwards: a group that runs a coloured group is coloured too, even if it
    // sets no colour itself.
    if (!procs_.empty() && coloured_.count(proc)) procs_.back().coloured = true;
    ODL_TPipe::ExecProc(proc, params);
  }
  void OverPrint(int32_t flag) override {
    overprint_ = flag;
    ODL_TPipe::OverPrint(flag);
  }
  AIArtHandle placedArt = nullptr;
  bool colouredSoftMask = false, hueBlend = false;
  bool inPdf = false;

 private:
  // One open group, and whether a colour other than black or None has been used in it so far.
  struct Proc {
    uint32_t id;
    bool coloured;
  };
  // True for a pipe marked as such from outside, or while the exporter is handling a placed PDF;
  // then colours are renumbered through remap_.
  bool PdfMode() const { return inPdf || exporter_->PlacedHandler().InPlacedPDF(); }
  // Back to the state before any file. The colorant table goes too, and the two findings about
  // soft masks and blend modes start again at false.
  void ClearState() {
    own_ = false;
    currentPlaced_ = 0;
    matched_ = -1;
    std::fill(remap_, remap_ + kRemapSize, 0);
    std::fill(process_, process_ + 4, 1);
    savedRemaps_.clear();
    procs_.clear();
    coloured_.clear();
    softMasks_.clear();
    factorMap_.clear();
    descriptors_.clear();
    factors_.clear();
    maskFound_ = dropped_ = false;
    imageRows_ = 0;
    blocks_ = -1;
    colouredSoftMask = hueBlend = false;
    registration_ = none_ = -1;
    nextFree_ = 0;
    placedArt = nullptr;
  }
  // Whether a colour uses colour: not only "None" of "$technical" and "Black" of "process".
  bool UsesColour(const std::vector<int32_t>& list) {
    // With this option every colour counts as coloured, without asking the next component.
    if (exporter_->Options().dummyConsumer) return true;
    ODL_TBase* next = Next();
    bool uses = false;
    for (size_t i = 0; next && i < list.size() && i < size_t(kMaxColorants) && list[i] != 0 && !uses; ++i) {
      // Names are asked of the next component because the list already holds mapped numbers.
      const char* family = next->GetColorantFamily(list[i]);
      const char* ink = next->GetColorantName(list[i]);
      const bool none = family && ink && std::strcmp(family, "$technical") == 0 && std::strcmp(ink, "None") == 0;
      const bool black = family && ink && std::strcmp(family, "process") == 0 && std::strcmp(ink, "Black") == 0;
      uses = !none && !black;
    }
    if (next) ODL_ConsumerRelease(next);
    return uses;
  }
  // The mask descriptors of the file ("$technical" "Mask"): one that drops the mask sets *drop;
  // one that names an ink registers it and gives the colour that paints it.
  bool FindMaskColorant(bool* drop, int32_t* colour) {
    for (const ODLPAI_ColorantDescriptor& d : descriptors_) {
      if (d.sourceBook != "$technical" || d.sourceName != "Mask") continue;
      if (d.targetBook == "$technical" && d.targetName == "None") {
        *drop = true;
        return true;
      }
      // A mask mapped to itself changes nothing, so the search goes on with the next descriptor.
      if (d.targetBook == "$technical" && d.targetName == "Mask") continue;
      // At least 1, because 0 ends a colorant list and cannot be a number.
      const int32_t placed = std::max(nextFree_, 1);
      nextFree_ = placed + 1;
      RegisterColorant(placed, d.targetBook, d.targetName, nullptr, true);
      *colour = placed;
      return true;
    }
    return false;
  }
  // Whether every colorant of the image's colours, in the next component, is the technical None.
  bool OnlyNone(const OfferedDataMode& image, uint32_t planes) {
    ODL_TBase* next = Next();
    if (!next) return false;
    bool any = false, onlyNone = true;
    int32_t colorants[ODL_COLOR_ENTRIES + 1];
    double values[ODL_COLOR_ENTRIES + 1];
    for (uint32_t k = 0; k < planes && k < uint32_t(kMaxColorants) && onlyNone; ++k) {
      // Without an index, plane 0 is painted with colour 1, plane 1 with colour 2 and so on.
      // Numbers outside 1 to 64 and undefined colours are passed over.
      const int32_t number = image.colorIndex ? int32_t(image.colorIndex[k]) : int32_t(k + 1);
      if (number < 1 || number > kMaxColorants || !next->GetColorComponents(number, colorants, values)) continue;
      for (int i = 0; i < ODL_COLOR_ENTRIES && colorants[i] != 0 && onlyNone; ++i) {
        any = true;
        const char* family = next->GetColorantFamily(colorants[i]);
        const char* ink = next->GetColorantName(colorants[i]);
        onlyNone = family && ink && std::strcmp(family, "$technical") == 0 && std::strcmp(ink, "None") == 0;
      }
    }
    ODL_ConsumerRelease(next);
    return any && onlyNone;
  }
  // Translates a 0-terminated list. With remap_[5] = 12 and remap_[6] = 0, the colorants 5 and 6
  // at 50 and 30 become 12 at 50: a colorant without an entry is left out. Missing tints count as
  // 100.
  void Map(const int32_t* colorants, const double* values, std::vector<int32_t>* mapped, std::vector<double>* tints) {
    for (int i = 0; i < kRemapSize && colorants[i] != 0; ++i) {
      const int32_t c = colorants[i];
      const int32_t to = c > 0 && c < kRemapSize ? remap_[c] : c;
      if (to == 0) continue;
      mapped->push_back(to);
      tints->push_back(values ? values[i] : 100.0);
    }
    // Once the open group is known to be coloured, the next component is not asked again.
    if (!procs_.empty() && !procs_.back().coloured) procs_.back().coloured = UsesColour(*mapped);
    // The closing 0 is added to both lists, so data() is valid even when nothing was mapped.
    mapped->push_back(0);
    tints->push_back(0);
  }
  void Forward(int32_t index, const std::string& book, const std::string& name, const ColorantAttributes* a) {
    if (index < kRemapSize && currentPlaced_ > 0 && currentPlaced_ < kRemapSize) remap_[currentPlaced_] = index;
    if (registration_ == index) registration_ = -1;
    if (none_ == index) none_ = -1;
    ODL_TPipe::DefColorant(index, book.c_str(), name.c_str(), a);
  }
  // Makes the colour with this number print nothing. None is defined first, since the colour set
  // next refers to it.
  void MapToTechnical(int32_t index, const ColorantAttributes* a) {
    ODL_TPipe::DefColorant(kNone, "$technical", "None", a);
    const int32_t none[2] = {kNone, 0};
    const double full[1] = {100.0};
    ODL_TPipe::SetColor(index, none, full);
  }
  void Warn(const char* format, const std::string& name) {
    auto* messages = static_cast<PDFExportMessagingInteface*>(exporter_->MessageInterface());
    if (!messages) return;
    char text[512];
    std::snprintf(text, sizeof text, QX_TranslateText(format), name.c_str());
    messages->ReportWarning(placedArt, text, text);
  }
  // Decides what a colorant becomes. The document's own and black are forwarded as they are; for
  // the rest a colour is looked up and given to the converter, and a colorant without one ends as
  // None with a warning.
  void RegisterColorant(int32_t index, std::string book, const std::string& name, const ColorantAttributes* a,
                        bool remapped) {
    if (own_ || index == kBlack) {
      // The converter's answer is entered under the file's number, which is currentPlaced_; black
      // is entered under its own. While a scope is popped currentPlaced_ is 0, and no entry
      // changes.
      if (index < kRemapSize && (own_ ? currentPlaced_ : index) > 0) remap_[own_ ? currentPlaced_ : index] = index;
      // The number now stands for this colorant, so a shared slot that used it is forgotten and
      // gets a new number when next needed.
      if (registration_ == index) registration_ = -1;
      if (none_ == index) none_ = -1;
      ODL_TPipe::DefColorant(index, book.c_str(), name.c_str(), a);
      return;
    }
    // A file may name the four process inks without a book; they then take the process path and
    // need no lookup in the ink books.
    if (book.empty() && (name == "Cyan" || name == "Magenta" || name == "Yellow" || name == "Black")) book = "process";
    AIColor colour{};
    if (book != "process") {
      AIBoolean isProcess = false;
      AISwatchRef swatch = nullptr;
      const void* block = nullptr;
      bool found = false;
      if (sSPBasicSuite && sSPBasicSuite->AcquireSuite(kQDInkBookSuite, kQDInkBookSuiteVersion, &block) == kNoErr &&
          block) {
        const auto* books = static_cast<const VornInkBookSuite*>(block);
        found =
            books->GetClassicColor && books->GetClassicColor(book.c_str(), name.c_str(), &colour, &isProcess, &swatch);
        sSPBasicSuite->ReleaseSuite(kQDInkBookSuite, kQDInkBookSuiteVersion);
      }
      if (!found) {
        if (name == "None" || name == "Registration") {
          if (PdfMode()) {
            // Inside a placed PDF all colorants called None share one number, and so do those
            // called Registration. The first use takes the next free number, later ones map to it.
            int32_t& slot = name == "None" ? none_ : registration_;
            if (slot < 0) slot = nextFree_++;
            if (index > 0 && index < kRemapSize) remap_[index] = slot;
            ODL_TPipe::DefColorant(slot, book.c_str(), name.c_str(), a);
          } else {
            Forward(index, book, name, a);
          }
          return;
        }
        // A colorant of no known colour: it prints nothing of the document's inks.
        Warn("The colorant %s of a placed file has no color in the document; it is left out", name);
        MapToTechnical(index, a);
        return;
      }
    } else {
      int plate = -1;
      // Only the first letter counts, in either case; a name with any other initial is left out
      // with a warning.
      switch (name.empty() ? 0 : std::tolower(static_cast<unsigned char>(name[0]))) {
        case 'c':
          plate = 0;
          break;
        case 'm':
          plate = 1;
          break;
        case 'y':
          plate = 2;
          break;
        case 'b':
          plate = 3;
          break;
        default:
          break;
      }
      if (plate < 0) {
        Warn("The process colorant %s of a placed file is not a process ink; it is left out", name);
        MapToTechnical(index, a);
        return;
      }
      // An excluded plate is dropped only outside a placed PDF and only if no descriptor has put
      // another ink on it.
      if (!process_[plate] && !PdfMode() && !remapped) {
        MapToTechnical(index, a);
        return;
      }
      colour.kind = kFourColor;
      // A solid of exactly one plate: Magenta, plate 1, gives 0, 1, 0, 0.
      colour.c.f = {plate == 0 ? 1.0 : 0.0, plate == 1 ? 1.0 : 0.0, plate == 2 ? 1.0 : 0.0, plate == 3 ? 1.0 : 0.0};
    }
    // The colour converter defines the document's colorant; it comes back through this pipe.
    // Inside a placed PDF the converter is told that the colorant is one of the page's.
    ODLPAI_ColorConverter& colors = exporter_->Colors();
    // Both must be set before the call, because the converter's answer arrives during it and reads
    // them. They are cleared right after, or the next call of the file would be taken for the
    // document's. Calls with own_ on return at the top, so this never nests.
    own_ = true;
    currentPlaced_ = index;
    colors.placedPdfMark = PdfMode();
    colors.SetHostColor(index, colour, false);
    colors.placedPdfMark = false;
    own_ = false;
    currentPlaced_ = 0;
  }

  ODLP_TAI* exporter_;
  // On while the calls arriving come from the colour converter and not from the placed file.
  bool own_ = false;
  // The file's number of the colorant being registered, 0 at other times.
  int32_t currentPlaced_ = 0;
  // Index of the descriptor that matched the file's latest colorant, or -1.
  int32_t matched_ = -1;
  std::string currentBook_, currentName_;
  // From the file's colorant number to the document's; 0 means no entry.
  int32_t remap_[kRemapSize];
  uint8_t process_[4];
  std::vector<ODLPAI_ColorantDescriptor> descriptors_;
  std::vector<double> factors_;
  // Tint factors by the document's number, for colours set when no descriptor is matched.
  std::map<int32_t, double> factorMap_;
  int32_t nextFree_ = 0;
  // Numbers of the shared Registration and None colorants, -1 until one is given out.
  int32_t registration_ = -1, none_ = -1;
  bool maskFound_ = false, dropped_ = false;
  int32_t imageRows_ = 0, blocks_ = -1;
  uint32_t maskColour_[2] = {0, 0};
  int32_t overprint_ = 0;
  std::vector<std::vector<int32_t>> savedRemaps_;
  std::vector<Proc> procs_;
  // Finished groups that use colour; SetSoftMask and ExecProc look them up here.
  std::set<uint32_t> coloured_;
  std::vector<uint32_t> softMasks_;
};

// As with the remap pipe, the caller gets one counted reference and has to release it.
ODL_TBase* CreateSimulationPipe(ODL_TEnvironment* env, ODLP_TAI* exporter) {
  auto* pipe = new ODL_TPipeSimulation(env, exporter);
  ODL_ConsumerAddRef(pipe);
  return pipe;
}

// Call this after SetColorantTable, which clears the art. A pipe of another class is ignored.
void SetPlacedArt(ODL_TBase* pipe, AIArtHandle art) {
  if (auto* simulation = dynamic_cast<ODL_TPipeSimulation*>(pipe)) simulation->placedArt = art;
}

void SetColorantTable(ODL_TBase* pipe, const std::vector<ODLPAI_ColorantDescriptor>& descriptors,
                      const std::vector<double>& factors) {
  if (auto* simulation = dynamic_cast<ODL_TPipeSimulation*>(pipe)) simulation->SetColorantTable(descriptors, factors);
}

// Covers everything since the last Reset: setting a new colorant table does not clear the flag. A
// null pipe or one of another class gives false.
bool ColouredSoftMaskSeen(ODL_TBase* pipe) {
  auto* simulation = dynamic_cast<ODL_TPipeSimulation*>(pipe);
  return simulation && simulation->colouredSoftMask;
}

bool HueBlendSeen(ODL_TBase* pipe) {
  auto* simulation = dynamic_cast<ODL_TPipeSimulation*>(pipe);
  return simulation && simulation->hueBlend;
}
