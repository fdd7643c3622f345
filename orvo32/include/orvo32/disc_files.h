// Files on the discs of CD drives, opened by their system paths
// ("R:\Weekly.NBF") through the platform's file opening: the provider mounts
// the last session of the disc in the drive the letter names (through the
// disc reader, no kernel mount), and mounts it again when the drive reports
// another disc or a disc that has grown.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "orvo32/errors.h"
#include "platform/disc_file.h"

namespace pelk32 {
class CDrive;
}

namespace orvo32 {

class CDiscFileProvider : public platform::IDiscFileProvider {
 public:
  CDiscFileProvider();
  ~CDiscFileProvider() override;

  uint32_t OpenDiscFile(char letter, const std::string& pathOnDisc,
                        std::unique_ptr<platform::IReadableFile>& out) override;

  struct Mount;

 private:
  ErrorCode MountFor(char letter, std::shared_ptr<Mount>& out);

  struct Drives;
  std::mutex m_mutex;
  std::shared_ptr<Drives> m_pDrives;
  std::map<char, std::shared_ptr<Mount>> m_mounts;
};

// Registers a CDiscFileProvider with the platform (once; later calls keep
// the registered one).
void RegisterDiscFiles();

}  // namespace orvo32
