// Former name of py/objtype.h, kept while files still include it.
#pragma once

#include "py/objtype.h"
