"""Prints every record of a BAM file as pysam reads it, one line per record:
name, flag, sequence, qualities (FASTQ text or *), CIGAR (or *), then each
tag as NAME:TYPE:VALUE in name order, arrays as NAME:B:SUBTYPE,v1,v2,...
Floats are printed with %.9g so they compare exactly with float32 text."""
import sys

import pysam


def number(value, subtype):
    return "%.9g" % value if subtype == "f" else str(value)


def tag_text(name, value, value_type):
    if value_type.startswith("B"):  # "B" and the array's subtype
        subtype = value_type[1]
        return "%s:B:%s" % (name, subtype) + "".join("," + number(v, subtype) for v in value)
    if value_type == "f":
        return "%s:f:%s" % (name, number(value, "f"))
    return "%s:%s:%s" % (name, value_type, value)


def main(path):
    with pysam.AlignmentFile(path, "rb", check_sq=False) as bam:
        for read in bam:
            quals = read.qual if read.query_qualities is not None else "*"
            fields = [read.query_name, str(read.flag), read.query_sequence or "*", quals,
                      read.cigarstring or "*"]
            # get_tags() misreads unsigned 32-bit values above 2^31; get_tag() does not.
            names = sorted((name for name, _ in read.get_tags()), key=lambda n: n.encode())
            fields += [tag_text(name, *read.get_tag(name, with_value_type=True)) for name in names]
            print("\t".join(fields))


if __name__ == "__main__":
    main(sys.argv[1])
