/*
 * Holds the program's settings in memory as sections of key and value pairs, loaded from a file in
 * the user's configuration folder and written back by Save. The public methods of CSettings take
 * the mutex and hand over to Impl, whose own methods take no lock and rely on the caller holding
 * it; only Generation reads its counter without it. A load fills in defaults for missing values. A
 * load error is remembered and blocks saving, so that a file which could not be read is not
 * overwritten.
 */
#include "platform/settings.h"

#include "platform/files.h"
#include "platform/text.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

namespace platform {
namespace {

// A larger file makes the load fail; the defaults then hold and saving is blocked.
constexpr std::size_t kMaxSettingsBytes = 4 * 1024 * 1024;

// "/tmp" becomes "/tmp/" and an empty string becomes "/", so a name can be appended directly.
std::string WithSlash(std::string s) {
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

struct Section {
  std::string name;
  // A vector keeps the order of the file, which Render then writes out again.
  std::vector<std::pair<std::string, std::string>> entries;
};

}  // namespace

struct CSettings::Impl {
  mutable std::mutex mutex;
  std::string path;
  // Not empty after a failed load or a failed first write. While it is set SaveLocked refuses,
  // until a Reload clears it.
  std::string loadError;
  std::vector<Section> sections;
  // Counts the changes of the values (loads, sets, removals): readers that
  // keep what they made of the values know when to make it again.
  std::atomic<uint64_t> generation{0};

  // The pointer leads into the vector and is valid only until a section is added or the list is
  // cleared.
  Section* Find(std::string_view name) {
    for (auto& s : sections)
      if (SameText(s.name, name)) return &s;
    return nullptr;
  }
  const Section* Find(std::string_view name) const { return const_cast<Impl*>(this)->Find(name); }

  // Accepts a null section, so the result of Find can be passed in unchecked.
  static const std::string* Value(const Section* s, std::string_view key) {
    if (!s) return nullptr;
    for (auto& e : s->entries)
      if (SameText(e.first, key)) return &e.second;
    return nullptr;
  }

  void SetValue(std::string_view section, std::string_view key, std::string_view value) {
    // Rises even when the value stays the same. This happens under the lock, so a reader who sees
    // the new number and then calls Get waits until the change is complete.
    generation.fetch_add(1, std::memory_order_release);
    Section* s = Find(section);
    if (!s) {
      sections.push_back({std::string(section), {}});
      // push_back may move the sections, so the pointer is taken afterwards.
      s = &sections.back();
    }
    for (auto& e : s->entries)
      if (SameText(e.first, key)) {
        e.second = std::string(value);
        return;
      }
    s->entries.emplace_back(std::string(key), std::string(value));
  }

  // Reads the file's lines; false with `why` naming the first line that is
  // neither blank, a comment, a section head nor "key = value" inside a
  // section, or a folder setting that is not an absolute path.
  bool Parse(const std::vector<uint8_t>& bytes, std::string& why) {
    generation.fetch_add(1, std::memory_order_release);
    sections.clear();
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    Section* current = nullptr;
    int number = 0;
    // Returns false so that the caller can report and leave in one statement. At most 60 bytes of
    // the line are shown, with control characters as "?".
    auto bad = [&](std::string_view line, const std::string& what) {
      std::string shown(line.substr(0, 60));
      for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
      why = path + ": line " + std::to_string(number) + " (\"" + shown + "\") " + what;
      return false;
    };
    while (!text.empty()) {
      // Blank lines and comments count too, so the number matches what an editor shows.
      ++number;
      const auto nl = text.find('\n');
      std::string_view line = Trim(text.substr(0, nl));
      text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
      if (line.empty() || line.front() == ';' || line.front() == '#') continue;
      if (line.find('\0') != std::string_view::npos) return bad(line, "is not text");
      if (line.front() == '[' && line.back() == ']') {
        const std::string_view name = Trim(line.substr(1, line.size() - 2));
        // A section head that appears again continues the first section of that name. A line with
        // "[" but no closing "]" is not a head and goes on to the checks for a setting.
        current = Find(name);
        if (!current) {
          sections.push_back({std::string(name), {}});
          current = &sections.back();
        }
        continue;
      }
      // Only the first "=" separates: "a = b=c" gives the key "a" and the value "b=c".
      const auto eq = line.find('=');
      if (eq == std::string_view::npos) return bad(line, "is not a section, a setting or a comment");
      if (current == nullptr) return bad(line, "is a setting outside any section");
      const std::string_view key = Trim(line.substr(0, eq));
      if (key.empty()) return bad(line, "is a setting without a name");
      const std::string_view value = Trim(line.substr(eq + 1));
      if (SameText(current->name, "Settings") && (SameText(key, "Directory") || SameText(key, "TempDir")) &&
          (value.empty() || value.front() != '/'))
        return bad(line, "must name a folder by its absolute path (beginning with \"/\")");
      // When a key is repeated within a section the last value wins, in the place of the first.
      // The section exists already, so this call adds none and current stays valid.
      SetValue(current->name, key, value);
    }
    return true;
  }

  // Only sections and entries are kept in memory, so comments in a loaded file do not come back
  // when it is saved.
  std::string Render() const {
    std::string out = "; QOR Arvesta settings\n";
    for (auto& s : sections) {
      out += "\n[" + s.name + "]\n";
      for (auto& e : s.entries) out += e.first + " = " + e.second + "\n";
    }
    return out;
  }

  bool SaveLocked() const {
    if (!loadError.empty()) return false;
    const std::string dir = path.substr(0, path.rfind('/'));
    // The modes 0700 and 0600 keep a newly made folder and the file to their owner.
    if (!MakeFolders(dir, 0700)) return false;
    const std::string text = Render();
    return WriteFileAtomic(path, text.data(), text.size(), 0600) == kErrNone;
  }

  // Fills in every value that the first start writes; true when one was missing.
  bool AddDefaults() {
    bool added = false;
    auto add = [&](std::string_view section, std::string_view key, const std::string& value) {
      // A key that is present with an empty value counts as set and gets no default.
      if (Value(Find(section), key)) return;
      SetValue(section, key, value);
      added = true;
    };
    const std::string home = GetEnv("HOME", "/");
    // With HOME as "/home/u" and XDG_DATA_HOME unset this is "/home/u/.local/share".
    const std::string data = GetEnv("XDG_DATA_HOME", WithSlash(home) + ".local/share");
    add("Settings", "Directory", WithSlash(data) + "QOR Arvesta/");
    add("Settings", "TempDir", WithSlash(GetEnv("TMPDIR", "/tmp")));
    add("Drives", "C", "/");
    return added;
  }

  void Load() {
    // Parse and SetValue count as well, so one load raises the number by several; readers should
    // compare for a difference, not for a step of one.
    generation.fetch_add(1, std::memory_order_release);
    const std::string home = GetEnv("HOME", "/");
    const std::string config = GetEnv("XDG_CONFIG_HOME", WithSlash(home) + ".config");
    path = WithSlash(config) + "Halvern/QOR Arvesta.conf";
    std::vector<uint8_t> bytes;
    std::string why;
    const uint32_t rc = ReadWholeFile(path, bytes, kMaxSettingsBytes, &why);
    loadError.clear();
    sections.clear();
    if (rc == kErrNone && !Parse(bytes, why)) {
      // A file that does not parse is never replaced: the user's drive map
      // and recorders are in it. The defaults hold in memory only.
      loadError = why;
      // Parse leaves the sections it read before the bad line; they are dropped so that only
      // defaults remain.
      sections.clear();
    } else if (rc != kErrNone && rc != kErrFileNotFound) {
      loadError = why;
    }
    // Only a first start writes the file; the defaults of values a file
    // that exists lacks hold in memory, and the user's file stays as it is.
    AddDefaults();
    if (rc == kErrFileNotFound && !SaveLocked() && loadError.empty()) loadError = "cannot write " + path;
  }

  // Makes the folder if needed and returns it with a trailing slash; "/tmp/" serves when the
  // setting has been removed.
  std::string Folder(std::string_view key) const {
    const std::string* v = Value(Find("Settings"), key);
    std::string dir = WithSlash(v ? *v : std::string("/tmp/"));
    MakeFolders(dir, 0700);
    return dir;
  }
};

CSettings& CSettings::Instance() {
  // Built on the first call, which also loads the file; the language ensures that only one thread
  // does so.
  static CSettings settings;
  return settings;
}

CSettings::CSettings() : m_pImpl(new Impl) { m_pImpl->Load(); }

// Changes that were set but not saved are lost.
void CSettings::Reload() {
  std::lock_guard lock(m_pImpl->mutex);
  m_pImpl->Load();
}

std::string CSettings::Get(std::string_view section, std::string_view key, std::string_view fallback) const {
  std::lock_guard lock(m_pImpl->mutex);
  const std::string* v = Impl::Value(m_pImpl->Find(section), key);
  // Returns a copy, since the stored value may change as soon as the lock is released.
  return v ? *v : std::string(fallback);
}

bool CSettings::Has(std::string_view section, std::string_view key) const {
  std::lock_guard lock(m_pImpl->mutex);
  return Impl::Value(m_pImpl->Find(section), key) != nullptr;
}

// Changes memory only; the file follows with Save.
void CSettings::Set(std::string_view section, std::string_view key, std::string_view value) {
  std::lock_guard lock(m_pImpl->mutex);
  m_pImpl->SetValue(section, key, value);
}

void CSettings::Remove(std::string_view section, std::string_view key) {
  std::lock_guard lock(m_pImpl->mutex);
  Section* s = m_pImpl->Find(section);
  if (!s) return;
  // Counts even if the key is not there. The section stays when its last entry goes, and its head
  // is still written by a save.
  m_pImpl->generation.fetch_add(1, std::memory_order_release);
  std::erase_if(s->entries, [&](const auto& e) { return SameText(e.first, key); });
}

// The acquire pairs with the release of the increments, and taking no lock keeps frequent checks
// cheap.
uint64_t CSettings::Generation() const { return m_pImpl->generation.load(std::memory_order_acquire); }

std::vector<std::string> CSettings::Sections() const {
  std::lock_guard lock(m_pImpl->mutex);
  std::vector<std::string> out;
  for (auto& s : m_pImpl->sections) out.push_back(s.name);
  return out;
}

std::vector<std::string> CSettings::Keys(std::string_view section) const {
  std::lock_guard lock(m_pImpl->mutex);
  std::vector<std::string> out;
  // An unknown section gives an empty list.
  if (const Section* s = m_pImpl->Find(section))
    for (auto& e : s->entries) out.push_back(e.first);
  return out;
}

bool CSettings::Save() const {
  std::lock_guard lock(m_pImpl->mutex);
  return m_pImpl->SaveLocked();
}

std::string CSettings::Path() const {
  std::lock_guard lock(m_pImpl->mutex);
  return m_pImpl->path;
}

std::string CSettings::LoadError() const {
  std::lock_guard lock(m_pImpl->mutex);
  return m_pImpl->loadError;
}

std::string CSettings::ProgramDirectory() const {
  std::lock_guard lock(m_pImpl->mutex);
  return m_pImpl->Folder("Directory");
}

std::string CSettings::TempDirectory() const {
  std::lock_guard lock(m_pImpl->mutex);
  return m_pImpl->Folder("TempDir");
}

}  // namespace platform
