/*
 * Collects two folder names, has them compared into a result file and opens that file in a viewer.
 * CompareFilesInTwoFolders ties the steps together: the modal dialog closes with OK once
 * CheckCompareFolderNames returns no message, and RunFolderComparison then works on the names left
 * in its edits. Messages are shown through the host the caller passes in.
 */
#include "ui/dialogs/compare_folders_dialog.h"

#include "ui/dialogs/dialog_buttons.h"
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "platform/host.h"
#include "tavo32/folder_compare.h"

namespace tavo32::ui {

CCompareFoldersDlg::CCompareFoldersDlg(platform::CHost& host, QWidget* parent) : QDialog(parent), m_host(host) {
  setObjectName("CompareFolders");
  setWindowTitle("Compare Files in Two Folders");
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel("Enter two folder names for comparison:"), 0, 0, 1, 2);
  int row = 1;
  // row doubles as the loop's index: 1 builds the first folder's edit and button, 2 the second's,
  // and the 3 left at the end places the OK and Cancel row.
  for (QLineEdit** edit : {&m_pFirst, &m_pSecond}) {
    *edit = new QLineEdit;
    (*edit)->setObjectName(row == 1 ? "folder1028" : "folder1029");
    (*edit)->setMinimumWidth(320);
    auto* browse = new QToolButton;
    browse->setText("...");
    browse->setObjectName(row == 1 ? "browse1031" : "browse1032");
    QLineEdit* target = *edit;
    connect(browse, &QToolButton::clicked, this, [this, target] { Browse(target); });
    grid->addWidget(*edit, row, 0);
    grid->addWidget(browse, row, 1);
    ++row;
  }
  auto* buttons = PlainButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &CCompareFoldersDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CCompareFoldersDlg::reject);
  grid->addWidget(buttons, row, 0, 1, 2);
}

std::string CCompareFoldersDlg::FirstFolder() const { return m_pFirst->text().toStdString(); }
std::string CCompareFoldersDlg::SecondFolder() const { return m_pSecond->text().toStdString(); }

void CCompareFoldersDlg::accept() {
  const std::string problem = CheckCompareFolderNames(FirstFolder(), SecondFolder());
  if (!problem.empty()) {
    m_host.Show(problem, platform::MessageButtons::kOk, platform::MessageIcon::kWarning);
    return;
  }
  QDialog::accept();
}

void CCompareFoldersDlg::Browse(QLineEdit* edit) {
  const QString folder = QFileDialog::getExistingDirectory(this, "Select a folder", edit->text());
  // A cancelled picker returns an empty string, so the typed name stays.
  if (!folder.isEmpty()) edit->setText(folder);
}

uint32_t RunFolderComparison(platform::CHost& host, const std::string& programDirectory, const std::string& first,
                             const std::string& second, const ViewerLauncher& viewer) {
  std::string resultPath, why;
  const uint32_t rc = WriteFolderComparison(programDirectory, first, second, resultPath, &why);
  // Code 11 leaves no result to open, so the viewer is skipped; other nonzero codes still go on to
  // it and are returned at the end.
  if (rc == 11) {
    host.Show("Cannot write " + resultPath + ": " + why, platform::MessageButtons::kOk,
              platform::MessageIcon::kError);
    return rc;
  }
  const uint32_t launched = viewer(resultPath);
  // Launcher codes below 32 mean failure: 2 puts "2" in place of "%1". The text must contain "%1",
  // since replace throws when find returns npos.
  if (launched < 32) {
    std::string text = kViewerFailedText;
    text.replace(text.find("%1"), 2, std::to_string(launched));
    host.Show(text, platform::MessageButtons::kOk, platform::MessageIcon::kError);
  }
  return rc;
}

void CompareFilesInTwoFolders(QWidget* parent, platform::CHost& host, const std::string& programDirectory,
                              const ViewerLauncher& viewer) {
  CCompareFoldersDlg dlg(host, parent);
  if (dlg.exec() != QDialog::Accepted) return;
  RunFolderComparison(host, programDirectory, dlg.FirstFolder(), dlg.SecondFolder(), viewer);
}

}  // namespace tavo32::ui
