#!/usr/bin/env python3
"""Remakes the narration of the two narrated templates: templates/<id>/assets/voice.m4a and
the caption table inside templates/<id>/motion.js (between the "narration:begin" and
"narration:end" lines). The outputs are committed and come out byte for byte the same on
every run; run this only to remake them:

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
Spanish: espeak-ng "es" is the only Spanish voice Debian's main archive offers; the
Castilian variant matches the European Spanish of the script.

Settings. Compared by measurement, as nobody listens here: pitch with an autocorrelation
tracker (10 ms frames; spread as the standard deviation in semitones, and the 10th to 90th
percentile range) and the speaking rate from the word times. Read speech is commonly
reported to vary its pitch by about 2 to 4 semitones (standard deviation); narration is
spoken at about 140 to 170 words a minute in English, which is 3.5 to 4.2 syllables a second
at its 1.5 syllables a word, a figure that holds across languages better than words do.

  espeak-ng, demodex's nine sentences       pitch sd   p10-p90    median
  es, range 50 (default)                    1.44 st    3.3 st     103 Hz
  es, range 75                              1.78 st    4.4 st     113 Hz
  es+klatt3, range 50                       1.51 st    3.3 st     103 Hz
  es+klatt3, range 75 (chosen)              1.96 st    4.5 st     113 Hz
  es+klatt3, range 90                       1.97 st    5.1 st     119 Hz
  es+klatt3, range 99                       2.08 st    5.5 st     122 Hz

- Variant "klatt3", one of espeak-ng's Klatt-synthesiser voicings. In a spectrogram its
  vowels carry every harmonic from the fundamental up to 4 kHz under a smooth formant
  envelope, as a recorded voice (and slt) does; the default generator puts the energy in
  narrow formant bands with empty valleys between them and adds a steady line near 7 kHz.
- Pitch range 75 of 99 (default 50): widens the pitch spread from 1.4-1.5 to 2.0 semitones,
  into the range of read speech, with the median at a natural 113 Hz for a male voice.
  Beyond it the spread hardly grows while each stressed syllable swings further (the
  10-90 range reaches 5.5 st) and the whole voice climbs.
- Rate: fitted to the video (below): 126 nominal words a minute. It speaks at 4.6
  syllables a second while speaking and 3.8 over the narration (116 Spanish words a
  minute; Spanish words are longer, 2.0 syllables each here).
- festival's HTS module passes only the speech rate to the engine: the postfilter, pitch
  shift and pitch-variance weights the engine knows are not read (the output is the same
  bit for bit whatever they are set to), so slt keeps its trained pitch (sd 1.5 st,
  median 172 Hz). Its rate is fitted to the video: 0.947 of the trained one, 4.3 syllables
  a second while speaking and 140 words a minute over the narration.

Word times come from the engines themselves, one sentence at a time: festival's
utterance (each token's first and last segment, whose times the HTS engine sets from its
own state durations) and espeak-ng's word events (the sample at which each word starts,
read through libespeak-ng).

Pace. A speaker fills a longer video by speaking more slowly, not by stopping longer: the
speaking rate is fitted so that the narration, with its pauses, ends TAIL before the video.
Pauses follow the punctuation, as a speaker's do: at each mark the engine's own pause (the
silent run before the next word, found in the sound) is set to the mark's length, short
after a comma (longer after a long clause), longer at a colon, longer again between
sentences, where the scene changes (a little more before a long sentence and after a
question). No pause passes MAX_PAUSE but a beat, which a record asks for before a sentence
whose scene needs a moment. Moving the sound moves the word times with it.

Loudness: see encode(); the voice plays at -16 LUFS with its true peak at most -1 dBTP.
"""
import array
import ctypes
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import wave

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))

ESPEAK_VOICE = "es+klatt3"
ESPEAK_RANGE = 75

# A word between asterisks gets the highlight box in the demodex captions.
DEMODEX = {
    "duration": 52.85,
    "engine": "espeak",
    "rate": 140,       # espeak-ng words per minute to start the fitting from
    "beats": [8],      # a beat before the closing line
    "links": [2, 4, 7],  # sentences that carry on the thought of the one before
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
    "rate": 1.0,       # HTS speech rate to start the fitting from
    "beats": [13, 18], # a beat before "the key insight" and before the conclusion
    "links": [4, 8, 10, 14, 16],  # sentences that carry on the thought of the one before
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
TAIL = 1.5         # the silence after the last word that the speaking rate is fitted to
TAIL_RANGE = (1.0, 2.5)
CHUNK_WORDS = 3    # demodex shows at most this many words at once
AUDIO_RATE = 48000

# Pauses, seconds of silence between the sound of one word and the next. A comma gets a
# short one that grows a little with the clause it closes; a colon or semicolon a longer
# one; a sentence end, where the scene changes, longer still, and a little longer before
# a long sentence (a speaker takes a bigger breath) or after a question (it is left to
# land). A sentence that carries on the thought of the one before follows it sooner; a
# new thought that the record marks with a beat gets the one pause allowed past MAX_PAUSE.
COMMA = (0.22, 0.012, 0.34)       # base, per word since the last pause, most
COLON = 0.40
SENTENCE = (0.58, 0.012, 0.82)    # base, per word of the next sentence, most
QUESTION = 0.08                   # added after a question
LINK = (0.42, 0.006)              # base, per word of the next sentence
BEAT = 1.2
MAX_PAUSE = 0.9
PHRASE_MAX = 0.2                  # a break the engine makes where the script has no mark

FLOOR = 300        # sample magnitude (about -40 dBFS) below which the synthesis is silent
FRAME = 0.005      # seconds per frame when looking for silence
EDGE = 0.02        # quiet signal kept around each sentence's sound

# Loudness (EBU R128 / ITU-R BS.1770): every template's sound plays at -16 LUFS integrated
# with its true peak at most -1 dBTP. The voice is mono and the renderer plays it on both
# channels at volume 1; BS.1770 sums the channels' power, so the file itself measures
# 3 dB lower than what is heard (demodex's voice, -19.0 LUFS as a file, renders at -16.1).
TARGET_LUFS = -16.0
TRUE_PEAK = -1.0
FILE_LUFS = TARGET_LUFS - 10 * math.log10(2)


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


class Espeak:
    """espeak-ng through its library, whose word events carry the sample each word starts at."""

    class Event(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("unique_identifier", ctypes.c_uint),
                    ("text_position", ctypes.c_int), ("length", ctypes.c_int),
                    ("audio_position", ctypes.c_int), ("sample", ctypes.c_int),
                    ("user_data", ctypes.c_void_p), ("id", ctypes.c_char * 8)]

    WORD = 1
    SYNCHRONOUS = 2
    RATE, PITCH, RANGE = 1, 3, 4
    CHARS_UTF8 = 1
    POS_CHARACTER = 1

    def __init__(self, voice, pitch_range):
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
        self.lib.espeak_SetParameter(self.RANGE, pitch_range, 0)

    def _on_audio(self, wav, count, events):
        if count > 0:
            self.pcm.extend(ctypes.string_at(wav, count * 2))
        i = 0
        while events[i].type != 0:
            if events[i].type == self.WORD:
                self.events.append((events[i].text_position, events[i].sample))
            i += 1
        return 0

    def sentences(self, texts, wpm):
        """Each text spoken at wpm (espeak-ng's nominal words per minute): per text its
        samples and each word's (start, end) in seconds from the text's start. espeak-ng
        names only where words start; a word ends where the next begins."""
        self.lib.espeak_SetParameter(self.RATE, int(wpm), 0)
        return [self._sentence(t) for t in texts]

    def _sentence(self, text):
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
        end = len(samples) / self.rate
        return samples, [(s, starts[k + 1] if k + 1 < len(starts) else end) for k, s in enumerate(starts)]


class Festival:
    """festival with the HTS voice; word times from its utterance structure."""
    rate = 32000

    def sentences(self, texts, speed):
        """Each text spoken at speed (the HTS engine's speech rate, 1 = as trained): per
        text its samples and each word's (start, end) in seconds from the text's start."""
        with tempfile.TemporaryDirectory() as work:
            lines = ['(voice_cmu_us_slt_arctic_hts)',
                     '(set! hts_engine_params (append hts_engine_params (list (list "-r" %.4f))))' % speed]
            for k, text in enumerate(texts):
                quoted = text.replace("\\", "\\\\").replace('"', '\\"')
                lines += ['(set! utt (SynthText "%s"))' % quoted,
                          '(utt.save.wave utt "%s" \'riff)' % os.path.join(work, "%d.wav" % k),
                          '(mapcar (lambda (w) (format t "W\\t' + str(k) + '\\t%s\\t%s\\t%s\\n"'
                          ' (item.feat w "R:Token.parent.id")'
                          ' (item.feat w "R:SylStructure.daughter1.daughter1.segment_start")'
                          ' (item.feat w "R:SylStructure.daughtern.daughtern.end")))'
                          ' (utt.relation.items utt \'Word))']
            scm = os.path.join(work, "all.scm")
            with open(scm, "w") as f:
                f.write("\n".join(lines) + "\n")
            out = subprocess.run(["festival", "-b", scm], capture_output=True, text=True, check=True).stdout
            # One token ("LTV") may become several words ("L", "T", "V"): a token spans its
            # first word's start to its last word's end.
            tokens = [[] for _ in texts]
            for line in out.splitlines():
                if not line.startswith("W\t"):
                    continue
                _, k, token, start, end = line.split("\t")
                own = tokens[int(k)]
                if own and own[-1][0] == token:
                    own[-1][2] = float(end)
                else:
                    own.append([token, float(start), float(end)])
            result = []
            for k, text in enumerate(texts):
                with wave.open(os.path.join(work, "%d.wav" % k)) as w:
                    if w.getframerate() != self.rate:
                        raise SystemExit("festival wrote %d Hz, expected %d" % (w.getframerate(), self.rate))
                    samples = memoryview(w.readframes(w.getnframes())).cast("h").tolist()
                if len(tokens[k]) != len(text.split()):
                    raise SystemExit("festival read %d tokens in %d words: %s" % (len(tokens[k]), len(text.split()), text))
                result.append((samples, [(s, e) for _, s, e in tokens[k]]))
            return result


class Spoken:
    """One sentence's sound, trimmed to its first and last audible sample (EDGE of quiet
    kept on both sides), with its pauses set by the punctuation; word times in seconds from
    the first audible sample."""

    def __init__(self, samples, rate, text, times):
        n = round(rate * FRAME)
        quiet = [max(map(abs, samples[i:i + n]), default=0) < FLOOR for i in range(0, len(samples), n)]
        tokens = text.split()
        starts = [round(s * rate) for s, _ in times]
        ends = [round(e * rate) for _, e in times]
        # Each pause is the silent run just before a word starts, found in the sound itself.
        edits, since = [], 0
        for k in range(len(tokens) - 1):
            since += 1
            b = starts[k + 1]
            f = b // n - 1
            while f >= 0 and quiet[f] and (f * n) > starts[k]:
                f -= 1
            a = min((f + 1) * n, b)
            run = (b - a) / rate
            target = pause_after(tokens[k], since)
            if target is None:
                if run > PHRASE_MAX:
                    target = PHRASE_MAX
            elif run < 0.02:
                raise SystemExit("no pause after %r in: %s" % (tokens[k], text))
            if run >= 0.03:
                ends[k] = min(ends[k], a)  # the word ends where its sound does
            if target is not None:
                edits.append((a, b, round(target * rate)))
                since = 0
        out, shift, at = [], [], 0
        for a, b, length in edits:
            out += samples[at:a]
            edge = min(round(0.01 * rate), (b - a) // 2, length // 2)
            fade_out = [round(v * (1 - (i + 1) / (edge + 1))) for i, v in enumerate(samples[a:a + edge])]
            fade_in = [round(v * (i + 1) / (edge + 1)) for i, v in enumerate(samples[b - edge:b])]
            out += fade_out + [0] * (length - 2 * edge) + fade_in
            shift.append((a, b, length))
            at = b
        out += samples[at:]

        def moved(sample):
            """Where a sample of the synthesis lies after the pauses were set."""
            delta = 0
            for a, b, length in shift:
                if sample >= b:
                    delta += length - (b - a)
                elif sample > a:
                    return a + delta + min(sample - a, length)
                else:
                    break
            return sample + delta

        loud = [i for i in range(len(out)) if abs(out[i]) > FLOOR]
        if not loud:
            raise SystemExit("silent synthesis for: " + text)
        first, last = loud[0], loud[-1] + 1
        edge = round(EDGE * rate)
        lo, hi = max(0, first - edge), min(len(out), last + edge)
        self.samples = out[lo:hi]
        self.lead = (first - lo) / rate            # quiet before the first audible sample
        self.length = (last - first) / rate        # first to last audible sample
        self.pauses = sum(length for _, _, length in shift) / rate
        self.times = []
        for k in range(len(tokens)):
            s = max(0, moved(starts[k]) - first) / rate
            e = (last - first) / rate if k + 1 == len(tokens) else (moved(ends[k]) - first) / rate
            self.times.append((s, max(e, s + 1 / rate)))


def pause_after(token, since):
    """Seconds of silence after a token by its punctuation; None where the script marks none."""
    if token.endswith(","):
        base, step, most = COMMA
        return min(base + step * since, most)
    if token.endswith((":", ";")):
        return COLON
    return None


def sentence_pauses(record):
    """The pause before each sentence but the first: longer before a long sentence and after
    a question, shorter before one that carries on the thought, a beat where the record
    asks for one."""
    texts = record["sentences"]
    base, step, most = SENTENCE
    pauses = []
    for k in range(1, len(texts)):
        words = len(texts[k].split())
        if k in record.get("beats", ()):
            pause = BEAT
        elif k in record.get("links", ()):
            pause = LINK[0] + LINK[1] * words
        else:
            pause = min(base + step * words + (QUESTION if texts[k - 1].rstrip().endswith("?") else 0), most)
        pauses.append(round(pause, 3))
    return pauses


def lay_out(spoken, pauses, rate):
    """The sentences one after another, LEAD before the first sound and each pause between
    one sentence's last sound and the next one's first; answers the samples and each
    sentence's offset (its first sound) in seconds."""
    samples = [0] * round((LEAD - spoken[0].lead) * rate)
    offsets = []
    for k, s in enumerate(spoken):
        offsets.append(len(samples) / rate + s.lead)
        samples += s.samples
        if k + 1 < len(spoken):
            gap = pauses[k] - (len(s.samples) / rate - s.lead - s.length) - spoken[k + 1].lead
            samples += [0] * round(gap * rate)
    return samples, offsets


def speak(record, engine):
    """Synthesises the sentences at the speaking rate that makes the narration fill the
    video with TAIL of silence at its end. The rate is found from the synthesis: one pass at
    the engine's own rate measures how long the speech is, the next at the rate that fits,
    and a third corrects what the rate does not scale exactly."""
    texts = [s.replace("*", "") for s in record["sentences"]]
    pauses = sentence_pauses(record)
    speed = record["rate"]
    for attempt in range(3):
        spoken = [Spoken(samples, engine.rate, text, times)
                  for text, (samples, times) in zip(texts, engine.sentences(texts, speed))]
        sound = sum(s.length for s in spoken)
        fixed = sum(s.pauses for s in spoken)
        tail = record["duration"] - LEAD - sound - sum(pauses)
        print("  rate %s: speech %.2f s (pauses in sentences %.2f s), tail %.2f s" % (speed, sound, fixed, tail))
        if abs(tail - TAIL) <= 0.25:
            break
        want = sound - fixed + tail - TAIL
        speed = engine_rate(record, speed * (sound - fixed) / want)
    if not TAIL_RANGE[0] <= tail <= TAIL_RANGE[1]:
        raise SystemExit("%.2f s of silence after the last word: change the script" % tail)
    return spoken, pauses, speed


def engine_rate(record, value):
    # espeak-ng takes whole words per minute; the HTS speed is kept to four places.
    return round(value) if record["engine"] == "espeak" else round(value, 4)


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


def table(record, offsets, spoken):
    """The caption table: per sentence its words with their times in the whole narration
    (and, for demodex, their chunk and highlight), then each scene's start and length."""
    sentences = []
    chunk = 0
    for text, start, s in zip(record["sentences"], offsets, spoken):
        words = plain_words(text)
        entries = []
        index = 0
        for group in chunks([w for w, _ in words]):
            for _ in group:
                w, hi = words[index]
                t, e = s.times[index]
                entry = {"w": w, "t": round(start + t, 3), "e": round(start + e, 3)}
                if record["engine"] == "espeak":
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
        end = starts[k + 1] if k + 1 < len(starts) else record["duration"]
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


def loudness(path):
    """(integrated loudness in LUFS, true peak in dBTP) of a sound file, by ffmpeg's EBU R128 meter."""
    log = subprocess.run(["ffmpeg", "-hide_banner", "-nostats", "-i", path, "-af", "ebur128=peak=true",
                          "-f", "null", "-"], capture_output=True, text=True, check=True).stderr
    summary = log[log.rindex("Summary:"):]
    return (float(re.search(r"I:\s+(-?[\d.]+) LUFS", summary).group(1)),
            float(re.search(r"Peak:\s+(-?[\d.]+) dBFS", summary).group(1)))


def encode(samples, rate, duration, target_bytes, out):
    """AAC padded or cut to exactly duration, at FILE_LUFS with its true peak at most
    TRUE_PEAK, at the bit rate that gives about target_bytes.

    Loudness is two passes, as EBU R128 normalisation is: the first measures the speech,
    the second applies the linear gain that brings it to the target. A synthetic voice's
    crest is higher than a recorded one's (a formant voice's plosives above all), so a
    limiter, run at four times the sample rate so that it sees the peaks between samples,
    holds the few peaks the gain would push past the ceiling; it acts on short peaks only
    and leaves the level of the speech as it is. Each further pass corrects gain, ceiling
    and bit rate by what the pass before measured on the encoded file (the encoder spends
    less than asked on quiet speech and moves peaks a little)."""
    with tempfile.TemporaryDirectory() as work:
        wav = os.path.join(work, "voice.wav")
        with wave.open(wav, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(rate)
            w.writeframes(array.array("h", samples).tobytes())
        level, _ = loudness(wav)
        gain = FILE_LUFS - level
        ceiling = TRUE_PEAK - 0.5
        bitrate = target_bytes * 8 / duration
        for _ in range(4):
            chain = ("aresample=192000,volume=%.2fdB,alimiter=limit=%.4f:attack=1:release=40:level=disabled,"
                     "aresample=%d,apad=whole_dur=%s,atrim=end=%s"
                     % (gain, 10 ** (ceiling / 20), AUDIO_RATE, duration, duration))
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", wav, "-af", chain,
                            "-c:a", "aac", "-b:a", "%d" % bitrate, "-ac", "1", "-movflags", "+faststart",
                            "-map_metadata", "-1", "-fflags", "+bitexact", out], check=True)
            level, peak = loudness(out)
            bitrate *= target_bytes / os.path.getsize(out)
            gain = round(gain + FILE_LUFS - level, 2)
            if peak > TRUE_PEAK - 0.1:
                ceiling -= peak - (TRUE_PEAK - 0.1)
        print("  voice %.1f LUFS (%.1f LUFS as played on two channels), true peak %.1f dBTP"
              % (level, level + 10 * math.log10(2), peak))
        if abs(level - FILE_LUFS) > 0.5 or peak > TRUE_PEAK:
            raise SystemExit("%s: loudness %.1f LUFS, true peak %.1f dBTP" % (out, level, peak))


def make(name):
    record = TEMPLATES[name]
    folder = os.path.join(ROOT, "templates", name)
    engine = Espeak(ESPEAK_VOICE, ESPEAK_RANGE) if record["engine"] == "espeak" else Festival()
    print(name)
    spoken, pauses, speed = speak(record, engine)
    samples, offsets = lay_out(spoken, pauses, engine.rate)
    sentences = table(record, offsets, spoken)
    last = sentences[-1]["words"][-1]["e"]
    if last >= record["duration"]:
        raise SystemExit("%s: the last word ends at %.2f s, after the video" % (name, last))
    write_table(os.path.join(folder, "motion.js"), sentences)
    target = 1_000_000 if name == "demodex" else 2_000_000
    encode(samples, engine.rate, record["duration"], target, os.path.join(folder, "assets", "voice.m4a"))
    words = sum(len(s["words"]) for s in sentences)
    sound = sum(s.length - s.pauses for s in spoken)
    first = sentences[0]["words"][0]["t"]
    print("  %d sentences at rate %s; %d words, %.0f a minute while speaking, %.0f a minute from the first"
          " word to the last; last word ends at %.2f s of %.2f s"
          % (len(sentences), speed, words, words / sound * 60, words / (last - first) * 60, last, record["duration"]))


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
