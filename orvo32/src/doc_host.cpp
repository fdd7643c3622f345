/*
 * Connects a document to the host's windows. AttachHost registers two callbacks: one turns a name
 * conflict between two nodes into a question and returns the answer as a number, the other shows
 * the directory level warning. CSearchDlg passes progress text to a host window and reports
 * whether the user cancelled.
 */
#include "orvo32/doc_host.h"

#include <cstdio>

#include "disc_time.h"
#include "orvo32/names.h"

namespace orvo32 {
namespace {

constexpr std::size_t kShownPathLength = 45;
constexpr int kItemFileName = 1062;
constexpr int kMsgMaximumLevels = 168;

// "%02d/%02d/%02d %d:%02d:%02d AM": the system's date and time texts.
std::string TimeText(uint64_t fileTime) {
  const LocalTime t = FileTimeToLocal(fileTime);
  // Hour 0 shows as 12 AM, 12 as 12 PM and 13 as 1 PM.
  const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
  char text[40];
  std::snprintf(text, sizeof text, "%02d/%02d/%02d %d:%02d:%02d %s", t.month, t.day, t.year % 100, hour12, t.minute,
                t.second, t.hour < 12 ? "AM" : "PM");
  return text;
}

// Where a file comes from: its source, else its place on the disc (a node
// not yet in the tree stands where `sibling` is).
std::string ShownPath(const CFileNode& n, const CFileNode& sibling) {
  std::string path = n.m_szSourcePath;
  if (path.empty() && n.m_pParent != nullptr) path = n.GetFullPathNameA(kNameLong);
  if (path.empty()) {
    path = sibling.m_pParent ? sibling.m_pParent->GetFullPathNameA(kNameLong) : std::string();
    // The root's path is already a single backslash, so no second one is added for a file directly
    // in the root.
    if (path != "\\") path += '\\';
    path += n.m_szLongName;
  }
  return MakeLimitLengthFileName(path, kShownPathLength);
}

std::string Describe(const CFileNode& n, const CFileNode& sibling) {
  char size[32];
  std::snprintf(size, sizeof size, "%ld bytes", static_cast<long>(n.GetFileSize()));
  return "    " + ShownPath(n, sibling) + "\n    " + size + ", " + TimeText(n.m_ftLastWrite);
}

}  // namespace

std::string ReplaceQuestionText(const CFileNode& existing, const CFileNode& incoming) {
  return "This folder already contains a file named '" + existing.m_szLongName +
         "'.\n\nWould you like to replace the existing file\n\n" + Describe(existing, existing) + "\n\nwith this one?\n\n" +
         Describe(incoming, existing);
}

// Both callbacks hold the host by reference, so it must live as long as the document may call
// them.
void AttachHost(CORVO32Doc& doc, platform::CHost& host) {
  doc.SetDuplicateQuestion([&host](const CFileNode& existing, const CFileNode& incoming) {
    platform::MessageRequest q;
    q.text = ReplaceQuestionText(existing, incoming);
    q.caption = kReplaceCaption;
    q.buttons = platform::MessageButtons::kYesYesToAllNoCancel;
    q.icon = platform::MessageIcon::kQuestion;
    q.defaultAnswer = platform::MessageAnswer::kNo;
    return static_cast<uint32_t>(host.ShowMessage(q));
  });
  doc.SetMessageSink([&host](int id, const std::string& argument) {
    if (id != kMsgMaximumLevels) return;
    std::string text = kMaximumLevelsText;
    // kMaximumLevelsText has to contain %1, because replace throws std::out_of_range when find
    // returns npos.
    text.replace(text.find("%1"), 2, argument);
    host.Show(text, platform::MessageButtons::kOk, platform::MessageIcon::kWarning);
  });
}

// The host may return no window; the dialog then drops its texts and asks nobody about cancelling.
CSearchDlg::CSearchDlg(platform::CHost& host) : m_pWindow(host.OpenProgress("Importing files...")) {
  if (m_pWindow) m_pWindow->SetLine(0, "Importing file:");
}

void CSearchDlg::SetItemText(int item, const std::string& text) {
  if (m_pWindow && item == kItemFileName) m_pWindow->SetLine(1, text);
}

bool CSearchDlg::IsCancel() const {
  // A cancel is remembered once seen, so later calls return true without asking the window again.
  if (!m_bCancel && m_pWindow) m_bCancel = m_pWindow->IsCancelled();
  return m_bCancel;
}

}  // namespace orvo32
