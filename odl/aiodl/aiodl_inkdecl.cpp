// Ink-only image declarations: a placed image's inks declared to the stream with a token image
// of one pixel placed like the real one, so that a consumer that only collects information
// learns which colorants the file prints on and where; spot inks of an image with alpha become a
// masked square each.
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "aiodl/aiodl_object.h"
#include "aiodl/aiodl_placed.h"
#include "aiodl/odlp_aiclass.h"
#include "odl/odl_keys.h"
#include "odl/odl_pipeclass.h"
#include "zrw_suites.h"

namespace {

constexpr int32_t kNoneColorant = 63;
constexpr int32_t kBlackColorant = 64;
constexpr int kMaxImageInks = 62;
constexpr const char* kSource = "aiodl_inkdecl";
constexpr int32_t kLevelWarning = 2;
constexpr int kMaxRequests = 200;
constexpr int kMaxInstances = 100;
const double kTokenMatrix[6] = {1, 0, 0, -1, 0, 0};

bool IsProcess(const std::string& type) { return type == "process"; }

void Declare(ODL_TBase* out, int32_t index, int32_t colorant, const char* kind, const char* name) {
  const ColorantAttributes definition{0.0, 0};
  out->DefColorant(colorant, kind, name, &definition);
  const int32_t colorants[2] = {colorant, 0};
  const double tints[1] = {100.0};
  out->SetColor(index, colorants, tints);
}

}  // namespace

void AIODLPlacedHandler::EmitInkImage(ODL_TBase* out, const char* path, const double matrix[6], uint32_t n,
                                      bool alpha) {
  if (!out) return;
  for (int instance = 0; instance < kMaxInstances; ++instance) {
    bool withAlpha = alpha;
    bool another = false;
    for (int request = 0; request < kMaxRequests; ++request) {
      const uint32_t planes = n + (withAlpha ? 1 : 0);
      std::vector<uint32_t> index(planes);
      for (uint32_t i = 0; i < planes; ++i) index[i] = i + 1;
      OfferedDataMode offered{
          1, 1, 8, withAlpha ? ODL_ALPHA_NORMAL : ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, index.data()};
      RequestedDataMode requested = ODL_DefaultRequestedMode(offered);
      ImageHints hints{1000.0 / 72, 1000.0 / 72, ODL_REUSE_DONT_KNOW, path, nullptr};
      const int32_t answer = out->ObjectImage(0, path, ODL_SINGLE_TONE, matrix, planes, uint32_t(request),
                                              uint32_t(instance), &offered, &requested, &hints);
      if (answer == ODL_RequestAlphaPlaneChange && withAlpha && requested.alpha == ODL_ALPHA_NONE) {
        withAlpha = false;
        continue;
      }
      if (answer == ODL_RefuseImage) return;
      if (answer >= 0) {
        const std::vector<uint8_t> data(planes, 1);
        out->Binary(int64_t(planes), data.data());
        out->EndObject(ODL_OBJ_IMAGE);
        if (answer > 0) out->FlushObject(ODL_OBJ_IMAGE, uint32_t(answer));
        another = requested.anotherInstance != 0;
        break;
      }
    }
    if (!another) return;
  }
}

int32_t AIODLPlacedHandler::DeclareImageInks(AIArtHandle art, const char* path, bool eps, int32_t space, bool overprint,
                                             const std::vector<ODLPAI_ImageInk>& inks, bool ignoreContent) {
  // Colorants 63 and 64 are the technical None and the process Black: an image's inks are
  // numbered from 1 and must stay below them.
  if (inks.size() > size_t(kMaxImageInks)) {
    exporter_->Report(kSource, __LINE__, kLevelWarning, "INKS",
                      "Linked file %s has %zu inks; the inks of at most %d can be declared", path ? path : "",
                      inks.size(), kMaxImageInks);
    return ODLPAI_Code("ncol");
  }
  ODLPAI_ColorConverter& colors = exporter_->Colors();
  if (!inks.empty()) colors.SetBlendState(art, overprint);
  ODL_TBase* remap = GetRemapPipe(art);
  auto* simulation = static_cast<ODL_TPipe*>(GetSimulation());
  simulation->Reset();
  simulation->Link(ODL_ConsumerAddRef(exporter_->Current()));
  simulation->OverPrint(overprint);
  // Empty ink data: the document's process-ink switches still apply.
  SetColorantTable(simulation, {}, {});
  SetPlacedArt(simulation, art);
  exporter_->PushConsumer(ODL_ConsumerAddRef(simulation));
  // The remapping pipe in front of the first component that is not a pipe.
  ODL_TPipe* lastPipe = nullptr;
  if (remap) {
    for (ODL_TBase* c = simulation; auto* p = dynamic_cast<ODL_TPipe*>(c);) {
      lastPipe = p;
      ODL_TBase* next = p->Next();
      ODL_ConsumerRelease(next);  // the chain holds it
      c = next;
    }
    static_cast<ODL_TPipe*>(remap)->Link(lastPipe->Next());
    lastPipe->Link(ODL_ConsumerAddRef(remap));
  }
  struct Unwind {
    AIODLPlacedHandler* handler;
    ODL_TPipe* simulation;
    ODL_TPipe* lastPipe;
    ODL_TBase* remap;
    ~Unwind() {
      if (lastPipe) {
        lastPipe->Link(static_cast<ODL_TPipe*>(remap)->Next());
        static_cast<ODL_TPipe*>(remap)->Link(nullptr);
      }
      handler->exporter_->PopConsumer();
      simulation->Link(nullptr);
      ODL_ConsumerRelease(simulation);
      if (remap) ODL_ConsumerRelease(remap);
    }
  } unwind{this, simulation, lastPipe, remap};

  ODL_TBase* out = exporter_->Current();
  const uint32_t n = uint32_t(inks.size());
  double m[6];
  PlacedMatrix(art, ignoreContent, eps ? 1 : 0, false, m);
  out->GstateSave();
  // The colorants declared inside the saved state are gone once it is restored: they are the
  // converter's in a scope of their own.
  colors.PushColorantScope();
  bool spot = false;
  for (uint32_t i = 0; i < n; ++i) {
    Declare(out, int32_t(i + 1), int32_t(i + 1), inks[i].type.c_str(), inks[i].name.c_str());
    spot = spot || inks[i].type.empty() || strcasecmp(inks[i].type.c_str(), "process") != 0;
  }
  uint32_t channels = n;
  if (n == 0) {
    if (space != kGrayColorSpace) {
      colors.PopColorantScope();
      out->GstateRestore();
      return ODLPAI_Code("ncol");
    }
    channels = 1;
  }
  const bool alpha = ArtHasAlpha(art);
  if (spot && alpha) {
    // The process inks as the image itself, each spot ink as a square in its colour multiplied
    // onto what lies below through a soft mask of where the image holds that ink.
    ODLPAI_FormScope outer(exporter_, art, nullptr);
    outer.MakeTransparencyGroup(false, false, nullptr);
    const uint32_t outerProc = outer.BeginForm();
    ODL_TBase* body = exporter_->Current();
    body->Xfrm(m);
    bool anyProcess = false;
    for (uint32_t j = 0; j < n; ++j) {
      if (IsProcess(inks[j].type)) {
        Declare(body, int32_t(j + 1), int32_t(j + 1), inks[j].type.c_str(), inks[j].name.c_str());
        anyProcess = true;
      } else {
        Declare(body, int32_t(j + 1), kNoneColorant, "$technical", "None");
      }
    }
    if (anyProcess) EmitInkImage(body, path, kTokenMatrix, n, true);
    for (uint32_t p = 0; p < n; ++p) {
      if (IsProcess(inks[p].type)) continue;
      ++colors.duoSoftMaskDepth;
      uint32_t maskProc = 0;
      {
        ODLPAI_FormScope inner(exporter_, nullptr, nullptr);
        inner.SetFormBounds(0, 0, 1, -1);
        const double bounds[4] = {0, 0, 1, -1};
        inner.MakeTransparencyGroup(false, false, bounds);
        maskProc = inner.BeginForm();
        ODL_TBase* mask = exporter_->Current();
        for (uint32_t j = 0; j < n; ++j) {
          if (j == p)
            Declare(mask, int32_t(j + 1), kBlackColorant, "process", "Black");
          else
            Declare(mask, int32_t(j + 1), kNoneColorant, "$technical", "None");
        }
        mask->BlendMode(0);
        mask->ConstantAlpha(1.0);
        mask->OverPrint(0);
        mask->AIS(0);
        EmitInkImage(mask, path, kTokenMatrix, n, false);
        inner.EndForm();
      }
      --colors.duoSoftMaskDepth;
      ODL_TBase* current = exporter_->Current();
      // Black in the mask shows the ink: the luminosity mask is taken inverted.
      const SoftMask shown{ODL_SMASK_LUMINOSITY, maskProc, {0, 0, 0, 0}, 1};
      current->SMask(&shown);
      current->BlendMode(1);
      current->OverPrint(0);
      Declare(current, 1, 1, inks[p].type.c_str(), inks[p].name.c_str());
      LineartHints hints{};
      hints.consume = ODL_CONSUME_EO_FILL;
      hints.reuse = ODL_REUSE_NEVER;
      const int32_t id = current->ObjectLineart(0, 0, 0, &hints);
      if (id >= 0) {
        current->Moveto(0, 0);
        current->Lineto(1, 0);
        current->Lineto(1, -1);
        current->Lineto(0, -1);
        current->ClosePath();
        current->Render(ODL_CONSUME_EO_FILL);
        if (id > 0) current->FlushObject(ODL_OBJ_LINEART, uint32_t(id));
      }
      current->SMask(nullptr);
    }
    outer.EndForm();
    colors.SetBlendState(art, false);
    AIBoolean alphaIsShape = false;
    if (sAIBlendStyleSuite) alphaIsShape = sAIBlendStyleSuite->GetAlphaIsShape(art);
    out->AIS(alphaIsShape ? 1 : 0);
    if (outerProc) out->ExecProc(outerProc, nullptr);
  } else {
    out->Xfrm(m);
    EmitInkImage(out, path, kTokenMatrix, channels, alpha);
  }
  colors.PopColorantScope();
  out->GstateRestore();
  return channels > 0 ? 0 : ODLPAI_Code("ncol");
}
