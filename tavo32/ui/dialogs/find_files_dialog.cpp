// The Find Files dialog.
#include "ui/dialogs/find_files_dialog.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "tavo32/number_text.h"
#include "tavo32/report_text.h"
#include "tavo32/restore.h"

namespace tavo32::ui {
namespace {

// Each row carries its file's index in the set, so Ticked() does not depend on the text shown.
// m_set is a reference, so the indices hold as long as the set exists and its files stay
// unchanged.
constexpr int kIndexRole = Qt::UserRole;

QString Q(const std::string& s) { return QString::fromStdString(s); }

QPushButton* Button(const char* text, const char* name, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  // QDialog otherwise lets Enter press the push button that has the focus; with this off, Enter
  // goes to the default button, Find Now.
  b->setAutoDefault(false);
  return b;
}

// "TXT File" from the name's extension, "File" without one.
QString TypeOf(const QString& name) {
  const qsizetype dot = name.lastIndexOf('.');
  // The test covers no dot (-1), a leading dot as in .profile (0) and a trailing dot with nothing
  // behind it. The last dot decides: a.tar.gz becomes GZ File.
  if (dot <= 0 || dot + 1 == name.size()) return "File";
  return name.mid(dot + 1).toUpper() + " File";
}

}  // namespace

CFindFilesDlg::CFindFilesDlg(const RestoreSet& set, FindFilesHooks hooks, QWidget* parent)
    : QDialog(parent), m_set(set), m_hooks(std::move(hooks)) {
  setObjectName("FindFiles");
  setWindowTitle(kFindFilesTitle);
  auto* v = new QVBoxLayout(this);

  // The search: the tab with the pattern beside Find Now, Close, New Search.
  auto* top = new QHBoxLayout;
  auto* tabs = new QTabWidget(this);
  auto* page = new QWidget(tabs);
  auto* pv = new QHBoxLayout(page);
  auto* named = new QLabel("&Named:", page);
  m_pNamed = new QComboBox(page);
  m_pNamed->setObjectName("named");
  m_pNamed->setEditable(true);
  // FindNow adds patterns itself, trimmed and without duplicates, so the combo box must not insert
  // the typed text on Enter.
  m_pNamed->setInsertPolicy(QComboBox::NoInsert);
  m_pNamed->setMinimumContentsLength(24);
  named->setBuddy(m_pNamed);
  pv->addWidget(named);
  pv->addWidget(m_pNamed, 1);
  tabs->addTab(page, "Name && Location");
  top->addWidget(tabs, 1);
  auto* side = new QVBoxLayout;
  QPushButton* findNow = Button("&Find Now", "findNow", this);
  findNow->setDefault(true);
  QPushButton* close = Button("&Close", "close", this);
  QPushButton* newSearch = Button("&New Search", "newSearch", this);
  side->addWidget(findNow);
  side->addWidget(close);
  side->addWidget(newSearch);
  side->addStretch();
  top->addLayout(side);
  v->addLayout(top);

  m_pResults = new QTreeWidget(this);
  m_pResults->setObjectName("results");
  m_pResults->setRootIsDecorated(false);
  m_pResults->setHeaderLabels({"Name & Location", "Size", "Type", "Date Modified", "In Folder"});
  m_pResults->setMinimumSize(520, 160);
  m_pResults->header()->setStretchLastSection(true);
  v->addWidget(m_pResults, 1);
  m_pStatus = new QLabel(this);
  m_pStatus->setObjectName("status");
  v->addWidget(m_pStatus);

  // The restore of what was found.
  auto* bottom = new QHBoxLayout;
  auto* where = new QGroupBox("Where to restore", this);
  auto* grid = new QGridLayout(where);
  m_pOriginal = new QRadioButton("&Original location", where);
  m_pOriginal->setObjectName("original");
  m_pAlternative = new QRadioButton("&Alternative location", where);
  m_pAlternative->setObjectName("alternative");
  m_pAltEdit = new QLineEdit(where);
  m_pAltEdit->setObjectName("alternativeFolder");
  m_pAltBrowse = Button("&Browse...", "alternativeBrowse", where);
  grid->addWidget(m_pOriginal, 0, 0, 1, 3);
  grid->addWidget(m_pAlternative, 1, 0);
  grid->addWidget(m_pAltEdit, 1, 1);
  grid->addWidget(m_pAltBrowse, 1, 2);
  grid->setColumnStretch(1, 1);
  m_pOriginal->setChecked(true);
  bottom->addWidget(where, 1);
  auto* actions = new QVBoxLayout;
  QPushButton* options = Button("&Options...", "options", this);
  QPushButton* start = Button("&Start", "start", this);
  QPushButton* help = Button("&Help", "help", this);
  actions->addWidget(options);
  actions->addWidget(start);
  actions->addWidget(help);
  actions->addStretch();
  bottom->addLayout(actions);
  v->addLayout(bottom);

  SyncLocation();
  // The two radio buttons exclude each other inside the group box, so watching one is enough to
  // follow both. The call before the connection sets the first state.
  connect(m_pOriginal, &QRadioButton::toggled, this, &CFindFilesDlg::SyncLocation);
  connect(findNow, &QPushButton::clicked, this, &CFindFilesDlg::FindNow);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  connect(newSearch, &QPushButton::clicked, this, &CFindFilesDlg::NewSearch);
  connect(start, &QPushButton::clicked, this, &CFindFilesDlg::Start);
  connect(options, &QPushButton::clicked, this, [this] {
    // An empty std::function throws when called, so a hook the owner left unset makes the button
    // do nothing.
    if (m_hooks.options) m_hooks.options();
  });
  connect(help, &QPushButton::clicked, this, [this] {
    if (m_hooks.help) m_hooks.help();
  });
  connect(m_pAltBrowse, &QPushButton::clicked, this, [this] {
    const QString d = QFileDialog::getExistingDirectory(this, "Select a folder", m_pAltEdit->text());
    // Cancel returns an empty string and leaves the typed folder as it was.
    if (!d.isEmpty()) m_pAltEdit->setText(d);
  });
  m_pStatus->setText(QString(kFilesFoundText).arg(0));
  resize(680, 440);
}

void CFindFilesDlg::SyncLocation() {
  m_pAltEdit->setEnabled(m_pAlternative->isChecked());
  m_pAltBrowse->setEnabled(m_pAlternative->isChecked());
}

void CFindFilesDlg::FindNow() {
  const QString pattern = m_pNamed->currentText().trimmed();
  // The comparison is exact and minds case, so *.txt and *.TXT are kept as two patterns; a new one
  // goes on top. An empty pattern is not remembered but is still passed to the search.
  if (!pattern.isEmpty() && m_pNamed->findText(pattern, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0)
    m_pNamed->insertItem(0, pattern);
  m_pNamed->setCurrentText(pattern);
  m_pResults->clear();
  const std::vector<std::size_t> found = FindFilesInSet(m_set, pattern.toStdString());
  for (std::size_t index : found) {
    const RestoreEntry f = m_set.files[index];
    const QString path = Q(f.path);
    // DOCS\2001\a.txt has its last backslash at index 9: the name is what follows, a.txt, and the
    // folder is the 9 characters before it, DOCS\2001. Without a backslash the result is -1, so
    // mid(0) is the whole name and the folder stays empty.
    const qsizetype slash = path.lastIndexOf('\\');
    const QString name = path.mid(slash + 1);
    std::string date, time;
    FormatFileTimeTexts(f.write, date, time);
    auto* item = new QTreeWidgetItem(m_pResults, QStringList{name, Q(FormatNumber(f.size)), TypeOf(name),
                                                             Q(date + " " + time), slash < 0 ? QString() : path.left(slash)});
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    item->setData(0, kIndexRole, QVariant::fromValue<qulonglong>(index));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // Results start ticked, so Start right after a search passes the whole list unless rows are
    // unticked first.
    item->setCheckState(0, Qt::Checked);
  }
  // The last column is left out because the header stretches it to the remaining width.
  for (int c = 0; c < m_pResults->columnCount() - 1; ++c) m_pResults->resizeColumnToContents(c);
  m_pStatus->setText(QString(kFilesFoundText).arg(found.size()));
}

// The remembered patterns and the chosen restore location stay as they are.
void CFindFilesDlg::NewSearch() {
  m_pNamed->setCurrentText({});
  m_pResults->clear();
  m_pStatus->setText(QString(kFilesFoundText).arg(0));
  m_pNamed->setFocus();
}

std::vector<std::size_t> CFindFilesDlg::Ticked() const {
  std::vector<std::size_t> out;
  for (int i = 0; i < m_pResults->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_pResults->topLevelItem(i);
    if (item->checkState(0) == Qt::Checked) out.push_back(item->data(0, kIndexRole).toULongLong());
  }
  return out;
}

// The folder text goes along even for the original location; the flag tells the hook whether it
// counts. With nothing ticked the hook gets an empty list.
void CFindFilesDlg::Start() {
  if (!m_hooks.start) return;
  m_hooks.start(Ticked(), m_pAlternative->isChecked(), m_pAltEdit->text());
}

}  // namespace tavo32::ui
