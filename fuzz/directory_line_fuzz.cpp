// Phone directory lines as users write them by hand: the name is what stands
// before the first "~", the number what follows the character after it, both
// cut to what a text holds; and a line in the saved form splits back into
// its name and number.
#include "popup/directory.h"
#include "support/fuzz_input.h"

using ringpick::fuzz::Check;

namespace {

std::string_view Cut(std::string_view text) {
  return text.substr(0, std::min<size_t>(text.size(), 255));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ringpick::fuzz::FuzzInput in(data, size);
  const std::string_view line = in.Until('\n');
  const ringpick::DirectoryEntry entry = ringpick::SplitEntryLine(line);
  const size_t tilde = line.find('~');
  if (tilde == std::string_view::npos) {
    Check(entry.name.Empty());
    Check(entry.number.View() == Cut(line.size() > 1 ? line.substr(1) : std::string_view()));
  } else {
    Check(entry.name.View() == Cut(line.substr(0, tilde)));
    Check(entry.number.View() ==
          Cut(tilde + 2 < line.size() ? line.substr(tilde + 2) : std::string_view()));
  }

  // The form the program saves: a name without "~", the separator, a number.
  std::string name(in.Until('\n').substr(0, 100));
  std::erase(name, '~');
  const std::string number(in.Rest().substr(0, 100));
  std::string saved = name;
  saved += ringpick::kEntrySeparator;
  saved += number;
  const ringpick::DirectoryEntry back = ringpick::SplitEntryLine(saved);
  Check(back.name.View() == name + " ");
  Check(back.number.View() == number);
  return 0;
}
