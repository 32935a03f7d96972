// Entry of the modem program; it takes no arguments.
#include "main/orbinode_main.h"

int main() { return orbinode_main(); }
