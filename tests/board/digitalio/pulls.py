# Pulls: an unconnected input follows its pull; pull is refused while an output.
import digitalio
import microcontroller
from digitalio import Pull

d = digitalio.DigitalInOut(microcontroller.pin.P_10)
for pull in (Pull.UP, Pull.DOWN, None, Pull.UP):
    d.pull = pull
    print(d.pull, d.value)
for pull in (Pull.DOWN, None, Pull.UP):
    d.switch_to_input(pull=pull)
    print(d.pull, d.value)
d.switch_to_input(Pull.DOWN)
print(d.pull, d.value)
for bad in (3, "UP", digitalio.Direction.INPUT, True):
    for action in ("switch", "property"):
        try:
            if action == "switch":
                d.switch_to_input(bad)
            else:
                d.pull = bad
        except TypeError as e:
            print(action, "TypeError:", e)
print("unchanged", d.pull)
d.direction = digitalio.Direction.OUTPUT
for action in ("get", "set"):
    try:
        if action == "get":
            d.pull
        else:
            d.pull = Pull.UP
    except AttributeError as e:
        print(action, "AttributeError:", e)
print(Pull.UP, Pull.DOWN, Pull.UP is Pull.UP, Pull.UP == Pull.DOWN)
