#include "console/terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "console/cell_style.h"
#include "console/cp437.h"
#include "console/key_protocol.h"
#include "console/terminal_view.h"
#include "pc/lines/line_rescue.h"

namespace pc::console {
namespace {

volatile std::sig_atomic_t cursesActive = 0;
volatile std::sig_atomic_t stopSignal = 0;

// Written with write(2): also from a signal handler.
void WriteOut(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void RestoreTerminal() {
  if (cursesActive) {
    cursesActive = 0;
    // Still on the alternate screen: kitty keeps a flag stack per screen.
    WriteOut(kKeyProtocolRestore);
    endwin();
  }
}

// The process may have stopped anywhere: the terminal comes back, and the
// host lines' modems are hung up without their own code.
void OnFatalSignal(int signal) {
  RestoreTerminal();
  pc::LineRescue::HangUpLinesNow();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// A stop asked from outside (kill, a closed terminal window) leaves as
// Ctrl+] q does, so the lines hang up in their own time; asked again, it
// ends at once.
void OnStopSignal(int signal) {
  if (stopSignal) OnFatalSignal(signal);
  stopSignal = signal;
}

std::terminate_handler previousTerminate = nullptr;

void OnTerminate() {
  RestoreTerminal();
  if (previousTerminate) previousTerminate();
  std::abort();
}

// Code page 437 needs a UTF-8 terminal; fall back to C.UTF-8 when the
// environment names no UTF-8 locale.
void ChooseLocale() {
  std::setlocale(LC_ALL, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_ALL, "C.UTF-8");
}

int PairFor(const CellStyle& style, bool pairs16) {
  if (style.foreground < 0) return 0;
  // Pair numbers: 1 + foreground + 16 * background (or 8 * background).
  return pairs16 ? 1 + style.foreground + 16 * style.background
                 : 1 + (style.foreground & 7) + 8 * style.background;
}

}  // namespace

Terminal::Terminal() {
  ChooseLocale();
  // Esc is a key of its own for DOS programs: keep the wait for a following
  // sequence short.
  set_escdelay(25);
  // newterm rather than initscr: an unknown TERM is an error to report, not
  // an exit from inside the library.
  screen_ = newterm(nullptr, stdout, stdin);
  if (!screen_) {
    throw std::runtime_error(std::string("cannot use the terminal type '") +
                             (std::getenv("TERM") ? std::getenv("TERM") : "") + "'");
  }
  set_term(screen_);
  cursesActive = 1;
  for (int s : {SIGTERM, SIGHUP, SIGINT}) std::signal(s, OnStopSignal);
  for (int s : {SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE}) std::signal(s, OnFatalSignal);
  previousTerminate = std::set_terminate(OnTerminate);
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  meta(stdscr, TRUE);
  if (has_colors()) {
    start_color();
    colours_ = COLORS;
    pairs16_ = COLORS >= 16 && COLOR_PAIRS >= 1 + 16 * 8;
    const int fgCount = pairs16_ ? 16 : 8;
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < fgCount; ++fg) {
        const int pair = 1 + fg + fgCount * bg;
        if (pair >= COLOR_PAIRS) continue;
        const int cursesFg = CursesColour(fg & 7) + (fg & 8);
        init_pair(static_cast<short>(pair), static_cast<short>(cursesFg),
                  static_cast<short>(CursesColour(bg)));
      }
    }
  }
  // The request goes once curses is on the alternate screen, where the
  // PC's screen is drawn: the first refresh takes it there.
  refresh();
  WriteOut(kKeyProtocolRequest);
}

Terminal::~Terminal() {
  RestoreTerminal();
}

void Terminal::RegisterNamedKeys(KeyDecoder& decoder) const {
  for (const auto& name : KeyDecoder::NamedKeyCapabilities()) {
    const char* sequence = tigetstr(const_cast<char*>(name.c_str()));
    if (!sequence || sequence == reinterpret_cast<char*>(-1)) continue;
    const int code = key_defined(sequence);
    if (code > 0) decoder.AddNamedKey(code, name);
  }
}

void Terminal::DrawStatus(int row, std::string_view status) {
  if (row >= LINES) return;
  attrset(A_REVERSE);
  mvaddnstr(row, 0, std::string(status).c_str(), COLS);
  clrtoeol();
  attrset(A_NORMAL);
}

void Terminal::Render(const TextScreen& screen, std::string_view status,
                      std::string_view shortStatus) {
  const int colours = pairs16_ ? 16 : (colours_ >= 8 ? 8 : 0);
  const Adapter adapter = (screen.colour && colours) ? Adapter::Colour : Adapter::Mono;
  if (!screen.textMode) {
    erase();
    const auto note = GraphicsNote(screen.mode);
    int line = 0;
    for (const auto& text : note) {
      if (line < LINES) mvaddnstr(line, 0, text.c_str(), COLS);
      ++line;
    }
    DrawStatus(line, status);
    curs_set(0);
    refresh();
    return;
  }
  view_ = ViewFor(COLS, LINES, screen, view_);
  for (int r = 0; r < view_.rows; ++r) {
    for (int c = 0; c < view_.columns; ++c) {
      const uint16_t cell = CellAt(screen, view_.firstRow + r, view_.firstColumn + c);
      const CellStyle style = StyleFor(static_cast<uint8_t>(cell >> 8), adapter, colours);
      attr_t attrs = A_NORMAL;
      if (style.bold) attrs |= A_BOLD;
      if (style.blink) attrs |= A_BLINK;
      if (style.underline) attrs |= A_UNDERLINE;
      if (style.reverse) attrs |= A_REVERSE;
      wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(static_cast<uint8_t>(cell))), 0};
      if (style.invisible) text[0] = L' ';
      cchar_t glyph;
      setcchar(&glyph, text, attrs, static_cast<short>(PairFor(style, pairs16_)), nullptr);
      mvadd_wch(r, c, &glyph);
    }
    // Whatever the terminal shows beyond the PC's screen stays blank.
    if (view_.columns < COLS) {
      move(r, view_.columns);
      clrtoeol();
    }
  }
  if (view_.statusLine >= 0) {
    move(view_.rows, 0);
    clrtobot();
    DrawStatus(view_.statusLine, StatusText(view_, status, COLS, shortStatus));
  }
  const int row = screen.cursorRow - view_.firstRow;
  const int column = screen.cursorColumn - view_.firstColumn;
  const bool cursorShown =
      screen.cursorVisible && row >= 0 && row < view_.rows && column >= 0 && column < view_.columns;
  curs_set(cursorShown ? 1 : 0);
  if (cursorShown) move(row, column);
  refresh();
}

std::optional<TermInput> Terminal::Read() {
  wint_t ch = 0;
  int kind = get_wch(&ch);
  while (kind == KEY_CODE_YES && ch == KEY_RESIZE) {
    clear();  // the next Render draws everything afresh
    resized_ = true;
    kind = get_wch(&ch);
  }
  if (kind == ERR) return std::nullopt;
  return kind == KEY_CODE_YES ? TermInput::Code(ch) : TermInput::Char(ch);
}

void Terminal::WaitForInput(int timeoutMs, std::span<const int> fds) {
  // A resize (SIGWINCH) ends the poll early; curses reports it on the next read.
  pollfd polled[8];
  nfds_t count = 0;
  polled[count++] = pollfd{STDIN_FILENO, POLLIN, 0};
  for (int fd : fds) {
    if (count == std::size(polled)) break;
    polled[count++] = pollfd{fd, POLLIN, 0};
  }
  ::poll(polled, count, timeoutMs);
}

int Terminal::StopRequested() {
  return stopSignal;
}

void Terminal::Bell() {
  beep();
}

bool Terminal::TakeResized() {
  return std::exchange(resized_, false);
}

}  // namespace pc::console
