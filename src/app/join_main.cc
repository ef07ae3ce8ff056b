// vantrel-join is the library plus this entry point.
#include "app/join.h"
#include "io/packet_reader.h"

int main(int argc, char** argv) {
  return runJoin(argc, argv, blockSizeFromEnvironment());
}
