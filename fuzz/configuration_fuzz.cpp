// RINGPICK.CFG of any bytes: ringpick-cfg describes every field of it by
// name, in order; an assignment it refuses changes nothing and one it takes
// changes nothing more when given again. RINGPICK installs with the record,
// pops up on the hotkey it names, takes the pop-up's keys and unloads
// without a machine fault.
#include <cstring>

#include "cfgtool/config_editor.h"
#include "startup/settings.h"
#include "support/fuzz_input.h"
#include "support/machine_keys.h"
#include "support/machine_run.h"

using ringpick::fuzz::Check;
namespace cfg = ringpick::cfg;

namespace {

void CheckDescription(const cfg::RecordBytes& record) {
  const auto described = cfg::DescribeRecord(record);
  const auto names = cfg::FieldNames();
  Check(described.size() == names.size());
  for (size_t i = 0; i < described.size(); ++i) {
    Check(described[i].starts_with(std::string(names[i]) + "="));
  }
}

void CheckAssignment(cfg::RecordBytes& record, std::string_view assignment) {
  const cfg::RecordBytes before = record;
  if (cfg::SetField(record, assignment)) {
    Check(record == before);
    return;
  }
  const cfg::RecordBytes once = record;
  Check(!cfg::SetField(record, assignment).has_value() && record == once);
  CheckDescription(record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ringpick::fuzz::FuzzInput in(data, size);
  // A short file is a record that cannot be read whole.
  const std::string_view file = in.Take(sizeof(ringpick::SettingsRecord));
  cfg::RecordBytes record = cfg::DefaultRecord();
  std::memcpy(record.data(), file.data(), file.size());
  CheckDescription(record);
  for (int i = 0; i < 4 && !in.Empty(); ++i) CheckAssignment(record, in.Until('\n'));

  ringpick::fuzz::MachineRun& run = ringpick::fuzz::SharedMachineRun();
  run.ResetDrive();
  run.PutFile("RINGPICK.CFG", file);
  const uint16_t hotkey = static_cast<uint16_t>(record[54] | record[55] << 8);
  run.Run(ringpick::fuzz::SessionScript(
      {.hotkey = ringpick::fuzz::HotkeyCombo(hotkey), .keys = in.Rest()}));
  return 0;
}
