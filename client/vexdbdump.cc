// Placeholder run sequence; replaced by the dump driver.
#include <cstdio>
int vexdbdump_main(int, char **) {
  std::puts("vexdbdump: not built yet");
  return 1;
}
