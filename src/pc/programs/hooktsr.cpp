// HOOKTSR n...: stays resident hooking the named interrupts (hex numbers),
// each handler passing control straight on to the handler it replaced. It
// is the "other resident program" a user loads to see that a resident
// program whose vectors were taken over cannot be removed.
//
// It keeps its PSP, the run time's and its own code and its data; the stack
// and everything above go back to DOS.
#include <cctype>
#include <string>

#include "pc/programs/program_kit.h"
#include "pc/programs/programs.h"

namespace pc::programs {

namespace {

constexpr int kMaxHooks = Runtime::kCodeBytes / kCodeEntryBytes;

struct HookData {
  uint8_t count;
  uint8_t vectors[kMaxHooks];
  FarPtrField previous[kMaxHooks];
};
static_assert(MemoryRecord<HookData>);

constexpr uint16_t kDataBytes = DataBytesFor(sizeof(HookData));
constexpr uint16_t kKeptParagraphs = kDataParasFromPsp + kDataBytes / 16;

// "16", "08h", "0x2F": a vector number in hex; -1 when it is none.
int ParseVector(std::string text) {
  text = ToUpper(text);
  if (text.starts_with("0X")) text = text.substr(2);
  if (text.ends_with("H")) text.pop_back();
  if (text.empty() || text.size() > 2) return -1;
  int v = 0;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return -1;
    v = v * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'A' + 10);
  }
  return v;
}

class HookTsr : public Program {
 public:
  explicit HookTsr(const ProgramRun& run) : rt_(MakeRuntime(run, kDataBytes)) {}

  void Main() override {
    rt_.Start();
    int count = rt_.ParamCount();
    if (count == 0) {
      rt_.WriteLine("Syntax: HOOKTSR n...   (interrupt numbers in hex, e.g. HOOKTSR 08 16)");
      rt_.Halt(1);
    }
    if (count > kMaxHooks) {
      rt_.WriteLine("HOOKTSR hooks at most " + std::to_string(kMaxHooks) + " interrupts");
      rt_.Halt(1);
    }
    HookData& d = D();
    for (int i = 0; i < count; ++i) {
      int v = ParseVector(rt_.ParamStr(i + 1));
      if (v < 0) {
        rt_.WriteLine("Invalid interrupt number - " + rt_.ParamStr(i + 1));
        rt_.Halt(1);
      }
      d.vectors[i] = static_cast<uint8_t>(v);
    }
    d.count = static_cast<uint8_t>(count);

    // The run time's own vectors go back first, so that hooking one of them
    // chains to what was there before this program started.
    rt_.RestoreVectors();
    std::string hooked;
    for (int i = 0; i < count; ++i) {
      uint8_t v = D().vectors[i];
      D().previous[i] = rt_.GetVector(v);
      FarPtr entry = CodeEntry(rt_, static_cast<uint16_t>(i));
      rt_.RegisterCode(entry, "HOOKTSR: interrupt " + Hex4(v).substr(2) + "h", Handler(i));
      rt_.SetVector(v, entry);
      hooked += " " + Hex4(v).substr(2) + "h";
    }
    rt_.WriteLine("HOOKTSR stays resident, hooking interrupt" + std::string(count > 1 ? "s" : "") +
                  hooked + ".");
    rt_.Keep(0, kKeptParagraphs);
  }

 private:
  HookData& D() { return rt_.memory().Ref<HookData>(rt_.DataAt(Runtime::ProgramDataOffset())); }

  ProgramCode Handler(int i) {
    RuntimeLink link = rt_.Link();
    FarPtr slot = rt_.DataAt(
        static_cast<uint16_t>(Runtime::ProgramDataOffset() + offsetof(HookData, previous) + i * 4));
    return [link, slot](Processor& cpu) {
      // Straight on to the previous handler, in this handler's own frame, as
      // a far jump would; a vector that was empty gets a plain return.
      FarPtr previous = link.memory().ReadFar(slot.ToLinear());
      if (!previous.IsNull()) cpu.JumpFar(previous);
    };
  }

  Runtime rt_;
};

}  // namespace

ProgramSpec HookTsrProgramSpec() {
  ProgramSpec programSpec =
      MakeSpec("HOOKTSR", kDataBytes, "resident program that hooks interrupts");
  programSpec.stackBytes = 0x0800;
  programSpec.create = [](const ProgramRun& run) { return std::make_unique<HookTsr>(run); };
  return programSpec;
}

}  // namespace pc::programs
