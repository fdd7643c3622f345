// "Report" and "Catalog File": lists of the report files of a kind and of the
// catalog files, sortable by name or time, to view, load or remove.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "ui/dialogs/compare_folders_dialog.h"  // ViewerLauncher

class QTreeWidget;

namespace platform {
class CHost;
}

namespace tavo32::ui {

// A list of files: name and time columns, sorted by a click on a header
// (names without regard to case, times by date).
QTreeWidget* MakeFileList(const QString& timeHeader);
void FillFileList(QTreeWidget* list, const std::string& folder, const char* suffix, bool checkable);
// The paths of the selected (or, when checkable, ticked) entries.
std::vector<std::string> ChosenFiles(QTreeWidget* list, bool checkable);

class CReportDlg : public QDialog {
  Q_OBJECT
 public:
  enum Mode { kBackup = 1, kRestore = 2 };
  CReportDlg(const std::string& programDirectory, Mode mode, platform::CHost& host, ViewerLauncher viewer,
             QWidget* parent = nullptr);
  QTreeWidget* List() const { return m_pList; }

 private:
  void View();
  void Remove();
  void Fill();

  std::string m_strFolder;
  platform::CHost& m_host;
  ViewerLauncher m_viewer;
  QTreeWidget* m_pList = nullptr;
};

class CCatalogFileDlg : public QDialog {
  Q_OBJECT
 public:
  CCatalogFileDlg(const std::string& programDirectory, platform::CHost& host, QWidget* parent = nullptr);
  QTreeWidget* List() const { return m_pList; }
  // The catalogs to load, after "&Load".
  const std::vector<std::string>& Chosen() const { return m_chosen; }

 private:
  void MarkAll(bool marked);
  void Remove();
  void Load();
  void Fill();

  std::string m_strFolder;
  platform::CHost& m_host;
  QTreeWidget* m_pList = nullptr;
  std::vector<std::string> m_chosen;
};

}  // namespace tavo32::ui
