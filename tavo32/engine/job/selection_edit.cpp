// Selection edits by host path.
#include "tavo32/selection_edit.h"

#include "platform/drive_map.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/text.h"
#include "tavo32/job_document.h"

namespace tavo32 {
namespace {

std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// A path is not inside itself. The backslash test keeps "C:\DOCS2" out of "C:\DOCS", and trimming
// turns the root "C:\" into "C:" so that the same test works for it.
bool Inside(const std::string& folder, const std::string& path) {
  std::string f = UpperAscii(folder);
  while (!f.empty() && f.back() == '\\') f.pop_back();
  const std::string p = UpperAscii(path);
  return p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '\\';
}

// Makes the node for a host path, which must map to a system path and exist. On failure node is
// left alone and why, if given, names the path as the caller wrote it.
bool NodeFor(const CTavo32Doc& doc, const std::string& hostArg, std::unique_ptr<CFileNode>& node, std::string* why) {
  const std::string host = platform::AbsoluteHostPath(hostArg);
  std::string sys, reason;
  if (!platform::HostToSystemPath(host, sys, &reason)) {
    if (why) *why = hostArg + " cannot be selected: " + reason;
    return false;
  }
  platform::FindData find;
  if (platform::GetFindData(host, find) != 0) {
    if (why) *why = hostArg + " does not exist (or is not a regular file or folder)";
    return false;
  }
  node = doc.MakeNode(sys, find);
  // Only a root such as "C:\" has three characters.
  if (sys.size() == 3) {  // a drive root: attributes 0, named by its letter
    node->m_strName = sys.substr(0, 2);
    node->m_strShortName.clear();
    node->m_dwAttributes = 0;
  }
  return true;
}

void RemoveWithin(CFileNodeList& list, const std::string& path, bool alsoSame) {
  list.RemoveIf([&](const CFileNode& n) {
    return Inside(path, n.m_strPath) || (alsoSame && platform::SameText(path, n.m_strPath));
  });
}

bool Contains(const CFileNodeList& list, const std::string& path) {
  for (const auto& n : list)
    if (platform::SameText(n->m_strPath, path)) return true;
  return false;
}

}  // namespace

bool SelectHostPath(CTavo32Doc& doc, const std::string& hostPath, std::string* why) {
  std::unique_ptr<CFileNode> node;
  if (!NodeFor(doc, hostPath, node, why)) return false;
  const std::string sys = node->m_strPath;
  // Selecting a path takes all of it, so deselections of it or inside it go. Selected entries
  // inside it are then redundant and go as well.
  RemoveWithin(doc.m_deselected, sys, true);
  RemoveWithin(doc.m_selected, sys, false);
  // No entry is needed when a selected folder above already covers the path. If a deselected
  // folder lies between them, the test doesn't give kSelected and the path gets its own entry.
  if (!Contains(doc.m_selected, sys) && doc.TestSelection(sys) != kSelected) doc.m_selected.AddTail(std::move(node));
  return true;
}

bool DeselectHostPath(CTavo32Doc& doc, const std::string& hostPath, std::string* why) {
  std::unique_ptr<CFileNode> node;
  if (!NodeFor(doc, hostPath, node, why)) return false;
  const std::string sys = node->m_strPath;
  // A path with its own entry is deselected by removing that entry and everything selected or
  // deselected inside it; no deselected entry is added.
  if (Contains(doc.m_selected, sys)) {
    RemoveWithin(doc.m_selected, sys, true);
    RemoveWithin(doc.m_deselected, sys, false);
    return true;
  }
  // This test comes before any change, so a refused call leaves both lists as they were.
  if (doc.TestSelection(sys) == kNotSelected) {
    if (why) *why = sys + " is not selected";
    return false;
  }
  // Here the path is selected through a folder above it or only in part. Entries inside it are
  // dropped from both lists, and one deselected entry then covers the whole path.
  RemoveWithin(doc.m_selected, sys, false);
  RemoveWithin(doc.m_deselected, sys, false);
  doc.m_deselected.AddTail(std::move(node));
  return true;
}

}  // namespace tavo32
