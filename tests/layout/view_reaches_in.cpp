// A view that reaches into the core's insides: it must not compile, as the core's own headers are
// not on a view's include path.
#include "simd/dispatch.h"
