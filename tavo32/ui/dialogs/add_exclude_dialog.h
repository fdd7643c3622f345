// "Add Exclude": picks file types to leave out of backups, either from the
// types the desktop knows (with their descriptions and icons) or typed.
#pragma once

#include <QDialog>
#include <QIcon>
#include <string>
#include <vector>

class QLineEdit;
class QRadioButton;
class QTreeWidget;

namespace platform {
class CHost;
}

namespace tavo32::ui {

struct RegisteredType {
  QString extension;  // ".txt"
  QString description;
  QIcon icon;
};

// The file types of the desktop's MIME database, one per extension, sorted.
std::vector<RegisteredType> DesktopFileTypes();

class CAddExcludeDlg : public QDialog {
  Q_OBJECT
 public:
  CAddExcludeDlg(platform::CHost& host, std::vector<RegisteredType> types, QWidget* parent = nullptr);

  // The types chosen, valid after OK.
  const std::vector<std::string>& Types() const { return m_types; }

  QRadioButton* RegisteredRadio() const { return m_pRegistered; }
  QRadioButton* CustomRadio() const { return m_pCustom; }
  QTreeWidget* TypeList() const { return m_pList; }
  QLineEdit* CustomEdit() const { return m_pEdit; }

  void accept() override;

 private:
  void UpdateControls();
  bool TakeRegistered();
  bool TakeCustom();

  platform::CHost& m_host;
  QRadioButton* m_pRegistered = nullptr;
  QRadioButton* m_pCustom = nullptr;
  QTreeWidget* m_pList = nullptr;
  QLineEdit* m_pEdit = nullptr;
  std::vector<std::string> m_types;
};

}  // namespace tavo32::ui
