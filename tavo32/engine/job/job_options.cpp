// The table of the job document's saved options by name.
#include "tavo32/job_options.h"

#include "platform/text.h"
#include "tavo32/backup_start.h"

namespace tavo32 {
namespace {

// Changes ASCII letters only, whatever the locale; the bytes of other UTF-8 characters pass
// through unchanged.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Takes plain decimal digits without sign or spaces. Ten digits are enough for 4294967295 and
// can't overflow stoull; "9999999999" gets past the length test and is then refused by the
// comparison with max. On failure out keeps its value.
bool ParseNumber(const std::string& s, uint32_t& out, uint32_t max) {
  if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long long v = std::stoull(s);
  if (v > max) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

// Fills in the descriptive part only; the builders below add the show, set and raw functions and
// the values that fit their kind of option.
JobOption MakeDef(const char* name, const char* label, const char* member, std::string help) {
  JobOption d;
  d.name = name;
  d.label = label;
  d.member = member;
  d.help = std::move(help);
  return d;
}

// The lambdas hold a pointer to the member, not to a document, so one option works on whichever
// document is passed in.
JobOption TextOption(const char* name, const char* label, const char* member, std::string CTavo32Doc::*field) {
  JobOption d = MakeDef(name, label, member, "any text");
  d.isText = true;
  d.show = [field](const CTavo32Doc& doc) { return doc.*field; };
  d.set = [field](CTavo32Doc& doc, const std::string& v) {
    doc.*field = v;
    return true;
  };
  return d;
}

// Builds an option whose field may hold only listed values. The lambdas keep their own copies of
// the list, since the parameter is gone by the time they run. Value names must be lower case,
// because set lowers its input before comparing.
template <typename T>
JobOption EnumOption(const char* name, const char* label, const char* member, T CTavo32Doc::*field,
                     std::vector<JobOptionValue> values) {
  std::string help;
  for (const auto& v : values) help += std::string(help.empty() ? "" : ", ") + v.name;
  JobOption d = MakeDef(name, label, member, help);
  d.values = values;
  // The first entry with the value gives the name shown. A value outside the list is shown as its
  // number.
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
    // Text that is no name may still be a listed value's number: for backup-report "2" means
    // summary, while "3" is refused and the field stays unchanged.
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

// A switch also takes yes/no and true/false.
JobOption SwitchOption(const char* name, const char* label, const char* member, uint8_t CTavo32Doc::*field) {
  JobOption d = EnumOption(name, label, member, field, {{0, "off"}, {1, "on"}});
  // The plain setter is copied before d.set is replaced, so that the new one can pass on to it.
  // On, off, 0 and 1 are still handled there.
  auto set = d.set;
  d.set = [set](CTavo32Doc& doc, const std::string& text) {
    const std::string t = Lower(text);
    if (t == "yes" || t == "true") return set(doc, "on");
    if (t == "no" || t == "false") return set(doc, "off");
    return set(doc, t);
  };
  return d;
}

// The backup file name takes what the backup panel takes.
JobOption BackupFileNameOption(JobOption d) {
  d.help = "a file name of 1 to 64 characters without \\ / : * ? \" < > |";
  auto set = d.set;
  // The name is checked first, so a refused name never reaches the field.
  d.set = [set](CTavo32Doc& doc, const std::string& v) { return IsValidBackupFileName(v) && set(doc, v); };
  return d;
}

// The recorder's address "HOSTADAPTER:TARGET:LUN".
JobOption RecorderOption() {
  // One option stands for three fields, so it has its own functions and leaves raw unset, unlike
  // the options from EnumOption.
  JobOption rec = MakeDef("recorder", "Recorder address", "m_nHostAdapter/m_nTarget/m_nLun",
                          "HOSTADAPTER:TARGET:LUN (0-255 each)");
  rec.show = [](const CTavo32Doc& d) {
    return std::to_string(d.m_nHostAdapter) + ":" + std::to_string(d.m_nTarget) + ":" + std::to_string(d.m_nLun);
  };
  rec.set = [](CTavo32Doc& d, const std::string& v) {
    // Without a first colon the second search starts at npos and finds nothing either. In "3:4:0"
    // a is 1 and b is 3.
    const auto a = v.find(':'), b = v.find(':', a == std::string::npos ? a : a + 1);
    if (a == std::string::npos || b == std::string::npos) return false;
    uint32_t ha, t, l;
    // All three parts are parsed before any is stored, so a bad address changes nothing. "1::3"
    // fails on its empty middle part, and "1:2:3:4" fails because the last part is "3:4".
    if (!ParseNumber(v.substr(0, a), ha, 255) || !ParseNumber(v.substr(a + 1, b - a - 1), t, 255) ||
        !ParseNumber(v.substr(b + 1), l, 255))
      return false;
    d.m_nHostAdapter = static_cast<uint8_t>(ha);
    d.m_nTarget = static_cast<uint8_t>(t);
    d.m_nLun = static_cast<uint8_t>(l);
    return true;
  };
  rec.isText = true;
  return rec;
}

// The values listed here must agree with the ranges checked in CTavo32Doc::Load. A value added
// only here could be set and saved, but the job file would then be refused on opening.
std::vector<JobOption> MakeOptions() {
  using D = CTavo32Doc;
  std::vector<JobOption> o;
  o.push_back(TextOption("last-backup-name", "Last backup name", "m_strLastBackupName", &D::m_strLastBackupName));
  o.push_back(BackupFileNameOption(
      TextOption("backup-file-name", "Backup file name", "m_strBackupFileName", &D::m_strBackupFileName)));
  o.push_back(TextOption("media-name", "Media name", "m_strMediaName", &D::m_strMediaName));
  o.push_back(SwitchOption("verify", "Verify after backup", "m_bVerify", &D::m_bVerify));
  o.push_back(EnumOption("compression", "Compression", "m_nCompression", &D::m_nCompression,
                         {{kCompressionNone, "none"}, {kCompressionLow, "low"}, {kCompressionNormal, "normal"},
                          {kCompressionHigh, "maximal"}}));
  o.push_back(EnumOption("backup-type", "Backup type", "m_nBackupType", &D::m_nBackupType,
                         {{kBackupAll, "all"}, {kBackupDifferential, "differential"},
                          {kBackupIncremental, "incremental"}}));
  o.push_back(EnumOption("backup-report", "Backup report", "m_nReportBackup", &D::m_nReportBackup,
                         {{1, "all-files"}, {2, "summary"}}));
  o.push_back(SwitchOption("backup-registry", "Back up the registry", "m_bBackupRegistry", &D::m_bBackupRegistry));
  // The field holds a character code, so raw gives 101 for append. The setter takes "append" or
  // "101", but not "e".
  o.push_back(EnumOption("media-policy", "Rewritable discs with data", "m_cMediaPolicy", &D::m_cMediaPolicy,
                         {{'e', "append"}, {'f', "overwrite"}, {'g', "prompt"}}));
  o.push_back(RecorderOption());
  // Value 2 has two names: both are accepted when setting, and "if-newer" is shown because it
  // comes first.
  o.push_back(EnumOption("restore-replace", "Restore replaces files", "m_nRestoreReplace", &D::m_nRestoreReplace,
                         {{1, "never"}, {2, "if-newer"}, {2, "newer"}, {3, "always"}}));
  o.push_back(EnumOption("restore-report", "Restore report", "m_nReportRestore", &D::m_nReportRestore,
                         {{1, "all-files"}, {2, "summary"}}));
  o.push_back(SwitchOption("restore-registry", "Restore the registry", "m_bRestoreRegistry", &D::m_bRestoreRegistry));
  o.push_back(EnumOption("job-kind", "Last operation", "m_nJobKind", &D::m_nJobKind,
                         {{1, "backup"}, {2, "restore"}, {3, "compare"}, {4, "image-backup"}, {5, "image-restore"}}));
  return o;
}

}  // namespace

// The table is built on the first call and lives until the program ends, so references and
// pointers into it stay valid, including those FindJobOption returns.
const std::vector<JobOption>& JobOptions() {
  static const std::vector<JobOption> options = MakeOptions();
  return options;
}

// An unknown name gives null. The pointer leads into the shared table and must not be deleted.
const JobOption* FindJobOption(std::string_view name) {
  for (const auto& o : JobOptions())
    if (platform::SameText(name, o.name)) return &o;
  return nullptr;
}

// The values are matched to the sheet's fields by position, so their order must follow the
// struct's declaration. Swapping two of the same type would still compile.
BackupSheetFields BackupSheetFields::From(const CTavo32Doc& doc) {
  return {doc.m_bVerify,         doc.m_nCompression,    doc.m_strMediaName, doc.m_nBackupType,
          doc.m_nReportBackup,   doc.m_bBackupRegistry, doc.m_cMediaPolicy, doc.m_excludedTypes};
}

// Writes back just the fields that From took. The backup file name, the recorder address, the
// selection and the restore options stay as the document has them.
void BackupSheetFields::To(CTavo32Doc& doc) const {
  doc.m_bVerify = verify;
  doc.m_nCompression = compression;
  doc.m_strMediaName = mediaName;
  doc.m_nBackupType = backupType;
  doc.m_nReportBackup = report;
  doc.m_bBackupRegistry = registry;
  doc.m_cMediaPolicy = mediaPolicy;
  doc.m_excludedTypes = excludedTypes;
}

// Filled by position as well, so the order must follow the declaration.
RestoreSheetFields RestoreSheetFields::From(const CTavo32Doc& doc) {
  return {doc.m_nRestoreReplace, doc.m_nReportRestore, doc.m_bRestoreRegistry};
}

// Touches only the restore options, so it can't disturb what the backup sheet has written.
void RestoreSheetFields::To(CTavo32Doc& doc) const {
  doc.m_nRestoreReplace = replace;
  doc.m_nReportRestore = report;
  doc.m_bRestoreRegistry = registry;
}

}  // namespace tavo32
