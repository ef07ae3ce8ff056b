// The binary is the library plus this entry point.
#include "app/app.h"
#include "io/packet_reader.h"

int main(int argc, char** argv) {
  return runVantrel(argc, argv, blockSizeFromEnvironment());
}
