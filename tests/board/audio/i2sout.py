# board.I2SOUT(): one output for the whole board; samples play in real time and end by themselves.
import array
import time

import audiobusio
import audiocore
import board
import synthio


def wait_done(out, limit=3):
    start = time.monotonic()
    while out.playing and time.monotonic() - start < limit:
        time.sleep(0.01)
    return time.monotonic() - start


out = board.I2SOUT()
print(type(out).__name__, out is board.I2SOUT(), out.playing, out.paused)

s = synthio.Synthesizer(sample_rate=8000)
out.play(s)
s.press(60)
print("synth playing", out.playing)
out.pause()
print("paused", out.paused, out.playing)
out.resume()
print("resumed", out.paused)
time.sleep(0.05)
out.stop()
print("stopped", out.playing, out.paused)
try:
    out.pause()
except RuntimeError as e:
    print("RuntimeError", e)

# A tenth of a second of samples takes about that long, then the output stops by itself.
raw = audiocore.RawSample(array.array("h", [1000, -1000] * 400), sample_rate=8000)
out.play(raw)
took = wait_done(out)
print("raw done", not out.playing, 0.08 <= took < 1)

# An 8-bit stereo sample at another rate plays too.
raw8 = audiocore.RawSample(bytearray([128, 200] * 1600), channel_count=2, sample_rate=16000)
out.play(raw8)
took = wait_done(out)
print("raw8 done", not out.playing, 0.08 <= took < 1)

# A MIDI track ends after its last event: 10 ticks at 100 a second.
track = synthio.MidiTrack(b"\x00\x90\x3c\x64\x0a\x80\x3c\x00", tempo=100, sample_rate=8000)
out.play(track)
took = wait_done(out)
print("track done", not out.playing, 0.08 <= took < 1)

# Looping keeps a short sample going until stopped.
out.play(raw, loop=True)
time.sleep(0.3)
print("looping", out.playing)
out.stop()

# The output keeps the sample it plays from the collector.
import gc


def start_unnamed():
    # No name refers to the synthesizer once this returns.
    out.play(synthio.Synthesizer(sample_rate=8000, channel_count=2))


start_unnamed()
print("garbage", len([bytearray(64) for i in range(50)]))
gc.collect()
time.sleep(0.05)
print("kept", out.playing)
out.stop()

# A sample deinitialised while it plays stops the output.
out.play(s)
s.deinit()
took = wait_done(out)
print("deinit stops", not out.playing, took < 1)

for code in (lambda: out.play(5), lambda: out.play(), lambda: audiobusio.I2SOut(board.LED, board.LED, board.LED)):
    try:
        code()
    except Exception as e:
        print(type(e).__name__, e)

out.deinit()
try:
    out.play(raw)
except ValueError as e:
    print("ValueError", e)
again = board.I2SOUT()
print("made again", again is out, again.playing)
again.play(raw, loop=True)
print("left playing", again.playing)
