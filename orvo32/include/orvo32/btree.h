// A red-black tree of (32-bit key, node) pairs with a header node and a
// shared sentinel, filled by top-down insertion. The document keys it by
// node number while a saved tree is loaded, to rebuild its file list in
// node-number order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvo32 {

class CFileNode;
class CFileNodeList;

class CBTree {
 public:
  CBTree();
  ~CBTree();
  CBTree(const CBTree&) = delete;
  CBTree& operator=(const CBTree&) = delete;

  // Inserts a pair; an equal key goes to the right of the keys already there.
  void Insert(uint32_t key, CFileNode* object);
  // Appends the objects to `list` in ascending key order.
  void TraverseTree(CFileNodeList& list) const;
  // Frees every tree node (the objects are not owned).
  void RemoveAll();
  // The object of the first pair with `key`, or null.
  CFileNode* Search(uint32_t key) const;
  std::size_t GetCount() const { return m_nCount; }
  // True when the red-black rules hold (no red node with a red child, the
  // same number of black nodes on every path, a black root).
  bool CheckInvariants() const;

 private:
  struct Node {
    uint32_t key;
    CFileNode* object;
    Node* left;
    Node* right;
    bool red;
  };
  struct Cursor;
  Node* Rotate(uint32_t key, Node* y);
  void Split(uint32_t key, Cursor& c);
  int BlackHeight(const Node* n, bool parentRed, bool& ok) const;

  Node* m_pHead;
  Node* m_pZ;
  std::size_t m_nCount = 0;
};

}  // namespace orvo32
