// The main window's job file commands, recent files, welcome, About and the
// web pages.
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>

#include "platform/process.h"
#include "platform/settings.h"
#include "ui/command_ids.h"
#include "ui/job.h"
#include "ui/main_frame.h"
#include "ui/texts.h"

namespace tavo32::ui {
namespace {

// Opens, saves and replaces the job document held by m_pJob, and keeps the recent names both in
// the settings and in the job menu. A successful open or save ends in AddRecent, which rewrites
// the settings section and then has the menu rebuilt from it. NewJob asks about unsaved changes
// itself but OpenJob does not, so its caller runs SaveModified first, as the recent entries do.
// The welcome dialog, About and the web pages stand apart from this path.
constexpr int kRecentCount = 4;
constexpr const char* kRecentSection = "Recent File List";

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// A preset name is used once and then cleared, and it skips both the dialog and the added
// extension. An empty result means the person cancelled.
QString CMainFrame::AskFileName(bool save) {
  if (!m_strNextFileName.isEmpty()) {
    QString f = m_strNextFileName;
    m_strNextFileName.clear();
    return f;
  }
  const QString filter = QString(kJobFilter) + ";;All Files (*)";
  if (!save) return QFileDialog::getOpenFileName(this, "Open", QString(), filter);
  // A job that was never saved has no path, so its title is proposed as the file name.
  QString start = Q(m_pJob->Doc().m_strPathName.empty() ? m_pJob->Doc().m_strTitle : m_pJob->Doc().m_strPathName);
  QString f = QFileDialog::getSaveFileName(this, "Save As", start, filter);
  // A name typed without an extension gets one: "daily" becomes "daily.BJF", while "daily.txt"
  // stays as it is.
  if (!f.isEmpty() && QFileInfo(f).suffix().isEmpty()) f += ".BJF";
  return f;
}

bool CMainFrame::SaveModified() {
  if (!m_pJob->IsModified()) return true;
  const auto answer = QMessageBox::question(
      this, kAppName, QString("Save changes to %1?").arg(Q(m_pJob->Doc().m_strTitle)),
      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
  if (answer == QMessageBox::Cancel) return false;
  if (answer == QMessageBox::No) return true;
  // The result of the save is passed on, so a cancelled Save As or a failed write also stops the
  // caller from dropping the job.
  return SaveJob();
}

bool CMainFrame::NewJob() {
  if (!SaveModified()) return false;
  // The document is assigned over in place, so references obtained from Doc() still point at the
  // live document.
  m_pJob->Doc() = CTavo32Doc{};
  m_pJob->Doc().OnNewDocument();
  m_pJob->Reset();
  return true;
}

bool CMainFrame::OpenJob(const QString& hostPath) {
  // The file is read into a local document first, so a failed load leaves the open job untouched.
  CTavo32Doc doc;
  std::string why;
  if (doc.OnOpenDocument(hostPath.toStdString(), &why) != 0) {
    QMessageBox::warning(this, kAppName, QString("Cannot open the job file %1: %2.").arg(hostPath, Q(why)));
    return false;
  }
  m_pJob->Doc() = std::move(doc);
  m_pJob->Reset();
  AddRecent(hostPath);
  return true;
}

bool CMainFrame::SaveJob() {
  if (m_pJob->Doc().m_strPathName.empty()) return SaveJobAs();
  std::string why;
  // The copy keeps the name steady for the call and the messages, whatever the document does with
  // its own member meanwhile.
  const std::string path = m_pJob->Doc().m_strPathName;
  if (m_pJob->Doc().OnSaveDocument(path, &why) != 0) {
    QMessageBox::warning(this, kAppName, QString("Cannot save the job file %1: %2.").arg(Q(path), Q(why)));
    return false;
  }
  m_pJob->SetModified(false);
  AddRecent(Q(path));
  return true;
}

bool CMainFrame::SaveJobAs(const QString& hostPath) {
  const QString path = hostPath.isEmpty() ? AskFileName(true) : hostPath;
  if (path.isEmpty()) return false;
  std::string why;
  // A relative name is made absolute, so the recent entry still finds the file from another
  // working directory.
  if (m_pJob->Doc().OnSaveDocument(QFileInfo(path).absoluteFilePath().toStdString(), &why) != 0) {
    QMessageBox::warning(this, kAppName, QString("Cannot save the job file %1: %2.").arg(path, Q(why)));
    return false;
  }
  m_pJob->SetModified(false);
  // The job may have a new name now, so listeners are told to read the document again; SaveJob
  // keeps the name and sends nothing.
  emit m_pJob->documentReset();
  AddRecent(QFileInfo(path).absoluteFilePath());
  return true;
}

// Empty slots are skipped, so with only File1 and File3 set the list has two names and no gap.
QStringList CMainFrame::RecentFiles() const {
  QStringList files;
  const platform::CSettings& s = platform::CSettings::Instance();
  for (int i = 1; i <= kRecentCount; ++i) {
    const std::string f = s.Get(kRecentSection, "File" + std::to_string(i));
    if (!f.empty()) files << Q(f);
  }
  return files;
}

void CMainFrame::AddRecent(const QString& path) {
  QStringList files = RecentFiles();
  // Removing the name first moves a known file to the front instead of listing it twice: A, B, C,
  // D with C added gives C, A, B, D, and with E added gives E, A, B, C.
  files.removeAll(path);
  files.prepend(path);
  while (files.size() > kRecentCount) files.removeLast();
  platform::CSettings& s = platform::CSettings::Instance();
  // All the slots are visited, so a shorter list leaves no stale names behind.
  for (int i = 1; i <= kRecentCount; ++i) {
    const std::string key = "File" + std::to_string(i);
    if (i <= files.size()) s.Set(kRecentSection, key, files[i - 1].toStdString());
    else s.Remove(kRecentSection, key);
  }
  s.Save();
  FillRecentMenu();
}

void CMainFrame::FillRecentMenu() {
  for (QAction* a : m_recent) {
    m_pJobMenu->removeAction(a);
    // This can run inside the triggered signal of one of these very actions, through OpenJob and
    // AddRecent, so they must outlive the call.
    a->deleteLater();
  }
  m_recent.clear();
  const QStringList files = RecentFiles();
  QAction* before = m_pRecentAt;
  for (int i = 0; i < files.size(); ++i) {
    auto* a = new QAction(QString("&%1 %2").arg(i + 1).arg(QFileInfo(files[i]).fileName()), this);
    a->setObjectName(QStringLiteral("cmd%1").arg(kCmdRecentFile + i));
    a->setStatusTip(kRecentPrompt);
    const QString path = files[i];
    // The path is captured by value because the list it comes from ends with this function.
    connect(a, &QAction::triggered, this, [this, path] {
      if (SaveModified()) OpenJob(path);
    });
    // Inserting each entry before the same anchor keeps the list's order and lets the separator
    // land after the last one.
    m_pJobMenu->insertAction(before, a);
    m_recent << a;
  }
  if (!files.isEmpty()) {
    auto* sep = new QAction(this);
    sep->setSeparator(true);
    m_pJobMenu->insertAction(before, sep);
    m_recent << sep;
  }
}

void CMainFrame::ShowWelcome() {
  if (m_bWelcomeShown) return;
  // Set before the dialog runs its own event loop, so a second call during it returns at once.
  m_bWelcomeShown = true;
  QDialog d(this);
  d.setObjectName("Welcome");
  d.setWindowTitle(kAppName);
  auto* v = new QVBoxLayout(&d);
  auto* files = new QRadioButton(kWelcomeFiles, &d);
  files->setObjectName("fileBackup");
  auto* image = new QRadioButton(kWelcomeImage, &d);
  image->setObjectName("devivEvidu");
  files->setChecked(true);
  v->addWidget(files);
  v->addSpacing(8);
  v->addWidget(image);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok, &d);
  box->button(QDialogButtonBox::Ok)->setText("&OK");
  connect(box, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  v->addWidget(box);
  // The second choice fires the command's own action, so it takes the same route as the menu; the
  // first choice needs no step here.
  if (d.exec() == QDialog::Accepted && image->isChecked()) Action(kCmdDevivEvidu)->trigger();
}

void CMainFrame::ShowAbout() {
  QDialog d(this);
  d.setObjectName("About");
  d.setWindowTitle(kAboutTitle);
  auto* v = new QVBoxLayout(&d);
  auto* top = new QHBoxLayout;
  auto* icon = new QLabel(&d);
  icon->setPixmap(windowIcon().pixmap(48, 48));
  top->addWidget(icon, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->addWidget(new QLabel(kAboutProduct, &d));
  texts->addWidget(new QLabel(kAboutVersion, &d));
  texts->addWidget(new QLabel("Copyright (C) Halvern. All rights reserved.", &d));
  top->addLayout(texts, 1);
  v->addLayout(top);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok, &d);
  connect(box, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  v->addWidget(box);
  d.exec();
}

// A result below 32 from StartProcess is taken as a failure to start.
void CMainFrame::OpenWebPage(const QString& address) {
  // The person's browser through the desktop's opener; never through a shell.
  if (platform::StartProcess({"xdg-open", address.toStdString()}) < 32)
    QMessageBox::warning(this, kAppName, "Unable to launch Internet\nThe Internet browser may not be installed.");
}

}  // namespace tavo32::ui
