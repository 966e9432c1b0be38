#include "programs/doorlock.h"

int main(int argc, char** argv) {
    return DoorlockMain(argc, argv);
}
