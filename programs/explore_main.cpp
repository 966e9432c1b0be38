#include "programs/explore.h"

int main(int argc, char** argv) {
    return ExploreMain(argc, argv);
}
