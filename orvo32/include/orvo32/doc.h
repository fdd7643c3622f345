// CORVO32Doc: the session being written and the sessions read from a disc.
//
// The document holds the disc file tree (root, file list, directory list),
// the settings the ISO 9660 layout writer uses, and the state of a mounted
// disc. Its parts live in separate files: the tree (doc_tree.cpp), the
// layout writer (iso_layout.cpp), the disc reader (iso_import.cpp,
// doc_files.cpp) and the settings by number (doc_info.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orvo32/btree.h"
#include "orvo32/errors.h"
#include "orvo32/filenode.h"
#include "orvo32/sector_source.h"
#include "orvo32/session.h"

namespace pelk32 {
class CDrive;
}
namespace tesk32 {
struct LINK_BLOCK_INFO;
struct MMC_DISC_TOC_INFO;
}

namespace orvo32 {

inline constexpr uint32_t kMaxNodeCount = 0x7FFFFFFE;
inline constexpr uint8_t kLinkBlocks = 7;  // link blocks after every packet run

// Receives the file-system image in disc order, whole blocks at a time.
class IImageSink {
 public:
  virtual ~IImageSink() = default;
  virtual ErrorCode Write(const uint8_t* data, std::size_t size) = 0;
};

// Collects the image in memory.
class CMemoryImageSink : public IImageSink {
 public:
  ErrorCode Write(const uint8_t* data, std::size_t size) override {
    m_bytes.insert(m_bytes.end(), data, data + size);
    return kOk;
  }
  std::vector<uint8_t> m_bytes;
};

// The modeless cancel dialog shown while nodes are moved: it shows the item
// being moved and tells whether the user cancelled.
class ICancelDialog {
 public:
  virtual ~ICancelDialog() = default;
  virtual void SetItemText(int item, const std::string& text) = 0;
  virtual bool IsCancel() const = 0;
  // Lets the front end handle pending input between two items.
  virtual void Pump() {}
};

// The query record of QueryDocInfo.
struct DOC_INFO_QUERY {
  uint32_t nNumber = 0;
  uint32_t bWrite = 0;      // set: write the query's value into the field
  char szText[129] = {};    // text fields
  uint8_t byValue = 0;      // byte fields
  uint32_t dwValue = 0;     // 32-bit fields
};

// Where the parts of the file-system image lie (blocks from the session
// start), computed before anything is written.
struct FileSystemLayout {
  uint32_t pathTableSize = 0;        // bytes, primary
  uint32_t jolietPathTableSize = 0;  // bytes, Joliet
  uint32_t pathTableL = 0, jolietPathTableL = 0, pathTableM = 0, jolietPathTableM = 0;  // absolute LBAs
  uint32_t pathTableBlocks = 0, jolietPathTableBlocks = 0;
  uint32_t bootCatalog = 0, bootImage = 0, bootImageBlocks = 0;
  uint32_t totalBlocks = 0;  // the image's length from the session start
};

class CORVO32Doc {
 public:
  CORVO32Doc();
  ~CORVO32Doc();
  CORVO32Doc(const CORVO32Doc&) = delete;
  CORVO32Doc& operator=(const CORVO32Doc&) = delete;

  // ---- the tree (doc_tree.cpp) ----

  // Starts a new tree: clears the descriptor texts, takes the dates and the
  // default volume identifier from the current local time, and resets the
  // root ("\", attributes 91h, 2048 bytes, one sector, node count 0).
  void InitDoc();
  CFileNode* GetRootNodePtr() { return m_pRoot.get(); }
  bool IsEmpty() const { return m_pRoot->m_Children.IsEmpty(); }
  // Empties the file and directory lists and deletes the tree below the root.
  void DeleteTree();

  // Adds one file or directory below `parent` (null: the root). `existing`
  // is the node the find data were made from when a node is copied: one
  // imported from the disc hands on its contents, address included. Returns
  // the node now in the tree (the existing sibling when a duplicate replaced
  // it), or null; the code is in err->nErrCode (4 duplicate, 7 too many
  // files, 8 too deep). Duplicates follow m_nDuplicatePolicy.
  CFileNode* AddFileNode(const FILE_FIND_DATA& fd, const std::string& sourcePath, CFileNode* parent,
                         const CFileNode* existing, uint8_t priority, ERR_USER_CODE* err);
  // Copies `node` (not its children) below `target`; returns the copy.
  CFileNode* CopyFileNodeInternal(CFileNode* node, CFileNode* target, ERR_USER_CODE* err);
  // Moves `node` below `target` (0, 4 replaced, 8, 201 cancelled, 209 not
  // replaced). `dialog` may be null.
  ErrorCode MoveFileNodeInternal(CFileNode* node, CFileNode* target, ICancelDialog* dialog, ERR_USER_CODE* err);
  // Takes every node of `subtree` out of the file and directory lists.
  void RemoveFromLists(CFileNode* subtree);

  CFileNodeList& GetFileList() { return m_FileList; }
  CFileNodeList& GetDirList() { return m_DirList; }
  uint32_t GetNodeCount() const { return m_nNodeCount; }
  // The name mode children are ordered by: ISO names for file-system type 0,
  // long names for type 3, short names otherwise.
  int ChildNameMode() const;
  // The name mode of primary names and of the directory list.
  int PrimaryNameMode() const { return ChildNameMode(); }
  void SetDuplicateQuestion(DuplicateQuestion ask) { m_Ask = std::move(ask); }
  const DuplicateQuestion* GetDuplicateQuestion() const { return m_Ask ? &m_Ask : nullptr; }
  // Shows a message (string number, argument) to the user; unset: nothing.
  void SetMessageSink(std::function<void(int, const std::string&)> sink) { m_Message = std::move(sink); }

  void SetVolumeID(const std::string& id);
  std::string GetVolumeID() const { return m_szVolumeID; }

  // ---- the ISO 9660 / Joliet layout writer (iso_layout.cpp) ----

  // Assigns the path tables and every directory's extents their addresses.
  ErrorCode ComputeLayout(FileSystemLayout& layout);
  // Computes the layout and writes the whole image, from the system area to
  // the last directory extent, to `sink`.
  ErrorCode WriteFileSystemImage(IImageSink& sink, FileSystemLayout* layoutOut = nullptr);
  bool IsXaSession() const { return m_nSessionKind >= 2; }
  bool IsVariablePacket() const { return m_nWriteMethod == 2; }

  // ---- the disc reader (iso_import.cpp, doc_files.cpp) ----

  ErrorCode MountFS(ISectorSource* drive);
  // Mounts the session whose first track starts at `start` (MountFS mounts
  // the last one); its files are then read as the last session's are.
  ErrorCode MountSession(ISectorSource* drive, uint32_t start);
  ErrorCode UnmountFS(ISectorSource* drive);
  bool IsMounted() const { return m_bMounted; }
  // Imports the session whose first track starts at `start` into the tree.
  ErrorCode ImportSession(ISectorSource* drive, uint32_t start);
  // Merges a tree read from a disc into the root (duplicates keep the
  // existing node) and marks the document as holding an imported session.
  // `tree` is consumed.
  ErrorCode ImportTree(std::unique_ptr<CFileNode> tree, ERR_USER_CODE* err);
  ErrorCode MergeTrees(CFileNode* target, CFileNode* source, int policy, ERR_USER_CODE* err);
  // A node of a merged tree whose long name a node already there has,
  // ignoring case (a disc can list "a.txt" beside "A.TXT"): a folder's
  // entries went into that folder (`merged`), anything else was left out.
  struct MergeClash {
    std::string path;  // the node of the merged tree, from the root ("\a.txt")
    std::string kept;  // the node that has its name
    bool merged = false;
  };
  // The clashes of the last ImportTree, in the order met.
  const std::vector<MergeClash>& GetImportClashes() const { return m_ImportClashes; }
  // Removes every imported file and the directories left empty by that;
  // returns 1 when anything was removed.
  int DeportSession();
  bool HasImportedSession() const { return m_bImportedSession; }

  CFileNode* OpenFile(const std::string& path, ErrorCode* err);
  uint32_t ReadFile(CFileNode* node, void* buffer, uint32_t length, ErrorCode* err);
  uint32_t SeekFile(CFileNode* node, int64_t offset, int origin, ErrorCode* err);
  ErrorCode CloseFile(CFileNode* node, ErrorCode* err);

  // ---- settings by number (doc_info.cpp) ----

  // Byte form (20 XA flag, 21 file-system type, 23 session kind): 0, or 200
  // for another number.
  ErrorCode GetDocumentInfo(uint32_t number, uint8_t& value) const;
  ErrorCode SetDocumentInfo(uint32_t number, uint8_t value);
  // Text form: copies the field with a NUL added and returns its length (32,
  // 128 or 17), 0 for an unknown number or a buffer too small.
  uint32_t GetDocumentInfo(uint32_t number, char* text, std::size_t capacity) const;
  // Reads (or, with bWrite, writes) the field the query names; 0 or 200.
  ErrorCode QueryDocInfo(DOC_INFO_QUERY& query);

  // ---- the recording session (session_open.cpp, session_close.cpp, packet_write.cpp) ----

  // Opens a session on `drive`: reserves the file-system track (or reuses
  // the empty one an interrupted session left), imports the last session's
  // tree when asked, and opens the data track in variable packets.
  ErrorCode OpenSession(pelk32::CDrive* drive, const SessionOptions& options);
  // Closes the data track, writes the file system into the reserved track
  // when `options.writeFileSystem`, closes the session, and ejects (and
  // reloads) the disc. Returns the file-system write's code when that
  // failed, else the session close's.
  ErrorCode CloseSession(const SessionCloseOptions& options);
  // Creates the file `name` (a path below the root, backslashes between
  // components) at the drive's next writable address; with
  // `options.allowRename` an existing name becomes "base(n).ext" and `name`
  // is rewritten. With `options.newTrack` a new variable-packet track is
  // opened first.
  ErrorCode VP_CreateFile(std::string& name, const FileCreateOptions& options = {});
  // Lists the folder `path` (below the root, backslashes between
  // components) and the folders on the way, empty unless files go into it;
  // a folder that is listed already is fine. 0, 3 (a path through a file),
  // 200 (an unusable name) or the tree's error.
  ErrorCode VP_CreateFolder(const std::string& path);
  ErrorCode VP_WriteFile(const void* data, uint32_t length, uint32_t& accepted);
  ErrorCode VP_CloseFile();
  // The raw stream: 4-block packets whose address gaps are reported back.
  ErrorCode VP_Open(uint32_t& start);
  ErrorCode VP_Write(const void* data, uint32_t length, uint32_t& accepted, tesk32::LINK_BLOCK_INFO* links,
                     uint32_t linkCount);
  ErrorCode VP_Close(tesk32::LINK_BLOCK_INFO* links, uint32_t linkCount);
  // Bytes accepted since the last file creation or stream open.
  uint32_t VP_GetCurrentSize() const { return m_nBytesWritten; }
  uint32_t VP_GetCurrentFileSize() const { return m_nBytesWritten; }
  // ---- track-at-once files (tao_write.cpp, tao_images.cpp) ----

  // Creates the file `name` as a track of its own at the drive's next
  // writable address (same path rules and renaming as VP_CreateFile).
  ErrorCode TAO_CreateFile(std::string& name, bool allowRename);
  // Writes in chunks of the session buffer (16 blocks right after the
  // session opened, 4 once a packet operation ran in it).
  ErrorCode TAO_WriteFile(const void* data, uint32_t length, uint32_t& accepted);
  // Writes the rest, pads the track with zero blocks to 300 blocks (the
  // shortest track a CD may hold), closes it and sets the node's size.
  ErrorCode TAO_CloseFile();
  uint32_t TAO_GetCurrentFileSize() const { return m_nBytesWritten; }
  // Writes temporary image files of the file list ("~~000000.TMP", the base
  // image, and "~%07d.TMP" per image group) into `tempDir`; on failure every
  // one of them is deleted. `dialog` may be null.
  ErrorCode PrepareDataTrackSmallFiles(ICancelDialog* dialog, int item, const std::string& tempDir, uint8_t* work,
                                       uint32_t workLength);
  const std::vector<std::string>& GetImageFiles() const { return m_ImageFiles; }
  const std::string& GetBaseImage() const { return m_szBaseImage; }

  bool IsSessionOpen() const { return m_bSessionOpen; }
  pelk32::CDrive* GetDrive() const { return m_pDrive; }
  // The drive a session will use (null: every session operation gives 17).
  void SetDrive(pelk32::CDrive* drive) { m_pDrive = drive; }
  uint8_t GetReservedTrack() const { return m_nReservedTrack; }
  uint32_t GetReservedSize() const { return m_nReservedSize; }
  uint32_t GetFreeBlocks() const { return m_nFreeBlocks; }
  CFileNode* GetCurrentFile() const { return m_pCurrentFile; }
  uint32_t GetErrCode() const { return m_nErrCode; }
  void SetErrCode(uint32_t code) { m_nErrCode = code; }
  uint32_t GetUserResponseCode() const { return m_nUserResponse; }
  void SetUserResponseCode(uint32_t code) { m_nUserResponse = code; }

  // ---- settings the session opening sets ----
  uint8_t m_nSessionKind = 2;     // 0 audio, 1 mode 1, 2 XA
  uint8_t m_nFileSystemType = kFsShortNamesJoliet;  // kFsIsoNames ... kFsLongNames (session.h)
  uint8_t m_nWriteMethod = 2;     // 0 track-at-once, 2 variable packets
  uint8_t m_nPacketLimit = 240;
  uint32_t m_nSessionStart = 0;
  uint32_t m_nWriteAddress = 0;
  uint32_t m_nDataOffset = 0;
  bool m_bBootable = false;
  int m_nDuplicatePolicy = kDupAsk;
  // Descriptor texts and dates (ECMA-119 8.4), kept without padding.
  std::string m_szVolumeID, m_szSystemID, m_szVolumeSetID, m_szPublisherID, m_szPreparerID;
  std::string m_szCreationDate, m_szModificationDate, m_szExpirationDate, m_szEffectiveDate;  // 17 bytes each
  // Supplied by the boot image writer when bootable: the boot record and
  // catalog blocks and the image itself.
  std::vector<uint8_t> m_BootRecord, m_BootCatalog, m_BootImage;

 public:
  // The data mode and block size of the session's tracks.
  struct TrackFormat {
    uint8_t dataMode = 0;
    uint16_t blockSize = 0;
  };

 private:
  friend class CIsoImporter;
  friend class CTreeArchive;
  void ResetRoot();
  ErrorCode ImportSessionFrom(ISectorSource& drive, uint32_t start);
  void AddToLists(CFileNode* node, bool replaced);
  void NumberNewDirectories(CFileNode* dir);
  ErrorCode MoveChildrenInto(CFileNode* from, CFileNode* into, ICancelDialog* dialog, ERR_USER_CODE* err);

  std::unique_ptr<CFileNode> m_pRoot;
  CFileNodeList m_FileList;
  CFileNodeList m_DirList;
  CBTree m_BTree;
  uint32_t m_nNodeCount = 0;
  DuplicateQuestion m_Ask;
  std::function<void(int, const std::string&)> m_Message;


  // The recording session.
  // The phases of OpenSession, in order: the options taken and the buffers
  // allocated; the room on the disc for the reserved track and the track
  // count; the tree (imported from the last session when asked); the
  // drive's session; the reserved track (reused from an interrupted
  // session or reserved anew).
  ErrorCode TakeSessionOptions(const SessionOptions& o);
  uint32_t ReservedTrackSize(const SessionOptions& o) const;
  ErrorCode CheckDiscRoom(const tesk32::MMC_DISC_TOC_INFO& toc, uint32_t reservedSize);
  ErrorCode PrepareTree(pelk32::CDrive& drive, const SessionOptions& o, const tesk32::MMC_DISC_TOC_INFO& toc);
  ErrorCode OpenDriveSession(pelk32::CDrive& drive, const SessionOptions& o, const TrackFormat& format);
  ErrorCode SetUpReservedTrack(pelk32::CDrive& drive, const tesk32::MMC_DISC_TOC_INFO& toc, const TrackFormat& format);
  // The next whole packet of the `left` bytes at `p` (taken from there when
  // nothing is buffered, else completed in the session buffer), moving `p`
  // and `left` on; null when the bytes only went into the buffer.
  const uint8_t* NextPacket(const uint8_t*& p, uint32_t& left);
  ErrorCode WritePacket(const uint8_t* data, tesk32::LINK_BLOCK_INFO& link);
  ErrorCode ReadWriteAddress();
  ErrorCode WriteFileSystem();
  ErrorCode CreatePath(std::string& name, bool allowRename);
  // Adds a node of the session's tree below `dir`; `made` is the node.
  ErrorCode AddSessionNode(const std::string& name, uint32_t attributes, CFileNode* dir, CFileNode*& made);
  // Walks from the root down the first `count` of `parts`, adding the
  // folders that are not there yet; `dir` is the last one.
  ErrorCode ListFolders(const std::vector<std::string>& parts, std::size_t count, CFileNode*& dir);
  void FreeSessionBuffers();
  pelk32::CDrive* m_pDrive = nullptr;
  bool m_bSessionOpen = false;
  uint8_t m_nTrackNumber = 0;
  uint8_t m_nReservedTrack = 0;
  uint32_t m_nReservedSize = 0;
  uint32_t m_nFreeBlocks = 0;
  std::vector<uint8_t> m_SessionBuffer;
  uint32_t m_nBufferSize = 0;
  uint32_t m_nBufferFree = 0;
  uint32_t m_nBlocksInRun = 0;
  CFileNode* m_pCurrentFile = nullptr;
  uint32_t m_nBytesWritten = 0;
  uint32_t m_nDataEnd = 0;  // the block after the last one of the session holding data
  SessionProgress m_Progress;
  uint32_t m_nProgressTotal = 0;
  std::string m_szTempDir;
  std::string m_szBootImagePath;
  ErrorCode WriteTaoBlocks(const uint8_t* data, uint32_t blocks);
  bool m_bTaoFileOpen = false;            // between TAO_CreateFile and TAO_CloseFile
  std::vector<std::string> m_ImageFiles;  // made by PrepareDataTrackSmallFiles
  std::string m_szBaseImage;
  // Fills the boot record and catalog for this session's addresses and
  // reads the boot image (boot_record.cpp).
  ErrorCode PrepareBootStructures();
  uint32_t m_nErrCode = 0;
  uint32_t m_nUserResponse = 0;

  // The mounted disc.
  bool m_bMounted = false;
  bool m_bImportedSession = false;
  bool m_bLongPrimaryNames = false;
  uint32_t m_nJolietPresent = 0;
  ISectorSource* m_pMountedDrive = nullptr;
  std::vector<uint8_t> m_ImportedPvd;  // the primary descriptor of the last import
  std::vector<MergeClash> m_ImportClashes;
  std::vector<uint8_t> m_ReadBuffer;
};

}  // namespace orvo32
