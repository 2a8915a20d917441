#!/usr/bin/env python3
"""Writes the fuzzers' seed corpora from a few tiny simulated runs.

    fuzz/make_seeds.py <simulate_run binary> <corpus directory>

Every seed is made by our own simulator (no sequencing data); samtools only
prints the SAM text of what the simulator wrote.
"""
import gzip
import hashlib
import os
import random
import struct
import subprocess
import sys
import tempfile


def put(corpus, name, data):
    folder = os.path.join(corpus, name)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(folder, hashlib.sha1(data).hexdigest()[:16]), "wb") as out:
        out.write(data)


def aux_blocks(bam):
    """The aux area of every record of an uncompressed BAM stream."""
    (l_text,) = struct.unpack_from("<i", bam, 4)
    pos = 8 + l_text
    (n_ref,) = struct.unpack_from("<i", bam, pos)
    pos += 4
    for _ in range(n_ref):
        (l_name,) = struct.unpack_from("<i", bam, pos)
        pos += 4 + l_name + 4
    while pos + 4 <= len(bam):
        (size,) = struct.unpack_from("<i", bam, pos)
        rec = bam[pos + 4:pos + 4 + size]
        pos += 4 + size
        l_name = rec[8]
        (n_cigar,) = struct.unpack_from("<H", rec, 12)
        (l_seq,) = struct.unpack_from("<i", rec, 16)
        start = 32 + l_name + 4 * n_cigar + (l_seq + 1) // 2 + l_seq
        yield rec[start:]


def main():
    simulate, corpus = sys.argv[1], sys.argv[2]
    short = ["--readLengthMean", "300", "--readLengthSd", "50", "--insertLengthMean", "60",
             "--insertLengthSd", "10", "--lqLength", "20", "--minSubreadLength", "10"]
    runs = [["--pulses", "--baseQVs"], ["--hqRegions", "--barcodes", "2"], ["--losslessFrames", "--twoAdapters"]]
    with tempfile.TemporaryDirectory() as tmp:
        for i, extra in enumerate(runs):
            prefix = os.path.join(tmp, f"run{i}", f"m{i}")
            os.makedirs(os.path.dirname(prefix))
            subprocess.run([simulate, "-o", prefix, "--zmws", "2", "--seed", str(i + 3)] + short + extra,
                           check=True, stdout=subprocess.DEVNULL)
            folder = os.path.dirname(prefix)
            for name in sorted(os.listdir(folder)):
                path = os.path.join(folder, name)
                raw = open(path, "rb").read()
                if name.endswith(".bam"):
                    plain = gzip.decompress(raw)
                    put(corpus, "fuzz_bam_file", b"\x01" + plain)
                    if i == 2:
                        put(corpus, "fuzz_bam_file", b"\x00" + raw)
                    for aux in list(aux_blocks(plain))[:2]:
                        put(corpus, "fuzz_bam_tags", aux)
                    sam = subprocess.run(["samtools", "view", "-h", path], check=True,
                                         capture_output=True, text=True).stdout.splitlines()
                    header = [line for line in sam if line.startswith("@")]
                    put(corpus, "fuzz_header_text", "\n".join(header) + "\n")
                    for line in header:
                        if line.startswith("@RG"):
                            put(corpus, "fuzz_read_group", line)
                            for field in line.split("\t"):
                                if field.startswith("DS:"):
                                    put(corpus, "fuzz_read_group", field[3:])
                    for line in [line for line in sam if not line.startswith("@")][:2]:
                        put(corpus, "fuzz_sam_tags", "\t".join(line.split("\t")[11:]))
                elif name.endswith(".zvi"):
                    put(corpus, "fuzz_zvi", b"\x01" + gzip.decompress(raw))
                    if i == 0:
                        put(corpus, "fuzz_zvi", b"\x00" + raw)
                elif name.endswith(".xml"):
                    put(corpus, "fuzz_data_set_xml", raw)
    for text in ["1,3-5,2", "0", "7-7,100-102,2147483646-2147483647", " 12,+3", "4194368,4194370-4194372"]:
        put(corpus, "fuzz_white_list", text)
    for text in ["m0.subreads.bam\nm0.scraps.bam\n", "file:///data/run/m1.subreadset.xml\n./rel/x.fofn\n\nlast",
                 "a.bam\r\nb.bam\r\n"]:
        put(corpus, "fuzz_fofn", text)
    for text in ["publication journal 3\n",
                 "publication journal 3\nmove .subreads.bam 2049:12:1797582800.123456789 2049:13\n"
                 "move .subreadset.xml 2049:14 -\nmoving\nundoing\nundone\n",
                 "publication journal 3\nmove .subreads.bam 2049:12 -\nmove .scraps.bam.zvi 2049:15 2049:16\n"
                 "moving\n"]:
        put(corpus, "fuzz_publication_journal", text)
    # fuzz_zmw_pair makes its run itself: a seed picks the subread or the
    # HQ-region pair and a ZMW, then up to four changes of (kind, record, values);
    # with the first byte's high bit, changes of the cut packets follow.
    for seed in [b"\x00\x00", b"\x01\x01", b"\x00\x02\x00\x01\x04", b"\x00\x01\x03\x00\x10\x00",
                 b"\x00\x03\x01\x02\x00\x01", b"\x01\x00\x06\x00", b"\x00\x02\x02\x01\x07\x02\x41\x00",
                 b"\x80\x01\x01\x00\x00\x00\x00\x00\x01\x00\x03", b"\x80\x02\x01\x00\x00\x00\x00\x00\x03\x02\x01"]:
        put(corpus, "fuzz_zmw_pair", seed)
    # Or a ZMW of a valid shape (2: subreads, 3: HQ-region input) from an
    # 8-byte seed, a minimum subread length (one of 1, 30, 50, 100, 300),
    # whether its records (1) and its packets (2) are changed after and
    # whether adapters are called anew (4).
    for mode, shape_seed, minimum, changes in [(2, 1, 2, 0), (3, 2, 2, 0), (2, 3, 1, 0), (2, 4, 3, 1),
                                               (2, 5, 2, 2), (3, 6, 0, 3), (2, 7, 2, 4), (2, 8, 0, 4),
                                               (3, 9, 1, 4), (2, 10, 2, 5)]:
        put(corpus, "fuzz_zmw_pair",
            bytes([mode]) + struct.pack(">Q", shape_seed) + bytes([minimum, changes, 0, 1, 2, 3]))
    # Shape seed 170 is a subread, an adapter and a subread: the adapter
    # relabelled a barcode and both context flags removed, the read is cut
    # whole and joins the two subreads, which the class check refuses.
    put(corpus, "fuzz_zmw_pair",
        bytes([2]) + struct.pack(">Q", 170) + bytes([2, 1, 0, 2, 1, 2, 0, 2, 0, 2, 1, 2, 0]))
    # fuzz_adapter_calls: insert length, passes less 2, errors per thousand of
    # each kind, then the insert's bases, the errors and the calls' changes,
    # one choice a byte; adapter dimers first.
    choices = random.Random(60)
    for insert, passes, errors in [(0, 8, 0), (10, 8, 0), (12, 10, 20), (25, 13, 40), (30, 8, 60),
                                   (60, 6, 30), (150, 4, 70)]:
        rest = bytes(choices.randrange(256) for _ in range(600))
        put(corpus, "fuzz_adapter_calls", bytes([insert, passes, errors]) + rest)

    # fuzz_zvi_filter reads a filter from its bytes: a kind (hole number,
    # list, other column, intersection, union), then values and comparisons.
    for seed in [b"\x00\x03\x0a\x05", b"\x01\x03\x03\x07\x03\x09\x03\x07\x01",
                 b"\x03\x03\x00\x03\x0a\x04\x00\x03\x14\x03\x00\x03\x10\x01",
                 b"\x04\x03\x00\x00\x00\x02\x01\x03\x00\x03\x0c\x00\x01\x00",
                 b"\x03\x02\x00\x01\x01\x05\x02\x00"]:
        put(corpus, "fuzz_zvi_filter", seed)


if __name__ == "__main__":
    main()
