/*
 * Opens a BAM file, checks it, and keeps its name, parsed header and the offset of the first
 * record. The checks run in the constructor of the private class, so header queries can answer
 * from memory without repeating them. Index queries, index builds and the end-of-file check go
 * back to the disk by name, so their answers can change while the object does not.
 */
#include "bam/file/BamFile.h"

#include <htslib/bgzf.h>
#include <htslib/hts.h>
#include <htslib/hts_log.h>
#include <htslib/sam.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "bam/file/FileError.h"
#include "bam/file/FileUtils.h"
#include "bam/header/BamHeaderMemory.h"
#include "bam/header/ReadGroupRefused.h"
#include "bam/index/ZviBuilder.h"
#include "bam/index/ZviFile.h"

namespace Zelvor::BAM {

int HtslibVerbosity = -1;

namespace {

struct HtsFileCloser
{
    void operator()(htsFile* file) const { hts_close(file); }
};
using HtsFilePtr = std::unique_ptr<htsFile, HtsFileCloser>;

std::string Reason(const int error)
{
    return error == 0 ? "" : std::string(": ") + std::strerror(error);
}

// Opens the file as BAM, silencing htslib first; the stream of the result is BGZF.
HtsFilePtr OpenBam(const std::string& filename)
{
    // The level is global to htslib and is set again at each opening, so a change to
    // HtslibVerbosity takes effect at the next one; -1 becomes 0, which turns logging off.
    hts_set_log_level(static_cast<htsLogLevel>(HtslibVerbosity == -1 ? 0 : HtslibVerbosity));

    // A successful call need not reset errno, so a stale value could otherwise be reported as the
    // cause.
    errno = 0;
    HtsFilePtr file(sam_open(filename.c_str(), "rb"));
    // The system's reason tells a missing file from an unreadable one or a folder.
    if (!file) throw std::runtime_error("could not open BAM file: '" + filename + "'" + Reason(errno));
    // sam_open detects the format from the content, so a SAM or CRAM file can open despite the
    // "rb" mode and is refused here.
    if (hts_get_format(file.get())->format != bam)
        throw std::runtime_error("expected BAM, unknown format in: '" + filename + "'");
    // fp is a union, so is_bgzf is tested first: it tells whether the bgzf member is the valid
    // one.
    if (!file->is_bgzf || file->fp.bgzf == nullptr)
        throw std::runtime_error("could not open BAM file: '" + filename + "'");
    return file;
}

bool IsNewer(const std::string& index, const std::string& bam)
{
    const auto bamTime = FileUtils::LastModified(bam.c_str());
    const auto indexTime = FileUtils::LastModified(index.c_str());
    return indexTime >= bamTime;
}

}  // namespace

class BamFile::BamFilePrivate
{
public:
    explicit BamFilePrivate(std::string filename) : filename_(std::move(filename))
    {
        const HtsFilePtr file = OpenBam(filename_);
        BGZF* bgzf = file->fp.bgzf;

        // A stream that cannot seek (2) cannot be checked and is let through.
        const int eof = bgzf_check_EOF(bgzf);
        if (eof == 0) throw std::runtime_error(filename_ + " : is missing EOF block\n");
        if (eof < 0) throw std::runtime_error(filename_ + " : unknown error while checking EOF block\n");

        errno = 0;
        const std::unique_ptr<sam_hdr_t, HtslibHeaderDeleter> rawHeader(sam_hdr_read(file.get()));
        // No header comes back both for a damaged one and for one there was
        // no memory for; errno tells them apart.
        if (!rawHeader && errno == ENOMEM) {
            throw std::runtime_error(
                FileError("out of memory reading the header of BAM file", filename_, ENOMEM));
        }
        try {
            header_ = BamHeaderMemory::FromRawData(rawHeader.get());
        } catch (const ReadGroupRefused& refusal) {
            throw std::runtime_error(refusal.InFile(filename_));
        }
        // Reading the header leaves the stream just past it, so the position must be taken after
        // that step. A virtual offset is the block's file address times 65536 plus the position
        // inside the uncompressed block: address 1000 and position 20 give 65536020.
        firstAlignmentOffset_ = bgzf_tell(bgzf);
    }

    std::string filename_;
    BamHeader header_;
    std::int64_t firstAlignmentOffset_ = 0;
};

BamFile::BamFile(std::string filename) : d_(std::make_unique<BamFilePrivate>(std::move(filename))) {}

BamFile::BamFile(const BamFile& other) : d_(std::make_unique<BamFilePrivate>(other.d_->filename_)) {}

BamFile& BamFile::operator=(const BamFile& other)
{
    // The new state is built before the old one is released, so a failed check throws and leaves
    // this object as it was.
    if (this != &other) d_ = std::make_unique<BamFilePrivate>(other.d_->filename_);
    return *this;
}

// A moved-from object holds a null d_, which the accessors dereference unchecked; only assign to
// it or destroy it.
BamFile::BamFile(BamFile&& other) noexcept = default;
BamFile& BamFile::operator=(BamFile&& other) noexcept = default;
BamFile::~BamFile() = default;

const std::string& BamFile::Filename() const
{
    return d_->filename_;
}

const BamHeader& BamFile::Header() const
{
    return d_->header_;
}

std::int64_t BamFile::FirstAlignmentOffset() const
{
    return d_->firstAlignmentOffset_;
}

bool BamFile::IsZelvorBAM() const
{
    return !d_->header_.ZelvorBamVersion().empty();
}

bool BamFile::HasEOF() const
{
    if (d_->filename_ == "-") return false;
    const HtsFilePtr file = OpenBam(d_->filename_);
    // Only 1 means the marker was seen; a stream that cannot seek (2) gives false here, though the
    // constructor accepts it.
    return bgzf_check_EOF(file->fp.bgzf) == 1;
}

bool BamFile::HasReference(const std::string& name) const
{
    const auto names = d_->header_.SequenceNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

int BamFile::ReferenceId(const std::string& name) const
{
    return d_->header_.SequenceId(name);
}

std::uint64_t BamFile::ReferenceLength(const int index) const
{
    return std::stoul(d_->header_.Sequence(index).Length());
}

std::uint64_t BamFile::ReferenceLength(const std::string& name) const
{
    return ReferenceLength(ReferenceId(name));
}

std::string BamFile::ReferenceName(const int index) const
{
    return d_->header_.Sequence(index).Name();
}

std::string BamFile::ZelvorIndexFilename() const
{
    return d_->filename_ + ".zvi";
}

std::string BamFile::StandardIndexFilename() const
{
    return d_->filename_ + ".bai";
}

bool BamFile::ZelvorIndexExists() const
{
    return FileUtils::Exists(ZelvorIndexFilename().c_str());
}

bool BamFile::StandardIndexExists() const
{
    return FileUtils::Exists(StandardIndexFilename().c_str());
}

bool BamFile::ZelvorIndexIsNewer() const
{
    return IsNewer(ZelvorIndexFilename(), d_->filename_);
}

bool BamFile::StandardIndexIsNewer() const
{
    return IsNewer(StandardIndexFilename(), d_->filename_);
}

// An index older than its BAM file may describe records that are no longer
// there, so it is rebuilt rather than trusted.
void BamFile::EnsureZelvorIndexExists() const
{
    // Existence is tested first because the age check throws when the index is missing; the ||
    // then skips that check.
    if (!ZelvorIndexExists() || !ZelvorIndexIsNewer()) CreateZelvorIndex();
}

void BamFile::EnsureStandardIndexExists() const
{
    if (!StandardIndexExists() || !StandardIndexIsNewer()) CreateStandardIndex();
}

void BamFile::CreateZelvorIndex() const
{
    ZviFile::CreateFrom(*this, ZviBuilder::DefaultCompression, 4);
}

void BamFile::CreateStandardIndex() const
{
    // The 0 asks htslib for a BAI index rather than CSI; building it needs records sorted by
    // coordinate. Every failure code ends in the same message.
    if (sam_index_build(d_->filename_.c_str(), 0) != 0) throw std::runtime_error("could not build BAI index");
}

}  // namespace Zelvor::BAM
