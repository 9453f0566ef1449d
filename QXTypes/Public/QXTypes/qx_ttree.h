// QX_TTree: a keyed tree of variants. A branch is an entry whose value holds a QX_TTree; the
// entries of one branch are walked like a dictionary's. Paths name entries through branches:
// "a/b/c" is entry "c" of branch "b" of branch "a"; runs of "/" count as one and a "/" at the
// start or end is ignored. Packed under class code 73.
#pragma once

#include <QXTypes/qx_tdict.h>

#include <vector>

class QX_TTree : public QX_TDict {
  QX_DECLARE_CLASS(QX_TTree)

 public:
  QX_TTree() = default;
  // A copy; bucketCount 0 keeps the default.
  QX_TTree(const QX_TTree& other, QX_TInt32 bucketCount = 0) : QX_TDict(other, bucketCount) {}
  QX_TTree& operator=(const QX_TTree& other) {
    Assign(other);
    return *this;
  }

  // The value of the entry at the path, creating missing branches empty and a missing last
  // entry with the null value. An intermediate entry that is no branch raises
  // QX_EEntryIsNotASubtree; an empty path raises QX_ENoMatchingTreeKey.
  virtual QX_TAny& LookupCreate(const QX_TString& path);
  // True for an empty path; false when the last entry is missing. A missing intermediate
  // branch raises QX_ENoMatchingTreeKey, an intermediate entry that is no branch
  // QX_EEntryIsNotASubtree.
  virtual bool ContainsPath(const QX_TString& path) const;
  // Walks the intermediate branches (creating missing ones) and removes the last entry when present.
  virtual void RemovePath(const QX_TString& path);
  // The branch held by a value, or null.
  static QX_TTree* BranchOf(QX_TAny& value);
  static const QX_TTree* BranchOf(const QX_TAny& value);

  static std::vector<QX_TString> SplitPath(const QX_TString& path);
  // Registers packing code 73; always true.
  static bool InitialiseClass();

  QX_IPackable* Clone() const override { return new QX_TTree(*this, 0); }
  bool IsEqual(const QX_IPackable& other) const override;

 private:
  QX_TTree& Walk(const std::vector<QX_TString>& parts, bool create);
};
