// Includes one header, named by the build (QTB_PROBE_HEADER), as a source of another target would
// (tests/includes/CMakeLists.txt).
#include QTB_PROBE_HEADER
