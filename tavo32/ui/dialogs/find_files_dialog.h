// "Find Files": the files of the set loaded in the restore panel whose names
// match a pattern, listed with their folders, and restored from the list to
// the original or an alternative location as the panel's Start does.
#pragma once

#include <QDialog>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace tavo32 {
struct RestoreSet;
}

namespace tavo32::ui {

inline constexpr const char* kFindFilesTitle = "Find Files";
inline constexpr const char* kFilesFoundText = "%1  file(s) found.";

// What the dialog asks of its owner.
struct FindFilesHooks {
  std::function<void()> options;  // "&Options...": the restore options sheet
  std::function<void()> help;     // "&Help"
  // "&Start": restores the files (indices into the set's files) to their
  // original location, or with `alternative` below the folder as typed.
  std::function<void(const std::vector<std::size_t>& files, bool alternative, const QString& folder)> start;
};

class CFindFilesDlg : public QDialog {
  Q_OBJECT
 public:
  CFindFilesDlg(const RestoreSet& set, FindFilesHooks hooks, QWidget* parent = nullptr);

  // "&Find Now": the pattern into the list of earlier ones, the results
  // cleared and filled again, the count shown.
  void FindNow();
  // "&New Search": pattern and results cleared.
  void NewSearch();
  // "&Start": the ticked results restored through the owner.
  void Start();
  // The set's file indices of the ticked results.
  std::vector<std::size_t> Ticked() const;

  QComboBox* NamedList() const { return m_pNamed; }
  QTreeWidget* Results() const { return m_pResults; }
  QLabel* Status() const { return m_pStatus; }
  QRadioButton* OriginalButton() const { return m_pOriginal; }
  QRadioButton* AlternativeButton() const { return m_pAlternative; }
  QLineEdit* AlternativeEdit() const { return m_pAltEdit; }

 private:
  void SyncLocation();

  const RestoreSet& m_set;
  FindFilesHooks m_hooks;
  QComboBox* m_pNamed = nullptr;
  QTreeWidget* m_pResults = nullptr;
  QLabel* m_pStatus = nullptr;
  QRadioButton* m_pOriginal = nullptr;
  QRadioButton* m_pAlternative = nullptr;
  QLineEdit* m_pAltEdit = nullptr;
  QPushButton* m_pAltBrowse = nullptr;
};

}  // namespace tavo32::ui
