#include "programs/check.h"

int main(int argc, char** argv) {
    return CheckMain(argc, argv);
}
