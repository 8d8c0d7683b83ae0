#include "pc/mouse/mouse_driver.h"

#include <algorithm>
#include <cstring>

#include "pc/devices/pic8259.h"

namespace pc {
namespace {

constexpr uint16_t kVersion = 0x0626;
constexpr uint8_t kBusMouse = 1;
constexpr uint16_t kDefaultScreenMask = 0x77FF;  // keeps the character and the blink bit
constexpr uint16_t kDefaultCursorMask = 0x7700;  // inverts both colours

// The arrow every driver starts with: screen mask rows, then cursor rows.
constexpr std::array<uint16_t, 32> kArrow = {
    0x3FFF, 0x1FFF, 0x0FFF, 0x07FF, 0x03FF, 0x01FF, 0x00FF, 0x007F, 0x003F, 0x001F, 0x01FF,
    0x10FF, 0x30FF, 0xF87F, 0xF87F, 0xFC3F, 0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7C00,
    0x7E00, 0x7F00, 0x7F80, 0x7C00, 0x6C00, 0x4600, 0x0600, 0x0300, 0x0300, 0x0000,
};

int16_t Clamp16(int v, int lo, int hi) {
  return static_cast<int16_t>(std::clamp(v, lo, std::max(lo, hi)));
}

}  // namespace

void MouseDriver::PowerOn() {
  s_ = State{};
  Reset(true);
  pending_.clear();
  inHandler_ = false;
  Memory& memory = machine_.memory();
  previous33_ = memory.Vector(0x33);
  machine_.code().Register(kEntry, "mouse driver", [this](Cpu& cpu) { Service(cpu); });
  memory.SetVector(0x33, kEntry);
  if (machine_.Find<Pic8259>()) {
    machine_.code().Register(kIrqEntry, "mouse interrupt", [this](Cpu& cpu) { Irq(cpu); });
    Pic8259& pic = machine_.Get<Pic8259>();
    memory.SetVector(static_cast<uint8_t>(pic.VectorBase() + kIrq), kIrqEntry);
    machine_.io().Write(Pic8259::kDataPort, static_cast<uint8_t>(pic.Imr() & ~(1 << kIrq)));
  }
}

std::pair<int, int> MouseDriver::VirtualScreen(const ScreenSnapshot& screen) {
  if (!screen.textMode) return {640, 200};
  return {640, screen.rows * 8};
}

std::pair<int, int> MouseDriver::Screen() const {
  const Video* video = machine_.Find<Video>();
  if (!video || !video->CurrentMode().textMode) return {640, 200};
  return {640, video->CurrentMode().rows * 8};
}

void MouseDriver::DefaultRange() {
  auto [w, h] = Screen();
  s_.minX = 0;
  s_.maxX = static_cast<int16_t>(w - 1);
  s_.minY = 0;
  s_.maxY = static_cast<int16_t>(h - 1);
}

void MouseDriver::Reset(bool hardware) {
  const bool disabled = s_.disabled;
  s_ = State{};
  s_.disabled = !hardware && disabled;
  DefaultRange();
  auto [w, h] = Screen();
  s_.x = static_cast<int16_t>(w / 2);
  s_.y = static_cast<int16_t>(h / 2);
  s_.showCounter = -1;
  s_.mickeysX = 8;
  s_.mickeysY = 16;
  s_.sensitivity = {50, 50, 50};
  s_.doubleSpeed = 64;
  s_.lightPen = true;
  s_.screenMask = kDefaultScreenMask;
  s_.cursorMask = kDefaultCursorMask;
  s_.shape = kArrow;
  pending_.clear();
  if (hardware && machine_.Find<Pic8259>()) {
    // The interrupt line the card is jumpered to, unmasked again should a
    // program have masked it.
    Pic8259& pic = machine_.Get<Pic8259>();
    machine_.io().Write(Pic8259::kDataPort, static_cast<uint8_t>(pic.Imr() & ~(1 << kIrq)));
  }
}

void MouseDriver::ClampPosition() {
  s_.x = Clamp16(s_.x, s_.minX, s_.maxX);
  s_.y = Clamp16(s_.y, s_.minY, s_.maxY);
}

void MouseDriver::HideIfInRegion() {
  if (!s_.hideRegionSet) return;
  if (s_.x >= s_.hideLeft && s_.x <= s_.hideRight && s_.y >= s_.hideTop && s_.y <= s_.hideBottom) {
    s_.hideRegionSet = false;
    --s_.showCounter;
  }
}

void MouseDriver::Move(int x, int y, int buttons) {
  // A mode set (43 or 50 rows) moves the edges, as a driver watching
  // interrupt 10h sees it, unless the program chose its own.
  if (!s_.ownRange) DefaultRange();
  const int16_t oldX = s_.x, oldY = s_.y;
  const uint16_t oldButtons = s_.buttons;
  s_.x = Clamp16(x, s_.minX, s_.maxX);
  s_.y = Clamp16(y, s_.minY, s_.maxY);
  s_.buttons = static_cast<uint16_t>(buttons & 0x07);
  uint16_t events = 0;
  if (s_.x != oldX || s_.y != oldY) {
    events |= kMoved;
    // Mickeys as the ratio of function 0Fh gives them for the pixels moved.
    const int32_t dx = (s_.x - oldX) * s_.mickeysX / 8;
    const int32_t dy = (s_.y - oldY) * s_.mickeysY / 8;
    s_.mickeyX += dx;
    s_.mickeyY += dy;
    s_.motionX += dx;
    s_.motionY += dy;
    HideIfInRegion();
  }
  static constexpr uint16_t kDown[3] = {kLeftDown, kRightDown, kMiddleDown};
  static constexpr uint16_t kUp[3] = {kLeftUp, kRightUp, kMiddleUp};
  for (int b = 0; b < 3; ++b) {
    const bool was = oldButtons & (1 << b), is = s_.buttons & (1 << b);
    if (is && !was) {
      events |= kDown[b];
      ++s_.pressCount[b];
      s_.pressX[b] = s_.x;
      s_.pressY[b] = s_.y;
    } else if (was && !is) {
      events |= kUp[b];
      ++s_.releaseCount[b];
      s_.releaseX[b] = s_.x;
      s_.releaseY[b] = s_.y;
    }
  }
  if (s_.disabled || !(events & s_.eventMask) || EventHandler().IsNull()) return;
  Pic8259* pic = machine_.Find<Pic8259>();
  if (!pic) return;
  // Reports the handler has not had yet: the newest takes the place of the
  // last when too many wait.
  const Report report{events, s_.buttons, s_.x, s_.y, s_.motionX, s_.motionY};
  if (pending_.size() < kMaxReports) {
    pending_.push_back(report);
  } else {
    pending_.back() = Report{static_cast<uint16_t>(pending_.back().events | events),
                             s_.buttons,
                             s_.x,
                             s_.y,
                             s_.motionX,
                             s_.motionY};
  }
  pic->SetLine(kIrq, true);
  pic->SetLine(kIrq, false);
}

void MouseDriver::Irq(Cpu& cpu) {
  // The controller is free for the next event before the user's code runs.
  cpu.Out(Pic8259::kCommandPort, Pic8259::kNonSpecificEoi);
  if (inHandler_) return;  // the reports wait for the running call to end
  inHandler_ = true;
  const Regs saved = cpu.r;
  try {
    while (!pending_.empty()) {
      const Report report = pending_.front();
      pending_.erase(pending_.begin());
      const uint16_t events = report.events & s_.eventMask;
      const FarPtr handler = EventHandler();
      if (events == 0 || handler.IsNull() || s_.disabled) continue;
      cpu.r.ax = events;
      cpu.r.bx = report.buttons;
      cpu.r.cx = static_cast<uint16_t>(report.x);
      cpu.r.dx = static_cast<uint16_t>(report.y);
      cpu.r.si = static_cast<uint16_t>(report.motionX);
      cpu.r.di = static_cast<uint16_t>(report.motionY);
      cpu.r.ds = kEntry.segment;  // the driver's own data segment, as real drivers leave it
      cpu.CallFar(handler);
      cpu.r = saved;
    }
  } catch (...) {
    inHandler_ = false;
    throw;
  }
  cpu.r = saved;
  inHandler_ = false;
}

void MouseDriver::Service(Cpu& cpu) {
  Regs& r = cpu.r;
  auto button = [&]() { return std::min<uint16_t>(r.bx, 2); };
  switch (r.ax) {
    case 0x0000:
    case 0x0021:
      Reset(r.ax == 0x0000);
      r.ax = 0xFFFF;
      r.bx = 3;
      break;
    case 0x0001:
      // Real drivers never count above 0: one show undoes any number of
      // shows, not hides. It also ends a conditional hide.
      s_.hideRegionSet = false;
      if (s_.showCounter < 0) ++s_.showCounter;
      break;
    case 0x0002:
      --s_.showCounter;
      break;
    case 0x0003:
      r.bx = s_.buttons;
      r.cx = static_cast<uint16_t>(s_.x);
      r.dx = static_cast<uint16_t>(s_.y);
      break;
    case 0x0004:
      s_.x = static_cast<int16_t>(r.cx);
      s_.y = static_cast<int16_t>(r.dx);
      ClampPosition();
      break;
    case 0x0005:
    case 0x0006: {
      const uint16_t b = button();
      const bool press = r.ax == 0x0005;
      uint16_t& count = press ? s_.pressCount[b] : s_.releaseCount[b];
      r.ax = s_.buttons;
      r.bx = count;
      r.cx = static_cast<uint16_t>(press ? s_.pressX[b] : s_.releaseX[b]);
      r.dx = static_cast<uint16_t>(press ? s_.pressY[b] : s_.releaseY[b]);
      count = 0;
      break;
    }
    case 0x0007:
    case 0x0008: {
      const auto lo = static_cast<int16_t>(
          std::min<int16_t>(static_cast<int16_t>(r.cx), static_cast<int16_t>(r.dx)));
      const auto hi = static_cast<int16_t>(
          std::max<int16_t>(static_cast<int16_t>(r.cx), static_cast<int16_t>(r.dx)));
      (r.ax == 0x0007 ? s_.minX : s_.minY) = lo;
      (r.ax == 0x0007 ? s_.maxX : s_.maxY) = hi;
      s_.ownRange = true;
      ClampPosition();
      break;
    }
    case 0x0009:
      s_.hotX = static_cast<int16_t>(r.bx);
      s_.hotY = static_cast<int16_t>(r.cx);
      for (size_t i = 0; i < s_.shape.size(); ++i) {
        s_.shape[i] =
            machine_.memory().Read16(FarPtr{static_cast<uint16_t>(r.dx + i * 2), r.es}.ToLinear());
      }
      break;
    case 0x000A:
      s_.hardwareCursor = r.bx == 1;
      s_.screenMask = r.cx;
      s_.cursorMask = r.dx;
      break;
    case 0x000B:
      r.cx = static_cast<uint16_t>(s_.mickeyX);
      r.dx = static_cast<uint16_t>(s_.mickeyY);
      s_.mickeyX = s_.mickeyY = 0;
      break;
    case 0x000C:
      s_.eventMask = r.cx;
      s_.handlerOffset = r.dx;
      s_.handlerSegment = r.es;
      break;
    case 0x000D:
    case 0x000E:
      s_.lightPen = r.ax == 0x000D;
      break;
    case 0x000F:
      s_.mickeysX = std::max<uint16_t>(r.cx, 1);
      s_.mickeysY = std::max<uint16_t>(r.dx, 1);
      break;
    case 0x0010:
      s_.hideRegionSet = true;
      s_.hideLeft = static_cast<int16_t>(r.cx);
      s_.hideTop = static_cast<int16_t>(r.dx);
      s_.hideRight = static_cast<int16_t>(r.si);
      s_.hideBottom = static_cast<int16_t>(r.di);
      HideIfInRegion();
      break;
    case 0x0013:
      s_.doubleSpeed = r.dx;
      break;
    case 0x0014: {
      const uint16_t mask = s_.eventMask, offset = s_.handlerOffset, segment = s_.handlerSegment;
      s_.eventMask = r.cx;
      s_.handlerOffset = r.dx;
      s_.handlerSegment = r.es;
      r.cx = mask;
      r.dx = offset;
      r.es = segment;
      break;
    }
    case 0x0015:
      r.bx = sizeof(State);
      break;
    case 0x0016:
    case 0x0017: {
      // A program's buffer of the size function 15h gave, written or read whole.
      const Linear at = FarPtr{r.dx, r.es}.ToLinear();
      uint8_t bytes[sizeof(State)];
      if (r.ax == 0x0016) {
        std::memcpy(bytes, &s_, sizeof bytes);
        for (size_t i = 0; i < sizeof bytes; ++i) machine_.memory().Write8(at + i, bytes[i]);
      } else {
        for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = machine_.memory().Read8(at + i);
        std::memcpy(&s_, bytes, sizeof bytes);
        s_.showCounter = std::min(s_.showCounter, 0);
        ClampPosition();
      }
      break;
    }
    case 0x001A:
      s_.sensitivity = {r.bx, r.cx, r.dx};
      break;
    case 0x001B:
      r.bx = s_.sensitivity[0];
      r.cx = s_.sensitivity[1];
      r.dx = s_.sensitivity[2];
      break;
    case 0x001C:
      s_.rate = r.bx;
      break;
    case 0x001D:
      s_.page = r.bx;
      break;
    case 0x001E:
      r.bx = s_.page;
      break;
    case 0x001F:
      // The vector the driver found at 33h, for the caller to put back.
      s_.disabled = true;
      r.ax = 0x001F;
      r.bx = previous33_.offset;
      r.es = previous33_.segment;
      break;
    case 0x0020:
      s_.disabled = false;
      r.ax = 0x0020;
      break;
    case 0x0024:
      r.bx = kVersion;
      r.cx = static_cast<uint16_t>(kBusMouse << 8 | kIrq);
      break;
    default:
      break;
  }
}

void MouseDriver::DrawCursor(ScreenSnapshot& screen) const {
  if (!CursorShown()) return;
  auto [w, h] = VirtualScreen(screen);
  const int x = std::clamp<int>(s_.x, 0, w - 1), y = std::clamp<int>(s_.y, 0, h - 1);
  if (screen.textMode) {
    const size_t i = static_cast<size_t>(y / 8) * screen.columns + x * screen.columns / w;
    if (i >= screen.cells.size()) return;
    uint16_t& cell = screen.cells[i];
    if (s_.hardwareCursor) {
      // The hardware cursor's scan lines, as its shape registers would take them.
      screen.cursorVisible = true;
      screen.cursorRow = y / 8 + 1;
      screen.cursorColumn = static_cast<int>(x * screen.columns / w) + 1;
      screen.cursorStart = static_cast<uint8_t>(s_.screenMask);
      screen.cursorEnd = static_cast<uint8_t>(s_.cursorMask);
      return;
    }
    cell = static_cast<uint16_t>((cell & s_.screenMask) ^ s_.cursorMask);
    return;
  }
  if (screen.pixels.empty()) return;
  // Mode 13h: two virtual x a pixel. A 0 in the screen mask clears the
  // pixel, a 1 in the cursor mask inverts its low four bits.
  const int left = x / 2 - s_.hotX, top = y - s_.hotY;
  for (int row = 0; row < 16; ++row) {
    const int py = top + row;
    if (py < 0 || py >= 200) continue;
    for (int col = 0; col < 16; ++col) {
      const int px = left + col;
      if (px < 0 || px >= 320) continue;
      const uint16_t bit = static_cast<uint16_t>(0x8000 >> col);
      uint8_t& pixel = screen.pixels[static_cast<size_t>(py) * 320 + px];
      if (!(s_.shape[row] & bit)) pixel = 0;
      if (s_.shape[16 + row] & bit) pixel ^= 0x0F;
    }
  }
}

}  // namespace pc
