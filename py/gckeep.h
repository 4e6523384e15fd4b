// Keeping an object visible to the collector while only a pointer into it is in use.
#pragma once

// The collector takes only pointers to the start of an allocation for references. Code that works
// through a pointer into an object (an int's digits, say) while it may allocate must keep the
// object's own pointer too, or an optimising compiler may let it go and the collection that the
// allocation runs frees the object under that inner pointer. A call of qk_gc_keep(obj) after the
// last such use makes obj's pointer live (in a register or on the stack, both of which the
// collector scans) up to there, at no cost.
static inline void qk_gc_keep(const void *obj) {
    __asm__ volatile("" : : "g"(obj) : "memory");
}
