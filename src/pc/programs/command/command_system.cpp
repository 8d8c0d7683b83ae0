// The system commands: REM, ECHO, EXIT, CLS, VER, MODE, MEM.
#include <algorithm>
#include <cstdio>

#include "pc/programs/command/command_table.h"

namespace pc::programs::command {

namespace {

std::string OwnerName(CommandContext& c, uint16_t owner) {
  if (owner == 0) return {};
  Memory& memory = c.memory();
  Linear mcb = (Linear{owner} - 1) * 16;
  uint8_t type = memory.Read8(mcb);
  if ((type == 'M' || type == 'Z') && c.rt().DosMajor() >= 4) {
    std::string name;
    for (int i = 0; i < 8; ++i) {
      uint8_t ch = memory.Read8(mcb + 8 + static_cast<Linear>(i));
      if (ch == 0) break;
      if (ch < ' ' || ch > '~') {
        name.clear();
        break;
      }
      name.push_back(static_cast<char>(ch));
    }
    if (!name.empty()) return name;
  }
  // Before DOS 4 the name comes from the program's path in its environment.
  uint16_t env = memory.Read16(Linear{owner} * 16 + 0x2C);
  std::string path = c.ReadEnvironment(env).path;
  std::string base = BasePart(path);
  return base.substr(0, base.find('.'));
}

}  // namespace

void Rem(CommandContext&, const Parameters&) {}

void Exit(CommandContext& c, const Parameters&) {
  c.rt().Halt(static_cast<uint8_t>(c.D().errorLevel));
}

void Cls(CommandContext& c, const Parameters&) {
  if (!c.BiosPresent()) return;
  Processor& cpu = c.cpu();
  TextScreen screen = ReadTextScreen(c.memory());
  Regs saved = cpu.r;
  cpu.r.ax = 0x0600;
  cpu.r.bx = 0x0700;
  cpu.r.cx = 0;
  cpu.r.dx = static_cast<uint16_t>(((screen.rows - 1) << 8) | (screen.columns - 1));
  cpu.Int(0x10);
  cpu.r.ax = 0x0200;
  cpu.r.bx = 0;
  cpu.r.dx = 0;
  cpu.Int(0x10);
  cpu.r = saved;
}

void Ver(CommandContext& c, const Parameters&) {
  char text[40];
  std::snprintf(text, sizeof text, "DOS Version %u.%02u", c.rt().DosMajor(), c.rt().DosMinor());
  c.Out("\r\n");
  c.Line(text);
}

void Echo(CommandContext& c, const Parameters& p) {
  const std::string& rest = p.text;
  std::string upper = ToUpper(Trim(rest));
  if (rest.empty() || (Trim(rest).empty() && rest[0] != '.')) {
    c.Line(c.D().echoOn ? "ECHO is on" : "ECHO is off");
  } else if (upper == "ON" || upper == "OFF") {
    c.D().echoOn = upper == "ON";
  } else {
    c.Line(rest.substr(1));  // the one separator after ECHO is not echoed
  }
}

void Mode(CommandContext& c, const Parameters& p) {
  if (p.args.empty()) {
    TextScreen screen = ReadTextScreen(c.memory());
    c.Line("Screen: " + std::to_string(screen.columns) + " columns, " +
           std::to_string(screen.rows) + " rows");
    return;
  }
  std::string arg = ToUpper(p.args[0]);
  if (p.args.size() > 1 || (arg != "25" && arg != "43" && arg != "50")) {
    c.Line("Invalid parameter - " + arg);
    return;
  }
  if (!c.BiosPresent()) return;
  Processor& cpu = c.cpu();
  Regs saved = cpu.r;
  // Scan lines first (350 for 43 rows, 400 otherwise), then the mode, then
  // the 8x8 font that gives 43 or 50 rows.
  cpu.r.ax = arg == "43" ? 0x1201 : 0x1202;
  cpu.r.bx = 0x0030;
  cpu.Int(0x10);
  cpu.r.ax = 0x0003;
  cpu.Int(0x10);
  if (arg != "25") {
    cpu.r.ax = 0x1112;
    cpu.r.bx = 0;
    cpu.Int(0x10);
  }
  cpu.r = saved;
}

void Mem(CommandContext& c, const Parameters&) {
  Processor& cpu = c.cpu();
  Memory& memory = c.memory();
  Regs saved = cpu.r;
  cpu.r.ax = 0x5200;
  cpu.Int(0x21);
  uint16_t mcb = memory.Read16(FarPtr{static_cast<uint16_t>(cpu.r.bx - 2), cpu.r.es});
  cpu.r = saved;

  c.Out("\r\n");
  c.Line("  Segment      Bytes  Owner");
  c.Line("  -------  ---------  -------------------");
  uint32_t largestFree = 0;
  for (int n = 0; n < 4096; ++n) {
    Linear at = Linear{mcb} * 16;
    uint8_t type = memory.Read8(at);
    if (type != 'M' && type != 'Z') {
      c.Line("Memory control blocks damaged at " + Hex4(mcb));
      return;
    }
    uint16_t owner = memory.Read16(at + 1);
    uint16_t paras = memory.Read16(at + 3);
    uint16_t block = static_cast<uint16_t>(mcb + 1);
    std::string who;
    if (owner == 0) {
      who = "(free)";
      largestFree = std::max<uint32_t>(largestFree, uint32_t{paras} * 16);
    } else if (owner == 8) {
      who = "DOS";
    } else {
      std::string name = OwnerName(c, owner);
      if (name.empty()) name = "PSP " + Hex4(owner);
      if (owner == block) {
        who = name;
      } else if (memory.Read16(Linear{owner} * 16 + 0x2C) == block) {
        who = name + " (environment)";
      } else {
        who = name + " (data)";
      }
    }
    char buf[96];
    std::snprintf(buf, sizeof buf, "     %04X  %9s  %s", block,
                  WithCommas(uint32_t{paras} * 16).c_str(), who.c_str());
    c.Line(buf);
    if (type == 'Z') break;
    mcb = static_cast<uint16_t>(mcb + paras + 1);
  }
  c.Out("\r\n");
  c.Line("  Largest free block  " + WithCommas(largestFree) + " bytes");
}

}  // namespace pc::programs::command
