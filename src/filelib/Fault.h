// The findings of a disk check: whether to repair, and the counts of
// cross-linked chains, stray chains, truncated files and other faults.
// The disk-check dialog shows the five counts.
#pragma once

class Fault {
public:
    explicit Fault(int repair = 0) : repairFlag(repair) {}

    void IncCrossCount() { ++crossCount, ++totalCount; }
    void IncStrayCount() { ++strayCount, ++totalCount; }
    void IncTruncCount() { ++truncCount, ++totalCount; }
    void IncOtherCount() { ++otherCount, ++totalCount; }
    int RepairFlag() const { return repairFlag; }
    int TotalCount() const { return totalCount; }
    int CrossCount() const { return crossCount; }
    int StrayCount() const { return strayCount; }
    int TruncCount() const { return truncCount; }
    int OtherCount() const { return otherCount; }

private:
    int repairFlag;
    int totalCount = 0;
    int crossCount = 0;
    int strayCount = 0;
    int truncCount = 0;
    int otherCount = 0;
};
