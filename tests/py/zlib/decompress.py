# zlib.decompress over zlib, raw deflate and gzip streams, and the errors for damaged input.
import zlib

# Streams made by the host's zlib: "hello hello hello" as
# zlib (wbits 15), raw deflate (-15) and gzip (31), then 1000 zero bytes, a repeated text and
# nothing, as zlib.
samples = [
    (b'x\xda\xcbH\xcd\xc9\xc9W\xc8@\x90\x00:.\x06}', 15),
    (b'\xcbH\xcd\xc9\xc9W\xc8@\x90\x00', -15),
    (b'\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xcbH\xcd\xc9\xc9W\xc8@\x90\x00\x80\x88\xf9\xe5\x11\x00\x00\x00', 31),
    (b'x\xdac`\x18\x05\xa3`\x14\x0cw\x00\x00\x03\xe8\x00\x01', 15),
    (b'x\xda\x0b\xc9HU(,\xcdL\xceVH*\xca/\xcfSH\xcb\xafP\xc8*\xcd-(V\xc8/K-R(\x01J\xe7$VU*\xa4\xe4\xa7\xeb)\x84\x8c*\x1eU<\xaa\x98\xda\x8a\x01G\xa5C\x1c', 15),
    (b'x\xda\x03\x00\x00\x00\x00\x01', 15),
]
for data, wbits in samples:
    out = zlib.decompress(data, wbits)
    print(wbits, len(out), out[:20])
print(zlib.decompress(samples[0][0]))

# Damaged streams: a flipped byte, a cut end, trailing nothing, the wrong wbits, not zlib at all.
good = samples[0][0]
for bad, wbits in ((good[:5] + b"\xff" + good[6:], 15), (good[:-4], 15), (good[:8], 15), (good, -15),
                   (b"not compressed", 15), (b"", 15), (samples[2][0], 15)):
    try:
        print(zlib.decompress(bad, wbits))
    except (zlib.error, ValueError, OSError):
        print("error")
for call in (lambda: zlib.decompress("text"), lambda: zlib.decompress(None)):
    try:
        call()
    except TypeError:
        print("TypeError")
