// The whole program: start-up, the console on standard input and output, and
// once the input has ended, the wait for every countdown to run out.
#pragma once

int DoorlockMain(int argc, char** argv);
