/*
 * Turns the bytes of a backup result into five texts, all or nothing. Reading the file only
 * fetches the bytes under the size limit and leaves the checks to the parser.
 */
#include "kelm32/job_result.h"

#include "platform/archive.h"
#include "platform/files.h"

#include <vector>

namespace kelm32 {

bool ParseJobResult(const uint8_t* data, std::size_t size, JobResult& out, std::string* why) {
  out = {};
  platform::CArchiveReader reader(data, size);
  if (reader.ReadText() != kResultSignature || !reader.Ok()) {
    if (why) *why = reader.Ok() ? "the signature is not \"QORBackup02\"" : reader.Error();
    return false;
  }
  JobResult r;
  // The pointers stand in file order, so reordering them would put texts in the wrong fields.
  for (std::string* text : {&r.jobFile, &r.reportFile, &r.startText, &r.endText, &r.resultText})
    *text = reader.ReadText();
  if (!reader.Ok()) {
    if (why) *why = reader.Error();
    return false;
  }
  out = std::move(r);
  return true;
}

bool ReadJobResult(const std::string& dir, JobResult& out, std::string* why) {
  out = {};
  std::vector<uint8_t> bytes;
  // The names are joined without a separator, so `dir` must end in one.
  if (platform::ReadWholeFile(dir + kResultFileName, bytes, kMaxResultFileBytes, why) != 0) return false;
  return ParseJobResult(bytes.data(), bytes.size(), out, why);
}

}  // namespace kelm32
