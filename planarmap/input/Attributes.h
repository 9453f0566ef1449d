// Attributes of the input objects and fill expressions. The engine never looks inside a
// caller's objects: it asks an attribute only how strongly its object covers what lies below
// (three levels 0..2, 2 meaning full effect) and whether two attributes paint alike.
#pragma once

#include <cstdint>
#include <vector>

namespace GeoMapper {

namespace Input {
class TPath;
class TStack;
}  // namespace Input

class TAttributeBase {
 public:
  virtual ~TAttributeBase() = default;
  virtual int GetKind() const = 0;  // 1 element, 2 group, 3 soft mask
  virtual bool IsElement() const { return GetKind() == 1; }
  virtual bool IsGroup() const { return GetKind() == 2; }
  virtual bool IsSoftMask() const { return GetKind() == 3; }
};

class TElementAttribute : public virtual TAttributeBase {
 public:
  int GetKind() const override { return 1; }
  virtual int GetCompositingLevel() const = 0;
  virtual int GetOpacityLevel() const = 0;
  virtual int GetShapeLevel() const = 0;
  virtual bool IsEquivalent(const TElementAttribute& /*other*/) const { return false; }
};

class TSimpleElementAttribute : public TElementAttribute {
 public:
  explicit TSimpleElementAttribute(bool opaque = false) : fOpaque(opaque ? 1 : 0) {}
  int GetCompositingLevel() const override { return fOpaque != 0 ? 2 : 1; }
  int GetOpacityLevel() const override { return 2; }
  int GetShapeLevel() const override { return 2; }
  bool IsOpaque() const { return fOpaque != 0; }

 protected:
  std::uint8_t fOpaque;
};

class TTransparentElementAttribute : public TSimpleElementAttribute {
 public:
  TTransparentElementAttribute() : TSimpleElementAttribute(false) {}
};

class TOpaqueElementAttribute : public TSimpleElementAttribute {
 public:
  TOpaqueElementAttribute() : TSimpleElementAttribute(true) {}
};

class TBooleanAttribute : public TTransparentElementAttribute {
 public:
  bool GetValue() const { return fValue != 0; }
  void SetValue(bool v) { fValue = v ? 1 : 0; }

 private:
  std::uint8_t fValue = 0;
};

class TNumericalAttribute : public TSimpleElementAttribute {
 public:
  TNumericalAttribute(std::int32_t value, bool opaque) : TSimpleElementAttribute(opaque), fValue(value) {}
  TNumericalAttribute(const TNumericalAttribute& other) = default;
  virtual bool IsEqual(const TNumericalAttribute& other) const { return fValue == other.fValue; }
  std::int32_t GetValue() const { return fValue; }

 private:
  std::int32_t fValue;
};

class TGroupAttribute : public virtual TAttributeBase {
 public:
  int GetKind() const override { return 2; }
  virtual bool IsPlain() const = 0;
  virtual int GetLocalFlag() const = 0;
  virtual int GetInheritedFlag() const = 0;
  virtual int GetCompositingLevel() const = 0;
  virtual int GetOpacityLevel() const = 0;
  virtual int GetShapeLevel() const = 0;
  virtual bool IsEqual(const TGroupAttribute& other) const { return this == &other; }
  virtual bool IsDifferent(const TGroupAttribute& other) const { return !IsEqual(other); }
};

class TSoftMaskAttribute : public virtual TAttributeBase {
 public:
  int GetKind() const override { return 3; }
  virtual int GetShapeLevel() const { return 1; }
  virtual int GetOpacityLevel() const { return 1; }
  // Flags: any value but 0 counts as set.
  virtual int AffectsShape() const { return 1; }
  virtual int AffectsOpacity() const { return 1; }
  virtual bool IsEqual(const TSoftMaskAttribute& other) const { return this == &other; }
  virtual bool IsDifferent(const TSoftMaskAttribute& other) const { return !IsEqual(other); }
};

class TExpressionFactory;

// One node of a fill expression: a leaf over a boolean attribute, or an operation.
struct TExpression {
  enum : std::int32_t { kLeaf = 0, kNot = 1, kAnd = 2, kOr = 3, kXor = 4, kAndNot = 5 };
  TExpressionFactory* factory = nullptr;
  std::int32_t operation = kLeaf;
  const void* left = nullptr;  // the TBooleanAttribute of a leaf, else the left operand
  const TExpression* right = nullptr;

  const TBooleanAttribute* Attribute() const { return static_cast<const TBooleanAttribute*>(left); }
  const TExpression* Left() const { return static_cast<const TExpression*>(left); }
};

// The value under the current attribute values, with short-circuit. Deep expressions are
// walked with an explicit stack, so nesting depth costs heap, never call depth.
bool Evaluate(const TExpression* node);

// Makes a private input stack with one boolean element per operand path and the expression
// nodes over them; owns the stack, every node and every attribute.
class TExpressionFactory {
 public:
  TExpressionFactory();
  virtual ~TExpressionFactory();
  TExpressionFactory(const TExpressionFactory&) = delete;
  TExpressionFactory& operator=(const TExpressionFactory&) = delete;

  // A new operand path at the head of the root's child list.
  Input::TPath* NewPath();
  const TExpression* Leaf(Input::TPath* path);
  const TExpression* Or(Input::TPath* a, Input::TPath* b) { return Make(TExpression::kOr, Leaf(a), Leaf(b)); }
  const TExpression* And(Input::TPath* a, Input::TPath* b) { return Make(TExpression::kAnd, Leaf(a), Leaf(b)); }
  const TExpression* Xor(Input::TPath* a, Input::TPath* b) { return Make(TExpression::kXor, Leaf(a), Leaf(b)); }
  const TExpression* AndNot(Input::TPath* a, Input::TPath* b) { return Make(TExpression::kAndNot, Leaf(a), Leaf(b)); }
  const TExpression* Or(const TExpression* a, Input::TPath* b) { return Make(TExpression::kOr, a, Leaf(b)); }
  const TExpression* And(const TExpression* a, Input::TPath* b) { return Make(TExpression::kAnd, a, Leaf(b)); }
  const TExpression* Xor(const TExpression* a, Input::TPath* b) { return Make(TExpression::kXor, a, Leaf(b)); }
  const TExpression* AndNot(const TExpression* a, Input::TPath* b) { return Make(TExpression::kAndNot, a, Leaf(b)); }
  const TExpression* Or(const TExpression* a, const TExpression* b) { return Make(TExpression::kOr, a, b); }
  const TExpression* And(const TExpression* a, const TExpression* b) { return Make(TExpression::kAnd, a, b); }
  const TExpression* Xor(const TExpression* a, const TExpression* b) { return Make(TExpression::kXor, a, b); }
  const TExpression* AndNot(const TExpression* a, const TExpression* b) { return Make(TExpression::kAndNot, a, b); }
  const TExpression* Not(const TExpression* a) { return Make(TExpression::kNot, a, nullptr); }
  // A node of any code (codes outside 0..5 evaluate to false).
  const TExpression* Make(std::int32_t operation, const TExpression* left, const TExpression* right);

  static Input::TStack* GetStack(const TExpression* node) { return node->factory->fStack; }
  Input::TStack* GetStack() const { return fStack; }

 private:
  // Takes ownership of a new node; when the node list cannot grow the node is freed and
  // TMemoryException raised.
  const TExpression* Keep(TExpression* node);

  Input::TStack* fStack;
  std::vector<TExpression*> fNodes;
  std::vector<TBooleanAttribute*> fAttributes;
};

}  // namespace GeoMapper
