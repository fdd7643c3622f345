/*
 * Checks the hosts through which the program talks to its user: one that asks on a terminal and
 * one that answers from a script. The terminal tests run on in-memory streams, so typed input is a
 * string and what the host writes can be compared. A table covers how buttons, default answer and
 * the assume-yes and unattended policies combine. The signal tests raise real signals while a
 * progress window is open and watch its IsCancelled; those that leave a lasting request to end run
 * in a child process.
 */
#include "platform/host.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageIcon;

// Runs the terminal host on in-memory streams.
struct Terminal {
  // The input stream's length counts the closing zero byte, so it is 1 even for an empty string;
  // fmemopen may refuse a length of 0. The output buffers are allocated by open_memstream and
  // belong to this struct.
  explicit Terminal(const char* input, bool yes = false, bool unattended = false) {
    in = ::fmemopen(const_cast<char*>(input), std::strlen(input) + 1, "r");
    out = ::open_memstream(&outBuf, &outLen);
    err = ::open_memstream(&errBuf, &errLen);
    platform::CTerminalHost::Options o;
    o.assumeYes = yes;
    o.unattended = unattended;
    o.in = in;
    o.out = out;
    o.err = err;
    host = std::make_unique<platform::CTerminalHost>(o);
  }
  // Closing comes before freeing: fclose still writes to the buffers and may move them, and only
  // afterwards are the pointers final.
  ~Terminal() {
    std::fclose(in);
    std::fclose(out);
    std::fclose(err);
    std::free(outBuf);
    std::free(errBuf);
  }
  // The flush is needed because open_memstream brings the buffer pointer and length up to date
  // only on fflush or fclose.
  std::string Err() { std::fflush(err); return std::string(errBuf, errLen); }
  std::string Out() { std::fflush(out); return std::string(outBuf, outLen); }

  std::FILE *in, *out, *err;
  char *outBuf = nullptr, *errBuf = nullptr;
  std::size_t outLen = 0, errLen = 0;
  std::unique_ptr<platform::CTerminalHost> host;
};

struct AnswerCase {
  const char* input;
  bool yes;
  bool unattended;
  MessageButtons buttons;
  MessageAnswer defaultAnswer;
  MessageAnswer expected;
};

class TerminalAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(TerminalAnswerTest, AnswersAsThePolicySays) {
  const auto& c = GetParam();
  Terminal t(c.input, c.yes, c.unattended);
  EXPECT_EQ(t.host->Show("Replace the file?", c.buttons, MessageIcon::kQuestion, c.defaultAnswer), c.expected);
  // The question is written out even when a policy answers it without reading any input.
  EXPECT_NE(t.Err().find("Replace the file?"), std::string::npos);
}

// "what" is no valid answer, so the host reads on and takes the "c". An empty line or the end of
// input gives the default. Assume-yes turns a yes/no question into kYes, but retry/cancel has no
// yes and stays at its default. Unattended ignores the "y" that is waiting and also takes the
// default.
INSTANTIATE_TEST_SUITE_P(
    Policies, TerminalAnswerTest,
    ::testing::Values(
        AnswerCase{"y\n", false, false, MessageButtons::kYesNo, MessageAnswer::kNo, MessageAnswer::kYes},
        AnswerCase{"N\n", false, false, MessageButtons::kYesNo, MessageAnswer::kYes, MessageAnswer::kNo},
        AnswerCase{"\n", false, false, MessageButtons::kYesNo, MessageAnswer::kNo, MessageAnswer::kNo},
        AnswerCase{"", false, false, MessageButtons::kYesNoCancel, MessageAnswer::kCancel, MessageAnswer::kCancel},
        AnswerCase{"what\nc\n", false, false, MessageButtons::kYesNoCancel, MessageAnswer::kYes,
                   MessageAnswer::kCancel},
        AnswerCase{"a\n", false, false, MessageButtons::kYesYesToAllNoCancel, MessageAnswer::kNo,
                   MessageAnswer::kYesToAll},
        AnswerCase{"r\n", false, false, MessageButtons::kRetryCancel, MessageAnswer::kCancel, MessageAnswer::kRetry},
        AnswerCase{"", true, false, MessageButtons::kYesNo, MessageAnswer::kNo, MessageAnswer::kYes},
        AnswerCase{"", true, false, MessageButtons::kRetryCancel, MessageAnswer::kCancel, MessageAnswer::kCancel},
        AnswerCase{"y\n", false, true, MessageButtons::kYesNo, MessageAnswer::kNo, MessageAnswer::kNo},
        AnswerCase{"", false, false, MessageButtons::kOk, MessageAnswer::kOk, MessageAnswer::kOk}));

TEST(TerminalHost, WarningsAndReportsAreShown) {
  Terminal t("");
  t.host->Show("CD drive is not ready.", MessageButtons::kOk, MessageIcon::kWarning);
  t.host->OpenReport("/tmp/r.txt");
  // Warnings go to the error stream with a prefix and report paths to the output stream, so the
  // two can be redirected separately.
  EXPECT_EQ(t.Err(), "warning: CD drive is not ready.\n");
  EXPECT_EQ(t.Out(), "Report: /tmp/r.txt\n");
  platform::DiscPrompt p;
  p.text = "Insert disc Weekly - 0002";
  Terminal u("c\n");
  EXPECT_EQ(u.host->PromptDisc(p), MessageAnswer::kCancel);
  // With nobody there to change the disc, an unattended run gets kOk at once; it neither waits nor
  // cancels.
  Terminal v("", false, true);
  EXPECT_EQ(v.host->PromptDisc(p), MessageAnswer::kOk);
}

TEST(ScriptedHost, AnswersFromItsQueueAndRecordsEveryText) {
  platform::CScriptedHost host;
  // Of the two queued answers kNo goes to "Overwrite?" and kCancel to the disc prompt, since the
  // kOk message between them uses none. "Again?" then finds the queue empty, gets its default
  // kYes, and is the one question counted as unexpected.
  host.QueueAnswer(MessageAnswer::kNo);
  host.QueueAnswer(MessageAnswer::kCancel);
  EXPECT_EQ(host.Show("Overwrite?", MessageButtons::kYesNo), MessageAnswer::kNo);
  EXPECT_EQ(host.Show("Done.", MessageButtons::kOk), MessageAnswer::kOk);  // takes no answer
  {
    auto progress = host.OpenProgress("Scanning");
    progress->SetLine(1, "10 files");
    progress->SetBar(5, 10);
    EXPECT_FALSE(progress->IsCancelled());
  }
  platform::DiscPrompt p;
  p.text = "Insert the next disc";
  EXPECT_EQ(host.PromptDisc(p), MessageAnswer::kCancel);
  EXPECT_EQ(host.Show("Again?", MessageButtons::kYesNo, MessageIcon::kQuestion, MessageAnswer::kYes),
            MessageAnswer::kYes);
  host.OpenReport("/r.txt");
  EXPECT_EQ(host.UnexpectedQuestions(), 1);
  // The record is in order of appearance and includes the progress title, its line and the report
  // path, not only the questions.
  EXPECT_EQ(host.Texts(), (std::vector<std::string>{"Overwrite?", "Done.", "Scanning", "10 files",
                                                    "Insert the next disc", "Again?", "/r.txt"}));
  // The bar values remain readable from the host after the progress object is gone.
  EXPECT_EQ(host.BarDone(), 5u);
  EXPECT_EQ(host.BarTotal(), 10u);
}

TEST(ScriptedHost, CancelsAtTheGivenCheck) {
  platform::CScriptedHost host;
  // Checks are counted from 1: the first two say no, the third says yes, and so does the one after
  // it.
  host.CancelAtCheck(3);
  auto progress = host.OpenProgress("x");
  EXPECT_FALSE(progress->IsCancelled());
  EXPECT_FALSE(progress->IsCancelled());
  EXPECT_TRUE(progress->IsCancelled());
  EXPECT_TRUE(progress->IsCancelled());
}

}  // namespace

namespace {

// Ctrl-C while a progress window is open asks to cancel; the answer decides.
TEST(TerminalHost, InterruptAsksBeforeCancelling) {
  struct Case {
    const char* input;
    bool unattended;
    bool cancelled;
  };
  for (const Case& c : {Case{"n\n", false, false}, Case{"y\n", false, true}, Case{"", true, true}}) {
    Terminal t(c.input, false, c.unattended);
    auto progress = t.host->OpenProgress("Scanning");
    EXPECT_FALSE(progress->IsCancelled());
    // Has to come after OpenProgress: by default SIGINT would end the whole test process. raise
    // returns only after the handler has run, so the next check already sees the request.
    std::raise(SIGINT);
    EXPECT_EQ(progress->IsCancelled(), c.cancelled) << c.input;
    // The input holds one answer only; a second check must repeat the decision and not ask again.
    EXPECT_EQ(progress->IsCancelled(), c.cancelled) << "the answer sticks";
    if (!c.unattended) {
      EXPECT_NE(t.Err().find("Do you wish to CANCEL this operation?"), std::string::npos);
    }
  }
}

}  // namespace

namespace {

// SIGTERM and SIGHUP while a progress window is open cancel the run without
// a question, so that it cleans up and ends as cancelled. Each case runs in
// a child process: the request to end stays for the rest of the process.
TEST(TerminalHostDeathTest, TerminateAndHangUpCancelWithoutAsking) {
  // The child exits with 42 only if it was not cancelled before the signal, was cancelled after
  // it, and never printed the question. The waiting "n" would refuse the cancellation if the host
  // did ask. _Exit ends the child without running the test program's own clean-up.
  for (int sig : {SIGTERM, SIGHUP}) {
    EXPECT_EXIT(
        {
          Terminal t("n\n", false, false);
          auto progress = t.host->OpenProgress("Restoring");
          const bool before = progress->IsCancelled();
          std::raise(sig);
          const bool after = progress->IsCancelled();
          const bool asked = t.Err().find("Do you wish to CANCEL") != std::string::npos;
          std::_Exit(!before && after && !asked ? 42 : 1);
        },
        ::testing::ExitedWithCode(42), "")
        << sig;
  }
}

}  // namespace
