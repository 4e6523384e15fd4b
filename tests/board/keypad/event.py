# Events compare by key and kind, hash as key + 32768 * pressed, and print their kind.
from keypad import Event

print(Event(3, True, 100) == Event(3, True, 200), Event(3, True) == Event(3, False), Event(3) == Event(4))
print(Event(3) == 3, Event(3) != Event(3, False))
print(hash(Event(5, True)), hash(Event(5, False)), hash(Event()))
e = Event(7, False, 1234)
print(e, Event(), e.key_number, e.pressed, e.released, e.timestamp)
print(Event(key_number=2, pressed=False).released, Event(timestamp=-5).timestamp)
now = Event().timestamp
print(type(now).__name__, 0 <= now < 2 ** 29)
print(len({Event(1): "a", Event(1, True, 9): "b", Event(1, False): "c"}))
for name, make in [
    ("negative key", lambda: Event(-1)),
    ("float timestamp", lambda: Event(1, True, 1.5)),
    ("str timestamp", lambda: Event(1, True, "now")),
    ("str key", lambda: Event("1")),
    ("too many", lambda: Event(1, True, 2, 3)),
    ("unknown keyword", lambda: Event(key=1)),
]:
    try:
        make()
        print(name, "did not raise")
    except (TypeError, ValueError) as err:
        print(name, type(err).__name__ + ":", err)
try:
    e.key_number = 3
except AttributeError as err:
    print("AttributeError:", err)
