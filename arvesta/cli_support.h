// Helpers shared by the command files: loading and saving jobs with the
// messages and exit statuses of the command line and the terminal host (the
// JSON documents are json_out.h's).
#pragma once

#include "commands.h"
#include "platform/host.h"
#include "tavo32/job_document.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace arvesta {

// Prints "arvesta: error: <text>" on stderr: an error that ends the command.
void PrintError(const std::string& text);

// Opens the job file; on failure prints why and sets kExitBadInput.
bool LoadJob(const std::string& path, tavo32::CTavo32Doc& doc);
// Saves the job file; on failure prints why and sets kExitFailed.
bool SaveJob(const std::string& path, tavo32::CTavo32Doc& doc);

// The terminal host of this run: --yes, --unattended (also when stdin is not
// a terminal), the progress view of --progress (progress.h).
std::unique_ptr<platform::CTerminalHost> MakeTerminalHost();

// Asks `question` (No by default) and removes the files when the answer is
// Yes; sets the exit status: cancelled, failed when a file stays, else ok.
void RemoveFilesAfterAsking(const std::vector<std::string>& paths, const std::string& question);

// Length of the valid UTF-8 sequence at s[i], or 0 (bytes of texts written
// on Windows are not valid UTF-8; the JSON writer keeps them as U+00XX).
std::size_t Utf8Length(std::string_view s, std::size_t i);

// Attribute letters: R read-only, H hidden, S system, D directory, A archive.
std::string AttributeLetters(uint32_t attributes);

}  // namespace arvesta
