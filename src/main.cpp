// Process entry. The desktop shell replaces this placeholder.
#include <cstdio>

int main() {
  std::puts("Zentrope: the desktop shell is not built yet.");
  return 0;
}
