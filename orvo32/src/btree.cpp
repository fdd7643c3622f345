#include "orvo32/btree.h"

#include <vector>

#include "orvo32/filenode.h"

namespace orvo32 {

// The walk of one insertion: the current node, its parent, grandparent and
// great-grandparent.
struct CBTree::Cursor {
  Node* x;
  Node* p;
  Node* g;
  Node* gg;
};

CBTree::CBTree() {
  m_pZ = new Node{0, nullptr, nullptr, nullptr, false};
  m_pZ->left = m_pZ->right = m_pZ;
  // The header holds no pair; with key 0 every key (node numbers start at 0)
  // goes to its right, where the real root hangs.
  m_pHead = new Node{0, nullptr, m_pZ, m_pZ, false};
}

CBTree::~CBTree() {
  RemoveAll();
  delete m_pHead;
  delete m_pZ;
}

CBTree::Node* CBTree::Rotate(uint32_t key, Node* y) {
  Node* c = key < y->key ? y->left : y->right;
  Node* gc;
  if (key < c->key) {
    gc = c->left;
    c->left = gc->right;
    gc->right = c;
  } else {
    gc = c->right;
    c->right = gc->left;
    gc->left = c;
  }
  if (key < y->key) y->left = gc; else y->right = gc;
  return gc;
}

void CBTree::Split(uint32_t key, Cursor& c) {
  // A node with two red children becomes red and its children black; two
  // reds in a row are then mended by one or two rotations.
  c.x->red = true;
  c.x->left->red = false;
  c.x->right->red = false;
  if (c.p->red) {
    c.g->red = true;
    if ((key < c.g->key) != (key < c.p->key)) c.p = Rotate(key, c.g);
    c.x = Rotate(key, c.gg);
    c.x->red = false;
  }
}

void CBTree::Insert(uint32_t key, CFileNode* object) {
  Cursor c{m_pHead, m_pHead, m_pHead, m_pHead};
  while (c.x != m_pZ) {
    c.gg = c.g;
    c.g = c.p;
    c.p = c.x;
    c.x = key < c.x->key ? c.x->left : c.x->right;
    if (c.x->left->red && c.x->right->red) Split(key, c);
  }
  c.x = new Node{key, object, m_pZ, m_pZ, false};
  if (key < c.p->key) c.p->left = c.x; else c.p->right = c.x;
  Split(key, c);
  m_pHead->right->red = false;
  m_pZ->red = false;
  ++m_nCount;
}

void CBTree::TraverseTree(CFileNodeList& list) const {
  std::vector<Node*> stack;
  Node* n = m_pHead->right;
  while (n != m_pZ || !stack.empty()) {
    while (n != m_pZ) {
      stack.push_back(n);
      n = n->left;
    }
    n = stack.back();
    stack.pop_back();
    list.Append(n->object);
    n = n->right;
  }
}

void CBTree::RemoveAll() {
  std::vector<Node*> stack;
  if (m_pHead->right != m_pZ) stack.push_back(m_pHead->right);
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    if (n->left != m_pZ) stack.push_back(n->left);
    if (n->right != m_pZ) stack.push_back(n->right);
    delete n;
  }
  m_pHead->right = m_pZ;
  m_nCount = 0;
}

CFileNode* CBTree::Search(uint32_t key) const {
  for (Node* n = m_pHead->right; n != m_pZ; n = key < n->key ? n->left : n->right) {
    if (n->key == key) return n->object;
  }
  return nullptr;
}

int CBTree::BlackHeight(const Node* n, bool parentRed, bool& ok) const {
  if (n == m_pZ) return 1;
  if (parentRed && n->red) ok = false;
  const int l = BlackHeight(n->left, n->red, ok);
  const int r = BlackHeight(n->right, n->red, ok);
  if (l != r) ok = false;
  return l + (n->red ? 0 : 1);
}

bool CBTree::CheckInvariants() const {
  bool ok = !m_pHead->right->red && !m_pZ->red;
  BlackHeight(m_pHead->right, false, ok);
  return ok;
}

}  // namespace orvo32
