#pragma once

namespace Zelvor::BAM {

class BamRecord;
class BamRecordImpl;

// Writes BAM records to one output file.
//
// Close finishes the file and reports every failure; a writer that is only
// destroyed finishes the file quietly, and one destroyed while an exception
// unwinds through it leaves no file under its final name.
class IRecordWriter
{
public:
    virtual ~IRecordWriter() = default;

    // Pushes buffered data to the file; throws "could not flush output buffer contents".
    virtual void TryFlush() = 0;
    virtual void Write(const BamRecord& record) = 0;
    virtual void Write(const BamRecordImpl& record) = 0;
    // Finishes the file and gives it its final name; throws on any failure,
    // including an earlier failed write.
    virtual void Close() = 0;
};

}  // namespace Zelvor::BAM
