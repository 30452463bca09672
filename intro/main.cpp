// Entry of the intro program: runs the intro sequence on the virtual PC.
#include "intro/intro.h"
#include "platform/pc.h"

using intro::introMain;

int main(int argc, char** argv) { return platform::run(argc, argv, "intro", introMain); }
