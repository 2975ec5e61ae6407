// The dialog manager as the background task sees it: the LCD messages it
// is given (both lines) and the changes of its cancel-message flag.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "panel/UserInterface.h"

namespace morva::test {

class RecordingUserInterface : public UserInterface {
public:
    int QueueEvent(const MorvaEvent &, int) override { return 0; }
    void Message(const char *line0, const char *line1, int) override
    {
        std::lock_guard<std::mutex> g(lock);
        messages.emplace_back(line0 ? line0 : "", line1 ? line1 : "");
    }
    bool RootDialogOnTop() const override { return true; }
    void CancelMessageDialogFlag(int on) override
    {
        std::lock_guard<std::mutex> g(lock);
        flagChanges.push_back(on);
    }
    std::vector<std::pair<std::string, std::string>> Messages()
    {
        std::lock_guard<std::mutex> g(lock);
        return messages;
    }

    std::vector<int> FlagChanges()
    {
        std::lock_guard<std::mutex> g(lock);
        return flagChanges;
    }

private:
    std::mutex lock;
    std::vector<std::pair<std::string, std::string>> messages;
    std::vector<int> flagChanges;
};

}  // namespace morva::test
