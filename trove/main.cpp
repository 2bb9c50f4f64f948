// trove: moves messages between IBM MQ queues and files.
#include "frame/entry.h"

int main(int argc, char** argv) {
  // The status is an MQ reason number; the shell sees its low byte.
  return RunTrove(argc, argv) & 0xFF;
}
