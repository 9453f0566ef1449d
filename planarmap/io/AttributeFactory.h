// The caller's hooks of serialisation: names of attributes (or of the attributes of objects)
// and caller data attached to attributes, objects and fills. One generation per format: the
// version-20 factory names attributes themselves, the older one the attribute of an element or
// group object. The defaults name a record by its attribute's address ("%p") and attach
// nothing.
#pragma once

#include "build/Fill.h"
#include "input/Stack.h"

#include <string>

namespace GeoMapper {

class TIndexMap;

class TAttributeFactoryBase {
 public:
  virtual ~TAttributeFactoryBase() = default;
};

// "%p" of an address, in a buffer of 32 characters.
std::string AddressName(const void* p);

class TAttributeFactory : public TAttributeFactoryBase {
 public:
  virtual void* Reserved1() { return nullptr; }
  virtual void* Reserved2() { return nullptr; }
  virtual void* Reserved3() { return nullptr; }
  virtual void* Reserved4() { return nullptr; }
  virtual std::string ElementAttributeName(const TElementAttribute* a) { return AddressName(a); }
  virtual std::string GroupAttributeName(const TGroupAttribute* a) { return AddressName(a); }
  virtual std::string SoftMaskAttributeName(const TSoftMaskAttribute* a) { return AddressName(a); }
  virtual void* ElementAttributeData(const TElementAttribute* /*a*/) { return nullptr; }
  virtual void* GroupAttributeData(const TGroupAttribute* /*a*/) { return nullptr; }
  virtual void* SoftMaskAttributeData(const TSoftMaskAttribute* /*a*/) { return nullptr; }
  virtual void ReleaseElementAttributeData(void* /*data*/) {}
  virtual void ReleaseGroupAttributeData(void* /*data*/) {}
  virtual void ReleaseSoftMaskAttributeData(void* /*data*/) {}
  virtual void Reserved14() {}
  virtual void Reserved15() {}
  virtual void Reserved16() {}
  virtual void Reserved17() {}
  virtual void Reserved18() {}
  virtual void* FillData(const TFill* /*fill*/) { return nullptr; }
  virtual void ReleaseFillData(void* /*data*/) {}
  virtual void Reserved21() {}
  virtual void Reserved22() {}
  virtual void Reserved23() {}
};

class TAttributeFactoryV1 : public TAttributeFactoryBase {
 public:
  virtual void* Reserved1() { return nullptr; }
  virtual std::string ElementName(const Input::TElement* e, TIndexMap& /*map*/) { return AddressName(e->Attribute()); }
  virtual void* ElementData(const Input::TElement* /*e*/) { return nullptr; }
  virtual void ReleaseElementData(void* /*data*/) {}
  virtual void Reserved5() {}
  virtual void Reserved6() {}
  virtual void Reserved7() {}
  virtual void* Reserved8() { return nullptr; }
  virtual std::string GroupName(const Input::TGroup* g, TIndexMap& /*map*/) { return AddressName(g->Attribute()); }
  virtual void* GroupData(const Input::TGroup* /*g*/) { return nullptr; }
  virtual void ReleaseGroupData(void* /*data*/) {}
  virtual void Reserved12() {}
  virtual void Reserved13() {}
  virtual void Reserved14() {}
  virtual void* FillData(const TFill* /*fill*/) { return nullptr; }
  virtual void ReleaseFillData(void* /*data*/) {}
  virtual void Reserved17() {}
  virtual void Reserved18() {}
  virtual void Reserved19() {}
};

}  // namespace GeoMapper
