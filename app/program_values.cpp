#include "app/program_values.h"

namespace zel {

WorkerClass workerClass = nullptr;
int serviceLevel = 0;
bool clearsMeasurements = false;

} // namespace zel
