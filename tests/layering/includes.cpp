// Compiled against one layer with one of the project's headers (LAYERING_HEADER): the layering cases
// in CMakeLists.txt expect it to be found where the layer may use it and missing where it may not.
#include LAYERING_HEADER
