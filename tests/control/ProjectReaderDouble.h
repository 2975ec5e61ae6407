// A project reader that reads nothing: while it lives, the controller's
// project loads come to it; it keeps each load it was asked for and
// answers the status the test chose (the songs stay as the test made them).
#pragma once

#include <mutex>
#include <vector>

#include "control/Controller.h"
#include "control/ProjectReader.h"

namespace controltest {

class AnsweringProjectReader : public ProjectReader {
public:
    struct Load {
        int project;
        int live;
        FileMap *map;
        int reportMissing;
        int mode;
    };
    AnsweringProjectReader(Controller &controller, err::Code answer) : controller(controller), answer(answer)
    {
        controller.UseProjectReader(this);
    }
    ~AnsweringProjectReader() override { controller.UseProjectReader(nullptr); }
    AnsweringProjectReader(const AnsweringProjectReader &) = delete;
    AnsweringProjectReader &operator=(const AnsweringProjectReader &) = delete;

    err::Code LoadProject(int project, int live, FileMap *map, int reportMissing, int mode) override
    {
        std::lock_guard<std::mutex> g(mutex);
        loads.push_back(Load{project, live, map, reportMissing, mode});
        return answer;
    }
    void Answer(err::Code next)
    {
        std::lock_guard<std::mutex> g(mutex);
        answer = next;
    }
    std::vector<Load> Loads() const
    {
        std::lock_guard<std::mutex> g(mutex);
        return loads;
    }

private:
    Controller &controller;
    mutable std::mutex mutex;
    err::Code answer;
    std::vector<Load> loads;
};

}  // namespace controltest
