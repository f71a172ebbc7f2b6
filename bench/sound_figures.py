#!/usr/bin/env python3
"""The sound's figures for a whole headless run, and for the sample files and their instruments.

    bench/sound_figures.py [BUILD]      # BUILD: the build folder (default: build)

Runs the golden run's key script three times with --wav: everything, the speaker alone
(--card-volume 0) and the card alone (--speaker-volume 0), finds the countdown's beeps and final
tone, the typewriter's clicks, the jingles, the music and the closing sound in them, and measures
them with ffmpeg's ebur128 filter (EBU R128: integrated loudness, loudness range, momentary
maximum, true peak). The sample files OLF.001..003 are measured directly (DC, clipping, what
lies below 40 Hz, the spectrum's bands, the loop's seams) and the music's instruments one at a
time, rendered alone by `mksynth --only` from the same score. Spectra with numpy where it is
installed, else with a small FFT of our own. Each figure is printed beside its target.
"""
import cmath
import math
import os
import re
import subprocess
import sys
import tempfile
import wave

try:
    import numpy
except ImportError:
    numpy = None

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KEYS = "36:Enter,50:Up,62:Esc,64:Space"  # the golden run's: Esc at 62 s ends the music
ESC_S = 62.0
UNTIL_S = "70"
CARD_RATES = {"OLF.001": 10000, "OLF.002": 10000, "OLF.003": 1000000 / 124}


def read_wav(path):
    with wave.open(path, "rb") as w:
        rate = w.getframerate()
        data = w.readframes(w.getnframes())
    return rate, memoryview(data).cast("h").tolist()


def write_wav(path, rate, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(memoryview(__import__("array").array("h", samples))))


def loudness(inputs):
    """ebur128 of an ffmpeg input (a list of ffmpeg's input arguments): I, LRA, TP, M max."""
    with tempfile.NamedTemporaryFile("r", suffix=".txt") as m:
        r = subprocess.run(
            ["ffmpeg", "-hide_banner", "-nostats"] + inputs +
            ["-af", "ebur128=peak=true:metadata=1,ametadata=print:key=lavfi.r128.M:file=" + m.name,
             "-f", "null", "-"], capture_output=True, text=True, check=True)
        momentary = [float(v) for v in re.findall(r"lavfi\.r128\.M=(\S+)", m.read())]
    summary = r.stderr[r.stderr.rfind("Summary:"):]
    value = lambda name: float(re.search(name + r":\s+(\S+)", summary).group(1))
    finite = [v for v in momentary if math.isfinite(v)]
    return {"I": value("I"), "LRA": value("LRA"), "TP": value("Peak"),
            "Mmax": max(finite) if finite else -math.inf}


def loudness_of(samples, rate):
    with tempfile.NamedTemporaryFile(suffix=".wav") as f:
        write_wav(f.name, rate, samples)
        return loudness(["-i", f.name])


def regions(samples, rate, threshold, gap_s):
    """(first, end) of every stretch louder than threshold, gaps shorter than gap_s bridged."""
    hop = max(1, rate // 1000)
    out = []
    for i in range(0, len(samples), hop):
        if max(abs(v) for v in samples[i:i + hop]) > threshold:
            if out and i - out[-1][1] <= gap_s * rate:
                out[-1][1] = i + hop
            else:
                out.append([i, i + hop])
    return [(a, min(b, len(samples))) for a, b in out]


def fft(values):
    if numpy is not None:
        return list(numpy.fft.fft(values))
    n = len(values)
    a = [complex(v) for v in values]
    j = 0
    for i in range(1, n):  # bit reversal
        bit = n >> 1
        while j & bit:
            j ^= bit
            bit >>= 1
        j |= bit
        if i < j:
            a[i], a[j] = a[j], a[i]
    size = 2
    while size <= n:
        w = [cmath.exp(-2j * math.pi * k / size) for k in range(size // 2)]
        for start in range(0, n, size):
            for k in range(size // 2):
                u, t = a[start + k], a[start + k + size // 2] * w[k]
                a[start + k], a[start + k + size // 2] = u + t, u - t
        size *= 2
    return a


def spectrum_figures(centred, rate):
    """Shares of the energy in bands, and the peak of what lies below 40 Hz (in dBFS)."""
    n = 1 << (len(centred) - 1).bit_length()
    x = fft(centred + [0.0] * (n - len(centred)))
    power = [abs(v) ** 2 for v in x[:n // 2]]
    total = sum(power[1:]) or 1.0
    hz = lambda k: k * rate / n
    share = lambda lo, hi: sum(p for k, p in enumerate(power) if k and lo <= hz(k) < hi) / total
    # Below 40 Hz alone, back in time: the bins kept, with their mirror images, then inverted.
    low = [v if (k and hz(min(k, n - k)) < 40) else 0 for k, v in enumerate(x)]
    back = fft([v.conjugate() for v in low])
    low_peak = max(abs(v.real) / n for v in back)
    return {"2-4 kHz": share(2000, 4000), "above 4 kHz": share(4000, rate),
            "below 40 Hz peak": 20 * math.log10(max(low_peak, 1e-9))}


def db(v):
    return 20 * math.log10(v) if v > 0 else -math.inf


def instruments(score):
    return re.findall(r"^instrument\s+(\S+)", open(score).read(), re.M)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    olf, mksynth = os.path.join(build, "olf"), os.path.join(build, "mksynth")
    rows = []  # (what, value, unit, target, ok)

    def row(what, value, unit="", target="", ok=None):
        rows.append((what, value, unit, target, ok))

    with tempfile.TemporaryDirectory() as tmp:
        runs = {}
        for name, extra in [("all", []), ("speaker", ["--card-volume", "0"]),
                            ("card", ["--speaker-volume", "0"])]:
            path = os.path.join(tmp, name + ".wav")
            subprocess.run([olf, "--headless", "--data", build, "--keys", KEYS, "--until",
                            UNTIL_S, "--wav", path] + extra, check=True,
                           stderr=subprocess.DEVNULL)
            runs[name] = read_wav(path)
        rate, everything = runs["all"]
        _, speaker = runs["speaker"]
        _, card = runs["card"]
        esc = int(ESC_S * rate)

        # The card: the jingles, then the music up to Esc, then the closing sound.
        card_parts = regions(card, rate, 2, 0.2)
        music = next(r for r in card_parts if r[0] < esc < r[1])
        jingles = [r for r in card_parts if r[1] <= music[0]]
        m = loudness_of(card[music[0]:esc], rate)
        closing = loudness_of(card[esc:music[1]], rate)
        row("music, integrated", m["I"], "LUFS", "about -19", abs(m["I"] + 19) <= 1.5)
        row("music, loudness range", m["LRA"], "LU", ">= 2", m["LRA"] >= 2)
        row("music, momentary max", m["Mmax"], "LUFS")
        for i, (a, b) in enumerate(jingles):
            j = loudness_of(card[a:b], rate)
            row(f"jingle {i + 1}, momentary max", j["Mmax"], "LUFS",
                "music's max +-3", abs(j["Mmax"] - m["Mmax"]) <= 3)
        row("closing, momentary max", closing["Mmax"], "LUFS", "music's max +-3",
            abs(closing["Mmax"] - m["Mmax"]) <= 3)

        # The speaker: the countdown's beeps and final tone, then the typewriter's clicks.
        peak = max(abs(v) for v in speaker) or 1
        parts = regions(speaker, rate, peak / 100, 0.005)
        countdown = [r for r in parts if r[0] < music[0] and r[1] - r[0] > rate // 50]
        tone = max(countdown, key=lambda r: r[1] - r[0])
        beeps = [v for r in countdown if r != tone for v in speaker[r[0]:r[1]]]
        b = loudness_of(beeps, rate)["I"]
        t = loudness_of(speaker[tone[0]:tone[1]], rate)["I"]
        c = loudness_of(speaker[music[0]:esc], rate)["I"]
        row("countdown beeps (while sounding)", b, "LUFS", "<= music + 6", b <= m["I"] + 6)
        row("final tone (while sounding)", t, "LUFS", "<= music + 6", t <= m["I"] + 6)
        row("beeps over the music", b - m["I"], "LU")
        row("typewriter's clicks", c, "LUFS", "music -8..-20", 8 <= m["I"] - c <= 20)
        row("clicks under the music", m["I"] - c, "LU")

        whole = loudness(["-i", os.path.join(tmp, "all.wav")])
        clipped = sum(1 for v in everything if v >= 32767 or v <= -32768)
        row("whole run, true peak", whole["TP"], "dBTP", "<= -1", whole["TP"] <= -1)
        row("whole run, clipped samples", clipped, "", "0", clipped == 0)

        # The files themselves.
        for name in ["OLF.001", "OLF.002", "OLF.003"]:
            data = open(os.path.join(build, name), "rb").read()
            mean = sum(data) / len(data) - 128
            row(f"{name} mean - 128", mean, "steps", "within 0.5", abs(mean) <= 0.5)
            clip = sum(1 for v in data if v in (0, 255))
            row(f"{name} clipped samples", clip, "", "0", clip == 0)
            s = spectrum_figures([(v - 128) / 128 for v in data], CARD_RATES[name])
            row(f"{name} below 40 Hz, peak", s["below 40 Hz peak"], "dBFS", "< -40",
                s["below 40 Hz peak"] < -40)
            if name == "OLF.001":
                row("music, energy at 2-4 kHz", 100 * s["2-4 kHz"], "%", "8..12",
                    0.08 <= s["2-4 kHz"] <= 0.12)
                row("music, energy above 4 kHz", 100 * s["above 4 kHz"], "%", "> 0",
                    s["above 4 kHz"] > 0.001)
                steps = sorted(abs(data[i + 1] - data[i]) for i in range(len(data) - 1)
                               if i != 63999)
                p99 = steps[len(steps) * 99 // 100]
                seams = max(abs(data[64000] - data[63999]), abs(data[0] - data[-1]))
                row("loop's seams, largest step", seams, "steps", f"<= {p99} (99th pct)",
                    seams <= p99)

        # The music's instruments one at a time, at their level in the whole.
        score = os.path.join(ROOT, "data", "music", "loop.txt")
        stems = {}
        for name in instruments(score):
            out = os.path.join(tmp, name + ".raw")
            if subprocess.run([mksynth, "--only", name, score, out]).returncode != 0:
                break  # a synthesiser without --only
            raw = open(out, "rb").read()
            stems[name] = (memoryview(raw).cast("h").tolist(), out)
        data = open(os.path.join(build, "OLF.001"), "rb").read()
        total = sum(((v - 128) / 128) ** 2 for v in data)
        figures = {}
        print(f"{'instrument':10} {'energy':>7} {'RMS':>7} {'peak':>7} {'LUFS':>7}"
              f" {'1st half':>9} {'2nd half':>9}")
        for name, (s, path) in stems.items():
            e = [(v / 32767) ** 2 for v in s]
            half = len(e) // 2
            rms = lambda part: db(math.sqrt(sum(part) / max(1, len(part))))
            lufs = loudness(["-f", "s16le", "-ar", "10000", "-ac", "1", "-i", path])["I"]
            figures[name] = {"share": sum(e) / total, "lufs": lufs,
                             "peak": db(max(abs(v) for v in s) / 32767)}
            print(f"{name:10} {100 * sum(e) / total:6.1f}% {rms(e):7.1f} "
                  f"{db(max(abs(v) for v in s) / 32767):7.1f} {lufs:7.1f}"
                  f" {rms(e[:half]):9.1f} {rms(e[half:]):9.1f}")
        print("(energy: share of the whole file's; RMS and peak in dBFS; halves: RMS)\n")
        if {"lead", "kick", "snare", "hat", "pad"} <= figures.keys():
            lead = figures["lead"]["share"]
            row("lead's share of the music", 100 * lead, "%", "about 33", 0.25 <= lead <= 0.42)
            gap = figures["kick"]["peak"] - figures["snare"]["peak"]
            row("snare's peak under the kick's", gap, "dB", "<= 6", gap <= 6)
            over = figures["hat"]["lufs"] - figures["pad"]["lufs"]
            row("hats over the pad", over, "LU", "> 0", over > 0)

    failed = 0
    for what, value, unit, target, ok in rows:
        mark = "" if ok is None else ("ok" if ok else "MISSED")
        failed += ok is False
        shown = f"{value:.1f}" if isinstance(value, float) else str(value)
        print(f"{what:36} {shown:>8} {unit:6} {target:22} {mark}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
