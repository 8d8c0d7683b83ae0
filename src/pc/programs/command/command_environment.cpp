// The environment commands: SET and PATH.
#include "pc/programs/command/command_table.h"

namespace pc::programs::command {

void Set(CommandContext& c, const Parameters& p) {
  std::string text = Trim(p.text);
  if (text.empty()) {
    for (const auto& s : c.ReadEnvironment(c.EnvSegment()).strings) c.Line(s);
    return;
  }
  size_t eq = text.find('=');
  if (eq == std::string::npos || Trim(text.substr(0, eq)).empty()) {
    c.Line("Syntax error");
    return;
  }
  if (!c.SetVariable(Trim(text.substr(0, eq)), text.substr(eq + 1)))
    c.Line("Out of environment space");
}

void Path(CommandContext& c, const Parameters& p) {
  std::string text = Trim(p.text);
  if (text.starts_with("=")) text = Trim(text.substr(1));
  if (text.empty()) {
    std::string path = c.rt().GetEnv("PATH");
    c.Line(path.empty() ? "No Path" : "PATH=" + path);
    return;
  }
  if (!c.SetVariable("PATH", text == ";" ? std::string() : ToUpper(text))) {
    c.Line("Out of environment space");
  }
}

}  // namespace pc::programs::command
