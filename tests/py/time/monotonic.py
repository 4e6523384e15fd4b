# Monotonic time and sleeping: float seconds and integer nanoseconds from the same clock, sleeps that
# last at least their time, and the sleep argument rules.
import time

t0, n0 = time.monotonic(), time.monotonic_ns()
print(type(t0).__name__, type(n0).__name__, t0 >= 0, n0 >= 0)
# the two views agree to within the float's resolution and the time between the calls
print(abs(n0 / 1e9 - t0) < 0.05)

last = time.monotonic_ns()
steady = True
for _ in range(1000):
    now = time.monotonic_ns()
    steady = steady and now >= last
    last = now
print("never goes back:", steady)

for seconds in (0.05, 0.02, 0.001, 0, 1 / 64):
    start = time.monotonic_ns()
    time.sleep(seconds)
    took = time.monotonic_ns() - start
    print(seconds, took >= seconds * 1e9 - 1e6)

# The delay is seconds * 1000 + 0.5 truncated: -0.001 rounds to 0 ms, -0.002 is negative.
print(time.sleep(-0.001))
for bad in (-0.002, -1, -1e30):
    try:
        time.sleep(bad)
    except ValueError as e:
        print("ValueError", e)
for bad in ("1", None):
    try:
        time.sleep(bad)
    except TypeError as e:
        print("TypeError", e)
print(time.time() >= 946684800, type(time.time()).__name__, type(time.localtime()).__name__)
