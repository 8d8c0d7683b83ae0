#include <cstdio>

int main() {
  std::puts("ringpick-pc: the simulated PC is being assembled.");
  return 0;
}
