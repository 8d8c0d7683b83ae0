#include "resident/swap_kernel.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "resident/memory_services.h"

namespace ringpick {

namespace {

constexpr uint16_t kEmsPageBytes = 16384;
constexpr uint16_t kFileChunkBytes = 32768;
constexpr uint16_t kHiddenSystem = 0x0006;

pc::FarPtr Normalize(pc::Linear a) {
  return pc::FarPtr{static_cast<uint16_t>(a & 15), static_cast<uint16_t>(a >> 4)};
}

// The XMS move record addresses conventional memory as segment:offset.
uint32_t ConventionalOffset(pc::Linear a) {
  pc::FarPtr p = Normalize(a);
  return uint32_t{p.segment} << 16 | p.offset;
}

// Copying with the processor costs time: a microsecond for every word, about
// what a string move takes on an AT-class machine.
void SpendCopying(pc::Cpu& cpu, uint32_t bytes) {
  cpu.Spend(bytes / 2 + 1);
}

ResidentContext FromInPlaceSegment(pc::RuntimeLink link, uint16_t cs) {
  return ResidentContext::ForPsp(link, static_cast<uint16_t>(cs - layout::kResidentParas));
}

}  // namespace

pc::FarPtr SwapKernel::ImageStart() const {
  uint16_t paras =
      ctx_.Option(SwapOption::InPlace) ? layout::kInPlaceResidentParas : layout::kResidentParas;
  return pc::FarPtr{0, static_cast<uint16_t>(ctx_.Psp() + paras)};
}

pc::FarPtr SwapKernel::InPlaceBuffer() const {
  return pc::FarPtr{0, static_cast<uint16_t>(ctx_.Psp() + layout::kResidentParas)};
}

bool SwapKernel::DiskMedium() const {
  return !ctx_.Option(SwapOption::Ems) && !ctx_.Option(SwapOption::Xms) &&
         ctx_.state().diskMode != 0;
}

pc::FarPtr SwapKernel::NameAddress(int which) const {
  return ctx_.StateField(which == 1 ? offsetof(ResidentState, swapFile1)
                                    : offsetof(ResidentState, swapFile2));
}

void SwapKernel::Initialize() {
  ResidentState& s = ctx_.state();
  s.swapAttributes = kHiddenSystem;
  s.swapMessages = 1;
  pc::RuntimeLink link = ctx_.link();
  pc::FarPtr buffer = InPlaceBuffer();
  pc::Runtime rt = ctx_.Runtime();
  rt.RegisterCode(pc::FarPtr{kInPlaceExchangeXms, buffer.segment},
                  "ringpick: in-place XMS exchange", [link](pc::Cpu& cpu) {
                    SwapKernel(FromInPlaceSegment(link, cpu.r.cs)).ExchangeInPlaceXms();
                  });
  rt.RegisterCode(pc::FarPtr{kInPlaceExchangeDisk, buffer.segment},
                  "ringpick: in-place disk exchange", [link](pc::Cpu& cpu) {
                    SwapKernel(FromInPlaceSegment(link, cpu.r.cs)).ExchangeInPlaceDisk();
                  });
}

void SwapKernel::SetInPlaceSwap(bool on) {
  if (ctx_.state().imageSwappedOut) return;
  ctx_.SetOption(SwapOption::InPlace, on);
}

void SwapKernel::SetSwapMessages(bool on) {
  ctx_.state().swapMessages = on ? 1 : 0;
}

bool SwapKernel::CanUseEms(uint16_t paragraphs) {
  ManagerData& d = ctx_.data();
  MemoryServices services(ctx_);
  if (!d.emsAllowed || !services.EmsPresent() || services.EmsPageFrame() == 0) return false;
  if (!d.emsPreferred && CanUseXms(paragraphs)) return false;
  // Sized as without the in-place method: EMS never uses it.
  int32_t size = (int32_t{paragraphs} - layout::kResidentParas) * 16;
  uint32_t pages = static_cast<uint32_t>(std::max(size, 0) + kEmsPageBytes - 1) / kEmsPageBytes;
  return services.EmsFreePages() >= pages;
}

bool SwapKernel::CanUseXms(uint16_t paragraphs) {
  ManagerData& d = ctx_.data();
  if (d.emsPreferred && d.xmsAllowed && MemoryServices(ctx_).XmsPresent() &&
      CanUseEms(paragraphs)) {
    return false;
  }
  return XmsHolds(paragraphs);
}

bool SwapKernel::XmsHolds(uint16_t paragraphs) {
  ManagerData& d = ctx_.data();
  MemoryServices services(ctx_);
  if (!d.xmsAllowed || !services.XmsPresent()) return false;
  uint16_t total = 0, largest = 0;
  if (services.XmsQueryFree(total, largest) != 0) return false;
  int32_t start = ImageStart().segment - ctx_.Psp();
  int32_t size = std::max((int32_t{paragraphs} - start) * 16, 0);
  if (!ctx_.Option(SwapOption::InPlace)) size *= 2;
  uint32_t kb = (static_cast<uint32_t>(size) + 1023) / 1024;
  return largest >= kb;
}

bool SwapKernel::SetupSwap(pc::FarPtr end, std::string_view name1, std::string_view name2) {
  pc::Cpu& cpu = ctx_.cpu();
  uint16_t q = static_cast<uint16_t>(cpu.r.ss - ctx_.Psp());
  bool inPlace = ctx_.Option(SwapOption::InPlace);
  bool emsUsable = CanUseEms(q);
  if (emsUsable) ctx_.SetOption(SwapOption::InPlace, false);
  bool xmsUsable = !emsUsable && CanUseXms(q);

  ResidentState& s = ctx_.state();
  // The image starts further up with the in-place method.
  int64_t size = 0;
  auto sizeImage = [&] {
    size = int64_t{end.ToLinear()} - ImageStart().ToLinear();
    s.imageSize = static_cast<uint32_t>(std::max<int64_t>(size, 0));
    return size > 0;
  };
  if (!sizeImage()) return false;
  MemoryServices services(ctx_);

  auto writeOut = [&]() {
    if (InitialSwapOut()) return true;
    ReleaseMediumAfterFailedWrite();
    pc::Runtime rt = ctx_.Runtime();
    rt.WriteLine(kSwapAbortMessage);
    rt.Halt(1);
  };

  if (emsUsable) {
    uint16_t frame = services.EmsPageFrame();
    if (frame != 0) {
      uint16_t pages = static_cast<uint16_t>((s.imageSize + kEmsPageBytes - 1) / kEmsPageBytes);
      uint16_t handle = services.EmsAllocate(pages);
      if (handle != 0xFFFF) {
        s.emsMode = 1;
        s.emsFrame = frame;
        s.mediumHandle = handle;
        s.mediumSize = pages;
        ctx_.SetOption(SwapOption::Ems, true);
        SetSwapMessages(false);
        return writeOut();
      }
    }
    // Sized only up to the stack, EMS looked big enough, but the whole
    // image did not fit: on to extended memory as if there were no EMS,
    // sized for and swapped with the in-place method, then the disk with
    // the method installation chose.
    ctx_.SetOption(SwapOption::InPlace, true);
    xmsUsable = XmsHolds(q);
    if (!xmsUsable) ctx_.SetOption(SwapOption::InPlace, inPlace);
    if (!sizeImage()) return false;
  }
  if (xmsUsable) {
    uint16_t kb = static_cast<uint16_t>((s.imageSize + 1023) / 1024);
    uint16_t handle = 0;
    if (services.XmsAllocate(kb, handle) == 0) {
      s.mediumHandle = handle;
      s.mediumSize = kb;
      s.xmsEntry = pc::FarPtr(ctx_.data().xmsEntry);
      ctx_.SetOption(SwapOption::Xms, true);
      SetSwapMessages(false);
      return writeOut();
    }
  }
  // Swap messages are for the disk only, whichever medium was expected.
  if (emsUsable || xmsUsable) SetSwapMessages(true);

  if (name1.empty() || name2.empty() || name1.size() >= kSwapNameBytes ||
      name2.size() >= kSwapNameBytes) {
    return false;
  }
  std::memset(s.swapFile1, 0, kSwapNameBytes);
  std::memset(s.swapFile2, 0, kSwapNameBytes);
  std::memcpy(s.swapFile1, name1.data(), name1.size());
  std::memcpy(s.swapFile2, name2.data(), name2.size());
  char drive = name1.size() >= 2 && name1.find(':') == 1
                   ? static_cast<char>(std::toupper(static_cast<unsigned char>(name1[0])))
                   : services.CurrentDriveLetter();
  int64_t free = services.DiskFreeBytes(static_cast<uint8_t>(drive - 'A' + 1));
  bool fits = ctx_.Option(SwapOption::InPlace) ? free > size : 2 * size < free;
  s.diskMode = fits ? 1 : 0;
  if (!fits) return false;
  return writeOut();
}

bool SwapKernel::XmsMove(uint32_t length, uint16_t sourceHandle, uint32_t sourceOffset,
                         uint16_t destHandle, uint32_t destOffset) {
  ResidentState& s = ctx_.state();
  s.move.length = length + (length & 1);
  s.move.sourceHandle = sourceHandle;
  s.move.sourceOffset = sourceOffset;
  s.move.destHandle = destHandle;
  s.move.destOffset = destOffset;
  pc::FarPtr record = ctx_.StateField(offsetof(ResidentState, move));
  pc::Regs& r = ctx_.cpu().r;
  r.ax = 0x0B00;
  r.ds = record.segment;
  r.si = record.offset;
  ctx_.cpu().CallFar(s.xmsEntry);
  return r.ax == 1;
}

bool SwapKernel::WriteImageToFile(const char* name, uint16_t attributes) {
  pc::Regs& r = ctx_.cpu().r;
  ResidentState& s = ctx_.state();
  pc::FarPtr path = NameAddress(name == s.swapFile1 ? 1 : 2);
  r.ds = path.segment;
  r.dx = path.offset;
  r.cx = attributes;
  if (ctx_.Dos(0x3C00).Carry()) return false;
  s.fileHandle = r.ax;
  return TransferImageAndClose(0x4000);
}

bool SwapKernel::ReadImageFromFile(const char* name) {
  pc::Regs& r = ctx_.cpu().r;
  ResidentState& s = ctx_.state();
  pc::FarPtr path = NameAddress(name == s.swapFile1 ? 1 : 2);
  r.ds = path.segment;
  r.dx = path.offset;
  if (ctx_.Dos(0x3D00).Carry()) return false;
  s.fileHandle = r.ax;
  return TransferImageAndClose(0x3F00);
}

bool SwapKernel::TransferImageAndClose(uint16_t dosFunction) {
  pc::Regs& r = ctx_.cpu().r;
  ResidentState& s = ctx_.state();
  bool ok = true;
  pc::Linear at = ImageStart().ToLinear();
  for (s.remaining = s.imageSize; s.remaining > 0 && ok;) {
    uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(s.remaining, kFileChunkBytes));
    pc::FarPtr buffer = Normalize(at);
    r.bx = s.fileHandle;
    r.cx = n;
    r.ds = buffer.segment;
    r.dx = buffer.offset;
    ok = !ctx_.Dos(dosFunction).Carry() && r.ax == n;
    at += n;
    s.remaining = s.remaining - n;
  }
  r.bx = s.fileHandle;
  ctx_.Dos(0x3E00);
  return ok;
}

bool SwapKernel::InitialSwapOut() {
  ResidentState& s = ctx_.state();
  pc::Cpu& cpu = ctx_.cpu();
  pc::Memory& memory = ctx_.memory();
  pc::Regs& r = cpu.r;
  bool ok = false;
  if (ctx_.Option(SwapOption::Ems)) {
    r.ax = 0x4700;
    r.dx = s.mediumHandle;
    cpu.Int(0x67);
    ok = r.AH() == 0;
    if (ok) {
      pc::Linear at = ImageStart().ToLinear();
      pc::Linear frame = pc::Linear{s.emsFrame} << 4;
      s.remaining = s.imageSize;
      for (uint16_t page = 0; s.remaining > 0 && ok; ++page) {
        r.ax = 0x4400;
        r.bx = page;
        r.dx = s.mediumHandle;
        cpu.Int(0x67);
        ok = r.AH() == 0;
        if (!ok) break;
        uint32_t n = std::min<uint32_t>(s.remaining, kEmsPageBytes);
        std::memcpy(memory.Span(frame, n).data(), memory.Span(at, n).data(), n);
        SpendCopying(cpu, n);
        at += n;
        s.remaining = s.remaining - n;
      }
      r.ax = 0x4800;
      r.dx = s.mediumHandle;
      cpu.Int(0x67);
    }
  } else if (ctx_.Option(SwapOption::Xms)) {
    ok = XmsMove(s.imageSize, 0, ConventionalOffset(ImageStart().ToLinear()), s.mediumHandle, 0);
  } else {
    for (pc::FarPtr name : {NameAddress(2), NameAddress(1)}) {
      r.ds = name.segment;
      r.dx = name.offset;
      r.cx = 0;
      ctx_.Dos(0x4301);
    }
    ok = WriteImageToFile(s.swapFile1, s.swapAttributes);
  }
  if (ok) s.imageSwappedOut = 1;
  for (int v = 0; v < 256; ++v) s.savedVectorTable[v] = memory.Vector(static_cast<uint8_t>(v));
  return ok;
}

void SwapKernel::ReleaseMediumAfterFailedWrite() {
  ResidentState& s = ctx_.state();
  if (ctx_.Option(SwapOption::Ems) || ctx_.Option(SwapOption::Xms)) ReleaseMedium();
  ctx_.SetOption(SwapOption::Ems, false);
  ctx_.SetOption(SwapOption::Xms, false);
  s.emsMode = 0;
  s.diskMode = 0;
}

void SwapKernel::ReleaseMedium() {
  ResidentState& s = ctx_.state();
  pc::Cpu& cpu = ctx_.cpu();
  pc::Regs& r = cpu.r;
  if (ctx_.Option(SwapOption::Ems)) {
    r.ax = 0x4500;
    r.dx = s.mediumHandle;
    cpu.Int(0x67);
  } else if (ctx_.Option(SwapOption::Xms)) {
    r.ax = 0x0A00;
    r.dx = s.mediumHandle;
    cpu.CallFar(s.xmsEntry);
  } else if (s.diskMode) {
    for (pc::FarPtr name : {NameAddress(1), NameAddress(2)}) {
      r.ds = name.segment;
      r.dx = name.offset;
      r.cx = 0;
      ctx_.Dos(0x4301);
      r.ds = name.segment;
      r.dx = name.offset;
      ctx_.Dos(0x4100);
    }
  }
}

void SwapKernel::ExchangeVectorTable() {
  pc::Cpu& cpu = ctx_.cpu();
  pc::Memory& memory = ctx_.memory();
  ResidentState& s = ctx_.state();
  bool wasEnabled = cpu.r.InterruptsEnabled();
  cpu.Cli();
  for (int v = 0; v < 256; ++v) {
    pc::FarPtr live = memory.Vector(static_cast<uint8_t>(v));
    memory.SetVector(static_cast<uint8_t>(v), s.savedVectorTable[v]);
    s.savedVectorTable[v] = live;
  }
  if (wasEnabled) cpu.Sti();
}

void SwapKernel::PointPopupVectors() {
  pc::Memory& memory = ctx_.memory();
  memory.SetVector(0x1B, ctx_.Entry(ResidentEntry::ImmediateReturn));
  memory.SetVector(0x23, ctx_.Entry(ResidentEntry::ImmediateReturn));
  memory.SetVector(0x24, ctx_.Entry(ResidentEntry::CriticalError));
}

void SwapKernel::SwitchToEntryStack() {
  ResidentState& s = ctx_.state();
  pc::FarPtr stack = s.popups[s.selectedPopup - 1].stack;
  ctx_.cpu().r.ss = stack.segment;
  ctx_.cpu().r.sp = stack.offset;
}

// What a pop-up before going resident saves and puts back: Ctrl-Break,
// Ctrl-C, critical error and the run time's 3Fh.
constexpr uint8_t kEarlyPopupVectors[] = {0x1B, 0x23, 0x24, 0x3F};

void SwapKernel::SwapIn() {
  ResidentState& s = ctx_.state();
  pc::Cpu& cpu = ctx_.cpu();
  pc::Memory& memory = ctx_.memory();
  pc::Regs& r = cpu.r;
  if (!s.imageSwappedOut) {
    // Not resident yet: the image is where it always was.
    for (size_t i = 0; i < std::size(kEarlyPopupVectors); ++i) {
      s.earlyVectors[i] = memory.Vector(kEarlyPopupVectors[i]);
    }
    PointPopupVectors();
    SwitchToEntryStack();
    return;
  }
  if (ctx_.Option(SwapOption::Mouse)) {
    r.ax = 0x0014;
    r.cx = 0;
    r.es = 0;
    r.dx = 0;
    cpu.Int(0x33);
    s.mouseMask = r.cx;
    s.mouseHandler = pc::FarPtr{r.dx, r.es};
  }
  if (s.swapMessages) ShowStatusLine(kSwapInMessage);
  s.imageIn = 1;
  pc::Linear mcb = pc::Linear{s.mcb} << 4;
  s.savedMcbType = memory.Read8(mcb);
  s.savedMcbSize = memory.Read16(mcb + 3);
  memory.Write8(mcb, 'Z');
  memory.Write16(mcb + 3, s.blockSizeField);
  ExchangeVectorTable();
  PointPopupVectors();
  ExchangeImage();
  if (s.swapMessages) RestoreStatusLine();
  SwitchToEntryStack();
}

void SwapKernel::SwapOut() {
  ResidentState& s = ctx_.state();
  pc::Cpu& cpu = ctx_.cpu();
  pc::Memory& memory = ctx_.memory();
  pc::Regs& r = cpu.r;
  if (!s.imageSwappedOut) {
    for (size_t i = 0; i < std::size(kEarlyPopupVectors); ++i) {
      memory.SetVector(kEarlyPopupVectors[i], s.earlyVectors[i]);
    }
    return;
  }
  if (!s.imageIn) return;
  if (s.swapMessages) ShowStatusLine(kSwapOutMessage);
  PointPopupVectors();
  ExchangeImage();
  ExchangeVectorTable();
  pc::Linear mcb = pc::Linear{s.mcb} << 4;
  memory.Write8(mcb, s.savedMcbType);
  memory.Write16(mcb + 3, s.savedMcbSize);
  if (s.swapMessages) RestoreStatusLine();
  s.imageIn = 0;
  if (ctx_.Option(SwapOption::Mouse)) {
    r.ax = 0x0014;
    r.cx = s.mouseMask;
    pc::FarPtr handler = s.mouseHandler;
    r.es = handler.segment;
    r.dx = handler.offset;
    cpu.Int(0x33);
  }
}

void SwapKernel::ExchangeImage() {
  ResidentState& s = ctx_.state();
  pc::Cpu& cpu = ctx_.cpu();
  if (ctx_.Option(SwapOption::Ems)) {
    ExchangeEms();
  } else if (ctx_.Option(SwapOption::Xms)) {
    cpu.CallFar(pc::FarPtr{kInPlaceExchangeXms, InPlaceBuffer().segment});
  } else if (ctx_.Option(SwapOption::InPlace)) {
    cpu.CallFar(pc::FarPtr{kInPlaceExchangeDisk, InPlaceBuffer().segment});
  } else {
    ExchangeTwoFiles();
  }
  cpu.r.ds = s.dataSegment;
}

void SwapKernel::ExchangeEms() {
  ResidentState& s = ctx_.state();
  pc::Cpu& cpu = ctx_.cpu();
  pc::Memory& memory = ctx_.memory();
  pc::Regs& r = cpu.r;
  r.ax = 0x4700;
  r.dx = s.mediumHandle;
  cpu.Int(0x67);
  if (r.AH() != 0) FatalStop();
  pc::Linear at = ImageStart().ToLinear();
  pc::Linear frame = pc::Linear{s.emsFrame} << 4;
  s.remaining = s.imageSize;
  for (uint16_t page = 0; s.remaining > 0; ++page) {
    r.ax = 0x4400;
    r.bx = page;
    r.dx = s.mediumHandle;
    cpu.Int(0x67);
    if (r.AH() != 0) FatalStop();
    uint32_t n = std::min<uint32_t>(s.remaining, kEmsPageBytes);
    std::swap_ranges(memory.Span(at, n).begin(), memory.Span(at, n).end(),
                     memory.Span(frame, n).begin());
    SpendCopying(cpu, n);
    at += n;
    s.remaining = s.remaining - n;
  }
  r.ax = 0x4800;
  r.dx = s.mediumHandle;
  cpu.Int(0x67);
}

void SwapKernel::ExchangeInPlaceXms() {
  ResidentState& s = ctx_.state();
  pc::Memory& memory = ctx_.memory();
  pc::Linear buffer = InPlaceBuffer().ToLinear();
  pc::Linear at = ImageStart().ToLinear();
  uint32_t offset = 0;
  for (s.remaining = s.imageSize; s.remaining > 0;) {
    uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(s.remaining, kInPlaceBufferBytes));
    s.chunkBytes = n;
    std::memcpy(memory.Span(buffer, n).data(), memory.Span(at, n).data(), n);
    SpendCopying(ctx_.cpu(), n);
    if (!XmsMove(n, s.mediumHandle, offset, 0, ConventionalOffset(at))) FatalStop();
    if (!XmsMove(n, 0, ConventionalOffset(buffer), s.mediumHandle, offset)) FatalStop();
    at += n;
    offset += n;
    s.remaining = s.remaining - n;
  }
}

void SwapKernel::ExchangeInPlaceDisk() {
  ResidentState& s = ctx_.state();
  pc::Memory& memory = ctx_.memory();
  pc::Regs& r = ctx_.cpu().r;
  pc::FarPtr name = NameAddress(1);
  r.ds = name.segment;
  r.dx = name.offset;
  if (ctx_.Dos(0x3D02).Carry()) FatalStop();
  s.fileHandle = r.ax;
  pc::FarPtr buffer = InPlaceBuffer();
  pc::Linear at = ImageStart().ToLinear();
  s.inPlacePosition = 0;
  // The file holds exactly the image; a longer one never writes past it.
  for (s.remaining = s.imageSize; s.remaining > 0;) {
    uint16_t want = static_cast<uint16_t>(std::min<uint32_t>(s.remaining, kInPlaceBufferBytes));
    r.bx = s.fileHandle;
    r.cx = want;
    r.ds = buffer.segment;
    r.dx = buffer.offset;
    if (ctx_.Dos(0x3F00).Carry()) FatalStop();
    uint16_t n = r.ax;
    s.chunkBytes = n;
    if (n == 0) break;
    uint32_t position = uint32_t{s.inPlacePosition} * 16;
    r.bx = s.fileHandle;
    r.cx = static_cast<uint16_t>(position >> 16);
    r.dx = static_cast<uint16_t>(position);
    if (ctx_.Dos(0x4200).Carry()) FatalStop();
    pc::FarPtr mem = Normalize(at);
    s.chunkSegment = mem.segment;
    r.bx = s.fileHandle;
    r.cx = n;
    r.ds = mem.segment;
    r.dx = mem.offset;
    if (ctx_.Dos(0x4000).Carry() || r.ax != n) FatalStop();
    std::memcpy(memory.Span(at, n).data(), memory.Span(buffer.ToLinear(), n).data(), n);
    SpendCopying(ctx_.cpu(), n);
    s.inPlacePosition = s.inPlacePosition + kInPlaceBufferBytes / 16;
    at += kInPlaceBufferBytes;
    s.remaining = s.remaining - n;
    if (n != kInPlaceBufferBytes) break;
  }
  r.bx = s.fileHandle;
  ctx_.Dos(0x3E00);
}

void SwapKernel::ExchangeTwoFiles() {
  ResidentState& s = ctx_.state();
  pc::Regs& r = ctx_.cpu().r;
  if (!WriteImageToFile(s.swapFile2, s.swapAttributes)) FatalStop();
  if (!ReadImageFromFile(s.swapFile1)) FatalStop();
  pc::FarPtr first = NameAddress(1), second = NameAddress(2);
  r.ds = first.segment;
  r.dx = first.offset;
  r.cx = 0;
  ctx_.Dos(0x4301);
  r.ds = first.segment;
  r.dx = first.offset;
  ctx_.Dos(0x4100);
  r.ds = second.segment;
  r.dx = second.offset;
  r.cx = 0;
  ctx_.Dos(0x4301);
  r.ds = second.segment;
  r.dx = second.offset;
  r.es = first.segment;
  r.di = first.offset;
  ctx_.Dos(0x5600);
  r.ds = first.segment;
  r.dx = first.offset;
  r.cx = s.swapAttributes;
  ctx_.Dos(0x4301);
}

void SwapKernel::ShowStatusLine(std::string_view message) {
  ResidentState& s = ctx_.state();
  StatusLineSave& save = s.status;
  pc::Cpu& cpu = ctx_.cpu();
  pc::Regs& r = cpu.r;
  save.shown = 0;
  r.ax = 0x0F00;
  cpu.Int(0x10);
  uint8_t mode = r.AL() & 0x7F;
  if (mode > 3 && mode != 7) return;
  save.mode = mode;
  save.columns = std::min<uint8_t>(r.AH(), 80);
  save.page = r.BH();
  save.row = 24;
  r.ax = 0x0300;
  r.bx = static_cast<uint16_t>(save.page << 8);
  cpu.Int(0x10);
  save.cursor = r.dx;
  auto at = [&](uint8_t column) {
    r.ax = 0x0200;
    r.bx = static_cast<uint16_t>(save.page << 8);
    r.dx = static_cast<uint16_t>(save.row << 8 | column);
    cpu.Int(0x10);
  };
  auto put = [&](uint8_t ch, uint8_t attribute) {
    r.ax = static_cast<uint16_t>(0x0900 | ch);
    r.bx = static_cast<uint16_t>(save.page << 8 | attribute);
    r.cx = 1;
    cpu.Int(0x10);
  };
  for (uint8_t c = 0; c < save.columns; ++c) {
    at(c);
    r.ax = 0x0800;
    r.bx = static_cast<uint16_t>(save.page << 8);
    cpu.Int(0x10);
    save.cells[c] = r.ax;
  }
  for (uint8_t c = 0; c < save.columns; ++c) {
    at(c);
    put(' ', 0x70);
  }
  for (size_t i = 0; i < message.size() && i + 1 < save.columns; ++i) {
    at(static_cast<uint8_t>(i + 1));
    put(static_cast<uint8_t>(message[i]), 0x70);
  }
  r.ax = 0x0200;
  r.bx = static_cast<uint16_t>(save.page << 8);
  r.dx = save.cursor;
  cpu.Int(0x10);
  save.shown = 1;
}

void SwapKernel::RestoreStatusLine() {
  StatusLineSave& save = ctx_.state().status;
  if (!save.shown) return;
  pc::Cpu& cpu = ctx_.cpu();
  pc::Regs& r = cpu.r;
  for (uint8_t c = 0; c < save.columns; ++c) {
    r.ax = 0x0200;
    r.bx = static_cast<uint16_t>(save.page << 8);
    r.dx = static_cast<uint16_t>(save.row << 8 | c);
    cpu.Int(0x10);
    uint16_t cell = save.cells[c];
    r.ax = static_cast<uint16_t>(0x0900 | (cell & 0xFF));
    r.bx = static_cast<uint16_t>(save.page << 8 | cell >> 8);
    r.cx = 1;
    cpu.Int(0x10);
  }
  r.ax = 0x0200;
  r.bx = static_cast<uint16_t>(save.page << 8);
  r.dx = save.cursor;
  cpu.Int(0x10);
  save.shown = 0;
}

void SwapKernel::FatalStop() {
  ShowStatusLine(kFatalSwapMessage);
  // The processor loops in place; interrupts are still served, so only a
  // restart (Ctrl+Alt+Del) or the host stopping the machine ends it.
  ctx_.Runtime().Hang(kFatalSwapMessage);
}

}  // namespace ringpick
