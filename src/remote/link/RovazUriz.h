// The multi-unit link task. It idles until the link protocol is built on it.
#pragma once

#include "rtx/RTXTask.h"

class RovazUriz : public RTXTask {
public:
    RovazUriz();
    ~RovazUriz() override;
    void Main() override;

    // Offers a candidate project number to the linked units and returns
    // the number they leave, one that is free on them too. Until the link
    // protocol runs, no unit answers and the candidate comes back unchanged.
    virtual int NextRovazUrizedProject(int number);
    int LastCandidateProject() const { return candidateProject_; }

private:
    int candidateProject_ = 0;
};

// Null until the task is made.
extern RovazUriz *theRovazUriz;
