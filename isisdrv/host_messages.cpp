// (in progress)
#include "lumedra.h"
