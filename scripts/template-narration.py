#!/usr/bin/env python3
"""Remakes the narration of the two narrated templates: templates/<id>/assets/voice.m4a and
the caption table inside templates/<id>/motion.js (between the "narration:begin" and
"narration:end" lines). The outputs are committed; run this only to remake them:

    apt-get install festival festvox-us-slt-hts espeak-ng ffmpeg
    scripts/template-narration.py [demodex|outspend ...]

Choice of voice (offline engines that Debian's main archive packages, compared on one
sentence each, by synthesis method, sample rate and how much of the signal lies above
6 kHz, where breath, fricatives and the "air" of a recorded voice live):

  English                                  method                     rate     >6 kHz RMS share
  festival + festvox-us-slt-hts (slt)      HTS, trained on a speaker  32 kHz   0.108
  festival + festvox-kallpc16k (kal)       diphone (LPC)              16 kHz   0.070
  festival + festvox-kdlpc16k (ked)        diphone (LPC)              16 kHz   0.043
  flite slt / awb / rms                    clustergen (statistical)   16 kHz   0.065 / 0.019 / 0.143
  flite kal16                              diphone                    16 kHz   0.064
  espeak-ng en-us                          formant (rule-based)       22 kHz   0.110
  mbrola us1-3 / en1, svox pico            not in Debian's main archive: cannot be installed here

  Spanish                                  method                     rate
  espeak-ng es (Spain) / es-419            formant (rule-based)       22 kHz
  festival                                 no Spanish voice packaged (festival-ca is Catalan only)
  flite                                    English voices only
  mbrola es1-4 / mx1-2 / vz1, svox pico    not in Debian's main archive: cannot be installed here

English: festival with the HTS voice cmu_us_slt_arctic_hts. Statistical parametric speech
trained on hours of one speaker's recordings has natural durations and pitch movement;
diphone voices join recorded fragments with audible seams and flat prosody; the formant
voice is fully rule-based and sounds mechanical however wide its band. slt is the only
voice with a full 32 kHz band; flite's clustergen slt is the same speaker at half the band
and with a weaker vocoder.
Spanish: espeak-ng "es" is the only Spanish voice Debian's main archive offers. It is a
formant voice; spoken a little slower than its default it stays clear. The Castilian
variant matches the European Spanish of the script.

Word times come from the engines themselves, one sentence at a time: festival's
utterance (each token's first and last segment, whose times the HTS engine sets from its
own state durations) and espeak-ng's word events (the sample at which each word starts,
read through libespeak-ng). The sentences are laid end to end with equal pauses so that
the narration fills the video and ends before it; each sentence becomes one scene.
"""
import array
import ctypes
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import wave

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))

# A word between asterisks gets the highlight box in the demodex captions.
DEMODEX = {
    "duration": 52.85,
    "engine": "espeak",
    "sentences": [
        "En tu cara viven unos animales diminutos: los *ácaros* Demodex.",
        "Miden un tercio de milímetro, así que nadie puede verlos a simple vista.",
        "Tienen ocho patas cortas y un cuerpo alargado, como un gusano con garras.",
        "Pasan el día metidos en los *folículos* del pelo, cabeza abajo.",
        "Allí comen *sebo*, la grasa que fabrica tu piel.",
        "De noche salen despacio a buscar pareja, y vuelven antes del amanecer.",
        "Casi todos los adultos los tenemos, y suelen ser *inofensivos*.",
        "Solo cuando se multiplican demasiado pueden irritar la piel.",
        "Así que esta noche, mientras duermes, tu cara tendrá *vida propia*.",
    ],
}

OUTSPEND = {
    "duration": 121.6,
    "engine": "festival",
    "sentences": [
        "Why can some companies outspend every competitor, and still win?",
        "It comes down to one ratio: lifetime value to customer acquisition cost.",
        "Lifetime value, or LTV, is the gross profit a customer brings you while they stay.",
        "Say a customer pays fifty dollars a month, at an eighty percent margin, for two years.",
        "That customer is worth nine hundred and sixty dollars of profit.",
        "Customer acquisition cost, or CAC, is what you spend to win one customer.",
        "Spend thirty thousand dollars, win one hundred customers, and your CAC is three hundred dollars.",
        "Divide the two, and you get a ratio of about three to one.",
        "Three to one is the classic mark of a healthy business.",
        "Below one, every new customer loses you money.",
        "Far above five, you are probably leaving growth on the table.",
        "Time matters too: how many months until a customer pays you back?",
        "At forty dollars of profit a month, a three hundred dollar CAC pays back in under eight months.",
        "Now the key insight: acquisition gets more expensive as you grow.",
        "The cheapest channels fill up first, and every extra customer costs a little more.",
        "A company with a higher lifetime value can afford to climb further up that curve.",
        "It can bid more for ads, hire more sales people, and still profit on every customer.",
        "Its rivals, with weaker value, hit their limit early, and have to stop.",
        "That is how you outspend your competitors: not with a bigger budget, but with more valuable customers.",
        "Raise retention, raise prices, expand your best accounts, and the ratio does the rest.",
        "Know your LTV to CAC ratio, and you know how hard you can push.",
    ],
}

TEMPLATES = {"demodex": DEMODEX, "outspend": OUTSPEND}

LEAD = 0.5         # silence before the first word, seconds
MIN_TAIL = 1.2     # at least this much silence after the last word
MAX_PAUSE = 1.4    # pauses between sentences never grow past this
ESPEAK_RATE = 140  # words per minute; espeak-ng's default is 175
CHUNK_WORDS = 3    # demodex shows at most this many words at once
AUDIO_RATE = 48000


def plain_words(sentence):
    """The sentence's words as shown in the captions, each with its highlight flag; a
    highlight may span words ("*vida propia*")."""
    out, inside = [], False
    for token in sentence.split():
        if token.startswith("*"):
            inside = True
        out.append((token.replace("*", ""), inside))
        if re.search(r"\*[,.:;?!]*$", token):
            inside = False
    return out


def trimmed_end(samples, rate):
    """Seconds up to the last sample above the noise floor: where speech really ends."""
    floor = 300
    for i in range(len(samples) - 1, -1, -1):
        if abs(samples[i]) > floor:
            return (i + 1) / rate
    return 0.0


class Espeak:
    """espeak-ng through its library, whose word events carry the sample each word starts at."""

    class Event(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("unique_identifier", ctypes.c_uint),
                    ("text_position", ctypes.c_int), ("length", ctypes.c_int),
                    ("audio_position", ctypes.c_int), ("sample", ctypes.c_int),
                    ("user_data", ctypes.c_void_p), ("id", ctypes.c_char * 8)]

    WORD = 1
    SYNCHRONOUS = 2
    RATE = 1
    CHARS_UTF8 = 1
    POS_CHARACTER = 1

    def __init__(self, voice):
        self.lib = ctypes.CDLL("libespeak-ng.so.1")
        self.rate = self.lib.espeak_Initialize(self.SYNCHRONOUS, 500, None, 0)
        if self.rate <= 0:
            raise SystemExit("espeak-ng could not start")
        callback_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(ctypes.c_short), ctypes.c_int,
                                         ctypes.POINTER(self.Event))
        self.callback = callback_type(self._on_audio)  # kept alive as long as the library may call it
        self.lib.espeak_SetSynthCallback(self.callback)
        if self.lib.espeak_SetVoiceByName(voice.encode()) != 0:
            raise SystemExit("espeak-ng has no voice " + voice)
        self.lib.espeak_SetParameter(self.RATE, ESPEAK_RATE, 0)

    def _on_audio(self, wav, count, events):
        if count > 0:
            self.pcm.extend(ctypes.string_at(wav, count * 2))
        i = 0
        while events[i].type != 0:
            if events[i].type == self.WORD:
                self.events.append((events[i].text_position, events[i].sample))
            i += 1
        return 0

    def sentence(self, text):
        """(samples, [(start, end) per word of the text]) in seconds from the sentence's start."""
        self.pcm, self.events = bytearray(), []
        data = text.encode()
        self.lib.espeak_Synth(data, len(data) + 1, 0, self.POS_CHARACTER, 0, self.CHARS_UTF8, None, None)
        self.lib.espeak_Synchronize()
        samples = memoryview(bytes(self.pcm)).cast("h").tolist()
        # Word events name the character (1-based) where the word begins; map them to the
        # whitespace-separated tokens of the text.
        offsets, pos = [], 0
        for token in text.split():
            pos = text.index(token, pos)
            offsets.append((pos, pos + len(token)))
            pos += len(token)
        starts = [None] * len(offsets)
        for position, sample in self.events:
            index = position - 1
            for k, (a, b) in enumerate(offsets):
                if a <= index < b and starts[k] is None:
                    starts[k] = sample / self.rate
        if None in starts:
            raise SystemExit("espeak-ng gave no time for a word of: " + text)
        end = trimmed_end(samples, self.rate)
        times = [(s, starts[k + 1] if k + 1 < len(starts) else end) for k, s in enumerate(starts)]
        return samples, times


class Festival:
    """festival with the HTS voice; word times from its utterance structure."""
    rate = 32000

    def sentence(self, text):
        with tempfile.TemporaryDirectory() as work:
            wav, scm = os.path.join(work, "s.wav"), os.path.join(work, "s.scm")
            quoted = text.replace("\\", "\\\\").replace('"', '\\"')
            with open(scm, "w") as f:
                f.write('(voice_cmu_us_slt_arctic_hts)\n'
                        '(set! utt (SynthText "%s"))\n'
                        '(utt.save.wave utt "%s" \'riff)\n'
                        '(mapcar (lambda (w) (format t "W\\t%%s\\t%%s\\t%%s\\n"'
                        ' (item.feat w "R:Token.parent.id")'
                        ' (item.feat w "R:SylStructure.daughter1.daughter1.segment_start")'
                        ' (item.feat w "R:SylStructure.daughtern.daughtern.end")))'
                        ' (utt.relation.items utt \'Word))\n' % (quoted, wav))
            out = subprocess.run(["festival", "-b", scm], capture_output=True, text=True, check=True).stdout
            with wave.open(wav) as w:
                if w.getframerate() != self.rate:
                    raise SystemExit("festival wrote %d Hz, expected %d" % (w.getframerate(), self.rate))
                samples = memoryview(w.readframes(w.getnframes())).cast("h").tolist()
        # One token ("LTV") may become several words ("L", "T", "V"): a token spans its
        # first word's start to its last word's end.
        tokens = []
        for line in out.splitlines():
            if not line.startswith("W\t"):
                continue
            _, token, start, end = line.split("\t")
            if tokens and tokens[-1][0] == token:
                tokens[-1][2] = float(end)
            else:
                tokens.append([token, float(start), float(end)])
        words = text.split()
        if len(tokens) != len(words):
            raise SystemExit("festival read %d tokens in %d words: %s" % (len(tokens), len(words), text))
        return samples, [(s, e) for _, s, e in tokens]


def silence(seconds, rate):
    return [0] * round(seconds * rate)


def lay_out(spoken, duration, rate):
    """Places the sentences with equal pauses so that the narration ends MIN_TAIL before
    the video; answers the sample list and each sentence's offset in seconds."""
    speech = sum(len(s) / rate for s, _ in spoken)
    pause = (duration - LEAD - MIN_TAIL - speech) / (len(spoken) - 1)
    if pause < 0.25:
        raise SystemExit("the narration does not fit in %.2f s: shorten the script" % duration)
    pause = min(pause, MAX_PAUSE)
    print("speech %.2f s, pauses %.2f s" % (speech, pause))
    samples, offsets = silence(LEAD, rate), []
    for k, (s, _) in enumerate(spoken):
        offsets.append(len(samples) / rate)
        samples += s
        if k + 1 < len(spoken):
            samples += silence(pause, rate)
    return samples, offsets


def chunks(words):
    """Groups a sentence's words into caption chunks: at most CHUNK_WORDS, and a chunk
    closes after a word that ends a clause."""
    group, out = [], []
    for w in words:
        group.append(w)
        if len(group) == CHUNK_WORDS or re.search(r"[,.:;?!]$", w):
            out.append(group)
            group = []
    if group:
        out.append(group)
    return out


def table(spec, offsets, spoken):
    """The caption table: per sentence its words with their times in the whole narration
    (and, for demodex, their chunk and highlight), then each scene's start and length."""
    sentences = []
    chunk = 0
    for text, start, (_, times) in zip(spec["sentences"], offsets, spoken):
        words = plain_words(text)
        entries = []
        index = 0
        for group in chunks([w for w, _ in words]):
            for _ in group:
                w, hi = words[index]
                s, e = times[index]
                entry = {"w": w, "t": round(start + s, 3), "e": round(start + e, 3)}
                if spec["engine"] == "espeak":
                    entry["c"] = chunk
                    if hi:
                        entry["hi"] = True
                entries.append(entry)
                index += 1
            chunk += 1
        sentences.append({"words": entries})
    # Scenes change a little before each sentence starts, so the picture leads the voice.
    starts = [0.0] + [round(s["words"][0]["t"] - 0.25, 3) for s in sentences[1:]]
    for k, s in enumerate(sentences):
        end = starts[k + 1] if k + 1 < len(starts) else spec["duration"]
        s["start"] = starts[k]
        s["duration"] = round(end - starts[k], 3)
    return sentences


def write_table(path, sentences):
    """Replaces the table between the marker lines of motion.js, keeping its CRLF ends."""
    with open(path, "rb") as f:
        text = f.read().decode()
    lines = ["const NARRATION = ["]
    for k, s in enumerate(sentences):
        head = '  {"start": %s, "duration": %s, "words": [' % (json.dumps(s["start"]), json.dumps(s["duration"]))
        lines.append(head)
        for j, w in enumerate(s["words"]):
            lines.append("    " + json.dumps(w, ensure_ascii=False) + ("," if j + 1 < len(s["words"]) else ""))
        lines.append("  ]}" + ("," if k + 1 < len(sentences) else ""))
    lines.append("];")
    block = "\r\n".join(lines)
    pattern = re.compile(r"(// narration:begin[^\r\n]*\r\n).*?(\r\n// narration:end)", re.S)
    if not pattern.search(text):
        raise SystemExit(path + " has no narration:begin/narration:end lines")
    text = pattern.sub(lambda m: m.group(1) + block + m.group(2), text)
    with open(path, "wb") as f:
        f.write(text.encode())


def encode(samples, rate, duration, target_bytes, out):
    """AAC padded or cut to exactly duration, at the bit rate that gives about target_bytes.
    The encoder spends less than asked on quiet speech, so each further pass corrects the
    rate by what the one before gave."""
    with tempfile.TemporaryDirectory() as work:
        wav = os.path.join(work, "voice.wav")
        with wave.open(wav, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(rate)
            w.writeframes(array.array("h", samples).tobytes())
        bitrate = target_bytes * 8 / duration
        for _ in range(3):
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", wav,
                            "-af", "aresample=%d,apad=whole_dur=%s,atrim=end=%s" % (AUDIO_RATE, duration, duration),
                            "-c:a", "aac", "-b:a", "%d" % bitrate, "-ac", "1", "-movflags", "+faststart",
                            "-map_metadata", "-1", "-fflags", "+bitexact", out], check=True)
            bitrate *= target_bytes / os.path.getsize(out)


def make(name):
    spec = TEMPLATES[name]
    folder = os.path.join(ROOT, "templates", name)
    engine = Espeak("es") if spec["engine"] == "espeak" else Festival()
    spoken = [engine.sentence(s.replace("*", "")) for s in spec["sentences"]]
    samples, offsets = lay_out(spoken, spec["duration"], engine.rate)
    sentences = table(spec, offsets, spoken)
    last = sentences[-1]["words"][-1]["e"]
    if last >= spec["duration"]:
        raise SystemExit("%s: the last word ends at %.2f s, after the video" % (name, last))
    write_table(os.path.join(folder, "motion.js"), sentences)
    target = 1_000_000 if name == "demodex" else 2_000_000
    encode(samples, engine.rate, spec["duration"], target, os.path.join(folder, "assets", "voice.m4a"))
    print("%s: %d sentences, last word ends at %.2f s of %.2f s" % (name, len(sentences), last, spec["duration"]))


def main(argv):
    for tool in ("ffmpeg", "festival"):
        if not shutil.which(tool):
            raise SystemExit(tool + " is not installed")
    names = argv or list(TEMPLATES)
    for name in names:
        if name not in TEMPLATES:
            raise SystemExit("no narrated template " + name)
        make(name)


if __name__ == "__main__":
    main(sys.argv[1:])
