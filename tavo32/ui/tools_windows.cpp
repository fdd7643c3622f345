/*
 * Opens the two tool dialogs modally over the main window, handing each the job's recorders and
 * the window's host. The recorders are passed as plain pointers that the job still owns, with
 * empty entries left out. Each function returns only when its dialog has closed, so the borrowed
 * objects outlive it.
 */
#include "ui/tools_windows.h"

#include "pelk32/drive.h"
#include "platform/settings.h"
#include "ui/dialogs/drive_image_sheet.h"
#include "ui/dialogs/recovery_wizard.h"
#include "ui/job.h"
#include "ui/main_frame.h"
#include "ui/qt_host.h"

namespace tavo32::ui {
namespace {

std::vector<pelk32::CDrive*> RecordersOf(CJob& job) {
  std::vector<pelk32::CDrive*> out;
  for (const auto& d : job.Recorders())
    if (d) out.push_back(d.get());
  return out;
}

}  // namespace

void OpenDriveImageSheet(CMainFrame& frame) {
  CQtHost& host = frame.Host();
  CDriveImageSheet sheet(RecordersOf(frame.Job()), host, &frame);
  sheet.setObjectName("DriveImageSheet");
  if (!frame.Job().Doc().m_strMediaName.empty()) sheet.BackupPage()->m_strMediaName = frame.Job().Doc().m_strMediaName;
  host.ClearViewReport();
  // Runs after an image run. The choice is cleared once used, so that it cannot open a report for
  // the next run.
  sheet.m_afterRun = [&host](const ImageRunOutcome& o) {
    if (host.ViewReportChosen() && !o.reportPath.empty()) host.OpenReport(o.reportPath);
    host.ClearViewReport();
  };
  sheet.exec();
}

void OpenRecoveryWizard(CMainFrame& frame) {
  platform::CSettings& s = platform::CSettings::Instance();
  RecoveryWizardSetup setup;
  setup.recorders = RecordersOf(frame.Job());
  setup.recorder = frame.Job().Recorder();
  setup.windowsDir = s.Get("Settings", "WindowsDir");
  setup.programDirectory = s.ProgramDirectory();
  setup.tempDir = s.TempDirectory();
  CRecoveryWizard wizard(setup, frame.Host(), &frame);
  wizard.setObjectName("RecoveryWizard");
  wizard.exec();
}

}  // namespace tavo32::ui
