// Writes crossfade operations in the job-file form of
// tests/storage/scripts/munge_model.py and runs that numpy model on the
// disk images they were rendered to.
#pragma once

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "audio/MungeOp.h"
#include "support/Process.h"

namespace morva::test {

struct MungeJob {
    int ratio = 3;
    int limit = 0;
    int clusterBytes = 0;
    std::map<int, std::string> images;  // disk id -> image path
    std::vector<MungeOp> ops;

    void Write(const std::string &path) const
    {
        std::ofstream out(path);
        out << "format " << ratio << " " << limit << " " << clusterBytes << "\n";
        for (const auto &[disk, image] : images)
            out << "disk " << disk << " " << image << "\n";
        for (const MungeOp &op : ops) {
            out << "op " << op.dest.Cluster().DiskID() << " " << op.dest.Cluster().RawCluster() << " "
                << op.dest.OutSample() << "\n";
            for (int b = 0; b < op.blockCount && b < MungeOp::MAX_SRC_CLUSTERS; ++b) {
                const Munge &m = op.blocks[b];
                out << "block " << m.src.Cluster().DiskID() << " " << m.src.Cluster().RawCluster() << " "
                    << m.src.InSample() << " " << m.src.OutSample() << " " << m.offset << " " << m.in.start << " "
                    << m.in.gain << " " << m.in.step << " " << m.out.start << " " << m.out.gain << " " << m.out.step
                    << "\n";
            }
        }
    }

    // The model's verdict: "OK <n>" when every destination matches.
    std::string Check(const std::string &path) const
    {
        Write(path);
        ChildProcess model(
            {"/usr/bin/python3", std::string(MORVA_SOURCE_DIR) + "/tests/storage/scripts/munge_model.py", path});
        model.Wait(60000);
        return model.Output();
    }
};

}  // namespace morva::test
