// The job document's options by name: what each name and value sets in the
// document, and what is refused.
#include <gtest/gtest.h>

#include <functional>

#include "tavo32/job_options.h"

namespace tavo32 {
namespace {

// The stored check reads the document member directly. Having it beside shown means that a set and
// a show which were wrong in the same way would still be caught.
struct SetCase {
  const char* option;
  const char* value;
  const char* shown;  // what the option shows afterwards
  std::function<bool(const CTavo32Doc&)> stored;
};

class JobOptionSetTest : public ::testing::TestWithParam<SetCase> {};

TEST_P(JobOptionSetTest, SetsTheDocumentMember) {
  const SetCase& c = GetParam();
  // Names are matched without regard to case, as the VERIFY row shows, and an unknown name gives a
  // null pointer, so the pointer is checked before use.
  const JobOption* o = FindJobOption(c.option);
  ASSERT_NE(o, nullptr) << c.option;
  CTavo32Doc doc;
  ASSERT_TRUE(o->set(doc, c.value)) << c.option << " " << c.value;
  EXPECT_EQ(o->show(doc), c.shown);
  EXPECT_TRUE(c.stored(doc)) << c.option << " " << c.value;
}

// Values come as words in any case or as the stored number: 1 is none, and 103 is the code of 'g',
// which means prompt. What is shown afterwards is one fixed spelling, so no becomes off and newer
// becomes if-newer. A recorder is three numbers, here 2:5:1 for adapter, target and LUN.
INSTANTIATE_TEST_SUITE_P(
    Options, JobOptionSetTest,
    ::testing::Values(
        SetCase{"media-name", "Weekly Disc", "Weekly Disc", [](const CTavo32Doc& d) { return d.m_strMediaName == "Weekly Disc"; }},
        SetCase{"VERIFY", "no", "off", [](const CTavo32Doc& d) { return d.m_bVerify == 0; }},
        SetCase{"verify", "TRUE", "on", [](const CTavo32Doc& d) { return d.m_bVerify == 1; }},
        SetCase{"compression", "Maximal", "maximal", [](const CTavo32Doc& d) { return d.m_nCompression == 4; }},
        SetCase{"compression", "1", "none", [](const CTavo32Doc& d) { return d.m_nCompression == 1; }},
        SetCase{"backup-type", "incremental", "incremental", [](const CTavo32Doc& d) { return d.m_nBackupType == 3; }},
        SetCase{"media-policy", "overwrite", "overwrite", [](const CTavo32Doc& d) { return d.m_cMediaPolicy == 'f'; }},
        SetCase{"media-policy", "103", "prompt", [](const CTavo32Doc& d) { return d.m_cMediaPolicy == 'g'; }},
        SetCase{"recorder", "2:5:1", "2:5:1",
                [](const CTavo32Doc& d) { return d.m_nHostAdapter == 2 && d.m_nTarget == 5 && d.m_nLun == 1; }},
        SetCase{"restore-replace", "if-newer", "if-newer", [](const CTavo32Doc& d) { return d.m_nRestoreReplace == 2; }},
        SetCase{"restore-replace", "newer", "if-newer", [](const CTavo32Doc& d) { return d.m_nRestoreReplace == 2; }},
        SetCase{"job-kind", "image-restore", "image-restore", [](const CTavo32Doc& d) { return d.m_nJobKind == 5; }}));

struct RefusedCase {
  const char* option;
  const char* value;
};

class JobOptionRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(JobOptionRefusedTest, LeavesTheDocumentUnchanged) {
  const JobOption* o = FindJobOption(GetParam().option);
  ASSERT_NE(o, nullptr);
  CTavo32Doc doc;
  // The value shown before is kept because a refused set must not store a part of it either: with
  // 1:2:x two of the three numbers are readable.
  const std::string before = o->show(doc);
  EXPECT_FALSE(o->set(doc, GetParam().value)) << GetParam().option << " " << GetParam().value;
  EXPECT_EQ(o->show(doc), before);
}

// 5 lies just past maximal = 4, 99999999999 does not fit into 32 bits, and 256 is one more than a
// byte of the recorder address can hold.
INSTANTIATE_TEST_SUITE_P(Values, JobOptionRefusedTest,
                         ::testing::Values(RefusedCase{"compression", "5"}, RefusedCase{"compression", "fast"},
                                           RefusedCase{"compression", "99999999999"},
                                           RefusedCase{"verify", "maybe"}, RefusedCase{"backup-type", "-1"},
                                           RefusedCase{"recorder", "1:2"}, RefusedCase{"recorder", "256:0:0"},
                                           RefusedCase{"recorder", "1:2:x"}, RefusedCase{"media-policy", ""}));

TEST(JobOptions, EveryOptionHasANameALabelAMemberAndHelp) {
  // An empty list would let the loop pass without checking anything.
  ASSERT_FALSE(JobOptions().empty());
  for (const JobOption& o : JobOptions()) {
    EXPECT_NE(std::string(o.name), "");
    EXPECT_NE(std::string(o.label), "");
    EXPECT_NE(std::string(o.member), "");
    EXPECT_FALSE(o.help.empty()) << o.name;
    // Holds both ways: a text option has no raw, and an option that is not text has one.
    EXPECT_EQ(o.isText, !o.raw) << o.name;
  }
  EXPECT_EQ(FindJobOption("no-such-option"), nullptr);
}

}  // namespace
}  // namespace tavo32
