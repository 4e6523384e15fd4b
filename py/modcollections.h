// The `collections` module's types: deque (py/objdeque.cpp), named tuples (py/objnamedtuple.h) and
// OrderedDict (the dictionary type's ordered variant).
#pragma once

#include "py/obj.h"

extern const qk_obj_type_t qk_type_deque;
