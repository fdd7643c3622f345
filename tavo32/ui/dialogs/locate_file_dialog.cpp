/*
 * Searches the folder tree of a mapped drive for files whose name fits a wildcard and lets the
 * user pick one. Locate runs the search on the GUI thread and lets events through now and then, so
 * accept() and reject() can be called in the middle of it. m_bSearching keeps a result from being
 * accepted while the search runs, and m_bStop asks its loops to end. UpdateButtons turns the
 * search state and the fields into what can be clicked.
 */
#include "ui/dialogs/locate_file_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "platform/drive_map.h"

namespace tavo32::ui {
namespace {

// Folders of the running system that hold no files of a person's (kernel
// views, devices, run-time state); a search from "/" does not go into them.
bool IsSystemView(const QString& path) {
  // Exact paths are enough: a folder left out of the queue is not opened, so nothing below it is
  // reached through it. The root of a search is not tested, so a drive mapped to one of these is
  // still searched.
  static const QStringList views{"/proc", "/sys", "/dev", "/run"};
  return views.contains(path);
}

}  // namespace

CLocateFileDlg::CLocateFileDlg(const QString& name, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Locate File");
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  auto* nameLabel = new QLabel("&Named:");
  m_pName = new QComboBox;
  m_pName->setEditable(true);
  m_pName->setMinimumWidth(260);
  if (!name.isEmpty()) m_pName->addItem(name);
  nameLabel->setBuddy(m_pName);
  auto* lookLabel = new QLabel("Loo&k in:");
  m_pLookIn = new QComboBox;
  for (const platform::DriveMapping& m : platform::GetDriveMap()) {
    if (m.letter < 'C') continue;  // the diskettes are not searched
    m_pLookIn->addItem(QString("%1: (%2)").arg(QChar(m.letter)).arg(QString::fromStdString(m.target)),
                       QString::fromStdString(m.target));
  }
  lookLabel->setBuddy(m_pLookIn);
  grid->addWidget(nameLabel, 0, 0);
  grid->addWidget(m_pName, 0, 1);
  grid->addWidget(lookLabel, 1, 0);
  grid->addWidget(m_pLookIn, 1, 1);
  grid->setColumnStretch(1, 1);
  auto* side = new QVBoxLayout;
  m_pLocate = new QPushButton("&Locate Now");
  m_pStop = new QPushButton("&Stop");
  side->addWidget(m_pLocate);
  side->addWidget(m_pStop);
  side->addStretch(1);
  auto* top = new QHBoxLayout;
  top->addLayout(grid, 1);
  top->addLayout(side);
  layout->addLayout(top);
  m_pResults = new QListWidget;
  m_pResults->setMinimumSize(480, 140);
  // Long paths keep their file name in sight; the whole path is the tooltip.
  m_pResults->setTextElideMode(Qt::ElideMiddle);
  m_pResults->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  layout->addWidget(m_pResults, 1);
  m_pStatus = new QLabel;
  layout->addWidget(m_pStatus);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  // "Se&lect" would take the letter of "&Locate Now".
  m_pSelect = new QPushButton("S&elect");
  m_pSelect->setDefault(true);
  auto* cancel = new QPushButton("&Cancel");
  buttons->addWidget(m_pSelect);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(m_pLocate, &QPushButton::clicked, this, &CLocateFileDlg::Locate);
  connect(m_pStop, &QPushButton::clicked, this, [this] { m_bStop = true; });
  connect(m_pSelect, &QPushButton::clicked, this, &CLocateFileDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &CLocateFileDlg::reject);
  connect(m_pResults, &QListWidget::currentRowChanged, this, &CLocateFileDlg::UpdateButtons);
  connect(m_pResults, &QListWidget::itemDoubleClicked, this, &CLocateFileDlg::accept);
  connect(m_pName, &QComboBox::editTextChanged, this, &CLocateFileDlg::UpdateButtons);
  UpdateButtons();
}

void CLocateFileDlg::UpdateButtons() {
  m_pLocate->setEnabled(!m_bSearching && !m_pName->currentText().trimmed().isEmpty() && m_pLookIn->count() > 0);
  m_pStop->setEnabled(m_bSearching);
  m_pSelect->setEnabled(!m_bSearching && m_pResults->currentRow() >= 0);
}

void CLocateFileDlg::Locate() {
  const QString name = m_pName->currentText().trimmed();
  const QString root = m_pLookIn->currentData().toString();
  if (name.isEmpty() || root.isEmpty() || m_bSearching) return;
  if (m_pName->findText(name) < 0) m_pName->insertItem(0, name);
  // The expression has to fit the whole name, in any case: *.cat finds A.CAT but not a.cat.bak.
  const QRegularExpression pattern(QRegularExpression::wildcardToRegularExpression(name),
                                   QRegularExpression::CaseInsensitiveOption);
  m_pResults->clear();
  m_bSearching = true;
  m_bStop = false;
  UpdateButtons();
  m_pStatus->setText(QString("Locating file: %1. Look in: %2.").arg(name, m_pLookIn->currentText()));
  // Folders one by one, so that a view of the running system is not entered
  // and Stop is seen between them.
  QStringList folders{root};
  QElapsedTimer sincePump;
  sincePump.start();
  while (!folders.isEmpty() && !m_bStop) {
    // Taken from the front while new folders join at the back, so those near the root are searched
    // before deeper ones.
    const QString folder = folders.takeFirst();
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext() && !m_bStop) {
      it.next();
      const QFileInfo info = it.fileInfo();
      // Linked folders are not entered, which keeps a link to a parent from sending the search
      // round in circles. A link to a file is still listed, since isFile() follows it.
      if (info.isDir() && !info.isSymLink()) {
        if (!IsSystemView(info.absoluteFilePath())) folders << info.absoluteFilePath();
      } else if (info.isFile() && pattern.match(info.fileName()).hasMatch()) {
        auto* item = new QListWidgetItem(info.absoluteFilePath());
        item->setToolTip(info.absoluteFilePath());
        m_pResults->addItem(item);
      }
      // Without this the window would freeze and a click on Stop would not arrive until the search
      // was over.
      if (sincePump.elapsed() > 20) {
        QApplication::processEvents();
        sincePump.restart();
      }
    }
  }
  // Cleared before a row is made current, because that change calls UpdateButtons, which enables
  // Select just when no search runs. A stopped search keeps and counts what it found.
  m_bSearching = false;
  if (m_pResults->count() == 0) {
    m_pStatus->setText("Not found");
  } else {
    m_pStatus->setText(QString("%1  file(s) found.").arg(m_pResults->count()));
    m_pResults->setCurrentRow(0);
  }
  UpdateButtons();
}

// A double click comes here without passing the Select button, so its conditions are tested again.
// The item's text is the full path even where the view shortens it.
void CLocateFileDlg::accept() {
  if (m_bSearching || !m_pResults->currentItem()) return;
  m_strChosen = m_pResults->currentItem()->text();
  QDialog::accept();
}

// Cancel can arrive from inside Locate's loop; the flag makes that loop end once control returns
// to it.
void CLocateFileDlg::reject() {
  m_bStop = true;
  QDialog::reject();
}

}  // namespace tavo32::ui
