// `arvesta job ...`: create, show and edit backup job files (.BJF).
#include "cli_support.h"
#include "commands.h"
#include "json_out.h"
#include "platform/drive_map.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/text.h"
#include "tavo32/job_document.h"
#include "tavo32/selection_edit.h"
#include "tavo32/job_options.h"

#include <cstdio>

namespace arvesta {
namespace {

using tavo32::CTavo32Doc;

// ---- selection edits ----

std::string UpperAscii(std::string s) {
  // Changes only the bytes a to z, whatever the locale, so the bytes of multi-byte UTF-8
  // characters pass through untouched.
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Ticks or unticks a path through the engine's selection rules and says
// which item (in the system's form) changed.
bool EditSelection(CTavo32Doc& doc, const std::string& hostArg, bool select) {
  // Changes only the document in memory. The caller has to save it, and must give up on false,
  // after the reason has been printed here.
  std::string why;
  const bool done = select ? tavo32::SelectHostPath(doc, hostArg, &why) : tavo32::DeselectHostPath(doc, hostArg, &why);
  if (!done) {
    PrintError(why);
    return false;
  }
  // The path is converted again just for the message, so the user sees the system form and not the
  // argument as typed.
  std::string sys;
  platform::HostToSystemPath(platform::AbsoluteHostPath(hostArg), sys, nullptr);
  std::printf("%s %s\n", select ? "selected" : "deselected", sys.c_str());
  return true;
}

// ---- output ----

void PrintNodeLine(const tavo32::CFileNode& n) {
  std::string host;
  platform::SystemToHostPath(n.m_strPath, host);
  // The arrow and host path appear only when the conversion produced one; an item without a host
  // path still gets its line.
  std::printf("  %s  %-12s %s%s%s\n", AttributeLetters(n.m_dwAttributes).c_str(), n.m_strShortName.c_str(),
              n.m_strPath.c_str(), host.empty() ? "" : "  -> ", host.c_str());
}

Json NodeJson(const tavo32::CFileNode& n) {
  std::string host;
  const bool mapped = platform::SystemToHostPath(n.m_strPath, host);
  return Json{{"path", JsonText(n.m_strPath)},
              {"host_path", mapped ? JsonText(host) : Json(nullptr)},
              {"name", JsonText(n.m_strName)},
              {"short_name", JsonText(n.m_strShortName)},
              {"attributes", n.m_dwAttributes},
              {"size", n.GetSize()},
              {"write_time", n.m_ftWrite}};
}

// Both forms walk the same JobOptions table, so an option added there shows up in each without a
// change here.
void ShowJob(const CTavo32Doc& doc, const std::string& path, bool json) {
  if (json) {
    Json options = Json::object(), values = Json::object();
    for (const auto& o : tavo32::JobOptions()) options[o.name] = JsonText(o.show(doc));
    for (const auto& o : tavo32::JobOptions())
      if (o.raw) values[o.member] = o.raw(doc);
    values["m_nHostAdapter"] = doc.m_nHostAdapter;
    values["m_nTarget"] = doc.m_nTarget;
    values["m_nLun"] = doc.m_nLun;
    auto list = [](const tavo32::CFileNodeList& l) {
      Json out = Json::array();
      for (std::size_t i = 0; i < l.GetCount(); ++i) out.push_back(NodeJson(l[i]));
      return out;
    };
    Json excluded = Json::array();
    for (const auto& t : doc.m_excludedTypes) excluded.push_back(JsonText(t));
    PrintJson(Json{{"job_file", JsonText(path)},
                   {"options", std::move(options)},
                   {"values", std::move(values)},
                   {"selected", list(doc.m_selected)},
                   {"deselected", list(doc.m_deselected)},
                   {"excluded_types", std::move(excluded)}});
    return;
  }
  std::printf("Job file: %s\n", path.c_str());
  for (const auto& o : tavo32::JobOptions()) {
    std::string value = o.show(doc);
    if (o.raw && !o.isText) {
      const uint32_t r = o.raw(doc);
      // A raw value in the range a to z is shown as its letter and any other as a number: 110
      // prints as (n), 3 as (3).
      value += " (" + (r >= 'a' && r <= 'z' ? std::string(1, static_cast<char>(r)) : std::to_string(r)) + ")";
    }
    std::printf("%-28s %s\n", (std::string(o.label) + ":").c_str(), value.c_str());
  }
  std::printf("Selected (%zu):\n", doc.m_selected.GetCount());
  for (const auto& n : doc.m_selected) PrintNodeLine(*n);
  std::printf("Deselected (%zu):\n", doc.m_deselected.GetCount());
  for (const auto& n : doc.m_deselected) PrintNodeLine(*n);
  std::printf("Excluded types (%zu):", doc.m_excludedTypes.size());
  for (const auto& t : doc.m_excludedTypes) std::printf(" %s", t.c_str());
  std::printf("\n");
}

// ---- the commands ----

struct JobArgs {
  std::string path;
  // The meaning depends on the subcommand: NAME VALUE pairs for set, host paths for select and
  // deselect, file types for exclude.
  std::vector<std::string> items;
  bool force = false;
  bool json = false;
  bool remove = false;
};

void AddNew(CLI::App& job, JobArgs& a) {
  auto* cmd = job.add_subcommand("new", "Create a job file with the default options");
  cmd->add_option("job", a.path, "The job file to create (.BJF)")->required();
  cmd->add_flag("-f,--force", a.force, "Replace an existing file");
  cmd->callback([&a] {
    // Tested before a document is built, so without --force an existing file is left as it was.
    if (!a.force && platform::PathExists(a.path)) {
      PrintError(a.path + " already exists (use --force to replace it)");
      SetExitCode(kExitFailed);
      return;
    }
    CTavo32Doc doc;
    const auto slash = a.path.rfind('/');
    // The title is the part after the last slash, so "jobs/home.BJF" gives "home.BJF"; a path
    // without a slash is used whole.
    doc.m_strTitle = slash == std::string::npos ? a.path : a.path.substr(slash + 1);
    doc.OnNewDocument();
    if (SaveJob(a.path, doc)) std::printf("created %s\n", a.path.c_str());
  });
}

void AddShow(CLI::App& job, JobArgs& a) {
  auto* cmd = job.add_subcommand("show", "Show every option, the selection and the excluded types");
  cmd->add_option("job", a.path, "The job file (.BJF)")->required();
  cmd->add_flag("--json", a.json, "Print JSON");
  cmd->callback([&a] {
    CTavo32Doc doc;
    if (LoadJob(a.path, doc)) ShowJob(doc, a.path, a.json);
  });
}

void AddSet(CLI::App& job, JobArgs& a) {
  std::string help = "Set saved options: NAME VALUE pairs. Names and values:\n";
  // The help text is generated from the option table, so it lists the same names that
  // FindJobOption is asked for.
  for (const auto& o : tavo32::JobOptions()) help += std::string("  ") + o.name + ": " + o.help + "\n";
  auto* cmd = job.add_subcommand("set", "Set saved options by name");
  cmd->footer(help);
  cmd->add_option("job", a.path, "The job file (.BJF)")->required();
  cmd->add_option("pairs", a.items, "NAME VALUE [NAME VALUE ...]")->required();
  cmd->callback([&a] {
    // An odd count is refused before the file is loaded, which also keeps the i + 1 index in the
    // loop within range.
    if (a.items.size() % 2 != 0) {
      PrintError("option names and values come in pairs");
      SetExitCode(kExitUsage);
      return;
    }
    CTavo32Doc doc;
    if (!LoadJob(a.path, doc)) return;
    // Pairs are applied in order to the document in memory and saved only after the last one. If
    // the third pair of four is refused, the first two are dropped as well and the file stays
    // unchanged.
    for (std::size_t i = 0; i < a.items.size(); i += 2) {
      const tavo32::JobOption* o = tavo32::FindJobOption(a.items[i]);
      if (!o) {
        PrintError("no option is named " + a.items[i] + " (see arvesta job set --help)");
        SetExitCode(kExitUsage);
        return;
      }
      if (!o->set(doc, a.items[i + 1])) {
        PrintError(std::string("the option ") + o->name + " takes " + o->help + ", not " + a.items[i + 1]);
        SetExitCode(kExitUsage);
        return;
      }
    }
    if (SaveJob(a.path, doc)) std::printf("saved %s\n", a.path.c_str());
  });
}

void AddSelection(CLI::App& job, JobArgs& a, const char* name, const char* what, bool select) {
  auto* cmd = job.add_subcommand(name, what);
  cmd->add_option("job", a.path, "The job file (.BJF)")->required();
  cmd->add_option("paths", a.items, "Host paths of files and folders")->required();
  // select is captured by value because the parameter is gone once AddSelection returns, long
  // before the callback runs; a refers to the static instance made in kJob.
  cmd->callback([&a, select] {
    CTavo32Doc doc;
    if (!LoadJob(a.path, doc)) return;
    for (const auto& p : a.items) {
      if (!EditSelection(doc, p, select)) {
        SetExitCode(kExitBadInput);
        return;  // nothing is saved when one path is refused
      }
    }
    SaveJob(a.path, doc);
  });
}

void AddExclude(CLI::App& job, JobArgs& a) {
  auto* cmd = job.add_subcommand("exclude", "Add (or --remove) excluded file types such as .SWP");
  cmd->add_option("job", a.path, "The job file (.BJF)")->required();
  cmd->add_option("types", a.items, "File types (\".TMP\", \"TMP\", \".B?K\")")->required();
  cmd->add_flag("--remove", a.remove, "Remove the types instead");
  cmd->callback([&a] {
    CTavo32Doc doc;
    if (!LoadJob(a.path, doc)) return;
    // Taken by value because the text is normalised below: "tmp" becomes ".TMP".
    for (std::string t : a.items) {
      // Refusing an empty type here is what makes the call to front() below valid.
      if (t.empty() || t.find_first_of("\\/:") != std::string::npos) {
        PrintError("\"" + t + "\" is not a file type");
        SetExitCode(kExitUsage);
        return;
      }
      if (t.front() != '.') t.insert(t.begin(), '.');
      t = UpperAscii(t);
      auto& list = doc.m_excludedTypes;
      // Matching entries are erased in either mode, ignoring ASCII case, before the type is added.
      // Adding "swp" to .swp .TMP therefore gives .TMP .SWP, with no duplicate. Wildcards are
      // compared as plain text: removing ".B?K" takes out that entry and not ".BAK".
      std::erase_if(list, [&](const std::string& e) { return UpperAscii(e) == t; });
      if (!a.remove) list.push_back(t);
    }
    // The list printed is the complete one after the edit, and only when the save succeeded.
    if (SaveJob(a.path, doc)) {
      std::printf("excluded types:");
      for (const auto& t : doc.m_excludedTypes) std::printf(" %s", t.c_str());
      std::printf("\n");
    }
  });
}

const ArvestaCommandGroup kJob(10, [](CLI::App& app) {
  // Static because the callbacks keep a reference to it and run during parsing, after this setup
  // function has returned.
  static JobArgs args;
  auto* job = app.add_subcommand("job", "Create, show and edit backup job files (.BJF)");
  job->require_subcommand(1);
  AddNew(*job, args);
  AddShow(*job, args);
  AddSet(*job, args);
  AddSelection(*job, args, "select", "Select files and folders (host paths) for backup", true);
  AddSelection(*job, args, "deselect", "Leave out files and folders inside the selection", false);
  AddExclude(*job, args);
});

}  // namespace
}  // namespace arvesta
