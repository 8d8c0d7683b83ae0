#include "popup/directory.h"

#include <algorithm>
#include <string>

#include "popup/number_field.h"
#include "popup/windows.h"

namespace ringpick {

namespace {

constexpr std::string_view kSaveFileHelp1 =
    "Press <Enter> to accept default file name.  Type a different";
constexpr std::string_view kSaveFileHelp2 =
    "file name and press <Enter> to save in a different file.    ";
constexpr std::string_view kSaveNameHelp1 =
    "Type the name of the person, company or other entity to identify";
constexpr std::string_view kSaveNameHelp2 =
    "this entry.  Maximum length is 30 characters.                   ";
constexpr std::string_view kFindFileHelp1 =
    "        Press <Enter> to accept default file name.         ";
constexpr std::string_view kFindFileHelp2 =
    "Type a file name and press <Enter> to use a different file.";
constexpr std::string_view kSearchHelp = "Enter a name or part of a name to search for";
constexpr std::string_view kEntryHelp1 =
    "        <Enter> Dial \xFE <\x19> Continue search \xFE <Esc> Stop search         ";
constexpr std::string_view kEntryHelp2 =
    "  <Alt-1> Use prefix A \xFE <Alt-2> Use prefix B \xFE <Alt-3> Use prefix C  ";
static_assert(kSaveFileHelp1.size() == 60 && kSaveFileHelp2.size() == 60);
static_assert(kSaveNameHelp1.size() == 64 && kSaveNameHelp2.size() == 64);
static_assert(kFindFileHelp1.size() == 59 && kFindFileHelp2.size() == 59);
static_assert(kSearchHelp.size() == 44 && kEntryHelp1.size() == 71 && kEntryHelp2.size() == 70);

constexpr int kFieldWidth = 20;
constexpr int kFileNameMax = 64;
constexpr int kEntryNameMax = 30;
constexpr int kCallFieldMax = 64;
constexpr int kFlowPauseMs = 2000;

constexpr uint8_t kOpenRead = 0;
constexpr uint8_t kOpenReadWrite = 2;
constexpr uint8_t kSeekFromStart = 0;
constexpr uint8_t kSeekFromEnd = 2;
constexpr uint16_t kFindFileAttributes = 0x07;  // read-only, hidden, system
constexpr uint8_t kEndOfText = 0x1A;            // Ctrl-Z, as editors end text files

void RemoveWindows(Context& ctx) {
  PopupBox(ctx, 0, false);
}

// A message in the pop-up window for the flows' two seconds, then gone.
void ShowBriefly(Context& ctx, std::string_view text) {
  ShowMessage(ctx, text, true);
  ctx.screen.PauseMs(kFlowPauseMs);
  ShowMessage(ctx, "", false);
}

pc::String255 DefaultFileName(Context& ctx) {
  const pc::String255& path = ctx.data().settings.directoryPath;
  return path.Empty() ? pc::String255(kDefaultDirectoryName) : path;
}

// The transfer buffer in the data segment as DOS sees it.
pc::FarPtr BufferAddress(Context& ctx) {
  DirectoryFile& f = ctx.data().popup.directory;
  const uint8_t* base = ctx.memory().Span(0, 1).data();
  auto linear = static_cast<pc::Linear>(f.buffer - base);
  uint16_t segment = ctx.runtime.DataSegment();
  return pc::FarPtr{static_cast<uint16_t>(linear - (pc::Linear{segment} << 4)), segment};
}

// Line by line through the buffer in PopupState. A line ends at CR LF (a
// lone CR or LF, as other editors leave them, too); Ctrl-Z ends the text.
// What a read error leaves unread counts as the end of the file.
class LineReader {
 public:
  explicit LineReader(Context& ctx) : ctx_(ctx), file_(ctx.data().popup.directory) {}

  bool Open(std::string_view fileName) {
    pc::DosResult r = ctx_.runtime.Open(fileName, kOpenRead);
    file_.count = 0;
    file_.position = 0;
    file_.atEnd = r.Ok() ? 0 : 1;
    if (r.Ok()) file_.handle = r.ax;
    return r.Ok();
  }

  bool AtEnd() {
    if (file_.position >= file_.count && !file_.atEnd) Fill();
    if (file_.position >= file_.count) return true;
    return file_.buffer[file_.position] == kEndOfText;
  }

  // Up to 255 characters; the rest of a longer line is skipped.
  pc::String255 ReadLine() {
    pc::String255 line;
    while (!AtEnd()) {
      char c = static_cast<char>(file_.buffer[file_.position]);
      file_.position += 1;
      if (c == '\r') {
        if (!AtEnd() && file_.buffer[file_.position] == '\n') file_.position += 1;
        break;
      }
      if (c == '\n') break;
      line.Append(c);
    }
    return line;
  }

  void Close() { ctx_.runtime.Close(file_.handle); }

 private:
  void Fill() {
    pc::DosResult r =
        ctx_.runtime.Read(file_.handle, BufferAddress(ctx_), DirectoryFile::kBufferBytes);
    file_.position = 0;
    if (!r.Ok() || r.ax == 0) {
      file_.count = 0;
      file_.atEnd = 1;
      return;
    }
    file_.count = std::min<uint16_t>(r.ax, DirectoryFile::kBufferBytes);
  }

  Context& ctx_;
  DirectoryFile& file_;
};

bool WriteAll(Context& ctx, uint16_t handle, std::string_view bytes) {
  DirectoryFile& f = ctx.data().popup.directory;
  while (!bytes.empty()) {
    auto n = static_cast<uint16_t>(std::min<size_t>(bytes.size(), DirectoryFile::kBufferBytes));
    std::copy_n(bytes.data(), n, f.buffer);
    pc::DosResult r = ctx.runtime.Write(handle, BufferAddress(ctx), n);
    if (!r.Ok() || r.ax != n) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

// Appends one line so that a failure leaves the file as it was: the entry
// goes after the last line (closing a hand-written last line that lacks its
// CR LF, and over an editor's Ctrl-Z), and a write that fails part-way is cut
// off again. A file created for the entry is deleted when it cannot be
// written. False: the entry is not in the file.
bool AppendEntry(Context& ctx, std::string_view fileName, std::string_view entry) {
  pc::Runtime& rt = ctx.runtime;
  DirectoryFile& f = ctx.data().popup.directory;
  bool existed = FileIsPresent(ctx, fileName);
  pc::DosResult r = existed ? rt.Open(fileName, kOpenReadWrite) : rt.Create(fileName, 0);
  if (!r.Ok()) return false;
  uint16_t handle = r.ax;

  uint32_t end = 0;
  uint8_t tail[2] = {};
  uint16_t tailBytes = 0;
  bool measured = rt.Seek(handle, kSeekFromEnd, 0, &end).Ok();
  if (measured && end > 0) {
    tailBytes = static_cast<uint16_t>(std::min<uint32_t>(end, 2));
    measured = rt.Seek(handle, kSeekFromStart, static_cast<int32_t>(end - tailBytes)).Ok();
    if (measured) {
      r = rt.Read(handle, BufferAddress(ctx), tailBytes);
      measured = r.Ok() && r.ax == tailBytes;
      std::copy_n(f.buffer, tailBytes, tail);
    }
  }

  bool written = false;
  if (measured) {
    uint32_t start = end;
    int last = tailBytes - 1;
    if (last >= 0 && tail[last] == kEndOfText) {
      start = end - 1;
      last -= 1;
    }
    std::string text;
    if (last >= 0 && tail[last] != '\n') text += "\r\n";
    text += entry;
    text += "\r\n";
    written = rt.Seek(handle, kSeekFromStart, static_cast<int32_t>(start)).Ok() &&
              WriteAll(ctx, handle, text);
    if (!written) {
      // Put back the bytes that ended the file and cut off what follows
      // them (a write of no bytes sets the file's end).
      uint32_t keep = end - tailBytes;
      if (rt.Seek(handle, kSeekFromStart, static_cast<int32_t>(keep)).Ok()) {
        std::copy_n(tail, tailBytes, f.buffer);
        if (tailBytes == 0 || rt.Write(handle, BufferAddress(ctx), tailBytes).Ok()) {
          rt.Write(handle, BufferAddress(ctx), 0);
        }
      }
    }
  }
  // A close that fails may have lost what was written.
  written = rt.Close(handle).Ok() && written;
  if (!written && !existed) rt.Delete(fileName);
  return written;
}

// "Call: " and the name part, cut so that its window fits on the screen.
pc::String255 ShownName(Context& ctx, std::string_view name) {
  int longest = SpanFor(ctx, 255).length - 26;
  return pc::String255(name.substr(0, static_cast<size_t>(std::max(0, longest))));
}

}  // namespace

DirectoryEntry SplitEntryLine(std::string_view line) {
  DirectoryEntry e;
  size_t tilde = line.find('~');
  if (tilde == std::string_view::npos) {
    if (line.size() > 1) e.number = line.substr(1);
    return e;
  }
  e.name = line.substr(0, tilde);
  if (tilde + 2 < line.size()) e.number = line.substr(tilde + 2);
  return e;
}

bool FileIsPresent(Context& ctx, std::string_view fileName) {
  return ctx.runtime.FindFirst(fileName, kFindFileAttributes).Ok();
}

void SaveToDirectory(Context& ctx, const pc::String255& number) {
  ScreenServices& s = ctx.screen;
  if (number.Empty()) return;
  RemoveWindows(ctx);
  if (!AskYesNoAbout(ctx, "Save ", number.View(), " in a disk file?")) return;

  int w = s.Width();
  PopupBox(ctx, 26, true);
  s.UnderlineCursor();
  HelpLine(ctx, kSaveFileHelp1);
  HelpLine2(ctx, kSaveFileHelp2);
  pc::String255 fileName = DefaultFileName(ctx);
  uint8_t cmd =
      s.EditField("File: ", MainRow(ctx), w / 2 - 13, kFileNameMax, kFieldWidth, CharClass::Any,
                  TextAttr(ctx), FieldAttr(ctx), fileName, FieldStart::Offer);
  RemoveWindows(ctx);
  if (cmd != cmdSelect) return;

  PopupBox(ctx, 35, true);
  HelpLine(ctx, kSaveNameHelp1);
  HelpLine2(ctx, kSaveNameHelp2);
  pc::String255 name;
  cmd = s.EditField("Entry name: ", MainRow(ctx), w / 2 - 18, kEntryNameMax, kFieldWidth,
                    CharClass::Any, TextAttr(ctx), FieldAttr(ctx), name);
  name = UpperText(name);
  bool saved = true;
  if (cmd == cmdSelect) {
    std::string entry(name.View());
    entry += kEntrySeparator;
    entry += number.View();
    saved = AppendEntry(ctx, fileName, entry);
  }
  RemoveWindows(ctx);
  // An entry that did not reach the file is not passed off as saved.
  if (!saved) ShowBriefly(ctx, std::string("Could not save to ") + std::string(fileName.View()));
  s.UnderlineCursor();
}

void FindInDirectory(Context& ctx, pc::String255& number) {
  ScreenServices& s = ctx.screen;
  int w = s.Width();
  RemoveWindows(ctx);
  pc::String255 result;

  PopupBox(ctx, 46, true);
  s.UnderlineCursor();
  RegisterNumberFieldKeys(ctx);
  HelpLine(ctx, kFindFileHelp1);
  HelpLine2(ctx, kFindFileHelp2);
  pc::String255 fileName = DefaultFileName(ctx);
  // Esc here goes on like Enter.
  // Typing a name replaces the default one, as the help line says.
  s.EditField("Phone directory to use: ", MainRow(ctx), w / 2 - 22, kFileNameMax, kFieldWidth,
              CharClass::Any, TextAttr(ctx), FieldAttr(ctx), fileName, FieldStart::Offer);
  RemoveWindows(ctx);

  if (!FileIsPresent(ctx, fileName)) {
    ShowBriefly(ctx, std::string("Could not find ") + std::string(fileName.View()));
    number.Clear();
    return;
  }

  PopupBox(ctx, 35, true);
  HelpLine(ctx, kSearchHelp);
  pc::String255 search;
  uint8_t cmd = s.EditField("Look for: ", MainRow(ctx), w / 2 - 15, kEntryNameMax, kFieldWidth,
                            CharClass::Any, TextAttr(ctx), FieldAttr(ctx), search);
  RemoveWindows(ctx);
  search = UpperText(search);
  if (cmd != cmdSelect) {
    number.Clear();
    return;
  }

  LineReader reader(ctx);
  bool opened = reader.Open(fileName);
  bool chosen = false;
  bool stopped = false;
  while (opened && !chosen && !stopped && !reader.AtEnd()) {
    pc::String255 line = reader.ReadLine();
    bool match = search.Empty() ? !line.Empty() : line.Find(search) != std::string_view::npos;
    if (!match) continue;
    DirectoryEntry entry = SplitEntryLine(line);
    result = entry.number;
    pc::String255 name = ShownName(ctx, entry.name);
    HelpLine(ctx, kEntryHelp1);
    if (AnyPrefixSet(ctx)) HelpLine2(ctx, kEntryHelp2);
    int size = static_cast<int>(name.Size()) + 26;
    PopupBox(ctx, size, true);
    std::string prompt = "Call: ";
    prompt += name.View();
    cmd = s.EditField(prompt, MainRow(ctx), w / 2 - size / 2, kCallFieldMax, kFieldWidth,
                      CharClass::Any, TextAttr(ctx), FieldAttr(ctx), result);
    RemoveWindows(ctx);
    if (cmd == cmdSelect) {
      chosen = true;
    } else if (cmd == cmdQuit) {
      result.Clear();
      stopped = true;
    } else if (std::string_view prefix = PrefixFor(ctx, cmd); !prefix.empty()) {
      pc::String255 withPrefix(prefix);
      withPrefix += "-";
      withPrefix += result.View();
      result = withPrefix;
      chosen = true;
    } else {
      // Down, and F2 and F3 too: the entry was not chosen, so its number
      // must not come back when the search runs out.
      result.Clear();
    }
  }

  if (!chosen && !stopped) {
    std::string text;
    if (search.Empty()) {
      text = "End of file . . . ";
    } else {
      text = search.View();
      text += " not found . . . ";
    }
    ShowBriefly(ctx, text);
  }
  if (opened) reader.Close();
  RemoveWindows(ctx);
  s.UnderlineCursor();
  number = result;
}

}  // namespace ringpick
