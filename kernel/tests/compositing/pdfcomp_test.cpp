// The transparency compositor through its stack: the knockout, isolated, overprint and
// attribute cases of groups, layers, sources and span compositing as one table of cases with
// their expected values; the compose environment's conversions; the stack's answers to empty
// handles, a pop of the bottom node, modes outside 0 to 19 and memory running out.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/pdfcomp.h"

namespace {

using Values = std::vector<int>;

// A page of the given space: colour planes channel after channel and an alpha plane, one row.
struct Page {
  // Fills each channel with one value over the whole width. channelValues needs at least Count()
  // entries and further ones are ignored, so the Multiply case can give four values to an RGB
  // page.
  Page(const Compo_TColorSpace* space, int width, std::vector<int> channelValues, int alphaValue)
      : space(space), width(width) {
    const int n = space->Count();
    colour.resize(std::size_t(n * width));
    for (int c = 0; c < n; ++c)
      for (int x = 0; x < width; ++x) colour[std::size_t(c * width + x)] = std::uint8_t(channelValues[std::size_t(c)]);
    alpha.assign(std::size_t(width), std::uint8_t(alphaValue));
  }
  // Kept apart from the constructor so that a case can edit the planes first. The stack then
  // paints straight into these vectors, so they must not be resized and the page must not be
  // copied while it is open. The attribute planes stay the caller's.
  void Open(std::uint8_t* channelAttributes = nullptr, std::uint8_t* objectAttributes = nullptr) {
    Compo_StackNew(&stack, colour.data(), space, 0, 1, 0, width, 0, alpha.data(), nullptr, 0, channelAttributes,
                   objectAttributes);
  }
  // The destructor body runs before the members are destroyed, so the stack is gone before its
  // planes. A page that was never opened passes a null stack, which is accepted.
  ~Page() { Compo_StackFree(&stack); }
  int At(int c, int x) const { return colour[std::size_t(c * width + x)]; }
  Values Channel(int c) const {
    Values v;
    for (int x = 0; x < width; ++x) v.push_back(At(c, x));
    return v;
  }
  Values Alpha() const { return Values(alpha.begin(), alpha.end()); }
  const Compo_TColorSpace* space;
  int width;
  std::vector<std::uint8_t> colour, alpha;
  Compo_TStack stack = nullptr;
};

// An opaque constant colour painted over columns x0..x1 of row 0.
void Paint(Compo_TStack* stack, const Compo_TColorSpace* space, const std::vector<std::uint8_t>& colour, int x0, int x1,
           int opacity = 255) {
  // The reset comes first because it drops the opacity, mode and source of the paint before. After
  // it the opacity is 255, which is why the next line sets other values only.
  Compo_ResetPaint(stack);
  if (opacity != 255) Compo_SetOpacity(stack, opacity);
  Compo_SetSourceColor(stack, colour.data(), space, 1, nullptr, nullptr);
  // x1 is exclusive. The colour is composed within this call, so callers can pass a temporary
  // vector.
  Compo_ComposeSpan(stack, 0, x0, x1);
}

// The order of the members matters: the spaces come from env, and cmykSpot is built from spotMap,
// so both must be constructed earlier and destroyed later.
struct Fixture {
  Compo_TComposeEnvironment env;
  const Compo_TColorSpace* gray = env.GetSpace(COMPO_KIND_GRAY);
  const Compo_TColorSpace* rgb = env.GetSpace(COMPO_KIND_RGB);
  const Compo_TColorSpace* cmyk = env.GetSpace(COMPO_KIND_CMYK);
  // CMYK and one spot ink (colorant 4, the family's first extra colorant).
  const std::int32_t spotMap[5] = {0, 1, 2, 3, 4};
  Compo_TColorSpace cmykSpot{env.GetFamily(COMPO_KIND_CMYK), 5, spotMap};
};

// run builds its own page and returns the numbers it observed as one flat list, which is compared
// with expected as a whole. The order of the list is set by the pushes or the return line inside
// each lambda.
struct Case {
  const char* name;
  std::function<Values(Fixture&)> run;
  Values expected;
};

// The table is built once, on the first call. Its lambdas capture nothing and get their fixture as
// an argument, so no case can pass state to another.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"Normal, opacity 255, no masks: a copy of the source and alpha 255",
       [](Fixture& f) {
         Page page(f.rgb, 4, {0, 0, 0}, 0);
         page.Open();
         const std::uint8_t r[4] = {10, 20, 30, 40}, g[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
         const std::uint8_t* planes[3] = {r, g, b};
         Compo_ResetPaint(&page.stack);
         // The arguments after the space are the rows 0 to 1 and columns 0 to 4, ends exclusive,
         // and the shift. Null alpha and shape planes count as 255 everywhere.
         Compo_SetSourceImage(&page.stack, planes, f.rgb, 0, 1, 0, 4, 0, nullptr, nullptr);
         Compo_ComposeAll(&page.stack);
         Values v = page.Channel(0);
         for (int x : page.Alpha()) v.push_back(x);
         return v;
       },
       {10, 20, 30, 40, 255, 255, 255, 255}},
      {"Normal at opacity 128 of 255 over opaque 0 gives 128",
       [](Fixture& f) {
         Page page(f.rgb, 2, {0, 0, 0}, 255);
         page.Open();
         Paint(&page.stack, f.rgb, {255, 255, 255}, 0, 2, 128);
         return Values{page.At(0, 0), page.At(1, 1), page.alpha[0]};
       },
       {128, 128, 255}},
      {"knockout group: a second object of shape 255 and opacity 0 restores the initial backdrop",
       [](Fixture& f) {
         Page page(f.rgb, 4, {0, 0, 0}, 0);
         page.Open();
         Compo_ResetPaint(&page.stack);
         // The last two arguments are knockout and isolated. This group knocks out but still sees
         // the page below as its initial backdrop.
         Compo_PushGroup(&page.stack, 0, 1, 0, 4, 1, 0);
         Paint(&page.stack, f.rgb, {255, 0, 0}, 0, 4);
         // The paint adds no colour, yet its shape covers columns 2 and 3, so it takes away the
         // red painted there. The initial backdrop is the empty page, hence colour and alpha 0.
         Paint(&page.stack, f.rgb, {0, 255, 0}, 2, 4, 0);
         // Popping makes the finished group the source of the layer below and paints nothing by
         // itself, so the ComposeAll after it is needed to reach the page.
         Compo_PopGroup(&page.stack);
         Compo_ComposeAll(&page.stack);
         Values v = page.Channel(0);
         for (int x : page.Alpha()) v.push_back(x);
         return v;
       },
       {255, 255, 0, 0, 255, 255, 0, 0}},
      {"knockout group over white: the second of two opaque objects replaces the first",
       [](Fixture& f) {
         Page page(f.rgb, 6, {255, 255, 255}, 255);
         page.Open();
         Compo_ResetPaint(&page.stack);
         Compo_PushGroup(&page.stack, 0, 1, 0, 6, 1, 0);
         Paint(&page.stack, f.rgb, {255, 0, 0}, 0, 4);
         Paint(&page.stack, f.rgb, {0, 0, 255}, 2, 6);
         Compo_PopGroup(&page.stack);
         Compo_ComposeAll(&page.stack);
         Values v = page.Channel(0);
         for (int x : page.Channel(2)) v.push_back(x);
         return v;
       },
       {255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255}},
      {"a non-knockout group over white: the second object over the first, alpha 255",
       [](Fixture& f) {
         Page page(f.rgb, 4, {255, 255, 255}, 255);
         page.Open();
         Compo_ResetPaint(&page.stack);
         Compo_PushGroup(&page.stack, 0, 1, 0, 4, 0, 0);
         Paint(&page.stack, f.rgb, {255, 0, 0}, 0, 3);
         Paint(&page.stack, f.rgb, {0, 0, 255}, 2, 4, 128);
         Compo_PopGroup(&page.stack);
         Compo_ComposeAll(&page.stack);
         // Column 2: blue at 128 over red; column 3: blue at 128 over white.
         return Values{page.At(0, 1), page.At(0, 2), page.At(2, 2), page.At(0, 3), page.At(2, 3), page.alpha[3]};
       },
       {255, 127, 128, 127, 255, 255}},
      {"overprint off knocks a spot the source lacks out to 0; overprint on keeps it",
       [](Fixture& f) {
         Values v;
         // The source has no channel for colorant 4. At overprint 0 the spot drops from 100 to 0,
         // at 1 it stays 100, while cyan becomes 50 both times.
         for (int overprint : {0, 1}) {
           Page page(&f.cmykSpot, 2, {0, 0, 0, 0, 100}, 255);
           page.Open();
           const std::uint8_t ink[4] = {50, 60, 70, 80};
           Compo_ResetPaint(&page.stack);
           Compo_SetOverprint(&page.stack, overprint);
           Compo_SetSourceColor(&page.stack, ink, f.cmyk, 1, nullptr, nullptr);
           Compo_ComposeAll(&page.stack);
           v.push_back(page.At(0, 0));
           v.push_back(page.At(4, 1));
         }
         return v;
       },
       {50, 0, 50, 100}},
      {"overprint in a knockout group copies the backdrop's spot; without it the spot is 0",
       [](Fixture& f) {
         Values v;
         for (int overprint : {0, 1}) {
           Page page(&f.cmykSpot, 2, {0, 0, 0, 0, 90}, 255);
           page.Open();
           Compo_ResetPaint(&page.stack);
           Compo_PushGroup(&page.stack, 0, 1, 0, 2, 1, 0);
           const std::uint8_t ink[5] = {0, 0, 0, 0, 40};
           // The first object sets the spot to 40 so that the three possible outcomes differ: 0
           // when knocked out, 90 from the group's backdrop, and 40 if the second object wrongly
           // built on the first.
           Paint(&page.stack, &f.cmykSpot, {0, 0, 0, 0, 40}, 0, 2);
           Compo_ResetPaint(&page.stack);
           Compo_SetOverprint(&page.stack, overprint);
           // The source space is plain CMYK, so four values are read and the fifth entry of ink is
           // not used.
           Compo_SetSourceColor(&page.stack, ink, f.cmyk, 1, nullptr, nullptr);
           Compo_ComposeSpan(&page.stack, 0, 0, 2);
           Compo_PopGroup(&page.stack);
           Compo_ComposeAll(&page.stack);
           v.push_back(page.At(4, 0));
         }
         return v;
       },
       {0, 90}},
      {"Multiply of 128 and 128, opaque: the Screen formula on CMYK inks (192), 64 on RGB",
       [](Fixture& f) {
         Values v;
         // On inks Multiply gives 128 + 128 - 64 = 192, on light 128 * 128 / 255 = 64. The RGB
         // page and source use the first three of the four values.
         for (const Compo_TColorSpace* space : {f.cmyk, f.rgb}) {
           Page page(space, 1, {128, 128, 128, 128}, 255);
           page.Open();
           Compo_ResetPaint(&page.stack);
           Compo_SetBlendMode(&page.stack, COMPO_MODE_MULTIPLY);
           const std::uint8_t c[4] = {128, 128, 128, 128};
           Compo_SetSourceColor(&page.stack, c, space, 1, nullptr, nullptr);
           Compo_ComposeAll(&page.stack);
           v.push_back(page.At(0, 0));
         }
         return v;
       },
       {192, 64}},
      {"a spot of a CMYK layer: Difference composites it as Normal, Multiply subtractively",
       [](Fixture& f) {
         Values v;
         // Cyan under Difference goes through its complement: equal values differ by 0, which is
         // full ink, 255. The spot takes the source's 128 as Normal would. Under Multiply both
         // channels give 128 + 128 - 64 = 192.
         for (int mode : {COMPO_MODE_DIFFERENCE, COMPO_MODE_MULTIPLY}) {
           Page page(&f.cmykSpot, 1, {128, 0, 0, 0, 128}, 255);
           page.Open();
           Compo_ResetPaint(&page.stack);
           Compo_SetBlendMode(&page.stack, mode);
           const std::uint8_t c[5] = {128, 0, 0, 0, 128};
           Compo_SetSourceColor(&page.stack, c, &f.cmykSpot, 1, nullptr, nullptr);
           Compo_ComposeAll(&page.stack);
           v.push_back(page.At(0, 0));
           v.push_back(page.At(4, 0));
         }
         return v;
       },
       {255, 128, 192, 192}},
      {"a spot of an RGB layer holds ink: Multiply unites its ink as in a CMYK layer, the RGB multiplies light",
       [](Fixture& f) {
         // Channel 3 carries colorant 4, which lies outside the RGB process colorants, so it is
         // composited as ink beside three channels of light.
         const std::int32_t map[4] = {0, 1, 2, 4};
         const Compo_TColorSpace rgbSpot(f.env.GetFamily(COMPO_KIND_RGB), 4, map);
         Page page(&rgbSpot, 1, {128, 255, 255, 128}, 255);
         page.Open();
         Compo_ResetPaint(&page.stack);
         Compo_SetBlendMode(&page.stack, COMPO_MODE_MULTIPLY);
         const std::uint8_t c[4] = {128, 255, 255, 128};
         Compo_SetSourceColor(&page.stack, c, &rgbSpot, 1, nullptr, nullptr);
         Compo_ComposeAll(&page.stack);
         // A source without the spot leaves it (Multiply by no ink) in the subtractive form.
         Compo_ResetPaint(&page.stack);
         // The first paint left red at 64 and the spot at 192. This one takes red to 64 * 128 /
         // 255 = 32; its space has no channel 3, and Multiply against ink 0 keeps the 192.
         Compo_SetBlendMode(&page.stack, COMPO_MODE_MULTIPLY);
         Compo_SetSourceColor(&page.stack, c, f.rgb, 1, nullptr, nullptr);
         Compo_ComposeAll(&page.stack);
         return Values{page.At(0, 0), page.At(3, 0)};
       },
       {32, 192}},
      {"modes 16 to 19 and 25 give Normal's pixels on a partly transparent source",
       [](Fixture& f) {
         auto run = [&](int mode) {
           Page page(f.rgb, 3, {10, 100, 200}, 200);
           page.Open();
           Compo_ResetPaint(&page.stack);
           Compo_SetBlendMode(&page.stack, mode);
           Compo_SetOpacity(&page.stack, 150);
           // The colour is premultiplied by a, so no channel may exceed 130. With opacity 150 and
           // the page's alpha 200 none of the three factors is 255, so the comparison covers the
           // partly transparent path.
           const std::uint8_t c[3] = {90, 20, 120}, a = 130;
           Compo_SetSourceColor(&page.stack, c, f.rgb, 1, &a, nullptr);
           Compo_ComposeAll(&page.stack);
           return page.colour;
         };
         const auto normal = run(0);
         Values v;
         // Each entry is 1 when the whole colour plane equals that of Normal. 25 and -3 lie
         // outside the range and are set as mode 0; 16 to 19 are accepted and blend like it.
         for (int mode : {16, 17, 18, 19, 25, -3}) v.push_back(run(mode) == normal);
         return v;
       },
       {1, 1, 1, 1, 1, 1}},
      {"Luminosity on a layer of spots only: no non-separable pass, the spots as Normal",
       [](Fixture& f) {
         // A family without process colorants: both channels count as spots, and there are no
         // three channels to solve for.
         const std::int32_t map[2] = {0, 1};
         const Compo_TColorSpace spots(f.env.GetFamily(COMPO_KIND_NONE), 2, map);
         Values v;
         for (int mode : {COMPO_MODE_LUMINOSITY, COMPO_MODE_NORMAL}) {
           Page page(&spots, 1, {100, 100}, 255);
           page.Open();
           Compo_ResetPaint(&page.stack);
           Compo_SetBlendMode(&page.stack, mode);
           // The values are premultiplied by 128, so Normal gives 50 + 100 * 127 / 255 = 100 and
           // 60 + 50 = 110. Luminosity must give the same pair.
           const std::uint8_t c[2] = {50, 60}, a = 128;
           Compo_SetSourceColor(&page.stack, c, &spots, 1, &a, nullptr);
           Compo_ComposeAll(&page.stack);
           v.push_back(page.At(0, 0));
           v.push_back(page.At(1, 0));
         }
         return v;
       },
       {100, 110, 100, 110}},
      {"Luminosity through the compositor: RGB (255, 0, 0) under (0, 0, 200) gives (73, 0, 0); CMYK keeps C, M, Y "
       "solved and takes the source's K",
       [](Fixture& f) {
         Page page(f.rgb, 1, {255, 0, 0}, 255);
         page.Open();
         Compo_ResetPaint(&page.stack);
         Compo_SetBlendMode(&page.stack, COMPO_MODE_LUMINOSITY);
         // The source's luminosity is 0.11 * 200 = 22. Keeping the red hue with green and blue
         // held at 0 needs 22 / 0.30 = 73.3, which rounds to 73.
         const std::uint8_t c[3] = {0, 0, 200};
         Compo_SetSourceColor(&page.stack, c, f.rgb, 1, nullptr, nullptr);
         Compo_ComposeAll(&page.stack);
         Page inks(f.cmyk, 1, {10, 20, 30, 40}, 255);
         inks.Open();
         Compo_ResetPaint(&inks.stack);
         Compo_SetBlendMode(&inks.stack, COMPO_MODE_LUMINOSITY);
         // C, M and Y equal the backdrop's, so solving for the same luminosity returns them
         // unchanged and any difference would come from the K handling. K moves from 40 to the
         // source's 99.
         const std::uint8_t k[4] = {10, 20, 30, 99};
         Compo_SetSourceColor(&inks.stack, k, f.cmyk, 1, nullptr, nullptr);
         Compo_ComposeAll(&inks.stack);
         return Values{page.At(0, 0), page.At(1, 0), page.At(2, 0), inks.At(0, 0),
                       inks.At(1, 0), inks.At(2, 0), inks.At(3, 0)};
       },
       {73, 0, 0, 10, 20, 30, 99}},
      {"an isolated knockout group runs no non-separable pass (Hue composites as Normal)",
       [](Fixture& f) {
         Page page(f.rgb, 1, {255, 0, 0}, 255);
         page.Open();
         Compo_ResetPaint(&page.stack);
         Compo_PushGroup(&page.stack, 0, 1, 0, 1, 1, 1);
         Paint(&page.stack, f.rgb, {20, 40, 60}, 0, 1);
         Compo_ResetPaint(&page.stack);
         // With the non-separable pass the result would mix in a colour from below. The source's
         // own 0, 200, 0 shows that it was not run.
         Compo_SetBlendMode(&page.stack, COMPO_MODE_HUE);
         const std::uint8_t c[3] = {0, 200, 0};
         Compo_SetSourceColor(&page.stack, c, f.rgb, 1, nullptr, nullptr);
         Compo_ComposeAll(&page.stack);
         Compo_PopGroup(&page.stack);
         Compo_ComposeAll(&page.stack);
         return Values{page.At(0, 0), page.At(1, 0), page.At(2, 0)};
       },
       {0, 200, 0}},
      {"group bounds: the request grown by one pixel and clipped to the parent",
       [](Fixture& f) {
         Compo_TStack stack = nullptr;
         // No colour or alpha plane is handed over: this case looks at layer bounds and paints
         // nothing.
         Compo_StackNew(&stack, nullptr, f.gray, 0, 100, 0, 100, 0, nullptr, nullptr, 0, nullptr, nullptr);
         // Rows 10 to 20 and columns 5 to 9 grow to 9 to 21 and 4 to 10, well inside the parent.
         Compo_PushGroup(&stack, 10, 20, 5, 9, 0, 0);
         const Compo_TLayer* g = stack->layer;
         Values v{g->firstRow, g->endRow, g->firstColumn, g->endColumn};
         Compo_PopGroup(&stack);
         Compo_PushGroup(&stack, 0, 5, 98, 100, 0, 1);
         // The layer g pointed to went with the pop, so it is read again from the stack. Here the
         // growth is cut at row 0 and column 100, which leaves 0 to 6 and 97 to 100.
         g = stack->layer;
         for (int x : {g->firstRow, g->endRow, g->firstColumn, g->endColumn}) v.push_back(x);
         Compo_StackFree(&stack);
         return v;
       },
       {9, 21, 4, 10, 0, 6, 97, 100}},
      {"an isolated group starts constant; popped unpainted it is a constant source of alpha 0 and leaves the page",
       [](Fixture& f) {
         Page page(f.gray, 3, {30}, 120);
         page.Open();
         const auto before = page.colour;
         Compo_ResetPaint(&page.stack);
         Compo_PushGroup(&page.stack, 0, 1, 0, 3, 0, 1);
         // A constant layer holds one value for its whole area instead of a plane, so alpha is
         // read through a single pointer. A null pointer stands for 255.
         Values v{page.stack->layer->constant, page.stack->layer->alpha ? *page.stack->layer->alpha : 255};
         Compo_PopGroup(&page.stack);
         const Compo_TSource* s = page.stack->layer->source;
         v.push_back(s->constant);
         v.push_back(s->alpha ? *s->alpha : 255);
         Compo_ComposeAll(&page.stack);
         v.push_back(page.colour == before);
         v.push_back(page.alpha[1]);
         return v;
       },
       {1, 0, 1, 0, 1, 120}},
      {"push a non-isolated group, paint nothing, pop, compose: the page is unchanged",
       [](Fixture& f) {
         Page page(f.rgb, 3, {30, 60, 90}, 200);
         // The page mixes three kinds of pixel: column 0 partly transparent, column 1 with one
         // channel at 0, and column 2 fully clear. Column 2 has its three colours at 0 as well
         // because premultiplied values cannot exceed the alpha.
         page.colour[1] = 0;
         page.alpha[2] = 0;
         page.colour[2] = 0, page.colour[5] = 0, page.colour[8] = 0;
         page.Open();
         const auto before = page.colour;
         const auto alpha = page.alpha;
         Compo_ResetPaint(&page.stack);
         Compo_PushGroup(&page.stack, 0, 1, 0, 3, 0, 0);
         Compo_PopGroup(&page.stack);
         Compo_ComposeAll(&page.stack);
         return Values{page.colour == before, page.alpha == alpha};
       },
       {1, 1}},
      {"a non-isolated group over 200 at alpha 255 painted nowhere: backdrop removal leaves 0",
       [](Fixture& f) {
         Page page(f.gray, 3, {200}, 255);
         page.Open();
         Compo_ResetPaint(&page.stack);
         Compo_PushGroup(&page.stack, 0, 1, 0, 3, 0, 0);
         // Unlike an isolated group, this one starts with planes that hold the backdrop, so
         // colour[1] is already 200 before any paint.
         Values v{page.stack->layer->constant, page.stack->layer->colour[1]};
         Compo_PopGroup(&page.stack);
         Compo_TSource* s = page.stack->layer->source;
         // The pop has taken the backdrop out again, which leaves colour and alpha 0. Were the 200
         // still there, composing the group would paint the page's own colour onto it a second
         // time.
         for (int x = 0; x < 3; ++x) v.push_back(s->Colour(0, 0, x));
         v.push_back(s->Alpha(0, 1));
         return v;
       },
       {0, 200, 0, 0, 0, 0}},
      {"a group inside a knockout group takes the knockout group's own backdrop",
       [](Fixture& f) {
         Page page(f.gray, 2, {10}, 255);
         page.Open();
         const Compo_TLayer* root = page.stack->layer;
         Compo_PushGroup(&page.stack, 0, 1, 0, 2, 1, 0);
         const Compo_TLayer* knockout = page.stack->layer;
         Compo_PushGroup(&page.stack, 0, 1, 0, 2, 0, 0);
         // The parent is the knockout layer, but the backdrop is the root: elements of a knockout
         // group do not see each other, so the inner group starts from what the knockout group
         // itself started from.
         Values v{page.stack->layer->backdrop == root, page.stack->layer->parent == knockout};
         Compo_PopGroup(&page.stack);
         Compo_PushGroup(&page.stack, 0, 1, 0, 2, 0, 0);
         Compo_PopGroup(&page.stack);
         Compo_PopGroup(&page.stack);
         // An isolated knockout parent gives none.
         Compo_PushGroup(&page.stack, 0, 1, 0, 2, 1, 1);
         // The isolated parent has no backdrop to pass on, so the inner group gets a null pointer
         // although the page below is opaque.
         Compo_PushGroup(&page.stack, 0, 1, 0, 2, 0, 0);
         v.push_back(page.stack->layer->backdrop == nullptr);
         return v;
       },
       {1, 1, 1}},
      {"opacity 128 then 255 is trivial again only without a mask and with alpha equal to shape",
       [](Fixture& f) {
         Page page(f.gray, 2, {0}, 0);
         page.Open();
         // The pointer stays good through the whole case because no group is pushed or popped.
         Compo_TLayer* l = page.stack->layer;
         Values v;
         Compo_ResetPaint(&page.stack);
         Compo_SetOpacity(&page.stack, 128);
         v.push_back(l->opacityTrivial);
         Compo_SetOpacity(&page.stack, 255);
         v.push_back(l->opacityTrivial);
         const std::uint8_t mask[2] = {255, 10};
         Compo_SetOpacityMask(&page.stack, mask, 0, 1, 0, 2, 0);
         // Setting a constant does not remove the mask at this level, so even 255 leaves the
         // opacity non-trivial until Compo_ClearOpacity is called.
         Compo_SetOpacity(&page.stack, 128);
         Compo_SetOpacity(&page.stack, 255);
         v.push_back(l->opacityTrivial);
         Compo_ClearOpacity(&page.stack);
         const std::uint8_t g = 9, a[2] = {100, 200}, s[2] = {100, 200};
         const std::uint8_t* planes[1] = {&g};
         (void)planes;
         const std::uint8_t colour[2] = {5, 6};
         const std::uint8_t* cp[1] = {colour};
         // a and s hold equal bytes, yet the flag becomes 0: the planes are compared by address,
         // not by content.
         Compo_SetSourceImage(&page.stack, cp, f.gray, 0, 1, 0, 2, 0, a, s);
         v.push_back(l->opacityTrivial);  // alpha and shape are different planes
         Compo_SetSourceImage(&page.stack, cp, f.gray, 0, 1, 0, 2, 0, nullptr, s);
         v.push_back(l->opacityTrivial);  // a shape only: it is the alpha too
         // allTrivial asks for more than opacityTrivial and stays 0 for this source with a shape
         // plane.
         v.push_back(l->allTrivial);
         return v;
       },
       {0, 1, 0, 0, 1, 0}},
      {"sources: constant alpha 128 without shape; shift 2; outside values of planar and indexed sources",
       [](Fixture& f) {
         Compo_TSource constant;
         const std::uint8_t c = 40, a = 128;
         constant.InitConstant(&c, 1, *f.gray, &a, nullptr);
         // A constant source ignores the coordinates. Without a shape pointer the shape reads 255
         // even though the alpha is 128.
         Values v{constant.Alpha(3, 9), constant.Shape(7, 1)};
         Compo_TSource planar;
         const std::uint8_t px[2] = {11, 22};
         const std::uint8_t* planes[1] = {px};
         // Shift 2 spreads each source pixel over 4 columns: 0 to 3 read 11 and 4 to 7 read 22.
         // Column 8 lies outside, where colour and alpha are 0, while column 7 is still inside
         // with alpha 255.
         planar.InitPlanar(planes, *f.gray, 0, 1, 0, 2, 2, nullptr, nullptr);
         for (int x : {0, 1, 2, 3, 4}) v.push_back(planar.Colour(0, 0, x));
         v.push_back(planar.Colour(0, 0, 8));
         v.push_back(planar.Alpha(0, 8));
         v.push_back(planar.Alpha(0, 7));
         Compo_TSource indexed;
         const std::uint8_t map[2] = {1, 7};  // 7 lies past the table: its first entry
         const std::uint8_t table[2] = {70, 80}, alphas[2] = {90, 100};
         // An indexed source answers with table entry 0 both for an index past the table and for
         // coordinates outside the map, so position (5, 5) gives colour 70 and alpha 90, not 0.
         indexed.InitIndexed(map, nullptr, 0, 1, 0, 2, 0, table, *f.gray, 2, alphas, nullptr);
         v.push_back(indexed.Colour(0, 0, 0));
         v.push_back(indexed.Colour(0, 0, 1));
         v.push_back(indexed.Colour(0, 5, 5));
         v.push_back(indexed.Alpha(0, 5));
         // The colour is divided by its alpha here: entry 1 holds 80 at alpha 100, and 80 * 255 /
         // 100 = 204.
         v.push_back(indexed.DividedColour(0, 0, 0));
         return v;
       },
       {128, 255, 11, 11, 11, 11, 22, 0, 0, 255, 80, 70, 70, 90, 204}},
      {"a Gray source set on a CMYK layer with a spot: C, M, Y 0, K alpha - gray, the spot copied or 0",
       [](Fixture& f) {
         Values v;
         // The second channel carries colorant 4, the number of the page's spot, and is matched by
         // that number rather than by its position.
         const std::int32_t grayMap[2] = {0, 4};
         const Compo_TColorSpace graySpot(f.env.GetFamily(COMPO_KIND_GRAY), 2, grayMap);
         for (const Compo_TColorSpace* space : {&graySpot, f.gray}) {
           Page page(&f.cmykSpot, 1, {0, 0, 0, 0, 0}, 0);
           page.Open();
           const std::uint8_t c[2] = {50, 77}, a = 200;
           Compo_ResetPaint(&page.stack);
           Compo_SetSourceColor(&page.stack, c, space, 1, &a, nullptr);
           // The conversion takes place when the source is set, so its result can be read without
           // composing. K is 200 - 50 = 150: the complement is taken against the alpha because the
           // gray is premultiplied.
           Compo_TSource* s = page.stack->layer->source;
           for (int ch = 0; ch < 5; ++ch) v.push_back(s->Colour(ch, 0, 0));
         }
         return v;
       },
       {0, 0, 0, 150, 77, 0, 0, 0, 150, 0}},
      {"channel attributes: a full Normal paint writes the source's, a partial one merges with the mixed bit",
       [](Fixture& f) {
         Page page(f.gray, 2, {0}, 0);
         std::vector<std::uint8_t> attributes(2, 0), flags(2, 0);
         page.Open(attributes.data(), flags.data());
         const std::uint32_t five = 5, six = 6;
         // These copies of the gray space differ only in the attribute of their one channel, 5 or
         // 6, which is what a paint writes to the attribute plane.
         const Compo_TColorSpace a5(*f.gray, &five), a6(*f.gray, &six);
         const std::uint8_t c = 100;
         Compo_ResetPaint(&page.stack);
         Compo_SetSourceColor(&page.stack, &c, &a5, 1, nullptr, nullptr);
         Compo_ComposeAll(&page.stack);
         Values v{attributes[0], attributes[1], flags[0]};
         Compo_ResetPaint(&page.stack);
         Compo_SetOpacity(&page.stack, 128);
         Compo_SetSourceColor(&page.stack, &c, &a6, 1, nullptr, nullptr);
         // Just column 1 is painted again, so column 0 keeps attribute 5 and flag 1 for
         // comparison. Column 1 gets the new 6 with the mixed bit 0x80, giving 0x86; a plain OR of
         // old and new would give 0x87.
         Compo_ComposeSpan(&page.stack, 0, 1, 2);
         v.push_back(attributes[0]);
         v.push_back(attributes[1]);
         v.push_back(flags[0]);
         v.push_back(flags[1]);
         return v;
       },
       // Partial paint: flags 1 | 0x04 over the old 1 marked 0x08.
       {5, 5, 1, 5, 0x86, 1, 0x0d}},
      {"object flags: overprint with a missing channel that holds ink marks 0x10; Multiply marks old flags 0x02",
       [](Fixture& f) {
         const std::int32_t map[2] = {0, 1};
         // This space carries red and green and lacks blue, the channel that holds 40 on the page.
         const Compo_TColorSpace rg(f.env.GetFamily(COMPO_KIND_RGB), 2, map);
         Page page(f.rgb, 2, {0, 0, 40}, 255);
         std::vector<std::uint8_t> flags(2, 3);
         page.Open(nullptr, flags.data());
         const std::uint8_t c[3] = {9, 9, 9};
         Compo_ResetPaint(&page.stack);
         Compo_SetOverprint(&page.stack, 1);
         Compo_SetSourceColor(&page.stack, c, &rg, 1, nullptr, nullptr);
         // Overprint keeps blue at 40, and because that kept channel is not empty the old flags 3
         // gain 0x10 and become 0x13.
         Compo_ComposeSpan(&page.stack, 0, 0, 1);
         Values v{flags[0], page.At(2, 0)};
         Compo_ResetPaint(&page.stack);
         Compo_SetBlendMode(&page.stack, COMPO_MODE_MULTIPLY);
         Compo_SetSourceColor(&page.stack, c, f.rgb, 1, nullptr, nullptr);
         // The old flags already contain the 0x02 that Multiply marks, so the value stays 0x03.
         Compo_ComposeSpan(&page.stack, 0, 1, 2);
         v.push_back(flags[1]);
         return v;
       },
       {0x13, 40, 0x03}},
      {"an opacity mask scales the paint per pixel; an indexed source at shift 1 covers two columns a pixel",
       [](Fixture& f) {
         Page page(f.gray, 4, {0}, 255);
         page.Open();
         const std::uint8_t mask[4] = {255, 128, 0, 64}, white = 255;
         Compo_ResetPaint(&page.stack);
         // One byte per column scales the white paint over gray 0, so the page shows the mask
         // itself: 255, 128, 0, 64.
         Compo_SetOpacityMask(&page.stack, mask, 0, 1, 0, 4, 0);
         Compo_SetSourceColor(&page.stack, &white, f.gray, 1, nullptr, nullptr);
         Compo_ComposeAll(&page.stack);
         Values v = page.Channel(0);
         Page indexed(f.gray, 4, {0}, 0);
         indexed.Open();
         const std::uint8_t map[2] = {0, 1}, table[2] = {10, 200};
         Compo_ResetPaint(&indexed.stack);
         // Two map pixels at shift 1 cover the four columns. Entries 0 and 1 give 10 and 200, and
         // without an alpha table the paint is opaque.
         Compo_SetSourceIndexed(&indexed.stack, map, 0, 1, 0, 2, 1, table, f.gray, 2, nullptr, nullptr);
         Compo_ComposeAll(&indexed.stack);
         for (int x : indexed.Channel(0)) v.push_back(x);
         for (int x : indexed.Alpha()) v.push_back(x);
         return v;
       },
       {255, 128, 0, 64, 10, 10, 200, 200, 255, 255, 255, 255}},
      {"a source of another family is converted once when set and reused span after span",
       [](Fixture& f) {
         Page page(f.rgb, 8, {0, 0, 0}, 0);
         page.Open();
         const std::uint8_t g = 100;
         Compo_ResetPaint(&page.stack);
         Compo_SetSourceColor(&page.stack, &g, f.gray, 1, nullptr, nullptr);
         Compo_TSource* converted = page.stack->layer->source;
         // The layer made the converted copy itself and so has to free it, which ownsSource
         // records. The caller's gray value is no longer the source.
         Values v{page.stack->layer->ownsSource};
         for (int x = 0; x < 8; ++x) Compo_ComposeSpan(&page.stack, 0, x, x + 1);
         // The same pointer after eight spans shows that composing did not convert the colour
         // again.
         v.push_back(page.stack->layer->source == converted);
         v.push_back(page.At(0, 7));
         v.push_back(page.At(2, 3));
         Compo_ComposeSpan(&page.stack, 0, 5, 5);  // an empty span
         return v;
       },
       {1, 1, 100, 100}},
  };
  return cases;
}

TEST(PdfComp, CasesOfGroupsLayersSourcesAndSpans) {
  for (const Case& c : Cases()) {
    // Each case gets its own environment and spaces, so a failing case cannot disturb the next.
    Fixture f;
    EXPECT_EQ(c.run(f), c.expected) << c.name;
  }
}

// A flat paint's spans set bytes straight into the layer: the planes must come out as the
// rectangle's compose of the same spans makes them, for each ink set, alpha plane, overprint,
// group and mode; the flat painter takes the plain Normal spans of a page and leaves Multiply.
TEST(PdfComp, FlatSpansGiveThePlanesOfTheRectangleCompose) {
  struct Setup {
    const char* name;
    int space;  // 0 CMYK, 1 CMYK and a spot, 2 gray
    bool withAlpha, overprint, group, knockout, isolated;
    int mode;
    int flat;  // 1: the flat painter takes every span, 0: none, -1: not asked
  };
  const Setup setups[] = {
      {"CMYK page, no alpha plane", 0, false, false, false, false, false, 0, 1},
      {"CMYK page with its alpha plane", 0, true, false, false, false, false, 0, 1},
      {"spot page, a CMYK paint (the spot cleared)", 1, true, false, false, false, false, 0, 1},
      {"spot page, a CMYK paint with overprint (the spot kept)", 1, true, true, false, false, false, 0, 1},
      {"gray page", 2, true, false, false, false, false, 0, 1},
      {"an isolated group", 0, true, false, true, false, true, 0, -1},
      {"an isolated knockout group with overprint", 1, true, true, true, true, true, 0, -1},
      {"a non-isolated knockout group with overprint", 1, true, true, true, true, false, 0, -1},
      {"Multiply", 0, true, false, false, false, false, 1, 0},
  };
  constexpr int kRows = 3, kWidth = 9;
  // Spans of each row (end exclusive): inside, on both edges, one pixel, past the right edge.
  const int spans[][3] = {{0, 0, 3}, {0, 5, 6}, {1, 2, 9}, {1, 0, 1}, {2, 4, 12}, {2, 0, 4}};
  for (const Setup& setup : setups) {
    Fixture f;
    const Compo_TColorSpace* space = setup.space == 0 ? f.cmyk : setup.space == 1 ? &f.cmykSpot : f.gray;
    // The paint is CMYK also on the page with a spot, so that page's fifth channel is missing from
    // every source. This is where the overprint setting makes a difference.
    const Compo_TColorSpace* paintSpace = setup.space == 2 ? f.gray : f.cmyk;
    const int n = space->Count();
    // Three equal pages: the first painted through the stack's span compose, the second
    // through the rectangle compose of each span, the third through the flat painter where it
    // takes the span (else the rectangle compose).
    constexpr int kPages = 3;
    std::vector<std::uint8_t> colour[kPages], alpha[kPages];
    Compo_TStack stack[kPages] = {};
    for (int k = 0; k < kPages; ++k) {
      colour[k].resize(std::size_t(n * kRows * kWidth));
      // The pattern changes from pixel to pixel, so a wrong offset or an unwanted write shows in
      // the comparison. Its first byte is 0, on which the last check of the loop relies.
      for (std::size_t i = 0; i < colour[k].size(); ++i) colour[k][i] = std::uint8_t(i * 37 % 251);
      alpha[k].assign(std::size_t(kRows * kWidth), setup.group ? 255 : 200);
      Compo_StackNew(&stack[k], colour[k].data(), space, 0, kRows, 0, kWidth, 0,
                     setup.withAlpha ? alpha[k].data() : nullptr, nullptr, 0, nullptr, nullptr);
      if (setup.group) Compo_PushGroup(&stack[k], 0, kRows, 0, kWidth, setup.knockout, setup.isolated);
    }
    for (int paint = 0; paint < 3; ++paint) {
      // The third paint is 180, 100, 26, 253; none of the values leaves the byte range. The gray
      // page reads the first entry alone.
      const std::vector<std::uint8_t> ink = {std::uint8_t(40 + 70 * paint), std::uint8_t(200 - 50 * paint),
                                             std::uint8_t(13 * paint), std::uint8_t(255 - paint)};
      for (int k = 0; k < kPages; ++k) {
        Compo_ResetPaint(&stack[k]);
        Compo_SetBlendMode(&stack[k], setup.mode);
        Compo_SetOverprint(&stack[k], setup.overprint ? 1 : 0);
        Compo_SetSourceColor(&stack[k], ink.data(), paintSpace, 1, nullptr, nullptr);
      }
      for (const auto& span : spans) {
        Compo_ComposeSpan(&stack[0], span[0], span[1], span[2]);
        // This page bypasses the stack's span entry and composes the one-row rectangle directly,
        // which gives the result the two other pages are held against.
        Compo_ComposeRect(stack[1]->layer, span[0], span[0] + 1, span[1], span[2]);
        const bool took = Compo_ComposeFlatSpan(stack[2]->layer, span[0], span[1], span[2]);
        // A false answer means the flat painter left the span alone, so it still has to be
        // composed or this page would fall behind the others.
        if (!took) Compo_ComposeRect(stack[2]->layer, span[0], span[0] + 1, span[1], span[2]);
        // Groups are marked -1 because whether the flat painter takes their spans is left open;
        // their planes are still compared.
        if (setup.flat >= 0) {
          EXPECT_EQ(took, setup.flat == 1) << setup.name << ", paint " << paint;
        }
      }
    }
    // A group is popped and composed onto its page.
    for (int k = 0; k < kPages && setup.group; ++k) {
      Compo_PopGroup(&stack[k]);
      Compo_ComposeAll(&stack[k]);
    }
    for (int k = 1; k < kPages; ++k) {
      EXPECT_EQ(colour[k], colour[0]) << setup.name << ", page " << k;
      EXPECT_EQ(alpha[k], alpha[0]) << setup.name << ", page " << k;
    }
    // The paints reached the page.
    EXPECT_NE(colour[0][0], std::uint8_t(0)) << setup.name;
    for (int k = 0; k < kPages; ++k) Compo_StackFree(&stack[k]);
  }
}

// ---------------------------------------------------------------- the compose environment

std::vector<int> Convert(Compo_TComposeEnvironment& env, int to, int from, std::vector<int> in, int alpha) {
  // Converts a single pixel, given as one value per source channel. The destination starts at 77,
  // so a channel the conversion fails to write does not pass for a 0. The pointers are taken once
  // both vectors have their final size.
  const Compo_TColorFamily* d = env.GetFamily(to);
  const Compo_TColorFamily* s = env.GetFamily(from);
  std::vector<std::uint8_t> src(in.begin(), in.end()), dst(std::size_t(d->count), 77);
  std::vector<const std::uint8_t*> sp;
  for (auto& v : src) sp.push_back(&v);
  std::vector<std::uint8_t*> dp;
  for (auto& v : dst) dp.push_back(&v);
  const std::uint8_t a = std::uint8_t(alpha);
  env.Convert(d, s, dp.data(), sp.data(), &a, 1);
  return std::vector<int>(dst.begin(), dst.end());
}

TEST(PdfComp, EnvironmentConversions) {
  Compo_TComposeEnvironment env;
  EXPECT_EQ(Convert(env, COMPO_KIND_CMYK, COMPO_KIND_GRAY, {255}, 255), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(Convert(env, COMPO_KIND_CMYK, COMPO_KIND_GRAY, {0}, 255), (std::vector<int>{0, 0, 0, 255}));
  // Each ink is the complement of its light, and the part common to all three moves to K. Red has
  // none in common, while black in the next line becomes pure K.
  EXPECT_EQ(Convert(env, COMPO_KIND_CMYK, COMPO_KIND_RGB, {255, 0, 0}, 255), (std::vector<int>{0, 255, 255, 0}));
  EXPECT_EQ(Convert(env, COMPO_KIND_CMYK, COMPO_KIND_RGB, {0, 0, 0}, 255), (std::vector<int>{0, 0, 0, 255}));
  EXPECT_EQ(Convert(env, COMPO_KIND_GRAY, COMPO_KIND_CMYK, {200, 100, 50, 10}, 0), (std::vector<int>{0}));
  // Gray is the alpha less the weighted ink: 255 - 0.30 * 100 = 225. In the line before, alpha 0
  // leaves nothing to subtract from and the result is 0.
  EXPECT_EQ(Convert(env, COMPO_KIND_GRAY, COMPO_KIND_CMYK, {100, 0, 0, 0}, 255), (std::vector<int>{225}));
  EXPECT_EQ(Convert(env, COMPO_KIND_GRAY, COMPO_KIND_RGB, {255, 255, 255}, 255), (std::vector<int>{255}));
  // Each channel is the alpha less its ink and K: 200 - 50 - 100 = 50 for red and 200 - 100 = 100
  // for green and blue.
  EXPECT_EQ(Convert(env, COMPO_KIND_RGB, COMPO_KIND_CMYK, {50, 0, 0, 100}, 200), (std::vector<int>{50, 100, 100}));
  EXPECT_EQ(Convert(env, COMPO_KIND_RGB, COMPO_KIND_GRAY, {30}, 255), (std::vector<int>{30, 30, 30}));
  // A source without process colour counts as unprinted: full light at its alpha in RGB, no ink in
  // CMYK.
  EXPECT_EQ(Convert(env, COMPO_KIND_RGB, COMPO_KIND_NONE, {}, 90), (std::vector<int>{90, 90, 90}));
  EXPECT_EQ(Convert(env, COMPO_KIND_CMYK, COMPO_KIND_NONE, {}, 90), (std::vector<int>{0, 0, 0, 0}));
  // A family of a derived kind without a general conversion hook: the destination zeroed.
  Compo_TColorFamily ink64(&env, 4, 64, 1, 0);
  std::uint8_t in[4] = {1, 2, 3, 4}, out[3] = {9, 9, 9};
  const std::uint8_t* sp[4] = {&in[0], &in[1], &in[2], &in[3]};
  std::uint8_t* dp[3] = {&out[0], &out[1], &out[2]};
  // The false result reports that no conversion was found. The outputs held 9 before and must
  // still be cleared, so a caller that ignores the result composes 0 rather than leftover bytes.
  EXPECT_FALSE(env.Convert(env.GetFamily(COMPO_KIND_RGB), &ink64, dp, sp, nullptr, 1));
  EXPECT_EQ(out[0] + out[1] + out[2], 0);
  // Two calls return the same pointer, so spaces can compare or keep a family of this environment
  // by address.
  EXPECT_EQ(env.GetFamily(COMPO_KIND_RGB), env.GetFamily(COMPO_KIND_RGB));
  EXPECT_EQ(env.GetFamily(5), nullptr);
  EXPECT_TRUE(Compo_SameFamily(&ink64, &ink64));
  EXPECT_FALSE(Compo_SameFamily(&ink64, env.GetFamily(COMPO_KIND_CMYK)));
  // A non-separable blend nobody can compute leaves the backdrop.
  std::uint8_t b[4] = {10, 20, 30, 40};
  std::uint8_t* bp[4] = {&b[0], &b[1], &b[2], &b[3]};
  env.BlendNonSeparable(&ink64, COMPO_MODE_HUE, bp, sp, 1);
  EXPECT_EQ(b[0] + b[1] + b[2] + b[3], 100);
}

TEST(PdfComp, SpaceQueries) {
  Compo_TComposeEnvironment env;
  // The map holds a process colorant, one beyond the family's four, a channel without a colorant,
  // and a repeat of the first. Channel 4 in the queries lies past the end of the space.
  const std::int32_t map[4] = {3, 5, -1, 3};
  const Compo_TColorSpace s(env.GetFamily(COMPO_KIND_CMYK), 4, map);
  EXPECT_TRUE(s.IsProcess(0));
  EXPECT_FALSE(s.IsProcess(1));
  EXPECT_FALSE(s.IsProcess(2));
  EXPECT_FALSE(s.IsProcess(4));
  EXPECT_TRUE(s.HasExtra());
  // Colorant 3 occurs in channels 0 and 3; the lowest channel is returned.
  EXPECT_EQ(s.IndexOf(3), 0);
  EXPECT_EQ(s.IndexOf(7), -1);
  const Compo_TColorSpace* cmyk = env.GetSpace(COMPO_KIND_CMYK);
  EXPECT_FALSE(cmyk->HasExtra());
  // Asks which channel of cmyk carries the colorant of channel 0 in s. That colorant is 3, found
  // at index 3. A colorant that cmyk lacks and a channel that s does not have both give -1.
  EXPECT_EQ(cmyk->ChannelOf(s, 0), 3);
  EXPECT_EQ(cmyk->ChannelOf(s, 1), -1);
  EXPECT_EQ(cmyk->ChannelOf(s, 9), -1);
}

// ---------------------------------------------------------------- the stack's sound answers

TEST(PdfComp, EmptyHandlesAndThePopOfTheBottomNodeDoNothing) {
  Compo_TStack empty = nullptr;
  // Tests both ways a handle can be empty: no handle at all, and a handle whose stack is null.
  for (Compo_TStack* h : {static_cast<Compo_TStack*>(nullptr), &empty}) {
    Compo_PushGroup(h, 0, 1, 0, 1, 0, 0);
    Compo_PopGroup(h);
    Compo_ResetPaint(h);
    Compo_SetBlendMode(h, 3);
    Compo_SetOpacity(h, 3);
    Compo_ComposeAll(h);
    Compo_ComposeSpan(h, 0, 0, 4);
    EXPECT_EQ(Compo_IsKnockout(h), 0);
    Compo_StackFree(h);
  }
  Compo_TComposeEnvironment env;
  Page page(env.GetSpace(COMPO_KIND_GRAY), 2, {7}, 255);
  page.Open();
  Compo_TLayerNode* bottom = page.stack;
  Compo_PopGroup(&page.stack);
  // The bottom node holds the page itself and has no parent to become a source for, so the pop
  // leaves it in place.
  EXPECT_EQ(page.stack, bottom);
  // 40 is out of range and is stored as 0, while 19, the top of the range, is stored as given.
  Compo_SetBlendMode(&page.stack, 40);
  EXPECT_EQ(page.stack->layer->blendMode, 0);
  Compo_SetBlendMode(&page.stack, 19);
  EXPECT_EQ(page.stack->layer->blendMode, 19);
}

// An allocation hook that gives out a budget of blocks, then none.
long gBudget = -1;
long gLive = 0;
// A refused request returns before the count, so gLive holds just the blocks that were really
// handed out and not yet released.
void* Budgeted(std::size_t size) {
  if (gBudget == 0) return nullptr;
  if (gBudget > 0) --gBudget;
  ++gLive;
  return std::malloc(size);
}
void Released(void* block, std::size_t) {
  --gLive;
  std::free(block);
}

// Runs one sequence again and again with one more block allowed each time, so the shortage strikes
// at each allocation in turn. The loop ends at the first budget that suffices; 60 bounds it should
// that never happen.
TEST(PdfComp, MemoryRunningOutRaises4197AndLosesNothing) {
  LWQ_TExceptionModeScope mode(1);
  int failures = 0;
  bool completed = false;
  for (long budget = 0; budget < 60 && !completed; ++budget) {
    Compo_TComposeEnvironment env;
    env.allocationHook = Budgeted;
    env.releaseHook = Released;
    gLive = 0;
    gBudget = budget;
    bool failed = false;
    // Declared outside the try block so that the stack, or whatever part of it was built, can be
    // freed after a failure. With budget 0 it may still be null.
    Compo_TStack stack = nullptr;
    try {
      Compo_StackNew(&stack, nullptr, env.GetSpace(COMPO_KIND_RGB), 0, 4, 0, 4, 0, nullptr, nullptr, 0, nullptr,
                     nullptr);
      Compo_PushGroup(&stack, 0, 4, 0, 4, 0, 0);
      const std::uint8_t c[3] = {1, 2, 3}, a = 100;
      Compo_SetSourceColor(&stack, c, env.GetSpace(COMPO_KIND_RGB), 1, &a, nullptr);
      Compo_ComposeAll(&stack);
      Compo_PopGroup(&stack);
      // Color adds the non-separable pass to the sequence, so any blocks that pass needs are
      // subject to the budget as well.
      Compo_SetBlendMode(&stack, COMPO_MODE_COLOR);
      Compo_ComposeAll(&stack);
    } catch (LWQ_EKernelError code) {
      EXPECT_EQ(code, kLWQ_ErrorAllocation);
      failed = true;
    }
    Compo_StackFree(&stack);
    gBudget = -1;
    // With the stack freed, no block may remain, whether the run completed or broke off in the
    // middle.
    EXPECT_EQ(gLive, 0) << "budget " << budget;
    failures += failed;
    completed = !failed;  // the whole sequence fits
  }
  EXPECT_TRUE(completed);
  // Guards against a test that proves nothing: if the sequence hardly used the hook, few budgets
  // would fail and the error paths would go untried.
  EXPECT_GT(failures, 5);
}

}  // namespace

namespace {

TEST(PdfComp, MultiInkNamesDriveTheSameStack) {
  Compo_TComposeEnvironment env;
  // CMYK and a spot, separation numbers 0 to 4, separation flags as channel attributes.
  const std::int32_t numbers[5] = {0, 1, 2, 3, 4}, flags[5] = {1, 1, 1, 1, 2};
  Compo_TInkSet* inks = Compo_NewInkSet(env.GetFamily(COMPO_KIND_CMYK), 5, numbers, flags);
  // The stack is built on the copy while the sources below use the original, so the channels must
  // be matched by what the sets contain and not by their address.
  Compo_TInkSet* copy = Compo_CopyInkSet(inks);
  std::vector<std::uint8_t> planes(5 * 4, 0), alpha(4, 0), attributes(5 * 4, 0), objects(4, 0);
  Compo_TStack* stack =
      COMPOENV_new(planes.data(), copy, 0, 1, 0, 4, 0, alpha.data(), nullptr, 0, attributes.data(), objects.data());
  COMPOENV_reset(stack);
  const std::uint8_t ink[5] = {10, 20, 30, 40, 50};
  COMPOENV_set_colour(stack, ink, inks, 1, nullptr, nullptr);
  COMPOENV_compose(stack, 0, 0, 2);
  COMPOENV_begin_group(stack, 0, 1, 0, 4, 1, 0);
  EXPECT_EQ(COMPOENV_is_knockout(stack), 1);
  // The image is one block, ink after ink with two columns each: cyan 100, then magenta, yellow
  // and black 0, then the spot 7. Compo_SetSourceImage takes an array of plane pointers instead.
  const std::uint8_t image[5 * 2] = {100, 100, 0, 0, 0, 0, 0, 0, 7, 7};
  COMPOENV_set_image(stack, image, inks, 0, 1, 2, 4, 0, nullptr, nullptr);
  COMPOENV_fill(stack);
  COMPOENV_end_group(stack);
  // Set after the group has ended, so Multiply applies to the group as a whole when it is composed
  // onto the page. Over the empty columns 2 and 3 it leaves the image's 100 and 7 as they are.
  COMPOENV_set_blend_mode(stack, COMPO_MODE_MULTIPLY);
  COMPOENV_fill(stack);
  const std::uint8_t mask[4] = {0, 1, 2, 3}, table[4] = {255, 255, 0, 0};
  // The reset also ends Multiply. If that stayed on, the repeated colour would build up in column
  // 0 to 10 + 10 - 0 = 20 instead of 10.
  COMPOENV_reset(stack);
  // The mask bytes are looked up in the table: 0 and 1 give 255, 2 and 3 give 0. The fill thus
  // repaints columns 0 and 1 and leaves the image in the other two.
  COMPOENV_set_opacity_mask(stack, mask, 0, 1, 0, 4, 0, table, 4);
  COMPOENV_set_colour(stack, ink, inks, 1, nullptr, nullptr);
  COMPOENV_fill(stack);
  // The stack goes before the ink set it was built on.
  COMPOENV_delete(stack);
  Compo_DeleteInkSet(copy);
  Compo_DeleteInkSet(inks);
  // Columns 0 and 1 hold the colour; 2 and 3 the image, multiplied (inks screened) over nothing.
  EXPECT_EQ(planes[0], 10);
  // Planes follow each other at four bytes, the number of columns, so this is ink 4, the spot, at
  // column 1.
  EXPECT_EQ(planes[4 * 4 + 1], 50);
  EXPECT_EQ(planes[2], 100);
  EXPECT_EQ(planes[4 * 4 + 3], 7);
  EXPECT_EQ(alpha[3], 255);
  EXPECT_EQ(attributes[4 * 4 + 0], 2);  // the spot's flags
  EXPECT_EQ(objects[0], 1);
}

}  // namespace
