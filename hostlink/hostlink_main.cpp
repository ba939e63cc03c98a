// Entry of the PC link tool.
#include "hostlink/hostlink.h"

int main() { return HostlinkMain(); }
