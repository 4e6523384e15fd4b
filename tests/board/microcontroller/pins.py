# Pins print under their board name when they have one, else under microcontroller.pin; the board
# module lists its entries in a fixed order.
import board
import microcontroller

print(repr(board.LED), repr(board.LED0), str(board.GREEN_LED))
print(repr(microcontroller.pin.P_00), repr(microcontroller.pin.P_07), microcontroller.pin.P_31)
names = list(microcontroller.pin.__dict__)
print(len(names), names[0], names[1], names[-1], names == sorted(names))
print(all(type(getattr(microcontroller.pin, n)) is microcontroller.Pin for n in names))
print(board.LED is microcontroller.pin.P_00, board.LED == microcontroller.pin.P_01)
print(list(board.__dict__))
print(board.__name__, board.board_id, board.NETWORK, board.DISPLAY)
for bus in (board.I2C, board.SPI, board.UART, board.I2SOUT):
    try:
        print(type(bus()).__name__, bus() is bus())
    except ValueError as e:
        print("ValueError:", e)
print(type(microcontroller.pin.P_04).__name__, isinstance(board.LED, microcontroller.Pin))
print({microcontroller.pin.P_01: "a", board.LED: "b"}[microcontroller.pin.P_00])
