// An input event of five words: type (1 press, 2 release, ...), key code,
// two parameters and an optional text.
#pragma once

#include <string>

class MorvaEvent {
public:
    MorvaEvent(unsigned int type, unsigned int button, unsigned int param3, unsigned int param4,
               const char *text = nullptr)
        : type(type), button(button), param3(param3), param4(param4), text(text ? text : "")
    {}
    ~MorvaEvent() = default;

    unsigned int Type() const { return type; }
    unsigned int Button() const { return button; }
    unsigned int Param3() const { return param3; }
    unsigned int Param4() const { return param4; }
    const std::string &Text() const { return text; }

private:
    unsigned int type;
    unsigned int button;
    unsigned int param3;
    unsigned int param4;
    std::string text;
};
