# binascii: hexlify/unhexlify with separators, base64 both ways, crc32 with a running value, and
# the errors for malformed input.
import binascii

for data in (b"", b"\x00", b"\x01\xff\x7f", bytes(range(0, 256, 17)), bytearray(b"abc"), memoryview(b"xy")):
    h = binascii.hexlify(data)
    print(h, binascii.unhexlify(h) == bytes(data), binascii.b2a_base64(data))
print(binascii.hexlify(b"\x01\x02\x03", "-"), binascii.hexlify(b"\xab\xcd", b":"), binascii.hexlify(b"\x01", " "))
print(binascii.unhexlify(b"DEADbeef"), binascii.unhexlify("00ff"))

for text in (b"", b"YQ==", b"YWI=", b"YWJj", b"aGVsbG8gd29ybGQ=\n", b"AAEC/f7/", "YWJj", b"YW\nJj"):
    print(repr(text), binascii.a2b_base64(text))
print(binascii.b2a_base64(b"hello", newline=False), binascii.b2a_base64(bytes(range(60))))

# Round trips over every length up to a few blocks.
ok = True
for n in range(40):
    data = bytes((i * 37 + n) & 0xFF for i in range(n))
    ok = ok and binascii.a2b_base64(binascii.b2a_base64(data)) == data
    ok = ok and binascii.unhexlify(binascii.hexlify(data)) == data
print("round trips", ok)

for data, start in ((b"", 0), (b"hello", 0), (b"The quick brown fox jumps over the lazy dog", 0), (b"world", 907060870),
                    (bytes(256), 0), (b"a", 0xFFFFFFFF)):
    print(binascii.crc32(data, start))
# A running value gives the crc of the whole.
print(binascii.crc32(b"world", binascii.crc32(b"hello ")) == binascii.crc32(b"hello world"))

for call in (lambda: binascii.unhexlify(b"abc"), lambda: binascii.unhexlify(b"zz"), lambda: binascii.a2b_base64(b"YQ"),
             lambda: binascii.a2b_base64(b"Y"), lambda: binascii.hexlify(b"ab", "--")):
    try:
        print(call())
    except ValueError:
        print("ValueError")
for call in (lambda: binascii.hexlify("text"), lambda: binascii.crc32("text"), lambda: binascii.b2a_base64(5)):
    try:
        print(call())
    except TypeError:
        print("TypeError")
