// The OK, Cancel and Help buttons of the dialogs and sheets. They carry no
// mnemonic, as on the system's own dialogs (Enter and Escape reach them), so
// that the letters stay free for the controls ("&Overwrite", "&Custom type:").
#pragma once

#include <QDialogButtonBox>
#include <QPushButton>

namespace tavo32::ui {

inline QDialogButtonBox* PlainButtons(QDialogButtonBox::StandardButtons which) {
  auto* box = new QDialogButtonBox(which);
  const std::pair<QDialogButtonBox::StandardButton, const char*> texts[] = {
      {QDialogButtonBox::Ok, "OK"}, {QDialogButtonBox::Cancel, "Cancel"}, {QDialogButtonBox::Help, "Help"}};
  for (const auto& [button, text] : texts) {
    if (QPushButton* b = box->button(button)) b->setText(text);
  }
  return box;
}

}  // namespace tavo32::ui
