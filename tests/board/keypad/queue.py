# The queue of a scanner: empty reads, overflow past max_events, clear, get_into, and keys held at
# construction that report only after reset().
import keypad
import microcontroller
from microcontroller import pin

# Unconnected pins without pulls read low: with value_when_pressed False all three keys are held.
keys = keypad.Keys((pin.P_01, pin.P_02, pin.P_03), value_when_pressed=False, pull=False, max_events=2)
q = keys.events
print(type(q).__name__, len(q), bool(q), q.get(), q.overflowed, keys.key_count)
e = keypad.Event(9, False, 42)
print(q.get_into(e), e, e.timestamp)
keys.reset()
print(len(q), bool(q), q.overflowed)
first = q.get()
second = keypad.Event()
print(first, q.get_into(second), second, first.timestamp == second.timestamp)
print(q.get(), len(q), q.overflowed)
q.clear()
print(len(q), q.overflowed)
keys.reset()
print(len(q), q.overflowed)
q.clear()
print(len(q), q.overflowed, q.get())
for bad in (None, 3, q):
    try:
        q.get_into(bad)
    except TypeError as err:
        print("TypeError:", err)
keys.deinit()
print("scanner deinit keeps the queue readable:", len(q))
