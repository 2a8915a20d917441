#pragma once

#include <cstddef>
#include <vector>

#include "bam/record/BamRecord.h"
#include "bam/stitch/ZmwSourceFiles.h"

namespace Zelvor::BAM {

// Refuses the records of one ZMW unless they join into its read exactly, so
// that nothing of them is changed, dropped or made up on the way to the
// output. Each record must
//   - be an unaligned read: flag 4 (unmapped) alone, no reference, position,
//     CIGAR, mapping quality (255) or mate;
//   - name a read group of its file's header (RG; without RG, the header
//     must declare exactly one), and carry in its name the movie of that read
//     group, its hole number and its query range;
//   - hold as many bases as its query range spans (qs, qe);
//   - store each per-base tag (dq, dt, iq, ip, mq, pw, sq, st) with one
//     value per base, and each per-pulse tag (pa, pd, pe, pg, pi, pm, pq, ps,
//     pt, pv, px, sf) with one value per pulse of its pulse calls (pc), each
//     in a type it may have; pc holds letters of bases, its upper-case
//     ones being the record's bases;
//   - hold quality values and quality characters within the FASTQ range;
//   - in the scraps file, carry its scrap region type (sc), and any ZMW type
//     (sz), as a known letter (a character or its code in an integer), the
//     HQ region (H) being no scrap; hold its context flags (cx), barcodes (bc, bq),
//     accuracy (rq) and its four SNRs (sn) in their types and ranges.
// Across the ZMW: the records join end to end from position 0; a tag or QUAL
// that one record holds, every record with values for it holds; every
// record with bases carries pulse calls when one does; all sz letters agree;
// the low-quality records (sc L) lie at the start and the end of the read;
// in an HQ-region input (the primary file's read groups are HQREGION), the
// scraps records outside the HQ region records are low-quality ones, and a
// ZMW without an HQ region record holds low-quality and filtered ones only.
//
// Throws std::runtime_error with the text of RecordFault (ZmwFault for the
// ZMW as a whole) for the first fault, records taken in the order given,
// `numPrimary` of them from files.primary and the rest from files.scraps.
// Bases in no record, where one file holds no record of the ZMW
// (`absentFrom`), are blamed on that file, with where it stood.
void CheckZmwRecords(const std::vector<BamRecord>& records, size_t numPrimary, const ZmwSourceFiles& files,
                     const FilePlace* absentFrom = nullptr);

}  // namespace Zelvor::BAM
