/*
 * Shows the scheduler's jobs in a list, with menus and an optional tray icon that act on a
 * CScheduler. Commands go down to the scheduler as a row number or a suspend toggle; its changes
 * come back through the onChanged and onShow callbacks, and the list is rebuilt from its rows each
 * time. Closing the window normally just hides it, and only the Terminate commands set the flag
 * that lets closeEvent shut the scheduler down and quit.
 */
#include "gui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTreeWidget>

#include "kelm32/texts.h"

namespace kelm32 {

// Draws a clock face, grey when suspended and blue otherwise. Lengths scale with the size: at 32
// pixels the outline is 2 wide and the hands run from (16, 16) to (16, 6.4) and (23.04, 16).
QIcon SchedulerIcon(bool suspended) {
  QIcon icon;
  for (int size : {16, 32, 64}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor face = suspended ? QColor(150, 150, 150) : QColor(30, 100, 200);
    p.setBrush(face);
    p.setPen(QPen(Qt::black, size / 16.0));
    p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    p.setPen(QPen(Qt::white, size / 10.0, Qt::SolidLine, Qt::RoundCap));
    const QPointF c(size / 2.0, size / 2.0);
    p.drawLine(c, QPointF(c.x(), size * 0.2));
    p.drawLine(c, QPointF(size * 0.72, c.y()));
    icon.addPixmap(pixmap);
  }
  return icon;
}

// The list must exist before BuildMenus, which ends by asking for the selected row. The callbacks
// are set once the widgets they touch are built.
CMainWindow::CMainWindow(CScheduler& scheduler, bool withTray) : m_scheduler(scheduler) {
  setWindowTitle(platform::kSchedulerTitle);
  setWindowIcon(SchedulerIcon(false));
  m_pList = new QTreeWidget(this);
  // The titles, the widths and the texts of each row must all supply at least five entries.
  m_pList->setColumnCount(5);
  QStringList titles;
  for (const char* t : kColumnTitles) titles << t;
  m_pList->setHeaderLabels(titles);
  for (int c = 0; c < 5; ++c) m_pList->setColumnWidth(c, kColumnWidths[c]);
  m_pList->setRootIsDecorated(false);
  m_pList->setSortingEnabled(false);
  m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
  m_pList->setIconSize(QSize(16, 16));
  setCentralWidget(m_pList);
  resize(920, 320);
  BuildMenus();
  statusBar()->showMessage("Ready");
  if (withTray && QSystemTrayIcon::isSystemTrayAvailable()) BuildTray();
  SetTrayState();
  connect(m_pList, &QTreeWidget::itemSelectionChanged, this, &CMainWindow::UpdateCommands);
  m_scheduler.onChanged = [this] { RefreshList(); };
  m_scheduler.onShow = [this] { ShowToFront(); };
  RefreshList();
}

// Both callbacks capture this window, so they are cleared before it goes; the scheduler must
// outlive the window.
CMainWindow::~CMainWindow() {
  m_scheduler.onChanged = nullptr;
  m_scheduler.onShow = nullptr;
}

void CMainWindow::BuildMenus() {
  QMenu* program = menuBar()->addMenu("&Program");
  m_pRemove = program->addAction("&Remove", this, [this] {
    const int row = SelectedRow();
    // With nothing selected the row is -1, which would become a huge index in the cast.
    if (row >= 0) m_scheduler.Remove(static_cast<std::size_t>(row));
  });
  m_pRemove->setStatusTip("Remove the selected scheduled program");
  program->addAction("&Close", this, &QWidget::close)->setStatusTip("Close the window");
  QMenu* advanced = menuBar()->addMenu("&Advanced");
  m_pSuspend = advanced->addAction("&Suspend Sheduler", this, &CMainWindow::ToggleSuspend);
  m_pSuspend->setCheckable(true);
  m_pSuspend->setStatusTip("Stop running tasks scheduled by QOR Arvesta Scheduler");
  advanced->addAction("&Terminate Scheduler", this, &CMainWindow::Terminate)
      ->setStatusTip("Quit using QOR Arvesta Scheduler");
  m_pViewLog = advanced->addAction("&View Log", this, [this] {
    const int row = SelectedRow();
    if (row >= 0) m_scheduler.ViewLog(static_cast<std::size_t>(row));
  });
  m_pViewLog->setStatusTip("View log sheet");
  QMenu* help = menuBar()->addMenu("&Help");
  help->addAction("&Help Topics", this, [this] {
    QMessageBox::information(this, platform::kSchedulerTitle,
                             "The list shows every scheduled backup job. Jobs are scheduled from QOR Arvesta "
                             "(arvesta schedule add). Remove and View Log work on the selected job; Suspend stops "
                             "starting jobs until it is chosen again.");
  })->setStatusTip("List Help topics");
  help->addAction("&About QOR Arvesta Scheduler...", this, &CMainWindow::ShowAbout)
      ->setStatusTip("Display program information, version number and copyright");
  UpdateCommands();
}

void CMainWindow::BuildTray() {
  m_pTray = new QSystemTrayIcon(this);
  m_pTrayMenu = new QMenu(this);
  QMenu* sub = m_pTrayMenu->addMenu("&Scheduler");
  QAction* open = sub->addAction("&Open", this, &CMainWindow::ShowToFront);
  QFont bold = open->font();
  bold.setBold(true);
  open->setFont(bold);  // the default item
  sub->addAction("&About Scheduler", this, &CMainWindow::ShowAbout);
  sub->addSeparator();
  sub->addAction("&Terminate Scheduler", this, &CMainWindow::Terminate);
  // The context menu is the submenu itself; m_pTrayMenu owns it and the window owns that.
  m_pTray->setContextMenu(sub);
  connect(m_pTray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::DoubleClick) ShowToFront();
  });
  m_pTray->show();
}

void CMainWindow::SetTrayState() {
  const bool suspended = !m_scheduler.Enabled();
  // The tip is kept up to date even when there is no tray icon to show it.
  m_strTip = suspended ? kSuspendedTip : platform::kSchedulerTitle;
  if (!m_pTray) return;
  m_pTray->setIcon(SchedulerIcon(suspended));
  m_pTray->setToolTip(m_strTip);
}

// The selection is read before clear() drops it and is restored by position, not by job: after
// removing row 1 of 3, the job that moved up to row 1 is selected; after removing the last row,
// none is.
void CMainWindow::RefreshList() {
  const int selected = SelectedRow();
  m_pList->clear();
  const QIcon icon = SchedulerIcon(false);
  for (const auto& row : m_scheduler.Rows()) {
    auto* item = new QTreeWidgetItem(m_pList);
    for (int c = 0; c < 5; ++c) item->setText(c, QString::fromStdString(row.texts[c]));
    item->setIcon(0, icon);
  }
  if (selected >= 0 && selected < m_pList->topLevelItemCount())
    m_pList->setCurrentItem(m_pList->topLevelItem(selected));
  UpdateCommands();
}

int CMainWindow::SelectedRow() const {
  const auto items = m_pList->selectedItems();
  return items.isEmpty() ? -1 : m_pList->indexOfTopLevelItem(items.front());
}

void CMainWindow::UpdateCommands() {
  const bool any = SelectedRow() >= 0;
  if (m_pRemove) m_pRemove->setEnabled(any);
  if (m_pViewLog) m_pViewLog->setEnabled(any);
}

void CMainWindow::ShowToFront() {
  showNormal();
  raise();
  activateWindow();
}

void CMainWindow::ToggleSuspend() {
  m_scheduler.ToggleSuspend();
  // The check mark follows the scheduler's real state. setChecked does not emit triggered, so this
  // does not call ToggleSuspend again.
  m_pSuspend->setChecked(!m_scheduler.Enabled());
  SetTrayState();
}

void CMainWindow::ShowAbout() {
  QMessageBox box(this);
  box.setWindowTitle(kAboutTitle);
  box.setIconPixmap(SchedulerIcon(false).pixmap(32, 32));
  box.setText(QString("QOR Arvesta Scheduler\n") + kVersionText);
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

void CMainWindow::Terminate() {
  // Set first, because close() runs closeEvent before it returns.
  m_bTerminating = true;
  close();
}

void CMainWindow::closeEvent(QCloseEvent* event) {
  if (!m_bTerminating) {
    // Closing only hides the window; the scheduler keeps running.
    hide();
    event->ignore();
    return;
  }
  // The warning comes before Shutdown, and nothing it does here cancels the termination.
  m_scheduler.WarnBeforeTerminate();
  m_scheduler.Shutdown();
  if (m_pTray) m_pTray->hide();
  event->accept();
  QApplication::quit();
}

}  // namespace kelm32
