// The dialogs of a run: the countdowns that proceed by themselves (Ready to
// Backup, Media Overwrite Warning), Media Overwrite Options, Operation
// Finished and the progress windows with their lines, bar and Cancel.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdint>
#include <string>
#include <map>
#include <vector>

class QGridLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace tavo32::ui {

// Dialog results besides Accepted / Rejected.
enum : int { kResultAppend = 101, kResultOverwrite = 102 };

// A dialog with a remaining-seconds counter on a 1000 ms timer; at 0 it
// ends with Accepted. The counter's start is the countdown length.
class CCountdownDialog : public QDialog {
  Q_OBJECT
 public:
  // The length every countdown starts with (30 seconds; tests shorten it).
  static void SetCountdownSeconds(int seconds);
  static int CountdownSeconds();

  int Remaining() const { return m_nRemaining; }

 protected:
  CCountdownDialog(QWidget* parent, const QString& title);
  // The "Time remained to start:" row; call once the other rows are in.
  void AddCountdownRow(QGridLayout* grid, int row);
  void AddButtons(const QString& okText);

 private:
  void Tick();
  void ShowRemaining();
  int m_nRemaining;
  QLabel* m_pRemaining = nullptr;
  QTimer m_timer;
};

class CReadyToBackupDialog : public CCountdownDialog {
  Q_OBJECT
 public:
  CReadyToBackupDialog(QWidget* parent, const QString& files, const QString& size, const QString& media);
};

class CMediaOverwriteWarningDialog : public CCountdownDialog {
  Q_OBJECT
 public:
  explicit CMediaOverwriteWarningDialog(QWidget* parent);
};

// "&Append" ends with kResultAppend, "&Overwrite" with kResultOverwrite.
class CMediaOverwriteOptionsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CMediaOverwriteOptionsDialog(QWidget* parent);
};

// "&View Report" ends with Accepted, "Close" with Rejected.
class COperationFinishedDialog : public QDialog {
  Q_OBJECT
 public:
  COperationFinishedDialog(QWidget* parent, const QString& message, int icon);
};

// A modeless progress window ("Backup in progress...", "Restore in
// progress...", "File search in progress...", "Loading Catalog"). It blocks
// input to the other windows while it is up; pending events are handed over
// whenever the run reports or tests the cancel flag.
class CProgressDialog : public QDialog {
  Q_OBJECT
 public:
  CProgressDialog(QWidget* parent, const QString& title);
  void SetLine(int line, const QString& text);
  void SetBar(uint64_t done, uint64_t total);
  bool IsCancelled();
  // Hands the window's pending events over (at most every few milliseconds).
  void Pump(bool force = false);
  QString LineText(int line) const;
  int BarPercent() const;

  void reject() override;  // Cancel, Escape and the close box ask first
  // The run is over: the window goes away without asking.
  void Finish();

 private:
  QLabel* LineLabel(int line);
  std::map<int, QLabel*> m_lines;  // by the run's line number, shown in that order
  QVBoxLayout* m_pLinesLayout = nullptr;
  QProgressBar* m_pBar = nullptr;
  QPushButton* m_pCancel = nullptr;
  bool m_bCancelled = false;
  bool m_bAsking = false;
  bool m_bFinished = false;
  QElapsedTimer m_sincePump;
};

}  // namespace tavo32::ui
