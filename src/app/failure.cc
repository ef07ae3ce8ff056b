#include "app/failure.h"

#include <cstdio>
#include <cstring>

int reportFailure(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "Error: %s\n", message.c_str());
  return 1;
}

int reportFileFailure(const char* action, const std::string& path, int error) {
  return reportFailure(std::string("cannot ") + action + " '" + path +
                       "': " + std::strerror(error));
}
