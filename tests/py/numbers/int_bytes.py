# int.to_bytes and int.from_bytes in both byte orders, signed and unsigned. The expected output is
# what python3 prints for the same program.
for v in [0, 1, 255, 256, 0x1234, 2**31, 2**64 - 1, 2**70 + 3]:
    for n in [9, 12]:
        b = v.to_bytes(n, "big")
        l = v.to_bytes(n, "little")
        print(v, b, l, int.from_bytes(b, "big"), int.from_bytes(l, "little"))
for v in [-1, -128, -129, -(2**63), -(2**70) + 5]:
    b = v.to_bytes(10, "big", signed=True)
    print(v, b, int.from_bytes(b, "big", signed=True), int.from_bytes(b, "big"))
print((-1).to_bytes(2, "little", signed=True))
print(int.from_bytes(b"\x01\x00", "little"), int.from_bytes(b"\x01\x00", "big"))
print((65).to_bytes(), (1024).bit_length(), (-(2**40)).bit_length(), (0).bit_length())
for code in ["(256).to_bytes(1, 'big')", "(-1).to_bytes(1, 'big')", "(2**64).to_bytes(8, 'little')",
             "(128).to_bytes(1, 'big', signed=True)", "int.from_bytes(b'\\x01', 'middle')"]:
    try:
        eval(code)
    except OverflowError:
        print(code, "OverflowError")
    except ValueError:
        print(code, "ValueError")
