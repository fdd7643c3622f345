// The document's questions and messages through the front end's host
// (platform/host.h): the duplicate question of policy 3, the message of a
// refused move, and the cancel dialog shown while nodes are moved.
#pragma once

#include <memory>
#include <string>

#include "orvo32/doc.h"
#include "platform/host.h"

namespace orvo32 {

inline constexpr const char* kReplaceCaption = "Confirm File Replace";
inline constexpr const char* kMaximumLevelsText =
    "The number of levels in the directory hierarchy has been reached to the maximum of eight.  "
    "Unable to add the directory %1.";

// Makes `doc` ask its duplicate question (Yes, Yes to All, No, Cancel) and
// show its messages through `host`, which must outlive the document's use.
void AttachHost(CORVO32Doc& doc, platform::CHost& host);

// The text of the replace question: both paths (shortened to 45 characters),
// their sizes as "%ld bytes" and their last-write times.
std::string ReplaceQuestionText(const CFileNode& existing, const CFileNode& incoming);

// The modeless cancel dialog of a move ("Importing files..."): a progress
// window whose second line shows the item (1062) being moved. Its cancel
// flag is the window's, which the host sets after the person confirmed.
class CSearchDlg : public ICancelDialog {
 public:
  explicit CSearchDlg(platform::CHost& host);
  void SetItemText(int item, const std::string& text) override;
  bool IsCancel() const override;

 private:
  std::unique_ptr<platform::CProgressWindow> m_pWindow;
  mutable bool m_bCancel = false;
};

}  // namespace orvo32
