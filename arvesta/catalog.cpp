// `arvesta catalog list|show|rm`: the catalog files of the program's catalog
// folder, as the Catalog File dialog lists, loads and deletes them.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "cli_support.h"
#include "commands.h"
#include "json_out.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "restore_support.h"
#include "tavo32/catalog.h"
#include "tavo32/report_text.h"

namespace arvesta {
namespace {

// One static object serves the three subcommands: show and rm fill names, show alone fills drive,
// and list and show share json.
struct CatalogArgs {
  std::vector<std::string> names;
  std::string drive;
  bool json = false;
};

// The result ends in a slash, so callers append a bare file name to it.
std::string Folder() { return tavo32::CatalogFolder(platform::CSettings::Instance().ProgramDirectory()) + "/"; }

// Needs at least one character before the extension, in either case: "A.cat" passes, ".CAT" alone
// does not. The cast to unsigned char keeps toupper defined for bytes above 0x7F.
bool IsCatalogName(const std::string& name) {
  if (name.size() < 5) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext == ".CAT";
}

// The catalog file of a name given on the command line; empty (printed)
// when it is not one of the folder's catalogs.
std::string PathOf(std::string name) {
  // A slash would lead out of the catalog folder, and rm deletes the paths returned here.
  if (name.find('/') != std::string::npos || name == "." || name == "..") {
    PrintError("\"" + name + "\" is not a catalog name");
    return {};
  }
  // "Weekly" becomes "Weekly.CAT", while "weekly.cat" is kept as typed.
  if (!IsCatalogName(name)) name += ".CAT";
  const std::string path = Folder() + name;
  if (!platform::PathExists(path)) {
    PrintError("no catalog " + name + " in " + Folder());
    return {};
  }
  return path;
}

void List(const CatalogArgs& a) {
  std::vector<platform::FindData> entries;
  platform::ListFolder(Folder(), entries);
  Json list = Json::array();
  for (const auto& e : entries) {
    if (e.IsFolder() || !IsCatalogName(e.name)) continue;
    std::string date, time;
    // The time is the file's last write time, not a field of the catalog, so an unreadable catalog
    // has one too.
    tavo32::FormatFileTimeTexts(e.write, date, time);
    tavo32::CatalogSummary sum;
    // Only a return of 1 counts as readable; a catalog that fails is still listed, marked as such.
    const bool readable = tavo32::SummarizeCatalogFile(Folder() + e.name, sum) == 1;
    if (a.json) {
      // The keys are the same for an unreadable catalog, so a reader of the JSON must look at
      // "readable" before using the counts. backup_type is null for anything but kBackupAll.
      Json j{{"catalog", JsonText(e.name)}, {"readable", readable}, {"set", JsonText(sum.setName)},
             {"backup_time", JsonText(date + " " + time)}, {"backup_type", sum.backupType == tavo32::kBackupAll ? Json("all") : Json(nullptr)}, {"files", sum.files},
             {"folders", sum.folders}, {"bytes", sum.bytes}, {"discs", sum.discs}};
      list.push_back(std::move(j));
    } else if (!readable) {
      std::printf("%-40s  %s %s  (not a readable catalog)\n", e.name.c_str(), date.c_str(), time.c_str());
    } else {
      std::printf("%-40s  %s %s  set %s, %s, %s file(s), %s bytes, %u disc(s)\n", e.name.c_str(), date.c_str(),
                  time.c_str(), sum.setName.c_str(),
                  sum.backupType == tavo32::kBackupAll ? "all selected files" : "type not recorded",
                  tavo32::FormatThousands(sum.files).c_str(), tavo32::FormatThousands(sum.bytes).c_str(),
                  static_cast<unsigned>(sum.discs));
    }
  }
  if (a.json) PrintJson(Json{{"catalogs", std::move(list)}});
  SetExitCode(kExitOk);
}

void Show(const CatalogArgs& a) {
  // Names are resolved and printed one after the other, so a bad name ends the command after the
  // sets before it were printed. With --json each name gives a document of its own.
  for (const std::string& name : a.names) {
    const std::string path = PathOf(name);
    if (path.empty()) {
      SetExitCode(kExitBadInput);
      return;
    }
    // The catalog is loaded by its full path through LoadSource, the same way browse loads its
    // source.
    SourceArgs source;
    source.source = path;
    source.drive = a.drive;
    auto host = MakeDiscHost(false);
    tavo32::RestoreSet set;
    if (!LoadSource(source, *host, set)) return;
    if (a.json) PrintSetJson(set);
    else PrintSet(set);
  }
  SetExitCode(kExitOk);
}

void Remove(const CatalogArgs& a) {
  std::vector<std::string> paths;
  // Every name is resolved before anything is asked or deleted, so one bad name leaves all the
  // files in place.
  for (const std::string& name : a.names) {
    const std::string path = PathOf(name);
    if (path.empty()) {
      SetExitCode(kExitBadInput);
      return;
    }
    paths.push_back(path);
  }
  RemoveFilesAfterAsking(paths, "Are you sure to delete the selected catalog file(s)?");
}

const ArvestaCommandGroup kCatalog(54, [](CLI::App& app) {
  // Static because the callbacks run during parsing, after this setup function has returned.
  static CatalogArgs a;
  auto* cmd = app.add_subcommand("catalog", "List, show and remove the catalogs of earlier backups");
  cmd->require_subcommand(1);
  auto* list = cmd->add_subcommand("list", "The catalogs: set, backup time, files, bytes, discs");
  list->add_flag("--json", a.json, "Print JSON (see docs/cli-json.md)");
  list->callback([] { List(a); });
  auto* show = cmd->add_subcommand("show", "The folders and files a catalog lists");
  show->add_option("names", a.names, "Catalog names (with or without .CAT)")->required();
  show->add_option("--drive", a.drive, "The CD drive that reads the set's discs");
  show->add_flag("--json", a.json, "Print JSON (see docs/cli-json.md)");
  show->callback([] { Show(a); });
  auto* rm = cmd->add_subcommand("rm", "Delete catalog files (asks first; --yes answers Yes)");
  rm->add_option("names", a.names, "Catalog names (with or without .CAT)")->required();
  rm->callback([] { Remove(a); });
  cmd->footer("Exit status: 0 done, 3 not confirmed, 65 no such catalog.");
});

}  // namespace
}  // namespace arvesta
