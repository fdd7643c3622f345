// The main window's frame: menus, toolbar, status bar and modes.
#include "ui/main_frame.h"

#include <QActionGroup>
#include <QFileInfo>
#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QWhatsThis>

#include "pelk32/drive.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "ui/backup_view.h"
#include "ui/command_ids.h"
#include "ui/dialogs/file_list_dialogs.h"
#include "ui/explorer_pane.h"
#include "ui/job.h"
#include "ui/qt_host.h"
#include "ui/restore_view.h"
#include "ui/texts.h"
#include "ui/tools_windows.h"

namespace tavo32::ui {
namespace {

// Builds the main window around one shared CJob and switches it between backup (mode 1), restore
// (2) and compare (3), the last two sharing one view. Each command is a QAction stored by id in
// m_actions, which the menus, the toolbar and the enabling code look up, so MakeActions has to run
// before the rest. Triggered actions call the frame's methods, which hand the work to a view or a
// dialog. SetMode and the explorer's navigated signal both lead to UpdateCommands, which keeps the
// commands in line with the mode and the history.
constexpr int kMinWidth = 600;
constexpr int kMinHeight = 490;

// The maker's pages the Internet commands open.
constexpr const char* kHomePage = "https://www.qor-arvesta.example/";
constexpr const char* kSupportPage = "https://www.qor-arvesta.example/support/";
constexpr const char* kRecordingSite = "https://cdrecording.example/";

}  // namespace

CMainFrame::CMainFrame(QWidget* parent)
    : QMainWindow(parent), m_pJob(std::make_unique<CJob>()), m_pHost(std::make_unique<CQtHost>(this)) {
  setObjectName("mainFrame");
  // The document is set up before the views are made, since both receive a reference to the job in
  // their constructors.
  m_pJob->Doc().OnNewDocument();
  setMinimumSize(kMinWidth, kMinHeight);
  resize(760, 560);
  m_pView = new QStackedWidget(this);
  m_pBackup = new CBackupView(*m_pJob, *m_pHost, m_pView);
  m_pRestore = new CRestoreView(*m_pJob, *m_pHost, m_pView);
  m_pView->addWidget(m_pBackup);
  m_pView->addWidget(m_pRestore);
  setCentralWidget(m_pView);
  // The views reach the frame's saving and help through these function members, so they need not
  // know the frame's class.
  m_pBackup->m_save = [this] { return SaveJob(); };
  m_pBackup->m_helpTopics = [this] { HelpTopics(); };
  m_pRestore->m_helpTopics = [this] { HelpTopics(); };
  // The viewer and the help starter are held as function members and called through them, so
  // either can be replaced without touching ViewReports, CompareFiles or HelpTopics.
  m_viewer = [](const std::string& path) { return platform::OpenInViewer(path); };
  m_help = [](const std::string& path) { return platform::StartProcess({"xdg-open", path}); };
  MakeActions();
  MakeMenus();
  MakeToolBar();
  statusBar()->showMessage(kReady);
  connect(m_pJob.get(), &CJob::modifiedChanged, this, &CMainFrame::UpdateTitle);
  connect(m_pJob.get(), &CJob::documentReset, this, &CMainFrame::UpdateTitle);
  connect(m_pBackup->Explorer(), &CExplorerPane::navigated, this, &CMainFrame::UpdateCommands);
  // Comes after the actions and views exist, because it checks a mode action and enables or
  // disables both pages.
  SetMode(1);
  UpdateTitle();
}

// Destroying the job and the host through their unique_ptr members needs the complete types, which
// this file includes.
CMainFrame::~CMainFrame() = default;

// Makes one command and files it under its id. The prompt holds two texts split by a line break:
// "Save the active Backup Job file\nSave" gives the status bar the first part, and the tooltip and
// toolbar caption the second. Without a break the whole prompt is the status tip and Qt's default
// tooltip stays.
QAction* CMainFrame::Add(int id, const QString& text, const QString& prompt, const QKeySequence& key) {
  auto* a = new QAction(text, this);
  a->setObjectName(QStringLiteral("cmd%1").arg(id));
  a->setData(id);
  const qsizetype nl = prompt.indexOf('\n');
  a->setStatusTip(nl < 0 ? prompt : prompt.left(nl));
  if (nl >= 0) {
    a->setToolTip(prompt.mid(nl + 1));
    a->setIconText(prompt.mid(nl + 1));  // the toolbar's caption
  }
  if (!key.isEmpty()) a->setShortcut(key);
  // Each id is to be added once; a second Add with the same id would replace the pointer here
  // while the first action lived on as a child of the frame.
  m_actions[id] = a;
  return a;
}

// Null for an id that was never added. The callers here use the result without a test, so an id
// placed in a menu or the toolbar must first be registered in MakeActions.
QAction* CMainFrame::Action(int id) const {
  auto it = m_actions.find(id);
  return it == m_actions.end() ? nullptr : it->second;
}

// Creates all the commands first and connects them afterwards. The toolbar and status bar toggles
// are connected in MakeToolBar and MakeMenus, next to the bars they control.
void CMainFrame::MakeActions() {
  QStyle* s = style();
  // Qt shows the text after the tab in the menu's shortcut column; the key that really works is
  // the one passed as the last argument, so the two have to be changed together.
  Add(kCmdNew, "&New\tCtrl+N", "Create a new Backup Job file\nNew", QKeySequence::New)
      ->setIcon(s->standardIcon(QStyle::SP_FileIcon));
  Add(kCmdOpen, "&Open...\tCtrl+O", "Open an existing Backup Job file\nOpen", QKeySequence::Open)
      ->setIcon(s->standardIcon(QStyle::SP_DialogOpenButton));
  Add(kCmdSave, "&Save\tCtrl+S", "Save the active Backup Job file\nSave", QKeySequence::Save)
      ->setIcon(s->standardIcon(QStyle::SP_DialogSaveButton));
  Add(kCmdSaveAs, "Save &As...", "Save the active Backup Job file with a new name\nSave As");
  Add(kCmdBackupOptions, "&Backup Options...", "Modify backup options\nBackup Options");
  Add(kCmdRestoreOptions, "&Restore Options...", "Modify restore options\nRestore Options");
  Add(kCmdExit, "E&xit", "Quit the application; prompts to save documents\nExit");
  Add(kCmdSelect, "&Select", "Select the item\nSelect");
  Add(kCmdDeselect, "&Deselect", "Deselect the item\nDeselect");
  Add(kCmdFindFiles, "&Find Files...", "Find files in the current open backup file or catalog\nFind Files");
  Add(kCmdToolBar, "&Toolbar", "Show or hide the toolbar\nToggle ToolBar")->setCheckable(true);
  Add(kCmdStatusBar, "&Status Bar", "Show or hide the status bar\nToggle StatusBar")->setCheckable(true);
  Add(kCmdBackup, "&Backup", "Backup files to CD-R\nBackup")->setIcon(s->standardIcon(QStyle::SP_DriveCDIcon));
  Add(kCmdRestore, "&Restore", "Restore files from CD-R\nRestore")->setIcon(s->standardIcon(QStyle::SP_DialogApplyButton));
  Add(kCmdCompare, "&Compare", "Compare backup files with original copies\nCompare")
      ->setIcon(s->standardIcon(QStyle::SP_FileDialogContentsView));
  Add(kCmdRefresh, "&Refresh", "Refresh the current view\nRefresh", QKeySequence::Refresh);
  Add(kCmdBack, "Back", "Go back\nBack", QKeySequence::Back)->setIcon(s->standardIcon(QStyle::SP_ArrowBack));
  Add(kCmdForward, "Forward", "Go forward\nForward", QKeySequence::Forward)
      ->setIcon(s->standardIcon(QStyle::SP_ArrowForward));
  Add(kCmdUp, "Up One Level", "Go up one level\nUp One Level")->setIcon(s->standardIcon(QStyle::SP_FileDialogToParent));
  Add(kCmdBackupReports, "View B&ackup Reports...", "View Backup reports\nBackup Reports");
  Add(kCmdRestoreReports, "View &Restore Reports...", "View Restore reports\nRestore Reports");
  Add(kCmdRecovery, "&Recovery Diskette && CD...", "Create Emergency Recovery CD and Diskettes\nRecovery CD && Diskettes");
  Add(kCmdCompareFiles, "&Compare Files...", "Compare files in two folders\nCompare Files");
  Add(kCmdEraseDisc, "&Erase CD-RW Disc", "Erase CD-RW disc\nErase");
  Add(kCmdDevivEvidu, "&Deviv Evidu Backup/Restore...", "Backup and Restore hard disk partitions\nDeviv Evidu");
  Add(kCmdHelpTopics, "&Help Topics", "List Help topics\nHelp Topics", QKeySequence::HelpContents);
  Add(kCmdHomePage, "QOR Home Page", "Go to QOR home page\nQOR home page");
  Add(kCmdSupportPage, "QOR Support", "Go to QOR Support page\nQOR Support");
  Add(kCmdRecordingSite, "CD Recording Site", "Go to the CD Recording Site\nCD Recording Site");
  Add(kCmdAbout, "&About Arvesta...", "Display program information, version number and copyright\nAbout")
      ->setIcon(s->standardIcon(QStyle::SP_MessageBoxInformation));
  // Qt makes this action itself, so it does not pass through Add and is put in the map by hand for
  // MakeToolBar to find.
  QAction* help = QWhatsThis::createAction(this);
  help->setStatusTip("Display help for clicked on buttons, menus and windows");
  help->setToolTip("Help");
  help->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F1));
  m_actions[kCmdContextHelp] = help;

  connect(Action(kCmdDevivEvidu), &QAction::triggered, this, [this] { OpenDriveImageSheet(*this); });
  connect(Action(kCmdRecovery), &QAction::triggered, this, [this] { OpenRecoveryWizard(*this); });

  // An action group is exclusive by default, so checking one mode unchecks the other two.
  m_pModes = new QActionGroup(this);
  for (int id : {kCmdBackup, kCmdRestore, kCmdCompare}) {
    Action(id)->setCheckable(true);
    m_pModes->addAction(Action(id));
  }
  // Connected to triggered, not toggled: SetMode checks the action itself, and setChecked sends
  // only toggled, so the call does not come back here.
  connect(Action(kCmdBackup), &QAction::triggered, this, [this] { SetMode(1); });
  connect(Action(kCmdRestore), &QAction::triggered, this, [this] { SetMode(2); });
  connect(Action(kCmdCompare), &QAction::triggered, this, [this] { SetMode(3); });
  connect(Action(kCmdNew), &QAction::triggered, this, &CMainFrame::NewJob);
  connect(Action(kCmdOpen), &QAction::triggered, this, [this] {
    // Unsaved changes are dealt with before the file name is asked for; a false result stops the
    // command with the open job untouched.
    if (!SaveModified()) return;
    const QString f = AskFileName(false);
    if (!f.isEmpty()) OpenJob(f);
  });
  connect(Action(kCmdSave), &QAction::triggered, this, &CMainFrame::SaveJob);
  connect(Action(kCmdSaveAs), &QAction::triggered, this, [this] { SaveJobAs(); });
  // Exit closes the window like its close button does, so both pass through closeEvent and its
  // question about unsaved changes.
  connect(Action(kCmdExit), &QAction::triggered, this, &QWidget::close);
  connect(Action(kCmdSelect), &QAction::triggered, this, [this] {
    if (m_nMode == 1) m_pBackup->Explorer()->SelectFocused(true);
  });
  connect(Action(kCmdDeselect), &QAction::triggered, this, [this] {
    if (m_nMode == 1) m_pBackup->Explorer()->SelectFocused(false);
  });
  connect(Action(kCmdBack), &QAction::triggered, this, [this] { m_pBackup->Explorer()->Back(); });
  connect(Action(kCmdForward), &QAction::triggered, this, [this] { m_pBackup->Explorer()->Forward(); });
  connect(Action(kCmdUp), &QAction::triggered, this, [this] { m_pBackup->Explorer()->UpOneLevel(); });
  connect(Action(kCmdRefresh), &QAction::triggered, this, [this] {
    if (m_nMode == 1) m_pBackup->Explorer()->Refresh();
  });
  connect(Action(kCmdBackupOptions), &QAction::triggered, this, [this] { m_pBackup->OpenOptions(); });
  connect(Action(kCmdRestoreOptions), &QAction::triggered, this, [this] { m_pRestore->OpenOptions(); });
  connect(Action(kCmdFindFiles), &QAction::triggered, this, &CMainFrame::FindFiles);
  connect(Action(kCmdBackupReports), &QAction::triggered, this, [this] { ViewReports(1); });
  connect(Action(kCmdRestoreReports), &QAction::triggered, this, [this] { ViewReports(2); });
  connect(Action(kCmdCompareFiles), &QAction::triggered, this, &CMainFrame::CompareFiles);
  connect(Action(kCmdEraseDisc), &QAction::triggered, this, &CMainFrame::EraseDisc);
  connect(Action(kCmdHelpTopics), &QAction::triggered, this, &CMainFrame::HelpTopics);
  connect(Action(kCmdAbout), &QAction::triggered, this, &CMainFrame::ShowAbout);
  connect(Action(kCmdHomePage), &QAction::triggered, this, [this] { OpenWebPage(kHomePage); });
  connect(Action(kCmdSupportPage), &QAction::triggered, this, [this] { OpenWebPage(kSupportPage); });
  connect(Action(kCmdRecordingSite), &QAction::triggered, this, [this] { OpenWebPage(kRecordingSite); });
}

// Places the commands in the menus. They are the same QAction objects the toolbar uses, so
// enabling or checking one shows in both places.
void CMainFrame::MakeMenus() {
  QMenuBar* bar = menuBar();
  m_pJobMenu = bar->addMenu("&Job");
  for (int id : {kCmdNew, kCmdOpen, kCmdSave, kCmdSaveAs}) m_pJobMenu->addAction(Action(id));
  m_pJobMenu->addSeparator();
  QMenu* options = m_pJobMenu->addMenu("O&ptions");
  options->addAction(Action(kCmdBackupOptions));
  options->addAction(Action(kCmdRestoreOptions));
  // The separator above Exit is stored before FillRecentMenu is called further down, and Exit is
  // already in the menu by then.
  m_pRecentAt = m_pJobMenu->addSeparator();
  m_pJobMenu->addAction(Action(kCmdExit));
  FillRecentMenu();

  QMenu* edit = bar->addMenu("&Edit");
  edit->addAction(Action(kCmdSelect));
  edit->addAction(Action(kCmdDeselect));
  edit->addSeparator();
  edit->addAction(Action(kCmdFindFiles));

  QMenu* view = bar->addMenu("&View");
  view->addAction(Action(kCmdToolBar));
  view->addAction(Action(kCmdStatusBar));
  view->addSeparator();
  for (int id : {kCmdBackup, kCmdRestore, kCmdCompare}) view->addAction(Action(id));
  view->addSeparator();
  view->addAction(Action(kCmdRefresh));

  QMenu* tools = bar->addMenu("&Tools");
  QMenu* reports = tools->addMenu("&View Reports");
  reports->addAction(Action(kCmdBackupReports));
  reports->addAction(Action(kCmdRestoreReports));
  tools->addSeparator();
  for (int id : {kCmdRecovery, kCmdCompareFiles, kCmdEraseDisc, kCmdDevivEvidu}) tools->addAction(Action(id));

  QMenu* help = bar->addMenu("&Help");
  help->addAction(Action(kCmdHelpTopics));
  QMenu* internet = help->addMenu("&Internet");
  for (int id : {kCmdHomePage, kCmdSupportPage, kCmdRecordingSite}) internet->addAction(Action(id));
  help->addSeparator();
  help->addAction(Action(kCmdAbout));

  // Menus show the prompt of the item under the pointer; "Ready" when none.
  connect(statusBar(), &QStatusBar::messageChanged, this, [this](const QString& text) {
    if (text.isEmpty()) statusBar()->showMessage(kReady);
  });
  // Checked before the connection is made, so this first change only sets the mark and does not
  // call setVisible.
  Action(kCmdStatusBar)->setChecked(true);
  connect(Action(kCmdStatusBar), &QAction::toggled, statusBar(), &QWidget::setVisible);
}

// Adds the mode, job, navigation and help buttons in that order. The captions under the icons are
// the icon texts that Add took from the second part of each prompt.
void CMainFrame::MakeToolBar() {
  m_pToolBar = addToolBar("Toolbar");
  m_pToolBar->setObjectName("toolBar");
  m_pToolBar->setMovable(false);
  m_pToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  for (int id : {kCmdBackup, kCmdRestore, kCmdCompare}) m_pToolBar->addAction(Action(id));
  m_pToolBar->addSeparator();
  for (int id : {kCmdNew, kCmdOpen, kCmdSave}) m_pToolBar->addAction(Action(id));
  m_pToolBar->addSeparator();
  for (int id : {kCmdBack, kCmdForward, kCmdUp}) m_pToolBar->addAction(Action(id));
  m_pToolBar->addSeparator();
  m_pToolBar->addAction(Action(kCmdAbout));
  m_pToolBar->addAction(Action(kCmdContextHelp));
  // As with the status bar, the mark is set first and the connection follows, so the bar's
  // visibility changes only on later toggles.
  Action(kCmdToolBar)->setChecked(true);
  connect(Action(kCmdToolBar), &QAction::toggled, m_pToolBar, &QWidget::setVisible);
}

// Switches the window to a mode and is the one place where m_nMode is set in this code. Menu,
// toolbar, constructor and StartCommand all come through it.
void CMainFrame::SetMode(int mode) {
  // Any number outside 1 to 3 falls back to backup, so 0 or 7 gives 1 and the tests below need no
  // further case.
  m_nMode = mode >= 1 && mode <= 3 ? mode : 1;
  if (m_nMode == 1) {
    m_pRestore->setEnabled(false);
    m_pView->setCurrentWidget(m_pBackup);
    m_pBackup->setEnabled(true);
  } else {
    m_pBackup->setEnabled(false);
    // Restore and compare share this page, so it is told which of the two it is before it is
    // brought to the front.
    m_pRestore->SetMode(m_nMode);
    m_pView->setCurrentWidget(m_pRestore);
    m_pRestore->setEnabled(true);
  }
  // Needed when the mode was not chosen by its own command, as at start or from StartCommand; the
  // group then unchecks the previous one.
  Action(m_nMode == 1 ? kCmdBackup : m_nMode == 2 ? kCmdRestore : kCmdCompare)->setChecked(true);
  UpdateCommands();
}

// Runs after each mode change and each move in the explorer. Back and Forward depend on the
// history as well as the mode, so without the second trigger they would stay as they were at the
// last switch.
void CMainFrame::UpdateCommands() {
  Action(kCmdFindFiles)->setEnabled(m_nMode == 2);
  const bool explorer = m_nMode == 1;
  Action(kCmdBack)->setEnabled(explorer && m_pBackup->Explorer()->CanGoBack());
  Action(kCmdForward)->setEnabled(explorer && m_pBackup->Explorer()->CanGoForward());
  // Enabled throughout backup mode, even at a drive root, where UpOneLevel simply does nothing.
  Action(kCmdUp)->setEnabled(explorer);
  Action(kCmdSelect)->setEnabled(explorer);
  Action(kCmdDeselect)->setEnabled(explorer);
}

// Mode 2 opens the restore reports and any other number the backup reports.
void CMainFrame::ViewReports(int mode) {
  CReportDlg d(platform::CSettings::Instance().ProgramDirectory(), mode == 2 ? CReportDlg::kRestore : CReportDlg::kBackup,
               *m_pHost, m_viewer, this);
  d.exec();
}

void CMainFrame::CompareFiles() {
  CompareFilesInTwoFolders(this, *m_pHost, platform::CSettings::Instance().ProgramDirectory(), m_viewer);
}

void CMainFrame::EraseDisc() {
  // The recorders listed again (a drive may have come or gone), the Where
  // step's list with them.
  m_pBackup->FillRecorders();
  // These are borrowed pointers; the job's list owns the drives. They are collected after
  // FillRecorders and must not outlive a further rebuild of the list.
  std::vector<pelk32::CDrive*> drives;
  for (const auto& d : m_pJob->Recorders()) drives.push_back(d.get());
  // With no rewriter among the drives a warning is shown and the dialog is not opened. Otherwise
  // the dialog gets the whole list and the job's own recorder, which may be null.
  if (Rewriters(drives).empty()) {
    m_pHost->Show(kNoRewriterText, platform::MessageButtons::kOk, platform::MessageIcon::kWarning);
    return;
  }
  CEraseDiscDlg d(drives, m_pJob->Recorder(), *m_pHost, false, m_eraseTiming, this);
  d.exec();
}

// The command is disabled outside restore mode, and the test here also covers a direct call.
void CMainFrame::FindFiles() {
  if (m_nMode != 2) return;
  m_pRestore->FindFiles();
}

// Gives the full path of the help index, or an empty string when no such file exists. The path is
// made canonical, so a program in /usr/bin gets one under /usr/share/doc with the ".." step and
// any links resolved.
QString CMainFrame::HelpFile() {
  // Installed beside the program's share folder; in a build tree the build
  // copies it there too.
  const std::string path = platform::ExecutableDirectory() + "/../share/doc/qor-arvesta/help/index.html";
  const QFileInfo f(QString::fromStdString(path));
  return f.isFile() ? f.canonicalFilePath() : QString();
}

void CMainFrame::HelpTopics() {
  const QString file = HelpFile();
  if (file.isEmpty()) {
    m_pHost->Show(kNoHelpText, platform::MessageButtons::kOk, platform::MessageIcon::kWarning);
    return;
  }
  // Results under 32 count as a failure to start, the old Windows ShellExecute convention, so a
  // replacement for m_help has to return 32 or more on success.
  if (m_help(file.toStdString()) < 32)
    m_pHost->Show(QString(kHelpFailedText).arg(file).toStdString(), platform::MessageButtons::kOk,
                  platform::MessageIcon::kError);
}

// Backup mode is set first, so that the page is enabled and in front when its run starts.
void CMainFrame::StartCommand() {
  SetMode(1);
  m_pBackup->Start();
}

// Runs at construction, when the job's modified state changes and when its document is replaced,
// so a new document title reaches the window through either signal.
void CMainFrame::UpdateTitle() {
  setWindowTitle(QString::fromStdString(m_pJob->Doc().m_strTitle) + " - " + kAppName);
}

// A false result from SaveModified keeps the window open, with the job as it is.
void CMainFrame::closeEvent(QCloseEvent* event) {
  if (SaveModified()) event->accept();
  else event->ignore();
}

}  // namespace tavo32::ui
