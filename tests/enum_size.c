/* The header makes tolv_fault an int whatever the compiler's enums are: this file is compiled
   with -fshort-enums, as bare-metal ARM compiles every file, and does not compile if it is not. */
#include "tolv.h"

typedef char tolv_fault_is_an_int[sizeof(tolv_fault) == sizeof(int) ? 1 : -1];
