# With the heap full, raising still works: an exception with a message is still raised (its text may
# be lost), tracebacks may be shorter, and the program recovers once memory is released.
# stress: heap 256K


def fill():
    # A chain of small tuples until the heap gives out.
    head = None
    try:
        while True:
            head = (head, 0)
    except MemoryError:
        pass
    return head


def raise_value_error():
    raise ValueError("a message that may not fit")


# Every global exists before the heap fills: a new name would need room in the globals dict.
full_heap_result = alloc_result = e = x = held = None
held = fill()
try:
    raise_value_error()
except ValueError as e:
    full_heap_result = "ValueError raised"
except MemoryError:
    full_heap_result = "MemoryError instead"

try:
    [x for x in range(100)]
except MemoryError:
    alloc_result = "still full"

held = None
print(full_heap_result)
print(alloc_result)

# The heap is usable again.
print(len([x for x in range(1000)]))
try:
    raise_value_error()
except ValueError as e:
    print("message back:", e)
