// The windows' own texts. The engine's texts (the checks of a Start, the
// run's lines and results) come from the engine through the host.
#pragma once

namespace tavo32::ui {

// The texts are plain C strings, so places for values are written as %1 and have to be filled in
// by the code that shows them.
inline constexpr const char* kAppName = "QOR Arvesta 2.0";
inline constexpr const char* kReady = "Ready";
inline constexpr const char* kJobFilter = "Backup Job File(*.BJF)";
// In Qt's file dialogs ";;" separates the filters and the parentheses hold the pattern, so both
// must survive a change of wording.
inline constexpr const char* kBackupFileFilter = "Backup Files (*.NBF);;All Files (*.*)";
inline constexpr const char* kRecentPrompt = "Open this Backup Job file";
inline constexpr const char* kCancelQuestion = "Do you wish to CANCEL this operation?";

// Run dialogs.
inline constexpr const char* kReadyTitle = "Ready to Backup";
inline constexpr const char* kFinishedTitle = "Operation Finished";
// The compiler joins the two pieces without adding anything between them; the space before the
// closing quote of the first piece keeps "Backup" and "will" apart. The other split texts rely on
// the same thing.
inline constexpr const char* kReadyExplain =
    "Click on the Start Arvesta button to start, or wait until the remaining time becomes 0 second, then Backup "
    "will be started automatically.";
inline constexpr const char* kOverwriteExplain =
    "Click on the Overwrite button to start, or wait until the remaining time becomes 0 second, then Overwrite "
    "will be started automatically.";
inline constexpr const char* kTimeRemained = "Time remained to start:";
// %1 takes the number of seconds; the "(s)" lets one text serve for 1 as well as 10.
inline constexpr const char* kSeconds = "%1 second(s)";
inline constexpr const char* kInitializing = "Initializing...";
inline constexpr const char* kLoadingCatalogTitle = "Loading Catalog";
// %1 takes the name of the catalog file.
inline constexpr const char* kReadingCatalog = "Reading catalog file %1...";

// Tools and Help.
inline constexpr const char* kNoRewriterText = "There is no CD-RW drive detected.";
inline constexpr const char* kNoHelpText = "The help pages are not installed.";
// %1 stands for the help pages that could not be opened, so this text needs an argument, unlike
// kNoHelpText.
inline constexpr const char* kHelpFailedText = "The help pages %1 could not be opened: no browser was started.";

// Welcome and About.
inline constexpr const char* kWelcomeFiles =
    "&File Backup/Restore\nIf you would like to backup or restore specific files and folders, please select this "
    "option.";
// The "&" marks the letter that becomes the shortcut key, here D, against F in kWelcomeFiles. A
// real ampersand would have to be written "&&". The "\n" puts the explanation on lines of its own.
inline constexpr const char* kWelcomeImage =
    "&Deviv Evidu Backup/Restore\nIf you would like to backup or restore an entire drive partition (Deviv Evidu), "
    "please select this option.\nYou may also launch this function in the Tools menu.";
inline constexpr const char* kDevivEvidu = "Deviv Evidu";
inline constexpr const char* kAboutTitle = "About Arvesta";
inline constexpr const char* kAboutProduct = "QOR Arvesta for Linux";
inline constexpr const char* kAboutVersion = "Version 2.0.29";

// Backup panel.
inline constexpr const char* kBackupWhatText = "(select) files or folders to backup";
inline constexpr const char* kRecorderIntro = "Select a CD-Recorder in which the files will be backed up to";
inline constexpr const char* kBackupFileIntro = "Enter the name of the backup file that will hold the files to be backed up";
// After the escapes are resolved the second line reads \/:*?"<>| and so lists nine characters.
inline constexpr const char* kBadNameChars = "A filename cannot contain any of the following characters:\n\\/:*?\"<>|";
inline constexpr const char* kAllFiles = "&All selected files";
inline constexpr const char* kNewAndChanged = "&New and changed files only";
// With a backup of All on Monday and further runs on Tuesday and Wednesday, Wednesday's
// differential holds the changes of both days, so a restore needs two backups. With incremental
// runs it needs all three.
inline constexpr const char* kDifferential =
    "&Differential\nBackup new and changed files since the last backup of All selected files.  Restores are "
    "faster, but Backups are slower and take more media space.";
inline constexpr const char* kIncremental =
    "&Incremental\nBackup new and changed files since the last backup.  Backups are faster and take less media "
    "space, but Restores are slower.";

// Restore panel.
inline constexpr const char* kFromBackupFile = "Backup File";
inline constexpr const char* kFromCatalog = "My Catalog";
inline constexpr const char* kRestoreWhatText = "(select) files or folders to restore";
inline constexpr const char* kCompareWhatText = "(select) files or folders to compare";
inline constexpr const char* kOriginalRestore = "&Original location\nRestore backup files to the original location.";
// Shares the shortcut O with kOriginalRestore, as both word the same choice, one for restoring and
// one for comparing.
inline constexpr const char* kOriginalCompare =
    "&Original location\nCompare backup files with the files in their original location.";
inline constexpr const char* kNoRestoreSelection = "There is no file selected to restore";
inline constexpr const char* kNoCompareSelection = "There is no file selected to compare";
// The three replace choices use N, R and A as shortcuts; a new wording should keep them different.
inline constexpr const char* kReplaceNever = "&Never replace a file with its backup copy";
inline constexpr const char* kReplaceNewer = "&Replace a file only if its backup copy has newer file date and time";
inline constexpr const char* kReplaceAlways = "&Always replace a file with its backup copy";

// Catalog File.
inline constexpr const char* kNoAlternativeFolder =
    "Please enter the alternative location, or choose the original location.";

}  // namespace tavo32::ui
