// Entry of the robot program.
#include "main/robot_main.h"

int main() { return qxrobot::robot_main(); }
