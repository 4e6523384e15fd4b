# After deinit every member raises the deinitialised error; deinit itself may be repeated.
import digitalio
import microcontroller

d = digitalio.DigitalInOut(microcontroller.pin.P_20)
d.deinit()
d.deinit()
members = [
    ("value", lambda: d.value),
    ("set value", lambda: setattr(d, "value", True)),
    ("direction", lambda: d.direction),
    ("set direction", lambda: setattr(d, "direction", digitalio.Direction.OUTPUT)),
    ("pull", lambda: d.pull),
    ("set pull", lambda: setattr(d, "pull", None)),
    ("drive_mode", lambda: d.drive_mode),
    ("set drive_mode", lambda: setattr(d, "drive_mode", digitalio.DriveMode.PUSH_PULL)),
    ("switch_to_output", lambda: d.switch_to_output()),
    ("switch_to_input", lambda: d.switch_to_input()),
    ("__enter__", lambda: d.__enter__()),
]
for name, action in members:
    try:
        action()
        print(name, "did not raise")
    except ValueError as e:
        print(name, "ValueError:", e)
with digitalio.DigitalInOut(microcontroller.pin.P_20) as e:
    pass
try:
    e.value
except ValueError as err:
    print("after with:", err)
e.__exit__(None, None, None)
print("exit again is harmless")
