# hashlib: sha1, sha256 and md5 digests, incremental updates, and the errors for bad input.
import hashlib

vectors = [b"", b"abc", b"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", b"a" * 1000, bytes(range(256))]
for name in ("sha1", "sha256", "md5"):
    ctor = getattr(hashlib, name)
    for v in vectors:
        h = ctor(v)
        print(name, len(v), h.hexdigest(), h.digest() == bytes.fromhex(h.hexdigest()))
    # Updates in pieces give the digest of the whole; digest() may be asked more than once.
    h = ctor()
    for i in range(0, 256, 7):
        h.update(bytes(range(256))[i:i + 7])
    d1 = h.digest()
    print(name, d1 == ctor(bytes(range(256))).digest(), d1 == h.digest(), len(d1))
    h = ctor(bytearray(b"ab"))
    h.update(memoryview(b"c"))
    print(name, h.digest() == ctor(b"abc").digest())

for call in (lambda: hashlib.sha256("text"), lambda: hashlib.sha1().update("x"), lambda: hashlib.md5(5)):
    try:
        call()
    except TypeError:
        print("TypeError")
