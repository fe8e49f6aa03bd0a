/*
 * Defaults of a normal run, before start-up applies the configuration.
 */
#include "app/program_values.h"

namespace zel {

int serviceLevel = 0;
bool clearsMeasurements = false;
bool checkClass = true;

} // namespace zel
