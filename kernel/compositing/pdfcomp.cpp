// The C-callable compositing stack: every call acts on the top node. A failed allocation inside
// a call leaves it as kernel error 4197 (module pdfcomp); an empty handle and a pop of the bottom
// node do nothing, and a blend mode outside 0 to 19 is taken as Normal.
#include "compositing/pdfcomp.h"

#include "containers/kheap.h"

namespace {
// The handle is the address of the caller's head pointer. A null handle and a handle to an empty
// stack both come out as null here, so callers need a single test.
Compo_TLayerNode* Top(Compo_TStack* handle) { return handle ? *handle : nullptr; }

// A node owns its layer, source and both masks. Source and masks are made on first use and may
// still be null, which delete accepts. The next pointer is not followed, so a caller must have
// read it before the node goes.
void FreeNode(Compo_TLayerNode* node) {
  delete node->layer;
  delete node->source;
  delete node->opacityMask;
  delete node->shapeMask;
  delete node;
}

// Takes ownership of the layer at once: when the node cannot be allocated the layer is deleted
// before the throw, so it does not leak. The non-throwing new is what leaves room for that
// clean-up.
Compo_TLayerNode* NewNode(Compo_TLayer* layer, Compo_TLayerNode* next) {
  auto* node = new (std::nothrow) Compo_TLayerNode();
  if (!node) {
    delete layer;
    throw std::bad_alloc();
  }
  node->layer = layer;
  node->next = next;
  return node;
}

// One source record per node, made on first need and then reused at the same address. Setting a
// new source therefore rewrites a record the layer may still point to, which is why callers detach
// it first.
Compo_TSource* NodeSource(Compo_TLayerNode* node) {
  if (!node->source) node->source = new Compo_TSource();
  return node->source;
}

// Takes the node's pointer by reference so that the new mask is stored in the node, which frees it
// later. The same helper serves the opacity and the shape slot.
Compo_TMask* NodeMask(Compo_TMask*& mask) {
  if (!mask) mask = new Compo_TMask();
  return mask;
}

// The line comes in as a parameter because __LINE__ written here would be the same for every
// caller.
template <typename Body>
void Guard(int line, Body&& body) {
  KRN_guard_allocation("pdfcomp", line, std::forward<Body>(body));
}
}  // namespace

// The handle is written without being read, so it must not already hold a stack. It is assigned
// last: a rejected colour space or a failed allocation leaves it as it was.
void Compo_StackNew(Compo_TStack* handle, std::uint8_t* colour, const Compo_TColorSpace* space, std::int32_t r0,
                    std::int32_t r1, std::int32_t c0, std::int32_t c1, int knockout, std::uint8_t* alpha,
                    std::uint8_t* shape, int convertAll, std::uint8_t* channelAttributes,
                    std::uint8_t* objectAttributes) {
  if (!handle || !space || !space->Family() || !space->Family()->environment) return;
  Guard(__LINE__, [&] {
    Compo_TLayer* layer = Compo_NewRootLayer(colour, *space, r0, r1, c0, c1, knockout != 0, alpha, shape,
                                             convertAll != 0, channelAttributes, objectAttributes);
    *handle = NewNode(layer, nullptr);
  });
}

void Compo_StackFree(Compo_TStack* handle) {
  if (!handle) return;
  // Each node is unlinked before it is freed, and the loop ends with a null head. Later calls on
  // the handle then find no top node and do nothing.
  while (Compo_TLayerNode* node = *handle) {
    *handle = node->next;
    FreeNode(node);
  }
}

// The new layer is built from the current top layer, which stays in the node beneath until the
// group is popped.
void Compo_PushGroup(Compo_TStack* handle, std::int32_t r0, std::int32_t r1, std::int32_t c0, std::int32_t c1,
                     int knockout, int isolated) {
  Compo_TLayerNode* top = Top(handle);
  if (!top) return;
  Guard(__LINE__, [&] {
    Compo_TLayer* layer = Compo_NewGroupLayer(top->layer, r0, r1, c0, c1, knockout != 0, isolated != 0, false, false);
    *handle = NewNode(layer, top);
  });
}

// Unlike a group, this layer is built from its own colour space and is given nothing of the layer
// beneath; the two meet when the pop turns the upper one into a source.
void Compo_PushLayer(Compo_TStack* handle, const Compo_TColorSpace* space, std::int32_t r0, std::int32_t r1,
                     std::int32_t c0, std::int32_t c1, int knockout, int convertAll) {
  Compo_TLayerNode* top = Top(handle);
  if (!top || !space || !space->Family() || !space->Family()->environment) return;
  Guard(__LINE__, [&] {
    Compo_TLayer* layer =
        Compo_NewIndependentLayer(*space, r0, r1, c0, c1, knockout != 0, convertAll != 0, false, false);
    *handle = NewNode(layer, top);
  });
}

// Turns the finished top layer into the source of the layer below. Nothing is composed here: the
// caller still has to call Compo_ComposeAll or Compo_ComposeSpan to paint the result.
void Compo_PopGroup(Compo_TStack* handle) {
  Compo_TLayerNode* top = Top(handle);
  if (!top || !top->next) return;  // the bottom node stays
  Compo_TLayerNode* below = top->next;
  Guard(__LINE__, [&] {
    // Allocated before anything changes, so a failure here leaves both layers as they were.
    Compo_TSource* source = NodeSource(below);
    // The layer below may use this record or a conversion of it: let go of both first.
    Compo_LayerSetSource(below->layer, nullptr);
    // Reads the top layer, so it has to come before FreeNode. If it throws, the top node is still
    // on the stack and the layer below is left without a source.
    Compo_SourceFromLayer(source, top->layer);
    *handle = below;
    FreeNode(top);
    Compo_LayerSetSource(below->layer, source);
  });
}

void Compo_ResetPaint(Compo_TStack* handle) {
  if (Compo_TLayerNode* top = Top(handle)) Compo_LayerResetPaint(top->layer);
}

void Compo_SetBlendMode(Compo_TStack* handle, int mode) {
  if (Compo_TLayerNode* top = Top(handle)) top->layer->blendMode = mode >= 0 && mode < COMPO_MODE_COUNT ? mode : 0;
}

void Compo_SetOverprint(Compo_TStack* handle, int flag) {
  if (Compo_TLayerNode* top = Top(handle)) top->layer->overprint = flag != 0;
}

void Compo_SetOpacity(Compo_TStack* handle, int value) {
  if (Compo_TLayerNode* top = Top(handle)) Compo_LayerSetOpacity(top->layer, value);
}

void Compo_SetShape(Compo_TStack* handle, int value) {
  if (Compo_TLayerNode* top = Top(handle)) Compo_LayerSetShape(top->layer, value);
}

// Detaches the mask and returns the constant to 255. The mask record stays with the node for the
// next mask call to reuse.
void Compo_ClearOpacity(Compo_TStack* handle) {
  if (Compo_TLayerNode* top = Top(handle)) {
    Compo_LayerSetOpacityMask(top->layer, nullptr);
    Compo_LayerSetOpacity(top->layer, 255);
  }
}

void Compo_ClearShape(Compo_TStack* handle) {
  if (Compo_TLayerNode* top = Top(handle)) {
    Compo_LayerSetShapeMask(top->layer, nullptr);
    Compo_LayerSetShape(top->layer, 255);
  }
}

void Compo_SetOpacityMask(Compo_TStack* handle, const std::uint8_t* plane, std::int32_t r0, std::int32_t r1,
                          std::int32_t c0, std::int32_t c1, std::int32_t shift) {
  Compo_TLayerNode* top = Top(handle);
  if (!top) return;
  Guard(__LINE__, [&] {
    // The plane and indexed forms fill the same record, so the later call replaces the earlier
    // one. The node keeps ownership; the layer is only handed the pointer.
    NodeMask(top->opacityMask)->InitPlane(plane, r0, r1, c0, c1, shift);
    Compo_LayerSetOpacityMask(top->layer, top->opacityMask);
  });
}

void Compo_SetOpacityMaskIndexed(Compo_TStack* handle, const std::uint8_t* map, std::int32_t r0, std::int32_t r1,
                                 std::int32_t c0, std::int32_t c1, std::int32_t shift, const std::uint8_t* table,
                                 std::int32_t tableSize) {
  Compo_TLayerNode* top = Top(handle);
  if (!top) return;
  Guard(__LINE__, [&] {
    NodeMask(top->opacityMask)->InitIndexed(map, r0, r1, c0, c1, shift, table, tableSize);
    Compo_LayerSetOpacityMask(top->layer, top->opacityMask);
  });
}

void Compo_SetShapeMask(Compo_TStack* handle, const std::uint8_t* plane, std::int32_t r0, std::int32_t r1,
                        std::int32_t c0, std::int32_t c1, std::int32_t shift) {
  Compo_TLayerNode* top = Top(handle);
  if (!top) return;
  Guard(__LINE__, [&] {
    NodeMask(top->shapeMask)->InitPlane(plane, r0, r1, c0, c1, shift);
    Compo_LayerSetShapeMask(top->layer, top->shapeMask);
  });
}

void Compo_SetShapeMaskIndexed(Compo_TStack* handle, const std::uint8_t* map, std::int32_t r0, std::int32_t r1,
                               std::int32_t c0, std::int32_t c1, std::int32_t shift, const std::uint8_t* table,
                               std::int32_t tableSize) {
  Compo_TLayerNode* top = Top(handle);
  if (!top) return;
  Guard(__LINE__, [&] {
    NodeMask(top->shapeMask)->InitIndexed(map, r0, r1, c0, c1, shift, table, tableSize);
    Compo_LayerSetShapeMask(top->layer, top->shapeMask);
  });
}

namespace {
// Re-initialises the node's source (after the layer has let go of it) and sets it.
template <typename Init>
void SetSource(Compo_TStack* handle, const Compo_TColorSpace* space, Init&& init) {
  // An unusable colour space returns before the layer is touched, so the previous source stays in
  // force.
  Compo_TLayerNode* top = Top(handle);
  if (!top || !space || !space->Family()) return;
  Guard(__LINE__, [&] {
    Compo_TSource* source = NodeSource(top);
    Compo_LayerSetSource(top->layer, nullptr);
    // If this throws, the layer is left with no source rather than a half-filled one, and
    // Compo_ComposeAll then does nothing.
    init(source);
    Compo_LayerSetSource(top->layer, source);
  });
}
}  // namespace

void Compo_SetSourceColor(Compo_TStack* handle, const std::uint8_t* colour, const Compo_TColorSpace* space,
                          std::int32_t stride, const std::uint8_t* alpha, const std::uint8_t* shape) {
  SetSource(handle, space, [&](Compo_TSource* s) { s->InitConstant(colour, stride, *space, alpha, shape); });
}

void Compo_SetSourceImage(Compo_TStack* handle, const std::uint8_t* const* planes, const Compo_TColorSpace* space,
                          std::int32_t r0, std::int32_t r1, std::int32_t c0, std::int32_t c1, std::int32_t shift,
                          const std::uint8_t* alpha, const std::uint8_t* shape) {
  SetSource(handle, space,
            [&](Compo_TSource* s) { s->InitPlanar(planes, *space, r0, r1, c0, c1, shift, alpha, shape); });
}

void Compo_SetSourceIndexed(Compo_TStack* handle, const std::uint8_t* map, std::int32_t r0, std::int32_t r1,
                            std::int32_t c0, std::int32_t c1, std::int32_t shift, const std::uint8_t* table,
                            const Compo_TColorSpace* space, std::int32_t tableSize, const std::uint8_t* alphaTable,
                            const std::uint8_t* shapeTable) {
  SetSource(handle, space, [&](Compo_TSource* s) {
    // Exactly one of the two map arguments is set: the 8-bit map here, the 16-bit map in
    // Compo_SetSourceIndexed16.
    s->InitIndexed(map, nullptr, r0, r1, c0, c1, shift, table, *space, tableSize, alphaTable, shapeTable);
  });
}

void Compo_SetSourceIndexed16(Compo_TStack* handle, const std::uint16_t* map, std::int32_t r0, std::int32_t r1,
                              std::int32_t c0, std::int32_t c1, std::int32_t shift, const std::uint8_t* table,
                              const Compo_TColorSpace* space, std::int32_t tableSize, const std::uint8_t* alphaTable,
                              const std::uint8_t* shapeTable) {
  SetSource(handle, space, [&](Compo_TSource* s) {
    s->InitIndexed(nullptr, map, r0, r1, c0, c1, shift, table, *space, tableSize, alphaTable, shapeTable);
  });
}

// Composes the layer's whole rectangle, cut down to the area the source covers. A constant source
// has no extent of its own and fills the layer.
void Compo_ComposeAll(Compo_TStack* handle) {
  Compo_TLayerNode* top = Top(handle);
  if (!top) return;
  Compo_TLayer* l = top->layer;
  const Compo_TSource* s = l->source;
  if (!s) return;
  std::int64_t r0 = l->firstRow, r1 = l->endRow, c0 = l->firstColumn, c1 = l->endColumn;
  if (!s->constant) {
    // One source cell covers 2^shift layer pixels a side, and ends are exclusive. Source rows 3 to
    // 10 at shift 2 cover layer rows 12 to 40; a layer of rows 0 to 32 then composes 12 to 32. The
    // 64-bit arithmetic keeps the shifted bounds from overflowing.
    r0 = std::max<std::int64_t>(r0, std::int64_t(s->firstRow) << s->shift);
    r1 = std::min<std::int64_t>(r1, std::int64_t(s->endRow) << s->shift);
    c0 = std::max<std::int64_t>(c0, std::int64_t(s->firstColumn) << s->shift);
    c1 = std::min<std::int64_t>(c1, std::int64_t(s->endColumn) << s->shift);
  }
  // Past this test the bounds lie within the layer's own 32-bit limits, so the narrowing casts
  // below lose nothing.
  if (r0 >= r1 || c0 >= c1) return;
  Guard(__LINE__,
        [&] { Compo_ComposeRect(l, std::int32_t(r0), std::int32_t(r1), std::int32_t(c0), std::int32_t(c1)); });
}

void Compo_ComposeSpan(Compo_TStack* handle, std::int32_t row, std::int32_t c0, std::int32_t c1) {
  Compo_TLayerNode* top = Top(handle);
  // The last possible row is refused because row + 1, the exclusive end passed below, would
  // overflow.
  if (!top || c1 <= c0 || row == INT32_MAX) return;
  // The flat path is tried first, and a non-zero answer means the span is done. Otherwise the span
  // goes through the general path as a rectangle one row high.
  if (Compo_ComposeFlatSpan(top->layer, row, c0, c1)) return;
  Guard(__LINE__, [&] { Compo_ComposeRect(top->layer, row, row + 1, c0, c1); });
}

int Compo_IsKnockout(Compo_TStack* handle) {
  Compo_TLayerNode* top = Top(handle);
  return top && top->layer->knockout ? 1 : 0;
}
