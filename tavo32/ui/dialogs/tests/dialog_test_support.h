// What the dialog tests share: the application object, clicks on a dialog's
// buttons by their text, and screenshots of a dialog when
// ARVESTA_SCREENSHOT_DIR names a folder (docs/images is made this way).
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QPixmap>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace dialog_test {

// The application object of the tests' main.
inline QApplication& App() { return *static_cast<QApplication*>(QApplication::instance()); }

// The button of `parent` whose text is `text` (mnemonic included), or null.
inline QAbstractButton* Button(QWidget* parent, const QString& text) {
  for (auto* b : parent->findChildren<QAbstractButton*>()) {
    if (b->text() == text) return b;
  }
  return nullptr;
}

// Clicks a button where the person would: a check box or radio button on its
// indicator (only the indicator and the label take clicks), others in the middle.
inline void Press(QAbstractButton* b) {
  if (!b) {
    ADD_FAILURE() << "no button";
    return;
  }
  const bool box = b->inherits("QCheckBox") || b->inherits("QRadioButton");
  QTest::mouseClick(b, Qt::LeftButton, {}, box ? QPoint(8, b->height() / 2) : b->rect().center());
}

inline void Click(QWidget* parent, const QString& text) {
  QAbstractButton* b = Button(parent, text);
  if (!b) {
    ADD_FAILURE() << "no button " << text.toStdString();
    return;
  }
  Press(b);
}

inline void ClickBox(QWidget* parent, QDialogButtonBox::StandardButton which) {
  auto* box = parent->findChild<QDialogButtonBox*>();
  if (!box || !box->button(which)) {
    ADD_FAILURE() << "no standard button";
    return;
  }
  Press(box->button(which));
}

// Clicks the tab of that index, as the person would.
inline void ClickTab(QTabWidget* tabs, int index) {
  QTabBar* bar = tabs->tabBar();
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
}

// Runs `act` on the modal dialog of type D that the next step opens (for
// buttons whose dialogs run their own event loop). Fails the test when none
// comes up within a second.
template <class D>
void WhenModal(std::function<void(D*)> act) {
  auto* timer = new QTimer;
  auto tries = std::make_shared<int>(0);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, tries, act] {
    if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      act(d);
    } else if (++*tries > 100) {
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "no modal dialog came up";
    }
  });
  timer->start();
}

// Saves the widget as `name`.png when screenshots are asked for.
inline void Screenshot(QWidget* w, const char* name) {
  const char* dir = std::getenv("ARVESTA_SCREENSHOT_DIR");
  if (!dir || !*dir) return;
  w->show();
  w->adjustSize();
  QApplication::processEvents();
  QTest::qWait(50);
  w->grab().save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
}

}  // namespace dialog_test
