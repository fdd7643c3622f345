// The main window's command ids.
#pragma once

namespace tavo32::ui {

// Each id has its value written out and the numbers have gaps, for example between 32784 and
// 32786, so adding or moving an entry does not shift the others. The enum is unscoped, so an id
// passes as an int without a cast.
enum CommandId : int {
  kCmdStart = 1002,
  kCmdBackup = 32771,
  kCmdRestore = 32772,
  kCmdCompare = 32773,
  kCmdBack = 32780,
  kCmdForward = 32781,
  kCmdUp = 32782,
  kCmdSelect = 32783,
  kCmdDeselect = 32784,
  kCmdRefresh = 32786,
  kCmdBackupOptions = 32788,
  kCmdRestoreOptions = 32789,
  kCmdBackupReports = 32791,
  kCmdRestoreReports = 32792,
  kCmdCompareFiles = 32793,
  kCmdRecovery = 32794,
  kCmdHomePage = 32795,
  kCmdEraseDisc = 32797,
  kCmdFindFiles = 32798,
  kCmdDevivEvidu = 32803,
  kCmdRecordingSite = 32804,
  kCmdSupportPage = 32806,
  kCmdNew = 57600,
  kCmdOpen = 57601,
  kCmdSave = 57603,
  kCmdSaveAs = 57604,
  kCmdRecentFile = 57616,
  kCmdAbout = 57664,
  kCmdExit = 57665,
  kCmdHelpTopics = 57667,
  kCmdContextHelp = 57669,
  kCmdToolBar = 59392,
  kCmdStatusBar = 59393,
};

}  // namespace tavo32::ui
