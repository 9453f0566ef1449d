// The keyed tree.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_packingcodes.h>
#include <QXTypes/qx_ttree.h>

namespace {
// Gives access to nested dictionaries through paths such as "a/b/c", where each part but the last
// names a subtree held as a value in the tree above. SplitPath cuts the path, Walk follows the
// leading parts to the branch that holds the last key, and the public methods then look up, create
// or remove that one entry. BranchOf decides whether a value counts as a subtree.
const char kSourceFile[] = "QXTypes/Private/Source/qx_ttree";
}

// The tree reuses the dictionary's code but is registered as a class of its own: parent
// QX_TObject and its own interface list, so a tree is not taken for a dictionary by name.
QX_IMPLEMENT_CLASS(QX_TTree, QX_TObject, &QX_TTree::InitialiseClass, QX_IPackable, QX_IIteratable, QX_IPrintable,
                   QX_IHumanReadable)

bool QX_TTree::InitialiseClass() {
  QX_RegisterPackingCode(QX_kPackCodeTree, ClassDescriptor());
  return true;
}

std::vector<QX_TString> QX_TTree::SplitPath(const QX_TString& path) {
  std::vector<QX_TString> parts;
  const char16_t* u = path.GetUnits();
  QX_TUInt32 n = path.GetLength();
  QX_TUInt32 start = 0;
  // Runs one step past the last unit so that the final part is closed as well; i == n is tested
  // first, so u[n] is not read.
  for (QX_TUInt32 i = 0; i <= n; ++i) {
    if (i == n || u[i] == u'/') {
      // Empty parts are dropped: "/a//b/" gives "a" and "b", and "/" gives none.
      if (i > start) parts.emplace_back(u + start, i - start);
      start = i + 1;
    }
  }
  return parts;
}

QX_TTree* QX_TTree::BranchOf(QX_TAny& value) {
  // Only an object owned by the variant can be a branch; other kinds are refused before their
  // content is looked at.
  if (value.GetKind() != QX_TAny::kOwnedObject) return nullptr;
  QX_IPackable* held = value.GetHeldObject();
  return held ? QX_DynamicCast<QX_TTree>(held) : nullptr;
}

const QX_TTree* QX_TTree::BranchOf(const QX_TAny& value) {
  if (value.GetKind() != QX_TAny::kOwnedObject) return nullptr;
  const QX_IPackable* held = value.GetHeldObject();
  return held ? QX_DynamicCast<QX_TTree>(held) : nullptr;
}

// Follows every part but the last, creating missing branches when asked.
QX_TTree& QX_TTree::Walk(const std::vector<QX_TString>& parts, bool create) {
  QX_TTree* branch = this;
  // For "a/b/c" this enters a and b and returns the tree of b, leaving "c" to the caller. Writing
  // i + 1 on the left avoids wrapping below zero for an empty list.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    QX_TAny* entry = branch->Find(parts[i]);
    if (!entry) {
      if (!create) QX_RAISE_AT(QX_ENoMatchingTreeKey(parts[i]), kSourceFile);
      branch->Set(parts[i], QX_TAny(static_cast<const QX_IPackable&>(QX_TTree())));
      // Looked up again because the walk has to go on in the entry stored in the branch, not in
      // the temporary tree.
      entry = branch->Find(parts[i]);
    }
    QX_TTree* next = BranchOf(*entry);
    // A plain value in the middle of a path raises, even when creating, so it is not overwritten
    // by a new branch.
    if (!next) QX_RAISE_AT(QX_EEntryIsNotASubtree(parts[i]), kSourceFile);
    branch = next;
  }
  return *branch;
}

QX_TAny& QX_TTree::LookupCreate(const QX_TString& path) {
  std::vector<QX_TString> parts = SplitPath(path);
  // A path without parts names the tree itself, and there is no entry to return a reference to.
  if (parts.empty()) QX_RAISE_AT(QX_ENoMatchingTreeKey(path), kSourceFile);
  QX_TTree& branch = Walk(parts, true);
  QX_TAny* value = branch.Find(parts.back());
  if (!value) {
    // A new entry starts as null and the caller fills it through the returned reference.
    branch.Set(parts.back(), QX_TAny::GetNull());
    value = branch.Find(parts.back());
  }
  return *value;
}

bool QX_TTree::ContainsPath(const QX_TString& path) const {
  std::vector<QX_TString> parts = SplitPath(path);
  if (parts.empty()) return true;
  // Casting const away is acceptable because Walk adds no branches when create is false.
  QX_TTree& branch = const_cast<QX_TTree*>(this)->Walk(parts, false);
  return branch.Find(parts.back()) != nullptr;
}

void QX_TTree::RemovePath(const QX_TString& path) {
  std::vector<QX_TString> parts = SplitPath(path);
  if (parts.empty()) return;
  QX_TTree& branch = Walk(parts, true);
  if (branch.Find(parts.back())) branch.Remove(parts.back());
}

bool QX_TTree::IsEqual(const QX_IPackable& other) const {
  const QX_TTree* o = QX_DynamicCast<QX_TTree>(&other);
  // An object of another class gives a null pointer and so counts as unequal.
  return o && *o == *this;
}
