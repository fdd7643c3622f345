// The Tools menu's drive image sheet and recovery wizard, opened over the
// window's job (its recorders, media name) and host.
#pragma once

namespace tavo32::ui {

class CMainFrame;

void OpenDriveImageSheet(CMainFrame& frame);
void OpenRecoveryWizard(CMainFrame& frame);

}  // namespace tavo32::ui
