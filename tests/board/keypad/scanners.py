# Construction checks of the four scanners, their key counts, key numbering, context managers and
# deinit, and that their pins are claimed and given back.
import digitalio
import keypad
import keypad_demux
from microcontroller import pin

km = keypad.KeyMatrix((pin.P_01, pin.P_02, pin.P_03), (pin.P_04, pin.P_05, pin.P_06, pin.P_07))
print(km.key_count, km.key_number_to_row_column(7), km.row_column_to_key_number(2, 3))
for name, action in [
    ("row 3", lambda: km.row_column_to_key_number(3, 0)),
    ("column -1", lambda: km.row_column_to_key_number(0, -1)),
    ("key 12", lambda: km.key_number_to_row_column(12)),
]:
    try:
        action()
    except ValueError as err:
        print(name, "ValueError:", err)
try:
    digitalio.DigitalInOut(pin.P_05)
except ValueError as err:
    print("claimed:", err)
km.deinit()
km.deinit()
print("released", digitalio.DigitalInOut(pin.P_05).direction)
for name, action in [
    ("events", lambda: km.events),
    ("key_count", lambda: km.key_count),
    ("reset", lambda: km.reset()),
    ("convert", lambda: km.key_number_to_row_column(0)),
]:
    try:
        action()
    except ValueError as err:
        print(name, "ValueError:", err)

with keypad.ShiftRegisterKeys(clock=pin.P_10, data=(pin.P_11, pin.P_12), latch=pin.P_13, key_count=(4, 8),
                              value_when_pressed=True) as sr:
    print(sr.key_count, len(sr.events))
with keypad.ShiftRegisterKeys(clock=pin.P_10, data=pin.P_11, latch=pin.P_13, key_count=5,
                              value_when_pressed=False) as sr:
    print(sr.key_count)
print("after with", digitalio.DigitalInOut(pin.P_10).direction)

dm = keypad_demux.DemuxKeyMatrix((pin.P_20, pin.P_21), (pin.P_22, pin.P_23, pin.P_24))
print(dm.key_count, dm.key_number_to_row_column(5), dm.row_column_to_key_number(3, 2))
dm.deinit()
dt = keypad_demux.DemuxKeyMatrix((pin.P_20, pin.P_21), (pin.P_22, pin.P_23, pin.P_24), transpose=True)
print(dt.key_count, dt.key_number_to_row_column(5), dt.row_column_to_key_number(2, 3))
dt.deinit()
k = keypad.Keys([pin.P_25], value_when_pressed=True, interval=0, debounce_threshold=127, max_events=1)
print(k.key_count)
k.deinit()
