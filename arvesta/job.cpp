// `arvesta job ...`: create, show and edit backup job files (.BJF).
#include "cli_support.h"
#include "tavo32/backup_start.h"
#include "commands.h"
#include "platform/drive_map.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "tavo32/job_document.h"

#include <cstdio>
#include <functional>

namespace arvesta {
namespace {

using tavo32::CTavo32Doc;

// ---- the saved options by readable names ----

struct EnumValue {
  uint32_t value;
  const char* name;
};

struct OptionDef {
  const char* name = "";    // as `job set` takes it
  const char* label = "";   // as `job show` prints it
  const char* member = "";  // the job document's member
  std::string help;    // accepted values
  std::function<std::string(const CTavo32Doc&)> show;
  std::function<uint32_t(const CTavo32Doc&)> raw;  // numeric value (texts: none)
  std::function<bool(CTavo32Doc&, const std::string&)> set;
  bool isText = false;
};

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool ParseNumber(const std::string& s, uint32_t& out, uint32_t max) {
  if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long long v = std::stoull(s);
  if (v > max) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

OptionDef MakeDef(const char* name, const char* label, const char* member, std::string help) {
  OptionDef d;
  d.name = name;
  d.label = label;
  d.member = member;
  d.help = std::move(help);
  return d;
}

OptionDef TextOption(const char* name, const char* label, const char* member, std::string CTavo32Doc::*field) {
  OptionDef d = MakeDef(name, label, member, "any text");
  d.isText = true;
  d.show = [field](const CTavo32Doc& doc) { return doc.*field; };
  d.set = [field](CTavo32Doc& doc, const std::string& v) {
    doc.*field = v;
    return true;
  };
  return d;
}

template <typename T>
OptionDef EnumOption(const char* name, const char* label, const char* member, T CTavo32Doc::*field,
                     std::vector<EnumValue> values) {
  std::string help;
  for (const auto& v : values) help += std::string(help.empty() ? "" : ", ") + v.name;
  OptionDef d = MakeDef(name, label, member, help);
  d.show = [field, values](const CTavo32Doc& doc) {
    for (const auto& v : values)
      if (v.value == static_cast<uint32_t>(doc.*field)) return std::string(v.name);
    return std::to_string(static_cast<uint32_t>(doc.*field));
  };
  d.raw = [field](const CTavo32Doc& doc) { return static_cast<uint32_t>(doc.*field); };
  d.set = [field, values](CTavo32Doc& doc, const std::string& text) {
    const std::string t = Lower(text);
    for (const auto& v : values)
      if (t == v.name) {
        doc.*field = static_cast<T>(v.value);
        return true;
      }
    uint32_t n = 0;
    if (!ParseNumber(t, n, 0xFFFFFFFF)) return false;
    for (const auto& v : values)
      if (v.value == n) {
        doc.*field = static_cast<T>(n);
        return true;
      }
    return false;
  };
  return d;
}

OptionDef SwitchOption(const char* name, const char* label, const char* member, uint8_t CTavo32Doc::*field) {
  OptionDef d = EnumOption(name, label, member, field, {{0, "off"}, {1, "on"}});
  auto set = d.set;
  d.set = [set](CTavo32Doc& doc, const std::string& text) {
    const std::string t = Lower(text);
    if (t == "yes" || t == "true") return set(doc, "on");
    if (t == "no" || t == "false") return set(doc, "off");
    return set(doc, t);
  };
  return d;
}

// The backup file name takes what the backup panel takes (the engine's rule).
OptionDef BackupFileNameOption(OptionDef d) {
  d.help = "a file name of 1 to 64 characters without \\ / : * ? \" < > |";
  auto set = d.set;
  d.set = [set](CTavo32Doc& doc, const std::string& v) { return tavo32::IsValidBackupFileName(v) && set(doc, v); };
  return d;
}

const std::vector<OptionDef>& Options() {
  static const std::vector<OptionDef> options = [] {
    std::vector<OptionDef> o;
    o.push_back(TextOption("last-backup-name", "Last backup name", "m_strLastBackupName", &CTavo32Doc::m_strLastBackupName));
    o.push_back(BackupFileNameOption(
        TextOption("backup-file-name", "Backup file name", "m_strBackupFileName", &CTavo32Doc::m_strBackupFileName)));
    o.push_back(TextOption("media-name", "Media name", "m_strMediaName", &CTavo32Doc::m_strMediaName));
    o.push_back(SwitchOption("verify", "Verify after backup", "m_bVerify", &CTavo32Doc::m_bVerify));
    o.push_back(EnumOption("compression", "Compression", "m_nCompression", &CTavo32Doc::m_nCompression,
                           {{1, "none"}, {2, "low"}, {3, "normal"}, {4, "maximal"}}));
    o.push_back(EnumOption("backup-type", "Backup type", "m_nBackupType", &CTavo32Doc::m_nBackupType,
                           {{1, "all"}, {2, "differential"}, {3, "incremental"}}));
    o.push_back(EnumOption("backup-report", "Backup report", "m_nReportBackup", &CTavo32Doc::m_nReportBackup,
                           {{1, "all-files"}, {2, "summary"}}));
    o.push_back(SwitchOption("backup-registry", "Back up the registry", "m_bBackupRegistry", &CTavo32Doc::m_bBackupRegistry));
    o.push_back(EnumOption("media-policy", "Rewritable discs with data", "m_cMediaPolicy", &CTavo32Doc::m_cMediaPolicy,
                           {{'e', "append"}, {'f', "overwrite"}, {'g', "prompt"}}));
    OptionDef rec = MakeDef("recorder", "Recorder address", "m_nHostAdapter/m_nTarget/m_nLun",
                            "HOSTADAPTER:TARGET:LUN (0-255 each)");
    rec.show = [](const CTavo32Doc& d) {
      return std::to_string(d.m_nHostAdapter) + ":" + std::to_string(d.m_nTarget) + ":" + std::to_string(d.m_nLun);
    };
    rec.set = [](CTavo32Doc& d, const std::string& v) {
      const auto a = v.find(':'), b = v.find(':', a == std::string::npos ? a : a + 1);
      if (a == std::string::npos || b == std::string::npos) return false;
      uint32_t ha, t, l;
      if (!ParseNumber(v.substr(0, a), ha, 255) || !ParseNumber(v.substr(a + 1, b - a - 1), t, 255) ||
          !ParseNumber(v.substr(b + 1), l, 255))
        return false;
      d.m_nHostAdapter = static_cast<uint8_t>(ha);
      d.m_nTarget = static_cast<uint8_t>(t);
      d.m_nLun = static_cast<uint8_t>(l);
      return true;
    };
    rec.isText = true;
    o.push_back(rec);
    o.push_back(EnumOption("restore-replace", "Restore replaces files", "m_nRestoreReplace", &CTavo32Doc::m_nRestoreReplace,
                           {{1, "never"}, {2, "if-newer"}, {3, "always"}}));
    o.push_back(EnumOption("restore-report", "Restore report", "m_nReportRestore", &CTavo32Doc::m_nReportRestore,
                           {{1, "all-files"}, {2, "summary"}}));
    o.push_back(SwitchOption("restore-registry", "Restore the registry", "m_bRestoreRegistry", &CTavo32Doc::m_bRestoreRegistry));
    o.push_back(EnumOption("job-kind", "Last operation", "m_nJobKind", &CTavo32Doc::m_nJobKind,
                           {{1, "backup"}, {2, "restore"}, {3, "compare"}, {4, "image-backup"}, {5, "image-restore"}}));
    return o;
  }();
  return options;
}

const OptionDef* FindOption(const std::string& name) {
  for (const auto& o : Options())
    if (Lower(name) == o.name) return &o;
  return nullptr;
}

// ---- selection edits ----

std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool Inside(const std::string& folder, const std::string& path) {
  std::string f = UpperAscii(folder);
  while (!f.empty() && f.back() == '\\') f.pop_back();
  const std::string p = UpperAscii(path);
  return p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '\\';
}

bool Same(const std::string& a, const std::string& b) { return UpperAscii(a) == UpperAscii(b); }

// The selection node of a host path; false (message printed) when the path
// does not exist or cannot be written in the system's form.
bool NodeForHostPath(const CTavo32Doc& doc, const std::string& hostArg, std::unique_ptr<tavo32::CFileNode>& node) {
  const std::string host = platform::AbsoluteHostPath(hostArg);
  std::string sys, why;
  if (!platform::HostToSystemPath(host, sys, &why)) {
    PrintError(hostArg + " cannot be selected: " + why);
    return false;
  }
  platform::FindData find;
  if (platform::GetFindData(host, find) != 0) {
    PrintError(hostArg + " does not exist (or is not a regular file or folder)");
    return false;
  }
  node = doc.MakeNode(sys, find);
  if (sys.size() == 3) {  // a drive root: attributes 0, named by its letter
    node->m_strName = sys.substr(0, 2);
    node->m_strShortName.clear();
    node->m_dwAttributes = 0;
  }
  return true;
}

void RemoveWithin(tavo32::CFileNodeList& list, const std::string& path, bool alsoSame) {
  list.RemoveIf([&](const tavo32::CFileNode& n) { return Inside(path, n.m_strPath) || (alsoSame && Same(path, n.m_strPath)); });
}

bool Contains(const tavo32::CFileNodeList& list, const std::string& path) {
  for (const auto& n : list)
    if (Same(n->m_strPath, path)) return true;
  return false;
}

// Ticks a path: it and everything below it are selected.
bool Select(CTavo32Doc& doc, const std::string& hostArg) {
  std::unique_ptr<tavo32::CFileNode> node;
  if (!NodeForHostPath(doc, hostArg, node)) return false;
  const std::string sys = node->m_strPath;
  RemoveWithin(doc.m_deselected, sys, true);
  RemoveWithin(doc.m_selected, sys, false);
  // Inside a selected folder (and no longer deselected) it is selected already.
  if (!Contains(doc.m_selected, sys) && doc.TestSelection(sys) != tavo32::kSelected)
    doc.m_selected.AddTail(std::move(node));
  std::printf("selected %s\n", sys.c_str());
  return true;
}

// Unticks a path inside the selection.
bool Deselect(CTavo32Doc& doc, const std::string& hostArg) {
  std::unique_ptr<tavo32::CFileNode> node;
  if (!NodeForHostPath(doc, hostArg, node)) return false;
  const std::string sys = node->m_strPath;
  if (Contains(doc.m_selected, sys)) {
    RemoveWithin(doc.m_selected, sys, true);
    RemoveWithin(doc.m_deselected, sys, false);
    std::printf("deselected %s\n", sys.c_str());
    return true;
  }
  if (doc.TestSelection(sys) == tavo32::kNotSelected) {
    PrintError(sys + " is not selected");
    return false;
  }
  RemoveWithin(doc.m_selected, sys, false);
  RemoveWithin(doc.m_deselected, sys, false);
  doc.m_deselected.AddTail(std::move(node));
  std::printf("deselected %s\n", sys.c_str());
  return true;
}

// ---- output ----

void PrintNodeLine(const tavo32::CFileNode& n) {
  std::string host;
  platform::SystemToHostPath(n.m_strPath, host);
  std::printf("  %s  %-12s %s%s%s\n", AttributeLetters(n.m_dwAttributes).c_str(), n.m_strShortName.c_str(),
              n.m_strPath.c_str(), host.empty() ? "" : "  -> ", host.c_str());
}

std::string NodeJson(const tavo32::CFileNode& n) {
  std::string host;
  const bool mapped = platform::SystemToHostPath(n.m_strPath, host);
  return "{\"path\": " + JsonString(n.m_strPath) + ", \"host_path\": " + (mapped ? JsonString(host) : "null") +
         ", \"name\": " + JsonString(n.m_strName) + ", \"short_name\": " + JsonString(n.m_strShortName) +
         ", \"attributes\": " + std::to_string(n.m_dwAttributes) + ", \"size\": " + std::to_string(n.GetSize()) +
         ", \"write_time\": " + std::to_string(n.m_ftWrite) + "}";
}

void ShowJob(const CTavo32Doc& doc, const std::string& path, bool json) {
  if (json) {
    std::string out = "{\n  \"job_file\": " + JsonString(path) + ",\n  \"options\": {";
    bool first = true;
    for (const auto& o : Options()) {
      out += std::string(first ? "\n" : ",\n") + "    " + JsonString(o.name) + ": " + JsonString(o.show(doc));
      first = false;
    }
    out += "\n  },\n  \"values\": {";
    first = true;
    for (const auto& o : Options()) {
      if (!o.raw) continue;
      out += std::string(first ? "\n" : ",\n") + "    " + JsonString(o.member) + ": " + std::to_string(o.raw(doc));
      first = false;
    }
    out += ",\n    \"m_nHostAdapter\": " + std::to_string(doc.m_nHostAdapter) + ",\n    \"m_nTarget\": " +
           std::to_string(doc.m_nTarget) + ",\n    \"m_nLun\": " + std::to_string(doc.m_nLun);
    auto list = [&](const char* key, const tavo32::CFileNodeList& l) {
      out += ",\n  " + JsonString(key) + ": [";
      for (std::size_t i = 0; i < l.GetCount(); ++i) out += std::string(i ? ",\n    " : "\n    ") + NodeJson(l[i]);
      out += l.IsEmpty() ? "]" : "\n  ]";
    };
    out += "\n  }";
    list("selected", doc.m_selected);
    list("deselected", doc.m_deselected);
    out += ",\n  \"excluded_types\": [";
    for (std::size_t i = 0; i < doc.m_excludedTypes.size(); ++i)
      out += (i ? ", " : "") + JsonString(doc.m_excludedTypes[i]);
    out += "]\n}\n";
    std::fputs(out.c_str(), stdout);
    return;
  }
  std::printf("Job file: %s\n", path.c_str());
  for (const auto& o : Options()) {
    std::string value = o.show(doc);
    if (o.raw && !o.isText) {
      const uint32_t r = o.raw(doc);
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
    if (!a.force && platform::PathExists(a.path)) {
      PrintError(a.path + " already exists (use --force to replace it)");
      SetExitCode(kExitFailed);
      return;
    }
    CTavo32Doc doc;
    const auto slash = a.path.rfind('/');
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
  for (const auto& o : Options()) help += std::string("  ") + o.name + ": " + o.help + "\n";
  auto* cmd = job.add_subcommand("set", "Set saved options by name");
  cmd->footer(help);
  cmd->add_option("job", a.path, "The job file (.BJF)")->required();
  cmd->add_option("pairs", a.items, "NAME VALUE [NAME VALUE ...]")->required();
  cmd->callback([&a] {
    if (a.items.size() % 2 != 0) {
      PrintError("option names and values come in pairs");
      SetExitCode(kExitUsage);
      return;
    }
    CTavo32Doc doc;
    if (!LoadJob(a.path, doc)) return;
    for (std::size_t i = 0; i < a.items.size(); i += 2) {
      const OptionDef* o = FindOption(a.items[i]);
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
  cmd->callback([&a, select] {
    CTavo32Doc doc;
    if (!LoadJob(a.path, doc)) return;
    for (const auto& p : a.items) {
      if (!(select ? Select(doc, p) : Deselect(doc, p))) {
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
    for (std::string t : a.items) {
      if (t.empty() || t.find_first_of("\\/:") != std::string::npos) {
        PrintError("\"" + t + "\" is not a file type");
        SetExitCode(kExitUsage);
        return;
      }
      if (t.front() != '.') t.insert(t.begin(), '.');
      t = UpperAscii(t);
      auto& list = doc.m_excludedTypes;
      std::erase_if(list, [&](const std::string& e) { return UpperAscii(e) == t; });
      if (!a.remove) list.push_back(t);
    }
    if (SaveJob(a.path, doc)) {
      std::printf("excluded types:");
      for (const auto& t : doc.m_excludedTypes) std::printf(" %s", t.c_str());
      std::printf("\n");
    }
  });
}

const ArvestaCommandGroup kJob(10, [](CLI::App& app) {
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
