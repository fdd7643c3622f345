// imp: the implode codec as a filter, for debugging stored data and for the
// benchmark.
//   imp -d 1024|2048|4096 [--strong] [--ascii] <in >out   implode
//   imp -x <in >out                                       explode
// Exit status: 0 success, 1 a failed stream or codec error, 2 a read or
// write error, 64 a bad command line.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tavo32/implode.h"

namespace {

struct Pipe {
  std::FILE* in;
  std::FILE* out;
  // Set by the callbacks, which have no error return to the codec; main() checks it once the run
  // is over.
  bool ioError = false;
};

// A short count is normal at the end of the input, so ferror() decides whether it was a failure.
// Either way the codec sees only fewer bytes, or 0.
uint32_t ReadStdin(char* buffer, uint32_t* size, void* context) {
  auto* p = static_cast<Pipe*>(context);
  std::size_t got = std::fread(buffer, 1, *size, p->in);
  if (got < *size && std::ferror(p->in)) p->ioError = true;
  return static_cast<uint32_t>(got);
}

void WriteStdout(char* buffer, uint32_t* size, void* context) {
  auto* p = static_cast<Pipe*>(context);
  // After the first failure further output is dropped, since the callback cannot stop the codec.
  if (!p->ioError && std::fwrite(buffer, 1, *size, p->out) != *size) p->ioError = true;
}

const char* ResultText(uint32_t rc) {
  switch (rc) {
    case tavo32::kImplodeBadDictionary: return "bad dictionary size";
    case tavo32::kImplodeBadMode: return "bad literal mode";
    case tavo32::kImplodeBadData: return "distance before the start of the data";
    case tavo32::kImplodeAbort: return "stream ends before its end code";
    default: return "codec failure";
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Implode or explode a PKWARE DCL imploded stream, stdin to stdout"};
  uint32_t dictionary = 0;
  bool expand = false, strong = false, ascii = false;
  auto* d = app.add_option("-d,--dictionary", dictionary, "implode with this dictionary size")
                ->check(CLI::IsMember({1024, 2048, 4096}));
  auto* x = app.add_flag("-x,--explode", expand, "explode the stream");
  app.add_flag("-s,--strong", strong, "implode with the strong (maximal) parser");
  app.add_flag("-a,--ascii", ascii, "implode with ASCII-mode literals");
  d->excludes(x);
  try {
    app.parse(argc, argv);
    // Zero can only mean that -d was not given, as the check admits just three sizes. Throwing
    // here gives a missing mode the same message and exit status as a parse error.
    if (!expand && dictionary == 0) throw CLI::RequiredError("-d or -x");
  } catch (const CLI::ParseError& e) {
    int rc = app.exit(e);
    // A request for help also arrives as a ParseError, with exit code 0, and must stay a success.
    return rc == 0 ? 0 : 64;
  }

  // Whole-file filters: large stdio buffers keep the system calls few.
  static char inBuffer[1 << 16], outBuffer[1 << 16];
  // Must come before any other use of the stream. The buffers are static because stdio may still
  // use them after main() returns.
  std::setvbuf(stdin, inBuffer, _IOFBF, sizeof inBuffer);
  std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
  std::vector<char> work(expand ? tavo32::kExplodeWorkSize : tavo32::kImplodeWorkSize);
  Pipe pipe{stdin, stdout};
  uint32_t rc;
  if (expand) {
    rc = tavo32::explode(ReadStdin, WriteStdout, work.data(), &pipe);
  } else {
    uint32_t type = ascii ? tavo32::kImplodeAscii : tavo32::kImplodeBinary;
    rc = tavo32::implode(ReadStdin, WriteStdout, work.data(), &pipe, &type, &dictionary,
                         strong ? tavo32::ImplodeEffort::kStrong : tavo32::ImplodeEffort::kFast);
  }
  // Up to 64 KB may still be buffered, so a full disk may show up only here.
  if (std::fflush(stdout) != 0) pipe.ioError = true;
  // Comes before the codec's result because a read error looks like an early end of data to the
  // codec and would otherwise be reported as a broken stream.
  if (pipe.ioError) {
    std::fprintf(stderr, "imp: %s\n", std::strerror(errno));
    return 2;
  }
  if (rc != tavo32::kImplodeOk) {
    std::fprintf(stderr, "imp: %s (code %u)\n", ResultText(rc), rc);
    return 1;
  }
  return 0;
}
