#include "bam/file/BamFile.h"

#include <htslib/bgzf.h>
#include <htslib/hts.h>
#include <htslib/hts_log.h>

#include <stdexcept>

#include "bam/header/BamHeaderMemory.h"

namespace Zelvor::BAM {

int HtslibVerbosity = -1;

namespace {

struct HtsFileCloser
{
    void operator()(htsFile* file) const { hts_close(file); }
};
using HtsFilePtr = std::unique_ptr<htsFile, HtsFileCloser>;

}  // namespace

class BamFile::BamFilePrivate
{
public:
    explicit BamFilePrivate(std::string filename) : filename_(std::move(filename))
    {
        hts_set_log_level(static_cast<htsLogLevel>(HtslibVerbosity == -1 ? 0 : HtslibVerbosity));

        HtsFilePtr file(sam_open(filename_.c_str(), "rb"));
        if (!file) throw std::runtime_error("could not open BAM file: '" + filename_ + "'");
        if (hts_get_format(file.get())->format != bam)
            throw std::runtime_error("expected BAM, unknown format in: '" + filename_ + "'");
        BGZF* bgzf = file->is_bgzf ? file->fp.bgzf : nullptr;
        if (bgzf == nullptr) throw std::runtime_error("could not open BAM file: '" + filename_ + "'");

        // A stream that cannot seek (2) cannot be checked and is let through.
        const int eof = bgzf_check_EOF(bgzf);
        if (eof == 0) throw std::runtime_error(filename_ + " : is missing EOF block\n");
        if (eof < 0) throw std::runtime_error(filename_ + " : unknown error while checking EOF block\n");

        const std::unique_ptr<sam_hdr_t, HtslibHeaderDeleter> rawHeader(sam_hdr_read(file.get()));
        header_ = BamHeaderMemory::FromRawData(rawHeader.get());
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
    if (this != &other) d_ = std::make_unique<BamFilePrivate>(other.d_->filename_);
    return *this;
}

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

}  // namespace Zelvor::BAM
