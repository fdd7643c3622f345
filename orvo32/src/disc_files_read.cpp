// Listing the last session of a data disc and copying its files out.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "disc_files_internal.h"
#include "orvo32/disc_files.h"
#include "orvo32/doc.h"
#include "orvo32/drive_source.h"
#include "orvo32/filenode.h"
#include "pelk32/drive.h"
#include "pelk32/drive_list.h"
#include "platform/disc_file.h"
#include "platform/file_status.h"
#include "platform/temp_files.h"

namespace orvo32 {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kChunk = 65536;
constexpr uint32_t kFolderAttribute = 0x10;

DiscFilesOutcome Fault(DiscFilesFault fault) {
  DiscFilesOutcome o;
  o.fault = fault;
  return o;
}

// The mounted last session of the disc in the letter's drive.
struct Mounted {
  // Members are destroyed in reverse order: the document goes before the sector source it points
  // to, and the source before the drive list. Keep this order when adding members.
  pelk32::CDriveList drives;
  std::unique_ptr<CDriveSectorSource> source;
  CORVO32Doc doc;
};

// Fills m step by step, so m must stay alive as long as nodes of its document are in use. When no
// drive is found, the outcome already carries the reason from FindDiscDrive.
DiscFilesOutcome Mount(char letter, Mounted& m) {
  DiscFilesOutcome outcome;
  pelk32::CDrive* drive = FindDiscDrive(m.drives, letter, false, outcome);
  if (drive == nullptr) return outcome;
  m.source = std::make_unique<CDriveSectorSource>(*drive);
  // The reader accepts sessions of its own packet limit: take the disc's.
  m.doc.m_nPacketLimit = DiscPacketLimit(*drive);
  const uint32_t rc = m.doc.MountFS(m.source.get());
  if (rc != 0) return Failed(std::string("cannot read the disc in ") + letter + ": " + CodeText(rc));
  return outcome;
}

// Lists depth first, a folder ahead of its contents. Names are relative to where the listing
// began: a file B.TXT in folder A comes out as "A\B.TXT" after the entry "A".
void ListFolder(const CFileNode& dir, const std::string& prefix, bool recursive, std::vector<DiscEntry>& out) {
  for (const CFileNode* c : dir.m_Children) {
    const std::string name = prefix + c->m_szLongName;
    if (c->IsDirNode()) {
      out.push_back({name, true, 0, 0});
      if (recursive) ListFolder(*c, name + "\\", true, out);
    } else {
      out.push_back({name, false, c->GetFileSize(), c->m_dwAttributes & ~kFolderAttribute});
    }
  }
}

// Removes a temporary file and says why the copy failed.
DiscFilesOutcome Abandon(const fs::path& temp, std::string message) {
  // The result of the removal is ignored so that the message keeps the cause of the failed copy.
  // The caller closes the stream first, since Windows does not normally remove an open file.
  std::error_code ec;
  fs::remove(temp, ec);
  return Failed(std::move(message));
}


// Copies one disc file to `dest` through a temporary name in its folder; the
// copy gets the times the disc gives the file.
DiscFilesOutcome CopyOut(char letter, const CFileNode& node, const std::string& discPath, const fs::path& dest,
                         IDiscFilesListener& listener) {
  std::unique_ptr<platform::IReadableFile> in;
  std::string why;
  // The data is read through the drive path, for example "D:\A\B.TXT"; the node itself supplies
  // only the times.
  const uint32_t rc = platform::OpenFileForReading(std::string(1, letter) + ":" + discPath, in, &why);
  if (rc != 0) return Failed(why + ": " + CodeText(rc));
  fs::path temp;
  std::FILE* out = CreateTemporary(dest, temp);
  if (out == nullptr) return Failed(dest.string() + ": cannot be written");
  std::vector<char> buffer(kChunk);
  for (;;) {
    std::size_t got = 0;
    const uint32_t r = in->Read(buffer.data(), buffer.size(), got);
    if (r != 0) {
      std::fclose(out);
      return Abandon(temp, discPath + ": " + CodeText(r));
    }
    // A read that succeeds with no bytes is the end of the file, so an empty disc file gives an
    // empty copy.
    if (got == 0) break;
    if (std::fwrite(buffer.data(), 1, got, out) != got) {
      std::fclose(out);
      return Abandon(temp, dest.string() + ": cannot be written");
    }
  }
  // Closing flushes what stdio still buffers, so a full disk may show up only here. The result has
  // to be known before the rename.
  if (std::fclose(out) != 0) return Abandon(temp, dest.string() + ": cannot be written");
  std::error_code ec;
  // The rename comes last, so dest never holds a half-written copy; a file already there is
  // replaced only by a complete one.
  fs::rename(temp, dest, ec);
  if (ec) return Abandon(temp, dest.string() + ": cannot be written");
  platform::SetFileTimesOf(dest.string(), &node.m_ftCreation, &node.m_ftLastAccess, &node.m_ftLastWrite);
  listener.Copied(dest.string());
  return {};
}

// Names read from a disc become host names only when they cannot leave
// their folder.
bool SafeName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// Works down the tree and stops at the first failure; files copied before it stay in place. An
// unusable name only sets skipped, and the copy goes on with the next child.
DiscFilesOutcome CopyTree(char letter, const CFileNode& node, const std::string& discPath, const fs::path& dest,
                          IDiscFilesListener& listener, bool& skipped) {
  if (!node.IsDirNode()) return CopyOut(letter, node, discPath, dest, listener);
  std::error_code ec;
  // A folder that exists already is no error, so a copy into it adds to what it holds.
  fs::create_directories(dest, ec);
  if (ec) return Failed(dest.string() + ": cannot be made");
  for (const CFileNode* c : node.m_Children) {
    if (!SafeName(c->m_szLongName)) {
      listener.Skipped(discPath + "\\" + c->m_szLongName, "not a usable name");
      skipped = true;
      continue;
    }
    // The root's path is itself a separator and is dropped here: "\" and "A" give "\A", while "\A"
    // and "B" give "\A\B".
    const std::string child = (discPath == "\\" ? "" : discPath) + "\\" + c->m_szLongName;
    DiscFilesOutcome o = CopyTree(letter, *c, child, dest / c->m_szLongName, listener, skipped);
    if (!o.Ok()) return o;
  }
  return {};
}

}  // namespace

DiscFilesOutcome ListDiscPath(char letter, const std::string& pathOnDisc, bool recursive,
                              std::vector<DiscEntry>& entries, bool& isFile) {
  Mounted m;
  DiscFilesOutcome outcome = Mount(letter, m);
  if (!outcome.Ok()) return outcome;
  const CFileNode* node = m.doc.GetRootNodePtr()->FindNode(pathOnDisc);
  if (node == nullptr) return Fault(DiscFilesFault::kNotFound);
  isFile = !node->IsDirNode();
  if (isFile)
    entries.push_back({node->m_szLongName, false, node->GetFileSize(), node->m_dwAttributes & ~kFolderAttribute});
  else
    ListFolder(*node, "", recursive, entries);
  return outcome;
}

DiscFilesOutcome CopyFromDisc(char letter, const std::string& pathOnDisc, const std::string& destination,
                              IDiscFilesListener& listener) {
  RegisterDiscFiles();
  Mounted m;
  DiscFilesOutcome outcome = Mount(letter, m);
  if (!outcome.Ok()) return outcome;
  const CFileNode* node = m.doc.GetRootNodePtr()->FindNode(pathOnDisc);
  if (node == nullptr) return Fault(DiscFilesFault::kNotFound);
  fs::path dest = destination;
  std::error_code ec;
  // A destination that does not exist counts as the new name itself. Copying "\A\B.TXT" to an
  // existing folder D makes D/B.TXT; without such a folder it makes a file called D. The root has
  // no name to append, so its contents go straight into the destination.
  const bool intoFolder = fs::is_directory(dest, ec);
  if (intoFolder && !node->IsRootDirNode()) {
    if (!SafeName(node->m_szLongName)) return Fault(DiscFilesFault::kUnusableName);
    dest /= node->m_szLongName;
  }
  // Trailing separators go, or the children's paths would get two in a row; a lone "\" stays
  // because it names the root.
  std::string discPath = pathOnDisc;
  while (discPath.size() > 1 && discPath.back() == '\\') discPath.pop_back();
  bool skipped = false;
  outcome = CopyTree(letter, *node, discPath, dest, listener, skipped);
  // CopyTree returns a fresh outcome from each level, so the flag travels separately and is set
  // here, also on a failed copy.
  outcome.skipped = skipped;
  return outcome;
}

}  // namespace orvo32
