// A libtolv source that reaches into the tools' part of the core: it must not compile, as libtolv's
// objects have only their own folder (and the C++ face) on their include path.
#include "source/source_reader.h"
