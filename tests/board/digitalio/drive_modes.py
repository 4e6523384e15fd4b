# Drive modes: push-pull and open drain, their read-back, and the errors around them.
import digitalio
import microcontroller
from digitalio import DriveMode

d = digitalio.DigitalInOut(microcontroller.pin.P_12)
try:
    d.drive_mode
except AttributeError as e:
    print("get AttributeError:", e)
try:
    d.drive_mode = DriveMode.OPEN_DRAIN
except AttributeError as e:
    print("set AttributeError:", e)
d.switch_to_output(True, DriveMode.OPEN_DRAIN)
print(d.drive_mode, d.value)
d.value = False
print(d.drive_mode, d.value)
d.drive_mode = DriveMode.PUSH_PULL
print(d.drive_mode, d.value)
d.switch_to_output(drive_mode=DriveMode.OPEN_DRAIN)
print(d.drive_mode, d.value)
for bad in (1, None, "OPEN_DRAIN", digitalio.Pull.UP):
    try:
        d.switch_to_output(True, bad)
    except ValueError as e:
        print("switch ValueError:", e)
    try:
        d.drive_mode = bad
    except ValueError as e:
        print("property ValueError:", e)
print("unchanged", d.drive_mode, d.value)
print(DriveMode.PUSH_PULL, DriveMode.OPEN_DRAIN)
