/* tolv_fault_text() as a C program calls it: with any int, which C lets a tolv_fault hold. */
#include "tolv.h"

const char *fault_text_of(int value) { return tolv_fault_text((tolv_fault)value); }
