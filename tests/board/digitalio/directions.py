# Direction and value: an output reports what was written and drives the line; an input reads it.
import digitalio
import microcontroller
from digitalio import Direction, DriveMode

d = digitalio.DigitalInOut(microcontroller.pin.P_03)
print(d.direction, d.value)
try:
    d.value = 1
except AttributeError as e:
    print("AttributeError:", e)
d.direction = Direction.OUTPUT
print(d.direction, d.value, d.drive_mode)
for v in (1, 0, "x", "", [1], None, True):
    d.value = v
    print(repr(v), d.value)
d.switch_to_output(value=True)
print(d.direction, d.value)
d.switch_to_output()
print(d.value, d.drive_mode)
d.direction = Direction.INPUT
print(d.direction, d.pull)
d.switch_to_output(True, DriveMode.PUSH_PULL)
d.switch_to_input()
print(d.direction, d.pull)
print(Direction.INPUT is Direction.INPUT, Direction.INPUT == Direction.OUTPUT)
print(type(Direction.INPUT).__name__, Direction.OUTPUT)

# A second pin reads what the first drives only through the host's wiring; alone it floats low.
reader = digitalio.DigitalInOut(microcontroller.pin.P_04)
print("floating", reader.value)
