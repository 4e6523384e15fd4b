# Wrong argument types and counts give clear errors, never a crash.
import board
import digitalio
import microcontroller

cases = [
    ("int pin", lambda: digitalio.DigitalInOut(5)),
    ("str pin", lambda: digitalio.DigitalInOut("P_05")),
    ("None pin", lambda: digitalio.DigitalInOut(None)),
    ("no pin", lambda: digitalio.DigitalInOut()),
    ("two pins", lambda: digitalio.DigitalInOut(board.LED, board.LED)),
    ("keyword pin", lambda: digitalio.DigitalInOut(pin=board.LED)),
    ("a DigitalInOut", lambda: digitalio.DigitalInOut(digitalio.DigitalInOut(microcontroller.pin.P_01))),
    ("the pin module", lambda: digitalio.DigitalInOut(microcontroller.pin)),
    ("Pin()", lambda: microcontroller.Pin()),
]
for name, action in cases:
    try:
        action()
        print(name, "did not raise")
    except (TypeError, ValueError) as e:
        print(name, type(e).__name__ + ":", e)

d = digitalio.DigitalInOut(microcontroller.pin.P_02)
for name, action in [
    ("direction 1", lambda: setattr(d, "direction", 1)),
    ("direction None", lambda: setattr(d, "direction", None)),
    ("direction Pull", lambda: setattr(d, "direction", digitalio.Pull.UP)),
    ("unknown keyword", lambda: d.switch_to_output(level=1)),
    ("too many", lambda: d.switch_to_output(True, digitalio.DriveMode.PUSH_PULL, 3)),
    ("switch_to_input keyword", lambda: d.switch_to_input(pull=digitalio.Pull.UP, extra=1)),
]:
    try:
        action()
        print(name, "did not raise")
    except (TypeError, ValueError) as e:
        print(name, type(e).__name__ + ":", e)
print("still usable", d.direction, d.value)
