/*
 * Keeps a fixed table of plain records, so that a signal handler can hang up modems, restore
 * terminal settings and remove lock files without allocating memory. Register claims a slot and
 * publishes its descriptor last, and HangUpLinesNow takes each published descriptor out of the
 * table before it acts on it.
 */
#include "pc/lines/line_rescue.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace pc {
namespace {

constexpr int kSlots = 8;
constexpr size_t kMaxLockPath = 256;
// The escape's guard time and the wait for the modem's answer to ATH.
constexpr long kGuardMs = 1200;
constexpr int kReplyWaitMs = 2000;

struct Slot {
  std::atomic<bool> used{false};
  std::atomic<int> fd{-1};  // set last: a signal sees a slot only once it is whole
  RescueHangUp method = RescueHangUp::None;
  bool modemLines = false;
  std::atomic<bool> spokenTo{false};
  char lockFile[kMaxLockPath] = {};
  bool hasSaved = false;
  termios saved{};
};

Slot slots[kSlots];

void SleepMs(long ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000};
  // nanosleep writes the unslept time back into t, so a sleep cut short by a signal resumes with
  // the rest.
  while (::nanosleep(&t, &t) != 0) {
  }
}

void WriteAll(int fd, const char* text) {
  size_t left = std::strlen(text);
  // The cap on tries keeps a port that refuses every write to about 100 x 10 ms = 1 s.
  for (int tries = 0; left > 0 && tries < 100; ++tries) {
    ssize_t n = ::write(fd, text, left);
    if (n > 0) {
      text += n;
      left -= static_cast<size_t>(n);
    } else {
      SleepMs(10);
    }
  }
}

// Until the modem's line end after its answer, or the limit.
void DrainReply(int fd) {
  for (int waited = 0; waited < kReplyWaitMs; waited += 50) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char buf[64];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 || (p.revents & (POLLHUP | POLLERR))) return;
    for (ssize_t i = 0; i < n; ++i) {
      // One letter settles it: K ends OK, and R occurs in both CARRIER and ERROR. An echoed ATH
      // contains neither, so it does not end the wait.
      if (buf[i] == 'K' || buf[i] == 'R') return;  // OK, NO CARRIER, ERROR
    }
  }
}

}  // namespace

int LineRescue::Register(int fd, RescueHangUp method, bool modemLines, const std::string& lockFile,
                         const termios* saved) {
  for (int i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (!slots[i].used.compare_exchange_strong(expected, true)) continue;
    Slot& s = slots[i];
    s.method = method;
    s.modemLines = modemLines;
    s.spokenTo = false;
    // A path of 256 characters or more is stored as empty rather than cut short, since a truncated
    // name could unlink some other file.
    const size_t len = lockFile.size() < kMaxLockPath ? lockFile.size() : 0;
    std::memcpy(s.lockFile, lockFile.data(), len);
    s.lockFile[len] = '\0';
    s.hasSaved = saved != nullptr;
    if (saved) s.saved = *saved;
    s.fd.store(fd);
    return i;
  }
  return -1;
}

void LineRescue::SetSpokenTo(int slot, bool spokenTo) {
  if (slot >= 0) slots[slot].spokenTo = spokenTo;
}

void LineRescue::Unregister(int slot) {
  if (slot < 0) return;
  // The descriptor goes before the slot is freed; the other way round, this store could wipe out a
  // new owner's descriptor.
  slots[slot].fd.store(-1);
  slots[slot].used.store(false);
}

void LineRescue::HangUpLinesNow() {
  for (Slot& s : slots) {
    // The exchange hands each descriptor to one caller, so a second signal does not repeat the
    // hang-up.
    const int fd = s.fd.exchange(-1);
    if (fd < 0) continue;
    if (s.spokenTo && s.method == RescueHangUp::Escape) {
      SleepMs(kGuardMs);
      WriteAll(fd, "+++");
      SleepMs(kGuardMs);
      ::tcflush(fd, TCIFLUSH);  // the answer to "+++" is not the one awaited
      WriteAll(fd, "ATH\r");
      DrainReply(fd);
    }
    if (s.modemLines && s.method == RescueHangUp::Dtr) {
      int bits = TIOCM_DTR | TIOCM_RTS;
      ::ioctl(fd, TIOCMBIC, &bits);
    }
    // Settings go back only after the hang-up, because the escape must go out at the speed in use
    // with the modem.
    if (s.hasSaved) ::tcsetattr(fd, TCSANOW, &s.saved);
    if (s.lockFile[0]) ::unlink(s.lockFile);
  }
}

}  // namespace pc
