// The scheduler's window: the five-column job list, its menus and status
// bar, the tray icon with its menu, and hiding on close. Every decision is
// the core's (kelm32/scheduler.h); the window draws and forwards commands.
#pragma once

#include <QMainWindow>

#include "kelm32/scheduler.h"

class QAction;
class QMenu;
class QSystemTrayIcon;
class QTreeWidget;

namespace kelm32 {

class CMainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // `withTray`: show a tray icon when the desktop has a tray.
  CMainWindow(CScheduler& scheduler, bool withTray = true);
  ~CMainWindow() override;

  void RefreshList();
  // Open, WM_SCHED_SHOW: shown normally and brought to the front.
  void ShowToFront();
  void ToggleSuspend();
  void Terminate();
  void ShowAbout();

  QTreeWidget* List() const { return m_pList; }
  QSystemTrayIcon* Tray() const { return m_pTray; }
  QAction* SuspendAction() const { return m_pSuspend; }
  QAction* RemoveAction() const { return m_pRemove; }
  QAction* ViewLogAction() const { return m_pViewLog; }
  bool Terminating() const { return m_bTerminating; }
  // The tray tip (kept also without a tray).
  QString TrayTip() const { return m_strTip; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenus();
  void BuildTray();
  void UpdateCommands();
  void SetTrayState();
  int SelectedRow() const;

  CScheduler& m_scheduler;
  QTreeWidget* m_pList = nullptr;
  QSystemTrayIcon* m_pTray = nullptr;
  QMenu* m_pTrayMenu = nullptr;
  QAction* m_pRemove = nullptr;
  QAction* m_pViewLog = nullptr;
  QAction* m_pSuspend = nullptr;
  QString m_strTip;
  bool m_bTerminating = false;
};

// The program's icons, drawn: a clock face, grey while suspended.
QIcon SchedulerIcon(bool suspended);

}  // namespace kelm32
