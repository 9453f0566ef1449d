/*
 * Builds boolean expression trees over attributes and evaluates them without recursion. The
 * factory keeps nodes and attributes in flat lists and frees them from there, so operands may be
 * shared between expressions and no tree is walked on destruction. Evaluation reads the
 * attributes' values at the time of the call, so the same tree can be evaluated again after
 * SetValue. Expressions are usable only while their factory lives.
 */
#include "input/Attributes.h"

#include "input/Stack.h"

#include <ADT/Exception.h>

namespace GeoMapper {

namespace {
constexpr const char* kSource = "planarmap/input/Attributes.cpp";

bool EvaluateTree(const TExpression* node);
}  // namespace

bool Evaluate(const TExpression* node) {
  return ADT::OutOfMemoryAsException(kSource, __LINE__, [node] { return EvaluateTree(node); });
}

namespace {
bool EvaluateTree(const TExpression* node) {
  // Frames of pending operations: the node and whether its left operand is done.
  struct TFrame {
    const TExpression* node;
    bool leftDone;
    bool leftValue;
  };
  // The frames' storage is kept per thread and reused: a build evaluates once per distinct face.
  thread_local std::vector<TFrame> stack;
  // A normal return leaves the stack empty, but a push_back that throws leaves frames behind, and
  // these must not leak into the next call on this thread.
  stack.clear();
  bool value = false;
  const TExpression* current = node;
  for (;;) {
    // Descend along left operands until a value is known.
    while (current != nullptr) {
      switch (current->operation) {
        case TExpression::kLeaf:
          value = current->Attribute() != nullptr && current->Attribute()->GetValue();
          current = nullptr;
          break;
        case TExpression::kNot:
        case TExpression::kAnd:
        case TExpression::kOr:
        case TExpression::kXor:
        case TExpression::kAndNot:
          stack.push_back({current, false, false});
          current = current->Left();
          // A missing operand counts as false; with current null the descent ends and the climb
          // uses that value.
          if (current == nullptr) value = false;
          break;
        default:
          value = false;
          current = nullptr;
          break;
      }
    }
    // Climb, combining with pending frames; a frame may send us down its right operand.
    for (;;) {
      if (stack.empty()) return value;
      TFrame& f = stack.back();
      const TExpression* n = f.node;
      if (!f.leftDone) {
        f.leftDone = true;
        f.leftValue = value;
        // Decided means the left value alone settles the node, so the right operand is never
        // visited. Xor always needs both, which is why its left value is saved in the frame.
        bool decided = true;
        switch (n->operation) {
          case TExpression::kNot:
            value = !value;
            break;
          case TExpression::kAnd:
            if (value)
              decided = false;
            else
              value = false;
            break;
          case TExpression::kOr:
            if (!value)
              decided = false;
            else
              value = true;
            break;
          case TExpression::kXor:
            decided = false;
            break;
          case TExpression::kAndNot:
            if (value)
              decided = false;
            else
              value = false;
            break;
          default:
            value = false;
            break;
        }
        if (decided) {
          stack.pop_back();
          continue;
        }
        if (n->operation == TExpression::kAnd || n->operation == TExpression::kOr) {
          // The right operand's value is the node's value: replace the frame by it (a loop,
          // not a deeper frame, for chains built to the right).
          stack.pop_back();
        }
        // The frame may be gone by now, so the node comes from n, not through f. A null right
        // operand is taken as false: And then yields false, while Xor and AndNot keep their frame
        // and combine on the next pass.
        current = n->right;
        if (current == nullptr) {
          value = false;
          continue;
        }
        break;
      }
      // Right operand done.
      if (n->operation == TExpression::kXor) {
        value = f.leftValue != value;
      } else if (n->operation == TExpression::kAndNot) {
        // AndNot gets here only when its left operand was true, so the result is just the negated
        // right value: true AndNot true gives false.
        value = !value;
      }
      stack.pop_back();
    }
  }
}

}  // namespace

TExpressionFactory::TExpressionFactory()
    : fStack(ADT::OutOfMemoryAsException(kSource, __LINE__, [] { return new Input::TStack(); })) {
  try {
    fNodes.reserve(128);
    fAttributes.reserve(128);
  } catch (const std::bad_alloc&) {
    // A constructor that throws never runs its destructor, so the stack has to be freed here.
    delete fStack;
    ADT::ThrowOutOfMemory(kSource, __LINE__);
  }
}

TExpressionFactory::~TExpressionFactory() {
  // The stack goes first, while the attributes its elements point to still exist.
  delete fStack;
  for (TBooleanAttribute* a : fAttributes) delete a;
  for (TExpression* n : fNodes) delete n;
}

Input::TPath* TExpressionFactory::NewPath() {
  auto* attribute = ADT::OutOfMemoryAsException(kSource, __LINE__, [] { return new TBooleanAttribute(); });
  try {
    // The attribute is recorded before the path is made, so the factory already owns it if the
    // next call throws.
    fAttributes.push_back(attribute);
  } catch (const std::bad_alloc&) {
    delete attribute;
    ADT::ThrowOutOfMemory(kSource, __LINE__);
  }
  return fStack->GetRoot()->NewPathElement(attribute, false);
}

const TExpression* TExpressionFactory::Leaf(Input::TPath* path) {
  const Input::TObject* user = path->FirstUser();
  if (user == nullptr || user->Kind() != Input::kElementKind) {
    ADT::ThrowAccessViolation(kSource, __LINE__);
  }
  // An attribute of another type becomes null here, and such a leaf evaluates to false. The node
  // stores the pointer as void, so it must be exactly a TBooleanAttribute pointer, the type
  // Attribute() casts back to.
  const auto* attribute =
      dynamic_cast<const TBooleanAttribute*>(static_cast<const Input::TElement*>(user)->Attribute());
  return Keep(ADT::OutOfMemoryAsException(kSource, __LINE__, [&] {
    return new TExpression{this, TExpression::kLeaf, attribute, nullptr};
  }));
}

const TExpression* TExpressionFactory::Make(std::int32_t operation, const TExpression* left, const TExpression* right) {
  return Keep(ADT::OutOfMemoryAsException(kSource, __LINE__, [&] {
    return new TExpression{this, operation, left, right};
  }));
}

const TExpression* TExpressionFactory::Keep(TExpression* node) {
  try {
    fNodes.push_back(node);
  } catch (const std::bad_alloc&) {
    delete node;
    ADT::ThrowOutOfMemory(kSource, __LINE__);
  }
  return node;
}

}  // namespace GeoMapper
