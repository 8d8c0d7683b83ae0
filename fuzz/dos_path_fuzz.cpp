// DOS path names from programs and users: a resolved path never climbs above
// its drive's root and holds only 8.3 components in their normal form; its
// text resolves to itself; and an 8.3 name survives the trip through the
// 11-byte directory-entry form.
#include <string>
#include <vector>

#include "pc/dos/dos_path.h"
#include "support/fuzz_input.h"

using ringpick::fuzz::Check;

namespace {

void CheckComponent(const std::string& part, pc::Wildcards wildcards) {
  Check(!part.empty() && part != "." && part != "..");
  Check(part.find_first_of("\\/:") == std::string::npos);
  Check(pc::NormalizeComponent(part, wildcards) == part);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ringpick::fuzz::FuzzInput in(data, size);
  const uint8_t flags = in.Byte();
  const int currentDrive = flags % 26;
  const auto wildcards = flags & 0x80 ? pc::Wildcards::Allow : pc::Wildcards::Refuse;
  // A current directory is one that resolved (DOS keeps no other).
  const std::string_view currentText = in.Until('\n');
  for (const std::string& part : pc::SplitDirectory(currentText)) Check(!part.empty());
  const pc::PathResult currentPath =
      pc::ResolveDosPath(currentText, currentDrive, {}, pc::Wildcards::Refuse);
  const std::vector<std::string> current =
      currentPath.error == pc::DosError::None && currentPath.path.drive == currentDrive
          ? currentPath.path.parts
          : std::vector<std::string>();
  const std::string_view text = in.Rest();

  const pc::PathResult r = pc::ResolveDosPath(text, currentDrive, current, wildcards);
  if (r.error != pc::DosError::None) return 0;
  Check(r.path.drive >= 0 && r.path.drive < 26);
  for (size_t i = 0; i < r.path.parts.size(); ++i) {
    const bool last = i + 1 == r.path.parts.size();
    CheckComponent(r.path.parts[i], last ? wildcards : pc::Wildcards::Refuse);
  }

  const std::string again = r.path.ToString();
  const pc::PathResult back = pc::ResolveDosPath(again, 0, {}, wildcards);
  Check(back.error == pc::DosError::None);
  Check(back.path.drive == r.path.drive && back.path.parts == r.path.parts);

  const std::string name = r.path.Name();
  if (!name.empty() && !pc::HasWildcards(name)) {
    const pc::FcbName fcb = pc::ToFcbName(name);
    Check(pc::FromFcbName(fcb) == name);
    Check(pc::MatchesPattern(fcb, fcb));
  }
  if (auto dosName = pc::DosNameOfHostName(name)) Check(*dosName == name);
  return 0;
}
