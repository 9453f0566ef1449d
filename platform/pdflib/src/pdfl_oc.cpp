// Optional content over the document's Cos objects.
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "pdfl_internal.h"
#include "pdflib/pdfl_limits.h"
#include "pdflib/pdoc.h"

using namespace pdfl;

struct PDOCContextRec {
  std::map<std::pair<int, int>, bool> state;  // groups by object number
  std::set<std::pair<int, int>> locked;
};

namespace {

constexpr int kMaxExpressionDepth = kPDFL_MaxExpressionDepth;

std::pair<int, int> Id(QPDFObjectHandle h) { return {h.getObjectID(), h.getGeneration()}; }

void Mark(QPDFObjectHandle list, std::map<std::pair<int, int>, bool>& state, bool on) {
  if (!list.isArray()) return;
  for (QPDFObjectHandle g : list.getArrayAsVector())
    if (g.isIndirect()) state[Id(g)] = on;
}

// Whether the array holds the name.
bool Lists(QPDFObjectHandle array, const char* name) {
  if (!array.isArray()) return false;
  for (QPDFObjectHandle e : array.getArrayAsVector())
    if (e.isName() && e.getName() == name) return true;
  return false;
}

// The contexts of the open documents (each document is used by one thread at a time).
std::mutex gContextsMutex;
std::map<PDDocRec*, std::unique_ptr<PDOCContextRec>>& Contexts() {
  static std::map<PDDocRec*, std::unique_ptr<PDOCContextRec>> contexts;
  return contexts;
}

bool GroupOn(PDOCContextRec* ctx, QPDFObjectHandle g) {
  auto it = ctx->state.find(Id(g));
  return it == ctx->state.end() ? true : it->second;
}

bool Visible(PDOCContextRec* ctx, QPDFObjectHandle oc, int depth) {
  if (depth > kMaxExpressionDepth) Raise(ErrorCode(kSysCos, kErrTooDeep));
  if (oc.isArray()) {  // a visibility expression: [/And|/Or|/Not operands...]
    if (oc.getArrayNItems() < 1 || !oc.getArrayItem(0).isName()) return true;
    const std::string op = oc.getArrayItem(0).getName();
    std::vector<bool> values;
    for (int i = 1; i < oc.getArrayNItems(); ++i) values.push_back(Visible(ctx, oc.getArrayItem(i), depth + 1));
    if (op == "/Not") return values.empty() ? true : !values[0];
    bool all = true, any = false;
    for (bool v : values) all = all && v, any = any || v;
    return op == "/And" ? all : op == "/Or" ? any : true;
  }
  if (!oc.isDictionary()) return true;
  QPDFObjectHandle type = oc.getKey("/Type");
  if (type.isName() && type.getName() == "/OCG") return GroupOn(ctx, oc);
  if (!type.isName() || type.getName() != "/OCMD") return true;
  QPDFObjectHandle ve = oc.getKey("/VE");
  if (ve.isArray()) return Visible(ctx, ve, depth + 1);
  QPDFObjectHandle ocgs = oc.getKey("/OCGs");
  std::vector<QPDFObjectHandle> groups;
  if (ocgs.isDictionary())
    groups.push_back(ocgs);
  else if (ocgs.isArray())
    groups = ocgs.getArrayAsVector();
  if (groups.empty()) return true;
  QPDFObjectHandle p = oc.getKey("/P");
  const std::string policy = p.isName() ? p.getName() : "/AnyOn";
  bool all = true, any = false;
  for (QPDFObjectHandle g : groups) {
    if (!g.isDictionary()) continue;
    const bool on = GroupOn(ctx, g);
    all = all && on, any = any || on;
  }
  if (policy == "/AllOn") return all;
  if (policy == "/AnyOff") return !all;
  if (policy == "/AllOff") return !any;
  return any;
}

}  // namespace

PDOCContext PDDocGetOCContext(PDDoc doc) {
  PDFL_TRY
  if (!doc || !doc->opened) Raise(ErrorCode(kSysDoc, kErrBadArgument));
  std::lock_guard lock(gContextsMutex);
  auto& slot = Contexts()[doc];
  if (!slot) {
    slot = std::make_unique<PDOCContextRec>();
    doc->onClose.push_back([doc] {
      std::lock_guard inner(gContextsMutex);
      Contexts().erase(doc);
    });
    QPDFObjectHandle props = doc->qpdf->getRoot().getKey("/OCProperties");
    QPDFObjectHandle d = props.isDictionary() ? props.getKey("/D") : QPDFObjectHandle::newNull();
    if (d.isDictionary()) {
      QPDFObjectHandle base = d.getKey("/BaseState");
      if (base.isName() && base.getName() == "/OFF") Mark(props.getKey("/OCGs"), slot->state, false);
      Mark(d.getKey("/ON"), slot->state, true);
      Mark(d.getKey("/OFF"), slot->state, false);
      // The document is read to be printed: the configuration's auto state for the Print
      // event sets the groups it names by their print usage.
      QPDFObjectHandle as = d.getKey("/AS");
      if (as.isArray())
        for (QPDFObjectHandle u : as.getArrayAsVector()) {
          if (!u.isDictionary() || !u.getKey("/Event").isName() || u.getKey("/Event").getName() != "/Print") continue;
          if (!Lists(u.getKey("/Category"), "/Print")) continue;
          QPDFObjectHandle groups = u.getKey("/OCGs");
          if (!groups.isArray()) continue;
          for (QPDFObjectHandle g : groups.getArrayAsVector()) {
            if (!g.isIndirect() || !g.isDictionary()) continue;
            QPDFObjectHandle usage = g.getKey("/Usage");
            QPDFObjectHandle print = usage.isDictionary() ? usage.getKey("/Print") : QPDFObjectHandle::newNull();
            QPDFObjectHandle state = print.isDictionary() ? print.getKey("/PrintState") : QPDFObjectHandle::newNull();
            if (state.isName() && (state.getName() == "/ON" || state.getName() == "/OFF"))
              slot->state[Id(g)] = state.getName() == "/ON";
          }
        }
      QPDFObjectHandle locked = d.getKey("/Locked");
      if (locked.isArray())
        for (QPDFObjectHandle g : locked.getArrayAsVector())
          if (g.isIndirect()) slot->locked.insert(Id(g));
    }
  }
  return slot.get();
  PDFL_CATCH
}

bool PDDocEnumOCGs(PDDoc doc, bool (*proc)(PDOCG, void*), void* data) {
  PDFL_TRY
  if (!doc || !doc->opened) Raise(ErrorCode(kSysDoc, kErrBadArgument));
  QPDFObjectHandle props = doc->qpdf->getRoot().getKey("/OCProperties");
  QPDFObjectHandle ocgs = props.isDictionary() ? props.getKey("/OCGs") : QPDFObjectHandle::newNull();
  if (!ocgs.isArray()) return true;
  for (QPDFObjectHandle g : ocgs.getArrayAsVector())
    if (g.isDictionary() && !proc(Wrap(g, doc), data)) return false;
  return true;
  PDFL_CATCH
}

ASText PDOCGGetName(PDOCG ocg) {
  PDFL_TRY
  RequireType(ocg, CosDict);
  QPDFObjectHandle n = H(ocg).getKey("/Name");
  if (!n.isString()) return ASTextNew();
  const std::string raw = n.getStringValue();
  return ASTextFromPDText(raw.data(), static_cast<ASInt32>(std::min<std::size_t>(raw.size(), INT32_MAX)));
  PDFL_CATCH
}

bool PDOCGGetCurrentState(PDOCG ocg, PDOCContext ctx) {
  PDFL_TRY
  if (!ctx) Raise(ErrorCode(kSysCos, kErrBadArgument));
  RequireType(ocg, CosDict);
  return GroupOn(ctx, H(ocg));
  PDFL_CATCH
}

void PDOCGSetCurrentState(PDOCG ocg, PDOCContext ctx, bool on) {
  PDFL_TRY
  if (!ctx) Raise(ErrorCode(kSysCos, kErrBadArgument));
  RequireType(ocg, CosDict);
  ctx->state[Id(H(ocg))] = on;
  PDFL_CATCH
}

bool PDOCGIsLocked(PDOCG ocg, PDOCContext ctx) {
  PDFL_TRY
  if (!ctx) Raise(ErrorCode(kSysCos, kErrBadArgument));
  RequireType(ocg, CosDict);
  return ctx->locked.count(Id(H(ocg))) != 0;
  PDFL_CATCH
}

bool PDOCContextIsVisible(PDOCContext ctx, CosObj oc) {
  PDFL_TRY
  if (!ctx) Raise(ErrorCode(kSysCos, kErrBadArgument));
  return Visible(ctx, H(oc), 0);
  PDFL_CATCH
}

CosObj PDAnnotGetOC(CosObj annot) {
  PDFL_TRY
  RequireType(annot, CosDict);
  return Wrap(H(annot).getKey("/OC"), annot.doc);
  PDFL_CATCH
}

PDOCConfig PDDocGetOCConfig(PDDoc doc) {
  PDFL_TRY
  if (!doc || !doc->opened) Raise(ErrorCode(kSysDoc, kErrBadArgument));
  QPDFObjectHandle props = doc->qpdf->getRoot().getKey("/OCProperties");
  QPDFObjectHandle d = props.isDictionary() ? props.getKey("/D") : QPDFObjectHandle::newNull();
  return Wrap(d.isDictionary() ? d : QPDFObjectHandle::newNull(), doc);
  PDFL_CATCH
}

ASText PDOCConfigGetName(PDOCConfig config) {
  PDFL_TRY
  RequireType(config, CosDict);
  QPDFObjectHandle n = H(config).getKey("/Name");
  if (!n.isString()) return ASTextNew();
  const std::string raw = n.getStringValue();
  return ASTextFromPDText(raw.data(), static_cast<ASInt32>(std::min<std::size_t>(raw.size(), INT32_MAX)));
  PDFL_CATCH
}

ASAtom PDOCConfigGetBaseState(PDOCConfig config) {
  PDFL_TRY
  RequireType(config, CosDict);
  QPDFObjectHandle b = H(config).getKey("/BaseState");
  const std::string v = b.isName() ? b.getName() : "";
  return ASAtomFromString(v == "/OFF" ? "OFF" : v == "/Unchanged" ? "Unchanged" : "ON");
  PDFL_CATCH
}

ASAtom PDOCConfigGetIntent(PDOCConfig config) {
  PDFL_TRY
  RequireType(config, CosDict);
  QPDFObjectHandle i = H(config).getKey("/Intent");
  if (i.isArray() && i.getArrayNItems() > 0) i = i.getArrayItem(0);
  return i.isName() ? ASAtomFromString(i.getName().c_str() + 1) : ASAtomFromString("View");
  PDFL_CATCH
}

bool PDOCConfigEnumLocked(PDOCConfig config, bool (*proc)(PDOCG, void*), void* data) {
  PDFL_TRY
  RequireType(config, CosDict);
  QPDFObjectHandle locked = H(config).getKey("/Locked");
  if (!locked.isArray()) return true;
  for (QPDFObjectHandle g : locked.getArrayAsVector())
    if (g.isDictionary() && !proc(Wrap(g, config.doc), data)) return false;
  return true;
  PDFL_CATCH
}

namespace {
bool Lists(QPDFObjectHandle list, QPDFObjectHandle g) {
  if (!list.isArray() || !g.isIndirect()) return false;
  for (QPDFObjectHandle e : list.getArrayAsVector())
    if (e.isIndirect() && Id(e) == Id(g)) return true;
  return false;
}
}  // namespace

bool PDOCConfigIsOCGLocked(PDOCConfig config, PDOCG ocg) {
  PDFL_TRY
  RequireType(config, CosDict);
  return Lists(H(config).getKey("/Locked"), H(ocg));
  PDFL_CATCH
}

bool PDOCConfigGetOCGState(PDOCConfig config, PDOCG ocg, bool* on) {
  PDFL_TRY
  RequireType(config, CosDict);
  if (CosObjGetType(ocg) != CosDict) return false;
  QPDFObjectHandle d = H(config), g = H(ocg);
  bool state;
  if (Lists(d.getKey("/OFF"), g))
    state = false;
  else if (Lists(d.getKey("/ON"), g))
    state = true;
  else {
    QPDFObjectHandle base = d.getKey("/BaseState");
    const std::string b = base.isName() ? base.getName() : "/ON";
    if (b == "/Unchanged") return false;
    state = b != "/OFF";
  }
  if (on) *on = state;
  return true;
  PDFL_CATCH
}
