// "Compare Files in Two Folders": asks for the two folders, checks them, and
// the command around it that writes "~CmpDir.txt" and opens it in the viewer.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>

class QLineEdit;
class QToolButton;

namespace platform {
class CHost;
}

namespace tavo32::ui {

class CCompareFoldersDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CCompareFoldersDlg(platform::CHost& host, QWidget* parent = nullptr);

  std::string FirstFolder() const;
  std::string SecondFolder() const;
  QLineEdit* FirstEdit() const { return m_pFirst; }
  QLineEdit* SecondEdit() const { return m_pSecond; }

  // OK: both names must be existing folders; otherwise the message says
  // which and the dialog stays open.
  void accept() override;

 private:
  void Browse(QLineEdit* edit);

  platform::CHost& m_host;
  QLineEdit* m_pFirst = nullptr;
  QLineEdit* m_pSecond = nullptr;
};

// Starts the viewer on a file; returns the launcher code (32 or more: started).
using ViewerLauncher = std::function<uint32_t(const std::string& hostPath)>;

// Compares the two folders, writes "~CmpDir.txt" in the program directory and
// opens it with `viewer`. A result that cannot be written and a viewer that
// does not start are shown through `host`. Returns 0 or the error code.
uint32_t RunFolderComparison(platform::CHost& host, const std::string& programDirectory, const std::string& first,
                             const std::string& second, const ViewerLauncher& viewer);

// The whole command: the dialog, then the comparison when it ends with OK.
void CompareFilesInTwoFolders(QWidget* parent, platform::CHost& host, const std::string& programDirectory,
                              const ViewerLauncher& viewer);

}  // namespace tavo32::ui
