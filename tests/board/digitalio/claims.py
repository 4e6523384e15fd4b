# A pin has one user at a time: a second claim fails with the pin's name, deinit and the end of a
# with block give it back.
import board
import digitalio
import microcontroller

led = digitalio.DigitalInOut(board.LED)
for pin in (board.LED, board.GREEN_LED, board.LED0, microcontroller.pin.P_00):
    try:
        digitalio.DigitalInOut(pin)
    except ValueError as e:
        print("ValueError:", e)
led.deinit()
again = digitalio.DigitalInOut(board.LED)
print("claimed again", again.direction)
again.deinit()

with digitalio.DigitalInOut(microcontroller.pin.P_05) as p:
    try:
        digitalio.DigitalInOut(microcontroller.pin.P_05)
    except ValueError as e:
        print("ValueError:", e)
second = digitalio.DigitalInOut(microcontroller.pin.P_05)
print("after with", second.value)
second.deinit()

# All 32 pins at once, then one more claim of any of them fails.
held = [digitalio.DigitalInOut(getattr(microcontroller.pin, "P_%02d" % i)) for i in range(32)]
try:
    digitalio.DigitalInOut(microcontroller.pin.P_31)
except ValueError as e:
    print("ValueError:", e)
for d in held:
    d.deinit()
print("all released", digitalio.DigitalInOut(microcontroller.pin.P_31).direction)
