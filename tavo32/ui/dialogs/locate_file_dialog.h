// Locate File: searches the folders of one of the computer's drives for files
// of a name ("*" and "?" match any text and any one character, letters in
// either case), lists them, and returns the chosen one.
#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace tavo32::ui {

class CLocateFileDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CLocateFileDlg(const QString& name, QWidget* parent = nullptr);

  QComboBox* NameList() const { return m_pName; }
  QComboBox* LookIn() const { return m_pLookIn; }
  QListWidget* Results() const { return m_pResults; }
  QLabel* Status() const { return m_pStatus; }
  QPushButton* LocateButton() const { return m_pLocate; }
  QPushButton* StopButton() const { return m_pStop; }
  QPushButton* SelectButton() const { return m_pSelect; }

  // Searches the chosen drive's folders; returns when done or stopped.
  void Locate();
  // The chosen file's host path (after Se&lect).
  QString ChosenFile() const { return m_strChosen; }

  void accept() override;
  void reject() override;  // Cancel, Escape and the close box also end a search

 private:
  void UpdateButtons();

  QComboBox* m_pName = nullptr;
  QComboBox* m_pLookIn = nullptr;
  QListWidget* m_pResults = nullptr;
  QLabel* m_pStatus = nullptr;
  QPushButton* m_pLocate = nullptr;
  QPushButton* m_pStop = nullptr;
  QPushButton* m_pSelect = nullptr;
  bool m_bSearching = false;
  bool m_bStop = false;
  QString m_strChosen;
};

}  // namespace tavo32::ui
