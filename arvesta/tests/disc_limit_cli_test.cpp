// End to end: a backup that would need a 256th disc. The disc number of a
// set's records is one byte, so the run stops before disc 256 with a clear
// error; the set on discs 1 to 255 is complete and restores, and the report
// names every file that is not in it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "platform/aspi.h"
#include "platform/test_support.h"

namespace {

using arvesta_test::Outcome;
using arvesta_test::ReadText;

TEST(DiscLimitCli, The256thDiscIsRefusedAndTheSetBeforeItRestores) {
  platform::CTestEnvironment env;
  std::string programDir, job;
  ASSERT_NO_FATAL_FAILURE(arvesta_test::PrepareRecorderAndJob(env, "none", programDir, job));
  auto arvesta = [&](const std::vector<std::string>& args) {
    return arvesta_test::RunProgram("arvesta", args, env.Path("stderr.txt"));
  };
  // Discs of 2,100 blocks hold about 190,000 bytes of a set: one file each.
  // Later discs come from the changer's feed: blank ones of the ejected
  // one's size, so the larger blank of the set-up goes.
  ASSERT_EQ(arvesta({"disc", "eject"}).status, 0);
  std::filesystem::remove(programDir + "Recorders/VREC0/disc-0001.vdisc");
  ASSERT_EQ(arvesta({"disc", "new", "--size", "2100", "--name", "small", "--insert"}).status, 0);
  constexpr int kFiles = 330;
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "src/f%03d.bin", i);
    env.WriteFile(name, arvesta_test::Pattern(150'000, static_cast<unsigned>(i)));
  }
  Outcome r = arvesta({"--yes", "backup", job});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("A backup set spans at most 255 discs"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("completed successfully"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("backed up"), std::string::npos) << r.out;
  const std::string report = ReadText(programDir + "Report Files/Backup/Weekly.txt");
  EXPECT_NE(report.find("f329.bin - not in the set, which ends on disc 255"), std::string::npos) << report;
  EXPECT_EQ(report.find("Completed with skipped"), std::string::npos) << report;

  // The set as it stands: its last disc lists it, and its last file restores.
  const std::string catalogs = arvesta({"catalog", "list"}).out;
  // The run failed at the limit, so its catalog is "<name> (failed).CAT".
  const std::string name = catalogs.substr(0, catalogs.find(" (failed).CAT"));
  r = arvesta({"browse", "R:\\" + name + ".NBF", "--auto-insert"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::size_t listed = r.out.find(" file(s), ");
  ASSERT_NE(listed, std::string::npos) << r.out;
  const std::string count = r.out.substr(r.out.rfind('\n', listed) + 1, listed - r.out.rfind('\n', listed) - 1);
  EXPECT_GE(std::stoi(count), 250) << r.out;
  EXPECT_LT(std::stoi(count), kFiles) << r.out;
  // The first file and the last one the set holds, from discs 1 and 255.
  const int last = std::stoi(count) - 1;
  auto systemPath = [&](int i) {
    char file[32];
    std::snprintf(file, sizeof file, "src/f%03d.bin", i);
    std::string p = "C:" + env.Path(file);
    for (char& c : p)
      if (c == '/') c = '\\';
    return p;
  };
  const std::string out = env.MakeFolder("out");
  r = arvesta({"restore", "R:\\" + name + ".NBF", systemPath(0), systemPath(last), "--to", out, "--auto-insert"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  for (int i : {0, last}) {
    char file[32];
    std::snprintf(file, sizeof file, "src/f%03d.bin", i);
    EXPECT_EQ(ReadText(out + env.Path(file)), arvesta_test::Pattern(150'000, static_cast<unsigned>(i))) << file;
  }
  platform::ResetTransport();
}

}  // namespace
