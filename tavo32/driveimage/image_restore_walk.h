// The restore's walk over the image's directory tree, laying it onto the
// target volume: directories and files get target clusters in walk order,
// each file on consecutive clusters, and the FAT chains follow. The same
// walk runs twice: first as a plan that writes nothing and refuses an image
// that does not hold together (code 10) or does not fit (code 2), then for
// real. The three variants (FAT16 onto FAT16, FAT32 onto FAT32, FAT16 onto
// FAT32) differ only in where the roots lie and how wide the entries are.
#pragma once

#include "image_restore_impl.h"

#include <functional>
#include <string>
#include <vector>

namespace tavo32 {

class CRestoreWalk {
 public:
  struct Target {
    platform::CVolumeAccess* volume = nullptr;
    const FatLayout* layout = nullptr;
    CFatWriter* fat = nullptr;  // null in the plan
  };
  CRestoreWalk(CImageSource& source, const Target& target, CImageProgress& progress);

  // The whole tree: 0, 2, 10, 11, 201 or a media's code.
  uint32_t Run(bool write);

  uint32_t ClustersUsed() const { return m_nUsed; }
  uint32_t LastCluster() const { return m_nNext; }
  uint32_t Files() const { return m_nFiles; }
  uint64_t Bytes() const { return m_nBytes; }
  // Why the image was refused (plan and run).
  const std::string& Why() const { return m_strWhy; }

 private:
  struct Frame {
    uint32_t imageCluster = 0;  // 0: the FAT16 image's root region
    uint32_t imageIndex = 0;
    uint32_t imageEntries = 0;
    bool targetRoot16 = false;  // writing into the FAT16 target's root region
    bool isRoot = false;
    uint32_t dirCluster = 0;    // this directory's first target cluster
    uint32_t parentCluster = 0;
    uint32_t cluster = 0;       // the target cluster being filled
    uint32_t used = 0;
    uint32_t capacity = 0;
    std::vector<uint8_t> buffer;
    std::string path;
    // The image cluster (or FAT16 root region) being read, loaded when
    // first needed and again after a subdirectory's walk.
    std::vector<uint8_t> image;
  };
  uint32_t Step(std::vector<Frame>& stack);
  uint32_t NextImageCluster(Frame& f);
  uint32_t LoadImageCluster(Frame& f);
  // Gives the directory its next cluster when the current one is full.
  uint32_t EnsureRoom(Frame& f);
  uint32_t PutEntry(Frame& f, const uint8_t* entry);
  uint32_t CloseDirectory(Frame& f);
  uint32_t OpenTargetCluster(Frame& f);
  uint32_t EnterDirectory(std::vector<Frame>& stack, uint8_t* entry);
  uint32_t RestoreFile(Frame& f, uint8_t* entry);
  uint32_t WriteFileData(const ImageFileRecord& record, uint32_t first, uint32_t clusters);
  uint32_t Allocate(uint32_t& cluster);
  uint32_t WriteAt(uint64_t offset, const uint8_t* data, uint32_t size, uint32_t kind);
  uint32_t FlushFrame(Frame& f);
  uint32_t ReloadFrame(Frame& f);
  uint32_t Invalid(const char* why);
  void SetCluster(uint8_t* entry, uint32_t cluster) const;

  CImageSource& m_source;
  Target m_target;
  CImageProgress& m_progress;
  const ImageContents* m_pImage = nullptr;  // the first disc: the tree
  bool m_bWrite = false;
  uint32_t m_nImageWidth = 2;
  uint32_t m_nEntriesPerCluster = 0;       // target
  std::vector<bool> m_imageVisited;
  uint32_t m_nNext = 1;                    // last target cluster given out
  uint32_t m_nUsed = 0;
  uint32_t m_nFiles = 0;
  uint64_t m_nBytes = 0;
  std::string m_strWhy;
  std::vector<uint8_t> m_piece;
};

}  // namespace tavo32
