// The controller task: the transport, the edits and the project operations
// run on it. It idles until those are built on it. It owns the live
// preference record.
#pragma once

#include <memory>

#include "rtx/RTXTask.h"

class Prefs;

class Controller : public RTXTask {
public:
    Controller();
    ~Controller() override;
    void Main() override;

    // The live preference record.
    ::Prefs *Prefs() const { return prefs_.get(); }
    // Scroll count of the project display.
    void ScrollProjectLEDCount(int count) { scrollProjectLEDCount_ = count; }
    int ScrollProjectLEDCount() const { return scrollProjectLEDCount_; }

private:
    std::unique_ptr<::Prefs> prefs_;
    int scrollProjectLEDCount_ = 0;
};

// Null until the task is made.
extern Controller *theController;
