/*
 * Merges two BAM files by hole number while holding at most one unread record of each. NextZmw
 * picks the lower hole number of the two inputs, drains it from the primary file and then from the
 * scraps file, and leaves both inputs on a higher number or at their end. This grouping rests on
 * ReadNext, which refuses a record whose hole number is negative, contradicts its name or falls
 * below the one before. The constructor has to read the first record of both files before anything
 * can be compared. A failed read is remembered and thrown again by later groups.
 */
#include "bam/stitch/VirtualZmwReader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <htslib/sam.h>

#include "bam/dataset/DataSet.h"
#include "bam/file/BamFile.h"
#include "bam/header/ReadGroupId.h"
#include "bam/index/EntireFileQuery.h"
#include "bam/index/QueryBase.h"
#include "bam/index/ZviFilter.h"
#include "bam/index/ZviFilterQuery.h"
#include "bam/record/RecordFault.h"
#include "bam/record/RecordRecycler.h"
#include "bam/record/SamTagCodec.h"

namespace Zelvor::BAM {

BamHeader MakeStitchedHeader(const BamHeader& primaryHeader)
{
    // Through SAM text, so that the stitched header shares nothing with the file's.
    BamHeader stitched{primaryHeader.ToSam()};
    auto readGroups = stitched.ReadGroups();
    if (readGroups.empty()) throw std::runtime_error{"Bam header of the primary bam has no read groups."};
    ReadGroupInfo readGroup = std::move(readGroups.front());
    readGroup.ReadType("POLYMERASE");
    // The id is made from the movie name and the read type, so a new type needs a new id.
    readGroup.Id(MakeReadGroupId(readGroup.MovieName(), "POLYMERASE"));
    // Replaces the whole list, so that the primary file's other read groups do not reach the
    // stitched header.
    stitched.ReadGroups({readGroup});
    return stitched;
}

namespace {

// The hole number of a name movie/hole/qs_qe; none when it has no such part.
// Read in place: every record passes through here.
std::optional<int64_t> HoleOfName(const std::string_view name)
{
    const size_t first = name.find('/');
    if (first == std::string_view::npos) return std::nullopt;
    const size_t second = name.find('/', first + 1);
    // Ten digits are enough for 2147483647 and cannot overflow an int64_t, so a longer part is no
    // hole number. In "m/42/0_10" the slashes stand at 1 and 4, the part is 4 - 1 - 1 = 2
    // characters long and gives 42; "m/42" has no second slash and gives none.
    if (second == std::string_view::npos || second - first - 1 > 10) return std::nullopt;
    int64_t hole = 0;
    const char* begin = name.data() + first + 1;
    const char* end = name.data() + second;
    const auto [at, error] = std::from_chars(begin, end, hole);
    // The whole part must be digits: "12a" stops before its end, an empty part has nothing to
    // parse, and a minus sign, which from_chars would accept, is refused here.
    if (begin == end || error != std::errc{} || at != end || *begin == '-') return std::nullopt;
    return hole;
}

// One input file: its query and the next record not yet handed out.
class Input
{
public:
    // Sets up the query but reads no record: Advance has to run once before HoleNumber means
    // anything. The thread count reaches only the unfiltered query.
    Input(const BamFile& file, const ZviFilter& filter, const size_t numThreads) : filename_{file.Filename()}
    {
        read_.path = filename_;
        const DataSet dataset{file};
        if (filter.IsEmpty()) {
            query_ = std::make_unique<EntireFileQuery>(dataset, numThreads);
        } else {
            query_ = std::make_unique<ZviFilterQuery>(filter, dataset);
        }
    }

    // The query is dropped when it has no more records, so its absence marks the end. After a
    // failed read it is still there, which keeps HasNext true and lets the next call throw the
    // error instead of ending as if the file were done.
    bool AtEnd() const { return !query_; }
    const FileRead& Read() const { return read_; }
    void RecycleRecordsFrom(std::shared_ptr<RecordRecycler> recycler) { recycler_ = std::move(recycler); }
    int32_t HoleNumber() const { return holeNumber_; }

    // Reads the next record into a record of its own, so that the one handed
    // out is moved, never copied. A failed read is final: the record before
    // it is already handed out, so every later read fails the same way.
    void Advance()
    {
        try {
            ReadNext();
        } catch (const std::exception& e) {
            failure_ = e.what();
            throw;
        }
    }

    // Moves every record of the hole number into the group.
    void TakeGroup(const int32_t holeNumber, std::vector<BamRecord>& group)
    {
        // Tested before the hole number, so that a group that would take nothing from this file
        // fails as well.
        if (failure_) throw std::runtime_error{*failure_};
        while (!AtEnd() && holeNumber_ == holeNumber) {
            group.push_back(std::move(next_));
            // Both values are updated before Advance, which may throw or move holeNumber_ on, so
            // that Place describes the last record taken.
            ++taken_;
            lastTaken_ = holeNumber;
            Advance();
        }
    }

    // Where the file stands between the records taken and the next one.
    FilePlace Place(const bool primary) const
    {
        FilePlace place;
        place.primary = primary;
        place.recordsBefore = taken_;
        place.holeBefore = lastTaken_;
        // Left unset at the end of the file, where holeNumber_ still holds the last record's
        // number.
        if (!AtEnd()) place.holeAfter = holeNumber_;
        return place;
    }

private:
    void ReadNext()
    {
        BamRecord record = recycler_ ? recycler_->Take() : BamRecord{};
        if (!query_->GetNext(record)) {
            query_.reset();
            read_.complete = true;
            return;
        }
        // Counted before the checks and before the record is handed out, so this runs one ahead of
        // taken_ while a record waits in next_.
        ++read_.records;
        const std::string wanted = "a hole number from 0 to 2147483647";
        int32_t holeNumber = 0;
        try {
            holeNumber = record.HoleNumber();
        } catch (const std::exception&) {
            // Without zm the number comes from the record name.
            TagCollection zm;
            zm["zm"] = record.Impl().TagValue("zm");
            const std::string found =
                zm["zm"].IsBlank() ? "no zm tag, and a name without one" : SamTagCodec::Encode(zm);
            throw std::runtime_error{
                RecordFault(filename_, record.FullName(), TagField("zm"), wanted, found)};
        }
        // Read on, it would be taken as out of order, or sort before every
        // other ZMW.
        if (holeNumber < 0) {
            throw std::runtime_error{RecordFault(filename_, record.FullName(), TagField("zm"), wanted,
                                                 std::to_string(holeNumber))};
        }
        // A zm that names another hole than the name does would put the
        // record among another ZMW's records, or out of the file's order.
        const bam1_t* raw = record.Impl().RawRecord().get();
        // l_qname includes the closing NUL and its padding, hence strnlen. A name with 9999999999
        // stays a mismatch because the two are compared as 64-bit values. The tag is looked up
        // last, only on a mismatch: without zm the number was taken from the name.
        if (const std::optional<int64_t> named =
                HoleOfName(std::string_view{bam_get_qname(raw), ::strnlen(bam_get_qname(raw), raw->core.l_qname)});
            named && *named != holeNumber && record.Impl().HasTag("zm")) {
            throw std::runtime_error{RecordFault(filename_, record.FullName(), TagField("zm"),
                                                 std::to_string(*named) + " as its name says",
                                                 std::to_string(holeNumber))};
        }
        // Equal numbers are records of one ZMW: 5, 5, 7 passes, while 7, 5 throws.
        if (hasRead_ && holeNumber < holeNumber_) {
            throw std::runtime_error{"BAM file is not sorted by hole number: " + filename_ +
                                     " has hole number " + std::to_string(holeNumber) + " after " +
                                     std::to_string(holeNumber_)};
        }
        // Only a record that passed every check gets here, so next_ and holeNumber_ change
        // together.
        next_ = std::move(record);
        holeNumber_ = holeNumber;
        hasRead_ = true;
    }

    std::string filename_;
    std::unique_ptr<internal::QueryBase> query_;
    BamRecord next_;
    int32_t holeNumber_ = 0;
    bool hasRead_ = false;
    std::optional<std::string> failure_;
    std::shared_ptr<RecordRecycler> recycler_;
    FileRead read_;
    int64_t taken_ = 0;
    // -1 until a record is taken; no record can have that number, since negative ones are refused.
    int32_t lastTaken_ = -1;
};

}  // namespace

class VirtualZmwReader::VirtualZmwReaderPrivate
{
public:
    VirtualZmwReaderPrivate(const std::string& primaryPath, const std::string& scrapsPath,
                            const ZviFilter& filter, const size_t numThreads)
        : primaryFile_{primaryPath},
          scrapsFile_{scrapsPath},
          primary_{primaryFile_, filter, numThreads},
          scraps_{scrapsFile_, filter, numThreads}
    {
        // NextHoleNumber compares the records read here. An empty file is at its end after this
        // call, and the other one is then read alone.
        primary_.Advance();
        scraps_.Advance();
        stitchedHeader_ = MakeStitchedHeader(primaryFile_.Header());
        files_ = std::make_shared<const ZmwSourceFiles>(ZmwSourceFiles{
            SourceFile{primaryPath, primaryFile_.Header()}, SourceFile{scrapsPath, scrapsFile_.Header()}});
    }

    // Declared before the inputs, which are constructed from these files.
    BamFile primaryFile_;
    BamFile scrapsFile_;
    Input primary_;
    Input scraps_;
    BamHeader stitchedHeader_;
    std::shared_ptr<const ZmwSourceFiles> files_;
};

VirtualZmwReader::VirtualZmwReader(const std::string& primaryPath, const std::string& scrapsPath,
                                   const size_t numThreads)
    : VirtualZmwReader{primaryPath, scrapsPath, ZviFilter{}, numThreads}
{
}

VirtualZmwReader::VirtualZmwReader(const std::string& primaryPath, const std::string& scrapsPath,
                                   const ZviFilter& filter, const size_t numThreads)
    : d_{std::make_unique<VirtualZmwReaderPrivate>(primaryPath, scrapsPath, filter, numThreads)}
{
}

VirtualZmwReader::~VirtualZmwReader() = default;

bool VirtualZmwReader::HasNext() const
{
    return !d_->primary_.AtEnd() || !d_->scraps_.AtEnd();
}

int32_t VirtualZmwReader::NextHoleNumber() const
{
    if (!HasNext()) {
        throw std::runtime_error{
            "no ZMW left to read, make sure you use VirtualZmwReader::HasNext before asking for the "
            "next hole number"};
    }
    const Input& primary = d_->primary_;
    const Input& scraps = d_->scraps_;
    // An input at its end keeps its last hole number, so it must stay out of the comparison. With
    // the primary file finished at 5 and the scraps file at 9, the minimum would be 5, a ZMW
    // already handed out, and the group would be empty.
    if (!primary.AtEnd() && !scraps.AtEnd()) return std::min(primary.HoleNumber(), scraps.HoleNumber());
    return primary.AtEnd() ? scraps.HoleNumber() : primary.HoleNumber();
}

std::vector<BamRecord> VirtualZmwReader::NextRaw()
{
    return NextZmw().records;
}

ZmwRecords VirtualZmwReader::NextZmw()
{
    if (!HasNext()) {
        throw std::runtime_error{
            "no ZMW left to read, make sure you use VirtualZmwReader::HasNext before requesting next group "
            "of "
            "records"};
    }
    const int32_t holeNumber = NextHoleNumber();
    Input& primary = d_->primary_;
    Input& scraps = d_->scraps_;

    ZmwRecords zmw;
    zmw.files = d_->files_;
    // Room for the records of most ZMWs at once.
    zmw.records.reserve(16);
    // The order matters: the first numPrimary records are the primary file's and the rest are from
    // the scraps file.
    primary.TakeGroup(holeNumber, zmw.records);
    zmw.numPrimary = zmw.records.size();
    scraps.TakeGroup(holeNumber, zmw.records);
    // The hole number came from one of the two inputs, so at most one of these conditions holds.
    // With the primary file at 5 and the scraps file at 7, ZMW 5 gets nothing from the scraps
    // file, and the place noted there has 7 as the hole number after it.
    if (zmw.numPrimary == 0) zmw.absentFrom = primary.Place(true);
    if (zmw.numPrimary == zmw.records.size()) zmw.absentFrom = scraps.Place(false);
    return zmw;
}

VirtualZmwBamRecord VirtualZmwReader::Next()
{
    return VirtualZmwBamRecord{NextRaw(), d_->stitchedHeader_};
}

BamHeader VirtualZmwReader::PrimaryHeader() const
{
    return d_->primaryFile_.Header();
}

BamHeader VirtualZmwReader::ScrapsHeader() const
{
    return d_->scrapsFile_.Header();
}

BamHeader VirtualZmwReader::StitchedHeader() const
{
    return d_->stitchedHeader_;
}

std::shared_ptr<const ZmwSourceFiles> VirtualZmwReader::Files() const
{
    return d_->files_;
}

// The counts include the record each input holds ready, so they can exceed what was handed out. A
// file becomes complete only when a read past its last record finds nothing: with three records,
// that happens as the third is taken.
std::vector<FileRead> VirtualZmwReader::FileReads() const
{
    return {d_->primary_.Read(), d_->scraps_.Read()};
}

// Both files draw on the same recycler. The constructor has already read ahead by then, so the
// records waiting in the inputs did not come from it. A null pointer goes back to new records.
void VirtualZmwReader::RecycleRecordsFrom(std::shared_ptr<RecordRecycler> recycler)
{
    d_->primary_.RecycleRecordsFrom(recycler);
    d_->scraps_.RecycleRecordsFrom(std::move(recycler));
}

}  // namespace Zelvor::BAM
