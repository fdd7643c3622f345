// What the window tests share: the application on the offscreen platform,
// a temporary home with the emulated recorder VREC0 as drive R: and a blank
// disc in its tray, the built command-line program, and a watcher that
// answers the dialogs a run opens the way a person would.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "platform/aspi.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "platform/test_support.h"
#include "ui/run_dialogs.h"

namespace tavo32_ui_test {

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "tavo32_ui_tests";
  static char* argv[] = {name, nullptr};
  // Never destroyed: at exit Qt's own input devices go first, and an
  // application destroyed after them crashes.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Runs the built `arvesta` with the arguments; its exit status.
inline int Arvesta(const std::vector<std::string>& args, std::string* output = nullptr) {
  std::vector<std::string> argv{std::string(ARVESTA_BIN) + "/arvesta"};
  argv.insert(argv.end(), args.begin(), args.end());
  return platform::RunProcessAndWait(argv, {}, output);
}

// Answers modal dialogs by their object name as they come up, and records
// the names (and window titles) of every dialog seen.
class CDialogWatcher : public QObject {
 public:
  using Action = std::function<void(QWidget*)>;
  CDialogWatcher() {
    m_timer.setInterval(15);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
    m_timer.start();
  }
  // `action` runs on each new dialog of that object name.
  void On(const QString& objectName, Action action) { m_rules.push_back({objectName, std::move(action)}); }
  // Clicks the dialog's button of that object name (or with that text).
  static void Click(QWidget* dialog, const QString& button) {
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
      if (b->objectName() == button || b->text().remove('&') == button) {
        b->click();
        return;
      }
    ADD_FAILURE() << "no button " << button.toStdString() << " in " << dialog->objectName().toStdString();
  }
  const QStringList& Seen() const { return m_seen; }
  bool SawTitle(const QString& title) const { return m_titles.contains(title); }
  // Called on every poll (tests that look at a window while a run works).
  std::function<void()> m_onPoll;

 private:
  void Poll() {
    if (m_onPoll) m_onPoll();
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible() || m_handled.contains(w)) continue;
      if (!qobject_cast<QDialog*>(w)) continue;
      m_handled.push_back(w);
      m_seen << w->objectName();
      m_titles << w->windowTitle();
      for (auto& rule : m_rules)
        if (rule.first == w->objectName()) {
          QPointer<QWidget> p(w);
          // Answer once the dialog's own loop runs.
          QTimer::singleShot(30, [p, a = rule.second] {
            if (p) a(p);
          });
        }
    }
  }
  QTimer m_timer;
  std::vector<std::pair<QString, Action>> m_rules;
  QList<QPointer<QWidget>> m_handled;
  QStringList m_seen, m_titles;
};

// A temporary home with VREC0 as R: and a blank disc in its tray: `size` is
// 74 or 80 (minutes) or a number of blocks; `type` "cdr" or "cdrw".
class CRecorderHome {
 public:
  explicit CRecorderHome(int size = 80, const char* type = "cdr") {
    App();
    platform::CSettings& s = platform::CSettings::Instance();
    s.Reload();
    s.Set("Drives", "R", "recorder:VREC0");
    EXPECT_TRUE(s.Save());
    EXPECT_EQ(Arvesta({"disc", "new", "--size", std::to_string(size), "--type", type, "--insert"}), 0);
    platform::ResetTransport();
    tavo32::ui::CCountdownDialog::SetCountdownSeconds(1);
  }
  ~CRecorderHome() { platform::ResetTransport(); }
  platform::CTestEnvironment m_env;
};

}  // namespace tavo32_ui_test
