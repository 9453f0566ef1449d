// Private images of normalised PDFs: a form whose private data names an image file and the
// colours of its planes. The colours are defined on the consumer (colorants with their ticket
// attributes, halftones, simulations, one colour per plane), the image is read by the image-file
// producer through the image check pipe into the form's box, and a missing image falls back on
// the form's own content (its preview) when that is wanted.
#include "odlppdf_private.h"

#include <cstring>
#include <string>
#include <vector>

#include "odl/odl_imagecheckpipeclass.h"
#include "odlppdf_colorspace.h"
#include "odlppdf_utils.h"
#include "odlppdf_zrm.h"

namespace {

// Renders the image named in a form's private data, with its own colorants, colours and halftones.
// ODLPPDF_PrivateImage makes a short-lived handler whose PrivateImage first defines one colour per
// entry of the Colors array and then has PlaceImage run the image file through the check pipe into
// the consumer. The colours must come first, since the image's planes are painted in them. The
// handler carries the colorant count and the list of halftone ids through these steps and flushes
// the halftones at the end. Reading a halftone dictionary is kept apart from defining it on the
// consumer.
constexpr const char* kModule = "odlppdf_private";

// Looks a key up in a dictionary or in a stream's dictionary; for other objects the result is a
// default CosObj, so lookups can be nested without a test between them.
CosObj Get(CosObj dict, const char* key) {
  if (wpdf::CosObjGetType(dict) == CosStream) dict = wpdf::CosStreamDict(dict);
  return wpdf::CosObjGetType(dict) == CosDict ? wpdf::CosDictGet(dict, wpdf::ASAtomFromString(key)) : CosObj();
}
// Null for anything but a name, which callers use as their type test.
const char* NameOf(CosObj o) {
  return wpdf::CosObjGetType(o) == CosName ? wpdf::ASAtomGetString(wpdf::CosNameValue(o)) : nullptr;
}
bool IsNumber(CosObj o) {
  const CosType t = wpdf::CosObjGetType(o);
  return t == CosInteger || t == CosFixed;
}

void SetInt(ODLP_TBase* p, const char* name, int32_t v) { p->SetOption(name, &v, ODL_TYPE_INT); }
void SetBool(ODLP_TBase* p, const char* name, bool v) {
  // The boolean option is passed by address as a 32-bit integer, so the bool is widened first.
  const int32_t b = v ? 1 : 0;
  p->SetOption(name, &b, ODL_TYPE_BOOLEAN);
}

}  // namespace

FormHandler_t::FormHandler_t(Job_t* job, ODL_TBase* consumer, ColorState_t* colors, CosObj form)
    : job_(job), producer_(job->Producer), consumer_(consumer), colors_(colors), form_(form) {}

// PrivateImage has normally emptied the list by now and this does nothing. Exceptions are held
// back because a destructor must not let them out.
FormHandler_t::~FormHandler_t() {
  try {
    FlushHalftones();
  } catch (...) {
  }
}

// Defines the colours of the planes; false (after FORMPRIV's cause) when an entry is malformed.
bool FormHandler_t::DefineColors(CosObj colors) {
  colors_->Reset();
  // Ink attributes are looked up for ticket jobs, but not while a soft mask is being drawn.
  lookups_ = job_->UseJobTicket && producer_->SoftMaskDepth() == 0;
  const ASInt32 n = wpdf::CosArrayLength(colors);
  for (ASInt32 i = 0; i < n; ++i) {
    CosObj entry = wpdf::CosArrayGet(colors, i);
    if (wpdf::CosObjGetType(entry) != CosArray || wpdf::CosArrayLength(entry) < 1) return false;
    // Colour numbers start at 1, so the first entry of the array defines colour 1. When an entry
    // fails, the colours before it stay defined and the caller gives the image up.
    if (!DefineEntry(entry, i + 1)) return false;
  }
  return true;
}

void FormHandler_t::FlushHalftones() {
  // Ids of 0 stand for halftones that could not be defined. Clearing the list makes a second call
  // harmless.
  for (uint32_t id : halftones_)
    if (id) consumer_->FlushHalftone(id);
  halftones_.clear();
}

// A new colorant id, refused beyond the halftone table's 256 entries.
bool FormHandler_t::NewColorant(int32_t* id) {
  // The count runs over the entries of the whole image: a DeviceCMYK entry takes ids 1 to 4 and a
  // Separation after it takes 5. Ids start at 1, which leaves 0 free as an end mark.
  if (colorants_ >= kPrivateImageMaxColorants) {
    producer_->Report(kModule, __LINE__, 3, "FORMPRIVCOLORANTS",
                      "Private image defines more than %d colorants; the image is not rendered.",
                      kPrivateImageMaxColorants);
    return false;
  }
  *id = ++colorants_;
  return true;
}

void FormHandler_t::Colorant(int32_t id, const std::string& book, const std::string& name) {
  ColorantAttributes a{0, 0};
  if (lookups_) {
    JobInkKind_t kind;
    // A count of 0 warns and the colorant is defined with zero attributes; 2 or more warns and
    // uses the first ink's. Outside ticket lookups a null pointer is passed in place of
    // attributes.
    const int32_t found = job_->Inks.GetInkKind(name, book, &kind);
    if (found == 0)
      producer_->Report(kModule, __LINE__, 2, "INKNOTFOUND", "Ink <%s> is not found in the XMP", name.c_str());
    else if (found >= 2)
      producer_->Report(kModule, __LINE__, 2, "MORETHANONE",
                        "Ink <%s> is found in XMP InkList more than one time. First one is used.", name.c_str());
    if (found > 0) a = ColorantAttributes{kind.opacity, kind.kind};
    consumer_->DefColorant(id, book.c_str(), name.c_str(), &a);
  } else {
    consumer_->DefColorant(id, book.c_str(), name.c_str(), nullptr);
  }
}

void FormHandler_t::Halftone(int32_t colorant, CosObj halftone) {
  // Screens and sampled screens are dictionaries; threshold arrays (type 16) are streams.
  const CosType type = wpdf::CosObjGetType(halftone);
  // A colorant without an entry in the halftone dictionary ends here and gets no halftone of its
  // own.
  if (type != CosDict && type != CosStream) return;
  const uint32_t id = ODLPPDF_DefineFormHalftone(producer_, consumer_, halftone);
  // The id is recorded before it is attached, so it is flushed even if attaching it throws.
  halftones_.push_back(id);
  if (id) consumer_->DefHalftone(colorant, id);
}

bool FormHandler_t::DefineEntry(CosObj entry, int32_t number) {
  const ASInt32 n = wpdf::CosArrayLength(entry);
  CosObj space = wpdf::CosArrayGet(entry, 0);
  CosObj last = wpdf::CosArrayGet(entry, n - 1);
  // An entry is a colour space, then numbers, then optionally a dictionary of halftones keyed by
  // colorant name. With a single element, last is the space itself, hence the test on n.
  const bool hasHalftones = n > 1 && wpdf::CosObjGetType(last) == CosDict;
  std::vector<int32_t> ids;
  const char* family = NameOf(space);
  bool gray = false;
  if (family &&
      (!std::strcmp(family, "DeviceCMYK") || !std::strcmp(family, "DeviceGray") || !std::strcmp(family, "DeviceRGB"))) {
    const bool rgb = !std::strcmp(family, "DeviceRGB");
    gray = !std::strcmp(family, "DeviceGray");
    static const char* const kCMYK[4] = {"Cyan", "Magenta", "Yellow", "Black"};
    static const char* const kRGB[3] = {"Red", "Green", "Blue"};
    // DeviceGray defines the four process colorants just like DeviceCMYK; its one value is moved
    // to black further down.
    for (int i = 0; i < (rgb ? 3 : 4); ++i) {
      int32_t id = 0;
      if (!NewColorant(&id)) return false;
      const char* name = rgb ? kRGB[i] : kCMYK[i];
      Colorant(id, rgb ? "$display" : "process", name);
      ids.push_back(id);
      if (hasHalftones) Halftone(id, wpdf::CosDictGet(last, wpdf::ASAtomFromString(name)));
    }
  } else if (wpdf::CosObjGetType(space) == CosArray && wpdf::CosArrayLength(space) >= 4 &&
             NameOf(wpdf::CosArrayGet(space, 0))) {
    // The length test above guarantees the alternate space and the tint transform at places 2 and
    // 3, and the name test keeps a null out of this string.
    const std::string f = NameOf(wpdf::CosArrayGet(space, 0));
    std::vector<ASAtom> names;
    if (f == "Separation") {
      const char* name = NameOf(wpdf::CosArrayGet(space, 1));
      if (!name) return false;
      names.push_back(wpdf::ASAtomFromString(name));
    } else if (f == "DeviceN") {
      CosObj list = wpdf::CosArrayGet(space, 1);
      if (wpdf::CosObjGetType(list) != CosArray) return false;
      for (ASInt32 k = 0; k < wpdf::CosArrayLength(list); ++k) {
        const char* name = NameOf(wpdf::CosArrayGet(list, k));
        if (!name) return false;
        names.push_back(wpdf::ASAtomFromString(name));
      }
    } else {
      return false;
    }
    for (size_t k = 0; k < names.size(); ++k) {
      int32_t id = 0;
      if (!NewColorant(&id)) return false;
      std::string book, ink;
      job_->Inks.Lookup(producer_, names[k], &book, &ink, job_->UseJobTicket);
      Colorant(id, book, ink);
      ids.push_back(id);
      // An empty book means the lookup did not place the ink in one, so its appearance is derived
      // from the alternate space.
      if (book.empty()) {
        // Full tint of this ink alone: for the second of three inks the vector is 0, 1, 0.
        std::vector<double> tints(names.size(), 0.0);
        tints[k] = 1.0;
        // A failed simulation is reported but does not spoil the entry; the colorant stays defined
        // without one.
        if (!DefineSimulation(id, wpdf::CosArrayGet(space, 2), wpdf::CosArrayGet(space, 3), tints))
          producer_->Report(kModule, __LINE__, 2, "SIMFAILED", "Can't simulate unknown ink <%s>", ink.c_str());
      }
      // Halftones are looked up under the name written in the PDF, which may differ from the ink
      // name the lookup returned.
      const char* raw = wpdf::ASAtomGetString(names[k]);
      if (hasHalftones) Halftone(id, wpdf::CosDictGet(last, wpdf::ASAtomFromString(raw ? raw : "")));
    }
  } else {
    return false;
  }
  // The colour: the numbers after the space, in percent.
  std::vector<double> values;
  for (ASInt32 k = 1; k < n; ++k) {
    CosObj v = wpdf::CosArrayGet(entry, k);
    // The first element that is no number ends the colour, which also keeps the halftone
    // dictionary out of it.
    if (!IsNumber(v)) break;
    values.push_back(wpdf::CosFloatValue(v) * 100);
  }
  if (gray) {
    // Gray is additive and black subtractive: 0.3 arrives as 30 percent and becomes 70 percent
    // black. Without a value the colour is full black.
    const double k = values.empty() ? 100 : 100 - values[0];
    values = {0, 0, 0, k};
  }
  // Makes the values match the ids one to one: missing ones become 0, surplus ones are dropped. It
  // has to come before the 0 that ends the id list is added, as that has no value.
  values.resize(ids.size(), 0.0);
  ids.push_back(0);
  consumer_->SetColor(number, ids.data(), values.data());
  return true;
}

bool FormHandler_t::DefineSimulation(int32_t id, CosObj alternate, CosObj transform, const std::vector<double>& tints) {
  const char* family = NameOf(alternate);
  // The alternate space must be one of the three device names; one given as an array, such as
  // ICCBased, cannot be simulated here.
  if (!family) return false;
  const std::string f = family;
  std::vector<const char*> names;
  const char* book = "process";
  if (f == "DeviceCMYK")
    names = {"Cyan", "Magenta", "Yellow", "Black"};
  else if (f == "DeviceRGB")
    names = {"Red", "Green", "Blue"}, book = "$display";
  else if (f == "DeviceGray")
    names = {"Black"};
  else
    return false;
  std::unique_ptr<ZRMFunction> fn(ZRMFunction_FromCos(transform));
  // The dimensions must match exactly, because Evaluate reads one tint per input and the loop
  // below takes one output per process colorant.
  if (!fn || fn->GetInputDimension() != static_cast<int>(tints.size()) ||
      fn->GetOutputDimension() != static_cast<int>(names.size()))
    return false;
  double out[ZRMFunction::kMaxDimension] = {};
  try {
    fn->Evaluate(tints.data(), out);
  } catch (const std::exception&) {
    return false;
  }
  std::vector<double> values;
  // Results are scaled to percent. Gray is turned into black, so an output of 0.25 becomes 75.
  for (size_t i = 0; i < names.size(); ++i) values.push_back((f == "DeviceGray" ? 1 - out[i] : out[i]) * 100);
  // The null ends the name list for the consumer. It is added after the loop, which counts on the
  // names and the outputs being equal in number.
  names.push_back(nullptr);
  consumer_->DefColorantSimulation(id, book, names.data(), values.data());
  return true;
}

// Reads the image file into the consumer, the unit square filling the form's box.
void FormHandler_t::PlaceImage(CosObj file, bool type4, bool ignoreAlpha, int32_t planes) {
  Job_t* job = job_;
  ODL_TBase* consumer = consumer_;
  CosObj form = form_;
  ODLP_TPDF* producer = job->Producer;
  std::string path;
  const int32_t found = ODLPPDF_ResolveFileSpec(producer, &path, file);
  // The result decides how the form ends: -2 reports an error and throws, 0 throws the code that
  // asks for the preview, -1 draws nothing, and other values go on to the image.
  if (found == -2) {
    producer->Report(kModule, __LINE__, 3, "NOFILE", "Image file <%s> not found", path.c_str());
    throw WPDFLibException(kPDFErrorReported);
  }
  if (found == 0) {
    producer->Report(kModule, __LINE__, 3, "ACCNOFILE", "Image file <%s> not found. Preview image is used instead.",
                     path.c_str());
    throw WPDFLibException(kPDFErrorPrivatePreview);
  }
  if (found == -1) return;  // skipped: the form draws nothing
  ODLP_TBase* acquire = job->AcquireProducer();
  if (!acquire) {
    producer->Report(kModule, __LINE__, 4, "NOACQ", "Failed to create Acquire ODL Producer instance");
    producer->Abort(2);
    producer->CheckAbort(0);
    return;
  }
  // The producer's reference is dropped on each way out from here, including an exception from
  // Run.
  struct Drop {
    ODLP_TBase* p;
    ~Drop() { ODL_ObjectRelease(p); }
  } drop{acquire};
  acquire->SetOption("FILE", path.c_str(), ODL_TYPE_TEXT2);
  SetBool(acquire, "EMBEDDED", true);
  SetBool(acquire, "IGNOREIMGSIZE", true);
  SetInt(acquire, "REFPOINT", 0);
  SetBool(acquire, "MASK", false);
  SetInt(acquire, "TYPE", type4 ? 4 : -1);
  // In a ticket job of normalisation 1, an image inside a soft mask has its data type inverted and
  // its alpha ignored, whatever the Alpha entry says.
  const bool softMasked = job->UseJobTicket && job->NormalizedMajor == 1 && producer->SoftMaskDepth() > 0;
  SetBool(acquire, "INVERTDATATYPE", softMasked);
  SetBool(acquire, "IGNOREALPHA", softMasked || ignoreAlpha);
  SetInt(acquire, "SKIPCC", 2);
  double box[4] = {0, 0, 1, 1};
  ODLPPDF_ReadRect(Get(form, "BBox"), box);
  // The saved state is restored on each of the ways out below: no check pipe, an exception from
  // Run, and normal completion.
  consumer->GstateSave();
  // The box is in the form's space: its Matrix first (files normally have none).
  double matrix[6];
  if (ODLPPDF_ReadMatrix(Get(form, "Matrix"), matrix) && !ODLPPDF_MatrixIsIdentity(matrix)) consumer->Xfrm(matrix);
  // Moving first and then scaling puts the unit square on the box: for 10 20 110 70 it is moved by
  // 10, 20 and scaled by 100, 50, so its corner 1, 1 lands on 110, 70.
  consumer->Translate(box[0], box[1]);
  consumer->Scale(box[2] - box[0], box[3] - box[1]);
  ODL_TPipeImageCheck* check = job->ImageCheckPipe();
  if (!check) {
    // Restored before the abort, since CheckAbort may not return.
    consumer->GstateRestore();
    producer->Report(kModule, __LINE__, 4, "NOIMGCH", "Failed to create ImageCheck ODL Pipe instance");
    producer->Abort(2);
    producer->CheckAbort(0);
    return;
  }
  check->Option("PLANE", &planes, ODL_TYPE_INT);
  // The pipe is linked to the consumer just for this run, so images pass through it on their way.
  // The plane count is set beforehand.
  check->Link(ODL_ConsumerAddRef(consumer));
  try {
    acquire->Run(ODL_ConsumerAddRef(check));
  } catch (...) {
    // Unlinking comes before the release, so that a check pipe that lives on with the job does not
    // keep this consumer. The same steps follow a normal run.
    check->Link(nullptr);
    ODL_ConsumerRelease(check);
    consumer->GstateRestore();
    throw;
  }
  check->Link(nullptr);
  ODL_ConsumerRelease(check);
  consumer->GstateRestore();
}

void FormHandler_t::PrivateImage(CosObj priv) {
  CosObj list = Get(priv, "Colors");
  // The halftones defined for the image are given back however the image ends.
  struct Flush {
    // Being a local object, it runs after PlaceImage has finished, when the image no longer needs
    // the halftones.
    FormHandler_t& h;
    ~Flush() { h.FlushHalftones(); }
  } flush{*this};
  // Without a Colors array no colours are defined here and the image counts as one plane.
  int32_t planes = 1;
  if (wpdf::CosObjGetType(list) == CosArray) {
    if (!DefineColors(list)) {
      producer_->Report(kModule, __LINE__, 3, "FORMPRIV", "coudn't render image in private info.");
      return;
    }
    // One plane per entry, which equals the highest colour number given out by DefineColors.
    planes = wpdf::CosArrayLength(list);
  }
  CosObj cd = Get(priv, "VornPNCD"), alpha = Get(priv, "Alpha");
  const bool type4 = wpdf::CosObjGetType(cd) == CosBoolean && wpdf::CosBooleanValue(cd);
  // Alpha is ignored only when the entry is present and false; a missing entry or one of another
  // type keeps it.
  const bool ignoreAlpha = wpdf::CosObjGetType(alpha) == CosBoolean && !wpdf::CosBooleanValue(alpha);
  PlaceImage(Get(priv, "F"), type4, ignoreAlpha, planes);
}

void ODLPPDF_PrivateImage(Job_t* job, ODL_TBase* consumer, ColorState_t* colors, CosObj form, CosObj priv) {
  // The handler is a temporary, destroyed at the end of this statement even if the image throws.
  FormHandler_t(job, consumer, colors, form).PrivateImage(priv);
}

bool ODLPPDF_ReadFormHalftone(CosObj halftone, FormHalftone_t* out) {
  *out = FormHalftone_t{};
  CosObj type = Get(halftone, "HalftoneType");
  if (wpdf::CosObjGetType(type) != CosInteger) return false;
  const int32_t t = wpdf::CosIntegerValue(type);
  if (t == 1) {
    if (!CosGetNumber(halftone, "Frequency", nullptr, &out->Frequency) ||
        !CosGetNumber(halftone, "Angle", nullptr, &out->Angle))
      return false;
    // This name takes precedence over SpotFunction. "None" still counts as a dot shape but leaves
    // Name empty, which the defining function passes on as a null name.
    if (const char* dsn = NameOf(Get(halftone, "VornPNDSN"))) {
      out->Kind = FormHalftone_t::Screen;
      out->DotShape = true;
      out->Name = std::strcmp(dsn, "None") ? dsn : "";
      return true;
    }
    CosObj spot = Get(halftone, "SpotFunction");
    if (const char* name = NameOf(spot)) {
      out->Kind = FormHalftone_t::Screen;
      out->Name = name;
      return true;
    }
    std::vector<int32_t> size;
    CosObj bits = Get(spot, "BitsPerSample"), ft = Get(spot, "FunctionType");
    // A spot function that is no name must be a sampled one (FunctionType 0) with two inputs and
    // 16 bits per sample. The limit of 4096 per side bounds the data at 4096 * 4096 * 2 =
    // 33,554,432 bytes.
    if (wpdf::CosObjGetType(spot) != CosStream || wpdf::CosObjGetType(ft) != CosInteger ||
        wpdf::CosIntegerValue(ft) != 0 || wpdf::CosObjGetType(bits) != CosInteger ||
        wpdf::CosIntegerValue(bits) != 16 || !CosIntegerArray(Get(spot, "Size"), &size) || size.size() != 2 ||
        size[0] < 1 || size[1] < 1 || size[0] > 4096 || size[1] > 4096)
      return false;
    std::vector<char> data;
    const size_t w = static_cast<size_t>(size[0]), h = static_cast<size_t>(size[1]);
    // Too little data is refused, because the loop below indexes up to w * h * 2 without further
    // tests; extra bytes are ignored.
    if (ODLPPDF_ReadStream(spot, 0, &data) < 0 || data.size() < w * h * 2) return false;
    out->Samples.resize(w * h);
    // Rows from the last one of the stream.
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x) {
        // For 2 by 3 samples, x = 1, y = 0 gives ((3 - 1 - 0) * 2 + 1) * 2 = 10, the last sample
        // of the stream. The high byte comes first, and the casts to unsigned char prevent sign
        // extension from 0x80 upwards.
        const size_t at = ((h - 1 - y) * w + x) * 2;
        out->Samples[y * w + x] = static_cast<uint16_t>((static_cast<unsigned char>(data[at]) << 8) |
                                                        static_cast<unsigned char>(data[at + 1]));
      }
    out->Kind = FormHalftone_t::Sampled;
    out->Width = static_cast<uint32_t>(w);
    out->Height = static_cast<uint32_t>(h);
    return true;
  }
  if (t == 16) {
    int32_t dims[4] = {0, 0, 0, 0};
    const char* keys[4] = {"Width", "Height", "Width2", "Height2"};
    // Type 16 may describe one or two rectangles; missing keys stay 0, so without the second pair
    // its area adds nothing.
    for (int i = 0; i < 4; ++i) {
      CosObj v = Get(halftone, keys[i]);
      if (wpdf::CosObjGetType(v) == CosInteger) dims[i] = wpdf::CosIntegerValue(v);
      if (dims[i] < 0 || dims[i] > 4096) return false;
    }
    // Samples of both rectangles lie one after the other: 16 by 16 and 8 by 8 make 256 + 64 = 320
    // samples, or 640 bytes. A total of 0 is refused below.
    const size_t count = static_cast<size_t>(dims[0]) * static_cast<size_t>(dims[1]) +
                         static_cast<size_t>(dims[2]) * static_cast<size_t>(dims[3]);
    std::vector<char> data;
    if (count == 0 || ODLPPDF_ReadStream(halftone, 0, &data) < 0 || data.size() < count * 2) return false;
    out->Samples.resize(count);
    // Unlike the sampled spot function, the thresholds keep the order of the stream.
    for (size_t i = 0; i < count; ++i)
      out->Samples[i] = static_cast<uint16_t>((static_cast<unsigned char>(data[2 * i]) << 8) |
                                              static_cast<unsigned char>(data[2 * i + 1]));
    out->Kind = FormHalftone_t::Thresholds;
    out->Width = static_cast<uint32_t>(dims[0]);
    out->Height = static_cast<uint32_t>(dims[1]);
    out->Width2 = static_cast<uint32_t>(dims[2]);
    out->Height2 = static_cast<uint32_t>(dims[3]);
    return true;
  }
  return false;
}

uint32_t ODLPPDF_DefineFormHalftone(ODLP_TPDF* producer, ODL_TBase* consumer, CosObj halftone) {
  (void)producer;
  FormHalftone_t h;
  // A halftone that cannot be read gives 0, and the caller then leaves the colorant without one.
  if (!ODLPPDF_ReadFormHalftone(halftone, &h)) return 0;
  switch (h.Kind) {
    case FormHalftone_t::Screen:
      return consumer->GblDefScreen(h.Name.empty() ? nullptr : h.Name.c_str(), h.Frequency, h.Angle, nullptr);
    case FormHalftone_t::Sampled:
      return consumer->GblDefSampledScreen(h.Frequency, h.Angle, 0, h.Width, h.Height, h.Samples.data());
    case FormHalftone_t::Thresholds:
      return consumer->GblDefThresholds(h.Width, h.Height, h.Width2, h.Height2, h.Samples.data());
    default:
      return 0;
  }
}
