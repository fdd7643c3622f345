// The main window: the menus with their prompts in the status bar, the
// toolbar, the three modes (Backup, Restore, Compare) over the two panels,
// the job file commands with their questions about unsaved changes, the
// recent files, About, the welcome dialog and the web pages.
#pragma once

#include <QMainWindow>

#include <map>
#include <memory>

#include "ui/dialogs/compare_folders_dialog.h"  // ViewerLauncher
#include "ui/dialogs/erase_disc_dialog.h"       // EraseTiming

class QAction;
class QActionGroup;
class QMenu;
class QStackedWidget;
class QToolBar;
class QCloseEvent;

namespace tavo32::ui {

class CBackupView;
class CJob;
class CQtHost;
class CRestoreView;

class CMainFrame : public QMainWindow {
  Q_OBJECT
 public:
  explicit CMainFrame(QWidget* parent = nullptr);
  ~CMainFrame() override;

  CJob& Job() { return *m_pJob; }
  CQtHost& Host() { return *m_pHost; }
  CBackupView* BackupView() const { return m_pBackup; }
  CRestoreView* RestoreView() const { return m_pRestore; }
  // 1 Backup, 2 Restore, 3 Compare.
  int Mode() const { return m_nMode; }
  void SetMode(int mode);
  // The Start command (1002): the backup panel's Start.
  void StartCommand();

  // Job file commands. Each returns false when it did not happen.
  bool NewJob();
  bool OpenJob(const QString& hostPath);
  bool SaveJob();
  bool SaveJobAs(const QString& hostPath = {});
  // Asks to save unsaved changes: true to go on (saved or not wanted).
  bool SaveModified();
  QStringList RecentFiles() const;

  void ShowWelcome();
  void ShowAbout();
  // Starts the person's browser at an address; the "Unable to launch
  // Internet" message when none can be started.
  void OpenWebPage(const QString& address);

  // The action of a command id (tests and the toolbar's buttons).
  QAction* Action(int id) const;

  // The commands of the Tools, Edit and Help menus.
  // View Backup / Restore Reports (mode 1 / 2): the Report dialog.
  void ViewReports(int mode);
  // Compare Files in Two Folders: the dialog, "~CmpDir.txt", the viewer.
  void CompareFiles();
  // Erase CD-RW Disc on the first rewriter among the job's recorders;
  // "There is no CD-RW drive detected." when there is none.
  void EraseDisc();
  // Find Files over the set loaded in the restore panel (Restore mode only).
  void FindFiles();
  // Help Topics: the help pages in the person's browser.
  void HelpTopics();
  // The help's first page (host path); empty when it is not installed.
  static QString HelpFile();

  // Opens a text file (reports, the folder comparison) in the person's
  // viewer; tests replace it. Returns the launcher code (32 or more: started).
  ViewerLauncher m_viewer;
  // Opens the help's first page (xdg-open); tests replace it.
  ViewerLauncher m_help;
  // The erase's timer (tests shorten it).
  EraseTiming m_eraseTiming;

  // Tests answer the file dialogs: the next Open / Save As name.
  QString m_strNextFileName;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void MakeActions();
  void MakeMenus();
  void MakeToolBar();
  QAction* Add(int id, const QString& text, const QString& prompt, const QKeySequence& key = {});
  void UpdateTitle();
  void UpdateCommands();
  void AddRecent(const QString& path);
  void FillRecentMenu();
  QString AskFileName(bool save);

  std::unique_ptr<CJob> m_pJob;
  std::unique_ptr<CQtHost> m_pHost;
  QStackedWidget* m_pView = nullptr;
  CBackupView* m_pBackup = nullptr;
  CRestoreView* m_pRestore = nullptr;
  QMenu* m_pJobMenu = nullptr;
  QAction* m_pRecentAt = nullptr;
  QList<QAction*> m_recent;
  QActionGroup* m_pModes = nullptr;
  QToolBar* m_pToolBar = nullptr;
  std::map<int, QAction*> m_actions;
  int m_nMode = 1;
  bool m_bWelcomeShown = false;
};

}  // namespace tavo32::ui
