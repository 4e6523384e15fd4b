"""The board's audio output recorded to a WAV file (--audio): a program playing a chord is read back
with sox, whose statistics and spectrum must show the notes, their timing and their panning."""
import os
import re
import subprocess
import tempfile
import time

import board
import drive
import runner
from drive import Drive

DONE = '\r\nCode done running.\r\n'

# An A major chord (A3, C#4, E4) for 0.8 s, then A4 panned hard left for 0.4 s, a pause, then 0.3 s
# of a 1 kHz mono tone at 8000 Hz, converted to the file's format; the program ends with the chord
# playing again, which the end of the program must silence.
CHORD = '''import array, math, time
import board, synthio
sine = array.array("h", [int(32000 * math.sin(2 * math.pi * i / 512)) for i in range(512)])
out = board.I2SOUT()
synth = synthio.Synthesizer(sample_rate=22050, channel_count=2)
out.play(synth)
chord = [synthio.Note(synthio.midi_to_hz(n), waveform=sine, amplitude=0.3) for n in (57, 61, 64)]
synth.press(chord)
time.sleep(0.8)
synth.release(chord)
left = synthio.Note(440, waveform=sine, panning=-1)
synth.press(left)
time.sleep(0.4)
synth.release(left)
time.sleep(0.1)
import audiocore
tone = array.array("h", [int(20000 * math.sin(2 * math.pi * i / 8)) for i in range(8)] * 300)
out.play(audiocore.RawSample(tone, sample_rate=8000))
while out.playing:
    time.sleep(0.01)
out.play(synth)
synth.press(chord)
print("played")
'''

NOTES = (220.0, 277.18, 329.63)


def sox(*args):
    r = subprocess.run(['sox', *args], capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, (args, r.stderr)
    return r.stderr  # sox writes its statistics to standard error


def stat(path, *effects):
    text = sox(path, '-n', *effects, 'stat')
    return {' '.join(k.split()): float(v) for k, v in re.findall(r'^([A-Za-z ()]+?):\s+(-?[\d.]+)\s*$', text, re.M)}


def spectrum_peaks(path, *effects, lo=100, hi=1000):
    """The frequencies of the local maxima of sox's power spectrum between lo and hi, strongest first."""
    text = sox(path, '-n', *effects, 'stat', '-freq')
    bins = [(float(f), float(p)) for f, p in re.findall(r'^\s*([\d.]+)\s+([\d.e+-]+)\s*$', text, re.M)]
    # sox prints one spectrum per window: add them up per frequency.
    power = {}
    for f, p in bins:
        power[f] = power.get(f, 0) + p
    freqs = sorted(power)
    peaks = [f for i, f in enumerate(freqs[1:-1], 1)
             if lo <= f <= hi and power[f] > power[freqs[i - 1]] and power[f] >= power[freqs[i + 1]]]
    return sorted(peaks, key=lambda f: -power[f])


def test_a_recorded_chord_shows_its_notes_timing_and_panning():
    with Drive({'/code.py': CHORD}) as d, tempfile.TemporaryDirectory() as scratch:
        wav = os.path.join(scratch, 'out.wav')
        with d.boot(f'--audio={wav}') as b:
            b.out.wait_for(DONE, timeout=60)
            assert 'played' in b.out.data.decode(errors='replace')
            # The run is over: the output was stopped with it, so the file stops growing.
            time.sleep(0.3)
            size = os.path.getsize(wav)
            time.sleep(0.5)
            assert os.path.getsize(wav) == size
            # Killed rather than ended: the header must still describe the data.
            b.proc.kill()
        info = subprocess.run(['soxi', wav], capture_output=True, text=True, timeout=60).stdout
        assert re.search(r'Channels\s*:\s*2', info) and re.search(r'Sample Rate\s*:\s*22050', info), info
        assert re.search(r'Precision\s*:\s*16-bit', info), info
        whole = stat(wav)
        length = whole['Length (seconds)']
        # 0.8 + 0.4 + 0.1 + 0.3 s of program time at least; a loaded machine oversleeps a little.
        assert 1.55 <= length <= 3.0, whole
        assert whole['Maximum amplitude'] < 0.99 and whole['RMS amplitude'] > 0.05, whole

        chord = spectrum_peaks(wav, 'remix', '1', 'trim', '0.1', '0.6')
        assert len(chord) >= 3, chord
        for note in NOTES:
            assert any(abs(f - note) <= note * 0.02 for f in chord[:3]), (note, chord[:6])

        # The later parts are found by what they sound like, in 50 ms windows, since the program's
        # sleeps set where they fall.
        starts = [t / 100 for t in range(80, int(length * 100) - 5, 5)]
        windows = []
        for t in starts:
            left = stat(wav, 'remix', '1', 'trim', f'{t:.2f}', '0.05')
            right = stat(wav, 'remix', '2', 'trim', f'{t:.2f}', '0.05')
            windows.append((t, left['RMS amplitude'], right['RMS amplitude']))

        # Panned hard left: the left channel carries A4 and the right is silent.
        panned = [t for t, l, r in windows if l > 0.2 and r < 0.002]
        assert len(panned) >= 4, windows
        assert abs(spectrum_peaks(wav, 'remix', '1', 'trim', f'{panned[1]:.2f}', '0.1')[0] - 440) <= 440 * 0.02

        # After the release, a moment (20 ms at least) of silence on both channels.
        silent = [t / 100 for t in range(int(panned[-1] * 100), int(panned[-1] * 100) + 40)
                  if stat(wav, 'trim', f'{t / 100:.2f}', '0.02')['Maximum amplitude'] < 0.002]
        assert silent, windows

        # The mono tone at another rate plays on both channels at its own pitch.
        toned = [t for t, l, r in windows if t > silent[0] and l > 0.1 and r > 0.1]
        assert len(toned) >= 3, windows
        for channel in ('1', '2'):
            tone = spectrum_peaks(wav, 'remix', channel, 'trim', f'{toned[1]:.2f}', '0.1', lo=200, hi=5000)
            assert tone and abs(tone[0] - 1000) <= 20, (channel, tone[:4])


def test_an_unwritable_audio_file_is_refused_at_start():
    proc = board.run('--audio=/nonexistent-dir/out.wav')
    assert proc.returncode == 2, proc
    assert '--audio' in proc.stderr.decode(), proc


if __name__ == '__main__':
    runner.main(globals(), tools=drive.TOOLS + ('sox', 'soxi'))
