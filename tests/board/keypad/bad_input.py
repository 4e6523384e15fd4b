# Bad arguments to the scanners give the validators' errors and leave no pin claimed.
import digitalio
import keypad
import keypad_demux
from microcontroller import pin

held = digitalio.DigitalInOut(pin.P_09)
cases = [
    ("pins not pins", lambda: keypad.Keys((1, 2), value_when_pressed=False)),
    ("pin not a sequence", lambda: keypad.Keys(pin.P_01, value_when_pressed=False)),
    ("no value_when_pressed", lambda: keypad.Keys((pin.P_01,))),
    ("positional value_when_pressed", lambda: keypad.Keys((pin.P_01,), False)),
    ("duplicate pins", lambda: keypad.Keys((pin.P_01, pin.P_02, pin.P_01), value_when_pressed=False)),
    ("pin in use", lambda: keypad.Keys((pin.P_01, pin.P_09), value_when_pressed=False)),
    ("negative interval", lambda: keypad.Keys((pin.P_01,), value_when_pressed=False, interval=-0.1)),
    ("str interval", lambda: keypad.Keys((pin.P_01,), value_when_pressed=False, interval="fast")),
    ("max_events 0", lambda: keypad.Keys((pin.P_01,), value_when_pressed=False, max_events=0)),
    ("debounce 0", lambda: keypad.Keys((pin.P_01,), value_when_pressed=False, debounce_threshold=0)),
    ("debounce 128", lambda: keypad.Keys((pin.P_01,), value_when_pressed=False, debounce_threshold=128)),
    ("matrix shared pin", lambda: keypad.KeyMatrix((pin.P_01, pin.P_02), (pin.P_03, pin.P_02))),
    ("matrix duplicate row", lambda: keypad.KeyMatrix((pin.P_01, pin.P_01), (pin.P_03,))),
    ("matrix no columns", lambda: keypad.KeyMatrix((pin.P_01,), ())),
    ("demux shared pin", lambda: keypad_demux.DemuxKeyMatrix((pin.P_01, pin.P_02), (pin.P_02,))),
    ("shift counts mismatch", lambda: keypad.ShiftRegisterKeys(clock=pin.P_01, data=(pin.P_02, pin.P_03),
                                                               latch=pin.P_04, key_count=8,
                                                               value_when_pressed=True)),
    ("shift count 0", lambda: keypad.ShiftRegisterKeys(clock=pin.P_01, data=pin.P_02, latch=pin.P_04,
                                                       key_count=0, value_when_pressed=True)),
    ("shift clock in use", lambda: keypad.ShiftRegisterKeys(clock=pin.P_09, data=pin.P_02, latch=pin.P_04,
                                                            key_count=8, value_when_pressed=True)),
    ("shift positional", lambda: keypad.ShiftRegisterKeys(pin.P_01, pin.P_02, pin.P_04, 8, True)),
]
for name, make in cases:
    try:
        make()
        print(name, "did not raise")
    except (TypeError, ValueError) as err:
        print(name, type(err).__name__ + ":", err)
# Nothing was left claimed by the failures.
for p in (pin.P_01, pin.P_02, pin.P_03, pin.P_04):
    digitalio.DigitalInOut(p).deinit()
print("pins free")
