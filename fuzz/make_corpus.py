#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets: fuzz/corpus/<target>/seed-*.

Each seed is a valid input in the layout that the target's source describes.
Regression inputs (regression-*) are kept by hand and left alone here.
Run from anywhere: python3 fuzz/make_corpus.py
"""
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent

RELOAD, NO_SECTION_ARRAY, NO_DICTIONARY, NO_CATALOGUE, NO_EXPORT_DIR = 1, 2, 4, 8, 16


def song(tag, f2, f3="", f6="", f7="", f8="", f10="", end=b"\n"):
    fields = [tag + "-0", tag + "-1", f2, f3, tag + "-4", tag + "-5", f6, f7, f8, tag + "-9", f10]
    return "".join(f + "\t" for f in fields).encode() + end


def catalogue_input(count, sections, catalogue, dictionary, texts=(), flags=0):
    out = struct.pack("<HBB", count + 2, flags, len(sections))
    out += b"".join(struct.pack("<h", s) for s in sections)
    out += struct.pack("<I", len(catalogue)) + catalogue
    out += struct.pack("<I", len(dictionary)) + dictionary
    out += b"\0".join(t.encode() if isinstance(t, str) else t for t in texts)
    return out


def catalogue_seeds():
    three = (song("a", "alpha", "one", "x", "y", "a.mid", "pop")
             + song("b", "beta", "two", "alphabet", "z", "b.mp3", "rock")
             + song("c", "gamma", "alpha", "", "", "c.flac", "pop"))
    yield "three-records", catalogue_input(
        3, [3], three, b"alpha;first\nbeta;second\ngamma;third\n",
        ["alpha", "", "al", "pop", "b.mp3", "ph", "rock"])

    merge = (song("b", "b", "bb") + song("d", "d", "dd")
             + song("a", "a", "aa") + song("c", "c", "cc"))
    yield "two-sections", catalogue_input(
        4, [2, 2], merge, b"a;1\nb;2\nc;3\nd;4", ["a", "", "cc", "", "d"])

    crlf = (song("k", "kilo", "k3", end=b"\r\n") + song("l", "lima", "l3", end=b"\r\n")
            + song("m", "mike", "m3", end=b"\r\n"))
    yield "crlf-three-sections", catalogue_input(
        3, [1, 1, 1], crlf, b"kilo;K\r\nlima;L\r\nmike;M\r\n", ["li", "", "m3", ""])

    equal_keys = (song("p", "same", "", "", "", "p.mid") + song("q", "zed")
                  + song("r", "same", "", "", "", "r.mid") + song("s", "", "x"))
    yield "equal-keys-empty-key", catalogue_input(
        4, [2, 0, 2], equal_keys, b";empty\nsame;S\nzed;Z\n", ["same", "", "p.mid", "", "ze"])

    yield "fewer-lines-than-count", catalogue_input(
        6, [2, 4], song("a", "one") + song("b", "two"), b"one;1\n", ["o", "", "", "b-9"])

    more = b"".join(song(t, t * 2, t, t + "6", t + "7", t + ".mp3") for t in "vwxyz")
    yield "more-lines-than-count", catalogue_input(3, [3, 5], more, b"vv;V\nzz;Z", ["zz", ""])

    short = b"a\tb\n\tonly-key\t\nx\ty\tz\tw\nnot a record\n" + "Ünïcödé\t\t\xff\t".encode("latin-1")
    yield "short-lines-no-final-lf", catalogue_input(
        5, [1, 2, 2], short, b"z;zz\n\xff;ff", ["z", "", "w", "y"])

    yield "reload-null-sections", catalogue_input(
        2, [1, 1], song("a", "b") + song("c", "a"), b"a;x;y\nb;", ["a", "x"],
        flags=RELOAD | NO_SECTION_ARRAY)
    yield "missing-files", catalogue_input(
        2, [1, 1], song("a", "b") + song("c", "a"), b"", ["a", ""],
        flags=NO_DICTIONARY | NO_EXPORT_DIR)
    yield "no-catalogue", catalogue_input(2, [], b"", b"a;1", ["a"], flags=NO_CATALOGUE)
    yield "negative-and-past-count", catalogue_input(
        3, [-4, 2, 7], song("c", "c") + song("d", "d") + song("a", "a"), b"a;A\nc;C\nd;D", [""])


def scrambler_input(key, buffer, flags=0):
    return struct.pack("<BB", len(key), flags) + key + buffer


def scrambler_seeds():
    text = bytes(range(256)) + b"scramble me, please"
    yield "key-8", scrambler_input(b"St4h9aAH", text)
    yield "key-12-lf", scrambler_input(b"St4h9aAHgR3d", text[:81], flags=1)
    yield "key-16-crlf", scrambler_input(b"0123456789abcdef", text[:33], flags=2)
    yield "key-19", scrambler_input(b"nineteen-bytes-key!", text[:40])
    yield "key-3", scrambler_input(b"abc", text[:13])
    yield "key-7", scrambler_input(b"seven77", text[:15])
    yield "key-17", scrambler_input(b"seventeen-bytes-k", text[:35])
    yield "key-with-zero", scrambler_input(b"ab\0cdefghij", text[:50])
    yield "key-too-long", scrambler_input(b"twenty-three-bytes-key!", text[:64])
    yield "no-key-file", scrambler_input(b"abcdefgh", text[:9], flags=4)
    yield "one-byte", scrambler_input(b"abcdefgh", b"x")


def blob_seeds():
    yield "empty", b""
    yield "abc", b"abc"
    yield "five", b"12345"
    yield "ten", b"0123456789"
    yield "all-bytes", bytes(range(256))
    yield "thousand", bytes((i * 7 + 3) % 256 for i in range(1000))


def merge_index_input(lines, extra, sections, keys, field8s, texts=()):
    out = struct.pack("<HBH", lines, extra, len(sections))
    out += bytes(sections) + b"".join(bytes([k, f]) for k, f in zip(keys, field8s))
    return out + b"\0".join(t.encode() if isinstance(t, str) else t for t in texts)


def merge_index_seeds():
    # Section length bytes: 255 INT32_MAX, 240-254 negative, else % 12.
    yield "two-sorted", merge_index_input(4, 0, [2, 2], [0x05, 0x0d, 0x01, 0x09], [1, 2, 1, 0], ["na"])
    yield "unsorted-empty-negative", merge_index_input(
        6, 2, [3, 0, 241, 2, 255], [0x0f, 0x01, 0x0b, 0x07, 0x03, 0xff], [0, 3, 0x83, 3, 0, 5], ["", "nb"])
    yield "one-record", merge_index_input(1, 0, [3, 5], [0x05], [1], ["n"])
    # Hundreds of short sections that hold records: the two-pass merge.
    n = 2400
    yield "many-short-sections", merge_index_input(
        n, 3, [(i * 7) % 12 for i in range(700)], [(i * 37 + 11) % 255 for i in range(n)],
        [(i * 13) % 256 for i in range(n)], ["nab", "", "n"])


def write(target, seeds):
    folder = HERE / "corpus" / target
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.glob("seed-*"):
        old.unlink()
    for name, data in seeds:
        (folder / ("seed-" + name)).write_bytes(data)


write("catalogue", catalogue_seeds())
write("scrambler", scrambler_seeds())
write("blob_store", blob_seeds())
write("merge_index", merge_index_seeds())
