// The render transformation stack.
#include "compositing/dbtrafo.h"

#include "ZADaduBase/LWQRaise.h"
#include "compositing/compo.h"
#include "tools/proof.h"
#include "tools/rendercontext.h"

namespace {

struct Part {
  // The matrix counts only while this is non-zero; Fold and dbtrafo_top ignore it otherwise.
  int present = 0;
  LWQ_TMatrix m;
};
struct Level {
  Part o, p, c;
};
// The stack of levels: one per render context (the calling thread's render).
struct Levels {
  Level stack[kDBTRAFO_Depth];
  int depth = 0;
};
Levels& Ctx() { return RENDER_context_part<Levels>(kRENDER_PartDeviceTransform); }

// m followed by the present parts, in order.
LWQ_TMatrix Fold(const LWQ_TMatrix& m, const Part* const* parts, int count) {
  // Starts from a copy, so r can be both operand and result of each concatenation. With no part
  // present, m comes back unchanged.
  LWQ_TMatrix r = m;
  for (int i = 0; i < count; ++i)
    if (parts[i]->present) LWQ_MatrixConcat(&r, &r, &parts[i]->m);
  return r;
}

// Callers ignore the returned slot and call this for its depth check, which has to come first
// because Commit writes without checking.
Level& NewLevel() {
  if (Ctx().depth >= kDBTRAFO_Depth) LWQ_Raise("dbtrafo", __LINE__, kLWQ_ErrorAssertion);
  return Ctx().stack[Ctx().depth];
}
// Must be read before Commit raises the depth, or it would answer the new level itself. On an
// empty stack all parts are absent, so a push folds to m alone.
const Level& Below() {
  static const Level none{};
  return Ctx().depth > 0 ? Ctx().stack[Ctx().depth - 1] : none;
}
void Commit(const Level& level) {
  Ctx().stack[Ctx().depth++] = level;
  dbtrafo_apply();
}

}  // namespace

void dbtrafo_push_object(LWQ_TMatrix m) {
  NewLevel();
  const Level& b = Below();
  const Part* outer[] = {&b.c, &b.p, &b.o};
  Level l;
  // C' and P' are already folded into O, so they stay absent here; copying them too would apply
  // them twice. With x translations C' = 1, P' = 10, O' = 100 and m = 1000, O becomes 1111. A
  // paint push gives P = 1011 and O = 100, a content push C = 1001, P = 10 and O = 100: the
  // combined matrix is 1111 each time, only the split differs.
  l.o = {1, Fold(m, outer, 3)};
  Commit(l);
}

void dbtrafo_push_paint(LWQ_TMatrix m) {
  NewLevel();
  const Level& b = Below();
  const Part* outer[] = {&b.c, &b.p};
  Level l;
  l.p = {1, Fold(m, outer, 2)};
  // Copied, not folded into P, because dbtrafo_apply appends O itself.
  l.o = b.o;
  Commit(l);
}

void dbtrafo_push_content(LWQ_TMatrix m) {
  NewLevel();
  const Level& b = Below();
  const Part* outer[] = {&b.c};
  Level l;
  l.c = {1, Fold(m, outer, 1)};
  l.p = b.p;
  l.o = b.o;
  Commit(l);
}

void dbtrafo_push_paint_alone(LWQ_TMatrix m) {
  NewLevel();
  Level l;
  l.p = {1, m};
  Commit(l);
}

void dbtrafo_push_identity() {
  NewLevel();
  Commit(Level{});
}

void dbtrafo_pop() {
  if (Ctx().depth <= 0) LWQ_Raise("dbtrafo", __LINE__, kLWQ_ErrorAssertion);
  --Ctx().depth;
  dbtrafo_apply();
}

void dbtrafo_apply() {
  const Level* top = Ctx().depth > 0 ? &Ctx().stack[Ctx().depth - 1] : nullptr;
  // A level from dbtrafo_push_identity publishes the same as an empty stack, though it still
  // counts in the depth and needs its own pop.
  if (!top || !(top->o.present || top->p.present || top->c.present)) {
    PROOF_reset_matrix();
    COMPO_clear_inner_transforms();
    return;
  }
  LWQ_TMatrix identity;
  const Part* parts[] = {&top->p, &top->o};
  // Without a content part the fold starts from identity, so P and O still combine in order.
  const LWQ_TMatrix combined = Fold(top->c.present ? top->c.m : *LWQ_MatrixIdentity(&identity), parts, 2);
  PROOF_set_matrix(&combined);
  COMPO_set_inner_transforms(top->c.present ? &top->c.m : nullptr, top->p.present ? &top->p.m : nullptr,
                             top->o.present ? &top->o.m : nullptr);
}

int dbtrafo_depth() { return Ctx().depth; }

int dbtrafo_top(int* objectPresent, LWQ_TMatrix* object, int* paintPresent, LWQ_TMatrix* paint, int* contentPresent,
                LWQ_TMatrix* content) {
  // At depth 0 the outputs are left untouched, so check the result before reading them.
  if (Ctx().depth <= 0) return 0;
  const Level& t = Ctx().stack[Ctx().depth - 1];
  auto out = [](const Part& p, int* present, LWQ_TMatrix* m) {
    if (present) *present = p.present;
    if (m) {
      if (p.present)
        *m = p.m;
      else
        LWQ_MatrixIdentity(m);
    }
  };
  out(t.o, objectPresent, object);
  out(t.p, paintPresent, paint);
  out(t.c, contentPresent, content);
  return 1;
}

// The compositor and proof window keep the last published transforms until the next push, pop or
// dbtrafo_apply.
void dbtrafo_reset() { Ctx().depth = 0; }
