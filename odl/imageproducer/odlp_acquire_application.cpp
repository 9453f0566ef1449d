// The application objects of the image-file producer: passing offers on, and splitting an
// image with alpha, process and spot planes into a transparency-group form of the process part
// and separate passes of the spot planes.
#include "odl/odlp_acquire_application.h"

#include <cstring>

#include "vuro/array_baseclass.h"
#include "vuro/vuro.h"

// Negotiates with a consumer over an image and, when its planes divide into process and spot
// colours, has it drawn in several passes. OfferImage is called repeatedly with a request number
// and an instance number; request 0 of instance 0 resets the state, and the later calls rely on
// it. The first instance opens a form for the process planes, and every later pass is obtained by
// asking for another instance. EndImage closes what the last accepted offer left pending. The CS3
// variant handles the spot planes in one pass, while the CS502 variant takes a pass per spot plane
// and fills the image rectangle under a soft mask.
int32_t Application_TPassOn::OfferImage(ODL_TBase* consumer, uint32_t id, const char* name, int32_t type,
                                        const double m[6], uint32_t planes, uint32_t request, uint32_t instance,
                                        const OfferedDataMode* offered, RequestedDataMode* requested,
                                        const ImageHints* hints) {
  return consumer->ObjectImage(id, name, type, m, planes, request, instance, offered, requested, hints);
}

void Application_TPassOn::EndImage(ODL_TBase* consumer) { consumer->EndObjectImage(); }

// ---- Process planes -------------------------------------------------------------------------

uint32_t Application_FindProcessPlanes(ODL_TBase* consumer, uint32_t planes, const OfferedDataMode& offered,
                                       std::vector<uint32_t>& map, std::vector<Application_TPlaneColorant>& colorants) {
  // Returns how many planes, alpha included, belong to the process part, and fills map with their
  // 1-based positions there; 0 marks a spot plane. A result equal to planes means there is nothing
  // to split, which is also the answer for colours it cannot interpret. For C, M, Y, K, two spots
  // and alpha, map becomes 1,2,3,4,0,0,5 and the result is 5 of 7.
  const bool withAlpha = offered.alpha != ODL_ALPHA_NONE;
  // Alpha is taken to be the last plane and has no entry among the colours, so the loop below must
  // stop before it.
  const uint32_t colourPlanes = withAlpha && planes > 0 ? planes - 1 : planes;
  map.assign(planes, 0);
  colorants.assign(planes, Application_TPlaneColorant{});
  static const char* const kNames[] = {"Red", "Green", "Blue", "Cyan", "Magenta", "Yellow", "Black"};
  int where[7] = {-1, -1, -1, -1, -1, -1, -1};
  for (uint32_t i = 0; i < colourPlanes; ++i) {
    const uint32_t number = offered.colorIndex ? offered.colorIndex[i] : i + 1;
    // The consumer's colour table holds colours 1 to 64: an image whose colour list names
    // another number is not split.
    if (number < 1 || number > 64) return planes;
    int32_t c[ODL_COLOR_ENTRIES + 1] = {0};
    double v[ODL_COLOR_ENTRIES + 1] = {0};
    if (!consumer->GetColorComponents(static_cast<int32_t>(number), c, v)) return planes;
    // The component list ends at 0, so c[0] == 0 is an empty colour and a nonzero c[1] is a
    // mixture. Neither can be tied to a single plane.
    if (c[0] == 0 || c[1] != 0) return planes;  // one colorant per colour
    const char* kind = consumer->GetColorantFamily(c[0]);
    const char* name = consumer->GetColorantName(c[0]);
    Application_TPlaneColorant& pc = colorants[i];
    pc.present = true;
    pc.kind = kind ? kind : "";
    pc.name = name ? name : "";
    if (const ODL_TColorantDef* def = consumer->ColorantDefinition(c[0])) {
      pc.attributes = def->attributes;
      pc.hasAttributes = true;
    }
    // The half-open range first to last selects the part of kNames that is legal for the family: 3
    // to 7 for process names, 0 to 3 for display names.
    int first = -1, last = -1;
    if (pc.kind == "process")
      first = 3, last = 7;
    else if (pc.kind == "$display")
      first = 0, last = 3;
    if (first < 0) continue;  // a spot colorant
    int found = -1;
    for (int k = first; k < last; ++k)
      if (pc.name == kNames[k]) found = k;
    // An unknown name in a process or display family, or the same colorant on two planes, makes
    // the assignment ambiguous, so the image stays whole.
    if (found < 0 || where[found] >= 0) return planes;
    where[found] = static_cast<int>(i);
  }
  // Positions follow the canonical colour order, not the order of the planes: an image stored K,
  // C, M, Y gets map 4,1,2,3. Alpha comes after the last colour.
  auto place = [&](std::initializer_list<int> order) {
    uint32_t position = 0;
    for (int k : order) map[static_cast<size_t>(where[k])] = ++position;
    if (withAlpha) map[planes - 1] = ++position;
    return position;
  };
  if (where[0] >= 0 && where[1] >= 0 && where[2] >= 0) return place({0, 1, 2});
  if (where[3] >= 0 && where[4] >= 0 && where[5] >= 0 && where[6] >= 0) return place({3, 4, 5, 6});
  // Black alone counts as a gray process part. An incomplete set such as cyan with black matches
  // none of the three cases and is not split.
  if (where[6] >= 0 && where[3] < 0 && where[4] < 0 && where[5] < 0) return place({6});
  map.assign(planes, 0);
  return planes;
}

// ---- CS3 ------------------------------------------------------------------------------------

uint32_t Application_TSplitInProcessTBAndSpotCS3::BeginForm(ODL_TBase* consumer, const char* kind,
                                                            const OfferedDataMode& offered, ODL_TBase** component) {
  // Creates a definition whose dictionary holds a BBox of columns by rows and a non-isolated,
  // non-knockout DeviceCMYK group. On success it returns a nonzero id and a component that the
  // caller must release; on failure it returns 0 and a null component.
  VURO_Object* dict = VURO_New(VURO_DictClass());
  VURO_Object* group = VURO_New(VURO_DictClass());
  const double box[4] = {0, 0, double(offered.columns), double(offered.rows)};
  VURO_Object* bbox = ODL_ArrayFromBBox(box);
  const int32_t no = 0;
  bool built = dict && group && bbox && VURO_DiPutStringKey(dict, bbox, kVURO_ObjectCopy, "BBox") == 0;
  // Once stored, the box belongs to dict. Clearing the pointer keeps the cleanup below from
  // destroying it a second time; group is treated the same way after its own insertion.
  if (built) bbox = nullptr;
  built = built && VURO_DiPutStringKey(group, "DeviceCMYK", kVURO_StringCopy, "CS") == 0 &&
          VURO_DiPutStringKey(group, &no, kVURO_Boolean, "I") == 0 &&
          VURO_DiPutStringKey(group, &no, kVURO_Boolean, "K") == 0 &&
          VURO_DiPutStringKey(dict, group, kVURO_ObjectCopy, "Group") == 0;
  if (built) group = nullptr;
  if (bbox) VURO_Destruct(bbox);
  if (group) VURO_Destruct(group);
  uint32_t id = 0;
  *component = nullptr;
  if (built) id = consumer->GblDefProc(kind, dict, component);
  if (dict) VURO_Destruct(dict);
  if (id == 0 || !*component) {
    // A definition without a body to draw into cannot hold the image.
    if (id != 0) {
      consumer->EndGblDefProc(id);
      consumer->FlushProc(id);
    }
    ODL_ConsumerRelease(*component);
    *component = nullptr;
    id = 0;
  }
  return id;
}

// Redefines the image's colours inside the form so that one pass shows only its own planes. Hidden
// planes are still delivered but paint the colorant None. With planes C, M, Y, K and one spot, the
// process pass shows colours 1 to 4 and the spot pass only colour 5.
void Application_TSplitInProcessTBAndSpotCS3::DefineFormColorants(ODL_TBase* component, uint32_t planes,
                                                                  const OfferedDataMode& offered, bool processPass) {
  component->DefColorant(63, "$technical", "None", nullptr);
  const uint32_t colourPlanes = offered.alpha != ODL_ALPHA_NONE && planes > 0 ? planes - 1 : planes;
  for (uint32_t i = 0; i < colourPlanes; ++i) {
    const int32_t number = static_cast<int32_t>(offered.colorIndex ? offered.colorIndex[i] : i + 1);
    const bool process = i < map_.size() && map_[i] != 0;
    const bool visible = processPass ? process : !process;
    int32_t c[2] = {63, 0};
    const double v[2] = {100, 0};
    if (visible && i < colorants_.size() && colorants_[i].present) {
      const Application_TPlaneColorant& pc = colorants_[i];
      component->DefColorant(static_cast<int32_t>(i + 1), pc.kind.c_str(), pc.name.c_str(),
                             pc.hasAttributes ? &pc.attributes : nullptr);
      c[0] = static_cast<int32_t>(i + 1);
    }
    component->SetColor(number, c, v);
  }
}

// The definition has to be ended before it is executed and can be flushed only afterwards.
// drawInto_ goes back to the consumer because the component it may point to is released here.
void Application_TSplitInProcessTBAndSpotCS3::FinishForm(ODL_TBase* consumer) {
  if (formComponent_) formComponent_->EndGblDefProc(form_);
  consumer->ExecProc(form_, nullptr);
  consumer->FlushProc(form_);
  form_ = 0;
  formPending_ = false;
  ODL_ConsumerRelease(formComponent_);
  formComponent_ = nullptr;
  drawInto_ = consumer;
}

// r is the request number within instance b. own_ counts requests answered here without the
// consumer, inner_ those repeated to the form without the caller, and extra_ the additional
// instances the form itself asked for. With extra_ at 0, instance 0 is the process pass and
// instance 1 the spot pass; each extra instance moves the spot pass back by one.
int32_t Application_TSplitInProcessTBAndSpotCS3::OfferImage(ODL_TBase* consumer, uint32_t id, const char* name,
                                                            int32_t type, const double m[6], uint32_t planes,
                                                            uint32_t r, uint32_t b, const OfferedDataMode* offered,
                                                            RequestedDataMode* requested, const ImageHints* hints) {
  if (r == 0 && b == 0) {
    own_ = inner_ = extra_ = 0;
    form_ = 0;
    ODL_ConsumerRelease(formComponent_);
    formComponent_ = nullptr;
    alpha_ = offered->alpha != ODL_ALPHA_NONE;
    formPending_ = false;
    split_ = false;
    if (type == ODL_SINGLE_TONE || type == ODL_COPYDOT)
      split_ = alpha_ && Application_FindProcessPlanes(consumer, planes, *offered, map_, colorants_) < planes;
    drawInto_ = consumer;
  } else if (r == 0) {
    // A later instance counts its own requests afresh: the consumer sees its requests from 0.
    own_ = inner_ = 0;
  }
  // Bounds the negotiation, so two sides that never agree end in a refusal instead of an endless
  // exchange.
  if (r > Application_kRequestLimit) return ODL_RefuseImage;
  enum { kSplit, kDropAlpha, kPassOn } path;
  if (!alpha_)
    path = kSplit;
  else if (strip_)
    path = kDropAlpha;
  else if (!split_)
    path = kPassOn;
  else
    path = b != extra_ + 1 ? kSplit : kDropAlpha;
  if (path == kDropAlpha && offered->alpha != ODL_ALPHA_NONE) {
    // The alpha change is requested once, at request 0. If alpha is still offered after that, the
    // image cannot be drawn in this pass.
    if (r != 0) return ODL_RefuseImage;
    ++own_;
    requested->alpha = ODL_ALPHA_NONE;
    return ODL_RequestAlphaPlaneChange;
  }
  if (path == kPassOn || (path == kSplit && !split_) || (path == kDropAlpha && !split_)) {
    drawInto_ = consumer;
    return consumer->ObjectImage(id, name, type, m, planes, r - own_, b, offered, requested, hints);
  }
  const bool spotPass = b == extra_ + 1;
  if (r == own_) {
    if (b == 0) {
      // The placement goes to the consumer before the form is begun. Inside the form the image is
      // offered with the identity matrix, otherwise m would apply twice.
      consumer->Xfrm(m);
      form_ = BeginForm(consumer, "odlduoform", *offered, &formComponent_);
      if (form_ == 0) return ODL_RefuseImage;
    } else if (spotPass && formComponent_) {
      if (alpha_)
        formComponent_->BlendMode(ODL_BM_MULTIPLY);
      else
        formComponent_->OverPrint(1);
    }
  }
  if (!formComponent_) return ODL_RefuseImage;
  drawInto_ = formComponent_;
  DefineFormColorants(formComponent_, planes, *offered, !spotPass);
  static const double kIdentity[6] = {1, 0, 0, 1, 0, 0};
  const uint32_t instance = spotPass ? b - extra_ - 1 : b;
  int32_t a;
  for (;;) {
    // The form must see consecutive request numbers. In a pass where alpha was dropped, r = 1 and
    // own_ = 1 give request 0; after one repeat inner_ is 1, so the next try is request 1.
    a = formComponent_->ObjectImage(id, name, type, kIdentity, planes, inner_ + r - own_, instance, offered, requested,
                                    hints);
    if (a != ODL_RequestPlanesOfInterest || inner_ > Application_kRequestLimit) break;
    // Answered here: the form gets the planes as they are.
    static thread_local std::vector<uint32_t> all;
    // The buffer is static because requested keeps a pointer into it after this call returns. It
    // lists all planes, counted from 1.
    all.resize(planes);
    for (uint32_t i = 0; i < planes; ++i) all[i] = i + 1;
    requested->planesOfInterest = all.data();
    ++inner_;
  }
  // Answers from ODL_RefuseImage up settle the instance; lower ones ask for a further request. An
  // instance the form wants is counted in extra_, and only when it wants none is the spot pass
  // requested. After the spot pass a refusal finishes the form at once, while an accepted image
  // leaves that to EndImage, since its data still has to arrive.
  if (a >= ODL_RefuseImage) {
    if (requested->anotherInstance) {
      ++extra_;
    } else if (!spotPass) {
      requested->anotherInstance = 1;
    } else if (a == ODL_RefuseImage) {
      FinishForm(consumer);
    } else {
      formPending_ = true;
    }
  }
  return a;
}

// The image is ended in the component that accepted it, and only then may the form be closed and
// executed.
void Application_TSplitInProcessTBAndSpotCS3::EndImage(ODL_TBase* consumer) {
  (drawInto_ ? drawInto_ : consumer)->EndObjectImage();
  if (formPending_) FinishForm(consumer);
}

// ---- CS502 ----------------------------------------------------------------------------------

void Application_TSplitInProcessTBAndSpotCS502::DefineSoftMaskColorants(ODL_TBase* component, uint32_t planes,
                                                                        const OfferedDataMode& offered, uint32_t spot) {
  // Shows just the spot plane with the 0-based index spot, as process black, and sets all other
  // colours to None. It also records that plane in currentSpot_, from which FinishSoftMask takes
  // the colorant to fill with.
  component->DefColorant(63, "$technical", "None", nullptr);
  component->DefColorant(64, "process", "Black", nullptr);
  const uint32_t colourPlanes = offered.alpha != ODL_ALPHA_NONE && planes > 0 ? planes - 1 : planes;
  uint32_t seen = 0;
  for (uint32_t i = 0; i < colourPlanes; ++i) {
    const int32_t number = static_cast<int32_t>(offered.colorIndex ? offered.colorIndex[i] : i + 1);
    const bool isSpot = !(i < map_.size() && map_[i] != 0);
    int32_t c[2] = {63, 0};
    const double v[2] = {100, 0};
    // seen advances only on spot planes, because && skips the increment for process planes. With
    // map 1,2,3,4,0,0 and spot 1, plane index 4 raises seen to 1 and index 5 matches.
    if (isSpot && seen++ == spot) {
      c[0] = 64;
      currentSpot_ = i;
    }
    component->SetColor(number, c, v);
  }
}

// Ends the mask definition, installs it on the consumer and fills the image rectangle with 100
// percent of the current spot colorant. The rectangle is in image units, so it relies on the
// placement set by Xfrm in instance 0.
void Application_TSplitInProcessTBAndSpotCS502::FinishSoftMask(ODL_TBase* consumer) {
  if (softMaskComponent_) softMaskComponent_->EndGblDefProc(softMask_);
  SoftMask mask{ODL_SMASK_LUMINOSITY, softMask_, {0, 0, 0, 0}, 0};
  consumer->SetSoftMask(&mask);
  const Application_TPlaneColorant* pc = currentSpot_ < colorants_.size() ? &colorants_[currentSpot_] : nullptr;
  consumer->DefColorant(1, pc ? pc->kind.c_str() : "", pc ? pc->name.c_str() : "",
                        pc && pc->hasAttributes ? &pc->attributes : nullptr);
  const int32_t c[2] = {1, 0};
  const double v[2] = {100, 0};
  consumer->SetColor(1, c, v);
  LineartHints hints{};
  hints.consume = ODL_CONSUME_EO_FILL;
  const int32_t id = consumer->ObjectLineart(0, 0, 0, &hints);
  if (id >= 0) {
    // The six values act as a matrix applied to the unit square. For 200 columns and 100 rows the
    // corners are (0,0), (200,0), (200,100) and (0,100).
    const double* r = rectangle_;
    consumer->Moveto(r[4], r[5]);
    consumer->Lineto(r[0] + r[4], r[1] + r[5]);
    consumer->Lineto(r[0] + r[2] + r[4], r[1] + r[3] + r[5]);
    consumer->Lineto(r[2] + r[4], r[3] + r[5]);
    consumer->ClosePath();
    consumer->Render(ODL_EO_FILL);
    if (id > 0) consumer->FlushObject(ODL_OBJ_LINEART, static_cast<uint32_t>(id));
  }
  // The mask is removed before its definition is flushed; left installed, it would also affect
  // whatever is drawn next.
  consumer->SetSoftMask(nullptr);
  consumer->FlushProc(softMask_);
  softMask_ = 0;
  softMaskPending_ = false;
  ODL_ConsumerRelease(softMaskComponent_);
  softMaskComponent_ = nullptr;
}

int32_t Application_TSplitInProcessTBAndSpotCS502::OfferImage(ODL_TBase* consumer, uint32_t id, const char* name,
                                                              int32_t type, const double m[6], uint32_t planes,
                                                              uint32_t r, uint32_t b, const OfferedDataMode* offered,
                                                              RequestedDataMode* requested, const ImageHints* hints) {
  if (r == 0 && b == 0) {
    own_ = inner_ = extra_ = 0;
    form_ = softMask_ = 0;
    ODL_ConsumerRelease(formComponent_);
    ODL_ConsumerRelease(softMaskComponent_);
    formComponent_ = softMaskComponent_ = nullptr;
    alpha_ = offered->alpha != ODL_ALPHA_NONE;
    formPending_ = softMaskPending_ = false;
    split_ = false;
    spotPlanes_ = spotsStarted_ = 0;
    if (type == ODL_SINGLE_TONE || type == ODL_COPYDOT) {
      const uint32_t process = Application_FindProcessPlanes(consumer, planes, *offered, map_, colorants_);
      split_ = alpha_ && process < planes;
      // The number of spot passes to come: 7 planes with a process part of 5, alpha included,
      // leave 2.
      if (split_) spotPlanes_ = planes - process;
    }
    drawInto_ = consumer;
  } else if (r == 0) {
    // A later instance counts its own requests afresh: the consumer sees its requests from 0.
    own_ = inner_ = 0;
  }
  if (r > Application_kRequestLimit) return ODL_RefuseImage;
  // spotsStarted_ is raised when a pass is requested, before its first offer arrives. With two
  // spots and no extra instances, instance 1 meets spotsStarted_ = 1 and instance 2 meets 2.
  const bool spotTurn = spotsStarted_ >= 1 && b == spotsStarted_ + extra_;
  const bool dropAlpha = alpha_ && split_ && spotTurn;
  if (dropAlpha && offered->alpha != ODL_ALPHA_NONE) {
    if (r != 0) return ODL_RefuseImage;
    ++own_;
    requested->alpha = ODL_ALPHA_NONE;
    return ODL_RequestAlphaPlaneChange;
  }
  if (!split_) {
    drawInto_ = consumer;
    return consumer->ObjectImage(id, name, type, m, planes, r - own_, b, offered, requested, hints);
  }
  if (r == own_) {
    if (b == 0) {
      consumer->Xfrm(m);
      form_ = BeginForm(consumer, "odlduoform", *offered, &formComponent_);
      if (form_ == 0) return ODL_RefuseImage;
    } else if (spotTurn && formComponent_) {
      const double rect[6] = {double(offered->columns), 0, 0, double(offered->rows), 0, 0};
      std::memcpy(rectangle_, rect, sizeof rectangle_);
      formComponent_->BlendMode(ODL_BM_MULTIPLY);
      softMask_ = BeginForm(consumer, "odlduosoftmask", *offered, &softMaskComponent_);
      if (softMask_ == 0) return ODL_RefuseImage;
      softMaskPending_ = true;
    }
  }
  if (!formComponent_) return ODL_RefuseImage;
  drawInto_ = formComponent_;
  if (spotsStarted_ == 0)
    DefineFormColorants(formComponent_, planes, *offered, true);
  else
    DefineSoftMaskColorants(formComponent_, planes, *offered, spotsStarted_ - 1);
  static const double kIdentity[6] = {1, 0, 0, 1, 0, 0};
  const uint32_t instance = spotsStarted_ == 0 ? b : b - extra_ - spotsStarted_;
  int32_t a;
  for (;;) {
    a = formComponent_->ObjectImage(id, name, type, kIdentity, planes, inner_ + r - own_, instance, offered, requested,
                                    hints);
    if (a != ODL_RequestPlanesOfInterest || inner_ > Application_kRequestLimit) break;
    static thread_local std::vector<uint32_t> all;
    all.resize(planes);
    for (uint32_t i = 0; i < planes; ++i) all[i] = i + 1;
    requested->planesOfInterest = all.data();
    ++inner_;
  }
  if (a >= ODL_RefuseImage) {
    if (requested->anotherInstance) {
      ++extra_;
    } else if (b < spotPlanes_ + extra_) {
      if (a == ODL_RefuseImage && softMaskPending_) FinishSoftMask(consumer);
      requested->anotherInstance = 1;
      ++spotsStarted_;
    } else if (a == ODL_RefuseImage) {
      if (softMaskPending_) FinishSoftMask(consumer);
      FinishForm(consumer);
    } else {
      softMaskPending_ = true;
      if (b == spotPlanes_ + extra_) formPending_ = true;
    }
  }
  return a;
}

void Application_TSplitInProcessTBAndSpotCS502::EndImage(ODL_TBase* consumer) {
  (formComponent_ ? formComponent_ : consumer)->EndObjectImage();
  // The mask is finished after every accepted spot pass, but formPending_ is set only by the last
  // one, so the form stays open between passes. The last spot fill therefore reaches the consumer
  // before the form is executed.
  if (softMaskPending_) FinishSoftMask(consumer);
  if (formPending_) FinishForm(consumer);
}
