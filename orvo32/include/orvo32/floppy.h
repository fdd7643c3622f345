// CFloppy: copies the whole medium of a diskette drive into an image file,
// the boot image of a recovery CD.
#pragma once

#include <string>

#include "orvo32/errors.h"

namespace orvo32 {

class CFloppy {
 public:
  CFloppy() = default;
  virtual ~CFloppy() = default;

  // Copies every sector of the diskette in drive `driveNumber` (1 = A:,
  // 2 = B:) in order into `imagePath`. The image is written beside and
  // renamed into place, so a failed copy leaves no image that looks whole.
  // 0; 9 the drive names no diskette, it is not ready or in use, or the
  // image cannot be created; 19 the medium is not a 1.44 MB diskette; 1 no
  // memory; 10 a read fails or returns nothing; 11 the image cannot be
  // written in full.
  ErrorCode CopyFloppyImage(unsigned driveNumber, const std::string& imagePath);

  // Why the last copy failed, for the person.
  const std::string& LastError() const { return m_szWhy; }

 private:
  std::string m_szWhy;
};

}  // namespace orvo32
