// The selection test and the excluded file types.
#include "selection_rules.h"

#include "platform/drive_map.h"
#include "platform/file_status.h"
#include "tavo32/job_document.h"

namespace tavo32 {
namespace detail {

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool IsFolderPrefix(std::string_view a, std::string_view b) {
  while (!a.empty() && a.back() == '\\') a.remove_suffix(1);
  return b.size() > a.size() && b.compare(0, a.size(), a) == 0 && b[a.size()] == '\\';
}

CSelectionMatcher::CSelectionMatcher(std::vector<std::string> selected, std::vector<std::string> deselected)
    : m_selected(std::move(selected)), m_deselected(std::move(deselected)) {
  for (auto& s : m_selected) s = Upper(s);
  for (auto& d : m_deselected) d = Upper(d);
}

int CSelectionMatcher::Test(std::string_view p) const {
  // Each entry is looked at once per test: the marks start clear.
  m_markS.assign(m_selected.size(), 0);
  m_markD.assign(m_deselected.size(), 0);
  // A folder holding a selected entry is partly selected.
  for (const auto& s : m_selected) {
    if (p == s) break;
    if (IsFolderPrefix(p, s)) return kPartlySelected;
  }
  for (;;) {
    // The first selected entry not used yet that is P or holds it; none
    // left means nothing selects P.
    std::size_t i = 0;
    for (; i < m_selected.size(); ++i)
      if (!m_markS[i] && (m_selected[i] == p || IsFolderPrefix(m_selected[i], p))) break;
    if (i == m_selected.size()) return kNotSelected;
    m_markS[i] = 1;
    // A deselected entry that is P takes it out, one inside P leaves it
    // partly selected, and one holding P overrides this selection: then
    // the next selected entry may select P again, deeper down.
    bool again = false;
    for (std::size_t j = 0; j < m_deselected.size() && !again; ++j) {
      if (m_markD[j]) continue;
      const std::string& d = m_deselected[j];
      if (d == p) return kNotSelected;
      if (IsFolderPrefix(p, d)) return kPartlySelected;
      if (IsFolderPrefix(d, p)) {
        m_markD[j] = 1;
        again = true;
      }
    }
    if (!again) return kSelected;
  }
}

bool CSelectionMatcher::Overlaps() const {
  for (std::size_t i = 0; i < m_selected.size(); ++i)
    for (std::size_t j = 0; j < m_selected.size(); ++j)
      if (i != j && (m_selected[i] == m_selected[j] || IsFolderPrefix(m_selected[i], m_selected[j]))) return true;
  return false;
}

bool CSelectionMatcher::HoldsNoEntry(std::string_view upperFolder) const {
  for (const auto& s : m_selected)
    if (IsFolderPrefix(upperFolder, s)) return false;
  for (const auto& d : m_deselected)
    if (IsFolderPrefix(upperFolder, d)) return false;
  return true;
}

bool MatchWildcard(std::string_view pattern, std::string_view text) {
  std::size_t i = 0;
  for (; i < pattern.size(); ++i) {
    const char pc = pattern[i];
    if (pc == '*') return true;
    if (i >= text.size()) return false;
    if (pc == '?') continue;
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (up(pc) != up(text[i])) return false;
  }
  return i == text.size();
}

namespace {

// Splits a path into folder (up to and with the last backslash, or the
// drive), base name and extension (with its dot; "." when there is none).
void SplitPath(std::string_view path, std::string_view& folder, std::string_view& base, std::string_view& ext) {
  const auto sep = path.find_last_of("\\:");
  folder = sep == std::string_view::npos ? std::string_view{} : path.substr(0, sep + 1);
  const std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
  const auto dot = name.rfind('.');
  base = dot == std::string_view::npos ? name : name.substr(0, dot);
  ext = dot == std::string_view::npos ? std::string_view(".") : name.substr(dot);
}

}  // namespace

CExcludedTypes::CExcludedTypes(const std::vector<std::string>& types) {
  for (const auto& t : types) {
    const std::string pattern = "*" + Upper(t);
    std::string_view folder, base, ext;
    SplitPath(pattern, folder, base, ext);
    m_patterns.push_back({std::string(folder), std::string(base), std::string(ext)});
  }
}

bool CExcludedTypes::Matches(std::string_view upperPath) const {
  if (m_patterns.empty()) return false;
  std::string_view folder, base, ext;
  SplitPath(upperPath, folder, base, ext);
  for (const auto& p : m_patterns) {
    if (!p.folder.empty() && p.folder != folder) continue;
    if (MatchWildcard(p.base, base) && MatchWildcard(p.ext, ext)) return true;
  }
  return false;
}

}  // namespace detail

namespace {

std::vector<std::string> PathsOf(const CFileNodeList& list) {
  std::vector<std::string> out;
  out.reserve(list.GetCount());
  for (const auto& n : list) out.push_back(n->m_strPath);
  return out;
}

}  // namespace

int CTavo32Doc::TestSelection(std::string_view systemPath) const {
  const detail::CSelectionMatcher matcher(PathsOf(m_selected), PathsOf(m_deselected));
  return matcher.Test(detail::Upper(systemPath));
}

bool CTavo32Doc::IsExcludedType(std::string_view systemPath) const {
  return detail::CExcludedTypes(m_excludedTypes).Matches(detail::Upper(systemPath));
}

bool CTavo32Doc::NeedsBackupByAttributes(uint32_t attributes) const {
  if (m_nBackupType == kBackupAll) return true;
  return (attributes & platform::kAttrArchive) != 0;
}

bool CTavo32Doc::NeedsBackup(std::string_view systemPath) const {
  if (m_nBackupType == kBackupAll) return true;
  std::string host;
  uint32_t attributes = 0;
  if (!platform::SystemToHostPath(systemPath, host)) return false;
  if (platform::GetFileAttributesOf(host, attributes, m_pArchiveStore) != 0) return false;
  return NeedsBackupByAttributes(attributes);
}

}  // namespace tavo32
