#include "resident/memory_services.h"

#include <cstring>

namespace ringpick {

bool MemoryServices::EmsPresent() {
  pc::Memory& memory = ctx_.memory();
  pc::FarPtr vector = memory.Vector(0x67);
  if (vector.IsNull() || memory.Read8(vector) == 0xCF) return false;

  ManagerData& data = ctx_.data();
  std::memcpy(data.deviceName, "EMMXXXX0", 9);
  pc::FarPtr name = pc::FarPtr(ctx_.state().managerData).Plus(offsetof(ManagerData, deviceName));
  pc::Regs& r = ctx_.cpu().r;
  r.ds = name.segment;
  r.dx = name.offset;
  if (ctx_.Dos(0x3D02).Carry()) return false;
  uint16_t handle = r.ax;

  bool ok = true;
  r.bx = handle;
  if (ctx_.Dos(0x4400).Carry() || (r.dx & 0x0080) == 0) ok = false;
  if (ok) {
    r.bx = handle;
    if (ctx_.Dos(0x4407).Carry() || r.AL() == 0) ok = false;
  }
  const ResidentState& s = ctx_.state();
  if (ok && (s.dosMajor > 3 || (s.dosMajor == 3 && s.dosMinor >= 10))) {
    r.bx = handle;
    if (!ctx_.Dos(0x440A).Carry() && (r.dx & 0x8000) != 0) ok = false;
  }
  r.bx = handle;
  ctx_.Dos(0x3E00);
  return ok;
}

uint16_t MemoryServices::EmsFreePages() {
  pc::Regs& r = ctx_.cpu().r;
  r.ax = 0x4200;
  ctx_.cpu().Int(0x67);
  return r.AH() == 0 ? r.bx : 0xFFFF;
}

uint16_t MemoryServices::EmsPageFrame() {
  pc::Regs& r = ctx_.cpu().r;
  r.ax = 0x4100;
  ctx_.cpu().Int(0x67);
  return r.AH() == 0 ? r.bx : 0;
}

uint16_t MemoryServices::EmsAllocate(uint16_t pages) {
  pc::Regs& r = ctx_.cpu().r;
  r.ax = 0x4300;
  r.bx = pages;
  ctx_.cpu().Int(0x67);
  return r.AH() == 0 ? r.dx : 0xFFFF;
}

void MemoryServices::XmsDetect() {
  pc::Regs& r = ctx_.cpu().r;
  ManagerData& data = ctx_.data();
  data.xmsEntry = pc::FarPtr{};
  r.ax = 0x4300;
  ctx_.cpu().Int(0x2F);
  if (r.AL() != 0x80) return;
  r.ax = 0x4310;
  ctx_.cpu().Int(0x2F);
  data.xmsEntry = pc::FarPtr{r.bx, r.es};
}

bool MemoryServices::XmsPresent() {
  return !ctx_.data().xmsEntry.IsNull();
}

uint8_t MemoryServices::XmsQueryFree(uint16_t& totalKb, uint16_t& largestKb) {
  pc::Regs& r = ctx_.cpu().r;
  r.ax = 0x0800;
  r.bx = 0;
  ctx_.cpu().CallFar(ctx_.data().xmsEntry);
  if (r.ax == 0) return r.BL();
  largestKb = r.ax;
  totalKb = r.dx;
  return 0;
}

uint8_t MemoryServices::XmsAllocate(uint16_t kb, uint16_t& handle) {
  pc::Regs& r = ctx_.cpu().r;
  r.ax = 0x0900;
  r.dx = kb;
  r.bx = 0;
  ctx_.cpu().CallFar(ctx_.data().xmsEntry);
  if (r.ax != 1) return r.BL() ? r.BL() : 0xFF;
  handle = r.dx;
  return 0;
}

char MemoryServices::CurrentDriveLetter() {
  return static_cast<char>('A' + ctx_.Dos(0x1900).AL());
}

int32_t MemoryServices::DiskFreeBytes(uint8_t drive) {
  pc::Regs& r = ctx_.cpu().r;
  r.dx = drive;
  ctx_.Dos(0x3600);
  if (r.ax == 0xFFFF) return -1;
  // The cluster size is taken as a 16-bit product, as DOS programs did.
  uint16_t clusterBytes = static_cast<uint16_t>(r.ax * r.cx);
  return static_cast<int32_t>(uint32_t{clusterBytes} * r.bx);
}

bool MemoryServices::NetWareLoggedIn() {
  ResidentState& s = ctx_.state();
  const uint8_t request[3] = {0x01, 0x00, 0x46};
  std::memcpy(s.netRequest, request, 3);
  s.netReply[0] = 0x05;
  s.netReply[1] = 0x00;
  std::memset(s.netReply + 3, 0, 4);
  pc::FarPtr req = ctx_.StateField(offsetof(ResidentState, netRequest));
  pc::FarPtr rep = ctx_.StateField(offsetof(ResidentState, netReply));
  pc::Regs& r = ctx_.cpu().r;
  r.ds = req.segment;
  r.si = req.offset;
  r.es = rep.segment;
  r.di = rep.offset;
  uint8_t al = ctx_.Dos(0xE300).AL();
  uint32_t id = 0;
  for (int i = 3; i < 7; ++i) id |= s.netReply[i];
  return al == 0 && id != 0;
}

}  // namespace ringpick
