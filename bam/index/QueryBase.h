#pragma once

namespace Zelvor::BAM {

class BamRecord;

namespace internal {

// A stream of records read once, front to back.
class QueryBase
{
public:
    virtual ~QueryBase() = default;

    // Fills the record and returns true, or returns false once the query is
    // exhausted (and on every later call).
    virtual bool GetNext(BamRecord& record) = 0;

protected:
    QueryBase() = default;
    QueryBase(const QueryBase&) = delete;
    QueryBase& operator=(const QueryBase&) = delete;
};

}  // namespace internal
}  // namespace Zelvor::BAM
