// orvanta Bedrock: the desktop program.
#include "orv/shell/run.h"

int main(int argc, char** argv) { orv::shell::run(argc, argv); }
