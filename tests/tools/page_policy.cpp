// Writes the app page's Content-Security-Policy, exactly as the shell sends it, to the file
// named by the only argument: the page's browser tests serve the page under it.
#include <cstdio>
#include <string>

#include "desktop/desktop.hpp"
#include "util/fs.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
    return 2;
  }
  if (auto w = zt::write_file_atomic(argv[1], zt::app_page_content_security_policy() + "\n"); !w) {
    std::fprintf(stderr, "Could not write %s: %s\n", argv[1], w.error().c_str());
    return 1;
  }
  return 0;
}
