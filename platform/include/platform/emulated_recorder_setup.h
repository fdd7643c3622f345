// The recorder models behind the emulated recorders, for the transport
// itself and for tests, benchmarks and fuzzers that configure recorders with
// chosen options (identity, changer, faults) and reach a running one. Front
// ends and engine libraries use platform/emulated_recorders.h and
// platform/emulated_changer.h, which keep the model's types out.
#pragma once

#include "platform/emulated_recorders.h"
#include "vrec/recorder.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct EmulatedRecorder {
  std::string name;
  std::string identifier;  // host adapter identifier
  vrec::RecorderOptions options;
};

// The recorders as the settings describe them (or the override below).
// Unknown values are reported in `errors` and replaced by defaults.
std::vector<EmulatedRecorder> ConfiguredRecorders(std::vector<std::string>* errors = nullptr);

// Finds one configured recorder by name (case-insensitive); false when none.
bool FindConfiguredRecorder(const std::string& name, EmulatedRecorder& out);

// Tests: use these recorders instead of the settings (nullopt: the settings
// again). Takes effect at the next ResetTransport().
void OverrideEmulatedRecorders(std::optional<std::vector<EmulatedRecorder>> recorders);

// The running recorder behind a host adapter, or null when the adapter is
// not an emulated recorder. Gives tests the fault and power-cycle API.
std::shared_ptr<vrec::CRecorder> EmulatedRecorderAt(uint8_t haId);

}  // namespace platform
