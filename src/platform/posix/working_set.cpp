#include "platform/working_set.h"

#include <malloc.h>

void TrimWorkingSet() {
    // Returns freed heap pages to the system; the result does not matter.
    malloc_trim(0);
}
