// No two controls that are visible together take the same Alt letter, on
// every dialog and on every page of the sheets.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <map>

#include "dialog_test_support.h"
#include "platform/host.h"
#include "tavo32/job_document.h"
#include "ui/dialogs/add_exclude_dialog.h"
#include "ui/dialogs/backup_options_sheet.h"
#include "ui/dialogs/compare_folders_dialog.h"
#include "ui/dialogs/drive_image_sheet.h"
#include "ui/dialogs/locate_file_dialog.h"
#include "ui/dialogs/recovery_wizard.h"
#include "ui/dialogs/erase_disc_dialog.h"
#include "tavo32/restore.h"
#include "ui/dialogs/file_list_dialogs.h"
#include "ui/dialogs/find_files_dialog.h"
#include "ui/dialogs/restore_options_sheet.h"
#include "ui/dialogs/scheduler_setup_dialog.h"

namespace {

using namespace dialog_test;
using namespace tavo32::ui;

QChar Mnemonic(const QString& text) {
  for (int i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '&') {
      if (text[i + 1] != '&') return text[i + 1].toLower();
      ++i;
    }
  }
  return {};
}

// The clashes that the system's own texts carry: "&Weekly" and "&Which
// Days" of Scheduler Setup, and on Find Files "&Named:" with "&New Search"
// and "&Original location" with "&Options..." (the letter moves between the
// two there).
const QStringList kKnownClashes{"&Weekly | &Which Days", "&New Search | &Named:",
                                "&Original location | &Options..."};

// The letters taken twice among the visible buttons and labels.
std::string Clashes(QWidget* w) {
  std::map<QChar, QStringList> owners;
  for (auto* b : w->findChildren<QAbstractButton*>()) {
    if (b->isVisibleTo(w) && !Mnemonic(b->text()).isNull()) owners[Mnemonic(b->text())] << b->text();
  }
  for (auto* l : w->findChildren<QLabel*>()) {
    if (l->isVisibleTo(w) && l->buddy() && !Mnemonic(l->text()).isNull()) owners[Mnemonic(l->text())] << l->text();
  }
  std::string out;
  for (const auto& [letter, texts] : owners) {
    if (texts.size() > 1 && !kKnownClashes.contains(texts.join(" | "))) out += texts.join(" | ").toStdString() + "\n";
  }
  return out;
}

TEST(Mnemonics, EveryDialogAndPage) {
  platform::CScriptedHost host;
  tavo32::CTavo32Doc job;
  CCompareFoldersDlg compare(host);
  EXPECT_EQ(Clashes(&compare), "");
  CAddExcludeDlg exclude(host, {{".txt", "Text", {}}});
  EXPECT_EQ(Clashes(&exclude), "");
  CEraseDiscDlg erase({}, nullptr, host);
  EXPECT_EQ(Clashes(&erase), "");
  CReportDlg report("/nonexistent/", CReportDlg::kBackup, host, [](const std::string&) { return 42u; });
  EXPECT_EQ(Clashes(&report), "");
  CCatalogFileDlg catalog("/nonexistent/", host);
  EXPECT_EQ(Clashes(&catalog), "");
  tavo32::RestoreSet set;
  CFindFilesDlg find(set, {});
  EXPECT_EQ(Clashes(&find), "");
  CWhichDaysDlg days(host);
  EXPECT_EQ(Clashes(&days), "");
  SchedulerSetupHooks hooks{[] { return platform::LocalTime{2027, 3, 3, 21, 5, 0, 3}; }, "/", {}};
  CSchedulerSetupDlg setup(job, host, hooks);
  setup.show();
  for (int kind = 0; kind < 4; ++kind) {
    Press(setup.KindRadio(kind));
    EXPECT_EQ(Clashes(&setup), "") << "kind " << kind;
  }
  CProShBackupOptions backup(job, host, nullptr, [] { return std::vector<RegisteredType>{}; });
  CProShRestoreOptions restore(job);
  for (COptionsSheet* sheet : std::initializer_list<COptionsSheet*>{&backup, &restore}) {
    sheet->show();
    for (int i = 0; i < sheet->Tabs()->count(); ++i) {
      ClickTab(sheet->Tabs(), i);
      EXPECT_EQ(Clashes(sheet), "") << sheet->windowTitle().toStdString() << " " << i;
    }
  }
  CLocateFileDlg locate("ASPICD.SYS");
  EXPECT_EQ(Clashes(&locate), "");
  CDriveImageSheet image({}, host);
  image.show();
  for (int kind = 0; kind < 2; ++kind) {
    image.BackupPage()->TargetKind()->setCurrentIndex(kind);
    EXPECT_EQ(Clashes(&image), "") << "target kind " << kind;
  }
  ClickTab(image.Tabs(), 1);
  EXPECT_EQ(Clashes(&image), "");
  tavo32::ui::RecoveryWizardSetup none;
  none.startDelayMs = 60000;
  CRecoveryWizard wizard(none, host);
  wizard.show();
  for (int id : wizard.pageIds()) {
    // Each page as the wizard shows it, with the buttons it offers there.
    wizard.setStartId(id);
    wizard.restart();
    EXPECT_EQ(Clashes(&wizard), "") << "page " << id;
  }
}

}  // namespace
