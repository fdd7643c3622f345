#include "orvo32/names.h"

#include "orvo32/filenode.h"
#include "platform/shortname.h"

namespace orvo32 {
namespace {

constexpr unsigned kMaxTailNumber = 9'999'999;

// The key under which a directory remembers how far the numeric tails of one
// base and extension have been handed out.
std::string TailStem(const platform::ShortNameParts& parts, bool underscoreTail) {
  std::string stem = parts.base;
  stem += '\0';
  stem += parts.extension;
  stem += underscoreTail ? '_' : '~';
  return stem;
}

}  // namespace

int GenShortFileNameAmong(const std::string& name, std::string& out, std::size_t outLen,
                          const CFileNodeList* siblings, const CFileNode* self, bool underscoreTail) {
  const int rc = platform::MakeShortName(name, out, outLen, {}, underscoreTail);
  if (rc <= 0 || siblings == nullptr || !siblings->IsShortNameTaken(out, self)) return rc;

  // The next free number. The directory remembers the last number found free
  // for this stem: every number below it was taken then, and stays taken as
  // long as no child leaves or is renamed (which forgets the hints), so the
  // search resumes there instead of walking 1, 2, ... again.
  const platform::ShortNameParts parts = platform::SplitShortName(name);
  const std::string stem = TailStem(parts, underscoreTail);
  unsigned number = parts.needsTail ? 2 : 1;
  number = std::max(number, siblings->TailHint(stem));
  std::string candidate;
  for (;; ++number) {
    if (number > kMaxTailNumber) {
      out.clear();
      return -1;
    }
    candidate = platform::JoinShortName(parts, number, underscoreTail);
    if (!siblings->IsShortNameTaken(candidate, self)) break;
  }
  siblings->SetTailHint(stem, number);
  out = std::move(candidate);
  return static_cast<int>(out.size());
}

int GenShortFileName(const std::string& name, std::string& out, std::size_t outLen, const CFileNode* parent,
                     const CFileNode* self, bool underscoreTail) {
  return GenShortFileNameAmong(name, out, outLen, parent ? &parent->m_Children : nullptr, self, underscoreTail);
}

bool IsValidShortName(const std::string& name) {
  std::string made;
  return platform::MakeShortName(name, made, 13, {}, false) > 0 && made == name;
}

std::string MakeLimitLengthFileName(const std::string& path, std::size_t maxLength) {
  const std::size_t firstSlash = path.find('\\');
  if (path.size() <= maxLength || firstSlash == std::string::npos) return path;
  const std::string head = path.substr(0, firstSlash + 1);
  std::string tail = path.substr(firstSlash + 1);
  while (head.size() + tail.size() + 3 > maxLength) {
    const std::size_t slash = tail.find('\\');
    if (slash == std::string::npos) break;
    tail.erase(0, slash + 1);
  }
  return head + "..\\" + tail;
}

}  // namespace orvo32
