# busio.I2C over the emulated bus: scanning, the lock, the EEPROM at 0x50 and the IMU at 0x68.
import board
import busio
import microcontroller

P = microcontroller.pin

i2c = board.I2C()
print(i2c is board.I2C())


def attempt(label, f):
    try:
        print(label, f())
    except Exception as e:
        print(label, type(e).__name__, e)


attempt("scan unlocked", i2c.scan)
print("lock", i2c.try_lock(), i2c.try_lock())
print("scan", [hex(a) for a in i2c.scan()])
print("probe", i2c.probe(0x50), i2c.probe(0x51))

# EEPROM: a two-byte address, then the data; reading back after setting the address.
i2c.writeto(0x50, b"\x01\x00hello, eeprom")
buf = bytearray(13)
i2c.writeto_then_readfrom(0x50, b"\x01\x00", buf)
print(bytes(buf))
# A page write wraps inside its 64-byte page.
i2c.writeto(0x50, b"\x00\x3eABCD")
i2c.writeto(0x50, b"\x00\x00")
head = bytearray(2)
i2c.readfrom_into(0x50, head)
i2c.writeto(0x50, b"\x00\x3e")
tail = bytearray(2)
i2c.readfrom_into(0x50, tail)
print(bytes(tail), bytes(head))
# start/end select a part of the buffer; an empty range does no transfer at all.
big = bytearray(b"..........")
i2c.writeto(0x50, b"\x01\x00")
i2c.readfrom_into(0x50, big, start=2, end=7)
print(bytes(big))
i2c.readfrom_into(0x50, big, start=5, end=5)
i2c.readfrom_into(0x33, big, start=3, end=3)
print("empty read ok")

# The IMU: chip id, power-up by command, then +1 g on Z at the default range.
chip = bytearray(1)
i2c.writeto_then_readfrom(0x68, bytes([0x00]), chip)
print("chip id", hex(chip[0]))
data = bytearray(6)
i2c.writeto_then_readfrom(0x68, bytes([0x12]), data)
print("suspended", list(data))
i2c.writeto(0x68, bytes([0x7E, 0x11]))
i2c.writeto(0x68, bytes([0x7E, 0x15]))
pmu = bytearray(1)
i2c.writeto_then_readfrom(0x68, bytes([0x03]), pmu)
print("pmu", hex(pmu[0]))
i2c.writeto_then_readfrom(0x68, bytes([0x12]), data)
print("accel", [int.from_bytes(data[i:i + 2], "little") for i in (0, 2, 4)])
i2c.writeto(0x68, bytes([0x41, 0x0C]))
i2c.writeto_then_readfrom(0x68, bytes([0x16]), data, in_end=2)
print("accel z at 16 g", int.from_bytes(data[0:2], "little"))

attempt("nobody at 0x33", lambda: i2c.writeto(0x33, b"x"))
attempt("address", lambda: i2c.writeto(0x80, b"x"))
i2c.unlock()
attempt("write unlocked", lambda: i2c.writeto(0x50, b"\x00\x00"))

# A bus of the program's own on two free pins; its pins are claimed until deinit.
with busio.I2C(P.P_10, P.P_11, frequency=400000) as own:
    print("own lock", own.try_lock(), [hex(a) for a in own.scan()])
    attempt("pin in use", lambda: busio.I2C(P.P_10, P.P_12))
attempt("after deinit", own.scan)
attempt("same pin twice", lambda: busio.I2C(P.P_12, P.P_12))
attempt("not a pin", lambda: busio.I2C(1, P.P_12))
attempt("frequency", lambda: busio.I2C(P.P_12, P.P_13, frequency=0))
again = busio.I2C(P.P_10, P.P_11)
print("pins free again", again.try_lock())
again.deinit()
# The board's bus survives deinit.
i2c.deinit()
print("board bus", i2c.try_lock())
i2c.unlock()
