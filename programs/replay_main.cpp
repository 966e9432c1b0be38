#include "programs/replay.h"

int main(int argc, char** argv) {
    return ReplayMain(argc, argv);
}
