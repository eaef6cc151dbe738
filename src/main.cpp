#include "frontend/driver.h"

int main(int argc, char** argv) { return mirel::run_program(argc, argv); }
